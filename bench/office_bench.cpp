// The office parser through the running converter beside the office suite at
// its own limit: three resident office processes fed directly (load, store
// as PDF, close) by the bench's python3-uno script (bench/office_limit.py,
// run with Debian's /usr/bin/python3), each taking the next document.
//
// The documents are made by the suite itself: a small set (doc, docx, ppt,
// pptx, xls, xlsx of 2 to 50 KB) and a large one. Each set is dropped at
// once into the watched folder of a `make run` root of this build
// ([OPENOFFICE] Threads 3, three jobs at once), timed until the last PDF is
// in OUT, and converted by the three resident processes, in pairs whose
// order alternates; the medians of the pairs' ratios are the results.
// Warm: both sides have served a set before. Cold: the converter is started
// anew and the set dropped as soon as it is up; the suite's processes are
// started anew and the set given them once they accept (the ratio is also
// given against the warm limit).
//
//   bench_office [--keep folder] [--documents folder]
//     --keep       the converter's PDFs of the first round of each set are
//                  kept there (small/, large/), to compare outputs before and
//                  after a change
//     --documents  the documents are made there once and taken from there
//                  by later runs (the same documents before and after)
//     --only       "small", "large", "warm" or "cold": that part alone
//
// What was found, traced per job on this machine (15 cores shared with other
// engineers' builds and benches; the loads are the one-minute averages the
// runs print):
// - Warm, the three workers stood idle about 5 ms per document: the job held
//   its slot through its hand-on, and the watcher's pass, the dispatch and
//   the work copy came before the next load. An office job now gives its slot
//   away once its PDF is stored, and the next document, dispatched meanwhile,
//   takes the worker as the close returns (the pool starts none for it):
//   the idle time fell to about 1 ms per document, the span of a round to
//   within 1-2 % of the workers' busy time.
// - The suite's own calls take longer than the limit's (medians per
//   document, same documents, same runs): load 47 ms against 44, store 26
//   against 23, close 8.3 against 7.8. Measured alone on one office, the
//   documents interleaved, loading from the work copy's stream with the
//   user's path as the document's location costs 2.5-4 ms at the load and
//   1.5-2.5 ms at the store (6-8 %); the export's filter data, the other load
//   properties, the address-space cap, the private network and our profile
//   settings cost nothing measurable, nor does a stream from memory instead
//   of the file. The stream stays (headers and footers print the user's
//   path, never ours): it is most of what is left of the warm ratio. The
//   list of services that comes with the load costs about 1 ms, the hop to
//   our bridge well below 1 ms per call.
// - A fresh office pays 100-250 ms more on its first document of each kind
//   (600-700 ms per worker). Workers are now warmed on a document of each
//   kind before they are ready, and one near its number of jobs has its
//   successor started 30 jobs ahead. Recycling itself costs little: with
//   [OPENOFFICE] WorkerMaxJobs 1000 the warm ratio stayed where it was.
// - Cold, the limit counts its processes once they accept; the converter's
//   first documents waited about 1 s for workers still starting after its
//   banner. The start now waits (at most 30 s) for its workers before it
//   reports its input folders; the warmed workers then beat the limit's fresh
//   processes, which pay each first use.
// - What was left warm at the suite's own calls, each idea timed alone on one
//   office, the documents interleaved (medians of the per-document ratios,
//   loads 5-8), the outputs compared (pdfinfo, pdftotext):
//   . The work copy's stream is read where it lies (strace: seekable, no
//     temporary copy of it), but loaded editable the suite set up the
//     frame's editing tool bars (their files are opened only then) and
//     asked the rights of the user's file. "ReadOnly" true took 1.4-1.6 %
//     off the suite's time per document (two runs); what is left of the
//     stream against a URL load is 1-2.5 %. "FilterName", "Password",
//     "UpdateDocMode" and "DocumentBaseURL" each cost nothing measurable.
//   . The services the bridge asked of each loaded document were a round
//     trip of their own to the office: 1.2-1.6 % per document (one
//     supportsService costs as much). The suite's PDF export writes the same
//     file under each module's filter name (112 documents, 4 names each,
//     byte for byte but for the dates and the checksum), so the filter now
//     follows the extension; a document of another extension is asked once.
//   . The job's own copy of the document: the job's start before its worker
//     took 236 us with it and 113 without (small documents; large 408 and
//     131), measured per document in the converter, far below what a round
//     shows. The stream now reads the dispatcher's work copy where it lies.
//   The suite still opens (never reads) the user's file at its location
//   while it loads, to look at its date and rights. Opening the stream is
//   one round trip of its own before the load; timed alone it seems to take
//   5 ms, but that is the office's own work after the last close, which the
//   first call after it waits for (a memory stream waits as long), so what
//   it costs is the round trip: about what is left of the stream.
// Median ratios of the pairs (paired runs; the outputs' page counts and
// text, pdfinfo and pdftotext, identical before and after):
//                 last round,     this round:
//                 before          before           after, run 1     after, run 2      after, run 3
//   warm small    1.194 (8-10)    1.059 (3.5-4.5)  1.011 (7.8-8.6)  1.089 (9.7-12.3)  1.037 (8.4-10.4)
//   cold small    1.711 (10-11)   0.992 (5.4-7.2)  1.037 (7.6-8.1)  0.991 (10.3-11.3) 0.970 (8.9-9.8)
//   warm large    0.995 (10-13)   1.053 (3.8-5.3)  1.031 (8.0-8.8)  0.935 (11.1-11.9) 0.952 (8.7-10.5)
//   cold large    1.290 (8-10)    0.979 (7.8-8.4)  0.871 (5.8-8.8)  0.897 (10.8-11.6) 0.963 (7.3-11.2)
// (Last round, after: warm small 1.100-1.115, cold small 0.962-1.058, warm
// large 1.025-1.111, cold large 0.914-1.017.)
// Single pairs spread widely (warm small 0.94 to 1.26 within one run): the
// suite's time per document moves with the machine's load from round to
// round, and a pair's two halves do not see the same load. This round's
// changes (3-4 % of the suite's time per document, timed alone above) are
// within that spread: the after runs, at twice the load of the before run,
// came out 1.01-1.09 warm small against 1.06.
// Where the warm small ratio's last 5-9 % lies (traced per call in the
// converter, and timed on one office with the documents interleaved):
// - Each of the converter's three calls takes longer than the limit's: the
//   load 1.3 ms, the store 0.7 ms, the close 0.3 ms; its own steps between
//   them and to the next document 0.6 ms; about 3 ms a document against the
//   limit's 48-60 ms. The bridge's hop itself is about 0.6 % (the same calls
//   through it and straight from python3-uno), as the converter lets go of a
//   closed document at once (50 us after the close's answer). Each call has
//   two more wake-ups on its way than the limit's (80-180 us each after a
//   30 ms wait on this machine).
// - Python3-uno wraps every object it receives (1.1-1.4 ms a call against
//   0.3-0.4 ms for a plain value), the work copy's stream included. A loader
//   of ours run inside the office, opening the stream there, looked 6 %
//   better on one office driven from python; in the converter, the two
//   paths alternated document by document over ten rounds, it was at 1.005
//   of the bridge's stream, so it is not kept.
// - Recycling is not the cost: with WorkerMaxJobs 1000 (no worker replaced
//   within the run) warm small was 1.083, against 1.073-1.086 with 100. The
//   round in which successors start is slower, the fresh workers' rounds
//   after it faster.
// - The suite's own speed moved a third within one day (the limit's small
//   round 2.3-2.6 s in the morning, 1.5-1.8 s later), and our fixed part
//   weighs more when it is quick.
// - The close is no longer waited for: the stored document's close is sent
//   at once, and the next job's load is sent behind it while the office
//   closes, which takes the store-to-close and close-to-load gaps (0.1-0.2
//   and 0.35-0.55 ms traced) off each worker's turn. Alternated round by
//   round in one converter (38 adjacent pairs, rounds of 2.5-2.8 s, load
//   2-2.5): 0.996 of waiting for the close, within the rounds' spread.
//   What it opens the way for counts more: the bridge reads the next load
//   while the office closes, and opens its work copy's stream at once, on a
//   thread of its own, so the office opens the file beside the close rather
//   than after it. Alternated round by round (40 pairs each run): 0.934
//   (rounds 2.3-2.8 s, load 3-4) and 0.980 (rounds 2.0-2.2 s, the order of
//   the two reversed).
// - The large set's 12 documents take 0.3 to 2.7 s each; the round is
//   decided by which worker gets the longest ones last. The watched folder
//   is taken in the file system's order (the folder's default), the limit
//   takes its list by name: single large pairs spread 0.86-1.33.
#include "bench/BenchSupport.h"
#include "bench/RunMain.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fsys = std::filesystem;
const char* kProgramFolder = "/usr/lib/libreoffice/program";
const char* kPython = "/usr/bin/python3";
constexpr int kSmall = 100;
constexpr int kLarge = 12;
constexpr int kThreads = 3;
constexpr int kWarmPairs = 7;
constexpr int kColdPairs = 5;

using tessabench::Seconds;

std::string Script() { return std::string(TESSA_SOURCE_DIR) + "/bench/office_limit.py"; }

size_t CountEnding(const std::string& folder, const std::string& ending) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& e : fsys::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    n += name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
  }
  return n;
}

size_t CountEntries(const std::string& folder) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& e : fsys::directory_iterator(folder, ec)) n += e.path().filename().string()[0] != '.';
  return n;
}

void RemoveAll(const std::string& folder) {
  std::error_code ec;
  for (const auto& e : fsys::directory_iterator(folder, ec)) fsys::remove_all(e.path(), ec);
}

std::vector<std::string> Documents(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& e : fsys::directory_iterator(folder)) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

double Load() {
  double one = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &one) != 1) one = 0;
    std::fclose(f);
  }
  return one;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The bench's script serving the resident office processes: commands on its
// standard input, answers on its standard output.
class Limit {
public:
  bool Start(const std::string& state) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script = Script(), count = std::to_string(kThreads);
    std::vector<char*> argv = {const_cast<char*>(kPython), const_cast<char*>(script.c_str()),
                               const_cast<char*>("serve"), const_cast<char*>(kProgramFolder),
                               const_cast<char*>(state.c_str()), const_cast<char*>(count.c_str()), nullptr};
    const int r = posix_spawn(&pid_, kPython, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    commands_ = ::fdopen(in[1], "w");
    answers_ = ::fdopen(out[0], "r");
    return r == 0 && Answer() == "ready";
  }
  // Seconds for the documents listed in listFile, -1 on a failure.
  double Run(const std::string& listFile, const std::string& outFolder) {
    std::fprintf(commands_, "run %s %s\n", listFile.c_str(), outFolder.c_str());
    std::fflush(commands_);
    std::istringstream answer(Answer());
    std::string word;
    double seconds = -1;
    int failures = -1;
    answer >> word >> seconds >> failures;
    return word == "done" && failures == 0 ? seconds : -1;
  }
  bool Restart() {
    std::fprintf(commands_, "restart\n");
    std::fflush(commands_);
    return Answer() == "ready";
  }
  void Stop() {
    if (!commands_) return;
    std::fprintf(commands_, "quit\n");
    std::fclose(commands_);
    commands_ = nullptr;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    std::fclose(answers_);
  }

private:
  std::string Answer() {
    char line[256] = {};
    if (!std::fgets(line, sizeof line, answers_)) return {};
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  pid_t pid_ = 0;
  FILE* commands_ = nullptr;
  FILE* answers_ = nullptr;
};

struct Converter {
  std::string root, runOutput;
  platform::process::Child run;
  int starts = 0;

  bool Start() {
    runOutput = root + "../run-" + std::to_string(++starts) + ".out";
    run = tessabench::StartRunMain(root, runOutput, "bench_office");
    return run.Started();
  }
  void Stop() {
    ::kill(run.Pid(), SIGTERM);
    platform::process::WaitOptions wo;
    wo.timeLimitSeconds = 120;
    run.Wait(wo);
  }
  std::string In() const { return root + "DEF_FOLDERS/IN/"; }
  std::string Out() const { return root + "DEF_FOLDERS/OUT/"; }
  std::string Error() const { return root + "DEF_FOLDERS/ERROR/"; }
  std::string Orig() const { return root + "DEF_FOLDERS/ORIG/"; }

  // Seconds until every document's PDF is in OUT (-1 when one failed or
  // none came within the hour); the folders are emptied for the next round
  // once the converter is idle again. keep: where the PDFs are copied first.
  double Round(const std::vector<std::string>& documents, const std::string& stage, const std::string& keep) {
    for (const std::string& d : documents)
      fsys::copy_file(d, stage + fsys::path(d).filename().string(), fsys::copy_options::overwrite_existing);
    // Dropped at once: each file is renamed into IN, complete.
    const auto dropped = std::chrono::steady_clock::now();
    for (const std::string& d : documents) {
      const std::string name = fsys::path(d).filename().string();
      fsys::rename(stage + name, In() + name);
    }
    while (CountEnding(Out(), ".pdf") < documents.size() && CountEntries(Error()) == 0 && Seconds(dropped) < 3600)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double seconds = Seconds(dropped);
    while (CountEntries(In()) > 0 && Seconds(dropped) < 3600) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const bool whole = CountEnding(Out(), ".pdf") == documents.size() && CountEntries(Error()) == 0;
    if (!whole) std::fprintf(stderr, "bench_office: %zu of %zu documents converted, %zu failed (see %s)\n",
                             CountEnding(Out(), ".pdf"), documents.size(), CountEntries(Error()), root.c_str());
    if (!keep.empty() && whole) {
      fsys::create_directories(keep);
      for (const auto& e : fsys::directory_iterator(Out()))
        fsys::copy_file(e.path(), keep + e.path().filename().string(), fsys::copy_options::overwrite_existing);
    }
    RemoveAll(Out());
    RemoveAll(Orig());
    return whole ? seconds : -1;
  }
};

struct Set {
  const char* name;
  std::vector<std::string> documents;
  std::string list;
};

}  // namespace

int main(int argc, char** argv) {
  std::string keep, docs, only;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--keep") keep = platform::fs::IncludeTrailingSlash(argv[i + 1]);
    else if (option == "--documents") docs = platform::fs::IncludeTrailingSlash(argv[i + 1]);
    else if (option == "--only") only = argv[i + 1];
  }
  const auto wanted = [&only](const std::string& part) {
    const bool set = only == "small" || only == "large";
    return only.empty() || only == part || (set && (part == "warm" || part == "cold")) ||
           (!set && (part == "small" || part == "large"));
  };
  platform::ids::TempDir dir("office-bench");
  if (docs.empty()) docs = dir / "docs/";
  const std::string state = dir / "limit/", limitOut = dir / "limit-out/", stage = dir / "stage/";
  for (const std::string& f : {docs, state, limitOut, stage, dir / "root/"}) platform::fs::ForceDirectories(f);
  const bool made = fsys::exists(docs + "small") && Documents(docs + "small").size() == size_t(kSmall) &&
                    fsys::exists(docs + "large") && Documents(docs + "large").size() == size_t(kLarge);
  if (!made) {
    std::printf("making the documents with the suite ...\n");
    std::fflush(stdout);
    fsys::remove_all(docs + "small");
    fsys::remove_all(docs + "large");
    tessabench::TimeRun({kPython, Script(), "make", kProgramFolder, state, docs, std::to_string(kSmall),
                         std::to_string(kLarge)});
  }
  if (Documents(docs + "small").size() != size_t(kSmall) || Documents(docs + "large").size() != size_t(kLarge)) {
    std::fprintf(stderr, "bench_office: the suite did not make the documents\n");
    return 1;
  }
  std::vector<Set> sets = {{"small", Documents(docs + "small"), dir / "small.list"},
                           {"large", Documents(docs + "large"), dir / "large.list"}};
  for (const Set& s : sets) {
    std::ofstream list(s.list);
    uintmax_t least = UINTMAX_MAX, most = 0, total = 0;
    for (const std::string& d : s.documents) {
      list << d << "\n";
      const uintmax_t size = fsys::file_size(d);
      least = std::min(least, size);
      most = std::max(most, size);
      total += size;
    }
    std::printf("%s set: %zu documents, %.1f to %.1f KB, %.1f KB in all\n", s.name, s.documents.size(), least / 1024.0,
                most / 1024.0, total / 1024.0);
  }

  Converter converter;
  converter.root = dir / "root/";
  std::ofstream(converter.root + "tessaline.ini") << "[Main]\r\nCreateLogFiles=1\r\nTotalThreadsLimit=" << kThreads
                                                  << "\r\n[OPENOFFICE]\r\nEnabled=1\r\nThreads=" << kThreads << "\r\n";
  Limit limit;
  if (!limit.Start(state)) {
    std::fprintf(stderr, "bench_office: the suite's resident processes did not start\n");
    return 1;
  }
  if (!converter.Start()) return 1;
  bool failed = false;
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "bench_office: a round failed (%s)\n", what);
    failed = true;
  };

  // Warm: one round of each side first, then the pairs.
  std::vector<double> warmLimit[2];
  for (size_t s = 0; s < sets.size() && !failed; ++s) {
    const Set& set = sets[s];
    if (!wanted(set.name)) continue;
    // The warm limit the cold rounds are also held to.
    if (!wanted("warm")) {
      if (limit.Run(set.list, limitOut) < 0) fail("limit");
      RemoveAll(limitOut);
      for (int i = 0; i < 3 && !failed; ++i) {
        warmLimit[s].push_back(limit.Run(set.list, limitOut));
        RemoveAll(limitOut);
      }
      continue;
    }
    if (converter.Round(set.documents, stage, keep.empty() ? "" : keep + set.name + "/") < 0) fail("converter");
    if (limit.Run(set.list, limitOut) < 0) fail("limit");
    RemoveAll(limitOut);
    std::vector<double> ratios;
    for (int pair = 0; pair < kWarmPairs && !failed; ++pair) {
      double ours = 0, theirs = 0;
      const double load = Load();
      for (int half = 0; half < 2; ++half) {
        if ((half == 0) == (pair % 2 == 0)) {
          ours = converter.Round(set.documents, stage, "");
        } else {
          theirs = limit.Run(set.list, limitOut);
          RemoveAll(limitOut);
        }
      }
      if (ours <= 0 || theirs <= 0) {
        fail(ours <= 0 ? "converter" : "limit");
        break;
      }
      ratios.push_back(ours / theirs);
      warmLimit[s].push_back(theirs);
      std::printf("warm %s pair %d (load %.1f): converter %.2f s, suite's limit %.2f s, ratio %.3f\n", set.name,
                  pair + 1, load, ours, theirs, ours / theirs);
      std::fflush(stdout);
    }
    if (!ratios.empty())
      std::printf("warm %s: median ratio %.3f of %zu pairs (converter beside the suite's limit)\n", set.name,
                  Median(ratios), ratios.size());
  }

  // Cold: the converter started anew and the set dropped once it is up; the
  // suite's processes started anew.
  for (size_t s = 0; s < sets.size() && !failed && wanted("cold"); ++s) {
    const Set& set = sets[s];
    if (!wanted(set.name)) continue;
    std::vector<double> ratios, againstWarm;
    for (int pair = 0; pair < kColdPairs && !failed; ++pair) {
      double ours = 0, theirs = 0;
      const double load = Load();
      for (int half = 0; half < 2; ++half) {
        if ((half == 0) == (pair % 2 == 0)) {
          converter.Stop();
          if (!converter.Start()) {
            fail("converter start");
            break;
          }
          ours = converter.Round(set.documents, stage, "");
        } else {
          if (!limit.Restart()) {
            fail("limit start");
            break;
          }
          theirs = limit.Run(set.list, limitOut);
          RemoveAll(limitOut);
        }
      }
      if (failed || ours <= 0 || theirs <= 0) {
        if (!failed) fail(ours <= 0 ? "converter" : "limit");
        break;
      }
      ratios.push_back(ours / theirs);
      const double warm = Median(warmLimit[s]);
      againstWarm.push_back(ours / warm);
      std::printf("cold %s pair %d (load %.1f): converter %.2f s, suite's limit %.2f s, ratio %.3f (%.3f of the warm "
                  "limit)\n",
                  set.name, pair + 1, load, ours, theirs, ours / theirs, ours / warm);
      std::fflush(stdout);
    }
    if (!ratios.empty())
      std::printf("cold %s: median ratio %.3f of %zu pairs, %.3f of the warm limit\n", set.name, Median(ratios),
                  ratios.size(), Median(againstWarm));
  }
  converter.Stop();
  limit.Stop();
  return failed ? 1 : 0;
}

// The converter on PostScript beside bare Ghostscript: 120 ten-page files
// dropped at once into the watched folder of a `make run` root (four jobs at
// once, the PostScript kind's default), timed until the last PDF is in OUT;
// then the same files through Ghostscript alone, four workers taking the
// next file, with the very words the converter gives it (the same switches
// and the same prologue and document-information files). The two halves run
// as pairs, in turns of which goes first; each pair gives a ratio and the
// median of the pairs is the result.
//
// The words are learnt from the converter itself: a first, slow document
// keeps its Ghostscript running long enough to read its command line from
// /proc and copy the side files it names (the converter starts the console
// program for it: the resident renderer's runs are forks that keep the
// renderer's name, so it is set aside for that document). A third round per
// pair runs the bare half's words through a resident renderer of the root's.
//
// Where a job's time went beyond Ghostscript (timing spans per job, strace
// and perf on the converter): the second look that told a finished document
// from one still being written (250 ms before the first job: a document
// renamed in whole is now taken at its first look once the kernel says nobody
// writes it), a new thread per job, which a busy machine starts only after a
// turn behind the renderers (2 to 3 ms a job at a load of 20: jobs now start
// on waiting threads), the originals copy written on the watcher's thread
// (0.5 ms a job) and the result's copy into OUT before the slot was free (0.3
// ms a job, stalls of tens of ms on a busy disk): both are now written beside
// the job or after its slot is free. Left (spans, at loads of 5 to 10): 1.5
// to 1.9 ms between one renderer's end and the next one's start in the same
// slot (the dispatch, the work copies, the side files, two log lines), 7 ms
// before the first renderer, 4 to 7 ms from the last renderer's end to its
// result's name (its flush; up to half a second on a busy shared disk); the
// renderers themselves take as long as by hand (161.5 against 160.6 ms on
// average, traced in one run).
//
// Median ratios of the pairs on the shared machine (loads 5 to 20): before
// 1.225; after 1.023, 1.066, 1.093, 1.055, 1.055, 1.022 in six runs (single
// pairs 0.85 to 1.25: the spread is the machine's).
//
// Below bare Ghostscript. With the same words the converter can only do less
// than Ghostscript alone where Ghostscript repeats work per file that is not
// the document's. Traced per run (strace, perf): of about 110 ms for one of
// these files, some 20 ms are the program's start (the system mapping
// Ghostscript's library and some sixty others and binding their symbols),
// some 55 to 60 ms the interpreter's initialisation (its init files, font
// map, colour profiles, the device) and 30 to 40 ms the document. The
// converter's runs now go through a resident renderer (ghostmill): the
// library loaded and bound once, each run a process forked from it that
// hands the same words to a new interpreter, so the start is paid once per
// converter; the next run and its keeper are forked while the current one
// runs (forking them had cost 2 to 3 ms between two documents of a slot, of
// some 8 ms then measured from the scheduler's fork and exit events), and a
// run takes its heap in large steps (the interpreter grew it some 400 times
// a run). The interpreter's initialisation stays per run: it depends on the
// words (the device, its resolution and output file are read while it
// initialises), and an interpreter kept from one document to the next would
// carry what one document did (its definitions, its page device, its
// distiller settings) into the next customer's; that is the floor. A third
// round per pair feeds bare Ghostscript's runs straight to a resident
// renderer: the renderer's share, a median of 0.78 to 0.84 in every run.
// The rest, 3.5 to 5 % now, is the converter's own time per job between two
// runs of a slot (the read-back of the result, the end of the job, the
// dispatch, the work and working copies and side files, each file made
// costing 50 to 100 us in the shared /tmp's inode allocator, and the thread
// hand-overs on a loaded machine).
//
// Figures of this round (paired, medians of nine pairs; load = the machine's
// one-minute load average during the run, 15 cores):
//   console program (before): 1.074 (load 10 to 14), 1.071 (8 to 11)
//   resident renderer, forked per request: 0.939 (12 to 15), 0.941 (18 to
//     20), 0.883 (5 to 9), 0.916 (7 to 11), 0.871 (9 to 11), 0.941 (7)
//   forked ahead (now): 0.892 (7 to 12), 0.867 (10 to 12), 0.883 (10 to
//     11), 0.849 (3 to 7), 0.864 (7 to 9), 0.818 (9 to 10), 0.890 (12 to
//     15): every run at or below 0.9, the median of the seven 0.867
#include "bench/RunMain.h"
#include "platform/forkserver.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/process.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fsys = std::filesystem;
constexpr int kFiles = 120;
constexpr int kPages = 10;
constexpr int kWorkers = 4;
constexpr int kPairs = 9;
constexpr double kGoal = 0.9;

using tessabench::Seconds;

size_t CountEnding(const std::string& folder, const std::string& ending) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& e : fsys::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    n += name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
  }
  return n;
}

void RemoveAll(const std::string& folder) {
  std::error_code ec;
  for (const auto& e : fsys::directory_iterator(folder, ec)) fsys::remove_all(e.path(), ec);
}

void WritePostScript(const std::string& path, int seed) {
  std::ofstream out(path);
  out << "%!PS\n/Helvetica findfont 11 scalefont setfont\n";
  for (int p = 0; p < kPages; ++p) {
    for (int line = 0; line < 50; ++line)
      out << "50 " << 760 - line * 14 << " moveto (File " << seed << " page " << p << " line " << line
          << ": the quick brown fox jumps over the lazy dog) show\n";
    out << "showpage\n";
  }
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The words of a running Ghostscript whose command line names the folder,
// without the program itself.
std::optional<std::vector<std::string>> RunningGhostscriptWords(const std::string& folder) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return std::nullopt;
  std::optional<std::vector<std::string>> found;
  while (dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const std::string line = ReadAll(std::string("/proc/") + e->d_name + "/cmdline");
    std::vector<std::string> words;
    for (size_t at = 0; at < line.size();) {
      const size_t end = line.find('\0', at);
      words.push_back(line.substr(at, end - at));
      at = end == std::string::npos ? line.size() : end + 1;
    }
    if (words.empty() || fsys::path(words[0]).filename() != "gs" || line.find(folder) == std::string::npos) continue;
    words.erase(words.begin());
    found = words;
    break;
  }
  ::closedir(proc);
  return found;
}

// Ghostscript's words for one file: the learnt words with the document and
// the output put in.
struct GhostWords {
  std::vector<std::string> words;
  size_t input = 0, output = 0;
  std::vector<std::string> For(const std::string& document, const std::string& pdf) const {
    std::vector<std::string> w = words;
    w[input] = document;
    w[output] = "-sOutputFile=" + pdf;
    return w;
  }
};

// Learns the words from the converter converting `slow` (a document that
// keeps Ghostscript busy for a while); the side files it names are copied
// into `keep`.
std::optional<GhostWords> LearnWords(const std::string& root, const std::string& slow, const std::string& keep) {
  const std::string in = root + "DEF_FOLDERS/IN/", work = root + "temp/";
  fsys::copy_file(slow, in + ".slow.tmp", fsys::copy_options::overwrite_existing);
  fsys::rename(in + ".slow.tmp", in + "slow.ps");
  const std::string document = ReadAll(slow);
  const auto started = std::chrono::steady_clock::now();
  while (Seconds(started) < 120) {
    std::optional<std::vector<std::string>> words = RunningGhostscriptWords(work);
    if (!words) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    GhostWords g{*words};
    bool haveInput = false, haveOutput = false;
    for (size_t i = 0; i < g.words.size(); ++i) {
      std::string& w = g.words[i];
      if (w.rfind("-sOutputFile=", 0) == 0) {
        g.output = i;
        haveOutput = true;
      } else if (w.rfind(work, 0) == 0 && fsys::is_regular_file(w)) {
        if (ReadAll(w) == document) {
          g.input = i;
          haveInput = true;
        } else {
          const std::string copy = keep + fsys::path(w).filename().string();
          fsys::copy_file(w, copy, fsys::copy_options::overwrite_existing);
          w = copy;
        }
      }
    }
    if (!haveInput || !haveOutput) return std::nullopt;
    // The slow document's own job ends and leaves the folders as they were.
    while (CountEnding(root + "DEF_FOLDERS/OUT/", ".pdf") < 1 && Seconds(started) < 120)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return g;
  }
  return std::nullopt;
}

// Seconds until the converter has put every PDF into OUT; the folders are
// emptied for the next round once it is idle again.
double ConverterRound(const std::string& root, const std::string& source, const std::string& stage) {
  const std::string in = root + "DEF_FOLDERS/IN/", out = root + "DEF_FOLDERS/OUT/";
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "doc" + std::to_string(i) + ".ps";
    fsys::copy_file(source + name, stage + name, fsys::copy_options::overwrite_existing);
  }
  // Dropped at once: each file is renamed into IN, complete.
  const auto dropped = std::chrono::steady_clock::now();
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "doc" + std::to_string(i) + ".ps";
    fsys::rename(stage + name, in + name);
  }
  while (CountEnding(out, ".pdf") < size_t(kFiles) && Seconds(dropped) < 3600)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const double seconds = Seconds(dropped);
  while (CountEnding(in, ".ps") > 0 && Seconds(dropped) < 3600)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return CountEnding(out, ".pdf") == size_t(kFiles) ? seconds : -1;
}

// resident: the same runs through the resident renderer, fed directly.
double ByHandRound(const GhostWords& g, const std::string& source, const std::string& out, const std::string& tmp,
                   platform::forkserver::Server* resident = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&] {
      for (int i = next++; i < kFiles; i = next++) {
        platform::process::StartOptions gs;
        gs.resultChannel = false;
        gs.outputFile = "/dev/null";
        gs.workFolder = tmp;
        gs.extraEnvironment = {"TMPDIR=" + tmp, "TEMP=" + tmp, "TMP=" + tmp};
        const std::string name = "doc" + std::to_string(i);
        std::vector<std::string> argv{"/usr/bin/gs"};
        const std::vector<std::string> words = g.For(source + name + ".ps", out + name + ".pdf");
        argv.insert(argv.end(), words.begin(), words.end());
        const platform::process::Result r =
            resident ? resident->Run(argv, gs, platform::process::WaitOptions{}) : platform::process::Run(argv, gs);
        if (platform::process::ResultCode(r) != 0) failed = true;
      }
    });
  for (auto& t : workers) t.join();
  const double seconds = Seconds(start);
  RemoveAll(out);
  return failed ? -1 : seconds;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main() {
  platform::ids::TempDir dir("converter-bench");
  const std::string root = dir / "root/", source = dir / "source/", byHand = dir / "by-hand/", keep = dir / "words/",
                    tmp = dir / "tmp/", stage = dir / "stage/";
  for (const std::string& f : {root, source, byHand, keep, tmp, stage}) platform::fs::ForceDirectories(f);
  // Four jobs at once: the PostScript kind's default.
  std::ofstream(root + "tessaline.ini") << "[Main]\r\nCreateLogFiles=1\r\nTotalThreadsLimit=" << kWorkers
                                        << "\r\n[PSPDF]\r\nThreads=" << kWorkers << "\r\n";
  for (int i = 0; i < kFiles; ++i) WritePostScript(source + "doc" + std::to_string(i) + ".ps", i);
  // Two seconds of the renderer's own time before its one page.
  std::ofstream(dir / "slow.ps") << "%!PS\n/t usertime def { usertime t sub 2000 gt { exit } if } loop\n"
                                    "/Helvetica findfont 11 scalefont setfont 50 700 moveto (slow) show showpage\n";

  platform::process::Child run = tessabench::StartRunMain(root, dir / "run.out", "bench_converter");
  if (!run.Started()) return 1;
  auto stop = [&run] {
    ::kill(run.Pid(), SIGTERM);
    platform::process::WaitOptions wo;
    wo.timeLimitSeconds = 60;
    run.Wait(wo);
  };
  // The resident renderer's runs are forks that keep its name: the words
  // are read from the console program, which the converter starts itself
  // while the resident renderer is set aside.
  const std::string mill = root + "modules/ghostmill", aside = root + "modules/.ghostmill-aside";
  fsys::rename(mill, aside);
  const std::optional<GhostWords> words = LearnWords(root, dir / "slow.ps", keep);
  fsys::rename(aside, mill);
  if (!words) {
    std::fprintf(stderr, "bench_converter: the converter's Ghostscript words could not be read\n");
    stop();
    return 1;
  }
  RemoveAll(root + "DEF_FOLDERS/OUT/");
  RemoveAll(root + "DEF_FOLDERS/ORIG/");
  std::string shown;
  for (const std::string& w : words->For("<document>", "<pdf>")) shown += " " + w;
  std::printf("Ghostscript's words, as the converter gives them:%s\n", shown.c_str());

  // The renderer's share of the difference: bare Ghostscript's runs fed
  // straight to a resident renderer of the root's.
  platform::forkserver::Server resident({mill});
  std::vector<double> ratios, residentRatios;
  bool failed = false;
  for (int pair = 0; pair < kPairs && !failed; ++pair) {
    double converter = 0, bare = 0, bareResident = 0;
    // Three rounds a pair, each first in its turn.
    for (int step = 0; step < 3; ++step) {
      const int half = (step + pair) % 3;
      if (half == 0) {
        converter = ConverterRound(root, source, stage);
        RemoveAll(root + "DEF_FOLDERS/OUT/");
        RemoveAll(root + "DEF_FOLDERS/ORIG/");
      } else if (half == 1) {
        bare = ByHandRound(*words, source, byHand, tmp);
      } else {
        bareResident = ByHandRound(*words, source, byHand, tmp, &resident);
      }
    }
    if (converter <= 0 || bare <= 0 || bareResident <= 0) {
      failed = true;
      break;
    }
    ratios.push_back(converter / bare);
    residentRatios.push_back(bareResident / bare);
    std::printf("pair %d: converter %.2f s, bare gs %.2f s, ratio %.3f; bare gs through the resident renderer "
                "%.2f s, ratio %.3f\n",
                pair + 1, converter, bare, converter / bare, bareResident, bareResident / bare);
  }
  stop();
  if (failed || ratios.empty()) {
    std::fprintf(stderr, "bench_converter: a round failed (see %s)\n", (dir / "run.out").c_str());
    return 1;
  }
  std::printf("converter beside bare gs, %d PostScript files of %d pages, %d at once, same words: median ratio "
              "%.3f of %zu pairs (goal <= %.2f)\n",
              kFiles, kPages, kWorkers, Median(ratios), ratios.size(), kGoal);
  std::printf("bare gs through the resident renderer beside bare gs: median ratio %.3f (the renderer's share)\n",
              Median(residentRatios));
  return 0;
}

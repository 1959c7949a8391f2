// The converter on PostScript: 120 ten-page files dropped at once into the
// watched folder of a `make run` root, timed until the last PDF is in OUT,
// beside Ghostscript converting the same files by hand with the same number
// of workers (four). Prints both times and their ratio.
//
// Where a job's time went beyond Ghostscript (traced per job): flushing the
// originals folder's copy on the watcher's thread before the job started and
// the delivered PDF and its folder on the job's thread before its slot was
// free (together 10 to 50 ms a job on a busy disk), a log file opened and the
// account database read for every line, the umask read from /proc for every
// file written, and up to one scanning delay plus the quarter-second second
// look before the first job. The flushes now run beside the next document
// (the slot is free once the result is written; the job is filed only after
// its result and the original are on disk), and a file's arrival ends the
// watcher's sleep, so what is left is the second look (0.25 s before the
// first job: it is what tells a finished document from one still being
// written) and about 3 ms between one Ghostscript's end and the next one's
// start in the same slot (the dispatch, the work copy, the side files).
//
// Ratios on a quiet machine (eight runs): before the arrival wake 1.28 to
// 1.31; after it 1.05, 1.06, 1.06, 1.10, 1.10, 1.11, 1.12, 1.16 (median
// 1.10), the spread being mostly Ghostscript's own (4.6 to 5.2 s by hand).
#include "RunMain.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fsys = std::filesystem;
constexpr int kFiles = 120;
constexpr int kPages = 10;
constexpr int kWorkers = 4;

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

}  // namespace

int main() {
  platform::ids::TempDir dir("converter-bench");
  const std::string root = dir / "root/";
  const std::string source = dir / "source/";
  platform::fs::ForceDirectories(root);
  platform::fs::ForceDirectories(source);
  platform::fs::ForceDirectories(dir / "by-hand");
  // Four jobs at once, as Ghostscript gets four workers below.
  std::ofstream(root + "tessaline.ini") << "[Main]\r\nCreateLogFiles=1\r\nTotalThreadsLimit=" << kWorkers
                                        << "\r\n[PSPDF]\r\nThreads=" << kWorkers << "\r\n";
  for (int i = 0; i < kFiles; ++i) WritePostScript(source + "doc" + std::to_string(i) + ".ps", i);

  platform::process::Child run = tessabench::StartRunMain(root, dir / "run.out", "bench_converter");
  if (!run.Started()) return 1;
  const std::string in = root + "DEF_FOLDERS/IN/", out = root + "DEF_FOLDERS/OUT/";
  // Dropped at once: each file is renamed into IN, complete.
  const auto dropped = std::chrono::steady_clock::now();
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "doc" + std::to_string(i) + ".ps";
    fsys::copy_file(source + name, dir / "stage.tmp", fsys::copy_options::overwrite_existing);
    fsys::rename(dir / "stage.tmp", in + name);
  }
  while (CountEnding(out, ".pdf") < size_t(kFiles) && Seconds(dropped) < 3600)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double converter = Seconds(dropped);
  const size_t converted = CountEnding(out, ".pdf");
  ::kill(run.Pid(), SIGTERM);
  platform::process::WaitOptions wo;
  wo.timeLimitSeconds = 60;
  run.Wait(wo);

  // The same files by hand: four Ghostscript workers taking the next file.
  const auto byHandStart = std::chrono::steady_clock::now();
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&] {
      for (int i = next++; i < kFiles; i = next++) {
        platform::process::StartOptions gs;
        gs.resultChannel = false;
        gs.outputFile = "/dev/null";
        const std::string name = "doc" + std::to_string(i);
        platform::process::Run({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                "-sOutputFile=" + dir / "by-hand/" + name + ".pdf", source + name + ".ps"},
                               gs);
      }
    });
  for (auto& t : workers) t.join();
  const double byHand = Seconds(byHandStart);
  std::printf("converter: %d PostScript files of %d pages, %d jobs at once: %.2f s (%zu converted)\n", kFiles, kPages,
              kWorkers, converter, converted);
  std::printf("gs -sDEVICE=pdfwrite by hand, %d workers:            %.2f s\n", kWorkers, byHand);
  std::printf("ratio: %.2f (goal <= 1.10)\n", byHand > 0 ? converter / byHand : 0.0);
  return converted == size_t(kFiles) ? 0 : 1;
}

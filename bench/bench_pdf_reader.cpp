// Time of vrimg's page count ("f20") and rewrite ("f22") for documents of
// 5,000, 20,000 and 80,000 objects and for one object stream of 200 page
// objects, beside qpdf's page count and uncompressing rewrite of the same
// files. Reading and writing are linear, so four times the objects should
// cost about four times the time.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ids.h"

namespace {

// Seconds for one run of argv (no shell); output goes nowhere.
double TimeRun(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(stdout);  // the child must not print our buffered lines again
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
    execv(args[0], args.data());
    _exit(127);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Times {
  double f20, f22, npages, uncompress;
};

Times Measure(const std::string& file, const std::string& out) {
  Times t{};
  t.f20 = TimeRun({VRIMG_PROGRAM, "f20", file, "end"});
  t.f22 = TimeRun({VRIMG_PROGRAM, "f22", file, out, "end"});
  t.npages = TimeRun({"/usr/bin/qpdf", "--show-npages", file});
  t.uncompress = TimeRun({"/usr/bin/qpdf", "--stream-data=uncompress", file, out});
  return t;
}

void Print(const char* what, const Times& t) {
  std::printf("  %-22s f20 %7.3f s  qpdf --show-npages %7.3f s  (x%.2f)   f22 %7.3f s  "
              "qpdf --stream-data=uncompress %7.3f s  (x%.2f)\n",
              what, t.f20, t.npages, t.f20 / t.npages, t.f22, t.uncompress, t.f22 / t.uncompress);
}

}  // namespace

int main() {
  platform::ids::TempDir dir("bench-pdf");
  const std::string shapes = std::string(TESSA_SOURCE_DIR) + "/pdf/tool/hostile/shapes.py";
  const std::string out = dir / "out.pdf";
  std::printf("PDF reading and rewriting (vrimg f20 / f22 beside qpdf)\n");
  const int sizes[3] = {5000, 20000, 80000};
  Times times[3];
  for (int i = 0; i < 3; ++i) {
    const std::string file = dir / ("objects-" + std::to_string(sizes[i]) + ".pdf");
    TimeRun({"/usr/bin/python3", shapes, "large", file, std::to_string(sizes[i])});
    times[i] = Measure(file, out);
    Print((std::to_string(sizes[i]) + " objects").c_str(), times[i]);
  }
  std::printf("  growth 20,000 -> 80,000 objects: f20 %.2f, f22 %.2f (linear: about 4)\n",
              times[2].f20 / times[1].f20, times[2].f22 / times[1].f22);
  const std::string objstm = dir / "objstm-200.pdf";
  TimeRun({"/usr/bin/python3", shapes, "objstm", objstm, "200"});
  Print("object stream of 200", Measure(objstm, out));
  return 0;
}

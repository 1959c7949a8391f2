// Two costs that every document pays beside the same work done by qpdf: the
// start of vrimg (page count "f20" of a one-page file beside
// qpdf --show-npages, best of 20 runs each) and writing many files into one
// folder (splitting 1,500 pages into one file each, "f5s", beside
// qpdf --split-pages, best of 3). The ratio is printed beside each.
//
// On the shared development machine (load average about 10), two runs
// each, before and after unnamed split pieces published beside the writing:
// the page count 0.27, 0.29 before and 0.30, 0.29 after; the split 0.63,
// 0.59 before and 0.52, 0.51 after.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/ids.h"

namespace {

bool Make(const std::string& command) { return std::system(command.c_str()) == 0; }

bool TextPdf(const std::string& file, int pages) {
  return Make("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -sOutputFile=" + file +
              " -c '/Helvetica findfont 14 scalefont setfont 1 1 " + std::to_string(pages) +
              " { 72 700 moveto (Page ) show 6 string cvs show showpage } for' >/dev/null");
}

// The best time of Runs runs; Before runs ahead of each. A status other than
// Expected is shown (f20's status is the page count).
double Best(const std::vector<std::string>& argv, int runs, int expected, const std::string& before = {}) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    if (!before.empty() && !Make(before)) return -1;
    int status = 0;
    const double t = tessabench::TimeRun(argv, &status);
    if (status != expected) std::printf("  (%s ended with %d)\n", argv[0].c_str(), status);
    best = std::min(best, t);
  }
  return best;
}

}  // namespace

int main() {
  platform::ids::TempDir dir("bench-startup");
  const std::string one = dir / "one.pdf", many = dir / "many.pdf";
  if (!TextPdf(one, 1) || !TextPdf(many, 1500)) {
    std::puts("the fixtures could not be made");
    return 1;
  }
  const double f20 = Best({VRIMG_PROGRAM, "f20", one, "end"}, 20, 1);
  const double npages = Best({"/usr/bin/qpdf", "--show-npages", one}, 20, 0);
  std::printf("  %-34s vrimg %7.4f s  qpdf %7.4f s  ratio %.2f (goal 1.2)\n", "page count of a one-page file", f20,
              npages, f20 / npages);
  const std::string ours = dir / "ours", theirs = dir / "theirs";
  const double split = Best({VRIMG_PROGRAM, "f5s", many, ours + "/piece.pdf", "-lin", "False", "end"}, 3, 0,
                            "rm -rf " + ours + " && mkdir " + ours);
  const double qsplit = Best({"/usr/bin/qpdf", "--split-pages", many, theirs + "/piece.pdf"}, 3, 0,
                             "rm -rf " + theirs + " && mkdir " + theirs);
  std::printf("  %-34s vrimg %7.4f s  qpdf %7.4f s  ratio %.2f (goal 1.5)\n", "split 1,500 pages into files", split,
              qsplit, split / qsplit);
  return 0;
}

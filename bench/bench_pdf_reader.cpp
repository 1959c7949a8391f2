// Time of vrimg's page count ("f20") and rewrite ("f22") for documents of
// 5,000, 20,000 and 80,000 objects and for one object stream of 200 page
// objects, beside qpdf's page count and uncompressing rewrite of the same
// files. Reading and writing are linear, so four times the objects should
// cost about four times the time.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/ids.h"

namespace {

struct Times {
  double f20, f22, npages, uncompress;
};

Times Measure(const std::string& file, const std::string& out) {
  Times t{};
  t.f20 = tessabench::TimeRun({VRIMG_PROGRAM, "f20", file, "end"});
  t.f22 = tessabench::TimeRun({VRIMG_PROGRAM, "f22", file, out, "end"});
  t.npages = tessabench::TimeRun({"/usr/bin/qpdf", "--show-npages", file});
  t.uncompress = tessabench::TimeRun({"/usr/bin/qpdf", "--stream-data=uncompress", file, out});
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
    tessabench::TimeRun({"/usr/bin/python3", shapes, "large", file, std::to_string(sizes[i])});
    times[i] = Measure(file, out);
    Print((std::to_string(sizes[i]) + " objects").c_str(), times[i]);
  }
  std::printf("  growth 20,000 -> 80,000 objects: f20 %.2f, f22 %.2f (linear: about 4)\n",
              times[2].f20 / times[1].f20, times[2].f22 / times[1].f22);
  const std::string objstm = dir / "objstm-200.pdf";
  tessabench::TimeRun({"/usr/bin/python3", shapes, "objstm", objstm, "200"});
  Print("object stream of 200", Measure(objstm, out));
  return 0;
}

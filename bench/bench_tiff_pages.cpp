// Time of vrimg's page count ("f20") for TIFFs of 10,000 and 40,000 pages.
// The directory chain is walked once, so four times the pages should cost
// about four times the time.
#include <cstdio>
#include <string>

#include "bench/BenchSupport.h"
#include "pdf/raster/tests/HostileShapes.h"
#include "platform/ids.h"

int main() {
  platform::ids::TempDir dir("bench-tiff");
  double seconds[2] = {};
  const int sizes[2] = {10000, 40000};
  std::printf("TIFF page count (vrimg f20)\n");
  for (int i = 0; i < 2; ++i) {
    const std::string file = dir / ("pages-" + std::to_string(sizes[i]) + ".tif");
    hostileshapes::WriteTIFFPages(file, sizes[i]);
    int status = 0;
    seconds[i] = tessabench::TimeRun({VRIMG_PROGRAM, "f20", file, "end"}, &status);
    std::printf("  %6d pages: %8.3f s (exit status %d, the count's low byte)\n", sizes[i], seconds[i], status);
  }
  std::printf("  growth 10,000 -> 40,000 pages: %.2f (linear: about 4)\n", seconds[1] / seconds[0]);
  return 0;
}

// vrimg's image conversion ("f0") beside Debian's convert (/usr/bin/convert,
// the program PL_PATH names; another convert may come first in PATH) on the
// same files: TIFF to PNG, JPEG to dithered Group 4, and a resize.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/ids.h"

int main() {
  platform::ids::TempDir dir("bench-f0");
  const std::string convert = "/usr/bin/convert";
  const std::string tif = dir / "photo.tif", jpg = dir / "photo.jpg";
  // A 3000 x 2000 picture with smooth and busy parts.
  if (std::system((convert + " -size 3000x2000 plasma:fractal -seed 3 -depth 8 -compress LZW " + tif).c_str()) != 0 ||
      std::system((convert + " " + tif + " -quality 85 " + jpg).c_str()) != 0) {
    std::puts("convert could not make the fixtures");
    return 1;
  }
  struct Case {
    const char* name;
    std::vector<std::string> vrimg, reference;
  };
  const std::vector<Case> cases = {
      {"TIFF to PNG", {VRIMG_PROGRAM, "f0", tif, dir / "a.png", "-of", "png", "end"}, {convert, tif, dir / "b.png"}},
      {"JPEG to dithered G4",
       {VRIMG_PROGRAM, "f0", jpg, dir / "a.tif", "-oc", "g4", "-color", "dither", "-dithermethod", "floyd", "end"},
       {convert, jpg, "-dither", "FloydSteinberg", "-monochrome", "-compress", "Group4", dir / "b.tif"}},
      {"resize to 1500 x 1000",
       {VRIMG_PROGRAM, "f0", tif, dir / "r.tif", "-w", "1500", "-h", "1000", "-scale", "end"},
       {convert, tif, "-resize", "1500x1000!", "-compress", "LZW", dir / "s.tif"}},
  };
  std::printf("Image conversion (vrimg f0 beside %s)\n", convert.c_str());
  for (const Case& c : cases) {
    int a = 0, b = 0;
    const double ours = tessabench::TimeRun(c.vrimg, &a), theirs = tessabench::TimeRun(c.reference, &b);
    std::printf("  %-24s vrimg %7.3f s (exit %d)  convert %7.3f s (exit %d)  ratio %.2f\n", c.name, ours, a, theirs,
                b, ours / theirs);
  }
  return 0;
}

// vrimg's images to PDF ("f11") beside img2pdf on the same files: a set of
// JPEG photographs (passed through unchanged by both) and a set of PNG
// pictures (re-encoded with Flate by both), one PDF per picture.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/ids.h"

int main() {
  platform::ids::TempDir dir("bench-f11");
  const std::string convert = "/usr/bin/convert", img2pdf = "/usr/bin/img2pdf";
  constexpr int kPictures = 8;
  std::vector<std::string> jpegs, pngs;
  for (int i = 0; i < kPictures; ++i) {
    const std::string stem = dir / ("p" + std::to_string(i));
    const std::string make = convert + " -size 2400x1800 plasma:fractal -seed " + std::to_string(i + 1) +
                             " -units PixelsPerInch -density 300 ";
    if (std::system((make + "-quality 85 " + stem + ".jpg").c_str()) != 0 ||
        std::system((make + "-colors 200 " + stem + ".png").c_str()) != 0) {
      std::puts("convert could not make the fixtures");
      return 1;
    }
    jpegs.push_back(stem + ".jpg");
    pngs.push_back(stem + ".png");
  }
  std::printf("Images to PDF (vrimg f11 beside %s), %d pictures of 2400 x 1800 each\n", img2pdf.c_str(), kPictures);
  for (const auto& [name, files, zip] :
       {std::tuple{"JPEG photographs", jpegs, false}, std::tuple{"PNG pictures", pngs, true}}) {
    double ours = 0, theirs = 0;
    int failures = 0;
    for (const std::string& file : files) {
      int a = 0, b = 0;
      std::vector<std::string> vrimg{VRIMG_PROGRAM, "f11", file, file + ".a.pdf"};
      if (zip) vrimg.insert(vrimg.end(), {"-ci", "zip"});
      vrimg.push_back("end");
      ours += tessabench::TimeRun(vrimg, &a);
      theirs += tessabench::TimeRun({img2pdf, "-o", file + ".b.pdf", file}, &b);
      failures += (a != 0) + (b != 0);
    }
    std::printf("  %-18s vrimg %7.3f s  img2pdf %7.3f s  ratio %.2f  (failed runs: %d)\n", name, ours, theirs,
                ours / theirs, failures);
  }
  return 0;
}

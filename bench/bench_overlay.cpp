// Overlaying a 200-page document on another page by page (OverlayPDF),
// beside qpdf's overlay of the same two files.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "pdf/tool/OverlayPDF_unit.h"
#include "tests/support/PdfCorpus.h"

namespace {

using Clock = std::chrono::steady_clock;

// Pages of text in one shared font and a filled block each.
void MakeInput(const std::string& path, int pages, const std::string& tag) {
  // Object 2, the page tree, is held open with an empty body, because its Kids list is put
  // together only below; objects 1 and 3 are final here.
  std::vector<std::string> bodies{"<</Type/Catalog/Pages 2 0 R>>", "",
                                  "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"};
  std::string kids;
  // Three fixed objects come first, so page i is object 4 + 2i and its content 5 + 2i: page 199 is
  // 402 and 403.
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  bodies[1] = "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) + "/MediaBox[0 0 612 792]>>";
  for (int i = 0; i < pages; ++i) {
    bodies.push_back("<</Type/Page/Parent 2 0 R/Contents " + std::to_string(5 + 2 * i) +
                     " 0 R/Resources<</Font<</F1 3 0 R>>>>>>");
    // The q and Q pair confines the pale fill colour to the block; without it the text that
    // follows would be painted in that colour too.
    std::string text = "q 0.8 0.8 1 rg 50 50 200 100 re f Q\n";
    // Forty baselines, 16 points apart, run from y = 740 down to 116, so the last three (148, 132
    // and 116) cross the block.
    for (int line = 0; line < 40; ++line)
      text += "BT /F1 11 Tf 72 " + std::to_string(740 - 16 * line) + " Td (" + tag + " page " +
              std::to_string(i + 1) + " line " + std::to_string(line) + ") Tj ET\n";
    bodies.push_back(tessatest::StreamBody("", text));
  }
  std::ofstream(path, std::ios::binary) << tessatest::MakePdf(bodies, "/Root 1 0 R");
}

// The whole call is timed in this process, while qpdf's figure also holds the start and end of its
// program.
double Ours(const std::string& target, const std::string& overlay, const std::string& out) {
  const auto start = Clock::now();
  pdftool::OverlayPDF(target, overlay, out, {}, "", {});
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  // The process id in the folder name keeps two benchmarks running at once out of each other's
  // files.
  const std::string dir = std::filesystem::temp_directory_path() / ("bench_overlay." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string target = dir + "/target.pdf", overlay = dir + "/overlay.pdf";
  MakeInput(target, 200, "Target");
  MakeInput(overlay, 200, "Overlay");
  double ours = 1e9, theirs = 1e9;
  for (int run = 0; run < 3; ++run) {
    ours = std::min(ours, Ours(target, overlay, dir + "/ours.pdf"));
    int status = 0;
    const double t = tessabench::TimeRun(
        {"/usr/bin/qpdf", target, "--overlay", overlay, "--", dir + "/qpdf.pdf"}, &status);
    // A failed qpdf run is left out of the minimum. If all three fail, theirs stays at 1e9, and
    // the check in the printf below gives a ratio of 0.00.
    if (status == 0) theirs = std::min(theirs, t);
  }
  std::printf("overlay of 200 pages: ours %.3f s, qpdf --overlay %.3f s, ratio %.2f\n", ours, theirs,
              theirs > 0 && theirs < 1e9 ? ours / theirs : 0.0);
  std::filesystem::remove_all(dir);
  return 0;
}

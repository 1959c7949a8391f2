// "f2" on a 2,000-page document: a text stamp with page variables on every
// page, then an image stamp on every page.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "tests/support/PdfCorpus.h"

namespace {

constexpr int kPages = 2000;

// A page's object number follows from its place in bodies, counted from 1: page i is object 4 + 2i
// and its content stream 5 + 2i, so page 0 is 4 and 5, and the last, i = 1999, is 4002 and 4003.
// Another object ahead of the pages would shift both formulas.
void MakeInput(const std::string& path) {
  std::vector<std::string> bodies{"<</Type/Catalog/Pages 2 0 R>>", "",
                                  "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"};
  std::string kids;
  for (int i = 0; i < kPages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  // Slot 1 was held empty so that the font stayed object 3. The MediaBox here is inherited by the
  // pages, which carry none.
  bodies[1] = "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(kPages) + "/MediaBox[0 0 612 792]>>";
  for (int i = 0; i < kPages; ++i) {
    bodies.push_back("<</Type/Page/Parent 2 0 R/Contents " + std::to_string(5 + 2 * i) +
                     " 0 R/Resources<</Font<</F1 3 0 R>>>>>>");
    bodies.push_back(tessatest::StreamBody("", "BT /F1 11 Tf 72 720 Td (Body of page " + std::to_string(i + 1) +
                                                   ") Tj ET\n"));
  }
  std::ofstream(path, std::ios::binary) << tessatest::MakePdf(bodies, "/Root 1 0 R");
}

// Best of three runs, in seconds; a single run with a nonzero status makes the whole result -1.
double Stamp(const std::string& input, const std::string& output, const std::string& script) {
  int status = 0;
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    const double t = tessabench::TimeRun({VRIMG_PROGRAM, "f2", input, output, "-p2", script, "end"}, &status);
    if (status != 0) return -1;
    best = std::min(best, t);
  }
  return best;
}

}  // namespace

int main() {
  // The process id keeps concurrent runs out of each other's folder.
  const std::string dir = std::filesystem::temp_directory_path() / ("bench_stamp." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string input = dir + "/input.pdf", image = dir + "/logo.png";
  MakeInput(input);
  int status = 0;
  // The status decides below whether the image stamp is timed or shown as -1.
  tessabench::TimeRun({"/usr/bin/convert", "-size", "300x120", "gradient:red-blue", image}, &status);
  std::ofstream(dir + "/text.vstp") << "\\stamp \n\\text Page %PAGE% of %PAGES% %BATES%\n\\x right\n\\y top\n"
                                       "\\fontsize 12\n\\opacity 60\n\\overlay\n";
  std::ofstream(dir + "/image.vstp") << "\\stamp 1-last\n\\image " << image << "\n\\x center\n\\y center\n"
                                     << "\\rotate 45\n";
  // The order in which the two Stamp arguments are evaluated is unspecified, so each writes its
  // own output file.
  std::printf("stamp of %d pages: text %.3f s, image %.3f s\n", kPages,
              Stamp(input, dir + "/text.pdf", dir + "/text.vstp"),
              status == 0 ? Stamp(input, dir + "/image.pdf", dir + "/image.vstp") : -1.0);
  std::filesystem::remove_all(dir);
  return 0;
}

// vrimg's document commands beside qpdf on the same files: merging 100 PDFs
// ("f5m"), splitting 1,000 pages into one file each ("f5s") and AES-256
// encryption of a large file ("f4").
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/ids.h"

namespace {

bool Make(const std::string& command) { return std::system(command.c_str()) == 0; }

// Pages of text written by Ghostscript.
bool TextPdf(const std::string& file, int pages) {
  return Make("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -sOutputFile=" + file +
              " -c '/Helvetica findfont 14 scalefont setfont 1 1 " + std::to_string(pages) +
              " { 72 700 moveto (Page ) show 6 string cvs show 72 680 moveto (Some words of text on the page.) show "
              "showpage } for' >/dev/null");
}

}  // namespace

int main() {
  platform::ids::TempDir dir("bench-doc");
  const std::string five = dir / "five.pdf", thousand = dir / "thousand.pdf", large = dir / "large.pdf",
                    picture = dir / "picture.png";
  // The large file: a 4000 x 4000 picture (about 30 MB of samples) in a PDF.
  if (!TextPdf(five, 5) || !TextPdf(thousand, 1000) ||
      !Make("/usr/bin/convert -size 4000x4000 plasma:fractal -seed 5 " + picture) ||
      !Make(std::string(VRIMG_PROGRAM) + " f11 " + picture + " " + large + " end >/dev/null")) {
    std::puts("the fixtures could not be made");
    return 1;
  }
  std::string list;
  std::vector<std::string> qpdfMerge = {"/usr/bin/qpdf", "--empty", "--pages"};
  for (int i = 1; i <= 100; ++i) {
    const std::string copy = dir / ("in" + std::to_string(i) + ".pdf");
    if (!Make("cp " + five + " " + copy)) return 1;
    list += (i > 1 ? "+" : "") + copy;
    qpdfMerge.push_back(copy);
  }
  qpdfMerge.insert(qpdfMerge.end(), {"--", dir / "merged-q.pdf"});
  if (!Make("mkdir -p " + dir / "ours" + " " + dir / "theirs")) return 1;
  struct Case {
    const char* name;
    std::vector<std::string> vrimg, reference;
  };
  const std::vector<Case> cases = {
      {"merge 100 PDFs", {VRIMG_PROGRAM, "f5m", list, dir / "merged.pdf", "-lin", "False", "end"}, qpdfMerge},
      {"split 1,000 pages",
       {VRIMG_PROGRAM, "f5s", thousand, dir / "ours/piece.pdf", "-lin", "False", "end"},
       {"/usr/bin/qpdf", "--split-pages", thousand, dir / "theirs/piece.pdf"}},
      {"AES-256 of a large file",
       {VRIMG_PROGRAM, "f4", large, dir / "secured.pdf", "-ekeylength", "256", "-owner", "ow", "end"},
       {"/usr/bin/qpdf", "--encrypt", "", "ow", "256", "--", large, dir / "secured-q.pdf"}},
  };
  std::printf("Document commands (vrimg beside qpdf)\n");
  for (const Case& c : cases) {
    int a = 0, b = 0;
    const double ours = tessabench::TimeRun(c.vrimg, &a), theirs = tessabench::TimeRun(c.reference, &b);
    std::printf("  %-26s vrimg %7.3f s (exit %d)  qpdf %7.3f s (exit %d)  ratio %.2f\n", c.name, ours, a, theirs, b,
                ours / theirs);
  }
  return 0;
}

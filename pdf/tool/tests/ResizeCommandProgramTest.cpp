// "f10" and the paper names: boxes by pdfinfo, content placement by
// pdftotext's word boxes, structure by qpdf.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pdf/tool/tests/VrimgTestSupport.h"
#include "tests/support/PdfCorpus.h"
#include "pdf/tool/Papers_unit.h"

namespace {

using tessatest::MakePdf;

TEST(Papers, NamesToSizes) {
  // Sizes are in points, 72 to the inch, so the row 24" x 48" expects 24 * 72 = 1728 by 48 * 72 =
  // 3456. Case, spaces and hyphens must not matter, a turned paper has its sides swapped (595 x
  // 842 becomes 842 x 595), and an unknown or empty name yields 0 x 0.
  struct Case {
    const char* name;
    int32_t width, height;
  } cases[] = {
      {"A4 LANDSCAPE", 842, 595}, {"a4-landscape", 842, 595}, {"Letter Portrait", 612, 792},
      {"A4 ROTATED", 842, 595},   {"PENV 10", 919, 1299},     {"LEGAL EXTRA", 668, 1080},
      {"ARCH E1", 2160, 3024},    {"DEFAULT", 596, 842},      {"A4X", 595, 842},
      {"24\" x 48\"", 1728, 3456}, {"nope", 0, 0},            {"", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pdftool::TPaperSize size = pdftool::PaperSizeFromName(c.name);
    EXPECT_EQ(size.Width, c.width);
    EXPECT_EQ(size.Height, c.height);
  }
}

// Two 200 x 200 pages sharing one content stream ("Word" at 20, 100), and
// when Broken a third page whose content stream does not decode.
std::string SharedPdf(bool broken) {
  const std::string text = "BT /F1 12 Tf 20 100 Td (Word) Tj ET";
  // Bodies are numbered from 1 in list order, and the references rely on it: 3 and 4 are the pages
  // sharing stream 6, 5 is the font, 7 and 8 the bad page and its stream. Without broken, 7 and 8
  // stay in the file but Kids does not reach them.
  return MakePdf({"<</Type/Catalog/Pages 2 0 R>>",
                  std::string("<</Type/Pages/Kids[3 0 R 4 0 R") + (broken ? " 7 0 R]/Count 3" : "]/Count 2") +
                      "/MediaBox[0 0 200 200]"
                  "/Resources<</Font<</F1 5 0 R>>>>>>",
                  "<</Type/Page/Parent 2 0 R/Contents 6 0 R>>", "<</Type/Page/Parent 2 0 R/Contents 6 0 R>>",
                  "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
                  "<</Length " + std::to_string(text.size()) + ">>stream\n" + text + "\nendstream",
                  "<</Type/Page/Parent 2 0 R/Contents 8 0 R>>",
                  "<</Length 5/Filter/FlateDecode>>stream\nxxxxx\nendstream"},
                 "/Root 1 0 R");
}

// Left and bottom of "Word" on Page (PDF points from the lower left).
std::pair<double, double> WordCorner(const std::string& file, int page, double pageHeight) {
  const std::string n = std::to_string(page);
  const std::string html = tessatest::Run({"/usr/bin/pdftotext", "-bbox", "-f", n, "-l", n, file, "-"}).output;
  const size_t at = html.find("<word ");
  // No case expects a corner near -1, so a page that lost its word fails the comparison instead of
  // passing unnoticed.
  if (at == std::string::npos) return {-1, -1};
  auto attr = [&](const char* name) {
    // The search starts at the word element so that nothing earlier in the output can match. The +
    // 2 below skips the equals sign and opening quote, and atof stops at the closing quote.
    const size_t p = html.find(std::string(name) + "=\"", at);
    return std::atof(html.c_str() + p + std::string(name).size() + 2);
  };
  // pdftotext measures downwards from the top of the page, so the word's lower edge is yMax and
  // has to be flipped: on a 400-point page a yMax of 303 gives a bottom of 97.
  return {attr("xMin"), pageHeight - attr("yMax")};
}

TEST(ResizeCommand, PaperAlignmentAndSharedContent) {
  vrimgtest::TempFolder dir;
  const std::string input = dir.Path("in.pdf");
  tessatest::WriteWholeFile(input, SharedPdf(false));
  // Unscaled, the word's box starts at 20, 97, a little under its baseline at 100. Right-top on a
  // 400-point page adds 400 - 200 = 200 to both, giving 220, 297; the centred row with -p6 doubles
  // them to 40, 194. Centred on 842 x 595 the shifts are 321 and 197.5, hence 341 and about 295.
  // With -p10 3 the sides count as millimetres: 210 / 25.4 * 72 is about 595.
  struct Case {
    std::vector<std::string> options;
    const char* mediaBox;  // of page 2 in pdfinfo -box
    double left, bottom;   // of the word on page 2, within 3 points
  } cases[] = {
      {{"-p3", "400", "-p4", "400", "-p5", "left-bottom"}, "0.00     0.00   400.00   400.00", 20, 97},
      {{"-p3", "400", "-p4", "400", "-p5", "right-top"}, "0.00     0.00   400.00   400.00", 220, 297},
      {{"-p3", "400", "-p4", "400", "-p5", "center", "-p6", "True"}, "0.00     0.00   400.00   400.00", 40, 194},
      {{"-p2", "A4 LANDSCAPE", "-p5", "center"}, "0.00     0.00   842.00   595.00", 341, 295},
      {{"-p3", "210", "-p4", "297", "-p10", "3", "-p5", "left-bottom"}, "0.00     0.00   595.00   842.00", 20, 97},
  };
  std::vector<std::vector<std::string>> options;
  for (const Case& c : cases) options.push_back(c.options);
  const std::vector<std::string> outputs = vrimgtest::VrimgCleanOutputs("f10", input, dir, options);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string& out = outputs[i];
    SCOPED_TRACE(out);
    const std::string boxes = tessatest::Run({"/usr/bin/pdfinfo", "-box", "-f", "2", "-l", "2", out}).output;
    EXPECT_NE(boxes.find(cases[i].mediaBox), std::string::npos) << boxes;
    // The height is the number after the last space of the expected box, such as 595 in the A4
    // LANDSCAPE row; WordCorner needs it for the flip.
    const double height = std::atof(cases[i].mediaBox + std::string(cases[i].mediaBox).rfind(' '));
    // Both pages draw the same stream, so both are measured: a shift applied to that stream once
    // per page would put the right-top word at 420 instead of 220.
    for (int page : {1, 2}) {
      const auto [left, bottom] = WordCorner(out, page, height);
      EXPECT_NEAR(left, cases[i].left, 3) << page;
      EXPECT_NEAR(bottom, cases[i].bottom, 3) << page;
    }
  }
}

TEST(ResizeCommand, BadPapersAndInputsWriteNothing) {
  vrimgtest::TempFolder dir;
  const std::string input = dir.Path("in.pdf"), out = dir.Path("out.pdf");
  tessatest::WriteWholeFile(input, SharedPdf(true));
  const std::string before = tessatest::ReadWholeFile(input);
  // An unknown name, an oversized side, a negative width, a negative height beside a valid width,
  // and no paper at all must each end with -2, a message and no output file.
  const std::vector<std::string> bad[] = {
      {"-p2", "NOPE"}, {"-p3", "20000", "-p4", "100"}, {"-p3", "-5", "-p4", "100"}, {"-p3", "100", "-p4", "-1"}, {}};
  for (const auto& options : bad) {
    std::vector<std::string> args{"f10", input, out};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("end");
    const auto run = vrimgtest::Vrimg(args);
    EXPECT_EQ(run.result, -2) << run.output;
    EXPECT_FALSE(run.output.empty());
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // Content that does not decode is wrapped, never emptied.
  EXPECT_EQ(vrimgtest::Vrimg({"f10", input, out, "-p2", "A4", "end"}, {"VRIMG_OPENPWD=x"}).result, 0);
  // The third page's stream claims FlateDecode but holds five plain letters, so finding them in
  // the output shows that its bytes were carried over as they were.
  EXPECT_NE(tessatest::ReadWholeFile(out).find("xxxxx"), std::string::npos);
  EXPECT_EQ(vrimgtest::QpdfPageCount(out, ""), 3);
  EXPECT_EQ(tessatest::ReadWholeFile(input), before);
  // A missing input has its own result, -1, even though the paper is valid; a bad paper gives -2.
  const auto run = vrimgtest::Vrimg({"f10", dir.Path("gone.pdf"), out, "-p2", "A4", "end"});
  EXPECT_EQ(run.result, -1);
}

}  // namespace

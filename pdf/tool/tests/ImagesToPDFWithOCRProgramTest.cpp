// "f11 -ocr": invisible words over the page images, judged by pdftotext and
// by the content qpdf uncompresses; the page text files read on their own.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <regex>

#include "pdf/tool/tests/ImageFolderTest.h"
#include "pdf/tool/tests/VrimgTestSupport.h"
#include "pdf/raster/tests/HostileShapes.h"
#include "pdf/tool/ImagesToPDFWithOCR_unit.h"

namespace {

using namespace vrimgtest;
using hostileshapes::ReadFileBytes;

struct Box {
  double xMin = -1, yMax = -1;
};

// Where pdftotext finds Word (top left origin, points).
Box FindWord(const std::string& pdf, const std::string& word) {
  const std::string xml = vrimgtest::Run({"/usr/bin/pdftotext", "-bbox", pdf, "-"}, {}, false).output;
  const std::regex re("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">" + word +
                      "</word>");
  std::smatch m;
  if (!std::regex_search(xml, m, re)) return {};
  return {std::stod(m[1]), std::stod(m[2])};
}

using ImagesToPDFWithOCR = ImageFolderTest;

TEST_F(ImagesToPDFWithOCR, RecognisedWordsAreInvisibleWhereTheyArePrinted) {
  // Two pages of known words at 300 dpi, baselines at 300 and 700 pixels.
  Convert("-size 2550x1100 xc:white -font DejaVu-Sans -pointsize 48 -fill black "
          "-annotate +200+300 'Quartz harbour lantern' -annotate +200+700 'Velvet mountain seventeen' "
          "-units PixelsPerInch -density 300 -type bilevel " + P("one.png"));
  Convert("-size 2550x1100 xc:white -font DejaVu-Sans -pointsize 48 -fill black -annotate +400+500 'Copper "
          "window' -units PixelsPerInch -density 300 -type bilevel " + P("two.png"));
  Convert(P("one.png") + " " + P("two.png") + " -compress zip " + P("scan.tif"));
  const std::string scan = ReadFileBytes(P("scan.tif"));

  RunOutcome r = RunF11({"scan.tif", "all.pdf", "-ocr"});
  ASSERT_EQ(r.result, 0) << r.output;
  EXPECT_EQ(QpdfPageCount(P("all.pdf"), ""), 2);
  const std::string text = vrimgtest::Run({"/usr/bin/pdftotext", P("all.pdf"), "-"}, {}, false).output;
  for (const char* word : {"Quartz", "harbour", "lantern", "Velvet", "mountain", "seventeen", "Copper", "window"})
    EXPECT_NE(text.find(word), std::string::npos) << word << "\n" << text;
  // 200 pixels at 300 dpi = 48 points from the left; the baseline 300 pixels
  // = 72 points from the top (the box reaches a little below it).
  const Box quartz = FindWord(P("all.pdf"), "Quartz");
  EXPECT_NEAR(quartz.xMin, 48, 4);
  EXPECT_NEAR(quartz.yMax, 72, 5);
  const Box velvet = FindWord(P("all.pdf"), "Velvet");
  EXPECT_NEAR(velvet.xMin, 48, 4);
  EXPECT_NEAR(velvet.yMax, 168, 5);
  const std::string qdf =
      vrimgtest::Run({"/usr/bin/qpdf", "--qdf", "--object-streams=disable", P("all.pdf"), "-"}, {}, false).output;
  EXPECT_NE(qdf.find("3 Tr"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(P("scan.tif")), scan);

  // Only the selected page is recognised and written.
  r = RunF11({"scan.tif(2)", "second.pdf", "-ocr"});
  ASSERT_EQ(r.result, 0) << r.output;
  EXPECT_EQ(QpdfPageCount(P("second.pdf"), ""), 1);
  const std::string second = vrimgtest::Run({"/usr/bin/pdftotext", P("second.pdf"), "-"}, {}, false).output;
  EXPECT_NE(second.find("Copper"), std::string::npos) << second;
  EXPECT_EQ(second.find("Quartz"), std::string::npos) << second;
  ExpectTempEmpty();
}

// Other raster kinds reach the engine as TIFF pages, resized to their size
// on the paper first, so that the words lie over the composed image.
TEST_F(ImagesToPDFWithOCR, RasterKindsAndResizedPagesAreRecognisedInPlace) {
  const std::string draw = "-size 2550x1100 xc:white -font DejaVu-Sans -pointsize 48 -fill black "
                           "-annotate +200+300 'Quartz harbour lantern' -units PixelsPerInch -density 300 ";
  Convert(draw + "-type palette " + P("page.png"));
  Convert(draw + "-quality 90 " + P("page.jpg"));
  const struct {
    std::vector<std::string> args;
    double scale;  // of the image's pixels
  } cases[] = {
      {{"page.png", "png.pdf", "-ocr"}, 1},
      {{"page.jpg", "jpg.pdf", "-ocr"}, 1},
      {{"page.jpg", "half.pdf", "-ocr", "-resize", "1275x550"}, 0.5},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.args[1]);
    const RunOutcome r = RunF11(k.args);
    ASSERT_EQ(r.result, 0) << r.output;
    const std::string pdf = P(k.args[1]);
    const std::string text = vrimgtest::Run({"/usr/bin/pdftotext", pdf, "-"}, {}, false).output;
    for (const char* word : {"Quartz", "harbour", "lantern"}) EXPECT_NE(text.find(word), std::string::npos) << text;
    // The image's placed resolution, from the third line of the list.
    std::istringstream list(vrimgtest::Run({"/usr/bin/pdfimages", "-list", pdf}, {}, false).output);
    std::string line;
    for (int i = 0; i < 3; ++i) std::getline(list, line);
    std::istringstream fields(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    ASSERT_GE(f.size(), 14u) << line;
    EXPECT_EQ(std::stoi(f[3]), int(2550 * k.scale));
    const double xppi = std::stod(f[12]), yppi = std::stod(f[13]);
    const Box quartz = FindWord(pdf, "Quartz");
    EXPECT_NEAR(quartz.xMin, 200 * k.scale / xppi * 72, 4);
    EXPECT_NEAR(quartz.yMax, 300 * k.scale / yppi * 72, 5);
  }
  ExpectTempEmpty();
}

TEST_F(ImagesToPDFWithOCR, WithoutTheEngineNothingIsWritten) {
  Convert("-size 64x64 xc:white " + P("blank.png"));
  const RunOutcome r = RunF11({"blank.png", "none.pdf", "-ocr"}, {"PATH=/nonexistent"});
  EXPECT_EQ(r.result, -3) << r.output;
  EXPECT_NE(r.output.find("No OCR engine"), std::string::npos) << r.output;
  EXPECT_FALSE(std::filesystem::exists(P("none.pdf")));
  const RunOutcome missing = RunF11({"gone.png", "none.pdf", "-ocr"});
  EXPECT_EQ(missing.result, -1) << missing.output;
  ExpectTempEmpty();
}

// A PDF made searchable from an image of its pages keeps its own content
// (the one page image) and gains the words, invisible, where they are printed.
TEST_F(ImagesToPDFWithOCR, SearchablePDFKeepsTheSourceContent) {
  Convert("-size 2550x1100 xc:white -font DejaVu-Sans -pointsize 48 -fill black "
          "-annotate +200+300 'Quartz harbour lantern' -units PixelsPerInch -density 300 -type bilevel " +
          P("page.tif"));
  RunOutcome r = RunF11({"page.tif", "scan.pdf"});
  ASSERT_EQ(r.result, 0) << r.output;
  const std::string source = ReadFileBytes(P("scan.pdf"));
  ASSERT_EQ(vrimgtest::Run({"/usr/bin/pdftotext", P("scan.pdf"), "-"}, {}, false).output.find("Quartz"), std::string::npos);

  r = RunF11({"scan.pdf", "searchable.pdf", "-ocr", "-imgfile", P("page.tif")});
  ASSERT_EQ(r.result, 0) << r.output;
  const std::string text = vrimgtest::Run({"/usr/bin/pdftotext", P("searchable.pdf"), "-"}, {}, false).output;
  for (const char* word : {"Quartz", "harbour", "lantern"}) EXPECT_NE(text.find(word), std::string::npos) << text;
  const Box quartz = FindWord(P("searchable.pdf"), "Quartz");
  EXPECT_NEAR(quartz.xMin, 48, 4);
  EXPECT_NEAR(quartz.yMax, 72, 5);
  const std::string images = vrimgtest::Run({"/usr/bin/pdfimages", "-list", P("searchable.pdf")}, {}, false).output;
  EXPECT_NE(images.find("2550  1100"), std::string::npos) << images;
  EXPECT_EQ(vrimgtest::Run({"/usr/bin/qpdf", "--check", P("searchable.pdf")}, {}, false).output.find("WARNING"),
            std::string::npos);
  EXPECT_EQ(ReadFileBytes(P("scan.pdf")), source);

  // Never over the source document.
  r = RunF11({"scan.pdf", "scan.pdf", "-ocr", "-imgfile", P("page.tif")});
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(ReadFileBytes(P("scan.pdf")), source);

  // Without a page image there is no text layer: a failure, nothing written.
  r = RunF11({"scan.pdf", "none.pdf", "-ocr"});
  EXPECT_LT(r.result, 0);
  EXPECT_FALSE(std::filesystem::exists(P("none.pdf")));
  ExpectTempEmpty();
}

TEST(OCRPageFile, ReadsWordsAndSkipsWhatIsNotAWord) {
  TempFolder folder;
  struct Case {
    std::string content;
    int32_t language;
    double xdpi, ydpi;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"", -1, 72, 72, {}},
      {"-1\r\n300*300\r\n0*0*12*10*20*30*10*lost\r\n", -1, 72, 72, {}},
      {"nine\r\n300*300\r\n0*0*12*10*20*30*10*lost\r\n", -1, 72, 72, {}},
      {"9\r\n0*x\r\n0*0*12*10.5*20*30*10*kept\r\n", 9, 72, 72, {"kept"}},
      {"1033\r\n300*200\r\n0*0*12*10*20*30*10*one two\r\nbroken line\r\n0*0*x*1*2*3*4*bad size\r\n"
       "0*0*12*1*2*inf*4*not finite\r\n0*0*12*1,5*2*3*4*comma\r\n0*0*12*1*2*3*4*a*b\r\n",
       1033, 300, 200, {"one two", "comma", "a*b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const std::string name = folder.Path("page.pdl");
    std::ofstream(name, std::ios::binary) << c.content;
    const pdftool::TOCRPage page = pdftool::ReadOCRPageFile(name);
    EXPECT_EQ(page.Language, c.language);
    EXPECT_EQ(page.XDpi, c.xdpi);
    EXPECT_EQ(page.YDpi, c.ydpi);
    std::vector<std::string> words;
    for (const auto& w : page.Words) words.push_back(w.Text);
    EXPECT_EQ(words, c.words);
  }
  EXPECT_EQ(pdftool::ReadOCRPageFile(folder.Path("missing.pdl")).Language, -1);
  // A file far larger than any page's words is refused, not read.
  {
    std::ofstream big(folder.Path("big.pdl"), std::ios::binary);
    big << "9\r\n300*300\r\n";
    const std::string line(1 << 20, 'x');
    for (int i = 0; i < 20; ++i) big << line << "\r\n";
  }
  EXPECT_ANY_THROW(pdftool::ReadOCRPageFile(folder.Path("big.pdl")));
}

}  // namespace

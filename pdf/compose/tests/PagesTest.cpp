/*
 * Composes small PDFs through a creator and judges the saved files with command-line tools rather
 * than by the creator's own state alone. Each test opens a TPDFWriter on a path in its own
 * temporary folder, then runs a TPDFCreator on it inside an inner block, so the creator is gone
 * before Save writes the file. NewPage is what ends a page: whatever was drawn since the previous
 * call becomes that page's content, so drawing comes first and NewPage after it. The helpers then
 * read the result back as page boxes, as plain object text or as image listings. The source images
 * are made once and shared by the tests.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "pdf/compose/PDFCreator_unit.h"
#include "pdf/compose/PDFImages_unit.h"
#include "pdf/compose/tests/ComposeTestSupport.h"

namespace pdfcompose {
namespace {

using namespace testsupport;

// A page size in whole points. The defaulted comparison lets a whole vector of boxes be checked in
// one EXPECT_EQ.
struct Box {
  int width, height;
  bool operator==(const Box&) const = default;
};
// GoogleTest picks this up when it prints a mismatch, so a failure shows sizes such as 612 x 792
// and not raw bytes.
std::ostream& operator<<(std::ostream& o, const Box& b) { return o << b.width << " x " << b.height; }

// The media boxes pdfinfo reports, page by page.
std::vector<Box> MediaBoxes(const std::string& path) {
  // The page range makes pdfinfo print the boxes of each page instead of just the first. 999 is an
  // upper limit that these short files never reach.
  const std::string out = Tool({"/usr/bin/pdfinfo", "-f", "1", "-l", "999", "-box", path});
  std::vector<Box> boxes;
  std::regex line(R"(MediaBox:\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+))");
  // The four numbers are left, bottom, right and top, so a size is a difference: 0 0 612 792 gives
  // 612 x 792. The difference is cut to an int, so a box 595.9 wide would count as 595.
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
    boxes.push_back({int(std::stod((*it)[3]) - std::stod((*it)[1])), int(std::stod((*it)[4]) - std::stod((*it)[2]))});
  return boxes;
}

// The file's objects as plain text (qpdf's QDF form, streams decoded).
std::string Qdf(const std::string& path, const TempFolder& dir) {
  // The name is fixed, so a second call with the same folder overwrites the first result. The text
  // is returned by value and does not depend on the file staying there.
  const std::string out = dir.File("qdf.pdf");
  Tool({"/usr/bin/qpdf", "--qdf", "--object-streams=disable", path, out});
  return ReadFile(out);
}

// Returns the folder of generated PNGs. Both statics are set up on the first call, the folder
// before the images, so later calls only hand back the path. The sizes and densities below are the
// inputs of the expected page sizes, so changing one here changes the numbers in the tests.
const std::string& ImageFolder() {
  static TempFolder dir;
  static bool made = [] {
    Convert({"-size", "2480x3508", "xc:white", "-fill", "black", "-draw", "rectangle 100,100 400,300", "-monochrome",
             "-units", "PixelsPerInch", "-density", "300", dir.File("a4.png")});
    // Stripping the metadata leaves this image without a resolution, which is the case where a
    // pixel has to count as one point.
    Convert({"-size", "720x360", "xc:gray", "-strip", dir.File("nores.png")});
    Convert({"-size", "1000x500", "gradient:", "-units", "PixelsPerInch", "-density", "150", dir.File("wide.png")});
    Convert({"-size", "30x20", "gradient:red-blue", dir.File("small.png")});
    return true;
  }();
  (void)made;
  return dir.Path();
}

// Calls the drawing operators one after another on a single page, then lets qpdf parse the result.
// The paired calls matter: SaveGraphicsState needs its RestoreGraphicsState, and BeginText its
// EndText, for the content to be well formed.
TEST(Pages, EveryOperatorOnAPagePassesQpdf) {
  TempFolder dir;
  const std::string path = dir.File("ops.pdf");
  auto w = TPDFWriter::Create(path);
  {
    TPDFCreator c(w.get());
    const int image = c.AddImage(ImageFolder() + "/small.png", "compression=zip");
    ASSERT_EQ(image, 0);
    std::string gs1, gs2;
    // AddOpacityState writes the resource name into its first argument, without the slash, which
    // is why the slash is added where the name is used. Only the first state is selected in the
    // content; the second must reach the page's resources just by having been added.
    c.AddOpacityState(gs1, 0.5);
    c.AddOpacityState(gs2, 0.25);
    c.SaveGraphicsState();
    c.WriteContentLine("/" + gs1 + " gs");
    c.SetLineWidth(2);
    c.SetStrokeRGB(0xFF0000);
    c.SetFillCMYK(0x00FF0000);
    c.SetStrokeGray(10);
    c.SetFillGray(200);
    c.SetStrokeCMYK(0x10203040);
    c.SetFillRGB(0x00FF00);
    c.DrawLine(10, 10, 200, 300);
    c.MoveTo(5, 5);
    c.LineTo(50, 5);
    c.WriteContentLine("S");
    c.ConcatValues(1, 0, 0, 1, 3, 3);
    TMatrix m;
    MatrixRotation(m, 15);
    c.ConcatMatrix(m);
    c.ConcatTransform(10, 20, 30, 0, 0);
    c.RestoreGraphicsState();
    c.BeginText();
    c.SetCharSpacing(1);
    c.SetWordSpacing(2);
    c.SetLeading(14);
    c.SetTextRenderingMode(3);
    c.MoveTextPosition(72, 700);
    c.SetTextMatrix(1, 0, 0, 1, 72, 650);
    c.EndText();
    c.DrawImage(image, 30, 100, 100, 60, 40);
    // Both sizes are 0 here, which draws with identity scaling, so the image covers one unit each
    // way.
    c.DrawImage(image, 0, 300, 300, 0, 0);
    c.PlaceImageOnPage(image, "", 0, 0);
    c.NewPage(0);
  }
  Save(*w);
  const ToolResult check = RunTool({"/usr/bin/qpdf", "--check", path});
  EXPECT_EQ(check.code, 0) << check.output;
  const std::string text = Qdf(path, dir);
  // Both opacity states in the page's /ExtGState.
  std::smatch found;
  ASSERT_TRUE(std::regex_search(text, found, std::regex(R"(/ExtGState (\d+) 0 R)")));
  EXPECT_NE(text.find("/ca 0.5"), std::string::npos);
  EXPECT_NE(text.find("/CA 0.25"), std::string::npos);
  // Matches resource entries, a name followed by a reference, and not the use in the content,
  // where the name is followed by the gs operator.
  std::regex state(R"(/GS\d+ \d+ 0 R)");
  EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), state), std::sregex_iterator()), 2);
  // The image drawn three times is one XObject.
  const std::string list = Tool({"/usr/bin/pdfimages", "-list", path});
  // Accepts only rows for page 1 with a 30 x 20 image and captures the object number near the end
  // of the row. A match stops before the next newline, so the following row can still begin with
  // it.
  std::regex row(R"(\n\s+1\s+\d+ image\s+30\s+20 .* (\d+)\s+0\s+\d+\s+\d+)");
  std::set<std::string> objects;
  int rows = 0;
  for (auto it = std::sregex_iterator(list.begin(), list.end(), row); it != std::sregex_iterator(); ++it, ++rows)
    objects.insert((*it)[1]);
  EXPECT_EQ(rows, 3) << list;
  EXPECT_EQ(objects.size(), 1u) << list;
}

TEST(Pages, InsertedPagesMoveTheImagePageLists) {
  TempFolder dir;
  const std::string path = dir.File("pages.pdf");
  auto w = TPDFWriter::Create(path);
  {
    TPDFCreator c(w.get());
    const int a = c.AddImage(ImageFolder() + "/small.png", "");
    const int b = c.AddImage(ImageFolder() + "/nores.png", "compression=zip");
    const int unused = c.AddImage(ImageFolder() + "/wide.png", "");
    ASSERT_EQ(c.AddImage(ImageFolder() + "/small.png", ""), a);  // equal image reused
    ASSERT_NE(unused, -1);
    // Pages run as follows: 1 is blank, 2 holds a, 3 is blank. Inserting b at 2 gives blank, b, a,
    // blank, and the two appended pages make six.
    c.NewPage(0);
    EXPECT_EQ(w->GetPageContent(1), " ");  // nothing composed: one blank
    c.DrawImage(a, 0, 0, 0, 30, 20);
    c.NewPage(0);
    c.NewPage(0);
    c.DrawImage(b, 0, 0, 0, 72, 36);
    c.NewPage(2);  // b's page goes before a's, which moves to 3
    EXPECT_EQ(GetImage(*w, a)->Pages, pdfbase::TIntegerArray{3});
    EXPECT_EQ(GetImage(*w, b)->Pages, pdfbase::TIntegerArray{2});
    c.NewPage(-4);   // appends
    c.NewPage(99);   // appends
    EXPECT_EQ(w->GetPageCount(), 6);
  }
  // A page number that names no page (any more) is passed over at save.
  AddPageUse(*GetImage(*w, 0), 9);
  // Page numbers start at 1 and the file has six pages, so 0 lies before the first and 9 past the
  // last.
  AddPageUse(*GetImage(*w, 0), 0);
  Save(*w);
  EXPECT_EQ(RunTool({"/usr/bin/qpdf", "--check", path}).code, 0);
  // pdfimages lists each drawn image on its page; the unused one is stored
  // but named on no page.
  std::istringstream list(Tool({"/usr/bin/pdfimages", "-list", path}));
  std::string line;
  // The first two lines of the listing are the column titles and a dashed rule.
  std::getline(list, line);
  std::getline(list, line);
  std::vector<std::pair<int, int>> pageAndWidth;
  while (std::getline(list, line)) {
    int page = 0, num = 0, width = 0;
    char type[16];
    // The limit of 15 characters leaves room for the terminator in type. A row counts only if all
    // four fields were read.
    if (sscanf(line.c_str(), "%d %d %15s %d", &page, &num, type, &width) == 4) pageAndWidth.emplace_back(page, width);
  }
  EXPECT_EQ(pageAndWidth, (std::vector<std::pair<int, int>>{{2, 720}, {3, 30}}));
  // (qpdf would drop the unreferenced object: the file itself is read.)
  EXPECT_NE(ReadFile(path).find("/Width 1000"), std::string::npos);
}

TEST(Pages, OneImageOnTwoPagesIsOneObjectNamedOnBoth) {
  TempFolder dir;
  const std::string path = dir.File("shared.pdf");
  auto w = TPDFWriter::Create(path);
  {
    TPDFCreator c(w.get());
    const int image = c.AddImage(ImageFolder() + "/small.png", "compression=zip");
    for (int page = 1; page <= 3; ++page) {
      // Page 2 stays empty, so the listing must name pages 1 and 3 and skip the one between.
      if (page != 2) c.DrawImage(image, 0, 10, 10, 30, 20);
      c.NewPage(0);
    }
  }
  Save(*w);
  const std::string list = Tool({"/usr/bin/pdfimages", "-list", path});
  std::regex row(R"(\n\s+(\d+)\s+\d+ image .* (\d+)\s+0\s+\d+\s+\d+)");
  std::vector<std::string> pages, objects;
  for (auto it = std::sregex_iterator(list.begin(), list.end(), row); it != std::sregex_iterator(); ++it) {
    pages.push_back((*it)[1]);
    objects.push_back((*it)[2]);
  }
  EXPECT_EQ(pages, (std::vector<std::string>{"1", "3"})) << list;
  // Stops the test here if a row is absent, since the next line indexes both entries.
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0], objects[1]);
}

TEST(Pages, SizesFromUnitsUserUnitAndImageFits) {
  TempFolder dir;
  const std::string path = dir.File("sizes.pdf");
  auto w = TPDFWriter::Create(path);
  const std::string a4 = ImageFolder() + "/a4.png";
  {
    TPDFCreator c(w.get());
    // With this unit the sizes are inches: 8.5 x 72 = 612 and 11 x 72 = 792. Units goes back to 0
    // below, where sizes are points.
    c.Units = 1;
    c.SetPageSize(8.5, 11);
    c.NewPage(0);  // 1: 612 x 792
    c.Units = 0;
    // The user unit is written beside the media box, which keeps the numbers 612 x 792.
    c.SetPageSizeEx(2, 612, 792);
    c.NewPage(0);  // 2: 612 x 792, /UserUnit 2
    c.SetPageSize(596, 842);
    const int image = c.AddImage(a4, "");
    // The property name is matched without regard to case or surrounding spaces. An unknown
    // property and an unknown image index both give -1.
    ASSERT_EQ(c.GetImageInfo(image, " Width "), 2480);
    ASSERT_EQ(c.GetImageInfo(image, "depth"), -1);
    ASSERT_EQ(c.GetImageInfo(7, "width"), -1);
    // The page takes the image's printed size, rounded: 2480 x 72 / 300 = 595.2 becomes 595, and
    // 3508 x 72 / 300 = 841.92 becomes 842.
    c.PlaceImageOnPage(image, "adjustpage", 0, 0);
    EXPECT_EQ(c.Content, "q\n595.000 0.000 0.000 842.000 0.000 0.000 cm\n/" + GetImage(*w, image)->Name + " Do\nQ\n");
    c.NewPage(0);  // 3: 595 x 842
    c.PlaceImageOnPage(image, "adjustpage-ignoreres", 0, 0);
    c.NewPage(0);  // 4: 2480 x 3508
    c.SetPageSize(596, 842);
    c.PlaceImageOnPage(image, "fittopage", 0, 0);
    c.NewPage(0);  // 5: 596 x 842
    // With no page size to fit into, the page gets its size from the image and its resolution, as
    // adjustpage does.
    c.SetPageSize(0, 0);
    c.PlaceImageOnPage(image, "fittopage", 0, 0);
    c.NewPage(0);  // 6: 595 x 842
    const int nores = c.AddImage(ImageFolder() + "/nores.png", "");
    c.PlaceImageOnPage(nores, "adjustpage", 0, 0);
    c.NewPage(0);  // 7: 720 x 360
    // The user unit of 2 halves the pixel size: 1000 x 500 becomes a 500 x 250 box. The option is
    // spelled with an underscore here and with a hyphen above; both work.
    c.SetPageSizeEx(2, 100, 100);
    c.PlaceImageOnPage(c.AddImage(ImageFolder() + "/wide.png", ""), "adjustpage_ignoreres", 0, 0);
    c.NewPage(0);  // 8: 500 x 250
    c.SetPageSize(300, 200);
    c.PlaceImageOnPage(nores, "unknown", 10, 20);  // page untouched, pixel size drawn
    EXPECT_EQ(c.Content, "q\n720.000 0.000 0.000 360.000 10.000 20.000 cm\n/" + GetImage(*w, nores)->Name + " Do\nQ\n");
    c.NewPage(0);  // 9: 300 x 200
    c.DrawImage(nores, 0, 5, 5, 0, 50);  // one of the sizes 0: identity scaling
    EXPECT_EQ(c.Content, "q\n1.000 0.000 0.000 1.000 5.000 5.000 cm\n/" + GetImage(*w, nores)->Name + " Do\nQ\n");
    c.PlaceImageOnPage(-1, "adjustpage", 0, 0);  // nothing happens
    c.DrawImage(42, 0, 0, 0, 0, 0);
    c.NewPage(0);  // 10: 300 x 200
  }
  Save(*w);
  EXPECT_EQ(RunTool({"/usr/bin/qpdf", "--check", path}).code, 0);
  EXPECT_EQ(MediaBoxes(path), (std::vector<Box>{{612, 792}, {612, 792}, {595, 842}, {2480, 3508}, {596, 842},
                                                {595, 842}, {720, 360}, {500, 250}, {300, 200}, {300, 200}}));
  const std::string text = Qdf(path, dir);
  EXPECT_NE(text.find("/UserUnit 2"), std::string::npos);
}

TEST(Pages, PendingLayersBecomeGroupsOfThePage) {
  TempFolder dir;
  const std::string path = dir.File("layers.pdf");
  auto w = TPDFWriter::Create(path);
  w->Layers.push_back({"L1", 0, true});
  {
    TPDFCreator c(w.get());
    // Ends a blank page first, so that the layer belongs to page 2 and a page number left at its
    // start value would show.
    c.NewPage(0);
    // The key must equal both the name in the writer's layer list and the one after /OC in the
    // content. Closing the page takes the dictionary over and leaves PendingLayers empty.
    c.PendingLayers = pdfcore::MakePDFObject<pdfcore::TPDFDictionary>();
    c.PendingLayers->SetValue("L1", pdfcore::MakePDFObject<pdfcore::TPDFString>("Layer one"));
    c.WriteContentLine("/OC /L1 BDC 0 0 m 10 10 l S EMC");
    c.NewPage(0);
    EXPECT_FALSE(c.PendingLayers);
  }
  EXPECT_EQ(w->Layers[0].Page, 2);
  Save(*w);
  EXPECT_EQ(RunTool({"/usr/bin/qpdf", "--check", path}).code, 0);
  const std::string text = Qdf(path, dir);
  EXPECT_NE(text.find("/Properties"), std::string::npos);
  EXPECT_NE(text.find("/Type /OCG"), std::string::npos);
  EXPECT_NE(text.find("(Layer one)"), std::string::npos);
  EXPECT_NE(text.find("/OCProperties"), std::string::npos);
}

}  // namespace
}  // namespace pdfcompose

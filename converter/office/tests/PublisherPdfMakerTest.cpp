/*
 * Checks the pdfmark text that TPublisherPdfMaker writes for a publication's hyperlinks, with a
 * fake publication standing in for the real application. Small builders make links, text boxes and
 * one-page models, and Walk joins a model to a fake, a maker and a scratch folder. Write produces
 * the marks file and returns its text for the tests to search or compare. Render combines that
 * same file with the fake's PostScript into a PDF, so it has to come after Write.
 */
#include "converter/office/PublisherUnit.h"

#include <gtest/gtest.h>

#include <string>

#include "converter/office/tests/PdfMarkRender.h"
#include "tests/fakes/PublicationDouble.h"
#include "tests/support/TestSupport.h"

namespace office {
namespace {

using fakes::PublicationHyperlink;
using fakes::PublicationModel;
using fakes::PublicationShape;
using nlohmann::json;

// Members are initialised in the order declared, so the log exists before the fake that takes it,
// the fake before the maker that takes its document, and the folder before the path built from it.
struct Walk {
  std::shared_ptr<fakes::AutomationLog> log = std::make_shared<fakes::AutomationLog>();
  fakes::PublicationDouble publisher;
  TPublisherPdfMaker maker;
  tessatest::TempFolder folder;
  std::string marks;

  explicit Walk(PublicationModel model)
      : publisher(std::move(model), log), maker(publisher.Document()), marks(folder.path() + "marks.ps") {
    // A new maker has hyperlinks off, and the marks file would then stay empty.
    maker.Hyperlinks = true;
  }
  std::string Write() {
    maker.WritePdfMarkFile(marks);
    return tessatest::ReadWholeFile(marks);
  }
  std::string Render() {
    std::string ps = folder.path() + "pages.ps", pdf = folder.path() + "out.pdf";
    tessatest::WriteWholeFile(ps, publisher.PostScript());
    EXPECT_TRUE(testing::RenderWithMarks(ps, marks, pdf));
    tessatest::ExpectQpdfClean(pdf);
    return pdf;
  }
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// On an upright page 792 points high the defaults give left 72, right 72 + 144 = 216, top 792 -
// 100 = 692 and bottom 692 - 12 = 680.
PublicationHyperlink Link(std::string address, float left = 72, float top = 100, float width = 144,
                          float height = 12) {
  return {left, top, width, height, std::move(address), "shown", false};
}

PublicationShape TextBox(std::vector<PublicationHyperlink> links) {
  PublicationShape s;
  s.text = "text with links";
  s.hyperlinks = std::move(links);
  return s;
}

PublicationModel OnePage(std::vector<PublicationHyperlink> links, int orientation = 1) {
  PublicationModel m;
  m.orientation = orientation;
  m.pages.push_back({{TextBox(std::move(links))}, false});
  return m;
}

TEST(PublisherPdfMaker, RectanglesOnUprightAndTurnedPages) {
  struct Case {
    int orientation;
    PublicationHyperlink link;
    std::string rect;
  };
  // Orientation 1 measures heights from the page's bottom edge. Orientation 2 swaps the axes: 100
  // is the top, 216 is left plus width, 112 is top plus height and 72 is the left. In the last
  // case left 0.5 becomes 0 and right 0.5 + 1 = 1.5 becomes 2.
  const Case cases[] = {
      {1, Link("http://a.example"), "/Rect [72 692 216 680]"},
      {2, Link("http://a.example"), "/Rect [100 216 112 72]"},
      // Halves go to the even neighbour.
      {1, Link("http://a.example", 0.5f, 791.5f, 1, 1), "/Rect [0 0 2 0]"},
  };
  for (const auto& c : cases) {
    Walk w(OnePage({c.link}, c.orientation));
    std::string file = w.Write();
    // The line breaks on both sides make the rectangle match as a whole line.
    EXPECT_TRUE(Has(file, "\r\n" + c.rect + "\r\n")) << file;
  }
}

TEST(PublisherPdfMaker, LinkMarksWithDefaultAndChosenLooks) {
  Walk defaults(OnePage({Link("HTTP://Example.com/a b")}));
  // The whole file is compared, so an added key would fail too. The address keeps its capitals and
  // its space, and a border of width 0 comes without a /Color line.
  EXPECT_EQ(defaults.Write(),
            "[/Action << /Subtype /URI\r\n/URI (HTTP://Example.com/a b) >>\r\n"
            "/Rect [72 692 216 680]\r\n/Border [16 16 0]\r\n/SrcPg 1\r\n/S /S\r\n/W 0\r\n/H /I\r\n"
            "/Subtype /Link\r\n/ANN pdfmark\r\n");

  Walk chosen(OnePage({Link("http://example.com")}));
  // LinkType 1 sets the width in both /Border and /W, and LinkStyle 1 adds the dash array and
  // turns /S into /D. The blue comes from the default LinkColor.
  chosen.maker.LinkType = 1;
  chosen.maker.LinkStyle = 1;
  std::string file = chosen.Write();
  EXPECT_TRUE(Has(file, "/Border [16 16 1 [1]]\r\n/Color [0 0 1.00]\r\n/SrcPg 1\r\n/S /D\r\n/W 1\r\n/H /I\r\n"))
      << file;
  EXPECT_FALSE(Has(file, "/F "));
}

TEST(PublisherPdfMaker, ActionsByKindOfAddress) {
  Walk w(OnePage({Link("file:///C:/docs/report.pdf"), Link("file:///C:/docs/report.doc"),
                  Link("C:\\Docs\\Plan.PDF"), Link("\\\\server\\share\\memo.doc"), Link("www.example.com")}));
  std::string file = w.Write();
  EXPECT_TRUE(Has(file, "[/Action /GoToR \r\n/File(file:///C:/docs/report.pdf)/Page 1 /View[/XYZ null null null]\r\n"))
      << file;
  EXPECT_TRUE(Has(file, "[/Action /Launch\r\n/File(file:///C:/docs/report.doc)\r\n"));
  EXPECT_TRUE(Has(file, "[/Action /GoToR \r\n/File(/C/Docs/Plan.PDF)/Page 1 /View[/XYZ null null null]\r\n"));
  EXPECT_TRUE(Has(file, "[/Action /Launch\r\n/File(\\\\\\\\server\\\\share\\\\memo.doc)\r\n"));
  EXPECT_TRUE(Has(file, "/URI (www.example.com) >>"));
}

TEST(PublisherPdfMaker, TablesTextFramesAndGroupsOnTheirPages) {
  PublicationModel m;
  PublicationShape table;
  table.hasTextFrame = false;
  // The outer list holds columns and the inner one the cells of a column, so this table has two
  // cells in its first column and one in its second.
  table.table = {{{"", {Link("http://empty.example")}}, {"cell", {Link("http://cell.example", 300, 200, 50, 10)}}},
                 {{"second column", {Link("C:\\a.pdf", 400, 200, 50, 10)}}}};
  PublicationShape group;
  group.members = {TextBox({Link("http://grouped.example")})};
  PublicationHyperlink broken = Link("http://broken.example");
  // Only this link is dropped; the one after it in the same text box must still be written.
  broken.boundsFail = true;
  m.pages.push_back({{TextBox({Link("http://first.example")})}, false});
  m.pages.push_back({{group, table, TextBox({broken, Link("D:\\plan.doc", 72, 300, 100, 12)})}, false});
  Walk w(m);
  w.maker.LinkType = 2;
  w.maker.LinkColor = 1;
  std::string file = w.Write();
  EXPECT_FALSE(Has(file, "grouped.example"));
  EXPECT_FALSE(Has(file, "empty.example"));  // a cell without text
  EXPECT_FALSE(Has(file, "broken.example"));
  // Cells column by column, then the shape's text frame.
  size_t cell = file.find("cell.example"), pdf = file.find("/C/a.pdf"), doc = file.find("/D/plan.doc");
  // Checking the last position is enough: npos is the largest size_t, so a missing earlier link
  // would fail one of the two comparisons below.
  ASSERT_NE(doc, std::string::npos) << file;
  EXPECT_LT(cell, pdf);
  EXPECT_LT(pdf, doc);
  EXPECT_TRUE(Has(file, "/URI (http://cell.example) >>\r\n/Rect [300 592 350 582]\r\n/Border [16 16 2]\r\n"
                        "/Color [1.00 0 0]\r\n/SrcPg 2\r\n"));

  // Uses the marks file left by the Write above. Page 2 keeps three links: two from cells and one
  // from the text box.
  testing::PdfObjects objects(w.Render());
  ASSERT_EQ(objects.Annots(1).size(), 1u);
  auto annots = objects.Annots(2);
  ASSERT_EQ(annots.size(), 3u);
  for (const auto& a : annots) {
    EXPECT_EQ(a["/Subtype"], "/Link");
    EXPECT_EQ(a["/Border"], json::parse("[16, 16, 2]"));
    EXPECT_EQ(a["/C"], json::parse("[1, 0, 0]"));
  }
  EXPECT_EQ(objects.Resolve(annots[0]["/A"])["/S"], "/URI");
  EXPECT_EQ(objects.Resolve(annots[1]["/A"])["/S"], "/GoToR");
  EXPECT_EQ(objects.Resolve(annots[2]["/A"])["/S"], "/Launch");
}

TEST(PublisherPdfMaker, APageThatCannotBeMeasuredEndsTheCollection) {
  PublicationModel m;
  m.pages.push_back({{TextBox({Link("http://first.example")})}, false});
  // The true marks the page whose measuring fails. Links gathered before it are kept, and the
  // sound page after it is not reached.
  m.pages.push_back({{TextBox({Link("http://second.example")})}, true});
  m.pages.push_back({{TextBox({Link("http://third.example")})}, false});
  Walk w(m);
  std::string file = w.Write();
  EXPECT_TRUE(Has(file, "first.example"));
  EXPECT_FALSE(Has(file, "second.example"));
  EXPECT_FALSE(Has(file, "third.example"));
  EXPECT_TRUE(w.maker.LinkLists.empty());  // freed after writing
}

TEST(PublisherPdfMaker, NothingToLinkGivesAnEmptyFile) {
  PublicationModel withLinks = OnePage({Link("http://example.com")});
  PublicationModel withoutLinks = OnePage({});
  PublicationModel empty;
  struct Case {
    PublicationModel model;
    bool hyperlinks;
  };
  for (const Case& c : {Case{withLinks, false}, Case{withoutLinks, true}, Case{empty, true}}) {
    Walk w(c.model);
    w.maker.Hyperlinks = c.hyperlinks;
    EXPECT_EQ(w.Write(), "");
    // An empty result still has to be a file that exists.
    EXPECT_TRUE(tessatest::TryReadWholeFile(w.marks).has_value());
  }
}

TEST(PublisherPdfMaker, DefaultsOfANewMaker) {
  auto log = std::make_shared<fakes::AutomationLog>();
  fakes::PublicationDouble publication(PublicationModel{}, log);
  TPublisherPdfMaker maker(publication.Document());
  EXPECT_FALSE(maker.Hyperlinks);
  EXPECT_FALSE(maker.ConvertDocInfo);
  EXPECT_EQ(maker.LinkType, 0);
  EXPECT_EQ(maker.LinkStyle, 0);
  // This default is what gives the blue in the test of chosen looks.
  EXPECT_EQ(maker.LinkColor, 4);
  EXPECT_EQ(maker.LinkHighlight, 1);
}

}  // namespace
}  // namespace office

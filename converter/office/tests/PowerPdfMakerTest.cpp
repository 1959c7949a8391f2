/*
 * Drives TPowerPdfMaker over a fake presentation and checks both the pdfmark text it writes and
 * the PDF that Ghostscript makes from it. A Walk takes a PresentationModel; the test then sets
 * options and calls Write, which returns the marks and leaves them in a file. Render needs that
 * file, so it comes after Write, and its PDF is read back through PdfObjects or pdfinfo. The text
 * checks pin the exact spelling of a mark, while the read-back shows what the PDF really holds.
 * The double reports to a log, which a test can use to count property reads.
 */
#include "converter/office/powerUnit.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "converter/config/Utils.h"
#include "converter/office/tests/PdfMarkRender.h"
#include "tests/fakes/PresentationDouble.h"
#include "tests/support/TestSupport.h"

namespace office {
namespace {

using fakes::PresentationModel;
using fakes::PresentationSlide;
using fakes::SlideShape;
using nlohmann::json;

// Members are initialised in the order they are declared, and the order is needed: power takes the
// log, maker takes power's presentation, and marks is built from the folder's path.
struct Walk {
  std::shared_ptr<fakes::AutomationLog> log = std::make_shared<fakes::AutomationLog>();
  fakes::PresentationDouble power;
  TPowerPdfMaker maker;
  tessatest::TempFolder folder;
  std::string marks;

  explicit Walk(PresentationModel model)
      : power(std::move(model), log), maker(power.Presentation()), marks(folder.path() + "marks.ps") {
    // Letter paper in points, 8.5 x 11 inches at 72 to the inch. A 720 x 540 slide turned on this
    // page leaves a margin of (612 - 540) / 2 = 36 across and (792 - 720) / 2 = 36 up, which the
    // rectangles expected in the tests include.
    maker.PageWidth = 612;
    maker.PageHeight = 792;
  }
  std::string Write() {
    maker.WritePdfMarkFile(marks);
    return tessatest::ReadWholeFile(marks);
  }
  // Renders the double's printed slides with the marks; the PDF's path.
  std::string Render() {
    std::string ps = folder.path() + "slides.ps", pdf = folder.path() + "out.pdf";
    tessatest::WriteWholeFile(ps, power.PostScript());
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns void.
    // A failed rendering is recorded and the caller still gets the path.
    EXPECT_TRUE(testing::RenderWithMarks(ps, marks, pdf));
    tessatest::ExpectQpdfClean(pdf);
    return pdf;
  }
  // Clears the five kinds of mark and sets the one the member pointer names, so whatever is in the
  // file comes from that option. Finer settings such as LinkType or InternetLinks are not touched.
  void Only(bool TPowerPdfMaker::*option) {
    maker.ConvertDocInfo = maker.Bookmarks = maker.Hyperlinks = maker.SpeakerNotes = maker.Transitions = false;
    maker.*option = true;
  }
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The expected text goes through an encoder of the program itself, so a match shows where a text
// lands, not that the encoding is right. The titles and notes read back from the PDF cover that.
std::string U(const std::string& text) { return config::EncodePdfUnicodeString(text); }

// Takes a width and a height, while ToPdfRect takes the right and bottom edges: a shape at 100, 50
// sized 200 x 40 is {100, 50, 300, 90} there.
SlideShape Shape(float left, float top, float width, float height, std::string text = "", bool bullet = false) {
  SlideShape s;
  s.left = left;
  s.top = top;
  s.width = width;
  s.height = height;
  s.text = std::move(text);
  s.bullet = bullet;
  return s;
}

// Placeholder type 2 is the body text of a notes page, the one shape whose text becomes a speaker
// note. Type 1 and shapes without a placeholder are passed over.
SlideShape NotesBody(std::string text) {
  SlideShape s = Shape(50, 400, 400, 200, std::move(text));
  s.placeholderType = 2;
  return s;
}

TEST(PowerPdfMaker, SlideRectanglesOnThePrintedPage) {
  struct Case {
    bool horizontal;
    MarkRect expected;
    std::string view;
  };
  // A 720 x 540 slide on letter paper, a shape at 100, 50 sized 200 x 40.
  const Case cases[] = {
      {true, {86, 336, 126, 136}, "/XYZ 86 null null"},
      // Upright: centred, y counted from the slide's bottom.
      {false, {136, 706, 336, 666}, "/XYZ null 706 null"},
  };
  for (const auto& c : cases) {
    // A landscape slide lies turned on the upright page. Its y becomes the page's x, 50 + 36 = 86
    // and 90 + 36 = 126, and its x runs up the page, 100 + 36 = 136 and 300 + 36 = 336.
    SlideGeometry g{720, 540, c.horizontal, 612, 792};
    // The upright slide is 540 x 720, so both margins are 36 again. Its x only shifts, 100 + 36 =
    // 136, but y flips: the top is 36 + 720 - 50 = 706 and the bottom 36 + 720 - 90 = 666.
    if (!c.horizontal) g = {540, 720, false, 612, 792};
    MarkRect r = ToPdfRect({100, 50, 300, 90}, g);
    EXPECT_FLOAT_EQ(r.Left, c.expected.Left);
    EXPECT_FLOAT_EQ(r.Top, c.expected.Top);
    EXPECT_FLOAT_EQ(r.Right, c.expected.Right);
    EXPECT_FLOAT_EQ(r.Bottom, c.expected.Bottom);
    // The view holds just the coordinate of the shape's top edge, which is an x on a turned page
    // and a y on an upright one. In a PDF destination, null leaves the viewer's current value as
    // it is.
    EXPECT_EQ(SlideViewText(r, c.horizontal), c.view);
  }
}

// Every effect on a slide of its own, judged where it ends up: the maker's
// pdfmark file is rendered by Ghostscript and the transition each page holds
// is read back by qpdf. Each row is what the PDF shows for its effects (the
// duration aside); effects whose marks differ only in spacing read the same.
TEST(PowerPdfMaker, EachEffectWritesItsTransition) {
  const std::vector<std::pair<std::vector<int>, json>> cases = {
      {{257, 1537, 1793}, {{"/S", "/Dissolve"}}},
      {{769, 1025, 2305, 3847}, {{"/S", "/Blinds"}, {"/Dm", "/H"}}},
      {{770, 1026, 2306, 3848}, {{"/S", "/Blinds"}, {"/Dm", "/V"}}},
      {{258, 1284, 2052, 2563, 2564, 2820, 3852}, {{"/S", "/Wipe"}, {"/Di", 270}}},
      {{1281, 1285, 1287, 2049, 2053, 2055, 2565, 2567, 2817, 3853}, {{"/S", "/Wipe"}, {"/Di", 180}}},
      {{1282, 2050, 2561, 2562, 2818, 3855}, {{"/S", "/Wipe"}, {"/Di", 90}}},
      {{1283, 1286, 1288, 2051, 2054, 2056, 2566, 2568, 2819, 3854}, {{"/S", "/Wipe"}, {"/Di", 0}}},
      {{3073, 3845, 3846, 3850, 3851, 3857, 3858, 3859, 3860, 3861}, {{"/S", "/Box"}, {"/M", "/O"}}},
      {{3074}, {{"/S", "/Box"}, {"/M", "/I"}}},
      {{3585}, {{"/S", "/Split"}, {"/Dm", "/H"}, {"/M", "/O"}}},
      {{3586, 3856}, {{"/S", "/Split"}, {"/Dm", "/H"}, {"/M", "/I"}}},
      {{3587}, {{"/S", "/Split"}, {"/Dm", "/V"}, {"/M", "/O"}}},
      {{3588}, {{"/S", "/Split"}, {"/Dm", "/V"}, {"/M", "/I"}}},
      {{0, 3849, 1, 4000}, nullptr},  // no transition the PDF can show
  };
  // The slide's speed gives the duration: fast 1 s, slow 3 s, else 2 s.
  const std::pair<int, int> speeds[] = {{1, 3}, {3, 1}, {2, 2}, {-2, 2}, {0, 2}, {7, 2}};
  PresentationModel m;
  std::vector<std::pair<int, json>> expected;  // by page: the effect, the transition with its duration
  for (const auto& [effects, trans] : cases)
    for (int e : effects) {
      // The number of slides so far picks the speed, so the six pairs repeat in turn whatever the
      // effect: the first slide gets speed 1 and 3 s, and so does the seventh.
      const auto& [speed, duration] = speeds[m.slides.size() % std::size(speeds)];
      PresentationSlide slide;
      slide.entryEffect = e;
      slide.speed = speed;
      m.slides.push_back(slide);
      json withDuration = trans;
      // A null must stay null. Indexing it would turn it into an object, and the page would then
      // be expected to hold a transition with nothing but a duration.
      if (!trans.is_null()) withDuration["/D"] = duration;
      expected.emplace_back(e, withDuration);
    }
  Walk w(m);
  w.Only(&TPowerPdfMaker::Transitions);
  w.Write();

  testing::PdfObjects pdf(w.Render());
  // The rows are matched to pages by position, so a missing page would set the later effects
  // against the wrong pages.
  ASSERT_EQ(pdf.PageCount(), m.slides.size());
  for (size_t page = 1; page <= expected.size(); ++page) {
    const auto& [effect, trans] = expected[page - 1];
    SCOPED_TRACE("effect " + std::to_string(effect) + " on page " + std::to_string(page));
    if (trans.is_null()) {
      EXPECT_FALSE(pdf.Page(page).contains("/Trans"));
      continue;
    }
    // The page may hold a reference to the transition instead of the dictionary itself, so it is
    // resolved before the comparison.
    json found = pdf.Resolve(pdf.Page(page)["/Trans"]);
    if (found.is_object()) found.erase("/Type");  // the writer may name the dictionary's type
    EXPECT_EQ(found, trans);
  }
  // Each effect that a random draw can pick must have a text of its own, or the slide would end up
  // without a transition.
  ASSERT_EQ(kRandomEffectChoices.size(), 23u);
  for (int e : kRandomEffectChoices) EXPECT_FALSE(TransitionEffectText(e).empty()) << e;
}

TEST(PowerPdfMaker, BulletLinesFollowTheCleanedText) {
  // A \r\n pair ends a line, but a \r on its own is dropped and its neighbours are joined.
  EXPECT_EQ(BulletLines("One\r\nTwo\rjoined"), (std::vector<std::string>{"One", "Twojoined"}));
  // Empty lines give no entry, whether they come first, last or between two others.
  EXPECT_EQ(BulletLines("\r\nLead\r\n\r\nx\r\n"), (std::vector<std::string>{"Lead", "x"}));
  // A vertical tab, PowerPoint's line break inside a paragraph, cuts off the rest of its line:
  // "sub" is lost, while "x" after the next \r\n stays.
  EXPECT_EQ(BulletLines("Title\vsub\r\nx"), (std::vector<std::string>{"Title", "x"}));
  EXPECT_TRUE(BulletLines("\v").empty());
}

// The fourth slide is not printed, so slides 1, 2, 3 and 5 become pages 1 to 4. Marks must name
// the printed page, which is why the fifth slide is looked for on page 4.
PresentationModel OutlineDeck() {
  PresentationModel m;
  PresentationSlide first;  // a title and a bulleted box
  first.title = 0;
  // Forty letters are more than an outline title may hold; the entry keeps 32 of them and adds
  // three dots.
  first.shapes = {Shape(100, 50, 200, 40, std::string(40, 'T')),
                  Shape(60, 150, 600, 300, "\r\nOne\r\nTwo\rjoined\r\n", true),
                  Shape(60, 460, 100, 20, "plain text, no bullet")};
  PresentationSlide second;  // no title: its first shape, a picture
  second.shapes = {Shape(10, 20, 300, 200)};
  second.shapes[0].hasTextFrame = false;
  // It still takes page 3 but leaves no outline entry, so four printed pages give three titles.
  PresentationSlide third;  // no shape at all
  PresentationSlide fourth;  // hidden and not printed
  fourth.hidden = true;
  fourth.title = 0;
  fourth.shapes = {Shape(0, 0, 10, 10, "Hidden")};
  PresentationSlide fifth;
  fifth.title = 0;
  fifth.shapes = {Shape(0, 0, 100, 40, "\xce\xa9mega \xe2\x86\x92 f\xc3\xbcr"), Shape(0, 100, 100, 100, "Only", true)};
  m.slides = {first, second, third, fourth, fifth};
  return m;
}

TEST(PowerPdfMaker, OutlineOfSlidesAndBulletedLines) {
  Walk w(OutlineDeck());
  w.Only(&TPowerPdfMaker::Bookmarks);
  std::string file = w.Write();
  // The count is the number of bulleted lines that follow as children, here "One" and "Twojoined".
  // The view is the title's top edge on the turned page, 50 + 36 = 86.
  EXPECT_TRUE(Has(file, "[/Title(" + U(std::string(32, 'T') + "...") +
                            ")\r\n/Count 2\r\n/Page 1\r\n/View[/XYZ 86 null null]\r\n/OUT pdfmark\r\n"))
      << file;
  // A bulleted line points to the top of the box that holds it, 150 + 36 = 186.
  EXPECT_TRUE(Has(file, "[/Title(" + U("One") + ")\r\n/Page 1\r\n/View[/XYZ 186 null null]\r\n/OUT pdfmark\r\n"));
  EXPECT_TRUE(Has(file, "[/Title(" + U("Twojoined") + ")\r\n/Page 1\r\n"));
  // Without a title the entry is named after the slide's number and points to the top of its first
  // shape, 20 + 36 = 56.
  EXPECT_TRUE(Has(file, "[/Title(" + U("Slide2") + ")\r\n/Page 2\r\n/View[/XYZ 56 null null]\r\n"));
  EXPECT_FALSE(Has(file, U("Hidden")));
  EXPECT_FALSE(Has(file, U("plain")));
  // Characters beyond the 8-bit code page keep their Unicode form.
  EXPECT_TRUE(Has(file, "[/Title(" + U("\xce\xa9mega \xe2\x86\x92 f\xc3\xbcr") + ")\r\n/Count 1\r\n/Page 4\r\n"));

  testing::PdfObjects pdf(w.Render());
  const json& outlines = pdf.Outlines();
  ASSERT_EQ(outlines.size(), 3u) << outlines.dump(1);
  EXPECT_EQ(outlines[0]["title"], std::string(32, 'T') + "...");
  ASSERT_EQ(outlines[0]["kids"].size(), 2u);
  EXPECT_EQ(outlines[0]["kids"][0]["title"], "One");
  EXPECT_EQ(outlines[0]["kids"][1]["title"], "Twojoined");
  EXPECT_EQ(outlines[1]["title"], "Slide2");
  // qpdf counts this page position from 1, as the marks do.
  EXPECT_EQ(outlines[1]["destpageposfrom1"], 2);
  EXPECT_TRUE(outlines[1]["kids"].empty());
  EXPECT_EQ(outlines[2]["title"], "\xce\xa9mega \xe2\x86\x92 f\xc3\xbcr");
  EXPECT_EQ(outlines[2]["destpageposfrom1"], 4);
  ASSERT_EQ(outlines[2]["kids"].size(), 1u);
  EXPECT_EQ(outlines[2]["kids"][0]["title"], "Only");
}

TEST(PowerPdfMaker, AnEntryThatFailsSkipsOnlyItself) {
  PresentationModel m = OutlineDeck();
  m.slides[0].shapes[1].fails = true;  // the bulleted box: neither entries nor count
  m.slides[1].shapes[0].fails = true;  // the picture: no "Slide2"
  Walk w(m);
  w.Only(&TPowerPdfMaker::Bookmarks);
  std::string file = w.Write();
  // The title is followed directly by /Page. A count left in place here would promise children
  // that are never written, and later entries would be nested under this one.
  EXPECT_TRUE(Has(file, U(std::string(32, 'T') + "...") + ")\r\n/Page 1\r\n")) << file;
  EXPECT_FALSE(Has(file, "/Count 2"));
  EXPECT_FALSE(Has(file, U("Slide2")));
  EXPECT_TRUE(Has(file, U("Only")));
  testing::PdfObjects pdf(w.Render());
  // The titles of the first and fifth slides are left of the three.
  EXPECT_EQ(pdf.Outlines().size(), 2u);
}

TEST(PowerPdfMaker, LinksOfShapesAndTexts) {
  PresentationModel m;
  PresentationSlide hidden;  // not printed: the linked slide below prints first
  hidden.hidden = true;
  PresentationSlide linked;
  linked.shapes = {Shape(100, 50, 200, 40, "text with a link")};
  linked.shapes[0].boundLeft = 110;
  linked.shapes[0].boundTop = 60;
  linked.shapes[0].boundWidth = 80;
  linked.shapes[0].boundHeight = 20;
  // A link gives the shape's index, whether it sits on the shape's text, the address, the
  // sub-address, and whether reading it fails.
  linked.hyperlinks = {{0, false, "mailto:ann@example.com", "", false},
                       {0, false, "C:\\docs\\plan.pdf", "page2", false},
                       {0, false, "C:\\docs\\plan.doc", "", false},
                       {0, false, "C:\\notes.txt", "", false},
                       {0, false, "", "257,3,Slide 3", false},
                       {0, false, "http://example.com/x", "", true},  // cannot be read
                       {0, true, "http://example.com/a(b)", "part", false}};
  m.slides = {hidden, linked, PresentationSlide{}, PresentationSlide{}};
  Walk w(m);
  w.Only(&TPowerPdfMaker::Hyperlinks);
  w.maker.LinkType = 1;
  w.maker.LinkStyle = 1;
  std::string file = w.Write();
  // /Rect is written left, bottom, right, top, so the rectangle {86, 336, 126, 136} in MarkRect's
  // order appears here as 86 136 126 336.
  const std::string look =
      " /Rect [ 86 136 126 336 ]\r\n/Border [0 0 1[1]]\r\n/S /D/W 1 /H /I\r\n/Color [0 0 1]\r\n/SrcPg 1\r\n";
  EXPECT_TRUE(Has(file, "[" + look + "/Action <</Subtype/URI /URI(mailto:ann@example.com) >>\r\n/F 4\r\n/Subtype "
                                     "/Link\r\n/ANN pdfmark\r\n"))
      << file;
  // A drive path is rewritten for PDF, C:\docs\plan.pdf to /C/docs/plan.pdf. A PDF is opened at
  // its named destination; the other two files are launched.
  EXPECT_TRUE(Has(file, "/Action /GoToR\r\n /File(/C/docs/plan.pdf)\r\n/Dest(page2) cvn\r\n"));
  EXPECT_TRUE(Has(file, "/Action /Launch\r\n /File(/C/docs/plan.doc)\r\n"));
  EXPECT_TRUE(Has(file, "/Action /Launch\r\n /File(/C/notes.txt)\r\n"));
  // A link inside the deck names a printed page. With the hidden first slide left out, page 3 is
  // the fourth slide.
  EXPECT_TRUE(Has(file, "/SrcPg 1\r\n/Page 3 /View [/XYZ null null null]\r\n"));
  EXPECT_FALSE(Has(file, "example.com/x"));
  // A link on text: the text's bounds; internet addresses carry the sub-address.
  EXPECT_TRUE(Has(file, " /Rect [ 96 146 116 226 ]\r\n"));
  // Parentheses delimit a PDF string, so those in the address are escaped with a backslash.
  EXPECT_TRUE(Has(file, "/URI(http://example.com/a\\(b\\)#part) >>"));

  testing::PdfObjects pdf(w.Render());
  auto annots = pdf.Annots(1);
  // Six of the seven links: the one that cannot be read is skipped and the link after it is still
  // written.
  ASSERT_EQ(annots.size(), 6u);
  std::set<std::string> actions;
  for (const auto& a : annots) {
    EXPECT_EQ(a["/Subtype"], "/Link");
    if (a.contains("/A")) actions.insert(pdf.Resolve(a["/A"])["/S"].get<std::string>());
    // The link inside the deck has a destination instead of an action. Its first element refers to
    // a page object, which PageOf turns back into a page number.
    if (a.contains("/Dest")) {
      EXPECT_EQ(pdf.PageOf(pdf.Resolve(a["/Dest"])[0].get<std::string>()), 3u);
    }
  }
  EXPECT_EQ(actions, (std::set<std::string>{"/URI", "/GoToR", "/Launch"}));
  EXPECT_EQ(annots[0]["/Rect"], json::parse("[86, 136, 126, 336]"));
  EXPECT_EQ(annots[0]["/C"], json::parse("[0, 0, 1]"));
}

TEST(PowerPdfMaker, LinkKindsFollowTheirOptions) {
  PresentationModel m;
  PresentationSlide s;
  s.shapes = {Shape(0, 0, 10, 10)};
  s.hyperlinks = {{0, false, "www.example.com", "", false}, {0, false, "D:\\a.xls", "", false}};
  m.slides = {s};
  // An address that starts with www counts as an internet link even without a scheme, while the
  // drive path falls under OtherLinks. The two switches work independently, which gives 2, 1, 1
  // and 0 marks.
  for (auto [internet, other, expected] :
       {std::tuple{true, true, 2}, std::tuple{false, true, 1}, std::tuple{true, false, 1}, std::tuple{false, false, 0}}) {
    Walk w(m);
    w.Only(&TPowerPdfMaker::Hyperlinks);
    w.maker.InternetLinks = internet;
    w.maker.OtherLinks = other;
    std::string file = w.Write();
    int marks = 0;
    // Each link mark has one /ANN, so counting those counts the links. The search resumes one
    // character past the last hit to avoid finding it again.
    for (size_t p = file.find("/ANN"); p != std::string::npos; p = file.find("/ANN", p + 1)) ++marks;
    EXPECT_EQ(marks, expected) << internet << other;
    EXPECT_EQ(Has(file, "/URI(www.example.com)"), internet);
  }
}

TEST(PowerPdfMaker, SpeakerNotesBecomeYellowTextNotes) {
  PresentationModel m;
  m.slides.resize(3);
  SlideShape drawn = Shape(0, 0, 10, 10, "drawn on the page");  // no placeholder
  SlideShape image = Shape(0, 0, 10, 10, "slide image");
  image.placeholderType = 1;
  m.slides[0].notes = {drawn, image, NotesBody("Say (hello)")};
  m.slides[2].notes = {NotesBody("\xe2\x82\xac and \xe2\x9c\x93")};
  Walk w(m);
  w.Only(&TPowerPdfMaker::SpeakerNotes);
  std::string file = w.Write();
  // The note has a fixed square near the page's lower left corner, whatever is on the slide, and 1
  // 1 0 is yellow in RGB.
  EXPECT_TRUE(Has(file, "[/Contents (" + U("Say (hello)") +
                            ")\r\n/Rect [10 10 50 50]\r\n/SrcPg 1\r\n/Color[1 1 0]\r\n/Subtype /Text\r\n/F 4\r\n/ANN "
                            "pdfmark\r\n"))
      << file;
  EXPECT_FALSE(Has(file, U("drawn")));
  EXPECT_FALSE(Has(file, U("slide image")));

  testing::PdfObjects pdf(w.Render());
  ASSERT_EQ(pdf.Annots(1).size(), 1u);
  EXPECT_TRUE(pdf.Annots(2).empty());
  ASSERT_EQ(pdf.Annots(3).size(), 1u);
  json note = pdf.Annots(3)[0];
  EXPECT_EQ(note["/Subtype"], "/Text");
  EXPECT_EQ(note["/C"], json::parse("[1, 1, 0]"));
  // qpdf's JSON puts u: before a string that it gives as Unicode text.
  EXPECT_EQ(note["/Contents"], "u:\xe2\x82\xac and \xe2\x9c\x93");
}

TEST(PowerPdfMaker, DocumentInformation) {
  PresentationModel m;
  m.slides.resize(1);
  m.properties = {{"Title", "Quarterly \xe2\x86\x92 review"}, {"Subject", ""}, {"Author", "Ann"},
                  {"Keywords", "k"}, {"Application name", "PowerPoint"}, {"Creation date", "3/1/2024 2:30:05 PM"}};
  Walk w(m);
  w.Only(&TPowerPdfMaker::ConvertDocInfo);
  std::string file = w.Write();
  const std::string created = PdfDateOf("3/1/2024 2:30:05 PM");
  EXPECT_TRUE(Has(file, "[ /Producer(" + U("Varnel Tessaline") + ")\r\n/Author(" + U("Ann") + ")\r\n/Subject()\r\n"))
      << file;
  EXPECT_TRUE(Has(file, "/CreationDate(" + created + ")\r\n/ModDate(D:"));
  // The first and the last occurrence are the same, so the creation date is written once.
  EXPECT_EQ(file.find("/CreationDate"), file.rfind("/CreationDate"));
  EXPECT_TRUE(Has(file, "/Creator(" + U("PowerPoint") + ")\r\n/DOCINFO pdfmark\r\n"));
  // Read back by the thread; the last save time could not be read, so the
  // modification date is the time of writing.
  EXPECT_EQ(w.maker.DocProperties.Author, "Ann");
  EXPECT_EQ(w.maker.DocProperties.CreationDate, created);
  EXPECT_EQ(w.maker.DocProperties.ModDate.rfind("D:20", 0), 0u);
  // The creation date lies in 2024, so a different year shows that the modification date was not
  // copied from it.
  EXPECT_NE(w.maker.DocProperties.ModDate.rfind("D:2024", 0), 0u);

  std::string pdf = w.Render();
  std::string info = testing::Output({"/usr/bin/pdfinfo", "-isodates", pdf});
  EXPECT_TRUE(Has(info, "Title:           Quarterly \xe2\x86\x92 review")) << info;
  EXPECT_TRUE(Has(info, "Author:          Ann")) << info;
  // D:YYYYMMDDHHmmSS+HH'mm' → YYYY-MM-DDTHH:mm:SS+HH:mm
  const std::string iso = created.substr(2, 4) + "-" + created.substr(6, 2) + "-" + created.substr(8, 2) + "T" +
                          created.substr(10, 2) + ":" + created.substr(12, 2) + ":" + created.substr(14, 2);
  EXPECT_TRUE(Has(info, "CreationDate:    " + iso)) << info << iso;
  // The XMP metadata is a second place for the creation date, and it has to agree with the
  // information dictionary.
  std::string meta = testing::Output({"/usr/bin/pdfinfo", "-meta", pdf});
  EXPECT_TRUE(Has(meta, "<xmp:CreateDate>" + iso)) << meta;
}

TEST(PowerPdfMaker, TransitionsOnTheirPages) {
  PresentationModel m;
  // With hidden slides printed, the second slide keeps its page and gets a /Hid mark, and the
  // pages after it are numbered as the slides are.
  m.printHiddenSlides = true;
  m.slides.resize(5);
  m.slides[1].hidden = true;  // nothing else
  m.slides[0].advanceOnTime = true;
  // Times are rounded to whole seconds, a half going to the even one: 2.5 becomes 2 here and 3.5
  // on the third slide becomes 4.
  m.slides[0].advanceTime = 2.5f;
  m.slides[0].entryEffect = 2562;
  m.slides[0].speed = 1;
  m.slides[2].advanceOnTime = true;
  m.slides[2].advanceTime = 3.5f;
  m.slides[2].entryEffect = 2566;
  m.slides[3].advanceOnTime = true;  // no time: no duration
  m.slides[3].entryEffect = 3849;    // not in the table: no effect
  // 513 asks for a random effect, which RandomIndex picks from kRandomEffectChoices.
  m.slides[4].entryEffect = 513;
  m.slides[4].speed = 3;
  Walk w(m);
  w.Only(&TPowerPdfMaker::Transitions);
  w.maker.RandomIndex = [](size_t n) { return n - 1; };  // the last of the list: 769
  std::string file = w.Write();
  // The whole file is compared, so a stray mark for the fourth slide would fail the test as well.
  EXPECT_EQ(file,
            "[{Page1}  << /Dur 2 >> /PUT pdfmark\r\n"
            "[{Page1}  << /Trans << /S /Wipe /Di  90 /D 3 >> >> /PUT  pdfmark\r\n"
            "[{Page2}  << /Hid true >> /PUT  pdfmark\r\n"
            "[{Page3}  << /Dur 4 >> /PUT pdfmark\r\n"
            "[{Page3}  << /Trans << /S /Wipe /Di  0 /D 2 >> >> /PUT  pdfmark\r\n"
            "[{Page5}  << /Trans << /S /Blinds /Dm /H /D 1 >> >> /PUT  pdfmark\r\n");

  testing::PdfObjects pdf(w.Render());
  ASSERT_EQ(pdf.PageCount(), 5u);
  EXPECT_EQ(pdf.Page(1)["/Dur"], 2);
  EXPECT_EQ(pdf.Resolve(pdf.Page(1)["/Trans"])["/S"], "/Wipe");
  EXPECT_EQ(pdf.Page(2)["/Hid"], true);
  EXPECT_FALSE(pdf.Page(2).contains("/Trans"));
  EXPECT_EQ(pdf.Page(3)["/Dur"], 4);
  EXPECT_FALSE(pdf.Page(4).contains("/Dur"));
  EXPECT_FALSE(pdf.Page(4).contains("/Trans"));
  EXPECT_EQ(pdf.Resolve(pdf.Page(5)["/Trans"])["/S"], "/Blinds");
}

TEST(PowerPdfMaker, ARandomEffectIsAlwaysOneOfTheListedOnes) {
  PresentationModel m;
  m.slides.resize(1);
  m.slides[0].entryEffect = 513;
  for (size_t drawn = 0; drawn < kRandomEffectChoices.size(); ++drawn) {
    Walk w(m);
    w.Only(&TPowerPdfMaker::Transitions);
    w.maker.RandomIndex = [drawn](size_t) { return drawn; };
    // TransitionEffectText leaves its dictionaries open, as in " << /Trans << /S /Blinds /Dm /H"
    // for 769. The maker appends the duration and closes both.
    EXPECT_EQ(w.Write(), "[{Page1} " + TransitionEffectText(kRandomEffectChoices[drawn]) + " /D 2 >> >> /PUT  pdfmark\r\n");
  }
  // The real draw cannot be foretold, so just its range is checked: an index equal to the size
  // would read past the list.
  for (int run = 0; run < 20; ++run) {
    size_t drawn = ClockSeededIndex(kRandomEffectChoices.size());
    EXPECT_LT(drawn, kRandomEffectChoices.size());
  }
}

TEST(PowerPdfMaker, HiddenSlidesThatAreNotPrintedKeepOnlyTheirMark) {
  PresentationModel m;
  m.slides.resize(3);
  m.slides[1].hidden = true;
  m.slides[1].title = 0;
  m.slides[1].shapes = {Shape(0, 0, 10, 10, "Hidden title")};
  m.slides[1].hyperlinks = {{0, false, "http://example.com", "", false}};
  m.slides[2].title = 0;
  m.slides[2].shapes = {Shape(0, 0, 10, 10, "Third")};
  Walk w(m);
  // The other options keep their defaults. Bookmarks must be on among them, since the third
  // slide's title is expected below.
  w.maker.ConvertDocInfo = false;
  std::string file = w.Write();
  EXPECT_FALSE(Has(file, "example.com"));
  EXPECT_FALSE(Has(file, U("Hidden title")));
  EXPECT_TRUE(Has(file, "[/Title(" + U("Third") + ")\r\n/Page 2\r\n"));
  testing::PdfObjects pdf(w.Render());
  EXPECT_EQ(pdf.PageCount(), 2u);
  EXPECT_EQ(pdf.Outlines().size(), 1u);

  // Notes of a hidden slide go with the printed slide before it; before the
  // first printed slide there is none.
  PresentationSlide leading;
  leading.hidden = true;
  leading.notes = {NotesBody("first")};
  // The first walk has its own copy of the model, so the changed deck needs a new one. The
  // insertion moves the hidden slide from index 1 to 2, and the printed slide before it is page 1.
  m.slides.insert(m.slides.begin(), leading);
  m.slides[2].notes = {NotesBody("second")};
  Walk notes(m);
  notes.Only(&TPowerPdfMaker::SpeakerNotes);
  file = notes.Write();
  EXPECT_FALSE(Has(file, U("first")));
  EXPECT_TRUE(Has(file, U("second") + ")\r\n/Rect [10 10 50 50]\r\n/SrcPg 1\r\n"));
}

TEST(PowerPdfMaker, SlidePagesAreReadOncePerWalk) {
  PresentationModel m;
  const int slides = 300;
  m.slides.resize(slides);
  for (auto& s : m.slides) {
    s.shapes = {Shape(0, 0, 10, 10)};
    s.hyperlinks = {{0, false, "http://example.com", "", false}};
  }
  Walk w(m);
  w.Only(&TPowerPdfMaker::Hyperlinks);
  w.Write();
  // Looking through the deck anew for each link could take 300 x 300 = 90,000 reads. A table built
  // once keeps it at 600.
  int idReads = 0;
  for (const auto& line : w.log->Lines()) idReads += line == "Slide.Get SlideID" ? 1 : 0;
  // Once for the table, once per link's slide.
  EXPECT_EQ(idReads, 2 * slides);
}

TEST(PowerPdfMaker, EveryOptionOffWritesAnEmptyFile) {
  PresentationModel m = OutlineDeck();
  Walk w(m);
  // This deck has titles and bullets that would fill an outline, so an empty file shows that the
  // options are obeyed.
  w.maker.ConvertDocInfo = w.maker.Bookmarks = w.maker.Hyperlinks = false;
  EXPECT_EQ(w.Write(), "");
}

TEST(PowerPdfMaker, AFileThatCannotBeWrittenReachesTheCaller) {
  PresentationModel m = OutlineDeck();
  Walk w(m);
  // The subfolder does not exist, so the file cannot be opened. Unlike an entry that fails, which
  // is skipped, this error has to leave WritePdfMarkFile.
  EXPECT_THROW(w.maker.WritePdfMarkFile(w.folder.path() + "missing/marks.ps"), std::runtime_error);
}

}  // namespace
}  // namespace office

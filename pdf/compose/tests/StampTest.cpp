// Pages of another document drawn onto the creator's pages, judged by
// rendering against qpdf's overlay and against references composed by
// ImageMagick from renderings of the source pages.
#include <gtest/gtest.h>

#include <regex>

#include "pdf/compose/PDFCreator_unit.h"
#include "pdf/compose/PageImport_unit.h"
#include "pdf/compose/tests/ComposeTestSupport.h"
#include "pdf/core/PDFReader_unit.h"
#include "tests/support/PdfCorpus.h"

namespace pdfcompose {
namespace {

using namespace testsupport;
using tessatest::MakePdf;
using tessatest::StreamBody;

// A document of pages with the given contents and resources (one
// resource dictionary text per page, "" for none).
std::string PagesPdf(const std::vector<std::string>& contents, const std::vector<std::string>& resources,
                     const std::vector<std::string>& extra, const std::string& box = "[0 0 596 842]") {
  // Bodies are numbered from 1 in order: the catalog is 1, the page tree 2, and the extra objects
  // start at 3, which is how resource texts can refer to them. Pages and their contents then
  // alternate. With three extras the first page is object 6 and its content 7. The page tree
  // starts as an empty slot because its kids are known only after the loop.
  std::vector<std::string> bodies{"<</Type/Catalog/Pages 2 0 R>>", ""};
  std::string kids;
  const size_t first = 3 + extra.size();
  for (const std::string& e : extra) bodies.push_back(e);
  for (size_t i = 0; i < contents.size(); ++i) {
    const size_t page = first + 2 * i;
    kids += std::to_string(page) + " 0 R ";
    // The resource list may be shorter than the content list; pages beyond its end get no
    // /Resources entry.
    std::string res = i < resources.size() ? resources[i] : "";
    bodies.push_back("<</Type/Page/Parent 2 0 R/MediaBox" + box + (res.empty() ? "" : "/Resources" + res) +
                     "/Contents " + std::to_string(page + 1) + " 0 R>>");
    bodies.push_back(StreamBody("", contents[i]));
  }
  bodies[1] = "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(contents.size()) + ">>";
  return MakePdf(bodies, "/Root 1 0 R");
}

// Paints a filled rectangle with its lower left corner at x, y. The q and Q around it keep the
// colour from reaching what is painted next.
std::string Block(const std::string& rgb, int x, int y, int w, int h) {
  return "q " + rgb + " rg " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
         std::to_string(h) + " re f Q\n";
}

// Target: one page with a gray band; source: four pages, each a coloured
// block in a different place so any misplaced page shows.
struct Fixtures {
  // Owns the folder in which the fixtures and the results of the tests lie. It must live as long
  // as the paths below are in use.
  TempFolder dir;
  std::string target, source, tricky;
  Fixtures() {
    target = dir.File("target.pdf");
    WriteFile(target, PagesPdf({Block("0.6 0.6 0.6", 0, 300, 596, 120)}, {}, {}));
    source = dir.File("source.pdf");
    WriteFile(source, PagesPdf({Block("1 0 0", 50, 600, 300, 200), Block("0 0.8 0", 250, 100, 300, 250),
                                Block("0 0 1", 0, 0, 200, 842), Block("0.9 0.9 0", 400, 500, 196, 342)},
                               {}, {}));
    // One name in two categories; "/F1 " inside a string, a comment and
    // inline image data; a graphics state to take opacity.
    const std::string content =
        "/GS1 gs\n" + Block("0 0 1", 300, 600, 200, 150) +
        "BT /F1 36 Tf 60 400 Td (Hello /F1 world) Tj ET\n"
        "% comment /F1 here\n"
        "q 150 0 0 150 100 100 cm /F1 Do Q\n"
        "q 200 0 0 200 350 100 cm BI /W 2 /H 2 /BPC 8 /CS /G ID /F1 EI Q\n";
    // The references 3, 4 and 5 in the resources are the three extra objects in the order given:
    // font, form and graphics state. The inline image is 2 x 2 gray pixels of 8 bits, so its data
    // is exactly four bytes, the three characters of /F1 and the space before EI. Changing that
    // text changes the length of the image data.
    tricky = dir.File("tricky.pdf");
    WriteFile(tricky, PagesPdf({content},
                               {"<</Font<</F1 3 0 R>>/XObject<</F1 4 0 R>>/ExtGState<</GS1 5 0 R>>>>"},
                               {"<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
                                StreamBody("/Type/XObject/Subtype/Form/BBox[0 0 1 1]", "0 1 0 rg 0 0 1 1 re f"),
                                "<</Type/ExtGState/CA 1/ca 1>>"}));
  }
};

// Builds the fixtures on first use and shares them for the rest of the run. The tests write their
// results into the same folder, so a file name used by two tests would be overwritten.
const Fixtures& Files() {
  static Fixtures f;
  return f;
}

// The target opened into a writer saving to Out; the creator runs Body.
template <class Body>
void StampInto(const std::string& target, const std::string& out, Body body) {
  // Copies the target's pages into a new writer, numbered from 1, so that the body stamps onto
  // existing pages. The reader is released before the creator starts, so nothing after that point
  // may rely on it.
  auto reader = pdfcore::TPDFReader::Create(target, "", false, false);
  reader->LoadAllObjects();
  auto w = TPDFWriter::Create(out);
  for (int p = 1; p <= reader->GetPageCount(); ++p) reader->AddPage(w.get(), p);
  reader.reset();
  {
    // The inner block ends the creator's life before the writer is saved. An exception that the
    // body lets through skips both the save and the check.
    TPDFCreator c(w.get());
    body(c);
  }
  Save(*w);
  // Every stamped file goes through qpdf here, so the tests themselves only check what is
  // particular to them.
  const ToolResult check = RunTool({"/usr/bin/qpdf", "--check", out});
  EXPECT_EQ(check.code, 0) << check.output;
}

// Renders one page to a PNG next to the PDF and returns its path. Page and resolution are part of
// the name, so renderings of one file at different settings do not replace each other. Smoothing
// is off to keep edges hard, since blended edge pixels would add to the difference counts.
std::string Render(const std::string& pdf, int page, int dpi) {
  const std::string prefix = pdf + "-p" + std::to_string(page) + "-" + std::to_string(dpi);
  // With -singlefile the tool adds no page number to the name, which makes the returned path
  // predictable.
  Tool({"/usr/bin/pdftoppm", "-r", std::to_string(dpi), "-f", std::to_string(page), "-l", std::to_string(page),
        "-aa", "no", "-aaVector", "no", "-singlefile", "-png", pdf, prefix});
  return prefix + ".png";
}

// Pixels differing by more than the fuzz.
long Differing(const std::string& a, const std::string& b) {
  // The compare tool exits with 0 for similar images and 1 for different ones, so both are normal
  // results here and other codes mean that it failed. The null: output drops the difference
  // picture; only the count is wanted.
  const ToolResult r = RunTool({"/usr/bin/compare", "-metric", "AE", "-fuzz", "15%", a, b, "null:"});
  EXPECT_TRUE(r.code == 0 || r.code == 1) << r.output;
  // Reads the number at the start of the output and ignores text after it.
  return std::atol(r.output.c_str());
}

// Ends in an open stamporder=, so a use must append front or back directly, and further options
// after a space.
const char* const kOverlay =
    "pagespersheet={1} stamprotate=0 userotate=true lefttopsystem=false centerpages=false zoom=100 "
    "stamppages=1-last stamppagesorder=1-last stamporder=";

TEST(Stamp, OverlayAndUnderlayRenderAsQpdfDoes) {
  const Fixtures& f = Files();
  // Runs the same comparison for stamping over and under the page, with the matching qpdf option
  // as reference.
  for (const std::string order : {"front", "back"}) {
    SCOPED_TRACE(order);
    const std::string ours = f.dir.File("ours-" + order + ".pdf");
    StampInto(f.target, ours, [&](TPDFCreator& c) {
      EXPECT_EQ(c.StampPDFPages(f.source, std::string(kOverlay) + order + " setorigin={0,0}"), 0);
    });
    const std::string theirs = f.dir.File("qpdf-" + order + ".pdf");
    Tool({"/usr/bin/qpdf", f.target, order == "front" ? "--overlay" : "--underlay", f.source, "--", theirs});
    // At 36 dpi the page has 298 x 421 = 125458 pixels, so a limit of 20 leaves room for little
    // more than a few edge pixels.
    EXPECT_LT(Differing(Render(ours, 1, 36), Render(theirs, 1, 36)), 20);
  }
}

TEST(Stamp, ContentKeepsStringsCommentsAndInlineImagesAndRendersAsQpdfDoes) {
  const Fixtures& f = Files();
  const std::string ours = f.dir.File("tricky-ours.pdf");
  StampInto(f.target, ours, [&](TPDFCreator& c) {
    c.StampPDFPages(f.tricky, std::string(kOverlay) + "front setorigin={0,0}");
  });
  const std::string theirs = f.dir.File("tricky-qpdf.pdf");
  Tool({"/usr/bin/qpdf", f.target, "--overlay", f.tricky, "--", theirs});
  EXPECT_LT(Differing(Render(ours, 1, 36), Render(theirs, 1, 36)), 20);
  // Extracting the text shows that the font still resolves after its resource was renamed, and
  // that the string kept its /F1.
  EXPECT_NE(Tool({"/usr/bin/pdftotext", ours, "-"}).find("Hello /F1 world"), std::string::npos);
  // The content as stored: the string and the image data untouched.
  const std::string qdf = f.dir.File("tricky.qdf");
  Tool({"/usr/bin/qpdf", "--qdf", "--object-streams=disable", ours, qdf});
  const std::string text = ReadFile(qdf);
  EXPECT_NE(text.find("(Hello /F1 world) Tj"), std::string::npos);
  EXPECT_NE(text.find("ID /F1 EI"), std::string::npos);
  EXPECT_NE(text.find("% comment /F1 here"), std::string::npos);
  // The name before Tf is a real use of the font and must have been replaced, while the same
  // characters in the string, the comment and the image data above must stay.
  EXPECT_EQ(text.find("/F1 36 Tf"), std::string::npos);
}

// A sheet of four pages composed by ImageMagick: each source page rendered
// at half size and put into its cell.
std::string ReferenceSheet(const std::string& source, const std::vector<std::pair<int, int>>& cells,
                           const std::string& out) {
  // The canvas is the page at 72 dpi, one pixel per point. A page rendered at 36 dpi is 298 x 421
  // pixels, which is one quarter cell, so no scaling is needed.
  std::vector<std::string> args{"-size", "596x842", "xc:white"};
  for (size_t i = 0; i < cells.size(); ++i) {
    // Index i is counted from 0 and source pages from 1, so cells[0] is the place of page 1.
    args.push_back(Render(source, int(i) + 1, 36));
    args.push_back("-geometry");
    args.push_back("+" + std::to_string(cells[i].first) + "+" + std::to_string(cells[i].second));
    args.push_back("-composite");
  }
  args.push_back(out);
  Convert(args);
  return out;
}

TEST(Stamp, SheetsOfFourInEveryOrderMatchComposedReferences) {
  const Fixtures& f = Files();
  const std::string blank = f.dir.File("blank.pdf");
  WriteFile(blank, PagesPdf({" "}, {}, {}));
  // Cell positions (image coordinates) of source pages 1..4.
  const std::pair<int, int> tl{0, 0}, tr{298, 0}, bl{0, 421}, br{298, 421};
  // The cells are listed by source page. Order 0 fills columns downwards from the left, 1 fills
  // rows from the left, 2 fills columns downwards from the right and 3 fills rows from the right.
  // For order 0, page 2 therefore lands at the bottom left.
  const struct {
    int order;
    std::vector<std::pair<int, int>> cells;
  } cases[] = {{0, {tl, bl, tr, br}}, {1, {tl, tr, bl, br}}, {2, {tr, br, tl, bl}}, {3, {tr, tl, br, bl}}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.order);
    const std::string ours = f.dir.File("sheet" + std::to_string(k.order) + ".pdf");
    StampInto(blank, ours, [&](TPDFCreator& c) {
      c.StampPDFPages(f.source, "pagespersheet={2x2} pageorder=" + std::to_string(k.order));
    });
    const std::string ref = ReferenceSheet(f.source, k.cells, f.dir.File("ref" + std::to_string(k.order) + ".png"));
    // The limit is about 0.3 percent of the 596 x 842 pixels. The red block alone covers 150 x 100
    // = 15000 pixels at half size, so a page in the wrong cell goes far beyond it.
    EXPECT_LT(Differing(Render(ours, 1, 72), ref), 1500);
  }
}

TEST(Stamp, TurnsAndCropMarksPassQpdfAndTurnThePage) {
  const Fixtures& f = Files();
  const std::string blank = f.dir.File("blank-land.pdf");
  WriteFile(blank, PagesPdf({" "}, {}, {}, "[0 0 842 596]"));
  const std::string ours = f.dir.File("turned.pdf");
  StampInto(blank, ours, [&](TPDFCreator& c) {
    // The margins leave 802 x 556 of the 842 x 596 sheet. The turned page is 842 x 596 as well, so
    // the height decides: 556 / 596 = 0.933 is less than 802 / 842 = 0.952. The reference is
    // turned by -90 because ImageMagick counts clockwise, so stamprotate=90 means
    // counterclockwise.
    c.StampPDFPages(f.source, "stamppagesorder=1 stamprotate=90 drawcropmarks=true margin={20,20,20,20}");
  });
  // The source page turned a quarter by ImageMagick, fitted and centred.
  const std::string turned = f.dir.File("turned-ref.png");
  // Fit factor 556 / 596 of the turned page, centred across: 786 x 556 at (28, 20).
  Convert({Render(f.source, 1, 72), "-rotate", "-90", "-resize", "786x556!", turned});
  const std::string ref = f.dir.File("turned-sheet.png");
  // The reference has no crop marks, so the limit below must take them in along with the
  // differences from scaling.
  Convert({"-size", "842x596", "xc:white", turned, "-geometry", "+28+20", "-composite", ref});
  EXPECT_LT(Differing(Render(ours, 1, 72), ref), 3000);
}

TEST(Stamp, OpacityReachesThePlacedPageAndItsGraphicsStates) {
  const Fixtures& f = Files();
  const std::string ours = f.dir.File("opacity.pdf");
  StampInto(f.target, ours, [&](TPDFCreator& c) {
    // The source page brings its own graphics state with an opacity of 1, which would undo the
    // stamp's opacity if it were copied unchanged.
    c.StampPDFPages(f.tricky, std::string(kOverlay) + "back setorigin={0,0} opacity=50");
  });
  const std::string qdf = f.dir.File("opacity.qdf");
  Tool({"/usr/bin/qpdf", "--qdf", "--object-streams=disable", ours, qdf});
  const std::string text = ReadFile(qdf);
  // The copied state and the one of the placed page.
  std::regex half(R"(/CA 0\.50*\b)");
  // Trailing zeros are accepted, so 0.5 and 0.500 both count, while 0.55 does not.
  EXPECT_GE(std::distance(std::sregex_iterator(text.begin(), text.end(), half), std::sregex_iterator()), 2);
  // The QDF form puts each dictionary entry on its own line, so the newline keeps this from
  // matching a longer number.
  EXPECT_EQ(text.find("/CA 1\n"), std::string::npos);
}

TEST(Stamp, LayersAreListedOnOrOffAndHiddenOnesDoNotShow) {
  const Fixtures& f = Files();
  for (const bool visible : {true, false}) {
    SCOPED_TRACE(visible);
    const std::string ours = f.dir.File(std::string("layer-") + (visible ? "on" : "off") + ".pdf");
    StampInto(f.target, ours, [&](TPDFCreator& c) {
      // The quotes let the layer name contain a space without ending the option.
      c.StampPDFPages(f.source, std::string(kOverlay) + "front setorigin={0,0} createlayers=true layername=\"My (Notes)\" " +
                                    "layervisible=" + (visible ? "true" : "false"));
    });
    const std::string json = Tool({"/usr/bin/qpdf", "--json", ours});
    std::smatch m;
    // Captures the /OFF list first and the /ON list second, relying on the JSON giving the keys in
    // that order. The patterns stop at a closing brace, so they do not run on into another object.
    ASSERT_TRUE(std::regex_search(json, m, std::regex(R"re("/OCProperties": \{[^}]*"/OFF": \[([^\]]*)\][^}]*"/ON": \[([^\]]*)\])re")))
        << json.substr(0, 3000);
    // A visible layer must be referenced from the second list and be absent from the first, and a
    // hidden one the other way round.
    EXPECT_NE(std::string(m[visible ? 2 : 1]).find(" 0 R"), std::string::npos);
    EXPECT_EQ(std::string(m[visible ? 1 : 2]).find(" 0 R"), std::string::npos);
    EXPECT_NE(json.find("My (Notes)"), std::string::npos);
    // Compares with the target before stamping. If the layer shows, the red block changes about
    // 150 x 100 = 15000 pixels at 36 dpi; if it is hidden, the page must look as it did.
    const long diff = Differing(Render(ours, 1, 36), Render(f.target, 1, 36));
    if (visible)
      EXPECT_GT(diff, 100);
    else
      EXPECT_LT(diff, 20);
  }
}

TEST(Stamp, HostileOptionsAndSourcesGiveClearErrors) {
  const Fixtures& f = Files();
  const std::string zero = f.dir.File("zero.pdf");
  WriteFile(zero, PagesPdf({Block("1 0 0", 0, 0, 10, 10)}, {}, {}, "[0 0 0 0]"));
  const std::string damaged = f.dir.File("damaged.pdf");
  WriteFile(damaged, "%PDF-1.4\nnot a pdf at all\n");
  const std::string encrypted = f.dir.File("encrypted.pdf");
  // Opening this file takes a password, and the options below give none, so stamping it has to
  // raise.
  Tool({"/usr/bin/qpdf", "--encrypt", "user", "owner", "256", "--", f.source, encrypted});
  // A case either raises or is accepted, and in both cases the saved file must have the given
  // number of pages. The boundaries are narrow: zoom 0 and -5 raise, while -1 is accepted. Asking
  // for pages 0 and 7 of a one-page target ends with two pages, not seven.
  const struct {
    std::string file, options;
    bool raises;
    int placedPages;  // pages of the result
  } cases[] = {
      {f.source, "pagespersheet=0", false, 1},
      {f.source, "pagespersheet={-3x0}", false, 1},
      {f.source, "pagespersheet={100000x100000}", true, 1},
      {f.source, "zoom=0", true, 1},
      {f.source, "zoom=-5", true, 1},
      {f.source, "zoom=-1", false, 1},
      {f.source, "margin=10", false, 1},
      {f.source, "space={5}", false, 1},
      {f.source, "opacity=250", false, 1},
      {f.source, "stamppages=0,7", false, 2},
      {zero, "", true, 1},
      {damaged, "", true, 1},
      {encrypted, "", true, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.file + " " + k.options);
    // The file is reused for each case, so its pages are counted before the next case overwrites
    // it.
    const std::string out = f.dir.File("hostile.pdf");
    StampInto(f.target, out, [&](TPDFCreator& c) {
      bool raised = false;
      // The error is caught inside the body so that StampInto still saves and checks the file: a
      // failed stamp must leave a valid document with the target's page. Other exception types are
      // not caught and fail the test.
      try {
        EXPECT_EQ(c.StampPDFPages(k.file, k.options), 0);
      } catch (const pdfbase::EPDFError& e) {
        raised = true;
        EXPECT_NE(std::string(e.what()), "");
      }
      EXPECT_EQ(raised, k.raises);
    });
    EXPECT_EQ(tessatest::QpdfPageCount(out), k.placedPages);
  }
}

}  // namespace
}  // namespace pdfcompose

namespace pdfcompose {
namespace {

TEST(Stamp, ANameTheTargetPageBindsElsewhereIsNotReused) {
  const Fixtures& f = Files();
  const std::string ours = f.dir.File("clash.pdf");
  StampInto(f.target, ours, [&](TPDFCreator& c) {
    // The tricky page's font (its lowest object) is copied first, so it
    // takes the next number; the target page already binds that name.
    const int32_t next = c.Writer->NextObjNum();
    auto fonts = pdfcore::MakePDFObject<pdfcore::TPDFDictionary>();
    // Binds the name that the copied font would get to a different object, so taking it would make
    // one name stand for two things. This has to happen before the stamp, which looks at the
    // page's names as it places the source.
    fonts->SetValue("F" + std::to_string(next), pdfcore::PDFRef(1));
    EnsurePageResources(*c.Writer, 1)->SetValue("Font", std::move(fonts));
    c.StampPDFPages(f.tricky, std::string(kOverlay) + "front setorigin={0,0}");
  });
  const std::string qdf = f.dir.File("clash.qdf");
  Tool({"/usr/bin/qpdf", "--qdf", "--object-streams=disable", ours, qdf});
  const std::string text = ReadFile(qdf);
  // The only 36 point font selection comes from the tricky page, so this shows the substitute name
  // in use in the content.
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(/F_[A-Y]_\d+ 36 Tf)"))) << text.substr(0, 4000);
  const std::string theirs = f.dir.File("tricky-qpdf2.pdf");
  Tool({"/usr/bin/qpdf", f.target, "--overlay", f.tricky, "--", theirs});
  // Equal rendering shows that the new name is bound to the right font as well, and not just
  // written into the content.
  EXPECT_LT(Differing(Render(ours, 1, 36), Render(theirs, 1, 36)), 20);
}

}  // namespace
}  // namespace pdfcompose

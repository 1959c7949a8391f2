/*
 * Checks how a workbook's hyperlinks, sheet names and document properties become pdfmark code, and
 * what a PDF rendered with those marks then contains. A workbook model is given to a scripted
 * double of Excel, and the PDF maker walks that double through its automation calls. Some tests
 * read the collected link records, others the text of the marks file, and the fullest ones render
 * the double's pages with the marks and read the result back with qpdf and pdfinfo. The marks have
 * to be written before rendering, as rendering reads that file.
 */
#include "converter/office/excelUnit.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "converter/config/Utils.h"
#include "converter/office/tests/PdfMarkRender.h"
#include "tests/fakes/ExcelWorkbookDouble.h"
#include "tests/fakes/ScriptedAutomation.h"
#include "tests/support/TestSupport.h"

namespace office {
namespace {

// The two questions are independent: "FTP.example.com/x.pdf" is both a web address and a PDF, and
// "docs/other.xlsx" is neither. Letter case does not count, nor do spaces after the extension.
TEST(ExcelLinks, ClassifiesAddresses) {
  struct Case {
    std::string address;
    bool web, pdf;
  };
  const Case cases[] = {
      {"http://example.com/a b", true, false},
      {"HTTPS://Example.com", true, false},
      {"MailTo:someone@example.com", true, false},
      {"wais://x", true, false},
      {"www.example.com", true, false},
      {"FTP.example.com/x.pdf", true, true},
      {"file:///c:/docs/x.pdf", false, true},
      {"C:\\docs\\report.PDF  ", false, true},
      {"c:\\www.example.com\\x.doc", false, false},  // a drive letter is no scheme
      {"docs/other.xlsx", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsWebAddress(c.address), c.web) << c.address;
    EXPECT_EQ(IsPdfFileAddress(c.address), c.pdf) << c.address;
  }
  // A hyperlink whose Address cannot be read counts as a web address.
  auto log = std::make_shared<fakes::AutomationLog>();
  // Reading Address throws on this object. The error must not escape from either function: the
  // link is taken for a web address and not for a PDF file.
  auto broken = std::make_shared<fakes::ScriptedObject>(log);
  broken->Throws("Address", "gone");
  EXPECT_TRUE(IsWebAddress(broken));
  EXPECT_FALSE(IsPdfFileAddress(broken));
}

TEST(ExcelLinks, ColorTexts) {
  // Red sits in the lowest byte and green in the next. In the last case 128 / 255 gives 0.50 and
  // 64 / 255 gives 0.25, while a component of zero is written as a bare "0".
  const std::pair<int, std::string> cases[] = {
      {LinkColorValue(1), "[1.00 0 0]"},   {LinkColorValue(4), "[0 0 1.00]"},
      {LinkColorValue(7), "[1.00 1.00 1.00]"}, {LinkColorValue(0), "[0 0 0]"},
      {128 + 64 * 256, "[0.50 0.25 0]"},
  };
  for (const auto& [colour, expected] : cases) EXPECT_EQ(ColorText(colour), expected) << colour;
}


using fakes::ExcelHyperlink;
using fakes::ExcelSheet;
using fakes::ExcelWorkbookModel;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Moves on by one character after each hit, so overlapping occurrences would be counted too.
size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Every text 50 pixels wide with 12 of height and 3 of descent, so the
// numbers do not hang on the installed fonts.
struct FixedMeasurer : LinkTextMeasurer {
  // The 50 is the text's width in the link rectangles expected below, to which 6 and a quarter of
  // the font size are added: 58.5 for a 10-point font.
  TextExtent Measure(const std::string&, const std::string&, int, bool, bool) override { return {50, 12, 3}; }
};

// Ties a workbook double to the maker under test. Members are initialised in the order they are
// declared, so the log must stay before the double that writes to it, the double before the maker
// that takes its workbook, and the folder before the marks path built from it.
struct Walk {
  std::shared_ptr<fakes::AutomationLog> log = std::make_shared<fakes::AutomationLog>();
  fakes::ExcelWorkbookDouble excel;
  TExcelPdfMaker maker;
  tessatest::TempFolder folder;
  std::string marks;

  explicit Walk(ExcelWorkbookModel model)
      : excel(std::move(model), log), maker(excel.Workbook()), marks(folder.path() + "marks.ps") {
    // Set in the constructor so that no walk measures with real fonts, which would make the
    // rectangles depend on the machine.
    maker.TextMeasurer = std::make_shared<FixedMeasurer>();
  }
  // Does the whole walk and returns the marks as text. The file stays in the folder for Render.
  std::string Write() {
    maker.WritePdfMarkFile(marks);
    return tessatest::ReadWholeFile(marks);
  }
  // Renders the double's printed pages with the marks; the PDF's path.
  std::string Render() {
    // Needs Write to have run, since the marks file is read here. The output is also checked by
    // qpdf, so damaged structure fails a test even if the expected words are found.
    std::string ps = folder.path() + "book.ps", pdf = folder.path() + "out.pdf";
    tessatest::WriteWholeFile(ps, excel.PostScript());
    EXPECT_TRUE(testing::RenderWithMarks(ps, marks, pdf));
    tessatest::ExpectQpdfClean(pdf);
    return pdf;
  }
  // The links of the active sheet as collected, before any mark is written.
  const std::vector<ExcelHyperLinkInfo>& Collect() {
    // The sheet names must be read before links are collected, as the count goes into the maker
    // first. The returned list belongs to the maker, so a reference to it is good only while the
    // Walk lives.
    maker.SheetNameCount = maker.ReadSheetNames();
    maker.CollectLinks();
    EXPECT_EQ(maker.LinkLists.size(), 1u);
    return maker.LinkLists.at(0).Links;
  }
};

// "page action target" of each link annotation, as qpdf reads the file.
std::string LinkAnnotations(const std::string& pdf) {
  // Follows references such as "7 0 R" through qpdf's object table and prints one line for each
  // link, by page and then by order on the page. A link without an action is shown as "/Dest" with
  // the name of its destination.
  static const char* const kLister = R"(
import json, subprocess, sys
doc = json.loads(subprocess.run(["/usr/bin/qpdf", "--json", sys.argv[1]], capture_output=True, check=True).stdout)
objs = doc["qpdf"][1]
def val(x):
    if isinstance(x, str) and x.endswith(" R"):
        o = objs.get("obj:" + x, {})
        return o.get("value", o)
    return x
for n, page in enumerate(doc["pages"], 1):
    for ref in val(page["object"]).get("/Annots", []):
        a = val(ref)
        act = val(a.get("/A", {}))
        print(n, act.get("/S", "/Dest"), act.get("/URI") or act.get("/F") or a.get("/Dest", ""))
)";
  // qpdf writes text strings with a "u:" prefix in its JSON, which is why the expected lines carry
  // it.
  return testing::Output({"/usr/bin/python3", "-c", kLister, pdf});
}

// The text in A1 keeps the sheet from counting as blank. Tests that need a blank sheet build an
// ExcelSheet directly.
ExcelSheet SheetNamed(std::string name) {
  ExcelSheet s;
  s.name = std::move(name);
  s.cells[{1, 1}] = "x";
  return s;
}

// Rows and columns count from 1, as in Excel. Row 0 makes the link belong to a shape and not to a
// cell.
ExcelHyperlink LinkAt(int row, int column, std::string address, std::string subAddress = "",
                      std::string text = "") {
  ExcelHyperlink h;
  h.row = row;
  h.column = column;
  h.address = std::move(address);
  h.subAddress = std::move(subAddress);
  h.textToDisplay = std::move(text);
  return h;
}

TEST(ExcelPlacement, ZoomTablesAndPaper) {
  EXPECT_NEAR(PortraitZoomFactor(0.75), 0.98, 1e-12);
  EXPECT_DOUBLE_EQ(LandscapeZoomFactor(0.3), 1.9);
  EXPECT_DOUBLE_EQ(PortraitZoomFactor(0.15), 1.253);
  // At zoom 0.05 the offset is 0 for these three heights. At zoom 1 it grows with the paper: 2 for
  // 842 points, 3 for 1190 and 4 for 1684.
  for (double height : {1684.0, 1190.0, 842.0}) {
    EXPECT_EQ(PortraitZoomOffset(0.05, height, 8), 0) << height;
    EXPECT_NEAR(PortraitZoomOffset(1, height, 8), height == 1684 ? 4 : height == 1190 ? 3 : 2, 1e-9) << height;
  }
  // A zoom as small as 0.05 leaves the size unchanged in both orientations.
  EXPECT_EQ(PortraitZoomFactor(0.05), 1);
  EXPECT_EQ(LandscapeZoomFactor(0.05), 1);
  EXPECT_EQ(PortraitZoomOffset(1, 792, 1), 1);
  EXPECT_EQ(PortraitZoomOffset(1, 1008, 5), 1);             // 1 × 1008 / 792 rounds to 1
  EXPECT_EQ(PortraitZoomOffset(0.05, 1000, 119), 432.5);    // the paper's amount alone
  // Sizes are in whole points. Code 200 gives the same 612 by 792 as code 1, and the last row
  // passes a text where a number is usual, which must give a size as well.
  const std::tuple<platform::automation::Variant, int, int> papers[] = {
      {1, 612, 792}, {9, 595, 842}, {17, 792, 1224}, {169, 729, 1032}, {200, 612, 792}, {"A4", 595, 792}};
  for (const auto& [code, width, height] : papers) {
    EXPECT_EQ(PaperWidthPoints(code), width);
    EXPECT_EQ(PaperHeightPoints(code), height);
  }
}

// A break's number is the first column or row of the next page. Breaks at columns 5 and 9 and rows
// 20 and 40 therefore make three bands each way: columns 1–4, 5–8 and 9 on, rows 1–19, 20–39 and
// 40 on. A last column or row of -1 means the page runs to the end of the sheet.
TEST(ExcelPlacement, PageMappingByBreaksAndOrder) {
  struct Case {
    int order, row, column;
    int page, firstColumn, lastColumn, firstRow, lastRow;
  };
  const Case cases[] = {
      {2, 1, 9, 3, 9, -1, 1, 19},     // over then down: third page of the first band
      {1, 1, 5, 4, 5, 8, 1, 19},      // down then over: a column of pages holds three
      {2, 1, 4, 1, 1, 4, 1, 19},      // before the first break
      {2, 45, 1, 7, 1, 4, 40, -1},    // below both row breaks
  };
  // With order 2, B and column bands count across first: row 45, column 1 has two full bands of
  // three pages above it, so 2 × 3 + 1 = 7. With order 1 the pages count downwards: row 1, column
  // 5 follows one column of three, so it is page 4.
  for (const auto& c : cases) {
    ExcelSheet s = SheetNamed("Data");
    s.vBreaks = {5, 9};
    s.hBreaks = {20, 40};
    s.order = c.order;
    s.hyperlinks = {LinkAt(c.row, c.column, "http://example.com")};
    ExcelWorkbookModel m;
    m.sheets = {s};
    Walk w(m);
    const auto& link = w.Collect().at(0);
    EXPECT_EQ(link.Page, c.page) << c.row << "," << c.column;
    EXPECT_EQ(link.PageFirstColumn, c.firstColumn);
    EXPECT_EQ(link.PageLastColumn, c.lastColumn);
    EXPECT_EQ(link.PageFirstRow, c.firstRow);
    EXPECT_EQ(link.PageLastRow, c.lastRow);
  }
  // Without breaks every cell prints on the first page, which runs to the end.
  ExcelWorkbookModel m;
  m.sheets = {SheetNamed("Data")};
  m.sheets[0].hyperlinks = {LinkAt(300, 40, "http://example.com")};
  Walk w(m);
  const auto& link = w.Collect().at(0);
  EXPECT_EQ(std::tie(link.Page, link.PageFirstColumn, link.PageLastColumn, link.PageFirstRow, link.PageLastRow),
            std::make_tuple(1, 1, -1, 1, -1));
}

// Y grows upwards as in PDF, so Y1 is the upper edge on an upright page. In the first case Y2 is
// 739 - 20 = 719 and Y1 lies one font size above it at 729. In the merged case the centre is 54 +
// 144 / 2 = 126, and half of 58.5 on either side gives 96.75 to 155.25.
TEST(ExcelPlacement, LinkRectangles) {
  struct Case {
    const char* what;
    platform::automation::Variant zoom, paper;
    int orientation, alignment;
    float x1, y1, x2, y2;
    // Adjusts the sheet for the cases that the plain columns cannot describe. It is empty for the
    // others and so must be tested before it is called.
    std::function<void(ExcelSheet&)> change = nullptr;
  };
  // A1 with margins of 54, a row 20 high and a 10-point font; the text
  // measures 50 + 6 + 10 / 4 = 58.5.
  const Case cases[] = {
      {"letter", 100, 1, 1, 1, 54, 739 + 10 - 20, 54 + 58.5f, 739 - 20},
      {"fitted to pages", false, 1, 1, 1, 54, 739 + 10 - 20, 54 + 58.5f, 739 - 20},
      // Wider than its 48-point cell: X1 moves left by the excess plus 3, held at 0.
      {"right aligned", 100, 1, 1, -4152, 54, 739 + 10 - 20, 54 + 51, 739 - 20},
      // Across the sheet: bottom alignment moves X1 down by H - F before the
      // zoom factor 0.994; A4 then corrects X1 and sets X2 to X1 + F.
      {"landscape A4", 100, 9, 2, 1, static_cast<float>((54 + 9.94) * (1 - 0.018002355)), 54,
       static_cast<float>((54 + 9.94) * (1 - 0.018002355)) + 10, 54 + 58.5f},
      {"landscape tabloid", 100, 3, 2, 1, 54 + 9.94f, 54, 54 + 9.94f + 20, 54 + 58.5f},
      // Centred in the merged A1:C1, 144 wide.
      {"merged", 100, 1, 1, -4108, 54 + 72 - 29.25f, 739 + 10 - 20, 54 + 72 + 29.25f, 739 - 20,
       [](ExcelSheet& s) { s.merged = {{1, 1, 1, 3}}; }},
      // The used range A1 (48 wide) centred: the left margin becomes (612 - 48) / 2 - 54 - 6.
      {"centred", 100, 1, 1, 1, 222, 739 + 10 - 20, 222 + 58.5f, 739 - 20,
       [](ExcelSheet& s) { s.centerHorizontally = true; }},
      // A shape at (100, 50), 100 by 20, without a text: its own size, with
      // the 1.8 % allowance of zoom 1 below the top edge.
      {"shape", 100, 1, 1, 1, 54 + 105, static_cast<float>(742 + 50 * 0.018002375 - 53), 54 + 205,
       static_cast<float>(722 + 50 * 0.018002375 - 53),
       [](ExcelSheet& s) {
         // Row 0 turns the prepared cell link into a shape's link, and without a text the shape's
         // own size is used in place of a measured one.
         s.hyperlinks[0].row = 0;
         s.hyperlinks[0].textToDisplay.clear();
         s.hyperlinks[0].shapeLeft = 100;
         s.hyperlinks[0].shapeTop = 50;
       }},
  };
  for (const auto& c : cases) {
    ExcelSheet s = SheetNamed("Data");
    s.rowHeight = 20;
    s.zoom = c.zoom;
    s.paperSize = c.paper;
    s.orientation = c.orientation;
    s.horizontalAlignment = c.alignment;
    s.hyperlinks = {LinkAt(1, 1, "http://example.com", "", "Example")};
    // Runs after the link has been added, because the shape case changes that link.
    if (c.change) c.change(s);
    ExcelWorkbookModel m;
    m.sheets = {s};
    Walk w(m);
    const auto& link = w.Collect().at(0);
    // The coordinates are floats, so they are compared within a small tolerance and not for
    // equality.
    EXPECT_NEAR(link.X1, c.x1, 1e-4) << c.what;
    EXPECT_NEAR(link.Y1, c.y1, 1e-4) << c.what;
    EXPECT_NEAR(link.X2, c.x2, 1e-4) << c.what;
    EXPECT_NEAR(link.Y2, c.y2, 1e-4) << c.what;
  }
}

// Uses the real measurer, so it checks relations and not exact widths: seven letters at size 20
// must be wider than 35, bold wider than regular, and an empty text has no width at all.
TEST(ExcelPlacement, MeasuresWithInstalledFonts) {
  auto measure = MakeFontTextMeasurer();
  const TextExtent regular = measure->Measure("Example", "Liberation Sans", 20, false, false);
  const TextExtent bold = measure->Measure("Example", "Liberation Sans", 20, true, false);
  EXPECT_GT(regular.cx, 7 * 5);
  EXPECT_GT(bold.cx, regular.cx);
  EXPECT_NEAR(regular.cy, 20, 2);
  EXPECT_GT(regular.descent, 0);
  EXPECT_EQ(measure->Measure("", "Liberation Sans", 20, false, false).cx, 0);
}

// Each case starts from a sheet with no cells and adds one thing. A print area, a fill colour, a
// text far down a column, a shape or a page break is enough by itself to make the sheet count as
// used.
TEST(ExcelSheets, BlankSheets) {
  struct Case {
    const char* what;
    std::function<void(ExcelSheet&)> change;
    bool blank;
  };
  const Case cases[] = {
      {"empty", [](ExcelSheet&) {}, true},
      {"print area", [](ExcelSheet& s) { s.printArea = "$A$1:$C$9"; }, false},
      {"coloured", [](ExcelSheet& s) { s.interiorColorIndex = 6; }, false},
      {"text low in a column", [](ExcelSheet& s) { s.cells[{30, 1}] = "x"; s.cells[{30, 2}] = ""; }, false},
      {"shape", [](ExcelSheet& s) { s.hyperlinks = {LinkAt(0, 0, "http://example.com")}; }, false},
      {"page break", [](ExcelSheet& s) { s.hBreaks = {40}; }, false},
  };
  for (const auto& c : cases) {
    ExcelSheet s;
    c.change(s);
    ExcelWorkbookModel m;
    m.sheets = {s};
    Walk w(m);
    EXPECT_EQ(w.maker.IsSheetBlank(w.excel.Workbook()->Get("ActiveSheet", {}).AsDispatch()), c.blank) << c.what;
  }
}

// Two sheets and a blank one; links of every kind on the first.
ExcelWorkbookModel LinkedWorkbook() {
  ExcelSheet first = SheetNamed("Summary");
  // A break before row 30 puts the link in row 40 on the second page and the six above it on the
  // first.
  first.hBreaks = {30};  // two pages
  first.hyperlinks = {
      LinkAt(2, 1, "http://example.com/a b,c", "", "web"),
      LinkAt(3, 1, "..\\reports\\Annual.PDF", "Chapter 2", "pdf"),
      LinkAt(4, 1, "plans\\next year.xlsx", "", "file"),
      LinkAt(5, 1, "", "'Q1 Sales'!C4", "place"),
      LinkAt(6, 1, "", "'Q1 Sales'!C4", "same place"),
      LinkAt(7, 1, "", "Target", "defined name"),
      LinkAt(40, 1, "", "Blank!A1", "unlisted sheet"),
  };
  // Built without SheetNamed, so it has no text and stays blank. It gets no bookmark but still
  // counts as one page.
  ExcelSheet blank;
  blank.name = "Blank";
  ExcelSheet second = SheetNamed("Q1 Sales");
  second.hBreaks = {30, 60};  // three pages
  second.hyperlinks = {LinkAt(65, 2, "mailto:someone@example.com", "", "mail")};
  ExcelWorkbookModel m;
  m.sheets = {first, second, blank};
  // The sheet number counts from 1, so "Q1 Sales" is active and the walk has to come back to it
  // after visiting the first sheet.
  m.activeSheet = 2;
  // A link can point to a defined name. This one leads to row 35 of "Q1 Sales", beyond that
  // sheet's first break.
  m.names = {{"Target", "='Q1 Sales'!$B$35"}};
  m.properties = {{"Title", "Quarterly figures"}, {"Author", "Ann Smith"}, {"Creation date", "12/17/2026 3:04:05 PM"},
                  {"Application name", "Microsoft Excel"}};
  return m;
}

// With scope 2 the pages run on through the workbook: "Summary" has 1 and 2, "Q1 Sales" 3 to 5 and
// "Blank" 6. The same page numbers are expected in the marks and again in the rendered PDF.
TEST(ExcelPdfMaker, LinksOutlineAndInformationRenderWhole) {
  Walk w(LinkedWorkbook());
  w.maker.ConvertHyperlinks = w.maker.ConvertSheetNamesToBookmarks = w.maker.ConvertDocInfo = true;
  w.maker.SheetScope = 2;
  w.maker.LinkType = 2;
  w.maker.LinkStyle = 1;
  const std::string file = w.Write();
  EXPECT_TRUE(file.starts_with(" [/Author(")) << file;
  EXPECT_EQ(CountOf(file, "/CreationDate("), 1u);
  // The space and the comma of the address are percent-encoded, as %20 and %2C.
  EXPECT_TRUE(Has(file, "/URI (http://example.com/a%20b%2Cc) >>"));
  // A file address ending in ".pdf", in either case, opens as a remote document, with the
  // sub-address as its destination. Backslashes become slashes; any other file, as in the next
  // check, is launched.
  EXPECT_TRUE(Has(file, "[/Action /GoToR \r\n/File(../reports/Annual.PDF)/Dest(Chapter 2) cvn\r\n"));
  EXPECT_TRUE(Has(file, "[/Action /Launch\r\n/File(plans/next%20year.xlsx)"));
  EXPECT_TRUE(Has(file, "/Border [16 16 2 [1]]\r\n/Color [0 0 1.00]\r\n"));
  EXPECT_TRUE(Has(file, "/S /D\r\n/W 2\r\n/H /I\r\n/Subtype /Link\r\n/F 4\r\n/ANN pdfmark\r\n"));
  // C4 prints on the third sheet's first page, after the first sheet's two.
  EXPECT_EQ(CountOf(file, "[/Dest('Q1 Sales'!C4_VarnelDest) cvn\r\n/Page 3\r\n/DEST pdfmark"), 1u);
  // Two links lead to C4. They share the single destination counted above, but each keeps an
  // annotation of its own.
  EXPECT_EQ(CountOf(file, "[/Action/GoTo \r\n/Dest('Q1 Sales'!C4_VarnelDest) cvn"), 2u);
  EXPECT_TRUE(Has(file, "[/Dest(Target_VarnelDest) cvn\r\n/Page 4\r\n"));  // B35: the sheet's second page
  EXPECT_TRUE(Has(file, "[/Dest(Blank!A1_VarnelDest) cvn\r\n/Page 6\r\n"));  // a blank sheet is in scope all the same
  // Row 65 lies past both breaks, so it is on the sheet's third page: 2 + 3 = 5.
  EXPECT_TRUE(Has(file, "/SrcPg 5\r\n"));  // row 65 of the three-page sheet
  EXPECT_TRUE(Has(file, "[ /Title (Summary)\r\n/Page 1 /View[/XYZ null null null]\r\n /OUT pdfmark\r\n"));
  EXPECT_TRUE(Has(file, "[ /Title (Q1 Sales)\r\n/Page 3 /View[/XYZ null null null]\r\n /OUT pdfmark\r\n"));
  EXPECT_FALSE(Has(file, "/Title (Blank)"));
  // The walk leaves the workbook as it found it.
  EXPECT_EQ(w.excel.ActiveSheet(), 2);
  EXPECT_EQ(w.excel.View(1), 1);

  // The checks from here on read the finished PDF, so they also prove that the marks are valid
  // PostScript and that Ghostscript accepts them.
  const std::string pdf = w.Render();
  EXPECT_EQ(LinkAnnotations(pdf), "1 /URI u:http://example.com/a%20b%2Cc\n"
                                  "1 /GoToR u:../reports/Annual.PDF\n"
                                  "1 /Launch u:plans/next%20year.xlsx\n"
                                  "1 /Dest u:'Q1 Sales'!C4_VarnelDest\n"
                                  "1 /Dest u:'Q1 Sales'!C4_VarnelDest\n"
                                  "1 /Dest u:Target_VarnelDest\n"
                                  "2 /Dest u:Blank!A1_VarnelDest\n"
                                  "5 /URI u:mailto:someone@example.com\n");
  const std::string outlines = testing::Output({"/usr/bin/qpdf", "--json", "--json-key=outlines", pdf});
  EXPECT_TRUE(Has(outlines, "\"title\": \"Summary\"")) << outlines;
  EXPECT_TRUE(Has(outlines, "\"title\": \"Q1 Sales\"")) << outlines;
  EXPECT_FALSE(Has(outlines, "\"title\": \"Blank\"")) << outlines;
  const std::string info = testing::Output({"/usr/bin/pdfinfo", pdf});
  EXPECT_TRUE(Has(info, "Title:           Quarterly figures")) << info;
  EXPECT_TRUE(Has(info, "Author:          Ann Smith")) << info;
  // The property's "3:04:05 PM" has to arrive as 15:04:05. The metadata check that follows allows
  // any time zone, as that depends on the machine.
  EXPECT_TRUE(std::regex_search(info, std::regex("CreationDate: +Thu Dec 17 15:04:05 2026"))) << info;
  const std::string meta = testing::Output({"/usr/bin/pdfinfo", "-meta", pdf});
  EXPECT_TRUE(std::regex_search(meta, std::regex("<xmp:CreateDate>2026-12-17T15:04:05[-+Z]"))) << meta;
  const std::string dests = testing::Output({"/usr/bin/pdfinfo", "-dests", pdf});
  // The pattern ties page 3 to the destination's name on the same line of the listing.
  EXPECT_TRUE(std::regex_search(dests, std::regex("\\n +3 \\[ XYZ[^\\n]*\"'Q1 Sales'!C4_VarnelDest\""))) << dests;
}

TEST(ExcelPdfMaker, ManyDestinationsAndParenthesesInNames) {
  ExcelSheet links = SheetNamed("Links");
  // Each link points to a row of its own, which makes 150 different destinations on the other
  // sheet.
  for (int i = 1; i <= 150; ++i) links.hyperlinks.push_back(LinkAt(i, 1, "", "'Data('!A" + std::to_string(i)));
  links.hyperlinks.push_back(LinkAt(151, 1, "", "'Data('!A1"));  // a place already named
  ExcelWorkbookModel m;
  m.sheets = {links, SheetNamed("Data(")};
  m.sheets[1].hBreaks = {50, 100};
  Walk w(m);
  w.maker.ConvertHyperlinks = w.maker.ConvertSheetNamesToBookmarks = w.maker.ConvertSheetNamesToNamedDest = true;
  w.maker.SheetScope = 2;
  const std::string file = w.Write();
  // 150 places and one destination for each of the two sheets make 152. The 151st link repeats A1
  // and must add none.
  EXPECT_EQ(CountOf(file, "/DEST pdfmark"), 152u);
  // The title keeps its parenthesis, escaped for PostScript, but destination names do not: it is
  // dropped from the sheet's own name and becomes "_" in the name of a cell.
  EXPECT_TRUE(Has(file, " /Title (Data\\()\r\n/Dest (Data_VarnelDest) cvn\r\n"));
  // "Links" takes page 1. Row 120 lies past the breaks at 50 and 100, on the third page of the
  // next sheet, so 1 + 3 = 4.
  EXPECT_TRUE(Has(file, "[/Dest('Data_'!A120_VarnelDest) cvn\r\n/Page 4\r\n"));

  const std::string pdf = w.Render();
  const std::string dests = testing::Output({"/usr/bin/pdfinfo", "-dests", pdf});
  std::set<std::string> names;
  std::smatch match;
  // Goes through the quoted names one by one, starting each search where the last match ended. A
  // failed insert means that a name occurs twice in the file.
  for (auto it = dests.cbegin(); std::regex_search(it, dests.cend(), match, std::regex("\"([^\"]*)\"\\n"));
       it = match.suffix().first)
    EXPECT_TRUE(names.insert(match[1]).second) << "twice: " << match[1];
  EXPECT_EQ(names.size(), 152u) << dests;
  EXPECT_TRUE(names.contains("Data_VarnelDest")) << dests;
  const std::string outlines = testing::Output({"/usr/bin/qpdf", "--json", "--json-key=outlines", pdf});
  EXPECT_TRUE(Has(outlines, "\"title\": \"Data(\"")) << outlines;
}

// Scope 0 takes the active sheet, 1 the selected sheets and 2 the whole workbook. The Greek letter
// checks that a title outside the code page goes through the Unicode encoding and reads correctly
// in the rendered outline.
TEST(ExcelPdfMaker, ScopesAndTitlesOutsideTheCodePage) {
  struct Case {
    int scope;
    bool onePass;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {0, true, {"Δelta"}},
      {1, true, {"Δelta", "Notes"}},
      {2, true, {"Summary", "Δelta", "Notes"}},
  };
  for (const auto& c : cases) {
    ExcelWorkbookModel m;
    m.sheets = {SheetNamed("Summary"), SheetNamed("Δelta"), SheetNamed("Notes")};
    m.activeSheet = 2;
    m.selectedSheets = {2, 3};
    Walk w(m);
    w.maker.ConvertSheetNamesToBookmarks = true;
    w.maker.SheetScope = c.scope;
    w.maker.OnePass = c.onePass;
    const std::string file = w.Write();
    ASSERT_EQ(w.maker.Bookmarks().size(), c.titles.size()) << c.scope;
    for (size_t i = 0; i < c.titles.size(); ++i) EXPECT_EQ(w.maker.Bookmarks()[i].SheetName, c.titles[i]);
    EXPECT_TRUE(Has(file, " /Title (" + config::EncodePdfUnicodeString("Δelta") + ")")) << c.scope;
    // The double must print the same sheets that the scope covers, because the marks name pages by
    // their number among them. "Δelta" comes first in scopes 0 and 1 but second in scope 2.
    std::vector<int> printed = c.scope == 0 ? std::vector<int>{2} : c.scope == 1 ? std::vector<int>{2, 3}
                                                                                  : std::vector<int>{};
    tessatest::WriteWholeFile(w.folder.path() + "book.ps", w.excel.PostScript(printed));
    const std::string pdf = w.folder.path() + "out.pdf";
    ASSERT_TRUE(testing::RenderWithMarks(w.folder.path() + "book.ps", w.marks, pdf));
    tessatest::ExpectQpdfClean(pdf);
    EXPECT_TRUE(Has(testing::Output({"/usr/bin/qpdf", "--json", "--json-key=outlines", pdf}), "\"title\": \"Δelta\""));
  }  // One pass per sheet: each sheet is walked as if it were the only one.
  ExcelWorkbookModel m;
  m.sheets = {SheetNamed("Summary"), SheetNamed("Notes")};
  Walk w(m);
  w.maker.ConvertSheetNamesToBookmarks = true;
  w.maker.SheetScope = 2;
  w.maker.OnePass = false;
  const std::string file = w.Write();
  // Both bookmarks point to page 1, since each sheet is printed as a document of its own and its
  // numbering starts again.
  EXPECT_EQ(CountOf(file, "/Page 1 /View[/XYZ null null null]\r\n /OUT pdfmark"), 2u) << file;
  EXPECT_TRUE(Has(file, " /Title (Notes)")) << file;
  // Walking sheet by sheet must not leave the caller's scope changed.
  EXPECT_EQ(w.maker.SheetScope, 2);
}

// Starts from a view, an active sheet and a selected cell that differ from the defaults, so that a
// walk which merely resets them would be noticed. Each scope is tried, as each visits different
// sheets.
TEST(ExcelPdfMaker, WalkPutsTheWorkbookBack) {
  for (int scope : {0, 1, 2}) {
    ExcelWorkbookModel m;
    m.sheets = {SheetNamed("One"), SheetNamed("Two")};
    m.sheets[0].view = 3;
    m.sheets[1].usedFirstRow = 5;  // A1's text aside, the used range starts at row 5
    // Replaces the text in A1, so the used range is rows 5 to 8 and does not begin at the top of
    // the sheet.
    m.sheets[1].cells = {{{8, 2}, "x"}};
    m.sheets[1].hyperlinks = {LinkAt(6, 2, "", "One!A1"), LinkAt(7, 2, "http://example.com"),
                              LinkAt(8, 2, "http://example.com/second")};
    // The unreadable link sits between two good ones, which shows whether the walk goes on after
    // the failure.
    m.sheets[1].hyperlinks[1].unreadable = true;
    m.activeSheet = 2;
    m.selectedSheets = {1, 2};
    Walk w(m);
    w.maker.ConvertHyperlinks = w.maker.ConvertSheetNamesToBookmarks = true;
    w.maker.SheetScope = scope;
    // Selects C9 on the second sheet before the walk; it must be the active cell again afterwards,
    // at row 9, column 3.
    w.excel.Workbook()->Get("Sheets", {}).AsDispatch()->Item(2).AsDispatch()->Get("Range", {"C9"})
        .AsDispatch()->Call("Select");
    const std::string file = w.Write();
    // A link that cannot be read is left out alone; one to a sheet out of scope is not written.
    EXPECT_TRUE(Has(file, "/URI (http://example.com/second)")) << scope;
    // The second sheet prints after the first's page when both are in scope.
    EXPECT_TRUE(Has(file, std::string("/Border [16 16 0]\r\n/SrcPg ") + (scope == 0 ? "1" : "2") +
                              "\r\n/S /S\r\n/W 0\r\n/H /I\r\n")) << scope;
    // The closing parenthesis matters here: without it the text would also match the address
    // ending in "/second".
    EXPECT_FALSE(Has(file, "/URI (http://example.com)")) << scope;
    // The first sheet is outside scope 0, so the link to it is dropped there. It is selected, and
    // so in scope, in the other two.
    EXPECT_EQ(Has(file, "/Dest(One!A1_VarnelDest)"), scope != 0) << scope;
    EXPECT_EQ(w.excel.ActiveSheet(), 2) << scope;
    EXPECT_EQ(w.excel.ActiveCell(2), std::make_pair(9, 3)) << scope;
    EXPECT_EQ(w.excel.View(1), 3) << scope;
    EXPECT_EQ(w.excel.View(2), 1) << scope;
    EXPECT_TRUE(w.excel.Application()->Property("ScreenUpdating").AsBool()) << scope;
    // Rows 5 to 8 of the second sheet and row 1 of the first keep their heights.
    size_t pinned = 0;
    // Counts the log lines that set a row height. Four rows of the second sheet and one of the
    // first make 5, and the number is the same in each scope.
    for (const auto& line : w.log->Lines()) pinned += line == "Range.Put RowHeight";
    EXPECT_EQ(pinned, 5u) << scope;
  }
}

TEST(ExcelPdfMaker, DocumentInformationAlone) {
  ExcelWorkbookModel m;
  m.sheets = {SheetNamed("Data")};
  m.sheets[0].pages = -1;  // Excel cannot count the pages: one
  // The date has no time of day, unlike the one in the linked workbook, and that is what makes it
  // unreadable to the maker.
  m.properties = {{"Author", "Ann"}, {"Creation date", "12/17/2026"}};
  Walk w(m);
  w.maker.ConvertDocInfo = true;
  const std::string file = w.Write();
  // A property the workbook lacks is still written, with an empty value.
  EXPECT_TRUE(Has(file, "/Title()\r\n")) << file;
  EXPECT_EQ(w.maker.WorkbookInfo.Author, "Ann");
  // Without a time of day the date does not read: the time of writing stands.
  EXPECT_EQ(w.maker.WorkbookInfo.CreationText.substr(0, 6), "D:" + std::to_string(1900 + [] {
              // tm_year counts from 1900, hence the sum. The six characters compared are "D:" and
              // the four digits of the year, as the rest changes from one second to the next.
              std::time_t t = std::time(nullptr);
              return std::localtime(&t)->tm_year;
            }()));
  EXPECT_EQ(w.maker.SheetPageCount(), 1);
}

}  // namespace
}  // namespace office

/*
 * Drives Excel through automation calls and writes pdfmark text for links, named destinations,
 * bookmarks and document information. WritePdfMarkFile opens the output and starts WalkWorkbook,
 * which handles the chosen scope in one go or sheet by sheet through PrepareAndRun. Links take two
 * passes: CollectLinks reads, classifies and places the links of the sheets in scope, then
 * WriteLinks turns the stored entries into marks with page offsets added. Page numbers, page
 * bounds and page counts are read from whatever sheet and cell are active, so callers activate and
 * select before asking. SheetScope picks the active sheet (0), the selected sheets (1) or all of
 * them.
 */
#include "converter/office/excelUnit.h"

#include <array>
#include <cmath>
#include <cstdlib>

#include "converter/config/Utils.h"
#include "paper/PaperUtils.h"
#include "platform/text.h"

namespace office {

namespace text = platform::text;
using platform::automation::AutomationError;
using platform::automation::Variant;
using Dispatch = TExcelPdfMaker::Dispatch;

namespace {

const std::string CRLF = "\r\n";

// Excel's constants.
constexpr int xlCenter = -4108, xlRight = -4152, xlTop = -4160, xlDistributed = -4117, xlJustify = -4130,
              xlFill = 5, xlDown = -4121, xlNone = -4142, xlLandscape = 2, xlDownThenOver = 1,
              xlPageBreakPreview = 2;

// The index may be a number, counted from 1 as in Excel's collections, or a name.
Dispatch At(const Dispatch& collection, const Variant& index) { return collection->Item(index).AsDispatch(); }

// Whether a value Excel returned equals a number; a Null or other kind never does.
bool Is(const Variant& v, double value) {
  try {
    return Num(v) == value;
  } catch (const AutomationError&) {
    return false;
  }
}

// A mixed answer, such as the Null Excel gives for MergeCells over a partly merged range, makes
// both IsTrue and IsFalse return false. The two are therefore not opposites, and callers pick the
// one whose "unknown" result suits them.
bool IsTrue(const Variant& v) {
  if (auto b = std::get_if<bool>(&v.value)) return *b;
  if (auto i = std::get_if<int64_t>(&v.value)) return *i != 0;
  return false;
}

bool IsFalse(const Variant& v) {
  if (auto b = std::get_if<bool>(&v.value)) return !*b;
  if (auto i = std::get_if<int64_t>(&v.value)) return *i == 0;
  return false;
}

int ToInt(const Variant& v) {
  const double d = Num(v);
  // Written as a negated range test so that NaN is refused too. The bounds keep the cast defined,
  // and the cast drops any fraction.
  if (!(d > -2147483648.0 && d < 2147483648.0)) throw AutomationError("number out of range");
  return static_cast<int>(d);
}

std::string Without(std::string s, std::string_view chars) {
  std::erase_if(s, [&](char c) { return chars.find(c) != std::string_view::npos; });
  return s;
}

// The text before the first `sep` (all of it when there is none).
std::string Before(const std::string& s, char sep) { return s.substr(0, s.find(sep)); }

// Ten breakpoints of the zoom tables.
constexpr std::array<double, 10> kZoomPoints = {0.1, 0.15, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 1.0};

// The table's value at z, or `outside` beyond its ends. Where two segments
// meet the later one is taken.
double FromTable(double z, const std::array<double, 10>& values, double outside) {
  if (z < kZoomPoints.front() || z > kZoomPoints.back()) return outside;
  // Finds the segment that holds z. For z = 0.25 the loop passes 0.15 and 0.2 and stops at i = 2,
  // the segment from 0.2 to 0.3. The loop's limit keeps i + 1 inside the table even at z = 1.
  size_t i = 0;
  if (z >= 0.15 && z <= 0.2) i = 1;
  else if (z > 0.2)
    while (i + 2 < kZoomPoints.size() && z > kZoomPoints[i + 1]) ++i;
  // Straight-line interpolation: with the values of PortraitZoomFactor, z = 0.25 gives 1.035 +
  // 0.033 * 0.5 = 1.0515.
  const double za = kZoomPoints[i], zb = kZoomPoints[i + 1], ya = values[i], yb = values[i + 1];
  return ya + (yb - ya) * (z - za) / (zb - za);
}

}  // namespace

bool IsWebAddress(const std::string& address) {
  static constexpr std::array<std::string_view, 8> kSchemes = {"http",   "https",  "ftp",    "news",
                                                               "mailto", "telnet", "gopher", "wais"};
  const std::string lower = text::LowerCase(address);
  const size_t colon = lower.find(':');
  // A ":" as the first or second character is a drive letter, not a scheme.
  if (colon != std::string::npos && colon >= 2) {
    const std::string_view scheme = std::string_view(lower).substr(0, colon);
    for (auto s : kSchemes)
      if (scheme == s) return true;
    return false;
  }
  return lower.starts_with("www.") || lower.starts_with("ftp.");
}

bool IsWebAddress(const std::shared_ptr<platform::automation::Dispatch>& hyperlink) {
  std::string address;
  try {
    address = hyperlink->Get("Address").AsString();
  } catch (const std::exception&) {
    // An address that cannot be read counts as web, whereas the PDF overload below answers false
    // in the same case.
    return true;
  }
  return IsWebAddress(address);
}

bool IsPdfFileAddress(const std::string& address) {
  // Only the last four characters count, so "a.pdf#page=2" is not taken as a PDF. Blanks are
  // trimmed first, as a trailing one would hide the ending.
  return text::LowerCase(RightChars(text::Trim(address), 4)) == ".pdf";
}

bool IsPdfFileAddress(const std::shared_ptr<platform::automation::Dispatch>& hyperlink) {
  try {
    return IsPdfFileAddress(hyperlink->Get("Address").AsString());
  } catch (const std::exception&) {
    return false;
  }
}

int LinkColorValue(int colorBits) {
  // Bits 0, 1 and 2 switch red, green and blue fully on, with red in the lowest byte. For example
  // 5 gives 255 + 16711680 = 16711935, which ColorText splits up again.
  return ((colorBits & 1) ? 255 : 0) + ((colorBits & 2) ? 255 * 256 : 0) + ((colorBits & 4) ? 255 * 65536 : 0);
}

std::string ColorText(int colour) {
  auto component = [](int c) {
    // Scales 0..255 to 0..1 with two decimals: 255 * 0.003921 = 0.999855, which rounds to 1.00,
    // and 128 gives 0.50. Zero and negative parts become a plain "0".
    return c <= 0 ? std::string("0") : text::Trim(text::FormatFixed(c / 1000.0 * 3.921, 2));
  };
  // The blue part is all that remains above the low 16 bits, so the colour has to fit in 24 bits.
  return "[" + component(colour & 255) + " " + component((colour / 256) & 255) + " " +
         component(colour / 65536) + "]";
}


// ---- placement tables ---------------------------------------------------------------

namespace {

// One paper size in points (1/72 inch) and the paper codes that share it, so 612 by 792 is 8.5 by
// 11 inches. The code lists only refer to arrays that live as long as kPapers itself; a temporary
// PaperPoints would not keep them alive.
struct PaperPoints {
  std::initializer_list<int> codes;
  int width, height;
};

const PaperPoints kPapers[] = {
    {{1}, 612, 792},           {{3, 17}, 792, 1224},       {{4}, 1224, 792},          {{5}, 612, 1008},
    {{7}, 522, 756},           {{8}, 842, 1190},           {{9}, 595, 842},           {{11}, 420, 595},
    {{12, 156, 169}, 729, 1032}, {{13, 121, 155}, 516, 729}, {{24, 144, 181}, 1224, 1584},
    {{25, 145, 182}, 1584, 2448}, {{26, 146, 183}, 2448, 3168}, {{66}, 1191, 1684},
};

// Returns a pointer into the static table, or null when no row has the code; callers then ask the
// paper library by index.
const PaperPoints* FindPaper(int code) {
  for (const auto& p : kPapers)
    for (int c : p.codes)
      if (c == code) return &p;
  return nullptr;
}

// Yields no code when the value is not a number or does not fit an int, so callers can fall back
// without an exception.
std::optional<int> PaperCode(const Variant& paperSize) {
  try {
    return ToInt(paperSize);
  } catch (const AutomationError&) {
    return std::nullopt;
  }
}

}  // namespace

int PaperWidthPoints(const Variant& paperSize) {
  auto code = PaperCode(paperSize);
  // The fixed size is only for a paper size that cannot be read. A readable code is looked up in
  // kPapers first and passed to the paper library only when no row has it.
  if (!code) return 595;
  if (auto p = FindPaper(*code)) return p->width;
  return paper::PaperWidthByIndex(*code);
}

int PaperHeightPoints(const Variant& paperSize) {
  auto code = PaperCode(paperSize);
  if (!code) return 792;
  if (auto p = FindPaper(*code)) return p->height;
  return paper::PaperHeightByIndex(*code);
}

double PortraitZoomFactor(double z) {
  // Outside zoom 0.1 to 1 the factor is 1, which leaves the position unscaled; at zoom 1 the table
  // gives 1 as well.
  return FromTable(z, {1.501, 1.253, 1.035, 1.068, 0.99, 1.017, 0.969, 0.97, 0.99, 1}, 1);
}

double LandscapeZoomFactor(double z) {
  // At zoom 1 the table gives 0.994, while a zoom just above 1 leaves the table and gives 1, so
  // the result steps there.
  return FromTable(z, {1.5, 1.25, 1.05, 1.9, 1.01, 1.03, 1, 0.99, 1.01, 0.994}, 1);
}

double PortraitZoomOffset(double z, double pageHeight, int paperCode) {
  // Three page heights have their own row of offsets. The height is rounded first because it
  // arrives as a double and a switch needs a whole number.
  switch (RoundSingle(static_cast<float>(pageHeight))) {
    case 1684: return FromTable(z, {1431, 1367, 1335, 1145, 1018, 827, 703, 542, 351, 4}, 0);
    case 1190: return FromTable(z, {1011, 966, 944, 809, 719, 585, 496, 383, 248, 3}, 0);
    case 842: return FromTable(z, {715, 683, 668, 572, 509, 414, 351, 271, 176, 2}, 0);
    default: break;
  }
  // Other heights scale the row for 792 points: zoom 0.5 on a page 1008 high gives 389 * 1008 /
  // 792 = 495.09, rounded to 495.
  const double value = FromTable(z, {673, 642, 628, 538, 479, 389, 330, 253, 166, 1}, 0);
  double factor = pageHeight / 792, amount = 0;
  // These three paper codes take the 792 row unscaled and add a fixed shift. A code of 0, used for
  // an unreadable paper size, matches none of them.
  if (paperCode == 119) factor = 1, amount = 432.5;
  else if (paperCode == 132) factor = 1, amount = 240.5;
  else if (paperCode == 133) factor = 1, amount = -62.5;
  return static_cast<double>(RoundSingle(static_cast<float>(value * factor))) + amount;
}

bool LandscapePaperCorrection(int paperCode, double pageHeight, float& x1) {
  // Changes x1 in place and returns true only for a listed code, which tells the caller to rebuild
  // X2 from the moved edge. With code 9, x1 = 500 becomes about 491.0. The page height matters
  // only in the cases that add a share of the distance left to it.
  switch (paperCode) {
    case 1: x1 = static_cast<float>(x1 - x1 * 0.024002375); return true;
    case 5: x1 = static_cast<float>(x1 - x1 * 0.0027002375); return true;
    case 8: x1 = static_cast<float>(x1 + (pageHeight - x1) * 0.018002375 - 15); return true;
    case 9: x1 = static_cast<float>(x1 - x1 * 0.018002355); return true;
    case 12: case 156: case 169: x1 = static_cast<float>(x1 + (pageHeight - x1) * 0.0195 - 12); return true;
    case 13: case 121: case 155: x1 = static_cast<float>(x1 + (pageHeight - x1) * 0.02 - 10); return true;
    default: return false;
  }
}

// ---- the maker ----------------------------------------------------------------------

TExcelPdfMaker::TExcelPdfMaker(Dispatch workbook) : Workbook(std::move(workbook)) {}

// These accessors ask Excel afresh on each call, so ActiveSheet() follows each Activate; a caller
// that needs one fixed sheet has to keep the returned object.
Dispatch TExcelPdfMaker::Application() { return Obj(Workbook, "Application"); }
Dispatch TExcelPdfMaker::ActiveSheet() { return Obj(Workbook, "ActiveSheet"); }
Dispatch TExcelPdfMaker::Sheets() { return Obj(Workbook, "Sheets"); }
Dispatch TExcelPdfMaker::Worksheets() { return Obj(Workbook, "Worksheets"); }
Dispatch TExcelPdfMaker::SelectedSheets() {
  // The selection belongs to a window, not to a workbook, so it is read from the first window of
  // the active workbook.
  return Obj(At(Obj(Obj(Application(), "ActiveWorkbook"), "Windows"), 1), "SelectedSheets");
}

void TExcelPdfMaker::WriteMark(const std::string& text) {
  // MarkFile is set only while WritePdfMarkFile runs; outside of it, text is dropped.
  if (MarkFile && !text.empty()) MarkFile->WriteText(text);
}

void TExcelPdfMaker::WritePdfMarkFile(const std::string& fileName) {
  ReadDocumentProperties();
  PdfMarkWriter writer(fileName);
  writer.Open();
  // MarkFile points to a local object, so it has to be cleared on both the normal and the failing
  // way out before the writer goes out of scope.
  MarkFile = &writer;
  try {
    if (ConvertDocInfo) WriteDocInfo();
    WalkWorkbook();
  } catch (...) {
    MarkFile = nullptr;
    throw;
  }
  MarkFile = nullptr;
  // Reached only when nothing was thrown. The result of WalkWorkbook is not looked at, so marks
  // written before a sheet failed are still committed.
  writer.Commit();
}

// ---- walk -----------------------------------------------------------------------------

bool TExcelPdfMaker::WalkWorkbook() {
  // The user's sheet, page break display and cell are noted before the view switch and the walk,
  // as both activate other sheets and select other cells.
  Dispatch sheet = ActiveSheet();
  const Variant index = sheet->Get("Index");
  const Variant displayPageBreaks = sheet->Get("DisplayPageBreaks");
  Dispatch cell = Obj(Application(), "ActiveCell");
  SwitchPageBreakView(true);
  // Has to be set before RunPerSheet changes SheetScope to 0; afterwards this flag is what tells a
  // true single-sheet run from one step of a per-sheet run.
  ScopeIsActiveSheet = SheetScope == 0;
  // Destination names have to be unique in the whole output, so the set is emptied once per walk
  // and not once per sheet.
  WrittenDests.clear();
  const bool result = OnePass || SheetScope == 0 ? PrepareAndRun() : RunPerSheet();
  WrittenDests.clear();
  SwitchPageBreakView(false);
  // The sheet comes before the cell, because Excel can select a cell only on the active sheet.
  At(Sheets(), index)->Call("Activate");
  cell->Call("Select");
  ActiveSheet()->Put("DisplayPageBreaks", displayPageBreaks);
  Application()->Put("ScreenUpdating", true);
  return result;
}

void TExcelPdfMaker::SwitchPageBreakView(bool on) {
  try {
    // For the active sheet or a selection, one view of the active window is saved; otherwise one
    // per worksheet. Switching back relies on SheetScope having the same value as when switching
    // on, which RunPerSheet ensures by restoring it.
    if (SheetScope == 0 || SheetScope == 1) {
      Dispatch window = Obj(Application(), "ActiveWindow");
      if (on) {
        SavedViews = {window->Get("View")};
        window->Put("View", xlPageBreakPreview);
      } else if (!SavedViews.empty()) {
        window->Put("View", SavedViews[0]);
        SavedViews.clear();
      }
      return;
    }
    Dispatch worksheets = Worksheets();
    const int64_t count = worksheets->Get("Count").AsInt();
    if (on) SavedViews.clear();
    for (int64_t n = 1; n <= count; ++n) {
      // The view is a setting of the window for the sheet it shows, so each worksheet has to be
      // active while its view is read or changed.
      At(worksheets, n)->Call("Activate");
      Dispatch window = Obj(Application(), "ActiveWindow");
      if (on) {
        SavedViews.push_back(window->Get("View"));
        // Saved views are matched by position: worksheet n is entry n - 1. If switching on stopped
        // halfway, the size test on the way back restores only the sheets that have an entry.
        window->Put("View", xlPageBreakPreview);
      } else if (static_cast<size_t>(n) <= SavedViews.size()) {
        window->Put("View", SavedViews[static_cast<size_t>(n - 1)]);
      }
    }
    if (!on) SavedViews.clear();
  } catch (const AutomationError&) {
    // The views switched so far stay as they are.
  }
}

bool TExcelPdfMaker::PrepareAndRun() {
  try {
    // During a per-sheet run neither condition holds, so EffectiveScope and SheetNames stay as
    // RunPerSheet set them.
    if (ScopeIsActiveSheet || OnePass) {
      EffectiveScope = ScopeIsActiveSheet ? 0 : SheetScope == 1 ? 1 : 2;
      SheetNameCount = ReadSheetNames();
    }
    // With nothing to convert the answer is false, which also ends the loop in RunPerSheet. With
    // only document information wanted it is true, though no sheet mark is written.
    if (!ConvertHyperlinks && !ConvertSheetNamesToBookmarks && !ConvertDocInfo) return false;
    if (ConvertHyperlinks) WriteLinks();
    if (ConvertSheetNamesToBookmarks) WriteBookmarks();
    return true;
  } catch (const AutomationError&) {
    return false;
  }
}

bool TExcelPdfMaker::RunPerSheet() {
  EffectiveScope = SheetScope;
  SheetNames.clear();
  // From here on the link and bookmark code sees scope 0 and handles just the active sheet, while
  // EffectiveScope keeps the real scope for page counting and for the restore at the end.
  SheetScope = 0;
  bool result = true;
  try {
    if (EffectiveScope == 1) {
      ReadSheetNames();
      // The loop walks a copy, because SheetNames is a member that ReadSheetNames clears and
      // refills.
      const std::vector<std::string> names = SheetNames;
      for (const auto& name : names) {
        At(Sheets(), name)->Call("Activate");
        if (!(result = PrepareAndRun())) break;
      }
    } else {
      const int64_t count = Sheets()->Get("Count").AsInt();
      for (int64_t n = 1; n <= count; ++n) {
        At(Sheets(), n)->Call("Activate");
        if (!(result = PrepareAndRun())) break;
      }
    }
  } catch (const AutomationError&) {
    result = false;
  }
  // Restored after an automation error too, since SwitchPageBreakView and later runs depend on it.
  SheetScope = EffectiveScope;
  return result;
}

int TExcelPdfMaker::ReadSheetNames() {
  // The count is set only after a full read. When reading fails midway, the names read so far stay
  // and are counted in the return value, and PrepareAndRun stores that value as SheetNameCount.
  SheetNameCount = 0;
  SheetNames.clear();
  try {
    if (EffectiveScope == 0) {
      SheetNames.push_back(ActiveSheet()->Get("Name").AsString());
    } else {
      Dispatch sheets = EffectiveScope == 1 ? SelectedSheets() : Worksheets();
      const int64_t count = sheets->Get("Count").AsInt();
      for (int64_t i = 1; i <= count; ++i) SheetNames.push_back(At(sheets, i)->Get("Name").AsString());
    }
    SheetNameCount = SheetNamesCache = static_cast<int>(SheetNames.size());
  } catch (const AutomationError&) {
  }
  return static_cast<int>(SheetNames.size());
}

int TExcelPdfMaker::SheetPageCount() {
  try {
    // The macro function answers for the active sheet, so callers activate the sheet first. A
    // failure counts as one page, which keeps later page offsets moving.
    return ToInt(Application()->Call("ExecuteExcel4Macro", {Variant("Get.Document(50)")}));
  } catch (const AutomationError&) {
    return 1;
  }
}

int TExcelPdfMaker::PagesBeforeActiveSheet() {
  std::string name;
  int pages = 0;
  try {
    // The sheet is remembered by name because the loop below activates others. Sheets of 2 and 3
    // pages before it give 5. If counting fails midway, the pages counted so far are returned.
    name = ActiveSheet()->Get("Name").AsString();
    Dispatch sheets;
    if (EffectiveScope == 1) sheets = SelectedSheets();
    else if (EffectiveScope == 2 && OnePass) sheets = Worksheets();
    else return 0;
    const int64_t count = sheets->Get("Count").AsInt();
    for (int64_t i = 1; i <= count; ++i) {
      Dispatch sheet = At(sheets, i);
      sheet->Call("Activate");
      // Leaves before adding, so the sheet's own pages are not part of the sum.
      if (sheet->Get("Name").AsString() == name) break;
      pages += SheetPageCount();
    }
  } catch (const AutomationError&) {
  }
  try {
    // Makes the starting sheet active again, as callers go on working with it.
    At(Worksheets(), Variant(name))->Call("Activate");
  } catch (const AutomationError&) {
  }
  return pages;
}

bool TExcelPdfMaker::IsSheetBlank(const Dispatch& sheet) {
  try {
    // Looks for any sign of content: page breaks, a print area, cell text, shapes, merged cells or
    // a fill. Any error means "not blank", so a sheet that cannot be examined keeps its bookmark.
    if (Obj(sheet, "HPageBreaks")->Get("Count").AsInt() != 0 ||
        Obj(sheet, "VPageBreaks")->Get("Count").AsInt() != 0)
      return false;
    if (!Obj(sheet, "PageSetup")->Get("PrintArea").AsString().empty()) return false;
    Dispatch usedCells = Obj(Obj(sheet, "UsedRange"), "Cells");
    Dispatch last = At(usedCells, usedCells->Get("Count"));
    if (!last->Get("Text").AsString().empty()) return false;
    const int64_t lastColumn = last->Get("Column").AsInt();
    Dispatch cells = Obj(sheet, "Cells");
    for (int64_t c = 1; c <= lastColumn; ++c) {
      Dispatch top = cells->Call("Item", {Variant(1), Variant(c)}).AsDispatch();
      if (!top->Get("Text").AsString().empty()) return false;
      // End(xlDown) from an empty first cell jumps to the next filled cell below, or to the last
      // row when there is none. Testing row 1 and that cell covers a column without visiting each
      // row.
      if (!top->Call("End", {Variant(xlDown)}).AsDispatch()->Get("Text").AsString().empty()) return false;
    }
    if (Obj(sheet, "Shapes")->Get("Count").AsInt() != 0) return false;
    // A partly merged sheet returns Null, which is not false, so it counts as content. A mix of
    // fill colours fails the comparison below in the same way.
    if (!IsFalse(cells->Get("MergeCells"))) return false;
    return Is(Obj(Obj(sheet, "UsedRange"), "Interior")->Get("ColorIndex"), xlNone);
  } catch (const AutomationError&) {
    return false;
  }
}

void TExcelPdfMaker::PinRowHeights() {
  int64_t count = 0;
  try {
    count = Sheets()->Get("Count").AsInt();
  } catch (const AutomationError&) {
    return;
  }
  for (int64_t n = 1; n <= count; ++n) {
    try {
      // A sheet without a used range, such as a chart sheet, raises an error here and the loop
      // moves on to the next.
      Dispatch rows = Obj(Obj(At(Sheets(), n), "UsedRange"), "Rows");
      const int64_t rowCount = rows->Get("Count").AsInt();
      for (int64_t j = 1; j <= rowCount; ++j) {
        Dispatch row = At(rows, j);
        // Writing a height back looks idle, but Excel treats it as set by hand and stops fitting
        // the row to its content, so the tops and heights read later stay put.
        row->Put("RowHeight", row->Get("RowHeight"));
      }
    } catch (const AutomationError&) {
      // The next sheet is pinned all the same.
    }
  }
}

int TExcelPdfMaker::ActiveCellPageNumber() {
  int page = 1;
  try {
    Dispatch sheet = ActiveSheet();
    Dispatch vBreaks = Obj(sheet, "VPageBreaks"), hBreaks = Obj(sheet, "HPageBreaks");
    const int64_t vCount = vBreaks->Get("Count").AsInt(), hCount = hBreaks->Get("Count").AsInt();
    // A step is the number of pages skipped when crossing one break. With 2 horizontal breaks and
    // 1 vertical break, printing down then over gives columnStep 3. A cell past the vertical and
    // the first horizontal break is then on page 1 + 3 + 1 = 5; printing over then down gives 1 +
    // 1 + 2 = 4.
    int columnStep = 1, rowStep = 1;
    if (Is(Obj(sheet, "PageSetup")->Get("Order"), xlDownThenOver)) columnStep = static_cast<int>(hCount) + 1;
    else rowStep = static_cast<int>(vCount) + 1;
    Dispatch cell = Obj(Application(), "ActiveCell");
    const int64_t column = cell->Get("Column").AsInt(), row = cell->Get("Row").AsInt();
    for (int64_t n = 1; n <= vCount; ++n) {
      // A break's location is the first cell after it, so a cell in that very column is already on
      // the next page. Leaving at the first break beyond the cell relies on the breaks being in
      // ascending order.
      if (Obj(At(vBreaks, n), "Location")->Get("Column").AsInt() > column) break;
      page += columnStep;
    }
    for (int64_t n = 1; n <= hCount; ++n) {
      if (Obj(At(hBreaks, n), "Location")->Get("Row").AsInt() > row) break;
      page += rowStep;
    }
  } catch (const AutomationError&) {
  }
  return page;
}

// The first (or last) column or row of the active cell's page along one axis.
int TExcelPdfMaker::CellBound(const Dispatch& breaks, const char* axis, bool first) {
  if (!breaks) return 0;
  try {
    const int64_t a = Obj(Application(), "ActiveCell")->Get(axis).AsInt();
    const int64_t count = breaks->Get("Count").AsInt();
    // Breaks at 5 and 9 with the cell at 6 give first 5 and last 8. A cell at 2 gives 1 and 4, and
    // a cell at 12 gives 9 and -1, where -1 means no break follows. With no breaks at all the
    // first bound is 0, which ReadHyperlinkInfo turns into 1. A missing collection or an error
    // gives 0 for either bound.
    int64_t result = first ? 0 : -1;
    for (int64_t n = 1; n <= count; ++n) {
      const int64_t at = Obj(At(breaks, n), "Location")->Get(axis).AsInt();
      if (first) {
        if (at > a) return n == 1 ? 1 : static_cast<int>(result);
        result = at;
      } else if (at > a) {
        return static_cast<int>(at - 1);
      }
    }
    return static_cast<int>(result);
  } catch (const AutomationError&) {
    return 0;
  }
}

// These four read the breaks that CollectSheetLinks stored for the current sheet and the active
// cell, so both have to belong to the link being placed.
int TExcelPdfMaker::PageFirstColumn() { return CellBound(SheetVPageBreaks, "Column", true); }
int TExcelPdfMaker::PageLastColumn() { return CellBound(SheetVPageBreaks, "Column", false); }
int TExcelPdfMaker::PageFirstRow() { return CellBound(SheetHPageBreaks, "Row", true); }
int TExcelPdfMaker::PageLastRow() { return CellBound(SheetHPageBreaks, "Row", false); }

// ---- link placement -------------------------------------------------------------------

void TExcelPdfMaker::ReadHyperlinkInfo(ExcelHyperLinkInfo& info, const Dispatch& hyperlink, int sheetPages) {
  try {
    bool shape = false;
    try {
      // Only a link on cells has a Range; for one on a shape this read fails, and the Shape object
      // supplies position and size instead.
      Obj(hyperlink, "Range")->Get("Row");
    } catch (const AutomationError&) {
      shape = true;
    }
    Dispatch range = shape ? nullptr : Obj(hyperlink, "Range");
    Dispatch object = shape ? Obj(hyperlink, "Shape") : range;
    if (!shape) {
      info.Row = ToInt(range->Get("Row"));
      info.Column = ToInt(range->Get("Column"));
    }
    info.Height = Num(object->Get("Height"));
    info.Width = Num(object->Get("Width"));
    if (!shape) {
      Dispatch cells = Obj(range, "Cells");
      // Selects the link's first cell, because the page number, the page bounds and the merged
      // area below are all taken from the active cell.
      Obj(ActiveSheet(), "Cells")->Call("Item", {cells->Get("Row"), cells->Get("Column")}).AsDispatch()->Call("Select");
      info.MergeCells = range->Get("MergeCells");
    }
    double originTop = 0, originLeft = 0;
    if (std::string area = SheetPageSetup->Get("PrintArea").AsString(); !area.empty()) {
      // Positions are measured from the top left of the print area: "$B$3:$F$20" becomes "B3",
      // whose Top and Left are subtracted. Without a print area the origin stays at 0.
      area = Before(Without(area, "$"), ':');
      Dispatch origin = Obj(ActiveSheet(), "Range", {Variant(area)});
      originTop = Num(origin->Get("Top"));
      originLeft = Num(origin->Get("Left"));
    }
    info.LeftMargin = Num(SheetPageSetup->Get("LeftMargin"));
    info.TopMargin = Num(SheetPageSetup->Get("TopMargin"));
    info.RightMargin = Num(SheetPageSetup->Get("RightMargin"));
    info.BottomMargin = Num(SheetPageSetup->Get("BottomMargin"));
    info.PaperSize = SheetPageSetup->Get("PaperSize");
    const bool landscape = Is(SheetPageSetup->Get("Orientation"), xlLandscape);
    // Paper sizes are stored upright, so landscape swaps them: code 9 gives a page 595 high and
    // 842 wide.
    info.PageHeight = landscape ? PaperWidthPoints(info.PaperSize) : PaperHeightPoints(info.PaperSize);
    info.PageWidth = landscape ? PaperHeightPoints(info.PaperSize) : PaperWidthPoints(info.PaperSize);
    Dispatch placed = object;
    if (IsTrue(info.MergeCells))
      placed = Obj(ActiveSheet(), "Range", {Variant(Without(range->Get("Address").AsString(), "$"))});
    const double left = Num(placed->Get("Left")) - originLeft, top = Num(placed->Get("Top")) - originTop;
    // A is the later X axis and B the Y axis. On a landscape page the axes are turned, so the
    // distance from the top goes into A and the distance from the left into B.
    info.OffsetA = landscape ? top : left;
    info.OffsetB = landscape ? left : top;
    if (IsTrue(info.MergeCells)) {
      MergedAreaExtent(info, landscape ? 2 : 1);
    } else if (shape) {
      info.ExtentA = info.Width;
      info.ExtentB = info.Height;
    }
    info.SheetPages = sheetPages;
    info.Page = ActiveCellPageNumber();
    info.PageFirstRow = PageFirstRow();
    info.PageLastRow = PageLastRow();
    info.PageFirstColumn = PageFirstColumn();
    info.PageLastColumn = PageLastColumn();
    info.BorderOffset = 0;
    try {
      // A link on a shape has no Range, so this throws and the border offset ends up 0.
      Dispatch borders = Obj(range ? range : Obj(hyperlink, "Range"), "Borders");
      double w = 0;
      try {
        w = Num(borders->Get("Weight"));
      } catch (const AutomationError&) {
      }
      if (borders->Get("Count").AsInt() != 0 && w != 0) {
        const int d = info.Column - info.PageFirstColumn;
        // With weight 2 and a link two columns right of the page's first column, the offset is 2 *
        // 2 + 2 = 6.
        info.BorderOffset = w * d + (d <= 1 ? 4 : d <= 3 ? 2 : 4);
      }
    } catch (const AutomationError&) {
      info.BorderOffset = 0;
    }
    if (info.PageFirstRow == 0) info.PageFirstRow = 1;
    if (info.PageFirstColumn == 0) info.PageFirstColumn = 1;
    // Skipped when no break follows, as -1 is no column. Otherwise ExtentA becomes the width from
    // the page's first column to the right edge of its last one, replacing what was set above.
    if (info.PageLastColumn >= 0) {
      Dispatch cells = Obj(ActiveSheet(), "Cells");
      auto cell = [&](int row, int column) {
        return cells->Call("Item", {Variant(row), Variant(column)}).AsDispatch();
      };
      Dispatch first = cell(info.PageFirstRow, info.PageFirstColumn);
      Dispatch last = cell(info.PageFirstRow, info.PageLastColumn);
      info.ExtentA = static_cast<double>(Int(last->Get("Left"))) + Num(last->Get("Width")) -
                     static_cast<double>(Int(first->Get("Left")));
    }
    // Still a percentage here; ComputeLinkRect turns it into a factor.
    info.Zoom = Num(SheetPageSetup->Get("Zoom"));
    try {
      if (!shape) {
        // Font and alignment are optional. Cells with mixed formatting can return Null, and a
        // failed read keeps the fields read before it and still lets the link be classified.
        Dispatch font = Obj(range, "Font");
        info.Font.Name = font->Get("Name").AsString();
        info.Font.Size = ToInt(font->Get("Size"));
        info.Font.Italic = IsTrue(font->Get("Italic"));
        info.Font.Strikethrough = IsTrue(font->Get("Strikethrough"));
        info.Font.Bold = IsTrue(font->Get("Bold"));
        info.Font.HorizontalAlignment = range->Get("HorizontalAlignment");
        info.Font.VerticalAlignment = range->Get("VerticalAlignment");
        info.Font.WrapText = range->Get("WrapText");
        info.Font.Orientation = range->Get("Orientation");
        info.Font.StyleHorizontalAlignment = Obj(range, "Style")->Get("HorizontalAlignment");
        info.Font.ShrinkToFit = IsTrue(range->Get("ShrinkToFit"));
      }
    } catch (const AutomationError&) {
    }
    ClassifyLink(info, hyperlink);
  } catch (const AutomationError&) {
    // The link keeps what was read; without its classification it gets no mark.
  }
}

void TExcelPdfMaker::MergedAreaExtent(ExcelHyperLinkInfo& info, int mode) {
  try {
    // Needs the link's cell to be active. One extent is a far edge (offset plus width) and the
    // other a plain height; AlignLinkRect subtracts the offset again to get the width. Mode 1 is
    // portrait, mode 2 landscape.
    Dispatch area = Obj(Obj(Application(), "ActiveCell"), "MergeArea");
    const double width = Num(area->Get("Width")), height = Num(area->Get("Height"));
    if (mode == 1) {
      info.ExtentA = info.OffsetA + width;
      info.ExtentB = height;
    } else {
      info.ExtentB = info.OffsetB + width;
      info.ExtentA = height;
    }
  } catch (const AutomationError&) {
  }
}

void TExcelPdfMaker::ApplyPageCentering(ExcelHyperLinkInfo& info) {
  try {
    Dispatch used = Obj(ActiveSheet(), "UsedRange");
    if (IsTrue(SheetPageSetup->Get("CenterHorizontally"))) {
      const double u = static_cast<double>(Int(used->Get("Width")));
      // Replaces the margin with the position of the centred content: a page 612 wide with 400
      // used and a margin of 50 gives 106 - 50 - 6 = 50. Content wider than the page is held at 0.
      // It has to run before ComputeLinkRect, which adds these margins.
      info.LeftMargin = std::max(0.0, (info.PageWidth - u) / 2 - info.LeftMargin - 6);
    }
    if (IsTrue(SheetPageSetup->Get("CenterVertically"))) {
      const double v = static_cast<double>(Int(used->Get("Height")));
      const double top = (info.PageHeight - v) / 2 + info.TopMargin;
      // A page 792 high with 500 used and a margin of 54 gives 146 + 54 = 200. When the content is
      // so tall that the result is negative, the old margin plus 5 is used.
      info.TopMargin = top < 0 ? info.TopMargin + 5 : top;
    }
  } catch (const AutomationError&) {
  }
}

std::pair<double, double> TExcelPdfMaker::MeasureLinkText(const std::string& text, const FontInfo& font) {
  // The measurer is created at the first link with text and kept for the later ones.
  if (!TextMeasurer) TextMeasurer = MakeFontTextMeasurer();
  const TextExtent e = TextMeasurer->Measure(text, font.Name, font.Size, font.Bold, font.Italic);
  // The width gets some room on top of the measured text: 50 measured at size 12 gives 50 + 6 + 3
  // = 59.
  return {e.cx + 6 + font.Size / 4.0, static_cast<double>(e.cy + e.descent)};
}

bool TExcelPdfMaker::TextFitsOneLine(const ExcelHyperLinkInfo& info) {
  // True only when the text is drawn in one line at its own width. Shrinking, wrapping,
  // distributing, justifying and filling all change that width, and then the cell's width is used
  // instead. A mixed WrapText is not false, so it also counts as not fitting.
  const Variant& style = info.Font.StyleHorizontalAlignment;
  return !info.Font.ShrinkToFit && IsFalse(info.Font.WrapText) && !Is(style, xlDistributed) &&
         !Is(style, xlJustify) && !Is(style, xlFill);
}

void TExcelPdfMaker::AlignLinkRect(ExcelHyperLinkInfo& info, int mode, double t) {
  // Narrows the cell's rectangle to the text inside it. Here w is the cell width, t the measured
  // text width, and the font size f stands in for the text height. In mode 1 text runs along X; in
  // mode 2, landscape, it runs along Y.
  double w = info.Width;
  const double h = info.Height, f = info.Font.Size;
  auto set = [](float& field, double value) { field = static_cast<float>(value); };
  const Variant& horizontal = info.Font.HorizontalAlignment;
  const Variant& vertical = info.Font.VerticalAlignment;
  if (mode == 1) {
    if (IsTrue(info.MergeCells)) w = std::abs(info.ExtentA - info.OffsetA);
    // A cell 200 wide at X1 = 100 with text 80 wide gives 160 to 240 when centred and 223 to 303
    // when aligned right. Text wider than the cell spills to the left, and right-aligned text is
    // stopped at 0.
    if (Is(horizontal, xlCenter)) {
      set(info.X1, w > t ? info.X1 + w / 2 - t / 2 : info.X1 - (t - w) / 2);
      set(info.X2, info.X1 + t);
    } else if (Is(horizontal, xlRight)) {
      set(info.X2, info.X1 + w + 3);
      set(info.X1, w > t ? info.X1 + w - t + 3 : info.X1 - (t - w) + 3);
      if (info.X1 < 0) info.X1 = 0;
    }
    if (info.TextToDisplay.empty()) return;
    if (Is(vertical, xlCenter)) {
      // Y grows upwards here and Y1 is the upper edge. A cell 30 high with font size 12 moves each
      // edge inwards by 9; a font taller than the cell moves them outwards by half the difference.
      const double d = f < h ? h - f : f - h;
      const double sign = f < h ? 1 : -1;
      set(info.Y1, info.Y1 - sign * d / 2);
      set(info.Y2, info.Y2 + sign * d / 2);
    } else if (Is(vertical, xlTop)) {
      // Text at the top raises the lower edge; the branch below lowers the upper edge for bottom
      // and other alignments.
      if (f < h) set(info.Y2, info.Y2 + (h - f));
    } else if (f < h) {
      set(info.Y1, info.Y1 - (h - f));
    }
    return;
  }
  if (info.TextToDisplay.empty()) return;
  // In landscape MergedAreaExtent stored the far edge in ExtentB, so the width is recovered from B
  // here.
  if (IsTrue(info.MergeCells)) w = std::abs(info.ExtentB - info.OffsetB);
  if (Is(horizontal, xlCenter)) {
    set(info.Y1, w > t ? info.Y1 + w / 2 - t / 2 : info.Y1 - (t - w) / 2);
    set(info.Y2, info.Y1 + t);
  } else if (Is(horizontal, xlRight)) {
    // Y2 is taken from the cell's start before Y1 moves: Y1 = 100, w = 200 and t = 80 give Y2 =
    // 300 and then Y1 = 220. Swapping these steps would shift Y2 as well.
    if (w > t) {
      set(info.Y2, info.Y1 + w);
      if (info.Y1 < 0) info.Y1 = 0;
      set(info.Y1, info.Y1 + w - t);
    } else {
      set(info.Y1, info.Y1 - (t - w));
      if (info.Y1 < 0) info.Y1 = 0;
      set(info.Y2, info.Y1 + t);
    }
  }
  // In landscape X grows down the sheet, so top alignment pulls X2 in and bottom alignment pushes
  // X1 on, the reverse of the portrait signs.
  if (Is(vertical, xlCenter)) {
    if (f < h) {
      const double d = h - f;
      set(info.X1, info.X1 + d / 2 + 1);
      set(info.X2, info.X2 - d / 2 - 1);
    } else {
      const double d = f - h;
      set(info.X1, info.X1 - d / 2 + 1);
      set(info.X2, info.X2 + d / 2 - 1);
    }
  } else if (Is(vertical, xlTop)) {
    if (f < h) set(info.X2, info.X2 - (h - f));
  } else if (f < h) {
    set(info.X1, info.X1 + (h - f));
  }
}

void TExcelPdfMaker::ComputeLinkRect(ExcelHyperLinkInfo& info) {
  auto set = [](float& field, double value) { field = static_cast<float>(value); };
  // Turns 75 into 0.75, and 0 into 1. The field is changed in place, so this has to run once per
  // link.
  if (info.Zoom != 0) info.Zoom /= 100;
  if (info.Zoom == 0) info.Zoom = 1;
  const double z = info.Zoom;
  Dispatch sheet = ActiveSheet();
  const std::string area = Obj(sheet, "PageSetup")->Get("PrintArea").AsString();
  // The printed width is that of the print area, or of the used cells when none is set; landscape
  // pages are scaled by it.
  const double a = Num((area.empty() ? Obj(sheet, "UsedRange") : Obj(sheet, "Range", {Variant(Without(area, "$"))}))
                           ->Get("Width"));
  double tw = info.ExtentA, th = info.ExtentB;
  if (!info.TextToDisplay.empty()) {
    try {
      std::tie(tw, th) = MeasureLinkText(info.TextToDisplay, info.Font);
    } catch (const std::exception&) {
      // Text that cannot be measured gets zero size, and the link is still placed.
      tw = th = 0;
    }
  }
  // The first cell of the link's page. On later pages its position is subtracted, so that
  // coordinates count from the top of that page and not of the sheet.
  Dispatch c = Obj(sheet, "Cells")->Call("Item", {Variant(info.PageFirstRow), Variant(info.PageFirstColumn)}).AsDispatch();
  const double cTop = Num(c->Get("Top")), cLeft = Num(c->Get("Left"));
  std::optional<int> paper = PaperCode(info.PaperSize);
  const int code = paper.value_or(0);

  if (Is(SheetPageSetup->Get("Orientation"), xlLandscape)) {
    double s = 1;
    const double p = info.PageWidth;
    switch (code) {
      // These paper codes keep the scale at 1; each of them gets its own shift from
      // LandscapePaperCorrection at the end.
      case 8: case 9: case 12: case 13: case 121: case 155: case 156: case 169: break;
      default:
        // Content 1000 wide on a page of 792 gives 0.792, while from twice the page width on a
        // fixed 0.986 is used. Narrower content is stretched only when the zoom is not 1.
        if (a > p) s = a / p >= 2 ? 0.986 : p / a;
        else if (p > a && z != 1) s = p / a + 0.005;
    }
    // k shifts the position down the page but not the link's height, as X2 is built from X1
    // afterwards. On page 1 with zoom 1, OffsetA 100, height 15 and top margin 54, X1 is 99.4 + 54
    // = 153.4 and X2 is 168.4, before alignment and paper correction.
    const double k = LandscapeZoomFactor(z);
    if (info.Page > 1) {
      set(info.Y1, info.OffsetB - cLeft);
      if (s == 1) set(info.Y1, 1.05 * info.Y1);
      else set(info.Y1, info.OffsetB);
      if (info.OffsetA > cTop) set(info.X1, info.OffsetA - cTop);
    } else {
      set(info.Y1, s == 1 ? 1.05 * info.OffsetB : info.OffsetB);
      set(info.X1, info.OffsetA);
    }
    const bool fits = TextFitsOneLine(info);
    // Both far edges are computed again below from X1 and Y1, so in landscape what lasts from the
    // alignment is where the near edges went.
    if (fits) AlignLinkRect(info, 2, tw);
    set(info.Y1, info.Y1 * s);
    set(info.Y2, info.Y1 + (fits ? tw : info.Width));
    set(info.X1, info.X1 * k);
    set(info.X2, info.X1 + info.Height);
    set(info.X1, info.X1 * z + info.TopMargin);
    set(info.X2, info.X2 * z + info.TopMargin);
    set(info.Y1, info.Y1 * z + info.LeftMargin);
    set(info.Y2, info.Y2 * z + info.LeftMargin);
    // The correction moves only X1, so X2 has to be set again; the link is then one font size
    // high.
    if (paper && LandscapePaperCorrection(code, info.PageHeight, info.X1)) set(info.X2, info.X1 + info.Font.Size);
    return;
  }

  const double k = PortraitZoomFactor(z);
  set(info.Y1, info.OffsetB);
  // Below, Y is turned over, since PDF counts up from the bottom of the page while Excel counts
  // down from the top.
  if (info.Page > 1 && info.OffsetB > cTop) set(info.Y1, info.OffsetB - cTop);
  const double offset = PortraitZoomOffset(z, info.PageHeight, code);
  set(info.Y1, info.PageHeight - info.Y1);
  set(info.Y2, info.Y1 - info.Height);
  double e = 0;
  // With page height 792, OffsetB 100 and height 15, the edges start at 692 and 677, and e = 100 *
  // 0.018 = 1.8 lifts both. With top margin 54 and offset 1 they end at 640.8 and 625.8, leaving
  // alignment aside.
  if (z == 1) {
    e = (info.PageHeight - info.Y1) * 0.018002375;
    set(info.Y1, info.Y1 + e);
  }
  if (info.Page > 1 && info.Y1 > info.PageHeight) set(info.Y1, info.Y1 - cTop);
  set(info.Y1, info.Y1 * k);
  set(info.Y2, (info.Y2 + e) * k);
  if (info.Page > 1 && info.OffsetA >= cLeft) set(info.X1, 1.05 * (info.OffsetA - cLeft));
  else set(info.X1, 1.05 * info.OffsetA);
  // X2 is set before aligning, since left-aligned text keeps it as it is. Alignment works in
  // unscaled units; zoom and margins follow.
  if (TextFitsOneLine(info)) {
    set(info.X2, info.X1 + tw);
    AlignLinkRect(info, 1, tw);
  } else {
    set(info.X2, info.X1 + info.Width);
  }
  set(info.Y1, info.Y1 * z - info.TopMargin + offset);
  set(info.Y2, info.Y2 * z - info.TopMargin + offset);
  set(info.X1, info.X1 * z + info.LeftMargin);
  set(info.X2, info.X2 * z + info.LeftMargin);
}

// ---- links and named destinations ---------------------------------------------------

void TExcelPdfMaker::WriteLinks() {
  try {
    // Row heights are fixed before anything is measured, as each link's position depends on the
    // rows above it.
    PinRowHeights();
    CollectLinks();
    // Counts the pages of the sheets already passed: sheets of 2, 3 and 1 pages start at offsets
    // 0, 2 and 5.
    int offset = 0;
    if (SheetScope == 0) {
      if (Obj(ActiveSheet(), "Hyperlinks")->Get("Count").AsInt() > 0 && !LinkLists.empty())
        WriteSheetLinks(0, LinkLists[0].Links);
    } else if (SheetScope == 1) {
      if (SheetNamesCache == 0) SheetNamesCache = ReadSheetNames();
      for (size_t i = 0; i < static_cast<size_t>(SheetNamesCache) && i < LinkLists.size(); ++i) {
        if (LinkLists[i].LinkCount != 0) {
          At(Sheets(), Variant(LinkLists[i].SheetName))->Call("Activate");
          WriteSheetLinks(offset, LinkLists[i].Links);
        }
        // Added for sheets without links too, as their pages still come before the next sheet.
        offset += LinkLists[i].SheetPages;
      }
    } else {
      const int64_t count = Sheets()->Get("Count").AsInt();
      for (int64_t n = 1; n <= count && static_cast<size_t>(n) <= LinkLists.size(); ++n) {
        // Writing a link may activate its target's sheet, so each sheet is activated anew. Entry n
        // - 1 belongs to sheet n because CollectLinks went through the same collection in the same
        // order; the size test covers a collection that stopped early.
        At(Sheets(), n)->Call("Activate");
        WriteSheetLinks(offset, LinkLists[static_cast<size_t>(n - 1)].Links);
        offset += LinkLists[static_cast<size_t>(n - 1)].SheetPages;
      }
    }
  } catch (const AutomationError&) {
  }
  // Runs after an error as well, so no entries are left for the next sheet of a per-sheet run.
  FreeLinkLists();
}

void TExcelPdfMaker::CollectLinks() {
  if (PreloadNames) NamesCount = ReadWorkbookNames();
  LinkLists.clear();
  try {
    if (SheetScope == 0) {
      Dispatch sheet = ActiveSheet();
      const int64_t count = Obj(sheet, "Hyperlinks")->Get("Count").AsInt();
      // Leaves LinkLists empty, which is why WriteLinks tests for that before using the first
      // entry.
      if (count == 0) return;
      LinkInfoList& list = LinkLists.emplace_back();
      list.SheetName = sheet->Get("Name").AsString();
      list.LinkCount = 1;
      list.SheetCount = 1;
      list.SheetPages = SheetPageCount();
      CollectSheetLinks(list);
    } else {
      Dispatch sheets = SheetScope == 1 ? SelectedSheets() : Sheets();
      // Entries grow with the sheets actually read, so a count the
      // application got wrong sizes nothing.
      const int64_t n = sheets->Get("Count").AsInt();
      for (int64_t i = 1; i <= n; ++i) {
        At(sheets, i)->Call("Activate");
        // The reference holds only until the next entry is added, since growing the vector may
        // move its elements; it is taken anew in each pass.
        LinkInfoList& list = LinkLists.emplace_back();
        // Only the first entry carries the number of sheets; for a selection it is filled in after
        // the loop.
        if (SheetScope == 2 && i == 1) list.SheetCount = static_cast<int>(n);
        list.SheetPages = SheetPageCount();
        list.SheetName = ActiveSheet()->Get("Name").AsString();
        list.LinkCount = ToInt(Obj(ActiveSheet(), "Hyperlinks")->Get("Count"));
        if (list.LinkCount > 0) CollectSheetLinks(list);
      }
      if (SheetScope == 1 && n > 0) LinkLists[0].SheetCount = static_cast<int>(n);
    }
  } catch (const AutomationError&) {
    // The sheets after the failing one stay without links.
  }
}

bool TExcelPdfMaker::CollectSheetLinks(LinkInfoList& list) {
  try {
    Dispatch sheet = At(Sheets(), ActiveSheet()->Get("Name"));
    sheet->Call("Activate");
    Dispatch hyperlinks = Obj(sheet, "Hyperlinks");
    const int64_t count = hyperlinks->Get("Count").AsInt();
    list.Links.clear();
    // ReadHyperlinkInfo, the page bound methods and ComputeLinkRect all read these members, so
    // they have to be set before the first link.
    SheetVPageBreaks = Obj(sheet, "VPageBreaks");
    SheetHPageBreaks = Obj(sheet, "HPageBreaks");
    SheetPageSetup = Obj(sheet, "PageSetup");
    SheetPageSetup->Get("Order");
    const int pages = SheetPageCount();
    for (int64_t i = 1; i <= count; ++i) {
      Dispatch hyperlink = At(hyperlinks, i);
      ExcelHyperLinkInfo& info = list.Links.emplace_back();
      ReadHyperlinkInfo(info, hyperlink, pages);
      // A link that cannot be placed is left out alone; the sheet's others still are.
      try {
        // Centring comes first because it changes the margins that ComputeLinkRect adds to the
        // rectangle.
        if (IsTrue(SheetPageSetup->Get("CenterHorizontally")) || IsTrue(SheetPageSetup->Get("CenterVertically")))
          ApplyPageCentering(info);
        ComputeLinkRect(info);
      } catch (const AutomationError&) {
        info.Write = false;
      }
    }
    return true;
  } catch (const AutomationError&) {
    return false;
  }
}

int TExcelPdfMaker::ReadWorkbookNames() {
  NamesList.clear();
  try {
    Dispatch names = Obj(Obj(Application(), "ActiveWorkbook"), "Names");
    const int64_t count = names->Get("Count").AsInt();
    for (int64_t i = 1; i <= count; ++i) {
      Dispatch name = At(names, i);
      NamesList.push_back({name->Get("Name").AsString(), name->Get("RefersTo").AsString()});
    }
    // After a failure the method returns 0, although names read before it remain in NamesList.
    return static_cast<int>(NamesList.size());
  } catch (const AutomationError&) {
    return 0;
  }
}

void TExcelPdfMaker::ClassifyLink(ExcelHyperLinkInfo& info, const Dispatch& hyperlink) {
  // Decides how a link is written: 0 web address, 1 PDF file, 2 place in the workbook, 3 file to
  // launch. The order of the tests matters: a PDF link with a SubAddress stays kind 1, and
  // LinkActionText then uses the SubAddress as a destination in that file.
  info.Address = hyperlink->Get("Address").AsString();
  info.SubAddress = hyperlink->Get("SubAddress").AsString();
  try {
    info.TextToDisplay = hyperlink->Get("TextToDisplay").AsString();
  } catch (const AutomationError&) {
    info.TextToDisplay.clear();
  }
  auto escapeBlanksAndCommas = [](const std::string& s) {
    return text::ReplaceAll(text::ReplaceAll(s, " ", "%20"), ",", "%2C");
  };
  if (IsWebAddress(hyperlink)) {
    info.Address = escapeBlanksAndCommas(info.Address);
    info.Kind = 0;
    info.Write = true;
  } else if (IsPdfFileAddress(hyperlink)) {
    info.Kind = 1;
    info.Write = true;
  } else if (!info.SubAddress.empty()) {
    info.Kind = 2;
    const std::string p = Without(info.SubAddress, "'");
    if (p.find('!') != std::string::npos) {
      // "'My Sheet'!A1" loses its quotes and yields "My Sheet". The link is written only if that
      // sheet is among those being converted, as otherwise its target has no page.
      info.Write = IsListedSheet(Before(p, '!'));
    } else if (IsListedSheet(p)) {
      info.Write = true;
    } else {
      // No sheet is named, so this may be a defined name. "=Data!$B$2" is reduced to "Data" for
      // the test, while TargetRef keeps the full text for ResolveLinkTarget. An unknown name gives
      // an empty reference and fails the test.
      info.TargetRef = FindDefinedName(p).RefersTo;
      const std::string ref = Without(info.TargetRef, "'=$");
      if (ref.find('!') != std::string::npos && IsListedSheet(Before(ref, '!'))) info.Write = true;
    }
  } else {
    info.Address = escapeBlanksAndCommas(info.Address);
    info.Kind = 3;
    info.Write = true;
  }
}

bool TExcelPdfMaker::IsListedSheet(const std::string& name) const {
  // Case is ignored, as Excel does for sheet names. The loop is bounded by SheetNameCount as well,
  // because a failed read can leave more names than are counted.
  const std::string lower = text::LowerCase(name);
  for (size_t i = 0; i < SheetNames.size() && i < static_cast<size_t>(std::max(SheetNameCount, 0)); ++i)
    if (text::LowerCase(SheetNames[i]) == lower) return true;
  return false;
}

NamesListInfo TExcelPdfMaker::FindDefinedName(const std::string& name) {
  try {
    Dispatch names = Obj(Workbook, "Names");
    const int64_t count = names->Get("Count").AsInt();
    for (int64_t i = 1; i <= count; ++i) {
      Dispatch item = At(names, i);
      // The name has to match exactly, including case. Without a match, or after an error, an
      // empty entry is returned.
      if (item->Get("Name").AsString() == name) return {name, item->Get("RefersTo").AsString()};
    }
  } catch (const AutomationError&) {
  }
  return {};
}

void TExcelPdfMaker::WriteSheetLinks(int pageOffset, std::vector<ExcelHyperLinkInfo>& links) {
  Dispatch sheet = At(Sheets(), ActiveSheet()->Get("Name"));
  const int64_t count = Obj(sheet, "Hyperlinks")->Get("Count").AsInt();
  if (count == 0) return;
  sheet->Call("Activate");
  const std::string colour = ColorText(LinkColorValue(LinkColor));
  for (int64_t k = 1; k <= count && static_cast<size_t>(k) <= links.size(); ++k) {
    const ExcelHyperLinkInfo& info = links[static_cast<size_t>(k - 1)];
    if (!info.Write) continue;
    try {
      // Has to come before the mark is written: for a link within the workbook this call writes
      // the destination's own mark, which would otherwise land in the middle of the link's.
      std::string mark = LinkActionText(info) + CRLF;
      mark += CornerLinkText(info.X1, info.Y1, info.X2, info.Y2, info.Page + pageOffset, LinkType, LinkStyle,
                             LinkHighlight, colour);
      mark += "/Subtype /Link" + CRLF + "/F 4" + CRLF + "/ANN pdfmark" + CRLF;
      WriteMark(mark);
    } catch (const AutomationError&) {
      // Only this link is left out.
    }
  }
  links.clear();
}

std::string TExcelPdfMaker::LinkActionText(const ExcelHyperLinkInfo& info) {
  // Returns the opening part of a mark; WriteSheetLinks adds the rectangle and the closing "/ANN
  // pdfmark".
  switch (info.Kind) {
    case 0:
      return "[/Action << /Subtype /URI\r\n/URI (" + EscapePdfString(info.Address) + ") >>";
    case 1: {
      std::string text = "[/Action /GoToR \r\n/File(" + EscapePdfString(PathToPdfFileSpec(info.Address)) + ")";
      if (!info.SubAddress.empty()) text += "/Dest(" + EscapePdfString(info.SubAddress) + ") cvn" + CRLF;
      else text += "/Page 1 /View[/XYZ null null null]";
      return text;
    }
    case 2: {
      // The name goes through the destination-name routine, as Ghostscript
      // copies it unescaped into the document's name tree.
      const std::string name = PdfDestName(info.SubAddress + "_VarnelDest");
      WriteNamedDest(name, ResolveLinkTarget(info));
      return "[/Action/GoTo \r\n/Dest(" + name + ") cvn" + CRLF;
    }
    default:
      return "[/Action /Launch" + CRLF + "/File(" + EscapePdfString(PathToPdfFileSpec(info.Address)) + ")";
  }
}

int TExcelPdfMaker::ResolveLinkTarget(const ExcelHyperLinkInfo& info) {
  std::string sheetName, reference;
  // "'My Sheet'!C5" gives sheet "My Sheet" and cell "C5". Otherwise the defined name's target is
  // used: "=Data!$B$2" gives "Data" and "B2". With neither, the result is 0.
  if (info.SubAddress.find('!') != std::string::npos) {
    sheetName = Without(Before(info.SubAddress, '!'), "'");
    reference = info.SubAddress.substr(info.SubAddress.find('!') + 1);
  } else if (info.TargetRef.find('!') != std::string::npos) {
    sheetName = Without(Before(info.TargetRef, '!'), "'=");
    reference = Without(info.TargetRef.substr(info.TargetRef.find('!') + 1), "$");
  } else {
    return 0;
  }
  try {
    At(Sheets(), Variant(sheetName))->Call("Activate");
    Obj(ActiveSheet(), "Range", {Variant(reference)})->Call("Select");
    // Taken in a separate step because PagesBeforeActiveSheet activates other sheets, and the
    // order of two calls within one sum is not fixed. Page 2 of a sheet with 5 pages before it
    // gives 7.
    const int page = ActiveCellPageNumber();
    return page + PagesBeforeActiveSheet();
  } catch (const AutomationError&) {
    return 0;
  }
}

void TExcelPdfMaker::WriteNamedDest(const std::string& name, int page) {
  // The first page given for a name stands; later calls with the same name write nothing, so many
  // links can share one target.
  if (IsDestWritten(name)) return;
  WrittenDests.insert(name);
  WriteMark("[/Dest(" + name + ") cvn" + CRLF + "/Page " + std::to_string(page) + CRLF + "/DEST pdfmark" + CRLF);
}

bool TExcelPdfMaker::IsDestWritten(const std::string& name) const { return WrittenDests.contains(name); }

void TExcelPdfMaker::FreeLinkLists() {
  for (auto& list : LinkLists) list.Links.clear();
  LinkLists.clear();
}

// ---- outline and document information ----------------------------------------------

namespace {

// "North East" becomes "North_EastVarnelDest". Link targets end in "_VarnelDest" instead, which
// keeps the two kinds of name apart.
std::string DestNameOf(const std::string& sheetName) { return text::ReplaceAll(sheetName, " ", "_") + "VarnelDest"; }

}  // namespace

void TExcelPdfMaker::WriteBookmarks() {
  bookmarks_.clear();
  try {
    if (SheetScope == 0) BookmarkOfActiveSheet();
    else if (SheetScope == 1) BookmarksOfSelectedSheets();
    else BookmarksOfAllSheets();
    for (const auto& entry : bookmarks_) {
      // In pdfmark a negative count means the entry starts closed. Entries without children have
      // no count.
      std::string mark = entry.ChildCount < 1 ? "["
                         : "\r\n[/Count " + std::to_string(IsOutlineOpen(entry.Level) ? entry.ChildCount
                                                                                       : -entry.ChildCount) +
                               CRLF;
      mark += " /Title (" + OutlineTitle(entry.SheetName) + ")" + CRLF;
      if (ConvertSheetNamesToNamedDest)
        mark += "/Dest (" + PdfDestName(text::Trim(entry.DestName)) + ") cvn" + CRLF;
      else
        mark += "/Page " + std::to_string(entry.Page + 1) + " /View[/XYZ null null null]" + CRLF;
      if (BookmarkColorOn) mark += " /Color " + ColorText(BookmarkColor) + CRLF;
      if (BookmarkStyleOn) mark += " /F " + std::to_string(BookmarkStyle) + CRLF;
      mark += " /OUT pdfmark" + CRLF;
      WriteMark(mark);
    }
    // The names have to be built exactly as in the outline entries above, or the bookmarks would
    // point nowhere.
    if (ConvertSheetNamesToNamedDest)
      for (const auto& entry : bookmarks_) WriteNamedDest(PdfDestName(text::Trim(entry.DestName)), entry.Page + 1);
  } catch (const AutomationError&) {
  }
}

// A sheet name in the ANSI code page where that holds it, else as Unicode.
std::string TExcelPdfMaker::OutlineTitle(const std::string& sheetName) {
  const std::string trimmed = text::Trim(sheetName);
  if (HoldsInCp1252(trimmed)) return EscapePdfString(ToPdfDocEncoding(text::Utf8ToCp1252(trimmed)));
  return config::EncodePdfUnicodeString(trimmed);
}

void TExcelPdfMaker::BookmarkOfActiveSheet() {
  const std::string name = ActiveSheet()->Get("Name").AsString();
  // The last value is the number of pages before the sheet, 0 as only this sheet is handled.
  bookmarks_.push_back({name, DestNameOf(name), 0, 0, 0});
}

void TExcelPdfMaker::BookmarksOfSelectedSheets() {
  for (size_t i = 0; i < SheetNames.size() && i < static_cast<size_t>(std::max(SheetNameCount, 0)); ++i) {
    // A sheet that cannot be read loses its own entry only.
    try {
      At(Sheets(), Variant(SheetNames[i]))->Call("Activate");
      Dispatch sheet = ActiveSheet();
      // Blank sheets are passed over before their pages are counted, so they get no bookmark.
      if (IsSheetBlank(sheet)) continue;
      const std::string name = sheet->Get("Name").AsString();
      bookmarks_.push_back({name, DestNameOf(name), 0, 0, PagesBeforeActiveSheet()});
    } catch (const AutomationError&) {
    }
  }
}

void TExcelPdfMaker::BookmarksOfAllSheets() {
  const int64_t count = Sheets()->Get("Count").AsInt();
  for (int64_t j = 1; j <= count; ++j) {
    try {
      At(Sheets(), j)->Call("Activate");
      // Tested after the sheet is activated, and PagesBeforeActiveSheet below relies on the same
      // activation.
      if (IsSheetBlank(ActiveSheet())) continue;
      const std::string name = At(Sheets(), j)->Get("Name").AsString();
      bookmarks_.push_back({name, DestNameOf(name), 0, 0, PagesBeforeActiveSheet()});
    } catch (const AutomationError&) {
    }
  }
}

bool TExcelPdfMaker::IsOutlineOpen(int level) const {
  // Depth 0 closes all levels and 9 or more opens all. In between, depth 2 opens levels 1 and 2
  // and closes level 3.
  if (OutlineOpenDepth == 0) return false;
  return OutlineOpenDepth >= 9 || level <= OutlineOpenDepth;
}

void TExcelPdfMaker::ClearDocInfo() { WorkbookInfo = {}; }

void TExcelPdfMaker::ReadDocumentProperties() {
  ClearDocInfo();
  try {
    auto value = [&](const char* name) {
      return Obj(Workbook, "BuiltinDocumentProperties", {Variant(name)})->Get("Value").AsString();
    };
    // Read in this order with the creation date last, so a property that fails leaves itself and
    // those after it empty.
    const std::pair<const char*, std::string*> fields[] = {{"Title", &WorkbookInfo.Title},
                                                           {"Subject", &WorkbookInfo.Subject},
                                                           {"Author", &WorkbookInfo.Author},
                                                           {"Keywords", &WorkbookInfo.Keywords},
                                                           {"Application name", &WorkbookInfo.Creator}};
    for (const auto& [name, field] : fields)
      if (!value(name).empty()) *field = text::Trim(value(name));
    if (!value("Creation date").empty()) WorkbookInfo.CreationText = text::Trim(value("Creation date"));
  } catch (const AutomationError&) {
    // What was read before the failing property stays.
  }
}

void TExcelPdfMaker::WriteDocInfo() {
  auto u = [](const std::string& s) { return config::EncodePdfUnicodeString(s); };
  std::string mark = " [";
  mark += "/Author(" + u(WorkbookInfo.Author) + ")" + CRLF;
  mark += "/Subject(" + u(WorkbookInfo.Subject) + ")" + CRLF;
  mark += "/Title(" + u(WorkbookInfo.Title) + ")" + CRLF;
  mark += "/Keywords(" + u(WorkbookInfo.Keywords) + ")" + CRLF;
  // The creation date is written once, as a date: a second, text form would
  // be the one the PDF keeps, and its metadata date would not read.
  WorkbookInfo.CreationText = PdfDateOf(WorkbookInfo.CreationText);
  mark += "/CreationDate(" + WorkbookInfo.CreationText + ")" + CRLF;
  // The modification date is the time of this conversion, not the workbook's last save.
  WorkbookInfo.ModText = config::FormatPdfDate(true, std::chrono::system_clock::now());
  mark += "/ModDate(" + WorkbookInfo.ModText + ")" + CRLF;
  mark += "/Creator(" + u(WorkbookInfo.Creator) + ")" + CRLF;
  // No line end follows; the next mark opens with "[", which PostScript reads as a token of its
  // own.
  mark += "/DOCINFO pdfmark";
  WriteMark(mark);
}

}  // namespace office

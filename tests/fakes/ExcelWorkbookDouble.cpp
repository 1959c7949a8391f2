/*
 * Answers the Excel automation calls made on a workbook from a model in memory, without Excel. The
 * constructor builds the application, workbook and sheet objects once, while ranges are made anew
 * whenever one is asked for. Answers given with Returns are fixed when their object is made; those
 * given with On are worked out at the call from the shared State. Selecting, activating and
 * changing the window's view write back to State, where the accessors at the end read them. The
 * callbacks hold State by plain pointer, so automation objects must not be called after it is
 * freed.
 */
#include "tests/fakes/ExcelWorkbookDouble.h"

#include <algorithm>

namespace fakes {

using automation::Variant;
using Args = std::vector<Variant>;
using DispatchPtr = std::shared_ptr<automation::Dispatch>;

namespace {

// The size of a sheet in Excel's current file format. The last row also serves as a mark: Used
// starts its search from it, End falls back to it, and MergeCells knows the whole sheet by it.
constexpr int kLastRow = 1048576, kLastColumn = 16384;

// Converts to the base pointer first, so that the Variant holds an automation object, and shares
// its ownership.
Variant D(std::shared_ptr<ScriptedObject> o) { return Variant(DispatchPtr(std::move(o))); }

// Column letters have no zero digit, so 1 is taken off before each division. For 28, 27 % 26 = 1
// gives "B" and 27 / 26 = 1 remains, which gives "A": the result is "AB". A column of 0 gives an
// empty string.
std::string ColumnLetters(int c) {
  std::string s;
  for (; c > 0; c = (c - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (c - 1) % 26));
  return s;
}

// "B3" (dollars allowed) → row 3, column 2.
std::pair<int, int> ParseCell(const std::string& ref) {
  // Letters build the column in base 26 with A as 1, digits build the row: "AB12" gives 1 * 26 + 2
  // = 28 and row 12.
  int column = 0, row = 0;
  for (char ch : ref) {
    if (ch == '$') continue;
    if (ch >= 'A' && ch <= 'Z') column = column * 26 + (ch - 'A' + 1);
    else if (ch >= 'a' && ch <= 'z') column = column * 26 + (ch - 'a' + 1);
    else if (ch >= '0' && ch <= '9') row = row * 10 + (ch - '0');
    else throw automation::AutomationError("Range reference " + ref);
  }
  // Both parts are required, so a whole column such as "B" or a bare row number is refused like a
  // foreign character.
  if (row < 1 || column < 1) throw automation::AutomationError("Range reference " + ref);
  return {row, column};
}

// Printed size in points of the few paper codes the tests use.
std::pair<int, int> PaperPoints(const Variant& code) {
  // Width and height are for upright paper; PostScript swaps them for landscape. Codes not listed
  // get 612 by 792.
  switch (code.AsInt()) {
    case 3: return {792, 1224};
    case 9: return {595, 842};
    default: return {612, 792};
  }
}

}  // namespace

// What the automation objects and the accessors share. Sheets, rows and columns are numbered from
// 1 here as in Excel; only the vectors are indexed from 0.
struct ExcelWorkbookDouble::State {
  ExcelWorkbookModel model;
  std::shared_ptr<AutomationLog> log;
  int active = 1;
  std::vector<std::pair<int, int>> activeCells;  // per sheet
  // Built once by the constructor, so a sheet is the same object whether reached through a
  // collection or as the active sheet.
  std::vector<std::shared_ptr<ScriptedObject>> sheets;

  // The checked access makes sheet 0 or a number past the last throw std::out_of_range.
  ExcelSheet& Sheet(int s) { return model.sheets.at(static_cast<size_t>(s - 1)); }
  float Width(int s, int c) {
    auto& sh = Sheet(s);
    auto it = sh.columnWidths.find(c);
    return it == sh.columnWidths.end() ? sh.columnWidth : it->second;
  }
  float Height(int s, int r) {
    auto& sh = Sheet(s);
    auto it = sh.rowHeights.find(r);
    return it == sh.rowHeights.end() ? sh.rowHeight : it->second;
  }
  // Sums the widths of the columns before c, so column 1 starts at 0. With a default width of 50
  // and column 2 set to 100, column 3 starts at 150. The right edge of column c is Left(c + 1),
  // which Range uses for widths; Top does the same for rows.
  float Left(int s, int c) {
    float x = 0;
    for (int i = 1; i < c; ++i) x += Width(s, i);
    return x;
  }
  float Top(int s, int r) {
    float y = 0;
    for (int i = 1; i < r; ++i) y += Height(s, i);
    return y;
  }
  // Gives the first merged area that covers the cell, or null. The pointer leads into the model's
  // own list and holds only while that list is unchanged.
  const ExcelMergedArea* MergedAt(int s, int r, int c) {
    for (const auto& m : Sheet(s).merged)
      if (r >= m.row && r < m.row + m.rows && c >= m.column && c < m.column + m.columns) return &m;
    return nullptr;
  }
  // The used range: every cell with text, link or merged area.
  std::pair<std::pair<int, int>, std::pair<int, int>> Used(int s) {
    auto& sh = Sheet(s);
    // The corners start crossed over, so the first cell added sets both of them.
    int r1 = kLastRow, c1 = kLastColumn, r2 = 1, c2 = 1;
    auto add = [&](int r, int c) {
      r1 = std::min(r1, r), c1 = std::min(c1, c), r2 = std::max(r2, r), c2 = std::max(c2, c);
    };
    for (const auto& [rc, text] : sh.cells) add(rc.first, rc.second);
    // Links with row 0 sit on a shape and do not widen the used range.
    for (const auto& h : sh.hyperlinks)
      if (h.row > 0) add(h.row, h.column);
    for (const auto& m : sh.merged) add(m.row, m.column), add(m.row + m.rows - 1, m.column + m.columns - 1);
    // With nothing added the first row is still the start value, and the range becomes A1 alone,
    // as Excel reports for an empty sheet.
    if (r1 == kLastRow) r1 = c1 = 1;
    // The model may name the first used row itself; the other three edges stay as found.
    if (sh.usedFirstRow > 0) r1 = sh.usedFirstRow;
    return {{r1, c1}, {r2, c2}};
  }
  // A positive count in the model wins. Otherwise the breaks cut the sheet into a grid: one
  // vertical and two horizontal breaks give 2 * 3 = 6 pages.
  int Pages(int s) {
    auto& sh = Sheet(s);
    if (sh.pages > 0) return sh.pages;
    return static_cast<int>((sh.vBreaks.size() + 1) * (sh.hBreaks.size() + 1));
  }
  std::shared_ptr<ScriptedObject> Range(int s, int r1, int c1, int r2, int c2);
  std::shared_ptr<ScriptedObject> MakeSheet(int s);
  std::shared_ptr<ScriptedObject> SheetCollection(const std::vector<int>& numbers);
};

// Makes the object for the rectangle from r1, c1 to r2, c2, both corners included. Position, text
// and merging are looked up at the call, while font, alignment and colour are the sheet's values
// at the time the range is made.
std::shared_ptr<ScriptedObject> ExcelWorkbookDouble::State::Range(int s, int r1, int c1, int r2, int c2) {
  auto range = std::make_shared<ScriptedObject>(log, "Range");
  // A plain pointer, because State owns the sheets and the sheets own their callbacks: a shared
  // pointer here would form a ring that is never freed. The callbacks also go through Sheet(s)
  // again, since capturing sh by value would copy the whole sheet.
  State* st = this;
  auto& sh = Sheet(s);
  range->Returns("Row", r1).Returns("Column", c1);
  range->On("Top", [=](const Args&) { return Variant(static_cast<double>(st->Top(s, r1))); });
  range->On("Left", [=](const Args&) { return Variant(static_cast<double>(st->Left(s, c1))); });
  range->On("Width", [=](const Args&) {
    return Variant(static_cast<double>(st->Left(s, c2 + 1) - st->Left(s, c1)));
  });
  range->On("Height", [=](const Args&) {
    return Variant(static_cast<double>(st->Top(s, r2 + 1) - st->Top(s, r1)));
  });
  // Only the top left cell is remembered, for this sheet alone; the active sheet does not change.
  range->On("Select", [=](const Args&) {
    st->activeCells[static_cast<size_t>(s - 1)] = {r1, c1};
    return Variant();
  });
  range->On("Address", [=](const Args&) {
    std::string a = "$" + ColumnLetters(c1) + "$" + std::to_string(r1);
    if (r2 != r1 || c2 != c1) a += ":$" + ColumnLetters(c2) + "$" + std::to_string(r2);
    return Variant(a);
  });
  range->On("Cells", [=](const Args&) { return D(st->Range(s, r1, c1, r2, c2)); });
  // With two arguments the row and column count from the range's top left cell, starting at 1, and
  // may point outside the range.
  range->On("Item", [=](const Args& a) {
    if (a.size() == 2) {
      const int r = r1 + static_cast<int>(a[0].AsInt()) - 1, c = c1 + static_cast<int>(a[1].AsInt()) - 1;
      return D(st->Range(s, r, c, r, c));
    }
    // By position, row by row.
    const int64_t i = a.at(0).AsInt() - 1, width = c2 - c1 + 1;
    const int r = r1 + static_cast<int>(i / width), c = c1 + static_cast<int>(i % width);
    return D(st->Range(s, r, c, r, c));
  });
  // Widened before multiplying: the whole sheet has 17179869184 cells, more than an int holds.
  range->Returns("Count", static_cast<int64_t>(r2 - r1 + 1) * (c2 - c1 + 1));
  range->On("Rows", [=](const Args&) {
    auto rows = std::make_shared<ScriptedObject>(st->log, "Rows");
    rows->Returns("Count", r2 - r1 + 1);
    rows->On("Item", [=](const Args& a) {
      const int r = r1 + static_cast<int>(a.at(0).AsInt()) - 1;
      // The row keeps the columns of the range it came from. RowHeight is added here, so it is
      // scripted only for rows reached through Rows.
      auto row = st->Range(s, r, c1, r, c2);
      row->On("RowHeight", [=](const Args&) { return Variant(static_cast<double>(st->Height(s, r))); });
      return D(row);
    });
    return D(rows);
  });
  range->On("Text", [=](const Args&) {
    auto it = st->Sheet(s).cells.find({r1, c1});
    return Variant(it == st->Sheet(s).cells.end() ? std::string() : it->second);
  });
  range->On("End", [=](const Args&) {
    // Down to the next cell with text, else the sheet's last row.
    int r = kLastRow;
    // The cell itself is not counted, only those below it in the first column. The direction
    // argument is not looked at.
    for (const auto& [rc, text] : st->Sheet(s).cells)
      if (rc.second == c1 && rc.first > r1) r = std::min(r, rc.first);
    return D(st->Range(s, r, c1, r, c1));
  });
  range->On("MergeCells", [=](const Args&) -> Variant {
    // For the whole sheet the answer is false without merged areas and an empty Variant with some,
    // which is how Excel signals a mixed range. For other ranges only the top left cell decides.
    if (r1 == 1 && c1 == 1 && r2 == kLastRow) return st->Sheet(s).merged.empty() ? Variant(false) : Variant();
    return st->MergedAt(s, r1, c1) != nullptr;
  });
  range->On("MergeArea", [=](const Args&) {
    // An unmerged cell is its own merge area, so the caller gets a range in both cases.
    const auto* m = st->MergedAt(s, r1, c1);
    return D(m ? st->Range(s, m->row, m->column, m->row + m->rows - 1, m->column + m->columns - 1)
               : st->Range(s, r1, c1, r1, c1));
  });
  auto font = std::make_shared<ScriptedObject>(log, "Font");
  font->Returns("Name", sh.fontName).Returns("Size", sh.fontSize).Returns("Bold", sh.bold)
      .Returns("Italic", sh.italic).Returns("Strikethrough", false);
  range->Returns("Font", D(font));
  auto borders = std::make_shared<ScriptedObject>(log, "Borders");
  borders->Returns("Count", 4).Returns("Weight", 2);
  range->Returns("Borders", D(borders));
  range->Returns("HorizontalAlignment", sh.horizontalAlignment)
      .Returns("VerticalAlignment", sh.verticalAlignment)
      .Returns("WrapText", sh.wrapText)
      .Returns("Orientation", -4128)
      .Returns("ShrinkToFit", false);
  auto style = std::make_shared<ScriptedObject>(log, "Style");
  style->Returns("HorizontalAlignment", 1);
  range->Returns("Style", D(style));
  auto interior = std::make_shared<ScriptedObject>(log, "Interior");
  interior->Returns("ColorIndex", sh.interiorColorIndex);
  range->Returns("Interior", D(interior));
  return range;
}

// Reads the model and refers to State, so the model must be in place before this is called. Page
// setup, breaks and hyperlinks are taken over once; a later change to the model does not show in
// them.
std::shared_ptr<ScriptedObject> ExcelWorkbookDouble::State::MakeSheet(int s) {
  auto sheet = std::make_shared<ScriptedObject>(log, "Sheet");
  State* st = this;
  const ExcelSheet& sh = Sheet(s);
  sheet->Returns("Name", sh.name).Returns("Index", s);
  sheet->Put("DisplayPageBreaks", false);
  // Activate and Select both only switch the active sheet. The window's SelectedSheets was fixed
  // by the constructor and stays as it was.
  sheet->On("Activate", [=](const Args&) {
    st->active = s;
    return Variant();
  });
  sheet->On("Select", [=](const Args&) {
    st->active = s;
    return Variant();
  });
  // Capturing by reference is fine because the lambda is called only in this function and never
  // stored. A break's Location is a single cell: in row 1 for a column break, in column 1 for a
  // row break.
  auto breaks = [&](const std::vector<int>& at, bool columns) {
    std::vector<std::pair<std::string, Variant>> items;
    for (int n : at) {
      auto brk = std::make_shared<ScriptedObject>(log, columns ? "VPageBreak" : "HPageBreak");
      brk->Returns("Location", D(columns ? Range(s, 1, n, 1, n) : Range(s, n, 1, n, 1)));
      items.push_back({std::to_string(n), D(brk)});
    }
    auto collection = std::make_shared<ScriptedObject>(log, columns ? "VPageBreaks" : "HPageBreaks");
    collection->Collection(items);
    return collection;
  };
  sheet->Returns("VPageBreaks", D(breaks(sh.vBreaks, true)));
  sheet->Returns("HPageBreaks", D(breaks(sh.hBreaks, false)));
  auto setup = std::make_shared<ScriptedObject>(log, "PageSetup");
  setup->Returns("Order", sh.order).Returns("Orientation", sh.orientation).Returns("PaperSize", sh.paperSize)
      .Returns("Zoom", sh.zoom).Returns("LeftMargin", sh.leftMargin).Returns("TopMargin", sh.topMargin)
      .Returns("RightMargin", sh.rightMargin).Returns("BottomMargin", sh.bottomMargin)
      .Returns("PrintArea", sh.printArea).Returns("CenterHorizontally", sh.centerHorizontally)
      .Returns("CenterVertically", sh.centerVertically);
  sheet->Returns("PageSetup", D(setup));
  sheet->On("Range", [=](const Args& a) {
    const std::string ref = a.at(0).AsString();
    const size_t colon = ref.find(':');
    auto [r1, c1] = ParseCell(ref.substr(0, colon));
    // Without a colon the one cell serves as both corners. Corners are used in the order written,
    // so the top left one has to come first.
    auto [r2, c2] = colon == std::string::npos ? std::pair{r1, c1} : ParseCell(ref.substr(colon + 1));
    return D(st->Range(s, r1, c1, r2, c2));
  });
  // The full grid, which lets Item(row, column) reach a cell by its sheet position and which
  // MergeCells recognises as the whole sheet.
  sheet->On("Cells", [=](const Args&) { return D(st->Range(s, 1, 1, kLastRow, kLastColumn)); });
  sheet->On("UsedRange", [=](const Args&) {
    auto [from, to] = st->Used(s);
    return D(st->Range(s, from.first, from.second, to.first, to.second));
  });
  std::vector<std::pair<std::string, Variant>> links;
  int shapes = 0;
  for (const auto& h : sh.hyperlinks) {
    auto link = std::make_shared<ScriptedObject>(log, "Hyperlink");
    link->Returns("Address", h.address).Returns("SubAddress", h.subAddress).Returns("TextToDisplay", h.textToDisplay);
    // Only the address fails on such a link, so a caller can be tested on skipping one link and
    // going on with the rest.
    if (h.unreadable) link->Throws("Address", "The remote procedure call failed");
    // A link belongs either to a cell or to a shape, and asking for the other one throws. Callers
    // can tell the two kinds apart by that error.
    if (h.row > 0) {
      // A link in a merged cell reports the whole merged area as its range.
      const auto* m = MergedAt(s, h.row, h.column);
      link->Returns("Range", D(m ? Range(s, m->row, m->column, m->row + m->rows - 1, m->column + m->columns - 1)
                                 : Range(s, h.row, h.column, h.row, h.column)));
      link->Throws("Shape", "Unable to get the Shape property");
    } else {
      // Counts the shapes that carry a link; the model knows no others, so this becomes the Count
      // of Shapes.
      ++shapes;
      auto shape = std::make_shared<ScriptedObject>(log, "Shape");
      shape->Returns("Left", h.shapeLeft).Returns("Top", h.shapeTop).Returns("Width", h.shapeWidth)
          .Returns("Height", h.shapeHeight);
      link->Returns("Shape", D(shape));
      link->Throws("Range", "Application-defined or object-defined error");
    }
    links.push_back({std::to_string(links.size() + 1), D(link)});
  }
  auto hyperlinks = std::make_shared<ScriptedObject>(log, "Hyperlinks");
  hyperlinks->Collection(links);
  sheet->Returns("Hyperlinks", D(hyperlinks));
  auto shapeCollection = std::make_shared<ScriptedObject>(log, "Shapes");
  shapeCollection->Returns("Count", shapes);
  sheet->Returns("Shapes", D(shapeCollection));
  return sheet;
}

// Collects sheets that already exist, under their names and in the order given. State's sheet list
// must therefore be filled first.
std::shared_ptr<ScriptedObject> ExcelWorkbookDouble::State::SheetCollection(const std::vector<int>& numbers) {
  std::vector<std::pair<std::string, Variant>> items;
  for (int n : numbers) items.push_back({Sheet(n).name, D(sheets.at(static_cast<size_t>(n - 1)))});
  auto collection = std::make_shared<ScriptedObject>(log, "Sheets");
  collection->Collection(items);
  return collection;
}

ExcelWorkbookDouble::ExcelWorkbookDouble(ExcelWorkbookModel model, std::shared_ptr<AutomationLog> log)
    : state_(std::make_shared<State>()) {
  State* st = state_.get();
  // The order matters: MakeSheet reads the model and the log, and the collections below need the
  // finished sheets. Each sheet starts with A1 as its active cell.
  st->model = std::move(model);
  st->log = log;
  st->active = st->model.activeSheet;
  const int count = static_cast<int>(st->model.sheets.size());
  st->activeCells.assign(static_cast<size_t>(count), {1, 1});
  for (int s = 1; s <= count; ++s) st->sheets.push_back(st->MakeSheet(s));
  std::vector<int> all;
  for (int s = 1; s <= count; ++s) all.push_back(s);
  std::vector<int> selected = st->model.selectedSheets;
  // A model without a selection has just its active sheet selected.
  if (selected.empty()) selected = {st->active};

  app_ = std::make_shared<ScriptedObject>(log, "Application");
  workbook_ = std::make_shared<ScriptedObject>(log, "Workbook");
  auto sheets = st->SheetCollection(all);
  workbook_->Returns("Sheets", D(sheets)).Returns("Worksheets", D(sheets));
  // Looked up at the call, so it follows Activate and Select.
  workbook_->On("ActiveSheet", [st](const Args&) { return D(st->sheets.at(static_cast<size_t>(st->active - 1))); });
  workbook_->Returns("Application", D(app_));
  workbook_->Returns("Names", D(PairCollection(log, "Names", "Name", "Name", "RefersTo", st->model.names)));
  workbook_->On("BuiltinDocumentProperties", [st](const Args& a) {
    // Every built-in property exists; those the model leaves out are empty.
    const std::string name = a.at(0).AsString();
    // A new object for each request, empty until a property of that name is found; if the model
    // lists a name twice, the later value stays.
    auto p = std::make_shared<ScriptedObject>(st->log, "Property");
    p->Returns("Value", Variant());
    for (const auto& [key, value] : st->model.properties)
      if (automation::SameName(key, name)) p->Returns("Value", value);
    return D(p);
  });
  auto window = std::make_shared<ScriptedObject>(log, "Window");
  window->Returns("SelectedSheets", D(st->SheetCollection(selected)));
  auto windows = std::make_shared<ScriptedObject>(log, "Windows");
  windows->Collection({{"1", D(window)}});
  workbook_->Returns("Windows", D(windows));

  // The active window shows the active sheet; its view is the sheet's.
  class ActiveWindow : public ScriptedObject {
  public:
    ActiveWindow(std::shared_ptr<AutomationLog> log, State* st) : ScriptedObject(std::move(log), "ActiveWindow"), st_(st) {
      On("View", [st](const Args&) { return Variant(st->Sheet(st->active).view); });
    }
    void Put(const std::string& name, const Variant& value) override {
      ScriptedObject::Put(name, value);
      // The view is also stored in the model, under the sheet active at that moment, so it remains
      // with that sheet after another is activated and can be read back through View(sheet).
      if (automation::SameName(name, "View")) st_->Sheet(st_->active).view = static_cast<int>(value.AsInt());
    }

  private:
    State* st_;
  };
  app_->Returns("ActiveWindow", D(std::make_shared<ActiveWindow>(log, st)));
  // The application reaches its workbook without owning it, so the two are freed.
  app_->On("ActiveWorkbook", [workbook = std::weak_ptr<ScriptedObject>(workbook_)](const Args&) {
    return D(workbook.lock());
  });
  app_->On("ActiveCell", [st](const Args&) {
    // Each sheet keeps its own active cell, so switching sheets and back brings the earlier
    // selection back.
    auto [r, c] = st->activeCells.at(static_cast<size_t>(st->active - 1));
    return D(st->Range(st->active, r, c, r, c));
  });
  app_->On("ExecuteExcel4Macro", [st](const Args& a) -> Variant {
    // Only the page count query is known, and its text must match exactly. A negative page count
    // in the model makes even that query fail, to show how a caller copes without it.
    if (a.at(0).AsString() != "Get.Document(50)" || st->Sheet(st->active).pages < 0)
      throw automation::AutomationError("Get.Document failed");
    return static_cast<double>(st->Pages(st->active));
  });
}

ExcelWorkbookDouble::~ExcelWorkbookDouble() = default;

// Still gives a number where the macro call fails: with a negative count in the model it is worked
// out from the breaks.
int ExcelWorkbookDouble::SheetPages(int sheet) const { return std::max(1, state_->Pages(sheet)); }
int ExcelWorkbookDouble::ActiveSheet() const { return state_->active; }
std::pair<int, int> ExcelWorkbookDouble::ActiveCell(int sheet) const {
  return state_->activeCells.at(static_cast<size_t>(sheet - 1));
}
int ExcelWorkbookDouble::View(int sheet) const { return state_->Sheet(sheet).view; }

std::string ExcelWorkbookDouble::PostScript(const std::vector<int>& sheets) const {
  std::vector<int> printed = sheets;
  // An empty list stands for the whole workbook, in sheet order.
  if (printed.empty())
    for (int s = 1; s <= static_cast<int>(state_->model.sheets.size()); ++s) printed.push_back(s);
  std::string body;
  int page = 0;
  for (int s : printed) {
    const ExcelSheet& sh = state_->Sheet(s);
    auto [w, h] = PaperPoints(sh.paperSize);
    // Landscape turns the paper: 595 by 842 becomes 842 by 595.
    if (sh.orientation == 2) std::swap(w, h);
    for (int p = 0; p < SheetPages(s); ++p) {
      ++page;
      body += "%%Page: " + std::to_string(page) + " " + std::to_string(page) + "\n";
      body += "<< /PageSize [" + std::to_string(w) + " " + std::to_string(h) + "] >> setpagedevice\n";
      // The text starts 72 points from the left and top edges, at height 770 on an 842 point page.
      // Its number runs on across sheets, so sheets of two and three pages give page1 to page5,
      // and a test can tell which pages came out and in what order.
      body += "/Helvetica findfont 12 scalefont setfont 72 " + std::to_string(h - 72) + " moveto (page" +
              std::to_string(page) + ") show showpage\n";
    }
  }
  // The header is put in front last because it states the total, which is known only after the
  // pages are written.
  return "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(page) + "\n%%EndComments\n" + body + "%%EOF\n";
}

}  // namespace fakes

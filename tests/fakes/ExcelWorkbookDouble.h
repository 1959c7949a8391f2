#pragma once
// An Excel workbook double: sheets written in a few lines (column widths, row
// heights, page breaks, page setup, merged areas, cell texts, hyperlinks on
// cells and shapes) answer the members a pdfmark maker walks through
// automation. Cells are laid out from the top-left corner of the sheet, each
// column and row at its width and height; a sheet prints one page per
// rectangle its breaks cut out. Every call is recorded in the log.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/fakes/ScriptedAutomation.h"

namespace fakes {

// A hyperlink on a cell (row and column from 1) or, with row 0, on a shape.
struct ExcelHyperlink {
  int row = 1, column = 1;
  std::string address, subAddress, textToDisplay;
  float shapeLeft = 0, shapeTop = 0, shapeWidth = 100, shapeHeight = 20;
  bool unreadable = false;  // reading its Address fails
};

struct ExcelMergedArea {
  int row = 1, column = 1, rows = 1, columns = 2;
};

struct ExcelSheet {
  std::string name = "Sheet1";
  float columnWidth = 48;             // every column not listed below
  std::map<int, float> columnWidths;  // column → width
  float rowHeight = 15;
  std::map<int, float> rowHeights;
  std::vector<int> vBreaks, hBreaks;  // first column (row) of the page after each break
  int order = 2;                      // 1 down then over, 2 over then down
  int orientation = 1;                // 2 landscape
  automation::Variant paperSize = 1;
  automation::Variant zoom = 100;     // false: fitted to pages
  float leftMargin = 54, topMargin = 54, rightMargin = 54, bottomMargin = 54;
  std::string printArea;
  bool centerHorizontally = false, centerVertically = false;
  std::vector<ExcelMergedArea> merged;
  std::map<std::pair<int, int>, std::string> cells;  // (row, column) → text
  std::vector<ExcelHyperlink> hyperlinks;
  int usedFirstRow = 0;  // 0: from the cells
  int interiorColorIndex = -4142;
  std::string fontName = "Liberation Sans";
  int fontSize = 10;
  bool bold = false, italic = false;
  int horizontalAlignment = 1, verticalAlignment = -4107;  // general, bottom
  bool wrapText = false;
  int pages = 0;  // 0: from the breaks; -1: Excel cannot count them
  int view = 1;   // the window's view of the sheet
};

struct ExcelWorkbookModel {
  std::vector<ExcelSheet> sheets;
  int activeSheet = 1;
  std::vector<int> selectedSheets;                         // sheet numbers; empty: the active one
  std::vector<std::pair<std::string, std::string>> names;  // defined names: name, refers-to
  std::vector<std::pair<std::string, std::string>> properties;  // built-in: name, value text
};

class ExcelWorkbookDouble {
public:
  ExcelWorkbookDouble(ExcelWorkbookModel model, std::shared_ptr<AutomationLog> log);
  ~ExcelWorkbookDouble();
  std::shared_ptr<ScriptedObject> Workbook() const { return workbook_; }
  std::shared_ptr<ScriptedObject> Application() const { return app_; }
  // Pages a sheet prints (1-based sheet number).
  int SheetPages(int sheet) const;
  // The active sheet's number, the active cell (row, column) of a sheet, and
  // a sheet's window view.
  int ActiveSheet() const;
  std::pair<int, int> ActiveCell(int sheet) const;
  int View(int sheet) const;
  // The printed pages of the given sheets (all when empty) as PostScript, one
  // marker word per page, landscape pages laid wide.
  std::string PostScript(const std::vector<int>& sheets = {}) const;

  struct State;

private:
  std::shared_ptr<State> state_;
  std::shared_ptr<ScriptedObject> app_, workbook_;
};

}  // namespace fakes

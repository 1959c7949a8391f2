#pragma once
// The Excel pdfmark maker: walks a workbook open in Excel through automation
// and writes the pdfmark file that carries its hyperlinks, sheet outline,
// named destinations and document information into the PDF made from the
// printed PostScript. Excel does not say where a cell prints, so the maker
// works it out from page breaks, column widths, row heights and page setup.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "converter/office/LinkTextMeasure.h"
#include "converter/office/PdfMarkFile.h"
#include "platform/automation.h"

namespace office {

// ---- link classification and colours (shared with the other Office makers) -----
// A hyperlink's Address names a web site: a listed scheme before a ":" at
// character 3 or later, else a "www." or "ftp." start. An Address that cannot
// be read counts as one.
bool IsWebAddress(const std::shared_ptr<platform::automation::Dispatch>& hyperlink);
bool IsWebAddress(const std::string& address);
// The trimmed Address ends in ".pdf", any case.
bool IsPdfFileAddress(const std::shared_ptr<platform::automation::Dispatch>& hyperlink);
bool IsPdfFileAddress(const std::string& address);
// The colour value of a link colour index: bit 0 full red, bit 1 full green,
// bit 2 full blue.
int LinkColorValue(int colorBits);
// "[r g b]" of a colour value (red in the low byte), each component "0" or
// its share of 255 with two decimals.
std::string ColorText(int colour);

// ---- placement tables ---------------------------------------------------------------
// Paper code → printed size in points (portrait).
int PaperWidthPoints(const platform::automation::Variant& paperSize);
int PaperHeightPoints(const platform::automation::Variant& paperSize);
// Correction factors of the print zoom z (a share of 1), and the vertical
// offset of a portrait page of the given height and paper code.
double PortraitZoomFactor(double z);
double LandscapeZoomFactor(double z);
double PortraitZoomOffset(double z, double pageHeight, int paperCode);
// X1 of a landscape link moved by the paper's correction; false when the
// paper has none.
bool LandscapePaperCorrection(int paperCode, double pageHeight, float& x1);

// ---- records --------------------------------------------------------------------------
struct NamesListInfo {
  std::string Name, RefersTo;
};

struct FontInfo {
  std::string Name;
  int Size = 0;
  platform::automation::Variant HorizontalAlignment, VerticalAlignment, WrapText, Orientation;
  bool ShrinkToFit = false;
  platform::automation::Variant StyleHorizontalAlignment;
  bool Italic = false, Underline = false, Bold = false, Strikethrough = false;
};

struct ExcelHyperLinkInfo {
  int Row = 0, Column = 0;
  int SheetPages = 0;
  int Page = 0;
  int PageFirstRow = 0, PageLastRow = 0;
  int PageFirstColumn = 0, PageLastColumn = 0;
  double BorderOffset = 0, Zoom = 0, Width = 0, Height = 0;
  double OffsetA = 0, OffsetB = 0, ExtentA = 0, ExtentB = 0;
  double LeftMargin = 0, TopMargin = 0, RightMargin = 0, BottomMargin = 0;
  double PageHeight = 0, PageWidth = 0;
  platform::automation::Variant PaperSize;
  std::string Address, SubAddress, TextToDisplay;  // wide
  std::string TargetRef;
  int Kind = 0;  // 0 web address, 1 PDF file, 2 place in the workbook, 3 other file
  bool Write = false;
  platform::automation::Variant MergeCells;
  float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;  // single precision, as each step stores it
  FontInfo Font;
};

struct LinkInfoList {
  int SheetCount = 0, LinkCount = 0, SheetPages = 0;
  std::vector<ExcelHyperLinkInfo> Links;
  std::string SheetName;
};

class TExcelPdfMaker {
public:
  using Dispatch = std::shared_ptr<platform::automation::Dispatch>;
  using Variant = platform::automation::Variant;

  // The Word maker has records of these names too; these are the workbook's.
  struct BookmarkList {
    std::string SheetName, DestName;
    int Level = 0, ChildCount = 0, Page = 0;
  };
  struct DocInfoStruct {
    std::string Author, Keywords, Subject, Creator, Title;  // wide
    std::string CreationText, ModText;
  };

  explicit TExcelPdfMaker(Dispatch workbook);

  bool ConvertHyperlinks = false, ConvertDocInfo = false, ConvertSheetNamesToBookmarks = false,
       ConvertSheetNamesToNamedDest = false;
  int LinkType = 0, LinkStyle = 0, LinkColor = 4, LinkHighlight = 1;
  int SheetScope = 0;
  bool OnePass = true, PreloadNames = false;
  int OutlineOpenDepth = 1;
  bool BookmarkColorOn = false, BookmarkStyleOn = false;
  int BookmarkColor = 0, BookmarkStyle = 0;
  // Measures displayed link texts; tests put in their own.
  std::shared_ptr<LinkTextMeasurer> TextMeasurer;

  DocInfoStruct WorkbookInfo;

  // Writes the file; a walk that fails reaches the caller, and then no file
  // is left behind.
  void WritePdfMarkFile(const std::string& fileName);
  void WriteMark(const std::string& text);

  // ---- walk and page mapping ---------------------------------------------------------
  bool WalkWorkbook();
  void SwitchPageBreakView(bool on);
  bool PrepareAndRun();
  bool RunPerSheet();
  int ReadSheetNames();
  int SheetPageCount();
  int PagesBeforeActiveSheet();
  bool IsSheetBlank(const Dispatch& sheet);
  void PinRowHeights();
  int ActiveCellPageNumber();
  int PageFirstColumn();
  int PageLastColumn();
  int PageFirstRow();
  int PageLastRow();

  // ---- link placement -----------------------------------------------------------------
  void ReadHyperlinkInfo(ExcelHyperLinkInfo& info, const Dispatch& hyperlink, int sheetPages);
  void MergedAreaExtent(ExcelHyperLinkInfo& info, int mode);
  void ApplyPageCentering(ExcelHyperLinkInfo& info);
  void ComputeLinkRect(ExcelHyperLinkInfo& info);
  // Width and height in points of a text in the link's font.
  std::pair<double, double> MeasureLinkText(const std::string& text, const FontInfo& font);
  static bool TextFitsOneLine(const ExcelHyperLinkInfo& info);
  static void AlignLinkRect(ExcelHyperLinkInfo& info, int mode, double textWidth);

  // ---- links and named destinations ---------------------------------------------------
  void WriteLinks();
  void CollectLinks();
  bool CollectSheetLinks(LinkInfoList& list);
  int ReadWorkbookNames();
  void ClassifyLink(ExcelHyperLinkInfo& info, const Dispatch& hyperlink);
  bool IsListedSheet(const std::string& name) const;
  NamesListInfo FindDefinedName(const std::string& name);
  void WriteSheetLinks(int pageOffset, std::vector<ExcelHyperLinkInfo>& links);
  std::string LinkActionText(const ExcelHyperLinkInfo& info);
  int ResolveLinkTarget(const ExcelHyperLinkInfo& info);
  // name: as the mark writes it.
  void WriteNamedDest(const std::string& name, int page);
  bool IsDestWritten(const std::string& name) const;
  void FreeLinkLists();

  // ---- outline and document information ----------------------------------------------
  void WriteBookmarks();
  void BookmarkOfActiveSheet();
  void BookmarksOfSelectedSheets();
  void BookmarksOfAllSheets();
  bool IsOutlineOpen(int level) const;
  void ReadDocumentProperties();
  void ClearDocInfo();
  void WriteDocInfo();
  // A seam for tests: the bookmarks gathered, read back to judge them.
  const std::vector<BookmarkList>& Bookmarks() const { return bookmarks_; }

  std::vector<std::string> SheetNames;
  int SheetNameCount = 0, SheetNamesCache = 0;
  std::vector<LinkInfoList> LinkLists;
  std::vector<NamesListInfo> NamesList;
  int NamesCount = 0;

private:
  Dispatch Application();
  Dispatch ActiveSheet();
  Dispatch Sheets();
  Dispatch Worksheets();
  Dispatch SelectedSheets();
  int CellBound(const Dispatch& breaks, const char* axis, bool first);
  std::string OutlineTitle(const std::string& sheetName);

  Dispatch Workbook;
  PdfMarkWriter* MarkFile = nullptr;
  int EffectiveScope = 0;
  bool ScopeIsActiveSheet = false;
  std::vector<Variant> SavedViews;
  // Every destination name written in this walk; a workbook may have any number.
  std::set<std::string> WrittenDests;
  std::vector<BookmarkList> bookmarks_;
  Dispatch SheetVPageBreaks, SheetHPageBreaks, SheetPageSetup;
};

}  // namespace office

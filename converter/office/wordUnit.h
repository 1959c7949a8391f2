#pragma once
// The Word pdfmark maker: walks a document open in Word through automation
// and writes the pdfmark file that carries its document information, outline,
// notes and named destinations into the PDF made from the printed PostScript.
// Word lays the document out; the maker only asks where things are printed.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "converter/office/PdfMarkFile.h"
#include "platform/automation.h"

namespace office {

struct CustomHeadingRec {
  std::string StyleName;
  int Level = 1;
};

struct BookmarkList {
  std::string Title;
  int Level = 1;
  int Count = 0;
  int Page = 0;
  int PageWidth = 0;
  int DestLeft = 0, DestTop = 0;
  int Check1 = 0, Check2 = 0;  // recognise a heading found twice
  long Position = 0;
  bool Landscape = false;

  bool operator==(const BookmarkList&) const = default;
};

class TWordPdfMaker {
public:
  using Dispatch = std::shared_ptr<platform::automation::Dispatch>;
  // A document yields at most this many outline entries.
  static constexpr size_t kMaxOutline = 2001;

  TWordPdfMaker(Dispatch wordApp, Dispatch document);

  DocInfoStruct DocInfo;
  bool Bookmarks = true, HeaderFooterLinks = true, InternetLinks = true, CrossDocLinks = true,
       TextNotes = true, LinksFromToc = true, FootnoteLinks = true, CrossRefLinks = true,
       AThreads = true, ConvertDocInfo = true, BookmarksToNamedDestinations = true,
       FormFields = false, RenameFormFields = false, HideCheckBox = false, HideTextInput = false,
       HideDropDown = false;
  int LinkType = 0, LinkHighlight = 1, LinkColor = 4, LinkStyle = 0, BookmarkOpenDepth = 1,
      Magnification = 0, DocOpenView = 0, DocOpenMagnification = 0, DocOpenAtPage = 1;

  void AddHeadingStyle(const std::string& styleName, int level);
  // Writes the file; none when Word has no open document. A pass that fails
  // reaches the caller, and then no file is left behind.
  void WritePdfMarkFile(const std::string& fileName);
  void WriteMark(const std::string& text);

  // ---- page geometry --------------------------------------------------------------
  std::pair<int64_t, int64_t> SaveSelection();
  void RestoreSelection(int64_t start, int64_t end);
  bool IsLandscape();
  float PageHeight();
  float HorizontalPosition();
  float VerticalPosition();
  float EndHorizontalPosition();
  float ToPdfY(float y);
  void RectToPdf(MarkRect& rect);
  MarkRect SelectionRect();
  int PageNumber();
  MarkRect PageAndRect(int& page);
  int AdjustedPageNumber();
  using RangeEnds = std::vector<std::pair<int64_t, int64_t>>;
  MarkRect LineRect(int& page);
  bool IsOneLine(const Dispatch& range);
  void SplitIntoLines(const Dispatch& range, RangeEnds& list);
  MarkRect PieceRect(const Dispatch& range, const std::pair<int64_t, int64_t>& piece);
  static MarkRect UniteRects(const MarkRect& a, const MarkRect& b);

  // ---- links ------------------------------------------------------------------------------
  void ConvertHyperlinks();
  void ConvertHyperlink(const Dispatch& hyperlink, int sourcePage);
  bool GoToBookmark(const std::string& name);
  void LinkRangeToBookmark(const std::string& name, bool wholeLines, int sourcePage);
  void WriteLinkMark(int sourcePage, const MarkRect& rect, bool landscape, float destTop, float destLeft,
                     int destPage);
  void ConvertNoteLinks();
  void ConvertHeaderFooterLinks();
  // First and last printed page of a section.
  std::pair<int, int> SectionPages(const Dispatch& section);
  static bool HeaderFooterShownOnPage(int64_t storyType, bool firstPageOfSection, bool differentFirstPage,
                                      bool oddAndEven, int adjustedPage);
  void ConvertTocLinks();
  void ConvertCrossReferences();

  // ---- article threads -------------------------------------------------------------------
  struct TBeadElem {
    MarkRect Rect;
    int Page = 0;
  };
  struct ArticleElem {
    std::string Title;
    std::vector<TBeadElem> Beads;
  };
  void ConvertArticles();
  // Titles that several articles share get " #m" until unique.
  static void MakeTitlesUnique(std::vector<ArticleElem>& articles);

  // ---- form fields ----------------------------------------------------------------------
  void ConvertFormFields();
  // The widget text of field n (empty for a kind that writes nothing).
  std::string FormFieldText(const Dispatch& field, int n, int& renamed);
  std::string FieldFontName();

  // ---- outline ----------------------------------------------------------------------
  void ConvertOutlines();
  float OutlinePageHeight();
  void NormalizeLevels();
  void BuildOutline();
  // A seam for tests: the outline built, read back to judge it.
  const std::vector<BookmarkList>& Outline() const { return outline_; }

  // ---- notes and destinations ---------------------------------------------------------
  void ConvertComments();
  void ConvertBookmarksToDests();
  void WriteNamedDest(const std::string& name, int page, bool landscape, float top, float left);

private:
  // Every range of the stories but headers and footers, chains followed.
  void ForEachBodyStory(const std::function<void(const Dispatch& story, int64_t storyType)>& visit);
  void ReadDocumentProperties();
  void PrepareView();
  void RestoreView();
  void WriteDocInfo();
  void CollectStyle(const std::string& styleName, int level);
  void WriteOutline();
  Dispatch Selection();
  platform::automation::Variant Info(int what);

  Dispatch wordApp_, document_;
  std::vector<CustomHeadingRec> headingStyles_;
  std::vector<BookmarkList> collected_, outline_;  // each at most kMaxOutline entries
  PdfMarkWriter* writer_ = nullptr;

  struct SavedView {
    Dispatch activeDocument, range;
    platform::automation::Variant saved, windowState, draft, viewType, showFieldCodes,
        showHiddenText, showParagraphs, showSpaces, showTabs, showAll, printHiddenText,
        checkGrammar, mapPaperSize, pagination, measurementUnit;
  } view_;
};

}  // namespace office

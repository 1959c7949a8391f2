/*
 * Walks an open Word document through automation and writes the pdfmark text for its document
 * info, outline, links, notes, articles, named destinations and form fields. WritePdfMarkFile
 * drives it: it saves and changes Word's view, runs the passes its switches ask for, puts the view
 * back and commits the file. Most passes select an object, ask the selection for its page and
 * position in points, and turn that into PDF coordinates, rotated on landscape pages. The one
 * selection is shared, so the order of selecting and measuring matters throughout. The outline is
 * gathered in collected_ and ordered in outline_ before it is written.
 */
#include "converter/office/wordUnit.h"

#include <algorithm>
#include <ctime>
#include <numeric>

#include "converter/config/Utils.h"
#include "platform/text.h"

namespace office {

using platform::automation::AutomationError;
using platform::automation::Variant;
using Dispatch = TWordPdfMaker::Dispatch;

namespace {

const std::string CRLF = "\r\n";

// Word's answer for a measure it cannot give.
bool Undefined(float value) { return RoundSingle(value) == 0 || RoundSingle(value) == 9999999; }

// Word numbers its header and footer stories 6 to 11: even pages, primary and first page, a header
// and a footer of each. These repeat from page to page, so the body passes leave them out.
bool IsHeaderFooterStory(int64_t storyType) { return storyType >= 6 && storyType <= 11; }

// PosFrom counts from 1 and gives 0 when nothing is found. For "Title\rBody" it gives 6, so the
// first 5 characters, "Title", are kept.
std::string CutAtFirstCR(const std::string& text) {
  size_t cr = PosFrom("\r", text, 1, false);
  return cr == 0 ? text : text.substr(0, cr - 1);
}

// The wide text cut to `n` characters.
std::string FirstChars(const std::string& wide, size_t n) { return WideMid(wide, 1, n); }

}  // namespace

TWordPdfMaker::TWordPdfMaker(Dispatch wordApp, Dispatch document)
    : wordApp_(std::move(wordApp)), document_(std::move(document)) {}

// Call this before WritePdfMarkFile, since ConvertOutlines compares these names with the local
// names of the document's styles. If a name is added twice, the later level counts.
void TWordPdfMaker::AddHeadingStyle(const std::string& styleName, int level) {
  headingStyles_.push_back({FirstTwoFields(styleName), level});
}

// Does nothing while no file is being written: writer_ is set only inside WritePdfMarkFile.
void TWordPdfMaker::WriteMark(const std::string& text) {
  if (writer_) writer_->WriteMark(text);
}

// Writes the pdfmark file for the document, or nothing at all if Word has no document open. An
// error that a pass does not handle itself is thrown on to the caller after the view and the Saved
// flag are put back.
void TWordPdfMaker::WritePdfMarkFile(const std::string& fileName) {
  if (Obj(wordApp_, "Documents")->Get("Count").AsInt() <= 0) return;
  document_->Call("Activate");
  document_->Call("UndoClear");
  // Read before the steps below, because unprotecting, the spelling flag and several passes can
  // mark the document as changed. This value is put back last on both ways out.
  Variant saved = document_->Get("Saved");
  try {
    // Word gives -1 for a document without protection. If unprotecting fails, for instance because
    // it needs a password, the passes run on the protected document.
    if (document_->Get("ProtectionType").AsInt() >= 0) document_->Call("Unprotect");
  } catch (const AutomationError&) {
  }
  ReadDocumentProperties();
  try {
    document_->Put("SpellingChecked", true);
  } catch (const AutomationError&) {
  }
  PdfMarkWriter writer(fileName);
  // The writer lives on this stack frame, so the member must be cleared before leaving, by return
  // or by exception, or it would point to a dead object.
  writer_ = &writer;
  try {
    // Inside the try on purpose: if it fails half way, the settings already changed are still put
    // back by RestoreView.
    PrepareView();
    writer.Open();
    if (ConvertDocInfo) WriteDocInfo();
    if (Bookmarks) ConvertOutlines();
    if (InternetLinks || CrossDocLinks) {
      // Header and footer links depend on this switch too: with both link options off,
      // HeaderFooterLinks alone does nothing.
      ConvertHyperlinks();
      if (HeaderFooterLinks) ConvertHeaderFooterLinks();
    }
    if (TextNotes) ConvertComments();
    if (LinksFromToc) ConvertTocLinks();
    if (FootnoteLinks) ConvertNoteLinks();
    if (CrossRefLinks) ConvertCrossReferences();
    if (AThreads) ConvertArticles();
    if (BookmarksToNamedDestinations) ConvertBookmarksToDests();
    if (FormFields) ConvertFormFields();
    RestoreView();
    // Comes after all passes, so a run that failed on the way does not commit its file.
    writer.Commit();
  } catch (...) {
    // Word is left as it was found even when a pass failed, so the document
    // closes without asking to be saved.
    writer_ = nullptr;
    RestoreView();
    try {
      document_->Put("Saved", saved);
    } catch (const AutomationError&) {
    }
    throw;
  }
  writer_ = nullptr;
  // RestoreView puts back a Saved value read only in PrepareView, after the unprotecting; this
  // earlier one has the last word.
  document_->Put("Saved", saved);
}

// Fills DocInfo from Word's built-in properties. Text fields the caller has already set are kept,
// but both dates are taken from the document whenever it has them.
void TWordPdfMaker::ReadDocumentProperties() {
  try {
    Dispatch props = Obj(document_, "BuiltInDocumentProperties");
    int64_t count = props->Get("Count").AsInt();
    for (int64_t i = 1; i <= count; ++i) {
      Dispatch prop = props->Item(Variant(i)).AsDispatch();
      std::string name = prop->Get("Name").AsString();
      auto fill = [&](std::string& field) {
        if (field.empty()) field = platform::text::Trim(prop->Get("Value").AsString());
      };
      if (name == "Title") fill(DocInfo.Title);
      else if (name == "Subject") fill(DocInfo.Subject);
      else if (name == "Author") fill(DocInfo.Author);
      else if (name == "Keywords") fill(DocInfo.Keywords);
      else if (name == "Application name") fill(DocInfo.Creator);
      else if (name == "Creation date") DocInfo.CreationDate = platform::text::Trim(prop->Get("Value").AsString());
      else if (name == "Last save time") DocInfo.ModDate = platform::text::Trim(prop->Get("Value").AsString());
    }
  } catch (const AutomationError&) {
    // What was read before the failing property stays.
  }
}

// Brings Word into a state where page positions can be measured and hidden text and marks take no
// room. Each old value is stored just before it is changed, so after a failure the slots not
// reached are still empty and RestoreView skips them.
void TWordPdfMaker::PrepareView() {
  view_.activeDocument = Obj(wordApp_, "ActiveDocument");
  view_.saved = document_->Get("Saved");
  Dispatch sel = Selection();
  // Keeps the selection as a range object; RestoreView selects it again after the passes have
  // moved the selection about.
  view_.range = Obj(sel, "Range");
  view_.activeDocument->Call("Activate");
  if (wordApp_->Get("PrintPreview").AsBool()) view_.activeDocument->Call("ClosePrintPreview");
  Dispatch window = Obj(wordApp_, "ActiveWindow");
  view_.windowState = window->Get("WindowState");
  view_.activeDocument->Call("Activate");
  Dispatch view = Obj(window, "View");
  view_.draft = view->Get("Draft");
  view->Put("Draft", false);
  view_.viewType = view->Get("Type");
  // View type 3 is print layout, where text has a place on a page. The vertical and horizontal
  // positions used everywhere below rely on it.
  view->Put("Type", 3);
  Dispatch options = Obj(wordApp_, "Options");
  // Ties a property to the slot in view_ that keeps its old value, so that reading, storing and
  // switching off can share one loop.
  struct Flag {
    Dispatch obj;
    const char* name;
    Variant* keep;
  };
  for (const Flag& f : {Flag{view, "ShowFieldCodes", &view_.showFieldCodes},
                        Flag{view, "ShowHiddenText", &view_.showHiddenText},
                        Flag{view, "ShowParagraphs", &view_.showParagraphs},
                        Flag{view, "ShowSpaces", &view_.showSpaces}, Flag{view, "ShowTabs", &view_.showTabs},
                        Flag{view, "ShowAll", &view_.showAll},
                        Flag{options, "PrintHiddenText", &view_.printHiddenText},
                        Flag{options, "CheckGrammarWithSpelling", &view_.checkGrammar},
                        Flag{options, "MapPaperSize", &view_.mapPaperSize}}) {
    *f.keep = f.obj->Get(f.name);
    f.obj->Put(f.name, false);
  }
  view_.pagination = options->Get("Pagination");
  options->Put("Pagination", true);
  view_.measurementUnit = options->Get("MeasurementUnit");
  // Unit 3 is points, the unit of PDF coordinates, 72 to the inch.
  options->Put("MeasurementUnit", 3);
  // Done last, because hiding text and marks moves the page breaks; page numbers read later must
  // belong to the new layout.
  document_->Call("Repaginate");
}

// Puts back what PrepareView stored. It also runs while an exception is being handled, so every
// step is guarded on its own: one setting Word refuses must not stop the others or replace the
// error being thrown on.
void TWordPdfMaker::RestoreView() {
  auto quietly = [](auto step) {
    try {
      step();
    } catch (const AutomationError&) {
    } catch (const std::bad_variant_access&) {
    }
  };
  auto put = [&](const char* owner, const char* name, const Variant& value) {
    if (value.IsEmpty()) return;  // never read: nothing to put back
    quietly([&] {
      // The owner is fetched inside the guarded step, so a window that has gone away costs only
      // this one setting.
      Dispatch obj = std::string(owner) == "Options" ? Obj(wordApp_, "Options")
                                                     : Obj(Obj(wordApp_, "ActiveWindow"), "View");
      obj->Put(name, value);
    });
  };
  put("Options", "CheckGrammarWithSpelling", view_.checkGrammar);
  put("Options", "MapPaperSize", view_.mapPaperSize);
  put("Options", "Pagination", view_.pagination);
  put("Options", "MeasurementUnit", view_.measurementUnit);
  put("View", "ShowAll", view_.showAll);
  put("View", "ShowTabs", view_.showTabs);
  put("View", "ShowSpaces", view_.showSpaces);
  put("View", "ShowParagraphs", view_.showParagraphs);
  put("View", "ShowHiddenText", view_.showHiddenText);
  put("Options", "PrintHiddenText", view_.printHiddenText);
  put("View", "ShowFieldCodes", view_.showFieldCodes);
  put("View", "Type", view_.viewType);
  put("View", "Draft", view_.draft);
  quietly([&] {
    if (view_.range) view_.range->Call("Select");
  });
  quietly([&] {
    if (!view_.activeDocument) return;
    view_.activeDocument->Call("Activate");
    if (!view_.windowState.IsEmpty()) Obj(wordApp_, "ActiveWindow")->Put("WindowState", view_.windowState);
    view_.activeDocument->Call("Activate");
  });
  // Kept for the end, since the steps before it may themselves mark the document as changed.
  quietly([&] {
    if (!view_.saved.IsEmpty()) document_->Put("Saved", view_.saved);
  });
}

// Writes one DOCINFO mark. Empty text fields leave their key out altogether, while both date keys
// are written in any case.
void TWordPdfMaker::WriteDocInfo() {
  auto line = [](const char* key, const std::string& value) {
    return value.empty() ? std::string() : "/" + std::string(key) + "(" + config::EncodePdfUnicodeString(value) + ")" + CRLF;
  };
  // The dates are converted in place, so from here on DocInfo holds them in PDF form and no longer
  // as Word gave them.
  DocInfo.CreationDate = PdfDateOf(DocInfo.CreationDate);
  DocInfo.ModDate = PdfDateOf(DocInfo.ModDate);
  std::string text = " ";
  text += line("Author", DocInfo.Author);
  text += line("Subject", DocInfo.Subject);
  text += line("Title", DocInfo.Title);
  text += line("Keywords", DocInfo.Keywords);
  text += "/CreationDate(" + DocInfo.CreationDate + ")" + CRLF;
  text += "/ModDate(" + DocInfo.ModDate + ")" + CRLF;
  text += line("Creator", DocInfo.Creator);
  text += "/DOCINFO";
  WriteMark(text);
}

// ---- page geometry --------------------------------------------------------------

Dispatch TWordPdfMaker::Selection() { return Obj(wordApp_, "Selection"); }

// Asks Word's Information property about the selection. The numbers used in this class are 1 for
// the page number as printed, 2 for the section, 3 for the physical page, 5 and 6 for the
// horizontal and vertical position on the page, 12 for "in a table", and 35 and 36 for "in a
// footnote" and "in an endnote".
Variant TWordPdfMaker::Info(int what) { return Selection()->Get("Information", {Variant(what)}); }

// Returns the two character offsets for RestoreSelection. They do not say which story they count
// in, so a caller that moves into another story has to select its way back itself.
std::pair<int64_t, int64_t> TWordPdfMaker::SaveSelection() {
  Dispatch range = Obj(Selection(), "Range");
  return {range->Get("Start").AsInt(), range->Get("End").AsInt()};
}

void TWordPdfMaker::RestoreSelection(int64_t start, int64_t end) {
  Dispatch sel = Selection();
  if (sel->Get("Start").AsInt() != start || sel->Get("End").AsInt() != end)
    sel->Call("SetRange", {Variant(start), Variant(end)});
}

// Tells whether the page of the current selection is landscape, so it must be asked while the
// object in question is still selected. Outside the main text, story type 1, the orientation comes
// from the first section of the selection. An error counts as portrait.
bool TWordPdfMaker::IsLandscape() {
  try {
    Dispatch sel = Selection();
    if (sel->Get("StoryType").AsInt() == 1) return Obj(sel, "PageSetup")->Get("Orientation").AsInt() == 1;
    return Obj(Obj(sel, "Sections", {Variant(1)}), "PageSetup")->Get("Orientation").AsInt() == 1;
  } catch (const AutomationError&) {
    return false;
  }
}

// Gives the height in points of the selected page. Notes, comments and text boxes, stories 2 to 5,
// are asked through their section. If there is no usable answer the document's own page setup is
// tried, and if that fails too, 792 is used, the 11 inches of a Letter page. The selection ends
// where it was.
float TWordPdfMaker::PageHeight() {
  auto [start, end] = SaveSelection();
  float height = 0;
  try {
    Dispatch sel = Selection();
    int64_t story = sel->Get("StoryType").AsInt();
    if (story >= 2 && story <= 5)
      height = Single(Obj(Obj(sel, "Sections", {Variant(1)}), "PageSetup")->Get("PageHeight"));
    else
      height = Single(Obj(sel, "PageSetup")->Get("PageHeight"));
  } catch (const AutomationError&) {
    height = 0;
  }
  if (Undefined(height)) {
    try {
      height = Single(Obj(document_, "PageSetup")->Get("PageHeight"));
    } catch (const AutomationError&) {
      height = 792;
    }
  }
  RestoreSelection(start, end);
  return height;
}

float TWordPdfMaker::HorizontalPosition() { return Single(Info(5)); }

// Gives the distance from the top of the page in points. In a table nested directly in another
// one, the value read is added to the position of the outer table: 30 inside an outer table at 200
// gives 230. Selecting the outer table moves the selection, so the original range is selected
// again on every path.
float TWordPdfMaker::VerticalPosition() {
  Dispatch range = Obj(Selection(), "Range");
  try {
    if (Info(12).AsBool()) {
      Dispatch inner = Obj(Obj(range, "Tables"), "Item", {Variant(1)});
      if (inner->Get("NestingLevel").AsInt() == 2) {
        float v = Single(Info(6));
        Dispatch after = Obj(inner, "Range");
        // Collapsing behind the inner table and taking in one more character leads to text of the
        // outer cell, whose first table is then the outer one.
        after->Call("Collapse", {Variant(0)});
        after->Call("MoveEnd", {Variant(1), Variant(1)});
        Dispatch outer = Obj(Obj(after, "Tables"), "Item", {Variant(1)});
        Obj(outer, "Range")->Call("Select");
        float result = v + Single(Info(6));
        range->Call("Select");
        return result;
      }
    }
  } catch (const AutomationError&) {
  }
  range->Call("Select");
  return Single(Info(6));
}

// Reads the right edge by collapsing to the end of the selection, since the horizontal position of
// an extended selection is used as its left edge.
float TWordPdfMaker::EndHorizontalPosition() {
  auto [start, end] = SaveSelection();
  Selection()->Call("Collapse", {Variant(0)});
  float x = Single(Info(5));
  RestoreSelection(start, end);
  return x;
}

// Word measures down from the top of the page and PDF up from the bottom: 100 on a page 792 high
// becomes 692. On landscape pages the value stays as it is, and the callers apply RotateRect to
// the finished rectangle.
float TWordPdfMaker::ToPdfY(float y) { return IsLandscape() ? y : PageHeight() - y; }

void TWordPdfMaker::RectToPdf(MarkRect& rect) {
  rect.Top = ToPdfY(rect.Top);
  rect.Bottom = ToPdfY(rect.Bottom);
}

// Builds the rectangle from the start and the end of the selection, one font size high: 12 point
// text at 100 on a 792 page gives Top 692 and Bottom 680. It is not yet rotated for landscape,
// which is left to the caller. If the position or font size cannot be read for the lower edge,
// Bottom is 0.
MarkRect TWordPdfMaker::SelectionRect() {
  MarkRect r;
  r.Left = HorizontalPosition();
  r.Top = ToPdfY(VerticalPosition());
  r.Right = EndHorizontalPosition();
  try {
    r.Bottom = ToPdfY(VerticalPosition() + Single(Obj(Selection(), "Font")->Get("Size")));
  } catch (const AutomationError&) {
    r.Bottom = 0;
  }
  return r;
}

// Gives the physical page of the selection. For text outside notes Word's answer is used directly.
// In a footnote or endnote the cursor is walked up line by line, and the page where the walk stops
// is raised by the page changes seen on the way.
int TWordPdfMaker::PageNumber() {
  int storyType = 0;
  if (Info(36).AsBool()) storyType = 3;
  else if (Info(35).AsBool()) storyType = 2;
  if (storyType == 0) return static_cast<int>(Int(Info(3)));
  // Notes print after the text they belong to: count the page boundaries
  // crossed while walking back to the start of the note story.
  auto [start, end] = SaveSelection();
  Dispatch sel = Selection();
  sel->Call("Collapse", {Variant(1)});
  int crossed = 0;
  float previous = VerticalPosition();
  // Each step moves one printed line; a story has fewer lines than characters.
  const int64_t maxSteps = std::max<int64_t>(end, 1) + 1;
  for (int64_t step = 0; step < maxSteps; ++step) {
    if (Int(sel->Call("MoveUp", {Variant(5), Variant(1), Variant(0)})) == 0) break;
    float y = VerticalPosition();
    // Moving up should make the position smaller. Going from 90 to 72 stays on the page, while 72
    // to 740 means the cursor landed at the bottom of the page before, so one boundary is counted.
    if (y >= previous) ++crossed;
    previous = y;
    if (sel->Get("StoryType").AsInt() != storyType) break;
  }
  // Example: the walk stops on page 5 after crossing one boundary, so the note stands on page 6.
  int page = static_cast<int>(Int(Info(3))) + crossed;
  RestoreSelection(start, end);
  return page;
}

// Page and rectangle of the selection, already rotated on landscape pages. The page comes first,
// and PageNumber puts the selection back, so both describe the same text.
MarkRect TWordPdfMaker::PageAndRect(int& page) {
  page = PageNumber();
  MarkRect r = SelectionRect();
  if (IsLandscape()) RotateRect(r);
  return r;
}

// The number as printed, which follows restarts in the numbering: the third sheet may well be page
// 1. The odd and even header rule needs this one and not the physical page.
int TWordPdfMaker::AdjustedPageNumber() { return static_cast<int>(Int(Info(1))); }

// ---- outline ----------------------------------------------------------------------

float TWordPdfMaker::OutlinePageHeight() {
  Dispatch sel = Selection();
  float height = 0;
  int64_t story = sel->Get("StoryType").AsInt();
  if (story != 3 && story != 2 && story != 5 && Obj(sel, "Frames")->Get("Count").AsInt() == 0)
    height = Single(Obj(sel, "PageSetup")->Get("PageHeight"));
  else
    height = Single(Obj(Obj(Obj(sel, "Parent"), "Document"), "PageSetup")->Get("PageHeight"));
  // Word answers 9999999 when sections differ in height. The section the selection stands in is
  // asked next, and 792 remains as the last resort.
  if (Undefined(height)) {
    try {
      height = Single(Obj(Obj(document_, "Sections", {Info(2)}), "PageSetup")->Get("PageHeight"));
    } catch (const AutomationError&) {
    }
  }
  return Undefined(height) ? 792 : height;
}

// Builds the outline in four steps: collect the paragraphs of each heading style, shift the levels
// to start at 1, order everything by position, write it. The styles are taken in Word's order, so
// collected_ is grouped by style and not yet in document order.
void TWordPdfMaker::ConvertOutlines() {
  collected_.clear();
  try {
    Dispatch styles = Obj(document_, "Styles");
    int64_t count = styles->Get("Count").AsInt();
    for (int64_t i = 1; i <= count && collected_.size() < kMaxOutline; ++i) {
      Dispatch style = styles->Item(Variant(i)).AsDispatch();
      std::string name = style->Get("NameLocal").AsString();
      int level = 0;
      for (const auto& h : headingStyles_)
        if (h.StyleName == name) level = h.Level;  // the last match wins
      // Level 0 means no heading style matched. Type 2 is a character style, which marks words
      // within a paragraph and not a heading.
      if (level == 0 || style->Get("Type").AsInt() == 2) continue;
      CollectStyle(name, level);
    }
  } catch (const AutomationError&) {
    // What was collected is still written.
  }
  // Has to run before BuildOutline, which copies the entries; a later shift would not reach
  // outline_.
  NormalizeLevels();
  BuildOutline();
  WriteOutline();
}

// Adds one entry to collected_ for each paragraph the search finds in the given style. Word's Find
// moves rng onto the match, the selection is put there to be measured, and rng steps on for the
// next search. The loop ends when nothing more is found, at the end of the document, when the
// search repeats itself or when the outline is full.
void TWordPdfMaker::CollectStyle(const std::string& styleName, int level) {
  Dispatch rng = Obj(document_, "Range");
  std::string searchText;
  bool format = true;
  bool onePara = Obj(document_, "Paragraphs")->Get("Count").AsInt() == 1;
  if (!onePara) {
    rng->Call("Select");
    Dispatch find = Obj(rng, "Find");
    try {
      find->Put("Style", 0);
    } catch (const AutomationError&) {
    }
    try {
      find->Put("Style", styleName);
      if (find->Get("Style").AsString().empty()) return;
    } catch (const AutomationError&) {
      return;  // a style Word cannot search
    }
  } else {
    // A document of a single paragraph is not searched by style. Its style is compared directly,
    // and the search then looks for the paragraph's first character as plain text. With another
    // style the search text stays empty.
    Dispatch para = Obj(Obj(document_, "Paragraphs"), "Item", {Variant(1)});
    if (Obj(para, "Style")->Get("NameLocal").AsString() == styleName) {
      searchText = WideMid(Obj(para, "Range")->Get("Text").AsString(), 1, 1);
      format = false;
    }
  }
  const int64_t docEnd = Obj(document_, "Range")->Get("End").AsInt();
  int64_t lastStart = 0;
  while (collected_.size() < kMaxOutline) {
    Dispatch find = Obj(rng, "Find");
    // The seventh argument searches forward, and the ninth makes Find respect the style set above.
    if (!find->Call("Execute", {Variant(searchText), Variant::Missing(), Variant::Missing(),
                                Variant::Missing(), Variant::Missing(), Variant::Missing(),
                                Variant(true), Variant::Missing(), Variant(format)})
             .AsBool())
      return;
    // Taken before rng is moved on, because it serves as the entry's position and shows whether
    // the document's end is reached.
    int64_t foundEnd = rng->Get("End").AsInt();
    // The match was only the first character here; the whole document is the whole paragraph, so
    // the title comes out complete.
    if (onePara) rng = Obj(document_, "Range");
    // A search that went back (out of a table cell) or found the same place
    // again would only repeat what was collected.
    if (lastStart > rng->Get("Start").AsInt() || (rng->Get("Start").AsInt() == lastStart && lastStart > 0))
      return;

    rng->Call("Select");
    lastStart = rng->Get("Start").AsInt();
    // Moves only the range to the next paragraph. The selection stays on the heading and is
    // measured below.
    rng->Call("Move", {Variant(4), Variant(1)});
    Dispatch sel = Selection();
    try {
      // A paragraph that begins with a page break would be measured on the page before its text.
      // Skipping that one character moves the start to where the heading is visible.
      Dispatch first = Obj(Obj(Obj(sel, "Paragraphs"), "Item", {Variant(1)}), "Range");
      std::string text = first->Get("Text").AsString();
      int64_t selStart = sel->Get("Start").AsInt();
      if (selStart <= first->Get("Start").AsInt() && text.size() > 1 && text[0] == '\f')
        sel->Call("SetRange", {Variant(selStart + 1), sel->Get("End")});
    } catch (const AutomationError&) {
    }
    // Neighbouring headings of one style can be found as a single match; cutting at the first
    // paragraph end keeps just the first of them.
    std::string title = platform::text::Trim(CutAtFirstCR(TrimControlChars(sel->Get("Text").AsString())));
    Dispatch listFormat = Obj(Obj(sel, "Range"), "ListFormat");
    // List type 4 is outline numbering, whose number is not part of the text: "2.1" and "Scope"
    // become "2.1 Scope".
    if (listFormat->Get("ListType").AsInt() == 4) title = listFormat->Get("ListString").AsString() + " " + title;
    // From here on the positions belong to the start of the heading, where its destination should
    // point.
    sel->Call("Collapse", {Variant(1)});

    BookmarkList e;
    e.Title = title;
    try {
      if (sel->Get("StoryType").AsInt() != 5)
        e.Landscape = Obj(sel, "PageSetup")->Get("Orientation").AsInt() == 1;
      else
        e.Landscape = Obj(Obj(sel, "Sections", {Variant(1)}), "PageSetup")->Get("Orientation").AsInt() == 1;
    } catch (const AutomationError&) {
      e.Landscape = false;
    }
    int y = static_cast<int>(RoundSingle(Single(Info(6)) + 0.5f));
    try {
      e.Page = static_cast<int>(Int(Info(3)));
    } catch (const AutomationError&) {
      e.Page = 0;
    }
    try {
      e.PageWidth = static_cast<int>(Int(Obj(sel, "PageSetup")->Get("PageWidth")));
    } catch (const AutomationError&) {
      e.PageWidth = static_cast<int>(Int(Obj(Obj(Obj(sel, "Range"), "Parent"), "PageSetup")->Get("PageWidth")));
    }
    // Paragraphs with no text, with a lone page break or with only the end mark of a table cell,
    // \x07, make no entry, but the search goes on after them.
    if (!title.empty() && title != "\f" && title != "\x07") {
      e.Level = level;
      // A level may go only one deeper than the entry collected before it. After a level 1, a
      // level 3 is stored as 1, while a level 2 stays.
      if (!collected_.empty() && e.Level > collected_.back().Level + 1) e.Level = collected_.back().Level;
      e.Count = 0;
      e.Position = static_cast<long>(foundEnd);
      // On a landscape page the vertical position becomes the left coordinate of the destination.
      // On an upright one it is turned round: 100 on a 792 page gives DestTop 692.
      if (e.Landscape) {
        e.DestLeft = y;
        e.DestTop = 0;
        e.Check1 = e.PageWidth;
        e.Check2 = e.DestLeft;
      } else {
        e.DestLeft = 0;
        e.DestTop = static_cast<int>(RoundSingle(OutlinePageHeight() - static_cast<float>(y)));
        e.Check1 = e.DestTop;
        e.Check2 = e.PageWidth;
      }
      collected_.push_back(e);
      // The last paragraph has been reached, and another search could only find it again.
      if (foundEnd >= docEnd - 1) return;
      for (size_t k = 0; k + 1 < collected_.size(); ++k)
        if (collected_[k] == collected_.back()) return;  // the search came round
    } else if (foundEnd >= docEnd - 1) {
      return;
    }
  }
}

// Shifts the levels so that the smallest is 1, keeping their distances: 2, 3, 3 become 1, 2, 2.
void TWordPdfMaker::NormalizeLevels() {
  if (collected_.empty()) return;
  int smallest = collected_[0].Level;
  for (const auto& e : collected_) smallest = std::min(smallest, e.Level);
  for (auto& e : collected_) e.Level -= smallest - 1;
}

// Merges the entries of all styles into document order, fills gaps between levels and counts
// children. The outline is capped at kMaxOutline entries, placeholders included.
void TWordPdfMaker::BuildOutline() {
  outline_.clear();
  std::vector<size_t> order(collected_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return collected_[a].Position < collected_[b].Position; });
  const BookmarkList* previous = nullptr;
  for (size_t idx : order) {
    const BookmarkList& pick = collected_[idx];
    // Two entries with the same position are one paragraph. The sort is stable, so the one
    // collected first is kept.
    if (previous && pick.Position == previous->Position) continue;  // a heading found twice
    if (previous) {
      // Going from level 1 straight to 3 inserts an untitled level 2 entry with the same
      // destination as the heading after it. Nothing is inserted before the very first entry.
      for (int level = previous->Level + 1; level < pick.Level && outline_.size() < kMaxOutline; ++level) {
        BookmarkList placeholder = pick;
        placeholder.Title.clear();
        placeholder.Level = level;
        placeholder.Count = 0;
        outline_.push_back(placeholder);
      }
    }
    if (outline_.size() >= kMaxOutline) break;
    outline_.push_back(pick);
    // Points into collected_, which does not change here. A pointer into outline_ could be left
    // dangling by the next push_back.
    previous = &pick;
  }
  // Counts direct children only, and stops at the first entry of the same or a higher rank. For
  // levels 1, 2, 3, 2 the first entry gets 2 and the second gets 1.
  for (size_t q = 0; q + 1 < outline_.size(); ++q) {
    int children = 0;
    for (size_t k = q + 1; k < outline_.size() && outline_[k].Level > outline_[q].Level; ++k)
      children += outline_[k].Level == outline_[q].Level + 1;
    outline_[q].Count = children;
  }
}

void TWordPdfMaker::WriteOutline() {
  if (!writer_) return;
  std::string text;
  for (const auto& e : outline_) {
    // Trailing backslashes go after the cut and not before it, since the cut itself can leave one
    // at the end.
    std::string title = FirstChars(platform::text::Trim(e.Title), kMaxOutlineTitle);
    while (!title.empty() && title.back() == '\\') title.pop_back();
    text += OutlineOpening(e.Count, IsOpenLevel(e.Level, BookmarkOpenDepth));
    text += "/Title(" + config::EncodePdfUnicodeString(title) + ")" + CRLF;
    text += " /Page " + std::to_string(e.Page) + CRLF;
    text += " /View [" +
            MakeDestination(Magnification, e.Landscape, static_cast<float>(e.DestTop),
                            static_cast<float>(e.DestLeft)) +
            "]" + CRLF;
    text += " /OUT pdfmark" + CRLF;
  }
  // These marks carry their own "pdfmark" word, so they go out as plain text in one piece, unlike
  // those passed to WriteMark.
  writer_->WriteText(text);
}

// ---- notes and destinations ---------------------------------------------------------

void TWordPdfMaker::ConvertComments() {
  Dispatch comments = Obj(document_, "Comments");
  int64_t count = comments->Get("Count").AsInt();
  for (int64_t i = 1; i <= count; ++i) {
    Dispatch comment = comments->Item(Variant(i)).AsDispatch();
    // The comment's mark in the text is selected, not the comment itself, so the note appears
    // where it was attached. A failing comment is not caught here and ends the whole run through
    // WritePdfMarkFile.
    Obj(comment, "Reference")->Call("Select");
    MarkRect r = SelectionRect();
    if (IsLandscape()) RotateRect(r);
    std::string text = "/Contents(" + config::EncodePdfUnicodeString(Obj(comment, "Range")->Get("Text").AsString()) + ")" + CRLF;
    text += PdfMarkRect(r) + CRLF;
    text += "/SrcPg " + std::to_string(PageNumber()) + CRLF;
    text += "/Title(" + config::EncodePdfUnicodeString(comment->Get("Author").AsString()) + ")" + CRLF;
    text += "/Color[" + ColorBitsText(3) + "]" + CRLF;
    text += "/Subtype /Text" + CRLF;
    text += "/F 4" + CRLF;
    text += "/ANN";
    WriteMark(text);
  }
}

// The name is written as a string and turned into a PostScript name by cvn, which also accepts
// characters a literal name could not hold.
void TWordPdfMaker::WriteNamedDest(const std::string& name, int page, bool landscape, float top, float left) {
  WriteMark(" /Dest(" + PdfDestName(name) + ") cvn" + CRLF + " /Page " + std::to_string(page) + CRLF +
            " /F 4 " + CRLF + " /View [ " + MakeDestination(Magnification, landscape, top, left) + " ]" +
            CRLF + " /DEST");
}

void TWordPdfMaker::ConvertBookmarksToDests() {
  Dispatch bookmarks = Obj(document_, "Bookmarks");
  Variant showHidden = bookmarks->Get("ShowHidden");
  // Hidden bookmarks are the ones Word makes for itself, such as those behind a table of contents.
  // The user's setting is put back at the end, also when a bookmark failed.
  bookmarks->Put("ShowHidden", false);
  try {
    int64_t count = bookmarks->Get("Count").AsInt();
    for (int64_t i = 1; i <= count; ++i) {
      Dispatch bookmark = bookmarks->Item(Variant(i)).AsDispatch();
      if (IsHeaderFooterStory(bookmark->Get("StoryType").AsInt())) continue;
      bookmark->Call("Select");
      // Only the start counts as the destination, even if the bookmark spans several pages.
      Selection()->Call("Collapse", {Variant(1)});
      int page = 0;
      MarkRect r = PageAndRect(page);
      bool landscape = IsLandscape();
      WriteNamedDest(bookmark->Get("Name").AsString(), page, landscape, r.Top, r.Left);
    }
  } catch (const AutomationError&) {
    // A failing bookmark ends the list; the names written so far stay.
  }
  bookmarks->Put("ShowHidden", showHidden);
}

}  // namespace office

namespace office {

namespace {

bool IsInternetAddress(const Dispatch& hyperlink) {
  std::string address;
  try {
    address = platform::text::LowerCase(hyperlink->Get("Address").AsString());
  } catch (const AutomationError&) {
    return false;
  }
  size_t colon = address.find(':');
  if (colon == std::string::npos)
    return address.rfind("www.", 0) == 0 || address.rfind("ftp.", 0) == 0;
  const std::string scheme = address.substr(0, colon);
  for (const char* known : {"http", "https", "ftp", "news", "mailto", "telnet", "gopher", "wais"})
    if (scheme == known) return true;
  return false;
}

bool HasParenthesis(const std::string& text) { return text.find_first_of("()") != std::string::npos; }

}  // namespace

// ---- lines of a range ---------------------------------------------------------------

MarkRect TWordPdfMaker::UniteRects(const MarkRect& a, const MarkRect& b) {
  // The rectangles are in PDF coordinates, where up is larger, so the top takes the maximum and
  // the bottom the minimum: 10, 700, 50, 688 and 40, 700, 90, 688 give 10, 700, 90, 688.
  return {std::min(a.Left, b.Left), std::max(a.Top, b.Top), std::max(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
}

// Measures the whole printed line around the selection, from its first to its last position. The
// selection is left at the end of the line.
MarkRect TWordPdfMaker::LineRect(int& page) {
  page = PageNumber();
  Dispatch sel = Selection();
  sel->Call("HomeKey", {Variant(5), Variant(0)});
  MarkRect r0 = SelectionRect();
  sel->Call("EndKey", {Variant(5), Variant(0)});
  MarkRect r = SelectionRect();
  r.Left = r0.Left;
  r.Top = r0.Top;
  // Makes the area at least one line spacing high: with Top 700 and a spacing of 14, Bottom is at
  // most 686. On a rotated page the height of a line runs along the horizontal axis, so Right is
  // moved instead.
  float spacing = Single(Obj(sel, "ParagraphFormat")->Get("LineSpacing"));
  if (IsLandscape()) {
    RotateRect(r);
    r.Right = std::max(r.Right, r.Left + spacing);
  } else {
    r.Bottom = std::min(r.Bottom, r.Top - spacing);
  }
  return r;
}

// Compares the rounded vertical positions of both ends of the range. It moves the selection to the
// end of the range and puts the view type back in case selecting changed it.
bool TWordPdfMaker::IsOneLine(const Dispatch& range) {
  Dispatch view = Obj(Obj(wordApp_, "ActiveWindow"), "View");
  Variant type = view->Get("Type");
  range->Call("Select");
  long first = RoundSingle(VerticalPosition());
  Selection()->Call("Collapse", {Variant(0)});
  long last = RoundSingle(VerticalPosition());
  view->Put("Type", type);
  return first == last;
}

// Cuts a range into pieces that each lie on one printed line, because a link area is a rectangle
// and a wrapped text would need several. It tries every character position, and a change of height
// starts a new piece. With 10 to 20 and a new line at 15, the pieces are 10 to 14 and 15 to 20.
void TWordPdfMaker::SplitIntoLines(const Dispatch& range, RangeEnds& list) {
  Dispatch view = Obj(Obj(wordApp_, "ActiveWindow"), "View");
  Variant type = view->Get("Type");
  const int64_t start = range->Get("Start").AsInt(), end = range->Get("End").AsInt();
  if (IsOneLine(range)) {
    list.push_back({start, end});
  } else {
    // The walk moves a copy, so the caller's range keeps its ends.
    Dispatch walker = Obj(range, "Duplicate");
    auto lineAt = [&](int64_t p) {
      walker->Call("SetRange", {Variant(p), Variant(p)});
      walker->Call("Select");
      return RoundSingle(VerticalPosition());
    };
    int64_t pieceStart = start;
    long line = lineAt(start);
    for (int64_t p = start + 1; p <= end; ++p) {
      long y = lineAt(p);
      if (y == line) continue;
      list.push_back({pieceStart, p - 1});
      pieceStart = p;
      line = y;
    }
    // If the last change falls exactly on the end, the remaining piece would be empty and is
    // dropped: 10 to 20 with a change at 20 gives only 10 to 19.
    if (pieceStart < end) list.push_back({pieceStart, end});
  }
  view->Put("Type", type);
}

// Measures the two ends of a piece and joins them. The range passed in is moved and left collapsed
// at the end of the piece, and so is the selection, which callers use to read the page.
MarkRect TWordPdfMaker::PieceRect(const Dispatch& range, const std::pair<int64_t, int64_t>& piece) {
  range->Call("SetRange", {Variant(piece.first), Variant(piece.first)});
  range->Call("Select");
  MarkRect a = SelectionRect();
  // A negative position means Word could not place the text yet; selecting it once more gives it a
  // second chance.
  if (a.Left < 0 || a.Right < 0) {
    range->Call("Select");
    a = SelectionRect();
  }
  if (IsLandscape()) RotateRect(a);
  range->Call("SetRange", {Variant(piece.second), Variant(piece.second)});
  range->Call("Select");
  MarkRect b = SelectionRect();
  if (IsLandscape()) RotateRect(b);
  return UniteRects(b, a);
}

// ---- links ------------------------------------------------------------------------------

void TWordPdfMaker::WriteLinkMark(int sourcePage, const MarkRect& rect, bool landscape, float destTop,
                                  float destLeft, int destPage) {
  std::string text = PdfMarkRect(rect) + CRLF;
  text += LinkAppearanceText(LinkType, LinkStyle, LinkHighlight, LinkColor, false);
  text += " /SrcPg " + std::to_string(sourcePage) + CRLF;
  text += " /Page " + std::to_string(destPage) + " /F 4 " + CRLF;
  text += " /View [ " + MakeDestination(Magnification, landscape, destTop, destLeft) + " ]" + CRLF;
  text += " /Subtype /Link" + CRLF + "/ANN";
  WriteMark(text);
}

// Target -1 is Word's "bookmark". An unknown name raises an error, which becomes false, so that
// the caller can drop the link. On success the selection stands on the bookmark.
bool TWordPdfMaker::GoToBookmark(const std::string& name) {
  try {
    Selection()->Call("GoTo", {Variant(-1), Variant::Missing(), Variant::Missing(), Variant(name)});
    return true;
  } catch (const AutomationError&) {
    return false;
  }
}

// Links the selected text to a bookmark, one mark for each printed line. All source areas are
// measured first, because going to the bookmark moves the selection, and nothing is written until
// the target has been found.
void TWordPdfMaker::LinkRangeToBookmark(const std::string& name, bool wholeLines, int sourcePage) {
  if (name.empty()) return;
  try {
    Dispatch range = Obj(Obj(Selection(), "Range"), "Duplicate");
    RangeEnds pieces;
    SplitIntoLines(range, pieces);
    struct Source {
      int page;
      MarkRect rect;
      bool landscape;
    };
    std::vector<Source> sources;
    for (const auto& piece : pieces) {
      Selection()->Call("SetRange", {Variant(piece.first), Variant(piece.second)});
      Source s{};
      if (wholeLines) {
        // A table of contents entry is clickable over its full line, not just on the page number
        // its field covers.
        s.rect = LineRect(s.page);
      } else {
        // A page given by the caller wins. Header and footer links need this, as their text
        // belongs to many pages.
        s.page = sourcePage >= 1 ? sourcePage : PageNumber();
        s.rect = PieceRect(range, piece);
      }
      s.landscape = IsLandscape();
      sources.push_back(s);
    }
    if (!GoToBookmark(name)) return;
    Selection()->Call("Collapse", {Variant(1)});
    int destPage = 0;
    MarkRect dest = PageAndRect(destPage);
    for (const auto& s : sources) WriteLinkMark(s.page, s.rect, s.landscape, dest.Top, dest.Left, destPage);
  } catch (const AutomationError&) {
    // A text whose target cannot be reached gets no link.
  }
}

// Turns one Word hyperlink into marks. Without an address it leads to a bookmark in this document;
// otherwise it becomes a web link, a jump into another PDF or the launch of a file. A sourcePage
// of 0 means that the page is asked from Word.
void TWordPdfMaker::ConvertHyperlink(const Dispatch& hyperlink, int sourcePage) {
  try {
    const bool internet = IsInternetAddress(hyperlink);
    if (internet ? !InternetLinks : !CrossDocLinks) return;
    std::string address = platform::text::Trim(TrimRightBlanks(hyperlink->Get("Address").AsString()));
    std::string subAddress = platform::text::Trim(TrimRightBlanks(hyperlink->Get("SubAddress").AsString()));
    const bool pdfLink = !internet && platform::text::EndsText(".pdf", address);
    // Parentheses delimit strings in PostScript, so the address gets them percent-coded; a
    // sub-address that has one is dropped and the link keeps its main target.
    if (HasParenthesis(address))
      address = platform::text::ReplaceAll(platform::text::ReplaceAll(address, ")", "%29"), "(", "%28");
    if (HasParenthesis(subAddress)) subAddress.clear();

    if (address.empty()) {
      // ConvertTocLinks makes these links itself, over the whole line, so they would otherwise
      // appear twice.
      if (LinksFromToc && platform::text::UpperCase(subAddress).rfind("_TOC", 0) == 0) return;
      Dispatch view = Obj(Obj(wordApp_, "ActiveWindow"), "View");
      Variant type = view->Get("Type");
      Obj(hyperlink, "Range")->Call("Select");
      int page = sourcePage >= 1 ? sourcePage : PageNumber();
      LinkRangeToBookmark(subAddress, false, page);
      view->Put("Type", type);
      return;
    }
    if (internet) {
      if (!subAddress.empty()) address += "#" + subAddress;
      // Parentheses were replaced before this, and the percent sign is not, so nothing is coded
      // twice: "a (1),b" ends as "a%20%281%29%2Cb".
      address = platform::text::ReplaceAll(platform::text::ReplaceAll(address, " ", "%20"), ",", "%2C");
    }
    Dispatch range = Obj(hyperlink, "Range");
    RangeEnds pieces;
    SplitIntoLines(range, pieces);
    for (const auto& piece : pieces) {
      MarkRect rect = PieceRect(range, piece);
      // PieceRect has left the selection at the end of this piece, so a link that runs over a page
      // break gets the right page for each line.
      int page = sourcePage >= 1 ? sourcePage : PageNumber();
      std::string text = PdfMarkRect(rect) + CRLF;
      text += LinkAppearanceText(LinkType, LinkStyle, LinkHighlight, LinkColor, true);
      text += " /SrcPg " + std::to_string(page) + CRLF;
      if (internet) {
        text += " /Action <</Subtype/URI /URI (" + EscapePdfString(address) + ") >>" + CRLF + " /F 4" + CRLF;
      } else if (pdfLink) {
        // With a sub-address the link opens the named destination in the other PDF; without one it
        // opens page 1 and leaves the reader's view as it is.
        text += " /Action /GoToR" + CRLF + " /File (" + EscapePdfString(PathToPdfFileSpec(address)) + ")" + CRLF;
        if (!subAddress.empty())
          text += " /Dest (" + EscapePdfString(subAddress) + ") cvn" + CRLF;
        else
          text += " /Page 1 /View [/XYZ null null null]" + CRLF;
      } else {
        text += " /Action /Launch" + CRLF + " /File (" + EscapePdfString(PathToPdfFileSpec(address)) + ")" + CRLF;
      }
      text += "/Subtype /Link" + CRLF + "/ANN";
      WriteMark(text);
    }
  } catch (const AutomationError&) {
    // This hyperlink is left out; the others still convert.
  }
}

// Visits the stories of the document except headers and footers, and follows each chain of linked
// stories, for example from one text box to the next.
void TWordPdfMaker::ForEachBodyStory(const std::function<void(const Dispatch&, int64_t)>& visit) {
  Dispatch stories = Obj(document_, "StoryRanges");
  const int64_t count = stories->Get("Count").AsInt();
  int64_t read = 0;
  // Word raises an error for a story type the document does not have. Those numbers are skipped,
  // and read stops the loop as soon as all existing ones have been found.
  for (int64_t i = 0; i <= 11 && read < count; ++i) {
    Dispatch story;
    try {
      story = stories->Item(Variant(i)).AsDispatch();
    } catch (const AutomationError&) {
      continue;
    }
    ++read;
    // Word ends each chain; a bound keeps a looping one from holding the walk.
    for (int guard = 0; story && guard < 100000; ++guard) {
      document_->Call("UndoClear");
      int64_t storyType = story->Get("StoryType").AsInt();
      if (!IsHeaderFooterStory(storyType)) visit(story, storyType);
      Variant next = story->Get("NextStoryRange");
      story = next.IsEmpty() ? nullptr : next.AsDispatch();
    }
  }
}

void TWordPdfMaker::ConvertHyperlinks() {
  Dispatch view = Obj(Obj(wordApp_, "ActiveWindow"), "View");
  // SeekView 0 is the main text. It is set again around each story, because converting links moves
  // the selection and may switch the view.
  view->Put("SeekView", 0);
  ForEachBodyStory([&](const Dispatch& story, int64_t storyType) {
    Dispatch links = Obj(story, "Hyperlinks");
    int64_t linkCount = links->Get("Count").AsInt();
    // Story type 4, the comments, is passed over below even when it has links.
    if (linkCount <= 0) return;
    view->Put("SeekView", 0);  // body stories have no header or footer view
    if (storyType != 4)
      for (int64_t k = 1; k <= linkCount; ++k) ConvertHyperlink(links->Item(Variant(k)).AsDispatch(), 0);
    view->Put("SeekView", 0);
  });
}

namespace {

// The bookmark a field code names: its first part after the field name that
// is no switch ("\h"); the argument of "\*" is passed over.
std::string FieldBookmarkName(const std::string& code) {
  // Everything up to the first space is the field name. "PAGEREF _Toc5 \h" gives "_Toc5", and in
  // "REF \* MERGEFORMAT Intro" the argument of the switch is skipped and "Intro" is returned. A
  // code without a space names nothing.
  size_t pos = code.find(' ');
  if (pos == std::string::npos) return {};
  std::string token;
  bool skipNext = false;
  while (NextFieldCodeToken(code, pos, token)) {
    if (skipNext) {
      skipNext = false;
      continue;
    }
    if (!token.empty() && token[0] == '\\') {
      skipNext = token == "\\*";
      continue;
    }
    return token;
  }
  return {};
}

}  // namespace

void TWordPdfMaker::ConvertTocLinks() {
  for (const char* kind : {"TablesOfContents", "TablesOfFigures"}) {
    Dispatch tables = Obj(document_, kind);
    const int64_t count = tables->Get("Count").AsInt();
    for (int64_t i = 1; i <= count; ++i) {
      Dispatch fields = Obj(Obj(tables->Item(Variant(i)).AsDispatch(), "Range"), "Fields");
      const int64_t fieldCount = fields->Get("Count").AsInt();
      for (int64_t k = 1; k <= fieldCount; ++k) {
        Dispatch field = fields->Item(Variant(k)).AsDispatch();
        std::string code = platform::text::Trim(Obj(field, "Code")->Get("Text").AsString());
        // Type 37 is PAGEREF, the field that holds the page number of an entry and names the
        // heading's bookmark.
        if (field->Get("Type").AsInt() != 37) continue;
        std::string name = FieldBookmarkName(code);
        // Only bookmarks Word made for its tables count; other page references are left to
        // ConvertCrossReferences.
        if (platform::text::UpperCase(name).rfind("_TOC", 0) != 0) continue;
        field->Call("Select");
        LinkRangeToBookmark(name, true, 0);
      }
    }
  }
}

void TWordPdfMaker::ConvertCrossReferences() {
  ForEachBodyStory([&](const Dispatch& story, int64_t) {
    Dispatch fields = Obj(story, "Fields");
    const int64_t count = fields->Get("Count").AsInt();
    for (int64_t k = 1; k <= count; ++k) {
      Dispatch field = fields->Item(Variant(k)).AsDispatch();
      int64_t type = field->Get("Type").AsInt();
      // Types 3 and 37 are REF and PAGEREF, the two fields that refer to a bookmark.
      if (type != 3 && type != 37) continue;
      std::string name = FieldBookmarkName(platform::text::Trim(Obj(field, "Code")->Get("Text").AsString()));
      if (name.empty()) continue;
      field->Call("Select");
      LinkRangeToBookmark(name, false, 0);
    }
  });
}

void TWordPdfMaker::ConvertNoteLinks() {
  try {
    for (const char* kind : {"Footnotes", "Endnotes"}) {
      Dispatch notes = Obj(document_, kind);
      int64_t count = notes->Get("Count").AsInt();
      for (int64_t i = 1; i <= count; ++i) {
        Dispatch note = notes->Item(Variant(i)).AsDispatch();
        // The mark in the text is measured first and the note after it, as both need the one
        // selection. The link leads from the mark to the note.
        Obj(note, "Reference")->Call("Select");
        int sourcePage = 0;
        MarkRect source = PageAndRect(sourcePage);
        Obj(note, "Range")->Call("Select");
        int destPage = 0;
        MarkRect dest = PageAndRect(destPage);
        WriteLinkMark(sourcePage, source, IsLandscape(), dest.Top, dest.Left, destPage);
      }
    }
  } catch (const AutomationError&) {
    // The note links written so far stay.
  }
}

}  // namespace office

namespace office {

namespace {

// The font name goes into a "/DA (/name ...)" string that Ghostscript runs:
// only characters a PDF name may hold without escaping stay.
std::string PdfNameChars(const std::string& name) {
  // Blanks go too, while the comma between font and style stays: "Arial, Bold" becomes
  // "Arial,Bold".
  std::string out;
  for (char c : name) {
    auto code = static_cast<unsigned char>(c);
    if (code <= 32 || code >= 127) continue;
    if (std::string_view("()<>[]{}/%#\\").find(c) != std::string_view::npos) continue;
    out += c;
  }
  return out;
}

std::string ColorComponent(int value) { return platform::text::FloatToStr(value / 255.0); }

// A PDF rectangle lists left, bottom, right, top, which is not the order of the fields. The bottom
// is set 1.5 points lower to give the text some room.
std::string FieldRectText(const MarkRect& r) {
  return " /Rect [ " + RoundToText(r.Left) + " " + RoundToText(r.Bottom - 1.5f) + " " + RoundToText(r.Right) +
         " " + RoundToText(r.Top) + " ]";
}

}  // namespace

// Works out the font name for the selected field. Times, Helvetica and Courier take the style into
// the name and are looked up in the table of short names; other fonts get it after a comma. "Times
// New Roman" in bold becomes "Times Roman Bold" and then "TiBo". Without a font file, or when no
// usable character is left, "Cour" is used.
std::string TWordPdfMaker::FieldFontName() {
  Dispatch font = Obj(Selection(), "Font");
  std::string name = config::LookupFontFile(platform::text::Trim(font->Get("Name").AsString()));
  std::string style;
  if (font->Get("Bold").AsBool()) style += " Bold";
  if (font->Get("Italic").AsBool()) style += " Italic";
  if (name.empty()) {
    name = "Cour";
    style.clear();
  }
  std::string lower = platform::text::LowerCase(name);
  if (lower.rfind("times", 0) == 0 || lower.rfind("helvetica", 0) == 0 || lower.rfind("courier", 0) == 0) {
    name = platform::text::ReplaceText(name, " New ", " ") + style;
    style.clear();
  }
  static const std::pair<const char*, const char*> kNames[] = {
      {"times roman", "TiRo"}, {"times roman italic", "TiIt"}, {"times roman bold", "TiBo"},
      {"times roman bold italic", "TiBI"}, {"helvetica", "Helv"}, {"helvetica oblique", "HeOb"},
      {"helvetica bold", "HeBo"}, {"helvetica bold oblique", "HeBO"}, {"courier", "Cour"},
      {"courier oblique", "CoOb"}, {"courier bold", "CoBo"}, {"courier bold oblique", "CoBO"}};
  lower = platform::text::LowerCase(name);
  for (const auto& [from, to] : kNames)
    if (lower == from) name = to;
  // The symbol fonts have no bold or italic form here, so the style is dropped.
  if (lower == "symbol" || lower == "zapf dingbats") {
    name = lower == "symbol" ? "Symb" : "ZaDb";
    style.clear();
  }
  if (!style.empty()) name += "," + style;
  name = PdfNameChars(name);
  return name.empty() ? "Cour" : name;
}

// Returns the complete mark of one field, or an empty text for types other than text input 70,
// check box 71 and drop-down 83. It selects and measures the field first and then writes the part
// for its type. An error passes to ConvertFormFields, which leaves the field out. The number n
// makes the object names unique.
std::string TWordPdfMaker::FormFieldText(const Dispatch& field, int n, int& renamed) {
  const int64_t kind = field->Get("Type").AsInt();
  if (kind != 70 && kind != 71 && kind != 83) return {};
  field->Call("Select");
  std::string name = field->Get("Name").AsString();
  // The counter is shared by all fields of a run, so fields with equal names stay apart: "Name_0",
  // "Name_1".
  if (RenameFormFields) name += "_" + std::to_string(renamed++);
  const std::string help = config::EncodePdfUnicodeString(field->Get("HelpText").AsString());
  Dispatch sel = Selection();
  Dispatch paragraph = Obj(sel, "ParagraphFormat");
  const int64_t spacingRule = paragraph->Get("LineSpacingRule").AsInt();
  int64_t q = paragraph->Get("Alignment").AsInt();
  // Left, centre and right are 0, 1 and 2 both in Word and in PDF. Justified text and anything
  // beyond has no counterpart in a field and becomes left.
  if (q > 2) q = 0;
  // Word's colour holds red in its low byte: the split gives blue, green, red.
  auto bgr = config::ColorToRgb(static_cast<uint32_t>(Obj(sel, "Font")->Get("Color").AsInt()));
  const std::string color = ColorComponent(bgr[2]) + " " + ColorComponent(bgr[1]) + " " + ColorComponent(bgr[0]) + " rg";
  const int page = PageNumber();
  const int64_t characters = Obj(sel, "Characters")->Get("Count").AsInt();

  auto [s0, e0] = SaveSelection();
  // The line's start is used only for the height of the first line. The selection is restored
  // before the left and right edges are read, so those belong to the field alone.
  sel->Call("HomeKey", {Variant(5)});
  float e = VerticalPosition();
  sel->Call("EndKey", {Variant(5)});
  RestoreSelection(s0, e0);
  float f = HorizontalPosition();
  float g = EndHorizontalPosition();
  // An empty text field has no width, so it is given the rest of its line.
  if (f == g && kind == 70) {
    sel->Call("EndKey", {Variant(5)});
    g = EndHorizontalPosition();
  } else if (f == g && kind == 71) {
    // An empty box shows no character yet: its width is the next one's.
    sel->Call("MoveEnd", {Variant(1), Variant(1)});
    g = EndHorizontalPosition();
  }
  float height = 0;
  // Rule 4 is exact line spacing, where the spacing gives the height whatever the font. Otherwise
  // the font size decides, or the box size for a check box.
  if (spacingRule == 4) height = static_cast<float>(Int(paragraph->Get("LineSpacing")));
  else if (kind != 71) height = static_cast<float>(RoundSingle(Single(Obj(sel, "Font")->Get("Size")) + 0.5f));
  else height = Single(Obj(field, "CheckBox")->Get("Size"));
  auto [s1, e1] = SaveSelection();
  sel->Call("Collapse", {Variant(0)});
  float h = VerticalPosition();
  RestoreSelection(s1, e1);
  // The field has several lines when its end stands at another height than its start. Adding the
  // height afterwards turns h into the lower edge, so the comparison has to come first.
  const bool multiLine = RoundSingle(h) != RoundSingle(e) && kind != 71;
  h += height;
  if (multiLine) {
    // The field's right edge is that of its widest line: walk back over its
    // characters from its end (never before the start of the story).
    const int64_t end = SaveSelection().second;
    const int64_t steps = std::clamp<int64_t>(characters, 0, end);
    // A range is used here instead of the selection, so that the field stays selected for the font
    // and the page setup read below.
    Dispatch walk = Obj(sel, "Range");
    for (int64_t i = 1; i <= steps; ++i) {
      walk->Call("SetRange", {Variant(end - i), Variant(end - i)});
      g = std::max(g, Single(walk->Get("Information", {Variant(5)})));
    }
    // If no line reaches past the left edge, the field still gets a width of 8 points.
    if (RoundSingle(g) <= RoundSingle(f)) g = f + 8;
  }
  MarkRect r{f, ToPdfY(e), g, ToPdfY(h)};
  const bool landscape = IsLandscape();
  if (landscape) RotateRect(r);
  if (kind == 70) {
    r.Bottom -= 1.5f;
    r.Top += 1.5f;
  }
  // Word gives 9999999 for mixed sizes, which falls outside 1 to 999. The height of the field is
  // used then, say 14 for an area 14 points high.
  int64_t size = Int(Obj(sel, "Font")->Get("Size"));
  if (size < 1 || size > 999) size = static_cast<int64_t>(r.Top - r.Bottom);
  const std::string font = FieldFontName();

  std::string text;
  // The first line lets an interpreter without pdfmark pass over the marks by defining it as
  // cleartomark. The object name built from n is how other marks can refer to this field.
  std::string start = "systemdict /pdfmark known not {userdict /pdfmark systemdict /cleartomark get put } if" +
                      CRLF + "[ /_objdef {objField_" + std::to_string(n) + "}" + CRLF + " /T (" +
                      EscapePdfString(name) + ")" + CRLF + "/SrcPg " + std::to_string(page) + CRLF;
  // The text after a percent sign is a PostScript comment up to the end of the line, so the line
  // breaks here and in the marks below must stay or the next key would be lost.
  auto border = [&](bool hide) {
    return "/MK <<" + CRLF + (landscape ? "/R 90" + CRLF : "") +
           (hide ? "" : "/BC [ 0 0 0 ] % border color" + CRLF) + ">>" + CRLF;
  };
  if (kind == 70) {
    Dispatch input = Obj(field, "TextInput");
    std::string value = field->Get("Result").AsString();
    if (!value.empty() && value[0] == '?') value.clear();
    // A width of 0 means that any length may be typed, so the limit is then left out.
    int64_t width = input->Get("Width").AsInt();
    text = start + "/Subtype /Widget" + CRLF + "/FT /Tx % field type text box" + CRLF + FieldRectText(r) + CRLF +
           "/F 4 % field is printable" + CRLF + (multiLine ? "/Ff 4096 % field is multiline" + CRLF : "") +
           "/DV (" + EscapePdfString(input->Get("Default").AsString()) + ") %  value" + CRLF + "/V (" +
           EscapePdfString(value) + ") %  value" + CRLF + "/TU (" + help + ") %  value" + CRLF + "/DA (/" +
           font + " " + std::to_string(size) + " Tf " + color + ")" + CRLF +
           "/BS << /S /S /W 1 >> % border style solid, width = 1" + CRLF + border(HideTextInput) + "/Q " +
           std::to_string(q) + CRLF + (width > 0 ? "/MaxLen " + std::to_string(width) + CRLF : "") +
           "/ANN pdfmark" + CRLF;
  } else if (kind == 71) {
    Dispatch box = Obj(field, "CheckBox");
    // The state must be read before the next two lines clear the box in the document; the mark
    // carries it from here on.
    const bool checked = box->Get("Value").AsBool();
    box->Put("Default", false);
    box->Put("Value", false);
    // Width and height set the appearance's own coordinates, which start at 0, 0. A box of 12 by
    // 12 draws its sign at 3, 2, from 12 / 4 and 12 / 6.
    const long w = RoundSingle(r.Right - r.Left), hh = RoundSingle(r.Top - r.Bottom);
    const std::string n1 = std::to_string(n);
    // Two appearances are defined ahead of the widget that names them: xYes shows the character
    // "4", a check mark in ZapfDingbats, and xNo stays empty.
    text = "[/BBox [0 0 " + std::to_string(w) + " " + std::to_string(hh) + "]" + CRLF + "/_objdef {xYes_" + n1 +
           "} /BP pdfmark" + CRLF + "gsave" + CRLF + "0 setgray" + CRLF + "0 0 0 setrgbcolor /ZapfDingbats " +
           std::to_string(hh) + " selectfont " + std::to_string(w / 4) + " " + std::to_string(hh / 6) + " moveto" + CRLF;
    if (landscape)
      text += "90 rotate" + CRLF + std::to_string(w / 4) + " -" + RoundToText(r.Top - r.Bottom - 2) + " moveto" + CRLF;
    text += "(4) show" + CRLF + "grestore" + CRLF + "[/EP pdfmark" + CRLF;
    text += "[/BBox [0 0 " + std::to_string(w) + " " + std::to_string(hh) + "]" + CRLF + "/_objdef {xNo_" + n1 +
            "} /BP pdfmark" + CRLF + "gsave" + CRLF + "0 setgray" + CRLF + "grestore" + CRLF + "[/EP pdfmark" + CRLF;
    // Goes into both the value and the shown appearance, which must agree or the box would look
    // different from what it holds.
    const std::string state = checked ? "/Yes" : "/Off";
    text += start + "/Subtype /Widget" + CRLF + "/FT /Btn % field type button: check box" + CRLF + "/DA (/ZaDb " +
            std::to_string(size) + " Tf " + color + ")" + CRLF + "/TU (" + help + ") %  value" + CRLF +
            FieldRectText(r) + CRLF + "/F 4 % field is printable" + CRLF + "/AP << /N << /Yes {xYes_" + n1 +
            "} /Off {xNo_" + n1 + "} >> >>" + CRLF + "/V " + state + CRLF + "/AS " + state + CRLF +
            "/BS << /S /S /W 1 >>" + CRLF + border(HideCheckBox) + "/ANN pdfmark" + CRLF;
  } else {
    Dispatch dropDown = Obj(field, "DropDown");
    Dispatch entries = Obj(dropDown, "ListEntries");
    const int64_t count = entries->Get("Count").AsInt();
    const int64_t selected = dropDown->Get("Value").AsInt();
    // The flag 393216 is 131072 + 262144, the PDF bits for a combo box and for one that takes
    // typed text.
    text = start + "/Subtype /Widget" + CRLF + "/FT /Ch % field type choice: list box" + CRLF +
           "/Ff 393216 % special flag signals combo box" + CRLF + FieldRectText(r) + CRLF + "/DA (/" + font +
           " " + std::to_string(size) + " Tf " + color + ")" + CRLF;
    if (count > 0) {
      // A drop-down without a valid selection is still written, without a value.
      if (selected >= 1 && selected <= count)
        text += "/V (" + EscapePdfString(Obj(entries, "Item", {Variant(selected)})->Get("Name").AsString()) +
                ") % value" + CRLF;
      // Each choice is a pair of its number and its visible text, for example [(1)(Red)].
      text += "/TU (" + help + ") %  value" + CRLF + "/Opt [";
      for (int64_t i = 1; i <= count; ++i)
        text += " [(" + std::to_string(i) + ")(" +
                EscapePdfString(Obj(entries, "Item", {Variant(i)})->Get("Name").AsString()) + ")]";
      text += " ]" + CRLF;
    }
    text += "/BS << /S /S /W 1 >>" + CRLF + border(HideDropDown) + "/Q " + std::to_string(q) + CRLF +
            "/ANN pdfmark" + CRLF;
  }
  return text;
}

// Converts all form fields and writes them together, with the form's own entry ahead of the
// widgets.
void TWordPdfMaker::ConvertFormFields() {
  Dispatch fields = Obj(document_, "FormFields");
  const int64_t count = fields->Get("Count").AsInt();
  // The widgets are built first so that the form lists only those written:
  // a name without its object leaves Ghostscript an empty field.
  std::vector<int> written;
  std::string widgets;
  int renamed = 0;
  for (int64_t n = 1; n <= count; ++n) {
    try {
      std::string text = FormFieldText(fields->Item(Variant(n)).AsDispatch(), static_cast<int>(n), renamed);
      if (text.empty()) continue;
      // Reached only when the text is complete, so a field that failed half way leaves neither
      // text nor a number in the list.
      widgets += text;
      written.push_back(static_cast<int>(n));
    } catch (const AutomationError&) {
      // This field is left out; the others still convert.
    }
  }
  if (!writer_) return;
  writer_->WriteText(AcroFormPrefix(written));
  writer_->WriteText(widgets);
}

}  // namespace office

namespace office {

// Gives every article a title of its own, as beads with the same title are joined into one
// article. Each title is compared with all others, later ones too: of two titles "A" the first
// becomes "A #1", after which the second is free to stay "A".
void TWordPdfMaker::MakeTitlesUnique(std::vector<ArticleElem>& articles) {
  auto taken = [&](const std::string& title, size_t except) {
    for (size_t k = 0; k < articles.size(); ++k)
      if (k != except && articles[k].Title == title) return true;
    return false;
  };
  for (size_t i = 0; i < articles.size(); ++i) {
    if (!taken(articles[i].Title, i)) continue;
    // At most as many tries as there are articles: one of them is free.
    for (size_t m = 1; m <= articles.size() + 1; ++m) {
      std::string candidate = articles[i].Title + " #" + std::to_string(m);
      if (!taken(candidate, i)) {
        articles[i].Title = candidate;
        break;
      }
    }
  }
}

// Turns chains of linked text boxes into articles, one bead for each box that holds text. The
// beads keep the order of the chain, so a reader can follow the text from box to box.
void TWordPdfMaker::ConvertArticles() {
  std::vector<ArticleElem> articles;
  Dispatch shapes = Obj(document_, "Shapes");
  const int64_t count = shapes->Get("Count").AsInt();
  for (int64_t i = 1; i <= count; ++i) {
    Dispatch shape = shapes->Item(Variant(i)).AsDispatch();
    if (shape->Get("Type").AsInt() != 17) continue;
    Dispatch frame = Obj(shape, "TextFrame");
    // A chain starts at a box without a predecessor whose text runs over. Boxes further on are
    // reached from there, and a box whose text fits needs no article.
    if (!frame->Get("Previous").IsEmpty() || !frame->Get("Overflowing").AsBool()) continue;
    int beads = 0;
    // A chain holds at most every box of the document.
    for (int64_t guard = 0; frame && guard < count; ++guard) {
      if (frame->Get("HasText").AsBool()) {
        Dispatch sel = Selection();
        Obj(frame, "TextRange")->Call("Select");
        sel->Call("Collapse", {Variant(1)});
        TBeadElem bead;
        bead.Page = PageNumber();
        // The box's position is counted from its anchor, so the anchor is selected and measured: a
        // Left of 20 with the anchor at 72 puts the box at 92.
        Obj(Obj(frame, "Parent"), "Anchor")->Call("Select");
        const float x0 = HorizontalPosition(), y0 = VerticalPosition();
        const bool landscape = IsLandscape();
        Dispatch box = Obj(frame, "Parent");
        MarkRect& r = bead.Rect;
        const float left = Single(box->Get("Left")), top = Single(box->Get("Top"));
        r.Left = left + x0;
        r.Top = top + y0;
        r.Right = left + Single(box->Get("Width")) + x0;
        r.Bottom = top + Single(box->Get("Height")) + y0;
        if (!landscape) r.Bottom -= Single(frame->Get("MarginBottom"));
        // First to PDF coordinates, then the rotation; on landscape pages the first step changes
        // nothing.
        RectToPdf(r);
        if (landscape) RotateRect(r);
        // The first box with text opens the article, so the list is not empty when the bead is
        // added below. Its title is the first sentence, unit 3, cut to 100 characters.
        if (beads == 0) {
          Obj(frame, "TextRange")->Call("Select");
          sel->Call("Collapse", {Variant(1)});
          sel->Call("MoveEnd", {Variant(3), Variant(1)});
          std::string title = RemoveControlChars(platform::text::Trim(Obj(sel, "Range")->Get("Text").AsString()));
          articles.push_back({WideMid(title, 1, 100), {}});
        }
        articles.back().Beads.push_back(bead);
        ++beads;
      }
      Variant next = frame->Get("Next");
      frame = next.IsEmpty() ? nullptr : next.AsDispatch();
    }
  }
  // Must come before writing, since the title is repeated with each bead.
  MakeTitlesUnique(articles);
  for (const auto& article : articles)
    for (const auto& bead : article.Beads)
      WriteMark("/Title (" + config::EncodePdfUnicodeString(article.Title) + ")" + CRLF + PdfMarkRect(bead.Rect) +
                CRLF + "/Page " + std::to_string(bead.Page) + CRLF + "/ARTICLE");
}

}  // namespace office

namespace office {

// Returns the first and last physical page of a section. Word reports the page of the selection's
// active end, so the end is read first and the start after StartIsActive is switched on.
std::pair<int, int> TWordPdfMaker::SectionPages(const Dispatch& section) {
  Dispatch sel = Selection();
  Obj(section, "Range")->Call("Select");
  // Leaves out the last character, the section break, which could otherwise count towards the
  // following page.
  sel->Call("MoveEnd", {Variant(1), Variant(-1)});
  const int last = static_cast<int>(Int(Info(3)));
  sel->Put("StartIsActive", true);
  const int first = static_cast<int>(Int(Info(3)));
  return {first, last};
}

// Tells whether a header or footer story is the one printed on a page. On a differing first page
// only 10 and 11 appear. With odd and even pages, 6 and 8 belong to even numbers and 7 and 9 to
// odd ones: on page 4 story 6 shows and story 7 does not.
bool TWordPdfMaker::HeaderFooterShownOnPage(int64_t storyType, bool firstPageOfSection, bool differentFirstPage,
                                            bool oddAndEven, int adjustedPage) {
  if (firstPageOfSection && differentFirstPage) return storyType == 10 || storyType == 11;
  if (oddAndEven) {
    if (storyType == 6 || storyType == 8) return adjustedPage % 2 == 0;
    if (storyType == 7 || storyType == 9) return adjustedPage % 2 != 0;
  }
  return true;
}

// A header link exists once in Word but is needed on each page that shows it. For each header or
// footer story with links, this goes through its sections and their pages and converts the links
// anew wherever the story is printed.
void TWordPdfMaker::ConvertHeaderFooterLinks() {
  // A section spans at most this many pages; a wild answer cannot hold the walk.
  constexpr int kMaxSectionPages = 100000;
  Dispatch view = Obj(Obj(wordApp_, "ActiveWindow"), "View");
  view->Put("SeekView", 0);
  Dispatch stories = Obj(document_, "StoryRanges");
  for (int64_t i = 1; i <= 11; ++i) {
    Dispatch story;
    try {
      story = stories->Item(Variant(i)).AsDispatch();
    } catch (const AutomationError&) {
      continue;
    }
    for (int guard = 0; story && guard < 100000; ++guard) {
      const int64_t storyType = story->Get("StoryType").AsInt();
      Dispatch links = Obj(story, "Hyperlinks");
      const int64_t linkCount = links->Get("Count").AsInt();
      if (IsHeaderFooterStory(storyType) && linkCount > 0) {
        Dispatch sections = Obj(story, "Sections");
        const int64_t firstSection = Obj(sections, "First")->Get("Index").AsInt();
        const int64_t lastSection = Obj(sections, "Last")->Get("Index").AsInt();
        for (int64_t s = firstSection; s <= lastSection; ++s) {
          Dispatch section = Obj(Obj(document_, "Sections"), "Item", {Variant(s)});
          auto [first, last] = SectionPages(section);
          // First-page headers and footers appear on just one page of the section, so the walk
          // ends there.
          if (storyType == 10 || storyType == 11) last = first;
          last = std::min(last, first + kMaxSectionPages);
          Dispatch setup = Obj(section, "PageSetup");
          for (int p = first; p <= last; ++p) {
            Selection()->Call("GoTo", {Variant(1), Variant(1), Variant(p)});
            // Read while the cursor is still in the body of the page. Inside the header this would
            // no longer tell the pages apart, so the number is handed to ConvertHyperlink.
            const int page = PageNumber();
            const bool differentFirst = setup->Get("DifferentFirstPageHeaderFooter").AsBool();
            const bool oddEven = setup->Get("OddAndEvenPagesHeaderFooter").AsBool();
            if (!HeaderFooterShownOnPage(storyType, p == first, differentFirst, oddEven, AdjustedPageNumber()))
              continue;
            // 9 opens the header of the current page and 10 its footer; stories 6, 7 and 10 are
            // the headers.
            const int seek = (storyType == 6 || storyType == 7 || storyType == 10) ? 9 : 10;
            view->Put("SeekView", seek);
            story->Call("Select");
            for (int64_t k = 1; k <= linkCount; ++k) ConvertHyperlink(links->Item(Variant(k)).AsDispatch(), page);
          }
          // Back to the main text, so that the next section's pages are measured in the body and
          // not in a header.
          view->Put("SeekView", 0);
        }
      }
      Variant next = story->Get("NextStoryRange");
      story = next.IsEmpty() ? nullptr : next.AsDispatch();
    }
  }
}

}  // namespace office

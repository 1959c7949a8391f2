/*
 * Walks a PowerPoint presentation through automation and writes a pdfmark file that gives the PDF
 * made from it document information, links, an outline, note annotations and page transitions.
 * WritePdfMarkFile drives the run: it opens the writer, runs each switched-on step and commits at
 * the end, and the steps hand finished marks to WriteMark. Links, outline and notes share
 * PageOfSlide, which maps a slide to its printed page once per run. Positions read from slides
 * pass through Geometry and ToPdfRect to become page coordinates. Failures of PowerPoint are
 * caught as low as possible, so that one bad shape, link or slide costs little else.
 */
#include "converter/office/powerUnit.h"

#include <chrono>
#include <random>
#include <utility>

#include "converter/config/Utils.h"
#include "converter/config/UtilsProcess.h"
#include "converter/office/excelUnit.h"
#include "platform/text.h"

namespace office {

using platform::automation::AutomationError;
using platform::automation::Variant;
using Dispatch = TPowerPdfMaker::Dispatch;

namespace {

const std::string CRLF = "\r\n";

std::string Text(const Dispatch& shape) { return Obj(Obj(shape, "TextFrame"), "TextRange")->Get("Text").AsString(); }

// HasTextFrame is asked first, and the short circuit keeps TextFrame from being read on shapes
// that have none, such as pictures.
bool HasText(const Dispatch& shape) {
  return shape->Get("HasTextFrame").AsBool() && Obj(shape, "TextFrame")->Get("HasText").AsBool();
}

// Visible is a tri-state number in which true is -1, so the test is for anything but 0 rather than
// for 1.
bool BulletVisible(const Dispatch& shape) {
  Dispatch range = Obj(Obj(shape, "TextFrame"), "TextRange");
  return Obj(Obj(range, "ParagraphFormat"), "Bullet")->Get("Visible").AsInt() != 0;
}

// Climbs the Parent chain the given number of steps; 0 steps gives the object itself. A missing
// parent surfaces as whatever Obj raises, which callers must expect.
Dispatch Parents(Dispatch object, int steps) {
  for (int i = 0; i < steps; ++i) object = Obj(object, "Parent");
  return object;
}

// PowerPoint's own text is wide; Unicode strings hold every character, so a
// text is never narrowed to the 8-bit code page before it is encoded.
std::string UnicodeValue(const std::string& wide) { return config::EncodePdfUnicodeString(wide); }

}  // namespace

// ---- geometry --------------------------------------------------------------------

MarkRect ToPdfRect(MarkRect r, const SlideGeometry& g) {
  // The slide is centred on the page. A horizontal slide lies turned on the page, so its width
  // runs along the page height: a 720 by 540 slide on a 612 by 792 page gives dy = (792 - 720) / 2
  // = 36 and dx = (612 - 540) / 2 = 36.
  const float w = g.SlideWidth, h = g.SlideHeight;
  const float dy = (g.PageHeight - (g.Horizontal ? w : h)) / 2;
  const float dx = (g.PageWidth - (g.Horizontal ? h : w)) / 2;
  if (g.Horizontal) {
    RotateRect(r);
  } else {
    // Slides measure downwards from the top and PDF upwards from the bottom, so both edges are
    // flipped. On a 540 by 720 upright slide with dy 36, a Top of 100 becomes 720 - 100 = 620,
    // then 656 on the page. Top ends up larger than Bottom.
    r.Top = h - r.Top;
    r.Bottom = h - r.Bottom;
  }
  r.Left += dx;
  r.Right += dx;
  r.Top += dy;
  r.Bottom += dy;
  return r;
}

// The three values after /XYZ are left, top and zoom, and null keeps the viewer's current value.
// On a turned slide the reading direction down the slide runs along the page's x axis, so the left
// value is the one that finds the shape.
std::string SlideViewText(const MarkRect& r, bool horizontal) {
  return horizontal ? "/XYZ " + RoundToText(r.Left) + " null null" : "/XYZ null " + RoundToText(r.Top) + " null";
}

// Splits a text into its non-empty lines at control characters. A run of several control
// characters makes one break, so blank paragraphs give no outline entries.
std::vector<std::string> BulletLines(const std::string& text) {
  std::vector<std::string> lines;
  const std::string clean = CleanMarkText(text);
  size_t pos = 0;
  while (pos < clean.size()) {
    while (pos < clean.size() && IsControlChar(clean[pos])) ++pos;
    size_t end = pos;
    while (end < clean.size() && !IsControlChar(clean[end])) ++end;
    // After trailing control characters pos already stands at the end of the text, and this test
    // keeps an empty last line out.
    if (end > pos) lines.push_back(clean.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}

// ---- slide transitions --------------------------------------------------------

const std::vector<int> kRandomEffectChoices = {770,  3074, 3073, 1025, 1026, 1284, 1281, 1287,
                                               1285, 1283, 2563, 2564, 2567, 2565, 2568, 2566,
                                               2561, 2562, 2820, 2817, 2819, 2818, 769};

// Returns the start of a page dictionary entry with two "<<" still open; the caller must add the
// duration and both closing ">>". An effect without a row gives an empty string, and then no
// transition is written.
std::string TransitionEffectText(int effect) {
  struct Row {
    std::vector<int> effects;
    const char* text;
  };
  // No effect number stands in two rows, so the row order does not matter. Keep it so when adding
  // numbers, because the first match wins.
  static const std::vector<Row> kTable = {
      {{257, 1537, 1793}, " << /Trans << /S /Dissolve"},
      {{769, 1025, 2305, 3847}, " << /Trans << /S /Blinds /Dm /H"},
      {{770, 1026, 2306, 3848}, " << /Trans << /S /Blinds /Dm /V"},
      {{258, 1284, 2052, 2563, 2564, 2820, 3852}, " << /Trans << /S /Wipe /Di 270"},
      {{1281, 1285, 1287, 2049, 2053, 2055, 2565, 2567, 2817, 3853}, " << /Trans << /S /Wipe /Di 180"},
      {{1282, 2050, 2561, 2818, 3855}, " << /Trans << /S /Wipe /Di 90"},
      {{2562}, " << /Trans << /S /Wipe /Di  90"},
      {{1283, 1286, 1288, 2051, 2054, 2056, 2568, 2819, 3854}, " << /Trans << /S /Wipe /Di 0"},
      {{2566}, " << /Trans << /S /Wipe /Di  0"},
      {{3073, 3845, 3846, 3850, 3851, 3857, 3858, 3859, 3860, 3861}, " << /Trans << /S /Box /M /O"},
      {{3074}, " << /Trans << /S /Box /M /I"},
      {{3585}, " << /Trans << /S /Split /Dm /H /M /O"},
      {{3586, 3856}, " << /Trans << /S /Split /Dm /H /M /I"},
      {{3587}, " << /Trans << /S /Split /Dm /V /M /O"},
      {{3588}, " << /Trans << /S /Split /Dm /V /M /I"},
  };
  for (const Row& row : kTable)
    for (int e : row.effects)
      if (e == effect) return row.text;
  return {};
}

// Turns the speed setting into seconds: 1 gives 3, 3 gives 1, and 2 or an unknown value gives 2.
int TransitionDuration(int speed) { return speed == 1 ? 3 : speed == 3 ? 1 : 2; }

// Returns an index from 0 to n - 1. The check for 0 must come first, since n - 1 would wrap to the
// largest size_t and the result could index far outside an empty list.
size_t ClockSeededIndex(size_t n) {
  if (n == 0) return 0;
  std::minstd_rand generator(
      static_cast<std::minstd_rand::result_type>(std::chrono::system_clock::now().time_since_epoch().count()));
  return std::uniform_int_distribution<size_t>(0, n - 1)(generator);
}

// ---- the maker -----------------------------------------------------------------------

TPowerPdfMaker::TPowerPdfMaker(Dispatch presentation) : Presentation(std::move(presentation)) {
  // A presentation whose print options cannot be read is treated as printing without its hidden
  // slides, which also decides how PageOfSlide counts pages.
  try {
    PrintHiddenSlides = Obj(Presentation, "PrintOptions")->Get("PrintHiddenSlides").AsBool();
  } catch (const AutomationError&) {
    PrintHiddenSlides = false;
  }
}

// Does nothing unless WritePdfMarkFile is running, because writer_ is set only for that time.
void TPowerPdfMaker::WriteMark(const std::string& text) {
  if (writer_) writer_->WriteMark(text);
}

void TPowerPdfMaker::WritePdfMarkFile(const std::string& fileName) {
  // The page map belongs to one run. Slides may be moved, hidden or added between two runs, so it
  // is thrown away before anything asks for a page.
  slidePages_.clear();
  slidePagesRead_ = false;
  if (ConvertDocInfo) ReadDocumentProperties();
  PdfMarkWriter writer(fileName);
  writer.Open();
  // writer_ points at a local object, so it has to be cleared on both ways out, the normal one and
  // the rethrow below; otherwise a later WriteMark would use a destroyed writer.
  writer_ = &writer;
  // Each step stands alone: PowerPoint failing in one ends that step, and
  // the marks written so far stay. Errors of the file itself go on up.
  auto step = [](auto run) {
    try {
      run();
    } catch (const AutomationError&) {
    }
  };
  try {
    if (ConvertDocInfo) step([&] { WriteDocInfo(); });
    if (Hyperlinks) step([&] { WriteHyperlinks(); });
    if (Bookmarks) step([&] { WriteBookmarks(); });
    if (SpeakerNotes) step([&] { WriteSpeakerNotes(); });
    if (Transitions) step([&] { WriteTransitions(); });
  } catch (...) {
    writer_ = nullptr;
    throw;
  }
  writer_ = nullptr;
  // Reached only when no error other than an AutomationError came out of the steps; any other one
  // is rethrown above and skips the commit.
  writer.Commit();
}

// ---- printed slides and pages ------------------------------------------------------

bool TPowerPdfMaker::IsPrinted(const Dispatch& slide) {
  return PrintHiddenSlides || !Obj(slide, "SlideShowTransition")->Get("Hidden").AsBool();
}

// Gives the printed page of a slide, counted from 1. A hidden slide that is not printed gets the
// page of the last printed slide before it, or 0 when there is none: with slides printed, hidden,
// printed the pages are 1, 1, 2.
int TPowerPdfMaker::PageOfSlide(const Dispatch& slide) {
  // One pass over the slides serves the whole walk: asking from the first
  // slide for every link and entry would grow with the square of the slides.
  if (!slidePagesRead_) {
    Dispatch slides = Obj(Presentation, "Slides");
    const int64_t count = slides->Get("Count").AsInt();
    // The map is filled locally and moved into place only after the last slide. If PowerPoint
    // fails midway, the flag stays false and the next call starts over instead of using half a
    // map.
    std::map<int64_t, int> pages;
    int page = 0;
    for (int64_t i = 1; i <= count; ++i) {
      Dispatch s = slides->Item(Variant(i)).AsDispatch();
      if (IsPrinted(s)) ++page;
      pages[s->Get("SlideID").AsInt()] = page;
    }
    slidePages_ = std::move(pages);
    slidePagesRead_ = true;
  }
  // The lookup goes by SlideID, not by position, so a slide object reached through a link's
  // parents finds the same entry. An ID that is not in the map gives 0.
  auto it = slidePages_.find(slide->Get("SlideID").AsInt());
  return it == slidePages_.end() ? 0 : it->second;
}

SlideGeometry TPowerPdfMaker::Geometry() {
  Dispatch setup = Obj(Presentation, "PageSetup");
  SlideGeometry g;
  g.SlideWidth = Single(setup->Get("SlideWidth"));
  g.SlideHeight = Single(setup->Get("SlideHeight"));
  // Only the orientation has a fallback. Without the slide's width or height no position can be
  // worked out, so a failure there goes up to the caller.
  try {
    g.Horizontal = setup->Get("SlideOrientation").AsInt() == 1;
  } catch (const AutomationError&) {
    g.Horizontal = false;
  }
  g.PageWidth = PageWidth;
  g.PageHeight = PageHeight;
  return g;
}

namespace {
// Left, Top, Right and Bottom from an object's position and size members.
MarkRect RectOf(const Dispatch& object, const char* left, const char* top, const char* width, const char* height) {
  // The result is in slide coordinates, where Top is smaller than Bottom; ToPdfRect must be
  // applied before it goes into a mark.
  MarkRect r;
  r.Left = Single(object->Get(left));
  r.Top = Single(object->Get(top));
  r.Right = r.Left + Single(object->Get(width));
  r.Bottom = r.Top + Single(object->Get(height));
  return r;
}
}  // namespace

MarkRect TPowerPdfMaker::ShapeRect(const Dispatch& shape) { return RectOf(shape, "Left", "Top", "Width", "Height"); }

// Uses the bounds of the text itself, so a link on a few words covers those words and not the
// whole shape around them.
MarkRect TPowerPdfMaker::TextRangeRect(const Dispatch& range) {
  return RectOf(range, "BoundLeft", "BoundTop", "BoundWidth", "BoundHeight");
}

// ---- outline ---------------------------------------------------------------------------

std::string TPowerPdfMaker::ShapeView(const Dispatch& shape) {
  const SlideGeometry g = Geometry();
  return SlideViewText(ToPdfRect(ShapeRect(shape), g), g.Horizontal);
}

// Builds one outline mark, or an empty string for an empty text. /Count is left out when it is 0,
// since it tells the viewer how many of the following entries are children; a slide with 2 bullet
// lines gets "/Count 2" and each bullet line gets none.
std::string TPowerPdfMaker::OutlineEntryText(const std::string& text, int page, int count, const std::string& view) {
  if (text.empty()) return {};
  std::string mark = "/Title(" + UnicodeValue(ShortenTitle(TrimRightBlanks(text))) + ")" + CRLF;
  if (count > 0) mark += "/Count " + std::to_string(count) + CRLF;
  return mark + "/Page " + std::to_string(page) + CRLF + "/View[" + view + "]" + CRLF + "/OUT";
}

// Returns false, with nothing written, when the text is empty or the shape's position cannot be
// read.
bool TPowerPdfMaker::WriteOutlineEntry(const Dispatch& shape, const std::string& text, int page, int count) {
  if (text.empty()) return false;
  std::string mark;
  try {
    mark = OutlineEntryText(text, page, count, ShapeView(shape));
  } catch (const AutomationError&) {
    return false;  // this entry only
  }
  WriteMark(mark);
  return true;
}

// Gathers the bullet lines before anything is written, because the slide's own entry comes first
// in the file and must already state how many follow. The lines of one shape share that shape's
// view, so their entries all lead to the same place.
std::vector<TPowerPdfMaker::BulletShape> TPowerPdfMaker::BulletShapes(const Dispatch& slide) {
  std::vector<BulletShape> bullets;
  Dispatch shapes = Obj(slide, "Shapes");
  const int64_t count = shapes->Get("Count").AsInt();
  for (int64_t j = 1; j <= count; ++j) {
    try {
      Dispatch shape = shapes->Item(Variant(j)).AsDispatch();
      if (!HasText(shape) || !BulletVisible(shape)) continue;
      BulletShape b{BulletLines(Text(shape)), ShapeView(shape)};
      if (!b.lines.empty()) bullets.push_back(std::move(b));
    } catch (const AutomationError&) {
      // A shape that cannot be read adds no entries, and is not counted.
    }
  }
  return bullets;
}

void TPowerPdfMaker::WriteBookmarks() {
  Dispatch slides = Obj(Presentation, "Slides");
  const int64_t count = slides->Get("Count").AsInt();
  for (int64_t i = 1; i <= count; ++i) {
    try {
      Dispatch slide = slides->Item(Variant(i)).AsDispatch();
      if (!IsPrinted(slide)) continue;
      const int page = PageOfSlide(slide);
      // The slide's entry counts exactly the bullet entries written after
      // it, so a viewer nests those and nothing of the next slide.
      const std::vector<BulletShape> bullets = BulletShapes(slide);
      // Counts lines, not shapes: two shapes with 3 and 2 lines give 5. The loop at the end writes
      // the same lists, which keeps the count and the entries in step.
      int lines = 0;
      for (const auto& b : bullets) lines += static_cast<int>(b.lines.size());
      Dispatch shapes = Obj(slide, "Shapes");
      if (shapes->Get("HasTitle").AsBool()) {
        Dispatch title = Obj(shapes, "Title");
        std::string text;
        // A title that cannot be read leaves the text empty. Then the slide gets no entry of its
        // own, but its bullets are still written below.
        try {
          text = Text(title);
        } catch (const AutomationError&) {
        }
        WriteOutlineEntry(title, text, page, lines);
      } else if (shapes->Get("Count").AsInt() >= 1) {
        // A slide without a title is named after its printed page and takes the position of its
        // first shape. The third slide behind a hidden, unprinted second one is called "Slide2". A
        // slide with no shapes gets no entry.
        WriteOutlineEntry(shapes->Item(Variant(1)).AsDispatch(), "Slide" + std::to_string(page), page, lines);
      }
      for (const auto& b : bullets)
        for (const auto& line : b.lines) WriteMark(OutlineEntryText(line, page, 0, b.view));
    } catch (const AutomationError&) {
      // This slide's entries only.
    }
  }
}

// ---- links -------------------------------------------------------------------------------

std::string TPowerPdfMaker::HyperlinkMark(const Dispatch& hyperlink) {
  // Builds the whole link annotation as text, or an empty string when links of its kind are
  // switched off. A link inside the presentation has an empty Address, is not a web address and so
  // follows OtherLinks.
  std::string address = platform::text::Trim(TrimRightBlanks(hyperlink->Get("Address").AsString()));
  const std::string sub = platform::text::Trim(TrimRightBlanks(hyperlink->Get("SubAddress").AsString()));
  const bool internet = IsWebAddress(address);
  const bool pdf = !internet && IsPdfFileAddress(address);
  if (internet ? !InternetLinks : !OtherLinks) return {};
  // PowerPoint keeps the part after "#" apart from the address, so it is joined on again here: a
  // SubAddress of "top" adds "#top".
  if (internet && !sub.empty()) address += "#" + sub;

  MarkRect rect;
  Dispatch slide;
  // Type 0 is a link on text, the others are on a shape. In both cases two steps up leads past the
  // action setting to the object that holds the link. From a text range the slide is three steps
  // further, through text frame and shape; from a shape it is one.
  if (hyperlink->Get("Type").AsInt() == 0) {
    rect = TextRangeRect(Parents(hyperlink, 2));
    slide = Parents(hyperlink, 5);
  } else {
    rect = ShapeRect(Parents(hyperlink, 2));
    slide = Parents(hyperlink, 3);
  }
  const int page = PageOfSlide(slide);
  rect = ToPdfRect(rect, Geometry());

  std::string mark = PdfMarkRect(rect) + CRLF;
  // LinkType serves as the line width and LinkStyle 1 adds a dash array: with both at 1 the border
  // reads "[0 0 1[1]]".
  mark += "/Border [0 0 " + std::to_string(LinkType) + (LinkStyle == 1 ? "[1]" : "") + "]" + CRLF;
  mark += "/S /" + LinkStyleLetter(LinkStyle) + "/W " + std::to_string(LinkType) + " /H /" +
          LinkHighlightLetter(LinkHighlight) + CRLF;
  mark += "/Color [" + ColorBitsText(LinkColor) + "]" + CRLF;
  mark += "/SrcPg " + std::to_string(page) + CRLF;
  if (address.empty()) {
    if (!sub.empty()) mark += "/Page " + SecondFieldAsNumber(sub) + " /View [/XYZ null null null]" + CRLF;
  } else if (internet) {
    // Escaping keeps a parenthesis or backslash in the address from ending or changing the
    // PostScript string.
    mark += "/Action <</Subtype/URI /URI(" + EscapePdfString(address) + ") >>" + CRLF;
  } else if (pdf) {
    mark += "/Action /GoToR" + CRLF + " /File(" + EscapePdfString(PathToPdfFileSpec(address)) + ")" + CRLF;
    // Without a SubAddress the other PDF opens at page 1. Otherwise the SubAddress is taken as a
    // named destination, and cvn turns the string into the name that /Dest expects.
    mark += sub.empty() ? "/Page 1 /View [/XYZ null null null]" + CRLF : "/Dest(" + EscapePdfString(sub) + ") cvn" + CRLF;
  } else {
    mark += "/Action /Launch" + CRLF + " /File(" + EscapePdfString(PathToPdfFileSpec(address)) + ")" + CRLF;
  }
  return mark + "/F 4" + CRLF + "/Subtype /Link" + CRLF + "/ANN";
}

void TPowerPdfMaker::WriteHyperlinks() {
  Dispatch slides = Obj(Presentation, "Slides");
  const int64_t count = slides->Get("Count").AsInt();
  for (int64_t i = 1; i <= count; ++i) {
    config::ProcessMessages();
    // Reading the slide and its link list stands outside the inner try, so a failure here ends the
    // whole link step, while a failure in one link skips only that link.
    Dispatch slide = slides->Item(Variant(i)).AsDispatch();
    if (!IsPrinted(slide)) continue;
    Dispatch links = Obj(slide, "Hyperlinks");
    const int64_t linkCount = links->Get("Count").AsInt();
    for (int64_t k = 1; k <= linkCount; ++k) {
      std::string mark;
      try {
        mark = HyperlinkMark(links->Item(Variant(k)).AsDispatch());
      } catch (const AutomationError&) {
        continue;  // this link only
      }
      WriteMark(mark);
    }
  }
}

// ---- notes -------------------------------------------------------------------------------

void TPowerPdfMaker::WriteSpeakerNotes() {
  Dispatch slides = Obj(Presentation, "Slides");
  const int64_t count = slides->Get("Count").AsInt();
  for (int64_t i = 1; i <= count; ++i) {
    Dispatch slide = slides->Item(Variant(i)).AsDispatch();
    // Hidden slides are not skipped here: their notes go to the page of the printed slide before
    // them.
    const int page = PageOfSlide(slide);
    // Before the first printed slide there is no page to hold a note (the
    // renderer would write an annotation without a page).
    if (page == 0) continue;
    Dispatch shapes = Obj(Obj(slide, "NotesPage"), "Shapes");
    const int64_t shapeCount = shapes->Get("Count").AsInt();
    for (int64_t j = 1; j <= shapeCount; ++j) {
      Dispatch shape = shapes->Item(Variant(j)).AsDispatch();
      int64_t placeholder = 0;
      try {
        placeholder = Obj(shape, "PlaceholderFormat")->Get("Type").AsInt();
      } catch (const AutomationError&) {
        // A shape drawn on the notes page is no placeholder; the notes of
        // the slides after it are still wanted.
        continue;
      }
      // Only placeholders of type 2 that hold text become notes, so a slide can give none, one or
      // several.
      if (placeholder != 2 || !HasText(shape)) continue;
      // Each note gets the same 40 by 40 point square near the lower left corner, and /SrcPg names
      // its page, so the mark need not stand next to that page's content.
      WriteMark("/Contents (" + UnicodeValue(Text(shape)) + ")" + CRLF + "/Rect [10 10 50 50]" + CRLF + "/SrcPg " +
                std::to_string(page) + CRLF + "/Color[" + ColorBitsText(3) + "]" + CRLF + "/Subtype /Text" + CRLF +
                "/F 4" + CRLF + "/ANN");
    }
  }
}

// ---- document information ----------------------------------------------------------

void TPowerPdfMaker::ReadDocumentProperties() {
  // Starting from empty fields keeps values of an earlier run out of this one.
  DocProperties = DocInfoStruct{};
  // One try covers both loops, so the order matters: a property that fails also drops the ones
  // after it, and the two dates come last.
  try {
    auto value = [&](const char* name) {
      return Obj(Presentation, "BuiltinDocumentProperties", {Variant(name)})->Get("Value").AsString();
    };
    for (auto [name, field] : {std::pair{"Title", &DocProperties.Title}, std::pair{"Subject", &DocProperties.Subject},
                               std::pair{"Author", &DocProperties.Author},
                               std::pair{"Keywords", &DocProperties.Keywords},
                               std::pair{"Application name", &DocProperties.Creator}}) {
      std::string v = value(name);
      if (!v.empty()) *field = v;
    }
    for (auto [name, field] : {std::pair{"Creation date", &DocProperties.CreationDate},
                               std::pair{"Last save time", &DocProperties.ModDate}}) {
      std::string v = value(name);
      if (!v.empty()) *field = platform::text::Trim(v);
    }
  } catch (const AutomationError&) {
    // What was read before the failing property stays.
  }
}

void TPowerPdfMaker::WriteDocInfo() {
  // The dates are converted in place, so this expects the raw text that ReadDocumentProperties has
  // just stored. They are then written without the Unicode encoding used for the other fields, as
  // a PDF date is a plain string.
  DocProperties.CreationDate = PdfDateOf(DocProperties.CreationDate);
  DocProperties.ModDate = PdfDateOf(DocProperties.ModDate);
  std::string text = " ";
  text += "/Producer(" + UnicodeValue("Varnel Tessaline") + ")" + CRLF;
  text += "/Author(" + UnicodeValue(DocProperties.Author) + ")" + CRLF;
  text += "/Subject(" + UnicodeValue(DocProperties.Subject) + ")" + CRLF;
  text += "/Title(" + UnicodeValue(DocProperties.Title) + ")" + CRLF;
  text += "/Keywords(" + UnicodeValue(DocProperties.Keywords) + ")" + CRLF;
  text += "/CreationDate(" + DocProperties.CreationDate + ")" + CRLF;
  text += "/ModDate(" + DocProperties.ModDate + ")" + CRLF;
  text += "/Creator(" + UnicodeValue(DocProperties.Creator) + ")" + CRLF;
  text += "/DOCINFO";
  WriteMark(text);
}

// ---- transitions ---------------------------------------------------------------------------

void TPowerPdfMaker::WriteTransitions() {
  Dispatch slides = Obj(Presentation, "Slides");
  const int64_t count = slides->Get("Count").AsInt();
  for (int64_t n = 1; n <= count; ++n) {
    Dispatch transition = Obj(slides->Item(Variant(n)).AsDispatch(), "SlideShowTransition");
    const std::string page = "{Page" + std::to_string(n) + "} ";
    if (transition->Get("Hidden").AsBool()) WriteMark(page + " << /Hid true >> /PUT ");
    if (transition->Get("AdvanceOnTime").AsBool()) {
      const float seconds = Single(transition->Get("AdvanceTime"));
      // An advance time of 0 writes no /Dur, and the page then has no display time of its own.
      if (seconds != 0) WriteMark(page + " << /Dur " + RoundToText(seconds) + " >> /PUT");
    }
    int effect = static_cast<int>(transition->Get("EntryEffect").AsInt());
    if (effect == kRandomEffect) {
      // Without a RandomIndex function, or with an index out of range, the first choice is used.
      // Each of the choices has a row in the effect table, so a random effect does not end up
      // without a transition; a drawn 1 gives 3074, a Box with /M /I.
      const size_t drawn = RandomIndex ? RandomIndex(kRandomEffectChoices.size()) : 0;
      effect = kRandomEffectChoices[drawn < kRandomEffectChoices.size() ? drawn : 0];
    }
    const std::string text = TransitionEffectText(effect);
    if (!text.empty()) {
      const int speed = static_cast<int>(transition->Get("Speed").AsInt());
      // Closes the two dictionaries that TransitionEffectText left open. For slide 2, effect 1284
      // and speed 3, the mark holds "<< /Trans << /S /Wipe /Di 270 /D 1 >> >> /PUT" after
      // "{Page2}".
      WriteMark(page + text + " /D " + std::to_string(TransitionDuration(speed)) + " >> >> /PUT ");
    }
  }
}

}  // namespace office

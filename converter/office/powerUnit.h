#pragma once
// The PowerPoint pdfmark maker: walks a presentation open in PowerPoint
// through automation and writes the pdfmark file that carries its document
// information, an outline of slides and bulleted lines, the slides'
// hyperlinks, the speaker notes and the slide-show settings (hidden state,
// timing, transition) into the PDF made from the printed slides.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "converter/office/PdfMarkFile.h"
#include "platform/automation.h"

namespace office {

// How a slide lies on the paper it is printed on: a horizontal slide is
// turned; either is centred.
struct SlideGeometry {
  float SlideWidth = 0, SlideHeight = 0;
  bool Horizontal = false;
  float PageWidth = 0, PageHeight = 0;
};

// A rectangle in slide coordinates (points from the slide's top-left corner,
// y downwards) as PDF coordinates on the printed page.
MarkRect ToPdfRect(MarkRect rect, const SlideGeometry& geometry);
// The body of an outline entry's view array for a converted rectangle.
std::string SlideViewText(const MarkRect& pdfRect, bool horizontal);
// A bulleted text cut into its outline lines: the cleaned text split at its
// control characters, empty pieces left out.
std::vector<std::string> BulletLines(const std::string& text);

// ---- slide transitions --------------------------------------------------------
// The transition text of a slide's entry effect (starting with a blank), or
// empty for an effect the PDF cannot show.
std::string TransitionEffectText(int entryEffect);
// The effects a random entry effect (513) stands for, one drawn per slide.
inline constexpr int kRandomEffect = 513;
extern const std::vector<int> kRandomEffectChoices;
// The transition's duration in seconds for a speed (1 slow, 3 fast).
int TransitionDuration(int speed);
// A draw from 0 to n - 1 with equal chances.
using RandomIndexSource = std::function<size_t(size_t n)>;
// Seeded from the clock before each draw.
size_t ClockSeededIndex(size_t n);

class TPowerPdfMaker {
public:
  using Dispatch = std::shared_ptr<platform::automation::Dispatch>;

  // Keeps the presentation and reads whether hidden slides are printed.
  explicit TPowerPdfMaker(Dispatch presentation);

  Dispatch Presentation;
  bool ConvertDocInfo = true, Bookmarks = true, Hyperlinks = true, InternetLinks = true, OtherLinks = true,
       PrintHiddenSlides = false, SpeakerNotes = false, Transitions = false;
  int LinkType = 0, LinkHighlight = 1, LinkColor = 4, LinkStyle = 0;
  float PageWidth = 0, PageHeight = 0;
  DocInfoStruct DocProperties;
  // Where a random transition's effect comes from.
  RandomIndexSource RandomIndex = ClockSeededIndex;

  // Writes the file. Its own errors reach the caller (and leave no file);
  // an error of PowerPoint ends only the step it happens in.
  void WritePdfMarkFile(const std::string& fileName);
  // "[" + text + " pdfmark" CR LF; nothing for an empty text.
  void WriteMark(const std::string& text);

  bool IsPrinted(const Dispatch& slide);
  // The printed page of a slide: printed slides count from 1 in slide order;
  // a slide that is not printed gets the page before it, or 0.
  int PageOfSlide(const Dispatch& slide);
  SlideGeometry Geometry();
  MarkRect ShapeRect(const Dispatch& shape);
  MarkRect TextRangeRect(const Dispatch& range);

  // An outline entry at a shape's place; false when nothing was written.
  bool WriteOutlineEntry(const Dispatch& shape, const std::string& text, int page, int count);
  void WriteBookmarks();
  void WriteHyperlinks();
  // The mark of one hyperlink (empty when its kind is not converted).
  std::string HyperlinkMark(const Dispatch& hyperlink);
  void WriteSpeakerNotes();
  void ReadDocumentProperties();
  void WriteDocInfo();
  void WriteTransitions();

private:
  struct BulletShape {
    std::vector<std::string> lines;
    std::string view;
  };
  std::string OutlineEntryText(const std::string& text, int page, int count, const std::string& view);
  std::string ShapeView(const Dispatch& shape);
  std::vector<BulletShape> BulletShapes(const Dispatch& slide);

  PdfMarkWriter* writer_ = nullptr;
  // Page of each slide by its SlideID, made once per walk.
  std::map<int64_t, int> slidePages_;
  bool slidePagesRead_ = false;
};

}  // namespace office

#pragma once
// A PowerPoint presentation double: slides written in a few lines (shapes
// with their text, bullets and bounds, hyperlinks, notes pages, transitions)
// answer the members a pdfmark maker walks through automation. A hyperlink
// reaches its shape and slide through `Parent` as PowerPoint's do: hyperlink,
// action setting, shape, slide; on text: hyperlink, action setting, text
// range, text frame, shape, slide. Truth values come as -1 and 0. Every call
// is recorded in the log.
#include <memory>
#include <string>
#include <vector>

#include "tests/fakes/ScriptedAutomation.h"

namespace fakes {

struct SlideShape {
  float left = 0, top = 0, width = 100, height = 50;
  bool hasTextFrame = true;
  std::string text;        // empty: the frame has no text
  bool bullet = false;     // the text's bullet is visible
  float boundLeft = 0, boundTop = 0, boundWidth = 0, boundHeight = 0;  // the text's bounds
  int placeholderType = -1;  // -1: not a placeholder (PlaceholderFormat fails)
  bool fails = false;        // its position cannot be read
};

struct SlideHyperlink {
  int shape = 0;        // 0-based index into the slide's shapes
  bool onText = false;  // Type 0: a link on the shape's text
  std::string address, subAddress;
  bool fails = false;   // its Address cannot be read
};

struct PresentationSlide {
  int id = 0;  // SlideID (0: 256 + position)
  int title = -1;  // index of the title shape, -1 when the slide has none
  std::vector<SlideShape> shapes;
  std::vector<SlideHyperlink> hyperlinks;
  std::vector<SlideShape> notes;  // shapes of the notes page
  bool hidden = false;
  bool advanceOnTime = false;
  float advanceTime = 0;
  int entryEffect = 0;
  int speed = 2;
};

struct PresentationModel {
  std::vector<PresentationSlide> slides;
  float slideWidth = 720, slideHeight = 540;
  int orientation = 1;  // 1 horizontal
  bool printHiddenSlides = false;
  // Built-in properties by name; a name not listed cannot be read.
  std::vector<std::pair<std::string, std::string>> properties;
  float paperWidth = 612, paperHeight = 792;  // what the slides print on
};

class PresentationDouble {
public:
  PresentationDouble(PresentationModel model, std::shared_ptr<AutomationLog> log);
  std::shared_ptr<ScriptedObject> Presentation() const { return presentation_; }
  // The printed slides (hidden ones only when the print options say so) as
  // PostScript, one page each with one marker word.
  std::string PostScript() const;
  int PrintedSlides() const;

  struct State;

private:
  std::shared_ptr<State> state_;
  std::shared_ptr<ScriptedObject> presentation_;
};

}  // namespace fakes

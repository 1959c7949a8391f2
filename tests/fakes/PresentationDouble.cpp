/*
 * Turns a plain model of slides into scripted objects that are made when asked for. An Item or
 * Parent call builds a new object that holds the shared State and the indexes it needs, not the
 * object it was reached from, so walking up from a hyperlink to the presentation makes no cycle of
 * owners. The model is not changed after construction, which lets handlers keep references into it
 * as long as they also hold the State. PostScript and PrintedSlides read the same model, so the
 * printed pages agree with the slides the objects describe.
 */
#include "tests/fakes/PresentationDouble.h"

#include "tests/fakes/PrintedPages.h"

namespace fakes {

using automation::AutomationError;
using automation::Variant;
using Args = std::vector<Variant>;
using Object = std::shared_ptr<ScriptedObject>;

// Handlers refer to shapes and links inside the model, so its vectors must not grow or shrink once
// objects exist.
struct PresentationDouble::State {
  PresentationModel model;
  std::shared_ptr<AutomationLog> log;
};

namespace {

using State = PresentationDouble::State;

constexpr auto V = ObjectValue;

// A collection of objects made on demand, so that no object holds the
// objects that lead back to it.
Object LazyCollection(const std::shared_ptr<State>& st, const std::string& name, size_t count,
                      std::function<Object(size_t)> make) {
  auto c = std::make_shared<ScriptedObject>(st->log, name);
  c->Returns("Count", static_cast<int64_t>(count)).On("Item", [count, make](const Args& a) {
    const int64_t i = a.at(0).AsInt();
    // Item counts from 1 and make from 0: with three entries Item(3) calls make(2), while 0 and 4
    // throw. The comparison is signed, so a negative index fails here and does not wrap to a huge
    // one.
    if (i < 1 || i > static_cast<int64_t>(count)) throw AutomationError("Index out of range");
    return V(make(static_cast<size_t>(i - 1)));
  });
  return c;
}

// Declared ahead because Parent leads back up: a shape makes its slide, and a slide its
// presentation.
Object MakePresentation(const std::shared_ptr<State>& st);
Object MakeSlide(const std::shared_ptr<State>& st, size_t slide);

// A shape of slide `slide` (`notes`: of its notes page).
Object MakeShape(const std::shared_ptr<State>& st, size_t slide, size_t index, bool notes) {
  // Both indexes count from 0 and are not checked here. LazyCollection checks those that come
  // through Item; a title index or a link's shape comes straight from the model and must be valid
  // there.
  const PresentationSlide& s = st->model.slides[slide];
  const SlideShape& shape = notes ? s.notes[index] : s.shapes[index];
  auto o = std::make_shared<ScriptedObject>(st->log, notes ? "NotesShape" : "Shape");
  // Holding st beside the reference keeps the shape alive after this method returns. The error is
  // thrown when the member is read, so a failing shape can still be made and its Parent still
  // answers.
  auto position = [st, &shape](float value) -> ScriptedObject::Handler {
    return [st, &shape, value](const Args&) -> Variant {
      if (shape.fails) throw AutomationError("The shape has no position");
      return Variant(static_cast<double>(value));
    };
  };
  o->On("Left", position(shape.left))
      .On("Top", position(shape.top))
      .On("Width", position(shape.width))
      .On("Height", position(shape.height))
      .Returns("HasTextFrame", Truth(shape.hasTextFrame))
      .On("Parent", [st, slide](const Args&) { return V(MakeSlide(st, slide)); });
  // Type 0 counts as a placeholder type; a negative value makes the member throw.
  if (shape.placeholderType >= 0) {
    auto format = std::make_shared<ScriptedObject>(st->log, "PlaceholderFormat");
    format->Returns("Type", shape.placeholderType);
    o->Returns("PlaceholderFormat", V(format));
  } else {
    o->Throws("PlaceholderFormat", "This shape is not a placeholder");
  }
  if (shape.hasTextFrame) {
    // The frame and its text range are built anew at each read, from the indexes.
    o->On("TextFrame", [st, slide, index, notes](const Args&) {
      const PresentationSlide& s = st->model.slides[slide];
      const SlideShape& shape = notes ? s.notes[index] : s.shapes[index];
      auto frame = std::make_shared<ScriptedObject>(st->log, "TextFrame");
      auto range = std::make_shared<ScriptedObject>(st->log, "TextRange");
      auto bullet = std::make_shared<ScriptedObject>(st->log, "Bullet");
      auto format = std::make_shared<ScriptedObject>(st->log, "ParagraphFormat");
      bullet->Returns("Visible", Truth(shape.bullet));
      format->Returns("Bullet", V(bullet));
      // The flag that makes the position fail makes the bounds fail too, while Text and the bullet
      // still answer.
      auto bound = [st, &shape](float value) -> ScriptedObject::Handler {
        return [st, &shape, value](const Args&) -> Variant {
          if (shape.fails) throw AutomationError("The text has no bounds");
          return Variant(static_cast<double>(value));
        };
      };
      range->Returns("Text", shape.text)
          .Returns("ParagraphFormat", V(format))
          .On("BoundLeft", bound(shape.boundLeft))
          .On("BoundTop", bound(shape.boundTop))
          .On("BoundWidth", bound(shape.boundWidth))
          .On("BoundHeight", bound(shape.boundHeight))
          .On("Parent", [st, slide, index, notes](const Args&) {
            // A second frame that knows just its Parent. Answering with the outer frame would make
            // a cycle, since that frame already holds this range.
            auto f = std::make_shared<ScriptedObject>(st->log, "TextFrame");
            f->On("Parent", [st, slide, index, notes](const Args&) { return V(MakeShape(st, slide, index, notes)); });
            return V(f);
          });
      frame->Returns("HasText", Truth(!shape.text.empty())).Returns("TextRange", V(range));
      return V(frame);
    });
  } else {
    o->Throws("TextFrame", "This shape has no text frame");
  }
  return o;
}

Object MakeHyperlink(const std::shared_ptr<State>& st, size_t slide, size_t index) {
  const SlideHyperlink& link = st->model.slides[slide].hyperlinks[index];
  auto o = std::make_shared<ScriptedObject>(st->log, "Hyperlink");
  // A failing link loses its Address alone; SubAddress, Type and Parent still answer.
  if (link.fails) o->Throws("Address", "The hyperlink cannot be read");
  else o->Returns("Address", link.address);
  o->Returns("SubAddress", link.subAddress).Returns("Type", link.onText ? 0 : 1);
  o->On("Parent", [st, slide, &link](const Args&) {
    auto action = std::make_shared<ScriptedObject>(st->log, "ActionSetting");
    action->On("Parent", [st, slide, &link](const Args&) -> Variant {
      Object shape = MakeShape(st, slide, static_cast<size_t>(link.shape), false);
      // The text range is fetched through the shape's own members, so these two reads also appear
      // in the log, and a link on text throws if its shape has no text frame.
      return link.onText ? shape->Get("TextFrame", {}).AsDispatch()->Get("TextRange", {}) : V(shape);
    });
    return V(action);
  });
  return o;
}

Object MakeSlide(const std::shared_ptr<State>& st, size_t slide) {
  const PresentationSlide& s = st->model.slides[slide];
  auto o = std::make_shared<ScriptedObject>(st->log, "Slide");
  auto shapes = LazyCollection(st, "Shapes", s.shapes.size(),
                               [st, slide](size_t i) { return MakeShape(st, slide, i, false); });
  shapes->Returns("HasTitle", Truth(s.title >= 0));
  // The title shape is made together with the slide. This does not recurse, because a shape makes
  // its slide only when its Parent is read.
  if (s.title >= 0) shapes->Returns("Title", V(MakeShape(st, slide, static_cast<size_t>(s.title), false)));
  else shapes->Throws("Title", "The slide has no title");
  auto notesPage = std::make_shared<ScriptedObject>(st->log, "NotesPage");
  notesPage->Returns("Shapes", V(LazyCollection(st, "NotesShapes", s.notes.size(), [st, slide](size_t i) {
                       return MakeShape(st, slide, i, true);
                     })));
  auto transition = std::make_shared<ScriptedObject>(st->log, "SlideShowTransition");
  transition->Returns("Hidden", Truth(s.hidden))
      .Returns("AdvanceOnTime", Truth(s.advanceOnTime))
      .Returns("AdvanceTime", static_cast<double>(s.advanceTime))
      .Returns("EntryEffect", s.entryEffect)
      .Returns("Speed", s.speed);
  // Without an id of its own a slide gets 256 plus its position from 0: the third slide has
  // SlideID 258 and SlideIndex 3.
  o->Returns("Shapes", V(shapes))
      .Returns("Hyperlinks", V(LazyCollection(st, "Hyperlinks", s.hyperlinks.size(),
                                              [st, slide](size_t i) { return MakeHyperlink(st, slide, i); })))
      .Returns("NotesPage", V(notesPage))
      .Returns("SlideShowTransition", V(transition))
      .Returns("SlideID", s.id != 0 ? s.id : static_cast<int>(256 + slide))
      .Returns("SlideIndex", static_cast<int>(slide + 1))
      .On("Parent", [st](const Args&) { return V(MakePresentation(st)); });
  return o;
}

// A slide's Parent calls this again, so a value put on one presentation object is not seen on
// another.
Object MakePresentation(const std::shared_ptr<State>& st) {
  const PresentationModel& m = st->model;
  auto o = std::make_shared<ScriptedObject>(st->log, "Presentation");
  auto setup = std::make_shared<ScriptedObject>(st->log, "PageSetup");
  setup->Returns("SlideWidth", static_cast<double>(m.slideWidth))
      .Returns("SlideHeight", static_cast<double>(m.slideHeight))
      .Returns("SlideOrientation", m.orientation);
  auto print = std::make_shared<ScriptedObject>(st->log, "PrintOptions");
  print->Returns("PrintHiddenSlides", Truth(m.printHiddenSlides));
  o->Returns("Slides", V(LazyCollection(st, "Slides", m.slides.size(),
                                        [st](size_t i) { return MakeSlide(st, i); })))
      .Returns("PageSetup", V(setup))
      .Returns("PrintOptions", V(print))
      .On("BuiltinDocumentProperties", [st](const Args& a) -> Variant {
        const std::string name = a.at(0).AsString();
        // Names are compared exactly, case included, unlike member names. The first of two equal
        // names wins.
        for (const auto& [key, value] : st->model.properties) {
          if (key != name) continue;
          auto p = std::make_shared<ScriptedObject>(st->log, "DocumentProperty");
          p->Returns("Value", value);
          return V(p);
        }
        throw AutomationError("Invalid property: " + name);
      });
  return o;
}

}  // namespace

// The objects are made from state_, which therefore has to be declared before presentation_ in the
// class.
PresentationDouble::PresentationDouble(PresentationModel model, std::shared_ptr<AutomationLog> log)
    : state_(std::make_shared<State>(State{std::move(model), std::move(log)})),
      presentation_(MakePresentation(state_)) {}

int PresentationDouble::PrintedSlides() const {
  int n = 0;
  // Of three slides with one hidden this gives 2, or 3 when hidden slides are printed.
  for (const auto& s : state_->model.slides) n += (!s.hidden || state_->model.printHiddenSlides) ? 1 : 0;
  return n;
}

std::string PresentationDouble::PostScript() const {
  std::vector<std::string> words;
  // Marker words number the printed pages, not the slides: with the second of three slides hidden,
  // the third one prints as page2.
  for (int p = 1; p <= PrintedSlides(); ++p) words.push_back("page" + std::to_string(p));
  // The pages have the paper's size, not the slide's, cut to whole points.
  return MarkerPagesPostScript(words, static_cast<int>(state_->model.paperWidth),
                               static_cast<int>(state_->model.paperHeight));
}

}  // namespace fakes

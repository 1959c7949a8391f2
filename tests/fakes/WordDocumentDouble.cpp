/*
 * Lays the paragraphs of a model out as one run of characters and answers as a Word document by
 * positions in it. Ranges, the selection and the document share one State: a range keeps its own
 * span, while the State holds the single selection, and Select copies the one into the other.
 * Pages, lines and coordinates are worked out from the paragraph that holds a position. The
 * constructor has to fill in the paragraph starts and the text before it makes any range, since
 * the ranges are placed by them. PostScript prints the pages that the paragraphs name.
 */
#include "tests/fakes/WordDocumentDouble.h"

#include <algorithm>
#include <tuple>

namespace fakes {

using automation::Variant;
using Args = std::vector<Variant>;

// Objects point to the State and the State points to none of them, so sharing it makes no cycle.
struct WordDocumentDouble::State {
  WordDocumentModel model;
  std::shared_ptr<AutomationLog> log;
  // Has one entry more than there are paragraphs, so starts[i + 1] is valid for each paragraph i.
  // The texts "ab" and "c" give 0, 3, 5, as a mark counts as one character.
  std::vector<int64_t> starts;  // start of each paragraph; last entry: the end
  int64_t selStart = 0, selEnd = 0;
  bool startActive = false;  // page numbers are read at the active end

  int64_t End() const { return starts.back(); }
  size_t ParaAt(int64_t pos) const {
    // Finds the last start at or before pos. With starts 0, 3, 5, position 2 lies in paragraph 0
    // and 3 in paragraph 1. Position 5, the end, would give 2 and is brought back to the last
    // paragraph; a negative position gives 0. There must be at least one paragraph, or size() - 1
    // wraps.
    auto it = std::upper_bound(starts.begin(), starts.end(), pos);
    size_t i = it == starts.begin() ? 0 : static_cast<size_t>(it - starts.begin() - 1);
    return std::min(i, model.paragraphs.size() - 1);
  }
  const WordParagraph& Para(int64_t pos) const { return model.paragraphs[ParaAt(pos)]; }
  // Line of a position within its paragraph, and its column on that line.
  std::pair<int64_t, int64_t> LineAndColumn(int64_t pos) const {
    int64_t offset = pos - starts[ParaAt(pos)];
    int64_t perLine = Para(pos).charsPerLine;
    return perLine > 0 ? std::pair{offset / perLine, offset % perLine} : std::pair{int64_t{0}, offset};
  }
  // Each character is 6 points wide: column 3 in a paragraph at x 72 lies at 90.
  float X(int64_t pos) const {
    return Para(pos).x + 6.0f * static_cast<float>(LineAndColumn(pos).second);
  }
  float Y(int64_t pos) const {
    return Para(pos).y + Para(pos).lineHeight * static_cast<float>(LineAndColumn(pos).first);
  }
  std::string all;  // the whole text, paragraph marks included
  std::string Text(int64_t start, int64_t end) const {
    // Positions outside the text are pulled in, and the end is held at or after the start, so a
    // reversed span gives empty text and not a huge length.
    start = std::clamp<int64_t>(start, 0, End());
    end = std::clamp<int64_t>(end, start, End());
    return all.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
  }
  // The first paragraph of the story that holds paragraph i.
  size_t StoryStart(size_t i) const {
    while (i > 0 && model.paragraphs[i - 1].storyType == model.paragraphs[i].storyType) --i;
    // A story is a run of neighbouring paragraphs of one type: for the types 1, 1, 2, 2 and i = 3
    // the result is 2. Paragraphs of a story must therefore stand together in the model.
    return i;
  }
  Variant Information(int64_t pos, int64_t what) const {
    // A page number asked at the start of a selection is read at its other end, unless the start
    // is active. The end is exclusive, so a selection from 10 to 25 is read at character 24. A
    // range that begins where the selection begins is treated in the same way.
    if ((what == 1 || what == 3) && !startActive && selEnd > selStart && pos == selStart) pos = selEnd - 1;
    switch (what) {
      // Outside the main text the page is that of the story's first paragraph, whatever the later
      // paragraphs say.
      case 1: case 3: return Para(pos).storyType == 1 ? Para(pos).page : model.paragraphs[StoryStart(ParaAt(pos))].page;
      case 2: return 1;
      case 5: return static_cast<double>(X(pos));
      case 6: return static_cast<double>(Y(pos));
      case 12: return Para(pos).tableLevel > 0;
      case 31: return false;
      case 35: return Para(pos).storyType == 2;
      case 36: return Para(pos).storyType == 3;
      // An unsupported query throws with its number, so a test shows at once which one has to be
      // added.
      default: throw automation::AutomationError("Information " + std::to_string(what));
    }
  }
  std::shared_ptr<ScriptedObject> PageSetup(int64_t pos) {
    auto ps = std::make_shared<ScriptedObject>(log, "PageSetup");
    // The model holds the upright size and each paragraph its own direction. For 612 by 792, a
    // landscape position reports a width of 792 and a height of 612.
    bool landscape = Para(pos).landscape;
    ps->Returns("Orientation", landscape ? 1 : 0)
        .Returns("PageHeight", static_cast<double>(landscape ? model.pageWidth : model.pageHeight))
        .Returns("PageWidth", static_cast<double>(landscape ? model.pageHeight : model.pageWidth));
    return ps;
  }
  std::shared_ptr<ScriptedObject> Section(int64_t pos) {
    auto s = std::make_shared<ScriptedObject>(log, "Section");
    // Fixed when the section is made, so moving the selection later does not change it.
    auto ps = PageSetup(pos);
    s->On("PageSetup", [ps](const Args&) { return Variant(ps); }).Returns("Index", 1);
    return s;
  }
};

namespace {

using State = WordDocumentDouble::State;

// A span of character positions; Start and End may be put.
class RangeDouble : public ScriptedObject {
public:
  // The base class reads st->log before st is moved into st_, because bases are initialised first.
  // The handlers capture a plain this: they are stored in the object itself, and a shared pointer
  // to it would keep it alive for good.
  RangeDouble(std::shared_ptr<State> st, int64_t start, int64_t end)
      : ScriptedObject(st->log, "Range"), st_(std::move(st)), start_(start), end_(end) {
    // Positions are read at each call, so the answers follow Put, SetRange and the moves below.
    On("Start", [this](const Args&) { return Variant(start_); });
    On("End", [this](const Args&) { return Variant(end_); });
    On("Text", [this](const Args&) { return Variant(st_->Text(start_, end_)); });
    On("Select", [this](const Args&) {
      // Cleared so that page numbers are read at the end of the new selection, whatever was put
      // for an earlier one.
      st_->startActive = false;
      st_->selStart = start_;
      st_->selEnd = end_;
      return Variant();
    });
    // Positions are taken as given, without checks of order or limits; Text clamps them when it
    // reads.
    On("SetRange", [this](const Args& a) {
      start_ = a.at(0).AsInt();
      end_ = a.at(1).AsInt();
      return Variant();
    });
    On("Collapse", [this](const Args& a) {
      // Zero collapses to the end, no argument or another value to the start: 4 to 9 becomes 9 to
      // 9 or 4 to 4.
      if (!a.empty() && a[0].AsInt() == 0) start_ = end_;
      else end_ = start_;
      return Variant();
    });
    On("Duplicate", [this](const Args&) {
      // The copy has its own positions and the same State. Search settings and put values are not
      // carried over.
      return Variant(std::shared_ptr<automation::Dispatch>(std::make_shared<RangeDouble>(st_, start_, end_)));
    });
    On("Information", [this](const Args& a) { return st_->Information(start_, a.at(0).AsInt()); });
    // Move by paragraphs (unit 4): to the start of the next one.
    On("Move", [this](const Args& a) {
      if (a.at(0).AsInt() != 4) throw automation::AutomationError("Move unit");
      size_t i = st_->ParaAt(start_);
      // The entry after the last paragraph is the end of the text, so a move from the last
      // paragraph lands there. The range is collapsed by the move.
      start_ = end_ = st_->starts[std::min(i + 1, st_->starts.size() - 1)];
      return Variant(1);
    });
    On("ListFormat", [this](const Args&) {
      auto lf = std::make_shared<ScriptedObject>(st_->log, "ListFormat");
      const auto& p = st_->Para(start_);
      lf->Returns("ListType", p.listString.empty() ? 0 : 4).Returns("ListString", p.listString);
      return Variant(std::shared_ptr<automation::Dispatch>(lf));
    });
    On("Sections", [this](const Args&) {
      auto s = std::make_shared<ScriptedObject>(st_->log, "Sections");
      // Just enough to be counted. Header and footer stories replace this answer with the real
      // collection.
      s->Returns("Count", 1);
      return Variant(std::shared_ptr<automation::Dispatch>(s));
    });
    On("Find", [this](const Args&) { return Variant(Find()); });
    On("MoveEnd", [this](const Args& a) {
      if (a.at(0).AsInt() != 1) throw automation::AutomationError("MoveEnd unit");
      // Moves the end alone, by a count that may be negative, and stops at the start or at the end
      // of the text: 4 to 9 moved by -10 becomes 4 to 4. The start must not lie past the text, as
      // clamp needs ordered limits.
      end_ = std::clamp<int64_t>(end_ + a.at(1).AsInt(), start_, st_->End());
      return Variant(1);
    });
    // The table at the range's start: its nesting level, and its range over
    // the paragraphs around that lie in it (or in tables nested in it).
    On("Tables", [this](const Args&) {
      const size_t at = st_->ParaAt(start_);
      const int level = st_->model.paragraphs[at].tableLevel;
      std::vector<std::pair<std::string, Variant>> items;
      // Widens from the current paragraph while the level stays at least as deep. For levels 0, 1,
      // 2, 1, 0, paragraph 1 gives the table over 1 to 3, and paragraph 2 gives the inner table
      // alone. Neighbouring tables of one level count as one table. Outside a table the collection
      // stays empty.
      if (level > 0) {
        size_t first = at, last = at;
        while (first > 0 && st_->model.paragraphs[first - 1].tableLevel >= level) --first;
        while (last + 1 < st_->model.paragraphs.size() && st_->model.paragraphs[last + 1].tableLevel >= level) ++last;
        auto table = std::make_shared<ScriptedObject>(st_->log, "Table");
        table->Returns("NestingLevel", level)
            .Returns("Range", Variant(std::shared_ptr<automation::Dispatch>(
                                  std::make_shared<RangeDouble>(st_, st_->starts[first], st_->starts[last + 1]))));
        items.push_back({"", Variant(std::shared_ptr<automation::Dispatch>(table))});
      }
      auto tables = std::make_shared<ScriptedObject>(st_->log, "Tables");
      tables->Collection(items);
      return Variant(std::shared_ptr<automation::Dispatch>(tables));
    });
  }

  // The base call logs and stores the value, but Start and End are answered from the fields, so
  // these have to be set as well. Moving one of them does not move the other.
  void Put(const std::string& name, const Variant& value) override {
    ScriptedObject::Put(name, value);
    if (automation::SameName(name, "Start")) start_ = value.AsInt();
    if (automation::SameName(name, "End")) end_ = value.AsInt();
  }

private:
  // Searches formatting by paragraph style (the next paragraph of the style
  // at or after the range's start becomes the range), or a text.
  std::shared_ptr<automation::Dispatch> Find() {
    // Made once per range, so that a Style put on it is still there at the next Execute. Its
    // handlers point to this range, which has to be kept while the search object is in use.
    if (!find_) {
      find_ = std::make_shared<ScriptedObject>(st_->log, "Find");
      find_->On("Execute", [this](const Args& a) {
        // A text (searched without formatting): its next place at or after the start.
        if (!a.empty() && std::holds_alternative<std::string>(a[0].value) && !a[0].AsString().empty()) {
          const std::string what = a[0].AsString();
          // Searches on to the end of the whole text, past the range's own end and into later
          // stories. The match becomes the range: "bar" in "foo bar" gives 4 to 7.
          size_t at = st_->all.find(what, static_cast<size_t>(std::max<int64_t>(start_, 0)));
          if (at == std::string::npos) return Variant(false);
          start_ = static_cast<int64_t>(at);
          end_ = start_ + static_cast<int64_t>(what.size());
          return Variant(true);
        }
        Variant style = find_->Property("Style");
        std::string name = style.IsEmpty() ? "" : style.AsString();
        for (size_t i = st_->ParaAt(start_); i < st_->model.paragraphs.size(); ++i) {
          // Skips the paragraph the range starts inside of, since its start lies behind. The
          // paragraph just found would match again, so a caller collapses to the end before the
          // next search; from the end of the text nothing is found.
          if (st_->starts[i] < start_ || st_->model.paragraphs[i].style != name) continue;
          start_ = st_->starts[i];
          end_ = st_->starts[i + 1];
          return Variant(true);
        }
        return Variant(false);
      });
      // A handler hides the put value, so this one fetches it through Property. No style, or a
      // numeric 0, reads as empty text.
      find_->On("Style", [this](const Args&) {
        Variant v = find_->Property("Style");
        return v.IsEmpty() || (std::holds_alternative<int64_t>(v.value) && v.AsInt() == 0) ? Variant("") : v;
      });
    }
    return find_;
  }

  std::shared_ptr<State> st_;
  int64_t start_, end_;
  std::shared_ptr<ScriptedObject> find_;
};

// Turns the pointer into one to the interface type, the form in which a value holds an object.
std::shared_ptr<automation::Dispatch> D(std::shared_ptr<ScriptedObject> o) { return o; }

// The selection; StartIsActive may be put.
class SelectionDouble : public ScriptedObject {
public:
  explicit SelectionDouble(std::shared_ptr<State> st) : ScriptedObject(st->log, "Selection"), st_(std::move(st)) {}
  void Put(const std::string& name, const Variant& value) override {
    ScriptedObject::Put(name, value);
    // Copied to the State because Information looks for it there, for ranges as well as for the
    // selection.
    if (automation::SameName(name, "StartIsActive")) st_->startActive = value.AsBool();
  }

private:
  std::shared_ptr<State> st_;
};

std::shared_ptr<ScriptedObject> MakeSelection(const std::shared_ptr<State>& st) {
  auto sel = std::make_shared<SelectionDouble>(st);
  // A plain pointer is enough for handlers, as the selection itself holds the State through st_.
  State* s = st.get();
  // The range is a snapshot: moving it leaves the selection alone until Select is called on it,
  // and later moves of the selection do not change it.
  sel->On("Range", [st](const Args&) {
        return Variant(std::shared_ptr<automation::Dispatch>(
            std::make_shared<RangeDouble>(st, st->selStart, st->selEnd)));
      })
      .On("Start", [s](const Args&) { return Variant(s->selStart); })
      .On("End", [s](const Args&) { return Variant(s->selEnd); })
      .On("Text", [s](const Args&) { return Variant(s->Text(s->selStart, s->selEnd)); })
      .On("SetRange", [s](const Args& a) {
        s->startActive = false;
        s->selStart = a.at(0).AsInt();
        s->selEnd = a.at(1).AsInt();
        return Variant();
      })
      .On("Collapse", [s](const Args& a) {
        if (!a.empty() && a[0].AsInt() == 0) s->selStart = s->selEnd;
        else s->selEnd = s->selStart;
        return Variant();
      })
      .On("HomeKey", [s](const Args&) {
        // Goes to the start of the paragraph, even from one of its later lines.
        s->selStart = s->selEnd = s->starts[s->ParaAt(s->selStart)];
        return Variant(1);
      })
      .On("EndKey", [s](const Args&) {
        // Stops before the paragraph mark: with starts 0 and 3, position 1 goes to 2.
        s->selStart = s->selEnd = s->starts[s->ParaAt(s->selStart) + 1] - 1;
        return Variant(1);
      })
      // Lines (unit 5) up, collapsed: the same column of the line above, in
      // the same story; 0 on the story's first line.
      .On("MoveUp", [s](const Args& a) {
        if (a.at(0).AsInt() != 5) throw automation::AutomationError("MoveUp unit");
        const size_t i = s->ParaAt(s->selStart);
        const auto [line, column] = s->LineAndColumn(s->selStart);
        int64_t to = 0;
        if (line > 0) {
          // A line above 0 exists only when charsPerLine is positive, so this goes back exactly
          // one full line.
          to = s->selStart - s->model.paragraphs[i].charsPerLine;
        } else if (i > s->StoryStart(i)) {
          // Goes to the last line of the paragraph before. If that has 25 characters from position
          // 0, 10 a line, its last line starts at 20 and column 3 gives 23. Column 8 would give 28
          // and is held at 25, the paragraph mark.
          const int64_t start = s->starts[i - 1], last = s->starts[i] - 1;
          const int64_t perLine = s->model.paragraphs[i - 1].charsPerLine;
          to = std::min(last, start + (perLine > 0 ? (last - start) / perLine * perLine : 0) + column);
        } else {
          return Variant(0);
        }
        s->selStart = s->selEnd = to;
        return Variant(1);
      })
      // Sentences (unit 3) end after their first period, else at the paragraph's end.
      .On("MoveEnd", [s](const Args& a) {
        if (a.at(0).AsInt() == 1) {  // characters
          s->selEnd = std::clamp<int64_t>(s->selEnd + a.at(1).AsInt(), s->selStart, s->End());
          return Variant(1);
        }
        if (a.at(0).AsInt() != 3) throw automation::AutomationError("MoveEnd unit");
        size_t i = s->ParaAt(s->selEnd);
        int64_t end = s->starts[i + 1] - 1;
        size_t dot = s->all.find('.', static_cast<size_t>(s->selEnd));
        // The period belongs to the sentence, so the end is one past it. For "One. Two", the first
        // call from 0 ends at 4 and the next, finding no period, at 8. A period in a later
        // paragraph is ignored.
        if (dot != std::string::npos && static_cast<int64_t>(dot) < end) end = static_cast<int64_t>(dot) + 1;
        s->selEnd = end;
        return Variant(1);
      })
      .On("GoTo", [s](const Args& a) {
        s->startActive = false;
        if (a.size() == 3 && a[0].AsInt() == 1) {  // an absolute page: its first paragraph
          // Takes the first paragraph that names the page, in the order of the model, and throws
          // if none does.
          for (size_t i = 0; i < s->model.paragraphs.size(); ++i)
            if (s->model.paragraphs[i].page == a[2].AsInt()) {
              s->selStart = s->selEnd = s->starts[i];
              return Variant();
            }
          throw automation::AutomationError("No such page");
        }
        // The bookmark form has -1 first and the name as its fourth argument. Names are compared
        // exactly, case included, and the selection collapses to the start of the bookmark's
        // paragraph.
        if (a.size() < 4 || a[0].AsInt() != -1) throw automation::AutomationError("GoTo");
        for (const auto& b : s->model.bookmarks)
          if (b.name == a[3].AsString()) {
            s->selStart = s->selEnd = s->starts[static_cast<size_t>(b.paragraph)];
            return Variant();
          }
        throw automation::AutomationError("The bookmark does not exist.");
      })
      .On("Information", [s](const Args& a) { return s->Information(s->selStart, a.at(0).AsInt()); })
      .On("PageSetup", [s](const Args&) { return Variant(D(s->PageSetup(s->selStart))); })
      .On("Sections", [s](const Args& a) {
        if (a.empty()) throw automation::AutomationError("Sections needs an index here");
        // The index is not looked at: the section is always described from where the selection
        // starts.
        return Variant(D(s->Section(s->selStart)));
      })
      .On("StoryType", [s](const Args&) { return Variant(s->Para(s->selStart).storyType); })
      .On("Characters", [s](const Args&) {
        auto c = std::make_shared<ScriptedObject>(s->log, "Characters");
        c->Returns("Count", s->selEnd - s->selStart);
        return Variant(D(c));
      })
      .On("Font", [s](const Args&) {
        auto f = std::make_shared<ScriptedObject>(s->log, "Font");
        // Name and weight come from the paragraph at the start of the selection; the other values
        // are fixed.
        const auto& p = s->Para(s->selStart);
        f->Returns("Size", 12.0).Returns("Name", p.fontName).Returns("Bold", p.bold).Returns("Italic", false)
            .Returns("Color", 255);
        return Variant(D(f));
      })
      .On("Frames", [s](const Args&) {
        auto f = std::make_shared<ScriptedObject>(s->log, "Frames");
        f->Returns("Count", 0);
        return Variant(D(f));
      })
      .On("ParagraphFormat", [s](const Args&) {
        auto f = std::make_shared<ScriptedObject>(s->log, "ParagraphFormat");
        f->Returns("LineSpacing", 12.0).Returns("LineSpacingRule", 0).Returns("Alignment", 0);
        return Variant(D(f));
      })
      .On("Paragraphs", [st](const Args&) {
        auto ps = std::make_shared<ScriptedObject>(st->log, "Paragraphs");
        size_t i = st->ParaAt(st->selStart);
        auto para = std::make_shared<ScriptedObject>(st->log, "Paragraph");
        // Just the paragraph at the selection's start is listed, with its mark, even when the
        // selection runs on into others.
        para->Returns("Range", D(std::make_shared<RangeDouble>(st, st->starts[i], st->starts[i + 1])));
        ps->Collection({{"", D(para)}});
        return Variant(D(ps));
      });
  return sel;
}

}  // namespace

WordDocumentDouble::WordDocumentDouble(WordDocumentModel model, std::shared_ptr<AutomationLog> log)
    : state_(std::make_shared<State>()) {
  // Position lookups need a paragraph to fall back on, and the section below is read at position
  // 0, so an empty model gets one empty paragraph.
  if (model.paragraphs.empty()) model.paragraphs.push_back({});
  state_->model = std::move(model);
  state_->log = log;
  state_->starts.push_back(0);
  // The extra 1 stands for the mark that is appended to each text below; the two must stay in
  // step, or positions no longer match the characters.
  for (const auto& p : state_->model.paragraphs)
    state_->starts.push_back(state_->starts.back() + static_cast<int64_t>(p.text.size()) + 1);
  for (const auto& p : state_->model.paragraphs) state_->all += p.text + "\r";
  auto st = state_;
  const WordDocumentModel& m = state_->model;

  app_ = std::make_shared<ScriptedObject>(log, "Application");
  doc_ = std::make_shared<ScriptedObject>(log, "Document");
  view_ = std::make_shared<ScriptedObject>(log, "View");
  options_ = std::make_shared<ScriptedObject>(log, "Options");
  auto window = std::make_shared<ScriptedObject>(log, "Window");
  auto selection = MakeSelection(state_);

  // These are put and not scripted, so that the code under test can change them and a later read
  // gives the new value. A handler would go on giving the first one.
  for (const char* flag : {"Draft", "ShowFieldCodes", "ShowHiddenText", "ShowParagraphs", "ShowSpaces",
                           "ShowTabs", "ShowAll"})
    view_->Put(flag, false);
  view_->Put("Type", 1);  // normal view until the maker changes it
  view_->Put("SeekView", 0);
  options_->Put("PrintHiddenText", true);
  options_->Put("CheckGrammarWithSpelling", true);
  options_->Put("MapPaperSize", true);
  options_->Put("Pagination", false);
  options_->Put("MeasurementUnit", 1);
  window->Put("WindowState", 1);
  window->Returns("View", D(view_));

  auto documents = std::make_shared<ScriptedObject>(log, "Documents");
  documents->Collection({{"", D(doc_)}});
  app_->Returns("Documents", D(documents))
      .Returns("ActiveDocument", D(doc_))
      .Returns("ActiveWindow", D(window))
      .Returns("Selection", D(selection))
      .Returns("Options", D(options_));
  app_->Put("PrintPreview", m.printPreview);
  // Uses this and not a shared pointer to the application, which already holds the document and
  // would form a cycle with it. The double must therefore outlive the calls to its document.
  doc_->On("ClosePrintPreview", [this](const Args&) {
    app_->Put("PrintPreview", false);
    return Variant();
  });
  doc_->Put("Saved", m.saved);
  // Accepted without effect; a member that is not scripted would throw instead.
  doc_->Returns("Activate", Variant())
      .Returns("UndoClear", Variant())
      .Returns("Repaginate", Variant())
      .Returns("ProtectionType", -1);

  doc_->Returns("BuiltInDocumentProperties", D(PairCollection(log, "Properties", "Property", "Name", "Value", m.properties)));

  // Styles: every paragraph style the document uses, once.
  std::vector<std::pair<std::string, Variant>> styles;
  for (const auto& p : m.paragraphs) {
    bool seen = false;
    // Keeps the first use of each style, in document order, with its name as the key.
    for (const auto& s : styles) seen = seen || s.first == p.style;
    if (seen) continue;
    auto s = std::make_shared<ScriptedObject>(log, "Style");
    s->Returns("NameLocal", p.style).Returns("Type", 1);
    styles.push_back({p.style, D(s)});
  }
  auto stylesObj = std::make_shared<ScriptedObject>(log, "Styles");
  stylesObj->Collection(styles);
  doc_->Returns("Styles", D(stylesObj));
  doc_->On("Range", [st](const Args&) {
    // A new range at each read, over all stories, so moving one does not disturb the next.
    return Variant(D(std::make_shared<RangeDouble>(st, 0, st->End())));
  });
  auto paragraphs = std::make_shared<ScriptedObject>(log, "Paragraphs");
  paragraphs->Returns("Count", static_cast<int64_t>(m.paragraphs.size()))
      .On("Item", [st](const Args& a) {
        const int64_t i = a.at(0).AsInt();
        if (i < 1 || i > static_cast<int64_t>(st->model.paragraphs.size()))
          throw automation::AutomationError("Index out of range");
        // Made on demand, so a range taken from one Item call can be moved without changing what
        // the next call gives.
        const auto n = static_cast<size_t>(i - 1);
        auto style = std::make_shared<ScriptedObject>(st->log, "Style");
        style->Returns("NameLocal", st->model.paragraphs[n].style);
        auto para = std::make_shared<ScriptedObject>(st->log, "Paragraph");
        para->Returns("Style", D(style))
            .Returns("Range", D(std::make_shared<RangeDouble>(st, st->starts[n], st->starts[n + 1])));
        return Variant(D(para));
      });
  doc_->Returns("Paragraphs", D(paragraphs));
  auto docSetup = std::make_shared<ScriptedObject>(log, "PageSetup");
  // The upright height, whatever direction the paragraphs have.
  docSetup->Returns("PageHeight", static_cast<double>(m.pageHeight));
  doc_->Returns("PageSetup", D(docSetup));
  // One section over the whole document.
  auto section = st->Section(0);
  auto sectionSetup = st->PageSetup(0);
  // Adds the two header and footer flags to a setup read at position 0, which then replaces the
  // one that Section() put in.
  sectionSetup->Returns("DifferentFirstPageHeaderFooter", m.differentFirstPage)
      .Returns("OddAndEvenPagesHeaderFooter", m.oddAndEvenPages);
  // Returns hands out one and the same range each time, so a caller that moves it sees the moved
  // range on the next read. The same holds for the other ranges given through Returns below.
  section->Returns("PageSetup", D(sectionSetup))
      .Returns("Range", D(std::make_shared<RangeDouble>(st, 0, st->End())));
  auto sections = std::make_shared<ScriptedObject>(log, "Sections");
  sections->Collection({{"", D(section)}});
  sections->Returns("First", D(section)).Returns("Last", D(section));
  // Without an argument this is the collection; any index gives the one section.
  doc_->On("Sections", [section, sections](const Args& a) { return Variant(a.empty() ? D(sections) : D(section)); });

  std::vector<std::pair<std::string, Variant>> comments;
  for (const auto& c : m.comments) {
    auto obj = std::make_shared<ScriptedObject>(log, "Comment");
    // Offsets count from the start of the paragraph: with a start of 3, offset 1 gives a reference
    // from 4 to 5. The paragraph index must exist; it is not checked.
    int64_t at = st->starts[static_cast<size_t>(c.paragraph)] + c.offset;
    obj->Returns("Reference", D(std::make_shared<RangeDouble>(st, at, at + 1)))
        .Returns("Range", D([&] {
                   auto r = std::make_shared<ScriptedObject>(log, "CommentRange");
                   r->Returns("Text", c.text);
                   return r;
                 }()))
        .Returns("Author", c.author);
    comments.push_back({"", D(obj)});
  }
  auto commentsObj = std::make_shared<ScriptedObject>(log, "Comments");
  commentsObj->Collection(comments);
  doc_->Returns("Comments", D(commentsObj));

  std::vector<std::pair<std::string, Variant>> links;
  for (const auto& h : m.hyperlinks) {
    auto obj = std::make_shared<ScriptedObject>(log, "Hyperlink");
    // The link's text runs from here for h.length characters, which are not checked against the
    // end of the paragraph.
    int64_t at = st->starts[static_cast<size_t>(h.paragraph)] + h.offset;
    obj->Returns("Address", h.address)
        .Returns("SubAddress", h.subAddress)
        .Returns("Range", D(std::make_shared<RangeDouble>(st, at, at + h.length)));
    links.push_back({"", D(obj)});
  }
  auto linksObj = std::make_shared<ScriptedObject>(log, "Hyperlinks");
  linksObj->Collection(links);
  std::vector<std::pair<std::string, Variant>> bodyFields, tocFields;
  for (const auto& f : m.fields) {
    auto obj = std::make_shared<ScriptedObject>(log, "Field");
    int64_t at = st->starts[static_cast<size_t>(f.paragraph)] + f.offset;
    auto range = std::make_shared<RangeDouble>(st, at, at + f.length);
    auto code = std::make_shared<ScriptedObject>(log, "Code");
    // The code text has a space on each side, so a reader has to trim it or search within it.
    code->Returns("Text", " " + f.code + " ");
    // Goes through the range's Select, so selecting a field sets the shared selection and logs a
    // call on the range too.
    obj->Returns("Type", f.type).Returns("Code", D(code)).On("Select", [range](const Args&) {
      return range->Call("Select", {});
    });
    (f.inToc ? tocFields : bodyFields).push_back({"", D(obj)});
  }
  auto bodyFieldsObj = std::make_shared<ScriptedObject>(log, "Fields");
  bodyFieldsObj->Collection(bodyFields);
  auto tocFieldsObj = std::make_shared<ScriptedObject>(log, "Fields");
  tocFieldsObj->Collection(tocFields);
  auto tocRange = std::make_shared<ScriptedObject>(log, "TocRange");
  tocRange->Returns("Fields", D(tocFieldsObj));
  auto toc = std::make_shared<ScriptedObject>(log, "TableOfContents");
  toc->Returns("Range", D(tocRange));
  auto tocs = std::make_shared<ScriptedObject>(log, "TablesOfContents");
  // A table of contents exists only if some field is marked as lying in one; those fields are then
  // found there and not among the main story's.
  if (tocFields.empty()) tocs->Collection({});
  else tocs->Collection({{"", D(toc)}});
  auto figures = std::make_shared<ScriptedObject>(log, "TablesOfFigures");
  figures->Collection({});
  doc_->Returns("TablesOfContents", D(tocs)).Returns("TablesOfFigures", D(figures));

  // Covers the text from 0 to the end, including the paragraphs used by notes, headers and text
  // boxes.
  auto mainStory = std::make_shared<RangeDouble>(st, 0, st->End());
  mainStory->Returns("Fields", D(bodyFieldsObj)).Returns("StoryType", 1).Returns("Hyperlinks", D(linksObj)).Returns("NextStoryRange", Variant());
  std::map<int64_t, std::shared_ptr<ScriptedObject>> storyByType{{1, mainStory}};
  for (const auto& hf : m.headersFooters) {
    int64_t at = st->starts[static_cast<size_t>(hf.paragraph)];
    // A header or footer story is exactly one paragraph, with its mark, and its links count their
    // offsets from that paragraph.
    auto story = std::make_shared<RangeDouble>(st, at, st->starts[static_cast<size_t>(hf.paragraph) + 1]);
    std::vector<std::pair<std::string, Variant>> hfLinks;
    for (const auto& h : hf.hyperlinks) {
      auto obj = std::make_shared<ScriptedObject>(log, "Hyperlink");
      obj->Returns("Address", h.address)
          .Returns("SubAddress", h.subAddress)
          .Returns("Range", D(std::make_shared<RangeDouble>(st, at + h.offset, at + h.offset + h.length)));
      hfLinks.push_back({"", D(obj)});
    }
    auto hfLinksObj = std::make_shared<ScriptedObject>(log, "Hyperlinks");
    hfLinksObj->Collection(hfLinks);
    story->Returns("StoryType", hf.storyType).Returns("Hyperlinks", D(hfLinksObj))
        .Returns("NextStoryRange", Variant()).Returns("Sections", D(sections));
    // One story per type: a second entry of the same type replaces the first.
    storyByType[hf.storyType] = story;
  }
  auto stories = std::make_shared<ScriptedObject>(log, "StoryRanges");
  stories->Returns("Count", static_cast<int64_t>(storyByType.size())).On("Item", [storyByType](const Args& a) {
    // The index is a story type and not a position: with the types 1 and 7, Count is 2, Item(7)
    // answers and Item(2) throws.
    auto it = storyByType.find(a.at(0).AsInt());
    if (it == storyByType.end())
      throw automation::AutomationError("The requested member of the collection does not exist.");
    return Variant(D(it->second));
  });
  doc_->Returns("StoryRanges", D(stories));

  // Both kinds of notes have the same shape, so one loop serves them with the collection's name,
  // the item's name and the list.
  const std::tuple<const char*, const char*, const std::vector<WordNote>*> noteKinds[] = {
      {"Footnotes", "Footnote", &m.footnotes}, {"Endnotes", "Endnote", &m.endnotes}};
  for (const auto& [kind, one, list] : noteKinds) {
    std::vector<std::pair<std::string, Variant>> notes;
    for (const auto& n : *list) {
      auto obj = std::make_shared<ScriptedObject>(log, one);
      int64_t at = st->starts[static_cast<size_t>(n.paragraph)] + n.offset;
      // The note's range covers just the first character of its paragraph, enough to find its
      // place and page.
      int64_t note = st->starts[static_cast<size_t>(n.noteParagraph)];
      obj->Returns("Reference", D(std::make_shared<RangeDouble>(st, at, at + 1)))
          .Returns("Range", D(std::make_shared<RangeDouble>(st, note, note + 1)));
      notes.push_back({"", D(obj)});
    }
    auto notesObj = std::make_shared<ScriptedObject>(log, kind);
    notesObj->Collection(notes);
    doc_->Returns(kind, D(notesObj));
  }

  std::vector<std::pair<std::string, Variant>> fields;
  for (const auto& f : m.formFields) {
    auto obj = std::make_shared<ScriptedObject>(log, "FormField");
    int64_t at = st->starts[static_cast<size_t>(f.paragraph)] + f.offset;
    auto range = std::make_shared<RangeDouble>(st, at, at + f.length);
    obj->Returns("Type", f.kind).Returns("Name", f.name).Returns("HelpText", f.help).Returns("Result", f.result)
        .On("Select", [range](const Args&) { return range->Call("Select", {}); });
    // Each field gets all three parts, whatever its kind, so a reader has to go by Type to pick
    // the one that applies.
    auto input = std::make_shared<ScriptedObject>(log, "TextInput");
    input->Returns("Default", f.defaultText).Returns("Width", f.width);
    auto box = std::make_shared<ScriptedObject>(log, "CheckBox");
    box->Returns("Size", 10.0).Returns("Value", f.checked);
    auto drop = std::make_shared<ScriptedObject>(log, "DropDown");
    std::vector<std::pair<std::string, Variant>> entries;
    for (const auto& e : f.entries) {
      auto entry = std::make_shared<ScriptedObject>(log, "ListEntry");
      entry->Returns("Name", e);
      entries.push_back({e, D(entry)});
    }
    auto list = std::make_shared<ScriptedObject>(log, "ListEntries");
    list->Collection(entries);
    drop->Returns("Value", f.selected).Returns("ListEntries", D(list));
    obj->Returns("TextInput", D(input)).Returns("CheckBox", D(box)).Returns("DropDown", D(drop));
    // Keyed by name, so a field is found by name or by position.
    fields.push_back({f.name, D(obj)});
  }
  auto fieldsObj = std::make_shared<ScriptedObject>(log, "FormFields");
  fieldsObj->Collection(fields);
  doc_->Returns("FormFields", D(fieldsObj));

  // Text boxes: frames linked within their chain, built back to front.
  std::vector<std::pair<std::string, Variant>> shapes;
  std::vector<std::shared_ptr<ScriptedObject>> frames(m.textBoxes.size());
  // Next holds the following frame itself, so that frame has to exist already; hence the loop from
  // the last box to the first.
  for (size_t k = m.textBoxes.size(); k-- > 0;) {
    const auto& b = m.textBoxes[k];
    auto shape = std::make_shared<ScriptedObject>(log, "Shape");
    auto frame = std::make_shared<ScriptedObject>(log, "TextFrame");
    int64_t anchor = st->starts[static_cast<size_t>(b.anchorParagraph)];
    shape->Returns("Type", 17).Returns("Left", static_cast<double>(b.left)).Returns("Top", static_cast<double>(b.top))
        .Returns("Width", static_cast<double>(b.width)).Returns("Height", static_cast<double>(b.height))
        .Returns("Anchor", D(std::make_shared<RangeDouble>(st, anchor, anchor)));
    // A chain is a run of neighbouring boxes with the same number. For the chains 1, 1, 2, box 0
    // is first, box 1 is last, and box 2 is both. Boxes of one chain must therefore stand together
    // in the model.
    bool first = k == 0 || m.textBoxes[k - 1].chain != b.chain;
    bool last = k + 1 == m.textBoxes.size() || m.textBoxes[k + 1].chain != b.chain;
    // Previous is a mere marker that is not empty: that frame is not built yet, and holding it
    // would make a cycle with its Next. The last box of a chain does not report overflow, whatever
    // the model says.
    frame->Returns("Previous", first ? Variant() : Variant(std::string("previous")))
        .Returns("Next", last ? Variant() : Variant(D(frames[k + 1])))
        .Returns("Overflowing", b.overflowing && !last)
        .Returns("HasText", b.textParagraph >= 0)
        .Returns("MarginBottom", 3.6)
        .On("Parent", [weak = std::weak_ptr<ScriptedObject>(shape)](const Args&) {
          // The shape holds the frame, so the frame leads back weakly; a strong pointer would keep
          // both alive for good.
          return Variant(D(weak.lock()));
        });
    // Without text the TextRange is not scripted and reading it throws, so HasText has to be asked
    // first.
    if (b.textParagraph >= 0) {
      int64_t at = st->starts[static_cast<size_t>(b.textParagraph)];
      frame->Returns("TextRange", D(std::make_shared<RangeDouble>(st, at, st->starts[static_cast<size_t>(b.textParagraph) + 1])));
    }
    shape->Returns("TextFrame", D(frame));
    frames[k] = frame;
    // Inserting at the front undoes the backward loop, so Item(1) is the first box of the model.
    shapes.insert(shapes.begin(), {"", D(shape)});
  }
  auto shapesObj = std::make_shared<ScriptedObject>(log, "Shapes");
  shapesObj->Collection(shapes);
  doc_->Returns("Shapes", D(shapesObj));

  std::vector<std::pair<std::string, Variant>> bookmarks;
  for (const auto& b : m.bookmarks) {
    auto obj = std::make_shared<ScriptedObject>(log, "Bookmark");
    int64_t at = st->starts[static_cast<size_t>(b.paragraph)];
    // An empty range at the start of the paragraph, the same place that GoTo finds for this name.
    auto range = std::make_shared<RangeDouble>(st, at, at);
    obj->Returns("Name", b.name).Returns("StoryType", b.storyType).On("Select", [range](const Args&) {
      return range->Call("Select", {});
    });
    bookmarks.push_back({b.name, D(obj)});
  }
  auto bookmarksObj = std::make_shared<ScriptedObject>(log, "Bookmarks");
  bookmarksObj->Collection(bookmarks);
  bookmarksObj->Put("ShowHidden", true);
  doc_->Returns("Bookmarks", D(bookmarksObj));
}

std::string WordDocumentDouble::PostScript() const {
  int pages = 1;
  std::vector<bool> landscape(1, false);
  for (const auto& p : state_->model.paragraphs) {
    pages = std::max(pages, p.page);
    // Indexed by page number, with entry 0 unused. It grows before the write below: a first
    // paragraph on page 3 makes four entries.
    if (static_cast<int>(landscape.size()) < pages + 1) landscape.resize(pages + 1, false);
    // One landscape paragraph is enough to turn its page.
    if (p.landscape) landscape[p.page] = true;
  }
  landscape.resize(pages + 1, false);
  const auto w = std::to_string(static_cast<int>(state_->model.pageWidth));
  const auto h = std::to_string(static_cast<int>(state_->model.pageHeight));
  std::string ps = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n%%EndComments\n";
  // Pages that no paragraph names are printed as well, so with paragraphs on pages 1 and 3 there
  // are three pages and the numbers stay in step.
  for (int p = 1; p <= pages; ++p) {
    ps += "%%Page: " + std::to_string(p) + " " + std::to_string(p) + "\n";
    ps += "<< /PageSize [" + w + " " + h + "] >> setpagedevice\n";
    if (landscape[p]) ps += "90 rotate 0 -" + w + " translate\n";
    ps += "/Helvetica findfont 12 scalefont setfont 72 700 moveto (page" + std::to_string(p) +
          ") show showpage\n";
  }
  return ps + "%%EOF\n";
}

}  // namespace fakes

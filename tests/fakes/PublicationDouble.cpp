/*
 * Builds the whole tree of scripted objects for a publication once, in the constructor, from the
 * document down through pages and shapes to hyperlinks. Parents hold their children and no object
 * leads back up, so plain shared ownership makes no cycle. The answers are copies of the model's
 * values, and reading the same member twice gives the same object. PostScript goes back to the
 * model and prints one page for each of its pages.
 */
#include "tests/fakes/PublicationDouble.h"

#include "tests/fakes/PrintedPages.h"

namespace fakes {

using automation::AutomationError;
using automation::Variant;
using Args = std::vector<Variant>;
using Object = std::shared_ptr<ScriptedObject>;

// Needed while the objects are built and later by PostScript; the handlers themselves do not refer
// to it.
struct PublicationDouble::State {
  PublicationModel model;
  std::shared_ptr<AutomationLog> log;
};

namespace {

using State = PublicationDouble::State;

constexpr auto V = ObjectValue;

// Wraps objects that have no key of their own, so they are told apart by position: of three pages,
// Item(3) is the last. An empty list gives a collection whose Count is 0.
Object Collection(const std::shared_ptr<State>& st, const std::string& name, std::vector<Object> items) {
  auto c = std::make_shared<ScriptedObject>(st->log, name);
  std::vector<std::pair<std::string, Variant>> entries;
  for (auto& item : items) entries.emplace_back("", V(std::move(item)));
  c->Collection(std::move(entries));
  return c;
}

Object MakeHyperlink(const std::shared_ptr<State>& st, const PublicationHyperlink& link) {
  auto range = std::make_shared<ScriptedObject>(st->log, "HyperlinkRange");
  // The range itself can still be fetched, and so can Address and TextToDisplay; the failure shows
  // when one of the four bounds is read.
  if (link.boundsFail) {
    for (const char* m : {"BoundLeft", "BoundTop", "BoundWidth", "BoundHeight"})
      range->Throws(m, "The range has no bounds");
  } else {
    range->Returns("BoundLeft", static_cast<double>(link.left))
        .Returns("BoundTop", static_cast<double>(link.top))
        .Returns("BoundWidth", static_cast<double>(link.width))
        .Returns("BoundHeight", static_cast<double>(link.height));
  }
  auto h = std::make_shared<ScriptedObject>(st->log, "Hyperlink");
  h->Returns("Range", V(range)).Returns("Address", link.address).Returns("TextToDisplay", link.textToDisplay);
  return h;
}

// Hyperlinks is there even for a text without links, as an empty collection, so a caller can loop
// over it without a test.
Object MakeTextRange(const std::shared_ptr<State>& st, const std::vector<PublicationHyperlink>& links) {
  std::vector<Object> items;
  for (const auto& l : links) items.push_back(MakeHyperlink(st, l));
  auto range = std::make_shared<ScriptedObject>(st->log, "TextRange");
  range->Returns("Hyperlinks", V(Collection(st, "Hyperlinks", std::move(items))));
  return range;
}

// Table and group are decided separately. A table does not clear HasTextFrame, so a table shape
// that should report no text frame needs hasTextFrame set to false in the model.
Object MakeShape(const std::shared_ptr<State>& st, const PublicationShape& shape) {
  auto o = std::make_shared<ScriptedObject>(st->log, "Shape");
  const bool group = !shape.members.empty();
  o->Returns("HasTable", Truth(!shape.table.empty())).Returns("HasTextFrame", Truth(!group && shape.hasTextFrame));
  if (!shape.table.empty()) {
    std::vector<Object> columns;
    // The outer vector holds columns and the inner one the cells from top to bottom:
    // Columns.Item(2).Cells.Item(1) is table[1][0].
    for (const auto& column : shape.table) {
      std::vector<Object> cells;
      for (const auto& cell : column) {
        auto c = std::make_shared<ScriptedObject>(st->log, "Cell");
        c->Returns("HasText", Truth(!cell.text.empty())).Returns("TextRange", V(MakeTextRange(st, cell.hyperlinks)));
        cells.push_back(c);
      }
      auto col = std::make_shared<ScriptedObject>(st->log, "Column");
      col->Returns("Cells", V(Collection(st, "Cells", std::move(cells))));
      columns.push_back(col);
    }
    auto table = std::make_shared<ScriptedObject>(st->log, "Table");
    table->Returns("Columns", V(Collection(st, "Columns", std::move(columns))));
    o->Returns("Table", V(table));
  } else {
    o->Throws("Table", "This shape has no table");
  }
  if (group) {
    std::vector<Object> members;
    // Members may be groups themselves; the recursion ends at shapes without members.
    for (const auto& m : shape.members) members.push_back(MakeShape(st, m));
    o->Returns("GroupItems", V(Collection(st, "GroupItems", std::move(members))));
    o->Throws("TextFrame", "A group has no text frame");
  } else {
    auto frame = std::make_shared<ScriptedObject>(st->log, "TextFrame");
    frame->Returns("HasText", Truth(!shape.text.empty())).Returns("TextRange", V(MakeTextRange(st, shape.hyperlinks)));
    o->Returns("TextFrame", V(frame));
  }
  return o;
}

Object MakeDocument(const std::shared_ptr<State>& st) {
  const PublicationModel& m = st->model;
  std::vector<Object> pages;
  for (const auto& page : m.pages) {
    auto p = std::make_shared<ScriptedObject>(st->log, "Page");
    std::vector<Object> shapes;
    for (const auto& s : page.shapes) shapes.push_back(MakeShape(st, s));
    p->Returns("Shapes", V(Collection(st, "Shapes", std::move(shapes))));
    // Just the size fails on such a page; its shapes still answer.
    if (page.sizeFails) {
      p->Throws("Width", "The page is gone").Throws("Height", "The page is gone");
    } else {
      // The model gives the upright paper, so landscape swaps the two: 612 by 792 is reported as
      // Width 792 and Height 612. The orientation belongs to the publication and turns all its
      // pages alike.
      const bool landscape = m.orientation == 2;
      p->Returns("Width", static_cast<double>(landscape ? m.pageHeight : m.pageWidth))
          .Returns("Height", static_cast<double>(landscape ? m.pageWidth : m.pageHeight));
    }
    pages.push_back(p);
  }
  auto setup = std::make_shared<ScriptedObject>(st->log, "PageSetup");
  setup->Returns("Orientation", m.orientation);
  auto doc = std::make_shared<ScriptedObject>(st->log, "Document");
  doc->Returns("Pages", V(Collection(st, "Pages", std::move(pages)))).Returns("PageSetup", V(setup));
  return doc;
}

}  // namespace

// document_ is built from state_, so state_ has to stay declared first.
PublicationDouble::PublicationDouble(PublicationModel model, std::shared_ptr<AutomationLog> log)
    : state_(std::make_shared<State>(State{std::move(model), std::move(log)})), document_(MakeDocument(state_)) {}

std::string PublicationDouble::PostScript() const {
  std::vector<std::string> words;
  for (size_t p = 1; p <= state_->model.pages.size(); ++p) words.push_back("page" + std::to_string(p));
  // The paper stays upright here even for landscape, where the objects report the swapped size.
  // Fractions of a point are cut off.
  return MarkerPagesPostScript(words, static_cast<int>(state_->model.pageWidth),
                               static_cast<int>(state_->model.pageHeight));
}

}  // namespace fakes

#include "converter/dialogs/FormFit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>

#include <algorithm>
#include <vector>

namespace dialogs {

namespace {

enum class Axis { X, Y };

int Along(const QSize& s, Axis axis) { return axis == Axis::X ? s.width() : s.height(); }

// Widgets that draw their own parts: what lies inside them is theirs.
bool IsControl(const QWidget& w) {
  static const char* const kControls[] = {"QLabel",       "QAbstractButton",  "QAbstractSpinBox", "QComboBox",
                                          "QLineEdit",    "QAbstractScrollArea", "QTabBar",       "QProgressBar",
                                          "QAbstractSlider", "QMenuBar",      "QToolBar",         "QStatusBar",
                                          "QSplitter",    "QDialogButtonBox"};
  for (const char* c : kControls)
    if (w.inherits(c)) return true;
  return false;
}

std::vector<QWidget*> ChildWidgets(QWidget& box) {
  std::vector<QWidget*> list;
  for (QObject* o : box.children())
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) list.push_back(w);
  return list;
}

// A geometry the widget takes even when it was given a fixed size.
void Reshape(QWidget& w, const QRect& r) {
  if (w.minimumWidth() == w.maximumWidth()) w.setFixedWidth(r.width());
  if (w.minimumHeight() == w.maximumHeight()) w.setFixedHeight(r.height());
  w.setMaximumSize(w.maximumSize().expandedTo(r.size()));
  w.setGeometry(r);
}

// Opens a gap of `size` at `line` across the box's placed widgets: what
// starts at or beyond the line moves on, what ends at or beyond it stretches.
void OpenGap(const std::vector<QWidget*>& placed, Axis axis, int line, int size) {
  for (QWidget* w : placed) {
    const QRect r = w->geometry();
    int start = axis == Axis::X ? r.x() : r.y();
    int end = start + (axis == Axis::X ? r.width() : r.height());
    if (start >= line) start += size;
    if (end >= line) end += size;
    Reshape(*w, axis == Axis::X ? QRect(start, r.y(), end - start, r.height())
                                : QRect(r.x(), start, r.width(), end - start));
  }
}

// What the widget's own text asks for on each axis (0: nothing).
QSize Demand(const QWidget& w) {
  const int line = w.fontMetrics().height();
  if (auto* l = qobject_cast<const QLabel*>(&w)) {
    if (l->text().isEmpty()) return {};
    if (l->wordWrap()) return {0, l->heightForWidth(l->width())};
    return l->sizeHint();
  }
  if (auto* g = qobject_cast<const QGroupBox*>(&w)) return {g->minimumSizeHint().width(), 0};
  // A list box shows one of its entries at a time: each must fit.
  if (auto* c = qobject_cast<const QComboBox*>(&w)) return c->isEditable() || c->count() == 0 ? QSize() : QSize(c->sizeHint().width(), 0);
  if (auto* b = qobject_cast<const QAbstractButton*>(&w)) {
    if (b->text().isEmpty()) return {};
    // A push button draws its caption centred: a line and its frame do.
    if (qobject_cast<const QPushButton*>(b)) return {b->sizeHint().width(), line + 6};
    return b->sizeHint();
  }
  return {};
}

// A vertical scroll bar may yet appear once the rows are laid out: its width.
int ScrollBarLater(const QAbstractItemView& view) {
  const QScrollBar* bar = view.verticalScrollBar();
  const bool later = bar && !bar->isVisible() && view.verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
  return later ? bar->sizeHint().width() : 0;
}

// Columns at least as wide as their header and longest entry, taken first
// from columns wider than they need; what the view still lacks.
int FitColumns(QAbstractItemView& view, QHeaderView& header) {
  const int count = header.count();
  if (count == 0 || header.isHidden()) return 0;
  std::vector<int> need(size_t(count), 0), width(size_t(count), 0);
  const bool stretch = header.stretchLastSection();
  int last = -1;
  for (int i = 0; i < count; ++i) {
    if (header.isSectionHidden(i)) continue;
    need[size_t(i)] = std::max(header.sectionSizeHint(i), view.sizeHintForColumn(i));
    width[size_t(i)] = std::max(header.sectionSize(i), need[size_t(i)]);
    last = i;
  }
  // The stretched last column takes what is left: it needs only its own.
  if (stretch && last >= 0) width[size_t(last)] = need[size_t(last)];
  int excess = ScrollBarLater(view) - view.viewport()->width();
  for (int w : width) excess += w;
  while (excess > 0) {
    int widest = -1;
    for (int i = 0; i < count; ++i)
      if (width[size_t(i)] > need[size_t(i)] &&
          (widest < 0 || width[size_t(i)] - need[size_t(i)] > width[size_t(widest)] - need[size_t(widest)]))
        widest = i;
    if (widest < 0) break;
    const int take = std::min(excess, width[size_t(widest)] - need[size_t(widest)]);
    width[size_t(widest)] -= take;
    excess -= take;
  }
  for (int i = 0; i < count; ++i)
    if (!header.isSectionHidden(i) && !(stretch && i == last)) header.resizeSection(i, width[size_t(i)]);
  return std::max(0, excess);
}

// What a one-column list lacks for its longest entry.
int FitEntries(QListView& list) {
  if (list.isWrapping() || list.flow() != QListView::TopToBottom) return 0;
  return std::max(0, list.sizeHintForColumn(0) + ScrollBarLater(list) - list.viewport()->width());
}

QSize FitBox(QWidget& box);

// How much the widget must grow on the axis: a control to its text, a list
// to its columns, a container by what its contents gained.
// contentsGrowth: what its contents gained since the widget had the size
// `before` (gaps opened across it since gave some of that already).
int Deficit(QWidget& w, Axis axis, const QSize& contentsGrowth, const QSize& before) {
  const int contents = Along(contentsGrowth, axis) - (Along(w.size(), axis) - Along(before, axis));
  if (auto* tabs = qobject_cast<QTabWidget*>(&w)) {
    const int pages = contents;
    if (axis == Axis::Y) return pages;
    return std::max(pages, tabs->tabBar()->sizeHint().width() + 4 - tabs->width());
  }
  if (auto* tree = qobject_cast<QTreeView*>(&w)) return axis == Axis::X ? FitColumns(*tree, *tree->header()) : 0;
  if (auto* table = qobject_cast<QTableView*>(&w))
    return axis == Axis::X ? FitColumns(*table, *table->horizontalHeader()) : 0;
  // A group's title asks for its room too.
  if (auto* area = qobject_cast<QScrollArea*>(&w); area && area->widget() && axis == Axis::X) {
    // Its contents scroll up and down, never sideways: they are seen whole.
    const QWidget& inside = *area->widget();
    const QScrollBar* bar = area->verticalScrollBar();
    const bool barLater = !bar->isVisible() && inside.height() > area->viewport()->height();
    return std::max(0, inside.width() + (barLater ? bar->sizeHint().width() : 0) - area->viewport()->width());
  }
  if (auto* list = qobject_cast<QListView*>(&w); list && list->viewMode() == QListView::ListMode)
    return axis == Axis::X ? FitEntries(*list) : 0;
  if (!IsControl(w)) return std::max(contents, Along(Demand(w), axis) - Along(w.size(), axis));
  return std::max(0, Along(Demand(w), axis) - Along(w.size(), axis));
}

// What a container's contents gained (a page control: its widest page).
QSize FitContents(QWidget& w) {
  if (auto* tabs = qobject_cast<QTabWidget*>(&w)) {
    QSize most;
    for (int i = 0; i < tabs->count(); ++i)
      if (QWidget* page = tabs->widget(i)) {
        // Pages not shown yet have no size of their own: they share the shown one's.
        if (auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget())) page->resize(stack->size());
        most = most.expandedTo(FitBox(*page));
      }
    return most;
  }
  if (auto* area = qobject_cast<QScrollArea*>(&w); area && area->widget()) {
    QWidget& inside = *area->widget();
    Reshape(inside, QRect(inside.pos(), inside.size() + FitBox(inside).expandedTo(QSize(0, 0))));
    return {};
  }
  if (IsControl(w) || qobject_cast<QAbstractItemView*>(&w)) return {};
  return FitBox(w);
}

// Fits what is placed on the box; returns how much larger the box must
// become to keep its margins around them.
QSize FitBox(QWidget& box) {
  const std::vector<QWidget*> children = ChildWidgets(box);
  std::vector<QSize> inner, before;
  for (QWidget* c : children) {
    before.push_back(c->size());
    inner.push_back(FitContents(*c));
  }
  if (box.layout()) {
    // Its layout places them from their hints: contents that grew say so.
    for (size_t i = 0; i < children.size(); ++i)
      if (inner[i].width() > 0 || inner[i].height() > 0)
        children[i]->setMinimumSize(children[i]->minimumSize().expandedTo(children[i]->size() + inner[i]));
    return {};
  }
  QSize growth;
  for (Axis axis : {Axis::X, Axis::Y}) {
    for (size_t i = 0; i < children.size(); ++i) {
      QWidget& c = *children[i];
      const int gap = Deficit(c, axis, inner[i], before[i]);
      if (gap <= 0) continue;
      const QRect r = c.geometry();
      OpenGap(children, axis, axis == Axis::X ? r.x() + r.width() : r.y() + r.height(), gap);
      (axis == Axis::X ? growth.rwidth() : growth.rheight()) += gap;
    }
  }
  // Whatever reaches past the box (as designed, or as grown) makes it larger.
  for (QWidget* c : children) {
    const QRect r = c->geometry();
    growth.rwidth() = std::max(growth.width(), r.x() + r.width() - box.width());
    growth.rheight() = std::max(growth.height(), r.y() + r.height() - box.height());
  }
  return growth;
}

}  // namespace

void FitToText(QWidget& form) {
  // The closing buttons along the bottom right keep their distance from
  // the form's right edge when the form grows beside them.
  std::vector<QWidget*> closing;
  int margin = form.width();
  if (!form.layout())
    for (QWidget* c : ChildWidgets(form)) {
      const QRect r = c->geometry();
      if (!qobject_cast<QPushButton*>(c) || r.y() + r.height() < form.height() - 50 || r.center().x() < form.width() / 2)
        continue;
      closing.push_back(c);
      margin = std::min(margin, form.width() - r.x() - r.width());
    }
  const QSize growth = FitBox(form);
  if (growth.width() <= 0 && growth.height() <= 0) return;
  const QSize size = form.size() + growth.expandedTo(QSize(0, 0));
  if (form.minimumSize() == form.maximumSize()) form.setFixedSize(size);
  form.setMaximumSize(form.maximumSize().expandedTo(size));
  form.resize(size);
  int right = 0;
  for (QWidget* c : closing) right = std::max(right, c->x() + c->width());
  const int shift = size.width() - margin - right;
  if (shift > 0)
    for (QWidget* c : closing) c->move(c->x() + shift, c->y());
}

}  // namespace dialogs

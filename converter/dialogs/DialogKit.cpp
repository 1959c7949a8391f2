/*
 * Holds what the dialogs share: running them modally, asking the user, the form base class, the
 * manual window and a table of form openers. Dialogs ask through Prompt(), which gives the
 * toolkit's prompter unless another was set, and modal dialogs run through RunModal(), which a
 * runner can take over. With the recording prompter and a runner, forms can thus be driven without
 * a user. A form's OK validates first, then runs the bound stores, then closes; showing a form
 * also adjusts its layout and look.
 */
#include "converter/dialogs/DialogKit.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QIcon>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <map>
#include <mutex>

#include "converter/config/ProgramSettings.h"
#include "converter/dialogs/FormFit.h"
#include "converter/dialogs/TextFontDialog.h"
#include "converter/dialogs/VRSkins.h"
#include "platform/fs.h"

namespace dialogs {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A field the user cannot change wears the form's background, so that it
// does not invite typing; one that became editable again gets the field's
// own back. A disabled field keeps the disabled look either way.
template <class Field>
void WearReadOnlyLook(QWidget& form) {
  // The property remembers which look the field has now. An unset property reads as false, so an
  // editable field never touched here is skipped.
  for (Field* f : form.findChildren<Field*>()) {
    const bool worn = f->property("readOnlyLook").toBool();
    if (f->isReadOnly() == worn) continue;
    QPalette palette = f->palette();
    const QPalette plain = QApplication::palette(f);
    // The disabled group is left out, which is what keeps the disabled look.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
      palette.setColor(group, QPalette::Base,
                       f->isReadOnly() ? form.palette().color(group, QPalette::Window) : plain.color(group, QPalette::Base));
    f->setPalette(palette);
    f->setProperty("readOnlyLook", f->isReadOnly());
  }
}

// On a screen scaled by a fraction (125 %), the one-pixel frame of a list
// or text box falls between the screen's pixels: where the box starts
// between two of them its first lines are cut away, and its inside, which
// a child of its own paints rounded out to whole pixels, covers the last
// ones. So the box paints its inside's background itself, under its frame,
// and the child only what it shows; and a box moves (by at most a few
// pixels, where nothing else stands) to start on whole screen pixels.
void KeepFramesWhole(QWidget& form) {
  const qreal ratio = form.devicePixelRatioF();
  // The small tolerance absorbs rounding in the floating-point product.
  const auto whole = [ratio](int n) { return std::abs(n * ratio - std::round(n * ratio)) < 1e-6; };
  int period = 1;
  while (period < 8 && !whole(period)) ++period;
  // The period is the smallest step in form pixels that lands on whole screen pixels: 4 at a ratio
  // of 1.25 (4 * 1.25 = 5), 2 at 1.5. At 1 nothing needs doing; at 1.1 no step up to 8 fits, so
  // the form is left alone.
  if (period == 1 || !whole(period)) return;
  for (QAbstractScrollArea* area : form.findChildren<QAbstractScrollArea*>()) {
    // Boxes without a frame have nothing to lose, and those in a window of their own, such as a
    // combo box's popup list, are not placed in this form.
    if (area->frameShape() == QFrame::NoFrame || area->frameWidth() == 0 || area->window() != &form) continue;
    QWidget* inside = area->viewport();
    // Once the fill has moved to the box this test is false, so showing the form again does not
    // repeat the change.
    if (inside->autoFillBackground()) {
      area->setBackgroundRole(inside->backgroundRole());
      area->setAutoFillBackground(true);
      inside->setAutoFillBackground(false);
    }
    const QPoint at = area->mapTo(&form, QPoint(0, 0));
    if (at.x() < 0 || at.y() < 0) continue;
    // Rounds up to the next multiple of the period. With period 4, x = 10 gives (4 - 2) % 4 = 2
    // and moves to 12; x = 12 gives 0 and stays.
    const QPoint shift((period - at.x() % period) % period, (period - at.y() % period) % period);
    const QRect moved = area->geometry().translated(shift);
    QWidget* parent = area->parentWidget();
    // The place is measured in the form, but the shift holds in the parent's coordinates too. A
    // move that would leave the parent is dropped.
    if (shift.isNull() || !parent || !parent->rect().contains(moved)) continue;
    bool free = true;
    // Hidden siblings and separate windows take no room; any other sibling touching the new place
    // keeps the box where it is.
    for (QObject* o : parent->children())
      if (auto* w = qobject_cast<QWidget*>(o); w && w != area && !w->isHidden() && !w->isWindow() &&
                                               w->geometry().intersects(moved))
        free = false;
    if (free) area->move(moved.topLeft());
  }
}

ModalRunner& Runner() {
  static ModalRunner runner;
  return runner;
}

// The toolkit's own dialogs look the same on every desktop and never hand
// the choice to a portal process.
class QtPrompter : public Prompter {
public:
  void Message(MessageKind kind, const std::string& caption, const std::string& text) override {
    // The caller's caption is used for information only; warnings and errors have fixed titles.
    QMessageBox box(kind == MessageKind::Information ? QMessageBox::Information
                    : kind == MessageKind::Warning   ? QMessageBox::Warning
                                                     : QMessageBox::Critical,
                    Q(kind == MessageKind::Warning ? "Warning" : kind == MessageKind::Error ? "Error" : caption),
                    Q(text), QMessageBox::Ok, QApplication::activeWindow());
    RunModal(box);
  }
  bool Ask(const std::string& caption, const std::string& question) override {
    QMessageBox box(QMessageBox::Question, Q(caption), Q(question), QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    // Enter then answers No, and closing the box without a choice also counts as No, since only a
    // click on Yes gives true.
    box.setDefaultButton(QMessageBox::No);
    RunModal(box);
    return box.clickedButton() == box.button(QMessageBox::Yes);
  }
  std::optional<std::string> OpenFile(const std::string& caption, const std::string& folder,
                                      const std::string& filter) override {
    return RunFileDialog(caption, folder, filter, QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
  }
  std::optional<std::string> SaveFile(const std::string& caption, const std::string& folder,
                                      const std::string& filter) override {
    return RunFileDialog(caption, folder, filter, QFileDialog::AcceptSave, QFileDialog::AnyFile);
  }
  std::optional<std::string> PickFolder(const std::string& caption, const std::string& folder) override {
    auto picked = RunFileDialog(caption, folder, "", QFileDialog::AcceptOpen, QFileDialog::Directory);
    // The slash lets callers append a file name directly.
    if (picked) *picked = platform::fs::IncludeTrailingSlash(*picked);
    return picked;
  }
  std::optional<uint32_t> PickColor(uint32_t initial) override {
    // Red sits in the low byte, then green, then blue: 33023 is 0x0080FF, so red 255, green 128,
    // blue 0.
    QColorDialog dialog(QColor(int(initial & 0xFF), int((initial >> 8) & 0xFF), int((initial >> 16) & 0xFF)),
                        QApplication::activeWindow());
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (RunModal(dialog) != QDialog::Accepted) return std::nullopt;
    const QColor c = dialog.selectedColor();
    // Packs the bytes in the order they were unpacked: 255 + 128 * 256 + 0 gives 33023 again.
    return uint32_t(c.red()) + uint32_t(c.green()) * 256 + uint32_t(c.blue()) * 65536;
  }
  std::optional<TextFontChoice> PickTextFont(const TextFontChoice& initial) override {
    TTextFontDLG dialog(initial, QApplication::activeWindow());
    if (RunModal(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.Choice();
  }

  bool OpenAddress(const std::string& address) override { return QDesktopServices::openUrl(QUrl(Q(address))); }

private:
  static std::optional<std::string> RunFileDialog(const std::string& caption, const std::string& folder,
                                                  const std::string& filter, QFileDialog::AcceptMode accept,
                                                  QFileDialog::FileMode mode) {
    QFileDialog dialog(QApplication::activeWindow(), Q(caption), Q(folder), Q(filter));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(accept);
    dialog.setFileMode(mode);
    if (mode == QFileDialog::Directory) dialog.setOption(QFileDialog::ShowDirsOnly);
    // The check for an empty list guards the first() below; both cases reach the caller as a
    // cancelled dialog.
    if (RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
  }
};

// Returns the pointer by reference, so SetPrompter can assign through it. The pointer is not
// owned: a prompter that was set must outlive its use.
Prompter*& CurrentPrompter() {
  static Prompter* prompter = nullptr;
  return prompter;
}

std::map<std::string, Opener>& Openers() {
  static std::map<std::string, Opener> openers;
  return openers;
}

}  // namespace

int RunModal(QDialog& dialog) {
  // An installed runner replaces exec() entirely, and its return value is taken as the dialog's
  // result.
  if (Runner()) return Runner()(dialog);
  return dialog.exec();
}

void SetModalRunner(ModalRunner runner) { Runner() = std::move(runner); }

// Looked up at each call, so a change of prompter takes effect at once; setting null brings back
// the toolkit's own.
Prompter& Prompt() {
  static QtPrompter real;
  return CurrentPrompter() ? *CurrentPrompter() : real;
}

void SetPrompter(Prompter* prompter) { CurrentPrompter() = prompter; }

// ---- the recording prompter ----
namespace {
// Takes the oldest prepared answer. An empty queue gives nothing, which callers see as a cancelled
// dialog.
template <class T>
std::optional<T> Take(std::vector<T>& queue) {
  if (queue.empty()) return std::nullopt;
  T v = queue.front();
  queue.erase(queue.begin());
  return v;
}
}  // namespace

// Applies the same caption rule as the toolkit's prompter, so the record holds the title a user
// would see.
void RecordingPrompter::Message(MessageKind kind, const std::string& caption, const std::string& text) {
  Calls.push_back({"Message", kind == MessageKind::Warning ? "Warning" : kind == MessageKind::Error ? "Error" : caption,
                   text});
}
bool RecordingPrompter::Ask(const std::string& caption, const std::string& question) {
  Calls.push_back({"Ask", caption, question});
  // Without a prepared answer the question counts as answered No.
  return Take(Answers).value_or(false);
}
std::optional<std::string> RecordingPrompter::OpenFile(const std::string& caption, const std::string& folder,
                                                       const std::string&) {
  // The filter is not recorded. Open, save and folder requests all draw from the one queue of
  // paths, so paths must be queued in the order the requests come.
  Calls.push_back({"OpenFile", caption, folder});
  return Take(Paths);
}
std::optional<std::string> RecordingPrompter::SaveFile(const std::string& caption, const std::string& folder,
                                                       const std::string&) {
  Calls.push_back({"SaveFile", caption, folder});
  return Take(Paths);
}
std::optional<std::string> RecordingPrompter::PickFolder(const std::string& caption, const std::string& folder) {
  Calls.push_back({"PickFolder", caption, folder});
  return Take(Paths);
}
std::optional<uint32_t> RecordingPrompter::PickColor(uint32_t initial) {
  // The colour is recorded as a decimal number: pure red appears as "255".
  Calls.push_back({"PickColor", "", std::to_string(initial)});
  return Take(Colors);
}
std::optional<TextFontChoice> RecordingPrompter::PickTextFont(const TextFontChoice& initial) {
  Calls.push_back({"PickTextFont", "",
                   initial.Name + "," + std::to_string(initial.Size) + "," + std::to_string(initial.CharSet) + "," +
                       std::to_string(initial.Color) + "," + std::to_string(initial.Style)});
  return Take(TextFonts);
}

bool RecordingPrompter::OpenAddress(const std::string& address) {
  Calls.push_back({"OpenAddress", "", address});
  return true;
}

// ---- the form base ----
TDialogForm::TDialogForm(const std::string& formName, const std::string& caption, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(Q(formName));
  setWindowTitle(Q(caption));
  setModal(true);
}

QPushButton* TDialogForm::AddButton(const std::string& objectName, const std::string& caption, Role role) {
  auto* button = new QPushButton(Q(caption), this);
  button->setObjectName(Q(objectName));
  // Push buttons in a dialog are auto-default by themselves and would take Enter when focused;
  // this leaves Enter to the OK button.
  button->setAutoDefault(false);
  switch (role) {
    case Role::Ok:
      button->setDefault(true);
      connect(button, &QPushButton::clicked, this, [this] { AcceptWithStores(); });
      break;
    case Role::Cancel:
      connect(button, &QPushButton::clicked, this, &QDialog::reject);
      break;
    case Role::Help:
      connect(button, &QPushButton::clicked, this, [] { OpenUserManual(); });
      break;
    case Role::None:
      break;
  }
  return button;
}

// Neither function is called here. The stores run on OK in the order they were bound, and either
// function may be empty only if its caller tests for that, as the store loop does.
void TDialogForm::Bind(std::function<void()> load, std::function<void()> store) {
  bindings_.emplace_back(std::move(load), std::move(store));
}

// The focus moves after the message has closed, so the user lands on the control to correct; null
// leaves the focus alone.
void TDialogForm::Fail(QWidget* control, const std::string& message, MessageKind kind) {
  Prompt().Message(kind, kind == MessageKind::Error ? "Error" : "Warning", message);
  if (control) control->setFocus();
}

void TDialogForm::AcceptWithStores() {
  // A failed check stops before the first store, so no setting is written and the form stays open.
  if (!Validate()) return;
  for (auto& b : bindings_)
    if (b.second) b.second();
  accept();
}

void TDialogForm::setVisible(bool visible) {
  QDialog::setVisible(visible);
  // After the form's own show handling, its texts and lists are in place.
  if (!visible) return;
  // Fitting comes first because it may change sizes and places; KeepFramesWhole must come last, as
  // it works from the final positions.
  FitToText(*this);
  WearReadOnlyLook<QLineEdit>(*this);
  WearReadOnlyLook<QPlainTextEdit>(*this);
  KeepFramesWhole(*this);
}

// ---- the painted list form ----
std::vector<QPushButton*> TPaintedForm::AddButtonRow(const std::vector<std::pair<const char*, const char*>>& buttons,
                                                     int x, int y, int width, int height, int step) {
  std::vector<QPushButton*> row;
  for (const auto& [name, caption] : buttons) {
    // With no role the buttons are not connected to anything, so the caller must connect them from
    // the returned row, which keeps the order given.
    row.push_back(AddButton(name, caption, Role::None));
    row.back()->setGeometry(x, y, width, height);
    // The step runs from left edge to left edge, so it includes the gap: x = 10 and step 90 place
    // buttons at 10, 100 and 190.
    x += step;
  }
  return row;
}

void TPaintedForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintDialogBackground(*this, p, false);
}

namespace {

// 4 << 20 is 4194304 bytes, the limit passed when the text manual is read.
constexpr size_t kMaxManualSize = 4 << 20;

// The text manual in a window of its own: read once and shown read only,
// so that nothing done there can reach the file (or what a link of it
// names). One window at a time; asking again brings it to the front.
void ShowManualText(const std::string& text) {
  // The pointer clears itself when the window is deleted on closing, so the next request builds a
  // new window instead of reaching a dead one.
  static QPointer<QDialog> open;
  if (open) {
    open->raise();
    open->activateWindow();
    return;
  }
  auto* view = new QDialog;
  view->setObjectName("TManualView");
  view->setWindowTitle("User's Manual");
  view->setAttribute(Qt::WA_DeleteOnClose);
  auto* browser = new QTextBrowser(view);
  browser->setObjectName("Manual");
  browser->setReadOnly(true);
  // Links of the manual name files of the sources, which are not here.
  browser->setOpenLinks(false);
  browser->setMarkdown(Q(text));
  auto* layout = new QVBoxLayout(view);
  layout->addWidget(browser);
  view->resize(760, 600);
  view->show();
  open = view;
}

}  // namespace

// Tries the PDF in the program folder first, then the text manual. A PDF that exists but cannot be
// opened ends the search with a message; the text is tried only when there is no PDF. True means
// that a manual was handed to the desktop or shown here.
bool OpenUserManual() {
  constexpr const char* kCaption = "User's Manual";
  const std::string folder = config::ProgramPaths()->Path;
  const std::string pdf = folder + "tessaline.pdf";
  if (platform::fs::FileExists(pdf)) {
    // Building the address through QUrl escapes characters such as spaces in the path.
    if (Prompt().OpenAddress(QUrl::fromLocalFile(Q(pdf)).toString().toStdString())) return true;
    Prompt().Message(MessageKind::Information, kCaption,
                     "The user's manual " + pdf + " could not be opened: the desktop has no program to show it.");
    return false;
  }
  const std::string text = folder + "README.md";
  if (platform::fs::FileExists(text)) {
    std::string error;
    const auto manual = platform::fs::ReadFile(text, kMaxManualSize, &error);
    if (!manual) {
      Prompt().Message(MessageKind::Information, kCaption,
                       "The user's manual " + text + " could not be read: " + error);
      return false;
    }
    ShowManualText(*manual);
    return true;
  }
  Prompt().Message(MessageKind::Information, kCaption,
                   "The user's manual is not installed here: neither " + folder + "tessaline.pdf nor " + folder +
                       "README.md exists. It is the file README.md of the Tessaline sources.");
  return false;
}

// ---- openers ----
void RegisterOpener(const std::string& formName, Opener opener) { Openers()[formName] = std::move(opener); }

bool HasOpener(const std::string& formName) { return Openers().count(formName) != 0; }

// The names come out sorted, since the table is an ordered map.
std::vector<std::string> OpenerNames() {
  std::vector<std::string> names;
  for (const auto& entry : Openers()) names.push_back(entry.first);
  return names;
}

bool OpenForm(const std::string& formName, OpenArgs& args) {
  auto it = Openers().find(formName);
  // An unknown name gives false without a message, the same value an opener may return, so callers
  // who must tell them apart ask HasOpener first.
  if (it == Openers().end()) return false;
  // A copy: an opener may register others while it runs.
  const Opener opener = it->second;
  return opener(args);
}

}  // namespace dialogs

namespace dialogs {

// Adds a row at the end unless the first column already holds the caption in any letter case:
// "Report" blocks "REPORT". False means a duplicate or a model that refused the row. The view must
// already have a model.
bool AddListItemOnce(QAbstractItemView& view, const QString& caption, const QString& subItem, const QIcon& icon) {
  QAbstractItemModel* model = view.model();
  for (int r = 0; r < model->rowCount(); ++r)
    if (model->index(r, 0).data().toString().compare(caption, Qt::CaseInsensitive) == 0) return false;
  const int row = model->rowCount();
  if (!model->insertRow(row)) return false;
  const QModelIndex first = model->index(row, 0);
  model->setData(first, caption);
  model->setData(first, icon, Qt::DecorationRole);
  // A list of one column has no place for the second text, so it is kept as the item's user data
  // and shown as its tooltip.
  if (model->columnCount() > 1) {
    model->setData(model->index(row, 1), subItem);
  } else {
    model->setData(first, subItem, Qt::UserRole);
    model->setData(first, subItem, Qt::ToolTipRole);
  }
  return true;
}

}  // namespace dialogs

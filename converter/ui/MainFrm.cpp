/*
 * Builds the converter's main window and connects it to the kernel's controller in both
 * directions. Widgets, menus and tray must exist before WireView runs, since it fills frm_.View
 * with callbacks that use them and shows the controller's present state at once. Afterwards the
 * controller pushes states, log lines and queue changes through those callbacks, while buttons,
 * menus and tray call back through StartConverter, StopConverter and close. buttons_ is indexed by
 * button number and menu_ by caption, and much of the code looks controls up there. The parsers
 * bar is laid out afresh when it is scrolled, resized or shown.
 */
#include "converter/ui/MainFrm.h"

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>
#include <mutex>

#include "converter/config/JobOptions.h"
#include "converter/config/JobTicketReader.h"
#include "converter/config/OutputFormat.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/UtilsLocks.h"
#include "converter/dialogs/Pictures.h"
#include "converter/dialogs/VRSkins.h"
#include "converter/dialogs/WatchStates.h"
#include "converter/kernel/FolderWatcher.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/Log.h"
#include "converter/kernel/MainFrm.h"
#include "converter/ui/TransparentPanel.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace ui {

namespace fs = platform::fs;
namespace text = platform::text;
using dialogs::ImageList;

namespace {

// The visibility of the two bars is kept under this key, in the current user's hive.
constexpr const char* kKey = "SOFTWARE\\Varnel\\Tessaline";
// Limits the lines each log view keeps, and also how much of the day's log a config window loads
// at the start.
constexpr int kLogViewLines = 150;

// fromStdString reads the bytes as UTF-8, so text in another encoding has to be converted first,
// as WireView does for lines of the log file.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A static inside a function is created on first use, so the setter works at whatever point of the
// start-up it is called. While no function is set, BuildTray asks Qt instead.
std::function<bool()>& TrayAvailability() {
  static std::function<bool()> available;
  return available;
}

// The width in pixels of one picture on the parsers bar, and the step from one to the next.
constexpr int kSlot = 29;

// Hints of tool buttons 1 to 13 (6 and 7 scroll the parsers bar).
const char* const kHints[] = {"",
                              "Start Tessaline",
                              "Stop Tessaline",
                              "Add/Edit Input Folder(s)",
                              "Clear logs",
                              "Advanced Settings",
                              "",
                              "",
                              "About Tessaline",
                              "Document parsers",
                              "File Associations",
                              "User's Manual",
                              "Email watcher",
                              ""};

// The output keyword as the folder list shows it: its own names for a few
// formats, the stored text for the others.
std::string FormatCaption(const config::JobFormat& jobType) {
  // A keyword that matches no known format has no value to switch on, so it is shown as stored.
  const std::optional<config::OutputFormat> format = jobType.Format();
  if (!format) return jobType.Text();
  switch (*format) {
    case config::OutputFormat::JPG: return "JPEG";
    case config::OutputFormat::TIF: return "TIFF";
    case config::OutputFormat::FAX: return "TIFF (FAX)";
    case config::OutputFormat::PXL: return "PCL-XL";
    case config::OutputFormat::SEND_VIA_FAX: return "SEND VIA FAX";
    default: return jobType.Text();
  }
}

// A widget that paints its background with a function (the main window's
// client area, the parsers bar's holder).
class PaintedWidget : public QWidget {
public:
  // The function is kept as long as the widget lives and runs at every repaint, so whatever it
  // captures must live as long.
  explicit PaintedWidget(std::function<void(QWidget&, QPainter&)> paint, QWidget* parent = nullptr)
      : QWidget(parent), paint_(std::move(paint)) {}

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paint_(*this, p);
  }

private:
  std::function<void(QWidget&, QPainter&)> paint_;
};

// A status panel that reports clicks.
class ClickLabel : public QLabel {
public:
  using QLabel::QLabel;
  std::function<void()> Clicked;

protected:
  // A press of whichever mouse button counts as a click, and a label without a handler ignores it.
  void mousePressEvent(QMouseEvent*) override {
    if (Clicked) Clicked();
  }
};

// Red sits in the lowest byte and blue in the third: 8751752 gives red 136, green 138 and blue
// 133.
QColor ColourOf(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

}  // namespace

// Has to be called before the window is constructed, because BuildTray asks just once.
void SetTrayAvailability(std::function<bool()> available) { TrayAvailability() = std::move(available); }

TMainFrm::TMainFrm(kernel::TMainFrm& controller, QWidget* parent) : QMainWindow(parent), frm_(controller) {
  setObjectName("TMainFrm");
  setWindowTitle(kernel::ConfigRole  ? "Varnel Tessaline - Service Config"
                 : kernel::ServiceRole ? "Varnel Tessaline - service"
                                       : "Varnel Tessaline");
  // The order matters. UpdateParserCommands needs both the buttons and the menu items, and
  // WireView needs the tray timer, which SetTrayImage stops.
  BuildControls();
  BuildMenus();
  BuildTray();
  WireView();
  // 564 by 404 is meant for the area between the bars, so the heights of menu bar and status bar
  // are added once both are filled.
  resize(564, 404 + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
  setMinimumSize(550, 360);
  ApplyColours();
  UpdateParserCommands();
  ApplyBarSettings();
  // A stored ShowParsers value has already led to a layout in ApplyBarSettings. This call covers
  // the case where nothing is stored.
  RebuildParsersBar();
  if (!kernel::ServiceRole) setAcceptDrops(true);
}

TMainFrm::~TMainFrm() {
  // The callbacks hold a pointer to this window. They are emptied so that the controller, which is
  // merely referenced here, cannot call into a window that is gone.
  frm_.View = {};
  if (tray_) tray_->hide();
}

// ---- controls ----------------------------------------------------------------------------------------
void TMainFrm::BuildControls() {
  auto* client = new PaintedWidget([](QWidget& w, QPainter& p) { dialogs::PaintDialogBackground(w, p, false); });
  client->setObjectName("ClientArea");
  setCentralWidget(client);
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  toolBar_ = new QWidget(client);
  toolBar_->setObjectName("ToolBar1");
  toolBar_->setFixedHeight(32);
  for (int n = 1; n <= 13; ++n) {
    // These two are created further down as children of the parsers bar, but under the same
    // numbers in buttons_.
    if (n == 6 || n == 7) continue;
    auto* b = new QToolButton(toolBar_);
    b->setObjectName(QString("SpeedButton%1").arg(n));
    b->setToolTip(kHints[n]);
    b->setAutoRaise(true);
    b->setGeometry(0, 3, 25, 25);
    buttons_[size_t(n)] = b;
  }
  // The table is indexed by button number. The zeros at 5 and 8 to 11 are placeholders:
  // UpdateParserCommands places those buttons, since their positions depend on the settings.
  const int fixedX[] = {0, 4, 29, 62, 87, 0, 0, 0, 0, 0, 0, 0, 120, 330};
  for (int n : {1, 2, 3, 4, 12, 13}) buttons_[size_t(n)]->move(fixedX[n], 3);
  for (int n : {1, 2, 3, 4, 5, 8, 9, 10, 11, 12}) {
    buttons_[size_t(n)]->setIcon(dialogs::PictureIcon(ImageList::Tools, n));
    buttons_[size_t(n)]->setIconSize(QSize(20, 20));
  }
  buttons_[13]->setText("D");
  buttons_[13]->hide();
  // Stays hidden until UpdateParserCommands knows whether parsers are set up globally or for each
  // folder.
  buttons_[9]->hide();
  layout->addWidget(toolBar_);

  splitter_ = new QSplitter(Qt::Vertical, client);
  splitter_->setObjectName("Splitter1");
  queue_ = new QTreeWidget(splitter_);
  queue_->setObjectName("TntListView1");
  queue_->setColumnCount(1);
  queue_->setHeaderLabels({"Files in queue:"});
  queue_->setRootIsDecorated(false);
  pages_ = new QTabWidget(splitter_);
  pages_->setObjectName("PageControl1");
  mainLog_ = new QPlainTextEdit;
  mainLog_->setObjectName("TntMemo1");
  errorLog_ = new QPlainTextEdit;
  errorLog_->setObjectName("TntMemo2");
  for (QPlainTextEdit* log : {mainLog_, errorLog_}) {
    log->setReadOnly(true);
    // Beyond this number of lines the view drops its oldest ones by itself.
    log->setMaximumBlockCount(kLogViewLines);
  }
  pages_->addTab(mainLog_, " Main log ");
  pages_->addTab(errorLog_, " Error log ");
  // The log pages take the extra height when the window grows.
  splitter_->setStretchFactor(1, 1);
  layout->addWidget(splitter_, 1);
  if (kernel::ConfigRole) queue_->hide();

  parsersBar_ = new TTransparentPanel(client);
  parsersBar_->setObjectName("Panel1");
  parsersBar_->SetTransparent(true);
  parsersBar_->SetPercentage(50);
  parsersBar_->setFixedHeight(34);
  for (int n : {6, 7}) {
    auto* b = new QToolButton(parsersBar_);
    b->setObjectName(QString("SpeedButton%1").arg(n));
    b->setArrowType(n == 6 ? Qt::LeftArrow : Qt::RightArrow);
    b->setAutoRaise(true);
    b->resize(20, 26);
    buttons_[size_t(n)] = b;
    // The number is captured by value, so each arrow keeps its own direction: 6 scrolls back by
    // one picture, 7 forward by one.
    connect(b, &QToolButton::clicked, this, [this, n] { Scroll(n == 6 ? -1 : 1); });
  }
  layout->addWidget(parsersBar_);

  // The state panel's width follows its texts (ShowState).
  const int widths[] = {-1, 130, 110, -1};
  // A width of -1 sets no fixed width here: ShowState sizes panel 0, and panel 3 stretches over
  // the remaining space.
  for (int i = 0; i < 4; ++i) {
    auto* panel = new ClickLabel(statusBar());
    panel->setObjectName(QString("StatusPanel%1").arg(i));
    if (widths[i] > 0) panel->setFixedWidth(widths[i]);
    // The click flips the shared flag and nothing more; the panel's text is not redrawn here.
    if (i == 1) panel->Clicked = [] { kernel::ShowUptime = !kernel::ShowUptime; };
    statusBar()->addWidget(panel, i == 3 ? 1 : 0);
    panels_[size_t(i)] = panel;
  }
  ShowState(QString());
  statusBar()->setSizeGripEnabled(true);

  // Tool-bar commands.
  auto on = [this](int n, std::function<void()> f) { connect(buttons_[size_t(n)], &QToolButton::clicked, this, f); };
  // The connections use this window as their context, so Qt ends them when it is destroyed.
  // Buttons 6 and 7 were connected where they were made.
  on(1, [this] { StartConverter(); });
  on(2, [this] { StopConverter(); });
  on(3, [this] { OpenDialog("TInputFldrsForm"); });
  on(4, [this] { ClearLogs(); });
  on(5, [this] { OpenDialog("TAdvancedSettings"); });
  on(8, [this] { OpenDialog("TAboutForm"); });
  on(9, [this] { OpenDialog("TdocParsersDLG"); });
  on(10, [this] { OpenDialog("TfileAssocDLG"); });
  on(11, [] { dialogs::OpenUserManual(); });
  on(12, [this] { OpenDialog("TEmailWatcherFRM"); });
  on(13, [] { kernel::WriteDebugDump(); });
}

void TMainFrm::BuildMenus() {
  // The caption with its ampersand is the key in menu_, so a lookup needs the exact text, such as
  // "St&op". Changing a caption here means changing its lookups too. Without a function the item
  // is left unconnected.
  auto add = [this](QMenu* menu, const std::string& caption, std::function<void()> f) {
    QAction* a = menu->addAction(Q(caption));
    a->setObjectName(Q(caption));
    if (f) connect(a, &QAction::triggered, this, std::move(f));
    menu_[caption] = a;
    return a;
  };
  QMenu* converter = menuBar()->addMenu("Converter");
  add(converter, "&Start", [this] { StartConverter(); });
  add(converter, "St&op", [this] { StopConverter(); });
  add(converter, "&Clear Logs", [this] { ClearLogs(); });
  add(converter, "Clear Converted &Docs Count", [this] { ClearConvertedDocs(); });
  converter->addSeparator();
  // Exit goes through close(), so closeEvent still asks and stops the converter first.
  add(converter, "&Exit", [this] { close(); });
  QMenu* view = menuBar()->addMenu("View");
  QAction* toolbar = add(view, "Toolbar", nullptr);
  QAction* parsers = add(view, "Parsers bar", nullptr);
  for (QAction* a : {toolbar, parsers}) {
    a->setCheckable(true);
    a->setChecked(true);
  }
  // triggered is sent for a user's action but not for setChecked. The toggle methods can therefore
  // set the check mark themselves without being called again.
  connect(toolbar, &QAction::triggered, this, [this](bool checked) { ToggleToolbar(checked); });
  connect(parsers, &QAction::triggered, this, [this](bool checked) { ToggleParsersBar(checked); });
  QMenu* settings = menuBar()->addMenu("Settings");
  add(settings, "Folders...", [this] { OpenDialog("TInputFldrsForm"); });
  // Created hidden; UpdateParserCommands shows it when the settings are not kept per folder.
  add(settings, "Document Parsers...", [this] { OpenDialog("TdocParsersDLG"); })->setVisible(false);
  add(settings, "File Associations...", [this] { OpenDialog("TfileAssocDLG"); })->setVisible(false);
  add(settings, "Email watcher...", [this] { OpenDialog("TEmailWatcherFRM"); });
  add(settings, "Advanced Settings...", [this] { OpenDialog("TAdvancedSettings"); });
  QMenu* help = menuBar()->addMenu("Help");
  add(help, "User's Manual", [] { dialogs::OpenUserManual(); });
  add(help, "About", [this] { OpenDialog("TAboutForm"); });
}

// Gives nullptr for an unknown caption, where the menu_.at calls elsewhere would throw.
QAction* TMainFrm::MenuItem(const std::string& caption) const {
  auto it = menu_.find(caption);
  return it == menu_.end() ? nullptr : it->second;
}

// The tray menu keeps its commands in the window menus as well, so a
// desktop without a tray loses nothing.
void TMainFrm::BuildTray() {
  // The menu and the timer are made even where no tray icon follows, because SetStartStop looks up
  // the tray items and SetTrayImage stops the timer in either case.
  trayMenu_ = new QMenu(this);
  trayMenu_->setObjectName("PopupMenu1");
  auto add = [this](const std::string& caption, std::function<void()> f) {
    QAction* a = trayMenu_->addAction(Q(caption));
    a->setObjectName(Q("Tray" + caption));
    connect(a, &QAction::triggered, this, std::move(f));
    // The prefix keeps these entries apart from the window menus, so "TrayStart" and "&Start" can
    // be enabled side by side.
    menu_["Tray" + caption] = a;
  };
  add("Start", [this] { StartConverter(); });
  add("Stop", [this] { StopConverter(); });
  add("Restore", [this] { RestoreFromTray(); });
  add("Exit", [this] { close(); });
  trayTimer_ = new QTimer(this);
  // One picture every 50 milliseconds, about twenty a second.
  trayTimer_->setInterval(50);
  connect(trayTimer_, &QTimer::timeout, this, [this] {
    trayFrame_ = (trayFrame_ + 1) % dialogs::BusyFrameCount();
    if (tray_) tray_->setIcon(dialogs::PictureIcon(ImageList::Busy, trayFrame_));
  });
  // The first call fetches the stored function to see whether one is set; the doubled parentheses
  // then fetch and run it.
  const bool available = TrayAvailability() ? TrayAvailability()() : QSystemTrayIcon::isSystemTrayAvailable();
  // tray_ stays unset on this path, which is why the other tray methods test it first.
  if (kernel::ServiceRole || !available) return;
  tray_ = new QSystemTrayIcon(dialogs::PictureIcon(ImageList::Main, 23), this);
  tray_->setToolTip("Varnel Tessaline");
  tray_->setContextMenu(trayMenu_);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick) RestoreFromTray();
  });
  // The icon object exists even when the setting is off, so ShowTrayIcon can bring it up later.
  if (config::Settings()->ShowTrayIcon) tray_->show();
}

void TMainFrm::ShowTrayIcon(bool visible) {
  if (tray_) tray_->setVisible(visible);
}

bool TMainFrm::TrayVisible() const { return tray_ && tray_->isVisible(); }

void TMainFrm::SetTrayImage(int image) {
  // The animation has to stop first, or its next tick would replace the picture set here.
  trayTimer_->stop();
  trayImage_ = image;
  if (tray_) tray_->setIcon(dialogs::PictureIcon(ImageList::Main, image));
}

void TMainFrm::AnimateTray(bool busy) {
  if (!busy) {
    // Picture 23 is the one the tray icon starts with, so an idle converter returns to it.
    SetTrayImage(23);
    return;
  }
  // Repeated busy reports leave a running animation alone instead of setting it back to its first
  // frame, and none is started while the icon is not visible.
  if (trayTimer_->isActive() || !TrayVisible()) return;
  trayFrame_ = 0;
  trayTimer_->start();
}

void TMainFrm::RestoreFromTray() {
  showNormal();
  raise();
  activateWindow();
}

// ---- the controller's view ------------------------------------------------------------------------
void TMainFrm::WireView() {
  kernel::MainView& v = frm_.View;
  v.ShowPanel = [this](int panel, const std::string& text, int width) {
    // Checked before the number is used as an index into panels_.
    if (panel < 0 || panel > 3) return;
    // The width passed in is ignored for panel 0, because ShowState works it out from the texts.
    if (panel == 0) {
      ShowState(Q(text));
      return;
    }
    panels_[size_t(panel)]->setText(Q(text));
    if (width > 0) panels_[size_t(panel)]->setFixedWidth(width);
  };
  v.ShowLogLine = [this](int code, const std::string& line) {
    const std::string shown = "[" + kernel::LongTimeText(std::chrono::system_clock::now()) + "] " + line;
    // Codes 4 and 5 go to the error log alone. Other lines go to the main log, and to the error
    // log as well if they contain an error word.
    AddLogViewLine(shown, code == 4 || code == 5 ? 2 : -1);
  };
  v.QueueAdd = [this](const std::string& caption) {
    // Giving the list as parent both inserts the item and makes the list its owner.
    auto* item = new QTreeWidgetItem(queue_, QStringList{Q(caption)});
    (void)item;
  };
  // Compares captions without regard to letter case and removes the first match alone, so a
  // caption queued twice needs two removals.
  v.QueueRemove = [this](const std::string& caption) {
    for (int i = 0; i < queue_->topLevelItemCount(); ++i)
      if (text::SameText(queue_->topLevelItem(i)->text(0).toStdString(), caption)) {
        // takeTopLevelItem hands the item over to the caller, so it must be deleted here.
        // Returning at once avoids going on with indexes that have shifted.
        delete queue_->takeTopLevelItem(i);
        return;
      }
  };
  v.ShowStartStop = [this](bool start, bool stop) { SetStartStop(start, stop); };
  v.ShowTrayImage = [this](int image) { SetTrayImage(image); };
  v.AnimateTray = [this](bool busy) { AnimateTray(busy); };
  v.ShowError = [](const std::string& caption, const std::string& message) {
    dialogs::Prompt().Message(dialogs::MessageKind::Error, caption, message);
  };
  v.ShowMessage = [](const std::string& caption, const std::string& message) {
    dialogs::Prompt().Message(dialogs::MessageKind::Information, caption, message);
  };
  // What the controller decided before the window existed.
  SetStartStop(frm_.StartEnabled(), frm_.StopEnabled());
  ShowState(Q(frm_.StateText()));
  SetTrayImage(frm_.TrayImage());
  // A window opened beside a running service shows the day's log so far;
  // the service's new lines follow through its messages.
  if (kernel::ConfigRole)
    for (const std::string& line : kernel::LogFileTail(std::chrono::system_clock::now(), kLogViewLines))
      AddLogViewLine(text::IsValidUtf8(line) ? line : text::Cp1252ToUtf8(line), -1);
}

void TMainFrm::ShowState(const QString& state) {
  // As wide as the longest state at the font in use (and as this one, should
  // a state come that the list lacks): no state is ever cut.
  QLabel* panel = panels_[0];
  // The label measures the texts itself, so its own font and margins count. The loop overwrites
  // its text, and the real state is therefore set after it.
  int width = 0;
  for (const std::string& text : kernel::StatePanelTexts()) {
    panel->setText(Q(text));
    width = std::max(width, panel->sizeHint().width());
  }
  panel->setText(state);
  panel->setFixedWidth(std::max(width, panel->sizeHint().width()));
}

// Keeps the tool button, the window menu and the tray menu in step. The lookups with at() throw on
// a missing caption, so both menus must have been built.
void TMainFrm::SetStartStop(bool start, bool stop) {
  buttons_[1]->setEnabled(start);
  buttons_[2]->setEnabled(stop);
  for (const char* item : {"&Start", "TrayStart"}) menu_.at(item)->setEnabled(start);
  for (const char* item : {"St&op", "TrayStop"}) menu_.at(item)->setEnabled(stop);
}

void TMainFrm::StartConverter() {
  // Asks the controller again instead of relying on the greyed-out controls, so a command that
  // comes at the wrong moment does nothing.
  if (frm_.StartEnabled()) frm_.Start();
}

void TMainFrm::StopConverter() {
  if (frm_.StopEnabled()) frm_.Stop();
}

// View -1 means the main log, plus the error log if the line has an error word; 2 means the error
// log alone. Blank lines are dropped, and in the service role nothing is shown.
void TMainFrm::AddLogViewLine(const std::string& line, int view) {
  if (kernel::ServiceRole || text::Trim(line).empty()) return;
  auto add = [&](QPlainTextEdit* log) {
    // The clock starts before the lock is taken, so time spent waiting for the lock also counts
    // towards the 200 milliseconds below.
    const auto started = std::chrono::steady_clock::now();
    std::lock_guard<std::recursive_mutex> lock(config::LogViewLock());
    // Holding back repaints makes adding the line and scrolling to the end appear as one change.
    log->setUpdatesEnabled(false);
    log->appendPlainText(Q(line));
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
    log->setUpdatesEnabled(true);
    // A view that has become this slow is emptied rather than kept.
    if (std::chrono::steady_clock::now() - started > std::chrono::milliseconds(200)) log->clear();
  };
  if (view == -1) add(mainLog_);
  if (view == 2 || (view == -1 && kernel::HasErrorWord(line))) add(errorLog_);
}

void TMainFrm::ClearLogs() {
  // The same lock as in AddLogViewLine, so the two views are not emptied while a line is being
  // added.
  std::lock_guard<std::recursive_mutex> lock(config::LogViewLock());
  mainLog_->clear();
  errorLog_->clear();
}

void TMainFrm::ClearConvertedDocs() {
  {
    // The inner block releases the counter lock before the message to the service is sent.
    std::lock_guard<std::mutex> lock(kernel::CountersLock());
    kernel::SharedCounters().ConvertedDocs = 0;
  }
  // A config window runs beside the service, so the service is told to reset its count as well.
  if (kernel::ConfigRole) kernel::SendToBox(kernel::kServiceBox, "#cleartotalconverteddocs# 0");
}

// ---- colours and bars ---------------------------------------------------------------------------------
void TMainFrm::ApplyColours() {
  const dialogs::ColorScheme& s = dialogs::SavedColorScheme();
  QColor splitter, bar;
  // Scheme 0 uses two fixed colours. Other schemes derive both from the saved hue, with the
  // splitter 30 lower in value than the bar so that it stands out.
  if (s.Scheme != 0) {
    splitter = ColourOf(dialogs::SkinColor(s.Hue, s.Saturation - 1, s.Value - 30));
    bar = ColourOf(dialogs::SkinColor(s.Hue, s.Saturation + 1, s.Value));
  } else {
    splitter = ColourOf(8751752);
    // Decodes to 227 for red, green and blue alike, a light grey.
    bar = ColourOf(14935011);
  }
  splitter_->setStyleSheet(QString("QSplitter::handle { background-color: %1; }").arg(splitter.name()));
  parsersBar_->SetColor(bar);
}

void TMainFrm::ApplyBarSettings() {
  platform::registry::TRegistry hkcu(platform::registry::Hive::CurrentUser);
  // Without a stored value the bar stays as it was built, which is visible. With one, the toggle
  // method writes the same value back.
  if (auto v = hkcu.ReadInteger(kKey, "ShowToolbar")) ToggleToolbar(*v != 0);
  if (auto v = hkcu.ReadInteger(kKey, "ShowParsers")) ToggleParsersBar(*v != 0);
}

void TMainFrm::ToggleToolbar(bool show) {
  menu_.at("Toolbar")->setChecked(show);
  toolBar_->setVisible(show);
  platform::registry::TRegistry(platform::registry::Hive::CurrentUser).WriteInteger(kKey, "ShowToolbar", show ? 1 : 0);
}

void TMainFrm::ToggleParsersBar(bool show) {
  // The check mark must be set before the rebuild below, because RebuildParsersBar returns early
  // while it is off.
  menu_.at("Parsers bar")->setChecked(show);
  parsersBar_->setVisible(show);
  platform::registry::TRegistry(platform::registry::Hive::CurrentUser).WriteInteger(kKey, "ShowParsers", show ? 1 : 0);
  if (show) RebuildParsersBar();
}

void TMainFrm::UpdateParserCommands() {
  // With settings per folder, the global commands for parsers and file associations make no sense
  // here and are hidden in the menu and on the tool bar.
  const bool perFolder = config::Settings()->FolderSpecificConfig;
  menu_.at("Document Parsers...")->setVisible(!perFolder);
  menu_.at("File Associations...")->setVisible(!perFolder);
  buttons_[9]->setVisible(!perFolder);
  buttons_[10]->setVisible(!perFolder);
  if (perFolder) {
    // With 9 and 10 hidden the remaining buttons close the gap: button 5 moves to 179, the place
    // button 9 has otherwise.
    buttons_[5]->move(179, 3);
    buttons_[11]->move(225, 3);
    buttons_[8]->move(250, 3);
  } else {
    buttons_[9]->move(179, 3);
    buttons_[10]->move(204, 3);
    buttons_[5]->move(229, 3);
    buttons_[11]->move(270, 3);
    buttons_[8]->move(295, 3);
  }
}

void TMainFrm::RebuildParsersBar() {
  if (kernel::ServiceRole || !menu_.at("Parsers bar")->isChecked()) return;
  // Deleting a label also takes it off the bar. The list is cleared right after, so ParserSlots
  // never follows a pointer to a deleted label.
  for (QLabel* l : parserImages_) delete l;
  parserImages_.clear();
  const int width = parsersBar_->width();
  QToolButton* left = buttons_[6];
  QToolButton* right = buttons_[7];
  left->move(2, 4);
  right->move(width - right->width() - 2, 4);

  std::vector<std::pair<config::ParserKind, int>> shown;
  const bool perFolder = config::Settings()->FolderSpecificConfig;
  const auto def = config::DefaultFolderSettings();
  for (const config::ParserKindRecord* record : config::RecordsByPlace([](const config::ParserKindRecord& r) { return r.barPlace; })) {
    const config::ParserKind kind = record->kind;
    const int picture = record->picture;
    if (!kernel::ParserKindEnabled(kind)) continue;
    // With global settings a kind must also be enabled in the default folder's parser list. With
    // settings per folder the kernel's own check is enough.
    if (!perFolder) {
      // A kind missing from the list counts as disabled, and if it is listed more than once, the
      // last entry decides.
      bool listed = false;
      for (const config::TParserInfo& p : def->aparsers)
        if (p.ParserID.Folded() == kind) listed = p.enabled;
      if (!listed) continue;
    }
    shown.emplace_back(kind, picture);
  }
  const int edge = right->x() - 1;
  // Finds the smallest number of slots that reaches the right arrow, to centre the row. A bar 564
  // wide puts that arrow at 542, so edge is 541, k becomes 18, extent 547 and the first picture
  // stands at x = 34. The loop below then fits 17 pictures, the last at 498.
  int k = 1;
  while (25 + kSlot * k < edge) ++k;
  const int extent = 25 + kSlot * k;
  int x = (width + 4 - extent) / 2 + 24;
  bool allKinds = true;
  // The scroll offset is the index of the first kind on view; scrolling shifts the kinds and
  // leaves the slots in place.
  size_t index = size_t(scrollOffset_);
  while (x + kSlot < edge) {
    auto* image = new ClickLabel(parsersBar_);
    image->setGeometry(x, 5, kSlot, 24);
    image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Slots beyond the last kind get the blank picture 0, with no handler and no ParserID.
    if (index < shown.size()) {
      const config::ParserKind kind = shown[index].first;
      const std::string id(config::ParserKindText(kind));
      image->setPixmap(dialogs::Picture(ImageList::Parsers, shown[index].second));
      image->setCursor(Qt::PointingHandCursor);
      image->setToolTip(Q(id));
      image->setObjectName(Q(id));
      image->setProperty("ParserID", Q(id));
      // The kind is captured by value, because the list it comes from ends with this method.
      image->Clicked = [this, kind] { ParserImageClick(kind); };
    } else {
      image->setPixmap(dialogs::Picture(ImageList::Parsers, 0));
      allKinds = false;
    }
    ++index;
    // A child added to a parent that is already visible stays hidden until it is shown.
    image->show();
    parserImages_.push_back(image);
    x += kSlot;
  }
  const bool showLeft = scrollOffset_ > 0;
  // Scrolling on makes sense when all slots are filled and kinds remain. With 17 slots and 20
  // kinds the right arrow is enabled at offsets 0 to 2 and disabled at 3, where index reaches 20.
  const bool showRight = allKinds && index < shown.size();
  // The arrows appear as a pair, and the one with nowhere to go is merely disabled.
  left->setVisible(showLeft || showRight);
  right->setVisible(showLeft || showRight);
  left->setEnabled(showLeft);
  right->setEnabled(showRight);
}

std::vector<std::pair<int, std::string>> TMainFrm::ParserSlots() const {
  std::vector<std::pair<int, std::string>> result;
  // Blank slots are reported too, with an empty ID, so the result shows the whole row from left to
  // right.
  for (QLabel* l : parserImages_) result.emplace_back(l->x(), l->property("ParserID").toString().toStdString());
  return result;
}

void TMainFrm::Scroll(int delta) {
  // The offset is held at 0 from below. At the upper end it is the disabled right arrow that stops
  // further scrolling.
  scrollOffset_ = std::max(0, scrollOffset_ + delta);
  RebuildParsersBar();
}

void TMainFrm::ParserImageClick(config::ParserKind kind) {
  dialogs::OpenArgs args;
  args.Owner = this;
  args.Port = this;
  args.ParserID = kind;
  // Only what OK saved is worth a reload; a Cancel saved nothing.
  if (dialogs::OpenForm(config::Settings()->FolderSpecificConfig ? "TParserConfigFrm" : "TEditParserGlobalFrm", args))
    kernel::NotifyServiceConfigChanged();
}

void TMainFrm::OpenDialog(const std::string& formName) {
  dialogs::OpenArgs args;
  args.Owner = this;
  args.Port = this;
  // The form's result is not used here, unlike in ParserImageClick, which notifies the service
  // after OK.
  dialogs::OpenForm(formName, args);
}

// ---- the folder list -------------------------------------------------------------------------------
void TMainFrm::AddListViewItem(QTreeWidget& view, const std::string& caption, const std::string& subItem,
                               int picture) {
  // Qt allows widgets to be touched on the GUI thread alone, so a call from another thread adds no
  // item.
  if (QThread::currentThread() != QApplication::instance()->thread()) {
    dialogs::Prompt().Message(dialogs::MessageKind::Information, "Tessaline", "ERROR adding to the list");
    return;
  }
  // A caption already in the list, in whatever letter case, is not added again.
  // FillInputFolderList relies on this for the default folder.
  for (int i = 0; i < view.topLevelItemCount(); ++i)
    if (text::SameText(view.topLevelItem(i)->text(0).toStdString(), caption)) return;
  auto* item = new QTreeWidgetItem(&view, QStringList{Q(caption), Q(subItem)});
  item->setIcon(0, dialogs::PictureIcon(ImageList::Main, picture));
}

void TMainFrm::FillInputFolderList(QTreeWidget& view) {
  view.clear();
  const auto list = config::FolderList();
  const std::string defaultIn = list->DefaultFolderSettings.InputFolder;
  for (const config::JobOptions& f : list->FolderSettings) {
    // The default folder keeps picture 14 whatever its state; the other folders show their status
    // and whether a schedule is enabled.
    const int picture =
        f.InputFolder == defaultIn ? 14 : dialogs::StatePicture(f.InputFolderStatus, f.Schedule.Enabled);
    AddListViewItem(view, f.InputFolder, FormatCaption(f.JobType), picture);
  }
  // Adds the default folder at the end if the loop has not already listed it. The duplicate check
  // in AddListViewItem makes a separate test unnecessary.
  AddListViewItem(view, defaultIn, FormatCaption(list->DefaultFolderSettings.JobType), 14);
  for (int i = 0; i < view.topLevelItemCount(); ++i)
    if (view.topLevelItem(i)->text(0).toStdString() == defaultIn) view.setCurrentItem(view.topLevelItem(i));
}

// ---- drops -----------------------------------------------------------------------------------------------
void TMainFrm::dragEnterEvent(QDragEnterEvent* event) {
  // Without this acceptance Qt would not deliver the drop to the window at all.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMainFrm::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  event->acceptProposedAction();
  DropFiles(paths);
}

void TMainFrm::DropFiles(const std::vector<std::string>& paths) {
  // Files are handled one by one, so a refused file does not hold up those after it.
  for (const std::string& p : paths) DropFile(p);
}

void TMainFrm::DropFile(const std::string& path) {
  auto refuse = [&](const std::string& why) {
    dialogs::Prompt().Message(dialogs::MessageKind::Warning, "Warning", why + ": " + path);
  };
  struct stat st{};
  // lstat looks at the path itself without following it, so a symbolic link is refused just like a
  // folder.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    refuse("Only a regular file can be converted");
    return;
  }
  const std::string input = fs::IncludeTrailingSlash(config::DefaultFolderSettings()->InputFolder);
  const std::string name = fs::ExtractFileName(path);
  const std::string from = fs::ExtractFilePath(path);
  // Both sides end in a slash, so the comparison does not depend on how the folder was entered in
  // the settings.
  if (fs::IncludeTrailingSlash(from) == input) {
    refuse("The file already lies in the input folder");
    return;
  }
  const std::string target = input + name;
  // A leftover ticket blocks the name as well as a waiting file does, since the new ticket would
  // take its place.
  if (fs::FileExists(target) || fs::FileExists(target + ".$$$")) {
    refuse("A file of that name is waiting in the input folder");
    return;
  }
  const std::string ticket = target + ".$$$";
  // The ticket is written before the file, so that the file already has its output folder, the one
  // it was dropped from, when it turns up in the input folder.
  if (!config::SetTicketOutputFolder(ticket, from)) {
    refuse("The job ticket cannot be written");
    return;
  }
  std::string why;
  if (!fs::CopyFile(path, target, &why)) {
    // The ticket must go if the copy fails, or the check above would refuse a later drop of the
    // same name.
    fs::DeleteTree(ticket);
    refuse("The file cannot be copied into the input folder (" + why + ")");
  }
}

// ---- closing, minimising, resizing ---------------------------------------------------------------------
bool TMainFrm::FormCloseQuery() {
  // No question is asked if the user chose silent closing, nor in the service role, and a refusal
  // leaves everything running.
  if (!config::Settings()->CloseSilent && !kernel::ServiceRole) {
    const char* question = kernel::ConfigRole ? "Are you sure you want to close the Service Config interface?"
                                              : "Are you sure you want to close Tessaline?";
    if (!dialogs::Prompt().Ask("Confirm", question)) return false;
  }
  // Closing a config window leaves the service at work. In the other roles the converter is
  // stopped, provided it can be.
  if (!kernel::ConfigRole && frm_.StopEnabled()) frm_.Stop();
  return true;
}

void TMainFrm::closeEvent(QCloseEvent* event) {
  // Once closing has been agreed to, a further close event passes without a second question.
  if (closing_) {
    event->accept();
    return;
  }
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  // Set before Quit, so a close event that arrives while the program is ending is accepted at
  // once.
  closing_ = true;
  event->accept();
  frm_.Quit(0);
}

void TMainFrm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The panel's width was measured with the old font, so the current text is set again to measure
  // anew. The test covers a font change that arrives before BuildControls has made the panels.
  if (event->type() == QEvent::FontChange && panels_[0]) ShowState(panels_[0]->text());
  // Only a visible tray icon can bring a hidden window back.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && TrayVisible())
    QTimer::singleShot(0, this, [this] { hide(); });
}

void TMainFrm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // The bars take their new sizes now, so the parsers bar is laid out on them.
  if (QLayout* l = centralWidget()->layout()) l->activate();
  // The column stays 30 pixels narrower than the list, and never falls below zero in a very narrow
  // window.
  queue_->setColumnWidth(0, std::max(0, queue_->width() - 30));
  const int holder = splitter_->height();
  const QList<int> sizes = splitter_->sizes();
  // Keeps about 100 pixels for the log pages. With a height of 400 and panes of 340 and 55, the
  // queue is cut to 300 and the pages get 95, so the sum stays the same.
  if (sizes.size() == 2 && sizes[0] > holder - 100 && holder > 100)
    splitter_->setSizes({holder - 100, sizes[1] + sizes[0] - (holder - 100)});
  // The number of pictures that fit depends on the bar's new width, so the row is laid out again
  // last.
  RebuildParsersBar();
}

}  // namespace ui

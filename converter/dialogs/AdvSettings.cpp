/*
 * Shows the program-wide settings and carries them out when OK is pressed. FormShow copies the
 * current settings, colour scheme and service state into the controls and into Service each time
 * the dialog is shown. OK first validates, then settles which parser kinds are enabled, passes
 * them on to the folders' parser tables, adjusts the tessaboot service, and finally publishes and
 * saves the settings. Colour choices go to a preview scheme that becomes the saved one only after
 * that save succeeds. Detection of installed applications comes from replaceable functions handed
 * over through SetParserDetection.
 */
#include "converter/dialogs/AdvSettings.h"

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "converter/config/AppPresence.h"
#include "converter/config/FolderConfig.h"
#include "converter/config/JobOptions.h"
#include "converter/config/ParserTable.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/StarterService.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsLocks.h"
#include "converter/config/UtilsProcess.h"
#include "converter/kernel/Log.h"
#include "converter/kernel/ParserThread.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"

namespace dialogs {

namespace {

// Holds the detection functions for the whole process. They may be unset, so each caller here
// tests the one it needs before calling it.
ParserDetection& Detection() {
  static ParserDetection detection;
  return detection;
}

const std::string kService(config::kStarterServiceName);

// The named colours of the scheme box.
struct NamedColor {
  const char* name;
  int r, g, b;
};
// The position here is the index in ColorBox1, and both FormShow and ColorBox1Change rely on it.
// "None" must stay first, since index 0 switches the scheme off.
constexpr NamedColor kColors[] = {
    {"None", 0xFF, 0xFF, 0xFF},      {"Butter", 0xFC, 0xE9, 0x4F},      {"Orange", 0xFC, 0xAF, 0x3E},
    {"Chocolate", 0xC1, 0x7D, 0x11}, {"Chameleon", 0x73, 0xD2, 0x16},   {"Sky Blue", 0x72, 0x9F, 0xCF},
    {"Plum", 0x75, 0x50, 0x7B},      {"Scarlet Red", 0xEF, 0x29, 0x29}, {"Aluminium", 0xD3, 0xD7, 0xCF},
    {"Gray", 0x88, 0x8A, 0x85},
};

// The texts of the kinds that have a place in a list, by place.
template <class Place, class Text>
std::vector<const char*> TextsByPlace(Place place, Text text) {
  std::vector<const char*> texts;
  // Only the bare pointer is kept, so the record's text must end in a null character and outlive
  // the returned list.
  for (const config::ParserKindRecord* r : config::RecordsByPlace(place)) texts.push_back(text(*r).data());
  return texts;
}

// The records of the kinds whose entries an enabled kind adds to every folder, in order.
const std::vector<const config::ParserKindRecord*> kFolderParsers =
    config::RecordsByPlace([](const config::ParserKindRecord& r) { return r.addPlace; });

// The order in which OK walks the application boxes: their sections' order.
const std::vector<const char*> kOkOrder =
    TextsByPlace([](const config::ParserKindRecord& r) { return r.box.place > 0 ? int(r.section.app) + 1 : 0; },
                 [](const config::ParserKindRecord& r) { return r.box.name; });

void Error(const std::string& text) { Prompt().Message(MessageKind::Error, "Error", text); }

// Installed and not disabled: what "Launch as Windows service" shows.
bool ServiceActive() {
  // A service that exists but is disabled counts as inactive, so the box shows unticked and
  // ServiceSteps takes the install path for it, not the reconfigure path.
  if (!config::ServiceExists(kService)) return false;
  std::string type;
  config::GetServiceStartType(kService, type);
  return !platform::text::SameText(type, "Disabled");
}

// The account as the service manager's calls take it: ".\" marks one of
// this computer, the superuser stays "system".
std::string LocalAccount(const std::string& account) {
  // A name that already has a backslash is kept: "worker" becomes ".\worker", while
  // "OFFICE\worker" stays as it is. FormShow takes the ".\" off again for display.
  if (IsLocalSystem(account) || account.find('\\') != std::string::npos) return account;
  return ".\\" + account;
}

}  // namespace

void SetParserDetection(ParserDetection detection) { Detection() = std::move(detection); }

bool HasParser(const config::JobOptions& options, config::ParserKind kind) {
  return std::any_of(options.aparsers.begin(), options.aparsers.end(),
                     [&](const config::TParserInfo& p) { return p.ParserID == kind; });
}

// Appends without looking for an entry of the same kind; a caller that must avoid duplicates asks
// HasParser first, as OK does.
void AddDefaultParser(config::ParserKind kind, config::JobOptions& options) {
  config::TParserInfo info;
  config::GetDefaultParserInfo(kind, info);
  options.aparsers.push_back(info);
}

TAdvancedSettings::TAdvancedSettings(MainWindowPort* port, QWidget* parent)
    : TDialogForm("TAdvancedSettings", " Advanced Settings", parent), port_(port) {
  setFixedSize(497, 419);
  GroupBox1 = Place(new QGroupBox("  &Enable / Disable Parsers  "), "GroupBox1", 8, 6, 212, 330);
  ScrollBox1 = PlaceIn(GroupBox1, new QScrollArea, "ScrollBox1", 8, 20, 196, 302);
  auto* inner = new QWidget;
  inner->setObjectName("ScrollBox1Contents");
  // The boxes are described first and created in the loop below, so the pointer in each AppBox
  // stays null until then.
  for (const config::ParserKindRecord* r :
       config::RecordsByPlace([](const config::ParserKindRecord& r) { return r.box.place; }))
    Apps.push_back({r->box.name.data(), r->box.caption.data(), r->kind, r->section.name.data(), nullptr});
  int y = 4;
  for (AppBox& a : Apps) {
    a.box = PlaceIn(inner, new QCheckBox(a.caption), a.name, 2, y, 180, 20);
    y += 22;
  }
  // The boxes are placed by coordinates, so the contents' height is set by hand for the scroll
  // area to know how far to scroll. Ten boxes, for example, end at 4 + 10 * 22 = 224, giving a
  // height of 228.
  inner->resize(182, y + 4);
  ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ScrollBox1->setWidget(inner);
  BitBtn3 = AddButton("BitBtn3", "&Auto-Detect Installed Parsers...", Role::None);
  BitBtn3->setGeometry(8, 378, 212, 30);

  GroupBox2 = Place(new QGroupBox("  &Configuration"), "GroupBox2", 226, 6, 263, 330);
  auto check = [&](const char* name, const char* caption, int x, int yy, int w) {
    return PlaceIn(GroupBox2, new QCheckBox(caption), name, x, yy, w, 20);
  };
  CheckBox4 = check("CheckBox4", "Folder-specific configuration", 10, 20, 245);
  CheckBox1 = check("CheckBox1", "Show Tessaline Tray Icon", 10, 42, 245);
  CheckBox2 = check("CheckBox2", "Don't prompt for closing confirmation", 10, 64, 250);
  CheckBox5 = check("CheckBox5", "Create log file", 10, 86, 110);
  SpeedButton1 = PlaceIn(GroupBox2, new QPushButton("&log file settings..."), "SpeedButton1", 130, 84, 124, 22);
  SpeedButton1->setVisible(false);
  CheckBox3 = check("CheckBox3", "Debug Mode", 10, 108, 245);
  CheckBox8 = check("CheckBox8", "Native App Visible", 28, 130, 227);
  CheckBox7 = check("CheckBox7", "Launch as Windows service", 10, 152, 186);
  SpeedButton2 = PlaceIn(GroupBox2, new QPushButton("c&onfigure"), "SpeedButton2", 196, 150, 58, 22);
  SpeedButton2->setVisible(false);
  CheckBox6 = check("CheckBox6", "Enable clustering", 10, 174, 245);
  auto label = [&](const char* name, const char* caption, int x, int yy, int w, QWidget* buddy) {
    auto* l = PlaceIn(GroupBox2, new QLabel(caption), name, x, yy, w, 20);
    if (buddy) l->setBuddy(buddy);
    return l;
  };
  ComboBox1 = PlaceIn(GroupBox2, new QComboBox, "ComboBox1", 10, 218, 245, 22);
  ComboBox1->addItems({"use only built-in fonts", "use mapped fonts", "use all system fonts"});
  label("Label1", "Fonts lookup:", 10, 198, 245, ComboBox1);
  SpinEdit1 = PlaceIn(GroupBox2, new QSpinBox, "SpinEdit1", 190, 246, 64, 22);
  SpinEdit1->setRange(1, 100);
  SpinEdit1->setValue(4);
  label("Label2", "Max Conversion Threads:", 10, 248, 178, SpinEdit1);
  Edit1 = PlaceIn(GroupBox2, new QLineEdit("1000"), "Edit1", 190, 274, 44, 22);
  label("Label3", "Scan input folder(s) every", 10, 276, 178, Edit1);
  label("Label4", "ms", 238, 276, 20, nullptr);
  ColorBox1 = PlaceIn(GroupBox2, new QComboBox, "ColorBox1", 110, 302, 145, 22);
  label("Label5", "Color Scheme:", 10, 304, 98, ColorBox1);

  Edit2 = Place(new QLineEdit, "Edit2", 200, 344, 289, 22);
  Edit2->setToolTip("Folders, separated by \";\", under which automation callers may have results written");
  Place(new QLabel("Result folders for callers:"), "Label6", 8, 346, 190, 20)->setBuddy(Edit2);

  // OK has no closing role: BitBtn2Click decides whether to accept, so a failed check can keep the
  // dialog open.
  BitBtn2 = AddButton("BitBtn2", "OK", Role::None);
  BitBtn2->setDefault(true);
  BitBtn2->setGeometry(318, 378, 82, 30);
  BitBtn1 = AddButton("BitBtn1", "Cancel", Role::Cancel);
  BitBtn1->setGeometry(407, 378, 82, 30);

  // toggled fires only when a box changes state, so FormShow also sets the visibility of these
  // dependent controls itself.
  connect(CheckBox3, &QCheckBox::toggled, CheckBox8, &QWidget::setVisible);
  connect(CheckBox5, &QCheckBox::toggled, SpeedButton1, &QWidget::setVisible);
  connect(CheckBox7, &QCheckBox::toggled, SpeedButton2, &QWidget::setVisible);
  connect(ColorBox1, &QComboBox::activated, this, [this] { ColorBox1Change(); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  connect(SpeedButton1, &QPushButton::clicked, this, [this] {
    OpenArgs args;
    args.Owner = this;
    args.Port = port_;
    OpenForm("TLogFilesFRM", args);
  });
  connect(SpeedButton2, &QPushButton::clicked, this, [this] { ShowServiceSettings(Service, this); });
}

TAdvancedSettings::~TAdvancedSettings() { std::fill(Service.Password.begin(), Service.Password.end(), '\0'); }

// Looks a box up by its object name and returns null when there is none of that name.
QCheckBox* TAdvancedSettings::App(const std::string& name) const {
  for (const AppBox& a : Apps)
    if (name == a.name) return a.box;
  return nullptr;
}

void TAdvancedSettings::showEvent(QShowEvent* event) {
  // The controls are filled before the base class handles the event. Showing the form again
  // reloads everything and drops edits that were not saved.
  FormShow();
  TDialogForm::showEvent(event);
}

void TAdvancedSettings::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintDialogBackground(*this, painter, true);
}

void TAdvancedSettings::FormShow() {
  const auto settings = config::Settings();
  const config::ProgramSettingsRec& s = *settings;
  // Results of an earlier detection must not count as the starting point for the next OK.
  AutoDetected = false;
  DetectorResults.clear();
  for (const AppBox& a : Apps) a.box->setChecked(s.App(config::AppKindOf(a.section)).Enabled);
  CheckBox2->setChecked(s.CloseSilent);
  CheckBox3->setChecked(s.Debug);
  CheckBox8->setChecked(s.Debug && s.NativeAppVisible);
  CheckBox8->setVisible(CheckBox3->isChecked());
  CheckBox4->setChecked(s.FolderSpecificConfig);
  CheckBox5->setChecked(s.CreateLogFiles);
  CheckBox6->setChecked(s.EnableClustering);
  CheckBox1->setChecked(s.ShowTrayIcon);
  SpeedButton1->setVisible(CheckBox5->isChecked());
  SpinEdit1->setValue(s.TotalThreadsLimit);
  Edit1->setText(QString::number(s.ScanningDelay));
  std::string roots;
  // Joins the roots as the edit expects them: "/srv/a" and "/srv/b" become "/srv/a;/srv/b".
  // BitBtn2Click splits the text at the same separator.
  for (const std::string& r : s.TicketResultRoots) roots += (roots.empty() ? "" : ";") + r;
  Edit2->setText(QString::fromStdString(roots));

  // Starting again from the saved scheme discards a colour that was tried out before a Cancel.
  PreviewColorScheme() = SavedColorScheme();
  ColorBox1->clear();
  for (const NamedColor& c : kColors) {
    QPixmap swatch(16, 12);
    swatch.fill(QColor(c.r, c.g, c.b));
    ColorBox1->addItem(QIcon(swatch), c.name);
  }
  ColorBox1->setCurrentIndex(0);
  const ColorScheme& p = PreviewColorScheme();
  // The scheme stores hue, saturation and value, so each named colour is converted before it is
  // compared. When none matches, the box shows "None", but the preview keeps the stored values and
  // OK saves them unless the user picks a colour.
  if (SavedColorScheme().Scheme != 0)
    for (int i = 0; i < int(std::size(kColors)); ++i) {
      uint16_t h = 0, sat = 0, v = 0;
      SkinRGBToHSV(kColors[i].r, kColors[i].g, kColors[i].b, h, sat, v);
      if (h == p.Hue && sat == p.Saturation && v == p.Value) {
        ColorBox1->setCurrentIndex(i);
        break;
      }
    }

  // These are the values offered for a service yet to be installed: the current user and an
  // automatic start. An active service replaces the account, start type and password further down.
  Service = ServiceFields{};
  Service.Account = config::GetUserName();
  Service.StartType = "Automatic";
  Service.RestartConversions = s.LimitConversions;
  Service.RestartErrors = s.LimitConsecutiveErrors;
  // Keeps a stored value outside the three choices from leaving the box empty: -1 shows the first
  // entry and 7 the last.
  ComboBox1->setCurrentIndex(std::clamp(s.FontsLookup, 0, 2));
  // A starter that this dialog cannot install, remove or reconfigure (the
  // run's own) is shown as it is, and the box says why it cannot change.
  Service.Unchangeable = config::ServiceConfigurationRefusal(kService);
  CheckBox7->setEnabled(Service.Unchangeable.empty());
  CheckBox7->setToolTip(QString::fromStdString(Service.Unchangeable));
  CheckBox7->setChecked(false);
  if (ServiceActive()) {
    CheckBox7->setChecked(true);
    Service.Account = config::GetServiceAccount(kService);
    config::GetServiceStartType(kService, Service.StartType);
    // The real password is not read back. The placeholder marks it as unchanged, and
    // CheckServiceAccount and ReconfigureService both compare against it.
    Service.Password = std::string(kPasswordPlaceholder);
    if (Service.Account.rfind(".\\", 0) == 0) {
      for (size_t at; (at = Service.Account.find(".\\")) != std::string::npos;) Service.Account.erase(at, 2);
    }
  }
  SpeedButton2->setVisible(CheckBox7->isChecked());
}

// Changes the preview only. It is connected to activated, which fires on a user's choice, so the
// setCurrentIndex calls in FormShow do not reach it.
void TAdvancedSettings::ColorBox1Change() {
  ColorScheme& p = PreviewColorScheme();
  const int i = ColorBox1->currentIndex();
  if (i <= 0) {
    p.Scheme = 0;
  } else if (i < int(std::size(kColors))) {
    uint16_t h = 0, s = 0, v = 0;
    SkinRGBToHSV(kColors[i].r, kColors[i].g, kColors[i].b, h, s, v);
    p.Scheme = 2;
    p.Hue = h;
    p.Saturation = s;
    p.Value = v;
  }
  // The background and both buttons are repainted at once so that the user sees the new scheme
  // before deciding.
  update();
  BitBtn1->update();
  BitBtn2->update();
}

void TAdvancedSettings::BitBtn3Click() {
  // Tells OK to take the detector's results, not the saved flags, as the state from which the
  // user's ticks are judged.
  AutoDetected = true;
  if (!Detection().AutoDetect) return;
  DetectorResults = Detection().AutoDetect();
  for (const AppBox& a : Apps) {
    auto it = DetectorResults.find(a.kind);
    // A kind missing from the results is unticked just like one reported as not found.
    a.box->setChecked(it != DetectorResults.end() && it->second);
  }
}

// The account is checked before anything is written: a refused password
// leaves every setting and file as it was.
bool TAdvancedSettings::CheckServiceAccount() {
  if (!CheckBox7->isChecked() || !config::ServiceConfigurationRefusal(kService).empty()) return true;
  // The logon check is skipped for the system account and for an active service whose password was
  // left alone. Installing for "worker" is checked, and so is an active service for which a new
  // password was typed.
  const bool reconfigure = ServiceActive();
  const bool needsCheck = !IsLocalSystem(Service.Account) &&
                          (!reconfigure || Service.Password != kPasswordPlaceholder);
  if (!needsCheck || config::CheckLogon(Service.Account, "", Service.Password)) return true;
  Error("Please enter a valid password!");
  // The account settings open for correction, but false is returned whatever the user enters
  // there, so OK has to be pressed again and the check repeated.
  ShowServiceSettings(Service, this);
  return false;
}

// Finds the folder for the shortcut: the configured one, then XDG_DATA_HOME, then HOME. A result
// ends in a slash so that a file name can be appended; it is empty when none of the three is set,
// and callers must test for that.
std::string TAdvancedSettings::ProgramGroupFolder() const {
  std::string folder = config::GetProgramGroupPath();
  if (folder.empty()) {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (data && *data)
      folder = std::string(data) + "/applications";
    else if (home && *home)
      folder = std::string(home) + "/.local/share/applications";
  }
  return folder.empty() ? folder : platform::fs::IncludeTrailingSlash(folder);
}

bool TAdvancedSettings::ReconfigureService() {
  bool ok = true;
  // An untouched placeholder must not be written as if it were a password, so the account is set
  // only after a new one was typed, or for "system", which is exempt from the logon check.
  if (Service.Password != kPasswordPlaceholder || Service.Account == "system") {
    const std::string account = LocalAccount(Service.Account);
    if (!config::SetServiceAccount(kService, account, Service.Password)) {
      Error("The account of the tessaboot service could not be changed!");
      ok = false;
    }
  }
  std::string type;
  config::GetServiceStartType(kService, type);
  // The start type is tried even when the account step failed, so one OK can report both errors.
  // It is written only if it differs from what the service manager holds.
  if (type != Service.StartType && !config::SetServiceStartType(kService, Service.StartType)) {
    Error("The start type of the tessaboot service could not be changed!");
    ok = false;
  }
  return ok;
}

bool TAdvancedSettings::InstallService() {
  const bool system = IsLocalSystem(Service.Account);
  // No logon right is granted first: systemd runs a service's account
  // without one.
  config::TWordList words{config::ModuleProgram("tessaboot"), "/install", "/silent"};
  // The service manager needs no password to run the account's service:
  // it stays with the logon check and never reaches a command line.
  if (!system) words.push_back("/servicestartname=" + LocalAccount(Service.Account));
  // For account "worker" and start type "Automatic" the arguments are /install /silent
  // /servicestartname=.\worker /starttype=Automatic. The system account gets no /servicestartname.
  words.push_back("/starttype=" + Service.StartType);
  const int32_t code = config::RunProgramAndWait(words, config::ProgramPaths()->TEMP, 360);
  // An exit code of 0 is not enough: the service must also exist, and below its start type is read
  // back and compared with the one asked for.
  if (code != 0 || !config::ServiceExists(kService)) {
    Error("The tessaboot service could not be installed!");
    return false;
  }
  std::string type;
  if (config::GetServiceStartType(kService, type) != Service.StartType) {
    Error("The start type of the tessaboot service could not be changed!");
    return false;
  }
  return true;
}

bool TAdvancedSettings::RemoveService() {
  Prompt().Message(MessageKind::Warning, "Warning", "Varnel tessaboot service will now be stopped and deleted!");
  // processEvents below also delivers clicks, so both buttons are disabled to keep a second OK or
  // a Cancel from arriving in the middle of the removal.
  BitBtn2->setEnabled(false);
  BitBtn1->setEnabled(false);
  auto* stopping = new TStopServiceFRM(this);
  stopping->show();
  // Stopping and uninstalling run on the GUI thread, so the notice needs this chance to be painted
  // before they begin.
  QApplication::processEvents();
  config::StopServiceAndWait(kService);
  config::RunProgramAndWait({config::ModuleProgram("tessaboot"), "/uninstall", "/silent"}, config::ProgramPaths()->TEMP,
                            360);
  QApplication::processEvents();
  BitBtn2->setEnabled(true);
  BitBtn1->setEnabled(true);
  stopping->close();
  delete stopping;
  // Success is judged by whether the service is gone; the uninstaller's exit code is not looked
  // at.
  if (config::ServiceExists(kService)) {
    Error("The tessaboot service could not be removed!");
    return false;
  }
  return true;
}

// A step that failed is reported, and the box shows what the service
// manager now holds.
void TAdvancedSettings::ServiceSteps() {
  // The run's own starter is neither installed nor removed, and nothing is
  // written for it outside the run's root (no shortcut for the desktop).
  if (!config::ServiceConfigurationRefusal(kService).empty()) return;
  const std::string path = config::ProgramPaths()->Path;
  const std::string group = ProgramGroupFolder();
  // With an empty group this would be a bare file name in the current folder, so each use below
  // tests group first.
  const std::string shortcut = group + "tessatune.desktop";
  bool ok = true;
  if (CheckBox7->isChecked()) {
    // The configuration instance is the program under a second name (a
    // name already there is kept).
    if (!path.empty() && !platform::fs::MakeLink("tessaline", path + "tessatune") && errno != EEXIST)
      platform::log::Error("Error: cannot create " + path + "tessatune");
    // The program group folder is not created here, and a shortcut already in it is left as it is.
    if (!group.empty() && platform::fs::DirectoryExists(group) && !platform::fs::FileExists(shortcut))
      config::CreateShortcut(group, path + "tessatune", "tessatune");
    // The state is asked for now and not taken from when the dialog opened, so a service installed
    // meanwhile is reconfigured and not installed again.
    ok = ServiceActive() ? ReconfigureService() : InstallService();
  } else {
    // An inactive service is not touched, but a leftover shortcut is removed in either case.
    if (ServiceActive()) ok = RemoveService();
    if (!group.empty() && platform::fs::FileExists(shortcut)) platform::fs::RemoveRegularFile(shortcut);
  }
  if (!ok) CheckBox7->setChecked(ServiceActive());
}

// The checks of the result folders and the service account come before the first write, so a
// return from either leaves settings, folders and service untouched.
void TAdvancedSettings::BitBtn2Click() {
  // Result folders are judged against whole paths: a relative one would
  // depend on whichever folder the converter runs in.
  std::vector<std::string> resultRoots;
  for (const std::string& part : config::SplitString(Edit2->text().toStdString(), ";")) {
    const std::string root = platform::text::Trim(part);
    // Blank parts are dropped: "/srv/a; ;/srv/b" gives two roots, and an empty edit gives none.
    if (root.empty()) continue;
    if (root[0] != '/') {
      Fail(Edit2, "Result folders for callers must be whole paths beginning with \"/\": " + root, MessageKind::Error);
      return;
    }
    resultRoots.push_back(root);
  }
  if (!CheckServiceAccount()) return;
  // 1-3: the kinds' flags, detecting a kind the user ticked anew.
  std::map<config::ParserKind, bool> enabled;
  for (const AppBox& a : Apps) enabled[a.kind] = config::Settings()->App(config::AppKindOf(a.section)).Enabled;
  if (AutoDetected) {
    // count is asked first because operator[] would insert an entry for a kind the detector did
    // not report.
    for (const AppBox& a : Apps) enabled[a.kind] = DetectorResults.count(a.kind) && DetectorResults[a.kind];
    // This holds for a kind without a box of its own; for one with a box, the flag written from
    // enabled further down replaces it.
    config::UpdateAppPresence([](config::ApplicationPresence& p) { p.SetPresent(config::ParserKind::RtfTxt, true); });
  }
  for (const char* name : kOkOrder) {
    const auto it = std::find_if(Apps.begin(), Apps.end(), [&](const AppBox& a) { return std::string(name) == a.name; });
    if (it == Apps.end()) continue;
    // Only a kind going from off to on is looked for, and its tick is taken back if the detector
    // does not find it. A kind that was already on is not probed again, and without a DetectOne
    // function the tick stands.
    if (it->box->isChecked() && !enabled[it->kind] && Detection().DetectOne)
      it->box->setChecked(Detection().DetectOne(it->kind));
    enabled[it->kind] = it->box->isChecked();
  }
  if (Detection().CloseProgress) Detection().CloseProgress();

  // The changes collect in this private copy and reach the rest of the program only with
  // PublishSettings near the end.
  config::ProgramSettingsRec s = *config::Settings();
  for (const AppBox& a : Apps) s.App(config::AppKindOf(a.section)).Enabled = enabled[a.kind];
  // Must come before the presence is read for the folders below, or a kind enabled just now would
  // not get its entries.
  config::UpdateAppPresence([&](config::ApplicationPresence& p) {
    for (const auto& [id, on] : enabled) p.SetPresent(id, on);
  });

  // 4: every folder gets the entries of the enabled kinds it lacks.
  const auto presence = config::AppPresence();
  config::FolderListRec folders = *config::FolderList();
  auto saveFolders = [&] {
    for (config::JobOptions& job : folders.FolderSettings) config::SaveFolderConfigByID(job);
  };
  // Entries are only added here; those of a kind that was switched off stay in the folder's table.
  for (config::JobOptions& job : folders.FolderSettings)
    for (const config::ParserKindRecord* r : kFolderParsers)
      if (presence->IsPresent(r->kind) && !HasParser(job, r->kind)) AddDefaultParser(r->kind, job);
  saveFolders();

  // 5-7: [Main] in memory.
  s.CloseSilent = CheckBox2->isChecked();
  s.Debug = CheckBox3->isChecked();
  // Without debug mode the flag is stored as false, even if the hidden box is still ticked.
  s.NativeAppVisible = s.Debug && CheckBox8->isChecked();
  s.CreateLogFiles = CheckBox5->isChecked();
  s.EnableClustering = CheckBox6->isChecked();
  s.ShowTrayIcon = CheckBox1->isChecked();
  if (port_) port_->ShowTrayIcon(s.ShowTrayIcon);
  s.FontsLookup = ComboBox1->currentIndex();
  // Only the change from off to on copies the global associations and parsers into every folder.
  // When the option was already on, the folders keep their own tables.
  if (!s.FolderSpecificConfig && CheckBox4->isChecked()) {
    const config::JobOptions& global = folders.DefaultFolderSettings;
    const config::ametki associations = global.ametki;
    const config::aparsers parsers = global.aparsers;
    for (config::JobOptions& job : folders.FolderSettings) {
      job.ametki = associations;
      job.aparsers = parsers;
    }
    // The folders were saved above with their former tables, so they are written a second time.
    saveFolders();
  }
  s.FolderSpecificConfig = CheckBox4->isChecked();
  // The default settings are a separate copy of one folder's settings, matched by input folder.
  // They are refreshed before publishing so that they carry the entries added above.
  for (const config::JobOptions& job : folders.FolderSettings)
    if (job.InputFolder == folders.DefaultFolderSettings.InputFolder) folders.DefaultFolderSettings = job;
  config::PublishFolderList(folders);
  s.LimitConversions = Service.RestartConversions;
  s.LimitConsecutiveErrors = Service.RestartErrors;

  // 8: the service.
  ServiceSteps();

  // 9-15
  if (port_) port_->UpdateParserCommands();
  s.TotalThreadsLimit = SpinEdit1->value();
  bool number = false;
  const int delay = Edit1->text().trimmed().toInt(&number);
  // Text that is not a whole number or does not fit an int falls back to 1000: "250" gives 250,
  // while "abc" and an empty edit give 1000.
  s.ScanningDelay = number ? delay : 1000;
  s.TicketResultRoots = resultRoots;
  // SaveSettings is given no values, so the edited copy has to be published before it is called.
  config::PublishSettings(s);
  if (!config::SaveSettings()) {
    Error("The settings could not be saved to tessaline.ini.");
    // The dialog stays open for another try. The colour scheme is not saved, while the settings
    // already published remain in memory.
    return;
  }
  SavedColorScheme() = PreviewColorScheme();
  SaveColorScheme();
  // Runs after the save and only with AutoCAD enabled; both the hook table and the function in it
  // may be absent.
  if (s.App(config::kAppAUTOCAD).Enabled)
    if (const auto hooks = kernel::Hooks(); hooks && hooks->InstallAutoCADPlotterConfigs)
      hooks->InstallAutoCADPlotterConfigs();
  if (parentWidget()) parentWidget()->update();
  if (port_) port_->RebuildParsersBar();
  kernel::NotifyServiceConfigChanged();
  // Saved: the dialog closes, also when a service step failed (it said so).
  accept();
}

// Makes the dialog available by its form name. The opener builds a new form for each call and
// returns true only when OK went through to accept.
void RegisterAdvancedDialogs() {
  RegisterOpener("TAdvancedSettings", [](OpenArgs& args) {
    TAdvancedSettings form(args.Port, args.Owner);
    return RunModal(form) == QDialog::Accepted;
  });
}

}  // namespace dialogs

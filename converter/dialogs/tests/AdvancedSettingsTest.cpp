// The advanced settings and the service dialogs: their controls, OK read
// back from the files it writes, every course of the starter service
// against an in-memory service manager and a recording starter, and the
// password checks against a private authentication stack.
#include <grp.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "converter/config/AppPresence.h"
#include "converter/config/UtilsLocks.h"
#include "converter/dialogs/AdvSettings.h"
#include "converter/dialogs/ServiceSettings.h"
#include "converter/dialogs/tests/DialogsFixture.h"
#include "platform/registry.h"
#include "platform/service.h"
#include "tests/support/QtTestSupport.h"

namespace dialogs {
namespace {

using dialogstest::Click;
using dialogstest::ExpectControls;
using kerneltest::ReadAll;
using kerneltest::WriteAll;
namespace service = platform::service;

// The service manager as the recording starter leaves it: each "/install"
// it ran adds the service with the account and start type it was given,
// each "/uninstall" removes it.
class StarterBackend : public service::FakeBackend {
public:
  explicit StarterBackend(std::string log) : log_(std::move(log)) {}
  // The starter runs as a separate process and can only leave lines in its log, so both queries
  // read new lines first and then answer as if the service manager had been changed directly.
  bool Exists(const std::string& name) override {
    Sync();
    return FakeBackend::Exists(name);
  }
  std::optional<service::Config> QueryConfig(const std::string& name) override {
    Sync();
    return FakeBackend::QueryConfig(name);
  }

private:
  void Sync() {
    std::ifstream in(log_);
    std::string line;
    // The log is read from the top each time and lines already handled are skipped. With done_ at
    // 2, only the third line (n = 2) and later ones take effect, so no install is applied twice. A
    // log that does not exist yet gives no lines.
    for (size_t n = 0; std::getline(in, line); ++n) {
      if (n < done_) continue;
      done_ = n + 1;
      if (line.rfind("/uninstall", 0) == 0) {
        Remove("tessaboot");
        continue;
      }
      Service s;
      // An install without an account switch means the superuser; a /servicestartname word
      // replaces this.
      s.config.account = "root";
      std::istringstream words(line);
      for (std::string w; words >> w;) {
        // The length includes the ".\" in front of the name, so "/servicestartname=.\alice" leaves
        // "alice".
        if (w.rfind("/servicestartname=", 0) == 0) s.config.account = w.substr(std::strlen("/servicestartname=.\\"));
        if (w == "/starttype=Manual") s.config.startType = service::StartType::kManual;
        if (w == "/starttype=Automatic") s.config.startType = service::StartType::kAutomatic;
        if (w == "/starttype=Disabled") s.config.startType = service::StartType::kDisabled;
      }
      Add("tessaboot", s);
    }
  }
  std::string log_;
  // Counts handled log lines. It belongs to one log file: a test that deletes the log also needs a
  // new backend.
  size_t done_ = 0;
};

class Advanced : public dialogstest::Installation {
protected:
  void SetUp() override {
    // Must come first, as the paths below are built on the root folder it prepares.
    Installation::SetUp();
    starter = root.path + "modules/tessaboot";
    // The recording starter: its words, one call a line; with a ".fail"
    // file beside it, it fails without doing anything.
    WriteAll(starter, "#!/bin/sh\n[ -e \"$0.fail\" ] && exit 1\nprintf '%s\\n' \"$*\" >> \"$0.log\"\n");
    ::chmod(starter.c_str(), 0755);
    backend = std::make_shared<StarterBackend>(starter + ".log");
    // The backend is shared by the whole process; the earlier one is kept so that TearDown can put
    // it back.
    previous = service::SetBackend(backend);
    group = Folder("group/");
    platform::registry::TRegistry hklm(platform::registry::Hive::LocalMachine);
    // Sends program shortcuts to a folder of this test, where the service tests look for
    // tessatune.desktop.
    ASSERT_TRUE(hklm.WriteString("SOFTWARE\\Varnel\\Tessaline", "GROUP_PATH", group));
  }
  void TearDown() override {
    // Detection and backend are process-wide, so both are reset here or the next test would
    // inherit them.
    SetParserDetection({});
    service::SetBackend(previous);
    Installation::TearDown();
  }
  // One line for each successful call. The tests read an empty result as "the starter was never
  // run".
  std::string StarterCalls() { return ReadAll(starter + ".log"); }
  // Everything OK may write: the settings, the folder files, the hives.
  std::map<std::string, std::string> Stored() {
    // Maps each path to its content, so comparing two of these maps notices added and deleted
    // files as well as changed ones.
    std::map<std::string, std::string> files;
    for (const char* folder : {"configs/", "registry/HKCU/"})
      for (const std::string& n : kerneltest::Names(root.path + folder))
        if (platform::fs::FileExists(root.path + folder + n)) files[folder + n] = ReadAll(root.path + folder + n);
    files["tessaline.ini"] = ReadAll(root.path + "tessaline.ini");
    return files;
  }

  std::string starter;
  std::string group;
  std::shared_ptr<StarterBackend> backend;
  std::shared_ptr<service::Backend> previous;
};

// refuseChanges makes the fake manager turn down changes to the service, which the "refused start
// type" course needs.
service::FakeBackend::Service Installed(service::Config config, bool refuseChanges = false) {
  service::FakeBackend::Service s;
  s.config = std::move(config);
  s.refuseChanges = refuseChanges;
  return s;
}

TEST_F(Advanced, EveryFormCarriesItsNamesAndCaptions) {
  TAdvancedSettings adv(&port);
  EXPECT_EQ(adv.windowTitle().toStdString(), " Advanced Settings");
  EXPECT_EQ(adv.size(), QSize(497, 419));
  // Each pair is an object name and the caption expected on it. Other tests find controls by these
  // same names, so a rename shows up here first.
  ExpectControls(adv, {{"GroupBox1", "  &Enable / Disable Parsers  "},
                       {"BitBtn3", "&Auto-Detect Installed Parsers..."},
                       {"GroupBox2", "  &Configuration"},
                       {"CheckBox4", "Folder-specific configuration"},
                       {"CheckBox1", "Show Tessaline Tray Icon"},
                       {"CheckBox2", "Don't prompt for closing confirmation"},
                       {"CheckBox5", "Create log file"},
                       {"SpeedButton1", "&log file settings..."},
                       {"CheckBox3", "Debug Mode"},
                       {"CheckBox8", "Native App Visible"},
                       {"CheckBox7", "Launch as Windows service"},
                       {"SpeedButton2", "c&onfigure"},
                       {"CheckBox6", "Enable clustering"},
                       {"Label1", "Fonts lookup:"},
                       {"ComboBox1", "use only built-in fonts"},
                       {"Label2", "Max Conversion Threads:"},
                       {"Label3", "Scan input folder(s) every"},
                       {"Label4", "ms"},
                       {"Label5", "Color Scheme:"},
                       {"Label6", "Result folders for callers:"},
                       {"Edit2", ""},
                       {"BitBtn2", "OK"},
                       {"BitBtn1", "Cancel"},
                       {"MSWord", "Microsoft Word"},
                       {"MSExcel", "Microsoft Excel"},
                       {"MSPowerPoint", "Microsoft PowerPoint"},
                       {"MSIE", "Microsoft Internet Explorer"},
                       {"MSProject", "Microsoft Project"},
                       {"MSVisio", "Microsoft Visio"},
                       {"MSPublisher", "Microsoft Publisher"},
                       {"MSSnapshot", "Microsoft Snapshot"},
                       {"Wordperfect", "Corel WordPerfect"},
                       {"CorelDraw", "CorelDraw"},
                       {"WordPro", "WordPro"},
                       {"TrueView", "Autodesk Design Review"},
                       {"SolidWorks", "SolidWorks"},
                       {"inDesign", "Adobe InDesign"},
                       {"Illustrator", "Adobe Illustrator"},
                       {"AutoCAD", "AutoCAD"},
                       {"Lotus123", "Lotus 1-2-3"},
                       {"OpenOffice", "OpenOffice"}});
  adv.show();
  QStringList colours;
  for (int i = 0; i < adv.ColorBox1->count(); ++i) colours << adv.ColorBox1->itemText(i);
  // The order matters beyond looks: the OK test picks a colour by position, and 6 must be Plum.
  EXPECT_EQ(colours.join(","), "None,Butter,Orange,Chocolate,Chameleon,Sky Blue,Plum,Scarlet Red,Aluminium,Gray");
  EXPECT_EQ(adv.SpinEdit1->minimum(), 1);
  EXPECT_EQ(adv.SpinEdit1->maximum(), 100);
  tessatest::ExpectScreenshot(adv, "TAdvancedSettings");
  adv.hide();

  // The dialog works on this object, so it is declared first and outlives it.
  ServiceFields fields;
  TServiceSettingsDLG svc(fields);
  EXPECT_EQ(svc.windowTitle().toStdString(), "Configure Windows Service");
  EXPECT_EQ(svc.size(), QSize(399, 232));
  ExpectControls(svc, {{"Label1", "Log On As account:"},
                       {"SpeedButton1", "Browse"},
                       {"Label2", "Password:"},
                       {"Label3", "Confirm Password:"},
                       {"Label4", "Startup type:"},
                       {"ComboBox1", "Automatic"},
                       {"CheckBox1", "Restart Service after"},
                       {"Edit4", "1000"},
                       {"Label5", "conversions"},
                       {"CheckBox2", "Restart Service after"},
                       {"Edit5", "10"},
                       {"Label6", "consecutive conversion errors"},
                       {"BitBtn1", "OK"},
                       {"BitBtn2", "Cancel"}});
  EXPECT_EQ(svc.Edit2->echoMode(), QLineEdit::Password);
  EXPECT_EQ(svc.Edit3->echoMode(), QLineEdit::Password);
  svc.show();
  tessatest::ExpectScreenshot(svc, "TServiceSettingsDLG");
  svc.hide();

  QLineEdit account;
  TBrowseUsersDLG browse(account);
  EXPECT_EQ(browse.windowTitle().toStdString(), "Select user");
  EXPECT_EQ(browse.size(), QSize(280, 282));
  ExpectControls(browse, {{"ListView1", "User name:"}, {"BitBtn1", "Select"}, {"BitBtn2", "Close"}});
  browse.show();
  // Nothing is selected yet; the account browser test further down shows the button coming alive
  // with a selection.
  EXPECT_FALSE(browse.BitBtn1->isEnabled());
  tessatest::ExpectScreenshot(browse, "TBrowseUsersDLG");
  browse.hide();

  TStopServiceFRM stop;
  EXPECT_EQ(stop.windowTitle().toStdString(), "Stopping service...");
  EXPECT_EQ(stop.size(), QSize(324, 72));
  ExpectControls(stop, {{"Label1", "Stopping tessaboot service..."}});
  EXPECT_TRUE(stop.windowFlags() & Qt::WindowStaysOnTopHint);
  // Together with staying on top, the missing close button keeps the notice in view while the
  // service stops.
  EXPECT_FALSE(stop.windowFlags() & Qt::WindowCloseButtonHint);
  stop.show();
  tessatest::ExpectScreenshot(stop, "TStopServiceFRM");
  stop.hide();
}

TEST_F(Advanced, ShowReadsTheSettingsAndItsButtonsFollowTheirBoxes) {
  config::UpdateSettings([](config::ProgramSettingsRec& s) {
    s.Debug = false;
    s.NativeAppVisible = true;  // not shown without debug mode
    s.CreateLogFiles = true;
    s.TotalThreadsLimit = 9;
    s.ScanningDelay = 2500;
    s.FontsLookup = 1;
    s.App(config::kAppVISIO).Enabled = true;
    s.LimitConversions = 300;
  });
  // SavedColorScheme gives access to shared state, so the test sets it before opening the form and
  // puts the plain scheme back at its end.
  SavedColorScheme() = ColorScheme{};  // hue 211, saturation 31, value 94: no named colour
  SavedColorScheme().Scheme = 2;
  TAdvancedSettings adv(&port);
  adv.show();
  EXPECT_TRUE(adv.App("MSVisio")->isChecked());
  EXPECT_FALSE(adv.App("MSWord")->isChecked());
  EXPECT_FALSE(adv.CheckBox3->isChecked());
  EXPECT_FALSE(adv.CheckBox8->isChecked());
  EXPECT_TRUE(adv.CheckBox8->isHidden());
  EXPECT_FALSE(adv.SpeedButton1->isHidden());
  EXPECT_TRUE(adv.SpeedButton2->isHidden());
  EXPECT_EQ(adv.SpinEdit1->value(), 9);
  EXPECT_EQ(adv.Edit1->text().toStdString(), "2500");
  EXPECT_EQ(adv.ComboBox1->currentIndex(), 1);
  EXPECT_EQ(adv.ColorBox1->currentText().toStdString(), "None");
  // With no service installed the fields fall back to the current user and an automatic start.
  EXPECT_EQ(adv.Service.Account, config::GetUserName());
  EXPECT_EQ(adv.Service.StartType, "Automatic");
  EXPECT_EQ(adv.Service.RestartConversions, 300);
  // The dependent controls react to the boxes at once, with no OK in between.
  adv.CheckBox3->setChecked(true);
  EXPECT_FALSE(adv.CheckBox8->isHidden());
  adv.CheckBox5->setChecked(false);
  EXPECT_TRUE(adv.SpeedButton1->isHidden());
  adv.CheckBox7->setChecked(true);
  EXPECT_FALSE(adv.SpeedButton2->isHidden());
  adv.hide();

  // An installed service: its account and start type, the placeholder.
  backend->Add("tessaboot", Installed({service::StartType::kManual, "root"}));
  adv.show();
  EXPECT_TRUE(adv.CheckBox7->isChecked());
  EXPECT_FALSE(adv.SpeedButton2->isHidden());
  EXPECT_EQ(adv.Service.Account, "SYSTEM");
  EXPECT_EQ(adv.Service.StartType, "Manual");
  // The form shows a fixed placeholder for an existing service. Left untouched, it means that the
  // password is to stay, which the service courses rely on.
  EXPECT_EQ(adv.Service.Password, kPasswordPlaceholder);
  adv.hide();
  // A disabled one counts as none.
  backend->Add("tessaboot", Installed({service::StartType::kDisabled, "daemon"}));
  adv.show();
  EXPECT_FALSE(adv.CheckBox7->isChecked());
  EXPECT_TRUE(adv.Service.Password.empty());
  adv.hide();
  SavedColorScheme() = ColorScheme{};
}

TEST_F(Advanced, OkStoresMainKeysColoursAndTheEnabledKindsInEveryFolder) {
  // A second folder without the text parser's entry.
  config::JobOptions second = AddFolderDirectly(Folder("second/IN/"));
  // Removes the text parser from one folder's file so that the check at the end can show OK
  // putting it back.
  std::erase_if(second.aparsers, [](const config::TParserInfo& p) { return p.ParserID == config::ParserKind::RtfTxt; });
  ASSERT_TRUE(config::SaveFolderConfigByID(second));
  LoadFolderList();
  // The text parser is marked as present in advance and so does not appear among the detected
  // kinds; only the two that get ticked below do.
  config::UpdateAppPresence([](config::ApplicationPresence& p) { p.SetPresent(config::ParserKind::RtfTxt, true); });
  std::vector<std::string> detected;
  ParserDetection detection;
  // Records which kinds OK asks about, in order, and reports only OpenOffice as installed. Visio
  // gets ticked, is not found, and must end up unticked and absent from the folder files.
  detection.DetectOne = [&](config::ParserKind kind) {
    detected.push_back(std::string(config::ParserKindText(kind)));
    return kind == config::ParserKind::OpenOffice;  // Visio is missing here
  };
  SetParserDetection(detection);

  config::UpdateSettings([](config::ProgramSettingsRec& s) {
    s.ScanningDelay = 3000;
    s.TicketResultRoots = {"/srv/a", "/srv/b c"};
  });
  TAdvancedSettings adv(&port, nullptr);
  adv.show();
  EXPECT_EQ(adv.Edit1->text().toStdString(), "3000");
  EXPECT_EQ(adv.Edit2->text().toStdString(), "/srv/a;/srv/b c");
  // A relative result folder is refused before anything is written.
  const auto before = Stored();
  // Split at the semicolons this leaves "/srv/a", "results" and an empty piece. The empty one is
  // ignored, and the relative one stops OK and is named in the message without its blanks.
  adv.Edit2->setText("/srv/a; results ;");
  adv.BitBtn2Click();
  EXPECT_NE(adv.result(), QDialog::Accepted);
  ASSERT_EQ(prompter.Calls.size(), 1u);
  EXPECT_EQ(prompter.Calls[0].caption, "Error");
  EXPECT_EQ(prompter.Calls[0].text, "Result folders for callers must be whole paths beginning with \"/\": results");
  EXPECT_EQ(Stored(), before);
  // Cleared so that the later check for no messages concerns only the second OK.
  prompter.Calls.clear();
  // Becomes two folders: empty pieces drop out and outer blanks are cut, but the blank inside
  // "/home/x y" stays.
  adv.Edit2->setText(" /srv/results/ ;; /home/x y ");
  adv.App("OpenOffice")->setChecked(true);
  adv.App("MSVisio")->setChecked(true);
  adv.CheckBox2->setChecked(true);
  adv.CheckBox3->setChecked(true);
  adv.CheckBox8->setChecked(true);
  adv.CheckBox5->setChecked(false);
  adv.CheckBox6->setChecked(true);
  adv.CheckBox1->setChecked(false);
  adv.ComboBox1->setCurrentIndex(2);
  adv.SpinEdit1->setValue(17);
  // Not a number. The saved delay is then expected to be 1000, not the 3000 that was set before.
  adv.Edit1->setText("soon");
  adv.ColorBox1->setCurrentIndex(6);  // Plum
  adv.ColorBox1Change();
  adv.Service.RestartConversions = 50;
  adv.Service.RestartErrors = 4;
  adv.BitBtn2Click();
  EXPECT_EQ(adv.result(), QDialog::Accepted);
  EXPECT_EQ(detected, (std::vector<std::string>{"VISIO", "OPENOFFICE"}));
  // The box is corrected on the form too, so it shows what was saved.
  EXPECT_FALSE(adv.App("MSVisio")->isChecked());
  EXPECT_TRUE(prompter.Calls.empty());
  EXPECT_GE(reloads->Await(1), 1);
  // Nothing about the service was changed, so OK must not run the starter.
  EXPECT_EQ(StarterCalls(), "");

  // tessaline.ini, read back whole.
  config::PublishSettings({});
  ASSERT_TRUE(config::LoadSettings());
  const auto s = config::Settings();
  EXPECT_TRUE(s->CloseSilent);
  EXPECT_TRUE(s->Debug);
  EXPECT_TRUE(s->NativeAppVisible);
  EXPECT_FALSE(s->CreateLogFiles);
  EXPECT_TRUE(s->EnableClustering);
  EXPECT_FALSE(s->ShowTrayIcon);
  EXPECT_EQ(s->FontsLookup, 2);
  EXPECT_EQ(s->TotalThreadsLimit, 17);
  EXPECT_EQ(s->ScanningDelay, 1000);
  EXPECT_EQ(s->TicketResultRoots, (std::vector<std::string>{"/srv/results/", "/home/x y"}));
  EXPECT_EQ(s->LimitConversions, 50);
  EXPECT_EQ(s->LimitConsecutiveErrors, 4);
  EXPECT_TRUE(s->App(config::kAppOPENOFFICE).Enabled);
  EXPECT_FALSE(s->App(config::kAppVISIO).Enabled);
  // An emptied list of result folders closes them again in the file.
  {
    TAdvancedSettings again(&port, nullptr);
    again.show();
    again.Edit2->setText(" ");
    again.BitBtn2Click();
    EXPECT_EQ(again.result(), QDialog::Accepted);
    config::PublishSettings({});
    ASSERT_TRUE(config::LoadSettings());
    EXPECT_TRUE(config::Settings()->TicketResultRoots.empty());
    // An empty list must remove the key altogether and not leave it with an empty value.
    EXPECT_EQ(ReadAll(root.path + "tessaline.ini").find("TicketResultRoots"), std::string::npos);
  }

  // The colours in the user's hive.
  platform::registry::TRegistry hkcu(platform::registry::Hive::CurrentUser);
  const char* key = "SOFTWARE\\Varnel\\Tessaline";
  EXPECT_EQ(hkcu.ReadInteger(key, "FColor"), 2);
  // The chosen colour is saved as three numbers and not by its name or position: Plum is 292, 35
  // and 48.
  EXPECT_EQ(hkcu.ReadInteger(key, "HColor"), 292);
  EXPECT_EQ(hkcu.ReadInteger(key, "SColor"), 35);
  EXPECT_EQ(hkcu.ReadInteger(key, "VColor"), 48);

  // Every folder file holds the enabled kinds' entries, none of Visio's.
  config::inFoldersIDA entries;
  // Reads the list from disk again. Two folders are expected, the fixture's own and the one added
  // above, and both must have been updated.
  config::ReadInputFolderList(entries);
  ASSERT_EQ(entries.size(), 2u);
  for (const config::inFolderID& e : entries) {
    const config::JobOptions job = ReadBack(e.ID);
    EXPECT_TRUE(HasParser(job, config::ParserKind::OpenOffice)) << e.Name;
    EXPECT_TRUE(HasParser(job, config::ParserKind::RtfTxt)) << e.Name;
    EXPECT_FALSE(HasParser(job, config::ParserKind::Visio)) << e.Name;
    dialogstest::ExpectValidXml(config::FolderConfigFileName(e.ID));
  }
  SavedColorScheme() = ColorScheme{};
}

TEST_F(Advanced, SwitchingFolderSpecificConfigurationOnCopiesTheGlobalTables) {
  config::JobOptions second = AddFolderDirectly(Folder("second/IN/"));
  // Cut to a single parser, so that a full table afterwards can only have come from the global
  // settings.
  second.aparsers.resize(1);
  ASSERT_TRUE(config::SaveFolderConfigByID(second));
  LoadFolderList();
  config::UpdateSettings([](config::ProgramSettingsRec& s) { s.FolderSpecificConfig = false; });
  // A copy by value, made before OK, so the comparison does not depend on what saving does to the
  // live list.
  const config::JobOptions global = config::FolderList()->DefaultFolderSettings;
  TAdvancedSettings adv(&port);
  adv.show();
  adv.CheckBox4->setChecked(true);
  // Turning the option on must leave each folder with complete tables of its own, since from then
  // on they are used in place of the shared ones.
  adv.BitBtn2Click();
  EXPECT_EQ(adv.result(), QDialog::Accepted);
  const config::JobOptions back = ReadBack(EntryOf(second.InputFolder).ID);
  EXPECT_EQ(back.aparsers.size(), global.aparsers.size());
  EXPECT_EQ(back.ametki.size(), global.ametki.size());
  config::PublishSettings({});
  ASSERT_TRUE(config::LoadSettings());
  EXPECT_TRUE(config::Settings()->FolderSpecificConfig);
}

// ---- the starter service ----

struct Course {
  // Used as the trace name, so a failed check tells which course it belongs to.
  const char* name;
  std::optional<service::Config> before;  // the service when the dialog opens
  bool tick;                              // "Launch as Windows service"
  std::string account, password, startType;  // typed in the service dialog (empty: as shown)
  // Puts the ".fail" file beside the starter, which then exits with an error and logs nothing.
  bool starterFails = false;
  bool refuseChanges = false;
  // Expected:
  std::string starterCalls;
  // Calls made on the service manager itself, in order and with "reload" left out.
  std::vector<std::string> managerCalls;
  std::optional<service::Config> after;
  // Written as caption|text. Where two boxes appear, as in the failed removal, they are joined by
  // a line break.
  std::string message;  // the one message box, empty for none
  // Whether the settings form was accepted. Even the failing courses expect this: a service error
  // is reported but does not hold the form open.
  bool closed = true;
  // Whether the program shortcut exists afterwards. It follows the tick and not the outcome, so a
  // failed install still has one.
  bool shortcut = false;
};

TEST_F(Advanced, EveryServiceCourseLeavesTheManagerAsReported) {
  using ST = service::StartType;
  // With the placeholder kept, only real differences reach the manager: a new start type gives one
  // starttype call, and no change gives none. In those calls 3 is manual and 4 is disabled. The
  // starter runs only to install or remove.
  const Course courses[] = {
      {"install as the superuser", std::nullopt, true, "system", "", "Manual", false, false,
       "/install /silent /starttype=Manual\n", {}, service::Config{ST::kManual, "root"}, "", true, true},
      {"install over a disabled service", service::Config{ST::kDisabled, "daemon"}, true, "system", "", "", false,
       false, "/install /silent /starttype=Automatic\n", {}, service::Config{ST::kAutomatic, "root"}, "", true, true},
      {"placeholder kept: only the start type", service::Config{ST::kAutomatic, "daemon"}, true, "", "", "Manual",
       false, false, "", {"starttype tessaboot 3"}, service::Config{ST::kManual, "daemon"}, "", true, true},
      {"placeholder kept, nothing changed", service::Config{ST::kManual, "daemon"}, true, "", "", "", false, false, "",
       {}, service::Config{ST::kManual, "daemon"}, "", true, true},
      {"reconfigured to the superuser", service::Config{ST::kAutomatic, "daemon"}, true, "system", "", "", false,
       false, "", {"account tessaboot root"}, service::Config{ST::kAutomatic, "root"}, "", true, true},
      {"removal", service::Config{ST::kAutomatic, "daemon"}, false, "", "", "", false, false, "/uninstall /silent\n",
       {"stop tessaboot", "remove tessaboot"}, std::nullopt,
       "Warning|Varnel tessaboot service will now be stopped and deleted!", true, false},
      {"a disabled service stays", service::Config{ST::kDisabled, "daemon"}, false, "", "", "", false, false, "", {},
       service::Config{ST::kDisabled, "daemon"}, "", true, false},
      {"failed install", std::nullopt, true, "system", "", "", true, false, "", {}, std::nullopt,
       "Error|The tessaboot service could not be installed!", true, true},
      {"failed removal", service::Config{ST::kAutomatic, "daemon"}, false, "", "", "", true, false, "",
       {"stop tessaboot"}, service::Config{ST::kAutomatic, "daemon"},
       "Warning|Varnel tessaboot service will now be stopped and deleted!\nError|The tessaboot service could not be "
       "removed!",
       true, false},
      {"refused start type", service::Config{ST::kAutomatic, "daemon"}, true, "", "", "Disabled", false, true, "",
       {"starttype tessaboot 4"}, service::Config{ST::kAutomatic, "daemon"},
       "Error|The start type of the tessaboot service could not be changed!", true, true},
  };
  for (const Course& c : courses) {
    SCOPED_TRACE(c.name);
    // A fresh backend for each course drops the old service, its call list and the count of
    // handled lines. The log is deleted with it, or the new backend would replay the previous
    // course.
    backend = std::make_shared<StarterBackend>(starter + ".log");
    service::SetBackend(backend);
    std::remove((starter + ".log").c_str());
    std::remove((group + "tessatune.desktop").c_str());
    if (c.starterFails) WriteAll(starter + ".fail", "");
    else std::remove((starter + ".fail").c_str());
    // A shortcut left from before, for the courses that remove it.
    if (!c.tick) {
      // Created beforehand so that its absence at the end proves a removal; without it the check
      // would pass even if OK did nothing.
      ASSERT_TRUE(config::CreateShortcut(group, root.path + "tessatune", "tessatune"));
    }
    if (c.before) backend->Add("tessaboot", Installed(*c.before, c.refuseChanges));
    prompter.Calls.clear();

    TAdvancedSettings adv(&port);
    adv.show();
    adv.CheckBox7->setChecked(c.tick);
    if (!c.account.empty()) adv.Service.Account = c.account;
    // An empty password normally means "as shown", but for the system account the emptiness has to
    // be written, because showing the form may have left the placeholder in the field.
    if (!c.password.empty() || c.account == "system") adv.Service.Password = c.password;
    if (!c.startType.empty()) adv.Service.StartType = c.startType;
    adv.BitBtn2Click();

    EXPECT_EQ(StarterCalls(), c.starterCalls);
    // Other processes can read a command line, so the password must not be passed on it.
    EXPECT_EQ(StarterCalls().find("/password"), std::string::npos);
    std::vector<std::string> calls;
    for (const std::string& call : backend->Calls())
      if (call != "reload") calls.push_back(call);
    EXPECT_EQ(calls, c.managerCalls);
    const auto now = backend->Get("tessaboot");
    // Stops the test on a mismatch, since the lines below read both values.
    ASSERT_EQ(now.has_value(), c.after.has_value());
    if (now) {
      EXPECT_EQ(now->config.account, c.after->account);
      EXPECT_EQ(now->config.startType, c.after->startType);
    }
    std::string messages;
    for (const auto& call : prompter.Calls) messages += (messages.empty() ? "" : "\n") + call.caption + "|" + call.text;
    EXPECT_EQ(messages, c.message);
    EXPECT_EQ(adv.result() == QDialog::Accepted, c.closed);
    // The box tells what the manager holds.
    EXPECT_EQ(adv.CheckBox7->isChecked(), now && now->config.startType != ST::kDisabled);
    EXPECT_EQ(platform::fs::FileExists(group + "tessatune.desktop"), c.shortcut);
    if (c.tick) {
      // readlink returns the length of the link's target, so 9 confirms both that the link exists
      // and that its target has nine characters; a missing link gives -1.
      EXPECT_EQ(::readlink((root.path + "tessatune").c_str(), std::array<char, 64>{}.data(), 64), 9);
      const auto r = tessatest::Run({"/usr/bin/desktop-file-validate", group + "tessatune.desktop"});
      // On a machine without the validator the command does not start, and the check is left out
      // instead of failing.
      if (r.started) {
        EXPECT_EQ(r.code, 0) << r.output;
      }
    }
    adv.hide();
  }
}

// Under `make run` the starter is the run's own: the dialogs show it as it
// runs, say why it cannot be changed, and OK (with the service dialog's OK
// in between) saves and closes without a call to it or a file for it.
TEST_F(Advanced, TheRunsOwnStarterIsShownUnchangeableAndOkStillCloses) {
  const std::string prefix = root.path + "configs/locks/tessaboot";
  service::RunRootSupervisor supervisor(prefix);
  // The supervisor has to hold the prefix and report a running service before the backend built on
  // the same prefix is asked about it.
  ASSERT_TRUE(supervisor.Take());
  supervisor.Report(true);
  service::SetBackend(service::MakeRunRootBackend(prefix));
  // The same text must appear as the tooltip of each locked control, so it is fetched once and
  // compared throughout.
  const std::string why = config::ServiceConfigurationRefusal("tessaboot");
  ASSERT_NE(why.find("make run"), std::string::npos) << why;
  // The second round opens a new form after the first one's OK, to show that saving has not
  // changed how the starter appears.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    prompter.Calls.clear();
    TAdvancedSettings adv(&port);
    adv.show();
    EXPECT_TRUE(adv.CheckBox7->isChecked());
    EXPECT_FALSE(adv.CheckBox7->isEnabled());
    EXPECT_EQ(adv.CheckBox7->toolTip().toStdString(), why);
    ASSERT_TRUE(adv.SpeedButton2->isVisible());
    EXPECT_EQ(adv.Service.StartType, "Manual");
    // A user's clicks on the box change nothing.
    QTest::mouseClick(adv.CheckBox7, Qt::LeftButton);
    QTest::mouseClick(adv.CheckBox7, Qt::LeftButton);
    EXPECT_TRUE(adv.CheckBox7->isChecked());
    bool shown = false;
    // Registered inside the loop because it captures this round's own "shown" flag by reference.
    scripts.On("TServiceSettingsDLG", [&](QDialog& d) {
      shown = true;
      // All account, password and start type controls must be locked, each with the reason on it.
      for (const char* name : {"Edit1", "Edit2", "Edit3", "ComboBox1", "SpeedButton1"}) {
        EXPECT_FALSE(Control<QWidget>(d, name)->isEnabled()) << name;
        EXPECT_EQ(Control<QWidget>(d, name)->toolTip().toStdString(), why) << name;
      }
      EXPECT_EQ(Control<QComboBox>(d, "ComboBox1")->currentText().toStdString(), "Manual");
      // The restart limits are the converter's and still apply.
      Control<QCheckBox>(d, "CheckBox2")->setChecked(true);
      Control<QLineEdit>(d, "Edit5")->setText("7");
      Click(d, "BitBtn1");
    });
    QTest::mouseClick(adv.SpeedButton2, Qt::LeftButton);
    EXPECT_TRUE(shown);
    EXPECT_EQ(adv.Service.StartType, "Manual");
    EXPECT_EQ(adv.Service.RestartErrors, 7);
    adv.BitBtn2Click();
    EXPECT_EQ(adv.result(), QDialog::Accepted);
    // The text after << is evaluated only if the check fails, and then there is at least one call
    // to show.
    EXPECT_TRUE(prompter.Calls.empty()) << prompter.Calls[0].text;
    EXPECT_EQ(config::Settings()->LimitConsecutiveErrors, 7);
    adv.hide();
  }
  EXPECT_EQ(StarterCalls(), "");
  // Neither the program link nor its shortcut may appear, unlike in the courses above where
  // ticking creates both.
  EXPECT_FALSE(std::filesystem::exists(root.path + "tessatune"));
  EXPECT_FALSE(platform::fs::FileExists(group + "tessatune.desktop"));
  // Still running as it was.
  std::string state;
  EXPECT_EQ(config::GetServiceStatusText("", "tessaboot", state), 4);
  EXPECT_FALSE(platform::fs::FileExists(prefix + ".want"));
}

TEST_F(Advanced, AnInvalidPasswordIsRefusedBeforeAnythingIsWritten) {
  // An account whose password no authentication stack accepts.
  const std::map<std::string, std::string> before = Stored();
  TAdvancedSettings adv(&port);
  adv.show();
  adv.CheckBox7->setChecked(true);
  // This and the next lines change something in each area OK would save: a setting, a parser and
  // the colours. A save that began before the password check would show up in the comparison with
  // "before".
  adv.CheckBox2->setChecked(!adv.CheckBox2->isChecked());
  adv.App("OpenOffice")->setChecked(true);
  adv.ColorBox1->setCurrentIndex(3);
  adv.ColorBox1Change();
  adv.Service.Account = "nobody";
  adv.Service.Password = "not the password";
  bool serviceDialogShown = false;
  // After the refusal OK opens the service dialog so the user can correct the entry. The script
  // checks that it shows the refused account and then cancels, which must leave the form open.
  scripts.On("TServiceSettingsDLG", [&](QDialog& d) {
    serviceDialogShown = true;
    EXPECT_EQ(Control<QLineEdit>(d, "Edit1")->text().toStdString(), "nobody");
    d.reject();
  });
  adv.BitBtn2Click();
  EXPECT_TRUE(serviceDialogShown);
  ASSERT_EQ(prompter.Calls.size(), 1u);
  EXPECT_EQ(prompter.Calls[0].caption, "Error");
  EXPECT_EQ(prompter.Calls[0].text, "Please enter a valid password!");
  EXPECT_NE(adv.result(), QDialog::Accepted);
  EXPECT_EQ(Stored(), before);
  EXPECT_EQ(StarterCalls(), "");
  EXPECT_FALSE(platform::fs::FileExists(group + "tessatune.desktop"));
  EXPECT_FALSE(platform::fs::FileExists(root.path + "tessatune"));
  // The running converter must not be told to reload either, as nothing was saved.
  EXPECT_EQ(reloads->Await(0), 0);
  adv.hide();
  // The colour choice had altered the shared preview; this returns it to the saved scheme for the
  // tests that follow.
  PreviewColorScheme() = SavedColorScheme();
}

// ---- the service dialog ----

TEST_F(Advanced, ServiceDialogStoresTheAccountAndLimitsAsTyped) {
  // The password fields are locked only when the account is plainly "system" in either case. The
  // "Local System" spellings, with or without blanks, leave them open and are turned into "system"
  // by OK.
  struct Case {
    const char* typed;
    const char* stored;
    bool passwordsEnabled;
  } accounts[] = {{"Local System", "system", true},  {"LOCALSYSTEM", "system", true},
                  {"SYSTEM", "system", false},       {"system", "system", false},
                  {" local system ", "system", true}};
  for (const Case& c : accounts) {
    SCOPED_TRACE(c.typed);
    ServiceFields fields;
    fields.Account = c.typed;
    fields.Password = "kept as typed";
    TServiceSettingsDLG dlg(fields);
    dlg.show();
    EXPECT_EQ(dlg.Edit2->isEnabled(), c.passwordsEnabled);
    EXPECT_EQ(dlg.Edit3->isEnabled(), c.passwordsEnabled);
    Click(dlg, "BitBtn1");
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(fields.Account, c.stored);
    // OK does not wipe the password for the system account.
    EXPECT_EQ(fields.Password, "kept as typed");
  }
  // 0 stands for no limit. It is stored when the box is unticked, even with 25 in the field, and
  // when the text is negative or not a number.
  struct Limit {
    bool ticked;
    const char* text;
    int stored;
  } limits[] = {{true, "25", 25}, {true, "abc", 0}, {true, "-5", 0}, {false, "25", 0}};
  for (const Limit& l : limits) {
    SCOPED_TRACE(l.text);
    ServiceFields fields;
    fields.Account = "system";
    fields.StartType = "Disabled";
    TServiceSettingsDLG dlg(fields);
    dlg.show();
    // The start types are listed as automatic, manual and disabled, so 2 is the last of them.
    EXPECT_EQ(dlg.ComboBox1->currentIndex(), 2);
    dlg.CheckBox1->setChecked(l.ticked);
    dlg.Edit4->setText(l.text);
    dlg.CheckBox2->setChecked(l.ticked);
    dlg.Edit5->setText(l.text);
    EXPECT_EQ(dlg.Edit4->isEnabled(), l.ticked);
    Click(dlg, "BitBtn1");
    EXPECT_EQ(fields.RestartConversions, l.stored);
    EXPECT_EQ(fields.RestartErrors, l.stored);
    EXPECT_EQ(fields.StartType, "Disabled");
  }
  // The placeholder for the service's own account needs no logon.
  ServiceFields kept;
  kept.Account = "daemon";
  kept.Password = std::string(kPasswordPlaceholder);
  kept.StartType = "Manual";
  kept.RestartConversions = 7;
  TServiceSettingsDLG dlg(kept);
  dlg.show();
  EXPECT_EQ(dlg.Edit2->text().toStdString(), kPasswordPlaceholder);
  EXPECT_EQ(dlg.Edit3->text().toStdString(), kPasswordPlaceholder);
  EXPECT_TRUE(dlg.CheckBox1->isChecked());
  EXPECT_EQ(dlg.Edit4->text().toStdString(), "7");
  // The same account in other letter case: it still counts as the service's own, so the
  // placeholder is accepted with no logon, and the name is stored as "daemon".
  dlg.Edit1->setText("Daemon");
  Click(dlg, "BitBtn1");
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(kept.Account, "daemon");
  EXPECT_EQ(kept.Password, kPasswordPlaceholder);
  EXPECT_TRUE(prompter.Calls.empty());
}

TEST_F(Advanced, AccountBrowserListsTheSuperuserThenTheAdministrators) {
  std::vector<std::string> expected{"SYSTEM"};
  // gr_mem ends with a null pointer. On a machine without a sudo group only the superuser is
  // expected.
  if (const ::group* g = ::getgrnam("sudo"))
    for (char** m = g->gr_mem; *m; ++m) expected.emplace_back(*m);
  QLineEdit account("someone");
  TBrowseUsersDLG browse(account);
  browse.show();
  std::vector<std::string> shown;
  for (int i = 0; i < browse.ListView1->topLevelItemCount(); ++i)
    shown.push_back(browse.ListView1->topLevelItem(i)->text(0).toStdString());
  EXPECT_EQ(shown, expected);
  std::vector<std::string> elsewhere;
  // Accounts of another computer cannot be listed, and the result is an empty list, not the local
  // one.
  ListAdministratorAccounts(elsewhere, "another-computer");
  EXPECT_TRUE(elsewhere.empty());
  browse.ListView1->topLevelItem(0)->setSelected(true);
  EXPECT_TRUE(browse.BitBtn1->isEnabled());
  // Select writes the chosen name into the line edit given to the constructor, replacing
  // "someone".
  Click(browse, "BitBtn1");
  EXPECT_EQ(account.text().toStdString(), "SYSTEM");
  EXPECT_EQ(browse.result(), QDialog::Accepted);
}

// ---- the password checks under a private authentication stack ----

bool UnderPamWrapper() { return std::getenv("ADVANCED_PAM_HELPER") != nullptr; }

// Runs under the wrapper only: "alice" logs on with "right horse".
TEST_F(Advanced, PamHelperServiceDialogChecks) {
  if (!UnderPamWrapper()) GTEST_SKIP() << "run under the authentication wrapper only";
  // One attempt in the service dialog. The refused ones are blanks only, a confirmation that
  // differs, a wrong password, and the placeholder for an account other than the service's own.
  struct Case {
    const char* account;
    const char* password;
    const char* confirm;
    const char* message;  // nullptr: accepted
  };
  // A named string because the table keeps a pointer to its characters, which must stay valid
  // through the whole loop.
  static const std::string placeholder(kPasswordPlaceholder);
  const Case cases[] = {
      {"alice", "   ", "   ", "Please enter a valid password!"},
      {"alice", "right horse", "right hors", "Confirmation password does not match! Please start over and enter the "
                                             "password again."},
      {"alice", "wrong", "wrong", "Please enter a valid password!"},
      {"bob", placeholder.c_str(), placeholder.c_str(), "Please enter a valid password!"},
      {"alice", "right horse", "right horse", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    ServiceFields fields;
    fields.Account = "daemon";
    // The service belongs to "daemon" in each attempt, so the placeholder would be valid for that
    // account but not for "bob".
    fields.Password = placeholder;
    TServiceSettingsDLG dlg(fields);
    dlg.show();
    dlg.Edit1->setText(c.account);
    dlg.Edit2->setText(c.password);
    dlg.Edit3->setText(c.confirm);
    prompter.Calls.clear();
    Click(dlg, "BitBtn1");
    if (c.message) {
      ASSERT_EQ(prompter.Calls.size(), 1u);
      EXPECT_EQ(prompter.Calls[0].caption, "Error");
      EXPECT_EQ(prompter.Calls[0].text, c.message);
      // A refusal keeps the dialog open, empties both password fields and leaves the caller's
      // values untouched, so a later cancel loses nothing.
      EXPECT_TRUE(dlg.isVisible());
      EXPECT_TRUE(dlg.Edit2->text().isEmpty());
      EXPECT_TRUE(dlg.Edit3->text().isEmpty());
      // Without an active window Qt reports no focused widget at all, and that case is accepted.
      EXPECT_TRUE(dlg.Edit2->hasFocus() || !QApplication::focusWidget());
      EXPECT_EQ(fields.Account, "daemon");
      EXPECT_EQ(fields.Password, kPasswordPlaceholder);
    } else {
      EXPECT_TRUE(prompter.Calls.empty());
      EXPECT_EQ(fields.Account, "alice");
      EXPECT_EQ(fields.Password, "right horse");
    }
    dlg.hide();
  }
}

TEST_F(Advanced, PamHelperInstallsForACheckedAccount) {
  if (!UnderPamWrapper()) GTEST_SKIP() << "run under the authentication wrapper only";
  TAdvancedSettings adv(&port);
  adv.show();
  adv.CheckBox7->setChecked(true);
  adv.Service.Account = "alice";
  // Wrong on purpose, so the first OK must open the service dialog, where the script types the
  // correct password.
  adv.Service.Password = "wrong";
  scripts.On("TServiceSettingsDLG", [](QDialog& d) {
    Control<QLineEdit>(d, "Edit2")->setText("right horse");
    Control<QLineEdit>(d, "Edit3")->setText("right horse");
    Click(d, "BitBtn1");
  });
  adv.BitBtn2Click();
  // Correcting the password does not continue the interrupted OK: nothing is installed and the
  // form stays open until OK is pressed again.
  EXPECT_EQ(StarterCalls(), "");
  EXPECT_NE(adv.result(), QDialog::Accepted);
  EXPECT_EQ(adv.Service.Password, "right horse");
  adv.BitBtn2Click();
  EXPECT_EQ(adv.result(), QDialog::Accepted);
  // The account is passed to the starter, but no password switch is.
  EXPECT_EQ(StarterCalls(), "/install /silent /servicestartname=.\\alice /starttype=Automatic\n");
  ASSERT_TRUE(backend->Get("tessaboot"));
  EXPECT_EQ(backend->Get("tessaboot")->config.account, "alice");
  adv.hide();
}

TEST_F(Advanced, PasswordChecksRunAgainstAPrivateAuthenticationStack) {
  // Keeps a run that already has the wrapper from starting yet another one.
  if (UnderPamWrapper()) GTEST_SKIP() << "the helper itself";
  platform::ids::TempDir dir("pam");
  tessatest::RunOptions options;
  options.environment =
      tessatest::PamWrapperEnvironment(dir.path(), "alice:right horse:tessaline\nbob:other:tessaline\n");
  // An empty environment means the wrapper library is not there, and the test is skipped, not
  // failed.
  if (options.environment.empty()) GTEST_SKIP() << "no PAM test wrapper (libpam-wrapper)";
  options.environment.push_back("ADVANCED_PAM_HELPER=1");
  options.timeLimitSeconds = 300;
  // Starts this same test program again with only the helper tests selected, because the wrapper
  // has to be in the environment when the process begins.
  const auto r = tessatest::Run({"/proc/self/exe", "--gtest_filter=Advanced.PamHelper*"}, options);
  EXPECT_EQ(r.code, 0) << r.output;
  // The exit code alone is not enough, as skipped helpers also end with 0. The number must be
  // raised when another PamHelper test is added.
  EXPECT_NE(r.output.find("[  PASSED  ] 2 tests"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace dialogs

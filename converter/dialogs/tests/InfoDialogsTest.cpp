// The log-file settings, the About box and the detection window.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <filesystem>

#include "platform/browser.h"
#include "platform/process.h"
#include "converter/config/ParserKind.h"
#include "converter/dialogs/About.h"
#include "converter/dialogs/AdvSettings.h"
#include "converter/dialogs/DetectInstalledParsersFrm.h"
#include "converter/dialogs/LogFilesDLG.h"
#include "converter/dialogs/tests/DialogsFixture.h"
#include "platform/registry.h"
#include "tests/fakes/ScriptedAutomation.h"
#include "tests/support/QtTestSupport.h"

namespace dialogstest {
namespace {

using dialogs::Control;
namespace automation = platform::automation;
// Opens the log file settings and the About box by form name, with a script registered beforehand
// that acts on the open dialog, and then checks the registry, the published program paths and the
// calls the prompter recorded. SetUp() registers the dialogs, which has to happen before
// OpenForm() can find them, and each script has to close its dialog so that the call returns. The
// detection window is handled apart: it is built directly for its looks, and created through
// CreateDetectionWindow() for the run started from the advanced settings. Registry reads use the
// key below.
constexpr const char* kKey = "SOFTWARE\\Varnel\\Tessaline";

// Knows only labels and buttons. Any other widget gives "", so the entries for TntEdit1 and Panel1
// in the tables check that the control exists, not what it holds.
std::string CaptionOf(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text().toStdString();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text().toStdString();
  return "";
}

// Makes a new registry object for each read, so a test compares what is stored at that moment and
// not what the dialog shows.
std::optional<std::string> Stored(const char* name) {
  return platform::registry::TRegistry(platform::registry::Hive::LocalMachine).ReadString(kKey, name);
}

class InfoDialogs : public Installation {
protected:
  // The script is registered first because OpenForm() returns only once the dialog is closed. The
  // result is true after an accepted OK and false after Cancel or a reject.
  bool OpenLogFiles(std::function<void(QDialog&)> script) {
    scripts.On("TLogFilesFRM", std::move(script));
    dialogs::OpenArgs args;
    return dialogs::OpenForm("TLogFilesFRM", args);
  }
  static void Type(QDialog& d, const char* box, const std::string& text) {
    Control<QLineEdit>(d, box)->setText(QString::fromStdString(text));
  }
  static std::string Box(QDialog& d, const char* box) { return Control<QLineEdit>(d, box)->text().toStdString(); }

  // The base class prepares the installation the dialogs work on, so it runs before they are
  // registered; an override that left it out would skip that step.
  void SetUp() override {
    Installation::SetUp();
    dialogs::RegisterInfoDialogs();
  }
};

TEST_F(InfoDialogs, FormsCarryTheirNamesCaptionsAndPictures) {
  struct Form {
    const char* form;
    std::string caption;
    QSize size;
    std::vector<std::pair<const char*, std::string>> controls;
  };
  const std::vector<Form> forms = {
      {"TLogFilesFRM", "Log files settings...", QSize(491, 157),
       {{"Label2", "Log file name:"}, {"Label1", "Log files directory:"}, {"Button1", "Browse..."},
        {"BitBtn1", "OK"}, {"BitBtn2", "Cancel"}, {"BitBtn3", "Defaults..."}, {"TntEdit1", ""}, {"TntEdit2", ""},
        {"Panel1", ""}}},
      {"TAboutForm", "  About Tessaline", QSize(),
       {{"Label1", "Varnel Tessaline v" + kernel::ProgramVersion}, {"Label2", kernel::kMakerWebAddress},
        {"BitBtn1", "OK"}, {"Panel1", ""}}},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.form);
    // Capturing the loop's entry by reference is enough, as OpenForm() runs the script within the
    // same pass.
    scripts.On(f.form, [&](QDialog& d) {
      EXPECT_EQ(d.windowTitle().toStdString(), f.caption);
      // A default QSize() is invalid and means that the table sets no size, as for the About box.
      if (f.size.isValid()) {
        EXPECT_EQ(d.size(), f.size);
      }
      for (const auto& [name, caption] : f.controls) {
        QWidget* w = Control<QWidget>(d, name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(CaptionOf(w), caption) << name;
      }
      tessatest::ExpectScreenshot(d, f.form);
      // Comes last because OK closes the dialog.
      Click(d, "BitBtn1");
    });
    dialogs::OpenArgs args;
    dialogs::OpenForm(f.form, args);
  }

  dialogs::TDetectParsersFrm detect;
  EXPECT_EQ(detect.objectName().toStdString(), "TDetectParsersFrm");
  EXPECT_EQ(detect.windowTitle().toStdString(), "Detecting Installed Parsers...");
  EXPECT_EQ(detect.size(), QSize(384, 78));
  EXPECT_EQ(detect.Label1->text().toStdString(), "Label1");
  EXPECT_FALSE(detect.isVisible());
  // The text is trimmed and the label centred again for its new width. With the window 384 wide, a
  // label 150 wide would have to start at (384 - 150) / 2 = 117.
  detect.SetStatusText("  Detecting Microsoft Word...  ");
  EXPECT_EQ(detect.Label1->text().toStdString(), "Detecting Microsoft Word...");
  EXPECT_EQ(detect.Label1->x(), (detect.width() - detect.Label1->width()) / 2);
  tessatest::ExpectScreenshot(detect, "TDetectParsersFrm");
}

// Opens the dialog three times over the same stored values, so each part starts from what the one
// before it left: a full change, a change with a blank pattern, and a cancelled one.
TEST_F(InfoDialogs, LogSettingsAreStoredAndTakeEffect) {
  const std::string folder = Folder("newlogs/");
  ASSERT_TRUE(OpenLogFiles([&](QDialog& d) {
    EXPECT_EQ(Box(d, "TntEdit1"), config::ProgramPaths()->LOGS_PATH);
    EXPECT_EQ(Box(d, "TntEdit2"), "YYYYMMDD");
    // Typed without the closing slash; the checks after OK expect the folder with it, both in the
    // registry and in the published paths.
    Type(d, "TntEdit1", root.path + "newlogs");
    // The outer blanks are stored as typed and dropped only when a log name is built, so both
    // forms appear in the checks below.
    Type(d, "TntEdit2", " yyyy-mm ");
    Click(d, "BitBtn1");
  }));
  EXPECT_EQ(Stored("LOGS_PATH"), folder);
  EXPECT_EQ(Stored("LOGS_NAME"), " yyyy-mm ");
  EXPECT_EQ(config::ProgramPaths()->LOGS_PATH, folder);
  // Loads the paths again, so the log name below is checked after a reload and not only after the
  // dialog's own update.
  config::LoadProgramPaths();
  // Taken once and used for both names, so the clock cannot pass into another month between them.
  const auto moment = std::chrono::system_clock::now();
  // The log call reads the pattern without its blanks.
  EXPECT_EQ(kernel::LogFileName(moment), folder + kernel::FormatDateTime("yyyy-mm", moment) + ".log");

  // A pattern of blanks is not stored; the folder is.
  ASSERT_TRUE(OpenLogFiles([&](QDialog& d) {
    EXPECT_EQ(Box(d, "TntEdit2"), " yyyy-mm ");
    // OK still succeeds with this pattern; the earlier one simply stays in the registry.
    Type(d, "TntEdit2", "   ");
    Click(d, "BitBtn1");
  }));
  EXPECT_EQ(Stored("LOGS_NAME"), " yyyy-mm ");

  // Defaults, the folder picker, then Cancel: nothing changes.
  prompter.Paths = {root.path + "picked"};
  // Defaults and the picker fill only the boxes; nothing reaches the registry before OK. The
  // picked path gains its closing slash as soon as it is put into the box.
  EXPECT_FALSE(OpenLogFiles([&](QDialog& d) {
    Click(d, "BitBtn3");
    EXPECT_EQ(Box(d, "TntEdit1"), root.path + "LogFiles/");
    EXPECT_EQ(Box(d, "TntEdit2"), "YYYYMMDD");
    Click(d, "Button1");
    EXPECT_EQ(Box(d, "TntEdit1"), root.path + "picked/");
    Click(d, "BitBtn2");
  }));
  // Guards the back() calls below, which are undefined on an empty list.
  ASSERT_FALSE(prompter.Calls.empty());
  EXPECT_EQ(prompter.Calls.back().what, "PickFolder");
  EXPECT_EQ(prompter.Calls.back().caption, "Select log files destination folder");
  EXPECT_EQ(Stored("LOGS_PATH"), folder);
  EXPECT_EQ(Stored("LOGS_NAME"), " yyyy-mm ");
}

TEST_F(InfoDialogs, AMissingFolderOrAnUnwritableKeyIsSaidAndTheDialogStaysOpen) {
  // Kept as an optional, so the final comparison also holds if no value was stored at the start.
  const std::optional<std::string> before = Stored("LOGS_PATH");
  const std::string hive = root.path + "registry/HKLM/hive.reg";
  struct Case {
    std::string name;
    // A function and not a ready path, so that the hive is moved aside only when its own case runs
    // and not while the table is built.
    std::function<std::string()> folder;  // prepares the case, gives the folder typed
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing folder", [&] { return root.path + "nowhere"; }, "does not exist"},
      {"unwritable key",
       [&] {
         // A hive that cannot be read is never written, even by the superuser.
         std::filesystem::rename(hive, hive + ".saved");
         // Takes the name the rename has just freed; a directory cannot be read as a hive file.
         std::filesystem::create_directory(hive);
         // This folder exists, so the dialog gets past the folder check and the failure comes from
         // storing.
         return Folder("logs2/");
       },
       "Unable to store the log file settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompter.Calls.clear();
    const std::string typed = c.folder();
    EXPECT_FALSE(OpenLogFiles([&](QDialog& d) {
      Type(d, "TntEdit1", typed);
      Click(d, "BitBtn1");
      // OK must not close the dialog here, and the result stays Rejected because nothing accepted
      // it.
      EXPECT_TRUE(d.isVisible());
      EXPECT_EQ(d.result(), QDialog::Rejected);
      // Ends the dialog from the script; without it OpenForm() would not return.
      d.reject();
    }));
    ASSERT_EQ(prompter.Calls.size(), 1u);
    EXPECT_EQ(prompter.Calls[0].what, "Message");
    EXPECT_NE(prompter.Calls[0].text.find(c.message), std::string::npos) << prompter.Calls[0].text;
  }
  // The directory has to go before the hive can take its name back, and only then can the stored
  // value be read for the last check.
  std::filesystem::remove(hive);
  std::filesystem::rename(hive + ".saved", hive);
  EXPECT_EQ(Stored("LOGS_PATH"), before);
}

// The whole path runs inside the script: hover effect, fonts, the click on the address, then OK.
// The address goes to the prompter, which records it.
TEST_F(InfoDialogs, TheAboutBoxOpensTheMakersAddress) {
  scripts.On("TAboutForm", [&](QDialog& d) {
    auto* link = Control<QLabel>(d, "Label2");
    QEvent enter(QEvent::Enter);
    // sendEvent() delivers at once and does not take ownership, so an event on the stack is fine
    // and the font can be checked on the next line.
    QCoreApplication::sendEvent(link, &enter);
    EXPECT_TRUE(link->font().underline());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(link, &leave);
    EXPECT_FALSE(link->font().underline());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(Control<QLabel>(d, "Label1")->font().bold());
    QTest::mouseClick(link, Qt::LeftButton);
    Click(d, "BitBtn1");
  });
  dialogs::OpenArgs args;
  EXPECT_TRUE(dialogs::OpenForm("TAboutForm", args));
  // Exactly one call: moving the pointer over the link must not open the address, only the click.
  ASSERT_EQ(prompter.Calls.size(), 1u);
  EXPECT_EQ(prompter.Calls[0].what, "OpenAddress");
  EXPECT_EQ(prompter.Calls[0].text, kernel::kMakerWebAddress);
  EXPECT_NE(kernel::ProducerText().find(std::string("(") + kernel::kMakerWebAddress + ")"), std::string::npos);
}

TEST_F(InfoDialogs, AutoDetectTicksTheAdvancedBoxesAndClosesTheWindow) {
  auto log = std::make_shared<fakes::AutomationLog>();
  auto word = std::make_shared<fakes::ScriptedObject>(log, "word");
  // The fake answers what detection asks of Word: its version, and Quit to end it.
  word->Returns("Version", "16.0");
  word->On("Quit", [](const std::vector<automation::Variant>&) { return automation::Variant(); });
  fakes::ScopedClass wordClass("Word.Application", word);

  // The advanced settings' auto-detect button, with the detection window
  // the window roles create.
  dialogs::CreateDetectionWindow();
  dialogs::TAdvancedSettings advanced(nullptr, nullptr);
  std::vector<config::ParserKind> detected;
  for (const config::ParserKindRecord& r : config::ParserKindRecords())
    if (r.autoDetectPlace > 0) detected.push_back(r.kind);
  // All boxes are ticked beforehand, so a cleared box afterwards shows that detection cleared it
  // and not that it was never set.
  for (const config::ParserKind kind : detected)
    advanced.App(std::string(config::RecordOf(kind).box.name))->setChecked(true);
  advanced.BitBtn3Click();
  auto& detect = dialogs::ProcessForm<dialogs::TDetectParsersFrm>();
  // The window is closed but keeps its last text, which shows that the search went on to its last
  // product.
  EXPECT_FALSE(detect.isVisible());
  EXPECT_EQ(detect.Label1->text().toStdString(), "Detecting OpenOffice...");
  // Web pages are found where the browser layer's program is; report
  // snapshots always, since without a viewer the parser draws their pages.
  const bool browser = platform::process::FindProgram(platform::browser::BrowserOptions{}.program).has_value();
  // One result for each kind with a detection place above 0, so none is skipped and no other kind
  // is reported.
  ASSERT_EQ(detect.DetectorResults.size(), detected.size());
  for (const auto& [kind, present] : detect.DetectorResults) {
    const std::string name(config::RecordOf(kind).box.name);
    // Word is found through the fake class. On a machine without the browser program, only Word
    // and Snapshot keep their ticks.
    const bool found = kind == config::ParserKind::Word || kind == config::ParserKind::Snapshot ||
                       (kind == config::ParserKind::HTML && browser);
    EXPECT_EQ(advanced.App(name)->isChecked(), found) << name;
    EXPECT_EQ(present, found) << name;
  }
  // Both hooks are set for the whole process, so they are cleared before the objects of this test
  // go away.
  kernel::SetDetectionProgress(nullptr);
  dialogs::SetParserDetection({});
}

}  // namespace
}  // namespace dialogstest

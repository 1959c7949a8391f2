// Application detection against scripted applications, and the real
// installation run finding the office suite.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "converter/config/AppPresence.h"
#include "converter/config/ParserKind.h"
#include "converter/config/ProgramSettings.h"
#include "converter/kernel/DetectInstalledParsers.h"
#include "converter/kernel/Kernel.h"
#include "platform/browser.h"
#include "platform/fs.h"
#include "platform/office_suite.h"
#include "platform/process.h"
#include "tests/fakes/ScriptedAutomation.h"
#include "tests/support/InstallRoot.h"

namespace kernel {
namespace {

namespace automation = platform::automation;
using fakes::ScopedClass;
using fakes::ScriptedObject;

// The detection window as a record of what it was asked.
class RecordingProgress : public DetectionProgress {
public:
  // Pumping leaves no trace, so Lines holds just "show" and the status texts in the order they
  // came, and tests can index it from 0.
  void ProcessMessages() override {}
  void ShowIfHidden() override { Lines.push_back("show"); }
  void SetStatusText(const std::string& text) override { Lines.push_back(text); }
  std::vector<std::string> Lines;
};

// Googletest builds a new fixture for each test, so settings, log and registered classes start
// afresh. Members are destroyed in reverse order: classes_ goes first, while the call log, the
// progress record and the root still exist.
class Detection : public ::testing::Test {
public:
  void SetUp() override {
    // The file has to be there before LoadSettings reads it. Debug=1 is the usual state here; the
    // service instance test switches it off again to show that its role is enough for logging.
    kerneltest::WriteAll(root_.path + "tessaline.ini", "[Main]\r\nCreateLogFiles=1\r\nDebug=1\r\n");
    config::LoadProgramPaths();
    // A fatal failure here makes googletest skip the test body, but TearDown still runs.
    ASSERT_TRUE(config::LoadSettings(false));
    SetDetectionProgress(&progress_);
  }
  // The detectors hold a plain pointer to progress_, which dies with the fixture. Without this
  // reset a later detection in the same process could reach a destroyed object.
  void TearDown() override { SetDetectionProgress(nullptr); }

  // An application object answering Version (unless empty) and the members
  // a detector may call.
  std::shared_ptr<ScriptedObject> App(const std::string& version) {
    auto app = std::make_shared<ScriptedObject>(log_, "app");
    // An empty version leaves Version unscripted. The rows that pass "" expect no "Get Version"
    // among their calls.
    if (!version.empty()) app->Returns("Version", version);
    // The ways out that detectors use, each answering an empty value. The object writes to the
    // shared log_, so the calls of several objects land in one sequence.
    for (const char* member : {"Quit", "ExitWordPerfect", "terminate"})
      app->On(member, [](const std::vector<automation::Variant>&) { return automation::Variant(); });
    return app;
  }
  // The class stays registered while its ScopedClass sits in classes_; clearing that vector or
  // ending the test withdraws it.
  void Register(const std::string& progID, std::shared_ptr<ScriptedObject> object) {
    classes_.push_back(std::make_unique<ScopedClass>(progID, std::move(object)));
  }
  std::string Log() const { return root_.Log(); }
  // A file type's open command in the machine hive's class entries.
  void ClassCommand(const std::string& fileType, const std::string& command) {
    const std::string hive = root_.path + "registry/HKLM/hive.reg";
    // The hive is read and written back whole with the new entry at its end, so earlier entries
    // survive. For "SldPart.Document" the key becomes
    // SOFTWARE\Classes\SldPart.Document\Shell\open\command, and the command is its default value,
    // the one with the empty name.
    kerneltest::WriteAll(hive, kerneltest::ReadAll(hive) + "[SOFTWARE\\Classes\\" + fileType +
                                   "\\Shell\\open\\command]\n\"\"=\"" + command + "\"\n");
  }

  kerneltest::Root root_;
  RecordingProgress progress_;
  std::shared_ptr<fakes::AutomationLog> log_ = std::make_shared<fakes::AutomationLog>();
  std::vector<std::unique_ptr<ScopedClass>> classes_;
};

// Runs every detector row against the same fixture: set up the classes, detect with progress on,
// then compare the result, the window's texts, the new log text, the member calls and, where a
// kind is given, the version left in the settings.
TEST_F(Detection, VersionsThresholdsLogLinesAndProgress) {
  struct Case {
    std::string name;
    std::function<void(Detection&)> setup;
    // A plain function pointer, since the detectors are free functions; the argument asks for
    // progress, and the loop passes true for each row.
    bool (*detect)(bool);
    bool expected;
    std::string progressText;
    std::vector<std::string> logLines;  // each in the log, in this order
    std::vector<std::string> calls;     // the applications' member calls, exactly
    // kAppKindCount stands for "no kind": such a row leaves the stored version unchecked.
    config::AppKind kind = config::kAppKindCount;
    // Compared exactly, which works because the expected values are whole numbers: "7,0" gives 7,
    // "5.0.4" gives 5 and "17.1s (LMS Tech)" gives 17. The Word 7 row shows that the version is
    // stored even when detection fails.
    double version = 0;  // checked when kind is set
  };
  // The order of the rows matters. Registered classes are dropped after each row, but files and
  // hive entries stay in the root. So the rows that need modules/cadsheet or the SolidWorks file
  // type to be missing must come before those that create them.
  const std::vector<Case> cases = {
      {"word 16", [](Detection& t) { t.Register("Word.Application", t.App("16.0.4518")); }, DetectWord, true,
       "Detecting Microsoft Word...", {"MS Word: v16.0.4518 detected"}, {"Get Version", "Call Quit"},
       config::kAppMSWORD, 16},
      {"word below 8 logs success yet fails", [](Detection& t) { t.Register("Word.Application", t.App("7,0")); },
       DetectWord, false, "Detecting Microsoft Word...", {"MS Word: v7,0 detected"}, {"Get Version", "Call Quit"},
       config::kAppMSWORD, 7},
      {"a version without separators is read whole",
       [](Detection& t) { t.Register("Excel.Application", t.App("12")); }, DetectExcel, true,
       "Detecting Microsoft Excel...", {"MS Excel: v12 detected"}, {"Get Version", "Call Quit"}, config::kAppMSEXCEL,
       12},
      {"excel missing", [](Detection&) {}, DetectExcel, false, "Detecting Microsoft Excel...",
       {"MS Excel: Invalid class string: Excel.Application"}, {}},
      {"powerpoint 11 is only released",
       [](Detection& t) { t.Register("PowerPoint.Application", t.App("11.0")); }, DetectPowerPoint, true,
       "Detecting Microsoft PowerPoint...", {"MS PowerPoint: v11.0 detected"}, {"Get Version"},
       config::kAppMSPOWERPOINT, 11},
      {"powerpoint 10 quits", [](Detection& t) { t.Register("PowerPoint.Application", t.App("10.0")); },
       DetectPowerPoint, true, "Detecting Microsoft PowerPoint...", {"MS PowerPoint: v10.0 detected"},
       {"Get Version", "Call Quit"}},
      {"publisher 2000 through its internals",
       [](Detection& t) { t.Register("MSPublisher.AppInternals", t.App("")); }, DetectPublisher, true,
       "Detecting Microsoft Publisher...",
       {"MS Publisher XP: Invalid class string: Publisher.Application", "MS Publisher: v9.0 detected"}, {}, config::kAppMSPUBLISHER, 9},
      {"publisher 9 tries the internals",
       [](Detection& t) { t.Register("Publisher.Application", t.App("9.0")); }, DetectPublisher, false,
       "Detecting Microsoft Publisher...", {"MS Publisher: v9.0 detected", "MS Publisher: Invalid class string: MSPublisher.AppInternals"},
       {"Get Version", "Call Quit"}},
      {"illustrator is only released", [](Detection& t) { t.Register("Illustrator.Application", t.App("13.0")); },
       DetectIllustrator, true, "Detecting Adobe Illustrator...", {"Adobe Illustrator: v13.0 detected"},
       {"Get Version"}, config::kAppILLUSTRATOR, 13},
      {"visio 5 is too old", [](Detection& t) { t.Register("Visio.Application", t.App("5.0")); }, DetectVisio, false,
       "Detecting Microsoft Visio...", {"MS Visio: v5.0 detected"}, {"Put Visible", "Get Version", "Call Quit"}},
      {"wordperfect", [](Detection& t) { t.Register("WordPerfect.PerfectScript", t.App("")); }, DetectWordPerfect,
       true, "Detecting WordPerfect...", {"WordPerfect: detected"}, {"Call Quit", "Call ExitWordPerfect"}},
      {"word pro", [](Detection& t) { t.Register("WordPro.Application", t.App("")); }, DetectWordPro, true,
       "Detecting WordPro...", {"WordPro: detected"}, {"Put Visible", "Call Quit"}},
      {"lotus 1-2-3 quits through its parent",
       [](Detection& t) {
         // The registered class is the workbook, and the application is reached through its
         // Parent. Only the application scripts Quit, so the expected "Call Quit" shows that the
         // detector went up to it.
         auto workbook = std::make_shared<ScriptedObject>(t.log_, "workbook");
         workbook->Returns("Parent", fakes::ObjectValue(t.App("")));
         t.Register("Lotus123.Workbook", workbook);
       },
       DetectLotus123, true, "Detecting Lotus 1-2-3...", {"Lotus 1-2-3: detected"},
       {"Get Parent", "Put Visible", "Call Quit"}},
      {"project quits its application",
       [](Detection& t) {
         // Same shape as the Lotus row, but the way up is the Application member and Visible is
         // not touched.
         auto project = std::make_shared<ScriptedObject>(t.log_, "project");
         project->Returns("Application", fakes::ObjectValue(t.App("")));
         t.Register("MSProject.Project", project);
       },
       DetectProject, true, "Detecting Microsoft Project...", {"Microsoft Project: detected"},
       {"Get Application", "Call Quit"}},
      {"design review without the sheet printer", [](Detection&) {}, DetectDesignReview, false,
       "Detecting DesignReview...", {"DesignReview: " + root_.path + "modules/cadsheet is not installed"}, {}},
      {"design review where the sheet printer is",
       [](Detection& t) { kerneltest::WriteAll(t.root_.path + "modules/cadsheet", ""); }, DetectDesignReview, true,
       "Detecting DesignReview...", {"DesignReview: detected"}, {}},
      {"report snapshots count without their viewer", [](Detection&) {}, DetectSnapshot, true,
       "Detecting Microsoft SnapShot...", {}, {}},
      {"coreldraw with a short version text",
       [](Detection& t) { t.Register("CorelDRAW.Application", t.App("12.0")); }, DetectCorelDraw, true,
       "Detecting CorelDraw...", {"CorelDraw: 12.0 detected"}, {"Put Visible", "Get Version", "Call Quit"}},
      {"indesign keeps its minor release",
       [](Detection& t) { t.Register("InDesign.Application", t.App("5.0.4")); }, DetectInDesign, true,
       "Detecting Adobe InDesign...", {"Adobe InDesign: v5.0.4 detected"}, {"Get Version"}, config::kAppINDESIGN, 5},
      {"solidworks without its file type is not looked for", [](Detection& t) {
         // The class is registered on purpose: the result must still be false with no calls,
         // because the missing file type decides before any object is made.
         t.Register("SldWorks.Application", t.App(""));
       },
       DetectSolidWorks, false, "Detecting SolidWorks...", {}, {}},
      {"solidworks named by its file type starts nothing",
       [](Detection& t) {
         // The open command names an existing file followed by " /dde", so the detector has to
         // cope with a command line and not just a path. The registered class must stay unused,
         // hence the empty list of calls.
         const std::string program = t.root_.path + "modules/sldworks";
         kerneltest::WriteAll(program, "");
         t.ClassCommand("SldPart.Document", program + " /dde");
         t.Register("SldWorks.Application", t.App(""));
       },
       DetectSolidWorks, true, "Detecting SolidWorks...", {}, {}},
      {"autocad from its newest class on",
       [](Detection& t) {
         // Registered under the numbered class alone, so detection must find it without the plain
         // "AutoCAD.Application". The trailing letters check that the version is read up to 17 and
         // no further than its number.
         auto app = t.App("17.1s (LMS Tech)");
         // Reading Application fails here, yet the row expects success and a "Call Quit"
         // afterwards: an error at this step must neither undo the detection nor leave the program
         // running.
         app->On("Application", [](const std::vector<automation::Variant>&) -> automation::Variant {
           throw automation::AutomationError("no preferences");
         });
         t.Register("AutoCAD.Application.17", app);
       },
       DetectAutoCAD, true, "Detecting AutoCAD...", {"AutoCAD: v17 detected"},
       {"Get Version", "Put Visible", "Get Application", "Call Quit"}, config::kAppAUTOCAD, 17},
      {"autocad missing", [](Detection&) {}, DetectAutoCAD, false, "Detecting AutoCAD...",
       {"AutoCAD: Invalid class string: AutoCAD.Application"}, {}},
      {"office suite",
       [](Detection& t) {
         auto manager = std::make_shared<ScriptedObject>(t.log_, "manager");
         auto desktop = t.App("");
         // The lambda holds its own reference to the desktop, which keeps it alive after the setup
         // returns. The terminate call is expected on this object, not on the manager.
         manager->On("createInstance", [desktop](const std::vector<automation::Variant>& args) {
           EXPECT_EQ(args.at(0).AsString(), "com.sun.star.frame.Desktop");
           return fakes::ObjectValue(desktop);
         });
         t.Register(platform::office::kServiceManagerProgID, manager);
       },
       DetectOpenOffice, true, "Detecting OpenOffice...", {"OpenOffice: detected"},
       {"Call createInstance", "Call terminate"}},
      {"office suite missing", [](Detection&) {}, DetectOpenOffice, false, "Detecting OpenOffice...",
       {"OpenOffice: Invalid class string: com.sun.star.ServiceManager"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log file grows over all rows, so its size now marks where this row's text will begin.
    const size_t logBefore = Log().size();
    log_->lines.clear();
    progress_.Lines.clear();
    c.setup(*this);
    EXPECT_EQ(c.detect(true), c.expected);
    // Fatal, since the next lines index the first two entries; a failure ends the test, and the
    // rows left do not run.
    ASSERT_GE(progress_.Lines.size(), 2u);
    EXPECT_EQ(progress_.Lines[0], "show");
    EXPECT_EQ(progress_.Lines[1], c.progressText);
    const std::string written = Log().substr(logBefore);
    size_t at = 0;
    for (const std::string& line : c.logLines) {
      // The leading "] " and the closing line end pin the text to a whole message, and starting at
      // the last match enforces the order. Other messages may stand between the expected ones.
      const size_t found = written.find("] " + line + "\r\n", at);
      EXPECT_NE(found, std::string::npos) << line << " in\n" << written;
      // After a miss the position stays put, so one missing line does not make the later ones fail
      // too.
      if (found != std::string::npos) at = found;
    }
    // A row without log lines demands silence, not merely that nothing was listed.
    if (c.logLines.empty()) {
      EXPECT_EQ(written, "");
    }
    std::vector<std::string> calls;
    // Cuts off everything up to the first dot, which leaves texts such as "Get Version". A line
    // without a dot would stay whole, because npos + 1 wraps to 0.
    for (const std::string& line : log_->Lines()) calls.push_back(line.substr(line.find('.') + 1));
    EXPECT_EQ(calls, c.calls);
    if (c.kind != config::kAppKindCount) {
      EXPECT_EQ(config::Settings()->App(c.kind).Version, c.version);
    }
    // Needed before the next row: "excel missing", for one, follows a row that registered Excel.
    classes_.clear();
  }
}

// Passing false silences both the window and the log, for a hit (Word) as well as a miss (Excel),
// even though Debug=1 is set. The suite's own log line is the exception.
TEST_F(Detection, WithoutProgressNothingIsShownOrLoggedButTheSuite) {
  Register("Word.Application", App("16.0"));
  auto manager = std::make_shared<ScriptedObject>(log_, "manager");
  manager->On("createInstance",
              [this](const std::vector<automation::Variant>&) { return fakes::ObjectValue(App("")); });
  Register(platform::office::kServiceManagerProgID, manager);
  EXPECT_TRUE(DetectWord(false));
  EXPECT_FALSE(DetectExcel(false));
  EXPECT_TRUE(DetectOpenOffice(false));
  EXPECT_TRUE(progress_.Lines.empty());
  const std::string log = Log();
  EXPECT_EQ(log.find("MS Word"), std::string::npos) << log;
  EXPECT_EQ(log.find("MS Excel"), std::string::npos) << log;
  EXPECT_NE(log.find("] OpenOffice: detected\r\n"), std::string::npos) << log;
}

TEST_F(Detection, TheServiceInstanceLogsWithoutDebugMode) {
  config::UpdateSettings([](config::ProgramSettingsRec& s) { s.Debug = false; });
  // ServiceRole is global to the process. The checks before its reset are non-fatal EXPECTs, so a
  // failing one cannot leave it set for later tests.
  ServiceRole = true;
  EXPECT_FALSE(DetectWord(true));
  // The role replaces debug mode, not the argument: with false even the service instance writes
  // nothing about Excel.
  EXPECT_FALSE(DetectExcel(false));
  ServiceRole = false;
  const std::string log = Log();
  EXPECT_NE(log.find("] MS Word: Invalid class string: Word.Application\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("MS Excel"), std::string::npos) << log;
}

// Checks first what a silent installation leaves in the settings and in the presence record, then
// the results and the order of a full run with progress. Word and Excel are the only classes
// registered.
TEST_F(Detection, InstallationSetsTheKindsAndTheAutoDetectRunKeepsItsOrder) {
  Register("Word.Application", App("16.0"));
  Register("Excel.Application", App("15.0"));
  DetectInstalledApplications(false);
  const auto s = config::Settings();
  EXPECT_TRUE(s->App(config::kAppMSWORD).Enabled);
  EXPECT_TRUE(s->App(config::kAppMSEXCEL).Enabled);
  EXPECT_FALSE(s->App(config::kAppMSPOWERPOINT).Enabled);
  EXPECT_FALSE(s->App(config::kAppOPENOFFICE).Enabled);
  // These two are enabled although no class was registered for them; XPS below follows the
  // XpsParserPresent flag instead.
  EXPECT_TRUE(s->App(config::kAppPSPDF).Enabled);
  EXPECT_TRUE(s->App(config::kAppEMAIL).Enabled);
  EXPECT_EQ(s->App(config::kAppXPS).Enabled, s->XpsParserPresent);
  const auto presence = config::AppPresence();
  const auto present = [&](config::ParserKind kind) { return presence->IsPresent(kind); };
  using K = config::ParserKind;
  EXPECT_TRUE(present(K::RtfTxt) && present(K::ImageOCR) && present(K::PSPDF) && present(K::Email));
  EXPECT_TRUE(present(K::Word) && present(K::Excel));
  EXPECT_FALSE(present(K::PowerPoint) || present(K::OpenOffice));

  // Drops what came before, so the order checks below see the texts of this run alone.
  progress_.Lines.clear();
  const DetectorResults results = RunAllDetectors();
  // Every application kind once, Word first and OpenOffice last.
  ASSERT_EQ(results.size(), 18u);
  EXPECT_EQ(results.front().first, K::Word);
  EXPECT_EQ(results.back().first, K::OpenOffice);
  const auto found = [&](K kind) {
    for (const auto& [k, present] : results)
      if (k == kind) return present;
    // Separates a kind that has no detector from one that was looked for and not found; both would
    // otherwise read as false.
    ADD_FAILURE() << "no detector for " << config::ParserKindText(kind);
    return false;
  };
  EXPECT_TRUE(found(K::Word));
  EXPECT_TRUE(found(K::Excel));
  // Web pages count as installed where the browser layer's program is.
  const bool browser = platform::process::FindProgram(platform::browser::BrowserOptions{}.program).has_value();
  EXPECT_EQ(found(K::HTML), browser);
  // Report snapshots always (their pages are drawn without the viewer).
  EXPECT_TRUE(found(K::Snapshot));
  // Word, Excel and snapshots make 3; with a browser on the machine it is 4 of the 18. Any other
  // detector that reports a find breaks the sum.
  EXPECT_EQ(std::count_if(results.begin(), results.end(), [](const auto& r) { return r.second; }), 3 + int(browser));
  // Excel comes after PowerPoint in this run.
  const auto at = [&](const char* text) {
    // Gives the position of a text in the run; one that was not shown gives the list's size, past
    // every real position.
    return std::find(progress_.Lines.begin(), progress_.Lines.end(), text) - progress_.Lines.begin();
  };
  EXPECT_LT(at("Detecting Microsoft PowerPoint..."), at("Detecting Microsoft Excel..."));
  EXPECT_LT(at("Detecting SolidWorks..."), at("Detecting AutoCAD..."));
  const std::string log = Log();
  EXPECT_NE(log.find("] Starting parsers detection. Last error code = 0\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] End detecting parsers. Last error code="), std::string::npos) << log;
}

// Goes from the identifier's text to a kind and on to its detector. A kind without a detector
// gives false, even PSPDF, which the installation counts as present. "word" fails although Word is
// registered, because case matters.
TEST_F(Detection, OneKindIsDetectedByItsParserID) {
  Register("Word.Application", App("16.0"));
  EXPECT_TRUE(DetectParserKind(config::ParserId("WORD").Kind(), false));
  EXPECT_FALSE(DetectParserKind(config::ParserId("EXCEL").Kind(), false));
  EXPECT_FALSE(DetectParserKind(config::ParserId("PSPDF").Kind(), false));  // no detector of its own
  EXPECT_FALSE(DetectParserKind(config::ParserId("word").Kind(), false));  // the kind's text as written
}

// The program's own installation run finds the office suite of this machine
// and the applications whose files its programs read; nothing else.
TEST(DetectionInstall, InstallFindsTheOfficeSuiteAndTheApplicationsItStandsInFor) {
  const std::string suite = platform::office::SuiteOptions().programFolder;
  // The expectations below need a real suite, so a machine without one skips the test instead of
  // failing it.
  if (!platform::office::SuiteInstalled(suite)) GTEST_SKIP() << "the office suite is not installed";
  kerneltest::Root root;
  // Both sections start disabled, so finding them enabled afterwards must be the work of the
  // installation run.
  kerneltest::WriteAll(root.path + "tessaline.ini", "[OPENOFFICE]\r\nEnabled=0\r\n[WORDPRO]\r\nEnabled=0\r\n");
  const std::string output = root.path + "install.out";
  kerneltest::Server install = kerneltest::StartProgram({TESSALINE_PROGRAM, "-install"}, output);
  // The run is a separate process; its settings are loaded here only after it ended with status 0.
  // On failure its captured output is shown.
  ASSERT_EQ(install.Wait(300), 0) << kerneltest::ReadAll(output);
  config::LoadProgramPaths();
  ASSERT_TRUE(config::LoadSettings(false));
  const auto s = config::Settings();
  // The names are joined without a separator, so the program folder must end in a slash.
  const auto has = [&](const char* library) { return platform::fs::FileExists(suite + library); };
  struct Case {
    // One import library can stand for several applications: libsdlo.so decides both Visio and
    // CorelDRAW. Expectations follow the files present, as a suite may be installed without some
    // of them.
    config::AppKind kind;
    bool enabled;
  } cases[] = {
      {config::kAppOPENOFFICE, true},
      {config::kAppWORDPRO, has("libswlo.so")},
      {config::kAppLOTUS123, has("libsclo.so")},
      {config::kAppVISIO, has("libsdlo.so")},
      {config::kAppCORELDRAW, has("libsdlo.so")},
      {config::kAppSNAPSHOT, true},
      {config::kAppDESIGNREVIEW, false},  // no sheet printer in this root
      {config::kAppMSWORD, false},
      {config::kAppWORDPERFECT, false},
      {config::kAppMSPROJECT, false},
  };
  for (const Case& c : cases) EXPECT_EQ(s->App(c.kind).Enabled, c.enabled) << config::RecordOfSection(c.kind).id;
  // The version the drawing applications report lets Visio export.
  if (has("libsdlo.so")) {
    // Checked only with the drawing library there, since without it Visio is expected to be
    // disabled.
    EXPECT_EQ(s->App(config::kAppVISIO).Version, 12);
  }
}

}  // namespace
}  // namespace kernel

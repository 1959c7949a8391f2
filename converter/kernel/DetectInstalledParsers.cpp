/*
 * Tests for each driven application, mostly by creating its automation object, and turns any
 * exception on the way into "not installed" plus a log line. Course carries one run's window and
 * log switches. CommonCourse and ObjectSteps hold the shared sequences, and detectors that fit
 * neither spell out their own. kKindDetectors binds parser kinds to detectors, and Detect looks a
 * kind up there. DetectInstalledApplications writes the findings to settings and presence, while
 * RunAllDetectors only returns them. Versions go into the shared settings as soon as they are
 * read, whichever way a detector was called.
 */
#include "converter/kernel/DetectInstalledParsers.h"

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "converter/config/AppPresence.h"
#include "converter/config/ParserKind.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsProcess.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/Log.h"
#include "converter/kernel/ParserThread.h"
#include "platform/browser.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace kernel {

namespace automation = platform::automation;
namespace fs = platform::fs;
namespace text = platform::text;
using automation::Dispatch;
using platform::registry::Hive;
using platform::registry::TRegistry;

namespace {

// Shared by all detectors and not owned here. Null means that there is no window and no messages
// to process.
std::atomic<DetectionProgress*> progressPort{nullptr};

// The class entries of installed applications live in the machine hive.
constexpr const char* kClassesKey = "SOFTWARE\\Classes\\";

// One detector's run: its progress and its log lines.
class Course {
public:
  // The flag governs the window and the log lines only. Messages are processed in Begin even for a
  // run without progress, as long as a port is set.
  explicit Course(bool showProgress) : progress_(showProgress) {}

  // Messages are processed, the window shown and the progress text set.
  void Begin(const std::string& progressText) const {
    // Loaded once, so that the null test and the calls below use the same pointer even if
    // SetDetectionProgress runs in between.
    DetectionProgress* port = progressPort.load();
    if (port) port->ProcessMessages();
    if (!progress_ || !port) return;
    port->ShowIfHidden();
    port->SetStatusText(progressText);
    // A second round lets the new text be painted before the detector blocks on starting its
    // application.
    port->ProcessMessages();
  }
  // Lines are written only for a run with progress, in debug mode or in the
  // service role: an installation stays silent.
  void Log(const std::string& line) const {
    if (progress_ && (config::Settings()->Debug || ServiceRole)) LogLine(line, kLogMain);
  }

private:
  bool progress_;
};

// The version kept from an earlier run. Detectors start from it, so an application that answers
// but does not tell its version is judged by what was known before.
double StoredVersion(config::AppKind kind) { return config::Settings()->App(kind).Version; }
void StoreVersion(config::AppKind kind, double version) {
  config::UpdateSettings([&](config::ProgramSettingsRec& s) { s.App(kind).Version = version; });
}

// Reads the application's Version; a failed read keeps the version known
// before. Returns the text as the application gave it (empty on failure).
std::string ReadVersion(Dispatch& app, config::AppKind kind, double& version) {
  // The caller's version is overwritten only once the text has been read and cut. On an exception
  // it holds what the caller put there, and the settings are not touched.
  try {
    std::string versionText = app.Get("Version").AsString();
    version = config::MajorVersion(versionText);
    StoreVersion(kind, version);
    return versionText;
  } catch (const std::exception&) {
    return {};
  }
}

// What the common course needs to know of one application.
struct CommonApp {
  // Names the settings entry whose Version is read as the fallback and written after a successful
  // read.
  config::AppKind kind;
  const char* progID;
  const char* progressText;
  const char* prefix;  // "MS Word"
  // The lowest version that counts as installed, itself included: with 8, version 8 passes and 7
  // does not.
  double threshold;
  bool hideFirst = false;  // "Visible" set to false before the version is read
  // Whether "Quit" is called for the version found (else only released).
  std::function<bool(double)> quits = [](double) { return true; };
};

// Creates, waits, reads the version, quits and logs; the failure is logged
// with the prefix given (Publisher's first attempt has its own).
bool CommonCourse(const Course& c, const CommonApp& a, const std::string& failurePrefix) {
  // The application object is declared outside the try block, so after a failure it is released
  // only when the function returns, once the reason has been logged.
  c.Begin(a.progressText);
  std::shared_ptr<Dispatch> app;
  try {
    app = automation::CreateOleObject(a.progID);
    // The server may still be loading when its object is handed out, so nothing is asked of it
    // before it answers. A wait that ends in an exception counts as not installed.
    automation::WaitForOleServer(*app, kDetectionWaitSeconds);
    if (a.hideFirst) app->Put("Visible", false);
    // Seeds the fallback. With 11 stored, a threshold of 8 and a failed read, the version stays 11
    // and the application still counts as installed; the log line then shows "v" with no number.
    double version = StoredVersion(a.kind);
    const std::string versionText = ReadVersion(*app, a.kind, version);
    // Decided before the quit, but returned only if the quit succeeds too: an exception from Quit
    // leads to the failure branch.
    const bool installed = version >= a.threshold;
    if (a.quits(version)) app->Call("Quit");
    app.reset();
    c.Log(std::string(a.prefix) + ": v" + versionText + " detected");
    return installed;
  } catch (const std::exception& e) {
    c.Log(failurePrefix + e.what());
    return false;
  }
}

// The usual failure prefix: "MS Word" gives "MS Word: " followed by the error's text.
bool CommonCourse(const Course& c, const CommonApp& a) { return CommonCourse(c, a, std::string(a.prefix) + ": "); }

// The detectors that count an application as installed once its object
// exists: create, wait, the application's own steps, success line.
bool ObjectSteps(const Course& c, const char* progID, const std::string& prefix,
                 const std::function<std::string(Dispatch&)>& steps) {
  // No version is read or compared here. Success means that creation, the wait and the caller's
  // steps all ran without an exception, so a step that throws makes the application count as not
  // installed.
  try {
    std::shared_ptr<Dispatch> app = automation::CreateOleObject(progID);
    automation::WaitForOleServer(*app, kDetectionWaitSeconds);
    // The steps return the success line, which is logged only after the object has been released.
    const std::string successLine = steps(*app);
    app.reset();
    c.Log(successLine);
    return true;
  } catch (const std::exception& e) {
    c.Log(prefix + ": " + e.what());
    return false;
  }
}

// Begin is kept apart from ObjectSteps because DetectSolidWorks has already announced itself and
// looked at the hive before it needs the object.
bool ObjectCourse(const Course& c, const char* progressText, const char* progID, const std::string& prefix,
                  const std::function<std::string(Dispatch&)>& steps) {
  c.Begin(progressText);
  return ObjectSteps(c, progID, prefix, steps);
}

// The program part of a command line held in a class entry's default
// value, without its first " /dde".
std::optional<std::string> ClassCommand(const std::string& classPath) {
  // Null and empty differ: null means the key does not exist, an empty text that the key is there
  // without a default value.
  const TRegistry hklm(Hive::LocalMachine);
  const std::string key = kClassesKey + classPath + "\\Shell\\open\\command";
  if (!hklm.KeyExists(key)) return std::nullopt;
  std::string command = hklm.ReadString(key, "").value_or("");
  // Exactly the five characters of " /dde" go: "/opt/app/prog /dde" becomes "/opt/app/prog".
  // Whatever else the command holds, before or after, stays in the text.
  if (const size_t dde = command.find(" /dde"); dde != std::string::npos) command.erase(dde, 5);
  return command;
}

}  // namespace

// Ownership stays with the caller. The object must outlive any detector that may still be in
// Begin, so pass null and let running detectors finish before destroying it.
void SetDetectionProgress(DetectionProgress* progress) { progressPort = progress; }

bool DetectWord(bool showProgress) {
  return CommonCourse(Course(showProgress), {config::kAppMSWORD, "Word.Application", "Detecting Microsoft Word...",
                                             "MS Word", 8});
}

bool DetectExcel(bool showProgress) {
  return CommonCourse(Course(showProgress), {config::kAppMSEXCEL, "Excel.Application",
                                             "Detecting Microsoft Excel...", "MS Excel", 8});
}

bool DetectPowerPoint(bool showProgress) {
  // The record is filled first and then changed, because the quit rule depends on the version
  // found: 10 is asked to quit, 11 is only released.
  CommonApp a{config::kAppMSPOWERPOINT, "PowerPoint.Application", "Detecting Microsoft PowerPoint...",
              "MS PowerPoint", 8};
  // From release 11 on, a quit would close the user's own presentations.
  a.quits = [](double version) { return version < 11; };
  return CommonCourse(Course(showProgress), a);
}

bool DetectPublisher(bool showProgress) {
  const Course c(showProgress);
  const CommonApp a{config::kAppMSPUBLISHER, "Publisher.Application", "Detecting Microsoft Publisher...",
                    "MS Publisher", 10};
  // The second attempt also follows when the application did answer but reported a version below
  // 10, not only when its object could not be created.
  if (CommonCourse(c, a, "MS Publisher XP: ")) return true;
  // Publisher 2000 offers no application object, only its internals.
  c.Begin(a.progressText);
  // Nothing is read from this object, its existence is the proof. Hence the fixed 9.0 that is
  // stored and logged, below the threshold of the first attempt.
  try {
    std::shared_ptr<Dispatch> app = automation::CreateOleObject("MSPublisher.AppInternals");
    automation::WaitForOleServer(*app, kDetectionWaitSeconds);
    app.reset();
    StoreVersion(config::kAppMSPUBLISHER, 9.0);
    c.Log("MS Publisher: v9.0 detected");
    return true;
  } catch (const std::exception& e) {
    c.Log(std::string("MS Publisher: ") + e.what());
    return false;
  }
}

// Unlike the common course, this one neither waits for the server nor sends a quit. Version 9 and
// above counts, judged by the stored version if the read fails.
bool DetectIllustrator(bool showProgress) {
  const Course c(showProgress);
  c.Begin("Detecting Adobe Illustrator...");
  try {
    std::shared_ptr<Dispatch> app = automation::CreateOleObject("Illustrator.Application");
    double version = StoredVersion(config::kAppILLUSTRATOR);
    const std::string versionText = ReadVersion(*app, config::kAppILLUSTRATOR, version);
    app.reset();  // never asked to quit: the user may be working in it
    c.Log("Adobe Illustrator: v" + versionText + " detected");
    return version >= 9;
  } catch (const std::exception& e) {
    c.Log(std::string("Adobe Illustrator: ") + e.what());
    return false;
  }
}

bool DetectWordPerfect(bool showProgress) {
  const Course c(showProgress);
  c.Begin("Detecting WordPerfect...");
  try {
    std::shared_ptr<Dispatch> app = automation::CreateOleObject("WordPerfect.PerfectScript");
    automation::WaitForOleServer(*app, kDetectionWaitSeconds);
    // This quit is part of the test: if it throws, WordPerfect counts as not installed.
    app->Call("Quit");
    c.Log("WordPerfect: detected");
    try {
      // A second way to end the program, tried on top of Quit. Its failure is swallowed because
      // the detection has already succeeded and been logged.
      app->Call("ExitWordPerfect");
    } catch (const std::exception&) {
    }
    return true;
  } catch (const std::exception& e) {
    c.Log(std::string("WordPerfect: ") + e.what());
    return false;
  }
}

bool DetectVisio(bool showProgress) {
  CommonApp a{config::kAppVISIO, "Visio.Application", "Detecting Microsoft Visio...", "MS Visio", 6};
  // Hiding comes before the version read, so an application that refuses the property fails
  // detection before its version is stored.
  a.hideFirst = true;
  return CommonCourse(Course(showProgress), a);
}

bool DetectWordPro(bool showProgress) {
  return ObjectCourse(Course(showProgress), "Detecting WordPro...", "WordPro.Application", "WordPro",
                      [](Dispatch& app) {
                        app.Put("Visible", false);
                        app.Call("Quit");
                        return std::string("WordPro: detected");
                      });
}

bool DetectLotus123(bool showProgress) {
  return ObjectCourse(Course(showProgress), "Detecting Lotus 1-2-3...", "Lotus123.Workbook", "Lotus 1-2-3",
                      [](Dispatch& workbook) {
                        // The object created is a workbook, so the application has to be reached
                        // through its parent. Hiding and quitting go to that parent.
                        const std::shared_ptr<Dispatch> parent = workbook.Get("Parent").AsDispatch();
                        parent->Put("Visible", false);
                        parent->Call("Quit");
                        return std::string("Lotus 1-2-3: detected");
                      });
}

// The browser layer's program stands in for the browser object here: web
// pages are installed when it can be started.
bool DetectInternetExplorer(bool showProgress) {
  const Course c(showProgress);
  c.Begin("Detecting Microsoft Internet Explorer...");
  const std::string program = platform::browser::BrowserOptions{}.program;
  const std::optional<std::string> found = platform::process::FindProgram(program);
  // Nothing is started and no version is stored; finding the program is the whole test.
  if (!found) {
    c.Log("MS Internet Explorer: " + program + " is not installed");
    return false;
  }
  c.Log("MS Internet Explorer: " + *found + " detected");
  return true;
}

bool DetectProject(bool showProgress) {
  return ObjectCourse(Course(showProgress), "Detecting Microsoft Project...", "MSProject.Project",
                      "Microsoft Project", [](Dispatch& project) {
                        // The created object is a project; the quit must go to the application
                        // that holds it.
                        project.Get("Application").AsDispatch()->Call("Quit", {0});
                        return std::string("Microsoft Project: detected");
                      });
}

// The sheet printer of the modules folder stands in for the viewer's control
// here: it prints the drawings, so they are installed where it is.
bool DetectDesignReview(bool showProgress) {
  const Course c(showProgress);
  c.Begin("Detecting DesignReview...");
  const std::string program = config::ModuleProgram("cadsheet");
  if (!fs::FileExists(program)) {
    c.Log("DesignReview: " + program + " is not installed");
    return false;
  }
  c.Log("DesignReview: detected");
  return true;
}

bool DetectSnapshot(bool showProgress) {
  const Course c(showProgress);
  c.Begin("Detecting Microsoft SnapShot...");
  // Starts from a fresh record, and the settings take it whatever the search found, so the details
  // of an earlier viewer do not linger.
  config::SnapshotViewer viewer;
  config::FindSnapshotViewer(viewer);
  config::UpdateSettings([&](config::ProgramSettingsRec& s) { s.Snapshot = viewer; });
  // Without the viewer the parser draws the reports' pages itself.
  return true;
}

bool DetectCorelDraw(bool showProgress) {
  const Course c(showProgress);
  c.Begin("Detecting CorelDraw...");
  try {
    std::shared_ptr<Dispatch> app = automation::CreateOleObject("CorelDRAW.Application");
    automation::WaitForOleServer(*app, kDetectionWaitSeconds);
    app->Put("Visible", false);
    std::string versionText;
    bool installed = false;
    // This inner block lets a failed version read pass without skipping the Quit below. The
    // application then counts as not installed, but it is still closed.
    try {
      versionText = app->Get("Version").AsString();
      // The first eight characters are skipped: "Version 12.0" leaves "12.0", and a text of eight
      // or fewer leaves an empty string. The number is neither compared nor stored; the call
      // matters only in that an exception from it keeps installed false.
      config::MajorVersion(versionText.size() > 8 ? versionText.substr(8) : std::string());
      installed = true;
    } catch (const std::exception&) {
    }
    app->Call("Quit");
    app.reset();
    c.Log("CorelDraw: " + versionText + " detected");
    return installed;
  } catch (const std::exception& e) {
    c.Log(std::string("CorelDraw: ") + e.what());
    return false;
  }
}

bool DetectInDesign(bool showProgress) {
  const Course c(showProgress);
  c.Begin("Detecting Adobe InDesign...");
  try {
    std::shared_ptr<Dispatch> app = automation::CreateOleObject("InDesign.Application");
    double version = StoredVersion(config::kAppINDESIGN);
    std::string versionText;
    // ReadVersion is not used because it keeps the major version only, and the limit of 1.5 below
    // needs the minor one. If the read fails, the stored version decides.
    try {
      versionText = app->Get("Version").AsString();
      // Its minor release counts: "5.0.4" is 5.0.
      version = text::StrToFloatDef(config::VersionToNumberText(versionText), version);
      StoreVersion(config::kAppINDESIGN, version);
    } catch (const std::exception&) {
    }
    // Released without a quit, as with Illustrator.
    app.reset();
    c.Log("Adobe InDesign: v" + versionText + " detected");
    return version >= 1.5;
  } catch (const std::exception& e) {
    c.Log(std::string("Adobe InDesign: ") + e.what());
    return false;
  }
}

bool DetectSolidWorks(bool showProgress) {
  const Course c(showProgress);
  c.Begin("Detecting SolidWorks...");
  // A missing file type settles the matter at once: the result is false, with no object created
  // and no log line.
  const std::optional<std::string> command = ClassCommand("SldPart.Document");
  if (!command) return false;
  // Its file type names the program: nothing needs to start.
  if (!command->empty() && fs::FileExists(*command)) return true;
  // The steps leave the object alone and send no quit. Being created and answering is enough.
  return ObjectSteps(c, "SldWorks.Application", "SolidWorks",
                     [](Dispatch&) { return std::string("SolidWorks: detected"); });
}

// Zero stands for "could not be read", and DetectAutoCAD's loop relies on that to go on to the
// next class name.
double ReadAutoCADVersion(Dispatch& object) {
  try {
    return config::MajorVersion(object.Get("Version").AsString());
  } catch (const std::exception&) {
    return 0;
  }
}

bool DetectAutoCAD(bool showProgress) {
  const Course c(showProgress);
  c.Begin("Detecting AutoCAD...");
  double version = 0;
  std::shared_ptr<Dispatch> app;
  std::string creationError;
  for (const char* progID : {"AutoCAD.Application.20", "AutoCAD.Application.19", "AutoCAD.Application.18",
                             "AutoCAD.Application.17", "AutoCAD.Application.16", "AutoCAD.Application"}) {
    // Class names are tried from the newest to the unversioned one until a version is known. If 20
    // cannot be created and 19 reports major version 19, the loop ends before 18 is tried.
    if (version != 0) break;
    try {
      // A creation that throws leaves app as it was. An object whose version could not be read is
      // therefore still used below, with version 0, if no later name yields another.
      app = automation::CreateOleObject(progID);
      version = ReadAutoCADVersion(*app);
    } catch (const std::exception& e) {
      creationError = e.what();
    }
  }
  // Stored without a condition, so a run that finds nothing resets the known version to 0. The
  // other detectors keep the old one.
  StoreVersion(config::kAppAUTOCAD, version);
  try {
    // Without an object the last creation's error is the reason.
    if (!app) throw automation::AutomationError(creationError);
    app->Put("Visible", false);
    std::string plotters;
    try {
      const auto files = app->Get("Application").AsDispatch()->Get("Preferences").AsDispatch()->Get("Files");
      plotters = fs::IncludeTrailingSlash(files.AsDispatch()->Get("PrinterConfigPath").AsString());
    } catch (const std::exception&) {
      // Fallback when the preferences do not tell the folder: it is derived from the program
      // registered for this version's drawings. For version 19 the class is "Autocad.Drawing.19",
      // and a command "/opt/acad/acad" gives "/opt/acad/plotters/".
      const std::string command =
          ClassCommand("Autocad.Drawing." + std::to_string(int(version))).value_or("");
      const size_t cut = command.find_last_of("/:");
      // Without a separator, as with a missing or empty command, the folder stays empty and so
      // does plotters, which skips the copying below.
      const std::string folder = cut == std::string::npos ? std::string() : command.substr(0, cut);
      if (!folder.empty()) plotters = fs::IncludeTrailingSlash(folder) + "plotters/";
    }
    // The hook is optional and is called whether or not a plotter folder was found.
    if (const auto hooks = Hooks(); hooks->InstallAutoCADPlotterConfigs) hooks->InstallAutoCADPlotterConfigs();
    // An unknown or missing folder only skips the copies; it does not change the result.
    if (!plotters.empty() && fs::DirectoryExists(plotters)) {
      const std::string modules = config::ProgramPaths()->Path + "modules/";
      for (const char* name : {"Tessaline.pc3", "Tessaline.pc2"}) {
        // The earlier configuration is removed first, so that the copy from the modules folder
        // takes its place.
        fs::RemoveRegularFile(plotters + name);
        fs::CopyFile(modules + name, plotters + name);
      }
    }
    app->Call("Quit");
    app.reset();
    c.Log("AutoCAD: v" + text::FloatToStr(version) + " detected");
    // There is no version threshold: an object that took these steps counts even if its version is
    // 0.
    return true;
  } catch (const std::exception& e) {
    c.Log(std::string("AutoCAD: ") + e.what());
    return false;
  }
}

bool DetectOpenOffice(bool showProgress) {
  const Course c(showProgress);
  c.Begin("Detecting OpenOffice...");
  // Declared outside the try block so that the catch block can still end a suite that was started
  // before the failure.
  std::shared_ptr<Dispatch> desktop;
  // The suite ends with its desktop; a failed detection still tries.
  const auto terminate = [&] {
    // Swallows its own errors, since it also runs inside the catch block, where an exception would
    // leave the detector. It does nothing while no desktop has been obtained.
    try {
      if (desktop) desktop->Call("terminate");
    } catch (const std::exception&) {
    }
  };
  try {
    std::shared_ptr<Dispatch> manager = automation::CreateOleObject("com.sun.star.ServiceManager");
    desktop = manager->Call("createInstance", {"com.sun.star.frame.Desktop"}).AsDispatch();
    automation::WaitForOleServer(*manager, kDetectionWaitSeconds);
    // The desktop must be told to terminate while its reference is still held; only then are
    // desktop and manager released.
    terminate();
    desktop.reset();
    manager.reset();
    // Goes past Course::Log on purpose of the rule in the header: this line appears in debug mode
    // or in the service role even for a run without progress.
    if (config::Settings()->Debug || ServiceRole) LogLine("OpenOffice: detected", kLogMain);
    return true;
  } catch (const std::exception& e) {
    // Narrower than the success line: it needs both progress and debug mode, and the service role
    // alone does not bring it out.
    if (showProgress && config::Settings()->Debug) LogLine(std::string("OpenOffice: ") + e.what(), kLogMain);
    terminate();
    return false;
  }
}

namespace {

// Each kind with its detector (the kind's record orders the runs).
struct KindDetector {
  config::ParserKind parser;
  bool (*detect)(bool);
};
// The order of the rows has no effect, as runs follow the places in the kinds' records. A new row
// also needs a place in its kind's record, or the assertion below stops the build.
constexpr KindDetector kKindDetectors[] = {
    {config::ParserKind::Word, DetectWord},
    {config::ParserKind::Excel, DetectExcel},
    {config::ParserKind::PowerPoint, DetectPowerPoint},
    {config::ParserKind::Publisher, DetectPublisher},
    {config::ParserKind::Illustrator, DetectIllustrator},
    {config::ParserKind::WordPerfect, DetectWordPerfect},
    {config::ParserKind::Visio, DetectVisio},
    {config::ParserKind::WordPro, DetectWordPro},
    {config::ParserKind::Lotus123, DetectLotus123},
    {config::ParserKind::HTML, DetectInternetExplorer},
    {config::ParserKind::MSProject, DetectProject},
    {config::ParserKind::DesignReview, DetectDesignReview},
    {config::ParserKind::Snapshot, DetectSnapshot},
    {config::ParserKind::CorelDraw, DetectCorelDraw},
    {config::ParserKind::InDesign, DetectInDesign},
    {config::ParserKind::SolidWorks, DetectSolidWorks},
    {config::ParserKind::AutoCAD, DetectAutoCAD},
    {config::ParserKind::OpenOffice, DetectOpenOffice},
};

// The records say which kinds are detected and in what order; this table
// only binds each of them to its code, one detector each.
constexpr bool EachDetectedKindHasOneDetector() {
  for (const config::ParserKindRecord& r : config::ParserKindRecords()) {
    size_t detectors = 0;
    for (const KindDetector& k : kKindDetectors) detectors += k.parser == r.kind;
    // One detector is expected if either run places the kind, none otherwise. A kind with only an
    // autoDetectPlace still needs its row; two rows for it give 2 against 1 and fail, as does a
    // row for a kind without a place.
    if (detectors != (r.detectPlace > 0 || r.autoDetectPlace > 0 ? 1u : 0u)) return false;
  }
  return true;
}
static_assert(EachDetectedKindHasOneDetector(), "a kind has a detector exactly when its record places it");

bool Detect(config::ParserKind kind, bool showProgress) {
  for (const KindDetector& k : kKindDetectors)
    if (kind == k.parser) return k.detect(showProgress);
  // A kind without a row reads as not installed rather than as an error.
  return false;
}
}  // namespace

bool DetectParserKind(config::ParserKind kind, bool showProgress) { return Detect(kind, showProgress); }

void DetectInstalledApplications(bool showProgress) {

  // The settings keep the flags; the presence, which a new folder's parser
  // list and associations follow, takes them at once.
  for (const config::ParserKindRecord* r :
       config::RecordsByPlace([](const config::ParserKindRecord& r) { return r.detectPlace; })) {
    // Run before the updates are opened, because detectors change the settings themselves when
    // they store a version. Each result is written before the next detector starts.
    const bool found = Detect(r->kind, showProgress);
    config::UpdateSettings([&](config::ProgramSettingsRec& s) { s.App(r->section.app).Enabled = found; });
    config::UpdateAppPresence([&](config::ApplicationPresence& p) { p.SetPresent(r->kind, found); });
  }
  // These kinds have no detector to set their flags. The first two are enabled unconditionally,
  // while XPS follows the flag already held in the settings.
  config::UpdateSettings([](config::ProgramSettingsRec& s) {
    s.App(config::kAppPSPDF).Enabled = true;
    s.App(config::kAppEMAIL).Enabled = true;
    s.App(config::kAppXPS).Enabled = s.XpsParserPresent;
  });
  config::UpdateAppPresence([](config::ApplicationPresence& p) { p.MarkOwnKindsPresent(); });
}

// Leaves the enabled flags and the presence alone, so applying the results is up to the caller.
// The versions that detectors store are changed all the same.
DetectorResults RunAllDetectors() {
  const bool debug = config::Settings()->Debug;
  // Cleared so that the closing line does not show a code left by earlier work. Calls that succeed
  // may set errno too, so a number other than 0 there does not prove that a detector failed.
  errno = 0;
  if (debug) LogLine("Starting parsers detection. Last error code = " + std::to_string(errno), kLogMain);
  DetectorResults results;
  for (const config::ParserKindRecord* r :
       config::RecordsByPlace([](const config::ParserKindRecord& r) { return r.autoDetectPlace; }))
    results.emplace_back(r->kind, Detect(r->kind, true));
  if (debug) LogLine("End detecting parsers. Last error code=" + std::to_string(errno), kLogMain);
  return results;
}

}  // namespace kernel

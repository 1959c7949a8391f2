#pragma once
// Program-wide settings: the installation's folders (from the registry), the
// switches and limits of tessaline.ini, the heading styles of headings.ini,
// the work root and fresh names for temporary files.
//
// Each of the three sets is published as one immutable snapshot: a reload
// builds a new object and swaps it in, so a reader holding a snapshot sees
// either the old or the new settings, whole, never a mixture.
#include "converter/config/ParserKind.h"
#include "converter/config/Utils.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace config {

// ---- program paths ---------------------------------------------------------------
// Folder values end with "/" when not empty; letter case is kept.
struct ProgramPathSet {
  std::string Path;       // program folder
  std::string GS_PATH;    // Ghostscript folder
  std::string LIB_PATH;   // library folder
  std::string RES_PATH;   // resources folder
  std::string FONT_PATH;  // extra font folder
  std::string TEMP;       // work root: the registry's TEMP + "VRTL/", or empty
  std::string LOGS_PATH;  // log folder
  std::string LOGS_NAME;  // log file name pattern, as stored
  std::string SystemFontsFolder;
  std::string FontMapFile;  // RES_PATH + "Init/Fontmap.new" when it exists
  std::string ShrinkwellCmdFolder;
  std::string SealmarkCmdFolder;
};

// The current paths (never null; empty values before the first load).
std::shared_ptr<const ProgramPathSet> ProgramPaths();
// Reads the registry, publishes the paths and creates the missing
// configuration folders below the program folder.
void LoadProgramPaths();
// The Ghostscript program of the configured Ghostscript folder.
std::string GhostscriptProgram();
// The program's own folder with "/", from /proc/self/exe.
std::string RunningProgramFolder();

// The work root with "/", created when missing. Without a TEMP value it lies
// in a private per-user folder "<TMPDIR or /tmp>/tessaline-<uid>/" (0700);
// that folder is refused when it is a link or belongs to someone else.
// Throws std::runtime_error when no usable folder exists.
std::string GetWorkTempFolder();
// A fresh name "VR<random>.tmp" in the work root; no file of that name exists.
std::string MakeTempFileName();
// The same with the extension ".pdf".
std::string MakeTempPdfName();
// The GROUP_PATH value, empty when missing.
std::string GetProgramGroupPath();
// True when the image add-on's key holds a PL_PATH value.
bool IsImageAddOnInstalled();
// The system's image tool (`convert` in imageTools) becomes the image add-on
// when none is registered, as the installation enables the office suite
// when it finds one. True when an add-on is registered afterwards.
bool RegisterImageAddOn(const std::string& imageTools = "/usr/bin/");

// Shell-folder numbers the converter asks for.
enum ShellFolder : int { CSIDL_DESKTOP = 0x0000, CSIDL_PERSONAL = 0x0005, CSIDL_FONTS = 0x0014, CSIDL_APPDATA = 0x001A };
// The folder's path without a trailing "/"; empty when there is none here.
std::string GetShellFolderPath(int csidl);

// ---- tessaline.ini ------------------------------------------------------------------
// The application sections (AppKind) are the kinds' own: converter/config/ParserKind.h.
// The kind of a section name ("MSWORD"); kAppKindCount for none.
AppKind AppKindOf(std::string_view section);

struct AppSettings {
  bool Enabled = false;  // installed and may be driven
  double Version = 0;    // installed version, 0 when not detected
  int Threads = 3;       // jobs of this kind that may run at once
};

struct ProgramSettingsRec {
  // [Main]
  bool CloseSilent = false;
  bool Debug = false;
  bool NativeAppVisible = false;
  bool CreateLogFiles = false;
  bool ShowTrayIcon = true;
  bool EnableClustering = false;
  bool FolderSpecificConfig = true;
  int TotalThreadsLimit = 4;
  int SMTPThreadsLimit = 1;
  int ScanningDelay = 1000;
  int EmailPollingDelay = 5;
  int LimitConversions = 0;
  int LimitConsecutiveErrors = 0;
  int FontsLookup = 0;
  std::string PDFCreator;
  int SMTPConnectionTimeout = 15000;
  // Trusted roots of the mail servers' certificates; empty: the system's.
  std::string MailCAFile;
  // Folders under which an outside job ticket may name its result folders,
  // beside the watched folder's own output, error and originals trees
  // ("TicketResultRoots", separated by ";"; empty by default).
  std::vector<std::string> TicketResultRoots;
  std::string ZipPassword;  // secret
  std::string Password;     // secret
  // [MSWORD] DummyPassword: passed when a Word job has no password, so that
  // a protected document fails instead of asking.
  std::string WordDummyPassword = "$mossyquirt$";
  // Application sections.
  std::array<AppSettings, kAppKindCount> Apps = DefaultApps();
  std::string AutoCAD17PC3 = "vrPDF.pc3";
  bool DistillerInstalled = false;
  // [HTML]: what one web page may take (megabytes received, its own files
  // among them; pages printed; files of its own read from its folders; 0 no
  // limit) and the account the browser runs as when we run as root.
  int WebPageMaxMegabytes = 100;
  int WebPageMaxPages = 2000;
  int WebPageMaxFiles = 1000;
  std::string BrowserAccount = "nobody";
  // [OPENOFFICE]: the address space of one office worker (megabytes; 0 no
  // cap) and the jobs it serves before a fresh one replaces it (0 no limit).
  int OfficeWorkerMaxMegabytes = 4096;
  int OfficeWorkerMaxJobs = 100;
  // Whether pages and shortcuts may reach this machine's own services
  // (loopback and link-local addresses); private ranges always may.
  bool WebPageAllowLocalAddresses = false;
  // Seconds a page's scripts may run before they are ended (0: no budget
  // of their own).
  int WebPageScriptSeconds = 20;
  // [Main] ArchiveMaxDepth: archives unpacked out of archives, at most so
  // deep (the first archive is depth 0).
  int ArchiveMaxDepth = 3;
  // Derived at the end of every load, not stored.
  bool ToolkitPresent = false;
  bool XpsParserPresent = false;
  SnapshotViewer Snapshot;
  // A stored password that carried the protection marker but could not be
  // decrypted: it stays untouched in the file and the password is empty.
  bool ZipPasswordUnreadable = false;
  bool PasswordUnreadable = false;

  const AppSettings& App(AppKind kind) const { return Apps[size_t(kind)]; }
  AppSettings& App(AppKind kind) { return Apps[size_t(kind)]; }
  static std::array<AppSettings, kAppKindCount> DefaultApps();
};

// The current settings (never null; built-in values before the first load).
// On a thread that holds a SettingsPin: the pinned snapshot.
std::shared_ptr<const ProgramSettingsRec> Settings();
// A job keeps the settings it was started with: while the pin lives,
// Settings() on this thread answers the pinned snapshot, whatever a reload
// publishes meanwhile. Pins nest; each restores the one before it.
class SettingsPin {
public:
  explicit SettingsPin(std::shared_ptr<const ProgramSettingsRec> settings);
  ~SettingsPin();
  SettingsPin(const SettingsPin&) = delete;
  SettingsPin& operator=(const SettingsPin&) = delete;

private:
  std::shared_ptr<const ProgramSettingsRec> previous_;
};
// Publishes a changed copy (the settings dialogs, before SaveSettings).
void PublishSettings(ProgramSettingsRec settings);
// Changes the current settings in one locked step: concurrent updates never
// lose one another's change.
void UpdateSettings(const std::function<void(ProgramSettingsRec&)>& change);

// <Path>tessaline.ini and the key file that protects its passwords.
std::string SettingsFileName();
std::string SettingsKeyFileName();

// [Main] TicketResultRoots as tessaline.ini holds it now (empty when the file
// or the key is missing): the automation server reads it at each call, as
// it reads every configuration file.
std::vector<std::string> ReadTicketResultRoots();

// Loads tessaline.ini (written from the built-in values first when missing)
// and publishes the result; in the service role CloseSilent is always on.
// Also sets the application presence flags. False when something could not
// be read (the reason is logged; the settings are loaded as far as possible).
bool LoadSettings(bool serviceRole = false);
// Writes the current settings; keys it does not write keep their content.
// False, with a logged reason, when the file could not be written.
bool SaveSettings();

// ---- headings.ini -----------------------------------------------------------------------
struct CustomHeadingRec {
  std::string Name;  // style name, also the section name
  int32_t Level = 1;
  bool BuiltIn = false;
  bool Enabled = false;
};
using HeadingStyleList = std::vector<CustomHeadingRec>;

std::shared_ptr<const HeadingStyleList> HeadingStyles();
void PublishHeadingStyles(HeadingStyleList styles);
// The 18 styles a new headings.ini holds.
HeadingStyleList DefaultHeadingStyles();
// Loads headings.ini (written with the default styles first when missing).
bool LoadHeadingStyles();
// Writes the current list; sections of styles no longer listed stay.
bool SaveHeadingStyles();

}  // namespace config

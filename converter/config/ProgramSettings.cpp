/*
 * Fills three process-wide snapshots: folders from the registry, switches from tessaline.ini and
 * heading styles from headings.ini. LoadProgramPaths has to come first, because both ini files,
 * the key file and the modules folder are located through the published Path. LoadSettings then
 * copies the published settings, lays the file's values over them, derives the presence flags and
 * publishes the result, while SaveSettings writes the published copy back. A job thread can hold a
 * SettingsPin, which Settings() answers in place of the published snapshot. Temporary names build
 * on the published TEMP folder, or on a private per-user folder when there is none.
 */
#include "converter/config/ProgramSettings.h"

#include "converter/config/AppPresence.h"
#include "converter/config/DataProtection.h"
#include "converter/config/IniReaders.h"
#include "platform/fs.h"
#include "platform/snapshot.h"
#include "platform/ids.h"
#include "platform/ini.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace config {

namespace {
constexpr const char* kImageAddOnKey = "SOFTWARE\\Varnel\\Pictorel";
}  // namespace

using platform::fs::IncludeTrailingSlash;
using platform::ini::TIniFile;
using platform::registry::Hive;
using platform::registry::TRegistry;

namespace {

constexpr std::string_view kTessalineKey = "SOFTWARE\\Varnel\\Tessaline";
constexpr std::string_view kMain = "Main";

using platform::Snapshot;

Snapshot<ProgramPathSet> gPaths;
Snapshot<ProgramSettingsRec> gSettings;
Snapshot<HeadingStyleList> gHeadings;

}  // namespace

// ---- program paths ---------------------------------------------------------------

std::shared_ptr<const ProgramPathSet> ProgramPaths() { return gPaths.Get(); }

// Without a GS_PATH value this is the bare name "gs", with no folder. Plain joining works because
// LoadProgramPaths has already added the slash.
std::string GhostscriptProgram() { return ProgramPaths()->GS_PATH + "gs"; }

std::string RunningProgramFolder() {
  const std::string exe = platform::fs::OwnProgramPath();
  return exe.empty() ? std::string() : platform::fs::ExtractFilePath(exe);
}

namespace {

// The command-line folder of a companion product: PATH + "cmdLine/", else its
// library folder with the "resource" folder swapped for "cmdLine".
std::string CompanionCmdFolder(const TRegistry& hklm, std::string_view key) {
  // PATH wins when both values exist; LIB_PATH is looked at only without it.
  if (auto path = hklm.ReadString(key, "PATH")) return IncludeTrailingSlash(*path) + "cmdLine/";
  auto lib = hklm.ReadString(key, "LIB_PATH");
  if (!lib) return {};
  // The added slash lets a value that ends in "/resource" match as well: "/opt/x/resource" becomes
  // "/opt/x/resource/" and then "/opt/x/cmdLine/".
  const std::string folder = IncludeTrailingSlash(*lib);
  constexpr std::string_view kResource = "/resource/";
  std::string out;
  size_t from = 0;
  // The position found counts from `from`, not from the start of the folder, so the copy takes
  // `at` characters and `from` moves on by `at` plus the 10 characters of "/resource/". A folder
  // without that part comes back unchanged.
  for (size_t at; (at = platform::text::PosText(kResource, std::string_view(folder).substr(from))) != std::string::npos;) {
    out += folder.substr(from, at);
    out += "/cmdLine/";
    from += at + kResource.size();
  }
  out += folder.substr(from);
  return out;
}

}  // namespace

// Builds a complete set in a local object and publishes it as the last step, so a reader cannot
// meet half-filled paths. The order inside matters: Path is settled before the log default that
// derives from it, and slashes are added before file names are joined on.
void LoadProgramPaths() {
  const TRegistry hklm(Hive::LocalMachine);
  ProgramPathSet p;
  p.ShrinkwellCmdFolder = CompanionCmdFolder(hklm, "SOFTWARE\\VarnelPDF\\Shrinkwell");
  p.SealmarkCmdFolder = CompanionCmdFolder(hklm, "SOFTWARE\\VarnelPDF\\Sealmark");
  // The fallback for a missing registry key or a missing Path value; a Path that is blank after
  // trimming falls back to it again below.
  p.Path = RunningProgramFolder();
  if (hklm.KeyExists(kTessalineKey)) {
    if (auto v = hklm.ReadString(kTessalineKey, "Path")) {
      p.Path = platform::text::Trim(*v);
      if (p.Path.empty()) p.Path = RunningProgramFolder();
    }
    // A missing value leaves the field empty, which the steps below treat as "not configured".
    auto take = [&hklm](std::string_view name, std::string& into) {
      if (auto v = hklm.ReadString(kTessalineKey, name)) into = *v;
    };
    take("GS_PATH", p.GS_PATH);
    take("LIB_PATH", p.LIB_PATH);
    take("RES_PATH", p.RES_PATH);
    take("FONT_PATH", p.FONT_PATH);
    take("TEMP", p.TEMP);
    take("LOGS_PATH", p.LOGS_PATH);
    take("LOGS_NAME", p.LOGS_NAME);
  }
  // The default log folder lies in the installation, wherever the program
  // file itself was started from.
  if (p.LOGS_PATH.empty()) p.LOGS_PATH = IncludeTrailingSlash(p.Path) + "LogFiles/";
  const std::string fonts = GetShellFolderPath(CSIDL_FONTS);
  if (!fonts.empty()) p.SystemFontsFolder = IncludeTrailingSlash(fonts);
  // TEMP is not in this list because an empty TEMP has its own meaning: GetWorkTempFolder then
  // uses the per-user folder.
  for (std::string* folder : {&p.Path, &p.LOGS_PATH, &p.GS_PATH, &p.LIB_PATH, &p.RES_PATH, &p.FONT_PATH})
    *folder = IncludeTrailingSlash(*folder);
  // A stored "/var/work" becomes "/var/work/VRTL/", so temporary files stay apart from whatever
  // else the folder holds. The outcome of making it is not looked at here; GetWorkTempFolder makes
  // it again when needed and throws if that fails.
  if (!p.TEMP.empty()) {
    p.TEMP = IncludeTrailingSlash(p.TEMP) + "VRTL/";
    platform::fs::ForceDirectories(p.TEMP, 0700);
  }
  // Needs the slash added above. FontMapFile stays empty when the file does not exist.
  if (!p.RES_PATH.empty() && platform::fs::FileExists(p.RES_PATH + "Init/Fontmap.new"))
    p.FontMapFile = p.RES_PATH + "Init/Fontmap.new";
  for (const char* sub : {"configs/stamps/", "configs/", "configs/locks/", "configs/templates/"})
    platform::fs::ForceDirectories(p.Path + sub);
  gPaths.Set(std::move(p));
}

namespace {

// Our own per-user folder below the system's temporary folder. Anyone may
// create names in /tmp, so the folder is trusted only when it is a real
// folder of ours; it is then kept private.
std::string PrivateUserFolder() {
  // The effective user id keeps accounts apart: with /tmp and user 1000 the folder is
  // "/tmp/tessaline-1000".
  const std::string folder = platform::ids::TempFolder() + "tessaline-" + std::to_string(geteuid());
  // An existing name is the normal case from the second call on, so EEXIST passes; the checks
  // below decide whether that folder may be used.
  if (!platform::fs::MakeFolder(folder, 0700) && errno != EEXIST)
    throw std::runtime_error("Unable to create " + folder + ": " + std::strerror(errno));
  // Held, never through a link: what is checked is what is made private.
  const std::optional<platform::fs::JobFolder> held = platform::fs::JobFolder::Open(folder);
  if (!held)
    throw std::runtime_error("Unable to use the temporary folder " + folder + ": it is not a folder of its own");
  struct stat st{};
  if (fstat(held->Descriptor(), &st) != 0)
    throw std::runtime_error("Unable to use " + folder + ": " + std::strerror(errno));
  // Ownership comes before the mode, since tightening the mode of another user's folder would not
  // make it ours.
  if (st.st_uid != geteuid())
    throw std::runtime_error("Unable to use the temporary folder " + folder + ": it belongs to another user");
  // The mask picks the group and other bits: 0755 leaves 055 and is reset to 0700, while 0700
  // leaves 0 and needs no change.
  if ((st.st_mode & 077) != 0 && fchmod(held->Descriptor(), 0700) != 0)
    throw std::runtime_error("Unable to protect " + folder + ": " + std::strerror(errno));
  return folder + "/";
}

}  // namespace

// Runs in full for each temporary name, so a work folder removed while the program runs is made
// again.
std::string GetWorkTempFolder() {
  std::string root = ProgramPaths()->TEMP;
  if (root.empty()) root = PrivateUserFolder() + "VRTL/";
  root = IncludeTrailingSlash(root);
  std::string error;
  if (!platform::fs::ForceDirectories(root, 0700, &error)) throw std::runtime_error(error);
  struct stat st{};
  // The slash is stripped because lstat on "name/" follows a link, whereas on "name" it reports
  // the link itself, which then fails the folder test.
  if (lstat(platform::fs::ExcludeTrailingSlash(root).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw std::runtime_error("Unable to use the work folder " + root + ": it is not a folder of its own");
  return root;
}

// Hands out a name and not a file: what was made while choosing the name is deleted again, and the
// caller creates its own file there.
std::string MakeTempFileName() {
  const std::string name = platform::ids::MakeTempFile(GetWorkTempFolder(), "VR", ".tmp");
  platform::fs::DeleteFile(name);
  return name;
}

// The name was chosen as fresh with ".tmp" only. A leftover with the same stem and ".pdf" could
// still exist, so it is deleted before the name is returned.
std::string MakeTempPdfName() {
  const std::string name = platform::fs::ChangeFileExt(MakeTempFileName(), ".pdf");
  platform::fs::DeleteFile(name);
  return name;
}

// Read from the registry at each call; it is not part of the published paths.
std::string GetProgramGroupPath() {
  return TRegistry(Hive::LocalMachine).ReadString(kTessalineKey, "GROUP_PATH").value_or("");
}

bool IsImageAddOnInstalled() {
  return TRegistry(Hive::LocalMachine).ValueExists(kImageAddOnKey, "PL_PATH");
}

// An add-on that is already registered is kept and imageTools is then ignored, so this never
// redirects an existing PL_PATH.
bool RegisterImageAddOn(const std::string& imageTools) {
  if (IsImageAddOnInstalled()) return true;
  const std::string folder = platform::fs::IncludeTrailingSlash(imageTools);
  // Without an executable `convert` in the folder nothing is written to the registry.
  if (::access((folder + "convert").c_str(), X_OK) != 0) return false;
  return TRegistry(Hive::LocalMachine).WriteString(kImageAddOnKey, "PL_PATH", folder);
}

// Maps Windows shell-folder numbers to folders of this system. A number not listed gives an empty
// result.
std::string GetShellFolderPath(int csidl) {
  const char* home = std::getenv("HOME");
  // Without HOME the home-based folders stay empty instead of turning into paths such as
  // "/Desktop" at the root.
  const std::string h = home ? home : "";
  std::string folder;
  switch (csidl) {
    case CSIDL_FONTS: folder = "/usr/share/fonts"; break;
    case CSIDL_PERSONAL: folder = h; break;
    case CSIDL_DESKTOP: folder = h.empty() ? "" : h + "/Desktop"; break;
    case CSIDL_APPDATA: {
      const char* xdg = std::getenv("XDG_CONFIG_HOME");
      // An XDG_CONFIG_HOME that is set but empty counts as unset, so the folder is then ".config"
      // in the home folder.
      folder = (xdg && *xdg) ? xdg : (h.empty() ? "" : h + "/.config");
      break;
    }
    default: return {};
  }
  // A folder that does not exist is answered as empty, so callers need no test of their own before
  // using the result.
  return platform::fs::DirectoryExists(folder) ? platform::fs::ExcludeTrailingSlash(folder) : std::string();
}

// ---- tessaline.ini ------------------------------------------------------------------

namespace {

// SaveSettingsRec leaves this value out of the file and LoadSettings falls back to it, so both
// must use the same constant.
constexpr std::string_view kDefaultPc3 = "vrPDF.pc3";

}  // namespace

// Runs for each new ProgramSettingsRec through the initializer of Apps. The array index is the
// AppKind number, which App() relies on; Version stays 0 until it is read from the file.
std::array<AppSettings, kAppKindCount> ProgramSettingsRec::DefaultApps() {
  std::array<AppSettings, kAppKindCount> apps{};
  for (size_t i = 0; i < apps.size(); ++i) {
    const KindSection& section = RecordOfSection(AppKind(i)).section;
    apps[i].Enabled = section.enabledByDefault;
    apps[i].Threads = section.threads;
  }
  return apps;
}

AppKind AppKindOf(std::string_view section) {
  // Records whose app is kAppKindCount have no section of their own and are passed over, as that
  // same value is the answer for "not found".
  for (const ParserKindRecord& r : ParserKindRecords())
    if (r.section.app != kAppKindCount && platform::text::SameText(r.section.name, section)) return r.section.app;
  return kAppKindCount;
}

namespace {
// Empty means that the thread has no pin. A thread started by a pinned job does not inherit the
// pin and needs its own.
thread_local std::shared_ptr<const ProgramSettingsRec> tPinnedSettings;
}  // namespace

std::shared_ptr<const ProgramSettingsRec> Settings() {
  if (tPinnedSettings) return tPinnedSettings;
  return gSettings.Get();
}

// Moving the old pin into previous_ empties the thread's slot before the body fills it. A null
// argument pins the published settings of this moment, even inside another pin, because gSettings
// is asked directly and not Settings().
SettingsPin::SettingsPin(std::shared_ptr<const ProgramSettingsRec> settings) : previous_(std::move(tPinnedSettings)) {
  tPinnedSettings = settings ? std::move(settings) : gSettings.Get();
}

// Pins must end on the thread that made them and in reverse order: with B made inside A, ending B
// brings A back and ending A brings back no pin.
SettingsPin::~SettingsPin() { tPinnedSettings = std::move(previous_); }

void PublishSettings(ProgramSettingsRec settings) { gSettings.Set(std::move(settings)); }

// Works on the published settings. A calling thread that holds a pin keeps seeing its older copy
// through Settings() afterwards.
void UpdateSettings(const std::function<void(ProgramSettingsRec&)>& change) { gSettings.Update(change); }

// Before LoadProgramPaths the Path is empty and this is a bare file name, which would be looked up
// in the current directory.
std::string SettingsFileName() { return ProgramPaths()->Path + "tessaline.ini"; }

std::string SettingsKeyFileName() { return ProgramPaths()->Path + "tessaline.key"; }

namespace {

// Takes the record as an argument because LoadSettings must write defaults that are not published
// yet. The web page settings, the office worker limits, ArchiveMaxDepth and DummyPassword are read
// by LoadSettings but not written here, so changing them in memory does not reach the file.
bool SaveSettingsRec(const ProgramSettingsRec& s) {
  const std::string file = SettingsFileName();
  try {
    TIniFile ini(file, true);
    // One replace for the whole set: a failure leaves the old file whole, and
    // saving does not cost one synced rewrite per key.
    ini.BeginUpdate();
    ini.WriteBool(kMain, "CloseSilent", s.CloseSilent);
    ini.WriteBool(kMain, "Debug", s.Debug);
    ini.WriteBool(kMain, "NativeAppVisible", s.NativeAppVisible);
    ini.WriteBool(kMain, "CreateLogFiles", s.CreateLogFiles);
    ini.WriteBool(kMain, "ShowTrayIcon", s.ShowTrayIcon);
    ini.WriteBool(kMain, "EnableClustering", s.EnableClustering);
    ini.WriteBool(kMain, "FolderSpecificConfig", s.FolderSpecificConfig);
    ini.WriteInteger(kMain, "TotalThreadsLimit", s.TotalThreadsLimit);
    if (s.SMTPThreadsLimit > 1) ini.WriteInteger(kMain, "SMTPThreadsLimit", s.SMTPThreadsLimit);
    ini.WriteInteger(kMain, "ScanningDelay", s.ScanningDelay);
    ini.WriteInteger(kMain, "EmailPollingDelay", s.EmailPollingDelay);
    ini.WriteInteger(kMain, "LimitConversions", s.LimitConversions);
    ini.WriteInteger(kMain, "LimitConsecutiveErrors", s.LimitConsecutiveErrors);
    ini.WriteInteger(kMain, "FontsLookup", s.FontsLookup);
    if (!platform::text::Trim(s.PDFCreator).empty()) ini.WriteString(kMain, "PDFCreator", s.PDFCreator);
    ini.WriteInteger(kMain, "SMTPConnectionTimeout", s.SMTPConnectionTimeout);
    if (!s.MailCAFile.empty()) ini.WriteString(kMain, "MailCAFile", s.MailCAFile);
    // An emptied list closes the folders again: the key goes.
    if (s.TicketResultRoots.empty()) {
      ini.DeleteKey(kMain, "TicketResultRoots");
    } else {
      // The separator goes only between entries: "/a" and "/b" give "/a;/b". TicketResultRootsOf
      // splits at ";", so a root must not contain one.
      std::string roots;
      for (const std::string& r : s.TicketResultRoots) roots += (roots.empty() ? "" : ";") + r;
      ini.WriteString(kMain, "TicketResultRoots", roots);
    }

    // Passwords are stored only in protected form. An emptied password is
    // removed from the file, unless the stored value could not be read, in
    // which case it is left for the administrator to look at.
    struct Secret {
      std::string_view key;
      const std::string& value;
      bool unreadable;
    } secrets[] = {{"ZipPassword", s.ZipPassword, s.ZipPasswordUnreadable},
                   {"Password", s.Password, s.PasswordUnreadable}};
    for (const Secret& secret : secrets) {
      if (secret.value.empty()) {
        if (!secret.unreadable) ini.DeleteKey(kMain, secret.key);
        continue;
      }
      // Asked for only once there is a password to store, so settings without passwords do not
      // cause a key file to be made.
      const ProtectionKey key = ProtectionKey::GetOrCreate(SettingsKeyFileName(), file);
      // The entry's name takes part in the protection; ReadSecret has to pass the same name to
      // Unprotect.
      ini.WriteString(kMain, secret.key, key.Protect(secret.value, secret.key));
    }

    for (size_t i = 0; i < size_t(kAppKindCount); ++i) {
      const KindSection& info = RecordOfSection(AppKind(i)).section;
      const AppSettings& app = s.Apps[i];
      // AutoCAD's section is written in full whatever its record says about keys, and `continue`
      // keeps the general rules below from writing it twice.
      if (i == kAppAUTOCAD) {
        ini.WriteBool(info.name, "Enabled", app.Enabled);
        ini.WriteInteger(info.name, "Threads", app.Threads);
        ini.WriteFloat(info.name, "Version", app.Version);
        if (s.AutoCAD17PC3 != kDefaultPc3) ini.WriteString(info.name, "AutoCAD17PC3", s.AutoCAD17PC3);
        continue;
      }
      if (info.enabledKey) ini.WriteBool(info.name, "Enabled", app.Enabled);
      if (info.versionKey) ini.WriteFloat(info.name, "Version", app.Version);
      ini.WriteInteger(info.name, "Threads", app.Threads);
      if (i == kAppPSPDF) ini.WriteBool(info.name, "DistillerInstalled", s.DistillerInstalled);
    }
    ini.EndUpdate();
    return true;
  } catch (const std::exception& e) {
    platform::log::Error(std::string("Error: unable to save the program settings: ") + e.what());
    return false;
  }
}

// Reads one stored password. A protected value that does not decrypt is
// reported and never taken as the password itself.
bool ReadSecret(const TIniFile& ini, std::string_view key, std::string& value, bool& unreadable) {
  // Cleared first, so that a reload after the key file or the value was put right also drops an
  // earlier failure.
  unreadable = false;
  const auto stored = ini.Read(kMain, key);
  if (!stored) return true;  // the value in memory stays
  if (!IsProtectedValue(*stored)) {
    value = *stored;  // written by hand or before protection; protected at the next save
    return true;
  }
  std::optional<std::string> plain;
  try {
    // Load is used rather than GetOrCreate, since a newly made key could not open a value
    // protected with the old one. An exception and an empty result both end in the failure steps
    // below.
    plain = ProtectionKey::Load(SettingsKeyFileName(), ini.FileName()).Unprotect(*stored, key);
  } catch (const DataProtectionError& e) {
    platform::log::Error(std::string("Error: ") + e.what());
  }
  if (plain) {
    value = std::move(*plain);
    return true;
  }
  // An older password in memory must not stay in use. Empty together with the flag is also what
  // makes SaveSettingsRec leave the stored value alone.
  value.clear();
  unreadable = true;
  platform::log::Error("Error: unable to decrypt the stored " + std::string(key) + " in " + ini.FileName() +
                       "; it is not used");
  return false;
}

}  // namespace

// The published settings, never a job's pinned copy.
bool SaveSettings() { return SaveSettingsRec(*gSettings.Get()); }

namespace {

// Entries are trimmed and blank ones dropped: "/a; ;/b " gives "/a" and "/b".
std::vector<std::string> TicketResultRootsOf(const TIniFile& ini) {
  std::vector<std::string> roots;
  for (const std::string& root : SplitString(ini.ReadString(kMain, "TicketResultRoots", ""), ";"))
    if (!platform::text::Trim(root).empty()) roots.push_back(platform::text::Trim(root));
  return roots;
}

}  // namespace

// Reads the file and leaves the published settings untouched, so the answer can differ from
// Settings()->TicketResultRoots until the next load. A missing file is not logged, an unreadable
// one is.
std::vector<std::string> ReadTicketResultRoots() {
  const std::string file = SettingsFileName();
  if (!platform::fs::FileExists(file)) return {};
  try {
    return TicketResultRootsOf(TIniFile(file, true));
  } catch (const std::exception& e) {
    platform::log::Error(std::string("Error: unable to read the program settings: ") + e.what());
    return {};
  }
}

bool LoadSettings(bool serviceRole) {
  // The published copy is the base, not a pinned one. Keys read below with `s.` as their fallback
  // keep the value in memory when they are missing, while those with a literal fallback return to
  // it: without its key ScanningDelay goes back to 1000, but TotalThreadsLimit stays as it was.
  ProgramSettingsRec s = *gSettings.Get();
  const std::string file = SettingsFileName();
  bool ok = true;
  // A new file is then read back like an existing one. If it cannot be written the load still goes
  // on, and the result reports the failure.
  if (!platform::fs::FileExists(file)) ok = SaveSettingsRec(s);
  try {
    const TIniFile ini(file, true);
    s.CloseSilent = ReadIniBool(ini, kMain, "CloseSilent", false);
    s.Debug = ReadIniBool(ini, kMain, "Debug", false);
    s.NativeAppVisible = ReadIniBool(ini, kMain, "NativeAppVisible", false);
    s.CreateLogFiles = ReadIniBool(ini, kMain, "CreateLogFiles", false);
    s.ShowTrayIcon = ReadIniBool(ini, kMain, "ShowTrayIcon", s.ShowTrayIcon);
    s.EnableClustering = ReadIniBool(ini, kMain, "EnableClustering", false);
    s.FolderSpecificConfig = ReadIniBool(ini, kMain, "FolderSpecificConfig", true);
    s.TotalThreadsLimit = ini.ReadInteger(kMain, "TotalThreadsLimit", s.TotalThreadsLimit);
    s.SMTPThreadsLimit = ini.ReadInteger(kMain, "SMTPThreadsLimit", s.SMTPThreadsLimit);
    s.ScanningDelay = ini.ReadInteger(kMain, "ScanningDelay", 1000);
    s.EmailPollingDelay = ini.ReadInteger(kMain, "EmailPollingDelay", 60);
    s.LimitConversions = ini.ReadInteger(kMain, "LimitConversions", s.LimitConversions);
    s.LimitConsecutiveErrors = ini.ReadInteger(kMain, "LimitConsecutiveErrors", s.LimitConsecutiveErrors);
    s.FontsLookup = ini.ReadInteger(kMain, "FontsLookup", s.FontsLookup);
    ReadIniWideString(ini, kMain, "PDFCreator", s.PDFCreator, s.PDFCreator);
    s.SMTPConnectionTimeout = ini.ReadInteger(kMain, "SMTPConnectionTimeout", s.SMTPConnectionTimeout);
    // The web and office workers' limits sit in their kinds' sections.
    const std::string web(RecordOf(ParserKind::HTML).section.name);
    const std::string office(RecordOf(ParserKind::OpenOffice).section.name);
    // Negative limits become 0, which means no limit: a MaxMegabytes of -5 acts like 0.
    s.WebPageMaxMegabytes = std::max(0, ini.ReadInteger(web, "MaxMegabytes", s.WebPageMaxMegabytes));
    s.WebPageMaxPages = std::max(0, ini.ReadInteger(web, "MaxPages", s.WebPageMaxPages));
    s.WebPageMaxFiles = std::max(0, ini.ReadInteger(web, "MaxFiles", s.WebPageMaxFiles));
    s.BrowserAccount = ini.ReadString(web, "BrowserAccount", s.BrowserAccount);
    s.OfficeWorkerMaxMegabytes = std::max(0, ini.ReadInteger(office, "WorkerMaxMegabytes", s.OfficeWorkerMaxMegabytes));
    s.OfficeWorkerMaxJobs = std::max(0, ini.ReadInteger(office, "WorkerMaxJobs", s.OfficeWorkerMaxJobs));
    s.WebPageAllowLocalAddresses = ReadIniBool(ini, web, "AllowLocalAddresses", s.WebPageAllowLocalAddresses);
    s.WebPageScriptSeconds = std::max(0, ini.ReadInteger(web, "ScriptTimeout", s.WebPageScriptSeconds));
    // Here 0 does not mean unlimited: it is the depth of the first archive, so nothing is unpacked
    // out of that one.
    s.ArchiveMaxDepth = std::max(0, ini.ReadInteger(kMain, "ArchiveMaxDepth", s.ArchiveMaxDepth));
    ReadIniWideString(ini, kMain, "MailCAFile", s.MailCAFile, "");
    s.TicketResultRoots = TicketResultRootsOf(ini);
    // ReadSecret stands left of `&& ok` so that it runs even after an earlier failure; the other
    // way round, a failed save or first password would skip the read.
    ok = ReadSecret(ini, "ZipPassword", s.ZipPassword, s.ZipPasswordUnreadable) && ok;
    ok = ReadSecret(ini, "Password", s.Password, s.PasswordUnreadable) && ok;
    // The fallback comes from a fresh record, so removing the key restores the built-in value and
    // not the one loaded earlier.
    s.WordDummyPassword = ini.ReadString("MSWORD", "DummyPassword", ProgramSettingsRec().WordDummyPassword);

    for (size_t i = 0; i < size_t(kAppKindCount); ++i) {
      const KindSection& info = RecordOfSection(AppKind(i)).section;
      AppSettings& app = s.Apps[i];
      // Kinds without an Enabled or Version key keep what the record already holds; Threads is
      // read for each section.
      if (info.enabledKey) app.Enabled = ReadIniBool(ini, info.name, "Enabled", info.enabledByDefault);
      if (info.versionKey) app.Version = ini.ReadFloat(info.name, "Version", 0);
      app.Threads = ini.ReadInteger(info.name, "Threads", info.threads);
      if (i == kAppAUTOCAD) ReadIniWideString(ini, info.name, "AutoCAD17PC3", s.AutoCAD17PC3, kDefaultPc3);
      if (i == kAppPSPDF) s.DistillerInstalled = ReadIniBool(ini, info.name, "DistillerInstalled", false);
    }
  } catch (const std::exception& e) {
    // Values read before the exception stay in `s` and the rest keep their earlier content; that
    // mix is still published below.
    platform::log::Error(std::string("Error: unable to read the program settings: ") + e.what());
    ok = false;
  }
  // Comes after reading, so the file cannot switch it off, and after a missing file was written,
  // so the new file holds the value from before this override.
  if (serviceRole) s.CloseSilent = true;

  const std::string modules = ProgramPaths()->Path + "modules/";
  s.ToolkitPresent = platform::fs::FileExists(modules + "vrimg");
  s.XpsParserPresent = platform::fs::FileExists(modules + "vrxps") || platform::fs::FileExists(modules + "fixsift");
  // The search runs only for an enabled kind; otherwise Snapshot keeps what an earlier load found.
  if (s.App(kAppSNAPSHOT).Enabled) FindSnapshotViewer(s.Snapshot);

  // Only kinds that have an Enabled key are touched; the presence flags of the others stay as they
  // are.
  UpdateAppPresence([&](ApplicationPresence& present) {
    for (size_t i = 0; i < size_t(kAppKindCount); ++i) {
      const ParserKindRecord& r = RecordOfSection(AppKind(i));
      if (r.section.enabledKey) present.SetPresent(r.kind, s.Apps[i].Enabled);
    }
  });
  PublishSettings(std::move(s));
  return ok;
}

// ---- headings.ini -----------------------------------------------------------------------

std::shared_ptr<const HeadingStyleList> HeadingStyles() { return gHeadings.Get(); }

void PublishHeadingStyles(HeadingStyleList styles) { gHeadings.Set(std::move(styles)); }

HeadingStyleList DefaultHeadingStyles() {
  // Asking the word processor for the localised names of its built-in heading
  // styles needs the automation layer; until then the English names apply.
  HeadingStyleList styles;
  // Nine built-in names, "Heading 1" to "Heading 9", each with its own number as level.
  for (int n = 1; n <= 9; ++n) styles.push_back({"Heading " + std::to_string(n), n, true, true});
  // Nine more in the form "Heading 1,H1", enabled too but not marked built-in, which makes 18.
  for (int n = 1; n <= 9; ++n)
    styles.push_back({"Heading " + std::to_string(n) + ",H" + std::to_string(n), n, false, true});
  return styles;
}

namespace {
std::string HeadingsFileName() { return ProgramPaths()->Path + "headings.ini"; }
}  // namespace

// Writes the published list, so a changed list must go through PublishHeadingStyles first. Names
// serve as section names: two styles with one name would share a section, and the later one's
// values would remain.
bool SaveHeadingStyles() {
  const auto styles = HeadingStyles();
  try {
    TIniFile ini(HeadingsFileName(), false);
    ini.BeginUpdate();
    for (const CustomHeadingRec& style : *styles) {
      ini.WriteBool(style.Name, "Enabled", style.Enabled);
      ini.WriteInteger(style.Name, "Level", style.Level);
      ini.WriteBool(style.Name, "BuiltIn", style.BuiltIn);
    }
    ini.EndUpdate();
    return true;
  } catch (const std::exception& e) {
    platform::log::Error(std::string("Error: unable to save the heading styles: ") + e.what());
    return false;
  }
}

bool LoadHeadingStyles() {
  const std::string file = HeadingsFileName();
  if (!platform::fs::FileExists(file)) {
    // Published before saving because SaveHeadingStyles writes the published list. The defaults
    // therefore apply even when the file cannot be written.
    PublishHeadingStyles(DefaultHeadingStyles());
    if (!SaveHeadingStyles()) return false;
  }
  try {
    const TIniFile ini(file, false);
    HeadingStyleList styles;
    // Each section of the file is taken as a style, so a section left from a style no longer
    // listed returns here at the next load.
    for (const std::string& section : ini.ReadSections()) {
      CustomHeadingRec style;
      style.Name = section;
      style.Enabled = ReadIniBool(ini, section, "Enabled", false);
      style.Level = ini.ReadInteger(section, "Level", 1);
      style.BuiltIn = ReadIniBool(ini, section, "BuiltIn", false);
      styles.push_back(std::move(style));
    }
    // Reached only after the whole file was read; if reading fails, the list published before
    // stays in force.
    PublishHeadingStyles(std::move(styles));
    return true;
  } catch (const std::exception& e) {
    platform::log::Error(std::string("Error: unable to read the heading styles: ") + e.what());
    return false;
  }
}

}  // namespace config

/*
 * Resolves the folder that holds the toolkit's data files, fills it on demand, and gathers the
 * process, temporary-file, text and unit helpers around it. The Get...Folder functions go through
 * GetLibraryFolder, which checks the configured path again on each call and falls back to a
 * private per-user folder. The Ensure... functions build on those and either save carried
 * resources, copy a helper program or run an installed callback. The path and the callbacks are
 * process-wide state under one mutex, so a host sets them before the first Ensure... call that
 * needs them. EnsureFontMap is the one function here that reloads the path from the registry.
 */
#include "pdf/base/Environment_unit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "pdf/base/BaseRoutines_unit.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/process_output.h"
#include "platform/registry.h"
#include "platform/text.h"

#ifndef TESSA_HELPER_PROGRAMS_DIR
#define TESSA_HELPER_PROGRAMS_DIR ""
#endif

namespace pdfbase {

namespace {
// Guards the path, the last refusal and the three callbacks. It is not recursive, so callbacks are
// copied out under it and run after it is released; a callback may then call the setters or
// LibraryPath without deadlock.
std::mutex g_mutex;
std::string g_libraryPath;
std::string g_lastRefused;  // reported once, not on every call
std::function<void(const std::string&)> g_fontMapBuilder;
std::function<void()> g_fontToolsInstaller;
std::function<void()> g_missingToolInstaller;
std::atomic<int32_t> g_toolTimeLimit{platform::process::kDefaultTimeLimitSeconds};

constexpr const char* kFallbackName = "VRC20b1";

// lstat on a path ending in "/" resolves a final symbolic link, which would hide the link from the
// checks. A lone "/" is kept, since stripping it would leave an empty path.
std::string WithoutTrailingSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Takes g_mutex itself, so callers must not hold it. Only the latest text is remembered: two
// refusals that alternate are both logged again each time.
void ReportRefusal(const std::string& folder, const std::string& reason) {
  std::lock_guard lock(g_mutex);
  std::string text = "Library folder " + folder + " is not used: " + reason;
  if (text == g_lastRefused) return;
  g_lastRefused = text;
  platform::log::Error(text);
}

// $XDG_CACHE_HOME/tessaline/VRC20b1/, created private to us.
std::string PrivateLibraryFolder() {
  std::string cache;
  // Relative values are skipped, because the folder would then depend on the current directory.
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && x[0] == '/') cache = x;
  else if (const char* h = std::getenv("HOME"); h && h[0] == '/') cache = std::string(h) + "/.cache";
  else RaiseNamedError("No cache folder (neither XDG_CACHE_HOME nor HOME is set)", "GetLibraryFolder");
  std::string folder = platform::fs::IncludeTrailingSlash(cache) + "tessaline/" + kFallbackName + "/";
  std::string error;
  // The mode asked for here matters for folders that get created; one that already exists may have
  // other rights or another owner, which is why the result is examined below.
  if (!platform::fs::ForceDirectories(folder, 0700, &error))
    RaiseNamedError(folder + ": " + error, "GetLibraryFolder");
  struct stat st;
  std::string reason;
  // Stricter than CheckLibraryFolder: the owner must be the effective user, root is not accepted,
  // and no group or other bit may be set. Mode 0755 gives 0755 & 077 = 055 and is refused, while
  // 0700 gives 0 and passes.
  if (::lstat(WithoutTrailingSlash(folder).c_str(), &st) != 0) reason = std::strerror(errno);
  else if (S_ISLNK(st.st_mode)) reason = "it is a symbolic link";
  else if (!S_ISDIR(st.st_mode)) reason = "it is not a folder";
  else if (st.st_uid != ::geteuid()) reason = "it belongs to another user";
  else if (st.st_mode & 077) reason = "others have access to it";
  if (!reason.empty()) {
    ReportRefusal(folder, reason);
    // There is no further fallback after this folder, so a refusal here ends in an exception.
    RaiseNamedError(folder + ": " + reason, "GetLibraryFolder");
  }
  return folder;
}
}  // namespace

// ---- library folders ---------------------------------------------------------------
std::string ReadLibraryPath() {
  platform::registry::TRegistry reg(platform::registry::Hive::LocalMachine);
  auto value = reg.ReadString("SOFTWARE\\Varnel\\Tessaline", "LIB_PATH");
  if (!value || value->empty()) return {};
  std::string path = platform::fs::IncludeTrailingSlash(*value);
  // A path naming the program's "lib" folder means its sibling "Resource".
  std::string_view p(path);
  // The character before "lib/" must be a slash, so only a whole folder name matches:
  // "/opt/app/lib/" becomes "/opt/app/Resource/", while "/opt/mylib/" stays as it is.
  if (p.size() >= 4 && platform::text::SameText(p.substr(p.size() - 4), "lib/") &&
      (p.size() == 4 || p[p.size() - 5] == '/'))
    path = path.substr(0, path.size() - 4) + "Resource/";
  return path;
}

void SetLibraryPath(std::string path) {
  std::lock_guard lock(g_mutex);
  g_libraryPath = std::move(path);
}

std::string LibraryPath() {
  std::lock_guard lock(g_mutex);
  return g_libraryPath;
}

// Returns the first reason found, in the order existence, link, type, owner, write access. Reading
// by others is allowed, so a root-owned 0755 folder passes and a 0775 one does not.
std::string CheckLibraryFolder(const std::string& folder) {
  struct stat st;
  if (::lstat(WithoutTrailingSlash(folder).c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "it is not a folder";
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) return "it belongs to another user";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "group or others may write to it";
  return {};
}

// A configured path that lstat cannot reach is passed over without a log entry; one that exists
// but fails the check is logged first. Both cases end in the private folder, so the result can
// change between calls when the configured folder changes.
std::string GetLibraryFolder() {
  std::string path = LibraryPath();
  if (!path.empty()) {
    path = platform::fs::IncludeTrailingSlash(path);
    struct stat st;
    if (::lstat(WithoutTrailingSlash(path).c_str(), &st) == 0) {
      std::string reason = CheckLibraryFolder(path);
      if (reason.empty()) return path;
      ReportRefusal(path, reason);
    }
  }
  return PrivateLibraryFolder();
}

// These are built anew on each call, and a call may create the private folder or raise. Code that
// needs one folder for several files should keep the returned string, as EnsureStandardFonts does.
std::string GetLibsFolder() { return GetLibraryFolder() + "LIBS/"; }
std::string GetToolsFolder() { return GetLibsFolder(); }
std::string GetFontsFolder() { return GetLibraryFolder() + "FNTS/"; }
std::string GetCMapsFolder() { return GetLibraryFolder() + "CMAPS/"; }
std::string GetICCFolder() { return GetLibraryFolder() + "ICC/"; }

// ---- carried files ---------------------------------------------------------------------
namespace {
void EnsureFolder(const std::string& folder) {
  std::string error;
  if (!platform::fs::ForceDirectories(folder, 0755, &error))
    RaiseNamedError(folder + ": " + error, "EnsureFolder");
}
void SaveAll(const std::string& folder, std::initializer_list<std::pair<const char*, const char*>> files) {
  EnsureFolder(folder);
  for (const auto& [res, file] : files) SaveLibResource(res, folder + file);
}
}  // namespace

void EnsureOCRHelper() { EnsureLibsProgram("scanlector"); }
void EnsureLibsFolder() { EnsureFolder(GetLibsFolder()); }

namespace {
std::string RunningProgramFolder() {
  char path[4096];
  // readlink does not terminate its result, so one byte is held back for the zero written below.
  // On failure the empty result makes EnsureLibsProgram skip this place.
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  path[n] = 0;
  return platform::fs::ExtractFilePath(path);
}

// Follows links, unlike the folder checks, so a link to a regular file counts. It also leaves the
// size and time in st for the caller to compare.
bool IsRegularFile(const std::string& name, struct stat& st) {
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Serialises the check, copy and install steps of EnsureLibsProgram. It stays held while the
// missing-tool installer runs, so that installer must not call EnsureLibsProgram itself.
std::mutex g_installMutex;
}  // namespace

std::string EnsureLibsProgram(const std::string& fileName) {
  EnsureLibsFolder();
  const std::string target = GetLibsFolder() + fileName;
  std::string source;
  struct stat sourceStat {};
  // The running program's folder is tried first, and the first regular file wins; sourceStat then
  // describes that file.
  for (const std::string& folder : {RunningProgramFolder(), std::string(TESSA_HELPER_PROGRAMS_DIR)}) {
    if (folder.empty()) continue;
    std::string candidate = platform::fs::IncludeTrailingSlash(folder) + fileName;
    // When the program runs from the tools folder itself, the candidate is the target; skipping it
    // avoids copying a file onto itself.
    if (candidate != target && IsRegularFile(candidate, sourceStat)) {
      source = candidate;
      break;
    }
  }
  std::lock_guard lock(g_installMutex);
  struct stat targetStat {};
  bool present = IsRegularFile(target, targetStat);
  if (source.empty()) {
    // With no source to compare against, a tool already in place is accepted whatever its size or
    // age.
    if (present) return target;
    std::function<void()> installer;
    {
      std::lock_guard settings(g_mutex);
      installer = g_missingToolInstaller;
    }
    // A build without its own copies asks its installer to put them there.
    if (installer) installer();
    // The installer returns nothing, so its success is judged by whether the file is there now.
    if (IsRegularFile(target, targetStat)) return target;
    RaiseNamedError("The tool " + fileName + " is not installed", "EnsureLibsProgram");
  }
  // Kept only if the sizes match and the target is not older. With equal sizes, a target time of
  // 120 against a source time of 100 is kept; a source rebuilt at 150 is copied again.
  if (present && targetStat.st_size == sourceStat.st_size && targetStat.st_mtime >= sourceStat.st_mtime)
    return target;
  std::string error;
  if (!platform::fs::CopyFile(source, target, &error))
    RaiseNamedError("Cannot install " + fileName + ": " + error, "EnsureLibsProgram");
  return target;
}
void EnsureICCProfiles() {
  SaveAll(GetICCFolder(), {{"grayicc", "gray.icm"}, {"rgbicc", "srgb.icm"}, {"cmykicc", "cmyk.icm"}});
}
void EnsureCMaps() {
  SaveAll(GetCMapsFolder(), {{"map_cns1", "Adobe-CNS1.cidToUnicode"},
                             {"map_gb1", "Adobe-GB1.cidToUnicode"},
                             {"map_japan1", "Adobe-Japan1.cidToUnicode"},
                             {"map_korea1", "Adobe-Korea1.cidToUnicode"}});
}
// The installer runs on every call, so deciding whether there is anything left to do is up to the
// installer. The tools folder exists by the time it starts.
void EnsureFontTools() {
  std::function<void()> installer;
  {
    std::lock_guard lock(g_mutex);
    installer = g_fontToolsInstaller;
  }
  if (!installer) RaiseNamedError("The font tools are not part of this program", "EnsureFontTools");
  EnsureFolder(GetToolsFolder());
  installer();
}

void SetMissingToolInstaller(std::function<void()> installer) {
  std::lock_guard lock(g_mutex);
  g_missingToolInstaller = std::move(installer);
}

void SetFontToolsInstaller(std::function<void()> installer) {
  std::lock_guard lock(g_mutex);
  g_fontToolsInstaller = std::move(installer);
}

void EnsureStandardFonts() {
  // Must stay in step with kStandardFontNames, because the index alone pairs them: entry 2 saves
  // "courier_bold_oblique_afm" as Courier-BoldOblique.afm. Reordering one list alone would store
  // fonts under wrong names.
  static const char* const stems[14] = {
      "courier",     "courier_bold",      "courier_bold_oblique", "courier_oblique",
      "helvetica",   "helvetica_bold",    "helvetica_oblique",    "helvetica_bold_oblique",
      "symbol",      "times_roman",       "times_bold",           "times_bold_italic",
      "times_italic", "zapf"};
  std::string folder = GetFontsFolder();
  EnsureFolder(folder);
  for (int i = 0; i < 14; ++i) {
    std::string base = folder + kStandardFontNames[i];
    SaveLibResource(std::string(stems[i]) + "_afm", base + ".afm");
    SaveLibResource(std::string(stems[i]) + "_cff", base + ".cff");
  }
}

void SetFontMapBuilder(std::function<void(const std::string&)> builder) {
  std::lock_guard lock(g_mutex);
  g_fontMapBuilder = std::move(builder);
}

void EnsureFontMap() {
  // Replaces whatever SetLibraryPath stored earlier, so the index is looked for in the folder the
  // registry names now.
  SetLibraryPath(ReadLibraryPath());
  std::string file = GetLibraryFolder() + kFontMapFileName;
  std::function<void(const std::string&)> builder;
  {
    std::lock_guard lock(g_mutex);
    builder = g_fontMapBuilder;
  }
  struct stat st;
  // Without a builder nothing happens and no error is raised. lstat does not follow links, so even
  // a dangling link counts as present and stops the build.
  if (builder && ::lstat(file.c_str(), &st) != 0) builder(file);
}

// ---- temporary files --------------------------------------------------------------------
std::string GetBaseTempFolder() {
  // Takes the first candidate that exists or can be made. A folder made here asks for mode 01777,
  // the usual shared temporary mode, whose sticky bit keeps users from deleting each other's
  // files.
  for (std::string candidate : {platform::ids::TempFolder(), std::string("/tmp/"), std::string("/var/tmp/")}) {
    if (platform::fs::DirectoryExists(candidate)) return platform::fs::IncludeTrailingSlash(candidate);
    if (platform::fs::MakeFolder(candidate, 01777))
      return platform::fs::IncludeTrailingSlash(candidate);
  }
  RaiseError(std::strerror(errno));
}

std::string GetTempSubfolder() { return GetBaseTempFolder(); }

std::string GetCurrentFolder() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  // A current directory that cannot be read yields "./" instead of an exception.
  return ec ? std::string("./") : platform::fs::IncludeTrailingSlash(p.string());
}

std::string NewGUIDText() { return platform::ids::NewGuid(); }
std::string NewTempFileName() { return GetBaseTempFolder() + NewGUIDText(); }
std::string NewTempPDFName() { return GetBaseTempFolder() + NewGUIDText() + ".pdf"; }

// ---- processes ------------------------------------------------------------------------------
void ProcessMessages() { platform::process::PumpMessages(); }

void SetToolTimeLimit(int32_t seconds) {
  // No limit is never "unlimited": a limit of 0 or less means the default.
  g_toolTimeLimit.store(seconds > 0 ? seconds : platform::process::kDefaultTimeLimitSeconds);
}
int32_t ToolTimeLimit() { return g_toolTimeLimit.load(); }

int32_t RunProcessAndWait(const std::vector<std::string>& argv, const std::atomic<bool>* abort,
                          std::string* lastLine) {
  // Returning early also protects the use of argv[0] in the log text below.
  if (argv.empty()) return platform::process::kResultStartFailed;
  namespace proc = platform::process;
  // The calling thread's pump runs and its abort flag ends the wait; an
  // explicit flag ends it too.
  proc::WaitOptions wait = proc::ThreadWait(ToolTimeLimit(), 200);
  if (abort) wait.abort = abort;
  proc::Result r = lastLine ? proc::RunKeepingLastLine(argv, {}, wait, "", lastLine) : proc::Run(argv, {}, wait);
  if (r.outcome == proc::Outcome::kTimedOut)
    platform::log::Error("RunProcessAndWait " + argv[0] + " stopped after " +
                         platform::text::IntToStr(wait.timeLimitSeconds) + " s");
  // A tool killed by signal 9 is reported as 137, following the shell convention.
  return proc::ResultCode(r, r.outcome == proc::Outcome::kSignaled ? 128 + r.code : -1);
}

int32_t GetAvailableMemoryMB() {
  std::ifstream f("/proc/meminfo");
  std::string key;
  long long kb = 0;
  std::string unit;
  // Reads name, number and unit in threes. A line without a unit upsets this pattern and ends the
  // loop, but MemAvailable stands near the top, before such lines.
  while (f >> key >> kb >> unit)
    if (key == "MemAvailable:") return static_cast<int32_t>(kb >> 10);
  long pages = ::sysconf(_SC_AVPHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
  // Reached when the kernel gives no MemAvailable. Free pages times page size is shifted by 20 to
  // MB, and 0 means the amount is unknown.
  return pages > 0 && size > 0 ? static_cast<int32_t>((static_cast<long long>(pages) * size) >> 20) : 0;
}

// ---- text and units ----------------------------------------------------------------------
namespace {
// Compares code points, not bytes, and NextCodePoint moves pos forward. The limit itself does not
// count: with 255, U+00FF is not above it and U+0100 is.
bool AnyAbove(std::string_view text, char32_t limit) {
  size_t pos = 0;
  while (pos < text.size())
    if (platform::text::NextCodePoint(text, pos) > limit) return true;
  return false;
}
}  // namespace

bool ContainsWideChars(std::string_view text) { return AnyAbove(text, 255); }
bool ContainsHighChars(std::string_view text) { return AnyAbove(text, 160); }

void ReadStreamLine(std::istream& stream, std::string& line) {
  line.clear();
  for (int c = stream.get(); c != std::char_traits<char>::eof(); c = stream.get()) {
    if (c == '\n' || c == 0) break;
    if (c != '\r') line += static_cast<char>(c);
  }
  // The read that meets the end also sets failbit; only eofbit is kept, so a last line without LF
  // is not taken for a failure. Callers should test eof(), since an empty line alone does not mean
  // the end.
  if (stream.eof()) stream.clear(std::ios::eofbit);
}

int32_t UnitsToPoints(int32_t unitCode, float value) {
  long double v = value;
  switch (unitCode) {
    case 1: v = v * 72; break;
    case 2: v = v * 72 / 2.54L; break;
    case 3: v = v * 72 / 25.4L; break;
    default: break;
  }
  // Only NaN differs from itself. It must be caught before the clamp, which would let it through
  // to an undefined integer conversion.
  if (!(v == v)) return 0;
  // Clamping first keeps the cast in range. For an ordinary value, 10 mm gives 10 * 72 / 25.4 =
  // 28.35 and so 28 points.
  v = std::clamp<long double>(v, INT32_MIN, INT32_MAX);
  return static_cast<int32_t>(std::nearbyint(v));  // ties to even
}

// The inverse of UnitsToPoints but without rounding: 72 points give 1, 2.54 or 25.4 for codes 1, 2
// and 3.
float PointsToUnits(int32_t unitCode, float value) {
  switch (unitCode) {
    case 1: return static_cast<float>(static_cast<double>(value) / 72);
    case 2: return static_cast<float>(static_cast<double>(value) / 72 * 2.54);
    case 3: return static_cast<float>(static_cast<double>(value) / 72 * 25.4);
    default: return value;
  }
}

}  // namespace pdfbase

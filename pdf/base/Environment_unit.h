#pragma once
// Where the toolkit's data files live, how a missing one is put in place,
// where temporary files go, and how an outside tool is run.
//
// The library folder holds LIBS/ (tools), FNTS/ (standard fonts), CMAPS/
// (CID-to-Unicode maps), ICC/ (profiles) and the font index. A configured
// folder is used only when it is a real folder (no link) owned by root or
// by us and not writable by group or others; otherwise the private per-user
// folder $XDG_CACHE_HOME/tessaline/VRC20b1/ (0700, ours) is used. Folder
// results end in "/".
#include <atomic>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace pdfbase {

// ---- library folders -----------------------------------------------------------
// LIB_PATH under HKLM SOFTWARE\Varnel\Tessaline with a trailing "/", a last
// folder "lib" turned into "Resource"; empty when the key or value is missing.
std::string ReadLibraryPath();
// The process-wide library path (set at start from ReadLibraryPath).
void SetLibraryPath(std::string path);
std::string LibraryPath();
// The configured folder when usable, else the private fallback (created).
// Raises EPDFError when no usable folder can be had; every refusal of a
// folder is reported through the log seam.
std::string GetLibraryFolder();
std::string GetLibsFolder();
std::string GetToolsFolder();
std::string GetFontsFolder();
std::string GetCMapsFolder();
std::string GetICCFolder();
// Why a folder may not hold our data files; empty when it may. The folder
// must exist, be no symlink, be owned by root or us, and not be writable
// by group or others.
std::string CheckLibraryFolder(const std::string& folder);

// ---- carried files (each written once, never rewritten) ---------------------
// The OCR helper "scanlector" in GetLibsFolder(), put in place like the
// other helper programs (EnsureLibsProgram).
void EnsureOCRHelper();
// Helper programs built with the toolkit are copied into GetLibsFolder() on
// first use: from beside the running program (an installation keeps them
// together) or, failing that, from the build tree the toolkit was built in.
// A copy that differs from its source in size or age is replaced. Returns
// the program's path there; raises when no built copy can be found.
std::string EnsureLibsProgram(const std::string& fileName);
// A program with no built copy to take a missing tool from installs the
// routine that fetches it into GetLibsFolder(): EnsureLibsProgram calls it
// (one run at a time) when a tool is missing and has no copy, then looks
// again.
void SetMissingToolInstaller(std::function<void()> installer);
void EnsureLibsFolder();
void EnsureICCProfiles();
void EnsureFontMap();
void EnsureCMaps();
void EnsureFontTools();
void EnsureStandardFonts();
// The font index is built by the font layer, which installs its builder here;
// it is called with the index file's path when that file is missing.
void SetFontMapBuilder(std::function<void(const std::string& fileName)> builder);
// The font tools are programs built with the font layer, which installs the
// routine that puts them into the tools folder; without it EnsureFontTools
// raises EPDFError.
void SetFontToolsInstaller(std::function<void()> installer);
inline constexpr const char* kFontMapFileName = "glyphatlas.res";

// ---- temporary files ------------------------------------------------------------
// $TMPDIR when it names a folder, else /tmp/; raises EPDFError when none
// exists or can be created.
std::string GetBaseTempFolder();
// The process's temporary folder: no program of ours names a sub-folder of
// its own, so GetBaseTempFolder.
std::string GetTempSubfolder();
std::string GetCurrentFolder();
// 36 upper-case characters, no braces.
std::string NewGUIDText();
std::string NewTempFileName();
std::string NewTempPDFName();

// ---- processes and the machine -------------------------------------------------
// Runs the calling thread's pump (platform/process's thread hook; none by
// default): the long loops call it so a host can keep its own queue moving.
// A pump set on one thread never runs on another.
void ProcessMessages();

// Exit code of an abandoned run (abort flag raised).
inline constexpr int32_t kAbortedExitCode = platform::process::kResultAborted;
// Exit code of a run stopped by the time limit.
inline constexpr int32_t kTimedOutExitCode = platform::process::kResultTimedOut;
// Runs argv (a word list: no shell) and waits, polling every 200 ms and
// running the calling thread's pump (platform/process's thread hook).
// Returns the tool's exit code; 1223 when Abort or the thread's abort flag
// was raised (the tool's process group is killed); 259 past the time limit;
// -1 when the tool cannot be started; 128 + the signal when it was killed.
// LastLine: when given, the last line the tool wrote (its message).
int32_t RunProcessAndWait(const std::vector<std::string>& argv,
                          const std::atomic<bool>* abort = nullptr, std::string* lastLine = nullptr);
// The time limit of outside tools, in seconds (default 600); 0 or less
// sets the default, never "unlimited".
// A seam for tests: a short limit, to see a run stopped without a long wait.
void SetToolTimeLimit(int32_t seconds);
int32_t ToolTimeLimit();
int32_t GetAvailableMemoryMB();

// ---- text and units ---------------------------------------------------------------
// UTF-8 text with any character above 255 / above 160.
bool ContainsWideChars(std::string_view text);
bool ContainsHighChars(std::string_view text);
// One line up to LF or NUL; CR dropped wherever it stands.
void ReadStreamLine(std::istream& stream, std::string& line);
// Unit codes: 1 inches, 2 centimetres, 3 millimetres, other points.
int32_t UnitsToPoints(int32_t unitCode, float value);
float PointsToUnits(int32_t unitCode, float value);

}  // namespace pdfbase

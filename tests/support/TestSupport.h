#pragma once
// Helpers every test program may use. Programs are run from argument vectors
// (never a shell); a helper that cannot do its part records a test failure,
// so a missing fixture or tool fails the test instead of hiding it.
#include "platform/ids.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessatest {

// ---- deadlines ------------------------------------------------------------------
// Every deadline of the suite is a bound on how long something may take on a
// busy machine, never an expected time. TESSA_TEST_TIME_SCALE (a number from
// 1 to 100, default 1) stretches them all at once, as the ctest limit of each
// test is stretched when the build is configured.
double TimeScale();
std::chrono::milliseconds Scaled(std::chrono::milliseconds limit);
int32_t ScaledSeconds(int32_t seconds);
// Polls the condition until it holds or the scaled limit has passed; the
// condition's last answer.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds poll = std::chrono::milliseconds(50));
// For a test of what a time limit cuts short: a busy machine may not get as
// far as the limit was meant to cut before it passes. Runs the attempt with
// the limit `first`, doubled while the attempt answers that it did not get
// that far, up to the scaled `most`; the attempt's last answer.
bool WithGrowingLimit(const std::function<bool(std::chrono::milliseconds limit)>& attempt,
                      std::chrono::milliseconds first, std::chrono::milliseconds most);

// ---- running programs ----------------------------------------------------------
struct RunOptions {
  // "NAME=value" entries added to the environment.
  std::vector<std::string> environment;
  // Current folder of the program; empty: ours.
  std::string workFolder;
  // Hand the program a result channel (our own programs report a full 32-bit
  // result through it).
  bool resultChannel = false;
  int32_t timeLimitSeconds = 120;  // scaled by TimeScale()
};

struct RunResult {
  bool started = false;
  bool exited = false;      // ended by itself (not by a signal or the limit)
  int32_t code = -1;        // exit code (or the channel's result); -1 otherwise
  bool fromChannel = false;
  std::string output;       // stdout and stderr together
};

// Runs argv[0] (searched in PATH without a "/") to its end. Inside a test
// body call it as tessatest::Run (the test class has a Run of its own).
RunResult Run(const std::vector<std::string>& argv, const RunOptions& options = {});
// Runs a batch a few at a time (at most `parallel`); results in argv order.
std::vector<RunResult> RunAll(const std::vector<std::vector<std::string>>& argvs,
                              const RunOptions& options = {}, int parallel = 3);
// The space-separated words of a test's own argument text, for tables of
// command lines. Nothing is quoted or expanded: an argument with a space in
// it goes into the vector itself.
std::vector<std::string> SplitWords(std::string_view text);

// A private authentication stack for the service "tessaline" in folder:
// the accounts of passdb ("user:password:service" lines) checked by the
// PAM wrapper's matrix module. The environment a child of this program
// needs to log on against it; empty when libpam-wrapper is missing.
std::vector<std::string> PamWrapperEnvironment(const std::string& folder, const std::string& passdb);

// The attributes of the element an XPath names in an XML file, as xmllint
// reads them (entities resolved); empty when xmllint finds none.
std::map<std::string, std::string> XmlAttributes(const std::string& file, const std::string& elementPath);
// The attributes in which `after` differs from `before`; one that is gone
// reads "(missing)".
std::map<std::string, std::string> ChangedAttributes(const std::map<std::string, std::string>& before,
                                                     const std::map<std::string, std::string>& after);

// ---- whole files -----------------------------------------------------------------
// The file's bytes; a file that cannot be read records a failure and gives "".
std::string ReadWholeFile(const std::string& path);
// The file's bytes, or nullopt when it cannot be read (no failure recorded).
std::optional<std::string> TryReadWholeFile(const std::string& path);
// Creates or replaces the file; records a failure when that fails.
void WriteWholeFile(const std::string& path, std::string_view bytes);
// Permission bits of the path itself (a link is not followed).
mode_t ModeOf(const std::string& path);
// The process's umask, read without changing it.
mode_t CurrentUmask();
// Names in a folder (without "." and ".."), sorted.
std::vector<std::string> FolderEntries(const std::string& folder);

// ---- small pictures ---------------------------------------------------------------
// An X pixmap of width x height pixels, each of its own colour: with more
// than 256 pixels, more colours than an 8-bit palette holds (ImageMagick then
// writes a palette TIFF of 16-bit indices). Pixel i is red i & 0xFF, green
// (i >> 8) * 37 & 0xFF, blue i * 29 & 0xFF: red and green tell pixels apart
// up to 65536, the two-letter pixel codes up to 52 * 52 = 2704 pixels, the
// most it makes (a larger picture is a test fault).
std::string ManyColourPixmap(int width, int height);

// ---- text ------------------------------------------------------------------------
// How often part occurs in text, overlapping occurrences included.
size_t Occurrences(std::string_view text, std::string_view part);

// ---- temporary folders -------------------------------------------------------------
// A private folder removed with its tree afterwards; path() ends with "/",
// and folder / "name" gives a path inside it.
class TempFolder : public platform::ids::TempDir {
public:
  explicit TempFolder(std::string_view prefix = "tessatest") : TempDir(prefix) {}
};

// ---- scoped process settings --------------------------------------------------------
// Sets (or with nullopt removes) an environment variable and puts the old
// state back afterwards.
class ScopedEnv {
public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  std::string name_;
  std::optional<std::string> old_;
};

// Sets TZ (a POSIX rule such as "CET-1CEST,M3.5.0,M10.5.0/3" needs no zone
// database) and calls tzset; restores both afterwards.
class ScopedTimeZone {
public:
  explicit ScopedTimeZone(const std::string& tz);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
  std::optional<std::string> old_;
};

// Limits the size of files this process writes (RLIMIT_FSIZE), so a write
// past the limit fails with EFBIG as on a full disk (SIGXFSZ is ignored
// meanwhile). Works for root as well. Children started meanwhile inherit it.
class ScopedFileSizeLimit {
public:
  explicit ScopedFileSizeLimit(uint64_t bytes);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
  uint64_t oldSoft_ = 0;
  void (*oldHandler_)(int) = nullptr;
};

}  // namespace tessatest

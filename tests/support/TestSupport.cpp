/*
 * Helpers the tests share: time limits stretched by one factor from the environment, child
 * programs run with their output caught in a file, whole-file reads and writes, and guards that
 * change a process setting until their scope ends. Run takes its limit through ScaledSeconds and
 * reads the output back through TryReadWholeFile; RunAll and XmlAttributes build on Run. The
 * guards change state the whole process shares, so two guards on one setting must end in the
 * reverse order of their making.
 */
#include "tests/support/TestSupport.h"

#include "platform/fs.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <future>
#include <thread>
#include <time.h>

namespace tessatest {

namespace {
// Larger than any fixture or program output a test reads.
constexpr size_t kMaxReadBytes = size_t(1) << 30;
}  // namespace

double TimeScale() {
  // Worked out once, at the first call: a later change of the variable has no effect in this
  // process. The initialisation of a local static is thread-safe, which the threads of RunAll rely
  // on.
  static const double scale = [] {
    const char* text = std::getenv("TESSA_TEST_TIME_SCALE");
    if (!text || !*text) return 1.0;
    double value = 1;
    const std::string_view t(text);
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // The whole text must be a number: "2x" counts as 1, not 2. A number out of range is clamped
    // instead, so "0.5" gives 1 and "500" gives 100.
    if (ec != std::errc() || end != t.data() + t.size()) return 1.0;
    return std::clamp(value, 1.0, 100.0);
  }();
  return scale;
}

std::chrono::milliseconds Scaled(std::chrono::milliseconds limit) {
  // The fraction is cut off: 50 ms at a scale of 1.25 is 62 ms.
  return std::chrono::milliseconds(int64_t(double(limit.count()) * TimeScale()));
}

int32_t ScaledSeconds(int32_t seconds) { return int32_t(double(seconds) * TimeScale()); }

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds poll) {
  const auto end = std::chrono::steady_clock::now() + Scaled(limit);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(poll);
  }
  // One more look after the limit, as the condition may have come true during the last sleep. A
  // limit of zero thus still asks once.
  return condition();
}

bool WithGrowingLimit(const std::function<bool(std::chrono::milliseconds limit)>& attempt,
                      std::chrono::milliseconds first, std::chrono::milliseconds most) {
  const std::chrono::milliseconds bound = Scaled(most);
  // Only the bound is scaled, not the first limit, which must be above zero: zero doubled stays
  // zero and would not reach a positive bound.
  for (std::chrono::milliseconds limit = first;; limit *= 2) {
    if (attempt(std::min(limit, bound))) return true;
    if (limit >= bound) return false;
  }
}

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
  // Removed with its contents on return, so the output has to be read into the result before that.
  TempFolder out("tessarun");
  namespace proc = platform::process;
  proc::StartOptions start;
  start.outputFile = out / "output.txt";
  start.extraEnvironment = options.environment;
  start.workFolder = options.workFolder;
  start.resultChannel = options.resultChannel;
  proc::WaitOptions wait;
  // A limit of zero or less means 120 seconds, not "no limit"; the scale applies to either.
  wait.timeLimitSeconds = ScaledSeconds(options.timeLimitSeconds > 0 ? options.timeLimitSeconds : 120);
  const proc::Result r = proc::Run(argv, start, wait);
  RunResult result;
  result.started = r.outcome != proc::Outcome::kStartFailed;
  result.exited = r.outcome == proc::Outcome::kExited;
  // A code counts only for a program that ended by itself; -1 keeps a killed one from looking like
  // success.
  result.code = result.exited ? r.code : -1;
  result.fromChannel = r.fromChannel;
  result.output = TryReadWholeFile(start.outputFile).value_or("");
  // Only a failed start is recorded here. A nonzero code or a run cut short is left for the caller
  // to judge from the result.
  if (!result.started) ADD_FAILURE() << "cannot start " << (argv.empty() ? "" : argv[0]);
  return result;
}

std::vector<RunResult> RunAll(const std::vector<std::vector<std::string>>& argvs,
                              const RunOptions& options, int parallel) {
  std::vector<RunResult> results(argvs.size());
  // At least 1, or the loop below would not move on.
  const size_t step = size_t(std::max(parallel, 1));
  for (size_t first = 0; first < argvs.size(); first += step) {
    // A batch is waited for as a whole before the next one starts: 7 commands with parallel 3 run
    // as 3, 3 and 1.
    std::vector<std::future<RunResult>> batch;
    // The index is captured by value because the loop goes on changing it while the threads run;
    // argvs and options may be references, as the futures are collected before this function
    // returns.
    for (size_t i = first; i < std::min(argvs.size(), first + step); ++i)
      batch.push_back(std::async(std::launch::async, [&, i] { return Run(argvs[i], options); }));
    for (size_t i = 0; i < batch.size(); ++i) results[first + i] = batch[i].get();
  }
  return results;
}

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = text.find_first_not_of(' ', at)) != std::string_view::npos) {
    // The last word has no space after it: find then gives npos, which min turns into the end of
    // the text. Tabs and newlines do not split.
    const size_t end = std::min(text.find(' ', at), text.size());
    words.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

std::optional<std::string> TryReadWholeFile(const std::string& path) {
  return platform::fs::ReadFile(path, kMaxReadBytes);
}

std::string ReadWholeFile(const std::string& path) {
  std::string error;
  auto bytes = platform::fs::ReadFile(path, kMaxReadBytes, &error);
  if (!bytes) {
    ADD_FAILURE() << error;
    return {};
  }
  return *bytes;
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::string error;
  if (!platform::fs::WriteFile(path, bytes, {}, &error)) ADD_FAILURE() << error;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    ADD_FAILURE() << "no file " << path;
    return 0;
  }
  // Keeps the setuid, setgid and sticky bits beside the nine permission bits, and drops the file
  // type.
  return st.st_mode & 07777;
}

namespace {
// The sanitizer runtime this program carries ("" without one): it must come
// first in LD_PRELOAD when another library is preloaded.
std::string SanitizerRuntime() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // The fields before the path hold no slash, so the first one starts the path, which runs to
    // the end of the line.
    const size_t at = line.find('/');
    if (at != std::string::npos && line.find("/libasan.so", at) != std::string::npos) return line.substr(at);
  }
  return {};
}
}  // namespace

std::vector<std::string> PamWrapperEnvironment(const std::string& folder, const std::string& passdb) {
  const std::string wrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
  const std::string matrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";
  // Checked before anything is written, so an empty answer leaves the folder untouched.
  if (!platform::fs::FileExists(wrapper)) return {};
  const std::string base = platform::fs::IncludeTrailingSlash(folder);
  std::filesystem::create_directories(base + "services");
  WriteWholeFile(base + "passdb", passdb);
  // PAM picks the service file by its name, so the name must be the one the program under test
  // logs on with.
  WriteWholeFile(base + "services/tessaline", "auth required " + matrix + " passdb=" + base + "passdb\n" +
                                                  "account required " + matrix + " passdb=" + base + "passdb\n");
  const std::string runtime = SanitizerRuntime();
  // Meant for RunOptions::environment; this process's own environment stays as it is.
  return {"LD_PRELOAD=" + (runtime.empty() ? "" : runtime + " ") + wrapper, "PAM_WRAPPER=1",
          "UID_WRAPPER_DISABLE_DEEPBIND=1", "PAM_WRAPPER_SERVICE_DIR=" + base + "services",
          "ASAN_OPTIONS=detect_leaks=0"};
}

mode_t CurrentUmask() {
  // umask() can tell the old mask only by setting a new one, which other threads creating files
  // would feel; the kernel's status text avoids that.
  auto status = platform::fs::ReadFile("/proc/self/status", 1 << 16);
  if (status) {
    const size_t p = status->find("Umask:");
    // Skips the 6 characters of "Umask:"; strtoul passes over the white space and reads octal, so
    // "0022" gives 022.
    if (p != std::string::npos) return mode_t(std::strtoul(status->c_str() + p + 6, nullptr, 8));
  }
  ADD_FAILURE() << "cannot read the umask";
  return 022;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be opened gives an end iterator: the body is skipped and ec tells why.
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    names.push_back(e.path().filename().string());
  if (ec) ADD_FAILURE() << "cannot list " << folder << ": " << ec.message();
  std::sort(names.begin(), names.end());
  return names;
}

std::string ManyColourPixmap(int width, int height) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // The index as two base-52 digits: 0 is "aa", 51 "aZ", 52 "ba" and 2703 "ZZ"; 2704 would be "aa"
  // again.
  auto code = [&](int i) { return std::string{letters[(i / 52) % 52], letters[i % 52]}; };
  const int n = width * height;
  if (n > 52 * 52) ADD_FAILURE() << "a many-coloured picture of " << n << " pixels: the codes tell 2704 apart";
  // The XPM header: width, height, number of colours, and 2 characters per pixel, which must match
  // the length of a code.
  std::string xpm = "/* XPM */\nstatic char *p[]={\n\"" + std::to_string(width) + " " + std::to_string(height) +
                    " " + std::to_string(n) + " 2\",\n";
  char colour[8];
  for (int i = 0; i < n; ++i) {
    // Pixel 300, for one, has the code "fO" and the colour 2c25fc: 300 & 0xFF is 44, 1 * 37 is 37,
    // and 8700 & 0xFF is 252.
    std::snprintf(colour, sizeof colour, "%02x%02x%02x", i & 0xFF, ((i >> 8) * 37) & 0xFF, (i * 29) & 0xFF);
    xpm += "\"" + code(i) + " c #" + colour + "\",\n";
  }
  for (int y = 0; y < height; ++y) {
    xpm += "\"";
    for (int x = 0; x < width; ++x) xpm += code(y * width + x);
    xpm += "\",\n";
  }
  return xpm + "};\n";
}

size_t Occurrences(std::string_view text, std::string_view part) {
  size_t n = 0;
  // Moves on by one character, not by the length of part, so "aa" occurs twice in "aaa". An empty
  // part counts once at each position, the end included.
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied before the change, since setenv may invalidate the pointer getenv gave. An empty old_
  // means the variable was not set, which differs from set to "".
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) ::setenv(name_.c_str(), value->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

// tzset has to follow the change of TZ, as the C library keeps the zone it last read and
// localtime_r need not look again.
ScopedTimeZone::ScopedTimeZone(const std::string& tz) {
  if (const char* old = std::getenv("TZ")) old_ = old;
  ::setenv("TZ", tz.c_str(), 1);
  ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (old_) ::setenv("TZ", old_->c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

ScopedFileSizeLimit::ScopedFileSizeLimit(uint64_t bytes) {
  rlimit lim {};
  ::getrlimit(RLIMIT_FSIZE, &lim);
  // Only the soft limit is changed; with the hard limit left alone, it can be raised again without
  // privileges.
  oldSoft_ = lim.rlim_cur;
  // Ignored before the limit is lowered: by default the signal would end the whole test program.
  oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
  lim.rlim_cur = bytes;
  if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ADD_FAILURE() << "cannot limit the file size";
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  rlimit lim {};
  ::getrlimit(RLIMIT_FSIZE, &lim);
  lim.rlim_cur = oldSoft_;
  ::setrlimit(RLIMIT_FSIZE, &lim);
  ::signal(SIGXFSZ, oldHandler_);
}

std::map<std::string, std::string> XmlAttributes(const std::string& file, const std::string& elementPath) {
  std::map<std::string, std::string> attributes;
  const RunResult r = Run({"/usr/bin/xmllint", "--xpath", elementPath + "/@*", file});
  // No match and a file xmllint rejects both give an empty map, with no failure recorded.
  if (!r.exited || r.code != 0) return attributes;
  static const std::regex kAttribute(R"re(([A-Za-z_][\w.-]*)="([^"]*)")re");
  // "&amp;" must come last: "&amp;lt;" stands for the text "&lt;", and decoding the ampersand
  // first would turn it into "<".
  static const std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&#13;", "\r"}, {"&#10;", "\n"}, {"&#9;", "\t"}, {"&amp;", "&"}};
  for (std::sregex_iterator it(r.output.begin(), r.output.end(), kAttribute), end; it != end; ++it) {
    std::string value = (*it)[2];
    for (const auto& [entity, text] : kEntities)
      for (size_t at = value.find(entity); at != std::string::npos; at = value.find(entity, at + text.size()))
        value.replace(at, entity.size(), text);
    // The pattern takes no colon, so a prefixed name is stored without its prefix; of two equal
    // names the first is kept.
    attributes.emplace((*it)[1], value);
  }
  return attributes;
}

std::map<std::string, std::string> ChangedAttributes(const std::map<std::string, std::string>& before,
                                                     const std::map<std::string, std::string>& after) {
  std::map<std::string, std::string> changed;
  // With a=1, b=2 before and a=1, c=3 after, this loop gives c=3 and the next one b="(missing)".
  for (const auto& [name, value] : after)
    if (!before.contains(name) || before.at(name) != value) changed.emplace(name, value);
  for (const auto& [name, value] : before)
    if (!after.contains(name)) changed.emplace(name, "(missing)");
  return changed;
}

}  // namespace tessatest

/*
 * Runs the environment layer against real processes, folders and files: exit codes and time limits
 * of started tools, the choice of the library folder, the writing of carried files, the registry
 * path, and the unit and text helpers. Several tests change state of the whole process, namely
 * environment variables, the library path and the tool time limit. Guards or a closing call reset
 * it, so these tests must not run side by side in one process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "platform/ids.h"
#include "platform/log.h"
#include "platform/registry.h"

using namespace pdfbase;
namespace fs = std::filesystem;

namespace {
// Sets an environment variable for one scope.
struct EnvGuard {
  // The old value is copied because setenv may invalidate the pointer getenv gave. The name is
  // kept as a bare pointer and must outlive the guard.
  EnvGuard(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
  }
  // had_ tells a variable that was unset from one that was empty, so the former is removed again
  // and not left behind as an empty one.
  ~EnvGuard() { had_ ? (void)setenv(name_, old_.c_str(), 1) : (void)unsetenv(name_); }
  const char* name_;
  std::string old_;
  bool had_ = false;
};
// Sets the path to an empty string at scope end and does not bring back an earlier one. Declared
// after the temporary folder, it runs before that folder is destroyed.
struct LibraryPathGuard {
  ~LibraryPathGuard() { SetLibraryPath(""); }
};
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
}  // namespace

TEST(Environment, RunProcessAndWaitResults) {
  EXPECT_EQ(RunProcessAndWait({"/bin/sh", "-c", "exit 7"}), 7);
  EXPECT_EQ(RunProcessAndWait({"/bin/sh", "-c", "exit 0"}), 0);
  EXPECT_NE(RunProcessAndWait({"/nonexistent/tool"}), 0);
  // A raised abort flag still starts the tool, then ends it.
  std::atomic<bool> abort{true};
  EXPECT_EQ(RunProcessAndWait({"/usr/bin/sleep", "30"}, &abort), kAbortedExitCode);
  int32_t old = ToolTimeLimit();
  // The limit of 1 must end the tool long before its sleep does, and the log capture has to exist
  // before the run to see the message.
  SetToolTimeLimit(1);
  platform::log::Capture log;
  EXPECT_EQ(RunProcessAndWait({"/usr/bin/sleep", "30"}), kTimedOutExitCode);
  SetToolTimeLimit(old);
  EXPECT_TRUE(log.Contains("stopped after"));
}

TEST(Environment, NoTimeLimitIsNeverUnlimited) {
  const int32_t old = ToolTimeLimit();
  // Zero and negative values select the limit of 600 and do not switch the limit off.
  for (int32_t given : {0, -1, -600}) {
    SetToolTimeLimit(given);
    EXPECT_EQ(ToolTimeLimit(), 600) << given;
  }
  SetToolTimeLimit(5);
  EXPECT_EQ(ToolTimeLimit(), 5);
  SetToolTimeLimit(old);
}

TEST(Environment, LibraryFolderChecks) {
  platform::ids::TempDir dir("libenv");
  // The private fallback folder lies under this variable, so it must be set before the first
  // lookup that falls back, or the test would write into the user's real cache.
  EnvGuard cache("XDG_CACHE_HOME", dir / "cache");
  LibraryPathGuard restore;
  std::string good = dir / "lib";
  ASSERT_EQ(mkdir(good.c_str(), 0755), 0);
  SetLibraryPath(good);
  EXPECT_EQ(GetLibraryFolder(), good + "/");
  EXPECT_EQ(GetICCFolder(), good + "/ICC/");

  std::string fallback = dir / "cache/tessaline/VRC20b1/";
  std::string link = dir / "link";
  ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
  std::string open = dir / "open";
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  // mkdir applies the umask to its mode, so only a separate chmod surely gives the write bits for
  // others that this case needs.
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  struct Case {
    std::string path;
    // The link is tried with a closing slash too, because path lookup then follows it to its
    // target and a plain check would see an ordinary folder.
    const char* reason;
  } refused[] = {{link, "symbolic link"}, {open, "may write"}, {link + "/", "symbolic link"}};
  for (const auto& c : refused) {
    platform::log::Capture log;
    SetLibraryPath(c.path);
    EXPECT_EQ(GetLibraryFolder(), fallback) << c.path;
    EXPECT_TRUE(log.Contains(c.reason)) << c.path;
  }
  struct stat st;
  ASSERT_EQ(stat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A missing configured folder also moves to the private one, silently.
  SetLibraryPath(dir / "missing");
  EXPECT_EQ(GetLibraryFolder(), fallback);
  // The private folder itself must stay private.
  ASSERT_EQ(chmod(fallback.c_str(), 0755), 0);
  // Mode 0755 was accepted for the configured folder above, but the private one is held to 0700.
  // There is no further folder to fall back to, so the lookup raises.
  EXPECT_THROW(GetLibraryFolder(), EPDFError);
}

TEST(Environment, CarriedFilesWrittenOnce) {
  platform::ids::TempDir dir("libfiles");
  LibraryPathGuard restore;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  SetLibraryPath(dir.path());
  EnsureICCProfiles();
  EnsureCMaps();
  EnsureStandardFonts();
  EnsureLibsFolder();
  EXPECT_TRUE(fs::is_directory(dir / "LIBS"));
  for (const char* f : {"ICC/gray.icm", "ICC/srgb.icm", "ICC/cmyk.icm", "CMAPS/Adobe-GB1.cidToUnicode",
                        "FNTS/Times-Roman.afm", "FNTS/ZapfDingbats.cff", "FNTS/Courier-BoldOblique.cff"})
    EXPECT_GT(fs::file_size(dir / f), 100u) << f;
  // Fourteen standard fonts with one .afm and one .cff each make 28 entries, so a stray temporary
  // file would show here as well.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "FNTS"), fs::directory_iterator()), 28);
  std::ofstream(dir / "ICC/srgb.icm", std::ios::trunc) << "kept";
  auto before = fs::last_write_time(dir / "FNTS/Helvetica.afm");
  EnsureICCProfiles();
  EnsureStandardFonts();
  EXPECT_EQ(Slurp(dir / "ICC/srgb.icm"), "kept");
  // The equal time stamp catches a rewrite with the same bytes, which comparing the content would
  // miss.
  EXPECT_EQ(fs::last_write_time(dir / "FNTS/Helvetica.afm"), before);
  // The OCR helper is a program built beside the toolkit: it is copied in,
  // the same bytes and runnable.
  EnsureOCRHelper();
  EXPECT_EQ(Slurp(dir / "LIBS/scanlector"), Slurp(std::string(TESSA_BINARY_DIR) + "/imagetools/scanlector"));
  EXPECT_EQ(::access((dir / "LIBS/scanlector").c_str(), X_OK), 0);
}

TEST(Environment, ReadLibraryPathFromRegistry) {
  platform::ids::TempDir dir("libreg");
  // Points the registry at an empty folder, so the first read finds no value and the writes below
  // stay inside the test.
  EnvGuard reg("TESSALINE_REGISTRY", dir.path());
  EXPECT_EQ(ReadLibraryPath(), "");
  struct Case {
    const char* value;
    const char* want;
  } cases[] = {{"/opt/Conv/LIB", "/opt/Conv/Resource/"}, {"/opt/Conv/lib/", "/opt/Conv/Resource/"},
               {"/data/Files", "/data/Files/"},          {"/lib/x", "/lib/x/"},
               {"/opt/mylib", "/opt/mylib/"}};
  platform::registry::TRegistry hklm(platform::registry::Hive::LocalMachine);
  // A last folder named lib, in either case, is replaced by Resource beside it; other paths only
  // gain a closing slash. /lib/x and /opt/mylib show that the whole last part must match. Each
  // pass overwrites the value, so the path has to be read afresh on every call.
  for (const auto& c : cases) {
    ASSERT_TRUE(hklm.WriteString("SOFTWARE\\Varnel\\Tessaline", "LIB_PATH", c.value));
    EXPECT_EQ(ReadLibraryPath(), c.want) << c.value;
  }
}

TEST(Environment, TextAndUnits) {
  EXPECT_EQ(UnitsToPoints(2, 2.54f), 72);
  // Unit 2 is centimetres and 3 millimetres: 10 mm are 28.35 points, returned as 28.
  EXPECT_EQ(UnitsToPoints(3, 10), 28);
  // Unit 9 takes the value as points already. Ties go to the even number, so 10.5 gives 10 and
  // 11.5 gives 12.
  EXPECT_EQ(UnitsToPoints(9, 10.5f), 10);
  EXPECT_EQ(UnitsToPoints(9, 11.5f), 12);
  // A result beyond the integer range is held at the largest value instead of overflowing.
  EXPECT_EQ(UnitsToPoints(1, 1e30f), INT32_MAX);
  EXPECT_EQ(PointsToUnits(1, 36), 0.5f);
  EXPECT_EQ(PointsToUnits(3, 72), 25.4f);
  EXPECT_EQ(PointsToUnits(7, 72), 72.0f);
  // U+00E9 fits in one Latin-1 byte, so it is high but not wide; the no-break space below is
  // neither, and the euro sign is wide.
  EXPECT_FALSE(ContainsWideChars("caf\xc3\xa9"));
  EXPECT_TRUE(ContainsHighChars("caf\xc3\xa9"));
  EXPECT_FALSE(ContainsWideChars("\xc2\xa0") || ContainsHighChars("\xc2\xa0"));
  EXPECT_TRUE(ContainsWideChars("\xe2\x82\xac"));
  // The explicit length keeps the zero byte inside the text; the ninth byte is the literal's own
  // terminator. A zero byte ends a line just as a line feed does, and CR LF counts as one ending.
  std::istringstream in(std::string("a\0b\nc\r\nd", 9));
  std::string line;
  ReadStreamLine(in, line);
  EXPECT_EQ(line, "a");
  EXPECT_EQ(in.peek(), 'b');
  ReadStreamLine(in, line);
  ReadStreamLine(in, line);
  EXPECT_EQ(line, "c");
  ReadStreamLine(in, line);
  EXPECT_EQ(line, "d");
  std::string guid = NewGUIDText();
  EXPECT_EQ(guid.size(), 36u);
  // 32 digits and 4 hyphens make the 36 characters, with capital letters and no braces.
  EXPECT_EQ(guid.find_first_of("{}abcdef"), std::string::npos);
  EXPECT_EQ(NewTempPDFName().substr(0, GetBaseTempFolder().size()), GetBaseTempFolder());
  EXPECT_EQ(GetBaseTempFolder().back(), '/');
  EXPECT_GT(GetAvailableMemoryMB(), 0);
}

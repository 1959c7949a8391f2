/*
 * Runs the extract and iconv programs as the converter does, through RunExtractTool and
 * ConvertFileEncoding, and checks both the reported result and the files left on disk. The fixture
 * installs the two programs into a test installation and builds real cabinets with gcab in its
 * temporary folder. The failing cases matter as much as the good ones: they pin down what may be
 * written when a program refuses its input.
 */
#include "converter/config/UtilsProcess.h"

#include "converter/config/tests/RunnerInstallation.h"
#include "platform/process.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace config;

namespace {

class Tools : public runner_test::RunnerInstallation {
protected:
  void SetUp() override {
    RunnerInstallation::SetUp();
    Install(TESSA_EXTRACT_PROGRAM, "extract");
    Install(TESSA_ICONV_PROGRAM, "iconv");
  }
  // Reads at most 1 MiB. A file that cannot be read gives "<missing>", so a comparison fails with
  // a clear text instead of using an empty optional.
  std::string Read(const std::string& file) {
    auto t = platform::fs::ReadFile(file, 1 << 20);
    return t ? *t : std::string("<missing>");
  }
  // gcab stores names as given, relative to its working folder.
  void MakeCabinet(const std::string& cab, const std::string& cwd, const std::vector<std::string>& files) {
    std::vector<std::string> argv{"/usr/bin/gcab", "-c", cab};
    argv.insert(argv.end(), files.begin(), files.end());
    platform::process::StartOptions start;
    start.workFolder = cwd;
    platform::process::WaitOptions wait;
    wait.timeLimitSeconds = 30;
    const auto r = platform::process::Run(argv, start, wait);
    // An ASSERT in a helper ends the helper alone. The calling test goes on and fails later, when
    // it uses the cabinet.
    ASSERT_EQ(r.outcome, platform::process::Outcome::kExited);
    ASSERT_EQ(r.code, 0);
  }
};

TEST_F(Tools, CabinetUnpacksIntoTheTarget) {
  const std::string src = dir_ / "src/";
  ASSERT_TRUE(platform::fs::ForceDirectories(src + "sub"));
  // The unnamed stream closes at the end of the statement, so the content is on disk before gcab
  // reads it.
  std::ofstream(src + "one.txt") << "first";
  std::ofstream(src + "sub/two.txt") << "second";
  MakeCabinet(dir_ / "good.cab", src, {"one.txt", "sub/two.txt"});

  const std::string target = dir_ / "out/";
  EXPECT_TRUE(RunExtractTool(dir_ / "good.cab", target));
  EXPECT_EQ(Read(target + "one.txt"), "first");
  EXPECT_EQ(Read(target + "sub/two.txt"), "second");
}

TEST_F(Tools, CabinetEntryLeavingTheTargetIsRefused) {
  // gcab writes only tidy names: the climbing name is patched into the
  // stored file name afterwards (names carry no checksum).
  const std::string src = dir_ / "src/";
  ASSERT_TRUE(platform::fs::ForceDirectories(src + "zz"));
  std::ofstream(src + "fine.txt") << "ok";
  std::ofstream(src + "zz/evil.txt") << "escape";
  MakeCabinet(dir_ / "bad.cab", src, {"fine.txt", "zz/evil.txt"});
  std::string cab = Read(dir_ / "bad.cab");
  // The cabinet stores its folder separator as a backslash, hence the search for "zz\evil.txt".
  const size_t at = cab.find("zz\\evil.txt");
  ASSERT_NE(at, std::string::npos);
  // Two characters replace two, so the length of the name and the offsets behind it stay valid.
  cab.replace(at, 2, "..");
  ASSERT_TRUE(platform::fs::WriteFile(dir_ / "bad.cab", cab));

  const std::string target = dir_ / "x/out/";
  EXPECT_FALSE(RunExtractTool(dir_ / "bad.cab", target));
  // The refused entry does not stop the run: the good one is still unpacked, though the result is
  // a failure.
  EXPECT_EQ(Read(target + "fine.txt"), "ok");
  // From x/out/, the name "../evil.txt" would land here. The extra folder level keeps even an
  // escaped file inside the test's own folder.
  EXPECT_FALSE(platform::fs::FileExists(dir_ / "x/evil.txt"));
  EXPECT_FALSE(platform::fs::FileExists(target + "evil.txt"));
}

TEST_F(Tools, NamedEntriesAloneAreTakenWithinTheirBudget) {
  const std::string src = dir_ / "src/";
  ASSERT_TRUE(platform::fs::ForceDirectories(src));
  std::ofstream(src + "one.txt") << "first";
  std::ofstream(src + "Two.txt") << "second entry";
  MakeCabinet(dir_ / "two.cab", src, {"one.txt", "Two.txt"});
  struct Case {
    std::vector<std::string> entries;
    uint64_t budget;
    bool ok;
    std::vector<std::string> written;
    const char* why;
  };
  // "second entry" is 12 bytes, so a budget of 12 passes and 11 fails; both files together need 5
  // + 12 = 17. A budget of 0 lets the entry through. Names match in either letter case, but the
  // file keeps its stored name.
  const Case cases[] = {
      {{"two.txt"}, 0, true, {"Two.txt"}, ""},
      {{"two.txt"}, 12, true, {"Two.txt"}, ""},
      {{"two.txt"}, 11, false, {}, "exceed 11 bytes"},
      {{"three.txt"}, 0, false, {}, "lacks an entry"},
      {{"one.txt", "TWO.TXT"}, 17, true, {"Two.txt", "one.txt"}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    // A folder of its own for each case keeps files of an earlier case out of the listing.
    const std::string target = dir_ / ("named" + std::to_string(n++) + "/");
    std::string why;
    EXPECT_EQ(RunExtractTool(dir_ / "two.cab", target, c.entries, c.budget, &why), c.ok) << why;
    EXPECT_EQ(tessatest::FolderEntries(target), c.written);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

TEST_F(Tools, NotACabinetFails) {
  // The content starts with the cabinet signature, so the failure has to come from what follows
  // it.
  std::ofstream(dir_ / "junk.cab") << "MSCF but not really";
  EXPECT_FALSE(RunExtractTool(dir_ / "junk.cab", dir_ / "out"));
}

TEST_F(Tools, Latin1FileBecomesUtf8InPlace) {
  const std::string file = dir_ / "latin.txt";
  std::ofstream(file) << "caf\xe9 \xfc\xdf\n";
  EXPECT_TRUE(ConvertFileEncoding(file, "ISO-8859-1", "UTF-8"));
  // Each accented letter is one byte in Latin-1 and two in UTF-8: e9 becomes c3 a9.
  EXPECT_EQ(Read(file), "caf\xc3\xa9 \xc3\xbc\xc3\x9f\n");
  // Nothing is left behind in the work root.
  EXPECT_TRUE(ListFiles(GetWorkTempFolder(), "*.txt").empty());
}

TEST_F(Tools, FailedConversionLeavesTheFile) {
  struct Case {
    const char* content;
    const char* from;
    const char* to;
  } cases[] = {
      {"caf\xe9", "UTF-8", "UTF-16LE"},    // invalid input
      {"text", "NO-SUCH-SET", "UTF-8"},    // unknown set
      {"", "ISO-8859-1", "UTF-8"},         // empty output
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    const std::string file = dir_ / "keep.txt";
    // Opening the stream truncates the file, so each case starts from its own content although the
    // name is shared.
    std::ofstream(file) << c.content;
    EXPECT_FALSE(ConvertFileEncoding(file, c.from, c.to));
    EXPECT_EQ(Read(file), c.content);
  }
}

}  // namespace

// The starter's own installation: the unit it writes (judged by
// systemd-analyze), the service manager calls it makes (a recording
// systemctl), its removal, and what it refuses before writing anything.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "tests/support/InstallRoot.h"
#include "tests/support/TestSupport.h"

namespace {

using kerneltest::ReadAll;
using kerneltest::WriteAll;

// Each test runs the starter as a child process whose environment points it at folders under
// `root`. Boot starts it, the systemctl link records what it asks, and Calls hands that record
// back and empties it. Tests then compare the exit code, the recorded calls and the files left in
// the units folder.
class StarterInstall : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(root.path + "bin");
    // The link gives the recording program the name systemctl, the same name that heads the
    // section of the script below.
    std::filesystem::create_symlink(TESSA_FAKE_PROGRAM, root.path + "bin/systemctl");
    // Made up front so that a test can put an account file in it; the refusal test also counts on
    // it being the sole entry.
    std::filesystem::create_directories(Units() + "tessaboot.service.d");
    // Every systemctl call is recorded; "show" finds the unit loaded.
    WriteAll(root.path + "script", "[systemctl]\nlog=" + root.path + "calls.log\nstdout=LoadState=loaded\nexit=0\n");
  }

  // extra: further variables of the starter's environment.
  tessatest::RunResult Boot(const std::vector<std::string>& words, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv{TESSABOOT_PROGRAM};
    argv.insert(argv.end(), words.begin(), words.end());
    tessatest::RunOptions options;
    const char* path = std::getenv("PATH");
    // The root's bin comes first, so a lookup by PATH meets the recording systemctl before a real
    // one. The fallback is needed because getenv returns null for an unset PATH, which must not be
    // appended to a string.
    options.environment = {"PATH=" + root.path + "bin:" + (path ? path : "/usr/bin:/bin"),
                           "TESSALINE_SYSTEMD_UNITS=" + Units(), "TESSAFAKE_SCRIPT=" + root.path + "script",
                           "TESSALINE_REGISTRY=" + root.path + "registry"};
    options.environment.insert(options.environment.end(), extra.begin(), extra.end());
    options.timeLimitSeconds = 60;
    return tessatest::Run(argv, options);
  }
  std::string Units() const { return root.path + "units/"; }
  std::string Unit() const { return Units() + "tessaboot.service"; }
  // One call per entry, its arguments joined by blanks.
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    std::ifstream log(root.path + "calls.log");
    std::string line;
    // A header line opens a new call and each "arg=" line adds a word to it, less its
    // four-character prefix: "[systemctl]", "arg=enable", "arg=--", "arg=tessaboot.service" become
    // "enable -- tessaboot.service". Other lines are passed over.
    while (std::getline(log, line)) {
      if (line == "[systemctl]") calls.emplace_back();
      else if (line.rfind("arg=", 0) == 0 && !calls.empty())
        calls.back() += (calls.back().empty() ? "" : " ") + line.substr(4);
    }
    // Reading uses the log up, so the next call of this method returns only what was recorded
    // since. Without a log the result is empty.
    std::remove((root.path + "calls.log").c_str());
    return calls;
  }
  static std::string UserName() {
    // The account running the test is known to exist on this machine, which a fixed name would not
    // be.
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : "root";
  }

  kerneltest::Root root;
};

TEST_F(StarterInstall, WritesAUnitTheManagerAcceptsAndSetsTheStartType) {
  struct Case {
    std::vector<std::string> words;
    std::string user;
    std::vector<std::string> calls;
  } cases[] = {
      {{"/install", "/silent", "/starttype=\"Manual\" "}, "root",
       {"daemon-reload", "unmask -- tessaboot.service", "disable -- tessaboot.service"}},
      {{"/INSTALL", "/Silent", "/servicestartname=.\\" + UserName(), "/password=hidden words",
        "/starttype=Automatic"},
       UserName(),
       {"daemon-reload", "unmask -- tessaboot.service", "enable -- tessaboot.service"}},
      {{"/install", "/silent", "/servicestartname=Local System"}, "root",
       {"daemon-reload", "unmask -- tessaboot.service", "enable -- tessaboot.service"}},
  };
  // The cases share one root and the unit is not removed between them, so the second and third
  // install over an existing unit.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.back());
    // An account left by a reconfiguration would outrank the new unit's.
    WriteAll(Units() + "tessaboot.service.d/tessaline-account.conf", "[Service]\nUser=nobody\n");
    const auto r = Boot(c.words);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(Calls(), c.calls);
    const std::string unit = ReadAll(Unit());
    // The line breaks on both sides pin the whole line: "User=root" would otherwise also match a
    // longer name that begins with it.
    EXPECT_NE(unit.find("\nUser=" + c.user + "\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("\nExecStart=\"" + std::string(TESSABOOT_PROGRAM) + "\" \"" + root.path + "tessaline\"\n"),
              std::string::npos)
        << unit;
    // One word of the second case's password is enough to search for, so a password cut at its
    // blank is found too.
    EXPECT_EQ(unit.find("hidden"), std::string::npos);
    EXPECT_EQ(r.output.find("hidden"), std::string::npos);
    EXPECT_FALSE(platform::fs::FileExists(Units() + "tessaboot.service.d/tessaline-account.conf"));
    if (!platform::fs::FileExists("/usr/bin/systemd-analyze")) {
      std::cout << "systemd-analyze is missing: the unit is not verified\n";
      continue;
    }
    const auto verify = tessatest::Run({"/usr/bin/systemd-analyze", "verify", Unit()});
    EXPECT_EQ(verify.code, 0) << verify.output << unit;
    // Output must be empty as well, so a warning printed along with exit code 0 still fails the
    // case.
    EXPECT_EQ(verify.output, "") << unit;
  }
}

TEST_F(StarterInstall, RefusesWhatItCannotInstallBeforeWritingAnything) {
  const std::vector<std::string> refused[] = {
      {"/install", "/silent", "/servicestartname=.\\no-such-account-here", "/starttype=Manual"},
      {"/install", "/silent", "/starttype=Sometimes"},
      {"/install", "/uninstall", "/silent"},
  };
  for (const auto& words : refused) {
    // The third word tells the cases apart, so every entry needs at least three.
    SCOPED_TRACE(words[2]);
    const auto r = Boot(words);
    // A refusal ends with 2, a failing service manager with 1, as the uninstall test expects.
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_NE(r.output.find("tessaboot: "), std::string::npos);
    EXPECT_FALSE(platform::fs::FileExists(Unit()));
    EXPECT_TRUE(Calls().empty());
    // Listing the whole folder also catches a leftover under another name, which the check for the
    // unit alone would miss.
    EXPECT_EQ(kerneltest::Names(Units()), std::vector<std::string>{"tessaboot.service.d"});
  }
}

TEST_F(StarterInstall, UninstallTakesTheUnitAndItsAccountAway) {
  ASSERT_EQ(Boot({"/install", "/silent", "/starttype=Automatic"}).code, 0);
  std::filesystem::create_directories(Units() + "tessaboot.service.d");
  WriteAll(Units() + "tessaboot.service.d/tessaline-account.conf", "[Service]\nUser=nobody\n");
  // Drops the calls of the install, so that the list read below holds those of the removal alone.
  Calls();
  const auto r = Boot({"/uninstall", "/silent"});
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_FALSE(platform::fs::FileExists(Unit()));
  EXPECT_FALSE(std::filesystem::exists(Units() + "tessaboot.service.d"));
  const std::vector<std::string> calls = Calls();
  // Must stop the test on a mismatch, since the lines below index the first call and step past it.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].rfind("show ", 0), 0u);
  // The order is part of the check: the reload comes last here, while an install begins with it.
  EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.end()),
            (std::vector<std::string>{"unmask -- tessaboot.service", "disable -- tessaboot.service", "daemon-reload"}));
  // A failing manager is reported.
  WriteAll(root.path + "script", "[systemctl]\nlog=" + root.path + "calls.log\nexit=1\n");
  ASSERT_EQ(Boot({"/install", "/silent"}).code, 1);
}

// Under `make run` the starter is the run's own: installing or removing it
// is refused before the service manager is asked or a unit is written.
TEST_F(StarterInstall, TheRunsOwnStarterIsNeitherInstalledNorRemoved) {
  const std::string prefix = root.path + "configs/locks/tessaboot";
  // One unit of an installed system's left in place: the run leaves it be.
  WriteAll(Unit(), "[Unit]\n");
  // Both runs meet the same unit file, so the second also shows that the first left it alone.
  for (const auto& words : {std::vector<std::string>{"/install", "/silent", "/starttype=Automatic"},
                            std::vector<std::string>{"/uninstall", "/silent"}}) {
    SCOPED_TRACE(words[0]);
    const auto r = Boot(words, {"TESSALINE_RUN_SERVICE=" + prefix});
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_NE(r.output.find("make run"), std::string::npos) << r.output;
    EXPECT_TRUE(Calls().empty());
    // Comparing the content catches a rewritten unit, which a check that the file exists would let
    // pass.
    EXPECT_EQ(ReadAll(Unit()), "[Unit]\n");
    EXPECT_EQ(kerneltest::Names(Units()), (std::vector<std::string>{"tessaboot.service", "tessaboot.service.d"}));
  }
}

}  // namespace

/*
 * Runs helper programs and checks how results, time limits, command lines and passwords travel
 * between them and the caller. Many tests install a fake program under a helper's name, give it a
 * small script, start it through the function under test and then read the log it wrote, with its
 * arguments, folder, pid and environment. Script and log belong to the fixture, so loops that read
 * the log in each round delete it first. The last test installs the real toolkit instead and opens
 * an encrypted PDF with it.
 */
#include "converter/config/UtilsProcess.h"

#include "converter/config/tests/RunnerInstallation.h"
#include "platform/log.h"
#include "platform/process.h"
#include "tests/support/PdfCorpus.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

using namespace config;
using runner_test::RunnerInstallation;

// The declaration is left to the program by POSIX. posix_spawn below passes it on as the
// environment of the new process.
extern char** environ;

namespace {

// Dead means gone or a zombie waiting for its parent.
bool ProcessDead(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The program name stands in parentheses and may hold blanks or parentheses itself, so the
  // search runs from the end. In "42 (a) b) Z 1" the last ")" is followed by a blank and then the
  // state letter Z. A line too short to hold a state counts as dead.
  const size_t paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] == 'Z' ||
         line[paren + 2] == 'X';
}

// Waits (bounded) for a process to die; SIGKILL is asynchronous.
bool BecomesDead(pid_t pid) {
  return tessatest::WaitUntil([pid] { return ProcessDead(pid); }, std::chrono::seconds(30),
                              std::chrono::milliseconds(10));
}

using Runners = RunnerInstallation;

TEST_F(Runners, ResultsComeBackAsTheTableSays) {
  InstallFake("vrimg");
  InstallFake("cadsheet");
  // The first number is what the plain runners return, the second what the two tool wrappers make
  // of it: negative values pass through and positive ones become 0. Exit code 253 reads as 253 -
  // 256 = -3 and so counts as a failure.
  struct Case {
    const char* script;
    int32_t program, toolkit;
  } cases[] = {
      {"result=-777", -777, -777},          // full 32 bits through the channel
      {"result=70000", 70000, 0},           // positive toolkit codes are success
      {"result=-2147483647", -2147483647, -2147483647},
      {"exit=2", 2, 0},
      {"exit=253", -3, -3},                 // without a channel: sign-extended
      {"result=0", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Script(std::string("[*]\n") + c.script + "\n");
    // A limit of 0 is not an instant time-out: the run still brings back the program's own result.
    EXPECT_EQ(RunProgramAndWait({modules_ + "vrimg", "f0"}, "", 0), c.program);
    EXPECT_EQ(RunPdfToolkit({"f5", "a.pdf"}, 30), c.toolkit);
    EXPECT_EQ(RunCadSheetTool({"x.dwf"}, 0), c.toolkit);
    EXPECT_EQ(RunProgramRedirected(modules_ + "vrimg", {"f1"}, "", "", 30), c.program);
  }
}

TEST_F(Runners, NothingToRunAndFailedStarts) {
  // An empty word list is no error; the result is 0, as after a successful run.
  EXPECT_EQ(RunProgramAndWait({}, "", 0), 0);
  EXPECT_EQ(RunPdfToolkit({}, 0), 0);
  // vrimg is not installed here.
  EXPECT_EQ(RunPdfToolkit({"f12"}, 0), -1);
  EXPECT_EQ(RunProgramAndWait({dir_ / "missing"}, "", 0), -1);
  // The redirected runner reports a failed start with the positive errno value, unlike the -1 of
  // the other two.
  EXPECT_EQ(RunProgramRedirected(dir_ / "missing", {}, "", "", 0), ENOENT);
}

TEST_F(Runners, TimeOutKillsTheWholeGroupAndReads259) {
  InstallFake("vrimg");
  // The helper starts a child and both sleep for 60 seconds, far beyond the first limit. A kill
  // that reached the helper alone would leave the child running.
  Script("[*]\nspawn=child\nsleep=60\n[child]\nsleep=60\n");
  struct Case {
    const char* name;
    std::function<int32_t(int32_t limit)> run;
  } cases[] = {
      {"toolkit", [&](int32_t limit) { return RunPdfToolkit({"f2", "x"}, limit); }},
      {"program", [&](int32_t limit) { return RunProgramAndWait({modules_ + "vrimg", "f2"}, "", limit); }},
      {"redirected",
       [&](int32_t limit) { return RunProgramRedirected(modules_ + "vrimg", {"f2"}, "", dir_ / "out.txt", limit); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit must find both the helper and what it started alive, which
    // a busy machine may not manage in the first limit: a longer one then.
    std::string text;
    const bool both = tessatest::WithGrowingLimit(
        [&](std::chrono::milliseconds limit) {
          // Pids left over from an earlier round would be counted again and make this one look
          // complete.
          std::remove(log().c_str());
          EXPECT_EQ(c.run(int32_t(std::chrono::duration_cast<std::chrono::seconds>(limit).count())), kStillActive);
          // Whatever of them had started is gone.
          text = LogText();
          size_t started = 0;
          // Each "pid=" comes from a process that got as far as writing its log line. The number
          // starts four characters on, and stol stops at the first character that is no digit.
          for (size_t pos = text.find("pid="); pos != std::string::npos; pos = text.find("pid=", pos + 1), ++started)
            EXPECT_TRUE(BecomesDead(pid_t(std::stol(text.substr(pos + 4))))) << text;
          // Two pids show that helper and child were both up when the limit struck. With fewer,
          // the round proves too little and asks for a longer limit.
          return started == 2;
        },
        std::chrono::seconds(2), std::chrono::seconds(64));
    EXPECT_TRUE(both) << text;
  }
}

TEST_F(Runners, WorkFolderIsCreatedAndWordsStayWhole) {
  InstallFake("vrimg");
  Script("[*]\n");
  const std::string work = dir_ / "a/b/c";
  // The quotes and $HOME must arrive unchanged, which they would not if a shell read the command
  // line. The work folder and its parents do not exist yet.
  EXPECT_EQ(RunProgramAndWait({modules_ + "vrimg", "two words", "\"quoted\"", "$HOME"}, work, 0), 0);
  EXPECT_TRUE(platform::fs::DirectoryExists(work));
  EXPECT_NE(LogText().find("cwd=" + work), std::string::npos);
  EXPECT_EQ(Args(), (std::vector<std::string>{"two words", "\"quoted\"", "$HOME"}));
  // The text form puts quotes around a word with a blank and around an empty word, so that both
  // stay visible as one word.
  EXPECT_EQ(CommandLineText({"vrimg", "two words", "x", ""}), "vrimg \"two words\" x \"\"");
}

TEST_F(Runners, BlankPdfAndResourceCacheCommandLines) {
  InstallFake("vrimg");
  InstallFake("stowbox.lib");
  Script("[*]\n");
  EXPECT_EQ(CreateBlankPdf(dir_ / "blank.pdf", 595.5f, 842.0f), 0);
  // Sizes are written without needless decimals: 842.0 becomes "842", while 595.5 keeps its
  // fraction.
  EXPECT_EQ(Args(), (std::vector<std::string>{"f12", dir_ / "blank.pdf", "595.5", "842"}));
  for (bool refresh : {false, true}) {
    std::remove(log().c_str());
    RebuildResourceCache(refresh);
    const auto args = Args();
    // A shorter list has to stop the test here, because the lines below index up to args[8].
    ASSERT_EQ(args.size(), 9u);
    EXPECT_EQ(args[0], "-tessapath");
    EXPECT_EQ(args[1], root_);
    EXPECT_EQ(args[5], "configs/templates/");
    EXPECT_EQ(args[7], refresh ? "-1" : "0");
    EXPECT_EQ(args[8], "end");
  }
}

TEST_F(Runners, KillByNameEndsOnlyOurOwnChildren) {
  // A same-named process that this layer did not start.
  pid_t stranger = -1;
  const char* argv[] = {"/usr/bin/sleep", "60", nullptr};
  ASSERT_EQ(::posix_spawn(&stranger, "/usr/bin/sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  platform::process::Child ours = platform::process::Start({"/usr/bin/sleep", "60"});
  ASSERT_TRUE(ours.Started());

  // Letter case and the .exe ending do not matter, so this finds the child named sleep.
  EXPECT_TRUE(KillProcessByName("SLEEP.exe"));
  const auto result = ours.Wait();
  EXPECT_EQ(result.outcome, platform::process::Outcome::kSignaled);
  EXPECT_FALSE(ProcessDead(stranger));
  // The stranger still runs under this name, but our own child has ended, so there is nothing left
  // to kill and the answer is false.
  EXPECT_FALSE(KillProcessByName("sleep"));
  EXPECT_EQ(KillProcessByNamePsapi("sleep"), 0);

  ::kill(stranger, SIGKILL);
  ::waitpid(stranger, nullptr, 0);
}

TEST_F(Runners, WaitForFile) {
  const std::string file = dir_ / "there.txt";
  std::ofstream(file) << "x";
  EXPECT_FALSE(WaitForFile("   ", 10));
  EXPECT_TRUE(WaitForFile(file, 10));
  EXPECT_FALSE(WaitForFile(dir_ / "missing.txt", 0));
  EXPECT_FALSE(WaitForFile(dir_.path(), 0));  // folders do not count
}

TEST_F(Runners, HelpersMissingFromTheModulesFolderFail) {
  const std::string file = dir_ / "text.txt";
  // This test installs no helpers, so the conversion cannot run. The single byte E9 is not valid
  // UTF-8, and finding it again below shows that the failed call left the file alone.
  std::ofstream(file) << "caf\xe9";
  EXPECT_FALSE(RunExtractTool(dir_ / "x.cab", dir_ / "out"));
  EXPECT_FALSE(ConvertFileEncoding(file, "ISO-8859-1", "UTF-8"));
  EXPECT_EQ(*platform::fs::ReadFile(file, 100), "caf\xe9");
}

// Passwords reach our own programs through their environment: never in
// their argv (which every user can read in /proc/<pid>/cmdline), never in a
// line that shows the command.
TEST_F(Runners, SecretOptionsTravelInTheEnvironment) {
  InstallFake("vrimg");
  // The env lines make the fake log those variables, and the half second of sleep gives the loop
  // below time to read its command line.
  Script("[vrimg]\nenv=VRIMG_OPENPWD\nenv=VRIMG_OWNER\nenv=VRIMG_USER\nsleep=0.5\n");
  const TWordList words{"f21", "in.pdf", "report.txt", "-openpwd", "s3cret", "-OWNER", "own pw",
                        "-openpwd", "other", "-title", "T", "-user", "", "aaa"};
  // Secret values are masked in any letter case of the option, even an empty one, while the value
  // of -title stays readable.
  EXPECT_EQ(CommandLineText(words),
            "f21 in.pdf report.txt -openpwd *** -OWNER *** -openpwd *** -title T -user *** aaa");

  platform::log::Capture capture;
  // Starts at 1 so that a run that never stored its result cannot look like success.
  std::atomic<int32_t> result{1};
  std::atomic<bool> ended{false};
  std::thread run([&] {
    result = RunPdfToolkit(words, 30);
    ended = true;
  });
  // The child's own command line: the one it runs with once started.
  std::string cmdline;
  tessatest::WaitUntil(
      [&] {
        for (const auto& child : platform::process::LiveChildren())
          if (child.name == "vrimg") {
            const std::string seen =
                tessatest::TryReadWholeFile("/proc/" + std::to_string(child.pid) + "/cmdline").value_or("");
            // Between fork and exec a child can still show this program's command line, so the
            // text counts once it holds a word from the toolkit's own list.
            if (seen.find("report.txt") != std::string::npos) cmdline = seen;
          }
        // If the child came and went unseen, the end of the run stops the wait early, and the
        // check after the join reports it.
        return !cmdline.empty() || ended;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(5));
  run.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_NE(cmdline.find("report.txt"), std::string::npos) << "the child was never seen running";
  for (const char* secret : {"s3cret", "own pw", "other"}) {
    EXPECT_EQ(cmdline.find(secret), std::string::npos) << secret;
    EXPECT_FALSE(capture.Contains(secret)) << secret;
  }
  // Each secret option has left the argument list together with its value; the other words keep
  // their order.
  EXPECT_EQ(Args(), (std::vector<std::string>{"f21", "in.pdf", "report.txt", "-title", "T", "aaa"}));
  const std::string log = LogText();
  // Of the two -openpwd values the first one wins, so "other" does not replace "s3cret". The
  // variable is the prefix plus the option name in capitals.
  EXPECT_NE(log.find("env=VRIMG_OPENPWD=s3cret\n"), std::string::npos) << log;
  EXPECT_NE(log.find("env=VRIMG_OWNER=own pw\n"), std::string::npos) << log;
  EXPECT_NE(log.find("env=VRIMG_USER=\n"), std::string::npos) << log;
  // An option without a value stays as it is.
  EXPECT_EQ(SeparateSecrets({"f20", "x.pdf", "-u"}, "VRIMG_").words,
            (TWordList{"f20", "x.pdf", "-u"}));
}

// The toolkit itself opens an AES-256 file with a password handed over this
// way, and fails without it.
TEST_F(Runners, ToolkitOpensAnEncryptedFileWithThePasswordGiven) {
  Install(TESSA_VRIMG_PROGRAM, "vrimg");
  const std::string plain = dir_ / "plain.pdf";
  const std::string locked = dir_ / "locked.pdf";
  tessatest::WriteWholeFile(plain, tessatest::MakeClassicPdf(2, "T", "A"));
  // The arguments after --encrypt are the user password, the owner password and the key length.
  // The blank in "user pw" also shows that a password arrives whole.
  ASSERT_EQ(tessatest::Run({"/usr/bin/qpdf", "--encrypt", "user pw", "o", "256", "--", plain, locked}).code, 0);
  EXPECT_EQ(RunPdfToolkit({"f20", locked, "-openpwd", "user pw", "end"}, 120), 0);
  // A wrong password and a missing one both have to give a negative result, since the wrapper
  // turns positive codes into success.
  EXPECT_LT(RunPdfToolkit({"f20", locked, "-openpwd", "wrong", "end"}, 120), 0);
  EXPECT_LT(RunPdfToolkit({"f20", locked, "end"}, 120), 0);
}

}  // namespace

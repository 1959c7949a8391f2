// The main controller in this process: documents flow while the
// configuration is reloaded again and again on the main loop (run under
// ThreadSanitizer by `make tsan`), and a document that arrives while the
// watcher sleeps is taken without waiting out the scanning delay; a folder
// that cannot be watched names the file it lacks; the stop tells the run's
// own workers from helpers still running.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/InstallRoot.h"
#include "converter/config/FolderConfig.h"
#include "converter/config/ProgramSettings.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/MainBlock.h"
#include "converter/kernel/FolderWatcher.h"
#include "converter/kernel/MainFrm.h"
#include "platform/hardlinks.h"
#include "platform/process.h"

namespace kernel {
namespace {

class CopyThread : public TSimpleThread {
public:
  using TSimpleThread::TSimpleThread;

protected:
  void Execute() override {
    const auto data = platform::fs::ReadFile(Job.DocumentFile, 1 << 20);
    ResultCode = data && platform::fs::WriteFileAtomic(Job.OutputFolder + Job.OutputBaseName + ".pdf", *data) ? 0 : -21;
  }
};

// The controller of a fresh root with the given [Main] settings, its
// "PSPDF" kind copying documents to OUT, running its loop until Stop.
struct RunningController {
  kerneltest::Root root;
  TMainFrm frm;
  std::thread loop;
  explicit RunningController(const std::string& mainSettings) {
    kerneltest::WriteAll(root.path + "tessaline.ini", "[Main]\r\nCreateLogFiles=1\r\n" + mainSettings);
    RunInstallation(false);
    RegisterParserKind(config::ParserKind::PSPDF, [](config::JobOptions job, const std::string&) {
      return std::make_shared<CopyThread>(std::move(job));
    });
    ServiceRole = true;
    frm.FormCreate();
    frm.StartThreads();
    loop = std::thread([this] { frm.RunLoop(); });
  }
  void Stop() {
    if (!loop.joinable()) return;
    frm.Post([this] {
      frm.StopAndDrain(std::chrono::seconds(tessatest::ScaledSeconds(30)));
      frm.Quit(0);
    });
    loop.join();
    frm.FormDestroy();
  }
  ~RunningController() {
    Stop();
    ClearParserKinds();
    ServiceRole = false;
  }
};

TEST(Controller, DocumentsFlowWhileTheConfigurationReloads) {
  RunningController c("ScanningDelay=50\r\n");
  constexpr int kDocs = 40;
  for (int i = 0; i < kDocs; ++i)
    kerneltest::WriteAll(c.root.In() + "doc" + std::to_string(i) + ".pdf", "%PDF-1.4 " + std::to_string(i));
  for (int i = 0; i < 30; ++i) {
    c.frm.Post([&] { c.frm.ReloadConfiguration(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_TRUE(kerneltest::WaitFor([&] { return kerneltest::Names(c.root.Out()).size() == kDocs; }, std::chrono::seconds(60)))
      << kerneltest::Names(c.root.Out()).size();
  EXPECT_EQ(kerneltest::ReadAll(c.root.Out() + "doc7.pdf"), "%PDF-1.4 7");
  EXPECT_TRUE(kerneltest::WaitFor([&] { return kerneltest::Names(c.root.In()).empty(); }, std::chrono::seconds(60)));
  c.Stop();
  const Counters counts = CountersSnapshot();
  EXPECT_EQ(counts.RunningJobs, 0);
  EXPECT_EQ(counts.ConvertedDocs, kDocs);
  EXPECT_EQ(ProgressListSize(), 0u);
  EXPECT_TRUE(c.root.JobFolders().empty());
}

// The scanning delay is ten minutes: only the arrival wakes the watcher. A
// copy renamed in and a file written in place are both taken; the one being
// written is taken whole, after its writer let go.
TEST(Controller, ArrivalEndsTheWatchersSleep) {
  RunningController c("ScanningDelay=600000\r\n");
  // The first quiet pass has gone over IN and sleeps.
  EXPECT_TRUE(kerneltest::WaitFor([&] { return c.frm.FolderWatcher()->WatchedFolders() >= 1; }, std::chrono::seconds(30)));

  kerneltest::WriteAll(c.root.path + "staged.pdf", "%PDF-1.4 renamed");
  std::filesystem::rename(c.root.path + "staged.pdf", c.root.In() + "renamed.pdf");
  EXPECT_TRUE(kerneltest::WaitFor([&] { return std::filesystem::exists(c.root.Out() + "renamed.pdf"); }, std::chrono::seconds(60)));

  std::string written = "%PDF-1.4 ";
  {
    // The writer holds a lock while it writes: on a slow machine a pause
    // between its pieces must not pass for the end.
    const int fd = ::open((c.root.In() + "written.pdf").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    ASSERT_EQ(::write(fd, written.data(), written.size()), ssize_t(written.size()));
    for (int i = 0; i < 5; ++i) {
      const std::string piece(1000, char('a' + i));
      written += piece;
      ASSERT_EQ(::write(fd, piece.data(), piece.size()), ssize_t(piece.size()));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(fd);
  }
  EXPECT_TRUE(kerneltest::WaitFor([&] { return std::filesystem::exists(c.root.Out() + "written.pdf"); }, std::chrono::seconds(60)));
  EXPECT_EQ(kerneltest::ReadAll(c.root.Out() + "written.pdf"), written);
}

// Where the kernel lets any account link any file, a document in a shared
// IN that is a hard link to a file its sender may not read is refused
// unread, with its reason logged once: nothing of it reaches OUT, ERROR or
// ORIG, and it stays where it is; the other documents flow.
TEST(Controller, AHardLinkToAFileOfAnotherIsRefusedWhereTheKernelAllowsIt) {
  RunningController c("ScanningDelay=50\r\n");
  const std::string setting = c.root.path + "protected_hardlinks";
  kerneltest::WriteAll(setting, "0\n");
  platform::fs::UseHardLinkSettingForTests(setting);
  ASSERT_EQ(::chmod(c.root.In().c_str(), 0777), 0);
  const std::string secret = c.root.path + "secret.pdf";
  kerneltest::WriteAll(secret, "%PDF-1.4 secret");
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  ASSERT_EQ(::link(secret.c_str(), (c.root.In() + "linked.pdf").c_str()), 0);
  kerneltest::WriteAll(c.root.In() + "plain.pdf", "%PDF-1.4 plain");
  EXPECT_TRUE(kerneltest::WaitFor([&] { return std::filesystem::exists(c.root.Out() + "plain.pdf"); },
                                  std::chrono::seconds(60)));
  const std::string refusal = "Refused: \"" + c.root.In() + "linked.pdf\" has 2 links and belongs to user " +
                              std::to_string(::geteuid()) +
                              ", not to the folder's one writer, and this system lets any account link a file it "
                              "cannot read (fs.protected_hardlinks=0)";
  EXPECT_TRUE(kerneltest::WaitFor([&] { return c.root.Log().find(refusal) != std::string::npos; },
                                  std::chrono::seconds(30)))
      << c.root.Log();
  // Later passes go over it again (one takes the next document), and say
  // nothing more.
  kerneltest::WriteAll(c.root.In() + "later.pdf", "%PDF-1.4 later");
  EXPECT_TRUE(kerneltest::WaitFor([&] { return std::filesystem::exists(c.root.Out() + "later.pdf"); },
                                  std::chrono::seconds(60)));
  c.Stop();
  platform::fs::UseHardLinkSettingForTests("");
  EXPECT_EQ(tessatest::Occurrences(c.root.Log(), refusal), 1u) << c.root.Log();
  EXPECT_EQ(kerneltest::Names(c.root.Out()), (std::vector<std::string>{"later.pdf", "plain.pdf"}));
  EXPECT_TRUE(kerneltest::Names(c.root.Error()).empty());
  EXPECT_FALSE(std::filesystem::exists(c.root.path + "DEF_FOLDERS/ORIG/linked.pdf"));
  EXPECT_EQ(kerneltest::ReadAll(c.root.In() + "linked.pdf"), "%PDF-1.4 secret");
}

}  // namespace
}  // namespace kernel

namespace kernel {
namespace {

// A folder of the list whose file is missing, or whose file cannot be read,
// is named in the log with that file, at the start and at every reload.
TEST(Controller, AFolderThatCannotBeWatchedSaysWhichFileItLacks) {
  const struct {
    const char* id;
    const char* file;  // its text; nullptr: none
  } cases[] = {
      {"handmade", nullptr},
      {"broken", "<configs><folderConfiguration>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    kerneltest::Root root;
    kerneltest::WriteAll(root.path + "tessaline.ini", "[Main]\r\nCreateLogFiles=1\r\n");
    RunInstallation(false);
    config::LoadProgramPaths();
    const std::string file = config::FolderConfigFileName(c.id);
    if (c.file) kerneltest::WriteAll(file, c.file);
    config::inFoldersIDA list;
    config::ReadInputFolderList(list);
    list.push_back({root.path + "hand/IN/", c.id});
    config::UpdateFolderList([&](config::FolderListRec& r) { r.InputFolders = list; });
    ASSERT_TRUE(config::UpdateInputFolderList());
    const std::string line =
        c.file ? "] Error: Unable to parse " + file + ": "
               : "] Error: input folder " + root.path + "hand/IN/ is not watched: its configuration file " + file +
                     " is missing\r\n";
    TMainFrm frm;
    frm.FormCreate();
    EXPECT_EQ(tessatest::Occurrences(root.Log(), line), 1u) << root.Log();
    frm.ReloadConfiguration();
    EXPECT_EQ(tessatest::Occurrences(root.Log(), line), 2u) << root.Log();
    if (c.file) {
      EXPECT_NE(root.Log().find("; only the default folder "), std::string::npos) << root.Log();
    }
    // The default folder alone is watched.
    EXPECT_EQ(config::FolderSettings()->size(), 1u);
    frm.FormDestroy();
  }
}

// The stop ends whatever the run still has running. The workers it keeps
// for its jobs (started to outlive the job that asked for one, as the warm
// office workers are) are named as its own; only a helper that outlived
// its job is reported as still running.
TEST(Controller, TheStopTellsItsOwnWorkersFromHelpersStillRunning) {
  const std::string own = "] Ended this run's 2 worker process group(s) at the stop\r\n";
  const std::string stray = "] Ended 1 helper process group(s) still running at the stop\r\n";
  for (const bool helperLeft : {false, true}) {
    SCOPED_TRACE(helperLeft ? "with a helper left" : "workers only");
    kerneltest::Root root;
    kerneltest::WriteAll(root.path + "tessaline.ini", "[Main]\r\nCreateLogFiles=1\r\n");
    RunInstallation(false);
    TMainFrm frm;
    frm.FormCreate();
    std::vector<platform::process::Child> children;
    children.push_back(platform::process::StartLasting({"/bin/sleep", "600"}));
    children.push_back(platform::process::StartLasting({"/bin/sleep", "600"}));
    if (helperLeft) children.push_back(platform::process::Start({"/bin/sleep", "600"}));
    frm.FormDestroy();
    EXPECT_EQ(tessatest::Occurrences(root.Log(), own), 1u) << root.Log();
    EXPECT_EQ(tessatest::Occurrences(root.Log(), stray), helperLeft ? 1u : 0u) << root.Log();
    EXPECT_EQ(tessatest::Occurrences(root.Log(), "still running at the stop"), helperLeft ? 1u : 0u) << root.Log();
    for (platform::process::Child& c : children) EXPECT_EQ(c.Wait().outcome, platform::process::Outcome::kSignaled);
  }
}

}  // namespace
}  // namespace kernel

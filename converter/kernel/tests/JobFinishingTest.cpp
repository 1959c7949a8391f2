// A job that hands its result over to be named at its end: the slot is free
// for the next document first, the result is on disk under its name before
// the job is filed, and the input goes only after it; a result that cannot
// be named fails the job and the document lands in the error folder. The
// originals folder's copy, named beside the job, is there before the input
// goes too.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/InstallRoot.h"
#include "converter/config/ProgramSettings.h"
#include "converter/kernel/JobEnd.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/Log.h"
#include "platform/fs.h"

namespace kernel {
namespace {

namespace fs = platform::fs;

class HandingThread : public TSimpleThread {
public:
  HandingThread(config::JobOptions job, std::function<void(HandingThread&)> body)
      : TSimpleThread(std::move(job)), body_(std::move(body)) {}
  using TSimpleThread::AllowDeferredCommits;
  using TSimpleThread::LeaveSlot;

protected:
  void Execute() override { body_(*this); }

private:
  std::function<void(HandingThread&)> body_;
};

// What the end of the job saw when it ran its event script, before it
// removed anything.
struct AtFiling {
  std::string event;
  bool resultNamed = false;
  std::string resultText;
  bool inputThere = false;
  bool stillInProgress = false;
  int32_t runningJobs = -1;
  int32_t jobsUnderWay = -1;
};

class JobFinishing : public ::testing::Test {
protected:
  void SetUp() override {
    kerneltest::WriteAll(root.path + "tessaline.ini", "[Main]\r\nCreateLogFiles=1\r\n");
    config::LoadProgramPaths();
    config::LoadSettings(true);
    SetConverterStarted(true);
    for (const std::string& f : {root.In(), root.Out()}) std::filesystem::create_directories(f);
    KernelHooks hooks;
    hooks.RunJobScript = [this](const std::string& event, config::JobOptions& job) {
      seen.event = event;
      seen.resultNamed = std::filesystem::exists(result);
      seen.resultText = seen.resultNamed ? kerneltest::ReadAll(result) : "";
      seen.inputThere = std::filesystem::exists(job.InputFile);
      seen.stillInProgress = IsInProgressLocked(job.InputFile);
      seen.runningJobs = CountersSnapshot().RunningJobs;
      seen.jobsUnderWay = CountersSnapshot().JobsUnderWay();
    };
    InstallHooks(hooks);
  }
  void TearDown() override { InstallHooks({}); }

  // Runs one "PSPDF" job of doc.ps whose body writes the result and hands it
  // over (written: whole; else still to be written, from a file held open
  // whose name the body removes at once), then does what more.
  void RunJob(std::function<void(HandingThread&)> more = {}, bool written = true) {
    config::JobOptions job;
    job.InputFolder = root.In();
    job.InputFile = root.In() + "doc.ps";
    kerneltest::WriteAll(job.InputFile, "%!PS document");
    job.DocumentFile = job.InputFile;
    job.OutputFolder = root.Out();
    job.ErrorFolder = root.Error();
    job.WorkFolder = root.WorkRoot() + "job/";
    std::filesystem::create_directories(job.WorkFolder);
    job.JobType = "PDF";
    {
      std::lock_guard<std::mutex> lock(CountersLock());
      AddToProgressList({job.InputFolder, job.InputFile});
    }
    auto thread = std::make_shared<HandingThread>(job, [this, more, written](HandingThread& t) {
      t.AllowDeferredCommits();
      if (written) {
        auto file = std::make_shared<fs::AtomicFile>(result);
        ASSERT_TRUE(file->Open());
        ASSERT_TRUE(file->Write("%PDF- the result"));
        EXPECT_TRUE(DeferJobResult([file](std::string*) { return std::optional<fs::AtomicFile>(std::move(*file)); },
                                   "Unable to write the result: ", 32));
      } else {
        const std::string source = t.Job.WorkFolder + "made.pdf";
        kerneltest::WriteAll(source, "%PDF- the result");
        const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::shared_ptr<int> held(new int(fd), [](int* p) {
          ::close(*p);
          delete p;
        });
        const std::string out = root.Out();
        EXPECT_TRUE(DeferJobResult(
            [held, source, out, this](std::string* why) {
              return fs::PrepareDocumentCopyBelow(*held, source, out, result, why);
            },
            "Unable to write the result: ", 32));
        ::unlink(source.c_str());
      }
      EXPECT_FALSE(std::filesystem::exists(result));
      if (more) more(t);
      t.ResultCode = 0;
    });
    StartParserThread(thread, config::ParserKind::PSPDF);
    ASSERT_TRUE(WaitForJobThreads(std::chrono::seconds(30)));
  }

  kerneltest::Root root;
  std::string result = root.Out() + "doc.pdf";
  AtFiling seen;
};

TEST_F(JobFinishing, TheResultIsNamedAfterTheSlotIsFreeAndBeforeTheInputGoes) {
  RunJob();
  EXPECT_EQ(seen.event, "onConverted");
  EXPECT_TRUE(seen.resultNamed);
  EXPECT_EQ(seen.resultText, "%PDF- the result");
  EXPECT_TRUE(seen.inputThere);
  EXPECT_TRUE(seen.stillInProgress);
  EXPECT_EQ(seen.runningJobs, 0);  // the next document could start
  EXPECT_FALSE(std::filesystem::exists(root.In() + "doc.ps"));
  EXPECT_EQ(kerneltest::ReadAll(result), "%PDF- the result");
  EXPECT_FALSE(IsInProgressLocked(root.In() + "doc.ps"));
  EXPECT_EQ(kerneltest::Names(root.Out()), std::vector<std::string>{"doc.pdf"});  // no temporary left
}

TEST_F(JobFinishing, AResultThatCannotBeNamedFailsTheJobAndKeepsTheDocument) {
  // The output folder goes while the job runs, its temporary with it.
  RunJob([this](HandingThread&) { std::filesystem::remove_all(root.Out()); });
  EXPECT_EQ(seen.event, "onError");
  EXPECT_FALSE(seen.resultNamed);
  EXPECT_TRUE(seen.inputThere);
  EXPECT_EQ(kerneltest::ReadAll(root.Error() + "doc.ps"), "%!PS document");
  EXPECT_FALSE(std::filesystem::exists(result));
  const std::string log = kerneltest::ReadAll(LogFileName(std::chrono::system_clock::now()));
  EXPECT_NE(log.find("Unable to write the result: "), std::string::npos) << log;
  EXPECT_NE(log.find("Error converting: " + root.In() + "doc.ps"), std::string::npos) << log;
}

// A result handed over still to be written is written from the file held
// open once the slot is free, named before the job is filed; one that cannot
// be written fails the job, saying why, and the document is kept.
TEST_F(JobFinishing, AResultStillToBeWrittenComesFromTheFileHeldOpen) {
  RunJob({}, false);
  EXPECT_EQ(seen.event, "onConverted");
  EXPECT_TRUE(seen.resultNamed);
  EXPECT_EQ(seen.resultText, "%PDF- the result");
  EXPECT_EQ(seen.runningJobs, 0);
  EXPECT_FALSE(std::filesystem::exists(root.In() + "doc.ps"));
  EXPECT_EQ(kerneltest::Names(root.Out()), std::vector<std::string>{"doc.pdf"});

  // The output folder is no folder any more.
  std::filesystem::remove_all(root.Out());
  kerneltest::WriteAll(fs::ExcludeTrailingSlash(root.Out()), "not a folder");
  seen = {};
  RunJob({}, false);
  EXPECT_EQ(seen.event, "onError");
  EXPECT_FALSE(seen.resultNamed);
  EXPECT_EQ(kerneltest::ReadAll(root.Error() + "doc.ps"), "%!PS document");
  const std::string log = kerneltest::ReadAll(LogFileName(std::chrono::system_clock::now()));
  EXPECT_NE(log.find("Unable to write the result: "), std::string::npos) << log;
  EXPECT_NE(log.find("Error converting: " + root.In() + "doc.ps"), std::string::npos) << log;
}

// A job that gives its slot away once its result is made lets the next
// document start, still counts as under way (the watchdog, Stop and the
// starter's limit of conversions see it) and is in progress until its end;
// no more jobs than the total thread limit are past their slot at once.
TEST_F(JobFinishing, AJobPastItsSlotCountsUntilItsEndAndOnlyUpToTheThreadLimit) {
  kerneltest::WriteAll(root.path + "tessaline.ini", "[Main]\r\nCreateLogFiles=1\r\nTotalThreadsLimit=1\r\n");
  config::LoadSettings(true);
  const int32_t convertedBefore = CountersSnapshot().ConvertedDocs;
  bool left = false, secondLeft = true;
  int32_t runningAfterLeaving = -1;
  RunJob([&](HandingThread& t) {
    left = t.LeaveSlot();
    runningAfterLeaving = CountersSnapshot().RunningJobs;
    EXPECT_TRUE(t.LeaveSlot());  // once given, it stays given
    // A second job meanwhile finds the one place past the slots taken.
    config::JobOptions other;
    other.InputFile = root.In() + "other.ps";
    other.WorkFolder = root.WorkRoot() + "other/";
    std::atomic<bool> asked{false};
    auto second = std::make_shared<HandingThread>(other, [&](HandingThread& u) {
      secondLeft = u.LeaveSlot();
      asked = true;
      u.ResultCode = 0;
    });
    StartParserThread(second, config::ParserKind::PSPDF);
    // It has ended (filed by itself) before this one goes on.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((!asked || CountersSnapshot().RunningThreads > 1) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(asked.load());
  });
  EXPECT_TRUE(left);
  EXPECT_EQ(runningAfterLeaving, 0);
  EXPECT_FALSE(secondLeft);
  EXPECT_EQ(seen.event, "onConverted");
  EXPECT_EQ(seen.runningJobs, 0);
  EXPECT_EQ(seen.jobsUnderWay, 1);
  EXPECT_TRUE(seen.stillInProgress);
  const Counters after = CountersSnapshot();
  EXPECT_EQ(after.RunningJobs, 0);
  EXPECT_EQ(after.FinishingJobs, 0);
  EXPECT_EQ(after.ConvertedDocs, convertedBefore + 2);
  EXPECT_FALSE(IsInProgressLocked(root.In() + "doc.ps"));
}

TEST_F(JobFinishing, OnlyAThreadThatAllowsItTakesAResult) {
  bool written = false;
  EXPECT_FALSE(DeferJobResult(  // not a job thread
      [&written](std::string*) {
        written = true;
        return std::optional<fs::AtomicFile>();
      },
      "Unable to write the result: ", 32));
  EXPECT_FALSE(written);
  EXPECT_FALSE(std::filesystem::exists(result));
}

TEST_F(JobFinishing, TheOriginalIsOnDiskBeforeTheInputGoes) {
  const std::string original = root.path + "DEF_FOLDERS/ORIG/doc.ps";
  std::filesystem::create_directories(root.path + "DEF_FOLDERS/ORIG/");
  kerneltest::WriteAll(root.In() + "doc.ps", "%!PS document");
  config::JobOptions job;
  job.InputFolder = root.In();
  job.InputFile = job.DocumentFile = root.In() + "doc.ps";
  job.WorkFolder = root.WorkRoot() + "orig-job/";
  job.JobType = "PDF";
  std::filesystem::create_directories(job.WorkFolder);
  CopyOriginalAlongside(job.WorkFolder, [&] {
    std::optional<fs::AtomicFile> copy = fs::PrepareDocumentCopy(root.In() + "doc.ps", original);
    ASSERT_TRUE(copy && copy->Commit());
  });
  FinishJob(0, job);
  EXPECT_EQ(seen.event, "onConverted");
  EXPECT_TRUE(seen.inputThere);
  EXPECT_EQ(kerneltest::ReadAll(original), "%!PS document");
  EXPECT_FALSE(std::filesystem::exists(job.InputFile));
}

}  // namespace
}  // namespace kernel

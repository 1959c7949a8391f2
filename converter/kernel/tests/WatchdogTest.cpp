// The watchdog on a settable clock: when it acts, what it spares, the forced
// end after twenty passes and the restored limit of a parked job.
#include <atomic>
#include <functional>

#include <gtest/gtest.h>

#include "tests/support/InstallRoot.h"
#include "converter/config/ProgramSettings.h"
#include "converter/kernel/Classifier.h"
#include "converter/kernel/JobEnd.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/Log.h"
#include "converter/kernel/Watchdog.h"
#include "platform/locks.h"

namespace kernel {
namespace {

class ScriptedThread : public TSimpleThread {
public:
  ScriptedThread(config::JobOptions job, std::function<void(ScriptedThread&)> body)
      : TSimpleThread(std::move(job)), body_(std::move(body)) {}
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};

protected:
  void Execute() override {
    entered = true;
    body_(*this);
  }

private:
  std::function<void(ScriptedThread&)> body_;
};

class Watchdog : public ::testing::Test {
protected:
  void SetUp() override {
    config::LoadProgramPaths();
    config::LoadSettings(true);
    SetConverterStarted(true);
    SetClock([this] { return now.load(); });
    InstallHooks({});
    std::filesystem::create_directories(root.path + "in");
  }
  void TearDown() override {
    for (auto& t : threads) t->release = true;
    WaitForJobThreads(std::chrono::seconds(tessatest::ScaledSeconds(60)));
    SetClock(nullptr);
    InstallHooks({});
  }

  std::shared_ptr<ScriptedThread> Start(const std::string& kind, const std::string& name,
                                        std::function<void(ScriptedThread&)> body, int limit = 360) {
    config::JobOptions job;
    job.InputFolder = root.path + "in/";
    job.InputFile = root.path + "in/" + name;
    kerneltest::WriteAll(job.InputFile, "document " + name);
    job.DocumentFile = job.InputFile;
    job.ErrorFolder = root.path + "err/";
    job.WorkFolder = root.path + "work-" + name + "/";
    std::filesystem::create_directories(job.WorkFolder);
    job.ParserInfo.ParserTimeout = limit;
    job.JobType = "PDF";
    {
      std::lock_guard<std::mutex> lock(CountersLock());
      AddToProgressList({job.InputFolder, job.InputFile});
    }
    auto t = std::make_shared<ScriptedThread>(job, std::move(body));
    threads.push_back(t);
    StartParserThread(t, config::ParserId(kind));
    EXPECT_TRUE(kerneltest::WaitFor([&] { return t->entered.load(); }, std::chrono::seconds(60)));
    // The thread is in the watched list once Execute runs.
    return t;
  }
  void Advance(int seconds) { now = now.load() + std::chrono::seconds(seconds); }

  static void UntilReleased(ScriptedThread& t) {
    while (!t.release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  kerneltest::Root root;
  std::atomic<Moment> now{std::chrono::system_clock::now()};
  std::vector<std::shared_ptr<ScriptedThread>> threads;
};

TEST_F(Watchdog, ActsAfterTheLimitNotAtIt) {
  auto t = Start("WORD", "a.doc", UntilReleased);
  Advance(360);
  WatchdogPass();
  EXPECT_FALSE(t->TimedOut);
  Advance(1);
  WatchdogPass();
  EXPECT_TRUE(t->TimedOut);
  EXPECT_EQ(t->ResultCode, kResultTimedOut);
  EXPECT_EQ(t->TimeoutCount, 1);
  EXPECT_TRUE(t->StopRequested());
  // Marking a late job asks for a restart; only shutting the kind down
  // clears that again.
  EXPECT_FALSE(KindSnapshot(config::ParserKind::Word).RestartPending);
}

TEST_F(Watchdog, SparesAnApplicationThatStillServesAJobInTime) {
  auto late = Start("WORD", "late.doc", UntilReleased);
  Advance(300);
  auto inTime = Start("WORD", "fresh.doc", UntilReleased);
  Advance(100);
  WatchdogPass();
  EXPECT_TRUE(late->TimedOut);
  EXPECT_EQ(late->TimeoutCount, 0);
  EXPECT_EQ(late->ResultCode, kResultStarted);
  EXPECT_FALSE(inTime->TimedOut);
  EXPECT_TRUE(KindSnapshot(config::ParserKind::Word).RestartPending);
  // No new Word job starts while the application waits to be shut down.
  EXPECT_TRUE(IsParserBusy(config::ParserKind::Word, config::JobOptions{}));
}

TEST_F(Watchdog, PostScriptJobsAreOnlyMarked) {
  auto t = Start("PSPDF", "a.ps", UntilReleased);
  Advance(400);
  WatchdogPass();
  EXPECT_TRUE(t->TimedOut);
  EXPECT_EQ(t->ResultCode, kResultStarted);
  EXPECT_EQ(t->TimeoutCount, 0);
}

TEST_F(Watchdog, TwentiethPassFilesTheStuckJobOnce) {
  const int32_t convertedBefore = CountersSnapshot().ConvertedDocs;
  auto t = Start("WORD", "stuck.doc", UntilReleased);
  Advance(361);
  for (int pass = 1; pass < 20; ++pass) WatchdogPass();
  EXPECT_EQ(t->TimeoutCount, 19);
  EXPECT_EQ(CountersSnapshot().RunningJobs, 1);
  WatchdogPass();
  EXPECT_EQ(CountersSnapshot().RunningJobs, 0);
  EXPECT_EQ(ProgressListSize(), 0u);
  EXPECT_EQ(kerneltest::ReadAll(root.path + "err/stuck.doc"), "document stuck.doc");
  EXPECT_FALSE(platform::fs::FileExists(root.path + "in/stuck.doc"));
  EXPECT_FALSE(platform::fs::DirectoryExists(root.path + "work-stuck.doc/"));
  // The late return of the thread files nothing more.
  platform::fs::DeleteTree(root.path + "err/stuck.doc");
  t->release = true;
  ASSERT_TRUE(WaitForJobThreads(std::chrono::seconds(tessatest::ScaledSeconds(60))));
  EXPECT_FALSE(platform::fs::FileExists(root.path + "err/stuck.doc"));
  EXPECT_EQ(CountersSnapshot().ConvertedDocs, convertedBefore + 1);
}

// The folder watcher waits for a free thread through the count of ended
// jobs: every end counts once, the watchdog's forced one included, and a
// wait begun before an end returns with it.
TEST_F(Watchdog, EveryJobEndCountsOnceForTheWaiterOfAFreeThread) {
  const uint64_t before = JobsEnded();
  auto done = Start("PSPDF", "a.ps", UntilReleased);
  auto stuck = Start("WORD", "stuck.doc", UntilReleased);
  EXPECT_EQ(JobsEnded(), before);
  std::thread waiter([before] { WaitForJobEnd(before, std::chrono::minutes(2)); });
  done->release = true;
  waiter.join();
  EXPECT_EQ(JobsEnded(), before + 1);
  Advance(361);
  for (int pass = 0; pass < 20; ++pass) WatchdogPass();
  EXPECT_EQ(JobsEnded(), before + 2);
  stuck->release = true;
  ASSERT_TRUE(WaitForJobThreads(std::chrono::seconds(tessatest::ScaledSeconds(60))));
  EXPECT_EQ(JobsEnded(), before + 2);
}

TEST_F(Watchdog, ParkedJobGetsItsLimitBackAndFinishes) {
  auto t = Start("EXCEL", "a.xls", [](ScriptedThread& self) {
    self.Park();
    self.ResultCode = 0;
  });
  ASSERT_TRUE(kerneltest::WaitFor([&] { return t->Parked(); }, std::chrono::seconds(60)));
  WatchdogPass();  // a parked job counts as expired at once
  ASSERT_TRUE(WaitForJobThreads(std::chrono::seconds(tessatest::ScaledSeconds(60))));
  EXPECT_EQ(t->TimeLimit(), 360);
  EXPECT_EQ(t->TimeoutCount, 0);
  EXPECT_FALSE(platform::fs::FileExists(root.path + "in/a.xls"));  // filed as a success
  EXPECT_FALSE(platform::fs::FileExists(root.path + "err/a.xls"));
}

// A job that waits for a lock another job holds keeps its whole limit for
// its own work: far past its limit by the clock while it waits, it is not
// late; from its turn on its own time counts, and past its limit then it is.
TEST_F(Watchdog, AWaitForAnotherJobsLockIsNotSpentOfTheLimit) {
  platform::locks::TurnLock turn;
  platform::locks::Gate gate(true);
  struct Lock {
    const char* name;
    std::function<void()> take, give;
    const void* what;
  };
  const Lock locks[] = {
      {"turn", [&] { turn.lock(); }, [&] { turn.unlock(); }, &turn},
      {"gate", [&] { gate.Acquire(); }, [&] { gate.Release(); }, &gate},
  };
  for (const Lock& l : locks) {
    SCOPED_TRACE(l.name);
    std::atomic<bool> held{false}, taken{false};
    std::atomic<int32_t> leftAtTurn{-1};
    auto holder = Start("PSPDF", std::string(l.name) + "-holder.ps", [&](ScriptedThread& self) {
      l.take();
      held = true;
      UntilReleased(self);
      l.give();
    });
    ASSERT_TRUE(kerneltest::WaitFor([&] { return held.load(); }, std::chrono::seconds(60)));
    auto waiter = Start(
        "PSPDF", std::string(l.name) + "-waiter.ps",
        [&](ScriptedThread& self) {
          l.take();
          leftAtTurn = self.SecondsLeft();
          taken = true;
          UntilReleased(self);
          l.give();
          self.ResultCode = 0;
        },
        10);
    ASSERT_TRUE(kerneltest::WaitFor([&] { return waiter->WaitsFor(l.what); }, std::chrono::seconds(60)));
    Advance(400);
    WatchdogPass();
    EXPECT_TRUE(holder->TimedOut);  // its own limit has passed
    EXPECT_FALSE(waiter->TimedOut);
    holder->release = true;
    ASSERT_TRUE(kerneltest::WaitFor([&] { return taken.load(); }, std::chrono::seconds(60)));
    EXPECT_EQ(leftAtTurn, 10);
    EXPECT_FALSE(waiter->WaitsFor(l.what));
    Advance(10);
    WatchdogPass();
    EXPECT_FALSE(waiter->TimedOut);
    Advance(1);
    WatchdogPass();
    EXPECT_TRUE(waiter->TimedOut);
    waiter->release = true;
    ASSERT_TRUE(WaitForJobThreads(std::chrono::seconds(tessatest::ScaledSeconds(60))));
  }
}

// A job that waits for its kind's application lock has no application that
// serves it yet: the late job holding the lock is shut down and asked to
// stop all the same, and the waiter gets its turn.
TEST_F(Watchdog, AJobWaitingForItsKindsLockSparesNoLateHolder) {
  platform::locks::Gate* lock = ApplicationLockOf(config::ParserKind::WordPerfect);
  ASSERT_NE(lock, nullptr);
  std::atomic<bool> held{false};
  auto stuck = Start("WORDPERFECT", "stuck.wpd", [&](ScriptedThread& self) {
    lock->Acquire();  // and never gives it back
    held = true;
    UntilReleased(self);
  });
  ASSERT_TRUE(kerneltest::WaitFor([&] { return held.load(); }, std::chrono::seconds(60)));
  auto next = Start("WORDPERFECT", "next.wpd", [&](ScriptedThread& self) {
    lock->Acquire();
    self.ResultCode = 0;
    lock->Release();
  });
  ASSERT_TRUE(kerneltest::WaitFor([&] { return next->WaitsFor(lock); }, std::chrono::seconds(60)));
  Advance(361);
  WatchdogPass();
  EXPECT_EQ(stuck->TimeoutCount, 1);
  EXPECT_EQ(stuck->ResultCode, kResultTimedOut);
  EXPECT_FALSE(next->TimedOut);
  if (stuck->TimeoutCount == 0) lock->Release();  // no shutdown: the waiter is let go all the same
  stuck->release = true;
  ASSERT_TRUE(WaitForJobThreads(std::chrono::seconds(tessatest::ScaledSeconds(60))));
  EXPECT_EQ(next->ResultCode, 0);
  EXPECT_FALSE(platform::fs::FileExists(root.path + "err/next.wpd"));
}

}  // namespace
}  // namespace kernel

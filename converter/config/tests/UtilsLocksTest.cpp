/*
 * Checks exclusive roles between processes, named locks between threads, service control against a
 * fake backend, and account and logon checks. Two of the tests are child programs: other tests
 * start this same binary again with a gtest filter and environment variables, and the helper tests
 * skip themselves when those variables are absent. A role helper answers through a report file and
 * then sleeps until it is killed, while the logon helper answers through its exit code. The
 * service tests install the fake backend before the test body and put the previous one back
 * afterwards.
 */
#include "converter/config/UtilsLocks.h"

#include "converter/config/tests/RunnerInstallation.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/service.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace config;
using platform::service::FakeBackend;
using platform::service::State;
using platform::service::StartType;

namespace {

// Helper mode: this test program, started again, takes a role as a process
// of its own. It waits for the "go" file, tries the role, writes "got" or
// "no" into its report file, and holds on until it is killed.
TEST(RoleHelper, TakeAndHold) {
  // StartHelper sets both variables. In an ordinary run they are absent and the test must skip,
  // since its last line loops for ever.
  const char* go = std::getenv("RUNNERS_ROLE_GO");
  const char* report = std::getenv("RUNNERS_ROLE_REPORT");
  if (!go || !report) GTEST_SKIP() << "helper mode only";
  // The helper is a process of its own and shares no memory with its parent, so it has to load the
  // program paths itself before it asks for the role.
  LoadProgramPaths();
  while (!platform::fs::FileExists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The handle stays in scope through the endless loop below, so the role is given up by the death
  // of the process and not by a destructor.
  TLockHandle lock = TakeInstanceLock("Tessaline");
  // The parent reads the report as soon as the file exists, so it must appear with its text
  // already inside.
  platform::fs::WriteFileAtomic(report, lock.Held() ? "got" : "no");
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

class Roles : public runner_test::RunnerInstallation {
protected:
  // Runs this same binary through /proc/self/exe, filtered to the helper test. The caller has to
  // kill the returned child, because the helper does not end by itself.
  platform::process::Child StartHelper(const std::string& report, const std::string& go) {
    platform::process::StartOptions start;
    start.extraEnvironment = {"RUNNERS_ROLE_GO=" + go, "RUNNERS_ROLE_REPORT=" + report};
    return platform::process::Start({"/proc/self/exe", "--gtest_filter=RoleHelper.TakeAndHold"}, start);
  }
  // Bounded wait for a helper's report.
  std::string WaitForReport(const std::string& report) {
    // The outcome of the wait is not looked at: after a time-out there is no file to read, and the
    // empty text returned fails the caller's comparison with "got" or "no".
    tessatest::WaitUntil([&] { return platform::fs::FileExists(report); }, std::chrono::seconds(60),
                         std::chrono::milliseconds(10));
    auto text = platform::fs::ReadFile(report, 100);
    return text ? *text : "";
  }
};

TEST_F(Roles, KilledHolderFreesTheRoleAtOnce) {
  const std::string go = dir_ / "go";
  // The go file exists before the helper starts, so this helper tries the role without waiting.
  std::ofstream(go) << "";
  auto helper = StartHelper(dir_ / "report", go);
  ASSERT_EQ(WaitForReport(dir_ / "report"), "got");
  EXPECT_TRUE(IsInstanceLocked("Tessaline"));
  // While another process holds the role, a second attempt comes back with a handle that holds
  // nothing instead of blocking.
  EXPECT_FALSE(TakeInstanceLock("Tessaline").Held());

  helper.KillGroup();
  // Waiting makes sure that the helper has really ended; right after the kill alone, the next
  // check could still find the role taken.
  helper.Wait();
  EXPECT_FALSE(IsInstanceLocked("Tessaline"));
  TLockHandle mine = TakeInstanceLock("Tessaline");
  EXPECT_TRUE(mine.Held());
  EXPECT_TRUE(IsInstanceLocked("Tessaline"));
  // Releasing by hand gives the role up before the handle leaves its scope, and takes the lock
  // file away too.
  mine.Release();
  EXPECT_FALSE(platform::fs::FileExists(InstanceLockFile("Tessaline")));
}

TEST_F(Roles, RacersNeverBothGetTheRole) {
  const std::string go = dir_ / "go";
  std::vector<platform::process::Child> helpers;
  // The four helpers start while the go file is still missing and poll for it, so they try the
  // role at nearly the same moment.
  for (int i = 0; i < 4; ++i) helpers.push_back(StartHelper(dir_ / ("report" + std::to_string(i)), go));
  std::ofstream(go) << "";
  int winners = 0;
  for (int i = 0; i < 4; ++i) {
    const std::string r = WaitForReport(dir_ / ("report" + std::to_string(i)));
    // An empty text means that a helper did not report in time. Stopping here keeps it from
    // passing as a loser of the race.
    ASSERT_TRUE(r == "got" || r == "no") << r;
    winners += r == "got";
  }
  // The winner holds on after its report, so even a helper that comes late finds the role taken.
  // The count is 1 however the four are scheduled.
  EXPECT_EQ(winners, 1);
  for (auto& h : helpers) {
    h.KillGroup();
    h.Wait();
  }
}

TEST_F(Roles, LockFilesAndBadRoleNames) {
  const std::string file = dir_ / "doc.txt";
  EXPECT_FALSE(IsFileLocked(file));          // missing
  std::ofstream(file) << "x";
  {
    TLockHandle held = platform::locks::TakeRoleLock(file);
    ASSERT_TRUE(held.Held());
    EXPECT_TRUE(IsFileLocked(file));
  }
  EXPECT_FALSE(platform::fs::FileExists(file));  // gone with its holder
  // The empty name, the parent folder and names with a slash are refused both when taking the role
  // and when asking about it.
  for (const char* bad : {"", "..", "../x", "a/b"}) {
    EXPECT_FALSE(TakeInstanceLock(bad).Held()) << bad;
    EXPECT_FALSE(IsInstanceLocked(bad)) << bad;
  }
}

TEST(NamedLocks, CaseBlindReentrantAndTakingTurns) {
  EnterNamedLock("Printer A");
  EnterNamedLock("printer a");  // re-entrant on one thread
  // This undoes one of the two entries, so the thread still holds the lock and the other thread
  // has to wait for the second leave.
  LeaveNamedLock("PRINTER A");

  // The list has a mutex of its own, so a named lock that failed to exclude would show as a wrong
  // order and not as a data race.
  std::mutex m;
  std::vector<std::string> order;
  std::thread other([&] {
    EnterNamedLock("PRINTER a");
    {
      std::lock_guard<std::mutex> lock(m);
      order.push_back("other in");
    }
    LeaveNamedLock("printer A");
  });
  {
    std::lock_guard<std::mutex> lock(m);
    // Recorded before the final leave, so it comes first even if the other thread has long been
    // waiting.
    order.push_back("first leaves");
  }
  LeaveNamedLock("Printer A");
  other.join();
  EXPECT_EQ(order, (std::vector<std::string>{"first leaves", "other in"}));
  LeaveNamedLock("never entered");  // nothing to do
}

TEST(NamedLocks, ScopedHolderLetsGoWhenItsScopeThrows) {
  try {
    ScopedNamedLock printing("Printer B");
    throw std::runtime_error("the print failed");
  } catch (const std::runtime_error&) {
  }
  // Held still, the other thread would never get in and the test would hang.
  bool entered = false;
  // It takes a second thread to see this: the lock is re-entrant, so the first thread would get in
  // again even if it still held it.
  std::thread other([&] {
    ScopedNamedLock next("printer b");
    entered = true;
  });
  other.join();
  EXPECT_TRUE(entered);
  ScopedNamedLock none{std::string()};  // an empty name holds nothing
}

// ---- services against the fake backend ------------------------------------------------

class Services : public ::testing::Test {
protected:
  // SetBackend hands back the backend it replaces. TearDown needs it, or later tests would go on
  // talking to the fake.
  void SetUp() override { previous_ = platform::service::SetBackend(fake_); }
  void TearDown() override { platform::service::SetBackend(previous_); }
  std::shared_ptr<FakeBackend> fake_ = std::make_shared<FakeBackend>();
  std::shared_ptr<platform::service::Backend> previous_;
};

TEST_F(Services, StateTexts) {
  const char* texts[] = {"Stopped", "Start Pending", "Stop Pending", "Running",
                         "Continue Pending", "Pause Pending", "Paused"};
  // The state number is also the return value, and its text stands one place lower in the table: 4
  // gives texts[3], "Running".
  for (int n = 1; n <= 7; ++n) {
    fake_->Add("tessaboot", {State(n), {}, {}, false, false});
    std::string text = "old";
    EXPECT_EQ(GetServiceStatusText("", "tessaboot", text), n);
    EXPECT_EQ(text, texts[n - 1]);
  }
  std::string text = "old";
  // A failure returns -1 and leaves the caller's text as it was. Naming another computer fails
  // too, although the service exists here.
  EXPECT_EQ(GetServiceStatusText("", "missing", text), -1);
  EXPECT_EQ(GetServiceStatusText("otherhost.example", "tessaboot", text), -1);
  EXPECT_EQ(text, "old");
  EXPECT_TRUE(ServiceExists("tessaboot"));
  EXPECT_FALSE(ServiceExists("missing"));
}

TEST_F(Services, StartAndStopFollowPendingStates) {
  // Each case gives the present state and then the states that follow the request. The last of
  // them decides: two pending states and then running is a success, pending and then stopped is a
  // failed start.
  struct Case {
    const char* name;
    FakeBackend::Service service;
    bool start;
    bool expected;
  } cases[] = {
      {"starts", {State::kStopped, {State::kStartPending, State::kStartPending, State::kRunning}, {}, false, false}, true, true},
      {"fails while starting", {State::kStopped, {State::kStartPending, State::kStopped}, {}, false, false}, true, false},
      {"refused", {State::kStopped, {}, {}, true, false}, true, false},
      {"stops", {State::kRunning, {State::kStopPending, State::kStopped}, {}, false, false}, false, true},
      {"stop hangs up", {State::kRunning, {State::kStopPending, State::kRunning}, {}, false, false}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->Add("tessaboot", c.service);
    EXPECT_EQ(c.start ? StartServiceAndWait("tessaboot") : StopServiceAndWait("tessaboot"), c.expected);
  }
  EXPECT_FALSE(StartServiceAndWait("missing"));
}

TEST_F(Services, AccountAndStartType) {
  fake_->Add("tessaboot", {State::kStopped, {}, {StartType::kAutomatic, "root"}, false, false});
  std::string type;
  // The account root is shown as SYSTEM. The opposite direction is checked further down, where
  // "System" is stored as root.
  EXPECT_EQ(GetServiceAccount("tessaboot"), "SYSTEM");
  EXPECT_EQ(GetServiceStartType("tessaboot", type), "Automatic");
  EXPECT_EQ(GetServiceAccount("missing"), "");
  EXPECT_EQ(GetServiceStartType("missing", type), "");

  struct Case {
    const char* text;
    bool ok;
    StartType result;
  } cases[] = {
      {"Manual", true, StartType::kManual},
      {"Disabled", true, StartType::kDisabled},
      {"Automatic", true, StartType::kAutomatic},
      {"manual", false, StartType::kAutomatic},  // unknown texts are refused
      {"Boot", false, StartType::kAutomatic},
  };
  // The cases build on each other: the third leaves the type at Automatic, so the two refused
  // texts must find and keep that value.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SetServiceStartType("tessaboot", c.text), c.ok);
    EXPECT_EQ(fake_->Get("tessaboot")->config.startType, c.result);
  }

  EXPECT_TRUE(SetServiceAccount("tessaboot", "System", "secret"));
  EXPECT_EQ(fake_->Get("tessaboot")->config.account, "root");
  EXPECT_TRUE(SetServiceAccount("tessaboot", "tessa", "secret"));
  EXPECT_EQ(GetServiceAccount("tessaboot"), "tessa");
  // ".\" marks an account of this computer.
  EXPECT_TRUE(SetServiceAccount("tessaboot", ".\\anna", "secret"));
  EXPECT_EQ(GetServiceAccount("tessaboot"), "anna");

  // Created after the successful changes, so the single line counted below comes from the refused
  // one. It has to name the service and must not show the password.
  platform::log::Capture capture;
  fake_->Add("locked", {State::kStopped, {}, {}, false, true});
  EXPECT_FALSE(SetServiceAccount("locked", "tessa", "secret"));
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_TRUE(capture.Contains("locked"));
  EXPECT_FALSE(capture.Contains("secret"));
}

TEST(Accounts, RootIsAdmin) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  EXPECT_TRUE(IsUserAdmin());
}

// Helper mode for the logon check: runs under the PAM test wrapper.
TEST(LogonHelper, Check) {
  const char* user = std::getenv("RUNNERS_LOGON_USER");
  const char* password = std::getenv("RUNNERS_LOGON_PASSWORD");
  if (!user || !password) GTEST_SKIP() << "helper mode only";
  // The answer leaves as the exit code, 1 for accepted and 0 for refused. Ending here keeps
  // gtest's own exit code from taking its place.
  platform::process::ExitWithResult(CheckLogon(user, "", password) ? 1 : 0);
}

TEST(Accounts, CheckLogonAsksTheAuthenticationStack) {
  platform::ids::TempDir dir("pam");
  const std::vector<std::string> pam =
      tessatest::PamWrapperEnvironment(dir.path(), "alice:right horse:tessaline\nbob:other:sshd\n");
  if (pam.empty()) GTEST_SKIP() << "no PAM test wrapper";
  // Bob's password is right, but his entry is for the service sshd and alice's is for tessaline,
  // so bob is refused. A helper that skipped would exit with 0 as well; alice's first case, which
  // expects 1, shows that the variables arrive.
  struct Case {
    const char* user;
    const char* password;
    int expected;
  } cases[] = {{"alice", "right horse", 1}, {"alice", "wrong", 0}, {"bob", "other", 0}, {"nobody-here", "x", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user + std::string(" ") + c.password);
    platform::process::StartOptions start;
    start.extraEnvironment = pam;
    start.extraEnvironment.push_back(std::string("RUNNERS_LOGON_USER=") + c.user);
    start.extraEnvironment.push_back(std::string("RUNNERS_LOGON_PASSWORD=") + c.password);
    platform::process::WaitOptions wait;
    wait.timeLimitSeconds = 60;
    const auto r = platform::process::Run({"/proc/self/exe", "--gtest_filter=LogonHelper.Check"}, start, wait);
    // A crash or a time-out must not pass for a refused logon, so the way the helper ended is
    // checked before its code.
    ASSERT_EQ(r.outcome, platform::process::Outcome::kExited);
    EXPECT_EQ(r.code, c.expected);
  }
}

}  // namespace

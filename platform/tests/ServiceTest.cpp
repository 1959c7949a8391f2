/*
 * Exercises the service backends without touching a real service manager. The Systemd fixture puts
 * a scripted program in the place of systemctl: Answer writes what it prints and how it exits, a
 * backend call runs it, and Calls reads back the command lines it logged. The run root test
 * instead pairs a backend with a RunRootSupervisor; they share nothing but a path prefix, through
 * which requests go one way and reports the other. A short test covers FakeBackend's planned
 * states.
 */
#include "platform/service.h"

#include <pwd.h>
#include <unistd.h>

#include "platform/fs.h"
#include "platform/ids.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

using namespace platform::service;

namespace {

// The recording fake installed as systemctl, answering `show` with the
// properties a case gives.
class Systemd : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(::symlink(TESSA_FAKE_PROGRAM, systemctl_.c_str()), 0);
    ::setenv("TESSAFAKE_SCRIPT", (dir_ / "script").c_str(), 1);
    SystemdOptions options;
    options.systemctl = systemctl_;
    options.timeLimitSeconds = 30;
    // Drop-in files are written below the temporary folder, so no unit folder of the machine is
    // changed.
    options.unitFolder = dir_ / "units/";
    backend_ = MakeSystemdBackend(options);
  }
  void TearDown() override { ::unsetenv("TESSAFAKE_SCRIPT"); }

  // Sets the answer for the systemctl runs that follow and starts a new log, so Calls() reports
  // what happened since the latest Answer. The same lines and exit code serve for as many runs as
  // come before the next one.
  void Answer(const std::vector<std::string>& lines, int exitCode = 0) {
    std::ofstream script(dir_ / "script");
    script << "[systemctl]\nlog=" << (dir_ / "calls.log") << "\n";
    for (const auto& l : lines) script << "stdout=" << l << "\n";
    script << "exit=" << exitCode << "\n";
    std::remove((dir_ / "calls.log").c_str());
  }
  // One call per entry, its arguments joined by blanks.
  std::vector<std::string> Calls() {
    // A "[systemctl]" line opens a new call and the "arg=" lines after it are appended, so
    // "[systemctl]", "arg=unmask", "arg=--", "arg=x.service" give "unmask -- x.service". Without a
    // log file the result is empty, which the tests read as no call made.
    std::vector<std::string> calls;
    std::ifstream log(dir_ / "calls.log");
    std::string line;
    while (std::getline(log, line)) {
      if (line == "[systemctl]") calls.emplace_back();
      else if (line.rfind("arg=", 0) == 0 && !calls.empty())
        calls.back() += (calls.back().empty() ? "" : " ") + line.substr(4);
    }
    return calls;
  }

  // Must stay the first member: systemctl_ is built from it, and it is destroyed last, after the
  // backend that uses its files.
  platform::ids::TempDir dir_{"systemd"};
  std::string systemctl_ = dir_ / "systemctl";
  std::shared_ptr<Backend> backend_;
};

// The backend must send exactly this text, as it is compared whole. A property added to the query
// or a changed order has to be repeated here.
const char* kShow = "show --property=LoadState,ActiveState,FreezerState,UnitFileState,User -- tessaboot.service";

TEST_F(Systemd, ReadsStatesStartTypesAndAccounts) {
  // Some rows leave properties out on purpose: without UnitFileState the type is manual, and
  // without User, or with an empty one, the account is root. FreezerState refines an active unit,
  // so active with frozen means paused. An ActiveState that is not known gives no state instead of
  // a guessed one.
  struct Case {
    std::vector<std::string> show;
    std::optional<State> state;
    StartType type;
    const char* account;
  } cases[] = {
      {{"LoadState=loaded", "ActiveState=active", "FreezerState=running", "UnitFileState=enabled", "User="},
       State::kRunning, StartType::kAutomatic, "root"},
      {{"LoadState=loaded", "ActiveState=inactive", "UnitFileState=disabled", "User=tessa"},
       State::kStopped, StartType::kManual, "tessa"},
      {{"LoadState=masked", "ActiveState=failed", "UnitFileState=masked"}, State::kStopped, StartType::kDisabled, "root"},
      {{"LoadState=loaded", "ActiveState=activating", "UnitFileState=static"}, State::kStartPending, StartType::kManual, "root"},
      {{"LoadState=loaded", "ActiveState=deactivating"}, State::kStopPending, StartType::kManual, "root"},
      {{"LoadState=loaded", "ActiveState=active", "FreezerState=frozen"}, State::kPaused, StartType::kManual, "root"},
      {{"LoadState=loaded", "ActiveState=active", "FreezerState=freezing"}, State::kPausePending, StartType::kManual, "root"},
      {{"LoadState=loaded", "ActiveState=active", "FreezerState=thawing"}, State::kContinuePending, StartType::kManual, "root"},
      {{"LoadState=loaded", "ActiveState=strange"}, std::nullopt, StartType::kManual, "root"},
  };
  for (const auto& c : cases) {
    // The second line of a row is its ActiveState, used as the label, so a new row needs at least
    // two lines.
    SCOPED_TRACE(c.show[1]);
    Answer(c.show);
    EXPECT_EQ(backend_->QueryState("tessaboot"), c.state);
    const auto config = backend_->QueryConfig("tessaboot");
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->startType, c.type);
    EXPECT_EQ(config->account, c.account);
    // One identical query for QueryState and one for QueryConfig: neither answers from what the
    // other has read.
    EXPECT_EQ(Calls(), std::vector<std::string>(2, kShow));
  }
  // The last row's answer still stands here: the unit is loaded but its activity is "strange", so
  // it exists although it has no state.
  EXPECT_TRUE(backend_->Exists("tessaboot"));
  // ActiveState=inactive would read as stopped, so the three refusals below show that LoadState is
  // judged first.
  Answer({"LoadState=not-found", "ActiveState=inactive"});
  EXPECT_FALSE(backend_->Exists("tessaboot"));
  EXPECT_FALSE(backend_->QueryState("tessaboot").has_value());
  EXPECT_FALSE(backend_->QueryConfig("tessaboot").has_value());
  // The printed lines are good ones; the exit code 1 alone must make them count for nothing.
  Answer({"LoadState=loaded", "ActiveState=active"}, 1);  // systemctl failed
  EXPECT_FALSE(backend_->QueryState("tessaboot").has_value());
}

TEST_F(Systemd, SendsTheExpectedCommands) {
  Answer({});
  EXPECT_TRUE(backend_->Start("tessaboot"));
  EXPECT_TRUE(backend_->Stop("tessaboot"));
  EXPECT_TRUE(backend_->SetStartType("tessaboot", StartType::kAutomatic, nullptr));
  EXPECT_TRUE(backend_->SetStartType("tessaboot", StartType::kManual, nullptr));
  EXPECT_TRUE(backend_->SetStartType("tessaboot", StartType::kDisabled, nullptr));
  // A masked unit cannot be enabled, so unmask comes before enable or disable, and for the
  // disabled type mask comes last. The three changes of type therefore take two commands each, and
  // the order in this list is part of what is checked.
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "start --no-ask-password -- tessaboot.service",
                         "stop --no-ask-password -- tessaboot.service",
                         "unmask -- tessaboot.service", "enable -- tessaboot.service",
                         "unmask -- tessaboot.service", "disable -- tessaboot.service",
                         "disable -- tessaboot.service", "mask -- tessaboot.service"}));

  // Refused before systemctl is asked.
  Answer({});
  std::string error;
  EXPECT_FALSE(backend_->SetStartType("tessaboot", StartType(9), &error));
  EXPECT_EQ(error, "unknown start type");
  // None of these is a plain unit name: an empty one, an option, two words, a shell command and a
  // path leading out of the folder.
  for (const char* bad : {"", "--force", "a b", "x;reboot", "../etc"}) {
    EXPECT_FALSE(backend_->Start(bad)) << bad;
    EXPECT_FALSE(backend_->Exists(bad)) << bad;
  }
  EXPECT_FALSE(backend_->SetAccount("tessaboot", "no-such-user-here", &error));
  // Answer removed the log above, so an empty list proves that the refusals came without running
  // systemctl at all.
  EXPECT_TRUE(Calls().empty());

  Answer({}, 5);
  EXPECT_FALSE(backend_->Start("tessaboot"));
}

TEST_F(Systemd, AccountGoesIntoADropIn) {
  Answer({});
  std::string error;
  ASSERT_TRUE(backend_->SetAccount("tessaboot", "root", &error)) << error;
  // The drop-in overrides the account without editing the unit file itself. systemd reads such
  // files again only on daemon-reload, which is why that call is expected below. The fixture does
  // not make units/, so the backend has to create the folders on the way.
  EXPECT_EQ(*platform::fs::ReadFile(dir_ / "units/tessaboot.service.d/tessaline-account.conf", 1000),
            "[Service]\nUser=root\n");
  EXPECT_EQ(Calls(), std::vector<std::string>{"daemon-reload"});
}

TEST(FakeService, PlannedStatesThenTheLast) {
  FakeBackend fake;
  // The first query already gives the first planned state, not the kStopped the service was added
  // with. Once the plan is used up its last state stays, until a request such as Stop sets
  // another.
  fake.Add("svc", {State::kStopped, {State::kStartPending, State::kRunning}, {}, false, false});
  EXPECT_EQ(fake.QueryState("svc"), State::kStartPending);
  EXPECT_EQ(fake.QueryState("svc"), State::kRunning);
  EXPECT_EQ(fake.QueryState("svc"), State::kRunning);
  EXPECT_TRUE(fake.Stop("svc"));
  EXPECT_EQ(fake.QueryState("svc"), State::kStopped);
  // The four queries leave no entry; the request does.
  EXPECT_EQ(fake.Calls(), std::vector<std::string>{"stop svc"});
}

// The run root's starter: the window's requests and the supervisor's
// reports make the states a service manager would show, and nothing starts
// a program (a recording systemctl first in PATH stays unused).
TEST(RunRootService, RequestsAndReportsMakeTheStates) {
  platform::ids::TempDir dir("runroot");
  const std::string calls = dir / "systemctl.calls";
  {
    // The inner block closes the file, so the script is written out in full before it is made
    // executable.
    std::ofstream fake(dir / "systemctl");
    fake << "#!/bin/sh\necho \"$@\" >> '" << calls << "'\nexit 0\n";
  }
  ASSERT_EQ(::chmod((dir / "systemctl").c_str(), 0755), 0);
  // Copied into a string because the setenv below may invalidate the pointer getenv returned. The
  // last lines of the test put this value back.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.path() + ":" + path).c_str(), 1);
  // The beginning of file names, not a folder: the request file, for one, is this path with
  // ".want" added.
  const std::string prefix = dir / "tessaboot";
  auto backend = MakeRunRootBackend(prefix);

  // No supervisor yet: the service is known, stopped, and cannot start.
  EXPECT_TRUE(backend->Exists("tessaboot"));
  EXPECT_FALSE(backend->Exists("cups"));
  EXPECT_EQ(backend->QueryState("cups"), std::nullopt);
  EXPECT_EQ(backend->QueryState("tessaboot"), State::kStopped);
  EXPECT_FALSE(backend->Start("tessaboot"));
  EXPECT_NE(backend->StartRefusal("tessaboot").find(" has ended: its starter tessaboot is gone"), std::string::npos)
      << backend->StartRefusal("tessaboot");
  EXPECT_EQ(backend->StartRefusal("cups"), "");

  // A stop asked for in an earlier run is forgotten by the next supervisor.
  ASSERT_TRUE(platform::fs::WriteFileAtomic(prefix + ".want", "stop\n"));
  RunRootSupervisor supervisor(prefix);
  ASSERT_TRUE(supervisor.Take());
  EXPECT_TRUE(supervisor.StartWanted());
  RunRootSupervisor second(prefix);
  // One supervisor at a time may hold a prefix, and the first still does.
  EXPECT_FALSE(second.Take());
  EXPECT_EQ(backend->StartRefusal("tessaboot"), "");

  // The steps build on one another, so they cannot be reordered. The state follows from two facts,
  // whether a start is wanted and whether an instance was reported: wanted without an instance is
  // start pending, wanted with one is running, unwanted with one is stop pending, and unwanted
  // without one is stopped.
  struct Step {
    const char* what;
    std::function<void()> act;
    State state;
    bool startWanted;
  };
  const Step steps[] = {
      {"taken, no instance yet", [] {}, State::kStartPending, true},
      {"instance started", [&] { supervisor.Report(true); }, State::kRunning, true},
      {"Stop asked", [&] { EXPECT_TRUE(backend->Stop("tessaboot")); }, State::kStopPending, false},
      {"instance ended", [&] { supervisor.Report(false); }, State::kStopped, false},
      {"Start asked", [&] { EXPECT_TRUE(backend->Start("tessaboot")); }, State::kStartPending, true},
      {"instance started again", [&] { supervisor.Report(true); }, State::kRunning, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(backend->QueryState("tessaboot"), step.state);
    EXPECT_EQ(supervisor.StartWanted(), step.startWanted);
  }
  std::string error;
  EXPECT_FALSE(backend->SetStartType("tessaboot", StartType::kAutomatic, &error));
  EXPECT_FALSE(error.empty());
  // Writes its own reason into error, replacing the one from SetStartType; the comparison with
  // ConfigurationRefusal further down is about this one.
  EXPECT_FALSE(backend->SetAccount("tessaboot", "root", &error));
  // It runs as the account that started the run, by hand, and says why it
  // cannot be changed; other services are none of its business.
  const auto config = backend->QueryConfig("tessaboot");
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->startType, StartType::kManual);
  // The effective user counts here, not the real one. The entry lies in storage owned by the C
  // library that a later lookup may overwrite, so it is used at once.
  const passwd* self = ::getpwuid(::geteuid());
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(config->account, self->pw_name);
  EXPECT_EQ(backend->QueryConfig("cups"), std::nullopt);
  const std::string why = backend->ConfigurationRefusal("tessaboot");
  EXPECT_NE(why.find("make run"), std::string::npos) << why;
  EXPECT_EQ(error, why);
  EXPECT_EQ(backend->ConfigurationRefusal("cups"), "");
  EXPECT_EQ(MakeSystemdBackend()->ConfigurationRefusal("tessaboot"), "");

  // The environment of the run root chooses this backend for the process.
  ::setenv("TESSALINE_RUN_SERVICE", prefix.c_str(), 1);
  // Taking the installed backend away leaves CurrentBackend() to choose by the variable set just
  // before. The old backend is kept to be put back afterwards.
  auto previous = SetBackend(nullptr);
  EXPECT_TRUE(CurrentBackend().Exists("tessaboot"));
  // The new backend object knows nothing of the steps above; it finds the running instance through
  // the shared prefix, and its Stop reaches the same supervisor.
  EXPECT_EQ(CurrentBackend().QueryState("tessaboot"), State::kRunning);
  EXPECT_TRUE(CurrentBackend().Stop("tessaboot"));
  EXPECT_FALSE(supervisor.StartWanted());
  ::unsetenv("TESSALINE_RUN_SERVICE");
  SetBackend(previous);

  // A supervisor that is gone runs nothing, whatever its files say.
  supervisor = RunRootSupervisor(prefix);
  EXPECT_EQ(backend->QueryState("tessaboot"), State::kStopped);
  EXPECT_FALSE(backend->Start("tessaboot"));
  const std::string gone = backend->StartRefusal("tessaboot");
  // Finding the text at position 0 means the message begins with it. What stands between this
  // beginning and " has ended" is left open.
  EXPECT_EQ(gone.rfind("The run of make run (scripts/run-main) on ", 0), 0u) << gone;
  EXPECT_NE(gone.find(" has ended: its starter tessaboot is gone, so nothing can start the converter from this "
                      "window. Run scripts/run-main again; it opens a window of its own."),
            std::string::npos)
      << gone;
  EXPECT_EQ(MakeSystemdBackend()->StartRefusal("tessaboot"), "");
  ::setenv("PATH", path.c_str(), 1);
  // The recording script creates this file on its first run, so its absence shows that no
  // systemctl was called through PATH.
  EXPECT_FALSE(platform::fs::FileExists(calls));
}

}  // namespace

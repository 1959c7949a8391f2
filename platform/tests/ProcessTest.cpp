#include "platform/process.h"
#include "tests/support/FakeLog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace platform::process;

namespace {

// A private folder holding the fake under the names a test needs, its
// script and its log.
class FakeBench {
public:
  // Installs the fake as name and returns its path.
  std::string Install(const std::string& name) {
    fs::path p = fs::path(dir_.path()) / name;
    if (!fs::exists(p)) fs::create_symlink(TESSA_FAKE_PROGRAM, p);
    return p.string();
  }
  void Script(const std::string& text) { tessatest::WriteWholeFile(Path("script"), text); }
  std::string Path(const std::string& leaf) const { return dir_ / leaf; }
  StartOptions Options() const {
    StartOptions o;
    o.extraEnvironment = {"TESSAFAKE_SCRIPT=" + Path("script"), "TESSAFAKE_LOG=" + Path("log")};
    return o;
  }
  std::string Log() const { return ReadAll(Path("log")); }
  static std::string ReadAll(const std::string& path) { return tessatest::TryReadWholeFile(path).value_or(""); }

private:
  tessatest::TempFolder dir_{"pproc"};
};

// The recorded lines of the first call made under name, as "key=value".
std::vector<std::string> RecordOf(const std::string& log, const std::string& name) {
  std::vector<std::string> out;
  for (const tessatest::FakeCall& call : tessatest::ParseFakeLog(log)) {
    if (call.name != name) continue;
    for (const auto& [key, value] : call.fields) out.push_back(key + "=" + value);
    for (const std::string& arg : call.args) out.push_back("arg=" + arg);
    break;
  }
  return out;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool IsLive(pid_t pid) {
  for (const auto& c : LiveChildren())
    if (c.pid == pid) return true;
  return false;
}

// Reaps what the group left with us (as subreaper) and tells whether the
// group is gone. Bounded, so a surviving member fails rather than hangs.
bool GroupGone(pid_t pgid) {
  tessatest::WaitUntil([pgid] {
    int status;
    return ::waitpid(-pgid, &status, WNOHANG) < 0 && errno == ECHILD;
  }, std::chrono::seconds(30), std::chrono::milliseconds(10));
  return ::kill(-pgid, 0) != 0 && errno == ESRCH;
}

}  // namespace

TEST(Process, ResultChannelWinsAndStaysWithTheChild) {
  FakeBench bench;
  std::string tool = bench.Install("tool");
  bench.Script(
      "[tool]\nenv=TESSALINE_RESULT_FD\nresult=-777\nrun=grandchild\nexit=5\n"
      "[grandchild]\nenv=TESSALINE_RESULT_FD\n");
  Result r = platform::process::Run({tool}, bench.Options());
  EXPECT_EQ(r.outcome, Outcome::kExited);
  EXPECT_EQ(r.code, -777);
  EXPECT_TRUE(r.fromChannel);
  std::string log = bench.Log();
  EXPECT_TRUE(Has(RecordOf(log, "tool"), "env=TESSALINE_RESULT_FD=3")) << log;
  EXPECT_TRUE(Has(RecordOf(log, "grandchild"), "noenv=TESSALINE_RESULT_FD")) << log;
}

TEST(Process, ExitStatusWithoutChannel) {
  struct Case {
    const char* script;
    bool channel;
    int32_t code;
    bool fromChannel;
  };
  const Case cases[] = {
      {"exit=0", true, 0, false},
      {"exit=2", true, 2, false},
      {"exit=253", true, -3, false},  // a 32-bit -3 seen through 8 bits
      {"exit=255", true, -1, false},
      {"result=-777", false, -9, false},  // no channel: only the low 8 bits arrive
      {"result=2147483647", true, 2147483647, true},
      {"result=-2147483648\nexit=1", true, INT32_MIN, true},
      {"bogus=1", true, 120, false},  // a faulty script is the fake's own error
  };
  FakeBench bench;
  std::string tool = bench.Install("tool");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    bench.Script(std::string("[tool]\n") + c.script + "\n");
    StartOptions o = bench.Options();
    o.resultChannel = c.channel;
    Result r = platform::process::Run({tool}, o);
    EXPECT_EQ(r.outcome, Outcome::kExited);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.fromChannel, c.fromChannel);
  }
}

TEST(Process, TimeLimitKillsTheWholeGroup) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  FakeBench bench;
  std::string tool = bench.Install("sleeper");
  bench.Script("[sleeper]\nspawn=straggler\nsleep=3600\n[straggler]\nsleep=30\n");
  Child child = Start({tool}, bench.Options());
  ASSERT_TRUE(child.Started());
  pid_t pgid = child.Pid();
  // On a loaded machine the grandchild may need a while to start; the limit
  // must strike only once it runs, or the test proves nothing about it.
  ASSERT_TRUE(tessatest::WaitUntil([&] { return !RecordOf(bench.Log(), "straggler").empty(); },
                                   std::chrono::seconds(30)))
      << "the grandchild never started";
  WaitOptions w;
  w.timeLimitSeconds = 1;
  Result r = child.Wait(w);
  EXPECT_EQ(r.outcome, Outcome::kTimedOut);
  EXPECT_FALSE(IsLive(pgid));
  EXPECT_TRUE(GroupGone(pgid));
}

TEST(Process, CallerGroupChildStaysWithUsAndEndsAlone) {
  FakeBench bench;
  std::string tool = bench.Install("sleeper");
  bench.Script("[sleeper]\nsleep=3600\n");
  StartOptions options = bench.Options();
  options.callerGroup = true;
  Child child = Start({tool}, options);
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(::getpgid(child.Pid()), ::getpgrp());
  WaitOptions w;
  w.timeLimitSeconds = 1;
  // The kill reaches the child alone: this test program lives on to look.
  EXPECT_EQ(child.Wait(w).outcome, Outcome::kTimedOut);
  EXPECT_FALSE(IsLive(child.Pid()));
  // Ending by name reaches such a child too.
  Child other = Start({tool}, options);
  ASSERT_TRUE(other.Started());
  EXPECT_EQ(KillChildrenByName("sleeper"), 1);
  EXPECT_EQ(other.Wait(w).outcome, Outcome::kSignaled);
}

TEST(Process, ChildInheritsNoDescriptor) {
  FakeBench bench;
  std::string tool = bench.Install("tool");
  bench.Script("[tool]\nfds=1\n");
  // Descriptors opened the careless way, without close-on-exec.
  int plain = ::open("/dev/null", O_RDONLY);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  for (bool channel : {true, false}) {
    SCOPED_TRACE(channel);
    ::unlink(bench.Path("log").c_str());
    StartOptions o = bench.Options();
    o.resultChannel = channel;
    ASSERT_EQ(platform::process::Run({tool}, o).outcome, Outcome::kExited);
    std::set<std::string> seen;
    for (const auto& line : RecordOf(bench.Log(), "tool"))
      if (line.rfind("fd=", 0) == 0) seen.insert(line);
    std::set<std::string> expected{"fd=0", "fd=1", "fd=2"};
    if (channel) expected.insert("fd=3");
    EXPECT_EQ(seen, expected);
  }
  ::close(plain);
  ::close(p[0]);
  ::close(p[1]);
}

// A pipe protocol with fixed numbers: the child reads on 4 and answers on 3,
// the result channel moves past them, and nothing else leaks.
TEST(Process, PassedDescriptorsArriveInOrder) {
  int toChild[2], fromChild[2];
  ASSERT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(fromChild, O_CLOEXEC), 0);
  ASSERT_EQ(::write(toChild[1], "ping\nping\n", 10), 10);
  ::close(toChild[1]);
  for (bool channel : {true, false}) {
    SCOPED_TRACE(channel);
    StartOptions o;
    o.resultChannel = channel;
    // Given in the order opposite to their numbers here.
    o.passDescriptors = {fromChild[1], toChild[0]};
    WaitOptions w;
    w.timeLimitSeconds = 20;
    Result r = platform::process::Run(
        {"/bin/sh", "-c",
         "read l <&4; echo \"$l ${TESSALINE_RESULT_FD:-none} $(ls /proc/self/fd | wc -l)\" >&3"},
        o, w);
    EXPECT_EQ(r.outcome, Outcome::kExited);
    char buf[64] = {};
    ssize_t n = ::read(fromChild[0], buf, sizeof buf - 1);
    ASSERT_GT(n, 0);
    // ls sees 0-2, 3, 4, the channel and its own directory descriptor.
    EXPECT_EQ(std::string(buf, n), channel ? "ping 5 7\n" : "ping none 6\n");
  }
  ::close(toChild[0]);
  ::close(fromChild[0]);
  ::close(fromChild[1]);
}

TEST(Process, AbortEndsTheWait) {
  FakeBench bench;
  std::string tool = bench.Install("sleeper");
  bench.Script("[sleeper]\nsleep=3600\n");
  std::atomic<bool> abort{false};
  int polls = 0;
  WaitOptions w;
  w.abort = &abort;
  w.onPoll = [&] {
    ++polls;
    abort = true;
  };
  Child child = Start({tool}, bench.Options());
  Result r = child.Wait(w);
  EXPECT_EQ(r.outcome, Outcome::kAborted);
  EXPECT_EQ(polls, 1);
  EXPECT_TRUE(child.Finished());
  EXPECT_EQ(::kill(child.Pid(), 0), -1);
}

TEST(Process, KillByNameReachesOnlyOurNamedChildren) {
  FakeBench bench;
  std::string sleeper = bench.Install("sleeper");
  std::string other = bench.Install("other");
  bench.Script("[*]\nsleep=3600\n");
  Child a = Start({sleeper}, bench.Options());
  Child b = Start({other}, bench.Options());
  ASSERT_TRUE(a.Started() && b.Started());
  EXPECT_EQ(a.Name(), "sleeper");
  EXPECT_TRUE(IsLive(a.Pid()));
  EXPECT_EQ(KillChildrenByName("SLEEPER.EXE"), 1);
  Result r = a.Wait();
  EXPECT_EQ(r.outcome, Outcome::kSignaled);
  EXPECT_EQ(r.code, SIGKILL);
  EXPECT_FALSE(IsLive(a.Pid()));
  EXPECT_EQ(KillChildrenByName("sleeper"), 0);
  EXPECT_TRUE(IsLive(b.Pid()));  // dropped below: its group is killed and reaped
}

TEST(Process, FolderEnvironmentAndRedirection) {
  FakeBench bench;
  std::string gs = bench.Install("gs");
  fs::create_directory(bench.Path("work"));
  std::ofstream(bench.Path("input.txt")) << "payload";
  bench.Script(
      "[gs]\nenv=MY_VAR\nenv=HOME\nstdout=to stdout\nstderr=to stderr\n"
      "create=$arg:-sOutputFile=\ncopy=$1 -> " + bench.Path("copy.txt") + "\n");
  StartOptions o = bench.Options();
  o.workFolder = bench.Path("work");
  o.extraEnvironment.push_back("MY_VAR=a b");
  o.outputFile = bench.Path("out.txt");
  Result r = platform::process::Run({gs, bench.Path("input.txt"), "-sOutputFile=" + bench.Path("made.pdf")}, o);
  ASSERT_EQ(r.outcome, Outcome::kExited);
  EXPECT_EQ(r.code, 0);
  auto rec = RecordOf(bench.Log(), "gs");
  EXPECT_TRUE(Has(rec, "cwd=" + bench.Path("work")));
  EXPECT_TRUE(Has(rec, "env=MY_VAR=a b"));
  EXPECT_TRUE(Has(rec, std::string("env=HOME=") + (getenv("HOME") ? getenv("HOME") : "")));
  EXPECT_TRUE(Has(rec, "arg=" + bench.Path("input.txt")));
  EXPECT_EQ(FakeBench::ReadAll(bench.Path("out.txt")), "to stdout\nto stderr\n");
  EXPECT_EQ(FakeBench::ReadAll(bench.Path("made.pdf")), "gs\n");
  EXPECT_EQ(FakeBench::ReadAll(bench.Path("copy.txt")), "payload");
}

// The child starts as a fresh program: no signal blocked or ignored,
// whatever the starting thread blocks and the process handles; a program
// found through PATH starts the same way.
TEST(Process, ChildStartsWithDefaultSignals) {
  tessatest::TempFolder dir{"psig"};
  struct sigaction caught {}, oldUsr1 {}, oldPipe {};
  caught.sa_handler = [](int) {};
  ASSERT_EQ(::sigaction(SIGUSR1, &caught, &oldUsr1), 0);
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignored, &oldPipe), 0);
  sigset_t blocked, oldMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGUSR2);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &oldMask), 0);
  for (const std::string program : {"/bin/grep", "grep"}) {
    SCOPED_TRACE(program);
    StartOptions o;
    o.resultChannel = false;
    o.outputFile = dir / "status.txt";
    Result r = platform::process::Run({program, "-E", "^Sig(Blk|Ign)", "/proc/self/status"}, o);
    ASSERT_EQ(r.outcome, Outcome::kExited);
    EXPECT_EQ(r.code, 0);
    const std::string status = FakeBench::ReadAll(dir / "status.txt");
    EXPECT_NE(status.find("SigBlk:\t0000000000000000"), std::string::npos) << status;
    EXPECT_NE(status.find("SigIgn:\t0000000000000000"), std::string::npos) << status;
  }
  // The starting thread keeps its own mask.
  sigset_t now;
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &oldMask, &now), 0);
  EXPECT_TRUE(sigismember(&now, SIGTERM));
  EXPECT_FALSE(sigismember(&now, SIGINT));
  ::sigaction(SIGUSR1, &oldUsr1, nullptr);
  ::sigaction(SIGPIPE, &oldPipe, nullptr);
}

TEST(Process, StartFailuresAreReportedNotRun) {
  FakeBench bench;
  std::string tool = bench.Install("tool");
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::string workFolder;
    std::string outputFile;
    int error;
  };
  const Case cases[] = {
      {"empty argv", {}, "", "", EINVAL},
      {"empty program", {""}, "", "", EINVAL},
      {"missing program", {bench.Path("nope")}, "", "", ENOENT},
      {"missing program in PATH", {"tessaline-no-such-program"}, "", "", ENOENT},
      {"missing work folder", {tool}, bench.Path("no/such"), "", ENOENT},
      {"output in missing folder", {tool}, "", bench.Path("no/out.txt"), ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartOptions o = bench.Options();
    o.workFolder = c.workFolder;
    o.outputFile = c.outputFile;
    Child child = Start(c.argv, o);
    EXPECT_FALSE(child.Started());
    EXPECT_EQ(child.StartError(), c.error);
    Result r = child.Wait();
    EXPECT_EQ(r.outcome, Outcome::kStartFailed);
    EXPECT_EQ(r.code, c.error);
  }
  EXPECT_TRUE(bench.Log().empty());
}

TEST(Process, ProgramNames) {
  EXPECT_EQ(ProgramName("/opt/x/modules/vrimg"), "vrimg");
  EXPECT_EQ(ProgramName("WINWORD.EXE"), "WINWORD");
  EXPECT_EQ(ProgramName(".exe"), ".exe");
  EXPECT_EQ(ProgramName("dir/"), "");
}

TEST(Process, FindProgramSearchesPathForExecutableFiles) {
  tessatest::TempFolder dir("find-program");
  const std::string runnable = dir / "tool", plain = dir / "notes";
  tessatest::WriteWholeFile(runnable, "#!/bin/sh\n");
  ::chmod(runnable.c_str(), 0755);
  tessatest::WriteWholeFile(plain, "text");
  ::mkdir((dir / "folder").c_str(), 0700);
  tessatest::ScopedEnv path("PATH", "/no/such/folder:" + dir.path());
  EXPECT_EQ(FindProgram("tool"), runnable);
  EXPECT_EQ(FindProgram("notes"), std::nullopt);   // not executable
  EXPECT_EQ(FindProgram("folder"), std::nullopt);  // not a file
  EXPECT_EQ(FindProgram("absent"), std::nullopt);
  EXPECT_EQ(FindProgram(""), std::nullopt);
  EXPECT_EQ(FindProgram(runnable), runnable);  // a path is taken as it stands
  EXPECT_EQ(FindProgram(plain), std::nullopt);
}

// A window's pump and a job's abort flag belong to the thread that installed
// them: a worker's wait neither runs the window's pump nor ends on another
// thread's flag, and its own flag ends only its own wait.
TEST(Process, ThreadHookBelongsToItsThread) {
  FakeBench bench;
  const std::string tool = bench.Install("sleeper");
  bench.Script("[sleeper]\nsleep=3600\n");
  std::atomic<int> windowPumps{0}, workerPumps{0};
  std::atomic<bool> windowAbort{true};  // raised: would end any wait that read it
  ScopedThreadHook window({[&] { ++windowPumps; }, &windowAbort});
  EXPECT_TRUE(AbortRequested());

  std::atomic<bool> workerAbort{false};
  Result workerResult;
  std::thread worker([&] {
    EXPECT_EQ(ThreadAbortFlag(), nullptr);
    ScopedThreadHook own({[&] {
                            if (++workerPumps == 3) workerAbort = true;
                          },
                          &workerAbort});
    workerResult = platform::process::Run({tool}, bench.Options(), ThreadWait(3600, 20));
  });
  worker.join();
  EXPECT_EQ(workerResult.outcome, Outcome::kAborted);
  EXPECT_EQ(ResultCode(workerResult), kResultAborted);
  EXPECT_EQ(workerPumps.load(), 3);
  EXPECT_EQ(windowPumps.load(), 0);
  PumpMessages();
  EXPECT_EQ(windowPumps.load(), 1);
}

TEST(Process, ResultCodesOfTheRunners) {
  struct Case {
    Result result;
    int32_t want;
  } cases[] = {
      {{Outcome::kExited, 7, false}, 7},
      {{Outcome::kExited, -777, true}, kResultWriterAborted},
      {{Outcome::kTimedOut, 0, false}, 259},
      {{Outcome::kAborted, 0, false}, 1223},
      {{Outcome::kStartFailed, ENOENT, false}, -1},
      {{Outcome::kSignaled, SIGSEGV, false}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ResultCode(c.result), c.want);
  // A limit of 0 or less never means "unlimited".
  EXPECT_EQ(ThreadWait(0).timeLimitSeconds, kDefaultTimeLimitSeconds);
  EXPECT_EQ(ThreadWait(-5).timeLimitSeconds, 600);
  EXPECT_EQ(ThreadWait(7).timeLimitSeconds, 7);
}

// A child started by a thread goes with that thread (a converter killed
// outright takes its helpers along); one started to outlive it stays, and so
// does one started from the lasting thread, which still carries the signal
// (it ends with the program) and is ours to wait for from any thread.
TEST(Process, ChildEndsWithTheThreadThatStartedIt) {
  Child bound, free, lasting;
  std::thread([&] {
    bound = Start({"/bin/sleep", "600"});
    StartOptions o;
    o.endWithParent = false;
    free = Start({"/bin/sleep", "600"}, o);
    lasting = StartLasting({"/bin/sleep", "600"});
  }).join();
  const Result r = bound.Wait();
  EXPECT_EQ(r.outcome, Outcome::kSignaled);
  EXPECT_EQ(r.code, SIGKILL);
  WaitOptions shortly;
  shortly.timeLimitSeconds = 1;
  EXPECT_EQ(free.Wait(shortly).outcome, Outcome::kTimedOut);
  ASSERT_TRUE(lasting.Started());
  EXPECT_EQ(lasting.Wait(shortly).outcome, Outcome::kTimedOut);
  // The lasting thread's children are as much ours as any: listed, reaped.
  Child quick = StartLasting({"/bin/true"});
  const std::vector<LiveChild> live = LiveChildren();
  EXPECT_TRUE(std::any_of(live.begin(), live.end(), [&](const LiveChild& c) { return c.pid == quick.Pid(); }));
  const Result done = quick.Wait();
  EXPECT_EQ(done.outcome, Outcome::kExited);
  EXPECT_EQ(done.code, 0);
  EXPECT_EQ(StartLasting({"/nonexistent/program"}).StartError(), ENOENT);
}

// The groups a killed run recorded are ended by the next, but only while
// their leader is still the process recorded; the workers (children started
// to outlive the job that asked for them) are told from the others.
TEST(Process, RecordedGroupsAreEndedOnlyWhileTheirLeaderLives) {
  tessatest::TempFolder dir("groups-");
  const std::string groups = dir / "groups/";
  fs::create_directories(groups);
  RecordGroupsIn(groups);
  Child job = Start({"/bin/sleep", "600"});
  StartOptions o;
  o.endWithParent = false;
  Child shared = Start({"/bin/sleep", "600"}, o);
  Child pooled = StartLasting({"/bin/sleep", "600"});
  for (const Child* c : {&job, &shared, &pooled}) EXPECT_TRUE(fs::exists(groups + std::to_string(c->Pid())));
  // Records whose process has another start time are a stranger's, a
  // worker's mark or not.
  std::ofstream(groups + std::to_string(::getpid())) << "1";
  std::ofstream(groups + std::to_string(::getppid())) << "1 worker";
  RecordGroupsIn("");
  const EndedGroups ended = EndRecordedGroups(groups);
  EXPECT_EQ(ended.workers, 2);
  EXPECT_EQ(ended.others, 1);
  EXPECT_TRUE(fs::is_empty(groups));
  for (Child* c : {&job, &shared, &pooled}) {
    const Result r = c->Wait();
    EXPECT_EQ(r.outcome, Outcome::kSignaled);
    EXPECT_EQ(r.code, SIGKILL);
  }
}

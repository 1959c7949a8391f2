#include "platform/process.h"

#include "platform/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <linux/close_range.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

extern char** environ;

namespace platform::process {
namespace {

// The descriptor number the child finds the result channel under.
constexpr int kChildResultFd = 3;
// Descriptors handed to a child are lifted above this, so that they never
// collide with the numbers they are moved to.
constexpr int kLiftedFdMin = 10;
// The child's end of the start report sits above every number it fills.
constexpr int kReportFdMin = 256;

// Our unreaped children. An entry is removed, under the mutex, before its
// child is reaped: while a pid is listed, it (and its group id) cannot be
// reused, so a kill by name never reaches a stranger.
std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
std::map<pid_t, std::string>& Registry() {
  static std::map<pid_t, std::string> r;
  return r;
}

// The folder the groups of our children are recorded in (empty: none).
std::mutex& GroupFolderMutex() {
  static std::mutex m;
  return m;
}
std::string& GroupFolder() {
  static std::string folder;
  return folder;
}

// The start time of a process in clock ticks since boot (field 22 of its
// stat line), empty when it is gone.
std::string ProcessStartTime(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[1024];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return {};
  const std::string_view line(buf, size_t(n));
  // The name in parentheses may hold blanks: count fields after its end.
  size_t at = line.rfind(')');
  if (at == std::string_view::npos) return {};
  for (int field = 2; field < 22; ++field) {
    at = line.find(' ', at + 1);
    if (at == std::string_view::npos) return {};
  }
  const size_t end = line.find(' ', at + 1);
  return std::string(line.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1));
}

// A record: the leader's start time, then this word for a child started to
// outlive the job that asked for it.
constexpr std::string_view kWorkerMark = " worker";

// Set on the one thread StartLasting starts its children from.
thread_local bool onLastingThread = false;

void RecordGroup(pid_t pid, bool worker) {
  std::lock_guard<std::mutex> lock(GroupFolderMutex());
  if (GroupFolder().empty()) return;
  std::string record = ProcessStartTime(pid);
  if (record.empty()) return;
  if (worker) record += kWorkerMark;
  const std::string file = GroupFolder() + std::to_string(pid);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  if (::write(fd, record.data(), record.size()) < 0) {
    // A record that cannot be written only means one group fewer to end.
  }
  ::close(fd);
}

void ForgetGroup(pid_t pid) {
  std::lock_guard<std::mutex> lock(GroupFolderMutex());
  if (!GroupFolder().empty()) ::unlink((GroupFolder() + std::to_string(pid)).c_str());
}

void CloseFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Moves fd to a close-on-exec descriptor >= kLiftedFdMin.
int Lift(int fd) {
  if (fd >= kLiftedFdMin) return fd;
  int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, kLiftedFdMin);
  int err = errno;
  ::close(fd);
  errno = err;
  return lifted;
}

std::string_view EnvName(std::string_view entry) {
  size_t eq = entry.find('=');
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

std::vector<std::string> ChildEnvironmentWith(const StartOptions& options, bool channel) {
  std::vector<std::string> env;
  auto overridden = [&](std::string_view name) {
    if (name == kResultFdVariable) return true;
    for (const auto& e : options.extraEnvironment)
      if (EnvName(e) == name) return true;
    return false;
  };
  for (char** p = environ; p && *p; ++p) {
    std::string_view entry(*p);
    if (!overridden(EnvName(entry))) env.emplace_back(entry);
  }
  for (const auto& e : options.extraEnvironment)
    if (EnvName(e) != kResultFdVariable) env.push_back(e);
  if (channel)
    env.push_back(std::string(kResultFdVariable) + "=" +
                  std::to_string(kChildResultFd + static_cast<int>(options.passDescriptors.size())));
  return env;
}

std::vector<char*> CPointers(std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Parses the channel's text: optional blanks, an optional "-", digits.
bool ParseResult(std::string_view text, int32_t& value) {
  std::string t = platform::text::Trim(text);
  if (t.empty()) return false;
  const char* b = t.data();
  const char* e = b + t.size();
  auto [ptr, ec] = std::from_chars(b, e, value, 10);
  return ec == std::errc() && ptr == e;
}

std::optional<int32_t> ReadChannel(int fd) {
  if (fd < 0) return std::nullopt;
  // The report is a few bytes written before the child ended; anything
  // longer than a 32-bit number is not a report.
  char buf[32];
  size_t used = 0;
  while (used < sizeof buf) {
    ssize_t n = ::read(fd, buf + used, sizeof buf - used);
    if (n > 0) {
      used += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EOF, or nothing more right now (a grandchild may hold the pipe)
  }
  int32_t value = 0;
  if (used == sizeof buf || !ParseResult(std::string_view(buf, used), value)) return std::nullopt;
  return value;
}

bool SameProgram(std::string_view a, std::string_view b) {
  return platform::text::SameText(ProgramName(a), ProgramName(b));
}

}  // namespace

std::vector<std::string> ChildEnvironment(const StartOptions& options) {
  return ChildEnvironmentWith(options, false);
}


std::optional<std::string> FindProgram(std::string_view program) {
  if (program.empty()) return std::nullopt;
  const auto runnable = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  if (program.find('/') != std::string_view::npos) {
    std::string path(program);
    return runnable(path) ? std::optional(path) : std::nullopt;
  }
  const char* env = std::getenv("PATH");
  const std::string folders = env ? env : "/usr/local/bin:/usr/bin:/bin";
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    // An empty entry is the current folder, as the shell reads it.
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + std::string(program);
    if (runnable(path)) return path;
    start = end + 1;
  }
  return std::nullopt;
}

std::string ProgramName(std::string_view program) {
  size_t slash = program.rfind('/');
  if (slash != std::string_view::npos) program.remove_prefix(slash + 1);
  if (program.size() > 4 && platform::text::EndsText(".exe", program)) program.remove_suffix(4);
  return std::string(program);
}

// ---- the calling thread's hook -------------------------------------------------

namespace {
thread_local ThreadHook t_hook;
}  // namespace

ThreadHook SetThreadHook(ThreadHook hook) { return std::exchange(t_hook, std::move(hook)); }

void PumpMessages() {
  if (t_hook.pump) t_hook.pump();
}

const std::atomic<bool>* ThreadAbortFlag() { return t_hook.abort; }

bool AbortRequested() { return t_hook.abort && t_hook.abort->load(); }

WaitOptions ThreadWait(int32_t timeLimitSeconds, int pollIntervalMs) {
  WaitOptions wait;
  wait.timeLimitSeconds = timeLimitSeconds > 0 ? timeLimitSeconds : kDefaultTimeLimitSeconds;
  wait.pollIntervalMs = pollIntervalMs;
  wait.threadHook = true;
  return wait;
}

int32_t ResultCode(const Result& r, int32_t signalledCode) {
  switch (r.outcome) {
    case Outcome::kExited: return r.code;
    case Outcome::kTimedOut: return kResultTimedOut;
    case Outcome::kAborted: return kResultAborted;
    case Outcome::kSignaled: return signalledCode;
    case Outcome::kStartFailed: return kResultStartFailed;
  }
  return kResultStartFailed;
}

// ---- Child -----------------------------------------------------------------

Child::~Child() {
  if (Started() && !finished_) {
    KillGroup();
    Reap();
  }
  Release();
}

Child::Child(Child&& o) noexcept { *this = std::move(o); }

Child& Child::operator=(Child&& o) noexcept {
  if (this == &o) return *this;
  if (Started() && !finished_) {
    KillGroup();
    Reap();
  }
  Release();
  pid_ = std::exchange(o.pid_, -1);
  pidfd_ = std::exchange(o.pidfd_, -1);
  resultFd_ = std::exchange(o.resultFd_, -1);
  startError_ = std::exchange(o.startError_, 0);
  ownGroup_ = std::exchange(o.ownGroup_, true);
  finished_ = std::exchange(o.finished_, false);
  result_ = o.result_;
  name_ = std::move(o.name_);
  return *this;
}

void Child::Release() {
  CloseFd(pidfd_);
  CloseFd(resultFd_);
}

void Child::KillGroup() {
  if (Started() && !finished_) ::kill(ownGroup_ ? -pid_ : pid_, SIGKILL);
}

void Child::Detach() {
  if (!Started() || finished_) return;
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().erase(pid_);
  }
  ForgetGroup(pid_);
  finished_ = true;
  Release();
}

void Child::Reap() {
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().erase(pid_);
  }
  ForgetGroup(pid_);
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  finished_ = true;
  result_ = Result{};
  if (r < 0) {
    // The status is lost (someone else reaped the child): never a success.
    result_.outcome = Outcome::kExited;
    result_.code = -1;
  } else if (WIFSIGNALED(status)) {
    result_.outcome = Outcome::kSignaled;
    result_.code = WTERMSIG(status);
  } else {
    result_.outcome = Outcome::kExited;
    // A 32-bit result seen through 8 bits: -1 arrives as 255.
    result_.code = static_cast<int8_t>(static_cast<uint8_t>(WEXITSTATUS(status)));
  }
  if (result_.outcome == Outcome::kExited) {
    if (auto v = ReadChannel(resultFd_)) {
      result_.outcome = Outcome::kExited;
      result_.code = *v;
      result_.fromChannel = true;
    }
  }
  Release();
}

Result Child::Wait(const WaitOptions& options) {
  if (!Started()) return Result{Outcome::kStartFailed, startError_, false};
  if (finished_) return result_;

  using Clock = std::chrono::steady_clock;
  // True once the child has ended (it stays unreaped until Reap).
  auto waitForExit = [&](int ms) {
    if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      int r = ::poll(&p, 1, ms);
      if (r > 0) return true;
      if (r == 0 || errno == EINTR) return false;
    }
    // Without a pid descriptor: look, then nap in short steps.
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid_)
        return true;
      if (Clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  const Outcome stop = WaitForEnd(waitForExit, [this] { KillGroup(); }, options);
  Reap();
  if (stop != Outcome::kExited) result_ = Result{stop, 0, false};
  return result_;
}

Outcome WaitForEnd(const std::function<bool(int)>& ended, const std::function<void()>& kill,
                   const WaitOptions& options) {
  using Clock = std::chrono::steady_clock;
  const bool limited = options.timeLimitSeconds > 0;
  const auto deadline = Clock::now() + std::chrono::seconds(limited ? options.timeLimitSeconds : 0);
  const int interval = options.pollIntervalMs > 0 ? options.pollIntervalMs : 100;
  for (;;) {
    int step = interval;
    if (limited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left < step) step = static_cast<int>(left < 0 ? 0 : left);
    }
    if (ended(step)) return Outcome::kExited;
    Outcome stop = Outcome::kExited;
    if (limited && Clock::now() >= deadline) stop = Outcome::kTimedOut;
    else if (options.abort && options.abort->load()) stop = Outcome::kAborted;
    else if (options.threadHook && AbortRequested()) stop = Outcome::kAborted;
    if (stop != Outcome::kExited) {
      kill();
      return stop;
    }
    if (options.onPoll) options.onPoll();
    if (options.threadHook) PumpMessages();
  }
}

// ---- starting ----------------------------------------------------------------

namespace {

// What the child needs, prepared by the parent. The child shares the
// parent's memory until the program is executed: it reads this and writes
// nothing but its own stack.
struct ChildPlan {
  bool endWithParent = false;
  pid_t parent = 0;
  bool ownGroup = true;
  int outFd = -1;
  const int* passed = nullptr;
  size_t passedCount = 0;
  int writeFd = -1;
  int channelFd = 0;
  int closeFrom = 0;
  int reportFd = -1;
  const char* workFolder = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  bool search = false;
};

// The kernel's form of sigaction (the C library's differs).
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  uint64_t mask;
};

// The child between its start and the program: raw system calls only, so
// that neither the C library's nor a sanitizer's wrappers touch the memory
// it shares with the waiting parent. Never returns.
#define TESSA_NO_SANITIZE __attribute__((no_sanitize("address", "thread", "undefined")))
[[noreturn]] TESSA_NO_SANITIZE void ChildFailed(const ChildPlan& plan, int err) {
  ::syscall(SYS_write, plan.reportFd, &err, sizeof err);
  ::syscall(SYS_exit_group, 127);
  __builtin_unreachable();
}

// Puts From at To for the program; dup3 refuses equal numbers, where only
// close-on-exec needs clearing.
TESSA_NO_SANITIZE long PlaceFd(int from, int to) {
  if (from == to) return ::syscall(SYS_fcntl, to, F_SETFD, 0);
  return ::syscall(SYS_dup3, from, to, 0);
}

TESSA_NO_SANITIZE int ChildMain(void* arg) {
  const ChildPlan& plan = *static_cast<const ChildPlan*>(arg);
  // A converter killed outright takes its helpers with it (the group
  // records of RecordGroupsIn cover what this cannot: a parent that died
  // before the call, or a helper started without it).
  if (plan.endWithParent) {
    if (::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) ChildFailed(plan, errno);
    if (::syscall(SYS_getppid) != plan.parent) ::syscall(SYS_exit_group, 127);
  }
  // Own process group (unless the caller's is asked for); signals as a
  // fresh program expects them. The handlers are reset before the mask the
  // parent blocked everything with is lifted, so none of ours runs here.
  if (plan.ownGroup) ::syscall(SYS_setpgid, 0, 0);
  const KernelSigaction dfl{SIG_DFL, 0, nullptr, 0};
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, sizeof(uint64_t));
  const uint64_t none = 0;
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
  const long devNull = ::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY);
  if (devNull < 0) ChildFailed(plan, errno);
  if (devNull != 0) {
    if (PlaceFd(int(devNull), 0) < 0) ChildFailed(plan, errno);
    ::syscall(SYS_close, devNull);
  }
  if (plan.outFd >= 0 &&
      (PlaceFd(plan.outFd, 1) < 0 || PlaceFd(plan.outFd, 2) < 0))
    ChildFailed(plan, errno);
  for (size_t i = 0; i < plan.passedCount; ++i)
    if (PlaceFd(plan.passed[i], kChildResultFd + static_cast<int>(i)) < 0) ChildFailed(plan, errno);
  if (plan.writeFd >= 0 && PlaceFd(plan.writeFd, plan.channelFd) < 0) ChildFailed(plan, errno);
  // Whatever else is open here (also descriptors other threads opened
  // without close-on-exec) stays with us.
  if (::syscall(SYS_close_range, unsigned(plan.closeFrom), ~0U, CLOSE_RANGE_CLOEXEC) != 0)
    for (int fd = plan.closeFrom; fd < 1024; ++fd)
      if (fd != plan.reportFd) ::syscall(SYS_close, fd);
  if (plan.workFolder && ::syscall(SYS_chdir, plan.workFolder) != 0) ChildFailed(plan, errno);
  if (plan.search) ::execvpe(plan.argv[0], plan.argv, plan.envp);
  else ::syscall(SYS_execve, plan.argv[0], plan.argv, plan.envp);
  ChildFailed(plan, errno);
}

// Starts the child without copying our memory: it runs on a stack of its
// own in our address space, and this thread waits until the program is
// executed (or the start failed). A copy of a large, busy converter took
// tens of milliseconds per helper; this costs the same for every process.
pid_t StartChild(ChildPlan& plan, size_t words) {
  // Room for the path search's copies of the name and argument list.
  const size_t stackSize = (size_t(256) << 10) + words * 2 * sizeof(char*);
  void* stack = ::mmap(nullptr, stackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  // No handler of ours may run in the child before it has reset them.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::clone(ChildMain, static_cast<char*>(stack) + stackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
  const int err = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::munmap(stack, stackSize);
  errno = err;
  return pid;
}
#undef TESSA_NO_SANITIZE

}  // namespace

Child Start(const std::vector<std::string>& argv, const StartOptions& options) {
  Child child;
  if (argv.empty() || argv[0].empty()) {
    child.startError_ = EINVAL;
    return child;
  }
  int outFd = -1, readFd = -1, writeFd = -1;
  // Copies above the low numbers, so that placing one never overwrites
  // another still to be placed.
  std::vector<int> passed;
  auto closePassed = [&] {
    for (int& fd : passed) CloseFd(fd);
  };
  auto fail = [&](int err) {
    CloseFd(outFd);
    CloseFd(readFd);
    CloseFd(writeFd);
    closePassed();
    child.startError_ = err;
    return std::move(child);
  };

  if (!options.outputFile.empty()) {
    outFd = ::open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600);
    if (outFd < 0 || (outFd = Lift(outFd)) < 0) return fail(errno);
  }
  for (int fd : options.passDescriptors) {
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, kLiftedFdMin);
    if (copy < 0) return fail(errno);
    passed.push_back(copy);
  }
  const int channelFd = kChildResultFd + static_cast<int>(passed.size());
  if (options.resultChannel) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(errno);
    readFd = fds[0];
    writeFd = fds[1];
    if ((writeFd = Lift(writeFd)) < 0) return fail(errno);
    ::fcntl(readFd, F_SETFL, ::fcntl(readFd, F_GETFL) | O_NONBLOCK);
  }

  std::vector<std::string> args(options.launcher.begin(), options.launcher.end());
  args.insert(args.end(), argv.begin(), argv.end());
  std::vector<std::string> env = ChildEnvironmentWith(options, writeFd >= 0);
  std::vector<char*> cargs = CPointers(args);
  std::vector<char*> cenv = CPointers(env);
  const bool search = args[0].find('/') == std::string::npos;
  const char* workFolder = options.workFolder.empty() ? nullptr : options.workFolder.c_str();
  const int closeFrom = writeFd >= 0 ? channelFd + 1 : channelFd;
  // The child tells a failed start through this pipe; a successful exec
  // closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(errno);
  const int reportFd = ::fcntl(report[1], F_DUPFD_CLOEXEC, kReportFdMin);
  ::close(report[1]);
  if (reportFd < 0) {
    ::close(report[0]);
    return fail(errno);
  }
  ChildPlan plan;
  plan.endWithParent = options.endWithParent;
  plan.parent = ::getpid();
  plan.ownGroup = !options.callerGroup;
  plan.outFd = outFd;
  plan.passed = passed.data();
  plan.passedCount = passed.size();
  plan.writeFd = writeFd;
  plan.channelFd = channelFd;
  plan.closeFrom = closeFrom;
  plan.reportFd = reportFd;
  plan.workFolder = workFolder;
  plan.argv = cargs.data();
  plan.envp = cenv.data();
  plan.search = search;
  const pid_t pid = StartChild(plan, args.size() + env.size());
  int err = pid < 0 ? errno : 0;
  ::close(reportFd);
  if (pid > 0) {
    int childErr = 0;
    ssize_t n;
    do {
      n = ::read(report[0], &childErr, sizeof childErr);
    } while (n < 0 && errno == EINTR);
    if (n == sizeof childErr) {
      err = childErr;
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  ::close(report[0]);
  CloseFd(outFd);
  CloseFd(writeFd);
  closePassed();
  if (err != 0) return fail(err);

  child.pid_ = pid;
  child.ownGroup_ = !options.callerGroup;
  child.resultFd_ = readFd;
  child.name_ = ProgramName(argv[0]);
  child.pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (child.pidfd_ >= 0) ::fcntl(child.pidfd_, F_SETFD, FD_CLOEXEC);
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry()[pid] = child.name_;
  }
  if (child.ownGroup_) RecordGroup(pid, onLastingThread || !options.endWithParent);
  return child;
}

Child StartLasting(const std::vector<std::string>& argv, const StartOptions& options) {
  // One thread, started at the first call and never ended: it waits for the
  // next start, runs it and hands the child back. Left to the end of the
  // program on purpose (never destroyed while another thread waits on it).
  struct Starter {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    Starter() {
      std::thread([this] {
        onLastingThread = true;
        for (;;) {
          std::function<void()> next;
          {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [&] { return !work.empty(); });
            next = std::move(work.front());
            work.pop_front();
          }
          next();
        }
      }).detach();
    }
  };
  static Starter* starter = new Starter;
  std::promise<Child> started;
  std::future<Child> child = started.get_future();
  {
    std::lock_guard<std::mutex> lock(starter->mutex);
    starter->work.emplace_back([&] { started.set_value(Start(argv, options)); });
  }
  starter->wake.notify_one();
  return child.get();
}

Result Run(const std::vector<std::string>& argv, const StartOptions& options, const WaitOptions& wait) {
  Child child = Start(argv, options);
  return child.Wait(wait);
}

std::vector<LiveChild> LiveChildren() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  std::vector<LiveChild> out;
  for (const auto& [pid, name] : Registry()) out.push_back({pid, name});
  return out;
}

int KillChildrenByName(std::string_view name) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  int count = 0;
  for (const auto& [pid, program] : Registry()) {
    // A child left in our group (no group of its own) is ended alone.
    if (SameProgram(program, name) && (::kill(-pid, SIGKILL) == 0 || ::kill(pid, SIGKILL) == 0)) ++count;
  }
  return count;
}

void RecordGroupsIn(const std::string& folder) {
  std::lock_guard<std::mutex> lock(GroupFolderMutex());
  GroupFolder() = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

EndedGroups EndRecordedGroups(const std::string& folder) {
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  DIR* dir = base.empty() ? nullptr : ::opendir(base.c_str());
  EndedGroups ended;
  if (!dir) return ended;
  while (dirent* e = ::readdir(dir)) {
    pid_t pid = 0;
    const std::string_view name = e->d_name;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc() || end != name.data() + name.size() || pid <= 1) continue;
    const std::string file = base + std::string(name);
    char recorded[64] = {};
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    ssize_t n = -1;
    if (fd >= 0) {
      n = ::read(fd, recorded, sizeof recorded - 1);
      ::close(fd);
    }
    std::string_view start(recorded, size_t(n > 0 ? n : 0));
    const bool worker = start.ends_with(kWorkerMark);
    if (worker) start.remove_suffix(kWorkerMark.size());
    if (!start.empty() && ProcessStartTime(pid) == start && ::kill(-pid, SIGKILL) == 0)
      ++(worker ? ended.workers : ended.others);
    ::unlink(file.c_str());
  }
  ::closedir(dir);
  return ended;
}

// ---- the child's side of the result channel ------------------------------------

namespace {
std::once_flag channelOnce;
int channelFd = -1;
std::atomic<bool> channelUsed{false};
}  // namespace

bool TakeResultChannel() {
  std::call_once(channelOnce, [] {
    const char* raw = std::getenv(kResultFdVariable);
    if (!raw) return;
    std::string value(raw);
    ::unsetenv(kResultFdVariable);
    int fd = -1;
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), fd, 10);
    // Standard streams are never the channel, and only a pipe is ours to
    // write to; any other descriptor is left alone.
    if (ec != std::errc() || ptr != value.data() + value.size() || fd <= 2) return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    channelFd = fd;
  });
  return channelFd >= 0;
}

bool ReportResult(int32_t result) {
  if (!TakeResultChannel() || channelUsed.exchange(true)) return false;
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, result);
  (void)ec;
  // A runner that has gone away must not kill us with SIGPIPE.
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  bool ok = true;
  for (const char* p = buf; p < end;) {
    ssize_t n = ::write(channelFd, p, static_cast<size_t>(end - p));
    if (n > 0) {
      p += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      ok = false;
      break;
    }
  }
  if (!ok) {
    timespec zero{0, 0};
    while (::sigtimedwait(&pipeSet, nullptr, &zero) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(channelFd);
  channelFd = -1;
  return ok;
}

void ExitWithResult(int32_t result) {
  ReportResult(result);
  std::exit(result & 0xFF);
}

}  // namespace platform::process

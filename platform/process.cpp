#include "platform/process.h"

#include "platform/text.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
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

std::vector<std::string> ChildEnvironment(const StartOptions& options, bool channel) {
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

void Child::Reap() {
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().erase(pid_);
  }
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
  const bool limited = options.timeLimitSeconds > 0;
  const auto deadline = Clock::now() + std::chrono::seconds(limited ? options.timeLimitSeconds : 0);
  const int interval = options.pollIntervalMs > 0 ? options.pollIntervalMs : 100;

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

  for (;;) {
    int step = interval;
    if (limited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left < step) step = static_cast<int>(left < 0 ? 0 : left);
    }
    if (waitForExit(step)) {
      Reap();
      return result_;
    }
    Outcome stop = Outcome::kExited;
    if (limited && Clock::now() >= deadline) stop = Outcome::kTimedOut;
    else if (options.abort && options.abort->load()) stop = Outcome::kAborted;
    else if (options.threadHook && AbortRequested()) stop = Outcome::kAborted;
    if (stop != Outcome::kExited) {
      KillGroup();
      Reap();
      result_ = Result{stop, 0, false};
      return result_;
    }
    if (options.onPoll) options.onPoll();
    if (options.threadHook) PumpMessages();
  }
}

// ---- starting ----------------------------------------------------------------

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

  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (outFd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    posix_spawn_file_actions_adddup2(&fa, outFd, 2);
  }
  for (size_t i = 0; i < passed.size(); ++i)
    posix_spawn_file_actions_adddup2(&fa, passed[i], kChildResultFd + static_cast<int>(i));
  if (writeFd >= 0) posix_spawn_file_actions_adddup2(&fa, writeFd, channelFd);
  // Whatever else is open here (also descriptors other threads opened
  // without close-on-exec) stays with us.
  posix_spawn_file_actions_addclosefrom_np(&fa, writeFd >= 0 ? channelFd + 1 : channelFd);
  if (!options.workFolder.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.workFolder.c_str());

  // Own process group; signals as a fresh program expects them.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s = 1; s < NSIG; ++s)
    if (s != SIGKILL && s != SIGSTOP) sigaddset(&defaults, s);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, (options.callerGroup ? 0 : POSIX_SPAWN_SETPGROUP) | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args(argv.begin(), argv.end());
  std::vector<std::string> env = ChildEnvironment(options, writeFd >= 0);
  std::vector<char*> cargs = CPointers(args);
  std::vector<char*> cenv = CPointers(env);

  pid_t pid = -1;
  const bool search = argv[0].find('/') == std::string::npos;
  int err = search ? ::posix_spawnp(&pid, args[0].c_str(), &fa, &attr, cargs.data(), cenv.data())
                   : ::posix_spawn(&pid, args[0].c_str(), &fa, &attr, cargs.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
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
  return child;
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
    if (SameProgram(program, name) && ::kill(-pid, SIGKILL) == 0) ++count;
  }
  return count;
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

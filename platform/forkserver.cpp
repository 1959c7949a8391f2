#include "platform/forkserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform::forkserver {

namespace {

// A request is one message: the work folder, the output file, the number of
// environment entries, those entries and the argument vector, each ended by
// a NUL; the run's channel travels with it.
constexpr size_t kMaxRequest = 128 * 1024;

// What a keeper tells its client, in this order.
enum : int32_t { kReportPid = 1, kReportStatus = 2 };
struct Report {
  int32_t kind;
  int32_t value;
};

std::vector<std::string> Fields(const char* data, size_t size) {
  std::vector<std::string> out;
  for (size_t at = 0; at < size;) {
    const void* end = std::memchr(data + at, '\0', size - at);
    if (!end) break;
    const size_t n = static_cast<const char*>(end) - (data + at);
    out.emplace_back(data + at, n);
    at += n + 1;
  }
  return out;
}

bool SendReport(int fd, int32_t kind, int32_t value) {
  const Report r{kind, value};
  return ::send(fd, &r, sizeof r, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof r);
}

// Sends one message with one descriptor beside it.
bool SendWith(int socket, const char* data, size_t size, int passed) {
  iovec io{const_cast<char*>(data), size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr m{};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&m);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &passed, sizeof(int));
  return ::sendmsg(socket, &m, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

// Receives one message into buffer, with the descriptor beside it (-1 when
// none) and whether it was cut short; the message's size, 0 at the end.
ssize_t ReceiveWith(int socket, std::vector<char>& buffer, int* passed, bool* truncated) {
  iovec io{buffer.data(), buffer.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr m{};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  ssize_t n;
  do n = ::recvmsg(socket, &m, MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR);
  *passed = -1;
  *truncated = (m.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
  if (n > 0)
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) std::memcpy(passed, CMSG_DATA(c), sizeof(int));
  return n;
}

// Whether a request's fields are whole: folder, output, count, that many
// entries and at least a program.
bool Whole(const std::vector<std::string>& fields) {
  return fields.size() >= 3 && fields.size() > 3 + std::strtoul(fields[2].c_str(), nullptr, 10);
}

using RunFunction = std::function<int(const std::vector<std::string>&)>;

// The run itself, in its own group, forked before its request came: it
// reads the request from its keeper, then becomes it; never returns.
[[noreturn]] void BecomeRun(pid_t keeper, int requestFd, int takenFd, const RunFunction& run) {
  ::setpgid(0, 0);
  // Ends with its keeper, so nothing of a gone client goes on.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  if (::getppid() != keeper) ::_exit(127);
  std::vector<char> request;
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(requestFd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    request.insert(request.end(), chunk, chunk + n);
    if (request.size() > kMaxRequest) ::_exit(127);
  }
  ::close(requestFd);
  const std::vector<std::string> fields = Fields(request.data(), request.size());
  if (!Whole(fields)) ::_exit(127);
  // From here on the run is this request's, whatever becomes of it.
  const char taken = 1;
  if (::write(takenFd, &taken, 1) != 1) ::_exit(127);
  ::close(takenFd);
  const std::string& folder = fields[0];
  const std::string& output = fields[1];
  const size_t envCount = std::strtoul(fields[2].c_str(), nullptr, 10);
  if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(127);
  // The client's environment as it is now, not as it was when the server
  // started.
  ::clearenv();
  for (size_t i = 0; i < envCount; ++i) {
    const std::string& entry = fields[3 + i];
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) ::setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
  }
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (in < 0 || ::dup2(in, 0) < 0) ::_exit(127);
  if (!output.empty()) {
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(127);
  }
  ::syscall(SYS_close_range, 3U, ~0U, 0U);
  const std::vector<std::string> argv(fields.begin() + 3 + envCount, fields.end());
  ::_exit(run(argv) & 0xff);
}

// A keeper, forked with its run before a request comes, so that neither
// fork is on the way of a run: it waits on `server` for its request and the
// run's channel, hands the request to its run, reports the run's process id
// and then its wait status, and ends the run's group when the client goes.
// Never returns.
[[noreturn]] void Keep(pid_t server, int fromServer, const RunFunction& run) {
  ::signal(SIGCHLD, SIG_DFL);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  if (::getppid() != server) ::_exit(0);
  int toRun[2], taken[2];
  if (::pipe2(toRun, O_CLOEXEC) != 0 || ::pipe2(taken, O_CLOEXEC) != 0) ::_exit(1);
  const pid_t self = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fromServer);
    ::close(toRun[1]);
    ::close(taken[0]);
    BecomeRun(self, toRun[0], taken[1], run);
  }
  if (pid < 0) ::_exit(1);
  ::close(toRun[0]);
  ::close(taken[1]);
  // The group exists before anyone is told to end it.
  ::setpgid(pid, pid);
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // A run that ends while it waits (killed from outside) is no run to hand
  // out: the keeper goes, and the server hands the request to a new one.
  for (;;) {
    pollfd p[2] = {{fromServer, POLLIN, 0}, {pidfd, POLLIN, 0}};
    const int r = ::poll(p, pidfd >= 0 ? 2 : 1, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || p[1].revents) {
      ::kill(-pid, SIGKILL);
      ::_exit(0);
    }
    break;
  }
  std::vector<char> buffer(kMaxRequest);
  int channel = -1;
  bool truncated = false;
  const ssize_t n = ReceiveWith(fromServer, buffer, &channel, &truncated);
  ::close(fromServer);
  // Never given a run (the server ended): the waiting run ends unused.
  if (channel < 0) {
    ::kill(-pid, SIGKILL);
    ::_exit(0);
  }
  for (ssize_t at = 0; at < n;) {
    const ssize_t w = ::write(toRun[1], buffer.data() + at, static_cast<size_t>(n - at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    at += w;
  }
  ::close(toRun[1]);
  // A run that ended before it took its request (killed from outside while
  // it waited) never ran it: the channel closes unanswered, as for a refused
  // request, and the client starts the program itself.
  char took = 0;
  ssize_t t;
  do t = ::read(taken[0], &took, 1);
  while (t < 0 && errno == EINTR);
  if (t != 1) {
    ::kill(-pid, SIGKILL);
    ::_exit(0);
  }
  if (!SendReport(channel, kReportPid, pid) || pidfd < 0) {
    ::kill(-pid, SIGKILL);
  } else {
    for (;;) {
      pollfd p[2] = {{pidfd, POLLIN, 0}, {channel, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        ::kill(-pid, SIGKILL);
        break;
      }
      if (p[0].revents) break;
      // The client went (or spoke out of turn): the run ends with it.
      if (p[1].revents) {
        ::kill(-pid, SIGKILL);
        break;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // What the run left running in its group ends with it, as a time-out
  // of a started program ends its group.
  ::kill(-pid, SIGKILL);
  SendReport(channel, kReportStatus, status);
  ::_exit(0);
}

// A keeper and its run, forked ahead of the next request; the descriptor
// its request goes to, -1 when none could be made.
int ForkSpare(int controlFd, const RunFunction& run) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  const pid_t server = ::getpid();
  const pid_t keeper = ::fork();
  if (keeper == 0) {
    ::close(controlFd);
    ::close(pair[0]);
    Keep(server, pair[1], run);
  }
  ::close(pair[1]);
  if (keeper < 0) {
    ::close(pair[0]);
    return -1;
  }
  return pair[0];
}

}  // namespace

int Serve(int controlFd, const std::function<int(const std::vector<std::string>& argv)>& run) {
  // Keepers are reaped by the system; each reports its own run.
  ::signal(SIGCHLD, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<char> buffer(kMaxRequest);
  int spare = ForkSpare(controlFd, run);
  for (;;) {
    int channel = -1;
    bool truncated = false;
    const ssize_t n = ReceiveWith(controlFd, buffer, &channel, &truncated);
    if (n <= 0) return 0;
    if (channel < 0) continue;
    // A request it cannot read is refused: its channel closes unanswered.
    const bool whole = !truncated && Whole(Fields(buffer.data(), static_cast<size_t>(n)));
    // A spare that has gone is replaced once.
    for (int attempt = 0; whole && attempt < 2; ++attempt) {
      if (spare < 0) spare = ForkSpare(controlFd, run);
      if (spare < 0) break;
      const bool handed = SendWith(spare, buffer.data(), static_cast<size_t>(n), channel);
      ::close(spare);
      spare = -1;
      if (handed) break;
    }
    ::close(channel);
    // The next run's forks happen while this one runs.
    if (spare < 0) spare = ForkSpare(controlFd, run);
  }
}

Server::~Server() {
  if (control_ >= 0) ::close(control_);
}

pid_t Server::ServerPid() {
  std::lock_guard<std::mutex> lock(mutex_);
  return child_.Started() && !child_.Finished() ? child_.Pid() : 0;
}

bool Server::EnsureStarted() {
  if (control_ >= 0) {
    // A server that has ended is started anew.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child_.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == 0)
      return true;
    ::close(control_);
    control_ = -1;
    child_ = process::Child();
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
  process::StartOptions start;
  start.resultChannel = false;
  start.passDescriptors = {pair[1]};
  child_ = process::StartLasting(program_, start);
  ::close(pair[1]);
  if (!child_.Started()) {
    ::close(pair[0]);
    return false;
  }
  control_ = pair[0];
  return true;
}

int Server::Send(const std::vector<char>& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Once more when the server turns out to have gone meanwhile.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!EnsureStarted()) return -1;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    const bool sent = SendWith(control_, request.data(), request.size(), pair[1]);
    ::close(pair[1]);
    if (sent) return pair[0];
    ::close(pair[0]);
    ::close(control_);
    control_ = -1;
    child_ = process::Child();
  }
  return -1;
}

process::Result Server::Run(const std::vector<std::string>& argv, const process::StartOptions& options,
                            const process::WaitOptions& wait) {
  using process::Outcome;
  std::vector<char> request;
  auto add = [&request](const std::string& field) {
    request.insert(request.end(), field.begin(), field.end());
    request.push_back('\0');
  };
  add(options.workFolder);
  add(options.outputFile);
  const std::vector<std::string> environment = process::ChildEnvironment(options);
  add(std::to_string(environment.size()));
  for (const std::string& entry : environment) add(entry);
  for (const std::string& word : argv) add(word);
  if (argv.empty() || request.size() > kMaxRequest) return process::Result{Outcome::kStartFailed, E2BIG, false};
  const int channel = Send(request);
  if (channel < 0) return process::Result{Outcome::kStartFailed, ECHILD, false};

  pid_t pid = 0;
  bool reported = false, gone = false;
  int status = 0;
  auto ended = [&](int ms) {
    pollfd p{channel, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    Report r{};
    const ssize_t n = ::recv(channel, &r, sizeof r, 0);
    if (n == static_cast<ssize_t>(sizeof r) && r.kind == kReportPid && pid == 0) {
      pid = r.value;
      return false;
    }
    if (n == static_cast<ssize_t>(sizeof r) && r.kind == kReportStatus) {
      status = r.value;
      reported = true;
    } else {
      gone = true;
    }
    return true;
  };
  auto kill = [&] {
    if (pid > 0) ::kill(-pid, SIGKILL);
    // The keeper sees its client go and ends the group too.
    ::shutdown(channel, SHUT_RDWR);
  };
  const Outcome stop = process::WaitForEnd(ended, kill, wait);
  ::close(channel);
  if (stop != Outcome::kExited) return process::Result{stop, 0, false};
  // A refused request, or a keeper killed before its report: nothing tells
  // how the run ended, so it did not end well.
  if (!reported && pid == 0) return process::Result{Outcome::kStartFailed, ECHILD, false};
  if (!reported || gone) {
    ::kill(-pid, SIGKILL);
    return process::Result{Outcome::kSignaled, SIGKILL, false};
  }
  if (WIFSIGNALED(status)) return process::Result{Outcome::kSignaled, WTERMSIG(status), false};
  return process::Result{Outcome::kExited, static_cast<int8_t>(static_cast<uint8_t>(WEXITSTATUS(status))), false};
}

}  // namespace platform::forkserver

// tessaboot: the starter service. It holds the starter's message box, runs
// "tessaline -service", starts it again when it asks for a restart (once
// its jobs under way have ended, after too many failed jobs in a row or
// after its [Main] LimitConversions conversions) or when it dies, and hands
// a stop request on to it.
//
//   tessaboot [<path of tessaline>]   (default: tessaline beside this program)
//   tessaboot /install /silent [/servicestartname=<account>] [/starttype=<type>]
//   tessaboot /uninstall /silent
//   tessaboot /held <role lock file>...   (status 0 when a role's holder runs)
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "converter/config/Messenger.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/StarterService.h"
#include "converter/config/Utils.h"
#include "converter/kernel/boot/StarterInstall.h"
#include "platform/fs.h"
#include "platform/locks.h"
#include "platform/process.h"
#include "platform/run_root.h"
#include "platform/service.h"

namespace {

std::atomic<bool> restartAsked{false};
// The instance's count of converted documents as it last reported it; -1
// before its first report.
std::atomic<int64_t> reportedCount{-1};

// A count report: bare decimal digits, as many as an int64 holds.
std::optional<int64_t> CountOf(const std::string& line) {
  if (line.empty() || line.size() > 18) return std::nullopt;
  for (char c : line)
    if (c < '0' || c > '9') return std::nullopt;
  return std::stoll(line);
}

void Say(const std::string& line) {
  const std::string out = "tessaboot: " + line + "\n";
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, out.data(), out.size());
}

}  // namespace

int main(int argc, char** argv) {
  // What `make run` asks before it touches a root: whether a starter or a
  // service instance holds it. Only a lock that the role's own account set
  // counts, not one another account keeps on a file it could open. Locks
  // in folders that other accounts may change prove nothing: 2, and why.
  if (argc > 1 && std::string(argv[1]) == "/held") {
    for (int i = 2; i < argc; ++i) {
      if (const std::string why = platform::locks::LockFolderRefusal(argv[i]); !why.empty()) {
        Say(why);
        return 2;
      }
      if (platform::locks::IsRoleLocked(argv[i])) return 0;
    }
    return 1;
  }
  platform::run_root::AdoptRunRoot(argv[0]);
  if (auto command = boot::ReadInstallCommand(std::vector<std::string>(argv + 1, argv + argc)))
    return boot::RunInstallCommand(*command);
  const std::string program =
      argc > 1 ? std::string(argv[1]) : config::RunningProgramFolder() + "tessaline";
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  config::LoadProgramPaths();
  // Run by the `make run` script rather than by the system's service
  // manager: the script's window asks for stops and starts through the run
  // root's files, and a stopped starter stays up holding no instance.
  std::optional<platform::service::RunRootSupervisor> runRoot;
  if (const std::string prefix = platform::service::RunRootServicePrefix(); !prefix.empty()) {
    runRoot.emplace(prefix);
    if (!runRoot->Take()) {
      Say(runRoot->Refusal().empty() ? "another starter runs on " + prefix : runRoot->Refusal());
      return 1;
    }
  }
  auto startWanted = [&] { return !runRoot || runRoot->StartWanted(); };
  config::TMessenger box;
  box.SetBoxName(std::string(config::kStarterBoxName));
  box.OnNewLine() = [](config::TMainMessenger&, const std::string&, const std::string&, const std::string& line) {
    if (line == config::kStarterRestartMessage) restartAsked = true;
    if (const auto count = CountOf(line)) reportedCount = *count;
  };
  box.Activate();

  std::atomic<bool> stopping{false};
  std::thread signals([&] {
    const timespec wait{0, 200 * 1000 * 1000};
    while (!stopping) {
      const int sig = sigtimedwait(&set, nullptr, &wait);
      if (sig == SIGTERM || sig == SIGINT) stopping = true;
    }
  });
  // A stop that arrived while the instance was ending counts before the
  // instance is started again, though the signal thread has not looked yet.
  auto stopPending = [&] {
    sigset_t pending;
    if (!stopping && sigpending(&pending) == 0 && (sigismember(&pending, SIGTERM) || sigismember(&pending, SIGINT)))
      stopping = true;
    return stopping.load();
  };

  int failures = 0;
  int status = 0;
  bool startedBefore = false;
  while (!stopping) {
    if (!startWanted()) {
      runRoot->Report(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    // What the instance before sent until its end is read before its
    // successor's counts start again from none.
    if (startedBefore) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    startedBefore = true;
    restartAsked = false;
    reportedCount = -1;
    // The instance takes no job past its limits of the restart, lets those
    // under way end and then asks for its restart: nothing here cuts it.
    platform::process::StartOptions start;
    start.resultChannel = false;
    start.extraEnvironment = {std::string(config::kStarterCountsVariable) + "=1"};
    platform::process::Child child = platform::process::Start({program, "-service"}, start);
    if (!child.Started()) {
      Say("cannot start " + program);
      status = 1;
      break;
    }
    if (runRoot) runRoot->Report(true);
    const auto began = std::chrono::steady_clock::now();
    bool termSent = false;
    platform::process::WaitOptions wait;
    wait.pollIntervalMs = 100;
    wait.onPoll = [&] {
      // A stop or a restart request: the service takes no new job, ends
      // those it runs and exits.
      if (!termSent && (stopping || restartAsked || !startWanted())) {
        ::kill(child.Pid(), SIGTERM);
        termSent = true;
      }
    };
    const platform::process::Result r = child.Wait(wait);
    if (stopPending()) break;
    if (!startWanted()) {
      Say("the service instance stopped on request");
      failures = 0;
      continue;
    }
    if (restartAsked) {
      // The instance asks once its jobs have ended, its count having
      // reached the limit or too many of its jobs in a row having failed.
      config::LoadSettings(true);
      const int64_t limit = std::max(0, config::Settings()->LimitConversions), count = reportedCount;
      if (limit > 0 && count >= limit)
        Say("restarting the service instance after " + std::to_string(count) + " conversions (limit " +
            std::to_string(limit) + ")");
      else
        Say("restarting the service instance on request");
      failures = 0;
      continue;
    }
    // An instance that died: start it again, slower while it keeps dying at once.
    const bool quick = std::chrono::steady_clock::now() - began < std::chrono::seconds(10);
    failures = quick ? failures + 1 : 0;
    Say("the service instance ended (" + std::to_string(r.code) + "); starting it again");
    for (int i = 0; i < std::min(failures, 30) * 10 && !stopping && startWanted(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  stopping = true;
  signals.join();
  box.Deactivate();
  return status;
}

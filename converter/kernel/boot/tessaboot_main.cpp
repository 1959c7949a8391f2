// tessaboot: the starter service. It holds the starter's message box, runs
// "tessaline -service", starts it again when it asks for a restart or dies,
// and hands a stop request on to it.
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
  while (!stopping) {
    if (!startWanted()) {
      runRoot->Report(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    restartAsked = false;
    platform::process::StartOptions start;
    start.resultChannel = false;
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
      // A stop or a restart request: the service ends its jobs and exits.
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

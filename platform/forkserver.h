#pragma once
// A resident starter: a program of ours that has a large library loaded and
// relocated once, and forks a fresh child per run instead of having the
// system load the program anew each time. Each run still is a process of its
// own (its own group, folder, environment and output; a crash or a kill ends
// that run alone); what it saves is the program's start.
//
// The server side (`Serve`) runs in the resident program; the client side
// (`Server`) starts that program on first use, restarts it when it has gone,
// and runs with the same options, waits and results as process::Run.
#include "platform/process.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform::forkserver {

// The descriptor the resident program finds its requests on.
inline constexpr int kControlFd = 3;

// Serves the requests that arrive on controlFd until its other end closes.
// Each run has a keeper, which reports the run's process id and then its
// wait status to the client and ends the run's group when the client goes,
// and is the run itself, which gets its own group, folder, environment,
// /dev/null as input and the output file as stdout and stderr, and exits
// with run(argv)'s low 8 bits. Both are forked before their request comes
// (while the previous run runs), so no fork is on the way of a run. Call from
// a single-threaded program only. Returns the exit status for the program.
int Serve(int controlFd, const std::function<int(const std::vector<std::string>& argv)>& run);

class Server {
public:
  // program: the resident program's argument vector.
  explicit Server(std::vector<std::string> program) : program_(std::move(program)) {}
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Runs argv through the resident program as process::Run would start it
  // (workFolder, outputFile and the environment process::Run would give,
  // extraEnvironment included; no result channel, no passed descriptors). kStartFailed when the resident
  // program cannot be started or refuses the run: the caller may then start
  // the program itself.
  process::Result Run(const std::vector<std::string>& argv, const process::StartOptions& options,
                      const process::WaitOptions& wait);
  // A seam for tests: the resident program's process id (0 when none runs).
  pid_t ServerPid();

private:
  // The descriptor of a fresh run's channel, -1 when it cannot be sent.
  int Send(const std::vector<char>& request);
  bool EnsureStarted();

  std::vector<std::string> program_;
  std::mutex mutex_;
  process::Child child_;
  int control_ = -1;
};

}  // namespace platform::forkserver

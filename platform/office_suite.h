#pragma once
// The office suite as an automation server: "com.sun.star.ServiceManager".
//
// Each object of the class is one private office worker: an office process
// started headless in a process group of its own, with a worker profile
// copied from a seeded template and a private pipe, reached through a small
// bridge process of ours that resolves members by name. Before it is ready
// the worker has loaded and exported a document of each kind a job may
// bring, so a fresh worker's first documents pay no first use. The bridge keeps
// what every document needs (the desktop, the file access) and answers the
// set-up calls from it, so a document costs one round trip per step the
// office takes (load, store, close). A worker whose objects are all dropped
// waits warm for the next creation; one that failed, was told to terminate
// or served its number of jobs is ended instead (its successor is started
// some jobs before, so that it is ready in time). A creation takes the first
// worker that is free, one given back or one started for it, whichever
// comes first. Every call ends by the calling
// thread's CallDeadline; past it, on the thread's abort, or when the office
// dies (its memory cap, a crash, a kill), the worker's groups are killed and
// the call throws with what ended it.
// Only these children of ours are ever ended. The office runs under an
// address-space cap and, where the system allows it, in a network namespace
// of its own; its profile blocks every link a document makes to a file or
// address outside it.
#include "platform/automation.h"

#include <cstdint>
#include <functional>
#include <string>

namespace platform::office {

inline constexpr const char* kServiceManagerProgID = "com.sun.star.ServiceManager";

struct SuiteOptions {
  // The suite's program folder (with trailing "/"): soffice and the UNO
  // bootstrap file live there.
  std::string programFolder = "/usr/lib/libreoffice/program/";
  // A private folder of ours (0700): the profile template and each office's
  // own profile and pipe live below it.
  std::string stateFolder;
  // Address-space cap of each office process in bytes (0: none).
  uint64_t memoryLimitBytes = uint64_t(4) << 30;
  // Jobs one worker serves before a fresh one replaces it (0: no limit).
  int jobsPerWorker = 100;
  // Asked at each creation for what is known only once the program's
  // settings are loaded (the state folder, the limits).
  std::function<void(SuiteOptions&)> refresh;
  // The print server the office sees (empty: ours).
  std::string cupsServer;
  std::string python = "/usr/bin/python3";
};

// Whether the suite's soffice is installed in `programFolder`.
bool SuiteInstalled(const std::string& programFolder);

// Registers "com.sun.star.ServiceManager" with these options.
void RegisterSuite(const SuiteOptions& options);

// Keeps `workers` ready from now on: the missing ones are started at once,
// beside the caller, and a worker that ends is replaced the same way, so no
// document waits for a start while fewer than that many are busy.
void WarmWorkers(int workers);

// The job that holds this object's worker has its result and gives the
// worker back after its last calls (closing its document): a job that asks
// for a worker meanwhile takes this one rather than having one started.
void WorkerEnding(automation::Dispatch& object);

// Closes the job's finished document without waiting for the office, and
// marks its worker as ending (WorkerEnding): the worker's next request, the
// next job's, takes the close's answer first. A close that fails is logged
// with `name` and the worker serves no further job; one that loses the
// worker (it dies, or it does not answer within some seconds) has the next
// job's request made on another worker.
void CloseLater(automation::Dispatch& document, const std::string& name);

// Waits until the workers being started are up or have failed, at most
// `seconds`: a start that keeps workers ready lets no document wait for them.
void AwaitWarmWorkers(int seconds);

// Ends the warm workers that wait for a job (the end of the program) and
// those being started, and keeps none ready; busy ones end with their jobs.
void EndIdleWorkers();

// The "file:///" URL of an absolute path: every byte but the unreserved ones
// and "/" percent-encoded, so "#", "%", "?", blanks and non-ASCII survive.
std::string FileUrl(const std::string& absolutePath);

}  // namespace platform::office

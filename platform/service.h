#pragma once
// Control of system services: start, stop, query, start type and account.
//
// One backend serves the process: systemd through `systemctl` (every call
// run as a child with a time limit, never through a shell), the supervisor
// of a `make run` root, or an in-memory fake for tests. Service names are plain unit names without ".service";
// anything else is refused before a program is started.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/locks.h"

namespace platform::service {

// The numbering callers show as state texts.
enum class State : int {
  kStopped = 1,
  kStartPending = 2,
  kStopPending = 3,
  kRunning = 4,
  kContinuePending = 5,
  kPausePending = 6,
  kPaused = 7,
};
bool IsPending(State state);

enum class StartType : int { kAutomatic = 2, kManual = 3, kDisabled = 4 };

// The account a service runs under, as the system names it ("root" for the
// superuser).
struct Config {
  StartType startType = StartType::kManual;
  std::string account;
};

// Letters, digits and ":_.@-", not starting with '-' or '.', at most 200.
bool IsValidServiceName(std::string_view name);
// An existing user of this system whose name a unit file can hold as it
// stands; otherwise false with the reason in error.
bool IsServiceAccount(const std::string& account, std::string* error);

class Backend {
public:
  virtual ~Backend() = default;
  virtual bool Exists(const std::string& name) = 0;
  // Empty when the state cannot be read.
  virtual std::optional<State> QueryState(const std::string& name) = 0;
  // Asks for the start or stop; true when the request was accepted.
  virtual bool Start(const std::string& name) = 0;
  virtual bool Stop(const std::string& name) = 0;
  virtual std::optional<Config> QueryConfig(const std::string& name) = 0;
  virtual bool SetStartType(const std::string& name, StartType type, std::string* error) = 0;
  // account: an existing user of this system; "root" for the superuser.
  virtual bool SetAccount(const std::string& name, const std::string& account, std::string* error) = 0;
  // Makes the manager read changed unit files again.
  virtual bool Reload(std::string* error) = 0;
  // Why the service cannot be installed, removed or given another account
  // or start type through this backend; empty when it can. Callers ask
  // before they write or change anything.
  virtual std::string ConfigurationRefusal(const std::string& name) {
    (void)name;
    return {};
  }
  // Why the service cannot be started through this backend now (a run's
  // starter that is gone); empty when a start can be asked for.
  virtual std::string StartRefusal(const std::string& name) {
    (void)name;
    return {};
  }
};

// The backend every caller uses (systemd, or the run root's that the
// environment names, unless a test installed another).
Backend& CurrentBackend();
// Installs a backend; returns the previous one. nullptr restores the
// environment's choice.
// A seam for tests: puts a FakeBackend in place of the environment's.
std::shared_ptr<Backend> SetBackend(std::shared_ptr<Backend> backend);

// The folder of the system's own unit files, with "/".
std::string DefaultUnitFolder();

struct SystemdOptions {
  std::string systemctl = "systemctl";
  // Limit of each systemctl call, whole seconds.
  int timeLimitSeconds = 600;
  // Where unit files and drop-ins (the account of a service) are written:
  // $TESSALINE_SYSTEMD_UNITS, else the system's unit folder.
  std::string unitFolder = DefaultUnitFolder();
};
std::shared_ptr<Backend> MakeSystemdBackend(SystemdOptions options = {});

// The one service of a `make run` root, which no system manager runs: the
// script starts its supervisor, and the backend steers it through files
// beside the supervisor's role lock (prefix + ".lock"): the state asked for
// (prefix + ".want", "start" or "stop", written here) and the state reached
// (prefix + ".state", "running" or "stopped", written by the supervisor).
// The service's name is the file name of the prefix. No program is started
// and no process is signalled: a Start or Stop only records what is asked
// for, and the supervisor follows it. The service runs as the account that
// started the script, started by hand (its start type reads "manual"), and
// cannot be installed, removed or reconfigured (ConfigurationRefusal); once
// the script has ended, nothing can start it (StartRefusal).
std::shared_ptr<Backend> MakeRunRootBackend(std::string prefix);
// The prefix the run root names in $TESSALINE_RUN_SERVICE, or empty: with
// one, CurrentBackend() starts as that run root's backend instead of
// systemd.
std::string RunRootServicePrefix();

// The supervisor's side of that protocol.
class RunRootSupervisor {
public:
  explicit RunRootSupervisor(std::string prefix) : prefix_(std::move(prefix)) {}
  // Takes the role lock and forgets a stop asked for in an earlier run: a
  // fresh run starts started. False when another supervisor holds the role,
  // or the lock's folders are refused (Refusal says why).
  bool Take();
  const std::string& Refusal() const { return lock_.Refusal(); }
  // True unless a stop is asked for.
  bool StartWanted() const;
  // What the supervisor reached: an instance running, or none.
  void Report(bool running);

private:
  std::string prefix_;
  locks::RoleLock lock_;
  int reported_ = -1;
};

// A backend that keeps its services in memory. Each state read takes the
// next entry of a service's planned states, then keeps the last one; a
// start or stop without a plan moves straight to running or stopped.
// A seam for tests: installed with SetBackend, it touches no system service.
class FakeBackend : public Backend {
public:
  struct Service {
    State state = State::kStopped;
    std::vector<State> plannedStates;
    Config config;
    bool refuseStart = false;
    bool refuseChanges = false;
  };
  void Add(const std::string& name, Service service);
  std::optional<Service> Get(const std::string& name);
  // Calls made, one text each ("start tessaboot").
  std::vector<std::string> Calls();

  bool Exists(const std::string& name) override;
  std::optional<State> QueryState(const std::string& name) override;
  bool Start(const std::string& name) override;
  bool Stop(const std::string& name) override;
  std::optional<Config> QueryConfig(const std::string& name) override;
  bool SetStartType(const std::string& name, StartType type, std::string* error) override;
  bool SetAccount(const std::string& name, const std::string& account, std::string* error) override;
  bool Reload(std::string* error) override;
  // Removes a service (the starter's uninstall as tests see it).
  void Remove(const std::string& name);

private:
  std::mutex mutex_;
  std::map<std::string, Service> services_;
  std::vector<std::string> calls_;
};

}  // namespace platform::service

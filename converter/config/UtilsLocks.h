#pragma once
// Lock files, the roles that rest on them, in-process named locks, the
// process-wide locks, service control and two account checks.
#include "platform/locks.h"

#include <array>
#include <mutex>
#include <string>

namespace config {

// ---- files and roles --------------------------------------------------------------
// True when the file exists and someone holds it locked; a file that cannot
// be looked at counts as locked.
bool IsFileLocked(const std::string& path);

// A held lock file; not Held() means none. The file is removed when the
// holder lets go, and the lock dies with the holder however it ends.
using TLockHandle = platform::locks::RoleLock;

// <Path>configs/locks/<role>.lock
std::string InstanceLockFile(const std::string& role);
bool IsInstanceLocked(const std::string& role);
// Takes the role in one step (the file is created when missing): two
// instances racing for one role never both hold it.
TLockHandle TakeInstanceLock(const std::string& role);

// ---- named locks -----------------------------------------------------------------------
// One re-entrant lock per name, names compared ignoring case; a lock lives
// until the process ends. Leaving waits 500 ms first, so that the spooler
// takes the last output before the next job on that printer begins. Like
// the process-wide locks below, a lock that jobs take in turn: the time a
// job waits for one is not spent of its time limit (platform::locks::TurnLock).
void EnterNamedLock(const std::string& name);
void LeaveNamedLock(const std::string& name);

// Holds the named lock from construction until the scope ends, an exception
// included; an empty name holds nothing.
class ScopedNamedLock {
public:
  explicit ScopedNamedLock(std::string name);
  ~ScopedNamedLock();
  ScopedNamedLock(const ScopedNamedLock&) = delete;
  ScopedNamedLock& operator=(const ScopedNamedLock&) = delete;

private:
  std::string name_;
};

// The process-wide locks.
platform::locks::TurnLock& DefaultPrinterLock();
std::recursive_mutex& PaperFormLock();
std::recursive_mutex& LogViewLock();

// The account's default printer switched to `printer` (left as it is when
// empty) under DefaultPrinterLock for the lifetime of the object; the one
// before is put back however the scope ends.
class DefaultPrinterSwitch {
public:
  explicit DefaultPrinterSwitch(const std::string& printer);
  ~DefaultPrinterSwitch();
  DefaultPrinterSwitch(const DefaultPrinterSwitch&) = delete;
  DefaultPrinterSwitch& operator=(const DefaultPrinterSwitch&) = delete;

private:
  std::lock_guard<platform::locks::TurnLock> lock_;
  std::string previous_;
};

// ---- services -------------------------------------------------------------------------------
// Every wait is bounded by ServiceWaitLimit seconds.
inline constexpr int kServiceWaitLimit = 120;
bool StartServiceAndWait(const std::string& name);
bool StopServiceAndWait(const std::string& name);
bool ServiceExists(const std::string& name);
// Why the service cannot be started now (the run's starter is gone); empty
// when a start can be asked for.
std::string ServiceStartRefusal(const std::string& name);
// The state number 1 to 7 and its text ("Running"), -1 when the state cannot
// be read (the text then stays). Only services of this computer (computer
// empty, "." or this computer's name) can be read.
int GetServiceStatusText(const std::string& computer, const std::string& name, std::string& text);
// The texts of the states 1 to 7, as GetServiceStatusText gives them.
inline constexpr std::array<const char*, 7> kServiceStateTexts = {
    "Stopped", "Start Pending", "Stop Pending", "Running", "Continue Pending", "Pause Pending", "Paused"};
// The service's account, "SYSTEM" for the superuser; empty when unreadable.
std::string GetServiceAccount(const std::string& name);
// "Automatic", "Manual", "Disabled", or empty when unreadable.
std::string GetServiceStartType(const std::string& name, std::string& text);
// type: exactly "Automatic", "Manual" or "Disabled"; any other text is refused.
bool SetServiceStartType(const std::string& name, const std::string& type);
// "system" (any case) stands for the superuser; ".\" before a name (an
// account of this computer) is dropped. The password is not needed
// to run a service here and is not kept. A failure is logged.
bool SetServiceAccount(const std::string& name, const std::string& account, const std::string& password);
// Why the service cannot be installed, removed or reconfigured from here
// (the run's own starter under `make run`); empty when it can.
std::string ServiceConfigurationRefusal(const std::string& name);

// ---- accounts ----------------------------------------------------------------------------------
// The superuser, or a member of the group "sudo".
bool IsUserAdmin();
// Asks the system's authentication stack (service "tessaline") whether the
// account can log on with the password.
bool CheckLogon(const std::string& user, const std::string& domain, const std::string& password);

}  // namespace config

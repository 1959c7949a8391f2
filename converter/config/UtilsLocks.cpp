/*
 * Keeps jobs and program instances out of each other's way, and wraps service control and account
 * checks. Roles rest on lock files, which work between processes; named and process-wide locks
 * live in memory and order the threads of this process. Named locks come from one table with a
 * mutex of its own, and an enter needs a matching leave, which the scoped class provides. Service
 * calls go to the current backend: a start or stop is requested first, then the state is polled
 * until it settles. Account checks use the group database and PAM.
 */
#include "converter/config/UtilsLocks.h"

#include "converter/config/PrinterUtils.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/UtilsProcess.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/service.h"
#include "platform/text.h"

#include <grp.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace config {

namespace service = platform::service;

// ---- files and roles ------------------------------------------------------------------

bool IsFileLocked(const std::string& path) {
  // A failed look becomes true here, so callers get an answer instead of an exception.
  try {
    return platform::locks::IsFileLocked(path);
  } catch (...) {
    return true;
  }
}

std::string InstanceLockFile(const std::string& role) {
  return ProgramPaths()->Path + "configs/locks/" + role + ".lock";
}

namespace {
// A role name is a plain file name.
bool ValidRole(const std::string& role) {
  // A slash would let InstanceLockFile name a file outside configs/locks/.
  return !role.empty() && role.find('/') == std::string::npos && role != "." && role != "..";
}
}  // namespace

bool IsInstanceLocked(const std::string& role) {
  // An invalid role can have no holder, because TakeInstanceLock refuses it by the same test.
  if (!ValidRole(role)) return false;
  const std::string file = InstanceLockFile(role);
  return platform::locks::IsRoleLocked(file);
}

TLockHandle TakeInstanceLock(const std::string& role) {
  if (!ValidRole(role)) return {};
  const std::string file = InstanceLockFile(role);
  // The lock file is created inside this folder, which may not exist yet on a first run.
  platform::fs::ForceDirectories(platform::fs::ExtractFilePath(file));
  return platform::locks::TakeRoleLock(file);
}

// ---- named locks -------------------------------------------------------------------------

namespace {

// Held through unique_ptr in the table, so its address stays valid when the vector grows. Callers
// use the pointer after the table lock is released, which is why entries must not be removed.
struct NamedLock {
  std::string key;
  platform::locks::TurnLock mutex;
};

std::mutex tableMutex;
std::vector<std::unique_ptr<NamedLock>> table;

// The entry of the name; created on first use when create is set. The table
// lock is held only for the look-up, never while waiting on an entry.
NamedLock* FindNamedLock(const std::string& name, bool create) {
  const std::string key = platform::text::LowerCase(name);
  // Look-up and creation share one hold of the table lock; otherwise two threads could each add an
  // entry for the same name and both enter.
  std::lock_guard<std::mutex> lock(tableMutex);
  for (auto& entry : table)
    if (entry->key == key) return entry.get();
  if (!create) return nullptr;
  table.push_back(std::make_unique<NamedLock>());
  table.back()->key = key;
  return table.back().get();
}

}  // namespace

// May block on the entry's own lock, by which time the table lock is free again and other names
// can be looked up.
void EnterNamedLock(const std::string& name) { FindNamedLock(name, true)->mutex.lock(); }

// Must be called by the thread that entered. A name without an entry is ignored and costs no wait.
void LeaveNamedLock(const std::string& name) {
  NamedLock* entry = FindNamedLock(name, false);
  if (!entry) return;
  // The pause comes before the unlock, so the next job on this name waits through it as well.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  entry->mutex.unlock();
}

// The name is kept because the destructor needs it to find the same lock again.
ScopedNamedLock::ScopedNamedLock(std::string name) : name_(std::move(name)) {
  if (!name_.empty()) EnterNamedLock(name_);
}

ScopedNamedLock::~ScopedNamedLock() {
  if (!name_.empty()) LeaveNamedLock(name_);
}

// The static local is built on the first call, which the language makes safe between threads.
platform::locks::TurnLock& DefaultPrinterLock() {
  static platform::locks::TurnLock m;
  return m;
}
// lock_ is declared before previous_ and so is taken first: the old default is read under the lock
// and cannot be another job's temporary choice.
DefaultPrinterSwitch::DefaultPrinterSwitch(const std::string& printer)
    : lock_(DefaultPrinterLock()), previous_(GetDefaultPrinter()) {
  if (!printer.empty()) SetDefaultPrinter(printer);
}

// This body runs before lock_ is destroyed, so the old printer is back before the next holder can
// read it. With no earlier default, nothing is put back.
DefaultPrinterSwitch::~DefaultPrinterSwitch() {
  if (!previous_.empty()) SetDefaultPrinter(previous_);
}

std::recursive_mutex& PaperFormLock() {
  static std::recursive_mutex m;
  return m;
}
std::recursive_mutex& LogViewLock() {
  static std::recursive_mutex m;
  return m;
}

// ---- services ---------------------------------------------------------------------------------

namespace {

// Follows the service through its pending states until it settles, the state
// cannot be read, or the bound runs out.
bool WaitForServiceState(const std::string& name, service::State target) {
  // A steady clock keeps the bound right when the wall clock is changed during the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kServiceWaitLimit);
  for (;;) {
    const auto state = service::CurrentBackend().QueryState(name);
    if (!state) return false;
    // The target is tested before the deadline, so a service that arrives at the last moment still
    // counts. A settled state other than the target ends the wait at once: a service that stops
    // while starting is not waited for.
    if (*state == target) return true;
    if (!service::IsPending(*state) || std::chrono::steady_clock::now() >= deadline) return false;
    // Handles waiting messages between polls, as the wait can last up to two minutes.
    ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool IsLocalComputer(const std::string& computer) {
  return computer.empty() || computer == "." || platform::text::SameText(computer, GetComputerName());
}

}  // namespace

bool StartServiceAndWait(const std::string& name) {
  if (!service::CurrentBackend().Start(name)) return false;
  return WaitForServiceState(name, service::State::kRunning);
}

bool StopServiceAndWait(const std::string& name) {
  if (!service::CurrentBackend().Stop(name)) return false;
  return WaitForServiceState(name, service::State::kStopped);
}

bool ServiceExists(const std::string& name) { return service::CurrentBackend().Exists(name); }
std::string ServiceStartRefusal(const std::string& name) { return service::CurrentBackend().StartRefusal(name); }

int GetServiceStatusText(const std::string& computer, const std::string& name, std::string& text) {
  if (!IsLocalComputer(computer)) return -1;
  const auto state = service::CurrentBackend().QueryState(name);
  if (!state) return -1;
  // The states count from 1 and the array from 0: number 4 takes index 3, "Running". The range is
  // checked first, and text is changed after that check.
  const int number = int(*state);
  if (number < 1 || number > int(kServiceStateTexts.size())) return -1;
  text = kServiceStateTexts[size_t(number - 1)];
  return number;
}

std::string GetServiceAccount(const std::string& name) {
  const auto config = service::CurrentBackend().QueryConfig(name);
  if (!config) return {};
  if (config->account == "root" || platform::text::SameText(config->account, "LocalSystem")) return "SYSTEM";
  return config->account;
}

std::string GetServiceStartType(const std::string& name, std::string& text) {
  // Cleared first so that an unreadable service does not leave the caller's old text; the result
  // is also returned.
  text.clear();
  const auto config = service::CurrentBackend().QueryConfig(name);
  if (!config) return text;
  switch (config->startType) {
    case service::StartType::kAutomatic:
      text = "Automatic";
      break;
    case service::StartType::kManual:
      text = "Manual";
      break;
    case service::StartType::kDisabled:
      text = "Disabled";
      break;
  }
  return text;
}

bool SetServiceStartType(const std::string& name, const std::string& type) {
  service::StartType value;
  if (type == "Automatic")
    value = service::StartType::kAutomatic;
  else if (type == "Manual")
    value = service::StartType::kManual;
  else if (type == "Disabled")
    value = service::StartType::kDisabled;
  else
    return false;
  return service::CurrentBackend().SetStartType(name, value, nullptr);
}

bool SetServiceAccount(const std::string& name, const std::string& account, const std::string& /*password*/) {
  // ".\" names an account of this computer, the only kind there is here.
  const std::string local = account.rfind(".\\", 0) == 0 ? account.substr(2) : account;
  // Compared after the prefix is dropped, so both "System" and ".\system" become "root".
  const std::string user = platform::text::SameText(local, "system") ? "root" : local;
  std::string error;
  if (service::CurrentBackend().SetAccount(name, user, &error)) return true;
  platform::log::Error("Error: cannot set the account of the service " + name + ": " + error);
  return false;
}

std::string ServiceConfigurationRefusal(const std::string& name) {
  return service::CurrentBackend().ConfigurationRefusal(name);
}

// ---- accounts ----------------------------------------------------------------------------------

bool IsUserAdmin() {
  // The effective ids count here, as they decide what the process may do.
  if (::geteuid() == 0) return true;
  group grp{};
  group* found = nullptr;
  std::vector<char> buf(65536);
  if (::getgrnam_r("sudo", &grp, buf.data(), buf.size(), &found) != 0 || !found) return false;
  // Tested separately because the system need not include the effective group in the list from
  // getgroups.
  if (::getegid() == found->gr_gid) return true;
  // A size of 0 asks for the number of groups, which sets the size of the array for the second
  // call. If that call fails, got is -1 and the loop does not run.
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = ::getgroups(count, groups.data());
  for (int i = 0; i < got; ++i)
    if (groups[size_t(i)] == found->gr_gid) return true;
  return false;
}

namespace {

// Answers every hidden prompt with the password; visible prompts get nothing.
int Converse(int count, const pam_message** messages, pam_response** responses, void* data) {
  if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  // PAM takes over this array and frees it with free, so it must come from the C allocator. Zeroed
  // entries mean "no answer" for the prompts that are skipped.
  auto* replies = static_cast<pam_response*>(std::calloc(size_t(count), sizeof(pam_response)));
  if (!replies) return PAM_BUF_ERR;
  const auto* password = static_cast<const std::string*>(data);
  for (int i = 0; i < count; ++i) {
    if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF) {
      replies[i].resp = ::strdup(password->c_str());
      if (!replies[i].resp) {
        // On failure PAM receives nothing, so the answers copied so far are freed here; free
        // accepts the null ones of skipped prompts.
        for (int j = 0; j < i; ++j) std::free(replies[j].resp);
        std::free(replies);
        return PAM_BUF_ERR;
      }
    }
  }
  *responses = replies;
  return PAM_SUCCESS;
}

}  // namespace

bool CheckLogon(const std::string& user, const std::string& domain, const std::string& password) {
  if (user.empty()) return false;
  const std::string account =
      (domain.empty() || domain == "." || platform::text::SameText(domain, GetComputerName()))
          ? user
          : domain + "\\" + user;
  // The cast is needed because PAM passes a plain void pointer; Converse reads the password and
  // does not change it. The string must outlive the conversation, which ends in this function.
  pam_conv conv{Converse, const_cast<std::string*>(&password)};
  pam_handle_t* handle = nullptr;
  if (::pam_start("tessaline", account.c_str(), &conv, &handle) != PAM_SUCCESS) return false;
  // Accounts with an empty password are refused, and the modules are asked to show no messages.
  int rc = ::pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  // A right password is not enough: this step also turns down accounts that are expired or barred
  // from logging on.
  if (rc == PAM_SUCCESS) rc = ::pam_acct_mgmt(handle, PAM_SILENT);
  ::pam_end(handle, rc);
  return rc == PAM_SUCCESS;
}

}  // namespace config

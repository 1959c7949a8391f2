/*
 * Starts, stops, queries and configures services through one process-wide backend, picked on first
 * use and kept in a mutex-guarded slot. With a prefix in the environment the slot gets a backend
 * that exchanges one-word files with a supervisor; otherwise it gets one that runs systemctl as a
 * child and parses the properties it prints. The supervisor must hold its role lock while it
 * works, because the other side disregards the state files once that lock is free. An in-memory
 * backend records calls and plays back planned states under its own mutex.
 */
#include "platform/service.h"

#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/locks.h"
#include "platform/process.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform::service {

bool IsPending(State state) {
  return state == State::kStartPending || state == State::kStopPending ||
         state == State::kContinuePending || state == State::kPausePending;
}

// The name becomes part of a systemctl argument and of a folder's path, so a slash or blank must
// not get in. With ".service.d" added, the longest name has 210 bytes, within the usual limit of
// 255 for a file name.
bool IsValidServiceName(std::string_view name) {
  if (name.empty() || name.size() > 200 || name.front() == '-' || name.front() == '.') return false;
  // Spelled-out ranges keep the test independent of the locale; bytes above 127 are refused.
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == ':' || c == '_' || c == '.' || c == '@' || c == '-';
    if (!ok) return false;
  }
  return true;
}

namespace {

// The user's name, or the number when the system names none.
std::string AccountName(uid_t uid) {
  passwd pw{};
  passwd* found = nullptr;
  char buf[16384];
  // An unknown uid gives 0 with found left null, so both are tested. pw_name points into buf and
  // is copied into the returned string before buf goes away.
  if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found) return found->pw_name;
  return std::to_string(uid);
}

bool UserExists(const std::string& account) {
  passwd pw{};
  passwd* found = nullptr;
  char buf[16384];
  return ::getpwnam_r(account.c_str(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr;
}

}  // namespace

// The name is later written unquoted after "User=", where a line break would begin another setting
// and "%" a specifier. Such characters are refused before the user database is asked.
bool IsServiceAccount(const std::string& account, std::string* error) {
  if (account.empty() || account.find_first_of("\r\n\t \"'\\%$") != std::string::npos ||
      !UserExists(account)) {
    if (error) *error = "unknown account: " + account;
    return false;
  }
  return true;
}

namespace {

// ---- systemd ----------------------------------------------------------------------

class SystemdBackend : public Backend {
public:
  explicit SystemdBackend(SystemdOptions options) : options_(std::move(options)) {}

  bool Exists(const std::string& name) override {
    auto props = Show(name);
    // systemctl show also succeeds for a unit it does not know and prints LoadState=not-found, so
    // its exit code alone does not prove that the service exists.
    return props && !LoadState(*props).empty() && LoadState(*props) != "not-found";
  }

  std::optional<State> QueryState(const std::string& name) override {
    auto props = Show(name);
    if (!props || LoadState(*props).empty() || LoadState(*props) == "not-found") return std::nullopt;
    const std::string active = Value(*props, "ActiveState");
    const std::string freezer = Value(*props, "FreezerState");
    // The freezer state only refines an active unit: active with frozen gives kPaused, while
    // active with an absent or unknown freezer state gives kRunning.
    if (active == "active" || active == "reloading") {
      if (freezer == "frozen") return State::kPaused;
      if (freezer == "freezing") return State::kPausePending;
      if (freezer == "thawing") return State::kContinuePending;
      return State::kRunning;
    }
    if (active == "inactive" || active == "failed" || active == "maintenance") return State::kStopped;
    if (active == "activating") return State::kStartPending;
    if (active == "deactivating") return State::kStopPending;
    // An ActiveState not listed above counts as unreadable and is not mapped to a guess.
    return std::nullopt;
  }

  bool Start(const std::string& name) override {
    // systemctl start waits for its job to end, so this can block up to the time limit. With
    // --no-ask-password it does not stop to prompt for a password, and "--" ends the options
    // before the unit name.
    return IsValidServiceName(name) && Run({"start", "--no-ask-password", "--", Unit(name)}, nullptr);
  }

  bool Stop(const std::string& name) override {
    return IsValidServiceName(name) && Run({"stop", "--no-ask-password", "--", Unit(name)}, nullptr);
  }

  std::optional<Config> QueryConfig(const std::string& name) override {
    auto props = Show(name);
    if (!props || LoadState(*props).empty() || LoadState(*props) == "not-found") return std::nullopt;
    Config config;
    // Whatever is in neither list, such as "disabled", "static" or an empty value, reads as
    // manual.
    const std::string file = Value(*props, "UnitFileState");
    if (file == "enabled" || file == "enabled-runtime" || file == "linked" || file == "linked-runtime" ||
        file == "alias")
      config.startType = StartType::kAutomatic;
    else if (file == "masked" || file == "masked-runtime")
      config.startType = StartType::kDisabled;
    else
      config.startType = StartType::kManual;
    config.account = Value(*props, "User");
    // A system unit without a User setting runs as root and shows the property empty.
    if (config.account.empty()) config.account = "root";
    return config;
  }

  bool SetStartType(const std::string& name, StartType type, std::string* error) override {
    if (!IsValidServiceName(name)) {
      if (error) *error = "invalid service name";
      return false;
    }
    // Order matters: enable fails on a masked unit, so unmask comes first. The steps end at the
    // first failure and are not rolled back; if mask fails after disable, the unit stays disabled.
    std::vector<std::vector<std::string>> steps;
    switch (type) {
      case StartType::kAutomatic:
        steps = {{"unmask", "--", Unit(name)}, {"enable", "--", Unit(name)}};
        break;
      case StartType::kManual:
        steps = {{"unmask", "--", Unit(name)}, {"disable", "--", Unit(name)}};
        break;
      case StartType::kDisabled:
        steps = {{"disable", "--", Unit(name)}, {"mask", "--", Unit(name)}};
        break;
      default:
        if (error) *error = "unknown start type";
        return false;
    }
    for (const auto& step : steps)
      if (!Run(step, nullptr)) {
        if (error) *error = "systemctl " + step.front() + " " + Unit(name) + " failed";
        return false;
      }
    return true;
  }

  // Name and account are both checked before anything is written. For "tessaboot" in
  // /etc/systemd/system/ the setting goes to
  // /etc/systemd/system/tessaboot.service.d/tessaline-account.conf, and a later call replaces that
  // file. If the reload fails the file stays, and a service already running keeps its account
  // until it is restarted.
  bool SetAccount(const std::string& name, const std::string& account, std::string* error) override {
    if (!IsValidServiceName(name)) {
      if (error) *error = "invalid service name";
      return false;
    }
    if (!IsServiceAccount(account, error)) return false;
    // The unit's own file stays as installed; the account lives in a drop-in.
    const std::string folder = fs::IncludeTrailingSlash(options_.unitFolder) + Unit(name) + ".d/";
    if (!fs::ForceDirectories(folder, 0755, error)) return false;
    if (!fs::WriteFileAtomic(folder + "tessaline-account.conf", "[Service]\nUser=" + account + "\n", {}, error))
      return false;
    return Reload(error);
  }

  bool Reload(std::string* error) override {
    if (Run({"daemon-reload"}, nullptr)) return true;
    if (error) *error = "systemctl daemon-reload failed";
    return false;
  }

private:
  using Props = std::vector<std::pair<std::string, std::string>>;

  static std::string Unit(const std::string& name) { return name + ".service"; }

  // A missing property and an empty one both come back as an empty string.
  static std::string Value(const Props& props, std::string_view key) {
    for (const auto& [k, v] : props)
      if (k == key) return v;
    return {};
  }
  static std::string LoadState(const Props& props) { return Value(props, "LoadState"); }

  // Fetches all the properties the callers need in one systemctl call, so they describe one
  // moment. Gives nullopt for a refused name, a failed call or a timeout.
  std::optional<Props> Show(const std::string& name) {
    if (!IsValidServiceName(name)) return std::nullopt;
    std::string out;
    if (!Run({"show", "--property=LoadState,ActiveState,FreezerState,UnitFileState,User", "--", Unit(name)},
             &out))
      return std::nullopt;
    Props props;
    size_t pos = 0;
    while (pos < out.size()) {
      size_t end = out.find('\n', pos);
      // A last line without a line break runs to the end of the text; pos then becomes size + 1
      // and the loop ends.
      if (end == std::string::npos) end = out.size();
      const std::string line = out.substr(pos, end - pos);
      pos = end + 1;
      const size_t eq = line.find('=');
      // Splits at the first "=", so a value may hold more of them: "User=varnel" gives "User" and
      // "varnel", and "User=" gives an empty value.
      if (eq != std::string::npos) props.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return props;
  }

  // Runs systemctl with the words; true when it ended with 0 in time.
  bool Run(const std::vector<std::string>& words, std::string* out) {
    std::vector<std::string> argv{options_.systemctl};
    argv.insert(argv.end(), words.begin(), words.end());
    process::StartOptions start;
    start.resultChannel = false;
    std::string outFile;
    if (out) {
      // The child's output goes through a temporary file; a failure to create it is turned into a
      // plain false before systemctl is started.
      try {
        outFile = ids::MakeTempFile(ids::TempFolder(), "tessa-systemctl-");
      } catch (...) {
        return false;
      }
      start.outputFile = outFile;
    }
    process::WaitOptions wait;
    wait.timeLimitSeconds = options_.timeLimitSeconds;
    const process::Result result = process::Run(argv, start, wait);
    const bool ok = result.outcome == process::Outcome::kExited && result.code == 0;
    // Done after a failed run too, so that the temporary file is removed either way. The read
    // limit is 1 << 20 = 1,048,576 bytes; if the read gives nothing, out keeps its old content.
    if (out) {
      if (auto text = fs::ReadFile(outFile, 1 << 20)) *out = std::move(*text);
      ::unlink(outFile.c_str());
    }
    return ok;
  }

  SystemdOptions options_;
};

// ---- the run root's supervisor ------------------------------------------------------

constexpr const char* kWantStart = "start";
constexpr const char* kWantStop = "stop";
constexpr const char* kReachedRunning = "running";
constexpr const char* kReachedStopped = "stopped";

// A word of one of the protocol's files; empty when missing or unreadable.
std::string ReadWord(const std::string& path) {
  // Only the end is trimmed, so "stop\n" reads as "stop". An empty result matches none of the
  // protocol's words, which callers take as no stop asked for or nothing reached yet.
  std::string text = fs::ReadFile(path, 64).value_or("");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// The atomic write lets the other process read the old word or the new one, not a part of it.
bool WriteWord(const std::string& path, const char* word) {
  return fs::WriteFileAtomic(path, std::string(word) + "\n");
}

// Keeps nothing but the prefix and the name taken from it; each answer comes afresh from the lock
// and the word files. A prefix of /r/configs/locks/tessaboot serves the name "tessaboot" and uses
// tessaboot.lock, tessaboot.want and tessaboot.state in that folder.
class RunRootBackend : public Backend {
public:
  // name_ is built from the member prefix_, as the parameter has been moved from by then. This
  // needs prefix_ declared before name_.
  explicit RunRootBackend(std::string prefix)
      : prefix_(std::move(prefix)), name_(fs::ExtractFileName(prefix_)) {}

  bool Exists(const std::string& name) override { return Ours(name); }

  std::optional<State> QueryState(const std::string& name) override {
    if (!Ours(name)) return std::nullopt;
    // A supervisor that is gone runs nothing, whatever its files say.
    if (!Alive()) return State::kStopped;
    const bool stopWanted = ReadWord(prefix_ + ".want") == kWantStop;
    const std::string reached = ReadWord(prefix_ + ".state");
    // The wish decides the direction and the reached word whether it is done: "stop" wanted with
    // "running" reached gives kStopPending, and no wish with "stopped" reached gives
    // kStartPending.
    if (stopWanted) return reached == kReachedStopped ? State::kStopped : State::kStopPending;
    return reached == kReachedRunning ? State::kRunning : State::kStartPending;
  }

  bool Start(const std::string& name) override { return Ask(name, kWantStart); }
  bool Stop(const std::string& name) override { return Ask(name, kWantStop); }

  // The run's starter runs as whoever ran the script (the owner of its role
  // lock), started by hand, for as long as the script runs.
  std::optional<Config> QueryConfig(const std::string& name) override {
    if (!Ours(name)) return std::nullopt;
    Config config;
    config.startType = StartType::kManual;
    struct stat st {};
    // Takes the owner of the lock entry itself, not of a link's target; without a lock file this
    // process's effective user stands in.
    const uid_t uid = ::lstat((prefix_ + ".lock").c_str(), &st) == 0 ? st.st_uid : ::geteuid();
    config.account = AccountName(uid);
    return config;
  }
  bool SetStartType(const std::string& name, StartType, std::string* error) override {
    return Refuse(name, error);
  }
  bool SetAccount(const std::string& name, const std::string&, std::string* error) override {
    return Refuse(name, error);
  }
  // There are no unit files to read again, so this succeeds with nothing done.
  bool Reload(std::string*) override { return true; }
  std::string ConfigurationRefusal(const std::string& name) override {
    if (!Ours(name)) return {};
    return "The " + name + " service is the starter that make run (scripts/run-main) runs for " + Root() +
           ": it runs as long as that script does and cannot be installed, removed or reconfigured here. "
           "Start and Stop start and stop it.";
  }
  std::string StartRefusal(const std::string& name) override {
    if (!Ours(name) || Alive()) return {};
    return "The run of make run (scripts/run-main) on " + Root() + " has ended: its starter " + name +
           " is gone, so nothing can start the converter from this window. Run scripts/run-main again; it opens a "
           "window of its own.";
  }

private:
  // The prefix lies in <root>configs/locks/.
  std::string Root() const {
    // Climbs from the prefix to the root: /r/configs/locks/tessaboot gives /r/configs/locks/, then
    // /r/configs/, then /r/, and finally /r without its slash.
    std::string root = fs::ExtractFilePath(prefix_);
    for (int up = 0; up < 2; ++up) root = fs::ExtractFilePath(fs::ExcludeTrailingSlash(root));
    return fs::ExcludeTrailingSlash(root);
  }
  // A prefix without a file name leaves name_ empty; the first test then keeps an empty request
  // from matching it.
  bool Ours(const std::string& name) const { return !name_.empty() && name == name_; }
  bool Alive() const { return locks::IsRoleLocked(prefix_ + ".lock"); }
  bool Ask(const std::string& name, const char* word) {
    // The lock is tested first because a word written with no supervisor would have no reader.
    // True means the wish is recorded, not reached; QueryState shows the progress.
    return Ours(name) && Alive() && WriteWord(prefix_ + ".want", word);
  }
  bool Refuse(const std::string& name, std::string* error) {
    if (error) *error = Ours(name) ? ConfigurationRefusal(name) : name + " is not the run's service";
    return false;
  }

  std::string prefix_;
  std::string name_;
};

std::mutex& BackendMutex() {
  static std::mutex m;
  return m;
}
// Callers hold BackendMutex() while they use the slot. Null means that no backend has been chosen
// yet.
std::shared_ptr<Backend>& BackendSlot() {
  static std::shared_ptr<Backend> slot;
  return slot;
}

}  // namespace

std::string DefaultUnitFolder() {
  const char* folder = std::getenv("TESSALINE_SYSTEMD_UNITS");
  return fs::IncludeTrailingSlash(folder && *folder ? folder : "/etc/systemd/system");
}

std::shared_ptr<Backend> MakeSystemdBackend(SystemdOptions options) {
  return std::make_shared<SystemdBackend>(std::move(options));
}

std::shared_ptr<Backend> MakeRunRootBackend(std::string prefix) {
  return std::make_shared<RunRootBackend>(std::move(prefix));
}

std::string RunRootServicePrefix() {
  const char* prefix = std::getenv("TESSALINE_RUN_SERVICE");
  return prefix && *prefix ? std::string(prefix) : std::string();
}

// The lock comes first, so a second supervisor that fails here leaves the running one's files
// alone. Resetting reported_ forces Report to write, which replaces a "running" left by an earlier
// run.
bool RunRootSupervisor::Take() {
  lock_ = locks::TakeRoleLock(prefix_ + ".lock");
  if (!lock_.Held()) return false;
  fs::RemoveRegularFile(prefix_ + ".want");
  reported_ = -1;
  Report(false);
  return true;
}

// A missing, unreadable or unknown word counts as start; only "stop" holds the service back.
bool RunRootSupervisor::StartWanted() const { return ReadWord(prefix_ + ".want") != kWantStop; }

void RunRootSupervisor::Report(bool running) {
  // reported_ is -1 before the first write, then 0 or 1 for the last state written. It changes
  // only after a successful write, so a failed one is tried again at the next call, while repeats
  // of a written state cost no file access.
  if (reported_ == int(running)) return;
  if (WriteWord(prefix_ + ".state", running ? kReachedRunning : kReachedStopped)) reported_ = int(running);
}

// The environment is read only when the slot is empty, so AdoptRunRoot has to set its variables
// before the first call. The caller gets a plain reference and no ownership: do not keep it across
// SetBackend, which may release the backend.
Backend& CurrentBackend() {
  std::lock_guard<std::mutex> lock(BackendMutex());
  if (!BackendSlot()) {
    const std::string prefix = RunRootServicePrefix();
    BackendSlot() = prefix.empty() ? MakeSystemdBackend() : MakeRunRootBackend(prefix);
  }
  return *BackendSlot();
}

std::shared_ptr<Backend> SetBackend(std::shared_ptr<Backend> backend) {
  std::lock_guard<std::mutex> lock(BackendMutex());
  // The result is null when no backend had been chosen yet; passing that back later makes the next
  // CurrentBackend() consult the environment again.
  auto previous = std::move(BackendSlot());
  BackendSlot() = std::move(backend);
  return previous;
}

// ---- fake ------------------------------------------------------------------------------

void FakeBackend::Add(const std::string& name, Service service) {
  std::lock_guard<std::mutex> lock(mutex_);
  services_[name] = std::move(service);
}

// Returns a copy and uses up no planned state, unlike QueryState.
std::optional<FakeBackend::Service> FakeBackend::Get(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = services_.find(name);
  if (it == services_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> FakeBackend::Calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

bool FakeBackend::Exists(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  return services_.count(name) != 0;
}

std::optional<State> FakeBackend::QueryState(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = services_.find(name);
  if (it == services_.end()) return std::nullopt;
  auto& s = it->second;
  // With kStartPending and kRunning planned, the first read gives kStartPending, the second
  // kRunning, and later reads stay at kRunning because the plan is empty.
  if (!s.plannedStates.empty()) {
    s.state = s.plannedStates.front();
    s.plannedStates.erase(s.plannedStates.begin());
  }
  return s.state;
}

bool FakeBackend::Start(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded before the checks, so refused calls and unknown names show up in Calls() too.
  calls_.push_back("start " + name);
  auto it = services_.find(name);
  if (it == services_.end() || it->second.refuseStart) return false;
  // With a plan left the state is not touched here; the following QueryState calls play the plan.
  if (it->second.plannedStates.empty()) it->second.state = State::kRunning;
  return true;
}

bool FakeBackend::Stop(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back("stop " + name);
  auto it = services_.find(name);
  if (it == services_.end()) return false;
  if (it->second.plannedStates.empty()) it->second.state = State::kStopped;
  return true;
}

std::optional<Config> FakeBackend::QueryConfig(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = services_.find(name);
  if (it == services_.end()) return std::nullopt;
  return it->second.config;
}

bool FakeBackend::SetStartType(const std::string& name, StartType type, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The type is recorded as its number: kDisabled for "tessaboot" gives "starttype tessaboot 4".
  calls_.push_back("starttype " + name + " " + std::to_string(int(type)));
  auto it = services_.find(name);
  if (it == services_.end() || it->second.refuseChanges) {
    if (error) *error = "cannot change " + name;
    return false;
  }
  it->second.config.startType = type;
  return true;
}

// The account is not looked up in the system, so a name without a user is accepted here.
bool FakeBackend::SetAccount(const std::string& name, const std::string& account, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back("account " + name + " " + account);
  auto it = services_.find(name);
  if (it == services_.end() || it->second.refuseChanges) {
    if (error) *error = "cannot change " + name;
    return false;
  }
  it->second.config.account = account;
  return true;
}

}  // namespace platform::service

namespace platform::service {

bool FakeBackend::Reload(std::string*) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded in the common list, so its order relative to the other changes can be checked.
  calls_.push_back("reload");
  return true;
}

void FakeBackend::Remove(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back("remove " + name);
  // Erasing an unknown name does nothing, yet the call is still recorded.
  services_.erase(name);
}

}  // namespace platform::service

#include "platform/office_suite.h"

#include "platform/fs.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/text.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

namespace platform::office {

namespace automation = platform::automation;
using automation::AutomationError;
using automation::Clock;
using automation::Dispatch;
using automation::Variant;
using Json = nlohmann::json;

// The bridge, a program of ours run with the suite's Python-UNO binding
// (platform/office_bridge.py, its protocol described there): its text, built
// in from that file, so that every build, test and installed converter
// starts the bridge of its own source.
extern const char kBridgeSource[];

namespace {

// The objects the bridge makes once and keeps for every document.
constexpr int64_t kManagerObject = 1;
constexpr int64_t kDesktopObject = 2;
constexpr int64_t kFileAccessObject = 3;
bool HeldObject(int64_t id) { return id <= kFileAccessObject; }

// Settings of the worker profile: no first-start dialogue, no document
// recovery, printing keeps PostScript, and a document in the job's folder
// (never a trusted place) loads no linked picture or file from anywhere.
const char* kProfileSettings = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Setup/Office"><prop oor:name="FirstStartWizardCompleted" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Print/Option/Printer"><prop oor:name="PDFAsStandardPrintJobFormat" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Recovery/RecoveryInfo"><prop oor:name="Enabled" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Recovery/AutoSave"><prop oor:name="Enabled" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="UseLocking" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="BlockUntrustedRefererLinks" oor:op="fuse"><value>true</value></prop></item>
</oor:items>
)XML";

std::mutex gOptionsMutex;
SuiteOptions gOptions;
std::mutex gTemplateMutex;  // one seeding of the template at a time

std::string RandomName() {
  static std::atomic<uint64_t> counter{0};
  std::random_device rd;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%08x%08x%llu", rd(), rd(), static_cast<unsigned long long>(++counter));
  return buf;
}

std::vector<std::string> Environment(const SuiteOptions& o) {
  std::vector<std::string> env = {"URE_BOOTSTRAP=vnd.sun.star.pathname:" + o.programFolder + "fundamentalrc",
                                  "PYTHONPATH=" + o.programFolder, "SAL_USE_VCLPLUGIN=svp"};
  if (!o.cupsServer.empty()) env.push_back("CUPS_SERVER=" + o.cupsServer);
  return env;
}

// Whether this system lets us give a child a network namespace of its own
// (root, or unprivileged namespaces allowed); asked once.
bool PrivateNetworkAllowed() {
  static const bool allowed = [] {
    if (::access("/usr/bin/unshare", X_OK) != 0) return false;
    process::StartOptions so;
    so.resultChannel = false;
    so.outputFile = "/dev/null";
    process::WaitOptions wo;
    wo.timeLimitSeconds = 10;
    auto r = process::Run({"/usr/bin/unshare", "--net", "--", "/bin/true"}, so, wo);
    return r.outcome == process::Outcome::kExited && r.code == 0;
  }();
  return allowed;
}

// The words that run the office confined: its address space capped, and
// without a network where the system allows one (the pipe to the bridge is
// a socket in the file system, so it still connects).
std::vector<std::string> Launcher(const SuiteOptions& o) {
  std::vector<std::string> words;
  if (o.memoryLimitBytes > 0 && ::access("/usr/bin/prlimit", X_OK) == 0)
    words = {"/usr/bin/prlimit", "--as=" + std::to_string(o.memoryLimitBytes), "--"};
  if (PrivateNetworkAllowed()) words.insert(words.end(), {"/usr/bin/unshare", "--net", "--"});
  return words;
}

// The print server a worker started now would see.
std::string PrintServer(const SuiteOptions& o) {
  if (!o.cupsServer.empty()) return o.cupsServer;
  const char* ours = std::getenv("CUPS_SERVER");
  return ours ? ours : "";
}

std::string MegabytesText(uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

// The reason a worker gives for ending at its address-space cap.
std::string MemoryCapReason(const SuiteOptions& o) {
  return "The office worker reached its memory limit of " + MegabytesText(o.memoryLimitBytes);
}

// The reason a worker gives for an office process that has ended, from its
// wait status: the cap where the office had come near it (an allocation
// refused at the cap makes the office crash by its own hand, by a signal or
// an exit of its own), else the signal that ended it or its exit status. A
// kill (SIGKILL) only ever comes from outside: never the cap's.
std::string OfficeEndReason(const siginfo_t& end, bool nearCap, const SuiteOptions& o) {
  const bool signalled = end.si_code == CLD_KILLED || end.si_code == CLD_DUMPED;
  if (nearCap && o.memoryLimitBytes > 0 && !(signalled && end.si_status == SIGKILL)) return MemoryCapReason(o);
  if (signalled) {
    const char* name = ::sigdescr_np(end.si_status);
    return "The office worker was ended by signal " + std::to_string(end.si_status) +
           (name ? " (" + std::string(name) + ")" : std::string());
  }
  if (end.si_code == CLD_EXITED) return "The office worker exited with status " + std::to_string(end.si_status);
  return "The office has ended";
}

// A worker that holds more than this at the end of a job (a hostile drawing
// can leave gigabytes behind) is ended rather than kept for the next job.
uint64_t RetireAboveBytes(const SuiteOptions& o) {
  return o.memoryLimitBytes > 0 ? o.memoryLimitBytes / 2 : uint64_t(2) << 30;
}

// A memory figure of a process in bytes ("VmRSS:", "VmPeak:" of its status;
// 0 when it cannot be read).
uint64_t ProcessBytes(pid_t pid, std::string_view key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::strtoull(line.c_str() + key.size(), nullptr, 10) << 10;
  return 0;
}

// The worker runs the office's binary itself, not its start script: the
// script's starter would be the process we know and signal, and the office
// its child, which a killed converter's parent-death signal never reaches.
std::vector<std::string> OfficeArgs(const SuiteOptions& o, const std::string& profile, const char* program = "soffice") {
  return {o.programFolder + program, "--headless", "--invisible", "--norestore", "--nologo", "--nodefault",
          "--nofirststartwizard", "--nolockcheck", "-env:UserInstallation=" + FileUrl(profile)};
}

int SecondsUntil(Clock::time_point t) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(t - Clock::now()).count();
  return s < 1 ? 1 : static_cast<int>(s);
}

// The template profile: our settings, then one start of the office that
// fills in the rest, so each worker copy starts as fast as a used profile.
std::string EnsureTemplate(const SuiteOptions& o, Clock::time_point deadline) {
  std::lock_guard<std::mutex> lock(gTemplateMutex);
  const std::string root = fs::IncludeTrailingSlash(o.stateFolder) + "profile-template";
  const std::string done = root + "/seeded";
  if (fs::FileExists(done)) return root;
  fs::DeleteTree(root);
  if (!fs::ForceDirectories(root + "/user", 0700)) throw AutomationError("Cannot make the office profile: " + root);
  { std::ofstream(root + "/user/registrymodifications.xcu") << kProfileSettings; }
  auto args = OfficeArgs(o, root);
  args.push_back("--terminate_after_init");
  process::StartOptions so;
  so.extraEnvironment = Environment(o);
  so.resultChannel = false;
  so.launcher = Launcher(o);
  so.outputFile = fs::IncludeTrailingSlash(o.stateFolder) + "seed.log";
  process::WaitOptions wo;
  wo.timeLimitSeconds = SecondsUntil(deadline);
  auto r = process::Run(args, so, wo);
  if (r.outcome != process::Outcome::kExited) throw AutomationError("The office did not start for its profile");
  { std::ofstream(done) << "1\n"; }
  return root;
}

// How long a job counts on the worker of a job that has its result and is
// closing its document: a close that takes longer is taken to hang.
constexpr std::chrono::seconds kClosingGrace{10};

// The office's peak is read this often at most while an answer is awaited:
// no more than ReadAnswer's poll step, so a wait that outlasts a step is
// always followed by a read, and a run of quick requests does not read the
// office's status for each one.
constexpr std::chrono::milliseconds kPeakSampleEvery{100};

// Thrown by a request that waited for the answer of an earlier job's close
// and lost the worker with it: the request itself never ran, and may be
// made on another worker.
class EarlierCallFailed : public AutomationError {
public:
  using AutomationError::AutomationError;
};

// One office process, its bridge and the pipes to the bridge.
class Session {
public:
  // limitSeconds: the job's time left when it asked for a worker.
  Session(SuiteOptions o, int limitSeconds)
      : options_(std::move(o)), printServer_(PrintServer(options_)), limitSeconds_(limitSeconds) {}
  ~Session() { End(false); }

  void Start() {
    const auto deadline = automation::CallDeadline();
    const std::string tmpl = EnsureTemplate(options_, deadline);
    folder_ = fs::IncludeTrailingSlash(options_.stateFolder) + "worker-" + RandomName();
    if (!fs::ForceDirectories(folder_, 0700)) throw AutomationError("Cannot make the office folder: " + folder_);
    std::error_code ec;
    std::filesystem::copy(tmpl, folder_ + "/profile", std::filesystem::copy_options::recursive, ec);
    if (ec) throw AutomationError("Cannot copy the office profile: " + ec.message());
    const std::string pipeName = "tessa" + RandomName();
    auto args = OfficeArgs(options_, folder_ + "/profile", "soffice.bin");
    args.push_back("--accept=pipe,name=" + pipeName + ";urp;StarOffice.ComponentContext");
    process::StartOptions so;
    so.extraEnvironment = Environment(options_);
    so.resultChannel = false;
    so.launcher = Launcher(options_);
    so.workFolder = folder_;
    so.outputFile = folder_ + "/office.log";
    // Workers outlive the job that starts them: started from the lasting
    // thread, they still end with the converter, also one killed outright.
    office_ = process::StartLasting(args, so);
    if (!office_.Started()) throw AutomationError("Cannot start the office: " + args[0]);

    // One socket both ways: the bridge gets its end as descriptor 3, and a
    // bridge that has gone fails our writes instead of raising a signal.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
      throw AutomationError("Cannot make the bridge's socket");
    channelFd_ = ends[0];
    process::StartOptions bo;
    bo.extraEnvironment = Environment(options_);
    bo.resultChannel = false;
    bo.workFolder = folder_;
    bo.outputFile = folder_ + "/bridge.log";
    bo.passDescriptors = {ends[1]};
    bridge_ = process::StartLasting({options_.python, "-c", kBridgeSource, pipeName, std::to_string(SecondsUntil(deadline))},
                                    bo);
    ::close(ends[1]);
    if (!bridge_.Started()) throw AutomationError("Cannot start the office bridge");
    Json hello = ReadAnswer(deadline);
    if (hello.contains("error")) {
      const std::string why = hello["error"].get<std::string>();
      End(true);
      throw AutomationError(why);
    }
  }

  Json Request(Json message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (dead_) throw AutomationError(EndedReason());
    // A worker told to terminate serves no further job.
    if (message.value("op", "") == "call" && platform::text::SameText(message.value("name", ""), "terminate"))
      retire_ = true;
    const auto deadline = automation::CallDeadline();
    // Objects let go of since the last request go with this one.
    if (!released_.empty()) {
      message["release"] = released_;
      released_.clear();
    }
    if (!WriteLine(message)) Fail("The office bridge does not listen");
    TakeEarlierAnswers(deadline);
    Json answer = ReadAnswer(deadline);
    // A load that gives nothing back may be an import that met the cap and
    // swallowed the failed allocation.
    const bool notLoaded = message.value("op", "") == "call" &&
                           platform::text::SameText(message.value("name", ""), "loadComponentFromURL") &&
                           answer.contains("result") && answer["result"].is_null();
    if (answer.contains("error") || notLoaded) {
      std::string why = notLoaded ? "The document did not open" : answer["error"].get<std::string>();
      // An error may come from an office on its way out; an empty load from
      // one that lives (no need to give it time to go).
      if (!retire_ && (notLoaded ? OfficeExited() : OfficeEnded())) Fail(why);
      if (why.find("bad_alloc") != std::string::npos || NearCap()) {
        // The office caught an allocation failing at its cap and lives on:
        // the job is told why, and this worker serves no further job.
        retire_ = true;
        if (options_.memoryLimitBytes > 0) why = MemoryCapReason(options_) + ": " + why;
        throw AutomationError(why);
      }
      if (!notLoaded) throw AutomationError(why);
    }
    return answer["result"];
  }

  // Sends a request whose answer nobody waits for: the next request takes
  // it first (the office serves its lines in order), within kClosingGrace.
  // A failure is logged with `name`, and the worker serves no further job.
  void Post(Json message, std::string name) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (dead_) {
      platform::log::Line(EndedReason() + " " + name);
      return;
    }
    if (!released_.empty()) {
      message["release"] = released_;
      released_.clear();
    }
    if (!WriteLine(message)) {
      End(true);
      platform::log::Line("The office bridge does not listen " + name);
      return;
    }
    posted_.push_back({Clock::now() + kClosingGrace, std::move(name)});
  }

  bool Alive() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !dead_;
  }

  // An object of the office let go of: the bridge hears of it with the next
  // request, or at the end of the job (Flush).
  void Release(int64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!dead_) released_.push_back(id);
  }

  // Tells the bridge what was let go of, without waiting for an answer.
  void Flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (dead_ || released_.empty()) return;
    Json message = {{"op", "release"}, {"reply", false}, {"release", released_}};
    released_.clear();
    if (!WriteLine(message)) End(true);
  }

  // Counts a job served; false when this worker must not take another one.
  // The job's time left is the worker's time limit.
  bool TakeJob(const SuiteOptions& current, int limitSeconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    // It serves only jobs of the settings it was started with (its print
    // server is fixed at its start).
    if (dead_ || retire_ || options_.stateFolder != current.stateFolder ||
        options_.memoryLimitBytes != current.memoryLimitBytes || printServer_ != PrintServer(current))
      return false;
    if (current.jobsPerWorker > 0 && jobs_ >= current.jobsPerWorker) return false;
    if (OfficeExited()) return false;
    ++jobs_;
    // Its last job: it ends with it.
    if (current.jobsPerWorker > 0 && jobs_ >= current.jobsPerWorker) lastJob_ = true;
    limitSeconds_ = limitSeconds;
    return true;
  }

  // Whether it ends within `lead` jobs after the one it serves (the last
  // job of its number, or one of those before it).
  bool EndsWithin(const SuiteOptions& current, int lead) {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastJob_ || (current.jobsPerWorker > 0 && jobs_ + lead >= current.jobsPerWorker);
  }

  // Whether the worker may wait for the next job: it is sound and does not
  // hold more memory than a fresh one is worth.
  bool Reusable() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !dead_ && !retire_ && !lastJob_ && !OfficeExited() && ProcessBytes(office_.Pid(), "VmRSS:") <= RetireAboveBytes(options_);
  }

  void Retire() {
    std::lock_guard<std::mutex> lock(mutex_);
    retire_ = true;
  }

  pid_t OfficePid() const { return office_.Pid(); }

  // Lets the office end by itself for a short while, then ends what is left.
  void End(bool kill) {
    // The bridge reads the end of its requests and ends by itself.
    if (channelFd_ >= 0) ::close(channelFd_);
    channelFd_ = -1;
    if (bridge_.Started() && !bridge_.Finished()) {
      process::WaitOptions w;
      w.timeLimitSeconds = kill ? 0 : 5;
      if (kill) bridge_.KillGroup();
      bridge_.Wait(w);
    }
    if (office_.Started() && !office_.Finished()) {
      if (kill) office_.KillGroup();
      process::WaitOptions w;
      w.timeLimitSeconds = 10;
      office_.Wait(w);
    }
    dead_ = true;
    if (!folder_.empty()) fs::DeleteTree(folder_);
    folder_.clear();
  }

private:
  // Why every call of an ended worker fails.
  std::string EndedReason() const { return endedWhy_.empty() ? "The office has ended" : endedWhy_; }

  // The answers of posted requests, which come before the one just sent.
  // A worker lost meanwhile (it died, or a close outlasted its grace) never
  // served that request: it throws EarlierCallFailed.
  void TakeEarlierAnswers(Clock::time_point deadline) {
    while (!posted_.empty()) {
      const Posted earlier = posted_.front();
      posted_.pop_front();
      std::string why;
      try {
        Json answer = ReadAnswer(std::min(deadline, earlier.until));
        if (!answer.contains("error")) continue;
        why = answer["error"].is_string() ? answer["error"].get<std::string>() : "The office failed";
        retire_ = true;
        const bool ended = OfficeEnded();
        if (ended) why = EndReason() + ": " + why;
        platform::log::Line(why + " " + earlier.name);
        if (!ended) continue;
        End(true);
        endedWhy_ = why;
      } catch (const AutomationError& e) {
        // The job's own time or its stop is its own failure.
        if (process::AbortRequested() || Clock::now() >= deadline) throw;
        why = Clock::now() >= earlier.until ? "The office did not answer within " +
                                                   std::to_string(kClosingGrace.count()) + " s and was ended"
                                             : std::string(e.what());
        platform::log::Line(why + " " + earlier.name);
      }
      posted_.clear();
      throw EarlierCallFailed(why);
    }
  }

  // One request line, written whole (the bridge reads as it comes).
  bool WriteLine(const Json& message) {
    const std::string line = message.dump() + "\n";
    size_t off = 0;
    while (off < line.size()) {
      const ssize_t n = ::send(channelFd_, line.data() + off, line.size() - off, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      off += static_cast<size_t>(n);
    }
    return true;
  }

  // One answer line; past the deadline or on the job's abort the office and
  // the bridge are killed with their groups.
  Json ReadAnswer(Clock::time_point deadline) {
    for (;;) {
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        Json j = Json::parse(line, nullptr, false);
        if (j.is_discarded()) {
          End(true);
          throw AutomationError("The office bridge answered nonsense");
        }
        return j;
      }
      if (process::AbortRequested()) {
        End(true);
        throw AutomationError("The job was stopped and its office was ended");
      }
      // Its peak now and then, for the reason it gives should it die in this
      // call (an ended office's figures are gone).
      SamplePeakNowAndThen();
      // What has come counts, however late it is read.
      const bool late = Clock::now() >= deadline;
      pollfd p{channelFd_, POLLIN, 0};
      int r = ::poll(&p, 1, late ? 0 : 100);
      if (r <= 0 && late) {
        End(true);
        throw AutomationError("The office worker reached its time limit of " + std::to_string(limitSeconds_) +
                              " s and was ended");
      }
      if (r <= 0) {
        if (bridge_.Finished() || (r == 0 && BridgeGone())) Fail("The office bridge has ended");
        // An office that dies before its bridge reached it (at its cap at
        // start) would leave the bridge trying until the job's time is up.
        if (r == 0 && OfficeExited()) Fail("The office has ended");
        continue;
      }
      char buf[65536];
      const ssize_t n = ::read(channelFd_, buf, sizeof buf);
      if (n > 0) {
        if (buffer_.size() > (64u << 20)) {
          End(true);
          throw AutomationError("The office bridge answered too much");
        }
        buffer_.append(buf, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The bridge has closed its end: it has ended.
        Fail("The office bridge has ended");
      }
    }
  }

  // Whether the office has come near its cap: its address space at its
  // largest reached three quarters of it (an allocation that fails is
  // refused whole, so the peak stays below the cap itself). For an office
  // that has ended, the largest seen while it ran.
  bool NearCap() {
    return options_.memoryLimitBytes > 0 && SamplePeak() >= options_.memoryLimitBytes / 4 * 3;
  }

  // The office's address space at its largest, as far as seen: read while
  // it runs (the figure of a process that has ended is gone with it).
  uint64_t SamplePeak() {
    if (options_.memoryLimitBytes > 0 && office_.Started() && !office_.Finished())
      peakBytes_ = std::max(peakBytes_, ProcessBytes(office_.Pid(), "VmPeak:"));
    return peakBytes_;
  }

  // SamplePeak, at most once per kPeakSampleEvery.
  void SamplePeakNowAndThen() {
    const auto now = Clock::now();
    if (now - lastSample_ < kPeakSampleEvery) return;
    lastSample_ = now;
    SamplePeak();
  }

  // Why the office process has ended (see OfficeEndReason); looks without
  // reaping. Only End() reaps the office, and every caller asks before it
  // ends the session: the office is still ours to look at here.
  std::string EndReason() {
    siginfo_t end{};
    if (::waitid(P_PID, static_cast<id_t>(office_.Pid()), &end, WEXITED | WNOHANG | WNOWAIT) != 0 || end.si_pid == 0)
      end = siginfo_t{};
    return OfficeEndReason(end, NearCap(), options_);
  }

  // Whether the office process has ended, at once. Looks without reaping.
  bool OfficeExited() {
    if (!office_.Started() || office_.Finished()) return true;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(office_.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    return info.si_pid != 0;
  }

  // Whether the office process has ended (a crash, its memory cap), given a
  // moment to go after its bridge lost it.
  // A crashed office may take seconds to end, more so on a busy machine.
  bool OfficeEnded() {
    for (int i = 0; i < 80; ++i) {
      if (OfficeExited()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Ends the session for good. When the office itself is gone (its memory
  // cap, a crash, a kill, an exit) the reason says which, and every later
  // call of the job repeats it: which of the bridge's error, its own end or
  // the next call notices first depends on the machine's load, the reason
  // must not.
  [[noreturn]] void Fail(std::string why) {
    if (!retire_ && OfficeEnded()) why = EndReason() + ": " + why;
    End(true);
    endedWhy_ = why;
    throw AutomationError(why);
  }

  bool BridgeGone() {
    if (!bridge_.Started() || bridge_.Finished()) return true;
    // Looks without reaping: the child's own wait reaps it.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(bridge_.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    return info.si_pid != 0;
  }

  SuiteOptions options_;
  std::string printServer_;
  std::string endedWhy_;
  std::string folder_;
  process::Child office_, bridge_;
  int channelFd_ = -1;  // our end of the bridge's socket
  std::vector<int64_t> released_;  // objects let go of, not yet told
  struct Posted {
    Clock::time_point until;  // its answer is waited for this long
    std::string name;         // what a failure is logged with
  };
  std::deque<Posted> posted_;  // requests sent whose answers are still to come
  std::string buffer_;
  std::mutex mutex_;
  uint64_t peakBytes_ = 0;  // the office's largest address space seen
  Clock::time_point lastSample_{};  // when ReadAnswer last read it
  bool dead_ = false;
  bool retire_ = false;
  bool lastJob_ = false;  // the job it serves is the last of its number
  int jobs_ = 0;

public:
  // The pool's own mark, under its lock: this worker no longer counts as
  // one of those kept ready (its successor has been started).
  bool countedOut = false;
  // The pool's mark too: its job has its result and gives it back after
  // its last calls (WorkerEnding).
  bool ending = false;
  Clock::time_point endingSince;
  int limitSeconds_ = 0;
};

// The workers: those waiting warm for a job, and those being started. A job
// takes the first worker that is free, one given back or one just started,
// and never waits for a start that another job waits for: it asks for a
// start of its own, made beside it, and takes whichever comes first. So a
// job waits for a start only when every worker is busy, and no more workers
// live than jobs run at once, but for the successor of a worker near its
// last job. Workers kept ready (WarmWorkers) are started
// ahead of any job and replaced, beside the jobs, when they end.
class WorkerPool {
public:
  std::shared_ptr<Session> Take(const SuiteOptions& o) {
    const auto deadline = automation::CallDeadline();
    const int limit = SecondsUntil(deadline);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      while (!idle_.empty()) {
        std::shared_ptr<Session> s = std::move(idle_.back());
        idle_.pop_back();
        lock.unlock();
        if (s->TakeJob(o, limit)) {
          const bool last = s->EndsWithin(o, 0);
          const bool near = s->EndsWithin(o, SuccessorLead(o));
          lock.lock();
          // A worker on its last job, or near it where workers are kept
          // ready, has its successor started beside now, so that it is up,
          // warm, before this one ends.
          if (!s->countedOut && (last || (near && live_ <= target_))) {
            s->countedOut = true;
            --live_;
          }
          TopUp(o);
          return s;
        }
        lock.lock();
        if (!s->countedOut) --live_;
        EndBeside(std::move(s));
      }
      if (!failed_.empty()) {
        // A start made for a waiting job failed: one of them is told why.
        const std::string why = failed_.front();
        failed_.pop_front();
        throw AutomationError(why);
      }
      // A worker whose job is ending is as good as a start under way, for
      // a while: one whose close hangs is waited for no longer.
      if (starting_ + ClosingSoon() <= waiting_) StartBeside(o);
      ++waiting_;
      changed_.wait_for(lock, std::chrono::milliseconds(100));
      --waiting_;
      if (process::AbortRequested()) throw AutomationError("The job was stopped while it waited for an office worker");
      if (Clock::now() >= deadline)
        throw AutomationError("No office worker was free within the job's time of " + std::to_string(limit) + " s");
    }
  }

  void Give(std::shared_ptr<Session> s) {
    s->Flush();
    if (!s->Reusable()) {
      const SuiteOptions o = Options();
      std::lock_guard<std::mutex> lock(mutex_);
      Unmark(*s);
      if (!s->countedOut) --live_;
      EndBeside(std::move(s));
      TopUp(o);
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    Unmark(*s);
    idle_.push_back(std::move(s));
    RetireReplaced();
    changed_.notify_one();
  }

  // Keeps `workers` ready from now on, starting the missing ones beside.
  void Warm(const SuiteOptions& o, int workers) {
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = std::max(0, workers);
    TopUp(o);
  }

  // The job of this worker has its result: a job that waits for a worker
  // meanwhile waits for this one rather than having one started.
  void Ending(Session& s) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!s.ending) {
      s.ending = true;
      s.endingSince = Clock::now();
      endingJobs_.push_back(&s);
    }
  }

  // Until the workers being started are up (or have failed), at most until
  // `until`.
  void AwaitStarts(Clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_until(lock, until, [this] { return starting_ == 0; });
  }

  void EndIdle() {
    std::vector<std::shared_ptr<Session>> idle;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Starts still under way end their workers as they come up; a job
      // that starts the kind again keeps none ready.
      ending_ = true;
      target_ = 0;
      idle.swap(idle_);
      for (const auto& s : idle) live_ -= s->countedOut ? 0 : 1;
      changed_.wait(lock, [this] { return starting_ == 0 && retiring_ == 0; });
      ending_ = false;
    }
    for (auto& s : idle) s->End(true);
  }

  // The options a job would be given now (the settings may have changed).
  static SuiteOptions Options();

private:
  // Starts one worker on a thread of its own; it joins the idle ones. The
  // office processes themselves are started from the lasting thread.
  void StartBeside(const SuiteOptions& o) {
    ++starting_;
    ++live_;
    std::thread([this, o] {
      std::shared_ptr<Session> s;
      std::string why;
      try {
        // A worker that does not come up in this time is no worker.
        automation::ScopedCallDeadline deadline(Clock::now() + std::chrono::seconds(kStartSeconds));
        s = std::make_shared<Session>(o, kStartSeconds);
        s->Start();
      } catch (const std::exception& e) {
        why = e.what();
        s.reset();
      }
      std::shared_ptr<Session> ended;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        --starting_;
        if (!s || ending_) {
          --live_;
          ended = std::move(s);
          if (!why.empty() && waiting_ > int(failed_.size())) failed_.push_back(why);
        } else {
          idle_.push_back(std::move(s));
          RetireReplaced();
        }
        changed_.notify_all();
      }
      if (ended) ended->End(true);
    }).detach();
  }

  // Ends a worker on a thread of its own (under the pool's lock): killing
  // its office and removing its profile is on no job's path.
  void EndBeside(std::shared_ptr<Session> s) {
    ++retiring_;
    std::thread([this, s = std::move(s)] {
      s->End(true);
      std::lock_guard<std::mutex> lock(mutex_);
      --retiring_;
      changed_.notify_all();
    }).detach();
  }

  // Idle workers whose successors are up (no start is under way) end now:
  // what is left of their number of jobs goes to the fresh ones.
  void RetireReplaced() {
    if (starting_ > 0) return;
    for (auto it = idle_.begin(); it != idle_.end();) {
      if ((*it)->countedOut) {
        EndBeside(std::move(*it));
        it = idle_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Workers marked ending within the last kClosingGrace.
  int ClosingSoon() const {
    const auto now = Clock::now();
    return int(std::count_if(endingJobs_.begin(), endingJobs_.end(),
                             [now](const Session* s) { return now - s->endingSince < kClosingGrace; }));
  }

  void Unmark(Session& s) {
    if (!s.ending) return;
    s.ending = false;
    endingJobs_.erase(std::find(endingJobs_.begin(), endingJobs_.end(), &s));
  }

  // Starts workers beside until as many live as are to be kept ready.
  void TopUp(const SuiteOptions& o) {
    while (!ending_ && live_ < target_) StartBeside(o);
  }

  // How many jobs before a worker's last its successor is started: a start
  // and its warming take about as long as this many small documents.
  static int SuccessorLead(const SuiteOptions& o) { return std::min(kSuccessorLeadJobs, o.jobsPerWorker / 4); }
  static constexpr int kSuccessorLeadJobs = 30;
  static constexpr int kStartSeconds = 120;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Session>> idle_;
  std::deque<std::string> failed_;  // why starts failed, for the jobs that wait
  int live_ = 0;      // workers idle, serving a job or being started
  int starting_ = 0;  // started beside the jobs, not yet up
  int waiting_ = 0;   // jobs waiting for a worker
  std::vector<Session*> endingJobs_;  // workers whose jobs are ending (WorkerEnding)
  int retiring_ = 0;  // workers being ended beside
  int target_ = 0;    // workers kept ready
  bool ending_ = false;
};

WorkerPool& Pool() {
  static WorkerPool* pool = new WorkerPool;  // outlives every job thread
  return *pool;
}

// One job's hold on a worker: shared by every object of that job; the last
// one dropped gives the worker back.
struct Lease {
  explicit Lease(std::shared_ptr<Session> s) : session(std::move(s)) {}
  ~Lease() { Pool().Give(std::move(session)); }
  // Another worker in place of one lost before it served this job: only a
  // job that holds nothing of the office yet but what every worker keeps.
  bool Replace() {
    if (holdsObjects) return false;
    std::shared_ptr<Session> other = Pool().Take(WorkerPool::Options());
    Pool().Give(std::exchange(session, std::move(other)));
    return true;
  }
  std::shared_ptr<Session> session;
  bool holdsObjects = false;  // an object of this worker's office was given to the job
};

Json Encode(const Variant& v);

Json EncodeArgs(const std::vector<Variant>& args) {
  Json a = Json::array();
  for (const auto& v : args) a.push_back(Encode(v));
  return a;
}

class RemoteObject : public Dispatch {
public:
  RemoteObject(std::shared_ptr<Lease> l, int64_t id) : lease_(std::move(l)), id_(id) {
    if (!HeldObject(id_)) lease_->holdsObjects = true;
  }
  ~RemoteObject() override {
    if (!HeldObject(id_)) Worker().Release(id_);
  }
  Variant Get(const std::string& name, const std::vector<Variant>& args) override {
    return Decode(lease_, Ask(lease_, {{"op", "get"}, {"obj", id_}, {"name", name}, {"args", EncodeArgs(args)}}));
  }
  void Put(const std::string& name, const Variant& value) override {
    Ask(lease_, {{"op", "put"}, {"obj", id_}, {"name", name}, {"value", Encode(value)}});
  }
  Variant Call(const std::string& name, const std::vector<Variant>& args) override {
    const std::string* text = args.size() == 1 ? std::get_if<std::string>(&args[0].value) : nullptr;
    // What the bridge holds for every document is answered here.
    if (id_ == kManagerObject && text && automation::SameName(name, "createInstance")) {
      if (*text == "com.sun.star.frame.Desktop") return Held(kDesktopObject);
      if (*text == "com.sun.star.ucb.SimpleFileAccess") return Held(kFileAccessObject);
    }
    // A stream is opened where it is used: in the request that passes it.
    if (id_ == kFileAccessObject && automation::SameName(name, "openFileRead"))
      return Variant(std::shared_ptr<Dispatch>(std::make_shared<DeferredCall>(lease_, id_, name, EncodeArgs(args))));
    return Decode(lease_, Ask(lease_, {{"op", "call"}, {"obj", id_}, {"name", name}, {"args", EncodeArgs(args)}}));
  }
  bool Connected() override {
    if (!Worker().Alive()) return false;
    try {
      Ask(lease_, {{"op", "ping"}});
      return true;
    } catch (const AutomationError&) {
      return false;
    }
  }
  Json Reference() const { return Json{{"$obj", id_}}; }
  Session& Worker() const { return *lease_->session; }

  // Closes the document without waiting: see CloseLater.
  void PostClose(const std::string& name) {
    Worker().Post({{"op", "call"}, {"obj", id_}, {"name", "close"}, {"args", Json::array({true})}}, name);
  }

  // A request of the job; one whose worker was lost before it served it is
  // made once more on another worker, where the job holds nothing yet.
  static Json Ask(const std::shared_ptr<Lease>& lease, const Json& message) {
    try {
      return lease->session->Request(message);
    } catch (const EarlierCallFailed&) {
      if (!lease->Replace()) throw;
      return lease->session->Request(message);
    }
  }

  static Variant Decode(const std::shared_ptr<Lease>& lease, const Json& j) {
    if (j.is_null()) return {};
    if (j.is_boolean()) return Variant(j.get<bool>());
    if (j.is_number_integer()) return Variant(j.get<int64_t>());
    if (j.is_number()) return Variant(j.get<double>());
    if (j.is_string()) return Variant(j.get<std::string>());
    if (j.is_array()) {
      Variant::List l;
      for (const auto& x : j) l.push_back(Decode(lease, x));
      return Variant(std::move(l));
    }
    if (j.is_object() && j.contains("$obj") && j["$obj"].is_number_integer())
      return Variant(std::shared_ptr<Dispatch>(std::make_shared<RemoteObject>(lease, j["$obj"].get<int64_t>())));
    return {};
  }

private:
  // An object the bridge made once for every document.
  Variant Held(int64_t id) const { return Variant(std::shared_ptr<Dispatch>(std::make_shared<RemoteObject>(lease_, id))); }

  // The result of a call the bridge makes where it is passed: an argument of
  // a later request carries the call, so it costs no round trip of its own.
  // Used as an object itself, it is made first.
  class DeferredCall : public Dispatch {
  public:
    DeferredCall(std::shared_ptr<Lease> lease, int64_t object, std::string name, Json args)
        : lease_(std::move(lease)), call_{{"obj", object}, {"name", std::move(name)}, {"args", std::move(args)}} {}
    Variant Get(const std::string& name, const std::vector<Variant>& args) override { return Made().Get(name, args); }
    void Put(const std::string& name, const Variant& value) override { Made().Put(name, value); }
    Variant Call(const std::string& name, const std::vector<Variant>& args) override { return Made().Call(name, args); }
    bool Connected() override { return lease_->session->Alive(); }
    Json Reference() const { return made_ ? made_->Reference() : Json{{"$call", call_}}; }

  private:
    RemoteObject& Made() {
      if (!made_) {
        Json message = call_;
        message["op"] = "call";
        made_ = std::dynamic_pointer_cast<RemoteObject>(Decode(lease_, Ask(lease_, message)).AsDispatch());
        if (!made_) throw AutomationError("The office gave no object for " + call_["name"].get<std::string>());
      }
      return *made_;
    }
    std::shared_ptr<Lease> lease_;
    Json call_;
    std::shared_ptr<RemoteObject> made_;
  };
  friend Json Encode(const Variant& v);

  std::shared_ptr<Lease> lease_;
  int64_t id_;
};

Json Encode(const Variant& v) {
  return std::visit(
      [](const auto& x) -> Json {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Variant::Empty>) return nullptr;
        else if constexpr (std::is_same_v<T, Variant::Omitted>) return Json{{"$omitted", true}};
        else if constexpr (std::is_same_v<T, Variant::List>) {
          Json a = Json::array();
          for (const auto& e : x) a.push_back(Encode(e));
          return a;
        } else if constexpr (std::is_same_v<T, std::shared_ptr<Dispatch>>) {
          if (auto r = std::dynamic_pointer_cast<RemoteObject>(x)) return r->Reference();
          if (auto d = std::dynamic_pointer_cast<RemoteObject::DeferredCall>(x)) return d->Reference();
          throw AutomationError("An object of another server cannot be passed to the office");
        } else if constexpr (std::is_same_v<T, std::shared_ptr<automation::Struct>>) {
          Json m = Json::array();
          for (const auto& [k, e] : x->members) m.push_back(Json::array({k, Encode(e)}));
          return Json{{"$struct", x->typeName}, {"members", m}};
        } else {
          return Json(x);
        }
      },
      v.value);
}

SuiteOptions WorkerPool::Options() {
  SuiteOptions o;
  {
    std::lock_guard<std::mutex> lock(gOptionsMutex);
    o = gOptions;
  }
  if (o.refresh) o.refresh(o);
  return o;
}

}  // namespace

bool SuiteInstalled(const std::string& programFolder) {
  return ::access((fs::IncludeTrailingSlash(programFolder) + "soffice").c_str(), X_OK) == 0;
}

void RegisterSuite(const SuiteOptions& options) {
  {
    std::lock_guard<std::mutex> lock(gOptionsMutex);
    gOptions = options;
    gOptions.programFolder = fs::IncludeTrailingSlash(options.programFolder);
  }
  automation::RegisterClass(kServiceManagerProgID, []() -> std::shared_ptr<Dispatch> {
    const SuiteOptions o = WorkerPool::Options();
    if (o.stateFolder.empty()) throw AutomationError("The office has no state folder");
    return std::make_shared<RemoteObject>(std::make_shared<Lease>(Pool().Take(o)), kManagerObject);
  });
}

void WarmWorkers(int workers) {
  const SuiteOptions o = WorkerPool::Options();
  if (o.stateFolder.empty()) return;
  Pool().Warm(o, workers);
}

void WorkerEnding(Dispatch& object) {
  if (auto* remote = dynamic_cast<RemoteObject*>(&object)) Pool().Ending(remote->Worker());
}

void CloseLater(Dispatch& document, const std::string& name) {
  auto* remote = dynamic_cast<RemoteObject*>(&document);
  if (!remote) {
    document.Call("close", {true});
    return;
  }
  WorkerEnding(document);
  remote->PostClose(name);
}

void AwaitWarmWorkers(int seconds) { Pool().AwaitStarts(Clock::now() + std::chrono::seconds(seconds)); }

void EndIdleWorkers() { Pool().EndIdle(); }

std::string FileUrl(const std::string& absolutePath) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : absolutePath) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace platform::office

#include "platform/office_suite.h"

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

namespace platform::office {

namespace automation = platform::automation;
using automation::AutomationError;
using automation::Clock;
using automation::Dispatch;
using automation::Variant;
using Json = nlohmann::json;

namespace {

// The bridge: connects to the office's pipe and serves one request line at a
// time on its request pipe, answering on its response pipe. Objects of the
// office stay on its side, named by numbers; members are found by name
// ignoring case.
const char* kBridgeSource = R"PY(
import sys, json, time
import uno
from com.sun.star.beans import PropertyValue
def main():
    req = open(sys.argv[1], 'r', encoding='utf-8')
    resp = open(sys.argv[2], 'w', encoding='utf-8')
    pipe, limit = sys.argv[3], float(sys.argv[4])
    def send(obj):
        resp.write(json.dumps(obj) + '\n'); resp.flush()
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', local)
    until = time.monotonic() + limit
    while True:
        try:
            ctx = resolver.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % pipe)
            break
        except Exception as e:
            if time.monotonic() > until:
                send({'error': 'No connection to the office: %s' % e}); return
            time.sleep(0.1)
    objects = {1: ctx.ServiceManager}
    names = {}
    counter = [1]
    def resolve(obj, name):
        try:
            return getattr(obj, name)
        except AttributeError:
            low = name.lower()
            for n in dir(obj):
                if n.lower() == low:
                    return getattr(obj, n)
            raise AttributeError('Unknown name: ' + name)
    def member(obj, name):
        low = name.lower()
        for n in dir(obj):
            if n.lower() == low:
                return n
        return name
    def decode(v, inner=False):
        if isinstance(v, list):
            items = tuple(decode(x, True) for x in v)
            if inner and items and all(isinstance(x, PropertyValue) for x in items):
                return uno.Any('[]com.sun.star.beans.PropertyValue', items)
            return items
        if isinstance(v, dict):
            if '$obj' in v:
                return objects[v['$obj']]
            if '$struct' in v:
                s = uno.createUnoStruct(v['$struct'])
                for k, x in v['members']:
                    setattr(s, k, decode(x, True))
                return s
            if '$omitted' in v:
                return None
        return v
    def encode(v):
        if v is None or isinstance(v, (bool, int, float, str)):
            return v
        if isinstance(v, tuple):
            return [encode(x) for x in v]
        if type(v).__name__ == 'pyuno':
            counter[0] += 1
            objects[counter[0]] = v
            return {'$obj': counter[0]}
        return str(v)
    send({'ready': True})
    for line in req:
        try:
            m = json.loads(line)
            op = m['op']
            if op == 'release':
                objects.pop(m['obj'], None); send({'result': None}); continue
            if op == 'ping':
                send({'result': True}); continue
            obj = objects[m['obj']]
            name = m['name']
            args = [decode(a) for a in m.get('args', [])]
            if op == 'get':
                r = resolve(obj, name)
                if callable(r) and not args:
                    r = r()
                elif args:
                    r = r(*args)
            elif op == 'put':
                setattr(obj, member(obj, name), decode(m['value'], True)); r = None
            else:
                r = resolve(obj, name)(*args)
            send({'result': encode(r)})
        except Exception as e:
            msg = getattr(e, 'Message', None) or str(e) or type(e).__name__
            send({'error': msg})
main()
)PY";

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

    const std::string req = folder_ + "/request", resp = folder_ + "/response";
    if (::mkfifo(req.c_str(), 0600) != 0 || ::mkfifo(resp.c_str(), 0600) != 0)
      throw AutomationError("Cannot make the bridge's pipes");
    // Our ends first, without blocking: the request side read-write, so that
    // its opening never waits for the bridge.
    reqFd_ = ::open(req.c_str(), O_RDWR | O_CLOEXEC);
    respFd_ = ::open(resp.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reqFd_ < 0 || respFd_ < 0) throw AutomationError("Cannot open the bridge's pipes");
    process::StartOptions bo;
    bo.extraEnvironment = Environment(options_);
    bo.resultChannel = false;
    bo.workFolder = folder_;
    bo.outputFile = folder_ + "/bridge.log";
    bridge_ = process::StartLasting(
        {options_.python, "-c", kBridgeSource, req, resp, pipeName, std::to_string(SecondsUntil(deadline))}, bo);
    if (!bridge_.Started()) throw AutomationError("Cannot start the office bridge");
    Json hello = ReadAnswer(deadline);
    if (hello.contains("error")) {
      const std::string why = hello["error"].get<std::string>();
      End(true);
      throw AutomationError(why);
    }
  }

  Json Request(const Json& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (dead_) throw AutomationError(endedWhy_.empty() ? "The office has ended" : endedWhy_);
    // A worker told to terminate serves no further job.
    if (message.value("op", "") == "call" && platform::text::SameText(message.value("name", ""), "terminate"))
      retire_ = true;
    const auto deadline = automation::CallDeadline();
    std::string line = message.dump() + "\n";
    size_t off = 0;
    while (off < line.size()) {
      ssize_t n = ::write(reqFd_, line.data() + off, line.size() - off);
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail("The office bridge does not listen");
      }
      off += static_cast<size_t>(n);
    }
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

  bool Alive() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !dead_;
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
    limitSeconds_ = limitSeconds;
    return true;
  }

  // Whether the worker may wait for the next job: it is sound and does not
  // hold more memory than a fresh one is worth.
  bool Reusable() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !dead_ && !retire_ && !OfficeExited() && ProcessBytes(office_.Pid(), "VmRSS:") <= RetireAboveBytes(options_);
  }

  void Retire() {
    std::lock_guard<std::mutex> lock(mutex_);
    retire_ = true;
  }

  pid_t OfficePid() const { return office_.Pid(); }

  // Lets the office end by itself for a short while, then ends what is left.
  void End(bool kill) {
    if (reqFd_ >= 0) ::close(reqFd_);
    reqFd_ = -1;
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
    if (respFd_ >= 0) ::close(respFd_);
    respFd_ = -1;
    dead_ = true;
    if (!folder_.empty()) fs::DeleteTree(folder_);
    folder_.clear();
  }

private:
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
      if (Clock::now() >= deadline) {
        End(true);
        throw AutomationError("The office worker reached its time limit of " + std::to_string(limitSeconds_) +
                              " s and was ended");
      }
      pollfd p{respFd_, POLLIN, 0};
      int r = ::poll(&p, 1, 100);
      if (r <= 0) {
        if (bridge_.Finished() || (r == 0 && BridgeGone())) Fail("The office bridge has ended");
        // An office that dies before its bridge reached it (at its cap at
        // start) would leave the bridge trying until the job's time is up.
        if (r == 0 && OfficeExited()) Fail("The office has ended");
        continue;
      }
      char buf[65536];
      ssize_t n = ::read(respFd_, buf, sizeof buf);
      if (n > 0) {
        if (buffer_.size() > (64u << 20)) {
          End(true);
          throw AutomationError("The office bridge answered too much");
        }
        buffer_.append(buf, static_cast<size_t>(n));
      } else if (n == 0) {
        // No writer yet (the bridge has not opened its end) or the bridge ended.
        if (BridgeGone()) Fail("The office bridge has ended");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }

  // Whether the office has come near its cap: its address space at its
  // largest reached three quarters of it (an allocation that fails is
  // refused whole, so the peak stays below the cap itself).
  bool NearCap() {
    return options_.memoryLimitBytes > 0 &&
           ProcessBytes(office_.Pid(), "VmPeak:") >= options_.memoryLimitBytes / 4 * 3;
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

  // Ends the session for good. When the office itself is gone (a crash, its
  // memory cap) the reason says so, and every later call of the job repeats
  // it: which of the bridge's error, its own end or the next call notices
  // first depends on the machine's load, the reason must not.
  [[noreturn]] void Fail(std::string why) {
    // An office under a cap that dies in a call has met the cap: its
    // allocation failed and it aborted.
    if (!retire_ && OfficeEnded())
      why = (options_.memoryLimitBytes > 0 ? MemoryCapReason(options_) : "The office ended during the call") + ": " +
            why;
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
  int reqFd_ = -1, respFd_ = -1;
  std::string buffer_;
  std::mutex mutex_;
  bool dead_ = false;
  bool retire_ = false;
  int jobs_ = 0;
  int limitSeconds_ = 0;
};

// The warm workers waiting for a job. The dispatcher runs at most the kind's
// Threads jobs at once, and a worker comes back here only from a finished
// job, so this never holds more workers than that.
class WorkerPool {
public:
  std::shared_ptr<Session> Take(const SuiteOptions& o) {
    const int limit = SecondsUntil(automation::CallDeadline());
    for (;;) {
      std::shared_ptr<Session> s;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (idle_.empty()) break;
        s = std::move(idle_.back());
        idle_.pop_back();
      }
      if (s->TakeJob(o, limit)) return s;
      s->End(true);
    }
    auto s = std::make_shared<Session>(o, limit);
    s->Start();
    s->TakeJob(o, limit);
    return s;
  }

  void Give(std::shared_ptr<Session> s) {
    if (!s->Reusable()) {
      s->End(true);
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(s));
  }

  void EndIdle() {
    std::vector<std::shared_ptr<Session>> idle;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      idle.swap(idle_);
    }
    for (auto& s : idle) s->End(true);
  }

private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<Session>> idle_;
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
  std::shared_ptr<Session> session;
};

Json Encode(const Variant& v);

class RemoteObject : public Dispatch {
public:
  RemoteObject(std::shared_ptr<Lease> l, int64_t id) : lease_(std::move(l)), session_(lease_->session.get()), id_(id) {}
  ~RemoteObject() override {
    if (id_ == 1 || !session_->Alive()) return;
    try {
      session_->Request({{"op", "release"}, {"obj", id_}});
    } catch (...) {
    }
  }
  Variant Get(const std::string& name, const std::vector<Variant>& args) override {
    return Decode(session_->Request({{"op", "get"}, {"obj", id_}, {"name", name}, {"args", EncodeArgs(args)}}));
  }
  void Put(const std::string& name, const Variant& value) override {
    session_->Request({{"op", "put"}, {"obj", id_}, {"name", name}, {"value", Encode(value)}});
  }
  Variant Call(const std::string& name, const std::vector<Variant>& args) override {
    return Decode(session_->Request({{"op", "call"}, {"obj", id_}, {"name", name}, {"args", EncodeArgs(args)}}));
  }
  bool Connected() override {
    if (!session_->Alive()) return false;
    try {
      session_->Request({{"op", "ping"}});
      return true;
    } catch (const AutomationError&) {
      return false;
    }
  }
  int64_t Id() const { return id_; }
  const Session* Owner() const { return session_; }

private:
  static Json EncodeArgs(const std::vector<Variant>& args) {
    Json a = Json::array();
    for (const auto& v : args) a.push_back(Encode(v));
    return a;
  }
  Variant Decode(const Json& j) {
    if (j.is_null()) return {};
    if (j.is_boolean()) return Variant(j.get<bool>());
    if (j.is_number_integer()) return Variant(j.get<int64_t>());
    if (j.is_number()) return Variant(j.get<double>());
    if (j.is_string()) return Variant(j.get<std::string>());
    if (j.is_array()) {
      Variant::List l;
      for (const auto& x : j) l.push_back(Decode(x));
      return Variant(std::move(l));
    }
    if (j.is_object() && j.contains("$obj"))
      return Variant(std::shared_ptr<Dispatch>(std::make_shared<RemoteObject>(lease_, j["$obj"].get<int64_t>())));
    return {};
  }
  std::shared_ptr<Lease> lease_;
  Session* session_;  // owned through the lease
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
          auto r = std::dynamic_pointer_cast<RemoteObject>(x);
          if (!r) throw AutomationError("An object of another server cannot be passed to the office");
          return Json{{"$obj", r->Id()}};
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
    SuiteOptions o;
    {
      std::lock_guard<std::mutex> lock(gOptionsMutex);
      o = gOptions;
    }
    if (o.refresh) o.refresh(o);
    if (o.stateFolder.empty()) throw AutomationError("The office has no state folder");
    return std::make_shared<RemoteObject>(std::make_shared<Lease>(Pool().Take(o)), 1);
  });
}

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

#include "converter/kernel/Watchdog.h"

#include <sstream>
#include <string>
#include <vector>

#include "converter/config/ParserKind.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/UtilsProcess.h"
#include "converter/kernel/JobEnd.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/Log.h"
#include "platform/browser.h"

namespace kernel {

namespace {

// The names of a list of the kind's shutdown (ParserKindRecord::shutdown).
std::vector<std::string> ProgramNames(std::string_view list) {
  std::vector<std::string> names;
  std::istringstream words{std::string(list)};
  for (std::string name; words >> name;) names.push_back(name);
  return names;
}

bool NeverShutDown(const config::ParserId& id) {
  const config::ParserKindRecord& record = config::RecordOf(id.Folded().Kind());
  return record.role == config::KindRole::Parser && !record.Driven();
}

}  // namespace

void ShutDownParserKind(const config::ParserId& parserID) {
  const config::ParserId id = parserID.Folded();
  const config::ParserKind kind = id.Kind();
  // The programs a kind's shutdown ends are all our own children; their
  // windows end with them. Dialogs those children open are the pop-up
  // killer's.
  const config::KindShutdown& row = config::RecordOf(kind).shutdown;
  if (!row.logged.empty()) {
    if (config::Settings()->Debug) LogLine(std::string(row.logged));
    // WordPerfect's programs are looked for once for every job of the kind.
    const int rounds = kind == config::ParserKind::WordPerfect ? std::max(KindSnapshot(id).Running, 1) : 1;
    for (int r = 0; r < rounds; ++r)
      for (const std::string& p : ProgramNames(row.killPsapi)) config::KillProcessByNamePsapi(p);
    for (const std::string& p : ProgramNames(row.killByName)) config::KillProcessByName(p);
    // Web pages run in the process's one browser: its group ends, nothing else.
    if (kind == config::ParserKind::HTML) platform::browser::KillSharedBrowser();
    if (row.waitAfterKill) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
      std::lock_guard<std::mutex> lock(CountersLock());
      KindCounterOf(id).RestartPending = false;
    }
    if (platform::locks::Gate* gate = ApplicationLockOf(kind)) gate->Release();
    return;
  }
}

void WatchdogPass() {
  if (CountersSnapshot().JobsUnderWay() <= 0) return;
  const bool debug = config::Settings()->Debug;
  std::vector<std::shared_ptr<TSimpleThread>> forced;
  {
    ParserThreadList& list = ParserThreads();
    std::lock_guard<std::mutex> lock(list.Lock());
    auto& items = list.Items();
    for (size_t i = items.size(); i-- > 0;) {
      if (config::ApplicationTerminating()) break;
      const std::shared_ptr<TSimpleThread> t = items[i];
      try {
        const config::JobOptions& job = t->DispatchedJob();
        const config::ParserId id = job.ParserID.Folded();
        const bool parked = t->Parked();
        if (!parked && t->SecondsUsed() <= t->TimeLimit()) continue;
        if (!t->TimedOut) {
          if (debug && !parked) LogLine(id.Text() + " thread timeout: " + job.InputFile);
          if (TraitsOf(id).restartFlag) {
            std::lock_guard<std::mutex> counters(CountersLock());
            KindCounterOf(id).RestartPending = true;
          }
        }
        t->TimedOut = true;
        if (NeverShutDown(id)) continue;
        // A job that waits for the kind's lock has no application to
        // spare yet: it waits for the one the late job holds.
        const platform::locks::Gate* kindLock = ApplicationLockOf(id.Kind());
        bool otherInTime = false;
        for (const auto& o : items)
          if (o != t && o->DispatchedJob().ParserID.Folded() == id && !o->TimedOut && !o->WaitsFor(kindLock))
            otherInTime = true;
        if (otherInTime) continue;
        ShutDownParserKind(id);
        if (parked) {
          t->RestoreParkedLimit();
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          continue;
        }
        const int32_t count = ++t->TimeoutCount;
        t->ResultCode = kResultTimedOut;
        t->RequestStop();
        if (count >= 20) {
          forced.push_back(t);
          items.erase(items.begin() + std::ptrdiff_t(i));
        }
      } catch (...) {
        if (debug) LogLine("ThreadList Error");
      }
    }
  }
  // Filing takes time (copies, scripts, mail): never under the list's lock.
  for (const auto& t : forced) ForceEndJob(*t);
}

// ---- tick threads --------------------------------------------------------------------
TTickThread::TTickThread(std::function<void()> step, std::chrono::milliseconds interval)
    : step_(std::move(step)), interval_(interval) {
  thread_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!terminated_) {
      lock.unlock();
      try {
        step_();
      } catch (...) {
      }
      lock.lock();
      cv_.wait_for(lock, interval_, [&] { return terminated_; });
    }
  });
}

TTickThread::~TTickThread() {
  Terminate();
  if (thread_.joinable()) thread_.join();
}

void TTickThread::Terminate() {
  std::lock_guard<std::mutex> lock(mutex_);
  terminated_ = true;
  cv_.notify_all();
}

}  // namespace kernel

#include "converter/kernel/Watchdog.h"

#include <vector>

#include "converter/config/ParserKind.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/UtilsProcess.h"
#include "converter/kernel/JobEnd.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/Log.h"
#include "platform/browser.h"
#include "platform/text.h"

namespace kernel {

namespace text = platform::text;

namespace {

// The programs a kind's shutdown ends, all of them our own children; their
// windows end with them. Dialogs those children open are the pop-up
// killer's.
struct ShutdownRow {
  config::ParserKind kind;
  const char* logged;
  std::vector<const char*> killPsapi;
  std::vector<const char*> killByName;
  bool waitAfterKill;
};

const std::vector<ShutdownRow>& ShutdownTable() {
  using K = config::ParserKind;
  static const std::vector<ShutdownRow> rows = {
      {K::Word, "Shutting down WORD threads...", {}, {"wordconv.exe", "winword.exe", "dwwin.exe", "werfault.exe"}, false},
      {K::Excel, "Shutting down EXCEL threads...", {}, {"excel.exe", "dwwin.exe", "werfault.exe"}, false},
      {K::PowerPoint, "Shutting down POWERPOINT threads...", {}, {"powerpoint.exe", "dwwin.exe", "werfault.exe"}, false},
      {K::Publisher, "Shutting down PUBLISHER threads...", {}, {"mspub.exe", "dwwin.exe", "werfault.exe"}, false},
      {K::HTML, "Shutting down HTML threads...", {}, {"iexplore.exe", "ielowutil.exe", "dwwin.exe", "werfault.exe"}, false},
      {K::Snapshot, "Shutting down SNAPSHOT threads...", {}, {"snapview.exe", "werfault.exe"}, false},
      {K::OpenOffice, "Shutting down OPENOFFICE threads...", {},
       {"soffice.exe", "soffice.bin", "swriter.exe", "sdraw.exe", "simpress.exe", "werfault.exe"}, false},
      {K::WordPerfect, "Shutting down WORDPERFECT threads...",
       {"wpwin9.exe", "wpwin10.exe", "wpwin11.exe", "wpwin12.exe", "wpwin13.exe", "wpwin14.exe", "PrintServer100.exe",
        "PrintServer110.exe", "PrintServer120.exe", "PrintServer130.exe", "PrintServer140.exe"},
       {"werfault.exe"}, false},
      {K::WordPro, "Shutting down WORDPRO threads...", {}, {"wordpro.exe", "werfault.exe"}, false},
      {K::DesignReview, "Shutting down DESIGNREVIEW threads...",
       {"cadsheet.exe", "DWGVIEWR.exe", "DesignReview.exe", "senddmp.exe"},
       {"cadsheet.exe", "DWGVIEWR.exe", "DesignReview.exe", "senddmp.exe", "werfault.exe"}, false},
      {K::MSProject, "Shutting down MS Project threads...", {"winproj.exe"}, {"werfault.exe"}, false},
      {K::Visio, "Shutting down MS Visio threads...", {"visio.exe"}, {"werfault.exe"}, false},
      {K::InDesign, "Shutting down Adobe InDesign threads...", {"indesign.exe"}, {"werfault.exe"}, false},
      {K::Illustrator, "Shutting down Adobe Illustrator threads...", {"illustrator.exe"}, {"werfault.exe"}, false},
      {K::CorelDraw, "Shutting down CorelDraw threads...", {"coreldrw.exe"}, {"werfault.exe"}, false},
      {K::SolidWorks, "Shutting down SolidWorks threads...", {"swviewer.exe"}, {"werfault.exe"}, true},
      {K::AutoCAD, "Shutting down AutoCAD threads...", {"acad.exe"}, {"werfault.exe"}, true},
      {K::Lotus123, "Shutting down Lotus 1-2-3 threads...", {"123w.exe"}, {"werfault.exe"}, true},
      {K::XPS, "Shutting down XPS threads...", {"vrxps.exe", "fixsift.exe"}, {"werfault.exe", "xpsrchvw.exe"}, true},
      {K::RtfTxt, "Shutting down RTFTXT threads...", {"richsift.exe"}, {"werfault.exe"}, true},
      {K::Email, "Shutting down EMAIL threads...", {"mailsift.exe"}, {"werfault.exe"}, true},
  };
  return rows;
}

bool NeverShutDown(const std::string& id) {
  const config::ParserKind kind = config::ParserKindOf(id);
  return kind == config::ParserKind::PSPDF || kind == config::ParserKind::ImageOCR;
}

}  // namespace

void ShutDownParserKind(const std::string& parserID) {
  const std::string id = text::UpperCase(parserID);
  const config::ParserKind kind = config::ParserKindOf(id);
  for (const ShutdownRow& row : ShutdownTable()) {
    if (kind != row.kind) continue;
    if (config::Settings()->Debug) LogLine(row.logged);
    // WordPerfect's programs are looked for once for every job of the kind.
    const int rounds = kind == config::ParserKind::WordPerfect ? std::max(KindSnapshot(id).Running, 1) : 1;
    for (int r = 0; r < rounds; ++r)
      for (const char* p : row.killPsapi) config::KillProcessByNamePsapi(p);
    for (const char* p : row.killByName) config::KillProcessByName(p);
    // Web pages run in the process's one browser: its group ends, nothing else.
    if (kind == config::ParserKind::HTML) platform::browser::KillSharedBrowser();
    if (row.waitAfterKill) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
      std::lock_guard<std::mutex> lock(CountersLock());
      KindCounterOf(id).RestartPending = false;
    }
    if (platform::locks::Gate* gate = ApplicationLockOf(id)) gate->Release();
    return;
  }
}

void WatchdogPass() {
  if (CountersSnapshot().RunningJobs <= 0) return;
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
        const std::string id = text::UpperCase(job.ParserID);
        const bool parked = t->Parked();
        if (!parked && SecondsSince(job.StartTime) <= t->TimeLimit()) continue;
        if (!t->TimedOut) {
          if (debug && !parked) LogLine(id + " thread timeout: " + job.InputFile);
          if (TraitsOf(id).restartFlag) {
            std::lock_guard<std::mutex> counters(CountersLock());
            KindCounterOf(id).RestartPending = true;
          }
        }
        t->TimedOut = true;
        if (NeverShutDown(id)) continue;
        bool otherInTime = false;
        for (const auto& o : items)
          if (o != t && text::UpperCase(o->DispatchedJob().ParserID) == id && !o->TimedOut) otherInTime = true;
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

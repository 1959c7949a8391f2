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

struct Window {
  const char* cls;  // "" for none
  const char* title;
};

struct ShutdownRow {
  config::ParserKind kind;
  const char* logged;
  std::vector<Window> windows;
  int repeatPerRunning;  // the window list is repeated this many times R
  std::vector<const char*> killPsapi;
  std::vector<const char*> killByName;
  bool waitAfterKill;
};

const std::vector<ShutdownRow>& ShutdownTable() {
  using K = config::ParserKind;
  static const std::vector<ShutdownRow> rows = {
      {K::Word, "Shutting down WORD threads...", {{"OpusApp", ""}}, 10, {}, {"wordconv.exe", "winword.exe", "dwwin.exe", "werfault.exe"}, false},
      {K::Excel, "Shutting down EXCEL threads...", {{"XLMAIN", ""}}, 10, {}, {"excel.exe", "dwwin.exe", "werfault.exe"}, false},
      {K::PowerPoint, "Shutting down POWERPOINT threads...",
       {{"PP12FrameClass", ""}, {"PP11FrameClass", ""}, {"PP10FrameClass", ""}, {"PP9FrameClass", ""}, {"PP8FrameClass", ""}, {"", "Microsoft Powerpoint"}},
       10, {}, {"powerpoint.exe", "dwwin.exe", "werfault.exe"}, false},
      {K::Publisher, "Shutting down PUBLISHER threads...", {{"MSWinPub", ""}}, 10, {}, {"mspub.exe", "dwwin.exe", "werfault.exe"}, false},
      {K::HTML, "Shutting down HTML threads...", {{"IEFrame", ""}}, 10, {}, {"iexplore.exe", "ielowutil.exe", "dwwin.exe", "werfault.exe"}, false},
      {K::Snapshot, "Shutting down SNAPSHOT threads...", {}, 1, {}, {"snapview.exe", "werfault.exe"}, false},
      {K::OpenOffice, "Shutting down OPENOFFICE threads...", {{"SALFRAME", ""}}, 10, {},
       {"soffice.exe", "soffice.bin", "swriter.exe", "sdraw.exe", "simpress.exe", "werfault.exe"}, false},
      {K::WordPerfect, "Shutting down WORDPERFECT threads...",
       {{"WordPerfect.14.00", ""}, {"WordPerfect.13.00", ""}, {"WordPerfect.12.00", ""}, {"WordPerfect.11.00", ""}, {"WordPerfect.10.00", ""}, {"WordPerfect.9.00", ""}},
       1, {"wpwin9.exe", "wpwin10.exe", "wpwin11.exe", "wpwin12.exe", "wpwin13.exe", "wpwin14.exe", "PrintServer100.exe",
           "PrintServer110.exe", "PrintServer120.exe", "PrintServer130.exe", "PrintServer140.exe"},
       {"werfault.exe"}, false},
      {K::WordPro, "Shutting down WORDPRO threads...", {{"WordProAppWinNT", ""}, {"WordProAppWinNT", "Word Pro"}, {"", "Word Pro"}}, 1, {}, {"wordpro.exe", "werfault.exe"}, false},
      {K::DesignReview, "Shutting down DESIGNREVIEW threads...", {{"AdImpApplicationFrame", ""}}, 1,
       {"cadsheet.exe", "DWGVIEWR.exe", "DesignReview.exe", "senddmp.exe"},
       {"cadsheet.exe", "DWGVIEWR.exe", "DesignReview.exe", "senddmp.exe", "werfault.exe"}, false},
      {K::MSProject, "Shutting down MS Project threads...",
       {{"JWinproj-WhimperMainClass", ""}, {"JWinproj-WhimperMainClass", "Microsoft Project"}, {"", "Microsoft Project"}}, 1, {"winproj.exe"}, {"werfault.exe"}, false},
      {K::Visio, "Shutting down MS Visio threads...", {{"VISIOA", ""}}, 1, {"visio.exe"}, {"werfault.exe"}, false},
      {K::InDesign, "Shutting down Adobe InDesign threads...", {{"$PageMaker_PMAppFrame", ""}}, 1, {"indesign.exe"}, {"werfault.exe"}, false},
      {K::Illustrator, "Shutting down Adobe Illustrator threads...",
       {{"Illustrator15", "Adobe Illustrator"}, {"Illustrator14", "Adobe Illustrator"}, {"Illustrator13", "Adobe Illustrator"},
        {"Illustrator12", "Adobe Illustrator"}, {"Illustrator11", "Adobe Illustrator"}, {"Illustrator10", "Adobe Illustrator"},
        {"Illustrator9", "Adobe Illustrator"}},
       1, {"illustrator.exe"}, {"werfault.exe"}, false},
      {K::CorelDraw, "Shutting down CorelDraw threads...",
       {{"CorelDRAW 15.0", ""}, {"CorelDRAW 14.0", ""}, {"CorelDRAW 13.0", ""}, {"CorelDRAW 12.0", ""},
        {"CorelDRAW 11.0", ""}, {"CorelDRAW 10.0", ""}, {"CorelDRAW 9.0", ""}, {"CorelDRAW 8.0", ""}},
       1, {"coreldrw.exe"}, {"werfault.exe"}, false},
      {K::SolidWorks, "Shutting down SolidWorks threads...", {{"", "SolidWorks 2009 Viewer"}, {"", "SolidWorks 2001Plus Viewer"}}, 1, {"swviewer.exe"}, {"werfault.exe"}, true},
      {K::AutoCAD, "Shutting down AutoCAD threads...", {}, 1, {"acad.exe"}, {"werfault.exe"}, true},
      {K::Lotus123, "Shutting down Lotus 1-2-3 threads...", {{"LegoAppMDIView", ""}}, 1, {"123w.exe"}, {"werfault.exe"}, true},
      {K::XPS, "Shutting down XPS threads...", {}, 1, {"vrxps.exe", "fixsift.exe"}, {"werfault.exe", "xpsrchvw.exe"}, true},
      {K::RtfTxt, "Shutting down RTFTXT threads...", {}, 1, {"richsift.exe"}, {"werfault.exe"}, true},
      {K::Email, "Shutting down EMAIL threads...", {}, 1, {"mailsift.exe"}, {"werfault.exe"}, true},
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
    const auto hooks = Hooks();
    const int running = KindSnapshot(id).Running;
    const bool wordPerfect = kind == config::ParserKind::WordPerfect;
    const int rounds = wordPerfect ? std::max(running, 1) : 1;
    for (int r = 0; r < rounds; ++r) {
      if (hooks->CloseOrKillWindow) {
        const int repeats = wordPerfect ? 1 : row.repeatPerRunning * running;
        for (int i = 0; i < repeats; ++i)
          for (const Window& w : row.windows) hooks->CloseOrKillWindow(w.cls, w.title);
      }
      for (const char* p : row.killPsapi) config::KillProcessByNamePsapi(p);
    }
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

#include "converter/kernel/MainFrm.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <thread>

#include "converter/config/FolderConfig.h"
#include "converter/config/OutputFormat.h"
#include "converter/config/PrinterUtils.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/StarterService.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsLocks.h"
#include "converter/config/UtilsProcess.h"
#include "converter/kernel/JobEnd.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/Log.h"
#include "converter/kernel/RunSet.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/process.h"
#include "platform/text.h"

namespace kernel {

namespace fs = platform::fs;
namespace text = platform::text;

std::vector<std::string> StatePanelTexts() {
  std::vector<std::string> texts{"Started", "Stopping", "Stopped", kRunEndedState};
  texts.insert(texts.end(), config::kServiceStateTexts.begin(), config::kServiceStateTexts.end());
  return texts;
}

int StopTimeoutSeconds() {
  try {
    platform::ini::TIniFile ini(config::SettingsFileName());
    const int v = ini.ReadInteger("Main", "StopTimeout", 60);
    return v < 0 ? 0 : v;
  } catch (...) {
    return 60;
  }
}

config::JobOptions BuiltInDefaultFolder() {
  const std::string base = config::ProgramPaths()->Path;
  config::JobOptions def = *config::DefaultJobOptions();
  def.InputFolder = base + "DEF_FOLDERS/IN/";
  def.OutputFolder = base + "DEF_FOLDERS/OUT/";
  def.ErrorFolder = base + "DEF_FOLDERS/ERROR/";
  def.OrigFolder = base + "DEF_FOLDERS/ORIG/";
  def.JobType = config::OutputFormat::PDF;
  config::FillDefaultAssociations(def.ametki);
  config::FillDefaultParserList(def.aparsers);
  return def;
}

TMainFrm::TMainFrm() = default;

TMainFrm::~TMainFrm() {
  FormDestroy();
  alive_.reset();
}

// ---- the event queue ---------------------------------------------------------------------
namespace {

void RunTask(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    LogLine(std::string("Error: ") + e.what());
  } catch (...) {
    LogLine("Fatal error: unexpected failure");
  }
}

}  // namespace

void TMainFrm::SetEventLoop(EventLoop loop) {
  std::lock_guard<std::mutex> lock(queueMutex_);
  loop_ = std::move(loop);
}

void TMainFrm::Post(std::function<void()> task) {
  std::function<void(std::function<void()>)> post;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    post = loop_.Post;
  }
  if (post) {
    post([alive = std::weak_ptr<bool>(alive_), task = std::move(task)] {
      if (alive.lock()) RunTask(task);
    });
    return;
  }
  std::lock_guard<std::mutex> lock(queueMutex_);
  queue_.push_back(std::move(task));
  queueCv_.notify_one();
}

int TMainFrm::RunLoop() {
  std::function<int()> run;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (loop_.Run && quit_) return status_;
    run = loop_.Run;
  }
  if (run) return run();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      queueCv_.wait(lock, [&] { return quit_ || !queue_.empty(); });
      if (quit_) return status_;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    RunTask(task);
  }
}

void TMainFrm::Quit(int status) {
  std::function<void(int)> quit;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (!quit_) status_ = status;
    quit_ = true;
    queueCv_.notify_all();
    quit = loop_.Quit;
    status = status_;
  }
  if (quit) quit(status);
}

bool TMainFrm::Quitting() const {
  std::lock_guard<std::mutex> lock(queueMutex_);
  return quit_;
}

// ---- creation ------------------------------------------------------------------------------
namespace {
// Inside the work root: the records of our helpers' process groups.
constexpr const char* kChildGroupsFolder = ".groups/";
}  // namespace

void TMainFrm::WipeWorkRoot(bool record) {
  std::string root;
  try {
    root = config::GetWorkTempFolder();
  } catch (...) {
    return;
  }
  // Only a folder that is plainly ours: ".../VRTL/" below the configured
  // TEMP, or the private per-user root.
  const std::string name = fs::ExtractFileName(fs::ExcludeTrailingSlash(root));
  const bool ours = name == "VRTL" || name == "tessaline-" + std::to_string(::getuid());
  if (!ours) {
    LogLine("Work folder left as it is, it is not a work root of ours: " + root);
    return;
  }
  // Helpers a killed run left behind (a renderer in an endless page) are
  // ended before their folders go; their groups were recorded here.
  const std::string groups = root + kChildGroupsFolder;
  platform::process::RecordGroupsIn("");
  // At the start they are a killed run's. At the stop, the workers this run
  // keeps for its jobs (warm office workers, resident starters) end as they
  // should; any other helper still running outlived its job.
  const platform::process::EndedGroups ended = platform::process::EndRecordedGroups(groups);
  if (record && ended.workers + ended.others > 0)
    LogLine("Ended " + std::to_string(ended.workers + ended.others) +
            " helper process group(s) left running by an earlier run");
  if (!record && ended.workers > 0)
    LogLine("Ended this run's " + std::to_string(ended.workers) + " worker process group(s) at the stop");
  if (!record && ended.others > 0)
    LogLine("Ended " + std::to_string(ended.others) + " helper process group(s) still running at the stop");
  if (const auto work = fs::JobFolder::OpenConfigured(root)) work->Clear();
  if (record && fs::ForceDirectories(groups, 0700)) platform::process::RecordGroupsIn(groups);
}

bool EnsureFolderList(const config::JobOptions& def) {
  const std::string base = config::ProgramPaths()->Path;
  for (const char* f : {"configs/", "configs/locks/", "configs/templates/"}) fs::ForceDirectories(base + f);
  if (fs::FileExists(config::InputFolderListFileName())) return false;
  config::UpdateFolderList([&](config::FolderListRec& list) {
    list.DefaultFolderSettings = def;
    list.InputFolders = {{def.InputFolder, "default"}};
    list.FolderSettings = {def};
  });
  config::UpdateInputFolderList();
  config::SaveFolderConfigByID(def);
  return true;
}

void TMainFrm::LoadFolders() {
  config::JobOptions def = BuiltInDefaultFolder();
  def.PDFCreator = config::Settings()->PDFCreator;
  EnsureFolderList(def);
  // The whole list is built first and published in one step.
  config::FolderListRec list;
  list.DefaultFolderSettings = def;
  config::inFoldersIDA entries;
  config::ReadInputFolderList(entries);
  // A folder passed over says so: whoever added its line by hand learns
  // which file it waits for.
  try {
    for (const config::inFolderID& entry : entries) {
      const std::string file = config::FolderConfigFileName(entry.ID);
      if (file.empty()) {
        LogLine("Error: input folder " + entry.Name + " is not watched: its configuration ID \"" + entry.ID +
                "\" is not valid");
        continue;
      }
      if (!fs::FileExists(file)) {
        LogLine("Error: input folder " + entry.Name + " is not watched: its configuration file " + file +
                " is missing");
        continue;
      }
      config::JobOptions job = *config::DefaultJobOptions();
      config::ReadFolderConfig(file, job);
      list.InputFolders.push_back(entry);
      list.FolderSettings.push_back(std::move(job));
    }
  } catch (...) {
    // One unreadable file: this run watches the default folder alone.
    std::string why = "a folder configuration file could not be read";
    try {
      throw;
    } catch (const std::exception& e) {
      why = e.what();
    } catch (...) {
    }
    LogLine("Error: " + why + "; only the default folder " + def.InputFolder + " is watched");
    list.InputFolders = {{def.InputFolder, "default"}};
    list.FolderSettings = {def};
  }
  for (const config::JobOptions& f : list.FolderSettings) {
    if (fs::IncludeTrailingSlash(f.InputFolder) == fs::IncludeTrailingSlash(def.InputFolder)) {
      list.DefaultFolderSettings = f;
      if (text::Trim(list.DefaultFolderSettings.PDFCreator).empty())
        list.DefaultFolderSettings.PDFCreator = config::Settings()->PDFCreator;
      break;
    }
  }
  // What a save of the list compares the file with; a line without its
  // folder file counts as not read, so that no save drops it.
  list.InputFoldersOnDisk = list.InputFolders;
  const config::JobOptions& d = list.DefaultFolderSettings;
  for (const std::string* f : {&d.InputFolder, &d.ErrorFolder, &d.OrigFolder, &d.OutputFolder})
    if (!text::Trim(*f).empty()) fs::ForceDirectories(*f);
  config::PublishFolderList(std::move(list));
}

void TMainFrm::LogStartLines() {
  std::string root;
  try {
    root = config::GetWorkTempFolder();
  } catch (...) {
  }
  const auto settings = config::Settings();
  LogLine("Tessaline version: " + ProgramVersion);
  LogLine("Computer Name: " + config::GetComputerName());
  LogLine("Current User: " + config::GetUserName());
  LogLine(std::string("Is Admin: ") + (config::IsUserAdmin() ? "True" : "False"));
  LogLine("Temp Folder: " + root);
  LogLine("Default System Printer: " + config::GetDefaultPrinter());
  LogLine(std::string("Debug Mode enabled: ") + (settings->Debug ? "True" : "False"));
  if (ServiceRole) LogLine("Running as a service: True");
  LogLine("Log file: " + LogFileName(std::chrono::system_clock::now()));
  LogLine("Input folders: ");
  for (const config::JobOptions& f : *config::FolderSettings()) {
    std::string line = "    " + f.InputFolder;
    // Written and removed in the folder as held, only as a file of its own:
    // a name that another account put there is neither written through nor
    // removed.
    const std::string probe = "checkfolder.varnel";
    std::string why;
    const auto in = fs::JobFolder::OpenConfigured(f.InputFolder, &why);
    if (!in || !in->RemoveFile(probe, &why) || !in->WriteNewFile(probe, " ", 0644, &why))
      line += "  -  " + why;
    else
      in->RemoveFile(probe);
    LogLine(line);
  }
  // What the installation lacks of the run set: named here once, so that
  // the jobs it fails are not the first to tell.
  for (const std::string& line : MissingRunSetLines()) LogLine(line);
}

void TMainFrm::FormCreate() {
  if (!ConfigRole) WipeWorkRoot(true);
  if (!ServiceRole) {
    // Queue-view changes come from any thread; the view changes on ours.
    SetQueueViewSink([this](int code, const std::string& text) {
      Post([this, code, text] { HandleStatusMessage(code == kQueueAdd ? 2 : 3, text); });
    });
    SetTrayAnimationSink([this](bool busy) {
      Post([this, busy] {
        if (View.AnimateTray) View.AnimateTray(busy);
      });
    });
  }
  config::SetMessengerPoster([this](std::function<void()> task) { Post(std::move(task)); });
  messenger_ = std::make_unique<config::TMessenger>();
  messenger_->SetBoxName(std::string(ServiceRole ? kServiceBox : kConfigBox));
  messenger_->OnNewLine() = [this](config::TMainMessenger&, const std::string&, const std::string&,
                                    const std::string& line) {
    if (const auto m = ParseStatusMessage(line)) HandleStatusMessage(m->code, m->payload);
  };
  messenger_->Activate();
  StartTime = Now();
  config::InitializeDefaultJobOptions();
  config::LoadProgramPaths();
  if (fs::FileExists(config::ProgramPaths()->Path + "modules/stowbox.lib")) config::RebuildResourceCache(false);
  config::LoadSettings(ServiceRole);
  // Applications that keep workers ready start them now, beside the rest of
  // the start, so the first documents find them up.
  if (!ConfigRole)
    if (const auto hooks = Hooks(); hooks->WarmApplications) hooks->WarmApplications();
  if (!ConfigRole) LoadPopUpRules(config::ProgramPaths()->Path + "tessaline.inc");
  config::LoadHeadingStyles();
  LoadMailAccounts();
  LoadMailIds();
  LoadFolders();
  if (!ConfigRole) PrepareCadKinds(ServiceRole);
  if (!ConfigRole)
    if (const auto hooks = Hooks(); hooks->AwaitApplications) hooks->AwaitApplications();
  if (!ConfigRole) LogStartLines();
  if (ConfigRole) ReadStarterServiceState();
}

void TMainFrm::ReadStarterServiceState() {
  ReadStarterState();
  shownServiceState_ = -1;
  RefreshServiceState();
}

void TMainFrm::ReadStarterState() {
  starterState_.clear();
  const std::string starter(config::kStarterServiceName);
  // A window that outlived its run says so: Start cannot bring it back.
  if (!config::ServiceStartRefusal(starter).empty())
    starterState_ = kRunEndedState;
  else
    config::GetServiceStatusText(".", starter, starterState_);
  starterReadAt_ = std::chrono::steady_clock::now();
}

void TMainFrm::RefreshServiceState() {
  const bool instance = config::IsInstanceLocked("TessalineSRV");
  if (!instance) stopRequested_ = false;
  // Without an instance the starter's own state tells what comes next, and
  // anything may have changed it (a stop elsewhere, a removal, a failing
  // instance): it is read again, on every change of the instance and
  // otherwise every few seconds.
  if (!instance && (instance != instanceSeen_ || std::chrono::steady_clock::now() - starterReadAt_ >=
                                                     std::chrono::seconds(2)))
    ReadStarterState();
  instanceSeen_ = instance;
  const bool starting = starterState_ == "Running" || starterState_ == "Start Pending";
  const int state = instance ? (stopRequested_ ? 2 : 1) : starting ? 3 : 0;
  // Without an instance the starter's state is the text (a run that ended
  // after its instance did shows so).
  const std::string stoppedText = starterState_.empty() ? "Stopped" : starterState_;
  if (state == shownServiceState_ && (state != 0 || stateText_ == stoppedText)) return;
  shownServiceState_ = state;
  switch (state) {
    case 1:
      SetStartStop(false, true);
      ShowPanel(0, "Started");
      ShowTrayImage(23);
      break;
    case 2:
      SetStartStop(false, false);
      ShowPanel(0, "Stopping");
      break;
    case 3:
      // The starter runs, the instance is not up (yet): nothing converts
      // until it is, and Stop stops the starter.
      SetStartStop(false, true);
      ShowPanel(0, "Start Pending");
      ShowTrayImage(22);
      break;
    default:
      // Start stays available: without the starter it says how the
      // converter is started.
      SetStartStop(true, false);
      ShowPanel(0, stoppedText);
      ShowTrayImage(22);
      break;
  }
}

void TMainFrm::SetStartStop(bool startEnabled, bool stopEnabled) {
  startEnabled_ = startEnabled;
  stopEnabled_ = stopEnabled;
  if (View.ShowStartStop) View.ShowStartStop(startEnabled, stopEnabled);
}

void TMainFrm::ShowPanel(int panel, const std::string& text, int width) {
  if (panel == 0) stateText_ = text;
  if (View.ShowPanel) View.ShowPanel(panel, text, width);
}

void TMainFrm::ShowTrayImage(int image) {
  trayImage_ = image;
  if (!ServiceRole && View.ShowTrayImage) View.ShowTrayImage(image);
}

void TMainFrm::StartThreads() {
  timerThread_ = std::make_unique<TTickThread>([this] { TimerStatusUpdate(); },
                                               std::chrono::milliseconds(ServiceRole ? 1000 : 500));
  if (ConfigRole) return;
  watchDog_ = std::make_unique<TTickThread>([] { WatchdogPass(); }, std::chrono::milliseconds(1000));
  mailSender_ = std::make_unique<TEmailSenderThread>();
  mailWatcher_ = std::make_unique<TEmailWatcherThread>();
  folderWatcher_ = std::make_unique<TFolderWatcherThread>();
  popUpKiller_ = std::make_unique<TPopUpKillerThread>();
  Start();
}

// ---- Start and Stop ---------------------------------------------------------------------------
void TMainFrm::StarterServiceFailed(const std::string& doing, const std::string& state, bool startEnabled) {
  if (View.ShowError)
    View.ShowError("Error", "Error " + doing +
                                " tessaboot service!\rPlease make sure you have Administrator privileges on this "
                                "computer.");
  ShowPanel(0, state);
  SetStartStop(startEnabled, !startEnabled);
}

void TMainFrm::Start() {
  const std::string starter(config::kStarterServiceName);
  if (ConfigRole) {
    if (!config::ServiceExists(starter)) {
      if (View.ShowMessage)
        View.ShowMessage("Tessaline",
                         "The starter service " + starter +
                             " is not installed on this computer, so the converter cannot be started from here.\r"
                             "Start it with \"" + config::ProgramPaths()->Path +
                             "tessaline -service\", or install the starter service with \"Launch as Windows "
                             "service\" in Advanced Settings.");
      return;
    }
    if (const std::string why = config::ServiceStartRefusal(starter); !why.empty()) {
      if (View.ShowMessage) View.ShowMessage("Tessaline", why);
      return;
    }
    SetStartStop(false, false);
    SendToBox(kServiceBox, "#startstop6# start");
    if (!config::StartServiceAndWait(starter)) {
      StarterServiceFailed("starting", "Stopped", true);
      return;
    }
    starterState_ = "Running";
    shownServiceState_ = -1;
    RefreshServiceState();
    return;
  }
  SetStartStop(false, true);
  SetConverterStarted(true);
  if (folderWatcher_) folderWatcher_->Resume();
  if (mailWatcher_) mailWatcher_->Resume();
  ShowTrayImage(23);
  ShowPanel(0, "Started");
}

void TMainFrm::Stop() {
  if (ConfigRole) {
    SetStartStop(false, false);
    ShowPanel(0, "Stopping");
    SendToBox(kServiceBox, "#stop66# stop");
    const std::string starter(config::kStarterServiceName);
    if (config::ServiceExists(starter)) {
      // The starter would start the instance again: it stops too.
      if (!config::StopServiceAndWait(starter)) {
        StarterServiceFailed("stopping", "Started", false);
        return;
      }
      starterState_ = "Stopped";
    }
    // The service ends on its own time; its role lock tells when.
    stopRequested_ = true;
    shownServiceState_ = -1;
    RefreshServiceState();
    return;
  }
  SetStartStop(true, false);
  LogLine("Stop request received");
  ShowPanel(0, "Stopping");
  if (folderWatcher_) folderWatcher_->Suspend();
  if (mailWatcher_) mailWatcher_->Suspend();
  SetConverterStarted(false);
  if (CountersSnapshot().JobsUnderWay() > 0) {
    ParserThreadList& list = ParserThreads();
    std::lock_guard<std::mutex> lock(list.Lock());
    auto& items = list.Items();
    for (size_t i = items.size(); i-- > 0;) {
      items[i]->TimedOut = true;
      items[i]->RequestStop();
      ShutDownParserKind(items[i]->DispatchedJob().ParserID);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
  ShowTrayImage(22);
  ShowPanel(0, "Stopped");
  LogLine("Converter stopped");
}

void TMainFrm::StopAndDrain(std::chrono::seconds grace) {
  if (stopEnabled_) Stop();
  if (WaitForJobThreads(grace)) return;
  // The jobs that outlived the grace are returned to their input folders
  // and everything they started is ended.
  std::vector<std::shared_ptr<TSimpleThread>> late;
  {
    ParserThreadList& list = ParserThreads();
    std::lock_guard<std::mutex> lock(list.Lock());
    late = list.Items();
    list.Items().clear();
  }
  for (const auto& t : late) ForceEndJob(*t);
  for (const platform::process::LiveChild& c : platform::process::LiveChildren()) ::kill(-c.pid, SIGKILL);
}

// ---- status protocol -----------------------------------------------------------------------------
void TMainFrm::HandleStatusMessage(int code, const std::string& payload) {
  switch (code) {
    case 0:
    case 4: {
      // Outside programs may send Windows-1252 text; what reads as UTF-8 is kept.
      const std::string line = text::IsValidUtf8(payload) ? payload : text::Cp1252ToUtf8(payload);
      if (code == 0 && ServiceRole)
        LogLine(line);
      else if (!ServiceRole && View.ShowLogLine && (code == 0 || !text::Trim(line).empty()))
        View.ShowLogLine(code, line);
      break;
    }
    case 1:
    case 5:
      if (!ServiceRole && View.ShowLogLine) View.ShowLogLine(code, payload);
      break;
    case 6:
      if (payload == "start")
        Start();
      else if (payload == "stop" && stopEnabled_)
        Stop();
      break;
    case 66:
      if (payload != "stop") break;
      // The running jobs are given their grace and returned, as on SIGTERM.
      StopAndDrain(std::chrono::seconds(StopTimeoutSeconds()));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      Quit(0);
      break;
    case 7:
      if (ServiceRole) ReloadConfiguration();
      break;
    case 2:
      if (const std::string caption = text::Trim(payload); !caption.empty() && View.QueueAdd) View.QueueAdd(caption);
      TimerStatusUpdate();
      break;
    case 3:
      if (View.QueueRemove) View.QueueRemove(text::Trim(payload));
      TimerStatusUpdate();
      break;
    case 8:
      if (ConfigRole) ShowPanel(3, "  Converted docs: " + payload);
      break;
    case 9:
      if (ConfigRole)
        if (const auto at = ParseDateTimeText(payload)) StartTime = *at;
      break;
    case 10: {
      std::lock_guard<std::mutex> lock(CountersLock());
      SharedCounters().ConvertedDocs = 0;
      break;
    }
    case 13:
      WriteDebugDump();
      break;
    default:
      break;
  }
}

// ---- the timer's status ------------------------------------------------------------------------------
std::atomic<bool> ShowUptime{false};

ElapsedParts SplitElapsedTime(Moment now, Moment start) {
  const time_t s = std::chrono::system_clock::to_time_t(start);
  std::tm base{};
  localtime_r(&s, &base);
  auto plusMonths = [&](int m) {
    std::tm t = base;
    const int month = t.tm_mon + m;
    t.tm_year += month / 12;
    t.tm_mon = month % 12;
    // A day past the end of the month becomes its last day, as a calendar does.
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int y = t.tm_year + 1900;
    int last = kDays[t.tm_mon];
    if (t.tm_mon == 1 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) last = 29;
    if (t.tm_mday > last) t.tm_mday = last;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t)) +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(start - std::chrono::system_clock::from_time_t(s));
  };
  int m = 0;
  while (plusMonths(m) < now) ++m;
  ElapsedParts r;
  if (m == 0) return r;
  r.Years = (m - 1) / 12;
  r.Months = (m - 1) % 12;
  r.Days = int(std::chrono::duration_cast<std::chrono::hours>(now - plusMonths(m - 1)).count() / 24);
  return r;
}

TimerStatus TimerStatusText(Moment now, Moment start, bool showUptime) {
  TimerStatus status;
  if (!showUptime) {
    status.PanelText = "Time: " + LongTimeText(now);
    status.PanelWidth = 130;
    return status;
  }
  const ElapsedParts e = SplitElapsedTime(now, start);
  std::string text = "Uptime: ";
  if (e.Years) text += std::to_string(e.Years) + " year(s) ";
  if (e.Months) text += std::to_string(e.Months) + " month(s) ";
  if (e.Days) text += std::to_string(e.Days) + " day(s) ";
  // The clock part is the difference as a time of day.
  const int64_t secs = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now - start).count());
  char hms[16];
  std::snprintf(hms, sizeof hms, "%02d:%02d:%02d", int(secs / 3600 % 24), int(secs / 60 % 60), int(secs % 60));
  status.PanelText = text + hms;
  status.PanelWidth = 255;
  return status;
}

void TMainFrm::TimerStatusUpdate() {
  if (ServiceRole) {
    SendServiceCounters(StartTime);
    return;
  }
  // The start time belongs to the main thread (the service's messages move it).
  Post([this] { ApplyTimerStatus(TimerStatusText(Now(), StartTime, ShowUptime)); });
}

void TMainFrm::ApplyTimerStatus(const TimerStatus& status) {
  if (ServiceRole) return;
  ShowPanel(1, status.PanelText, status.PanelWidth);
  if (ConfigRole) {
    RefreshServiceState();
    return;
  }
  const Counters c = CountersSnapshot();
  ShowPanel(2, "Total threads: " + std::to_string(c.RunningJobs));
  ShowPanel(3, "  Converted docs: " + std::to_string(c.ConvertedDocs));
}

void TMainFrm::ReloadConfiguration() {
  config::LoadProgramPaths();
  // [Main], the kinds' switches and limits: published whole; running jobs
  // keep the settings they started with, the next ones take these.
  const bool settingsRead = config::LoadSettings(ServiceRole);
  if (!ConfigRole) LoadPopUpRules(config::ProgramPaths()->Path + "tessaline.inc");
  config::LoadHeadingStyles();
  LoadMailAccounts();
  LoadMailIds();
  ClearParkedDocuments();
  LoadFolders();
  PrepareCadKinds(true);
  LogLine(settingsRead ? "Configuration reloaded"
                       : "Configuration reloaded; unable to read all of " + config::SettingsFileName() +
                             " (see the lines above)");
}

void TMainFrm::PrepareCadKinds(bool viewerProfile) {
  const auto settings = config::Settings();
  const auto hooks = Hooks();
  if (settings->App(config::kAppAUTOCAD).Enabled && hooks->InstallAutoCADPlotterConfigs)
    hooks->InstallAutoCADPlotterConfigs();
  if (settings->App(config::kAppDESIGNREVIEW).Enabled) {
    if (hooks->EnsureDesignReviewPrinter) hooks->EnsureDesignReviewPrinter();
    if (viewerProfile && hooks->InstallDWGTrueViewProfile) hooks->InstallDWGTrueViewProfile();
  }
}

// ---- destruction -------------------------------------------------------------------------------------
void TMainFrm::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  try {
    config::SaveHeadingStyles();
  } catch (...) {
  }
  timerThread_.reset();
  if (!ConfigRole) {
    mailWatcher_.reset();
    folderWatcher_.reset();
    popUpKiller_.reset();
    watchDog_.reset();
    // Queued mails are dropped (one line each); mailers already sending finish.
    mailSender_.reset();
    SaveMailIds();
  }
  if (!ServiceRole) {
    SetQueueViewSink(nullptr);
    SetTrayAnimationSink(nullptr);
  }
  if (messenger_) {
    messenger_->Deactivate();
    messenger_.reset();
  }
  config::SetMessengerPoster(nullptr);
  if (!ConfigRole) WipeWorkRoot(false);
}

}  // namespace kernel

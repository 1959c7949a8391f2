#include "converter/kernel/MainFrm.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "converter/config/FolderConfig.h"
#include "converter/config/PrinterUtils.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsLocks.h"
#include "converter/config/UtilsProcess.h"
#include "converter/kernel/JobEnd.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/Log.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/process.h"
#include "platform/text.h"

namespace kernel {

namespace fs = platform::fs;
namespace text = platform::text;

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
  def.JobType = "PDF";
  config::FillDefaultAssociations(def.ametki);
  config::FillDefaultParserList(def.aparsers);
  return def;
}

TMainFrm::TMainFrm() = default;

TMainFrm::~TMainFrm() { FormDestroy(); }

// ---- the event queue ---------------------------------------------------------------------
void TMainFrm::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(queueMutex_);
  queue_.push_back(std::move(task));
  queueCv_.notify_one();
}

int TMainFrm::RunLoop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      queueCv_.wait(lock, [&] { return quit_ || !queue_.empty(); });
      if (quit_) return status_;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      LogLine(std::string("Error: ") + e.what());
    } catch (...) {
      LogLine("Fatal error: unexpected failure");
    }
  }
}

void TMainFrm::Quit(int status) {
  std::lock_guard<std::mutex> lock(queueMutex_);
  if (!quit_) status_ = status;
  quit_ = true;
  queueCv_.notify_all();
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
  if (const int ended = platform::process::EndRecordedGroups(groups); ended > 0)
    LogLine("Ended " + std::to_string(ended) + " helper process group(s) left running by an earlier run");
  for (const std::string& entry : [&] {
         std::vector<std::string> names;
         if (DIR* d = ::opendir(root.c_str())) {
           while (dirent* e = ::readdir(d))
             if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
           ::closedir(d);
         }
         return names;
       }())
    fs::DeleteTree(root + entry);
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
  try {
    for (const config::inFolderID& entry : entries) {
      const std::string file = config::FolderConfigFileName(entry.ID);
      if (file.empty() || !fs::FileExists(file)) continue;
      config::JobOptions job = *config::DefaultJobOptions();
      config::ReadFolderConfig(file, job);
      list.InputFolders.push_back(entry);
      list.FolderSettings.push_back(std::move(job));
    }
  } catch (...) {
    // One unreadable file: this run watches the default folder alone.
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
    const std::string probe = fs::IncludeTrailingSlash(f.InputFolder) + "checkfolder.varnel";
    std::string why;
    if (!fs::WriteFile(probe, " ", {}, &why))
      line += "  -  " + why;
    else
      fs::DeleteTree(probe);
    LogLine(line);
  }
}

void TMainFrm::FormCreate() {
  if (!ConfigRole) WipeWorkRoot(true);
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
  if (fs::FileExists(config::ProgramPaths()->Path + "modules/stowbox")) config::RebuildResourceCache(false);
  config::LoadSettings(ServiceRole);
  config::LoadHeadingStyles();
  LoadMailAccounts();
  LoadMailIds();
  LoadFolders();
  if (!ConfigRole) LogStartLines();
}

void TMainFrm::StartThreads() {
  timerThread_ = std::make_unique<TTickThread>(
      [this] {
        if (ServiceRole) SendServiceCounters(StartTime);
      },
      std::chrono::milliseconds(ServiceRole ? 1000 : 500));
  if (ConfigRole) return;
  watchDog_ = std::make_unique<TTickThread>([] { WatchdogPass(); }, std::chrono::milliseconds(1000));
  mailSender_ = std::make_unique<TEmailSenderThread>();
  mailWatcher_ = std::make_unique<TEmailWatcherThread>();
  folderWatcher_ = std::make_unique<TFolderWatcherThread>();
  Start();
}

// ---- Start and Stop ---------------------------------------------------------------------------
void TMainFrm::Start() {
  if (ConfigRole) {
    SendToBox(kServiceBox, "#startstop6# start");
    if (!config::StartServiceAndWait("tessaboot")) {
      if (View.ShowStatus) View.ShowStatus("Stopped");
      return;
    }
    stopEnabled_ = true;
    return;
  }
  stopEnabled_ = true;
  SetConverterStarted(true);
  if (folderWatcher_) folderWatcher_->Resume();
  if (mailWatcher_) mailWatcher_->Resume();
  if (View.ShowStatus) View.ShowStatus("Started");
}

void TMainFrm::Stop() {
  if (ConfigRole) {
    SendToBox(kServiceBox, "#stop66# stop");
    if (config::StopServiceAndWait("tessaboot")) stopEnabled_ = false;
    return;
  }
  stopEnabled_ = false;
  LogLine("Stop request received");
  if (View.ShowStatus) View.ShowStatus("Stopping");
  if (folderWatcher_) folderWatcher_->Suspend();
  if (mailWatcher_) mailWatcher_->Suspend();
  SetConverterStarted(false);
  if (CountersSnapshot().RunningJobs > 0) {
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
  if (View.ShowStatus) View.ShowStatus("Stopped");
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
      if (ServiceRole)
        LogLine(payload);
      else if (View.ShowLogLine)
        View.ShowLogLine(code, payload);
      break;
    case 1:
    case 4:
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

void TMainFrm::ReloadConfiguration() {
  config::LoadProgramPaths();
  config::LoadHeadingStyles();
  LoadMailAccounts();
  LoadMailIds();
  ClearParkedDocuments();
  LoadFolders();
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
    watchDog_.reset();
    // Queued mails are dropped (one line each); mailers already sending finish.
    mailSender_.reset();
    SaveMailIds();
  }
  if (messenger_) {
    messenger_->Deactivate();
    messenger_.reset();
  }
  config::SetMessengerPoster(nullptr);
  if (!ConfigRole) WipeWorkRoot(false);
}

}  // namespace kernel

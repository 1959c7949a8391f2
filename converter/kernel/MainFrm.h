#pragma once
// The converter's main controller, without a window: it loads the
// configuration, starts and stops the conversion, answers the status
// protocol and owns the long-lived threads. Everything here runs on the
// main thread, which drains one event queue; other threads post to it.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "converter/config/Messenger.h"
#include "converter/kernel/FolderWatcher.h"
#include "converter/kernel/MailSender.h"
#include "converter/kernel/MailWatcher.h"
#include "converter/kernel/ParserThread.h"
#include "converter/kernel/Watchdog.h"

namespace kernel {

// What the window roles show; the headless roles leave it empty.
struct MainView {
  std::function<void(const std::string& text)> ShowStatus;  // status panel 0
  std::function<void(int code, const std::string& line)> ShowLogLine;  // log views
};

class TMainFrm {
public:
  TMainFrm();
  ~TMainFrm();
  TMainFrm(const TMainFrm&) = delete;
  TMainFrm& operator=(const TMainFrm&) = delete;

  // Loads every setting and prepares the instance for its role.
  void FormCreate();
  // Starts the long-lived threads (the folder watcher suspended) and, outside
  // the configuration role, runs Start.
  void StartThreads();
  void Start();
  void Stop();
  bool StopEnabled() const { return stopEnabled_; }
  // Stops the threads and removes the work root; safe to call twice.
  void FormDestroy();

  // Stop, then wait up to the grace for the jobs to end on their own; the
  // rest are returned to their input folders and their programs ended.
  void StopAndDrain(std::chrono::seconds grace);

  void HandleStatusMessage(int code, const std::string& payload);
  void ReloadConfiguration();

  // ---- the event queue ----
  void Post(std::function<void()> task);
  // Runs tasks until Quit; returns the status given to Quit.
  int RunLoop();
  void Quit(int status);
  bool Quitting() const;

  MainView View;
  Moment StartTime{};
  TFolderWatcherThread* FolderWatcher() { return folderWatcher_.get(); }

private:
  void LoadFolders();
  void LogStartLines();
  void WipeWorkRoot(bool record);

  bool stopEnabled_ = false;
  bool destroyed_ = false;
  std::unique_ptr<config::TMessenger> messenger_;
  std::unique_ptr<TTickThread> timerThread_;
  std::unique_ptr<TTickThread> watchDog_;
  std::unique_ptr<TFolderWatcherThread> folderWatcher_;
  std::unique_ptr<TEmailSenderThread> mailSender_;
  std::unique_ptr<TEmailWatcherThread> mailWatcher_;

  mutable std::mutex queueMutex_;
  std::condition_variable queueCv_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
  int status_ = 0;
};

// The default folder of a new installation: <Path>DEF_FOLDERS/IN/ to OUT/,
// ERROR/ and ORIG/, PDF output, the built-in tables.
config::JobOptions BuiltInDefaultFolder();

// Writes the folder list with the default folder alone (and its folder
// file) when the list does not exist yet; true when it did that.
bool EnsureFolderList(const config::JobOptions& defaultFolder);

// The [Main] StopTimeout of tessaline.ini in seconds (default 60): how long
// a stop waits for running jobs before it ends them.
int StopTimeoutSeconds();

}  // namespace kernel

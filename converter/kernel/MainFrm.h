#pragma once
// The converter's main controller, without a window: it loads the
// configuration, starts and stops the conversion, answers the status
// protocol and owns the long-lived threads. Everything here runs on the
// main thread, which drains one event queue; other threads post to it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "converter/config/Messenger.h"
#include "converter/kernel/FolderWatcher.h"
#include "converter/kernel/MailSender.h"
#include "converter/kernel/MailWatcher.h"
#include "converter/kernel/ParserThread.h"
#include "converter/kernel/PopUpKiller.h"
#include "converter/kernel/Watchdog.h"

namespace kernel {

// The state panel of a window whose run (make run) has ended: its starter
// is gone, and Start says so.
inline constexpr const char* kRunEndedState = "Stopped: the run has ended";
// Every text the state panel shows: the converter's own states and the
// starter service's, the run's end included.
std::vector<std::string> StatePanelTexts();

// What the window roles show; the headless roles leave it empty. Every
// member is called on the main thread.
struct MainView {
  // Status-bar panels 0 (state), 1 (clock or uptime, with its width), 2
  // (threads) and 3 (converted documents); width -1 keeps the panel's width.
  std::function<void(int panel, const std::string& text, int width)> ShowPanel;
  std::function<void(int code, const std::string& line)> ShowLogLine;  // log views
  std::function<void(const std::string& caption)> QueueAdd;
  std::function<void(const std::string& caption)> QueueRemove;  // first match, case ignored
  std::function<void(bool startEnabled, bool stopEnabled)> ShowStartStop;
  // The tray picture (22 stopped, 23 idle or started); it also ends the busy animation.
  std::function<void(int image)> ShowTrayImage;
  std::function<void(bool busy)> AnimateTray;
  // The configuration role's failures to control the starter service.
  std::function<void(const std::string& caption, const std::string& text)> ShowError;
  // What a command that cannot act here tells instead.
  std::function<void(const std::string& caption, const std::string& text)> ShowMessage;
};

// The loop that runs the main thread's tasks: the controller's own queue in
// the headless roles, the window toolkit's loop in the window roles.
struct EventLoop {
  std::function<void(std::function<void()>)> Post;  // any thread
  std::function<int()> Run;
  std::function<void(int status)> Quit;
};

// Whether status panel 1 shows the uptime (a click on it toggles this).
extern std::atomic<bool> ShowUptime;
// Years, months and days from start to now, counted in calendar months.
struct ElapsedParts {
  int Years = 0;
  int Months = 0;
  int Days = 0;
};
ElapsedParts SplitElapsedTime(Moment now, Moment start);
// Panel 1's text and width for the moment.
struct TimerStatus {
  std::string PanelText;
  int PanelWidth = 0;
};
TimerStatus TimerStatusText(Moment now, Moment start, bool showUptime);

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
  bool StartEnabled() const { return startEnabled_; }
  // Panel 0's state and the tray picture as last decided (a window made
  // after the decision shows them).
  const std::string& StateText() const { return stateText_; }
  int TrayImage() const { return trayImage_; }
  bool StopEnabled() const { return stopEnabled_; }
  // One tick of the timer thread: the service's counters, or panel 1 (and
  // in the standalone role panels 2 and 3) of the window.
  void TimerStatusUpdate();
  void ApplyTimerStatus(const TimerStatus& status);
  // Stops the threads and removes the work root; safe to call twice.
  void FormDestroy();

  // Stop, then wait up to the grace for the jobs to end on their own; the
  // rest are returned to their input folders and their programs ended.
  void StopAndDrain(std::chrono::seconds grace);

  void HandleStatusMessage(int code, const std::string& payload);
  void ReloadConfiguration();

  // ---- the event queue ----
  // Before FormCreate: the window roles hand their loop in here.
  void SetEventLoop(EventLoop loop);
  void Post(std::function<void()> task);
  // Runs tasks until Quit; returns the status given to Quit.
  int RunLoop();
  void Quit(int status);
  // A seam for tests: whether Quit was called (by the window's Exit, say).
  bool Quitting() const;

  MainView View;
  Moment StartTime{};
  // A seam for tests: the watcher, to wait until it watches their folders.
  TFolderWatcherThread* FolderWatcher() { return folderWatcher_.get(); }

private:
  void LoadFolders();
  // The CAD kinds' set-up (plotter configurations, the shared CAD printer,
  // the DWG viewer's profile) for the kinds that are enabled.
  void PrepareCadKinds(bool viewerProfile);
  void LogStartLines();
  void WipeWorkRoot(bool record);
  void ReadStarterServiceState();
  void ReadStarterState();
  // Configuration role: shows the service instance that holds the root's
  // role lock as running, whoever started it; only changes reach the view.
  void RefreshServiceState();
  void SetStartStop(bool startEnabled, bool stopEnabled);
  // The configuration role could not start or stop the starter service.
  void StarterServiceFailed(const std::string& doing, const std::string& state, bool startEnabled);
  void ShowPanel(int panel, const std::string& text, int width = -1);
  void ShowTrayImage(int image);

  EventLoop loop_;
  // Tasks still queued when the controller goes are dropped, not run.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool startEnabled_ = false;
  std::string stateText_;
  int trayImage_ = 23;
  bool stopEnabled_ = false;
  bool destroyed_ = false;
  // Configuration role: the starter service's state as last read, a stop
  // sent to the service and not yet done, the service state last shown.
  std::string starterState_;
  std::chrono::steady_clock::time_point starterReadAt_{};
  bool instanceSeen_ = false;
  bool stopRequested_ = false;
  int shownServiceState_ = -1;
  std::unique_ptr<config::TMessenger> messenger_;
  std::unique_ptr<TTickThread> timerThread_;
  std::unique_ptr<TTickThread> watchDog_;
  std::unique_ptr<TFolderWatcherThread> folderWatcher_;
  std::unique_ptr<TEmailSenderThread> mailSender_;
  std::unique_ptr<TEmailWatcherThread> mailWatcher_;
  std::unique_ptr<TPopUpKillerThread> popUpKiller_;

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

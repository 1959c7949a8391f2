#include "converter/kernel/ParserThread.h"

#include "converter/kernel/MailSender.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <thread>

#include "converter/config/JobClock.h"
#include "converter/config/ParserKind.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/UtilsProcess.h"
#include "converter/kernel/JobEnd.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/Log.h"
#include "platform/automation.h"
#include "platform/fs.h"
#include "platform/locks.h"
#include "platform/text.h"

namespace kernel {

namespace text = platform::text;

// ---- clock ----------------------------------------------------------------------
namespace {
std::mutex clockMutex;
std::function<Moment()> clockFn;
}  // namespace

Moment Now() {
  std::function<Moment()> fn;
  {
    std::lock_guard<std::mutex> lock(clockMutex);
    fn = clockFn;
  }
  return fn ? fn() : std::chrono::system_clock::now();
}

void SetClock(std::function<Moment()> clock) {
  std::lock_guard<std::mutex> lock(clockMutex);
  clockFn = std::move(clock);
}

int64_t SecondsUsed(const config::JobOptions& job) { return config::SecondsUsed(job, Now()); }

// ---- kinds ------------------------------------------------------------------------
ParserKindTraits TraitsOf(const config::ParserId& parserID) {
  using K = config::ParserKind;
  const K kind = parserID.Folded().Kind();
  ParserKindTraits t;
  if (kind == K::Unknown) {
    t.counted = t.watched = t.convertedDoc = false;
    return t;
  }
  if (config::IsArchive(kind)) {
    t.watched = t.convertedDoc = t.beginScript = false;
    return t;
  }
  if (kind == K::Email) t.convertedDoc = false;
  t.restartFlag = config::RecordOf(kind).Driven();
  return t;
}

// ---- counters -----------------------------------------------------------------------
namespace {
Counters counters;
std::map<config::ParserId, KindCounter> kinds;  // by the identifiers' folded forms
std::vector<FileInfo> progress;
std::map<std::string, std::string> keptMessages;  // message file -> its parts' output root
std::condition_variable threadsCv;
uint64_t jobsEnded = 0;  // under CountersLock
uint64_t jobsFinished = 0;  // under CountersLock
std::condition_variable jobEndCv;
}  // namespace

std::mutex& CountersLock() {
  static std::mutex m;
  return m;
}
Counters& SharedCounters() { return counters; }
KindCounter& KindCounterOf(const config::ParserId& parserID) { return kinds[parserID.Folded()]; }

Counters CountersSnapshot() {
  std::lock_guard<std::mutex> lock(CountersLock());
  return counters;
}

KindCounter KindSnapshot(const config::ParserId& parserID) {
  std::lock_guard<std::mutex> lock(CountersLock());
  return KindCounterOf(parserID);
}

bool WaitForJobThreads(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(CountersLock());
  return threadsCv.wait_for(lock, limit, [] { return counters.RunningThreads <= 0; });
}

namespace {
uint64_t ReadCount(const uint64_t& count) {
  std::lock_guard<std::mutex> lock(CountersLock());
  return count;
}
// Until the count (CountersLock guards it) is no longer seen, the time is
// up or the cancel is set.
void WaitForCountChange(const uint64_t& count, uint64_t seen, std::chrono::milliseconds limit,
                        const std::atomic<bool>* cancel) {
  std::unique_lock<std::mutex> lock(CountersLock());
  jobEndCv.wait_for(lock, limit, [&] { return count != seen || (cancel && *cancel); });
}
}  // namespace

uint64_t JobsEnded() { return ReadCount(jobsEnded); }
void WaitForJobEnd(uint64_t seen, std::chrono::milliseconds limit, const std::atomic<bool>* cancel) {
  WaitForCountChange(jobsEnded, seen, limit, cancel);
}
uint64_t JobsFinished() { return ReadCount(jobsFinished); }
void WaitForJobFinish(uint64_t seen, std::chrono::milliseconds limit, const std::atomic<bool>* cancel) {
  WaitForCountChange(jobsFinished, seen, limit, cancel);
}

void WakeJobEndWaiters() {
  // Under the lock: a waiter between its look at the cancel and its sleep
  // is not missed.
  std::lock_guard<std::mutex> lock(CountersLock());
  jobEndCv.notify_all();
}

void AddToProgressList(const FileInfo& info) {
  progress.push_back(info);
  if (progress.size() == 1) TrayBusyChanged(true);
}

void RemoveFromProgressList(const std::string& /*folder*/, const std::string& fileName) {
  auto it = std::find_if(progress.begin(), progress.end(),
                         [&](const FileInfo& f) { return f.FileName == fileName; });
  if (it != progress.end()) {
    progress.erase(it);
    if (progress.empty()) TrayBusyChanged(false);
  }
  keptMessages.erase(fileName);
}

void KeepMessage(const std::string& messageFile, const std::string& outputRoot) {
  keptMessages[messageFile] = platform::fs::IncludeTrailingSlash(outputRoot);
}

std::string KeptMessageOutput(const std::string& messageFile) {
  auto it = keptMessages.find(messageFile);
  return it == keptMessages.end() ? std::string() : it->second;
}

bool AnyKeptMessageIn(const std::string& folder) {
  // The map is ordered by path: the messages below the folder follow it.
  for (auto it = keptMessages.lower_bound(folder);
       it != keptMessages.end() && it->first.compare(0, folder.size(), folder) == 0; ++it)
    if (it->first.find('/', folder.size()) == std::string::npos) return true;
  return false;
}

bool IsInProgress(const std::string& fileName) {
  const std::string name = platform::fs::ExtractFileName(fileName);
  if (text::LowerCase(name) == "body.html") {
    return std::any_of(progress.begin(), progress.end(),
                       [&](const FileInfo& f) { return text::SameText(f.FileName, fileName); });
  }
  return std::any_of(progress.begin(), progress.end(), [&](const FileInfo& f) {
    return text::SameText(platform::fs::ExtractFileName(f.FileName), name);
  });
}

bool IsSplitUnderWay(const std::string& messageFile) {
  std::lock_guard<std::mutex> lock(CountersLock());
  return KeptMessageOutput(messageFile).empty() &&
         std::any_of(progress.begin(), progress.end(), [&](const FileInfo& f) { return f.FileName == messageFile; });
}

bool IsInProgressLocked(const std::string& fileName) {
  std::lock_guard<std::mutex> lock(CountersLock());
  return IsInProgress(fileName);
}

size_t ProgressListSize() { return progress.size(); }

// ---- the watched list -------------------------------------------------------------------
void ParserThreadList::Add(const std::shared_ptr<TSimpleThread>& t) {
  std::lock_guard<std::mutex> lock(mutex_);
  items_.push_back(t);
}

void ParserThreadList::Remove(const TSimpleThread* t) {
  std::lock_guard<std::mutex> lock(mutex_);
  items_.erase(std::remove_if(items_.begin(), items_.end(), [&](const auto& p) { return p.get() == t; }),
               items_.end());
}

ParserThreadList& ParserThreads() {
  static ParserThreadList list;
  return list;
}

// ---- registry -----------------------------------------------------------------------------
namespace {
std::mutex registryMutex;
std::map<config::ParserKind, ParserFactory> registry;
std::mutex hooksMutex;
// The result mail is the kernel's own; a program may replace it like any hook.
std::shared_ptr<const KernelHooks> hooks = [] {
  KernelHooks h;
  h.MailResult = MailResult;
  return std::make_shared<const KernelHooks>(std::move(h));
}();
}  // namespace

void RegisterParserKind(config::ParserKind kind, ParserFactory factory) {
  std::lock_guard<std::mutex> lock(registryMutex);
  registry[kind] = std::move(factory);
}

ParserFactory FindParserKind(config::ParserKind kind) {
  std::lock_guard<std::mutex> lock(registryMutex);
  auto it = registry.find(kind);
  return it == registry.end() ? ParserFactory{} : it->second;
}

void ClearParserKinds() {
  std::lock_guard<std::mutex> lock(registryMutex);
  registry.clear();
}

void InstallHooks(KernelHooks h) {
  std::lock_guard<std::mutex> lock(hooksMutex);
  hooks = std::make_shared<const KernelHooks>(std::move(h));
}

std::shared_ptr<const KernelHooks> Hooks() {
  std::lock_guard<std::mutex> lock(hooksMutex);
  return hooks;
}

// ---- the thread ------------------------------------------------------------------------------
namespace {

// The threads jobs run on. A job handed over starts on a thread that waits
// for one, woken at once; a thread made for it would have to wait for its
// first turn behind every busy program (the renderers of the other jobs).
// A thread left without a job for a while ends. Never destroyed: threads
// may still wait on it while the program ends.
class JobThreads {
public:
  // Throws std::system_error when no thread is waiting and none can be made.
  void Run(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (idle_ > 0) {
      --idle_;
      jobs_.push_back(std::move(job));
      lock.unlock();
      wake_.notify_one();
      return;
    }
    lock.unlock();
    std::thread([this, first = std::move(job)]() mutable { Loop(std::move(first)); }).detach();
  }

private:
  void Loop(std::function<void()> job) {
    for (;;) {
      job();
      job = nullptr;
      std::unique_lock<std::mutex> lock(mutex_);
      ++idle_;
      // A job handed over meanwhile was counted against this thread's idleness.
      if (!wake_.wait_for(lock, kIdleEnd, [this] { return !jobs_.empty(); })) {
        --idle_;
        return;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
  }
  static constexpr std::chrono::seconds kIdleEnd{60};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  size_t idle_ = 0;
};

JobThreads& Threads() {
  static JobThreads* threads = new JobThreads;
  return *threads;
}

}  // namespace

void RunOnJobThread(std::function<void()> work) { Threads().Run(std::move(work)); }

namespace {

thread_local TSimpleThread* runningJob = nullptr;

// Tells the job's clock of every wait its thread makes for a lock that
// others hold, and moves the thread's call deadlines by the wait.
class JobWaitListener final : public platform::locks::WaitListener {
public:
  explicit JobWaitListener(config::JobClock* clock) : clock_(clock) {}
  void WaitBegins(const void* what) override {
    began_ = std::chrono::steady_clock::now();
    if (clock_) clock_->WaitBegins(what, Now());
  }
  void WaitEnds() override {
    if (clock_) clock_->WaitEnds(Now());
    platform::automation::ExtendCallDeadlines(std::chrono::steady_clock::now() - began_);
  }

private:
  config::JobClock* clock_;
  std::chrono::steady_clock::time_point began_;
};

// The job's slot: its kind's and the total count, lowered once; a waiter
// for a free thread wakes. CountersLock held.
void FreeSlot(const config::JobOptions& job) {
  if (TraitsOf(job.ParserID).counted) {
    KindCounter& k = KindCounterOf(job.ParserID);
    if (k.Running > 0) --k.Running;
    if (k.Running == 0) k.RestartPending = false;
    if (counters.RunningJobs > 0) --counters.RunningJobs;
  }
  ++jobsEnded;
  jobEndCv.notify_all();
}

// The counting at a job's end (its slot too, unless freed before); a
// forced end counts every kind as converted.
void EndCounts(const TSimpleThread& t, const config::JobOptions& job, bool forced, bool slotFreed) {
  const ParserKindTraits traits = TraitsOf(job.ParserID);
  bool counted = false;
  {
    std::lock_guard<std::mutex> lock(CountersLock());
    if (!t.KeepsInProgress()) RemoveFromProgressList(job.InputFolder, job.InputFile);
    if (t.SlotLeft()) {
      if (counters.FinishingJobs > 0) --counters.FinishingJobs;
    } else if (!slotFreed) {
      FreeSlot(job);
    }
    if (traits.convertedDoc && counters.ConversionsUnderWay > 0) --counters.ConversionsUnderWay;
    if (traits.convertedDoc || forced) {
      ++counters.ConvertedDocs;
      counted = true;
    }
    ++jobsFinished;
    jobEndCv.notify_all();
  }
  // At once, not only with the timer's counters: the starter knows the
  // count the instance has reached when it is asked for the restart.
  if (counted) SendStarterCount();
}
}  // namespace

bool DeferJobResult(DeferredResult write, std::string failureLine, int32_t failureCode) {
  TSimpleThread* job = runningJob;
  if (!job || !job->deferCommits_) return false;
  job->deferred_.push_back({std::move(write), std::move(failureLine), failureCode});
  return true;
}

bool TSimpleThread::LeaveSlot() {
  std::lock_guard<std::mutex> lock(CountersLock());
  // Not once the watchdog has claimed the job's end: that end frees it.
  if (slotLeft_ || filed_ || counters.FinishingJobs >= config::Settings()->TotalThreadsLimit) return slotLeft_;
  FreeSlot(dispatched_);
  ++counters.FinishingJobs;
  slotLeft_ = true;
  return true;
}

void TSimpleThread::CommitDeferred() {
  for (DeferredCommit& d : deferred_) {
    std::string why;
    std::optional<platform::fs::AtomicFile> file = d.write(&why);
    if (file && CommitResult(*file, &why)) continue;
    LogLine(d.failureLine + why);
    if (ResultCode == kResultOk) ResultCode = d.failureCode;
  }
  deferred_.clear();
}

TSimpleThread::TSimpleThread(config::JobOptions job) : Job(std::move(job)) {
  const int32_t limit = Job.ParserInfo.ParserTimeout;
  limit_ = limit == 0 ? config::kDefaultParserTimeout : limit;
}

TSimpleThread::~TSimpleThread() = default;

void TSimpleThread::KeepInProgress() {
  keepInProgress_ = true;
  std::lock_guard<std::mutex> lock(CountersLock());
  KeepMessage(Job.InputFile, Job.ORIGOUTPUTFOLDER.empty() ? Job.OutputFolder : Job.ORIGOUTPUTFOLDER);
}

bool TSimpleThread::StopRequested() const {
  return stop_ || TimedOut || config::ApplicationTerminating();
}

int32_t TSimpleThread::TimeLimit() const {
  const int32_t l = limit_;
  return l == kParkedLimit ? savedLimit_.load() : l;
}

int64_t TSimpleThread::SecondsUsed() const { return kernel::SecondsUsed(dispatched_); }

int32_t TSimpleThread::SecondsLeft() const {
  const int64_t left = int64_t(TimeLimit()) - SecondsUsed();
  return left < 0 ? 0 : int32_t(left);
}

bool TSimpleThread::WaitsFor(const void* lock) const {
  return lock && dispatched_.Clock && dispatched_.Clock->WaitingFor() == lock;
}

void TSimpleThread::Park() {
  if (ResultCode == kResultTimedOut) return;
  savedLimit_ = limit_.load();
  limit_ = kParkedLimit;
  while (limit_ == kParkedLimit && !config::ApplicationTerminating())
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

bool TSimpleThread::Parked() const { return limit_ == kParkedLimit; }
void TSimpleThread::RestoreParkedLimit() { limit_ = savedLimit_.load(); }

void TSimpleThread::RequestStop() { stop_ = true; }

bool TSimpleThread::ClaimFiling() {
  bool expected = false;
  return filed_.compare_exchange_strong(expected, true);
}

void TSimpleThread::Run() {
  const ParserKindTraits traits = TraitsOf(dispatched_.ParserID);
  std::shared_ptr<TSimpleThread> self = shared_from_this();
  if (traits.watched) ParserThreads().Add(self);
  ResultCode = kResultStarted;
  // The job's stop reaches every runner this thread waits on.
  platform::process::ScopedThreadHook hook({nullptr, &stop_});
  JobWaitListener waits(dispatched_.Clock.get());
  const platform::locks::ScopedWaitListener listening(&waits);
  runningJob = this;
  try {
    Execute();
  } catch (const std::exception& e) {
    LogLine(std::string(e.what()) + " " + dispatched_.InputFile);
  } catch (...) {
    LogLine("Error: unexpected failure " + dispatched_.InputFile);
  }
  runningJob = nullptr;
  if (ClaimFiling()) {
    // Results still to be named: the next document takes the slot while
    // they go to disk; the job is filed only after them.
    const bool slotFreed = !deferred_.empty();
    if (slotFreed) {
      {
        std::lock_guard<std::mutex> lock(CountersLock());
        if (!slotLeft_) FreeSlot(dispatched_);
      }
      CommitDeferred();
    }
    if (!keepInProgress_) {
      FinishJob(ResultCode, Job);
    } else {
      WaitForOriginal(Job.WorkFolder);
      // The message waits for its parts; only a cluster's claim is held
      // until the merge files it.
      if (Job.SourceLockHandle >= 0 && !config::Settings()->EnableClustering) ::close(Job.SourceLockHandle);
    }
    EndCounts(*this, dispatched_, false, slotFreed);
  }
  // After a forced end nothing of the late return is named.
  deferred_.clear();
  if (traits.watched) ParserThreads().Remove(this);
}

void StartParserThread(std::shared_ptr<TSimpleThread> thread, const config::ParserId& parserID) {
  const ParserKindTraits traits = TraitsOf(parserID);
  {
    std::lock_guard<std::mutex> lock(CountersLock());
    if (traits.counted) {
      ++KindCounterOf(parserID).Running;
      ++counters.RunningJobs;
    }
    if (traits.convertedDoc) ++counters.ConversionsUnderWay;
    ++counters.RunningThreads;
  }
  thread->Job.StartTime = Now();
  thread->Job.Clock = std::make_shared<config::JobClock>();
  thread->Job.ParserID = parserID;
  if (traits.beginScript) RaiseBeginConversion(thread->Job);
  thread->dispatched_ = thread->Job;
  try {
    Threads().Run([thread, settings = config::Settings()] {
      {
        const config::SettingsPin pin(settings);
        thread->Run();
      }
      std::lock_guard<std::mutex> lock(CountersLock());
      --counters.RunningThreads;
      threadsCv.notify_all();
    });
  } catch (const std::system_error& e) {
    // A thread that cannot start undoes its claim and leaves the document
    // where it is, for a later pass.
    LogLine(std::string("Unable to start a job thread: ") + e.what() + " " + thread->Job.InputFile);
    {
      std::lock_guard<std::mutex> lock(CountersLock());
      if (traits.counted) {
        KindCounter& k = KindCounterOf(parserID);
        if (k.Running > 0) --k.Running;
        if (counters.RunningJobs > 0) --counters.RunningJobs;
      }
      if (traits.convertedDoc && counters.ConversionsUnderWay > 0) --counters.ConversionsUnderWay;
      --counters.RunningThreads;
      RemoveFromProgressList(thread->Job.InputFolder, thread->Job.InputFile);
    }
    WaitForOriginal(thread->Job.WorkFolder);
    platform::fs::DeleteTree(thread->Job.WorkFolder);
  }
}

// The watchdog's forced end: the thread is stuck; its own copy of the job
// may be in use, so the job as it was dispatched is filed.
void ForceEndJob(TSimpleThread& t) {
  if (!t.ClaimFiling()) return;
  t.RequestStop();
  FinishJob(t.ResultCode, t.DispatchedJob());
  EndCounts(t, t.DispatchedJob(), true, false);
}

}  // namespace kernel

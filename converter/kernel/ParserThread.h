#pragma once
// What every parser thread shares: the base class, the registry of parser
// kinds, the shared counters, the list of watched threads and the hooks that
// the libraries above the kernel fill in.
//
// A parser kind derives from TSimpleThread and overrides Execute only. The
// kernel runs every other step itself, in this order:
//   start (on the folder watcher's thread): count the job, StartTime := now
//     with a fresh clock of its waits, ParserID := the kind,
//     "onBeginConversion", start the thread;
//   on the job's thread: join the watched list, ResultCode := -1, Execute,
//     file the result (FinishJob on the thread's own Job, as Execute left
//     it), uncount, leave the in-progress list and the watched list.
//   A job whose results were handed over for naming (DeferJobResult) is
//     uncounted as soon as Execute returns, so the next
//     document starts; its thread then writes, flushes and names them and
//     only then files the job and leaves the in-progress list.
// Filing is claimed once: when the watchdog has ended a stuck job by force,
// the late return of Execute files nothing.
//
// What a thread may touch: its Job, its ResultCode, the output folder, its
// work folder. The input document, its ticket, the work folder's removal,
// the counters and the in-progress list belong to the kernel (archive
// parsers may drop documents into the input folder; a split mail message
// calls KeepInProgress).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "converter/config/JobOptions.h"
#include "converter/kernel/RenderInput.h"
#include "platform/fs.h"
#include "platform/locks.h"
#include "platform/process.h"

namespace kernel {

using Moment = std::chrono::system_clock::time_point;

// The kernel's clock; tests replace it to drive time limits without waiting.
Moment Now();
void SetClock(std::function<Moment()> clock);  // empty: the system clock
// Whole seconds of a job's own work by Now() (config::SecondsUsed).
int64_t SecondsUsed(const config::JobOptions& job);

// Result codes shared by the kernel and the parsers.
inline constexpr int32_t kResultOk = 0;
inline constexpr int32_t kResultStarted = -1;   // Execute ran, nothing set a result
inline constexpr int32_t kResultFailedKind = 1;  // unknown or disabled kind
inline constexpr int32_t kResultTimedOut = platform::process::kResultTimedOut;  // time limit or stop
// A time limit that marks a parked thread (asks the watchdog to shut the
// kind's application down, then restores the limit).
inline constexpr int32_t kParkedLimit = -555;

// What the kernel knows of a kind without asking the kind.
struct ParserKindTraits {
  bool counted = true;        // in RunningJobs and the kind's Running
  bool watched = true;        // in ParserThreads, under the watchdog
  bool convertedDoc = true;   // adds to ConvertedDocs when it ends
  bool beginScript = true;    // runs "onBeginConversion"
  bool restartFlag = false;   // has RestartPending (a driven application)
};
ParserKindTraits TraitsOf(const config::ParserId& parserID);

// Writes a result whole into its atomic file, not yet flushed nor named;
// nothing, with the reason in *why, on failure.
using DeferredResult = std::function<std::optional<platform::fs::AtomicFile>(std::string* why)>;

class TSimpleThread : public std::enable_shared_from_this<TSimpleThread> {
public:
  // job: the dispatcher's prepared record (the ticket laid over the folder's
  // settings, WorkFolder made 0700, DocumentFile the work copy, output and
  // originals folders made, ParserInfo and ParserID filled).
  explicit TSimpleThread(config::JobOptions job);
  virtual ~TSimpleThread();
  TSimpleThread(const TSimpleThread&) = delete;
  TSimpleThread& operator=(const TSimpleThread&) = delete;

  // The job's own settings. Only the job's thread changes it while it runs.
  config::JobOptions Job;
  std::atomic<bool> TimedOut{false};
  std::atomic<int32_t> ResultCode{kResultStarted};
  std::atomic<int32_t> TimeoutCount{0};

  // True once the job is to stop: Stop, the watchdog, or the program
  // closing. Execute checks it between steps and then returns.
  bool StopRequested() const;
  // Whole seconds of the job's own work since StartTime: the time it waited
  // for locks and slots that other jobs held is not spent of its limit.
  int64_t SecondsUsed() const;
  // The job's time limit minus SecondsUsed; 0 or less means no time is
  // left. Runners take this as their limit.
  int32_t SecondsLeft() const;
  // Whether the job waits for `lock` now (a null lock: never).
  bool WaitsFor(const void* lock) const;
  // The job's time limit in seconds (ParserInfo.ParserTimeout).
  int32_t TimeLimit() const;
  // Asks the watchdog to shut this kind's application down and waits until
  // it has (used before a result is filed by kinds that must close their
  // application after each job). Returns at once when ResultCode is 259.
  void Park();
  // A split mail message stays in progress until its last part ends: the
  // kernel then files nothing for this thread and keeps the entry.
  // Its output root (Job.ORIGOUTPUTFOLDER, else Job.OutputFolder) is
  // recorded at this call for the parts to be checked against.
  void KeepInProgress();

  // ---- kernel side ----
  // Raises the job's abort flag: every runner the job's thread waits on
  // ends its program (the thread's abort hook).
  void RequestStop();
  // Claims the filing of the job; true exactly once.
  bool ClaimFiling();
  bool Parked() const;
  void RestoreParkedLimit();
  const config::JobOptions& DispatchedJob() const { return dispatched_; }
  bool KeepsInProgress() const { return keepInProgress_; }
  // Whether the job gave its slot away before its end (LeaveSlot).
  // CountersLock held.
  bool SlotLeft() const { return slotLeft_; }
  // Runs the whole thread body (called on the job's own thread).
  void Run();

protected:
  // The kind's own work. Sets ResultCode; may change Job (the end of the job
  // files Job as Execute leaves it). Exceptions are caught and logged.
  virtual void Execute() = 0;
  // Lets DeferJobResult take this job's results: the kind calls it in
  // Execute when nothing of the job reads them again before it is filed.
  void AllowDeferredCommits() { deferCommits_ = true; }
  // Gives the job's slot to the next document while the rest of the job
  // (its hand-on and filing) runs on: the kind calls it once its result is
  // made and what its slot stands for (an application's worker) is given
  // back or about to be. Only while fewer jobs than the total thread limit
  // are past their slot, so that slow after-work never piles up; true when
  // the slot was given.
  bool LeaveSlot();

private:
  struct DeferredCommit {
    DeferredResult write;  // the result written whole, not yet named
    std::string failureLine;
    int32_t failureCode;
  };
  bool deferCommits_ = false;
  std::vector<DeferredCommit> deferred_;
  friend bool DeferJobResult(DeferredResult write, std::string failureLine, int32_t failureCode);
  // Writes (where not done yet), flushes and names the handed-over results,
  // in the order they came.
  void CommitDeferred();
  config::JobOptions dispatched_;  // what a forced end files
  std::atomic<bool> stop_{false};
  std::atomic<bool> filed_{false};
  std::atomic<int32_t> limit_{0};
  std::atomic<int32_t> savedLimit_{0};
  std::atomic<bool> keepInProgress_{false};
  bool slotLeft_ = false;  // under CountersLock
  friend void StartParserThread(std::shared_ptr<TSimpleThread> thread, const config::ParserId& parserID);
};

// Builds the thread of one kind for a prepared job. extra: the matched
// association rule's extra value (the Word parser's open mode).
using ParserFactory =
    std::function<std::shared_ptr<TSimpleThread>(config::JobOptions job, const std::string& extra)>;
// One row of the dispatch table gets its class; registered before Start.
// A row with no class fails its documents with "Unable to convert, no
// <kind> parser in this build: " + path.
void RegisterParserKind(config::ParserKind kind, ParserFactory factory);
// The row of custom parsers (an ID that an entry of the job's parser list bears).
inline constexpr config::ParserKind kCustomParserRow = config::ParserKind::Custom;
ParserFactory FindParserKind(config::ParserKind kind);
// A seam for tests: empties the table between the cases of one program.
void ClearParserKinds();  // tests

// Runs the start steps (count, StartTime and the job's clock, ParserID,
// "onBeginConversion") and starts the thread; the thread's waits for locks
// go to the job's clock. The thread object lives until its body has returned.
void StartParserThread(std::shared_ptr<TSimpleThread> thread, const config::ParserId& parserID);
// Runs work beside the jobs on one of the threads jobs run on (waiting ones
// first). Throws std::system_error when no thread is free and none can be
// made.
void RunOnJobThread(std::function<void()> work);

// A result handed over by the output pipeline on a job thread that allows
// it, still to be written: once the job's slot is free, write makes it whole
// in its atomic file (nothing, with the reason, on failure); the thread then
// flushes it and names it by CommitResult (JobEnd.h) before the job is
// filed, so the input goes only after its result is on disk. Its source must
// outlive the call (a file held open, not a name the job's clean-up
// removes). A failed write or commit logs failureLine + the reason and files
// the job with failureCode unless it had failed already. False on any other
// thread, write not run: the caller writes and commits it itself.
bool DeferJobResult(DeferredResult write, std::string failureLine, int32_t failureCode);

// ---- shared counters (all under CountersLock) ----
struct KindCounter {
  int32_t Running = 0;
  bool RestartPending = false;
};
struct Counters {
  int32_t RunningJobs = 0;
  int32_t ConvertedDocs = 0;
  int32_t RunningMailers = 0;
  int32_t RunningThreads = 0;  // job threads whose body has not returned yet
  // Jobs that gave their slot to the next document and have not ended yet
  // (their hand-on and filing still run).
  int32_t FinishingJobs = 0;
  // Every job not ended yet, in its slot or past it.
  int32_t JobsUnderWay() const { return RunningJobs + FinishingJobs; }
  // Jobs that add to ConvertedDocs when they end, from their start to the
  // moment they do: with ConvertedDocs, what the instance has taken of its
  // limit of conversions, without a gap while a job names its results.
  int32_t ConversionsUnderWay = 0;
};
std::mutex& CountersLock();
Counters& SharedCounters();             // CountersLock held
KindCounter& KindCounterOf(const config::ParserId& parserID);  // CountersLock held; in any letter case
// Copies taken under the lock.
Counters CountersSnapshot();
KindCounter KindSnapshot(const config::ParserId& parserID);
// Waits until every job thread's body has returned or the time is up.
bool WaitForJobThreads(std::chrono::milliseconds limit);
// How many jobs have ended (their counts lowered) so far. A waiter for a
// free thread takes it before a look at the counts and then waits, at most
// limit, until it changes: a job that ended meanwhile ends the wait at once.
uint64_t JobsEnded();
// A set cancel ends the wait too, once WakeJobEndWaiters follows its setting.
void WaitForJobEnd(uint64_t seen, std::chrono::milliseconds limit, const std::atomic<bool>* cancel = nullptr);
// How many jobs have ended whole so far: filed, their results named, out of
// every count (a job that left its slot early ends here later). A waiter for
// the last job under way takes it before its look at the counts.
uint64_t JobsFinished();
void WaitForJobFinish(uint64_t seen, std::chrono::milliseconds limit, const std::atomic<bool>* cancel = nullptr);
void WakeJobEndWaiters();

// ---- the in-progress list (all under CountersLock) ----
struct FileInfo {
  std::string Folder;    // the watched root folder
  std::string FileName;  // the document's full path
};
void AddToProgressList(const FileInfo& info);
// The first entry of exactly that path goes; nothing when none matches.
void RemoveFromProgressList(const std::string& folder, const std::string& fileName);
// "body.html" compares whole paths (ignoring case), any other document its
// file name: two documents of one name never run at once.
bool IsInProgress(const std::string& fileName);
// How many documents are in progress (CountersLock held; tests check that
// every finished job left the list).
size_t ProgressListSize();
// Takes CountersLock itself.
bool IsInProgressLocked(const std::string& fileName);
// A mail message kept in progress (KeepInProgress) until the end of its last
// part, with the folder its parts' results lie below (the thread's
// ORIGOUTPUTFOLDER, else its OutputFolder). The record goes with the
// message's in-progress entry. Empty: no such message is kept.
void KeepMessage(const std::string& messageFile, const std::string& outputRoot);
std::string KeptMessageOutput(const std::string& messageFile);
// Whether a kept message lies directly in folder (its path, ending in "/").
bool AnyKeptMessageIn(const std::string& folder);
// A mail message in progress that its split has not kept yet: its parts
// folder waits, as it does while the split's lock file is there (the split
// may not have written it yet). Takes CountersLock itself.
bool IsSplitUnderWay(const std::string& messageFile);

// ---- the watched threads ----
class ParserThreadList {
public:
  std::mutex& Lock() { return mutex_; }
  // Under Lock():
  std::vector<std::shared_ptr<TSimpleThread>>& Items() { return items_; }
  void Add(const std::shared_ptr<TSimpleThread>& t);
  void Remove(const TSimpleThread* t);

private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<TSimpleThread>> items_;
};
ParserThreadList& ParserThreads();

// ---- hooks filled from above (all optional; an empty hook does nothing) ----
struct KernelHooks {
  // Renders a parser's PostScript, EPS or PDF into the job's target.
  std::function<int32_t(RenderInput inputType, const std::string& inputFile,
                        config::JobOptions job, bool verbose)>
      ProduceJobOutput;
  // Runs a job event script ("onBeginConversion", "onConverted", "onError").
  std::function<void(const std::string& eventName, config::JobOptions& job)> RunJobScript;
  std::function<void(const config::JobOptions& job, int32_t code)> MailResult;
  std::function<void(config::JobOptions& job, int32_t result)> FinishFetchedMailPart;
  // Installation: stores the Enabled flags of the applications found.
  std::function<void()> DetectInstalledApplications;
  std::function<void()> InstallAutoCADPlotterConfigs;
  std::function<void()> EnsureDesignReviewPrinter;
  std::function<void()> InstallDWGTrueViewProfile;
  // At the start of a converting role, once the settings are read: the
  // applications that keep workers ready start them (beside the caller).
  std::function<void()> WarmApplications;
  // Before the start reports its input folders: waits (bounded) until the
  // workers being started are up, so that no document of a first batch
  // waits for them.
  std::function<void()> AwaitApplications;
};
// Installed before Start; readers take the current set.
void InstallHooks(KernelHooks hooks);
std::shared_ptr<const KernelHooks> Hooks();

}  // namespace kernel

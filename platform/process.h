#pragma once
// Starting outside programs and waiting for them.
//
// Programs are started from an argument vector, never through a shell. Each
// child gets stdin from /dev/null, no descriptor of ours but the ones named
// here, and a process group of its own, so that a time-out or an abort ends
// everything it started. Every live child is registered with its program
// name: "ending a program by name" only ever reaches our own children.
//
// Exit statuses on this system carry 8 bits, but callers expect 32-bit
// results. Our own programs therefore hand their full result back through a
// pipe named in TESSALINE_RESULT_FD; a value read there wins over the exit
// status, and without one the 8-bit status is sign-extended.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::process {

// Name of the environment variable that carries the result channel.
inline constexpr const char* kResultFdVariable = "TESSALINE_RESULT_FD";

// ---- result codes every runner reports ---------------------------------------
// A run ended at its time limit (the "still active" code).
inline constexpr int32_t kResultTimedOut = 259;
// A run ended because its abort flag was raised (the "cancelled" code).
inline constexpr int32_t kResultAborted = 1223;
// The program could not be started.
inline constexpr int32_t kResultStartFailed = -1;
// A document command whose output writer was aborted.
inline constexpr int32_t kResultWriterAborted = -777;
// The limit of a run that names none (or names 0 or less): a run is never
// unbounded.
inline constexpr int32_t kDefaultTimeLimitSeconds = 600;

// ---- the calling thread's message pump and abort flag ------------------------
// Each thread may install a pump (called while it waits, so a window keeps
// its queue moving) and an abort flag (a raised flag ends its waits). Both
// belong to the installing thread only: a window's pump never runs on a
// worker, and a worker's flag never ends another thread's wait.
struct ThreadHook {
  std::function<void()> pump;
  const std::atomic<bool>* abort = nullptr;
};
// Replaces the calling thread's hook and returns the previous one.
ThreadHook SetThreadHook(ThreadHook hook);
// Installs a hook for the lifetime of the object, then restores the previous.
class ScopedThreadHook {
public:
  explicit ScopedThreadHook(ThreadHook hook) : previous_(SetThreadHook(std::move(hook))) {}
  ~ScopedThreadHook() { SetThreadHook(std::move(previous_)); }
  ScopedThreadHook(const ScopedThreadHook&) = delete;
  ScopedThreadHook& operator=(const ScopedThreadHook&) = delete;

private:
  ThreadHook previous_;
};
// Runs the calling thread's pump, if it has one.
void PumpMessages();
// The calling thread's abort flag (nullptr when none) and whether it is raised.
// A seam for tests: they check that a new thread starts without a flag.
const std::atomic<bool>* ThreadAbortFlag();
bool AbortRequested();

struct StartOptions {
  // Current folder of the child; empty: ours. It must exist.
  std::string workFolder;
  // "NAME=value" entries added to (or replacing those of) our environment.
  std::vector<std::string> extraEnvironment;
  // When set, stdout and stderr of the child go to this file, created or
  // truncated (mode 0600 for a new file). Else the child shares ours.
  std::string outputFile;
  // Pass a result channel to the child.
  bool resultChannel = true;
  // Our descriptors the child gets as 3, 4, ... in this order (a pipe
  // protocol that expects fixed numbers); the result channel follows them.
  // They stay open here; the caller closes its copies.
  std::vector<int> passDescriptors;
  // The child is killed when the thread that started it ends (the converter
  // killed outright included). A child that outlives the job that asks for
  // it is started through StartLasting instead, or without this.
  bool endWithParent = true;
  // Words run before argv: a tool that confines the program and then
  // executes it in its own place (a resource limit, a namespace). The child
  // is still known by argv[0]'s name.
  std::vector<std::string> launcher;
  // Leave the child in our process group instead of one of its own: a
  // helper program's tool then ends with the helper when the helper's
  // caller ends the helper's group. A time-out or abort ends the child alone.
  bool callerGroup = false;
};

enum class Outcome {
  kExited,       // code: the channel's value, else the sign-extended status
  kSignaled,     // code: the signal number
  kTimedOut,     // the time limit ran out; the group was killed
  kAborted,      // the abort flag was raised; the group was killed
  kStartFailed,  // code: errno of the failed start
};

struct Result {
  Outcome outcome = Outcome::kStartFailed;
  int32_t code = 0;
  bool fromChannel = false;  // code came through the result channel
};

struct WaitOptions {
  // Whole seconds; 0 or less waits without a limit.
  int32_t timeLimitSeconds = 0;
  // Polled between looks; when it reads true, the group is killed.
  const std::atomic<bool>* abort = nullptr;
  // Called once per poll interval while the child runs.
  std::function<void()> onPoll;
  int pollIntervalMs = 100;
  // Also end on the calling thread's abort flag and run its pump each poll.
  bool threadHook = false;
};

// The wait of the runners: limited (kDefaultTimeLimitSeconds when the limit
// is 0 or less), ending on the calling thread's abort flag and running its
// pump meanwhile.
WaitOptions ThreadWait(int32_t timeLimitSeconds, int pollIntervalMs = 100);
// The wait of Child::Wait over any kind of end: ended(ms) waits up to ms for
// the end and says whether it came; kill ends what runs. kExited once it has
// ended, else kTimedOut or kAborted after kill.
Outcome WaitForEnd(const std::function<bool(int ms)>& ended, const std::function<void()>& kill,
                   const WaitOptions& options);
// The runners' result of a finished wait: the exit code; kResultTimedOut,
// kResultAborted; kResultStartFailed when the program could not start;
// signalled the code given (the runners differ there).
int32_t ResultCode(const Result& result, int32_t signalledCode = -1);

// A started child. Move-only. A child dropped without a finished wait has
// its group killed and is reaped, so nothing we start outlives its owner
// unnoticed.
class Child {
public:
  Child() = default;
  ~Child();
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  // errno of a failed start (0 when started).
  int StartError() const { return startError_; }
  pid_t Pid() const { return pid_; }  // also the id of its process group
  // A seam for tests: the name the child was started under.
  const std::string& Name() const { return name_; }
  bool Finished() const { return finished_; }

  // Waits for the child (see WaitOptions). Once finished, returns the same
  // result again. For a child that never started: kStartFailed.
  Result Wait(const WaitOptions& options = {});
  // SIGKILL to the child's whole process group (while it is unreaped).
  void KillGroup();
  // Lets a started child go on alone: it is no longer ours to end or reap.
  // Only for a program opened for the user by a start that ends at once
  // (the child then passes to the system, which reaps it).
  void Detach();

private:
  friend Child Start(const std::vector<std::string>& argv, const StartOptions& options);
  void Reap();
  void Release();

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int resultFd_ = -1;
  int startError_ = 0;
  bool ownGroup_ = true;
  bool finished_ = false;
  Result result_;
  std::string name_;
};

// Starts argv[0] (searched in PATH when it holds no "/") with argv.
Child Start(const std::vector<std::string>& argv, const StartOptions& options = {});
// Starts the child as Start does, but from a thread that lasts as long as the
// program: the parent-death signal (endWithParent) is tied to the thread that
// starts a child, so a child shared beyond the job that asks for it (a
// pool's worker) started from the job's thread would be killed when that job
// ends. Started here, it ends with the program, a program killed outright
// included.
Child StartLasting(const std::vector<std::string>& argv, const StartOptions& options = {});
// The environment a child started with these options gets: ours, with
// extraEnvironment added or replacing, without a result channel.
std::vector<std::string> ChildEnvironment(const StartOptions& options);
// Start and wait in one step.
Result Run(const std::vector<std::string>& argv, const StartOptions& options = {},
           const WaitOptions& wait = {});

// Program's full name: itself when it holds a "/", else the first
// executable file of that name in PATH's folders; nothing when none is.
std::optional<std::string> FindProgram(std::string_view program);

// The name a child is registered under: the file-name part of its program,
// without a ".exe" ending.
std::string ProgramName(std::string_view program);

struct LiveChild {
  pid_t pid;
  std::string name;
};
// Our children that have not been reaped yet.
std::vector<LiveChild> LiveChildren();
// Kills the process group of each of our live children whose program name
// equals name ignoring case (".exe" ignored on both sides); a child left in
// our group is killed alone. Returns how many children were signalled.
int KillChildrenByName(std::string_view name);

// Process groups that outlive a killed program: while a folder is set, every
// child's group is recorded there (one small file per group, named by its
// id and holding the leader's start time) until the child is reaped. The
// next run ends the groups a killed run left recorded: only a group whose
// leader still is the very process recorded (same id and start time), so a
// reused id never reaches a stranger. Returns how many groups were ended,
// the workers (children started to outlive the job that asked for them:
// through StartLasting or without endWithParent) apart from the others; the
// records are removed either way.
struct EndedGroups {
  int workers = 0;
  int others = 0;
};
void RecordGroupsIn(const std::string& folder);
EndedGroups EndRecordedGroups(const std::string& folder);

// ---- the child's side of the result channel -------------------------------
// Reads TESSALINE_RESULT_FD once, removes it from the environment (so that
// our own children never see it) and keeps the descriptor when it is a pipe.
// Call it early in main, before any thread or child is started; the other
// calls below take the channel themselves if needed. Returns whether a
// channel is present.
bool TakeResultChannel();
// Writes the full 32-bit result as decimal text. False when there is no
// channel or the write fails. Only the first report counts.
bool ReportResult(int32_t result);
// Reports the result and exits with its low 8 bits as status.
[[noreturn]] void ExitWithResult(int32_t result);

}  // namespace platform::process

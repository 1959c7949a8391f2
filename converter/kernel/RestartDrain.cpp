#include "converter/kernel/RestartDrain.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "converter/config/ProgramSettings.h"
#include "converter/config/StarterService.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/Log.h"
#include "converter/kernel/MailSender.h"
#include "converter/kernel/ParserThread.h"

namespace kernel {

namespace {

// Once asked, the gate stays shut until the instance ends: a count cleared
// from the window meanwhile must not start a job the restart would cut.
std::atomic<bool> restartAsked{false};
// The log says once that the limit of conversions holds jobs back.
std::atomic<bool> holdingSaid{false};
// The log says once that the starter could not be asked.
std::atomic<bool> unreachedSaid{false};

// The failed jobs in a row that reached their limit, and that limit; held
// from the end of the job that reached it until the restart.
std::atomic<bool> errorsHold{false};
std::mutex errorsMutex;
int32_t errorsFailures = 0, errorsLimit = 0;  // under errorsMutex

constexpr std::string_view kPartsSuffix = ".files/";
constexpr std::string_view kHolding = ": no new job is taken; Tessaline restarts when the jobs under way have ended";

bool StarterCounts() {
  static const bool counts = [] {
    const char* value = std::getenv(config::kStarterCountsVariable);
    return value && std::string(value) == "1";
  }();
  return counts;
}

std::string LimitText(int64_t allowed) { return "LimitConversions=" + std::to_string(allowed); }
std::string ErrorsLimitText(int32_t limit) { return "LimitConsecutiveErrors=" + std::to_string(limit); }

bool Reaches(const Counters& c, int64_t allowed) {
  return allowed > 0 && int64_t(c.ConvertedDocs) + c.ConversionsUnderWay >= allowed;
}

// What this instance may convert before its restart: [Main]
// LimitConversions as the settings hold it now (a reload counts at once),
// when the starter acts on it (it says so in the instance's environment);
// 0: no limit.
int64_t ConversionsAllowed() {
  return ServiceRole && StarterCounts() ? std::max(0, config::Settings()->LimitConversions) : 0;
}

}  // namespace

void ConsecutiveErrorsReached(int32_t failures, int32_t limit) {
  if (!StarterCounts()) {
    // No starter of ours drives this instance: nothing will restart it, so
    // holding jobs back would only let one sender's failures stop everyone's
    // conversions. The request goes out for whatever starter listens.
    LogLine(std::to_string(failures) + " consecutive conversion errors!!! Restarting Tessaline...");
    SendToBox(config::kStarterBoxName, config::kStarterRestartMessage);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(errorsMutex);
    if (errorsHold) return;
    errorsFailures = failures;
    errorsLimit = limit;
    errorsHold = true;
  }
  LogLine("Consecutive errors limit reached (" + ErrorsLimitText(limit) + ")" + std::string(kHolding));
}

bool NewJobsHeld() {
  if (restartAsked || errorsHold) return true;
  const int64_t allowed = ConversionsAllowed();
  return allowed > 0 && Reaches(CountersSnapshot(), allowed);
}

bool IsPartsFolderOfKeptMessage(std::string_view folder) {
  if (folder.size() <= kPartsSuffix.size() || !folder.ends_with(kPartsSuffix)) return false;
  const std::string message(folder.substr(0, folder.size() - kPartsSuffix.size()));
  std::lock_guard<std::mutex> lock(CountersLock());
  return !KeptMessageOutput(message).empty();
}

bool HoldsKeptMessage(std::string_view folder) {
  const std::string path(folder);
  std::lock_guard<std::mutex> lock(CountersLock());
  return AnyKeptMessageIn(path);
}

RestartGate LookAtRestartGate() {
  if (restartAsked) return RestartGate::RestartAsked;
  const int64_t allowed = ConversionsAllowed();
  const bool errors = errorsHold;
  if (allowed <= 0 && !errors) return RestartGate::Open;
  int32_t converted = 0;
  bool reached = false, drained = false;
  {
    // One look at all of it: the sender takes a success mail from the queue
    // and counts it running under this lock, so the mail is seen queued or
    // running. A mail still queued would be dropped by the instance's end.
    std::lock_guard<std::mutex> lock(CountersLock());
    const Counters& c = SharedCounters();
    converted = c.ConvertedDocs;
    reached = Reaches(c, allowed);
    drained = ProgressListSize() == 0 && c.JobsUnderWay() == 0 && c.ConversionsUnderWay == 0 &&
              c.RunningMailers == 0 && MailQueue().Size() == 0;
  }
  if (!reached && !errors) return RestartGate::Open;
  if (reached && !holdingSaid.exchange(true))
    LogLine("Conversion limit reached (" + LimitText(allowed) + ")" + std::string(kHolding));
  if (!drained) return RestartGate::Draining;
  int32_t failures = 0, limit = 0;
  if (errors) {
    std::lock_guard<std::mutex> lock(errorsMutex);
    failures = errorsFailures;
    limit = errorsLimit;
  }
  // Each limit reached, in the words of the request's reason.
  std::vector<std::string> after;
  if (reached) after.push_back(std::to_string(converted) + " conversions (" + LimitText(allowed) + ")");
  if (errors)
    after.push_back(std::to_string(failures) + " consecutive conversion errors (" + ErrorsLimitText(limit) + ")");
  // A request that did not go out is sent again by the next pass: shut for
  // good without it, the instance would idle with its gate closed.
  // The count first: the last job's own may still be on its way, and the
  // starter names the reason by the count it has when asked.
  SendStarterCount();
  if (!SendToBox(config::kStarterBoxName, config::kStarterRestartMessage)) {
    if (!unreachedSaid.exchange(true))
      LogLine("Unable to reach the starter to restart Tessaline after " +
              (after.size() > 1 ? after[0] + " and " + after[1] : after[0]) + "; asking again until it is reached");
    return RestartGate::Draining;
  }
  restartAsked = true;
  if (reached) LogLine("Restarting Tessaline after " + after[0]);
  if (errors) LogLine(std::to_string(failures) + " consecutive conversion errors!!! Restarting Tessaline...");
  return RestartGate::RestartAsked;
}

}  // namespace kernel

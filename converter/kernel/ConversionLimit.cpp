#include "converter/kernel/ConversionLimit.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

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
// The log says once that the limit holds jobs back.
std::atomic<bool> holdingSaid{false};
// The log says once that the starter could not be asked.
std::atomic<bool> unreachedSaid{false};

constexpr std::string_view kPartsSuffix = ".files/";

bool StarterCounts() {
  static const bool counts = [] {
    const char* value = std::getenv(config::kStarterCountsVariable);
    return value && std::string(value) == "1";
  }();
  return counts;
}

std::string LimitText(int64_t allowed) { return "LimitConversions=" + std::to_string(allowed); }

bool Reaches(const Counters& c, int64_t allowed) {
  return allowed > 0 && int64_t(c.ConvertedDocs) + c.ConversionsUnderWay >= allowed;
}

}  // namespace

int64_t ConversionsAllowed() {
  return ServiceRole && StarterCounts() ? std::max(0, config::Settings()->LimitConversions) : 0;
}

bool ConversionLimitReached() {
  if (restartAsked) return true;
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

ConversionGate LookAtConversionLimit() {
  if (restartAsked) return ConversionGate::RestartAsked;
  const int64_t allowed = ConversionsAllowed();
  if (allowed <= 0) return ConversionGate::Open;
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
  if (!reached) return ConversionGate::Open;
  if (!drained) {
    if (!holdingSaid.exchange(true))
      LogLine("Conversion limit reached (" + LimitText(allowed) +
              "): no new job is taken; Tessaline restarts when the jobs under way have ended");
    return ConversionGate::Draining;
  }
  const std::string after = std::to_string(converted) + " conversions (" + LimitText(allowed) + ")";
  // A request that did not go out is sent again by the next pass: shut for
  // good without it, the instance would idle with its gate closed.
  if (!SendToBox(config::kStarterBoxName, config::kStarterRestartMessage)) {
    if (!unreachedSaid.exchange(true))
      LogLine("Unable to reach the starter to restart Tessaline after " + after + "; asking again until it is reached");
    return ConversionGate::Draining;
  }
  restartAsked = true;
  LogLine("Restarting Tessaline after " + after);
  return ConversionGate::RestartAsked;
}

}  // namespace kernel

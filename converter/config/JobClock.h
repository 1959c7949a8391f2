#pragma once
// The time a job spends on its own work: from its start, less every wait for
// a lock that other jobs held meanwhile, so a document that waits its turn
// behind others still has its whole time limit for itself. One clock is
// shared by every copy of a job's settings: the parser, the output pipeline
// and the watchdog read the same time.
#include <cstdint>
#include <mutex>

#include "converter/config/JobOptions.h"
#include "converter/config/Utils.h"

namespace config {

class JobClock {
public:
  // The job's thread begins or ends a wait for `what` at the moment `at`.
  void WaitBegins(const void* what, Moment at);
  void WaitEnds(Moment at);
  // The waits up to `at`, the one under way included.
  Moment::duration Waited(Moment at) const;
  // The lock the job waits for now; null while it waits for none.
  const void* WaitingFor() const;

private:
  mutable std::mutex mutex_;
  Moment::duration waited_{};
  bool waiting_ = false;
  Moment since_{};
  const void* what_ = nullptr;
};

// Whole seconds a job has spent on its own work by `now`, never negative:
// from its start, less the waits its clock holds (a job without a clock
// has waited for nothing).
int64_t SecondsUsed(Moment start, const JobClock* clock, Moment now);
// The same for the job's StartTime and Clock, by `now` or the system's clock.
int64_t SecondsUsed(const JobOptions& job, Moment now);
int64_t SecondsUsed(const JobOptions& job);

}  // namespace config

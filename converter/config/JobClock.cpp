/*
 * Adds up a job's lock waits under one mutex, so threads sharing the clock read consistent
 * figures, and subtracts them from the elapsed time.
 */
#include "converter/config/JobClock.h"

#include <algorithm>
#include <chrono>

namespace config {

void JobClock::WaitBegins(const void* what, Moment at) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Waits do not nest: a second begin keeps the first start and lock.
  if (waiting_) return;
  waiting_ = true;
  since_ = at;
  what_ = what;
}

void JobClock::WaitEnds(Moment at) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!waiting_) return;
  waiting_ = false;
  // A clock set back during the wait adds zero, not a negative time.
  waited_ += std::max(at - since_, Moment::duration::zero());
  what_ = nullptr;
}

Moment::duration JobClock::Waited(Moment at) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waited_ + (waiting_ ? std::max(at - since_, Moment::duration::zero()) : Moment::duration::zero());
}

const void* JobClock::WaitingFor() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return what_;
}

int64_t SecondsUsed(Moment start, const JobClock* clock, Moment now) {
  Moment::duration used = now - start;
  if (clock) used -= clock->Waited(now);
  // 100 s elapsed less 30.5 s waited gives 69: fractions are cut off.
  return std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(used).count());
}

int64_t SecondsUsed(const JobOptions& job, Moment now) { return SecondsUsed(job.StartTime, job.Clock.get(), now); }
int64_t SecondsUsed(const JobOptions& job) { return SecondsUsed(job, std::chrono::system_clock::now()); }

}  // namespace config

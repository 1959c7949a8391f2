#pragma once
// The watchdog that enforces every job's time limit, the shutdown of a
// driven application kind, and the timer thread.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "converter/kernel/ParserThread.h"

namespace kernel {

// Passes a job's late end: files it, uncounts it, takes it off the lists.
void ForceEndJob(TSimpleThread& thread);
// One pass over the running parser threads.
void WatchdogPass();
// Closes the windows, ends the processes and frees the lock of one kind.
void ShutDownParserKind(const config::ParserId& parserID);

// A thread that runs a step every interval until it is ended.
class TTickThread {
public:
  TTickThread(std::function<void()> step, std::chrono::milliseconds interval);
  ~TTickThread();
  void Terminate();

private:
  std::function<void()> step_;
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool terminated_ = false;
  std::thread thread_;
};

}  // namespace kernel

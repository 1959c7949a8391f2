#pragma once
// Helpers of the benchmark programs: timing one run of a program and
// taking its peak memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace tessabench {

// Seconds for one run of argv (no shell; output discarded); status receives
// the exit status, -1 when the program did not exit normally.
struct RunStats {
  double seconds = 0;
  long peakKiB = 0;  // the child's peak resident set
  int status = -1;   // exit status, -1 when it did not exit normally
};

// One run of argv (no shell; output discarded) with its time and the peak
// resident memory the kernel recorded for it.
inline RunStats MeasureRun(const std::vector<std::string>& argv) {
  std::vector<char*> words;
  for (const std::string& w : argv) words.push_back(const_cast<char*>(w.c_str()));
  words.push_back(nullptr);
  std::fflush(nullptr);
  RunStats stats;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    freopen("/dev/null", "w", stdout);
    execv(words[0], words.data());
    _exit(127);
  }
  int raw = 0;
  struct rusage usage {};
  wait4(pid, &raw, 0, &usage);
  stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stats.peakKiB = usage.ru_maxrss;
  stats.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return stats;
}

inline double TimeRun(const std::vector<std::string>& argv, int* status = nullptr) {
  const RunStats stats = MeasureRun(argv);
  if (status) *status = stats.status;
  return stats.seconds;
}

}  // namespace tessabench

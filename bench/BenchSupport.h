#pragma once
// Helpers of the benchmark programs: timing one run of a program and
// taking its peak memory, and paired runs of two programs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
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
// One run of argv (no shell; output discarded) with its time and exit
// status. The child is spawned without a copy of this process's memory map
// (as vfork does): a fork would cost the time to copy the page tables of a
// bench that has made large fixtures, and add it to every short run. Such a
// child's peak memory includes this process's, though; with Memory the child
// is forked instead, for a peak resident set that is its own.
inline RunStats MeasureRun(const std::vector<std::string>& argv, bool memory = false) {
  std::vector<char*> words;
  for (const std::string& w : argv) words.push_back(const_cast<char*>(w.c_str()));
  words.push_back(nullptr);
  std::fflush(nullptr);
  RunStats stats;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (memory) {
    pid = fork();
    if (pid == 0) {
      freopen("/dev/null", "w", stdout);
      execv(words[0], words.data());
      _exit(127);
    }
  } else {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, words[0], &actions, nullptr, words.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return stats;
  }
  int raw = 0;
  struct rusage usage {};
  wait4(pid, &raw, 0, &usage);
  stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stats.peakKiB = memory ? usage.ru_maxrss : 0;
  stats.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return stats;
}

inline double TimeRun(const std::vector<std::string>& argv, int* status = nullptr) {
  const RunStats stats = MeasureRun(argv);
  if (status) *status = stats.status;
  return stats.seconds;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Medians of paired runs, and the peak memory and last exit status of each
// side.
struct Paired {
  double ours = 0, theirs = 0, ratio = 0;
  long oursKiB = 0, theirsKiB = 0;
  int oursStatus = 0, theirsStatus = 0;
};

// Runs both sides Pairs times, ours then theirs, so that a busy machine
// weighs on both alike; the ratio is the median of the pairs' ratios. Fresh
// folders are emptied before each run. Before each run the file system of
// Flush (or of the first fresh folder) is flushed, outside the time, so that
// no run waits for the data an earlier one left: vrimg makes a split's
// pieces durable, and that flush would otherwise take the other side's
// files along. With Memory one more run of each side takes its peak memory.
inline Paired MeasurePaired(const std::vector<std::string>& ours, const std::vector<std::string>& theirs,
                            const std::vector<std::string>& fresh, int pairs, std::string flush = {},
                            bool memory = false) {
  if (flush.empty() && !fresh.empty()) flush = fresh.front();
  auto clean = [&] {
    for (const std::string& folder : fresh) {
      std::filesystem::remove_all(folder);
      std::filesystem::create_directories(folder);
    }
    if (!flush.empty())
      if (const int fd = ::open(flush.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
      }
  };
  std::vector<double> a, b, ratios;
  Paired p;
  for (int i = 0; i < pairs; ++i) {
    clean();
    const RunStats x = MeasureRun(ours);
    clean();
    const RunStats y = MeasureRun(theirs);
    a.push_back(x.seconds);
    b.push_back(y.seconds);
    ratios.push_back(x.seconds / y.seconds);
    p.oursStatus = x.status;
    p.theirsStatus = y.status;
  }
  if (memory) {
    clean();
    p.oursKiB = MeasureRun(ours, true).peakKiB;
    clean();
    p.theirsKiB = MeasureRun(theirs, true).peakKiB;
  }
  p.ours = Median(a);
  p.theirs = Median(b);
  p.ratio = Median(ratios);
  return p;
}

}  // namespace tessabench

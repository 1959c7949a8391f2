#pragma once
// Helpers of the benchmark programs: timing one run of a program.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace tessabench {

// Seconds for one run of argv (no shell; output discarded); status receives
// the exit status, -1 when the program did not exit normally.
inline double TimeRun(const std::vector<std::string>& argv, int* status = nullptr) {
  std::vector<char*> words;
  for (const std::string& w : argv) words.push_back(const_cast<char*>(w.c_str()));
  words.push_back(nullptr);
  std::fflush(nullptr);  // the child must not print our buffered lines again
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    freopen("/dev/null", "w", stdout);
    execv(words[0], words.data());
    _exit(127);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tessabench

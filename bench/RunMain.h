#pragma once
// The converter of the `make run` layout for the benchmarks that time it as
// a user runs it: scripts/run-main on a root of the benchmark's own.
#include "platform/fs.h"
#include "platform/process.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace tessabench {

inline double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Starts run-main on root, its output in outputFile, and waits (at most five
// minutes) for its banner. A child that did not get there is not started
// (the message names the benchmark and the output to read).
inline platform::process::Child StartRunMain(const std::string& root, const std::string& outputFile,
                                             const char* bench) {
  platform::process::StartOptions so;
  so.resultChannel = false;
  so.outputFile = outputFile;
  so.extraEnvironment = {"TESSALINE_RUN_ROOT=" + root};
  platform::process::Child run =
      platform::process::Start({"/bin/bash", std::string(TESSA_SOURCE_DIR) + "/scripts/run-main", TESSA_BINARY_DIR}, so);
  const auto started = std::chrono::steady_clock::now();
  while (platform::fs::ReadFile(outputFile, 1 << 20).value_or("").find("Input folders:") == std::string::npos) {
    if (Seconds(started) > 300) {
      std::fprintf(stderr, "%s: the converter did not start (see %s)\n", bench, outputFile.c_str());
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return run;
}

}  // namespace tessabench

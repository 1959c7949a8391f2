#pragma once
// What the helper programs share: running one outside tool from an argument
// vector (no shell) with its standard output in a file, placing a finished
// output under its final name only once it is complete, and printing to the
// default queue until the print system is done with the job.
#include "platform/fs.h"
#include "platform/process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace helpers {

// Runs argv[0] (searched in PATH) and returns its exit code; -1 when it
// could not start, did not exit by itself or outran the time limit (0 or
// less: the runners' default). The tool stays in our process group, so the
// converter ending this helper at the job's limit ends the tool too.
// outputFile: its standard output and error (created 0600), else ours.
// environment: variables ("NAME=value") the tool gets beside ours.
inline int RunTool(const std::vector<std::string>& argv, const std::string& outputFile = {},
                   int32_t timeLimitSeconds = 0, std::vector<std::string> environment = {}) {
  platform::process::StartOptions options;
  options.outputFile = outputFile;
  options.extraEnvironment = std::move(environment);
  options.resultChannel = false;
  options.callerGroup = true;
  const platform::process::Result run =
      platform::process::Run(argv, options, platform::process::ThreadWait(timeLimitSeconds));
  if (run.outcome == platform::process::Outcome::kStartFailed)
    std::fprintf(stderr, "%s: cannot start %s\n", program_invocation_short_name, argv[0].c_str());
  return run.outcome == platform::process::Outcome::kExited ? run.code : -1;
}

// A non-empty temporary file becomes `target`, never replacing one there;
// anything else is removed.
inline bool PlaceComplete(const std::string& temporary, const std::string& target) {
  struct stat st;
  if (::stat(temporary.c_str(), &st) == 0 && st.st_size > 0 && platform::fs::RenameNoReplace(temporary, target))
    return true;
  platform::fs::DeleteFile(temporary);
  return false;
}

// The result through the converter's result channel and the exit status.
inline int Finish(int code) {
  platform::process::ReportResult(code);
  return code & 0xFF;
}

// A path that no tool can take for an option.
inline std::string SafePath(const std::string& path) { return !path.empty() && path[0] == '-' ? "./" + path : path; }

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether the print system lists the job among those of the given state.
inline bool Listed(const std::string& job, const char* which, const std::string& scratch) {
  if (RunTool({"lpstat", "-W", which, "-o"}, scratch) != 0) return false;
  std::istringstream lines(ReadAll(scratch));
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, job.size() + 1, job + " ") == 0) return true;
  return false;
}

// Prints to the default queue and waits until the job has left it; true when
// it completed.
inline bool PrintAndWait(const std::string& file, const std::string& title) {
  const std::string scratch = file + ".lp";
  const int rc = RunTool({"lp", "-t", title, file}, scratch);
  const std::string answer = ReadAll(scratch);
  const std::string marker = "request id is ";
  const size_t at = answer.find(marker);
  if (rc != 0 || at == std::string::npos) {
    platform::fs::DeleteFile(scratch);
    return false;
  }
  const std::string job = answer.substr(at + marker.size(), answer.find(' ', at + marker.size()) - at - marker.size());
  // The converter ends this program at the job's limit.
  while (Listed(job, "not-completed", scratch)) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const bool done = Listed(job, "completed", scratch);
  platform::fs::DeleteFile(scratch);
  return done;
}

}  // namespace helpers

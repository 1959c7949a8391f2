#pragma once
// An installation root of its own for each test: registry hive, program
// folder and default folders in a fresh temporary folder.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/process.h"
#include "tests/support/TestSupport.h"

namespace kerneltest {

// A file that may not be there (yet): empty.
inline std::string ReadAll(const std::string& path) { return tessatest::TryReadWholeFile(path).value_or(""); }
inline void WriteAll(const std::string& path, const std::string& data) { tessatest::WriteWholeFile(path, data); }
// The names in a folder that may not be there (yet).
inline std::vector<std::string> Names(const std::string& folder) {
  return platform::fs::DirectoryExists(folder) ? tessatest::FolderEntries(folder) : std::vector<std::string>{};
}

// Waits (polling) until the condition holds or the limit passes.
template <class F>
bool WaitFor(F condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

class Root {
public:
  Root() : folder_("kernel-test-") {
    path = std::filesystem::canonical(folder_.path()).string() + "/";
    for (const char* f : {"registry/HKLM", "registry/HKCU", "modules", "LogFiles", "temp", "configs/locks"})
      std::filesystem::create_directories(path + f);
    WriteAll(path + "registry/HKLM/hive.reg", "[SOFTWARE\\Varnel\\Tessaline]\n\"Path\"=\"" + path +
                                                  "\"\n\"LOGS_PATH\"=\"" + path + "LogFiles/\"\n\"TEMP\"=\"" + path +
                                                  "temp/\"\n");
    setenv("TESSALINE_REGISTRY", (path + "registry").c_str(), 1);
  }
private:
  tessatest::TempFolder folder_;

public:
  std::string In() const { return path + "DEF_FOLDERS/IN/"; }
  std::string Out() const { return path + "DEF_FOLDERS/OUT/"; }
  std::string Error() const { return path + "DEF_FOLDERS/ERROR/"; }
  std::string WorkRoot() const { return path + "temp/VRTL/"; }
  // What jobs left in the work root (the records of helper groups aside).
  std::vector<std::string> JobFolders() const { return JobFoldersIn(WorkRoot()); }
  static std::vector<std::string> JobFoldersIn(const std::string& workRoot) {
    std::vector<std::string> names = Names(workRoot);
    std::erase(names, ".groups");
    return names;
  }
  std::string Log() const {
    std::string all;
    for (const std::string& n : Names(path + "LogFiles/")) all += ReadAll(path + "LogFiles/" + n);
    return all;
  }
  std::string path;
};

// A program run in the background, ended (SIGKILL to its group) when dropped.
struct Server {
  platform::process::Child child;
  std::string output;
  int Wait(int limitSeconds = 120) {
    platform::process::WaitOptions w;
    w.timeLimitSeconds = limitSeconds;
    const platform::process::Result r = child.Wait(w);
    return r.outcome == platform::process::Outcome::kExited ? r.code : -1000 - int(r.outcome);
  }
};

inline Server StartProgram(const std::vector<std::string>& argv, const std::string& output,
                           std::vector<std::string> env = {}) {
  platform::process::StartOptions o;
  o.outputFile = output;
  o.resultChannel = false;
  o.extraEnvironment = std::move(env);
  return Server{platform::process::Start(argv, o), output};
}

}  // namespace kerneltest

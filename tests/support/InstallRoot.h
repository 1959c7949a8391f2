#pragma once
// An installation root of its own for each test: registry hive, program
// folder and default folders in a fresh temporary folder.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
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

// Places a finished file in a watched folder under its name at once (written
// beside it under a name no watcher takes, then renamed).
inline void Drop(const std::string& folder, const std::string& name, const std::string& data) {
  WriteAll(folder + ".drop.tmp", data);
  ASSERT_EQ(std::rename((folder + ".drop.tmp").c_str(), (folder + name).c_str()), 0);
}

// Opens the way to folder for every account: the test's own folders from
// the temporary root down to folder, each at least 0711 (entered, not
// listed or written).
inline void OpenWayTo(const std::string& folder, const std::string& base) {
  const std::string top = platform::fs::ExtractFilePath(platform::fs::ExcludeTrailingSlash(base));
  for (std::string up = folder; up.size() > top.size() && up.starts_with(top);
       up = platform::fs::ExtractFilePath(platform::fs::ExcludeTrailingSlash(up))) {
    struct stat st {};
    ASSERT_EQ(::stat(up.c_str(), &st), 0) << up;
    ASSERT_EQ(::chmod(up.c_str(), (st.st_mode & 07777) | 0711), 0) << up;
  }
}

// The way opened, and every account may write into folder itself: another
// account's side of a test, run with setpriv.
inline void OpenToEveryone(const std::string& folder, const std::string& base) {
  OpenWayTo(folder, base);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
}

// Waits (polling) until the condition holds or the scaled limit passes.
template <class F>
bool WaitFor(F condition, std::chrono::milliseconds limit) {
  return tessatest::WaitUntil(condition, limit);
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
    // The office suite's workers, started with the converter, keep their
    // profiles here: no job's.
    std::erase(names, "office");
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
    w.timeLimitSeconds = tessatest::ScaledSeconds(limitSeconds);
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

// Another account that keeps shared locks on the converter's lock files.
// It reaches only files left readable by an earlier version (a role's own
// file is 0600); it lists in ".refused" beside its flag the ones it could
// not open, and writes ".held" once it holds all the others (then it waits
// to be ended; with none to hold it ends at once).
inline Server Intruder(const std::string& flag, const std::vector<std::string>& locks) {
  static const char* kScript = R"(import fcntl, os, struct, sys, time
flag = sys.argv[1]
kept = []
for path in sys.argv[2:]:
    try:
        fd = os.open(path, os.O_RDONLY)
    except OSError:
        open(flag + ".refused", "a").write(path + "\n")
        continue
    fcntl.flock(fd, fcntl.LOCK_SH)
    ofd = os.open(path, os.O_RDONLY)
    # The record locks wait until the holder of the role has gone.
    while True:
        try:
            fcntl.lockf(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)
            fcntl.fcntl(ofd, fcntl.F_OFD_SETLK, struct.pack("hhqqi4x", fcntl.F_RDLCK, 0, 0, 0, 0))
            break
        except OSError:
            time.sleep(0.01)
    kept += [fd, ofd]
if kept:
    open(flag + ".held", "w").write("held\n")
    time.sleep(3600)
)";
  std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                "/usr/bin/python3", "-c", kScript, flag};
  argv.insert(argv.end(), locks.begin(), locks.end());
  return StartProgram(argv, flag + ".out");
}

// True while the process is there and no zombie.
inline bool IsLiveProcess(pid_t pid) {
  const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The pids of the processes whose command line holds word (zombies aside).
inline std::vector<pid_t> LivePidsWithArgument(const std::string& word) {
  std::vector<pid_t> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string cmd = ReadAll(e.path().string() + "/cmdline");
    std::replace(cmd.begin(), cmd.end(), '\0', ' ');
    if (cmd.find(word) == std::string::npos) continue;
    const pid_t pid = pid_t(std::atoi(e.path().filename().c_str()));
    if (IsLiveProcess(pid)) out.push_back(pid);
  }
  return out;
}

// The converter of the `make run` layout (scripts/run-main), started on a
// root of its own. `settings` are lines of tessaline.ini written before the
// first start (a section named there must say "Enabled=1" itself: the
// layout enables only the kinds whose section is missing).
struct RunningConverter {
  // environment: further variables of the script ("NAME=value").
  explicit RunningConverter(const std::string& settings = "", std::vector<std::string> environment = {})
      : extraEnvironment(std::move(environment)) {
    std::filesystem::create_directories(root);
    WriteAll(root + "tessaline.ini", "[Main]\r\nCreateLogFiles=1\r\n" + settings);
    Start();
  }
  // Starts it (again) on the same root.
  void Start() {
    std::vector<std::string> env = extraEnvironment;
    env.push_back("TESSALINE_RUN_ROOT=" + root);
    run = StartProgram({"/bin/bash", std::string(TESSA_SOURCE_DIR) + "/scripts/run-main", TESSA_BINARY_DIR}, output,
                       env);
  }
  // The value of a variable in the environment the script gives the
  // programs it starts, read from the running converter's; empty without one.
  std::string ConverterEnvironment(const std::string& name) const {
    const pid_t pid = ConverterPid();
    if (pid == 0) return {};
    const std::string all = ReadAll("/proc/" + std::to_string(pid) + "/environ");
    const std::string key = name + "=";
    for (size_t at = 0; at < all.size();) {
      const size_t end = std::min(all.find('\0', at), all.size());
      if (all.compare(at, key.size(), key) == 0) return all.substr(at + key.size(), end - at - key.size());
      at = end + 1;
    }
    return {};
  }
  // True while the renderer works on a job of this root.
  bool Rendering() const {
    for (pid_t pid : LivePidsWithArgument(root + "temp/VRTL/")) {
      std::string cmd = ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
      if (cmd.find("-dNOPAUSE") != std::string::npos) return true;
    }
    // A run of the resident renderer is a fork of it, with its command line:
    // it renders once it stands in a job's work folder.
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      std::error_code error;
      const std::filesystem::path exe = std::filesystem::read_symlink(e.path() / "exe", error);
      if (error || exe.filename() != "ghostmill") continue;
      const std::string cwd = std::filesystem::read_symlink(e.path() / "cwd", error).string();
      if (!error && cwd.rfind(root + "temp/VRTL/", 0) == 0 &&
          IsLiveProcess(pid_t(std::atoi(e.path().filename().c_str()))))
        return true;
    }
    return false;
  }
  // True while the script runs.
  bool ScriptRunning() const { return IsLiveProcess(run.child.Pid()); }
  bool Ready() {
    return WaitFor([&] { return ReadAll(output).find("Input folders:") != std::string::npos; },
                   std::chrono::seconds(90));
  }
  std::string In() const { return root + "DEF_FOLDERS/IN/"; }
  std::string Out() const { return root + "DEF_FOLDERS/OUT/"; }
  std::string Error() const { return root + "DEF_FOLDERS/ERROR/"; }
  std::string Orig() const { return root + "DEF_FOLDERS/ORIG/"; }
  std::string Log() const {
    std::string log;
    for (const std::string& n : Names(root + "LogFiles/")) log += ReadAll(root + "LogFiles/" + n);
    return log;
  }
  // How many jobs of the document in the input folder have been filed, by
  // their end lines.
  size_t Filed(const std::string& name) const {
    const std::string log = Log();
    return tessatest::Occurrences(log, "] End converting: " + In() + name + " | ") +
           tessatest::Occurrences(log, "] Error converting: " + In() + name + " | ");
  }
  // Whether every one of the documents has been filed exactly once.
  bool EachFiledOnce(const std::vector<std::string>& names) const {
    for (const std::string& name : names)
      if (Filed(name) != 1) return false;
    return true;
  }
  // The converter's own process (run-main's child).
  pid_t ConverterPid() const {
    const std::vector<pid_t> pids = LivePidsWithArgument(root + "tessaline -service");
    return pids.empty() ? 0 : pids.front();
  }
  // Stops the converter; it must end cleanly and without a sanitizer report.
  void Stop() {
    ::kill(run.child.Pid(), SIGTERM);
    EXPECT_EQ(run.Wait(60), 0);
    const std::string printed = ReadAll(output);
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
      EXPECT_EQ(printed.find(report), std::string::npos) << printed;
  }

  Root base;
  std::string root = base.path + "run/";
  std::string output = base.path + "run.out";
  std::vector<std::string> extraEnvironment;
  Server run;
};

// A one-page PostScript document that keeps the renderer busy for the given
// seconds of its own clock before it draws: a job long enough to be cut
// short, which still ends when left alone.
inline std::string LongPostScript(int seconds) {
  return "%!PS-Adobe-3.0\n/t0 realtime def\n{ realtime t0 sub " + std::to_string(seconds * 1000) +
         " ge { exit } if } loop\n/Helvetica findfont 24 scalefont setfont\n72 700 moveto (Long) show showpage\n";
}

// A recording systemctl first in PATH: every call leaves its arguments in
// Calls(). The PATH with it is Path().
struct RecordingSystemctl {
  RecordingSystemctl() {
    std::filesystem::create_directories(folder.path() + "bin");
    WriteAll(folder.path() + "bin/systemctl", "#!/bin/sh\necho \"$@\" >> '" + folder.path() + "calls'\nexit 0\n");
    std::filesystem::permissions(folder.path() + "bin/systemctl", std::filesystem::perms(0755));
  }
  std::string Path() const {
    const char* path = std::getenv("PATH");
    return folder.path() + "bin:" + (path ? path : "/usr/bin:/bin");
  }
  std::string Calls() const { return ReadAll(folder.path() + "calls"); }
  tessatest::TempFolder folder{"systemctl-"};
};

}  // namespace kerneltest

// tessafake: a recording stand-in for outside programs.
//
// Tests install this one program under any name (symlink or copy) and drive
// it with a script file named by TESSAFAKE_SCRIPT. The script holds one
// section per name the program may be called under (the file-name part of
// argv[0]); "[*]" serves every name without a section of its own.
//
//   # comment
//   [gs]
//   log=/tmp/x/calls.log        where the call is recorded (default: $TESSAFAKE_LOG)
//   env=VRIMG_OPENPWD           also record this variable (repeatable)
//   fds=1                       also record the open descriptors
//   create=$arg:-sOutputFile=   create (or truncate) a file holding "<name>\n"
//   copy=$1 -> /tmp/x/copy.pdf  copy a file
//   stdout=some text            write a line to stdout (stderr= likewise)
//   sleep=2                     sleep (seconds, fractions allowed)
//   run=child                   run this program again under another name and wait
//   spawn=child                 the same without waiting (it stays in our process group)
//   result=-777                 hand a 32-bit result back through the result channel
//   exit=3                      exit status (default: low 8 bits of result, else 0)
//
// The settings (log, env, fds) hold for the whole call; the actions run in
// the order written. A path or text may be written as "$N" (argument N),
// "$arg:PREFIX" (the rest of the first argument that starts with PREFIX) or
// "$env:NAME"; anything else is taken as it stands.
//
// Each call appends one record to the log in a single write:
//   [name]  pid=N  cwd=PATH  arg=A (one a line, from argv[1])
//   env=NAME=value or noenv=NAME  fd=N
// A line break inside a value is written as \n, a backslash as \\.
//
// A script fault (unreadable file, unknown key, missing argument) is told on
// stderr and ends the program with status 120.
#include "platform/process.h"
#include "platform/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kScriptFault = 120;

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "tessafake: %s\n", what.c_str());
  std::exit(kScriptFault);
}

struct Line {
  std::string key;
  std::string value;
};

// The lines of the section for name, or of "[*]" when name has none.
std::vector<Line> LoadSection(const std::string& file, const std::string& name) {
  std::ifstream in(file);
  if (!in) Fault("cannot read script " + file);
  std::vector<Line> own, any;
  std::vector<Line>* current = nullptr;
  bool foundOwn = false;
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string line = platform::text::TrimLeft(raw);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      std::string section = platform::text::Trim(line);
      if (section.back() != ']') Fault(file + ":" + std::to_string(number) + ": bad section line");
      section = section.substr(1, section.size() - 2);
      if (section == name) {
        current = &own;
        foundOwn = true;
      } else if (section == "*") {
        current = &any;
      } else {
        current = nullptr;
      }
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) Fault(file + ":" + std::to_string(number) + ": expected key=value");
    if (current) current->push_back({platform::text::Trim(line.substr(0, eq)), line.substr(eq + 1)});
  }
  return foundOwn ? own : any;
}

std::string Resolve(const std::string& value, int argc, char** argv) {
  if (value.size() >= 2 && value[0] == '$') {
    std::string_view ref(value);
    ref.remove_prefix(1);
    if (ref.substr(0, 4) == "arg:") {
      std::string_view prefix = ref.substr(4);
      for (int i = 1; i < argc; ++i) {
        std::string_view a(argv[i]);
        if (a.substr(0, prefix.size()) == prefix) return std::string(a.substr(prefix.size()));
      }
      Fault("no argument starts with " + std::string(prefix));
    }
    if (ref.substr(0, 4) == "env:") {
      const char* v = std::getenv(std::string(ref.substr(4)).c_str());
      if (!v) Fault("variable " + std::string(ref.substr(4)) + " is not set");
      return v;
    }
    if (auto n = platform::text::TryStrToInt(ref); n && ref.find_first_not_of("0123456789") == std::string_view::npos) {
      if (*n < 0 || *n >= argc) Fault("argument " + value + " is missing");
      return argv[*n];
    }
  }
  return value;
}

std::string Escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::vector<int> OpenDescriptors() {
  std::vector<int> fds;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return fds;
  int own = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = std::atoi(e->d_name);
    if (fd != own) fds.push_back(fd);
  }
  ::closedir(d);
  return fds;
}

void AppendRecord(const std::string& log, const std::string& record) {
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) Fault("cannot open log " + log);
  bool ok = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
  ::close(fd);
  if (!ok) Fault("cannot write log " + log);
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) Fault("cannot write " + path);
}

pid_t StartSelf(const std::string& name) {
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) Fault("cannot find own program");
  self[n] = '\0';
  std::string arg0 = name;
  char* args[] = {arg0.data(), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, self, nullptr, nullptr, args, environ) != 0) Fault("cannot start " + name);
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = argc > 0 ? platform::process::ProgramName(argv[0]) : "tessafake";
  const char* script = std::getenv("TESSAFAKE_SCRIPT");
  std::vector<Line> lines;
  if (script && *script) lines = LoadSection(script, name);

  // Settings first: the record shows the call as it arrived.
  std::string log = std::getenv("TESSAFAKE_LOG") ? std::getenv("TESSAFAKE_LOG") : "";
  std::vector<std::string> envNames;
  bool recordFds = false;
  for (const auto& l : lines) {
    if (l.key == "log") log = Resolve(l.value, argc, argv);
    else if (l.key == "env") envNames.push_back(platform::text::Trim(l.value));
    else if (l.key == "fds") recordFds = l.value != "0";
  }
  std::ostringstream record;
  record << "[" << Escape(name) << "]\n" << "pid=" << ::getpid() << "\n";
  char cwd[4096];
  record << "cwd=" << Escape(::getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
  for (int i = 1; i < argc; ++i) record << "arg=" << Escape(argv[i]) << "\n";
  for (const auto& n : envNames) {
    const char* v = std::getenv(n.c_str());
    if (v) record << "env=" << n << "=" << Escape(v) << "\n";
    else record << "noenv=" << n << "\n";
  }
  if (recordFds)
    for (int fd : OpenDescriptors()) record << "fd=" << fd << "\n";

  platform::process::TakeResultChannel();
  if (!log.empty()) AppendRecord(log, record.str());

  std::optional<int> exitStatus;
  std::optional<int32_t> result;
  for (const auto& l : lines) {
    const std::string& k = l.key;
    if (k == "log" || k == "env" || k == "fds") continue;
    if (k == "create") {
      WriteFile(Resolve(l.value, argc, argv), name + "\n");
    } else if (k == "copy") {
      size_t arrow = l.value.find(" -> ");
      if (arrow == std::string::npos) Fault("copy needs SOURCE -> TARGET");
      std::string src = Resolve(l.value.substr(0, arrow), argc, argv);
      std::ifstream in(src, std::ios::binary);
      if (!in) Fault("cannot read " + src);
      std::ostringstream content;
      content << in.rdbuf();
      WriteFile(Resolve(l.value.substr(arrow + 4), argc, argv), content.str());
    } else if (k == "stdout" || k == "stderr") {
      std::FILE* f = k == "stdout" ? stdout : stderr;
      std::fprintf(f, "%s\n", Resolve(l.value, argc, argv).c_str());
      std::fflush(f);
    } else if (k == "sleep") {
      auto s = platform::text::TryStrToFloat(l.value);
      if (!s || *s < 0 || *s > 86400) Fault("bad sleep " + l.value);
      std::this_thread::sleep_for(std::chrono::duration<double>(*s));
    } else if (k == "run" || k == "spawn") {
      pid_t pid = StartSelf(platform::text::Trim(l.value));
      if (k == "run") {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }
    } else if (k == "result") {
      auto v = platform::text::TryStrToInt(l.value);
      if (!v || *v < INT32_MIN || *v > INT32_MAX) Fault("bad result " + l.value);
      result = static_cast<int32_t>(*v);
      platform::process::ReportResult(*result);
    } else if (k == "exit") {
      auto v = platform::text::TryStrToInt(l.value);
      if (!v) Fault("bad exit " + l.value);
      exitStatus = static_cast<int>(*v & 0xFF);
    } else {
      Fault("unknown key " + k);
    }
  }
  std::fflush(stdout);
  return exitStatus ? *exitStatus : result ? (*result & 0xFF) : 0;
}

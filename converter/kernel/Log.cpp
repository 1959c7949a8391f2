/*
 * Takes log lines and status values to where the process's role needs them: the day's file,
 * standard error, another instance's message box or a window's sink. LogLine chooses the way by
 * its code; main lines pass through WriteLogFile, which names the file with FormatDateTime and
 * keeps one descriptor open under LogFileLock. Status lines are tagged text that SendToBox sends
 * and ParseStatusMessage takes apart. The debug dump gathers counters and threads under their own
 * locks first and takes the log file lock only to append the finished text.
 */
#include "converter/kernel/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>

#include "converter/config/Messenger.h"
#include "converter/config/ParserKind.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/StarterService.h"
#include "converter/config/Utils.h"
#include "converter/kernel/Kernel.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"

namespace kernel {

namespace text = platform::text;
namespace fs = platform::fs;

namespace {

// Guards both queueSink and traySink. Callers copy the sink under it and call the copy after
// letting go, so a sink may log or set a new sink without waiting on itself; a call already under
// way can still reach the old sink after a change.
std::mutex sinkMutex;
std::function<void(int, const std::string&)> queueSink;

std::tm LocalParts(Moment moment) {
  // localtime_r fills the caller's own struct, where localtime would share one buffer between the
  // threads that log.
  const std::time_t t = std::chrono::system_clock::to_time_t(moment);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::string Pad(int value, int width) {
  // Fills up with zeros but never cuts: 7 at width 2 gives "07", while 12 at width 1 stays "12".
  std::string s = std::to_string(value);
  while (int(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

// Runs of one letter, read ignoring case.
size_t RunLength(std::string_view p, size_t i) {
  size_t n = 1;
  while (i + n < p.size() && std::tolower(static_cast<unsigned char>(p[i + n])) ==
                                 std::tolower(static_cast<unsigned char>(p[i])))
    ++n;
  return n;
}

}  // namespace

std::string FormatDateTime(std::string_view p, Moment moment, bool englishNames) {
  static constexpr const char* kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static constexpr const char* kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                                "July",    "August",   "September", "October", "November", "December"};
  static constexpr const char* kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  const auto& regional = text::Regional();
  const std::tm tm = LocalParts(moment);
  const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count() % 1000);
  std::string out;
  // Separators and quoted text leave this alone, so in "h:mm" the colon does not hide the hour and
  // "mm" still reads as minutes. In "h:nn m" the "n" comes between, and "m" is the month.
  char lastCode = 0;  // the letter of the previous letter code
  for (size_t i = 0; i < p.size();) {
    const char c = char(std::tolower(static_cast<unsigned char>(p[i])));
    // Both designators are tested before the single letters and separators; otherwise the "m" in
    // them would be read as a month or a minute and the "/" as the date separator.
    if (text::StartsText("ampm", p.substr(i))) {
      out += englishNames ? (tm.tm_hour < 12 ? "AM" : "PM") : tm.tm_hour < 12 ? regional.timeAMString : regional.timePMString;
      i += 4;
      lastCode = 'a';
      continue;
    }
    if (text::StartsText("am/pm", p.substr(i))) {
      // This form gives the fixed lower-case texts, whatever the regional settings or englishNames
      // say.
      out += tm.tm_hour < 12 ? "am" : "pm";
      i += 5;
      lastCode = 'a';
      continue;
    }
    if (c == '"' || c == '\'') {
      // The closing quote must be the same character as the opening one, so the other kind can
      // stand inside. Without a closing quote the rest of the pattern is copied as text.
      const size_t close = p.find(p[i], i + 1);
      out.append(p.substr(i + 1, (close == std::string_view::npos ? p.size() : close) - i - 1));
      i = close == std::string_view::npos ? p.size() : close + 1;
      continue;
    }
    if (c == '/' || c == ':') {
      out += c == '/' ? regional.dateSeparator : regional.timeSeparator;
      ++i;
      continue;
    }
    const size_t n = RunLength(p, i);
    switch (c) {
      case 'd':
        if (n >= 4)
          out += englishNames ? kLongDays[tm.tm_wday] : regional.longDayNames[size_t(tm.tm_wday)];
        else if (n == 3)
          out += englishNames ? kShortDays[tm.tm_wday] : regional.shortDayNames[size_t(tm.tm_wday)];
        else
          out += Pad(tm.tm_mday, int(n));
        break;
      case 'm':
        // Right after an hour, "m" and "mm" are the minutes.
        if (n <= 2 && lastCode == 'h')
          out += Pad(tm.tm_min, int(n));
        else if (n >= 4)
          out += englishNames ? kLongMonths[tm.tm_mon] : regional.longMonthNames[size_t(tm.tm_mon)];
        else if (n == 3)
          out += englishNames ? kShortMonths[tm.tm_mon] : regional.shortMonthNames[size_t(tm.tm_mon)];
        else
          out += Pad(tm.tm_mon + 1, int(n));
        break;
      case 'y':
        // One or two letters give two digits and three or more give four: 2007 becomes "07" for
        // "yy" and "2007" for "yyyy".
        out += n <= 2 ? Pad((tm.tm_year + 1900) % 100, 2) : Pad(tm.tm_year + 1900, 4);
        break;
      case 'h': {
        // The 12-hour clock when a designator follows before the next hour.
        const std::string_view rest = p.substr(i + n);
        size_t designator = text::PosText("ampm", rest);
        designator = std::min(designator, text::PosText("am/pm", rest));
        // Only a designator before the next hour code counts for this hour, so a pattern with two
        // times can show one on each clock. With "h:nn ampm", hour 14 becomes 2 and hour 0 becomes
        // 12; without the designator they stay 14 and 0.
        const size_t nextHour = rest.find_first_of("hH");
        int hour = tm.tm_hour;
        if (designator != std::string_view::npos && (nextHour == std::string_view::npos || designator < nextHour))
          hour = hour % 12 == 0 ? 12 : hour % 12;
        out += Pad(hour, n >= 2 ? 2 : 1);
        break;
      }
      case 'n':
        out += Pad(tm.tm_min, n >= 2 ? 2 : 1);
        break;
      case 's':
        out += Pad(tm.tm_sec, n >= 2 ? 2 : 1);
        break;
      case 'z':
        out += n >= 3 ? Pad(ms, 3) : std::to_string(ms);
        break;
      default:
        // Unknown characters are copied in their own case, the whole run at once.
        out.append(p.substr(i, n));
        break;
    }
    if (std::isalpha(static_cast<unsigned char>(c))) lastCode = c;
    i += n;
  }
  return out;
}

std::string LongTimeText(Moment moment) { return FormatDateTime("h:nn:ss ampm", moment); }
std::string ShortDateText(Moment moment) { return FormatDateTime("m/d/yyyy", moment); }

std::string LogFileName(Moment moment) {
  const auto paths = config::ProgramPaths();
  std::string pattern = text::Trim(paths->LOGS_NAME);
  if (pattern.empty()) pattern = "YYYYMMDD";
  std::string name = FormatDateTime(pattern, moment);
  // A slash left in the name would be taken as a folder. With "/" as the regional separator, the
  // pattern "m/d/yyyy" on 5 March 2024 gives "3_5_2024.log".
  for (char& c : name)
    if (c == '/') c = '_';
  std::string folder = paths->LOGS_PATH;
  if (folder.empty()) folder = fs::IncludeTrailingSlash(paths->Path) + "LogFiles/";
  // LOGS_PATH is joined as it stands, so it has to end in a slash already.
  return folder + name + ".log";
}

namespace {

// The log file stays open between lines (under LogFileLock): it is opened
// again when the day's name changes or when the file at the name is no
// longer the one open, moved away by a rotation or deleted.
struct OpenLogFile {
  std::string path;
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
};
OpenLogFile openLog;

// The caller must hold LogFileLock and must not close the descriptor it gets, since openLog keeps
// it for the next line. Returns -1 when the file can't be opened.
int LogFileDescriptor(const std::string& file) {
  struct stat st;
  // The name is looked up for each line, because a descriptor goes on writing to a file that was
  // renamed or deleted. Device and inode together tell whether the name still leads to the open
  // file.
  if (openLog.fd >= 0 && openLog.path == file && ::lstat(file.c_str(), &st) == 0 && st.st_dev == openLog.dev &&
      st.st_ino == openLog.ino)
    return openLog.fd;
  if (openLog.fd >= 0) ::close(openLog.fd);
  // Cleared before the new open, so that a failure below leaves no closed descriptor number behind
  // and the next line tries again.
  openLog = {};
  fs::ForceDirectories(fs::ExtractFilePath(file));
  // O_APPEND puts each write at the current end of the file, and O_NOFOLLOW makes the open fail
  // when the name itself is a symbolic link.
  const int fd = fs::OpenFile(file, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0644);
  if (fd < 0) return -1;
  // The identity is taken from the descriptor, not from the name, which could already lead to
  // another file by now.
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return -1;
  }
  openLog = {file, fd, st.st_dev, st.st_ino};
  return fd;
}

}  // namespace

void WriteLogFile(std::string_view line) {
  if (ConfigRole || !config::Settings()->CreateLogFiles) return;
  if (text::Trim(line).empty()) return;
  try {
    const Moment now = std::chrono::system_clock::now();
    std::lock_guard<std::mutex> lock(LogFileLock());
    const int fd = LogFileDescriptor(LogFileName(now));
    // The descriptor is not closed here; it stays in openLog.
    if (fd >= 0) config::AppendUtf8Line(fd, "[" + LongTimeText(now) + "] " + std::string(line));
  } catch (...) {
  }
}

std::vector<std::string> LogFileTail(Moment moment, size_t maxLines) {
  constexpr off_t kTailBytes = 256 * 1024;
  std::vector<std::string> lines;
  const int fd = fs::OpenRegularFile(LogFileName(moment), nullptr, /*noFollow=*/true);
  if (fd < 0) return lines;
  struct stat st{};
  std::string tail;
  if (::fstat(fd, &st) == 0) {
    // For a file of 300 KiB this starts at 44 KiB and reads the last 256 KiB; a smaller file is
    // read from 0. The size is fixed here, so lines appended later are left out.
    const off_t from = std::max<off_t>(0, st.st_size - kTailBytes);
    tail.resize(size_t(st.st_size - from));
    const ssize_t got = ::pread(fd, tail.data(), tail.size(), from);
    tail.resize(got > 0 ? size_t(got) : 0);
    // A read that starts inside a line drops that part.
    if (from > 0) tail.erase(0, std::min(tail.size(), tail.find('\n') + 1));
  }
  ::close(fd);
  size_t at = 0;
  while (at < tail.size()) {
    size_t end = tail.find('\n', at);
    if (end == std::string::npos) end = tail.size();
    std::string line = tail.substr(at, end - at);
    // Lines end in CR LF and the split is at LF, so the CR is taken off here. Empty lines are
    // dropped and do not count towards maxLines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    at = end + 1;
  }
  // The oldest lines go first: of 500 lines with maxLines 200, the first 300 are removed.
  if (lines.size() > maxLines) lines.erase(lines.begin(), lines.end() - std::ptrdiff_t(maxLines));
  return lines;
}

bool HasErrorWord(std::string_view line) {
  // Entries must be in lower case, because the line is lowered before the search. The blanks
  // belong to the match: they keep "error" from being found in the middle of a longer word such as
  // "terrors".
  static const char* const kWords[] = {"error ",     " error",  "is not enabled",     "you don't have ",
                                       "invalid ",   "except ", "not enough ",        "cannot open file ",
                                       "warning. ",  "unknown file type: ", "please edit: ", "unable "};
  const std::string lower = text::LowerCase(line);
  for (const char* w : kWords)
    if (lower.find(w) != std::string::npos) return true;
  return false;
}

void SetQueueViewSink(std::function<void(int, const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  queueSink = std::move(sink);
}

namespace {
std::function<void(bool)> traySink;
}

void SetTrayAnimationSink(std::function<void(bool)> sink) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  traySink = std::move(sink);
}

void TrayBusyChanged(bool busy) {
  if (ServiceRole) return;
  std::function<void(bool)> sink;
  {
    std::lock_guard<std::mutex> lock(sinkMutex);
    sink = traySink;
  }
  if (sink) sink(busy);
}

void LogLine(std::string_view input, int code) {
  try {
    std::string line(input);
    // One call must stay one line, both in the file and in the line-based status protocol. Each
    // character is replaced by itself, so a CR LF pair becomes two blanks.
    for (char& c : line)
      if (c == '\r' || c == '\n') c = ' ';
    switch (code) {
      case kLogMain:
      case kLogMainToo:
        WriteLogFile(line);
        // The configuration role sends nothing here, as the box addressed is its own. WriteLogFile
        // makes the same check for itself.
        if (!ConfigRole) {
          if (ServiceRole && !text::Trim(line).empty()) {
            const std::string out = "[" + LongTimeText(std::chrono::system_clock::now()) + "] " + line + "\n";
            // The result is taken only to be dropped: a closed or full standard error must not
            // disturb the job that logs.
            [[maybe_unused]] auto n = ::write(STDERR_FILENO, out.data(), out.size());
          }
          SendToBox(kConfigBox, "#updatelog1# " + line);
        }
        break;
      case kLogErrorView:
        if (!ConfigRole) SendToBox(kConfigBox, "#updateerror5# " + line);
        break;
      case kQueueAdd:
      case kQueueRemove:
        if (!ServiceRole) {
          std::function<void(int, const std::string&)> sink;
          {
            std::lock_guard<std::mutex> lock(sinkMutex);
            sink = queueSink;
          }
          if (sink) sink(code, line);
        }
        break;
      default:
        break;
    }
  } catch (...) {
  }
}

void InstallLogSeam() {
  // The second argument is ignored, so each line from the lower layers is logged as a main line.
  platform::log::SetSink([](std::string_view line, int) { LogLine(line, kLogMain); });
}

// ---- status protocol ----------------------------------------------------------------------
std::optional<StatusMessage> ParseStatusMessage(std::string_view line) {
  static const std::pair<const char*, int> kTags[] = {
      {"#updatelog0# ", 0},      {"#updatelog1# ", 1},         {"#addfile# ", 2},
      {"#removefile# ", 3},      {"#updateerror4# ", 4},       {"#updateerror5# ", 5},
      {"#startstop6# ", 6},      {"#stop66# ", 66},            {"#updateconfig# ", 7},
      {"#updatetotaldocs8# ", 8}, {"#updatedatetime9# ", 9},   {"#cleartotalconverteddocs# ", 10},
      {"#ping# ", 11},           {"#debug# ", 13}};
  // The order of the table decides, not the position in the line. The tag is cut out and the text
  // on both sides of it is joined, so "#addfile# a.doc" gives code 2 and the payload "a.doc".
  for (const auto& [tag, code] : kTags) {
    if (line.find(tag) == std::string_view::npos) continue;
    const size_t at = text::PosText(tag, line);
    std::string payload(line.substr(0, at));
    payload += line.substr(at + std::string_view(tag).size());
    return StatusMessage{code, payload};
  }
  return std::nullopt;
}

bool SendToBox(std::string_view box, std::string_view line) {
  try {
    bool failed = false;  // outlives the messenger that reports into it
    config::TMessenger messenger;
    messenger.OnError() = [&failed](config::TMainMessenger&, const std::string&) { failed = true; };
    messenger.SetBoxName(std::string(box));
    messenger.SendLine(".", std::string(line));
    return !failed;
  } catch (...) {
    return false;
  }
}

void NotifyServiceConfigChanged() {
  if (ConfigRole) SendToBox(kServiceBox, "#updateconfig# reload");
}

std::optional<Moment> ParseDateTimeText(std::string_view input) {
  const std::string s = text::Trim(input);
  int mon = 0, day = 0, year = 0, hour = 0, min = 0, sec = 0, used = 0;
  // %n stores how many characters were read and is not counted in the result, so six means all six
  // numbers were found. For "3/5/2024 2:05:09 PM" used is 16 and the rest is "PM", which makes the
  // hour 14.
  if (std::sscanf(s.c_str(), "%d/%d/%d %d:%d:%d%n", &mon, &day, &year, &hour, &min, &sec, &used) != 6) return std::nullopt;
  const std::string rest = text::UpperCase(text::Trim(s.substr(size_t(used))));
  // 12 PM stays 12 and 12 AM becomes 0. With no designator the hour is taken as on the 24-hour
  // clock, and other text after the time makes the input unreadable.
  if (rest == "PM" && hour < 12) hour += 12;
  else if (rest == "AM" && hour == 12) hour = 0;
  else if (!rest.empty() && rest != "AM" && rest != "PM") return std::nullopt;
  if (mon < 1 || mon > 12 || day < 1 || day > 31 || year < 1900 || year > 9999 || hour > 23 || min > 59 || sec > 59)
    return std::nullopt;
  const time_t at = platform::clock::LocalOfFields(year, mon, day, hour, min, sec);
  if (at == time_t(-1)) return std::nullopt;
  return std::chrono::system_clock::from_time_t(at);
}

void SendStarterCount() {
  if (!ServiceRole) return;
  static std::mutex order;
  // The count is read inside the lock as well as sent. If it were read before, a thread holding 11
  // could send after one that had already sent 12.
  std::lock_guard<std::mutex> lock(order);
  SendToBox(config::kStarterBoxName, config::StarterCountMessage(CountersSnapshot().ConvertedDocs));
}

void SendServiceCounters(Moment instanceStart) {
  if (!ServiceRole) return;
  const int32_t docs = CountersSnapshot().ConvertedDocs;
  SendToBox(kConfigBox, "#updatetotaldocs8# " + std::to_string(docs));
  SendStarterCount();
  // Date and time are joined by one blank, the layout that ParseDateTimeText takes apart.
  SendToBox(kConfigBox, "#updatedatetime9# " + ShortDateText(instanceStart) + " " + LongTimeText(instanceStart));
}

// ---- debug dump ---------------------------------------------------------------------------
std::string DebugDumpText(Moment now) {
  // The bracket is left open on purpose: each text passed to add begins with "]", which closes it.
  const std::string t = "[" + LongTimeText(now);
  std::string out;
  auto add = [&](const std::string& s) { out += t + s + "\r\n"; };
  add("] DEBUG INFO START *********************");
  {
    // This lock is released before the thread list's lock is taken, so the two are never held
    // together here. The counters and the thread list may therefore differ by a job that started
    // or ended in between.
    std::lock_guard<std::mutex> lock(CountersLock());
    add("] Total converted docs: " + std::to_string(SharedCounters().ConvertedDocs));
    add("] Active threads: " + std::to_string(SharedCounters().RunningJobs));
    for (const config::ParserKindRecord* r :
         config::RecordsByPlace([](const config::ParserKindRecord& r) { return r.dumpPlace; }))
      add("] " + std::string(r->DumpLabel()) + ": " + std::to_string(KindCounterOf(r->kind).Running));
  }
  {
    // The settings the folder watcher and the dispatcher work with now.
    const auto settings = config::Settings();
    add("] ScanningDelay: " + std::to_string(settings->ScanningDelay));
    add("] TotalThreadsLimit: " + std::to_string(settings->TotalThreadsLimit));
  }
  out += "ACTIVE THREADS INFO ********\r\n";
  {
    ParserThreadList& list = ParserThreads();
    std::lock_guard<std::mutex> lock(list.Lock());
    int index = 0;
    for (const auto& th : list.Items()) {
      // Caught for each thread, so one that can't be read costs only the rest of its own entry and
      // the dump goes on with the next.
      try {
        const config::JobOptions& job = th->DispatchedJob();
        add("] ThreadElement=" + std::to_string(index));
        add("]    parserID=" + job.ParserID.Text());
        add("]    inputFile=" + job.InputFile);
        add("]    startedAt=" + ShortDateText(job.StartTime) + " " + LongTimeText(job.StartTime));
        add("]    parserTimeout=" + std::to_string(th->TimeLimit()));
        add("]    timeOutCount=" + std::to_string(th->TimeoutCount.load()));
        if (th->SecondsUsed() > th->TimeLimit()) add("]    TIMED OUT!!!");
      } catch (...) {
        add("] There was an excepting processing ThreadElement=" + std::to_string(index));
      }
      ++index;
    }
  }
  add("] DEBUG INFO END ***********************");
  return out;
}

void WriteDebugDump() {
  try {
    const auto paths = config::ProgramPaths();
    std::string folder = text::Trim(paths->LOGS_PATH).empty() ? fs::IncludeTrailingSlash(paths->Path) + "LogFiles/"
                                                              : paths->LOGS_PATH;
    fs::ForceDirectories(folder);
    // Built before LogFileLock is taken, so the counter and thread list locks are never waited for
    // while log lines are held up.
    const std::string dump = DebugDumpText(Now());
    std::lock_guard<std::mutex> lock(LogFileLock());
    const int fd = fs::OpenFile(folder + "debug.log", O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0644);
    if (fd < 0) return;
    // write may take only part of the text, so the loop goes on from where it stopped. An
    // interrupted call is repeated; another error ends the dump with what was written so far.
    for (size_t done = 0; done < dump.size();) {
      const ssize_t n = ::write(fd, dump.data() + done, dump.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
    ::close(fd);
  } catch (...) {
  }
}

}  // namespace kernel

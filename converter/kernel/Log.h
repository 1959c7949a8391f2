#pragma once
// The one log call, the day's log file, the status protocol between
// instances and the debug dump.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "converter/kernel/ParserThread.h"

namespace kernel {

// LogLine codes.
inline constexpr int kLogMain = 0;
inline constexpr int kLogMainToo = 32774;
inline constexpr int kLogErrorView = 32776;
inline constexpr int kQueueAdd = 32778;
inline constexpr int kQueueRemove = 32780;

// Message boxes of the instances.
inline constexpr std::string_view kServiceBox = "VarnelTessalineSRV";
inline constexpr std::string_view kConfigBox = "VarnelTessalinetessatune";

// Safe from any thread; never throws. Line breaks become blanks.
void LogLine(std::string_view text, int code = kLogMain);
// Routes the lower layers' log seam into LogLine (their error lines too).
void InstallLogSeam();
// The window roles' queue view (codes 32778 and 32780); none in the service role.
void SetQueueViewSink(std::function<void(int code, const std::string& text)> sink);
// The window roles' tray animation: busy while documents are in progress.
void SetTrayAnimationSink(std::function<void(bool busy)> sink);
void TrayBusyChanged(bool busy);

// One formatter for every date and time text (the log, saved mail names):
// Delphi-style codes read in any case ("yyyymmdd", "hh:nn:ss", "h:nn:ss
// ampm", "m/d/yyyy", "ddd", "mmmm"); "m" right after an hour is the minute;
// the hours run on the 12-hour clock when "ampm" follows before the next
// hour code; text in quotes is copied; "/" and ":" are the regional
// separators. Day and month names and the designators are the regional
// ones, or the English ones with englishNames.
std::string FormatDateTime(std::string_view pattern, Moment moment, bool englishNames = false);
std::string LongTimeText(Moment moment);   // the long time format
std::string ShortDateText(Moment moment);  // the short date format
// <LOGS_PATH> + the LOGS_NAME pattern (default "YYYYMMDD") with "/" as "_" + ".log".
std::string LogFileName(Moment moment);
// Appends "[time] text" CR LF to the day's file (when CreateLogFiles is on).
void WriteLogFile(std::string_view text);
// The last lines (at most maxLines, read from at most the file's last
// 256 KiB) of the day's log file, without their line ends; empty when the
// file does not exist.
std::vector<std::string> LogFileTail(Moment moment, size_t maxLines);
// True when the line also belongs in the error-log view.
bool HasErrorWord(std::string_view text);

// ---- status protocol ----
struct StatusMessage {
  int code = -1;
  std::string payload;
};
// The first tag of the table that occurs in the line decides; nullopt when none.
std::optional<StatusMessage> ParseStatusMessage(std::string_view line);
// Sends one line to a box of this computer. False when it could not be
// sent (no such box open here); nothing is raised, and a caller that can
// do without the line ignores the answer.
bool SendToBox(std::string_view box, std::string_view text);
// Configuration role: tells the service instance to reload its folders
// after a dialog saved them; the other roles have no one to tell.
void NotifyServiceConfigChanged();
// Reads "m/d/yyyy h:nn:ss AM" (the short date, a blank and the long time,
// as the service sends its start) in local time; nullopt when unreadable.
std::optional<Moment> ParseDateTimeText(std::string_view text);
// Service role: the counters to the configuration instance and the starter.
void SendServiceCounters(Moment instanceStart);
// Service role: the count of converted documents, as it is now, to the
// starter, which restarts the instance after as many as its limit says.
// Counts go out in the order they are read, so the starter's last one is
// the latest even when jobs end together.
void SendStarterCount();

// The debug dump appended to "debug.log" in the log folder.
std::string DebugDumpText(Moment now);
void WriteDebugDump();

}  // namespace kernel

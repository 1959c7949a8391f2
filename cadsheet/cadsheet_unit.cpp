/*
 * Parses the command words, picks the sheets and prints them one after another. RunCadSheet first
 * deletes the old titles list, then gathers the chosen numbers, and PrintSheet handles each: it
 * works out the paper, has the viewer print, waits for the port file and copies it to the output
 * folder, adding the title to the list. The sheets share one port path, so each must be collected
 * before the next is printed.
 */
#include "cadsheet/cadsheet_unit.h"

#include "paper/PaperUtils.h"
#include "platform/fs.h"
#include "platform/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace cadsheet {

namespace fs = platform::fs;
namespace text = platform::text;

namespace {

// A paper-table row's side in tenths of a millimetre (rounded to whole
// millimetres first).
int32_t TableSide(int32_t points) { return 10 * int32_t(std::lround(points * 25.4 / 72.0)); }

bool WaitForPort(const std::string& port, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (fs::FileExists(port)) return true;
  } while (std::chrono::steady_clock::now() < end);
  return fs::FileExists(port);
}

bool AppendLine(const std::string& file, const std::string& line) {
  const int fd = fs::OpenFile(file, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  const std::string bytes = line + "\r\n";
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  ::close(fd);
  return ok;
}

// Prints one sheet; true when its file and title were collected.
bool PrintSheet(const CadSheetArgs& args, SheetViewer& viewer, int n, const std::string& port, int portWait,
                int counter) {
  try {
    // A file left from an earlier print would otherwise end the wait at once and be collected as
    // this sheet's.
    fs::DeleteFile(port);
    int32_t width = 0, length = 0;
    // Without a table row both sides stay 0, which asks the viewer for the sheet's own size. A row
    // side of 595 points is 209.9 mm, rounded to 210, so 2100.
    if (args.paper >= 0) {
      width = TableSide(paper::PaperWidthByIndex(args.paper));
      length = TableSide(paper::PaperHeightByIndex(args.paper));
    }
    const SheetSection section = viewer.Section(n);
    if (section.type != kPlottedSheet) {
      const SheetPaper& p = section.paper;
      if (p.width == 0 || p.height == 0) return false;
      if (args.paper < 0) {
        // Tenths of a millimetre per unit: 11 inches give 2794 and 297 mm give 2970; an unknown
        // unit gives 0 x 0.
        const double factor = p.units == 1 ? 254 : p.units == 2 ? 10 : 0;
        width = int32_t(std::lround(p.width * factor));
        length = int32_t(std::lround(p.height * factor));
      } else if ((p.width > p.height && length > width) || (p.height > p.width && length < width)) {
        // The table's paper turned to the sheet's orientation.
        std::swap(width, length);
      }
    }
    viewer.Print(n, width, length);
    if (port.empty()) return true;
    if (!WaitForPort(port, portWait)) return false;
    if (!fs::CopyFile(port, args.folder + std::to_string(counter) + ".ps")) return false;
    return AppendLine(args.folder + "bookmarks.txt", text::Trim(section.title));
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

CadSheetArgs ParseCadSheetArgs(const std::vector<std::string>& words) {
  CadSheetArgs a;
  // Stops one word early, so an option at the very end, with no value after it, is ignored.
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string option = text::LowerCase(words[i]);
    const std::string& value = words[i + 1];
    if (option == "-ftp") a.drawing = value;
    else if (option == "-prn") a.printer = value;
    else if (option == "-ofld") a.folder = value.empty() ? value : fs::IncludeTrailingSlash(value);
    else if (option == "-cspace") a.choice = text::Trim(value);
    else if (option == "-page") a.paper = int(text::TryStrToInt(text::Trim(value)).value_or(-1));
    else continue;
    // Steps over the value, so one that looks like an option is not read as one.
    ++i;
  }
  return a;
}

bool SheetChosen(const std::string& choice, int n, const std::string& title) {
  const std::string c = text::LowerCase(text::Trim(choice));
  if (c.empty() || c == "all") return true;
  const auto number = text::TryStrToInt(c);
  // Numbers below 1 fall through to the title comparison, so "0" can choose a sheet titled "0".
  if (number && *number >= 1) return *number == n;
  const std::string t = text::LowerCase(text::Trim(title));
  if (c == "model") return t.find("model") != std::string::npos;
  return t == c;
}

int32_t RunCadSheet(const CadSheetArgs& args, SheetViewer& viewer, const std::string& port, int portWaitSeconds) {
  fs::DeleteFile(args.folder + "bookmarks.txt");
  std::vector<int> chosen;
  const std::string choice = text::LowerCase(args.choice);
  try {
    if (choice.empty() || choice == "default") {
      chosen.push_back(viewer.Current());
    } else {
      const int count = viewer.Count();
      for (int n = 1; n <= count; ++n)
        if (SheetChosen(choice, n, viewer.Section(n).title)) chosen.push_back(n);
    }
  } catch (const std::exception&) {
    return kCadSheetUnreadable;
  }
  if (chosen.empty()) return kCadSheetNoMatch;
  int counter = 1;
  bool missing = false;
  for (int n : chosen) {
    // A failed sheet leaves its number to the next and does not stop the run: with sheet 2 of 3
    // failing, sheet 3 becomes 2.ps and the result is -4.
    if (PrintSheet(args, viewer, n, port, portWaitSeconds, counter)) ++counter;
    else missing = true;
  }
  return missing ? kCadSheetNotPrinted : 0;
}

}  // namespace cadsheet

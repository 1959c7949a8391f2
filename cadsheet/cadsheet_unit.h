#pragma once
// `cadsheet`: prints the chosen sheets of one drawing, one print job each, and
// collects each job's port file in the output folder as "<n>.ps" (n from 1
// without gaps) with the sheet's title appended to "bookmarks.txt" (UTF-8,
// CR LF). Results: 0 every chosen sheet printed; -1 a wrong command line;
// -2 a drawing it cannot read; -3 no sheet matches the choice; -4 a chosen
// sheet gave no file, or no printer has the given name.
#include "cadsheet/SheetViewer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cadsheet {

inline constexpr int32_t kCadSheetBadCommandLine = -1;
inline constexpr int32_t kCadSheetUnreadable = -2;
inline constexpr int32_t kCadSheetNoMatch = -3;
inline constexpr int32_t kCadSheetNotPrinted = -4;

struct CadSheetArgs {
  std::string drawing;  // "-ftp"
  std::string printer;  // "-prn"
  std::string folder;   // "-ofld", with a trailing "/"
  std::string choice;   // "-cspace", trimmed
  int paper = -1;       // "-page": a row of the paper table, -1 none
};

// Option names in any letter case, each value the next word; other words are
// skipped.
CadSheetArgs ParseCadSheetArgs(const std::vector<std::string>& words);

// Whether section n (of title `title`) is chosen by the choice.
bool SheetChosen(const std::string& choice, int n, const std::string& title);

// Prints the chosen sheets; `port` is the printer's port file, waited for up
// to portWaitSeconds after each print. Empty: the printer's port is no file,
// and a sheet the viewer printed counts as printed with nothing collected.
int32_t RunCadSheet(const CadSheetArgs& args, SheetViewer& viewer, const std::string& port, int portWaitSeconds = 30);

}  // namespace cadsheet

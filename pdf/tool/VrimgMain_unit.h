#pragma once
// The main block of vrimg: start-up, the function-code table and the result
// of one run.
#include <cstdint>
#include <functional>
#include <string>

#include "pdf/core/PDFTypes_unit.h"
#include "pdf/tool/CommandLine_unit.h"

namespace pdftool {

// Lets a host follow (and abort) the document commands. In vrimg both
// callbacks stay empty.
struct TNotifyRecord {
  std::string Status;
  std::function<void(pdfcore::TPDFDocument& sender)> OnProgress;
  void (*OnFileProgress)(int32_t current, int32_t total, int32_t stage) = nullptr;
};

// One command with its own arguments (the function code at position 1).
// Returns the command's result: the program's exit code (the full value goes
// through the result channel). Commands may run side by side on several
// threads; the process-wide settings (library folder, decoded-data budget,
// spilling) are read once, before the first.
int32_t RunVrimg(const TCommandLine& args);

// "refresh": writes the library's missing data files. Steps whose carried
// files are not part of this build are skipped. The first failure of
// another step ends the work: its message goes to standard output and the
// result is -1; otherwise 0. Nothing is written when no library folder is
// configured except into the private fallback folder.
int32_t RefreshLibraryFiles();

}  // namespace pdftool

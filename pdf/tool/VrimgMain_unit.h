#pragma once
// The main block of vrimg: start-up, the function-code table and the result
// of one run.
#include <cstdint>
#include <functional>
#include <string>

#include "pdf/core/PDFTypes_unit.h"

namespace pdftool {

// Lets a host follow (and abort) the document commands. In vrimg both
// callbacks stay empty.
struct TNotifyRecord {
  std::string Status;
  std::function<void(pdfcore::TPDFDocument& sender)> OnProgress;
  void (*OnFileProgress)(int32_t current, int32_t total, int32_t stage) = nullptr;
};

// One run: the arguments are argv of the process. Returns the result that
// becomes the exit code (the full value goes through the result channel).
int32_t RunVrimg(int argc, const char* const* argv);

// "refresh": writes the library's missing data files. Steps whose carried
// files are not part of this build are skipped. The first failure of
// another step ends the work: its message goes to standard output and the
// result is -1; otherwise 0. Nothing is written when no library folder is
// configured except into the private fallback folder.
int32_t RefreshLibraryFiles();

}  // namespace pdftool

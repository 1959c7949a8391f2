#pragma once
// The main block of vrimg: start-up, the function-code table and the result
// of one run.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/PDFTypes_unit.h"
#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/CommandOptions_unit.h"

namespace pdftool {

// Lets a host follow (and abort) the document commands. In vrimg both
// callbacks stay empty.
struct TNotifyRecord {
  std::string Status;
  std::function<void(pdfcore::TPDFDocument& sender)> OnProgress;
  void (*OnFileProgress)(int32_t current, int32_t total, int32_t stage) = nullptr;
};

// One command with its own arguments (the function code at position 1). A
// word that looks like an option but is none of the command's is named on
// standard error (one warning line each) and otherwise ignored.
// Returns the command's result: the program's exit code (the full value goes
// through the result channel). Commands may run side by side on several
// threads; the process-wide settings (library folder, decoded-data budget,
// spilling) are read once, before the first.
int32_t RunVrimg(const TCommandLine& args);

// The usage text of the command Code, with its options; of every command,
// without their options, when Code is none. A person who types the code
// alone (or nothing) reads it on standard error.
std::string CommandUsage(std::string_view code);
// A seam for tests: the codes of the function-code table, in its order, and
// the options each declares.
std::vector<std::string_view> CommandCodes();
std::vector<TOptionSpec> DeclaredOptions(std::string_view code);

// "refresh": writes the library's missing data files. Steps whose carried
// files are not part of this build are skipped. The first failure of
// another step ends the work: its message goes to standard output and the
// result is -1; otherwise 0. Nothing is written when no library folder is
// configured except into the private fallback folder.
int32_t RefreshLibraryFiles();

}  // namespace pdftool

#pragma once
// Running a program and keeping what it said: for callers that report a
// helper's failure in the helper's own words.
#include "platform/process.h"

#include <string>
#include <vector>

namespace platform::process {

// Run, with the child's standard output and error kept in a private file of
// `folder` (the system's temporary folder when empty) while it runs:
// *lastLine gets its last line that is not blank, trimmed and cut at 300
// characters, or nothing.
Result RunKeepingLastLine(const std::vector<std::string>& argv, StartOptions options, const WaitOptions& wait,
                          const std::string& folder, std::string* lastLine);

// The lines of a program's output file that are not blank, in order, each
// trimmed and cut at 300 characters, read from the file's last 64 KiB: for a
// caller that picks the telling ones of several.
std::vector<std::string> OutputLinesOf(const std::string& file);

}  // namespace platform::process

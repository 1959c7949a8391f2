#pragma once
// Named points of the converter's work at which a test can stop the whole
// process, so that what a kill there leaves behind, and what the next start
// makes of it, can be judged exactly. They act only in the builds made for
// tests (TESSA_STOP_POINTS; never the Release build that `make run` uses).
#include <string_view>

namespace kernel {

// The variable that names the stop file. When the file holds the point's
// name, or the name, a blank and this subject (a document's path), the file
// is removed and the process stops itself (SIGSTOP): the test that planted
// the file kills it then, and the next start finds no stop planted.
inline constexpr const char* kStopFileVariable = "TESSALINE_STOP_FILE";

void StopPoint(std::string_view point, std::string_view subject = {});

}  // namespace kernel

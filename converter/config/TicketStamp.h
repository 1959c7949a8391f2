#pragma once
// A stamp described key by key in a job ticket, turned into a stamp script
// for the toolkit's stamp command.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/config/JobOptions.h"
#include "converter/config/OutputFormat.h"
#include "platform/ini.h"

namespace config {

// Decides whether a file a ticket names (key and value) may be read into an
// output; a refused file's line is left out of the script.
using StampFileCheck = std::function<bool(std::string_view key, const std::string& path)>;

// The value of a stamp key, nullopt when it is not set. A ticket and the
// automation server's parameter store both answer it.
using StampKeyLookup = std::function<std::optional<std::string>(std::string_view key)>;

// The script lines for the stamp keys (a ticket's JO section, a parameter
// store). With a check, the files of "StampImage" and "StampPDFOverlay" must
// pass it. For a format other than PDF or PDF/A the fonts are always
// embedded and subset.
std::vector<std::string> TicketStampLines(const StampKeyLookup& lookup, std::optional<OutputFormat> format,
                                          const StampFileCheck& fileAllowed = {});

// Writes the script as <WorkFolder><GUID>.vsf (UTF-16LE with byte-order
// mark, CR LF) and makes it the job's StampFile. Fewer than four lines write
// nothing and leave StampFile empty. Throws std::runtime_error when the file
// cannot be written.
void WriteTicketStampScript(const platform::ini::TIniFile& ini, JobOptions& job,
                            const StampFileCheck& fileAllowed = {});

}  // namespace config

#pragma once
// Reading a job ticket over a job's settings.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/config/JobOptions.h"
#include "converter/config/OutputFormat.h"
#include "platform/fs.h"
#include "platform/ini.h"

namespace config {

// Where a ticket comes from. A ticket found beside a document in a watched
// folder is outside input: it cannot change a parser's command line, run a
// job script from anywhere but the installation's configs/ tree (or the
// folder's own script), or send files through a path with a ".."
// component. A refused value leaves the job's value in force and is logged.
// Our own tickets (the script exchange file, the mail parser's tickets) are
// trusted.
enum class TicketOrigin { Outside, Own };

// The largest ticket read; a larger one is refused.
inline constexpr size_t kMaxTicketSize = size_t(1) << 20;

// Reads the ticket at path over job when the file exists and is not empty;
// otherwise returns -1 and changes nothing. A ticket that is not a regular
// file (a FIFO, a device, a link to one) or is larger than kMaxTicketSize is
// refused at once with a log line: -1, the job unchanged.
int ReadJobFileByName(const std::string& ticketPath, JobOptions& job, ParserId& parserKind, TicketOrigin origin);
// The same for the ticket name in a folder held open: opened from its
// descriptor, never through a link.
int ReadJobFileIn(const platform::fs::JobFolder& folder, const std::string& name, JobOptions& job,
                  ParserId& parserKind, TicketOrigin origin);
// Lays the ticket over job: a key that is absent (or unusable) leaves its
// field as it was. parserKind becomes the ticket's UseParser when given.
// Returns 0, or -1 when an error stopped the reading (what was read stays).
int ReadJobFile(platform::ini::TIniFile& ini, JobOptions& job, ParserId& parserKind, TicketOrigin origin);

// Whether a result folder (OutputFolder, ErrorFolder, OrigFolder) that an
// outside ticket names is honoured, for a watched folder whose own value of
// that key is folderValue: the folder's own value or none; else a path
// without a ".." component that lies, links resolved, in one of ownTrees
// (the folder's output, error and originals folders) or under one of roots
// ([Main] TicketResultRoots), and never in the installation's own files.
// The automation server asks the same before it submits a client's folders.
bool TicketResultFolderHonoured(const std::string& value, const std::string& folderValue,
                                const std::vector<std::string>& ownTrees, const std::vector<std::string>& roots);

// True when the path, links followed and quotes removed, lies strictly
// below the folder (resolved the same way).
bool LiesInsideFolder(const std::string& path, const std::string& folder);
// A job script may run from the installation's configs/ tree, or when it is
// the folder's own script (both resolved, links followed); empty: allowed.
bool ScriptAllowed(const std::string& script, const std::string& folderScript);
// Writes OutputFolder (with a trailing "/") into the JO section of the
// ticket, creating it. False, logged, when it cannot be written.
bool SetTicketOutputFolder(const std::string& ticketPath, const std::string& folder);

// A page dimension with a unit ("8.5in", "11\"", "21cm", "210mm") in the
// output format's units: whole points for PDF, PDF/A, PostScript and EPS,
// device pixels (inches x the resolution, 72 when it is none) for every other
// format and for none. A text without a unit comes back trimmed and otherwise
// unchanged.
std::string NormalizePaperDimension(std::optional<OutputFormat> format, std::string_view dimension,
                                    std::string_view resolution);

}  // namespace config

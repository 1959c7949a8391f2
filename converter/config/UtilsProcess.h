#pragma once
// Running helper programs with a time limit, and the other bounded waits.
//
// Programs are started from word lists, never through a shell; the words a
// caller passes are the program's argv from argv[1] on, and CommandLineText
// turns them into the text that log and debug lines show. Every child runs
// in a process group of its own: a run that outlives its limit has the whole
// group killed and reports kStillActive.
//
// A wait also ends when the calling thread's abort flag is raised
// (platform::process's thread hook): the run then reports
// platform::process::kResultAborted.
//
// All routines are re-entrant and keep no state between calls.
#include "platform/process.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace config {

using TWordList = std::vector<std::string>;

// The exit code that stands for "still running": a run that was ended at its
// time limit (or because the program is closing) reports it.
inline constexpr int32_t kStillActive = platform::process::kResultTimedOut;
// Limit of outside tools that no job's budget bounds, in seconds; also the
// limit of a run whose caller names 0 or less (no run is unbounded).
inline constexpr int32_t kDefaultToolTimeLimit = platform::process::kDefaultTimeLimitSeconds;

// ---- program-wide wait conditions --------------------------------------------------
// Raised by the kernel when the program begins to close; ends every wait
// that the runners' table lets end on it.
void SetApplicationTerminating(bool terminating);
bool ApplicationTerminating();
// The calling thread's pending-message processing (platform::process's
// thread hook); without a pump ProcessMessages does nothing. Another thread
// never runs it.
void ProcessMessages();

// ---- secrets on command lines ------------------------------------------------------
// The option words whose value is a password: "-openpwd", "-user", "-owner",
// "-u", "-certpwd", "-timeserverpwd", "-password", "-pwd" (any letter case).
bool IsSecretOption(std::string_view word);

// Words with the secret options taken apart: each secret option and the word
// after it leave the words and become "<prefix><OPTION>=<value>" environment
// entries (the option upper-cased without its dash: "-openpwd" ->
// "VRIMG_OPENPWD"), where our own programs read them. The first occurrence of
// an option gives its value. A secret option that ends the words stays (it
// carries no value).
struct SeparatedWords {
  TWordList words;
  std::vector<std::string> environment;
};
SeparatedWords SeparateSecrets(const TWordList& words, std::string_view variablePrefix);

// Words joined by blanks, a word holding a blank or a quote (or empty)
// written in double quotes; the value after a secret option shows as "***".
std::string CommandLineText(const TWordList& words);

// ---- runners --------------------------------------------------------------------------
// <Path>modules/<name>: a helper program of the modules folder.
std::string ModuleProgram(const std::string& name);
// words[0] is the program (searched in PATH without a "/"). The work folder
// is created with its parents; empty: ours. Exit code, kStillActive after the
// limit, -1 when the start fails or the program died by a signal; 0 for no
// words. environment: "NAME=value" entries added to the program's. said:
// when given, the program's last line of output (which is then not ours).
int32_t RunProgramAndWait(const TWordList& words, const std::string& workFolder, int32_t timeLimit,
                          std::vector<std::string> environment = {}, std::string* said = nullptr);
// <Path>modules/vrimg with the toolkit words (the function code first).
// Secret options reach it in its environment ("VRIMG_<OPTION>"), never in
// its argv. 0 for success or any positive exit code; the toolkit's negative
// code; kStillActive after the limit; -1 when the start fails; 0 for no words.
// With rawResult the exit code comes back whole (a page count, the
// information read's 2 and 22). The toolkit runs in workFolder when one is
// given (created when missing), else in the caller's folder. said: when
// given, the toolkit's last line of output (it names what failed there).
// environment: "NAME=value" entries added to the toolkit's.
int32_t RunPdfToolkit(const TWordList& words, int32_t timeLimit, bool rawResult = false,
                      const std::string& workFolder = {}, std::string* said = nullptr,
                      const std::vector<std::string>& environment = {});
// The toolkit's "f5m" over the "+"-joined inputs into outputPdf, one
// bookmark per input from the UTF-8 bookmarksFile when one is given. The
// toolkit's result.
int32_t ApplyBookmarksFile(const std::string& inputList, const std::string& outputPdf,
                           const std::string& bookmarksFile, int32_t seconds);
// <Path>modules/cadsheet with the words ("CADSHEET_<OPTION>" for secret
// options); results as RunPdfToolkit.
int32_t RunCadSheetTool(const TWordList& words, int32_t timeLimit);
// program (empty: words[0] is the program) with the words; work folder empty:
// the work root. With an output file, the program's stdout and stderr go
// there. Exit code; kStillActive after the limit; the system's error number
// when the start fails; -1 after an exception or a death by a signal.
// said: without an output file, the program's last line of output.
int32_t RunProgramRedirected(const std::string& program, const TWordList& words,
                             const std::string& workFolder, const std::string& outputFile,
                             int32_t timeLimit, std::string* said = nullptr);

// Why a helper program failed, in its own words (its last line of output,
// see platform::process::RunKeepingLastLine), on a log line of its own
// before the line that ends the step or the job: "Error running <program>: "
// + document + " | " + said. Nothing when it said nothing.
void LogHelperFailure(const std::string& program, const std::string& document, const std::string& said);

// Unpacks the cabinet into the target folder through <Path>modules/extract;
// every entry stays inside the folder. With entries named, only those are
// written, together at most maxBytes (0: the extractor's own bound). False
// when the extractor is missing or failed; why then holds its reason.
bool RunExtractTool(const std::string& cabinet, const std::string& targetFolder,
                    const std::vector<std::string>& entries = {}, uint64_t maxBytes = 0, std::string* why = nullptr);
// Converts the text file in place between two character sets through
// <Path>modules/iconv. The file is untouched unless the result is true.
// said: on a failure, the converter's own last word on it (its lines, not
// the text it wrote), or nothing.
bool ConvertFileEncoding(const std::string& file, const std::string& sourceSet,
                         const std::string& targetSet, std::string* said = nullptr);
// Refreshes the modules folder through <Path>modules/stowbox.lib.
void RebuildResourceCache(bool refresh);

// Ends every child this process started whose program name matches ignoring
// case (".exe" ignored); never a process found any other way. True when one
// was ended.
bool KillProcessByName(const std::string& exeName);
// The same; kStillActive when a running child was ended, 0 when none matched.
int32_t KillProcessByNamePsapi(const std::string& exeName);

// True once the file exists (folders do not count); gives up after the limit
// or when the program is closing. A blank path gives false at once.
bool WaitForFile(const std::string& path, int32_t timeLimit);

// A blank PDF page of the size given in points, made by the toolkit
// ("f12", limit 360 s). The toolkit's result; -1 on an exception.
int32_t CreateBlankPdf(const std::string& file, float width, float height);

// The PDF information object's answer ("Varnel.docprobelib") to query
// ("width", "height", "pages", ... with ",page=<n>") about an image file;
// -1 when it cannot tell.
int32_t GetImageInfoFromInfoObject(const std::string& file, const std::string& query);

}  // namespace config

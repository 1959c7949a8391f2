/*
 * Starts helper programs from word lists, waits for them within a limit and turns the outcome into
 * a single integer. Toolkit and CAD sheet runs pass through RunModule, which moves secret options
 * from the argument list into the child's environment; the other runs use RunProgramAndWait or
 * RunProgramRedirected, which hand the words on as they come. MakeWait prepares the wait before a
 * run and ExitCode reads the result after it, and both consult one shared flag that
 * SetApplicationTerminating sets. The extractor and the character set converter capture output in
 * a temporary file of the work root, read it once the run is over and then delete it.
 */
#include "converter/config/UtilsProcess.h"

#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "platform/automation.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/process_output.h"
#include "platform/text.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace config {

namespace process = platform::process;

namespace {

// Wait options carry this flag's address, so it has to outlive every wait; it is atomic because
// one thread may raise it while others are waiting.
std::atomic<bool> terminating{false};

// Every wait is limited (a limit of 0 or less takes the default) and ends on
// the calling thread's abort flag, serving its messages meanwhile. The wait
// that had no limit of its own also stops when the program closes.
process::WaitOptions MakeWait(int32_t timeLimit, int pollMs, bool endsOnTerminate) {
  process::WaitOptions wait = process::ThreadWait(timeLimit, pollMs);
  // Only a caller that names no limit of its own gets the closing flag; a run with a limit of,
  // say, 60 keeps the abort setting that ThreadWait gave it.
  if (timeLimit <= 0 && endsOnTerminate) wait.abort = &terminating;
  return wait;
}

// The exit code as the runners' table reads it: a run ended because the
// program closes reads as still running.
int32_t ExitCode(const process::Result& r, int32_t startFailure) {
  // Both conditions are needed: an abort while the program stays open falls through to ResultCode
  // and keeps its own code.
  if (r.outcome == process::Outcome::kAborted && terminating) return kStillActive;
  if (r.outcome == process::Outcome::kStartFailed) return startFailure;
  return process::ResultCode(r, -1);
}

// Toolkit-style result: positive exit codes are success, a time-out or an
// abort is not.
int32_t ToolResult(int32_t code) {
  // The two special codes are passed on before the folding below, so that a time-out or an abort
  // can't be turned into success. An exit code of 5 becomes 0, while -3 stays -3.
  if (code == kStillActive || code == process::kResultAborted) return code;
  return code > 0 ? 0 : code;
}

// One of our own programs of the modules folder; secret options go into its
// environment under "<NAME>_".
// said: when given, the module's last line of output (see
// process::RunKeepingLastLine); else its output is ours.
int32_t RunModule(const std::string& name, const TWordList& words, int32_t timeLimit, int pollMs,
                  bool rawResult = false, const std::string& workFolder = {}, std::string* said = nullptr,
                  const std::vector<std::string>& environment = {}) {
  if (words.empty()) return 0;
  // The module's name gives the prefix of its variables: "cadsheet" leads to "CADSHEET_", so
  // "-pwd" arrives there as "CADSHEET_PWD".
  SeparatedWords separated = SeparateSecrets(words, platform::text::UpperCase(name) + "_");
  TWordList argv{ModuleProgram(name)};
  argv.insert(argv.end(), separated.words.begin(), separated.words.end());
  process::StartOptions start;
  start.extraEnvironment = std::move(separated.environment);
  start.extraEnvironment.insert(start.extraEnvironment.end(), environment.begin(), environment.end());
  if (!workFolder.empty()) {
    platform::fs::ForceDirectories(workFolder);
    start.workFolder = workFolder;
  }
  const process::WaitOptions wait = MakeWait(timeLimit, pollMs, true);
  process::Result r;
  if (said) {
    std::string folder;  // the work root; the system's temporary folder without one
    // Failing to get the work root must not cost the run: the folder just stays empty and the
    // program is started all the same.
    try {
      folder = GetWorkTempFolder();
    } catch (const std::exception&) {
    }
    r = process::RunKeepingLastLine(argv, start, wait, folder, said);
  } else {
    r = process::Run(argv, start, wait);
  }
  const int32_t code = ExitCode(r, -1);
  // A caller that needs the number itself, such as a page count of 12, must ask for the raw
  // result; otherwise 12 comes back as 0.
  return rawResult ? code : ToolResult(code);
}

// Both SeparateSecrets and CommandLineText depend on this table through IsSecretOption, so an
// option added here is moved to the environment and masked in log text alike. Entries keep their
// leading dash, which SeparateSecrets cuts off.
constexpr std::string_view kSecretOptions[] = {"-openpwd", "-user", "-owner", "-u",
                                                "-certpwd", "-timeserverpwd", "-password", "-pwd"};

}  // namespace

void SetApplicationTerminating(bool value) { terminating = value; }
bool ApplicationTerminating() { return terminating; }

void ProcessMessages() { process::PumpMessages(); }

bool IsSecretOption(std::string_view word) {
  for (std::string_view option : kSecretOptions)
    if (platform::text::SameText(option, word)) return true;
  return false;
}

SeparatedWords SeparateSecrets(const TWordList& words, std::string_view variablePrefix) {
  SeparatedWords out;
  std::vector<std::string> taken;
  for (size_t i = 0; i < words.size(); ++i) {
    // The second test also keeps words[i + 1] below in range. Whatever follows a secret option is
    // taken as its value, even when it looks like an option itself.
    if (!IsSecretOption(words[i]) || i + 1 == words.size()) {
      out.words.push_back(words[i]);
      continue;
    }
    const std::string name = std::string(variablePrefix) + platform::text::UpperCase(words[i].substr(1));
    // A repeated option is dropped together with its value. With the prefix "VRIMG_", the words
    // f5m -openpwd a -OPENPWD b leave just f5m and the single entry "VRIMG_OPENPWD=a".
    if (std::find(taken.begin(), taken.end(), name) == taken.end()) {
      taken.push_back(name);
      out.environment.push_back(name + "=" + words[i + 1]);
    }
    ++i;  // the value goes with its option
  }
  return out;
}

std::string CommandLineText(const TWordList& words) {
  std::string out;
  bool secretNext = false;
  for (const auto& word : words) {
    // The conditional yields a temporary string in either case, and binding it to the const
    // reference keeps it alive until the end of this pass.
    const std::string& w = secretNext ? std::string("***") : word;
    // A masked value never counts as an option, which keeps the pairing the same as in
    // SeparateSecrets: -openpwd -user "a b" shows as -openpwd *** "a b", with the last word left
    // readable.
    secretNext = !secretNext && IsSecretOption(word);
    if (!out.empty()) out += ' ';
    if (w.empty() || w.find_first_of(" \t\"") != std::string::npos)
      out += '"' + w + '"';
    else
      out += w;
  }
  return out;
}

// The parts are joined without a separator, so Path has to end in a slash.
std::string ModuleProgram(const std::string& name) { return ProgramPaths()->Path + "modules/" + name; }

int32_t RunProgramAndWait(const TWordList& words, const std::string& workFolder, int32_t timeLimit,
                          std::vector<std::string> environment, std::string* said) {
  // An empty program name counts as nothing to do and gives 0, the same as an empty list.
  if (words.empty() || words.front().empty()) return 0;
  process::StartOptions start;
  start.extraEnvironment = std::move(environment);
  if (!workFolder.empty()) {
    platform::fs::ForceDirectories(workFolder);
    start.workFolder = workFolder;
  }
  const process::WaitOptions wait = MakeWait(timeLimit, 100, true);
  // The work folder has two uses here: the child runs in it, and it is handed over as the folder
  // for capturing the output.
  if (said) return ExitCode(process::RunKeepingLastLine(words, start, wait, workFolder, said), -1);
  return ExitCode(process::Run(words, start, wait), -1);
}

int32_t RunPdfToolkit(const TWordList& words, int32_t timeLimit, bool rawResult, const std::string& workFolder,
                      std::string* said, const std::vector<std::string>& environment) {
  return RunModule("vrimg", words, timeLimit, 100, rawResult, workFolder, said, environment);
}

int32_t ApplyBookmarksFile(const std::string& inputList, const std::string& outputPdf,
                           const std::string& bookmarksFile, int32_t seconds) {
  try {
    TWordList words = {"f5m", inputList, outputPdf, "-pagebkms", "false", "-newbkms"};
    if (!bookmarksFile.empty()) words.insert(words.end(), {"true", "-bkmsfile", bookmarksFile, "end"});
    else words.insert(words.end(), {"false", "end"});
    return RunPdfToolkit(words, seconds);
  } catch (const std::exception&) {
    return errno != 0 ? errno : -1;
  }
}

int32_t RunCadSheetTool(const TWordList& words, int32_t timeLimit) {
  std::string said;
  // Positive exit codes are already folded to 0 here, so the last line is logged for negative
  // codes, time-outs and aborts, but not for a positive exit.
  const int32_t result = RunModule("cadsheet", words, timeLimit, 200, false, {}, &said);
  // The sheet printer tells why on its last line; the job's end gives the code alone.
  if (result != 0 && !said.empty()) platform::log::Line(said, platform::log::kMain);
  return result;
}

int32_t RunProgramRedirected(const std::string& program, const TWordList& words,
                             const std::string& workFolder, const std::string& outputFile,
                             int32_t timeLimit, std::string* said) {
  try {
    TWordList argv;
    if (!program.empty()) argv.push_back(program);
    argv.insert(argv.end(), words.begin(), words.end());
    process::StartOptions start;
    // Unlike RunProgramAndWait, this does not create the work folder; a caller naming one must
    // make sure it exists, as RunExtractTool does. GetWorkTempFolder may throw, which ends in the
    // handler below with -1.
    start.workFolder = workFolder.empty() ? GetWorkTempFolder() : workFolder;
    start.outputFile = outputFile;
    const process::WaitOptions wait = MakeWait(timeLimit, 100, false);
    // An output file takes precedence: when one is named, said is left untouched even if the
    // caller passed it.
    const process::Result r = said && outputFile.empty()
                                  ? process::RunKeepingLastLine(argv, start, wait, start.workFolder, said)
                                  : process::Run(argv, start, wait);
    if (timeLimit > 0) ProcessMessages();
    // A failed start reports the number found in the result, but never 0, since that would read as
    // a successful run.
    return ExitCode(r, r.code != 0 ? r.code : -1);
  } catch (const std::exception& e) {
    platform::log::Line(e.what(), platform::log::kMain);
    return -1;
  }
}

void LogHelperFailure(const std::string& program, const std::string& document, const std::string& said) {
  if (!said.empty())
    platform::log::Line("Error running " + platform::fs::ExtractFileName(program) + ": " + document + " | " + said,
                        platform::log::kMain);
}

bool RunExtractTool(const std::string& cabinet, const std::string& targetFolder,
                    const std::vector<std::string>& entries, uint64_t maxBytes, std::string* why) {
  const std::string extractor = ModuleProgram("extract");
  if (!platform::fs::FileExists(extractor)) {
    platform::log::Line("Error: the cabinet extractor " + extractor + " is missing", platform::log::kError);
    if (why) *why = "the cabinet extractor is missing";
    return false;
  }
  const std::string target = platform::fs::ExcludeTrailingSlash(targetFolder);
  // The extractor runs inside the target, which must therefore exist.
  if (!platform::fs::ForceDirectories(target)) {
    if (why) *why = "cannot create " + target;
    return false;
  }
  // The switches come first and the entry names last; without a size bound the "/M" pair is left
  // out altogether.
  TWordList words{"/Y", "/E", cabinet, "/L", target};
  if (maxBytes > 0) words.insert(words.end(), {"/M", std::to_string(maxBytes)});
  words.insert(words.end(), entries.begin(), entries.end());
  // The extractor's messages go to a file of the work root, never among the
  // entries it writes.
  std::string messages;
  // Without a name for the message file the extraction still runs. The output is then not
  // redirected, and why falls back to the text with the exit code.
  try {
    messages = platform::ids::UniqueName(GetWorkTempFolder(), ".log", /*hidden=*/true);
  } catch (const std::exception&) {
  }
  const int32_t code = RunProgramRedirected(extractor, words, target, messages, 360);
  if (code != 0 && why) {
    *why = platform::text::Trim(platform::fs::ReadFile(messages, 4096).value_or(""));
    if (why->empty()) *why = "the cabinet extractor failed with " + std::to_string(code);
  }
  // The file can go only now, because the reason for a failure is read from it just above.
  if (!messages.empty()) platform::fs::DeleteFile(messages);
  return code == 0;
}

bool ConvertFileEncoding(const std::string& file, const std::string& sourceSet,
                         const std::string& targetSet, std::string* said) {
  // Cleared first, so that an early return can't leave the caller with text from a previous call.
  if (said) said->clear();
  std::string output;
  try {
    output = platform::ids::UniqueName(GetWorkTempFolder(), ".txt");
  } catch (const std::exception&) {
    return false;
  }
  const std::string program = ModuleProgram("iconv");
  const int32_t code = RunProgramRedirected(program, {"-s", "-f", sourceSet, "-t", targetSet, file},
                                            GetWorkTempFolder(), output, 60);
  bool done = false;
  // An empty output counts as no result, so converting an empty file gives false. The original is
  // overwritten only after the converter has finished with 0, which is why the text goes to a
  // separate file first.
  if (code == 0 && IsFileNonEmpty(output)) {
    done = platform::fs::CopyDocument(output, file);
  } else if (code != 0 && said) {
    // Its messages share the output file with the text it converted so far:
    // only a line under its own name is its word on the failure.
    const std::string own = platform::fs::ExtractFileName(program) + ":";
    // The loop runs on after a match, so the last line starting with "iconv:" wins; converted text
    // without that prefix is passed over.
    for (const std::string& line : process::OutputLinesOf(output))
      if (line.compare(0, own.size(), own) == 0) *said = line;
  }
  platform::fs::DeleteFile(output);
  return done;
}

void RebuildResourceCache(bool refresh) {
  const auto paths = ProgramPaths();
  try {
    // The exit code is dropped: a run that fails or reaches its 60 seconds passes without a word
    // here, and only an exception leaves a log line.
    RunProgramAndWait({ModuleProgram("stowbox.lib"), "-tessapath", paths->Path, "-resourcepath", paths->RES_PATH,
                       "-templatesdir", "configs/templates/", "-refresh", refresh ? "-1" : "0", "end"},
                      GetWorkTempFolder(), 60);
  } catch (const std::exception& e) {
    platform::log::Line(e.what(), platform::log::kMain);
  }
}

bool KillProcessByName(const std::string& exeName) {
  const int count = process::KillChildrenByName(exeName);
  // The log line depends on the Debug setting, but the return value does not.
  if (count > 0 && Settings()->Debug) platform::log::Line("Terminating " + exeName, platform::log::kMain);
  return count > 0;
}

int32_t KillProcessByNamePsapi(const std::string& exeName) {
  return process::KillChildrenByName(exeName) > 0 ? kStillActive : 0;
}

bool WaitForFile(const std::string& path, int32_t timeLimit) {
  if (platform::text::Trim(path).empty()) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const Moment start = std::chrono::system_clock::now();
  // The limit is in seconds. With 0 the loop is skipped, leaving one check after the first 50
  // milliseconds.
  while (SecondsSince(start) < timeLimit && !platform::fs::FileExists(path) && !ApplicationTerminating()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ProcessMessages();
  }
  // Checked afresh instead of returning the loop's state, so a file that appears just as the limit
  // passes or the program closes still counts.
  return platform::fs::FileExists(path);
}

int32_t CreateBlankPdf(const std::string& file, float width, float height) {
  try {
    return RunPdfToolkit({"f12", file, platform::text::FloatToStr(width), platform::text::FloatToStr(height)},
                         360);
  } catch (const std::exception&) {
    return -1;
  }
}

int32_t GetImageInfoFromInfoObject(const std::string& file, const std::string& query) {
  try {
    auto probe = platform::automation::CreateOleObject("Varnel.docprobelib");
    // The object's answer is narrowed to 32 bits. A missing object and a failing call both end as
    // -1, so the caller can't tell them apart.
    return int32_t(probe->Call("getImageInfo", {file, query}).AsInt());
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace config

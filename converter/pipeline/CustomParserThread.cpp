/*
 * Runs one job through the command line of its parser entry and counts such jobs per folder and
 * parser for as long as their thread objects live. The constructor raises the count and picks the
 * line and the mode; the destructor lowers the same count. Execute splits the line, expands each
 * word, then either runs the program or passes the words to PrintThroughShell, whose spool file
 * goes on to ProduceJobOutput. The count map is shared between threads, so CountersLock must be
 * held around its use.
 */
#include "converter/pipeline/CustomParserThread.h"

#include "converter/config/OutputFormat.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/PrinterUtils.h"
#include "converter/config/UtilsLocks.h"
#include "converter/config/UtilsProcess.h"
#include "converter/kernel/Log.h"
#include "converter/pipeline/GhostParser.h"
#include "converter/pipeline/PrintOutput.h"
#include "platform/spooler.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/process_output.h"
#include "platform/text.h"

#include <algorithm>
#include <map>
#include <utility>

namespace pipeline {

namespace fs = platform::fs;
namespace text = platform::text;

// Quotes toggle in mid-word, so a "b c"d gives the two words a and b cd. An unclosed quote runs to
// the end of the line. A line break is dropped without separating, so words on two lines join
// unless a blank stands between them.
std::vector<std::string> SplitCommandWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : line) {
    if (c == '\r' || c == '\n') continue;
    if (c == '"') {
      quoted = !quoted;
      inWord = true;  // "" is an empty word
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::string ExpandPlaceholders(const std::string& word, const config::JobOptions& job) {
  // The folder comes from the input file's path, not from job.InputFolder, so a file in a
  // subfolder yields that subfolder.
  const std::string inFolder = fs::IncludeTrailingSlash(fs::ExtractFilePath(job.InputFile));
  const std::string docName = fs::ExtractFileName(job.DocumentFile);
  // Keys hold # only at their two ends, so none is a prefix of another and the order of the table
  // does not affect the result.
  const std::pair<const char*, std::string> table[] = {
      {"#TessaPath#", fs::IncludeTrailingSlash(config::ProgramPaths()->Path)},
      {"#inFolder#", inFolder},
      {"#InputFolder#", inFolder},
      {"#outFolder#", job.OutputFolder},
      {"#OutputFolder#", job.OutputFolder},
      {"#errFolder#", job.ErrorFolder},
      {"#ErrorFolder#", job.ErrorFolder},
      {"#orgFolder#", job.OrigFolder},
      {"#OriginalFolder#", job.OrigFolder},
      {"#inputFile#", job.DocumentFile},
      {"#origInputFile#", job.InputFile},
      {"#inputFileName#", docName},
      {"#fileName#", fs::ChangeFileExt(docName, "")},
      {"#fullFileName#", docName},
      {"#origFileName#", fs::ExtractFileName(job.InputFile)},
      {"#origFullFileName#", job.InputFile},
      {"#outFormat#", job.JobType.Text()},
      {"#outputFormat#", job.JobType.Text()},
      {"#CustomData#", job.CustomData},
      {"#Title#", job.Title},
      {"#Author#", job.Author},
      {"#Subject#", job.Subject},
      {"#Keywords#", job.Keywords},
      {"#DocumentResolution#", job.DocumentResolution},
      {"#TEMP#", job.WorkFolder},
  };
  std::string out;
  size_t i = 0;
  while (i < word.size()) {
    bool replaced = false;
    if (word[i] == '#') {
      for (const auto& [name, value] : table) {
        const std::string_view key(name);
        if (word.size() - i >= key.size() && text::SameText(std::string_view(word).substr(i, key.size()), key)) {
          out += value;
          i += key.size();
          replaced = true;
          break;
        }
      }
    }
    // A # that opens no known key is copied alone and the scan resumes at the next character:
    // ##Title# with the title Plan gives #Plan, and an unknown #Foo# stays as written.
    if (!replaced) out += word[i++];
  }
  return out;
}

// ---- counts ------------------------------------------------------------------------
namespace {
std::map<std::pair<std::string, config::ParserId>, kernel::KindCounter>& CustomCounts() {
  static std::map<std::pair<std::string, config::ParserId>, kernel::KindCounter> counts;
  return counts;
}
}  // namespace

CustomParserKey CustomParserKeyOf(const config::JobOptions& job) {
  std::string folder = job.InputFolder;
  if (!config::Settings()->FolderSpecificConfig) folder = config::DefaultJobOptions()->InputFolder;
  return {text::UpperCase(folder), job.ParserID.Folded()};
}

bool IncrementCustomParserCount(const CustomParserKey& key) {
  ++CustomCounts()[{key.Folder, key.ParserID}].Running;
  return true;
}

// False means the key was never counted. The entry stays in the map when it drops to zero, and a
// finishing job clears RestartPending even while others under the same key still run.
bool DecrementCustomParserCount(const CustomParserKey& key) {
  auto it = CustomCounts().find({key.Folder, key.ParserID});
  if (it == CustomCounts().end()) return false;
  --it->second.Running;
  it->second.RestartPending = false;
  return true;
}

int32_t CustomParserRunning(const std::string& folder, const config::ParserId& parserID) {
  std::lock_guard<std::mutex> lock(kernel::CountersLock());
  auto it = CustomCounts().find({text::UpperCase(folder), parserID.Folded()});
  return it == CustomCounts().end() ? 0 : it->second.Running;
}

// ---- the thread -------------------------------------------------------------------
TCustomParserThread::TCustomParserThread(config::JobOptions job)
    : kernel::TSimpleThread(std::move(job)), key_(CustomParserKeyOf(Job)) {
  {
    std::lock_guard<std::mutex> lock(kernel::CountersLock());
    // Counted at construction, so a job that has not begun to execute is included. The key is
    // built from the Job member because the parameter has already been moved into the base.
    IncrementCustomParserCount(key_);
  }
  // The folder's own parser list holds the line; a ticket cannot bring one.
  for (const config::TParserInfo& p : Job.aparsers)
    if (p.ParserID == Job.ParserID) {
      // The first matching entry wins. Without a match the line stays empty and ShellPrint false,
      // and Execute ends with -111 unless a line is set first.
      CommandLine = p.data;
      ShellPrint = p.UseStaticPrinterPool;
      break;
    }
  if (Job.PDFCreator.empty()) Job.PDFCreator = "Varnel Tessaline - " + Job.ParserID.Text() + " parser";
}

TCustomParserThread::~TCustomParserThread() {
  std::lock_guard<std::mutex> lock(kernel::CountersLock());
  DecrementCustomParserCount(key_);
}

void TCustomParserThread::Execute() {
  ResultCode = -1;
  std::vector<std::string> argv;
  std::string shown;
  for (const std::string& word : SplitCommandWords(text::Trim(CommandLine))) {
    argv.push_back(ExpandPlaceholders(word, Job));
    shown += (shown.empty() ? "" : " ") + argv.back();
  }
  // Tested before the check for an empty line because this mode prints without one; the words then
  // only name a program to end afterwards.
  if (ShellPrint) {
    ResultCode = PrintThroughShell(argv);
    return;
  }
  kernel::LogLine("Converting: " + Job.InputFile);
  // A line of just "" gives one empty word, so testing argv is not enough: the joined text must
  // also hold more than blanks.
  if (argv.empty() || text::Trim(shown).empty()) {
    ResultCode = -111;
    return;
  }
  if (config::Settings()->Debug) kernel::LogLine("Custom conversion: " + shown);
  platform::process::StartOptions options;
  options.workFolder = Job.WorkFolder;
  std::string said;
  // The wait is two seconds shorter than the time the job has left, but at least one: 60 seconds
  // left give 58, 2 left give 1.
  const auto result = platform::process::RunKeepingLastLine(
      argv, options, platform::process::ThreadWait(std::max(1, SecondsLeft() - 2)), Job.WorkFolder, &said);
  ResultCode = platform::process::ResultCode(result);
  if (ResultCode != 0 && result.outcome == platform::process::Outcome::kExited)
    config::LogHelperFailure(argv.front(), Job.InputFile, said);
}

// The result starts at -1. A printer target sets it directly; other targets get one only when a
// spool file came back and the pipeline ran on it. An exception leaves -1 and no spool file, yet
// the end line is logged and the clean-up below still runs.
int32_t TCustomParserThread::PrintThroughShell(const std::vector<std::string>& argv) {
  const auto format = Job.JobType.Format();
  const bool printer = format == config::OutputFormat::PRINTER;
  int32_t result = -1;
  std::string spoolFile;
  kernel::LogLine("Start printing: " + Job.InputFile);
  {
    config::DefaultPrinterSwitch defaultPrinter(printer ? Job.UsePrinter : std::string());
    try {
      if (printer) {
        // The print system takes the document in whatever form its filters read.
        result = platform::spooler::PrintFileAndWait(Job.UsePrinter, Job.DocumentFile,
                                                     fs::ExtractFileName(Job.InputFile), std::max(1, SecondsLeft() - 3))
                     ? 0
                     : -1;
      } else {
        spoolFile = PrintThroughShellPrintQueue(Job.DocumentFile, Job, SecondsLeft() - 3, nullptr);
      }
    } catch (const std::exception&) {
      // As the print had not happened.
    }
  }
  kernel::LogLine("End printing: " + Job.InputFile);
  if (format == config::OutputFormat::SEND_VIA_FAX)
    kernel::LogLine("Faxing: " + Job.InputFile + " to " + Job.FaxNumber);
  if (!spoolFile.empty()) {
    result = ProduceJobOutput(kernel::RenderInput::PS, spoolFile, Job, false);
    fs::DeleteFile(spoolFile);
  }
  // The program the line names may have been started by the print; only our
  // own children of that name are ended.
  if (!argv.empty() && !text::Trim(argv.front()).empty()) config::KillProcessByName(fs::ExtractFileName(argv.front()));
  return result;
}

}  // namespace pipeline

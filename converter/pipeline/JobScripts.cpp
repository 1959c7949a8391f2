/*
 * Runs a job's event script in the child program tessascript and brings changed job values back.
 * RunJobScript checks the script's path and language, writes the job to an exchange ticket and the
 * helper functions to a temporary file, then starts the program with a time limit. Changes come
 * back through the ticket alone, so it has to be written before the start and read again before it
 * is deleted. BuildScriptHelpers generates the functions with which the script reaches the ticket,
 * and the two literal functions turn job values into source text that still parses.
 */
#include "converter/pipeline/JobScripts.h"

#include <cstdio>
#include <vector>

#include "converter/config/JobTicket.h"
#include "converter/config/JobTicketReader.h"
#include "converter/config/OutputFormat.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/ResultName.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsProcess.h"
#include "converter/kernel/Log.h"
#include "converter/kernel/ParserThread.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"

namespace pipeline {

namespace fs = platform::fs;
namespace text = platform::text;

namespace {

// Appended to WorkFolder without a separator, so WorkFolder has to end in one. The name is fixed,
// so two scripts running at once in the same work folder would share one ticket.
constexpr const char* kExchangeTicket = "tmpJB.$$$";
constexpr int32_t kDefaultScriptSeconds = 600;
constexpr size_t kMaxReport = 64 * 1024;

// Print and fax targets leave no file: the script sees the target itself.
std::string OutputFileName(const config::JobOptions& job) {
  if (const auto format = job.JobType.Format(); format && config::IsDeviceTarget(*format))
    return std::string(config::OutputFormatText(*format));
  return config::NameResult(job).FileName();
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

bool IsJavaScript(std::string_view language) {
  return text::SameText(language, "JavaScript") || text::SameText(language, "JScript");
}

// The folder's own script: the one its folder-list entry names.
std::string FolderScript(const config::JobOptions& job) {
  // An entry with an empty InputFolder can't match, so a job without a folder gets the default
  // entry's script, as does a folder that is not in the list.
  const auto list = config::FolderList();
  for (const config::JobOptions& folder : list->FolderSettings)
    if (!folder.InputFolder.empty() && folder.InputFolder == job.InputFolder) return folder.scriptSrc;
  return list->DefaultFolderSettings.scriptSrc;
}

// A set scriptTimeOut is divided by 1000 and rounded up: 1500 gives (1500 + 999) / 1000 = 2, and 1
// gives 1 rather than 0. Otherwise the script gets what the parser's time still leaves, say 300 -
// 120 = 180 seconds, or 600 when nothing is left.
int32_t ScriptSeconds(const config::JobOptions& job) {
  if (job.scriptTimeOut > 0) return (job.scriptTimeOut + 999) / 1000;
  const int64_t left = int64_t(job.ParserInfo.ParserTimeout) - kernel::SecondsUsed(job);
  return left > 0 ? int32_t(left) : kDefaultScriptSeconds;
}

// The last line needs no newline, and a closing newline adds no empty line. Empty lines in between
// are kept, so the positions the caller reads by index stay put. A file that can't be read gives
// no lines.
std::vector<std::string> ReportLines(const std::string& file) {
  std::vector<std::string> lines;
  const auto body = fs::ReadFile(file, kMaxReport);
  if (!body) return lines;
  size_t pos = 0;
  while (pos < body->size()) {
    size_t end = body->find('\n', pos);
    if (end == std::string::npos) end = body->size();
    lines.push_back(body->substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

void LogScriptError(const std::string& eventName, const config::JobOptions& job, const std::string& number,
                    const std::string& message, const std::string& line, const std::string& column) {
  std::string out = "Error while executing \"" + eventName + "\". Error code=" + number + ", description: " +
                    message + " on line=" + line + ", column=" + column;
  if (config::Settings()->Debug) out += ", fileToConvert=" + job.InputFile;
  kernel::LogLine(out);
}

}  // namespace

// Names on disk need not be UTF-8; a script unit must be. A byte that starts
// no valid sequence is written as an escape, so the helpers still compile.
std::string JsStringLiteral(std::string_view value) {
  std::string out = "\"";
  char buf[8];
  for (size_t i = 0; i < value.size();) {
    const size_t start = i;
    const char32_t cp = platform::text::NextCodePoint(value, i);
    // A bad sequence is reported as U+FFFD, but the text may also hold a real U+FFFD, whose bytes
    // are EF BF BD. Comparing the bytes tells them apart: a lone E9 becomes \xE9, a real U+FFFD is
    // copied as it is.
    if (cp == 0xFFFD && value.substr(start, 3) != "\xEF\xBF\xBD") {
      for (size_t b = start; b < i; ++b) {
        std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(value[b]));
        out += buf;
      }
    } else if (cp == '"' || cp == '\\') {
      out += '\\';
      out += char(cp);
    } else if (cp < 0x20 || cp == 0x7F || cp == 0x2028 || cp == 0x2029) {
      std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(cp));
      out += buf;
    } else {
      out.append(value.substr(start, i - start));
    }
  }
  return out + "\"";
}

std::string VbsStringLiteral(std::string_view value) {
  std::string out = "\"";
  for (size_t i = 0; i < value.size();) {
    const size_t start = i;
    const char32_t cp = platform::text::NextCodePoint(value, i);
    const bool invalid = cp == 0xFFFD && value.substr(start, 3) != "\xEF\xBF\xBD";
    // Going byte by byte lets a valid multi-byte character pass unchanged, while a control
    // character closes the literal and opens it again: a, tab, b becomes "a" & Chr(9) & "b".
    for (size_t b = start; b < i; ++b) {
      const unsigned char c = static_cast<unsigned char>(value[b]);
      if (c == '"') out += "\"\"";
      else if (invalid || c < 0x20 || c == 0x7F) out += "\" & Chr(" + std::to_string(c) + ") & \"";
      else out += char(c);
    }
  }
  return out + "\"";
}

// getParameter answers InputFile, InputFileName and OutputFileName from literals fixed when the
// helpers are built; other names are looked up in the ticket through gpt. setParameter writes
// through spt, so setting one of those three doesn't change what getParameter returns for it. The
// JavaScript form defines UCase itself because the language has no such function.
std::string BuildScriptHelpers(const config::JobOptions& job, std::string_view language) {
  const std::string exchange = job.WorkFolder + kExchangeTicket;
  const std::string inputName = fs::ExtractFileName(job.DocumentFile);
  const std::string outputName = OutputFileName(job);
  if (language == "JavaScript") {
    const std::string q = JsStringLiteral(exchange);
    return Lines({"function UCase(strInput)", "{", "return strInput.toUpperCase();", "}",
                  "function setParameter( cParam, vParam ){", " var tessaObj;",
                  " tessaObj = new ActiveXObject(\"Varnel.Tessaline\");",
                  " return tessaObj.spt( " + q + ", cParam, vParam ); ", "}",
                  "function getParameter( cParam ){", " var tessaObj;",
                  "  if (UCase(cParam)==UCase(\"InputFile\")){", "    return " + JsStringLiteral(job.DocumentFile), "  } ",
                  "  if (UCase(cParam)==UCase(\"InputFileName\")){", "    return " + JsStringLiteral(inputName), "  } ",
                  "  if (UCase(cParam)==UCase(\"OutputFileName\")){", "    return " + JsStringLiteral(outputName),
                  "  } else { ", " tessaObj = new ActiveXObject(\"Varnel.Tessaline\");",
                  " return tessaObj.gpt( " + q + ", cParam ); ", "}", "}"});
  }
  const std::string q = VbsStringLiteral(exchange);
  const std::string create = " Dim tessaObj : Set tessaObj = CreateObject(\"Varnel.Tessaline\") ";
  return Lines({"function setParameter( cParam, vParam )", create,
                " setParameter = tessaObj.spt( " + q + ", cParam, vParam ) ", "end function",
                "function getParameter( cParam )", "  If (UCase(cParam)=UCase(\"InputFile\")) Then",
                "    getParameter=" + VbsStringLiteral(job.DocumentFile),
                "  ElseIf (UCase(cParam)=UCase(\"InputFileName\")) Then", "    getParameter=" + VbsStringLiteral(inputName),
                "  ElseIf UCase(cParam)=UCase(\"OutputFileName\") then", "    getParameter = " + VbsStringLiteral(outputName),
                "  Else ", create, " getParameter = tessaObj.gpt( " + q + ", cParam ) ", "  end if ", "end function"});
}

void RunJobScript(const std::string& eventName, config::JobOptions& job) {
  try {
    // Quotes around a configured path would make the file test below fail. They are removed in job
    // itself, not in a copy.
    std::erase(job.scriptSrc, '"');
    if (job.scriptLang.empty() || job.scriptSrc.empty() || !fs::FileExists(job.scriptSrc)) return;
    // The exchange ticket lives in the job's own work folder, or nowhere.
    if (job.WorkFolder.empty() || !fs::DirectoryExists(job.WorkFolder)) return;
    // A script lying in the watched folder tree is a document, never code.
    if (config::LiesInsideFolder(job.scriptSrc, job.InputFolder)) return;
    // FolderScript takes its path from the folder list, not from the job, so a script path that
    // came with the job is measured against the folder's own setting.
    if (!config::ScriptAllowed(job.scriptSrc, FolderScript(job))) {
      kernel::LogLine("Job script not run, it lies outside configs/ and is not the folder's own script: " +
                      job.scriptSrc);
      return;
    }
    if (!IsJavaScript(job.scriptLang)) {
      kernel::LogLine("The script language \"" + job.scriptLang + "\" is not available on this system");
      kernel::LogLine("Unable to initialize the scripting engine.");
      return;
    }
    const std::string program = config::ProgramPaths()->Path + "modules/tessascript";
    if (!fs::FileExists(program)) {
      kernel::LogLine("The script engine is missing: " + program);
      kernel::LogLine("Unable to initialize the scripting engine.");
      return;
    }
    const std::string exchange = job.WorkFolder + kExchangeTicket;
    // The new id keeps the helper and report files of separate runs apart in one work folder.
    const std::string id = config::NewGuidString();
    const std::string helpers = job.WorkFolder + "script-" + id + ".js";
    const std::string report = job.WorkFolder + "script-" + id + ".txt";
    if (config::WriteJobTicketFile(exchange, job) != 0 ||
        !config::WriteTextFile(helpers, BuildScriptHelpers(job, job.scriptLang))) {
      kernel::LogLine("Unable to prepare the job script: " + job.scriptSrc);
      fs::DeleteTree(exchange);
      fs::DeleteTree(helpers);
      return;
    }
    // The script knows both print targets as "PRINTER".
    const std::string jobType = job.JobType == config::OutputFormat::VRPRINT
                                    ? std::string(config::OutputFormatText(config::OutputFormat::PRINTER))
                                    : job.JobType.Text();
    const int32_t seconds = ScriptSeconds(job);
    const int32_t code = config::RunProgramRedirected(
        program,
        {eventName, helpers, job.scriptSrc, exchange, job.InputFile, job.ParserID.Text(), job.InputFolder, job.OutputFolder,
         job.CustomData, jobType, job.ErrorFolder},
        job.WorkFolder, report, seconds);
    const std::vector<std::string> lines = ReportLines(report);
    // Exit code 3 with at least four lines is a script error, reported as number, line, column,
    // message. LogScriptError wants the message right after the number, hence the indexes 0, 3, 1,
    // 2. With fewer lines the general branch below logs the first one.
    if (code == 3 && lines.size() >= 4) {
      LogScriptError(eventName, job, lines[0], lines[3], lines[1], lines[2]);
    } else if (code == platform::process::kResultTimedOut) {
      LogScriptError(eventName, job, std::to_string(code),
                     "the script ran past its time limit of " + std::to_string(seconds) + " s", "0", "0");
    } else if (code != 0) {
      kernel::LogLine("Error while executing \"" + eventName + "\": " +
                      (lines.empty() ? "script engine error=" + std::to_string(code) : lines[0]) + " " +
                      job.scriptSrc);
    }
    fs::DeleteTree(helpers);
    fs::DeleteTree(report);
    // Reached whatever the exit code was, so values the script set before an error or a timeout
    // still get into job.
    if (fs::FileExists(exchange)) {
      config::ParserId kind;
      config::ReadJobFileByName(exchange, job, kind, config::TicketOrigin::Own);
      fs::DeleteTree(exchange);
    }
  } catch (const std::exception& e) {
    kernel::LogLine(e.what());
  }
}

}  // namespace pipeline

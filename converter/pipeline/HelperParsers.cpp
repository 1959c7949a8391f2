/*
 * Converts or prints text, RTF and XPS documents with helper programs from the installation's
 * modules folder. A thread builds the helper's words, runs it in the work folder under a time
 * limit, and either lets it print or picks up the file it left, which then goes through the output
 * pipeline to the job's target. Steps that need the default printer stay inside a block that holds
 * it; the pipeline is called after that block, so rendering does not keep the printer from other
 * jobs. Intermediate files are deleted once the pipeline has returned.
 */
#include "converter/pipeline/HelperParsers.h"

#include "converter/config/OutputFormat.h"
#include "converter/config/PrinterUtils.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsLocks.h"
#include "converter/config/UtilsProcess.h"
#include "converter/kernel/Log.h"
#include "converter/pipeline/GhostParser.h"
#include "converter/pipeline/GhostThread.h"
#include "converter/pipeline/PrintOutput.h"
#include "paper/PaperUtils.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/process.h"
#include "platform/process_output.h"
#include "platform/text.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <mutex>

namespace pipeline {

namespace fs = platform::fs;
namespace text = platform::text;
namespace process = platform::process;

namespace {

std::string ModulePath(const char* name) { return config::ProgramPaths()->Path + "modules/" + name; }

// The shortest text that reads back as the same number, with ".".
std::string NumberText(float value) {
  // The shortest form of a float fits well within 32 bytes, so the error code needs no test. The
  // conversion ignores the locale: 1.5 gives "1.5" and 2 gives "2", never a decimal comma.
  char buffer[32];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

// Null when the job has no entry of that kind; callers then go on with a default-made
// configuration.
const config::TParserInfo* EntryOf(const config::JobOptions& job, config::ParserKind kind) {
  return config::FindParserEntry(job.aparsers, kind);
}

// Runs a helper in the work folder. Only a helper that ended by itself gives
// its exit code; the limit, a stop or a failed start give their codes. Its
// last line of output is kept for the reason of a failure.
struct HelperRun {
  int32_t result = -1;
  bool exited = false;
  std::string said;
};
HelperRun RunHelper(const std::string& program, const std::vector<std::string>& words, const std::string& workFolder,
                    int32_t seconds) {
  // The program's own path is the first word of the argument list, as a started process expects
  // it.
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), words.begin(), words.end());
  process::StartOptions options;
  options.workFolder = workFolder;
  HelperRun run;
  // A caller's time may be used up: 2 seconds left less 3 is -1, which becomes a limit of 1
  // second. The helper's last line of output lands in said.
  const process::Result r =
      process::RunKeepingLastLine(argv, options, process::ThreadWait(std::max(1, seconds)), workFolder, &run.said);
  run.result = process::ResultCode(r);
  // Callers test this before they trust the result as an exit code, take the helper's file or log
  // its last line as the reason.
  run.exited = r.outcome == process::Outcome::kExited;
  return run;
}

void LogStart(const config::JobOptions& job) {
  const auto format = job.JobType.Format();
  if (config::IsPrintTarget(format))
    kernel::LogLine("Start printing: " + job.InputFile + " to " + job.UsePrinter);
  else if (format == config::OutputFormat::SEND_VIA_FAX)
    kernel::LogLine("Faxing: " + job.InputFile + " to " + job.FaxNumber);
  else
    kernel::LogLine("Converting: " + job.InputFile + " to " + job.JobType.Text());
}


}  // namespace

// Nothing is returned when paper, orientation and scale are all left alone, and the helper then
// gets no page words. A scale of 0 or less or of 100 means unscaled. For a printer the scale is
// left out here, because Execute sets it on the printer itself.
std::optional<RichsiftPage> RichsiftPageOf(const config::TRtfTxtParserConfig& o, bool toPrinter) {
  const bool paper = o.PaperSize >= 1, turned = o.Orientation >= 1;
  const bool scaled = !toPrinter && o.Scaling > 0 && o.Scaling != 100;
  if (!paper && !turned && !scaled) return std::nullopt;
  // Row 0 and rows past the table give the default paper (Letter).
  int32_t width = paper::PaperWidthByIndex(paper ? o.PaperSize : 0);
  int32_t height = paper::PaperHeightByIndex(paper ? o.PaperSize : 0);
  // Orientation 2 wants the wide side across, any other value the narrow one. A table size of 8 by
  // 11 becomes 11 by 8 for orientation 2; a table size of 11 by 8 is turned upright for 0 or 1.
  if (o.Orientation == 2 ? width < height : width > height) std::swap(width, height);
  return RichsiftPage{width, height, scaled ? o.Scaling : 100};
}

// The same seconds go to the helper as its own "-timeout" and to RunHelper as the outer limit.
// Without an entry the default font and margins are sent.
std::vector<std::string> RichsiftWords(const config::JobOptions& job, const std::string& spoolFile, int32_t seconds) {
  config::TRtfTxtParserConfig o;
  if (const config::TParserInfo* entry = EntryOf(job, config::ParserKind::RtfTxt)) o = entry->RtfTxtConfig;
  std::vector<std::string> page;
  if (const auto p = RichsiftPageOf(o, job.JobType == config::OutputFormat::PRINTER)) {
    page = {"-paperwidth", std::to_string(p->Width), "-paperheight", std::to_string(p->Height)};
    if (p->Scaling != 100) page.insert(page.end(), {"-scaling", std::to_string(p->Scaling)});
  }
  // For a printer job spoolFile is empty; its empty word still has to stand here so that the names
  // and values stay in pairs.
  std::vector<std::string> words{"-filetoconvert",  job.DocumentFile,
          "-tempfile",       spoolFile,
          "-jobtype",        job.JobType.Text(),
          "-rtffontname",    o.FontName,
          "-rtffontsize",    std::to_string(o.FontSize),
          "-rtffontstyle",   std::to_string(o.FontStyle),
          "-rtffontcharset", std::to_string(o.FontCharSet),
          "-rtffontcolor",   std::to_string(o.FontColor),
          "-margintop",      NumberText(o.TopMargin),
          "-marginbottom",   NumberText(o.BottomMargin),
          "-marginleft",     NumberText(o.LeftMargin),
          "-marginright",    NumberText(o.RightMargin),
          "-timeout",        std::to_string(seconds)};
  words.insert(words.end(), page.begin(), page.end());
  words.push_back("end");
  return words;
}

// The words are in Ghostscript's syntax: pdfwrite makes a PDF, and the two -d switches keep the
// run from pausing between pages or waiting at a prompt at its end. The switches stand ahead of
// the document they apply to.
std::vector<std::string> VrxpsWords(const std::string& documentFile, const std::string& spoolFile) {
  return {"-sDEVICE=pdfwrite", "-sOutputFile=" + spoolFile, "-dBATCH", "-dNOPAUSE", documentFile};
}

// The optional switch has to come before "end", which closes the list.
std::vector<std::string> FixsiftWords(const std::string& documentFile, bool smartPage) {
  std::vector<std::string> words{"start", "-f", documentFile};
  if (smartPage) words.push_back("-detectpagesize");
  words.push_back("end");
  return words;
}

// ---- text and RTF -------------------------------------------------------------------
TRTFTXTThread::TRTFTXTThread(config::JobOptions job) : kernel::TSimpleThread(std::move(job)) {
  if (Job.PDFCreator.empty()) Job.PDFCreator = "Varnel Tessaline - RTFTXT parser";
  // Just one of PrinterName and SpoolFile is set here. Execute reads an empty SpoolFile as a job
  // without a print file of its own.
  if (Job.JobType == config::OutputFormat::PRINTER) {
    PrinterName = Job.UsePrinter;
  } else {
    // The helper writes the print file itself; no spool printer is involved.
    SpoolFile = platform::ids::UniqueName(fs::IncludeTrailingSlash(Job.WorkFolder), ".spool");
  }
}

// Runs in three stages: plain text is brought to UTF-8, richsift prints the document or writes a
// print file, and for any target but the printer that file goes to ProducePrintFileOutput.
void TRTFTXTThread::Execute() {
  const auto format = Job.JobType.Format();
  const bool toPrinter = format == config::OutputFormat::PRINTER;
  std::string encoding;
  if (const config::TParserInfo* entry = EntryOf(Job, config::ParserKind::RtfTxt)) encoding = text::Trim(entry->RtfTxtConfig.TxtEncoding);
  std::string said;
  // RTF is left alone because it declares its character set itself. A failed conversion is only
  // logged; the job goes on with the document.
  if (!text::SameText(fs::ExtractFileExt(Job.DocumentFile), ".rtf") && !encoding.empty() &&
      !config::ConvertFileEncoding(Job.DocumentFile, encoding, "UTF8", &said)) {
    config::LogHelperFailure("iconv", Job.InputFile, said);
    kernel::LogLine("Unable to convert the text from " + encoding + ": " + Job.InputFile);
  }

  int32_t result = -1;
  std::string printFile;
  config::TRtfTxtParserConfig paper;
  if (const config::TParserInfo* entry = EntryOf(Job, config::ParserKind::RtfTxt)) paper = entry->RtfTxtConfig;
  {
    // Only a printed document goes through the default printer; for any
    // other target the helper writes the print file itself, so those jobs
    // run side by side.
    std::optional<config::DefaultPrinterSwitch> printer;
    if (toPrinter) printer.emplace(PrinterName);
    // The lock carries the printer's name only for printed jobs that may not run side by side;
    // otherwise the name is empty.
    config::ScopedNamedLock named(toPrinter && !Job.MultiThreadedPrinting ? Job.UsePrinter : std::string());
    // Once, with the printer taken (its wait is not the job's time), before
    // the line is built.
    const int32_t seconds = SecondsLeft() - 3;
    // A printed document takes the entry's paper, orientation and scale from
    // the printer itself, which is given them for this job only; any other
    // target gets them on the helper's own page (RichsiftWords).
    std::optional<config::TPrinterPaperSettings> kept;
    // Anything thrown while the printer is set up or the helper runs becomes -2 here, so the
    // restoring and cleaning steps after the block are still reached.
    try {
      if (toPrinter && (paper.PaperSize >= 1 || paper.Orientation >= 1 || paper.Scaling > 0)) {
        // The settings are read before they are changed. If the reading throws, kept stays empty
        // and nothing has to be put back.
        kept = config::GetPrinterPaperSettings(PrinterName);
        config::ChangePrinterPaperByIndex(PrinterName, paper.PaperSize, paper.Orientation, paper.Scaling);
      }
      // Removes a leftover, so that the test for a non-empty file below can only be met by this
      // run's output.
      if (!SpoolFile.empty()) fs::DeleteFile(SpoolFile);
      LogStart(Job);
      const HelperRun run = RunHelper(ModulePath("richsift"), RichsiftWords(Job, SpoolFile, seconds), Job.WorkFolder, seconds);
      result = run.result;
      // The print file counts for more than the exit code: a helper that ended by itself with code
      // 3 but left a non-empty file gives 0. If the file cannot be renamed, the result is -2.
      if (!toPrinter && run.exited && config::IsFileNonEmpty(SpoolFile)) {
        // Named so that its first bytes tell PostScript from PDF.
        printFile = platform::ids::UniqueName(fs::IncludeTrailingSlash(Job.WorkFolder), ".spl");
        result = fs::RenameNoReplace(SpoolFile, printFile) ? 0 : -2;
      }
      // Only the helper's own failure is logged with its last words. After a failed rename the
      // result is -2 and no longer run.result, so the helper is not blamed for it.
      if (result != 0 && run.exited && result == run.result)
        config::LogHelperFailure("richsift", Job.InputFile, run.said);
    } catch (const std::exception&) {
      result = -2;
    }
    // Done while the printer is still held, so the next job does not meet this job's paper.
    if (kept) config::ChangePrinterPaperSettings(PrinterName, *kept);
    if (!SpoolFile.empty()) fs::DeleteFile(SpoolFile);
  }
  // The printer and its lock have been given up by now. The type comes from the file's header,
  // since ".spl" is no extension that GhostInputType knows.
  if (result == 0 && !toPrinter) result = ProducePrintFileOutput(GhostInputType(printFile), printFile, Job);
  if (result == 0 && config::IsPrintTarget(format)) kernel::LogLine("End printing: " + Job.InputFile);
  if (!printFile.empty()) fs::DeleteFile(printFile);
  ResultCode = result;
}

// ---- XPS ----------------------------------------------------------------------------
TXpsThread::TXpsThread(config::JobOptions job) : kernel::TSimpleThread(std::move(job)) {
  if (const config::TParserInfo* entry = EntryOf(Job, config::ParserKind::XPS)) UseParser = entry->XpsConfig.UseParser;
  // Without the vrxps module the job falls back to the printing route. This has to be settled
  // before the printer and the creator text are chosen, as both depend on the route.
  if (UseParser == 1 && !fs::FileExists(ModulePath("vrxps"))) UseParser = 0;
  if (UseParser != 1)
    PrinterName = Job.JobType == config::OutputFormat::PRINTER
                      ? Job.UsePrinter
                      : config::PrinterNames()->ShellPrintPrinterName;
  if (Job.PDFCreator.empty()) Job.PDFCreator = UseParser == 1 ? "Varnel XPS parser" : "Microsoft XPS viewer";
}

void TXpsThread::Execute() { ResultCode = UseParser == 1 ? ConvertWithVrxps() : PrintWithFixsift(); }

// Lets vrxps make a PDF in the work folder and hands that to the pipeline as PDF input; no printer
// is needed for this step.
int32_t TXpsThread::ConvertWithVrxps() {
  const auto format = Job.JobType.Format();
  // "report.xps" is written as "report.pdf" in the work folder.
  SpoolFile = fs::IncludeTrailingSlash(Job.WorkFolder) + fs::ChangeFileExt(fs::ExtractFileName(Job.DocumentFile), ".pdf");
  LogStart(Job);
  // Three seconds of the job's limit are held back from the helper.
  const HelperRun run =
      RunHelper(ModulePath("vrxps"), VrxpsWords(Job.DocumentFile, SpoolFile), Job.WorkFolder, TimeLimit() - 3);
  int32_t result = run.result;
  if (result != 0 && run.exited) config::LogHelperFailure("vrxps", Job.InputFile, run.said);
  // An exit code of 0 alone is not enough: without the PDF the result is 1.
  if (result == 0) result = fs::FileExists(SpoolFile) ? ProduceJobOutput(kernel::RenderInput::PDF, SpoolFile, Job, false) : 1;
  fs::DeleteFile(SpoolFile);
  if (result == 0 && config::IsPrintTarget(format))
    kernel::LogLine("End printing: " + Job.InputFile + " | time=" + ElapsedText(Job.StartTime));
  return result;
}

// Prints the document with fixsift through the default printer. For the PRINTER target the paper
// is the result; for any other the queue's output is collected as PostScript and rendered by the
// pipeline.
int32_t TXpsThread::PrintWithFixsift() {
  const auto format = Job.JobType.Format();
  const bool printer = format == config::OutputFormat::PRINTER;
  int32_t result = -1;
  std::string port, printFile;
  {
    // Held from clearing the port file until its output has been taken, so no other holder of this
    // lock can print in between.
    std::lock_guard<platform::locks::TurnLock> lock(config::DefaultPrinterLock());
    // Any other target comes back through the shell-print queue's port file.
    if (!printer) {
      port = ShellPrintQueuePort(Job);
      // An earlier run's output must not be taken for this one's.
      fs::DeleteFile(port);
    }
    config::DefaultPrinterSwitch defaultPrinter(PrinterName);
    LogStart(Job);
    bool smartPage = false;
    if (const config::TParserInfo* entry = EntryOf(Job, config::ParserKind::XPS)) smartPage = entry->XpsConfig.DetectPageSize;
    // fixsift returns once the print system is done with its job.
    const HelperRun run =
        RunHelper(ModulePath("fixsift"), FixsiftWords(Job.DocumentFile, smartPage), Job.WorkFolder, SecondsLeft());
    result = run.result;
    if (result != 0 && run.exited) config::LogHelperFailure("fixsift", Job.InputFile, run.said);
    // For VRPRINT the rendering is still to come, so its line is written at the end of the method
    // instead.
    if (format != config::OutputFormat::VRPRINT) kernel::LogLine("End printing: " + Job.InputFile);
    if (!printer) {
      // Output is taken only from a helper that ended by itself with code 0; after a failure,
      // whatever reached the port file is thrown away.
      if (run.exited && result == 0) printFile = TakeShellPrintOutput(port, Job);
      else fs::DeleteFile(port);
    }
  }
  // Without a print file the result is 1, whatever code the helper gave. For the PRINTER target
  // the helper's code stands.
  if (!printer) result = printFile.empty() ? 1 : ProduceJobOutput(kernel::RenderInput::PS, printFile, Job, false);
  if (!printFile.empty()) fs::DeleteFile(printFile);
  if (result == 0 && format == config::OutputFormat::VRPRINT) kernel::LogLine("End printing: " + Job.InputFile);
  return result;
}

}  // namespace pipeline

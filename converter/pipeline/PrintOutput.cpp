/*
 * Delivers a rendered job to a printer or a fax server, and can pass a file through a print queue
 * to get fresh PostScript back. PrinterOutput gives the file a readable name and PrintJobOutput
 * turns PostScript into PDF, fits it to the paper and starts the print module. FaxOutput renders a
 * TIFF under a unique name and gives it to SendFax. RepairPdfByReprint prints into a queue whose
 * port is a file and collects what arrives there. Temporary files lie in the job's work folder,
 * and the steps of a print share one time limit counted from the job's start.
 */
#include "converter/pipeline/PrintOutput.h"

#include "converter/config/JobClock.h"
#include "converter/config/OutputFormat.h"
#include "converter/config/PrinterUtils.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsLocks.h"
#include "converter/pipeline/GhostParser.h"
#include "converter/pipeline/Toolkit.h"
#include "platform/fax.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/log.h"
#include "platform/spooler.h"
#include "platform/text.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace pipeline {

namespace text = platform::text;
namespace fs = platform::fs;

namespace {

void Log(const std::string& line) { platform::log::Line(line, platform::log::kMain); }

// Asked again before each step, so time spent earlier is taken off. The result can be negative: 65
// seconds used of 60 gives -5, hence callers compare with <= 0.
int32_t SecondsLeft(const config::JobOptions& job, int32_t limit) {
  return int32_t(limit - config::SecondsUsed(job));
}

// A job with every setting empty but the parser list and the time.
config::JobOptions BlankPassJob(const config::JobOptions& job, int32_t timeLimit) {
  config::JobOptions p;
  p.ParserID = config::ParserKind::PSPDF;
  // The start time and clock come from the real job, so an inner pass counts the seconds already
  // used instead of starting afresh.
  p.StartTime = job.StartTime;
  p.Clock = job.Clock;
  p.ParserInfo.ParserTimeout = timeLimit;
  p.aparsers = job.aparsers;
  return p;
}

}  // namespace

// Measured on the system clock up to now. 3725042 ms gives "01:02:05.042". Hours are not wrapped
// at 24 and simply grow wider than two digits past 99.
std::string ElapsedText(config::Moment start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - start).count();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", (long long)(ms / 3600000), (long long)(ms / 60000 % 60),
                (long long)(ms / 1000 % 60), (long long)(ms % 1000));
  return buf;
}

config::TWordList PrintModuleWords(const config::JobOptions& job, const std::string& file) {
  const auto paths = config::ProgramPaths();
  const auto settings = config::Settings();
  config::TWordList w{"-aaa"};
  // Any value other than 0 and 1 counts as colour.
  w.push_back(job.PrintColors == 0 ? "-mono" : job.PrintColors == 1 ? "-grey" : "-colour");
  w.insert(w.end(), {"-ghostscript", config::GhostscriptProgram()});
  // An empty resource path must stay empty here: with "Init/" added it would become a relative
  // folder and slip past the empty check in the loop below.
  std::vector<std::string> folders{paths->RES_PATH.empty() ? std::string() : paths->RES_PATH + "Init/",
                                   paths->LIB_PATH, paths->FONT_PATH};
  // The two lookup modes exclude each other: 2 adds the system's font folders to the search path,
  // 1 passes a font map file further down.
  if (settings->FontsLookup == 2) {
    const auto fontFolders = SystemFontFolders();
    folders.insert(folders.end(), fontFolders.begin(), fontFolders.end());
  }
  for (const std::string& folder : folders)
    if (!folder.empty()) w.insert(w.end(), {"-option", "-I" + folder});
  if (settings->FontsLookup == 1 && !paths->FontMapFile.empty()) w.push_back("-sFONTMAP=" + paths->FontMapFile);
  if (!paths->RES_PATH.empty()) {
    w.push_back("-sICCProfilesDir=" + paths->RES_PATH + "ICC/");
    w.push_back("-sGenericResourceDir=" + paths->RES_PATH);
  }
  // The printer name and the file to print close the list, after all options.
  w.insert(w.end(), {"-printer", job.UsePrinter, file});
  return w;
}

// Returns 0 on success, kStillActive when time ran out, and kResultPrintFailed for other failures
// of the print module. Errors of the pre-pass or the fitting step come back unchanged, and
// printing is then not tried.
int32_t PrintJobOutput(kernel::RenderInput inputType, std::string file, const config::JobOptions& job,
                       int32_t timeLimit) {
  int32_t result = 0;
  std::string made;  // the PDF a pre-pass made beside the file
  if (inputType == kernel::RenderInput::PS) {
    // The pre-pass starts from a blank job so that this job's output settings do not shape the
    // intermediate PDF. The work folder and input name are therefore put back by hand.
    config::JobOptions p = PostScriptPrepassJob(BlankPassJob(job, timeLimit), job.DocumentResolution, file, timeLimit);
    p.WorkFolder = job.WorkFolder;
    p.InputFile = job.InputFile;
    p.PDFOrientation = -1;
    result = ProduceJobOutput(kernel::RenderInput::PS, file, p, false);
    if (result != 0) return result;
    // From here on the PDF is what gets printed. made remembers it for deletion, while the
    // PostScript handed in is left to the caller.
    made = file = fs::ChangeFileExt(file, ".pdf");
  }
  if (job.ShrinkToFit) {
    if (config::Settings()->Debug) Log("Resizing: " + job.InputFile);
    const config::TPaperDimensions paper = config::GetPrinterPaperDimensions(job.UsePrinter);
    // Turns pages to suit the paper before they are scaled: "1" is passed when the paper is wider
    // than long, otherwise "2", which includes square paper. The file is both input and output.
    ToolkitCall rotate{{"f15", file, file, "-rotate", "1", "-rotateif", paper.Width > paper.Length ? "1" : "2", "end"}};
    RunToolkit(rotate, job.WorkFolder, SecondsLeft(job, timeLimit));
    // Whole-number division by ten drops the remainder, so a width of 2159 is passed as 215.
    ToolkitCall fit{{"f10", file, file, "-p3", text::IntToStr(paper.Width / 10), "-p4", text::IntToStr(paper.Length / 10),
                     "-p10", "3", "-p5", "center", "-p6", "true", "-p7", "true", "aaa"}};
    std::string said;
    result = RunToolkit(fit, job.WorkFolder, SecondsLeft(job, timeLimit), false, &said);
    // The fit may succeed just as the limit runs out. Reporting that as a timeout keeps the print
    // module from being started with no time left.
    if (result == 0 && SecondsLeft(job, timeLimit) <= 0) result = config::kStillActive;
    if (result != 0)
      Log("Error resizing: " + job.InputFile + " | error=" + text::IntToStr(result) + (said.empty() ? "" : " " + said));
  }
  if (result == 0) {
    // Named after the printer, so jobs for the same printer go one after another unless
    // MultiThreadedPrinting is set. It is held until the module has ended. The seconds left are
    // worked out after the lock is taken, so time spent waiting counts against the job.
    config::ScopedNamedLock printing(job.MultiThreadedPrinting ? std::string() : job.UsePrinter);
    std::string said;
    result = config::RunProgramRedirected(config::ProgramPaths()->Path + "modules/vrprint.lib",
                                          PrintModuleWords(job, file), job.WorkFolder, {}, SecondsLeft(job, timeLimit),
                                          &said);
    // A timeout keeps its own code so that the caller can tell it from a failed print.
    if (result != 0 && result != config::kStillActive) {
      // The job's end line names the kind of failure; the module says why.
      if (!said.empty()) Log("Unable to print: " + job.InputFile + " | " + said);
      result = kResultPrintFailed;
    }
  }
  // Runs after success and failure alike.
  if (!made.empty()) fs::DeleteFile(made);
  return result;
}

int32_t PrinterOutput(kernel::RenderInput inputType, const std::string& file, const config::JobOptions& job,
                      int32_t timeLimit, bool verbose) {
  if (verbose) Log("Start printing: " + job.InputFile + " to " + job.UsePrinter);
  std::string toPrint = file;
  const std::string docName = fs::ExtractFileName(job.InputFile);
  // A name with characters above 255 is not used; the file is then printed under the name it
  // already has.
  if (!docName.empty() && !HasCharAbove255(docName)) {
    // The spooled job carries the document's name. The named copy (and the
    // PDF a pre-pass makes beside it) lies in the work folder, never beside a
    // file handed from elsewhere, and only a work file is removed.
    const std::string work = fs::IncludeTrailingSlash(job.WorkFolder.empty() ? config::GetWorkTempFolder()
                                                                             : job.WorkFolder);
    // The renderer's extension is added to the full document name: "report.doc" with a ".ps" file
    // becomes "report.doc.ps", and the pre-pass then makes "report.doc.pdf".
    const std::string named = work + docName + fs::ExtractFileExt(file);
    // The first test prevents copying a file onto itself. If the folder or the copy fails, toPrint
    // still names the original and printing goes on with it.
    if (named != file && fs::ForceDirectories(work) && fs::CopyDocument(file, named)) {
      if (file.compare(0, work.size(), work) == 0) fs::DeleteFile(file);
      toPrint = named;
    }
  }
  const int32_t result = PrintJobOutput(inputType, toPrint, job, timeLimit);
  // Removes the named copy whatever the outcome. When no copy was made, the file stays where the
  // caller put it.
  if (toPrint != file) fs::DeleteFile(toPrint);
  if (verbose && result == 0) Log("End printing: " + job.InputFile);
  return result;
}

// Starts from a blank job so that only the fields set here, and those BlankPassJob carries over,
// reach the fax rendering. The guid becomes the output's base name, and FaxOutput relies on it to
// find the TIFF.
config::JobOptions FaxPassJob(const config::JobOptions& job, int32_t timeLimit, const std::string& guid) {
  config::JobOptions f = BlankPassJob(job, timeLimit);
  f.JobType = config::OutputFormat::FAX;
  f.FillOrder = 0;
  f.ImageDevice = "tiffg4";
  f.DocumentResolution = job.DocumentResolution;
  f.MPTIFF = true;
  f.InputFolder = f.OutputFolder = f.WorkFolder = job.WorkFolder;
  f.OutputBaseName = guid;
  f.DocumentFile = job.DocumentFile;
  f.StampFile = job.StampFile;
  f.InputFile = job.InputFile;
  f.DocumentPaperSize = "1728x";
  f.PDFOrientation = -1;
  return f;
}

int32_t FaxOutput(kernel::RenderInput inputType, const std::string& file, const config::JobOptions& job,
                  int32_t timeLimit) {
  const std::string guid = config::NewGuidString();
  const config::JobOptions faxJob = FaxPassJob(job, timeLimit, guid);
  int32_t result = ProduceJobOutput(inputType, file, faxJob, true);
  // Rebuilt from the same folder and guid that FaxPassJob put into the job. A change to the naming
  // there must be made here too, or the fax would not be found.
  const std::string tiff = fs::IncludeTrailingSlash(faxJob.WorkFolder.empty() ? config::GetWorkTempFolder()
                                                                              : faxJob.WorkFolder) + guid + ".tif";
  if (result == 0) result = SendFax(tiff, job);
  // Deleted after a failed rendering or sending as well, so a partial TIFF does not stay behind.
  fs::DeleteFile(tiff);
  if (result == 0) {
    std::string line = "End faxing: " + job.InputFile;
    if (config::Settings()->Debug) line += " | time=" + ElapsedText(job.StartTime);
    Log(line);
  }
  return result;
}

// Returns the fax service's own result code. A standard exception from it becomes kSendFailed with
// the exception's text as the reason, so callers need only check the code.
int32_t SendFax(const std::string& fileName, const config::JobOptions& job) {
  platform::fax::Request r;
  r.file = fileName;
  r.server = job.FaxServer;
  r.number = job.FaxNumber;
  r.recipient = job.RecipientName;
  r.tsid = job.TSID;
  // Only an installed cover page goes out; a missing one sends the fax
  // without it.
  const std::string cover = config::CoverPageFile(job.CoverPage);
  if (!cover.empty() && fs::FileExists(cover)) {
    // The subject, notes and sender details travel only with a cover page; without one they are
    // not passed on at all.
    r.coverPage = cover;
    r.coverSubject = job.CoverPageSubject;
    r.coverNotes = job.CoverPageNotes;
    r.senderName = job.CoverFullName;
    r.senderFaxNumber = job.CoverFaxNumber;
    r.senderEmail = job.CoverEmail;
    r.senderCompany = job.CoverCompany;
    r.senderTitle = job.CoverTitle;
    r.senderOffice = job.CoverOffice;
    r.senderDepartment = job.CoverDepartment;
    r.senderHomePhone = job.CoverHomePhone;
    r.senderWorkPhone = job.CoverWorkPhone;
    r.senderAddress = job.CoverAddress;
    r.billingCode = job.CoverBillingCode;
  }
  platform::fax::Answer answer;
  try {
    answer = platform::fax::Current()->Send(r);
  } catch (const std::exception& e) {
    answer = {platform::fax::kSendFailed, e.what()};
  }
  // The end of the job gives the code alone: the reason is told here.
  if (answer.result != platform::fax::kSent && !answer.reason.empty())
    Log("Fax not sent: " + job.InputFile + " | reason=" + answer.reason);
  return answer.result;
}

// Finds or creates the queue and returns the file its output is expected in. A failed creation is
// only logged: the path is still returned, and the caller notices later that nothing arrived.
std::string ShellPrintQueuePort(const config::JobOptions& job) {
  const auto names = config::PrinterNames();
  const std::string printer = names->ShellPrintPrinterName;
  std::string port = fs::IncludeTrailingSlash(job.WorkFolder) + "shellprint.ps";
  if (config::PrinterExists(printer)) {
    const std::string own = config::GetPrinterPort(printer);
    // Only a port that starts with "/" is a file path that can be read back; otherwise the path in
    // the work folder stands.
    if (!own.empty() && own.front() == '/') port = own;
  } else {
    // The port must exist before the printer that is attached to it is created.
    config::AddLocalPort(port);
    if (config::CreatePrinter(printer, port, names->ConverterPrinterName, "winprint") != 0) {
      Log("<ShellPrintPDF: Error creating printer>");
    } else if (!job.UsePrinter.empty()) {
      // Done only for a queue created just now, so an existing queue keeps its own device
      // settings.
      config::CopyPrinterDevMode(job.UsePrinter, printer);
    }
  }
  return port;
}

// Moves the queue's output to a unique name in the work folder. An empty result means that the
// port file was missing or empty, or could not be copied.
std::string TakeShellPrintOutput(const std::string& port, const config::JobOptions& job) {
  std::string psFile;
  if (config::IsFileNonEmpty(port)) {
    const std::string copy = platform::ids::UniqueName(fs::IncludeTrailingSlash(job.WorkFolder), ".ps");
    if (fs::CopyDocument(port, copy)) psFile = copy;
  }
  // The port file's name is the same for each use of the queue, so it is cleared even when the
  // copy failed.
  fs::DeleteFile(port);
  return psFile;
}

std::string PrintThroughShellPrintQueue(const std::string& file, const config::JobOptions& job, int32_t timeLimit,
                                        std::string* why) {
  const std::string port = ShellPrintQueuePort(job);
  // Output left from an earlier run would otherwise be taken for the result of this one.
  fs::DeleteFile(port);
  // The print system renders the file with its own filters into the
  // printer's port file.
  const int32_t seconds = std::max<int32_t>(1, timeLimit);
  // No return value is looked at here: success is judged by whether the port file has content, and
  // why receives the explanation.
  platform::spooler::PrintFileAndWait(config::PrinterNames()->ShellPrintPrinterName, file,
                                      fs::ExtractFileName(job.InputFile), seconds, why);
  return TakeShellPrintOutput(port, job);
}

// Overwrites psFile with the new PostScript's path, or with an empty string when the reprint gave
// nothing, so the caller must test it before going on. A reason is logged whenever one was given.
void RepairPdfByReprint(const std::string& pdfFile, const config::JobOptions& job, int32_t timeLimit,
                        std::string& psFile) {
  Log("Repairing PDF file: " + job.InputFile);
  std::string why;
  psFile = PrintThroughShellPrintQueue(pdfFile, job, timeLimit, &why);
  if (!why.empty()) Log("Repairing PDF file: " + job.InputFile + " | " + why);
}

}  // namespace pipeline

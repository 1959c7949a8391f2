#pragma once
// The output pipeline: turns the PostScript, EPS or PDF file a parser made
// into the job's target (PDF, PDF/A, PostScript, EPS, images, TIFF, fax TIFF,
// a print or a fax) through Ghostscript and the toolkit, delivers it into the
// output folder and, on failure, leaves the document and the renderer's log
// in the error folder.
#include "converter/config/JobClock.h"
#include "converter/config/JobOptions.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsProcess.h"
#include "converter/kernel/RenderInput.h"
#include "platform/forkserver.h"
#include "platform/locks.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace pipeline {

// Results beside the renderer's and the toolkit's own codes.
inline constexpr int32_t kResultEmptyInput = 1;
inline constexpr int32_t kResultWrongPassword = 22;
inline constexpr int32_t kResultNoOutput = 32;
inline constexpr int32_t kResultDistillerFailed = -2;
inline constexpr int32_t kResultRendererFailed = -21;
inline constexpr int32_t kResultPrintFailed = -23;
inline constexpr int32_t kResultReprintFailed = -24;
// A PDF input the reader could not read even by rebuilding it: the failed
// repair's code and text, not a rendering of whatever Ghostscript makes of it.
inline constexpr int32_t kResultUnreadablePdf = -24;
// The PDF information object cannot be created: a PDF input is not
// delivered without being read.
inline constexpr int32_t kResultNoInfoObject = -25;

// The outside distiller's automation class. When it is registered and the
// job's "PSPDF" entry asks for it, PostScript becomes PDF through it; without
// it Ghostscript renders.
inline constexpr const char* kDistillerProgID = "PdfDistiller.PdfDistiller";
// Held by a job for the whole of its distiller route: the distiller is one
// shared application.
platform::locks::TurnLock& DistillerLock();
// Converts PostScriptFile (with the document-information marks of DocInfoFile
// ahead of the document) into PdfFile with the job options of PrologueFile.
// 0 when the distiller reports success, -2 when it reports failure, the
// error number of its failure (32: busy with another file; it is then
// ended), else -1. Its log goes to LogFile when that is given.
int32_t DistillWithAcrobat(const std::string& PostScriptFile, const std::string& PdfFile,
                           const std::string& DocInfoFile, const std::string& PrologueFile,
                           const std::string& LogFile);

// InputType what InputFile holds; InputFile the file to render;
// Job the job's settings (a copy the pipeline may change); Verbose gates the
// step lines of the log. Returns the job's result (0 success).
int32_t ProduceJobOutput(kernel::RenderInput InputType, std::string InputFile, config::JobOptions Job, bool Verbose);
// The same for the print file a helper made of the document, where the
// helper lays documents out into PDF in place of PostScript: such a PDF is
// rendered as its PostScript would be, never delivered as it came, so the
// job's document information (the parser's creator text) and PDF settings
// apply to it as to every other kind's output.
int32_t ProducePrintFileOutput(kernel::RenderInput InputType, std::string PrintFile, config::JobOptions Job);

// The output folder as configured, before the keep-structure subfolder of
// the document: results below it are written through its descriptor.
std::string ResultFolderBase(const config::JobOptions& job);
// Whether path lies in the job's work folder (workFolder with its "/").
bool IsWorkFile(const std::string& path, const std::string& workFolder);

// Names file, a finished PDF, PDF/A, PostScript or EPS result written whole in
// the job's work folder, as its result at target. A "PDF" result outside the
// work folder is reworked first by the compression and signing tools the job
// asks for, so it is final when it is named: an earlier result of that name
// is replaced only by the finished one and stays as it was after any failure.
// Where the job's thread allows it, the naming waits for the job's end
// (kernel::DeferJobResult). 0; a failing tool's code; kResultNoOutput when
// the result could not be written (logged).
int32_t DeliverResult(const std::string& file, const std::string& target, const config::JobOptions& job);

// The PostScript/PDF options of the job's "PSPDF" entry, with the defaults
// that hold without one.
config::TPSPDFParserConfig PSPDFOptionsOf(const config::JobOptions& job);

// The switches every Ghostscript run starts with.
config::TWordList GhostCommonSwitches(const config::TPSPDFParserConfig& options, kernel::RenderInput inputType);
// The system's font folders (fontconfig's), each with "/".
std::vector<std::string> SystemFontFolders();
// The resident renderer that runs the given Ghostscript program (the
// installation's "ghostmill", see platform/forkserver.h); none when the
// program is not the system's Ghostscript or the installation lacks it.
platform::forkserver::Server* ResidentRenderer(const std::string& program);
// Runs Ghostscript with TMPDIR in the work folder, through the resident
// renderer where there is one; output into logFile when
// given. The exit code, kStillActive after the limit; throws when it cannot
// be started. why: when given, what Ghostscript said of a failure (see
// RendererReason); its output is then kept in the work folder for the run
// even without a log file.
int32_t RunGhostscript(const config::TWordList& words, const std::string& workFolder, const std::string& logFile,
                       int32_t seconds, std::string* why = nullptr);
// The telling lines of Ghostscript's output on a failure, joined by " | ":
// its last error line ("Error: /undefined in foo") and its last word on
// the failure ("... Unrecoverable error, exit code 1"); else its last line.
// Empty for an empty output.
std::string RendererReason(const std::string& outputFile);

// One read of a PDF about to be delivered, by our reader in process (the
// information object's read), with password: every page's content streams
// are decoded too.
struct PdfReadBack {
  int32_t code = -1;  // the read's result; -1 without the object
  int32_t pages = 0;
  // What of the pages' contents does not decode: a line for each such page,
  // "page <n>: <why>", in page order (past the information object's limit,
  // a last line counting the pages not listed).
  std::string contentFault;
  std::string metadata;  // the XMP, when asked for
};
PdfReadBack ReadBackPdf(const std::string& file, const std::string& password, bool metadata = false);
// The lines of faults (a read's contentFault) that inputFaults (the read of
// the input the file was made from) does not hold, joined by line feeds: a
// page whose contents the input already held damaged, failing the same way
// (the same page, the same decoder's error; object numbers aside, since a
// rewrite numbers its objects anew), is the input's, not a fault of the
// conversion. The count of pages not listed is never the input's.
std::string ContentFaultsNotIn(const std::string& faults, const std::string& inputFaults);
// Why a PDF read back is not to be delivered: it cannot be read, has no
// page, has not the wanted pages (0 or less: not known, then at least one),
// or a page's content does not decode where the input's (inputFaults, as
// ContentFaultsNotIn reads them) did; empty when it is whole. what names
// it: "the <what> has 2 of 3 pages".
std::string ReadBackFault(const PdfReadBack& read, int32_t wanted, const std::string& what,
                          const std::string& inputFaults = {});
// One line for the log naming the pages of faults (contentFault lines):
// the first few as they stand, then how many more.
std::string ContentFaultText(const std::string& faults);

// The tail of a failed toolkit step's log line: " | error=<code>", then what
// the toolkit said of it (its last line) when it said anything.
std::string ErrorTail(int32_t code, std::string why);

// True when the text holds a character beyond Latin-1.
bool HasCharAbove255(std::string_view text);

// The job of a PostScript-to-PDF pre-pass: base with the pre-pass's PDF
// settings, writing <folder of inputFile><name>.pdf. resolution: the job's
// DocumentResolution (only its horizontal part is kept).
config::JobOptions PostScriptPrepassJob(const config::JobOptions& base, const std::string& resolution,
                                        const std::string& inputFile, int32_t limit);

// The job's time: its parser entry's limit minus one second, counted from
// StartTime less the job's waits (config::SecondsUsed).
struct TimeBudget {
  explicit TimeBudget(const config::JobOptions& job);
  int32_t Limit() const { return limit; }
  int32_t SecondsLeft() const;
  config::Moment start;
  std::shared_ptr<const config::JobClock> clock;
  int32_t limit;
};

}  // namespace pipeline

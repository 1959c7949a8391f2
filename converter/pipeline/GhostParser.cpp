#include "converter/pipeline/GhostParser.h"

#include "converter/config/OutputFormat.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/ResultName.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsLocks.h"
#include "converter/kernel/JobEnd.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/ParserThread.h"
#include "converter/pipeline/PdfSideFiles.h"
#include "converter/pipeline/PostProcessTools.h"
#include "converter/pipeline/PrintOutput.h"
#include "converter/pipeline/RasterTargets.h"
#include "converter/pipeline/Toolkit.h"
#include "platform/automation.h"
#include "platform/forkserver.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/process_output.h"
#include "platform/text.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace pipeline {

namespace text = platform::text;
namespace fs = platform::fs;
namespace process = platform::process;
using config::TWordList;
using kernel::RenderInput;

namespace {

void Log(const std::string& line) { platform::log::Line(line, platform::log::kMain); }
bool Debug() { return config::Settings()->Debug; }

// Deletes a file only when it lies in the job's work folder: the pipeline
// never removes a document it was handed from elsewhere.
void DeleteWorkFile(const std::string& path, const std::string& workFolder) {
  if (IsWorkFile(path, workFolder)) fs::DeleteFile(path);
}

void DeleteIfSet(const std::string& path) {
  if (!path.empty()) fs::DeleteFile(path);
}

bool IsLanguageLevel(const std::string& v) { return v == "1" || v == "1.5" || v == "2" || v == "3"; }

// A file held open while it is needed, closed with its last user.
struct HeldFile {
  explicit HeldFile(int descriptor) : fd(descriptor) {}
  ~HeldFile() {
    if (fd >= 0) ::close(fd);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  const int fd;
};

// One call's state shared by its stages.
struct Call {
  RenderInput inputType;
  std::string inputFile;
  config::JobOptions job;
  std::optional<config::OutputFormat> format;  // the job's target
  bool verbose = false;
  TimeBudget budget;
  config::TPSPDFParserConfig options;
  std::string openPassword;
  int32_t result = 0;
  bool timeUp = false;
  std::string workingCopy;
  std::string outputFile;
  std::string outputExtension;
  std::string logFile;
  std::string prologue, docInfo, definition;
  std::string prepassPdf;  // the PDF a PostScript pre-pass made
  int32_t pageCount = 1;
  // The pages the delivered PDF must have: what the information read
  // counted, or the renderer's output before the toolkit's first step; 0
  // while unknown.
  int32_t pagesRead = 0;
  // The file to deliver was written by the toolkit (rewritten, decrypted,
  // resized, stamped, finished), not by the renderer nor as it came.
  bool toolkitWrote = false;
  bool rewritten = false;  // a damaged input was rewritten
  bool encrypted = false;
  std::string encryptionType;
  // The encrypted PDF input whose encryption a PDF result keeps: the
  // working copy, or a copy of it kept before it was decrypted.
  std::string encryptionSource;
  bool repaired = false;  // the information read had to repair the PDF
  // What of the input's page contents does not decode (the information
  // read's finding): those pages are delivered as read, the log naming them,
  // and a file the toolkit wrote from the input may fail on them the same way.
  std::string contentFault;
  bool distiller = false;  // PostScript goes through the outside distiller
  // The input is a helper's print file: a PDF one is rendered as PostScript
  // would be, never delivered as it came.
  bool printFile = false;
  bool verboseDebug() const { return verbose && Debug(); }

  Call(RenderInput type, std::string file, config::JobOptions j, bool v)
      : inputType(type),
        inputFile(std::move(file)),
        job(std::move(j)),
        format(job.JobType.Format()),
        verbose(v),
        budget(job) {}

  // After a step: no second left sets the time-up flag.
  void Check() {
    if (budget.SecondsLeft() <= 0) timeUp = true;
  }
};

// The PDF information object the converter reads PDF properties through.
constexpr const char* kPdfInfoProgID = "Varnel.docprobelib";

// The information report's result for a file the reader cannot open.
constexpr int32_t kInfoUnreadable = 2;

// The information read of a PDF input through the PDF information object,
// in process, every page's content decoded too: fills the job's empty
// properties. When the input is delivered as it came, this is its read-back.
void ReadPdfProperties(Call& c) {
  if (c.verboseDebug()) Log("Reading file info: " + c.job.InputFile);
  std::shared_ptr<platform::automation::Dispatch> info;
  try {
    info = platform::automation::CreateOleObject(kPdfInfoProgID);
  } catch (const std::exception& e) {
    // Without the object nothing is known of the PDF, not even whether it
    // opens or is damaged: it is not delivered unread.
    Log("Error reading file info: " + c.job.InputFile + " | error=" + e.what());
    c.result = kResultNoInfoObject;
    return;
  }
  try {
    const int32_t code = int32_t(info->Call("openPDF1", {c.workingCopy, c.openPassword}).AsInt());
    if (code == 0) {
      auto text = [&info](const char* member) { return info->Get(member).AsString(); };
      auto number = [&info](const char* member) { return int32_t(info->Get(member).AsInt()); };
      config::JobOptions& j = c.job;
      if (j.Title.empty()) j.Title = text("DocumentTitle");
      if (j.Author.empty()) j.Author = text("DocumentAuthor");
      if (j.Subject.empty()) j.Subject = text("DocumentSubject");
      if (j.Keywords.empty()) j.Keywords = text("DocumentKeywords");
      if (j.DocOpenMagnification == 0) j.DocOpenMagnification = number("OpenMagnification");
      if (j.DocOpenView == 0) j.DocOpenView = number("PageMode");
      if (j.PageLayout == 0) j.PageLayout = number("PageLayout");
      if (const int32_t pages = number("PageCount"); pages > 0) c.pageCount = c.pagesRead = pages;
      if (info->Get("isEncrypted").AsBool()) {
        c.encrypted = true;
        c.encryptionType = text("PDFEncryptionType");
        c.encryptionSource = c.workingCopy;
      }
      c.repaired = info->Get("isRepaired").AsBool();
      c.contentFault = text("ContentFault");
      c.result = 0;
    } else if (code == kResultWrongPassword) {
      c.result = code;
    } else if (code == kInfoUnreadable) {
      // The reader's own reason (a lost trailer of an encrypted file, an
      // encryption for certificates, no page) goes with the code.
      const std::string why = info->Get("OpenError").AsString();
      Log("Error reading file info: " + c.job.InputFile + " | error=" + text::IntToStr(code) +
          (why.empty() ? std::string() : " | " + why));
      c.result = kResultUnreadablePdf;
    } else {
      if (c.verbose) Log("Error reading file info: " + c.job.InputFile + " | error=" + text::IntToStr(code));
      c.result = 0;
    }
  } catch (const std::exception& e) {
    // The document is rendered with the job's own settings.
    if (c.verbose) Log("Error reading file info: " + c.job.InputFile + " | error=" + e.what());
    c.result = 0;
  }
}

// A working copy the reader had to repair is replaced by the toolkit's copy
// of what it read, so that what is delivered is a whole document; without
// such a copy the job fails. The copy keeps the document's encryption.
void RewriteRepairedCopy(Call& c) {
  Log("Rewriting damaged PDF: " + c.job.InputFile);
  std::string why;
  const int32_t code = ToolkitRewrite(c.workingCopy, c.job, c.budget.SecondsLeft(), &why, c.encryptionSource);
  c.Check();
  if (code != 0) {
    Log("Error rewriting damaged PDF: " + c.job.InputFile + ErrorTail(code, why));
    c.result = code == config::kStillActive ? code : kResultUnreadablePdf;
    return;
  }
  c.toolkitWrote = c.rewritten = true;
  c.result = 0;
}

// Rewrites an encrypted working copy without its encryption: Ghostscript
// gets no password (it would have to stand on its command line).
void DecryptWorkingCopy(Call& c) {
  if (c.verboseDebug()) Log("Decrypting PDF: " + c.job.InputFile);
  // A PDF result is encrypted again as the input was.
  if (c.format == config::OutputFormat::PDF && c.encryptionSource == c.workingCopy) {
    const std::string kept = platform::ids::UniqueName(c.job.WorkFolder, ".pdf");
    c.encryptionSource = fs::CopyWorkFile(c.workingCopy, kept) ? kept : std::string();
  }
  config::JobOptions plain = c.job;
  plain.EncryptPDF = false;
  plain.AttachOriginalFile = false;
  std::string why;
  const int32_t code = ToolkitSecureAndInfo(c.workingCopy, plain, false, PdfVersionDigit(c.job.CompatibilityLevel),
                                            c.budget.SecondsLeft(), &why);
  if (code != 0) {
    Log("Error decrypting: " + c.job.InputFile + ErrorTail(code, why));
  } else {
    c.encrypted = false;
    c.toolkitWrote = true;
  }
  c.result = code;
  c.Check();
}

TWordList VmWords(const config::TPSPDFParserConfig& o) {
  return {"-c", text::IntToStr(o.VirtualMemory) + "000000 setvmthreshold", "-f"};
}

void Append(TWordList& to, const TWordList& words) { to.insert(to.end(), words.begin(), words.end()); }

// Switches of the "PS" and "EPS" targets.
TWordList PostScriptSwitches(Call& c) {
  c.outputExtension = config::OutputExtension(c.job.JobType);
  c.outputFile = platform::ids::UniqueName(c.job.WorkFolder, c.outputExtension);
  TWordList w{c.format == config::OutputFormat::EPS ? "-sDEVICE=eps2write" : "-sDEVICE=ps2write"};
  if (IsLanguageLevel(c.job.LanguageLevel)) w.push_back("-dLanguageLevel=" + c.job.LanguageLevel);
  if (!text::Trim(c.job.DocumentResolution).empty()) w.push_back("-r" + text::Trim(c.job.DocumentResolution));
  w.push_back("-sOutputFile=" + c.outputFile);
  Append(w, VmWords(c.options));
  w.push_back(c.workingCopy);
  Append(w, {"-c", "quit"});
  return w;
}

// The prologue, the document-information marks, the document and the job's
// own pdfmark file. The renderer's PDF interpreter copies a PDF input's own
// information over marks given before it, so for a PDF the job's marks
// follow the document; PostScript keeps them first, where its own marks
// can still override them.
void AppendDocumentWords(const Call& c, TWordList& w) {
  const config::JobOptions& j = c.job;
  const bool marksAfter = c.inputType == RenderInput::PDF;
  if (!c.prologue.empty()) w.push_back(c.prologue);
  if (!c.docInfo.empty() && !marksAfter) w.push_back(c.docInfo);
  w.push_back(c.workingCopy);
  // The Office makers' marks come after the document: read first, they would
  // lose the title and creator to the printed file's own comments.
  if (!j.PdfMarkFileName.empty() && fs::FileExists(j.PdfMarkFileName)) w.push_back(j.PdfMarkFileName);
  if (!c.docInfo.empty() && marksAfter) w.push_back(c.docInfo);
}

TWordList PdfSwitches(Call& c) {
  const config::JobOptions& j = c.job;
  c.outputExtension = ".pdf";
  TWordList w;
  switch (j.ProcessColorModel) {
    case 0: Append(w, {"-dProcessColorModel=/DeviceRGB", "-dConvertCMYKImagesToRGB=true", "-dColorConversionStrategy=/sRGB"}); break;
    case 1: Append(w, {"-dProcessColorModel=/DeviceCMYK", "-dColorConversionStrategy=/CMYK"}); break;
    case 2: Append(w, {"-dProcessColorModel=/DeviceGray", "-dColorConversionStrategy=/Gray"}); break;
    default: break;
  }
  w.push_back("-sDEVICE=pdfwrite");
  Append(w, j.PdfDeviceWords);
  const std::string res = text::Trim(j.DocumentResolution);
  w.push_back(res.empty() ? "-r72x72" : "-r" + res);
  if (j.MaxInlineImageSize >= 0) w.push_back("-dMaxInlineImageSize=" + text::IntToStr(j.MaxInlineImageSize));
  // A prologue that lowers the version and then sets the page device makes
  // the renderer refuse PDF input unless the version is also given here.
  w.push_back("-dCompatibilityLevel=" + CompatibilityLevelText(j.CompatibilityLevel));
  c.outputFile = platform::ids::UniqueName(j.WorkFolder, ".pdf");
  w.push_back("-sOutputFile=" + c.outputFile);
  Append(w, VmWords(c.options));
  c.prologue = platform::ids::UniqueName(j.WorkFolder, ".joboptions");
  if (!WriteSideFile(c.prologue, BuildPdfPrologueText(j, c.distiller))) c.prologue.clear();
  c.docInfo = platform::ids::UniqueName(j.WorkFolder, ".ps");
  if (!WriteSideFile(c.docInfo, BuildDocInfoText(j, kernel::ProducerText(), std::chrono::system_clock::now())))
    c.docInfo.clear();
  AppendDocumentWords(c, w);
  Append(w, {"-c", "quit"});
  return w;
}

// Empty words when the chosen profile is missing: the job fails naming it.
TWordList PdfaSwitches(Call& c, TWordList& permits) {
  config::JobOptions& j = c.job;
  c.outputExtension = ".pdf";
  const OutputIntentChoice intent = ChooseOutputIntent(j.OutputIntent, config::ProgramPaths()->LIB_PATH);
  if (!fs::FileExists(intent.profile)) {
    Log("Error processing: " + j.InputFile + " | unable to open the ICC profile " + intent.profile);
    return {};
  }
  if (intent.colorModel >= 0) j.ProcessColorModel = intent.colorModel;
  permits.push_back("--permit-file-read=" + intent.profile);
  // What PDF/A forbids (annotations it may not carry, actions) is dropped
  // and the output stays PDF/A, instead of silently becoming plain PDF.
  TWordList w{"-dPDFA", "-dPDFACompatibilityPolicy=1", "-dUseCIEColor", "-sDEVICE=pdfwrite"};
  c.outputFile = platform::ids::UniqueName(j.WorkFolder);
  w.push_back("-sOutputFile=" + c.outputFile);
  Append(w, VmWords(c.options));
  c.prologue = platform::ids::UniqueName(j.WorkFolder, ".joboptions");
  if (!WriteSideFile(c.prologue, BuildPdfaPrologueText(j, intent, c.distiller))) c.prologue.clear();
  c.docInfo = platform::ids::UniqueName(j.WorkFolder, ".ps");
  if (!WriteSideFile(c.docInfo, BuildDocInfoText(j, kernel::ProducerText(), std::chrono::system_clock::now())))
    c.docInfo.clear();
  c.definition = platform::ids::UniqueName(j.WorkFolder, ".ps");
  if (!WriteSideFile(c.definition, BuildOutputIntentText(intent))) c.definition.clear();
  AppendDocumentWords(c, w);
  if (!c.definition.empty()) w.push_back(c.definition);
  Append(w, {"-c", "quit"});
  return w;
}

// One line naming what the renderer dropped to keep a PDF/A result PDF/A
// (its messages read "<what>, not permitted in PDF/A, ...", a message
// possibly wrapped over two lines).
void LogDroppedForPdfa(const Call& c) {
  if (c.logFile.empty()) return;
  const auto text = fs::ReadFile(c.logFile, 1 << 20);
  if (!text) return;
  std::string joined;
  for (char ch : *text) joined += ch == '\n' || ch == '\r' ? ' ' : ch;
  std::vector<std::string> dropped;
  const std::string marker = "not permitted in PDF/A";
  for (const char* discard : {"discarding DOCINFO", "discarding XMP"})
    if (joined.find(discard) != std::string::npos) dropped.push_back(std::string("document information (") + discard + ")");
  for (size_t at = joined.find(marker); at != std::string::npos; at = joined.find(marker, at + marker.size())) {
    size_t start = joined.rfind(':', at);
    start = start == std::string::npos ? 0 : start + 1;
    std::string what = text::Trim(joined.substr(start, at - start));
    while (!what.empty() && (what.back() == ',' || what.back() == ' ')) what.pop_back();
    if (!what.empty() && std::find(dropped.begin(), dropped.end(), what) == dropped.end()) dropped.push_back(what);
  }
  if (dropped.empty()) return;
  std::string line = "Dropped for PDF/A: ";
  for (size_t i = 0; i < dropped.size(); ++i) line += (i ? "; " : "") + dropped[i];
  Log(line + " | " + c.job.InputFile);
}

// Whether the finished file's XMP says it is PDF/A-1b, the level the
// renderer is asked for; the information object's read decodes the metadata
// stream whatever its filter.
bool CarriesPdfaIdentification(const PdfReadBack& read) {
  if (read.code != 0) return false;
  const std::string& xmp = read.metadata;
  const auto valueOf = [&xmp](const std::string& name) {
    const size_t at = xmp.find(name);
    if (at == std::string::npos) return std::string();
    size_t v = at + name.size();
    while (v < xmp.size() && (xmp[v] == '=' || xmp[v] == '>' || xmp[v] == '\'' || xmp[v] == '"' || xmp[v] == ' ')) ++v;
    return v < xmp.size() ? std::string(1, xmp[v]) : std::string();
  };
  return valueOf("pdfaid:part") == "1" && text::SameText(valueOf("pdfaid:conformance"), "B");
}

// The password that opens the finished file: the user password the final
// pass encrypted it with (none when blank), else the one that opened the
// input, whose encryption the result keeps.
std::string FinishedPassword(const Call& c) {
  if (c.job.EncryptPDF) return text::Trim(c.job.UserPwd).empty() ? std::string() : c.job.UserPwd;
  return c.openPassword;
}

// Contents the input held damaged are delivered as its readers read them
// (they draw what decodes), and the log says which pages.
void WarnDamagedContents(const Call& c, const std::string& faults) {
  if (!faults.empty())
    Log("Warning. Page contents damaged in the input, delivered as read: " + c.job.InputFile + " | " +
        ContentFaultText(faults));
}

// A PDF is delivered only when our reader opens it with every page that was
// read (at least one; wanted 0: at least one) and every page's content
// decodes, or fails as it did in the input (inputFaults: empty for a file
// the renderer made, which holds nothing of the input's streams); else the
// call fails saying so.
bool ReadBackWhole(Call& c, const PdfReadBack& read, int32_t wanted, const std::string& inputFaults) {
  const std::string why = ReadBackFault(read, wanted, c.rewritten ? "rewrite" : "result", inputFaults);
  if (why.empty()) {
    WarnDamagedContents(c, read.contentFault);
    return true;
  }
  Log((c.rewritten ? "Error rewriting damaged PDF: " : "Error finishing PDF: ") + c.job.InputFile + " | " + why);
  c.result = c.rewritten ? kResultUnreadablePdf : kResultNoOutput;
  return false;
}

// Before the toolkit's first step on a file whose pages no read counted
// (the renderer's output of a PostScript input): its count, to hold the
// steps' result to.
void CountPagesBeforeToolkit(Call& c, const std::string& file) {
  if (c.pagesRead > 0) return;
  const PdfReadBack read = ReadBackPdf(file, c.openPassword);
  if (read.code == 0 && read.pages > 0) c.pagesRead = read.pages;
}

// The toolkit steps on a "PDF" or "PDFA" result.
void FinishPdf(Call& c) {
  config::JobOptions& j = c.job;
  const std::string& file = c.outputFile;
  const bool pdfa = c.format == config::OutputFormat::PDFA;
  // PDF/A allows no encryption; a PDF result keeps the input's, unless the
  // job encrypts it its own way.
  const std::string& encryptAs = pdfa ? std::string() : c.encryptionSource;
  bool finalPass = false;
  auto logStep = [&c](const std::string& line) {
    if (c.verboseDebug()) Log(line);
  };
  // A step that fails says why, whatever the debug setting.
  auto stepDone = [&c](const std::string& failure, int32_t code, const std::string& why) {
    c.result = code;
    if (code != 0) Log(failure + c.job.InputFile + ErrorTail(code, why));
    else c.toolkitWrote = true;
    c.Check();
  };
  const bool sizeWanted = pdfa ? !j.DocumentPaperSize.empty() && !text::SameText(j.DocumentPaperSize, "default")
                               : !j.DocumentPaperSize.empty();
  const std::string stamp = config::GetStampFolder(j.StampFile) + j.StampFile;
  const bool stampWanted = !text::Trim(j.StampFile).empty() && fs::FileExists(stamp);
  const bool passWanted = !pdfa && (sizeWanted || stampWanted || j.Linearize || j.EncryptPDF ||
                                    j.AttachOriginalFile || c.options.PDFtoPDF);
  if ((sizeWanted || stampWanted || passWanted) && fs::FileExists(file)) CountPagesBeforeToolkit(c, file);
  std::string why;
  if (sizeWanted && fs::FileExists(file)) {
    logStep("Resizing: " + j.InputFile);
    config::JobOptions step = j;
    // A step after which another toolkit pass runs must not encrypt: that
    // pass could no longer open the file with a user password set. The
    // final pass encrypts and linearises once, at the end.
    if (!pdfa) {
      step.EncryptPDF = false;
      step.Linearize = false;
    }
    stepDone("Error resizing: ", ToolkitResizePages(file, step, c.budget.SecondsLeft(), &why, encryptAs), why);
    if (c.result == 0 && !pdfa) finalPass = true;
    if (c.timeUp) return;
  }
  if (stampWanted && fs::FileExists(file)) {
    Log("Stamping: " + j.InputFile);
    config::JobOptions step = j;
    if (!pdfa) step.EncryptPDF = step.Linearize = false;
    stepDone("Error stamping: ", ToolkitStamp(file, step, c.budget.SecondsLeft(), &why, encryptAs), why);
    if (c.result == 0 && !pdfa) finalPass = true;
    if (c.timeUp) return;
  }
  if (pdfa) {
    if (!c.encryptionSource.empty()) Log("Encryption not kept: " + j.InputFile + " | PDF/A allows no encryption");
    return;
  }
  if ((j.Linearize || j.EncryptPDF || j.AttachOriginalFile || finalPass || c.options.PDFtoPDF) &&
      fs::FileExists(file)) {
    std::string line;
    if (j.Linearize) line = "Linearizing";
    if (j.EncryptPDF) line += line.empty() ? "Encrypting" : " & encrypting";
    if (j.AttachOriginalFile) line += line.empty() ? "Attaching original file" : " & attaching original file";
    if (line.empty()) line = "Writing file info";
    logStep(line + ": " + j.InputFile);
    const char* failure = j.Linearize ? "Error linearizing: "
                          : j.EncryptPDF ? "Error encrypting: "
                          : j.AttachOriginalFile ? "Error attaching original file: "
                                                 : "Error writing PDF info: ";
    stepDone(failure,
             ToolkitSecureAndInfo(file, j, j.Linearize, PdfVersionDigit(j.CompatibilityLevel),
                                  c.budget.SecondsLeft() - 5, &why, encryptAs),
             why);
  }
}

// Copies a PDF, PDF/A, PS or EPS result into the output folder.
void DeliverDocument(Call& c) {
  const config::JobOptions& j = c.job;
  const std::string target = j.OutputFolder + config::NameResult(j).FileName();
  if (target == c.outputFile) return;
  // An earlier result of that name stays until the new one is named over it.
  if (c.result != 0 || !config::IsFileNonEmpty(c.outputFile)) {
    c.result = kResultNoOutput;
    return;
  }
  c.result = DeliverResult(c.outputFile, target, j);
}

void EndCall(Call& c) {
  const config::JobOptions& j = c.job;
  std::string why;
  if (c.result == 0 && Debug() && config::IsFileNonEmpty(c.logFile)) {
    kernel::CopyResult(c.logFile, j.OutputFolder + j.OutputBaseName + ".log", &why, ResultFolderBase(j));
  } else if (c.result != 0 && !kernel::CutShortByStop(c.result) && !text::Trim(j.ErrorFolder).empty() &&
             config::IsFileNonEmpty(c.logFile)) {
    // The document's error copy is the end of the job's own; the renderer's
    // log goes beside it, into the same held folder (a stopped job is
    // returned whole by its end, not filed as failed).
    kernel::CopyIntoErrorFolder(c.logFile, j.ErrorFolder, j.ErrorFolderBase, why,
                                fs::ExtractFileName(j.InputFile) + ".log");
  }
  for (const std::string* f : {&c.workingCopy, &c.outputFile, &c.logFile, &c.prologue, &c.docInfo, &c.definition,
                               &c.prepassPdf, &c.encryptionSource})
    DeleteIfSet(*f);
}

// Makes the working copy; false (with the result set) when it is empty.
bool MakeWorkingCopy(Call& c) {
  fs::ForceDirectories(c.job.WorkFolder);
  c.workingCopy = platform::ids::UniqueName(c.job.WorkFolder, fs::ExtractFileExt(c.inputFile));
  if (!fs::CopyWorkFile(c.inputFile, c.workingCopy)) fs::DeleteFile(c.workingCopy);
  for (int i = 0; i < 100 && config::IsFileLocked(c.workingCopy); ++i) {
    config::ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!config::IsFileNonEmpty(c.workingCopy)) {
    if (Debug()) Log("Invalid file size: " + c.workingCopy);
    fs::DeleteFile(c.workingCopy);
    c.result = kResultEmptyInput;
    return false;
  }
  return true;
}

int32_t Render(Call& c);

}  // namespace

bool HasCharAbove255(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size())
    if (text::NextCodePoint(s, pos) > 0xFF) return true;
  return false;
}

config::JobOptions PostScriptPrepassJob(const config::JobOptions& base, const std::string& resolution,
                                        const std::string& inputFile, int32_t limit) {
  config::JobOptions p = base;
  p.JobType = config::OutputFormat::PDF;
  p.JobOption = 2;
  std::string x, y;
  if (resolution.find_first_of("xX") != std::string::npos) {
    config::SplitResolution(resolution, x, y);
    p.DocumentResolution = x;
  } else {
    p.DocumentResolution.clear();
  }
  p.EncryptPDF = false;
  // A raster target's page size is in pixels and belongs to the raster
  // step; as a PDF size it would make pages of that many points, or fail
  // on a fax width that has no height.
  p.DocumentPaperSize.clear();
  p.PaperFormName.clear();
  p.EmbedAllFonts = p.SubsetFonts = true;
  p.MaxSubsetPct = "100";
  p.CompressColorImages = p.CompressGrayImages = p.CompressMonoImages = true;
  p.ColorCompressMethod = p.GrayCompressMethod = p.MonoCompressMethod = 0;
  p.ColorImageResolution = p.GrayImageResolution = "300";
  p.MonoImageResolution = "1200";
  p.DownsampleColorImages = p.DownsampleGrayImages = p.DownsampleMonoImages = false;
  p.ColorImageDownsampleType = p.GrayImageDownsampleType = p.MonoImageDownsampleType = 0;
  p.AttachOriginalFile = false;
  p.ParserID = config::ParserKind::PSPDF;
  p.ParserInfo.ParserTimeout = limit;
  p.OutputBaseName = fs::ChangeFileExt(fs::ExtractFileName(inputFile), "");
  p.OutputFolder = fs::ExtractFilePath(inputFile);
  p.KOFE = false;
  return p;
}

TimeBudget::TimeBudget(const config::JobOptions& job)
    : start(job.StartTime), clock(job.Clock), limit(job.ParserInfo.ParserTimeout - 1) {}

int32_t TimeBudget::SecondsLeft() const {
  return int32_t(limit - config::SecondsUsed(start, clock.get(), std::chrono::system_clock::now()));
}

config::TPSPDFParserConfig PSPDFOptionsOf(const config::JobOptions& job) {
  if (const config::TParserInfo* entry = config::FindParserEntry(job.aparsers, config::ParserKind::PSPDF))
    return entry->PSPDFConfig;
  config::TPSPDFParserConfig d;
  d.VirtualMemory = 30;
  d.UseCropBox = true;
  d.CropEPS = true;
  return d;
}

std::vector<std::string> SystemFontFolders() {
  // The folders fontconfig serves fonts from play the system's fonts folder.
  std::vector<std::string> out;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return out;
  if (FcStrList* dirs = FcConfigGetFontDirs(config)) {
    while (FcChar8* dir = FcStrListNext(dirs)) out.push_back(fs::IncludeTrailingSlash(reinterpret_cast<char*>(dir)));
    FcStrListDone(dirs);
  }
  FcConfigDestroy(config);
  return out;
}

TWordList GhostCommonSwitches(const config::TPSPDFParserConfig& o, RenderInput inputType) {
  const auto paths = config::ProgramPaths();
  const int fontsLookup = config::Settings()->FontsLookup;
  TWordList w;
  std::vector<std::string> folders;
  if (!paths->RES_PATH.empty()) folders.push_back(paths->RES_PATH + "Init/");
  folders.push_back(paths->LIB_PATH);
  folders.push_back(paths->FONT_PATH);
  if (fontsLookup == 2) {
    const auto fontFolders = SystemFontFolders();
    folders.insert(folders.end(), fontFolders.begin(), fontFolders.end());
  }
  for (const auto& f : folders)
    if (!f.empty()) w.push_back("-I" + f);
  if (!paths->RES_PATH.empty()) w.push_back("-sICCProfilesDir=" + paths->RES_PATH + "ICC/");
  if (fontsLookup == 1 && !paths->FontMapFile.empty()) w.push_back("-sFONTMAP=" + paths->FontMapFile);
  if (!paths->RES_PATH.empty()) w.push_back("-sGenericResourceDir=" + paths->RES_PATH);
  if (o.RenderingThreads > 0) w.push_back("-dNumRenderingThreads=" + text::IntToStr(o.RenderingThreads));
  if (inputType == RenderInput::EPS && o.CropEPS) w.push_back("-dEPSCrop");
  if (inputType == RenderInput::PDF && o.UseCropBox) w.push_back("-dUseCropBox");
  // A PDF the renderer cannot read would otherwise come out as a blank page
  // reported as success; a repairable one still renders.
  if (inputType == RenderInput::PDF) w.push_back("-dPDFSTOPONERROR");
  Append(w, {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER"});
  return w;
}

platform::forkserver::Server* ResidentRenderer(const std::string& program) {
  // It carries the library of the system's Ghostscript: another program
  // named by the settings (a wrapper, another version) is started itself.
  const std::optional<std::string> found = process::FindProgram(program);
  if (!found || !fs::SameFile(*found, TESSA_GHOSTSCRIPT_PROGRAM)) return nullptr;
  const std::string mill = fs::ResolvedPath(config::ModuleProgram("ghostmill"), /*mustExist=*/true);
  if (mill.empty() || !fs::FileExists(mill)) return nullptr;
  // One per program file, made at the first run and kept.
  // Never destroyed: a job may still ask while the program ends; the
  // renderers end with the program.
  static std::mutex* lock = new std::mutex;
  static auto* servers = new std::map<std::string, std::unique_ptr<platform::forkserver::Server>>;
  std::lock_guard<std::mutex> guard(*lock);
  std::unique_ptr<platform::forkserver::Server>& server = (*servers)[mill];
  if (!server) server = std::make_unique<platform::forkserver::Server>(std::vector<std::string>{mill});
  return server.get();
}

int32_t RunGhostscript(const TWordList& words, const std::string& workFolder, const std::string& logFile,
                       int32_t seconds, std::string* why) {
  TWordList argv{config::GhostscriptProgram()};
  Append(argv, words);
  process::StartOptions start;
  start.workFolder = workFolder;
  // Without a log file the output is kept only for the reason of a failure.
  std::string output = logFile;
  if (output.empty() && why) output = platform::ids::UniqueName(fs::IncludeTrailingSlash(workFolder), ".out");
  start.outputFile = output;
  start.resultChannel = false;
  // The renderer may read and write its temporary folder even when safe:
  // that folder is the job's own.
  start.extraEnvironment = {"TMPDIR=" + workFolder, "TEMP=" + workFolder, "TMP=" + workFolder};
  process::Result r;
  platform::forkserver::Server* resident = ResidentRenderer(argv[0]);
  if (resident) r = resident->Run(argv, start, process::ThreadWait(seconds));
  // Where the resident renderer cannot take the run, the program runs itself.
  if (!resident || r.outcome == process::Outcome::kStartFailed)
    r = process::Run(argv, start, process::ThreadWait(seconds));
  const int32_t code = process::ResultCode(r);
  if (why) {
    why->clear();
    if (code != 0 && code != config::kStillActive && r.outcome != process::Outcome::kStartFailed)
      *why = RendererReason(output);
    // A renderer killed or crashed says nothing itself.
    if (why->empty() && r.outcome == process::Outcome::kSignaled)
      *why = "the renderer ended on signal " + text::IntToStr(r.code);
    if (output != logFile) fs::DeleteFile(output);
  }
  // A renderer that never ran is the call's failure (result 1), not a
  // rendering error of the document.
  if (r.outcome == process::Outcome::kStartFailed)
    throw std::runtime_error("Ghostscript cannot be started: " + argv[0] + " (" + std::strerror(r.code) + ")");
  return code;
}

std::string RendererReason(const std::string& outputFile) {
  const std::vector<std::string> lines = process::OutputLinesOf(outputFile);
  std::string error, last;
  for (const std::string& line : lines) {
    if (line.find("Error: ") != std::string::npos) error = line;
    if (line.find("Unrecoverable error") != std::string::npos) last = line;
  }
  if (error.empty() && last.empty() && !lines.empty()) last = lines.back();
  std::string reason = error;
  if (!last.empty() && last != error) reason += (reason.empty() ? "" : " | ") + last;
  // One log line: what the renderer printed stays on it.
  for (char& ch : reason)
    if (static_cast<unsigned char>(ch) < 0x20) ch = ' ';
  return reason;
}

PdfReadBack ReadBackPdf(const std::string& file, const std::string& password, bool metadata) {
  PdfReadBack r;
  try {
    auto info = platform::automation::CreateOleObject(kPdfInfoProgID);
    r.code = int32_t(info->Call("openPDF1", {file, password}).AsInt());
    if (r.code == 0) {
      r.pages = int32_t(info->Get("PageCount").AsInt());
      r.contentFault = info->Get("ContentFault").AsString();
      if (metadata) r.metadata = info->Get("Metadata").AsString();
    }
  } catch (const std::exception&) {
    r.code = -1;
  }
  return r;
}

namespace {

std::vector<std::string> FaultLines(const std::string& faults) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < faults.size();) {
    size_t end = faults.find('\n', at);
    if (end == std::string::npos) end = faults.size();
    if (end > at) lines.push_back(faults.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// A page's fault as two reads of different files can share it: without the
// object number its stream has in one of them. Empty for a line that names
// no page.
std::string FaultKey(const std::string& line) {
  if (line.rfind("page ", 0) != 0) return {};
  const std::string marker = " (object ";
  std::string key = line;
  if (const size_t at = key.find(marker); at != std::string::npos) {
    size_t end = at + marker.size();
    while (end < key.size() && key[end] >= '0' && key[end] <= '9') ++end;
    if (end > at + marker.size() && end < key.size() && key[end] == ')') key.erase(at, end + 1 - at);
  }
  return key;
}

}  // namespace

std::string ContentFaultsNotIn(const std::string& faults, const std::string& inputFaults) {
  std::set<std::string> held;
  for (const std::string& line : FaultLines(inputFaults))
    if (std::string key = FaultKey(line); !key.empty()) held.insert(std::move(key));
  std::string beyond;
  for (const std::string& line : FaultLines(faults)) {
    const std::string key = FaultKey(line);
    if (!key.empty() && held.count(key)) continue;
    beyond += (beyond.empty() ? "" : "\n") + line;
  }
  return beyond;
}

std::string ContentFaultText(const std::string& faults) {
  constexpr size_t kShown = 5;
  const std::vector<std::string> lines = FaultLines(faults);
  std::string shown;
  for (size_t i = 0; i < lines.size() && i < kShown; ++i) shown += (i ? " | " : "") + lines[i];
  if (lines.size() > kShown) shown += " | and " + text::IntToStr(int32_t(lines.size() - kShown)) + " more";
  for (char& ch : shown)
    if (static_cast<unsigned char>(ch) < 0x20) ch = ' ';
  return shown;
}

std::string ReadBackFault(const PdfReadBack& read, int32_t wanted, const std::string& what,
                          const std::string& inputFaults) {
  // Without a count, at least one page.
  const int32_t least = std::max(wanted, 1);
  if (read.code != 0) return "the " + what + " cannot be read (error=" + text::IntToStr(read.code) + ")";
  if (read.pages < 1 || (wanted > 0 && read.pages != wanted))
    return "the " + what + " has " + text::IntToStr(read.pages) + " of " + text::IntToStr(least) + " pages";
  if (const std::string made = ContentFaultsNotIn(read.contentFault, inputFaults); !made.empty())
    return "the " + what + "'s page contents do not decode (" + ContentFaultText(made) + ")";
  return {};
}

std::string ErrorTail(int32_t code, std::string why) {
  for (char& ch : why)
    if (static_cast<unsigned char>(ch) < 0x20) ch = ' ';
  return " | error=" + text::IntToStr(code) + (why.empty() ? std::string() : " " + why);
}

bool IsWorkFile(const std::string& path, const std::string& workFolder) {
  return !workFolder.empty() && path.size() > workFolder.size() && path.compare(0, workFolder.size(), workFolder) == 0;
}

std::string ResultFolderBase(const config::JobOptions& job) {
  return job.OutputFolderBase.empty() ? job.OutputFolder : job.OutputFolderBase;
}

int32_t DeliverResult(const std::string& file, const std::string& target, const config::JobOptions& job) {
  // A fetched mail message's parts are reworked as one, once merged.
  const bool reworked = job.JobType == config::OutputFormat::PDF &&
                        !IsWorkFile(target, job.WorkFolder) &&
                        !(job.ORIGPARSERID.Folded() == config::ParserKind::Email && kernel::IsTrustedMessagePart(job));
  if (reworked)
    if (const int32_t code = PostProcessPdf(file, job); code != 0) return code;
  // The cause (a full disk names itself) and the file, not only a code.
  const std::string failure = "Unable to write the result: ";
  std::string why;
  std::optional<fs::AtomicFile> copy;
  if (IsWorkFile(target, job.WorkFolder)) {
    fs::ForceDirectories(fs::ExtractFilePath(target));
    copy = fs::PrepareDocumentCopy(file, target, &why);
  } else {
    // A result outside the work folder is read by nothing of the job any
    // more: where the job's thread allows it, it is written, flushed and
    // named at the job's end, from the file held open (the call's clean-up
    // removes its name), while the next document already runs.
    const auto held = std::make_shared<HeldFile>(fs::OpenRegularFile(file, &why, /*noFollow=*/true));
    if (held->fd < 0) {
      Log(failure + why);
      return kResultNoOutput;
    }
    const std::string base = ResultFolderBase(job);
    if (kernel::DeferJobResult(
            [held, file, base, target](std::string* error) {
              return fs::PrepareDocumentCopyBelow(held->fd, file, base, target, error);
            },
            failure, kResultNoOutput))
      return 0;
    copy = fs::PrepareDocumentCopyBelow(held->fd, file, base, target, &why);
  }
  if (copy && kernel::CommitResult(*copy, &why)) return 0;
  Log(failure + why);
  return kResultNoOutput;
}

namespace {

int32_t ProduceOutput(RenderInput InputType, std::string InputFile, config::JobOptions Job, bool Verbose,
                      bool printFile) {
  if (Job.WorkFolder.empty()) Job.WorkFolder = config::GetWorkTempFolder();
  Job.WorkFolder = fs::IncludeTrailingSlash(Job.WorkFolder);
  if (HasCharAbove255(InputFile)) {
    const std::string copy = platform::ids::UniqueName(Job.WorkFolder, fs::ExtractFileExt(InputFile));
    fs::ForceDirectories(Job.WorkFolder);
    if (fs::CopyDocument(InputFile, copy)) {
      DeleteWorkFile(InputFile, Job.WorkFolder);
      InputFile = copy;
    }
  }
  Call c(InputType, std::move(InputFile), std::move(Job), Verbose);
  c.printFile = printFile;
  c.job.JobType = text::UpperCase(c.job.JobType.Text());
  if (config::IsPrintTarget(c.format))
    return PrinterOutput(c.inputType, c.inputFile, c.job, c.budget.Limit(), c.verbose);
  c.options = PSPDFOptionsOf(c.job);
  if (c.job.ParserID.Folded() == config::ParserKind::ShellPrint) c.options.ReparseBadPDF = false;
  c.openPassword = OpenPasswordOf(c.job);
  if (c.format == config::OutputFormat::SEND_VIA_FAX)
    return FaxOutput(c.inputType, c.inputFile, c.job, c.budget.Limit());
  std::unique_lock<platform::locks::TurnLock> distillerLock;
  if ((c.inputType == RenderInput::PS || c.inputType == RenderInput::EPS) && config::IsPdfFormat(c.format) &&
      c.options.UseDistiller && platform::automation::ClassRegistered(kDistillerProgID)) {
    c.distiller = true;
    distillerLock = std::unique_lock<platform::locks::TurnLock>(DistillerLock());
  }
  try {
    if (MakeWorkingCopy(c)) c.result = Render(c);
  } catch (const std::exception& e) {
    if (c.verboseDebug()) Log("Error processing: " + c.job.InputFile + " | error=" + e.what());
    c.result = 1;
  }
  EndCall(c);
  return c.result;
}

}  // namespace

int32_t ProduceJobOutput(RenderInput InputType, std::string InputFile, config::JobOptions Job, bool Verbose) {
  return ProduceOutput(InputType, std::move(InputFile), std::move(Job), Verbose, false);
}

int32_t ProducePrintFileOutput(RenderInput InputType, std::string PrintFile, config::JobOptions Job) {
  return ProduceOutput(InputType, std::move(PrintFile), std::move(Job), false, true);
}

namespace {

// A PostScript input of a target that is neither PostScript nor PDF goes
// through a PDF first; the call goes on with that PDF. The call's result
// when it ends here.
std::optional<int32_t> PrepassPostScript(Call& c, bool documentTarget) {
  config::JobOptions& j = c.job;
  if ((c.inputType == RenderInput::PS || c.inputType == RenderInput::EPS) && !documentTarget) {
    // The pre-pass writes its PDF beside its input: that is the working copy
    // when the file handed over lies outside the work folder.
    const std::string source = IsWorkFile(c.inputFile, j.WorkFolder) ? c.inputFile : c.workingCopy;
    config::JobOptions prepass = PostScriptPrepassJob(j, j.DocumentResolution, source, c.budget.Limit());
    prepass.AutoRotatePages = 2;
    prepass.DocumentFile = source;
    const int32_t code = ProduceJobOutput(c.inputType, source, prepass, false);
    if (code != 0) return code;
    c.inputType = RenderInput::PDF;
    c.prepassPdf = c.inputFile = fs::ChangeFileExt(source, ".pdf");
    // Render what the pre-pass made, not the PostScript.
    fs::DeleteFile(c.workingCopy);
    if (!MakeWorkingCopy(c)) return c.result;
  }
  return std::nullopt;
}

// A PDF input's properties read, its working copy repaired, decrypted and
// stamped as the target needs. The call's result when it ends here.
std::optional<int32_t> PreparePdfInput(Call& c, bool skipRenderer, bool documentTarget) {
  config::JobOptions& j = c.job;
  if (c.inputType == RenderInput::PDF) {
    ReadPdfProperties(c);
    if (c.result == kResultWrongPassword || c.result == kResultUnreadablePdf || c.result == kResultNoInfoObject)
      return c.result;
    c.Check();
    // Where the working copy itself is delivered, a damaged one never is.
    if (c.repaired && skipRenderer && !c.timeUp) {
      RewriteRepairedCopy(c);
      if (c.result != 0) return c.result;
    }
    // Only the renderer needs it decrypted (it gets no password); a copy
    // delivered without it keeps its encryption.
    if (c.encrypted && !skipRenderer && (text::SameText(c.encryptionType, "aes256") || !c.openPassword.empty())) {
      DecryptWorkingCopy(c);
      if (c.timeUp) return config::kStillActive;
    }
    if (!documentTarget) {
      config::JobOptions step = j;
      if (ToolkitStamp(c.workingCopy, step, c.budget.SecondsLeft()) == 0 && !text::Trim(j.StampFile).empty())
        c.encrypted = false;
    }
  }
  return std::nullopt;
}

// The renderer's words for the target (raster: the plan of its image
// files). The call's result when it ends here.
std::optional<int32_t> TargetSwitches(Call& c, TWordList& words, RasterPlan& raster) {
  config::JobOptions& j = c.job;
  using config::OutputFormat;
  const std::optional<OutputFormat> format = c.format;
  TWordList permits;
  if (config::IsPostScriptFormat(format)) {
    Append(words, PostScriptSwitches(c));
  } else if (format == OutputFormat::PDF) {
    Append(words, PdfSwitches(c));
  } else if (format == OutputFormat::PDFA) {
    TWordList w = PdfaSwitches(c, permits);
    if (w.empty()) return kResultRendererFailed;
    Append(words, w);
  } else {
    if (format == OutputFormat::FAX) ToolkitResizePages(c.workingCopy, j, c.budget.SecondsLeft());
    fs::ForceDirectories(j.WorkFolder + "tmp/");
    raster = PlanRasterTarget(j, c.pageCount);
    c.outputExtension = raster.outputExtension;
    Append(words, raster.switches);
    Append(words, VmWords(c.options));
    words.push_back(c.workingCopy);
    Append(words, {"-c", "quit"});
  }
  words.insert(words.begin(), permits.begin(), permits.end());
  return std::nullopt;
}

// The rendering pass (the renderer or the outside distiller), and a PDF it
// fails on repaired by a reprint. The call's result when it ends here.
std::optional<int32_t> RunRenderer(Call& c, const TWordList& words, const std::string& jobDevice) {
  config::JobOptions& j = c.job;
  using config::OutputFormat;
  const std::optional<OutputFormat> format = c.format;
  // A PDF/A run's messages tell what was dropped, so they are read always.
  if (Debug() || format == OutputFormat::PDFA) c.logFile = platform::ids::UniqueName(j.WorkFolder, ".log");
  if (c.verboseDebug()) Log("Processing: " + j.InputFile);
  const int32_t seconds = c.budget.SecondsLeft();
  if (seconds <= 0) return config::kStillActive;
  int32_t code;
  if (c.distiller) {
    code = DistillWithAcrobat(c.workingCopy, c.outputFile, c.docInfo, c.prologue, c.logFile);
  } else {
    if (Debug()) Log("Ghostscript: " + config::CommandLineText(words));
    std::string why;
    code = RunGhostscript(words, j.WorkFolder, c.logFile, seconds, &why);
    if (code != 0 && code != config::kStillActive) {
      code = kResultRendererFailed;
      // The job's end line names the kind of failure; this one why.
      if (!why.empty()) Log("Error parsing document: " + j.InputFile + " | " + why);
    }
  }
  c.result = code;
  if (format == OutputFormat::PDFA && code == 0 && !c.distiller) LogDroppedForPdfa(c);
  if (format == OutputFormat::PDFA && !Debug()) {
    DeleteIfSet(c.logFile);
    c.logFile.clear();
  }
  // The distiller's log stays after success too (a debug run keeps it).
  if (!(c.distiller || (code != 0 && code != config::kStillActive)) || !config::IsFileNonEmpty(c.logFile)) {
    DeleteIfSet(c.logFile);
    c.logFile.clear();
  }
  if (c.budget.SecondsLeft() - 1 <= 0) c.timeUp = true;
  if (c.options.ReparseBadPDF && c.inputType == RenderInput::PDF && code != 0 && code != config::kStillActive &&
      code != kResultWrongPassword) {
    j.ImageDevice = jobDevice;
    if (c.encrypted) DecryptWorkingCopy(c);
    if (!c.encryptionSource.empty() && config::IsPdfFormat(format))
      Log("Encryption not kept: " + j.InputFile + " | the document is printed again to be read");
    std::string psFile;
    {
      std::lock_guard<platform::locks::TurnLock> lock(config::DefaultPrinterLock());
      RepairPdfByReprint(c.workingCopy, j, c.budget.SecondsLeft(), psFile);
    }
    if (!psFile.empty() && fs::FileExists(psFile)) {
      j.ParserID = config::ParserKind::ShellPrint;
      const int32_t again = ProduceJobOutput(RenderInput::PS, psFile, j, false);
      fs::DeleteFile(psFile);
      // The pass delivered (or failed) on its own: nothing of this call
      // is left to copy.
      DeleteIfSet(c.outputFile);
      c.outputFile.clear();
      c.job.ErrorFolder.clear();
      return again;
    }
    return kResultReprintFailed;
  }
  if (c.result != 0) return c.result;
  if (c.timeUp) return config::kStillActive;
  return std::nullopt;
}

// What the pass made, finished and delivered into the output folder.
int32_t DeliverTarget(Call& c, bool skipRenderer, const RasterPlan& raster) {
  config::JobOptions& j = c.job;
  using config::OutputFormat;
  const std::optional<OutputFormat> format = c.format;
  if (config::IsPostScriptFormat(format)) {
    if (skipRenderer) {
      const std::string target = j.OutputFolder + config::NameResult(j).FileName();
      if (!config::IsFileNonEmpty(c.workingCopy)) return kResultNoOutput;
      std::string why;
      if (!kernel::CopyResult(c.workingCopy, target, &why, ResultFolderBase(j))) {
        Log("Unable to write the result: " + why);
        return kResultNoOutput;
      }
      return 0;
    }
    DeliverDocument(c);
    return c.result;
  }
  if (config::IsPdfFormat(format)) {
    FinishPdf(c);
    if (c.timeUp) return config::kStillActive;
    const bool pdfa = format == OutputFormat::PDFA;
    if (c.result == 0) {
      if (skipRenderer && !c.toolkitWrote && !pdfa && c.pagesRead > 0) {
        // Delivered as it came: the information read read it whole, and
        // its contents are the input's own, whatever of them it found
        // damaged (past its limit too), so only the count is held to it.
        PdfReadBack read;
        read.code = 0;
        read.pages = c.pagesRead;
        if (!ReadBackWhole(c, read, c.pagesRead, {})) return c.result;
        WarnDamagedContents(c, c.contentFault);
      } else {
        // One read of the finished file serves every check (of the input
        // as it came too, when the information read counted no page). What
        // the renderer made is held to no page count of the input's, nor
        // may it share the input's damage.
        const PdfReadBack read = ReadBackPdf(c.outputFile, pdfa ? std::string() : FinishedPassword(c), pdfa);
        // An earlier result of the name stays as it was.
        if (!ReadBackWhole(c, read, c.toolkitWrote ? c.pagesRead : 0, skipRenderer ? c.contentFault : std::string()))
          return c.result;
        // A PDF/A job never delivers a file that is not PDF/A.
        if (pdfa && !CarriesPdfaIdentification(read)) {
          Log("PDF/A output could not be made: " + j.InputFile);
          c.result = kResultRendererFailed;
        }
      }
    }
    DeliverDocument(c);
    return c.result;
  }
  const std::string options = FinalImageOptions(j, raster);
  return DeliverRasterOutput(j, raster, options, [&c] { return c.budget.SecondsLeft(); }, c.verbose);
}

int32_t Render(Call& c) {
  config::JobOptions& j = c.job;
  using config::OutputFormat;
  const std::optional<OutputFormat> format = c.format;
  const bool documentTarget = config::IsPostScriptFormat(format) || config::IsPdfFormat(format);
  if (const std::optional<int32_t> end = PrepassPostScript(c, documentTarget)) return *end;
  j.ParserID = j.ParserID.Folded();

  // PostScript to PostScript and PDF to PDF without a rendering pass.
  const bool skipRenderer = (c.inputType == RenderInput::PS && format == OutputFormat::PS) ||
                            (c.inputType == RenderInput::PDF && format == OutputFormat::PDF && !c.options.PDFtoPDF &&
                             !c.printFile);
  if (const std::optional<int32_t> end = PreparePdfInput(c, skipRenderer, documentTarget)) return *end;
  if (c.timeUp) return config::kStillActive;

  TWordList words = GhostCommonSwitches(c.options, c.inputType);
  RasterPlan raster;
  const std::string jobDevice = j.ImageDevice;
  if (const std::optional<int32_t> end = TargetSwitches(c, words, raster)) return *end;

  if (skipRenderer) {
    c.outputFile = c.workingCopy;
  } else {
    if (const std::optional<int32_t> end = RunRenderer(c, words, jobDevice)) return *end;
    // What is delivered now is the renderer's.
    c.toolkitWrote = false;
  }

  return DeliverTarget(c, skipRenderer, raster);
}

}  // namespace

}  // namespace pipeline

#include "converter/office/OpenOfficeThread.h"

#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/log.h"
#include "platform/office_suite.h"
#include "platform/spooler.h"
#include "converter/config/UtilsLocks.h"

#include <unistd.h>

namespace office {

namespace automation = platform::automation;
namespace fs = platform::fs;
using automation::MakePropertyValue;
using automation::Variant;

std::string PdfFilterOf(automation::Dispatch& document) {
  // A presentation is a drawing document too: ask for it first.
  static const std::pair<const char*, const char*> kFilters[] = {
      {"com.sun.star.presentation.PresentationDocument", "impress_pdf_Export"},
      {"com.sun.star.sheet.SpreadsheetDocument", "calc_pdf_Export"},
      {"com.sun.star.drawing.DrawingDocument", "draw_pdf_Export"},
      {"com.sun.star.text.GenericTextDocument", "writer_pdf_Export"},
  };
  for (const auto& [service, filter] : kFilters)
    if (document.Call("supportsService", {service}).AsBool()) return filter;
  return "writer_pdf_Export";
}

Variant PdfFilterData(const config::JobOptions& job) {
  const auto& o = job.ParserInfo.OpenOfficeConfig;
  Variant::List data = {
      MakePropertyValue("SelectPdfVersion", job.JobType == OutputFormat::PDFA ? 1 : 0),
      MakePropertyValue("ExportBookmarks", o.ExportBookmarks),
      MakePropertyValue("ExportNotes", o.ExportNotes),
      MakePropertyValue("ExportNotesPages", o.ExportNotesPages),
      MakePropertyValue("ExportBookmarksToPDFDestination", o.ExportBookmarksAsNamedDest),
      MakePropertyValue("ExportLinksRelativeFsys", o.ExportRelativeURLs),
      MakePropertyValue("ConvertOOoTargetToPDFTarget", o.ExportDocRefToPDF),
  };
  if (o.VisibleBkmsLevels > 0) data.push_back(MakePropertyValue("OpenBookmarkLevels", o.VisibleBkmsLevels));
  data.push_back(MakePropertyValue("ExportFormFields", o.ExportFormFields));
  data.push_back(MakePropertyValue("FormsType", o.ExportFormFields ? o.FormsType : 0));
  return Variant(std::move(data));
}

TOpenOfficeThread::TOpenOfficeThread(config::JobOptions job)
    : TAppParserThread(std::move(job), config::ParserKind::OpenOffice, kOpenOfficeCreator) {
  if (Job.ParserInfo.OpenOfficeConfig.useNativePDFexport) return;
  // Printing jobs too print through the shared printer: the pipeline then
  // prints the PostScript to their target.
  if (!TryPrivatePrinter() && PrinterName.empty()) UseSharedPrinter();
}

void TOpenOfficeThread::Execute() {
  ResultCode = -1;
  // Nothing of the job reads its result again: it is named once the job's
  // slot is free for the next document.
  AllowDeferredCommits();
  const auto settings = config::Settings();
  // The ticket's password, else the program's; neither is ever logged.
  const std::string password = Job.Password.empty() && settings ? settings->Password : Job.Password;
  const bool native = Job.ParserInfo.OpenOfficeConfig.useNativePDFexport;

  // The suite works on its own copy (it may write lock files beside it),
  // under the document's own name: headers and footers print that name.
  const std::string copyFolder = platform::ids::UniqueName(fs::IncludeTrailingSlash(Job.WorkFolder), "/");
  const std::string copy = copyFolder + fs::ExtractFileName(Job.InputFile);
  if (!fs::ForceDirectories(copyFolder, 0700) || !fs::CopyWorkFile(Job.DocumentFile, copy)) {
    platform::log::Line("Cannot copy the document: " + Job.InputFile);
    RemovePrivatePrinter();
    return;
  }
  // The end of the job files the dispatcher's work copy, not the suite's.
  const std::string dispatchedCopy = Job.DocumentFile;
  Job.DocumentFile = copy;
  struct Restore {
    config::JobOptions& job;
    const std::string& file;
    ~Restore() { job.DocumentFile = file; }
  } restore{Job, dispatchedCopy};

  bool produced = false;
  if (!StopRequested()) {
    // Each job has an office worker of its own (as many at once as the
    // kind's Threads), so the kind's lock is not held for the run: the
    // kind's shutdown ends the workers themselves.
    // Every call of the suite ends with the job's time.
    automation::ScopedCallDeadline deadline(automation::Clock::now() + std::chrono::seconds(SecondsLeft()));
    std::shared_ptr<automation::Dispatch> manager, desktop, document;
    try {
      manager = automation::CreateOleObject(platform::office::kServiceManagerProgID);
      desktop = manager->Call("createInstance", {"com.sun.star.frame.Desktop"}).AsDispatch();
      // The suite reads the work copy, but the document's location is the
      // user's file in its watched folder: headers and footers that print
      // the path print that one, never our work folders. Relative links
      // still resolve beside the work copy, as before.
      const std::string copyUrl = platform::office::FileUrl(Job.DocumentFile);
      const auto files = manager->Call("createInstance", {"com.sun.star.ucb.SimpleFileAccess"}).AsDispatch();
      const Variant content = files->Call("openFileRead", {copyUrl});
      // Links of the document (other files, pictures, addresses) stay as
      // they were saved: nothing outside the work copy is read at load.
      Variant::List load = {MakePropertyValue("FilterName", "All Files (*.*)"), MakePropertyValue("Hidden", !Visible()),
                            MakePropertyValue("Password", password), MakePropertyValue("UpdateDocMode", 0),
                            MakePropertyValue("InputStream", content), MakePropertyValue("DocumentBaseURL", copyUrl)};
      LogStep("Opening: ");
      Variant loaded = desktop->Call("LoadComponentFromURL",
                                     {platform::office::FileUrl(Job.InputFile), "_blank", 0, Variant(load)});
      if (loaded.IsEmpty()) throw automation::AutomationError("The document did not open:");
      document = loaded.AsDispatch();
      if (StopRequested()) {
      } else if (native) {
        produced = Export(*document);
        // What is left of the worker's part is the close: the next document
        // takes the job's slot now and the worker once it is closed.
        if (produced) {
          platform::office::WorkerEnding(*document);
          LeaveSlot();
        }
      } else {
        produced = Print(*document);
      }
      // The worker stays warm for the next job: no Terminate here.
      document->Call("close", {true});
      document.reset();
    } catch (const std::exception& e) {
      LogFailure(e);
      if (document) Guarded([&] { document->Call("close", {true}); });
      if (desktop) Guarded([&] { desktop->Call("Terminate"); });
    }
    // Dropping the last object gives the worker back (or ends it after a failure).
    document.reset();
    desktop.reset();
    manager.reset();
    // The worker is back: the next document takes it while this one's
    // result is handed on and filed.
    if (produced) LeaveSlot();
  }
  HandOn(native ? kernel::RenderInput::PDF : kernel::RenderInput::PS, produced);
  if (produced && PrintingJob()) LogStep("End printing: ");
}

bool TOpenOfficeThread::Export(automation::Dispatch& document) {
  if (PrintingJob()) LogStartPrinting();
  else LogStep("Converting: ");
  const std::string pdf = fs::ChangeFileExt(Job.DocumentFile, ".pdf");
  Variant::List store = {MakePropertyValue("FilterName", PdfFilterOf(document)),
                         MakePropertyValue("FilterData", PdfFilterData(Job))};
  document.Call("storeToURL", {platform::office::FileUrl(pdf), Variant(store)});
  if (!config::IsFileNonEmpty(pdf)) return false;
  SpoolFile = fs::IncludeTrailingSlash(Job.WorkFolder) + fs::ChangeFileExt(fs::ExtractFileName(Job.InputFile), ".pdf");
  // Moved, not copied: both names lie in the job's own folder.
  if (!fs::RenameNoReplace(pdf, SpoolFile)) {
    if (!fs::CopyDocument(pdf, SpoolFile)) return false;
    fs::DeleteFile(pdf);
  }
  ResultCode = 0;
  return true;
}

bool TOpenOfficeThread::Print(automation::Dispatch& document) {
  bool printed = false;
  {
    // The shared port is free again only once its file has been moved.
    std::lock_guard<std::recursive_mutex> lock(config::DefaultPrinterLock());
    ClearSharedPort();
    LogStartPrinting();
    // The suite knows the printers by their print-system queue names.
    document.Call("setPrinter", {Variant(Variant::List{MakePropertyValue(
                                    "Name", platform::spooler::QueueName(PrinterName))})});
    document.Call("print", {Variant(Variant::List{})});
    if (WaitForSpoolFile()) {
      printed = !OnSharedPrinter() || FreeSharedPort();
      if (printed) ResultCode = 0;
    }
  }
  if (!PrintingJob()) LogStep("End printing: ");
  return printed;
}

}  // namespace office

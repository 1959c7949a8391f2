#include "converter/office/OpenOfficeThread.h"

#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/log.h"
#include "platform/office_suite.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "converter/config/UtilsLocks.h"
#include "converter/office/SuiteObjects.h"

#include <unistd.h>

#include <algorithm>

namespace office {

namespace automation = platform::automation;
namespace fs = platform::fs;
using automation::MakePropertyValue;
using automation::Variant;

std::string PdfFilterOf(automation::Dispatch& document, const std::string& fileName) {
  // The suite's PDF export is one filter under each module's name, and what
  // it writes does not depend on the name it was called by: the module that
  // the document's extension belongs to is taken without asking the
  // document, which would cost a round trip to the office per document.
  static const std::pair<const char*, const char*> kByExtension[] = {
      {".doc", "writer_pdf_Export"},   {".docx", "writer_pdf_Export"},  {".docm", "writer_pdf_Export"},
      {".dot", "writer_pdf_Export"},   {".dotx", "writer_pdf_Export"},  {".dotm", "writer_pdf_Export"},
      {".odt", "writer_pdf_Export"},   {".ott", "writer_pdf_Export"},   {".rtf", "writer_pdf_Export"},
      {".xls", "calc_pdf_Export"},     {".xlsx", "calc_pdf_Export"},    {".xlsm", "calc_pdf_Export"},
      {".xlt", "calc_pdf_Export"},     {".xltx", "calc_pdf_Export"},    {".xltm", "calc_pdf_Export"},
      {".ods", "calc_pdf_Export"},     {".ots", "calc_pdf_Export"},     {".ppt", "impress_pdf_Export"},
      {".pptx", "impress_pdf_Export"}, {".pptm", "impress_pdf_Export"}, {".pps", "impress_pdf_Export"},
      {".ppsx", "impress_pdf_Export"}, {".pot", "impress_pdf_Export"},  {".potx", "impress_pdf_Export"},
      {".odp", "impress_pdf_Export"},  {".otp", "impress_pdf_Export"},  {".odg", "draw_pdf_Export"},
      {".otg", "draw_pdf_Export"},
  };
  const std::string ext = fs::ExtractFileExt(fileName);
  for (const auto& [known, filter] : kByExtension)
    if (platform::text::SameText(ext, known)) return filter;
  // Another kind is asked once. A presentation is a drawing document too:
  // it is looked for first.
  static const std::pair<const char*, const char*> kByService[] = {
      {"com.sun.star.presentation.PresentationDocument", "impress_pdf_Export"},
      {"com.sun.star.sheet.SpreadsheetDocument", "calc_pdf_Export"},
      {"com.sun.star.drawing.DrawingDocument", "draw_pdf_Export"},
      {"com.sun.star.text.GenericTextDocument", "writer_pdf_Export"},
  };
  const Variant names = document.Call("getSupportedServiceNames");
  for (const auto& [service, filter] : kByService)
    if (suite::Offers(names, service)) return filter;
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

  // The suite reads the dispatcher's work copy through a stream (below) and
  // writes its PDF into a folder of the job's own, which is also where the
  // document's relative links point: nothing but the document lies there.
  // Without the dispatcher's copy the suite gets one of ours, made from the
  // document's descriptor where the job holds one (else from the name,
  // resolved once), never the watched folder's file itself.
  const std::string ownFolder = platform::ids::UniqueName(fs::IncludeTrailingSlash(Job.WorkFolder), "/");
  const std::string name = fs::ExtractFileName(Job.InputFile);
  const bool dispatchedCopy = Job.DocumentFile != Job.InputFile;
  const std::string source = dispatchedCopy ? Job.DocumentFile : ownFolder + name;
  auto copied = [&] {
    return Job.SourceLockHandle >= 0 ? fs::CopyWorkFile(Job.SourceLockHandle, Job.InputFile, source)
                                     : fs::CopyWorkFile(Job.DocumentFile, source);
  };
  if (!fs::ForceDirectories(ownFolder, 0700) || (!dispatchedCopy && !copied())) {
    platform::log::Line("Cannot copy the document: " + Job.InputFile);
    RemovePrivatePrinter();
    return;
  }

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
      // resolve in the job's own folder.
      const auto files = manager->Call("createInstance", {"com.sun.star.ucb.SimpleFileAccess"}).AsDispatch();
      const Variant content = files->Call("openFileRead", {platform::office::FileUrl(source)});
      // Links of the document (other files, pictures, addresses) stay as
      // they were saved: nothing outside the work copy is read at load. Read
      // only, the suite sets up less of the document's frame (no editing
      // tool bars), whatever the rights on the user's file.
      Variant::List load = {MakePropertyValue("FilterName", "All Files (*.*)"), MakePropertyValue("Hidden", !Visible()),
                            MakePropertyValue("Password", password), MakePropertyValue("UpdateDocMode", 0),
                            MakePropertyValue("InputStream", content),
                            MakePropertyValue("DocumentBaseURL", platform::office::FileUrl(ownFolder + name)),
                            MakePropertyValue("ReadOnly", true)};
      LogStep("Opening: ");
      Variant loaded = desktop->Call("LoadComponentFromURL",
                                     {platform::office::FileUrl(Job.InputFile), "_blank", 0, Variant(load)});
      if (loaded.IsEmpty()) throw automation::AutomationError("The document did not open:");
      document = loaded.AsDispatch();
      if (StopRequested()) {
      } else if (native) {
        produced = Export(document, ownFolder);
        // The worker's part is done: the next document takes the job's slot
        // now, and the worker as soon as this job lets go of it.
        if (produced) LeaveSlot();
      } else {
        produced = Print(*document);
      }
      // The worker stays warm for the next job: no Terminate here.
      if (document) document->Call("close", {true});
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

bool TOpenOfficeThread::Export(std::shared_ptr<automation::Dispatch>& document, const std::string& folder) {
  if (PrintingJob()) LogStartPrinting();
  else LogStep("Converting: ");
  const std::string pdf = folder + fs::ChangeFileExt(fs::ExtractFileName(Job.InputFile), ".pdf");
  Variant::List store = {MakePropertyValue("FilterName", PdfFilterOf(*document, Job.InputFile)),
                         MakePropertyValue("FilterData", PdfFilterData(Job))};
  document->Call("storeToURL", {platform::office::FileUrl(pdf), Variant(store)});
  // Nothing more is asked of the document: the office closes it while the
  // job files its result, and the next job's first call waits for that.
  platform::office::CloseLater(*document, Job.InputFile);
  document.reset();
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
    std::lock_guard<platform::locks::TurnLock> lock(config::DefaultPrinterLock());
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

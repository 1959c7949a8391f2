/*
 * Converts the documents of five desktop applications, by PDF export where the class asks for one
 * and otherwise by printing PostScript. Each constructor settles the printer or the export file,
 * and each Execute starts ResultCode at -1, sets it to 0 once the expected output is there and
 * ends in HandOn, which passes SpoolFile to the pipeline. InDesign, Illustrator and CorelDRAW
 * share the same frame: WorkOnOwnCopy, an export into the work folder and FinishExport. Visio
 * chooses between export and printing by release and options, while SolidWorks drawings are
 * printed through a replaceable print verb on the default printer.
 */
#include "converter/office/DiagramThreads.h"

#include "converter/config/JobTicket.h"
#include "converter/config/PrinterUtils.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsLocks.h"
#include "converter/office/DrawApplications.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/log.h"

#include <cmath>
#include <mutex>
#include <optional>
#include <thread>

namespace office {

namespace automation = platform::automation;
namespace fs = platform::fs;
using automation::Variant;
using std::chrono::milliseconds;

namespace {

// Guards gShellPrint, which SetShellPrintVerb may exchange while a job's thread reads it.
std::mutex gVerbMutex;
ShellPrintVerb gShellPrint;

void Pause(int ms) { std::this_thread::sleep_for(milliseconds(ms)); }

// Takes a double as it is and reads other values through AsInt, so a whole-number result is
// accepted too.
double Number(const Variant& v) {
  if (const auto* d = std::get_if<double>(&v.value)) return *d;
  return double(v.AsInt());
}

// InDesign's "never interact" ("eNvr") and "do not save" ("no  ").
constexpr int kInDesignNeverInteract = 1699640946;
constexpr int kInDesignDoNotSave = 1852776480;

}  // namespace

// The level is a position in kCompatibilityLevelTexts, and the text found there picks the number.
// A level outside the list gives an empty text and so 3, the same as "1.4".
int CorelPdfVersion(int32_t level) {
  const std::string text = level >= 0 && size_t(level) < config::kCompatibilityLevelTexts.size()
                               ? std::string(config::kCompatibilityLevelTexts[size_t(level)])
                               : std::string();
  if (text == "1.2") return 0;
  if (text == "1.3") return 1;
  if (text == "1.5" || text == "1.6") return 6;
  if (text == "1.7" || text == "1.8") return 8;
  return 3;
}

// Returns the verb that was set before, so that a caller can put it back later.
ShellPrintVerb SetShellPrintVerb(ShellPrintVerb verb) {
  std::lock_guard<std::mutex> lock(gVerbMutex);
  std::swap(gShellPrint, verb);
  return verb;
}

// ---- shared ------------------------------------------------------------------------

bool TDiagramThread::WorkOnOwnCopy() {
  // A document path that differs from the input means that the job already has its copy.
  if (Job.DocumentFile != Job.InputFile) return true;
  const std::string copy = fs::IncludeTrailingSlash(Job.WorkFolder) + fs::ExtractFileName(Job.InputFile);
  if (!fs::CopyWorkFile(Job.InputFile, copy)) {
    platform::log::Line("Cannot copy the document: " + Job.InputFile);
    return false;
  }
  // Later steps open Job.DocumentFile, so this must run before the document is opened. After a
  // failed copy the path still names the input, and callers must not go on to open it.
  Job.DocumentFile = copy;
  return true;
}

void TDiagramThread::ExportToWorkFolder() {
  SpoolFile = platform::ids::UniqueName(fs::IncludeTrailingSlash(Job.WorkFolder), ".pdf");
}

// Also runs after a failed export: HandOn then skips the pipeline but still does its clean-up. The
// end line is tested after HandOn, because the pipeline's result counts as well.
void TDiagramThread::FinishExport() {
  if (PrintingJob()) LogStartPrinting();
  HandOn(kernel::RenderInput::PDF, true);
  if (PrintingJob() && ResultCode == 0) LogStep("End printing: ");
}

// ---- Visio ---------------------------------------------------------------------------

TVisioThread::TVisioThread(config::JobOptions job)
    : TDiagramThread(std::move(job), config::ParserKind::Visio, "Varnel Tessaline - MS Visio parser") {
  version_ = config::Settings()->App(config::kAppVISIO).Version;
  if (TryPrivatePrinter()) return;
  // A name set despite the false return means that making the private printer failed and the job
  // is already on the shared printer. Only an empty name leaves the choice open.
  if (PrinterName.empty()) {
    if (PrinterTarget()) PrinterName = Job.UsePrinter;
    else UseSharedPrinter(true);
  }
  // From release 11 on the drawing prints into a file of the job's own.
  SpoolFile = version_ < 11 ? config::GetPrinterPort(PrinterName)
                            : platform::ids::UniqueName(fs::IncludeTrailingSlash(Job.WorkFolder), ".ps");
}

// Gives the printer a paper of the first page's size and fits the drawing to it without margins.
// An error on the way is swallowed and the drawing prints with whatever is set by then.
void TVisioThread::SizePaper(automation::Dispatch& document) {
  Guarded([&] {
    auto sheet = document.Get("Pages").AsDispatch()->Item(1).AsDispatch()->Get("PageSheet").AsDispatch();
    const double w = Number(sheet->Call("CellsU", {"PageWidth"}).AsDispatch()->Call("Result", {"Millimeters"}));
    const double h = Number(sheet->Call("CellsU", {"PageHeight"}).AsDispatch()->Call("Result", {"Millimeters"}));
    // A square page counts as portrait.
    const bool landscape = h < w;
    {
      // The lock covers adding both forms and selecting one, so that other holders of it do not
      // change forms in between.
      std::lock_guard<std::recursive_mutex> lock(config::PaperFormLock());
      // Millimetres become thousandths: a page of 210 x 297 mm gives 210000 and 297000.
      const int wt = int(std::lround(w * 1000)), ht = int(std::lround(h * 1000));
      PortraitFormName = config::AddPrinterForm(PrinterName, wt, ht);
      LandscapeFormName = config::AddPrinterForm(PrinterName, ht, wt);
      // The form selected has its short side as the width in either case. A page of 297 x 210 mm
      // takes LandscapeFormName, which was made as 210 x 297, and PrintLandscape below turns the
      // print.
      config::ChangePrinterFormName(PrinterName, landscape ? LandscapeFormName : PortraitFormName);
    }
    document.Put("PrintFitOnPages", true);
    // Margins in inches ("i").
    for (const char* margin : {"TopMargin", "BottomMargin", "LeftMargin", "RightMargin"}) document.Put(margin, 0);
    document.Put("PrintLandscape", landscape);
    // Writes to the job's own copy, since WorkOnOwnCopy has succeeded before this is called.
    document.Call("SaveAs", {Job.DocumentFile});
  });
}

// Must run after the print and before HandOn, which removes the private printer whose name is
// needed here. The names are empty when SizePaper did not run, and then the lock is not taken.
void TVisioThread::DeleteForms() {
  if (PortraitFormName.empty() && LandscapeFormName.empty()) return;
  std::lock_guard<std::recursive_mutex> lock(config::PaperFormLock());
  for (const std::string& form : {PortraitFormName, LandscapeFormName})
    if (!form.empty()) config::DeletePrinterForm(PrinterName, form);
}

void TVisioThread::Execute() {
  ResultCode = -1;
  if (!WorkOnOwnCopy()) {
    // This way out does not reach HandOn, so the private printer is removed here.
    RemovePrivatePrinter();
    return;
  }
  const auto& o = Job.ParserInfo.VisioConfig;
  {
    automation::ScopedCallDeadline deadline(automation::Clock::now() + std::chrono::seconds(SecondsLeft()));
    std::shared_ptr<automation::Dispatch> app, document;
    // Below release 11 the drawing prints on the default printer.
    std::optional<config::DefaultPrinterSwitch> switched;
    try {
      app = automation::CreateOleObject(kVisioProgID);
      automation::WaitForOleServer(*app, 180);
      app->Put("EventsEnabled", false);
      // A refused property is passed over here, as it is no reason to fail the job.
      Guarded([&] { app->Put("AutoRecoverInterval", 0); });
      app->Put("Visible", Visible());
      LogStep("Opening: ");
      // 2: read-only; 8: not in the recent files.
      document = app->Get("Documents").AsDispatch()->Call("openex", {Job.DocumentFile, 10}).AsDispatch();
      Pause(10);
      Guarded([&] { document->Put("AutoRecover", false); });
      if (version_ < 11) switched.emplace(PrinterName);
      if (version_ >= 12 && o.useNativePDFexport) {
        if (Format() == OutputFormat::VRPRINT) LogStartPrinting();
        // "x.ps" becomes "x.ps.pdf". The ending tells the last lines of this method that the file
        // is a PDF.
        SpoolFile += ".pdf";
        document->Call("ExportAsFixedFormat", {1, SpoolFile, 1, 1, 1, -1, o.ColorAsBlack, o.IncludeBackground,
                                                o.IncludeDocInfo, false, Format() == OutputFormat::PDFA});
        if (fs::FileExists(SpoolFile)) ResultCode = 0;
      } else {
        LogStartPrinting();
        if (o.DetectPageSize && !PrinterTarget()) SizePaper(*document);
        // Has to come before the print; otherwise the wait below could take an earlier job's
        // leftover for this one.
        ClearSharedPort();
        if (version_ < 11) {
          document->Call("print");
        } else {
          // For a printer target the print goes straight to the device and the file name stays
          // empty; otherwise it is written to SpoolFile.
          const bool toFile = !PrinterTarget();
          document->Call("PrintOut", {0, 1, 9999, false, PrinterName, toFile, toFile ? SpoolFile : std::string(), 1,
                                      false, o.ColorAsBlack});
        }
        if (!PrinterTarget()) {
          // With the static printer pool the file must also be moved off the shared port, so that
          // the next job's print cannot overwrite it. If the move fails, the job fails.
          if (WaitForSpoolFile() && (!Job.ParserInfo.UseStaticPrinterPool || FreeSharedPort())) ResultCode = 0;
        } else {
          // No file comes back from a real printer, so a print call that did not throw counts as
          // success.
          ResultCode = 0;
        }
        if (Format() != OutputFormat::VRPRINT) LogStep("End printing: ");
      }
      document->Call("Close");
      app->Call("Quit");
    } catch (const std::exception& e) {
      LogFailure(e);
      if (app) Guarded([&] { app->Call("Quit"); });
    }
    // The document is released before its application, and the default printer is put back last,
    // when Visio no longer uses it.
    document.reset();
    app.reset();
    Pause(10);
    switched.reset();
  }
  // Runs after errors too, because forms may have been added before the failure.
  DeleteForms();
  if (fs::ExtractFileExt(SpoolFile) == ".pdf" && fs::FileExists(SpoolFile)) HandOn(kernel::RenderInput::PDF, true);
  else HandOn(kernel::RenderInput::PS, !PrinterTarget());
}

// ---- InDesign ------------------------------------------------------------------------

TinDesignThread::TinDesignThread(config::JobOptions job)
    : TDiagramThread(std::move(job), config::ParserKind::InDesign, "Varnel Tessaline - inDesign parser") {
  ExportToWorkFolder();
}

// When the copy fails the automation is skipped, but FinishExport still runs and ends the job with
// -1.
void TinDesignThread::Execute() {
  ResultCode = -1;
  const auto& o = Job.ParserInfo.inDesignConfig;
  if (WorkOnOwnCopy()) {
    automation::ScopedCallDeadline deadline(automation::Clock::now() + std::chrono::seconds(SecondsLeft()));
    std::shared_ptr<automation::Dispatch> app, document;
    try {
      app = automation::CreateOleObject(kInDesignProgID);
      Pause(200);
      // The level is set in two places, on the application and on its script preferences. Each has
      // its own guard, so a refusal in one does not prevent the other.
      Guarded([&] { app->Put("UserInteractionLevel", kInDesignNeverInteract); });
      Guarded([&] { app->Get("ScriptPreferences").AsDispatch()->Put("UserInteractionLevel", kInDesignNeverInteract); });
      LogStep("Opening: ");
      document = app->Call("Open", {Job.DocumentFile}).AsDispatch();
      Pause(10);
      LogStep("Exporting into PDF: ");
      // If the second attempt fails as well, its error goes to the outer handler, which logs it
      // and closes InDesign.
      try {
        document->Call("Export", {"Adobe PDF", SpoolFile, false, o.PDFpreset});
      } catch (const std::exception&) {
        // A preset the application refuses: its own settings instead.
        document->Call("Export", {"Adobe PDF", SpoolFile});
      }
      // Set before the Close call, so an error while closing is logged but does not spoil a
      // finished export.
      if (WaitForSpoolFile()) ResultCode = 0;
      document->Call("Close", {kInDesignDoNotSave});
      Pause(10);
      // With reuseApp InDesign stays open for the next job. After an error it is told to quit
      // regardless of the option.
      if (!o.reuseApp) Guarded([&] { app->Call("Quit"); });
    } catch (const std::exception& e) {
      LogFailure(e);
      if (document) Guarded([&] { document->Call("Close", {kInDesignDoNotSave}); });
      if (app) Guarded([&] { app->Call("Quit"); });
    }
  }
  FinishExport();
}

// ---- Illustrator ---------------------------------------------------------------------

TIllustratorThread::TIllustratorThread(config::JobOptions job)
    : TDiagramThread(std::move(job), config::ParserKind::Illustrator, "Varnel Tessaline - Illustrator parser") {
  ExportToWorkFolder();
}

// Follows the same steps as the InDesign job, except that the export is a SaveAs with a separate
// options object, filled before the call.
void TIllustratorThread::Execute() {
  ResultCode = -1;
  const auto& o = Job.ParserInfo.IllustratorConfig;
  if (WorkOnOwnCopy()) {
    automation::ScopedCallDeadline deadline(automation::Clock::now() + std::chrono::seconds(SecondsLeft()));
    std::shared_ptr<automation::Dispatch> app, document, options;
    try {
      app = automation::CreateOleObject(kIllustratorProgID);
      Pause(200);
      Guarded([&] { app->Put("UserInteractionLevel", -1); });
      Guarded([&] { app->Get("ScriptPreferences").AsDispatch()->Put("UserInteractionLevel", -1); });
      LogStep("Opening: ");
      document = app->Call("Open", {Job.DocumentFile}).AsDispatch();
      Pause(10);
      LogStep("Exporting into PDF: ");
      options = automation::CreateOleObject(kIllustratorPdfOptionsProgID);
      const double version = config::Settings()->App(config::kAppILLUSTRATOR).Version;
      // One guard covers the whole group: the first option Illustrator refuses ends it, the
      // options after that keep their defaults, and the export still goes ahead.
      Guarded([&] {
        options->Put("ColorCompression", 6);
        options->Put("Compatibility", version > 10 ? 5 : 7);
        if (!o.PDFpreset.empty()) options->Put("PDFpreset", o.PDFpreset);
        options->Put("AcrobatLayers", o.ConvertLayers);
        options->Put("ColorBars", o.IncludeColorBars);
        options->Put("TrimMarks", o.IncludeTrimMarks);
        options->Put("RegistrationMarks", o.IncludeRegistrationMarks);
        options->Put("PageInformation", o.IncludeFileInfo);
      });
      document->Call("SaveAs", {SpoolFile, Variant(options)});
      if (WaitForSpoolFile()) ResultCode = 0;
      Pause(10);
      document->Call("Close", {2});
      // The document reference is dropped before Quit, so that the job no longer holds it while
      // Illustrator shuts down.
      document.reset();
      Pause(100);
      if (!o.reuseApp) Guarded([&] { app->Call("Quit"); });
    } catch (const std::exception& e) {
      LogFailure(e);
      if (app) Guarded([&] { app->Call("Quit"); });
    }
  }
  FinishExport();
}

// ---- CorelDRAW -----------------------------------------------------------------------

TCorelDrawThread::TCorelDrawThread(config::JobOptions job)
    : TDiagramThread(std::move(job), config::ParserKind::CorelDraw, "Varnel Tessaline - CorelDRAW parser") {
  ExportToWorkFolder();
}

// Fills the document's own PDF settings first and then publishes. Export errors are handled apart
// from other errors, with a result code of their own.
void TCorelDrawThread::Execute() {
  ResultCode = -1;
  const auto& o = Job.ParserInfo.CorelDrawConfig;
  if (WorkOnOwnCopy()) {
    automation::ScopedCallDeadline deadline(automation::Clock::now() + std::chrono::seconds(SecondsLeft()));
    std::shared_ptr<automation::Dispatch> app, document;
    try {
      app = automation::CreateOleObject(kCorelDrawProgID);
      Pause(200);
      app->Put("Visible", Visible());
      LogStep("Opening: ");
      document = app->Call("OpenDocument", {Job.DocumentFile}).AsDispatch();
      Pause(10);
      auto settings = document->Get("PDFSettings").AsDispatch();
      // Each setting has its own guard, so one that CorelDRAW refuses does not keep the others
      // from being set.
      auto set = [&](const char* name, const Variant& value) { Guarded([&] { settings->Put(name, value); }); };
      // The preset is loaded first, so that the job's own options set below replace the preset's
      // values.
      if (!o.PDFpreset.empty()) Guarded([&] { settings->Call("Load", {o.PDFpreset}); });
      set("Hyperlinks", o.IncludeHyperlinks);
      set("Bookmarks", o.IncludeBookmarks);
      set("CropMarks", o.IncludeCropMarks);
      set("RegistrationMarks", o.IncludeRegistrationMarks);
      set("FileInformation", o.IncludeFileInfo);
      set("DensitometerScales", o.IncludeDensitometerScales);
      set("ColorMode", 3);
      set("CompressText", true);
      set("TrueTypeToType1", o.TrueTypeToType1);
      if (o.useSeparationProfile) set("ColorProfile", 1);
      // For other formats the version is left as the preset or CorelDRAW has it, since the PDF is
      // then just the input for the next rendering.
      if (Format() == OutputFormat::PDFA) set("pdfVersion", 7);
      else if (Format() == OutputFormat::PDF) set("pdfVersion", CorelPdfVersion(Job.CompatibilityLevel));
      LogStep("Exporting into PDF: ");
      // A failed export is caught here and gives -2, so the document is still closed in the normal
      // way and reuseApp is still respected.
      try {
        document->Call("PublishToPdf", {SpoolFile});
        if (WaitForSpoolFile()) ResultCode = 0;
      } catch (const std::exception& e) {
        LogStep("Error exporting: ");
        LogFailure(e);
        ResultCode = -2;
      }
      document->Call("Close");
      if (!o.reuseApp) app->Call("Quit");
    } catch (const std::exception& e) {
      LogFailure(e);
      if (app) Guarded([&] { app->Call("Quit"); });
    }
  }
  FinishExport();
}

// ---- SolidWorks ----------------------------------------------------------------------

TSolidWorksThread::TSolidWorksThread(config::JobOptions job)
    : TDiagramThread(std::move(job), config::ParserKind::SolidWorks, "Varnel Tessaline - SolidWorks parser") {
  // Always PostScript: printing jobs too go through the shared printer and
  // the pipeline prints.
  if (!TryPrivatePrinter() && PrinterName.empty()) UseSharedPrinter();
}

// Has the registered verb print the drawing to the default printer and waits for the PostScript.
// Exceptions are swallowed, so ResultCode alone tells whether the file came.
void TSolidWorksThread::Execute() {
  ResultCode = -1;
  {
    // The verb gets the document but no printer name, so the job's printer must be the default
    // while it prints. The switch ends with this block, before the pipeline starts.
    config::DefaultPrinterSwitch switched(PrinterName);
    LogStep("Opening: ");
    if (PrintingJob()) LogStartPrinting();
    try {
      // Empties the shared port before the verb runs, so that the wait sees this job's print.
      ClearSharedPort();
      ShellPrintVerb verb;
      {
        std::lock_guard<std::mutex> lock(gVerbMutex);
        // The verb is copied under the lock and called after its release, so a long print does not
        // hold up SetShellPrintVerb.
        verb = gShellPrint;
      }
      // No verb set and a verb that returns false are treated alike: the result stays -1.
      if (!verb || !verb(Job.DocumentFile)) {
        platform::log::Line("No program prints this drawing: " + Job.InputFile);
      } else {
        Pause(200);
        if (WaitForSpoolFile()) {
          ResultCode = 0;
          // A file that cannot be moved off the shared port could be overwritten by the next job,
          // so the result goes back to -1.
          if (OnSharedPrinter() && !FreeSharedPort()) ResultCode = -1;
        }
      }
    } catch (...) {
    }
  }
  if (ResultCode == 0) LogConvertingToTarget();
  HandOn(kernel::RenderInput::PS, true);
  // Tested after HandOn, so the line appears only when the pipeline succeeded too.
  if (PrintingJob() && ResultCode == 0) LogStep("End printing: ");
}

}  // namespace office

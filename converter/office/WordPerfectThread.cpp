/*
 * Has WordPerfect either export the job's document as PDF or print it to PostScript or a printer,
 * then hands the result on. The constructor picks a printer only for the printing route, and
 * Execute decides by the same option. A file job counts as done when SpoolFile has content, a
 * printer job when PrintTo has returned.
 */
#include "converter/office/ApplicationThreads.h"

#include "converter/config/Utils.h"
#include "converter/config/UtilsLocks.h"
#include "platform/fs.h"

#include <mutex>
#include <optional>

namespace office {

namespace automation = platform::automation;
namespace fs = platform::fs;

TWordPerfectThread::TWordPerfectThread(config::JobOptions job)
    : TAppParserThread(std::move(job), config::ParserKind::WordPerfect, "Varnel Tessaline - WordPerfect parser") {
  if (!Job.ParserInfo.WordPerfectConfig.useNativePDFexport) ChoosePrinter(true);
}

void TWordPerfectThread::Execute() {
  const auto& options = Job.ParserInfo.WordPerfectConfig;
  const bool native = options.useNativePDFexport;
  {
    // The lock and the call deadline end with this block, so HandOn runs without them.
    GateHolder lock(KindLock());
    automation::ScopedCallDeadline deadline(automation::Clock::now() + std::chrono::seconds(SecondsLeft()));
    std::shared_ptr<automation::Dispatch> app;
    try {
      app = automation::CreateOleObject(kWordPerfectProgID);
      if (native || Debug()) app->Call("Display", {1});
      if (Debug()) app->Call("AppMaximize");
      app->Call("Backup", {0});
      app->Call("BackupOriginalDoc", {0});
      if (options.DisableMacros) app->Call("PerfectExpert", {0});
      if (native) {
        LogStep("Opening: ");
        app->Call("FileOpen", {Job.DocumentFile});
        LogStep("Exporting into PDF: ");
        // The export takes the input's name inside the work folder: report.wpd becomes report.pdf
        // there.
        SpoolFile = fs::IncludeTrailingSlash(Job.WorkFolder) +
                    fs::ChangeFileExt(fs::ExtractFileName(Job.InputFile), ".pdf");
        app->Call("PdfDlg", {SpoolFile});
        WaitForSpoolFile();
      } else {
        LogStartPrinting();
        // The shared port takes one job at a time, whoever prints to it.
        std::optional<std::unique_lock<platform::locks::TurnLock>> shared;
        // The lock must be held before the port is cleared, or another job's output could be
        // wiped. It is kept until this job's file has arrived, and an exception releases it too.
        if (OnSharedPrinter()) shared.emplace(config::DefaultPrinterLock());
        ClearSharedPort();
        app->Call("PrintTo", {Job.DocumentFile, PrinterName});
        if (!PrinterTarget()) {
          if (WaitForSpoolFile()) FreeSharedPort();
        } else {
          // A printer leaves no file to wait for, so PrintTo returning without an error is the
          // only sign of success.
          ResultCode = 0;
        }
        shared.reset();
        if (Format() != OutputFormat::VRPRINT) LogStep("End printing: ");
      }
      app->Call("CloseNoSave", {0});
      app->Call("Quit");
      app->Call("ExitWordPerfect");
      app.reset();
      if (config::IsFileNonEmpty(SpoolFile)) ResultCode = 0;
    } catch (const std::exception& e) {
      LogFailure(e);
      if (app) {
        // The closing calls are guarded one by one, so that WordPerfect is still told to exit when
        // closing the document fails.
        Guarded([&] { app->Call("CloseNoSave", {0}); });
        Guarded([&] { app->Call("Quit"); });
        Guarded([&] { app->Call("ExitWordPerfect"); });
      }
    }
  }
  if (native) {
    if (PrintingJob()) LogStartPrinting();
    HandOn(kernel::RenderInput::PDF, true);
  } else {
    HandOn(kernel::RenderInput::PS, !PrinterTarget());
  }
}

}  // namespace office

/*
 * Prints a document with Word Pro, into a file in the work folder or to the job's printer, and
 * hands the output on. The constructor settles the spool file and the printer; Execute makes a
 * private copy, opens, prints, saves and closes it, and quits the application. ResultCode turns 0
 * only after a print that worked, and HandOn is reached on failures as well.
 */
#include "converter/office/ApplicationThreads.h"

#include "converter/config/PrinterUtils.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsLocks.h"
#include "platform/fs.h"
#include "platform/ids.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace office {

namespace automation = platform::automation;
namespace fs = platform::fs;
using automation::Variant;

TWordProThread::TWordProThread(config::JobOptions job)
    : TAppParserThread(std::move(job), config::ParserKind::WordPro, "Varnel Tessaline - WordPro parser") {
  // Word Pro is told the file it prints into, whichever printer it uses.
  const std::string spool =
      fs::IncludeTrailingSlash(Job.WorkFolder) + fs::ChangeFileExt(fs::ExtractFileName(Job.InputFile), ".ps");
  SpoolFile = spool;
  // A private printer comes first, and a name already set is kept. Only then does a printer job
  // take the printer it names, and a file job the shared one.
  if (TryPrivatePrinter(spool, true) || !PrinterName.empty()) return;
  if (PrinterTarget()) PrinterName = Job.UsePrinter;
  else UseSharedPrinter(true);
}

void TWordProThread::Execute() {
  // The application works on a copy of its own name; the document itself
  // is never moved away.
  const std::string work = fs::IncludeTrailingSlash(Job.WorkFolder);
  const std::string copy = platform::ids::UniqueName(work, fs::ExtractFileExt(Job.InputFile));
  // Without the copy Word Pro is not started at all, and the job is handed on as failed.
  if (!fs::CopyDocument(Job.DocumentFile, copy)) {
    LogStep("Error opening: ");
    HandOn(kernel::RenderInput::PS, false);
    return;
  }
  // Only an earlier work copy is deleted. With /w/7/ as work folder, /w/7/a.lwp goes, while the
  // input itself or a file elsewhere stays.
  if (Job.DocumentFile != Job.InputFile && Job.DocumentFile.compare(0, work.size(), work) == 0)
    fs::DeleteFile(Job.DocumentFile);
  Job.DocumentFile = copy;

  automation::ScopedCallDeadline deadline(automation::Clock::now() + std::chrono::seconds(SecondsLeft()));
  std::shared_ptr<automation::Dispatch> app, document;
  try {
    app = automation::CreateOleObject(kWordProProgID);
    app->Put("Visible", Visible());
    LogStep("Opening: ");
    const Variant opened =
        app->Call("OpenDocument", {Job.DocumentFile, fs::ExtractFilePath(Job.DocumentFile), "", "", false, true});
    // An empty or false answer means that the document did not open; printing and saving are
    // skipped and Word Pro just quits.
    if (opened.IsEmpty() || !opened.AsBool()) {
      LogStep("Error opening: ");
    } else {
      {
        // The printer's lock is wanted only for a job that prints to a named printer while
        // multi-threaded printing is off; other jobs pass an empty name.
        const bool named = PrinterTarget() && !Job.MultiThreadedPrinting;
        config::DefaultPrinterSwitch printer(PrinterName);
        config::ScopedNamedLock printing(named ? Job.UsePrinter : std::string());
        LogStartPrinting();
        // The print has its own handler, so that after a failure the document is still saved and
        // closed below.
        try {
          document = app->Get("Documents").AsDispatch()->Item(Job.DocumentFile).AsDispatch();
          auto manager = document->Get("PrintManager").AsDispatch();
          manager->Put("PrinterName", PrinterName);
          manager->Put("UseDefaultPrinter", false);
          if (!PrinterTarget()) {
            manager->Put("PrintDestination", SpoolFile);
            document->Get("Printsettings").AsDispatch()->Put("OutputToFile", true);
          }
          document->Call("PrintOut", {1, Variant::Missing(), 1, true});
          // A file job succeeds only once its spool file has arrived; a printer job does not wait.
          if (PrinterTarget() || WaitForSpoolFile()) ResultCode = 0;
        } catch (const std::exception& e) {
          // The print's failure leaves the result as it was.
          LogFailure(e);
        }
        if (!PrintingJob()) LogStep(ResultCode != 0 ? "Error printing: " : "End printing: ");
      }
      // The work copy, opened without following a link, is the file made
      // private before the save.
      if (const int copy = fs::OpenRegularFile(Job.DocumentFile, nullptr, true); copy >= 0) {
        ::fchmod(copy, 0600);
        ::close(copy);
      }
      // The print may have failed before it got hold of the document, so it is looked up again
      // here.
      if (!document) document = app->Get("Documents").AsDispatch()->Item(Job.DocumentFile).AsDispatch();
      // This saves into the work copy made above, so the input keeps its content.
      document->Call("Save");
      document->Call("Close");
      document.reset();
    }
    app->Call("Quit");
    app.reset();
  } catch (const std::exception& e) {
    LogFailure(e);
    if (document) Guarded([&] { document->Call("Close"); });
    if (app) Guarded([&] { app->Call("Quit"); });
  }
  HandOn(SpooledInput(), !PrinterTarget());
}

}  // namespace office

/*
 * Prints one project file through its application and hands the PostScript on. Execute creates the
 * server, opens the file, prints it with positional arguments and, unless the job is bound for a
 * printer, waits for the spool file before it sets ResultCode to 0. The default printer switch
 * ends with the inner block, before HandOn.
 */
#include "converter/office/ApplicationThreads.h"

#include "converter/config/PrinterUtils.h"
#include "converter/config/UtilsLocks.h"

#include <mutex>

namespace office {

namespace automation = platform::automation;
using automation::Variant;

TMSProjectThread::TMSProjectThread(config::JobOptions job)
    : TAppParserThread(std::move(job), config::ParserKind::MSProject, "Varnel Tessaline - MS Project parser") {
  ChoosePrinter(true);
}

void TMSProjectThread::Execute() {
  {
    // The whole run prints to the job's printer as the system's default.
    config::DefaultPrinterSwitch defaultPrinter(PrinterName);
    automation::ScopedCallDeadline deadline(automation::Clock::now() + std::chrono::seconds(SecondsLeft()));
    std::shared_ptr<automation::Dispatch> project, app;
    // A server that cannot be made or does not answer shows in the first
    // call that needs it.
    std::string createError = "Invalid class string";
    try {
      project = automation::CreateOleObject(kMSProjectProgID);
      // Waits between 1 and 180 seconds: 600 seconds left give 180, 45 give 45, and 0 still gives
      // 1.
      automation::WaitForOleServer(*project, std::min<int32_t>(180, std::max<int32_t>(SecondsLeft(), 1)));
    } catch (const std::exception& e) {
      createError = e.what();
    }
    try {
      // Raises the creation error again here, so that it is logged by the same handler as a
      // failure to open or print.
      if (!project) throw automation::AutomationError(createError);
      app = project->Get("Application").AsDispatch();
      app->Put("visible", Visible());
      LogStep("Opening: ");
      app->Call("FileOpen", {Job.DocumentFile});
      LogStartPrinting();
      // The arguments go by position. Those left as Missing count as omitted, so an index must not
      // shift when one is added.
      std::vector<Variant> args(10, Variant::Missing());
      args[4] = 1;       // copies
      args[8] = false;   // preview
      args[9] = true;    // colour
      ClearSharedPort();
      app->Call("FilePrint", args);
      if (!PrinterTarget()) {
        if (WaitForSpoolFile()) {
          FreeSharedPort();
          ResultCode = 0;
        }
      } else {
        ResultCode = 0;
      }
      if (Format() != OutputFormat::VRPRINT) LogStep("End printing: ");
      app->Call("FileClose", {0, false});
      app->Call("Quit", {0});
    } catch (const std::exception& e) {
      LogFailure(e);
      if (app) {
        Guarded([&] { app->Call("FileClose", {0, false}); });
        Guarded([&] { app->Call("Quit", {0}); });
      }
    }
    // Lets go of the application before the object it came from, while the call deadline still
    // stands.
    app.reset();
    project.reset();
  }
  HandOn(kernel::RenderInput::PS, !PrinterTarget());
}

}  // namespace office

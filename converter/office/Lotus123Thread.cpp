/*
 * Prints one worksheet through its application and hands the result to the next step. Execute
 * opens the document, sets the printer and what to print, prints, and for a job that is not bound
 * for a printer waits for the spool file before it sets ResultCode to 0. The application's objects
 * and the lock are released at the end of the inner block, before HandOn runs.
 */
#include "converter/office/ApplicationThreads.h"

#include "converter/config/UtilsLocks.h"

#include <mutex>
#include <optional>

namespace office {

namespace automation = platform::automation;
using automation::Variant;

TLotus123Thread::TLotus123Thread(config::JobOptions job)
    : TAppParserThread(std::move(job), config::ParserKind::Lotus123, "Varnel Tessaline - Lotus 1-2-3 parser") {
  ChoosePrinter(true);
}

void TLotus123Thread::Execute() {
  {
    GateHolder lock(KindLock());
    automation::ScopedCallDeadline deadline(automation::Clock::now() + std::chrono::seconds(SecondsLeft()));
    std::shared_ptr<automation::Dispatch> workbook, app;
    // Finds the document again by its name, so the failure path can use it too, where the document
    // variable is out of scope.
    auto closeDocument = [&] {
      app->Get("Documents").AsDispatch()->Item(Job.DocumentFile).AsDispatch()->Call("Close", {false});
    };
    try {
      workbook = automation::CreateOleObject(kLotus123ProgID);
      app = workbook->Get("Application").AsDispatch();
      app->Put("Visible", Visible());
      LogStep("Opening: ");
      const Variant opened = app->Call("OpenDocument", {Job.DocumentFile});
      LogStartPrinting();
      app->Put("CurrentPrinter", PrinterName);
      auto document = std::holds_alternative<std::shared_ptr<automation::Dispatch>>(opened.value)
                          ? opened.AsDispatch()
                          : app->Get("Documents").AsDispatch()->Item(Job.DocumentFile).AsDispatch();
      document->Get("CurrentPrintSettings").AsDispatch()->Put("PrintWhat", "$AllSheets");
      {
        // Taken only on the shared printer and held from clearing the port until it is freed, so
        // that these steps stay together.
        std::optional<std::unique_lock<platform::locks::TurnLock>> shared;
        if (OnSharedPrinter()) shared.emplace(config::DefaultPrinterLock());
        ClearSharedPort();
        app->Call("PrintOut");
        if (!PrinterTarget()) {
          if (WaitForSpoolFile()) {
            ResultCode = 0;
            if (OnSharedPrinter()) FreeSharedPort();
          }
        } else {
          ResultCode = 0;
        }
      }
      if (!PrintingJob()) LogStep("End printing: ");
      closeDocument();
      app->Call("Quit");
    } catch (const std::exception& e) {
      LogFailure(e);
      if (app) {
        // Guarded separately, so that a document that never opened or will not close does not keep
        // Quit from being called.
        Guarded(closeDocument);
        Guarded([&] { app->Call("Quit"); });
      }
    }
  }
  HandOn(SpooledInput(), !PrinterTarget());
}

}  // namespace office

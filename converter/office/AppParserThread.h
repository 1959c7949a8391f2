#pragma once
// What every parser that drives a desktop application shares: the job's
// printer and spool file (a private printer whose port is a file in the
// work folder, or the shared spool printer, or the target printer itself),
// the wait for the spool file, freeing the shared port, handing the file to
// the output pipeline and removing the private printer again.
#include "converter/config/OutputFormat.h"
#include "converter/config/ParserKind.h"
#include "converter/kernel/ParserThread.h"
#include "platform/automation.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace office {

using config::OutputFormat;

// Private printers alive at most at once; further jobs use the shared one.
inline constexpr int kPrivatePrinterLimit = 20;
// The private printers alive in this process.
// A seam for tests: they check that every job removes its printer again.
int PrivatePrinterCount();
// Whether the printer is one of the converter's spool printers (a job's
// private printer, the shared spool printer): what it prints is a job's
// spool file, which the job hands on itself, never a printed copy.
bool IsSpoolPrinter(const std::string& printer);

// The lock that releases an application gate on every path.
class GateHolder {
public:
  explicit GateHolder(platform::locks::Gate* gate) : gate_(gate) {
    if (gate_) gate_->Acquire();
  }
  ~GateHolder() {
    if (gate_) gate_->Release();
  }
  GateHolder(const GateHolder&) = delete;
  GateHolder& operator=(const GateHolder&) = delete;

private:
  platform::locks::Gate* gate_;
};

// Runs f and swallows what it throws (the close and quit calls after a failure).
template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (...) {
  }
}

class TAppParserThread : public kernel::TSimpleThread {
public:
  // creator: the kind's creator text when the job names none.
  TAppParserThread(config::JobOptions job, config::ParserKind kind, const char* creator);
  ~TAppParserThread() override;

  // The file the application produces: the PostScript behind the printer's
  // port or the exported PDF; the input of the output pipeline.
  std::string SpoolFile;
  // The printer the application prints to.
  std::string PrinterName;

protected:
  // The application lock of the kind (null when it has none).
  platform::locks::Gate* KindLock() const;
  // The job's output format, read once when the thread is made; none for a
  // text outside the list, which takes the way of a file target.
  std::optional<OutputFormat> Format() const { return format_; }
  // A printer, through the print system or the converter's own print module.
  bool PrintingJob() const { return config::IsPrintTarget(format_); }
  // The application prints straight onto the job's printer: no spool file
  // comes back to hand on.
  bool PrinterTarget() const { return format_ == OutputFormat::PRINTER; }
  // The application is shown only with [Main] Debug and NativeAppVisible.
  bool Visible() const;
  bool Debug() const;

  // A private printer when the pool allows one, named by a new GUID, its
  // port the file `spoolFile` (empty: the work folder's "<GUID>.ps"): on
  // success PrinterName and SpoolFile name it and true is returned. A
  // printer that cannot be made is logged and the job turns to the shared
  // printer (SpoolFile its port unless keepSpoolFile).
  bool TryPrivatePrinter(const std::string& spoolFile = {}, bool keepSpoolFile = false);
  // A private printer the application prints to a file of its own choosing
  // through (its port the spooler's null port), when the pool allows one:
  // PrinterName names it and true is returned; otherwise nothing changes.
  bool TryNullPortPrinter();
  // Whether the job may make a private printer at all.
  bool PrivatePrinterWanted() const;
  // The shared spool printer; SpoolFile becomes its port unless keepSpoolFile.
  void UseSharedPrinter(bool keepSpoolFile = false);
  bool OnSharedPrinter() const;
  // The standard choice of a kind that prints: private, else the target
  // printer for "PRINTER" (targetForPrinterJobs), else the shared one.
  void ChoosePrinter(bool targetForPrinterJobs);

  // Waits for SpoolFile: up to 30 s for it to appear, then while its writer
  // is still at it (bounded by the job's time and stop). True when it exists
  // and is not empty.
  bool WaitForSpoolFile();
  // On the shared printer, removes what an earlier job may have left on its
  // port, so that the wait sees only this job's print (call under the
  // default-printer lock).
  void ClearSharedPort();
  // Moves SpoolFile to a GUID-named file of the work folder, so that the
  // shared port is free for the next job.
  bool FreeSharedPort();
  // Removes the printer this job made, once.
  void RemovePrivatePrinter();

  // "<text><InputFile>"; the "Start printing: " line names the target printer
  // for printing jobs.
  void LogStep(const std::string& text) const;
  void LogStartPrinting() const;
  // An application's error: its message, a blank and the document.
  void LogFailure(const std::exception& e) const;
  // The "Faxing: " line of a job sent by fax.
  void LogFaxing() const;
  // "Converting: <InputFile> to <JobType>" for a job that leaves a file (no
  // printer, no fax line).
  void LogConvertingToTarget() const;
  // What the application left in SpoolFile: printing on a spool printer
  // may give a PDF (the office suite's stand-ins export one), which goes on
  // as a PDF under that ending; anything else is the printer's PostScript.
  kernel::RenderInput SpooledInput();
  // The common ending: 259 when the job was stopped, else the fax line and
  // the pipeline when the result is 0 and a spool file is due; then the
  // private printer's removal.
  void HandOn(kernel::RenderInput inputType, bool spoolFileDue);

private:
  // Makes the printer on a place of the pool already taken.
  bool MakePrivatePrinter(const std::string& name, const std::string& port);
  config::ParserKind kind_;
  std::optional<OutputFormat> format_;
  // Whether this job made a private printer (and so removes it).
  bool madePrivatePrinter_ = false;
};

}  // namespace office

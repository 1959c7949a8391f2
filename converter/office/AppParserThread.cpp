/*
 * Gives a job that prints from an application a printer to print to, then passes the spooled
 * result on to be converted. ChoosePrinter prefers a private printer, then the job's own target
 * where allowed, then the shared spool printer. After printing, WaitForSpoolFile waits for the
 * output to settle, SpooledInput tells its kind and HandOn produces the job's output and gives the
 * printer back. The pool count and the set of private printer names are shared by all jobs in the
 * process, so a place taken must be released exactly once.
 */
#include "converter/office/AppParserThread.h"

#include "converter/config/PrinterUtils.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsLocks.h"
#include "converter/config/UtilsProcess.h"
#include "converter/kernel/Classifier.h"
#include "converter/kernel/Kernel.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/locks.h"
#include "platform/log.h"
#include "platform/spooler.h"
#include "platform/text.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace office {

namespace fs = platform::fs;

namespace {

// Counts places taken, including those whose printer is still being made, so it can run ahead of
// the set of names below.
std::atomic<int> gPrivatePrinters{0};
// The names of the private printers alive.
std::mutex gSpoolPrintersMutex;
std::set<std::string> gSpoolPrinters;

// Takes one place of the pool in one step; false when the pool is full.
bool ReservePrivatePrinter() {
  // A failed exchange reloads n, so the limit is tested again: when two threads go for the last
  // place, one gets it and the other sees a full pool.
  int n = gPrivatePrinters.load();
  while (n < kPrivatePrinterLimit)
    if (gPrivatePrinters.compare_exchange_weak(n, n + 1)) return true;
  return false;
}

void ReleasePrivatePrinter() { gPrivatePrinters.fetch_sub(1); }

// The shared spool printer exists once the program runs; a missing one (a
// fresh print system) is made on first use with the converter printer's
// driver and settings and its port in the work root.
void EnsureSharedPrinter() {
  // Check and creation happen under one lock, so two jobs that both miss the printer do not both
  // make it.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  if (config::PrinterExists(config::kShellPrintPrinter)) return;
  const std::string port = fs::IncludeTrailingSlash(config::GetWorkTempFolder()) + "shellprint.ps";
  if (!config::PortExists(port)) config::AddLocalPort(port);
  if (config::CreatePrinter(config::kShellPrintPrinter, port, config::GetPrinterDriver(config::kConverterPrinter),
                            "WinPrint") == 0)
    config::CopyPrinterDevMode(config::kConverterPrinter, config::kShellPrintPrinter);
}

// Looks at a file still being written this often, and wants it unchanged
// over this many looks in a row (the print system does not lock the files
// it writes).
constexpr auto kSpoolPoll = std::chrono::milliseconds(100);
// Five looks span four pauses, so the file must be unchanged for about 400 ms; one change starts
// the count again.
constexpr int kQuietLooks = 5;

}  // namespace

int PrivatePrinterCount() { return gPrivatePrinters.load(); }

bool IsSpoolPrinter(const std::string& printer) {
  if (platform::text::SameText(printer, config::kShellPrintPrinter)) return true;
  std::lock_guard<std::mutex> lock(gSpoolPrintersMutex);
  return gSpoolPrinters.count(printer) > 0;
}

// format_ is read from the base's Job, since the parameter has already been moved from. The
// creator is only a default and leaves a name already set alone.
TAppParserThread::TAppParserThread(config::JobOptions job, config::ParserKind kind, const char* creator)
    : kernel::TSimpleThread(std::move(job)), kind_(kind), format_(Job.JobType.Format()) {
  if (Job.PDFCreator.empty()) Job.PDFCreator = creator;
}

TAppParserThread::~TAppParserThread() {
  // A job that never ran still gives its printer back.
  RemovePrivatePrinter();
}

platform::locks::Gate* TAppParserThread::KindLock() const {
  return kernel::ApplicationLockOf(kind_);
}

bool TAppParserThread::Debug() const {
  const auto s = config::Settings();
  return s && s->Debug;
}

bool TAppParserThread::Visible() const {
  const auto s = config::Settings();
  return s && s->Debug && s->NativeAppVisible;
}

bool TAppParserThread::PrivatePrinterWanted() const {
  return !Job.ParserInfo.UseStaticPrinterPool && !PrintingJob();
}

// False has two meanings. If no private printer is wanted or the pool is full, PrinterName is
// untouched; if making one failed, the shared printer has already been chosen. ChoosePrinter tells
// these apart by whether PrinterName is empty.
bool TAppParserThread::TryPrivatePrinter(const std::string& port, bool keepSpoolFile) {
  if (!PrivatePrinterWanted() || !ReservePrivatePrinter()) return false;
  const std::string name = config::NewGuidString();
  // A given port is itself the path of the spool file; otherwise the file gets the printer's
  // unique name in the work folder.
  const std::string spoolFile = port.empty() ? fs::IncludeTrailingSlash(Job.WorkFolder) + name + ".ps" : port;
  config::AddLocalPort(spoolFile);
  if (MakePrivatePrinter(name, spoolFile)) {
    SpoolFile = spoolFile;
    return true;
  }
  ReleasePrivatePrinter();
  config::DeletePrinterPort(spoolFile);
  platform::log::Line("<Create Printer Error>");
  // Makes PrivatePrinterWanted false from now on, so this job does not try again after a failure.
  Job.ParserInfo.UseStaticPrinterPool = true;
  if (keepSpoolFile) SpoolFile = spoolFile;
  UseSharedPrinter(keepSpoolFile);
  return false;
}

// The name and the flag are set only once the printer exists, so a failure leaves nothing for
// RemovePrivatePrinter to undo. The caller has reserved the place and must release it on false.
bool TAppParserThread::MakePrivatePrinter(const std::string& name, const std::string& port) {
  if (config::CreatePrinter(name, port, config::GetPrinterDriver(Job.UsePrinter), "WinPrint") != 0) return false;
  config::CopyPrinterDevMode(Job.UsePrinter, name);
  PrinterName = name;
  madePrivatePrinter_ = true;
  std::lock_guard<std::mutex> lock(gSpoolPrintersMutex);
  gSpoolPrinters.insert(name);
  return true;
}

// Unlike TryPrivatePrinter, this adds no port, leaves SpoolFile alone and does not fall back to
// the shared printer on failure.
bool TAppParserThread::TryNullPortPrinter() {
  if (!PrivatePrinterWanted() || !ReservePrivatePrinter()) return false;
  if (MakePrivatePrinter(config::NewGuidString(), std::string(platform::spooler::kNullPort))) return true;
  ReleasePrivatePrinter();
  return false;
}

// With keepSpoolFile the path set earlier stays; otherwise SpoolFile becomes the file behind the
// shared printer's port.
void TAppParserThread::UseSharedPrinter(bool keepSpoolFile) {
  EnsureSharedPrinter();
  PrinterName = config::kShellPrintPrinter;
  if (!keepSpoolFile) SpoolFile = config::GetPrinterPort(PrinterName);
}

bool TAppParserThread::OnSharedPrinter() const {
  return platform::text::SameText(PrinterName, config::kShellPrintPrinter);
}

void TAppParserThread::ChoosePrinter(bool targetForPrinterJobs) {
  // A name that is already set also ends the choice, which keeps the fallback made inside
  // TryPrivatePrinter.
  if (TryPrivatePrinter() || !PrinterName.empty()) return;
  if (targetForPrinterJobs && PrinterTarget()) {
    PrinterName = Job.UsePrinter;
    SpoolFile.clear();
    return;
  }
  UseSharedPrinter();
}

bool TAppParserThread::WaitForSpoolFile() {
  const int32_t left = SecondsLeft();
  // Waits at most 30 seconds for the file to appear, and never beyond the job's own time: with 12
  // seconds left it waits 12.
  if (left <= 0 || !config::WaitForFile(SpoolFile, std::min<int32_t>(30, left))) return false;
  platform::locks::FileLook look;
  int quiet = 0;
  while (SecondsLeft() > 0 && !StopRequested()) {
    if (platform::locks::IsStillBeingWritten(SpoolFile, look)) quiet = 0;
    else if (++quiet >= kQuietLooks) break;
    std::this_thread::sleep_for(kSpoolPoll);
  }
  return config::IsFileNonEmpty(SpoolFile);
}

// The shared port is one fixed file, so output left by an earlier job could be taken for this
// job's by WaitForSpoolFile.
void TAppParserThread::ClearSharedPort() {
  if (OnSharedPrinter() && !SpoolFile.empty()) fs::DeleteFile(SpoolFile);
}

// Moves the output into the work folder so the shared port's file is free for another job. The
// original is deleted only after the copy succeeded; on failure SpoolFile still names it.
bool TAppParserThread::FreeSharedPort() {
  const std::string moved = platform::ids::UniqueName(fs::IncludeTrailingSlash(Job.WorkFolder), ".ps");
  if (!fs::CopyDocument(SpoolFile, moved)) return false;
  fs::DeleteFile(SpoolFile);
  SpoolFile = moved;
  return true;
}

void TAppParserThread::RemovePrivatePrinter() {
  if (!madePrivatePrinter_) return;
  // Clearing the flag first makes a second call do nothing, so HandOn followed by the destructor
  // releases the place once.
  madePrivatePrinter_ = false;
  // The job's own printer is never removed. PrinterName must still hold the name given by
  // MakePrivatePrinter, as it is also the key erased below.
  if (PrinterName != Job.UsePrinter) config::RemovePrinter(PrinterName);
  {
    std::lock_guard<std::mutex> lock(gSpoolPrintersMutex);
    gSpoolPrinters.erase(PrinterName);
  }
  ReleasePrivatePrinter();
}

void TAppParserThread::LogStep(const std::string& text) const { platform::log::Line(text + Job.InputFile); }

void TAppParserThread::LogStartPrinting() const {
  if (PrintingJob()) platform::log::Line("Start printing: " + Job.InputFile + " to " + Job.UsePrinter);
  else LogStep("Start printing: ");
}

void TAppParserThread::LogFailure(const std::exception& e) const {
  platform::log::Line(std::string(e.what()) + " " + Job.InputFile);
}

void TAppParserThread::LogFaxing() const {
  if (format_ == OutputFormat::SEND_VIA_FAX) platform::log::Line("Faxing: " + Job.InputFile + " to " + Job.FaxNumber);
}

void TAppParserThread::LogConvertingToTarget() const {
  if (!config::IsDeviceTarget(format_))
    platform::log::Line("Converting: " + Job.InputFile + " to " + Job.JobType.Text());
}

kernel::RenderInput TAppParserThread::SpooledInput() {
  // The kind is told by the first five bytes, not by the name, because a spool file named .ps may
  // hold a PDF.
  if (!kernel::FileContainsBytes(SpoolFile, 0, 5, "%PDF-")) return kernel::RenderInput::PS;
  // A name of its kind for the steps that go by the ending; the file stays
  // where it is when that name is taken.
  const std::string pdf = fs::ChangeFileExt(SpoolFile, ".pdf");
  if (pdf != SpoolFile && fs::RenameNoReplace(SpoolFile, pdf)) SpoolFile = pdf;
  return kernel::RenderInput::PDF;
}

// Call this last: it removes the private printer whether the job succeeded, failed or was stopped.
// A stop overrides even a result of 0.
void TAppParserThread::HandOn(kernel::RenderInput inputType, bool spoolFileDue) {
  if (StopRequested()) {
    // A job stopped before its output was made has not succeeded.
    ResultCode = kernel::kResultTimedOut;
  } else {
    LogFaxing();
    // An earlier failure keeps its code, and output is produced only if a spool file is expected.
    if (ResultCode == 0 && spoolFileDue) {
      const auto hooks = kernel::Hooks();
      if (hooks->ProduceJobOutput) ResultCode = hooks->ProduceJobOutput(inputType, SpoolFile, Job, false);
    }
  }
  RemovePrivatePrinter();
}

}  // namespace office

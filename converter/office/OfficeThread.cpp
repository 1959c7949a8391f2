/*
 * Gives the Office threads their common steps around the automation calls: finding the
 * application's version, starting it within the job's time, preparing the work copy, making paper
 * forms and ending the job. The version lives in the program settings rather than in the thread,
 * so one probe serves later jobs. The document steps change Job.DocumentFile as they go, so
 * whatever opens the document must run after them. EndJob comes last and settles the result code
 * around the hand-over.
 */
#include "converter/office/OfficeThread.h"

#include "converter/config/PrinterUtils.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsLocks.h"
#include "converter/kernel/Classifier.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/log.h"
#include "platform/text.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

namespace office {

namespace automation = platform::automation;
namespace fs = platform::fs;
namespace text = platform::text;

std::shared_ptr<automation::Dispatch> ObjectOf(automation::Dispatch& parent, const char* member) {
  return parent.Get(member).AsDispatch();
}

double OfficeVersion(config::AppKind app) { return config::Settings()->App(app).Version; }

void StoreOfficeVersion(config::AppKind app, double version) {
  bool stored = false;
  config::UpdateSettings([&](config::ProgramSettingsRec& s) {
    // Tested again inside the update, because another thread may have stored a version since the
    // caller looked. The first value stays, and only the thread that set it saves the file.
    if (s.App(app).Version != 0) return;
    s.App(app).Version = version;
    stored = true;
  });
  // Without a program folder (a run of parts of the program) there is no
  // settings file to keep it in.
  if (stored && !config::ProgramPaths()->Path.empty()) config::SaveSettings();
}

std::string OfficeCreatorText(const std::string& product, double version) {
  if (version == 11) return "Microsoft " + product + " 2003";
  if (version == 12) return "Microsoft " + product + " 2007";
  if (version == 14) return "Microsoft " + product + " 2010";
  return "Microsoft " + product + " v" + text::FloatToStr(version);
}

TOfficeThread::TOfficeThread(config::JobOptions job, config::ParserKind kind)
    : TAppParserThread(std::move(job), kind, ""), app_(config::SectionOf(kind)) {
  // The job has been moved into the base class by now, so its fields are read from the member Job.
  PrinterName = Format() == OutputFormat::VRPRINT ? config::PrinterNames()->ConverterPrinterName : Job.UsePrinter;
}

automation::Clock::time_point TOfficeThread::JobDeadline() const {
  // A job past its limit gets a deadline of now, not one in the past.
  return automation::Clock::now() + std::chrono::seconds(std::max<int32_t>(SecondsLeft(), 0));
}

void TOfficeThread::ProbeVersion(const std::vector<const char*>& progIDs, bool quit, bool failureEnds) {
  if (Version() != 0) return;
  // The job has not started yet: its whole limit is the probe's.
  automation::ScopedCallDeadline deadline(automation::Clock::now() + std::chrono::seconds(TimeLimit()));
  try {
    DispatchPtr app;
    // Tries the classes in order and stops at the first that can be created. With two names, a
    // failure of the first is swallowed and a failure of the second is thrown to the outer
    // handler. The list must not be empty, since app is used right after the loop.
    for (size_t i = 0; i < progIDs.size() && !app; ++i) {
      try {
        app = automation::CreateOleObject(progIDs[i]);
      } catch (const std::exception&) {
        if (i + 1 == progIDs.size()) throw;
      }
    }
    automation::WaitForOleServer(*app, std::clamp<int32_t>(TimeLimit(), 1, 180));
    ReadVersion(*app);
    // The version is already stored here, so it is kept even if quitting fails.
    if (quit) app->Call("Quit");
  } catch (const std::exception&) {
    if (failureEnds) throw;
  }
}

TOfficeThread::DispatchPtr TOfficeThread::CreateApplication(const char* progID, bool wait) {
  DispatchPtr app = automation::CreateOleObject(progID);
  // Even with no time left the wait is given one second; with 600 seconds left it is held to 180.
  if (wait) automation::WaitForOleServer(*app, std::clamp<int32_t>(SecondsLeft(), 1, 180));
  return app;
}

void TOfficeThread::ReadVersion(automation::Dispatch& app) {
  if (Version() != 0) return;
  StoreOfficeVersion(app_, MajorVersion(app.Get("Version").AsString()));
}

void TOfficeThread::CopyInputIntoWorkFolder(const std::string& ext) {
  // Differing names mean that a work copy exists already. If the copy below fails, the job goes on
  // with the input file itself.
  if (Job.InputFile != Job.DocumentFile) return;
  std::string copy = fs::IncludeTrailingSlash(Job.WorkFolder) + fs::ExtractFileName(Job.InputFile);
  if (!ext.empty()) copy = fs::ChangeFileExt(copy, ext);
  if (fs::CopyDocument(Job.InputFile, copy)) Job.DocumentFile = copy;
}

void TOfficeThread::RenameZipPackage(const char* ext, const char* zipExt) {
  // Only the file's extension is lowered, so ext must be passed in lower case, with its dot.
  if (text::LowerCase(fs::ExtractFileExt(Job.DocumentFile)) != ext) return;
  if (!kernel::FileContainsBytes(Job.DocumentFile, 0, 5, std::string_view("PK\x03\x04\x14", 5))) return;
  const std::string renamed = fs::ChangeFileExt(Job.DocumentFile, zipExt);
  // An existing file of the new name is not overwritten; the document then keeps its old name.
  if (fs::RenameNoReplace(Job.DocumentFile, renamed)) Job.DocumentFile = renamed;
}

void TOfficeThread::LogConverting() const {
  if (Format() == OutputFormat::VRPRINT) LogStartPrinting();
  else LogStep("Converting: ");
}

std::string TOfficeThread::MakeForm(double width, double height, bool upright) {
  // Sizes are in thousandths of a millimetre. A page 297 mm wide and 210 mm high gives 297000 by
  // 210000, and upright swaps that to 210000 by 297000.
  int w = static_cast<int>(config::PointsToMm(width) * 1000);
  int h = static_cast<int>(config::PointsToMm(height) * 1000);
  if (upright && w > h) std::swap(w, h);
  std::lock_guard<std::recursive_mutex> lock(config::PaperFormLock());
  return config::FindOrAddPrinterForm(PrinterName, w, h);
}

void TOfficeThread::DeleteForms() {
  // PrinterName must still be the printer the forms were made on, so this has to run before
  // another printer takes its place.
  std::lock_guard<std::recursive_mutex> lock(config::PaperFormLock());
  for (const std::string* form : {&FormName, &FormNameRotated})
    if (!form->empty()) config::DeletePrinterForm(PrinterName, *form);
}

void TOfficeThread::Wait(int milliseconds) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // Sleeps at most 20 ms at a time, so a stop is noticed soon even in a long wait. Zero or less
  // returns at once.
  while (!StopRequested() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(milliseconds, 20)));
}

std::string TOfficeThread::WorkFile(const char* ext) const {
  return platform::ids::UniqueName(fs::IncludeTrailingSlash(Job.WorkFolder), ext);
}

void TOfficeThread::EndJob(kernel::RenderInput inputType) {
  // A job whose time ran out (its calls were ended) has not succeeded, even
  // before the watchdog has told it so.
  const bool outOfTime = StopRequested() || SecondsLeft() <= 0;
  // Being due requires that time has not run out, so the two result codes set below cannot both
  // apply.
  const bool due = !outOfTime && !PrinterTarget() && !SpoolFile.empty() && fs::FileExists(SpoolFile);
  // Whatever step the job reached, a file that was made goes on: the
  // pipeline's result is the job's.
  if (due) ResultCode = 0;
  if (outOfTime) ResultCode = kernel::kResultTimedOut;
  // Called even when nothing is due. It may change ResultCode, so the closing log line tests the
  // code only afterwards.
  HandOn(inputType, due);
  if (Format() == OutputFormat::VRPRINT && ResultCode == 0) LogStep("End printing: ");
}

}  // namespace office

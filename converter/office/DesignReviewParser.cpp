/*
 * Converts DWF and DWG drawings by having the cadsheet tool print the sheets as numbered
 * PostScript files, which are rendered and merged into one PDF with bookmarks. The constructor
 * settles the printer, Execute runs the tool on a work copy of the drawing, and MergeSheets leaves
 * the merged PDF in SpoolFile for the output pipeline. Jobs on the shared CAD printer hold the
 * kind's lock while the tool runs, but not while the sheets are merged. For a printer target the
 * work ends with the tool, as no file comes back. Two setup functions prepare the shared printer
 * and the viewer's registry profile.
 */
#include "converter/office/DesignReviewParser.h"

#include "converter/config/PrinterUtils.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsProcess.h"
#include "converter/kernel/JobEnd.h"
#include "converter/kernel/Kernel.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <unistd.h>

#include <mutex>
#include <optional>

namespace office {

namespace fs = platform::fs;

void EnsureDesignReviewPrinter() {
  // Check and creation run under one lock, so two jobs starting together in this process cannot
  // both find the printer missing and make it twice.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  if (config::PrinterExists(config::kDwfPrinter)) return;
  const std::string port = fs::IncludeTrailingSlash(config::GetWorkTempFolder()) + "dwprint.ps";
  if (!config::PortExists(port)) config::AddLocalPort(port);
  // The converter printer's settings are copied only when the creation returned 0.
  if (config::CreatePrinter(config::kDwfPrinter, port, config::GetPrinterDriver(config::kConverterPrinter),
                            "WinPrint") == 0)
    config::CopyPrinterDevMode(config::kConverterPrinter, config::kDwfPrinter);
  // The print system writes a sheet's PostScript as it is: nothing to make
  // raw-only.
}

void InstallDWGTrueViewProfile() {
  platform::registry::TRegistry hkcu(platform::registry::Hive::CurrentUser);
  const std::string root = "SOFTWARE\\Autodesk\\DWG TrueView";
  const auto release = hkcu.ReadString(root, "CurVer");
  if (!release || release->empty()) return;
  const auto product = hkcu.ReadString(root + "\\" + *release, "CurVer");
  if (!product || product->empty()) return;
  const std::string key = root + "\\" + *release + "\\" + *product;
  const std::string folder = hkcu.ReadString(key, "AllUsersFolder").value_or("");
  // Equal folders mean the profile already points at the common folder. Going on would copy that
  // folder onto itself.
  if (folder.empty() || hkcu.ReadString(key, "LocalRootFolder").value_or("") == folder) return;
  const std::string target = fs::IncludeTrailingSlash(folder);
  // The copying has to come before the registry writes below, because the source folders are read
  // from the same two values that are then replaced.
  for (const char* value : {"LocalRootFolder", "RoamableRootFolder"})
    if (const auto from = hkcu.ReadString(key, value)) config::CopyFolderTree(*from, target, "*.*");
  fs::CopyFile(config::ProgramPaths()->Path + "modules/FixedProfile.aws", target + "FixedProfile.aws");
  hkcu.WriteString(key, "LocalRootFolder", folder);
  hkcu.WriteString(key, "RoamableRootFolder", folder);
  hkcu.WriteString(key + "\\FixedProfile\\General", "ProfileStorage", target + "FixedProfile.aws");
  // The viewer builds the current profile again from the fixed one.
  const std::string current = hkcu.ReadString(key + "\\Profiles", "").value_or("");
  if (!current.empty()) hkcu.DeleteKey(key + "\\Profiles\\" + current);
}

TDesignReviewThread::TDesignReviewThread(config::JobOptions job)
    : TAppParserThread(std::move(job), config::ParserKind::DesignReview, "Varnel Tessaline - DesignReview parser") {
  if (TryPrivatePrinter()) return;
  // TryPrivatePrinter also returns false when making the printer failed, but then it has already
  // set PrinterName. An empty name means that none was tried.
  const bool failed = !PrinterName.empty();
  if (PrinterTarget() && !failed) {
    PrinterName = Job.UsePrinter;
    SpoolFile.clear();
    return;
  }
  // The shared CAD printer: its one port file makes its jobs take turns.
  EnsureDesignReviewPrinter();
  PrinterName = config::kDwfPrinter;
  // The port is read back from the printer, which may have existed before with a port of its own.
  SpoolFile = config::GetPrinterPort(PrinterName);
}

// Renders 1.ps, 2.ps and so on until a number is missing, so the sheets must be numbered without a
// gap. The first sheet that fails ends the job with its result, or -1 when the pipeline reported
// success but left no PDF.
int32_t TDesignReviewThread::MergeSheets(const std::string& psFolder) {
  const auto hooks = kernel::Hooks();
  int32_t result = 0;
  std::string list;
  for (int n = 1; fs::FileExists(psFolder + std::to_string(n) + ".ps"); ++n) {
    // Each sheet uses a changed copy of the job: encryption and the attached original belong to
    // the final PDF, which Execute renders with Job itself.
    config::JobOptions q = Job;
    q.OutputFolder = psFolder;
    q.OutputBaseName = std::to_string(n);
    q.JobType = OutputFormat::PDF;
    q.AutoRotatePages = 0;
    q.EncryptPDF = false;
    q.AttachOriginalFile = false;
    result = hooks->ProduceJobOutput ? hooks->ProduceJobOutput(kernel::RenderInput::PS, psFolder + std::to_string(n) + ".ps", q, false) : -1;
    const std::string pdf = psFolder + std::to_string(n) + ".pdf";
    // A sheet whose PDF was not made fails the job rather than dropping it
    // and every sheet after it.
    if (result != 0 || !fs::FileExists(pdf)) return result != 0 ? result : -1;
    list += (list.empty() ? "" : "+") + pdf;
  }
  SpoolFile = fs::ChangeFileExt(Job.DocumentFile, ".pdf");
  fs::DeleteFile(SpoolFile);
  return config::ApplyBookmarksFile(list, SpoolFile, psFolder + "bookmarks.txt", std::max<int32_t>(SecondsLeft(), 1));
}

void TDesignReviewThread::Execute() {
  ResultCode = -1;
  const std::string work = fs::IncludeTrailingSlash(Job.WorkFolder);
  std::string drawing = Job.DocumentFile;
  // The tool works on a copy in the work folder when the job still points at the input file. The
  // same comparison at the end decides whether there is a copy to delete.
  if (drawing == Job.InputFile) {
    drawing = work + fs::ExtractFileName(Job.InputFile);
    if (!kernel::CopyInputToWork(Job, drawing, /*asDocument=*/false)) drawing.clear();
  }
  int32_t result = -1;
  try {
    // A failed copy is thrown inside the try block so that it takes the common way out, where the
    // private printer is removed.
    if (drawing.empty()) throw std::runtime_error("Cannot copy the document");
    if (PrintingJob()) LogStartPrinting();
    else LogStep("Plotting: ");
    const std::string psFolder = work + "ps_files/";
    {
      // The shared printer's jobs take turns, whatever put them there. Its
      // port file is another job's sheet until this job has its turn: only
      // then does a leftover go.
      std::optional<GateHolder> turn;
      // A private printer has a port file of its own, so such a job needs no turn and runs without
      // the lock.
      if (platform::text::SameText(PrinterName, config::kDwfPrinter))
        turn.emplace(kernel::ApplicationLockOf(config::ParserKind::DesignReview));
      if (!SpoolFile.empty()) fs::DeleteFile(SpoolFile);
      const auto& o = Job.ParserInfo.DesignReviewConfig;
      config::TWordList words{"-ftp", drawing, "-prn", PrinterName, "-ofld", psFolder};
      if (o.paperSize > 0) words.insert(words.end(), {"-page", std::to_string(o.paperSize)});
      if (!o.SpaceToConvert.empty()) words.insert(words.end(), {"-cspace", o.SpaceToConvert});
      words.push_back("aaa");
      // Five seconds are held back from the job's time, with one second as the least: 60 seconds
      // left gives the tool 55, and 4 left gives 1.
      result = config::RunCadSheetTool(words, std::max<int32_t>(SecondsLeft() - 5, 1));
      if (Debug()) LogStep("Converting temporary PS files: ");
    }
    // A printing job's sheets went to its printer: cadsheet's result is the job's.
    if (result == 0 && !PrinterTarget()) result = MergeSheets(psFolder);
  } catch (const std::exception& e) {
    LogFailure(e);
    result = -1;
  }
  LogFaxing();
  if (result == 0 && !PrinterTarget()) {
    if (fs::FileExists(SpoolFile)) {
      LogConvertingToTarget();
      const auto hooks = kernel::Hooks();
      result = hooks->ProduceJobOutput ? hooks->ProduceJobOutput(kernel::RenderInput::PDF, SpoolFile, Job, false) : -1;
    } else {
      // The merge reported success but there is no file, so the job must not end with 0.
      result = 1;
    }
  }
  if (!drawing.empty() && drawing != Job.InputFile) fs::DeleteFile(drawing);
  if (PrintingJob() && result == 0) LogStep("End printing: ");
  // A stop outranks whatever result the steps gave.
  ResultCode = StopRequested() ? kernel::kResultTimedOut : result;
  RemovePrivatePrinter();
}

}  // namespace office

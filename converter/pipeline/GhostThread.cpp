/*
 * Takes a document that is already PostScript, EPS or PDF through its job, and tells the kernel
 * which thread serves which kind of document. The thread settles the input type first, works on a
 * copy in the work folder when the job names the document itself as its input, and then calls
 * either the fax route or the output pipeline, whose return value becomes the job's result.
 * Registration pairs parser kinds with factories that make their threads, then adds the pipeline's
 * functions to the kernel's hooks.
 */
#include "converter/pipeline/GhostThread.h"

#include "converter/kernel/Classifier.h"
#include "converter/pipeline/ArchiveThread.h"
#include "converter/pipeline/CustomParserThread.h"
#include "converter/pipeline/GhostParser.h"
#include "converter/pipeline/HelperParsers.h"
#include "converter/pipeline/ImageParser.h"
#include "converter/pipeline/JobScripts.h"
#include "converter/pipeline/MailMerge.h"
#include "converter/pipeline/ParserKinds.h"
#include "converter/pipeline/PrintOutput.h"
#include "converter/config/OutputFormat.h"
#include "converter/config/Utils.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/log.h"
#include "platform/text.h"

#include <unistd.h>

namespace pipeline {

namespace text = platform::text;
namespace fs = platform::fs;

// The extension decides first, in any letter case; the contents are searched only when it is none
// of those listed. What has no PDF header there counts as PostScript. So "letter.PDF" is PDF by
// name alone, and "job.dat" with "%PDF-1.7" starting at byte 10 is PDF by the search.
kernel::RenderInput GhostInputType(const std::string& documentFile) {
  const std::string ext = text::LowerCase(fs::ExtractFileExt(documentFile));
  using kernel::RenderInput;
  if (ext == ".ps" || ext == ".prn") return RenderInput::PS;
  if (ext == ".pdf") return RenderInput::PDF;
  if (ext == ".eps" || ext == ".epsv") return RenderInput::EPS;
  // The header may follow other data (a print workflow's control data):
  // readers look for it through the first KiB, and so does this test.
  const bool pdf = kernel::FileContainsBytes(documentFile, 1, 1024, "%PDF-1.") ||
                   kernel::FileContainsBytes(documentFile, 1, 1024, "%PDF-2.");
  return pdf ? RenderInput::PDF : RenderInput::PS;
}

void TGhostThread::Execute() {
  if (Job.PDFCreator.empty()) Job.PDFCreator = "Varnel Tessaline - PSPDF parser";
  // The result is named after the job's slot is free; the add-ins have
  // reworked it by then.
  AllowDeferredCommits();
  const kernel::RenderInput type = GhostInputType(Job.DocumentFile);
  std::string file = Job.DocumentFile;
  std::string copy;
  // Where the two names differ, DocumentFile is rendered directly and no copy is made.
  if (Job.InputFile == Job.DocumentFile) {
    // The document itself is never rendered in place.
    copy = platform::ids::UniqueName(fs::IncludeTrailingSlash(Job.WorkFolder), fs::ExtractFileExt(Job.DocumentFile));
    // An empty copy means there is nothing to remove at the end, so the name is kept only for a
    // file made here.
    if (fs::CopyDocument(Job.DocumentFile, copy)) file = copy;
    else copy.clear();
  }
  const auto format = Job.JobType.Format();
  if (format == config::OutputFormat::SEND_VIA_FAX) {
    platform::log::Line("Faxing: " + Job.InputFile + " to " + Job.FaxNumber);
    // The thread's own pass keeps the job's whole limit.
    ResultCode = FaxOutput(type, file, Job, TimeLimit());
  } else {
    // Print targets get no "Converting" line, since they convert to no file format the user would
    // look for.
    if (!config::IsPrintTarget(format))
      platform::log::Line("Converting: " + Job.InputFile + " to " + Job.JobType.Text());
    ResultCode = ProduceJobOutput(type, file, Job, true);
  }
  if (!copy.empty()) fs::DeleteFile(copy);
}

void RegisterParserKinds() {
  // Each factory takes the job by value and moves it into the new thread; the second argument is
  // not used by these kinds.
  kernel::RegisterParserKind(config::ParserKind::PSPDF, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TGhostThread>(std::move(job));
  });
  kernel::RegisterParserKind(config::ParserKind::Zip, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TZipThread>(std::move(job));
  });
  kernel::RegisterParserKind(config::ParserKind::WinRAR, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TWinRarThread>(std::move(job));
  });
  kernel::RegisterParserKind(config::ParserKind::ImageOCR, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TImageThread>(std::move(job));
  });
  kernel::RegisterParserKind(config::ParserKind::RtfTxt, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TRTFTXTThread>(std::move(job));
  });
  kernel::RegisterParserKind(config::ParserKind::XPS, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TXpsThread>(std::move(job));
  });
  kernel::RegisterParserKind(kernel::kCustomParserRow, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TCustomParserThread>(std::move(job));
  });
  // The installed hooks are copied, changed and installed again as a whole, so entries not
  // assigned here keep the values they had.
  auto hooks = *kernel::Hooks();
  hooks.ProduceJobOutput = [](kernel::RenderInput inputType, const std::string& inputFile, config::JobOptions job,
                              bool verbose) { return ProduceJobOutput(inputType, inputFile, std::move(job), verbose); };
  // This hook and the next take the job by reference, unlike ProduceJobOutput above, which gets a
  // job of its own to change.
  hooks.RunJobScript = [](const std::string& eventName, config::JobOptions& job) { RunJobScript(eventName, job); };
  hooks.FinishFetchedMailPart = [](config::JobOptions& job, int32_t result) { FinishFetchedMailPart(job, result); };
  kernel::InstallHooks(hooks);
}

}  // namespace pipeline

#include "converter/mail/MsgThread.h"

#include "converter/config/JobTicket.h"
#include "converter/config/OutputFormat.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsProcess.h"
#include "converter/kernel/JobEnd.h"
#include "converter/kernel/Log.h"
#include "converter/mail/MailSplit.h"
#include "converter/mail/ParserKinds.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/ini.h"
#include "platform/process.h"
#include "platform/text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace mail {

namespace fs = platform::fs;
namespace text = platform::text;

namespace {


const char* BoolWord(bool b) { return b ? "-1" : "0"; }

config::TParserInfo* EmailEntry(config::aparsers& parsers) {
  return config::FindParserEntry(parsers, config::ParserKind::Email);
}

}  // namespace

bool WriteMailJobFile(const std::string& jobFileName, const std::string& messageFileName,
                      const config::TEmailParserConfig& emailConfig, const config::JobOptions& job) {
  try {
    platform::ini::TIniFile ini(jobFileName, true);
    config::JobOptions j = job;
    // A message that did not come from another message hands its add-ins on
    // as the original job's, so the merge can apply them to the whole.
    if (j.ORIGJOBTYPE.Text().empty()) j.OrigAddins = j.aaddins;
    config::WriteJobTicket(ini, j);

    const std::string jo(config::kTicketJO);
    const bool fromMessage = !job.ORIGMSGFILE.empty();
    ini.BeginUpdate();
    ini.WriteBool(jo, "DeleteEmptySubfolders", true);
    ini.WriteBool(jo, "OrigDeleteEmptySubfolders", fromMessage ? job.OrigDeleteEmptySubfolders : job.DeleteEmptySubfolders);
    if (emailConfig.MergeBodyAndAttachments || emailConfig.GroupInOneFolder) {
      if (emailConfig.MergeBodyAndAttachments) {
        ini.WriteString(jo, "JobType", config::OutputFormatText(config::OutputFormat::PDF));
        if (job.ORIGJOBTYPE.Text().empty()) {
          ini.WriteString(jo, "ORIGJOBTYPE", job.JobType.Text());
          ini.WriteBool(jo, "ORIGAttachOriginalFile", job.AttachOriginalFile);
        } else {
          ini.WriteString(jo, "ORIGJOBTYPE", job.ORIGJOBTYPE.Text());
          ini.WriteBool(jo, "ORIGAttachOriginalFile", job.ORIGAttachOriginalFile);
        }
        ini.WriteString(jo, "ORIGPARSERID", std::string(config::ParserKindText(config::ParserKind::Email)));
        ini.WriteBool(jo, "KOFE", true);
        ini.WriteBool(jo, "ORIGKOFE", fromMessage ? job.ORIGKOFE : job.KOFE);
        ini.WriteBool(jo, "AttachOriginalFile", false);
        ini.WriteBool(jo, "EncryptPDF", false);
        ini.WriteBool(jo, "OrigEncryptPDF", job.EncryptPDF);
        ini.WriteString(jo, "ORIGSTAMPFILE", job.StampFile);
        ini.WriteString(jo, "STAMPFILE", "");
      } else {
        ini.WriteString(jo, "ORIGPARSERID", std::string(config::ParserKindText(config::ParserKind::MsgFile)));
      }
      ini.WriteString(jo, "ORIGMSGFILE", fromMessage ? job.ORIGMSGFILE : messageFileName);
      ini.WriteBool(jo, "KDF", false);
      ini.WriteString(jo, "ORIGFOLDER", "");
      ini.WriteBool(jo, "ORIGKDF", emailConfig.GroupInOneFolder ? true : job.KDF);
      ini.WriteString(jo, "ORIGOUTPUTFOLDER", job.ORIGOUTPUTFOLDER);
      if (!job.SMTP_TO_ADDRESS.empty() && !job.SMTP_ADDRESS.empty()) {
        // Once more, as the ticket writer wrote them (bodies with their line
        // breaks encoded, the password scrambled).
        for (const char* key : {"SMTP_TO_ADDRESS", "SMTP_ADDRESS", "SMTP_PORT", "SMTP_USER", "SMTP_PASSWORD",
                                "SMTP_ENCRYPTION", "SMTP_FROM_NAME", "SMTP_FROM_ADDRESS", "SMTP_SUCCESS_SUBJECT",
                                "SMTP_SUCCESS_BODY", "SMTP_ERROR_SUBJECT", "SMTP_ERROR_BODY", "SMTP_SIZE_SUBJECT",
                                "SMTP_SIZE_BODY"}) {
          if (auto v = ini.Read(jo, key)) ini.WriteString(jo, key, *v);
        }
      }
    }
    ini.EndUpdate();
  } catch (const std::exception&) {
  }
  return fs::FileExists(jobFileName);
}

std::vector<std::string> MailSiftArguments(const config::JobOptions& job, const config::TEmailParserConfig& c,
                                           const std::string& partsFolder, const std::string& installFolder,
                                           const std::string& jobFile) {
  std::vector<std::string> words = {"-filename", job.DocumentFile, "-outfolder", partsFolder,
                                    "-tempdir", job.WorkFolder, "-tessapath", installFolder};
  if (!jobFile.empty()) {
    words.push_back("-jobfile");
    words.push_back(jobFile);
  }
  const std::pair<const char*, bool> flags[] = {
      {"-convertattachments", c.ConvertAttachments}, {"-groupinonefolder", c.GroupInOneFolder},
      {"-mergebodyandattach", c.MergeBodyAndAttachments}, {"-convertmessagebody", c.ConvertMessageBody},
      {"-convertmessagehead", c.ConvertMessageHeaders}};
  for (auto [option, value] : flags) {
    words.push_back(option);
    words.push_back(BoolWord(value));
  }
  words.push_back("-bodyencoding");
  words.push_back(c.BodyEncoding);
  return words;
}

TMsgThread::TMsgThread(config::JobOptions job) : kernel::TSimpleThread(std::move(job)) {
  if (Job.PDFCreator.empty()) Job.PDFCreator = "Varnel Tessaline - EML/MSG parser";
}

void TMsgThread::Execute() {
  ResultCode = -1;
  if (Job.ORIGOUTPUTFOLDER.empty()) Job.ORIGOUTPUTFOLDER = Job.OutputFolder;
  Job.OrigFolder.clear();
  Job.ErrorFolder = Job.ErrorFolderBase;

  // A printed or faxed message is always one merged document.
  if (const auto format = Job.JobType.Format();
      format == config::OutputFormat::PRINTER || format == config::OutputFormat::SEND_VIA_FAX) {
    Job.ParserInfo.EmailConfig.MergeBodyAndAttachments = true;
    Job.ParserInfo.EmailConfig.GroupInOneFolder = true;
    if (config::TParserInfo* entry = EmailEntry(Job.aparsers)) {
      entry->EmailConfig.MergeBodyAndAttachments = true;
      entry->EmailConfig.GroupInOneFolder = true;
    }
  }
  const config::TEmailParserConfig cfg = Job.ParserInfo.EmailConfig;
  const bool merging = cfg.MergeBodyAndAttachments;
  const bool inParts = merging || cfg.GroupInOneFolder;

  std::string partsFolder;
  if (inParts) {
    Job.OutputFolder = fs::IncludeTrailingSlash(Job.OutputFolder) + fs::ExtractFileName(Job.InputFile) + "/";
    partsFolder = Job.InputFile + ".files/";
  } else {
    partsFolder = fs::IncludeTrailingSlash(fs::ExtractFilePath(Job.InputFile));
    Job.OutputFolder = Job.KDF ? Job.OutputFolderBase : Job.ORIGOUTPUTFOLDER;
  }

  std::string jobFile = platform::ids::UniqueName(fs::IncludeTrailingSlash(Job.WorkFolder), ".$$$");
  if (!WriteMailJobFile(jobFile, Job.InputFile, cfg, Job)) jobFile.clear();
  const std::string install = fs::IncludeTrailingSlash(config::ProgramPaths()->Path);
  config::TWordList words = {install + "modules/mailsift"};
  for (std::string& w : MailSiftArguments(Job, cfg, partsFolder, install, jobFile)) words.push_back(std::move(w));

  kernel::LogLine("Converting: " + Job.InputFile);
  // The parts folder is the split's own: made here (or a folder of ours
  // already), never a link or another's folder that someone who may write
  // into the input folder planted under the name. It is held open, so the
  // lock and the clearing below act on it wherever its name points later.
  std::optional<fs::JobFolder> parts;
  const std::string partsName = fs::ExtractFileName(Job.InputFile) + ".files";
  // The message's folder as the watcher found it: the parts folder is made
  // and cleared in it, so a name on the way exchanged for a link cannot put
  // them elsewhere.
  const std::shared_ptr<const fs::JobFolder> input = kernel::InputFolderOf(Job);
  if (inParts) {
    std::string why = "the message's folder cannot be opened";
    if (input) parts = input->MakeOwnFolder(partsName, 0755, &why);
    if (!parts) {
      kernel::LogLine("Error: the parts folder is not the converter's own, nothing is written into it (" + why +
                      "): " + Job.InputFile);
      if (!jobFile.empty()) fs::DeleteFile(jobFile);
      ResultCode = -1;
      return;
    }
    // A lock already there was left by a split whose run was killed, and so
    // was any parts folder of a merged message found again: such a message
    // stays in progress from its split until its last part has merged, and
    // that merge removes the folder. This message is ours now (it is in
    // progress here and nowhere else), so what that run left is cleared and
    // the split is done again, whole.
    if (parts->Has(config::kSplitLockFile) || (merging && !parts->List().empty())) {
      kernel::LogLine("Clearing the unfinished split of an earlier run: " + partsFolder);
      parts->Clear();
    }
    // While the lock file is there the parts folder does not count as free of
    // documents, so a part that ends early cannot close the message.
    parts->WriteNewFile(config::kSplitLockFile, "lock", 0644);
  }

  int32_t result;
  std::string said;
  const int32_t limit = Job.ParserInfo.ParserTimeout - int32_t(kernel::SecondsUsed(Job)) - 3;
  if (limit <= 0 || StopRequested()) {
    // A limit of 0 would mean none: with no time left the splitter is not started.
    result = kernel::kResultTimedOut;
  } else {
    result = config::RunProgramAndWait(words, Job.WorkFolder, limit, {}, &said);
  }
  // A split that failed says why in the splitter's words; one cut short (its
  // limit, a stop) has no word of its own on the message.
  if (result == kNoPartWritten)
    kernel::LogLine("Error: no attachment(s) found! " + Job.InputFile);
  else if (result != 0 && result != kernel::kResultTimedOut && result != platform::process::kResultAborted)
    config::LogHelperFailure("mailsift", Job.InputFile, said);

  const std::string hold = fs::ExtractFileName(fs::ExcludeTrailingSlash(SplitHoldFolder(Job.DocumentFile, partsFolder)));
  if (parts) {
    if (result != 0) parts->Remove(hold);
    parts->Remove(config::kSplitLockFile);
  } else if (result != 0 && input) {
    input->Remove(hold);
  }
  if (!jobFile.empty()) fs::DeleteFile(jobFile);

  // The parts folder is looked at and cleared only through its descriptor:
  // its name may name another folder by now.
  const auto removeParts = [&] {
    if (parts && input) config::DeleteFolderTree(*input, partsName, *parts, false);
  };
  if (merging && parts && config::IsFolderFreeOfDocuments(*parts)) {
    if (result == 0) result = -1;
    removeParts();
  }

  if (merging && Job.ORIGMSGFILE.empty() && result == 0) {
    // The end of the last merged part files the message.
    KeepInProgress();
    ResultCode = 0;
    return;
  }
  // Only a parts folder this split made is removed: a failure removes
  // nothing it did not make.
  if (result != 0) removeParts();
  ResultCode = result;
}

void RegisterParserKinds() {
  kernel::RegisterParserKind(config::ParserKind::Email, [](config::JobOptions job, const std::string&) {
    return std::make_shared<TMsgThread>(std::move(job));
  });
}

}  // namespace mail

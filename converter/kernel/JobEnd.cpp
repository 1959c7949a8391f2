#include "converter/kernel/JobEnd.h"

#include <unistd.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <span>

#include "converter/config/JobTicketReader.h"
#include "converter/config/OutputFormat.h"
#include "converter/config/ParserKind.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsLocks.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/Log.h"
#include "converter/kernel/ParserThread.h"
#include "converter/kernel/RestartDrain.h"
#include "converter/kernel/StopPoint.h"
#include "platform/fs.h"
#include "platform/locks.h"
#include "platform/text.h"

namespace kernel {

namespace fs = platform::fs;
namespace text = platform::text;

namespace {

std::atomic<int32_t> consecutiveErrors{0};

std::mutex originalsMutex;
std::map<std::string, std::shared_future<void>> originals;  // by work folder

std::mutex parkedMutex;
std::map<std::string, platform::locks::FileLook> parked;

using K = config::ParserKind;

// The texts of the result codes of any kind, after the kind's own
// (ParserKindRecord::errorTexts).
const config::KindErrorText kCommonErrorTexts[] = {
    {-21, -21, "Error parsing document"},
    {-23, -23, "Error while trying to print PDF file"},
    {-24, -24, "Error while trying to repair PDF file"},
    {-31, -31, "Error while trying to fax document"},
    {-37, -34, "Error while trying to fax document"},
    {-32, -32, "Error while trying to fax document - MS Fax Server is not installed"},
    {-33, -33, "Error while trying to fax document - unable to connect to fax server"},
    {22, 22, "PDF file is password protected"},
};

std::string LookUp(std::span<const config::KindErrorText> texts, int32_t code) {
  for (const config::KindErrorText& e : texts)
    if (code >= e.from && code <= e.to) return std::string(e.text);
  return {};
}

std::string Elapsed(Moment start) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Now() - start).count();
  if (ms < 0) ms = 0;
  const auto pad = [](long long v, int w) {
    std::string s = std::to_string(v);
    while (int(s.size()) < w) s.insert(s.begin(), '0');
    return s;
  };
  return pad(ms / 3600000 % 24, 2) + ":" + pad(ms / 60000 % 60, 2) + ":" + pad(ms / 1000 % 60, 2) + "." +
         pad(ms % 1000, 3);
}

// The error folder, made as configured, with the keep-structure subfolder
// below it made from its descriptor.
std::optional<fs::JobFolder> ErrorFolderOf(const std::string& errorFolder, const std::string& base, std::string& why) {
  const std::string folder = fs::IncludeTrailingSlash(text::Trim(errorFolder));
  const std::string top = fs::IncludeTrailingSlash(text::Trim(base));
  const bool below = !text::Trim(base).empty() && folder.size() > top.size() && folder.compare(0, top.size(), top) == 0;
  return fs::MakeResultFolder(below ? top : folder, below ? folder.substr(top.size()) : std::string(), &why);
}

// The name of a document's error copy. A part of a mail message carries its
// message's name before its own: the error folder is shared by every
// document, and a part's own name ("body.html", a name taken from its type)
// says nothing of where it came from.
std::string ErrorCopyName(const config::JobOptions& job, bool messagePart) {
  const std::string name = fs::ExtractFileName(job.InputFile);
  if (!messagePart || job.ORIGMSGFILE.empty()) return name;
  // Within a file name, with room for the number a taken name gets.
  constexpr size_t kMaxBytes = 240, kJoin = 3;
  const size_t room = name.size() + kJoin < kMaxBytes ? kMaxBytes - kJoin - name.size() : 0;
  const std::string message = text::CutUtf8(fs::ExtractFileName(job.ORIGMSGFILE), room);
  return message.empty() ? name : message + " - " + name;
}

// The error copy lands whole under its name, or not at all. It is made from
// the document as the dispatcher opened it (else the work copy), never by
// opening the input's path again: whatever was put there meanwhile (a link,
// another file) is not what failed.
bool CopyToErrorFolder(const config::JobOptions& job, bool messagePart, std::string& why) {
  const std::string name = ErrorCopyName(job, messagePart);
  if (job.SourceLockHandle < 0)
    return CopyIntoErrorFolder(job.DocumentFile, job.ErrorFolder, job.ErrorFolderBase, why, name);
  return CopyIntoErrorFolder(job.SourceLockHandle, job.InputFile, job.ErrorFolder, job.ErrorFolderBase, why, name);
}

// Removes the held folder of the input with all it holds, from the folder
// above it.
void RemoveInputFolder(const config::JobOptions& job, const fs::JobFolder& folder) {
  const std::string path = fs::ExcludeTrailingSlash(folder.Path());
  if (auto up = FolderBelowWatched(job, fs::ExtractFilePath(path))) up->RemoveHeldFolder(fs::ExtractFileName(path), folder);
}

bool IsWatchedFolder(const std::string& folder) {
  const auto list = config::FolderList();
  for (const config::JobOptions& f : list->FolderSettings)
    if (text::SameText(fs::IncludeTrailingSlash(f.InputFolder), folder)) return true;
  return false;
}

// The output folder of the folder-list entry that watches inputFolder (the
// default folder's when none does).
std::string WatchedFolderOutput(const std::string& inputFolder) {
  const auto list = config::FolderList();
  for (const config::JobOptions& f : list->FolderSettings)
    if (!f.InputFolder.empty() && fs::IncludeTrailingSlash(f.InputFolder) == inputFolder)
      return fs::IncludeTrailingSlash(f.OutputFolder);
  return list->DefaultFolderSettings.OutputFolder.empty()
             ? std::string()
             : fs::IncludeTrailingSlash(list->DefaultFolderSettings.OutputFolder);
}

// A folder at or below a held folder whose path begins it, reached from it
// one name at a time, never through a link; nothing for a path outside it.
std::optional<fs::JobFolder> FolderBelow(const fs::JobFolder& top, const std::string& folder) {
  const std::string& base = top.Path();
  const std::string path = fs::IncludeTrailingSlash(folder);
  if (path.size() < base.size() || path.compare(0, base.size(), base) != 0) return std::nullopt;
  return top.OpenFolder(path.substr(base.size()));
}

bool IsFolderListOutput(const std::string& folder) {
  const auto list = config::FolderList();
  for (const config::JobOptions& f : list->FolderSettings)
    if (text::SameText(fs::IncludeTrailingSlash(f.OutputFolder), folder)) return true;
  return false;
}

bool BothMailFields(const config::JobOptions& job) {
  return !text::Trim(job.SMTP_TO_ADDRESS).empty() && !text::Trim(job.SMTP_ADDRESS).empty();
}

// A part of a message found in an input folder, grouped without a merge: the
// last part moves the group's results beside the message's other outputs.
// A message attached to that message keeps its results in a group folder of
// its own inside the group: its parts are named as the outer message's are
// ("body.html" ...), so gathered beside them they would take their places.
void FinishMessageFilePart(config::JobOptions& job, int32_t result) {
  const auto hooks = Hooks();
  const bool mail = BothMailFields(job) && hooks->MailResult;
  const std::string partFolder = fs::ExtractFilePath(job.InputFile);
  const std::shared_ptr<const fs::JobFolder> parts = InputFolderOf(job);
  if (parts && !config::IsFolderFreeOfDocuments(*parts)) {
    if (mail && result != 0) hooks->MailResult(job, result);
    return;
  }
  const std::string name = fs::ExtractFileName(job.ORIGMSGFILE);
  const std::string target = fs::IncludeTrailingSlash(job.ORIGOUTPUTFOLDER) + name;
  const std::string output = fs::IncludeTrailingSlash(job.OutputFolder);
  // Results already in the group's folder, or in an attached message's
  // folder inside it, stay there: copying a folder onto itself and deleting
  // the source would lose them. The group's folders are reached from the
  // configured output folder, never through a link.
  const bool inGroup = output.starts_with(target + "/");
  if (!inGroup) {
    std::string why;
    const std::string results = fs::ExcludeTrailingSlash(output);
    const std::optional<fs::JobFolder> root = FolderBelowOutput(job, job.ORIGOUTPUTFOLDER, &why);
    const std::optional<fs::JobFolder> from = FolderBelowOutput(job, fs::ExtractFilePath(results), &why);
    const std::optional<fs::JobFolder> held = from ? from->OpenFolder(fs::ExtractFileName(results), &why) : std::nullopt;
    const int taken = root ? root->OpenDocument(name) : -1;
    if (taken >= 0) {
      ::close(taken);  // a result of that name is there: the group stays where it is
    } else if (!root || !held) {
      LogLine("Unable to copy the message's results, kept in: " + output + (why.empty() ? "" : " (" + why + ")"));
    } else {
      // The group's folder goes only once its copy is whole.
      std::optional<fs::JobFolder> group = root->MakeOwnFolder(name, 0755, &why);
      if (!group || !config::CopyFolderTree(*held, std::make_shared<const fs::JobFolder>(std::move(*group)), "*.*"))
        LogLine("Unable to copy the message's results, kept in: " + output + (group ? "" : " (" + why + ")"));
      else if (!IsFolderListOutput(output))
        from->RemoveHeldFolder(fs::ExtractFileName(results), *held);
    }
  }
  if (mail) {
    job.OutputFolder = inGroup ? output : target + "/";
    job.OutputFolderBase = WatchedFolderOutput(job.InputFolder);
    hooks->MailResult(job, result);
  }
  // The parts folder goes last: the tickets it keeps are what a restart
  // finishes the message from when this end was cut short.
  if (parts && !IsWatchedFolder(partFolder))
    RemoveInputFolder(job, *parts);
  else if (parts)
    parts->RemoveFile(fs::ExtractFileName(job.JobTicketPath));
}

// 7. input subfolders the job emptied
void RemoveEmptiedInputSubfolder(const config::JobOptions& job, bool trustedPart) {
  const std::string folderOfInput = fs::ExtractFilePath(job.InputFile);
  if (!job.DeleteEmptySubfolders || job.InputFolder.empty() || folderOfInput == job.InputFolder) return;
  // A message's file is a root only for its own (checked) parts.
  const std::string root = trustedPart && !job.OrigDeleteEmptySubfolders ? job.ORIGMSGFILE : job.InputFolder;
  if (job.WatchedFolderHandle)
    RemoveEmptiedSubfolder(folderOfInput, root, *job.WatchedFolderHandle);
  else
    RemoveEmptiedSubfolder(folderOfInput, root);
}

}  // namespace

std::shared_ptr<const fs::JobFolder> InputFolderOf(const config::JobOptions& job) {
  if (job.InputFolderHandle) return job.InputFolderHandle;
  std::optional<fs::JobFolder> opened = fs::JobFolder::OpenConfigured(fs::ExtractFilePath(job.InputFile));
  return opened ? std::make_shared<const fs::JobFolder>(std::move(*opened)) : nullptr;
}

bool CopyInputToWork(const config::JobOptions& job, const std::string& dest, bool asDocument, std::string* why) {
  int fd = job.SourceLockHandle;
  const bool opened = fd < 0;
  if (opened) {
    const std::shared_ptr<const fs::JobFolder> folder = InputFolderOf(job);
    fd = folder ? folder->OpenDocument(fs::ExtractFileName(job.InputFile), why) : -1;
  }
  const bool copied = fd >= 0 && (asDocument ? fs::CopyDocument(fd, job.InputFile, dest, why)
                                             : fs::CopyWorkFile(fd, job.InputFile, dest, why));
  if (opened && fd >= 0) ::close(fd);
  return copied;
}

std::optional<fs::JobFolder> FolderBelowWatched(const config::JobOptions& job, const std::string& folder) {
  if (!job.WatchedFolderHandle) return fs::JobFolder::OpenConfigured(folder);
  return FolderBelow(*job.WatchedFolderHandle, folder);
}

std::optional<fs::JobFolder> FolderBelowOutput(const config::JobOptions& job, const std::string& folder,
                                               std::string* why) {
  const std::string path = fs::IncludeTrailingSlash(text::Trim(folder));
  for (const std::string& configured : {job.OutputFolderBase, WatchedFolderOutput(job.InputFolder)}) {
    const std::string base = fs::IncludeTrailingSlash(text::Trim(configured));
    if (base.empty() || path.size() < base.size() || path.compare(0, base.size(), base) != 0) continue;
    std::optional<fs::JobFolder> top = fs::JobFolder::OpenConfigured(base, why);
    if (!top || path.size() == base.size()) return top;
    return top->OpenFolder(path.substr(base.size()), why);
  }
  return fs::JobFolder::OpenConfigured(path, why);
}

std::optional<fs::JobFolder> OutputFolderOf(const config::JobOptions& job, std::string* why) {
  return FolderBelowOutput(job, job.OutputFolder, why);
}

bool IsTrustedMessagePart(const config::JobOptions& job) {
  if (job.ORIGMSGFILE.empty() || job.ORIGOUTPUTFOLDER.empty() || job.InputFolder.empty()) return false;
  const std::string root = fs::IncludeTrailingSlash(job.ORIGOUTPUTFOLDER);
  if (job.ORIGPARSERID.Folded().Kind() == K::Email) {
    // A merged message is kept in progress with its own output folder.
    std::lock_guard<std::mutex> lock(CountersLock());
    if (KeptMessageOutput(job.ORIGMSGFILE) != root) return false;
  } else {
    // A grouped message has been filed: its results go below the watched
    // folder's own output folder.
    const std::string folderOutput = WatchedFolderOutput(job.InputFolder);
    if (folderOutput.empty() || (fs::ExcludeTrailingSlash(root) != fs::ExcludeTrailingSlash(folderOutput) &&
                                 !config::LiesInsideFolder(root, folderOutput)))
      return false;
  }
  return config::LiesInsideFolder(job.InputFile, job.ORIGMSGFILE + ".files") &&
         config::LiesInsideFolder(job.ORIGMSGFILE, job.InputFolder) && job.OutputFolder.size() > root.size() &&
         job.OutputFolder.compare(0, root.size(), root) == 0 && config::LiesInsideFolder(job.OutputFolder, root);
}

bool CopyIntoErrorFolder(const std::string& file, const std::string& errorFolder, const std::string& base,
                         std::string& why, const std::string& name) {
  const int fd = fs::OpenRegularFile(file, &why, /*noFollow=*/true);
  if (fd < 0) return false;
  const bool copied = CopyIntoErrorFolder(fd, file, errorFolder, base, why, name);
  ::close(fd);
  return copied;
}

bool CopyIntoErrorFolder(int fd, const std::string& file, const std::string& errorFolder, const std::string& base,
                         std::string& why, const std::string& name) {
  std::optional<fs::JobFolder> folder = ErrorFolderOf(errorFolder, base, why);
  // Another document's copy of the same name is never replaced.
  return folder && fs::CopyDocumentToFreeName(fd, file, std::make_shared<const fs::JobFolder>(std::move(*folder)),
                                              name.empty() ? fs::ExtractFileName(file) : name, nullptr, &why);
}

void RemoveEmptiedSubfolder(const std::string& folder, const std::string& root) {
  if (auto base = fs::JobFolder::OpenConfigured(fs::ExtractFilePath(root))) RemoveEmptiedSubfolder(folder, root, *base);
}

void RemoveEmptiedSubfolder(const std::string& folder, const std::string& root, const fs::JobFolder& base) {
  if (root.empty() || folder.size() <= root.size() || folder.compare(0, root.size(), root) != 0) return;
  const std::string relative = folder.substr(root.size());
  const std::string first = relative.substr(0, relative.find('/'));
  if (first.empty()) return;
  const std::string candidate = root + first + "/";
  // Reached from the held folder one name at a time: a name on the way that
  // was exchanged for a link ends the clean-up, it is never followed.
  const std::string& top = base.Path();
  if (candidate.size() <= top.size() || candidate.compare(0, top.size(), top) != 0) return;
  const std::string below = fs::ExcludeTrailingSlash(candidate.substr(top.size()));
  std::optional<fs::JobFolder> held = base.OpenFolder(below);
  if (!held) return;
  held->RemoveEmptyFolders();
  if (!config::IsFolderFreeOfDocuments(*held)) return;
  const std::string parent = fs::ExtractFilePath(below);
  if (parent.empty()) {
    base.RemoveHeldFolder(below, *held);
  } else if (std::optional<fs::JobFolder> up = base.OpenFolder(parent)) {
    up->RemoveHeldFolder(fs::ExtractFileName(below), *held);
  }
}

std::string DescribeJobError(const config::ParserId& parserID, int32_t code) {
  std::string out = LookUp(config::RecordOf(parserID.Folded().Kind()).errorTexts, code);
  if (out.empty()) out = code == 259 ? parserID.Text() + " parser timeout" : LookUp(kCommonErrorTexts, code);
  const bool debug = config::Settings()->Debug;
  if (!out.empty() && debug) out += " : ";
  if (out.empty() || debug) out += parserID.Text() + " error=" + std::to_string(code);
  return out;
}

void RaiseBeginConversion(config::JobOptions& job) {
  if (job.ORIGPARSERID.Folded().Kind() == K::Email) return;
  const auto hooks = Hooks();
  if (hooks->RunJobScript) hooks->RunJobScript("onBeginConversion", job);
}

bool CommitResult(platform::fs::AtomicFile& file, std::string* error) {
  const bool replacing = file.TargetExists();
  if (!file.Commit(error)) return false;
  if (replacing) LogLine("Replaced: " + file.Path());
  return true;
}

bool CopyResult(const std::string& source, const std::string& dest, std::string* error, const std::string& within) {
  std::optional<platform::fs::AtomicFile> copy = platform::fs::PrepareDocumentCopyBelow(source, within, dest, error);
  return copy && CommitResult(*copy, error);
}

void CopyOriginalAlongside(const std::string& workFolder, std::function<void()> copy) {
  auto task = std::make_shared<std::packaged_task<void()>>(std::move(copy));
  std::shared_future<void> done = task->get_future().share();
  try {
    RunOnJobThread([task] { (*task)(); });
  } catch (const std::system_error&) {
    // No thread to spare: the copy is made here and now.
    (*task)();
    return;
  }
  std::lock_guard<std::mutex> lock(originalsMutex);
  originals[workFolder] = std::move(done);
}

void WaitForOriginal(const std::string& workFolder) {
  std::shared_future<void> done;
  {
    std::lock_guard<std::mutex> lock(originalsMutex);
    auto it = originals.find(workFolder);
    if (it == originals.end()) return;
    done = std::move(it->second);
    originals.erase(it);
  }
  done.wait();
}

void ParkDocument(const std::string& path, int fd) {
  platform::locks::FileLook look;
  if (fd >= 0)
    platform::locks::IsStillBeingWritten(fd, look);
  else
    platform::locks::IsStillBeingWritten(path, look);
  std::lock_guard<std::mutex> lock(parkedMutex);
  parked[path] = look;
}

bool IsDocumentParked(const std::string& path, int fd) {
  std::lock_guard<std::mutex> lock(parkedMutex);
  auto it = parked.find(path);
  if (it == parked.end()) return false;
  platform::locks::FileLook look = it->second;
  // A document that changed (or went) is looked at again.
  if (platform::locks::IsStillBeingWritten(fd, look)) {
    parked.erase(it);
    return false;
  }
  return true;
}

void ClearParkedDocuments() {
  std::lock_guard<std::mutex> lock(parkedMutex);
  parked.clear();
}

bool FinishLeftMessage(config::JobOptions job) {
  try {
    if (job.ORIGPARSERID.Folded().Kind() != K::MsgFile || !IsTrustedMessagePart(job)) return false;
    LogLine("Finishing the message of an earlier run: " + job.ORIGMSGFILE);
    FinishMessageFilePart(job, 0);
    RemoveEmptiedInputSubfolder(job, true);
    return true;
  } catch (const std::exception& e) {
    LogLine(std::string("Error: ") + e.what() + " " + job.ORIGMSGFILE);
  } catch (...) {
  }
  return false;
}

void FinishJob(int32_t result, config::JobOptions job) {
  try {
    // The original's copy is on disk before anything of the input goes.
    WaitForOriginal(job.WorkFolder);
    const auto hooks = Hooks();
    const K messageKind = job.ORIGPARSERID.Folded().Kind();
    const bool messagePart = messageKind == K::Email || messageKind == K::MsgFile;
    const bool trustedPart = messagePart && IsTrustedMessagePart(job);
    if (messagePart && !trustedPart) {
      LogLine("Not a part of a mail message of this folder, finished as an ordinary document: " + job.InputFile);
      job.ORIGPARSERID = {};
      job.ORIGMSGFILE.clear();
    }
    const bool mailPart = job.ORIGPARSERID.Folded().Kind() == K::Email;
    const bool groupedPart = trustedPart && messageKind == K::MsgFile;
    const K kind = job.ParserID.Folded().Kind();
    const std::optional<config::OutputFormat> format = job.JobType.Format();
    const bool started = ConverterStarted();
    // A job cut short by Stop goes back where it came from, to run again.
    const bool returned = CutShortByStop(result);

    // 1. The add-ins reworked a PDF result before it was named (the output
    // pipeline), so that a failing tool leaves an earlier result as it was.

    // 2. error copy
    bool inputMayGo = true;
    if (result != 0 && !returned && !text::Trim(job.ErrorFolder).empty()) {
      std::string why;
      if (!CopyToErrorFolder(job, trustedPart, why)) {
        inputMayGo = false;
        LogLine("Unable to copy to the error folder, document kept in the input folder: " + job.InputFile +
                (why.empty() ? "" : " (" + why + ")"));
      }
    }

    // 3. events and the error count
    if (!mailPart && !returned) {
      if (result == 0) {
        if (!config::IsArchive(kind) && hooks->RunJobScript) hooks->RunJobScript("onConverted", job);
        consecutiveErrors = 0;
      } else {
        if (!config::IsArchive(kind) && hooks->RunJobScript) hooks->RunJobScript("onError", job);
        ++consecutiveErrors;
      }
    }

    // 5, 6. ticket, input and work copy: files only, never a folder put in
    // their place, and only in the folder the document was found in
    const bool inputGoes = started && inputMayGo;
    const std::shared_ptr<const fs::JobFolder> inputFolder = InputFolderOf(job);
    const std::string inputName = fs::ExtractFileName(job.InputFile);
    if (inputFolder && inputGoes) {
      const auto removeInput = [&] {
        if (job.SourceLockHandle >= 0)
          inputFolder->RemoveHeldFile(inputName, job.SourceLockHandle);
        else
          inputFolder->RemoveFile(inputName);
      };
      const auto removeTicket = [&] { inputFolder->RemoveFile(fs::ExtractFileName(job.JobTicketPath)); };
      // A part of a message goes before its ticket: a part found without its
      // ticket after a kill would be converted again as a document of the
      // folder's own, beside the message's results, while a ticket without
      // its part is passed over and goes with the parts folder. An ordinary
      // document keeps its ticket to the last: a ticket left behind in a
      // shared folder would be laid over a later document of that name.
      // The last part of a grouped message keeps its ticket until the
      // message's end has run, which removes the parts folder with it: a
      // parts folder holding tickets only is a message whose end a kill cut
      // short. (Of two last parts ending at once, each may keep its own.)
      StopPoint("job-end.before-removal", job.InputFile);
      trustedPart ? removeInput() : removeTicket();
      StopPoint("job-end.between-removals", job.InputFile);
      if (!trustedPart)
        removeInput();
      else if (!groupedPart || !config::IsFolderFreeOfDocuments(*inputFolder))
        removeTicket();
      StopPoint("job-end.after-removal", job.InputFile);
    } else if (inputFolder && !inputFolder->Has(inputName) && fs::FileExists(job.DocumentFile)) {
      inputFolder->CopyFileIn(job.DocumentFile, inputName, 0644);
    }
    if (!inputMayGo) ParkDocument(job.InputFile, job.SourceLockHandle);
    if (job.DocumentFile != job.InputFile && !job.DocumentFile.empty()) fs::DeleteTree(job.DocumentFile);

    // 4. the dispatcher's descriptor (and claim) of the document, let go
    // once the input went by it
    if (job.SourceLockHandle >= 0) ::close(job.SourceLockHandle);

    // 7. input subfolders the job emptied; a grouped part's after its
    // message's end, which its parts folder must outlast
    if (!groupedPart) RemoveEmptiedInputSubfolder(job, trustedPart);

    // 8. the result's log line
    if (returned) {
      LogLine("Returned to input folder: " + job.InputFile);
    } else if (result == 0) {
      if (config::IsArchive(kind))
        LogLine("End unpacking archive: " + job.InputFile + " | time=" + Elapsed(job.StartTime));
      else if (format == config::OutputFormat::SEND_VIA_FAX)
        LogLine("End faxing: " + job.InputFile + " | time=" + Elapsed(job.StartTime));
      else if (!config::IsPrintTarget(format))
        LogLine("End converting: " + job.InputFile + " | time=" + Elapsed(job.StartTime));
    } else if (kind != K::Unknown) {
      if (config::IsArchive(kind))
        LogLine("Error unpacking archive: " + job.InputFile + " | error=" + std::to_string(result));
      else if (format == config::OutputFormat::SEND_VIA_FAX)
        LogLine("Error faxing: " + job.InputFile + " | error=" + std::to_string(result));
      else if (config::IsPrintTarget(format))
        LogLine("Error printing: " + job.InputFile + " | error=" + std::to_string(result));
      else
        LogLine("Error converting: " + job.InputFile + " | " + DescribeJobError(job.ParserID, result));
    }

    // 9. queue view
    LogLine(job.InputFile + " " + (kind == K::ShellPrint ? config::ParserId(K::PSPDF) : job.ParserID).Text(), kQueueRemove);

    // 10. mail
    StopPoint("job-end.before-message-end", job.InputFile);
    if (mailPart) {
      if (hooks->FinishFetchedMailPart) hooks->FinishFetchedMailPart(job, result);
    } else if (job.ORIGPARSERID.Folded().Kind() == K::MsgFile) {
      if (!returned) FinishMessageFilePart(job, result);
    } else if (!returned && !text::Trim(job.SMTP_TO_ADDRESS).empty() && !text::Trim(job.SMTP_ADDRESS).empty() &&
               hooks->MailResult) {
      hooks->MailResult(job, result);
    }

    if (groupedPart) RemoveEmptiedInputSubfolder(job, trustedPart);

    // 11. the work folder
    if (!job.WorkFolder.empty()) fs::DeleteTree(job.WorkFolder);

    // 12. restart after too many failures in a row; one job takes the count,
    // which starts over. The restart waits for the jobs under way, this
    // one's neighbours too: none of them pays for the failures.
    const int limit = config::Settings()->LimitConsecutiveErrors;
    if (ServiceRole && limit > 0) {
      int32_t seen = consecutiveErrors;
      while (seen >= limit) {
        if (consecutiveErrors.compare_exchange_weak(seen, 0)) {
          ConsecutiveErrorsReached(seen, limit);
          break;
        }
      }
    }
  } catch (const std::exception& e) {
    LogLine(std::string("Error: ") + e.what() + " " + job.InputFile);
  } catch (...) {
  }
}

}  // namespace kernel

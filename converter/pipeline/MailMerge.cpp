#include "converter/pipeline/MailMerge.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <mutex>
#include <set>
#include <vector>

#include "converter/config/OutputFormat.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsProcess.h"
#include "converter/kernel/JobEnd.h"
#include "converter/kernel/Log.h"
#include "converter/kernel/ParserThread.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/text.h"

namespace pipeline {

namespace fs = platform::fs;
namespace text = platform::text;

namespace {

// Results nested deeper than this are left out of the merge.
constexpr int kMaxMergeDepth = 16;

bool BothMailFields(const config::JobOptions& job) {
  return !text::Trim(job.SMTP_TO_ADDRESS).empty() && !text::Trim(job.SMTP_ADDRESS).empty();
}

void Mail(const config::JobOptions& job, int32_t code) {
  const auto hooks = kernel::Hooks();
  if (hooks->MailResult) hooks->MailResult(job, code);
}

void Script(const std::string& eventName, config::JobOptions& job) {
  const auto hooks = kernel::Hooks();
  if (hooks->RunJobScript) hooks->RunJobScript(eventName, job);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> Subfolders(const std::string& folder) {
  std::vector<std::string> names;
  if (const auto held = fs::JobFolder::Open(folder))
    for (const fs::JobFolder::Entry& e : held->List())
      if (e.folder) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

// Whether a regular file of that name lies in the held folder (a link is none).
bool HoldsFile(const fs::JobFolder& folder, const std::string& name) {
  const int fd = folder.OpenDocument(name);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The list joins paths with "+" and reads "(...)" as page ranges: such a
// path goes in under a plain name of its own.
bool ListCarries(const std::string& path) {
  for (const char c : path)
    if (c == '+' || c == '(' || c == ')' || c == '"' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

std::string ListEntry(const std::string& path, const std::string& linkFolder) {
  if (ListCarries(path)) return path;
  const std::string link = platform::ids::UniqueName(linkFolder, ".pdf");
  if (!fs::MakeLink(path, link)) throw std::runtime_error("unable to link " + path);
  return link;
}

// A title is one line.
std::string Title(std::string name, const std::string& prefix) {
  const std::string cut = prefix + "_";
  for (size_t pos; (pos = name.find(cut)) != std::string::npos;) name.erase(pos, cut.size());
  if (text::SameText(fs::ExtractFileExt(name), ".pdf")) name = fs::ChangeFileExt(name, "");
  if (fs::ExtractFileExt(name).empty()) name += ".pdf";
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return name;
}

int32_t MergeFolder(const std::string& folder, const std::string& outputPdf, const std::string& workFolder,
                    int32_t seconds, int depth) {
  if (depth < kMaxMergeDepth)
    for (const std::string& sub : Subfolders(folder))
      MergeFolder(folder + sub + "/", folder + sub + ".pdf", workFolder, seconds, depth + 1);
  if (config::ListFiles(folder, "*.pdf").empty()) return 0;
  const std::string bookmarks = platform::ids::UniqueName(workFolder, ".bkms");
  const std::string list =
      BuildMergeList(folder, fs::ExtractFileName(folder), bookmarks, workFolder);
  if (!list.empty())
    config::ApplyBookmarksFile(list, outputPdf, fs::FileExists(bookmarks) ? bookmarks : std::string(), seconds);
  fs::DeleteTree(bookmarks);
  return 0;
}

// Two parts that end together may both find the parts folder empty (the
// end of each job may even have removed it): the one that claims the message
// while it is still kept in progress merges; the claim goes when the message
// leaves the in-progress list, in the same step. Guarded by CountersLock.
std::set<std::string>& Claims() {
  static std::set<std::string> claims;
  return claims;
}

bool ClaimMessage(const std::string& messageFile) {
  std::lock_guard<std::mutex> lock(kernel::CountersLock());
  return !kernel::KeptMessageOutput(messageFile).empty() && Claims().insert(messageFile).second;
}

void ReleaseMessage(const std::string& watched, const std::string& messageFile) {
  std::lock_guard<std::mutex> lock(kernel::CountersLock());
  kernel::RemoveFromProgressList(watched, messageFile);
  Claims().erase(messageFile);
}

// The merged source: the first folder of OutputFolder below ORIGOUTPUTFOLDER.
std::string MergeSource(const config::JobOptions& job) {
  const std::string root = fs::IncludeTrailingSlash(job.ORIGOUTPUTFOLDER);
  const std::string below = job.OutputFolder.substr(root.size());
  return root + below.substr(0, below.find('/')) + "/";
}

config::TParserInfo const* EmailEntry(const config::JobOptions& job) {
  return config::FindParserEntry(job.aparsers, config::ParserKind::Email);
}

}  // namespace

std::string BuildMergeList(const std::string& folder, const std::string& prefix, const std::string& bookmarksFile,
                           const std::string& linkFolder) {
  try {
    const std::vector<std::string> bodies = config::MessageBodyResultNames(prefix);
    // One body only: the last name found stands, with one bookmark.
    std::string list;
    for (const std::string& name : bodies)
      if (IsRegularFile(folder + name)) list = ListEntry(folder + name, linkFolder);
    if (!list.empty() && !config::AppendUtf8Line(bookmarksFile, "Message body")) return {};
    for (const std::string& name : config::ListFiles(folder, "*.pdf")) {
      if (config::ApplicationTerminating()) break;
      bool isBody = false;
      for (const std::string& b : bodies) isBody = isBody || text::LowerCase(name) == text::LowerCase(b);
      if (isBody || !IsRegularFile(folder + name)) continue;
      list += (list.empty() ? "" : "+") + ListEntry(folder + name, linkFolder);
      if (!config::AppendUtf8Line(bookmarksFile, Title(name, prefix))) return {};
    }
    return list;
  } catch (const std::exception&) {
    return {};
  }
}

int32_t MergeFolderPdfs(const std::string& folder, const std::string& outputPdf, const std::string& workFolder,
                        int32_t seconds) {
  return MergeFolder(folder, outputPdf, workFolder, seconds, 0);
}

void FinishFetchedMailPart(const config::JobOptions& part, int32_t result) {
  if (part.ORIGPARSERID.Folded() != config::ParserKind::Email) return;
  if (!kernel::IsTrustedMessagePart(part)) return;  // the end of the job logged it
  config::JobOptions job = part;
  const bool mail = BothMailFields(job);
  const std::string partsFolder = job.ORIGMSGFILE + ".files/";
  // The message's folder and its parts folder, reached from the watched
  // folder and looked at through their descriptors only.
  const std::optional<fs::JobFolder> messageHome = kernel::FolderBelowWatched(job, fs::ExtractFilePath(job.ORIGMSGFILE));
  const std::optional<fs::JobFolder> parts = kernel::FolderBelowWatched(job, partsFolder);
  const std::string partsName = fs::ExtractFileName(job.ORIGMSGFILE) + ".files";
  if ((parts && !config::IsFolderFreeOfDocuments(*parts)) || !ClaimMessage(job.ORIGMSGFILE)) {
    if (mail && result != 0) Mail(job, result);
    return;
  }
  // This was the last part.
  if (mail && result != 0) Mail(job, result);
  const std::string messageFile = job.ORIGMSGFILE;
  const std::string watched = job.InputFolder;
  const std::string merged = platform::ids::UniqueName(job.WorkFolder, ".pdf");
  // The parts' results, reached from the configured output folder as held,
  // are copied into the work folder and merged there; their folder then goes
  // through the folder above it, whatever its name names by then.
  const std::string source = fs::ExcludeTrailingSlash(MergeSource(job));
  const std::optional<fs::JobFolder> sourceUp = kernel::FolderBelowOutput(part, fs::ExtractFilePath(source));
  const std::optional<fs::JobFolder> sourceHeld =
      sourceUp ? sourceUp->OpenFolder(fs::ExtractFileName(source)) : std::nullopt;
  const std::string copied = fs::IncludeTrailingSlash(job.WorkFolder) + "merge/" + fs::ExtractFileName(source) + "/";
  if (sourceHeld) config::CopyFolderTree(*sourceHeld, copied, "*.*");
  const int64_t seconds = int64_t(job.ParserInfo.ParserTimeout) - kernel::SecondsUsed(job);
  MergeFolderPdfs(copied, merged, job.WorkFolder, int32_t(std::max<int64_t>(seconds, 0)));
  if (sourceHeld) sourceUp->RemoveHeldFolder(fs::ExtractFileName(source), *sourceHeld);
  if (job.StampFile.empty()) job.StampFile = job.ORIGSTAMPFILE;
  const std::string partFolder = fs::ExtractFilePath(job.InputFile);
  if (partFolder != watched) {
    const std::string held = fs::ExcludeTrailingSlash(partFolder);
    const auto up = kernel::FolderBelowWatched(job, fs::ExtractFilePath(held));
    const auto folder = kernel::FolderBelowWatched(job, partFolder);
    if (up && folder) config::DeleteFolderTree(*up, fs::ExtractFileName(held), *folder, false);
  }
  std::string remembered;
  if (!text::SameText(job.OutputFolder, source + "/")) remembered = job.OutputFolder;

  if (!fs::FileExists(merged)) {
    result = -111;
  } else {
    job.InputFile = messageFile;
    const std::string name = fs::ExtractFileName(messageFile);
    if (messageHome) messageHome->Remove(name + ".$$$");
    job.OutputBaseName = fs::ChangeFileExt(name, "");
    const config::TParserInfo* email = EmailEntry(job);
    if (email && email->EmailConfig.GroupInOneFolder) {
      // The group's folder in the message's output folder as held.
      const std::optional<fs::JobFolder> root = kernel::FolderBelowOutput(part, job.ORIGOUTPUTFOLDER);
      std::string group = name;
      if (root && HoldsFile(*root, group)) {
        group += ".files";
        if (const auto old = root->OpenFolder(group)) config::DeleteFolderTree(*root, group, *old, false);
        remembered.clear();
      }
      job.OutputFolder = fs::IncludeTrailingSlash(job.ORIGOUTPUTFOLDER) + group + "/";
      if (root && !root->Has(group) && job.ORIGJOBTYPE != config::OutputFormat::PRINTER &&
          job.ORIGJOBTYPE != config::OutputFormat::SEND_VIA_FAX)
        root->MakeFolder(group, 0755);
    } else {
      job.OutputFolder = job.ORIGOUTPUTFOLDER;
    }
    job.DocumentFile = merged;
    job.KDF = job.ORIGKDF;
    job.KOFE = job.ORIGKOFE;
    job.JobType = job.ORIGJOBTYPE;
    job.ORIGPARSERID = {};
    job.AttachOriginalFile = job.ORIGAttachOriginalFile;
    job.EncryptPDF = job.ORIGEncryptPDF;
    job.aaddins = job.OrigAddins;
    const auto hooks = kernel::Hooks();
    // The add-ins rework the merged PDF before it is named.
    result = hooks->ProduceJobOutput ? hooks->ProduceJobOutput(kernel::RenderInput::PDF, merged, job, false) : -111;
  }

  // The end of the message's job.
  if (!remembered.empty()) {
    const std::string folder = fs::ExcludeTrailingSlash(remembered);
    if (const auto up = kernel::FolderBelowOutput(part, fs::ExtractFilePath(folder))) up->Remove(fs::ExtractFileName(folder));
  }
  bool messageMayGo = true;
  if (result == 0) {
    Script("onConverted", job);
    kernel::LogLine("End converting: " + job.InputFile);
  } else {
    // The message is kept until its error copy is whole.
    std::string why;
    // The message as it lies in its held folder, never read through a link.
    const bool wanted = !text::Trim(job.ErrorFolder).empty();
    const int message = wanted && messageHome ? messageHome->OpenDocument(fs::ExtractFileName(messageFile), &why) : -1;
    const bool copied = message >= 0 && kernel::CopyIntoErrorFolder(message, messageFile, job.ErrorFolder, job.ErrorFolderBase, why);
    if (message >= 0) ::close(message);
    if (wanted && !copied) {
      messageMayGo = false;
      kernel::LogLine("Unable to copy to the error folder, message kept in the input folder: " + messageFile +
                      (why.empty() ? "" : " (" + why + ")"));
    }
    Script("onError", job);
    kernel::LogLine("Error converting: " + job.InputFile + " | error=" + std::to_string(result));
  }
  if (mail) {
    Mail(job, result);
    if (result != 0) Mail(job, 0);
  }
  if (messageMayGo && messageHome) {
    messageHome->RemoveFile(fs::ExtractFileName(messageFile));
    messageHome->RemoveFile(fs::ExtractFileName(messageFile) + ".$$$");
  } else if (!messageMayGo) {
    kernel::ParkDocument(messageFile);
  }
  // Only while it still is the parts folder, and only when empty.
  if (messageHome && parts) messageHome->RemoveHeldEmptyFolder(partsName, *parts);
  const std::string messageFolder = fs::ExtractFilePath(messageFile);
  if (job.OrigDeleteEmptySubfolders && messageFolder != watched) kernel::RemoveEmptiedSubfolder(messageFolder, watched);
  kernel::LogLine(messageFile + " EMAIL", kernel::kQueueRemove);
  ReleaseMessage(watched, messageFile);
}

}  // namespace pipeline

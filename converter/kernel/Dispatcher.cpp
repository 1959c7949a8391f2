#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "converter/config/JobTicketReader.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/ResultName.h"
#include "converter/config/Utils.h"
#include "converter/kernel/Classifier.h"
#include "converter/kernel/FolderWatcher.h"
#include "converter/kernel/JobEnd.h"
#include "converter/kernel/Log.h"
#include "converter/kernel/UnknownParser.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/text.h"

namespace kernel {

namespace fs = platform::fs;
namespace text = platform::text;
using K = config::ParserKind;

namespace {

// The kind's gate, from its record.
bool KindEnabled(const config::ParserKindRecord& record) {
  const auto s = config::Settings();
  switch (record.dispatch.gate) {
    case config::KindGate::Never:
      return false;
    case config::KindGate::Always:
      return true;
    case config::KindGate::Toolkit:
      return s->ToolkitPresent;
    case config::KindGate::Xps:
      return s->XpsParserPresent;
    case config::KindGate::App:
      return record.section.app < config::kAppKindCount && s->App(record.section.app).Enabled;
  }
  return false;
}

}  // namespace

bool ParserKindEnabled(const config::ParserId& parserID) {
  return KindEnabled(config::RecordOf(parserID.Folded().Kind()));
}

namespace {

struct Look {
  bool ok = false;
  off_t size = 0;
  int64_t mtimeNs = 0;
};
Look LookAt(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return {true, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void FailAsUnknown(config::JobOptions& job, const std::string& reason, const config::ParserId& id, bool removalLine) {
  LogLine(reason + job.InputFile);
  const std::string input = job.InputFile;
  StartUnknownThread(job);
  if (removalLine) LogLine(input + " " + id.Text(), kQueueRemove);
}

void StartKind(const ParserFactory& factory, config::JobOptions job, const config::ParserId& id,
               const std::string& extra) {
  std::shared_ptr<TSimpleThread> thread;
  std::string why = "no thread";
  try {
    thread = factory(job, extra);
  } catch (const std::exception& e) {
    why = e.what();
  }
  if (!thread) {
    // A kind that cannot be built fails the document with the reason.
    FailAsUnknown(job, "Unable to start the " + id.Text() + " parser (" + why + "): ", id, true);
    return;
  }
  StartParserThread(std::move(thread), id);
}

}  // namespace

namespace {

// The descriptor the watcher opened the document by, closed unless the
// job takes it over.
struct Owned {
  int fd;
  ~Owned() {
    if (fd >= 0) ::close(fd);
  }
};

// The settings of the folder the document was found in; the default
// folder's where no folder of the list is it.
config::JobOptions FolderJobOf(const FileInfo& info) {
  const auto list = config::FolderList();
  const auto settings = config::Settings();
  config::JobOptions job = list->DefaultFolderSettings;
  for (const config::JobOptions& f : list->FolderSettings) {
    if (f.InputFolder == info.Folder) {
      job = f;
      break;
    }
  }
  if (!settings->FolderSpecificConfig) {
    job.aparsers = list->DefaultFolderSettings.aparsers;
    job.ametki = list->DefaultFolderSettings.ametki;
  }
  if (text::Trim(job.PDFCreator).empty()) job.PDFCreator = settings->PDFCreator;
  return job;
}

// The work folder, the job's names and the claim on the document. False
// when the job cannot start; nothing of it is left then.
bool ClaimDocument(config::JobOptions& job, const std::string& path, bool checkLock, const HeldDocument& document,
                   Owned& owned) {
  job.SourceLockHandle = -1;
  try {
    job.WorkFolder = platform::ids::UniqueName(config::GetWorkTempFolder(), "/");
  } catch (const std::exception& e) {
    LogLine(std::string("Unable to prepare the work folder: ") + e.what());
    return false;
  }
  if (!fs::ForceDirectories(job.WorkFolder, 0700)) {
    LogLine("Unable to create the work folder " + job.WorkFolder + " for " + path);
    return false;
  }
  job.JobTicketPath = path + ".$$$";
  job.DocumentFile = path;
  job.InputFile = path;
  if (checkLock && ::flock(document.fd, LOCK_EX | LOCK_NB) != 0) {
    fs::DeleteTree(job.WorkFolder);
    return false;
  }
  job.SourceLockHandle = std::exchange(owned.fd, -1);
  job.WatchedFolderHandle = document.watched;
  job.InputFolderHandle = document.folder;
  return true;
}

// The work copy. False when the document changed meanwhile: it is not
// complete yet, and the claim and the work folder are given up.
bool MakeWorkCopy(config::JobOptions& job, const std::string& path, const config::ParserId& parserID, bool checkLock,
                  const Look& before) {
  auto giveUp = [&] {
    ::close(job.SourceLockHandle);
    fs::DeleteTree(job.WorkFolder);
  };

  if (!(parserID.Folded() == K::HTML && !checkLock)) {
    const std::string copy = job.WorkFolder + fs::ExtractFileName(path);
    std::string why;
    if (fs::CopyWorkFile(job.SourceLockHandle, path, copy, &why)) {
      const Look after = LookAt(job.SourceLockHandle);
      if (!after.ok || after.size != before.size || after.mtimeNs != before.mtimeNs) {
        giveUp();
        return false;
      }
      job.DocumentFile = copy;
    } else {
      LogLine("Unable to make the work copy of " + path + ": " + why);
    }
  }
  return true;
}

// The originals folder as configured, and the subfolder below it that the
// document's copy goes into.
struct OriginalPlace {
  std::string origBase, origBelow;
};

// The job's output, error and originals folders for the document's place
// below the watched folder; the output folder is made.
OriginalPlace PrepareFolders(config::JobOptions& job, const FileInfo& info, const std::string& path) {
  job.OutputFolderBase = job.OutputFolder;
  job.ErrorFolderBase = job.ErrorFolder;
  const std::string sub = config::GetRelativeFolder(info.Folder.empty() ? job.InputFolder : fs::IncludeTrailingSlash(info.Folder), path);
  if (job.KDF) job.OutputFolder = fs::IncludeTrailingSlash(job.OutputFolder) + sub;
  // Kept before the subfolder is added: the copy's folders below the
  // configured one are made from its descriptor.
  const std::string origBase = job.OrigFolder;
  const std::string origBelow = job.KOF ? sub : std::string();
  if (job.KOF && !text::Trim(job.OrigFolder).empty()) job.OrigFolder = fs::IncludeTrailingSlash(job.OrigFolder) + sub;
  if (job.KEF && !text::Trim(job.ErrorFolder).empty()) job.ErrorFolder = fs::IncludeTrailingSlash(job.ErrorFolder) + sub;
  job.OutputBaseName = fs::ChangeFileExt(fs::ExtractFileName(path), "");
  for (std::string* f : {&job.InputFolder, &job.OutputFolder, &job.ErrorFolder, &job.OrigFolder})
    if (!text::Trim(*f).empty()) *f = fs::IncludeTrailingSlash(*f);
  if (!text::Trim(job.InputFolder).empty()) fs::ForceDirectories(job.InputFolder);
  // The document's subfolder of the output folder is made from the
  // configured folder's descriptor: others may have put a link there.
  if (!text::Trim(job.OutputFolder).empty()) {
    if (job.KDF && !sub.empty())
      fs::MakeResultFolder(job.OutputFolderBase, sub);
    else
      fs::MakeResultFolder(job.OutputFolder, {});
  }
  return {origBase, origBelow};
}

// The original, from the descriptor the work copy came from: written,
// flushed and named while the job runs (the descriptor is the job's until
// its end, which waits for the copy).
void CopyOriginal(const config::JobOptions& job, const std::string& path, const std::string& name,
                  const std::string& origBase, const std::string& origBelow) {
  if (text::Trim(job.OrigFolder).empty()) return;
  CopyOriginalAlongside(job.WorkFolder, [fd = job.SourceLockHandle, path, name, origBase, origBelow] {
    std::string why;
    std::optional<fs::JobFolder> folder = fs::MakeResultFolder(origBase, origBelow, &why);
    std::optional<fs::AtomicFile> copy;
    if (folder)
      copy = fs::PrepareDocumentCopy(fd, path, std::make_shared<const fs::JobFolder>(std::move(*folder)), name, &why);
    if (!copy || !CommitResult(*copy, &why)) LogLine("Unable to copy the original of " + path + ": " + why);
  });
}

// The kind decision: the document's parser starts, or the document fails
// with the reason.
void StartJobKind(config::JobOptions& job, const config::ParserId& parserID, const Classification& c,
                  const std::string& path) {
  const config::ParserId id = parserID.Folded();
  const config::ParserKind kind = id.Kind();
  if ((kind == K::Unknown || kind == K::None) && job.ProcessAllFiles) {
    FailAsUnknown(job, "Unknown file type: ", parserID, true);
    return;
  }
  if (kind == K::InvalidSize) {
    FailAsUnknown(job, "Invalid file size: ", parserID, false);
    return;
  }
  job.ParserID = parserID;
  bool listed = false;
  for (const config::TParserInfo& p : job.aparsers) {
    if (p.ParserID.Folded() == id) {
      job.ParserInfo = p;
      listed = true;
      break;
    }
  }
  if (!listed) config::GetDefaultParserInfo(id, job.ParserInfo);

  if (const config::ParserKindRecord& record = config::RecordOf(kind); record.dispatch.gate != config::KindGate::Never) {
    if (!KindEnabled(record)) {
      FailAsUnknown(job, std::string(record.dispatch.notEnabled), parserID, true);
      return;
    }
    const ParserFactory factory = FindParserKind(kind);
    if (!factory) {
      FailAsUnknown(job, "Unable to convert, no " + std::string(record.id) + " parser in this build: ", parserID, true);
      return;
    }
    LogLine("Checking file: " + path + " is " + c.DocumentType);
    StartKind(factory, std::move(job), kind, c.Extra);
    return;
  }
  // A custom parser of the job's list (compared exactly).
  for (const config::TParserInfo& p : job.aparsers) {
    if (p.ParserID != parserID) continue;
    const ParserFactory factory = FindParserKind(kCustomParserRow);
    if (!factory) {
      FailAsUnknown(job, "Unable to convert, no " + parserID.Text() + " parser in this build: ", parserID, true);
      return;
    }
    LogLine("Checking file: " + path + " is " + c.DocumentType);
    StartKind(factory, std::move(job), parserID, c.Extra);
    return;
  }
  FailAsUnknown(job, "Unknown file type: ", parserID, true);
}

}  // namespace

void DispatchFile(const FileInfo& info, bool checkLock, HeldDocument document) {
  const std::string& path = info.FileName;
  // The document as the watcher opened it, never through a link: the work
  // copy, the original and a later error copy come from this descriptor,
  // whatever the path names by then. In cluster mode it also holds the
  // claim, a lock that others' probes see.
  Owned owned{document.fd};
  const Look before = LookAt(document.fd);
  if (!before.ok || !document.folder) return;

  // 2. the folder's settings
  config::JobOptions job = FolderJobOf(info);

  // 3. kind
  const Classification c = ClassifyFile(document.fd, path, job);
  if (c.ParserID == K::NoFile) return;
  config::ParserId parserID = c.ParserID;

  // 4-6. work folder, names, claim
  if (!ClaimDocument(job, path, checkLock, document, owned)) return;

  // 7. the work copy; a document that changes meanwhile is not complete yet
  if (!MakeWorkCopy(job, path, parserID, checkLock, before)) return;

  // 8. in progress
  {
    std::lock_guard<std::mutex> lock(CountersLock());
    AddToProgressList(info);
  }

  // 9. ticket
  job.InputFolder = fs::IncludeTrailingSlash(job.InputFolder);
  config::ReadJobFileIn(*document.folder, fs::ExtractFileName(job.JobTicketPath), job, parserID,
                        config::TicketOrigin::Outside);

  // 10. queue view
  if (parserID != K::InvalidSize) LogLine(path + " " + parserID.Text(), kQueueAdd);

  // 12-15. folders
  const auto [origBase, origBelow] = PrepareFolders(job, info, path);

  // 16. An earlier result of the document's name stays until its successor
  // is written: the output pipeline replaces it by the rename that names
  // the new one, so a job that fails leaves it as it was. The error folder
  // keeps what it holds too: a copy there may be another document's of the
  // same name, and a new failure takes a free name.
  const std::string name = fs::ExtractFileName(path);

  // 17. the original
  CopyOriginal(job, path, name, origBase, origBelow);

  // 18.
  if (job.JobType == config::OutputFormat::PRINTER && job.PrintEngine == 1)
    job.JobType = config::OutputFormat::VRPRINT;

  // 19. the kind decision
  StartJobKind(job, parserID, c, path);
}

void FinishLeftParts(const FileInfo& info, const std::shared_ptr<const fs::JobFolder>& watched,
                     const std::shared_ptr<const fs::JobFolder>& parts) {
  if (!parts) return;
  std::vector<std::string> tickets;
  for (const fs::JobFolder::Entry& e : parts->List())
    if (e.file && !e.name.starts_with('.') && text::SameText(fs::ExtractFileExt(e.name), ".$$$"))
      tickets.push_back(e.name);
  if (tickets.empty()) return;
  const std::string part = parts->Path() + fs::ChangeFileExt(tickets.front(), "");
  // A part still ending keeps its entry until its end has removed the parts
  // folder: while one is, the message is its. Otherwise this entry claims
  // the message's end.
  {
    std::lock_guard<std::mutex> lock(CountersLock());
    for (const std::string& t : tickets)
      if (IsInProgress(parts->Path() + fs::ChangeFileExt(t, ""))) return;
    AddToProgressList({info.Folder, part});
  }
  // Looked at again once claimed: the last part's end may have run meanwhile.
  if (parts->Has(tickets.front()) && config::IsFolderFreeOfDocuments(*parts)) {
    config::JobOptions job = FolderJobOf(info);
    job.InputFile = job.DocumentFile = part;
    job.JobTicketPath = part + ".$$$";
    job.InputFolder = fs::IncludeTrailingSlash(job.InputFolder);
    job.WatchedFolderHandle = watched;
    job.InputFolderHandle = parts;
    config::ParserId parserID;
    config::ReadJobFileIn(*parts, tickets.front(), job, parserID, config::TicketOrigin::Outside);
    // A part's ticket keeps its output folder as it stands (its message
    // wrote it without the keep-structure subfolder); nothing is made here.
    job.OutputFolderBase = job.OutputFolder = fs::IncludeTrailingSlash(job.OutputFolder);
    // Once: a ticket its end could not remove with the folder goes now.
    if (FinishLeftMessage(std::move(job))) parts->RemoveFile(tickets.front());
  }
  std::lock_guard<std::mutex> lock(CountersLock());
  RemoveFromProgressList(info.Folder, part);
}

}  // namespace kernel

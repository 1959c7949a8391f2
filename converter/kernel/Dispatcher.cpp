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
#include "platform/text.h"

namespace kernel {

namespace fs = platform::fs;
namespace text = platform::text;

namespace {

struct DispatchRow {
  const char* id;
  // Which setting enables the row; empty: always.
  enum Enable { kAlways, kToolkit, kXps, kApp } enable;
  const char* notEnabled;
};

const DispatchRow kRows[] = {
    {"PSPDF", DispatchRow::kAlways, ""},
    {"IMAGE/OCR", DispatchRow::kToolkit, "Varnel Image Engine is not enabled: "},
    {"XPS", DispatchRow::kXps, "Microsoft XPS Viewer is not installed: "},
    {"WORD", DispatchRow::kApp, "Microsoft Word parser is not enabled: "},
    {"EXCEL", DispatchRow::kApp, "Microsoft Excel parser is not enabled: "},
    {"POWERPOINT", DispatchRow::kApp, "Microsoft PowerPoint parser is not enabled: "},
    {"PUBLISHER", DispatchRow::kApp, "Microsoft Publisher parser is not enabled: "},
    {"ILLUSTRATOR", DispatchRow::kApp, "Adobe Illustrator parser is not enabled: "},
    {"WORDPERFECT", DispatchRow::kApp, "WordPerfect parser is not enabled: "},
    {"VISIO", DispatchRow::kApp, "MS Visio parser is not enabled: "},
    {"WORDPRO", DispatchRow::kApp, "WordPro parser is not enabled: "},
    {"HTML", DispatchRow::kApp, "HTML parser is not enabled: "},
    {"MSPROJECT", DispatchRow::kApp, "MS Project parser is not enabled: "},
    {"SOLIDWORKS", DispatchRow::kApp, "SolidWorks parser is not enabled: "},
    {"SNAPSHOT", DispatchRow::kApp, "SnapShot parser is not enabled: "},
    {"DESIGNREVIEW", DispatchRow::kApp, "Autodesk DesignReview parser is not enabled: "},
    {"CORELDRAW", DispatchRow::kApp, "CorelDraw parser is not enabled: "},
    {"INDESIGN", DispatchRow::kApp, "Adobe inDesign parser is not enabled: "},
    {"RTFTXT", DispatchRow::kAlways, ""},
    {"AUTOCAD", DispatchRow::kApp, "AutoCAD parser is not enabled: "},
    {"LOTUS123", DispatchRow::kApp, "Lotus 1-2-3 parser is not enabled: "},
    {"OPENOFFICE", DispatchRow::kApp, "OpenOffice parser is not enabled: "},
    {"EMAIL", DispatchRow::kApp, "EMAIL/MSG parser is not enabled: "},
    {"ZIP", DispatchRow::kAlways, ""},
    {"WINRAR", DispatchRow::kAlways, ""},
};

bool RowEnabled(const DispatchRow& row) {
  const auto s = config::Settings();
  switch (row.enable) {
    case DispatchRow::kAlways:
      return true;
    case DispatchRow::kToolkit:
      return s->ToolkitPresent;
    case DispatchRow::kXps:
      return s->XpsParserPresent;
    case DispatchRow::kApp: {
      const int kind = AppKindOfParser(row.id);
      return kind < config::kAppKindCount && s->App(config::AppKind(kind)).Enabled;
    }
  }
  return false;
}

}  // namespace

bool ParserKindEnabled(std::string_view parserID) {
  for (const DispatchRow& row : kRows)
    if (text::SameText(row.id, parserID)) return RowEnabled(row);
  return false;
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

void FailAsUnknown(config::JobOptions& job, const std::string& reason, const std::string& id, bool removalLine) {
  LogLine(reason + job.InputFile);
  const std::string input = job.InputFile;
  StartUnknownThread(job);
  if (removalLine) LogLine(input + " " + id, kQueueRemove);
}

void StartKind(const ParserFactory& factory, config::JobOptions job, const std::string& id, const std::string& extra) {
  std::shared_ptr<TSimpleThread> thread;
  std::string why = "no thread";
  try {
    thread = factory(job, extra);
  } catch (const std::exception& e) {
    why = e.what();
  }
  if (!thread) {
    // A kind that cannot be built fails the document with the reason.
    FailAsUnknown(job, "Unable to start the " + id + " parser (" + why + "): ", id, true);
    return;
  }
  StartParserThread(std::move(thread), id);
}

}  // namespace

void DispatchFile(const FileInfo& info, bool checkLock, HeldDocument document) {
  const std::string& path = info.FileName;
  // The document as the watcher opened it, never through a link: the work
  // copy, the original and a later error copy come from this descriptor,
  // whatever the path names by then. In cluster mode it also holds the
  // claim, a lock that others' probes see.
  struct Owned {
    int fd;
    ~Owned() {
      if (fd >= 0) ::close(fd);
    }
  } owned{document.fd};
  const Look before = LookAt(document.fd);
  if (!before.ok || !document.folder) return;

  // 2. the folder's settings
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

  // 3. kind
  const Classification c = ClassifyFile(document.fd, path, job);
  if (c.ParserID == "NOFILE") return;
  std::string parserID = c.ParserID;

  // 4-6. work folder, names, claim
  job.SourceLockHandle = -1;
  try {
    job.WorkFolder = config::GetWorkTempFolder() + config::NewGuidString() + "/";
  } catch (const std::exception& e) {
    LogLine(std::string("Unable to prepare the work folder: ") + e.what());
    return;
  }
  if (!fs::ForceDirectories(job.WorkFolder, 0700)) {
    LogLine("Unable to create the work folder " + job.WorkFolder + " for " + path);
    return;
  }
  job.JobTicketPath = path + ".$$$";
  job.DocumentFile = path;
  job.InputFile = path;
  if (checkLock && ::flock(document.fd, LOCK_EX | LOCK_NB) != 0) {
    fs::DeleteTree(job.WorkFolder);
    return;
  }
  job.SourceLockHandle = std::exchange(owned.fd, -1);
  job.WatchedFolderHandle = document.watched;
  job.InputFolderHandle = document.folder;
  auto giveUp = [&] {
    ::close(job.SourceLockHandle);
    fs::DeleteTree(job.WorkFolder);
  };

  // 7. the work copy; a document that changes meanwhile is not complete yet
  if (!(text::UpperCase(parserID) == "HTML" && !checkLock)) {
    const std::string copy = job.WorkFolder + fs::ExtractFileName(path);
    std::string why;
    if (fs::CopyWorkFile(job.SourceLockHandle, path, copy, &why)) {
      const Look after = LookAt(job.SourceLockHandle);
      if (!after.ok || after.size != before.size || after.mtimeNs != before.mtimeNs) {
        giveUp();
        return;
      }
      job.DocumentFile = copy;
    } else {
      LogLine("Unable to make the work copy of " + path + ": " + why);
    }
  }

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
  if (parserID != "INVALIDSIZE") LogLine(path + " " + parserID, kQueueAdd);

  // 12-15. folders
  job.OutputFolderBase = job.OutputFolder;
  job.ErrorFolderBase = job.ErrorFolder;
  const std::string sub = config::GetRelativeFolder(info.Folder.empty() ? job.InputFolder : fs::IncludeTrailingSlash(info.Folder), path);
  if (job.KDF) job.OutputFolder = fs::IncludeTrailingSlash(job.OutputFolder) + sub;
  // The originals folder as configured, and the subfolder below it that
  // its copy goes into, made from its descriptor.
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
      fs::ForceDirectories(job.OutputFolder);
  }

  // 16. An earlier result of the document's name stays until its successor
  // is written: the output pipeline replaces it by the rename that names
  // the new one, so a job that fails leaves it as it was. The error folder
  // keeps what it holds too: a copy there may be another document's of the
  // same name, and a new failure takes a free name.
  const std::string name = fs::ExtractFileName(path);

  // 17. the original, from the descriptor the work copy came from: written
  // here, flushed and named while the job runs
  if (!text::Trim(job.OrigFolder).empty()) {
    std::string why;
    std::optional<fs::JobFolder> folder = fs::MakeResultFolder(origBase, origBelow, &why);
    std::optional<fs::AtomicFile> copy;
    if (folder)
      copy = fs::PrepareDocumentCopy(job.SourceLockHandle, path, std::make_shared<const fs::JobFolder>(std::move(*folder)),
                                     name, &why);
    if (copy)
      CommitOriginalAlongside(job.WorkFolder, std::move(*copy), path);
    else
      LogLine("Unable to copy the original of " + path + ": " + why);
  }

  // 18.
  if (job.JobType == config::OutputFormat::PRINTER && job.PrintEngine == 1)
    job.JobType = config::OutputFormat::VRPRINT;

  // 19. the kind decision
  const std::string id = text::UpperCase(parserID);
  if ((id == "UNKNOWN" || id == "NONE") && job.ProcessAllFiles) {
    FailAsUnknown(job, "Unknown file type: ", parserID, true);
    return;
  }
  if (id == "INVALIDSIZE") {
    FailAsUnknown(job, "Invalid file size: ", parserID, false);
    return;
  }
  job.ParserID = parserID;
  bool listed = false;
  for (const config::TParserInfo& p : job.aparsers) {
    if (text::UpperCase(p.ParserID) == id) {
      job.ParserInfo = p;
      listed = true;
      break;
    }
  }
  if (!listed) config::GetDefaultParserInfo(id, job.ParserInfo);

  for (const DispatchRow& row : kRows) {
    if (id != row.id) continue;
    if (!RowEnabled(row)) {
      FailAsUnknown(job, row.notEnabled, parserID, true);
      return;
    }
    const ParserFactory factory = FindParserKind(row.id);
    if (!factory) {
      FailAsUnknown(job, "Unable to convert, no " + std::string(row.id) + " parser in this build: ", parserID, true);
      return;
    }
    LogLine("Checking file: " + path + " is " + c.DocumentType);
    StartKind(factory, std::move(job), row.id, c.Extra);
    return;
  }
  // A custom parser of the job's list (compared exactly).
  for (const config::TParserInfo& p : job.aparsers) {
    if (p.ParserID != parserID) continue;
    const ParserFactory factory = FindParserKind(kCustomParserRow);
    if (!factory) {
      FailAsUnknown(job, "Unable to convert, no " + parserID + " parser in this build: ", parserID, true);
      return;
    }
    LogLine("Checking file: " + path + " is " + c.DocumentType);
    StartKind(factory, std::move(job), parserID, c.Extra);
    return;
  }
  FailAsUnknown(job, "Unknown file type: ", parserID, true);
}

}  // namespace kernel

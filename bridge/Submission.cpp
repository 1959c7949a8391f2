#include "bridge/Submission.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "converter/config/FolderConfig.h"
#include "converter/config/JobParamNames.h"
#include "converter/config/JobTicket.h"
#include "converter/config/JobTicketReader.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/ResultName.h"
#include "converter/config/Utils.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/ini.h"
#include "platform/text.h"

namespace bridge {

namespace {

namespace fs = platform::fs;
namespace text = platform::text;

// The path as the system will reach it: absolute, "." and ".." removed and
// the links of its existing part followed, with a trailing "/".
std::string Resolved(const std::string& path) {
  const std::string p = fs::ResolvedPath(path);
  return p.empty() ? p : fs::IncludeTrailingSlash(p);
}

// A folder below a configured one: the configured folder is opened by its
// path as its administrator wrote it, and below it every name is reached
// from its descriptor, never through a link.
struct HeldPlace {
  std::string configured;  // as the settings name it
  std::string below;       // plain names joined by "/" (with a trailing "/"), or empty
  std::string Path() const { return below.empty() ? configured : fs::IncludeTrailingSlash(configured) + below; }
  std::optional<fs::JobFolder> Open() const {
    auto top = fs::JobFolder::OpenConfigured(configured);
    if (!top || below.empty()) return top;
    return top->OpenFolder(below);
  }
  // Made where missing, each level from the one above it.
  std::optional<fs::JobFolder> Make() const {
    auto top = fs::JobFolder::OpenConfigured(configured);
    return top ? top->MakeFolders(below, 0755) : std::nullopt;
  }
};

// Whether a regular file of that name lies in the place (a link is none).
bool HoldsFile(const HeldPlace& place, const std::string& name) {
  const std::optional<fs::JobFolder> folder = place.Open();
  const int fd = folder ? folder->OpenDocument(name) : -1;
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// The client's folder in the first watched folder that contains it, links
// resolved: that watched folder as configured and the rest below it.
std::optional<HeldPlace> FindInputPlace(std::string_view folder) {
  std::string t = text::Trim(folder);
  if (t.empty() || text::SameText(t, "default")) t = DefaultInputFolder();
  const std::string resolved = Resolved(t);
  if (resolved.empty()) return std::nullopt;
  config::inFoldersIDA list;
  config::ReadInputFolderList(list);
  for (const config::inFolderID& entry : list) {
    const std::string watched = Resolved(entry.Name);
    if (!watched.empty() && config::IsSameOrSubfolder(watched, resolved))
      return HeldPlace{fs::IncludeTrailingSlash(entry.Name), resolved.substr(watched.size())};
  }
  return std::nullopt;
}

bool ReadSettings(const config::inFolderID& entry, config::JobOptions& job) {
  try {
    config::ReadFolderConfig(config::FolderConfigFileName(entry.ID), job);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

enum class Result { Output, Error, Orig };

// The keep-structure flag as a job parameter overrides it.
bool KeepFlag(bool folderValue, const aparams& job, std::string_view name) {
  const std::string v = text::LowerCase(FindJobParam(job, name));
  if (v == "true" || v == "1") return true;
  if (v == "false" || v == "0") return false;
  return folderValue;
}

std::optional<HeldPlace> ResultPlace(const std::string& inputFolder, const aparams& job, Result which) {
  std::string f = ResolveInputFolder(inputFolder);
  if (f == kInvalidInputFolder) return std::nullopt;
  const char* flagName = which == Result::Output ? "KDF" : which == Result::Error ? "KEF" : "KOF";
  const char* paramName = which == Result::Output ? "OutputFolder" : which == Result::Error ? "ErrorFolder" : "OrigFolder";
  const std::string set = FindJobParam(job, paramName);
  const bool paramSet = set != kNotFound;
  config::inFoldersIDA list;
  config::ReadInputFolderList(list);
  HeldPlace result, last;
  size_t previous = list.size();
  for (int round = 0; round < 10; ++round) {
    size_t found = list.size();
    config::JobOptions settings;
    for (size_t i = 0; i < list.size(); ++i) {
      if (i == previous) continue;
      const std::string watched = Resolved(list[i].Name);
      if (watched.empty() || !config::IsSameOrSubfolder(watched, f)) continue;
      config::JobOptions s;
      if (!ReadSettings(list[i], s)) continue;
      settings = std::move(s);
      found = i;
      break;
    }
    if (found == list.size()) break;
    const bool keep = KeepFlag(which == Result::Output ? settings.KDF : which == Result::Error ? settings.KEF : settings.KOF,
                               job, flagName);
    std::string out = which == Result::Output ? settings.OutputFolder
                      : which == Result::Error ? settings.ErrorFolder
                                               : settings.OrigFolder;
    if (paramSet) out = set;
    result = {out, {}};
    if (keep) {
      const std::string rel = config::GetRelativeFolder(Resolved(list[found].Name), f);
      if (!out.empty() && !rel.empty() && rel != "/") result.below = rel;
    }
    if (which != Result::Output && !out.empty()) last = result;
    previous = found;
    if (out.empty()) break;
    f = Resolved(result.Path());
  }
  if (which != Result::Output && !last.configured.empty()) result = last;
  if (paramSet) result = {set, {}};
  return result;
}

std::string ResolveResultFolder(const std::string& inputFolder, const aparams& job, Result which) {
  const std::optional<HeldPlace> place = ResultPlace(inputFolder, job, which);
  return place ? place->Path() : std::string(kInvalidInputFolder);
}

bool ReadBoolParam(const aparams& job, std::string_view name, bool current) {
  const std::string v = FindJobParam(job, name);
  if (v == kNotFound) return current;
  const std::string l = text::LowerCase(text::Trim(v));
  if (l == "true") return true;
  if (l == "false") return false;
  if (auto n = text::TryStrToInt(l)) return *n != 0;
  return current;
}

// Copies the document's bytes under a hidden temporary name in the held
// folder and places it without replacing anything: -4 when a file of that
// name appeared meanwhile, -5 for any other failure.
int32_t PlaceCopy(const std::string& document, const std::shared_ptr<const fs::JobFolder>& folder,
                  const std::string& name) {
  const int in = fs::OpenRegularFile(document);
  if (in < 0) return -5;
  fs::WriteOptions options;
  options.newFileMode = 0666;
  options.keepExisting = true;
  fs::AtomicFile out(folder, name, options);
  bool ok = out.Open();
  std::vector<char> buffer(1 << 16);
  while (ok) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = out.Write(std::string_view(buffer.data(), size_t(n)));
  }
  ::close(in);
  if (!ok) return -5;
  if (out.Commit()) return 0;
  return errno == EEXIST ? -4 : -5;
}

}  // namespace

bool HasControlCharacter(std::string_view t) {
  for (unsigned char c : t)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

std::string DefaultInputFolder() { return config::ProgramPaths()->Path + "DEF_FOLDERS/IN/"; }

std::string ResolveInputFolder(std::string_view folder) {
  const std::optional<HeldPlace> place = FindInputPlace(folder);
  return place ? Resolved(place->configured) + place->below : std::string(kInvalidInputFolder);
}

config::JobOptions LoadFolderSettings(const std::string& folder) {
  config::JobOptions job;
  const std::string t = ResolveInputFolder(folder);
  if (t == kInvalidInputFolder) return job;
  config::inFoldersIDA list;
  config::ReadInputFolderList(list);
  for (const config::inFolderID& entry : list) {
    const std::string watched = Resolved(entry.Name);
    if (watched.empty() || !config::IsSameOrSubfolder(watched, t)) continue;
    ReadSettings(entry, job);
    break;
  }
  return job;
}

std::string ResolveOutputFolder(const std::string& inputFolder, const aparams& job) {
  return ResolveResultFolder(inputFolder, job, Result::Output);
}
std::string ResolveErrorFolder(const std::string& inputFolder, const aparams& job) {
  return ResolveResultFolder(inputFolder, job, Result::Error);
}
std::string ResolveOrigFolder(const std::string& inputFolder, const aparams& job) {
  return ResolveResultFolder(inputFolder, job, Result::Orig);
}

std::string ExpectedOutputName(const std::string& inputFolder, const std::string& document, const aparams& job) {
  config::JobOptions s = LoadFolderSettings(inputFolder);
  if (const std::string t = FindJobParam(job, "DocumentOutputFormat"); t != kNotFound) s.JobType = text::UpperCase(t);
  s.KOFE = ReadBoolParam(job, "KOFE", s.KOFE);
  s.MPTIFF = ReadBoolParam(job, "MPTIFF", s.MPTIFF);
  if (const std::string t = FindJobParam(job, "FileNameSuffix"); t != kNotFound) s.FileNameSuffix = t;
  s.InputFile = document;
  s.OutputBaseName = fs::ChangeFileExt(fs::ExtractFileName(document), "");
  // A result of numbered pages is there once its first page is.
  return config::NameResult(s).FirstFileName();
}

bool ResultFoldersHonoured(const std::string& inputFolder, const aparams& job) {
  const config::JobOptions folder = LoadFolderSettings(inputFolder);
  const std::vector<std::string> ownTrees{folder.OutputFolder, folder.ErrorFolder, folder.OrigFolder};
  std::vector<std::string> roots;
  bool rootsRead = false;
  for (const auto& [name, folderValue] : {std::pair<const char*, const std::string&>{"OutputFolder", folder.OutputFolder},
                                          {"ErrorFolder", folder.ErrorFolder},
                                          {"OrigFolder", folder.OrigFolder}}) {
    const std::string set = FindJobParam(job, name);
    if (set == kNotFound) continue;
    if (!rootsRead) roots = config::ReadTicketResultRoots();
    rootsRead = true;
    if (!config::TicketResultFolderHonoured(set, folderValue, ownTrees, roots)) return false;
  }
  return true;
}

void WriteSubmissionTicket(const std::string& ticket, const aparams& jobStore, const aparams& parser,
                           const aparams& addin) {
  // A ticket left by an earlier, failed submission is never merged into.
  if (!fs::DeleteFile(ticket) && errno != ENOENT)
    throw std::runtime_error("Unable to replace the job ticket " + ticket);
  if (jobStore.empty() && parser.empty() && addin.empty()) return;
  aparams job = jobStore;
  auto pair = [&](const char* first, const char* second, const char* key) {
    const std::string a = FindJobParam(job, first);
    const std::string b = FindJobParam(job, second);
    std::string t;
    if (a != kNotFound) t = a + "x";
    if (b != kNotFound) t = t.empty() ? "x" + b : t + b;
    if (!t.empty()) SetJobParam(job, key, t);
  };
  pair("DocumentResolutionH", "DocumentResolutionV", "DocumentResolution");
  pair("IMGWidth", "IMGHeight", "DocumentPaperSize");
  // The job's own entries in "JO", the others in their owner's section; the
  // ticket writer scrambles what every ticket keeps scrambled.
  std::vector<config::TicketValue> values;
  values.reserve(job.size() + parser.size() + addin.size());
  for (const param& p : job) values.push_back({std::string(config::kTicketJO), p.name, p.value});
  for (const aparams* owned : {&parser, &addin})
    for (const param& p : *owned) values.push_back({p.owner, p.name, p.value});
  platform::ini::TIniFile ini(ticket, /*secret=*/true);
  config::WriteTicketValues(ini, values);
}

int32_t SubmitDocument(const std::string& document, std::string_view inputFolder, const aparams& job,
                       const aparams& parser, const aparams& addin) {
  if (!fs::FileExists(document)) return -2;
  const std::optional<HeldPlace> place = FindInputPlace(inputFolder);
  if (!place) return -3;
  const std::string f = Resolved(place->configured) + place->below;
  // Refused here rather than redirected by the converter to the folder's own.
  if (!ResultFoldersHonoured(f, job)) return kResultFolderRefused;
  // The client's folder is made and entered from the watched folder's
  // descriptor, one name at a time, never through a link; the ticket and
  // the copy go into it as held, whatever its path names by then.
  std::optional<fs::JobFolder> made = place->Make();
  if (!made) return -5;
  const auto folder = std::make_shared<const fs::JobFolder>(std::move(*made));
  const std::string name = fs::ExtractFileName(document);
  if (folder->Has(name)) return -4;
  const std::string ticketName = text::TrimRight(name) + ".$$$";
  // A ticket left by an earlier, failed submission is never merged into.
  if (!folder->RemoveFile(ticketName))
    throw std::runtime_error("Unable to replace the job ticket " + folder->Path() + ticketName);
  // The ticket is written whole in a private folder of ours, then placed.
  const platform::ids::TempDir staging("tessa-submit");
  const std::string staged = staging / ticketName;
  WriteSubmissionTicket(staged, job, parser, addin);
  if (fs::FileExists(staged)) {
    const std::optional<std::string> bytes = fs::ReadFile(staged, config::kMaxTicketSize);
    fs::WriteOptions options;
    options.secret = true;
    fs::AtomicFile ticket(folder, ticketName, options);
    if (!bytes || !ticket.Open() || !ticket.Write(*bytes) || !ticket.Commit()) return -5;
  }
  const int32_t placed = PlaceCopy(document, folder, name);
  if (placed != 0) folder->RemoveFile(ticketName);
  return placed;
}

int32_t CheckDocumentStatus(const std::string& document, std::string_view inputFolder, const aparams& job) {
  const std::optional<HeldPlace> place = FindInputPlace(inputFolder);
  const std::string f = place ? Resolved(place->configured) + place->below : std::string(kInvalidInputFolder);
  const std::string name = fs::ExtractFileName(document);
  if (place) {
    const std::optional<fs::JobFolder> in = place->Open();
    if (in && in->Has(name)) return 2;
    const std::optional<HeldPlace> out = ResultPlace(f, job, Result::Output);
    if (out && !out->configured.empty() && HoldsFile(*out, ExpectedOutputName(f, document, job))) return 0;
  }
  int32_t status = 1;
  const std::optional<HeldPlace> e = place ? ResultPlace(f, job, Result::Error) : std::nullopt;
  if (e && !e->configured.empty()) {
    if (HoldsFile(*e, name)) return 1;
    status = -1;
  }
  const std::string ext = text::LowerCase(fs::ExtractFileExt(name));
  if ((ext == ".eml" || ext == ".msg") && status != 1) status = 0;
  return status;
}

}  // namespace bridge

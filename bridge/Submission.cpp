/*
 * Hands documents to the converter by copying them into a watched folder, and later reads their
 * fate from the folders. ResolveInputFolder turns the caller's folder into an absolute one inside
 * a watched folder, or into a marker text at which the callers stop. SubmitDocument then checks
 * the result folders, writes the ticket and places the copy last. CheckDocumentStatus looks in the
 * input, output and error folders in turn, using the job parameters to work out where the results
 * would be and what they would be called.
 */
#include "bridge/Submission.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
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
#include "platform/ini.h"
#include "platform/text.h"

namespace bridge {

namespace {

namespace fs = platform::fs;
namespace text = platform::text;
namespace stdfs = std::filesystem;

// The path as the system will reach it: absolute, "." and ".." removed and
// the links of its existing part followed, with a trailing "/".
std::string Resolved(const std::string& path) {
  // An empty result means the path could not be resolved, and callers take it as no match. The
  // trailing "/" lets them append a file name directly, as SubmitDocument does.
  if (path.empty()) return {};
  std::error_code ec;
  stdfs::path p = stdfs::absolute(path, ec);
  if (ec) return {};
  p = stdfs::weakly_canonical(p, ec);
  if (ec) return {};
  return fs::IncludeTrailingSlash(p.lexically_normal().string());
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
  // An unset parameter comes back as "not_found", which matches neither pair and so leaves the
  // folder's own flag in force.
  const std::string v = text::LowerCase(FindJobParam(job, name));
  if (v == "true" || v == "1") return true;
  if (v == "false" || v == "0") return false;
  return folderValue;
}

// Starts from the input folder and finds the first readable watched entry that contains it. That
// entry's result folder, plus the subfolder part when the keep flag is on, becomes the next folder
// to look up. The chain ends when no other entry contains the folder or when an entry names no
// result folder. For output the last link counts; for error and originals it is the last one that
// was not empty.
std::string ResolveResultFolder(const std::string& inputFolder, const aparams& job, Result which) {
  std::string f = ResolveInputFolder(inputFolder);
  if (f == kInvalidInputFolder) return f;
  const char* flagName = which == Result::Output ? "KDF" : which == Result::Error ? "KEF" : "KOF";
  const char* paramName = which == Result::Output ? "OutputFolder" : which == Result::Error ? "ErrorFolder" : "OrigFolder";
  const std::string set = FindJobParam(job, paramName);
  const bool paramSet = set != kNotFound;
  config::inFoldersIDA list;
  config::ReadInputFolderList(list);
  std::string result, last;
  size_t previous = list.size();
  for (int round = 0; round < 10; ++round) {
    size_t found = list.size();
    config::JobOptions settings;
    for (size_t i = 0; i < list.size(); ++i) {
      // Passing over the entry just used keeps a result folder that lies inside its own watched
      // folder from being followed back into it. Longer circles are ended by the limit of 10
      // rounds.
      if (i == previous) continue;
      const std::string watched = Resolved(list[i].Name);
      if (watched.empty() || !config::IsSameOrSubfolder(watched, f)) continue;
      // A new record for each entry, so a read that fails part way leaves nothing behind for the
      // next one.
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
    result = out;
    if (keep) {
      // For a watched folder "/in/" and a document folder "/in/a/", the part for "a" is added
      // below the result folder.
      const std::string rel = config::GetRelativeFolder(Resolved(list[found].Name), f);
      if (!result.empty() && !rel.empty() && rel != "/") result = fs::IncludeTrailingSlash(result) + rel;
    }
    if (which != Result::Output && !result.empty()) last = result;
    previous = found;
    if (result.empty()) break;
    f = Resolved(result);
  }
  if (which != Result::Output && !last.empty()) result = last;
  // A set parameter is returned as written, without the subfolder part. BeginConvertFile therefore
  // adds its GUID subfolder itself.
  if (paramSet) result = set;
  return result;
}

bool ReadBoolParam(const aparams& job, std::string_view name, bool current) {
  const std::string v = FindJobParam(job, name);
  if (v == kNotFound) return current;
  const std::string l = text::LowerCase(text::Trim(v));
  if (l == "true") return true;
  if (l == "false") return false;
  // Whole numbers other than 0 count as true, so "2" is true; any other text, such as "yes",
  // leaves current in force.
  if (auto n = text::TryStrToInt(l)) return *n != 0;
  return current;
}

bool PathExists(const std::string& path) {
  struct stat st{};
  // lstat does not follow links, so a dangling link of that name also counts as present.
  return ::lstat(path.c_str(), &st) == 0;
}

// Copies the document's bytes under a hidden temporary name in the folder and
// places it without replacing anything: -4 when a file of that name appeared
// meanwhile, -5 for any other failure.
int32_t PlaceCopy(const std::string& document, const std::string& target) {
  const int in = fs::OpenRegularFile(document);
  if (in < 0) return -5;
  fs::WriteOptions options;
  options.newFileMode = 0666;
  options.keepExisting = true;
  fs::AtomicFile out(target, options);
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
  // The input was closed before Commit, so errno here is the one Commit left.
  return errno == EEXIST ? -4 : -5;
}

}  // namespace

bool HasControlCharacter(std::string_view t) {
  // The unsigned type matters: as signed values, UTF-8 bytes from 0x80 up would be negative and
  // count as below 0x20.
  for (unsigned char c : t)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

std::string DefaultInputFolder() { return config::ProgramPaths()->Path + "DEF_FOLDERS/IN/"; }

std::string ResolveInputFolder(std::string_view folder) {
  std::string t = text::Trim(folder);
  if (t.empty() || text::SameText(t, "default")) t = DefaultInputFolder();
  const std::string resolved = Resolved(t);
  if (resolved.empty()) return std::string(kInvalidInputFolder);
  config::inFoldersIDA list;
  config::ReadInputFolderList(list);
  for (const config::inFolderID& entry : list) {
    // Both sides are resolved, so a link or ".." in the configured folder does not spoil the
    // comparison.
    const std::string watched = Resolved(entry.Name);
    if (!watched.empty() && config::IsSameOrSubfolder(watched, resolved)) return resolved;
  }
  return std::string(kInvalidInputFolder);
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
    // The search ends at the first entry that contains the folder, even when its settings cannot
    // be read; ResolveResultFolder goes on to the next entry in that case.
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
  if (::unlink(ticket.c_str()) != 0 && errno != ENOENT)
    throw std::runtime_error("Unable to replace the job ticket " + ticket);
  if (jobStore.empty() && parser.empty() && addin.empty()) return;
  aparams job = jobStore;
  // Joins two parameters into one: 300 and 600 give "300x600", the first alone "300x", the second
  // alone "x600". The result replaces a value set directly under key, but only in the copy, so the
  // caller's store stays as it was.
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
  const std::string f = ResolveInputFolder(inputFolder);
  if (f == kInvalidInputFolder) return -3;
  // Refused here rather than redirected by the converter to the folder's own.
  if (!ResultFoldersHonoured(f, job)) return kResultFolderRefused;
  const std::string name = fs::ExtractFileName(document);
  const std::string target = f + name;
  // Has to come before the ticket is written: WriteSubmissionTicket deletes a ticket of that name,
  // which could belong to the document still waiting here.
  if (PathExists(target)) return -4;
  if (!fs::ForceDirectories(f)) return -5;
  const std::string ticket = f + text::TrimRight(name) + ".$$$";
  // The ticket goes first so that it is already there when the document appears. If the copy then
  // fails, the ticket is removed again.
  WriteSubmissionTicket(ticket, job, parser, addin);
  const int32_t placed = PlaceCopy(document, target);
  if (placed != 0) ::unlink(ticket.c_str());
  return placed;
}

int32_t CheckDocumentStatus(const std::string& document, std::string_view inputFolder, const aparams& job) {
  const std::string f = ResolveInputFolder(inputFolder);
  const std::string name = fs::ExtractFileName(document);
  // A document still in the input folder is pending, whatever older results lie in the other
  // folders.
  if (f != kInvalidInputFolder && PathExists(f + name)) return 2;
  if (f != kInvalidInputFolder) {
    const std::string out = ResolveOutputFolder(f, job);
    if (!out.empty() && out != kInvalidInputFolder &&
        fs::FileExists(fs::IncludeTrailingSlash(out) + ExpectedOutputName(f, document, job)))
      return 0;
  }
  // Without a known error folder, a missing output counts as failed. With one, a document found
  // there is failed and one found nowhere is unknown.
  int32_t status = 1;
  const std::string e = f == kInvalidInputFolder ? std::string() : ResolveErrorFolder(f, job);
  if (!e.empty() && e != kInvalidInputFolder) {
    if (fs::FileExists(fs::IncludeTrailingSlash(e) + name)) return 1;
    status = -1;
  }
  const std::string ext = text::LowerCase(fs::ExtractFileExt(name));
  // For mail files the unknown case counts as converted: "letter.eml" with an error folder but no
  // copy in it gives 0 instead of -1.
  if ((ext == ".eml" || ext == ".msg") && status != 1) status = 0;
  return status;
}

}  // namespace bridge

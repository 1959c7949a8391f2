// Folder, file and stream helpers of Utils.h. Walks use lstat semantics
// throughout: a symbolic link is an entry of its own, never the place it names.
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"

#include "platform/fs.h"
#include "platform/text.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace config {

namespace stdfs = std::filesystem;
using platform::fs::ExcludeTrailingSlash;
using platform::fs::IncludeTrailingSlash;

namespace {

using Entry = platform::fs::JobFolder::Entry;

// Entries of a real folder (not a link to one), without "." and "..".
std::vector<Entry> ListEntries(const std::string& folder, bool& ok) {
  // Stays false when the folder cannot be opened, so the caller can tell an unreadable folder from
  // an empty one. The trailing slash goes first because with it the system would resolve a link at
  // the end of the path.
  ok = false;
  const auto held = platform::fs::JobFolder::Open(ExcludeTrailingSlash(folder));
  return held ? held->List(&ok) : std::vector<Entry>{};
}

// "*.*" is the everything mask of the original file dialogs and must also take
// names without a dot. Masks filter by extension, which compares ignoring case.
bool MatchesMask(const std::string& name, const std::string& mask) {
  // Handled apart from fnmatch, for which "*.*" needs a dot and would pass over a name like
  // "README".
  if (mask.empty() || mask == "*.*" || mask == "*") return true;
  return fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

}  // namespace

// Copies what it can: a failed entry turns the result false, but the entries after it are still
// tried.
bool CopyFolderTree(const std::string& source, const std::string& target, const std::string& mask) {
  const std::string src = IncludeTrailingSlash(stdfs::path(source).lexically_normal().string());
  const std::string dst = IncludeTrailingSlash(stdfs::path(target).lexically_normal().string());
  // Refuses a target equal to the source or below it, since the walk would then meet its own
  // copies: "/a/" against "/a/b/" is refused, "/a/" against "/ab/" is not. Both paths were
  // normalised above so that ".." parts cannot hide such a case.
  if (src.empty() || dst.empty() || dst.compare(0, src.size(), src) == 0) return false;
  if (!platform::fs::ForceDirectories(dst)) return false;
  bool ok = false;
  const std::vector<Entry> entries = ListEntries(src, ok);
  for (const Entry& e : entries) {
    if (e.folder) {
      // The mask selects files of the top folder; subfolders are copied whole. The call stands
      // before "&& ok" so that an earlier failure does not skip it.
      ok = CopyFolderTree(src + e.name, dst + e.name, "*.*") && ok;
    } else if (e.file && MatchesMask(e.name, mask)) {
      ok = platform::fs::CopyDocument(src + e.name, dst + e.name) && ok;
    }
    // Links and special files are not copied: a link could carry the copy
    // out of the tree it belongs to.
  }
  return ok;
}

namespace {

// Folder trees deeper than this are not copied further.
constexpr int kMaxCopyDepth = 64;

// Source entries are opened through the held folder, while the target is a plain path that must
// end with "/" because names are appended directly.
bool CopyHeldTree(const platform::fs::JobFolder& source, const std::string& dst, const std::string& mask, int depth) {
  // The top folder has depth 0, so level 64 is still copied and level 65 makes the whole result
  // false. Mode 0700 asks for folders that just the owner can enter.
  if (depth > kMaxCopyDepth || !platform::fs::ForceDirectories(dst, 0700)) return false;
  bool ok = false;
  const std::vector<platform::fs::JobFolder::Entry> entries = source.List(&ok);
  for (const auto& e : entries) {
    if (e.folder) {
      std::optional<platform::fs::JobFolder> sub = source.OpenFolder(e.name);
      ok = sub && CopyHeldTree(*sub, dst + e.name + "/", "*.*", depth + 1) && ok;
    } else if (e.file && MatchesMask(e.name, mask)) {
      // The file is read through this descriptor; the path passed along with it is built from the
      // source folder and the name. A file that cannot be opened counts as a failure.
      const int fd = source.OpenDocument(e.name);
      ok = fd >= 0 && platform::fs::CopyWorkFile(fd, source.Path() + e.name, dst + e.name) && ok;
      if (fd >= 0) ::close(fd);
    }
    // Links and special files are not copied, and a name exchanged for one
    // meanwhile is not opened.
  }
  return ok;
}

// Like CopyHeldTree, but the target is a held folder too, so subfolders on both sides are opened
// from their parents. The target is shared because the prepared copy of a file is given it as
// well.
bool CopyHeldTreeInto(const platform::fs::JobFolder& source, const std::shared_ptr<const platform::fs::JobFolder>& target,
                      const std::string& mask, int depth) {
  if (depth > kMaxCopyDepth) return false;
  bool ok = false;
  const std::vector<platform::fs::JobFolder::Entry> entries = source.List(&ok);
  for (const auto& e : entries) {
    if (e.folder) {
      std::optional<platform::fs::JobFolder> sub = source.OpenFolder(e.name);
      // An existing subfolder is reused, so a tree can be merged into an earlier result; a new one
      // gets 0755 so that others can read it.
      std::optional<platform::fs::JobFolder> into = target->Has(e.name) ? target->OpenFolder(e.name)
                                                                         : target->MakeFolder(e.name, 0755);
      ok = sub && into &&
           CopyHeldTreeInto(*sub, std::make_shared<const platform::fs::JobFolder>(std::move(*into)), "*.*", depth + 1) &&
           ok;
    } else if (e.file && MatchesMask(e.name, mask)) {
      const int fd = source.OpenDocument(e.name);
      std::optional<platform::fs::AtomicFile> copy;
      // The copy is prepared first and takes its place under the final name with Commit. An empty
      // result, from a failed open or a failed preparation, makes the tree's result false.
      if (fd >= 0) copy = platform::fs::PrepareDocumentCopy(fd, source.Path() + e.name, target, e.name);
      if (fd >= 0) ::close(fd);
      ok = copy && copy->Commit() && ok;
    }
  }
  return ok;
}

}  // namespace

bool CopyFolderTree(const platform::fs::JobFolder& source, const std::string& target, const std::string& mask) {
  const std::string dst = IncludeTrailingSlash(stdfs::path(target).lexically_normal().string());
  return !dst.empty() && CopyHeldTree(source, dst, mask, 0);
}

bool CopyFolderTree(const platform::fs::JobFolder& source, const std::shared_ptr<const platform::fs::JobFolder>& target,
                    const std::string& mask) {
  return target && CopyHeldTreeInto(source, target, mask, 0);
}

// Opens the folder and its parent, then leaves the removal to the overload for held folders. If
// either cannot be opened, for example because the folder is already gone, nothing is removed.
void DeleteFolderTree(const std::string& folder, bool recursive) {
  const std::string dir = ExcludeTrailingSlash(folder);
  auto held = platform::fs::JobFolder::Open(dir);
  auto parent = platform::fs::JobFolder::OpenConfigured(platform::fs::ExtractFilePath(dir));
  if (held && parent) DeleteFolderTree(*parent, platform::fs::ExtractFileName(dir), *held, recursive);
}

void DeleteFolderTree(const platform::fs::JobFolder& parent, const std::string& name,
                      const platform::fs::JobFolder& folder, bool recursive) {
  parent.RemoveHeldFolder(name, folder, recursive);
}

TStringArray ListFiles(const std::string& folder, const std::string& mask) {
  const auto held = platform::fs::JobFolder::Open(ExcludeTrailingSlash(folder));
  return held ? ListFiles(*held, mask) : TStringArray{};
}

TStringArray ListFiles(const platform::fs::JobFolder& folder, const std::string& mask) {
  TStringArray names;
  for (const Entry& e : folder.List())
    if (e.file && MatchesMask(e.name, mask)) names.push_back(e.name);
  // A directory listing has no dependable order; sorting gives callers the same sequence for the
  // same files.
  std::sort(names.begin(), names.end());
  return names;
}

// For the prefix "m" the list is "m_body.pdf", "m_body.html.pdf", "m_body.rtf.pdf",
// "body.rtf.pdf", "body.html.pdf". The last two leave the prefix out, and the order is the order
// of the search.
std::vector<std::string> MessageBodyResultNames(const std::string& prefix) {
  const std::string body = "body.html";
  using platform::fs::ChangeFileExt;
  return {prefix + "_" + ChangeFileExt(body, ".pdf"), prefix + "_" + body + ".pdf",
          prefix + "_" + ChangeFileExt(body, ".rtf") + ".pdf", ChangeFileExt(body, ".rtf") + ".pdf", body + ".pdf"};
}

bool IsFolderFreeOfDocuments(const std::string& folder) {
  auto held = platform::fs::JobFolder::Open(ExcludeTrailingSlash(folder));
  // errno must be read right after Open, before another call can change it. A folder that exists
  // but cannot be opened counts as not free.
  if (!held) return errno == ENOENT;
  return IsFolderFreeOfDocuments(*held);
}

bool IsFolderFreeOfDocuments(const platform::fs::JobFolder& folder) {
  bool ok = false;
  const std::vector<platform::fs::JobFolder::Entry> entries = folder.List(&ok);
  // A listing that failed may have left documents out, so the folder is not reported as free.
  if (!ok) return false;
  for (const auto& e : entries) {
    // Stands before the folder test, so a hidden subfolder does not count as a document either.
    if (e.name.starts_with('.')) continue;  // hidden
    if (!e.file) return false;
    if (!platform::text::SameText(platform::fs::ExtractFileExt(e.name), ".$$$")) return false;
    // The split lock has the ticket extension itself and would pass the test above, so it needs
    // its own.
    if (platform::text::SameText(e.name, kSplitLockFile)) return false;
  }
  return true;
}

bool ClearFileAttributes(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_mode & S_IWUSR) return true;
  // Keeps the other permission bits and adds the owner's write bit: 0444 becomes 0644.
  return fchmod(fd, (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool IsFileNonEmpty(const std::string& file) {
  const int fd = platform::fs::OpenRegularFile(file);
  if (fd < 0) return false;
  struct stat st{};
  const bool ok = fstat(fd, &st) == 0 && st.st_size != 0;
  close(fd);
  return ok;
}

// The slash added to both sides makes the comparison end at a folder boundary: "/In/" differs from
// "/Input/" at the fourth character. Equal folders give true, an empty folder gives false.
bool IsSameOrSubfolder(const std::string& folder, const std::string& candidate) {
  const std::string f = IncludeTrailingSlash(folder);
  const std::string c = IncludeTrailingSlash(candidate);
  if (f.empty() || c.size() < f.size()) return false;
  return c.compare(0, f.size(), f) == 0;
}

// With base "/data/in/" and file "/data/in/a/b.pdf" the result is "a/". A file directly in base
// and a file outside it both give empty text, so the caller cannot tell them apart by the result.
std::string GetRelativeFolder(const std::string& base, const std::string& file) {
  const std::string folder = platform::fs::ExtractFilePath(file);
  if (folder == base || folder.size() < base.size() || folder.compare(0, base.size(), base) != 0) return {};
  return folder.substr(base.size());
}

std::string GetStampFolder(const std::string& stampFile) {
  if (!platform::fs::ExtractFilePath(stampFile).empty()) return {};
  return ProgramPaths()->Path + "configs/stamps/";
}

namespace {
bool NamesNoCoverPage(std::string_view value) {
  const std::string v = platform::text::Trim(value);
  return v.empty() || platform::text::SameText(v, "none") || platform::text::SameText(v, "(None)");
}
}  // namespace

bool IsCoverPageSetting(std::string_view value) {
  // A slash would lead out of the cover page folder, and a NUL would end the path early in a
  // system call. The words for no cover page pass this test as bare names.
  return value.find('/') == std::string_view::npos && value.find('\0') == std::string_view::npos;
}

std::string CoverPageFile(std::string_view value) {
  if (NamesNoCoverPage(value) || !IsCoverPageSetting(value)) return {};
  const std::string resources = ProgramPaths()->RES_PATH;
  // Without a resource path the name would become relative to the current folder, so empty text is
  // returned instead.
  return resources.empty() ? std::string() : resources + "coverpages/" + platform::text::Trim(value) + ".cov";
}

// ---- small text files and streams ------------------------------------------------------

bool WriteTextFile(const std::string& file, std::string_view text) { return platform::fs::WriteFile(file, text); }

bool AppendUtf8Line(const std::string& file, std::string_view text) {
  // O_APPEND places each write at the current end of the file, even with several writers, and
  // O_NOFOLLOW makes the open fail when the name is a link.
  const int fd = platform::fs::OpenFile(file, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  const bool written = AppendUtf8Line(fd, text);
  close(fd);
  return written;
}

bool AppendUtf8Line(int fd, std::string_view text) {
  // Text and line end are joined first so that they go out in one write; the loop goes on after a
  // short write or an interrupting signal.
  std::string line(text);
  line += "\r\n";
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  return done == line.size();
}

// Reads up to count bytes, then compares upper-case copies. For a file starting with "%PDF-", the
// text "pdf" is found at index 1 and gives 2; a count of 5000 is lowered to 4097.
int DescriptorContainsText(int fd, int64_t /*offset*/, int count, std::string_view text) {
  constexpr int kMaxCount = 4097;
  if (text.empty() || count <= 0) return 0;
  count = std::min(count, kMaxCount);
  std::string bytes(size_t(count), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    // pread takes its own position and leaves the descriptor's alone. A short file ends the loop
    // early, and the search covers the bytes read so far.
    const ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  bytes.resize(got);
  // Changes ASCII letters without asking the locale, so the bytes of UTF-8 sequences stay as they
  // are.
  auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
  for (char& c : bytes) c = c == '\0' ? ' ' : upper(c);
  std::string sought(text);
  for (char& c : sought) c = upper(c);
  const size_t at = bytes.find(sought);
  return at == std::string::npos ? 0 : int(at + 1);
}

}  // namespace config

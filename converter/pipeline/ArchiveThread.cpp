/*
 * Unpacks a ZIP or RAR archive that arrived as a job and puts the documents in it back into the
 * input folder as new jobs. Execute drives the steps in order: copy the archive's ticket, narrow
 * the limits by what an outer archive left, unpack into a staging folder below the work folder,
 * write a ticket for archives found inside, then place the files. Nothing reaches the input folder
 * until the whole archive has unpacked, and a placement that fails halfway is undone. Depth,
 * entries and bytes still allowed travel from an outer archive to its inner ones through a section
 * of the ticket.
 */
#include "converter/pipeline/ArchiveThread.h"

#include "converter/config/JobTicketReader.h"
#include "converter/config/ProgramSettings.h"
#include "converter/kernel/JobEnd.h"
#include "converter/kernel/Log.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/text.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

namespace pipeline {

namespace fs = platform::fs;
namespace text = platform::text;

namespace {

// Appended to the whole file name, extension included: the ticket of a.doc is a.doc.$$$.
constexpr const char* kTicketExt = ".$$$";
// The ticket section that carries an outer archive's allowance.
constexpr const char* kAllowanceSection = "Archive";

// Lets every early return in UnpackArchive release the reader; archive_read_free also closes the
// file it has open.
struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// The size test comes first because the subtraction would wrap around for a string shorter than
// the tail.
bool EndsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The entry's name as a relative path of plain components, or false when it
// names a place outside its folder. Folder parts are kept or dropped.
bool EntryRelativeName(std::string raw, bool keepFolders, std::string& out, std::string& why) {
  for (char& c : raw)
    if (c == '\\') c = '/';  // archives made on Windows separate folders with backslashes
  if (raw.empty()) {
    why = "an entry without a name";
    return false;
  }
  // Tested after the backslashes are turned, so a leading backslash or a \\server\share name is
  // refused here too.
  if (raw[0] == '/') {
    why = "an absolute entry name: " + raw;
    return false;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  // Runs up to and including the end of the string, where the last part may be empty. Empty and
  // "." parts are skipped, so "a//./b/" gives the parts a and b.
  while (start <= raw.size()) {
    size_t end = raw.find('/', start);
    if (end == std::string::npos) end = raw.size();
    const std::string part = raw.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // Refused wherever it stands, even in "a/../b", which would stay inside its folder.
    if (part == "..") {
      why = "an entry leaving its folder: " + raw;
      return false;
    }
    // Only the first part kept can be a drive: "C:/x" is refused, while "a/C:/x" is not caught by
    // this test.
    if (parts.empty() && part.size() == 2 && part[1] == ':' && std::isalpha(static_cast<unsigned char>(part[0]))) {
      why = "an absolute entry name: " + raw;
      return false;
    }
    parts.push_back(part);
  }
  // A name such as "./" means the folder itself. It passes with an empty result; the caller skips
  // it for a folder entry and refuses it for a file.
  if (parts.empty()) {
    out.clear();
    return true;
  }
  // Keeps the last part only, so "a/b/c.doc" becomes "c.doc".
  if (!keepFolders) parts.erase(parts.begin(), parts.end() - 1);
  out.clear();
  for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
  if (EndsWith(out, kTicketExt)) {
    // A ticket carried in an archive would be laid over another document's job.
    why = "a ticket inside the archive: " + raw;
    return false;
  }
  return true;
}

// Makes the folders of rel below the job's own staging folder one by one;
// an existing part must be a real folder, never a link.
bool MakeFoldersInside(const std::string& base, const std::string& rel, mode_t mode, std::string& why) {
  // Only text before a slash is made into a folder; the last part is the file's own name. For
  // "a/b/c.doc" the folders are base/a and base/a/b.
  std::string path = fs::IncludeTrailingSlash(base);
  size_t start = 0;
  for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', start)) {
    path += rel.substr(start, slash - start);
    start = slash + 1;
    struct stat st {};
    // lstat looks at the link itself, so a link that points to a folder fails the S_ISDIR test
    // below.
    if (::lstat(path.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        why = "not a folder: " + path;
        return false;
      }
    } else if (!fs::MakeFolder(path, mode)) {
      why = "cannot make folder " + path + ": " + std::strerror(errno);
      return false;
    }
    path += '/';
  }
  return true;
}

using HeldFolder = std::shared_ptr<const fs::JobFolder>;

// What a placement made in the input folder, undone in reverse order: a
// file (folder and name), or a subfolder (its parent, name and the folder).
struct Placed {
  // The shared pointer keeps the parent folder held until the undo may need it, whatever happens
  // to its path meanwhile.
  HeldFolder in;
  std::string name;
  // Null for a file; this is how the undo tells the two kinds apart.
  HeldFolder folder;
};

// The folder of rel below the held input folder: each level a real folder
// already there (whoever made it) or made now, each reached from the one
// above it, never through a link. The levels made are noted in placed.
HeldFolder FolderInside(HeldFolder base, const std::string& rel, std::vector<Placed>& placed, std::string& why) {
  // Each turn moves base one level down. A rel without a slash makes no turn, and the input folder
  // itself is returned.
  size_t start = 0;
  for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', start)) {
    const std::string name = rel.substr(start, slash - start);
    start = slash + 1;
    const bool there = base->Has(name);
    std::optional<fs::JobFolder> next = there ? base->OpenFolder(name) : base->MakeFolder(name, 0755, &why);
    if (!next) {
      // MakeFolder was handed why and OpenFolder was not, so the reason is filled in here for the
      // second case only.
      if (there) why = "not a folder: " + base->Path() + name;
      return nullptr;
    }
    auto held = std::make_shared<const fs::JobFolder>(std::move(*next));
    // Only levels made by this call are noted, so an undo leaves folders alone that were there
    // before.
    if (!there) placed.push_back({base, name, held});
    base = std::move(held);
  }
  return base;
}

// Copies a file of the staging folder (or a ticket of the work folder) in
// under a name that is free, never replacing anything: a ticket whole and
// private, a document as a document.
bool CopyIn(const std::string& source, const HeldFolder& folder, const std::string& name, bool ticket,
            std::string& why) {
  bool existed = false;
  if (ticket) {
    const std::optional<std::string> bytes = fs::ReadFile(source, config::kMaxTicketSize, &why);
    fs::WriteOptions options;
    options.secret = true;
    options.keepExisting = true;
    fs::AtomicFile file(folder, name, options);
    // The chain stops at the first failure: if the ticket could not be read within kMaxTicketSize,
    // no file is opened in the target folder.
    return bytes && file.Open(&why) && file.Write(*bytes, &why) && file.CommitNoReplace(&existed, &why);
  }
  const int fd = fs::OpenRegularFile(source, &why, /*noFollow=*/true);
  if (fd < 0) return false;
  std::optional<fs::AtomicFile> copy = fs::PrepareDocumentCopy(fd, source, folder, name, &why);
  ::close(fd);
  return copy && copy->CommitNoReplace(&existed, &why);
}

// libarchive reports a base format with variant bits below it; the mask drops the variant. The
// format is known only once a header has been read.
bool IsRar(archive* a) {
  const int base = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
  return base == ARCHIVE_FORMAT_RAR || base == ARCHIVE_FORMAT_RAR_V5;
}

}  // namespace

// Writes the entries to the staging folder and returns their relative names with what is left of
// the allowance. Any entry that is refused fails the whole archive; files already written then
// stay in the staging folder, but none is listed.
UnpackResult UnpackArchive(const UnpackRequest& request) {
  UnpackResult result;
  const ArchiveLimits& lim = request.limits;
  // An empty callback means there is no time limit.
  const auto keepGoing = [&] { return !request.keepGoing || request.keepGoing(); };
  // The code is chosen at the moment of failure: once the time is up or a stop was asked for, any
  // failure is reported as timed out, whatever its reason says.
  const auto fail = [&](std::string why) {
    result.code = keepGoing() ? -1 : kernel::kResultTimedOut;
    result.why = std::move(why);
    result.files.clear();
    return result;
  };

  struct stat ast {};
  if (::stat(request.archive.c_str(), &ast) != 0 || !S_ISREG(ast.st_mode)) return fail("the archive cannot be read");
  // Small archives get the flat allowance, larger ones a multiple of their size, and maxTotalSize
  // caps both. With an allowance of 1,000,000 and a ratio of 100, an archive of 5,000 bytes may
  // unpack to 1,000,000 and one of 50,000 bytes to 5,000,000.
  uint64_t allowed = std::max<uint64_t>(lim.ratioAllowance, uint64_t(ast.st_size) * lim.maxRatio);
  if (allowed > lim.maxTotalSize) allowed = lim.maxTotalSize;

  ArchivePtr a(archive_read_new());
  if (!a) return fail("out of memory");
  // Only the formats of the expected kind are registered, so an archive of another kind fails as
  // unreadable or damaged.
  if (request.rar) {
    archive_read_support_format_rar(a.get());
    archive_read_support_format_rar5(a.get());
  } else {
    archive_read_support_format_zip(a.get());
  }
  if (!request.password.empty()) archive_read_add_passphrase(a.get(), request.password.c_str());
  if (archive_read_open_filename(a.get(), request.archive.c_str(), 64 * 1024) != ARCHIVE_OK)
    return fail(std::string("not a readable archive: ") + (archive_error_string(a.get()) ?: ""));

  uint64_t entries = 0;
  uint64_t total = 0;
  std::set<std::string> seen;
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    if (!keepGoing()) return fail("the time limit was reached");
    archive_entry* e = nullptr;
    const int rc = archive_read_next_header(a.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    // A warning still leaves a usable entry; every other code ends the job.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
      return fail(std::string("damaged archive: ") + (archive_error_string(a.get()) ?: ""));
    // Folder entries count as well, since the count is taken before the entry's type is looked at.
    if (++entries > lim.maxEntries) return fail("more than " + std::to_string(lim.maxEntries) + " entries");

    const char* name = archive_entry_pathname_utf8(e);
    // The UTF-8 form is missing when the name cannot be converted; the name as stored is used
    // then.
    if (!name) name = archive_entry_pathname(e);
    std::string rel, why;
    if (!EntryRelativeName(name ? name : "", request.keepFolders, rel, why)) return fail(why);
    const mode_t type = archive_entry_filetype(e);
    // The name cannot be null from here on: a missing one was passed on as empty and refused just
    // above. Hard links are asked for separately because they do not show in the file type.
    if (archive_entry_hardlink(e) || type == AE_IFLNK) return fail("a link entry: " + std::string(name));
    // Folders are made when a file needs them, so a folder without files leaves no trace.
    if (type == AE_IFDIR) continue;
    if (type != AE_IFREG) return fail("an entry that is no file: " + std::string(name));
    if (rel.empty()) return fail("an entry without a name");
    if (IsRar(a.get()) && archive_entry_is_encrypted(e))  // this build cannot decrypt RAR
      return fail("an encrypted RAR archive");
    // An early refusal that saves unpacking. The declared size may be absent or too small, so the
    // loop below counts the real bytes as well.
    if (archive_entry_size_is_set(e)) {
      const uint64_t declared = uint64_t(std::max<la_int64_t>(0, archive_entry_size(e)));
      if (declared > lim.maxEntrySize || total + declared > allowed)
        return fail("an entry too large to unpack: " + rel);
    }

    if (!MakeFoldersInside(request.staging, rel, 0700, why)) return fail(why);
    const std::string target = fs::IncludeTrailingSlash(request.staging) + rel;
    // O_NOFOLLOW makes the open fail if the last part of the path is a link; MakeFoldersInside has
    // checked the parts above it.
    const int fd = fs::OpenFile(target, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail("cannot write " + rel + ": " + std::strerror(errno));
    uint64_t size = 0;
    std::string error;
    // Failures set error and break instead of returning, so that fd is closed on every way out.
    for (unsigned chunk = 0;; ++chunk) {
      const la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0) {
        error = std::string("cannot unpack ") + rel + ": " + (archive_error_string(a.get()) ?: "");
        break;
      }
      size += uint64_t(n);
      total += uint64_t(n);
      // Checked before the block is written, so bytes beyond the limit do not reach the disk.
      if (size > lim.maxEntrySize || total > allowed) {
        error = "an entry too large to unpack: " + rel;
        break;
      }
      // Asks after every 16th block, that is at most 4 MiB of data between two checks within one
      // entry.
      if (chunk % 16 == 15 && !keepGoing()) {
        error = "the time limit was reached";
        break;
      }
      // write may take only part of the block; off moves on by what was taken until all n bytes
      // are out.
      for (la_ssize_t off = 0; off < n && error.empty();) {
        const ssize_t w = ::write(fd, buffer.data() + off, size_t(n - off));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) error = "cannot write " + rel + ": " + std::strerror(errno);
        else off += w;
      }
      if (!error.empty()) break;
    }
    // close can report a write that failed late. An earlier error is kept, as it is nearer to the
    // cause.
    if (::close(fd) != 0 && error.empty()) error = "cannot write " + rel + ": " + std::strerror(errno);
    if (!error.empty()) return fail(error);
    // An entry whose name came before has overwritten the earlier file, so the name is listed once
    // and placed once.
    if (seen.insert(rel).second) result.files.push_back(rel);
  }
  result.code = 0;
  // Neither subtraction can wrap: more entries than maxEntries or more bytes than allowed have
  // already failed above.
  result.entriesLeft = lim.maxEntries - entries;
  result.bytesLeft = allowed - total;
  return result;
}

// Without a ticket, or with a link in its place, the defaults of CarriedAllowance are returned.
CarriedAllowance ReadCarriedAllowance(const std::string& ticket) {
  CarriedAllowance carried;
  struct stat st {};
  if (ticket.empty() || ::lstat(ticket.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return carried;
  try {
    const platform::ini::TIniFile ini(ticket, true, config::kMaxTicketSize);
    // A key that is missing or no number yields nothing, and the default of that field stays.
    auto number = [&](const char* key) -> std::optional<int64_t> {
      auto value = ini.Read(kAllowanceSection, key);
      return value ? text::TryStrToInt(*value) : std::nullopt;
    };
    // Whatever a ticket says, it can only narrow the allowance.
    if (auto d = number("Depth")) carried.depth = int32_t(std::clamp<int64_t>(*d, 0, INT32_MAX));
    // A negative number becomes 0, and with 0 the first entry met already exceeds the limit.
    if (auto e = number("EntriesLeft")) carried.entries = uint64_t(std::max<int64_t>(*e, 0));
    if (auto b = number("BytesLeft")) carried.bytes = uint64_t(std::max<int64_t>(*b, 0));
  } catch (const std::exception&) {
    // An unreadable ticket fails the job where the kernel reads it.
  }
  return carried;
}

// Takes the smaller value each time: a limit of 10,000 entries with 300 carried gives 300. The
// ratio fields stay, because UnpackArchive caps their result by maxTotalSize anyway.
ArchiveLimits NarrowedLimits(ArchiveLimits limits, const CarriedAllowance& carried) {
  limits.maxEntries = std::min(limits.maxEntries, carried.entries);
  limits.maxTotalSize = std::min(limits.maxTotalSize, carried.bytes);
  limits.maxEntrySize = std::min(limits.maxEntrySize, carried.bytes);
  return limits;
}

// Goes by the first bytes and not the extension, so an archive under another name is recognised
// too.
bool LooksLikeArchive(const std::string& file) {
  const int fd = fs::OpenRegularFile(file, nullptr, /*noFollow=*/true);
  if (fd < 0) return false;
  char head[7] = {};
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  // A failed read or an empty file gives an empty view, which matches none of the signatures.
  const std::string_view h(head, n > 0 ? size_t(n) : 0);
  return h.substr(0, 4) == std::string_view("PK\x03\x04", 4) || h.substr(0, 4) == "Rar!" ||
         h.substr(0, 6) == std::string_view("7z\xBC\xAF\x27\x1C", 6);
}

// Places all files or none: each step that succeeded is noted in placed, and the first failure
// takes them back.
bool PlaceUnpackedFiles(const std::string& staging, const std::vector<std::string>& files,
                        std::shared_ptr<const fs::JobFolder> input, const std::string& ticket, std::string& why,
                        const std::string& archiveTicket) {
  if (!input) {
    why = "the input folder cannot be opened";
    return false;
  }
  std::vector<Placed> placed;
  // Goes backwards so that files are removed before the folder made for them. It returns false so
  // that callers can end with it.
  const auto undo = [&] {
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
      if (it->folder) it->in->RemoveHeldEmptyFolder(it->name, *it->folder);
      else it->in->RemoveFile(it->name);
    }
    return false;
  };
  for (const std::string& rel : files) {
    const HeldFolder folder = FolderInside(input, rel, placed, why);
    if (!folder) return undo();
    // A name taken in the input folder (a document waiting or running, its
    // ticket) is left alone: the entry takes the first free numbered name.
    const auto taken = [&](const std::string& name) { return folder->Has(name) || folder->Has(name + kTicketExt); };
    std::string name = fs::ExtractFileName(rel);
    // Each number is applied to the original name, starting at 2, and a name counts as free only
    // if its ticket name is free too.
    for (int n = 2; taken(name); ++n) name = fs::NumberedName(fs::ExtractFileName(rel), n);
    const std::string source = fs::IncludeTrailingSlash(staging) + rel;
    // An archive among the files gets the ticket with the narrowed allowance; every other document
    // gets a copy of the archive's own.
    const std::string& own = !archiveTicket.empty() && LooksLikeArchive(source) ? archiveTicket : ticket;
    if (!own.empty()) {
      // The ticket goes in first, so the document never stands in the input folder without it.
      if (!CopyIn(own, folder, name + kTicketExt, /*ticket=*/true, why)) return undo();
      placed.push_back({folder, name + kTicketExt, nullptr});
    }
    if (!CopyIn(source, folder, name, /*ticket=*/false, why)) return undo();
    // Noted only after the copy succeeded; otherwise the undo could remove a file that someone
    // else put under this name.
    placed.push_back({folder, name, nullptr});
  }
  return true;
}

// Returns an empty string when there is no archive among the files, kNoTicket with why set on
// failure, and otherwise the path of the ticket written.
std::string TArchiveThread::NestedTicket(const std::string& ticket, const UnpackResult& unpacked, int32_t depth,
                                         std::string& why) {
  // The archives among the files share what is left, so that all of them
  // together never unpack more than this one was allowed.
  uint64_t archives = 0;
  for (const std::string& rel : unpacked.files)
    if (LooksLikeArchive(fs::IncludeTrailingSlash(Job.WorkFolder) + "unpack/" + rel)) ++archives;
  if (archives == 0) return "";
  const std::string nested = fs::IncludeTrailingSlash(Job.WorkFolder) + "nested" + kTicketExt;
  try {
    // Starts from a copy of the archive's ticket, so its other settings hold for the inner
    // archives as well.
    if (!ticket.empty() && !fs::CopyFile(ticket, nested, &why)) return kNoTicket;
    platform::ini::TIniFile ini(nested, true, config::kMaxTicketSize);
    ini.BeginUpdate();
    ini.WriteInteger(kAllowanceSection, "Depth", depth);
    // The division drops the remainder: 100 entries left for 3 archives give 33 each, 99 together.
    // The count is at least 1 here.
    ini.WriteInteger(kAllowanceSection, "EntriesLeft", int64_t(unpacked.entriesLeft / archives));
    ini.WriteInteger(kAllowanceSection, "BytesLeft", int64_t(unpacked.bytesLeft / archives));
    ini.EndUpdate();
  } catch (const std::exception& e) {
    why = e.what();
    return kNoTicket;
  }
  return nested;
}

TArchiveThread::TArchiveThread(config::JobOptions job, bool rar) : kernel::TSimpleThread(std::move(job)), rar_(rar) {
  // A password in the job wins over the one from the settings. The test reads Job because the
  // parameter has been moved from.
  if (Job.ZipPassword.empty()) Job.ZipPassword = config::Settings()->ZipPassword;
}

void TArchiveThread::Execute() {
  // Set first, so that each early return below counts as a failure unless it sets another code.
  ResultCode = -1;
  kernel::LogLine("Unpacking archive: " + Job.InputFile);
  UnpackRequest request;
  request.archive = Job.DocumentFile;
  request.password = Job.ZipPassword;
  request.rar = rar_;
  request.keepFolders = !rar_;  // RAR archives unpack flat
  request.staging = fs::IncludeTrailingSlash(Job.WorkFolder) + "unpack";
  // The archive's ticket goes with each document: read once from the input
  // folder as held (a link in its place is no ticket) into the work folder,
  // and from there on only that copy is read.
  const std::shared_ptr<const fs::JobFolder> input = kernel::InputFolderOf(Job);
  const std::string ticketName = fs::ExtractFileName(Job.InputFile) + kTicketExt;
  std::string ticket;
  if (const int fd = input ? input->OpenDocument(ticketName) : -1; fd >= 0) {
    ticket = fs::IncludeTrailingSlash(Job.WorkFolder) + "archive" + kTicketExt;
    if (!fs::CopyWorkFile(fd, Job.InputFile + kTicketExt, ticket)) ticket.clear();
    ::close(fd);
  }
  const CarriedAllowance carried = ReadCarriedAllowance(ticket);
  const int32_t maxDepth = config::Settings()->ArchiveMaxDepth;
  // With a maximum of 3, a ticket that says 3 is still unpacked; its inner archives get 4 and are
  // refused here when their own job runs.
  if (carried.depth > maxDepth) {
    kernel::LogLine("Unable to unpack archive: " + Job.InputFile + " | archives nested more than " +
                    std::to_string(maxDepth) + " deep");
    return;
  }
  request.limits = NarrowedLimits(Limits, carried);
  request.keepGoing = [this] { return !StopRequested() && SecondsLeft() > 0; };
  std::string why;
  if (!fs::ForceDirectories(request.staging, 0700, &why)) {
    kernel::LogLine("Unable to unpack archive: " + Job.InputFile + " | " + why);
    return;
  }
  UnpackResult unpacked = UnpackArchive(request);
  // The time may run out after the last check inside UnpackArchive; the job then ends before
  // anything is placed.
  if (unpacked.code == 0 && !request.keepGoing()) unpacked.code = kernel::kResultTimedOut;
  if (unpacked.code != 0) {
    kernel::LogLine("Unable to unpack archive: " + Job.InputFile + " | " + unpacked.why);
    ResultCode = unpacked.code;
    return;
  }
  const std::string archiveTicket = NestedTicket(ticket, unpacked, carried.depth + 1, why);
  // The order matters: without a usable ticket for the inner archives, no file is placed at all.
  if (archiveTicket == kNoTicket ||
      !PlaceUnpackedFiles(request.staging, unpacked.files, input, ticket, why, archiveTicket)) {
    kernel::LogLine("Unable to unpack archive: " + Job.InputFile + " | " + why);
    return;
  }
  // Removed only once every document has its own copy; on failure the ticket stays beside the
  // archive. A ticket was read, so input cannot be null here.
  if (!ticket.empty()) input->RemoveFile(ticketName);
  ResultCode = 0;
}

}  // namespace pipeline

/*
 * Decides which parser handles a document and whether that parser may take another job.
 * ClassifyFile goes through a table of entries, first by extension and then by content, where an
 * entry's two tests must both hold. The table comes from the job or from the default folder,
 * depending on FolderSpecificConfig. IsParserBusy compares the running count of a kind with its
 * limit, taken from its settings section or, for a custom parser, from its list entry.
 */
#include "converter/kernel/Classifier.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "converter/config/ParserKind.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/kernel/ParserThread.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace kernel {

namespace text = platform::text;

namespace {

// Stops at the first pair that is not hexadecimal and ignores an odd last digit: "25504" gives the
// two bytes 0x25 and 0x50.
std::string HexBytes(std::string_view hex) {
  std::string out;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) break;
    out.push_back(char(hi * 16 + lo));
  }
  return out;
}

// One test of a table entry; second tells which of the two it is. An absent test holds only as the
// second, so an entry without a first test never matches by content. As the second, a content test
// needs an offset above 0. The extension in ext must already be in upper case.
bool TestHolds(int file, uint8_t kind, int32_t offset, int32_t count, const std::string& pattern,
               const std::string& ext, bool second) {
  switch (kind) {
    case config::kTestExtension:
      return second && text::UpperCase(pattern) == ext;
    case config::kTestText:
      if (second && offset <= 0) return false;
      return config::DescriptorContainsText(file, offset, count, pattern) > 0;
    case config::kTestBytes:
      if (second && offset <= 0) return false;
      return DescriptorContainsBytes(file, offset, count, HexBytes(pattern));
    case config::kTestNone:
      return second;
    default:
      return false;
  }
}

}  // namespace

// A file that cannot be opened counts as not containing the pattern.
bool FileContainsBytes(const std::string& fileName, int64_t offset, int count, std::string_view pattern) {
  // Never blocks on something that is not a plain file.
  const int fd = platform::fs::OpenRegularFile(fileName);
  if (fd < 0) return false;
  const bool found = DescriptorContainsBytes(fd, offset, count, pattern);
  ::close(fd);
  return found;
}

bool DescriptorContainsBytes(int fd, int64_t offset, int count, std::string_view pattern) {
  // An empty pattern would otherwise be found in any data.
  if (pattern.empty() || count <= 0) return false;
  if (offset == 1) offset = 0;
  if (offset < 0) return false;
  count = std::min(count, 2049);
  struct stat st;
  std::string bytes;
  // Anything but a regular file leaves bytes empty, so the answer is false. pread does not move
  // the descriptor's position, so several tests can share one descriptor.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    bytes.resize(size_t(count));
    size_t got = 0;
    // A read may return less than asked, so it is repeated until the count is reached or the file
    // ends. An interrupted read is tried again.
    while (got < bytes.size()) {
      const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, offset + int64_t(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    // Cuts off the unread zero bytes, which a pattern of zeros would match.
    bytes.resize(got);
  }
  return bytes.find(pattern) != std::string::npos;
}

Classification ClassifyFile(int fd, const std::string& fileName, const config::JobOptions& job) {
  Classification r;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    r.ParserID = config::ParserKind::NoFile;
    return r;
  }
  if (st.st_size == 0) {
    r.ParserID = config::ParserKind::InvalidSize;
    return r;
  }
  // An exception during the lookup ends it, and the result as filled so far is returned.
  try {
    const auto folders = config::FolderList();
    const config::ametki& table =
        config::Settings()->FolderSpecificConfig ? job.ametki : folders->DefaultFolderSettings.ametki;
    const std::string ext = text::UpperCase(platform::fs::ExtractFileExt(fileName));
    // These two extensions are settled before the table is read, so no entry can claim them.
    if (ext == ".$$$") {
      r.ParserID = config::ParserKind::JobTicket;
      r.DocumentType = "JOBFILE";
      return r;
    }
    if (ext == ".VARNEL") {
      r.ParserID = config::ParserKind::LockFile;
      r.DocumentType = "LOCKFILE";
      return r;
    }
    // The first entry with the extension wins, so table order matters. Its second test is not
    // looked at.
    for (const config::metka& m : table) {
      if (m.Test1Kind == config::kTestExtension && text::UpperCase(m.Test1Pattern) == ext) {
        r.ParserID = m.parserID;
        r.DocumentType = m.docType;
        r.Extra = m.Extra;
        break;
      }
    }
    // For ".XML" the content may replace the type found by extension; if no entry matches, that
    // type stays.
    if (r.ParserID == config::ParserKind::Unknown || ext == ".XML") {
      for (const config::metka& m : table) {
        if (m.Test1Kind != config::kTestText && m.Test1Kind != config::kTestBytes) continue;
        if (!TestHolds(fd, m.Test1Kind, m.Test1Offset, m.Test1Count, m.Test1Pattern, ext, false)) continue;
        if (!TestHolds(fd, m.Test2Kind, m.Test2Offset, m.Test2Count, m.Test2Pattern, ext, true)) continue;
        r.ParserID = m.parserID;
        r.DocumentType = m.docType;
        r.Extra = m.Extra;
        break;
      }
    }
  } catch (...) {
  }
  return r;
}

int AppKindOfParser(const config::ParserId& parserID) { return config::SectionOf(parserID.Folded().Kind()); }

int KindThreadLimit(const config::ParserId& parserID) {
  const int kind = AppKindOfParser(parserID);
  // Must come before the cast, since a kind without a section has no settings to look up.
  if (kind >= config::kAppKindCount) return 3;
  return config::Settings()->App(config::AppKind(kind)).Threads;
}

// With a limit of 3, a third running job makes the kind busy. The kinds in kCountOnly go by the
// count alone, while other built-in kinds are also held back by a pending restart.
bool IsParserBusy(const config::ParserId& parserID, const config::JobOptions& job) {
  using K = config::ParserKind;
  static constexpr K kCountOnly[] = {K::PSPDF, K::ImageOCR, K::Email, K::Zip, K::WinRAR};
  const config::ParserId id = parserID.Folded();
  const K kind = id.Kind();
  for (const K k : kCountOnly)
    if (kind == k) return KindSnapshot(id).Running >= KindThreadLimit(id);
  if (config::IsBuiltInParser(kind)) {
    // Taken once, so the count and the restart mark come from the same snapshot.
    const KindCounter k = KindSnapshot(id);
    return k.Running >= KindThreadLimit(id) || k.RestartPending;
  }
  // A custom parser: its entry's "threads" value, counted per kind.
  const auto folders = config::FolderList();
  const config::aparsers& list =
      config::Settings()->FolderSpecificConfig ? job.aparsers : folders->DefaultFolderSettings.aparsers;
  for (const config::TParserInfo& p : list)
    if (p.ParserID.Folded() == id) return KindSnapshot(id).Running >= p.threads;
  // A kind with no entry in the list has no limit and is never busy.
  return false;
}

}  // namespace kernel

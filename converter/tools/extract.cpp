// extract: unpacks a cabinet into a folder.
//
//   extract /Y /E <cabinet> /L <target folder> [/M <bytes>] [<entry> ...]
//
// /Y replaces files that exist, /E takes every entry, /L names the target.
// Entry names after the cabinet take only those entries (letter case
// ignored): nothing else is written, reading stops once all are out, and a
// name the cabinet lacks ends the program with 1. /M bounds the bytes the
// taken entries may hold together; an entry beyond it is not written and
// the program ends with 1.
// Every entry must land inside the target: names that are absolute, climb
// out with "..", or pass through a symbolic link are refused, and the
// program then ends with 1 after unpacking the rest. Counts and sizes are
// bounded, since cabinets come from outside.
#include "platform/fs.h"
#include "platform/text.h"

#include <archive.h>
#include <archive_entry.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace {

constexpr int64_t kMaxEntries = 100000;
constexpr int64_t kMaxTotalBytes = int64_t(16) << 30;

int Usage() {
  std::fprintf(stderr, "usage: extract /Y /E <cabinet> /L <target folder> [/M <bytes>] [<entry> ...]\n");
  return 2;
}

// The entry's name as a path below the target, or empty when it would leave it.
std::string SafeRelativeName(const char* raw) {
  if (!raw) return {};
  std::string name(raw);
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name.empty() || name.front() == '/') return {};
  std::string out;
  size_t pos = 0;
  while (pos <= name.size()) {
    size_t end = name.find('/', pos);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." || part.find(':') == 1) return {};
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool overwrite = false;
  std::string cabinet, target;
  int64_t budget = kMaxTotalBytes;
  std::set<std::string> wanted;  // lower case; empty: every entry
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "/Y" || a == "/y") {
      overwrite = true;
    } else if (a == "/E" || a == "/e") {
    } else if ((a == "/L" || a == "/l") && i + 1 < argc) {
      target = argv[++i];
    } else if ((a == "/M" || a == "/m") && i + 1 < argc) {
      char* end = nullptr;
      const long long v = std::strtoll(argv[++i], &end, 10);
      if (!end || *end || v <= 0) return Usage();
      budget = std::min<int64_t>(v, kMaxTotalBytes);
    } else if (cabinet.empty() && !a.empty() && a.front() != '/') {
      cabinet = a;
    } else if (cabinet.empty() && platform::fs::FileExists(a)) {
      cabinet = a;
    } else if (!cabinet.empty() && !a.empty()) {
      wanted.insert(platform::text::LowerCase(SafeRelativeName(a.c_str())));
    } else {
      return Usage();
    }
  }
  if (cabinet.empty() || target.empty() || wanted.count("")) return Usage();
  size_t found = 0;
  if (!platform::fs::ForceDirectories(target)) {
    std::fprintf(stderr, "extract: cannot create %s\n", target.c_str());
    return 1;
  }
  std::unique_ptr<archive, int (*)(archive*)> in(archive_read_new(), archive_read_free);
  std::unique_ptr<archive, int (*)(archive*)> out(archive_write_disk_new(), archive_write_free);
  archive_read_support_format_cab(in.get());
  int flags = ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
              ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;
  if (!overwrite) flags |= ARCHIVE_EXTRACT_NO_OVERWRITE;
  archive_write_disk_set_options(out.get(), flags);
  if (archive_read_open_filename(in.get(), cabinet.c_str(), 1 << 16) != ARCHIVE_OK) {
    std::fprintf(stderr, "extract: %s: %s\n", cabinet.c_str(), archive_error_string(in.get()));
    return 1;
  }
  // Entries are written relative to the target, so that the writer's own
  // checks (no "..", no absolute names, no links on the way) hold too.
  if (::chdir(target.c_str()) != 0) {
    std::fprintf(stderr, "extract: cannot enter %s\n", target.c_str());
    return 1;
  }


  int status = 0;
  int64_t entries = 0, total = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      std::fprintf(stderr, "extract: %s\n", archive_error_string(in.get()));
      return 1;
    }
    if (++entries > kMaxEntries) {
      std::fprintf(stderr, "extract: too many entries\n");
      return 1;
    }
    const std::string rel = SafeRelativeName(archive_entry_pathname(entry));
    const auto type = archive_entry_filetype(entry);
    if (!wanted.empty()) {
      // Only the named entries are taken; the others are passed over unwritten.
      if (type != AE_IFREG || !wanted.count(platform::text::LowerCase(rel))) continue;
      ++found;
    }
    if (rel.empty() || (type != AE_IFREG && type != AE_IFDIR)) {
      std::fprintf(stderr, "extract: entry refused: %s\n",
                   archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "");
      status = 1;
      continue;
    }
    total += archive_entry_size(entry);
    if (total > budget) {
      std::fprintf(stderr, "extract: %s: the contents exceed %lld bytes\n", rel.c_str(), (long long)budget);
      return 1;
    }
    archive_entry_set_pathname(entry, rel.c_str());
    archive_entry_set_perm(entry, type == AE_IFDIR ? 0755 : 0644);
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
      std::fprintf(stderr, "extract: %s\n", archive_error_string(out.get()));
      status = 1;
      continue;
    }
    const void* buf;
    size_t size;
    la_int64_t offset;
    int64_t written = 0;
    for (;;) {
      const int d = archive_read_data_block(in.get(), &buf, &size, &offset);
      if (d == ARCHIVE_EOF) break;
      if (d < ARCHIVE_WARN || (written += int64_t(size)) > archive_entry_size(entry) ||
          archive_write_data_block(out.get(), buf, size, offset) < ARCHIVE_WARN) {
        std::fprintf(stderr, "extract: %s\n", archive_error_string(in.get()));
        return 1;
      }
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) status = 1;
    if (!wanted.empty() && found == wanted.size()) break;  // the rest is never read
  }
  if (found < wanted.size()) {
    std::fprintf(stderr, "extract: the cabinet lacks an entry asked for\n");
    return 1;
  }
  return status;
}

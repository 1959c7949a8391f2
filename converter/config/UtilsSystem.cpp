// Identity and system facts of Utils.h.
#include "converter/config/Utils.h"

#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/text.h"

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <shared_mutex>

namespace config {

std::string NewGuidString() { return platform::ids::NewGuid(); }

std::string GetComputerName() {
  char buf[251] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

std::string GetUserName() {
  // The account database is read once per effective user: every message to
  // a mail slot names its sender, and log lines come many a second.
  static std::mutex cacheMutex;
  static uid_t cachedUser = uid_t(-1);
  static std::string cachedName;
  const uid_t user = geteuid();
  {
    std::lock_guard<std::mutex> lock(cacheMutex);
    if (user == cachedUser) return cachedName;
  }
  char buf[4096];
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(user, &pw, buf, sizeof buf, &found) != 0 || found == nullptr) return {};
  std::string name = std::string(found->pw_name).substr(0, 250);
  std::lock_guard<std::mutex> lock(cacheMutex);
  cachedUser = user;
  cachedName = name;
  return name;
}

std::string GetFileVersionString(const std::string& file, std::string_view key) {
  // Scanned in chunks that overlap by one record, so a record across a chunk
  // border is still found; nothing of the file is kept beyond one chunk.
  constexpr size_t kChunk = 1 << 20;
  constexpr size_t kMaxRecord = 512;
  // Only a regular file is opened (a FIFO would block the reader).
  if (key.empty() || !platform::fs::FileExists(file)) return {};
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string window;
  std::string chunk(kChunk, '\0');
  for (;;) {
    in.read(chunk.data(), std::streamsize(chunk.size()));
    const size_t got = size_t(in.gcount());
    if (got == 0) break;
    window.append(chunk, 0, got);
    for (size_t at = window.find(kVersionInfoMarker); at != std::string::npos;
         at = window.find(kVersionInfoMarker, at + 1)) {
      const size_t start = at + kVersionInfoMarker.size();
      const size_t end = window.find('\0', start);
      if (end == std::string::npos) break;  // completed by the next chunk
      const std::string_view record(window.data() + start, end - start);
      const size_t eq = record.find('=');
      if (eq != std::string_view::npos && platform::text::SameText(record.substr(0, eq), key))
        return std::string(record.substr(eq + 1, kMaxRecord));
    }
    if (window.size() > kMaxRecord + kVersionInfoMarker.size())
      window.erase(0, window.size() - kMaxRecord - kVersionInfoMarker.size());
  }
  return {};
}

void FindSnapshotViewer(SnapshotViewer& /*viewer*/) {
  // The viewer exists only on Windows; the values stay as they are (absent).
}

namespace {

// A desktop-entry Exec argument: quoted, with the characters the format
// reserves escaped, then escaped once more as a string value.
std::string DesktopExecArgument(std::string_view arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

bool CreateShortcut(const std::string& folder, const std::string& target, const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || HasLineBreak(name) || HasLineBreak(target))
    return false;
  std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  entry += "Name=" + name + "\n";
  entry += "Exec=" + DesktopExecArgument(target) + "\n";
  const std::string dir = platform::fs::ExtractFilePath(target);
  if (!dir.empty()) entry += "Path=" + platform::fs::ExcludeTrailingSlash(dir) + "\n";
  entry += "Terminal=false\n";
  return platform::fs::WriteFileAtomic(platform::fs::IncludeTrailingSlash(folder) + name + ".desktop", entry);
}

namespace {
std::shared_mutex gFontTableLock;
std::vector<FontTableEntry> gFontTable;

std::string Folded(std::string_view s, bool dropBlanks) {
  std::string out;
  for (char c : platform::text::LowerCase(s))
    if (!(dropBlanks && c == ' ')) out += c;
  return out;
}
}  // namespace

void SetFontTable(std::vector<FontTableEntry> entries) {
  std::unique_lock lock(gFontTableLock);
  gFontTable = std::move(entries);
}

std::string LookupFontFile(std::string_view name) {
  const std::string sought = Folded(name, true);
  std::shared_lock lock(gFontTableLock);
  for (const FontTableEntry& e : gFontTable)
    if (Folded(e.faceName, true) == sought || Folded(e.fullName, false) == sought)
      return platform::text::Trim(e.fontFile);
  return std::string(name);
}

}  // namespace config

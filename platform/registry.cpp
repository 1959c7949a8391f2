/*
 * Keeps keys with text and 32-bit integer values in one text file per folder, held in memory as a
 * flat list of full key paths. Each read call parses the whole file afresh and takes no lock. Each
 * change goes through ModifyHive, which locks, loads, lets a callback edit the list and writes the
 * file back if something changed. Key paths pass through NormalizeKey before any comparison, so
 * callers may mix both slashes.
 */
#include "platform/registry.h"

#include "platform/fs.h"
#include "platform/text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::registry {
namespace {

using platform::text::SameText;

constexpr size_t kMaxHiveSize = 16u << 20;
constexpr char kHiveFile[] = "hive.reg";
constexpr char kLockFile[] = "hive.lock";

// isInteger says which of text and number counts; the other one is ignored when the value is read
// or written out.
struct Value {
  std::string name;
  bool isInteger = false;
  std::string text;
  int32_t number = 0;
};

// The full path is stored, so a parent needs no entry of its own: "A\B" alone makes "A" exist for
// KeyExists, though FindKey finds no "A".
struct Key {
  std::string path;  // names joined by "\"
  std::vector<Value> values;
};

using HiveData = std::vector<Key>;

bool SetError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// Splits on "\" and "/", dropping empty names. False when a name holds a
// character the file form cannot carry in a key line.
bool NormalizeKey(std::string_view key, std::string* out) {
  out->clear();
  size_t start = 0;
  // Runs one step past the end so that the last name is closed like the others: "/A//B" becomes
  // "A\B".
  for (size_t i = 0; i <= key.size(); ++i) {
    if (i < key.size() && key[i] != '\\' && key[i] != '/') continue;
    std::string_view name = key.substr(start, i - start);
    start = i + 1;
    if (name.empty()) continue;
    // A line break would split the "[path]" line, which is written without any escaping.
    if (name.find_first_of("\r\n") != std::string_view::npos) return false;
    if (!out->empty()) *out += '\\';
    *out += name;
  }
  return true;
}

// For lookups a bad key may turn into "": Parse and the writing methods refuse empty paths, so no
// stored key matches it.
std::string NormalizedOrEmpty(std::string_view key) {
  std::string k;
  return NormalizeKey(key, &k) ? k : std::string();
}

// child lies below parent ("" is the root of the hive).
bool IsBelow(std::string_view child, std::string_view parent) {
  if (parent.empty()) return !child.empty();
  // The separator check keeps "AB" from counting as below "A", while "A\B" does. A key is not
  // below itself.
  return child.size() > parent.size() && child[parent.size()] == '\\' &&
         SameText(child.substr(0, parent.size()), parent);
}

// Line breaks must be escaped because Parse cuts the text at '\n' before it looks at quotes.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// Reads a quoted text at pos (which points at the opening quote); pos ends
// after the closing quote.
bool Unquote(std::string_view line, size_t& pos, std::string* out) {
  if (pos >= line.size() || line[pos] != '"') return false;
  out->clear();
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      *out = platform::text::SanitizeUtf8(*out);
      return true;
    }
    if (c == '\\' && pos + 1 < line.size()) {
      char e = line[++pos];
      *out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
    } else {
      *out += c;
    }
  }
  return false;  // no closing quote: a damaged line
}

bool ParseValue(std::string_view line, Value* v) {
  size_t pos = 0;
  if (!Unquote(line, pos, &v->name)) return false;
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  if (pos >= line.size() || line[pos] != '=') return false;
  ++pos;
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  std::string_view rest = line.substr(pos);
  if (!rest.empty() && rest[0] == '"') {
    size_t p = 0;
    v->isInteger = false;
    // Only blanks may follow the closing quote; otherwise the whole line is refused.
    return Unquote(rest, p, &v->text) && platform::text::Trim(rest.substr(p)).empty();
  }
  if (rest.substr(0, 6) != "dword:") return false;
  std::string hex = platform::text::Trim(rest.substr(6));
  // At most eight hex digits, so the number always fits 32 bits.
  if (hex.empty() || hex.size() > 8 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  v->isInteger = true;
  // Goes through uint32_t to keep the bit pattern: "ffffffff" is read as -1, and Serialize writes
  // -1 as "dword:ffffffff".
  v->number = static_cast<int32_t>(static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16)));
  return true;
}

// The pointer leads into the vector, so it holds only until a key is added or removed.
Key* FindKey(HiveData& hive, std::string_view path) {
  for (Key& k : hive)
    if (SameText(k.path, path)) return &k;
  return nullptr;
}

Value* FindValue(Key& key, std::string_view name) {
  for (Value& v : key.values)
    if (SameText(v.name, name)) return &v;
  return nullptr;
}

HiveData Parse(std::string_view text) {
  HiveData hive;
  Key* current = nullptr;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line = platform::text::Trim(text.substr(start, end - start));
    start = end + 1;
    // Skipped lines are not kept in the list, so comments and damaged lines disappear from the
    // file at the next write.
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // Searching from the end lets a name hold a bracket: "[a]b]" gives the path "a]b".
      size_t close = line.rfind(']');
      std::string path;
      current = nullptr;
      if (close == std::string::npos ||
          !NormalizeKey(platform::text::SanitizeUtf8(line.substr(1, close - 1)), &path) ||
          path.empty())
        continue;  // values under a damaged key line are dropped with it
      // A key line that appears twice continues the first entry, so the values of both are merged.
      current = FindKey(hive, path);
      if (!current) {
        hive.push_back(Key{path, {}});
        // Adding a key can move the others in memory, so current is taken anew; until the next key
        // line the list does not grow.
        current = &hive.back();
      }
      continue;
    }
    Value v;
    if (!current || !ParseValue(line, &v)) continue;
    if (Value* old = FindValue(*current, v.name))
      *old = std::move(v);  // a later duplicate wins
    else
      current->values.push_back(std::move(v));
  }
  return hive;
}

std::string Serialize(const HiveData& hive) {
  std::string out;
  for (const Key& k : hive) {
    out += "[" + k.path + "]\n";
    for (const Value& v : k.values) {
      out += Quote(v.name) + "=";
      if (v.isInteger) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<uint32_t>(v.number));
        out += buf;
      } else {
        out += Quote(v.text);
      }
      out += '\n';
    }
    out += '\n';
  }
  return out;
}

// Loads the hive; an absent file is an empty hive, an unreadable one nullopt.
std::optional<HiveData> Load(const std::string& folder, std::string* error = nullptr) {
  std::string path = folder + kHiveFile;
  struct stat st {};
  // Only a missing file counts as empty. Any other failure has to reach the caller, since
  // ModifyHive would otherwise write an almost empty hive over existing data.
  if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return HiveData{};
  auto text = platform::fs::ReadFile(path, kMaxHiveSize, error);
  if (!text) return std::nullopt;
  return Parse(*text);
}

// Readers see an unreadable hive as an empty one; changes call Load directly and fail instead.
HiveData LoadForReading(const std::string& folder) { return Load(folder).value_or(HiveData{}); }

}  // namespace

// A non-empty TESSALINE_REGISTRY moves both hives, each to its own subfolder. Results end in a
// slash because file names are appended to them directly.
std::string HiveFolder(Hive hive) {
  const char* moved = std::getenv("TESSALINE_REGISTRY");
  if (moved && *moved)
    return platform::fs::IncludeTrailingSlash(moved) +
           (hive == Hive::LocalMachine ? "HKLM/" : "HKCU/");
  if (hive == Hive::LocalMachine) return "/etc/tessaline/registry/";
  return platform::fs::XdgBaseFolder("XDG_CONFIG_HOME", ".config") + "tessaline/registry/";
}

TRegistry::TRegistry(Hive hive)
    : folder_(HiveFolder(hive)), machine_(hive == Hive::LocalMachine) {}

TRegistry::TRegistry(std::string folder) : folder_(platform::fs::IncludeTrailingSlash(folder)) {}

bool TRegistry::KeyExists(std::string_view key) const {
  std::string path;
  if (!NormalizeKey(key, &path)) return false;
  // The root exists even when there is no hive file.
  if (path.empty()) return true;
  for (const Key& k : LoadForReading(folder_))
    if (SameText(k.path, path) || IsBelow(k.path, path)) return true;
  return false;
}

bool TRegistry::ValueExists(std::string_view key, std::string_view name) const {
  HiveData hive = LoadForReading(folder_);
  Key* k = FindKey(hive, NormalizedOrEmpty(key));
  return k && FindValue(*k, name);
}

std::optional<std::string> TRegistry::ReadString(std::string_view key, std::string_view name) const {
  HiveData hive = LoadForReading(folder_);
  Key* k = FindKey(hive, NormalizedOrEmpty(key));
  Value* v = k ? FindValue(*k, name) : nullptr;
  // Kinds are not converted: an integer value gives nothing here, as a text value does in
  // ReadInteger, though ValueExists reports both.
  if (!v || v->isInteger) return std::nullopt;
  return v->text;
}

std::optional<int32_t> TRegistry::ReadInteger(std::string_view key, std::string_view name) const {
  HiveData hive = LoadForReading(folder_);
  Key* k = FindKey(hive, NormalizedOrEmpty(key));
  Value* v = k ? FindValue(*k, name) : nullptr;
  if (!v || !v->isInteger) return std::nullopt;
  return v->number;
}

std::vector<std::string> TRegistry::GetKeyNames(std::string_view key) const {
  std::vector<std::string> out;
  std::string path;
  if (!NormalizeKey(key, &path)) return out;
  for (const Key& k : LoadForReading(folder_)) {
    if (!IsBelow(k.path, path)) continue;
    // The extra 1 skips the separator, which the root does not have. For key "A", the path "A\B\C"
    // leaves "B\C" and so the child "B".
    std::string rest = k.path.substr(path.empty() ? 0 : path.size() + 1);
    std::string child = rest.substr(0, rest.find('\\'));
    bool seen = false;
    // "A\B\C" and "A\B\D" both yield "B"; it is listed once, in the spelling met first.
    for (const auto& s : out) seen = seen || SameText(s, child);
    if (!seen) out.push_back(child);
  }
  return out;
}

std::vector<std::string> TRegistry::GetValueNames(std::string_view key) const {
  std::vector<std::string> out;
  HiveData hive = LoadForReading(folder_);
  if (Key* k = FindKey(hive, NormalizedOrEmpty(key)))
    for (const Value& v : k->values) out.push_back(v.name);
  return out;
}

namespace {

// Locks the hive, loads it, lets edit change it and writes it back when edit
// reports a change.
template <typename Edit>
bool ModifyHive(const std::string& folder, bool machine, std::string* error, Edit edit) {
  // The machine hive gets modes that let other users read it; a user's hive is open to its owner
  // alone.
  if (!platform::fs::ForceDirectories(folder, machine ? 0755 : 0700, error)) return false;
  std::string lockPath = folder + kLockFile;
  // The lock has a file of its own, so it depends neither on the hive file existing nor on its
  // being written anew.
  int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lockFd < 0)
    return SetError(error, "Cannot open \"" + lockPath + "\": " + std::strerror(errno));
  // A signal can interrupt the wait for the lock, which then starts again.
  while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
  }
  bool ok = false;
  // Loading must come after locking: two writers that both loaded first would each write back a
  // list without the other's change.
  if (auto hive = Load(folder, error)) {
    // No change counts as success and leaves the file untouched, so deleting an absent key returns
    // true.
    if (!edit(*hive)) {
      ok = true;
    } else {
      platform::fs::WriteOptions options;
      options.newFileMode = machine ? 0644 : 0600;
      ok = platform::fs::WriteFileAtomic(folder + kHiveFile, Serialize(*hive), options, error);
    }
  }
  ::close(lockFd);  // releases the lock
  return ok;
}

// Finds or creates the key (and with it, implicitly, its parents).
Key& EnsureKey(HiveData& hive, const std::string& path) {
  // The reference is good only until the list gains or loses a key.
  if (Key* k = FindKey(hive, path)) return *k;
  hive.push_back(Key{path, {}});
  return hive.back();
}

bool WriteValue(const std::string& folder, bool machine, std::string_view key,
                std::string_view name, Value value, std::string* error) {
  std::string path;
  // The root cannot hold values, so an empty path is refused before anything is locked or created.
  if (!NormalizeKey(key, &path) || path.empty())
    return SetError(error, "Invalid registry key \"" + std::string(key) + "\"");
  value.name = std::string(name);
  return ModifyHive(folder, machine, error, [&](HiveData& hive) {
    Key& k = EnsureKey(hive, path);
    if (Value* old = FindValue(k, name)) {
      // Overwriting keeps the name's stored spelling but replaces the rest, so a text value can
      // become an integer.
      std::string spelling = old->name;
      *old = value;
      old->name = spelling;
    } else {
      k.values.push_back(value);
    }
    return true;
  });
}

}  // namespace

bool TRegistry::CreateKey(std::string_view key, std::string* error) {
  std::string path;
  if (!NormalizeKey(key, &path) || path.empty())
    return SetError(error, "Invalid registry key \"" + std::string(key) + "\"");
  return ModifyHive(folder_, machine_, error, [&](HiveData& hive) {
    // Looks for an entry of its own: if only "A\B" is stored, creating "A" still adds a line for
    // it.
    if (FindKey(hive, path)) return false;
    hive.push_back(Key{path, {}});
    return true;
  });
}

bool TRegistry::WriteString(std::string_view key, std::string_view name, std::string_view value,
                            std::string* error) {
  Value v;
  v.text = std::string(value);
  return WriteValue(folder_, machine_, key, name, std::move(v), error);
}

bool TRegistry::WriteInteger(std::string_view key, std::string_view name, int32_t value,
                             std::string* error) {
  Value v;
  v.isInteger = true;
  v.number = value;
  return WriteValue(folder_, machine_, key, name, std::move(v), error);
}

bool TRegistry::DeleteValue(std::string_view key, std::string_view name, std::string* error) {
  // An invalid key becomes "" and matches nothing, so the call ends as a change-free success.
  std::string path = NormalizedOrEmpty(key);
  return ModifyHive(folder_, machine_, error, [&](HiveData& hive) {
    Key* k = FindKey(hive, path);
    if (!k) return false;
    auto before = k->values.size();
    std::erase_if(k->values, [&](const Value& v) { return SameText(v.name, name); });
    // The key stays, even when its last value is gone.
    return k->values.size() != before;
  });
}

bool TRegistry::DeleteKey(std::string_view key, std::string* error) {
  std::string path;
  // Refusing the root matters here: every path lies below "", so the erase would empty the hive.
  if (!NormalizeKey(key, &path) || path.empty())
    return SetError(error, "Invalid registry key \"" + std::string(key) + "\"");
  return ModifyHive(folder_, machine_, error, [&](HiveData& hive) {
    auto before = hive.size();
    // Deleting "A" takes "A\B" with it but leaves "AB". A parent that existed only through the
    // deleted key vanishes too.
    std::erase_if(hive, [&](const Key& k) { return SameText(k.path, path) || IsBelow(k.path, path); });
    return hive.size() != before;
  });
}

}  // namespace platform::registry

#include "platform/ini.h"

#include "platform/fs.h"
#include "platform/text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace platform::ini {
namespace {

using platform::text::SameText;
using platform::text::Trim;

constexpr auto kRetryDelay = std::chrono::milliseconds(500);

const std::string kUtf16Bom = "\xFF\xFE";
const std::string kUtf8Bom = "\xEF\xBB\xBF";

std::mutex& WriteMutex() {
  static std::mutex m;
  return m;
}

// One line of the file. Lines nobody changed are written back byte for byte
// as they were read, so a rewrite touches only what the caller changed.
struct Line {
  std::string text;  // UTF-8
  // The line's bytes in the file's encoding, without line end: a range of
  // the bytes the document was read from.
  size_t rawStart = 0;
  size_t rawSize = 0;
  bool changed = false;
};

// Where each section and key sits, by upper-cased name: the first
// occurrence of a name counts. Built on the first look-up after a change, so
// a read costs a hash look-up, not a walk over the file.
struct SectionEntry {
  size_t header = 0;  // index of the "[...]" line
  size_t end = 0;     // one past the section's last line
  std::unordered_map<std::string, size_t> keys;  // first line of each key
};
struct Index {
  std::unordered_map<std::string, size_t> byName;  // first entry of each name
  std::vector<SectionEntry> sections;              // in file order
};

struct Document {
  Encoding encoding = Encoding::Utf16Le;
  std::shared_ptr<const std::string> bytes;  // as read (after the byte-order mark)
  std::vector<Line> lines;
  // Dropped by every change of lines (Changed), rebuilt when next needed.
  mutable std::shared_ptr<const Index> index;
  void Changed() { index.reset(); }
};

std::string Decode(std::string_view raw, Encoding e) {
  switch (e) {
    case Encoding::Utf16Le: return platform::text::Utf16LeBytesToUtf8(raw);
    case Encoding::Utf8Bom: return std::string(raw);
    case Encoding::Ansi: return platform::text::Cp1252ToUtf8(raw);
  }
  return {};
}

std::string Encode(std::string_view text, Encoding e) {
  switch (e) {
    case Encoding::Utf16Le: return platform::text::Utf8ToUtf16LeBytes(text);
    case Encoding::Utf8Bom: return std::string(text);
    case Encoding::Ansi: return platform::text::Utf8ToCp1252(text);
  }
  return {};
}

Document Parse(std::string bytes) {
  Document doc;
  auto shared = std::make_shared<std::string>(std::move(bytes));
  std::string_view body = *shared;
  size_t unit = 1;
  if (body.substr(0, 2) == kUtf16Bom) {
    doc.encoding = Encoding::Utf16Le;
    body.remove_prefix(2);
    unit = 2;
  } else if (body.substr(0, 3) == kUtf8Bom) {
    doc.encoding = Encoding::Utf8Bom;
    body.remove_prefix(3);
  } else {
    doc.encoding = body.empty() ? Encoding::Utf16Le : Encoding::Ansi;
  }
  auto isUnit = [&](size_t i, char c) {
    return body[i] == c && (unit == 1 || body[i + 1] == '\0');
  };
  const size_t base = shared->size() - body.size();  // the byte-order mark
  doc.lines.reserve(static_cast<size_t>(std::count(body.begin(), body.end(), '\n')) + 1);
  size_t start = 0;
  for (size_t i = 0; i + unit <= body.size(); i += unit) {
    if (!isUnit(i, '\n')) continue;
    size_t end = i;
    if (end >= start + unit && isUnit(end - unit, '\r')) end -= unit;
    Line line;
    line.rawStart = base + start;
    line.rawSize = end - start;
    line.text = Decode(body.substr(start, end - start), doc.encoding);
    doc.lines.push_back(std::move(line));
    start = i + unit;
  }
  if (start < body.size()) {
    Line line;
    line.rawStart = base + start;
    line.rawSize = body.size() - start;
    line.text = Decode(body.substr(start), doc.encoding);
    // A stray odd byte at the end of UTF-16 text would shift every line
    // written after it; the line is written again from its decoded text.
    line.changed = line.rawSize % unit != 0;
    doc.lines.push_back(std::move(line));
  }
  doc.bytes = std::move(shared);
  return doc;
}

std::string Serialize(const Document& doc) {
  std::string out;
  if (doc.encoding == Encoding::Utf16Le) out = kUtf16Bom;
  if (doc.encoding == Encoding::Utf8Bom) out = kUtf8Bom;
  const std::string crlf = Encode("\r\n", doc.encoding);
  for (const Line& line : doc.lines) {
    if (line.changed) out += Encode(line.text, doc.encoding);
    else out.append(*doc.bytes, line.rawStart, line.rawSize);
    out += crlf;
  }
  return out;
}

// Loads the file; an absent file is an empty new document. Anything but a
// regular file (a FIFO, a device, a link to one) is refused without blocking:
// the read opens with O_NONBLOCK and checks the opened file.
Document Load(const std::string& path, size_t maxSize) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return {};
  auto bytes = platform::fs::ReadFile(path, maxSize);
  if (!bytes) throw EIniError("Unable to read " + path);
  return Parse(std::move(*bytes));
}

// "[Name]" -> "Name" (blanks trimmed; a missing "]" ends the name at the end of
// the line).
bool SectionName(const std::string& text, std::string* name) {
  // Most lines are keys or blank: decided without building any text.
  size_t first = 0;
  while (first < text.size() && std::string_view(" \t\r\n\f\v").find(text[first]) != std::string_view::npos) ++first;
  if (first == text.size() || text[first] != '[') return false;
  std::string t = Trim(text);
  size_t close = t.find(']');
  *name = Trim(std::string_view(t).substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

// "key = value" -> key and the raw value text after "=".
bool KeyLine(const std::string& text, std::string* key, std::string* value) {
  size_t eq = text.find('=');
  if (eq == std::string::npos) return false;
  std::string k = Trim(std::string_view(text).substr(0, eq));
  if (k.empty() || k[0] == ';' || k[0] == '[') return false;
  *key = std::move(k);
  if (value) *value = text.substr(eq + 1);
  return true;
}

// One pass over the lines.
std::shared_ptr<const Index> BuildIndex(const Document& doc) {
  auto index = std::make_shared<Index>();
  std::string name;
  SectionEntry* current = nullptr;
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    if (SectionName(doc.lines[i].text, &name)) {
      if (current) current->end = i;
      index->sections.push_back(SectionEntry{i, doc.lines.size(), {}});
      index->byName.try_emplace(platform::text::UpperCase(name), index->sections.size() - 1);
      current = &index->sections.back();
      continue;
    }
    if (current && KeyLine(doc.lines[i].text, &name, nullptr))
      current->keys.try_emplace(platform::text::UpperCase(name), i);
  }
  return index;
}

const Index& IndexOf(const Document& doc) {
  if (!doc.index) doc.index = BuildIndex(doc);
  return *doc.index;
}

const SectionEntry* FindSection(const Document& doc, std::string_view section) {
  const Index& index = IndexOf(doc);
  auto it = index.byName.find(platform::text::UpperCase(Trim(section)));
  return it == index.byName.end() ? nullptr : &index.sections[it->second];
}

std::optional<size_t> FindKey(const SectionEntry& entry, std::string_view key) {
  auto it = entry.keys.find(platform::text::UpperCase(Trim(key)));
  if (it == entry.keys.end()) return std::nullopt;
  return it->second;
}

// Trimmed, one pair of matching quotes removed, cut at kMaxValueLength UTF-16
// code units without splitting a pair, invalid UTF-8 replaced.
std::string CleanValue(std::string_view raw) {
  std::string v = Trim(raw);
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
    v = v.substr(1, v.size() - 2);
  v = platform::text::SanitizeUtf8(v);
  size_t units = 0;
  size_t pos = 0;
  while (pos < v.size()) {
    size_t next = pos;
    char32_t cp = platform::text::NextCodePoint(v, next);
    units += cp >= 0x10000 ? 2 : 1;
    if (units > kMaxValueLength) {
      v.resize(pos);
      break;
    }
    pos = next;
  }
  return v;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

void CheckSection(std::string_view section) {
  if (Trim(section).empty() || HasLineBreak(section) || section.find(']') != std::string_view::npos)
    throw EIniError("Invalid INI section name \"" + std::string(section) + "\"");
}

void CheckKey(std::string_view key) {
  std::string k = Trim(key);
  if (k.empty() || k[0] == ';' || k[0] == '[' || HasLineBreak(key) ||
      key.find('=') != std::string_view::npos)
    throw EIniError("Invalid INI key name \"" + std::string(key) + "\"");
}

Line NewLine(std::string text) {
  Line l;
  l.text = std::move(text);
  l.changed = true;
  return l;
}

// Writes a document, or with edit a fresh load of the file changed by edit
// (which returns false when it changed nothing: then nothing is written).
// Each attempt starts from the file as it is then.
template <typename Edit>
void Store(const std::string& path, bool secret, size_t maxSize, Edit edit) {
  std::lock_guard lock(WriteMutex());
  platform::fs::WriteOptions options;
  options.secret = secret;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kRetryDelay);
    try {
      Document doc = Load(path, maxSize);
      if (!edit(doc)) return;
      doc.Changed();
      if (platform::fs::WriteFileAtomic(path, Serialize(doc), options)) return;
    } catch (const EIniError&) {
      // An unreadable file is never overwritten; it counts as a failed write.
    }
  }
  throw EIniError("Unable to write to " + path);
}

// A loaded document for one read, or the series' copy (read in place).
class ReadView {
public:
  ReadView(const Document* pending, const std::string& path, size_t maxSize) {
    if (pending) {
      doc_ = pending;
    } else {
      loaded_ = Load(path, maxSize);
      doc_ = &loaded_;
    }
  }
  const Document& operator*() const { return *doc_; }
  const Document* operator->() const { return doc_; }

private:
  Document loaded_;
  const Document* doc_ = nullptr;
};

}  // namespace

struct TIniFile::Pending {
  Document doc;
  bool changed = false;
};

TIniFile::TIniFile(std::string path, bool secret, size_t maxFileSize)
    : path_(std::move(path)), secret_(secret), maxFileSize_(maxFileSize) {}
TIniFile::~TIniFile() = default;
TIniFile::TIniFile(TIniFile&&) noexcept = default;
TIniFile& TIniFile::operator=(TIniFile&&) noexcept = default;

void TIniFile::BeginUpdate() {
  if (pending_) return;
  auto p = std::make_unique<Pending>();
  p->doc = Load(path_, maxFileSize_);
  pending_ = std::move(p);
}

void TIniFile::BeginUpdateFrom(std::string bytes) {
  if (pending_) return;
  auto p = std::make_unique<Pending>();
  p->doc = Parse(std::move(bytes));
  pending_ = std::move(p);
}

void TIniFile::EndUpdate() {
  if (!pending_) return;
  std::unique_ptr<Pending> p = std::move(pending_);
  if (!p->changed) return;
  Store(path_, secret_, maxFileSize_, [&](Document& doc) {
    doc = p->doc;
    return true;
  });
}

void TIniFile::CancelUpdate() noexcept { pending_.reset(); }

// Applies edit to the series' copy, or to the file at once.
template <typename Edit>
void TIniFile::Modify(Edit edit) {
  if (pending_) {
    if (edit(pending_->doc)) {
      pending_->doc.Changed();
      pending_->changed = true;
    }
    return;
  }
  Store(path_, secret_, maxFileSize_, edit);
}

std::optional<std::string> TIniFile::Read(std::string_view section, std::string_view key) const {
  ReadView doc(pending_ ? &pending_->doc : nullptr, path_, maxFileSize_);
  const SectionEntry* entry = FindSection(*doc, section);
  if (!entry) return std::nullopt;
  const auto line = FindKey(*entry, key);
  if (!line) return std::nullopt;
  const std::string& text = doc->lines[*line].text;
  return CleanValue(std::string_view(text).substr(text.find('=') + 1));
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view def) const {
  auto v = Read(section, key);
  return v ? *v : std::string(def);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  auto text = Read(section, key);
  if (!text) return def;
  auto v = platform::text::TryStrToInt(*text);
  if (!v) return def;
  if (*v >= INT32_MIN && *v <= INT32_MAX) return static_cast<int32_t>(*v);
  std::string t = Trim(*text);
  bool hex = !t.empty() && (t[0] == '$' || (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')));
  if (hex && *v >= 0 && *v <= 0xFFFFFFFFLL) return static_cast<int32_t>(static_cast<uint32_t>(*v));
  return def;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  std::string v = ReadString(section, key, "");
  if (SameText(v, "true") || v == "1") return true;
  if (SameText(v, "false") || v == "0") return false;
  return def;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view key, double def) const {
  auto v = Read(section, key);
  return v ? platform::text::StrToFloatDef(*v, def) : def;
}

bool TIniFile::SectionExists(std::string_view section) const {
  ReadView doc(pending_ ? &pending_->doc : nullptr, path_, maxFileSize_);
  return FindSection(*doc, section) != nullptr;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  ReadView doc(pending_ ? &pending_->doc : nullptr, path_, maxFileSize_);
  const SectionEntry* entry = FindSection(*doc, section);
  return entry && FindKey(*entry, key);
}

std::vector<std::string> TIniFile::ReadSections() const {
  ReadView doc(pending_ ? &pending_->doc : nullptr, path_, maxFileSize_);
  const Index& index = IndexOf(*doc);
  std::vector<std::string> out;
  std::string name;
  for (const SectionEntry& entry : index.sections) {
    SectionName(doc->lines[entry.header].text, &name);
    // Only the first section of each name is listed.
    if (&index.sections[index.byName.at(platform::text::UpperCase(Trim(name)))] == &entry)
      out.push_back(platform::text::SanitizeUtf8(name));
  }
  return out;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  ReadView doc(pending_ ? &pending_->doc : nullptr, path_, maxFileSize_);
  std::vector<std::string> out;
  const SectionEntry* entry = FindSection(*doc, section);
  if (!entry) return out;
  std::string k;
  for (size_t i = entry->header + 1; i < entry->end; ++i) {
    // A key is listed at its first line.
    if (KeyLine(doc->lines[i].text, &k, nullptr) && entry->keys.at(platform::text::UpperCase(k)) == i)
      out.push_back(platform::text::SanitizeUtf8(k));
  }
  return out;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  CheckSection(section);
  CheckKey(key);
  if (HasLineBreak(value))
    throw EIniError("INI value of \"" + std::string(key) + "\" holds a line break");
  Modify([&](Document& doc) {
    const SectionEntry* entry = FindSection(doc, section);
    if (!entry) {
      doc.lines.push_back(NewLine("[" + Trim(section) + "]"));
      doc.lines.push_back(NewLine(Trim(key) + "=" + std::string(value)));
      return true;
    }
    if (auto i = FindKey(*entry, key)) {
      // The key keeps its spelling in the file; only the value changes.
      Line& line = doc.lines[*i];
      std::string k;
      KeyLine(line.text, &k, nullptr);
      line = NewLine(k + "=" + std::string(value));
      return true;
    }
    // After the section's last non-blank line, so blank separators stay last.
    size_t at = entry->end;
    while (at > entry->header + 1 && Trim(doc.lines[at - 1].text).empty()) --at;
    doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(at),
                     NewLine(Trim(key) + "=" + std::string(value)));
    return true;
  });
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int64_t value) {
  WriteString(section, key, platform::text::IntToStr(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  std::string s = platform::text::FloatToStr(value);
  for (char& c : s)
    if (c == '.') c = platform::text::Regional().decimalSeparator;
  WriteString(section, key, s);
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  Modify([&](Document& doc) {
    const SectionEntry* entry = FindSection(doc, section);
    if (!entry) return false;
    const std::string wanted = platform::text::UpperCase(Trim(key));
    std::vector<Line> kept;
    kept.reserve(doc.lines.size());
    std::string k;
    for (size_t i = 0; i < doc.lines.size(); ++i) {
      const bool drop = i > entry->header && i < entry->end && KeyLine(doc.lines[i].text, &k, nullptr) &&
                        platform::text::UpperCase(k) == wanted;
      if (!drop) kept.push_back(std::move(doc.lines[i]));
    }
    if (kept.size() == doc.lines.size()) {
      // Nothing matched: the lines were moved into kept unchanged.
      doc.lines = std::move(kept);
      return false;
    }
    doc.lines = std::move(kept);
    return true;
  });
}

void TIniFile::EraseSection(std::string_view section) {
  Modify([&](Document& doc) {
    // Every occurrence goes, so the section is gone afterwards.
    const std::string wanted = platform::text::UpperCase(Trim(section));
    const Index& index = IndexOf(doc);
    std::vector<bool> drop(doc.lines.size(), false);
    bool changed = false;
    std::string name;
    for (const SectionEntry& entry : index.sections) {
      SectionName(doc.lines[entry.header].text, &name);
      if (platform::text::UpperCase(name) != wanted) continue;
      for (size_t i = entry.header; i < entry.end; ++i) drop[i] = true;
      changed = true;
    }
    if (!changed) return false;
    std::vector<Line> kept;
    for (size_t i = 0; i < doc.lines.size(); ++i)
      if (!drop[i]) kept.push_back(std::move(doc.lines[i]));
    doc.lines = std::move(kept);
    return true;
  });
}

Encoding TIniFile::FileEncoding() const {
  return pending_ ? pending_->doc.encoding : Load(path_, maxFileSize_).encoding;
}

}  // namespace platform::ini

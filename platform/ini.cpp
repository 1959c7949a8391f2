#include "platform/ini.h"

#include "platform/fs.h"
#include "platform/text.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>
#include <thread>

namespace platform::ini {
namespace {

using platform::text::SameText;
using platform::text::Trim;

// Settings files and tickets are small; anything larger is not one of ours.
constexpr size_t kMaxFileSize = 16u << 20;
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
  std::string raw;   // the line's bytes in the file's encoding, without line end
  bool changed = false;
};

struct Document {
  Encoding encoding = Encoding::Utf16Le;
  std::vector<Line> lines;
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

Document Parse(const std::string& bytes) {
  Document doc;
  std::string_view body = bytes;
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
  size_t start = 0;
  for (size_t i = 0; i + unit <= body.size(); i += unit) {
    if (!isUnit(i, '\n')) continue;
    size_t end = i;
    if (end >= start + unit && isUnit(end - unit, '\r')) end -= unit;
    Line line;
    line.raw = std::string(body.substr(start, end - start));
    line.text = Decode(line.raw, doc.encoding);
    doc.lines.push_back(std::move(line));
    start = i + unit;
  }
  if (start < body.size()) {
    Line line;
    line.raw = std::string(body.substr(start));
    line.text = Decode(line.raw, doc.encoding);
    // A stray odd byte at the end of UTF-16 text would shift every line
    // written after it; the line is written again from its decoded text.
    line.changed = line.raw.size() % unit != 0;
    doc.lines.push_back(std::move(line));
  }
  return doc;
}

std::string Serialize(const Document& doc) {
  std::string out;
  if (doc.encoding == Encoding::Utf16Le) out = kUtf16Bom;
  if (doc.encoding == Encoding::Utf8Bom) out = kUtf8Bom;
  const std::string crlf = Encode("\r\n", doc.encoding);
  for (const Line& line : doc.lines) {
    out += line.changed ? Encode(line.text, doc.encoding) : line.raw;
    out += crlf;
  }
  return out;
}

// Loads the file; an absent file is an empty new document.
Document Load(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return {};
  auto bytes = platform::fs::ReadFile(path, kMaxFileSize);
  if (!bytes) throw EIniError("Unable to read " + path);
  return Parse(*bytes);
}

// "[Name]" -> "Name" (blanks trimmed; a missing "]" ends the name at the end of
// the line).
bool SectionName(const std::string& text, std::string* name) {
  std::string t = Trim(text);
  if (t.empty() || t[0] != '[') return false;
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

struct Range {
  size_t header = 0;  // index of the "[...]" line
  size_t end = 0;     // one past the section's last line
};

std::optional<Range> FindSection(const Document& doc, std::string_view section) {
  std::string name;
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    if (!SectionName(doc.lines[i].text, &name) || !SameText(name, section)) continue;
    Range r{i, i + 1};
    while (r.end < doc.lines.size() && !SectionName(doc.lines[r.end].text, &name)) ++r.end;
    return r;
  }
  return std::nullopt;
}

std::optional<size_t> FindKey(const Document& doc, const Range& r, std::string_view key) {
  std::string k;
  for (size_t i = r.header + 1; i < r.end; ++i)
    if (KeyLine(doc.lines[i].text, &k, nullptr) && SameText(k, key)) return i;
  return std::nullopt;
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
void Store(const std::string& path, bool secret, Edit edit) {
  std::lock_guard lock(WriteMutex());
  platform::fs::WriteOptions options;
  options.secret = secret;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kRetryDelay);
    try {
      Document doc = Load(path);
      if (!edit(doc)) return;
      if (platform::fs::WriteFileAtomic(path, Serialize(doc), options)) return;
    } catch (const EIniError&) {
      // An unreadable file is never overwritten; it counts as a failed write.
    }
  }
  throw EIniError("Unable to write to " + path);
}

}  // namespace

struct TIniFile::Pending {
  Document doc;
  bool changed = false;
};

TIniFile::TIniFile(std::string path, bool secret) : path_(std::move(path)), secret_(secret) {}
TIniFile::~TIniFile() = default;
TIniFile::TIniFile(TIniFile&&) noexcept = default;
TIniFile& TIniFile::operator=(TIniFile&&) noexcept = default;

void TIniFile::BeginUpdate() {
  if (pending_) return;
  auto p = std::make_unique<Pending>();
  p->doc = Load(path_);
  pending_ = std::move(p);
}

void TIniFile::EndUpdate() {
  if (!pending_) return;
  std::unique_ptr<Pending> p = std::move(pending_);
  if (!p->changed) return;
  Store(path_, secret_, [&](Document& doc) {
    doc = p->doc;
    return true;
  });
}

// Applies edit to the series' copy, or to the file at once.
template <typename Edit>
void TIniFile::Modify(Edit edit) {
  if (pending_) {
    if (edit(pending_->doc)) pending_->changed = true;
    return;
  }
  Store(path_, secret_, edit);
}

std::optional<std::string> TIniFile::Read(std::string_view section, std::string_view key) const {
  Document doc = pending_ ? pending_->doc : Load(path_);
  auto r = FindSection(doc, section);
  if (!r) return std::nullopt;
  std::string k, value;
  for (size_t i = r->header + 1; i < r->end; ++i)
    if (KeyLine(doc.lines[i].text, &k, &value) && SameText(k, key)) return CleanValue(value);
  return std::nullopt;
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
  return FindSection(pending_ ? pending_->doc : Load(path_), section).has_value();
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  Document doc = pending_ ? pending_->doc : Load(path_);
  auto r = FindSection(doc, section);
  return r && FindKey(doc, *r, key);
}

std::vector<std::string> TIniFile::ReadSections() const {
  Document doc = pending_ ? pending_->doc : Load(path_);
  std::vector<std::string> out;
  std::string name;
  for (const Line& line : doc.lines) {
    if (!SectionName(line.text, &name)) continue;
    bool seen = false;
    for (const auto& s : out) seen = seen || SameText(s, name);
    if (!seen) out.push_back(platform::text::SanitizeUtf8(name));
  }
  return out;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  Document doc = pending_ ? pending_->doc : Load(path_);
  std::vector<std::string> out;
  auto r = FindSection(doc, section);
  if (!r) return out;
  std::string k;
  for (size_t i = r->header + 1; i < r->end; ++i) {
    if (!KeyLine(doc.lines[i].text, &k, nullptr)) continue;
    bool seen = false;
    for (const auto& s : out) seen = seen || SameText(s, k);
    if (!seen) out.push_back(platform::text::SanitizeUtf8(k));
  }
  return out;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  CheckSection(section);
  CheckKey(key);
  if (HasLineBreak(value))
    throw EIniError("INI value of \"" + std::string(key) + "\" holds a line break");
  Modify([&](Document& doc) {
    auto r = FindSection(doc, section);
    if (!r) {
      doc.lines.push_back(NewLine("[" + Trim(section) + "]"));
      doc.lines.push_back(NewLine(Trim(key) + "=" + std::string(value)));
      return true;
    }
    if (auto i = FindKey(doc, *r, key)) {
      // The key keeps its spelling in the file; only the value changes.
      Line& line = doc.lines[*i];
      std::string k;
      KeyLine(line.text, &k, nullptr);
      line = NewLine(k + "=" + std::string(value));
      return true;
    }
    // After the section's last non-blank line, so blank separators stay last.
    size_t at = r->end;
    while (at > r->header + 1 && Trim(doc.lines[at - 1].text).empty()) --at;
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
    auto r = FindSection(doc, section);
    if (!r) return false;
    bool changed = false;
    std::string k;
    for (size_t i = r->end; i-- > r->header + 1;) {
      if (KeyLine(doc.lines[i].text, &k, nullptr) && SameText(k, key)) {
        doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
      }
    }
    return changed;
  });
}

void TIniFile::EraseSection(std::string_view section) {
  Modify([&](Document& doc) {
    bool changed = false;
    // Every occurrence goes, so the section is gone afterwards.
    while (auto r = FindSection(doc, section)) {
      doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(r->header),
                      doc.lines.begin() + static_cast<std::ptrdiff_t>(r->end));
      changed = true;
    }
    return changed;
  });
}

Encoding TIniFile::FileEncoding() const {
  return pending_ ? pending_->doc.encoding : Load(path_).encoding;
}

}  // namespace platform::ini

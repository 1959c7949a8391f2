/*
 * Lists the fonts fontconfig knows in a text index of name=path lines, and answers font-name
 * lookups from a loaded copy of such an index. BuildFontMap writes the index file but does not
 * load it; LoadFontMap parses a file through ReadFontMap and publishes the result, and until then
 * LookupFontFile finds nothing. The published list is const and held by a shared pointer behind a
 * mutex, so a lookup keeps its own snapshot while another thread loads a new one.
 */
#include "pdf/core/FontMap_unit.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/core/FontReaders_unit.h"
#include "pdf/raster/ImageTools_unit.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace pdfcore {

namespace txt = platform::text;

namespace {
// A font index larger than this is not read (a damaged or foreign file).
constexpr size_t kMaxIndexSize = 16u << 20;

// Guards the pointer g_loaded, not the list behind it: a reader copies the pointer under the lock
// and searches without it.
std::mutex g_mapMutex;
// Starts as an empty list rather than null, so LookupFontFile can dereference the snapshot before
// an index was loaded.
std::shared_ptr<const std::vector<FntLst>> g_loaded = std::make_shared<const std::vector<FntLst>>();

std::span<const uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// ASCII only: a byte of a multi-byte UTF-8 character fails the test, and FamilyStyleName then
// gives no name for that family.
bool AllowedNameChar(char c) {
  return c == ' ' || c == ',' || c == '-' || c == '@' || c == '_' || (c >= '0' && c <= '9') ||
         (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string WithoutBlanks(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out.push_back(c);
  return out;
}
}  // namespace

std::string ReadPostScriptName(std::string_view fileData, size_t directoryOffset) {
  TFontReader r(AsBytes(fileData), directoryOffset);
  // An sfnt header is a 4-byte version, the table count and 6 bytes of search hints; 16-byte
  // records follow with tag, checksum, offset and length.
  r.SkipBytes(4);
  const uint16_t numTables = r.ReadWordBE();
  r.SkipBytes(6);
  uint32_t nameOffset = 0;
  bool found = false;
  for (uint16_t i = 0; i < numTables && !r.AtEnd(); ++i) {
    std::string tag = r.ReadFixedString(4);
    r.SkipBytes(4);
    uint32_t offset = r.ReadLongBE();
    r.SkipBytes(4);
    if (tag == "name") {
      nameOffset = offset;
      found = true;
      break;
    }
  }
  if (!found) return {};
  // Table offsets count from the start of the file, also inside a collection, so directoryOffset
  // is not added. The 2 bytes passed over are the table's format field.
  r.Seek(nameOffset + 2);
  const uint16_t count = r.ReadWordBE(), stringOffset = r.ReadWordBE();
  for (uint16_t i = 0; i < count && !r.AtEnd(); ++i) {
    const uint16_t platformID = r.ReadWordBE();
    r.SkipBytes(2);
    const uint16_t languageID = r.ReadWordBE(), nameID = r.ReadWordBE();
    const uint16_t length = r.ReadWordBE(), offset = r.ReadWordBE();
    if (nameID != 6 || platformID != 3 || languageID != 1033) continue;
    // A second reader fetches the string so that r stays at the next 12-byte name record. The
    // string's offset counts from the storage area, which starts stringOffset bytes into the
    // table.
    TFontReader s(AsBytes(fileData), size_t(nameOffset) + stringOffset + offset);
    std::string name = s.ReadUTF16BEString(length);
    if (!name.empty()) return name;
  }
  return {};
}

std::string FamilyStyleName(std::string_view family, std::string_view style) {
  std::string s = txt::Trim(style);
  for (const char* regular : {"Regular", "Normal", "Book", "Roman", "Plain", "Standard"})
    if (txt::SameText(s, regular)) s.clear();
  s = txt::ReplaceAll(s, "Oblique", "Italic");
  std::string name = txt::Trim(std::string(family) + (s.empty() ? "" : " " + s));
  if (name.empty() || !std::all_of(name.begin(), name.end(), AllowedNameChar)) return {};
  // " bold italic" -> "bolditalic", then a trailing bold/italic style after a comma.
  std::string lower = txt::LowerCase(name);
  // The 12 is the length of " bold italic". "Arial" with "Bold Oblique" arrives as "Arial Bold
  // Italic", is cut at 5 and becomes "Arialbolditalic"; no blank is left before the style, so the
  // suffix loop adds no comma.
  for (size_t p; (p = lower.find(" bold italic")) != std::string::npos;) {
    name = name.substr(0, p) + "bolditalic" + name.substr(p + 12);
    lower = txt::LowerCase(name);
  }
  for (const char* suffix : {" bold", " bolditalic", " italic"}) {
    size_t p = lower.find(suffix);
    // A style counts at the very end of the name: "DejaVu Sans Bold" gives "DejaVuSans,Bold", but
    // "Arial Bold Condensed" gives "ArialBoldCondensed".
    if (p != std::string::npos && p + std::string_view(suffix).size() == lower.size()) {
      size_t lastBlank = name.rfind(' ');
      return WithoutBlanks(name.substr(0, lastBlank)) + "," + WithoutBlanks(name.substr(lastBlank + 1));
    }
  }
  return WithoutBlanks(name);
}

void BuildFontMap(const std::string& fileName) {
  pdfbase::ProcessMessages();
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) pdfbase::RaiseNamedError("fontconfig has no configuration", "BuildFontMap");
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_STYLE, nullptr);
  FcFontSet* set = FcFontList(config, pattern, objects);
  struct Entry {
    std::string File;
    int Index;
    std::string Family, Style;
  };
  std::vector<Entry> entries;
  for (int i = 0; set && i < set->nfont; ++i) {
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    FcChar8* style = nullptr;
    int index = 0;
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
    FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family);
    FcPatternGetString(set->fonts[i], FC_STYLE, 0, &style);
    // Variable-font instances share the file's index bits above 16.
    if (index >> 16) continue;
    // The strings belong to the font set, so they are copied before FcFontSetDestroy frees them.
    entries.push_back({reinterpret_cast<const char*>(file), index, family ? (const char*)family : "",
                       style ? (const char*)style : ""});
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  // Fonts in a stable order so that the first source of a name is the same
  // on every build.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return std::tie(a.File, a.Index) < std::tie(b.File, b.Index); });

  std::set<std::string> names;  // lower-cased
  std::vector<std::string> lines;
  // The first path offered for a name wins, compared without case. A name holding '=' is dropped
  // because ReadFontMap splits a line at its first '='.
  auto add = [&](const std::string& name, const std::string& path) {
    if (name.empty() || name.find('=') != std::string::npos) return;
    if (names.insert(txt::LowerCase(name)).second) lines.push_back(name + "=" + path);
  };
  std::vector<std::pair<std::string, std::string>> familyNames;
  std::string lastFile;  // members of a collection come together: read once
  std::optional<std::string> data;
  for (const Entry& e : entries) {
    std::string ext = txt::LowerCase(platform::fs::ExtractFileExt(e.File));
    if (ext != ".ttf" && ext != ".otf" && ext != ".ttc" && ext != ".otc") continue;
    // A line break in the path would split the entry into two index lines.
    if (e.File.find_first_of("\r\n") != std::string::npos) continue;
    if (e.File != lastFile) {
      data = platform::fs::ReadFile(e.File, kMaxFontFileSize);
      lastFile = e.File;
    }
    if (!data) continue;
    std::string path = e.File;
    size_t directory = 0;
    // A collection starts with "ttcf", a version and, at byte 8, the font count; 4-byte directory
    // offsets follow from byte 12, so that of member 2 is read at 12 + 4 * 2 = 20.
    if (data->compare(0, 4, "ttcf") == 0) {
      TFontReader r(AsBytes(*data), 8);
      const uint32_t numFonts = r.ReadLongBE();
      if (uint32_t(e.Index) >= numFonts) continue;
      r.Seek(12 + 4 * size_t(e.Index));
      directory = r.ReadLongBE();
      path += "," + std::to_string(e.Index);
    }
    add(ReadPostScriptName(*data, directory), path);
    familyNames.emplace_back(FamilyStyleName(e.Family, e.Style), path);
    pdfbase::ProcessMessages();
  }
  // Family names wait until the PostScript names are in, so that a name made of family and style
  // cannot displace another font's real PostScript name.
  for (const auto& [name, path] : familyNames) add(name, path);
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    int c = txt::CompareText(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  std::string error;
  if (!platform::fs::WriteFileAtomic(fileName, text, {}, &error))
    pdfbase::RaiseNamedError("Cannot write " + fileName + ": " + error, "BuildFontMap");
}

std::vector<FntLst> ReadFontMap(const std::string& fileName) {
  std::vector<FntLst> list;
  std::optional<std::string> text = platform::fs::ReadFile(fileName, kMaxIndexSize);
  if (!text) return list;
  size_t pos = 0;
  while (pos < text->size()) {
    size_t end = text->find('\n', pos);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first '=' ends the name, so the path may itself hold one.
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    list.push_back({line.substr(0, eq), line.substr(eq + 1)});
  }
  return list;
}

void LoadFontMap(const std::string& fileName) {
  if (!platform::fs::FileExists(fileName)) return;
  // The file is read and parsed before the lock is taken, so lookups do not wait for the disk.
  auto snapshot = std::make_shared<const std::vector<FntLst>>(ReadFontMap(fileName));
  std::lock_guard lock(g_mapMutex);
  g_loaded = std::move(snapshot);
}

std::shared_ptr<const std::vector<FntLst>> LoadedFontMap() {
  std::lock_guard lock(g_mapMutex);
  return g_loaded;
}

std::string LookupFontFile(std::string_view fontName) {
  auto map = LoadedFontMap();
  auto find = [&](const std::string& key) -> std::string {
    for (const FntLst& e : *map)
      if (txt::LowerCase(e.Name) == key) return e.Path;
    return {};
  };
  std::string lower = txt::LowerCase(txt::Trim(fontName));
  std::string path = find(WithoutBlanks(lower));
  // Second try for a style after a blank: "Arial Bold" is sought as "arialbold", then as
  // "arial,bold", the form FamilyStyleName writes.
  if (path.empty()) path = find(WithoutBlanks(txt::ReplaceAll(lower, " bold", ",bold")));
  return path;
}

void InstallFontTools() {
  pdfraster::EnsureImageTool("typeonex.lib");
  pdfraster::EnsureImageTool("metricx.lib");
}

void RegisterFontLayer() {
  static std::once_flag once;
  std::call_once(once, [] {
    pdfbase::SetFontMapBuilder(BuildFontMap);
    pdfbase::SetFontToolsInstaller(InstallFontTools);
  });
}

}  // namespace pdfcore

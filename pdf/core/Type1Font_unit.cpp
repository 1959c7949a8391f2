/*
 * Loads a Type 1 or CID font through its AFM metrics, maps characters to codes, and writes the PDF
 * font objects with a compact font program made by an external tool. The constructor settles which
 * metrics and outline files to use, parses the metrics and builds the lookup tables. MapChar then
 * records the codes the text uses, and WriteFont derives widths, encoding and the glyph list from
 * that record, so it belongs after the last MapChar. Whether the font is CID-keyed, symbolic or
 * Windows-1252 decides the path in nearly every method.
 */
#include "pdf/core/Type1Font_unit.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/core/CharacterEncoding_unit.h"
#include "pdf/core/FontReaders_unit.h"
#include "pdf/core/PDFWriter_unit.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace pdfcore {

namespace txt = platform::text;

namespace {
constexpr size_t kMaxAfmSize = 16u << 20;

// The whole trimmed text must be one number: empty text, "12abc" and infinities raise an error.
// The limit of 1e7 also keeps the rounded value within 32 bits for ToRounded.
double ToReal(std::string_view s) {
  std::string t = txt::Trim(s);
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v) || std::fabs(v) > 1e7)
    pdfbase::RaiseNamedError("'" + t + "' is not a valid number", "ReadAfm");
  return v;
}
// Halves round away from zero, so "-207.5" becomes -208.
int32_t ToRounded(std::string_view s) { return int32_t(std::lround(ToReal(s))); }
// As strict as ToReal, and a value too large for 32 bits is an error too. In base 16 the digits
// must come without a 0x prefix.
int32_t ToInt(std::string_view s, int base = 10) {
  std::string t = txt::Trim(s);
  int32_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size())
    pdfbase::RaiseNamedError("'" + t + "' is not a valid integer", "ReadAfm");
  return v;
}

// A run of blanks or tabs counts as one separator, so the result has no empty words: "  C  32 "
// gives "C" and "32".
std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

}  // namespace

// Works in two passes over the same position: header keys up to StartCharMetrics, then one entry
// per line up to EndCharMetrics. Text without a metrics section returns the header values alone.
TAfmData ParseAfm(std::string_view text) {
  TAfmData afm;
  size_t pos = 0;
  auto nextLine = [&](std::string& line) {
    if (pos >= text.size()) return false;
    // CR and LF each end a line, so a CRLF file yields an extra empty line after every real one;
    // it matches no key and opens no entry.
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    line = txt::Trim(text.substr(pos, end - pos));
    pos = end + 1;
    return true;
  };
  // Cuts by the length of the key without looking at it, so the line must already have passed the
  // test for that key.
  auto value = [](const std::string& line, std::string_view key) { return txt::Trim(line.substr(key.size())); };
  std::string line;
  size_t declared = 0;
  bool metrics = false;
  while (nextLine(line)) {
    auto starts = [&](std::string_view key) { return line.compare(0, key.size(), key) == 0; };
    if (starts("StartCharMetrics")) {
      // The announced count is clamped because it sizes the reservation below and also limits how
      // many entries are accepted.
      declared = size_t(std::clamp(ToInt(value(line, "StartCharMetrics")), 0, int32_t(kMaxAfmMetrics)));
      metrics = true;
      break;
    }
    if (starts("FontName")) afm.FontName = value(line, "FontName");
    else if (starts("FamilyName")) afm.FamilyName = value(line, "FamilyName");
    else if (starts("Weight")) afm.Weight = value(line, "Weight");
    else if (starts("CharacterSet")) afm.CharacterSet = value(line, "CharacterSet");
    else if (starts("EncodingScheme")) afm.EncodingScheme = value(line, "EncodingScheme");
    else if (starts("ItalicAngle")) afm.ItalicAngle = ToReal(value(line, "ItalicAngle"));
    else if (starts("IsFixedPitch")) afm.IsFixedPitch = value(line, "IsFixedPitch") == "true";
    else if (starts("IsCIDFont")) afm.IsCIDFont = value(line, "IsCIDFont") == "true";
    else if (starts("FontBBox")) {
      auto w = Words(value(line, "FontBBox"));
      // With fewer than four numbers the remaining sides keep their defaults; further ones are
      // ignored.
      for (size_t i = 0; i < 4 && i < w.size(); ++i) afm.FontBBox[i] = ToRounded(w[i]);
    } else if (starts("CapHeight")) afm.CapHeight = ToRounded(value(line, "CapHeight"));
    else if (starts("XHeight")) afm.XHeight = ToRounded(value(line, "XHeight"));
    else if (starts("Ascender")) afm.Ascender = ToRounded(value(line, "Ascender"));
    else if (starts("Descender")) afm.Descender = ToRounded(value(line, "Descender"));
    else if (starts("StdVW")) afm.StdVW = ToRounded(value(line, "StdVW"));
  }
  if (!metrics) return afm;
  afm.Metrics.reserve(declared);
  // A line such as "C 65 ; WX 722 ; N A ; B 15 0 706 674 ;" is split at the semicolons. The C item
  // opens the entry and the items after it fill that entry through m.
  while (nextLine(line) && line.compare(0, 14, "EndCharMetrics") != 0) {
    ChrMetrics* m = nullptr;
    size_t itemStart = 0;
    while (itemStart <= line.size()) {
      size_t semi = line.find(';', itemStart);
      // Without a closing semicolon the last item runs to the end of the line, and itemStart then
      // passes line.size(), which ends the loop.
      if (semi == std::string::npos) semi = line.size();
      auto w = Words(std::string_view(line).substr(itemStart, semi - itemStart));
      itemStart = semi + 1;
      if (w.empty()) continue;
      const std::string& key = w[0];
      if (key == "C" || key == "CH") {
        // Once the announced count is reached no entry is opened. m then stays null for the line,
        // which the test after the loop uses to stop reading.
        if (afm.Metrics.size() >= declared) break;
        afm.Metrics.emplace_back();
        m = &afm.Metrics.back();
        if (w.size() > 1) {
          if (key == "C") {
            m->C = ToInt(w[1]);
          } else {
            // CH gives the code in hexadecimal between angle brackets: "<0041>" becomes 65.
            std::string hex = w[1];
            std::erase(hex, '<');
            std::erase(hex, '>');
            m->C = ToInt(hex, 16);
          }
        }
        continue;
      }
      // Items placed before the C or CH of their line have no entry to go to and are ignored.
      if (!m) continue;
      if (key == "N" && w.size() > 1) m->N = w[1];
      else if (key == "WX" && w.size() > 1) m->WX = ToRounded(w[1]);
      else if (key == "W0X" && w.size() > 1) m->W0X = ToRounded(w[1]);
      else if (key == "W1X" && w.size() > 1) m->W1X = ToRounded(w[1]);
      else if (key == "WY" && w.size() > 1) m->WY = ToRounded(w[1]);
      else if (key == "W0Y" && w.size() > 1) m->W0Y = ToRounded(w[1]);
      else if (key == "W1Y" && w.size() > 1) m->W1Y = ToRounded(w[1]);
      else if (key == "B")
        for (size_t i = 1; i < w.size() && i <= 4; ++i) m->B[i - 1] = ToInt(w[i]);
    }
    if (afm.Metrics.size() >= declared && !m) break;
  }
  return afm;
}

TType1Font::TType1Font(const TFontOptions& options, uint16_t mode, const std::string& fileName,
                       const std::string& outlines)
    : FontFile(txt::Trim(fileName)), Outlines(outlines), Options(options), Mode(mode), SubsetTag(NewSubsetTag()) {
  // Without an embedded program there is nothing to subset, and clearing the option also keeps the
  // subset tag out of the font name.
  if (!Options.Embedding) Options.Subsetting = false;
  pdfbase::EnsureStandardFonts();
  if (int i = StandardFontIndex(FontFile); i >= 0) {
    // A standard font name replaces both paths, including any outlines the caller passed, with the
    // files from the fonts folder.
    IsStandardFont = true;
    FontFile = pdfbase::GetFontsFolder() + pdfbase::kStandardFontNames[i] + ".afm";
    Outlines = pdfbase::GetFontsFolder() + pdfbase::kStandardFontNames[i] + ".cff";
  }
  const std::string ext = FontFile.size() >= 4 ? FontFile.substr(FontFile.size() - 4) : "";
  if (ext == ".pfm") {
    const std::string base = FontFile.substr(0, FontFile.size() - 4);
    // A .pfb with the same base name is used only if the caller named no outlines.
    if (Outlines.empty() && platform::fs::FileExists(base + ".pfb")) Outlines = base + ".pfb";
    // The made metrics go to the library's cache, never beside the font.
    const std::string afm = MadeMetricsPath(FontFile);
    // Metrics made earlier are used again, so the conversion runs only when the cache has no file
    // for this font.
    if (!platform::fs::FileExists(afm)) {
      pdfbase::EnsureFontTools();
      // The tool writes to a temporary name, and the result goes to the cache only after the tool
      // has delivered it.
      const std::string temp = pdfbase::NewTempFileName() + ".afm";
      std::string bytes = RunFontTool({MetricxPath(), FontFile, temp}, temp, "TType1Font.Create");
      std::string error;
      if (!platform::fs::WriteFileAtomic(afm, bytes, {}, &error))
        pdfbase::RaiseNamedError("Cannot write " + afm + ": " + error, "TType1Font.Create");
    }
    FontFile = afm;
  } else if (ext != ".afm") {
    // Any other ending, compared in lower case only, leaves the object without metrics: Afm keeps
    // its defaults and the lookup tables stay empty.
    return;
  } else if (Outlines.empty()) {
    const std::string pfb = FontFile.substr(0, FontFile.size() - 4) + ".pfb";
    if (platform::fs::FileExists(pfb)) Outlines = pfb;
  }
  std::string error;
  std::optional<std::string> text = platform::fs::ReadFile(FontFile, kMaxAfmSize, &error);
  if (!text) pdfbase::RaiseNamedError("Cannot read " + FontFile + ": " + error, "TType1Font.Create");
  Afm = ParseAfm(*text);
  // Mode 1 asked for a font that is not CID-keyed forces the symbolic path below, so the text uses
  // the font's own codes.
  if (Mode == 1 && !Afm.IsCIDFont) Afm.EncodingScheme = "FontSpecific";
  for (size_t i = 0; i < Afm.Metrics.size(); ++i) {
    const ChrMetrics& m = Afm.Metrics[i];
    // emplace keeps the first entry when a name or code occurs twice. Glyphs without a code (-1)
    // can be found by name only.
    if (!m.N.empty()) byName_.emplace(m.N, i);
    if (m.C >= 0) byCode_.emplace(m.C, i);
  }
  // The map grows on demand and fills gaps with 0, which means "unmapped". Characters from 0x10000
  // up are left out.
  auto put = [&](uint32_t at, uint16_t value) {
    if (at >= 0x10000) return;
    if (UnicodeMap.size() <= at) UnicodeMap.resize(at + 1, 0);
    UnicodeMap[at] = value;
  };
  if (!Afm.CharacterSet.empty()) {
    for (const char* collection : {"Adobe-CNS1", "Adobe-GB1", "Adobe-Korea1", "Adobe-Japan1"}) {
      // A search within the text, so a value like "Adobe-Japan1-6" still finds its collection.
      if (Afm.CharacterSet.find(collection) == std::string::npos) continue;
      pdfbase::EnsureCMaps();
      UnicodeMap = LoadUnicodeToCID(pdfbase::GetCMapsFolder() + collection + ".cidToUnicode");
    }
  }
  if (!Afm.IsCIDFont && (Afm.CharacterSet.empty() || Afm.EncodingScheme == "FontSpecific")) {
    Symbolic = true;
    for (const ChrMetrics& m : Afm.Metrics) {
      if (!m.N.empty()) {
        const uint16_t u = GlyphNameToUnicode(m.N);
        // The character of the glyph's name leads to the font's code, or to itself for a glyph
        // without one. For alpha at code 97, 03B1 maps to 97. MapCode later turns values above 255
        // into 0.
        if (u != 0 && m.C <= 255) put(u, uint16_t(m.C == -1 ? u : m.C));
        // The code also maps to itself, unless a named character already holds that slot.
        if (m.C > 0 && m.C <= 255 && (UnicodeMap.size() <= size_t(m.C) || UnicodeMap[size_t(m.C)] == 0))
          put(uint32_t(m.C), uint16_t(m.C));
      } else if (m.C > 0 && m.C <= 255) {
        put(uint32_t(m.C), uint16_t(m.C));
      }
    }
  }
  // These fonts are written with Windows-1252 codes after all; with the flag cleared, MapCode no
  // longer consults the map built above.
  if (Afm.EncodingScheme == "AdobeStandardEncoding") Symbolic = false;
}

std::string TType1Font::GetFontName() const { return Options.Subsetting ? SubsetTag + Afm.FontName : Afm.FontName; }

// The answer comes from the metrics, not from the mode passed to the constructor.
uint16_t TType1Font::GetMode() const {
  if (Afm.IsCIDFont) return 1;
  // A simple font takes one-byte codes: its own for a symbolic font,
  // Windows-1252 otherwise.
  return Symbolic ? 10 : 9;
}

// Shared by MapChar and GetCharWidth; it records nothing, so measuring text does not add glyphs to
// the subset.
int32_t TType1Font::MapCode(char32_t code) const {
  if (Afm.IsCIDFont || Symbolic) {
    if (Symbolic && code >= 0xF000 && code <= 0xF0FF) code -= 0xF000;
    if (code < UnicodeMap.size()) {
      int32_t v = UnicodeMap[code];
      // A symbolic font writes one byte per character, so a larger value cannot be used and
      // becomes 0. CID fonts keep the full value.
      return Symbolic && v > 255 ? 0 : v;
    }
    return 0;
  }
  const int32_t byte = platform::text::Cp1252Byte(code);
  return byte < 0 ? '?' : byte;
}

// UsedCodes and UsedChars run in parallel and must grow together. For Windows-1252 the character
// is derived back from the byte, so one replaced by '?' is recorded as '?' and not as the
// original.
int32_t TType1Font::MapChar(char32_t code) {
  const int32_t result = MapCode(code);
  if (std::find(UsedCodes.begin(), UsedCodes.end(), result) == UsedCodes.end()) {
    UsedCodes.push_back(result);
    UsedChars.push_back(Afm.IsCIDFont || Symbolic ? code : platform::text::Cp1252CodePoint(uint8_t(result)));
  }
  return result;
}

std::string TType1Font::GlyphNameOf(int32_t code, char32_t c) const {
  if (!Afm.IsCIDFont && !Symbolic) {
    // The encoding's own name first (the glyph list's first name for a
    // character is not always the one fonts use: periodcentered, tilde).
    std::string name = WinAnsiGlyphName(uint8_t(code));
    // The encoding's name counts only if the metrics have a glyph of that name; otherwise the
    // glyph list supplies one. Characters above FFFF get an empty name.
    if (!name.empty() && byName_.count(name)) return name;
    return c <= 0xFFFF ? UnicodeToGlyphName(uint16_t(c)) : std::string();
  }
  if (auto it = byCode_.find(code); it != byCode_.end() && !Afm.Metrics[it->second].N.empty())
    return Afm.Metrics[it->second].N;
  return c <= 0xFFFF ? UnicodeToGlyphName(uint16_t(c)) : std::string();
}

// CID fonts are tried first by name, since their glyphs may be named by number: CID 34 looks for
// "34". Then comes the code, for CID and symbolic fonts, and last the glyph name. Null means no
// entry, which WidthOf accepts.
const ChrMetrics* TType1Font::EntryOf(int32_t code, char32_t c) const {
  if (Afm.IsCIDFont) {
    if (auto it = byName_.find(std::to_string(code)); it != byName_.end()) return &Afm.Metrics[it->second];
  }
  if (Symbolic || Afm.IsCIDFont) {
    if (auto it = byCode_.find(code); it != byCode_.end()) return &Afm.Metrics[it->second];
  }
  // Windows-1252 codes are looked up by the name of their character, never
  // by the font's own code of that number.
  if (auto it = byName_.find(GlyphNameOf(code, c)); it != byName_.end()) return &Afm.Metrics[it->second];
  return nullptr;
}

// A missing entry or a zero width counts as 1000, a full em. A nonzero W0X takes precedence over
// WX: WX 0 with W0X 500 gives 500.
int32_t TType1Font::WidthOf(const ChrMetrics* m) const {
  if (!m) return 1000;
  int32_t w = m->WX ? m->WX : 1000;
  if (m->W0X || m->W1X) w = m->W0X ? m->W0X : w;
  return w;
}

int32_t TType1Font::GetCharWidth(char32_t code) const {
  const int32_t mapped = MapCode(code);
  // Chooses the character as MapChar does, so a replaced character is measured with the width of
  // '?'.
  const char32_t c = (Afm.IsCIDFont || Symbolic) ? code : platform::text::Cp1252CodePoint(uint8_t(mapped));
  return WidthOf(EntryOf(mapped, c));
}

// An empty result means there is no outline file, and WriteFont then leaves the font without an
// embedded program. Failures to read or convert raise an error instead.
std::string TType1Font::FontProgram(const std::string& glyphList) {
  if (Outlines.empty() || !platform::fs::FileExists(Outlines)) return {};
  // The constructor pointed standard fonts at a .cff file, which is already the form to embed, so
  // the tool is needed only to cut a subset.
  if (IsStandardFont && !Options.Subsetting) {
    std::string error;
    std::optional<std::string> bytes = platform::fs::ReadFile(Outlines, kMaxFontFileSize, &error);
    if (!bytes) pdfbase::RaiseNamedError("Cannot read " + Outlines + ": " + error, "TType1Font.WriteFont");
    return *bytes;
  }
  pdfbase::EnsureFontTools();
  const std::string temp = pdfbase::NewTempFileName() + ".cff";
  std::vector<std::string> argv{TypeonexPath()};
  if (Options.Subsetting) {
    argv.push_back("-g");
    argv.push_back(glyphList);
  }
  for (const char* word : {"-y", "-cff", "+E"}) argv.push_back(word);
  argv.push_back(Outlines);
  argv.push_back(temp);
  return RunFontTool(argv, temp, "TType1Font.WriteFont");
}

void TType1Font::WriteFont(TPDFWriter& writer) {
  const std::string fontName = GetFontName();
  // Sorting indices rather than the codes keeps the two parallel vectors in step: codes 30, 5, 12
  // give the order 1, 2, 0. Simple fonts stay in order of first use.
  std::vector<size_t> order(UsedCodes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (Afm.IsCIDFont)
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return UsedCodes[a] < UsedCodes[b]; });
  std::vector<std::pair<int32_t, char32_t>> pairs;
  for (size_t i : order) pairs.emplace_back(UsedCodes[i], UsedChars[i]);

  // The glyphs the program must keep.
  std::string glyphList;
  auto addGlyph = [&](const std::string& name) {
    if (name.empty()) return;
    glyphList += (glyphList.empty() ? "" : ",") + name;
  };
  // The fallback glyph always leads the list, as in ".notdef,A,B"; CID fonts list numbers instead,
  // as in "/0,/5,/12".
  addGlyph(Afm.IsCIDFont ? "/0" : ".notdef");
  for (const auto& [code, c] : pairs) addGlyph(Afm.IsCIDFont ? "/" + std::to_string(code) : GlyphNameOf(code, c));

  // Builds the descriptor without storing it; each branch below calls this after storing its font
  // and then links the two.
  auto info = [&]() {
    auto d = MakePDFObject<TPDFDictionary>();
    d->SetName("Type", "FontDescriptor");
    d->SetName("FontName", fontName);
    d->SetValue("FontFamily", MakePDFObject<TPDFString>(EncodePDFTextString(Afm.FamilyName)));
    auto box = MakePDFObject<TPDFArray>();
    for (int32_t v : Afm.FontBBox) box->Add(MakePDFObject<TPDFNumber>(v));
    d->SetValue("FontBBox", std::move(box));
    // An option comes first, then the AFM value, then the bounding box: with no Ascender and a box
    // of -168 -218 1000 898, the ascent is 898. Descent falls back to the bottom edge, -218.
    d->SetInteger("Ascent", Options.Ascender ? Options.Ascender : Afm.Ascender ? Afm.Ascender : Afm.FontBBox[3]);
    d->SetInteger("Descent", Options.Descender ? Options.Descender : Afm.Descender ? Afm.Descender : Afm.FontBBox[1]);
    d->SetInteger("CapHeight", Options.CapHeight ? Options.CapHeight : Afm.CapHeight);
    if (Options.XHeight) d->SetInteger("XHeight", Options.XHeight);
    d->SetInteger("StemV", Afm.StdVW);
    d->SetValue("ItalicAngle", TPDFNumber::CreateReal(Afm.ItalicAngle));
    // The bits add up as a fixed-pitch nonsymbolic font shows: 32 + 1 = 33. Italic follows from a
    // negative angle, small capitals from the font name, and bold only from the exact weight
    // "Bold".
    int32_t flags = Symbolic ? 4 : 32;
    if (Afm.IsFixedPitch) flags += 1;
    if (Afm.ItalicAngle < 0) flags += 64;
    const std::string& n = Afm.FontName;
    if (n.find("Caps") != std::string::npos || (n.size() >= 2 && n.compare(n.size() - 2, 2, "SC") == 0))
      flags += 131072;
    if (Afm.Weight == "Bold") flags += 262144;
    d->SetInteger("Flags", flags);
    // CharSet joins the names of the used glyphs, as in "/alpha/beta"; codes without a named entry
    // are passed over.
    if (Symbolic) {
      std::string charSet;
      for (const auto& [code, c] : pairs)
        if (auto it = byCode_.find(code); it != byCode_.end() && !Afm.Metrics[it->second].N.empty())
          charSet += "/" + Afm.Metrics[it->second].N;
      if (!charSet.empty()) d->SetValue("CharSet", MakePDFObject<TPDFString>(charSet));
    }
    return d;
  };

  if (Afm.IsCIDFont) {
    std::string ordering = "Identity";
    // Without embedding, the reader has to find a substitute font, so the real character
    // collection is named in place of Identity.
    if (!Options.Embedding)
      for (const char* o : {"CNS1", "Korea1", "Japan1", "GB1"})
        if (Afm.CharacterSet.find(o) != std::string::npos) ordering = o;
    auto cid = NewFontDictionary("CIDFontType0", fontName, {});
    cid->SetValue("CIDSystemInfo", NewCIDSystemInfo(ordering));
    auto w = MakePDFObject<TPDFArray>();
    for (const auto& [code, c] : pairs) {
      // Each code is followed by an array with its single width, in the ascending order set up
      // above.
      w->Add(MakePDFObject<TPDFNumber>(code));
      auto one = MakePDFObject<TPDFArray>();
      one->Add(MakePDFObject<TPDFNumber>(WidthOf(EntryOf(code, c))));
      w->Add(std::move(one));
    }
    cid->SetValue("W", std::move(w));
    TStoredCompositeFont stored = StoreCompositeFont(writer, fontName + "-Identity-H", "Identity-H",
                                                     Options.Embedding ? pairs : decltype(pairs){}, std::move(cid));
    FontDict = stored.Type0;
    FontObjNum = stored.Type0->ObjNum;
    TPDFDictionary* cidFont = stored.CIDFont;
    Descriptor = StoreFontObject(writer, info());
    LinkFontObject(writer, cidFont, "FontDescriptor", Descriptor);
  } else {
    auto dict = NewFontDictionary("Type1", fontName, Symbolic ? "" : "WinAnsiEncoding");
    // A standard font that is not embedded carries no widths, since PDF readers know the metrics
    // of these fonts.
    if (!IsStandardFont || Options.Embedding) {
      // The reversed start values reveal that no code other than 0 was used, and the range then
      // becomes 32 to 255. Codes 0, 65 and 90 give 65 to 90, so 26 widths.
      int32_t first = 255, last = 1;
      for (int32_t code : UsedCodes)
        if (code != 0) {
          first = std::min(first, code);
          last = std::max(last, code);
        }
      if (first > last) {
        first = 32;
        last = 255;
      }
      dict->SetInteger("FirstChar", first);
      dict->SetInteger("LastChar", last);
      auto widths = MakePDFObject<TPDFArray>();
      for (int32_t code = first; code <= last; ++code)
        widths->Add(MakePDFObject<TPDFNumber>(WidthOf(EntryOf(code, Symbolic ? char32_t(code) : platform::text::Cp1252CodePoint(uint8_t(code))))));
      dict->SetValue("Widths", std::move(widths));
    }
    TPDFDictionary* font = StoreFontObject(writer, std::move(dict));
    FontDict = font;
    FontObjNum = font->ObjNum;
    if (Symbolic) {
      // The codes are the font's own here, so readers need this table to get characters back when
      // text is copied or searched.
      if (!pairs.empty()) LinkFontObject(writer, font, "ToUnicode", StoreFontStream(writer, BuildToUnicodeCMap(pairs, 2), false));
      auto encoding = MakePDFObject<TPDFDictionary>();
      encoding->SetName("Type", "Encoding");
      auto differences = MakePDFObject<TPDFArray>();
      // Each code stands before its glyph name, as in 97 /alpha 98 /beta. MapChar records a code
      // only once, so none is repeated.
      for (const auto& [code, c] : pairs)
        if (auto it = byCode_.find(code); it != byCode_.end() && !Afm.Metrics[it->second].N.empty()) {
          differences->Add(MakePDFObject<TPDFNumber>(code));
          differences->Add(MakePDFObject<TPDFName>(Afm.Metrics[it->second].N));
        }
      encoding->SetValue("Differences", std::move(differences));
      LinkFontObject(writer, font, "Encoding", StoreFontObject(writer, std::move(encoding)));
    }
    // Leaves before a descriptor is made, which is fine because nothing is embedded and the
    // FontFile3 link below is not reached.
    if (IsStandardFont && !Options.Embedding) return;
    Descriptor = StoreFontObject(writer, info());
    LinkFontObject(writer, font, "FontDescriptor", Descriptor);
  }
  if (!Options.Embedding) return;
  // Runs only after a descriptor has been stored in one of the two branches, since the program is
  // linked to it.
  std::string program = FontProgram(glyphList);
  if (program.empty()) return;
  FontFileStream = StoreFontStream(writer, program, false, Afm.IsCIDFont ? "CIDFontType0C" : "Type1C");
  LinkFontObject(writer, static_cast<TPDFDictionary*>(Descriptor), "FontFile3", FontFileStream);
}

std::unique_ptr<TFontHandler> CreateType1Font(const TFontOptions& options, uint16_t mode, const std::string& fileName,
                                              const std::string& outlines) {
  return std::make_unique<TType1Font>(options, mode, fileName, outlines);
}

}  // namespace pdfcore

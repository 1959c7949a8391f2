/*
 * Reads the sfnt tables of a font file, turns characters into codes or glyph numbers, and writes
 * the PDF font objects with a whole or reduced font program. The constructor runs first and does
 * all the parsing: table directory, metrics, names, then character map, after which the TrueType
 * part loads its glyph offsets. MapChar records what the text uses, and WriteFont builds widths,
 * descriptor and subset from that record, so it has to come after the last MapChar. A damaged file
 * raises nothing here; it leaves zeros that IsUsable detects.
 */
#include "pdf/core/TTFont_unit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "pdf/core/PDFWriter_unit.h"
#include "platform/text.h"

namespace pdfcore {

namespace {
// Character map entries read from format 4 subtables, in all.
constexpr size_t kMaxCmapVisits = 4u << 16;
// Components reached from one glyph, counting nested ones.
constexpr size_t kMaxComponents = 4096;

// Tables in an sfnt file start on four-byte boundaries, so 5 bytes grow to 8, while 8 bytes or an
// empty string stay as they are.
void Pad4(std::string& s) {
  while (s.size() % 4) s.push_back('\0');
}
// Big-endian, and only the low 16 bits survive. PutLong relies on that order by sending its upper
// half first: 0x00010000 becomes 00 01 00 00.
void PutWord(std::string& s, uint32_t v) {
  s.push_back(char(v >> 8));
  s.push_back(char(v));
}
void PutLong(std::string& s, uint32_t v) {
  PutWord(s, v >> 16);
  PutWord(s, v & 0xFFFF);
}
}  // namespace

// ---- shared sfnt tables -------------------------------------------------------------

TSfntFont::TSfntFont(const TFontOptions& options, uint16_t mode, const std::string& fileName,
                     std::vector<uint8_t> data)
    : Options(options), Mode(mode), SubsetTag(NewSubsetTag()), FileData(std::move(data)), bmp_(65536, 0) {
  FontFile = fileName;
  // The position found in the lower-case copy is used to cut the original name, so lower-casing
  // has to keep byte positions.
  std::string lower = platform::text::LowerCase(fileName);
  // "Fonts.TTC,2" gives the file "Fonts.TTC" and index 2: p + 4 ends before the comma and p + 5
  // starts at the digits. Text that is no number reads as 0.
  for (const char* ext : {".ttc,", ".otc,"}) {
    size_t p = lower.rfind(ext);
    if (p == std::string::npos) continue;
    FontFile = fileName.substr(0, p + 4);
    CollectionIndex = std::atoi(fileName.c_str() + p + 5);
  }
  // Content handed in wins over the file. When loading fails, UnitsPerEm stays 0 and Advances
  // stays empty, so IsUsable returns false.
  if (FileData.empty() && !LoadFontFile(FontFile, FileData)) return;
  TFontReader r(FileData);
  if (r.ReadFixedString(4) == "ttcf") {
    r.SkipBytes(4);
    const uint32_t numFonts = r.ReadLongBE();
    const uint32_t index = CollectionIndex < 0 ? 0 : uint32_t(CollectionIndex);
    // A collection named without a number uses its first font. Setting the index to 0 also makes
    // WholeProgram extract that font instead of copying the whole collection.
    if (CollectionIndex < 0) CollectionIndex = 0;
    if (index >= numFonts) return;
    r.Seek(12 + 4 * size_t(index));
    DirectoryOffset = r.ReadLongBE();
  }
  // Past the version tag comes the table count; the three search fields after it are skipped,
  // which leaves the reader at the first 16-byte record, 12 bytes into the directory.
  r.Seek(DirectoryOffset + 4);
  const uint16_t numTables = r.ReadWordBE();
  r.SkipBytes(6);
  for (uint16_t i = 0; i < numTables && !r.AtEnd(); ++i) {
    auto tagBytes = r.Bytes(4);
    std::string tag(tagBytes.begin(), tagBytes.end());
    r.SkipBytes(4);
    TTable t;
    t.Checksum = r.ReadLongBE();
    t.Offset = r.ReadLongBE();
    t.Length = r.ReadLongBE();
    // A table that does not lie inside the file is taken as absent.
    if (uint64_t(t.Offset) + t.Length > FileData.size()) continue;
    // A tag listed twice keeps the last record that passed the bounds test.
    Tables[tag] = t;
  }
  ReadTables();
  ReadNames();
  ReadCharMap();
}

// The span points into FileData, so it is valid only while that vector is unchanged. A missing
// table and one of length zero look the same to callers: both are empty. The bounds test in the
// constructor is what keeps subspan within the file.
std::span<const uint8_t> TSfntFont::TableData(const std::string& tag) const {
  auto it = Tables.find(tag);
  if (it == Tables.end()) return {};
  return std::span<const uint8_t>(FileData).subspan(it->second.Offset, it->second.Length);
}

// Each missing table leaves its fields at their defaults. The order matters twice: head supplies
// UnitsPerEm for the CapHeight estimate, and hhea supplies the metric count needed for hmtx.
void TSfntFont::ReadTables() {
  if (auto d = TableData("post"); !d.empty()) {
    TFontReader r(d, 4);
    int16_t whole = r.ReadShortBE();
    uint16_t fraction = r.ReadWordBE();
    // The angle is a 16.16 fixed-point number whose fraction always adds upwards: whole -13 with
    // fraction 32768 gives -12.5.
    ItalicAngle = whole + fraction / 65536.0;
    r.SkipBytes(4);
    IsFixedPitch = r.ReadLongBE() != 0;
  }
  if (auto d = TableData("head"); !d.empty()) {
    TFontReader r(d, 16);
    r.SkipBytes(2);
    UnitsPerEm = r.ReadWordBE();
    r.SkipBytes(16);
    XMin = r.ReadShortBE();
    YMin = r.ReadShortBE();
    XMax = r.ReadShortBE();
    YMax = r.ReadShortBE();
    MacStyle = r.ReadWordBE();
    r.SkipBytes(4);
    IndexToLocFormat = r.ReadShortBE();
  }
  if (auto d = TableData("hhea"); !d.empty()) {
    TFontReader r(d, 4);
    Ascender = r.ReadShortBE();
    Descender = r.ReadShortBE();
    r.Seek(34);
    NumberOfHMetrics = r.ReadWordBE();
  }
  if (auto d = TableData("maxp"); !d.empty()) {
    TFontReader r(d, 4);
    NumGlyphs = r.ReadWordBE();
  }
  // An estimate of seven tenths of the em, for fonts whose OS/2 table has no cap height: 2048
  // units give 1433.
  CapHeight = UnitsPerEm * 7 / 10;
  if (auto d = TableData("OS/2"); !d.empty()) {
    TFontReader r(d);
    const uint16_t version = r.ReadWordBE();
    r.SkipBytes(2);
    WeightClass = r.ReadWordBE();
    WidthClass = r.ReadWordBE();
    // The cap height sits at bytes 88 and 89 and exists from version 2 on, so both the version and
    // the length are tested before it replaces the estimate.
    if (version >= 2 && d.size() >= 90) {
      r.Seek(88);
      CapHeight = r.ReadShortBE();
    }
  }
  if (auto d = TableData("hmtx"); !d.empty()) {
    // A long metric takes four bytes, the advance and a side bearing. The count is held to what
    // the table can contain: 100 announced metrics in 200 bytes give 50.
    const size_t count = std::min<size_t>(NumberOfHMetrics, d.size() / 4);
    TFontReader r(d);
    Advances.resize(count);
    for (size_t i = 0; i < count; ++i) {
      Advances[i] = r.ReadWordBE();
      r.SkipBytes(2);
    }
  }
}

void TSfntFont::ReadNames() {
  auto d = TableData("name");
  if (d.empty()) return;
  TFontReader r(d, 2);
  const uint16_t count = r.ReadWordBE(), stringOffset = r.ReadWordBE();
  for (uint16_t i = 0; i < count && !r.AtEnd(); ++i) {
    TNameRecord rec;
    rec.PlatformID = r.ReadWordBE();
    rec.EncodingID = r.ReadWordBE();
    rec.LanguageID = r.ReadWordBE();
    const uint16_t nameID = r.ReadWordBE(), length = r.ReadWordBE(), offset = r.ReadWordBE();
    // Only family (1), full (4) and PostScript (6) names are kept. Skipping here is possible
    // because all six words of the record have been read, so r already stands at the next one.
    if (nameID != 1 && nameID != 4 && nameID != 6) continue;
    // A second reader fetches the text, so that r keeps its place in the record list.
    TFontReader s(d, size_t(stringOffset) + offset);
    const bool utf16 = rec.PlatformID == 0 || rec.PlatformID == 3 || (rec.PlatformID == 2 && rec.EncodingID == 1);
    if (nameID == 6)
      rec.Text = rec.PlatformID == 3 ? s.ReadUTF16BEString(length) : s.ReadFixedString(length);
    else
      rec.Text = utf16 ? s.ReadUTF16BEString(length) : platform::text::Cp1252ToUtf8(s.ReadFixedString(length));
    (nameID == 1 ? FamilyNames : nameID == 4 ? FullNames : PostScriptNames).push_back(std::move(rec));
  }
  // A PostScript name is printable ASCII without delimiters; anything else
  // in it is dropped.
  auto clean = [](const std::string& s) {
    std::string out;
    // The range test has to come before strchr, which would also find the terminating zero. Bytes
    // above 126 fail it whether char is signed or not. "My Font(1)" becomes "MyFont1".
    for (char c : s)
      if (c > 32 && c < 127 && !std::strchr("[](){}<>/%", c)) out.push_back(c);
    return out;
  };
  // The Windows record in US English (language 1033) is preferred, provided something remains of
  // it after cleaning.
  for (const TNameRecord& n : PostScriptNames)
    if (n.PlatformID == 3 && n.LanguageID == 1033 && !clean(n.Text).empty()) {
      PostScriptName = clean(n.Text);
      break;
    }
  // Otherwise the first record with a usable name serves, whatever its platform. If there is none,
  // the name stays empty and GetFontName falls back to the full names.
  if (PostScriptName.empty())
    for (const TNameRecord& n : PostScriptNames)
      if (!clean(n.Text).empty()) {
        PostScriptName = clean(n.Text);
        break;
      }
}

void TSfntFont::ReadCharMap() {
  auto d = TableData("cmap");
  if (d.empty()) return;
  TFontReader r(d, 2);
  const uint16_t count = r.ReadWordBE();
  // Zero means "not found", which is unambiguous because offset 0 is the cmap header itself.
  uint32_t bmpOffset = 0, fullOffset = 0;
  for (uint16_t i = 0; i < count && !r.AtEnd(); ++i) {
    const uint16_t platformID = r.ReadWordBE(), encodingID = r.ReadWordBE();
    const uint32_t offset = r.ReadLongBE();
    if (platformID == 3 && encodingID == 0) {
      Symbolic = true;
      bmpOffset = offset;
    } else if (platformID == 3 && encodingID == 1) {
      bmpOffset = offset;
    } else if (platformID == 3 && encodingID == 10) {
      fullOffset = offset;
    }
  }
  // Codes FFFF and above 10FFFF are dropped. In a symbolic font F041 also fills 0041, but only
  // while that slot is still 0, so an existing mapping for the low code is kept.
  auto set = [&](uint32_t c, uint16_t g) {
    if (c < 0xFFFF) {
      bmp_[c] = g;
      if (Symbolic && c >= 0xF000 && c <= 0xF0FF && bmp_[c & 0xFF] == 0) bmp_[c & 0xFF] = g;
    } else if (c > 0xFFFF && c <= 0x10FFFF) {
      supplementary_[c] = g;
    }
  };
  if (bmpOffset) {
    TFontReader s(d, bmpOffset);
    if (s.ReadWordBE() == 4) {
      const uint16_t length = s.ReadWordBE();
      s.SkipBytes(2);
      // The table stores twice the number of segments.
      const uint16_t segCount = s.ReadWordBE() / 2;
      s.SkipBytes(6);
      // The four arrays follow each other, with two padding bytes after the end codes. For 3
      // segments and end codes at 14, the start codes are at 22, the deltas at 28 and the range
      // offsets at 34.
      const size_t endPos = s.Position(), startPos = endPos + 2 * size_t(segCount) + 2;
      const size_t deltaPos = startPos + 2 * size_t(segCount), rangePos = deltaPos + 2 * size_t(segCount);
      const size_t tableEnd = std::min<size_t>(bmpOffset + size_t(length), d.size());
      // Overlapping segments could revisit every code once per segment: a
      // table that asks for more than a few passes over the codes is cut.
      size_t visited = 0;
      for (uint16_t seg = 0; seg < segCount && visited < kMaxCmapVisits; ++seg) {
        TFontReader e(d, endPos + 2 * size_t(seg)), st(d, startPos + 2 * size_t(seg));
        TFontReader de(d, deltaPos + 2 * size_t(seg)), ra(d, rangePos + 2 * size_t(seg));
        const uint32_t end = e.ReadWordBE(), start = st.ReadWordBE();
        const uint16_t delta = de.ReadWordBE(), range = ra.ReadWordBE();
        // A 32-bit counter cannot wrap when a segment ends at FFFF, and the second test keeps that
        // closing code out of the map. The visit limit is checked between segments, so a segment
        // once begun is finished.
        for (uint32_t c = start; c <= end && c < 0xFFFF; ++c, ++visited) {
          // Without a range offset the glyph is code plus delta modulo 65536: code 0x41 with delta
          // 0xFFE2 gives glyph 0x23.
          if (range == 0) {
            set(c, uint16_t(c + delta));
            continue;
          }
          // The range offset counts from its own place in the array, hence the 2 * seg. For
          // segment 2, offset 4 and the fourth code of the segment, the glyph is read at rangePos
          // + 4 + 4 + 6.
          const size_t at = rangePos + 2 * size_t(seg) + range + 2 * size_t(c - start);
          if (at + 2 > tableEnd) continue;
          TFontReader g(d, at);
          // A stored 0 means the glyph is missing and must stay 0; adding the delta would turn it
          // into some other glyph.
          const uint16_t glyph = g.ReadWordBE();
          set(c, glyph ? uint16_t(glyph + delta) : 0);
        }
      }
    }
  }
  // Read after format 4, so where both subtables map a code the format 12 glyph replaces the
  // earlier one.
  if (fullOffset) {
    TFontReader s(d, fullOffset);
    if (s.ReadWordBE() == 12) {
      s.SkipBytes(10);
      const uint32_t groups = s.ReadLongBE();
      // Each group costs 12 bytes of the table: a count beyond that is cut.
      const uint32_t usable = uint32_t(std::min<size_t>(groups, s.Remaining() / 12));
      // Counts over all groups together, so overlapping groups cannot repeat the Unicode range
      // without end.
      size_t mapped = 0;
      for (uint32_t i = 0; i < usable; ++i) {
        const uint32_t start = s.ReadLongBE(), end = s.ReadLongBE(), glyph = s.ReadLongBE();
        // Glyphs run along with the codes: a group from 1F600 to 1F602 starting at glyph 500 gives
        // 500, 501 and 502. The bound 10FFFF also ends the loop when the group's end is FFFFFFFF.
        for (uint32_t c = start; c <= end && c <= 0x10FFFF && mapped < 0x110000; ++c, ++mapped)
          set(c, uint16_t(glyph + (c - start)));
      }
    }
  }
}

// Advances is empty when hhea or hmtx is missing or announces no metrics, and the size range
// excludes the 0 left by a missing head table.
bool TSfntFont::IsUsable() const { return UnitsPerEm >= 16 && UnitsPerEm <= 16384 && !Advances.empty(); }

// FFFF goes to the map lookup, where it is never stored, so it yields 0 like other unmapped codes.
uint16_t TSfntFont::GlyphOf(char32_t code) const {
  if (code < 0xFFFF) return bmp_[code];
  auto it = supplementary_.find(code);
  return it == supplementary_.end() ? 0 : it->second;
}

// Converts font units to the thousandths of an em that PDF uses: 1229 units at 2048 per em give
// 600. The test for 0 avoids a division by zero with a damaged font.
int32_t TSfntFont::Scale(int32_t units) const {
  if (UnitsPerEm == 0) return 0;
  return int32_t(std::nearbyint(double(units) * 1000.0 / UnitsPerEm));
}

int32_t TSfntFont::GetGlyphWidth(uint32_t glyph) const {
  if (Advances.empty()) return 0;
  // Glyphs beyond the last long metric share its advance: with 3 advances, glyph 10 uses entry 2.
  return Scale(Advances[std::min<size_t>(glyph, Advances.size() - 1)]);
}

char32_t TSfntFont::CodeToChar(int32_t code) const {
  return Mode == 9 ? platform::text::Cp1252CodePoint(uint8_t(code)) : char32_t(code);
}

// Returns the code to write into the page text and notes it once for WriteFont. A composite font
// uses the glyph number; if two characters share a glyph, only the first is kept with it.
int32_t TSfntFont::MapChar(char32_t code) {
  if (IsComposite()) {
    const uint16_t g = GlyphOf(code);
    if (std::none_of(UsedGlyphs.begin(), UsedGlyphs.end(), [&](const auto& p) { return p.first == g; }))
      UsedGlyphs.emplace_back(g, code);
    return g;
  }
  int32_t byte;
  if (Mode == 9) {
    byte = platform::text::Cp1252Byte(code);
    if (byte < 0) byte = '?';
  } else {
    // Symbol characters fold to their low byte, F041 to 41. Other characters above 255 have no
    // one-byte code and become 0.
    byte = (code >= 0xF000 && code <= 0xF0FF) ? int32_t(code - 0xF000) : int32_t(code);
    if (byte > 255) byte = 0;
  }
  if (std::find(UsedCodes.begin(), UsedCodes.end(), byte) == UsedCodes.end()) UsedCodes.push_back(byte);
  return byte;
}

int32_t TSfntFont::GetCharWidth(char32_t code) const {
  // The same folding as in MapChar, so that the width measured belongs to the code that is
  // written.
  if (Mode == 10 && code >= 0xF000 && code <= 0xF0FF) code -= 0xF000;
  return GetGlyphWidth(GlyphOf(code));
}

// A single record is taken whatever its platform; among several, the first Windows one. With
// neither, the name is empty.
std::string TSfntFont::FamilyName() const {
  if (FamilyNames.size() == 1) return FamilyNames[0].Text;
  for (const TNameRecord& n : FamilyNames)
    if (n.PlatformID == 3) return n.Text;
  return {};
}

// The tag is fixed when the object is made, so repeated calls return the same name.
std::string TSfntFont::GetFontName() const {
  std::string name = PostScriptName;
  if (name.empty()) {
    if (FullNames.size() == 1) name = FullNames[0].Text;
    for (const TNameRecord& n : FullNames)
      if (name.empty() && n.PlatformID == 3) name = n.Text;
  }
  return Options.Subsetting ? SubsetTag + name : name;
}

void TSfntFont::StoreSimpleFont(TPDFWriter& writer, std::string_view subtype, const std::string& fontName) {
  auto dict = NewFontDictionary(subtype, fontName, Mode == 9 ? "WinAnsiEncoding" : "");
  // Widths needs an entry for every code from FirstChar to LastChar, used or not: codes 65 and 70
  // alone give six entries. With no codes used, the range is 32 to 255.
  int32_t first = 32, last = 255;
  if (!UsedCodes.empty()) {
    first = *std::min_element(UsedCodes.begin(), UsedCodes.end());
    last = *std::max_element(UsedCodes.begin(), UsedCodes.end());
  }
  dict->SetInteger("FirstChar", first);
  dict->SetInteger("LastChar", last);
  auto widths = MakePDFObject<TPDFArray>();
  for (int32_t c = first; c <= last; ++c) widths->Add(MakePDFObject<TPDFNumber>(GetGlyphWidth(GlyphOf(CodeToChar(c)))));
  dict->SetValue("Widths", std::move(widths));
  TPDFDictionary* font = StoreFontObject(writer, std::move(dict));
  FontDict = font;
  FontObjNum = font->ObjNum;
  Descriptor = WriteDescriptor(writer, fontName);
  LinkFontObject(writer, font, "FontDescriptor", Descriptor);
}

TPDFOwned<TPDFArray> TSfntFont::BuildWidthArray(const std::vector<std::pair<int32_t, char32_t>>& sorted) const {
  auto w = MakePDFObject<TPDFArray>();
  // Each CID gets a one-element array of its own, as in 36 [600] 40 [550]. Looking the width up
  // through c reaches the same glyph, because MapChar made the pair with GlyphOf.
  for (const auto& [cid, c] : sorted) {
    w->Add(TPDFNumber::Create(cid));
    auto one = MakePDFObject<TPDFArray>();
    one->Add(TPDFNumber::Create(GetGlyphWidth(GlyphOf(c))));
    w->Add(std::move(one));
  }
  return w;
}

TPDFDictionary* TSfntFont::WriteDescriptor(TPDFWriter& writer, const std::string& fontName) {
  auto d = MakePDFObject<TPDFDictionary>();
  d->SetName("Type", "FontDescriptor");
  d->SetName("FontName", fontName);
  d->SetValue("FontFamily", MakePDFObject<TPDFString>(EncodePDFTextString(FamilyName())));
  auto box = MakePDFObject<TPDFArray>();
  for (int16_t v : {XMin, YMin, XMax, YMax}) box->Add(MakePDFObject<TPDFNumber>(Scale(v)));
  d->SetValue("FontBBox", std::move(box));
  if (Options.FontWeight > 0)
    d->SetInteger("FontWeight", Options.FontWeight);
  else if (WeightClass > 0)
    d->SetInteger("FontWeight", WeightClass);
  // A nonzero option replaces the font's value and is written unscaled, so options are given in
  // thousandths of an em, while the font's own values pass through Scale.
  d->SetInteger("Ascent", Options.Ascender ? Options.Ascender : Scale(Ascender));
  d->SetInteger("Descent", Options.Descender ? Options.Descender : Scale(Descender));
  d->SetInteger("CapHeight", Options.CapHeight ? Options.CapHeight : Scale(CapHeight));
  if (Options.XHeight) d->SetInteger("XHeight", Options.XHeight);
  d->SetInteger("StemV", 80);
  d->SetValue("ItalicAngle", TPDFNumber::CreateReal(ItalicAngle));
  d->SetInteger("MissingWidth", GetGlyphWidth(0));
  // Symbolic (4) and nonsymbolic (32) exclude each other and one is always set. The rest add up: a
  // nonsymbolic bold italic font gets 32 + 64 + 262144 = 262240.
  int32_t flags = Symbolic ? 4 : 32;
  if (IsFixedPitch) flags += 1;
  if (MacStyle & 2) flags += 64;
  if (MacStyle & 1) flags += 262144;
  d->SetInteger("Flags", flags);
  static const char* const kStretch[] = {"UltraCondensed", "ExtraCondensed", "Condensed",
                                         "SemiCondensed",  "Normal",         "SemiExpanded",
                                         "Expanded",       "ExtraExpanded",  "UltraExpanded"};
  // Class 5 selects "Normal" at index 4. Values outside 1 to 9, including the 0 of a missing OS/2
  // table, write no FontStretch.
  if (WidthClass >= 1 && WidthClass <= 9) d->SetName("FontStretch", kStretch[WidthClass - 1]);
  return StoreFontObject(writer, std::move(d));
}

// ---- TrueType ---------------------------------------------------------------------

TTrueTypeFont::TTrueTypeFont(const TFontOptions& options, uint16_t mode, const std::string& fileName,
                             std::vector<uint8_t> data)
    : TSfntFont(options, mode, fileName, std::move(data)) {
  auto loca = TableData("loca");
  auto glyf = TableData("glyf");
  // Loca stays empty here, and the other methods take that as a font without TrueType outlines.
  if (loca.empty() || glyf.empty() || NumGlyphs == 0) return;
  const size_t entries = IndexToLocFormat == 0 ? loca.size() / 2 : loca.size() / 4;
  const size_t count = std::min<size_t>(entries, size_t(NumGlyphs) + 1);
  TFontReader r(loca);
  Loca.resize(count);
  for (size_t i = 0; i < count; ++i) {
    // The short format stores half the offset, so 150 means byte 300. Holding the result to the
    // size of glyf keeps later reads inside that table.
    uint32_t v = IndexToLocFormat == 0 ? uint32_t(r.ReadWordBE()) * 2 : r.ReadLongBE();
    Loca[i] = std::min<uint32_t>(v, uint32_t(glyf.size()));
  }
}

void TTrueTypeFont::GetCharBBox(char32_t code, TFontBox& box) const {
  box = {};
  if (Mode == 10 && code >= 0xF000 && code <= 0xF0FF) code -= 0xF000;
  const uint32_t g = GlyphOf(code);
  // A glyph's data runs from its own offset to the next one, so g + 1 must exist. Equal offsets
  // mean no outline, as for a space, and the box stays zero.
  if (g + 1 >= Loca.size() || Loca[g + 1] <= Loca[g]) return;
  TFontReader r(TableData("glyf"), Loca[g] + 2);
  for (int i = 0; i < 4; ++i) box[size_t(i)] = Scale(r.ReadShortBE());
}

// Follows composite glyphs through a work list. A glyph enters the list only when it is new to the
// set, so components that refer to each other cannot loop. The set also gives the ascending order
// that BuildSubset depends on.
std::vector<uint32_t> TTrueTypeFont::GlyphClosure(const std::vector<uint32_t>& glyphs) const {
  const size_t numGlyphs = Loca.empty() ? 0 : Loca.size() - 1;
  std::set<uint32_t> set;
  std::vector<uint32_t> work;
  auto add = [&](uint32_t g) {
    if (g < numGlyphs && set.insert(g).second) work.push_back(g);
  };
  add(0);
  for (uint32_t g : glyphs) add(g);
  auto glyf = TableData("glyf");
  size_t components = 0;
  // The budget grows with the request: 10 glyphs allow 4096 * 11 = 45056 component references. It
  // is tested between glyphs.
  while (!work.empty() && components < kMaxComponents * (glyphs.size() + 1)) {
    const uint32_t g = work.back();
    work.pop_back();
    if (Loca[g + 1] <= Loca[g]) continue;
    TFontReader r(glyf.subspan(Loca[g], Loca[g + 1] - Loca[g]));
    // A negative contour count marks a composite glyph; a simple one has no components to follow.
    if (r.ReadShortBE() >= 0) continue;
    r.SkipBytes(8);
    uint16_t flags;
    do {
      flags = r.ReadWordBE();
      const uint16_t component = r.ReadWordBE();
      // Arguments must follow the component number, so reaching the end here means a cut record,
      // and its component is not added.
      if (r.AtEnd()) break;
      add(component);
      ++components;
      // The flags decide how much to skip before the next component. With flags 0x29, the
      // arguments take 4 bytes (1), one scale takes 2 (8), and another component follows (0x20).
      r.SkipBytes(flags & 1 ? 4 : 2);
      if (flags & 8)
        r.SkipBytes(2);
      else if (flags & 0x40)
        r.SkipBytes(4);
      else if (flags & 0x80)
        r.SkipBytes(8);
    } while ((flags & 0x20) && !r.AtEnd());
  }
  return {set.begin(), set.end()};
}

std::string TTrueTypeFont::BuildProgram(const std::map<std::string, std::string>& replaced,
                                        bool onlySubsetTables) const {
  // The directory must be sorted by tag, with capitals before small letters, so keep this order
  // when adding a tag. The other branch gets the same order from the map.
  static const char* const kSubsetTables[] = {"OS/2", "cmap", "cvt ", "fpgm", "glyf", "head",
                                              "hhea", "hmtx", "loca", "maxp", "name", "prep"};
  std::vector<std::pair<std::string, std::string>> tables;
  if (onlySubsetTables) {
    for (const char* tag : kSubsetTables) {
      auto it = replaced.find(tag);
      if (it != replaced.end()) {
        tables.emplace_back(tag, it->second);
      } else if (auto d = TableData(tag); !d.empty()) {
        tables.emplace_back(tag, std::string(d.begin(), d.end()));
      }
    }
  } else {
    for (const auto& [tag, t] : Tables) {
      auto d = TableData(tag);
      tables.emplace_back(tag, std::string(d.begin(), d.end()));
    }
  }
  const uint16_t n = uint16_t(tables.size());
  uint16_t power = 1, log2 = 0;
  // Finds the largest power of two not above n for the search fields: 12 tables give power 8 and
  // log2 3, and so the values 128, 3 and 64.
  while (power * 2 <= n) {
    power *= 2;
    ++log2;
  }
  std::string out;
  PutLong(out, 0x00010000);
  PutWord(out, n);
  PutWord(out, power * 16);
  PutWord(out, log2);
  PutWord(out, n * 16 - power * 16);
  uint32_t offset = 12 + 16 * uint32_t(n);
  std::string body;
  for (const auto& [tag, data] : tables) {
    // The checksum and the next offset use the padded data, while the directory records the real
    // length.
    std::string padded = data;
    Pad4(padded);
    out += tag;
    PutLong(out, TableChecksum(std::span(reinterpret_cast<const uint8_t*>(padded.data()), padded.size())));
    PutLong(out, offset);
    PutLong(out, uint32_t(data.size()));
    offset += uint32_t(padded.size());
    body += padded;
  }
  return out + body;
}

// Glyph numbers stay as they were, so the copied cmap and hmtx still fit. A dropped glyph just
// gets two equal offsets: keeping glyph 0 (100 bytes) and 3 (60 bytes) of five gives 0, 100, 100,
// 100, 160, 160.
std::string TTrueTypeFont::BuildSubset(const std::vector<uint32_t>& glyphs) const {
  std::vector<uint32_t> set = GlyphClosure(glyphs);
  auto glyf = TableData("glyf");
  std::string newGlyf;
  std::vector<uint32_t> newLoca(Loca.size(), 0);
  size_t next = 0;
  for (size_t g = 0; g + 1 < Loca.size(); ++g) {
    newLoca[g] = uint32_t(newGlyf.size());
    if (next < set.size() && set[next] == g) {
      ++next;
      if (Loca[g + 1] > Loca[g]) newGlyf.append(reinterpret_cast<const char*>(glyf.data()) + Loca[g], Loca[g + 1] - Loca[g]);
      // Short offsets count words: every glyph starts on an even offset.
      if (IndexToLocFormat == 0 && newGlyf.size() % 2) newGlyf.push_back('\0');
    }
  }
  // The loop stops before the closing entry, which marks the end of the last glyph.
  if (!newLoca.empty()) newLoca.back() = uint32_t(newGlyf.size());
  std::string loca;
  for (uint32_t v : newLoca) {
    if (IndexToLocFormat == 0)
      PutWord(loca, v / 2);
    else
      PutLong(loca, v);
  }
  return BuildProgram({{"glyf", newGlyf}, {"loca", loca}}, true);
}

std::string TTrueTypeFont::WholeProgram() const {
  // A plain file is embedded byte for byte; only a collection member needs a new directory with
  // its own offsets.
  if (CollectionIndex < 0) return std::string(FileData.begin(), FileData.end());
  return BuildProgram({}, false);
}

void TTrueTypeFont::WriteFont(TPDFWriter& writer) {
  const std::string fontName = GetFontName();
  std::string program;
  std::vector<uint32_t> subsetGlyphs;
  if (IsComposite()) {
    std::vector<std::pair<int32_t, char32_t>> sorted = UsedGlyphs;
    std::sort(sorted.begin(), sorted.end());
    auto cid = NewFontDictionary("CIDFontType2", fontName, {});
    // Identity makes the CID equal to the glyph number, which holds only because subsetting does
    // not renumber glyphs.
    if (Options.Embedding) cid->SetName("CIDToGIDMap", "Identity");
    cid->SetValue("CIDSystemInfo", NewCIDSystemInfo("Identity"));
    cid->SetInteger("DW", GetGlyphWidth(0));
    // Mode 8 is the vertical one: it uses Identity-V and has no W array, only the default width.
    if (Mode != 8) cid->SetValue("W", BuildWidthArray(sorted));
    TStoredCompositeFont stored =
        StoreCompositeFont(writer, fontName, Mode == 8 ? "Identity-V" : "Identity-H", sorted, std::move(cid));
    FontDict = stored.Type0;
    FontObjNum = stored.Type0->ObjNum;
    TPDFDictionary* cidFont = stored.CIDFont;
    TPDFDictionary* descriptor = WriteDescriptor(writer, fontName);
    Descriptor = descriptor;
    for (const auto& p : sorted) subsetGlyphs.push_back(uint32_t(p.first));
    // The set lists the closure, not just the used glyphs, since the embedded program also holds
    // glyph 0 and the components.
    if (Options.Subsetting && Options.Embedding) {
      std::vector<uint32_t> closure = GlyphClosure(subsetGlyphs);
      TPDFStream* set = StoreFontStream(writer, BuildCIDSet(std::vector<int32_t>(closure.begin(), closure.end())), false);
      LinkFontObject(writer, descriptor, "CIDSet", set);
    }
    LinkFontObject(writer, cidFont, "FontDescriptor", descriptor);
  } else {
    StoreSimpleFont(writer, "TrueType", fontName);
    // The same path from code to glyph as for Widths, so the subset keeps the outlines those
    // widths describe.
    for (int32_t code : UsedCodes) subsetGlyphs.push_back(GlyphOf(CodeToChar(code)));
  }
  // The font and its descriptor are already stored and linked at this point; without embedding or
  // outlines they simply have no FontFile2.
  if (!Options.Embedding || Loca.empty()) return;
  program = Options.Subsetting ? BuildSubset(subsetGlyphs) : WholeProgram();
  TPDFStream* file = StoreFontStream(writer, program, true);
  FontFileStream = file;
  LinkFontObject(writer, static_cast<TPDFDictionary*>(Descriptor), "FontFile2", file);
}

std::unique_ptr<TFontHandler> CreateTrueTypeFont(const TFontOptions& options, uint16_t mode,
                                                 const std::string& fileName) {
  return std::make_unique<TTrueTypeFont>(options, mode, fileName);
}

}  // namespace pdfcore

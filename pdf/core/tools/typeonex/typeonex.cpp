// The font conversion tool of the toolkit's font layer.
//
//   typeonex [-h] -afm FONT AFM
//       writes the metrics of a Type 1 font (PFB or PFA) as an AFM file;
//   typeonex [-h] [-g LIST] [-y] [-n N] -cff +E IN OUT
//       writes a bare CFF program of IN: the "CFF " table of an OpenType
//       font (member N of a collection), a CFF file as it is, or the
//       outlines of a Type 1 font (hints dropped). With -g only the listed
//       glyphs keep their outlines (glyph numbers, "/CID" or glyph names,
//       separated by commas); the other glyphs and the subroutines no kept
//       glyph calls are emptied, and glyph numbers stay.
//
// A leading "-h" is ignored; -y is accepted for compatibility. The output
// is written under a temporary name and renamed when complete; any failure
// exits non-zero and leaves no output.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TYPE1_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pdf/core/CFFFont_unit.h"
#include "pdf/core/FontReaders_unit.h"
#include "platform/fs.h"

namespace {

using pdfcore::BuildCFFIndex;
using pdfcore::CFFLongOperand;

// Reads a font into a byte string, picks a conversion by the command words and the first bytes of
// the data, and builds the whole result in memory before anything is written. Type 1 fonts go
// through FreeType, either to AFM text or to outlines redrawn as Type 2 charstrings in a new CFF
// program. For other input the CFF program is located first and then passed on whole or reduced to
// the listed glyphs. Fail ends the process at once, without unwinding the stack; exceptions reach
// main, which turns them into the same exit.
[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "typeonex: %s\n", message.c_str());
  std::exit(1);
}

// A view only: the string must outlive it and stay unchanged.
std::span<const uint8_t> Span(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

std::string ReadInput(const std::string& path) {
  std::vector<uint8_t> data;
  if (!pdfcore::LoadFontFile(path, data)) Fail("cannot read " + path);
  return std::string(data.begin(), data.end());
}

void WriteOutput(const std::string& path, const std::string& bytes) {
  std::string error;
  if (!platform::fs::WriteFileAtomic(path, bytes, {}, &error)) Fail("cannot write " + path + ": " + error);
}

struct TFace {
  FT_Library Library = nullptr;
  FT_Face Face = nullptr;
  std::string Data;  // FreeType reads from memory that must outlive the face
  // The text is moved into the member first, and FreeType gets the member's address. Face index 0
  // opens the first font of the data.
  explicit TFace(std::string data) : Data(std::move(data)) {
    if (FT_Init_FreeType(&Library)) Fail("FreeType cannot start");
    if (FT_New_Memory_Face(Library, reinterpret_cast<const FT_Byte*>(Data.data()), FT_Long(Data.size()), 0, &Face))
      Fail("the font cannot be read");
  }
  ~TFace() {
    // The face goes first, because closing the library also destroys the faces still open in it.
    if (Face) FT_Done_Face(Face);
    if (Library) FT_Done_FreeType(Library);
  }
  std::string GlyphName(FT_UInt g) const {
    char name[256] = {};
    if (FT_Get_Glyph_Name(Face, g, name, sizeof name)) return {};
    return name;
  }
};

// ---- Type 1 metrics as AFM --------------------------------------------------------------

struct TGlyphMetrics {
  long Advance = 0;
  FT_BBox Box{};
  // Stays false when the glyph cannot be loaded, so callers can leave it out instead of writing
  // zeros.
  bool Ok = false;
};

TGlyphMetrics LoadMetrics(FT_Face face, FT_UInt g) {
  TGlyphMetrics m;
  // Unscaled loading gives advance and outline in font units, which the AFM text and the
  // charstrings use directly.
  if (FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return m;
  m.Advance = face->glyph->metrics.horiAdvance;
  // The control box encloses the control points too, so it can be larger than the curve itself.
  FT_Outline_Get_CBox(&face->glyph->outline, &m.Box);
  m.Ok = true;
  return m;
}

std::string WriteAfm(const std::string& input) {
  TFace f(input);
  FT_Face face = f.Face;
  PS_FontInfoRec info{};
  const bool hasInfo = FT_Get_PS_Font_Info(face, &info) == 0;
  const char* psName = FT_Get_Postscript_Name(face);
  if (!psName) Fail("the font has no PostScript name");
  const long encodingType = [&] {
    T1_EncodingType type{};
    // A negative result means that the value is absent; the -1 then counts as a font-specific
    // encoding.
    if (FT_Get_PS_Font_Value(face, PS_DICT_ENCODING_TYPE, 0, &type, sizeof type) < 0) return long(-1);
    return long(type);
  }();
  const bool standard = encodingType == T1_ENCODING_TYPE_STANDARD;
  // Code of each glyph name in the font's own encoding.
  std::map<std::string, int> codeOf;
  if (standard) {
    if (FT_Select_Charmap(face, FT_ENCODING_ADOBE_STANDARD) == 0) {
      FT_UInt g = 0;
      // FreeType reports the end of the character map with glyph 0. emplace keeps the first code
      // of a glyph that has several.
      for (FT_ULong c = FT_Get_First_Char(face, &g); g != 0; c = FT_Get_Next_Char(face, c, &g))
        if (c < 256) codeOf.emplace(f.GlyphName(g), int(c));
    }
  } else {
    for (int code = 0; code < 256; ++code) {
      char name[256] = {};
      if (FT_Get_PS_Font_Value(face, PS_DICT_ENCODING_ENTRY, FT_UInt(code), name, sizeof name) > 0 &&
          std::string(name) != ".notdef")
        codeOf.emplace(name, code);
    }
  }
  auto heightOf = [&](const char* name, bool top) -> long {
    FT_UInt g = FT_Get_Name_Index(face, name);
    // Index 0 means that the font lacks the letter. The 0 returned makes the caller omit the line.
    if (g == 0) return 0;
    TGlyphMetrics m = LoadMetrics(face, g);
    return m.Ok ? (top ? m.Box.yMax : m.Box.yMin) : 0;
  };
  PS_PrivateRec priv{};
  const bool hasPrivate = FT_Get_PS_Font_Private(face, &priv) == 0;
  std::string out = "StartFontMetrics 4.1\n";
  out += "FontName " + std::string(psName) + "\n";
  if (hasInfo && info.full_name) out += "FullName " + std::string(info.full_name) + "\n";
  if (face->family_name) out += "FamilyName " + std::string(face->family_name) + "\n";
  if (hasInfo && info.weight) out += "Weight " + std::string(info.weight) + "\n";
  out += "ItalicAngle " + std::to_string(hasInfo ? long(info.italic_angle) : 0L) + "\n";
  out += std::string("IsFixedPitch ") + (FT_IS_FIXED_WIDTH(face) ? "true" : "false") + "\n";
  out += "FontBBox " + std::to_string(face->bbox.xMin) + " " + std::to_string(face->bbox.yMin) + " " +
         std::to_string(face->bbox.xMax) + " " + std::to_string(face->bbox.yMax) + "\n";
  out += std::string("EncodingScheme ") + (standard ? "AdobeStandardEncoding" : "FontSpecific") + "\n";
  if (long h = heightOf("H", true)) out += "CapHeight " + std::to_string(h) + "\n";
  if (long h = heightOf("x", true)) out += "XHeight " + std::to_string(h) + "\n";
  if (long h = heightOf("d", true)) out += "Ascender " + std::to_string(h) + "\n";
  if (long h = heightOf("p", false)) out += "Descender " + std::to_string(h) + "\n";
  if (hasPrivate && priv.num_snap_widths == 0 && priv.standard_width[0])
    out += "StdVW " + std::to_string(priv.standard_width[0]) + "\n";
  else if (hasPrivate && priv.standard_width[0])
    out += "StdVW " + std::to_string(priv.standard_width[0]) + "\n";
  // Collected apart because the number of glyphs has to be written ahead of them.
  std::string metrics;
  int count = 0;
  for (FT_Long g = 0; g < face->num_glyphs; ++g) {
    const std::string name = f.GlyphName(FT_UInt(g));
    if (name.empty() || name == ".notdef") continue;
    TGlyphMetrics m = LoadMetrics(face, FT_UInt(g));
    if (!m.Ok) continue;
    auto it = codeOf.find(name);
    // A glyph without a code in the encoding is still listed, with -1.
    metrics += "C " + std::to_string(it == codeOf.end() ? -1 : it->second) + " ; WX " + std::to_string(m.Advance) +
               " ; N " + name + " ; B " + std::to_string(m.Box.xMin) + " " + std::to_string(m.Box.yMin) + " " +
               std::to_string(m.Box.xMax) + " " + std::to_string(m.Box.yMax) + " ;\n";
    ++count;
  }
  out += "StartCharMetrics " + std::to_string(count) + "\n" + metrics + "EndCharMetrics\nEndFontMetrics\n";
  return out;
}

// ---- Type 1 outlines as CFF ---------------------------------------------------------------

void PutNumber(std::string& cs, long v) {
  // Charstrings and dictionaries share the number forms used here. This one takes a single byte:
  // 100 is stored as 239.
  if (v >= -107 && v <= 107) {
    cs.push_back(char(v + 139));
  } else if (v >= 108 && v <= 1131) {
    // Two bytes: 500 leaves 392, stored as 248 and 136, and a reader gets back 1 * 256 + 136 +
    // 108. The negative form below mirrors this from 251, so -500 is 252 and 136.
    v -= 108;
    cs.push_back(char(247 + v / 256));
    cs.push_back(char(v % 256));
  } else if (v >= -1131 && v <= -108) {
    v = -v - 108;
    cs.push_back(char(251 + v / 256));
    cs.push_back(char(v % 256));
  } else {
    // 28 announces a 16-bit number, high byte first: 2000 is 28, 7, 208. Values beyond that range
    // are cut to its ends.
    v = std::clamp(v, -32768L, 32767L);
    cs.push_back(char(28));
    cs.push_back(char((v >> 8) & 0xFF));
    cs.push_back(char(v & 0xFF));
  }
}

// A Type 2 charstring of a glyph outline: width, then each contour as
// rmoveto, rlineto and rrcurveto.
std::string Charstring(FT_Face face, FT_UInt g) {
  std::string cs;
  if (FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) {
    // A glyph that cannot be loaded becomes an empty one of width 0, so the numbers of the
    // following glyphs do not shift.
    PutNumber(cs, 0);
    cs.push_back(char(14));
    return cs;
  }
  // Type 2 stores the width as a difference from nominalWidthX. Type1ToCFF sets that to 0, so the
  // advance can be written as it is.
  PutNumber(cs, face->glyph->metrics.horiAdvance);
  const FT_Outline& o = face->glyph->outline;
  long x = 0, y = 0;
  // Charstring operands are relative, so each call writes the step from the current point and
  // moves that point. With op 0 no operator follows, which lets three pairs gather before one
  // rrcurveto.
  auto move = [&](long px, long py, char op, std::string& out) {
    PutNumber(out, px - x);
    PutNumber(out, py - y);
    x = px;
    y = py;
    if (op) out.push_back(op);
  };
  int start = 0;
  for (int c = 0; c < o.n_contours; ++c) {
    const int end = o.contours[c];
    // The contour ends must rise and stay within the points; otherwise the remaining contours are
    // dropped.
    if (end < start || end >= o.n_points) break;
    const int n = end - start + 1;
    // Begin at an on-curve point.
    int s = 0;
    while (s < n && FT_CURVE_TAG(o.tags[start + s]) != FT_CURVE_TAG_ON) ++s;
    if (s == n) {
      start = end + 1;
      continue;
    }
    // Indexes count from the chosen start point and wrap around, so index n is the start point
    // again.
    auto pt = [&](int i) { return o.points[start + (s + i) % n]; };
    auto tag = [&](int i) { return FT_CURVE_TAG(o.tags[start + (s + i) % n]); };
    move(pt(0).x, pt(0).y, 21, cs);
    int i = 1;
    // Running up to n includes the segment back to the start: four on-curve corners give three
    // lines and a closing one.
    while (i <= n) {
      if (tag(i) == FT_CURVE_TAG_ON) {
        move(pt(i).x, pt(i).y, 0, cs);
        cs.push_back(char(5));
        // Two control points and an end point are needed; the end may be index n, the start.
        ++i;
      } else if (tag(i) == FT_CURVE_TAG_CUBIC && i + 2 <= n) {
        move(pt(i).x, pt(i).y, 0, cs);
        move(pt(i + 1).x, pt(i + 1).y, 0, cs);
        move(pt(i + 2).x, pt(i + 2).y, 0, cs);
        cs.push_back(char(8));
        i += 3;
      } else {
        // A quadratic control point: the curve to the next on-point (or the
        // implied midpoint) raised to a cubic.
        const FT_Vector p0{x, y}, q = pt(i);
        FT_Vector p1 = pt(i + 1);
        int step = 2;
        // Between two control points in a row the curve passes through their midpoint. Only the
        // first is used up then, and the second starts the next curve.
        if (tag(i + 1) != FT_CURVE_TAG_ON) {
          p1 = {(q.x + pt(i + 1).x) / 2, (q.y + pt(i + 1).y) / 2};
          step = 1;
        }
        // Each cubic control point lies two thirds of the way from its end point to the quadratic
        // one. From (0,0) to (60,0) with control (30,60) they are (20,40) and (40,40).
        const long c1x = p0.x + 2 * (q.x - p0.x) / 3, c1y = p0.y + 2 * (q.y - p0.y) / 3;
        const long c2x = p1.x + 2 * (q.x - p1.x) / 3, c2y = p1.y + 2 * (q.y - p1.y) / 3;
        move(c1x, c1y, 0, cs);
        move(c2x, c2y, 0, cs);
        move(p1.x, p1.y, 0, cs);
        cs.push_back(char(8));
        i += step;
      }
      if (cs.size() > 65000) break;
    }
    start = end + 1;
  }
  cs.push_back(char(14));
  return cs;
}

std::string Type1ToCFF(const std::string& input, const std::vector<std::string>& list) {
  TFace f(input);
  FT_Face face = f.Face;
  const char* psName = FT_Get_Postscript_Name(face);
  if (!psName) Fail("the font has no PostScript name");
  const FT_Long n = face->num_glyphs;
  if (n <= 0 || n > 65535) Fail("the font has no usable glyphs");
  // No list means that all glyphs are kept. Glyph 0 is kept in either case.
  std::vector<bool> keep(size_t(n), list.empty());
  keep[0] = true;
  for (const std::string& item : list) {
    if (item.empty()) continue;
    // A glyph name wins over a number, so digits count as a glyph number only if no glyph has that
    // name. An unknown name gives 0, which is kept already.
    FT_UInt g = FT_Get_Name_Index(face, item.c_str());
    if (g == 0 && item.find_first_not_of("0123456789") == std::string::npos) g = FT_UInt(std::stoul(item));
    if (g < keep.size()) keep[g] = true;
  }
  std::vector<std::string> charStrings, strings;
  for (FT_Long g = 0; g < n; ++g) {
    // A dropped glyph still gets a charstring, holding only endchar, so glyph numbers stay.
    charStrings.push_back(keep[size_t(g)] ? Charstring(face, FT_UInt(g)) : std::string(1, char(14)));
    // The charset leaves out glyph 0, so the first name belongs to glyph 1.
    if (g > 0) {
      std::string name = f.GlyphName(FT_UInt(g));
      strings.push_back(name.empty() ? "g" + std::to_string(g) : name);
    }
  }
  const std::string charStringsIndex = BuildCFFIndex(charStrings);
  std::string charset(1, '\0');
  for (size_t i = 0; i < strings.size(); ++i) {
    // CFF reserves string numbers 0 to 390 for its standard strings, so the first own string is
    // 391, written as 1 and 135. The names must go into the string index in this same order.
    const uint32_t sid = 391 + uint32_t(i);
    charset.push_back(char(sid >> 8));
    charset.push_back(char(sid & 0xFF));
  }
  std::string priv;
  PutNumber(priv, 0);
  priv.push_back(char(21));  // nominalWidthX 0
  auto top = [&](int32_t charsetAt, int32_t charStringsAt, int32_t privateAt) {
    std::string d;
    for (FT_Pos v : {face->bbox.xMin, face->bbox.yMin, face->bbox.xMax, face->bbox.yMax}) PutNumber(d, long(v));
    d.push_back(char(5));  // FontBBox
    d += CFFLongOperand(charsetAt) + char(15);
    d += CFFLongOperand(charStringsAt) + char(17);
    d += CFFLongOperand(int32_t(priv.size())) + CFFLongOperand(privateAt) + char(18);
    return d;
  };
  const std::string nameIndex = BuildCFFIndex({psName});
  const std::string stringIndex = BuildCFFIndex(strings);
  const std::string globalSubrs = BuildCFFIndex({});
  // Offsets in the top dictionary depend on its own size, so it is measured with zeros first. This
  // works because CFFLongOperand takes the same space for any value.
  const size_t topSize = BuildCFFIndex({top(0, 0, 0)}).size();
  // 4 is the header. With indexes of 10, 50, 100 and 2 bytes the charset starts at 166. These sums
  // must follow the order in which the parts are joined below.
  const size_t charsetAt = 4 + nameIndex.size() + topSize + stringIndex.size() + globalSubrs.size();
  const size_t charStringsAt = charsetAt + charset.size();
  const size_t privateAt = charStringsAt + charStringsIndex.size();
  std::string out{char(1), char(0), char(4), char(4)};
  out += nameIndex + BuildCFFIndex({top(int32_t(charsetAt), int32_t(charStringsAt), int32_t(privateAt))});
  out += stringIndex + globalSubrs + charset + charStringsIndex + priv;
  return out;
}

// ---- CFF programs of OpenType fonts and CFF files -----------------------------------------

std::string CffOf(const std::string& input, int member) {
  // A bare CFF file starts with version 1.0, bytes 1 and 0, whereas TrueType data starts with 0.
  // The member number plays no part here.
  if (input.size() >= 4 && input[0] == 1 && input[1] == 0) return input;
  size_t directory = 0;
  if (input.compare(0, 4, "ttcf") == 0) {
    pdfcore::TFontReader r(Span(input), 8);
    const uint32_t numFonts = r.ReadLongBE();
    if (member < 0 || uint32_t(member) >= numFonts) Fail("no font " + std::to_string(member) + " in the collection");
    // The offsets of the fonts start at byte 12, four bytes each, so member 2 is found at 20.
    r.Seek(12 + 4 * size_t(member));
    directory = r.ReadLongBE();
  }
  // Gets the whole file, because table offsets in a collection count from its start.
  auto table = pdfcore::FindSfntTable(Span(input), directory, "CFF ");
  if (table.empty()) Fail("the font has no CFF outlines");
  return std::string(table.begin(), table.end());
}

std::string CutCFF(const std::string& cff, const std::vector<std::string>& list, const std::string& fontData) {
  if (list.empty()) {
    pdfcore::ReadCFFInfo(Span(cff));  // refuses a program that does not hold together
    return cff;
  }
  pdfcore::TCFFInfo info = pdfcore::ReadCFFInfo(Span(cff));
  std::vector<bool> keep(info.NumGlyphs, false);
  std::map<uint32_t, uint32_t> glyphOfCID;
  for (uint32_t g = 0; g < info.NumGlyphs; ++g) glyphOfCID.emplace(info.Charset[g], g);
  // Opened at the first glyph name only, from the whole font file rather than the CFF program.
  std::optional<TFace> face;
  for (const std::string& item : list) {
    if (item.empty()) continue;
    if (item[0] == '/') {
      if (item.size() < 2 || item.find_first_not_of("0123456789", 1) != std::string::npos) Fail("bad CID " + item);
      // At most nine digits are read, so the number fits into 32 bits.
      auto it = info.IsCIDKeyed ? glyphOfCID.find(uint32_t(std::stoul(item.substr(1, 9))))
                                : glyphOfCID.end();
      // A CID the font lacks becomes UINT32_MAX and fails the size test below. In a font without
      // CIDs the number is taken as a glyph number.
      const uint32_t g = info.IsCIDKeyed ? (it == glyphOfCID.end() ? UINT32_MAX : it->second)
                                         : uint32_t(std::stoul(item.substr(1, 9)));
      if (g < keep.size()) keep[g] = true;
    } else if (item.find_first_not_of("0123456789") == std::string::npos) {
      const uint32_t g = uint32_t(std::stoul(item.substr(0, 9)));
      if (g < keep.size()) keep[g] = true;
    } else {
      if (!face) face.emplace(fontData);
      const FT_UInt g = FT_Get_Name_Index(face->Face, item.c_str());
      if (g < keep.size()) keep[g] = true;
    }
  }
  return pdfcore::SubsetCFF(Span(cff), keep);
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  // The equal sign lets an empty last piece through, so even empty text gives one entry and is not
  // mistaken for a missing list. Callers skip empty entries.
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    out.push_back(text.substr(pos, comma - pos));
    pos = comma + 1;
  }
  return out;
}

void Usage() {
  Fail("usage: typeonex [-h] -afm FONT AFM | typeonex [-h] [-g LIST] [-y] [-n N] -cff +E IN OUT");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "-h") args.erase(args.begin());
  try {
    if (args.size() == 3 && args[0] == "-afm") {
      WriteOutput(args[2], WriteAfm(ReadInput(args[1])));
      return 0;
    }
    std::vector<std::string> list;
    bool haveList = false;
    int member = 0;
    size_t i = 0;
    // Options may come in any order ahead of -cff. The first other word stops the loop, as does a
    // -g or -n without a value, which then ends in the usage message.
    for (; i < args.size(); ++i) {
      if (args[i] == "-g" && i + 1 < args.size()) {
        list = SplitList(args[++i]);
        haveList = true;
      } else if (args[i] == "-n" && i + 1 < args.size()) {
        member = std::atoi(args[++i].c_str());
      } else if (args[i] == "-y") {
      } else {
        break;
      }
    }
    if (args.size() != i + 4 || args[i] != "-cff" || args[i + 1] != "+E") Usage();
    const std::string input = ReadInput(args[i + 2]);
    if (haveList && list.empty()) list.push_back("0");
    std::string cff;
    // A PFB file starts with the bytes 0x80 and 1, a PFA file with "%!". The cast matters because
    // char may be signed.
    const bool type1 = (input.size() > 2 && uint8_t(input[0]) == 0x80 && input[1] == 1) || input.compare(0, 2, "%!") == 0;
    if (type1)
      cff = Type1ToCFF(input, list);
    else
      cff = CutCFF(CffOf(input, member), list, input);
    WriteOutput(args[i + 3], cff);
    return 0;
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}

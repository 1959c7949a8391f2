/*
 * Reads Compact Font Format programs and writes reduced ones that keep the glyph numbering.
 * ReadParts splits a program into TCFFParts, whose spans point into the caller's bytes, and both
 * ReadCFFInfo and SubsetCFF start from it. SubsetCFF lets TSubrMarker find the subroutines that
 * the kept glyphs reach, blanks the other glyphs and subroutines, and lays everything out again
 * with new offsets. ReadCFFIndex and ReadCFFDict report damage by returning false, which ReadParts
 * turns into an error through Broken. FindSfntTable stands apart and looks up a table by its tag
 * in an sfnt file.
 */
#include "pdf/core/CFFFont_unit.h"

#include <algorithm>
#include <cmath>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/core/FontReaders_unit.h"

namespace pdfcore {

namespace {
constexpr int kTopCharset = 15, kTopEncoding = 16, kTopCharStrings = 17, kTopPrivate = 18, kPrivateSubrs = 19;
// Two-byte operators, 12 followed by n, are numbered 1200 + n throughout: 12 30 is 1230.
// RewriteDict reverses this.
constexpr int kTopROS = 1230, kTopFDArray = 1236, kTopFDSelect = 1237;
// Subroutine calls nest at most this deep (the format allows 10).
constexpr int kMaxSubrDepth = 10;
// Work of one charstring walk, counted in operators (calls included).
constexpr size_t kMaxCharstringOps = 1u << 16;

[[noreturn]] void Broken(const char* what) {
  pdfbase::RaiseNamedError(std::string("The CFF program is damaged: ") + what, "CFF");
}

// Big-endian, 1 to 4 bytes. There is no range check here: the caller has to make sure that pos +
// size lies inside d.
uint32_t ReadOffset(std::span<const uint8_t> d, size_t pos, int size) {
  uint32_t v = 0;
  for (int i = 0; i < size; ++i) v = v << 8 | d[pos + size_t(i)];
  return v;
}

std::string Bytes(std::span<const uint8_t> s) { return std::string(s.begin(), s.end()); }

void PutByte(std::string& s, uint32_t v) { s.push_back(char(v & 0xFF)); }
}  // namespace

// An INDEX is a two-byte count, an offset size, count + 1 offsets and then the data. On success
// End is the position just after it, where ReadParts looks for the next structure.
bool ReadCFFIndex(std::span<const uint8_t> data, size_t pos, TCFFIndex& index) {
  index = {};
  index.Start = pos;
  if (pos + 2 > data.size()) return false;
  index.Count = uint32_t(data[pos]) << 8 | data[pos + 1];
  // An empty INDEX consists of the count alone, without an offset size. DataBase and the single
  // offset 1 are chosen so that their sum is End, as in the general case.
  if (index.Count == 0) {
    index.End = pos + 2;
    index.DataBase = pos + 1;
    index.Offsets = {1};
    return true;
  }
  if (pos + 3 > data.size()) return false;
  const int offSize = data[pos + 2];
  if (offSize < 1 || offSize > 4) return false;
  const size_t offsetsStart = pos + 3;
  const uint64_t offsetsEnd = offsetsStart + (uint64_t(index.Count) + 1) * uint64_t(offSize);
  if (offsetsEnd > data.size()) return false;
  // Offsets count from 1, so the base is the byte before the data. With two items of offset size 1
  // at pos 100, the offsets fill 103 to 105, DataBase is 105 and the first item starts at 106.
  index.DataBase = size_t(offsetsEnd) - 1;
  index.Offsets.resize(size_t(index.Count) + 1);
  for (uint32_t i = 0; i <= index.Count; ++i) {
    index.Offsets[i] = ReadOffset(data, offsetsStart + size_t(i) * size_t(offSize), offSize);
    // Offsets that never decrease mean that no item ends before it starts, and that checking the
    // last one against the data size below covers them all.
    if (index.Offsets[i] < 1 || (i > 0 && index.Offsets[i] < index.Offsets[i - 1])) return false;
  }
  if (uint64_t(index.DataBase) + index.Offsets.back() > data.size()) return false;
  index.End = index.DataBase + index.Offsets.back();
  return true;
}

// Operands come before their operator, so they are collected until one arrives. Each entry also
// gets the raw bytes from its first operand through its operator, which lets RewriteDict copy it
// unchanged.
bool ReadCFFDict(std::span<const uint8_t> data, std::vector<TCFFDictEntry>& entries) {
  entries.clear();
  std::vector<double> operands;
  size_t start = 0, i = 0;
  while (i < data.size()) {
    const uint8_t b = data[i];
    if (b <= 21) {
      int op = b;
      ++i;
      if (b == 12) {
        if (i >= data.size()) return false;
        op = 1200 + data[i++];
      }
      entries.push_back({op, operands, data.subspan(start, i - start)});
      operands.clear();
      start = i;
      if (entries.size() > 4096) return false;
    } else if (b == 28) {
      if (i + 3 > data.size()) return false;
      // The cast to int16_t restores the sign: bytes FF 38 give -200.
      operands.push_back(int16_t(data[i + 1] << 8 | data[i + 2]));
      i += 3;
    } else if (b == 29) {
      if (i + 5 > data.size()) return false;
      operands.push_back(int32_t(ReadOffset(data, i + 1, 4)));
      i += 5;
    } else if (b == 30) {
      // A real number is packed as one character per half byte, ended by 0xF: bytes 1A 5F spell
      // 1.5. If the high half already ends it, the low half is ignored.
      std::string text;
      ++i;
      bool done = false;
      while (i < data.size() && !done) {
        for (int nibble : {data[i] >> 4, data[i] & 15}) {
          if (done) break;
          if (nibble <= 9) text.push_back(char('0' + nibble));
          else if (nibble == 0xA) text.push_back('.');
          else if (nibble == 0xB) text += "E";
          else if (nibble == 0xC) text += "E-";
          else if (nibble == 0xE) text.push_back('-');
          else if (nibble == 0xF) done = true;
          else return false;
        }
        ++i;
        if (text.size() > 64) return false;
      }
      if (!done) return false;
      char* end = nullptr;
      double v = std::strtod(text.c_str(), &end);
      operands.push_back(std::isfinite(v) ? v : 0);
    } else if (b >= 32 && b <= 246) {
      // One byte covers -107 (32) to 107 (246). The two-byte forms below carry on from there: 247
      // 0 is 108, 250 255 is 1131, and 251 0 is -108.
      operands.push_back(int(b) - 139);
      ++i;
    } else if (b >= 247 && b <= 250) {
      if (i + 2 > data.size()) return false;
      operands.push_back((int(b) - 247) * 256 + data[i + 1] + 108);
      i += 2;
    } else if (b >= 251 && b <= 254) {
      if (i + 2 > data.size()) return false;
      operands.push_back(-(int(b) - 251) * 256 - data[i + 1] - 108);
      i += 2;
    } else {
      return false;
    }
    if (operands.size() > 48) return false;
  }
  // Operands left over without an operator mean that the dictionary was cut off.
  return operands.empty();
}

namespace {
// The first entry wins if an operator occurs twice.
const TCFFDictEntry* Find(const std::vector<TCFFDictEntry>& d, int op) {
  for (const auto& e : d)
    if (e.Operator == op) return &e;
  return nullptr;
}
// Gives the fallback when the operator or the operand is missing, and -1 when the value is
// negative or reaches 1e9. Callers pass -1 as the fallback for what must be present, so one test
// for a negative result catches both cases.
int64_t Operand(const std::vector<TCFFDictEntry>& d, int op, size_t i, int64_t fallback) {
  const TCFFDictEntry* e = Find(d, op);
  if (!e || e->Operands.size() <= i) return fallback;
  const double v = e->Operands[i];
  return (v >= 0 && v < 1e9) ? int64_t(v) : -1;
}

// The parts of a program, all checked.
struct TCFFParts {
  // The spans here only view the bytes given to ReadParts, so those must stay alive as long as
  // this struct is used.
  std::span<const uint8_t> Data;
  std::span<const uint8_t> Header;
  TCFFIndex Names, TopDicts, Strings, GlobalSubrs, CharStrings, FDArray;
  std::vector<TCFFDictEntry> Top;
  bool CIDKeyed = false;
  uint32_t NumGlyphs = 0;
  std::span<const uint8_t> Charset, Encoding, FDSelect;  // empty: predefined / none
  struct TPrivate {
    std::vector<TCFFDictEntry> Dict;
    TCFFIndex Subrs;
    bool HasSubrs = false;
  };
  std::vector<TPrivate> Privates;           // one, or one per FD
  std::vector<std::vector<TCFFDictEntry>> FontDicts;
  std::vector<uint8_t> GlyphFD;             // FD of each glyph (CID-keyed)
};

size_t CharsetLength(std::span<const uint8_t> d, size_t pos, uint32_t numGlyphs) {
  if (pos >= d.size()) Broken("charset");
  const uint8_t format = d[pos];
  // Glyph 0 is never listed in a charset, so one entry fewer than the number of glyphs is needed.
  const uint32_t needed = numGlyphs > 0 ? numGlyphs - 1 : 0;
  if (format == 0) return 1 + 2 * size_t(needed);
  if (format != 1 && format != 2) Broken("charset format");
  size_t p = pos + 1;
  uint32_t covered = 0;
  const size_t step = format == 1 ? 3 : 4;
  while (covered < needed) {
    if (p + step > d.size()) Broken("charset");
    // A range covers its first glyph and this many more. For 10 glyphs in format 1, one range with
    // 8 here covers the 9 needed, and the length is 4 bytes.
    const uint32_t left = format == 1 ? d[p + 2] : uint32_t(d[p + 2]) << 8 | d[p + 3];
    covered += left + 1;
    p += step;
  }
  return p - pos;
}

// The header, Name, Top DICT, String and Global Subr structures follow one another, each starting
// at the End of the one before. The others are reached through offsets in the Top DICT. Only the
// first font of the program is read.
TCFFParts ReadParts(std::span<const uint8_t> d) {
  TCFFParts p;
  p.Data = d;
  if (d.size() < 4 || d[0] != 1) Broken("header");
  const size_t hdrSize = d[2];
  if (hdrSize < 4 || hdrSize > d.size()) Broken("header");
  p.Header = d.subspan(0, hdrSize);
  if (!ReadCFFIndex(d, hdrSize, p.Names) || p.Names.Count < 1) Broken("Name INDEX");
  if (!ReadCFFIndex(d, p.Names.End, p.TopDicts) || p.TopDicts.Count < 1) Broken("Top DICT INDEX");
  if (!ReadCFFIndex(d, p.TopDicts.End, p.Strings)) Broken("String INDEX");
  if (!ReadCFFIndex(d, p.Strings.End, p.GlobalSubrs)) Broken("Global Subr INDEX");
  if (!ReadCFFDict(p.TopDicts.Item(d, 0), p.Top)) Broken("Top DICT");
  // The mere presence of this operator makes the font CID-keyed; its operands are not looked at.
  p.CIDKeyed = Find(p.Top, kTopROS) != nullptr;
  const int64_t cs = Operand(p.Top, kTopCharStrings, 0, -1);
  if (cs <= 0 || !ReadCFFIndex(d, size_t(cs), p.CharStrings) || p.CharStrings.Count == 0) Broken("CharStrings");
  p.NumGlyphs = p.CharStrings.Count;
  // Values 0 to 2 select a predefined charset and leave p.Charset empty; larger ones are offsets
  // into the program. Encoding works alike with 0 and 1.
  const int64_t charset = Operand(p.Top, kTopCharset, 0, 0);
  if (charset < 0) Broken("charset");
  if (charset > 2) p.Charset = d.subspan(size_t(charset), CharsetLength(d, size_t(charset), p.NumGlyphs));
  if (size_t(charset) + p.Charset.size() > d.size()) Broken("charset");
  const int64_t encoding = Operand(p.Top, kTopEncoding, 0, 0);
  if (encoding < 0 || (encoding > 1 && size_t(encoding) >= d.size())) Broken("Encoding");
  if (encoding > 1 && !p.CIDKeyed) {
    size_t pos = size_t(encoding);
    const uint8_t format = d[pos];
    size_t len = 2;
    if (pos + 2 > d.size()) Broken("Encoding");
    // The low seven bits give the format: one byte per code, or two per range. The high bit adds a
    // count and three bytes per supplement, so 0x81 with 2 ranges and 3 supplements takes 2 + 4 +
    // 1 + 9 = 16 bytes.
    if ((format & 0x7F) == 0) len += d[pos + 1];
    else if ((format & 0x7F) == 1) len += 2 * size_t(d[pos + 1]);
    else Broken("Encoding format");
    if (format & 0x80) {
      if (pos + len >= d.size()) Broken("Encoding");
      len += 1 + 3 * size_t(d[pos + len]);
    }
    if (pos + len > d.size()) Broken("Encoding");
    p.Encoding = d.subspan(pos, len);
  }
  // The Private operator carries the size first and the offset second. A dictionary without it is
  // refused, because the fallback of -1 fails the check.
  auto readPrivate = [&](const std::vector<TCFFDictEntry>& dict) {
    TCFFParts::TPrivate priv;
    const int64_t size = Operand(dict, kTopPrivate, 0, -1), offset = Operand(dict, kTopPrivate, 1, -1);
    if (size < 0 || offset < 0 || uint64_t(size) + uint64_t(offset) > d.size()) Broken("Private DICT");
    if (!ReadCFFDict(d.subspan(size_t(offset), size_t(size)), priv.Dict)) Broken("Private DICT");
    const int64_t subrs = Operand(priv.Dict, kPrivateSubrs, 0, -1);
    if (subrs > 0) {
      // The Subrs offset counts from the start of the Private DICT, not from the start of the
      // program.
      if (!ReadCFFIndex(d, size_t(offset + subrs), priv.Subrs)) Broken("Subrs");
      priv.HasSubrs = true;
    }
    return priv;
  };
  if (p.CIDKeyed) {
    const int64_t fdArray = Operand(p.Top, kTopFDArray, 0, -1), fdSelect = Operand(p.Top, kTopFDSelect, 0, -1);
    if (fdArray <= 0 || !ReadCFFIndex(d, size_t(fdArray), p.FDArray) || p.FDArray.Count == 0 ||
        p.FDArray.Count > 256)
      Broken("FDArray");
    // Privates and FontDicts grow together, so one FD number indexes both.
    for (uint32_t i = 0; i < p.FDArray.Count; ++i) {
      std::vector<TCFFDictEntry> fd;
      if (!ReadCFFDict(p.FDArray.Item(d, i), fd)) Broken("Font DICT");
      p.Privates.push_back(readPrivate(fd));
      p.FontDicts.push_back(std::move(fd));
    }
    if (fdSelect <= 0 || size_t(fdSelect) >= d.size()) Broken("FDSelect");
    const size_t pos = size_t(fdSelect);
    p.GlyphFD.assign(p.NumGlyphs, 0);
    if (d[pos] == 0) {
      if (pos + 1 + p.NumGlyphs > d.size()) Broken("FDSelect");
      for (uint32_t g = 0; g < p.NumGlyphs; ++g) p.GlyphFD[g] = d[pos + 1 + g];
      p.FDSelect = d.subspan(pos, 1 + p.NumGlyphs);
    } else if (d[pos] == 3) {
      if (pos + 3 > d.size()) Broken("FDSelect");
      const size_t ranges = size_t(d[pos + 1]) << 8 | d[pos + 2];
      // Each range has a two-byte first glyph and an FD byte, and two closing bytes end the last
      // range. Ranges starting at 0 and 5 with 9 at the end give glyphs 0 to 4 the first FD and 5
      // to 8 the second, in 3 + 6 + 2 = 11 bytes.
      const size_t len = 3 + 3 * ranges + 2;
      if (pos + len > d.size()) Broken("FDSelect");
      for (size_t r = 0; r < ranges; ++r) {
        const size_t at = pos + 3 + 3 * r;
        const uint32_t first = uint32_t(d[at]) << 8 | d[at + 1];
        const uint32_t next = uint32_t(d[at + 3]) << 8 | d[at + 4];
        for (uint32_t g = first; g < next && g < p.NumGlyphs; ++g) p.GlyphFD[g] = d[at + 2];
      }
      p.FDSelect = d.subspan(pos, len);
    } else {
      Broken("FDSelect format");
    }
    // SubsetCFF uses these numbers as indexes into Privates without a further check.
    for (uint8_t fd : p.GlyphFD)
      if (fd >= p.FDArray.Count) Broken("FDSelect");
  } else {
    p.Privates.push_back(readPrivate(p.Top));
  }
  return p;
}

// Charstrings store subroutine numbers less this bias. With 200 subroutines, an operand of -107
// calls number 0.
int SubrBias(uint32_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

// Marks the subroutines a charstring calls, following calls.
struct TSubrMarker {
  const TCFFParts& Parts;
  std::vector<bool>& Global;
  // Marks for the subroutines of one Private DICT, shared by all glyphs that use it. LocalIndex is
  // null if it has none, and a local call then ends the walk.
  std::vector<bool>* Local;
  const TCFFIndex* LocalIndex;
  // Ops, Stems and Stack run on through nested calls, since a subroutine works on its caller's
  // operands and hints. SubsetCFF makes a new marker for each glyph.
  size_t Ops = 0;
  int Stems = 0;
  std::vector<double> Stack;

  // Follows a charstring just closely enough to find its calls: the operand stack is tracked
  // because it holds the subroutine numbers, and the stems because they set the length of hint
  // masks. Nothing is drawn or computed.
  void Walk(std::span<const uint8_t> cs, int depth) {
    if (depth > kMaxSubrDepth) return;
    size_t i = 0;
    while (i < cs.size()) {
      // Numbers use up this budget as well as operators, which bounds the work when subroutines
      // call each other many times over.
      if (++Ops > kMaxCharstringOps) return;
      const uint8_t b = cs[i];
      if (b == 28) {
        if (i + 3 > cs.size()) return;
        Stack.push_back(int16_t(cs[i + 1] << 8 | cs[i + 2]));
        i += 3;
      } else if (b >= 32 && b <= 246) {
        Stack.push_back(int(b) - 139);
        ++i;
      } else if (b >= 247 && b <= 254) {
        if (i + 2 > cs.size()) return;
        Stack.push_back(b <= 250 ? (int(b) - 247) * 256 + cs[i + 1] + 108 : -(int(b) - 251) * 256 - cs[i + 1] - 108);
        i += 2;
      } else if (b == 255) {
        if (i + 5 > cs.size()) return;
        // A 16.16 fixed-point number: 00 01 80 00 is 1.5.
        Stack.push_back(int32_t(ReadOffset(cs, i + 1, 4)) / 65536.0);
        i += 5;
      } else {
        ++i;
        switch (b) {
          case 1: case 3: case 18: case 23:  // stem hints
            // Each stem takes two operands. The division drops an odd one, which is the glyph
            // width: 5 operands make 2 stems.
            Stems += int(Stack.size()) / 2;
            Stack.clear();
            break;
          case 19: case 20: {  // hintmask, cntrmask
            // Operands still on the stack here are stems given without an operator of their own,
            // so they must be counted before the mask is measured.
            Stems += int(Stack.size()) / 2;
            Stack.clear();
            // The mask has one bit per stem, so 9 stems take 2 bytes. Without the skip, mask bytes
            // would be read as operators.
            i += size_t(Stems + 7) / 8;
            break;
          }
          case 10: case 29: {  // callsubr, callgsubr
            if (Stack.empty()) return;
            const bool global = b == 29;
            const TCFFIndex* index = global ? &Parts.GlobalSubrs : LocalIndex;
            if (!index) return;
            const int64_t n = int64_t(Stack.back()) + SubrBias(index->Count);
            // The number goes before the call, so that the subroutine finds the operands meant for
            // it on top.
            Stack.pop_back();
            if (n < 0 || n >= int64_t(index->Count)) return;
            std::vector<bool>& marks = global ? Global : *Local;
            // A subroutine already marked is walked again all the same, because what it does to
            // Stack and Stems matters for the bytes after the call.
            marks[size_t(n)] = true;
            Walk(index->Item(Parts.Data, uint32_t(n)), depth + 1);
            break;
          }
          case 11:  // return
            return;
          case 14:  // endchar
            Stack.clear();
            return;
          case 12:
            if (i < cs.size()) ++i;
            Stack.clear();
            break;
          default:
            Stack.clear();
        }
      }
      if (Stack.size() > 48) return;
    }
  }
};

// Dropped items are replaced, not removed. The count stays the same, so glyph numbers, subroutine
// numbers and the bias derived from the count remain valid.
std::string RebuildIndex(std::span<const uint8_t> data, const TCFFIndex& index, const std::vector<bool>& keep,
                         const std::string& emptied) {
  std::vector<std::string> items;
  items.reserve(index.Count);
  for (uint32_t i = 0; i < index.Count; ++i) items.push_back(keep[i] ? Bytes(index.Item(data, i)) : emptied);
  return BuildCFFIndex(items);
}

// Replaces the operands of the operators found in offsets and copies the other entries byte for
// byte, in their old order. An operator that the dictionary lacks is not added.
std::string RewriteDict(const std::vector<TCFFDictEntry>& dict, const std::map<int, std::vector<int32_t>>& offsets) {
  std::string out;
  for (const TCFFDictEntry& e : dict) {
    auto it = offsets.find(e.Operator);
    if (it == offsets.end()) {
      out += Bytes(e.Raw);
      continue;
    }
    for (int32_t v : it->second) out += CFFLongOperand(v);
    if (e.Operator >= 1200) {
      out.push_back(12);
      out.push_back(char(e.Operator - 1200));
    } else {
      out.push_back(char(e.Operator));
    }
  }
  return out;
}
}  // namespace

// The count is written in two bytes, so at most 65535 items fit.
std::string BuildCFFIndex(const std::vector<std::string>& items) {
  std::string out;
  PutByte(out, uint32_t(items.size()) >> 8);
  PutByte(out, uint32_t(items.size()));
  if (items.empty()) return out;
  // Starts at 1 like the offsets, so total equals the last offset and decides their width: 254
  // data bytes need one byte per offset, 255 need two.
  size_t total = 1;
  for (const auto& s : items) total += s.size();
  const int offSize = total < 0x100 ? 1 : total < 0x10000 ? 2 : total < 0x1000000 ? 3 : 4;
  PutByte(out, uint32_t(offSize));
  size_t offset = 1;
  auto put = [&](size_t v) {
    for (int i = offSize - 1; i >= 0; --i) PutByte(out, uint32_t(v >> (8 * i)));
  };
  put(offset);
  for (const auto& s : items) {
    offset += s.size();
    put(offset);
  }
  for (const auto& s : items) out += s;
  return out;
}

// Takes five bytes whatever the value, which the size calculations in SubsetCFF rely on: 1000
// becomes 29 0 0 3 232.
std::string CFFLongOperand(int32_t value) {
  std::string out(1, char(29));
  for (int i = 3; i >= 0; --i) PutByte(out, uint32_t(value) >> (8 * i));
  return out;
}

TCFFInfo ReadCFFInfo(std::span<const uint8_t> cff) {
  TCFFParts p = ReadParts(cff);
  TCFFInfo info;
  info.IsCIDKeyed = p.CIDKeyed;
  info.NumGlyphs = p.NumGlyphs;
  info.FontName = Bytes(p.Names.Item(cff, 0));
  info.Charset.assign(p.NumGlyphs, 0);
  if (p.Charset.empty()) {
    // Predefined charsets: glyph numbers stand for themselves.
    for (uint32_t g = 0; g < p.NumGlyphs; ++g) info.Charset[g] = uint16_t(g);
    return info;
  }
  TFontReader r(p.Charset);
  const uint8_t format = r.ReadByte();
  // Glyph 0 is not in the charset data and keeps the 0 assigned above.
  uint32_t g = 1;
  while (g < p.NumGlyphs && !r.AtEnd()) {
    const uint16_t first = r.ReadWordBE();
    if (format == 0) {
      info.Charset[g++] = first;
      continue;
    }
    const uint32_t left = format == 1 ? r.ReadByte() : r.ReadWordBE();
    // A range numbers its glyphs consecutively: first 100 with left 3 gives four glyphs 100 to
    // 103. The glyph count cuts off a range that runs past the end.
    for (uint32_t k = 0; k <= left && g < p.NumGlyphs; ++k) info.Charset[g++] = uint16_t(first + k);
  }
  return info;
}

// Glyphs beyond the end of keepIn are dropped, and surplus entries in it are ignored. The result
// has as many glyphs as the input.
std::string SubsetCFF(std::span<const uint8_t> cff, const std::vector<bool>& keepIn) {
  TCFFParts p = ReadParts(cff);
  std::vector<bool> keep(p.NumGlyphs, false);
  for (size_t g = 0; g < keep.size() && g < keepIn.size(); ++g) keep[g] = keepIn[g];
  // Glyph 0 stays whatever the caller asks. It exists, because ReadParts refuses a program without
  // charstrings.
  keep[0] = true;

  std::vector<bool> global(p.GlobalSubrs.Count, false);
  std::vector<std::vector<bool>> locals;
  // One set of marks per Private DICT, empty where there are no Subrs, so the FD number of a glyph
  // picks the right one.
  for (const auto& priv : p.Privates) locals.emplace_back(priv.HasSubrs ? priv.Subrs.Count : 0, false);
  for (uint32_t g = 0; g < p.NumGlyphs; ++g) {
    if (!keep[g]) continue;
    const size_t fd = p.CIDKeyed ? p.GlyphFD[g] : 0;
    TSubrMarker marker{p, global, &locals[fd], p.Privates[fd].HasSubrs ? &p.Privates[fd].Subrs : nullptr, 0, 0, {}};
    marker.Walk(p.CharStrings.Item(cff, g), 0);
  }
  // An emptied glyph draws nothing; an emptied subroutine returns at once.
  const std::string charStrings = RebuildIndex(cff, p.CharStrings, keep, std::string(1, char(14)));
  const std::string globalSubrs = RebuildIndex(cff, p.GlobalSubrs, global, std::string(1, char(11)));

  // Layout: header, Name, Top DICT, String, Global Subrs, charset, Encoding,
  // FDSelect, CharStrings, FDArray, then each Private DICT followed by its
  // Subrs. Every offset operand is written in 5-byte form, so the Top DICT's
  // size is known before the offsets are.
  std::vector<std::string> privates, subrs;
  for (size_t i = 0; i < p.Privates.size(); ++i) {
    const auto& priv = p.Privates[i];
    std::map<int, std::vector<int32_t>> off;
    std::string dict;
    if (priv.HasSubrs) {
      // The first pass with 0 only measures the dictionary. Its Subrs are written right behind it,
      // so its own size is the offset: a 40-byte dictionary gets 40.
      off[kPrivateSubrs] = {0};
      const size_t size = RewriteDict(priv.Dict, off).size();
      off[kPrivateSubrs] = {int32_t(size)};
      subrs.push_back(RebuildIndex(cff, priv.Subrs, locals[i], std::string(1, char(11))));
    } else {
      // Keeps subrs parallel to privates.
      subrs.emplace_back();
    }
    privates.push_back(RewriteDict(priv.Dict, off));
  }
  auto topOffsets = [&](int32_t charset, int32_t encoding, int32_t fdSelect, int32_t charStringsAt, int32_t fdArray,
                        int32_t privateAt) {
    std::map<int, std::vector<int32_t>> off;
    // A predefined charset or encoding has an identifier as its operand, not an offset, so that
    // entry is left out here and copied unchanged.
    if (!p.Charset.empty()) off[kTopCharset] = {charset};
    if (!p.Encoding.empty()) off[kTopEncoding] = {encoding};
    off[kTopCharStrings] = {charStringsAt};
    if (p.CIDKeyed) {
      off[kTopFDArray] = {fdArray};
      off[kTopFDSelect] = {fdSelect};
    } else {
      off[kTopPrivate] = {int32_t(privates[0].size()), privateAt};
    }
    return off;
  };
  const size_t topSize = RewriteDict(p.Top, topOffsets(0, 0, 0, 0, 0, 0)).size();
  const std::string nameIndex = Bytes(cff.subspan(p.Names.Start, p.Names.End - p.Names.Start));
  const std::string stringIndex = Bytes(cff.subspan(p.Strings.Start, p.Strings.End - p.Strings.Start));
  // The INDEX size depends only on the length of its item, so a placeholder of zero bytes is
  // enough.
  const size_t topIndexSize = BuildCFFIndex({std::string(topSize, '\0')}).size();
  // The 4 is the header written at the end, even if the source had a longer one. From here on, pos
  // has to advance in the order in which the parts are joined into out.
  size_t pos = 4 + nameIndex.size() + topIndexSize + stringIndex.size() + globalSubrs.size();
  const size_t charsetAt = pos;
  pos += p.Charset.size();
  const size_t encodingAt = pos;
  pos += p.Encoding.size();
  const size_t fdSelectAt = pos;
  pos += p.FDSelect.size();
  const size_t charStringsAt = pos;
  pos += charStrings.size();
  // FDArray: each Font DICT with its Private offset.
  std::vector<size_t> privateAt;
  std::string fdArray;
  const size_t fdArrayAt = pos;
  if (p.CIDKeyed) {
    // Built twice: first with zeros to learn the size of the FDArray, which decides where the
    // Private DICTs start, then with the real sizes and positions. The fixed operand width keeps
    // both versions equally long.
    std::vector<std::string> fontDicts(p.FontDicts.size());
    for (size_t i = 0; i < p.FontDicts.size(); ++i)
      fontDicts[i] = RewriteDict(p.FontDicts[i], {{kTopPrivate, {0, 0}}});
    pos += BuildCFFIndex(fontDicts).size();
    for (size_t i = 0; i < privates.size(); ++i) {
      privateAt.push_back(pos);
      pos += privates[i].size() + subrs[i].size();
    }
    for (size_t i = 0; i < p.FontDicts.size(); ++i)
      fontDicts[i] = RewriteDict(p.FontDicts[i], {{kTopPrivate, {int32_t(privates[i].size()), int32_t(privateAt[i])}}});
    fdArray = BuildCFFIndex(fontDicts);
  } else {
    privateAt.push_back(pos);
    pos += privates[0].size() + subrs[0].size();
  }
  // Offsets are written as signed 32-bit operands, so a larger program cannot be expressed.
  if (pos > 0x7FFFFFFF) Broken("size");
  const std::string top = RewriteDict(p.Top, topOffsets(int32_t(charsetAt), int32_t(encodingAt), int32_t(fdSelectAt),
                                                        int32_t(charStringsAt), int32_t(fdArrayAt),
                                                        int32_t(privateAt[0])));
  // Version 1.0, a header size of 4 and an offset size of 4.
  std::string out{char(1), char(0), char(4), char(4)};
  out += nameIndex + BuildCFFIndex({top}) + stringIndex + globalSubrs;
  out += Bytes(p.Charset) + Bytes(p.Encoding) + Bytes(p.FDSelect) + charStrings + fdArray;
  for (size_t i = 0; i < privates.size(); ++i) out += privates[i] + subrs[i];
  return out;
}

// The tag must have at least four characters, as four are compared. directoryOffset is where the
// font's table directory begins in the file. The result is a view into file, empty if the tag is
// not found or its table reaches past the end.
std::span<const uint8_t> FindSfntTable(std::span<const uint8_t> file, size_t directoryOffset, const char* tag) {
  TFontReader r(file, directoryOffset + 4);
  const uint16_t numTables = r.ReadWordBE();
  r.SkipBytes(6);
  for (uint16_t i = 0; i < numTables && !r.AtEnd(); ++i) {
    auto t = r.Bytes(4);
    r.SkipBytes(8);
    const uint32_t offset = r.ReadLongBE(), length = r.ReadLongBE();
    if (t.size() == 4 && std::equal(t.begin(), t.end(), tag)) {
      // Added in 64 bits, so a huge offset and length cannot wrap around and pass the check.
      if (uint64_t(offset) + length > file.size()) return {};
      return file.subspan(offset, length);
    }
  }
  return {};
}

}  // namespace pdfcore

#pragma once
// Pieces every font handler shares: a bounded big-endian reader over a font
// file held in memory, subset tags, table checksums, CIDSet and ToUnicode
// streams, the Windows-1252 codes of simple fonts, and the font tools.
#include "pdf/core/PDFTypes_unit.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pdfcore {

class TPDFStream;
class TPDFWriter;
class TPDFObject;
class TPDFDictionary;

// Reads never fail: past the end every byte reads as 0 and a skip leaves the
// position past the end, where everything reads as nothing.
class TFontReader {
public:
  explicit TFontReader(std::span<const uint8_t> data, size_t pos = 0) : data_(data), pos_(pos) {}
  size_t Position() const { return pos_; }
  void Seek(size_t pos) { pos_ = pos; }
  void SkipBytes(int64_t count) {
    if (count > 0) pos_ = (pos_ + uint64_t(count) > data_.size()) ? data_.size() + 1 : pos_ + size_t(count);
  }
  bool AtEnd() const { return pos_ >= data_.size(); }
  size_t Remaining() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }
  uint8_t ReadByte() { return pos_ < data_.size() ? data_[pos_++] : (pos_ = data_.size() + 1, 0); }
  uint16_t ReadWordBE() {
    uint16_t hi = ReadByte();
    return uint16_t(hi << 8 | ReadByte());
  }
  int16_t ReadShortBE() { return int16_t(ReadWordBE()); }
  uint32_t ReadLongBE() {
    uint32_t hi = ReadWordBE();
    return hi << 16 | ReadWordBE();
  }
  // The next Count bytes that exist (fewer at the end), NUL bytes left out.
  std::string ReadFixedString(size_t count);
  // Count / 2 big-endian units as UTF-8 (surrogate pairs joined).
  std::string ReadUTF16BEString(size_t byteCount);
  // A view of Count bytes from the position, cut at the end of the data.
  std::span<const uint8_t> Bytes(size_t count) const;

private:
  std::span<const uint8_t> data_;
  size_t pos_;
};

// Six random upper-case letters and "+", from a per-process random seed.
std::string NewSubsetTag();
// The name without a leading subset tag (text after the first "+").
std::string StripSubsetTag(std::string_view name);
// Sum of whole big-endian 32-bit words modulo 2^32.
uint32_t TableChecksum(std::span<const uint8_t> data);
// 8,192 bytes, one bit per CID (most significant bit first); CIDs outside
// 0..65535 are left out.
std::string BuildCIDSet(const std::vector<int32_t>& cids);
// A ToUnicode CMap of (code, Unicode code point) pairs with CodeDigits
// hexadecimal digits per code (2: one-byte codespace; 4: two bytes). Code
// points above FFFF are written as surrogate pairs; at most 100 entries per
// bfchar block. Pairs without a code point (0) are left out.
std::string BuildToUnicodeCMap(const std::vector<std::pair<int32_t, char32_t>>& pairs, int codeDigits);

// The glyph name WinAnsiEncoding gives a code ("" for none): the names
// Type 1 metrics use, where the glyph list offers several per character.
std::string WinAnsiGlyphName(uint8_t code);

// The font tools in the library's tools folder.
std::string TypeonexPath();
std::string MetricxPath();
// Runs a font tool (argv, no shell, the tool time limit) and returns the
// bytes of its output file, which is removed afterwards. Raises EPDFError
// when the tool fails, runs out of time or writes no output: a partial
// output is never taken.
std::string RunFontTool(std::vector<std::string> argv, const std::string& output, const char* where);

// Where metrics made from Source (a PFB or PFM) are kept: the library's
// AFM/ cache, under the source's stem and a digest of its path, size and
// age, so another file of the same name or a changed file is made anew.
std::string MadeMetricsPath(const std::string& source);

// Reads a whole regular file of at most kMaxFontFileSize bytes; false when
// it is missing, not regular, too large or unreadable.
inline constexpr size_t kMaxFontFileSize = 64u << 20;
bool LoadFontFile(const std::string& fileName, std::vector<uint8_t>& data);

// Numbers an object, stores it in the writer (under its Lock) and returns the
// stored copy, lent; Obj is taken.
TPDFObject* StoreFontObject(TPDFWriter& writer, PPDFObject obj);
template <class T>
T* StoreFontObject(TPDFWriter& writer, TPDFOwned<T> obj) {
  return static_cast<T*>(StoreFontObject(writer, PPDFObject(std::move(obj))));
}
// A FlateDecode stream of Data, stored; Length1 set when asked.
TPDFStream* StoreFontStream(TPDFWriter& writer, std::string_view data, bool withLength1,
                            std::string_view subtype = {});

// Sets Key of a stored dictionary to a reference to Child (under the Lock).
void LinkFontObject(TPDFWriter& writer, TPDFDictionary* parent, std::string_view key, const TPDFObject* child);
// A new font dictionary: Type, Subtype, BaseFont, and Encoding when given.
TPDFOwned<TPDFDictionary> NewFontDictionary(std::string_view subtype, std::string_view baseFont, std::string_view encoding);
// << /Registry (Adobe) /Ordering (...) /Supplement 0 >>
TPDFOwned<TPDFDictionary> NewCIDSystemInfo(std::string_view ordering);
// Stores a Type0 font (first, so its number is the font's), its ToUnicode
// map when there are pairs, and the descendant CIDFont (taken); returns the
// stored pair.
struct TStoredCompositeFont {
  TPDFDictionary* Type0 = nullptr;
  TPDFDictionary* CIDFont = nullptr;
};
TStoredCompositeFont StoreCompositeFont(TPDFWriter& writer, std::string_view baseFont, std::string_view encoding,
                                        const std::vector<std::pair<int32_t, char32_t>>& toUnicode,
                                        TPDFOwned<TPDFDictionary> cidFont);
// Position of a standard font's name (any case; "helv" is Helvetica) in
// the 14 names, -1 for any other name.
int StandardFontIndex(std::string_view name);

}  // namespace pdfcore

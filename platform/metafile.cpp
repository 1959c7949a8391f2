/*
 * Turns the 8-bit text records of an enhanced metafile into wide ones and reads the picture size
 * from its header. WidenEnhancedText walks the records once, in order, following the character set
 * of each font number and of the font selected. It hands each 8-bit text record with the current
 * character set to WidenTextRecord, whose empty answer means the record is copied unchanged. The
 * order matters because object numbers are reused and saved states restored along the way.
 */
#include "platform/metafile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "platform/text.h"

namespace platform::metafile {

namespace {

// The caller makes sure four bytes exist at this position. Without the uint8_t casts a signed char
// of 0x80 or more would spread its sign over the higher bytes.
int32_t LittleEndian32(std::string_view d, size_t at) {
  return int32_t(uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 | uint32_t(uint8_t(d[at + 2])) << 16 |
                 uint32_t(uint8_t(d[at + 3])) << 24);
}
uint32_t Unsigned32(std::string_view d, size_t at) { return uint32_t(LittleEndian32(d, at)); }
void Put32(std::string& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
void Append32(std::string& d, uint32_t v) {
  d.append(4, '\0');
  Put32(d, d.size() - 4, v);
}

// Records of an enhanced metafile, by their type numbers.
constexpr uint32_t kEmrHeader = 1, kEmrEof = 14, kEmrSaveDC = 33, kEmrRestoreDC = 34, kEmrSelectObject = 37,
                   kEmrDeleteObject = 40, kEmrExtCreateFont = 82, kEmrExtTextOutA = 83, kEmrExtTextOutW = 84;
// Records that make a pen, brush, palette or colour space under an object
// number, which then no longer names a font.
constexpr uint32_t kMakesOtherObject[] = {38, 39, 49, 93, 94, 95, 99, 122};
constexpr uint32_t kNoRect = 0x100, kPdy = 0x2000;
// Stock fonts (with the top bit set): the OEM one in the OEM character set,
// the others in the ANSI one.
constexpr uint32_t kStock = 0x80000000u, kOemFixedFont = 10;
bool IsStockFont(uint32_t index) { return (index >= 10 && index <= 14) || index == 16 || index == 17; }
constexpr uint8_t kAnsiCharSet = 0, kOemCharSet = 255;

// One EMR_EXTTEXTOUTA record rewritten as EMR_EXTTEXTOUTW; empty when it
// holds only ASCII or cannot be read (it then stays as it is).
std::string WidenTextRecord(std::string_view r, uint8_t charSet) {
  if (r.size() < 60) return {};
  const uint32_t chars = Unsigned32(r, 44), offString = Unsigned32(r, 48), options = Unsigned32(r, 52);
  // The rectangle's 16 bytes are absent when kNoRect is set, so the spacing offset, the last fixed
  // field, stands at 56 or 72.
  const size_t fixed = (options & kNoRect) ? 60 : 76;
  // Subtracting after the offset is checked avoids a 32-bit sum that could wrap past the test.
  if (r.size() < fixed || offString > r.size() || chars > r.size() - offString) return {};
  const std::string_view text = r.substr(offString, chars);
  if (std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; })) return {};
  const auto decoded = text::DecodeCharacterSet(text, text::FontCharSetEncoding(charSet));
  if (!decoded) return {};
  // The spacing of the bytes each character took, summed.
  const size_t stride = (options & kPdy) ? 2 : 1;
  const uint32_t offDx = Unsigned32(r, fixed - 4);
  // Spacing that does not fit in the record is ignored, and the text is still widened. With kPdy,
  // 3 bytes of text need 24 bytes of spacing.
  const bool spaced = offDx != 0 && offDx <= r.size() && (r.size() - offDx) / (4 * stride) >= chars;
  std::u16string units;
  std::vector<uint32_t> spacing;  // sums wrap as the 32-bit values of the file do
  size_t byte = 0;
  for (const text::SetCharacter& c : *decoded) {
    uint32_t sum[2] = {0, 0};
    // A two-byte character with spacings 7 and 5 gets 12. The bound on chars keeps the reads
    // within the spacing checked above.
    for (uint32_t k = 0; k < c.bytes && byte + k < chars; ++k)
      for (size_t j = 0; j < stride && spaced; ++j) sum[j] += Unsigned32(r, offDx + ((byte + k) * stride + j) * 4);
    byte += c.bytes;
    const char32_t cp = c.codePoint;
    const bool pair = cp >= 0x10000 && cp <= 0x10FFFF;
    if (pair) {
      // U+1F600 leaves 0xF600 after the subtraction and becomes 0xD83D, 0xDE00.
      units.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
      units.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      units.push_back(cp < 0x10000 ? char16_t(cp) : char16_t(0xFFFD));
    }
    // Spacing needs an entry for each UTF-16 unit: the first of a pair takes the whole advance,
    // the second zero.
    for (size_t i = 0; i < (pair ? 2u : 1u); ++i)
      for (size_t j = 0; j < stride; ++j) spacing.push_back(i == 0 ? sum[j] : 0);
  }
  std::string w(r.substr(0, fixed));
  // Padding to four bytes (3 units: 6 bytes become 8) aligns the spacing and keeps the record size
  // a multiple of four.
  const size_t stringAt = fixed, stringBytes = (units.size() * 2 + 3) & ~size_t(3);
  const size_t dxAt = stringAt + stringBytes;
  Put32(w, 0, kEmrExtTextOutW);
  Put32(w, 44, uint32_t(units.size()));
  Put32(w, 48, uint32_t(stringAt));
  Put32(w, fixed - 4, spaced ? uint32_t(dxAt) : 0);
  for (char16_t u : units) w.push_back(char(u & 0xFF)), w.push_back(char(u >> 8));
  w.resize(dxAt, '\0');
  if (spaced)
    for (uint32_t v : spacing) Append32(w, v);
  Put32(w, 4, uint32_t(w.size()));
  return w;
}

}  // namespace

bool IsEnhancedMetafile(std::string_view d) {
  return d.size() >= 88 && LittleEndian32(d, 0) == 1 && std::memcmp(d.data() + 40, " EMF", 4) == 0;
}

std::optional<Frame> EnhancedFrame(std::string_view d) {
  if (!IsEnhancedMetafile(d)) return std::nullopt;
  // Converting to double before subtracting keeps edges at opposite extremes from overflowing 32
  // bits.
  const Frame f{double(LittleEndian32(d, 32)) - double(LittleEndian32(d, 24)),
                double(LittleEndian32(d, 36)) - double(LittleEndian32(d, 28))};
  if (f.width <= 0 || f.height <= 0) return std::nullopt;
  return f;
}

std::string WidenEnhancedText(std::string_view data) {
  if (!IsEnhancedMetafile(data)) return std::string(data);
  std::string out;
  out.reserve(data.size() + data.size() / 8);
  std::map<uint32_t, uint8_t> fonts;  // object number -> character set
  uint8_t selected = kAnsiCharSet;
  std::vector<uint8_t> saved;
  size_t at = 0;
  bool widened = false;
  while (at + 8 <= data.size()) {
    const uint32_t type = Unsigned32(data, at), size = Unsigned32(data, at + 4);
    // A size of 0 would never advance the walk. Stopping here leaves the position at the bad
    // record, so the rest is copied as it is.
    if (size < 8 || size % 4 != 0 || size > data.size() - at) break;
    const std::string_view r = data.substr(at, size);
    at += size;
    if (type == kEmrExtCreateFont && size >= 36) {
      fonts[Unsigned32(r, 8)] = uint8_t(r[35]);
    } else if (type == kEmrSelectObject && size >= 12) {
      const uint32_t index = Unsigned32(r, 8);
      // Stock objects that are not fonts leave the selected character set alone.
      if (index & kStock) {
        if (IsStockFont(index & ~kStock)) selected = (index & ~kStock) == kOemFixedFont ? kOemCharSet : kAnsiCharSet;
      } else if (const auto f = fonts.find(index); f != fonts.end()) {
        // A number not in the map names no known font, so selecting a pen, say, changes nothing
        // here.
        selected = f->second;
      }
    } else if ((type == kEmrDeleteObject && size >= 12) ||
               (std::find(std::begin(kMakesOtherObject), std::end(kMakesOtherObject), type) !=
                    std::end(kMakesOtherObject) &&
                size >= 12)) {
      fonts.erase(Unsigned32(r, 8));
    } else if (type == kEmrSaveDC) {
      if (saved.size() < 4096) saved.push_back(selected);
    } else if (type == kEmrRestoreDC && size >= 12) {
      // A negative number counts back from the latest state saved.
      const int32_t relative = LittleEndian32(r, 8);
      // Widening to 64 bits lets the lowest 32-bit value be negated. Zero or a positive number
      // gives 0 and restores nothing.
      const size_t back = relative < 0 ? size_t(-int64_t(relative)) : 0;
      if (back >= 1 && back <= saved.size()) {
        // With three states saved, -2 takes the second and leaves only the first.
        selected = saved[saved.size() - back];
        saved.resize(saved.size() - back);
      }
    } else if (type == kEmrExtTextOutA) {
      const std::string wide = WidenTextRecord(r, selected);
      if (!wide.empty()) {
        out += wide;
        widened = true;
        continue;
      }
    }
    out.append(r);
    if (type == kEmrEof) break;
  }
  if (!widened) return std::string(data);
  // Whatever follows the end record or a malformed one is kept.
  out.append(data.substr(std::min(at, data.size())));
  // The header states the file's length.
  if (Unsigned32(out, 0) == kEmrHeader && out.size() >= 52) Put32(out, 48, uint32_t(out.size()));
  return out;
}

}  // namespace platform::metafile

/*
 * Scans the built-in glyph rows to turn names into Unicode values and back, and loads text files
 * of hexadecimal lines as lookup tables. Both loaders pass a callback to one line reader, which
 * parses each line and hands over its index and value. One table is indexed by line, the other by
 * value. A file that can't be opened gives an empty table, while unreadable or malformed content
 * raises.
 */
#include "pdf/core/CharacterEncoding_unit.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "platform/fs.h"

namespace pdfcore {

uint16_t GlyphNameToUnicode(std::string_view name) {
  auto names = GlyphListNames();
  for (const TGlyphListRow& row : GlyphListRows()) {
    int looked = std::min<int>(row.NameCount, kGlyphNamesLookedAt);
    for (int i = 0; i < looked; ++i)
      if (name == names[row.FirstName + i]) return row.Unicode;
  }
  return 0;
}

std::string UnicodeToGlyphName(uint16_t value) {
  // Rows are ordered by first name, not by value, so a binary search on the value would not work
  // here.
  for (const TGlyphListRow& row : GlyphListRows())
    if (row.Unicode == value && row.NameCount > 0) return GlyphListNames()[row.FirstName];
  return {};
}

namespace {

constexpr size_t kMaxLines = kMaxCharsMap - 1;
constexpr uintmax_t kMaxFileSize = 16u << 20;

// The line as a hexadecimal number; raises for anything else, as a
// conversion of the text would.
uint32_t HexLineValue(const std::string& line, const std::string& fileName) {
  // Eight digits are the most that fit 32 bits, so the loop below cannot overflow. A blank line is
  // refused too.
  if (line.empty() || line.size() > 8)
    pdfbase::RaiseError("'" + line + "' is not a valid hexadecimal value in " + fileName);
  uint32_t value = 0;
  for (char c : line) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else pdfbase::RaiseError("'" + line + "' is not a valid hexadecimal value in " + fileName);
    // For "1F": 1, then 1 * 16 + 15 = 31.
    value = value * 16 + uint32_t(digit);
  }
  return value;
}

// Calls onLine(index, value) for every line up to the cap; false when the
// file cannot be opened.
template <class F>
bool ReadHexLines(const std::string& fileName, F onLine) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in.is_open()) return false;
  // Every line the maps can hold fits in far less; anything bigger is no map.
  const std::optional<uint64_t> size = platform::fs::FileSize(fileName);
  if (!size || *size > kMaxFileSize)
    pdfbase::RaiseError("I/O error reading " + fileName);
  std::string line;
  // Peeking first keeps a final line break from counting as one more, empty line, which the parser
  // would refuse.
  for (size_t index = 0; index < kMaxLines && in.peek() != std::char_traits<char>::eof(); ++index) {
    pdfbase::ReadStreamLine(in, line);
    if (in.bad()) pdfbase::RaiseError("I/O error reading " + fileName);
    onLine(index, HexLineValue(line, fileName));
  }
  return true;
}

}  // namespace

charsMapTbl LoadCIDToUnicode(const std::string& fileName) {
  charsMapTbl map;
  size_t used = 0;
  bool found = ReadHexLines(fileName, [&](size_t cid, uint32_t value) {
    if (map.empty()) map.assign(kMaxCharsMap, 0);
    map[cid] = value > 0xFFFF ? 0 : uint16_t(value);
    used = cid + 1;
  });
  if (!found) return {};
  // Three lines leave used at 3 and four elements, the last still 0. At the line cap this reaches
  // exactly kMaxCharsMap.
  map.resize(used + 1);
  return map;
}

charsMapTbl LoadUnicodeToCID(const std::string& fileName) {
  charsMapTbl map;
  size_t used = 0;
  bool found = ReadHexLines(fileName, [&](size_t cid, uint32_t value) {
    // Must precede the indexing below, as the table has kMaxCharsMap elements.
    if (value >= kMaxCharsMap) return;
    if (map.empty()) map.assign(kMaxCharsMap, 0);
    if (map[value] == 0) map[value] = uint16_t(cid);
    used = std::max<size_t>(used, value + 1);
  });
  if (!found) return {};
  map.resize(used);
  return map;
}

}  // namespace pdfcore

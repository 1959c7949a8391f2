#pragma once
// Glyph names <-> Unicode values over the built-in glyph list (the Adobe
// Glyph List with the ITC Zapf Dingbats names), and the loaders of the
// CID-to-Unicode files of the library's CMAPS/ folder.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pdfcore {

// One row per Unicode value: the names of that value are
// GlyphListNames()[FirstName .. FirstName + NameCount - 1], in name order;
// the rows are ordered by their first name.
struct TGlyphListRow {
  uint16_t Unicode;
  uint16_t FirstName;
  uint8_t NameCount;
};
std::span<const TGlyphListRow> GlyphListRows();
std::span<const char* const> GlyphListNames();

// A name lookup looks at no more than this many names of a row.
inline constexpr int kGlyphNamesLookedAt = 6;

// The value of the first row (in row order) that lists Name among its first
// six names, compared case-sensitively; 0 when none does.
uint16_t GlyphNameToUnicode(std::string_view name);
// The first name of the row of that value; empty when no row has it.
std::string UnicodeToGlyphName(uint16_t value);

using charsMapTbl = std::vector<uint16_t>;
// The maps hold at most this many elements; longer files are cut.
inline constexpr size_t kMaxCharsMap = 65535;

// Element i is the value on line i (CID i); one element more than the file
// has lines (the last 0). A missing file gives an empty map. A line that is
// no hexadecimal number raises EPDFError; a value beyond 16 bits reads as 0
// (unmapped); lines past the 65,534th are not read.
charsMapTbl LoadCIDToUnicode(const std::string& fileName);
// Element u is the first CID whose line holds u (0 when none); the map ends
// at the highest value read. Values of 65,535 and above are skipped.
charsMapTbl LoadUnicodeToCID(const std::string& fileName);

}  // namespace pdfcore

#pragma once
// The named paper sizes the converter knows, in PostScript points (1/72 inch),
// and their look-ups. Rows 0 to 118 are the Windows paper codes (row n is the
// paper of code n); rows 119 to 142 are large formats for plotters and CAD.
// A size that cannot be found falls back to US Letter, 612 x 792.
#include <array>
#include <cstdint>
#include <string_view>

namespace paper {

struct TPaperSize {
  const char* Name;  // upper case as stored; the inch mark is '"'
  int32_t Width;
  int32_t Height;
};

inline constexpr int kWindowsPaperRows = 119;  // rows 0..118
inline constexpr int kLargeFormatRows = 24;    // rows 119..142
inline constexpr int kPaperRows = kWindowsPaperRows + kLargeFormatRows;

extern const std::array<TPaperSize, kPaperRows> PapersSizes;

inline constexpr int32_t kDefaultPaperWidth = 612;
inline constexpr int32_t kDefaultPaperHeight = 792;

// Whole-name match ignoring letter case only (blanks and the inch mark count).
int32_t PaperWidthByName(std::string_view name);
int32_t PaperHeightByName(std::string_view name);

// Rows 0 to 141 by number; every other number gives the default. The last row
// ("ARCH E1") is reachable by name only: paper lists in stored settings keep
// positions that never included it.
int32_t PaperWidthByIndex(int row);
int32_t PaperHeightByIndex(int row);

// Windows paper code (1 to 41) to the paper-size constant of Word's object
// model; -1 for any other code.
int PaperIndexToWordPaperSize(int code);

}  // namespace paper

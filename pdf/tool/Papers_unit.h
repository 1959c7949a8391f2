#pragma once
// Paper names of the toolkit: the converter's paper table, with the
// toolkit's own DEFAULT row (596 x 842).
#include <cstdint>
#include <string>
#include <string_view>

namespace pdftool {

struct TPaperSize {
  std::string Name;
  int32_t Width = 0, Height = 0;  // points; 0 x 0 for an unknown name
};

// "A4 LANDSCAPE", "a4-landscape", "Letter Portrait": case, blanks, "-" and
// "+" do not count. A row whose name equals the text wins over rows whose
// name is only a prefix of it; among prefixes the earliest row.
TPaperSize PaperSizeFromName(std::string_view name);

}  // namespace pdftool

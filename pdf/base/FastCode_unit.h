#pragma once
// String replacement with the class library's semantics (ANSI case
// folding), used where callers expect them.
#include <string>
#include <string_view>

namespace pdfbase {

enum TReplaceFlags : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
// Case folding for rfIgnoreCase is byte-wise through the upper-case table of
// the ANSI code page (Windows-1252).
std::string StringReplace(std::string_view s, std::string_view oldPattern,
                          std::string_view newPattern, unsigned flags);

}  // namespace pdfbase

#pragma once
// String routines with the class library's semantics (1-based positions,
// byte comparison, ANSI case folding), used where callers expect them.
#include <string>
#include <string_view>

namespace pdfbase {

// 1-based position of sub in s, 0 when absent.
size_t Pos(std::string_view sub, std::string_view s);
// The same, searching from 1-based offset.
size_t PosEx(std::string_view sub, std::string_view s, size_t offset = 1);
// <0, 0, >0 by byte order.
int CompareStr(std::string_view a, std::string_view b);

enum TReplaceFlags : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
// Case folding for rfIgnoreCase is byte-wise through the upper-case table of
// the ANSI code page (Windows-1252).
std::string StringReplace(std::string_view s, std::string_view oldPattern,
                          std::string_view newPattern, unsigned flags);
uint8_t AnsiUpperByte(uint8_t b);

}  // namespace pdfbase

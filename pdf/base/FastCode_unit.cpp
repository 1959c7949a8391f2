/*
 * Replaces one or all matches of a pattern, scanning left to right and never rescanning inserted
 * text. Case-blind matching compares bytes through an upper-case table, so it suits single-byte
 * text.
 */
#include "pdf/base/FastCode_unit.h"

#include <array>

#include "platform/text.h"

namespace pdfbase {

namespace {
// Upper-case form of each byte in Windows-1252, built once.
const std::array<uint8_t, 256>& UpperTable() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
    for (int i = 'a'; i <= 'z'; ++i) t[i] = static_cast<uint8_t>(i - 32);
    // 0xF7 is the division sign; 32 below it lies the multiplication sign, not its capital.
    for (int i = 0xE0; i <= 0xFE; ++i)
      if (i != 0xF7) t[i] = static_cast<uint8_t>(i - 32);
    t[0x9A] = 0x8A;
    t[0x9C] = 0x8C;
    t[0x9E] = 0x8E;
    // This capital lies outside the regular distance of 32.
    t[0xFF] = 0x9F;
    return t;
  }();
  return table;
}

size_t Find(std::string_view s, std::string_view sub, size_t from, bool ignoreCase) {
  if (!ignoreCase) return s.find(sub, from);
  const auto& up = UpperTable();
  if (sub.size() > s.size()) return std::string_view::npos;
  for (size_t i = from; i + sub.size() <= s.size(); ++i) {
    size_t k = 0;
    while (k < sub.size() && up[static_cast<uint8_t>(s[i + k])] == up[static_cast<uint8_t>(sub[k])]) ++k;
    if (k == sub.size()) return i;
  }
  return std::string_view::npos;
}
}  // namespace

std::string StringReplace(std::string_view s, std::string_view oldPattern,
                          std::string_view newPattern, unsigned flags) {
  // An empty pattern would match without advancing, and the loop below would never end.
  if (oldPattern.empty()) return std::string(s);
  bool all = flags & rfReplaceAll, ignoreCase = flags & rfIgnoreCase;
  if (all && !ignoreCase) return platform::text::ReplaceAll(s, oldPattern, newPattern);
  std::string out;
  size_t from = 0;
  for (;;) {
    size_t p = Find(s, oldPattern, from, ignoreCase);
    if (p == std::string_view::npos) break;
    out += s.substr(from, p - from);
    out += newPattern;
    from = p + oldPattern.size();
    // Without rfReplaceAll only the first match changes: "aAa" with "a" to "b" gives "bAa".
    if (!all) break;
  }
  out += s.substr(from);
  return out;
}

}  // namespace pdfbase

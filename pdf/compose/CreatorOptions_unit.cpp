/*
 * Splits option text into key and value pairs and reads single values as numbers, truth values or
 * lists. ReadOptionText only cuts and trims; the readers are applied to a value afterwards. The
 * number and truth readers return no value for text that does not fit, which leaves the choice of
 * a default to the caller.
 */
#include "pdf/compose/CreatorOptions_unit.h"

#include <cmath>
#include <limits>

#include "pdf/base/BaseRoutines_unit.h"
#include "platform/text.h"

namespace pdfcompose {

namespace text = platform::text;

// Keys are put in lower case while values keep theirs. Pairs stay in text order and a repeated key
// is kept each time, so the caller decides which one counts.
std::vector<std::pair<std::string, std::string>> ReadOptionText(std::string_view options) {
  std::vector<std::pair<std::string, std::string>> out;
  // Asks for one word more than counted; past the end the word is empty, has no equals sign and is
  // skipped below.
  const int count = pdfbase::ParamCountOf(options) + 1;
  for (int i = 0; i < count; ++i) {
    const std::string word = pdfbase::GetOptionParam(options, i);
    const size_t eq = word.find('=');
    if (eq == std::string::npos) continue;
    std::string key = text::LowerCase(text::Trim(std::string_view(word).substr(0, eq)));
    std::string value = text::Trim(std::string_view(word).substr(eq + 1));
    // Drops one closing separator, so "10;" is read as "10".
    if (!value.empty() && (value.back() == ',' || value.back() == ';')) value = text::Trim(value.substr(0, value.size() - 1));
    out.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

// The character test keeps out words such as inf, nan and hex forms before the conversion. The
// finite test is for text like 1e999, which passes the characters but exceeds a double.
std::optional<double> ReadNumber(std::string_view t) {
  const std::string s = text::Trim(t);
  if (s.empty() || s.find(',') != std::string::npos) return std::nullopt;
  for (char c : s)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return std::nullopt;
  const auto v = text::TryStrToFloat(s);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::optional<int> ReadInteger(std::string_view t) {
  const auto v = ReadNumber(t);
  // The fraction is cut towards zero, so the bounds lie one beyond the integer range: 2147483647.9
  // still gives 2147483647. Converting anything further out would be undefined.
  if (!v || *v >= 2147483648.0 || *v <= -2147483649.0) return std::nullopt;
  return int(std::trunc(*v));
}

std::string StripBrackets(std::string_view t) {
  std::string out;
  for (char c : t)
    if (c != '{' && c != '}' && c != '[' && c != ']') out.push_back(c);
  return out;
}

namespace {
// Keeps empty pieces, so "1,,2" gives three items and empty text gives one empty item.
std::vector<std::string> SplitAt(std::string_view t, char d) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t p = t.find(d, start);
    out.push_back(text::Trim(t.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start)));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return out;
}
}  // namespace

// Only the strongest separator present is used: "1,5|2" splits at the pipe into "1,5" and "2".
// Lower case comes first so that a capital X separates too.
std::vector<std::string> SplitListPipeFirst(std::string_view t) {
  const std::string s = text::LowerCase(StripBrackets(t));
  if (s.find('|') != std::string::npos) return SplitAt(s, '|');
  if (s.find('x') != std::string::npos) return SplitAt(s, 'x');
  return SplitAt(s, ',');
}

// The pipe does not separate here, and text with neither x nor comma comes back as one item.
std::vector<std::string> SplitListXFirst(std::string_view t) {
  const std::string s = text::LowerCase(text::Trim(StripBrackets(t)));
  if (s.find('x') != std::string::npos) return SplitAt(s, 'x');
  if (s.find(',') != std::string::npos) return SplitAt(s, ',');
  return {s};
}

std::optional<bool> ReadTrueFalse(std::string_view t) {
  const std::string s = text::LowerCase(text::Trim(t));
  if (s == "true") return true;
  if (s == "false") return false;
  return std::nullopt;
}

// Words are tried before numbers. Any number other than zero is true, so "2" is true and "0.0"
// false, while "yes" gives no value.
std::optional<bool> ReadBooleanText(std::string_view t) {
  if (auto b = ReadTrueFalse(t)) return b;
  if (auto n = ReadNumber(t)) return *n != 0;
  return std::nullopt;
}

}  // namespace pdfcompose

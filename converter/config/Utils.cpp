/*
 * Converts between the text forms and the numbers used for PDF strings, dates, page lists,
 * lengths, resolutions, colours and versions, and offers a few splitting helpers. The functions
 * keep nothing between calls; besides their arguments, some depend on the local time zone, the
 * regional decimal separator, the clock or the processor count. Malformed input mostly ends in a
 * fallback value or a clamped number instead of an error. The larger functions build on the small
 * ones, so a change to NextToken or TrimLeftBlanks also alters how resolutions are split.
 */
#include "converter/config/Utils.h"

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/text.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

#include <unistd.h>

namespace config {

// ---- PDF strings and dates ---------------------------------------------------

std::string EncodePdfUnicodeString(std::string_view text) {
  if (text.empty()) return {};
  // The octal escapes 376 and 377 are the bytes FE FF, the big-endian UTF-16 mark, so the high
  // byte of each unit must come first: "A" adds \000\101. A character beyond the basic plane takes
  // two units.
  std::string out = "\\376\\377";
  for (char16_t unit : platform::text::Utf8ToUtf16(text)) {
    out += '\\';
    out += IntToOctal(unit >> 8, 3);
    out += '\\';
    out += IntToOctal(unit & 0xFF, 3);
  }
  return out;
}

std::string IntToOctal(int64_t value, int minDigits) {
  std::string digits;
  // Zero and negative values produce no digits here and consist of padding alone; 65 with three
  // digits gives "101", then nothing to pad.
  for (uint64_t v = value > 0 ? uint64_t(value) : 0; v != 0; v >>= 3) digits.insert(digits.begin(), char('0' + (v & 7)));
  if (int(digits.size()) < minDigits) digits.insert(0, size_t(minDigits) - digits.size(), '0');
  return digits;
}

std::string FormatPdfDate(bool withZone, Moment moment) {
  const std::time_t t = std::chrono::system_clock::to_time_t(moment);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[64];
  std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string out = buf;
  if (withZone) {
    out += platform::clock::OffsetText(platform::clock::UtcOffsetMinutesAt(t), '\'', true);
  }
  return out;
}

// ---- page lists ----------------------------------------------------------------

std::string ParsePdfPageList(std::string_view text, TIntegerArray& pages) {
  const size_t open = text.find('(');
  // Without a parenthesised part the whole text is the name. Pages already in the list are kept,
  // and the entry 0 is added only to an empty list.
  if (open == std::string_view::npos || text.find(')', open + 1) == std::string_view::npos) {
    if (pages.empty()) pages.push_back(0);
    return std::string(text);
  }
  const size_t pdf = platform::text::PosText(".pdf", text);
  const std::string name = pdf == std::string_view::npos ? std::string() : std::string(text.substr(0, pdf + 4));
  // The scan starts after the name, so digits in "report2024.pdf(1-3,5)" are not taken for pages;
  // the result is 1, 2, 3, 5. For "a(b).pdf" nothing remains to scan, and the list falls back to
  // 0.
  std::string_view list = text.substr(name.size());
  const size_t close = list.find(')');
  if (close != std::string_view::npos) list = list.substr(0, close + 1);

  auto add = [&pages](int64_t page) {
    if (pages.size() < kMaxPageListEntries) pages.push_back(int32_t(page));
  };
  int64_t current = -1;  // -1: no digit collected
  int64_t rangeStart = -1;
  for (char c : list) {
    if (c >= '0' && c <= '9') {
      // The cap applies after each digit, so a long run of digits can overflow neither this
      // product nor the later cast to 32 bits.
      current = std::min<int64_t>((current < 0 ? 0 : current) * 10 + (c - '0'), INT32_MAX);
    } else if (c == '-') {
      // A range without a start begins at page 1: "-3" gives 1, 2, 3.
      rangeStart = current < 0 ? 1 : current;
      current = -1;
    } else if (c == ')' || c == ',' || c == '.' || c == ':' || c == ';') {
      // A number or range is stored only when one of these characters ends it, which is why the
      // closing parenthesis was kept in the list.
      if (rangeStart < 0) {
        if (current >= 0) add(current);
      } else {
        // An open end repeats the start, so "4-" gives just 4. An end of 0 is stored as such:
        // "4-0" gives 4, 0. A falling range such as "5-3" adds nothing.
        const int64_t end = current < 0 ? rangeStart : current;
        if (end == 0) {
          add(rangeStart);
          add(0);
        } else {
          for (int64_t p = rangeStart; p <= end && pages.size() < kMaxPageListEntries; ++p) add(p);
        }
      }
      current = -1;
      rangeStart = -1;
    }
  }
  if (pages.empty()) pages.push_back(0);
  return name;
}

// ---- units, formats, resolutions, colours, versions ----------------------------

int UnitsToPoints(int unit, float value) {
  double v = value;
  switch (unit) {
    case 1: v = v * 72; break;
    case 2: v = v * 72 / 2.54; break;
    case 3: v = v * 72 / 25.4; break;
    default: break;
  }
  // Clamping does not catch NaN, and converting NaN or an out-of-range double to int is undefined,
  // so both steps must come before the cast.
  if (std::isnan(v)) return 0;
  v = std::nearbyint(v);  // the default rounding mode sends halves to even
  return int(std::clamp(v, double(INT_MIN), double(INT_MAX)));
}

double PointsToUnits(int unit, float points) {
  const double p = points;
  switch (unit) {
    case 1: return p / 72;
    case 2: return p * 2.54 / 72;
    case 3: return p * 25.4 / 72;
    default: return p;
  }
}

double PointsToMm(double points) { return points / 72 * 25.4; }

std::string FillOrderName(int fillOrder) { return fillOrder == 1 ? "lsb2msb" : "msb2lsb"; }

void SplitResolution(std::string_view text, std::string& horizontal, std::string& vertical) {
  std::string s = platform::text::SameText(platform::text::Trim(text), "default") ? std::string() : std::string(text);
  // The x must be noted before it is replaced by a blank: "600" sets both directions to 600, while
  // "600x" leaves the vertical one empty. "default" and "0" come out as empty strings.
  const bool hadX = s.find_first_of("xX") != std::string::npos;
  std::replace_if(s.begin(), s.end(), [](char c) { return c == 'x' || c == 'X'; }, ' ');
  s = TrimLeftBlanks(s);
  horizontal = NextToken(s, ' ');
  vertical = platform::text::Trim(s);
  if (vertical.empty() && !hadX) vertical = horizontal;
  if (horizontal == "0") horizontal.clear();
  if (vertical == "0") vertical.clear();
}

std::array<uint8_t, 3> ColorToRgb(uint32_t color) {
  return {uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color)};
}

namespace {
std::string Hex3(uint8_t a, uint8_t b, uint8_t c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", a, b, c);
  return buf;
}
}  // namespace

// Takes the lowest byte as red, whereas ColorToRgb takes the highest of the three: 0x0000FF gives
// "FF0000" here but {0, 0, 255} there.
std::string ColorToRgbHex(uint32_t color) { return Hex3(uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16)); }

std::string VersionToNumberText(std::string_view version) {
  const char separator = platform::text::Regional().decimalSeparator;
  std::string out;
  int others = 0;
  for (char c : version) {
    if ((c >= '0' && c <= '9') || c == '-') {
      out += c;
    } else if (++others == 1) {
      out += separator;
    } else {
      break;
    }
  }
  if (!out.empty() && out.back() == separator) out += '0';
  if (platform::text::Trim(out).empty()) return "0";
  return out;
}

double MajorVersion(std::string_view versionText) {
  // When the character is absent, find returns npos and substr keeps the whole text; "10.5" is cut
  // to "10".
  std::string_view v = versionText.substr(0, versionText.find(','));
  v = v.substr(0, v.find('.'));
  return platform::text::StrToFloatDef(VersionToNumberText(v), 0);
}

// ---- string helpers -------------------------------------------------------------

std::string TrimLeftBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string NextToken(std::string& text, char c) {
  const size_t at = text.find(c);
  if (at == std::string::npos) {
    std::string token = std::move(text);
    // A moved-from string has no specified content, so it is cleared to tell the caller that
    // nothing is left.
    text.clear();
    return token;
  }
  std::string token = text.substr(0, at);
  text = TrimLeftBlanks(std::string_view(text).substr(at + 1));
  return token;
}

TStringArray SplitTextLines(std::string_view text) {
  TStringArray lines;
  size_t start = 0;
  // A final line break adds no empty line: "a\r\n\r\nb\n" gives "a", "" and "b".
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

TStringArray SplitString(std::string_view text, std::string_view separator) {
  TStringArray pieces;
  // An empty separator would be found at the same position forever, so the text comes back as one
  // piece.
  if (separator.empty()) return {std::string(text)};
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(separator, from);
    if (at == std::string_view::npos) break;
    pieces.emplace_back(text.substr(from, at - from));
    from = at + separator.size();
  }
  // The rest is added even when empty, unlike in SplitTextLines: "a;" split at ";" gives "a" and
  // "".
  pieces.emplace_back(text.substr(from));
  return pieces;
}

// ---- time and identity ------------------------------------------------------------

int64_t SecondsSince(Moment start) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - start);
  // The system clock can be set back while time is measured; the result is then 0, not negative.
  return std::max<int64_t>(0, elapsed.count());
}

int LogicalProcessorCount() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 on failure, which the lower bound turns into 1.
  return int(std::clamp<long>(n, 1, 255));
}

}  // namespace config

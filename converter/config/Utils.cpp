#include "converter/config/Utils.h"

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/text.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <optional>

#include <unistd.h>

namespace config {

using platform::text::TryStrToInt;

// ---- PDF strings and dates ---------------------------------------------------

std::string EncodePdfUnicodeString(std::string_view text) {
  if (text.empty()) return {};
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

// ---- bounding boxes and page lists ---------------------------------------------

namespace {

std::optional<int64_t> WholeNumber(const std::string& s) {
  if (s.empty()) return std::nullopt;
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i == s.size()) return std::nullopt;
  for (size_t k = i; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return std::nullopt;
  return TryStrToInt(s);
}

// Reads one line ending at CR or LF (a CR LF pair gives two lines). Lines
// longer than the cap are cut; the rest of such a line is skipped.
bool ReadCrOrLfLine(std::istream& in, std::string& line) {
  constexpr size_t kMaxLine = 64 * 1024;
  line.clear();
  int c = in.get();
  if (c == EOF) return false;
  while (c != EOF && c != '\r' && c != '\n') {
    if (line.size() < kMaxLine) line += char(c);
    c = in.get();
  }
  return true;
}

}  // namespace

PsBoundingBox ReadPsBoundingBox(const std::string& file, int maxLines) {
  PsBoundingBox box;
  // Only a regular file is opened (a FIFO would block the reader).
  if (!platform::fs::FileExists(file)) return box;
  std::ifstream in(file, std::ios::binary);
  if (!in) return box;
  std::string key = "%%boundingbox:";
  std::string raw;
  for (int count = 1; count <= maxLines && ReadCrOrLfLine(in, raw); ++count) {
    std::string line = platform::text::LowerCase(platform::text::Trim(raw));
    const size_t at = line.find(key);
    if (at == std::string::npos) continue;
    // The comment's arguments follow the colon, usually after one blank.
    std::string rest = TrimLeftBlanks(std::string_view(line).substr(at + key.size()));
    const std::string llx = NextToken(rest, ' ');
    const std::string lly = NextToken(rest, ' ');
    const std::string urx = NextToken(rest, ' ');
    const std::string ury = rest;
    box.width = urx;
    box.height = ury;
    const auto a = WholeNumber(llx), b = WholeNumber(lly), c = WholeNumber(urx), d = WholeNumber(ury);
    if (a && b && c && d) {
      box.width = platform::text::IntToStr(*c - *a);
      box.height = platform::text::IntToStr(*d - *b);
    } else {
      key = "%%pageboundingbox:";
    }
  }
  return box;
}

std::string ParsePdfPageList(std::string_view text, TIntegerArray& pages) {
  const size_t open = text.find('(');
  if (open == std::string_view::npos || text.find(')', open + 1) == std::string_view::npos) {
    if (pages.empty()) pages.push_back(0);
    return std::string(text);
  }
  const size_t pdf = platform::text::PosText(".pdf", text);
  const std::string name = pdf == std::string_view::npos ? std::string() : std::string(text.substr(0, pdf + 4));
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
      current = std::min<int64_t>((current < 0 ? 0 : current) * 10 + (c - '0'), INT32_MAX);
    } else if (c == '-') {
      rangeStart = current < 0 ? 1 : current;
      current = -1;
    } else if (c == ')' || c == ',' || c == '.' || c == ':' || c == ';') {
      if (rangeStart < 0) {
        if (current >= 0) add(current);
      } else {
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

std::string BoolToText(bool value) { return value ? "true" : "false"; }

std::string FillOrderName(int fillOrder) { return fillOrder == 1 ? "lsb2msb" : "msb2lsb"; }

void SplitResolution(std::string_view text, std::string& horizontal, std::string& vertical) {
  std::string s = platform::text::SameText(platform::text::Trim(text), "default") ? std::string() : std::string(text);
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

std::string ColorToBgrHex(uint32_t color) { return Hex3(uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color)); }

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
  std::string_view v = versionText.substr(0, versionText.find(','));
  v = v.substr(0, v.find('.'));
  return platform::text::StrToFloatDef(VersionToNumberText(v), 0);
}

// ---- string helpers -------------------------------------------------------------

bool HasNonAnsiChars(std::string_view text) {
  for (size_t pos = 0; pos < text.size();)
    if (platform::text::NextCodePoint(text, pos) > 0xFF) return true;
  return false;
}

std::string TextBefore(std::string_view text, char c) { return std::string(text.substr(0, text.find(c))); }

std::string TrimLeftBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string NextToken(std::string& text, char c) {
  const size_t at = text.find(c);
  if (at == std::string::npos) {
    std::string token = std::move(text);
    text.clear();
    return token;
  }
  std::string token = text.substr(0, at);
  text = TrimLeftBlanks(std::string_view(text).substr(at + 1));
  return token;
}

size_t NthPos(std::string_view sought, std::string_view text, int n) {
  if (n <= 0 || sought.empty()) return 0;
  size_t from = 0;
  for (int hit = 1;; ++hit) {
    const size_t at = text.find(sought, from);
    if (at == std::string_view::npos) return 0;
    if (hit == n) return at + 1;
    from = at + 1;
  }
}

std::string RightStr(std::string_view text, uint16_t n) {
  // Walk back over n code points, never splitting one.
  size_t start = text.size();
  for (uint16_t k = 0; k < n && start > 0; ++k) {
    --start;
    while (start > 0 && (uint8_t(text[start]) & 0xC0) == 0x80) --start;
  }
  return std::string(text.substr(start));
}

TStringArray SplitTextLines(std::string_view text) {
  TStringArray lines;
  size_t start = 0;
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
  if (separator.empty()) return {std::string(text)};
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(separator, from);
    if (at == std::string_view::npos) break;
    pieces.emplace_back(text.substr(from, at - from));
    from = at + separator.size();
  }
  pieces.emplace_back(text.substr(from));
  return pieces;
}

// ---- time and identity ------------------------------------------------------------

int64_t SecondsSince(Moment start) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - start);
  return std::max<int64_t>(0, elapsed.count());
}

int LogicalProcessorCount() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return int(std::clamp<long>(n, 1, 255));
}

}  // namespace config

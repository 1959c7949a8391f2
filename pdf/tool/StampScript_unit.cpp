/*
 * Turns the bytes of a stamp script into stamp records and prepares the texts, links and page
 * numbers they carry. The bytes are decoded to UTF-8, cut into lines and matched against a table
 * of command words; a stamp line opens a record, and later command lines change the settings of
 * the record opened last. Page lists are expanded into numbers while parsing, with 0 standing for
 * every page, and the page test and the draw count read them in list order. Date variables are
 * filled in from one clock reading during parsing, whereas Bates numbers depend on the page and
 * have their own call. A refused script leaves the collection empty.
 */
#include "pdf/tool/StampScript_unit.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <ctime>
#include <optional>

#include "platform/fs.h"
#include "platform/text.h"

namespace pdftool {

namespace text = platform::text;

namespace {

// Names are in lower case because the lookup lower-cases its key and compares exactly. The digits
// carry no prefix; the lookup puts "$" in front so that ReadInt takes them as hexadecimal.
struct ColorName {
  const char* name;
  const char* rgb;
};

// The colour keywords of style sheets, with the two values stamp scripts
// have always used for mediumpurple and palevioletred.
constexpr ColorName kColorNames[] = {
    {"aliceblue", "F0F8FF"}, {"antiquewhite", "FAEBD7"}, {"aqua", "00FFFF"},
    {"aquamarine", "7FFFD4"}, {"azure", "F0FFFF"}, {"beige", "F5F5DC"},
    {"bisque", "FFE4C4"}, {"black", "000000"}, {"blanchedalmond", "FFEBCD"},
    {"blue", "0000FF"}, {"blueviolet", "8A2BE2"}, {"brown", "A52A2A"},
    {"burlywood", "DEB887"}, {"cadetblue", "5F9EA0"}, {"chartreuse", "7FFF00"},
    {"chocolate", "D2691E"}, {"coral", "FF7F50"}, {"cornflowerblue", "6495ED"},
    {"cornsilk", "FFF8DC"}, {"crimson", "DC143C"}, {"cyan", "00FFFF"},
    {"darkblue", "00008B"}, {"darkcyan", "008B8B"}, {"darkgoldenrod", "B8860B"},
    {"darkgray", "A9A9A9"}, {"darkgreen", "006400"}, {"darkgrey", "A9A9A9"},
    {"darkkhaki", "BDB76B"}, {"darkmagenta", "8B008B"}, {"darkolivegreen", "556B2F"},
    {"darkorange", "FF8C00"}, {"darkorchid", "9932CC"}, {"darkred", "8B0000"},
    {"darksalmon", "E9967A"}, {"darkseagreen", "8FBC8F"}, {"darkslateblue", "483D8B"},
    {"darkslategray", "2F4F4F"}, {"darkslategrey", "2F4F4F"}, {"darkturquoise", "00CED1"},
    {"darkviolet", "9400D3"}, {"deeppink", "FF1493"}, {"deepskyblue", "00BFFF"},
    {"dimgray", "696969"}, {"dimgrey", "696969"}, {"dodgerblue", "1E90FF"},
    {"firebrick", "B22222"}, {"floralwhite", "FFFAF0"}, {"forestgreen", "228B22"},
    {"fuchsia", "FF00FF"}, {"gainsboro", "DCDCDC"}, {"ghostwhite", "F8F8FF"},
    {"gold", "FFD700"}, {"goldenrod", "DAA520"}, {"gray", "808080"},
    {"grey", "808080"}, {"green", "008000"}, {"greenyellow", "ADFF2F"},
    {"honeydew", "F0FFF0"}, {"hotpink", "FF69B4"}, {"indianred", "CD5C5C"},
    {"indigo", "4B0082"}, {"ivory", "FFFFF0"}, {"khaki", "F0E68C"},
    {"lavender", "E6E6FA"}, {"lavenderblush", "FFF0F5"}, {"lawngreen", "7CFC00"},
    {"lemonchiffon", "FFFACD"}, {"lightblue", "ADD8E6"}, {"lightcoral", "F08080"},
    {"lightcyan", "E0FFFF"}, {"lightgoldenrodyellow", "FAFAD2"}, {"lightgray", "D3D3D3"},
    {"lightgreen", "90EE90"}, {"lightgrey", "D3D3D3"}, {"lightpink", "FFB6C1"},
    {"lightsalmon", "FFA07A"}, {"lightseagreen", "20B2AA"}, {"lightskyblue", "87CEFA"},
    {"lightslategray", "778899"}, {"lightslategrey", "778899"}, {"lightsteelblue", "B0C4DE"},
    {"lightyellow", "FFFFE0"}, {"lime", "00FF00"}, {"limegreen", "32CD32"},
    {"linen", "FAF0E6"}, {"magenta", "FF00FF"}, {"maroon", "800000"},
    {"mediumaquamarine", "66CDAA"}, {"mediumblue", "0000CD"}, {"mediumorchid", "BA55D3"},
    {"mediumpurple", "9370D8"}, {"mediumseagreen", "3CB371"}, {"mediumslateblue", "7B68EE"},
    {"mediumspringgreen", "00FA9A"}, {"mediumturquoise", "48D1CC"}, {"mediumvioletred", "C71585"},
    {"midnightblue", "191970"}, {"mintcream", "F5FFFA"}, {"mistyrose", "FFE4E1"},
    {"moccasin", "FFE4B5"}, {"navajowhite", "FFDEAD"}, {"navy", "000080"},
    {"oldlace", "FDF5E6"}, {"olive", "808000"}, {"olivedrab", "6B8E23"},
    {"orange", "FFA500"}, {"orangered", "FF4500"}, {"orchid", "DA70D6"},
    {"palegoldenrod", "EEE8AA"}, {"palegreen", "98FB98"}, {"paleturquoise", "AFEEEE"},
    {"palevioletred", "D87093"}, {"papayawhip", "FFEFD5"}, {"peachpuff", "FFDAB9"},
    {"peru", "CD853F"}, {"pink", "FFC0CB"}, {"plum", "DDA0DD"},
    {"powderblue", "B0E0E6"}, {"purple", "800080"}, {"red", "FF0000"},
    {"rosybrown", "BC8F8F"}, {"royalblue", "4169E1"}, {"saddlebrown", "8B4513"},
    {"salmon", "FA8072"}, {"sandybrown", "F4A460"}, {"seagreen", "2E8B57"},
    {"seashell", "FFF5EE"}, {"sienna", "A0522D"}, {"silver", "C0C0C0"},
    {"skyblue", "87CEEB"}, {"slateblue", "6A5ACD"}, {"slategray", "708090"},
    {"slategrey", "708090"}, {"snow", "FFFAFA"}, {"springgreen", "00FF7F"},
    {"steelblue", "4682B4"}, {"tan", "D2B48C"}, {"teal", "008080"},
    {"thistle", "D8BFD8"}, {"tomato", "FF6347"}, {"turquoise", "40E0D0"},
    {"violet", "EE82EE"}, {"wheat", "F5DEB3"}, {"white", "FFFFFF"},
    {"whitesmoke", "F5F5F5"}, {"yellow", "FFFF00"}, {"yellowgreen", "9ACD32"},
};
// Catches an entry lost or doubled while editing. The "gray" and "grey" spellings count as
// separate entries.
static_assert(std::size(kColorNames) == 147);

// ---- numbers as the script writes them ----------------------------------------

std::optional<int32_t> ReadInt(std::string_view s) {
  auto v = text::TryStrToInt(s);
  if (!v) return std::nullopt;
  // Hexadecimal texts are bit patterns ("$FFFFFFFF" is -1).
  std::string t = text::TrimLeft(s);
  // The upper bound keeps a wider hexadecimal value from being cut to its low 32 bits; such a
  // value falls through to the range test below and is refused.
  if ((t.starts_with('$') || t.starts_with("0x") || t.starts_with("0X")) && *v >= 0 &&
      *v <= 0xFFFFFFFFLL)
    return static_cast<int32_t>(static_cast<uint32_t>(*v));
  if (*v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*v);
}

// A bad argument does not stop a script: the command takes its default instead.
int32_t IntDef(std::string_view s, int32_t def) { return ReadInt(s).value_or(def); }

// Infinities and NaN count as unreadable, so they cannot get into a font size or a stroke width.
double RealDef(std::string_view s, double def) {
  auto v = text::TryStrToFloat(s);
  return v && std::isfinite(*v) ? *v : def;
}

// ---- dates -----------------------------------------------------------------------

int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  // Division truncates towards zero, so negative years are shifted by 399 to land in the right
  // 400-year block.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // With March as month 0, (153 * month + 2) / 5 gives the days before that month: 0 for March, 31
  // for April, 61 for May.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year block has 146097 days, and 719468 days lie between 1 March of year 0 and 1 January
  // 1970.
  return era * 146097 + doe - 719468;
}

std::string Two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// Midnight and noon both show 12; 13 shows 1.
int Hour12(int hour) { return hour % 12 == 0 ? 12 : hour % 12; }

// Date and time patterns of the regional settings ("M/d/yyyy", "h:mm:ss AMPM").
std::string FormatPattern(std::string_view pattern, const StampClockReading& t) {
  const auto& r = text::Regional();
  // Day 0 was a Thursday, which is 4 when Sunday is 0. Adding 11, that is 4 + 7, also keeps the
  // sum positive for days before 1970, where the remainder is negative.
  const int weekday = static_cast<int>(((DaysFromCivil(t.Year, t.Month, t.Day) % 7) + 11) % 7);
  std::string out;
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    size_t n = 1;
    while (i + n < pattern.size() && pattern[i + n] == c) ++n;
    // Tested before the switch, which would otherwise read each "M" of the marker as a month
    // number.
    if (pattern.substr(i, 4) == "AMPM") {
      out += t.Hour < 12 ? r.timeAMString : r.timePMString;
      i += 4;
      continue;
    }
    // Only the index into the month names is clamped; the numeric forms print the month as the
    // reading gives it.
    const int month = std::clamp(t.Month, 1, 12);
    switch (c) {
      // Three or more letters give the full year, fewer give its last two digits: 2024 becomes
      // "24".
      case 'y': out += n >= 3 ? std::to_string(t.Year) : Two(t.Year % 100); break;
      case 'M':
        out += n >= 4   ? r.longMonthNames[month - 1]
               : n == 3 ? r.shortMonthNames[month - 1]
               : n == 2 ? Two(t.Month)
                        : std::to_string(t.Month);
        break;
      case 'd':
        out += n >= 4   ? r.longDayNames[weekday]
               : n == 3 ? r.shortDayNames[weekday]
               : n == 2 ? Two(t.Day)
                        : std::to_string(t.Day);
        break;
      case 'h': out += n >= 2 ? Two(Hour12(t.Hour)) : std::to_string(Hour12(t.Hour)); break;
      case 'H': out += n >= 2 ? Two(t.Hour) : std::to_string(t.Hour); break;
      case 'm': out += n >= 2 ? Two(t.Minute) : std::to_string(t.Minute); break;
      case 's': out += n >= 2 ? Two(t.Second) : std::to_string(t.Second); break;
      // The slash and the colon are placeholders for the regional separators, not literal
      // characters.
      case '/': out.append(n, r.dateSeparator); break;
      case ':': out.append(n, r.timeSeparator); break;
      default: out.append(n, c); break;
    }
    // Steps over the whole run of equal letters, since its length has already chosen the form.
    i += n;
  }
  return out;
}

// The casts matter: std::tolower is undefined for negative values, which bytes of UTF-8 text would
// be where char is signed.
bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Every occurrence of an ASCII variable name, in any letter case.
std::string ReplaceVariable(std::string_view s, std::string_view name, std::string_view value) {
  std::string out;
  size_t from = 0;
  while (from < s.size()) {
    size_t at = std::string_view::npos;
    // Only positions of "%" are tried, so name must begin with that sign. After a mismatch the
    // search moves on to the next one, which may be the closing sign of the word just rejected.
    for (size_t p = s.find('%', from); p != std::string_view::npos; p = s.find('%', p + 1)) {
      if (p + name.size() <= s.size() && SameAscii(s.substr(p, name.size()), name)) {
        at = p;
        break;
      }
    }
    if (at == std::string_view::npos) break;
    out.append(s.substr(from, at - from));
    out.append(value);
    // The search goes on in the source text, behind the name. An inserted value is therefore not
    // searched in this call, even if it holds the name itself.
    from = at + name.size();
  }
  out.append(s.substr(std::min(from, s.size())));
  return out;
}

// ---- the script's text -----------------------------------------------------------

std::string DecodeScript(std::string_view bytes) {
  // The byte order mark alone decides the encoding. A script without one is read as Windows-1252,
  // so UTF-8 text lacking the mark shows two or more characters for each accented letter.
  if (bytes.starts_with("\xEF\xBB\xBF")) return text::SanitizeUtf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return text::Utf16LeBytesToUtf8(bytes.substr(2));
  if (bytes.starts_with("\xFE\xFF")) {
    std::string swapped(bytes.substr(2));
    // Big-endian pairs are swapped so that the little-endian decoder serves both orders; an odd
    // last byte stays where it is.
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    return text::Utf16LeBytesToUtf8(swapped);
  }
  return text::Cp1252ToUtf8(bytes);
}

// The lines are views into s, which must outlive them. CR, LF and CR LF each end one line, and
// empty lines are kept because they count inside text boxes: "a\r\n\nb" gives "a", "" and "b". A
// break at the very end adds no further line.
std::vector<std::string_view> SplitLines(std::string_view s) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\r' && s[i] != '\n') continue;
    lines.push_back(s.substr(start, i - start));
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < s.size()) lines.push_back(s.substr(start));
  return lines;
}

// Words with the same effect share a value, as "\textcolor" and "\textrgbcolor" do, so the parser
// needs one case for both.
enum class Cmd {
  Stamp, Disabled, Text, StartTextBox, Image, ImagePage, ImportPDFPage, Line, X, Y, Width,
  Height, Units, Scale, Rotate, Opacity, Underlay, Overlay, UseCropBox, UseRotate, WordWrap,
  Font, FontSize, FontEmbed, FontSubset, FontEncoding, RenderMode, LineSpacing, StrokeWidth,
  FillRGB, FillCMYK, FillGray, StrokeRGB, StrokeCMYK, StrokeGray, WebLink, GotoLink,
  CanUnstamp, VPDFHeader,
};

struct CommandWord {
  const char* word;  // a trailing blank is part of the word
  Cmd cmd;
};

// The first word that begins the line wins. The trailing blank keeps a short word from catching a
// longer one: without it "\text " would match "\textcolor", and "\font " would match "\fontsize".
// A new word that is the beginning of another needs the same blank or a later place in the table.
constexpr CommandWord kCommands[] = {
    {"\\stamp ", Cmd::Stamp},
    {"\\disabled ", Cmd::Disabled},
    {"\\text ", Cmd::Text},
    {"\\starttextbox", Cmd::StartTextBox},
    {"\\image ", Cmd::Image},
    {"\\imagepage", Cmd::ImagePage},
    {"\\importpdfpage", Cmd::ImportPDFPage},
    {"\\line ", Cmd::Line},
    {"\\x ", Cmd::X},
    {"\\y ", Cmd::Y},
    {"\\width", Cmd::Width},
    {"\\height", Cmd::Height},
    {"\\units", Cmd::Units},
    {"\\scale", Cmd::Scale},
    {"\\rotate", Cmd::Rotate},
    {"\\opacity", Cmd::Opacity},
    {"\\underlay", Cmd::Underlay},
    {"\\overlay", Cmd::Overlay},
    {"\\usecropbox", Cmd::UseCropBox},
    {"\\userotate", Cmd::UseRotate},
    {"\\wordwrap", Cmd::WordWrap},
    {"\\font ", Cmd::Font},
    {"\\fontsize", Cmd::FontSize},
    {"\\fontembed", Cmd::FontEmbed},
    {"\\fontsubset", Cmd::FontSubset},
    {"\\fontencoding", Cmd::FontEncoding},
    {"\\textrenderingmode", Cmd::RenderMode},
    {"\\linespacing", Cmd::LineSpacing},
    {"\\strokewidth", Cmd::StrokeWidth},
    {"\\textcolor", Cmd::FillRGB},
    {"\\textrgbcolor", Cmd::FillRGB},
    {"\\textcmykcolor", Cmd::FillCMYK},
    {"\\textgraycolor", Cmd::FillGray},
    {"\\strokecolor", Cmd::StrokeRGB},
    {"\\strokergbcolor", Cmd::StrokeRGB},
    {"\\strokecmykcolor", Cmd::StrokeCMYK},
    {"\\strokegraycolor", Cmd::StrokeGray},
    {"\\weblink ", Cmd::WebLink},
    {"\\gotolink ", Cmd::GotoLink},
    {"\\canunstamp", Cmd::CanUnstamp},
    {"\\vpdfheader", Cmd::VPDFHeader},
};

// The argument starts one separator after the word; a word's own trailing
// blank is that separator.
bool StartsAsciiNoCase(std::string_view line, std::string_view word) {
  // Only the line is lower-cased in the comparison, so word must already be in lower case.
  if (line.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != word[i]) return false;
  return true;
}

// The backslash must be the first character, so an indented command is not recognised. The
// returned argument is a view into the line.
std::optional<std::pair<Cmd, std::string_view>> MatchCommand(std::string_view line) {
  if (line.empty() || line[0] != '\\') return std::nullopt;
  for (const auto& c : kCommands) {
    const std::string_view word = c.word;
    if (!StartsAsciiNoCase(line, word)) continue;
    size_t stem = word.ends_with(' ') ? word.size() - 1 : word.size();
    // In "\width=200" the word has 6 characters and the argument starts at 7, giving "200"; the
    // separator may be any character. A bare "\overlay" has nothing behind it, and the minimum
    // then yields an empty argument instead of a position past the end.
    size_t from = std::min(line.size(), stem + 1);
    return std::make_pair(c.cmd, line.substr(from));
  }
  return std::nullopt;
}

// "#FF8000" becomes "$FF8000" and reads as 16744448; unreadable text gives 0. CMYK values above
// 0x7FFFFFFF pass through ReadInt as negative numbers, and the cast back restores the same bits.
uint32_t ColorArgument(std::string_view arg, bool names) {
  std::string s = text::ReplaceAll(arg, "#", "$");
  if (names) s = ReplaceColorNames(s);
  return static_cast<uint32_t>(IntDef(s, 0));
}

// Space is 0 for RGB, 1 for CMYK and 2 for gray. All three flags are written each time, so a later
// colour line fully replaces an earlier one and exactly one flag is set.
void SetFill(TSTAMPparams& p, uint32_t color, int space) {
  p.FillColor = color;
  p.FillIsRGB = space == 0;
  p.FillIsCMYK = space == 1;
  p.FillIsGray = space == 2;
}

void SetStroke(TSTAMPparams& p, uint32_t color, int space) {
  p.StrokeColor = color;
  p.StrokeIsRGB = space == 0;
  p.StrokeIsCMYK = space == 1;
  p.StrokeIsGray = space == 2;
}

// Drops the stamps gathered so far, so a caller cannot draw half a script. It returns false to let
// callers fail in one statement, and error may be null.
bool Fail(std::string* error, STAMPSCollection& stamps, std::string message) {
  stamps.clear();
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

// Fields not named here keep the zero or empty values of the struct. These starting values are
// separate from the fallbacks for unreadable arguments: the font size starts at 50, but a bad
// "\fontsize" gives 12.
TSTAMPparams NewStampParams() {
  TSTAMPparams p;
  p.FillIsRGB = true;
  p.StrokeIsRGB = true;
  p.StrokeWidth = -1;
  p.Opacity = 100;
  p.FontName = "Arial";
  p.FontSize = 50;
  p.FontEncoding = 9;
  p.X = "0";
  p.Y = "0";
  p.Width = "-1";
  p.Height = "-1";
  p.Scale = 100;
  p.Underlay = 1;
  return p;
}

StampClockReading ReadStampClock() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // Fills a local struct, unlike std::localtime, whose result is shared by the whole process.
  localtime_r(&now, &tm);
  // The C library counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string ReplaceColorNames(std::string_view s) {
  std::string key = text::Trim(s);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The whole trimmed text must be the keyword: " Red " becomes "$FF0000", while "red 50" stays as
  // it is.
  for (const auto& c : kColorNames)
    if (key == c.name) return std::string("$") + c.rgb;
  return std::string(s);
}

namespace {

using DateVariables = std::vector<std::pair<const char*, std::string>>;

// All values are worked out once and then reused for every text of a script. The names include
// both percent signs, which keeps "%MONTH%" from matching inside "%MONTHNAME%".
DateVariables MakeDateVariables(const StampClockReading& t) {
  const auto& r = text::Regional();
  const int month = std::clamp(t.Month, 1, 12);
  const int64_t days = DaysFromCivil(t.Year, t.Month, t.Day);
  const int weekday = static_cast<int>(((days % 7) + 11) % 7);  // 0 is Sunday
  // The first of January is day 1, so 1 March 2024 is day 61.
  const int64_t dayOfYear = days - DaysFromCivil(t.Year, 1, 1) + 1;
  const std::string date = FormatPattern(r.shortDateFormat, t);
  const std::string time = FormatPattern(r.longTimeFormat, t);
  // At 15:05 "%HOUR%" is "03" and "%HOURS%" is "15". "%AMPM%" is fixed text, while the date and
  // time strings follow the regional patterns.
  return {
      {"%MONTH%", std::to_string(t.Month)},
      {"%MONTHNAME%", r.longMonthNames[month - 1]},
      {"%MONTHNAME_SHORT%", r.shortMonthNames[month - 1]},
      {"%WEEKDAY%", r.longDayNames[weekday]},
      {"%WEEKDAY_SHORT%", r.shortDayNames[weekday]},
      {"%DAY%", std::to_string(t.Day)},
      {"%DAY_YEAR%", std::to_string(dayOfYear)},
      {"%YEAR%", std::to_string(t.Year)},
      {"%YEAR_SHORT%", Two(t.Year % 100)},
      {"%HOUR%", Two(Hour12(t.Hour))},
      {"%HOURS%", Two(t.Hour)},
      {"%MINUTES%", Two(t.Minute)},
      {"%SECONDS%", Two(t.Second)},
      {"%AMPM%", t.Hour >= 12 ? "PM" : "AM"},
      {"%DATE%", date},
      {"%TIME%", time},
      {"%DATETIME%", date + " " + time},
  };
}

std::string ReplaceDateVariables(std::string_view s, const DateVariables& vars) {
  std::string out(s);
  if (out.find('%') == std::string::npos) return out;
  // Each pass works on the result of the one before, so the order of the list decides when two
  // names share a percent sign: "%MONTH%DAY%" in March becomes "3DAY%".
  for (const auto& [name, value] : vars) out = ReplaceVariable(out, name, value);
  return out;
}

}  // namespace

std::string ReplaceStampDateVariables(std::string_view s, const StampClockReading& now) {
  return ReplaceDateVariables(s, MakeDateVariables(now));
}

std::string ZeroPad(int64_t value, int32_t digits) {
  std::string out = value < 0 ? "0" : std::to_string(value);
  // Clamping comes before the cast, since a negative count would turn into a huge unsigned width.
  const size_t width = static_cast<size_t>(std::clamp(digits, 0, kMaxBatesDigits));
  if (out.size() < width) out.insert(0, width - out.size(), '0');
  return out;
}

std::string ReplaceBatesNumbers(std::string_view in, int32_t n) {
  // The plain variable goes first and always has six digits; on page 42 it is "000042".
  std::string s = ReplaceVariable(in, "%BATES%", ZeroPad(n, 6));
  // Upper-casing may change byte lengths outside ASCII: positions are found
  // in an ASCII-only copy instead.
  std::string ascii = s;
  for (char& c : ascii) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Only the first token with settings is looked up. Tokens written with other settings stay in
  // the text unchanged.
  const size_t token = ascii.find("%BATES#");
  if (token == std::string::npos) return s;
  const size_t close = ascii.find('%', token + 1);
  if (close == std::string::npos) return s;
  const std::string body = s.substr(token + 1, close - token - 1);
  auto setting = [&](std::string_view key, int32_t def) -> int32_t {
    const size_t at = ascii.find(key);
    if (at == std::string::npos) return def;
    const size_t from = at + key.size();
    const size_t end = ascii.find_first_of("%#", from);
    // The value is cut from the original text at positions found in the upper-case copy, which
    // works because both have the same length. It ends at the next "#" or "%".
    return IntDef(std::string_view(s).substr(from, end == std::string::npos ? end : end - from), def);
  };
  const int64_t start = setting("START=", 1);
  const int32_t digits = setting("DIGITS=", 6);
  // "%BATES#START=100#DIGITS=4%" on page 3 gives 100 + 3 - 1 = 102, written as "0102". The start
  // is held in 64 bits so that the sum cannot overflow.
  return ReplaceVariable(s, "%" + body + "%", ZeroPad(start + n - 1, digits));
}

std::string StampWebLink(std::string_view argument) {
  const std::string trimmed = text::Trim(text::ReplaceAll(argument, "\\", "/"));
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are taken as unsigned, so those of UTF-8 characters are above 0x7F and pass through; as
  // negative values they would count as control characters.
  for (unsigned char c : trimmed) {
    // A blank becomes "%20" and a quote "%22". The percent sign itself is left alone, so an
    // address that is already encoded is not encoded twice.
    if (c <= 0x20 || c == 0x7F || c == '"') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// "a.pdf(2-4,7)" gives the name "a.pdf" and the pages 2, 3, 4 and 7. The last "(" opens the list,
// provided a ")" follows it; otherwise the whole text is the name and the pages are the single
// entry 0.
bool ParseStampPageList(std::string_view s, std::vector<int32_t>& pages, std::string& fileName,
                        int32_t pageLimit) {
  pages.clear();
  fileName.assign(s);
  const size_t open = s.rfind('(');
  const bool hasList = open != std::string_view::npos && s.find(')', open) != std::string_view::npos;
  bool ok = true;
  if (hasList) {
    size_t nameEnd = 0;  // one past the name's last ".", "p", "d" or "f"
    // Walking back from the parenthesis drops blanks in front of it, as in "a.pdf (3)". If none of
    // these characters is found, the name is empty.
    for (size_t i = open; i > 0; --i) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i - 1])));
      if (c == '.' || c == 'p' || c == 'd' || c == 'f') {
        nameEnd = i;
        break;
      }
    }
    fileName.assign(s.substr(0, nameEnd));
    auto append = [&](int32_t v) {
      // The false result ends a running range, and ok ends the scan over the characters.
      if (pages.size() >= kMaxStampPageEntries) {
        ok = false;
        return false;
      }
      pages.push_back(v);
      return true;
    };
    // -1: no digits yet (GCC 12 misreads std::optional<int> here in optimised builds).
    int32_t number = -1, rangeStart = -1;
    for (size_t i = nameEnd; i < s.size() && ok; ++i) {
      const char c = s[i];
      if (c >= '0' && c <= '9') {
        // The maximum turns the "no digits" mark into 0 before the digit is added. The product is
        // formed in 64 bits and then capped, so long digit strings cannot overflow.
        const int64_t next = int64_t{std::max(number, 0)} * 10 + (c - '0');
        number = static_cast<int32_t>(std::min<int64_t>(next, INT32_MAX));
      } else if (c == '-') {
        // A range without a first number starts at page 1, so "-5" means 1 to 5.
        rangeStart = number < 0 ? 1 : number;
        number = -1;
      } else if (c == ')' || c == ',' || c == '.' || c == ':' || c == ';') {
        if (rangeStart < 0) {
          if (number >= 0) append(number);
        } else {
          const int32_t start = rangeStart;
          // A range without a last number is just its first page: "3-" means 3.
          const int32_t end = number < 0 ? start : number;
          if (end == 0) {
            // "3-0" is stored as 3 followed by 0. PageInStampList stops at 3 for earlier pages and
            // reaches the 0 for later ones, so it means page 3 and all after it. A range that runs
            // backwards, such as "5-2", adds nothing.
            append(start) && append(0);
          } else if (end >= start) {
            // Pages past the document are never stamped: the range stops
            // there, keeping its first page so it still matches nothing.
            const int32_t last = std::min(end, std::max(start, pageLimit));
            // The counter has 64 bits because last may be the largest 32-bit value, which a 32-bit
            // counter could not step past.
            for (int64_t p = start; p <= last && append(static_cast<int32_t>(p)); ++p) {
            }
          }
        }
        number = -1;
        rangeStart = -1;
        if (c == ')') break;
      }
    }
  }
  // The list is never empty on return, which lets callers read its first entry. An empty "()"
  // therefore means every page.
  if (pages.empty()) pages.push_back(0);
  return ok;
}

// The walk ends at the first entry above the page, so the order of the list matters: {3, 5} holds
// page 3, but {5, 3} does not. An empty list holds no page.
bool PageInStampList(int32_t page, const std::vector<int32_t>& pages) {
  for (int32_t entry : pages) {
    if (entry > page) return false;
    if (entry == page || entry == 0) return true;
  }
  return false;
}

// Must agree with PageInStampList, whose answers it sums. The cost per stamp is the pages plus the
// entries, not their product.
int64_t CountStampDraws(const STAMPSCollection& stamps, int32_t pageCount, int64_t limit) {
  int64_t draws = 0;
  for (const STAMPSC& stamp : stamps) {
    if (stamp.Params.Disabled) continue;
    // PageInStampList stops at the first entry that is 0 or not below the
    // page; that entry only moves forward as the page grows, so one walk
    // of the list answers every page.
    const std::vector<int32_t>& list = stamp.Pages;
    size_t i = 0;
    for (int32_t page = 1; page <= pageCount; ++page) {
      while (i < list.size() && list[i] != 0 && list[i] < page) ++i;
      // Every entry lies below this page, so no later page can match either.
      if (i == list.size()) break;
      // For the list {2, 4} and 5 pages this counts pages 2 and 4.
      if ((list[i] == 0 || list[i] == page) && ++draws > limit) return limit + 1;
    }
  }
  return draws;
}

bool ParseStampScript(const std::string& fileName, int32_t pageCount, STAMPSCollection& stamps,
                      std::string* error, const StampClockReading* now) {
  stamps.clear();
  std::string readError;
  auto bytes = platform::fs::ReadFile(fileName, kMaxStampScriptBytes, &readError);
  if (!bytes)
    return Fail(error, stamps, "Cannot read the stamp script " + fileName + ": " + readError);
  return ParseStampScriptBytes(*bytes, pageCount, stamps, error, now);
}

bool ParseStampScriptBytes(std::string_view bytes, int32_t pageCount, STAMPSCollection& stamps,
                           std::string* error, const StampClockReading* now) {
  stamps.clear();
  if (bytes.size() > kMaxStampScriptBytes)
    return Fail(error, stamps, "The stamp script is larger than " +
                                   std::to_string(kMaxStampScriptBytes >> 20) + " MB");
  // Built once before the loop, so that all texts of the script show the same moment.
  const DateVariables clock = MakeDateVariables(now ? *now : ReadStampClock());
  const std::string script = DecodeScript(bytes);
  // The lines, and the arguments cut from them, are views into script, which must stay alive and
  // unchanged through the loop.
  const std::vector<std::string_view> lines = SplitLines(script);
  // Counts page entries over all stamps. ParseStampPageList bounds one list; this sum bounds the
  // lists together.
  size_t entries = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    auto match = MatchCommand(lines[i]);
    // Lines that match no command are passed over without an error.
    if (!match) continue;
    auto [cmd, arg] = *match;
    if (cmd == Cmd::Stamp) {
      if (stamps.size() >= kMaxStamps)
        return Fail(error, stamps,
                    "The stamp script holds more than " + std::to_string(kMaxStamps) + " stamps");
      STAMPSC stamp;
      stamp.Params = NewStampParams();
      // The word is replaced as text before the list is parsed: with 12 pages, "3-last" becomes
      // "3-12".
      std::string list = text::ReplaceAll(arg, "last", std::to_string(pageCount));
      if (list.empty()) list = "0";
      std::string ignored;
      // The made-up name lets the parser for "name.pdf(list)" read a bare list; the name it
      // returns is dropped.
      const bool ok = ParseStampPageList("test.pdf(" + list + ")", stamp.Pages, ignored, pageCount);
      entries += stamp.Pages.size();
      if (!ok || entries > kMaxStampPageEntries)
        return Fail(error, stamps, "The page lists of the stamp script are too long");
      stamps.push_back(std::move(stamp));
      continue;
    }
    // Commands before the first stamp belong to none and are ignored.
    if (stamps.empty()) continue;
    // Taken afresh for each line, because appending a stamp may move the records and leave an
    // older reference dangling.
    TSTAMPparams& p = stamps.back().Params;
    switch (cmd) {
      case Cmd::Stamp: break;
      case Cmd::Disabled: p.Disabled = true; break;
      // Bates variables stay in the text, since their value differs from page to page. A second
      // "\text" line replaces the first.
      case Cmd::Text: p.Text = ReplaceDateVariables(arg, clock); break;
      case Cmd::StartTextBox: {
        const int32_t align = IntDef(arg, 1);
        // The script counts alignments from 1, the record from 0: 2 becomes 1, 3 becomes 2, and
        // other values mean left.
        p.TextBoxAlign = align == 2 ? 1 : align == 3 ? 2 : 0;
        p.TextBox.clear();
        // Advances the index of the outer loop, so lines inside the box are not read as commands.
        // A box without an end line runs to the end of the script.
        for (++i; i < lines.size(); ++i) {
          if (StartsAsciiNoCase(lines[i], "\\endtextbox")) break;
          if (p.TextBox.empty())
            p.TextBox.assign(lines[i]);
          else
            (p.TextBox += "\r\n") += lines[i];
        }
        // "%N%" is a line break inside one script line.
        p.TextBox = ReplaceDateVariables(ReplaceVariable(p.TextBox, "%N%", "\r\n"), clock);
        break;
      }
      case Cmd::Image: p.ImageFile.assign(arg); break;
      case Cmd::ImagePage: p.SourcePage = IntDef(arg, 1); break;
      case Cmd::ImportPDFPage: {
        p.SourcePage = 1;
        std::vector<int32_t> list;
        // The limit of 1 cuts a range such as "(3-8)" down to its first page, as one page is all
        // that is used here.
        ParseStampPageList(arg, list, p.PDFFile, 1);
        // A name without a page list gives 0 here, and "(3)" gives 3.
        p.SourcePage = list.front();
        break;
      }
      case Cmd::Line: p.LineMark = "line"; break;
      case Cmd::X: p.X = text::LowerCase(arg); break;
      case Cmd::Y: p.Y = text::LowerCase(arg); break;
      case Cmd::Width: p.Width.assign(arg); break;
      case Cmd::Height: p.Height.assign(arg); break;
      case Cmd::Units: p.Units = IntDef(arg, 4); break;
      case Cmd::Scale: p.Scale = IntDef(arg, 100); break;
      case Cmd::Rotate: {
        // The remainder keeps the sign of the angle, so -90 needs 360 added to become 270; 450
        // becomes 90.
        const int32_t r = IntDef(arg, 0) % 360;
        p.Rotate = r < 0 ? r + 360 : r;
        break;
      }
      case Cmd::Opacity: p.Opacity = IntDef(arg, 100); break;
      // New stamps already start with this value, so the line only has an effect after "\overlay".
      case Cmd::Underlay: p.Underlay = 1; break;
      case Cmd::Overlay: p.Underlay = 0; break;
      case Cmd::UseCropBox: p.UseCropBox = true; break;
      case Cmd::UseRotate: p.UseRotate = true; break;
      case Cmd::WordWrap: p.WordWrap = true; break;
      case Cmd::Font: p.FontName.assign(arg); break;
      case Cmd::FontSize: p.FontSize = RealDef(arg, 12); break;
      // Only the word "false" switches this off; a bare command without an argument switches it
      // on.
      case Cmd::FontEmbed: p.FontEmbed = text::LowerCase(arg) != "false"; break;
      case Cmd::FontSubset: p.FontSubset = text::LowerCase(arg) != "false"; break;
      case Cmd::FontEncoding: {
        const int32_t e = IntDef(arg, 9);
        // Values outside this short list fall back to 9, the value a new stamp starts with.
        p.FontEncoding = e == 0 || e == 1 || e == 7 || e == 8 ? e : 9;
        break;
      }
      case Cmd::RenderMode: p.RenderMode = IntDef(arg, 0); break;
      case Cmd::LineSpacing: p.LineSpacing = static_cast<float>(RealDef(arg, 0)); break;
      case Cmd::StrokeWidth: p.StrokeWidth = static_cast<float>(RealDef(arg, -1)); break;
      case Cmd::FillRGB: SetFill(p, ColorArgument(arg, true), 0); break;
      case Cmd::FillCMYK: SetFill(p, ColorArgument(arg, false), 1); break;
      case Cmd::FillGray: SetFill(p, ColorArgument(arg, false), 2); break;
      case Cmd::StrokeRGB: SetStroke(p, ColorArgument(arg, true), 0); break;
      case Cmd::StrokeCMYK: SetStroke(p, ColorArgument(arg, false), 1); break;
      case Cmd::StrokeGray: SetStroke(p, ColorArgument(arg, false), 2); break;
      case Cmd::WebLink: p.WebLink = StampWebLink(arg); break;
      // Stored as text, but passed through a number first, so an unreadable target becomes "1".
      case Cmd::GotoLink: p.GotoPage = std::to_string(IntDef(arg, 1)); break;
      case Cmd::CanUnstamp: p.CanUnstamp = true; break;
      case Cmd::VPDFHeader: p.MarkName = "VPDFheader"; break;
    }
  }
  // Reached even when no stamp was found: a script without stamp lines succeeds with an empty
  // collection. Within the loop only the bounds on stamps and page entries cause a refusal.
  return true;
}

}  // namespace pdftool

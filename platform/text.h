#pragma once
// Text in memory is UTF-8. This unit converts to and from the encodings that
// files and peers use, compares names ignoring letter case, and formats and
// parses numbers without the process locale.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// ---- encodings -------------------------------------------------------------
// Invalid input never throws: an invalid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// Little-endian byte forms (no BOM added or expected).
std::string Utf8ToUtf16LeBytes(std::string_view utf8);
std::string Utf16LeBytesToUtf8(std::string_view bytes);
// Windows-1252 ("ANSI code page"). Characters it cannot hold become '?'.
std::string Cp1252ToUtf8(std::string_view ansi);
std::string Utf8ToCp1252(std::string_view utf8);
// One character of Windows-1252: the code point of a byte (0 for the five
// bytes the code page leaves unassigned) and the byte of a code point (-1
// when the code page has none).
char32_t Cp1252CodePoint(uint8_t byte);
int Cp1252Byte(char32_t cp);
// Text in another character set, by the name iconv knows it by ("CP932",
// "CP1251"; Windows-1252 by our own table): each character's code point and
// the bytes it took, in order. A byte the set does not read is one U+FFFD.
// nullopt for a set iconv does not know.
struct SetCharacter {
  char32_t codePoint = 0;
  uint32_t bytes = 0;
};
std::optional<std::vector<SetCharacter>> DecodeCharacterSet(std::string_view bytes, std::string_view set);
// Windows character sets, by the numbers font records and the text font
// setting hold (161 Greek, 204 Cyrillic, 238 Central European ...): the
// name iconv knows the set's code page by; ANSI, default, symbol and sets
// without a code page of their own are the ANSI code page, Windows-1252.
std::string_view FontCharSetEncoding(uint8_t charSet);
// The language whose letters a font must hold to draw text of that set, as
// fontconfig tags it ("el", "ru", "pl" ...); empty for the Western sets.
std::string_view FontCharSetLanguage(uint8_t charSet);
// 8-bit text in that character set, as UTF-8.
std::string FontTextToUtf8(std::string_view bytes, uint8_t charSet);
// True when byte opens a character of two bytes in that character set (the
// double-byte sets of Japanese, Chinese and Korean).
bool IsLeadByte(uint8_t byte, uint8_t charSet);
bool IsValidUtf8(std::string_view s);
// Replaces invalid sequences with U+FFFD.
std::string SanitizeUtf8(std::string_view s);
// Cuts UTF-8 text to at most maxBytes bytes without splitting a character.
std::string CutUtf8(std::string_view s, size_t maxBytes);
// Decodes one code point at pos (advancing pos); U+FFFD for an invalid one.
char32_t NextCodePoint(std::string_view s, size_t& pos);
void AppendUtf8(std::string& out, char32_t cp);

// ---- letter case ------------------------------------------------------------
// Simple one-to-one mappings for Latin, Greek and Cyrillic; other characters
// are kept. Used wherever names (not paths) are compared ignoring case.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
// <0, 0, >0 like strcmp, on the upper-cased forms.
int CompareText(std::string_view a, std::string_view b);
// A hash that SameText keys share.
size_t HashText(std::string_view s);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);
// Position of needle in hay ignoring case, or npos.
size_t PosText(std::string_view needle, std::string_view hay);

std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
// The text as one line: each line break (CR LF, a lone CR or a lone LF)
// becomes one blank. For values of line formats that have no escape.
std::string OneLine(std::string_view s);
// Every occurrence of `from`, left to right, replaced by `to` (letter case
// counts; replaced text is not searched again). An empty `from` changes
// nothing.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// The same, matching `from` ignoring the case of ASCII letters.
std::string ReplaceText(std::string_view s, std::string_view from, std::string_view to);

// ---- numbers ----------------------------------------------------------------
// Writing always uses "."; reading accepts "." or ",". Never touches the C
// library's global locale.
std::string IntToStr(int64_t v);
// Shortest text that reads back to the same double, at most 15 significant
// digits, no exponent for ordinary magnitudes ("0.5", "12", "-3.25").
std::string FloatToStr(double v);
// Fixed number of decimals ("%.*f").
std::string FormatFixed(double v, int decimals);
// Decimal with optional sign; "$1F" and "0x1F" are hexadecimal.
std::optional<int64_t> TryStrToInt(std::string_view s);
int64_t StrToIntDef(std::string_view s, int64_t def);
std::optional<double> TryStrToFloat(std::string_view s);
double StrToFloatDef(std::string_view s, double def);

// ---- regional settings --------------------------------------------------------
// The user locale is fixed to the United States values; tests may set others.
struct RegionalSettings {
  char decimalSeparator = '.';
  char thousandSeparator = ',';
  char dateSeparator = '/';
  char timeSeparator = ':';
  std::string shortDateFormat = "M/d/yyyy";
  std::string longDateFormat = "dddd, MMMM d, yyyy";
  std::string shortTimeFormat = "h:mm AMPM";
  std::string longTimeFormat = "h:mm:ss AMPM";
  std::string timeAMString = "AM";
  std::string timePMString = "PM";
  // Currency layouts: "$" stands for the currency symbol, "n" for the number.
  std::string currencyPositiveFormat = "$n";
  std::string currencyNegativeFormat = "($n)";
  std::array<std::string, 12> shortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> longMonthNames{"January", "February", "March",     "April",
                                             "May",     "June",     "July",      "August",
                                             "September", "October", "November", "December"};
  // Index 0 is Sunday.
  std::array<std::string, 7> shortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> longDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
};
const RegionalSettings& Regional();
// A seam for tests: settings of their own (German ones, say) in place of these.
void SetRegional(const RegionalSettings& settings);

// A date or a time of day read in the short formats of Regional() (the date
// as "M/d/yyyy" in the US; a time with or without seconds, AM or PM
// optional). A text that does not read, or names no real date or time, gives
// none.
struct DateParts {
  int year = 0, month = 0, day = 0;
};
struct TimeParts {
  int hour = 0, minute = 0, second = 0;
};
std::optional<DateParts> ReadShortDate(std::string_view text);
std::optional<TimeParts> ReadShortTime(std::string_view text);

// ---- Base64 -------------------------------------------------------------------
std::string Base64Encode(std::string_view bytes);
// nullopt for text that is not Base64.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace platform::text

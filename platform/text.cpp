/*
 * Everything here turns on one decoder, NextCodePoint, and one encoder, AppendUtf8: case mapping,
 * comparison, hashing, sanitizing and most conversions walk text through that pair, so damaged
 * input becomes U+FFFD the same way in each of them. Caseless search and comparison reduce both
 * sides to upper case with the same ToUpper table, which keeps CompareText, HashText and PosText
 * in agreement. Font character sets are looked up in a table and decoded through iconv, one
 * character at a time. Number routines use to_chars and from_chars, while the short date and time
 * readers take their separators from the shared settings that SetRegional replaces. Parsers report
 * failure as nullopt, and the Def variants put a caller's default in its place.
 */
#include "platform/text.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include <nettle/base64.h>

namespace platform::text {
namespace {

// Stands in for whatever cannot be decoded or encoded. It takes three bytes in UTF-8, so text with
// invalid bytes grows when it is rewritten.
constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80..0x9F; 0 marks the five undefined bytes.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t ToUpper(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  // U+00F7 is the division sign in the middle of the letters and has no upper case. U+00DF lies
  // below this range and stays as it is, since its capital would need two letters.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  // The capital of U+00FF lies outside Latin-1, so subtracting 0x20 would give U+00DF, a different
  // letter.
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A pairs: mostly even upper / odd lower, with a shifted
    // run between U+0139 and U+0148 and again from U+0179.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
    // Dotless i maps to plain ASCII I, so SameText holds it equal to "i". The result is one byte
    // long where the source had two, which is why upper-cased text cannot share byte offsets with
    // its source.
    if (c == 0x131) return 'I';
    // These have no partner in the pairing. Without the exception U+0149 is odd and would become
    // U+0148, and U+017F would become U+017E.
    if (c == 0x138 || c == 0x149 || c == 0x17F) return c;
    // Example: U+0101 is odd and gives U+0100, while U+0100 is even and stays.
    return (c % 2 == 1) ? c - 1 : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  // Final sigma shares its capital with the ordinary sigma U+03C3. Subtracting 0x20 would give
  // U+03A2, which is unassigned.
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  // The second Cyrillic row lies 0x50 above its capitals, not 0x20: U+0451 gives U+0401.
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

char32_t ToLower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  // Has to come before the Latin Extended-A branch, where this even value would be paired with
  // U+0179.
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    if (c == 0x130) return 'i';
    // U+0138 is even and has no capital or small partner, so the pairing below would wrongly turn
    // it into U+0139.
    if (c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

// Applies f to one code point at a time and writes one code point for each one read. PosText
// depends on that count staying equal, even where byte lengths change.
template <typename F>
std::string MapCase(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(f(b)));
      ++pos;
      continue;
    }
    AppendUtf8(out, f(NextCodePoint(s, pos)));
  }
  return out;
}

// Tests a fixed ASCII set, independent of the locale. Bytes of multi-byte UTF-8 characters are
// 0x80 or above and never match, so trimming cannot cut into a character.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::shared_mutex g_regionalMutex;
RegionalSettings g_regional;

}  // namespace

// Needs pos < s.size(), as the first byte is read unchecked. A valid sequence moves pos past its
// whole length; an invalid one moves it by a single byte, so decoding resumes at the next byte and
// loops always progress. Example: E2 82 AC starts with 0x2, takes six bits from each later byte
// and gives 0x20AC; a truncated E2 82 gives two U+FFFD.
char32_t NextCodePoint(std::string_view s, size_t& pos) {
  unsigned char b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len;
  char32_t cp;
  // Starts at C2 because C0 and C1 could only open overlong forms of ASCII; they fall to the last
  // branch, as do stray continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    ++pos;
    return kReplacement;
  }
  if (pos + len > s.size()) {
    ++pos;
    return kReplacement;
  }
  for (int i = 1; i < len; ++i) {
    unsigned char b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are invalid.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += len;
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  // Surrogates and values past the Unicode range have no UTF-8 form, so the output stays valid
  // whatever value is passed in.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // An upper bound: no UTF-8 sequence yields more UTF-16 units than it has bytes.
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp = NextCodePoint(utf8, pos);
    if (cp >= 0x10000) {
      // Splits the 20 bits left after the subtraction into two halves. U+1F600 leaves 0xF600,
      // giving the units D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    // A high surrogate counts only with a low one right after it; the bounds test must come first,
    // as the high one may be the last unit. Either half on its own falls to the next branch and
    // becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string Utf8ToUtf16LeBytes(std::string_view utf8) {
  std::u16string w = Utf8ToUtf16(utf8);
  std::string out;
  out.reserve(w.size() * 2);
  // Splits each unit by arithmetic, so the low byte comes first whatever the byte order of the
  // machine.
  for (char16_t c : w) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

std::string Utf16LeBytesToUtf8(std::string_view bytes) {
  std::u16string w;
  w.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    w.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  std::string out = Utf16ToUtf8(w);
  // An odd last byte is half a unit. The loop above leaves it out and it shows up as one U+FFFD
  // instead of vanishing.
  if (bytes.size() % 2) AppendUtf8(out, kReplacement);
  return out;
}

char32_t Cp1252CodePoint(uint8_t byte) {
  return byte >= 0x80 && byte < 0xA0 ? char32_t(kCp1252High[byte - 0x80]) : char32_t(byte);
}

int Cp1252Byte(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return int(cp);
  // Zero entries are skipped, so they match nothing. Code points U+0080 to U+009F are not passed
  // through above and, being absent from the table, give -1.
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] && kCp1252High[i] == cp) return 0x80 + i;
  return -1;
}

std::string Cp1252ToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char ch : ansi) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (b < 0x80)
      out.push_back(ch);
    else if (b < 0xA0)
      AppendUtf8(out, kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : kReplacement);
    else
      AppendUtf8(out, b);
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp = NextCodePoint(utf8, pos);
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    // Stays '?' when the table has no match. Invalid UTF-8 arrives here as U+FFFD, so each
    // undecodable byte also ends as one '?'.
    char mapped = '?';
    for (int i = 0; i < 32; ++i)
      if (kCp1252High[i] && kCp1252High[i] == cp) mapped = static_cast<char>(0x80 + i);
    out.push_back(mapped);
  }
  return out;
}

std::optional<std::vector<SetCharacter>> DecodeCharacterSet(std::string_view bytes, std::string_view set) {
  std::vector<SetCharacter> out;
  out.reserve(bytes.size());
  if (SameText(set, "CP1252") || SameText(set, "WINDOWS-1252")) {
    for (char c : bytes) {
      const uint8_t b = static_cast<uint8_t>(c);
      const char32_t cp = Cp1252CodePoint(b);
      // Code point 0 is a real result for byte 0 and a marker for the unassigned bytes, so the
      // byte itself has to tell the two apart.
      out.push_back({cp == 0 && b != 0 ? kReplacement : cp, 1});
    }
    return out;
  }
  // Naming the byte order fixes the layout that the loop below assembles and keeps iconv from
  // writing a byte order mark first.
  iconv_t cd = ::iconv_open("UTF-32LE", std::string(set).c_str());
  if (cd == iconv_t(-1)) return std::nullopt;
  struct Close {
    // Owns the descriptor from here on, so it is closed on return and also if growing the vector
    // throws.
    iconv_t cd;
    ~Close() { ::iconv_close(cd); }
  } close{cd};
  // One character at a time, so that each keeps the bytes it took: a byte
  // more while iconv finds the character incomplete (at most four).
  size_t at = 0;
  while (at < bytes.size()) {
    size_t taken = 0;
    char units[32];
    size_t unitBytes = 0;
    for (size_t length = 1; length <= 4 && at + length <= bytes.size(); ++length) {
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // iconv takes a non-const input pointer although it does not write to the input. All four
      // cursors are set afresh on each attempt, since iconv advances them.
      char* in = const_cast<char*>(bytes.data() + at);
      size_t inLeft = length;
      char* outPos = units;
      size_t outLeft = sizeof units;
      const size_t r = ::iconv(cd, &in, &inLeft, &outPos, &outLeft);
      // EINVAL means the bytes so far are a valid beginning, so one more is tried. If four bytes
      // or the end of the input are reached this way, taken stays 0 and the first byte is given up
      // as unreadable.
      if (r == size_t(-1) && errno == EINVAL) continue;
      if (r == size_t(-1)) break;
      // Sets that compose a letter with the next mark hold it back until told.
      ::iconv(cd, nullptr, nullptr, &outPos, &outLeft);
      taken = length;
      unitBytes = sizeof units - outLeft;
      break;
    }
    // Covers both a byte that cannot be read and input that was consumed without producing a
    // character. At least one byte is always stepped over, or the loop would not end.
    if (taken == 0 || unitBytes < 4) {
      out.push_back({kReplacement, uint32_t(taken ? taken : 1)});
      at += taken ? taken : 1;
      continue;
    }
    for (size_t u = 0; u + 4 <= unitBytes; u += 4) {
      const auto* p = reinterpret_cast<const unsigned char*>(units + u);
      const char32_t cp = char32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
      // A sequence may decode to several code points. The first carries the byte count and the
      // rest carry 0, so the counts add up to the length of the input.
      out.push_back({cp, u == 0 ? uint32_t(taken) : 0});
    }
    at += taken;
  }
  return out;
}

namespace {

// The Windows character sets with a code page of their own.
struct FontCharSet {
  uint8_t number;
  std::string_view encoding;
  std::string_view language;
};
// FontCharSetOf scans this for an exact number. The encoding must be a name iconv accepts, or
// FontTextToUtf8 falls back to Windows-1252.
constexpr FontCharSet kFontCharSets[] = {
    {77, "MACINTOSH", ""},    // Mac
    {128, "CP932", "ja"},     // Shift-JIS
    {129, "CP949", "ko"},     // Hangul
    {130, "CP1361", "ko"},    // Johab
    {134, "CP936", "zh-cn"},  // GB2312
    {136, "CP950", "zh-tw"},  // Big5
    {161, "CP1253", "el"},    // Greek
    {162, "CP1254", "tr"},    // Turkish
    {163, "CP1258", "vi"},    // Vietnamese
    {177, "CP1255", "he"},    // Hebrew
    {178, "CP1256", "ar"},    // Arabic
    {186, "CP1257", "lt"},    // Baltic
    {204, "CP1251", "ru"},    // Cyrillic
    {222, "CP874", "th"},     // Thai
    {238, "CP1250", "pl"},    // Central European
    {255, "CP437", ""},       // OEM
};
// Its number is never compared: whatever the table above lacks, 0 and 1 among them, ends up here.
constexpr FontCharSet kAnsiCharSet{0, "CP1252", ""};

// Hands out a reference to constant data, so the views taken from it by the two accessors below
// stay valid for the life of the program.
const FontCharSet& FontCharSetOf(uint8_t number) {
  for (const FontCharSet& set : kFontCharSets)
    if (set.number == number) return set;
  return kAnsiCharSet;
}

}  // namespace

std::string_view FontCharSetEncoding(uint8_t charSet) { return FontCharSetOf(charSet).encoding; }

std::string_view FontCharSetLanguage(uint8_t charSet) { return FontCharSetOf(charSet).language; }

std::string FontTextToUtf8(std::string_view bytes, uint8_t charSet) {
  const auto decoded = DecodeCharacterSet(bytes, FontCharSetEncoding(charSet));
  // Reached when iconv does not offer the code page. ASCII stays readable, while other letters
  // come out as their Windows-1252 counterparts.
  if (!decoded) return Cp1252ToUtf8(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (const SetCharacter& c : *decoded) AppendUtf8(out, c.codePoint);
  return out;
}

bool IsLeadByte(uint8_t b, uint8_t charSet) {
  switch (charSet) {
    // The gap from 0xA0 to 0xDF matters: Shift-JIS keeps its single-byte katakana there, and
    // treating those as lead bytes would swallow the following character.
    case 128: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 129:
    case 134:
    case 136: return b >= 0x81 && b <= 0xFE;
    case 130: return (b >= 0x84 && b <= 0xD3) || (b >= 0xD8 && b <= 0xDE) || (b >= 0xE0 && b <= 0xF9);
    default: return false;
  }
}

bool IsValidUtf8(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    size_t before = pos;
    char32_t cp = NextCodePoint(s, pos);
    // U+FFFD may also be genuine text. NextCodePoint moves one byte on an error but three over a
    // real EF BF BD, which is what separates the two.
    if (cp == kReplacement && !(pos - before == 3 && s.substr(before, 3) == "\xEF\xBF\xBD")) return false;
  }
  return true;
}

std::string CutUtf8(std::string_view s, size_t maxBytes) {
  // Past this test s[maxBytes] exists. It is the first byte to be dropped, and while it is a
  // continuation byte the cut moves left. Example: 61 E2 82 AC cut to 3 bytes steps back over AC
  // and 82, stops at E2 and keeps just "a".
  if (s.size() <= maxBytes) return std::string(s);
  while (maxBytes > 0 && (static_cast<unsigned char>(s[maxBytes]) & 0xC0) == 0x80) --maxBytes;
  return std::string(s.substr(0, maxBytes));
}

// Valid text comes back unchanged; each invalid byte grows to three, so the result may be longer
// than the reservation.
std::string SanitizeUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) AppendUtf8(out, NextCodePoint(s, pos));
  return out;
}

std::string UpperCase(std::string_view s) { return MapCase(s, ToUpper); }
std::string LowerCase(std::string_view s) { return MapCase(s, ToLower); }

int CompareText(std::string_view a, std::string_view b) {
  size_t pa = 0, pb = 0;
  // Keys are mostly plain ASCII (object numbers, names): compare byte by
  // byte until a byte starts a longer sequence; both then stand at the
  // start of a code point.
  const size_t common = std::min(a.size(), b.size());
  while (pa < common) {
    const unsigned char x = static_cast<unsigned char>(a[pa]), y = static_cast<unsigned char>(b[pa]);
    if ((x | y) >= 0x80) break;
    if (x != y) {
      // Folding upward decides the order as well: '_' (0x5F) sorts after the letters, which count
      // as 0x41 to 0x5A.
      const unsigned ux = x >= 'a' && x <= 'z' ? x - 32u : x, uy = y >= 'a' && y <= 'z' ? y - 32u : y;
      if (ux != uy) return ux < uy ? -1 : 1;
    }
    ++pa;
  }
  // Both sides were read byte for byte up to here, so one offset serves for the two.
  pb = pa;
  while (pa < a.size() && pb < b.size()) {
    char32_t ca = ToUpper(NextCodePoint(a, pa));
    char32_t cb = ToUpper(NextCodePoint(b, pb));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // With a common beginning the shorter text sorts first; two empty texts are equal.
  if (pa < a.size()) return 1;
  if (pb < b.size()) return -1;
  return 0;
}

bool SameText(std::string_view a, std::string_view b) { return CompareText(a, b) == 0; }

size_t HashText(std::string_view s) {
  // FNV-1a over the upper-cased code points, so that keys SameText holds
  // equal hash alike.
  uint64_t h = 1469598103934665603ull;
  size_t pos = 0;
  while (pos < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[pos]);
    const char32_t c = b < 0x80 ? (++pos, ToUpper(b)) : ToUpper(NextCodePoint(s, pos));
    // Feeds the low byte first and stops once nothing is left above it, but always feeds at least
    // one. U+0416 goes in as 0x16, then 0x04.
    for (char32_t v = c;; v >>= 8) {
      h = (h ^ (v & 0xFF)) * 1099511628211ull;
      if (v < 0x100) break;
    }
  }
  return size_t(h ^ (h >> 29));
}

bool StartsText(std::string_view prefix, std::string_view s) {
  // The first hit being at 0 is what makes it a prefix. A text that lacks the prefix is still
  // searched to its end.
  return PosText(prefix, s) == 0 || prefix.empty();
}

bool EndsText(std::string_view suffix, std::string_view s) {
  std::string us = UpperCase(s), uf = UpperCase(suffix);
  // Lengths are compared after upper-casing, as the mapping may change them. Matching bytes is
  // enough, because a UTF-8 suffix begins at a character boundary.
  return us.size() >= uf.size() && us.compare(us.size() - uf.size(), uf.size(), uf) == 0;
}

// Returns a byte offset into hay, not a character index; an empty needle gives 0. Example: for "x"
// in U+0131 followed by "x", the hit in the upper-cased "IX" is byte 1, one code point in, which
// maps back to byte 2 of hay.
size_t PosText(std::string_view needle, std::string_view hay) {
  std::string un = UpperCase(needle), uh = UpperCase(hay);
  // Upper-casing may change byte lengths; map the hit back by code points.
  size_t hit = uh.find(un);
  if (hit == std::string::npos) return std::string::npos;
  size_t cps = 0, pos = 0;
  while (pos < hit) {
    NextCodePoint(uh, pos);
    ++cps;
  }
  size_t orig = 0;
  for (size_t i = 0; i < cps && orig < hay.size(); ++i) NextCodePoint(hay, orig);
  return orig;
}

std::string TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && IsSpace(s[b])) ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && IsSpace(s[e - 1])) --e;
  return std::string(s.substr(0, e));
}

namespace {
// Trim without a copy: a view into S (numbers are parsed through it, once
// per token of a PDF).
std::string_view TrimView(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}
}  // namespace

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

std::string OneLine(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') {
      // Steps over the LF of a CR LF pair so that it counts as one break. LF CR is two breaks and
      // gives two blanks.
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern would be found at the same place again and again, and the loop would not end.
  if (from.empty()) return std::string(s);
  std::string out;
  size_t done = 0;
  for (size_t at; (at = s.find(from, done)) != std::string_view::npos; done = at + from.size()) {
    out.append(s, done, at - done);
    out += to;
  }
  out.append(s, done);
  return out;
}

// Compares byte by byte, so a match has the same length as from and done can advance by
// from.size(). Bytes not covered by a match are copied with their case intact.
std::string ReplaceText(std::string_view s, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(s);
  auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  std::string out;
  size_t done = 0;
  for (;;) {
    const auto it = std::search(s.begin() + done, s.end(), from.begin(), from.end(), same);
    if (it == s.end()) break;
    const size_t at = size_t(it - s.begin());
    out.append(s, done, at - done);
    out += to;
    done = at + from.size();
  }
  out.append(s, done);
  return out;
}

std::string IntToStr(int64_t v) { return std::to_string(v); }

std::string FloatToStr(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  // Also catches negative zero, which would otherwise be written with its sign.
  if (v == 0) return "0";
  char buf[64];
  // Fifteen significant digits, then the shortest of those forms that is exact.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  std::string s(buf, r.ptr);
  double back = 0;
  // The target for the search below is what the 15-digit form reads back to, not v itself. The sum
  // 0.1 + 0.2 differs from 0.3 in its last bits, but its 15-digit form reads as 0.3, so "0.3" is
  // the result.
  std::from_chars(s.data(), s.data() + s.size(), back);
  for (int prec = 1; prec < 15; ++prec) {
    auto rr = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, prec);
    double t = 0;
    std::from_chars(buf, rr.ptr, t);
    if (t == back) {
      s.assign(buf, rr.ptr);
      break;
    }
  }
  // Write ordinary magnitudes without an exponent.
  if (s.find('e') != std::string::npos && std::fabs(v) >= 1e-5 && std::fabs(v) < 1e15) {
    // Few digits force an exponent on round numbers: 100000 is found at precision 1 as "1e+05" and
    // is rewritten here as "100000".
    auto rr = std::to_chars(buf, buf + sizeof buf, back, std::chars_format::fixed);
    s.assign(buf, rr.ptr);
  }
  for (char& c : s)
    if (c == 'e') c = 'E';
  return s;
}

std::string FormatFixed(double v, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 30) decimals = 30;
  // Large enough for the longest case: 309 digits before the point, 30 after it, the point and a
  // sign.
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return FloatToStr(v);
  std::string s(buf, r.ptr);
  // Drops the sign of a value that rounded to nothing: -0.001 with two decimals gives "0.00", not
  // "-0.00".
  if (s.size() > 1 && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

std::optional<int64_t> TryStrToInt(std::string_view in) {
  // The usual text, plain decimal digits with a sign, is read at once.
  if (!in.empty() && in.size() <= 18) {
    const size_t sign = in[0] == '-' || in[0] == '+' ? 1 : 0;
    int64_t value = 0;
    size_t i = sign;
    for (; i < in.size() && in[i] >= '0' && in[i] <= '9'; ++i) value = value * 10 + (in[i] - '0');
    if (i == in.size() && i > sign) return in[0] == '-' ? -value : value;
  }
  std::string_view v = TrimView(in);
  bool neg = false;
  // The sign stands before the prefix, so "-$10" reads as -16. A second sign is refused further
  // down, because from_chars takes none for an unsigned value.
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
    neg = v[0] == '-';
    v.remove_prefix(1);
  }
  int base = 10;
  if (!v.empty() && v[0] == '$') {
    base = 16;
    v.remove_prefix(1);
  } else if (v.size() > 1 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    base = 16;
    v.remove_prefix(2);
  }
  if (v.empty()) return std::nullopt;
  uint64_t value = 0;
  auto r = std::from_chars(v.data(), v.data() + v.size(), value, base);
  if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return std::nullopt;
  // Keeps the full 64 bits, so sixteen F digits read as -1 instead of failing as too large.
  if (base == 16 && !neg) return static_cast<int64_t>(value);  // "$FFFFFFFF" style bit patterns
  // The negative range reaches one further, to 2^63. Negating in unsigned arithmetic below lets
  // that value become INT64_MIN without signed overflow.
  if (value > static_cast<uint64_t>(INT64_MAX) + (neg ? 1 : 0)) return std::nullopt;
  return neg ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

int64_t StrToIntDef(std::string_view s, int64_t def) { return TryStrToInt(s).value_or(def); }

std::optional<double> TryStrToFloat(std::string_view in) {
  std::string s = Trim(in);
  // A comma is always a decimal point here, never a thousands separator: "1,234" reads as 1.234,
  // and "1,234.5" fails because of its second point.
  for (char& c : s)
    if (c == ',') c = '.';
  if (s.empty() || s.find_first_of("xX") != std::string::npos) return std::nullopt;
  const char* b = s.data();
  // from_chars accepts a minus sign but no plus.
  if (*b == '+') ++b;
  double v = 0;
  auto r = std::from_chars(b, s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

double StrToFloatDef(std::string_view s, double def) { return TryStrToFloat(s).value_or(def); }

// The reference is to the shared object itself, so a later SetRegional shows through it.
const RegionalSettings& Regional() {
  // Settings change only in tests, before the threads that read them start.
  return g_regional;
}

void SetRegional(const RegionalSettings& settings) {
  std::unique_lock lock(g_regionalMutex);
  g_regional = settings;
}

std::string Base64Encode(std::string_view bytes) {
  // The macro gives the padded size, four characters for each started group of three bytes, and
  // the raw encoder adds no terminator.
  std::string out(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
  base64_encode_raw(out.data(), bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  base64_decode_ctx ctx;
  base64_decode_init(&ctx);
  // Sized for the most the text could hold; length then reports what was written and the string is
  // cut to it. "TQ==" yields one byte. The final call fails on text that stops in the middle of a
  // group.
  std::string out(BASE64_DECODE_LENGTH(text.size()), '\0');
  size_t length = out.size();
  if (!base64_decode_update(&ctx, &length, reinterpret_cast<uint8_t*>(out.data()), text.size(), text.data()) ||
      !base64_decode_final(&ctx))
    return std::nullopt;
  out.resize(length);
  return out;
}

namespace {

// Up to `maxDigits` decimal digits at pos; none read gives nullopt.
std::optional<int> ReadDigits(std::string_view s, size_t& pos, size_t maxDigits) {
  // Advances pos past the digits read and leaves it alone when there are none. The callers ask for
  // at most four digits, so value cannot overflow.
  size_t start = pos;
  int value = 0;
  while (pos < s.size() && pos - start < maxDigits && s[pos] >= '0' && s[pos] <= '9')
    value = value * 10 + (s[pos++] - '0');
  if (pos == start) return std::nullopt;
  return value;
}

}  // namespace

std::optional<DateParts> ReadShortDate(std::string_view text) {
  const RegionalSettings& r = Regional();
  std::string t = Trim(text);
  // A view into t, which has to stay alive while s is read.
  std::string_view s = t;
  DateParts d;
  size_t pos = 0;
  bool twoDigitYear = false;
  const std::string& f = r.shortDateFormat;
  // Walks the format and the text together, one run of equal format characters at a time. The run
  // length does not set how many digits are required: "M" and "MM" both accept one or two.
  for (size_t i = 0; i < f.size();) {
    char c = f[i];
    size_t run = 1;
    while (i + run < f.size() && f[i + run] == c) ++run;
    i += run;
    if (c == 'M' || c == 'd' || c == 'y') {
      auto v = ReadDigits(s, pos, c == 'y' ? 4 : 2);
      if (!v) return std::nullopt;
      if (c == 'M') d.month = *v;
      else if (c == 'd') d.day = *v;
      else {
        d.year = *v;
        // A year below 100 counts as short even under "yyyy", so "3/7/24" is 2024 and "3/7/99" is
        // 1999.
        twoDigitYear = run <= 2 || *v < 100;
      }
    } else {
      // A separator of the format: the regional date separator for "/".
      char sep = c == '/' ? r.dateSeparator : c;
      for (size_t k = 0; k < run; ++k) {
        if (pos >= s.size() || s[pos] != sep) return std::nullopt;
        ++pos;
      }
    }
  }
  if (pos != s.size()) return std::nullopt;
  if (twoDigitYear) d.year += d.year < 50 ? 2000 : 1900;
  // February allows 29 here; the leap year test below then refuses it where needed, as in 1900 but
  // not in 2000.
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > kDays[d.month - 1]) return std::nullopt;
  bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  if (d.month == 2 && d.day == 29 && !leap) return std::nullopt;
  return d;
}

std::optional<TimeParts> ReadShortTime(std::string_view text) {
  const RegionalSettings& r = Regional();
  std::string t = Trim(text);
  std::string_view s = t;
  size_t pos = 0;
  TimeParts tp;
  auto h = ReadDigits(s, pos, 2);
  // The order of hour, minute and optional second is fixed; only the separator and the AM and PM
  // texts come from the settings.
  if (!h || pos >= s.size() || s[pos] != r.timeSeparator) return std::nullopt;
  ++pos;
  auto m = ReadDigits(s, pos, 2);
  if (!m) return std::nullopt;
  tp.hour = *h;
  tp.minute = *m;
  if (pos < s.size() && s[pos] == r.timeSeparator) {
    ++pos;
    auto sec = ReadDigits(s, pos, 2);
    if (!sec) return std::nullopt;
    tp.second = *sec;
  }
  std::string rest = Trim(s.substr(pos));
  if (!rest.empty()) {
    bool am = SameText(rest, r.timeAMString), pm = SameText(rest, r.timePMString);
    // With AM or PM the hour must be 1 to 12, so "13:00 PM" is refused. The limits at the end
    // apply to times without a marker.
    if ((!am && !pm) || tp.hour < 1 || tp.hour > 12) return std::nullopt;
    // Twelve is the odd one out: 12 AM is hour 0 and 12 PM stays 12, while 3 PM becomes 15.
    if (am && tp.hour == 12) tp.hour = 0;
    if (pm && tp.hour != 12) tp.hour += 12;
  }
  if (tp.hour > 23 || tp.minute > 59 || tp.second > 59) return std::nullopt;
  return tp;
}

}  // namespace platform::text

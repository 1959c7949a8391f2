/*
 * Checks the text helpers: conversion between encodings, comparison without regard to case,
 * replacing, and reading and writing numbers, Base64, dates and times. Nearly all tests walk a
 * table of inputs and expected results, with byte escapes where the exact encoding matters. The
 * tests share no data and can run in any order. Only the number test changes process-wide state,
 * the locale, and it puts that back before it ends.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <utility>
#include <vector>

using namespace platform::text;

TEST(Text, Utf16RoundTripAndInvalidInput) {
  const std::string s = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // A é € 😀
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
  // A, é and € take one UTF-16 unit each and the emoji a surrogate pair: 1 + 1 + 1 + 2 = 5.
  EXPECT_EQ(Utf8ToUtf16(s).size(), 5u);
  EXPECT_EQ(Utf16LeBytesToUtf8(Utf8ToUtf16LeBytes(s)), s);
  // Invalid bytes, a lone surrogate and an overlong form all become U+FFFD.
  EXPECT_EQ(SanitizeUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  // C0 80 spells U+0000 in two bytes where one is enough, which UTF-8 forbids.
  EXPECT_FALSE(IsValidUtf8("\xC0\x80"));
  EXPECT_TRUE(IsValidUtf8(s));
}

TEST(Text, Cp1252) {
  EXPECT_EQ(Cp1252ToUtf8("\x80\xE9"), "\xE2\x82\xAC\xC3\xA9");
  // The last character has no place in Windows-1252; its three UTF-8 bytes give a single question
  // mark, not three.
  EXPECT_EQ(Utf8ToCp1252("\xE2\x82\xAC\xC3\xA9\xE4\xB8\xAD"), "\x80\xE9?");
  // One character at a time; unassigned bytes and missing characters say so.
  const std::pair<uint8_t, char32_t> pairs[] = {{0x80, 0x20AC}, {0x92, 0x2019}, {0x96, 0x2013}, {0xE9, 0xE9}, {'A', 'A'}};
  for (auto [byte, cp] : pairs) {
    EXPECT_EQ(Cp1252CodePoint(byte), cp);
    EXPECT_EQ(Cp1252Byte(cp), byte);
  }
  // The two directions report failure differently: 0 for a byte without a character, -1 for a
  // character without a byte, since 0 is itself a byte value.
  EXPECT_EQ(Cp1252CodePoint(0x81), 0u);
  EXPECT_EQ(Cp1252Byte(0x4E2D), -1);
  // U+0081 is not passed through as the byte of the same number, which matches the refusal of byte
  // 0x81 above.
  EXPECT_EQ(Cp1252Byte(0x81), -1);
}

TEST(Text, OtherCharacterSetsKeepTheBytesOfEachCharacter) {
  using Chars = std::vector<std::pair<char32_t, uint32_t>>;
  // The number beside each code point is how many input bytes it took, so the counts of a row add
  // up to its length: 2 + 1 + 2 = 5 in the first. In "\x81 A\x95" the blank cannot follow 0x81, so
  // only that one byte is replaced and the blank is read again as itself.
  struct Case {
    const char* set;
    std::string bytes;
    Chars chars;
  } cases[] = {
      {"CP932", "\x95\x81" "A\x97\xd1", {{0x666E, 2}, {'A', 1}, {0x6797, 2}}},
      {"CP1251", "\xcf\xf0", {{0x041F, 1}, {0x0440, 1}}},
      {"CP950", "\xa4\xa4", {{0x4E2D, 2}}},
      // Our own table, with its unassigned byte.
      {"CP1252", "\x80\x81" "A", {{0x20AC, 1}, {0xFFFD, 1}, {'A', 1}}},
      // A first byte with no second that fits, and one cut off at the end.
      {"CP932", "\x81 A\x95", {{0xFFFD, 1}, {' ', 1}, {'A', 1}, {0xFFFD, 1}}},
      {"CP936", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.set) + " " + c.bytes);
    const auto decoded = DecodeCharacterSet(c.bytes, c.set);
    // Stops this test before the dereference below. Empty input still has a value, an empty list;
    // only an unknown set gives none.
    ASSERT_TRUE(decoded.has_value());
    Chars got;
    for (const SetCharacter& ch : *decoded) got.emplace_back(ch.codePoint, ch.bytes);
    EXPECT_EQ(got, c.chars);
  }
  EXPECT_FALSE(DecodeCharacterSet("abc", "NO-SUCH-SET").has_value());
}

// A font's Windows character set reads its own code page; the Western
// sets, and numbers no set has, read Windows-1252.
TEST(Text, FontCharacterSetsReadTheirCodePages) {
  struct Case {
    uint8_t charSet;
    const char* bytes;
    const char* utf8;
    const char* language;
  } cases[] = {
      {161, "\xE1\xE2\xE3", "αβγ", "el"},
      {204, "\xC6\xE8", "Жи", "ru"},
      {238, "\xB9\x9C", "ąś", "pl"},
      {162, "\xFE\xF0", "şğ", "tr"},
      {128, "\x95\x81", "普", "ja"},
      {0, "\x80\xE9", "€é", ""},
      {1, "\x80\xE9", "€é", ""},
      {99, "\x80\xE9", "€é", ""},
  };
  for (const Case& c : cases) {
    // Cast to int because a uint8_t would be printed as a character.
    SCOPED_TRACE(int(c.charSet));
    EXPECT_EQ(FontTextToUtf8(c.bytes, c.charSet), c.utf8);
    EXPECT_EQ(FontCharSetLanguage(c.charSet), c.language);
  }
}

TEST(Text, CaseInsensitiveNames) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Main", "MAIN", true},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", true},  // été / ÉTÉ
      {"\xD0\xB4\xD0\xB0", "\xD0\x94\xD0\x90", true},    // да / ДА
      {"\xC5\x82", "\xC5\x81", true},                    // ł / Ł
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " " << c.b;
    // Keys that match share a hash (the indexed tables rely on it).
    if (c.same) {
      // Equal names with different hashes would land in different buckets, and a lookup would miss
      // them.
      EXPECT_EQ(HashText(c.a), HashText(c.b)) << c.a;
    }
  }
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  // Order by upper-cased code points, also where plain ASCII gives way to
  // longer sequences part-way through, and shorter first on a common start.
  struct Order {
    const char* a;
    const char* b;
    int sign;
  } order[] = {
      {"key_x", "KEYa", 1},                       // '_' sorts after 'A'
      {"10", "9", -1},                            // text, not number, order
      {"ab\xC3\xA9", "AB\xC3\x89", 0},            // abé / ABÉ
      {"ab\xC3\xA9z", "AB\xC3\x89" "a", 1},
      {"ab", "ab\xC3\xA9", -1},
      {"abc\xC5\x82", "abcz", 1},                 // ł (U+0141 upper) after z
  };
  // Only the sign of CompareText is fixed, so its result is reduced to -1, 0 or 1 before
  // comparing.
  auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
  for (const auto& o : order) {
    EXPECT_EQ(sign(CompareText(o.a, o.b)), o.sign) << o.a << " " << o.b;
    // The swapped call must give the opposite sign, or sorting with this order would not be
    // consistent. The "key_x" row also fixes the folding direction: "_" is 0x5F, above "A" (0x41)
    // but below "a" (0x61), so folding to lower case would flip it.
    EXPECT_EQ(sign(CompareText(o.b, o.a)), -o.sign) << o.b << " " << o.a;
  }
  // Positions count from 0: "lo" starts at the fourth letter of "hello", which is 3.
  EXPECT_EQ(PosText("LO", "hello"), 3u);
  EXPECT_TRUE(StartsText("he", "HELLO"));
  EXPECT_TRUE(EndsText(".PDF", "a.pdf"));
}

TEST(Text, OneLineJoinsEachLineBreakWithOneBlank) {
  EXPECT_EQ(OneLine("a\r\nb\nc\rd"), "a b c d");
  // A CR LF pair counts as one break, so two pairs give two blanks, not four.
  EXPECT_EQ(OneLine("\r\n\r\n"), "  ");
  EXPECT_EQ(OneLine("plain"), "plain");
}

TEST(Text, ReplaceAll) {
  using platform::text::ReplaceAll;
  EXPECT_EQ(ReplaceAll("a&b&&c", "&", "&amp;"), "a&amp;b&amp;&amp;c");  // replaced text not searched again
  // The "&" just produced is not joined with the following "lt;" for another round, so one level
  // of escaping comes off per call.
  EXPECT_EQ(ReplaceAll("&amp;lt;", "&amp;", "&"), "&lt;");
  // Matches are taken from the left without overlap: the first two letters become "b" and the
  // third is left over.
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAll("Abc", "a", "x"), "Abc");  // letter case counts
  // An empty search text would match everywhere, so the input comes back unchanged.
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceAll("", "a", "x"), "");
  EXPECT_EQ(ReplaceAll("abab", "ab", ""), "");
}

TEST(Text, NumbersIgnoreProcessLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string behind the returned
  // pointer.
  std::string saved = old ? old : "C";
  // German writes the decimal sign as a comma, so a helper that followed the process locale would
  // give "0,5" below.
  bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  EXPECT_EQ(FloatToStr(0.5), "0.5");
  EXPECT_EQ(FloatToStr(12), "12");
  EXPECT_EQ(FloatToStr(-3.25), "-3.25");
  EXPECT_EQ(FloatToStr(0.000488), "0.000488");
  EXPECT_EQ(FormatFixed(1.5, 3), "1.500");
  // The value rounds to zero, and the minus sign must go with it.
  EXPECT_EQ(FormatFixed(-0.0001, 2), "0.00");
  // Input may use a comma or a point as decimal sign, whichever locale is set.
  EXPECT_EQ(TryStrToFloat("2,5").value_or(0), 2.5);
  EXPECT_EQ(TryStrToFloat(" 2.5 ").value_or(0), 2.5);
  EXPECT_FALSE(TryStrToFloat("abc"));
  // Restored before the skip below, which returns from the test; otherwise later tests would run
  // under the German locale.
  std::setlocale(LC_ALL, saved.c_str());
  if (!german) GTEST_SKIP() << "de_DE.UTF-8 locale is not generated";
}

TEST(Text, IntegerForms) {
  struct Case {
    const char* in;
    std::optional<int64_t> out;
  } cases[] = {{"42", 42}, {"-7", -7}, {"+8", 8}, {"007", 7}, {"$1F", 31}, {"0x10", 16}, {" 5 ", 5},
               {"-", std::nullopt}, {"+", std::nullopt}, {"", std::nullopt}, {"1.5", std::nullopt},
               {"x", std::nullopt}, {"9223372036854775807", INT64_MAX}, {"9223372036854775808", std::nullopt}};
  // Both "$" and "0x" start hexadecimal: $1F is 16 + 15 = 31. One above INT64_MAX gives no value
  // instead of wrapping round.
  for (const auto& c : cases) EXPECT_EQ(TryStrToInt(c.in), c.out) << c.in;
  EXPECT_EQ(StrToIntDef("bad", 9), 9);
}

TEST(Text, Base64) {
  // The standard's own vectors, and bytes that are not text.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\x10", 3), "AP8Q"}};
  // The row with a zero byte passes its length of 3, since a plain literal would end at that byte.
  // Its bits 000000 001111 111100 010000 are the values 0, 15, 60 and 16, coded A, P, 8 and Q.
  for (const auto& [plain, coded] : cases) {
    EXPECT_EQ(platform::text::Base64Encode(plain), coded);
    EXPECT_EQ(platform::text::Base64Decode(coded), plain);
  }
  // In turn a character outside the alphabet, padding that is one sign short, and a lone character
  // whose 6 bits cannot fill a byte.
  for (const char* bad : {"Zm9v!", "Zg=", "Z"}) EXPECT_FALSE(platform::text::Base64Decode(bad)) << bad;
}

TEST(Text, ShortDatesAndTimes) {
  struct DateCase {
    const char* text;
    int y, m, d;  // 0: does not read
  };
  const DateCase dates[] = {
      {"3/1/2024", 2024, 3, 1}, {"12/31/1999", 1999, 12, 31}, {" 02/29/2024 ", 2024, 2, 29},
      {"2/29/2023", 0, 0, 0},   {"13/1/2024", 0, 0, 0},       {"3-1-2024", 0, 0, 0},
      {"3/1/2024x", 0, 0, 0},   {"", 0, 0, 0},                {"3/1/24", 2024, 3, 1},
  };
  // The order is month, day, year, and the calendar is checked: 29 February reads in 2024 but not
  // in 2023. A two-digit 24 means 2024.
  for (const auto& c : dates) {
    auto d = ReadShortDate(c.text);
    if (c.y == 0) {
      EXPECT_FALSE(d) << c.text;
      continue;
    }
    ASSERT_TRUE(d) << c.text;
    EXPECT_EQ(d->year, c.y) << c.text;
    EXPECT_EQ(d->month, c.m) << c.text;
    EXPECT_EQ(d->day, c.d) << c.text;
  }
  struct TimeCase {
    const char* text;
    int h, m, s;  // h -1: does not read
  };
  // Without AM or PM the hour runs on the 24-hour clock; with it, 13 is too high, 12 AM is hour 0
  // and 12 PM stays 12.
  const TimeCase times[] = {
      {"2:30 PM", 14, 30, 0}, {"2:30:15 PM", 14, 30, 15}, {"12:05 AM", 0, 5, 0},
      {"12:05:01 pm", 12, 5, 1}, {"14:30:00", 14, 30, 0}, {"13:00 PM", -1, 0, 0},
      {"2:61", -1, 0, 0},     {"noon", -1, 0, 0},         {"", -1, 0, 0},
  };
  for (const auto& c : times) {
    auto t = ReadShortTime(c.text);
    // The marker is -1 here and not 0 as for dates, because hour 0 is a valid result.
    if (c.h < 0) {
      EXPECT_FALSE(t) << c.text;
      continue;
    }
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(t->hour, c.h) << c.text;
    EXPECT_EQ(t->minute, c.m) << c.text;
    EXPECT_EQ(t->second, c.s) << c.text;
  }
}

// Text, date and number codecs.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "pdf/core/PDFTypes_unit.h"

namespace pdfcore {
namespace {

// Sets TZ for the lifetime of the object and puts the old value back.
class ScopedTZ {
public:
  // The former value is copied into a std::string before setenv runs, because the pointer getenv
  // returns may dangle once the environment changes. tzset then makes the C library take up the
  // new zone for the local-time calls that follow.
  explicit ScopedTZ(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old, hadOld_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTZ() {
    if (hadOld_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

private:
  std::string old_;
  // Tells an unset TZ from an empty one. Without it the destructor would leave TZ="" behind where
  // there had been no variable.
  bool hadOld_ = false;
};

// Encodes 09:05:07 on the 15th under several zones and expects the offset that applies on that
// date, not today's. POSIX TZ strings count hours west of UTC, so "CET-1" gives +01'00' in January
// and its summer rule gives +02'00' in July.
TEST(PDFCodecs, DatesCarryTheOffsetInForceAtThatMoment) {
  struct Case {
    const char* tz;
    int month;
    const char* pdf;
    const char* xmp;
  };
  // POSIX rules, so the table needs no time-zone database.
  const Case cases[] = {
      {"UTC0", 1, "D:20240115090507+00'00'", "2024-01-15T09:05:07+00:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1, "D:20240115090507+01'00'", "2024-01-15T09:05:07+01:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 7, "D:20240715090507+02'00'", "2024-07-15T09:05:07+02:00"},
      {"EST5EDT,M3.2.0,M11.1.0", 1, "D:20240115090507-05'00'", "2024-01-15T09:05:07-05:00"},
      {"EST5EDT,M3.2.0,M11.1.0", 7, "D:20240715090507-04'00'", "2024-07-15T09:05:07-04:00"},
      {"IST-5:30", 1, "D:20240115090507+05'30'", "2024-01-15T09:05:07+05:30"},
      {"NST3:30NDT,M3.2.0,M11.1.0", 1, "D:20240115090507-03'30'", "2024-01-15T09:05:07-03:30"},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that the zone is put back before the next case sets its own.
    ScopedTZ tz(c.tz);
    const TDateTime t = EncodeDateTime(2024, c.month, 15, 9, 5, 7);
    EXPECT_EQ(DateTimeToPDFDate(t), c.pdf) << c.tz;
    EXPECT_EQ(DateToXMPDate(TPDFDate(t)), c.xmp) << c.tz;
    // Reading gives the wall time back, the offset ignored.
    EXPECT_NEAR(PDFDateToDateTime(c.pdf), t, 1e-8) << c.tz;
  }
}

// A date read from a document keeps its offset, or its lack of one, and is
// written so again in either form, whatever the machine's zone.
TEST(PDFCodecs, DatesReadKeepTheirOffsets) {
  // The zone is UTC-4 in August, so a local offset slipping into a result would show as -04'00',
  // which no row of the table expects.
  ScopedTZ tz("EST5EDT,M3.2.0,M11.1.0");
  struct Case {
    const char* text;
    const char* pdf;
    const char* xmp;
  } cases[] = {
      {"D:20230810150707+02'00'", "D:20230810150707+02'00'", "2023-08-10T15:07:07+02:00"},
      {"D:20230810150707-05'30'", "D:20230810150707-05'30'", "2023-08-10T15:07:07-05:30"},
      {"D:20230810150707+02'00", "D:20230810150707+02'00'", "2023-08-10T15:07:07+02:00"},
      {"D:20230810150707+0200", "D:20230810150707+02'00'", "2023-08-10T15:07:07+02:00"},
      {"D:20230810150707+02", "D:20230810150707+02'00'", "2023-08-10T15:07:07+02:00"},
      {"D:20230810150707Z", "D:20230810150707+00'00'", "2023-08-10T15:07:07+00:00"},
      {"D:20230810150707Z00'00'", "D:20230810150707+00'00'", "2023-08-10T15:07:07+00:00"},
      // No offset, or one that says nothing: the wall time alone.
      {"D:20230810150707", "D:20230810150707", "2023-08-10T15:07:07"},
      {"D:20230810150707+25'00'", "D:20230810150707", "2023-08-10T15:07:07"},
      {"D:20230810150707 junk", "D:20230810150707", "2023-08-10T15:07:07"},
  };
  for (const Case& c : cases) {
    // The parsed date goes out through both writers, so the offset has to survive in the TPDFDate
    // itself. "+02", "+0200" and "+02'00" come out in the one full form, +02'00'.
    const TPDFDate date = PDFDateToDate(c.text);
    EXPECT_EQ(DateToPDFDate(date), c.pdf) << c.text;
    EXPECT_EQ(DateToXMPDate(date), c.xmp) << c.text;
    // Time holds the wall time as written, not shifted to UTC or local time, so it agrees with the
    // reader that drops the offset.
    EXPECT_NEAR(date.Time, PDFDateToDateTime(c.text), 1e-8) << c.text;
  }
  // Our own moments carry the local offset in force then.
  const TDateTime summer = EncodeDateTime(2024, 7, 15, 9, 5, 7);
  // Daylight time applies in July: 5 hours west less 1 gives -04'00'. The January date below gets
  // -05'00' under the same rules.
  EXPECT_EQ(DateToPDFDate(TPDFDate(summer)), "D:20240715090507-04'00'");
  EXPECT_EQ(DateToPDFDate(TPDFDate(summer)), DateTimeToPDFDate(summer));
  // A date the fallback reads is local, as is the current time of none.
  EXPECT_EQ(DateToPDFDate(PDFDateToDate("15-Jan-2024")), "D:20240115000000-05'00'");
}

TEST(PDFCodecs, OffsetTexts) {
  // The bias is in minutes and positive west of UTC, so the printed sign is the reverse: -330 is 5
  // * 60 + 30 minutes east, "+05'30'". The bias 30 shows that the sign can't be taken from the
  // hour part, which is 0 there.
  const std::pair<int, const char*> cases[] = {
      {-60, "+01'00'"}, {300, "-05'00'"}, {-330, "+05'30'"}, {210, "-03'30'"}, {0, "+00'00'"}, {30, "-00'30'"}};
  for (auto [bias, text] : cases) EXPECT_EQ(PDFOffsetText(bias), text) << bias;
  // The same bias gives the same sign and digits in XMP form, with a colon and no apostrophes.
  EXPECT_EQ(XMPOffsetText(-330), "+05:30");
}

TEST(PDFCodecs, ReadingDates) {
  struct Case {
    const char* text;
    int y, m, d, h, n, s;  // y 0: the current time
  };
  // With slashes the month comes first, with dots the day: "1.2.2023" is 1 February. A "D:" text
  // that stops at the hour, one with month 13 and an empty text all yield the current time.
  const Case cases[] = {
      {"D:20240115090507+01'00'", 2024, 1, 15, 9, 5, 7},
      {"D:20240115090507Z", 2024, 1, 15, 9, 5, 7},
      {"15-Jan-2024", 2024, 1, 15, 0, 0, 0},
      {"15-Oct-2024", 2024, 10, 15, 0, 0, 0},
      {"12/31/2024", 2024, 12, 31, 0, 0, 0},
      {"1.2.2023 10:30", 2023, 2, 1, 10, 30, 0},
      {"D:2024011509", 0, 0, 0, 0, 0, 0},
      {"D:20241345090507", 0, 0, 0, 0, 0, 0},
      {"", 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const TDateTime got = PDFDateToDateTime(c.text);
    if (c.y == 0) {
      // The clock moves between the two calls, so closeness is checked rather than equality. These
      // rows have no real date to encode, hence the continue.
      EXPECT_LT(std::fabs(got - NowDateTime()), 1.0) << c.text;
      continue;
    }
    EXPECT_NEAR(got, EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s), 1e-8) << c.text;
  }
  int y, m, d, h, n, s, ms;
  // An early date with a time of day must keep both its day and its hour through encoding and
  // decoding. ASSERT stops the test on failure, before the output variables are read.
  ASSERT_TRUE(DecodeDateTime(EncodeDateTime(1850, 3, 4, 18, 0, 0), y, m, d, h, n, s, ms));
  EXPECT_EQ((std::vector<int>{y, m, d, h, n, s}), (std::vector<int>{1850, 3, 4, 18, 0, 0}));
}

TEST(PDFCodecs, TextStrings) {
  struct Case {
    // A std::string with an explicit length, since several inputs hold zero bytes. Built from the
    // bare literal, "\xFE\xFF\x00\x41" would end after two bytes.
    std::string bytes;
    std::string utf8;
  };
  // FE FF marks big-endian and FF FE little-endian UTF-16. Without a mark, valid UTF-8 passes
  // unchanged, while a lone E9 is not valid UTF-8 and is read as one single-byte character. In the
  // last row 04 16 makes one character and the odd trailing byte is dropped.
  const Case decode[] = {{std::string("\xFE\xFF\x00\x41", 4), "A"},
                         {std::string("\xFF\xFE\x41\x00", 4), "A"},
                         {"\xE9", "\xC3\xA9"},
                         {"", ""},
                         {"caf\xC3\xA9", "caf\xC3\xA9"},
                         {std::string("\xFE\xFF\x04\x16\x00", 5), "\xD0\x96"}};
  for (const Case& c : decode) EXPECT_EQ(DecodePDFTextString(c.bytes), c.utf8);
  // Single bytes are used while they can hold the text. One character outside that set turns the
  // whole string into big-endian UTF-16 with its mark, so even "A" then takes two bytes, 00 41.
  EXPECT_EQ(EncodePDFTextString("Ab"), "Ab");
  EXPECT_EQ(EncodePDFTextString("\xC3\xA9"), "\xE9");
  EXPECT_EQ(EncodePDFTextString("A\xD0\x96"), std::string("\xFE\xFF\x00\x41\x04\x16", 6));
  EXPECT_EQ(WideToCodePage("\xC3\xA9\xE2\x82\xAC", 1252), "\xE9\x80");
  // A character the code page lacks becomes one "?", not one for each of its two UTF-8 bytes.
  EXPECT_EQ(WideToCodePage("\xC3\xA9", 20127), "?");
}

TEST(PDFCodecs, EscapesAndHex) {
  EXPECT_EQ(EscapePDFName("A B#"), "A#20B#23");
  // Delimiters, DEL and the zero byte become "#" and two uppercase hex digits. The explicit length
  // carries the text past the zero byte to "{".
  EXPECT_EQ(EscapePDFName(std::string("/\x7F\x00{", 4)), "#2F#7F#00#7B");
  struct Case {
    size_t length;
    int breakAfter;
    std::string expected;
  };
  // The break follows the byte whose zero-based index is breakAfter: with 32 it comes after 33
  // bytes, or 66 digits, even when nothing follows. Both -1 and 0 give unbroken output here.
  const Case hex[] = {{33, 32, std::string(66, 'A') + "\r\n"},
                      {34, 32, std::string(66, 'A') + "\r\n" + "AA"},
                      {34, -1, std::string(68, 'A')},
                      {2, 0, "AAAA"}};
  for (const Case& c : hex) EXPECT_EQ(BytesToHex(std::string(c.length, '\xAA'), c.breakAfter), c.expected);
  EXPECT_EQ(BytesToHex("\x01\xff", -1), "01FF");
}

TEST(PDFCodecs, NumbersIgnoreTheLocale) {
  // German writes a decimal comma, which would show in the results if the formatter followed the
  // locale. Where that locale isn't installed, setlocale returns null and the checks run in the
  // current one.
  const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  struct Case {
    const char* format;
    double value;
    const char* expected;
  };
  // A width is not padded out: "%8.3f" gives "12.346" without leading spaces. A bare "%f" means
  // two decimals, not the six of printf. 3.25 is exact in binary, so its tie goes to the even
  // digit, 3.2.
  const Case cases[] = {{"%.2f", 1.5, "1.50"},       {"%8.3f", 12.34567, "12.346"}, {"%8.3f", -0.5, "-0.500"},
                        {"%f", 2, "2.00"},           {"%0.4f", 1e-5, "0.0000"},     {"[%.1f]", 3.25, "[3.2]"},
                        {"%.0f", 1234567.0, "1234567"}, {"%g", 0.1, "0.1"}};
  for (const Case& c : cases) EXPECT_EQ(FormatReal(c.format, c.value), c.expected) << c.format;
  EXPECT_THROW(FormatReal("%s", 1), pdfbase::EPDFError);
  // The locale belongs to the whole process, so it is set back for the tests that run later.
  if (german) std::setlocale(LC_ALL, "C");
  // A negative value comes out as plain zeros of the given width, so -7 at 3 is "000". A number
  // longer than the width keeps its digits.
  const std::tuple<int64_t, int, const char*> pads[] = {
      {42, 5, "00042"}, {-7, 3, "000"}, {123456, 3, "123456"}, {0, 10, "0000000000"}};
  for (auto [v, w, e] : pads) EXPECT_EQ(ZeroPadInt(v, w), e);
}

}  // namespace
}  // namespace pdfcore

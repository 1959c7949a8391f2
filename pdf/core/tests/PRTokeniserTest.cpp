// Tokeniser: tokens, errors, references, headers and lines.
#include "pdf/core/PRTokeniser_unit.h"

#include <gtest/gtest.h>

#include <vector>

#include "pdf/base/DataTypes_unit.h"

namespace pdfcore {
namespace {

// Feeds short byte strings to the tokeniser and compares what it reports: token type and text,
// file pointer, reference numbers, error messages and line contents. The tests run mainly on
// tables of cases, with a new tokeniser for each input, because position, last token and settings
// live in the object and are read from its members after a call. Lenient and Limit are therefore
// set before the first read.
TByteArray Bytes(std::string_view s) { return TByteArray(s.begin(), s.end()); }

struct Tok {
  int type;
  std::string text;
  bool operator==(const Tok&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Tok& t) { return o << t.type << ":" << t.text; }

// Copies type and text after each call, since the next one overwrites them. Errors pass through,
// so inputs that raise belong in the Errors table.
std::vector<Tok> AllTokens(std::string_view input) {
  TPDFTokeniser t(Bytes(input));
  std::vector<Tok> out;
  while (t.NextToken()) out.push_back({t.TokenType, t.TokenText});
  return out;
}

TEST(Tokeniser, Tokens) {
  struct Case {
    std::string input;
    std::vector<Tok> expected;
  };
  // An octal escape takes at most three digits: \101 is 65, "A", and the 2 after it is text, while
  // \7 ends at the x. An escaped line end vanishes, but a bare CR or CR LF in a string becomes one
  // LF. A missing last hex digit counts as 0, so <4> gives 0x40. Names keep #20 undecoded, and a
  // minus starts a new number.
  const Case cases[] = {
      {"(a(b)c)", {{ttString, "a(b)c"}}},
      {"(a\\)b)", {{ttString, "a)b"}}},
      {"(\\101)", {{ttString, "A"}}},
      {"(\\1012)", {{ttString, "A2"}}},
      {"(\\7x\\0614)", {{ttString, "\ax14"}}},
      {"(a\\\r\nb)", {{ttString, "ab"}}},
      {"(a\\\nb\\q)", {{ttString, "abq"}}},
      {"(a\rb\r\nc)", {{ttString, "a\nb\nc"}}},
      {"(\\n\\r\\t\\b\\f\\\\)", {{ttString, "\n\r\t\b\f\\"}}},
      {"<48 65 6C6C 6F>", {{ttString, "Hello"}}},
      {"<4>", {{ttString, "\x40"}}},
      {"<48", {{ttString, "H"}}},
      {"/A#20B", {{ttName, "A#20B"}}},
      {"/Type/Page", {{ttName, "Type"}, {ttName, "Page"}}},
      {"true truex false", {{ttBoolean, "true"}, {ttOther, "truex"}, {ttBoolean, "false"}}},
      {"1.5.2", {{ttNumber, "1.5.2"}}},
      {"3-4", {{ttNumber, "3"}, {ttNumber, "-4"}}},
      {"<<>>[]", {{ttStartDic, ""}, {ttEndDic, ""}, {ttStartArray, ""}, {ttEndArray, ""}}},
      {"% note\r\nobj", {{ttComment, ""}, {ttOther, "obj"}}},
      {"{x}", {{ttOther, "{x}"}}},
      {"endobj", {{ttOther, "endobj"}}},
      {" \t\r\n\f", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(AllTokens(c.input), c.expected) << c.input;
}

TEST(Tokeniser, Errors) {
  struct Case {
    const char* input;
    const char* message;
  };
  // The pointer in the message stands behind the last byte read: 3 is just past the G, 4 is the
  // end of the data, and 2 shows that the byte after ">" was read in search of a second one.
  const Case cases[] = {
      {"<4G>", "NextToken Error reading string at file pointer 3"},
      {"(abc", "NextToken Error reading string at file pointer 4"},
      {"> x", "NextToken > not expected at file pointer 2"},
  };
  for (const Case& c : cases) {
    TPDFTokeniser t(Bytes(c.input));
    try {
      t.NextToken();
      FAIL() << c.input;
    } catch (const pdfbase::EPDFError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// The reader's lenient tokeniser skips what is no hexadecimal digit and
// gives a lone ">" as a keyword of its own, counting the skipped bytes.
TEST(Tokeniser, LenientRepairs) {
  // Digits pair up across skipped bytes: 4 and 1 give 0x41, and the lone 6 is filled up to 0x60. G
  // and z make the count of 2; the blank is not counted.
  TPDFTokeniser t(Bytes("<4G1 z6> > x"));
  t.Lenient = true;
  ASSERT_TRUE(t.NextToken());
  EXPECT_EQ(t.TokenType, ttString);
  EXPECT_EQ(t.TokenText, "\x41\x60");
  EXPECT_EQ(t.SkippedBytes, 2);
  ASSERT_TRUE(t.NextToken());
  EXPECT_EQ(t.TokenType, ttOther);
  EXPECT_EQ(t.TokenText, ">");
  ASSERT_TRUE(t.NextToken());
  EXPECT_EQ(t.TokenText, "x");
}

// A CR as the last byte of the data once made the tokeniser read it again
// for ever; each of these ends.
TEST(Tokeniser, CarriageReturnAtTheEndOfTheData) {
  for (const char* input : {"(abc\r", "(abc\\\r"}) {
    TPDFTokeniser t(Bytes(input));
    EXPECT_THROW(t.NextToken(), pdfbase::EPDFError) << input;
  }
  // The second call must report the end, not an empty line after the CR.
  TPDFTokeniser t(Bytes("line\r"));
  TByteArray buf(16, 0);
  ASSERT_TRUE(t.ReadLineSegment(buf));
  EXPECT_FALSE(t.ReadLineSegment(buf));
}

TEST(Tokeniser, KeywordAtTheEndIsReturnedOnce) {
  TPDFTokeniser t(Bytes("trailer"));
  ASSERT_TRUE(t.NextToken());
  EXPECT_EQ(t.TokenText, "trailer");
  EXPECT_FALSE(t.NextToken());
}

TEST(Tokeniser, ValidTokensAndReferences) {
  struct Case {
    const char* input;
    int type;
    std::string text;
    // When no reference follows, the look ahead is undone: "12 0 obj" leaves the pointer at 2, so
    // the next call can read the 0.
    int64_t position;  // after the call
    int generation = 0;  // of a reference
    // With -1 the whole data is read. The R of "12 0 R" is at offset 5, so a limit of 5 hides it
    // and 6 lets it in.
    int64_t limit = -1;
  };
  // References written plainly are read straight from the bytes, the rest
  // token by token: both read alike.
  const Case cases[] = {
      {"12 0 R", ttRef, "R", 6},
      {"12 0 obj", ttNumber, "12", 2},
      {"12 /Name", ttNumber, "12", 2},
      {"% c\n/Name", ttName, "Name", 9},
      {"12", ttNumber, "12", 2},      // last number of an object stream
      {"12 0", ttNumber, "12", 2},
      {"12\r\n7\tR/Next", ttRef, "R", 7, 7},
      {"12 0R]", ttRef, "R", 5},
      {"12 0 R(s)", ttRef, "R", 6},
      {"12 0 Rx", ttNumber, "12", 2},
      {"12 0 R", ttNumber, "12", 2, 0, 5},  // the data stops before the R
      {"12 0 R", ttRef, "R", 6, 0, 6},
      {"12 +3 R", ttRef, "R", 7, 3},
      {"12 0 % c\nR", ttRef, "R", 10},
      {"12 00000000003 R", ttRef, "R", 16, 3},
      {"12 0 0 R", ttNumber, "12", 2},
  };
  for (const Case& c : cases) {
    TPDFTokeniser t(Bytes(c.input));
    t.Limit = c.limit;
    try {
      ASSERT_TRUE(t.NextValidToken()) << c.input;
    } catch (const pdfbase::EPDFError& e) {
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << c.input << ": " << e.what();
      continue;
    }
    EXPECT_EQ(t.TokenType, c.type) << c.input;
    EXPECT_EQ(t.TokenText, c.text) << c.input;
    EXPECT_EQ(t.GetFilePointer(), c.position) << c.input;
    if (c.type == ttRef) {
      EXPECT_EQ(t.Reference, 12) << c.input;
      EXPECT_EQ(t.Generation, c.generation) << c.input;
    }
  }
  // A generation that is no integer fails the reference, past its "R".
  TPDFTokeniser bad(Bytes("12 0.5 R /A"));
  EXPECT_THROW(bad.NextValidToken(), pdfbase::EPDFError);
  // "12 0.5 R" is eight bytes long, so reading can go on at /A after the error.
  EXPECT_EQ(bad.GetFilePointer(), 8);
  TPDFTokeniser r(Bytes("12 3 R"));
  r.NextValidToken();
  EXPECT_EQ(r.Reference, 12);
  EXPECT_EQ(r.Generation, 3);
  TPDFTokeniser e(Bytes(" % only a comment"));
  try {
    e.NextValidToken();
    FAIL();
  } catch (const pdfbase::EPDFError& ex) {
    // rfind from position 0 tests for a prefix; the offset that follows is left open.
    EXPECT_EQ(std::string(ex.what()).rfind("NextValidToken Unexpected end of file at file pointer", 0), 0u);
  }
}

TEST(Tokeniser, ValuesAndHelpers) {
  TPDFTokeniser t(Bytes("42 x true"));
  t.NextToken();
  EXPECT_EQ(t.IntValue(), 42);
  t.NextToken();
  EXPECT_THROW(t.IntValue(), pdfbase::EPDFError);
  t.NextToken();
  EXPECT_EQ(TPDFTokeniser::GetHex('f'), 15);
  EXPECT_EQ(TPDFTokeniser::GetHex('G'), -1);
  // The text sought comes first, the text searched second.
  EXPECT_EQ(TPDFTokeniser::LastIndexOf("ab", "abcab"), 3);
  EXPECT_EQ(TPDFTokeniser::LastIndexOf("zz", "abcab"), -1);
  TPDFTokeniser s(Bytes("ab"));
  // Data that ends early is filled up with NULs, hence the explicit length of the expected string.
  EXPECT_EQ(s.ReadString(4), std::string("ab\0\0", 4));
  EXPECT_EQ(s.Read(), -1);
}

TEST(Tokeniser, HeadersAndStartXref) {
  EXPECT_EQ(TPDFTokeniser(Bytes("%PDF-1.7\n")).checkPDFHeader(), '7');
  EXPECT_EQ(TPDFTokeniser(Bytes(std::string(500, 'x') + "%PDF-1.4")).checkPDFHeader(), '4');
  try {
    // 500 bytes ahead of the header are accepted, 1100 are not.
    TPDFTokeniser(Bytes(std::string(1100, 'x') + "%PDF-1.4")).checkPDFHeader();
    FAIL();
  } catch (const pdfbase::EPDFError& e) {
    EXPECT_STREQ(e.what(), "is not a valid PDF document!");
  }
  EXPECT_EQ(TPDFTokeniser(Bytes("%FDF-1.2")).checkFDFHeader(), '2');
  try {
    TPDFTokeniser(Bytes("%PDF-1.2")).checkFDFHeader();
    FAIL();
  } catch (const pdfbase::EPDFError& e) {
    EXPECT_STREQ(e.what(), "checkFDFHeader FDF header signature not found. at file pointer 8");
  }
  const std::string small = "xref\nstartxref\n9\nstartxref\n12\n%%EOF";
  // The last startxref counts, and the result is the offset of the word itself, not the number
  // after it.
  EXPECT_EQ(TPDFTokeniser(Bytes(small)).getStartXref(), int64_t(small.rfind("startxref")));
  const std::string big = std::string(5000, ' ') + "startxref\n10\n%%EOF\n";
  EXPECT_EQ(TPDFTokeniser(Bytes(big)).getStartXref(), 5000);
  EXPECT_THROW(TPDFTokeniser(Bytes("startxref" + std::string(2000, ' '))).getStartXref(), pdfbase::EPDFError);
}

TEST(Tokeniser, LineSegments) {
  // 100-byte line into 64 bytes: the rest and the line end are skipped.
  TPDFTokeniser t(Bytes(std::string(100, 'a') + "\r\nnext\rlast"));
  TByteArray buf(64);
  ASSERT_TRUE(t.ReadLineSegment(buf));
  // A line that fills the buffer leaves no room for the blank and X that follow a shorter one
  // below.
  EXPECT_EQ(buf, TByteArray(64, 'a'));
  TByteArray buf2(10, 0);
  ASSERT_TRUE(t.ReadLineSegment(buf2));
  EXPECT_EQ(std::string(buf2.begin(), buf2.begin() + 6), "next X");
  TByteArray buf3(10, 0);
  ASSERT_TRUE(t.ReadLineSegment(buf3));
  EXPECT_EQ(std::string(buf3.begin(), buf3.begin() + 6), "last X");
  EXPECT_FALSE(t.ReadLineSegment(buf3));

  struct Case {
    const char* line;
    TIntegerArray expected;
  };
  const Case starts[] = {{"12 0 obj", {12, 0}}, {" 7 2 obj<<", {7, 2}}, {"12 0 R", {}}, {"x 0 obj", {}}, {"", {}},
                         {"99999999999 0 obj", {}}};
  // Only number, generation and "obj" give a result; a number too large for 32 bits gives an empty
  // array like other text.
  for (const Case& c : starts) EXPECT_EQ(CheckObjectStart(Bytes(c.line)), c.expected) << c.line;
}

}  // namespace
}  // namespace pdfcore

/*
 * Feeds small stamp scripts to the parser as strings and compares the resulting stamps with
 * expected values. Most tests go through `Parse`, which supplies a fixed clock so that date text
 * never changes, or through `One`, which puts lines under a single stamp and returns its
 * parameters. Page list, colour, date and Bates number helpers are also called directly where the
 * parser would add nothing. Cases sit in tables and failures print the input, since a table loop
 * gives no other hint of which row failed. Files on disk appear only in the last test.
 */
#include "pdf/tool/StampScript_unit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text.h"

namespace pdftool {
namespace {

// Thursday, 5 March 2026, 14:07:09 local time.
constexpr StampClockReading kClock{2026, 3, 5, 14, 7, 9};

// A failed parse is recorded with the parser's message but does not stop the test, so callers must
// check the size before indexing. The default of 4 pages is what "last" and range ends resolve to
// in the page list cases.
STAMPSCollection Parse(const std::string& script, int32_t pageCount = 4) {
  STAMPSCollection stamps;
  std::string error;
  EXPECT_TRUE(ParseStampScriptBytes(script, pageCount, stamps, &error, &kClock)) << error;
  return stamps;
}

// One stamp whose lines follow a "\stamp " line.
TSTAMPparams One(const std::string& lines) {
  // The blank after the word is required, as the page list test shows. The closing line break ends
  // the caller's last line, so a value such as "Hello  World " keeps its own trailing blank.
  auto stamps = Parse("\\stamp \r\n" + lines + "\r\n");
  EXPECT_EQ(stamps.size(), 1u);
  // ASSERT macros cannot be used in a function that returns a value, so an empty result falls back
  // to plain parameters instead of indexing an empty collection.
  return stamps.empty() ? TSTAMPparams{} : stamps[0].Params;
}

TEST(StampScript, StampLineGivesTheDefaults) {
  const TSTAMPparams p = One("");
  const TSTAMPparams d = NewStampParams();
  EXPECT_FALSE(p.Disabled);
  EXPECT_TRUE(p.FillIsRGB && p.StrokeIsRGB);
  EXPECT_FALSE(p.FillIsCMYK || p.FillIsGray || p.StrokeIsCMYK || p.StrokeIsGray);
  EXPECT_EQ(p.StrokeWidth, -1);
  EXPECT_EQ(p.Opacity, 100);
  EXPECT_EQ(p.FontName, "Arial");
  EXPECT_EQ(p.FontSize, 50);
  EXPECT_EQ(p.FontEncoding, 9);
  // Positions and sizes are text because they can hold expressions such as "page_width/2" or
  // "20*2".
  EXPECT_EQ(p.X, "0");
  EXPECT_EQ(p.Y, "0");
  EXPECT_EQ(p.Width, "-1");
  EXPECT_EQ(p.Height, "-1");
  EXPECT_EQ(p.Scale, 100);
  EXPECT_EQ(p.Underlay, 1);
  EXPECT_EQ(p.Rotate, 0);
  EXPECT_EQ(p.Units, 0);
  EXPECT_TRUE(p.MarkName.empty() && p.Text.empty() && p.TextBox.empty());
  EXPECT_EQ(d.FontName, p.FontName);
}

// `line` may hold several script lines joined by "\r\n", which is how the overlay and underlay
// pair shows that the later command wins.
struct CommandCase {
  const char* line;
  std::function<bool(const TSTAMPparams&)> check;
};

// Some words need the separator even without an argument: "\disabled" and "\line" alone do
// nothing, while "\overlay" alone works. Arguments also differ in case handling: `X` and `Y` are
// lowered, `Width` keeps its spelling.
TEST(StampScript, EveryCommandWord) {
  const CommandCase cases[] = {
      {"\\disabled x", [](auto& p) { return p.Disabled; }},
      {"\\DISABLED ", [](auto& p) { return p.Disabled; }},
      {"\\DiSaBled ", [](auto& p) { return p.Disabled; }},
      {"\\disabled", [](auto& p) { return !p.Disabled; }},
      {"\\text Hello  World ", [](auto& p) { return p.Text == "Hello  World "; }},
      {"\\image c:\\a b.png", [](auto& p) { return p.ImageFile == "c:\\a b.png"; }},
      {"\\imagepage 3", [](auto& p) { return p.SourcePage == 3; }},
      {"\\imagepage x", [](auto& p) { return p.SourcePage == 1; }},
      {"\\importpdfpage c:\\f.pdf(7)", [](auto& p) { return p.PDFFile == "c:\\f.pdf" && p.SourcePage == 7; }},
      {"\\importpdfpage f.pdf(3-1000000000)", [](auto& p) { return p.PDFFile == "f.pdf" && p.SourcePage == 3; }},
      {"\\importpdfpage f.pdf", [](auto& p) { return p.PDFFile == "f.pdf" && p.SourcePage == 0; }},
      {"\\line ", [](auto& p) { return p.LineMark == "line"; }},
      {"\\line", [](auto& p) { return p.LineMark.empty(); }},
      {"\\x Page_Width/2", [](auto& p) { return p.X == "page_width/2"; }},
      {"\\y CENTER", [](auto& p) { return p.Y == "center"; }},
      {"\\width Image_Width", [](auto& p) { return p.Width == "Image_Width"; }},
      {"\\height 20*2", [](auto& p) { return p.Height == "20*2"; }},
      {"\\units 2", [](auto& p) { return p.Units == 2; }},
      {"\\units", [](auto& p) { return p.Units == 4; }},
      // One separator follows every word, whatever character it is.
      {"\\units:3", [](auto& p) { return p.Units == 3; }},
      {"\\units3", [](auto& p) { return p.Units == 4; }},
      {"\\scale 150", [](auto& p) { return p.Scale == 150; }},
      {"\\scale ?", [](auto& p) { return p.Scale == 100; }},
      {"\\rotate -90", [](auto& p) { return p.Rotate == 270; }},
      {"\\rotate 450", [](auto& p) { return p.Rotate == 90; }},
      {"\\rotate 2147483647", [](auto& p) { return p.Rotate == 2147483647 % 360; }},
      {"\\rotate -2147483648", [](auto& p) { return p.Rotate == 360 - 2147483648LL % 360; }},
      {"\\rotate x", [](auto& p) { return p.Rotate == 0; }},
      {"\\opacity 40", [](auto& p) { return p.Opacity == 40; }},
      {"\\opacity", [](auto& p) { return p.Opacity == 100; }},
      {"\\overlay", [](auto& p) { return p.Underlay == 0; }},
      {"\\overlay\r\n\\underlay", [](auto& p) { return p.Underlay == 1; }},
      {"\\usecropbox", [](auto& p) { return p.UseCropBox; }},
      {"\\userotate", [](auto& p) { return p.UseRotate; }},
      {"\\wordwrap", [](auto& p) { return p.WordWrap; }},
      {"\\font Times New Roman", [](auto& p) { return p.FontName == "Times New Roman"; }},
      {"\\fontsize 12.5", [](auto& p) { return p.FontSize == 12.5; }},
      {"\\fontsize big", [](auto& p) { return p.FontSize == 12; }},
      {"\\fontsize nan", [](auto& p) { return p.FontSize == 12; }},
      {"\\fontembed TRUE", [](auto& p) { return p.FontEmbed; }},
      {"\\fontembed FALSE", [](auto& p) { return !p.FontEmbed; }},
      {"\\fontsubset yes", [](auto& p) { return p.FontSubset; }},
      {"\\fontsubset false", [](auto& p) { return !p.FontSubset; }},
      {"\\fontencoding 7", [](auto& p) { return p.FontEncoding == 7; }},
      {"\\fontencoding 0", [](auto& p) { return p.FontEncoding == 0; }},
      {"\\fontencoding 2", [](auto& p) { return p.FontEncoding == 9; }},
      {"\\fontencoding x", [](auto& p) { return p.FontEncoding == 9; }},
      {"\\textrenderingmode 2", [](auto& p) { return p.RenderMode == 2; }},
      {"\\linespacing 4.5", [](auto& p) { return p.LineSpacing == 4.5f; }},
      {"\\linespacing ", [](auto& p) { return p.LineSpacing == 0; }},
      {"\\strokewidth 2", [](auto& p) { return p.StrokeWidth == 2; }},
      {"\\strokewidth -", [](auto& p) { return p.StrokeWidth == -1; }},
      {"\\textcmykcolor #FF000000", [](auto& p) { return p.FillColor == 0xFF000000u && p.FillIsCMYK && !p.FillIsRGB; }},
      {"\\textgraycolor 128", [](auto& p) { return p.FillColor == 128u && p.FillIsGray && !p.FillIsRGB; }},
      {"\\textgraycolor red", [](auto& p) { return p.FillColor == 0u && p.FillIsGray; }},
      {"\\strokecolor blue", [](auto& p) { return p.StrokeColor == 0xFFu && p.StrokeIsRGB; }},
      {"\\strokergbcolor $00FF00", [](auto& p) { return p.StrokeColor == 0xFF00u && p.StrokeIsRGB; }},
      {"\\strokecmykcolor $11223344", [](auto& p) { return p.StrokeColor == 0x11223344u && p.StrokeIsCMYK && !p.StrokeIsRGB; }},
      {"\\strokegraycolor 255", [](auto& p) { return p.StrokeColor == 255u && p.StrokeIsGray; }},
      {"\\weblink  http:\\\\x.org/a b ", [](auto& p) { return p.WebLink == "http://x.org/a%20b"; }},
      {"\\weblink http://x/\" openfile=\"c:/evil.exe", [](auto& p) { return p.WebLink == "http://x/%22%20openfile=%22c:/evil.exe"; }},
      {"\\weblink http://x/\x01y", [](auto& p) { return p.WebLink == "http://x/%01y"; }},
      {"\\gotolink 5", [](auto& p) { return p.GotoPage == "5"; }},
      {"\\gotolink five", [](auto& p) { return p.GotoPage == "1"; }},
      {"\\canunstamp", [](auto& p) { return p.CanUnstamp; }},
      {"\\vpdfheader", [](auto& p) { return p.MarkName == "VPDFheader"; }},
      {"\\stampname tessamark", [](auto& p) { return p.Text.empty() && p.MarkName.empty(); }},
      {"some other text", [](auto& p) { return !p.Disabled; }},
  };
  // Each row gets a fresh stamp, so no row depends on another. The line is printed because a
  // failed predicate does not show the value it saw.
  for (const auto& c : cases) EXPECT_TRUE(c.check(One(c.line))) << c.line;
}

struct ColorCase {
  const char* line;
  uint32_t color;
};

// Names ignore case and surrounding blanks, "#" and "$" both introduce hex digits, and a bare
// number is read as decimal. An unknown name gives 0.
TEST(StampScript, Colours) {
  const ColorCase cases[] = {
      {"\\textcolor Red", 0xFF0000},       {"\\textcolor red", 0xFF0000},
      {"\\textcolor #ff0000", 0xFF0000},   {"\\textcolor $FF0000", 0xFF0000},
      {"\\textcolor  RED ", 0xFF0000},     {"\\textrgbcolor navy", 0x000080},
      {"\\textcolor grey", 0x808080},      {"\\textcolor gray", 0x808080},
      {"\\textcolor MediumPurple", 0x9370D8}, {"\\textcolor PaleVioletRed", 0xD87093},
      {"\\textcolor notacolor", 0},        {"\\textcolor 255", 255},
      {"\\textcolor ", 0},
  };
  for (const auto& c : cases) {
    // Setting a CMYK colour of 5 first makes the rows expecting 0 meaningful: the second command
    // must overwrite the colour and also switch the three kind flags back to RGB.
    const TSTAMPparams p = One(std::string("\\textcmykcolor 5\r\n") + c.line);
    EXPECT_EQ(p.FillColor, c.color) << c.line;
    EXPECT_TRUE(p.FillIsRGB && !p.FillIsCMYK && !p.FillIsGray) << c.line;
  }
  // A known name becomes "$" plus hex digits. Only a whole word matches, so "redd" comes back
  // unchanged instead of as a replaced "red" with a stray letter.
  EXPECT_EQ(ReplaceColorNames(" LightGoldenrodYellow "), "$FAFAD2");
  EXPECT_EQ(ReplaceColorNames("redd"), "redd");
}

struct PageListCase {
  const char* list;
  std::vector<int32_t> pages;
};

// A list that yields no page, such as "" or "5-3", becomes {0}, which stands for all pages. A
// missing range start counts as 1, a missing end leaves just the start, and an end of 0 is kept as
// an open end. Blanks vanish before numbers are read, so "1 2" is 12. Ranges are cut at the page
// count, but a start beyond it survives alone, as in "9-2000000000". A number too large for 32
// bits saturates at 2147483647.
TEST(StampScript, PageListsOfStampLines) {
  const PageListCase cases[] = {
      {"1-last", {1, 2, 3, 4}},
      {"last", {4}},
      {"", {0}},
      {"-3", {1, 2, 3}},
      {"5-3", {0}},
      {"1,3-5", {1, 3, 4}},  // page 5 is past the four pages
      {"2-0", {2, 0}},
      {"3-", {3}},
      {"1 2", {12}},
      {"1;2:3.4", {1, 2, 3, 4}},
      {"1-2000000000", {1, 2, 3, 4}},
      {"9-2000000000", {9}},
      {"99999999999999999999", {2147483647}},
  };
  for (const auto& c : cases) {
    auto stamps = Parse(std::string("\\stamp ") + c.list + "\n");
    ASSERT_EQ(stamps.size(), 1u) << c.list;
    EXPECT_EQ(stamps[0].Pages, c.pages) << c.list;
  }
  // The word "\stamp" without its blank starts no stamp.
  EXPECT_TRUE(Parse("\\stamp\n").empty());
}

TEST(StampScript, PageListNamesAndMembership) {
  std::vector<int32_t> pages;
  std::string name;
  ParseStampPageList("c:\\in\\doc.PDF(2,4-5)", pages, name, 100);
  EXPECT_EQ(name, "c:\\in\\doc.PDF");
  EXPECT_EQ(pages, (std::vector<int32_t>{2, 4, 5}));
  // Reusing `pages` and `name` shows that both outputs are replaced, not appended to. Without
  // parentheses the whole text is the name and the list covers all pages.
  ParseStampPageList("plain.pdf", pages, name, 100);
  EXPECT_EQ(name, "plain.pdf");
  EXPECT_EQ(pages, (std::vector<int32_t>{0}));

  struct MemberCase {
    int32_t page;
    std::vector<int32_t> list;
    bool in;
  };
  // Order matters. A 0 admits the pages after the entry before it, so {2, 0} holds page 7 but not
  // page 1. Lists are expected to ascend: page 2 is not found in {5, 2}. An empty list holds no
  // page, unlike {0}.
  const MemberCase members[] = {
      {1, {0}, true},     {7, {2, 0}, true},  {1, {2, 0}, false}, {2, {5, 2}, false},
      {5, {5, 2}, true},  {3, {1, 2}, false}, {2, {1, 2}, true},  {4, {}, false},
  };
  for (const auto& m : members) EXPECT_EQ(PageInStampList(m.page, m.list), m.in) << m.page;
}

TEST(StampScript, TextBoxes) {
  auto p = One("\\starttextbox 3\r\n\r\nfirst %N%second\r\n\r\nlast %YEAR%\r\n\\ENDTEXTBOX\r\n\\text after");
  // The blank line right after the start word is dropped, but the one inside the box stays. "%N%"
  // becomes a line break, and the break before the end word is not part of the text.
  EXPECT_EQ(p.TextBox, "first \r\nsecond\r\n\r\nlast 2026");
  EXPECT_EQ(p.TextBoxAlign, 2);
  EXPECT_EQ(p.Text, "after");
  // Lines inside a box are taken literally, and without an end the box runs on.
  p = One("\\starttextbox 2\r\n\\disabled \r\n\\text x");
  EXPECT_EQ(p.TextBox, "\\disabled \r\n\\text x");
  EXPECT_EQ(p.TextBoxAlign, 1);
  EXPECT_FALSE(p.Disabled);
  struct AlignCase {
    const char* arg;
    uint8_t align;
  };
  // The argument counts from 1 and the stored value from 0, so "2" gives 1. Anything outside the
  // known values falls back to 0.
  for (const AlignCase& a : {AlignCase{"1", 0}, AlignCase{"x", 0}, AlignCase{"9", 0}, AlignCase{"2", 1}})
    EXPECT_EQ(One(std::string("\\starttextbox ") + a.arg + "\r\nt\r\n\\endtextbox").TextBoxAlign, a.align)
        << a.arg;
}

// The clock reading carries no weekday or day of the year, so both are worked out from the date:
// 31 + 28 + 5 = 64. "%HOUR%" is a padded 12-hour value, "%HOURS%" the 24-hour one, and "%TIME%"
// leaves its hour unpadded. Page variables stay in the text, and so does "%N%" outside a text box.
TEST(StampScript, DateVariablesUnderAFixedClock) {
  struct DateCase {
    const char* text;
    const char* expected;
  };
  const DateCase cases[] = {
      {"%MONTH%/%DAY%/%YEAR%", "3/5/2026"},
      {"%monthname% %MonthName_Short%", "March Mar"},
      {"%WEEKDAY% %WEEKDAY_SHORT%", "Thursday Thu"},
      {"%DAY_YEAR% %YEAR_SHORT%", "64 26"},
      {"%HOUR%:%MINUTES%:%SECONDS% %AMPM% %HOURS%", "02:07:09 PM 14"},
      {"%DATE%|%TIME%|%DATETIME%", "3/5/2026|2:07:09 PM|3/5/2026 2:07:09 PM"},
      {"%PAGE% of %PAGES% %N%", "%PAGE% of %PAGES% %N%"},
      {"%YEAR%%YEAR%", "20262026"},
  };
  for (const auto& c : cases) EXPECT_EQ(One(std::string("\\text ") + c.text).Text, c.expected) << c.text;

  // Midnight and noon are the edges: both print as 12, and only the AM or PM part tells them
  // apart.
  struct HourCase {
    int hour;
    const char* hour12;
    const char* ampm;
  };
  const HourCase hours[] = {{0, "12", "AM"}, {1, "01", "AM"}, {11, "11", "AM"}, {12, "12", "PM"},
                            {13, "01", "PM"}, {22, "10", "PM"}, {23, "11", "PM"}};
  for (const auto& h : hours) {
    // `Parse` is tied to the fixed clock, so the hour is changed in a copy and the replacement
    // function is called directly.
    StampClockReading t = kClock;
    t.Hour = h.hour;
    EXPECT_EQ(ReplaceStampDateVariables("%HOUR% %AMPM%", t), std::string(h.hour12) + " " + h.ampm);
  }
  // Day of the year in a leap year.
  EXPECT_EQ(ReplaceStampDateVariables("%DAY_YEAR% %WEEKDAY%", {2024, 12, 31, 0, 0, 0}), "366 Tuesday");
}

// The number is START + page - 1, padded to DIGITS: 100 + 3 - 1 = 102, shown in eight digits as
// "00000102". Without options the start is 1 and the width 6. Options come in either order, and
// unreadable or oversized starts fall back to 1. Later placeholders are replaced only if they
// match the first apart from case. Negative results print as zero, and the sum needs more than 32
// signed bits for the largest start and page.
TEST(StampScript, BatesNumbers) {
  struct BatesCase {
    const char* text;
    int32_t page;
    const char* expected;
  };
  const BatesCase cases[] = {
      {"%BATES%", 12, "000012"},
      {"a %bates% b %Bates%", 3, "a 000003 b 000003"},
      {"%BATES#START=100#DIGITS=8%", 3, "00000102"},
      {"%bates#digits=3#start=7%", 1, "007"},
      {"%BATES#START=100#DIGITS=2%", 3, "102"},
      {"x%BATES#START=5%y%BATES#START=5%", 2, "x000006y000006"},
      {"%BATES#START=5% %BATES#START=9%", 1, "000005 %BATES#START=9%"},
      {"%BATES#START=x#DIGITS=y%", 4, "000004"},
      {"%BATES#START=-50%", 4, "000000"},
      {"%BATES#START=2147483647#DIGITS=1%", 2147483647, "4294967293"},
      {"%BATES#START=99999999999999999999%", 2, "000002"},
      {"%BATES#DIGITS=2000000000%", 1, "00000000000000000000000000000001"},
      {"%BATES#START=1", 1, "%BATES#START=1"},
      {"%PAGE%", 1, "%PAGE%"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceBatesNumbers(c.text, c.page), c.expected) << c.text;
  // The width is a minimum: longer numbers are never cut, and a negative number is padded as zero.
  EXPECT_EQ(ZeroPad(-1, 4), "0000");
  EXPECT_EQ(ZeroPad(12345, 3), "12345");
}

TEST(StampScript, EncodingsAndLineEnds) {
  // The body deliberately mixes CR, LF and CRLF, so each encoding is also checked against all
  // three line ends.
  const std::string body = "\\stamp 2\r\\text caf\xC3\xA9\n\\stamp 1\r\n\\text x";
  // UTF-16LE and BE with their marks, UTF-8 with its mark.
  std::u16string wide = platform::text::Utf8ToUtf16(body);
  std::string le = "\xFF\xFE", be = "\xFE\xFF";
  // Each code unit is written low byte first for `le` and high byte first for `be`; U+00E9 becomes
  // E9 00 and 00 E9.
  for (char16_t c : wide) {
    le += static_cast<char>(c & 0xFF);
    le += static_cast<char>(c >> 8);
    be += static_cast<char>(c >> 8);
    be += static_cast<char>(c & 0xFF);
  }
  for (const std::string& bytes : {le, be, "\xEF\xBB\xBF" + body}) {
    auto stamps = Parse(bytes);
    ASSERT_EQ(stamps.size(), 2u);
    EXPECT_EQ(stamps[0].Pages, (std::vector<int32_t>{2}));
    EXPECT_EQ(stamps[0].Params.Text, "caf\xC3\xA9");
    EXPECT_EQ(stamps[1].Params.Text, "x");
  }
  // Without a mark the bytes are Windows-1252.
  auto ansi = Parse("\\stamp \n\\text caf\xE9 \x80");
  ASSERT_EQ(ansi.size(), 1u);
  // Byte 0x80 is what tells Windows-1252 from Latin-1: it is the euro sign in the first and a
  // control character in the second.
  EXPECT_EQ(ansi[0].Params.Text, "caf\xC3\xA9 \xE2\x82\xAC");
}

TEST(StampScript, LinesBeforeTheFirstStampAreIgnored) {
  // "\stampname" begins with the same letters as "\stamp" but must not open a stamp; otherwise two
  // would come back here.
  auto stamps = Parse("\\text lost\n\\disabled \n\\stampname tessamark\n\\stamp 1\n\\text kept\n");
  ASSERT_EQ(stamps.size(), 1u);
  EXPECT_EQ(stamps[0].Params.Text, "kept");
  EXPECT_FALSE(stamps[0].Params.Disabled);
  EXPECT_TRUE(Parse("").empty());
}

TEST(StampScript, HostileScriptsEndQuicklyWithAMessage) {
  STAMPSCollection stamps;
  std::string error;
  // A 100 MB script is refused before it is read (a sparse file costs nothing).
  const std::string path = testing::TempDir() + "stamps_huge.vstp";
  {
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // file is resized.
    std::ofstream(path) << "\\stamp \n";
  }
  std::filesystem::resize_file(path, 100u << 20);
  // A leftover entry proves that a refused script also empties the collection.
  stamps.push_back({});
  EXPECT_FALSE(ParseStampScript(path, 4, stamps, &error, &kClock));
  EXPECT_TRUE(stamps.empty());
  EXPECT_FALSE(error.empty());
  std::filesystem::remove(path);

  // The file has just been removed, so the same path now exercises a failed open, whose message
  // must name the path. Clearing `error` first keeps an earlier message from satisfying the check.
  error.clear();
  EXPECT_FALSE(ParseStampScript(path, 4, stamps, &error, &kClock));
  EXPECT_NE(error.find(path), std::string::npos);

  // Too many stamps.
  std::string many;
  // The `<=` makes one stamp more than `kMaxStamps`.
  for (size_t i = 0; i <= kMaxStamps; ++i) many += "\\stamp 1\n";
  error.clear();
  EXPECT_FALSE(ParseStampScriptBytes(many, 4, stamps, &error, &kClock));
  EXPECT_FALSE(error.empty());

  // Huge ranges on a huge document: the page entries are bounded.
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "\\stamp 1-last\n";
  error.clear();
  // With two billion pages, a hundred "1-last" ranges would ask for 200 billion entries, so the
  // call can only finish if the total is limited before the lists are filled.
  EXPECT_FALSE(ParseStampScriptBytes(wide, 2000000000, stamps, &error, &kClock));
  EXPECT_FALSE(error.empty());

  // A large text box goes through in one pass.
  std::string box = "\\stamp \n\\starttextbox 1\n";
  // The box has no end word and runs to the end of the script. Every line holds two variables, so
  // 40000 replacements are needed; rescanning the text for each would show as a very slow test.
  for (int i = 0; i < 20000; ++i) box += "line %N% %DATE%\n";
  EXPECT_TRUE(ParseStampScriptBytes(box, 4, stamps, &error, &kClock));
  ASSERT_EQ(stamps.size(), 1u);
  EXPECT_NE(stamps[0].Params.TextBox.find("3/5/2026"), std::string::npos);
}

}  // namespace
}  // namespace pdftool

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <locale>
#include <regex>

#include "pdf/base/Environment_unit.h"
#include "pdf/compose/PDFCreator_unit.h"
#include "pdf/compose/tests/ComposeTestSupport.h"
#include "pdf/core/PDFFont_unit.h"
#include "platform/text.h"

namespace pdfcompose {
namespace {

using namespace testsupport;
using pdfcore::GetFont;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Fonts resolve against a private fontconfig over the DejaVu folder and a
// private library folder, set up once per test program.
void FontSetup() {
  static TempFolder root;
  static bool done = [] {
    WriteFile(root.File("fonts.conf"),
              "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
              "<dir>/usr/share/fonts/truetype/dejavu</dir>\n<cachedir>" +
                  root.File("fc-cache") + "</cachedir>\n</fontconfig>\n");
    ::setenv("FONTCONFIG_FILE", root.File("fonts.conf").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", root.File("cache").c_str(), 1);
    pdfbase::SetLibraryPath("");
    return true;
  }();
  (void)done;
}

std::string Hex4(int32_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", unsigned(v) & 0xFFFF);
  return buf;
}

TEST(Bidi, VisualOrderOfRuns) {
  struct Case {
    const char* logical;
    const char* visual;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"abc \u05d0\u05d1\u05d2 def", "abc \u05d2\u05d1\u05d0 def"},
      {"\u05d0\u05d1\u05d2 123", "123 \u05d2\u05d1\u05d0"},
      {"x (\u05d0\u05d1) y", "x (\u05d1\u05d0) y"},  // brackets keep their shape: nothing mirrored
  };
  for (const Case& c : cases) EXPECT_EQ(ReorderBidiText(c.logical), c.visual) << c.logical;
  // An override turns its run around; the marks themselves stay in the text.
  const std::string overridden = ReorderBidiText("a\u202e bc\u202c d");
  EXPECT_NE(overridden.find("cb"), std::string::npos) << overridden;
  EXPECT_NE(overridden.find("\u202e"), std::string::npos);
  EXPECT_NE(overridden.find("\u202c"), std::string::npos);
  EXPECT_EQ(overridden.size(), std::string("a\u202e bc\u202c d").size());
}

TEST(CreatorText, ContentLinesInEveryLocale) {
  FontSetup();
  for (const char* localeName : {"C", "de_DE.UTF-8"}) {
    SCOPED_TRACE(localeName);
    ASSERT_NE(std::setlocale(LC_ALL, localeName), nullptr);
    std::locale::global(std::locale(localeName));
    auto w = TPDFWriter::CreateInMemory();
    TPDFCreator c(w.get());
    c.ShowText("a(b)\\");
    EXPECT_EQ(c.Content, "(a\\(b\\)\\\\) Tj\n");
    c.Content.clear();
    c.ShowTextAt("x", 0, 10, 20);
    c.ShowTextAt("y", 30, 10.5, 20);
    EXPECT_EQ(c.Content, "BT\n10.000 20.000 Td\n(x) Tj\nET\nBT\n0.866 0.500 -0.500 0.866 10.500 20.000 Tm\n(y) Tj\nET\n");
    EXPECT_EQ(c.TextWidth("abc"), 0);
    EXPECT_FLOAT_EQ(c.TextHeight("abc"), 8.5f);
    int32_t box[4] = {1, 1, 1, 1};
    c.GetCharBox(U'A', box);
    EXPECT_EQ(box[0] | box[1] | box[2] | box[3], 0);

    const int helvetica = c.AddFont("Helvetica", 9, "");
    const int dejavu = c.AddFont(kDejaVu, 1, "embedding=true, subsetting=true");
    ASSERT_EQ(helvetica, 0);
    ASSERT_EQ(dejavu, 1);
    EXPECT_EQ(c.AddFont("Helvetica", 9, ""), helvetica);  // an equal font is reused
    c.Content.clear();
    c.SetFont(7, 12);
    EXPECT_EQ(c.Content, "");
    EXPECT_EQ(c.State.Font, nullptr);
    c.SetFont(helvetica, 20);
    const std::string h = GetFont(*w, helvetica)->ResourceName;
    EXPECT_EQ(c.Content, "/" + h + " 20.000 Tf\n15.000 TL\n");
    c.Content.clear();
    c.SetFont(helvetica, 12);
    EXPECT_EQ(c.Content, "/" + h + " 12.000 Tf\n");
    c.Content.clear();
    // One-byte codes: Windows-1252, "?" where it has no character.
    c.ShowText("Gr\u00fc\u00dfe \u20ac \u65e5");
    EXPECT_EQ(c.Content, "(Gr\xfc\xdf" "e \x80 ?) Tj\n");

    // Measuring: char spacing off once, word spacing only between.
    c.State.SetCharSpacing(2);
    EXPECT_FLOAT_EQ(c.TextWidth(""), -2);
    const float a = GetFont(*w, helvetica)->GetCharWidth(U'a') * 12 / 1000.0f;
    const float b = GetFont(*w, helvetica)->GetCharWidth(U'b') * 12 / 1000.0f;
    const float space = GetFont(*w, helvetica)->GetCharWidth(U' ') * 12 / 1000.0f;
    c.State.SetWordSpacing(3);
    EXPECT_NEAR(c.TextWidth("a b"), a + 2 + space + 2 + 3 + b, 1e-4);
    EXPECT_NEAR(c.TextWidth("ab "), a + 2 + b + 2 + space, 1e-4);
    c.State.HorizontalScaling = 50;
    EXPECT_NEAR(c.TextWidth("ab"), a / 2 + 2 + b / 2, 1e-4);
    c.State.HorizontalScaling = 0;

    // Two-byte codes of whole code points: U+1F600 is not U+F600.
    c.SetFont(dejavu, 10);
    c.Content.clear();
    pdfcore::TPDFFont* font = GetFont(*w, dejavu);
    c.ShowText("A\U0001F600");
    const std::string smiley = Hex4(font->MapChar(0x1F600));
    EXPECT_NE(smiley, "0000");
    EXPECT_EQ(c.Content, "<" + Hex4(font->MapChar(U'A')) + smiley + "> Tj\n");
    // A Hebrew word between Latin ones: its glyph codes reversed.
    c.Content.clear();
    c.ShowText("ab \u05d0\u05d1\u05d2 c");
    std::string expected = "<";
    for (char32_t ch : std::u32string(U"ab \u05d2\u05d1\u05d0 c")) expected += Hex4(font->MapChar(ch));
    EXPECT_EQ(c.Content, expected + "> Tj\n");
    c.GetCharBox(U'A', box);
    EXPECT_GT(box[2], box[0]);
    EXPECT_GT(c.TextHeight("A"), 0);
  }
  std::setlocale(LC_ALL, "C");
  std::locale::global(std::locale::classic());
}

TEST(CreatorText, FontsChosenByNumberAndRecordedWithTheirPages) {
  FontSetup();
  auto w = TPDFWriter::CreateInMemory();
  TPDFCreator c(w.get());
  const char* names[] = {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
                         "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic",
                         "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"};
  for (int i = 0; i < 12; ++i) ASSERT_EQ(c.AddFont(names[i], 9, ""), i);
  for (int i : {10, 2, 11}) {
    c.Content.clear();
    c.SetFont(i, 12);
    EXPECT_EQ(c.Content, "/" + GetFont(*w, i)->ResourceName + " 12.000 Tf\n") << i;
  }
  c.NewPage(0);  // fonts 10, 2, 11 on page 1
  c.SetFont(4, 12);
  c.ShowText("x");
  c.NewPage(0);  // font 4 on page 2
  c.NewPage(1);  // a new first page: the others move up
  EXPECT_EQ(GetFont(*w, 4)->Pages, std::vector<int>{3});
  EXPECT_EQ(GetFont(*w, 10)->Pages, std::vector<int>{2});
  EXPECT_TRUE(GetFont(*w, 0)->Pages.empty());
}

// The text operands and positions a content holds, in order.
std::string Shown(const std::string& content) {
  std::string out;
  std::regex op(R"re(([-\d.]+ [-\d.]+) Td\n\((.*)\) Tj)re");
  for (auto it = std::sregex_iterator(content.begin(), content.end(), op); it != std::sregex_iterator(); ++it)
    out += (*it)[2].str() + "@" + (*it)[1].str() + " ";
  return out;
}

TEST(CreatorText, WrappingCutsWhereTheRectangleEnds) {
  FontSetup();
  auto w = TPDFWriter::CreateInMemory();
  TPDFCreator c(w.get());
  c.SetFont(c.AddFont("Helvetica", 9, ""), 10);
  const float width = c.TextWidth("abc") + 0.01f;
  // Without word wrap: one line per CR LF part, cut character by character.
  c.Content.clear();
  c.WrapTextInRect({0, 100, width, 100}, "abcdef gh\r\nij", false, 0, 2);
  EXPECT_EQ(Shown(c.Content), "abc@0.000 91.500 def@0.000 81.000 gh@0.000 70.500 ij@0.000 60.000 ");
  // With word wrap: a word that does not fit starts the next line, a word
  // wider than the box is cut, and lines below the box are dropped.
  c.Content.clear();
  c.WrapTextInRect({0, 100, width, 20}, "ab cdefgh", true, 0, 2);
  EXPECT_EQ(Shown(c.Content), "ab@0.000 91.500 cde@0.000 81.000 ");
  // Right and centre alignment.
  c.Content.clear();
  c.WrapTextInRect({10, 100, 300, 50}, "abc", false, 1, 0);
  c.WrapTextInRect({10, 100, 300, 50}, "abc", false, 2, 0);
  char expected[96];
  std::snprintf(expected, sizeof expected, "abc@%.3f 91.500 abc@%.3f 91.500 ", 10 + 300 - (width - 0.01f),
                10 + (300 - (width - 0.01f)) / 2);
  EXPECT_EQ(Shown(c.Content), expected);
  EXPECT_EQ(c.Content.find("()"), std::string::npos);
}

struct Word {
  std::string text;
  double xMin, yMin, xMax, yMax;
};

std::vector<Word> Words(const std::string& pdf, const TempFolder& dir) {
  Tool({"/usr/bin/pdftotext", "-bbox", pdf, dir.File("bbox.html")});
  const std::string html = ReadFile(dir.File("bbox.html"));
  std::vector<Word> words;
  std::regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
    words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  return words;
}

const Word* Find(const std::vector<Word>& words, const std::string& text) {
  for (const Word& w : words)
    if (w.text == text) return &w;
  ADD_FAILURE() << "no word " << text;
  return nullptr;
}

TEST(CreatorText, PositionsReadBackByPdftotext) {
  FontSetup();
  TempFolder dir;
  const std::string pdf = dir.File("text.pdf");
  auto w = TPDFWriter::Create(pdf);
  float rightWidth = 0, centreWidth = 0;
  {
    TPDFCreator c(w.get());
    const int helvetica = c.AddFont("Helvetica", 9, "");
    const int dejavu = c.AddFont(kDejaVu, 1, "embedding=true, subsetting=true");
    c.SetPageSize(600, 800);
    c.SetFont(helvetica, 12);
    c.ShowTextAt("Origin", 0, 72, 700);
    c.SetFont(dejavu, 12);
    c.ShowTextAt("Deja", 0, 300.5, 700);
    // Right and centre alignment in a 300-point box from x 100.
    rightWidth = c.TextWidth("RightEdge");
    c.WrapTextInRect({100, 650, 300, 40}, "RightEdge", false, 1, 2);
    centreWidth = c.TextWidth("Middle");
    c.WrapTextInRect({100, 600, 300, 40}, "Middle", false, 2, 2);
    // Word wrap: lines of at most 150 points, in order, from the top down.
    c.SetFont(helvetica, 10);
    c.WrapTextInRect({72, 500, 150, 400}, "alpha beta gamma delta epsilon zeta eta theta iota kappa\r\nlambda", true, 0, 2);
    // A line of Latin, Hebrew and digits.
    c.SetFont(dejavu, 12);
    c.ShowTextAt("Invoice 123 for \u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd today", 0, 72, 100);
    c.NewPage(0);
  }
  Save(*w);
  EXPECT_EQ(RunTool({"/usr/bin/qpdf", "--check", pdf}).code, 0);
  const std::vector<Word> words = Words(pdf, dir);
  if (const Word* o = Find(words, "Origin")) {
    EXPECT_NEAR(o->xMin, 72, 1);
  }
  if (const Word* d = Find(words, "Deja")) {
    EXPECT_NEAR(d->xMin, 300.5, 1);
  }
  if (const Word* r = Find(words, "RightEdge")) {
    EXPECT_NEAR(r->xMax, 400, 1);
    EXPECT_NEAR(r->xMin, 400 - rightWidth, 1);
  }
  if (const Word* m = Find(words, "Middle")) {
    EXPECT_NEAR(m->xMin, 100 + (300 - centreWidth) / 2, 1);
  }
  // The wrapped text comes back word for word in reading order, each line
  // starting at the box's left edge and ending inside it.
  std::vector<std::vector<const Word*>> lines;
  for (const Word& word : words) {
    if (word.yMin < 290 || word.yMin > 600 || word.xMin < 71 || word.xMin > 230) continue;
    if (lines.empty() || std::abs(lines.back().front()->yMin - word.yMin) > 1) lines.emplace_back();
    lines.back().push_back(&word);
  }
  std::string read;
  double lastY = 0;
  for (const auto& line : lines) {
    EXPECT_NEAR(line.front()->xMin, 72, 1) << line.front()->text;
    EXPECT_LE(line.back()->xMax, 72 + 150 + 1) << line.back()->text;
    EXPECT_GT(line.front()->yMin, lastY);
    lastY = line.front()->yMin;
    for (const Word* word : line) read += word->text + " ";
  }
  EXPECT_EQ(read, "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda ");
  EXPECT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.back().front()->text, "lambda");  // the CR LF ends a line
  // The fonts are listed, and the mixed line reads back in logical order.
  const std::string fonts = Tool({"/usr/bin/pdffonts", pdf});
  EXPECT_NE(fonts.find("Helvetica"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("DejaVuSans"), std::string::npos) << fonts;
  std::string text = Tool({"/usr/bin/pdftotext", "-layout", pdf, "-"});
  // (Marks and the blanks the reader moves around a right-to-left run do
  // not count.)
  for (const char* drop : {"\u202a", "\u202b", "\u202c", "\u202d", "\u202e", " "})
    text = platform::text::ReplaceAll(text, drop, "");
  EXPECT_NE(text.find("Invoice123for\u05e9\u05dc\u05d5\u05dd\u05e2\u05d5\u05dc\u05ddtoday"), std::string::npos) << text;
}

}  // namespace
}  // namespace pdfcompose

// The installed-font index over a private fontconfig, name resolution,
// AddFont's equality rule, font options, and the fonts' page resources.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "pdf/base/DataTypes_unit.h"
#include "pdf/core/FontMap_unit.h"
#include "pdf/core/PDFFont_unit.h"
#include "tests/support/PdfCorpus.h"
#include "pdf/core/tests/FontTestSupport.h"
#include "platform/text.h"

namespace pdfcore {
namespace {

using namespace fonttest;
namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so out_ is a separate folder every time
// and a fixed name such as glyphatlas.res cannot meet a file of another test. Environment() runs
// before the test body, so the fonts folder is set up before a font is looked up.
class FontIndex : public ::testing::Test {
protected:
  void SetUp() override { Environment(); }
  tessatest::TempFolder out_;
};

// Reads the written index back as plain text and holds it against two sources: its own form (line
// ends, unique names, sorted order) and the faces that fc-query reports for every file in the
// fonts folder.
TEST_F(FontIndex, AgreesWithFontconfigAndKeepsItsForm) {
  const std::string index = out_ / "glyphatlas.res";
  BuildFontMap(index);
  const std::string text = tessatest::ReadWholeFile(index);
  ASSERT_FALSE(text.empty());
  std::map<std::string, std::string> byName;
  std::set<std::string> lowerNames;
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    // A last line without CR LF fails the assertion instead of being dropped silently. The step of
    // 2 passes over both end characters.
    size_t end = text.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  for (const std::string& line : lines) {
    // The first '=' splits name from path, so a path may hold further '=' signs but a name may
    // not.
    size_t eq = line.find('=');
    ASSERT_NE(eq, std::string::npos) << line;
    // insert().second is false when the lower-case form is already in the set, so two names that
    // differ only in letter case count as a duplicate.
    EXPECT_TRUE(lowerNames.insert(platform::text::LowerCase(line.substr(0, eq))).second) << "twice: " << line;
    byName[line.substr(0, eq)] = line.substr(eq + 1);
  }
  // Compares neighbours as whole name=path lines, so the order covers the full text of a line and
  // not just the name.
  for (size_t i = 1; i < lines.size(); ++i)
    EXPECT_LE(platform::text::CompareText(lines[i - 1], lines[i]), 0) << lines[i - 1] << " / " << lines[i];

  // Every face fontconfig sees in the folder, under its PostScript name.
  int faces = 0;
  for (const auto& entry : fs::directory_iterator(Environment().FontsFolder)) {
    // The doubled backslash leaves a backslash and an n in the argument, and fc-query itself turns
    // them into a line break. The result is one index|name row per face.
    const tessatest::RunResult run = tessatest::Run({"/usr/bin/fc-query", "-f", "%{index}|%{postscriptname}\\n", entry.path().string()});
    ASSERT_EQ(run.code, 0) << run.output;
    // EndsText takes the suffix first. Faces of a collection are told apart by a number after the
    // path, so face 1 of x.ttc must be listed as x.ttc,1, while a single font has the bare path.
    const bool collection = platform::text::EndsText(".ttc", entry.path().string());
    size_t p = 0;
    while (p < run.output.size()) {
      size_t e = run.output.find('\n', p);
      // A last row without a line break runs to the end of the output; p then lies past the size
      // and the loop stops.
      if (e == std::string::npos) e = run.output.size();
      const std::string row = run.output.substr(p, e - p);
      p = e + 1;
      const size_t bar = row.find('|');
      if (bar == std::string::npos) continue;
      const std::string name = row.substr(bar + 1);
      std::string path = entry.path().string() + (collection ? "," + row.substr(0, bar) : "");
      // Has to come before the lookup below, because operator[] would add an empty entry for a
      // missing name.
      ASSERT_TRUE(byName.count(name)) << name;
      EXPECT_EQ(byName[name], path);
      ++faces;
    }
  }
  // With an empty folder the loop above would check nothing and still pass, so a minimum number of
  // faces is required.
  EXPECT_GE(faces, 10);
  // Family and style names; the path keeps its letter case.
  EXPECT_EQ(byName["DejaVuSans,Bold"], Environment().FontsFolder + "/DejaVuSans-Bold.ttf");
  EXPECT_EQ(byName["DejaVuSans"], Environment().FontsFolder + "/DejaVuSans.ttf");
  EXPECT_EQ(byName["NimbusSans"], Environment().FontsFolder + "/NimbusSans-Regular.otf");
}

TEST_F(FontIndex, FamilyStyleNames) {
  // The family loses its spaces. Bold or Italic follows after a comma, Oblique counts as Italic,
  // and Book adds nothing. A spaced "Bold Italic" becomes bolditalic without a comma, whereas the
  // single word BoldItalic keeps its form after one. Semibold is joined on directly, and a family
  // with an ampersand gives an empty name.
  const struct {
    const char *Family, *Style, *Name;
  } cases[] = {
      {"Arial", "Bold", "Arial,Bold"},
      {"Times New Roman", "Italic", "TimesNewRoman,Italic"},
      {"Arial", "Bold Italic", "Arialbolditalic"},
      {"Foo", "BoldItalic", "Foo,BoldItalic"},
      {"DejaVu Sans", "Bold Oblique", "DejaVuSansbolditalic"},
      {"DejaVu Sans", "Oblique", "DejaVuSans,Italic"},
      {"DejaVu Sans", "Book", "DejaVuSans"},
      {"Segoe UI", "Semibold", "SegoeUISemibold"},
      {"Fish & Chips", "Regular", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FamilyStyleName(c.Family, c.Style), c.Name) << c.Family << " " << c.Style;
}

TEST_F(FontIndex, NamesResolve) {
  // This copy holds a TrueType program under an .otf name. The case below expects fkTrueType for
  // it, so the extension must not decide the kind.
  const std::string otfNamedTrueType = out_ / "looks-like.otf";
  fs::copy_file(kDejaVu, otfNamedTrueType);
  // Letter case, inner spaces and outer spaces make no difference to a match. A name that matches
  // nothing, or a path that gives no usable font, ends as the Type 1 font Helvetica instead of
  // failing.
  const struct {
    std::string Request;
    uint16_t Kind;
    std::string FontName;
  } cases[] = {
      {"DejaVu Sans Bold", fkTrueType, "DejaVuSans-Bold"},
      {"dejavusans-bold", fkTrueType, "DejaVuSans-Bold"},
      {"DejaVuSans-Bold", fkTrueType, "DejaVuSans-Bold"},
      {"  DejaVu Sans  ", fkTrueType, "DejaVuSans"},
      {"NimbusSans-Regular", fkOpenType, "NimbusSans-Regular"},
      {"NotoSansCJKsc-Regular", fkOpenType, "NotoSansCJKsc-Regular"},
      {"Courier", fkType1, "Courier"},
      {"helv", fkType1, "Helvetica"},
      {"No Such Font", fkType1, "Helvetica"},
      {otfNamedTrueType, fkTrueType, "DejaVuSans"},
      {"/etc/passwd", fkType1, "Helvetica"},
      {"/dev/zero.ttf", fkType1, "Helvetica"},
  };
  for (const auto& c : cases) {
    // A new writer for each case keeps AddFont from handing back a font that an earlier case
    // added.
    auto w = TPDFWriter::CreateInMemory();
    TPDFFont* f = GetFont(*w, AddFont(*w, c.Request, 9, ""));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Kind, c.Kind) << c.Request;
    EXPECT_EQ(f->FontName, c.FontName) << c.Request;
    EXPECT_EQ(f->ResourceName.substr(0, 1), "R");
  }
}

TEST_F(FontIndex, AddFontReusesEqualFonts) {
  auto w = TPDFWriter::CreateInMemory();
  const int a = AddFont(*w, kDejaVu, 1, "embedding=true, subsetting=true");
  EXPECT_EQ(AddFont(*w, kDejaVu, 1, "embedding=true, subsetting=true"), a);  // new tag, still equal
  // The same font asked for by name, with the options in another order and with another separator,
  // is still equal, so the comparison cannot rest on the request text.
  EXPECT_EQ(AddFont(*w, "DejaVuSans", 1, "subsetting=true; embedding=true"), a);
  EXPECT_NE(AddFont(*w, kDejaVu, 1, "embedding=false"), a);
  EXPECT_NE(AddFont(*w, kDejaVu, 9, "embedding=true, subsetting=true"), a);
  // Past ten fonts numbers stay numbers.
  std::vector<int> numbers;
  // The calls above made three fonts and these eight modes add one each, which gives eleven, so 10
  // is the last valid number.
  for (int mode : {0, 2, 3, 4, 5, 6, 7, 8}) numbers.push_back(AddFont(*w, kDejaVu, mode, ""));
  ASSERT_GE(w->Fonts.size(), 11u);
  TPDFFont* ten = GetFont(*w, 10);
  ASSERT_NE(ten, nullptr);
  // Font 10 was added with empty options, so asking again with its mode and empty options must
  // find it and return its two-digit number.
  EXPECT_EQ(AddFont(*w, kDejaVu, ten->Mode, ""), 10);
  // Valid numbers run from 0 to size - 1; one past the end and a negative number both give
  // nullptr.
  EXPECT_EQ(GetFont(*w, int(w->Fonts.size())), nullptr);
  EXPECT_EQ(GetFont(*w, -1), nullptr);
}

TEST_F(FontIndex, ParseFontOptions) {
  TFontOptions o;
  // Semicolons, commas and spaces all separate options. A flag needs the exact lower-case true, so
  // subsetting=True ends as false. The negative descender leaves its field at 0, while fontstyle
  // keeps its letter case.
  ParseFontOptions("embedding=true; subsetting=True, ascender=800 descender=-200 fontweight=700 fontstyle=Bold", o);
  EXPECT_TRUE(o.Embedding);
  EXPECT_FALSE(o.Subsetting);
  EXPECT_EQ(o.Ascender, 800);
  EXPECT_EQ(o.Descender, 0);
  EXPECT_EQ(o.FontWeight, 700);
  EXPECT_EQ(o.FontStyle, "Bold");
  // A fraction, an empty value and a word are all refused where a whole number is needed. AddFont
  // passes the error on and leaves Fonts empty, so a failed call does not use up a number.
  for (const char* bad : {"capheight=7.5", "xheight=", "fontweight=heavy"}) {
    TFontOptions p;
    EXPECT_THROW(ParseFontOptions(bad, p), pdfbase::EPDFError) << bad;
    auto w = TPDFWriter::CreateInMemory();
    EXPECT_THROW(AddFont(*w, "Helvetica", 9, bad), pdfbase::EPDFError) << bad;
    EXPECT_TRUE(w->Fonts.empty());
  }
}

TEST_F(FontIndex, FontsJoinTheResourcesOfTheirPages) {
  auto w = TPDFWriter::CreateInMemory();
  const int sans = AddFont(*w, kDejaVu, 1, "embedding=true, subsetting=true");
  const int helv = AddFont(*w, "Helvetica", 9, "");
  AddTextPage(*w, {{sans, U"one"}});
  AddTextPage(*w, {{helv, U"two"}});
  AddTextPage(*w, {{sans, U"three"}, {helv, U"three"}});
  // A page inserted before page 2 moves the later pages' numbers.
  TPDFFont* f = GetFont(*w, sans);
  EXPECT_EQ(f->Pages, (std::vector<int>{1, 3}));
  // Pages numbered 2 or higher move up by one: 1 stays and 3 becomes 4.
  f->ShiftPages(2);
  EXPECT_EQ(f->Pages, (std::vector<int>{1, 4}));
  f->ShiftPages(5);
  // No page was really inserted, so the list is put back by hand to match the three pages that are
  // saved and checked below.
  f->Pages = {1, 3};
  const std::string pdf = out_ / "pages.pdf";
  SaveTo(*w, pdf);
  const std::pair<int, size_t> expected[] = {{1, 1}, {2, 1}, {3, 2}};
  for (auto [page, count] : expected) {
    const tessatest::RunResult run = tessatest::Run({"/usr/bin/pdffonts", "-f", std::to_string(page), "-l", std::to_string(page), pdf});
    ASSERT_EQ(run.code, 0);
    size_t lines = 0;
    for (char c : run.output) lines += c == '\n';
    // pdffonts prints two heading lines before its rows, so page 3 with two fonts gives four
    // lines. With fewer than two lines the unsigned subtraction wraps to a huge number and the
    // check fails.
    EXPECT_EQ(lines - 2, count) << "page " << page << "\n" << run.output;
  }
  EXPECT_NE(PdfText(pdf).find("three"), std::string::npos);
}

// The font dictionaries as qpdf shows them.
TEST_F(FontIndex, DictionariesAsWritten) {
  // The exit code is dropped here; a failed qpdf run shows up as a missing key in the checks
  // below.
  auto show = [](const std::string& pdf, int32_t n) {
    return tessatest::Run({"/usr/bin/qpdf", "--show-object=" + std::to_string(n), pdf}).output;
  };
  auto w = TPDFWriter::CreateInMemory();
  const int simple = AddFont(*w, kDejaVu, 9, "");
  const int vertical = AddFont(*w, kDejaVu, 8, "");
  const int composite = AddFont(*w, kDejaVu, 1, "embedding=true, subsetting=true");
  AddTextPage(*w, {{simple, U"ABAB"}, {vertical, U"縦"}, {composite, U"xx"}});
  const std::string pdf = out_ / "dicts.pdf";
  SaveTo(*w, pdf);
  const std::string s = show(pdf, GetFont(*w, simple)->FontObjNum);
  // ABAB uses only codes 65 and 66, so the range shrinks to these two and Widths holds one entry
  // for each: 684 for A and 686 for B.
  EXPECT_NE(s.find("/FirstChar 65"), std::string::npos) << s;
  EXPECT_NE(s.find("/LastChar 66"), std::string::npos) << s;
  EXPECT_NE(s.find("/Encoding /WinAnsiEncoding"), std::string::npos) << s;
  EXPECT_NE(s.find("/Widths [ 684 686 ]"), std::string::npos) << s;
  // Mode 8 writes vertical text and so needs Identity-V, while mode 1 below gets Identity-H.
  const std::string v = show(pdf, GetFont(*w, vertical)->FontObjNum);
  EXPECT_NE(v.find("/Encoding /Identity-V"), std::string::npos) << v;
  TPDFFont* c = GetFont(*w, composite);
  const std::string type0 = show(pdf, c->FontObjNum);
  EXPECT_NE(type0.find("/Encoding /Identity-H"), std::string::npos) << type0;
  const std::string descriptor = show(pdf, c->FontDescriptor->ObjNum);
  // "/FontName /" stops before the name itself, because the subset tag in front of it changes from
  // font to font.
  for (const char* key : {"/CIDSet", "/FontFile2", "/Flags 32", "/FontName /" , "/ItalicAngle 0"})
    EXPECT_NE(descriptor.find(key), std::string::npos) << key << "\n" << descriptor;
}

}  // namespace
}  // namespace pdfcore

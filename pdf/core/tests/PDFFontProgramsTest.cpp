// Embedded font programs, taken out of the saved file by qpdf, must load in
// fontTools with every used glyph and every component it reaches; subset
// and whole pages must render alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "pdf/core/PDFFont_unit.h"
#include "tests/support/PdfCorpus.h"
#include "pdf/core/tests/FontTestSupport.h"

namespace pdfcore {
namespace {

using namespace fonttest;
namespace fs = std::filesystem;

// Saves one page of Text in the font and returns the file and the embedded
// program (decoded by qpdf).
struct Saved {
  // Program is the path of the extracted font file, not its bytes, and stays empty when nothing
  // was embedded.
  std::string Pdf, Program;
  std::string FontName;
};
// The stem names both the PDF and the extracted program, so calls that share a folder need
// different stems if the earlier files are still wanted.
Saved SaveOne(const tessatest::TempFolder& out, const std::string& stem, const std::string& font, int mode,
              const std::string& options, const std::u32string& text) {
  auto w = TPDFWriter::CreateInMemory();
  const int n = AddFont(*w, font, mode, options);
  AddTextPage(*w, {{n, text}});
  Saved s;
  s.Pdf = out / stem + ".pdf";
  SaveTo(*w, s.Pdf);
  TPDFFont* f = GetFont(*w, n);
  s.FontName = f->FontName;
  if (f->FontFile) {
    // qpdf writes the decoded stream to its standard output, so run.output is binary font data
    // here and is stored unchanged.
    const tessatest::RunResult run = tessatest::Run({"/usr/bin/qpdf", "--show-object=" + std::to_string(f->FontFile->ObjNum),
                              "--filtered-stream-data", s.Pdf});
    // An ASSERT macro returns without a value and would not compile in a function that returns
    // Saved, so a failure is only recorded here.
    EXPECT_EQ(run.code, 0);
    s.Program = out / stem + ".font";
    tessatest::WriteWholeFile(s.Program, run.output);
  }
  return s;
}

// Prints "ok" when every glyph of the characters (and every component they
// reach) has outline data in the TrueType program.
constexpr const char* kCheckTrueType = R"(
import sys
from fontTools.ttLib import TTFont
prog, source, text = sys.argv[1], sys.argv[2], sys.argv[3]
src = TTFont(source, fontNumber=int(sys.argv[4]) if len(sys.argv) > 4 else -1)
f = TTFont(prog)
assert len(f.getGlyphOrder()) == len(src.getGlyphOrder()), "glyph numbers changed"
cmap = f.getBestCmap()
glyf = f['glyf']
todo = [cmap[ord(c)] for c in text if c != ' ']
seen = set()
while todo:
    name = todo.pop()
    if name in seen: continue
    seen.add(name)
    g = glyf[name]
    assert g.numberOfContours != 0, name + " is empty"
    if g.isComposite():
        todo += [c.glyphName for c in g.components]
print("ok", len(seen))
)";

// Reads the program as a bare CFF table without an OpenType wrapper. Glyphs are looked up by name,
// so a subset has to keep the names. BoundsPen leaves its bounds at None when nothing was drawn,
// which is how an empty glyph is caught.
constexpr const char* kCheckCff = R"(
import sys
from fontTools.cffLib import CFFFontSet
from fontTools.pens.boundsPen import BoundsPen
prog, names = sys.argv[1], sys.argv[2].split(',')
c = CFFFontSet()
c.decompile(open(prog, 'rb'), None)
top = c[c.fontNames[0]]
cs = top.CharStrings
for n in names:
    p = BoundsPen(cs)
    cs[n].draw(p)
    assert p.bounds is not None, n + " is empty"
print("ok", len(names), len(top.charset))
)";

class FontPrograms : public ::testing::Test {
protected:
  void SetUp() override { Environment(); }
  tessatest::TempFolder out_;
};

TEST_F(FontPrograms, TrueTypeSubsetKeepsComponentsOfComponents) {
  // U+01C4 is D followed by Zcaron, itself Z and a caron: a component of a
  // component.
  const std::u32string text = U"\u01C4é Ж";
  // The whole font must pass the same check as the subset. The script also compares glyph counts
  // with the source, so subsetting may empty unused glyphs but must not renumber them.
  for (const char* options : {"embedding=true, subsetting=true", "embedding=true"}) {
    SCOPED_TRACE(options);
    Saved s = SaveOne(out_, "tt", kDejaVu, 1, options, text);
    const tessatest::RunResult run = RunPython(kCheckTrueType, {s.Program, kDejaVu, "\u01C4é Ж"});
    EXPECT_EQ(run.code, 0) << run.output;
    // rfind with position 0 tests only the start of the output, as the number of glyphs visited
    // follows the ok.
    EXPECT_EQ(run.output.rfind("ok", 0), 0u) << run.output;
  }
}

TEST_F(FontPrograms, CollectionMemberEmbeddedAsItsOwnFont) {
  const std::string ttc = out_ / "pair.ttc";
  const tessatest::RunResult made = RunPython(
      "import sys\nfrom fontTools.ttLib import TTFont\nfrom fontTools.ttLib.ttCollection import TTCollection\n"
      "c = TTCollection()\nc.fonts = [TTFont(sys.argv[1]), TTFont(sys.argv[2])]\nc.save(sys.argv[3])\n",
      {kDejaVu, kDejaVuBold, ttc});
  ASSERT_EQ(made.code, 0) << made.output;
  int n = 0;
  for (const char* options : {"embedding=true, subsetting=true", "embedding=true"}) {
    SCOPED_TRACE(options);
    // ",1" picks the second face, counted from 0, which is the bold one. The counter gives each
    // round its own file names.
    Saved s = SaveOne(out_, "ttc" + std::to_string(n++), ttc + ",1", 1, options, U"Bold é");
    EXPECT_NE(s.FontName.find("DejaVuSans-Bold"), std::string::npos) << s.FontName;
    // A file that starts with ttcf is a whole collection; the embedded program has to be a single
    // font.
    EXPECT_NE(tessatest::ReadWholeFile(s.Program).substr(0, 4), "ttcf");
    // The last argument makes the script open face 1 of the collection as the source, so that
    // glyph counts are compared with the same member.
    const tessatest::RunResult run = RunPython(kCheckTrueType, {s.Program, ttc, "Bold é", "1"});
    EXPECT_EQ(run.code, 0) << run.output;
    auto rows = PdfFonts(s.Pdf);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Type, "CID TrueType");
    EXPECT_NE(PdfText(s.Pdf).find("Bold é"), std::string::npos);
  }
}

TEST_F(FontPrograms, CffProgramsHoldTheUsedGlyphs) {
  struct Case {
    std::string Font;
    int Mode;
    std::u32string Text;
    std::string Glyphs;  // names in the program that must have outlines
  } cases[] = {
      {"Helvetica", 9, U"Aé€", "A,eacute,Euro"},
      {kUrwOtf, 9, U"Aé€", "A,eacute,Euro"},
      {kUrwOtf, 1, U"Aé€’", "A,eacute,Euro,quoteright"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Font);
    Saved s = SaveOne(out_, "cff" + std::to_string(n++), c.Font, c.Mode, "embedding=true, subsetting=true", c.Text);
    // Stops before the script is given an empty path when no program was embedded.
    ASSERT_FALSE(s.Program.empty());
    const tessatest::RunResult run = RunPython(kCheckCff, {s.Program, c.Glyphs});
    EXPECT_EQ(run.code, 0) << run.output;
  }
}

TEST_F(FontPrograms, SubsetAndWholeRenderAlike) {
  const std::u32string text = U"Ǆé Жж ‘quoted’ – 12€";
  struct Case {
    std::string Font;
    int Mode;
  } cases[] = {{kDejaVu, 1}, {kDejaVu, 9}, {kUrwOtf, 1}, {"Times-Roman", 9}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Font + " " + std::to_string(c.Mode));
    std::string images[2];
    // Round 0 embeds the whole font and round 1 a subset; font, mode and text stay the same, so a
    // difference in the images can only come from subsetting.
    for (int subset = 0; subset < 2; ++subset) {
      const std::string stem = "render" + std::to_string(n) + "_" + std::to_string(subset);
      Saved s = SaveOne(out_, stem, c.Font, c.Mode, subset ? "embedding=true, subsetting=true" : "embedding=true",
                        text);
      // With -singlefile pdftoppm adds no page number to the name, and -gray makes a .pgm file, so
      // the image is found under the stem alone.
      const tessatest::RunResult run = tessatest::Run({"/usr/bin/pdftoppm", "-r", "40", "-gray", "-singlefile", s.Pdf, out_ / stem});
      ASSERT_EQ(run.code, 0) << run.output;
      images[subset] = tessatest::ReadWholeFile(out_ / stem + ".pgm");
    }
    ++n;
    ASSERT_FALSE(images[0].empty());
    // Comparing inside EXPECT_TRUE keeps the binary image data out of the failure message.
    EXPECT_TRUE(images[0] == images[1]);
    // Something was drawn: dark pixels after the header.
    const std::string pixels = images[0].substr(std::min<size_t>(images[0].size(), 20));
    // Without the cast a signed char would turn white, 255, into -1 and count it as dark.
    EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](char c) { return uint8_t(c) < 128; }));
  }
}

}  // namespace
}  // namespace pdfcore

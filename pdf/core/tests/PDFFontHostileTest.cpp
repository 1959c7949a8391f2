// Damaged and hostile fonts, metrics files and programs end cleanly: a font
// that cannot be read becomes Helvetica, a readable one is written and
// checked by qpdf, and bad metrics or programs give an error, never a crash.
#include <gtest/gtest.h>

#include <filesystem>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/core/CFFFont_unit.h"
#include "pdf/core/FontReaders_unit.h"
#include "pdf/core/PDFFont_unit.h"
#include "pdf/core/Type1Font_unit.h"
#include "tests/support/PdfCorpus.h"
#include "pdf/core/tests/FontTestSupport.h"

namespace pdfcore {
namespace {

using namespace fonttest;
namespace fs = std::filesystem;

// Writes the damaged DejaVu variants into the folder: raw patches of the
// table directory and tables, and composite loops made with fontTools.
constexpr const char* kMakeHostileFonts = R"(
import sys, struct
from fontTools.ttLib import TTFont
src, out = sys.argv[1], sys.argv[2]
data = open(src, 'rb').read()
n = struct.unpack('>H', data[4:6])[0]
T = {}
for i in range(n):
    tag, cs, off, ln = struct.unpack('>4sIII', data[12 + 16 * i:28 + 16 * i])
    T[tag.decode('latin-1')] = (off, ln, 12 + 16 * i)
def patch(d, pos, fmt, *val):
    b = bytearray(d); struct.pack_into(fmt, b, pos, *val); return bytes(b)
def w(name, d): open('%s/%s.ttf' % (out, name), 'wb').write(d)
w('truncated', data[:1000])
w('half', data[:len(data) // 2])
w('numtables', patch(data, 4, '>H', 0xFFFF))
w('upem0', patch(data, T['head'][0] + 18, '>H', 0))
w('hmetrics', patch(data, T['hhea'][0] + 34, '>H', 0xFFFF))
w('numglyphs', patch(data, T['maxp'][0] + 4, '>H', 0xFFFF))
w('tablepastend', patch(data, T['glyf'][2] + 8, '>II', len(data) - 10, 0x7FFFFFFF))
d = data
for i in range(1, 400):
    d = patch(d, T['loca'][0] + 4 * i, '>I', 0x7FFFFFF0)
w('locapastglyf', d)
cmap = T['cmap'][0]
count = struct.unpack('>H', data[cmap + 2:cmap + 4])[0]
d = data
for i in range(count):
    p, e, off = struct.unpack('>HHI', data[cmap + 4 + 8 * i:cmap + 12 + 8 * i])
    fmt = struct.unpack('>H', data[cmap + off:cmap + off + 2])[0]
    if fmt == 4: d = patch(d, cmap + off + 6, '>H', 0xFFFE)
    if fmt == 12: d = patch(d, cmap + off + 12, '>I', 0xFFFFFFFF)
w('cmapcounts', d)
f = TTFont(src, recalcBBoxes=False)
g = f['glyf']
g['eacute'].components[0].glyphName = 'eacute'
g['Aacute'].components[0].glyphName = 'Agrave'
g['Agrave'].components[0].glyphName = 'Aacute'
f.save(out + '/loops.ttf')
)";

// gtest builds a new fixture object for every test, so each one has its own folder object for
// damaged fonts and results.
class HostileFonts : public ::testing::Test {
protected:
  void SetUp() override { Environment(); }
  tessatest::TempFolder out_;

  // Adds the font, draws the text, saves with a subset and checks the file.
  TPDFFont* SaveChecked(TPDFWriter& w, const std::string& font, const std::string& stem) {
    const int n = AddFont(w, font, 1, "embedding=true, subsetting=true");
    // The accented letters reach glyphs whose components the script turns into loops, and the
    // emoji lies above FFFF, where a format 4 cmap cannot map it.
    AddTextPage(w, {{n, U"Aé ÁÀ Ǆ Ж 😀"}});
    const std::string pdf = out_ / stem + ".pdf";
    SaveTo(w, pdf);
    // qpdf exits with 0 only when it finds neither errors nor warnings, so a file it has to repair
    // fails too.
    const tessatest::RunResult run = tessatest::Run({"/usr/bin/qpdf", "--check", pdf});
    EXPECT_EQ(run.code, 0) << run.output;
    return GetFont(w, n);
  }
};

TEST_F(HostileFonts, DamagedTrueTypeFonts) {
  // One run of the script writes all ten variants; the cases below find them by name.
  const tessatest::RunResult made = RunPython(kMakeHostileFonts, {kDejaVu, out_.path()});
  ASSERT_EQ(made.code, 0) << made.output;
  const struct {
    const char* Name;
    bool Replaced;  // unreadable: Helvetica instead
  } cases[] = {
      {"truncated", true},    {"half", true},        {"numtables", false},    {"upem0", true},
      {"hmetrics", false},    {"numglyphs", false},   {"tablepastend", false}, {"locapastglyf", false},
      {"cmapcounts", false},  {"loops", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto w = TPDFWriter::CreateInMemory();
    TPDFFont* f = SaveChecked(*w, out_ / std::string(c.Name) + ".ttf", c.Name);
    // Compares both ways: an unreadable font must have become Helvetica, and a damaged but
    // readable one must not have been given up. The subset tag is stripped because it would hide
    // the plain name.
    EXPECT_EQ(f->Kind == fkType1 && StripSubsetTag(f->FontName) == "Helvetica", c.Replaced) << f->FontName;
  }
}

TEST_F(HostileFonts, DamagedCffPrograms) {
  std::vector<uint8_t> otf;
  ASSERT_TRUE(LoadFontFile(kUrwOtf, otf));
  auto cff = FindSfntTable(otf, 0, "CFF ");
  ASSERT_FALSE(cff.empty());
  // A copy of the table, so the variants below can be cut and patched without touching the font.
  const std::vector<uint8_t> good(cff.begin(), cff.end());
  std::vector<std::vector<uint8_t>> bad;
  // Nothing at all, a cut inside the 4-byte header, one a little later, one in the middle, and one
  // with just the last byte missing.
  for (size_t cut : {size_t(0), size_t(3), size_t(40), good.size() / 2, good.size() - 1})
    bad.emplace_back(good.begin(), good.begin() + long(cut));
  // Every single byte of the header and the first INDEXes set to FF.
  for (size_t i = 0; i < 64; ++i) {
    // Starts again from the good program, so each of the 64 variants differs from it in at most
    // one byte.
    bad.push_back(good);
    bad.back()[i] = 0xFF;
  }
  for (const auto& program : bad) {
    // Either outcome will do, a result or an EPDFError, so nothing is expected of the values;
    // another kind of exception or a crash still fails the test.
    try {
      TCFFInfo info = ReadCFFInfo(program);
      // Asks for every glyph the program claims to have, so the subsetter cannot pass over a
      // damaged one.
      SubsetCFF(program, std::vector<bool>(info.NumGlyphs, true));
    } catch (const pdfbase::EPDFError&) {
    }
  }
  // The tool refuses a cut program with a failure, and the save with it.
  const std::string cut = out_ / "cut.cff";
  tessatest::WriteWholeFile(cut, std::string(good.begin(), good.begin() + long(good.size() / 2)));
  const tessatest::RunResult run = tessatest::Run({TypeonexPath(), "-g", "0,1", "-cff", "+E", cut, out_ / "out.cff"});
  EXPECT_NE(run.code, 0);
  EXPECT_FALSE(fs::exists(out_ / "out.cff"));
}

TEST_F(HostileFonts, HostileMetricsFiles) {
  const std::string header = "StartFontMetrics 4.1\nFontName Hostile\nEncodingScheme AdobeStandardEncoding\n";
  // A count that is too high, a missing end line or missing metrics are tolerated, and what is
  // there is kept. A value that is not a number, or is too large to use, is an error.
  const struct {
    const char* Name;
    std::string Text;
    bool Error;
  } cases[] = {
      {"hugecount", header + "StartCharMetrics 2147483647\nC 65 ; WX 600 ; N A ;\n", false},
      {"noend", header + "StartCharMetrics 2\nC 65 ; WX 600 ; N A ; B 1 2 3\n", false},
      {"nometrics", header, false},
      {"badnumber", header + "StartCharMetrics 1\nC abc ; WX 600 ; N A ;\n", true},
      {"hugereal", header + "StartCharMetrics 1\nC 65 ; WX 1e308 ; N A ;\n", true},
      {"badbox", header + "FontBBox 0 x 1 1\n", true},
      {"ch", header + "StartCharMetrics 1\nCH <41> ; WX 610 ; N A ;\nEndCharMetrics\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Error) {
      EXPECT_THROW(ParseAfm(c.Text), pdfbase::EPDFError);
      const std::string afm = out_ / std::string(c.Name) + ".afm";
      tessatest::WriteWholeFile(afm, c.Text);
      auto w = TPDFWriter::CreateInMemory();
      // The same text met through a file must fail alike, and must leave no half-made font in the
      // writer.
      EXPECT_THROW(AddFont(*w, afm, 9, ""), pdfbase::EPDFError);
      EXPECT_TRUE(w->Fonts.empty());
    } else {
      TAfmData afm = ParseAfm(c.Text);
      // The list follows the lines found, not the declared 2147483647.
      EXPECT_LE(afm.Metrics.size(), 2u);
    }
  }
  // Index 6 is the ch case, so a case added before it shifts this number. CH gives the code in
  // hex, and <41> is 65.
  EXPECT_EQ(ParseAfm(cases[6].Text).Metrics.at(0).C, 0x41);
  // A long run of lines past the declared count keeps the declared count.
  std::string many = header + "StartCharMetrics 3\n";
  for (int i = 0; i < 20000; ++i) many += "C 65 ; WX 600 ; N A ;\n";
  EXPECT_EQ(ParseAfm(many).Metrics.size(), 3u);
}

TEST_F(HostileFonts, HostilePfms) {
  std::string good(147, '\0');
  // PFM numbers are stored low byte first: 600 is 0x0258 and is written as 58 02.
  auto put16 = [](std::string& s, size_t at, uint32_t v) {
    s[at] = char(v & 0xFF);
    s[at + 1] = char(v >> 8);
  };
  auto put32 = [&](std::string& s, size_t at, uint32_t v) {
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
  };
  put16(good, 0, 0x100);
  // Bytes 95 and 96 hold the first and last character, so the width table has two entries of two
  // bytes. It starts at 147, which puts the name at 147 + 4 = 151.
  good[95] = 'A';
  good[96] = 'B';
  put32(good, 123, 147);  // width table at the end
  put32(good, 139, 151);  // driver info after it
  // The widths are 600 and 612. The closing zero is added as a string of its own, because one
  // written inside a literal would be lost in the conversion.
  good += std::string("\x58\x02\x64\x02", 4) + "Pfm-Test" + std::string(1, '\0');
  // The patched variants each work on their own copy of good. Setting the last character to '0'
  // (48) puts it below the first, 'A' (65), which would make the number of widths negative.
  const struct {
    const char* Name;
    std::string Bytes;
    bool Ok;
  } cases[] = {
      {"good", good, true},
      {"truncated", good.substr(0, 100), false},
      {"widthspastend", [&] { std::string s = good; put32(s, 123, 0x7FFFFFF0); return s; }(), false},
      {"namepastend", [&] { std::string s = good; put32(s, 139, 0xFFFFFFFF); put32(s, 105, 0); return s; }(), false},
      {"lastbeforefirst", [&] { std::string s = good; s[96] = '0'; return s; }(), false},
      {"extpastend", [&] { std::string s = good; put32(s, 119, 0x7FFFFFFF); return s; }(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string pfm = out_ / std::string(c.Name) + ".pfm", afm = out_ / std::string(c.Name) + ".afm";
    tessatest::WriteWholeFile(pfm, c.Bytes);
    const tessatest::RunResult run = tessatest::Run({MetricxPath(), pfm, afm});
    EXPECT_EQ(run.code == 0, c.Ok) << run.output;
    // A refused file must leave no AFM behind, not even a partial one.
    EXPECT_EQ(fs::exists(afm), c.Ok);
    if (c.Ok) {
      TAfmData made = ParseAfm(tessatest::ReadWholeFile(afm));
      EXPECT_EQ(made.FontName, "Pfm-Test");
      // One entry for each of the characters A and B, in that order, which the checks on the first
      // width and the second name depend on.
      ASSERT_EQ(made.Metrics.size(), 2u);
      EXPECT_EQ(made.Metrics[0].WX, 600);
      EXPECT_EQ(made.Metrics[1].N, "B");
    } else {
      auto w = TPDFWriter::CreateInMemory();
      // Given the bad PFM directly, the writer must report the failure as an error, as the tool
      // does with its exit code.
      EXPECT_THROW(AddFont(*w, pfm, 9, ""), pdfbase::EPDFError);
    }
  }
}

}  // namespace
}  // namespace pdfcore

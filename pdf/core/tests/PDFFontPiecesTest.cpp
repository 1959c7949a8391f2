// The shared font pieces and the measuring rules that are easy to get wrong:
// bounded readers, ToUnicode and CIDSet forms, the subset program's table
// directory, Windows-1252 codes measured by their characters, full code
// points.
#include <gtest/gtest.h>

#include "pdf/core/FontReaders_unit.h"
#include "pdf/core/PDFFont_unit.h"
#include "pdf/core/TTFont_unit.h"
#include "tests/support/PdfCorpus.h"
#include "pdf/core/tests/FontTestSupport.h"

namespace pdfcore {
namespace {

using namespace fonttest;

// Each value must lie in 0 to 255, as only the low byte is kept.
std::vector<uint8_t> Bytes(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }

TEST(FontPieces, ReadersNeverReadPastTheEnd) {
  auto d = Bytes({0x01, 0x02, 0xFF, 0xFE, 0x00, 0x01, 0x00, 0x00});
  TFontReader r(d);
  // The eight bytes are used up in order: 01 02 is 258, FF FE is -2 as a signed value, and 00 01
  // 00 00 is 65536. The fourth read starts at the end and gives 0 instead of failing.
  EXPECT_EQ(r.ReadWordBE(), 258);
  EXPECT_EQ(r.ReadShortBE(), -2);
  EXPECT_EQ(r.ReadLongBE(), 65536u);
  EXPECT_EQ(r.ReadWordBE(), 0);
  auto one = Bytes({0x07});
  TFontReader s(one);
  // The one byte left is taken as the high half and the missing low half counts as zero.
  EXPECT_EQ(s.ReadWordBE(), 0x0700);
  auto name = Bytes({0x00, 0x41, 0x00, 0x42});
  // The length is in bytes, and the zero bytes do not reach the result. A length of 400 is cut to
  // the four bytes there are.
  EXPECT_EQ(TFontReader(name).ReadFixedString(4), "AB");
  EXPECT_EQ(TFontReader(name).ReadFixedString(400), "AB");
  auto utf16 = Bytes({0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x41, 0x00});
  TFontReader u(utf16);
  // D83D DE00 is a surrogate pair for one character and 0041 is A. The seventh byte is half a
  // unit, so it is not read and the position stays at 6.
  EXPECT_EQ(u.ReadUTF16BEString(7), "😀A");
  EXPECT_EQ(u.Position(), 6u);
  TFontReader k(d);
  // 2^40 cut to 32 bits would be 0 and leave the reader at the start, so the skip must be worked
  // out in 64 bits and stop at the end.
  k.SkipBytes(int64_t(1) << 40);
  EXPECT_TRUE(k.AtEnd());
  EXPECT_EQ(k.ReadLongBE(), 0u);
}

TEST(FontPieces, ChecksumCidSetAndTags) {
  // The checksum adds big-endian 32-bit words and wraps: FFFFFFFF + 2 gives 1. The three bytes on
  // the next line make no whole word and add nothing.
  EXPECT_EQ(TableChecksum(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x02})), 1u);
  EXPECT_EQ(TableChecksum(Bytes({0x01, 0x02, 0x03})), 0u);
  // One bit for each of 65536 CIDs makes 8192 bytes, highest bit first. CID 9 is bit 1 of byte 1,
  // hence 0x40, and 65535 is the lowest bit of the last byte. 70000 and -1 lie outside the range
  // and are left out without growing the set.
  const std::string set = BuildCIDSet({0, 9, 65535, 70000, -1});
  ASSERT_EQ(set.size(), 8192u);
  EXPECT_EQ(uint8_t(set[0]), 0x80);
  EXPECT_EQ(uint8_t(set[1]), 0x40);
  EXPECT_EQ(uint8_t(set[8191]), 0x01);
  const std::string tag = NewSubsetTag();
  ASSERT_EQ(tag.size(), 7u);
  EXPECT_EQ(tag[6], '+');
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(tag[i] >= 'A' && tag[i] <= 'Z');
  EXPECT_EQ(StripSubsetTag("ABCDEF+Name"), "Name");
  EXPECT_EQ(StripSubsetTag("Name"), "Name");
}

TEST(FontPieces, ToUnicodeForms) {
  // The second argument is the number of hex digits in a source code. With 4, code 36 is written
  // as <0024> and the code range ends at FFFF; with 2, codes are single bytes and the range ends
  // at FF.
  const std::string one = BuildToUnicodeCMap({{36, U'A'}}, 4);
  EXPECT_NE(one.find("1 beginbfchar\r<0024> <0041>\r"), std::string::npos);
  EXPECT_NE(one.find("<0000><FFFF>"), std::string::npos);
  const std::string bytes = BuildToUnicodeCMap({{0x61, U'α'}, {0x62, U'\U0001F600'}}, 2);
  EXPECT_NE(bytes.find("<00><FF>"), std::string::npos);
  EXPECT_NE(bytes.find("<61> <03B1>"), std::string::npos);
  // Characters above U+FFFF are written as their UTF-16 surrogate pair.
  EXPECT_NE(bytes.find("<62> <D83DDE00>"), std::string::npos);
  std::vector<std::pair<int32_t, char32_t>> many;
  // A bfchar block may hold at most 100 entries, so 250 entries must be split into blocks of 100,
  // 100 and 50.
  for (int i = 1; i <= 250; ++i) many.emplace_back(i, char32_t(0x4E00 + i));
  const std::string blocks = BuildToUnicodeCMap(many, 4);
  EXPECT_NE(blocks.find("100 beginbfchar"), std::string::npos);
  EXPECT_NE(blocks.find("50 beginbfchar"), std::string::npos);
  size_t count = 0;
  for (size_t p = 0; (p = blocks.find("endbfchar", p)) != std::string::npos; ++p) ++count;
  EXPECT_EQ(count, 3u);
}

TEST(FontPieces, SubsetProgramDirectory) {
  TFontOptions options;
  options.Embedding = options.Subsetting = true;
  TTrueTypeFont font(options, 1, kDejaVu);
  ASSERT_TRUE(font.IsUsable());
  const std::string program = font.BuildSubset({font.GlyphOf(U'A')});
  std::vector<uint8_t> bytes(program.begin(), program.end());
  // Starts at offset 4, behind the version field, so that the first word read is the table count.
  TFontReader r(bytes, 4);
  const uint16_t n = r.ReadWordBE();
  // DejaVu has cvt, fpgm and prep: all twelve tables.
  EXPECT_EQ(n, 12);
  // The largest power of two not above 12 is 8, so searchRange is 8 * 16 = 128, entrySelector is
  // log2(8) = 3 and rangeShift is 12 * 16 - 128 = 64.
  EXPECT_EQ(r.ReadWordBE(), 128);  // searchRange
  EXPECT_EQ(r.ReadWordBE(), 3);    // entrySelector
  EXPECT_EQ(r.ReadWordBE(), 64);   // rangeShift
  std::string tags;
  // The first table follows the 12-byte header and the 16-byte directory entries: 12 + 16 * 12 =
  // 204.
  uint32_t expectedOffset = 12 + 16 * n;
  for (uint16_t i = 0; i < n; ++i) {
    tags += r.ReadFixedString(4) + ",";
    // Passes over the checksum. The two reads that follow are offset and then length, and their
    // order matters because each one moves the reader.
    r.SkipBytes(4);
    EXPECT_EQ(r.ReadLongBE(), expectedOffset);
    // Tables are padded to a multiple of four, so one of 54 bytes moves the next offset by 56. No
    // gaps or overlaps are allowed.
    expectedOffset += (r.ReadLongBE() + 3) & ~3u;
  }
  // Directory entries must be sorted by tag for a binary search. Byte order puts the capitals of
  // OS/2 first, and "cvt " needs its space to fill four bytes.
  EXPECT_EQ(tags, "OS/2,cmap,cvt ,fpgm,glyf,head,hhea,hmtx,loca,maxp,name,prep,");
  EXPECT_EQ(program.size(), expectedOffset);
  EXPECT_LT(program.size(), std::vector<uint8_t>(font.FileData).size() / 2);
}

class FontMeasures : public ::testing::Test {
protected:
  void SetUp() override { Environment(); }
};

TEST_F(FontMeasures, WindowsCodesAreMeasuredByTheirCharacters) {
  auto w = TPDFWriter::CreateInMemory();
  // Helvetica's AFM widths: eacute 556 (not Oslash's 778 at code 233 of the
  // standard encoding), Euro 556, quoteright 222, endash 556.
  TPDFFont* helv = GetFont(*w, AddFont(*w, "Helvetica", 9, ""));
  const std::pair<char32_t, int> widths[] = {{U'é', 556}, {U'€', 556}, {U'’', 222}, {U'–', 556}, {U'A', 667}};
  for (auto [c, width] : widths) EXPECT_EQ(helv->GetCharWidth(c), width) << uint32_t(c);
  // The code is the Windows-1252 byte and not the code point: the euro sign U+20AC becomes 0x80.
  EXPECT_EQ(helv->MapChar(U'€'), 0x80);
  EXPECT_EQ(helv->MapChar(U'’'), 0x92);
  EXPECT_EQ(helv->MapChar(U'é'), 0xE9);
  EXPECT_FALSE(helv->IsComposite());

  TPDFFont* sans = GetFont(*w, AddFont(*w, kDejaVu, 9, ""));
  // Mode 1 makes a composite font that does not go through Windows-1252 codes, so its widths serve
  // as the reference for the simple font.
  TPDFFont* wide = GetFont(*w, AddFont(*w, kDejaVu, 1, ""));
  EXPECT_EQ(sans->MapChar(U'€'), 0x80);
  for (char32_t c : {U'€', U'’', U'–', U'é'}) {
    EXPECT_EQ(sans->GetCharWidth(c), wide->GetCharWidth(c)) << uint32_t(c);
    // Rules out that both fonts agree only because both report a missing or zero width.
    EXPECT_GT(sans->GetCharWidth(c), 200) << uint32_t(c);
  }
  TFontBox box;
  sans->GetCharBBox(U'A', box);
  // Elements 0 and 2 are the left and right edges, and element 3 is the top.
  EXPECT_GT(box[2], box[0]);
  EXPECT_GT(box[3], 600);
}

TEST_F(FontMeasures, SymbolFontCodesFindTheirPrivateUseGlyphs) {
  tessatest::TempFolder out;
  const std::string symbol = out / "symbol.ttf";
  // The script replaces the cmap with a single Windows symbol subtable (platform 3, encoding 0)
  // that maps 0xF000 plus each code from 0x20 to 0x7E. The plain code of a letter no longer finds
  // a glyph by itself.
  const tessatest::RunResult made = RunPython(
      "import sys\nfrom fontTools.ttLib import TTFont\nfrom fontTools.ttLib.tables._c_m_a_p import cmap_format_4\n"
      "f = TTFont(sys.argv[1])\nbest = f.getBestCmap()\nc = cmap_format_4(4)\n"
      "c.platformID, c.platEncID, c.language = 3, 0, 0\n"
      "c.cmap = {0xF000 + i: best[i] for i in range(0x20, 0x7F)}\nf['cmap'].tables = [c]\nf.save(sys.argv[2])\n",
      {kDejaVu, symbol});
  ASSERT_EQ(made.code, 0) << made.output;
  auto w = TPDFWriter::CreateInMemory();
  TPDFFont* f = GetFont(*w, AddFont(*w, symbol, 10, "embedding=true, subsetting=true"));
  TPDFFont* plain = GetFont(*w, AddFont(*w, kDejaVu, 10, ""));
  // A plain letter and its private-use form both map to the low byte, so U+F042 gives 0x42, the
  // same code as B.
  EXPECT_EQ(f->MapChar(U'A'), 0x41);
  EXPECT_EQ(f->MapChar(char32_t(0xF042)), 0x42);
  // Equal widths show that code 0x41 reached the glyph stored at 0xF041.
  EXPECT_EQ(f->GetCharWidth(U'A'), plain->GetCharWidth(U'A'));
  EXPECT_EQ(f->GetCharWidth(U'W'), plain->GetCharWidth(U'W'));
  // Font 0 is the symbol font, as it was added first. The plain font is never put on a page, which
  // is why pdffonts must list just one row.
  AddTextPage(*w, {{0, U"AB"}});
  const std::string pdf = out / "symbol.pdf";
  SaveTo(*w, pdf);
  EXPECT_EQ(tessatest::Run({"/usr/bin/qpdf", "--check", pdf}).code, 0);
  auto rows = PdfFonts(pdf);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Type, "TrueType");
  EXPECT_EQ(rows[0].Sub, "yes");
}

TEST_F(FontMeasures, CodePointsBeyondTheBasicPlane) {
  // U+20B9F, a character of CJK Extension B in the Japanese font.
  auto w = TPDFWriter::CreateInMemory();
  const int n = AddFont(*w, "NotoSansCJKjp-Regular", 1, "embedding=true, subsetting=true");
  TPDFFont* f = GetFont(*w, n);
  // Glyph 0 stands for a missing character. Cut to 16 bits, U+20B9F would turn into U+0B9F, a
  // different character.
  EXPECT_NE(f->MapChar(U'\U00020B9F'), 0);
  EXPECT_GT(f->GetCharWidth(U'\U00020B9F'), 500);
  AddTextPage(*w, {{n, U"\U00020B9Fる"}});
  tessatest::TempFolder out;
  const std::string pdf = out / "ext-b.pdf";
  SaveTo(*w, pdf);
  EXPECT_NE(PdfText(pdf).find("\U00020B9Fる"), std::string::npos) << PdfText(pdf);
}

}  // namespace
}  // namespace pdfcore

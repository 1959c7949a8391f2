/*
 * Checks the resources built into the program: metrics and font programs of the standard fonts,
 * the CID maps and the colour profiles. Each is fetched by name through Res and tested at fixed
 * offsets for its format. The font programs are also written to a temporary folder and read by an
 * outside tool.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "pdf/base/DataTypes_unit.h"
#include "pdf/base/LibResources_unit.h"
#include "platform/ids.h"
#include "tests/support/TestSupport.h"

using namespace pdfbase;

namespace {
// A resource that is not found becomes an empty string, which the size checks then report.
std::string Res(const std::string& name) {
  auto r = FindLibResource(name);
  return r ? std::string(r->begin(), r->end()) : std::string();
}
// A table is needed because the names follow no single rule: ZapfDingbats is stored under ZAPF. An
// unknown name gives an empty string, which the caller asserts against.
std::string ResourceStem(const std::string& psname) {
  static const std::pair<const char*, const char*> stems[] = {
      {"Courier", "COURIER"}, {"Courier-Bold", "COURIER_BOLD"},
      {"Courier-BoldOblique", "COURIER_BOLD_OBLIQUE"}, {"Courier-Oblique", "COURIER_OBLIQUE"},
      {"Helvetica", "HELVETICA"}, {"Helvetica-Bold", "HELVETICA_BOLD"},
      {"Helvetica-Oblique", "HELVETICA_OBLIQUE"}, {"Helvetica-BoldOblique", "HELVETICA_BOLD_OBLIQUE"},
      {"Symbol", "SYMBOL"}, {"Times-Roman", "TIMES_ROMAN"}, {"Times-Bold", "TIMES_BOLD"},
      {"Times-BoldItalic", "TIMES_BOLD_ITALIC"}, {"Times-Italic", "TIMES_ITALIC"},
      {"ZapfDingbats", "ZAPF"}};
  for (auto& [n, s] : stems)
    if (psname == n) return s;
  return {};
}
}  // namespace

TEST(LibResources, StandardFontsCarryTheirPostScriptNames) {
  platform::ids::TempDir dir("cff");
  for (const char* name : kStandardFontNames) {
    std::string stem = ResourceStem(name);
    ASSERT_FALSE(stem.empty()) << name;
    std::string afm = Res(stem + "_AFM"), cff = Res(stem + "_CFF");
    EXPECT_EQ(afm.rfind("StartFontMetrics", 0), 0u) << name;
    // The line feeds on both sides force a whole-line match, so Courier cannot pass on the line of
    // Courier-Bold.
    EXPECT_NE(afm.find("\nFontName " + std::string(name) + "\n"), std::string::npos) << name;
    ASSERT_GE(cff.size(), 4u);
    // The length 3 keeps the zero byte in the literal. The fourth header byte is the offset size,
    // which may differ between fonts, so it is taken from the data itself.
    EXPECT_EQ(cff.substr(0, 4), std::string("\x01\x00\x04", 3) + cff[3]) << name;
    // An independent font reader must accept the program under its new name.
    std::string path = dir / (std::string(name) + ".cff");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // tool opens it.
    std::ofstream(path, std::ios::binary) << cff;
    EXPECT_EQ(tessatest::Run({"/usr/bin/fc-scan", "--format", "%{postscriptname}", path}).output, name);
  }
}

TEST(LibResources, CidMapsAndProfiles) {
  for (const char* m : {"map_cns1", "map_gb1", "map_japan1", "map_korea1"}) {
    std::string s = Res(m);
    ASSERT_GT(s.size(), 6u * 10000) << m;
    // Each CID has a record of four hex digits and CR LF, so CID n starts at byte 6 * n, and one
    // odd-sized record would shift all that follow.
    EXPECT_EQ(s.size() % 6, 0u) << m;
    EXPECT_EQ(s.substr(0, 6), "0000\r\n") << m;
    for (size_t i = 0; i < s.size(); i += 6) {
      ASSERT_TRUE(isxdigit(s[i]) && isxdigit(s[i + 3]) && s[i + 4] == '\r' && s[i + 5] == '\n') << m << " " << i;
      ASSERT_FALSE(islower(s[i]) || islower(s[i + 1]) || islower(s[i + 2]) || islower(s[i + 3]));
    }
  }
  // CID 34 of Adobe-Japan1 is "A".
  EXPECT_EQ(Res("MAP_JAPAN1").substr(34 * 6, 4), "0041");
  struct Profile {
    const char* name;
    const char* space;
  } profiles[] = {{"grayicc", "GRAY"}, {"rgbicc", "RGB "}, {"cmykicc", "CMYK"}};
  for (const auto& p : profiles) {
    std::string s = Res(p.name);
    ASSERT_GT(s.size(), 128u);
    // The profile header is 128 bytes long, with its signature at 36 and the colour space at 16,
    // padded with a blank to four characters as in "RGB ".
    EXPECT_EQ(s.substr(36, 4), "acsp") << p.name;
    EXPECT_EQ(s.substr(16, 4), p.space) << p.name;
  }
}

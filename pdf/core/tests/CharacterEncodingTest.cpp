/*
 * Checks the glyph name list in both directions and the loading of CID-to-Unicode map files into
 * forward and reverse tables. The glyph tests go straight to the built-in rows and names. The map
 * tests write small files into a folder of their own, which the fixture makes before a test and
 * removes after it. The last test reads an installed poppler-data map and is skipped without one.
 */
#include "pdf/core/CharacterEncoding_unit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pdf/base/DataTypes_unit.h"

namespace pdfcore {
namespace {

// Case counts: "Aacute" has a value, while "AACUTE" gives 0 just as an unknown or empty name does.
TEST(GlyphList, NamesToValues) {
  struct Case {
    const char* name;
    uint16_t value;
  } cases[] = {
      {"A", 0x0041},          {"AE", 0x00C6},        {"Aacute", 0x00C1},
      {"AEsmall", 0xF7E6},    {"afii57409", 0x0621}, {"hamzaarabic", 0x0621},
      {"space", 0x0020},      {"a1", 0x2701},        {"a191", 0x27BE},
      {"aacute", 0x00E1},     {"AACUTE", 0},         {"notaglyphname", 0},
      {"", 0},                {"dalethatafpatah", 0x05D3},  // a sequence: its first value
  };
  for (const Case& c : cases) EXPECT_EQ(GlyphNameToUnicode(c.name), c.value) << c.name;
}

// 0x0621 has two names in the test above; the way back gives only "afii57409". A value without a
// name gives "".
TEST(GlyphList, ValuesToFirstNames) {
  struct Case {
    uint16_t value;
    const char* name;
  } cases[] = {{0x0041, "A"}, {0x0020, "space"}, {0x0621, "afii57409"}, {0x2701, "a1"}, {0x0378, ""}};
  for (const Case& c : cases) EXPECT_EQ(UnicodeToGlyphName(c.value), c.name) << c.value;
}

TEST(GlyphList, RowsAreWholeAndLookupsStopAfterSixNames) {
  auto rows = GlyphListRows();
  auto names = GlyphListNames();
  ASSERT_GT(rows.size(), 3500u);
  EXPECT_GT(names.size(), 4400u);
  int longRows = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_GT(rows[i].NameCount, 0);
    // A row owns the names from FirstName up to FirstName + NameCount, a range that must stay
    // inside the shared name array.
    ASSERT_LE(size_t(rows[i].FirstName) + rows[i].NameCount, names.size());
    // First names must rise strictly from row to row; the string_view makes this a comparison of
    // text instead of pointers.
    if (i > 0) {
      EXPECT_LT(std::string_view(names[rows[i - 1].FirstName]), names[rows[i].FirstName]);
    }
    if (rows[i].NameCount > kGlyphNamesLookedAt) {
      ++longRows;
      // Index 5 is the sixth name and still found; index 6 is in the list, yet its lookup gives 0.
      EXPECT_EQ(GlyphNameToUnicode(names[rows[i].FirstName + 5]), rows[i].Unicode);
      EXPECT_EQ(GlyphNameToUnicode(names[rows[i].FirstName + 6]), 0) << names[rows[i].FirstName + 6];
    }
  }
  EXPECT_GT(longRows, 10);
}

class CIDMapFile : public ::testing::Test {
protected:
  // The test's name in the path keeps tests of this fixture out of each other's folders.
  std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                               ("cidmap-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Writes to the same path each time, so a second call replaces the map of the first.
  std::string Write(const std::string& text) {
    auto path = (dir_ / "map.cidToUnicode").string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

TEST_F(CIDMapFile, BothDirections) {
  // CID 3 repeats CID 1's value; a value beyond 16 bits cannot be held.
  std::string file = Write("0000\r\n0041\r\n3042\r\n0041\r\n1D400\n00e9\n");
  charsMapTbl forward = LoadCIDToUnicode(file);
  // Six lines give seven elements, the last an added 0; 1D400 becomes 0 but keeps its place, so
  // 00e9 stays CID 5.
  EXPECT_EQ(forward, (charsMapTbl{0x0000, 0x0041, 0x3042, 0x0041, 0x0000, 0x00E9, 0}));
  charsMapTbl reverse = LoadUnicodeToCID(file);
  // The table ends at the greatest value, 0x3042, hence 0x3043 elements.
  ASSERT_EQ(reverse.size(), 0x3043u);
  EXPECT_EQ(reverse[0x41], 1);  // the first CID of a value wins
  EXPECT_EQ(reverse[0xE9], 5);
  EXPECT_EQ(reverse[0x3042], 2);
  EXPECT_EQ(reverse[0x42], 0);
}

TEST_F(CIDMapFile, MissingAndBadFiles) {
  EXPECT_TRUE(LoadCIDToUnicode((dir_ / "none").string()).empty());
  EXPECT_TRUE(LoadUnicodeToCID((dir_ / "none").string()).empty());
  // The bad lines are one without hex digits, an empty one between others, and one of nine digits.
  for (const char* text : {"0041\nxyz\n", "0041\n\n0042\n", "0041\n123456789\n"}) {
    std::string file = Write(text);
    EXPECT_THROW(LoadCIDToUnicode(file), pdfbase::EPDFError) << text;
    EXPECT_THROW(LoadUnicodeToCID(file), pdfbase::EPDFError) << text;
  }
}

TEST_F(CIDMapFile, LongFilesAreCutToTheMap) {
  std::string text;
  for (int i = 0; i < 70000; ++i) text += "FFFF\n";
  std::string file = Write(text);
  // Lines beyond kMaxCharsMap are dropped without an error.
  EXPECT_EQ(LoadCIDToUnicode(file).size(), kMaxCharsMap);
  EXPECT_TRUE(LoadUnicodeToCID(file).empty());  // FFFF has no place in the reverse map
}

TEST(CIDMap, CarriedMapHasOneElementPerLinePlusOne) {
  const std::string file = "/usr/share/poppler/cidToUnicode/Adobe-Korea1";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "poppler-data is not installed";
  size_t lines = 0;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) ++lines;
  charsMapTbl map = LoadCIDToUnicode(file);
  EXPECT_EQ(map.size(), lines + 1);
  EXPECT_EQ(map.back(), 0);
}

}  // namespace
}  // namespace pdfcore

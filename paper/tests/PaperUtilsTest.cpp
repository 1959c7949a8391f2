/*
 * Checks the paper table and its look-ups against two tab-separated fixtures and a few cases
 * written out by hand. ReadTsv loads a fixture as rows of text cells, and the tests convert the
 * cells and compare them with what the public functions return. The sizes therefore stand both in
 * the table and in papers.tsv, and a changed size has to be changed in both.
 */
#include "paper/PaperUtils.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Rows of a tab-separated fixture; lines starting with '#' are comments.
std::vector<std::vector<std::string>> ReadTsv(const std::string& relative) {
  std::ifstream in(std::string(TESSA_SOURCE_DIR) + "/paper/tests/data/" + relative);
  // An EXPECT records the failure and goes on, since a fatal ASSERT cannot be used in a function
  // that returns a value. A missing fixture comes back as no rows.
  EXPECT_TRUE(in.good()) << relative;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::stringstream ss(line);
    // A tab at the very end of a line adds no empty cell, so a row with a blank last column comes
    // back one cell short.
    std::string cell;
    while (std::getline(ss, cell, '\t')) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

TEST(PaperTable, EveryRowMatchesFixture) {
  auto rows = ReadTsv("papers.tsv");
  ASSERT_EQ(rows.size(), paper::PapersSizes.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + rows[i][0]);
    // Must stop the test here, because the lines below index all four cells.
    ASSERT_EQ(rows[i].size(), 4u);
    // The fixture's own number has to equal the position, which pins the row order that look-ups
    // by number rely on.
    EXPECT_EQ(std::stoul(rows[i][0]), i);
    // The right side is a std::string, so this compares the text and not the addresses.
    EXPECT_EQ(paper::PapersSizes[i].Name, rows[i][1]);
    EXPECT_EQ(paper::PapersSizes[i].Width, std::stoi(rows[i][2]));
    EXPECT_EQ(paper::PapersSizes[i].Height, std::stoi(rows[i][3]));
  }
}

// Every row is found by its own name, in upper and lower case, unless an
// earlier row carries the same name (none does).
TEST(PaperTable, LookupByNameFindsEveryRow) {
  for (const auto& row : ReadTsv("papers.tsv")) {
    std::string lower = row[1];
    // The cast keeps the argument in range for tolower, which is undefined for negative char
    // values.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(paper::PaperWidthByName(row[1]), std::stoi(row[2])) << row[1];
    EXPECT_EQ(paper::PaperHeightByName(lower), std::stoi(row[3])) << lower;
  }
}

TEST(PaperTable, LookupByIndexStopsBeforeLastRow) {
  auto rows = ReadTsv("papers.tsv");
  for (int i = 0; i <= 141; ++i) {
    EXPECT_EQ(paper::PaperWidthByIndex(i), std::stoi(rows[i][2])) << i;
    EXPECT_EQ(paper::PaperHeightByIndex(i), std::stoi(rows[i][3])) << i;
  }
  // 142 is a real row that is withheld from number look-ups, and 143 is the first one past the
  // table. The smallest int is written as a subtraction because 2147483648 does not fit an int.
  for (int i : {142, 143, -1, 1000, -2147483647 - 1}) {
    EXPECT_EQ(paper::PaperWidthByIndex(i), 612) << i;
    EXPECT_EQ(paper::PaperHeightByIndex(i), 792) << i;
  }
}

TEST(PaperTable, NameLookupCases) {
  struct Case {
    const char* name;
    int width;
    int height;
  } cases[] = {
      {"a4", 595, 842},
      {"A4", 595, 842},
      {"ARCH E1", 2160, 3024},
      {"TABLOID ", 612, 792},  // trailing blank: not found
      {"", 612, 792},
      {"24\" X 48\"", 1728, 3456},
      {"24 x 48", 612, 792},  // the inch mark counts
      {"NOTE", 864, 792},
      {"A3 EXTRA TRANSVERSE", 595, 1190},
  };
  for (const auto& c : cases) {
    // The quotes in the failure message make a trailing blank or an empty name visible.
    EXPECT_EQ(paper::PaperWidthByName(c.name), c.width) << '"' << c.name << '"';
    EXPECT_EQ(paper::PaperHeightByName(c.name), c.height) << '"' << c.name << '"';
  }
}

TEST(PaperTable, WordPaperSizeMatchesFixture) {
  auto rows = ReadTsv("word_paper_codes.tsv");
  ASSERT_EQ(rows.size(), 41u);
  for (const auto& row : rows)
    EXPECT_EQ(paper::PaperIndexToWordPaperSize(std::stoi(row[0])), std::stoi(row[1])) << row[0];
  // 0 and 42 are the nearest codes outside the range; 118 is a valid paper row without a Word
  // constant.
  for (int code : {0, 42, -1, 118, 256}) EXPECT_EQ(paper::PaperIndexToWordPaperSize(code), -1) << code;
}

}  // namespace

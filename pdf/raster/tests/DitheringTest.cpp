// Dithering checked against values worked out by hand from the method tables.
#include "pdf/raster/Dithering_unit.h"
#include "pdf/raster/tests/raster_test_support.h"

using namespace pdfraster;

namespace {

TEST(Dithering, BayerMatrixEntries) {
  const int m4[4][4] = {{0, 12, 3, 15}, {8, 4, 11, 7}, {2, 14, 1, 13}, {10, 6, 9, 5}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(BayerValue(r, c, 2), m4[r][c]) << r << "," << c;
  const int row0[8] = {0, 48, 12, 60, 3, 51, 15, 63}, row1[8] = {32, 16, 44, 28, 35, 19, 47, 31};
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(BayerValue(0, c, 3), row0[c]);
    EXPECT_EQ(BayerValue(1, c, 3), row1[c]);
  }
}

TEST(Dithering, WhiteBayer4x4LeavesOneBlackPixelPerTile) {
  TBytes white(4 * 4, 255);
  // 255 >> 4 is 15, not above entry 15 at row 0, column 3.
  EXPECT_EQ(DitherGray(white, 4, 4, dmBayer4x4), (TBytes{0xE0, 0xF0, 0xF0, 0xF0}));
}

TEST(Dithering, BlackStaysBlackAndWhiteWhiteForEveryMethod) {
  for (int method = 1; method <= 10; ++method) {
    TBytes black(16 * 16, 0);
    EXPECT_EQ(DitherGray(black, 16, 16, method), TBytes(2 * 16, 0)) << method;
    if (method == dmBayer4x4 || method == dmBayer8x8) continue;  // see the matrix's top entry
    TBytes white(16 * 16, 255);
    EXPECT_EQ(DitherGray(white, 16, 16, method), TBytes(2 * 16, 0xFF)) << method;
  }
}

TEST(Dithering, ClusterTableIsReadRowByColumn) {
  // Gray 100 against entries x 14: entries up to 7 turn white. Output row y
  // reads table column y down the table rows x.
  TBytes gray(6 * 2, 100);
  EXPECT_EQ(DitherGray(gray, 6, 2, dmCluster6x6), (TBytes{0x0C, 0x1C}));
}

TEST(Dithering, ErrorDiffusionByHand) {
  struct Case {
    const char* name;
    int method;
    TBytes source;
    int width, height;
    TBytes diffused;
    TBytes bits;
  };
  const Case cases[] = {
      // 128 is black, error 128; right neighbour gains 128 * 7 / 16 = 56.
      {"floyd right", dmFloyd, {128, 0}, 2, 1, {128, 56}, {0x00}},
      // 155 is white, error -100; -700 / 16 truncates to -43.
      {"floyd negative", dmFloyd, {155, 100}, 2, 1, {155, 57}, {0x80}},
      // Width 1: only pixels below get error.
      {"floyd column", dmFloyd, {128, 0, 0}, 1, 3, {128, 40, 12}, {0, 0, 0}},
      {"jarvis column", dmJarvis, {128, 0, 0}, 1, 3, {128, 18, 15}, {0, 0, 0}},
      {"stucki column", dmStucki, {128, 0, 0}, 1, 3, {128, 24, 16}, {0, 0, 0}},
      {"burkes column", dmBurkes, {128, 0, 0}, 1, 3, {128, 32, 8}, {0, 0, 0}},
      {"sierra column", dmSierra, {128, 0, 0}, 1, 3, {128, 20, 15}, {0, 0, 0}},
      // 250 is white, error -5; -35 / 16 truncates to -2.
      {"floyd clamp", dmFloyd, {250, 255}, 2, 1, {250, 253}, {0xC0}},
  };
  for (const auto& c : cases) {
    TBytes buffer = c.source;
    EXPECT_EQ(DitherGray(buffer, c.width, c.height, c.method), c.bits) << c.name;
    EXPECT_EQ(buffer, c.diffused) << c.name;
  }
}

TEST(Dithering, WidthNineGivesTwoBytesAndWordsPickMethods) {
  TBytes white(9, 255);
  EXPECT_EQ(DitherGray(white, 9, 1, dmFloyd), (TBytes{0xFF, 0x80}));
  EXPECT_EQ(DitherMethodFromWord("floyd"), dmFloyd);
  EXPECT_EQ(DitherMethodFromWord("FLOYD"), dmFloyd);
  EXPECT_EQ(DitherMethodFromWord("cluster16x16"), dmCluster16x16);
  EXPECT_EQ(DitherMethodFromWord("nonsense"), dmSierra);
  EXPECT_EQ(DitherMethodFromWord(""), dmSierra);
  TBytes one{0};
  EXPECT_THROW(DitherGray(one, 1, 1, 11), pdfbase::EPDFError);
}

}  // namespace

// Old-style JPEG TIFF pages (compression 6) built by hand around a JPEG made
// by ImageMagick: the orientation tag turns the picture upright.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "pdf/raster/TIFFImage_unit.h"
#include "platform/ids.h"
#include "tests/support/TestSupport.h"

using namespace pdfraster;

namespace {

std::string ReadAll(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A little-endian one-page TIFF whose only strip is the whole JPEG
// interchange stream, pointed at by the old JPEG tags too.
std::string OldJpegTiff(const std::string& jpeg, int width, int height, int orientation) {
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  const uint32_t dataAt = 8 + 2 + 13 * 12 + 4;
  const uint32_t length = uint32_t(jpeg.size());
  const Entry entries[] = {{256, 3, uint32_t(width)}, {257, 3, uint32_t(height)}, {258, 3, 8}, {259, 3, 6},
                           {262, 3, 1},  // min-is-black
                           {273, 4, dataAt}, {274, 3, uint32_t(orientation)}, {277, 3, 1},
                           {278, 3, uint32_t(height)}, {279, 4, length}, {512, 3, 1}, {513, 4, dataAt},
                           {514, 4, length}};
  std::string out("II*\0\x08\0\0\0", 8);
  auto put = [&out](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(char(v >> (8 * i)));
  };
  put(13, 2);
  for (const Entry& e : entries) {
    put(e.tag, 2);
    put(e.type, 2);
    put(1, 4);
    put(e.value, e.type == 3 ? 2 : 4);
    if (e.type == 3) put(0, 2);
  }
  put(0, 4);
  return out + jpeg;
}

TEST(OldJpegTiff, OrientationTurnsThePage) {
  platform::ids::TempDir dir("ojpeg");
  // 32 x 16, left half black, right half white.
  const std::string jpg = dir.path() + "half.jpg";
  ASSERT_EQ(tessatest::Run({"/usr/bin/convert", "-size", "32x16", "xc:white", "-fill", "black", "-draw",
                            "rectangle 0,0 15,15", "-colorspace", "Gray", "-quality", "95", jpg})
                .code,
            0);
  const std::string jpeg = ReadAll(jpg);
  ASSERT_FALSE(jpeg.empty());
  struct Case {
    int orientation;
    int width, height;
    bool topBlack;  // where the left half goes
  } cases[] = {{1, 32, 16, false}, {6, 16, 32, true}, {8, 16, 32, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const std::string tif = dir.path() + "o" + std::to_string(c.orientation) + ".tif";
    std::ofstream(tif, std::ios::binary) << OldJpegTiff(jpeg, 32, 16, c.orientation);
    TTIFFImage image;
    image.LoadFromFile(tif);
    const auto& p = image.Properties;
    ASSERT_EQ(p.Width, c.width);
    ASSERT_EQ(p.Height, c.height);
    EXPECT_EQ(p.Compression, icOJPEG);
    const size_t bpp = p.BitsPerPixel / 8, bpl = image.BytesPerLine();
    ASSERT_GE(bpp, 1u);
    auto at = [&](int x, int y) { return int(image.Pixels[size_t(y) * bpl + size_t(x) * bpp]); };
    if (c.orientation == 1) {
      EXPECT_LT(at(4, 8), 60);
      EXPECT_GT(at(28, 8), 200);
    } else {
      // (8, 4) lies in the top half, (8, 28) in the bottom half.
      EXPECT_EQ(at(8, 4) < 60, c.topBlack);
      EXPECT_EQ(at(8, 28) < 60, !c.topBlack);
      EXPECT_EQ(at(8, 4) > 200, !c.topBlack);
    }
  }
}

}  // namespace

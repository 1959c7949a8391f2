// Metafile pictures written byte by byte (a red rectangle over the left half
// of a 96 x 48 pixel picture) load at their own size.
#include <gtest/gtest.h>

#include <fstream>

#include "pdf/raster/BMPImage_unit.h"
#include "platform/ids.h"

using namespace pdfraster;

namespace {

struct Bytes {
  std::string s;
  Bytes& w16(int v) { s.push_back(char(v)); s.push_back(char(v >> 8)); return *this; }
  Bytes& w32(uint32_t v) { return w16(int(v & 0xFFFF)).w16(int(v >> 16)); }
};

std::string Wmf() {
  Bytes rec;
  auto record = [&rec](uint16_t fn, std::initializer_list<int> params) {
    rec.w32(uint32_t(3 + params.size())).w16(fn);
    for (int p : params) rec.w16(p);
  };
  record(0x020B, {0, 0});                      // window origin
  record(0x020C, {48, 96});                    // window extent
  record(0x02FC, {0, 0x00FF, 0x0000, 0});      // solid red brush
  record(0x012D, {0});
  record(0x02FA, {5, 0, 0, 0, 0});             // null pen
  record(0x012D, {1});
  record(0x041B, {48, 48, 0, 0});              // rectangle bottom, right, top, left
  record(0x0000, {});
  Bytes out;
  // Placeable header: 96 units per inch, 96 x 48 units.
  out.w32(0x9AC6CDD7).w16(0).w16(0).w16(0).w16(96).w16(48).w16(96).w32(0);
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(uint8_t(out.s[i]) | uint8_t(out.s[i + 1]) << 8);
  out.w16(sum);
  const uint32_t words = uint32_t(9 + rec.s.size() / 2);
  out.w16(1).w16(9).w16(0x0300).w32(words).w16(2).w32(8).w16(0);
  return out.s + rec.s;
}

std::string Emf() {
  Bytes rec;
  rec.w32(39).w32(24).w32(1).w32(0).w32(0x000000FF).w32(0);  // solid red brush as object 1
  rec.w32(37).w32(12).w32(1);
  rec.w32(37).w32(12).w32(0x80000008);                     // stock null pen
  rec.w32(43).w32(24).w32(0).w32(0).w32(47).w32(47);       // rectangle
  rec.w32(14).w32(20).w32(0).w32(16).w32(20);              // end of file
  Bytes head;
  const uint32_t total = uint32_t(88 + rec.s.size());
  head.w32(1).w32(88);
  head.w32(0).w32(0).w32(95).w32(47);           // bounds, pixels
  head.w32(0).w32(0).w32(2540).w32(1270);       // frame, hundredths of a millimetre
  head.w32(0x464D4520).w32(0x10000).w32(total).w32(6).w16(2).w16(0);
  head.w32(0).w32(0).w32(0);                    // description, palette
  head.w32(960).w32(480).w32(254).w32(127);     // reference device: 96 pixels per inch
  return head.s + rec.s;
}

TEST(Metafiles, RectangleLoadsAtTheMetafileSize) {
  platform::ids::TempDir dir("metafile");
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {{"rect.wmf", Wmf()}, {"rect.emf", Emf()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.path() + c.name;
    std::ofstream(file, std::ios::binary) << c.data;
    TBMPImage image;
    image.LoadFromFile(file);
    const auto& p = image.Properties;
    ASSERT_EQ(p.Width, 96);
    ASSERT_EQ(p.Height, 48);
    ASSERT_EQ(p.ColorKind, ckRGB);
    auto pixel = [&](int x, int y) {
      const uint8_t* px = image.Pixels.data() + (size_t(y) * 96 + size_t(x)) * 3;
      return std::tuple<int, int, int>(px[2], px[1], px[0]);  // red, green, blue
    };
    EXPECT_EQ(pixel(20, 24), std::make_tuple(255, 0, 0));
    EXPECT_EQ(pixel(80, 24), std::make_tuple(255, 255, 255));
  }
  // Something that is no metafile fails with an error.
  std::ofstream(dir.path() + "bad.wmf", std::ios::binary) << "no metafile here at all";
  TBMPImage image;
  EXPECT_ANY_THROW(image.LoadFromFile(dir.path() + "bad.wmf"));
}

}  // namespace

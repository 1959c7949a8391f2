// Metafile pictures written byte by byte (a red rectangle over the left half
// of a 96 x 48 pixel picture) load at their own size; their text is drawn in
// the character sets their font records name.
#include <gtest/gtest.h>

#include <fstream>

#include "pdf/raster/BMPImage_unit.h"
#include "pdf/raster/ImageTools_unit.h"
#include "platform/ids.h"
#include "tests/support/TestSupport.h"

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

// An enhanced metafile of the records given, its header stating a picture of
// right x bottom pixels on a frame of hundredths of a millimetre, drawn on a
// reference device of 96 pixels per inch.
std::string EmfOf(const Bytes& rec, uint32_t right, uint32_t bottom, uint32_t frameRight, uint32_t frameBottom,
                  uint32_t records, uint16_t handles) {
  Bytes head;
  const uint32_t total = uint32_t(88 + rec.s.size());
  head.w32(1).w32(88);
  head.w32(0).w32(0).w32(right).w32(bottom);            // bounds, pixels
  head.w32(0).w32(0).w32(frameRight).w32(frameBottom);  // frame, hundredths of a millimetre
  head.w32(0x464D4520).w32(0x10000).w32(total).w32(records).w16(handles).w16(0);
  head.w32(0).w32(0).w32(0);                           // description, palette
  head.w32(960).w32(480).w32(254).w32(127);            // reference device: 96 pixels per inch
  return head.s + rec.s;
}

std::string Emf() {
  Bytes rec;
  rec.w32(39).w32(24).w32(1).w32(0).w32(0x000000FF).w32(0);  // solid red brush as object 1
  rec.w32(37).w32(12).w32(1);
  rec.w32(37).w32(12).w32(0x80000008);                     // stock null pen
  rec.w32(43).w32(24).w32(0).w32(0).w32(47).w32(47);       // rectangle
  rec.w32(14).w32(20).w32(0).w32(16).w32(20);              // end of file
  return EmfOf(rec, 95, 47, 2540, 1270, 6, 2);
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

// Text records whose fonts name character sets other than the ANSI one,
// each text given as the bytes of its set: what the picture's drawing holds
// is judged by Python's XML reader.
struct TText {
  uint8_t charSet;
  std::string bytes;
  bool spaced;  // with a spacing array (the player then draws it byte by byte)
};
const TText kTexts[] = {
    {128, "\x95\x81\x97\xd1\x8e\x7a", true},                // Shift-JIS
    {134, "\xd6\xd0\xce\xc4", false},                         // GB2312
    {136, "\xa4\xa4\xa4\xe5", true},                          // Big5
    {129, "\xc7\xd1\xb1\xdb", false},                         // Hangul
    {204, "\xcf\xf0\xe8\xe2\xe5\xf2", true},                // Cyrillic
    {161, "\xc1\xeb\xf6\xe1", false},                         // Greek
    {178, "\xe3\xd1\xcd\xc8\xc7", false},                    // Arabic
    {0, "Gr\xfc\xdf" "e a<b&c\x01", false},                   // ANSI, XML's own characters, a control
};
// What the drawing shows of them, in order.
const char kTextsShown[] = "\u666e\u6797\u65af\u4e2d\u6587\u4e2d\u6587\ud55c\uae00"
                           "\u041f\u0440\u0438\u0432\u0435\u0442\u0391\u03bb\u03c6\u03b1"
                           "\u0645\u0631\u062d\u0628\u0627Gr\u00fc\u00dfe a<b&c";

std::string WmfWithTexts() {
  Bytes rec;
  auto record = [&rec](uint16_t fn, const std::string& params) {
    rec.w32(uint32_t(3 + params.size() / 2)).w16(fn);
    rec.s += params;
  };
  auto words = [](std::initializer_list<int> values) {
    Bytes b;
    for (int v : values) b.w16(v);
    return b.s;
  };
  record(0x020B, words({0, 0}));
  record(0x020C, words({600, 2400}));
  int y = 40;
  for (const TText& t : kTexts) {
    // Each font takes the free object slot 0 and gives it back afterwards.
    std::string font = words({-40, 0, 0, 0, 400}) + std::string{0, 0, 0, char(t.charSet), 0, 0, 0, 0} +
                       std::string("Arial").append(27, '\0');
    record(0x02FB, font);
    record(0x012D, words({0}));
    std::string text = t.bytes;
    if (text.size() % 2) text.push_back('\0');
    const int n = int(t.bytes.size());
    if (t.spaced) {
      std::string dx;
      for (int i = 0; i < n; ++i) dx += words({40});
      record(0x0A32, words({y, 20, n, 0}) + text + dx);
    } else {
      record(0x0521, words({n}) + text + words({y, 20}));
    }
    record(0x01F0, words({0}));
    y += 70;
  }
  record(0x0000, "");
  Bytes out;
  out.w16(1).w16(9).w16(0x0300).w32(uint32_t(9 + rec.s.size() / 2)).w16(1).w32(64).w16(0);
  return out.s + rec.s;
}

std::string EmfWithTexts() {
  Bytes rec;
  auto record = [&rec](uint32_t type, const std::string& payload) {
    rec.w32(type).w32(uint32_t(8 + payload.size()));
    rec.s += payload;
  };
  auto longs = [](std::initializer_list<uint32_t> values) {
    Bytes b;
    for (uint32_t v : values) b.w32(v);
    return b.s;
  };
  auto font = [&](uint32_t index, uint8_t charSet) {
    std::string logfont = longs({uint32_t(-40), 0, 0, 0, 400}) + std::string{0, 0, 0, char(charSet), 0, 0, 0, 0};
    logfont += Bytes().w16('A').w16('r').w16('i').w16('a').w16('l').s;
    logfont.resize(320, '\0');  // the face, full and style names
    record(82, longs({index}) + logfont);
  };
  auto text = [&](int y, const std::string& bytes) {
    const uint32_t n = uint32_t(bytes.size());
    std::string s = bytes;
    s.resize((s.size() + 3) & ~size_t(3), '\0');
    std::string body = longs({0, 0, 800, 200, 1, 0x3F800000, 0x3F800000});  // bounds, mode, scales
    body += longs({20, uint32_t(y), n, 76, 0, 0, 0, 800, 200, uint32_t(76 + s.size())});
    body += s;
    for (uint32_t i = 0; i < n; ++i) body += longs({20});
    record(83, body);
  };
  font(1, 128);
  record(37, longs({1}));
  text(40, "\x95\x81\x97\xd1\x8e\x7a");  // Shift-JIS
  record(33, "");                           // saved with the Japanese font
  font(2, 204);
  record(37, longs({2}));
  text(90, "\xcc\xe8\xf0");              // Cyrillic
  record(34, longs({uint32_t(-1)}));        // back to the Japanese font
  text(140, "\x93\xfa\x96\x7b");        // Shift-JIS
  record(37, longs({0x8000000C}));          // the stock variable-pitch font: ANSI
  text(190, "Gr\xfc\xdf" "e ABC");
  record(14, longs({0, 16, 20}));
  return EmfOf(rec, 399, 249, 10583, 6614, 11, 3);
}
const char kEmfTextsShown[] = "\u666e\u6797\u65af\u041c\u0438\u0440\u65e5\u672cGr\u00fc\u00dfe ABC";

TEST(Metafiles, TextIsDrawnInTheCharacterSetItsFontNames) {
  platform::ids::TempDir dir("metafile");
  const std::string helper = EnsureImageTool(kMetafileToolName);
  const char kShown[] = R"PY(
import sys, xml.etree.ElementTree as E
print(''.join(e.text or '' for e in E.parse(sys.argv[1]).iter() if e.tag.split('}')[-1] == 'text'), end='')
)PY";
  struct Case {
    const char* name;
    std::string data;
    const char* shown;
  } cases[] = {{"texts.wmf", WmfWithTexts(), kTextsShown}, {"texts.emf", EmfWithTexts(), kEmfTextsShown}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.path() + c.name, svg = file + ".svg";
    std::ofstream(file, std::ios::binary) << c.data;
    const tessatest::RunResult played = tessatest::Run({helper, file, svg});
    ASSERT_EQ(played.code, 0) << played.output;
    const tessatest::RunResult read = tessatest::Run({"/usr/bin/python3", "-c", kShown, svg});
    ASSERT_EQ(read.code, 0) << read.output;
    EXPECT_EQ(read.output, c.shown);
    // The picture itself is played from that drawing.
    TBMPImage image;
    image.LoadFromFile(file);
    EXPECT_GT(image.Properties.Width, 0);
  }
}

}  // namespace

// Pictures of shapes some writers make: GIF image data whose LZW minimum
// code size lies above 8 decodes as ImageMagick decodes it; a WMF without
// the placeable header, whose text holds bytes of its code page and XML's
// own characters, plays; one that cannot be played says why.
#include <gtest/gtest.h>

#include "VrimgTestSupport.h"

namespace {

// GIFs of one picture (97 x 61, 256 colours, runs long enough to fill the
// LZW table) at several minimum code sizes, written by a plain LZW encoder;
// and WMFs without the placeable header.
const char kFixtures[] = R"PY(
import os, struct, sys
out = sys.argv[1]
def lzw(indices, size):
    clear = 1 << size; end = clear + 1
    def fresh(): return {(i,): i for i in range(clear)}
    table, nxt, width, codes, w = fresh(), end + 1, size + 1, [(clear, size + 1)], ()
    for k in indices:
        if w + (k,) in table:
            w += (k,); continue
        codes.append((table[w], width))
        if nxt < 4096:
            table[w + (k,)] = nxt
            if nxt == 1 << width and width < 12: width += 1
            nxt += 1
        else:
            codes.append((clear, width)); table, nxt, width = fresh(), end + 1, size + 1
        w = (k,)
    codes += [(table[w], width), (end, width)]
    bits = held = 0; data = bytearray()
    for c, n in codes:
        bits |= c << held; held += n
        while held >= 8: data.append(bits & 255); bits >>= 8; held -= 8
    if held: data.append(bits)
    blocks = b''.join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
    return bytes([size]) + blocks + b'\0'
def gif(name, size, interlace=False):
    w, h = 97, 61
    rows = [[((x // 6) * 3 + (y // 5) * 17 + (1 if x * y % 7 == 0 else 0)) % 256 for x in range(w)] for y in range(h)]
    if interlace:
        rows = [rows[y] for y in list(range(0, h, 8)) + list(range(4, h, 8)) + list(range(2, h, 4)) + list(range(1, h, 2))]
    palette = bytes(v for i in range(256) for v in (i * 7 % 256, i * 13 % 256, 255 - i))
    head = b'GIF89a' + struct.pack('<HHBBB', w, h, 0xF7, 0, 0) + palette
    desc = b',' + struct.pack('<HHHHB', 0, 0, w, h, 0x40 if interlace else 0)
    open(os.path.join(out, name), 'wb').write(head + desc + lzw([v for r in rows for v in r], size) + b';')
for size in (8, 9, 11, 12):
    gif('lzw%d.gif' % size, size)
gif('lzw11-interlaced.gif', 11, True)

def record(fn, payload): return struct.pack('<IH', 3 + len(payload) // 2, fn) + payload
def wmf(name, records):
    body = b''.join(records) + record(0, b'')
    head = struct.pack('<HHHIHIH', 1, 9, 0x300, 9 + len(body) // 2, 1, 64, 0)
    open(os.path.join(out, name), 'wb').write(head + body)
text = 'Gr\u00fc\u00dfe \u2022 a<b&c'.encode('cp1252')
font = struct.pack('<hhhhhBBBBBBBB', -40, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0) + b'Arial'.ljust(32, b'\0')
wmf('text.wmf', [record(0x20B, struct.pack('<hh', 0, 0)), record(0x20C, struct.pack('<hh', 200, 600)),
                 record(0x2FB, font), record(0x12D, struct.pack('<h', 0)),
                 record(0x521, struct.pack('<h', len(text)) + text + b'\0' * (len(text) % 2) + struct.pack('<hh', 100, 20))])
open(os.path.join(out, 'broken.wmf'), 'wb').write(struct.pack('<HHHIHIH', 1, 9, 0x300, 40, 1, 64, 0) + b'\xff' * 40)
)PY";

class PictureShapes : public ::testing::Test {
protected:
  vrimgtest::TempFolder dir;
  void SetUp() override {
    const tessatest::RunResult made = tessatest::Run({"/usr/bin/python3", "-c", kFixtures, dir.Root().string()});
    ASSERT_EQ(made.code, 0) << made.output;
  }
};

TEST_F(PictureShapes, GifCodeSizesAbove8DecodeAsImageMagickDecodesThem) {
  const std::string reference = dir.Path("reference.png");
  ASSERT_EQ(tessatest::Run({"/usr/bin/convert", dir.Path("lzw8.gif"), reference}).code, 0);
  for (const char* name : {"lzw8", "lzw9", "lzw11", "lzw12", "lzw11-interlaced"}) {
    SCOPED_TRACE(name);
    const std::string gif = dir.Path(std::string(name) + ".gif"), ours = dir.Path(std::string(name) + ".png");
    const std::string theirs = dir.Path(std::string(name) + "-im.png");
    const auto run = vrimgtest::Vrimg({"f0", gif, ours, "-of", "png", "end"});
    ASSERT_EQ(run.result, 0) << run.output;
    ASSERT_EQ(tessatest::Run({"/usr/bin/convert", gif, theirs}).code, 0);
    for (const std::string& other : {theirs, reference}) {
      const tessatest::RunResult differ = tessatest::Run({"/usr/bin/compare", "-metric", "AE", ours, other, "null:"});
      EXPECT_EQ(differ.output, "0") << other;
    }
  }
}

TEST_F(PictureShapes, WmfWithoutPlaceableHeaderPlaysItsTextAndABrokenOneSaysWhy) {
  const std::string pdf = dir.Path("text.pdf");
  auto run = vrimgtest::Vrimg({"f11", dir.Path("text.wmf"), pdf, "end"});
  ASSERT_EQ(run.result, 0) << run.output;
  EXPECT_EQ(vrimgtest::QpdfPageCount(pdf), 1);
  // The text is drawn: the page is not blank.
  const std::string page = dir.Path("page");
  ASSERT_EQ(tessatest::Run({"/usr/bin/pdftoppm", "-r", "72", "-singlefile", "-png", pdf, page}).code, 0);
  const tessatest::RunResult mean =
      tessatest::Run({"/usr/bin/convert", page + ".png", "-colorspace", "gray", "-format", "%[fx:mean]", "info:"});
  ASSERT_EQ(mean.code, 0) << mean.output;
  EXPECT_LT(std::stod(mean.output), 0.97) << mean.output;

  run = vrimgtest::Vrimg({"f11", dir.Path("broken.wmf"), dir.Path("broken.pdf"), "end"});
  EXPECT_NE(run.result, 0);
  EXPECT_NE(run.output.find("failed with exit code 1: The metafile cannot be read"), std::string::npos) << run.output;
}

}  // namespace

// Pictures of shapes some writers make: GIF image data whose LZW minimum
// code size lies above 8 decodes as ImageMagick decodes it, and a first frame
// smaller than the logical screen stands at its offset on it; a WMF without
// the placeable header, whose text holds bytes of its code page and XML's
// own characters, plays; one that cannot be played says why; bitmaps keep
// their alpha masks; forms only the image add-on reads go through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "pdf/tool/tests/VrimgTestSupport.h"
#include "platform/registry.h"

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

# GIFs whose first frame covers part of the logical screen, at an offset.
def framed_gif(name, screen, palette, frame, pixel, transparent=None):
    bits = max(1, (len(palette) - 1).bit_length())
    table = b''.join(bytes(c) for c in palette).ljust(3 << bits, b'\0')
    head = b'GIF89a' + struct.pack('<HHBBB', screen[0], screen[1], 0x80 | (bits - 1), 0, 0) + table
    gce = b'' if transparent is None else b'!\xf9\x04' + struct.pack('<BHB', 1, 0, transparent) + b'\0'
    left, top, w, h = frame
    data = lzw([pixel(x, y) for y in range(h) for x in range(w)], max(2, bits))
    open(os.path.join(out, name), 'wb').write(head + gce + b',' + struct.pack('<HHHHB', left, top, w, h, 0) + data + b';')
four = [(0, 0, 255), (220, 0, 0), (0, 150, 0), (255, 255, 255)]
spot = lambda x, y: 2 if 10 <= x < 20 and 3 <= y < 9 else (3 if x < 3 else 1)
framed_gif('frame.gif', (40, 30), four, (0, 8, 40, 14), spot)
framed_gif('frame-keyed.gif', (40, 30), four, (6, 8, 30, 14), spot, transparent=3)
framed_gif('frame-256.gif', (24, 24), [(i, 255 - i, i * 7 % 256) for i in range(256)], (4, 4, 16, 16),
           lambda x, y: y * 16 + x)
framed_gif('frame-past.gif', (20, 10), four, (5, 5, 30, 20), spot)

# 32-bit bitfield bitmaps with an alpha mask in a V3, V4 and V5 header, one
# whose alpha bits nobody filled, and a 16-bit one with one bit of alpha.
def bitmap(name, dib, bits, masks, pixel, w=12, h=8, compression=3):
    rows = b''
    for y in range(h):
        row = b''.join(struct.pack('<I' if bits == 32 else '<H', pixel(x, y)) for x in range(w))
        rows += row.ljust((len(row) + 3) // 4 * 4, b'\0')
    head = struct.pack('<IiiHHIIiiII', dib, w, h, 1, bits, compression, len(rows), 2835, 2835, 0, 0)
    if dib == 40:
        head += struct.pack('<III', *masks[:3])
    else:
        head += struct.pack('<IIII', *masks) + b'\0' * (dib - 56)
    offset = 14 + len(head)
    open(os.path.join(out, name), 'wb').write(b'BM' + struct.pack('<IHHI', offset + len(rows), 0, 0, offset) + head + rows)
argb = (0xFF0000, 0xFF00, 0xFF, 0xFF000000)
def shaded(x, y):
    alpha = 0 if x < 4 else (128 if x < 8 else 255)
    return alpha << 24 | (200 if y < 4 else 20) << 16 | x * 20 << 8 | 90
for dib in (56, 108, 124):
    bitmap('alpha-v%d.bmp' % dib, dib, 32, argb, shaded)
bitmap('alpha-unfilled.bmp', 108, 32, argb, lambda x, y: shaded(x, y) & 0xFFFFFF)
bitmap('alpha-1555.bmp', 108, 16, (0x7C00, 0x3E0, 0x1F, 0x8000),
       lambda x, y: (0 if x < 6 else 0x8000) | (25 if y < 4 else 3) << 10 | x << 5 | 12)
# Forms of known kinds only the image add-on reads: 24-bit bit fields, TIFF
# samples that are floating-point or signed numbers, YCbCr whose
# coefficients the TIFF library's rendering refuses.
rows = b''.join(bytes([90, x * 20, 200 if y < 4 else 20]) for y in range(8) for x in range(12))
head = struct.pack('<IiiHHIIiiII', 40, 12, 8, 1, 24, 3, len(rows), 2835, 2835, 0, 0) + struct.pack('<III', 0xFF0000, 0xFF00, 0xFF)
open(os.path.join(out, 'bitfields24.bmp'), 'wb').write(b'BM' + struct.pack('<IHHI', 66 + len(rows), 0, 0, 66) + head + rows)
def tiff(name, w, h, samples, bits, form, photometric, data, extra=()):
    tags = sorted([(256, 4, [w]), (257, 4, [h]), (258, 3, [bits] * samples), (259, 3, [1]), (262, 3, [photometric]),
                   (273, 4, [8]), (277, 3, [samples]), (278, 4, [h]), (279, 4, [len(data)]), (284, 3, [1]),
                   (339, 3, [form] * samples)] + list(extra))
    at = 8 + len(data) + len(data) % 2
    blob_at, blob, ifd = at + 2 + 12 * len(tags) + 4, b'', struct.pack('<H', len(tags))
    for tag, kind, values in tags:
        raw = b''.join(struct.pack('<II', *v) if kind == 5 else struct.pack({3: '<H', 4: '<I'}[kind], v) for v in values)
        if len(raw) <= 4:
            ifd += struct.pack('<HHI', tag, kind, len(values)) + raw.ljust(4, b'\0')
        else:
            ifd += struct.pack('<HHII', tag, kind, len(values), blob_at + len(blob))
            blob += raw
    data += b'\0' * (len(data) % 2)
    open(os.path.join(out, name), 'wb').write(b'II*\0' + struct.pack('<I', at) + data + ifd + struct.pack('<I', 0) + blob)
W, H = 24, 16
tiff('float.tif', W, H, 3, 32, 3, 2,
     b''.join(struct.pack('<fff', x / (W - 1), 0.8 if y < H // 2 else 0.2, 0.5) for y in range(H) for x in range(W)))
tiff('signed.tif', W, H, 1, 16, 2, 1, b''.join(struct.pack('<h', (x - W // 2) * 2500) for y in range(H) for x in range(W)))
tiff('ycbcr-coefficients.tif', W, H, 3, 8, 1, 6, bytes(v for y in range(H) for x in range(W) for v in (x * 10, 128, 128)),
     extra=[(529, 5, [(0, 1), (0, 1), (0, 1)]), (530, 3, [1, 1])])
)PY";

class PictureShapes : public ::testing::Test {
protected:
  vrimgtest::TempFolder dir;
  void SetUp() override {
    const tessatest::RunResult made = tessatest::Run({"/usr/bin/python3", "-c", kFixtures, dir.Root().string()});
    ASSERT_EQ(made.code, 0) << made.output;
  }
  // ImageMagick's output of a command line, or a failure.
  static std::string Magick(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/convert");
    const tessatest::RunResult r = tessatest::Run(args);
    EXPECT_EQ(r.code, 0) << testing::PrintToString(args) << r.output;
    return r.output;
  }
  // The picture laid over magenta as 8-bit samples: what shows through is
  // told apart from white or the picture's own background.
  static std::string OverMagenta(const std::string& image, const std::vector<std::string>& before = {}) {
    std::vector<std::string> args{image};
    args.insert(args.end(), before.begin(), before.end());
    for (const char* a : {"-background", "magenta", "-flatten", "-depth", "8", "rgb:-"}) args.push_back(a);
    return Magick(args);
  }
  // A PDF's first page rendered with a transparent ground by poppler (at four
  // times its size, scaled back by averaging), laid over magenta.
  std::string PageOverMagenta(const std::string& pdf, const std::string& size) {
    const std::string page = pdf + "-page";
    const tessatest::RunResult r =
        tessatest::Run({"/usr/bin/pdftocairo", "-png", "-transp", "-r", "288", "-singlefile", pdf, page});
    EXPECT_EQ(r.code, 0) << r.output;
    return OverMagenta(page + ".png", {"-scale", size + "!"});
  }
  // The root mean square difference of two equal-sized dumps of 8-bit
  // samples, from 0 to 1 (1 when their sizes differ).
  static double Distance(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return 1;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      const double d = (uint8_t(a[i]) - uint8_t(b[i])) / 255.0;
      sum += d * d;
    }
    return std::sqrt(sum / double(a.size()));
  }
  // The largest difference of one sample (256 when the sizes differ).
  static int Largest(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return 256;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i]))));
    return most;
  }
  // The registry folder that names ImageMagick's convert as the image add-on.
  std::vector<std::string> WithImageAddOn() {
    platform::registry::TRegistry hklm(dir.Path("registry") + "/HKLM");
    EXPECT_TRUE(hklm.WriteString("SOFTWARE\\Varnel\\Pictorel", "PL_PATH", "/usr/bin"));
    return {"TESSALINE_REGISTRY=" + dir.Path("registry")};
  }
};

TEST_F(PictureShapes, GifPageIsTheLogicalScreenWithTheFrameAtItsOffsetAndClearAround) {
  struct Case {
    const char* name;
    const char* size;  // the logical screen
  } cases[] = {{"frame", "40x30"}, {"frame-keyed", "40x30"}, {"frame-256", "24x24"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string gif = dir.Path(std::string(c.name) + ".gif"), png = dir.Path(std::string(c.name) + ".png");
    const std::string pdf = dir.Path(std::string(c.name) + ".pdf");
    const std::string theirs = OverMagenta(gif + "[0]");
    auto run = vrimgtest::Vrimg({"f0", gif, png, "-of", "png", "end"});
    ASSERT_EQ(run.result, 0) << run.output;
    EXPECT_EQ(Magick({png, "-format", "%wx%h", "info:"}), c.size);
    EXPECT_EQ(Largest(OverMagenta(png), theirs), 0);
    // Colour pictures go into the PDF without loss, so that only placement counts.
    run = vrimgtest::Vrimg({"f11", gif, pdf, "-ci", "zip", "end"});
    ASSERT_EQ(run.result, 0) << run.output;
    std::string pts = c.size;
    pts.replace(pts.find('x'), 1, " x ");
    EXPECT_EQ(vrimgtest::PdfInfo(pdf)["Page size"], pts + " pts");
    EXPECT_LT(Distance(PageOverMagenta(pdf, c.size), theirs), 0.02);
  }
  // A first frame that reaches past the screen widens the picture: the whole
  // frame stands at its offset, the rest is clear.
  const std::string png = dir.Path("frame-past.png");
  const auto run = vrimgtest::Vrimg({"f0", dir.Path("frame-past.gif"), png, "-of", "png", "end"});
  ASSERT_EQ(run.result, 0) << run.output;
  EXPECT_EQ(Magick({png, "-format", "%wx%h", "info:"}), "35x25");
  EXPECT_EQ(Largest(OverMagenta(png, {"-crop", "30x20+5+5", "+repage"}),
                    OverMagenta(dir.Path("frame-past.gif[0]"), {"+repage"})),
            0);
  EXPECT_EQ(Magick({png, "-alpha", "extract", "-crop", "35x5+0+0", "-format", "%[fx:maxima]", "info:"}), "0");
}

TEST_F(PictureShapes, BitmapAlphaMasksAreKept) {
  for (const char* name : {"alpha-v56", "alpha-v108", "alpha-v124"}) {
    SCOPED_TRACE(name);
    const std::string bmp = dir.Path(std::string(name) + ".bmp"), png = dir.Path(std::string(name) + ".png");
    const std::string pdf = dir.Path(std::string(name) + ".pdf");
    const std::string theirs = OverMagenta(bmp);
    auto run = vrimgtest::Vrimg({"f0", bmp, png, "-of", "png", "end"});
    ASSERT_EQ(run.result, 0) << run.output;
    EXPECT_EQ(Largest(OverMagenta(png), theirs), 0);
    run = vrimgtest::Vrimg({"f11", bmp, pdf, "-ci", "zip", "end"});
    ASSERT_EQ(run.result, 0) << run.output;
    EXPECT_NE(tessatest::Run({"/usr/bin/pdfimages", "-list", pdf}).output.find(" smask "), std::string::npos);
    EXPECT_LT(Distance(PageOverMagenta(pdf, "12x8"), theirs), 0.02);
  }
  // One bit of alpha: ImageMagick reads a set bit as half opaque, so the
  // judge is where the picture shows at all, and its colours.
  const std::string png = dir.Path("alpha-1555.png");
  auto run = vrimgtest::Vrimg({"f0", dir.Path("alpha-1555.bmp"), png, "-of", "png", "end"});
  ASSERT_EQ(run.result, 0) << run.output;
  const std::vector<std::string> shows{"-alpha", "extract", "-threshold", "1%", "-depth", "8", "gray:-"};
  auto with = [](std::string file, std::vector<std::string> args) {
    args.insert(args.begin(), std::move(file));
    return args;
  };
  EXPECT_EQ(Largest(Magick(with(png, shows)), Magick(with(dir.Path("alpha-1555.bmp"), shows))), 0);
  // 5-bit samples scaled to 8 bits round apart by one.
  EXPECT_LE(Largest(Magick({png, "-alpha", "off", "-depth", "8", "rgb:-"}),
                    Magick({dir.Path("alpha-1555.bmp"), "-alpha", "off", "-depth", "8", "rgb:-"})),
            1);
  // Alpha bits that no pixel fills leave the picture as the system draws it:
  // opaque, not a blank page.
  run = vrimgtest::Vrimg({"f0", dir.Path("alpha-unfilled.bmp"), dir.Path("unfilled.png"), "-of", "png", "end"});
  ASSERT_EQ(run.result, 0) << run.output;
  EXPECT_EQ(Largest(OverMagenta(dir.Path("unfilled.png")), OverMagenta(dir.Path("alpha-unfilled.bmp"), {"-alpha", "off"})),
            0);
}

TEST_F(PictureShapes, FormsOurReadersDoNotDecodeGoThroughTheImageAddOn) {
  const std::vector<std::string> addOn = WithImageAddOn();
  struct Case {
    const char* file;
    const char* size;
  } cases[] = {{"float.tif", "24x16"}, {"signed.tif", "24x16"}, {"ycbcr-coefficients.tif", "24x16"},
               {"bitfields24.bmp", "12x8"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string source = dir.Path(c.file), png = source + ".png", pdf = source + ".pdf";
    const std::string theirs = Magick({source, "-depth", "8", "rgb:-"});
    auto run = vrimgtest::Vrimg({"f0", source, png, "-of", "png", "end"}, addOn);
    ASSERT_EQ(run.result, 0) << run.output;
    // The add-on's TIFF of a YCbCr picture reads back through the TIFF
    // library's own conversion, a level or two from the add-on's.
    EXPECT_LE(Largest(Magick({png, "-depth", "8", "rgb:-"}), theirs), 2);
    run = vrimgtest::Vrimg({"f11", source, pdf, "-ci", "zip", "end"}, addOn);
    ASSERT_EQ(run.result, 0) << run.output;
    EXPECT_LT(Distance(PageOverMagenta(pdf, c.size), theirs), 0.02);
    // Without the add-on the picture is refused, saying why, and nothing is written.
    run = vrimgtest::Vrimg({"f0", source, source + ".none.png", "-of", "png", "end"},
                           {"TESSALINE_REGISTRY=" + dir.Path("no-registry")});
    EXPECT_EQ(run.result, -1);
    EXPECT_NE(run.output.find("the image add-on is not installed"), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(source + ".none.png"));
  }
}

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

// Image files: fixtures are made with ImageMagick, written files are judged
// by ImageMagick, pngcheck and tiffinfo.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pdf/raster/BMPImage_unit.h"
#include "pdf/raster/GIFImage_unit.h"
#include "pdf/raster/ImageColorSpace_unit.h"
#include "pdf/raster/ImageFiles_unit.h"
#include "pdf/raster/ImageInfo_unit.h"
#include "pdf/raster/PCXImage_unit.h"
#include "pdf/raster/PNGImage_unit.h"
#include "pdf/raster/TIFFImage_unit.h"
#include "pdf/raster/tests/raster_test_support.h"
#include "tests/support/TestSupport.h"

using namespace pdfraster;
namespace fs = std::filesystem;

namespace {

// Output (stdout and stderr together) of a program run with these arguments.
std::string Output(const std::vector<std::string>& argv) { return tessatest::Run(argv).output; }

// Reads the bytes unchanged in binary mode. A file that cannot be opened gives an empty string,
// not an error, so a missing fixture shows up later as a failed comparison in the test that asked
// for it.
std::string ReadAll(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Replaces a file of that name. The stream closes as the function returns, so the bytes are on
// disk before a decoder or an ImageMagick program opens the file.
void WriteAll(const std::string& name, const std::string& data) {
  std::ofstream f(name, std::ios::binary);
  f << data;
}

// Gives each test a folder of its own with two small sources, src.ppm and src.pgm. Tests turn
// these into fixtures with Convert, load them through the library, and compare the result with
// what ImageMagick reads from the same file. JudgeRGB and OurRGB bring both sides to the same
// form, 8-bit red, green, blue without row padding, so that ExpectClose can compare them byte by
// byte.
class ImageFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the folder's unique name over the six X's, so this must be a writable array
    // and not a pointer to a literal. The slash added below lets P and Fill join names by plain
    // concatenation.
    char tmpl[] = "/tmp/imgfmt-XXXXXX";
    dir_ = std::string(mkdtemp(tmpl)) + "/";
    // 7 x 5 colour source with 6 colours, and an 8-bit gray ramp.
    std::string ppm = "P6\n7 5\n255\n";
    const uint8_t colours[6][3] = {{255, 0, 0}, {0, 128, 0}, {0, 0, 255}, {250, 250, 10}, {0, 0, 0}, {255, 255, 255}};
    // The integer division scatters the colours: i = 0 to 6 picks entries 0, 2, 4, 1, 3, 5, 2, so
    // the first row alone holds all six and no two neighbours in it are equal.
    for (int i = 0; i < 35; ++i) ppm.append(reinterpret_cast<const char*>(colours[(i * 7 / 3) % 6]), 3);
    WriteAll(P("src.ppm"), ppm);
    std::string pgm = "P5\n7 5\n255\n";
    // The ramp runs from 0 to 34 * 7 = 238, so each value fits a byte and no two pixels are alike;
    // a swapped or shifted pixel cannot go unnoticed.
    for (int i = 0; i < 35; ++i) pgm.push_back(char(i * 7));
    WriteAll(P("src.pgm"), pgm);
  }
  // Also runs when a fatal assertion has ended the test body early, so failed tests do not leave
  // their folders in /tmp.
  void TearDown() override { fs::remove_all(dir_); }
  std::string P(const std::string& name) const { return dir_ + name; }
  // "@" stands for the test's folder.
  std::string Fill(const std::string& args) const {
    std::string s;
    // dir_ ends in a slash, so "@src.pgm" becomes the full path of the source. An "@" cannot be
    // passed through literally.
    for (char c : args) s += c == '@' ? dir_ : std::string(1, c);
    return s;
  }
  void Convert(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/convert");
    const tessatest::RunResult r = tessatest::Run(args);
    // A fatal assertion leaves only this helper: the failure is recorded with the arguments and
    // the program's output, and the calling test goes on with its next statement.
    ASSERT_EQ(r.code, 0) << testing::PrintToString(args) << "\n" << r.output;
  }
  void Convert(const std::string& args) { Convert(tessatest::SplitWords(args)); }
  // The picture as 8-bit RGB, as ImageMagick sees it.
  std::string JudgeRGB(const std::string& file) { return Output({"/usr/bin/convert", file, "-depth", "8", "rgb:-"}); }
  // Our image as 8-bit RGB.
  static std::string OurRGB(const TBaseImage& image) {
    // The conversion works on a copy, because callers go on to check or save the image in the
    // colour kind it was loaded with.
    TBaseImage copy;
    copy.Assign(image);
    // Palette pixels are only indexes, so the copy needs these entries before the conversion can
    // turn them into colours.
    copy.Palette = image.Palette;
    ConvertColorSpace(copy, "rgb8", rastertest::CmsOff());
    std::string s(copy.Pixels.begin(), copy.Pixels.end());
    // The converted pixels lie in blue, green, red order while ImageMagick's rgb: output starts
    // with red, so the outer bytes of each triple change places. The bound i + 2 keeps the swap
    // inside the string.
    for (size_t i = 0; i + 2 < s.size(); i += 3) std::swap(s[i], s[i + 2]);
    return s;
  }
  static void ExpectClose(const std::string& a, const std::string& b, int tolerance, const std::string& what) {
    // The sizes must agree before the loop, which indexes both strings by the length of the first.
    // A mismatch here usually means row padding or a wrong sample count.
    ASSERT_EQ(a.size(), b.size()) << what;
    // Bytes are widened through uint8_t because char may be signed: 0xFF against 0x00 must count
    // as 255 apart, not as -1 against 0, which a tolerance of 1 would let pass. The first byte out
    // of range ends the comparison.
    for (size_t i = 0; i < a.size(); ++i)
      ASSERT_LE(std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i]))), tolerance) << what << " at byte " << i;
  }
  // Counts the pixels that differ between two files; 0 means the same picture. compare prints the
  // count on stderr, which Output returns together with stdout, and null: throws the difference
  // picture away. atoi reads the leading number and ignores what follows it.
  int AE(const std::string& a, const std::string& b) {
    std::string out = Output({"/usr/bin/compare", "-metric", "AE", a, b, "null:"});
    return std::atoi(out.c_str());
  }
  std::string dir_;
};

// Registering in a static initialiser puts the environment in place before the tests run.
// GoogleTest takes ownership of the object, so it must not be deleted here; the variable exists
// only to make the call happen at namespace scope.
const auto* const kLibraryEnv = ::testing::AddGlobalTestEnvironment(new rastertest::LibraryFolder);

// One row of the PNG table: how to make the file and what the loaded image must report. tolerance
// is the largest difference allowed per 8-bit sample.
struct TFixture {
  const char* name;
  const char* args;  // source then options; the output name is appended
  uint32_t kind;
  int bits;
  int tolerance;
};

TEST_F(ImageFiles, PNGFixturesLoadWithKindSizeAndPixels) {
  // One case per colour type and depth, plus an interlaced file. The 16-bit cases allow a
  // difference of 1, since two programs may round differently when they bring samples down to 8
  // bits; the rest must match exactly.
  const TFixture cases[] = {
      {"gray8", "@src.pgm -define png:color-type=0 -define png:bit-depth=8 @gray8.png", ckGray, 8, 0},
      {"gray1", "@src.pgm -threshold 50% -define png:color-type=0 -define png:bit-depth=1 @gray1.png", ckGray, 1, 0},
      {"gray16", "@src.pgm -depth 16 -define png:color-type=0 -define png:bit-depth=16 @gray16.png", ckGray, 16, 1},
      {"rgb8", "@src.ppm -define png:color-type=2 @rgb8.png", ckRGB, 8, 0},
      {"rgb16", "@src.ppm -depth 16 -define png:color-type=2 -define png:bit-depth=16 @rgb16.png", ckRGB, 16, 1},
      {"pal8", "@src.ppm PNG8:@pal8.png", ckPalette, 8, 0},
      {"graya", "@src.pgm -alpha set -channel A -evaluate set 50% +channel -define png:color-type=4 @graya.png", ckGrayAlpha, 8, 0},
      {"rgba", "@src.ppm -alpha set -channel A -evaluate set 40% +channel -define png:color-type=6 @rgba.png", ckRGBAlpha, 8, 0},
      {"interlaced", "@src.ppm -interlace PNG -define png:color-type=2 @interlaced.png", ckRGB, 8, 0},
  };
  for (const auto& c : cases) {
    std::string file = P(std::string(c.name) + ".png");
    // Fill only expands "@": each args string already ends with its output file, which has to be
    // name + ".png" or the load below finds nothing.
    Convert(Fill(c.args));
    auto image = LoadImageFromFile(file, 0);
    ASSERT_EQ(image->GetFormatName(), "png") << c.name;
    EXPECT_EQ(image->Properties.Width, 7) << c.name;
    EXPECT_EQ(image->Properties.Height, 5) << c.name;
    EXPECT_EQ(image->Properties.ColorKind, c.kind) << c.name;
    EXPECT_EQ(image->Properties.BitsPerSample, c.bits) << c.name;
    ExpectClose(OurRGB(*image), JudgeRGB(file), c.tolerance, c.name);
    if (c.kind == ckRGBAlpha || c.kind == ckGrayAlpha) {
      // Alpha is held apart from the colour samples, one byte per pixel, so 7 x 5 pixels give 35
      // bytes whatever the colour kind. OurRGB does not show it, hence the separate comparison.
      ASSERT_EQ(image->Alpha.size(), 35u) << c.name;
      std::string alpha = Output({"/usr/bin/convert", file, "-alpha", "extract", "-depth", "8", "gray:-"});
      ExpectClose(std::string(image->Alpha.begin(), image->Alpha.end()), alpha, 0, c.name);
    }
  }
}

TEST_F(ImageFiles, PNGHeaderFactsResolutionProfileAndTransparency) {
  Convert(P("src.ppm") + " -density 300 -units PixelsPerInch -profile " + rastertest::kRgbIcc + " -define png:color-type=2 " + P("icc.png"));
  TPNGImage png;
  ASSERT_TRUE(png.ReadInfoFromFile(P("icc.png"), 0));
  // PNG stores pixels per metre in whole numbers: 300 dpi becomes 11811, which is 299.9994 dpi
  // when turned back. The reader has to round, as cutting off the fraction would give 299.
  EXPECT_EQ(png.Properties.XResolution, 300);
  EXPECT_EQ(png.Properties.YResolution, 300);
  EXPECT_EQ(png.Properties.ICCProfileLength, int32_t(fs::file_size(rastertest::kRgbIcc)));
  // The name of a fact is matched without regard to case or to spaces around it.
  EXPECT_EQ(QueryImageInfo(P("icc.png"), " XRES "), 300);
  EXPECT_EQ(QueryImageInfo(P("icc.png"), "compression"), 9);

  // A palette with one fully transparent entry, and a 1-bit palette of two
  // colours that are not black and white.
  Convert(P("src.ppm") + " -transparent red PNG8:" + P("trns.png"));
  auto t = LoadImageFromFile(P("trns.png"), 0);
  // Transparency may arrive as a single transparent colour or as an alpha plane; either form is
  // accepted here.
  EXPECT_TRUE(t->HasTransparentColor || t->Properties.HasAlpha);
  // Our writer makes the 1-bit palette file; the judge reads it.
  auto pair = rastertest::MakeImage(ckPalette, 1, 1, 9, 2, TBytes{0x00, 0x00, 0x10, 0x00});
  // Nine 1-bit pixels take two bytes a row, highest bit first. In the second row 0x10 is 0001
  // 0000, so its fourth pixel is entry 1, blue, and the other pixels of both rows are entry 0,
  // red.
  pair->Palette = {{255, 0, 0}, {0, 0, 255}};
  SaveImageToFile(*pair, P("rb.png"), "png", "auto", rastertest::CmsOff());
  EXPECT_NE(Output({"/usr/bin/pngcheck", "-v", P("rb.png")}).find("1-bit palette"), std::string::npos);
  auto rb = LoadImageFromFile(P("rb.png"), 0);
  EXPECT_EQ(rb->Properties.ColorKind, ckPalette);
  // One-bit pixels are kept for black and white, so this palette image is widened to 4 bits per
  // pixel on loading. Nine pixels then need 36 bits, which round up to 5 bytes a line.
  EXPECT_EQ(rb->Properties.BitsPerPixel, 4);
  EXPECT_EQ(rb->BytesPerLine(), 5u);
  ExpectClose(OurRGB(*rb), JudgeRGB(P("rb.png")), 0, "red-blue");
}

TEST_F(ImageFiles, PNGWrittenFilesPassPNGCheckAndRoundTrip) {
  Convert(P("src.ppm") + " -profile " + std::string(rastertest::kRgbIcc) + " -define png:color-type=2 " + P("in.png"));
  auto image = LoadImageFromFile(P("in.png"), 0);
  image->Properties.ICCProfileLength = int32_t(image->Properties.ICCProfile.size());
  SaveImageToFile(*image, P("out.png"), "png", "auto", rastertest::CmsOff());
  const tessatest::RunResult checked = tessatest::Run({"/usr/bin/pngcheck", "-v", P("out.png")});
  const std::string& check = checked.output;
  EXPECT_EQ(checked.code, 0) << check;
  EXPECT_NE(check.find("iCCP"), std::string::npos) << check;
  EXPECT_NE(check.find("ProfileOJ"), std::string::npos) << check;
  // The PNG standard requires the profile chunk to come before the picture data. The check above
  // has already shown that iCCP is present, so a missing chunk cannot confuse this order test.
  EXPECT_LT(check.find("iCCP"), check.find("IDAT")) << check;
  EXPECT_EQ(AE(P("in.png"), P("out.png")), 0);
  // Gray, palette and 16-bit sources come back unchanged (16 bits as 8).
  for (const char* args : {"src.pgm -define png:color-type=0", "src.ppm PNG8:", "src.ppm -depth 16 -define png:color-type=2"}) {
    // The text up to the first space names a source and gets the test's folder in front; the rest
    // stays as options. The PNG8: case is spelled out because that prefix must touch the output
    // path, with no space between.
    std::string a = args, in = P("x.png");
    if (a.find("PNG8:") != std::string::npos) Convert(P("src.ppm") + " PNG8:" + in);
    else Convert(P(a.substr(0, a.find(' '))) + a.substr(a.find(' ')) + " " + in);
    auto img = LoadImageFromFile(in, 0);
    SaveImageToFile(*img, P("y.png"), "png", "auto", rastertest::CmsOff());
    // With -q pngcheck prints nothing for a valid file, so empty output is the pass condition.
    EXPECT_EQ(Output({"/usr/bin/pngcheck", "-q", P("y.png")}), "") << args;
    // The 16-bit case can also reach 0, because its samples are widened 8-bit values: 128 is
    // stored as 128 * 257 = 32896, whose high byte is 128 again.
    EXPECT_EQ(AE(in, P("y.png")), 0) << args;
  }
}

TEST_F(ImageFiles, BMPFixturesOfEveryDepthLoad) {
  // kind and bitsPerPixel describe the image after loading, not the file: the 16-bit and 32-bit
  // bitmaps both come out as 24-bit colour.
  struct TCase {
    const char* name;
    std::string args;
    uint32_t kind;
    int bitsPerPixel;
  } cases[] = {
      {"b1", P("src.pgm") + " -threshold 50% -type Bilevel BMP3:", ckGray, 1},
      {"b4", P("src.ppm") + " -type Palette -colors 8 -define bmp:format=bmp3 -depth 4 BMP3:", ckPalette, 4},
      {"b8", P("src.pgm") + " -type Palette BMP3:", ckPalette, 8},
      {"b8rle", P("src.pgm") + " -type Palette -compress RLE BMP3:", ckPalette, 8},
      {"b24", P("src.ppm") + " -type TrueColor BMP3:", ckRGB, 24},
      {"b32", P("src.ppm") + " -alpha set -type TrueColorAlpha BMP:", ckRGB, 24},
      {"b16", P("src.ppm") + " -define bmp:subtype=RGB565 BMP:", ckRGB, 24},
  };
  for (const auto& c : cases) {
    std::string file = P(std::string(c.name) + ".bmp");
    // args ends in a format prefix such as BMP3:, so the path is joined to it directly; a space
    // would break them into two arguments.
    Convert(c.args + file);
    auto image = LoadImageFromFile(file, 0);
    ASSERT_EQ(image->GetFormatName(), "bmp") << c.name;
    EXPECT_EQ(image->Properties.Width, 7) << c.name;
    EXPECT_EQ(image->Properties.Height, 5) << c.name;
    EXPECT_EQ(image->Properties.ColorKind, c.kind) << c.name;
    EXPECT_EQ(image->Properties.BitsPerPixel, c.bitsPerPixel) << c.name;
    // 5-6-5 samples lose their low bits; the judge scales them back differently.
    ExpectClose(OurRGB(*image), JudgeRGB(file), std::string(c.name) == "b16" ? 8 : 0, c.name);
    // A bitmap gives -1 for its compression, the run-length file included.
    EXPECT_EQ(QueryImageInfo(file, "compression"), -1);
    // An option may follow the name of the fact after a comma.
    EXPECT_EQ(QueryImageInfo(file, "width,page=1"), 7);
  }
}

// A bitmap with a top-down RLE4 body, built by hand: the first row runs past
// its width and must be clipped, a delta skips a pixel.
TEST_F(ImageFiles, BMPTopDownRLE4RunsNeverOverrunARow) {
  std::string b = "BM";
  // Appends the lowest byte first, as bitmap headers are little-endian. Negative numbers go in as
  // two's complement: uint32_t(-2) is written as FE FF FF FF.
  auto p32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(char((v >> (8 * i)) & 255)); };
  auto p16 = [&](uint16_t v) { b.push_back(char(v & 255)), b.push_back(char(v >> 8)); };
  // Pairs are a count and two 4-bit colours; a count of 0 starts an escape. 00 00 ends the row, 00
  // 02 01 00 moves one pixel right and no rows on, 02 33 writes two pixels of colour 3, and 00 01
  // ends the picture.
  std::string body = std::string("\x0A\x12", 2) + std::string("\x00\x00", 2) +  // 10 pixels 1,2,... on a 4-wide row
                     std::string("\x00\x02\x01\x00", 4) + std::string("\x02\x33", 2) + std::string("\x00\x01", 2);
  // File size and reserved field stay 0. The pixel data starts at 14 + 40 + 64 = 118: file header,
  // info header and 16 table entries of 4 bytes.
  p32(0), p32(0), p32(14 + 40 + 64);
  // The height of -2 marks rows stored from the top down, and compression 2 is RLE4. The
  // horizontal resolution is 3780 pixels per metre, the vertical one is left at 0, and 16 is the
  // number of colours in the table.
  p32(40), p32(4), p32(uint32_t(-2)), p16(1), p16(4), p32(2), p32(uint32_t(body.size())), p32(3780), p32(0), p32(16), p32(0);
  for (int i = 0; i < 16; ++i) b += std::string{char(i * 16), char(i * 16), char(i * 16), 0};
  b += body;
  WriteAll(P("rle4.bmp"), b);
  auto image = LoadImageFromFile(P("rle4.bmp"), 0);
  // 3780 * 0.0254 is 96.01, rounded to 96; the vertical 0 carries no resolution and falls back to
  // 72.
  EXPECT_EQ(image->Properties.XResolution, 96);
  EXPECT_EQ(image->Properties.YResolution, 72);
  ASSERT_EQ(image->Pixels.size(), 4u);
  // Two rows of four 4-bit pixels, two bytes each. The first keeps four of the run's ten pixels:
  // 1, 2, 1, 2. The second is 0, 3, 3, 0: the delta leaves the first pixel at 0, the run fills the
  // next two, and the end mark leaves the last. Unclipped, the first run would have spilled into
  // this row.
  EXPECT_EQ(image->Pixels, (TBytes{0x12, 0x12, 0x03, 0x30}));
}

TEST_F(ImageFiles, BMPMonochromeRuleAndWriting) {
  // White-black table inverts; red-blue becomes a 4-bit palette image.
  Convert({"-size", "9x2", "xc:white", "-fill", "black", "-draw", "point 0,0", "-type", "Bilevel", "BMP3:" + P("wb.bmp")});
  std::string wb = ReadAll(P("wb.bmp"));
  // Swap the colour table to white, black and the bits with it.
  uint32_t off = uint8_t(wb[10]) | uint8_t(wb[11]) << 8;
  std::string swapped = wb;
  // The table follows the 14-byte file header and the 40-byte info header, so entry 0 is at bytes
  // 54 to 57 and entry 1 at 58 to 61.
  for (int i = 0; i < 4; ++i) std::swap(swapped[54 + i], swapped[58 + i]);
  // With the table swapped, each pixel's bit must flip as well or the picture would turn negative.
  // Row padding flips too, but lies outside the width.
  for (size_t i = off; i < swapped.size(); ++i) swapped[i] = char(~swapped[i]);
  WriteAll(P("wb2.bmp"), swapped);
  for (const char* name : {"wb.bmp", "wb2.bmp"}) {
    auto image = LoadImageFromFile(P(name), 0);
    // Both table orders must end as plain gray with no palette, so the loader has to invert the
    // bits of one of them; the pixel comparison below shows that it did.
    EXPECT_EQ(image->Properties.ColorKind, ckGray) << name;
    EXPECT_TRUE(image->Palette.empty()) << name;
    ExpectClose(OurRGB(*image), JudgeRGB(P(name)), 0, name);
  }
  // Writing: every depth comes back unchanged through the independent reader.
  for (const char* args : {"src.ppm -type TrueColor", "src.ppm -type Palette", "src.pgm -threshold 50% -type Bilevel",
                           "src.pgm -type Grayscale"}) {
    std::string a = args;
    Convert(P(a.substr(0, a.find(' '))) + a.substr(a.find(' ')) + " BMP3:" + P("in.bmp"));
    auto image = LoadImageFromFile(P("in.bmp"), 0);
    SaveImageToFile(*image, P("out.bmp"), "bmp", "auto", rastertest::CmsOff());
    EXPECT_EQ(AE(P("in.bmp"), P("out.bmp")), 0) << args;
  }
  // A 2-bit palette image is written as an 8-bit bitmap with the same colours.
  auto two = rastertest::MakeImage(ckPalette, 2, 1, 4, 1, TBytes{0x1B});
  // 0x1B is 00 01 10 11, so the four pixels use entries 0, 1, 2 and 3 in turn: black, red, green,
  // blue.
  two->Palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  SaveImageToFile(*two, P("two.bmp"), "bmp", "auto", rastertest::CmsOff());
  EXPECT_EQ(Output({"/usr/bin/identify", "-format", "%z", P("two.bmp")}), "8");
  // The length of 12 is given because the text holds zero bytes; without it the string would end
  // at the first one and be empty.
  EXPECT_EQ(JudgeRGB(P("two.bmp")), std::string("\0\0\0\xff\0\0\0\xff\0\0\0\xff", 12));
}

TEST_F(ImageFiles, GIFHeaderLoadAndWrite) {
  Convert(P("src.ppm") + " -transparent red " + P("t.gif"));
  TGIFImage info;
  ASSERT_TRUE(info.ReadInfoFromFile(P("t.gif"), 0));
  EXPECT_EQ(info.Properties.FormatVersion, 89u);
  EXPECT_TRUE(info.HasTransparentColor);
  EXPECT_EQ(QueryImageInfo(P("t.gif"), "compression"), 3);
  auto image = LoadImageFromFile(P("t.gif"), 0);
  EXPECT_EQ(image->Properties.ColorKind, ckPalette);
  EXPECT_EQ(image->Properties.Width, 7);
  // The transparent entry's colour, so that a copy written again keeps it.
  ASSERT_LT(info.TransparentColor, image->Palette.size());
  const TPaletteEntry& e = image->Palette[info.TransparentColor];
  // TransparentColor changes its meaning: after ReadInfoFromFile it is a palette index, after a
  // full load it is the colour itself with red in the lowest byte. Red is thus 0x0000FF.
  EXPECT_EQ(image->TransparentColor, uint32_t(e.Red) | uint32_t(e.Green) << 8 | uint32_t(e.Blue) << 16);
  // Turning alpha off makes the judge give the stored colour of transparent pixels, which is what
  // the palette lookup on our side gives.
  ExpectClose(OurRGB(*image), Output({"/usr/bin/convert", P("t.gif"), "-alpha", "off", "-depth", "8", "rgb:-"}), 0, "gif");
  // Written back: same pixels, transparency kept.
  SaveImageToFile(*image, P("o.gif"), "gif", "auto", rastertest::CmsOff());
  EXPECT_EQ(AE(P("t.gif"), P("o.gif")), 0);
  EXPECT_EQ(Output({"/usr/bin/identify", "-format", "%A", P("o.gif")}).substr(0, 4), "True");
  // A true-colour picture of few colours is written without loss.
  Convert(P("src.ppm") + " -type TrueColor BMP3:" + P("c.bmp"));
  auto c = LoadImageFromFile(P("c.bmp"), 0);
  // Six colours fit a GIF's table of at most 256, so the reduction to a palette has nothing to
  // merge.
  SaveImageToFile(*c, P("c.gif"), "gif", "auto", rastertest::CmsOff());
  EXPECT_EQ(AE(P("c.bmp"), P("c.gif")), 0);
  // A 2-entry local table reads as 1-bit gray.
  Convert({"-size", "4x4", "xc:black", "-fill", "white", "-draw", "point 1,1", P("bw.gif")});
  TGIFImage bw;
  bw.ReadInfoFromFile(P("bw.gif"), 0);
  EXPECT_EQ(bw.Properties.BitsPerSample, 1);
}

// Transparency belongs to a palette entry, not to its colour: an opaque
// entry of the transparent entry's red stays opaque through GIF and PNG.
TEST_F(ImageFiles, TransparentEntryIsKeptByIndexThroughGIFAndPNG) {
  // A 4 x 2 picture: the top row the transparent red (entry 1), the bottom
  // row the opaque red before it (entry 0) and blue (entry 2).
  auto image = rastertest::MakeImage(ckPalette, 8, 1, 4, 2, TBytes{1, 1, 1, 1, 0, 0, 2, 2});
  // Entries 0 and 1 are the same red and differ only in alpha, given as the fourth value; entries
  // without it are opaque. A search by colour would find entry 0 first and make the bottom row
  // transparent.
  image->Palette = {{255, 0, 0}, {255, 0, 0, 0}, {0, 0, 255}};
  image->HasTransparentColor = true;
  image->TransparentColor = 0x0000FF;
  SaveImageToFile(*image, P("shared.gif"), "gif", "auto", rastertest::CmsOff());
  auto gif = LoadImageFromFile(P("shared.gif"), 0);
  // A GIF colour table has a power of two entries, so three colours are stored as four and the
  // loaded palette may be longer than the one saved.
  ASSERT_GE(gif->Palette.size(), 3u);
  EXPECT_EQ(gif->Palette[0].Alpha, 255);
  EXPECT_EQ(gif->Palette[1].Alpha, 0);
  EXPECT_EQ(PaletteEntryAlpha(*gif).at(0), 255);
  SaveImageToFile(*gif, P("shared.png"), "png", "auto", rastertest::CmsOff());
  for (const char* file : {"shared.gif", "shared.png"}) {
    SCOPED_TRACE(file);
    // The two points are the first pixels of the top and the bottom row. Both are red, so only the
    // index can tell them apart: alpha 0 above, 255 below.
    EXPECT_EQ(Output({"/usr/bin/convert", P(file), "-depth", "8", "-format", "%[fx:int(255*p{0,0}.a)] %[fx:int(255*p{0,1}.a)]", "info:"}),
              "0 255");
  }
}

// Every Exif orientation turns the photo upright once, as ImageMagick's
// -auto-orient does, and the header facts give the upright size; a TIFF
// claiming more than 10,000 dpi (or none) gets the default resolution.
TEST_F(ImageFiles, JPEGExifOrientationAndUnusableResolutions) {
  // Enlarged to 28 x 20, so that a quarter turn shows in the size. Quality 100 without chroma
  // subsampling keeps the JPEG loss small enough for the tolerance of 8 used below.
  Convert(P("src.ppm") + " -scale 400% -quality 100 -sampling-factor 1x1 " + P("up.jpg"));
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const std::string file = P("o" + std::to_string(orientation) + ".jpg");
    fs::copy_file(P("up.jpg"), file, fs::copy_options::overwrite_existing);
    // Only the tag is changed, the stored pixels stay as they are; -n makes exiftool take the
    // orientation as a number.
    const tessatest::RunResult tag =
        tessatest::Run({"/usr/bin/exiftool", "-q", "-n", "-overwrite_original", "-Orientation=" + std::to_string(orientation), file});
    ASSERT_EQ(tag.code, 0) << tag.output;
    // Orientations 5 to 8 include a quarter turn, so the upright picture is 20 x 28 instead of 28
    // x 20.
    const bool swaps = orientation >= 5;
    EXPECT_EQ(QueryImageInfo(file, "width"), swaps ? 20 : 28);
    EXPECT_EQ(QueryImageInfo(file, "height"), swaps ? 28 : 20);
    auto image = LoadImageFromFile(file, 0);
    // The loader has already turned the pixels and resets the tag, so that nothing turns them a
    // second time.
    EXPECT_EQ(image->Properties.Orientation, 0);
    EXPECT_EQ(image->Properties.Width, swaps ? 20 : 28);
    ExpectClose(OurRGB(*image), Output({"/usr/bin/convert", file, "-auto-orient", "-depth", "8", "rgb:-"}), 8, "turned");
  }
  // 6153 per centimetre is 6153 * 2.54 = 15628 dpi, above the limit, and 0 is no resolution, so
  // both become 72. Exactly 10000 is still accepted. 118 per centimetre is 299.72 dpi and reads as
  // 300.
  const std::pair<const char*, int> resolutions[] = {
      {"-units PixelsPerCentimeter -density 6153", 72}, {"-units PixelsPerInch -density 0", 72},
      {"-units PixelsPerInch -density 10000", 10000}, {"-units PixelsPerCentimeter -density 118", 300}};
  for (const auto& [density, dpi] : resolutions) {
    SCOPED_TRACE(density);
    Convert(P("src.ppm") + " " + density + " " + P("d.tif"));
    EXPECT_EQ(QueryImageInfo(P("d.tif"), "xres"), dpi);
    auto image = LoadImageFromFile(P("d.tif"), 0);
    EXPECT_EQ(image->Properties.Width, 7);
    EXPECT_NEAR(image->Properties.XResolution, dpi, 1);
  }
}

TEST_F(ImageFiles, PCXRunLengthAndRoundTrips) {
  // A run is 0xC0 plus its length, then the value. In these lines the last byte is always written
  // on its own: three 7s become a run of two and a single 7, and twenty 9s become 15 + 4 + 1. A
  // single value of 0xC0 or more, such as 0xC5, needs a run of one, or a reader would take it for
  // a length.
  struct {
    TBytes line;
    TBytes encoded;
  } runs[] = {
      {{7, 7, 7}, {0xC2, 7, 7}},
      {{0xC5}, {0xC1, 0xC5}},
      {TBytes(20, 9), {0xCF, 9, 0xC4, 9, 9}},
      {{1, 2, 0xD0}, {1, 2, 0xC1, 0xD0}},
  };
  for (const auto& r : runs) {
    TPCXGraphic g;
    g.EncodeLine(r.line.data(), r.line.size());
    EXPECT_EQ(g.File().Data, r.encoded);
  }
  for (const char* args : {"src.ppm -type TrueColor", "src.ppm -type Palette", "src.pgm -type Palette",
                           "src.pgm -type Grayscale"}) {
    std::string a = args;
    Convert(P(a.substr(0, a.find(' '))) + a.substr(a.find(' ')) + " BMP3:" + P("in.bmp"));
    auto image = LoadImageFromFile(P("in.bmp"), 0);
    SaveImageToFile(*image, P("out.pcx"), "pcx", "auto", rastertest::CmsOff());
    EXPECT_EQ(AE(P("in.bmp"), P("out.pcx")), 0) << args;
  }
  TPCXImage empty;
  // An image without pixels is refused, and no empty file may be left under the name.
  EXPECT_THROW(empty.SaveToFile(P("e.pcx"), 0), std::exception);
  EXPECT_FALSE(fs::exists(P("e.pcx")));
}

TEST_F(ImageFiles, SaveRulesAndFailures) {
  // A 3 x 2 gray page filled with one value, so that each written file can be traced to its page
  // by any of its 6 bytes.
  auto page = [](uint8_t v) { return rastertest::MakeImage(ckGray, 8, 1, 3, 2, TBytes(6, v)); };
  TTIFFImage multi;
  multi.Assign(*page(10));
  for (uint8_t v : {100, 200}) {
    // The image itself is the first page; ExtraPages owns the ones after it, here the pages of 100
    // and 200.
    multi.ExtraPages.push_back(std::make_unique<TBaseImage>());
    StorePage(*multi.ExtraPages.back(), *page(v));
  }
  // One name for three pages would keep only the last: refused.
  EXPECT_THROW(SaveImageToFile(multi, P("all.png"), "png", "auto", rastertest::CmsOff()), std::exception);
  EXPECT_FALSE(fs::exists(P("all.png")));
  // Pages are numbered from 1, so the third page, with the value 200, goes to p03.png.
  SaveImageToFile(multi, P("p%02d.png"), "png", "auto", rastertest::CmsOff());
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(fs::exists(P("p0" + std::to_string(i) + ".png"))) << i;
  EXPECT_EQ(Output({"/usr/bin/convert", P("p03.png"), "-depth", "8", "gray:-"}), std::string(6, char(200)));
  // Output kinds: unknown ones fail, the commands' names are known.
  auto one = page(50);
  EXPECT_THROW(SaveImageToFile(*one, P("x.xyz"), "xyz", "auto", rastertest::CmsOff()), std::exception);
  SaveImageToFile(*one, P("t.tif"), "tiff", "lzw", rastertest::CmsOff());
  EXPECT_NE(Output({"/usr/bin/tiffinfo", P("t.tif")}).find("LZW"), std::string::npos);
  // A failed save keeps the file that was there and leaves nothing behind.
  WriteAll(P("keep.png"), "old");
  // A colour kind that the PNG writer cannot take, so that the save fails while an older file
  // already bears the name.
  auto bad = rastertest::MakeImage(ckLogL, 8, 1, 3, 2);
  EXPECT_THROW(SaveImageToFile(*bad, P("keep.png"), "png", "auto", rastertest::CmsOff()), std::exception);
  EXPECT_EQ(ReadAll(P("keep.png")), "old");
  size_t files = 0;
  // Counts the names that begin with "keep", so a leftover working file named after the target
  // would raise the count above 1.
  for (auto& e : fs::directory_iterator(dir_)) files += e.path().filename().string().rfind("keep", 0) == 0;
  EXPECT_EQ(files, 1u);
}

TEST_F(ImageFiles, TextRules) {
  struct {
    const char* name;
    int64_t number;
    const char* expected;
  } patterns[] = {{"page%03d.tif", 7, "page007.tif"}, {"page%03d.tif", 1234, "page1234.tif"}, {"a%d-%02d", 5, "a5-05"}};
  for (const auto& c : patterns) {
    EXPECT_TRUE(HasNumberPattern(c.name));
    EXPECT_EQ(ApplyNumberPattern(c.name, c.number), c.expected);
  }
  EXPECT_FALSE(HasNumberPattern("page%x.tif"));
  EXPECT_EQ(ZeroText(3), "000");
  EXPECT_EQ(ZeroText(-1), "");

  TImgOptions o;
  // Commas, semicolons and spaces all separate options, and the colour space is lowered to "gray".
  // Compression is not mentioned and keeps its default.
  ParseImageOptions("quality=90, colorspace=GRAY;honoricc=false page=2", o);
  EXPECT_EQ(o.Quality, 90);
  EXPECT_EQ(o.ColorSpace, "gray");
  EXPECT_FALSE(o.HonorICC);
  EXPECT_EQ(o.Page, 2);
  EXPECT_EQ(o.Compression, "auto");
  // Other names are mapped to the library's own. The options object is reused, so the last case
  // also shows that an unknown compression resets the value to "auto" and does not keep the
  // earlier "jpx".
  for (auto [text, expected] : {std::pair{"compression=g4", "fax"}, {"compression=jpeg2k", "jpx"}, {"compression=xyz", "auto"}}) {
    ParseImageOptions(text, o);
    EXPECT_EQ(o.Compression, expected) << text;
  }
  EXPECT_THROW(ParseImageOptions("quality=high", o), std::exception);

  WriteAll(P("short.png"), "0123456789");
  // For a file that exists the content decides: ten bytes without a known signature give no type,
  // in spite of the extension. Only a missing file, as in the next check, is judged by its name.
  EXPECT_EQ(DetectImageFileType(P("short.png")), "");
  EXPECT_EQ(DetectImageFileType(P("missing.TIFF")), "tif");
  Convert(P("src.ppm") + " PNG:" + P("x.jpg"));
  EXPECT_EQ(DetectImageFileType(P("x.jpg")), "png");
  // The bytes are the signature of a little-endian TIFF, with its length given because of the zero
  // byte. Here the extension wins over the content, and the file is then refused on loading.
  WriteAll(P("scan.mdi"), std::string("II*\0", 4) + std::string(20, '\0'));
  EXPECT_EQ(DetectImageFileType(P("scan.mdi")), "mdi");
  EXPECT_THROW(LoadImageFromFile(P("scan.mdi"), 0), std::exception);
  Convert(P("src.ppm") + " JPG:" + P("real.jpg"));
  EXPECT_EQ(QueryImageInfo(P("real.jpg"), "pages"), 1);
  EXPECT_EQ(QueryImageInfo(P("real.jpg"), "compression"), 10);
  auto jpg = LoadImageFromFile(P("real.jpg"), 0);
  // The kind "jpeg" and a name without an extension produce again.jpg, which the next line looks
  // for.
  SaveImageToFile(*jpg, P("again"), "jpeg", "auto", rastertest::CmsOff());
  EXPECT_EQ(DetectImageFileType(P("again.jpg")), "jpg");
  // An unknown fact gives -1. So does a known one with a space before the comma, although spaces
  // around a name alone are ignored.
  EXPECT_EQ(QueryImageInfo(P("x.jpg"), "size"), -1);
  EXPECT_EQ(QueryImageInfo(P("x.jpg"), "width ,page=1"), -1);
}

TEST_F(ImageFiles, ReduceToPaletteUsesTheStandardPalette) {
  Convert(P("src.ppm") + " -type TrueColor BMP3:" + P("c.bmp"));
  auto image = LoadImageFromFile(P("c.bmp"), 0);
  // The colours come from the fixed 16-colour table, not from the picture, so the palette can be
  // compared as a whole.
  ReduceToPalette(*image, 16, rastertest::CmsOff());
  EXPECT_EQ(image->Properties.ColorKind, ckPalette);
  EXPECT_EQ(image->Properties.BitsPerPixel, 4);
  EXPECT_EQ(image->Palette, CreateStandard16ColorPalette());
  auto again = LoadImageFromFile(P("c.bmp"), 0);
  ConvertColorSpace(*again, "indexed256", rastertest::CmsOff());
  EXPECT_EQ(again->Properties.BitsPerPixel, 8);
  EXPECT_EQ(OurRGB(*again), JudgeRGB(P("c.bmp")));  // six colours fit exactly
}

// A GIF's header facts are those of its logical screen, which a first frame
// reaching past it widens.
TEST_F(ImageFiles, GIFHeaderFactsAreTheLogicalScreen) {
  // A 10 x 5 frame placed at 3, 4 on a 20 x 16 screen. It ends at 13, 9, inside the screen, so the
  // screen's own size is reported.
  Convert("-size 10x5 xc:red -repage 20x16+3+4 GIF:" + P("offset.gif"));
  EXPECT_EQ(QueryImageInfo(P("offset.gif"), "width"), 20);
  EXPECT_EQ(QueryImageInfo(P("offset.gif"), "height"), 16);
  // The screen made smaller than the frame at its offset, by hand.
  std::string gif = ReadAll(P("offset.gif"));
  // Bytes 6 to 9 of a GIF hold the screen's width and height, low byte first; they now say 8 x 4.
  gif[6] = 8, gif[7] = 0, gif[8] = 4, gif[9] = 0;
  WriteAll(P("past.gif"), gif);
  // The frame reaches to 3 + 10 = 13 and 4 + 5 = 9, beyond the 8 x 4 screen on both sides, so
  // these become the size.
  EXPECT_EQ(QueryImageInfo(P("past.gif"), "width"), 13);
  EXPECT_EQ(QueryImageInfo(P("past.gif"), "height"), 9);
  auto image = LoadImageFromFile(P("past.gif"), 0);
  EXPECT_EQ(image->Properties.Width, 13);
  EXPECT_EQ(image->Properties.Height, 9);
}

// Which pictures the classes decode, told by their headers alone: forms
// they do not read are for the image add-on; a damaged file of a form they
// read is theirs, and its loading says what is wrong.
TEST_F(ImageFiles, FormsTheClassesDoNotDecodeAreToldFromTheirHeaders) {
  Convert(P("src.ppm") + " -compress lzw " + P("rgb.tif"));
  Convert(P("src.ppm") + " -compress jpeg " + P("jpeg.tif"));
  Convert(P("src.pgm") + " -threshold 50% -compress group4 " + P("g4.tif"));
  Convert(P("src.pgm") + " -define quantum:format=signed -depth 16 " + P("signed.tif"));
  Convert(P("src.ppm") + " -define quantum:format=floating-point -depth 32 -compress zip " + P("float.tif"));
  Convert(P("src.ppm") + " -type TrueColor BMP3:" + P("b24.bmp"));
  Convert(P("src.pgm") + " -type Palette -compress RLE BMP3:" + P("rle.bmp"));
  Convert(P("src.ppm") + " " + P("p.png"));
  Convert(P("src.ppm") + " " + P("p.psd"));
  // 24-bit pixels under bit fields.
  std::string bitfields = ReadAll(P("b24.bmp"));
  // Byte 30 is the start of the compression field, and 3 means bit fields. The 12 bytes inserted
  // after the 54-byte headers are the masks for red, green and blue, 0xFF0000, 0xFF00 and 0xFF,
  // which push the pixel data from 54 to 66.
  bitfields[30] = 3;
  bitfields.insert(54, std::string("\0\0\xff\0\0\xff\0\0\xff\0\0\0", 12));
  bitfields[10] = 66;
  WriteAll(P("bitfields24.bmp"), bitfields);
  WriteAll(P("cut.tif"), ReadAll(P("rgb.tif")).substr(0, 40));
  // true means that the form belongs to these classes, not that the file will load: cut.tif ends
  // after 40 bytes and still counts as theirs.
  const std::pair<const char*, bool> cases[] = {
      {"rgb.tif", true},          {"jpeg.tif", true}, {"g4.tif", true},      {"signed.tif", false},
      {"float.tif", false},       {"b24.bmp", true},  {"rle.bmp", true},     {"bitfields24.bmp", false},
      {"p.png", true},            {"p.psd", false},   {"cut.tif", true},
  };
  for (const auto& [name, read] : cases) EXPECT_EQ(ReadsImageFile(P(name)), read) << name;
  // Samples that are other numbers are refused, never read as unsigned ones.
  for (const char* name : {"signed.tif", "float.tif"}) EXPECT_THROW(LoadImageFromFile(P(name), 0), std::exception) << name;
}

// Bit fields with an alpha mask keep it: a V4 bitmap as ImageMagick writes
// one, with every alpha level of the source.
TEST_F(ImageFiles, BMPAlphaMaskIsKept) {
  // The brightness of the second, turned gradient becomes the alpha of the first. Its own alpha is
  // switched off beforehand so that copyopacity takes the gray values.
  Convert({"-size", "7x5", "gradient:red-blue", "(", "-size", "7x5", "gradient:", "-rotate", "90", ")", "-alpha", "off",
           "-compose", "copyopacity", "-composite", "-define", "bmp:format=bmp4", "BMP:" + P("alpha.bmp")});
  auto image = LoadImageFromFile(P("alpha.bmp"), 0);
  ASSERT_EQ(image->Properties.ColorKind, ckRGBAlpha);
  ASSERT_EQ(image->Alpha.size(), 35u);
  std::string alpha(image->Alpha.begin(), image->Alpha.end());
  // Alpha and colour are compared separately and without tolerance, since 8-bit masks lose no
  // bits.
  EXPECT_EQ(alpha, Output({"/usr/bin/convert", P("alpha.bmp"), "-alpha", "extract", "-depth", "8", "gray:-"}));
  EXPECT_EQ(OurRGB(*image), Output({"/usr/bin/convert", P("alpha.bmp"), "-alpha", "off", "-depth", "8", "rgb:-"}));
}

// Hostile headers: sizes beyond the pixel limit, truncated data and damaged
// tables end in an error, never in a crash or a huge allocation.
TEST_F(ImageFiles, HostileFilesFailCleanly) {
  // PNG numbers are stored with the highest byte first, the reverse of the bitmap and GIF fields
  // below.
  auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  // An IHDR chunk of 4 + 4 + 5 = 13 bytes declares 100000 x 100000 pixels of 8-bit RGB, about 30
  // GB when decoded, in a file with no picture data at all.
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(100000) + be32(100000) +
                    std::string("\x08\x02\x00\x00\x00", 5) + be32(0) + be32(0) + "IEND" + be32(0);
  // Written out in little-endian order: data offset 0x36 = 54, header size 0x28 = 40, then width
  // and height of 0x186A0 = 100000, one plane and 24 bits. Two bytes of data follow the header.
  std::string bmp = "BM" + std::string(8, '\0') + std::string("\x36\0\0\0\x28\0\0\0", 8) +
                    std::string("\xa0\x86\x01\0\xa0\x86\x01\0\x01\0\x18\0", 12) + std::string(24, '\0') + "xx";
  std::string gif = std::string("GIF89a\xff\xff\xff\xff\0\0\0,\0\0\0\0\xff\xff\xff\xff\0\x02\x02\x44\x01\0;", 30);
  std::string truncated = ReadAll(P("src.ppm"));
  Convert(P("src.ppm") + " " + P("ok.png"));
  // The 8-byte signature and the 25-byte IHDR chunk lie within the first 60 bytes, so the size is
  // still readable and plausible; the failure has to come from the missing rest.
  std::string cut = ReadAll(P("ok.png")).substr(0, 60);
  for (auto [name, data] : {std::pair{"huge.png", png}, {"huge.bmp", bmp}, {"huge.gif", gif}, {"cut.png", cut}}) {
    WriteAll(P(name), data);
    EXPECT_THROW(LoadImageFromFile(P(name), 0), std::exception) << name;
  }
}

}  // namespace

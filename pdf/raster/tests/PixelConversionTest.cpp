// Pixel buffer conversions: every formula path with colour management off,
// the byte order of each 16-bit layout, and the managed path against the
// colour engine's own TIFF converter run on the same profiles.
#include <tiffio.h>

#include <functional>

#include "pdf/raster/ColorConversion_unit.h"
#include "pdf/raster/tests/raster_test_support.h"
#include "tests/support/TestSupport.h"

using namespace pdfraster;
using rastertest::CmsOff;
using rastertest::CmsOn;

namespace {

// Registering the environment from a static initialiser puts it in place before the tests run.
// GoogleTest owns the object and deletes it, so nothing here may.
const auto* const kLibraryEnv = ::testing::AddGlobalTestEnvironment(new rastertest::LibraryFolder);

using Routine = TBytes (*)(const TBytes&, int, int, const TCMSRecord&);

// One conversion of a single pixel: the loop passes width 1 and height 1, so the source is one
// pixel in the routine's input layout and the expected bytes are the complete result.
struct FormulaCase {
  const char* name;
  Routine routine;
  TBytes source;
  TBytes expected;
};

// The expected bytes fix the rounding as well. Gray is cut down: blue 10, green 20, red 30 weigh
// 1.14 + 11.74 + 8.97 = 21.85 and give 21. CMYK to RGB goes to the nearest value: yellow 153 with
// black 51 leaves 102 * 204 / 255 = 81.6, hence 82.
TEST(PixelConversion, SwitchedOffFormulas) {
  const FormulaCase cases[] = {
      {"GrayToCMYK mid gray", GrayToCMYK, {128}, {0, 0, 0, 127}},
      {"GrayToCMYK16 K in first byte", GrayToCMYK16, {128}, {0, 0, 0, 0, 0, 0, 127, 0}},
      {"Gray16ToCMYK reads first byte", Gray16ToCMYK, {0x80, 0x01}, {0, 0, 0, 127}},
      {"Gray16ToCMYK16 K in last byte", Gray16ToCMYK16, {0x80, 0x01}, {0, 0, 0, 0, 0, 0, 0, 127}},
      {"GrayToRGB copies", GrayToRGB, {128}, {128, 128, 128}},
      {"GrayToRGB16 value in second byte", GrayToRGB16, {200}, {0, 200, 0, 200, 0, 200}},
      {"RGB16ToRGB8 second bytes", RGB16ToRGB8, {1, 2, 3, 4, 5, 6}, {2, 4, 6}},
      {"RGB8ToRGB16 second bytes", RGB8ToRGB16, {7, 8, 9}, {0, 7, 0, 8, 0, 9}},
      {"RGBToGray red", RGBToGray, {255, 0, 0}, {76}},
      {"RGBToGray white", RGBToGray, {255, 255, 255}, {255}},
      {"BGRToGray red last", BGRToGray, {0, 0, 255}, {76}},
      {"BGRToGray mixed", BGRToGray, {10, 20, 30}, {21}},
      {"RGBToGray16 first byte", RGBToGray16, {255, 255, 255}, {255, 0}},
      {"BGRToGray16 first byte", BGRToGray16, {0, 0, 255}, {76, 0}},
      {"CMYK16ToCMYK8 first bytes", CMYK16ToCMYK8, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 3, 5, 7}},
      {"CMYK16ToCMYK8Swapped second bytes", CMYK16ToCMYK8Swapped, {1, 2, 3, 4, 5, 6, 7, 8}, {2, 4, 6, 8}},
      {"CMYK8ToCMYK16 first bytes", CMYK8ToCMYK16, {1, 2, 3, 4}, {1, 0, 2, 0, 3, 0, 4, 0}},
      {"CMYKToRGB no ink", CMYKToRGB, {0, 0, 0, 0}, {255, 255, 255}},
      {"CMYKToRGB full ink", CMYKToRGB, {255, 255, 255, 255}, {0, 0, 0}},
      {"CMYKToRGB cyan", CMYKToRGB, {255, 0, 0, 0}, {0, 255, 255}},
      {"CMYKToRGB rounds", CMYKToRGB, {51, 102, 153, 51}, {163, 122, 82}},
      {"CMYKToBGR order", CMYKToBGR, {51, 102, 153, 51}, {82, 122, 163}},
      {"CMYKToBGR16 second bytes", CMYKToBGR16, {51, 102, 153, 51}, {0, 82, 0, 122, 0, 163}},
      {"CMYK16ToBGR16 white", CMYK16ToBGR16, {0, 0, 0, 0, 0, 0, 0, 0}, {255, 255, 255, 255, 255, 255}},
      // Cyan 0x8000 read high-first; red 0x7FFF written low-first into bytes 4-5.
      {"CMYK16ToBGR16 byte order", CMYK16ToBGR16, {0x80, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"CMYKToGray cyan", CMYKToGray, {255, 0, 0, 0}, {178}},
      {"CMYKToGray16 cyan", CMYKToGray16, {255, 0, 0, 0}, {178, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.routine(c.source, 1, 1, CmsOff()), c.expected) << c.name;
}

TEST(PixelConversion, EmptySizesAndShortBuffers) {
  // A zero side gives an empty result even though the source holds bytes.
  EXPECT_TRUE(GrayToRGB({1, 2}, 0, 5, CmsOff()).empty());
  EXPECT_TRUE(GrayToRGB({1, 2}, 5, 0, CmsOff()).empty());
  // Three gray pixels need three bytes and two are given, so the call must throw rather than read
  // past the end.
  EXPECT_THROW(GrayToRGB({1, 2}, 3, 1, CmsOff()), pdfbase::EPDFError);
  // 100000 * 100000 is 10,000,000,000, which 32 bits cannot hold; the length check has to cope
  // with such a product.
  EXPECT_THROW(GrayToRGB({1}, 100000, 100000, CmsOff()), pdfbase::EPDFError);
}

TEST(PixelConversion, Companions) {
  // 2-bit row of width 5: 00 01 10 11 | 10 ...
  EXPECT_EQ(UnpackSamplesToBytes({0x1B, 0x80}, 5, 1, 2), (TBytes{0, 1, 2, 3, 2}));
  // One-bit samples come out as 0 or 255, while the 2-bit and 4-bit ones around this line keep
  // their raw values.
  EXPECT_EQ(UnpackSamplesToBytes({0xA0}, 3, 1, 1), (TBytes{255, 0, 255}));
  EXPECT_EQ(UnpackSamplesToBytes({0xF3, 0x50}, 3, 1, 4), (TBytes{15, 3, 5}));
  // A depth of 3 is not unpacked: the pixel becomes 0 and nothing is thrown.
  EXPECT_EQ(UnpackSamplesToBytes({0xF3}, 1, 1, 3), (TBytes{0}));
  // Here samples are stretched to the full byte: 15 * 17 = 255 for 4 bits, and 2 * 85 = 170 for
  // the 2-bit case below.
  EXPECT_EQ(ExpandGrayTo8Bit({0xF0}, 1, 1, 4), (TBytes{255}));
  EXPECT_EQ(ExpandGrayTo8Bit({0x80}, 1, 1, 2), (TBytes{170}));
  // Of a 16-bit sample the first byte is kept and the second dropped.
  EXPECT_EQ(ExpandGrayTo8Bit({0x12, 0x34}, 1, 1, 16), (TBytes{0x12}));
  // 5-bit samples straddle bytes: 10101 01010 (plus padding).
  EXPECT_EQ(ExpandGrayTo8Bit({0xAA, 0x80}, 2, 1, 5), (TBytes{21, 10}));
  // As with unpacking, 3-bit input yields one zero per pixel instead of an error.
  EXPECT_EQ(ExpandGrayTo8Bit({0xFF}, 2, 1, 3), (TBytes{0, 0}));
  // Threshold 128: 127 clear, 128 set; 9 pixels give 2 bytes.
  EXPECT_EQ(GrayToBilevel({127, 128, 0, 0, 0, 0, 0, 0, 255}, 9, 1, 128), (TBytes{0x40, 0x80}));
  TBytes bgr{1, 2, 3, 4, 5, 6};
  SwapRedBlueBuffer(bgr, 2, 1);
  EXPECT_EQ(bgr, (TBytes{3, 2, 1, 6, 5, 4}));
  EXPECT_EQ(InvertBytes({0, 255, 10}), (TBytes{255, 0, 245}));
  // The ends are special cases: 0 gives 255 and 8 gives 0, whereas 5 gives the plain 2^5 - 1 = 31.
  EXPECT_EQ(LowBitsMask(0), 255);
  EXPECT_EQ(LowBitsMask(5), 31);
  EXPECT_EQ(LowBitsMask(8), 0);
}

// The engine and the buffers may disagree on byte order, so a routine could be tempted to swap in
// place; comparing the copy afterwards proves that the caller's samples survive.
TEST(PixelConversion, ManagedSixteenBitRoutinesKeepTheirInput) {
  const TBytes gray16{0x80, 0x00, 0xFF, 0xFF};
  TBytes copy = gray16;
  TBytes rgb16 = Gray16ToRGB16(copy, 2, 1, CmsOn());
  EXPECT_EQ(copy, gray16);
  // Two pixels of three 2-byte channels make 12 bytes. It is an ASSERT because the checks below
  // index up to byte 11.
  ASSERT_EQ(rgb16.size(), 12u);
  // White stays white, written low-first.
  EXPECT_EQ(rgb16[6], 0xFF);
  EXPECT_EQ(rgb16[11], 0xFF);
  // Managed CMYK 16 -> 8 reads low-first samples whatever the variant.
  TBytes cmyk16{0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // With management off these two routines pick different bytes of each sample; here their results
  // must be equal.
  EXPECT_EQ(CMYK16ToCMYK8(cmyk16, 1, 1, CmsOn()), CMYK16ToCMYK8Swapped(cmyk16, 1, 1, CmsOn()));
}

TEST(PixelConversion, BrokenProfileIsReported) {
  tessatest::TempFolder folder("rastertest-icc");
  // A copy of the working settings with one profile replaced, so the expected error can be traced
  // to that file.
  TCMSRecord cms = CmsOn();
  cms.CMYKProfile = folder / "broken.icc";
  tessatest::WriteWholeFile(cms.CMYKProfile, "not a profile");
  EXPECT_THROW(GrayToCMYK({1, 2}, 2, 1, cms), pdfbase::EPDFError);
}

// ---- the managed path against the independent converter ------------------------------

struct TiffKind {
  // Photometric tag value; WriteTiff also uses it to decide whether an ink set is needed.
  uint16_t photometric;
  uint16_t samples;
  // Profile file, handed to tificc as the input or output profile.
  const char* profile;
};

// Writes 8-bit interleaved rows, uncompressed. The tags must be set before the first scanline,
// because libtiff fixes the layout then. The function returns void, as ASSERT_NE demands.
void WriteTiff(const std::string& name, const TBytes& pixels, int w, int h, TiffKind k) {
  TIFF* t = TIFFOpen(name.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, k.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, k.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  if (k.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
  for (int y = 0; y < h; ++y) {
    // TIFFWriteScanline takes a non-const pointer, so it gets a copy of the row and the caller's
    // pixels stay constant.
    TBytes row(pixels.begin() + y * w * k.samples, pixels.begin() + (y + 1) * w * k.samples);
    TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0);
  }
  TIFFClose(t);
}

// Expects 8-bit interleaved samples, as the row step of w * spp bytes shows. A file that cannot be
// opened gives an empty buffer, which the caller's size check then reports.
TBytes ReadTiff(const std::string& name) {
  TIFF* t = TIFFOpen(name.c_str(), "r");
  if (!t) return {};
  uint32_t w = 0, h = 0;
  uint16_t spp = 1;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TBytes out(static_cast<size_t>(w) * h * spp);
  for (uint32_t y = 0; y < h; ++y) TIFFReadScanline(t, &out[y * w * spp], y, 0);
  TIFFClose(t);
  return out;
}

struct ManagedCase {
  const char* name;
  Routine routine;
  TiffKind from, to;
  // TIFF stores red first. This flag has the source swapped before a routine that takes blue
  // first; bgrResult swaps such a routine's output back before the comparison.
  bool bgrSource = false;
  bool bgrResult = false;
};

TEST(PixelConversion, ManagedAgreesWithIndependentConverter) {
  const TiffKind gray{PHOTOMETRIC_MINISBLACK, 1, rastertest::kGrayIcc};
  const TiffKind rgb{PHOTOMETRIC_RGB, 3, rastertest::kRgbIcc};
  const TiffKind cmyk{PHOTOMETRIC_SEPARATED, 4, rastertest::kCmykIcc};
  const ManagedCase cases[] = {
      {"GrayToRGB", GrayToRGB, gray, rgb},     {"GrayToCMYK", GrayToCMYK, gray, cmyk},
      {"RGBToGray", RGBToGray, rgb, gray},     {"RGBToCMYK", RGBToCMYK, rgb, cmyk},
      {"BGRToCMYK", BGRToCMYK, rgb, cmyk, true}, {"BGRToGray", BGRToGray, rgb, gray, true},
      {"CMYKToRGB", CMYKToRGB, cmyk, rgb},     {"CMYKToBGR", CMYKToBGR, cmyk, rgb, false, true},
      {"CMYKToGray", CMYKToGray, cmyk, gray},
  };
  const int w = 8, h = 2;
  tessatest::TempFolder dir("rastertest-tificc");
  for (const auto& c : cases) {
    TBytes source(static_cast<size_t>(w * h * c.from.samples));
    // 37 is odd, so the values 11, 48, 85 and so on do not repeat within the at most 8 * 2 * 4 =
    // 64 bytes of a source.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>((i * 37 + 11) % 256);
    const std::string in = dir / "in.tif", out = dir / "out.tif";
    WriteTiff(in, source, w, h, c.from);
    // The option -t0 selects the perceptual intent. The settings from CmsOn() must ask for the
    // same one, or the two results would drift apart.
    const tessatest::RunResult run = tessatest::Run(
        {"/usr/bin/tificc", std::string("-i") + c.from.profile, std::string("-o") + c.to.profile, "-t0", in, out});
    ASSERT_EQ(run.code, 0) << c.name << ": " << run.output;
    TBytes judge = ReadTiff(out);
    TBytes ours = source;
    if (c.bgrSource) SwapRedBlueBuffer(ours, w, h);
    ours = c.routine(ours, w, h, CmsOn());
    if (c.bgrResult) SwapRedBlueBuffer(ours, w, h);
    // Equal sizes are required before the loop indexes both buffers.
    ASSERT_EQ(ours.size(), judge.size()) << c.name;
    // One level of difference per byte is allowed for rounding: 127 against 128 passes, 126
    // against 128 does not.
    for (size_t i = 0; i < ours.size(); ++i)
      EXPECT_LE(std::abs(int(ours[i]) - int(judge[i])), 1) << c.name << " byte " << i;
  }
}

}  // namespace

// Resampling, rotation and canvas extension, packed rows included.
#include "pdf/raster/ImageGeometry_unit.h"
#include "pdf/raster/ImageResample_unit.h"
#include "pdf/raster/tests/raster_test_support.h"

using namespace pdfraster;
using rastertest::CmsOff;
using rastertest::CmsOn;
using rastertest::MakeImage;

namespace {

// Doubling as a check of the sampling grid, the expected values fit a mapping where the first and
// last outputs sit on the first and last source pixels. Output 1 of 3 then falls halfway between 0
// and 200, which gives 100.
TEST(Resample, TriangleExamples) {
  auto img = MakeImage(ckGray, 8, 1, 2, 1, {0, 200});
  ResampleImage(3, 1, rfTriangle, *img, 0, CmsOff());
  EXPECT_EQ(img->Pixels, (TBytes{0, 100, 200}));

  TContributorList shrink = BuildContributors(4, 2, rfTriangle, 1.0f);
  ASSERT_EQ(shrink.size(), 2u);
  // Output 0 centres on source 0; its left half is mirrored back into the line.
  int centreWeight = 0;
  for (const auto& c : shrink[0].Contributors)
    if (c.Pixel == 0) centreWeight = c.Weight;
  EXPECT_EQ(centreWeight, 85);
  // Output 1 is the last one, so its heaviest contributor has to be source 3, the last pixel of
  // the line.
  int best = -1, bestWeight = 0;
  for (const auto& c : shrink[1].Contributors)
    if (c.Weight > bestWeight) best = c.Pixel, bestWeight = c.Weight;
  EXPECT_EQ(best, 3);

  // With a single output there is no second end to line up, so only the width is exact here; the
  // bright pixel at the left must still contribute something.
  auto line = MakeImage(ckGray, 8, 1, 3, 1, {90, 0, 0});
  ResampleImage(1, 1, rfTriangle, *line, 0, CmsOff());
  EXPECT_EQ(line->Properties.Width, 1);
  EXPECT_GT(line->Pixels[0], 0);
}

// Every resize here goes from two pixels to three, so the middle output is the mean of both
// sources. For the bilevel row, bits 1 and 0 widen to 255 and 0, and 127.5 is cut to 127.
TEST(Resample, KindsAndPlanes) {
  // 1-bit gray is filtered as 8-bit gray.
  auto bilevel = MakeImage(ckGray, 1, 1, 2, 1, {0x80});
  ResampleImage(3, 1, rfTriangle, *bilevel, 0, CmsOff());
  EXPECT_EQ(bilevel->Properties.BitsPerSample, 8);
  EXPECT_EQ(bilevel->Pixels, (TBytes{255, 127, 0}));

  auto rgb = MakeImage(ckRGB, 8, 3, 2, 1, {0, 0, 0, 200, 100, 50});
  // Alpha is a plane of its own with one byte per pixel, filtered like the colours: 0 and 200 give
  // 100 in the middle.
  rgb->Properties.HasAlpha = 1;
  rgb->Alpha = {0, 200};
  ResampleImage(3, 1, rfTriangle, *rgb, 0, CmsOff());
  EXPECT_EQ(rgb->Pixels, (TBytes{0, 0, 0, 100, 50, 25, 200, 100, 50}));
  EXPECT_EQ(rgb->Alpha, (TBytes{0, 100, 200}));

  // 16-bit RGB, low byte first, with its alpha plane.
  auto rgb16 = MakeImage(ckRGB, 16, 3, 2, 1, {0x00, 0x01, 0, 0, 0, 0, 0x00, 0x03, 0, 0, 0, 0});
  rgb16->Properties.HasAlpha = 1;
  rgb16->Alpha = {0, 200};
  ResampleImage(3, 1, rfTriangle, *rgb16, 0, CmsOff());
  // A pixel takes 6 bytes, so bytes 6 and 7 are the red sample of the middle pixel: 0x0100 and
  // 0x0300 average to 0x0200.
  EXPECT_EQ(TBytes(rgb16->Pixels.begin() + 6, rgb16->Pixels.begin() + 8), (TBytes{0x00, 0x02}));
  EXPECT_EQ(rgb16->Alpha, (TBytes{0, 100, 200}));

  // 16-bit CMYK keeps whole values in either byte order.
  for (bool lowFirst : {true, false}) {
    TBytes px(16, 0);
    // A pixel takes 8 bytes, so these set the high byte of the first sample in pixels 0 and 1,
    // giving 0x0100 and 0x0300 in either order.
    px[lowFirst ? 1 : 0] = 0x01;
    px[lowFirst ? 9 : 8] = 0x03;
    auto cmyk = MakeImage(ckCMYK, 16, 4, 2, 1, px);
    // In this test pfMSBFillOrder goes with the low byte first, whatever its name suggests.
    if (lowFirst) cmyk->Properties.Flags |= pfMSBFillOrder;
    ResampleImage(3, 1, rfTriangle, *cmyk, 0, CmsOff());
    EXPECT_EQ(cmyk->Properties.BitsPerSample, 16);
    EXPECT_EQ(cmyk->Pixels[8 + (lowFirst ? 1 : 0)], 0x02) << lowFirst;
    EXPECT_EQ(cmyk->Pixels[8 + (lowFirst ? 0 : 1)], 0x00) << lowFirst;
  }

  // With colour management on, 16-bit gray comes out as 8-bit. All source bytes are 0xFF, so byte
  // order plays no part in the result.
  auto gray16 = MakeImage(ckGray, 16, 1, 2, 1, {0xFF, 0xFF, 0xFF, 0xFF});
  ResampleImage(3, 1, rfTriangle, *gray16, 0, CmsOn());
  EXPECT_EQ(gray16->Properties.BitsPerSample, 8);
  EXPECT_EQ(gray16->Pixels, (TBytes{255, 255, 255}));

  auto ycc = MakeImage(ckYCbCr, 8, 3, 2, 1);
  EXPECT_THROW(ResampleImage(3, 1, rfTriangle, *ycc, 0, CmsOff()), pdfbase::EPDFError);
  // Palette samples are indexes, and averaging two of them would name an unrelated colour, so the
  // resize has to refuse them.
  auto pal = MakeImage(ckPalette, 8, 1, 2, 1);
  EXPECT_THROW(ResampleImage(3, 1, rfTriangle, *pal, 0, CmsOff()), pdfbase::EPDFError);
  auto ok = MakeImage(ckGray, 8, 1, 2, 1);
  EXPECT_THROW(ResampleImage(0, 1, rfTriangle, *ok, 0, CmsOff()), pdfbase::EPDFError);
  EXPECT_THROW(ResampleImage(100000, 100000, rfTriangle, *ok, 0, CmsOff()), pdfbase::EPDFError);
  // The refused sizes must leave the image as it was, so its width is still 2.
  EXPECT_EQ(ok->Properties.Width, 2);
}

// One gray image per case, with rows packed from the high bit down and each row starting on a new
// byte.
struct RotateCase {
  const char* name;
  int bits, width, height, angle;
  TBytes source, expected;
  // Equals the old height after a quarter turn and the old width otherwise.
  int newWidth;
};

TEST(Rotate, QuarterAndHalfTurnsAtEveryDepth) {
  const RotateCase cases[] = {
      {"8-bit 90", 8, 3, 2, 90, {1, 2, 3, 4, 5, 6}, {4, 1, 5, 2, 6, 3}, 2},
      {"8-bit -90", 8, 3, 2, -90, {1, 2, 3, 4, 5, 6}, {3, 6, 2, 5, 1, 4}, 2},
      {"8-bit 180", 8, 3, 2, 180, {1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1}, 3},
      // rows 101 / 011 -> columns read bottom to top: 01, 10, 11
      {"1-bit 90", 1, 3, 2, 90, {0xA0, 0x60}, {0x40, 0x80, 0xC0}, 2},
      {"1-bit 180", 1, 3, 1, 180, {0xC0}, {0x60}, 3},
      // 2-bit width 5: 0 1 2 3 1 -> 1 3 2 1 0, padding stays at the end
      {"2-bit 180", 2, 5, 1, 180, {0x1B, 0x40}, {0x79, 0x00}, 5},
      {"2-bit 90", 2, 2, 1, 90, {0x60}, {0x40, 0x80}, 1},
      {"4-bit 180", 4, 3, 1, 180, {0x12, 0x30}, {0x32, 0x10}, 3},
      {"4-bit -90", 4, 2, 2, -90, {0x12, 0x34}, {0x24, 0x13}, 2},
      {"16-bit 90", 16, 2, 1, 90, {1, 2, 3, 4}, {1, 2, 3, 4}, 1},
      {"270 nothing", 8, 3, 2, 270, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, 3},
      {"45 nothing", 8, 3, 2, 45, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, 3},
  };
  // Positive angles turn clockwise: rows 1 2 3 and 4 5 6 become 4 1, 5 2 and 6 3.
  for (const auto& c : cases) {
    auto img = MakeImage(ckGray, c.bits, 1, c.width, c.height, c.source);
    img->Properties.XResolution = 100;
    img->Properties.YResolution = 200;
    RotateImage(*img, c.angle);
    EXPECT_EQ(img->Pixels, c.expected) << c.name;
    EXPECT_EQ(img->Properties.Width, c.newWidth) << c.name;
    // 270 is not treated as -90; it leaves the image alone, so the resolutions must not swap
    // either.
    bool quarter = c.angle == 90 || c.angle == -90;
    EXPECT_EQ(img->Properties.XResolution, quarter ? 200 : 100) << c.name;
  }
  auto rgb = MakeImage(ckRGB, 8, 3, 2, 1, {1, 2, 3, 4, 5, 6});
  rgb->Properties.HasAlpha = 1;
  rgb->Alpha = {10, 20};
  RotateImage(*rgb, 90);
  // The left pixel becomes the top one, so the bytes keep their order although the image is now 1
  // by 2.
  EXPECT_EQ(rgb->Pixels, (TBytes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(rgb->Alpha, (TBytes{10, 20}));
  // Works on the image already turned above. Whole pixels change places while the three samples
  // inside each keep their order.
  RotateImage(*rgb, 180);
  EXPECT_EQ(rgb->Pixels, (TBytes{4, 5, 6, 1, 2, 3}));
  EXPECT_EQ(rgb->Alpha, (TBytes{20, 10}));
}

TEST(ExtendCanvas, AlignmentCropAndWhite) {
  // Returns where a solid block of 7s lands on the new canvas. The row-by-row scan meets its
  // top-left corner first, and -1, -1 matches no expected position.
  auto place = [](int code, int w, int h, int nw, int nh) {
    TBytes px(static_cast<size_t>(w * h), 7);
    auto img = MakeImage(ckGray, 8, 1, w, h, px);
    ExtendCanvas(nw, nh, code, *img, CmsOff());
    // Top-left corner of the copied region.
    for (int y = 0; y < nh; ++y)
      for (int x = 0; x < nw; ++x)
        if (img->Pixels[static_cast<size_t>(y * nw + x)] == 7) return std::pair{x, y};
    return std::pair{-1, -1};
  };
  // Centred: (200 - 100) / 2 = 50 and (100 - 50) / 2 = 25. Codes 0 and 9 below both mean bottom
  // left.
  EXPECT_EQ(place(2, 100, 50, 200, 100), (std::pair{50, 25}));
  EXPECT_EQ(place(0, 100, 50, 200, 100), (std::pair{0, 50}));
  EXPECT_EQ(place(9, 100, 50, 200, 100), (std::pair{0, 50}));
  EXPECT_EQ(place(1, 10, 10, 20, 30), (std::pair{10, 20}));
  EXPECT_EQ(place(3, 10, 10, 20, 30), (std::pair{5, 0}));
  EXPECT_EQ(place(4, 10, 10, 20, 30), (std::pair{5, 20}));
  EXPECT_EQ(place(5, 10, 10, 20, 30), (std::pair{0, 10}));
  EXPECT_EQ(place(6, 10, 10, 20, 30), (std::pair{10, 10}));
  EXPECT_EQ(place(7, 10, 10, 20, 30), (std::pair{0, 0}));
  EXPECT_EQ(place(8, 10, 10, 20, 30), (std::pair{10, 0}));

  // A smaller canvas crops evenly; the odd pixel goes on the far side.
  auto row = MakeImage(ckGray, 8, 1, 5, 1, {1, 2, 3, 4, 5});
  // Three pixels must go: 3 / 2 truncates to 1 on the left, leaving two to drop on the right.
  ExtendCanvas(2, 1, 2, *row, CmsOff());
  EXPECT_EQ(row->Pixels, (TBytes{2, 3}));

  auto rgb = MakeImage(ckRGB, 8, 3, 1, 1, {1, 2, 3});
  rgb->Alpha = {9};
  ExtendCanvas(2, 1, 7, *rgb, CmsOff());
  EXPECT_EQ(rgb->Pixels, (TBytes{1, 2, 3, 255, 255, 255}));
  // Added pixels are opaque, 255 in the alpha plane.
  EXPECT_EQ(rgb->Alpha, (TBytes{9, 255}));

  auto cmyk = MakeImage(ckCMYK, 8, 4, 1, 1, {1, 2, 3, 4});
  ExtendCanvas(2, 1, 7, *cmyk, CmsOff());
  // White in CMYK is no ink, so the added pixel is four zeros.
  EXPECT_EQ(cmyk->Pixels, (TBytes{1, 2, 3, 4, 0, 0, 0, 0}));

  auto pal = MakeImage(ckPalette, 8, 1, 1, 1, {0});
  pal->Palette = {{0, 0, 0}, {255, 255, 255}};
  ExtendCanvas(2, 1, 7, *pal, CmsOff());
  // The margin takes the index of the white palette entry, here 1, not the sample value 255.
  EXPECT_EQ(pal->Pixels, (TBytes{0, 1}));

  auto bad = MakeImage(ckGray, 8, 1, 1, 1, {1});
  EXPECT_THROW(ExtendCanvas(0, 5, 0, *bad, CmsOff()), pdfbase::EPDFError);
  EXPECT_THROW(ExtendCanvas(-3, 5, 0, *bad, CmsOff()), pdfbase::EPDFError);
  // A refused canvas size leaves the pixels untouched.
  EXPECT_EQ(bad->Pixels, (TBytes{1}));
}

TEST(ExtendCanvas, BilevelPagesGetWhiteMargins) {
  // Min-is-black: a black 8-pixel row gains white (set) bits.
  auto black = MakeImage(ckGray, 1, 1, 8, 1, {0x00});
  black->Properties.Flags = pfMinIsBlack;
  ExtendCanvas(16, 1, 7, *black, CmsOff());
  // The page must stay at 1 bit per pixel, so 16 pixels still fit in two bytes.
  EXPECT_EQ(black->Properties.BitsPerPixel, 1);
  EXPECT_EQ(black->Pixels, (TBytes{0x00, 0xFF}));
  // Min-is-white fax page: white is 0, and the margin stays white (0).
  auto fax = MakeImage(ckGray, 1, 1, 8, 1, {0x0F});
  fax->Properties.Flags = pfMinIsWhite;
  ExtendCanvas(16, 1, 7, *fax, CmsOff());
  EXPECT_EQ(fax->Properties.BitsPerPixel, 1);
  EXPECT_TRUE(fax->Properties.Flags & pfMinIsWhite);
  EXPECT_EQ(fax->Pixels, (TBytes{0x0F, 0x00}));
}

// Five 2-bit pixels leave three unused pairs of bits at the row end. Reversing whole bytes would
// move that padding to the front; 0 1 2 3 1 has to become 1 3 2 1 0, packed as 0x79 0x00.
TEST(FlipMirror, PackedRows) {
  auto img = MakeImage(ckGray, 2, 1, 5, 2, {0x1B, 0x40, 0xFF, 0xC0});
  MirrorImage(*img);
  EXPECT_EQ(img->Pixels, (TBytes{0x79, 0x00, 0xFF, 0xC0}));
  // Flipping swaps whole rows, so the bytes within each row stay as the mirror step left them.
  FlipImage(*img);
  EXPECT_EQ(img->Pixels, (TBytes{0xFF, 0xC0, 0x79, 0x00}));
}

}  // namespace

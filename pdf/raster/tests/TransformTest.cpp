// The transform words and their argument grammars, page-by-page transforms
// of multi-page images, and the image model they stand on.
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>

#include "pdf/raster/Dithering_unit.h"
#include "pdf/raster/ImageColorSpace_unit.h"
#include "pdf/raster/ImageTransform.h"
#include "pdf/raster/tests/raster_test_support.h"

using namespace pdfraster;
using rastertest::CmsOff;
using rastertest::MakeImage;

namespace {

// One table row: the image to build, the word and argument to run on it, and the properties it
// must have afterwards. A newWidth of 0 marks a row where only the exception is checked, so its
// other expected values are not read.
struct WordCase {
  const char* word;
  const char* argument;
  uint32_t kind;
  int width, height;
  float xres, yres;
  // expected; width 0 means the call raises
  int newWidth, newHeight;
  float newXres, newYres;
  int bits;
};

TEST(TransformChain, WordsAndArguments) {
  // A missing side follows the given one and rounds: "50x" on 40 x 30 gives 30 * 50 / 40 = 37.5,
  // so 38. With "80x 200x100" the height stays 30 because the printed shape counts: 80 pixels at
  // 200 are 0.4 inch, 30 at 100 are 0.3. The same holds for ">90", which turns only images wider
  // than high: 30 pixels at 300 are narrower than 20 at 100, so that row stays as it is. A turn
  // that happens swaps the resolutions too.
  const WordCase cases[] = {
      {"resize", "800x", ckRGB, 400, 300, 100, 100, 800, 600, 100, 100, 8},
      {"resize", "x600", ckRGB, 400, 300, 100, 100, 800, 600, 100, 100, 8},
      {"resize", "800x600 200x200", ckRGB, 400, 300, 100, 100, 800, 600, 200, 200, 8},
      {"resize", "800x800 proportional align=2", ckRGB, 400, 300, 100, 100, 800, 800, 100, 100, 8},
      {"resize", "80x 200x100", ckRGB, 40, 30, 100, 100, 80, 30, 200, 100, 8},
      {"resize", "800", ckPalette, 4, 3, 100, 100, 4, 3, 100, 100, 8},
      {"resize", "", ckGray, 4, 3, 100, 100, 4, 3, 100, 100, 8},
      {"resize", "0x600", ckRGB, 4, 3, 100, 100, 0, 0, 0, 0, 0},
      {"resize", "abcx10", ckRGB, 4, 3, 100, 100, 0, 0, 0, 0, 0},
      {"resize", "-x10", ckRGB, 4, 3, 100, 100, 0, 0, 0, 0, 0},
      {"resize", "1-2x10", ckRGB, 4, 3, 100, 100, 0, 0, 0, 0, 0},
      {"extend", "500x400 align=7", ckRGB, 400, 300, 100, 100, 500, 400, 100, 100, 8},
      {"extend", "50x", ckGray, 40, 30, 100, 100, 50, 38, 100, 100, 8},
      {"extend", "50x 300", ckGray, 40, 30, 100, 100, 0, 0, 0, 0, 0},
      {"extend", "50x40 300x", ckGray, 40, 30, 100, 100, 50, 40, 300, 100, 8},
      {"extend", "x", ckGray, 4, 3, 100, 100, 4, 3, 100, 100, 8},
      {"threshold", "", ckRGB, 4, 3, 100, 100, 4, 3, 100, 100, 1},
      {"threshold", "300", ckGray, 4, 3, 100, 100, 4, 3, 100, 100, 1},
      {"threshold", "x1", ckGray, 4, 3, 100, 100, 0, 0, 0, 0, 0},
      {"dither", "FLOYD", ckCMYK, 4, 3, 100, 100, 4, 3, 100, 100, 1},
      {"rotate", ">90", ckGray, 30, 20, 100, 100, 20, 30, 100, 100, 8},
      {"rotate", ">90", ckGray, 20, 30, 100, 100, 20, 30, 100, 100, 8},
      {"rotate", "<90", ckGray, 20, 30, 100, 100, 30, 20, 100, 100, 8},
      {"rotate", "<90", ckGray, 30, 20, 100, 100, 30, 20, 100, 100, 8},
      {"rotate", ">90", ckGray, 30, 20, 300, 100, 30, 20, 300, 100, 8},
      {"rotate", "-90", ckGray, 30, 20, 100, 200, 20, 30, 200, 100, 8},
      {"rotate", "abc", ckGray, 4, 3, 100, 100, 0, 0, 0, 0, 0},
      {"colorspace", "GRAY8", ckRGB, 4, 3, 100, 100, 4, 3, 100, 100, 8},
      {"colorspace", "cmyk16", ckRGB, 4, 3, 100, 100, 4, 3, 100, 100, 16},
      {"colorspace", "indexed16", ckRGB, 4, 3, 100, 100, 4, 3, 100, 100, 4},
      {"Flip", "", ckGray, 4, 3, 100, 100, 4, 3, 100, 100, 8},
  };
  for (const auto& c : cases) {
    int samples = c.kind == ckRGB ? 3 : c.kind == ckCMYK ? 4 : 1;
    auto img = MakeImage(c.kind, 8, samples, c.width, c.height);
    img->Palette = {{10, 20, 30}};
    img->Properties.XResolution = c.xres;
    img->Properties.YResolution = c.yres;
    std::string what = std::string(c.word) + " " + c.argument;
    // Only the cmyk16 row runs with colour management and its profiles; the other rows must work
    // without them.
    TCMSRecord cms = c.kind == ckRGB && std::string(c.argument) == "cmyk16" ? rastertest::CmsOn() : CmsOff();
    if (c.newWidth == 0) {
      EXPECT_THROW(TransformImage(*img, c.word, c.argument, cms), pdfbase::EPDFError) << what;
      continue;
    }
    TransformImage(*img, c.word, c.argument, cms);
    const auto& p = img->Properties;
    EXPECT_EQ(p.Width, c.newWidth) << what;
    EXPECT_EQ(p.Height, c.newHeight) << what;
    EXPECT_EQ(p.XResolution, c.newXres) << what;
    EXPECT_EQ(p.YResolution, c.newYres) << what;
    EXPECT_EQ(p.BitsPerSample, c.bits) << what;
    // Whatever the transform did, the buffer must match the new properties exactly. The gray
    // threshold row "300" shrinks from 4 bytes a row to 1, so 12 bytes become 3.
    EXPECT_EQ(img->Pixels.size(), img->BytesPerLine() * static_cast<size_t>(p.Height)) << what;
  }
}

TEST(TransformChain, ResizeAndExtendPlaceTheImage) {
  // Proportional fit: 800 x 600 centred on 800 x 800, 100 rows above and below.
  auto img = MakeImage(ckRGB, 8, 3, 40, 30, TBytes(40 * 30 * 3, 10));
  // 40 x 30 doubles to 80 x 60, which leaves 20 of the 80 rows over. align=2 puts 10 above and 10
  // below, so the image fills rows 10 to 69. The checks read the middle column on both sides of
  // each edge, where 255 is the white border and 10 the image.
  TransformImage(*img, "resize", "80x80 proportional align=2", CmsOff());
  EXPECT_EQ(img->ScanLine(9)[40 * 3], 255);
  EXPECT_EQ(img->ScanLine(10)[40 * 3], 10);
  EXPECT_EQ(img->ScanLine(69)[40 * 3], 10);
  EXPECT_EQ(img->ScanLine(70)[40 * 3], 255);
  // A palette image becomes blue-green-red even when nothing is resized.
  auto pal = MakeImage(ckPalette, 8, 1, 1, 1, {0});
  pal->Palette = {{10, 20, 30}};
  // "800" has no x and so gives no size, but the palette is still resolved: index 0 is red 10,
  // green 20, blue 30, stored in reverse.
  TransformImage(*pal, "resize", "800", CmsOff());
  EXPECT_EQ(pal->Properties.ColorKind, ckRGB);
  EXPECT_EQ(pal->Pixels, (TBytes{30, 20, 10}));
}

TEST(TransformChain, ThresholdAndColorspaceWords) {
  auto img = MakeImage(ckRGB, 8, 3, 2, 1, {128, 128, 128, 127, 127, 127});
  // The default threshold is 128 and is inclusive: 128 gives a set bit and 127 a clear one. The
  // first pixel takes the highest bit, hence 0x80.
  TransformImage(*img, "threshold", "", CmsOff());
  EXPECT_EQ(img->Pixels, (TBytes{0x80}));
  EXPECT_TRUE(img->Properties.Flags & pfMinIsBlack);
  auto high = MakeImage(ckGray, 8, 1, 2, 1, {44, 43});
  // The threshold is kept to one byte: 300 - 256 = 44, so 44 passes and 43 does not.
  TransformImage(*high, "threshold", "300", CmsOff());
  EXPECT_EQ(high->Pixels, (TBytes{0x80}));
  auto bilevel = MakeImage(ckGray, 1, 1, 2, 1, {0x80});
  TransformImage(*bilevel, "colorspace", "gray8", CmsOff());
  EXPECT_EQ(bilevel->Pixels, (TBytes{255, 0}));
  auto inverted = MakeImage(ckGray, 8, 1, 1, 1, {0});
  // With min-is-white a sample of 0 means white, so the conversion has to invert it to 255 in all
  // three channels.
  inverted->Properties.Flags = pfMinIsWhite;
  TransformImage(*inverted, "colorspace", "rgb8", CmsOff());
  EXPECT_EQ(inverted->Pixels, (TBytes{255, 255, 255}));
}

// A word and its argument are read once into a step; a word that names no
// transform (case counts) gives none.
TEST(TransformChain, WordsReadIntoSteps) {
  using K = TTransformKind;
  // kind is empty where parsing must give no step. check looks at the fields that matter for that
  // word and is null where the kind alone is enough.
  struct Case {
    const char *word, *argument;
    std::optional<K> kind;
    std::function<void(const TTransformStep&)> check;
  };
  const Case cases[] = {
      {"flip", "", K::Flip, nullptr},
      {"mirror", "ignored", K::Mirror, nullptr},
      {"resize", "80x 200x100 proportional align=5", K::Resize,
       [](const TTransformStep& s) {
         EXPECT_EQ(s.Size.Width, 80);
         // The side left out stays unset here; parsing does not know the image, so the height can
         // only be worked out when the step is run.
         EXPECT_FALSE(s.Size.Height);
         EXPECT_EQ(s.Size.XResolution, 200);
         EXPECT_EQ(s.Size.YResolution, 100);
         EXPECT_TRUE(s.Size.Proportional);
         EXPECT_EQ(s.Size.Align, 5);
       }},
      {"resize", "800", K::Resize, [](const TTransformStep& s) { EXPECT_FALSE(s.Size.SizeGiven); }},
      {"extend", "50x40 300", K::Extend,
       [](const TTransformStep& s) {
         // A lone "300" counts as a resolution part but not as a pair, and sets no resolution.
         // Parsing accepts it.
         EXPECT_TRUE(s.Size.ResolutionPart);
         EXPECT_FALSE(s.Size.ResolutionPair);
         EXPECT_FALSE(s.Size.XResolution);
         EXPECT_FALSE(s.Size.Proportional);
       }},
      {"threshold", " 300 ", K::Threshold, [](const TTransformStep& s) { EXPECT_EQ(s.Threshold, 44); }},
      {"threshold", "", K::Threshold, [](const TTransformStep& s) { EXPECT_EQ(s.Threshold, 128); }},
      {"dither", "FLOYD", K::Dither, [](const TTransformStep& s) { EXPECT_EQ(s.DitherMethod, dmFloyd); }},
      {"dither", "none of them", K::Dither, [](const TTransformStep& s) { EXPECT_EQ(s.DitherMethod, dmSierra); }},
      {"rotate", ">-90", K::Rotate,
       [](const TTransformStep& s) {
         // The condition mark is split off and the sign stays with the number. The mark may also
         // follow the angle, as in "90<".
         EXPECT_EQ(s.Angle, -90);
         EXPECT_EQ(s.When, TRotateWhen::Wider);
       }},
      {"rotate", "90<", K::Rotate, [](const TTransformStep& s) { EXPECT_EQ(s.When, TRotateWhen::Higher); }},
      {"rotate", "180", K::Rotate, [](const TTransformStep& s) { EXPECT_EQ(s.When, TRotateWhen::Always); }},
      {"colorspace", "GRAY8", K::ColorSpace, [](const TTransformStep& s) { EXPECT_EQ(s.ColorSpace, "GRAY8"); }},
      {"Flip", "", std::nullopt, nullptr},
      {"sharpen", "2", std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + c.argument);
    const auto step = ParseTransformStep(c.word, c.argument);
    // ASSERT ends the test on a mismatch, so the dereferences of step and c.kind below are reached
    // only when both hold a value.
    ASSERT_EQ(step.has_value(), c.kind.has_value());
    if (!step) continue;
    EXPECT_EQ(step->Kind, *c.kind);
    if (c.check) c.check(*step);
  }
  // An unknown word gives an empty result, but a known word with an unreadable argument raises.
  EXPECT_THROW(ParseTransformStep("rotate", "ninety"), pdfbase::EPDFError);
}

TEST(ColorSpace, TransparentColorBecomesAlphaOnlyForSizedTargets) {
  auto make = [] {
    // Stored blue, green, red: (10, 20, 30) is red 30, green 20, blue 10.
    auto img = MakeImage(ckRGB, 8, 3, 2, 1, {10, 20, 30, 1, 2, 3});
    img->HasTransparentColor = true;
    // The key colour is packed with red in the lowest byte, the reverse of the stored pixel order,
    // so a match has to swap the channels.
    img->TransparentColor = 30 | 20 << 8 | 10 << 16;
    return img;
  };
  auto sized = make();
  // A target with a bit count turns the key into an alpha plane: the matching first pixel gets 0,
  // the other 255. The colours themselves stay as they were.
  ConvertColorSpace(*sized, "rgb8", CmsOff());
  EXPECT_FALSE(sized->HasTransparentColor);
  EXPECT_EQ(sized->Alpha, (TBytes{0, 255}));
  EXPECT_EQ(sized->Properties.HasAlpha, 1);
  EXPECT_EQ(sized->Pixels, (TBytes{10, 20, 30, 1, 2, 3}));
  auto plain = make();
  // Without a bit count the key colour is kept and no alpha plane is made.
  ConvertColorSpace(*plain, "rgb", CmsOff());
  EXPECT_TRUE(plain->HasTransparentColor);
  EXPECT_TRUE(plain->Alpha.empty());
  // Four zero samples mean no ink, so the gray result is white, 255.
  auto cmyk = MakeImage(ckCMYK, 8, 4, 1, 1, {0, 0, 0, 0});
  ConvertColorSpace(*cmyk, "gray", CmsOff());
  EXPECT_EQ(cmyk->Pixels, (TBytes{255}));
  EXPECT_EQ(cmyk->Properties.ColorKind, ckGray);
}

class MultiPage : public TBaseImage {
public:
  std::string GetFormatName() const override { return "tif"; }
};

// Builds three pages of one column and two rows: the page's index on top, 100 below. A flip brings
// 100 to the front, and the index still tells the pages apart. Page 1 is the image itself, the
// others are ExtraPages. StorePage follows the PageSpillMode in force at the time, so set that
// before calling.
std::unique_ptr<MultiPage> ThreePages() {
  auto img = std::make_unique<MultiPage>();
  for (int i = 0; i < 3; ++i) {
    auto page = MakeImage(ckGray, 8, 1, 1, 2, {static_cast<uint8_t>(i), 100});
    if (i == 0) {
      img->Assign(*page);
    } else {
      img->ExtraPages.push_back(std::make_unique<TBaseImage>());
      StorePage(*img->ExtraPages.back(), *page);
    }
  }
  return img;
}

TEST(TransformImage, PagesOneAfterAnother) {
  // This is a global shared by the tests, so it is put back to 0 at the end. While it is 1, extra
  // pages keep their pixels in a spill file and their Pixels stay empty.
  PageSpillMode = 1;
  auto img = ThreePages();
  EXPECT_TRUE(img->ExtraPages[0]->Pixels.empty());
  std::string spill = img->ExtraPages[0]->SpillFileName;
  EXPECT_TRUE(spill.ends_with(".tif"));
  // Each page is stored back before the pause that follows it, and the next
  // is not begun yet.
  std::vector<std::string> pauses;
  // The hook looks at all three pages at each pause. GetPage reads back what was stored, so "ff-"
  // means pages 1 and 2 are flipped and stored while page 3 is untouched. A pause follows the last
  // page too, but a single-page image has none.
  SetPagePause([&](std::chrono::milliseconds pause) {
    std::string flipped;
    for (int n = 1; n <= 3; ++n) flipped += img->GetPage(n)->Pixels.front() == 100 ? 'f' : '-';
    pauses.push_back(std::to_string(pause.count()) + " " + flipped);
  });
  TransformImage(*img, "flip", "", CmsOff());
  EXPECT_EQ(pauses, (std::vector<std::string>{"50 f--", "50 ff-", "50 fff"}));
  pauses.clear();
  auto single = MakeImage(ckGray, 8, 1, 1, 2, {1, 2});
  TransformImage(*single, "flip", "", CmsOff());
  EXPECT_TRUE(pauses.empty());
  // The hook holds references to locals of this test and must be removed before they go out of
  // scope.
  SetPagePause(nullptr);
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(img->GetPage(n)->Pixels, (TBytes{100, static_cast<uint8_t>(n - 1)})) << n;
  // Storing again replaced the old spill file.
  EXPECT_FALSE(std::filesystem::exists(spill));
  std::string now = img->ExtraPages[1]->SpillFileName;
  EXPECT_TRUE(std::filesystem::exists(now));
  // Release deletes the spill files along with the pages.
  img->Release();
  EXPECT_FALSE(std::filesystem::exists(now));
  PageSpillMode = 0;
}

TEST(TransformImage, FailingWorkerFailsTheTransform) {
  auto img = ThreePages();
  EXPECT_THROW(TransformImage(*img, "rotate", "ninety", CmsOff()), pdfbase::EPDFError);
  EXPECT_THROW(TransformImage(*img, "resize", "0x5", CmsOff()), pdfbase::EPDFError);
  // Nothing half done was stored.
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(img->GetPage(n)->Properties.Width, 1) << n;
  EXPECT_EQ(img->GetPage(1)->Pixels, (TBytes{0, 100}));
}

TEST(ImageModel, PagesSpillFilesAndMapping) {
  // 9 pixels of one bit need 2 bytes a row, so the two rows take 4 bytes.
  auto img = MakeImage(ckGray, 1, 1, 9, 2);
  EXPECT_EQ(img->BytesPerLine(), 2u);
  EXPECT_EQ(img->ScanLine(2), nullptr);
  EXPECT_NE(img->ScanLine(1), nullptr);
  EXPECT_EQ(TBaseImage().ScanLine(0), nullptr);
  EXPECT_EQ(img->GetPageCount(), 1);
  // Pages count from 1; a number outside the range gives null and does not raise.
  EXPECT_EQ(img->GetPage(0), nullptr);
  EXPECT_EQ(img->GetPage(2), nullptr);

  // A spill file that no longer matches its page is refused.
  PageSpillMode = 1;
  TBaseImage owner;
  owner.Assign(*img);
  owner.ExtraPages.push_back(std::make_unique<TBaseImage>());
  StorePage(*owner.ExtraPages[0], *img);
  // The mode matters only while storing: the page is already in its file, and GetPage reads it
  // from there.
  PageSpillMode = 0;
  const std::string spill = owner.ExtraPages[0]->SpillFileName;
  EXPECT_EQ(owner.GetPage(2)->Pixels.size(), 4u);
  { std::ofstream(spill, std::ios::trunc) << "x"; }
  // The file now has 1 byte where 4 are needed. That this raises after a good read shows that
  // GetPage goes back to the file on each call. A missing file raises as well.
  EXPECT_THROW(owner.GetPage(2), pdfbase::EPDFError);
  std::filesystem::remove(spill);
  EXPECT_THROW(owner.GetPage(2), pdfbase::EPDFError);

  // Assign from an image without alpha keeps the target's own plane.
  TBaseImage target;
  target.Alpha = {1, 2};
  target.Assign(*img);
  EXPECT_EQ(target.Alpha, (TBytes{1, 2}));

  char tmpl[] = "/tmp/rastertest-empty-XXXXXX";
  int fd = mkstemp(tmpl);
  close(fd);
  // mkstemp leaves an empty file, and a file of length zero cannot be mapped.
  EXPECT_THROW(TFileMapping{std::string(tmpl)}, pdfbase::EPDFError);
  { std::ofstream(tmpl) << "abc"; }
  TFileMapping map{std::string(tmpl)};
  EXPECT_EQ(map.Size(), 3u);
  EXPECT_EQ(map.Memory()[2], 'c');
  // Removing the name does not disturb the mapping, which lasts until map is destroyed.
  unlink(tmpl);

  TBaseImage header;
  header.Properties.Width = 5;
  // The base class accepts even a null buffer and resets the properties to their defaults, so the
  // width of 5 is gone.
  EXPECT_TRUE(header.ReadInfoFromBuffer(nullptr, 0, 0));
  EXPECT_EQ(header.Properties.Width, 0);
  EXPECT_EQ(header.Properties.Gamma, 1.0f);
  EXPECT_EQ(header.Properties.CompressionLevel, 255);
}

TEST(ImageModel, NormalizeAndEmbeddedProfiles) {
  auto rgb16 = MakeImage(ckRGB, 16, 3, 1, 1, {1, 2, 3, 4, 5, 6});
  // Red and blue change places as whole two-byte samples; the bytes within a sample keep their
  // order.
  rgb16->NormalizeSamples();
  EXPECT_EQ(rgb16->Pixels, (TBytes{5, 6, 3, 4, 1, 2}));
  auto cmyk = MakeImage(ckCMYK, 8, 4, 1, 1, {0, 10, 255, 1});
  cmyk->Properties.InvertedCMYK = 1;
  // Inverted CMYK is turned round as 255 - v for each sample, so 10 becomes 245.
  cmyk->NormalizeSamples();
  EXPECT_EQ(cmyk->Pixels, (TBytes{255, 245, 0, 254}));

  // Reads a whole file into memory. A file that cannot be opened gives an empty vector and no
  // error, so the profiles must be installed.
  auto readProfile = [](const char* name) {
    std::ifstream f(name, std::ios::binary);
    return TBytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  };
  TBytes grayProfile = readProfile(rastertest::kGrayIcc);
  auto mismatch = MakeImage(ckRGB, 8, 3, 1, 1, {1, 2, 3});
  mismatch->Properties.ICCProfile = grayProfile;
  mismatch->Properties.ICCProfileLength = static_cast<int32_t>(grayProfile.size());
  // A gray profile does not fit an RGB image: it is not applied, and both the profile and the
  // pixels stay.
  mismatch->ApplyEmbeddedProfile(rastertest::CmsOn());
  EXPECT_EQ(mismatch->Properties.ICCProfileLength, static_cast<int32_t>(grayProfile.size()));
  EXPECT_EQ(mismatch->Pixels, (TBytes{1, 2, 3}));

  TBytes rgbProfile = readProfile(rastertest::kRgbIcc);
  auto match = MakeImage(ckRGBAlpha, 8, 3, 1, 1, {1, 2, 3});
  match->Alpha = {77};
  match->Properties.ICCProfile = rgbProfile;
  match->Properties.ICCProfileLength = static_cast<int32_t>(rgbProfile.size());
  // A profile that fits is used up, which leaves its length at 0. Alpha lies in a plane of its own
  // and is not touched by the colour conversion.
  match->ApplyEmbeddedProfile(rastertest::CmsOn());
  EXPECT_EQ(match->Properties.ICCProfileLength, 0);
  EXPECT_EQ(match->Alpha, (TBytes{77}));
}

}  // namespace

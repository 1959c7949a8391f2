// TIFF and JPEG classes against fixtures made by independent tools
// (ImageMagick, tiffcp, exiftool) and judged by them (compare, tiffinfo).
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pdf/raster/ExifReader_unit.h"
#include "pdf/raster/ImageTools_unit.h"
#include "pdf/raster/ImageTransform.h"
#include "pdf/raster/JPGImage_unit.h"
#include "pdf/raster/TIFFImage_unit.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "pdf/raster/tests/raster_test_support.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace pdfraster;
namespace fs = std::filesystem;

// Runs the programs one after another and stops at the first that fails;
// the last exit code (-1 when a program did not end by itself) and what
// they all printed.
int RunSteps(const std::vector<std::vector<std::string>>& steps, std::string* output = nullptr) {
  // An empty list of steps counts as success.
  int code = 0;
  for (const auto& argv : steps) {
    const tessatest::RunResult r = tessatest::Run(argv);
    // Output is collected before the exit code is looked at, so the message of a failing step is
    // kept.
    if (output) *output += r.output;
    code = r.code;
    if (code != 0) break;
  }
  return code;
}

int RunArgv(const std::vector<std::string>& argv, std::string* output = nullptr) { return RunSteps({argv}, output); }

// Number of differing pixels by ImageMagick, beyond fuzz percent.
long DifferentPixels(const std::string& a, const std::string& b, int fuzz = 0) {
  // The exit code is ignored on purpose: compare also ends with a nonzero code when the pictures
  // merely differ. The answer is the number it prints, and "null:" throws the difference picture
  // away.
  std::string out;
  RunArgv({"/usr/bin/compare", "-metric", "AE", "-fuzz", std::to_string(fuzz) + "%", a, b, "null:"}, &out);
  try {
    return std::stol(out);
  } catch (...) {
    ADD_FAILURE() << "compare said: " << out;
    // Never a valid count, so a caller expecting 0 fails as well.
    return -1;
  }
}

// Binary mode keeps the bytes exact. A missing file reads as an empty string, not as an error.
std::string ReadAll(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// GoogleTest builds a new fixture object for each test, so each gets its own directory and tests
// can reuse names such as out.jpg or in.tif without meeting.
class TiffJpegTest : public ::testing::Test {
protected:
  platform::ids::TempDir dir_{"tiffjpeg"};
  std::string F(const std::string& name) const { return dir_ / name; }
  // A colour reference picture with distinct pixels.
  std::string Reference() {
    // Made on first use and then reused within the test. The 37 x 23 size is deliberately awkward:
    // a 1-bit row ends in 3 padding bits, and 16 x 16 tiles need 3 columns and 2 rows, with the
    // last ones partly outside the picture.
    std::string ref = F("ref.png");
    if (!fs::exists(ref))
      RunArgv({"/usr/bin/convert", "-size", "37x23", "gradient:red-blue", "-swirl", "90", "-depth", "8", "-units",
               "PixelsPerInch", "-density", "150", ref});
    return ref;
  }
  // Looks only at names directly inside the test's directory; an empty list after a save means
  // that no temporary file was left there.
  std::vector<std::string> LeftoverTemps() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir_.path()))
      if (platform::fs::IsAtomicTempName(e.path().filename().string())) found.push_back(e.path().string());
    return found;
  }
};

// One fixture and what loading it must give. The meaning of %R depends on the test: the reference
// PNG in one, a 16-bit palette TIFF in the other.
struct TiffCase {
  const char* name;
  std::vector<std::string> make;  // command lines; %R reference, %O output
  uint32_t kind;     // kind after loading
  int bits;          // bits per pixel after loading
  int fuzz;          // percent tolerated by the judge
};

// The command lines as argument vectors, %R and %O in each word replaced.
std::vector<std::vector<std::string>> Expand(const std::vector<std::string>& lines, const std::string& ref,
                                             const std::string& out) {
  std::vector<std::vector<std::string>> steps;
  for (const std::string& line : lines) {
    // Words are split before the paths go in, so a path containing a space still stays one
    // argument.
    std::vector<std::string> argv = tessatest::SplitWords(line);
    for (std::string& word : argv) {
      // The search starts again from the beginning of the word after each replacement, so the path
      // put in must not itself contain the placeholder. A word such as %O.a.tif becomes the output
      // path with a suffix, used for intermediate files.
      for (size_t p; (p = word.find("%R")) != std::string::npos;) word.replace(p, 2, ref);
      for (size_t p; (p = word.find("%O")) != std::string::npos;) word.replace(p, 2, out);
    }
    steps.push_back(std::move(argv));
  }
  return steps;
}

// Each fixture is made by outside tools, loaded, checked against the table and saved again.
// Comparing the two files with ImageMagick tests reader and writer together, over strips, tiles,
// separate planes and several bit depths.
TEST_F(TiffJpegTest, FixturesLoadWithSizeResolutionKindAndPixels) {
  const std::string ref = Reference();
  const TiffCase cases[] = {
      {"none", {"/usr/bin/convert %R -type TrueColor -compress None %O"}, ckRGB, 24, 0},
      {"lzw", {"/usr/bin/convert %R -type TrueColor -compress LZW %O"}, ckRGB, 24, 0},
      {"deflate", {"/usr/bin/convert %R -type TrueColor -compress Zip %O"}, ckRGB, 24, 0},
      {"jpeg", {"/usr/bin/convert %R -type TrueColor -compress JPEG %O"}, ckRGB, 24, 3},
      {"planar", {"/usr/bin/convert %R -type TrueColor -compress None %O.a.tif",
       "/usr/bin/tiffcp -p separate %O.a.tif %O"}, ckRGB, 24, 0},
      {"tiled", {"/usr/bin/convert %R -type TrueColor -compress None %O.a.tif",
       "/usr/bin/tiffcp -t -w 16 -l 16 %O.a.tif %O"}, ckRGB, 24, 0},
      {"palette", {"/usr/bin/convert %R -colors 200 -type Palette %O"}, ckPalette, 8, 1},
      {"palette4-tiled", {"/usr/bin/convert %R -colors 16 -type Palette %O.a.tif",
       "/usr/bin/tiffcp -t -w 16 -l 16 %O.a.tif %O"}, ckPalette, 4, 1},
      {"gray16-tiled", {"/usr/bin/convert %R -colorspace Gray -depth 16 %O.a.tif",
       "/usr/bin/tiffcp -t -w 16 -l 16 %O.a.tif %O"}, ckGray, 16, 0},
      {"gray4-tiled", {"/usr/bin/convert %R -colorspace Gray -depth 4 %O.a.tif",
       "/usr/bin/tiffcp -t -w 16 -l 16 %O.a.tif %O"}, ckGray, 4, 0},
      {"g3", {"/usr/bin/convert %R -monochrome -compress Fax %O"}, ckGray, 1, 0},
      {"g4", {"/usr/bin/convert %R -monochrome -compress Group4 %O"}, ckGray, 1, 0},
      {"cmyk", {"/usr/bin/convert %R -colorspace CMYK -compress LZW %O"}, ckCMYK, 32, 0},
  };
  for (const TiffCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = F(std::string(c.name) + ".tif"), out = F(std::string(c.name) + "-ours.tif");
    ASSERT_EQ(RunSteps(Expand(c.make, ref, in)), 0);
    TTIFFImage img;
    img.LoadFromFile(in);
    EXPECT_EQ(img.Properties.Width, 37);
    EXPECT_EQ(img.Properties.Height, 23);
    // Not exact, because PNG stores the reference's density in whole pixels per metre, which
    // shifts 150 slightly.
    EXPECT_NEAR(img.Properties.XResolution, 150, 0.5);
    EXPECT_EQ(img.Properties.ColorKind, c.kind);
    EXPECT_EQ(img.Properties.BitsPerPixel, c.bits);
    EXPECT_EQ(img.GetPageCount(), 1);
    // Written back uncompressed, the judge sees the fixture's pixels.
    img.SaveToFile(out, 1);
    EXPECT_EQ(DifferentPixels(in, out, c.fuzz), 0);
  }
}

// Saves the same kind of source with different compression codes, then checks the pixels with
// compare and the tags with tiffinfo.
TEST_F(TiffJpegTest, LosslessRoundTripsAndWrittenTags) {
  const std::string ref = Reference();
  struct Case {
    const char* name;
    // TIFF compression code passed to SaveToFile. The value 0 is no such code; for the colour page
    // here it results in LZW.
    uint16_t compression;
    bool bilevel;
    const char* expect;  // in tiffinfo's output
  } cases[] = {
      {"none", 1, false, "Compression Scheme: None"},
      {"lzw", 0, false, "Compression Scheme: LZW"},
      {"deflate", 32946, false, "Compression Scheme: Deflate"},
      {"g4", 4, true, "Compression Scheme: CCITT Group 4"},
      {"g3", 3, true, "Group 3 Options: 2-d encoding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string src = F(std::string(c.name) + "-src.tif"), out = F(std::string(c.name) + "-out.tif");
    // The fax schemes code one bit per pixel, so their source is made bilevel; the others start
    // from a true colour page.
    ASSERT_EQ(RunArgv(c.bilevel ? std::vector<std::string>{"/usr/bin/convert", ref, "-monochrome", "-depth", "1",
                                                           "-compress", "None", src}
                                : std::vector<std::string>{"/usr/bin/convert", ref, "-type", "TrueColor", "-compress",
                                                           "None", src}),
              0);
    TTIFFImage img;
    img.LoadFromFile(src);
    img.SaveToFile(out, c.compression);
    EXPECT_EQ(DifferentPixels(src, out), 0);
    std::string info;
    ASSERT_EQ(RunArgv({"/usr/bin/tiffinfo", out}, &info), 0) << info;
    EXPECT_NE(info.find(c.expect), std::string::npos) << info;
    // Page numbers in the tag count from zero: page 0 of 1.
    EXPECT_NE(info.find("Page Number: 0-1"), std::string::npos) << info;
    EXPECT_NE(info.find("Software: Varnel Pixlore"), std::string::npos) << info;
    // The PNG reference holds 5905 pixels per metre for the requested 150 per inch, and 5905 *
    // 0.0254 = 149.987.
    EXPECT_NE(info.find("Resolution: 149.987, 149.987 pixels/inch"), std::string::npos) << info;
    if (c.bilevel) {
      // The whole height of 23 rows sits in one strip for fax pages.
      EXPECT_NE(info.find("Rows/Strip: 23"), std::string::npos) << info;
      EXPECT_NE(info.find("Bad Fax Lines: 0"), std::string::npos) << info;
    }
  }
}

TEST_F(TiffJpegTest, GrayFromJpegIsNotWrittenAsNegative) {
  const std::string jpg = F("gray.jpg"), tif = F("gray.tif");
  ASSERT_EQ(RunArgv({"/usr/bin/convert", Reference(), "-colorspace", "Gray", jpg}), 0);
  TJPGImage j;
  j.LoadFromFile(jpg);
  // The check needs a one-channel JPEG; had the tool written colour, the rest would prove nothing
  // about gray.
  ASSERT_EQ(j.Properties.ColorKind, ckGray);
  TTIFFImage t;
  // The page now comes from a JPEG and not from a TIFF, so the writer has to choose the
  // photometric tag itself. Choosing min-is-white for unchanged samples would show the picture
  // inverted.
  t.Assign(j);
  t.SaveToFile(tif, 5);
  std::string info;
  RunArgv({"/usr/bin/tiffinfo", tif}, &info);
  EXPECT_NE(info.find("min-is-black"), std::string::npos) << info;
  // The tolerance of 2 percent covers rounding differences between the two JPEG decodings being
  // compared.
  EXPECT_EQ(DifferentPixels(jpg, tif, 2), 0);
}

TEST_F(TiffJpegTest, ShortPaletteIsPaddedWithBlack) {
  // The pixels use just indices 0 to 2, matching the three palette entries set next. A TIFF colour
  // map for 8 bits has 2^8 = 256 entries, so the writer must supply the other 253.
  auto src = rastertest::MakeImage(ckPalette, 8, 1, 4, 2, TBytes{0, 1, 2, 0, 1, 2, 0, 1});
  src->Palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  TTIFFImage img;
  img.Assign(*src);
  img.SaveToFile(F("pal.tif"), 5);
  TTIFFImage back;
  back.LoadFromFile(F("pal.tif"));
  ASSERT_EQ(back.Palette.size(), 256u);
  EXPECT_EQ(back.Palette[1], (TPaletteEntry{0, 255, 0}));
  // Index 3 is the first entry that the source palette did not have.
  EXPECT_EQ(back.Palette[3], (TPaletteEntry{0, 0, 0}));
  EXPECT_EQ(back.Pixels, img.Pixels);
}

TEST_F(TiffJpegTest, PalettesOfSixteenBitIndicesReadAsColour) {
  const std::string xpm = F("many.xpm");
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before convert opens it. 20 * 15 = 300 pixels leave room for more colours than the 256 an
  // 8-bit palette can hold.
  std::ofstream(xpm) << tessatest::ManyColourPixmap(20, 15);
  const std::string made = F("wide.tif");
  ASSERT_EQ(RunArgv({"/usr/bin/convert", xpm, "-depth", "8", made}), 0);
  // The same picture in different layouts. Tiles of 16 cut the 20 x 15 page into two, the second
  // mostly outside it; 4 rows per strip give four strips, the last with 3 rows.
  const TiffCase cases[] = {
      {"strips", {"/usr/bin/cp %R %O"}, ckRGB, 24, 0},
      {"tiled, big-endian, LZW", {"/usr/bin/tiffcp -B -t -w 16 -l 16 -c lzw %R %O"}, ckRGB, 24, 0},
      {"rows per strip 4, deflate", {"/usr/bin/tiffcp -r 4 -c zip %R %O"}, ckRGB, 24, 0},
  };
  for (const TiffCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = F(std::string(c.name) + ".tif"), out = F(std::string(c.name) + "-ours.tif");
    ASSERT_EQ(RunSteps(Expand(c.make, made, in)), 0);
    std::string info;
    ASSERT_EQ(RunArgv({"/usr/bin/tiffinfo", in}, &info), 0);
    // Confirms that the fixture really has 16-bit palette indices before judging the reader with
    // it.
    ASSERT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
    ASSERT_NE(info.find("palette color"), std::string::npos) << info;
    TTIFFImage img;
    // Reading the information reports the layout in the file, palette with 16 bits. Loading
    // afterwards turns the pixels into 24-bit RGB, so the same properties change between the two
    // calls.
    ASSERT_TRUE(img.ReadInfoFromFile(in, 0));
    EXPECT_EQ(img.Properties.ColorKind, ckPalette);
    EXPECT_EQ(img.Properties.BitsPerSample, 16);
    img.LoadFromFile(in);
    EXPECT_EQ(img.Properties.Width, 20);
    EXPECT_EQ(img.Properties.Height, 15);
    EXPECT_EQ(img.Properties.ColorKind, c.kind);
    EXPECT_EQ(img.Properties.BitsPerPixel, c.bits);
    img.SaveToFile(out, 1);
    EXPECT_EQ(DifferentPixels(in, out, c.fuzz), 0);
  }

  // Indices high in the map, which no 8-bit palette reaches, written with
  // libtiff itself: each pixel takes its own entry's colour.
  const std::string high = F("high.tif");
  {
    // Chosen to expose lost bits: cut to its low byte, 256 would become 0 and take the gray entry
    // instead of red. 0 and 65535 are the two ends of the map.
    const uint16_t indices[] = {0, 256, 40000, 65535};
    // The map has 2^16 entries per channel, each a 16-bit value. After loading one byte per
    // channel remains: 0x8080 becomes 0x80 and 0xFFFF becomes 255.
    std::vector<uint16_t> red(65536, 0), green(65536, 0), blue(65536, 0);
    red[256] = 0xFFFF;
    green[40000] = 0xFFFF;
    blue[65535] = 0xFFFF;
    red[0] = green[0] = blue[0] = 0x8080;
    TIFF* t = TIFFOpen(high.c_str(), "wb");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    ASSERT_EQ(TIFFWriteScanline(t, const_cast<uint16_t*>(indices), 0, 0), 1);
    // Closing writes the directory out; the file cannot be loaded before that.
    TIFFClose(t);
  }
  TTIFFImage img;
  img.LoadFromFile(high);
  ASSERT_EQ(img.Properties.ColorKind, ckRGB);
  // Blue, green, red per pixel.
  EXPECT_EQ(img.Pixels, (TBytes{0x80, 0x80, 0x80, 0, 0, 255, 0, 255, 0, 255, 0, 0}));
}

TEST_F(TiffJpegTest, ThreePagesTransformPageByPageAndSpillFilesGo) {
  const std::string multi = F("three.tif");
  ASSERT_EQ(RunArgv({"/usr/bin/convert", "-size", "40x30", "xc:red", "-size", "20x10", "xc:green", "-size", "32x16",
                     "gradient:white-black", "-compress", "LZW", multi}),
            0);
  TTIFFImage one;
  // The page argument counts from zero, so 1 selects the 20 x 10 page. GetPage below counts from
  // one.
  one.LoadFromFilePage(multi, 1);
  EXPECT_EQ(one.GetPageCount(), 1);
  EXPECT_EQ(one.Properties.Width, 20);

  // The mode is global to the program, so the old value is kept and put back for the tests that
  // follow.
  const uint8_t mode = PageSpillMode.load();
  PageSpillMode = 1;
  // Declared outside the block because the names are needed after the images inside it are gone.
  std::vector<std::string> spills;
  {
    TTIFFImage img;
    img.LoadFromFile(multi);
    ASSERT_EQ(img.GetPageCount(), 3);
    // In mode 1 the pages after the first hold no pixels in memory but name a file that does.
    for (auto& p : img.ExtraPages) {
      EXPECT_TRUE(p->Pixels.empty());
      ASSERT_FALSE(p->SpillFileName.empty());
    }
    TTIFFImage inMemory;
    // Loads a second copy under mode 2 as the yardstick, then returns to mode 1 so that the
    // rotations run with spilling on.
    PageSpillMode = 2;
    inMemory.LoadFromFile(multi);
    PageSpillMode = 1;
    TransformImage(img, "rotate", "90", rastertest::CmsOff());
    TransformImage(inMemory, "rotate", "90", rastertest::CmsOff());
    // Pages must match whether they went through spill files or not, the first one included.
    for (int n = 1; n <= 3; ++n) {
      auto a = img.GetPage(n), b = inMemory.GetPage(n);
      EXPECT_EQ(a->Pixels, b->Pixels) << n;
      EXPECT_EQ(a->Properties.Width, b->Properties.Width) << n;
    }
    img.SaveToFile(F("three-out.tif"), 0);
    // Collected after rotating and saving, so these are the files in use at the end, not those
    // from loading.
    for (auto& p : img.ExtraPages) spills.push_back(p->SpillFileName);
  }
  PageSpillMode = mode;
  // The block has closed and destroyed the images, and their spill files must have gone with them.
  for (const auto& s : spills) EXPECT_FALSE(fs::exists(s)) << s;
  std::string info;
  RunArgv({"/usr/bin/tiffinfo", F("three-out.tif")}, &info);
  // Counted from zero, this is the third page of three.
  EXPECT_NE(info.find("Page Number: 2-3"), std::string::npos) << info;
  // The quarter turn swaps the sides of the 40 x 30 page.
  EXPECT_NE(info.find("Image Width: 30 Image Length: 40"), std::string::npos) << info;
}

TEST_F(TiffJpegTest, FailedSaveKeepsTheExistingFileAndLeavesNoTemporaryFile) {
  const std::string target = F("keep.tif");
  std::ofstream(target) << "old";
  auto rgb = rastertest::MakeImage(ckRGB, 8, 3, 8, 8);
  TTIFFImage img;
  img.Assign(*rgb);
  EXPECT_THROW(img.SaveToFile(target, 4), std::exception);  // Group 4 needs a bilevel page
  // The old content must survive a save that fails, so the target may not be opened for writing up
  // front.
  EXPECT_EQ(ReadAll(target), "old");
  EXPECT_TRUE(LeftoverTemps().empty());
  TJPGImage jpg;
  jpg.Assign(*rastertest::MakeImage(ckRGB, 8, 3, 8, 8));
  jpg.Properties.BitsPerSample = 16;  // a layout the writer refuses
  EXPECT_THROW(jpg.SaveToFile(F("keep.jpg"), 0), std::exception);
  // There was no such file before the call, so a failed save must not leave an empty or partial
  // one.
  EXPECT_FALSE(fs::exists(F("keep.jpg")));
  EXPECT_TRUE(LeftoverTemps().empty());
}

TEST_F(TiffJpegTest, HostileTiffsFailWithAnError) {
  const std::string ref = Reference(), good = F("good.tif");
  ASSERT_EQ(RunArgv({"/usr/bin/convert", ref, "-compress", "LZW", good}), 0);
  std::string bytes = ReadAll(good);
  struct Case {
    const char* name;
    std::string data;
    const char* message;
  };
  // The length stays the same; everything after the first 200 bytes is replaced by zeros.
  std::string truncated = bytes.substr(0, 200) + std::string(bytes.size() - 200, '\0');
  // Header claiming 200000 x 200000 pixels with a tiny strip.
  std::string huge = F("huge.tif");
  // Tags 256 and 257 are the image width and length. Overwriting them makes an 8 x 8 file claim
  // 40,000,000,000 pixels, which the loader must refuse.
  RunSteps({{"/usr/bin/convert", "-size", "8x8", "xc:white", "-compress", "None", huge},
            {"/usr/bin/tiffset", "-s", "256", "200000", huge},
            {"/usr/bin/tiffset", "-s", "257", "200000", huge}});
  std::vector<Case> cases = {
      {"garbage", "II*\0garbage garbage garbage", kInvalidTIFFText},
      {"strip", truncated, nullptr},
      {"huge", ReadAll(huge), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = F(std::string("bad-") + c.name + ".tif");
    std::ofstream(name, std::ios::binary) << c.data;
    TTIFFImage img;
    try {
      img.LoadFromFile(name);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      // A null message means that any std::exception will do, whatever its text.
      if (c.message) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
  }
}

TEST_F(TiffJpegTest, JpegResolutionFromJfifAndExifInBothByteOrders) {
  // The first two cases give the density in the JFIF header per centimetre: 118 * 2.54 = 299.72 is
  // expected as 300, and 100 * 2.54 as 254. The Exif cases have no unit there, so the Exif tags
  // decide, once in each byte order. With neither, 72 is the default.
  struct Case {
    const char* name;
    std::vector<std::string> make;
    float dpi;
  } cases[] = {
      {"dpcm118", {"/usr/bin/convert -size 16x8 xc:gray -units PixelsPerCentimeter -density 118 %O"}, 300},
      {"dpcm100", {"/usr/bin/convert -size 16x8 xc:gray -units PixelsPerCentimeter -density 100 %O"}, 254},
      {"exif-mm", {"/usr/bin/convert -size 16x8 xc:gray -units Undefined -density 1 %O",
       "/usr/bin/exiftool -q -overwrite_original -ExifByteOrder=Big-endian -XResolution=300 -YResolution=300 "
       "-ResolutionUnit=inches %O"}, 300},
      {"exif-ii", {"/usr/bin/convert -size 16x8 xc:gray -units Undefined -density 1 %O",
       "/usr/bin/exiftool -q -overwrite_original -ExifByteOrder=Little-endian -XResolution=200 -YResolution=200 "
       "-ResolutionUnit=inches %O"}, 200},
      {"none", {"/usr/bin/convert -size 16x8 xc:gray -units Undefined -density 1 %O"}, 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = F(std::string(c.name) + ".jpg");
    // These lines contain no %R, so the reference is left empty.
    ASSERT_EQ(RunSteps(Expand(c.make, "", name)), 0);
    TJPGImage img;
    ASSERT_TRUE(img.ReadInfoFromFile(name, 0));
    // Compared exactly, which holds because the resolution arrives as a whole number.
    EXPECT_EQ(img.Properties.XResolution, c.dpi);
    EXPECT_EQ(img.Properties.Width, 16);
    EXPECT_EQ(img.Properties.ColorKind, ckGray);
  }
}

TEST_F(TiffJpegTest, JpegPixelsQualityAndMultiChunkProfile) {
  const std::string ref = Reference(), out = F("out.jpg");
  TJPGImage src;
  ASSERT_EQ(RunArgv({"/usr/bin/convert", ref, "-quality", "95", F("in.jpg")}), 0);
  src.LoadFromFile(F("in.jpg"));
  EXPECT_EQ(src.Properties.ColorKind, ckRGB);
  EXPECT_EQ(DifferentPixels(F("in.jpg"), ref, 8), 0);
  // A profile that needs three markers travels whole.
  TBytes profile(140000);
  // A marker's length field is 16 bits wide, so after its own 2 bytes and the 14-byte ICC header
  // 65519 bytes remain per marker and 140000 need three. The pattern repeats after 256 bytes,
  // which does not divide 65519, so chunks joined in the wrong order would show.
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = uint8_t(i * 7);
  src.Properties.ICCProfile = profile;
  src.Properties.ICCProfileLength = int32_t(profile.size());
  src.Properties.Quality = 150;  // outside 1..100: 75
  src.SaveToFile(F("out"), 0);   // no dot: ".jpg" appended
  ASSERT_TRUE(fs::exists(out));
  std::string q;
  // The %Q figure is ImageMagick's estimate from the quantisation tables, so it reflects what was
  // really encoded.
  RunArgv({"/usr/bin/identify", "-format", "%Q", out}, &q);
  EXPECT_EQ(q, "75");
  // Writing to an .icc name makes convert extract the embedded profile, an outside check that the
  // chunks were numbered properly.
  ASSERT_EQ(RunArgv({"/usr/bin/convert", out, F("icc.icc")}), 0);
  EXPECT_EQ(ReadAll(F("icc.icc")), std::string(profile.begin(), profile.end()));
  TJPGImage back;
  back.LoadFromFile(out);
  EXPECT_EQ(back.Properties.ICCProfile, profile);
  // The pixels have been through two lossy encodings by now, hence a wider tolerance than the 8
  // percent above.
  EXPECT_EQ(DifferentPixels(out, ref, 10), 0);
}

// Minimal JPEG with an Exif APP1 whose directory points to itself.
std::string JpegWithExif(const std::string& tiff) {
  // The two zero bytes are built by count, because a string literal would end at the first of
  // them.
  std::string app1 = "Exif" + std::string(2, '\0') + tiff;
  std::string seg = "\xFF\xE1";
  // The segment length is stored high byte first and includes its own two bytes, hence the + 2.
  seg += char((app1.size() + 2) >> 8);
  seg += char((app1.size() + 2) & 0xFF);
  return std::string("\xFF\xD8", 2) + seg + app1 + std::string("\xFF\xD9", 2);
}

TEST_F(TiffJpegTest, ExifReaderEndsLoopsAndDropsBadDirectories) {
  // II, 42, first IFD at 8: one entry XResolution rational at 26, next IFD = 8 (itself).
  std::string t("II\x2A\x00\x08\x00\x00\x00", 8);
  t += std::string("\x01\x00", 2);
  // The entry takes bytes 10 to 21: tag 0x011A, type 5, count 1, and 0x1A = 26 as the offset of
  // its value. The next-directory field follows at 22 and the rational 300/1 at 26.
  t += std::string("\x1A\x01\x05\x00\x01\x00\x00\x00\x1A\x00\x00\x00", 12);
  t += std::string("\x08\x00\x00\x00", 4);
  t += std::string("\x2C\x01\x00\x00\x01\x00\x00\x00", 8);
  TMemoryStream loop(JpegWithExif(t));
  TExifTagList tags;
  EXPECT_TRUE(ReadExifTags(loop, tags));
  // Listed once, so the directory was not read again when it named itself as its successor.
  EXPECT_EQ(tags, TExifTagList{"XResolution=300/1"});
  // A float field (type 11) fails its directory: nothing is listed.
  std::string f = t;
  // Byte 12 is the low byte of the entry's type, right after the two tag bytes.
  f[12] = 11;
  TMemoryStream bad(JpegWithExif(f));
  tags.clear();
  ReadExifTags(bad, tags);
  EXPECT_TRUE(tags.empty());
  // An unknown tag is named by its hexadecimal number.
  EXPECT_EQ(ExifTagName(0, 0x9999), "Tag 9999");
  EXPECT_EQ(ExifTagName(2, 6), "GPSAltitude");
  // A zero denominator gives 0 instead of a division, text without a slash is taken as a whole
  // number, and text that is not a number throws.
  EXPECT_EQ(ParseRationalText("300/0"), 0);
  EXPECT_EQ(ParseRationalText("72"), 72);
  EXPECT_THROW(ParseRationalText("x/1"), std::exception);
}

// Lowest byte first: 300 becomes 2C 01 00 00.
std::string LittleEndian32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
  return s;
}

TEST_F(TiffJpegTest, ExifReaderVisitsAMillionDirectoriesOfAWebPInLinearTime) {
  // A WebP's Exif chunk has no 64 KiB bound: here the main directory (that
  // of an upright-turned photo) points to a thousand Exif directories, each
  // pointing to a thousand empty ones.
  constexpr uint32_t kFan = 1000;
  // Builds one 12-byte directory entry with count 1. A short value may go through the 32-bit field
  // as well, since low-first order puts it in the leading bytes.
  auto entry = [](uint16_t tag, uint16_t type, uint32_t value) {
    std::string e;
    e += char(tag & 0xFF);
    e += char(tag >> 8);
    e += char(type & 0xFF);
    e += char(type >> 8);
    return e + LittleEndian32(1) + LittleEndian32(value);
  };
  // A directory is a 2-byte count, 12 bytes per entry and a 4-byte link: 12006 bytes for 1000
  // entries. The main one has 1001, so the next starts at 12026, and the empty ones start at 12026
  // + 1000 * 12006 = 12018026.
  const uint32_t directory = 2 + 12 * (kFan + 0) + 4;  // of kFan entries
  const uint32_t first = 8 + 2 + 12 * (kFan + 1) + 4;  // after the main one
  const uint32_t leaves = first + kFan * directory;
  std::string t("II\x2A\x00\x08\x00\x00\x00", 8);
  t += char((kFan + 1) & 0xFF);
  t += char((kFan + 1) >> 8);
  // The orientation entry, with value 6, sits in the main directory ahead of the pointers; the
  // last check looks for it.
  t += entry(0x0112, 3, 6);
  for (uint32_t i = 0; i < kFan; ++i) t += entry(34665, 4, first + i * directory);
  t += LittleEndian32(0);
  for (uint32_t i = 0; i < kFan; ++i) {
    t += char(kFan & 0xFF);
    t += char(kFan >> 8);
    // An empty directory takes 6 bytes, so number i * kFan + k gives each pointer a target of its
    // own. No directory is visited twice, and a reader that searches a plain list of visited
    // offsets would need about 5 * 10^11 comparisons.
    for (uint32_t k = 0; k < kFan; ++k) t += entry(34665, 4, leaves + 6 * (i * kFan + k));
    t += LittleEndian32(0);
  }
  // Zero bytes serve as count and link alike, so one run of zeros makes a million empty
  // directories.
  t += std::string(size_t(6) * kFan * kFan, '\0');
  const std::string chunk = "EXIF" + LittleEndian32(uint32_t(t.size())) + t;
  // The RIFF size counts the four letters WEBP and the chunk. The Exif data has an even length, so
  // no padding byte is needed.
  TMemoryStream webp("RIFF" + LittleEndian32(uint32_t(4 + chunk.size())) + "WEBP" + chunk);
  TExifTagList tags;
  EXPECT_TRUE(ReadWebPExifTags(webp, tags));
  EXPECT_EQ(ExifOrientation(tags), 6);
}

TEST_F(TiffJpegTest, HostileJpegsFailWithAnError) {
  std::string good;
  RunArgv({"/usr/bin/convert", "-size", "16x16", "xc:blue", F("g.jpg")});
  good = ReadAll(F("g.jpg"));
  // SOF0 with 65500 x 65500 pixels.
  std::string huge = good;
  size_t sof = huge.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  // After the marker come 2 length bytes and 1 precision byte, so height starts at +5 and width at
  // +7, high byte first. 0xFFDC is 65500.
  huge[sof + 5] = huge[sof + 7] = char(0xFF);
  huge[sof + 6] = huge[sof + 8] = char(0xDC);
  // Three kinds of damage: nonsense after a segment marker, a giant claimed size, and a file cut
  // to 20 bytes, before any picture data.
  for (const std::string& data : {std::string("\xFF\xD8\xFF\xE0garbage", 11), huge, good.substr(0, 20)}) {
    TMemoryStream s(data);
    TJPGImage img;
    EXPECT_THROW(img.LoadFromStreamPage(s, -1), EJPGError);
  }
}

TEST_F(TiffJpegTest, JbigToolOutputDecodesToTheInputBitmap) {
  const std::string tool = EnsureImageTool(kBilevelToolName);
  // A width of 61 fills 7 bytes and 5 bits, which leaves 3 padding bits in the last byte of each
  // row.
  auto page = rastertest::MakeImage(ckGray, 1, 1, 61, 17);
  for (size_t i = 0; i < page->Pixels.size(); ++i) page->Pixels[i] = uint8_t(i * 37 + (i >> 3));
  // Whole bytes are compared later, so stray padding bits would fail the test although the picture
  // is right.
  for (int y = 0; y < 17; ++y) page->ScanLine(y)[7] &= 0xF8;  // padding bits stay clear
  TTIFFImage tif;
  tif.Assign(*page);
  tif.Properties.Flags = pfMinIsWhite;  // set bits black
  tif.SaveToFile(F("in.tif"), 5);
  ASSERT_EQ(RunArgv({tool, "x", "-tiff", F("in.tif"), "-stream", F("s.jb2")}), 0);
  std::string out;
  // The --embedded option is for a stream without the JBIG2 file header, the form used inside a
  // PDF.
  ASSERT_EQ(RunArgv({"/usr/bin/jbig2dec", "--embedded", "-t", "pbm", "-o", F("s.pbm"), F("s.jb2")}, &out), 0) << out;
  // PBM: set bits black, rows padded to bytes, as ours.
  std::string pbm = ReadAll(F("s.pbm"));
  // Counting back from the end skips the PBM text header without parsing it.
  std::string raster = pbm.substr(pbm.size() - tif.Pixels.size());
  EXPECT_EQ(TBytes(raster.begin(), raster.end()), tif.Pixels);
  // The way back: the tool turns its own stream into a TIFF again, whose pixels must equal the
  // input byte for byte.
  ASSERT_EQ(RunArgv({tool, "k", "-i", F("s.jb2"), "-o", F("back.tif")}), 0);
  TTIFFImage back;
  back.LoadFromFile(F("back.tif"));
  EXPECT_EQ(back.Pixels, tif.Pixels);
}

}  // namespace

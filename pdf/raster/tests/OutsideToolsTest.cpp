// The outside encoders run for real and are judged by independent decoders
// (jbig2dec, opj_decompress); header queries are judged by tiffinfo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "pdf/raster/ImageFiles_unit.h"
#include "pdf/raster/ImageInfo_unit.h"
#include "pdf/raster/ImageTools_unit.h"
#include "platform/ids.h"
#include "pdf/raster/tests/raster_test_support.h"
#include "tests/support/TestSupport.h"

using namespace pdfraster;

namespace {

// Checks the image encoders, the tool runner and the TIFF header queries against programs that
// share none of the tested calls. For the encoders, a bitmap computed in memory is encoded,
// written to a file, decoded by an outside program to a PNM file, and compared sample by sample
// with what was put in. The TIFF test goes the other way: ImageMagick makes the files, and the
// text tiffinfo prints supplies the expected numbers. The tests share a fixture that gives them a
// temporary folder and points the library path into it before the body runs.
std::string ReadAll(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The stream is a temporary, so the file is flushed and closed when the statement ends, before a
// decoder is started on it.
void WriteAll(const std::string& name, const TBytes& data) {
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// The samples of a binary PNM file (P4, P5, P6): the bytes after its header.
std::string PnmSamples(const std::string& file, size_t sampleBytes) {
  // Counting back from the end spares parsing a header of varying length. A file that is too short
  // gives an empty string, which the callers' size checks then reject.
  std::string all = ReadAll(file);
  return all.size() >= sampleBytes ? all.substr(all.size() - sampleBytes) : std::string();
}

class OutsideTools : public ::testing::Test {
protected:
  // The library path is set before the test body, since the bodies call tools straight away.
  void SetUp() override {
    pdfbase::SetLibraryPath(dir_.path() + "lib/");
  }
  std::string P(const std::string& name) const { return dir_.path() + name; }
  platform::ids::TempDir dir_{"outsidetools"};
};

TEST_F(OutsideTools, JBIG2OutputDecodesToTheInputBitmap) {
  // A width that is no multiple of 8 brings row padding into play: 37 pixels take 5 bytes, leaving
  // 3 unused bits in a row.
  const int w = 37, h = 23;
  const size_t rowBytes = (w + 7) / 8;
  TImageInfo info;
  info.Width = w, info.Height = h, info.XResolution = info.YResolution = 200;
  info.BitsPerSample = 1, info.SamplesPerPixel = 1, info.ColorKind = ikGray;
  // PDF bilevel rows: set bits white. A diagonal band and a frame.
  TBytes pixels(rowBytes * h, 0xFF);
  // Pixels are packed from the high bit down, and clearing a bit makes it black. For x = 10 the
  // byte is 1 and the mask 0x20.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (std::abs(x - y) < 3 || x == 0 || y == h - 1) pixels[y * rowBytes + x / 8] &= uint8_t(~(0x80 >> (x % 8)));
  TImgOptions options;
  options.JBIG2Mode = "lossless";
  TBytes data;
  EncodeJBIG2WithTool(pixels, options, info, data);
  ASSERT_FALSE(data.empty());
  WriteAll(P("s.jb2"), data);
  const tessatest::RunResult decoded =
      tessatest::Run({"/usr/bin/jbig2dec", "-e", "-t", "pbm", "-o", P("s.pbm"), P("s.jb2")});
  ASSERT_EQ(decoded.code, 0) << decoded.output;
  // PBM: set bits black.
  std::string pbm = PnmSamples(P("s.pbm"), pixels.size());
  ASSERT_EQ(pbm.size(), pixels.size());
  // Keeps the real pixels of a row's last byte: 0xFF shifted left by 40 - 37 = 3 and cut to a byte
  // is 0xF8. Padding bits stay set in the input and may differ in the decoded file, so they are
  // left out of the comparison.
  const uint8_t lastMask = uint8_t(0xFF << (8 * rowBytes - w));
  for (size_t i = 0; i < pixels.size(); ++i) {
    uint8_t mask = i % rowBytes == rowBytes - 1 ? lastMask : 0xFF;
    ASSERT_EQ(uint8_t(~pixels[i]) & mask, uint8_t(pbm[i]) & mask) << "byte " << i;
  }
}

TEST_F(OutsideTools, JPEG2000OutputDecodesToTheInputPixels) {
  const int w = 256, h = 192;
  struct Case {
    const char* name;
    uint8_t kind;
    int bits, samples;
    const char* pnm;  // what opj_decompress writes
    size_t pnmSamples;
  } cases[] = {
      {"rgb", ikRGB, 8, 3, "ppm", 3},
      {"gray", ikGray, 8, 1, "pgm", 1},
      {"bilevel", ikGray, 1, 1, "pgm", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImageInfo info;
    info.Width = w, info.Height = h, info.XResolution = info.YResolution = 96;
    info.BitsPerSample = uint8_t(c.bits), info.SamplesPerPixel = uint8_t(c.samples), info.ColorKind = c.kind;
    // Smooth ramps with a sharp square: samples in red, green, blue order.
    std::vector<uint8_t> expected(size_t(w) * h * c.pnmSamples);
    TBytes pixels;
    // The bilevel input is packed to one bit per pixel, but its decoded PGM has one byte per
    // pixel, so the expected samples are built separately as 0 or 255.
    if (c.bits == 1) {
      const size_t rowBytes = (w + 7) / 8;
      pixels.assign(rowBytes * h, 0);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          bool white = (x / 5 + y / 5) % 2 == 0;  // PDF convention: set bits white
          if (white) pixels[y * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
          expected[size_t(y) * w + x] = white ? 255 : 0;
        }
    } else {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (size_t s = 0; s < c.pnmSamples; ++s) {
            int v = x / 2 + y / 2 + int(s) * 20;
            // Inside the square the ramp gives way to flat levels of 250 in the first sample and
            // 20 in the others; elsewhere x = 20, y = 10 gives 10 + 5 + 20 = 35 in the second
            // sample. The hard edges test more than smooth areas would.
            if (x > 80 && x < 160 && y > 64 && y < 128) v = s == 0 ? 250 : 20;
            expected[(size_t(y) * w + x) * c.pnmSamples + s] = uint8_t(v);
          }
      pixels.assign(expected.begin(), expected.end());
    }
    for (int quality : {100, 0}) {
      SCOPED_TRACE(quality);
      if (quality == 0 && c.bits == 1) continue;  // lossy coding suits no bilevel picture
      TImgOptions options;
      options.Quality = quality;  // 0: the tool's default quality
      TBytes data;
      EncodeJPEG2000WithTool(pixels, options, info, data);
      ASSERT_GT(data.size(), 12u);
      const std::string jp2 = P(std::string(c.name) + ".jp2"), pnm = P(std::string(c.name) + "." + c.pnm);
      WriteAll(jp2, data);
      // Both qualities decode to the same name. Without this removal, a decoder that wrote nothing
      // could pass on the picture left by the previous round.
      std::filesystem::remove(pnm);
      const tessatest::RunResult decoded = tessatest::Run({"/usr/bin/opj_decompress", "-i", jp2, "-o", pnm});
      ASSERT_EQ(decoded.code, 0) << decoded.output;
      std::string theirs = PnmSamples(pnm, expected.size());
      ASSERT_EQ(theirs.size(), expected.size());
      int worst = 0;
      double sum = 0;
      for (size_t i = 0; i < expected.size(); ++i) {
        int d = std::abs(int(expected[i]) - int(uint8_t(theirs[i])));
        worst = std::max(worst, d);
        sum += d;
      }
      // Quality 100 must be lossless, so a single differing sample fails. For the default quality
      // only the mean error counts, because single samples near the sharp edges may stray further.
      if (quality == 100) {
        EXPECT_EQ(worst, 0);
      } else {
        // The default quality (about 1:20) keeps these pictures within an
        // average error of 3 levels.
        EXPECT_LE(sum / double(expected.size()), 3.0);
        EXPECT_LT(data.size(), expected.size());
      }
    }
  }
}

TEST_F(OutsideTools, JPEG2000ToolRefusesBadInput) {
  const std::string tool = EnsureImageTool(kWaveletToolName);
  std::ofstream(P("junk.jpf"), std::ios::binary) << "not a JPEG 2000 file at all";
  // Status 1 goes with an input that is junk or absent, status 2 with a command line the tool will
  // not take. The third case also has a junk input, so its status shows that the zero quality is
  // refused first.
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"d", "-i", P("junk.jpf"), "-o", P("out.tif")}, 1},
      {{"d", "-i", P("missing.jpf"), "-o", P("out.tif")}, 1},
      {{"c", "-Qual", "0", "-i", P("junk.jpf"), "-o", P("out.jpf")}, 2},
      {{"z"}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(tessatest::Run(argv).code, c.status) << testing::PrintToString(argv);
    // Checked after each run, so a failed decode cannot leave an output file behind unnoticed.
    EXPECT_FALSE(std::filesystem::exists(P("out.tif")));
  }
}

// A tool that fails after writing part of its output must not hand that
// part on as a result; one that writes nothing is a failure too.
TEST_F(OutsideTools, AFailedRunIsNeverAResult) {
  // Declared outside the block so that the path can still be checked once the work files object
  // has been destroyed.
  std::string work;
  {
    TToolWorkFiles files(".tmp", ".out");
    work = files.Output;
    // The shell takes the argument after the script as $0, so the path needs no quoting inside the
    // script. This run leaves a non-empty file yet exits with 3, so the exit status alone must
    // cause the failure.
    const std::vector<std::string> halfWritten{"/bin/sh", "-c", "printf half > \"$0\"; exit 3", files.Output};
    EXPECT_THROW(RunImageTool(halfWritten, files.Output, "Test"), std::exception);
    // This program succeeds but writes nothing. It is given a name of its own because the earlier
    // run may have left its half-written file at the usual one.
    EXPECT_THROW(RunImageTool({"/bin/true"}, files.Output + ".none", "Test"), std::exception);
    EXPECT_THROW(RunImageTool({P("no-such-tool")}, files.Output, "Test"), std::exception);
    const std::vector<std::string> good{"/bin/sh", "-c", "printf whole > \"$0\"", files.Output};
    EXPECT_NO_THROW(RunImageTool(good, files.Output, "Test"));
  }
  EXPECT_FALSE(std::filesystem::exists(work)) << "work files are removed";
}

TEST_F(OutsideTools, TIFFQueriesAgreeWithTiffinfo) {
  const std::string src = P("src.ppm");
  {
    std::string ppm = "P6\n33 21\n255\n";
    for (int i = 0; i < 33 * 21 * 3; ++i) ppm.push_back(char(i * 7));
    std::ofstream(src, std::ios::binary) << ppm;
  }
  // The source is passed to convert ahead of these arguments, so the Group 4 case, which names it
  // again, produces a two-page file and exercises the page clause.
  struct Case {
    const char* name;
    std::vector<std::string> make;  // ImageMagick arguments after the source
  } cases[] = {
      {"lzw-rgb.tif", {"-density", "150x120", "-units", "PixelsPerInch", "-compress", "LZW"}},
      {"g4-two.tif", {src, "-monochrome", "-compress", "Group4", "-density", "300", "-units", "PixelsPerInch"}},
      {"deflate-gray16.tif", {"-colorspace", "Gray", "-depth", "16", "-compress", "Zip"}},
      {"packbits-gray.tif", {"-colorspace", "Gray", "-depth", "8", "-compress", "RLE"}},
      {"jpeg.tif", {"-compress", "JPEG"}},
      {"none.tif", {"-compress", "None"}},
  };
  // Pairs the scheme names tiffinfo prints with the numbers the query returns. A new case with
  // another scheme needs an entry here, or the lookup check below fails.
  const std::map<std::string, int> schemes = {{"None", 0},          {"LZW", 3},  {"CCITT Group 4", 7},
                                              {"AdobeDeflate", 9}, {"JPEG", 10}, {"PackBits", 2}};
  // Gives the first captured group, or an empty string when nothing matches. Width, height and
  // bits go straight to stoi, which throws on an empty string, so a listing without them fails the
  // test.
  auto field = [](const std::string& text, const std::string& pattern) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = P(c.name);
    std::vector<std::string> convert{"/usr/bin/convert", src};
    convert.insert(convert.end(), c.make.begin(), c.make.end());
    convert.push_back(file);
    const tessatest::RunResult made = tessatest::Run(convert);
    ASSERT_EQ(made.code, 0) << made.output;
    const tessatest::RunResult listed = tessatest::Run({"/usr/bin/tiffinfo", file});
    ASSERT_EQ(listed.code, 0) << listed.output;
    const std::string& info = listed.output;
    int pages = 0;
    for (size_t at = info.find("TIFF Directory"); at != std::string::npos; at = info.find("TIFF Directory", at + 1))
      ++pages;
    EXPECT_EQ(QueryImageInfo(file, "pages"), pages);
    for (int page = 1; page <= pages; ++page) {
      // The page's own part of the listing.
      size_t begin = 0;
      // Steps to the heading of the wanted page: the first search starts at 0, later ones just
      // past the heading already found. Page 2 therefore takes two searches.
      for (int i = 0; i < page; ++i) begin = info.find("TIFF Directory", begin + (i ? 1 : 0));
      // On the last page no further heading is found, and the resulting oversized length is cut by
      // substr to the end of the listing.
      std::string part = info.substr(begin, info.find("TIFF Directory", begin + 1) - begin);
      const std::string clause = ",page=" + std::to_string(page);
      EXPECT_EQ(QueryImageInfo(file, "width" + clause), std::stoi(field(part, R"(Image Width: (\d+))")));
      EXPECT_EQ(QueryImageInfo(file, "height" + clause), std::stoi(field(part, R"(Image Length: (\d+))")));
      EXPECT_EQ(QueryImageInfo(file, "bitspersample" + clause), std::stoi(field(part, R"(Bits/Sample: (\d+))")));
      std::string samples = field(part, R"(Samples/Pixel: (\d+))");
      // Where tiffinfo lists no sample count, one sample per pixel is expected.
      EXPECT_EQ(QueryImageInfo(file, "samplesperpixel" + clause), samples.empty() ? 1 : std::stoi(samples));
      std::string scheme = field(part, R"(Compression Scheme: ([^\n]+))");
      ASSERT_TRUE(schemes.count(scheme)) << scheme;
      EXPECT_EQ(QueryImageInfo(file, "compression" + clause), schemes.at(scheme));
      std::string xres = field(part, R"(Resolution: ([\d.]+), )"), yres = field(part, R"(Resolution: [\d.]+, ([\d.]+))");
      // The query gives whole numbers, so the listed resolution is rounded before comparing. A
      // page without a resolution must report 72.
      EXPECT_EQ(QueryImageInfo(file, "xres" + clause), xres.empty() ? 72 : int(std::lround(std::stod(xres))));
      EXPECT_EQ(QueryImageInfo(file, "yres" + clause), yres.empty() ? 72 : int(std::lround(std::stod(yres))));
    }
  }
}

}  // namespace

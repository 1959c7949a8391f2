/*
 * Checks the CCITT Group 4 and JPEG encoders by having their output decoded elsewhere. Generated
 * one-bit pictures are encoded, decoded both by libtiff and by the project's own decoder, and
 * compared with the source rows after the padding bits are masked off. Short pictures are also
 * compared with hand-written code words, so that an error shared by encoder and decoder would
 * show. JPEG data goes to ImageMagick's identify, which reports its colours, depth and size.
 */
#include "pdf/compose/ImageEncoders_unit.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <random>
#include <string>

#include "pdf/core/CCITTFaxDecode_unit.h"
#include "pdf/compose/tests/ComposeTestSupport.h"

namespace pdfcompose {
namespace {

using namespace testsupport;

// Each row starts on a new byte, so a width that is no multiple of 8 leaves padding bits at the
// row's end.
struct Picture {
  const char* name;
  int width, height;
  TBytes rows;  // packed, 1 = black
};

// Rounds up to whole bytes: 1001 pixels take 126.
size_t RowBytes(int width) { return (size_t(width) + 7) / 8; }

// The leftmost pixel is the highest bit: x = 10 sets 0x20 in the row's second byte. Bits are only
// ever set, so the picture has to start out blank.
void SetPixel(Picture& p, int x, int y) { p.rows[size_t(y) * RowBytes(p.width) + size_t(x / 8)] |= uint8_t(0x80 >> (x & 7)); }

Picture Blank(const char* name, int w, int h) { return Picture{name, w, h, TBytes(RowBytes(w) * size_t(h), 0)}; }

std::vector<Picture> Pictures() {
  std::vector<Picture> out;
  out.push_back(Blank("all white", 1728, 40));
  Picture black = Blank("all black", 1001, 13);
  for (int y = 0; y < black.height; ++y)
    for (int x = 0; x < black.width; ++x) SetPixel(black, x, y);
  out.push_back(black);
  // Runs of 3000 pixels in both colours, and a first pixel that is black.
  Picture runs = Blank("3000-pixel runs", 6007, 6);
  for (int y = 0; y < runs.height; ++y)
    for (int x = 0; x < runs.width; ++x)
      if ((y % 2 == 0 && x >= 3000 && x < 6000) || (y % 2 == 1 && x < 3000)) SetPixel(runs, x, y);
  out.push_back(runs);
  Picture noise = Blank("noise", 333, 97);
  // A fixed seed gives the same noise in each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int y = 0; y < noise.height; ++y)
    for (int x = 0; x < noise.width; ++x)
      if (random() % 3 == 0) SetPixel(noise, x, y);
  out.push_back(noise);
  Picture thin = Blank("1 pixel wide", 1, 50);
  for (int y = 0; y < thin.height; y += 3) SetPixel(thin, 0, y);
  out.push_back(thin);
  // Shapes that make pass and vertical codes of every offset.
  Picture shapes = Blank("diagonals", 64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if ((x + y) % 9 < 3 || (x > y && x < y + 5) || (x * 7 + y * 3) % 17 == 0) SetPixel(shapes, x, y);
  out.push_back(shapes);
  return out;
}

TBytes Encode(const Picture& p) {
  TImageInfo info;
  // The size is all the encoder is told about the picture; the remaining fields keep their
  // defaults.
  info.Width = p.width;
  info.Height = p.height;
  TBytes data;
  EncodeCCITTG4(p.rows, TImgOptions{}, info, data);
  return data;
}

// libtiff decodes the data wrapped in a TIFF file of our making.
TBytes DecodeWithLibtiff(const Picture& p, const TBytes& data, const std::string& path) {
  TIFF* out = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(out, nullptr);
  if (!out) return {};
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  // In this photometric 0 is white, which matches the pictures' 1 = black, so the rows come back
  // without inversion.
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(out, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  // The whole picture is one strip, because the encoded data is a single Group 4 stream.
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, uint32_t(p.height));
  // The raw call stores the bytes as they are. TIFFWriteScanline would run libtiff's own encoder
  // instead, and ours would go untested.
  TIFFWriteRawStrip(out, 0, const_cast<uint8_t*>(data.data()), tmsize_t(data.size()));
  // Closing writes the directory, without which the file could not be reopened for reading.
  TIFFClose(out);
  TIFF* in = TIFFOpen(path.c_str(), "r");
  EXPECT_NE(in, nullptr);
  if (!in) return {};
  TBytes rows(RowBytes(p.width) * size_t(p.height));
  for (int y = 0; y < p.height; ++y)
    if (TIFFReadScanline(in, rows.data() + size_t(y) * RowBytes(p.width), uint32_t(y)) < 0) ADD_FAILURE() << "row " << y;
  TIFFClose(in);
  return rows;
}

TBytes DecodeWithOurs(const Picture& p, const TBytes& data) {
  pdfcore::CCITTFaxDecode decoder(data, -1, false, false, p.width, p.height, true, false);
  decoder.Reset();
  TBytes rows;
  for (int c = decoder.GetChar(); c >= 0; c = decoder.GetChar()) rows.push_back(uint8_t(~c));  // white 1 -> 0
  // Brings the result to the size of p.rows, so that a decoder stopping early shows up as
  // differing pixels, not as an access past the end in Masked.
  rows.resize(RowBytes(p.width) * size_t(p.height));
  return rows;
}

// Bits past the width of each row carry no picture.
TBytes Masked(const Picture& p, TBytes rows) {
  // For a width of 1001 the tail is 1 and the mask 0x80: one pixel of the last byte counts. A
  // width that is a multiple of 8 has nothing to mask.
  const int tail = p.width & 7;
  if (tail)
    for (int y = 0; y < p.height; ++y) rows[size_t(y + 1) * RowBytes(p.width) - 1] &= uint8_t(0xFF << (8 - tail));
  return rows;
}

TEST(CCITTG4Encoder, DecodesBitExactThroughLibtiffAndOurDecoder) {
  TempFolder dir;
  for (const Picture& p : Pictures()) {
    SCOPED_TRACE(p.name);
    const TBytes data = Encode(p);
    // The two closing EOL codes alone take 24 bits.
    ASSERT_GE(data.size(), 3u);
    EXPECT_EQ(Masked(p, DecodeWithLibtiff(p, data, dir.File("g4.tif"))), Masked(p, p.rows));
    EXPECT_EQ(Masked(p, DecodeWithOurs(p, data)), Masked(p, p.rows));
  }
}

// Reads from the highest bit of each byte down, and stops at the end of the data, so short data
// gives a shorter string and not a bad read.
std::string Bits(const TBytes& data, size_t count) {
  std::string s;
  for (size_t i = 0; i < count && i / 8 < data.size(); ++i) s += (data[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
  return s;
}

TEST(CCITTG4Encoder, CodeWords) {
  // Every all-white row is one V0; the data ends with two EOL codes and
  // zero fill bits.
  Picture white = Blank("white", 100, 5);
  EXPECT_EQ(Bits(Encode(white), 32), "11111" "000000000001" "000000000001" "000");
  // 5 row bits, 24 EOL bits and 3 fill bits make 32, exactly 4 bytes.
  EXPECT_EQ(Encode(white).size(), 4u);
  // A row starting with black: a1 = 0 and b1 = 1 (width): horizontal mode
  // with an empty white run, then the black run of 3.
  Picture first = Blank("first black", 8, 1);
  for (int x = 0; x < 3; ++x) SetPixel(first, x, 0);
  EXPECT_EQ(Bits(Encode(first), 3 + 8 + 2), "001" "00110101" "10");
  // 3000 white: make-up 2560, make-up 384, terminating 56.
  Picture run = Blank("run", 3010, 1);
  // The change at 3000 lies 10 pixels before the row's end, too far for a vertical code, which
  // reaches 3, so horizontal mode is forced.
  SetPixel(run, 3000, 0);
  EXPECT_EQ(Bits(Encode(run), 3 + 12 + 8 + 8), "001" "000000011111" "00110111" "01011001");
}

TEST(CCITTG4Encoder, RefusesShortSampleBuffers) {
  TImageInfo info;
  // 17 pixels need 3 bytes a row, so 4 rows need 12: 11 is one short, 12 just enough.
  info.Width = 17;
  info.Height = 4;
  TBytes data;
  EXPECT_THROW(EncodeCCITTG4(TBytes(11), TImgOptions{}, info, data), pdfbase::EPDFError);
  EXPECT_NO_THROW(EncodeCCITTG4(TBytes(12), TImgOptions{}, info, data));
  info.Width = 0;
  EXPECT_THROW(EncodeCCITTG4(TBytes(12), TImgOptions{}, info, data), pdfbase::EPDFError);
}

TEST(JPEGEncoder, QualityAndConvertedKinds) {
  TempFolder dir;
  TImageInfo rgb;
  rgb.Width = 16;
  rgb.Height = 8;
  rgb.ColorKind = pdfraster::ikRGB;
  rgb.BitsPerSample = 8;
  rgb.SamplesPerPixel = 3;
  TBytes pixels(16 * 8 * 3);
  // The values wrap around at 256, which gives enough detail for two quality settings to produce
  // different data.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37);
  auto encode = [&](int quality) {
    TImgOptions o;
    o.Quality = quality;
    // A copy for each call, since the encoder may change the info it is given, as the gray case
    // below shows.
    TImageInfo info = rgb;
    TBytes data;
    EncodeJPEG(pixels, o, info, data);
    return data;
  };
  const TBytes at75 = encode(75);
  // Values outside 1 to 100 fall back to 75.
  EXPECT_EQ(encode(0), at75);
  EXPECT_EQ(encode(-5), at75);
  EXPECT_EQ(encode(101), at75);
  EXPECT_NE(encode(100), at75);

  // Pure red stays red (no red and blue exchange): identify reads the mean.
  TBytes red(16 * 8 * 3, 0);
  for (size_t i = 0; i < red.size(); i += 3) red[i] = 255;
  TImageInfo info = rgb;
  TBytes data;
  EncodeJPEG(red, TImgOptions{}, info, data);
  WriteFile(dir.File("red.jpg"), std::string(data.begin(), data.end()));
  auto r = RunTool({"/usr/bin/identify", "-format", "%[fx:int(255*mean.r)] %[fx:int(255*mean.b)]", dir.File("red.jpg")});
  ASSERT_EQ(r.code, 0);
  int meanR = 0, meanB = 0;
  ASSERT_EQ(sscanf(r.output.c_str(), "%d %d", &meanR, &meanB), 2);
  // JPEG is lossy, so the means are held to bounds and not to 255 and 0.
  EXPECT_GT(meanR, 240);
  EXPECT_LT(meanB, 15);

  // 4-bit gray becomes an 8-bit grayscale JPEG.
  TImageInfo gray;
  gray.Width = 10;
  gray.Height = 3;
  gray.ColorKind = pdfraster::ikGray;
  gray.BitsPerSample = 4;
  gray.SamplesPerPixel = 1;
  // 10 pixels of 4 bits take 5 bytes a row.
  EncodeJPEG(TBytes(5 * 3, 0x5A), TImgOptions{}, gray, data);
  EXPECT_EQ(gray.BitsPerSample, 8);
  WriteFile(dir.File("gray.jpg"), std::string(data.begin(), data.end()));
  r = RunTool({"/usr/bin/identify", "-format", "%[colorspace] %z %w", dir.File("gray.jpg")});
  EXPECT_EQ(r.output, "Gray 8 10");

  // A size the library cannot take is an error, not a crash.
  gray.Width = 0;
  EXPECT_THROW(EncodeJPEG(TBytes(), TImgOptions{}, gray, data), pdfbase::EPDFError);
}

}  // namespace
}  // namespace pdfcompose

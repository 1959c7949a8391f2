/*
 * Exercises the stream filters in both directions, against fixed byte examples, their own encoders
 * and other implementations: zlib, libpng, libtiff, qpdf and Python. Most decoding goes through a
 * TStreamDecodeRequest handed to DecodeStreamData, which answers a failure with empty output,
 * while a decoder called directly, such as DecodeFlate, throws EPDFError for it. The limit on
 * decoded size is shared by the whole program, so tests lower it through LimitGuard, which puts
 * the default back at the end of its scope. Random inputs use fixed seeds, so a failure can be
 * repeated.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>

#include "pdf/core/PDFFilters_unit.h"
#include "platform/ids.h"
#include "platform/log.h"
#include "tests/support/TestSupport.h"

using namespace pdfcore;

namespace {

// A literal passed here ends at its first zero byte, while a std::string keeps its full length.
TByteArray B(std::string_view s) { return TByteArray(s.begin(), s.end()); }
std::string S(const TByteArray& a) { return std::string(a.begin(), a.end()); }
TByteArray Hex(std::string_view hex) {
  TByteArray out;
  // Steps by three, two digits and one separator; the last pair may stand without a space after
  // it.
  for (size_t i = 0; i + 1 < hex.size(); i += 3) out.push_back(uint8_t(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Reads in binary so that no byte is translated; a file that cannot be opened gives an empty
// string.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// What a program run with these arguments printed (stdout and stderr).
std::string Output(const std::vector<std::string>& argv) { return tessatest::Run(argv).output; }

// The standard fixes the sequence of mt19937, so a seed gives the same bytes everywhere. The full
// alphabet of 256 hardly compresses, while one of 2 to 7 values gives the repeats that LZW and
// Flate live on.
TByteArray Random(size_t n, uint32_t seed, int alphabet = 256) {
  std::mt19937 gen(seed);
  TByteArray out(n);
  for (auto& b : out) b = uint8_t(gen() % alphabet);
  return out;
}

// Lowers the output limit for one test.
struct LimitGuard {
  explicit LimitGuard(size_t bytes) { SetMaxDecodedSize(bytes); }
  // Sets the default, not the value found before, so guards must not be nested. As a destructor it
  // also runs when an ASSERT leaves the test early.
  ~LimitGuard() { SetMaxDecodedSize(kDefaultMaxDecodedSize); }
};

}  // namespace

TEST(Filters, ExamplesDecode) {
  // The odd endings matter here: the lone last digit of 414 counts as 40, and G^ without an end
  // mark gives one byte for its two characters. In the run-length row 02 copies the next three
  // bytes, FE repeats 78 for 257 - 254 = 3 times, and 80 ends the data.
  struct Case {
    const char* filter;
    TByteArray in;
    std::string want;
  } cases[] = {
      {"ASCIIHexDecode", B("414"), "\x41\x40"},
      {"AHx", B("4 1\n4a>zz"), "AJ"},
      {"ASCII85Decode", B("z~>"), std::string(4, '\0')},
      {"A85", B("G^4T~>"), "xyz"},
      {"A85", B("G^"), "x"},
      {"RunLengthDecode", Hex("02 61 62 63 FE 78 80 "), "abcxxx"},
      {"LZWDecode", Hex("80 0B 60 50 22 0C 0C 85 01 "), "-----A---B"},
  };
  for (const auto& c : cases) {
    TStreamDecodeRequest r;
    r.filters = {c.filter};
    EXPECT_EQ(S(DecodeStreamData(c.in, r)), c.want) << c.filter;
  }
  // FF stands for 257 - 255 = 2 copies of 41, 00 for one literal byte, and 80 closes the data.
  EXPECT_EQ(EncodeRunLength(B("AAB")), Hex("FF 41 00 42 80 "));
  EXPECT_EQ(EncodeRunLength(B("A")), Hex("00 41 80 "));
  // Empty input gives no bytes at all, not even the clear and end codes.
  EXPECT_TRUE(EncodeLZW({}).empty());
}

TEST(Filters, ChainParmsInversionAndFailures) {
  // Hex first, then inflate, then the PNG predictor (Up rows of 4 bytes).
  TByteArray rows = {2, 1, 2, 3, 4, 2, 1, 1, 1, 1};
  // Encoding runs in the opposite order to the filter list: what is decoded last is encoded first.
  TByteArray hexFlate = EncodeASCIIHex(EncodeFlate(rows));
  TStreamDecodeRequest r;
  r.filters = {"AHx", "FlateDecode"};
  TDecodeParms none, png;
  png.present = true;
  png.Predictor = 12;
  png.Columns = 4;
  // Parameters pair with filters by position, so the hex filter needs its placeholder in front of
  // the predictor's entry.
  r.parms = {none, png};
  // The leading 2 of each row is its filter type and is dropped. The first row is added to an
  // imagined row of zeros and stays 1 2 3 4; the second adds 1 to each byte above it and becomes 2
  // 3 4 5.
  EXPECT_EQ(DecodeStreamData(hexFlate, r), (TByteArray{1, 2, 3, 4, 2, 3, 4, 5}));
  // With the parameters ignored no predictor runs, so the type bytes stay in the output.
  r.useParms = false;
  EXPECT_EQ(DecodeStreamData(hexFlate, r), rows);

  // /Decode [1 0] without filters inverts; with BlackIs1 on CCITT data the
  // two inversions cancel.
  EXPECT_TRUE(DecodeArrayInverts({1, 0}));
  EXPECT_TRUE(DecodeArrayInverts({1, 0, 1, 0, 1, 0}));
  EXPECT_FALSE(DecodeArrayInverts({0, 1}));
  // Reversed pairs count as an inversion for one or three components, but not for two.
  EXPECT_FALSE(DecodeArrayInverts({1, 0, 1, 0}));
  TStreamDecodeRequest inv;
  inv.invert = true;
  EXPECT_EQ(DecodeStreamData({0x0F}, inv), TByteArray{0xF0});
  TStreamDecodeRequest ccitt;
  ccitt.filters = {"CCITTFaxDecode"};
  TDecodeParms cp;
  cp.present = true;
  cp.K = -1;
  cp.Columns = 8;
  cp.Rows = 2;
  cp.BlackIs1 = true;
  ccitt.parms = {cp};
  // BlackIs1 makes white pixels 0 and this flag turns them back to 1, so the white row ends as
  // 0xFF.
  ccitt.invert = true;
  // One all-white row (V0), then the data ends: the second row is 0xFF.
  EXPECT_EQ(DecodeStreamData({0x80}, ccitt), (TByteArray{0xFF, 0xFF}));

  platform::log::Capture log;
  // An unsupported filter, deflate data cut in half and a character outside the base-85 range must
  // all end in an empty result, not in an exception that reaches the caller.
  struct Bad {
    const char* filter;
    TByteArray in;
  } bad[] = {
      {"Crypt", B("abc")},
      {"FlateDecode", [] { auto f = EncodeFlate(Random(1000, 1)); f.resize(f.size() / 2); return f; }()},
      {"A85", B("ab{cd~>")},
  };
  for (const auto& c : bad) {
    TStreamDecodeRequest q;
    q.filters = {c.filter};
    EXPECT_TRUE(DecodeStreamData(c.in, q).empty()) << c.filter;
  }
  EXPECT_TRUE(log.Contains("The filter Crypt is not supported."));
  TDecodeParms p3;
  p3.present = true;
  p3.Predictor = 5;
  // 5 is neither the TIFF predictor 2 nor one of the PNG values from 10 to 15; called directly,
  // the decoder throws.
  EXPECT_THROW(DecodePredictor({0, 1}, p3), pdfbase::EPDFError);
}

TEST(Filters, EncodersRoundTrip) {
  std::vector<TByteArray> inputs = {{}, B("A"), B("AAB"), B(std::string(300, 'x')),
                                    Random(5000, 2), Random(70000, 3, 4), Random(200000, 4, 2)};
  // Lengths around the LZW code-width steps.
  for (size_t n = 250; n < 4200; n += 37) inputs.push_back(Random(n, uint32_t(n), 3));
  TByteArray text;
  // The phrase of 20 characters repeats, but every 997 bytes the amount added to its letters moves
  // on through 0, 1 and 2, so long matches break off and have to start again.
  for (int i = 0; i < 20000; ++i) text.push_back(uint8_t("the quick brown fox "[i % 20] + (i / 997) % 3));
  inputs.push_back(text);
  for (const char* filters : {"fl", "ahx", "a85", "rl", "lzw", "ahx,fl", "lzw,a85,rl"}) {
    for (const TByteArray& in : inputs) {
      TByteArray data = in;
      // Replaces data with the coded bytes and returns the names in decoding order, so they go
      // into the request unchanged.
      std::vector<std::string> names = EncodeStreamData(data, filters);
      TStreamDecodeRequest r;
      r.filters = names;
      // Empty input is encoded but not decoded back, since EncodeLZW gives nothing to decode for
      // it.
      TByteArray back = in.empty() ? TByteArray{} : DecodeStreamData(data, r);
      ASSERT_EQ(back, in) << filters << " size " << in.size();
    }
  }
  TByteArray d = B("x");
  // An empty list means Flate.
  EXPECT_EQ(EncodeStreamData(d, ""), std::vector<std::string>{"FlateDecode"});
  // The call before has overwritten d with coded bytes, so each call needs its input set again.
  d = B("x");
  EXPECT_EQ(EncodeStreamData(d, "AHX"), std::vector<std::string>{"ASCIIHexDecode"});
  d = B("x");
  // The list names the encoders in the order they run, hex and then Flate; the result is reversed
  // because a reader must undo Flate first.
  EXPECT_EQ(EncodeStreamData(d, "ahx, fl"), (std::vector<std::string>{"FlateDecode", "ASCIIHexDecode"}));
  d = B("x");
  // An unknown name comes back in lower case and leaves the data as it was.
  EXPECT_EQ(EncodeStreamData(d, "Nope"), std::vector<std::string>{"nope"});
  EXPECT_EQ(d, B("x"));
}

// The window is sized to the data: lengths at each window step's edge
// round-trip at every level, and incompressible data grows no more than the
// linearized writer's hint stream room allows (a 500th and a few bytes).
TEST(Filters, FlateWindowEdges) {
  std::vector<size_t> sizes = {0, 1, 100, 100000};
  // zlib looks back at most the window size less 262 bytes, so a 512-byte window reaches 250. The
  // lengths lie just below, at and just above each such edge: 249, 250 and 251 for 9 bits. 16 bits
  // goes beyond the largest window zlib has, 32768 bytes.
  for (int bits = 9; bits <= 16; ++bits)
    for (size_t n : {(size_t(1) << bits) - 263, (size_t(1) << bits) - 262, (size_t(1) << bits) - 261})
      sizes.push_back(n);
  for (size_t n : sizes)
    for (int alphabet : {256, 3}) {
      const TByteArray in = Random(n, uint32_t(n + alphabet), alphabet);
      for (int level = 0; level < 4; ++level) {
        const TByteArray out = EncodeFlate(in, level);
        // For 100000 bytes the bound is 100000 + 200 + 16 = 100216. The 16 is what leaves room for
        // the zlib header and check sum when n is 0.
        EXPECT_LE(out.size(), n + n / 500 + 16) << n << " level " << level;
        EXPECT_EQ(DecodeFlate(out), in) << n << " alphabet " << alphabet << " level " << level;
      }
    }
}

TEST(Filters, QpdfReadsOurFlate) {
  platform::ids::TempDir dir("flate");
  std::string content = "BT /F1 12 Tf 72 720 Td (Hello from our encoder) Tj ET\n";
  for (int i = 0; i < 50; ++i) content += "0 0 m 100 100 l S\n";
  TByteArray enc = EncodeFlate(B(content));
  std::string stream = S(enc);
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(stream.size()) + " /Filter /FlateDecode >>\nstream\n" + stream +
          "\nendstream"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objs.size(); ++i) {
    // The cross-reference table needs the byte position where each object begins, so it is taken
    // before the object is appended.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  // Five entries: the head of the free list as number 0, then the four objects.
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    // An entry must be exactly 20 bytes long, because readers find entries by multiplication: 10
    // digits, a space, 5 digits, a space, the letter n, and a space with the newline.
    snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  std::string path = dir / "t.pdf";
  // The temporary stream closes at the end of this statement, so the file is complete before qpdf
  // opens it.
  std::ofstream(path, std::ios::binary) << pdf;
  // Output also holds stderr, so a warning from qpdf fails the comparison just as wrong data
  // would.
  EXPECT_EQ(Output({"/usr/bin/qpdf", "--show-object=4", "--filtered-stream-data", path}), content);
  for (int level = 0; level < 4; ++level) EXPECT_EQ(DecodeFlate(EncodeFlate(B(content), level)), B(content));
}

TEST(Filters, ReadsPythonAscii85AndHex) {
  platform::ids::TempDir dir("a85");
  TByteArray in = Random(1234, 9);
  // 1234 leaves two bytes over after whole groups of four, so two of these zeros fill that group,
  // four make the all-zero one and the last two form a short group at the end.
  in.insert(in.end(), 8, 0);  // a zero group becomes "z"
  std::string raw = dir / "in.bin", a85 = dir / "a85.txt", hex = dir / "hex.txt";
  std::ofstream(raw, std::ios::binary) << S(in);
  // With adobe=True Python puts <~ in front and ~> behind; the slice drops the front mark, which
  // PDF data does not have. The wrapping at 60 columns makes the decoder skip line breaks.
  Output({"/usr/bin/python3", "-c",
          "import base64,sys; d=open(sys.argv[1],'rb').read(); "
          "open(sys.argv[2],'wb').write(base64.a85encode(d, wrapcol=60, adobe=True)[2:]); "
          "open(sys.argv[3],'w').write(d.hex())",
          raw, a85, hex});
  EXPECT_EQ(DecodeASCII85(B(Slurp(a85))), in);
  EXPECT_EQ(DecodeASCIIHex(B(Slurp(hex))), in);
  // Our encodings read back by Python.
  std::ofstream(a85, std::ios::binary) << S(EncodeASCII85(in));
  std::string hexText = S(EncodeASCIIHex(in));
  // Drops the closing > of the hex filter; Python's hex() writes neither that mark nor capital
  // letters.
  hexText.pop_back();
  for (auto& ch : hexText) ch = char(tolower(ch));
  // Python's Adobe form insists on the opening <~ that our encoder leaves out, so it is put back
  // before decoding.
  EXPECT_EQ(Output({"/usr/bin/python3", "-c",
                    "import base64,sys; "
                    "sys.stdout.write(base64.a85decode(b'<~'+open(sys.argv[1],'rb').read(), adobe=True).hex())",
                    a85}),
            hexText);
}

namespace {
// A one-strip TIFF written by libtiff; returns the raw (still coded) strip.
TByteArray TiffStrip(const std::string& path, int width, int height, int bps, int spp,
                     uint16_t compression, const TByteArray& pixels,
                     uint32_t group3options = 0) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  EXPECT_TRUE(t);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  // One strip for the whole picture, so that strip 0 holds all the coded data.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  // For bilevel pictures 0 is white and 1 is black, which is how Bitmap draws them.
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, bps == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // This tag belongs to the Group 3 codec, so it can be set only after the compression has been
  // chosen, and only for that one.
  if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, group3options);
  // Rounded up to whole bytes: 61 one-bit pixels take 8 bytes.
  tsize_t rowBytes = (width * bps * spp + 7) / 8;
  for (int y = 0; y < height; ++y)
    TIFFWriteScanline(t, const_cast<uint8_t*>(pixels.data() + y * rowBytes), y, 0);
  TIFFClose(t);
  // Opened again for reading, because the strip's coded size is settled once the writer has closed
  // the file.
  t = TIFFOpen(path.c_str(), "r");
  toff_t* sizes = nullptr;
  // The array stays the property of the TIFF handle, so it must be used before TIFFClose.
  TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &sizes);
  TByteArray raw(sizes[0]);
  // Copies the strip as it is stored, without running libtiff's decoder.
  TIFFReadRawStrip(t, 0, raw.data(), tsize_t(raw.size()));
  TIFFClose(t);
  return raw;
}

// Bilevel picture with long and short runs of both colours.
TByteArray Bitmap(int w, int h, uint32_t seed) {
  std::mt19937 gen(seed);
  int rowBytes = (w + 7) / 8;
  TByteArray px(size_t(rowBytes) * h, 0);
  for (int y = 0; y < h; ++y) {
    int x = 0;
    // Fax rows are coded starting with white, so a row that begins with black needs a white run of
    // length zero first.
    bool black = y % 3 == 0;
    while (x < w) {
      // About one run in five is drawn from 0 to 2499, the others from 0 to 19. Runs of 64 and
      // more need the make-up codes of the fax tables, which the short ones never touch.
      int run = int(gen() % 5 == 0 ? gen() % 2500 : gen() % 20);
      // Clipped at the row's end. The leftmost pixel is the highest bit: pixel 10 sets 0x20 in
      // byte 1.
      for (int i = x; i < std::min(w, x + run); ++i)
        if (black) px[size_t(y) * rowBytes + i / 8] |= uint8_t(0x80 >> (i % 8));
      x += run;
      black = !black;
    }
  }
  return px;
}
}  // namespace

TEST(Filters, ReadsLibtiffLzwAndPackBits) {
  platform::ids::TempDir dir("tiff");
  int w = 123, h = 97;
  TByteArray gray = Random(size_t(w) * h, 5, 7);
  // Puts 20 equal bytes at every 50th position. With 123 x 97 = 11931 bytes the last run covers
  // 11900 to 11919 and just fits; other dimensions could make it write past the end.
  for (size_t i = 0; i < gray.size(); i += 50) std::fill_n(gray.begin() + i, 20, uint8_t(200));
  EXPECT_EQ(DecodeLZW(TiffStrip(dir / "l.tif", w, h, 8, 1, COMPRESSION_LZW, gray)), gray);
  // PackBits codes each row separately; the concatenation is one stream.
  EXPECT_EQ(DecodeRunLength(TiffStrip(dir / "p.tif", w, h, 8, 1, COMPRESSION_PACKBITS, gray)), gray);
}

TEST(Filters, CcittMatchesLibtiffBitmap) {
  platform::ids::TempDir dir("fax");
  struct Case {
    const char* name;
    uint16_t compression;
    uint32_t options;
    // The sign of K picks the coding: negative for Group 4, zero for one-dimensional Group 3,
    // positive for Group 3 with mixed rows.
    int64_t K;
    int width;
  } cases[] = {
      {"g4", COMPRESSION_CCITTFAX4, 0, -1, 2600},
      {"g4 narrow", COMPRESSION_CCITTFAX4, 0, -1, 61},
      {"g3 1d", COMPRESSION_CCITTFAX3, 0, 0, 1728},
      {"g3 2d", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, 1, 1000},
  };
  for (const auto& c : cases) {
    int h = 60;
    TByteArray px = Bitmap(c.width, h, uint32_t(c.width));
    TByteArray raw = TiffStrip(dir / "f.tif", c.width, h, 1, 1, c.compression, px, c.options);
    // Black is 1 in the picture: decode with BlackIs1, padding bits masked.
    ASSERT_GT(raw.size(), 20u) << c.name;
    // A strip equal to the pixels would mean nothing had been coded, and the comparison below
    // would prove nothing.
    ASSERT_NE(raw, px) << c.name;
    TByteArray out = DecodeCCITTFax(raw, c.K, false, false, c.width, h, true, true);
    ASSERT_EQ(out.size(), px.size()) << c.name;
    int rowBytes = (c.width + 7) / 8;
    // Keeps only the bits that are pixels in a row's last byte: width 61 leaves 5, so the mask is
    // 0xF8. A width divisible by 8 uses the whole byte.
    uint8_t mask = c.width % 8 ? uint8_t(0xFF << (8 - c.width % 8)) : 0xFF;
    for (int y = 0; y < h; ++y)
      for (int i = 0; i < rowBytes; ++i) {
        uint8_t m = i == rowBytes - 1 ? mask : 0xFF;
        ASSERT_EQ(out[size_t(y) * rowBytes + i] & m, px[size_t(y) * rowBytes + i] & m)
            << c.name << " row " << y << " byte " << i;
      }
  }
}

namespace {
// A PNG written by libpng with every row filter allowed; returns its IDAT.
TByteArray PngIdat(const std::string& path, int w, int h, int bitDepth, int colorType,
                   const TByteArray& pixels, int rowBytes) {
  FILE* f = fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, bitDepth, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Lets libpng choose a filter for each row, so that the decoder may meet different types within
  // one picture.
  png_set_filter(png, 0, PNG_ALL_FILTERS);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, pixels.data() + size_t(y) * rowBytes);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  fclose(f);
  std::string file = Slurp(path);
  TByteArray idat;
  // Starts after the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the data and a
  // 4-byte check sum, hence the step of 12 + len.
  for (size_t p = 8; p + 12 <= file.size();) {
    // The length is big-endian; without the casts a signed char of 0x80 or more would spread its
    // sign over the higher bytes.
    uint32_t len = (uint8_t(file[p]) << 24) | (uint8_t(file[p + 1]) << 16) | (uint8_t(file[p + 2]) << 8) |
                   uint8_t(file[p + 3]);
    // The compressed data may be split over several IDAT chunks, which form one zlib stream only
    // when joined.
    if (file.compare(p + 4, 4, "IDAT") == 0) idat.insert(idat.end(), file.begin() + p + 8, file.begin() + p + 8 + len);
    p += 12 + len;
  }
  return idat;
}
}  // namespace

TEST(Filters, ReadsZlibWithPngPredictors) {
  platform::ids::TempDir dir("png");
  struct Case {
    int colors, bpc, colorType;
  } cases[] = {{3, 8, PNG_COLOR_TYPE_RGB}, {1, 8, PNG_COLOR_TYPE_GRAY}, {1, 1, PNG_COLOR_TYPE_GRAY},
               {4, 8, PNG_COLOR_TYPE_RGB_ALPHA}};
  for (const auto& c : cases) {
    // Rows are rounded up to whole bytes: 77 pixels take 231 bytes in 8-bit RGB and 10 at one bit.
    int w = 77, h = 40, rowBytes = (w * c.colors * c.bpc + 7) / 8;
    TByteArray px(size_t(rowBytes) * h);
    // A steady slope along and across the rows, which the difference filters suit, disturbed at
    // every eleventh byte.
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i * 7 + (i / rowBytes) * 13) ^ (i % 11 == 0 ? 0x5A : 0));
    TStreamDecodeRequest r;
    r.filters = {"FlateDecode"};
    TDecodeParms p;
    p.present = true;
    // Each row names its own filter type in its first byte, so this one value serves for whatever
    // mixture libpng chose.
    p.Predictor = 15;
    p.Columns = w;
    p.Colors = c.colors;
    p.BitsPerComponent = c.bpc;
    r.parms = {p};
    EXPECT_EQ(DecodeStreamData(PngIdat(dir / "i.png", w, h, c.bpc, c.colorType, px, rowBytes), r), px)
        << c.colors << "x" << c.bpc;
  }
  // TIFF predictor 2, 8 bits and 1 bit, against libtiff's horizontal differencing.
  TDecodeParms t;
  t.present = true;
  t.Predictor = 2;
  t.Columns = 3;
  t.Colors = 2;
  // Each sample adds the same colour of the pixel to its left: 1 2, then 1+1 and 2+1, then 2+1 and
  // 3+1.
  EXPECT_EQ(DecodePredictor({1, 2, 1, 1, 1, 1}, t), (TByteArray{1, 2, 2, 3, 3, 4}));
  t.Colors = 1;
  t.BitsPerComponent = 1;
  t.Columns = 8;
  // At one bit the sum wraps: the first pixel is 1, the second 1 + 1 = 0, and the rest stay 0.
  EXPECT_EQ(DecodePredictor({0b11000000}, t), TByteArray{0b10000000});
}

TEST(Filters, OutputLimitStopsBombs) {
  LimitGuard limit(1 << 20);
  platform::log::Capture log;
  // 8 MB of zeros, eight times the limit, from less than 20000 coded bytes.
  TByteArray bomb = EncodeFlate(TByteArray(8 << 20, 0), 3);
  EXPECT_LT(bomb.size(), 20000u);
  TStreamDecodeRequest r;
  r.filters = {"FlateDecode"};
  EXPECT_TRUE(DecodeStreamData(bomb, r).empty());
  EXPECT_TRUE(log.Contains("DecodeFlate Decoded data exceeds the limit"));
  // Exactly at the limit is still fine.
  EXPECT_EQ(DecodeFlate(EncodeFlate(TByteArray(1 << 20, 7))).size(), size_t(1) << 20);

  TByteArray lzw = EncodeLZW(TByteArray(4 << 20, 'a'));
  EXPECT_THROW(DecodeLZW(lzw), pdfbase::EPDFError);
  TByteArray rl;
  // 0x81 is 129, so each pair gives 257 - 129 = 128 bytes; 20000 pairs make 2560000, more than
  // twice the limit.
  for (int i = 0; i < 20000; ++i) rl.insert(rl.end(), {0x81, 'x'});
  r.filters = {"RL"};
  EXPECT_TRUE(DecodeStreamData(rl, r).empty());

  // A CCITT stream claiming 10^9 rows, and a predictor row too wide.
  r.filters = {"CCITTFaxDecode"};
  TDecodeParms cp;
  cp.present = true;
  cp.K = -1;
  // Columns is left unset, and the message below shows the width of 1728 used in its place.
  cp.Rows = 1000000000;
  r.parms = {cp};
  EXPECT_TRUE(DecodeStreamData({0x80, 0, 0}, r).empty());
  EXPECT_TRUE(log.Contains("DecodeCCITTFax Image of 1728 x 1000000000 pixels exceeds the limit"));
  TDecodeParms wide;
  wide.present = true;
  wide.Predictor = 12;
  // One such row would take 2^40 * 255 * 16 / 8 bytes, or 510 TiB.
  wide.Columns = int64_t(1) << 40;
  wide.Colors = 255;
  wide.BitsPerComponent = 16;
  r.filters = {"FlateDecode"};
  r.parms = {wide};
  EXPECT_TRUE(DecodeStreamData(EncodeFlate(B("abc")), r).empty());
  EXPECT_TRUE(log.Contains("DecodePredictor"));
  // Rows missing altogether.
  r.filters = {"CCF"};
  r.parms = {};
  EXPECT_TRUE(DecodeStreamData({0x80}, r).empty());
}

// The faster whole-buffer inflater gives what zlib gives, also for a header
// naming a smaller window than the data's distances use (zlib holds no data
// to it), and gives nothing for every stream zlib refuses, so that zlib
// reads (and reports) those as before: a wrong check sum, data cut short
// and data beyond the limit.
TEST(Filters, WholeInflaterAgreesWithZlib) {
  auto whole = [](const TByteArray& data) {
    const TInflated out = InflateWhole(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    // A null Data means refused. Empty data that was read well must therefore come with a pointer,
    // as the last check of this test relies on.
    return out.Data ? std::optional<std::string>(std::string(reinterpret_cast<const char*>(out.Data.get()), out.Size))
                    : std::nullopt;
  };
  // Two copies of a block 10,000 bytes apart: distances a small window lacks.
  TByteArray block = Random(10000, 3);
  TByteArray twice = block;
  twice.insert(twice.end(), block.begin(), block.end());
  const TByteArray packed = EncodeFlate(twice);
  ASSERT_EQ(whole(packed), S(twice));
  TByteArray badSum = packed;
  // A zlib stream ends with its check sum, so the data itself still decodes and only the sum is
  // wrong.
  badSum.back() ^= 1;
  const TByteArray cutShort(packed.begin(), packed.begin() + std::ptrdiff_t(packed.size() / 2));
  TByteArray smallWindow = packed;
  smallWindow[0] = 0x18;  // a 512-byte window, with the header's check bits made right
  // The two header bytes, read as one number, must divide by 31: 0x1800 is 6144, which leaves 6,
  // so the second byte becomes 25 and 6169 = 31 * 199.
  smallWindow[1] = uint8_t(31 - ((smallWindow[0] * 256) % 31));
  EXPECT_EQ(whole(smallWindow), S(DecodeFlate(smallWindow)));
  const TByteArray big = EncodeFlate(TByteArray(2 << 20, 1));
  // Stays in force to the end of the test; of the streams here only big, with 2 MB, goes beyond
  // it.
  LimitGuard limit(1 << 20);
  for (const TByteArray* refused : std::initializer_list<const TByteArray*>{&badSum, &cutShort, &big}) {
    EXPECT_FALSE(whole(*refused).has_value());
    EXPECT_THROW(DecodeFlate(*refused), pdfbase::EPDFError);
  }
  TByteArray trailing = EncodeFlate(B("hello"));
  trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
  EXPECT_EQ(whole(trailing), "hello");
  EXPECT_EQ(whole(EncodeFlate(TByteArray())), "");
}

// Piece by piece gives what whole decoding gives, whatever the input's cuts,
// and fails where whole decoding fails.
TEST(Filters, InflaterInPiecesMatchesWholeDecoding) {
  // Three full pieces and a rest, so the output cannot arrive in fewer than four calls.
  const TByteArray plain = Random(3 * TFlateInflater::kFlatePieceSize + 123, 7, 16);
  TByteArray packed = EncodeFlate(plain);
  auto inflate = [](const TByteArray& data, size_t cut, size_t* largest = nullptr) {
    std::string out;
    TFlateInflater inflater([&](std::string_view piece) {
      if (largest) *largest = std::max(*largest, piece.size());
      out += piece;
    });
    // The largest cut hands over everything in one call; with 7 bytes, codes and block headers are
    // split between calls.
    for (size_t at = 0; at < data.size(); at += cut)
      inflater.Write(std::string_view(reinterpret_cast<const char*>(data.data()) + at, std::min(cut, data.size() - at)));
    // Input that merely stops looks like a pause to Write; only this call says that no more will
    // come.
    inflater.Finish();
    return out;
  };
  for (size_t cut : {size_t(1) << 30, size_t(65536), size_t(7)}) {
    size_t largest = 0;
    EXPECT_EQ(inflate(packed, cut, &largest), S(plain)) << cut;
    EXPECT_LE(largest, TFlateInflater::kFlatePieceSize);
  }
  const TByteArray cutShort(packed.begin(), packed.begin() + std::ptrdiff_t(packed.size() / 2));
  EXPECT_THROW(inflate(cutShort, 3), pdfbase::EPDFError);
  // Bytes after the end of the data are ignored, as whole decoding ignores them.
  TByteArray trailing = EncodeFlate(B("hello"));
  trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
  EXPECT_EQ(inflate(trailing, 3), S(DecodeFlate(trailing)));
  // Damaged data and the output limit raise as whole decoding does.
  EXPECT_THROW(inflate(B("not flate at all"), 4), pdfbase::EPDFError);
  {
    LimitGuard limit(1 << 20);
    const TByteArray bomb = EncodeFlate(TByteArray(8 << 20, 0), 3);
    // Caught by hand because the kind of the error matters as well as its being thrown.
    try {
      inflate(bomb, 4096);
      ADD_FAILURE() << "no error past the limit";
    } catch (const pdfbase::EPDFError& e) {
      EXPECT_EQ(e.Kind, pdfbase::TPDFErrorKind::ResourceMissing);
    }
    // Exactly the limit must still pass, here with the input in cuts of 999 bytes.
    EXPECT_EQ(inflate(EncodeFlate(TByteArray(1 << 20, 7)), 999).size(), size_t(1) << 20);
  }
  // Only one Flate filter without a predictor is decoded in pieces.
  TStreamDecodeRequest r;
  r.filters = {"FlateDecode"};
  EXPECT_TRUE(IsPlainFlateChain(r));
  r.filters = {"Fl", "AHx"};
  EXPECT_FALSE(IsPlainFlateChain(r));
  r.filters = {"Fl"};
  TDecodeParms png;
  png.present = true;
  png.Predictor = 12;
  r.parms = {png};
  EXPECT_FALSE(IsPlainFlateChain(r));
  // With the parameters ignored the predictor no longer counts, so the chain is plain again.
  r.useParms = false;
  EXPECT_TRUE(IsPlainFlateChain(r));
}

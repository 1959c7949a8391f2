// The DCT and JBIG2 filters decode to the samples an independent extractor
// (pdfimages) takes from the same PDF.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pdf/base/Environment_unit.h"
#include "pdf/core/PDFFilters_unit.h"
#include "pdf/raster/ImageTools_unit.h"
#include "platform/ids.h"
#include "tests/support/TestSupport.h"

namespace {

using pdfcore::TByteArray;

// The exit code of a program run with these arguments (-1 when it did not
// end by itself).
int Status(const std::vector<std::string>& argv) { return tessatest::Run(argv).code; }

// A file that cannot be opened gives an empty string, so callers notice it only through their
// later size checks.
std::string ReadAll(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A one-page PDF showing one image XObject with the given stream data.
std::string PdfAroundImage(const std::string& dict, const std::string& data) {
  // Element i becomes object i + 1, and the references inside the strings rely on that order. The
  // content stream scales the image's unit square to the whole 100 by 100 page; its Length of 30
  // is written by hand and must follow any change to that text.
  std::string objs[5] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject << /Im0 4 0 R >> >> "
      "/Contents 5 0 R >>",
      "<< /Type /XObject /Subtype /Image " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
          data + "\nendstream",
      "<< /Length 30 >>\nstream\nq 100 0 0 100 0 0 cm /Im0 Do Q\nendstream"};
  std::string pdf = "%PDF-1.5\n";
  std::vector<size_t> offsets;
  for (int i = 0; i < 5; ++i) {
    // Each offset is taken just before its object is appended and counts from the start of the
    // file, so the first one is 9, the length of the header line.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 6\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[24];
    // A cross-reference entry is exactly 20 bytes: ten digits, a blank, five digits, a blank, the
    // letter, a blank and the newline. Size 6 in the trailer counts the free entry 0 as well as
    // the five objects.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// The raster pdfimages writes for the one image (PPM, PGM or PBM): the bytes
// after the header.
std::string ExtractedSamples(const std::string& folder, const std::string& pdf, size_t sampleBytes) {
  // The temporary stream closes at the end of this statement, so the file is complete before
  // pdfimages opens it.
  std::ofstream(folder + "t.pdf", std::ios::binary) << pdf;
  EXPECT_EQ(Status({"/usr/bin/pdfimages", folder + "t.pdf", folder + "x"}), 0);
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    std::string name = e.path().filename().string();
    if (name.rfind("x-000", 0) == 0) {
      std::string all = ReadAll(e.path().string());
      // Taking the bytes from the end avoids parsing the header, whose length varies with the
      // image size. A file that is too short is returned whole, and the caller's size check then
      // fails.
      return all.size() >= sampleBytes ? all.substr(all.size() - sampleBytes) : all;
    }
  }
  ADD_FAILURE() << "pdfimages wrote nothing";
  return {};
}

class ImageFiltersTest : public ::testing::Test {
protected:
  // The library folder lies inside the fixture's temporary folder, so tools unpacked there by one
  // test are not shared with the next.
  void SetUp() override { pdfbase::SetLibraryPath(std::string(dir_.path()) + "lib/"); }
  platform::ids::TempDir dir_{"imgfilters"};
};

TEST_F(ImageFiltersTest, DctStreamsDecodeToTheExtractedSamples) {
  const std::string folder = dir_.path();
  struct Case {
    const char* convert;
    const char* colorSpace;
    size_t components;
  } cases[] = {{"-colorspace Gray", "/DeviceGray", 1}, {"-type TrueColor", "/DeviceRGB", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colorSpace);
    // Both cases extract to the same file prefix, so the folder is emptied first; otherwise the
    // image from the gray case could be picked up for the colour case.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::vector<std::string> convert{"/usr/bin/convert", "-size", "24x16", "gradient:yellow-navy"};
    for (const std::string& word : tessatest::SplitWords(c.convert)) convert.push_back(word);
    convert.push_back(folder + "a.jpg");
    ASSERT_EQ(Status(convert), 0);
    std::string jpeg = ReadAll(folder + "a.jpg");
    std::string pdf = PdfAroundImage(std::string("/Width 24 /Height 16 /BitsPerComponent 8 /ColorSpace ") +
                                         c.colorSpace + " /Filter /DCTDecode",
                                     jpeg);
    pdfcore::TStreamDecodeRequest request;
    request.filters = {"DCTDecode"};
    TByteArray ours = pdfcore::DecodeStreamData(TByteArray(jpeg.begin(), jpeg.end()), request);
    // This is 384 bytes for gray and 1152 for colour, with no padding between rows.
    ASSERT_EQ(ours.size(), 24u * 16u * c.components);
    if (c.components == 3)  // our pixels are blue-green-red
      for (size_t i = 0; i < ours.size(); i += 3) std::swap(ours[i], ours[i + 2]);
    // pdfimages writes gray DCT images as PPM too: every third byte is ours.
    std::string theirs = ExtractedSamples(folder, pdf, 24u * 16u * 3u);
    ASSERT_EQ(theirs.size(), 24u * 16u * 3u);
    // The step is 3 for gray and 1 for colour, so gray sample 5 is compared with byte 15 of the
    // extracted raster.
    const size_t step = 3 / c.components;
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i)
      worst = std::max(worst, std::abs(int(ours[i]) - int(uint8_t(theirs[c.components == 3 ? i : i * step]))));
    EXPECT_LE(worst, 3);  // two IDCT implementations
  }
}

TEST_F(ImageFiltersTest, Jbig2StreamsDecodeToTheExtractedSamples) {
  const std::string folder = dir_.path();
  const std::string tool = pdfraster::EnsureImageTool(pdfraster::kBilevelToolName);
  // A width of 45 is not a multiple of 8, so every row ends in a partly used byte.
  ASSERT_EQ(Status({"/usr/bin/convert", "-size", "45x20", "pattern:checkerboard", "-monochrome", "-depth", "1",
                    "-compress", "LZW", folder + "in.tif"}),
            0);
  ASSERT_EQ(Status({tool, "x", "-tiff", folder + "in.tif", "-stream", folder + "s.jb2"}), 0);
  std::string jbig2 = ReadAll(folder + "s.jb2");
  pdfcore::TStreamDecodeRequest request;
  request.filters = {"JBIG2Decode"};
  TByteArray ours = pdfcore::DecodeStreamData(TByteArray(jbig2.begin(), jbig2.end()), request);
  // Rows are padded to whole bytes: 45 pixels take 6 bytes, and 20 rows take 120.
  const size_t rowBytes = (45 + 7) / 8;
  ASSERT_EQ(ours.size(), rowBytes * 20);
  std::string pdf = PdfAroundImage("/Width 45 /Height 20 /BitsPerComponent 1 /ColorSpace /DeviceGray "
                                   "/Filter /JBIG2Decode",
                                   jbig2);
  // PBM holds set bits black; the filter gives set bits white.
  std::string theirs = ExtractedSamples(folder, pdf, ours.size());
  ASSERT_EQ(theirs.size(), ours.size());
  // Six bytes hold 48 bits, 3 more than the row needs. Shifting 0xFF left by 3 and keeping the low
  // byte gives 0xF8, which selects the 5 real pixels in the last byte.
  const uint8_t lastMask = uint8_t(0xFF << (8 * rowBytes - 45));
  for (size_t i = 0; i < ours.size(); ++i) {
    // Padding bits carry no pixels and may differ between the two decoders, so they are masked out
    // on both sides.
    uint8_t mask = (i % rowBytes == rowBytes - 1) ? lastMask : 0xFF;
    EXPECT_EQ(uint8_t(~ours[i]) & mask, uint8_t(theirs[i]) & mask) << i;
  }
  // Damaged data gives empty data, never a crash.
  EXPECT_TRUE(pdfcore::DecodeStreamData(TByteArray{0, 1, 2, 3, 4, 5}, request).empty());
}

}  // namespace

namespace {

// The one image pdfimages extracted, as samples of the given component count
// (a gray picture written as PPM gives every third byte).
std::string ExtractedImage(const std::string& folder, const std::string& pdf, size_t pixels, size_t components) {
  // Unlike ExtractedSamples, this works out from the file's extension how many bytes each pixel
  // has, and reduces a gray picture stored as PPM to one byte per pixel. Missing or short output
  // gives an empty string.
  std::string name;
  std::ofstream(folder + "t.pdf", std::ios::binary) << pdf;
  EXPECT_EQ(Status({"/usr/bin/pdfimages", folder + "t.pdf", folder + "x"}), 0);
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().rfind("x-000", 0) == 0) name = e.path().string();
  if (name.empty()) {
    ADD_FAILURE() << "pdfimages wrote nothing";
    return {};
  }
  std::string all = ReadAll(name);
  // The JPX cases share one folder without emptying it, so the extracted image is removed to keep
  // the next case from finding it.
  std::filesystem::remove(name);
  const size_t written = name.ends_with(".ppm") ? 3 : 1;
  if (all.size() < pixels * written) return {};
  std::string samples = all.substr(all.size() - pixels * written);
  if (written == components) return samples;
  std::string picked;
  // With three bytes written per pixel, this takes bytes 0, 3, 6 and so on, one channel of each
  // gray pixel.
  for (size_t i = 0; i < pixels; ++i) picked += samples[i * written];
  return picked;
}

TEST_F(ImageFiltersTest, JpxStreamsDecodeToTheExtractedSamples) {
  const std::string folder = dir_.path();
  const std::string tool = pdfraster::EnsureImageTool(pdfraster::kWaveletToolName);
  const int w = 29, h = 18;
  // Two pictures: colour and gray, written as PPM/PGM by hand.
  std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  std::string pgm = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  // The casts wrap the values to bytes. For i = 100 the colour pixel is 44, 155, 76 and the gray
  // one 244, so neighbouring samples differ and a shifted or swapped channel shows up.
  for (int i = 0; i < w * h; ++i) {
    ppm += {char(i * 3), char(255 - i % 200), char((i * 11) % 256)};
    pgm += char((i * 5) % 256);
  }
  std::ofstream(folder + "c.ppm", std::ios::binary) << ppm;
  std::ofstream(folder + "g.pgm", std::ios::binary) << pgm;
  ASSERT_EQ(Status({"/usr/bin/convert", folder + "c.ppm", "-compress", "LZW", folder + "c.tif"}), 0);
  struct Case {
    const char* name;
    std::vector<std::string> make;
    const char* made;  // the file make writes in folder
    const char* colorSpace;
    size_t components;
  } cases[] = {
      {"wavelx lossless", {tool, "c", "-Qual", "100", "-i", folder + "c.tif", "-o", folder + "s.jpx"}, "s.jpx",
       "/DeviceRGB", 3},
      {"wavelx lossy", {tool, "c", "-Qual", "40", "-i", folder + "c.tif", "-o", folder + "s.jpx"}, "s.jpx",
       "/DeviceRGB", 3},
      {"JP2 file", {"/usr/bin/opj_compress", "-n", "3", "-i", folder + "c.ppm", "-o", folder + "s.jp2"}, "s.jp2",
       "/DeviceRGB", 3},
      {"bare codestream",
       {"/usr/bin/opj_compress", "-n", "3", "-r", "8", "-i", folder + "g.pgm", "-o", folder + "s.j2k"}, "s.j2k",
       "/DeviceGray", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first two cases write the same file name; removing it ensures that the stream read below
    // comes from this case's own run.
    std::filesystem::remove(folder + c.made);
    ASSERT_EQ(Status(c.make), 0);
    std::string jpx = ReadAll(folder + c.made);
    pdfcore::TStreamDecodeRequest request;
    request.filters = {"JPXDecode"};
    TByteArray ours = pdfcore::DecodeStreamData(TByteArray(jpx.begin(), jpx.end()), request);
    // With 29 by 18 pixels this is 1566 bytes for colour and 522 for gray.
    ASSERT_EQ(ours.size(), size_t(w) * h * c.components);
    std::string pdf = PdfAroundImage("/Width " + std::to_string(w) + " /Height " + std::to_string(h) +
                                         " /BitsPerComponent 8 /ColorSpace " + c.colorSpace + " /Filter /JPXDecode",
                                     jpx);
    std::string theirs = ExtractedImage(folder, pdf, size_t(w) * h, c.components);
    ASSERT_EQ(theirs.size(), ours.size());
    // Both sides decode the same stream, so even the lossy cases must agree exactly, where the DCT
    // test allows a difference of 3. Samples are compared in the order the filter returns them,
    // with no exchange of red and blue.
    for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], uint8_t(theirs[i])) << "sample " << i;
    if (std::string(c.name) == "wavelx lossless") {
      // Lossless coding must also give back the source picture itself, which is the tail of ppm
      // after its text header.
      EXPECT_EQ(std::string(ours.begin(), ours.end()), ppm.substr(ppm.size() - ours.size()));
    }
  }
  // Damaged data gives empty data, never a crash.
  pdfcore::TStreamDecodeRequest request;
  request.filters = {"JPX"};
  // The input starts like a JP2 signature box, with a length of 12 and the type "jP", but ends
  // after 11 bytes.
  EXPECT_TRUE(pdfcore::DecodeStreamData(TByteArray{0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 1, 2, 3}, request).empty());
}

}  // namespace

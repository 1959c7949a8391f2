// bilevelx: the toolkit's JBIG2 tool.
//
//   bilevelx.lib x -tiff <in.tif> -stream <out> [-quality N] [-lossy 0|1] [-symbols 1]
//       encodes a bilevel TIFF (set bits black) as a JBIG2 stream for a PDF
//       image: a page information segment and one generic region coded with
//       MMR (the region's data is the page's CCITT Group 4 coding).
//   bilevelx.lib k -i <in> -o <out.tif>
//       decodes a JBIG2 stream of a PDF image into a bilevel TIFF (set bits
//       black, min-is-white).
//
// Only lossless generic coding is written, so the quality, lossy and symbol
// options are accepted and have no effect. Exit code 0 on success, 1 on a
// failure (message on stderr), 2 on a wrong command line.
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>


#include "pdf/raster/TIFFImage_unit.h"
#include "pdf/raster/tools/ToolOptions.h"
#include "platform/fs.h"
#include "platform/ids.h"

// Last: the header defines "inline" away when it finds no macro of that name.
#include <jbig2.h>
#undef inline

namespace {

using pdfraster::TBytes;

// A JBIG2 stream from a PDF is untrusted: its page may not need more memory
// than this.
constexpr size_t kMaxDecoderMemory = size_t(512) << 20;
constexpr size_t kMaxInputSize = size_t(256) << 20;

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

void PutU32(TBytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutSegmentHeader(TBytes& out, uint32_t number, uint8_t type, uint32_t dataLength) {
  PutU32(out, number);
  out.push_back(type);  // one-byte page association, nothing deferred
  out.push_back(0);     // no referred-to segments
  out.push_back(1);     // page 1
  PutU32(out, dataLength);
}

// The CCITT Group 4 coding of a packed bilevel bitmap (set bits black),
// through libtiff's encoder: written as a one-strip TIFF, read back raw.
TBytes EncodeMMR(const TBytes& rows, uint32_t width, uint32_t height) {
  platform::ids::TempDir dir("bilevelx");
  const std::string name = dir.path() + "mmr.tif";
  TIFF* tif = TIFFOpen(name.c_str(), "w");
  if (!tif) Fail("cannot create a work file");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  const size_t rowBytes = (size_t(width) + 7) / 8;
  bool ok = true;
  for (uint32_t y = 0; y < height && ok; ++y)
    ok = TIFFWriteScanline(tif, const_cast<uint8_t*>(rows.data() + y * rowBytes), y, 0) >= 0;
  TIFFClose(tif);
  if (!ok) Fail("the Group 4 coding failed");
  tif = TIFFOpen(name.c_str(), "r");
  if (!tif) Fail("cannot read the work file");
  tmsize_t size = TIFFRawStripSize(tif, 0);
  TBytes data(size > 0 ? size_t(size) : 0);
  tmsize_t got = size > 0 ? TIFFReadRawStrip(tif, 0, data.data(), size) : -1;
  TIFFClose(tif);
  if (got < 0) Fail("cannot read the Group 4 data");
  data.resize(size_t(got));
  return data;
}

int Encode(const std::string& input, const std::string& output) {
  pdfraster::TTIFFImage image;
  image.LoadFromFilePage(input, 0);
  const auto& p = image.Properties;
  if (p.ColorKind != pdfraster::ckGray || p.BitsPerPixel != 1) Fail("the input is not a bilevel image");
  const uint32_t width = uint32_t(p.Width), height = uint32_t(p.Height);
  TBytes mmr = EncodeMMR(image.Pixels, width, height);

  TBytes out;
  // Page information: size, resolution in pixels per metre, default pixel 0.
  PutSegmentHeader(out, 0, 48, 19);
  PutU32(out, width);
  PutU32(out, height);
  PutU32(out, uint32_t(p.XResolution / 0.0254f + 0.5f));
  PutU32(out, uint32_t(p.YResolution / 0.0254f + 0.5f));
  out.push_back(0);
  out.push_back(0);
  out.push_back(0);
  // Immediate generic region covering the page, MMR coded.
  PutSegmentHeader(out, 1, 38, uint32_t(18 + mmr.size()));
  PutU32(out, width);
  PutU32(out, height);
  PutU32(out, 0);
  PutU32(out, 0);
  out.push_back(0);  // combination operator OR
  out.push_back(1);  // MMR
  out.insert(out.end(), mmr.begin(), mmr.end());

  std::string error;
  if (!platform::fs::WriteFileAtomic(output, std::string_view(reinterpret_cast<const char*>(out.data()), out.size()),
                                     {}, &error))
    Fail("cannot write " + output + ": " + error);
  return 0;
}

// ---- decoding ----------------------------------------------------------------------------

struct TCappedAllocator {
  Jbig2Allocator base;
  size_t used = 0;
};

void* CappedAlloc(Jbig2Allocator* a, size_t size) {
  auto* self = reinterpret_cast<TCappedAllocator*>(a);
  if (size > kMaxDecoderMemory - self->used) return nullptr;
  auto* block = static_cast<size_t*>(std::malloc(size + sizeof(size_t) * 2));
  if (!block) return nullptr;
  block[0] = size;
  self->used += size;
  return block + 2;
}

void CappedFree(Jbig2Allocator* a, void* p) {
  if (!p) return;
  auto* self = reinterpret_cast<TCappedAllocator*>(a);
  size_t* block = static_cast<size_t*>(p) - 2;
  self->used -= block[0];
  std::free(block);
}

void* CappedRealloc(Jbig2Allocator* a, void* p, size_t size) {
  if (!p) return CappedAlloc(a, size);
  size_t old = (static_cast<size_t*>(p) - 2)[0];
  void* fresh = CappedAlloc(a, size);
  if (!fresh) return nullptr;
  std::memcpy(fresh, p, std::min(old, size));
  CappedFree(a, p);
  return fresh;
}

void DropMessage(void*, const char*, Jbig2Severity, uint32_t) {}

int Decode(const std::string& input, const std::string& output) {
  std::string error;
  auto data = platform::fs::ReadFile(input, kMaxInputSize, &error);
  if (!data) Fail("cannot read " + input + ": " + error);
  TCappedAllocator allocator;
  allocator.base = {CappedAlloc, CappedFree, CappedRealloc};
  Jbig2Ctx* ctx = jbig2_ctx_new(&allocator.base, JBIG2_OPTIONS_EMBEDDED, nullptr, DropMessage, nullptr);
  if (!ctx) Fail("cannot start the decoder");
  jbig2_data_in(ctx, reinterpret_cast<const unsigned char*>(data->data()), data->size());
  jbig2_complete_page(ctx);
  Jbig2Image* page = jbig2_page_out(ctx);
  if (!page) {
    jbig2_ctx_free(ctx);
    Fail("the data holds no page");
  }
  pdfraster::TTIFFImage image;
  auto& p = image.Properties;
  p.Width = int32_t(page->width);
  p.Height = int32_t(page->height);
  p.ColorKind = pdfraster::ckGray;
  p.BitsPerSample = p.BitsPerPixel = p.SamplesPerPixel = 1;
  p.Flags = pdfraster::pfMinIsWhite;
  p.XResolution = p.YResolution = 72;
  bool sane = page->width > 0 && page->height > 0 &&
              int64_t(page->width) * page->height <= pdfraster::MaxImagePixels;
  if (sane) {
    const size_t rowBytes = image.BytesPerLine();
    image.Pixels.resize(rowBytes * page->height);
    for (uint32_t y = 0; y < page->height; ++y)
      std::memcpy(image.Pixels.data() + y * rowBytes, page->data + size_t(y) * page->stride, rowBytes);
  }
  jbig2_release_page(ctx, page);
  jbig2_ctx_free(ctx);
  if (!sane) Fail("the page size is out of range");
  image.SaveToFile(output, COMPRESSION_CCITTFAX4);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bilevelx.lib x -tiff <in> -stream <out> | k -i <in> -o <out>\n");
    return 2;
  }
  const std::string verb = argv[1];
  auto options = pdfraster::tools::ReadToolOptions(argc, argv);
  try {
    if (verb == "x" && options.count("-tiff") && options.count("-stream"))
      return Encode(options["-tiff"], options["-stream"]);
    if (verb == "k" && options.count("-i") && options.count("-o")) return Decode(options["-i"], options["-o"]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bilevelx: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "bilevelx: unknown verb or missing file names\n");
  return 2;
}

/*
 * Converts between PNG data and the image's own layout: blue-green-red rows with alpha held apart.
 * Loading first walks the chunks by hand for size, resolution, gamma and colour profile, then lets
 * libpng decode into a raw buffer that is rearranged into pixels, palette and transparency. Saving
 * brings the image to a form PNG can hold, packs its rows and lets libpng write them to a string.
 * RunDecode and RunEncode are the only places where libpng errors land; they exchange plain
 * structs with the class methods, which own the buffers and raise the exceptions.
 */
#include "pdf/raster/PNGImage_unit.h"

#include <png.h>
#include <zlib.h>

#include <cmath>
#include <csetjmp>
#include <cstring>

#include "pdf/raster/BMPImage_unit.h"
#include "pdf/raster/ImageFileBase_unit.h"
#include "pdf/raster/ImageTransform.h"

namespace pdfraster {

namespace {

constexpr const char* kWhere = "TPNGImage";
const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// PNG stores its numbers with the high byte first.
uint32_t BE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Setting bit 0x20 on both sides makes letters compare without regard to case.
bool SameType(const uint8_t* p, const char* type) {
  for (int i = 0; i < 4; ++i)
    if ((p[i] | 0x20) != (type[i] | 0x20)) return false;
  return true;
}

// zlib data into out, giving up beyond kMaxICCProfileSize.
bool InflateCapped(const uint8_t* src, size_t size, TBytes& out) {
  z_stream z{};
  // A failed start leaves nothing to release, so inflateEnd is not needed here.
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(src);
  z.avail_in = uInt(size);
  out.clear();
  uint8_t chunk[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    // Checked after each chunk, so a small input that expands enormously stops at most one chunk
    // past the limit.
    if (out.size() > kMaxICCProfileSize) rc = Z_MEM_ERROR;
    // Input used up with output room to spare and no end of stream means the data is cut short.
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) rc = Z_BUF_ERROR;
  }
  inflateEnd(&z);
  // Callers get the whole profile or an empty one, never a part.
  if (rc != Z_STREAM_END) out.clear();
  return rc == Z_STREAM_END;
}

// ---- libpng calls: plain data only, so a longjmp skips no destructor ----------

struct TPngRead {
  const uint8_t* buffer;
  uint64_t size;
  // Stays at or below size, so size - pos cannot wrap.
  uint64_t pos;
  char message[200];
  uint32_t width, height;
  int bitDepth, colorType, interlace;
  size_t rowBytes;
  TBytes* raw;                  // owned by the caller
  std::vector<png_bytep>* rows;  // owned by the caller
  png_color palette[256];
  int paletteCount;
  uint8_t transAlpha[256];
  int transCount;
  png_color_16 transColor;
  bool hasTransColor;
};

// Copies the text into the caller's struct, which outlives the libpng objects, and jumps to the
// setjmp in RunDecode. It must not return, since libpng cannot go on after an error.
void OnError(png_structp png, png_const_charp msg) {
  auto* d = static_cast<TPngRead*>(png_get_error_ptr(png));
  std::snprintf(d->message, sizeof d->message, "%s", msg ? msg : "PNG error");
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep out, size_t count) {
  auto* d = static_cast<TPngRead*>(png_get_io_ptr(png));
  // Comparing with the bytes left, rather than adding count to pos, avoids overflow.
  if (count > d->size - d->pos) png_error(png, "Read past the end of the PNG data");
  std::memcpy(out, d->buffer + d->pos, count);
  d->pos += count;
}

// Deflate turns one byte into at most this many.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Sum of the IDAT chunk lengths (the walk stops at the first damaged chunk).
uint64_t CompressedDataSize(const uint8_t* b, uint64_t size) {
  uint64_t total = 0;
  // Starts after the 8-byte signature; 12 is the size of an empty chunk: length, type and
  // checksum.
  for (uint64_t pos = 8; pos + 12 <= size;) {
    const uint64_t length = uint64_t(b[pos]) << 24 | uint64_t(b[pos + 1]) << 16 | uint64_t(b[pos + 2]) << 8 | b[pos + 3];
    // A chunk that claims more than the data holds counts only for the bytes present, and the next
    // line then ends the walk.
    if (std::memcmp(b + pos + 4, "IDAT", 4) == 0) total += std::min(length, size - pos - 8);
    if (length > size - pos - 12) break;
    pos += 12 + length;
  }
  return total;
}

// Called by RunDecode once the row size is known. All rows share one zeroed block, and a refusal
// goes through png_error to reach RunDecode's cleanup.
void OnAllocate(png_structp png, TPngRead* d) {
  // Sized only after the header's size passed the pixel limit and the
  // decoded-size budget, and only when the compressed data could hold it.
  if (uint64_t(d->width) * d->height > uint64_t(MaxImagePixels) ||
      uint64_t(d->rowBytes) * d->height > MaxDecodedImageBytes())
    png_error(png, "The image is too large");
  // Each row carries one filter byte besides its samples. An RGB image of 1000 by 1000 needs 3001
  // * 1000 / 1032 = 2907 compressed bytes at the least; with fewer it is refused before memory is
  // taken.
  if ((uint64_t(d->rowBytes) + 1) * d->height / kMaxDeflateRatio > CompressedDataSize(d->buffer, d->size))
    png_error(png, "The data is too short for the image's size");
  try {
    d->raw->assign(d->rowBytes * d->height, 0);
    d->rows->resize(d->height);
  } catch (...) {
    png_error(png, "Out of memory");
  }
  // The row pointers lead into raw, which must not be resized while they are in use.
  for (uint32_t y = 0; y < d->height; ++y) (*d->rows)[y] = d->raw->data() + d->rowBytes * y;
}

// Returns false with the reason in d->message when libpng reports an error. The caller must zero
// the struct and set buffer, size, raw and rows first.
bool RunDecode(TPngRead* d) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, d, OnError, OnWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // Every later libpng error comes back to this line. Both png and info got their values before
  // setjmp and are not changed until the final cleanup, so they are still valid for the destroy
  // call.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, d, OnRead);
  // Lifts libpng's own default limits to the largest side the format allows; OnAllocate applies
  // the program's limits instead.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  // Bounds the memory a single chunk such as a profile or text can make libpng allocate.
  png_set_chunk_malloc_max(png, kMaxICCProfileSize);
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  png_get_IHDR(png, info, &w, &h, &d->bitDepth, &d->colorType, &d->interlace, nullptr, nullptr);
  d->width = w, d->height = h;
  if (d->interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  // Must come before the row size is asked for. Apart from undoing interlacing no conversion is
  // requested, so samples arrive with the file's depth and colour type.
  png_read_update_info(png, info);
  d->rowBytes = png_get_rowbytes(png, info);
  png_colorp pal = nullptr;
  int n = 0;
  if (png_get_PLTE(png, info, &pal, &n) && pal) {
    d->paletteCount = n < 256 ? n : 256;
    // The entries belong to libpng and vanish with its structs, so they are copied.
    std::memcpy(d->palette, pal, sizeof(png_color) * size_t(d->paletteCount));
  }
  png_bytep trans = nullptr;
  png_color_16p tc = nullptr;
  if (png_get_tRNS(png, info, &trans, &n, &tc)) {
    // For a palette image the chunk is a list of alpha values, one per entry; for gray and RGB it
    // names a single colour.
    if (d->colorType == PNG_COLOR_TYPE_PALETTE && trans) {
      d->transCount = n < 256 ? n : 256;
      std::memcpy(d->transAlpha, trans, size_t(d->transCount));
    } else if (tc) {
      d->transColor = *tc;
      d->hasTransColor = true;
    }
  }
  OnAllocate(png, d);
  png_read_image(png, d->rows->data());
  // Reading stops with the image data; chunks behind it are seen only by the walk in
  // ReadInfoFromBuffer.
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Everything RunEncode needs, prepared by EncodePNG. It starts zeroed, and a zero count, length or
// resolution leaves the matching chunk out. The rows and the profile are borrowed and must outlive
// the call.
struct TPngWrite {
  std::string* out;  // owned by the caller
  char message[200];
  uint32_t width, height;
  int bitDepth, colorType, interlace, level;
  const std::vector<png_bytep>* rows;
  png_color palette[256];
  int paletteCount;
  uint8_t transAlpha[256];
  int transCount;
  png_color_16 transColor;
  bool hasTransColor;
  const uint8_t* profile;
  uint32_t profileLength;
  uint32_t ppmX, ppmY;
};

// Twin of OnError: the error pointer is a TPngWrite here, so the two cannot share one routine.
void OnWriteError(png_structp png, png_const_charp msg) {
  auto* d = static_cast<TPngWrite*>(png_get_error_ptr(png));
  std::snprintf(d->message, sizeof d->message, "%s", msg ? msg : "PNG error");
  png_longjmp(png, 1);
}

void OnWrite(png_structp png, png_bytep data, size_t count) {
  auto* d = static_cast<TPngWrite*>(png_get_io_ptr(png));
  try {
    d->out->append(reinterpret_cast<const char*>(data), count);
  } catch (...) {
    png_error(png, "Out of memory");
  }
}
// The output is a string, so there is nothing to flush.
void OnFlush(png_structp) {}

// The counterpart of RunDecode for writing. On false, the output string may hold the beginning of
// a file and must be dropped.
bool RunEncode(TPngWrite* d) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, d, OnWriteError, OnWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, d, OnWrite, OnFlush);
  // A profile libpng finds wanting is left out rather than failing the save.
  png_set_benign_errors(png, 1);
  png_set_compression_level(png, d->level);
  png_set_IHDR(png, info, d->width, d->height, d->bitDepth, d->colorType, d->interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (d->profileLength > 0)
    png_set_iCCP(png, info, kPNGProfileName, PNG_COMPRESSION_TYPE_BASE, d->profile, d->profileLength);
  if (d->colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, d->palette, d->paletteCount);
  // The list may be shorter than the palette; readers take the remaining entries as opaque.
  if (d->transCount > 0) png_set_tRNS(png, info, d->transAlpha, d->transCount, nullptr);
  else if (d->hasTransColor) png_set_tRNS(png, info, nullptr, 0, &d->transColor);
  if (d->ppmX > 0 && d->ppmY > 0) png_set_pHYs(png, info, d->ppmX, d->ppmY, PNG_RESOLUTION_METER);
  // Sends the header chunks, so everything set on info above has to be in place by now.
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(d->rows->data()));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// Data without the PNG signature gets the default resolution and returns true with the other
// properties untouched; when loading, libpng then rejects it. A chunk that runs past the end
// raises.
bool TPNGImage::ReadInfoFromBuffer(const uint8_t* b, int, uint64_t size) {
  TImageProperties& p = Properties;
  p.XResolution = p.YResolution = 72;
  if (size < 8 || std::memcmp(b, kSignature, 8) != 0) return true;
  auto need = [&](uint64_t pos, uint64_t n) {
    // Testing pos first keeps size - pos from wrapping.
    if (pos > size || n > size - pos) RaiseRasterError(kWhere, "Stream read error");
  };
  need(8, 8);
  uint32_t len = BE32(b + 8);
  if (SameType(b + 12, "IHDR")) {
    // The 13 header bytes and their 4-byte checksum.
    need(16, 17);
    const uint8_t* d = b + 16;
    uint32_t w = BE32(d), h = BE32(d + 4);
    if (w != 0 && h != 0) {
      // Sides are signed 32-bit in the image, so larger values are capped instead of turning
      // negative.
      p.Width = int32_t(std::min<uint32_t>(w, 0x7fffffff));
      p.Height = int32_t(std::min<uint32_t>(h, 0x7fffffff));
      p.Compression = d[10] == 0 ? icDeflate : icUnknown;
      // EncodePNG turns any level above 9 into 9, so an image loaded and saved again is written at
      // level 9.
      p.CompressionLevel = 255;
      p.BitsPerSample = d[8];
      switch (d[9]) {
        case 0: p.ColorKind = ckGray, p.SamplesPerPixel = 1; break;
        case 2: p.ColorKind = ckRGB, p.SamplesPerPixel = 3; break;
        case 3: p.ColorKind = ckPalette, p.SamplesPerPixel = 1; break;
        case 4: p.ColorKind = ckGrayAlpha, p.SamplesPerPixel = 1; break;
        case 6: p.ColorKind = ckRGBAlpha, p.SamplesPerPixel = 4; break;
        default: p.ColorKind = ckUnknown, p.SamplesPerPixel = 1;
      }
      // An 8-bit RGBA file reports 4 * 8 = 32 bits here; LoadFromBuffer sets 24 once alpha has
      // moved to its own plane. Gray with alpha counts the gray sample alone.
      p.BitsPerPixel = uint8_t(p.SamplesPerPixel * p.BitsPerSample);
      p.FilterMethod = d[11];
      p.Interlaced = d[12] != 0;
      p.HasAlpha = p.ColorKind == ckGrayAlpha || p.ColorKind == ckRGBAlpha;
    }
  }
  // Only the first usable chunk of each kind counts.
  bool gamma = false, phys = false, icc = false;
  uint64_t pos = 8;
  for (;;) {
    // The walk starts again at the first chunk and ends only at IEND, so data that stops earlier
    // raises.
    need(pos, 8);
    len = BE32(b + pos);
    const uint8_t* type = b + pos + 4;
    if (SameType(type, "IEND")) break;
    uint64_t data = pos + 8;
    // Adding the checksum's 4 bytes in 64 bits keeps a huge length from wrapping to a small one.
    need(data, uint64_t(len) + 4);
    const uint8_t* d = b + data;
    if (!gamma && SameType(type, "gAMA") && len >= 4) {
      gamma = true;
      // The file stores gamma times 100000: 45455 reads as 0.45455.
      p.Gamma = float(BE32(d) / 100000.0);
    } else if (!phys && SameType(type, "pHYs") && len >= 9 && d[8] == 1) {
      phys = true;
      // Pixels per metre to pixels per inch: 2835 * 0.0254 = 72.009, rounded to 72.
      p.XResolution = UsableResolution(float(std::nearbyint(BE32(d) * 0.0254)));
      p.YResolution = UsableResolution(float(std::nearbyint(BE32(d + 4) * 0.0254)));
    } else if (!icc && SameType(type, "iCCP")) {
      icc = true;
      // The profile's name takes at most 79 bytes and a closing zero, so the search goes no
      // further than 80.
      const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(d, 0, std::min<uint32_t>(len, 80)));
      // Steps over the name, its zero and the compression method byte: with the zero at offset 3
      // the data starts at 5. Without a zero, skip equals len and the profile is left empty.
      size_t skip = zero ? size_t(zero - d) + 2 : len;
      if (skip < len && InflateCapped(d + skip, len - skip, p.ICCProfile)) {
        p.ICCProfileLength = int32_t(p.ICCProfile.size());
      } else {
        p.ICCProfile.clear();
        p.ICCProfileLength = 0;
      }
    }
    pos = data + len + 4;
  }
  return true;
}

// Runs the chunk walk first, for the facts libpng is not asked for here, then decodes and lets the
// decoded size and depth replace those of the walk.
void TPNGImage::LoadFromBuffer(const uint8_t* buffer, int page, uint64_t size) {
  ReadInfoFromBuffer(buffer, page, size);
  TBytes raw;
  std::vector<png_bytep> rows;
  auto d = std::make_unique<TPngRead>();
  std::memset(d.get(), 0, sizeof(TPngRead));
  d->buffer = buffer, d->size = size, d->raw = &raw, d->rows = &rows;
  // RunDecode has released libpng's structs by now, so raising here unwinds normally.
  if (!RunDecode(d.get())) RaiseRasterError(kWhere, d->message);
  TImageProperties& p = Properties;
  CheckImageSize(kWhere, d->width, d->height);
  p.Width = int32_t(d->width), p.Height = int32_t(d->height);
  p.BitsPerSample = uint8_t(d->bitDepth);
  size_t w = d->width, h = d->height;
  // Transparency and palette left from an earlier load must not mix with this image's.
  HasTransparentColor = false;
  Alpha.clear();
  Palette.clear();
  int bits = d->bitDepth;
  auto scaleGray = [&](unsigned v) -> uint8_t {
    // Spreads a low-depth value over 0 to 255: at 2 bits, 2 becomes 2 * 255 / 3 = 170. At 16 bits
    // the high byte is kept.
    return bits >= 8 ? uint8_t(bits == 16 ? v >> 8 : v) : uint8_t(v * 255 / ((1u << bits) - 1));
  };
  switch (d->colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
      p.ColorKind = d->colorType == PNG_COLOR_TYPE_GRAY ? ckGray : ckPalette;
      p.SamplesPerPixel = 1, p.BitsPerPixel = uint8_t(bits);
      AllocatePixels();
      for (size_t y = 0; y < h; ++y) std::memcpy(ScanLine(int(y)), rows[y], BytesPerLine());
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
      p.ColorKind = ckGrayAlpha, p.SamplesPerPixel = 1, p.BitsPerPixel = uint8_t(bits);
      AllocatePixels();
      Alpha.assign(w * h, 0);
      size_t bs = size_t(bits / 8);
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
          std::memcpy(ScanLine(int(y)) + x * bs, rows[y] + x * 2 * bs, bs);
          // The first alpha byte is taken, which for 16-bit samples is the high one: pixel 1
          // starts at byte 4 and its alpha is byte 6.
          Alpha[y * w + x] = rows[y][x * 2 * bs + bs];
        }
      break;
    }
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA: {
      bool alpha = d->colorType == PNG_COLOR_TYPE_RGB_ALPHA;
      p.ColorKind = alpha ? ckRGBAlpha : ckRGB, p.SamplesPerPixel = 3, p.BitsPerPixel = uint8_t(3 * bits);
      AllocatePixels();
      if (alpha) Alpha.assign(w * h, 0);
      // Sizes in bytes: 16-bit RGBA has 2 per sample and 8 per pixel.
      size_t bs = size_t(bits / 8), step = (alpha ? 4 : 3) * bs;
      for (size_t y = 0; y < h; ++y) {
        uint8_t* out = ScanLine(int(y));
        for (size_t x = 0; x < w; ++x) {
          const uint8_t* s = rows[y] + x * step;
          for (int c = 0; c < 3; ++c) {
            const uint8_t* sample = s + size_t(2 - c) * bs;  // blue first
            // One-byte samples only change order; 16-bit ones also swap their bytes, because the
            // file has the high byte first and the image the low one.
            if (bs == 1) out[x * 3 + size_t(c)] = sample[0];
            else out[x * 6 + size_t(2 * c)] = sample[1], out[x * 6 + size_t(2 * c) + 1] = sample[0];
          }
          if (alpha) Alpha[y * w + x] = s[3 * bs];
        }
      }
      break;
    }
    default: RaiseRasterError(kWhere, "Unknown PNG colour type");
  }
  if (d->colorType == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < d->paletteCount; ++i)
      Palette.push_back({d->palette[i].red, d->palette[i].green, d->palette[i].blue});
    for (size_t i = 0; i < size_t(d->transCount) && i < Palette.size(); ++i) Palette[i].Alpha = d->transAlpha[i];
    // One fully transparent entry among opaque ones becomes a colour key; other alpha lists are
    // kept whole. Alphas 255, 0 key entry 1, while 0, 128 keep the list.
    int zeros = 0, partial = 0, zeroAt = -1;
    for (int i = 0; i < d->transCount; ++i) {
      if (d->transAlpha[i] == 0) ++zeros, zeroAt = i;
      else if (d->transAlpha[i] != 255) ++partial;
    }
    if (zeros == 1 && partial == 0 && zeroAt < int(Palette.size())) {
      const TPaletteEntry& e = Palette[size_t(zeroAt)];
      HasTransparentColor = true;
      // Red sits in the low byte, so pure red is 0x0000FF; EncodePNG takes the colour apart the
      // same way.
      TransparentColor = uint32_t(e.Red) | uint32_t(e.Green) << 8 | uint32_t(e.Blue) << 16;
    } else if (d->transCount > 0) {
      p.HasAlpha = 1;
      // For a palette image Alpha holds one value per palette entry, not one per pixel.
      Alpha.assign(d->transAlpha, d->transAlpha + d->transCount);
    }
    // Transparency keyed to entries only means something while the image
    // keeps its indices.
    if (bits == 1 && Alpha.empty() && !HasTransparentColor) {
      p.ColorKind = ckGray;
      NormalizeMonochromePalette(*this);
    } else if (bits == 1) {
      PromoteOneBitPalette(*this);
    }
  } else if (d->hasTransColor) {
    HasTransparentColor = true;
    if (d->colorType == PNG_COLOR_TYPE_GRAY) {
      // The key is given at the file's depth: 15 in a 4-bit image becomes 255, and the colour
      // 0xFFFFFF.
      uint8_t v = scaleGray(d->transColor.gray);
      TransparentColor = uint32_t(v) * 0x010101u;
    } else {
      // 16-bit keys keep their high byte, so 0xFF80 becomes 0xFF.
      auto c8 = [&](unsigned v) { return uint32_t(bits == 16 ? v >> 8 : v) & 255; };
      TransparentColor = c8(d->transColor.red) | c8(d->transColor.green) << 8 | c8(d->transColor.blue) << 16;
    }
  }
}

void TPNGImage::Assign(const TBaseImage& source) { AssignForRGBWriter(*this, source, Cms); }

// Converts the image in place where PNG output needs it, so pixels, depth, colour kind and flags
// may differ afterwards.
std::string TPNGImage::EncodePNG() {
  TImageProperties& p = Properties;
  if (p.Width <= 0 || p.Height <= 0) RaiseRasterError(kWhere, "The image is empty");
  if (!p.HasAlpha && p.ColorKind == ckRGBAlpha) p.ColorKind = ckRGB;
  if (!p.HasAlpha && p.ColorKind == ckGrayAlpha) p.ColorKind = ckGray;
  // Done before the size check, which has to measure the converted rows.
  if (p.ColorKind == ckCMYK) ApplyTransformStep(*this, ColorSpaceStep("rgb"), Cms);
  if (Pixels.size() < BytesPerLine() * size_t(p.Height)) RaiseRasterError(kWhere, "The image has fewer pixels than its size");
  size_t w = size_t(p.Width), h = size_t(p.Height);
  // Per-pixel alpha is read for every pixel below; a shorter plane is ignored and the image
  // written without it.
  bool planeAlpha = Alpha.size() >= w * h;
  if (p.ColorKind == ckRGBAlpha && !planeAlpha) p.ColorKind = ckRGB;
  if (p.ColorKind == ckGrayAlpha && !planeAlpha) p.ColorKind = ckGray;
  auto d = std::make_unique<TPngWrite>();
  std::memset(d.get(), 0, sizeof(TPngWrite));
  std::string out;
  d->out = &out;
  d->width = uint32_t(w), d->height = uint32_t(h);
  TBytes packed;
  size_t rowBytes = 0;
  switch (p.ColorKind) {
    case ckPalette:
      d->colorType = PNG_COLOR_TYPE_PALETTE;
      if (p.BitsPerSample != 1 && p.BitsPerSample != 2 && p.BitsPerSample != 4 && p.BitsPerSample != 8) {
        // PNG palettes allow only 1, 2, 4 or 8 bits per index.
        Pixels = UnpackSamplesToBytes(Pixels, p.Width, p.Height, p.BitsPerSample);
        p.BitsPerSample = p.BitsPerPixel = 8;
      }
      d->bitDepth = p.BitsPerSample;
      rowBytes = BytesPerLine();
      packed = Pixels;
      break;
    case ckGray:
    case ckGrayAlpha: {
      if ((p.Flags & pfMinIsWhite) && p.BitsPerSample <= 8) {
        // Inverting whole bytes also works for packed samples. The flag is cleared along with it,
        // or a second save would invert the pixels back.
        for (auto& v : Pixels) v = uint8_t(~v);
        p.Flags &= uint16_t(~pfMinIsWhite);
      }
      bool alpha = p.ColorKind == ckGrayAlpha;
      if (p.BitsPerSample == 16 || (alpha && p.BitsPerSample != 8) ||
          (p.BitsPerSample != 1 && p.BitsPerSample != 2 && p.BitsPerSample != 4 && p.BitsPerSample != 8)) {
        // Gray goes out with at most 8 bits, and with exactly 8 when alpha is present, since the
        // loop below pairs one gray byte with one alpha byte.
        Pixels = ExpandGrayTo8Bit(Pixels, p.Width, p.Height, p.BitsPerSample);
        p.BitsPerSample = p.BitsPerPixel = 8;
      }
      d->bitDepth = p.BitsPerSample;
      d->colorType = alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY;
      rowBytes = alpha ? 2 * w : BytesPerLine();
      packed.resize(rowBytes * h);
      for (size_t y = 0; y < h; ++y) {
        const uint8_t* s = ScanLine(int(y));
        uint8_t* o = packed.data() + y * rowBytes;
        if (!alpha) std::memcpy(o, s, rowBytes);
        else
          for (size_t x = 0; x < w; ++x) o[2 * x] = s[x], o[2 * x + 1] = Alpha[y * w + x];
      }
      break;
    }
    case ckRGB:
    case ckRGBAlpha:
    default: {
      if (p.BitsPerSample == 16 && (p.ColorKind == ckRGB || p.ColorKind == ckRGBAlpha)) {
        Pixels = RGB16ToRGB8(Pixels, p.Width, p.Height, Cms);
        p.BitsPerSample = 8, p.BitsPerPixel = 24;
      }
      // Also reached by colour kinds without a case of their own; only 24-bit pixels can be read
      // by the loop below.
      if (p.BitsPerPixel != 24) RaiseRasterError(kWhere, "The image's colour kind cannot be written as PNG");
      bool alpha = p.ColorKind == ckRGBAlpha;
      d->bitDepth = 8;
      d->colorType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
      size_t step = alpha ? 4 : 3;
      rowBytes = step * w;
      packed.resize(rowBytes * h);
      for (size_t y = 0; y < h; ++y) {
        const uint8_t* s = ScanLine(int(y));
        uint8_t* o = packed.data() + y * rowBytes;
        for (size_t x = 0; x < w; ++x) {
          // Turns blue-green-red into the file's red-green-blue.
          o[step * x] = s[3 * x + 2], o[step * x + 1] = s[3 * x + 1], o[step * x + 2] = s[3 * x];
          if (alpha) o[step * x + 3] = Alpha[y * w + x];
        }
      }
    }
  }
  std::vector<png_bytep> rows(h);
  // These pointers lead into packed, which stays unchanged until RunEncode is done.
  for (size_t y = 0; y < h; ++y) rows[y] = packed.data() + y * rowBytes;
  d->rows = &rows;
  d->level = p.CompressionLevel <= 9 ? p.CompressionLevel : 9;
  d->interlace = p.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
  if (d->colorType == PNG_COLOR_TYPE_PALETTE) {
    // An index of 4 bits reaches 16 entries, so a palette of 200 is cut to 16.
    d->paletteCount = int(std::min<size_t>(Palette.size(), size_t(1) << d->bitDepth));
    if (d->paletteCount == 0) d->paletteCount = 1;  // PLTE may not be empty
    for (int i = 0; i < d->paletteCount && size_t(i) < Palette.size(); ++i)
      d->palette[i] = {Palette[size_t(i)].Red, Palette[size_t(i)].Green, Palette[size_t(i)].Blue};
    // Transparency is taken from the first source that has it: the Alpha list, then the entries'
    // own alpha, then the colour key.
    int lastKeyed = -1;
    for (int i = 0; i < d->paletteCount && size_t(i) < Palette.size(); ++i)
      if (Palette[size_t(i)].Alpha != 255) lastKeyed = i;
    if (p.HasAlpha == 1 && !Alpha.empty()) {
      d->transCount = int(std::min<size_t>(Alpha.size(), size_t(d->paletteCount)));
      std::memcpy(d->transAlpha, Alpha.data(), size_t(d->transCount));
    } else if (lastKeyed >= 0) {
      // The entries the source keyed transparent, not every entry of their colour.
      d->transCount = lastKeyed + 1;
      for (int i = 0; i < d->transCount; ++i) d->transAlpha[i] = Palette[size_t(i)].Alpha;
    } else if (HasTransparentColor) {
      uint8_t r = TransparentColor & 255, g = (TransparentColor >> 8) & 255, b = (TransparentColor >> 16) & 255;
      uint8_t at = FindPaletteColor(Palette, r, g, b);
      // The index counts only if its entry equals the key exactly; otherwise no transparency is
      // written.
      if (at < d->paletteCount && Palette[at] == (TPaletteEntry{r, g, b})) {
        // The list runs from entry 0, so those before the keyed one are written as opaque.
        std::memset(d->transAlpha, 255, size_t(at));
        d->transAlpha[at] = 0;
        d->transCount = at + 1;
      }
    }
  } else if (HasTransparentColor && (d->colorType == PNG_COLOR_TYPE_GRAY || d->colorType == PNG_COLOR_TYPE_RGB)) {
    d->hasTransColor = true;
    unsigned r = TransparentColor & 255, g = (TransparentColor >> 8) & 255, b = (TransparentColor >> 16) & 255;
    d->transColor.red = png_uint_16(r), d->transColor.green = png_uint_16(g), d->transColor.blue = png_uint_16(b);
    // Brings the key back to the written depth, at most 8 here: 255 becomes 15 in a 4-bit image.
    d->transColor.gray = png_uint_16(r >> (8 - d->bitDepth));
  }
  // The stated length must be covered by the bytes held, because libpng reads that many.
  if (p.ICCProfileLength > 0 && size_t(p.ICCProfileLength) <= p.ICCProfile.size()) {
    d->profile = p.ICCProfile.data();
    d->profileLength = uint32_t(p.ICCProfileLength);
  }
  if (p.XResolution > 0 && p.YResolution > 0) {
    // Pixels per inch to pixels per metre: 72 / 0.0254 = 2834.6, stored as 2835, which loads as 72
    // again.
    d->ppmX = uint32_t(std::lround(p.XResolution / 0.0254));
    d->ppmY = uint32_t(std::lround(p.YResolution / 0.0254));
  }
  if (!RunEncode(d.get())) RaiseRasterError(kWhere, d->message);
  return out;
}

// The whole file is built in memory first, so an encoding error raises before the target is
// touched. The compression argument is ignored; the level comes from the image's properties.
void TPNGImage::SaveToFile(const std::string& fileName, uint16_t) {
  std::string data = EncodePNG();
  WriteImageFileAtomic(WithDefaultExtension(fileName, ".png"), data);
}

}  // namespace pdfraster

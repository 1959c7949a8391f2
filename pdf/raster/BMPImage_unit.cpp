/*
 * Reads and writes BMP data for the raster image classes. Loading runs ParseHeader, which turns
 * raw bytes into a checked TBitmapHeader, then SetProperties, then the run-length decoder or the
 * row loop in DecodeBitmap, and last the palette. Decoded colour rows hold blue, green, red, with
 * alpha in a separate plane. For saving, PrepareForBitmap converts the image in place to a layout
 * a bitmap can hold and returns its depth, and EncodeBitmap builds the whole file in memory. Files
 * detected as "emf" go through LoadMetafilePicture instead.
 */
#include "pdf/raster/BMPImage_unit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "pdf/raster/ImageFileBase_unit.h"
#include "pdf/raster/ImageTransform.h"
#include "pdf/raster/Metafile_unit.h"

namespace pdfraster {

namespace {

constexpr const char* kWhere = "TBMPImage";

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put16(std::string& s, uint16_t v) { s.push_back(char(v & 255)), s.push_back(char(v >> 8)); }
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 255));
}

struct TBitmapHeader {
  int32_t width = 0, height = 0;  // height positive; topDown tells the row order
  bool topDown = false;
  int bits = 0;
  uint32_t compression = 0;  // 0 none, 1 RLE8, 2 RLE4, 3 bit fields, 6 alpha bit fields
  uint32_t masks[3] = {0, 0, 0};  // red, green, blue
  // The alpha mask of bit fields that name one (a V3 or later header, or
  // alpha bit fields after a plain one); 0 = opaque pixels.
  uint32_t alphaMask = 0;
  TPalette table;
  uint64_t dataOffset = 0;
  int32_t ppmX = 0, ppmY = 0;
};

[[noreturn]] void Bad(const std::string& why) { RaiseRasterError(kWhere, why); }

constexpr const char* kUnsupportedCompression = "Unsupported bitmap compression";

// The forms this codec decodes; everything else is a variant of the format
// (an OS/2 2.x coding, embedded JPEG or PNG, CMYK) for another reader.
// Bit fields follow a plain 40-byte header or sit in a V2 or later one; an
// OS/2 2.x header of 64 bytes gives the same number another meaning.
bool BitFieldsRead(uint32_t dib) { return dib == 40 || (dib >= 52 && dib != 64); }
bool DepthRead(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; }
bool CompressionRead(uint32_t compression, int bits) {
  return compression == 0 || (compression == 1 && bits == 8) || (compression == 2 && bits == 4) ||
         ((compression == 3 || compression == 6) && (bits == 16 || bits == 32));
}

// The depth and compression the header of dib bytes at d states.
struct TBitmapForm {
  int bits = 0;
  uint32_t compression = 0;
};
// A 12-byte header has its depth at offset 10 and no compression field. One under 20 bytes ends
// before that field, which then counts as 0. Callers rule out sizes 13 to 15, where the depth
// would lie past the header's end.
TBitmapForm FormOf(const uint8_t* d, uint32_t dib) {
  if (dib == 12) return {U16(d + 10), 0};
  return {U16(d + 14), dib >= 20 ? U32(d + 16) : 0};
}
bool FormRead(const TBitmapForm& f, uint32_t dib) {
  if ((f.compression == 3 || f.compression == 6) && !BitFieldsRead(dib)) return false;
  return DepthRead(f.bits) && CompressionRead(f.compression, f.bits);
}

// Every number the header states is checked before it sizes anything.
TBitmapHeader ParseHeader(const uint8_t* b, uint64_t size) {
  TBitmapHeader h;
  if (size < 26 || b[0] != 'B' || b[1] != 'M') Bad("The file is not a bitmap");
  h.dataOffset = U32(b + 10);
  uint32_t dib = U32(b + 14);
  if (dib < 12 || dib > 124 || 14 + uint64_t(dib) > size) Bad("The bitmap header is damaged");
  const uint8_t* d = b + 14;
  int entrySize = 4;
  uint32_t clrUsed = 0;
  uint64_t tableStart = 14 + uint64_t(dib);
  if (dib > 12 && dib < 16) Bad("The bitmap header is damaged");
  const TBitmapForm form = FormOf(d, dib);
  h.bits = form.bits;
  h.compression = form.compression;
  if (dib == 12) {
    h.width = U16(d + 4);
    h.height = U16(d + 6);
    entrySize = 3;
  } else {
    int32_t w = int32_t(U32(d + 4)), ht = int32_t(U32(d + 8));
    // The smallest int32_t has no positive counterpart, so negating it below would overflow.
    if (ht == std::numeric_limits<int32_t>::min()) Bad("The bitmap header is damaged");
    h.width = w;
    h.topDown = ht < 0;
    h.height = ht < 0 ? -ht : ht;
    if (dib >= 32) h.ppmX = int32_t(U32(d + 24)), h.ppmY = int32_t(U32(d + 28));
    if (dib >= 36) clrUsed = U32(d + 32);
    if ((h.compression == 3 || h.compression == 6) && BitFieldsRead(dib)) {
      const uint8_t* m = nullptr;
      bool alpha = dib >= 56;
      if (dib >= 52) m = d + 40;
      else {
        // Masks after a 40-byte header lie between it and the palette, so the table start moves on
        // past them.
        uint64_t extra = h.compression == 6 ? 16 : 12;
        if (tableStart + extra > size) Bad("The bitmap header is damaged");
        m = b + tableStart;
        tableStart += extra;
        alpha = h.compression == 6;
      }
      for (int i = 0; i < 3; ++i) h.masks[i] = U32(m + 4 * i);
      if (alpha) h.alphaMask = U32(m + 12);
    }
  }
  if (h.width <= 0 || h.height <= 0) Bad("The bitmap has no pixels");
  if (!DepthRead(h.bits)) Bad("Unsupported bitmap depth " + std::to_string(h.bits));
  // The decoded form: 16- and 32-bit pixels become 24-bit ones.
  CheckDecodedImageSize(kWhere, h.width, h.height, h.bits >= 16 ? 24 : h.bits);
  if (!FormRead(form, dib)) Bad(kUnsupportedCompression);
  // Uncompressed 16-bit pixels are 5-5-5 and 32-bit ones 8-8-8. alphaMask stays 0, so the spare
  // bits are ignored.
  if (h.compression == 0 && h.bits == 16) h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F;
  if (h.compression == 0 && h.bits == 32) h.masks[0] = 0xFF0000, h.masks[1] = 0xFF00, h.masks[2] = 0xFF;
  if (h.bits <= 8) {
    uint64_t count = clrUsed ? std::min<uint64_t>(clrUsed, 256) : (1u << h.bits);
    // Entries stop at the pixel data or the file's end, whichever comes first. An 8-bit file with
    // a 40-byte header and data at 1078 has room for (1078 - 54) / 4 = 256.
    uint64_t end = h.dataOffset > tableStart ? std::min<uint64_t>(h.dataOffset, size) : size;
    count = std::min<uint64_t>(count, end > tableStart ? (end - tableStart) / uint64_t(entrySize) : 0);
    for (uint64_t i = 0; i < count; ++i) {
      const uint8_t* e = b + tableStart + i * uint64_t(entrySize);
      h.table.push_back({e[2], e[1], e[0]});
    }
  }
  // DecodeBitmap subtracts dataOffset from size and relies on this check not to wrap round.
  if (h.dataOffset >= size) Bad("The bitmap file is truncated");
  return h;
}

// With pixelsTaken, 16- and 32-bit files start as 24-bit ckRGB, the layout DecodeBitmap writes,
// and KeepAlphaThatShows may turn them into ckRGBAlpha. When only the header is read they are
// reported as 32-bit ckRGBAlpha.
void SetProperties(TImageProperties& p, const TBitmapHeader& h, bool pixelsTaken) {
  p.Width = h.width;
  p.Height = h.height;
  // Pixels per metre become whole dots per inch: 2835 / 39.37 = 72.009 gives 72. EncodeBitmap
  // rounds 72 * 39.37 = 2834.64 to 2835, which this turns back into 72.
  p.XResolution = h.ppmX > 0 ? float(std::trunc(h.ppmX / 39.37)) : 0;
  p.YResolution = h.ppmY > 0 ? float(std::trunc(h.ppmY / 39.37)) : 0;
  p.XResolution = UsableResolution(p.XResolution);
  p.YResolution = UsableResolution(p.YResolution);
  switch (h.bits) {
    case 1: p.ColorKind = ckGray, p.BitsPerSample = 1, p.SamplesPerPixel = 1, p.BitsPerPixel = 1; break;
    case 4: p.ColorKind = ckPalette, p.BitsPerSample = 4, p.SamplesPerPixel = 1, p.BitsPerPixel = 4; break;
    case 8: p.ColorKind = ckPalette, p.BitsPerSample = 8, p.SamplesPerPixel = 1, p.BitsPerPixel = 8; break;
    case 24: p.ColorKind = ckRGB, p.BitsPerSample = 8, p.SamplesPerPixel = 3, p.BitsPerPixel = 24; break;
    default:
      p.ColorKind = pixelsTaken ? ckRGB : ckRGBAlpha;
      p.BitsPerSample = 8, p.SamplesPerPixel = 3, p.BitsPerPixel = pixelsTaken ? 24 : 32;
  }
}

// Run-length data straight into the picture's rows. Runs and deltas are
// clipped to the picture, so nothing a file says can write outside it, and
// the work follows the data, not the declared size.
void DecodeRLE(TBaseImage& img, const uint8_t* src, uint64_t size, const TBitmapHeader& h) {
  const size_t w = size_t(h.width), ht = size_t(h.height);
  size_t x = 0, y = 0;  // y counts rows in file order
  uint64_t i = 0;
  const bool four = h.compression == 2;
  uint8_t* row = img.ScanLine(int(h.topDown ? 0 : ht - 1));
  // Past the last row the pointer becomes null and the main loop ends.
  auto nextRows = [&](size_t n) {
    y += n;
    row = y < ht ? img.ScanLine(int(h.topDown ? y : ht - 1 - y)) : nullptr;
  };
  // The 4-bit case ORs its value in, so rows must start at zero. Within a row x never moves back,
  // so no pixel is written twice.
  auto put = [&](uint8_t v) {
    if (x < w && row) {
      if (four) row[x / 2] |= uint8_t((v & 15) << ((x & 1) ? 0 : 4));
      else row[x] = v;
    }
    ++x;
  };
  while (i + 1 < size && y < ht) {
    uint8_t n = src[i], v = src[i + 1];
    i += 2;
    if (n > 0) {
      // At x = 6 in a row of 8, a run of 10 is cut to 2. A 4-bit run alternates the halves of v,
      // high half first: 0x3A gives 3, 10, 3, 10.
      n = uint8_t(std::min<size_t>(n, x < w ? w - x : 0));
      for (int k = 0; k < n; ++k) put(four ? ((k & 1) ? (v & 15) : (v >> 4)) : v);
      continue;
    }
    if (v == 0) {
      x = 0;
      nextRows(1);
    } else if (v == 1) {
      break;
    } else if (v == 2) {
      if (i + 1 >= size) break;
      // A delta moves on from the current x, unlike an end of line, which returns to 0. Skipped
      // pixels keep their allocated value.
      x += src[i];
      nextRows(src[i + 1]);
      i += 2;
    } else {
      // Literal pixels are padded to an even byte count: five 4-bit pixels take 3 bytes and i
      // moves on by 4. A full row stops the copying but not that step, so the next pair is read
      // from the right place.
      uint64_t bytes = four ? (uint64_t(v) + 1) / 2 : v;
      uint64_t padded = (bytes + 1) & ~uint64_t(1);
      if (i + bytes > size) break;
      for (int k = 0; k < v; ++k) {
        uint8_t b = src[i + uint64_t(four ? k / 2 : k)];
        if (x >= w) break;
        put(four ? ((k & 1) ? (b & 15) : (b >> 4)) : b);
      }
      i += padded;
    }
  }
}

// The builtin is undefined for 0, hence the test. An empty mask has 0 bits, which Scale turns into
// 0.
int MaskShift(uint32_t m) { return m ? __builtin_ctz(m) : 0; }
int MaskBits(uint32_t m) { return m ? __builtin_popcount(m >> MaskShift(m)) : 0; }
// Stretches a field to 0..255: with 5 bits, 31 gives 255 and 16 gives 16 * 255 / 31 = 131. Wider
// fields keep their top 8 bits, so 10-bit 1023 becomes 255.
uint8_t Scale(uint32_t v, int bits) {
  if (bits <= 0) return 0;
  if (bits >= 8) return uint8_t(v >> (bits - 8));
  return uint8_t(v * 255 / ((1u << bits) - 1));
}

// The alpha plane of bit fields stays when it makes a pixel show less than
// whole. A plane of nothing but zeros is what writers leave that never fill
// the alpha bits: such a picture is shown opaque, as the system draws it,
// not as a blank page.
void KeepAlphaThatShows(TBaseImage& img) {
  const TBytes& a = img.Alpha;
  const bool opaque = std::all_of(a.begin(), a.end(), [](uint8_t v) { return v == 255; });
  const bool unfilled = std::all_of(a.begin(), a.end(), [](uint8_t v) { return v == 0; });
  if (a.empty() || opaque || unfilled) {
    img.Alpha.clear();
    return;
  }
  img.Properties.ColorKind = ckRGBAlpha;
  img.Properties.HasAlpha = 1;
}

// A header that fails to parse leaves the image as it was. A truncation found later does not,
// since the properties are set by then.
void DecodeBitmap(TBaseImage& img, const uint8_t* b, uint64_t size) {
  TBitmapHeader h = ParseHeader(b, size);
  TImageProperties& p = img.Properties;
  SetProperties(p, h, true);
  img.Palette.clear();
  img.Alpha.clear();
  p.HasAlpha = 0;
  p.Compression = icUnknown;
  size_t w = size_t(h.width), ht = size_t(h.height);
  const uint8_t* data = b + h.dataOffset;
  uint64_t avail = size - h.dataOffset;
  if (h.compression == 1 || h.compression == 2) {
    // Run-length data has no fixed size to compare with the declared one, so a stream that ends
    // early is no error; pixels it never reaches stay as allocated.
    img.AllocatePixels();
    DecodeRLE(img, data, avail, h);
  } else {
    // File rows fill whole 4-byte units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // units, 12 bytes. The comparison comes before AllocatePixels, so a short file is refused
    // without allocating.
    uint64_t stride = ((uint64_t(w) * uint64_t(h.bits) + 31) / 32) * 4;
    if (stride * ht > avail) Bad("The bitmap file is truncated");
    img.AllocatePixels();
    size_t bpl = img.BytesPerLine();
    const uint32_t am = h.alphaMask;
    if (am) img.Alpha.assign(w * ht, 255);
    for (size_t y = 0; y < ht; ++y) {
      const uint8_t* src = data + stride * y;
      const size_t target = h.topDown ? y : ht - 1 - y;
      uint8_t* row = img.ScanLine(int(target));
      if (h.bits != 16 && h.bits != 32) {
        std::memcpy(row, src, bpl);
        continue;
      }
      for (size_t x = 0; x < w; ++x) {
        uint32_t v = h.bits == 16 ? U16(src + 2 * x) : U32(src + 4 * x);
        for (int c = 0; c < 3; ++c) {
          uint32_t m = h.masks[c];
          row[3 * x + size_t(2 - c)] = Scale((v & m) >> MaskShift(m), MaskBits(m));
        }
        if (am) img.Alpha[target * w + x] = Scale((v & am) >> MaskShift(am), MaskBits(am));
      }
    }
    KeepAlphaThatShows(img);
  }
  if (h.bits == 4) {
    img.Palette = h.table;
    // Indices can reach 15 however few entries the file's table had.
    img.Palette.resize(16);
  } else if (h.bits == 8) {
    img.Palette = h.table;
  } else if (h.bits == 1) {
    img.Palette = h.table;
    NormalizeMonochromePalette(img);
  }
}

void InvertPixels(TBaseImage& img) {
  for (auto& v : img.Pixels) v = uint8_t(~v);
}

}  // namespace

// False only for a bitmap whose form this codec does not decode. Other data and headers that do
// not fit the file give true, which leaves ParseHeader to raise the error that suits them.
bool BitmapFormIsRead(const uint8_t* data, uint64_t size) {
  if (size < 26 || data[0] != 'B' || data[1] != 'M') return true;
  const uint32_t dib = U32(data + 14);
  if (dib < 12 || (dib > 12 && dib < 16) || 14 + uint64_t(dib) > size) return true;
  return FormRead(FormOf(data + 14, dib), dib);
}

// Brings a 1-bit picture with a table to plain gray, where 0 is black and 1 white. Black then
// white only drops the table; white then black also flips the bits. Any other pair, say red and
// blue, becomes a 4-bit palette image.
void NormalizeMonochromePalette(TBaseImage& image) {
  TImageProperties& p = image.Properties;
  if (p.ColorKind != ckGray || p.BitsPerPixel != 1 || image.Palette.empty()) return;
  // A one-entry table counts as its entry and black.
  const TPaletteEntry white{255, 255, 255}, black{0, 0, 0};
  TPalette pal{image.Palette[0], image.Palette.size() > 1 ? image.Palette[1] : black};
  if (pal[0] == white && pal[1] == black) {
    InvertPixels(image);
    image.Palette.clear();
    return;
  }
  if (pal[0] == black && pal[1] == white) {
    image.Palette.clear();
    return;
  }
  image.Palette = pal;
  PromoteOneBitPalette(image);
}

// Rewrites 1-bit pixels as 4-bit indices 0 and 1, the left pixel of each pair in the high half; a
// row 5 wide takes (5 + 1) / 2 = 3 bytes. The palette is left to the caller.
void PromoteOneBitPalette(TBaseImage& image) {
  TImageProperties& p = image.Properties;
  if (p.BitsPerPixel != 1) return;
  size_t w = size_t(p.Width), h = size_t(p.Height), inBpl = image.BytesPerLine();
  TBytes out(((w + 1) / 2) * h, 0);
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* src = image.Pixels.data() + y * inBpl;
    uint8_t* dst = out.data() + y * ((w + 1) / 2);
    for (size_t x = 0; x < w; ++x)
      if (src[x / 8] & (0x80 >> (x % 8))) dst[x / 2] |= uint8_t((x & 1) ? 0x01 : 0x10);
  }
  image.Pixels = std::move(out);
  p.ColorKind = ckPalette;
  p.BitsPerSample = p.BitsPerPixel = 4;
  p.SamplesPerPixel = 1;
}

// Copies the source without its alpha plane and turns CMYK into RGB and 2- or 4-bit gray into
// 8-bit. 16-bit gray and RGB stay as they are until PrepareForBitmap.
void TBMPImage::Assign(const TBaseImage& source) {
  if (&source == this) return;
  Pixels = source.Pixels;
  Alpha.clear();
  Properties = source.Properties;
  HasTransparentColor = source.HasTransparentColor;
  TransparentColor = source.TransparentColor;
  Palette = source.Palette;
  TImageProperties& p = Properties;
  if (p.Flags & pfMinIsWhite) {
    InvertPixels(*this);
    // Left set, the flag would make PrepareForBitmap flip gray pixels a second time.
    p.Flags &= uint16_t(~pfMinIsWhite);
  }
  if (p.ColorKind == ckGrayAlpha) p.ColorKind = ckGray;
  if (p.ColorKind == ckRGBAlpha) p.ColorKind = ckRGB, p.HasAlpha = 0;
  if (p.ColorKind == ckCMYK) {
    // Works on a copy, so colour management is off for this conversion only and the member keeps
    // its setting.
    TCMSRecord off = Cms;
    off.UseColorManagement = false;
    if (p.BitsPerSample == 16) Pixels = CMYK16ToCMYK8(Pixels, p.Width, p.Height, off);
    Pixels = CMYKToBGR(Pixels, p.Width, p.Height, off);
    p.ColorKind = ckRGB, p.BitsPerSample = 8, p.SamplesPerPixel = 3, p.BitsPerPixel = 24;
  } else if (p.ColorKind == ckGray && (p.BitsPerSample == 2 || p.BitsPerSample == 4)) {
    Pixels = ExpandGrayTo8Bit(Pixels, p.Width, p.Height, p.BitsPerSample);
    p.BitsPerSample = p.BitsPerPixel = 8, p.SamplesPerPixel = 1;
  }
}

void TBMPImage::LoadFromFilePage(const std::string& fileName, int page) {
  if (DetectImageFileType(fileName) == "emf") {
    LoadMetafilePicture(fileName, *this);
    return;
  }
  TBaseImage::LoadFromFilePage(fileName, page);
}

void TBMPImage::LoadFromBuffer(const uint8_t* buffer, int, uint64_t size) { DecodeBitmap(*this, buffer, size); }

bool TBMPImage::ReadInfoFromFile(const std::string& fileName, int) {
  if (DetectImageFileType(fileName) == "emf") {
    // A metafile is loaded in full to learn its properties; the local picture takes the pixels, so
    // this image keeps its own.
    TBMPImage picture;
    LoadMetafilePicture(fileName, picture);
    Properties = picture.Properties;
    return true;
  }
  TFileMapping map(fileName);
  SetProperties(Properties, ParseHeader(map.Memory(), map.Size()), false);
  return true;
}

// Returns 1, 4, 8, 24 or 32. The conversions change this object, so after a save it may hold fewer
// bits per sample or another colour kind than before.
int TBMPImage::PrepareForBitmap() {
  TImageProperties& p = Properties;
  if (p.Width <= 0 || p.Height <= 0) RaiseRasterError(kWhere, "The bitmap is empty");
  if (p.ColorKind == ckCMYK) ApplyTransformStep(*this, ColorSpaceStep("rgb"), Cms);
  if ((p.ColorKind == ckGray || p.ColorKind == ckGrayAlpha) && (p.Flags & pfMinIsWhite) && p.BitsPerSample <= 8) {
    InvertPixels(*this);
    p.Flags &= uint16_t(~pfMinIsWhite);
  }
  if (Pixels.size() < BytesPerLine() * size_t(p.Height)) RaiseRasterError(kWhere, "The image has fewer pixels than its size");
  switch (p.ColorKind) {
    case ckPalette:
      if (p.BitsPerSample == 1 || p.BitsPerSample == 4) return p.BitsPerSample;
      if (p.BitsPerSample != 8) {
        Pixels = UnpackSamplesToBytes(Pixels, p.Width, p.Height, p.BitsPerSample);
        p.BitsPerSample = p.BitsPerPixel = 8;
      }
      return 8;
    case ckGray:
    case ckGrayAlpha:
      p.ColorKind = ckGray;
      if (p.BitsPerSample == 1 || p.BitsPerSample == 4 || p.BitsPerSample == 8) return p.BitsPerSample;
      Pixels = ExpandGrayTo8Bit(Pixels, p.Width, p.Height, p.BitsPerSample);
      p.BitsPerSample = p.BitsPerPixel = 8;
      return 8;
    case ckRGB:
    case ckRGBAlpha: {
      if (p.BitsPerSample == 16) {
        Pixels = RGB16ToRGB8(Pixels, p.Width, p.Height, Cms);
        p.BitsPerSample = 8, p.BitsPerPixel = 24;
      }
      // 32 bits are chosen only when the plane has a value for each pixel, which keeps
      // EncodeBitmap's index into Alpha in range; otherwise the picture is written as 24-bit.
      bool alpha = p.ColorKind == ckRGBAlpha && Alpha.size() >= size_t(p.Width) * size_t(p.Height);
      if (p.ColorKind == ckRGBAlpha && !alpha) p.ColorKind = ckRGB;
      return alpha ? 32 : 24;
    }
    default: RaiseRasterError(kWhere, "The image's colour kind cannot be written as a bitmap");
  }
}

std::string TBMPImage::EncodeBitmap() {
  int depth = PrepareForBitmap();
  ApplyEmbeddedProfile(Cms);
  const TImageProperties& p = Properties;
  size_t w = size_t(p.Width), h = size_t(p.Height);
  TPalette table;
  if (depth <= 8) {
    if (p.ColorKind == ckPalette) table = Palette;
    else {
      // Gray has no table of its own, so an even ramp is made: at depth 4 the step is 255 / 15 =
      // 17, giving 0, 17, 34 and so on to 255.
      int levels = 1 << depth;
      for (int i = 0; i < levels; ++i) {
        uint8_t v = uint8_t(i * 255 / (levels - 1));
        table.push_back({v, v, v});
      }
    }
    // A short palette is filled up and a long one cut, so the table covers exactly the indices the
    // depth allows.
    table.resize(size_t(1) << depth);
  }
  uint64_t stride = ((uint64_t(w) * uint64_t(depth) + 31) / 32) * 4;
  // 54 is the 14-byte file header plus the 40-byte bitmap header; with 256 entries the pixels
  // start at 1078.
  uint32_t offset = uint32_t(54 + table.size() * 4);
  uint64_t fileSize = offset + stride * h;
  if (fileSize > 0xFFFFFFFFull) RaiseRasterError(kWhere, "The image is too large for a bitmap file");
  std::string s;
  s.reserve(size_t(fileSize));
  s += "BM";
  Put32(s, uint32_t(fileSize));
  Put32(s, 0);
  Put32(s, offset);
  Put32(s, 40);
  Put32(s, uint32_t(w));
  // A positive height means bottom-up rows, so the loop below starts with the last one.
  Put32(s, uint32_t(h));
  Put16(s, 1);
  Put16(s, uint16_t(depth));
  Put32(s, 0);
  Put32(s, uint32_t(stride * h));
  Put32(s, uint32_t(std::lround(p.XResolution * 39.37)));
  Put32(s, uint32_t(std::lround(p.YResolution * 39.37)));
  Put32(s, uint32_t(table.size()));
  Put32(s, 0);
  for (const auto& e : table) s.push_back(char(e.Blue)), s.push_back(char(e.Green)), s.push_back(char(e.Red)), s.push_back(0);
  size_t bpl = BytesPerLine();
  std::string row(size_t(stride), '\0');
  for (size_t y = h; y-- > 0;) {
    const uint8_t* src = ScanLine(int(y));
    std::fill(row.begin(), row.end(), '\0');
    if (depth == 32) {
      for (size_t x = 0; x < w; ++x) {
        std::memcpy(&row[4 * x], src + 3 * x, 3);
        row[4 * x + 3] = char(Alpha[y * w + x]);
      }
    } else {
      std::memcpy(row.data(), src, std::min<size_t>(bpl, row.size()));
    }
    s += row;
  }
  return s;
}

// Encoding finishes before any writing starts, so an image that cannot be encoded leaves the
// target file alone.
void TBMPImage::SaveToFile(const std::string& fileName, uint16_t) {
  std::string data = EncodeBitmap();
  WriteImageFileAtomic(WithDefaultExtension(fileName, ".bmp"), data);
}

std::unique_ptr<TMemoryStream> TBMPImage::SaveToMemoryStream(uint16_t) {
  return std::make_unique<TMemoryStream>(EncodeBitmap());
}

}  // namespace pdfraster

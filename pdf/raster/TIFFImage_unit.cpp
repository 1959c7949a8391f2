#include "pdf/raster/TIFFImage_unit.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/raster/ImageFileBase_unit.h"
#include "pdf/raster/ImageGeometry_unit.h"
#include "platform/fs.h"
#include "platform/log.h"

namespace pdfraster {

namespace {

std::mutex g_softwareMutex;
std::string g_softwareText = "Varnel Pixlore v4.x (www.varnel.example)";

// A hostile header cannot make libtiff reserve more than this in one piece.
constexpr tmsize_t kMaxLibtiffAllocation = tmsize_t(1) << 30;
// Directory chains longer than this are not walked.
constexpr tdir_t kMaxDirectories = 65535;

// The first error libtiff reported on one handle; raised by us after the
// libtiff call has returned.
struct TIFFErrorRecord {
  bool failed = false;
  std::string message;
};

int RecordTIFFError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* record = static_cast<TIFFErrorRecord*>(user);
  if (record && !record->failed) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    record->failed = true;
    record->message = std::string(module ? module : "") + ": " + text;
  }
  return 1;  // handled: libtiff's own handlers stay silent
}

int DropTIFFWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

class TIFFHandle {
public:
  TIFFHandle(const std::string& fileName, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, RecordTIFFError, &record_);
    TIFFOpenOptionsSetWarningHandlerExtR(options, DropTIFFWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxLibtiffAllocation);
    tif_ = TIFFOpenExt(fileName.c_str(), mode, options);
    TIFFOpenOptionsFree(options);
  }
  ~TIFFHandle() { Close(); }
  TIFFHandle(const TIFFHandle&) = delete;
  TIFFHandle& operator=(const TIFFHandle&) = delete;

  TIFF* get() const { return tif_; }
  void Close() {
    if (tif_) TIFFClose(tif_);
    tif_ = nullptr;
  }
  bool Failed() const { return record_.failed; }
  void Forget() { record_ = {}; }
  // Raises text when libtiff reported an error since the last Forget.
  void Check(const char* text = kInvalidTIFFText) {
    if (!record_.failed) return;
    Fail(text);
  }
  [[noreturn]] void Fail(const char* text = kInvalidTIFFText) {
    if (!record_.message.empty()) platform::log::Line("TIFF: " + record_.message);
    record_ = {};
    pdfbase::RaiseError(text);
  }

private:
  TIFF* tif_ = nullptr;
  TIFFErrorRecord record_;
};

// Walks the directories once, in file order, from the first (which the open
// made current): visit(page) runs with each full-resolution directory current
// (reduced-resolution images, bit 0 of NewSubfileType, are skipped) and
// returns false to stop the walk. The walk also ends at the end of the chain,
// at a directory loop (libtiff refuses an offset it has seen) and after
// kMaxDirectories. A damaged chain only shortens the walk.
struct TDirectoryWalk {
  tdir_t rawCount = 0;  // directories read
  int pages = 0;        // full-resolution pages among them
  bool stopped = false; // visit asked to stop
  // The page count of the header facts: full-resolution pages, or the raw
  // count when every directory is reduced.
  int PageCount() const { return pages > 0 ? pages : std::max<int>(1, static_cast<int>(rawCount)); }
};

template <class Visit>
TDirectoryWalk WalkDirectories(TIFFHandle& h, Visit visit) {
  TDirectoryWalk walk;
  h.Forget();
  do {
    ++walk.rawCount;
    uint32_t subfile = 0;
    const bool reduced = TIFFGetField(h.get(), TIFFTAG_SUBFILETYPE, &subfile) && (subfile & FILETYPE_REDUCEDIMAGE);
    h.Forget();
    if (!reduced) {
      if (!visit(walk.pages)) {
        walk.stopped = true;
        break;
      }
      ++walk.pages;
    }
  } while (walk.rawCount < kMaxDirectories && TIFFReadDirectory(h.get()));
  h.Forget();
  return walk;
}

int32_t ClampToInt32(uint32_t v) { return v > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(v); }

uint32_t ColorKindOfPhotometric(uint16_t photometric, uint16_t samples, uint16_t& flags) {
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE: flags |= pfMinIsWhite; return ckGray;
    case PHOTOMETRIC_MINISBLACK: flags |= pfMinIsBlack; return ckGray;
    case PHOTOMETRIC_RGB: return samples > 3 ? ckRGBAlpha : ckRGB;
    case PHOTOMETRIC_PALETTE: return ckPalette;
    case PHOTOMETRIC_SEPARATED: return ckCMYK;
    case PHOTOMETRIC_YCBCR: return ckYCbCr;
    case PHOTOMETRIC_CIELAB: return ckCIELab;
    case PHOTOMETRIC_ITULAB: return ckITULab;
    case PHOTOMETRIC_LOGL: return ckLogL;
    case PHOTOMETRIC_LOGLUV: return ckLogLuv;
    default: return ckUnknown;
  }
}

// Header facts of the current directory.
void ReadDirectoryInfo(TIFFHandle& h, TImageProperties& p) {
  TIFF* tif = h.get();
  p.FormatVersion = 42;
  p.ICCProfileLength = 0;
  p.ICCProfile.clear();
  uint32_t iccLength = 0;
  void* icc = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccLength, &icc) && icc && iccLength > 0) {
    const auto* bytes = static_cast<const uint8_t*>(icc);
    p.ICCProfile.assign(bytes, bytes + iccLength);
    p.ICCProfileLength = static_cast<int32_t>(iccLength);
  }
  h.Forget();

  uint32_t width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  p.Width = ClampToInt32(width);
  p.Height = ClampToInt32(height);
  uint16_t orientation = 1, samples = 1, bits = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  p.Orientation = orientation;
  p.SamplesPerPixel = static_cast<uint8_t>(std::min<uint16_t>(samples, 255));
  p.BitsPerSample = static_cast<uint8_t>(std::min<uint16_t>(bits, 255));
  unsigned bpp = unsigned(samples) * unsigned(bits);
  // A depth the model cannot hold is left at 0; such pages decode through RGBA.
  p.BitsPerPixel = static_cast<uint8_t>(bpp <= 255 ? bpp : 0);
  p.Flags = 0;
  if (TIFFIsTiled(tif)) p.Flags |= pfTiled;

  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  p.HasAlpha = TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount == 1 && extra &&
               (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);

  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  uint32_t g3 = 0;
  if (compression == COMPRESSION_CCITTFAX3) TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &g3);
  p.Compression = CompressionFromTIFF(compression, g3);

  uint16_t photometric = 0xFFFF;
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  p.ColorKind = ColorKindOfPhotometric(photometric, samples, p.Flags);

  float xres = 0, yres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
  TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (unit == RESUNIT_CENTIMETER) {
    xres *= 2.54f;
    yres *= 2.54f;
  }
  // A resolution that would shrink the page to a speck counts as none.
  p.XResolution = UsableResolution(xres);
  p.YResolution = UsableResolution(yres);
  p.InvertedCMYK = 0;
  uint16_t fill = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
  if (fill == FILLORDER_LSB2MSB) p.Flags |= pfLSBFillOrder;
  else if (fill == FILLORDER_MSB2LSB) p.Flags |= pfMSBFillOrder;
  h.Forget();
}

bool DecodesDirectly(const TImageProperties& p) {
  const unsigned bits = p.BitsPerSample, samples = p.SamplesPerPixel;
  switch (p.ColorKind) {
    case ckGray:
      return samples == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 6 || bits == 8 || bits == 16);
    case ckPalette: return samples == 1 && (bits == 4 || bits == 8);
    case ckRGB: return !(p.Flags & pfTiled) && samples == 3 && (bits == 8 || bits == 16);
    case ckCMYK: return !(p.Flags & pfTiled) && samples == 4 && (bits == 8 || bits == 16);
    default: return false;
  }
}

// A palette of 16-bit indices: more colours than the image model's palette
// holds (the image tool writes such pages for pictures of many colours).
// libtiff's RGBA rendering takes palettes up to 8 bits only, so these are
// decoded directly and looked up into colour.
bool WidePalette(const TImageProperties& p) {
  return p.ColorKind == ckPalette && p.SamplesPerPixel == 1 && p.BitsPerSample == 16;
}

// Samples this reader takes as they stand: unsigned integers (also a
// format left open). Signed and floating-point samples are other numbers.
bool SamplesUnsigned(TIFFHandle& h) {
  uint16_t format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(h.get(), TIFFTAG_SAMPLEFORMAT, &format);
  h.Forget();
  return format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_VOID;
}

// Whether this reader decodes the current directory at all, by what its
// header states: unsigned samples, a codec libtiff has, and a layout that the
// direct decoding or libtiff's RGBA rendering takes (the rendering is set up,
// which checks its photometric form, subsampling and coefficients, but not
// run). What the data then holds is for the decoding to find.
bool PageFormRead(TIFFHandle& h, const TImageProperties& p) {
  TIFF* tif = h.get();
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  bool read = SamplesUnsigned(h) && TIFFIsCODECConfigured(compression);
  if (read && !DecodesDirectly(p) && !WidePalette(p)) {
    char message[1024] = {};
    TIFFRGBAImage rgba{};
    read = TIFFRGBAImageOK(tif, message) && TIFFRGBAImageBegin(&rgba, tif, 0, message);
    if (read) TIFFRGBAImageEnd(&rgba);
  }
  h.Forget();
  return read;
}

// The first n entries of the page's colour map as 8-bit colours; empty when
// the page has none. libtiff sizes the map by the bits per sample, so n
// never passes its end.
TPalette ColorMapEntries(TIFFHandle& h, size_t n) {
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (!TIFFGetField(h.get(), TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) return {};
  // Colour maps hold 16-bit values; a few old writers stored 8-bit values.
  bool eightBit = true;
  for (size_t i = 0; i < n; ++i)
    if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eightBit = false;
  auto byteOf = [eightBit](uint16_t v) { return static_cast<uint8_t>(eightBit ? v : v >> 8); };
  TPalette palette(n);
  for (size_t i = 0; i < n; ++i) palette[i] = {byteOf(red[i]), byteOf(green[i]), byteOf(blue[i])};
  if (IsPaletteAllBlack(palette)) {
    // A gray ramp in equal whole steps; a map longer than 256 entries rises
    // by fractions of a step.
    for (size_t i = 0; i < n; ++i) {
      const size_t v = n <= 1 ? 0 : n <= 256 ? i * (255 / (n - 1)) : i * 255 / (n - 1);
      palette[i] = {uint8_t(v), uint8_t(v), uint8_t(v)};
    }
  }
  return palette;
}

void ReadPalette(TIFFHandle& h, TBaseImage& img) {
  const size_t n = std::min<size_t>(size_t(1) << std::min<unsigned>(img.Properties.BitsPerSample, 8), 256);
  TPalette palette = ColorMapEntries(h, n);
  if (!palette.empty()) img.Palette = std::move(palette);
}

void ReadTiles(TIFFHandle& h, TBaseImage& img) {
  TIFF* tif = h.get();
  const TImageProperties& p = img.Properties;
  uint32_t tileWidth = 0, tileLength = 0;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
  const size_t bpp = p.BitsPerPixel;
  const tmsize_t tileSize = TIFFTileSize(tif);
  const tmsize_t tileRow = TIFFTileRowSize(tif);
  if (tileWidth == 0 || tileLength == 0 || tileSize <= 0 || tileRow <= 0 || tileSize > kMaxLibtiffAllocation ||
      (size_t(tileWidth) * bpp) % 8 != 0 || size_t(tileRow) * tileLength > size_t(tileSize))
    h.Fail();
  img.AllocatePixels();
  const size_t bpl = img.BytesPerLine();
  TBytes tile(static_cast<size_t>(tileSize));
  for (uint32_t y = 0; y < uint32_t(p.Height); y += tileLength) {
    for (uint32_t x = 0; x < uint32_t(p.Width); x += tileWidth) {
      if (TIFFReadTile(tif, tile.data(), x, y, 0, 0) < 0 || h.Failed()) h.Fail(kTIFFStripErrorText);
      // Tile columns start at multiples of the tile width, so every tile
      // begins on a byte of the row whatever the depth; only the right edge
      // is clipped.
      size_t dstOffset = size_t(x) * bpp / 8;
      size_t n = std::min(size_t(tileRow), bpl - dstOffset);
      uint32_t rows = std::min<uint32_t>(tileLength, uint32_t(p.Height) - y);
      for (uint32_t r = 0; r < rows; ++r)
        std::memcpy(img.Pixels.data() + size_t(y + r) * bpl + dstOffset, tile.data() + size_t(r) * tileRow, n);
    }
  }
}

void ReadStrips(TIFFHandle& h, TBaseImage& img) {
  TIFF* tif = h.get();
  TImageProperties& p = img.Properties;
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  const bool separate = planar == PLANARCONFIG_SEPARATE && p.SamplesPerPixel >= 3;
  const size_t planes = separate ? p.SamplesPerPixel : 1;
  const size_t bitsPerRow = size_t(p.Width) * (separate ? p.BitsPerSample : p.BitsPerPixel);
  const tmsize_t scanline = TIFFScanlineSize(tif);
  if (scanline <= 0 || size_t(scanline) != (bitsPerRow + 7) / 8) h.Fail();
  const size_t total = size_t(scanline) * size_t(p.Height) * planes;
  const tmsize_t stripSize = TIFFStripSize(tif);
  if (stripSize <= 0) h.Fail();
  TBytes data(total, 0);
  const uint32_t strips = TIFFNumberOfStrips(tif);
  size_t offset = 0;
  for (uint32_t s = 0; s < strips && offset < total; ++s) {
    tmsize_t want = static_cast<tmsize_t>(std::min(size_t(stripSize), total - offset));
    tmsize_t got = TIFFReadEncodedStrip(tif, s, data.data() + offset, want);
    if (got < 0 || h.Failed()) h.Fail(kTIFFStripErrorText);
    offset += static_cast<size_t>(got);
  }
  if (offset < total) h.Fail(kTIFFStripErrorText);
  if (separate) {
    // Planes one after another become samples one after another.
    const size_t sampleBytes = p.BitsPerSample / 8, pixels = size_t(p.Width) * size_t(p.Height);
    const size_t plane = pixels * sampleBytes;
    TBytes interleaved(total);
    for (size_t i = 0; i < pixels; ++i)
      for (size_t c = 0; c < planes; ++c)
        std::memcpy(&interleaved[(i * planes + c) * sampleBytes], &data[c * plane + i * sampleBytes], sampleBytes);
    data = std::move(interleaved);
  }
  img.Pixels = std::move(data);
}

void ReadThroughRGBA(TIFFHandle& h, TBaseImage& img) {
  TImageProperties& p = img.Properties;
  if (p.Height <= 0) return;
  CheckDecodedImageSize("TIFFImage", p.Width, p.Height, 32);  // libtiff renders 32-bit pixels
  const size_t pixels = size_t(p.Width) * size_t(p.Height);
  std::vector<uint32_t> raster(pixels);
  if (!TIFFReadRGBAImageOriented(h.get(), uint32_t(p.Width), uint32_t(p.Height), raster.data(),
                                 ORIENTATION_TOPLEFT, 1) ||
      h.Failed())
    h.Fail();
  // Gray with an alpha sample comes out as colour with its alpha.
  const bool alpha = p.ColorKind == ckRGBAlpha || p.HasAlpha;
  if (alpha) p.ColorKind = ckRGBAlpha;
  p.BitsPerSample = 8;
  p.SamplesPerPixel = 3;
  p.BitsPerPixel = 24;
  p.Flags &= static_cast<uint16_t>(~(pfMinIsWhite | pfMinIsBlack));
  p.HasAlpha = alpha ? 1 : 0;
  if (!alpha) p.ColorKind = ckRGB;
  img.Pixels.assign(pixels * 3, 0);
  if (alpha) img.Alpha.assign(pixels, 0);
  for (size_t i = 0; i < pixels; ++i) {
    uint32_t v = raster[i];
    img.Pixels[3 * i] = static_cast<uint8_t>(TIFFGetB(v));
    img.Pixels[3 * i + 1] = static_cast<uint8_t>(TIFFGetG(v));
    img.Pixels[3 * i + 2] = static_cast<uint8_t>(TIFFGetR(v));
    if (alpha) img.Alpha[i] = static_cast<uint8_t>(TIFFGetA(v));
  }
}

// A page of 16-bit palette indices becomes 8-bit colour through its colour
// map, as the RGBA rendering gives the shorter palettes.
void ReadWidePalette(TIFFHandle& h, TBaseImage& img) {
  TImageProperties& p = img.Properties;
  if (p.Height <= 0) return;
  CheckDecodedImageSize("TIFFImage", p.Width, p.Height, 24);
  const TPalette colors = ColorMapEntries(h, size_t(1) << 16);
  if (colors.empty()) h.Fail();
  if (p.Flags & pfTiled) ReadTiles(h, img);
  else ReadStrips(h, img);
  const size_t pixels = size_t(p.Width) * size_t(p.Height);
  if (img.Pixels.size() < pixels * 2) h.Fail(kTIFFStripErrorText);
  TBytes rgb(pixels * 3);
  for (size_t i = 0; i < pixels; ++i) {
    uint16_t index;  // libtiff hands the indices in machine order
    std::memcpy(&index, &img.Pixels[2 * i], sizeof index);
    const TPaletteEntry& c = colors[index];
    rgb[3 * i] = c.Blue;
    rgb[3 * i + 1] = c.Green;
    rgb[3 * i + 2] = c.Red;
  }
  img.Pixels = std::move(rgb);
  img.Palette.clear();
  p.ColorKind = ckRGB;
  p.BitsPerSample = 8;
  p.SamplesPerPixel = 3;
  p.BitsPerPixel = 24;
  p.HasAlpha = 0;
}

// Decodes the current directory into img, whose Properties hold its header facts.
void DecodeDirectory(TIFFHandle& h, TBaseImage& img) {
  TImageProperties& p = img.Properties;
  // Signed or floating-point samples would read as other numbers: a wrong
  // picture is worse than none.
  if (!SamplesUnsigned(h))
    RaiseRasterError("TIFFImage", "The page's samples are signed or floating-point numbers, which are not read");
  if (DecodesDirectly(p)) {
    CheckDecodedImageSize("TIFFImage", p.Width, p.Height, p.BitsPerPixel);
    if (p.ColorKind == ckPalette) ReadPalette(h, img);
    if (p.Flags & pfTiled) ReadTiles(h, img);
    else ReadStrips(h, img);
    if (p.ColorKind == ckGray && p.BitsPerSample == 16) {
      // libtiff hands samples in machine order; the model keeps them high byte first.
      for (size_t i = 0; i + 1 < img.Pixels.size(); i += 2) std::swap(img.Pixels[i], img.Pixels[i + 1]);
    }
    img.NormalizeSamples();
  } else if (WidePalette(p)) {
    ReadWidePalette(h, img);
  } else {
    ReadThroughRGBA(h, img);
  }
  if (p.Compression == icOJPEG) {
    if (p.Orientation == ORIENTATION_RIGHTTOP) RotateImage(img, 90);
    else if (p.Orientation == ORIENTATION_LEFTBOT) RotateImage(img, -90);
  }
}

// Old-style JPEG pages decode reliably only after one pass through the RGBA
// interface has set up libtiff's decoder state.
void PreDecodeOldJPEG(TIFFHandle& h, const TImageProperties& p) {
  CheckDecodedImageSize("TIFFImage", p.Width, p.Height, 32);
  std::vector<uint32_t> raster(size_t(p.Width) * size_t(p.Height));
  TIFFReadRGBAImageOriented(h.get(), uint32_t(p.Width), uint32_t(p.Height), raster.data(), ORIENTATION_TOPLEFT, 0);
  h.Forget();
}

bool HasDot(const std::string& name) { return name.find('.') != std::string::npos; }

std::string TIFFDateTime() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &tm);
  return text;
}

// Writes one page as the current directory.
void WritePage(TIFFHandle& h, const TBaseImage& page, int index, int count, uint16_t compression) {
  TIFF* tif = h.get();
  const TImageProperties& p = page.Properties;
  const uint32_t kind = p.ColorKind;
  const bool isAlpha = kind == ckRGBAlpha;
  const bool bilevel = kind == ckGray && p.BitsPerPixel == 1;
  if (p.Width <= 0 || p.Height <= 0) RaiseRasterError("SaveToFile", "The page has no pixels");
  if (isAlpha && p.BitsPerSample != 8) RaiseRasterError("SaveToFile", "Only 8-bit alpha pages can be written");
  const size_t bpl = page.BytesPerLine();
  if (page.Pixels.size() < bpl * size_t(p.Height)) RaiseRasterError("SaveToFile", "The page's pixels are incomplete");

  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  uint16_t photometric = PHOTOMETRIC_RGB;
  switch (kind) {
    case ckPalette: photometric = PHOTOMETRIC_PALETTE; break;
    // Samples are min-is-black unless the page says otherwise: a gray page
    // from a format without the flag is not written as a negative.
    case ckGray: photometric = (p.Flags & pfMinIsWhite) ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK; break;
    case ckRGB:
    case ckRGBAlpha: photometric = compression == COMPRESSION_JPEG ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB; break;
    case ckCMYK: photometric = PHOTOMETRIC_SEPARATED; break;
    default: break;
  }
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  if (compression == COMPRESSION_JPEG) {
    if (kind == ckGray) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RAW);
    else if (kind == ckRGB || isAlpha) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(p.BitsPerSample));
  const uint16_t samples = static_cast<uint16_t>(p.SamplesPerPixel + (isAlpha ? 1 : 0));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(p.Height));
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(p.Width));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, p.XResolution > 0 ? p.XResolution : 72.0f);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, p.YResolution > 0 ? p.YResolution : 72.0f);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, uint32_t(GROUP3OPT_2DENCODING));
  if (bilevel && (compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
                  compression == COMPRESSION_CCITTFAX4)) {
    TIFFSetField(tif, TIFFTAG_BADFAXLINES, uint32_t(0));
    TIFFSetField(tif, TIFFTAG_CLEANFAXDATA, uint16_t(CLEANFAXDATA_CLEAN));
  }
  if (kind == ckPalette) {
    if (p.BitsPerSample > 8) RaiseRasterError("SaveToFile", "A palette page has at most 8 bits per sample");
    // Every index the depth allows gets an entry; missing ones are black.
    size_t n = size_t(1) << p.BitsPerSample;
    std::vector<uint16_t> red(n, 0), green(n, 0), blue(n, 0);
    for (size_t i = 0; i < n && i < page.Palette.size(); ++i) {
      red[i] = uint16_t(page.Palette[i].Red * 257);
      green[i] = uint16_t(page.Palette[i].Green * 257);
      blue[i] = uint16_t(page.Palette[i].Blue * 257);
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  }
  if (isAlpha) {
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
  }
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE));
  TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(index), uint16_t(count));

  const size_t outBpl = isAlpha ? size_t(p.Width) * 4 : bpl;
  uint32_t rowsPerStrip = 0;
  if (bilevel) rowsPerStrip = uint32_t(p.Height);
  else if ((kind == ckRGB || isAlpha) && compression == COMPRESSION_JPEG) rowsPerStrip = uint32_t(p.Height);
  if (!bilevel && outBpl * size_t(p.Height) > 100000)
    rowsPerStrip = outBpl >= 100000 ? 1 : uint32_t(100000 / outBpl);
  if (compression == COMPRESSION_JPEG && rowsPerStrip != uint32_t(p.Height) && rowsPerStrip != 0)
    rowsPerStrip = std::max<uint32_t>(16, rowsPerStrip / 16 * 16);  // JPEG strips hold whole MCU rows
  if (rowsPerStrip != 0) TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  else TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  h.Check();

  const bool invert = (p.Flags & pfMinIsWhite) && (kind == ckRGB || isAlpha || kind == ckCMYK);
  TBytes row(outBpl);
  for (int y = 0; y < p.Height; ++y) {
    const uint8_t* src = page.Pixels.data() + size_t(y) * bpl;
    if (isAlpha) {
      for (int x = 0; x < p.Width; ++x) {
        size_t i = size_t(y) * size_t(p.Width) + size_t(x);
        row[4 * x] = src[3 * x + 2];
        row[4 * x + 1] = src[3 * x + 1];
        row[4 * x + 2] = src[3 * x];
        row[4 * x + 3] = i < page.Alpha.size() ? page.Alpha[i] : 255;
      }
    } else {
      std::memcpy(row.data(), src, bpl);
      if (kind == ckGray && p.BitsPerSample == 16) {
        for (size_t i = 0; i + 1 < bpl; i += 2) std::swap(row[i], row[i + 1]);
      } else if (kind == ckRGB && p.BitsPerSample == 8) {
        SwapRedBlue(row.data(), size_t(p.Width));
      } else if (kind == ckRGB && p.BitsPerSample == 16) {
        for (size_t i = 0; i + 5 < bpl; i += 6) {
          std::swap(row[i], row[i + 4]);
          std::swap(row[i + 1], row[i + 5]);
        }
      }
    }
    if (invert)
      for (auto& b : row) b = static_cast<uint8_t>(~b);
    if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0 || h.Failed()) h.Fail();
  }
  if (!TIFFWriteDirectory(tif) || h.Failed()) h.Fail();
}

}  // namespace

std::string TIFFSoftwareText() {
  std::lock_guard lock(g_softwareMutex);
  return g_softwareText;
}

void SetTIFFSoftwareText(std::string text) {
  std::lock_guard lock(g_softwareMutex);
  g_softwareText = std::move(text);
}

// ---- reading ---------------------------------------------------------------------------

bool TTIFFImage::ReadInfoFromFile(const std::string& fileName, int page) {
  TBaseImage::ReadInfoFromFile(fileName, page);  // raises the file-open error of a missing file
  TIFFHandle h(fileName, "r");
  if (!h.get()) return false;
  // One walk counts the pages and takes the facts of the wanted one on the way.
  bool found = false;
  TImageProperties facts;
  const int wanted = page > 0 ? page : 0;
  TDirectoryWalk walk = WalkDirectories(h, [&](int index) {
    if (index == wanted) {
      ReadDirectoryInfo(h, facts);
      found = true;
    }
    return true;
  });
  if (!found) {
    // A page past the end gives the first page's facts.
    TIFFSetDirectory(h.get(), 0);
    h.Forget();
    ReadDirectoryInfo(h, facts);
  }
  Properties = std::move(facts);
  Properties.PageCount = walk.PageCount();
  return true;
}

bool TIFFFormIsRead(const std::string& fileName) {
  TIFFHandle h(fileName, "r");
  if (!h.get()) return true;
  bool read = true;
  WalkDirectories(h, [&](int) {
    TImageProperties facts;
    ReadDirectoryInfo(h, facts);
    read = PageFormRead(h, facts);
    return read;
  });
  return read;
}

void TTIFFImage::LoadFromFile(const std::string& fileName) { LoadFromFilePage(fileName, -1); }

void TTIFFImage::LoadFromFilePage(const std::string& fileName, int page) {
  Release();
  if (!ReadInfoFromFile(fileName, page > 0 ? page : 0)) pdfbase::RaiseError(kInvalidTIFFText);
  const int pageCount = Properties.PageCount;
  const int first = page < 0 ? 0 : page, last = page < 0 ? pageCount - 1 : page;
  TIFFHandle h(fileName, "r");
  if (!h.get()) pdfbase::RaiseError(kInvalidTIFFText);
  bool primed = false, loaded = false;
  WalkDirectories(h, [&](int i) {
    if (i < first) return true;
    if (i > last) return false;
    TTIFFImage pageImage;
    ReadDirectoryInfo(h, pageImage.Properties);
    pageImage.Properties.PageCount = pageCount;
    if (pageImage.Properties.Compression == icOJPEG && !primed) {
      PreDecodeOldJPEG(h, pageImage.Properties);
      primed = true;
      // Re-reading the current directory restarts its decoder.
      if (!TIFFSetDirectory(h.get(), TIFFCurrentDirectory(h.get()))) h.Fail();
      h.Forget();
    }
    DecodeDirectory(h, pageImage);
    if (!loaded) Assign(pageImage);
    else AddPages(pageImage);
    loaded = true;
    return i < last;
  });
  if (!loaded) pdfbase::RaiseError(kInvalidTIFFText);
}

// ---- copying -----------------------------------------------------------------------------

void TTIFFImage::CopyFirstPage(const TBaseImage& source) {
  std::unique_ptr<TBaseImage> readBack;
  const TBaseImage* page = &source;
  if (source.Pixels.empty() && !source.SpillFileName.empty()) {
    readBack = source.GetPage(1);
    page = readBack.get();
  }
  Pixels = page->Pixels;
  Properties = page->Properties;
  Alpha = Properties.ColorKind == ckRGBAlpha ? page->Alpha : TBytes{};
  HasTransparentColor = page->HasTransparentColor;
  TransparentColor = page->TransparentColor;
  Palette = page->Palette;
  if (Properties.ColorKind == ckGrayAlpha) Properties.ColorKind = ckGray;
  if (Properties.ColorKind == ckRGBAlpha && Properties.BitsPerSample == 16) Properties.ColorKind = ckRGB;
}

void TTIFFImage::AppendCopiedPage(const TBaseImage& page) {
  auto extra = std::make_unique<TTIFFImage>();
  pdfraster::StorePage(*extra, page);
  ExtraPages.push_back(std::move(extra));
}

void TTIFFImage::Assign(const TBaseImage& source) {
  if (&source == this) return;
  const bool tiffSource = source.GetFormatName() == "tif";
  if (!tiffSource || (Pixels.empty() && ExtraPages.empty())) {
    CopyFirstPage(source);
  } else {
    auto first = source.GetPage(1);
    AppendCopiedPage(*first);
  }
  if (!tiffSource) return;
  for (int i = 2; i <= source.GetPageCount(); ++i) {
    auto copy = source.GetPage(i);  // a spilled page is read back, so each page owns its own file
    auto extra = std::make_unique<TBaseImage>();
    pdfraster::StorePage(*extra, *copy);
    ExtraPages.push_back(std::move(extra));
  }
}

void TTIFFImage::AddPages(const TBaseImage& source) {
  if (source.GetFormatName() != "tif") {
    if (!Pixels.empty()) {
      auto extra = std::make_unique<TBaseImage>();
      pdfraster::StorePage(*extra, source);
      ExtraPages.push_back(std::move(extra));
    } else {
      Assign(source);
    }
    return;
  }
  const int count = source.GetPageCount();
  for (int i = 1; i <= count; ++i) {
    auto page = source.GetPage(i);
    if (Pixels.empty() && ExtraPages.empty()) Assign(*page);
    else if (source.ExtraPages.empty()) AppendCopiedPage(*page);
    else ExtraPages.push_back(std::move(page));
  }
}

// ---- writing -------------------------------------------------------------------------------

void TTIFFImage::SaveToFile(const std::string& fileName, uint16_t compression) {
  const std::string name = HasDot(fileName) ? fileName : fileName + ".tif";
  if (compression == 0) compression = COMPRESSION_LZW;
  platform::fs::AtomicFile out(name, ImageFileOptions());
  std::string error;
  if (!out.Open(&error)) RaiseRasterError("SaveToFile", error);
  // libtiff writes the temporary file by its name; out keeps it until Commit.
  TIFFHandle h(out.TempPath(), "w");
  if (!h.get()) h.Fail();
  TIFF* tif = h.get();
  TIFFSetField(tif, TIFFTAG_FILLORDER, (Properties.Flags & pfLSBFillOrder) ? FILLORDER_LSB2MSB : FILLORDER_MSB2LSB);
  const std::string software = TIFFSoftwareText();
  TIFFSetField(tif, TIFFTAG_SOFTWARE, software.c_str());
  const std::string dateTime = TIFFDateTime();
  TIFFSetField(tif, TIFFTAG_DATETIME, dateTime.c_str());
  if (Properties.ICCProfileLength > 0 && size_t(Properties.ICCProfileLength) <= Properties.ICCProfile.size())
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(Properties.ICCProfileLength), Properties.ICCProfile.data());
  const int count = GetPageCount();
  for (int n = 1; n <= count; ++n) {
    auto page = GetPage(n);
    WritePage(h, *page, n - 1, count, compression);
  }
  h.Close();
  h.Check();
  if (!out.Commit(&error)) RaiseRasterError("SaveToFile", error);
}

std::unique_ptr<TMemoryStream> TTIFFImage::SaveToMemoryStream(uint16_t compression) {
  const std::string name = pdfbase::NewTempFileName() + ".tif";
  struct Remover {
    const std::string& n;
    ~Remover() { platform::fs::DeleteFile(n); }
  } remover{name};
  SaveToFile(name, compression);
  auto stream = std::make_unique<TMemoryStream>();
  stream->LoadFromFile(name);
  return stream;
}

}  // namespace pdfraster

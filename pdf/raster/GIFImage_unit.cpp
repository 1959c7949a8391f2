#include "pdf/raster/GIFImage_unit.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "pdf/raster/ColorQuantize_unit.h"
#include "pdf/raster/ImageFileBase_unit.h"

namespace pdfraster {

namespace {

constexpr const char* kWhere = "TGIFImage";

uint8_t ReadByte(TStream& s) {
  uint8_t b = 0;
  s.ReadBuffer(&b, 1);
  return b;
}

void SkipSubBlocks(TStream& s) {
  for (uint8_t n = ReadByte(s); n != 0; n = ReadByte(s)) s.Seek(n, TSeekOrigin::Current);
}

struct TGifSource {
  const uint8_t* buffer;
  uint64_t size;
  uint64_t pos;
};

int OnGifRead(GifFileType* gif, GifByteType* out, int count) {
  auto* s = static_cast<TGifSource*>(gif->UserData);
  uint64_t n = std::min<uint64_t>(uint64_t(std::max(count, 0)), s->size - s->pos);
  std::memcpy(out, s->buffer + s->pos, size_t(n));
  s->pos += n;
  return int(n);
}

int OnGifWrite(GifFileType* gif, const GifByteType* data, int count) {
  auto* out = static_cast<std::string*>(gif->UserData);
  try {
    out->append(reinterpret_cast<const char*>(data), size_t(count));
  } catch (...) {
    return 0;
  }
  return count;
}

std::string GifErrorText(int code) {
  const char* t = GifErrorString(code);
  return t ? t : "GIF error " + std::to_string(code);
}

// Frees the decoder on every way out.
struct TGifReader {
  GifFileType* gif = nullptr;
  ~TGifReader() {
    int err = 0;
    if (gif) DGifCloseFile(gif, &err);
  }
};

// ---- image data whose LZW code size giflib refuses ------------------------------
//
// The format gives every image data a minimum code size of 2 to 8 bits;
// some writers give more (up to 12, the longest LZW code), and the decoders
// users trust read such data all the same. giflib refuses it, so the first
// image's data is decoded here and written again with code size 8, which
// giflib then reads with the rest of the file.

constexpr int kMaxLZWBits = 12;

// The sub-blocks from At (a size byte, that many bytes, ... a zero) as one
// run of bytes; At ends behind the terminator. False when the data ends first.
bool ReadSubBlocks(const uint8_t* data, uint64_t size, uint64_t& at, TBytes* out) {
  while (at < size) {
    const uint8_t n = data[at++];
    if (n == 0) return true;
    if (n > size - at) return false;
    if (out) out->insert(out->end(), data + at, data + at + n);
    at += n;
  }
  return false;
}

// The colour indices of LZW data (codes packed from the lowest bit), at most
// Limit of them; what follows the end code, or a code that cannot be, ends it.
TBytes DecodeLZW(const TBytes& data, int minCodeSize, size_t limit) {
  const int clear = 1 << minCodeSize, end = clear + 1;
  constexpr int kTable = 1 << (kMaxLZWBits + 1);
  std::vector<uint16_t> prefix(kTable, 0);
  std::vector<uint8_t> suffix(kTable, 0), stack;
  TBytes out;
  out.reserve(limit);
  int width = minCodeSize + 1, available = clear + 2, old = -1;
  uint8_t first = 0;
  uint32_t bits = 0;
  int held = 0;
  size_t at = 0;
  while (out.size() < limit) {
    while (held < width && at < data.size()) {
      bits |= uint32_t(data[at++]) << held;
      held += 8;
    }
    if (held < width) break;
    int code = int(bits & ((1u << width) - 1));
    bits >>= width;
    held -= width;
    if (code == clear) {
      width = minCodeSize + 1, available = clear + 2, old = -1;
      continue;
    }
    if (code == end) break;
    if (old < 0) {
      if (code > clear) break;
      if (code > 255) RaiseRasterError(kWhere, "The GIF image data names a colour beyond 255");
      out.push_back(first = uint8_t(code));
      old = code;
      continue;
    }
    const int current = code;
    if (code > available) break;
    stack.clear();
    if (code == available) {
      stack.push_back(first);
      code = old;
    }
    while (code > clear) {
      stack.push_back(suffix[size_t(code)]);
      code = prefix[size_t(code)];
    }
    if (code > 255) RaiseRasterError(kWhere, "The GIF image data names a colour beyond 255");
    first = uint8_t(code);
    stack.push_back(first);
    if (available < (1 << kMaxLZWBits)) {
      prefix[size_t(available)] = uint16_t(old);
      suffix[size_t(available)] = first;
      ++available;
      if (available == 1 << width && width < kMaxLZWBits) ++width;
    }
    old = current;
    for (auto c = stack.rbegin(); c != stack.rend() && out.size() < limit; ++c) out.push_back(*c);
  }
  return out;
}

// Indices as LZW data of code size 8 that never grows its codes: every index
// a 9-bit code, the table cleared before its codes would widen; in
// sub-blocks with their terminator.
TBytes EncodeLZW8(const TBytes& indices) {
  constexpr uint32_t kClear = 256, kEnd = 257;
  TBytes packed;
  uint32_t bits = 0;
  int held = 0;
  auto put = [&](uint32_t code) {
    bits |= code << held;
    held += 9;
    while (held >= 8) {
      packed.push_back(uint8_t(bits & 0xFF));
      bits >>= 8;
      held -= 8;
    }
  };
  put(kClear);
  size_t run = 0;
  for (uint8_t index : indices) {
    if (run == 250) {
      put(kClear);
      run = 0;
    }
    put(index);
    ++run;
  }
  put(kEnd);
  if (held > 0) packed.push_back(uint8_t(bits & 0xFF));
  TBytes out;
  out.reserve(packed.size() + packed.size() / 255 + 2);
  out.push_back(8);
  for (size_t i = 0; i < packed.size(); i += 255) {
    const size_t n = std::min<size_t>(255, packed.size() - i);
    out.push_back(uint8_t(n));
    out.insert(out.end(), packed.begin() + long(i), packed.begin() + long(i + n));
  }
  out.push_back(0);
  return out;
}

// The file with its first image's data written again with code size 8 when
// its code size lies above 8 (and within the longest LZW code); empty when
// it needs nothing, or when the walk finds no such image.
TBytes WithReadableCodeSize(const uint8_t* data, uint64_t size) {
  if (size < 13) return {};
  uint64_t at = 13;
  if (data[10] & 0x80) at += 3u * (2u << (data[10] & 7));
  while (at < size) {
    const uint8_t kind = data[at++];
    if (kind == 0x21) {
      if (at >= size) return {};
      ++at;  // the label
      if (!ReadSubBlocks(data, size, at, nullptr)) return {};
      continue;
    }
    if (kind != 0x2C || size - at < 10) return {};
    const int width = data[at + 4] | data[at + 5] << 8, height = data[at + 6] | data[at + 7] << 8;
    const uint8_t packed = data[at + 8];
    at += 9;
    if (packed & 0x80) at += 3u * (2u << (packed & 7));
    if (at >= size) return {};
    const int codeSize = data[at];
    if (codeSize <= 8 || codeSize > kMaxLZWBits) return {};
    CheckDecodedImageSize(kWhere, width, height, 8);
    const uint64_t dataStart = at++;
    TBytes lzw;
    ReadSubBlocks(data, size, at, &lzw);
    const TBytes indices = DecodeLZW(lzw, codeSize, size_t(width) * size_t(height));
    TBytes out(data, data + dataStart);
    const TBytes recoded = EncodeLZW8(indices);
    out.insert(out.end(), recoded.begin(), recoded.end());
    out.insert(out.end(), data + std::min(at, size), data + size);
    return out;
  }
  return {};
}

// The picture of a GIF is its logical screen, as viewers show it; a first
// frame that reaches past the screen (or a screen of no size) widens it, so
// that nothing of the frame is cut away.
struct TGifCanvas {
  int Width = 0, Height = 0;
};
TGifCanvas GifCanvas(int screenW, int screenH, int left, int top, int frameW, int frameH) {
  return {std::max(screenW, left + frameW), std::max(screenH, top + frameH)};
}

// Paints the canvas outside the frame with one palette entry that lets the
// picture behind show: the file's transparent entry, else an entry the frame
// does not use (a new one while the table has room), made transparent in the
// background's colour, so that a copy without transparency looks as before.
// When the frame uses all 256 entries, the picture becomes colour with an
// alpha plane. Outside a frame that covers the canvas nothing changes.
void ClearOutsideFrame(TBaseImage& img, const GifImageDesc& frame, int transparent, TPaletteEntry background) {
  TImageProperties& p = img.Properties;
  const size_t w = size_t(p.Width), h = size_t(p.Height);
  const size_t left = std::min(size_t(frame.Left), w), top = std::min(size_t(frame.Top), h);
  const size_t right = std::min(left + size_t(frame.Width), w), bottom = std::min(top + size_t(frame.Height), h);
  if (left == 0 && top == 0 && right == w && bottom == h) return;
  auto outside = [&](size_t x, size_t y) { return y < top || y >= bottom || x < left || x >= right; };
  int fill = transparent >= 0 && size_t(transparent) < img.Palette.size() ? transparent : -1;
  if (fill < 0) {
    bool used[256] = {};
    for (size_t y = top; y < bottom; ++y)
      for (size_t x = left; x < right; ++x) used[img.Pixels[y * w + x]] = true;
    for (size_t i = img.Palette.size(); i < 256 && fill < 0; ++i)
      if (!used[i]) fill = int(i);
    for (size_t i = 0; i < img.Palette.size() && fill < 0; ++i)
      if (!used[i]) fill = int(i);
    if (fill >= 0) {
      // Entries a smaller table lacks read as opaque black, as the PDF
      // image's colour table has them.
      if (size_t(fill) >= img.Palette.size()) img.Palette.resize(size_t(fill) + 1, TPaletteEntry{});
      background.Alpha = 0;
      img.Palette[size_t(fill)] = background;
    }
  }
  if (fill >= 0) {
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x)
        if (outside(x, y)) img.Pixels[y * w + x] = uint8_t(fill);
    return;
  }
  TBytes alpha(w * h, 255);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x)
      if (outside(x, y)) alpha[y * w + x] = 0;
  ExpandPaletteToRGB(img);
  SwapRedBlueBuffer(img.Pixels, p.Width, p.Height);
  img.Palette.clear();
  img.Alpha = std::move(alpha);
  p.ColorKind = ckRGBAlpha;
  p.HasAlpha = 1;
}

TBytes UnpackIndices(const TBaseImage& img) {
  const TImageProperties& p = img.Properties;
  size_t w = size_t(p.Width), h = size_t(p.Height), bpl = img.BytesPerLine();
  int bits = p.BitsPerPixel;
  TBytes out(w * h);
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* row = img.Pixels.data() + y * bpl;
    for (size_t x = 0; x < w; ++x) {
      size_t bit = x * size_t(bits);
      out[y * w + x] = uint8_t((row[bit / 8] >> (8 - bits - int(bit % 8))) & ((1 << bits) - 1));
    }
  }
  return out;
}

}  // namespace

bool TGIFImage::ReadInfoFromFile(const std::string& fileName, int page) {
  TFileStream f(fileName, TFileStream::fmOpenRead);
  return ReadInfoFromStream(f, page);
}

void TGIFImage::SkipExtensions(TStream& s) {
  for (;;) {
    uint8_t b = ReadByte(s);
    if (b == ',' || b == ';') {
      s.Seek(-1, TSeekOrigin::Current);
      return;
    }
    if (b != 0x21) continue;
    uint8_t label = ReadByte(s);
    if (label == 0x01) {
      uint8_t n = ReadByte(s);
      s.Seek(n, TSeekOrigin::Current);
      SkipSubBlocks(s);
    } else if (label == 0xF9) {
      uint8_t n = ReadByte(s);
      uint8_t block[256] = {};
      s.ReadBuffer(block, n);
      if (n >= 4) {
        HasTransparentColor = block[0] & 1;
        TransparentColor = block[3];
      }
      SkipSubBlocks(s);
    } else {
      SkipSubBlocks(s);
    }
  }
}

bool TGIFImage::ReadInfoFromStream(TStream& s, int page) {
  ReaderStream = &s;
  struct TClear {
    TStream*& r;
    ~TClear() { r = nullptr; }
  } clear{ReaderStream};
  TImageProperties& p = Properties;
  p.PageCount = 1;
  if (page == 0) page = 1;
  uint8_t sig[6];
  s.ReadBuffer(sig, 6);
  if ((sig[0] & 0xDF) == 'G' && (sig[1] & 0xDF) == 'I' && (sig[2] & 0xDF) == 'F') {
    p.FormatVersion = uint32_t((sig[3] - '0') * 10 + (sig[4] - '0'));
    p.ColorKind = ckPalette, p.SamplesPerPixel = 1, p.BitsPerSample = 8, p.BitsPerPixel = 8;
    p.Compression = icLZW;
    uint8_t screen[7];
    s.ReadBuffer(screen, 7);
    int screenW = screen[0] | screen[1] << 8, screenH = screen[2] | screen[3] << 8;
    p.Width = screenW, p.Height = screenH;
    if (screen[4] & 0x80) {
      p.BitsPerSample = uint8_t((screen[4] & 7) + 1);
      s.Seek(3 * (2 << (screen[4] & 7)), TSeekOrigin::Current);
    }
    SkipExtensions(s);
    uint8_t b = ReadByte(s);
    if (b == ',' && page == 1) {
      uint8_t d[9];
      s.ReadBuffer(d, 9);
      const int left = d[0] | d[1] << 8, top = d[2] | d[3] << 8;
      const int w = d[4] | d[5] << 8, h = d[6] | d[7] << 8;
      const TGifCanvas canvas = GifCanvas(screenW, screenH, left, top, w ? w : screenW, h ? h : screenH);
      p.Width = canvas.Width;
      p.Height = canvas.Height;
      p.LocalColorTable = (d[8] & 0x80) != 0;
      if (p.LocalColorTable) {
        switch (2 << (d[8] & 7)) {
          case 2: p.BitsPerSample = 1, p.ColorKind = ckGray; break;
          case 4: p.BitsPerSample = 2; break;
          case 16: p.BitsPerSample = 4; break;
          default: p.BitsPerSample = 8;
        }
      }
      p.Interlaced = (d[8] & 0x40) != 0;
      p.BitsPerPixel = uint8_t(p.SamplesPerPixel * p.BitsPerSample);
    }
  }
  if (p.BitsPerSample != 1 && p.BitsPerSample != 2 && p.BitsPerSample != 4 && p.BitsPerSample != 8)
    p.BitsPerSample = 8, p.BitsPerPixel = 8, p.SamplesPerPixel = 1;
  if (p.XResolution == 0) p.XResolution = 72;
  if (p.YResolution == 0) p.YResolution = 72;
  return true;
}

void TGIFImage::LoadFromBuffer(const uint8_t* buffer, int, uint64_t size) {
  const TBytes readable = WithReadableCodeSize(buffer, size);
  if (!readable.empty()) {
    buffer = readable.data();
    size = readable.size();
  }
  TGifSource src{buffer, size, 0};
  TGifReader r;
  int err = 0;
  r.gif = DGifOpen(&src, OnGifRead, &err);
  if (!r.gif) RaiseRasterError(kWhere, GifErrorText(err));
  GifFileType* gif = r.gif;
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) RaiseRasterError(kWhere, GifErrorText(gif->Error));
    if (type == TERMINATE_RECORD_TYPE) RaiseRasterError(kWhere, "The GIF file holds no image");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) RaiseRasterError(kWhere, GifErrorText(gif->Error));
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) RaiseRasterError(kWhere, GifErrorText(gif->Error));
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) RaiseRasterError(kWhere, GifErrorText(gif->Error));
    const GifImageDesc& desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0) RaiseRasterError(kWhere, "The GIF image has no pixels");
    const TGifCanvas canvas =
        GifCanvas(gif->SWidth, gif->SHeight, desc.Left, desc.Top, desc.Width, desc.Height);
    const int canvasW = canvas.Width, canvasH = canvas.Height;
    CheckDecodedImageSize(kWhere, canvasW, canvasH, 8);
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    TImageProperties& p = Properties;
    p = TImageProperties{};
    p.Width = canvasW, p.Height = canvasH;
    p.ColorKind = ckPalette, p.BitsPerSample = 8, p.SamplesPerPixel = 1, p.BitsPerPixel = 8;
    p.XResolution = p.YResolution = 72;
    p.Compression = icLZW;
    p.PageCount = 1;
    p.FormatVersion = 87;
    Palette.clear();
    if (map)
      for (int i = 0; i < map->ColorCount && i < 256; ++i)
        Palette.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    else
      Palette = {{0, 0, 0}, {255, 255, 255}};
    Pixels.assign(size_t(canvasW) * size_t(canvasH), 0);
    Alpha.clear();
    std::vector<GifPixelType> line(size_t(desc.Width));
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    auto putRow = [&](int row) {
      if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) RaiseRasterError(kWhere, GifErrorText(gif->Error));
      int y = desc.Top + row;
      if (y < 0 || y >= canvasH) return;
      for (int x = 0; x < desc.Width; ++x) {
        int cx = desc.Left + x;
        if (cx >= 0 && cx < canvasW) Pixels[size_t(y) * size_t(canvasW) + size_t(cx)] = line[size_t(x)];
      }
    };
    if (desc.Interlace) {
      for (int pass = 0; pass < 4; ++pass)
        for (int row = kStart[pass]; row < desc.Height; row += kStep[pass]) putRow(row);
    } else {
      for (int row = 0; row < desc.Height; ++row) putRow(row);
    }
    TPaletteEntry background;
    if (gif->SColorMap && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
      const GifColorType& c = gif->SColorMap->Colors[gif->SBackGroundColor];
      background = {c.Red, c.Green, c.Blue};
    }
    ClearOutsideFrame(*this, desc, transparent, background);
    HasTransparentColor = p.ColorKind == ckPalette && transparent >= 0 && size_t(transparent) < Palette.size();
    if (HasTransparentColor) {
      // The transparent entry as a colour, so a copy saved again keeps it;
      // the entry itself carries it, since another entry may share the colour.
      TPaletteEntry& e = Palette[size_t(transparent)];
      e.Alpha = 0;
      TransparentColor = uint32_t(e.Red) | uint32_t(e.Green) << 8 | uint32_t(e.Blue) << 16;
    }
    return;
  }
}

void TGIFImage::Assign(const TBaseImage& source) {
  TBMPImage::Assign(source);
  TImageProperties& p = Properties;
  if (p.ColorKind == ckGray) {
    p.ICCProfileLength = 0;
    p.ICCProfile.clear();
    if (p.BitsPerSample != 8) {
      Pixels = ExpandGrayTo8Bit(Pixels, p.Width, p.Height, p.BitsPerSample);
      p.BitsPerSample = p.BitsPerPixel = 8, p.SamplesPerPixel = 1;
    }
  }
}

std::string TGIFImage::EncodeGIF() {
  int depth = PrepareForBitmap();
  ApplyEmbeddedProfile(Cms);
  TImageProperties& p = Properties;
  if (p.Width > 65535 || p.Height > 65535) RaiseRasterError(kWhere, "The image is too large for a GIF file");
  TBytes indices;
  TPalette map;
  if (depth <= 8) {
    indices = UnpackIndices(*this);
    if (p.ColorKind == ckPalette) map = Palette;
    else
      for (int i = 0, n = 1 << depth; i < n; ++i) {
        uint8_t v = uint8_t(i * 255 / (n - 1));
        map.push_back({v, v, v});
      }
  } else {
    TBytes bgr(size_t(p.Width) * size_t(p.Height) * 3);
    for (int y = 0; y < p.Height; ++y)
      std::memcpy(bgr.data() + size_t(y) * size_t(p.Width) * 3, ScanLine(y), size_t(p.Width) * 3);
    map = BuildPalette(bgr, p.Width, p.Height, 256);
    indices = MapToPalette(bgr, p.Width, p.Height, map);
  }
  map.resize(std::min<size_t>(std::max<size_t>(map.size(), 2), 256));
  int bits = 1;
  while ((size_t(1) << bits) < map.size()) ++bits;
  std::vector<GifColorType> colors(size_t(1) << bits, GifColorType{0, 0, 0});
  for (size_t i = 0; i < map.size(); ++i) colors[i] = {map[i].Red, map[i].Green, map[i].Blue};
  int transparent = -1;
  // The entry the source keyed transparent, else the first of its colour.
  for (size_t i = 0; i < map.size() && p.ColorKind == ckPalette && depth <= 8; ++i)
    if (map[i].Alpha == 0) {
      transparent = int(i);
      break;
    }
  if (HasTransparentColor && transparent < 0) {
    TPaletteEntry t{uint8_t(TransparentColor & 255), uint8_t((TransparentColor >> 8) & 255),
                    uint8_t((TransparentColor >> 16) & 255)};
    for (size_t i = 0; i < map.size(); ++i)
      if (map[i] == t) {
        transparent = int(i);
        break;
      }
  }
  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, OnGifWrite, &err);
  if (!gif) RaiseRasterError(kWhere, GifErrorText(err));
  ColorMapObject* cmap = GifMakeMapObject(1 << bits, colors.data());
  bool ok = cmap != nullptr;
  if (ok && transparent >= 0) EGifSetGifVersion(gif, true);
  ok = ok && EGifPutScreenDesc(gif, p.Width, p.Height, bits, 0, cmap) == GIF_OK;
  if (ok && transparent >= 0) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    size_t n = EGifGCBToExtension(&gcb, ext);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext) == GIF_OK;
  }
  ok = ok && EGifPutImageDesc(gif, 0, 0, p.Width, p.Height, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < p.Height; ++y)
    ok = EGifPutLine(gif, indices.data() + size_t(y) * size_t(p.Width), p.Width) == GIF_OK;
  int failure = ok ? 0 : gif->Error;
  if (EGifCloseFile(gif, &err) != GIF_OK && ok) ok = false, failure = err;
  if (cmap) GifFreeMapObject(cmap);
  if (!ok) RaiseRasterError(kWhere, GifErrorText(failure));
  return out;
}

void TGIFImage::SaveToFile(const std::string& fileName, uint16_t) {
  std::string data = EncodeGIF();
  WriteImageFileAtomic(WithDefaultExtension(fileName, ".gif"), data);
}

}  // namespace pdfraster

/*
 * Moves the pixels of a TBaseImage about in memory: turning, flipping, mirroring, and cropping or
 * padding to another size. Turns and canvas changes build a second image and move its buffers into
 * the caller's image near the end, while flip and mirror work on the rows in place. Where the
 * alpha plane takes part, it is addressed separately, as one byte per pixel with Width bytes a
 * row. Exif orientation is undone by chaining these same operations.
 */
#include "pdf/raster/ImageGeometry_unit.h"

#include <algorithm>
#include <cstring>

#include "pdf/raster/ImageColorSpace_unit.h"
#include "pdf/raster/ImageTransform.h"

namespace pdfraster {

namespace {

// Pixels narrower than a byte are packed high bits first.
unsigned GetPacked(const uint8_t* row, size_t x, int bits) {
  // Example: with bits 2 and x 5, bit is 10, so the pixel lies in byte 1 and is shifted right by 8
  // - 2 - 2 = 4. Depths of 1, 2 and 4 divide 8, so such a pixel does not straddle two bytes.
  size_t bit = x * static_cast<size_t>(bits);
  return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

void SetPacked(uint8_t* row, size_t x, int bits, unsigned v) {
  size_t bit = x * static_cast<size_t>(bits);
  int shift = 8 - bits - static_cast<int>(bit % 8);
  // The mask limits the write to this pixel's bits, so its neighbours in the byte survive; bits 4
  // and x 0 give 0xF0.
  uint8_t mask = static_cast<uint8_t>(((1u << bits) - 1) << shift);
  row[bit / 8] = static_cast<uint8_t>((row[bit / 8] & ~mask) | ((v << shift) & mask));
}

bool Packed(int bpp) { return bpp == 1 || bpp == 2 || bpp == 4; }
bool Grouped(int bpp) { return bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32 || bpp == 48 || bpp == 64; }

// Moves pixel (sx, sy) of src to (dx, dy) of dst; both images share a depth.
class TPixelMover {
public:
  TPixelMover(const TBaseImage& src, TBaseImage& dst) : src_(src), dst_(dst), bpp_(src.Properties.BitsPerPixel) {}
  bool CanMove() const { return Packed(bpp_) || Grouped(bpp_); }
  void Move(size_t sx, size_t sy, size_t dx, size_t dy) {
    const uint8_t* s = src_.ScanLine(static_cast<int>(sy));
    uint8_t* d = dst_.ScanLine(static_cast<int>(dy));
    if (Packed(bpp_)) {
      SetPacked(d, dx, bpp_, GetPacked(s, sx, bpp_));
    } else {
      size_t n = static_cast<size_t>(bpp_) / 8;
      std::memcpy(d + dx * n, s + sx * n, n);
    }
  }

private:
  const TBaseImage& src_;
  TBaseImage& dst_;
  int bpp_;
};

// Tells whether the alpha plane must turn with the pixels: it has to be flagged, belong to neither
// a palette nor a colour-key image, and hold a byte for each pixel. When false, RotateImage keeps
// the plane it copied.
bool AlphaTurns(const TBaseImage& image) {
  const TImageProperties& p = image.Properties;
  return p.HasAlpha && !image.Alpha.empty() && p.ColorKind != ckPalette && !image.HasTransparentColor &&
         image.Alpha.size() >= static_cast<size_t>(p.Width) * static_cast<size_t>(p.Height);
}

// Guards the raw pointer arithmetic of the callers: their row loops have no bounds checks, so a
// short Pixels buffer has to raise before a row is touched.
void CheckPixels(const TBaseImage& image, std::string_view where) {
  const TImageProperties& p = image.Properties;
  CheckImageSize(where, p.Width, p.Height);
  if (image.Pixels.size() < image.BytesPerLine() * static_cast<size_t>(p.Height))
    RaiseRasterError(where, "The image has fewer pixel bytes than its size needs");
}

void MoveInto(TBaseImage& image, TBaseImage& result) {
  image.Properties = std::move(result.Properties);
  image.Pixels = std::move(result.Pixels);
  image.Alpha = std::move(result.Alpha);
  image.Palette = std::move(result.Palette);
  image.HasTransparentColor = result.HasTransparentColor;
  image.TransparentColor = result.TransparentColor;
}

enum class TPlace { Start, Centre, End };

struct TSpan {
  size_t src, dst, count;
};

// Gives a source start, a target start and a shared length, so cropping and padding use one copy
// loop. Centring 10 pixels in 4 gives {3, 0, 4}; centring 4 in 7 gives {0, 1, 4}, the odd spare
// pixel falling after the picture.
TSpan PlaceAxis(size_t o, size_t n, TPlace place) {
  size_t count = std::min(o, n);
  switch (place) {
    case TPlace::Start: return {0, 0, count};
    case TPlace::End: return n >= o ? TSpan{0, n - o, count} : TSpan{o - n, 0, count};
    case TPlace::Centre: return n < o ? TSpan{(o - n) / 2, 0, count} : TSpan{0, (n - o) / 2, count};
  }
  return {0, 0, count};
}

void AlignmentOf(int code, TPlace& h, TPlace& v) {
  using P = TPlace;
  switch (code) {
    case 1: h = P::End, v = P::End; break;
    case 2: h = P::Centre, v = P::Centre; break;
    case 3: h = P::Centre, v = P::Start; break;
    case 4: h = P::Centre, v = P::End; break;
    case 5: h = P::Start, v = P::Centre; break;
    case 6: h = P::End, v = P::Centre; break;
    case 7: h = P::Start, v = P::Start; break;
    case 8: h = P::End, v = P::Start; break;
    default: h = P::Start, v = P::End; break;
  }
}

}  // namespace

void RotateImage(TBaseImage& image, int angle) {
  if (angle != 90 && angle != -90 && angle != 180) return;
  CheckPixels(image, "RotateImage");
  const TImageProperties& p = image.Properties;
  const size_t w = static_cast<size_t>(p.Width), h = static_cast<size_t>(p.Height);
  TBaseImage result;
  result.Properties = p;
  result.Palette = image.Palette;
  result.HasTransparentColor = image.HasTransparentColor;
  result.TransparentColor = image.TransparentColor;
  result.Alpha = image.Alpha;
  // A quarter turn exchanges the axes and with them the resolutions. This must precede
  // AllocatePixels, so that the buffer gets the turned shape.
  if (angle != 180) {
    std::swap(result.Properties.Width, result.Properties.Height);
    std::swap(result.Properties.XResolution, result.Properties.YResolution);
  }
  result.AllocatePixels();
  TPixelMover mover(image, result);
  bool turnAlpha = AlphaTurns(image);
  if (turnAlpha) result.Alpha.assign(w * h, 0);
  const size_t newW = static_cast<size_t>(result.Properties.Width);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      size_t dx, dy;
      // With w 3 and h 2, the top left pixel (0, 0) goes to (1, 0), the top right of the result;
      // for -90 it goes to (0, 2), the bottom left.
      if (angle == 90) {
        dx = h - 1 - y, dy = x;
      } else if (angle == -90) {
        dx = y, dy = w - 1 - x;
      } else {
        dx = w - 1 - x, dy = h - 1 - y;
      }
      if (mover.CanMove()) mover.Move(x, y, dx, dy);
      if (turnAlpha) result.Alpha[dy * newW + dx] = image.Alpha[y * w + x];
    }
  MoveInto(image, result);
}

void FlipImage(TBaseImage& image) {
  CheckPixels(image, "FlipImage");
  const TImageProperties& p = image.Properties;
  const size_t bpl = image.BytesPerLine(), h = static_cast<size_t>(p.Height), w = static_cast<size_t>(p.Width);
  // Row y changes places with row h - 1 - y for the upper half only; going on to h would swap the
  // rows back. The middle row of an odd height stays put.
  for (size_t y = 0; y < h / 2; ++y)
    std::swap_ranges(image.Pixels.begin() + static_cast<ptrdiff_t>(y * bpl),
                     image.Pixels.begin() + static_cast<ptrdiff_t>((y + 1) * bpl),
                     image.Pixels.begin() + static_cast<ptrdiff_t>((h - 1 - y) * bpl));
  bool alphaKind = p.ColorKind == ckGrayAlpha || p.ColorKind == ckRGBAlpha;
  if (alphaKind && image.Alpha.size() >= w * h)
    for (size_t y = 0; y < h / 2; ++y)
      std::swap_ranges(image.Alpha.begin() + static_cast<ptrdiff_t>(y * w),
                       image.Alpha.begin() + static_cast<ptrdiff_t>((y + 1) * w),
                       image.Alpha.begin() + static_cast<ptrdiff_t>((h - 1 - y) * w));
}

void MirrorImage(TBaseImage& image) {
  CheckPixels(image, "MirrorImage");
  const TImageProperties& p = image.Properties;
  const size_t w = static_cast<size_t>(p.Width), h = static_cast<size_t>(p.Height);
  const int bpp = p.BitsPerPixel;
  // Each line is read from a copy, since writing pixel w - 1 - x in place would destroy pixels not
  // yet read. Padding bits stay as they were: at 1 bit and width 10, the last 6 bits of the second
  // byte are not written.
  TBytes row(image.BytesPerLine());
  for (size_t y = 0; y < h; ++y) {
    uint8_t* line = image.ScanLine(static_cast<int>(y));
    std::memcpy(row.data(), line, row.size());
    for (size_t x = 0; x < w; ++x) {
      if (Packed(bpp)) {
        SetPacked(line, w - 1 - x, bpp, GetPacked(row.data(), x, bpp));
      } else if (bpp % 8 == 0) {
        size_t n = static_cast<size_t>(bpp) / 8;
        std::memcpy(line + (w - 1 - x) * n, row.data() + x * n, n);
      }
    }
  }
  bool alphaKind = p.ColorKind == ckGrayAlpha || p.ColorKind == ckRGBAlpha;
  if (alphaKind && image.Alpha.size() >= w * h)
    for (size_t y = 0; y < h; ++y)
      std::reverse(image.Alpha.begin() + static_cast<ptrdiff_t>(y * w),
                   image.Alpha.begin() + static_cast<ptrdiff_t>((y + 1) * w));
}

void ExtendCanvas(int newWidth, int newHeight, int alignment, TBaseImage& image, const TCMSRecord& cms) {
  CheckImageSize("ExtendCanvas", newWidth, newHeight);
  // A live reference: after a conversion below, p reads the depth and kind which that conversion
  // left, and the checks, the fill and the copy rely on them.
  TImageProperties& p = image.Properties;
  bool backToBilevel = false;
  // Samples under 8 bits are widened so that a row can be copied as whole bytes from any column.
  if (p.BitsPerPixel < 8) {
    if (p.ColorKind == ckPalette || p.ColorKind == 2) ConvertColorSpace(image, "rgb8", cms);
    else if (p.ColorKind == ckGray || p.ColorKind == ckGrayAlpha) {
      ConvertColorSpace(image, "gray8", cms);
      backToBilevel = true;
    } else if (p.ColorKind == ckRGB || p.ColorKind == ckRGBAlpha) ConvertColorSpace(image, "rgb8", cms);
    else if (p.ColorKind == ckCMYK) ConvertColorSpace(image, "cmyk8", cms);
  }
  CheckPixels(image, "ExtendCanvas");
  if (p.BitsPerPixel % 8 != 0)
    RaiseRasterError("ExtendCanvas", "Unsupported pixel depth " + std::to_string(p.BitsPerPixel));

  TBaseImage canvas;
  canvas.Properties = p;
  canvas.Palette = image.Palette;
  canvas.HasTransparentColor = image.HasTransparentColor;
  canvas.TransparentColor = image.TransparentColor;
  canvas.Properties.Width = newWidth;
  canvas.Properties.Height = newHeight;
  canvas.AllocatePixels();

  // The buffer is filled bytewise, so white must be one repeated byte: 255 also makes 0xFFFF of a
  // 16-bit sample, and for a palette image the byte is the index found for white.
  uint8_t fill = 255;
  if (p.ColorKind == ckCMYK) fill = 0;
  else if (p.ColorKind == ckPalette) fill = FindPaletteColor(image.Palette, 255, 255, 255);
  else if ((p.ColorKind == ckGray || p.ColorKind == ckGrayAlpha) && (p.Flags & pfMinIsWhite)) fill = 0;
  std::fill(canvas.Pixels.begin(), canvas.Pixels.end(), fill);

  TPlace hp, vp;
  AlignmentOf(alignment, hp, vp);
  const size_t ow = static_cast<size_t>(p.Width), oh = static_cast<size_t>(p.Height);
  const size_t nw = static_cast<size_t>(newWidth), nh = static_cast<size_t>(newHeight);
  TSpan hs = PlaceAxis(ow, nw, hp), vs = PlaceAxis(oh, nh, vp);
  const size_t bytes = static_cast<size_t>(p.BitsPerPixel) / 8;
  for (size_t r = 0; r < vs.count; ++r) {
    const uint8_t* s = image.ScanLine(static_cast<int>(vs.src + r)) + hs.src * bytes;
    uint8_t* d = canvas.ScanLine(static_cast<int>(vs.dst + r)) + hs.dst * bytes;
    std::memcpy(d, s, hs.count * bytes);
  }
  if (!image.Alpha.empty()) {
    // The added area is opaque. A plane too short for the old size is not copied, which leaves the
    // whole new plane at 255.
    canvas.Alpha.assign(nw * nh, 255);
    if (image.Alpha.size() >= ow * oh)
      for (size_t r = 0; r < vs.count; ++r)
        std::memcpy(&canvas.Alpha[(vs.dst + r) * nw + hs.dst], &image.Alpha[(vs.src + r) * ow + hs.src], hs.count);
  }
  if (backToBilevel) ApplyTransformStep(canvas, ThresholdStep(128), cms);
  // Read before MoveInto, because p refers to image.Properties and would afterwards show the
  // canvas's values.
  const float xres = p.XResolution, yres = p.YResolution;
  MoveInto(image, canvas);
  image.Properties.XResolution = xres;
  image.Properties.YResolution = yres;
}

void ApplyExifOrientation(TBaseImage& image) {
  switch (image.Properties.Orientation) {
    case 2: MirrorImage(image); break;
    case 3: RotateImage(image, 180); break;
    case 4: FlipImage(image); break;
    case 5:  // transposed: the quarter turn leaves it mirrored
      // The turn sends (x, y) to (h - 1 - y, x), and the mirror over the new width h makes that
      // (y, x), a plain transpose.
      RotateImage(image, 90);
      MirrorImage(image);
      break;
    case 6: RotateImage(image, 90); break;
    case 7:  // transversed: the quarter turn leaves it upside down
      // Here (h - 1 - y, x) is flipped over the new height w and becomes (h - 1 - y, w - 1 - x),
      // the transpose over the other diagonal.
      RotateImage(image, 90);
      FlipImage(image);
      break;
    case 8: RotateImage(image, -90); break;
    default: break;
  }
  image.Properties.Orientation = 0;
}

}  // namespace pdfraster

/*
 * Converts a whole image in place from one colour layout to another, chosen by a target word.
 * ConvertColorSpace first has the image apply its embedded profile, then wraps it in a TConversion
 * and hands it to the routine for that word. The gray, RGB and CMYK routines pick a pixel
 * converter by the image's present kind and depth, replace the pixel buffer and then write
 * matching properties. The indexed words lead to ReduceToPalette, which calls ConvertColorSpace
 * again with "rgb8"; that word does not lead back to the palette work, so the recursion ends
 * there.
 */
#include "pdf/raster/ImageColorSpace_unit.h"

#include <cstring>

#include "pdf/raster/ColorConversion_unit.h"
#include "pdf/raster/ColorQuantize_unit.h"

namespace pdfraster {

namespace {

bool IsGray(uint32_t k) { return k == ckGray || k == ckGrayAlpha; }
bool IsRGB(uint32_t k) { return k == ckRGB || k == ckRGBAlpha; }

// Holds references, not copies: the image and the colour settings must outlive it, and its steps
// change the caller's image directly.
class TConversion {
public:
  TConversion(TBaseImage& image, const TCMSRecord& cms) : img_(image), p_(image.Properties), cms_(cms) {}

  // These tests read the properties afresh at each call, so after GrayTo8 or Result they describe
  // the new layout, not the one the conversion started from.
  uint32_t kind() const { return p_.ColorKind; }
  int bits() const { return p_.BitsPerSample; }
  bool gray() const { return IsGray(kind()); }
  bool rgb() const { return IsRGB(kind()); }
  bool cmyk() const { return kind() == ckCMYK; }
  bool palette() const { return kind() == ckPalette; }

  // Palette indices to blue, green, red bytes.
  void Expand() {
    // Other kinds pass untouched, which lets the routines below call Expand without testing first.
    if (!palette()) return;
    ExpandPaletteToRGB(img_);
    SwapRedBlueBuffer(img_.Pixels, p_.Width, p_.Height);
  }
  // Palette indices to red, green, blue bytes (for routines that read RGB).
  void ExpandRGBOrder() { ExpandPaletteToRGB(img_); }
  // Makes zero mean black. Taking 255 - b byte by byte also suits packed samples: the 4-bit pair 2
  // and 15 (0x2F) becomes 13 and 0 (0xD0). Clearing the flag keeps a second call from turning the
  // picture back into its negative.
  void Uninvert() {
    if (gray() && bits() <= 8 && (p_.Flags & pfMinIsWhite)) {
      for (auto& b : img_.Pixels) b = static_cast<uint8_t>(255 - b);
      p_.Flags &= static_cast<uint16_t>(~pfMinIsWhite);
    }
  }
  void GrayTo8() {
    img_.Pixels = ExpandGrayTo8Bit(img_.Pixels, p_.Width, p_.Height, p_.BitsPerSample);
    p_.BitsPerSample = p_.BitsPerPixel = 8;
  }
  // Replaces the pixels but leaves the properties as they were. A Result call must follow, or the
  // new buffer would be read with the old depth and sample count.
  void Apply(TBytes (*routine)(const TBytes&, int, int, const TCMSRecord&)) {
    img_.Pixels = routine(img_.Pixels, p_.Width, p_.Height, cms_);
  }
  // BitsPerPixel is derived, so 16-bit CMYK gets 16 * 4 = 64. Flags, alpha and palette stay as
  // they are.
  void Result(int bitsPerSample, int samples, uint32_t colorKind) {
    p_.BitsPerSample = static_cast<uint8_t>(bitsPerSample);
    p_.SamplesPerPixel = static_cast<uint8_t>(samples);
    p_.BitsPerPixel = static_cast<uint8_t>(bitsPerSample * samples);
    p_.ColorKind = colorKind;
  }

  TBaseImage& img_;
  TImageProperties& p_;
  const TCMSRecord& cms_;
};

// Keeps the depth where it can: gray returns at once, 16-bit CMYK and RGB become 16-bit gray,
// other handled input 8-bit gray. A kind without a converter returns before Result, so the
// properties still fit the unchanged pixels.
void ToGray(TConversion& c) {
  if (c.gray()) return;
  if (c.cmyk() && c.bits() == 16) {
    c.Apply(CMYK16ToGray16);
    return c.Result(16, 1, ckGray);
  }
  if (c.cmyk()) c.Apply(CMYKToGray);
  else if (c.rgb() && c.bits() == 16) {
    c.Apply(BGR16ToGray16);
    return c.Result(16, 1, ckGray);
  } else if (c.rgb()) c.Apply(BGRToGray);
  else if (c.palette()) {
    // RGBToGray reads red first, so the swap that Expand makes is left out.
    c.ExpandRGBOrder();
    c.Apply(RGBToGray);
  } else return;
  c.Result(8, 1, ckGray);
}

void ToGray8(TConversion& c) {
  // The order matters: TransparentColorToAlpha acts only on 8-bit ckRGB pixels, so a palette is
  // expanded before it, and the transparent colour can no longer be matched once the pixels are
  // gray.
  c.Expand();
  TransparentColorToAlpha(c.img_);
  if (c.gray() && c.bits() == 8) return;
  if (c.gray() && c.bits() < 8) c.GrayTo8();
  else if (c.gray() && c.bits() == 16) c.Apply(Gray16ToGray8);
  else if (c.cmyk() && c.bits() == 8) c.Apply(CMYKToGray);
  else if (c.cmyk() && c.bits() == 16) c.Apply(CMYK16ToGray);
  else if (c.rgb() && c.bits() == 8) c.Apply(BGRToGray);
  else if (c.rgb() && c.bits() == 16) c.Apply(BGR16ToGray);
  else return;
  c.Result(8, 1, ckGray);
}

void ToGray16(TConversion& c) {
  c.Expand();
  TransparentColorToAlpha(c.img_);
  if (c.gray() && c.bits() == 16) return;
  if (c.gray()) {
    c.GrayTo8();
    c.Apply(Gray8ToGray16);
  } else if (c.cmyk() && c.bits() == 8) c.Apply(CMYKToGray16);
  else if (c.cmyk() && c.bits() == 16) c.Apply(CMYK16ToGray16);
  else if (c.rgb() && c.bits() == 8) c.Apply(BGRToGray16);
  else if (c.rgb() && c.bits() == 16) c.Apply(BGR16ToGray16);
  else return;
  c.Result(16, 1, ckGray);
}

void ToRGB(TConversion& c) {
  if (c.rgb()) return;
  int bits = 8;
  if (c.cmyk() && c.bits() == 16) {
    c.Apply(CMYK16ToBGR16);
    bits = 16;
  } else if (c.cmyk()) c.Apply(CMYKToBGR);
  else if (c.gray() && c.bits() <= 8) {
    // Must happen while the image is still gray: Uninvert ignores other kinds, so after Result the
    // picture would stay a negative with its flag set.
    c.Uninvert();
    c.GrayTo8();
    c.Apply(GrayToRGB);
  } else if (c.gray() && c.bits() == 16) {
    c.Apply(Gray16ToRGB16);
    bits = 16;
  } else if (c.palette()) c.Expand();
  else return;
  c.Result(bits, 3, ckRGB);
}

void ToRGB8(TConversion& c) {
  c.Expand();
  TransparentColorToAlpha(c.img_);
  if (c.rgb() && c.bits() == 8) return;
  if (c.rgb() && c.bits() == 16) c.Apply(RGB16ToRGB8);
  else if (c.cmyk() && c.bits() == 8) c.Apply(CMYKToBGR);
  else if (c.cmyk() && c.bits() == 16) {
    // Goes down to 8-bit CMYK first, so that both CMYK depths end in the same CMYKToBGR step.
    c.Apply(CMYK16ToCMYK8);
    c.Apply(CMYKToBGR);
  } else if (c.gray() && c.bits() <= 8) {
    c.Uninvert();
    c.GrayTo8();
    c.Apply(GrayToRGB);
  } else if (c.gray() && c.bits() == 16) {
    c.GrayTo8();
    c.Apply(GrayToRGB);
  } else if (!c.rgb()) return;
  c.Result(8, 3, ckRGB);
}

void ToRGB16(TConversion& c) {
  c.Expand();
  TransparentColorToAlpha(c.img_);
  if (c.rgb() && c.bits() == 16) return;
  if (c.rgb() && c.bits() == 8) c.Apply(RGB8ToRGB16);
  else if (c.cmyk() && c.bits() == 8) c.Apply(CMYKToBGR16);
  else if (c.cmyk() && c.bits() == 16) c.Apply(CMYK16ToBGR16);
  else if (c.gray() && c.bits() <= 8) {
    c.Uninvert();
    c.GrayTo8();
    c.Apply(GrayToRGB16);
  } else if (c.gray() && c.bits() == 16) c.Apply(Gray16ToRGB16);
  else return;
  c.Result(16, 3, ckRGB);
}

void ToCMYK8(TConversion& c) {
  c.Expand();
  TransparentColorToAlpha(c.img_);
  if (c.cmyk() && c.bits() == 8) return;
  if (c.rgb() && c.bits() == 8) c.Apply(BGRToCMYK);
  else if (c.rgb() && c.bits() == 16) c.Apply(BGR16ToCMYK);
  else if (c.gray() && c.bits() <= 8) {
    c.Uninvert();
    c.GrayTo8();
    c.Apply(GrayToCMYK);
  } else if (c.gray() && c.bits() == 16) c.Apply(Gray16ToCMYK);
  else if (c.cmyk() && c.bits() == 16) c.Apply(CMYK16ToCMYK8);
  else return;
  c.Result(8, 4, ckCMYK);
}

void ToCMYK16(TConversion& c) {
  c.Expand();
  TransparentColorToAlpha(c.img_);
  if (c.cmyk() && c.bits() == 16) return;
  if (c.cmyk() && c.bits() == 8) c.Apply(CMYK8ToCMYK16);
  else if (c.rgb() && c.bits() == 8) c.Apply(BGRToCMYK16);
  else if (c.rgb() && c.bits() == 16) c.Apply(BGR16ToCMYK16);
  else if (c.gray() && c.bits() <= 8) {
    c.Uninvert();
    c.GrayTo8();
    c.Apply(GrayToCMYK16);
  } else if (c.gray() && c.bits() == 16) c.Apply(Gray16ToCMYK16);
  else return;
  c.Result(16, 4, ckCMYK);
}

// Unlike ToCMYK8, this keeps 16-bit RGB and gray at 16 bits and returns CMYK of either depth
// unchanged.
void ToCMYK(TConversion& c) {
  if (c.cmyk()) return;
  int bits = 8;
  if (c.rgb() && c.bits() == 8) c.Apply(BGRToCMYK);
  else if (c.rgb() && c.bits() == 16) {
    c.Apply(BGR16ToCMYK16);
    bits = 16;
  } else if (c.gray() && c.bits() <= 8) {
    c.Uninvert();
    c.GrayTo8();
    c.Apply(GrayToCMYK);
  } else if (c.gray() && c.bits() == 16) {
    c.Apply(Gray16ToCMYK16);
    bits = 16;
  } else if (c.palette()) {
    c.ExpandRGBOrder();
    c.Apply(RGBToCMYK);
  } else return;
  c.Result(bits, 4, ckCMYK);
}

// An image already indexed at the wanted depth keeps its palette. A 4-bit one asked for 8 bits
// goes through RGB and gets a new palette.
void ToIndexed(TConversion& c, int bits) {
  if ((c.kind() == ckPalette || c.kind() == 2) && c.bits() == bits) return;
  ReduceToPalette(c.img_, bits == 4 ? 16 : 256, c.cms_);
}

}  // namespace

void ConvertColorSpace(TBaseImage& image, std::string_view target, const TCMSRecord& cms) {
  // Comes ahead of the early returns in the routines, so an image already in the target layout has
  // its profile handled too.
  image.ApplyEmbeddedProfile(cms);
  TConversion c(image, cms);
  if (target == "gray") ToGray(c);
  else if (target == "gray8") ToGray8(c);
  else if (target == "gray16") ToGray16(c);
  else if (target == "indexed16") ToIndexed(c, 4);
  else if (target == "indexed256") ToIndexed(c, 8);
  else if (target == "rgb") ToRGB(c);
  else if (target == "rgb8") ToRGB8(c);
  else if (target == "rgb16") ToRGB16(c);
  else if (target == "cmyk8") ToCMYK8(c);
  else if (target == "cmyk16") ToCMYK16(c);
  else if (target == "cmyk") ToCMYK(c);
}

// TransparentColor holds red in its low byte: 0xFF8000 means blue 255, green 128, red 0. The plane
// made here replaces an earlier one, and clearing HasTransparentColor makes a second call return
// at once.
void TransparentColorToAlpha(TBaseImage& image) {
  TImageProperties& p = image.Properties;
  if (!image.HasTransparentColor || p.ColorKind != ckRGB || p.BitsPerSample != 8) return;
  const uint8_t red = image.TransparentColor & 0xff, green = (image.TransparentColor >> 8) & 0xff,
                blue = (image.TransparentColor >> 16) & 0xff;
  // Negative sizes count as zero, and a short pixel buffer lowers the count, so the loop stays
  // inside the buffer.
  size_t n = static_cast<size_t>(std::max(p.Width, 0)) * static_cast<size_t>(std::max(p.Height, 0));
  n = std::min(n, image.Pixels.size() / 3);
  TBytes alpha(n, 255);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* px = &image.Pixels[3 * i];  // blue, green, red
    if (px[0] == blue && px[1] == green && px[2] == red) alpha[i] = 0;
  }
  image.Alpha = std::move(alpha);
  image.HasTransparentColor = false;
  p.HasAlpha = 1;
}

void ReduceToPalette(TBaseImage& image, int colors, const TCMSRecord& cms) {
  ConvertColorSpace(image, "rgb8", cms);
  TImageProperties& p = image.Properties;
  // ConvertColorSpace returns silently for a kind it has no converter for, so the outcome is
  // checked before the pixels are read as three bytes each.
  if (p.ColorKind != ckRGB && p.ColorKind != ckRGBAlpha) RaiseRasterError("ReduceToPalette", "The image cannot be reduced to a palette");
  size_t w = size_t(p.Width), h = size_t(p.Height), bpl = image.BytesPerLine();
  TBytes bgr(w * h * 3);
  // Source rows lie BytesPerLine apart, while the palette routines get rows of exactly w * 3
  // bytes; copying row by row drops any padding.
  for (size_t y = 0; y < h; ++y) std::memcpy(bgr.data() + y * w * 3, image.Pixels.data() + y * bpl, w * 3);
  const bool sixteen = colors == 16;
  TPalette palette = sixteen ? CreateStandard16ColorPalette() : BuildPalette(bgr, p.Width, p.Height, 256);
  TBytes indices = MapToPalette(bgr, p.Width, p.Height, palette);
  bgr.clear();
  if (sixteen) {
    // Two pixels share a byte, the left one in the high half: indices 3 and 10 give 0x3A. A width
    // of 5 takes (5 + 1) / 2 = 3 bytes a row, and the last low half stays 0.
    size_t row = (w + 1) / 2;
    TBytes packed(row * h, 0);
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) packed[y * row + x / 2] |= uint8_t((indices[y * w + x] & 15) << ((x & 1) ? 0 : 4));
    image.Pixels = std::move(packed);
  } else {
    image.Pixels = std::move(indices);
  }
  image.Palette = std::move(palette);
  // Transparency is lost here, including an alpha plane that the "rgb8" step has just made from a
  // transparent colour.
  image.Alpha.clear();
  p.HasAlpha = 0;
  image.HasTransparentColor = false;
  p.ColorKind = ckPalette;
  p.BitsPerSample = p.BitsPerPixel = sixteen ? 4 : 8;
  p.SamplesPerPixel = 1;
}

}  // namespace pdfraster

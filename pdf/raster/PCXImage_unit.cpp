/*
 * Encodes an image as a run-length coded PCX file in memory and writes it out in one go. TPCXImage
 * first reduces 16-bit samples in place, then lends itself to a TPCXGraphic, which builds the
 * header, encodes row after row plane by plane, and fills the closing palette block. The parts
 * gather in file_, which each encoding starts afresh, and TPCXFile puts them in file order. The
 * image must be set before encoding and stay alive until it ends.
 */
#include "pdf/raster/PCXImage_unit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/raster/ImageFileBase_unit.h"

namespace pdfraster {

namespace {
// Stores the low 16 bits with the low byte first, as PCX header fields need: 300 becomes 44, 1.
void Put16(uint8_t* p, int v) {
  p[0] = uint8_t(v & 255);
  p[1] = uint8_t((v >> 8) & 255);
}
}  // namespace

// BitsTimesPlanes must be set by now: the palette block follows the data for 1 and 8 bits per
// pixel, while 4-plane and 24-bit files end with the data.
void TPCXFile::WriteToStream(TStream& stream) const {
  stream.WriteBuffer(Header, 128);
  if (!Data.empty()) stream.WriteBuffer(Data.data(), int64_t(Data.size()));
  if (BitsTimesPlanes == 1 || BitsTimesPlanes == 8) stream.WriteBuffer(PaletteBlock, 769);
}

void TPCXGraphic::EncodeLine(const uint8_t* data, size_t n) {
  TBytes& out = file_.Data;
  // A byte of 0xC0 or more would be read as a run count, so it goes out as a run of one: 0xC5
  // becomes 0xC1 0xC5.
  auto single = [&](uint8_t b) {
    if (b >= 0xC0) out.push_back(0xC1);
    out.push_back(b);
  };
  // Without this, data[n - 1] below would read outside the line.
  if (n == 0) return;
  size_t i = 0;
  while (i + 1 < n) {
    // A run among bytes 0 .. n-2; the last byte always stands alone.
    size_t run = 1;
    while (i + run < n - 1 && run < 15 && data[i + run] == data[i]) ++run;
    // Four bytes 5 5 5 5 give a run over the first three, 0xC3 0x05, and then a lone 0x05.
    if (run >= 2) {
      out.push_back(uint8_t(0xC0 + run));
      out.push_back(data[i]);
    } else {
      single(data[i]);
    }
    i += run;
  }
  single(data[n - 1]);
}

std::string TPCXGraphic::Encode() {
  if (!image_ || image_->Properties.Width <= 0 || image_->Properties.Height <= 0) pdfbase::RaiseError("The bitmap is empty");
  const TBaseImage& img = *image_;
  const TImageProperties& p = img.Properties;
  size_t w = size_t(p.Width), h = size_t(p.Height), bpl = img.BytesPerLine();
  // The row loop reads bpl * h bytes without further checks.
  if (img.Pixels.size() < bpl * h) RaiseRasterError("TPCXGraphic", "The image has fewer pixels than its size");
  int bitsPerPlane = 8, planes = 3;
  size_t lineBytes = p.BitsPerPixel == 24 ? w : bpl;
  if (p.BitsPerPixel == 1) bitsPerPlane = 1, planes = 1, lineBytes = bpl;
  else if (p.BitsPerPixel == 4) bitsPerPlane = 1, planes = 4, lineBytes = (w + 7) / 8;
  else if (p.BitsPerPixel == 8) planes = 1, lineBytes = bpl;
  // Width and height are stored less one, so 65536 still fits 16 bits; the line length is stored
  // as it is and must stay below that.
  if (w > 65536 || h > 65536 || lineBytes > 65535) RaiseRasterError("TPCXGraphic", "The image is too large for a PCX file");
  // Clears the lines of an earlier encoding and zeroes the header fields not set below.
  file_ = TPCXFile{};
  uint8_t* hd = file_.Header;
  hd[0] = 10;
  hd[1] = planes == 4 ? 2 : 5;
  hd[2] = 1;
  hd[3] = uint8_t(bitsPerPlane);
  // The header holds the last column and row, not the size: a width of 100 is stored as 99,
  // counted from the zero left in the first corner's fields.
  Put16(hd + 8, int(w) - 1);
  Put16(hd + 10, int(h) - 1);
  Put16(hd + 12, int(std::lround(p.XResolution)));
  Put16(hd + 14, int(std::lround(p.YResolution)));
  // The header palette serves readers of 16-colour and bilevel files: the
  // image's own colours when it has them (the standard palette would show
  // other colours), black and white for bilevel gray.
  TPalette head;
  if (planes == 4 && p.ColorKind != ckGray) head = img.Palette.empty() ? CreateStandard16ColorPalette() : img.Palette;
  if (p.BitsPerPixel == 1) head = p.ColorKind == ckGray || img.Palette.empty() ? TPalette{{0, 0, 0}, {255, 255, 255}} : img.Palette;
  // The header has room for 16 entries of three bytes, from byte 16 to byte 63.
  head.resize(std::min<size_t>(head.size(), 16));
  for (size_t i = 0; i < head.size(); ++i) {
    hd[16 + 3 * i] = head[i].Red;
    hd[17 + 3 * i] = head[i].Green;
    hd[18 + 3 * i] = head[i].Blue;
  }
  hd[65] = uint8_t(planes);
  Put16(hd + 66, int(lineBytes));
  Put16(hd + 68, p.ColorKind == ckGray ? 2 : 1);
  file_.BitsTimesPlanes = bitsPerPlane * planes;
  TBytes plane(lineBytes);
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* row = img.Pixels.data() + y * bpl;
    if (planes == 1) {
      EncodeLine(row, lineBytes);
    } else if (planes == 4) {
      // Plane p holds bit p of the index, as readers expect.
      for (int bit = 0; bit < 4; ++bit) {
        std::fill(plane.begin(), plane.end(), 0);
        for (size_t x = 0; x < w; ++x) {
          // The left pixel of each pair sits in the high four bits.
          uint8_t index = (x & 1) ? (row[x / 2] & 15) : (row[x / 2] >> 4);
          // Pixel 10 sets 0x80 >> 2 = 0x20 in byte 1.
          if (index & (1 << bit)) plane[x / 8] |= uint8_t(0x80 >> (x % 8));
        }
        EncodeLine(plane.data(), lineBytes);
      }
    } else {
      // Three planes red, green, blue from blue-green-red pixels.
      size_t step = p.BitsPerPixel >= 24 ? p.BitsPerPixel / 8 : 3;
      for (int c = 2; c >= 0; --c) {
        std::fill(plane.begin(), plane.end(), 0);
        // The bound on bpl keeps the read inside the row; plane bytes it does not reach stay zero.
        for (size_t x = 0; x < lineBytes && x * step + size_t(c) < bpl; ++x) plane[x] = row[x * step + size_t(c)];
        EncodeLine(plane.data(), lineBytes);
      }
    }
  }
  if (file_.BitsTimesPlanes == 1 || file_.BitsTimesPlanes == 8) {
    file_.PaletteBlock[0] = 12;
    // Palette entries past the count or the image's own palette remain black from the zeroed
    // block.
    size_t count = file_.BitsTimesPlanes == 1 ? 2 : 256;
    for (size_t i = 0; i < 256; ++i) {
      uint8_t* e = file_.PaletteBlock + 1 + 3 * i;
      // A bilevel gray image's two entries are black and white, not the
      // first two steps of the ramp.
      if (p.ColorKind == ckGray && count == 2) e[0] = e[1] = e[2] = i == 1 ? 255 : 0;
      else if (p.ColorKind == ckGray) e[0] = e[1] = e[2] = uint8_t(i);
      else if (i < count && i < img.Palette.size())
        e[0] = img.Palette[i].Red, e[1] = img.Palette[i].Green, e[2] = img.Palette[i].Blue;
    }
  }
  TMemoryStream s;
  file_.WriteToStream(s);
  // The stream has its own copy by now, so the encoded lines are released; header and palette
  // block stay in file_.
  file_.Data.clear();
  file_.Data.shrink_to_fit();
  return s.Bytes();
}

// Encoding finishes before the writer is called, so an image that cannot be encoded raises without
// a file being started.
void TPCXGraphic::SaveToFile(const std::string& fileName) { WriteImageFileAtomic(fileName, Encode()); }

void TPCXImage::Assign(const TBaseImage& source) { AssignForRGBWriter(*this, source, Cms); }

// Changes this image when its samples are 16-bit: pixels and sample facts are replaced together,
// because Encode takes its row layout from them.
void TPCXImage::SaveToFile(const std::string& fileName, uint16_t) {
  // PCX has no 16-bit samples.
  TImageProperties& p = Properties;
  if ((p.ColorKind == ckRGB || p.ColorKind == ckRGBAlpha) && p.BitsPerSample == 16) {
    Pixels = RGB16ToRGB8(Pixels, p.Width, p.Height, Cms);
    p.BitsPerSample = 8, p.BitsPerPixel = 24, p.SamplesPerPixel = 3;
  } else if (p.ColorKind == ckGray && p.BitsPerSample == 16) {
    Pixels = ExpandGrayTo8Bit(Pixels, p.Width, p.Height, 16);
    p.BitsPerSample = p.BitsPerPixel = 8;
  }
  TPCXGraphic g;
  g.SetImage(this);
  g.SaveToFile(WithDefaultExtension(fileName, ".pcx"));
}

}  // namespace pdfraster

#pragma once
// Windows bitmap files (our own codec: core, info and V3/V4/V5 headers, 1 to
// 32 bits, RLE4/RLE8, bit fields with their alpha mask, bottom-up and
// top-down rows) and metafile pictures (EMF, WMF) drawn into a bitmap.
#include <string>

#include "pdf/raster/BaseImage_unit.h"

namespace pdfraster {

class TBMPImage : public TBaseImage {
public:
  // Colour settings of the conversions a copy or a save makes.
  TCMSRecord Cms;

  void Assign(const TBaseImage& source) override;
  void LoadFromFilePage(const std::string& fileName, int page) override;
  void LoadFromBuffer(const uint8_t* buffer, int page, uint64_t size) override;
  void SaveToFile(const std::string& fileName, uint16_t compression) override;
  std::unique_ptr<TMemoryStream> SaveToMemoryStream(uint16_t compression) override;
  bool ReadInfoFromFile(const std::string& fileName, int page) override;
  std::string GetFormatName() const override { return "bmp"; }

  // The whole file in memory; the writer of SaveToFile.
  std::string EncodeBitmap();

protected:
  // Brings the image into a form a bitmap holds: CMYK to RGB, 16-bit samples
  // to 8, 2-bit samples to bytes. Returns the bitmap depth (1, 4, 8, 24, 32).
  int PrepareForBitmap();
};

// False when a bitmap file's header names a form this codec does not decode
// (a depth, a compression, an OS/2 coding of its own); true for every other
// file, a damaged one too, whose reading then says what is wrong.
bool BitmapFormIsRead(const uint8_t* data, uint64_t size);

// The monochrome rule shared by the bitmap readers: a 1-bit image whose first
// two palette entries are white and black is inverted and loses its palette;
// black and white is kept without a palette; any other pair becomes a 4-bit
// palette image over the same two entries.
void NormalizeMonochromePalette(TBaseImage& image);
// 1-bit indices become 4-bit ones over the same table (entries and their
// alpha kept): the model holds no 1-bit palette images.
void PromoteOneBitPalette(TBaseImage& image);

}  // namespace pdfraster

#pragma once
// GIF files through giflib: the header facts are read by our own walk, the
// first frame is decoded into an 8-bit palette image, and writing reduces
// the picture to at most 256 colours.
#include <string>

#include "pdf/raster/BMPImage_unit.h"

namespace pdfraster {

class TGIFImage : public TBMPImage {
public:
  void Assign(const TBaseImage& source) override;
  void LoadFromBuffer(const uint8_t* buffer, int page, uint64_t size) override;
  void SaveToFile(const std::string& fileName, uint16_t compression) override;
  bool ReadInfoFromFile(const std::string& fileName, int page) override;
  bool ReadInfoFromStream(TStream& stream, int page) override;
  std::string GetFormatName() const override { return "gif"; }

  // The whole file in memory; the writer of SaveToFile.
  std::string EncodeGIF();

private:
  void SkipExtensions(TStream& stream);
};

}  // namespace pdfraster

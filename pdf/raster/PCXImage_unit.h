#pragma once
// PCX output: bilevel, 16-colour, 256-colour and 24-bit files with run-length
// encoding. There is no PCX reader.
#include <string>

#include "pdf/raster/BaseImage_unit.h"

namespace pdfraster {

class TPCXFile {
public:
  uint8_t Header[128] = {};
  TBytes Data;
  uint8_t PaletteBlock[769] = {};
  int BitsTimesPlanes = 0;
  void WriteToStream(TStream& stream) const;
};

class TPCXGraphic {
public:
  void SetImage(const TBaseImage* image) { image_ = image; }
  // Raises "The bitmap is empty" for an image without width or height.
  void SaveToFile(const std::string& fileName);
  // The whole file in memory.
  std::string Encode();
  // Appends the run-length form of one plane line.
  void EncodeLine(const uint8_t* data, size_t count);
  // A seam for tests: the file as encoded, to compare with the bytes expected.
  const TPCXFile& File() const { return file_; }

private:
  const TBaseImage* image_ = nullptr;
  TPCXFile file_;
};

class TPCXImage : public TBaseImage {
public:
  TCMSRecord Cms;

  void Assign(const TBaseImage& source) override;
  void SaveToFile(const std::string& fileName, uint16_t compression) override;
  std::string GetFormatName() const override { return "pcx"; }
};

}  // namespace pdfraster

#pragma once
// JPEG files through libjpeg: header facts (size, resolution, colour model,
// Adobe inversion), decoding to gray, blue-green-red or CMYK pixels with the
// embedded ICC profile, and baseline writing with a JFIF header. Without a
// JFIF resolution unit the resolution comes from the file's Exif data.
//
// libjpeg reports errors through a routine that must not return; ours
// records the message and jumps back into the one plain function that made
// the libjpeg calls (no C++ object lives between the two), which then raises
// EJPGError from ordinary C++ code.
#include <string>

#include "pdf/base/DataTypes_unit.h"
#include "pdf/raster/BaseImage_unit.h"

namespace pdfraster {

class EJPGError : public pdfbase::EPDFError {
public:
  using pdfbase::EPDFError::EPDFError;
};

// An ICC profile travels in APP2 markers of at most this many profile bytes.
inline constexpr size_t kICCChunkSize = 65519;

class TJPGImage : public TBaseImage {
public:
  // Converts the source into a layout the writer takes: 8-bit gray,
  // 24-bit blue-green-red or inverted 32-bit CMYK.
  void Assign(const TBaseImage& source) override;
  // Decodes the file; Adobe CMYK samples are turned back to normal ones.
  void LoadFromFilePage(const std::string& fileName, int page) override;
  // Decodes from the start of the data; samples stay as the file holds them.
  void LoadFromBuffer(const uint8_t* buffer, int page, uint64_t size) override;
  // Writes the image (compression ignored) under a temporary name renamed
  // into place when complete.
  void SaveToFile(const std::string& fileName, uint16_t compression) override;
  bool ReadInfoFromBuffer(const uint8_t* buffer, int page, uint64_t size) override;
  std::string GetFormatName() const override { return "jpg"; }
};

}  // namespace pdfraster

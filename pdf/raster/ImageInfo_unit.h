#pragma once
// Header facts of one page of an image file, read without decoding pixels,
// the text query over them, and the record an image option text is parsed
// into.
#include <cstdint>
#include <string>

#include "pdf/raster/BaseImage_unit.h"

namespace pdfraster {

// PDF image kinds (values 0 and 2 are not used).
inline constexpr uint8_t ikGray = 1;
inline constexpr uint8_t ikRGB = 3;
inline constexpr uint8_t ikCMYK = 4;
inline constexpr uint8_t ikIndexed = 5;
inline constexpr uint8_t ikRGBAlpha = 6;
inline constexpr uint8_t ikGrayAlpha = 7;

struct TImageInfo {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t XResolution = 0;  // whole dots per inch; 1 or less reads as 72
  int32_t YResolution = 0;
  uint8_t BitsPerSample = 0;
  uint8_t SamplesPerPixel = 0;  // a separate alpha plane is not counted
  int32_t PageCount = 0;
  int32_t Compression = 0;  // the library compression code minus one
  uint8_t ColorKind = 0;    // ik*
  TBytes ICCProfile;
  int32_t ICCProfileLength = 0;
};

struct TImgOptions {
  bool Interpolate = false;
  std::string ColorSpace = "default";
  std::string Compression = "auto";
  bool HonorICC = true;
  std::string RenderingIntent;
  bool HonorTransparency = true;
  int32_t Page = 0;
  int32_t Quality = 75;
  std::string JBIG2Mode;  // "lossy" or "lossless", set by the XObject writer
};

// Fills info for one page (0-based) of the file; kinds without a header
// reader leave info as it was. Raises what the image classes raise.
void ReadImageInfo(const std::string& fileName, int pageIndex, TImageInfo& info);

// One header fact by query word ("width", "height", "pages", "xres", "yres",
// "bitspersample", "samplesperpixel", "compression"), optionally followed by
// ",page=N"; -1 for any other word and for files of a kind without a header
// reader.
int32_t QueryImageInfo(const std::string& fileName, const std::string& query);

}  // namespace pdfraster

/*
 * Answers questions about an image file from its header. The detected file kind picks an image
 * class, whose ReadInfoFromFile fills Properties, and these are translated into a TImageInfo with
 * rules per kind for colour, page count and compression. The text query is a thin layer on top: it
 * parses a fact word and a page number, runs the same reader and returns one field.
 */
#include "pdf/raster/ImageInfo_unit.h"

#include <cmath>
#include <utility>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/raster/BMPImage_unit.h"
#include "pdf/raster/GIFImage_unit.h"
#include "pdf/raster/ImageFiles_unit.h"
#include "pdf/raster/JPGImage_unit.h"
#include "pdf/raster/PNGImage_unit.h"
#include "pdf/raster/TIFFImage_unit.h"
#include "platform/text.h"

namespace pdfraster {

namespace {

// Rounds to whole dots per inch and replaces 1 or less, an unset 0 included, by 72: 299.9994 gives
// 300, 0.4 gives 72.
int32_t WholeResolution(float r) {
  int32_t v = int32_t(std::nearbyint(r));
  return v <= 1 ? 72 : v;
}

// Fills info and tells whether the file's kind has a header reader.
bool ReadInfo(const std::string& fileName, int pageIndex, TImageInfo& info) {
  std::string kind = DetectImageFileType(fileName);
  std::unique_ptr<TBaseImage> image;
  // Only TIFF and GIF take the caller's page index; the other kinds are read with a fixed 1.
  int page = 1;
  if (kind == "tif") image = std::make_unique<TTIFFImage>(), page = pageIndex;
  else if (kind == "gif") image = std::make_unique<TGIFImage>(), page = pageIndex;
  else if (kind == "jpg") image = std::make_unique<TJPGImage>();
  else if (kind == "png") image = std::make_unique<TPNGImage>();
  else if (kind == "bmp" || kind == "emf") image = std::make_unique<TBMPImage>();
  else return false;
  image->ReadInfoFromFile(fileName, page);
  const TImageProperties& p = image->Properties;
  const uint32_t k = p.ColorKind;
  // Mapping shared by several file kinds. Alpha and CMYK kinds have to be tested before it is
  // called, or they come out as other.
  auto common = [&](uint8_t other) -> uint8_t {
    if (k == ckPalette) return ikIndexed;
    if (k == ckGray) return ikGray;
    if (k == ckRGB) return ikRGB;
    return other;
  };
  int32_t compression = int32_t(p.Compression) - 1;
  if (kind == "tif") {
    info.PageCount = p.PageCount;
    info.ColorKind = k == ckRGBAlpha ? ikRGBAlpha : k == ckCMYK ? ikCMYK : common(ikRGB);
  } else if (kind == "gif") {
    info.PageCount = 1;
    info.ColorKind = k == ckCMYK ? ikCMYK : common(ikRGB);
  } else if (kind == "jpg") {
    info.PageCount = 1;
    info.ColorKind = k == ckGray ? ikGray : (k == ckCMYK || k == ckYCCK) ? ikCMYK : ikRGB;
    compression = int32_t(icJPEG) - 1;
  } else if (kind == "png") {
    info.PageCount = std::max(p.PageCount, 1);
    info.ColorKind = k == ckGrayAlpha ? ikGrayAlpha : k == ckRGBAlpha ? ikRGBAlpha : common(ikRGB);
  } else {
    info.PageCount = 1;
    // An unlisted colour kind leaves info.ColorKind as the caller set it; RGB with alpha is
    // reported as plain ikRGB.
    if (k == ckPalette || k == ckGray || k == ckRGB || k == ckRGBAlpha) info.ColorKind = common(ikRGB);
    compression = -1;
  }
  info.Width = p.Width;
  info.Height = p.Height;
  info.XResolution = WholeResolution(p.XResolution);
  info.YResolution = WholeResolution(p.YResolution);
  // The facts of the picture as it is loaded: upright (LoadImageFromFile).
  if (kind == "jpg" && OrientationSwapsAxes(p.Orientation)) {
    std::swap(info.Width, info.Height);
    std::swap(info.XResolution, info.YResolution);
  }
  info.BitsPerSample = p.BitsPerSample;
  info.SamplesPerPixel = p.SamplesPerPixel;
  info.ICCProfile = p.ICCProfile;
  info.ICCProfileLength = p.ICCProfileLength;
  info.Compression = compression;
  return true;
}

}  // namespace

void ReadImageInfo(const std::string& fileName, int pageIndex, TImageInfo& info) {
  ReadInfo(fileName, pageIndex, info);
}

int32_t QueryImageInfo(const std::string& fileName, const std::string& query) {
  std::string q = platform::text::LowerCase(platform::text::Trim(query));
  std::string word = q;
  int pageIndex = 0;
  size_t comma = q.find(',');
  if (comma != std::string::npos && comma >= 1) {
    // For "Width,page=3" the word is "width", the clause ",page=3" and pageIndex 2, as the query
    // counts pages from 1 and the reader from 0. A clause without "page" leaves the first page
    // chosen.
    std::string clause = q.substr(comma);
    word = q.substr(0, comma);
    size_t at = clause.find("page");
    if (at != std::string::npos && at >= 1) {
      size_t eq = clause.find('=');
      std::string number = eq == std::string::npos ? std::string() : platform::text::Trim(clause.substr(eq + 1));
      auto v = platform::text::TryStrToInt(number);
      // The lowest int32 is refused too, because subtracting 1 from it below would not fit an int.
      if (!v || *v < INT32_MIN + 1 || *v > INT32_MAX) pdfbase::RaiseError("'" + number + "' is not a valid integer value");
      pageIndex = int(*v) - 1;
    }
  }
  TImageInfo info;
  // The file is read before the word is looked at, so even an unknown word raises whatever the
  // reading raises.
  if (!ReadInfo(fileName, pageIndex, info)) return -1;
  if (word == "width") return info.Width;
  if (word == "height") return info.Height;
  if (word == "pages") return info.PageCount;
  if (word == "xres") return info.XResolution;
  if (word == "yres") return info.YResolution;
  if (word == "bitspersample") return info.BitsPerSample;
  if (word == "samplesperpixel") return info.SamplesPerPixel;
  if (word == "compression") return info.Compression;
  return -1;
}

}  // namespace pdfraster

// Feeds arbitrary bytes to the JPEG decoder and the Exif reader.
#include <cstdint>
#include <string>

#include "pdf/raster/ColorConversion_unit.h"
#include "pdf/raster/ExifReader_unit.h"
#include "pdf/raster/JPGImage_unit.h"

// The budget of a PDF image stream: decodes the fuzzer finds stay quick.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pdfraster::SetMaxDecodedImageBytes(uint64_t(256) << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    pdfraster::TMemoryStream stream(bytes);
    pdfraster::TJPGImage image;
    image.LoadFromStreamPage(stream, -1);
  } catch (const std::exception&) {
  }
  pdfraster::TMemoryStream exif(bytes);
  pdfraster::TExifTagList tags;
  pdfraster::ReadExifTags(exif, tags);
  return 0;
}

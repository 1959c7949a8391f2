// Feeds arbitrary bytes to the TIFF reader: any outcome but a crash or a
// sanitizer report is fine.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "pdf/raster/ColorConversion_unit.h"
#include "pdf/raster/TIFFImage_unit.h"
#include "platform/ids.h"

// The budget of a PDF image stream: decodes the fuzzer finds stay quick.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pdfraster::SetMaxDecodedImageBytes(uint64_t(256) << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string name = platform::ids::MakeTempFile(platform::ids::TempFolder(), "tiff-fuzz-", ".tif");
  pdfraster::TMemoryStream(std::string(reinterpret_cast<const char*>(data), size)).SaveToFile(name);
  try {
    pdfraster::TTIFFImage image;
    image.LoadFromFile(name);
  } catch (const std::exception&) {
  }
  return 0;
}

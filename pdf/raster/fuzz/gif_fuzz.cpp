// libFuzzer target: any bytes decoded as a gif picture, then written back.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "pdf/raster/ColorConversion_unit.h"
#include "pdf/raster/GIFImage_unit.h"

// The budget of a PDF image stream: decodes the fuzzer finds stay quick.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pdfraster::SetMaxDecodedImageBytes(uint64_t(256) << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    pdfraster::TMemoryStream header(std::string(reinterpret_cast<const char*>(data), size));
    pdfraster::TGIFImage facts;
    facts.ReadInfoFromStream(header, 0);
  } catch (const std::exception&) {
  }
  try {
    pdfraster::TGIFImage image;
    image.LoadFromBuffer(data, 0, size);
    if (int64_t(image.Properties.Width) * image.Properties.Height <= (1 << 20)) {
      pdfraster::TGIFImage copy;
      copy.Assign(image);
      copy.Cms.UseColorManagement = false;
      (void)copy.EncodeGIF();
    }
  } catch (const std::exception&) {
  }
  return 0;
}

// libFuzzer target: any bytes decoded as a png picture, then written back.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "pdf/raster/ColorConversion_unit.h"
#include "pdf/raster/PNGImage_unit.h"

// The budget of a PDF image stream: decodes the fuzzer finds stay quick.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pdfraster::SetMaxDecodedImageBytes(uint64_t(256) << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    pdfraster::TPNGImage image;
    image.LoadFromBuffer(data, 0, size);
    if (int64_t(image.Properties.Width) * image.Properties.Height <= (1 << 20)) {
      pdfraster::TPNGImage copy;
      copy.Assign(image);
      copy.Cms.UseColorManagement = false;
      (void)copy.EncodePNG();
    }
  } catch (const std::exception&) {
  }
  return 0;
}

// libFuzzer target: AFM metrics files as the Type 1 handler reads them.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "pdf/core/Type1Font_unit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    pdfcore::ParseAfm(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
  }
  return 0;
}

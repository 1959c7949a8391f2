// Compressed RTF of any shape: a result of at most the stated raw size, or
// one of the decompressor's errors.
#include "converter/mail/TnefUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const std::string out = mail::DecompressRtf(bytes, 1 << 20);
    if (out.size() > (1u << 20)) std::abort();
  } catch (const std::runtime_error&) {
  }
  return 0;
}

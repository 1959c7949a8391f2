#include "platform/metafile.h"

#include <cstdint>
#include <cstring>

namespace platform::metafile {

namespace {

int32_t LittleEndian32(std::string_view d, size_t at) {
  return int32_t(uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 | uint32_t(uint8_t(d[at + 2])) << 16 |
                 uint32_t(uint8_t(d[at + 3])) << 24);
}

}  // namespace

bool IsEnhancedMetafile(std::string_view d) {
  return d.size() >= 88 && LittleEndian32(d, 0) == 1 && std::memcmp(d.data() + 40, " EMF", 4) == 0;
}

std::optional<Frame> EnhancedFrame(std::string_view d) {
  if (!IsEnhancedMetafile(d)) return std::nullopt;
  const Frame f{double(LittleEndian32(d, 32)) - double(LittleEndian32(d, 24)),
                double(LittleEndian32(d, 36)) - double(LittleEndian32(d, 28))};
  if (f.width <= 0 || f.height <= 0) return std::nullopt;
  return f;
}

}  // namespace platform::metafile

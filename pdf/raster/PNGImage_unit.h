#pragma once
// PNG files through libpng, with our own chunk walk for the header facts
// (size, colour type, gamma, resolution, ICC profile).
#include <string>

#include "pdf/raster/BaseImage_unit.h"

namespace pdfraster {

// Name of the iCCP chunk written with an image's profile.
inline constexpr const char* kPNGProfileName = "ProfileOJ";
// An iCCP profile that inflates beyond this is dropped.
inline constexpr size_t kMaxICCProfileSize = 32u << 20;

class TPNGImage : public TBaseImage {
public:
  TCMSRecord Cms;

  void Assign(const TBaseImage& source) override;
  void LoadFromBuffer(const uint8_t* buffer, int page, uint64_t size) override;
  void SaveToFile(const std::string& fileName, uint16_t compression) override;
  bool ReadInfoFromBuffer(const uint8_t* buffer, int page, uint64_t size) override;
  std::string GetFormatName() const override { return "png"; }

  std::string EncodePNG();
};

}  // namespace pdfraster

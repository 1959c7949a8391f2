#pragma once
// The data files carried inside the program (fonts, CID maps, ICC profiles),
// built from Debian packages' files when the program is built.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pdfbase {

struct TLibResource {
  const char* Name;  // lower case
  const uint8_t* Data;
  size_t Size;
};

// Every carried resource (defined by the generated table).
std::span<const TLibResource> LibResources();
// The bytes of the resource of that name, case ignored.
std::optional<std::span<const uint8_t>> FindLibResource(std::string_view name);

}  // namespace pdfbase

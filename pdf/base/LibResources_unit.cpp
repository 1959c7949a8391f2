/*
 * Searches the carried table in order; the returned span points at the table's bytes without
 * copying them.
 */
#include "pdf/base/LibResources_unit.h"

#include "platform/text.h"

namespace pdfbase {

std::optional<std::span<const uint8_t>> FindLibResource(std::string_view name) {
  for (const TLibResource& r : LibResources())
    if (platform::text::SameText(r.Name, name)) return std::span<const uint8_t>(r.Data, r.Size);
  return std::nullopt;
}

}  // namespace pdfbase

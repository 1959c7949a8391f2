#pragma once
// Rules both spooler backends share; not for use outside the layer.
#include <cstddef>
#include <string_view>

namespace platform::spooler {

inline constexpr size_t kMaxPpdSize = 16 << 20;

// A printer name the print system can hold once mapped to a queue name.
bool ValidPrinterName(std::string_view name);
// A driver description (PPD text) of a printer that takes PostScript as it is:
// it names a PostScript level and no filter that turns jobs into something else.
bool PpdIsPostScript(std::string_view ppd);

}  // namespace platform::spooler

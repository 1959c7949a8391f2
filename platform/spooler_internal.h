#pragma once
// Rules both spooler backends share; not for use outside the layer.
#include <string_view>

namespace platform::spooler {

// A printer name the print system can hold once mapped to a queue name.
bool ValidPrinterName(std::string_view name);

}  // namespace platform::spooler

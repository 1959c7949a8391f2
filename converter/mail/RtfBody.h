#pragma once
// RTF bodies of mail items: HTML or plain text wrapped in RTF ("\fromhtml1",
// "\fromtext") is taken out of its wrapping; any other RTF is genuine.
#include <string>

namespace mail {

enum class RtfBodyKind { Rtf, Html, Text };

// The kind of the RTF body; for Html and Text, out receives the unwrapped
// body as UTF-8.
RtfBodyKind DeEncapsulateRtf(const std::string& rtf, std::string& out);

}  // namespace mail

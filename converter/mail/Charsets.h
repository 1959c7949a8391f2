#pragma once
// Text in the charsets and code pages mail comes in, as UTF-8. Bytes that
// do not convert become U+FFFD or "?"; nothing here fails.
#include <cstdint>
#include <string>

namespace mail {

std::string CharsetToUtf8(const std::string& bytes, const std::string& charset);
// A Windows code page number (1252, 1250, 65001, 932...).
std::string CodePageToUtf8(const std::string& bytes, uint32_t codePage);

}  // namespace mail

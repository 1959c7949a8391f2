#include "converter/office/excelUnit.h"

#include <array>

#include "platform/text.h"

namespace office {

namespace text = platform::text;
using platform::automation::Variant;

bool IsWebAddress(const std::string& address) {
  static constexpr std::array<std::string_view, 8> kSchemes = {"http",   "https",  "ftp",    "news",
                                                               "mailto", "telnet", "gopher", "wais"};
  const std::string lower = text::LowerCase(address);
  const size_t colon = lower.find(':');
  // A ":" as the first or second character is a drive letter, not a scheme.
  if (colon != std::string::npos && colon >= 2) {
    const std::string_view scheme = std::string_view(lower).substr(0, colon);
    for (auto s : kSchemes)
      if (scheme == s) return true;
    return false;
  }
  return lower.starts_with("www.") || lower.starts_with("ftp.");
}

bool IsWebAddress(const std::shared_ptr<platform::automation::Dispatch>& hyperlink) {
  std::string address;
  try {
    address = hyperlink->Get("Address").AsString();
  } catch (const std::exception&) {
    return true;
  }
  return IsWebAddress(address);
}

bool IsPdfFileAddress(const std::string& address) {
  return text::LowerCase(RightChars(text::Trim(address), 4)) == ".pdf";
}

bool IsPdfFileAddress(const std::shared_ptr<platform::automation::Dispatch>& hyperlink) {
  try {
    return IsPdfFileAddress(hyperlink->Get("Address").AsString());
  } catch (const std::exception&) {
    return false;
  }
}

int LinkColorValue(int colorBits) {
  return ((colorBits & 1) ? 255 : 0) + ((colorBits & 2) ? 255 * 256 : 0) + ((colorBits & 4) ? 255 * 65536 : 0);
}

std::string ColorText(int colour) {
  auto component = [](int c) {
    return c <= 0 ? std::string("0") : text::Trim(text::FormatFixed(c / 1000.0 * 3.921, 2));
  };
  return "[" + component(colour & 255) + " " + component((colour / 256) & 255) + " " +
         component(colour / 65536) + "]";
}

}  // namespace office

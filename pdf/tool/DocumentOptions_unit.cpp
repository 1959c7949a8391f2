#include "pdf/tool/DocumentOptions_unit.h"

#include <algorithm>

namespace pdftool {

namespace {

constexpr int kMajorVersion = 6;
constexpr int kMinorVersion = 1;

std::string XmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string ToolkitVersionText() {
  // Assembled at run time, so the product text is not one plain string in
  // the program file.
  static constexpr char kProduct[] = {'T', 'e', 's', 's', 'a', 'l', 'i', 'n', 'e', ' ', 'P', 'D', 'F', ' ',
                                      'T', 'o', 'o', 'l', 'k', 'i', 't'};
  return std::string(kProduct, sizeof kProduct) + " v" + std::to_string(kMajorVersion) + "." +
         std::to_string(kMinorVersion);
}

std::string ProducerText() { return ToolkitVersionText() + " (Linux)"; }

std::string PatchXMPProducer(std::string_view xmp, std::string_view producer) {
  // Byte for byte, so that positions in the copy are positions in the text.
  std::string lower(xmp);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  const std::string_view startMark = "<pdf:producer", endMark = "</pdf:producer>";
  const size_t start = lower.find(startMark);
  if (start == std::string::npos) return std::string(xmp);
  const size_t end = lower.find(endMark, start);
  if (end == std::string::npos) return std::string(xmp);
  std::string out(xmp.substr(0, start));
  out += "<pdf:Producer>" + XmlEscaped(producer) + "</pdf:Producer>";
  out += xmp.substr(end + endMark.size());
  return out;
}

}  // namespace pdftool

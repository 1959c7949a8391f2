#pragma once
// What the Office application doubles print for the renderer: one PostScript
// page per entry, of the size given, each showing one marker word.
#include <string>
#include <vector>

namespace fakes {

inline std::string MarkerPagesPostScript(const std::vector<std::string>& words, int width, int height) {
  std::string ps = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(words.size()) + "\n%%EndComments\n";
  for (size_t p = 0; p < words.size(); ++p) {
    ps += "%%Page: " + std::to_string(p + 1) + " " + std::to_string(p + 1) + "\n";
    ps += "<< /PageSize [" + std::to_string(width) + " " + std::to_string(height) + "] >> setpagedevice\n";
    ps += "/Helvetica findfont 12 scalefont setfont 72 72 moveto (" + words[p] + ") show showpage\n";
  }
  return ps + "%%EOF\n";
}

}  // namespace fakes

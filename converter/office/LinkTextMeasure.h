#pragma once
// How wide a link's displayed text prints, so that the link covers the text
// rather than its whole cell. The installed fonts stand in for the ones the
// application lays out with: fontconfig picks the face, FreeType measures it.
#include <memory>
#include <string>

namespace office {

// The one-line extent of a text in pixels: its width with one extra pixel
// per character, the font's height and its descent.
struct TextExtent {
  int cx = 0;
  int cy = 0;
  int descent = 0;
};

class LinkTextMeasurer {
public:
  virtual ~LinkTextMeasurer() = default;
  // size: the font's cell height (ascent plus descent) in pixels. Throws
  // std::runtime_error when no face can be had.
  virtual TextExtent Measure(const std::string& text, const std::string& faceName, int size, bool bold,
                             bool italic) = 0;
};

// The measurer over the installed fonts.
std::shared_ptr<LinkTextMeasurer> MakeFontTextMeasurer();

}  // namespace office

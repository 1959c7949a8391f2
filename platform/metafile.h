#pragma once
// Metafiles: recognising an enhanced metafile (EMF) and reading the picture
// frame its header states, and the 8-bit text of their font records made
// wide. Drawing one is the separate library of platform/metafile/, which only
// the helper programs that draw metafiles link.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::metafile {

// True when the bytes start with an enhanced metafile's header.
bool IsEnhancedMetafile(std::string_view data);

// The picture frame in hundredths of a millimetre.
struct Frame {
  double width = 0;
  double height = 0;
};
// The header's frame; nullopt for no enhanced metafile or an empty or
// inverted frame.
std::optional<Frame> EnhancedFrame(std::string_view data);

// The enhanced metafile with every 8-bit text record (EMR_EXTTEXTOUTA) that
// holds more than ASCII written as a wide one (EMR_EXTTEXTOUTW), in the
// character set of the font selected when it is drawn, with its spacing per
// character; everything else as it was. The readers that draw pictures take
// only ASCII from 8-bit text.
std::string WidenEnhancedText(std::string_view data);

}  // namespace platform::metafile

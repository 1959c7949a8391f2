#pragma once
// Enhanced metafiles (EMF): recognising one and reading the picture frame its
// header states. Drawing one is the separate library of platform/metafile/,
// which only the helper programs that draw metafiles link.
#include <optional>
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

}  // namespace platform::metafile

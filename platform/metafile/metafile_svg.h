#pragma once
// An enhanced metafile's picture as SVG text (libemf2svg), for the helper
// programs that draw metafiles; a library of its own so that nothing else
// loads the metafile reader.
#include <string>

namespace platform::metafile {

// The picture drawn over width x height SVG units, its 8-bit text in the
// character sets of its fonts; raises std::runtime_error when the reader
// refuses it.
std::string EnhancedToSvg(std::string& data, int width, int height);

}  // namespace platform::metafile

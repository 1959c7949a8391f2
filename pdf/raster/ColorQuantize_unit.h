#pragma once
// Reduction of 8-bit blue-green-red pixels to a palette of at most 256
// colours with Floyd-Steinberg error diffusion.
#include "pdf/raster/BaseImage_unit.h"

namespace pdfraster {

// The exact colours when there are at most maxColors of them, otherwise a
// median-cut palette of maxColors entries.
TPalette BuildPalette(const TBytes& bgr, int width, int height, int maxColors);
// One index byte per pixel; exact colours map without diffusion.
TBytes MapToPalette(const TBytes& bgr, int width, int height, const TPalette& palette);

}  // namespace pdfraster

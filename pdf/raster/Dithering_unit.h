#pragma once
// 8-bit gray to packed 1-bit rows (set bit = white) by ordered, clustered-dot
// or error-diffusion dithering.
#include <string_view>

#include "pdf/raster/ColorConversion_unit.h"

namespace pdfraster {

enum TDitherMethod : int {
  dmBayer4x4 = 1,
  dmBayer8x8 = 2,
  dmCluster6x6 = 3,
  dmCluster8x8 = 4,
  dmCluster16x16 = 5,
  dmFloyd = 6,
  dmJarvis = 7,
  dmStucki = 8,
  dmBurkes = 9,
  dmSierra = 10,
};

// Method of a word ("floyd", "BAYER4X4", ...; case ignored); Sierra for any
// other word.
int DitherMethodFromWord(std::string_view word);

// Error-diffusion methods diffuse into buffer itself (the caller's buffer
// holds the diffused values afterwards). A method outside 1-10 raises.
TBytes DitherGray(TBytes& buffer, int width, int height, int method);

int BayerValue(int row, int column, int order);

}  // namespace pdfraster

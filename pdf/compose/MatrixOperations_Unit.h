#pragma once
// 2-D affine matrices in the row-vector convention of PDF (a point [x y 1]
// times [[a b 0] [c d 0] [e f 1]]) and the rounding of lengths.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pdfcompose {

// The nearest integer, halves to the even neighbour; NaN gives 0 and the
// result saturates at the 32-bit range.
inline int32_t RoundHalfEven(double v) {
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::nearbyint(std::clamp(v, -2147483648.0, 2147483647.0)));
}

struct TMatrix {
  double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
};

void MatrixIdentity(TMatrix& m);
// Counter-clockwise for a positive angle.
void MatrixRotation(TMatrix& m, double degrees);
void MatrixTranslation(TMatrix& m, double tx, double ty);
// The identity unless both factors are greater than 0.
void MatrixScaling(TMatrix& m, double sx, double sy);
// r = a x b: a is applied first. r may be a or b.
void MatrixMultiply(const TMatrix& a, const TMatrix& b, TMatrix& r);

}  // namespace pdfcompose

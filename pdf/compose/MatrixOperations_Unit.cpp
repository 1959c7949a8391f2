/*
 * Builds elementary 2-D transforms and chains them; the builders reset their output to the
 * identity before setting their own entries, so nothing of the old matrix survives.
 */
#include "pdf/compose/MatrixOperations_Unit.h"

#include <cmath>

namespace pdfcompose {

void MatrixIdentity(TMatrix& m) {
  m = TMatrix{};
  m.a = m.d = 1;
}

// At 90 degrees a and d are about 0, b is 1 and c is -1, so (1, 0) turns to (0, 1).
void MatrixRotation(TMatrix& m, double degrees) {
  MatrixIdentity(m);
  const double t = degrees * 3.1415926535897932385 / 180;
  m.a = std::cos(t);
  m.b = std::sin(t);
  m.c = -std::sin(t);
  m.d = std::cos(t);
}

void MatrixTranslation(TMatrix& m, double tx, double ty) {
  MatrixIdentity(m);
  m.e = tx;
  m.f = ty;
}

void MatrixScaling(TMatrix& m, double sx, double sy) {
  MatrixIdentity(m);
  if (sx > 0 && sy > 0) {
    m.a = sx;
    m.d = sy;
  }
}

void MatrixMultiply(const TMatrix& a, const TMatrix& b, TMatrix& r) {
  // Computed into a temporary so that r may alias a or b.
  TMatrix t;
  t.a = a.a * b.a + a.b * b.c;
  t.b = a.a * b.b + a.b * b.d;
  t.c = a.c * b.a + a.d * b.c;
  t.d = a.c * b.b + a.d * b.d;
  t.e = a.e * b.a + a.f * b.c + b.e;
  t.f = a.e * b.b + a.f * b.d + b.f;
  r = t;
}

}  // namespace pdfcompose

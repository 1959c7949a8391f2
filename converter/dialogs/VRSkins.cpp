/*
 * Keeps the user's colour scheme, loads and saves it in the registry, and paints dialog
 * backgrounds from it. Two shared scheme objects exist, the saved one and a preview, and
 * PaintDialogBackground picks between them. The scheme is kept as hue, saturation and value, which
 * SkinColor turns into a packed colour and ColorOf into a QColor just before painting.
 */
#include "converter/dialogs/VRSkins.h"

#include <QColor>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "platform/registry.h"

namespace dialogs {

namespace {

constexpr const char* kKey = "SOFTWARE\\Varnel\\Tessaline";

// Halves go to the even neighbour (the default rounding mode).
int RoundEven(double x) { return int(std::nearbyint(x)); }

QColor ColorOf(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

}  // namespace

bool LowColorDisplay = false;

ColorScheme& SavedColorScheme() {
  static ColorScheme scheme;
  return scheme;
}

// Starts with the struct's defaults, not with the saved scheme, so whoever previews has to fill it
// first.
ColorScheme& PreviewColorScheme() {
  static ColorScheme scheme;
  return scheme;
}

void LoadColorScheme() {
  platform::registry::TRegistry reg(platform::registry::Hive::CurrentUser);
  ColorScheme& s = SavedColorScheme();
  s.Scheme = reg.ReadInteger(kKey, "FColor").value_or(0);
  // A missing value keeps what the scheme holds now, which after an earlier load need not be the
  // struct's default.
  s.Hue = reg.ReadInteger(kKey, "HColor").value_or(s.Hue);
  s.Saturation = reg.ReadInteger(kKey, "SColor").value_or(s.Saturation);
  s.Value = reg.ReadInteger(kKey, "VColor").value_or(s.Value);
}

bool SaveColorScheme() {
  platform::registry::TRegistry reg(platform::registry::Hive::CurrentUser);
  const ColorScheme& s = SavedColorScheme();
  // The chain stops at the first failed write, so after false the earlier values may already be
  // stored.
  return reg.WriteInteger(kKey, "FColor", s.Scheme) && reg.WriteInteger(kKey, "HColor", s.Hue) &&
         reg.WriteInteger(kKey, "SColor", s.Saturation) && reg.WriteInteger(kKey, "VColor", s.Value);
}

void DetectLowColorDisplay(int screenDepth) {
  if (screenDepth > 0 && screenDepth <= 8) LowColorDisplay = true;
}

void SkinHSVToRGB(int& R, int& G, int& B, double H, double S, double V) {
  const double s = S / 100, v = V / 100, h = H / 60;
  if (s == 0) {
    R = G = B = RoundEven(v * 255);
    return;
  }
  // Hue 211 gives 3.517, so sector 3 with f 0.517; with saturation 31 and value 94 the result is
  // 165, 201, 240.
  const int i = int(std::trunc(h));
  const double f = h - i;
  const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  double r, g, b;
  switch (i) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
  R = RoundEven(r * 255);
  G = RoundEven(g * 255);
  B = RoundEven(b * 255);
}

void SkinRGBToHSV(int R, int G, int B, uint16_t& H, uint16_t& S, uint16_t& V) {
  const int mx = std::max({R, G, B}), mn = std::min({R, G, B});
  const double d = mx - mn;
  const double s = mx == 0 ? 0 : 255.0 * d / mx;
  double sector;
  // d is 0 for a grey, so this test also prevents a division by zero. The sector of -1 ends as hue
  // 300, which SkinHSVToRGB ignores at zero saturation.
  if (s == 0)
    sector = -1;
  else if (R == mx)
    sector = (G - B) / d;
  else if (G == mx)
    sector = (B - R) / d + 2;
  else
    sector = (R - G) / d + 4;
  double h = sector * 60;
  if (h < 0) h += 360;
  H = uint16_t(RoundEven(h));
  S = uint16_t(RoundEven(s * 100 / 255));
  V = uint16_t(RoundEven(mx * 100.0 / 255));
}

uint32_t SkinColor(double H, double S, double V) {
  int r, g, b;
  SkinHSVToRGB(r, g, b, H, S, V);
  return uint32_t(r & 0xFF) + uint32_t(g & 0xFF) * 256 + uint32_t(b & 0xFF) * 65536;
}

void PaintSchemeBackground(QPainter& painter, int width, int height, const ColorScheme& in) {
  const int scheme = LowColorDisplay ? 1 : in.Scheme;
  switch (scheme) {
    case 1:
      painter.fillRect(0, 0, width, height, ColorOf(SkinColor(in.Hue, in.Saturation, in.Value)));
      return;
    case 2: {
      // Rounded up so that 61 bands cover the height: 100 pixels give bands of 2, and those past
      // the 50th fall below the edge.
      const int h = (height + 60) / 61;
      if (h == 0) return;
      for (int i = 0; i <= 60; ++i) {
        // Saturation alternates one step either side of the chosen one, while value drops by one
        // every second band, 30 in all.
        const int sat = i % 2 == 0 ? in.Saturation - 1 : in.Saturation + 1;
        painter.fillRect(0, i * h, width, h, ColorOf(SkinColor(in.Hue, sat, in.Value - i / 2)));
      }
      return;
    }
    case 3:
      return;
    default:
      painter.fillRect(0, 0, width, height, QPalette().color(QPalette::Button));
      return;
  }
}

void PaintDialogBackground(QWidget& form, QPainter& painter, bool preview) {
  PaintSchemeBackground(painter, form.width(), form.height(), preview ? PreviewColorScheme() : SavedColorScheme());
}

}  // namespace dialogs

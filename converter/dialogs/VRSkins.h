#pragma once
// The user's colour scheme and the background painter of the list-style
// dialogs and the main window.
#include <cstdint>

class QPainter;
class QWidget;

namespace dialogs {

// Scheme: 1 solid, 2 gradient, 3 none, anything else the button face.
struct ColorScheme {
  int Scheme = 0;
  int Hue = 211;
  int Saturation = 31;
  int Value = 94;
};

// The saved scheme (held for the whole process), the scheme the advanced
// settings show before they are saved, and the low-colour switch.
ColorScheme& SavedColorScheme();
ColorScheme& PreviewColorScheme();
extern bool LowColorDisplay;

// HKCU SOFTWARE\Varnel\Tessaline FColor (0 when absent), HColor, SColor,
// VColor; missing values keep their defaults.
void LoadColorScheme();
bool SaveColorScheme();
// The screen's depth decides LowColorDisplay (8 bits or fewer).
void DetectLowColorDisplay(int screenDepth);

// H in degrees, S and V in percent; R, G, B 0-255, halves rounded to even.
void SkinHSVToRGB(int& R, int& G, int& B, double H, double S, double V);
void SkinRGBToHSV(int R, int G, int B, uint16_t& H, uint16_t& S, uint16_t& V);
// The brush colour R + G * 256 + B * 65536 of HSV, each channel's low 8 bits.
uint32_t SkinColor(double H, double S, double V);

// Paints the form's client area in the saved scheme (or the preview).
void PaintDialogBackground(QWidget& form, QPainter& painter, bool preview);
// The same onto any rectangle of the given size, for callers with a painter.
void PaintSchemeBackground(QPainter& painter, int width, int height, const ColorScheme& scheme);

}  // namespace dialogs

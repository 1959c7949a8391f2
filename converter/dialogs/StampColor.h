#pragma once
// The stamp editor's colour picker: the fill and the outline colour of the
// text in gray, RGB or CMYK, with a swatch.
#include <cstdint>
#include <vector>

#include "converter/dialogs/DialogKit.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QTabBar;
class QWidget;

namespace dialogs {

class TForm10;

// The swatch's colour (0xRRGGBB) of a value in its space; CMYK approximately.
uint32_t StampColorRgb(uint8_t space, uint32_t value);

class TForm12 : public TDialogForm {
public:
  // Starts from the editor's colours; the tabs follow the rendering mode of
  // the editor's page (fill, outline or both). OK copies both back.
  explicit TForm12(TForm10& editor, QWidget* parent = nullptr);

  // The shown controls into the shown tab's colour (every change).
  void StoreShownValue();

  enum Which { Fill = 0, Stroke = 1 };
  uint8_t Space[2];
  uint32_t Value[2];

  QTabBar* TabControl1;  // Fill Color / Stroke Color
  QComboBox* ComboBox1;  // GRAY, RGB, CMYK
  QWidget* GrayPanel;
  QSlider* TrackBar1;
  QWidget* RgbPanel;
  QLineEdit* Edit1;  // R
  QLineEdit* Edit2;  // G
  QLineEdit* Edit3;  // B
  QPushButton* Button3;  // Pick
  QWidget* CmykPanel;
  QLineEdit* Edit4;  // C
  QLineEdit* Edit5;  // M
  QLineEdit* Edit6;  // Y
  QLineEdit* Edit7;  // K
  QLabel* Shape1;    // swatch

private:
  Which Shown() const;
  void ShowTab();
  void ShowSpace();
  std::vector<Which> tabs_;
  bool loading_ = false;
};

}  // namespace dialogs

#pragma once
// The bitmap engine's colours and shrink choice, edited for its opener.
#include <cstdint>

#include "converter/dialogs/DialogKit.h"

class QCheckBox;
class QRadioButton;

namespace dialogs {

class TVRBitmapFRM : public TDialogForm {
public:
  // colors, shrink: the opener's fields (0 black and white, 1 grayscale,
  // 2 full colour), written only by OK.
  TVRBitmapFRM(int32_t& colors, bool& shrink, QWidget* parent = nullptr);

  void FormShow();
  void BitBtn1Click();  // OK
  void BitBtn3Click();  // "Defaults..."

  QRadioButton *RadioButton1, *RadioButton2, *RadioButton3;
  QCheckBox* CheckBox1;

protected:
  void showEvent(QShowEvent* event) override;

private:
  int32_t& colors_;
  bool& shrink_;
};

}  // namespace dialogs

#pragma once
// The font of text documents: family, style, size, underline and
// strike-out, colour and character set, with a sample of the choice.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "converter/dialogs/DialogKit.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace dialogs {

// The character sets offered, by their Windows numbers, in list order.
const std::vector<std::pair<int32_t, std::string>>& TextFontCharSets();

class TTextFontDLG : public TDialogForm {
public:
  // Shows Initial; a character set the list lacks is offered as its number.
  explicit TTextFontDLG(const TextFontChoice& initial, QWidget* parent = nullptr);

  // The choice as the controls show it; after OK, what the user confirmed.
  TextFontChoice Choice() const;
  // A font must be named.
  bool Validate() override;

  QComboBox* ComboBox1;   // font
  QComboBox* ComboBox2;   // font style
  QSpinBox* SpinEdit1;    // size
  QCheckBox* CheckBox1;   // Strikeout
  QCheckBox* CheckBox2;   // Underline
  QPushButton* Button3;   // colour
  QComboBox* ComboBox3;   // script (character set)
  QLabel* Panel1;         // sample

private:
  void PickColour();
  void ShowSample();
  uint32_t colour_ = 0;
};

}  // namespace dialogs

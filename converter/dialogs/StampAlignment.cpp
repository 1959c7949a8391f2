/*
 * Offers three buttons for the text box alignment and writes the pick straight into the editor's
 * State, then closes; there is no OK step.
 */
#include "converter/dialogs/StampAlignment.h"

#include <QPushButton>

#include "converter/dialogs/StampEditor.h"

namespace dialogs {

TForm13::TForm13(TForm10& editor, QWidget* parent) : TDialogForm("TForm13", "Text Alignment", parent) {
  setFixedSize(264, 48);
  uint8_t& align = editor.State.boxAlign;
  if (align < 1 || align > 3) align = 1;
  const std::pair<const char*, uint8_t> buttons[] = {{"&Left", 1}, {"&Center", 3}, {"&Right", 2}};
  QPushButton** fields[] = {&SpeedButton1, &SpeedButton2, &SpeedButton3};
  for (int i = 0; i < 3; ++i) {
    const std::string name = "SpeedButton" + std::to_string(i + 1);
    auto* button = AddButton(name, buttons[i].first, Role::None);
    button->setGeometry(8 + i * 84, 10, 80, 28);
    button->setCheckable(true);
    button->setChecked(align == buttons[i].second);
    const uint8_t value = buttons[i].second;
    // align refers to the editor's State, not to a local, so it stays valid after the constructor;
    // the editor must outlive this dialog.
    connect(button, &QPushButton::clicked, this, [this, &align, value] {
      align = value;
      accept();
    });
    *fields[i] = button;
  }
}

}  // namespace dialogs

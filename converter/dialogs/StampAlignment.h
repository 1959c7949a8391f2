#pragma once
// The stamp editor's alignment picker for text boxes.
#include "converter/dialogs/DialogKit.h"

namespace dialogs {

class TForm10;

class TForm13 : public TDialogForm {
public:
  // An alignment outside 1 to 3 becomes left; its button shows pressed. A
  // button sets the editor's alignment (1 left, 3 center, 2 right) and closes.
  explicit TForm13(TForm10& editor, QWidget* parent = nullptr);

  QPushButton* SpeedButton1;  // &Left
  QPushButton* SpeedButton2;  // &Center
  QPushButton* SpeedButton3;  // &Right
};

}  // namespace dialogs

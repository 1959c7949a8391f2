#pragma once
// One heading style row: its name, level and enabled mark.
#include <QDialog>

#include "converter/dialogs/DialogKit.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace dialogs {

class THeadingEditDlg : public TDialogForm {
public:
  explicit THeadingEditDlg(QWidget* parent = nullptr);
  QLineEdit* Edit1;      // "Style:"
  QComboBox* ComboBox1;  // "Level:" 1 to 10
  QCheckBox* CheckBox1;  // "Enabled"
};

}  // namespace dialogs

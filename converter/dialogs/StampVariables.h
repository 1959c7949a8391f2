#pragma once
// The stamp editor's variable picker: the variables the toolkit expands in
// stamp texts, inserted at the end of the text or the text box lines.
#include <string>
#include <vector>

#include "converter/dialogs/DialogKit.h"

class QListWidget;

namespace dialogs {

class TForm10;

// The list's lines: each variable with its description, groups apart.
const std::vector<std::string>& StampVariableLines();

class TForm14 : public TDialogForm {
public:
  explicit TForm14(TForm10& editor, QWidget* parent = nullptr);

  // The selected entry up to its last "%" appended to the editor's text (or
  // text box lines), the caret at the end; closes.
  void InsertSelected();

  QListWidget* ListBox1;
  QPushButton* Button1;  // Insert

private:
  TForm10& editor_;
};

}  // namespace dialogs

#pragma once
// The editor of one file association, adding to or changing its owner's
// table.
#include <string>

#include "converter/config/JobOptions.h"
#include "converter/dialogs/DialogKit.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace dialogs {

class TAddFileAssocForm : public TDialogForm {
public:
  // owner: the job whose table is edited and whose enabled parsers are
  // offered; editedIndex takes the index of the row added or changed.
  TAddFileAssocForm(config::JobOptions& owner, int& editedIndex, QWidget* parent = nullptr);

  std::string EditedDocType;
  config::ParserId EditedParserID;

  void FormActivate();
  void ComboBox1Change();
  bool Validate() override;

  QPlainTextEdit* Memo1;
  QLineEdit* Edit1;
  QLabel* Label2;
  QComboBox* ComboBox1;
  QLabel* Label4;
  QComboBox* ComboBox2;

protected:
  void showEvent(QShowEvent* event) override;

private:
  config::JobOptions& owner_;
  int& editedIndex_;
};

}  // namespace dialogs

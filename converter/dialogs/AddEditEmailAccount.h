#pragma once
// One mail account: its incoming server, the input folder that receives
// its messages, and whether results go back by mail.
#include <vector>

#include "converter/dialogs/DialogKit.h"
#include "converter/kernel/MailAccounts.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace dialogs {

class TEmailAccountInfo : public TDialogForm {
public:
  // accounts: the list being edited; index -1 adds an account.
  TEmailAccountInfo(std::vector<kernel::EmailAccount>& accounts, int index, QWidget* parent = nullptr);

  int AccountIndex;
  // The outgoing-mail working copy (only its outgoing values count).
  kernel::EmailAccount Outgoing;

  void FormActivate();
  void ComboBox1Change();
  bool Validate() override;
  void Store();

  QPlainTextEdit* TntMemo1;
  QLineEdit* Edit1;
  QComboBox* ComboBox1;
  QLineEdit* Edit2;
  QLineEdit* Edit3;
  QLineEdit* Edit4;
  QLineEdit* Edit5;
  QCheckBox* CheckBox1;
  QComboBox* ComboBox2;
  QLineEdit* TntEdit1;
  QCheckBox* CheckBox2;
  QPushButton* BitBtn3;

protected:
  void showEvent(QShowEvent* event) override;

private:
  std::vector<kernel::EmailAccount>& accounts_;
};

}  // namespace dialogs

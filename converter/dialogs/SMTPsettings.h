#pragma once
// The outgoing mail of one account: server, recipient, sender and the three
// notification texts, edited in the account dialog's working copy.
#include "converter/dialogs/DialogKit.h"
#include "converter/kernel/MailAccounts.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace dialogs {

class TSMTPsettingsDLG : public TDialogForm {
public:
  explicit TSMTPsettingsDLG(kernel::EmailAccount& copy, QWidget* parent = nullptr);

  void FormActivate();
  void ComboBox2Change();
  void ApplyAuthentication();
  bool Validate() override;
  void Store();

  QComboBox* ComboBox2;
  QLineEdit* Edit6;
  QCheckBox* CheckBox2;
  QLineEdit* Edit1;
  QLineEdit* Edit3;
  QLineEdit* Edit2;
  QComboBox* ComboBox1;
  QCheckBox* CheckBox1;
  QLineEdit* Edit4;
  QLineEdit* Edit5;
  QLineEdit* TntEdit1;
  QLineEdit* TntEdit2;
  QLineEdit* TntEdit3;
  QLineEdit* TntEdit4;
  QPlainTextEdit* TntMemo1;
  QPlainTextEdit* TntMemo2;
  QPlainTextEdit* TntMemo3;

protected:
  void showEvent(QShowEvent* event) override;

private:
  kernel::EmailAccount& copy_;
};

}  // namespace dialogs

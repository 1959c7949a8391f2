#pragma once
// The sender's and the message's fields of a fax cover page. OK writes the
// folder's working copy at once.
#include "converter/dialogs/DialogKit.h"

class QLineEdit;
class QPlainTextEdit;

namespace dialogs {

class TCoverPageFrm : public TDialogForm {
public:
  explicit TCoverPageFrm(config::JobOptions& job, QWidget* parent = nullptr);

  void FormActivate();
  void BitBtn1Click();  // OK
  void BitBtn3Click();  // "Defaults..."

  QLineEdit *TntEdit1, *TntEdit2, *TntEdit3, *TntEdit4, *TntEdit5, *TntEdit6;
  QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5;
  QPlainTextEdit *TntMemo1, *TntMemo2;

protected:
  void showEvent(QShowEvent* event) override;

private:
  config::JobOptions& FolderJob;
};

}  // namespace dialogs

#pragma once
// Where the converter writes its daily log files and how it names them:
// HKLM "LOGS_PATH" and "LOGS_NAME", in force for this process at once and
// for the service at its next reload.
#include "converter/dialogs/DialogKit.h"

class QFrame;
class QLabel;
class QLineEdit;

namespace dialogs {

class TLogFilesFRM : public TDialogForm {
public:
  explicit TLogFilesFRM(QWidget* parent = nullptr);

  void FormActivate();
  void BitBtn1Click();  // OK
  void BitBtn3Click();  // Defaults
  void Button1Click();  // Browse

  QFrame* Panel1;
  QLabel *Label1, *Label2;
  QLineEdit *TntEdit1, *TntEdit2;  // folder, name pattern
  QPushButton *Button1, *BitBtn1, *BitBtn2, *BitBtn3;

protected:
  void showEvent(QShowEvent* event) override;
};

// The log-file and About forms' openers.
void RegisterInfoDialogs();

}  // namespace dialogs

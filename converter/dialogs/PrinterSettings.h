#pragma once
// The printer output of a folder: the print engine and multi-threading, and
// the bitmap engine's colours and shrink choice (edited through its own
// form, kept here until OK).
#include <string>

#include "converter/dialogs/DialogKit.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace dialogs {

class TPrinterSettingsFrm : public TDialogForm {
public:
  // printer: the printer the folder editor's list shows.
  TPrinterSettingsFrm(config::JobOptions& job, const std::string& printer, QWidget* parent = nullptr);

  void FormActivate();
  void ComboBox1Change();  // engine change
  void BitBtn2Click();     // OK
  void BitBtn4Click();     // "&Defaults..."
  void BitBtn3Click();     // "Configure Printer Settings..."
  void BitBtn5Click();     // "settings..." of the bitmap engine

  // The bitmap engine's choices until OK.
  int32_t Colors = 0;
  bool Shrink = false;

  QCheckBox* CheckBox1;
  QComboBox* ComboBox1;
  QPushButton* BitBtn5;

protected:
  void showEvent(QShowEvent* event) override;

private:
  config::JobOptions& FolderJob;
  std::string printer_;
};

}  // namespace dialogs

#pragma once
// The fax output of a folder: server, recipient, station identifier,
// dithering and the cover page, one of the installed ones by name.
#include <string>
#include <vector>

#include "converter/dialogs/DialogKit.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace dialogs {

// "(None)", then the names (no folder, no ".cov") of the cover pages in
// <RES_PATH>coverpages/, in name order.
std::vector<std::string> CoverPageNames();

class TFaxSettingsFrm : public TDialogForm {
public:
  explicit TFaxSettingsFrm(config::JobOptions& job, QWidget* parent = nullptr);

  void FormActivate();
  void TntComboBox1Change();  // the cover change
  void BitBtn1Click();        // OK
  void BitBtn3Click();        // "Defaults..."
  void BitBtn4Click();        // "C&onfigure cover page..."

  QLineEdit *Edit1, *Edit2, *TntEdit1, *TntEdit2;
  QComboBox *TntComboBox1, *ComboBox1;
  QPushButton* BitBtn4;

protected:
  void showEvent(QShowEvent* event) override;

private:
  config::JobOptions& FolderJob;
};

}  // namespace dialogs

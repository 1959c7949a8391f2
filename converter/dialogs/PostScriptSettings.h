#pragma once
// The PostScript and EPS outputs of a folder: resolution and language level.
#include <string>

#include "converter/dialogs/DialogKit.h"

class QComboBox;
class QRadioButton;

namespace dialogs {

// The level a stored LanguageLevel opens on: "1", "1.5", "2" or "3"
// exactly, anything else "2".
std::string ShownLanguageLevel(const std::string& stored);

class TPostScriptSettingsDLG : public TDialogForm {
public:
  // format: "PostScript" or "EPS", for the caption.
  TPostScriptSettingsDLG(config::JobOptions& job, const std::string& format, QWidget* parent = nullptr);

  void FormActivate();
  void BitBtn1Click();  // OK
  void BitBtn3Click();  // "&Defaults..."

  QComboBox* ComboBox1;
  QRadioButton *RadioButton1, *RadioButton2, *RadioButton3, *RadioButton4;

protected:
  void showEvent(QShowEvent* event) override;

private:
  config::JobOptions& FolderJob;
};

}  // namespace dialogs

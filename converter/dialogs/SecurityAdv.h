#pragma once
// The encryption level, passwords and permissions of a folder's PDF output.
// The form edits a copy of the folder's settings and hands it back whole on
// OK; the two passwords it holds live only as long as the form and are wiped
// when it closes.
#include <string>
#include <vector>

#include "converter/config/JobOptions.h"
#include "converter/dialogs/DialogKit.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace dialogs {

class TSecurityDLG : public TDialogForm {
public:
  // compatibility: the open PDF form's level list, raised to what the
  // chosen encryption needs (null when no PDF form is open).
  TSecurityDLG(config::JobOptions& job, QComboBox* compatibility, QWidget* parent = nullptr);
  ~TSecurityDLG() override;

  void FormActivate();  // takes the working copy and the passwords
  void Refresh();       // the controls from the working copy
  void CheckBox1Click();
  void CheckBox6Click();
  void CheckBox9Click();
  void ComboBox3Change();
  void OkClick();

  QCheckBox *CheckBox1, *CheckBox6, *CheckBox2, *CheckBox4, *CheckBox5, *CheckBox7, *CheckBox8, *CheckBox9;
  QComboBox *ComboBox1, *ComboBox2, *ComboBox3;
  QLabel* Label2;  // "Encryption Level:" value
  QRadioButton *RadioButton1, *RadioButton2;
  QGroupBox *GroupBox2, *GroupBox3;
  QLineEdit *MaskEdit1, *MaskEdit2, *MaskEdit3, *MaskEdit4;

protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

private:
  void Wipe();
  void SetOpenPasswordBoxes(bool enabled, const std::string& text);

  config::JobOptions& FolderJob;
  QComboBox* compatibility_;
  config::JobOptions work_;
  std::string userPwd_, ownerPwd_;
  std::vector<QWidget*> dependent_;  // every control but the switch and the buttons
  std::vector<QWidget*> wideLevel_;  // the permission controls of the 128-bit and wider levels
  std::vector<QWidget*> openLabels_;
};

}  // namespace dialogs

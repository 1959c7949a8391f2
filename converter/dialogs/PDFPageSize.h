#pragma once
// The page size of a folder's PDF output: a paper of the table with its
// orientation, or a custom size, in the unit the user keeps (HKCU "units").
#include <string>

#include "converter/dialogs/DialogKit.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace dialogs {

// Unit list: 0 points, 1 inches, 2 centimetres, 3 millimetres.
// A size in whole points as a unit shows it: points whole, the others with
// two decimals (US form, no grouping).
std::string PointsAsUnitText(int points, int unit);
// A size box read as a number of the unit (fallback when it is not one),
// in whole points.
int UnitTextToPoints(const std::string& text, int unit, double fallbackPoints);

class TPDFPageSizeDLG : public TDialogForm {
public:
  explicit TPDFPageSizeDLG(config::JobOptions& job, QWidget* parent = nullptr);

  void FormActivate();
  void ComboBox1Change();  // paper (and orientation) change
  void ComboBox3Change();  // unit change
  void RadioButton1Click();
  void RadioButton2Click();
  void CheckBox1Click();  // the scale rule
  void BitBtn1Click();    // OK
  void BitBtn3Click();    // Defaults

  QRadioButton *RadioButton1, *RadioButton2;
  QComboBox *ComboBox1, *ComboBox2, *ComboBox3, *ComboBox4;
  QLineEdit *Edit1, *Edit2;
  QLabel *Label1, *Label2, *Label3;  // "X", the unit, "Units:"
  QCheckBox *CheckBox1, *CheckBox2;

protected:
  void showEvent(QShowEvent* event) override;

private:
  config::JobOptions& FolderJob;
  int unit_ = 1;  // the unit the boxes were last written in
};

}  // namespace dialogs

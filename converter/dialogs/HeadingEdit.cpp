/*
 * Lays out a small fixed-size form for a style name, a level and an enabled mark. It stores
 * nothing itself: the three inputs are public members through which code outside the class sets
 * and reads the values.
 */
#include "converter/dialogs/HeadingEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace dialogs {

THeadingEditDlg::THeadingEditDlg(QWidget* parent) : TDialogForm("THeadingEditDlg", "Edit Heading", parent) {
  setFixedSize(321, 124);
  auto* styleLabel = Place(new QLabel("Style:"), "Label1", 10, 14, 50, 18);
  Edit1 = Place(new QLineEdit, "Edit1", 64, 10, 245, 22);
  styleLabel->setBuddy(Edit1);
  auto* levelLabel = Place(new QLabel("Level:"), "Label2", 10, 46, 50, 18);
  ComboBox1 = Place(new QComboBox, "ComboBox1", 64, 42, 70, 22);
  // Item index and level differ by one: index 0 shows "1" and index 9 shows "10", so level 3 sits
  // at index 2.
  for (int i = 1; i <= 10; ++i) ComboBox1->addItem(QString::number(i));
  levelLabel->setBuddy(ComboBox1);
  CheckBox1 = Place(new QCheckBox("Enabled"), "CheckBox1", 150, 42, 100, 22);
  AddButton("BitBtn1", "OK", Role::Ok)->setGeometry(140, 86, 80, 28);
  AddButton("BitBtn2", "Cancel", Role::Cancel)->setGeometry(230, 86, 80, 28);
}

}  // namespace dialogs

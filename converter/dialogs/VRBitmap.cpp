/*
 * Lets the user pick one of three colour modes and a shrink option, working on two variables that
 * belong to the opener and are held by reference. Showing the dialog copies them into the
 * controls, and OK copies the controls back. The defaults button changes the controls alone, so
 * its effect is lost unless OK follows.
 */
#include "converter/dialogs/VRBitmap.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include "converter/dialogs/FormRows.h"

namespace dialogs {

TVRBitmapFRM::TVRBitmapFRM(int32_t& colors, bool& shrink, QWidget* parent)
    : TDialogForm("TVRBitmapFRM", "Varnel Bitmap Engine settings ...", parent), colors_(colors), shrink_(shrink) {
  setFixedSize(320, 210);
  auto* group = Place(new QGroupBox("Colors"), "GroupBox1", 12, 10, 296, 100);
  RadioButton1 = PlaceIn(group, new QRadioButton("Black And White"), "RadioButton1", 12, 22, 260, 22);
  RadioButton2 = PlaceIn(group, new QRadioButton("Grayscale"), "RadioButton2", 12, 46, 260, 22);
  RadioButton3 = PlaceIn(group, new QRadioButton("Full Color"), "RadioButton3", 12, 70, 260, 22);
  CheckBox1 = Place(new QCheckBox("Shrink to fit printer page"), "CheckBox1", 12, 120, 296, 22);
  AddClosingButtons(*this, {"BitBtn1", "BitBtn2", "BitBtn3", "Defaults..."}, [this] { BitBtn1Click(); },
                    [this] { BitBtn3Click(); });
}

void TVRBitmapFRM::showEvent(QShowEvent* event) {
  FormShow();
  TDialogForm::showEvent(event);
}

// A colour value other than 1 or 2 selects black and white, so a stray 7 becomes 0 once OK is
// pressed.
void TVRBitmapFRM::FormShow() {
  (colors_ == 1 ? RadioButton2 : colors_ == 2 ? RadioButton3 : RadioButton1)->setChecked(true);
  CheckBox1->setChecked(shrink_);
}

void TVRBitmapFRM::BitBtn1Click() {
  colors_ = RadioButton2->isChecked() ? 1 : RadioButton3->isChecked() ? 2 : 0;
  shrink_ = CheckBox1->isChecked();
  accept();
}

void TVRBitmapFRM::BitBtn3Click() {
  RadioButton1->setChecked(true);
  CheckBox1->setChecked(true);
}

}  // namespace dialogs

#pragma once
// The stamp editor: one stamp of the stamp list, its kind pages (text, text
// box, image, PDF page), position, pages, opacity, link and flags, turned
// into a stamp body and back, with a preview on a blank page.
#include "converter/config/StampFiles.h"
#include "converter/dialogs/DialogKit.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSlider;
class QTabWidget;

namespace dialogs {

class TForm9;

class TForm10 : public TDialogForm {
public:
  explicit TForm10(QWidget* parent = nullptr);

  // The defaults of a new stamp.
  void ResetStampEditor();
  // The controls from a body and back.
  void ReadStampScript(const std::vector<std::string>& body);
  config::StampBody Body() const;
  // Create or save: false (the editor stays) when a new stamp has no name.
  bool Store();
  void RefreshPreview();

  // Opened by the list: index -1 adds a stamp.
  void Open(TForm9& list, int index);

  bool EditMode = false;
  int StampIndex = -1;
  config::StampBody State;  // font, colours, alignment and spacing besides the controls

  QLineEdit* Edit1;  // name
  QTabWidget* PageControl1;
  QLineEdit* TntEdit1;  // text
  QComboBox* ComboBox1;
  QLineEdit* Edit3;
  QPlainTextEdit* TntMemo1;
  QCheckBox* CheckBox1;
  QLineEdit* Edit8;
  QLineEdit* Edit9;
  QComboBox* ComboBox2;
  QLineEdit* Edit4;
  QLineEdit* TntEdit2;  // image
  QLineEdit* Edit10;
  QLineEdit* Edit11;
  QComboBox* ComboBox3;
  QLineEdit* TntEdit3;  // PDF
  QLineEdit* Edit12;
  QComboBox* ComboBox4;
  QTabWidget* PageControl2;
  QComboBox* ComboBox5;  // units
  QLineEdit* Edit7;      // rotation
  QComboBox* ComboBox8;  // PDF rotation
  QComboBox* ComboBox6;  // place as
  QLineEdit* Edit5;
  QLineEdit* Edit6;
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QLineEdit* Edit2;
  QSlider* TrackBar1;
  QLabel* Label8;
  QComboBox* ComboBox9;
  QLineEdit* TntEdit4;
  QCheckBox* CheckBox4;
  QCheckBox* CheckBox3;
  QCheckBox* CheckBox2;
  QComboBox* ComboBox7;  // paper size
  QLabel* Image1;
  QPushButton* Button1;  // Refresh Preview
  QPushButton* BitBtn1;  // Create Stamp / Save Stamp

private:
  TForm9* list_ = nullptr;
};

// The one editor, created on first use and kept (the list hook uses it).
TForm10& StampEditor();

}  // namespace dialogs

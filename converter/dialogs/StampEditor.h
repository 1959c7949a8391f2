#pragma once
// The stamp editor: one stamp of the stamp list, its kind pages (text, text
// box, image, PDF page), position, pages, opacity, link and flags, turned
// into a stamp body and back, with a preview on a blank page.
#include "converter/config/StampFiles.h"
#include <QSize>

#include "converter/dialogs/DialogKit.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSlider;
class QTabWidget;
class QTimer;

namespace dialogs {

class TForm9;

// The page count of a PDF chosen as an overlay, read by the PDF information
// object; 0 when it cannot be read, -1 (after the refusal's message) when it
// is encrypted.
int32_t CheckOverlayPdf(const std::string& file);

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

  // The pickers, each made for one use; the browse buttons.
  void OpenFontPicker();
  void OpenColorPicker();
  void OpenAlignmentPicker();
  void OpenVariablePicker();
  void BrowseImage();
  void BrowsePdf();
  // The page box is in force (editable) only while "Pages:" is chosen.
  void ApplyPagesChoice();

  // A change the preview does not show yet: Timer1 blinks the preview
  // button's caption until the preview is refreshed or the editor closes.
  void StartBlinking();
  void StopBlinking();
  void Timer1Timer();

  // Opened by the list: index -1 adds a stamp.
  void Open(TForm9& list, int index);

  bool EditMode = false;
  int StampIndex = -1;
  config::StampBody State;  // font, colours, alignment and spacing besides the controls

  QLineEdit* Edit1;  // name
  QTabWidget* PageControl1;
  QLineEdit* TntEdit1;  // text
  QComboBox* ComboBox1;
  QLabel* Label4;  // Stroke width:
  QLineEdit* Edit3;
  QLabel* Label29;  // pt
  QPushButton* SpeedButton5;  // Insert Variable
  QPushButton* SpeedButton6;  // Select Font
  QPushButton* SpeedButton7;  // Text Color
  QPlainTextEdit* TntMemo1;
  QPushButton* SpeedButton1;  // Insert Variable
  QPushButton* SpeedButton2;  // Select Font
  QPushButton* SpeedButton3;  // Text Color
  QPushButton* SpeedButton4;  // Text Alignment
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
  QLabel* Label38;  // page count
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
  QLabel* Label26;  // URL: / Page number:
  QLineEdit* TntEdit4;
  QCheckBox* CheckBox4;
  QCheckBox* CheckBox3;
  QCheckBox* CheckBox2;
  QComboBox* ComboBox7;  // paper size
  QLabel* Image1;
  QPushButton* Button1;  // Refresh Preview
  QPushButton* BitBtn1;  // Create Stamp / Save Stamp
  QTimer* Timer1;
  // The unit labels of x, y and the text box's width and height.
  QLabel* Label30;
  QLabel* Label31;
  QLabel* Label32;
  QLabel* Label33;

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ApplyRenderingModes();
  void ApplyUnits();
  void ApplyAction();
  void ApplyRotationChoice();
  // The preview picture of that size centred under the paper choice, the
  // button 3 pixels below it.
  void PlacePreview(QSize size);
  TForm9* list_ = nullptr;
  bool loading_ = false;        // controls being filled: no blinking
  bool previewOnShow_ = false;  // edit mode: the preview runs once shown
};

// The one editor, created on first use and kept (the list hook uses it).
TForm10& StampEditor();

}  // namespace dialogs

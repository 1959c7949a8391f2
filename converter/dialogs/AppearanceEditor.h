#pragma once
// The signature appearance editor: one named appearance of a visible
// signature (title, page and rectangle, the field it replaces, graphic, text
// lines, colour and side) on a copy of the signing settings, handed back
// only by OK, with two previews signed by the outside signing product.
#include <QImage>
#include <QSize>

#include <optional>
#include <string>
#include <vector>

#include "converter/config/Addins.h"
#include "converter/dialogs/DialogKit.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTimer;

namespace dialogs {

// The preview pictures' sizes for a signature, and for a page, of that size
// in points.
QSize SignaturePictureSize(float width, float height);
QSize PagePictureSize(float width, float height);
// A number of the position boxes in the form they show after a change of
// units: at most two decimals, no trailing zeros ("1.41", "4").
std::string UnitsText(double value);

// A blank page of the size given signed with the settings and drawn at the
// picture size; a failed signature gives a white picture headed "Error
// signing" in the font given. None when the signed page could not be drawn.
// No temporary file is left.
std::optional<QImage> MakeSignaturePreview(const config::TSignSettings& settings, float pageWidth, float pageHeight,
                                           QSize picture, const QFont& font);

class TForm2 : public TDialogForm {
public:
  // settings: the signing dialog's copy, replaced on OK. takenNames: the
  // appearance names the signing dialog lists; a new appearance (title box
  // enabled) may not take one of them.
  TForm2(config::TSignSettings& settings, std::vector<std::string> takenNames, bool newAppearance,
         QWidget* parent = nullptr);

  // The controls from the settings copy, and the picture shown.
  void LoadSettings();
  // The "De&faults..." button: everything but the title and the field.
  void Defaults();
  void RefreshSignaturePreview();
  void RefreshPagePreview();
  // What both previews sign with; on the page, the position counts.
  config::TSignSettings PreviewSettings(bool onPage) const;
  // OK: false (the editor stays, a message shown) for an empty or taken
  // title; otherwise the copy is stored and handed back.
  bool Store();

  config::TSignSettings Settings;  // the working copy
  std::string PicturePath;
  uint32_t TextColor = 0;  // red in the low byte

  QLineEdit* Edit5;   // title
  QSpinBox* SpinEdit1;  // page
  QLineEdit* Edit1;   // replace existing
  QLineEdit* Edit2;   // x
  QLineEdit* Edit3;   // y
  QLineEdit* Edit4;   // width
  QLineEdit* Edit6;   // height
  QComboBox* ComboBox1;  // units
  QTabWidget* PageControl1;
  QRadioButton* RadioButton3;  // no graphic
  QRadioButton* RadioButton5;  // name
  QRadioButton* RadioButton4;  // graphic from file
  QPushButton* SpeedButton1;   // browse
  QFrame* Bevel1;
  QLabel* Image3;  // the graphic
  QCheckBox* CheckBox1;  // show name
  QCheckBox* CheckBox2;  // labels
  QCheckBox* CheckBox3;  // location
  QCheckBox* CheckBox4;  // reason
  QCheckBox* CheckBox5;  // date
  QCheckBox* CheckBox6;  // distinguished name
  QComboBox* ComboBox5;  // text box position
  QFrame* Shape1;        // colour swatch
  QPushButton* Button3;  // pick
  QTabWidget* PageControl2;
  QLabel* Image1;
  QPushButton* BitBtn1;
  QComboBox* ComboBox2;  // paper size
  QLabel* Image2;
  QPushButton* BitBtn2;
  QTimer* Timer1;
  QTimer* Timer2;

private:
  void UnitsChanged(int units);
  void ShowUnits();
  void GraphicChanged();
  void ShowPicture();
  void PaintSwatch();
  void MarkPreviews();
  void ShowPreview(QLabel* image, QPushButton* button, QTimer* timer, const std::optional<QImage>& picture);
  bool ChoiceRight() const;
  // What OK and the previews take alike: sides, view type, graphic choice,
  // show boxes, field and colour.
  void StoreChoices(config::TSIGNparams& p) const;
  uint8_t ViewType() const;

  config::TSignSettings& target_;
  std::vector<std::string> taken_;
  int units_ = 0;
  bool loading_ = false;
};

// Opens the editor over settings and returns true, settings replaced, on OK.
// A new appearance starts from the editor's defaults and may not take a
// listed name (the built-in ones and the stored ones); an existing one keeps
// its title.
bool EditSignatureAppearance(config::TSignSettings& settings, bool newAppearance, QWidget* owner = nullptr);
// The opener "TForm2" over OpenArgs::Sign: an empty appearance name opens a
// new appearance.
void RegisterAppearanceDialogs();

}  // namespace dialogs

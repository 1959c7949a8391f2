#pragma once
// The TIFF outputs of a folder: colour and compression (the device),
// resolution, multi-page, fill order, screening and dithering; in fax mode
// ("TIFF (FAX optimized)") only the monochrome encodings, the two fax
// resolutions and the three fax page widths.
#include <string>

#include "converter/dialogs/DialogKit.h"
#include "converter/dialogs/imageAdv.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace dialogs {

// The device of a colour row (0 RGB, 1 CMYK, 2 gray, 3 monochrome) and a
// compression item of that row; empty when there is none.
std::string TiffDevice(int color, int compression);
// The row and item of a device; false when the table has no such device.
bool FindTiffDevice(const std::string& device, int& color, int& compression);
// The fax page widths as DocumentPaperSize keeps them ("1728x" ...).
extern const char* const kFaxWidths[3];

class TTiffDLG : public TDialogForm {
public:
  // format: the folder editor's format entry; "TIFF (FAX optimized)" is
  // fax mode.
  TTiffDLG(config::JobOptions& job, const std::string& format, QWidget* parent = nullptr);

  void FormActivate();
  void ComboBox1Change();  // colour
  void CheckBox1Click();   // the multipage rule
  void Button1Click();     // "Custom"
  void BitBtn1Click();     // "&Defaults..."
  void OkBtnClick();

  QComboBox *ComboBox1, *ComboBox2, *ComboBox3, *ComboBox4, *ComboBox5, *ComboBox6;
  TRasterLook Look;
  QCheckBox *CheckBox1, *CheckBox2;
  QLineEdit* TntEdit1;
  QLabel *PageSize, *PageSizeLabel, *SuffixLabel, *DitheringLabel;
  QPushButton* Button1;

protected:
  void showEvent(QShowEvent* event) override;

private:
  int Color() const;  // the table row of the colour chosen
  config::JobOptions& FolderJob;
  bool fax_;
};

}  // namespace dialogs

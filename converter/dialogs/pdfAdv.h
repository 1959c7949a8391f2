#pragma once
// The PDF output settings of a folder: general, compression, fonts, colour,
// the viewer's open options and the document information. Edits the folder
// editor's working copy; the preset list and Defaults write into it at once.
#include <string>

#include "converter/dialogs/DialogKit.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTabWidget;

namespace dialogs {

// The value when minimum <= value <= maximum, else the default.
int RangeClamp(int value, int minimum, int maximum, int def);
// A typed number as it is stored: clamped, and text that is not a number
// counts as the default.
std::string ClampedNumberText(const std::string& typed, int minimum, int maximum, int def);

// The viewer's open options and the document information, the same on the
// PDF and the PDF/A forms.
struct TOpenOptionsPages {
  void Build(QWidget* openPage, QWidget* infoPage);
  void Load(const config::JobOptions& job);
  void Store(config::JobOptions& job) const;
  // Everything to "Default", page 1, boxes unticked, information emptied.
  void Defaults();

  QComboBox* ComboBox5 = nullptr;  // navigation tab (DocOpenView)
  QComboBox* ComboBox6 = nullptr;  // magnification
  QComboBox* ComboBox7 = nullptr;  // page layout
  QSpinBox* SpinEdit1 = nullptr;   // "Open to &page:"
  QCheckBox *CheckBox10 = nullptr, *CheckBox11 = nullptr, *CheckBox12 = nullptr;  // hide tool, menu bar, controls
  QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr, *CheckBox3 = nullptr;     // resize, center, full screen
  QLineEdit *TntEdit1 = nullptr, *TntEdit2 = nullptr, *TntEdit3 = nullptr;        // title, author, subject
  QPlainTextEdit* TntMemo1 = nullptr;                                             // keywords
};

class TPdfAdvDLG : public TDialogForm {
public:
  explicit TPdfAdvDLG(config::JobOptions& job, QWidget* parent = nullptr);

  void FormActivate();     // every control from the working copy
  void ComboBox1Change();  // the preset, applied at once
  void CompressClick();    // each method list only while its box is ticked
  void ResampleClick();    // each type list and resolution only while its "ReSample" is ticked
  void SecutityClick();
  void PaperClick();
  void OKClick();
  void BitBtn1Click();  // "&Defaults..."

  QComboBox *ComboBox1, *CompatibilityBox, *RotateComboBox, *ColorModelComboBox;
  QLineEdit* DocumentResolution;
  QCheckBox *Linearize, *ASCII85EncodePages, *AttachOriginalFile, *CompressPages, *EmbedAllFonts, *SubsetFonts;
  QCheckBox *CompressColorImages, *CompressGrayImages, *CompressMonoImages;
  QComboBox *ColorCompressMethod, *GrayCompressMethod, *MonoCompressMethod;
  QCheckBox *DownsampleColorImages, *DownsampleGrayImages, *DownsampleMonoImages;
  QComboBox *ColorImageDownsampleType, *GrayImageDownsampleType, *MonoImageDownsampleType;
  QLineEdit *ColorImageResolution, *GrayImageResolution, *MonoImageResolution, *MaxSubsetPct;
  QSpinBox* MaxInlineImageSize;
  QCheckBox *PreserveOverprintSettings, *UCRandBGInfo, *TransferFunctionInfo, *PreserveHalftoneInfo;
  TOpenOptionsPages Open;
  QTabWidget* PageControl1;

protected:
  void showEvent(QShowEvent* event) override;

private:
  config::JobOptions& FolderJob;
};

}  // namespace dialogs

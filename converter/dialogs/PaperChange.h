#pragma once
// The page size of a folder's raster output in pixels at the output
// resolution: a paper of the table (the Windows paper codes) or a custom
// size in inches, millimetres or pixels.
#include <string>

#include "converter/dialogs/DialogKit.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace dialogs {

// A paper row's size in whole pixels at a resolution (truncated).
int PaperPixels(int points, int dpi);
// The x and y resolution of a resolution text; 72 for a part that is
// missing or not a number.
void ResolutionOf(const std::string& text, int& x, int& y);
// The page-size rule of the raster dialogs: a paper of the table's first
// 119 rows (letter case counts) sets DocumentPaperSize to its pixels at
// DocumentResolution; anything else leaves it.
void ApplyPaperPixels(config::JobOptions& job);

class TPaperDLG : public TDialogForm {
public:
  explicit TPaperDLG(config::JobOptions& job, QWidget* parent = nullptr);

  // Handed in by the opener before the form is shown.
  int XResolution = 72, YResolution = 72;
  std::string PaperName, WidthText, HeightText;

  void FormActivate();
  void ComboBox1Change();  // paper change
  void ComboBox2Change();  // unit change
  void CheckBox1Click();   // the scale rule
  void OKClick();
  void BitBtn1Click();  // Defaults

  QComboBox *ComboBox1, *ComboBox2, *ComboBox3;
  QLineEdit *Edit1, *Edit2;
  QLabel *Label2, *Label3;  // the unit, the placement caption
  QCheckBox *CheckBox1, *CheckBox2, *CheckBox3;

protected:
  void showEvent(QShowEvent* event) override;

private:
  config::JobOptions& FolderJob;
  int unit_ = 2;  // the unit the boxes were last written in
};

// The "Custom" button of the raster dialogs: the paper dialog for the
// working copy at the resolution typed; true on OK.
bool OpenPaperDialog(config::JobOptions& job, const std::string& resolutionText, QWidget* parent);
// "Place the original content in:" of both page-size forms (PlaceContentIn).
QComboBox* NewPlacementList();
// What "Page Size:" shows: the paper name, else the size.
std::string PageSizeText(const config::JobOptions& job);

}  // namespace dialogs

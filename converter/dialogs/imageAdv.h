#pragma once
// The raster image outputs of a folder (JPEG, PNG, PCX, BMP, PSD, PCL-XL):
// device, resolution, quality, antialiasing, page size.
#include <string>
#include <utility>
#include <vector>

#include "converter/dialogs/DialogKit.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace dialogs {

// One image family: the text its devices contain, its format entry (the
// format's caption in the folder editor), its colour items with their
// devices, and which controls it shows.
struct TImageFamily {
  const char* Contains;
  std::string Format;
  std::vector<std::pair<const char*, const char*>> Colors;  // item, device
  bool Quality, Custom, Suffix;
};
const std::vector<TImageFamily>& ImageFamilies();
// The family whose text the device contains (null: none).
const TImageFamily* FamilyOfDevice(const std::string& device);
const TImageFamily* FamilyOfFormat(const std::string& format);
// What the folder editor ensures before it opens a raster form: ImageDevice
// names a device of the format's family ("jpeg", "png16m", "pcx24b",
// "bmp16m", "psdrgb", "pxlcolor", "tiff24lzw", "tiffg4" for the fax TIFF).
void EnsureFamilyDevice(const std::string& format, config::JobOptions& job);

// Resolutions the raster forms offer.
extern const char* const kRasterResolutions[10];

class FormRows;
// The antialiasing, interpolation and CIE rows both raster forms have.
struct TRasterLook {
  void Build(FormRows& rows);
  void Load(const config::JobOptions& job);
  void Store(config::JobOptions& job) const;
  // "1 bit subsample" for text and graphics, interpolation "Default", CIE "On".
  void Defaults();

  QComboBox *TextAntialComboBox = nullptr, *GraphAntialComboBox = nullptr, *ImageInterpComboBox = nullptr,
            *CIEComboBox = nullptr;
  QLabel* CIELabel = nullptr;
};
// "Custom": the paper form at the typed resolution, then "Page Size:" again.
void CustomPageSize(config::JobOptions& job, const std::string& resolutionText, QLabel* shown, QWidget* parent);

class TImageDLG : public TDialogForm {
public:
  // format: the folder editor's format entry ("JPEG", "PNG" ...).
  TImageDLG(config::JobOptions& job, const std::string& format, QWidget* parent = nullptr);

  void FormActivate();
  void JpegQuality_Change();
  void Button1Click();  // "Custom"
  void BitBtn1Click();  // "&Defaults..."
  void OkBtnClick();

  QComboBox *ComboBox1, *ComboBox2;
  TRasterLook Look;
  QSlider* JpegQuality;
  QLabel *QualityValue, *QualityLabel, *PageSize, *SuffixLabel;
  QLineEdit* TntEdit1;
  QPushButton* Button1;

protected:
  void showEvent(QShowEvent* event) override;

private:
  config::JobOptions& FolderJob;
  std::string format_;
  const TImageFamily* family_ = nullptr;
};

}  // namespace dialogs

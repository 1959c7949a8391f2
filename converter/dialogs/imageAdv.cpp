/*
 * Edits the raster output settings of one job, with a table of image families deciding which
 * devices, colours and controls belong together. A family is found by a text within the device
 * name or by the exact format caption. TImageDLG picks its family when built, loads the controls
 * from the job on show and writes them back in OkBtnClick. FolderJob refers to the caller's own
 * job, and the default page size is written there at once, before OK. TRasterLook holds the rows
 * that another raster form can reuse.
 */
#include "converter/dialogs/imageAdv.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "converter/config/JobOptions.h"
#include "converter/config/OutputFormat.h"
#include "converter/dialogs/FormRows.h"
#include "converter/dialogs/PaperChange.h"
#include "platform/text.h"

namespace dialogs {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// The devices must be passed in the order of these captions, full colour first and monochrome
// last.
const std::vector<std::pair<const char*, const char*>> Five(const char* a, const char* b, const char* c, const char* d,
                                                            const char* e) {
  return {{"RGB (Full Color)", a}, {"RGB - 256 colors", b}, {"RGB - 16 colors", c}, {"Grayscale", d},
          {"Monochrome (B&W)", e}};
}

std::string Caption(config::OutputFormat format) { return std::string(config::OutputFormatCaption(format)); }
}  // namespace

const char* const kRasterResolutions[10] = {"72x72",   "100x100", "150x150", "200x200", "204x98",
                                            "204x196", "300x300", "400x400", "600x600", "1200x1200"};

const std::vector<TImageFamily>& ImageFamilies() {
  using config::OutputFormat;
  // The three flags are Quality, Custom and Suffix, in that order. The first colour of a family
  // matters: EnsureFamilyDevice and the Defaults button choose it. Each device has to contain its
  // family's first text, or FamilyOfDevice would not find it again.
  static const std::vector<TImageFamily> families = {
      {"jpeg", Caption(OutputFormat::JPG),
       {{"RGB (Full Color)", "jpeg"}, {"CMYK", "jpegcmyk"}, {"Grayscale", "jpeggray"}}, true, true, true},
      {"png", Caption(OutputFormat::PNG), Five("png16m", "png256", "png16", "pnggray", "pngmono"), false, true, true},
      {"pcx", Caption(OutputFormat::PCX), Five("pcx24b", "pcx256", "pcx16", "pcxgray", "pcxmono"), false, true, true},
      {"bmp", Caption(OutputFormat::BMP), Five("bmp16m", "bmp256", "bmp16", "bmpgray", "bmpmono"), false, true, true},
      {"psd", Caption(OutputFormat::PSD), {{"RGB (Full Color)", "psdrgb"}, {"CMYK", "psdcmyk"}}, false, false, true},
      {"pxl", Caption(OutputFormat::PXL), {{"Color", "pxlcolor"}, {"Monochrome (B&W)", "pxlmono"}}, false, false,
       false},
  };
  return families;
}

// A substring is enough: "jpeggray" contains "jpeg". The first family that fits wins, and a device
// such as "tiffg4" gives null.
const TImageFamily* FamilyOfDevice(const std::string& device) {
  for (const TImageFamily& f : ImageFamilies())
    if (device.find(f.Contains) != std::string::npos) return &f;
  return nullptr;
}

const TImageFamily* FamilyOfFormat(const std::string& format) {
  for (const TImageFamily& f : ImageFamilies())
    if (format == f.Format) return &f;
  return nullptr;
}

void EnsureFamilyDevice(const std::string& format, config::JobOptions& job) {
  std::string contains, device;
  if (const TImageFamily* f = FamilyOfFormat(format)) {
    contains = f->Contains;
    device = f->Colors.front().second;
  } else if (const auto tiff = config::OutputFormatOfCaption(format);
             tiff == config::OutputFormat::TIF || tiff == config::OutputFormat::FAX) {
    contains = "tiff";
    device = tiff == config::OutputFormat::TIF ? "tiff24lzw" : "tiffg4";
  } else {
    return;
  }
  // A device already of the family keeps its colour: for PNG, "pnggray" stays, while "jpeggray" is
  // replaced by "png16m".
  if (job.ImageDevice.find(contains) == std::string::npos) job.ImageDevice = device;
}

void TRasterLook::Build(FormRows& rows) {
  TextAntialComboBox =
      rows.Field("Text antialiasing:", NewList({"None", "1 bit subsample", "2 bits subsample", "4 bits subsample"}),
                 "TextAntialComboBox");
  GraphAntialComboBox =
      rows.Field("Graphics antialiasing:", NewList({"None", "1 bit subsample", "2 bits subsample", "4 bits subsample"}),
                 "GraphAntialComboBox");
  ImageInterpComboBox = rows.Field("Image interpolation:", NewList({"Default", "On", "Off   "}), "ImageInterpComboBox");
  CIEComboBox = rows.Field("Use CIE color:", NewList({"On", "Off   "}), "CIEComboBox");
  // The label is looked up among the children of the combo's parent, so the combo must have been
  // placed first.
  CIELabel = qobject_cast<QLabel*>(CIEComboBox->parentWidget()->findChild<QLabel*>("CIEComboBoxLabel"));
}

void TRasterLook::Load(const config::JobOptions& job) {
  // The stored numbers are the row indexes themselves, so reordering the items in Build would
  // change what saved jobs mean.
  TextAntialComboBox->setCurrentIndex(job.TextAlphaBits);
  GraphAntialComboBox->setCurrentIndex(job.GraphicsAlphaBits);
  ImageInterpComboBox->setCurrentIndex(job.Interpolate);
  // The rows are On, then Off, so true maps to 0; Store turns it back by the same rule.
  CIEComboBox->setCurrentIndex(job.UseCIEColor ? 0 : 1);
}

void TRasterLook::Store(config::JobOptions& job) const {
  job.TextAlphaBits = TextAntialComboBox->currentIndex();
  job.GraphicsAlphaBits = GraphAntialComboBox->currentIndex();
  job.Interpolate = ImageInterpComboBox->currentIndex();
  job.UseCIEColor = CIEComboBox->currentIndex() == 0;
}

void TRasterLook::Defaults() {
  TextAntialComboBox->setCurrentIndex(1);
  GraphAntialComboBox->setCurrentIndex(1);
  ImageInterpComboBox->setCurrentIndex(0);
  CIEComboBox->setCurrentIndex(0);
}

void CustomPageSize(config::JobOptions& job, const std::string& resolutionText, QLabel* shown, QWidget* parent) {
  OpenPaperDialog(job, resolutionText, parent);
  shown->setText(Q(PageSizeText(job)));
}

TImageDLG::TImageDLG(config::JobOptions& job, const std::string& format, QWidget* parent)
    : TDialogForm("TImageDLG", "", parent), FolderJob(job), format_(format) {
  setFixedSize(420, 420);
  FormRows rows(this, 12, 12, 150, 240);
  ComboBox1 = rows.Field("Color:", new QComboBox, "ComboBox1");
  ComboBox2 = rows.Field("Resolution (dpi):", new QComboBox, "ComboBox2");
  ComboBox2->setEditable(true);
  for (const char* r : kRasterResolutions) ComboBox2->addItem(r);
  JpegQuality = rows.Field("Quality:", new QSlider(Qt::Horizontal), "JpegQuality");
  JpegQuality->setRange(0, 100);
  QualityLabel = Control<QLabel>(*this, "JpegQualityLabel");
  QualityValue = Place(new QLabel, "QualityValue", 340, rows.Y - 24, 50, 20);
  // The value is shown right of the slider, not over its end.
  JpegQuality->resize(QualityValue->x() - 8 - JpegQuality->x(), JpegQuality->height());
  Look.Build(rows);
  TntEdit1 = rows.Field("Filename Suffix:", new QLineEdit, "TntEdit1");
  SuffixLabel = Control<QLabel>(*this, "TntEdit1Label");
  PageSize = rows.Field("Page Size:", new QLabel, "PageSize");
  Button1 = rows.Whole(new QPushButton("Custom"), "Button1", 28);
  AddClosingButtons(*this, {"OkBtn", "CancelBtn", "BitBtn1", "&Defaults..."}, [this] { OkBtnClick(); },
                    [this] { BitBtn1Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(JpegQuality, &QSlider::valueChanged, this, [this] { JpegQuality_Change(); });
  // The family is known from the device before the form is shown, so that
  // its caption and items are there at once.
  family_ = FamilyOfDevice(job.ImageDevice);
  // The device decides; the format is asked only if the device belongs to no family. Both may
  // fail, so later code tests family_ for null.
  if (!family_) family_ = FamilyOfFormat(format);
  if (family_) setWindowTitle(Q(std::string(" ") + family_->Format + " - Output Settings..."));
}

void TImageDLG::showEvent(QShowEvent* event) {
  FormActivate();
  TDialogForm::showEvent(event);
}

void TImageDLG::FormActivate() {
  const config::JobOptions& j = FolderJob;
  PageSize->setText(Q(PageSizeText(j)));
  ComboBox2->setCurrentText(Q(j.DocumentResolution));
  TntEdit1->setText(Q(j.FileNameSuffix));
  // Starting state, which also serves a form without a family: no quality, but suffix and
  // page-size button shown. The family's flags then adjust it.
  for (QWidget* w : std::initializer_list<QWidget*>{JpegQuality, QualityValue, QualityLabel}) w->setVisible(false);
  for (QWidget* w : std::initializer_list<QWidget*>{TntEdit1, SuffixLabel, Button1}) w->setVisible(true);
  ComboBox1->clear();
  ComboBox1->setCurrentIndex(-1);
  if (family_) {
    int match = -1;
    for (const auto& [item, device] : family_->Colors) {
      // count() is taken before the item is added, so it is that item's index: "pnggray" gives 3.
      // Without an equal device, match stays -1 and no colour is shown.
      if (j.ImageDevice == device) match = ComboBox1->count();
      ComboBox1->addItem(item);
    }
    ComboBox1->setCurrentIndex(match);
    Button1->setVisible(family_->Custom);
    TntEdit1->setVisible(family_->Suffix);
    SuffixLabel->setVisible(family_->Suffix);
    if (family_->Quality) {
      for (QWidget* w : std::initializer_list<QWidget*>{JpegQuality, QualityValue, QualityLabel}) w->setVisible(true);
      JpegQuality->setValue(j.JPGQuality);
      // setValue sends no signal when the value is unchanged, as with a quality of 0 on a new
      // slider, so the number is written directly.
      JpegQuality_Change();
    }
  }
  Look.Load(j);
}

void TImageDLG::JpegQuality_Change() { QualityValue->setText(QString::number(JpegQuality->value())); }

void TImageDLG::Button1Click() {
  CustomPageSize(FolderJob, S(ComboBox2->currentText()), PageSize, this);
}

void TImageDLG::BitBtn1Click() {
  TntEdit1->setText("%d");
  ComboBox2->setCurrentText("300x300");
  if (ComboBox1->count() > 0) ComboBox1->setCurrentIndex(0);
  JpegQuality->setValue(75);
  // Goes into the job directly, because PageSizeText reads it from there; the controls set above
  // wait for OK.
  FolderJob.DocumentPaperSize = "Default";
  PageSize->setText(Q(PageSizeText(FolderJob)));
  Look.Defaults();
}

void TImageDLG::OkBtnClick() {
  config::JobOptions& j = FolderJob;
  const TImageFamily* chosen = FamilyOfFormat(format_);
  if (!chosen) chosen = family_;
  const int color = ComboBox1->currentIndex();
  // No selection, or an index past the chosen family's colours, leaves ImageDevice as it was. For
  // JPEG, row 2 stores "jpeggray".
  if (chosen && color >= 0 && size_t(color) < chosen->Colors.size()) j.ImageDevice = chosen->Colors[size_t(color)].second;
  // A hidden slider has a value too; without this test it would end up in the job of a family that
  // has no quality.
  if (chosen && chosen->Quality) j.JPGQuality = JpegQuality->value();
  Look.Store(j);
  j.DocumentResolution = S(ComboBox2->currentText());
  j.MPTIFF = true;
  j.FileNameSuffix = S(TntEdit1->text());
  ApplyPaperPixels(j);
  // Comes last, so the caller finds the job complete once the dialog returns.
  accept();
}

}  // namespace dialogs

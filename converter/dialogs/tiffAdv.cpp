/*
 * Fills the TIFF settings dialog from a JobOptions and writes the choices back on OK. One table
 * ties colour rows and compression items to device names and is read both ways: FindTiffDevice
 * turns the stored device into list positions, TiffDevice turns positions back into a device.
 * FormActivate loads the values when the dialog is shown. ComboBox1Change refills the compression
 * list for the colour, so a compression may be selected only after it has run. Fax mode, fixed at
 * construction, pins the colour to the monochrome row and offers three page widths instead of a
 * page size.
 */
#include "converter/dialogs/tiffAdv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <utility>
#include <vector>

#include "converter/config/JobOptions.h"
#include "converter/config/OutputFormat.h"
#include "converter/dialogs/FormRows.h"
#include "converter/dialogs/PaperChange.h"
#include "converter/dialogs/imageAdv.h"

namespace dialogs {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// A colour as the list shows it, with its compressions as pairs of shown text and device name.
struct ColorRow {
  const char* item;
  std::vector<std::pair<const char*, const char*>> compressions;
};
// Positions carry the meaning here: the row is the index in ComboBox1 and the pair is the index in
// ComboBox4. Reordering the table shifts kMono and the default compressions, which are chosen by
// number.
const std::vector<ColorRow>& Rows() {
  static const std::vector<ColorRow> rows = {
      {"RGB (8 bits/channel)", {{"None", "tiff24nc"}, {"LZW", "tiff24lzw"}, {"ZIP (Deflate)", "tiff24zip"}}},
      {"CMYK (8 bits/channel)", {{"None", "tiff32nc"}, {"LZW", "tiff32lzw"}, {"ZIP (Deflate)", "tiff32zip"}}},
      {"Grayscale", {{"None", "tiffgray"}, {"LZW", "tiffgraylzw"}, {"ZIP (Deflate)", "tiffgrayzip"}}},
      {"Monochrome (B&W)",
       {{"G4 fax encoding", "tiffg4"},
        {"G3 fax encoding with no EOLs", "tiffcrle"},
        {"G3 fax encoding with EOLs", "tiffg3"},
        {"2-D G3 fax encoding", "tiffg32d"},
        {"LZW", "tifflzw"},
        {"PackBits", "tiffpack"}}},
  };
  return rows;
}
// Must stay the index of the monochrome row in Rows().
constexpr int kMono = 3;
}  // namespace

// In the same order as the items of ComboBox6, whose index selects the entry.
const char* const kFaxWidths[3] = {"1728x", "2048x", "2482x"};

// Row 0 with item 1 gives "tiff24lzw". The range checks also cover the index -1 that an empty
// combo box reports, which gives an empty string.
std::string TiffDevice(int color, int compression) {
  if (color < 0 || color >= int(Rows().size())) return {};
  const auto& c = Rows()[size_t(color)].compressions;
  return compression >= 0 && compression < int(c.size()) ? c[size_t(compression)].second : "";
}

// "tiffg3" gives row 3 and item 2. Without a match both outputs keep the values the caller gave
// them.
bool FindTiffDevice(const std::string& device, int& color, int& compression) {
  for (size_t r = 0; r < Rows().size(); ++r)
    for (size_t i = 0; i < Rows()[r].compressions.size(); ++i)
      if (device == Rows()[r].compressions[i].second) {
        color = int(r);
        compression = int(i);
        return true;
      }
  return false;
}

// Only builds the widgets; their values come from FormActivate. The job is held by reference and
// must outlive the dialog. An empty format gives the plain TIFF title.
TTiffDLG::TTiffDLG(config::JobOptions& job, const std::string& format, QWidget* parent)
    : TDialogForm("TTiffDLG", "", parent),
      FolderJob(job),
      fax_(config::OutputFormatOfCaption(format) == config::OutputFormat::FAX) {
  const std::string tiff(config::OutputFormatCaption(config::OutputFormat::TIF));
  setWindowTitle(Q(" " + (format.empty() ? tiff : format) + " - Output Settings..."));
  setFixedSize(440, 500);
  FormRows rows(this, 12, 12, 160, 250);
  ComboBox1 = rows.Field("Color:", new QComboBox, "ComboBox1");
  ComboBox4 = rows.Field("Compression:", new QComboBox, "ComboBox4");
  ComboBox2 = rows.Field("Resolution (dpi):", new QComboBox, "ComboBox2");
  CheckBox1 = rows.Whole(new QCheckBox("Create multipage TIFF file"), "CheckBox1");
  ComboBox5 = rows.Field("Fill order:", NewList({"MSB-to-LSB", "LSB-to-MSB"}), "ComboBox5");
  CheckBox2 = rows.Whole(new QCheckBox("Use Well Tempered Screening"), "CheckBox2");
  ComboBox3 = rows.Field("Dithering Method:",
                         NewList({"Sierra", "Burkes", "Stucki", "Floyd", "Jarvis", "Cluster 6x6", "Cluster 8x8",
                                  "Cluster 16x16", "Bayer 4x4", "Bayer 8x8"}),
                         "ComboBox3");
  DitheringLabel = Control<QLabel>(*this, "ComboBox3Label");
  Look.Build(rows);
  TntEdit1 = rows.Field("Filename Suffix:", new QLineEdit, "TntEdit1");
  SuffixLabel = Control<QLabel>(*this, "TntEdit1Label");
  // Noted before the page size row moves Y on, so that the fax width list lands on the same row.
  // FormActivate shows just one of the two.
  const int pageY = rows.Y;
  PageSize = rows.Field("Page Size:", new QLabel, "PageSize");
  PageSizeLabel = Control<QLabel>(*this, "PageSizeLabel");
  ComboBox6 = Place(NewList({"1728 pixels (8.5\")", "2048 pixels (10\")", "2482 pixels (12.2\")"}), "ComboBox6", 172,
                    pageY, 250, 24);
  Button1 = rows.Whole(new QPushButton("Custom"), "Button1", 28);
  AddClosingButtons(*this, {"OkBtn", "CancelBtn", "BitBtn1", "&Defaults..."}, [this] { OkBtnClick(); },
                    [this] { BitBtn1Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  // The activated signal comes from the user's choice only, so code that sets the colour has to
  // call ComboBox1Change itself. The toggled signal also follows setChecked, but only when the
  // state changes.
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
}

// Loading comes first, so the dialog appears with its values and the right fields visible.
void TTiffDLG::showEvent(QShowEvent* event) {
  FormActivate();
  TDialogForm::showEvent(event);
}

// The fax list has a single item at index 0, which would otherwise be read as the RGB row.
int TTiffDLG::Color() const { return fax_ ? kMono : ComboBox1->currentIndex(); }

void TTiffDLG::FormActivate() {
  const config::JobOptions& j = FolderJob;
  // Without clearing, a second showing would add the items twice.
  ComboBox1->clear();
  ComboBox2->clear();
  if (!fax_) {
    PageSizeLabel->setText("Page Size:");
    for (const ColorRow& r : Rows()) ComboBox1->addItem(r.item);
    ComboBox1->setCurrentIndex(0);
    // An editable box keeps a resolution that is not among its items.
    ComboBox2->setEditable(true);
    for (const char* r : kRasterResolutions) ComboBox2->addItem(r);
    ComboBox2->setCurrentText(Q(j.DocumentResolution));
  } else {
    PageSizeLabel->setText("Page Width:");
    ComboBox1->addItem(Rows()[kMono].item);
    ComboBox1->setCurrentIndex(0);
    ComboBox2->setEditable(false);
    ComboBox2->addItems({"204x98", "204x196"});
    ComboBox2->setCurrentIndex(j.DocumentResolution == "204x196" ? 1 : 0);
    int width = 0;
    // A paper size that is no fax width falls back to the first one, 1728.
    for (int i = 0; i < 3; ++i)
      if (j.DocumentPaperSize == kFaxWidths[i]) width = i;
    ComboBox6->setCurrentIndex(width);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{Button1, PageSize, Look.CIEComboBox, Look.CIELabel})
    w->setVisible(!fax_);
  ComboBox6->setVisible(fax_);
  CheckBox1->setChecked(j.MPTIFF);
  ComboBox5->setCurrentIndex(j.FillOrder);
  PageSize->setText(Q(PageSizeText(j)));
  // Fills the compression list with its default first, which remains when the stored device is
  // unknown.
  ComboBox1Change();
  int color = 0, compression = 0;
  if (FindTiffDevice(j.ImageDevice, color, compression)) {
    if (!fax_) {
      ComboBox1->setCurrentIndex(color);
      // The list must be refilled for the new colour before its item is chosen: "tiff32zip"
      // selects row 1, then item 2.
      ComboBox1Change();
      ComboBox4->setCurrentIndex(compression);
    } else if (color == kMono) {
      // A colour device's item has no place among the fax encodings.
      ComboBox4->setCurrentIndex(compression);
    }
  }
  Look.Load(j);
  TntEdit1->setText(Q(j.FileNameSuffix));
  CheckBox1Click();
  CheckBox2->setChecked(j.UseWTS);
  ComboBox3->setCurrentIndex(j.DitheringMethod);
}

void TTiffDLG::ComboBox1Change() {
  const int color = Color();
  const bool mono = color == kMono;
  for (QWidget* w : std::initializer_list<QWidget*>{CheckBox2, ComboBox3, DitheringLabel}) w->setVisible(mono);
  ComboBox4->clear();
  if (color < 0) return;
  for (const auto& [item, device] : Rows()[size_t(color)].compressions) ComboBox4->addItem(item);
  // Monochrome starts with G4, the colour and gray rows with LZW.
  ComboBox4->setCurrentIndex(mono ? 0 : 1);
}

// Hiding the suffix does not clear it; OkBtnClick stores its text either way.
void TTiffDLG::CheckBox1Click() {
  const bool multi = CheckBox1->isChecked();
  SuffixLabel->setVisible(!multi);
  TntEdit1->setVisible(!multi);
}

void TTiffDLG::Button1Click() {
  // Passes the resolution now on screen, which may not be stored in the job yet.
  CustomPageSize(FolderJob, S(ComboBox2->currentText()), PageSize, this);
}

void TTiffDLG::BitBtn1Click() {
  CheckBox1->setChecked(true);
  ComboBox1->setCurrentIndex(0);
  if (fax_) {
    ComboBox2->setCurrentIndex(0);
    ComboBox6->setCurrentIndex(0);
  } else {
    ComboBox2->setCurrentText("300x300");
  }
  ComboBox1Change();
  ComboBox4->setCurrentIndex(fax_ ? 0 : 1);
  ComboBox5->setCurrentIndex(0);
  if (!fax_) {
    // The page size label only displays text, so the default goes into the job and the label is
    // then renewed from it.
    FolderJob.DocumentPaperSize = "Default";
    PageSize->setText(Q(PageSizeText(FolderJob)));
  }
  Look.Defaults();
  CheckBox2->setChecked(false);
  ComboBox3->setCurrentIndex(0);
}

void TTiffDLG::OkBtnClick() {
  config::JobOptions& j = FolderJob;
  // Cleared first, so that a value from an earlier monochrome choice does not stay with a colour
  // device.
  j.UseWTS = false;
  const std::string device = TiffDevice(Color(), ComboBox4->currentIndex());
  if (!device.empty()) j.ImageDevice = device;
  if (Color() == kMono) j.UseWTS = CheckBox2->isChecked();
  Look.Store(j);
  j.DocumentResolution = S(ComboBox2->currentText());
  j.MPTIFF = CheckBox1->isChecked();
  j.FillOrder = ComboBox5->currentIndex();
  j.FileNameSuffix = S(TntEdit1->text());
  ApplyPaperPixels(j);
  // The CIE choice is hidden in fax mode, so its value is forced off here, after Look.Store.
  if (fax_) {
    // An index of -1, nothing selected, counts as the first width.
    j.DocumentPaperSize = kFaxWidths[std::max(0, ComboBox6->currentIndex())];
    j.UseCIEColor = false;
    j.UseWTS = CheckBox2->isChecked();
  }
  j.DitheringMethod = ComboBox3->currentIndex();
  accept();
}

}  // namespace dialogs

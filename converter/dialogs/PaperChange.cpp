/*
 * Lets the user choose the page size of raster output as a named paper or as a typed width and
 * height. Pixels are the common measure: papers are converted from points at the x and y
 * resolution, and typed inches or millimetres go through pixels on a unit change and on OK.
 * OpenPaperDialog fills the dialog's public fields and controls first, and showing the form then
 * runs FormActivate, which derives the remaining state. The dialog writes the job only in OKClick,
 * so Defaults and Cancel leave it untouched.
 */
#include "converter/dialogs/PaperChange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

#include "converter/config/JobOptions.h"
#include "converter/config/Utils.h"
#include "converter/dialogs/FormRows.h"
#include "paper/PaperUtils.h"
#include "platform/text.h"

namespace dialogs {

namespace txt = platform::text;

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// The values are the positions in the "Units:" list and the indexes into kLabels, so all three
// must keep the same order.
enum Unit { kInches = 0, kMillimeters = 1, kPixels = 2 };
constexpr const char* kLabels[] = {"(inches)", "(mm)", "(pixels)"};
// The "CUSTOM" entry is added right after the table's papers, which makes its index equal to the
// number of papers.
constexpr int kCustomRow = paper::kWindowsPaperRows;

// Pixels shown in a unit: two decimals, or whole for pixels.
std::string PixelsAsUnitText(double pixels, int dpi, int unit) {
  // At 300 dpi, 2550 pixels show as 8.50 inches or 215.90 millimetres.
  if (unit == kInches) return txt::FormatFixed(pixels / dpi, 2);
  if (unit == kMillimeters) return txt::FormatFixed(pixels / dpi * 25.4, 2);
  return txt::IntToStr(std::llround(pixels));
}
// The inverse of PixelsAsUnitText, left unrounded so that the caller decides how to round: 210 mm
// at 300 dpi is about 2480.3 pixels.
double UnitToPixels(double value, int dpi, int unit) {
  if (unit == kInches) return value * dpi;
  if (unit == kMillimeters) return value * dpi / 25.4;
  return value;
}
}  // namespace

// Multiplying before dividing keeps the precision, and the 64-bit product cannot overflow: 612
// points at 300 dpi are 2550 pixels, and 842 points at 100 dpi are 1169.
int PaperPixels(int points, int dpi) { return int(int64_t(points) * dpi / 72); }

void ResolutionOf(const std::string& text, int& x, int& y) {
  std::string h, v;
  config::SplitResolution(text, h, v);
  // A resolution of 0 or less would divide by zero when a size is shown.
  const auto dpi = [](const std::string& t) {
    // Values above 100000 also fall back to 72, which keeps the pixel sizes computed from them
    // within bounds.
    const int64_t n = txt::StrToIntDef(t, 72);
    return n > 0 && n <= 100000 ? int(n) : 72;
  };
  x = dpi(h);
  y = dpi(v);
}

void ApplyPaperPixels(config::JobOptions& job) {
  for (int row = 0; row < paper::kWindowsPaperRows; ++row) {
    if (job.PaperFormName != paper::PapersSizes[row].Name) continue;
    int x, y;
    ResolutionOf(job.DocumentResolution, x, y);
    // Width goes with the horizontal resolution and height with the vertical one: a paper of 612
    // by 792 points at 200 by 100 dpi becomes "1700x1100".
    job.DocumentPaperSize = txt::IntToStr(PaperPixels(paper::PapersSizes[row].Width, x)) + "x" +
                            txt::IntToStr(PaperPixels(paper::PapersSizes[row].Height, y));
    return;
  }
}

// The position in this list is what PlaceContentIn holds, so reordering the entries would change
// the meaning of stored jobs. Defaults selects index 2, "Center".
QComboBox* NewPlacementList() {
  return NewList({"Left-bottom corner", "Right-bottom corner", "Center", "Center-top", "Center-bottom", "Left-center",
                  "Right-center", "Left-top corner", "Right-top corner"});
}

std::string PageSizeText(const config::JobOptions& job) {
  return job.PaperFormName.empty() ? job.DocumentPaperSize : job.PaperFormName;
}

TPaperDLG::TPaperDLG(config::JobOptions& job, QWidget* parent)
    : TDialogForm("TPaperDLG", " Custom Page Size", parent), FolderJob(job) {
  setFixedSize(400, 320);
  FormRows rows(this, 12, 12, 120, 250);
  ComboBox1 = rows.Field("Paper:", new QComboBox, "ComboBox1");
  for (int row = 0; row < paper::kWindowsPaperRows; ++row)
    ComboBox1->addItem(QString::fromLatin1(paper::PapersSizes[row].Name));
  ComboBox1->addItem("CUSTOM");
  // The two size boxes share one line and are placed by hand; the Skip below reserves that line in
  // the row layout.
  Edit1 = Place(new QLineEdit, "Edit1", 12, 48, 90, 24);
  Place(new QLabel("X"), "Label1", 108, 51, 14, 20);
  Edit2 = Place(new QLineEdit, "Edit2", 126, 48, 90, 24);
  Label2 = Place(new QLabel("(pixels)"), "Label2", 224, 51, 80, 20);
  rows.Skip(36);
  ComboBox2 = rows.Field("Units:", NewList({"Inches", "Millimeters", "Pixels"}), "ComboBox2");
  CheckBox1 = rows.Whole(new QCheckBox("Scale"), "CheckBox1");
  CheckBox2 = rows.Whole(new QCheckBox("Constrain proportions when scaling"), "CheckBox2");
  CheckBox3 = rows.Whole(new QCheckBox("Scale only if input larger than output"), "CheckBox3");
  ComboBox3 = rows.Field("Place the original content in:",
                         NewPlacementList(),
                         "ComboBox3");
  Label3 = Control<QLabel>(*this, "ComboBox3Label");
  AddClosingButtons(*this, {"OKBtn", "CancelBtn", "BitBtn1", "Defaults..."}, [this] { OKClick(); },
                    [this] { BitBtn1Click(); });
  // The activated and clicked signals come from the user alone. Code that sets a list or box
  // itself has to call the matching handler afterwards.
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  connect(ComboBox2, &QComboBox::activated, this, [this] { ComboBox2Change(); });
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  // Typing a size turns the selection into the custom paper. The custom row leaves the boxes
  // alone, so the typed text survives, and setText from code does not raise textEdited.
  for (QLineEdit* e : {Edit1, Edit2})
    connect(e, &QLineEdit::textEdited, this, [this] {
      if (ComboBox1->currentIndex() != kCustomRow) {
        ComboBox1->setCurrentIndex(kCustomRow);
        ComboBox1Change();
      }
    });
  // Creation: row 0, the remembered unit is the list's.
  ComboBox1->setCurrentIndex(0);
  ComboBox2->setCurrentIndex(kPixels);
  unit_ = kPixels;
}

void TPaperDLG::showEvent(QShowEvent* event) {
  FormActivate();
  TDialogForm::showEvent(event);
}

void TPaperDLG::FormActivate() {
  Edit1->setText(Q(WidthText));
  Edit2->setText(Q(HeightText));
  // One positive side is enough to count as a custom size. The list starts in pixels because the
  // opener hands the texts over in pixels.
  const bool sized = txt::StrToFloatDef(WidthText, 0) > 0 || txt::StrToFloatDef(HeightText, 0) > 0;
  ComboBox1->setCurrentIndex(sized ? kCustomRow : 0);
  ComboBox2->setCurrentIndex(kPixels);
  unit_ = kPixels;
  if (!PaperName.empty()) {
    // Matches the whole name with letter case. A name that is not in the list keeps the selection
    // made from the size.
    const int found = ComboBox1->findText(Q(PaperName), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (found >= 0) ComboBox1->setCurrentIndex(found);
  }
  // For a named paper this overwrites the texts set above with the size computed at the current
  // resolution. For row 0 it empties them and drops the scale tick.
  ComboBox1Change();
  CheckBox1Click();
}

void TPaperDLG::ComboBox1Change() {
  const int row = ComboBox1->currentIndex();
  // Row 0 means no page size of its own, so there is nothing to scale to or to place. The tick is
  // removed before CheckBox1Click so that the two dependent boxes are cleared along with it.
  if (row == 0) {
    Edit1->clear();
    Edit2->clear();
    CheckBox1->setChecked(false);
    CheckBox1Click();
    CheckBox1->setEnabled(false);
    Label3->setEnabled(false);
    ComboBox3->setEnabled(false);
    return;
  }
  if (row != kCustomRow) {
    const int unit = ComboBox2->currentIndex();
    Edit1->setText(Q(PixelsAsUnitText(PaperPixels(paper::PaperWidthByIndex(row), XResolution), XResolution, unit)));
    Edit2->setText(Q(PixelsAsUnitText(PaperPixels(paper::PaperHeightByIndex(row), YResolution), YResolution, unit)));
    Label2->setText(kLabels[unit]);
  }
  CheckBox1->setEnabled(true);
  Label3->setEnabled(true);
  ComboBox3->setEnabled(true);
}

void TPaperDLG::ComboBox2Change() {
  const int unit = ComboBox2->currentIndex();
  double w = txt::StrToFloatDef(txt::Trim(S(Edit1->text())), 0);
  double h = txt::StrToFloatDef(txt::Trim(S(Edit2->text())), 0);
  if (unit != unit_) {
    // The list already shows the new unit, so the old one has to come from unit_. At 300 dpi, 8.50
    // inches become 2550 pixels and then 215.90 millimetres.
    w = UnitToPixels(w, XResolution, unit_);
    h = UnitToPixels(h, YResolution, unit_);
    const std::string wt = PixelsAsUnitText(w, XResolution, unit), ht = PixelsAsUnitText(h, YResolution, unit);
    Edit1->setText(wt == "0" ? QString() : Q(wt));
    Edit2->setText(ht == "0" ? QString() : Q(ht));
  }
  Label2->setText(kLabels[unit]);
  unit_ = unit;
}

void TPaperDLG::CheckBox1Click() {
  const bool on = CheckBox1->isChecked();
  // The dependent options lose their ticks as well as being greyed, so OKClick cannot store them
  // without scaling.
  for (QCheckBox* box : {CheckBox2, CheckBox3}) {
    if (!on) box->setChecked(false);
    box->setEnabled(on);
  }
}

void TPaperDLG::BitBtn1Click() {
  ComboBox1->setCurrentIndex(0);
  ComboBox2->setCurrentIndex(kPixels);
  unit_ = kPixels;
  ComboBox3->setCurrentIndex(2);
  CheckBox1->setChecked(false);
  CheckBox2->setChecked(false);
  CheckBox1Click();
  Edit1->clear();
  Edit2->clear();
  ComboBox1Change();
}

void TPaperDLG::OKClick() {
  config::JobOptions& j = FolderJob;
  const int row = ComboBox1->currentIndex();
  // The name is kept for table papers alone. An empty name makes PageSizeText show the size
  // instead.
  j.PaperFormName = row == 0 || row == kCustomRow ? std::string() : S(ComboBox1->currentText());
  try {
    const int unit = ComboBox2->currentIndex();
    const double w = txt::StrToFloatDef(txt::Trim(S(Edit1->text())), 0);
    const double h = txt::StrToFloatDef(txt::Trim(S(Edit2->text())), 0);
    std::string size;
    if (unit == kPixels) {
      // A side that is empty, zero or negative is left out, so a width alone gives "2550x". A
      // value between 0 and 0.5 rounds to "0", which is how "0x0" can arise.
      const auto whole = [](double v) { return v > 0 ? txt::IntToStr(std::llround(v)) : std::string(); };
      size = whole(w) + "x" + whole(h);
    } else {
      const auto part = [unit](double v, int dpi) {
        const long long n = std::llround(UnitToPixels(v, dpi, unit));
        return n != 0 ? txt::IntToStr(n) : std::string();
      };
      size = part(w, XResolution) + "x" + part(h, YResolution);
    }
    // Row 0 has empty boxes, so it ends up here as "x" and is stored as "Default".
    j.DocumentPaperSize = size == "0x0" || size == "x" ? "Default" : size;
  } catch (const std::exception&) {
    j.DocumentPaperSize = "Default";
  }
  j.PlaceContentIn = ComboBox3->currentIndex();
  j.ScalePage = CheckBox1->isChecked();
  j.ConstrainProportions = CheckBox2->isChecked();
  j.ScaleIfLarger = CheckBox3->isChecked();
  accept();
}

bool OpenPaperDialog(config::JobOptions& job, const std::string& resolutionText, QWidget* parent) {
  TPaperDLG dialog(job, parent);
  dialog.PaperName = job.PaperFormName;
  if (job.DocumentPaperSize != "Default") {
    // "2550x3300" splits into its two sides. Text without an "x" becomes the width and leaves the
    // height empty.
    const size_t x = job.DocumentPaperSize.find('x');
    dialog.WidthText = job.DocumentPaperSize.substr(0, x);
    dialog.HeightText = x == std::string::npos ? std::string() : job.DocumentPaperSize.substr(x + 1);
  }
  ResolutionOf(resolutionText, dialog.XResolution, dialog.YResolution);
  // These must be set before RunModal, because FormActivate adjusts them to the selected paper
  // when the form is shown.
  dialog.CheckBox1->setChecked(job.ScalePage);
  dialog.CheckBox2->setChecked(job.ConstrainProportions);
  dialog.CheckBox3->setChecked(job.ScaleIfLarger);
  dialog.ComboBox3->setCurrentIndex(job.PlaceContentIn);
  return RunModal(dialog) == QDialog::Accepted;
}

}  // namespace dialogs

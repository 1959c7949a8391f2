/*
 * Edits a job's PDF page size, either a named paper with an orientation or a custom width and
 * height, together with scaling and placement. The job holds sizes in points, while the boxes show
 * them in the unit chosen in ComboBox3. The member unit_ records which unit the texts in Edit1 and
 * Edit2 are in, and ComboBox3Change relies on it to convert them. FormActivate loads the job on
 * each show, and only BitBtn1Click writes it back. The chosen unit is kept per user in the
 * registry, not in the job.
 */
#include "converter/dialogs/PDFPageSize.h"

#include <QCheckBox>
#include <QEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <functional>

#include "converter/config/JobOptions.h"
#include "converter/config/Utils.h"
#include "converter/dialogs/FormRows.h"
#include "converter/dialogs/PaperChange.h"
#include "paper/PaperUtils.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace dialogs {

namespace txt = platform::text;

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

constexpr const char* kKey = "SOFTWARE\\Varnel\\Tessaline";
// Indexed by unit, in the order of ComboBox3's entries: 0 points, 1 inches, 2 centimeters, 3
// millimeters.
constexpr const char* kUnitLabels[] = {"(points)", "(inches)", "(centimeters)", "(millimeters)"};
// Indexed by ComboBox2's row. They are in lower case because FormActivate lowers the stored name
// before it strips them.
const char* const kSuffixes[] = {"-auto", "-portrait", "-landscape"};

// Removes every occurrence; true when there was one.
// Runs an action when its control takes the focus.
class OnEnter : public QObject {
public:
  // The control becomes the parent and deletes the filter with itself, so callers need not keep
  // the pointer.
  OnEnter(QWidget* control, std::function<void()> action) : QObject(control), action_(std::move(action)) {
    control->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) action_();
    // False lets the event go on to the control, which still takes the focus as usual.
    return false;
  }

private:
  std::function<void()> action_;
};

bool Strip(std::string& name, const std::string& part) {
  const std::string before = name;
  name = txt::ReplaceAll(name, part, "");
  return name != before;
}
}  // namespace

std::string PointsAsUnitText(int points, int unit) {
  // Points, and any unit out of range, are shown as whole numbers; the other units get two
  // decimals. At 72 points to the inch, 612 points read 8.50 in inches.
  if (unit < 1 || unit > 3) return txt::IntToStr(points);
  return txt::FormatFixed(config::PointsToUnits(unit, float(points)), 2);
}

int UnitTextToPoints(const std::string& text, int unit, double fallbackPoints) {
  const auto n = txt::TryStrToFloat(txt::Trim(text));
  // The fallback comes in points but the return converts from the unit, so it is turned into that
  // unit first. Otherwise a fallback of 612 points would be taken for 612 inches.
  const double value = n ? *n : (unit >= 1 && unit <= 3 ? config::PointsToUnits(unit, float(fallbackPoints)) : fallbackPoints);
  return config::UnitsToPoints(unit >= 1 && unit <= 3 ? unit : 0, float(value));
}

TPDFPageSizeDLG::TPDFPageSizeDLG(config::JobOptions& job, QWidget* parent)
    : TDialogForm("TPDFPageSizeDLG", " PDF page size", parent), FolderJob(job) {
  setFixedSize(430, 330);
  RadioButton1 = Place(new QRadioButton("Paper:"), "RadioButton1", 12, 12, 150, 22);
  ComboBox1 = Place(new QComboBox, "ComboBox1", 30, 38, 220, 24);
  for (const paper::TPaperSize& p : paper::PapersSizes) ComboBox1->addItem(QString::fromLatin1(p.Name));
  ComboBox2 = Place(NewList({"Auto", "Portrait", "Landscape"}), "ComboBox2", 260, 38, 150, 24);
  RadioButton2 = Place(new QRadioButton("Custom page size:"), "RadioButton2", 12, 74, 200, 22);
  Edit1 = Place(new QLineEdit, "Edit1", 30, 100, 90, 24);
  Label1 = Place(new QLabel("X"), "Label1", 128, 103, 14, 20);
  Edit2 = Place(new QLineEdit, "Edit2", 146, 100, 90, 24);
  Label2 = Place(new QLabel("(inches)"), "Label2", 244, 103, 110, 20);
  FormRows rows(this, 12, 140, 190, 210);
  ComboBox3 = rows.Field("Units:", NewList({"Points", "Inches", "Centimeters", "Millimeters"}), "ComboBox3");
  // The label was made by rows.Field and is fetched by its name, so that it can be enabled and
  // disabled along with the box.
  Label3 = Control<QLabel>(*this, "ComboBox3Label");
  CheckBox1 = rows.Whole(new QCheckBox("Scale"), "CheckBox1");
  CheckBox2 = rows.Whole(new QCheckBox("Constrain proportions when scaling"), "CheckBox2");
  ComboBox4 = rows.Field("Place the original content in:",
                         NewPlacementList(),
                         "ComboBox4");
  AddClosingButtons(*this, {"BitBtn1", "BitBtn2", "BitBtn3", "Defaults..."}, [this] { BitBtn1Click(); },
                    [this] { BitBtn3Click(); });

  // The signals clicked and activated come from the user only, not from setChecked or
  // setCurrentIndex. Code that changes a control therefore has to call the matching handler
  // itself, as FormActivate and BitBtn3Click do.
  connect(RadioButton1, &QRadioButton::clicked, this, [this] { RadioButton1Click(); });
  connect(RadioButton2, &QRadioButton::clicked, this, [this] { RadioButton2Click(); });
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  connect(ComboBox2, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  connect(ComboBox3, &QComboBox::activated, this, [this] { ComboBox3Change(); });
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  // Entering a size box (or typing into it) chooses the custom size.
  const auto custom = [this] {
    // textEdited comes with each keystroke, so the switch is made only when the custom size is not
    // chosen yet.
    if (!RadioButton2->isChecked()) {
      RadioButton2->setChecked(true);
      RadioButton2Click();
    }
  };
  for (QLineEdit* e : {Edit1, Edit2}) {
    new OnEnter(e, custom);
    connect(e, &QLineEdit::textEdited, this, custom);
  }
  RadioButton1->setChecked(true);
}

void TPDFPageSizeDLG::showEvent(QShowEvent* event) {
  FormActivate();
  TDialogForm::showEvent(event);
}

void TPDFPageSizeDLG::FormActivate() {
  platform::registry::TRegistry hkcu(platform::registry::Hive::CurrentUser);
  const int units = hkcu.ReadInteger(kKey, "units").value_or(1);
  // A stored unit outside 0 to 3 falls back to inches, as does a missing one; this keeps the later
  // use as an index in range.
  ComboBox3->setCurrentIndex(units >= 0 && units <= 3 ? units : 1);
  unit_ = ComboBox3->currentIndex();

  std::string name = txt::LowerCase(FolderJob.PaperFormName);
  int orientation = 0;
  // "A4-Landscape", already lowered, loses its suffix and leaves "a4" with orientation 2, the row
  // of "Landscape" in ComboBox2. Without a suffix the orientation stays 0, "Auto".
  for (int o = 0; o < 3; ++o)
    if (Strip(name, kSuffixes[o])) orientation = o;
  int row = 0;
  for (int i = 0; i < ComboBox1->count(); ++i)
    if (txt::LowerCase(S(ComboBox1->itemText(i))) == name) {
      row = i;
      break;
    }
  RadioButton1->setChecked(true);
  ComboBox1->setCurrentIndex(row);
  ComboBox1Change();
  ComboBox2->setCurrentIndex(orientation);
  // Run a second time because the sizes shown depend on the orientation, which has only now been
  // set. With row 0 this call puts the orientation back to "Auto".
  ComboBox1Change();
  // An empty form name together with a size is how BitBtn1Click stores a custom page, so only then
  // is the custom button chosen.
  if (name.empty()) {
    if (!FolderJob.DocumentPaperSize.empty()) {
      RadioButton2->setChecked(true);
      RadioButton2Click();
      std::string w, h;
      config::SplitResolution(FolderJob.DocumentPaperSize, w, h);
      // Stored sizes are already in points and are shown unchanged; for other units they are
      // converted, with the default paper standing in for a number that cannot be read.
      if (unit_ == 0) {
        Edit1->setText(Q(w));
        Edit2->setText(Q(h));
      } else {
        Edit1->setText(Q(PointsAsUnitText(int(txt::StrToIntDef(w, paper::kDefaultPaperWidth)), unit_)));
        Edit2->setText(Q(PointsAsUnitText(int(txt::StrToIntDef(h, paper::kDefaultPaperHeight)), unit_)));
      }
      Label2->setText(kUnitLabels[unit_]);
    } else {
      ComboBox1->setCurrentIndex(0);
      Edit1->clear();
      Edit2->clear();
    }
  }
  // Loaded after the paper handling, since ComboBox1Change clears both check boxes on row 0 and
  // would wipe out the job's values.
  ComboBox4->setCurrentIndex(FolderJob.PlaceContentIn);
  CheckBox1->setChecked(FolderJob.ScalePage);
  CheckBox2->setChecked(FolderJob.ConstrainProportions);
  // Comes last because it clears CheckBox2 again when scaling is off or not available.
  CheckBox1Click();
}

void TPDFPageSizeDLG::ComboBox1Change() {
  // With a custom size chosen the paper list must not overwrite the typed width and height.
  if (!RadioButton1->isChecked()) return;
  const bool paper = ComboBox1->currentIndex() > 0;
  if (paper) {
    for (QWidget* w : std::initializer_list<QWidget*>{CheckBox1, CheckBox2, Label3, ComboBox3, ComboBox4, ComboBox2})
      w->setEnabled(true);
    Label1->setEnabled(false);
    Label2->setEnabled(false);
    // The sizes written next are in points, and ComboBox3Change converts from unit_ to the unit
    // shown. If unit_ still said inches, a width of 612 would be read as 612 inches.
    unit_ = 0;
    const std::string name = S(ComboBox1->currentText());
    int w = paper::PaperWidthByName(name), h = paper::PaperHeightByName(name);
    // Row 2 is "Landscape"; only the sizes shown are swapped, not those that BitBtn1Click stores.
    if (ComboBox2->currentIndex() == 2) std::swap(w, h);
    Edit1->setText(Q(txt::IntToStr(w)));
    Edit2->setText(Q(txt::IntToStr(h)));
    ComboBox3Change();
  } else {
    Edit1->clear();
    Edit2->clear();
    CheckBox1->setChecked(false);
    CheckBox2->setChecked(false);
    ComboBox2->setCurrentIndex(0);
    for (QWidget* w : std::initializer_list<QWidget*>{CheckBox1, CheckBox2, ComboBox4, ComboBox2, Label1, Label2, Label3,
                                                      ComboBox3})
      w->setEnabled(false);
  }
  CheckBox1Click();
}

void TPDFPageSizeDLG::ComboBox3Change() {
  const int unit = ComboBox3->currentIndex();
  // The texts are read in the old unit, taken to whole points and written in the new one, so a
  // size may shift slightly by rounding. An empty or unreadable box receives the default paper's
  // size.
  const int w = UnitTextToPoints(S(Edit1->text()), unit_, paper::kDefaultPaperWidth);
  const int h = UnitTextToPoints(S(Edit2->text()), unit_, paper::kDefaultPaperHeight);
  Edit1->setText(Q(PointsAsUnitText(w, unit)));
  Edit2->setText(Q(PointsAsUnitText(h, unit)));
  Label2->setText(kUnitLabels[unit >= 0 && unit <= 3 ? unit : 0]);
  // Set last, since the conversion above still needs the old unit.
  unit_ = unit;
}

void TPDFPageSizeDLG::RadioButton1Click() {
  ComboBox1->setEnabled(true);
  ComboBox2->setEnabled(true);
  // Scaling and placement start cleared and locked; ComboBox1Change then unlocks them if a paper
  // is selected.
  CheckBox1->setChecked(false);
  CheckBox2->setChecked(false);
  for (QWidget* w : std::initializer_list<QWidget*>{CheckBox1, CheckBox2, ComboBox4}) w->setEnabled(false);
  ComboBox1Change();
}

void TPDFPageSizeDLG::RadioButton2Click() {
  // The texts in Edit1 and Edit2 are left alone, so a custom size starts from that of the paper
  // chosen before.
  ComboBox1->setEnabled(false);
  ComboBox2->setEnabled(false);
  for (QWidget* w : std::initializer_list<QWidget*>{CheckBox1, CheckBox2, ComboBox4, ComboBox3, Label1, Label2, Label3})
    w->setEnabled(true);
}

void TPDFPageSizeDLG::CheckBox1Click() {
  if (CheckBox1->isChecked() && CheckBox1->isEnabled()) {
    CheckBox2->setEnabled(true);
  } else {
    // Unchecked as well as disabled, because BitBtn1Click stores the check mark without asking
    // whether the box is enabled.
    CheckBox2->setChecked(false);
    CheckBox2->setEnabled(false);
  }
}

void TPDFPageSizeDLG::BitBtn3Click() {
  RadioButton1->setChecked(true);
  RadioButton1Click();
  // Row 0 stands for no fixed paper; its branch in ComboBox1Change empties the sizes and locks the
  // options. The job stays unchanged until OK.
  ComboBox1->setCurrentIndex(0);
  ComboBox1Change();
}

void TPDFPageSizeDLG::BitBtn1Click() {
  config::JobOptions& j = FolderJob;
  const int unit = ComboBox3->currentIndex();
  if (RadioButton1->isChecked()) {
    if (ComboBox1->currentIndex() > 0) {
      const std::string name = S(ComboBox1->currentText());
      // A paper named "A4" with "Landscape" is stored as "A4-landscape", which FormActivate takes
      // apart again. The max guards against -1 when no orientation is selected.
      j.PaperFormName = name + kSuffixes[std::max(0, ComboBox2->currentIndex())];
      // Width and height are stored as the paper table has them, even for landscape; the suffix
      // alone carries the orientation.
      j.DocumentPaperSize =
          txt::IntToStr(paper::PaperWidthByName(name)) + "x" + txt::IntToStr(paper::PaperHeightByName(name));
      j.ScalePage = CheckBox1->isChecked();
      j.ConstrainProportions = CheckBox2->isChecked();
      j.PlaceContentIn = ComboBox4->currentIndex();
    } else {
      j.PaperFormName.clear();
      j.DocumentPaperSize.clear();
      j.ScalePage = j.ConstrainProportions = false;
      j.PlaceContentIn = 2;
    }
  } else {
    // Both boxes are checked before the first write, so a refused entry leaves the job as it was.
    if (txt::Trim(S(Edit1->text())).empty())
      return Fail(Edit1, "Please enter the page width!", MessageKind::Error);
    if (txt::Trim(S(Edit2->text())).empty())
      return Fail(Edit2, "Please enter the page height!", MessageKind::Error);
    // The name must be emptied, or FormActivate would not take the size for a custom one.
    j.PaperFormName.clear();
    // Stored in points whatever the unit: at 72 points to the inch, 8.5 by 11 inches becomes
    // "612x792".
    j.DocumentPaperSize = txt::IntToStr(UnitTextToPoints(S(Edit1->text()), unit, paper::kDefaultPaperWidth)) + "x" +
                          txt::IntToStr(UnitTextToPoints(S(Edit2->text()), unit, paper::kDefaultPaperHeight));
    j.ScalePage = CheckBox1->isChecked();
    j.ConstrainProportions = CheckBox2->isChecked();
    j.PlaceContentIn = ComboBox4->currentIndex();
  }
  platform::registry::TRegistry hkcu(platform::registry::Hive::CurrentUser);
  // Reached only when the entries were accepted, so a cancelled dialog does not change the
  // remembered unit.
  hkcu.WriteInteger(kKey, "units", unit);
  accept();
}

}  // namespace dialogs

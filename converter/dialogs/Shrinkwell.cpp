/*
 * Shows the compression settings as linked boxes, sliders and check boxes, and writes them back to
 * the caller's structure through settings_. The constructor builds the controls, connects the
 * rules and fills the form last. When the user picks a level, preset or compression method, the
 * matching rule adjusts the other controls; the rules leave settings_ alone, and Store copies the
 * controls into it. The box indexes are the stored values, so the lists grow and shrink at their
 * end and the remaining indexes keep their meaning.
 */
#include "converter/dialogs/Shrinkwell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

namespace dialogs {

namespace {
// An entry's place is the value kept in CI and GI, and the rules test it by number: 2 is JPEG, 3
// is JPEG2000. Reordering the list would change what existing settings mean; the same holds for
// kMono and MI.
const QStringList kColor = {"None", "Zip", "JPEG", "JPEG2000"};
const QStringList kMono = {"None", "Zip", "Fax", "JBIG2 lossy", "JBIG2 lossless"};
}  // namespace

TShrinkwellFRM::TShrinkwellFRM(config::TCompressSettings& settings, QWidget* parent)
    : TDialogForm("TShrinkwellFRM", " Shrinkwell Settings...", parent), settings_(settings) {
  setFixedSize(520, 400);
  auto label = [&](const char* name, const char* text, int x, int y, int w) {
    return Place(new QLabel(text), name, x, y, w, 18);
  };
  // Each labelled box is its label's buddy, so the label's key moves there.
  auto combo = [&](const char* name, const QStringList& items, int y) {
    auto* c = Place(new QComboBox, name, 250, y, 262, 22);
    c->addItems(items);
    return c;
  };
  // Finds the label by its object name, so a label must be placed before its buddy call; a
  // misspelt name would give a null pointer here.
  auto buddy = [&](const char* label, QWidget* control) { findChild<QLabel*>(label)->setBuddy(control); };
  label("Label1", "Compression &presets:", 8, 12, 240);
  ComboBox9 = combo("ComboBox9",
                    {"High compression, low image quality", "Medium compression, medium image quality",
                     "Low compression, high image quality", "Maximum compression, very low image quality"},
                    10);
  label("Label2", "Compression compatible &with:", 8, 42, 240);
  ComboBox10 = combo("ComboBox10", {"Acrobat 4 (PDF v1.3)", "Acrobat 5 (PDF v1.4)", "Acrobat 6 (PDF v1.5)"}, 40);
  label("Label3", "&Color/Grayscale Image Compression:", 8, 72, 240);
  ComboBox7 = combo("ComboBox7", kColor, 70);
  label("Label4", "Image &Quality:", 8, 102, 100);
  TrackBar1 = Place(new QSlider(Qt::Horizontal), "TrackBar1", 250, 100, 262, 22);
  TrackBar1->setRange(0, 100);
  label("Label5", "Low", 250, 122, 40);
  label("Label6", "High", 480, 122, 40);
  label("Label7", "&Monochrome Image Compression:", 8, 152, 240);
  ComboBox8 = combo("ComboBox8", kMono, 150);
  label("Label8", "Image Q&uality:", 8, 182, 100);
  TrackBar2 = Place(new QSlider(Qt::Horizontal), "TrackBar2", 250, 180, 262, 22);
  TrackBar2->setRange(0, 10);
  label("Label9", "Low", 250, 202, 40);
  label("Label10", "High", 480, 202, 40);
  CheckBox11 = Place(new QCheckBox("Create Object &Streams (VERY SLOW!!!)"), "CheckBox11", 8, 228, 300, 20);
  label("Label11", "Remove:", 8, 256, 100);
  CheckBox13 = Place(new QCheckBox("&Bookmarks"), "CheckBox13", 8, 278, 130, 20);
  CheckBox12 = Place(new QCheckBox("Text &Annotations"), "CheckBox12", 145, 278, 130, 20);
  CheckBox14 = Place(new QCheckBox("PDF fo&rms"), "CheckBox14", 282, 278, 130, 20);
  CheckBox17 = Place(new QCheckBox("PDF La&yers"), "CheckBox17", 8, 304, 130, 20);
  CheckBox15 = Place(new QCheckBox("Page &Labels"), "CheckBox15", 145, 304, 130, 20);
  CheckBox18 = Place(new QCheckBox("Article &Threads"), "CheckBox18", 282, 304, 130, 20);
  buddy("Label1", ComboBox9);
  buddy("Label2", ComboBox10);
  buddy("Label3", ComboBox7);
  buddy("Label4", TrackBar1);
  buddy("Label7", ComboBox8);
  buddy("Label8", TrackBar2);
  AddButton("Button3", "Defaults", Role::None)->setGeometry(8, 360, 90, 28);
  AddButton("Button1", "OK", Role::Ok)->setGeometry(330, 360, 85, 28);
  AddButton("Button2", "Cancel", Role::Cancel)->setGeometry(423, 360, 85, 28);
  connect(findChild<QPushButton*>("Button3"), &QPushButton::clicked, this, [this] { Defaults(); });
  // The activated signal comes from the user's choices and not from setCurrentIndex, so a rule can
  // set another box without setting off that box's rule.
  connect(ComboBox9, &QComboBox::activated, this, [this] { PresetRule(); });
  connect(ComboBox10, &QComboBox::activated, this, [this] { LevelRule(); });
  connect(ComboBox7, &QComboBox::activated, this, [this] { QualityRule(); });
  connect(ComboBox8, &QComboBox::activated, this, [this] { QualityRule(); });
  Bind(nullptr, [this] { Store(); });
  FillForm();
}

// count must not exceed the size of kColor, because the text to add is looked up at the current
// item count.
void TShrinkwellFRM::SetColorItems(int count) {
  while (ComboBox7->count() > count) ComboBox7->removeItem(ComboBox7->count() - 1);
  while (ComboBox7->count() < count) ComboBox7->addItem(kColor[ComboBox7->count()]);
}

void TShrinkwellFRM::SetMonoItems(int count) {
  while (ComboBox8->count() > count) ComboBox8->removeItem(ComboBox8->count() - 1);
  while (ComboBox8->count() < count) ComboBox8->addItem(kMono[ComboBox8->count()]);
}

void TShrinkwellFRM::EnableColorBar(bool on) {
  for (const char* name : {"TrackBar1", "Label4", "Label5", "Label6"}) findChild<QWidget*>(name)->setEnabled(on);
}

void TShrinkwellFRM::EnableMonoBar(bool on) {
  for (const char* name : {"TrackBar2", "Label8", "Label9", "Label10"}) findChild<QWidget*>(name)->setEnabled(on);
}

// The level goes first, since LevelRule resizes both lists, picks its own entries and unticks
// CheckBox11. The stored methods and the object stream flag are then set over those picks; calling
// LevelRule later would lose them.
void TShrinkwellFRM::FillForm() {
  const config::TCompressSettings& s = settings_;
  ComboBox9->setCurrentIndex(s.presets);
  ComboBox10->setCurrentIndex(s.CLEV);
  LevelRule();
  ComboBox7->setCurrentIndex(s.CI);
  TrackBar1->setValue(s.CQ);
  ComboBox8->setCurrentIndex(s.MI);
  TrackBar2->setValue(s.MQ);
  CheckBox11->setChecked(s.COS);
  CheckBox13->setChecked(s.removeBookmarks);
  CheckBox12->setChecked(s.removeAnnotations);
  CheckBox14->setChecked(s.removeAcroForms);
  CheckBox17->setChecked(s.removeLayers);
  CheckBox15->setChecked(s.removePageLabels);
  CheckBox18->setChecked(s.removeArticleThreads);
}

// Fits the choices to the PDF version: object streams and JPEG2000 need PDF 1.5, JBIG2 needs 1.4.
// For example, going from level 2 with JPEG2000 (3) and JBIG2 lossless (4) to level 0 leaves
// colour at 2, JPEG, and mono at 2, Fax.
void TShrinkwellFRM::LevelRule() {
  const int level = ComboBox10->currentIndex();
  CheckBox11->setChecked(false);
  CheckBox11->setEnabled(level == 2);
  // Both choices are read before the lists shrink, because removing the current item makes a box
  // move to another one.
  const int color = ComboBox7->currentIndex();
  const int mono = ComboBox8->currentIndex();
  if (level == 2) {
    SetColorItems(4);
    ComboBox7->setCurrentIndex(3);
  } else {
    SetColorItems(3);
    ComboBox7->setCurrentIndex(color >= 0 && color < 3 ? color : 2);
  }
  if (level == 0) {
    SetMonoItems(3);
    ComboBox8->setCurrentIndex(mono >= 0 && mono < 3 ? mono : 2);
    EnableMonoBar(false);
  } else {
    SetMonoItems(5);
    ComboBox8->setCurrentIndex(4);
    EnableMonoBar(true);
  }
}

void TShrinkwellFRM::QualityRule() {
  const int color = ComboBox7->currentIndex();
  const int mono = ComboBox8->currentIndex();
  EnableColorBar(color == 2 || color == 3);
  EnableMonoBar(mono == 3 || mono == 4);
}

void TShrinkwellFRM::PresetRule() {
  struct Row {
    int color, mono, monoHigh;
  };
  // One row for each entry of ComboBox9, in its order: colour quality, mono quality, and the mono
  // method for levels 1 and 2. Preset 1 at level 1 sets the sliders to 50 and 2, colour to JPEG
  // and mono to 4, JBIG2 lossless.
  static const Row kRows[] = {{35, 5, 3}, {50, 2, 4}, {70, 5, 4}, {10, 0, 3}};
  const int preset = ComboBox9->currentIndex();
  if (preset < 0 || preset > 3) return;
  const int level = ComboBox10->currentIndex();
  const Row& r = kRows[preset];
  TrackBar1->setValue(r.color);
  TrackBar2->setValue(r.mono);
  ComboBox7->setCurrentIndex(level == 2 ? 3 : 2);
  // Level 0 offers three mono entries, so its highest index is 2, Fax.
  ComboBox8->setCurrentIndex(level == 1 || level == 2 ? r.monoHigh : 2);
  if (preset == 2)
    CheckBox11->setChecked(false);
  else
    CheckBox11->setChecked(level == 2);
}

// Loads the defaults into a local structure and from there into the controls, so settings_ keeps
// its values until Store runs. As in FillForm, LevelRule comes before the values it would
// overwrite.
void TShrinkwellFRM::Defaults() {
  config::TCompressSettings d;
  config::SetDefaultCompressSettings(d);
  ComboBox9->setCurrentIndex(d.presets);
  ComboBox10->setCurrentIndex(d.CLEV);
  LevelRule();
  CheckBox11->setChecked(true);
  CheckBox11->setEnabled(true);
  ComboBox7->setCurrentIndex(d.CI);
  TrackBar1->setValue(d.CQ);
  ComboBox8->setCurrentIndex(d.MI);
  TrackBar2->setValue(d.MQ);
  for (QCheckBox* c : {CheckBox13, CheckBox12, CheckBox14, CheckBox17, CheckBox15, CheckBox18}) c->setChecked(false);
}

void TShrinkwellFRM::Store() {
  config::TCompressSettings& s = settings_;
  s.presets = ComboBox9->currentIndex();
  // One box and one slider serve colour and grayscale images alike, so each pair gets the same
  // value.
  s.CI = s.GI = ComboBox7->currentIndex();
  s.CQ = s.GQ = TrackBar1->value();
  s.MI = ComboBox8->currentIndex();
  s.MQ = TrackBar2->value();
  s.COS = CheckBox11->isChecked();
  s.CLEV = ComboBox10->currentIndex();
  s.removeBookmarks = CheckBox13->isChecked();
  s.removeAnnotations = CheckBox12->isChecked();
  s.removeAcroForms = CheckBox14->isChecked();
  s.removeLayers = CheckBox17->isChecked();
  s.removePageLabels = CheckBox15->isChecked();
  s.removeArticleThreads = CheckBox18->isChecked();
}

}  // namespace dialogs

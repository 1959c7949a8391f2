/*
 * Edits two fields of the job it holds by reference, the resolution text and the language level.
 * Showing the form copies both into the controls, the defaults button changes the controls alone,
 * and OK writes them back before closing. Radio buttons and level texts are paired by position, so
 * their orders must stay in step.
 */
#include "converter/dialogs/PostScriptSettings.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include "converter/config/JobOptions.h"
#include "converter/config/OutputFormat.h"
#include "converter/dialogs/FormRows.h"

namespace dialogs {

namespace {
// Entry i belongs to RadioButton i+1; the loops in FormActivate and BitBtn1Click count to 4 and
// index both lists.
constexpr const char* kLevels[] = {"1", "1.5", "2", "3"};

// No entry: the PostScript entry.
std::string EntryOrPostScript(const std::string& format) {
  return format.empty() ? std::string(config::OutputFormatCaption(config::OutputFormat::PS)) : format;
}
}  // namespace

std::string ShownLanguageLevel(const std::string& stored) {
  // The result is one of kLevels whatever was stored, so FormActivate finds a radio button to
  // check. A stored "2.0" matches no entry and opens on "2".
  for (const char* level : kLevels)
    if (stored == level) return level;
  return "2";
}

TPostScriptSettingsDLG::TPostScriptSettingsDLG(config::JobOptions& job, const std::string& format, QWidget* parent)
    : TDialogForm("TPostScriptSettingsDLG", " " + EntryOrPostScript(format) + " - Output Settings...", parent),
      FolderJob(job) {
  setFixedSize(330, 200);
  FormRows rows(this, 12, 12, 100, 200);
  ComboBox1 = rows.Field("Resolution:", NewList({"72", "150", "200", "300", "600", "1200", "2400"}, true), "ComboBox1");
  auto* group = Place(new QGroupBox("Language Level"), "GroupBox1", 12, rows.Y, 306, 60);
  RadioButton1 = PlaceIn(group, new QRadioButton("&1"), "RadioButton1", 12, 26, 60, 22);
  RadioButton2 = PlaceIn(group, new QRadioButton("&1.5"), "RadioButton2", 82, 26, 60, 22);
  RadioButton3 = PlaceIn(group, new QRadioButton("&2"), "RadioButton3", 152, 26, 60, 22);
  RadioButton4 = PlaceIn(group, new QRadioButton("&3"), "RadioButton4", 222, 26, 60, 22);
  AddClosingButtons(*this, {"BitBtn1", "BitBtn2", "BitBtn3", "&Defaults..."}, [this] { BitBtn1Click(); },
                    [this] { BitBtn3Click(); });
}

void TPostScriptSettingsDLG::showEvent(QShowEvent* event) {
  // Runs on each show, so control changes that were not confirmed with OK are overwritten from the
  // job.
  FormActivate();
  TDialogForm::showEvent(event);
}

void TPostScriptSettingsDLG::FormActivate() {
  ComboBox1->setCurrentText(QString::fromStdString(FolderJob.DocumentResolution));
  const std::string level = ShownLanguageLevel(FolderJob.LanguageLevel);
  QRadioButton* radios[] = {RadioButton1, RadioButton2, RadioButton3, RadioButton4};
  for (int i = 0; i < 4; ++i)
    if (level == kLevels[i]) radios[i]->setChecked(true);
}

void TPostScriptSettingsDLG::BitBtn1Click() {
  FolderJob.DocumentResolution = ComboBox1->currentText().toStdString();
  QRadioButton* radios[] = {RadioButton1, RadioButton2, RadioButton3, RadioButton4};
  // Stands only if no radio button is checked; otherwise the loop replaces it with the checked
  // button's text.
  FolderJob.LanguageLevel = "3";
  for (int i = 0; i < 4; ++i)
    if (radios[i]->isChecked()) FolderJob.LanguageLevel = kLevels[i];
  accept();
}

void TPostScriptSettingsDLG::BitBtn3Click() {
  // The job keeps its old values until OK, so Cancel after this still discards the defaults.
  RadioButton3->setChecked(true);
  ComboBox1->setCurrentText("300");
}

}  // namespace dialogs

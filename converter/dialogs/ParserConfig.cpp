/*
 * Shows and edits the thread limit of a single parser kind. The caller sets ParserID after
 * construction, and showing the form then reads the limit that applies at that moment. Validate
 * writes the new limit to the program settings, while Defaults merely changes the number on
 * screen.
 */
#include "converter/dialogs/ParserConfig.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "converter/config/ParserTable.h"
#include "converter/config/ProductVersion.h"
#include "converter/dialogs/ParserSettingsKit.h"
#include "converter/kernel/Classifier.h"

namespace dialogs {

TParserConfigFrm::TParserConfigFrm(QWidget* parent) : TPaintedForm("TParserConfigFrm", "Parser Config", parent) {
  setFixedSize(362, 169);
  Edit1 = Place(new QLineEdit, "Edit1", 170, 10, 180, 22);
  Edit1->setReadOnly(true);
  Place(new QLabel("Parser ID:"), "Label1", 12, 13, 150, 18)->setBuddy(Edit1);
  SpinEdit1 = Place(new QSpinBox, "SpinEdit1", 170, 40, 70, 22);
  // The spin box clamps to this range, so a limit outside 1 to 100 is shown as the nearest bound.
  SpinEdit1->setRange(1, 100);
  Place(new QLabel("Simultaneous &Threads:"), "Label2", 12, 43, 150, 18)->setBuddy(SpinEdit1);
  // A read-only note without border: a label reads the same.
  const std::string text = "In Tessaline v" + config::ReleaseLineText() +
                           " parser configuration is folder\ndependent. To make changes in the main conversion\n"
                           "interface click Settings -> Folders -> Document Parsers and\nselect the parser you would "
                           "like to modify.";
  auto* note = Place(new QLabel(QString::fromStdString(text)), "Memo1", 8, 70, 346, 60);
  note->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  note->setStyleSheet("color: grey");
  auto* defaults = AddButton("BitBtn3", "De&faults...", Role::None);
  defaults->setGeometry(8, 134, 90, 28);
  connect(defaults, &QPushButton::clicked, this, [this] { Defaults(); });
  AddButton("BitBtn1", "OK", Role::Ok)->setGeometry(184, 134, 80, 28);
  AddButton("BitBtn2", "Cancel", Role::Cancel)->setGeometry(272, 134, 80, 28);
}

void TParserConfigFrm::showEvent(QShowEvent* event) {
  Edit1->setText(QString::fromStdString(ParserID.Text()));
  SpinEdit1->setValue(kernel::KindThreadLimit(ParserID));
  TPaintedForm::showEvent(event);
}

void TParserConfigFrm::Defaults() {
  // The 1 stays for an ID that has no default entry to ask.
  SpinEdit1->setValue(1);
  if (!config::IsKnownParserID(ParserID)) return;
  config::TParserInfo info;
  config::GetDefaultParserInfo(ParserID, info);
  SpinEdit1->setValue(info.threads);
}

bool TParserConfigFrm::Validate() {
  const int kind = kernel::AppKindOfParser(ParserID);
  // An unknown parser, or one whose kind lies outside the settings table, has no limit to store,
  // so the form accepts without saving.
  if (!config::IsKnownParserID(ParserID) || kind >= config::kAppKindCount) return true;
  const int threads = SpinEdit1->value();
  // When saving fails, the helper publishes the previous settings again, so memory does not keep a
  // limit that never reached the disk.
  if (SaveChangedSettings([&](config::ProgramSettingsRec& s) { s.App(config::AppKind(kind)).Threads = threads; }))
    return true;
  Prompt().Message(MessageKind::Error, "Error", "The thread limit could not be saved to tessaline.ini.");
  return false;
}

bool ShowParserConfig(OpenArgs& args) {
  TParserConfigFrm form(args.Owner);
  // Must precede RunModal, since showEvent reads the ID.
  form.ParserID = args.ParserID;
  return RunModal(form) == QDialog::Accepted;
}

}  // namespace dialogs

/*
 * Edits one parser entry of the default folder together with the thread limit of its kind. Showing
 * the form takes a fresh copy of the default folder's settings and fills the fields from it, and
 * the advanced dialog works on that same copy. OK does its saving inside Validate, so a failed
 * save can keep the dialog open. The identifier must be set before the form is shown, since
 * everything is looked up by it.
 */
#include "converter/dialogs/EditParserGlobal.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include "converter/config/FolderConfig.h"
#include "converter/dialogs/AddFolder.h"
#include "converter/dialogs/ParserSettingsKit.h"
#include "converter/kernel/Classifier.h"

namespace dialogs {

// The file is written before the shared folder list is touched, so a failed save leaves the
// running settings as they were.
bool SaveGlobalParsers(const config::JobOptions& global) {
  if (!config::SaveFolderConfigByID(global)) {
    Prompt().Message(MessageKind::Error, "Error",
                     "The parsers of the default folder " + global.InputFolder + " could not be saved.");
    return false;
  }
  // The folder's own entry takes the parser table only: its other settings
  // are its own, and only the folder of exactly that path is it.
  config::UpdateFolderList([&](config::FolderListRec& list) {
    list.DefaultFolderSettings = global;
    for (config::JobOptions& f : list.FolderSettings)
      if (f.InputFolder == global.InputFolder) f.aparsers = global.aparsers;
  });
  return true;
}

TEditParserGlobalFrm::TEditParserGlobalFrm(QWidget* parent)
    : TPaintedForm("TEditParserGlobalFrm", " Edit Parser Settings", parent) {
  setFixedSize(374, 252);
  Fields = BuildEntryFields(*this, true);
  connect(Fields.BitBtn3, &QPushButton::clicked, this, [this] { OpenAdvanced(); });
}

// Fills the fields before the base class handles the event, and needs ParserID to be set by then.
void TEditParserGlobalFrm::showEvent(QShowEvent* event) {
  FormShow();
  TPaintedForm::showEvent(event);
}

void TEditParserGlobalFrm::FormShow() {
  Global = config::FolderList()->DefaultFolderSettings;
  Fields.Edit1->setText(QString::fromStdString(ParserID.Text()));
  // The thread limit belongs to the kind and not to the entry, so it is read apart from the
  // default folder's settings.
  Fields.SpinEdit1->setValue(kernel::KindThreadLimit(ParserID));
  Fields.CheckBox1->setChecked(true);
  Fields.SpinEdit2->setValue(config::kDefaultParserTimeout);
  const config::TParserInfo* entry = FindParser(Global.aparsers, ParserID);
  if (entry) {
    // A timeout of 0 or less counts as not set and leaves the default in the field, while a stored
    // 120 replaces it.
    if (entry->ParserTimeout > 0) Fields.SpinEdit2->setValue(entry->ParserTimeout);
    Fields.CheckBox1->setChecked(entry->UseStaticPrinterPool);
    Fields.Memo1->setPlainText(QString::fromStdString(entry->description));
  }
  // Must stay after the entry was read, because it overrides the entry's own value for kinds that
  // do not show the box here.
  if (!config::RecordOf(ParserID.Kind()).pool.shownGlobally) {
    Fields.CheckBox1->setChecked(false);
    Fields.CheckBox1->hide();
  }
  Fields.BitBtn3->setVisible(PrinterPoolRuleOf(ParserID).AdvancedShown);
}

void TEditParserGlobalFrm::OpenAdvanced() {
  OpenArgs args;
  args.Owner = this;
  args.Job = &Global;
  args.ParserID = config::ParserId(Fields.Edit1->text().toStdString());
  // Points into Global, or is null when the default folder has no such entry. Changes made through
  // it stay in this form's copy until OK.
  args.Parser = FindParser(Global.aparsers, args.ParserID);
  OpenForm(SettingsDialogOf(args.ParserID), args);
}

// OK: the entry's fields, the default folder's file, then the thread limit.
bool TEditParserGlobalFrm::Validate() {
  // The fields go into a second copy, so when saving fails Global keeps its state and the user can
  // correct the input or cancel.
  config::JobOptions saved = Global;
  if (config::TParserInfo* entry = FindParser(saved.aparsers, config::ParserId(Fields.Edit1->text().toStdString()))) {
    entry->ParserTimeout = Fields.SpinEdit2->value();
    entry->description = Fields.Memo1->toPlainText().toStdString();
    entry->UseStaticPrinterPool = Fields.CheckBox1->isChecked();
  }
  if (!SaveGlobalParsers(saved)) return false;
  Global = saved;
  const int kind = kernel::AppKindOfParser(ParserID);
  // An unknown parser or a kind outside the table has no thread limit to store, so the dialog
  // closes with the entry saved.
  if (!config::IsKnownParserID(ParserID) || kind >= config::kAppKindCount) return true;
  const int threads = Fields.SpinEdit1->value();
  // By now the parser table is already saved. If this step fails the dialog stays open, and
  // pressing OK again repeats both saves.
  if (SaveChangedSettings([&](config::ProgramSettingsRec& s) { s.App(config::AppKind(kind)).Threads = threads; }))
    return true;
  Prompt().Message(MessageKind::Error, "Error", "The thread limit could not be saved to tessaline.ini.");
  return false;
}

// Only the owner and the identifier are taken from args; the settings come from the shared folder
// list when the form is shown.
bool ShowEditParserGlobal(OpenArgs& args) {
  TEditParserGlobalFrm form(args.Owner);
  form.ParserID = args.ParserID;
  return RunModal(form) == QDialog::Accepted;
}

}  // namespace dialogs

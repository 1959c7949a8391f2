/*
 * Edits one parser entry of a folder and holds the field layout, box rules and entry lookup that
 * the global editor uses too. ShowEditParser copies the entry into the form, the user changes the
 * fields or opens the kind's own settings on that copy, and OK writes the result into the folder's
 * working copy. The identifier shown in Edit1 is the key that finds the target entry again, so the
 * user cannot edit it. Nothing reaches the folder job before OK.
 */
#include "converter/dialogs/EditParser.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include "converter/dialogs/AddFolder.h"
#include "converter/dialogs/ParserSettingsKit.h"

namespace dialogs {

// Lays the rows out downwards with y as the cursor, so leaving out the thread row moves the later
// ones up by 30. SpinEdit1 then stays null, and callers that pass false must not use it.
EntryFields BuildEntryFields(TDialogForm& form, bool withThreads) {
  EntryFields f{};
  int y = 12;
  auto label = [&](const char* name, const char* text, QWidget* buddy) {
    auto* l = form.Place(new QLabel(text), name, 12, y + 3, 140, 18);
    l->setBuddy(buddy);
  };
  f.Edit1 = form.Place(new QLineEdit, "Edit1", 160, y, 200, 22);
  f.Edit1->setReadOnly(true);
  label("Label1", "Parser ID:", f.Edit1);
  y += 30;
  if (withThreads) {
    f.SpinEdit1 = form.Place(new QSpinBox, "SpinEdit1", 160, y, 70, 22);
    f.SpinEdit1->setRange(1, 50);
    label("Label2", "Simultaneous Threads:", f.SpinEdit1);
    y += 30;
  }
  f.SpinEdit2 = form.Place(new QSpinBox, "SpinEdit2", 160, y, 70, 22);
  f.SpinEdit2->setRange(0, 99999);
  // The range has to be set first: a new QSpinBox ends at 99 and would cut 360 down to that.
  f.SpinEdit2->setValue(360);
  label("Label3", "Thread timeout:", f.SpinEdit2);
  form.Place(new QLabel("(seconds)"), "Label4", 238, y + 3, 70, 18);
  y += 30;
  f.CheckBox1 = form.Place(new QCheckBox("Use static printer pool"), "CheckBox1", 160, y, 200, 22);
  y += 28;
  f.Memo1 = form.Place(new QPlainTextEdit, "Memo1", 160, y, 200, 44);
  label("Label5", "Description:", f.Memo1);
  // The buttons are placed from the form's current size, so the caller must fix the size
  // beforehand. At 374 by 208 they stand at y 170, with OK at x 198 and Cancel at x 286.
  const int buttons = form.height() - 38;
  f.BitBtn3 = form.AddButton("BitBtn3", "Advanced Settings...", TDialogForm::Role::None);
  f.BitBtn3->setGeometry(12, buttons, 130, 28);
  form.AddButton("BitBtn1", "OK", TDialogForm::Role::Ok)->setGeometry(form.width() - 176, buttons, 80, 28);
  form.AddButton("BitBtn2", "Cancel", TDialogForm::Role::Cancel)->setGeometry(form.width() - 88, buttons, 80, 28);
  return f;
}

// The box takes the entry's value only when the rule says so and an entry is given; otherwise it
// is cleared. It is set even when hidden, because the store reads it either way.
void ApplyEntryRules(const EntryFields& f, const config::ParserId& id, const config::TParserInfo* entry) {
  const PrinterPoolRule rule = PrinterPoolRuleOf(id);
  f.CheckBox1->setChecked(rule.BoxFromEntry && entry ? entry->UseStaticPrinterPool : false);
  f.CheckBox1->setVisible(rule.BoxShown);
  f.BitBtn3->setVisible(rule.AdvancedShown);
}

// The result points into the list itself, so writing through it changes the list, and it must not
// be kept while entries are added or removed.
config::TParserInfo* FindParser(config::aparsers& list, const config::ParserId& id) {
  for (config::TParserInfo& p : list)
    if (p.ParserID == id) return &p;
  return nullptr;
}

TEditParserFrm::TEditParserFrm(QWidget* parent) : TDialogForm("TEditParserFrm", " Edit Parser Settings", parent) {
  setFixedSize(374, 208);
  Fields = BuildEntryFields(*this, false);
  Fields.Edit1->setEnabled(false);
  connect(Fields.BitBtn3, &QPushButton::clicked, this, [this] { OpenAdvanced(); });
  // No load function is bound because the values come from Load, which the opener calls before the
  // dialog runs.
  Bind(nullptr, [this] { Store(); });
}

void TEditParserFrm::Load(const config::TParserInfo& entry) {
  Entry = entry;
  Fields.Edit1->setText(QString::fromStdString(entry.ParserID.Text()));
  Fields.SpinEdit2->setValue(entry.ParserTimeout);
  Fields.Memo1->setPlainText(QString::fromStdString(entry.description));
  ApplyEntryRules(Fields, entry.ParserID, &entry);
}

void TEditParserFrm::OpenAdvanced() {
  OpenArgs args;
  args.Owner = this;
  // The settings dialog works on Entry, not on the folder, so cancelling this form drops its
  // changes as well.
  args.Parser = &Entry;
  args.ParserID = config::ParserId(Fields.Edit1->text().toStdString());
  OpenForm(SettingsDialogOf(args.ParserID), args);
}

void TEditParserFrm::Store() {
  if (!FolderJob) return;
  config::TParserInfo* target = FindParser(FolderJob->aparsers, config::ParserId(Fields.Edit1->text().toStdString()));
  if (!target) return;
  *target = Entry;
  // The whole entry goes in first to carry over the advanced settings. These three fields follow
  // because Entry still holds their values from loading and would overwrite the user's input.
  target->ParserTimeout = Fields.SpinEdit2->value();
  target->description = Fields.Memo1->toPlainText().toStdString();
  target->UseStaticPrinterPool = Fields.CheckBox1->isChecked();
}

// The result arrives in args.Job; the entry behind args.Parser serves only as the source of the
// copy.
bool ShowEditParser(OpenArgs& args) {
  if (!args.Parser) return false;
  TEditParserFrm form(args.Owner);
  form.FolderJob = args.Job;
  form.Load(*args.Parser);
  return RunModal(form) == QDialog::Accepted;
}

}  // namespace dialogs

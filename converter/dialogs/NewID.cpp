/*
 * Creates a self-signed digital ID from the typed names and password and imports it into the
 * certificate store. Button1Click drives it all: it checks the entries, builds the subject with
 * SubjectString, writes a PFX file into a temporary folder, lets the hook see it and imports it.
 * The dialog is accepted only if the import succeeded. The hook is a single one for the whole
 * process, not one per dialog.
 */
#include "converter/dialogs/NewID.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "converter/config/ProgramSettings.h"
#include "converter/dialogs/FormRows.h"
#include "platform/certstore.h"
#include "platform/digital_id.h"
#include "platform/ids.h"
#include "platform/log.h"
#include "platform/text.h"

namespace dialogs {

namespace {

std::function<void(const std::string&)>& FileHook() {
  // Built on first use, so a hook can be set at any time, even during static initialization;
  // setting another replaces it.
  static std::function<void(const std::string&)> hook;
  return hook;
}

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

}  // namespace

void SetNewIdFileHook(std::function<void(const std::string& pfxFile)> hook) { FileHook() = std::move(hook); }

TNewIDForm::TNewIDForm(QWidget* parent) : TDialogForm("TNewIDForm", " Create New ID", parent) {
  setFixedSize(388, 328);
  FormRows rows(this, 16, 14, 140, 216);
  Edit1 = rows.Field("Common Name:", new QLineEdit, "Edit1");
  // On screen the organization stands above its unit, but the member numbers run the other way:
  // Edit3 feeds O and Edit2 feeds OU in SubjectString.
  Edit3 = rows.Field("Organization:", new QLineEdit, "Edit3");
  Edit2 = rows.Field("Organizational Unit:", new QLineEdit, "Edit2");
  Edit4 = rows.Field("City/Locality:", new QLineEdit, "Edit4");
  Edit5 = rows.Field("State/Province:", new QLineEdit, "Edit5");
  Edit6 = rows.Field("Country:", new QLineEdit, "Edit6");
  Edit7 = rows.Field("Email:", new QLineEdit, "Edit7");
  Edit8 = rows.Field("Password:", new QLineEdit, "Edit8");
  Edit9 = rows.Field("Confirm Password:", new QLineEdit, "Edit9");
  for (QLineEdit* e : {Edit8, Edit9}) e->setEchoMode(QLineEdit::Password);
  AddClosingButtons(*this, {"Button1", "Button2"}, [this] { Button1Click(); });
}

TNewIDForm::~TNewIDForm() {
  // The typed passwords leave no copy in the form's buffers.
  Edit8->clear();
  Edit9->clear();
}

std::string TNewIDForm::SubjectString() const {
  // CN is written even when empty, so Button1Click refuses a blank name before it calls this.
  // "Test ID" with the unit "Sales" gives CN="Test ID",OU="Sales".
  std::string subject = "CN=\"" + Text(Edit1) + "\"";
  const std::pair<const char*, const QLineEdit*> rest[] = {{"OU", Edit2}, {"O", Edit3}, {"L", Edit4},
                                                           {"S", Edit5},  {"C", Edit6}, {"E", Edit7}};
  for (const auto& [key, edit] : rest)
    if (!edit->text().isEmpty()) subject += std::string(",") + key + "=\"" + Text(edit) + "\"";
  return subject;
}

void TNewIDForm::Button1Click() {
  // Both checks return without closing the dialog, so the entries can be corrected.
  if (platform::text::Trim(Text(Edit1)).empty()) return Fail(Edit1, "Please enter Common name !", MessageKind::Error);
  if (Edit8->text() != Edit9->text()) return Fail(Edit8, "Passwords don't match!", MessageKind::Error);
  const std::string subject = SubjectString();
  const std::string password = Text(Edit8);
  // Stays false when the file cannot be made, the import fails or something throws, so each of
  // these ends in reject.
  bool imported = false;
  try {
    // The ID file holds the private key: it lives in a folder of its own
    // (0700), which goes with everything in it.
    const platform::ids::TempDir folder("newid", config::GetWorkTempFolder());
    const std::string pfx = platform::ids::UniqueName(folder.path(), ".pfx");
    if (platform::certstore::CreateSelfSignedPfx(pfx, subject, password, 0)) {
      // The folder is removed at the end of the try block, so the hook has to copy the file during
      // this call.
      if (FileHook()) FileHook()(pfx);
      const std::string program = config::ProgramPaths()->Path;
      imported = platform::certstore::ImportPfxFile(
          pfx, password, program.empty() ? std::string() : platform::certstore::MachineStoreFolder(program));
    }
  } catch (const std::exception& e) {
    platform::log::Error(std::string("Digital ID not created: ") + e.what());
  }
  if (imported)
    accept();
  else
    reject();
}

}  // namespace dialogs

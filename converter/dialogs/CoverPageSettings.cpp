/*
 * Shows the cover page's fields in text boxes and writes them back to the job options it was given
 * by reference. One table pairs each single-line box with its string, and loading, storing and
 * clearing all walk that table; the two multi-line boxes are handled beside it. The boxes are
 * filled whenever the form is shown, and the options change only on OK.
 */
#include "converter/dialogs/CoverPageSettings.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "converter/config/JobOptions.h"
#include "converter/dialogs/FormRows.h"

namespace dialogs {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The boxes and the settings they show, in the form's order.
template <class Form>
auto Fields(Form& f, config::JobOptions& j) {
  // The pairs point straight at the form's boxes and the job's strings, so the boxes must exist
  // before this is called. A new single-line setting needs only one more pair here.
  return std::vector<std::pair<QLineEdit*, std::string*>>{
      {f.TntEdit6, &j.CoverPageSubject}, {f.TntEdit1, &j.CoverFullName},   {f.Edit1, &j.CoverFaxNumber},
      {f.Edit2, &j.CoverEmail},          {f.TntEdit2, &j.CoverTitle},      {f.TntEdit3, &j.CoverCompany},
      {f.TntEdit4, &j.CoverOffice},      {f.TntEdit5, &j.CoverDepartment}, {f.Edit3, &j.CoverHomePhone},
      {f.Edit4, &j.CoverWorkPhone},      {f.Edit5, &j.CoverBillingCode}};
}
}  // namespace

TCoverPageFrm::TCoverPageFrm(config::JobOptions& job, QWidget* parent)
    : TDialogForm("TCoverPageFrm", "Cover Page Information", parent), FolderJob(job) {
  setFixedSize(470, 560);
  auto* intro = Place(new QLabel("Enter the information that you want cover page to display. All items are optional"),
                      "Label1", 12, 8, 446, 36);
  intro->setWordWrap(true);
  FormRows rows(this, 12, 50, 150, 296, 27);
  TntEdit6 = rows.Field("Cover page &subject:", new QLineEdit, "TntEdit6");
  TntMemo2 = rows.Field("Cover page &notes:", new QPlainTextEdit, "TntMemo2", 56);
  TntEdit1 = rows.Field("&Full name:", new QLineEdit, "TntEdit1");
  Edit1 = rows.Field("F&ax number:", new QLineEdit, "Edit1");
  Edit2 = rows.Field("&Email address:", new QLineEdit, "Edit2");
  TntEdit2 = rows.Field("&Title:", new QLineEdit, "TntEdit2");
  TntEdit3 = rows.Field("&Company:", new QLineEdit, "TntEdit3");
  TntEdit4 = rows.Field("&Office location:", new QLineEdit, "TntEdit4");
  TntEdit5 = rows.Field("&Department:", new QLineEdit, "TntEdit5");
  Edit3 = rows.Field("&Home phone:", new QLineEdit, "Edit3");
  Edit4 = rows.Field("&Work phone:", new QLineEdit, "Edit4");
  TntMemo1 = rows.Field("Add&ress:", new QPlainTextEdit, "TntMemo1", 56);
  Edit5 = rows.Field("&Billing code:", new QLineEdit, "Edit5");
  AddClosingButtons(*this, {"BitBtn1", "BitBtn2", "BitBtn3", "Defaults..."}, [this] { BitBtn1Click(); },
                    [this] { BitBtn3Click(); });
}

// Loads before the base class handles the event, so text typed and then cancelled is gone at the
// next showing.
void TCoverPageFrm::showEvent(QShowEvent* event) {
  FormActivate();
  TDialogForm::showEvent(event);
}

void TCoverPageFrm::FormActivate() {
  for (auto& [edit, field] : Fields(*this, FolderJob)) edit->setText(Q(*field));
  TntMemo2->setPlainText(Q(FolderJob.CoverPageNotes));
  TntMemo1->setPlainText(Q(FolderJob.CoverAddress));
}

// Nothing is checked, as every item is optional: an empty box stores an empty string.
void TCoverPageFrm::BitBtn1Click() {
  for (auto& [edit, field] : Fields(*this, FolderJob)) *field = edit->text().toStdString();
  FolderJob.CoverPageNotes = TntMemo2->toPlainText().toStdString();
  FolderJob.CoverAddress = TntMemo1->toPlainText().toStdString();
  accept();
}

// Only the boxes are emptied. The job keeps its values until OK, so closing without OK after this
// loses nothing.
void TCoverPageFrm::BitBtn3Click() {
  for (auto& [edit, field] : Fields(*this, FolderJob)) edit->clear();
  TntMemo1->clear();
  TntMemo2->clear();
}

}  // namespace dialogs

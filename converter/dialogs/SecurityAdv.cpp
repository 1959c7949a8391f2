/*
 * Edits a folder's PDF encryption, passwords and permissions on a working copy and writes them to
 * the folder's job options when OK passes its checks. Showing the form copies the job into work_
 * and the password strings, and Refresh turns those into control states. The click handlers then
 * adjust which controls are shown, ticked or enabled. OkClick reads the controls directly, puts
 * work_ into the job and lays the control values over it. Closing goes through done(), which wipes
 * the form's password copies, so the job must be filled before accept() is called.
 */
#include "converter/dialogs/SecurityAdv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <string.h>

#include "converter/dialogs/FormRows.h"
#include "platform/text.h"

namespace dialogs {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Overwrites a secret before its memory is given back.
void WipeText(std::string& s) {
  // The bytes are overwritten before clear(), which only resets the length. explicit_bzero is used
  // because a plain memset on memory that is not read again may be optimised away.
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

void WipeEdit(QLineEdit* e) {
  // The edit's own buffer is replaced by blanks of the same length first.
  e->setText(QString(e->text().size(), QChar(' ')));
  e->clear();
}

const char* const kMismatch = "Confirmation password does not match! Please start over and enter the password again.";
}  // namespace

// Builds the controls and the lists that later switch them in groups. The constructor loads no
// settings; the values arrive with FormActivate when the form is shown.
TSecurityDLG::TSecurityDLG(config::JobOptions& job, QComboBox* compatibility, QWidget* parent)
    : TDialogForm("TSecurityDLG", "PDF Security", parent), FolderJob(job), compatibility_(compatibility) {
  setFixedSize(470, 520);
  CheckBox1 = Place(new QCheckBox("Encrypt document"), "CheckBox1", 12, 10, 300, 22);
  FormRows level(this, 12, 40, 150, 290);
  ComboBox3 = level.Field("Compatibility:",
                          NewList({"Acrobat 3.0 and later (PDF v1.2)", "Acrobat 5.0 and later (PDF v1.4)",
                                   "Acrobat 6.0 and later (PDF v1.5)", "Acrobat 7.0 and later (PDF v1.6)",
                                   "Acrobat 9.0 and later (PDF v1.7)"}),
                          "ComboBox3");
  Label2 = level.Field("Encryption Level:", new QLabel, "Label2");
  GroupBox3 = Place(new QGroupBox("Select Document Components to Encrypt"), "GroupBox3", 12, 100, 446, 70);
  RadioButton1 = PlaceIn(GroupBox3, new QRadioButton("Encrypt all document contents"), "RadioButton1", 10, 20, 420, 22);
  RadioButton2 = PlaceIn(GroupBox3, new QRadioButton("Encrypt all document contents except metadata"),
                         "RadioButton2", 10, 42, 420, 22);
  CheckBox6 = Place(new QCheckBox("Require a password to open the document"), "CheckBox6", 12, 180, 400, 22);
  FormRows open(this, 30, 206, 200, 200);
  MaskEdit1 = open.Field("Document Open password:", new QLineEdit, "MaskEdit1");
  MaskEdit3 = open.Field("confirm:", new QLineEdit, "MaskEdit3");
  MaskEdit2 = open.Field("Change permissions password:", new QLineEdit, "MaskEdit2");
  MaskEdit4 = open.Field("confirm:", new QLineEdit, "MaskEdit4");
  for (QLineEdit* e : {MaskEdit1, MaskEdit2, MaskEdit3, MaskEdit4}) e->setEchoMode(QLineEdit::Password);
  // The row labels are found by the field's name plus "Label", so renaming a field here means
  // changing these lookups too.
  openLabels_ = {Control<QLabel>(*this, "MaskEdit1Label"), Control<QLabel>(*this, "MaskEdit3Label")};

  GroupBox2 = Place(new QGroupBox("Do not allow users to:"), "GroupBox2", 12, 330, 446, 130);
  CheckBox2 = PlaceIn(GroupBox2, new QCheckBox("Copy text and graphics"), "CheckBox2", 10, 20, 420, 22);
  CheckBox4 = PlaceIn(GroupBox2, new QCheckBox("Print the document"), "CheckBox4", 10, 46, 420, 22);
  CheckBox7 = PlaceIn(GroupBox2, new QCheckBox("Change the document"), "CheckBox7", 10, 72, 420, 22);
  CheckBox5 = PlaceIn(GroupBox2, new QCheckBox("Add or change comments and form fields"), "CheckBox5", 10, 98, 420,
                      22);
  // The wider levels' permissions take the same place.
  FormRows perms(this, 12, 330, 150, 290);
  ComboBox2 = perms.Field("Printing Allowed:", NewList({"Not Allowed", "Low Resolution", "Fully Allowed"}), "ComboBox2");
  ComboBox1 = perms.Field("Changes Allowed:",
                          NewList({"None", "Only Document Assembly", "Only Form Field Fill-in or Signing",
                                   "Comment Authoring, Form Field Fill-in or Signing",
                                   "General Editing, Comment and Form Field Authoring"}),
                          "ComboBox1");
  CheckBox9 = perms.Whole(new QCheckBox("Allow Content Copying and Extraction"), "CheckBox9");
  CheckBox8 = perms.Whole(new QCheckBox("Enable Content Access for the Visually Impaired"), "CheckBox8");
  wideLevel_ = {ComboBox1, ComboBox2, CheckBox8, CheckBox9, Control<QLabel>(*this, "ComboBox1Label"),
                Control<QLabel>(*this, "ComboBox2Label")};
  // RadioButton1 and RadioButton2 are missing here because they sit inside GroupBox3, and a
  // disabled parent disables its children.
  for (QWidget* w : std::initializer_list<QWidget*>{ComboBox3, Label2, GroupBox3, CheckBox6, MaskEdit1, MaskEdit2,
                                                    MaskEdit3, MaskEdit4, GroupBox2, ComboBox1, ComboBox2, CheckBox8,
                                                    CheckBox9})
    dependent_.push_back(w);
  for (const char* label : {"ComboBox3Label", "Label2Label", "MaskEdit1Label", "MaskEdit2Label", "MaskEdit3Label",
                            "MaskEdit4Label", "ComboBox1Label", "ComboBox2Label"})
    dependent_.push_back(Control<QLabel>(*this, label));

  AddClosingButtons(*this, {"OkBtn", "CancelBtn"}, [this] { OkClick(); });
  // These signals come from the user alone: clicked and activated are not emitted by setChecked or
  // setCurrentIndex. Refresh can therefore set the controls without re-entering the handlers, and
  // calls ComboBox3Change and CheckBox9Click itself where it needs their effect.
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  connect(CheckBox6, &QCheckBox::clicked, this, [this] { CheckBox6Click(); });
  connect(CheckBox9, &QCheckBox::clicked, this, [this] { CheckBox9Click(); });
  connect(ComboBox3, &QComboBox::activated, this, [this] { ComboBox3Change(); });
}

// Covers a form destroyed without passing through done(). The edits still exist here, since the
// child widgets are deleted later by the base destructor.
TSecurityDLG::~TSecurityDLG() { Wipe(); }

void TSecurityDLG::showEvent(QShowEvent* event) {
  FormActivate();
  TDialogForm::showEvent(event);
}

// Accept and reject both end here, so the wiping happens for OK and Cancel alike. By then OkClick
// has already copied the passwords into the job, which Wipe leaves alone.
void TSecurityDLG::done(int result) {
  Wipe();
  TDialogForm::done(result);
}

void TSecurityDLG::Wipe() {
  WipeText(userPwd_);
  WipeText(ownerPwd_);
  WipeText(work_.UserPwd);
  WipeText(work_.OwnerPwd);
  for (QLineEdit* e : {MaskEdit1, MaskEdit2, MaskEdit3, MaskEdit4}) WipeEdit(e);
}

// Runs on each showing, before the base class handles the event. It starts again from the job,
// which also restores the passwords wiped at an earlier closing.
void TSecurityDLG::FormActivate() {
  work_ = FolderJob;
  userPwd_ = FolderJob.UserPwd;
  ownerPwd_ = FolderJob.OwnerPwd;
  Refresh();
}

// Puts the same text into the open password and its confirmation, so a stored password passes the
// comparison on OK without being typed again.
void TSecurityDLG::SetOpenPasswordBoxes(bool enabled, const std::string& text) {
  for (QLineEdit* e : {MaskEdit1, MaskEdit3}) {
    e->setText(Q(text));
    e->setEnabled(enabled);
  }
  for (QWidget* l : openLabels_) l->setEnabled(enabled);
}

// Order matters here. The dependent controls are enabled as a group first, and the later steps
// disable single ones again: the open password boxes when there is no such password, and CheckBox8
// when copying is allowed.
void TSecurityDLG::Refresh() {
  ComboBox3->setCurrentIndex(work_.EncryptMethod);
  // Leaving the metadata unencrypted is offered from method 2 up. With EncryptMeta set, method 3
  // selects RadioButton2, while method 1 selects RadioButton1.
  const bool exceptMeta = work_.EncryptMethod >= 2 && work_.EncryptMethod <= 4 && work_.EncryptMeta;
  (exceptMeta ? RadioButton2 : RadioButton1)->setChecked(true);
  if (work_.EncryptPDF) {
    for (QWidget* w : dependent_) w->setEnabled(true);
    for (QWidget* w : {CheckBox2, CheckBox4, CheckBox5, CheckBox7}) w->setEnabled(true);
    ComboBox3Change();
    CheckBox1->setChecked(true);
    const bool open = !userPwd_.empty();
    CheckBox6->setChecked(open);
    SetOpenPasswordBoxes(open, open ? userPwd_ : std::string());
    MaskEdit2->setText(Q(ownerPwd_));
    MaskEdit4->setText(Q(ownerPwd_));
    CheckBox2->setChecked(work_.NotCopy);
    CheckBox4->setChecked(work_.NotPrint);
    CheckBox7->setChecked(work_.NotChange);
    CheckBox5->setChecked(work_.NotAdd);
    // A stored value other than 0 or 1 leaves the box as it stands.
    if (work_.ContentAccess == 0 || work_.ContentAccess == 1) CheckBox8->setChecked(work_.ContentAccess == 1);
    if (work_.ContentCopying == 0 || work_.ContentCopying == 1) CheckBox9->setChecked(work_.ContentCopying == 1);
    // Must follow both boxes: with copying 1 and access 0 stored, it ticks CheckBox8 and locks it.
    CheckBox9Click();
    ComboBox1->setCurrentIndex(work_.ChangesAllowed);
    ComboBox2->setCurrentIndex(work_.PrintingAllowed);
  } else {
    // Comes before the disabling loop because it may call CheckBox9Click, which can enable
    // CheckBox8 again.
    ComboBox3Change();
    CheckBox1->setChecked(false);
    for (QWidget* w : dependent_) w->setEnabled(false);
  }
}

// Only the switch is written to work_ here. Refresh then fills the controls from work_ and the
// password copies, so switching encryption on shows the values taken at showing.
void TSecurityDLG::CheckBox1Click() {
  work_.EncryptPDF = CheckBox1->isChecked();
  Refresh();
}

void TSecurityDLG::CheckBox6Click() {
  if (CheckBox6->isChecked()) {
    SetOpenPasswordBoxes(true, MaskEdit1->text().toStdString());
  } else {
    // Without an open password the boxes are blanked as well as disabled, so nothing typed stays
    // behind in them.
    WipeEdit(MaskEdit1);
    WipeEdit(MaskEdit3);
    SetOpenPasswordBoxes(false, {});
  }
}

// Allowing copying includes access for the visually impaired, so CheckBox8 is ticked and locked.
// Unticking copying unlocks it but leaves its tick.
void TSecurityDLG::CheckBox9Click() {
  if (CheckBox9->isChecked()) {
    CheckBox8->setChecked(true);
    CheckBox8->setEnabled(false);
  } else {
    CheckBox8->setEnabled(true);
  }
}

// Fits the form to the chosen level. Index 0 shows the four prohibitions of GroupBox2; another
// index shows the wide-level controls in the same place. Index 3, for example, gives "128-bit
// AES", hides GroupBox2 and offers the metadata choice.
void TSecurityDLG::ComboBox3Change() {
  static const char* const kLevels[] = {"40-bit RC4", "128-bit RC4", "128-bit RC4", "128-bit AES", "256-bit AES"};
  const int index = ComboBox3->currentIndex();
  Label2->setText(index >= 0 && index <= 4 ? kLevels[index] : "");
  const bool forty = index == 0;
  GroupBox2->setVisible(forty);
  for (QWidget* w : wideLevel_) w->setVisible(!forty);
  if (index <= 1) {
    // The first choice is selected before the second is hidden, so a hidden button cannot remain
    // the selected one.
    RadioButton1->setChecked(true);
    RadioButton2->setVisible(false);
  } else {
    RadioButton2->setVisible(true);
  }
  if (index >= 1 && index <= 4) CheckBox9Click();
}

void TSecurityDLG::OkClick() {
  // Switching encryption off changes this one flag. The job keeps its passwords and permissions
  // for the next time it is switched on.
  if (!CheckBox1->isChecked()) {
    FolderJob.EncryptPDF = false;
    accept();
    return;
  }
  // Holds the typed passwords for the length of the call. The destructor wipes both strings on
  // each way out, including the early returns after a failed check.
  struct Secrets {
    std::string open, owner;
    ~Secrets() {
      WipeText(open);
      WipeText(owner);
    }
  } typed{MaskEdit1->text().toStdString(), MaskEdit2->text().toStdString()};
  const std::string& open = typed.open;
  const std::string& owner = typed.owner;
  // Trimming serves only the test for blanks; the password is stored as typed, with any spaces
  // around it.
  if (platform::text::Trim(owner).empty())
    return Fail(MaskEdit2, "Please enter the \"Change permissions password\"!", MessageKind::Error);
  if (CheckBox6->isChecked() && platform::text::Trim(open).empty())
    return Fail(MaskEdit1, "Please enter the \"Document Open password\"!", MessageKind::Error);
  // On a mismatch both boxes are emptied, since masked text cannot be compared by eye. The job is
  // still untouched at this point.
  if (CheckBox6->isChecked() && MaskEdit1->text() != MaskEdit3->text()) {
    WipeEdit(MaskEdit1);
    WipeEdit(MaskEdit3);
    return Fail(MaskEdit1, kMismatch, MessageKind::Error);
  }
  if (MaskEdit2->text() != MaskEdit4->text()) {
    WipeEdit(MaskEdit2);
    WipeEdit(MaskEdit4);
    return Fail(MaskEdit2, kMismatch, MessageKind::Error);
  }
  // The first write to the job in this branch, after the checks have passed. It also carries over
  // the members of work_ that have no control here.
  FolderJob = work_;
  config::JobOptions& j = FolderJob;
  j.EncryptPDF = true;
  // What each level needs of the document's version.
  static const int kLevel[] = {-1, 2, 3, 4, 5};
  // The index the PDF form's list is raised to, which differs from kLevel in the last entry: index
  // 4 writes level 5 but raises the list to 6. The list is never lowered: for index 3 an entry at
  // 2 moves to 4, and one at 5 stays. The -1 of index 0 is not read.
  static const int kRaise[] = {-1, 2, 3, 4, 6};
  const int index = ComboBox3->currentIndex();
  if (index < 0 || index > 4) {
    // With nothing selected the method falls back to 1, and the compatibility level stays as work_
    // had it.
    j.EncryptMethod = 1;
  } else {
    j.EncryptMethod = index;
    // Below index 2 the metadata choice is hidden, so the earlier EncryptMeta value is kept.
    if (index >= 2) j.EncryptMeta = RadioButton2->isChecked();
    if (index >= 1) {
      j.CompatibilityLevel = kLevel[index];
      if (compatibility_ && compatibility_->currentIndex() < kRaise[index]) compatibility_->setCurrentIndex(kRaise[index]);
    }
  }
  // An empty string stands for no open password; Refresh reads it back that way and leaves
  // CheckBox6 unticked.
  j.UserPwd = CheckBox6->isChecked() ? open : std::string();
  j.OwnerPwd = owner;
  // Both sets of permissions are stored, including the one hidden at the chosen level. A locked
  // CheckBox8 still counts as ticked and gives 1.
  j.NotPrint = CheckBox4->isChecked();
  j.NotCopy = CheckBox2->isChecked();
  j.NotChange = CheckBox7->isChecked();
  j.NotAdd = CheckBox5->isChecked();
  j.ContentAccess = CheckBox8->isChecked() ? 1 : 0;
  j.ContentCopying = CheckBox9->isChecked() ? 1 : 0;
  j.ChangesAllowed = ComboBox1->currentIndex();
  j.PrintingAllowed = ComboBox2->currentIndex();
  accept();
}

}  // namespace dialogs

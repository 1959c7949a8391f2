/*
 * Edits one mail account of a list the caller owns, or appends a new one. Showing the dialog runs
 * FormActivate, which fills the controls from the account at AccountIndex; Store, handed to the
 * base class through Bind, writes them back. The outgoing-mail values have no controls here: they
 * live in Outgoing, which the SMTP dialog edits and Store copies into the account. The list itself
 * stays unchanged until Store runs.
 */
#include "converter/dialogs/AddEditEmailAccount.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <charconv>

#include "converter/config/JobOptions.h"
#include "converter/dialogs/SMTPsettings.h"
#include "platform/text.h"

namespace dialogs {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }
// Text made of white space alone counts as blank.
bool Blank(const QString& s) { return platform::text::Trim(S(s)).empty(); }

// The type list; the fourth entry keeps an account over IMAP with TLS
// from falling back to plain IMAP when it is edited.
constexpr const char* kTypes[] = {"POP3", "POP3 - SSL ", "IMAP", "IMAP - SSL "};
// Parallel to kTypes by index, and that index is also what is stored as AccountType: entry 3, IMAP
// with SSL, gives port 993. Reordering either array would change the meaning of stored accounts.
constexpr const char* kPorts[] = {"110", "995", "143", "993"};

// The whole text must be a number that fits 32 bits: "512" gives 512, while "", "512 Kb" and an
// overflowing number give 0, which the dialog's caption calls unlimited.
int32_t NumberOrZero(const std::string& text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && at == end ? value : 0;
}
}  // namespace

TEmailAccountInfo::TEmailAccountInfo(std::vector<kernel::EmailAccount>& accounts, int index, QWidget* parent)
    : TDialogForm("TEmailAccountInfo", "Email Account Info", parent), AccountIndex(index), accounts_(accounts) {
  setFixedSize(440, 430);
  // A caption above its control is as wide as its text, so that captions
  // side by side never overlap; one left of its control ends where it starts.
  auto label = [&](const char* text, int x, int y, int w = 0) {
    auto* l = new QLabel(text, this);
    l->setGeometry(x, y, w > 0 ? w : l->sizeHint().width(), 18);
    return l;
  };
  label("Description:", 10, 8);
  TntMemo1 = Place(new QPlainTextEdit, "TntMemo1", 10, 28, 420, 44);
  label("Address:", 10, 80);
  Edit1 = Place(new QLineEdit, "Edit1", 10, 98, 260, 22);
  label("Type:", 280, 80);
  ComboBox1 = Place(new QComboBox, "ComboBox1", 280, 98, 150, 22);
  for (const char* t : kTypes) ComboBox1->addItem(t);
  label("Port:", 10, 128);
  Edit2 = Place(new QLineEdit, "Edit2", 10, 146, 80, 22);
  label("Username:", 100, 128);
  Edit3 = Place(new QLineEdit, "Edit3", 100, 146, 160, 22);
  label("Password:", 270, 128);
  Edit4 = Place(new QLineEdit, "Edit4", 270, 146, 160, 22);
  Edit4->setEchoMode(QLineEdit::Password);
  label("Max incoming msg size (0 - unlimited):", 10, 178, 250);
  Edit5 = Place(new QLineEdit, "Edit5", 260, 176, 80, 22);
  label("Kb", 346, 178);
  CheckBox1 = Place(new QCheckBox("Email converted file(s) back"), "CheckBox1", 10, 208, 240, 20);
  BitBtn3 = Place(new QPushButton("SMTP Settings..."), "BitBtn3", 280, 204, 150, 26);
  label("Input folder to use:", 10, 240);
  ComboBox2 = Place(new QComboBox, "ComboBox2", 10, 258, 420, 22);
  label("Message filename:", 10, 290);
  TntEdit1 = Place(new QLineEdit("#msgid#"), "TntEdit1", 10, 308, 300, 22);
  label(".eml", 316, 310);
  CheckBox2 = Place(new QCheckBox("Leave a copy of message(s) on the server"), "CheckBox2", 10, 340, 320, 20);
  AddButton("BitBtn1", "OK", Role::Ok)->setGeometry(260, 390, 80, 28);
  AddButton("BitBtn2", "Cancel", Role::Cancel)->setGeometry(350, 390, 80, 28);
  // The activated signal comes from a choice by the user, not from setCurrentIndex, so loading an
  // account does not replace its stored port with the type's default.
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  connect(CheckBox1, &QCheckBox::toggled, BitBtn3, &QWidget::setEnabled);
  connect(BitBtn3, &QPushButton::clicked, this, [this] {
    TSMTPsettingsDLG smtp(Outgoing, this);
    RunModal(smtp);
  });
  Bind(nullptr, [this] { Store(); });
}

void TEmailAccountInfo::showEvent(QShowEvent* event) {
  FormActivate();
  TDialogForm::showEvent(event);
}

void TEmailAccountInfo::ComboBox1Change() {
  const int type = ComboBox1->currentIndex();
  if (type >= 0 && type < 4) Edit2->setText(kPorts[type]);
}

void TEmailAccountInfo::FormActivate() {
  // Starts from empty outgoing values so that nothing is carried over from an earlier showing; an
  // existing account replaces them below.
  Outgoing = kernel::EmailAccount{};
  ComboBox1Change();
  ComboBox2->clear();
  const auto list = config::FolderList();
  for (const config::JobOptions& f : list->FolderSettings) ComboBox2->addItem(Q(f.InputFolder));
  // The default input folder is preselected; if it is not in the list, findText gives -1 and no
  // folder is selected. An account's own folder takes over below when it is still listed.
  ComboBox2->setCurrentIndex(ComboBox2->findText(Q(list->DefaultFolderSettings.InputFolder), Qt::MatchExactly));
  if (AccountIndex >= 0 && size_t(AccountIndex) < accounts_.size()) {
    const kernel::EmailAccount& a = accounts_[size_t(AccountIndex)];
    TntMemo1->setPlainText(Q(a.Description));
    Edit1->setText(Q(a.Address));
    ComboBox1->setCurrentIndex(a.AccountType);
    Edit2->setText(Q(a.Port));
    Edit3->setText(Q(a.UserName));
    Edit4->setText(Q(a.Password));
    Edit5->setText(QString::number(a.MaxSize));
    CheckBox1->setChecked(a.EmailBack);
    const int folder = ComboBox2->findText(Q(a.InputFolder), Qt::MatchExactly);
    if (folder >= 0) ComboBox2->setCurrentIndex(folder);
    TntEdit1->setText(Q(a.FileMask));
    CheckBox2->setChecked(a.LeaveACopy);
    Outgoing = a;
  }
  // The toggled signal fires on a change alone, so a box that was already in the right state would
  // leave the button unsynchronized without this line.
  BitBtn3->setEnabled(CheckBox1->isChecked());
}

// Checks run from top to bottom and stop at the first failure. The comma expression calls Fail and
// then yields false.
bool TEmailAccountInfo::Validate() {
  if (Blank(Edit1->text())) return Fail(Edit1, "Please enter the email server address!"), false;
  if (Blank(Edit2->text())) return Fail(Edit2, "Please enter the email server port!"), false;
  if (Blank(Edit3->text())) return Fail(Edit3, "Please enter the email account username!"), false;
  // The password is tested for emptiness without trimming, since spaces may be part of it.
  if (Edit4->text().isEmpty()) return Fail(Edit4, "Please enter the email account password!"), false;
  // Results cannot go back by mail without a server to send them through.
  if (CheckBox1->isChecked() && Blank(Q(Outgoing.SMTPaddress)))
    return Fail(BitBtn3, "Please enter the SMTP server (SMTP Settings...) to email the converted file(s) back!"),
           false;
  return true;
}

void TEmailAccountInfo::Store() {
  // An index outside the list, such as -1, appends an account. AccountIndex then points at the new
  // entry, so another Store would update it instead of appending again.
  if (AccountIndex < 0 || size_t(AccountIndex) >= accounts_.size()) {
    accounts_.push_back({});
    AccountIndex = int(accounts_.size()) - 1;
  }
  // Taken after the possible push_back, which may move the elements and leave an earlier reference
  // dangling.
  kernel::EmailAccount& a = accounts_[size_t(AccountIndex)];
  // The description is kept as one line: the lines typed are joined.
  a.Description = platform::text::OneLine(S(TntMemo1->toPlainText()));
  a.Address = S(Edit1->text());
  a.AccountType = ComboBox1->currentIndex();
  a.Port = S(Edit2->text());
  a.UserName = S(Edit3->text());
  a.Password = S(Edit4->text());
  a.MaxSize = NumberOrZero(S(Edit5->text()));
  a.EmailBack = CheckBox1->isChecked();
  a.InputFolder = S(ComboBox2->currentText());
  a.FileMask = S(TntEdit1->text());
  a.LeaveACopy = CheckBox2->isChecked();
  // Copied field by field: Outgoing also holds the incoming values as they were when loaded, and
  // assigning it whole would undo what was just typed.
  a.SMTPaddress = Outgoing.SMTPaddress;
  a.SMTPport = Outgoing.SMTPport;
  a.SMTPuser = Outgoing.SMTPuser;
  a.SMTPpassword = Outgoing.SMTPpassword;
  a.SMTPencryption = Outgoing.SMTPencryption;
  a.TOaddress = Outgoing.TOaddress;
  a.FROMaddress = Outgoing.FROMaddress;
  a.FROMname = Outgoing.FROMname;
  a.SUCCESSsubject = Outgoing.SUCCESSsubject;
  a.SUCCESSbody = Outgoing.SUCCESSbody;
  a.ERRORsubject = Outgoing.ERRORsubject;
  a.ERRORbody = Outgoing.ERRORbody;
  a.SIZEsubject = Outgoing.SIZEsubject;
  a.SIZEbody = Outgoing.SIZEbody;
  // The account is already stored at this point, so the message is a reminder and does not hold
  // back the save; the first matching folder ends the search.
  for (const config::JobOptions& f : config::FolderList()->FolderSettings)
    if (f.InputFolder == a.InputFolder && !f.ProcessSubfolders) {
      Prompt().Message(MessageKind::Warning, "Warning",
                       "Please enable \"Process subfolders\" for " + a.InputFolder + " input folder!");
      break;
    }
}

}  // namespace dialogs

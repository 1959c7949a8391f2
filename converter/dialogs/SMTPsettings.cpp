/*
 * Edits one mail account's outgoing settings in a copy the caller owns, held by reference. Showing
 * the form loads the copy into the controls, and Store writes the controls back when the base form
 * calls it. Two choices have no field of their own: authentication is read from whether user and
 * password are filled, and the recipient mode from the recipient address. FormActivate and Store
 * must therefore keep the same encoding, and the two small rule methods keep visible and enabled
 * controls in step with those choices.
 */
#include "converter/dialogs/SMTPsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "platform/text.h"

namespace dialogs {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }
// Text of nothing but whitespace counts as missing in the checks of Validate.
bool Blank(const QString& s) { return platform::text::Trim(S(s)).empty(); }
}  // namespace

TSMTPsettingsDLG::TSMTPsettingsDLG(kernel::EmailAccount& copy, QWidget* parent)
    : TDialogForm("TSMTPsettingsDLG", "SMTP Settings...", parent), copy_(copy) {
  setFixedSize(560, 520);
  auto* recipient = Place(new QGroupBox(" Recipient Info"), "GroupBox1", 8, 8, 544, 84);
  ComboBox2 = new QComboBox(recipient);
  ComboBox2->setObjectName("ComboBox2");
  ComboBox2->setGeometry(10, 22, 200, 22);
  // The order matters: index 1 means a named account in FormActivate, ComboBox2Change, Validate
  // and Store.
  ComboBox2->addItems({"Email to original sender", "Email to this account:"});
  Edit6 = new QLineEdit(recipient);
  Edit6->setObjectName("Edit6");
  Edit6->setGeometry(220, 22, 224, 22);
  CheckBox2 = new QCheckBox("Send also to \"CC\" recipients", recipient);
  CheckBox2->setObjectName("CheckBox2");
  CheckBox2->setGeometry(10, 52, 260, 20);

  auto* server = Place(new QGroupBox(" Outgoing SMTP Server Info "), "GroupBox2", 8, 100, 544, 200);
  auto row = [&](const char* label, const char* name, int x, int y, int w, int labelWidth = 110) {
    auto* l = new QLabel(label, server);
    l->setGeometry(x, y, labelWidth, 20);
    auto* e = new QLineEdit(server);
    e->setObjectName(name);
    e->setGeometry(x + labelWidth, y, w, 22);
    // ApplyAuthentication finds a box's label through this link; without it the label would stay
    // enabled beside a disabled box.
    l->setBuddy(e);
    return e;
  };
  Edit1 = row("Address:", "Edit1", 10, 22, 200);
  Edit2 = row("Port:", "Edit2", 330, 22, 74, 40);
  Edit3 = row("Account:", "Edit3", 10, 52, 200);
  auto* encLabel = new QLabel("encrypted connection:", server);
  encLabel->setGeometry(10, 82, 140, 20);
  ComboBox1 = new QComboBox(server);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setGeometry(150, 82, 100, 22);
  // The index itself is stored as SMTPencryption: 0 for None, 1 for SSL, 2 for TLS. Reordering the
  // items would change the meaning of stored accounts.
  ComboBox1->addItems({"None", "SSL", "TLS"});
  CheckBox1 = new QCheckBox("This server requires authentication", server);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setGeometry(10, 110, 300, 20);
  Edit4 = row("Password:", "Edit4", 10, 136, 200);
  Edit4->setEchoMode(QLineEdit::Password);
  Edit5 = row("From - address:", "Edit5", 10, 166, 200);
  TntEdit1 = Place(new QLineEdit, "TntEdit1", 118, 308, 200, 22);
  Place(new QLabel("From - name:"), "Label9", 18, 308, 100, 20);

  auto* pages = Place(new QTabWidget, "PageControl1", 8, 340, 544, 136);
  // The last two parameters are references to member pointers, so each call creates one tab and
  // also sets the members that FormActivate and Store use.
  auto page = [&](const char* title, const char* subject, const char* body, QLineEdit*& s, QPlainTextEdit*& b) {
    auto* w = new QWidget;
    pages->addTab(w, title);
    (new QLabel("Message subject:", w))->setGeometry(6, 6, 110, 20);
    s = new QLineEdit(w);
    s->setObjectName(subject);
    s->setGeometry(118, 6, 410, 22);
    (new QLabel("Message body:", w))->setGeometry(6, 34, 110, 20);
    b = new QPlainTextEdit(w);
    b->setObjectName(body);
    b->setGeometry(118, 34, 410, 60);
  };
  page("Outgoing message - On Success", "TntEdit2", "TntMemo1", TntEdit2, TntMemo1);
  page("Outgoing msg - On Error", "TntEdit3", "TntMemo2", TntEdit3, TntMemo2);
  page("Outgoing msg - On Size Error", "TntEdit4", "TntMemo3", TntEdit4, TntMemo3);

  AddButton("BitBtn1", "OK", Role::Ok)->setGeometry(380, 484, 80, 28);
  AddButton("BitBtn2", "Cancel", Role::Cancel)->setGeometry(468, 484, 80, 28);
  // The activated signal comes only from the user's choice, not from setCurrentIndex, so
  // FormActivate calls ComboBox2Change itself.
  connect(ComboBox2, &QComboBox::activated, this, [this] { ComboBox2Change(); });
  // Reacts to the user's click only, so loading an account cannot clear the password. Unticking
  // empties the password at once, while the account name stays in its disabled box in case the
  // tick is set again.
  connect(CheckBox1, &QCheckBox::clicked, this, [this](bool on) {
    if (!on) Edit4->clear();
    ApplyAuthentication();
  });
  // Saving is handed to the base form; loading goes through showEvent instead.
  Bind(nullptr, [this] { Store(); });
}

void TSMTPsettingsDLG::showEvent(QShowEvent* event) {
  FormActivate();
  TDialogForm::showEvent(event);
}

void TSMTPsettingsDLG::FormActivate() {
  const kernel::EmailAccount& c = copy_;
  Edit1->setText(Q(c.SMTPaddress));
  Edit2->setText(Q(c.SMTPport));
  // A login counts only if both parts are non-blank. A stored user with an empty password opens
  // with the box unticked and both fields empty.
  const bool auth = !platform::text::Trim(c.SMTPuser).empty() && !platform::text::Trim(c.SMTPpassword).empty();
  CheckBox1->setChecked(auth);
  Edit3->setText(auth ? Q(c.SMTPuser) : QString());
  Edit4->setText(auth ? Q(c.SMTPpassword) : QString());
  ApplyAuthentication();
  const std::string to = platform::text::Trim(c.TOaddress);
  // The address carries three cases. Blank gives the original sender without CC, "all" gives the
  // original sender with the CC box ticked, and other text gives index 1 with that text in Edit6.
  const bool account = !to.empty() && c.TOaddress != "all";
  ComboBox2->setCurrentIndex(account ? 1 : 0);
  Edit6->setText(account ? Q(c.TOaddress) : QString());
  CheckBox2->setChecked(c.TOaddress == "all");
  ComboBox2Change();
  Edit5->setText(Q(c.FROMaddress));
  TntEdit1->setText(Q(c.FROMname));
  TntEdit2->setText(Q(c.SUCCESSsubject));
  TntMemo1->setPlainText(Q(c.SUCCESSbody));
  TntEdit3->setText(Q(c.ERRORsubject));
  TntMemo2->setPlainText(Q(c.ERRORbody));
  TntEdit4->setText(Q(c.SIZEsubject));
  TntMemo3->setPlainText(Q(c.SIZEbody));
  ComboBox1->setCurrentIndex(c.SMTPencryption);
}

// Account and password are the login: without authentication there is
// none, so both boxes (and their labels) are out of force.
void TSMTPsettingsDLG::ApplyAuthentication() {
  const bool on = CheckBox1->isChecked();
  for (QLineEdit* box : {Edit3, Edit4}) {
    box->setEnabled(on);
    // The labels are siblings of the box inside the server group, so the search starts at the
    // parent.
    for (QLabel* l : box->parentWidget()->findChildren<QLabel*>())
      if (l->buddy() == box) l->setEnabled(on);
  }
}

void TSMTPsettingsDLG::ComboBox2Change() {
  const bool account = ComboBox2->currentIndex() == 1;
  // The two controls share the recipient choice, and one of them shows at a time. The hidden one
  // keeps its content, but Store reads the one that fits the index.
  Edit6->setVisible(account);
  CheckBox2->setVisible(!account);
}

// Checks run from top to bottom and stop at the first failure, so one problem is reported at a
// time. The comma expression calls Fail and then returns false. Account and password are required
// only with authentication, the recipient only for index 1; the port is tested for being filled
// in, not for being a number.
bool TSMTPsettingsDLG::Validate() {
  if (Blank(Edit1->text())) return Fail(Edit1, "Please enter the SMTP server address!"), false;
  if (Blank(Edit2->text())) return Fail(Edit2, "Please enter the SMTP server port!"), false;
  if (CheckBox1->isChecked() && Blank(Edit3->text()))
    return Fail(Edit3, "Please enter the SMTP server account!"), false;
  if (CheckBox1->isChecked() && Blank(Edit4->text()))
    return Fail(Edit4, "Please enter the SMTP account password!"), false;
  if (ComboBox2->currentIndex() == 1 && Blank(Edit6->text()))
    return Fail(Edit6, "Please enter the recipient email!"), false;
  return true;
}

void TSMTPsettingsDLG::Store() {
  kernel::EmailAccount& c = copy_;
  c.SMTPaddress = S(Edit1->text());
  c.SMTPport = S(Edit2->text());
  // Both login fields are stored empty without authentication, which is what makes FormActivate
  // open with the box unticked next time.
  c.SMTPuser = CheckBox1->isChecked() ? S(Edit3->text()) : std::string();
  c.SMTPpassword = CheckBox1->isChecked() ? S(Edit4->text()) : std::string();
  c.SMTPencryption = ComboBox1->currentIndex();
  c.FROMaddress = S(Edit5->text());
  c.FROMname = S(TntEdit1->text());
  c.SUCCESSsubject = S(TntEdit2->text());
  c.SUCCESSbody = S(TntMemo1->toPlainText());
  c.ERRORsubject = S(TntEdit3->text());
  c.ERRORbody = S(TntMemo2->toPlainText());
  c.SIZEsubject = S(TntEdit4->text());
  c.SIZEbody = S(TntMemo3->toPlainText());
  // Reverses the recipient cases of FormActivate. With index 1 a tick left in the hidden CC box is
  // ignored; otherwise the tick decides between "all" and an empty address.
  c.TOaddress = ComboBox2->currentIndex() == 1 ? S(Edit6->text()) : CheckBox2->isChecked() ? "all" : "";
}

}  // namespace dialogs

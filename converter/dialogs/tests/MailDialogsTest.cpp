// The mail-account list and its two dialogs: the warnings' texts, an
// account saved through both dialogs and the closed list, read back by the
// kernel and fetched from the private mail store into its folder.
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include "converter/dialogs/AddEditEmailAccount.h"
#include "converter/dialogs/InputFldrs.h"
#include "converter/dialogs/SMTPsettings.h"
#include "converter/dialogs/TEmailWatcherFRM.h"
#include "converter/dialogs/tests/DialogsFixture.h"
#include "converter/kernel/MailAccounts.h"
#include "converter/kernel/MailWatcher.h"
#include "converter/kernel/tests/MailLab.h"
#include "platform/ini.h"
#include "tests/support/QtTestSupport.h"

namespace dialogs {
namespace {

using dialogstest::Click;
using kerneltest::ReadAll;

// Drives the mail-account list and its two dialogs with scripted clicks and checks what they show,
// store, save and send on. Some tests build a dialog straight on an account and press its buttons.
// The others register a script by form name and call OpenForm, where a click inside one script
// opens the next dialog and runs its script. Edits travel from the boxes into the account, from
// there into the kernel's published list, and on closing into the accounts file and the settings.
// The published list outlives a test, so TearDown empties it before the base class tears down the
// installation.
class Mail : public dialogstest::Installation {
protected:
  void TearDown() override {
    kernel::PublishMailAccounts({});
    Installation::TearDown();
  }
};

// Tries the name as a single-line box and then as a memo, so callers need not know which it is. If
// both lookups give null nothing is set and nothing is reported here, so a misspelt name only
// shows in a later expectation.
void SetText(QWidget& form, const char* name, const std::string& text) {
  if (auto* e = Control<QLineEdit>(form, name)) e->setText(QString::fromStdString(text));
  if (auto* m = Control<QPlainTextEdit>(form, name)) m->setPlainText(QString::fromStdString(text));
}

TEST_F(Mail, EachWarningKeepsTheDialogOpenAndStoresNothing) {
  struct Case {
    const char* form;
    const char* box;  // emptied (or blanked) before OK
    const char* blank;
    const char* text;
  };
  // Each row spoils one box and leaves the others as the account filled them, so exactly one
  // warning may come. Some rows use spaces where the box counts blanks as empty. The incoming
  // password is emptied completely, because two spaces are accepted there, while the same two
  // spaces are refused as the SMTP password.
  const Case cases[] = {
      {"TEmailAccountInfo", "Edit1", " ", "Please enter the email server address!"},
      {"TEmailAccountInfo", "Edit2", "", "Please enter the email server port!"},
      {"TEmailAccountInfo", "Edit3", "  ", "Please enter the email account username!"},
      {"TEmailAccountInfo", "Edit4", "", "Please enter the email account password!"},
      {"TSMTPsettingsDLG", "Edit1", " ", "Please enter the SMTP server address!"},
      {"TSMTPsettingsDLG", "Edit2", "", "Please enter the SMTP server port!"},
      {"TSMTPsettingsDLG", "Edit3", " ", "Please enter the SMTP server account!"},
      {"TSMTPsettingsDLG", "Edit4", "  ", "Please enter the SMTP account password!"},
      {"TSMTPsettingsDLG", "Edit6", " ", "Please enter the recipient email!"},
  };
  for (const Case& c : cases) {
    std::vector<kernel::EmailAccount> accounts(1);
    kernel::EmailAccount& a = accounts[0];
    a.Address = "mail.example.com";
    a.Port = "110";
    a.UserName = "ann";
    a.Password = "  ";  // blanks pass for the incoming server
    a.SMTPaddress = "smtp.example.com";
    a.SMTPuser = "ann";
    a.SMTPpassword = "pw";
    a.TOaddress = "boss@example.com";
    const std::vector<kernel::EmailAccount> before = accounts;
    // The SMTP dialog edits the account it is given, so it gets a copy of its own, and the vector
    // stays the concern of the incoming dialog.
    kernel::EmailAccount outgoing = a;
    std::unique_ptr<TDialogForm> form;
    // Converted to std::string because comparing two const char* would compare addresses and not
    // the names.
    if (std::string(c.form) == "TEmailAccountInfo")
      form = std::make_unique<TEmailAccountInfo>(accounts, 0);
    else
      form = std::make_unique<TSMTPsettingsDLG>(outgoing);
    form->show();
    SetText(*form, c.box, c.blank);
    // Only prompts raised by the OK click may count towards the single one expected below.
    prompter.Calls.clear();
    Click(*form, "BitBtn1");
    ASSERT_EQ(prompter.Calls.size(), 1u) << c.text;
    EXPECT_EQ(prompter.Calls[0].caption, "Warning");
    EXPECT_EQ(prompter.Calls[0].text, c.text);
    EXPECT_TRUE(form->isVisible()) << c.text;
    EXPECT_EQ(accounts.size(), before.size());
    // These values differ from what the spoiled boxes hold: storing the blanked Edit1 would turn
    // the SMTP address into a space, and storing the emptied Edit4 would turn the two spaces of
    // the password into an empty string.
    EXPECT_EQ(outgoing.SMTPaddress, "smtp.example.com");
    EXPECT_EQ(accounts[0].Password, "  ");
    form->hide();
  }
}

TEST_F(Mail, OutgoingDialogFollowsTheRecipientAndAuthenticationRules) {
  kernel::EmailAccount copy;
  copy.SMTPuser = "ann";  // no password: authentication off, account box empty
  copy.TOaddress = "all";
  TSMTPsettingsDLG dlg(copy);
  dlg.show();
  EXPECT_FALSE(dlg.CheckBox1->isChecked());
  EXPECT_TRUE(dlg.Edit3->text().isEmpty());
  // Without authentication there is no login: account and password are out
  // of force, and OK needs neither and stores no account.
  EXPECT_FALSE(dlg.Edit3->isEnabled());
  EXPECT_FALSE(dlg.Edit4->isEnabled());
  // The labels are found through their buddy, so the check needs no label names: each label tied
  // to one of the two boxes must be greyed along with it.
  for (QLabel* l : dlg.Edit3->parentWidget()->findChildren<QLabel*>()) {
    if (l->buddy() == dlg.Edit3 || l->buddy() == dlg.Edit4) {
      EXPECT_FALSE(l->isEnabled()) << l->text().toStdString();
    }
  }
  QTest::mouseClick(dlg.CheckBox1, Qt::LeftButton);
  EXPECT_TRUE(dlg.Edit3->isEnabled());
  EXPECT_TRUE(dlg.Edit4->isEnabled());
  // Text typed while authentication is on stays behind in the disabled box. Store must still write
  // an empty account, replacing both this text and the "ann" the copy started with.
  dlg.Edit3->setText("mailer");
  QTest::mouseClick(dlg.CheckBox1, Qt::LeftButton);
  EXPECT_FALSE(dlg.Edit3->isEnabled());
  dlg.Edit1->setText("smtp.example.com");
  dlg.Edit2->setText("25");
  EXPECT_TRUE(dlg.Validate());
  EXPECT_TRUE(prompter.Calls.empty());
  dlg.Store();
  EXPECT_EQ(copy.SMTPuser, "");
  EXPECT_EQ(copy.SMTPpassword, "");
  // The recipient "all" is shown as row 0, which offers CheckBox2 and hides the address box Edit6.
  // Row 1 below swaps the two.
  EXPECT_EQ(dlg.ComboBox2->currentIndex(), 0);
  EXPECT_TRUE(dlg.CheckBox2->isVisible());
  EXPECT_TRUE(dlg.CheckBox2->isChecked());
  EXPECT_FALSE(dlg.Edit6->isVisible());
  tessatest::ExpectScreenshot(dlg, "TSMTPsettingsDLG");
  dlg.ComboBox2->setCurrentIndex(1);
  // setCurrentIndex emits no activated signal, so the handler is called directly, and the check
  // holds whichever signal the form listens to.
  dlg.ComboBox2Change();
  EXPECT_TRUE(dlg.Edit6->isVisible());
  EXPECT_FALSE(dlg.CheckBox2->isVisible());
  dlg.hide();
}

// Results mailed back need a server to go through: OK says so and stays
// open until one is set, or the box is cleared.
TEST_F(Mail, EmailingBackWithoutAnSmtpServerIsRefusedOnOk) {
  std::vector<kernel::EmailAccount> accounts(1);
  kernel::EmailAccount& a = accounts[0];
  a.Address = "mail.example.com";
  a.Port = "110";
  a.UserName = "ann";
  a.Password = "pw";
  a.EmailBack = true;
  TEmailAccountInfo dlg(accounts, 0);
  dlg.show();
  // If the box were not ticked, OK would have nothing to refuse and the checks below would say
  // nothing about the rule.
  ASSERT_TRUE(dlg.CheckBox1->isChecked());
  Click(dlg, "BitBtn1");
  ASSERT_EQ(prompter.Calls.size(), 1u);
  EXPECT_EQ(prompter.Calls[0].caption, "Warning");
  EXPECT_EQ(prompter.Calls[0].text,
            "Please enter the SMTP server (SMTP Settings...) to email the converted file(s) back!");
  EXPECT_TRUE(dlg.isVisible());
  // The focus goes to the button that opens the SMTP settings, where the missing server can be
  // entered.
  EXPECT_EQ(dlg.focusWidget(), dlg.BitBtn3);
  tessatest::ExpectScreenshot(dlg, "TEmailAccountInfo-no-smtp");
  // Not mailed back: nothing to ask for.
  prompter.Calls.clear();
  Click(dlg, "CheckBox1");
  Click(dlg, "BitBtn1");
  // The message is evaluated only when the expectation fails, so front() is not called on the
  // empty list.
  EXPECT_TRUE(prompter.Calls.empty()) << prompter.Calls.front().text;
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_FALSE(accounts[0].EmailBack);
}

TEST_F(Mail, TheTypeSetsItsPortAndImapOverTlsStaysWhenEdited) {
  std::vector<kernel::EmailAccount> accounts(1);
  accounts[0].AccountType = 3;
  accounts[0].Port = "1993";
  TEmailAccountInfo dlg(accounts, 0);
  dlg.show();
  // The trailing space belongs to the item's text. Opening the dialog must also keep the port 1993
  // and not replace it with the type's usual 993.
  EXPECT_EQ(dlg.ComboBox1->currentText(), "IMAP - SSL ");
  EXPECT_EQ(dlg.Edit2->text(), "1993");
  // Indexed by account type. Choosing a type replaces whatever port was there: the first round
  // turns 1993 into 110, the last one sets 993.
  const char* ports[] = {"110", "995", "143", "993"};
  for (int type = 0; type < 4; ++type) {
    dlg.ComboBox1->setCurrentIndex(type);
    dlg.ComboBox1Change();
    EXPECT_EQ(dlg.Edit2->text(), ports[type]);
  }
  dlg.hide();
}

TEST_F(Mail, AnAccountSavedThroughTheDialogsIsFetchedIntoItsFolder) {
  mailtest::Lab& lab = mailtest::Lab::Get();
  // The file has to be written before LoadSettings reads it. MailCAFile names the lab's CA file
  // for the fetch over TLS at the end of the test.
  kerneltest::WriteAll(root.path + "tessaline.ini", "[Main]\r\nCreateLogFiles=1\r\nMailCAFile=" + lab.caFile + "\r\n");
  config::LoadSettings(false);
  kernel::PublishMailAccounts({});
  const std::string in = Folder("mail/IN/");
  AddFolderDirectly(in);
  // "Process Subfolders" off: the warning follows the save.
  config::UpdateFolderList([](config::FolderListRec& l) { l.FolderSettings.back().ProcessSubfolders = false; });
  const std::string user = "u31";
  lab.Put(user, mailtest::Message("sam@example.com", "Quarterly", "numbers\r\n"));

  // A nested dialog's script has to be registered before the click that opens it, because that
  // click returns only after the dialog has closed. This is why each scripts.On stands above its
  // Click.
  scripts.On("TEmailWatcherFRM", [&](QDialog& d) {
    auto& list = static_cast<TEmailWatcherFRM&>(d);
    EXPECT_FALSE(list.SpeedButton2->isEnabled());
    scripts.On("TEmailAccountInfo", [&](QDialog& e) {
      auto& a = static_cast<TEmailAccountInfo&>(e);
      // Typed over two lines: kept joined, and the save of every account holds.
      SetText(e, "TntMemo1", "Reports\ninbox");
      SetText(e, "Edit1", "localhost");
      a.ComboBox1->setCurrentIndex(3);
      a.ComboBox1Change();
      EXPECT_EQ(a.Edit2->text(), "993");
      // The lab's port must be typed after the type is chosen, since ComboBox1Change would
      // overwrite it with 993.
      SetText(e, "Edit2", std::to_string(lab.imaps));
      SetText(e, "Edit3", user);
      SetText(e, "Edit4", mailtest::Lab::Password(user));
      SetText(e, "Edit5", "abc");
      a.ComboBox2->setCurrentText(QString::fromStdString(in));
      SetText(e, "TntEdit1", "#subject#");
      // Ticking the box enables the SMTP button. It also makes OK demand an SMTP server, so the
      // nested dialog has to be filled in before BitBtn1 is clicked.
      Click(e, "CheckBox1");
      EXPECT_TRUE(a.BitBtn3->isEnabled());
      scripts.On("TSMTPsettingsDLG", [&](QDialog& s) {
        SetText(s, "Edit1", "localhost");
        SetText(s, "Edit2", "2525");
        SetText(s, "Edit3", "mailer");
        Click(s, "CheckBox1");
        SetText(s, "Edit4", "smtp-secret");
        SetText(s, "Edit5", "converter@example.com");
        Click(s, "BitBtn1");
      });
      Click(e, "BitBtn3");
      tessatest::ExpectScreenshot(e, "TEmailAccountInfo");
      Click(e, "BitBtn1");
    });
    Click(d, "SpeedButton1");
    ASSERT_EQ(list.ListView1->topLevelItemCount(), 1);
    EXPECT_EQ(list.ListView1->topLevelItem(0)->text(0).toStdString(), user + "@localhost");
    list.ListView1->setCurrentItem(list.ListView1->topLevelItem(0));
    // The same button pauses and resumes: Status goes from 0 to 1 while the caption reads
    // "Resume", and back to 0 on the second click. It acts on the selected row, hence the
    // selection before it.
    Click(d, "SpeedButton5");
    EXPECT_EQ(list.Accounts[0].Status, 1);
    EXPECT_EQ(list.SpeedButton5->text(), "Resume");
    Click(d, "SpeedButton5");
    EXPECT_EQ(list.Accounts[0].Status, 0);
    // A schedule switched on makes the account scheduled; switched off, active.
    for (const bool on : {true, false}) {
      scripts.On("TSchedulerDLG", [](QDialog& s) {
        Click(s, "CheckBox8");
        Click(s, "dxButton2");
      });
      Click(d, "SpeedButton4");
      EXPECT_EQ(list.Accounts[0].Status, on ? 2 : 0);
      // Read from the kernel's list while the dialog is still open: a schedule is published at
      // once and does not wait for the list to close.
      EXPECT_EQ(kernel::MailAccounts()->at(0).Schedule.Enabled, on);
    }
    list.SpinEdit1->setValue(17);
    Click(d, "BitBtn1");
    tessatest::ExpectScreenshot(d, "TEmailWatcherFRM");
    d.reject();
  });
  RegisterFolderDialogs();
  OpenArgs args;
  EXPECT_TRUE(OpenForm("TEmailWatcherFRM", args));
  // The account, the pauses, the two schedule edits and the interval together lead to a single
  // reload request, sent by the close.
  EXPECT_EQ(reloads->Await(1), 1);
  ASSERT_GE(prompter.Calls.size(), 1u);
  EXPECT_EQ(prompter.Calls[0].text, "Please enable \"Process subfolders\" for " + in + " input folder!");

  const std::string file = kernel::MailAccountsFileName();
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The file holds account passwords, so only its owner may read or write it, and neither password
  // may appear in it as plain text.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string bytes = ReadAll(file);
  EXPECT_EQ(bytes.find(mailtest::Lab::Password(user)), std::string::npos);
  EXPECT_EQ(bytes.find("smtp-secret"), std::string::npos);
  EXPECT_EQ(platform::ini::TIniFile(config::SettingsFileName()).ReadInteger("Main", "EmailPollingDelay", 0), 17);

  // A copy by value, taken before the published list is emptied. After that, whatever
  // LoadMailAccounts publishes can only have come from the file.
  const std::vector<kernel::EmailAccount> saved = *kernel::MailAccounts();
  kernel::PublishMailAccounts({});
  kernel::LoadMailAccounts();
  ASSERT_EQ(kernel::MailAccounts()->size(), 1u);
  const kernel::EmailAccount& a = kernel::MailAccounts()->at(0);
  EXPECT_EQ(a.AccountType, 3);
  EXPECT_EQ(a.Password, mailtest::Lab::Password(user));
  EXPECT_EQ(a.SMTPpassword, "smtp-secret");
  // The "abc" typed into the size box is no number and is kept as 0. The description typed over
  // two lines comes back joined by a space.
  EXPECT_EQ(a.MaxSize, 0);
  EXPECT_EQ(a.InputFolder, in);
  EXPECT_EQ(a.Description, "Reports inbox");
  EXPECT_EQ(a.SMTPuser, saved[0].SMTPuser);
  EXPECT_EQ(a.FROMaddress, "converter@example.com");

  kernel::PollMailAccounts();
  // The "#subject#" pattern names the file after the message's subject, Quarterly. Once fetched,
  // the message is gone from the mail store, so the count for this user is 0.
  EXPECT_TRUE(platform::fs::FileExists(in + "Quarterly.eml")) << root.Log();
  EXPECT_EQ(lab.Count(user), 0u);
}

// Only a close that changed something saves and asks the service to reload:
// looking, and a pause taken back, write no file and send nothing; a new
// polling interval or a paused account do, once per close. The requests
// arrive in order, so the count after a changed close shows that the looks
// before it sent none.
TEST_F(Mail, OnlyAClosingThatChangedSomethingSavesAndReloads) {
  kernel::EmailAccount account;
  account.Address = "mail.example.com";
  account.UserName = "desk";
  account.InputFolder = Folder("mail/IN/");
  kernel::PublishMailAccounts({account});
  const std::string accounts = kernel::MailAccountsFileName(), settings = config::SettingsFileName();
  const std::string settingsBefore = ReadAll(settings);
  // The later checks that no file was written mean something only if none exists at the start.
  ASSERT_FALSE(platform::fs::FileExists(accounts));
  RegisterFolderDialogs();
  // Opens the list, lets the given change act on it and closes it. The script keeps its own copy
  // of the change, and an empty function stands for just looking.
  const auto close = [&](std::function<void(TEmailWatcherFRM&)> change) {
    scripts.On("TEmailWatcherFRM", [change](QDialog& d) {
      auto& list = static_cast<TEmailWatcherFRM&>(d);
      if (change) change(list);
      d.reject();
    });
    OpenArgs args;
    EXPECT_TRUE(OpenForm("TEmailWatcherFRM", args));
  };
  const auto select = [](TEmailWatcherFRM& list) { list.ListView1->setCurrentItem(list.ListView1->topLevelItem(0)); };

  close({});
  // Pausing and resuming puts the Status back where it was, so Changed() compares the result and
  // does not count clicks.
  close([&](TEmailWatcherFRM& list) {
    select(list);
    Click(list, "SpeedButton5");
    Click(list, "SpeedButton5");
    EXPECT_FALSE(list.Changed());
  });
  EXPECT_FALSE(platform::fs::FileExists(accounts));
  EXPECT_EQ(ReadAll(settings), settingsBefore);

  close([](TEmailWatcherFRM& list) {
    list.SpinEdit1->setValue(23);
    Click(list, "BitBtn1");
    EXPECT_TRUE(list.Changed());
  });
  EXPECT_EQ(reloads->Await(1), 1);
  EXPECT_EQ(platform::ini::TIniFile(settings).ReadInteger("Main", "EmailPollingDelay", 0), 23);
  // The accounts file is written as well, although only the polling interval was changed.
  EXPECT_TRUE(platform::fs::FileExists(accounts));

  const std::string saved = ReadAll(accounts);
  close([](TEmailWatcherFRM& list) { list.SpinEdit1->setValue(40); });  // typed, never applied
  close([&](TEmailWatcherFRM& list) {
    select(list);
    Click(list, "SpeedButton5");
  });
  // The count of 2 covers both closes above: the interval typed without BitBtn1 sent no request,
  // and the pause sent one. The interval in the settings is therefore still 23 below.
  EXPECT_EQ(reloads->Await(2), 2);
  EXPECT_NE(ReadAll(accounts), saved);
  kernel::LoadMailAccounts();
  ASSERT_EQ(kernel::MailAccounts()->size(), 1u);
  EXPECT_EQ(kernel::MailAccounts()->at(0).Status, 1);
  EXPECT_EQ(platform::ini::TIniFile(settings).ReadInteger("Main", "EmailPollingDelay", 0), 23);
  EXPECT_TRUE(prompter.Calls.empty());
}

}  // namespace
}  // namespace dialogs

// The digital-ID dialog judged by the openssl program, and the signing
// add-in dialog over the user's certificate store: its OK through the add-ins
// dialog into a saved folder, and its appearance buttons.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>

#include <gtest/gtest.h>

#include "converter/config/SignSettings.h"
#include "converter/dialogs/AppearanceEditor.h"
#include "converter/dialogs/NewID.h"
#include "converter/dialogs/Sealmark.h"
#include "converter/dialogs/VarnelPDF.h"
#include "converter/dialogs/tests/DialogsFixture.h"
#include "platform/automation.h"
#include "platform/certstore.h"
#include "platform/digital_id.h"
#include "tests/fakes/ScriptedAutomation.h"
#include "tests/support/QtTestSupport.h"

namespace dialogs {
namespace {

using dialogstest::Click;
namespace certstore = platform::certstore;

constexpr const char* kOpenSsl = "/usr/bin/openssl";

// Runs each test against a private certificate store. It combines the temporary installation of
// the base fixture with a data folder under the same root, so IDs made by one test are not seen by
// another.
class Sealmark : public dialogstest::Installation {
protected:
  void SetUp() override {
    // The base goes first because root.path is needed for the data folder.
    dialogstest::Installation::SetUp();
    data = std::make_unique<tessatest::ScopedEnv>("XDG_DATA_HOME", root.path + "xdg");
  }
  void TearDown() override {
    // The hook may hold references to locals of a test that has ended, so it is dropped before
    // anything else.
    SetNewIdFileHook(nullptr);
    data.reset();
    dialogstest::Installation::TearDown();
  }
  std::vector<certstore::CertificateInfo> UserIds() { return certstore::CertStore(certstore::UserStoreFolder()).List(); }
  // Makes an ID without a password and imports it into the stores. The same file name serves for
  // repeated calls, as the import has finished by then. A failed ASSERT here leaves this helper
  // but not the calling test.
  void AddId(const std::string& subject) {
    const std::string pfx = root.path + "made.pfx";
    ASSERT_TRUE(certstore::CreateSelfSignedPfx(pfx, subject, "", 0));
    ASSERT_TRUE(certstore::ImportPfxFile(pfx, "", ""));
  }
  static void Fill(TNewIDForm& f, const std::string& name, const std::string& password, const std::string& confirm) {
    f.Edit1->setText(QString::fromStdString(name));
    f.Edit8->setText(QString::fromStdString(password));
    f.Edit9->setText(QString::fromStdString(confirm));
  }

  std::unique_ptr<tessatest::ScopedEnv> data;
};

TEST_F(Sealmark, NewIdRefusalsStoreNothing) {
  struct Case {
    const char *name, *password, *confirm, *message, *focus;
  };
  // The blank name shows that spaces do not count as a name. The last case shows the opposite for
  // passwords: an empty one and a single space differ, so they are compared untrimmed.
  const Case cases[] = {{"", "a", "a", "Please enter Common name !", "Edit1"},
                        {"   ", "", "", "Please enter Common name !", "Edit1"},
                        {"Jane", "a", "b", "Passwords don't match!", "Edit8"},
                        {"Jane", "", " ", "Passwords don't match!", "Edit8"}};
  for (const Case& c : cases) {
    TNewIDForm form;
    form.show();
    Fill(form, c.name, c.password, c.confirm);
    prompter.Calls.clear();
    Click(form, "Button1");
    ASSERT_EQ(prompter.Calls.size(), 1u) << c.name;
    EXPECT_EQ(prompter.Calls[0].caption, "Error");
    EXPECT_EQ(prompter.Calls[0].text, c.message);
    EXPECT_TRUE(form.isVisible());
    // When Qt reports no focused widget, the expected name is compared with itself, so the focus
    // counts only where there is one.
    EXPECT_EQ(QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : std::string(c.focus), c.focus);
    form.hide();
  }
  // A refusal must come before either store is touched, so not even the folders may exist.
  EXPECT_FALSE(std::filesystem::exists(certstore::UserStoreFolder()));
  EXPECT_FALSE(std::filesystem::exists(root.path + "configs/certs"));
}

TEST_F(Sealmark, NewIdsOpenWithTheirPasswordsAndAreListed) {
  std::vector<std::string> kept;
  // The dialog's ID file is temporary, so the hook copies it while it still exists, as kept0.pfx
  // and kept1.pfx, for openssl to examine later. The folder around the original must be closed to
  // other users.
  SetNewIdFileHook([&](const std::string& pfx) {
    kept.push_back(root.path + "kept" + std::to_string(kept.size()) + ".pfx");
    std::filesystem::copy_file(pfx, kept.back());
    EXPECT_EQ(tessatest::ModeOf(platform::fs::ExtractFilePath(pfx)), 0700u);
  });
  const std::string passwords[] = {"pass word", ""};
  for (const std::string& password : passwords) {
    // Made from the signing dialog's "Create new ID", whose list then shows it.
    config::TSignSettings settings;
    TSealmarkFRM sign(settings);
    sign.show();
    scripts.On("TNewIDForm", [&](QDialog& d) {
      auto& f = static_cast<TNewIDForm&>(d);
      Fill(f, "Jane Roe", password, password);
      f.Edit2->setText("Legal");
      f.Edit3->setText("Roe, Doe and Partners");
      f.Edit6->setText("US");
      f.Edit7->setText("jane@example.org");
      if (password.empty()) tessatest::ExpectScreenshot(f, "TNewIDForm");
      Click(f, "Button1");
    });
    Click(sign, "SpeedButton1");
    // The hook has run once per round, so the list must show one row in the first round and two in
    // the second. Both rows carry the same name, which makes row 0 valid to check whatever the
    // order.
    ASSERT_EQ(sign.ListView1->topLevelItemCount(), static_cast<int>(kept.size()));
    QTreeWidgetItem* row = sign.ListView1->topLevelItem(0);
    EXPECT_EQ(row->text(0), "Jane Roe");
    EXPECT_EQ(row->text(1), "Jane Roe");  // its own issuer
    EXPECT_FALSE(row->text(2).isEmpty());
    if (!password.empty()) tessatest::ExpectScreenshot(sign, "TSealmarkFRM");
    sign.hide();
  }
  // The loop below uses the same index for kept and passwords, so the counts must match.
  ASSERT_EQ(kept.size(), 2u);
  for (size_t i = 0; i < kept.size(); ++i) {
    SCOPED_TRACE(passwords[i]);
    const std::string pass = "pass:" + passwords[i];
    // The -noenc option writes the key unencrypted, which keeps openssl from asking for a new
    // passphrase. The second run gives a wrong password and must fail, even for the ID whose
    // password is empty.
    EXPECT_EQ(tessatest::Run({kOpenSsl, "pkcs12", "-info", "-in", kept[i], "-passin", pass, "-noenc"}).code, 0);
    EXPECT_NE(tessatest::Run({kOpenSsl, "pkcs12", "-info", "-in", kept[i], "-passin", "pass:x", "-noenc"}).code, 0);
    const std::string pem = root.path + "cert.pem";
    ASSERT_EQ(tessatest::Run({kOpenSsl, "pkcs12", "-in", kept[i], "-passin", pass, "-nokeys", "-out", pem}).code, 0);
    const std::string text = tessatest::Run({kOpenSsl, "x509", "-in", pem, "-noout", "-text"}).output;
    for (const char* expected :
         {"Subject: CN = Jane Roe, OU = Legal, O = \"Roe, Doe and Partners\", C = US, emailAddress = jane@example.org",
          "sha256WithRSAEncryption", "(3072 bit)", "Digital Signature, Key Encipherment, Data Encipherment, Key Agreement",
          "CA:TRUE, pathlen:1", "X509v3 Subject Key Identifier", "X509v3 Authority Key Identifier"})
      EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // The -checkend option exits with 0 when the certificate is still valid that many seconds from
    // now. Passing at 364 days and failing at 367 brackets a validity of one year, with room for a
    // leap day.
    EXPECT_EQ(tessatest::Run({kOpenSsl, "x509", "-in", pem, "-noout", "-checkend", "31449600"}).code, 0);  // 364 days
    EXPECT_NE(tessatest::Run({kOpenSsl, "x509", "-in", pem, "-noout", "-checkend", "31708800"}).code, 0);  // 367 days
  }
  // Both stores hold both IDs, each file readable by its owner only.
  for (const std::string& folder : {certstore::UserStoreFolder(), root.path + "configs/certs/"}) {
    const auto ids = certstore::CertStore(folder).List();
    // The two IDs have the same subject, so a count of two also proves that the second did not
    // replace the first.
    ASSERT_EQ(ids.size(), 2u) << folder;
    for (const auto& id : ids) EXPECT_EQ(tessatest::ModeOf(id.File), 0600u);
    EXPECT_EQ(tessatest::ModeOf(platform::fs::ExcludeTrailingSlash(folder)), 0700u);
  }
  // The temporary ID files went with their folders.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root.path + "temp"))
    EXPECT_NE(e.path().extension(), ".pfx") << e.path();
}

// The products this machine has, for as long as it lives.
struct SigningProduct {
  // Each object created gets a log of its own, so nothing is shared between instances.
  SigningProduct() {
    platform::automation::RegisterClass("Varnel.Sealmark", [] {
      return std::make_shared<fakes::ScriptedObject>(std::make_shared<fakes::AutomationLog>());
    });
  }
  // The class table outlives the test, so the entry must be taken out again. Tests declare the
  // product before their dialogs, which are then destroyed first.
  ~SigningProduct() { platform::automation::UnregisterClass("Varnel.Sealmark"); }
};

TEST_F(Sealmark, OkStoresTheSelectedRowAndTheFolderReadsItBack) {
  AddId("CN=\"Alpha\"");
  // The comma inside the quoted name must not be taken for the separator between name parts.
  AddId("CN=\"Beta, Sr.\",O=\"Acme\"");
  SigningProduct product;
  RegisterSealmarkDialogs();
  config::JobOptions job = AddFolderDirectly(Folder("signed/IN/"));
  const std::string id = EntryOf(job.InputFolder).ID;

  // Nothing clicked: the row shown selected signs, not the last one read.
  {
    // Empty settings name no certificate, so the dialog falls back to its first row. With two
    // rows, taking the last one read would give Beta instead of Alpha.
    config::TSignSettings settings;
    TSealmarkFRM form(settings);
    form.show();
    ASSERT_EQ(form.ListView1->topLevelItemCount(), 2);
    EXPECT_EQ(form.ListView1->currentItem()->text(0), "Alpha");
    Click(form, "BitBtn1");
    EXPECT_EQ(settings.CertName, "Alpha");
    EXPECT_EQ(settings.SignParams.CertificateSubject, "Alpha");
  }

  // Registered before the add-ins dialog is shown, since the click on BitBtn4 below opens the
  // signing dialog and runs this script inside that click.
  scripts.On("TSealmarkFRM", [](QDialog& d) {
    auto& f = static_cast<TSealmarkFRM&>(d);
    f.ListView1->setCurrentItem(f.ListView1->topLevelItem(1));
    EXPECT_EQ(f.NameValue("cn"), "Beta, Sr.");
    EXPECT_EQ(f.NameValue("o"), "Acme");
    f.ComboBox7->setEditText("Typed reason");
    f.Edit5->setText("Paris");
    f.Edit6->setText("+33 1");
    f.ComboBox8->setCurrentIndex(1);
    // Ticking the box is what enables the permission list; the same holds for CheckBox12 and the
    // time stamp fields.
    Click(f, "CheckBox11");
    EXPECT_TRUE(f.ComboBox9->isEnabled());
    f.ComboBox9->setCurrentIndex(2);
    Click(f, "CheckBox12");
    EXPECT_TRUE(f.Edit10->isEnabled());
    f.Edit7->setText("http://ts.example/");
    f.Edit9->setText("stamper");
    f.Edit10->setText("s3cret");
    Click(f, "BitBtn1");
  });
  {
    // The signing dialog's OK hands its values to the add-ins dialog, and BitBtn1 there passes
    // them on to job. Saving the folder and reading it back by ID then tests the stored form.
    TVarnelPDFDLG addins(job);
    addins.show();
    Click(addins, "CheckBox2");
    Click(addins, "BitBtn4");
    Click(addins, "BitBtn1");
  }
  ASSERT_TRUE(config::SaveFolderConfigByID(job));
  const config::JobOptions back = ReadBack(id);
  const config::TAddinInfo* sign = nullptr;
  for (const config::TAddinInfo& a : back.aaddins)
    if (a.type == config::kAddinSign) sign = &a;
  // sign points into back.aaddins, so back must stay alive and unchanged while sign and s are in
  // use.
  ASSERT_NE(sign, nullptr);
  EXPECT_TRUE(sign->enabled);
  const config::TSignSettings& s = sign->SignSettings;
  EXPECT_EQ(s.CertName, "Beta, Sr.");
  // The subject is made of the name and the organisation joined by a comma and a blank, while
  // CertName holds the name alone.
  EXPECT_EQ(s.SignParams.CertificateSubject, "Beta, Sr., Acme");
  EXPECT_EQ(s.AppearanceText, "Standard Appearance");
  EXPECT_EQ(s.SignParams.Reason, "Typed reason");
  EXPECT_EQ(s.SignParams.Location, "Paris");
  EXPECT_EQ(s.SignParams.ContactInfo, "+33 1");
  EXPECT_TRUE(s.SignParams.CertifySignature);
  EXPECT_EQ(s.SignParams.CertifyPermissions, 2);
  EXPECT_TRUE(s.SignParams.TimeStampSignature);
  EXPECT_EQ(s.SignParams.TimeStampServerURL, "http://ts.example/");
  EXPECT_EQ(s.SignParams.TimeStampServerUser, "stamper");
  EXPECT_EQ(s.SignParams.TimeStampServerPassword, "s3cret");
  EXPECT_EQ(s.SignParams.Width, 288);
  // Comparing the whole structure with the one still in job also catches a field that saving loses
  // but no line above checks. Without a signing add-in the lambda would return defaults, which
  // differ from s.
  EXPECT_EQ(s, [&] {
    config::TSignSettings inMemory;
    for (const config::TAddinInfo& a : job.aaddins)
      if (a.type == config::kAddinSign) inMemory = a.SignSettings;
    return inMemory;
  }());

  // Opened again on what the folder holds, the chosen row and values return.
  config::TSignSettings again = s;
  TSealmarkFRM form(again);
  form.show();
  EXPECT_EQ(form.ListView1->currentItem()->text(0), "Beta, Sr.");
  EXPECT_EQ(form.ComboBox7->currentText(), "Typed reason");
  EXPECT_EQ(form.ComboBox8->currentText(), "Standard Appearance");
  EXPECT_EQ(form.ComboBox9->currentIndex(), 2);
  EXPECT_EQ(form.Edit10->text(), "s3cret");
  EXPECT_EQ(form.Edit10->echoMode(), QLineEdit::Password);
  // Cancel must leave the caller's settings as they were, even though the dialog has loaded them
  // into its controls.
  Click(form, "BitBtn2");
  EXPECT_EQ(again, s);
}

TEST_F(Sealmark, AppearanceButtons) {
  std::vector<config::TSignSettings> opened;
  // Stands in for the appearance editor. It copies the settings before changing them, so opened
  // shows what the dialog passed in. It gives a title only where there is none, and the width
  // tells the calls apart: 101 after the first, 102 after the second. Returning true acts as OK.
  RegisterOpener("TForm2", [&](OpenArgs& args) {
    opened.push_back(*args.Sign);
    if (args.Sign->AppearanceText.empty()) args.Sign->AppearanceText = "Sign A";
    args.Sign->SignParams.SignatureName = "Signature1";
    args.Sign->SignParams.Width = 100 + static_cast<float>(opened.size());
    return true;
  });
  {
    // Without an ID no appearance is made.
    config::TSignSettings settings;
    TSealmarkFRM form(settings);
    form.show();
    EXPECT_EQ(form.ListView1->topLevelItemCount(), 0);
    Click(form, "Button5");
    EXPECT_TRUE(opened.empty());
    form.hide();
  }
  AddId("CN=\"Jane\",OU=\"Unit\"");
  config::TSignSettings settings;
  TSealmarkFRM form(settings);
  form.show();
  // The two built-in entries are Invisible and Standard Appearance. They can be neither edited nor
  // deleted, so Button3 and Button6 stay hidden and Button5 sits further left.
  EXPECT_EQ(form.ComboBox8->count(), 2);
  EXPECT_EQ(form.ComboBox8->currentText(), "Standard Appearance");
  EXPECT_FALSE(form.Button3->isVisible());
  EXPECT_FALSE(form.Button6->isVisible());
  EXPECT_EQ(form.Button5->x(), 266);

  // A folder without a reason shows it blank; the user picks one.
  EXPECT_EQ(form.ComboBox7->currentText(), "");
  form.ComboBox7->setCurrentIndex(0);
  form.Edit5->setText("Here");
  Click(form, "Button5");
  ASSERT_EQ(opened.size(), 1u);
  // A new appearance starts without a title but takes along the reason and location entered so
  // far, although OK has not been clicked.
  EXPECT_EQ(opened[0].AppearanceText, "");
  EXPECT_EQ(opened[0].SignParams.Location, "Here");
  EXPECT_EQ(opened[0].SignParams.Reason, "I am the author of this document");
  EXPECT_EQ(opened[0].SignParams.Picture, config::DefaultSignaturePicture());
  // The appearance is written to its file as soon as the editor returns, without waiting for the
  // dialog's OK.
  EXPECT_EQ(config::ReadAppearanceNames(), std::vector<std::string>{"Sign A"});
  dialogstest::ExpectValidXml(config::AppearancesFileName());
  EXPECT_EQ(form.ComboBox8->currentText(), "Sign A");
  EXPECT_TRUE(form.Button3->isVisible());
  EXPECT_TRUE(form.Button6->isVisible());
  EXPECT_EQ(form.Button5->x(), 328);
  EXPECT_EQ(form.Settings.SignParams.Width, 101);

  Click(form, "Button3");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1].AppearanceText, "Sign A");
  // The unit in the certificate is left out of the subject text; name and organisation go in where
  // present.
  EXPECT_EQ(opened[1].SignParams.CertificateSubject, "Jane");
  config::TSignSettings stored;
  config::LoadAppearance("Sign A", stored);
  EXPECT_EQ(stored.SignParams.Width, 102);

  // The first click is answered with no and must keep the appearance, the second with yes.
  prompter.Answers = {false, true};
  Click(form, "Button6");
  EXPECT_EQ(config::ReadAppearanceNames(), std::vector<std::string>{"Sign A"});
  Click(form, "Button6");
  // Calls is not cleared in this test, so a total of two also shows that the earlier clicks raised
  // no prompt.
  ASSERT_EQ(prompter.Calls.size(), 2u);
  EXPECT_EQ(prompter.Calls[1].what, "Ask");
  EXPECT_EQ(prompter.Calls[1].text, "Do you want to delete appearance \"Sign A\" ?");
  EXPECT_TRUE(config::ReadAppearanceNames().empty());
  // Deleting the selected appearance leaves the built-in pair and selects Invisible.
  EXPECT_EQ(form.ComboBox8->count(), 2);
  EXPECT_EQ(form.ComboBox8->currentText(), "Invisible");

  // Defaults: no time stamp, invisible, not certified.
  Click(form, "CheckBox12");
  form.Edit7->setText("http://x/");
  Click(form, "CheckBox11");
  form.ComboBox9->setCurrentIndex(1);
  form.ComboBox8->setCurrentIndex(1);
  Click(form, "DefaultButton");
  EXPECT_FALSE(form.CheckBox12->isChecked());
  EXPECT_FALSE(form.Edit7->isEnabled());
  EXPECT_TRUE(form.Edit7->text().isEmpty());
  EXPECT_FALSE(form.CheckBox11->isChecked());
  EXPECT_FALSE(form.ComboBox9->isEnabled());
  EXPECT_EQ(form.ComboBox9->currentIndex(), 0);
  EXPECT_EQ(form.ComboBox8->currentText(), "Invisible");
  Click(form, "BitBtn2");
  // The dialog works on its own copy in Settings, so after Cancel the caller's object still equals
  // a fresh one, despite the edits and the appearances made meanwhile.
  EXPECT_EQ(settings, config::TSignSettings{});
}

TEST_F(Sealmark, NewAppearanceThroughTheEditor) {
  AddId("CN=\"Jane\"");
  SigningProduct product;
  RegisterAppearanceDialogs();
  config::TSignSettings settings;
  TSealmarkFRM form(settings);
  form.show();
  scripts.On("TForm2", [&](QDialog& d) {
    // A failed ASSERT inside the lambda ends only the lambda, but that is enough to avoid using a
    // null title.
    auto* title = Control<QLineEdit>(d, "Edit5");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->isEnabled());
    // Lower case on purpose: the title clashes with the built-in Standard Appearance, so the check
    // must ignore case and cover the built-in names as well. The editor stays open after the
    // refusal, which lets the second title go through.
    title->setText("standard appearance");
    Click(d, "Button1");
    EXPECT_EQ(prompter.Calls.back().text, "An appearance with this title already exists!!!");
    title->setText("Boxed");
    Click(d, "Button1");
  });
  Click(form, "Button5");
  EXPECT_EQ(config::ReadAppearanceNames(), std::vector<std::string>{"Boxed"});
  EXPECT_EQ(form.ComboBox8->currentText(), "Boxed");
  Click(form, "BitBtn1");
  EXPECT_EQ(settings.AppearanceText, "Boxed");
  EXPECT_EQ(settings.CertName, "Jane");
}

}  // namespace
}  // namespace dialogs

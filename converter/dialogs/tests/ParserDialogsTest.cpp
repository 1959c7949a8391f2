// The parser list, the entry editors and the settings dialogs: their forms,
// the binder's round trip through the real files, refused input, the list
// rules and the dependent rules of the settings dialogs.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <cmath>

#include <gtest/gtest.h>

#include "converter/config/FolderConfig.h"
#include "converter/config/ParserTable.h"
#include "converter/dialogs/AddFolder.h"
#include "converter/dialogs/AddParser.h"
#include "converter/dialogs/EditParser.h"
#include "converter/dialogs/EditParserGlobal.h"
#include "converter/dialogs/HeadingEdit.h"
#include "converter/dialogs/ParserConfig.h"
#include "converter/dialogs/ParserSettingsForms.h"
#include "converter/dialogs/TextFontDialog.h"
#include "converter/dialogs/WORDsettings.h"
#include "converter/dialogs/docParsers.h"
#include "paper/PaperUtils.h"
#include "converter/dialogs/tests/DialogsFixture.h"
#include "platform/text.h"
#include "tests/fakes/ScriptedAutomation.h"
#include "tests/support/QtTestSupport.h"

namespace dialogs {
namespace {

using dialogstest::Click;

// Tests built on this fixture queue a script for a form class, then open the form. The script
// plays the user's part on the live dialog and ends by clicking a button that closes it. The
// helpers below supply known starting states: a parser table with the built-in kinds, an
// application version, and the file in which the default folder is stored.
class ParserDialogs : public dialogstest::Installation {
protected:
  // The base class prepares the installation first. Registering the dialogs is what lets OpenForm
  // find a parser form by its class name, so a test that opens one depends on this step.
  // EntryEditorsFormAndRegistry checks the result with HasOpener.
  void SetUp() override {
    Installation::SetUp();
    RegisterParserDialogs();
  }
  // Every built-in kind in the global table, with its built-in options.
  config::JobOptions GlobalWithAllKinds() {
    // Works on a copy of the current default folder settings, so whatever those hold besides the
    // parser table is carried over into the save unchanged.
    config::JobOptions global = config::FolderList()->DefaultFolderSettings;
    global.aparsers.clear();
    for (const auto& kind : config::kBuiltInParserKinds) {
      config::TParserInfo p;
      config::GetDefaultParserInfo(kind.kind, p);
      global.aparsers.push_back(p);
    }
    // A failed save is recorded with EXPECT because GoogleTest's ASSERT macros need a function
    // returning void. The returned options are a snapshot: a test that edits them has to call
    // SaveGlobalParsers again before the change counts.
    EXPECT_TRUE(SaveGlobalParsers(global));
    return global;
  }
  // The default folder is taken to be the first entry of the input folder list, and its ID leads
  // to the file name. The name is worked out anew on each call. at() checks its bounds, so an
  // empty list raises an exception instead of giving a wrong file.
  static std::string DefaultFolderFile() {
    return config::FolderConfigFileName(config::FolderList()->InputFolders.at(0).ID);
  }
  // Copies the whole settings record, changes one version and publishes the copy, so the other
  // applications keep what they had. Repeated calls add up, because each starts from what was last
  // published. Version 0 makes the Word dialog ask the application itself, as
  // WordVersionIsReadFromTheScriptedApplication shows.
  static void SetVersion(config::AppKind kind, double version) {
    config::ProgramSettingsRec s = *config::Settings();
    s.App(kind).Version = version;
    config::PublishSettings(s);
  }
  // Opens the settings dialog of the form on the entry and plays the script.
  bool OpenSettings(const SettingsForm& form, config::TParserInfo& entry,
                    std::function<void(TParserSettingsDLG&)> script) {
    // The script is copied into the handler because it is played later, when the form opens. The
    // cast is unchecked, so the form must be one whose dialog derives from TParserSettingsDLG.
    scripts.On(form.FormClass, [script](QDialog& d) { script(static_cast<TParserSettingsDLG&>(d)); });
    OpenArgs args;
    // The dialog works on the caller's entry through this pointer. After OK the tests read the
    // stored values straight from that entry, and after Cancel they expect it unchanged, so the
    // entry has to outlive the call.
    args.Parser = &entry;
    // The result tells how the dialog was closed: true after OK, false after Cancel. A refused OK
    // leaves the dialog open, so a script must still close it.
    return OpenForm(form.FormClass, args);
  }
};

// Returns the built-in entry by value, so each caller gets its own copy to change or to compare
// against.
config::TParserInfo DefaultsOf(const config::ParserId& id) {
  config::TParserInfo p;
  config::GetDefaultParserInfo(id, p);
  return p;
}

// The names of the parts of two entries that differ (empty: equal).
std::string Diff(const config::TParserInfo& a, const config::TParserInfo& b) {
  std::string d;
  // Adds the name of a part that differs, with a blank only between names. Entries differing in
  // their common fields and the Word block give "common Word", which makes a failed comparison
  // with "" readable.
  auto part = [&](const char* name, bool same) {
    if (!same) d += std::string(d.empty() ? "" : " ") + name;
  };
  // The fields outside the per-kind blocks are compared together under one name. A field or block
  // that is missing from this function can differ without Diff noticing, so an addition to
  // TParserInfo needs its comparison here too.
  part("common", a.enabled == b.enabled && a.ParserID == b.ParserID && a.description == b.description &&
                     a.data == b.data && a.threads == b.threads && a.ParserTimeout == b.ParserTimeout &&
                     a.UseStaticPrinterPool == b.UseStaticPrinterPool);
  part("PSPDF", a.PSPDFConfig == b.PSPDFConfig);
  part("Image", a.ImageConfig == b.ImageConfig);
  part("Word", a.WordConfig == b.WordConfig);
  part("Excel", a.ExcelConfig == b.ExcelConfig);
  part("PowerPoint", a.PowerPointConfig == b.PowerPointConfig);
  part("Publisher", a.PublisherConfig == b.PublisherConfig);
  part("Explorer", a.ExplorerConfig == b.ExplorerConfig);
  part("Email", a.EmailConfig == b.EmailConfig);
  part("Snapshot", a.SnapshotConfig == b.SnapshotConfig);
  part("RtfTxt", a.RtfTxtConfig == b.RtfTxtConfig);
  part("OpenOffice", a.OpenOfficeConfig == b.OpenOfficeConfig);
  part("WordPerfect", a.WordPerfectConfig == b.WordPerfectConfig);
  part("DesignReview", a.DesignReviewConfig == b.DesignReviewConfig);
  part("Visio", a.VisioConfig == b.VisioConfig);
  part("Illustrator", a.IllustratorConfig == b.IllustratorConfig);
  part("inDesign", a.inDesignConfig == b.inDesignConfig);
  part("CorelDraw", a.CorelDrawConfig == b.CorelDrawConfig);
  part("AutoCad", a.AutoCadConfig == b.AutoCadConfig);
  part("Xps", a.XpsConfig == b.XpsConfig);
  return d;
}

// Changes every control the rules leave the user, as a user would.
void ChangeEveryControl(TParserSettingsDLG& d) {
  // Rows are visited in the order of the form's table, and each control's state is looked up when
  // its turn comes. A change made to an earlier row can therefore enable, disable or hide a later
  // one, just as it would for a user.
  for (const SettingRow& row : d.Form().Rows) {
    QWidget* w = d.Widget(row.Name);
    // isHidden() is true for a control that was hidden itself, not for one that merely sits on a
    // tab page that is not in front. Testing isVisible() instead would skip the controls on the
    // other tabs.
    if (!w->isEnabled() || w->isHidden()) continue;
    switch (row.Kind) {
      case Ctl::Heading:
        break;
      case Ctl::Check:
        // click() toggles the box and emits clicked as a user's click does. setChecked() would
        // change the state without that signal, and rules tied to it would not run.
        static_cast<QCheckBox*>(w)->click();
        break;
      case Ctl::Radio:
        // Clicking selects the button. Within one exclusive group each click moves the selection
        // on, so the last enabled button in row order is the one that stays selected and gets
        // stored.
        static_cast<QRadioButton*>(w)->click();
        break;
      case Ctl::List:
      case Ctl::EditList: {
        auto* c = static_cast<QComboBox*>(w);
        // Moves to the next item and wraps round at the end: with three items, index 2 becomes (2
        // + 1) % 3 = 0. A list with a single item stays where it is, and an empty list must not
        // get here because the remainder would divide by zero.
        c->setCurrentIndex((c->currentIndex() + 1) % c->count());
        // Qt does not emit activated for a selection made by code, so the row is run by hand after
        // the change, as if the user had chosen the item.
        d.Run(row.Name);
        break;
      }
      case Ctl::Spin: {
        auto* s = static_cast<QSpinBox*>(w);
        // Goes one step up, or back to the minimum when the maximum is already reached. The value
        // therefore changes for any range holding more than one number.
        s->setValue(s->value() < s->maximum() ? s->value() + 1 : s->minimum());
        break;
      }
      case Ctl::Edit:
      case Ctl::Password:
        // Appending a letter gives a different text whatever was there before, including an empty
        // field, which becomes "z".
        static_cast<QLineEdit*>(w)->setText(static_cast<QLineEdit*>(w)->text() + "z");
        break;
      case Ctl::Margin:
        // Written with two decimals, the form in which the margin fields show their values, so the
        // text read back after reopening can match.
        static_cast<QLineEdit*>(w)->setText("2.50");
        break;
      case Ctl::Number:
        // 77 lies well inside the limits that the PSPDF memory field accepts.
        // StoredFormsOfTheOtherDialogs shows 3 and 1000 stored as typed, while 2 and 1001 are
        // replaced by 30.
        static_cast<QLineEdit*>(w)->setText("77");
        break;
    }
  }
}

// The two sheet-name options of the spreadsheet block have no attribute in
// the folder file; they are compared as their defaults.
config::TParserInfo InFolderFile(config::TParserInfo p) {
  // The parameter is a copy, so the caller's entry keeps its own values. Both sides of a
  // comparison must pass through here; with one side alone, a difference in these two options
  // would be reported as "Excel".
  p.ExcelConfig.ConvertSheetNamesToBookmarks = true;
  p.ExcelConfig.ConvertSheetNamesToNamedDest = false;
  return p;
}

// Every control changed, then OK (passing the checks of the two dialogs
// that have some).
void ChangeAndAccept(QDialog& dialog) {
  auto& d = static_cast<TParserSettingsDLG&>(dialog);
  ChangeEveryControl(d);
  Click(d, "BitBtn1");
  // An accepted OK closes the dialog. If it is still visible, the first OK was refused, and the
  // dialog gets the missing input before the second click.
  if (!d.isVisible()) return;
  // The form refuses a specific layout without a name, so a name is filled in.
  if (d.Form().ParserID == config::ParserKind::DesignReview) Control<QLineEdit>(d, "TntEdit1")->setText("Layout1");
  // Both conversion boxes of the mail form start checked, so ChangeEveryControl has cleared both,
  // and the form refuses that state. One more click turns the body conversion back on, while the
  // attachment box keeps its changed value.
  if (d.Form().ParserID == config::ParserKind::Email) d.Box("CheckBox2")->click();
  Click(d, "BitBtn1");
}

// Each form is opened three times on the same entry. The first pass changes the controls and
// confirms, the second checks that reopened controls would store the same entry again, and the
// third checks that the defaults button changes the controls without touching the entry as long as
// the dialog is cancelled.
TEST_F(ParserDialogs, EverySettingsFormRoundTripsThroughItsControls) {
  // Every application recent enough for its native export.
  for (const config::AppKind kind : {config::kAppMSWORD, config::kAppMSEXCEL, config::kAppMSPOWERPOINT,
                                     config::kAppMSPUBLISHER, config::kAppVISIO, config::kAppAUTOCAD})
    SetVersion(kind, 17);
  for (const SettingsForm* form : ParserSettingsForms()) {
    SCOPED_TRACE(form->FormClass);
    config::TParserInfo entry = DefaultsOf(form->ParserID);
    // Kept to prove that the first pass really stored something. Without that check the later
    // comparisons would also succeed on a dialog that never writes.
    const config::TParserInfo before = entry;
    // The later passes need a changed entry, so a dialog that does not end with OK stops the test
    // here.
    ASSERT_TRUE(OpenSettings(*form, entry, [&](TParserSettingsDLG& d) {
      for (const SettingRow& row : d.Form().Rows) EXPECT_NE(d.Widget(row.Name), nullptr) << row.Name;
      EXPECT_EQ(d.windowTitle().toStdString(), form->Caption);
      // Fitted to its texts when shown: never smaller than designed.
      EXPECT_GE(d.width(), form->Width);
      EXPECT_GE(d.height(), form->Height);
      // The picture is taken before the controls are changed, so it shows the form with its
      // built-in defaults.
      tessatest::ExpectScreenshot(d, form->FormClass);
      ChangeAndAccept(d);
    }));
    EXPECT_NE(entry, before);
    // Loaded again, the controls give back what was stored.
    config::TParserInfo reopened = entry;
    // The stored values are read from the controls into a second copy, and the dialog is then
    // cancelled. Because that copy starts equal to the entry, options that no control writes stay
    // equal, and Diff names just the blocks in which a control gives back something else than it
    // was loaded with.
    EXPECT_FALSE(OpenSettings(*form, entry, [&](TParserSettingsDLG& d) {
      d.StoreInto(reopened);
      Click(d, "BitBtn2");
    }));
    EXPECT_EQ(Diff(reopened, entry), "");
    // "Defaults..." shows the built-in entry; Cancel stores nothing.
    const config::TParserInfo changed = entry;
    EXPECT_FALSE(OpenSettings(*form, entry, [&](TParserSettingsDLG& d) {
      Click(d, "BitBtn3");
      // Starts from the built-in entry, so a difference can come only from a control that shows
      // something other than its default after the click on the defaults button.
      config::TParserInfo shown = DefaultsOf(form->ParserID);
      d.StoreInto(shown);
      config::TParserInfo expected = DefaultsOf(form->ParserID);
      // Two Word defaults of 0 do not survive being shown and stored. The depth list has no item
      // for 0 and gives back 1, and the encoding comes back as the number of "Auto Detect". The
      // expected entry is adjusted to those stored forms.
      if (form->ParserID == config::ParserKind::Word) {
        expected.WordConfig.BookmarkOpenDepth = 1;    // 0 shows "1"
        expected.WordConfig.TXTEncoding = 50001;      // 0 shows "Auto Detect"
      }
      EXPECT_EQ(Diff(shown, expected), "");
      Click(d, "BitBtn2");
    }));
    // Compares the whole entry with the type's own operator rather than with Diff, so the
    // cancelled dialog may not have altered any part that the operator covers.
    EXPECT_EQ(entry, changed);
  }
}

// For each settings form the global entry editor is opened, its "Advanced Settings..." button
// opens the settings dialog, and OK is given in both. The saved file and the published folder list
// must then agree. The last part confirms the inner dialog but cancels the editor, which must
// leave the file alone.
TEST_F(ParserDialogs, GlobalEditorSavesEveryBlockAndCancelKeepsTheFile) {
  GlobalWithAllKinds();
  for (const SettingsForm* form : ParserSettingsForms()) {
    SCOPED_TRACE(form->FormClass);
    // Two dialogs open inside one OpenForm call, so the scripts for both must be queued
    // beforehand. This one opens the settings dialog with BitBtn3 and saves with BitBtn1 once that
    // dialog has closed. They are queued anew for each form.
    scripts.On("TEditParserGlobalFrm", [](QDialog& d) {
      Click(d, "BitBtn3");
      Click(d, "BitBtn1");
    });
    scripts.On(form->FormClass, ChangeAndAccept);
    OpenArgs args;
    args.ParserID = form->ParserID;
    ASSERT_TRUE(OpenForm("TEditParserGlobalFrm", args));
    config::JobOptions read;
    // The file is parsed afresh, so the comparison covers what was really written and not merely
    // the list held in memory.
    config::ReadFolderConfig(DefaultFolderFile(), read);
    config::JobOptions published = config::FolderList()->DefaultFolderSettings;
    const config::TParserInfo* stored = FindParser(read.aparsers, form->ParserID);
    ASSERT_NE(stored, nullptr);
    // File and memory are compared after both went through InFolderFile, because the folder file
    // does not carry the two sheet-name options.
    EXPECT_EQ(Diff(InFolderFile(*stored), InFolderFile(*FindParser(published.aparsers, form->ParserID))), "");
    // Without this check the test would also pass if the editor saved the unchanged defaults,
    // since file and memory would agree then too.
    EXPECT_NE(*stored, DefaultsOf(form->ParserID));
  }
  // Cancel after the settings dialog's OK leaves the file as it was.
  const std::string file = kerneltest::ReadAll(DefaultFolderFile());
  scripts.On("TEditParserGlobalFrm", [](QDialog& d) {
    Click(d, "BitBtn3");
    Click(d, "BitBtn2");
  });
  // The settings dialog is confirmed here while its caller is cancelled. Its OK may reach just the
  // copy held by the open editor, and the file must not change until the editor itself is
  // confirmed.
  scripts.On("TVISIOsettingsDLG", [](QDialog& d) {
    ChangeEveryControl(static_cast<TParserSettingsDLG&>(d));
    Click(d, "BitBtn1");
  });
  OpenArgs args;
  args.ParserID = config::ParserId("VISIO");
  EXPECT_FALSE(OpenForm("TEditParserGlobalFrm", args));
  EXPECT_EQ(kerneltest::ReadAll(DefaultFolderFile()), file);
}

// The same path as in the global editor, but for a single folder: the entries are edited one after
// another in the folder form, and one Apply at the end stores them together. The file is then read
// back and compared with the job held by the form.
TEST_F(ParserDialogs, FolderEditorApplyStoresTheEntryCopy) {
  // The folder is put in place before the form opens, because its file is found again further down
  // through the ID of its entry.
  const config::JobOptions folder = AddFolderDirectly(Folder("perfolder/IN/"));
  TAddFolderForm f(&port);
  config::JobOptions job = folder;
  // The form gets a table holding each built-in kind with its defaults, so a difference found
  // later must come from the editing in this test.
  job.aparsers.clear();
  for (const auto& kind : config::kBuiltInParserKinds) job.aparsers.push_back(DefaultsOf(kind.kind));
  f.PrepareEdit(job);
  f.show();
  // Every listed kind (those whose application or helper is here).
  std::vector<config::ParserId> edited;
  // The rows shown depend on the computer the test runs on, so the test takes what the list offers
  // instead of naming kinds.
  for (int i = 0; i < f.ListView1->topLevelItemCount(); ++i) {
    const config::ParserId id(f.ListView1->topLevelItem(i)->text(0).toStdString());
    // Kinds without a settings dialog, such as WORDPRO, give an empty name and are passed over,
    // since the script below clicks the button that opens that dialog.
    if (SettingsDialogOf(id).empty()) continue;
    SCOPED_TRACE(id.Text());
    scripts.On("TEditParserFrm", [](QDialog& d) {
      // The timeout is set before the settings dialog opens. It must survive the nested dialog,
      // which shows that the settings dialog's OK does not replace what was entered in the editor.
      Control<QSpinBox>(d, "SpinEdit2")->setValue(77);
      Click(d, "BitBtn3");
      Click(d, "BitBtn1");
    });
    scripts.On(SettingsDialogOf(id), ChangeAndAccept);
    // The row is made current first because EditParser takes no argument and has to find its entry
    // from the list.
    f.ListView1->setCurrentItem(f.ListView1->topLevelItem(i));
    f.EditParser();
    edited.push_back(id);
  }
  // With no row edited the loop at the end would check nothing and the test would pass, so that
  // case counts as a failure.
  ASSERT_FALSE(edited.empty());
  // Apply writes the edits collected in FolderJob, which afterwards serves as the expected value
  // for the file.
  ASSERT_TRUE(f.Apply());
  f.hide();
  config::JobOptions read = ReadBack(EntryOf(folder.InputFolder).ID);
  for (const config::ParserId& id : edited) {
    SCOPED_TRACE(id.Text());
    const config::TParserInfo* stored = FindParser(read.aparsers, id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(Diff(InFolderFile(*stored), InFolderFile(*FindParser(f.FolderJob.aparsers, id))), "");
    // The value 77 set in the editor must be in the same stored entry as the changes from the
    // settings dialog.
    EXPECT_EQ(stored->ParserTimeout, 77);
    EXPECT_NE(*stored, DefaultsOf(id));
  }
}

// Two forms can set a thread limit: the entry editor, used here for EXCEL, and the small thread
// form, used for PSPDF. Both limits must reach the settings file and not just the parser table.
TEST_F(ParserDialogs, ThreadLimitsLandInTheSettingsFile) {
  GlobalWithAllKinds();
  scripts.On("TEditParserGlobalFrm", [](QDialog& d) {
    Control<QSpinBox>(d, "SpinEdit1")->setValue(7);
    Click(d, "BitBtn1");
  });
  scripts.On("TParserConfigFrm", [](QDialog& d) {
    Control<QSpinBox>(d, "SpinEdit1")->setValue(9);
    Click(d, "BitBtn1");
  });
  OpenArgs args;
  args.ParserID = config::ParserId("EXCEL");
  ASSERT_TRUE(OpenForm("TEditParserGlobalFrm", args));
  args.ParserID = config::ParserId("PSPDF");
  ASSERT_TRUE(OpenForm("TParserConfigFrm", args));
  SetVersion(config::kAppMSEXCEL, 0);
  // The limits in memory are overwritten with 1 before the settings are loaded again. The 7 and 9
  // expected at the end can then come only from the file.
  config::ProgramSettingsRec s = *config::Settings();
  s.App(config::kAppMSEXCEL).Threads = 1;
  s.App(config::kAppPSPDF).Threads = 1;
  config::PublishSettings(s);
  ASSERT_TRUE(config::LoadSettings());
  EXPECT_EQ(config::Settings()->App(config::kAppMSEXCEL).Threads, 7);
  EXPECT_EQ(config::Settings()->App(config::kAppPSPDF).Threads, 9);
}

// Checks two values that the forms supply themselves: the thread count behind the defaults button,
// and the timeout shown for an entry that stores none.
TEST_F(ParserDialogs, ParserConfigDefaultsAndGlobalTimeoutShown) {
  struct Row {
    const char* id;
    int shown;
  };
  // The three built-in kinds in this list go back to 3 threads, while an identifier that is no
  // built-in kind gets 1.
  for (const Row& r : {Row{"PSPDF", 3}, Row{"POWERPOINT", 3}, Row{"WORD", 3}, Row{"MYTOOL", 1}}) {
    TParserConfigFrm f;
    // The form is created directly instead of through OpenForm, so the test hands over the
    // identifier itself, and does so before the form is shown.
    f.ParserID = config::ParserId(r.id);
    f.show();
    Click(f, "BitBtn3");
    EXPECT_EQ(f.SpinEdit1->value(), r.shown) << r.id;
    f.hide();
  }
  config::JobOptions global = GlobalWithAllKinds();
  // A stored timeout of 0 must not appear as 0: the editor shows 360 seconds for it. The change is
  // made in the returned copy, which is why the table is saved once more before the editor opens.
  FindParser(global.aparsers, config::ParserId("HTML"))->ParserTimeout = 0;
  ASSERT_TRUE(SaveGlobalParsers(global));
  TEditParserGlobalFrm g;
  g.ParserID = config::ParserId("HTML");
  g.show();
  EXPECT_EQ(g.Fields.SpinEdit2->value(), 360);
  tessatest::ExpectScreenshot(g, "TEditParserGlobalFrm");
  g.hide();
  TParserConfigFrm c;
  c.ParserID = config::ParserId("WORD");
  c.show();
  tessatest::ExpectScreenshot(c, "TParserConfigFrm");
  c.hide();
}

TEST_F(ParserDialogs, NewParserRefusesWithItsTextsAndStoresNothing) {
  struct Row {
    const char* id;
    const char* description;
    const char* data;
    bool shellPrint;
    const char* message;
  };
  // Each row breaks one rule and names the message for it. Fields holding only blanks count as
  // empty, and "pspdf" collides with the existing PSPDF, so letter case does not make a new
  // identifier. A clash with a custom entry is refused with the same text as a clash with a
  // built-in one.
  const Row rows[] = {
      {"  ", "d", "cmd", false, "Please enter the \"Parser ID\"!"},
      {"TOOL", " ", "cmd", false, "Please enter the \"Parser Description\"!"},
      {"TOOL", "d", "  ", false, "Please enter the \"Parser Data\"!"},
      {"pspdf", "d", "cmd", false, "A parser with this ID already exists!"},
      {"MYTOOL", "d", "cmd", false, "A parser with this ID already exists!"},
  };
  config::JobOptions job;
  config::TParserInfo own;
  own.ParserID = config::ParserId("MYTOOL");
  // The table holds one built-in and one custom entry, so both kinds of duplicate identifier can
  // be tried.
  job.aparsers = {DefaultsOf(config::ParserId("PSPDF")), own};
  const config::aparsers before = job.aparsers;
  for (const Row& r : rows) {
    TNewParser f;
    f.setWindowTitle(" Add Custom Parser");
    // The form appends an accepted parser directly to the table behind this pointer. The table
    // must outlive the form, and a refused click must leave it exactly as it was.
    f.Table = &job.aparsers;
    f.show();
    f.Edit1->setText(r.id);
    f.Edit2->setText(r.description);
    f.Memo1->setPlainText(r.data);
    // Cleared before each click, so the single call expected afterwards belongs to this row alone.
    prompter.Calls.clear();
    Click(f, "BitBtn2");
    // Fatal, because the next line reads the first call and there must be one.
    ASSERT_EQ(prompter.Calls.size(), 1u) << r.message;
    EXPECT_EQ(prompter.Calls[0].text, r.message);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(job.aparsers, before);
    f.hide();
  }
  // Shell print needs no data; blanks around identifier and description go.
  TNewParser f;
  f.setWindowTitle(" Add Custom Parser");
  f.Table = &job.aparsers;
  tessatest::ExpectScreenshot(f, "TNewParser");
  f.show();
  f.Edit1->setText(" shell ");
  f.Edit2->setText(" printed ");
  f.CheckBox1->click();
  // Choosing shell print hides the thread count, in line with the entry needing no command of its
  // own.
  EXPECT_FALSE(f.SpinEdit1->isVisible());
  Click(f, "BitBtn2");
  ASSERT_EQ(job.aparsers.size(), 3u);
  // The identifier is stored without its blanks and in capitals, so " shell " becomes "SHELL". The
  // description loses its blanks but keeps its letters as typed.
  EXPECT_EQ(job.aparsers[2].ParserID.Text(), "SHELL");
  EXPECT_EQ(job.aparsers[2].description, "printed");
  EXPECT_TRUE(job.aparsers[2].UseStaticPrinterPool);
  EXPECT_TRUE(job.aparsers[2].enabled);
}

// The global table reaches the folder list's entry of the default folder
// as its parser table alone (the entry keeps its other settings), and no
// entry whose path differs, if only in letter case.
TEST_F(ParserDialogs, SavedGlobalParsersReachOnlyTheSameFoldersParserTable) {
  // Two paths are compared in this test: the default folder's own, and the same path with the case
  // of its letters swapped.
  const std::string def = config::FolderList()->DefaultFolderSettings.InputFolder;
  std::string otherCase = def;
  // Swaps the case of each letter, so "/In/" becomes "/iN/". Characters that are not letters stay
  // as they are.
  for (char& c : otherCase) c = char(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c));
  // A path without letters would come out unchanged, and the test would then prove nothing about
  // letter case.
  ASSERT_NE(otherCase, def);
  // Prepares two entries: the default folder's own at index 0, and a twin that differs only in its
  // path. An ASSERT failing in here leaves the lambda, not the whole test.
  config::UpdateFolderList([&](config::FolderListRec& list) {
    ASSERT_FALSE(list.FolderSettings.empty());
    ASSERT_EQ(list.FolderSettings[0].InputFolder, def);
    // The output folder and job type get values of their own, so a save that replaced the whole
    // entry instead of its parser table would be noticed.
    list.FolderSettings[0].OutputFolder = "/entry/own/OUT/";
    list.FolderSettings[0].JobType = "TIFF";
    config::JobOptions other = list.FolderSettings[0];
    // The twin shares everything else with the first entry, so a comparison that ignored letter
    // case would hit it and change its table.
    other.InputFolder = otherCase;
    list.FolderSettings.push_back(other);
  });
  // The twin's table is copied before the save, to be compared with what the list holds
  // afterwards.
  const config::aparsers untouched = config::FolderList()->FolderSettings[1].aparsers;
  config::JobOptions global = config::FolderList()->DefaultFolderSettings;
  config::TParserInfo* rtf = FindParser(global.aparsers, config::ParserId("RTFTXT"));
  ASSERT_NE(rtf, nullptr);
  rtf->description = "edited text parser";
  rtf->RtfTxtConfig.FontSize = 17;
  ASSERT_TRUE(SaveGlobalParsers(global));

  // The list is fetched again because the save publishes its changes. Both the default settings
  // and entry 0 must now carry the new table, while entry 1 keeps its old one.
  const auto list = config::FolderList();
  EXPECT_EQ(list->DefaultFolderSettings.aparsers, global.aparsers);
  ASSERT_EQ(list->FolderSettings.size(), 2u);
  EXPECT_EQ(list->FolderSettings[0].aparsers, global.aparsers);
  EXPECT_EQ(list->FolderSettings[0].OutputFolder, "/entry/own/OUT/");
  EXPECT_EQ(list->FolderSettings[0].JobType.Text(), "TIFF");
  EXPECT_EQ(list->FolderSettings[1].aparsers, untouched);
  // The third place to check is the file itself, which must hold the edited description too.
  config::JobOptions read;
  config::ReadFolderConfig(DefaultFolderFile(), read);
  EXPECT_EQ(FindParser(read.aparsers, config::ParserId("RTFTXT"))->description, "edited text parser");
}

// A custom parser of the global table.
config::TParserInfo MyTool() {
  // CustomParserEditedFromTheListIsStoredAndReadBack expects to see exactly these values in the
  // form. If they change here, the expectations there have to follow.
  config::TParserInfo own;
  own.ParserID = config::ParserId("MYTOOL");
  own.enabled = true;
  own.description = "mine";
  own.data = "tool %1";
  own.threads = 2;
  own.ParserTimeout = 30;
  return own;
}

// Walks through the delete rules in order: PSPDF cannot be deleted, a custom entry leaves the
// table, and another built-in kind stays in the table but is switched off and drops out of the
// list. Restoring the defaults at the end undoes all of it.
TEST_F(ParserDialogs, ParserListRules) {
  config::JobOptions global = GlobalWithAllKinds();
  global.aparsers.push_back(MyTool());
  ASSERT_TRUE(SaveGlobalParsers(global));
  TdocParsersDLG f(&port);
  f.show();
  tessatest::ExpectScreenshot(f, "TdocParsersDLG");
  // Makes the row with exactly this identifier current, which is what DeleteSelected acts on. A
  // missing row fails here; the ASSERT leaves the lambda and not the test.
  auto select = [&](const char* id) {
    const auto found = f.ListView1->findItems(id, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << id;
    f.ListView1->setCurrentItem(found.first());
  };
  // Reads the file again on each call, so the checks follow what the dialog has written and not
  // what it shows.
  auto stored = [&]() {
    config::JobOptions read;
    config::ReadFolderConfig(DefaultFolderFile(), read);
    return read.aparsers;
  };
  select("PSPDF");
  EXPECT_FALSE(f.SpeedButton3->isEnabled());
  // A yes is ready in case the handler asks. The entry must survive even so, which shows that the
  // refusal does not depend on the user's answer or on the disabled button.
  prompter.Answers = {true};
  f.DeleteSelected();  // the handler refuses too
  EXPECT_TRUE(FindParser(global.aparsers, config::ParserId("PSPDF"))->enabled);
  EXPECT_TRUE(stored().at(0).enabled);

  // One yes for each of the two deletions that follow, the custom parser and then the built-in
  // one.
  prompter.Answers = {true, true};
  select("MYTOOL");
  f.DeleteSelected();
  auto list = stored();
  EXPECT_EQ(FindParser(list, config::ParserId("MYTOOL")), nullptr);
  // The kind is taken from the second row, whatever it is, so the test does not depend on a
  // particular kind being listed. The name is copied now because the row disappears with the
  // deletion.
  const std::string builtIn = f.ListView1->item(1)->text().toStdString();
  select(builtIn.c_str());
  f.DeleteSelected();
  list = stored();
  // A deleted built-in kind must still be found in the file. What changes is its enabled flag, and
  // for the user its row is gone.
  ASSERT_NE(FindParser(list, config::ParserId(builtIn)), nullptr);
  EXPECT_FALSE(FindParser(list, config::ParserId(builtIn))->enabled);
  EXPECT_TRUE(f.ListView1->findItems(QString::fromStdString(builtIn), Qt::MatchExactly).isEmpty());

  prompter.Answers = {true};
  f.RestoreDefaults();
  // The expected table is built by FillDefaultParserList and compared as a whole, so order,
  // enabled flags and options must all match. The kind switched off above is therefore on again if
  // the defaults have it on.
  config::aparsers defaults;
  config::FillDefaultParserList(defaults);
  EXPECT_EQ(stored(), defaults);
  f.hide();
}

TEST_F(ParserDialogs, AFailedSaveKeepsTheGlobalEditorOpenAndPublishesNothing) {
  GlobalWithAllKinds();
  // Keeps hold of the list as it was before the attempt. The comparison further down is by
  // content, so it would notice a changed list even if a new one had been published.
  const auto before = config::FolderList();
  const std::string file = DefaultFolderFile();
  // The file has to go first, since a folder cannot be created under a name that a file still
  // holds. With the folder in place, writing the file must fail.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);  // a folder where the file should be
  TEditParserGlobalFrm g;
  g.ParserID = config::ParserId("HTML");
  g.show();
  g.Fields.Memo1->setPlainText("changed");
  prompter.Calls.clear();
  Click(g, "BitBtn1");
  // The editor stays open so that what was typed is not lost, and the user gets one message with
  // the caption "Error".
  EXPECT_TRUE(g.isVisible());
  ASSERT_EQ(prompter.Calls.size(), 1u);
  EXPECT_EQ(prompter.Calls[0].caption, "Error");
  // Nothing may be published when the file could not be written, otherwise memory and disk would
  // disagree.
  EXPECT_EQ(*config::FolderList(), *before);
  g.hide();
  // The folder is empty, so a plain remove is enough to take it away again.
  std::filesystem::remove(file);
}

// ---- the settings dialogs' own rules ----

TEST_F(ParserDialogs, NativeExportForcingByVersion) {
  struct Row {
    const SettingsForm& form;
    config::AppKind kind;
    // The native export box of the form. While it is checked, the boxes in forcedOn must be
    // checked and locked, and those in forcedOff must be unchecked and locked.
    const char* native;
    std::vector<const char*> forcedOn, forcedOff;
  };
  const Row rows[] = {
      {EXCELsettingsForm(), config::kAppMSEXCEL, "CheckBox3", {"CheckBox1", "CheckBox2"},
       {"CheckBox4", "CheckBox5", "CheckBox16"}},
      {POWERsettingsForm(), config::kAppMSPOWERPOINT, "CheckBox3", {"CheckBox4"},
       {"CheckBox1", "CheckBox5", "CheckBox8", "CheckBox16"}},
      {PUBLISHERsettingsForm(), config::kAppMSPUBLISHER, "CheckBox3", {"CheckBox1"}, {}},
      {VISIOsettingsForm(), config::kAppVISIO, "CheckBox3", {"CheckBox16"}, {}},
      {WORDsettingsForm(), config::kAppMSWORD, "CheckBox19", {"CheckBox2", "CheckBox3", "CheckBox4", "CheckBox16"},
       {"CheckBox6", "CheckBox7", "CheckBox10", "CheckBox11", "CheckBox22"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.form.FormClass);
    // The versions on either side of the limit. With 11 the native box must be disabled, with 12
    // it must be available.
    for (const double version : {11.0, 12.0}) {
      SetVersion(r.kind, version);
      config::TParserInfo entry = DefaultsOf(r.form.ParserID);
      ASSERT_TRUE(OpenSettings(r.form, entry, [&](TParserSettingsDLG& d) {
        EXPECT_EQ(d.Box(r.native)->isEnabled(), version >= 12);
        // click() toggles, so it is used only while the box is off. A box that is already on by
        // default would otherwise be switched off.
        if (version >= 12 && !d.Box(r.native)->isChecked()) d.Box(r.native)->click();
        for (const char* b : r.forcedOn) {
          if (version >= 12) {
            // Both conditions matter: the option has its forced value, and the user cannot change
            // it while native export is on.
            EXPECT_TRUE(d.Box(b)->isChecked() && !d.Box(b)->isEnabled()) << b;
          }
        }
        for (const char* b : r.forcedOff) {
          if (version >= 12) {
            EXPECT_TRUE(!d.Box(b)->isChecked() && !d.Box(b)->isEnabled()) << b;
          }
        }
        Click(d, "BitBtn1");
      }));
      // Stored as shown: native export only from version 12 on.
      config::TParserInfo shown = entry;
      // The second opening reads the controls into a copy and cancels. Comparing that copy with
      // the entry shows that the forced values were stored as they appeared, and that loading them
      // does not alter anything.
      OpenSettings(r.form, entry, [&](TParserSettingsDLG& d) {
        EXPECT_EQ(d.Box(r.native)->isChecked(), version >= 12);
        d.StoreInto(shown);
        Click(d, "BitBtn2");
      });
      EXPECT_EQ(Diff(shown, entry), "");
    }
  }
}

// With no version known, the dialog has to find it out from Word itself. A scripted object takes
// Word's place, so the outcome does not depend on whether Word is installed.
TEST_F(ParserDialogs, WordVersionIsReadFromTheScriptedApplication) {
  SetVersion(config::kAppMSWORD, 0);
  auto log = std::make_shared<fakes::AutomationLog>();
  auto word = std::make_shared<fakes::ScriptedObject>(log, "word");
  // The application reports a full build number. Only the leading part counts here: "12.0.4518" is
  // kept as 12.
  word->Returns("Version", platform::automation::Variant(std::string("12.0.4518")));
  // Quit gets an answer too, so that the dialog can close the application it started for the
  // question.
  word->On("Quit", [](const auto&) { return platform::automation::Variant(); });
  // The registration lasts as long as this object lives. It needs a name of its own, since an
  // unnamed temporary would be gone before the dialog opens.
  fakes::ScopedClass registered("Word.Application", word);
  config::TParserInfo entry = DefaultsOf(config::ParserId("WORD"));
  OpenSettings(WORDsettingsForm(), entry, [](TParserSettingsDLG& d) {
    // Version 12 is the first for which the native export box is available, so the enabled box
    // shows that the version was read before the form's rules were applied.
    EXPECT_TRUE(d.Box("CheckBox19")->isEnabled());
    Click(d, "BitBtn2");
  });
  // The version found is kept in the program settings even though the dialog was cancelled.
  EXPECT_EQ(config::Settings()->App(config::kAppMSWORD).Version, 12);
}

TEST_F(ParserDialogs, WordValuesStoredInTheirForms) {
  // Version 11 keeps native export out of play, so its forcing of other options cannot affect the
  // values checked here.
  SetVersion(config::kAppMSWORD, 11);
  config::TParserInfo entry = DefaultsOf(config::ParserId("WORD"));
  entry.WordConfig.BookmarkOpenDepth = 0;
  entry.WordConfig.ConvertPageLabels = true;
  OpenSettings(WORDsettingsForm(), entry, [](TParserSettingsDLG& d) {
    // A stored depth of 0 has no item in the list and is shown as "1". Confirming the dialog
    // without a change then stores 1.
    EXPECT_EQ(d.List("ComboBox6")->currentText(), "1");
    Click(d, "BitBtn1");
  });
  EXPECT_EQ(entry.WordConfig.BookmarkOpenDepth, 1);
  EXPECT_TRUE(entry.WordConfig.ConvertPageLabels);  // not shown, kept
  OpenSettings(WORDsettingsForm(), entry, [](TParserSettingsDLG& d) {
    d.List("ComboBox6")->setCurrentText("All");
    d.List("ComboBox10")->setCurrentText("EBCDICFinlandSweden");
    d.List("ComboBox9")->setCurrentText("Unencoded text");
    auto* left = Control<QLineEdit>(d, "Edit1");
    left->setText("0.50");
    // One step is a whole inch: 0.50 becomes -0.50. The next step would give -1.50 but stops at
    // -1.00, the value that stands for the document's own margin.
    Control<QSpinBox>(d, "UpDown1")->stepDown();
    EXPECT_EQ(left->text(), "-0.50");
    Control<QSpinBox>(d, "UpDown1")->stepDown();
    EXPECT_EQ(left->text(), "-1.00");
    // A text that is no number is not refused. The margin is stored as -1, as the check on
    // TopMargin shows.
    Control<QLineEdit>(d, "Edit2")->setText("wide");
    Click(d, "BitBtn1");
  });
  // "All" is the ninth item after the depths 1 to 8 and is stored as 9.
  EXPECT_EQ(entry.WordConfig.BookmarkOpenDepth, 9);
  EXPECT_EQ(entry.WordConfig.TXTEncoding, 20278);
  // The stored number is not the list position: "Unencoded text" stands at index 3 but is stored
  // as 4.
  EXPECT_EQ(entry.WordConfig.TXTOpenFormat, 4);
  // Exact comparison of these floats is fine because -1 can be represented without rounding.
  EXPECT_EQ(entry.WordConfig.LeftMargin, -1.0f);
  EXPECT_EQ(entry.WordConfig.TopMargin, -1.0f);
  OpenSettings(WORDsettingsForm(), entry, [](TParserSettingsDLG& d) {
    EXPECT_EQ(d.List("ComboBox10")->currentText(), "EBCDICFinlandSweden");
    Click(d, "BitBtn2");
  });
}

// Needs no installation, as it checks only the name tables. Names must lead to numbers and back,
// unknown input must fall back to "Auto Detect", and the lists offered to the user must have their
// expected length.
TEST(CodePages, NamesAndNumbersAreInverse) {
  ASSERT_EQ(CodePageNames().size(), 128u);
  // The round trip fails if two names share one number, because a number can lead back to only one
  // of them. So this also shows that the 128 numbers are distinct.
  for (const std::string& name : CodePageNames()) EXPECT_EQ(CodePageName(CodePageByName(name)), name);
  struct Row {
    const char* name;
    int number;
  };
  for (const Row& r : {Row{"Auto Detect", 50001}, Row{"Western", 1252}, Row{"JapaneseShiftJIS", 932},
                       Row{"UnicodeLittleEndian", 1200}, Row{"EBCDICUSCanada", 37}, Row{"ISO885915Latin9", 28605},
                       Row{"UTF7", 65000}, Row{"UTF8", 65001}, Row{"EBCDICFinlandSweden", 20278}})
    EXPECT_EQ(CodePageByName(r.name), r.number) << r.name;
  // Names are matched with their letter case. "utf8" is not "UTF8", counts as unknown and gives
  // 50001, the number of "Auto Detect".
  EXPECT_EQ(CodePageByName("utf8"), 50001);
  // The other direction has the same fallback: a number that is not in the table is shown as "Auto
  // Detect".
  EXPECT_EQ(CodePageName(12345), "Auto Detect");
  ASSERT_EQ(BodyEncodingItems().size(), 313u);
  // Items are checked by position and exact spelling, so inserting an item before this one or
  // respelling it makes the test fail.
  EXPECT_EQ(BodyEncodingItems()[90], "SHIFFT_JIS");
  ASSERT_EQ(TextEncodingItems().size(), 313u);
  EXPECT_EQ(TextEncodingItems()[1], "CP65001");
  EXPECT_EQ(TextEncodingItems()[2], "UTF8");
}

std::vector<std::string> HeadingRows() {
  // Writes each style as one line that is easy to compare and to read in a failure, for example
  // "MyHeading|4|on", with "|built-in" added for the program's own styles.
  std::vector<std::string> rows;
  for (const config::CustomHeadingRec& h : *config::HeadingStyles())
    rows.push_back(h.Name + "|" + std::to_string(h.Level) + "|" + (h.Enabled ? "on" : "off") +
                   (h.BuiltIn ? "|built-in" : ""));
  return rows;
}

// Adds the same heading twice through the Word dialog. The first time the dialog is cancelled and
// the program's list must stay as it was; the second time it is confirmed and the heading must be
// found after loading the list again.
TEST_F(ParserDialogs, HeadingRowsLandInHeadingsIni) {
  SetVersion(config::kAppMSWORD, 11);
  config::TParserInfo entry = DefaultsOf(config::ParserId("WORD"));
  ASSERT_TRUE(config::LoadHeadingStyles());
  // A copy of the list, not a pointer to it, since the list is loaded again at the end and both
  // its size and its first style are compared with this state.
  const auto before = *config::HeadingStyles();
  const auto beforeRows = HeadingRows();
  // The first style is used below to check the delete button, so there has to be one.
  ASSERT_FALSE(before.empty());
  auto addMine = [](QDialog& d) {
    auto& e = static_cast<THeadingEditDlg&>(d);
    tessatest::ExpectScreenshot(e, "THeadingEditDlg");
    e.Edit1->setText("MyHeading");
    // The levels in the list start at 1, so index 3 is level 4. This is the 4 in the last check of
    // the test.
    e.ComboBox1->setCurrentIndex(3);
    e.CheckBox1->setChecked(true);
    Click(d, "BitBtn1");
  };
  scripts.On("THeadingEditDlg", addMine);
  // Cancel after adding a row leaves the program's list unchanged.
  OpenSettings(WORDsettingsForm(), entry, [](TParserSettingsDLG& d) {
    // "&Add" opens the heading editor inside the running settings dialog, where the queued script
    // fills it in and confirms it.
    Click(d, "SpeedButton2");
    Click(d, "BitBtn2");
  });
  EXPECT_EQ(HeadingRows(), beforeRows);
  // Queued again, because the first opening has used up its script.
  scripts.On("THeadingEditDlg", addMine);
  OpenSettings(WORDsettingsForm(), entry, [&](TParserSettingsDLG& d) {
    auto* view = Control<QTreeWidget>(d, "TntListView1");
    // A built-in style cannot be deleted.
    view->setCurrentItem(view->topLevelItem(0));
    // The delete button must follow the BuiltIn mark of the selected style, so the check holds
    // whichever kind of style comes first.
    EXPECT_EQ(Control<QPushButton>(d, "SpeedButton3")->isEnabled(), !before[0].BuiltIn);
    Click(d, "SpeedButton2");
    Click(d, "BitBtn1");
  });
  // Read back from headings.ini.
  ASSERT_TRUE(config::LoadHeadingStyles());
  ASSERT_EQ(config::HeadingStyles()->size(), before.size() + 1);
  // The new style is expected at the end of the list, without the built-in mark.
  EXPECT_EQ(HeadingRows().back(), "MyHeading|4|on");
}

// Two forms check their input on OK. Each must show one message, and the entry must be unchanged
// after the Cancel that follows.
TEST_F(ParserDialogs, RefusedSettingsKeepTheDialogOpen) {
  config::TParserInfo mail = DefaultsOf(config::ParserId("EMAIL"));
  const config::TParserInfo mailBefore = mail;
  EXPECT_FALSE(OpenSettings(MSGsettingsForm(), mail, [&](TParserSettingsDLG& d) {
    // Both boxes are checked by default, so one click on each leaves neither body nor attachments
    // to convert, which the form refuses.
    d.Box("CheckBox2")->click();
    d.Box("CheckBox3")->click();
    prompter.Calls.clear();
    Click(d, "BitBtn1");
    EXPECT_TRUE(d.isVisible());
    ASSERT_EQ(prompter.Calls.size(), 1u);
    EXPECT_EQ(prompter.Calls[0].text, "You must check either Convert email body or Convert email attachment(s)!");
    EXPECT_EQ(prompter.Calls[0].caption, "Error");
    // The refused OK has left the dialog open, so the script has to close it itself for OpenForm
    // to return.
    Click(d, "BitBtn2");
  }));
  EXPECT_EQ(mail, mailBefore);
  config::TParserInfo review = DefaultsOf(config::ParserId("DESIGNREVIEW"));
  EXPECT_FALSE(OpenSettings(DesignReviewSettingsForm(), review, [&](TParserSettingsDLG& d) {
    // Index 3 is "Specific layout:", the one choice that needs a name. The name is then set to
    // blanks, which count as no input.
    d.List("ComboBox1")->setCurrentIndex(3);
    Control<QLineEdit>(d, "TntEdit1")->setText("  ");
    prompter.Calls.clear();
    Click(d, "BitBtn1");
    ASSERT_EQ(prompter.Calls.size(), 1u);
    EXPECT_EQ(prompter.Calls[0].text, "Please enter the layout index OR name!!!");
    Click(d, "BitBtn2");
  }));
  EXPECT_EQ(review, DefaultsOf(config::ParserId("DESIGNREVIEW")));
}

// A table of small cases for rules that turn a control's state into a different stored value, or
// that keep or drop an option the user cannot see. Each case starts from the built-in entry of its
// form and ends with OK.
TEST_F(ParserDialogs, StoredFormsOfTheOtherDialogs) {
  // Each case: prepare the entry, act in the dialog, check what was stored.
  struct Case {
    const char* name;
    const SettingsForm& form;
    // May be left empty when the built-in entry will do, and the loop tests for that. act and
    // check are called without a test, so each case must supply them.
    std::function<void(config::TParserInfo&)> prepare;
    std::function<void(TParserSettingsDLG&)> act;
    std::function<void(const config::TParserInfo&)> check;
  };
  // The four memory cases mark the limits: 3 and 1000 are stored as typed, while 2 and 1001 lie
  // just outside and become 30. Other cases pin down details such as "utf8" being matched without
  // regard to letter case and saved as "UTF8", and an OCR language of 6 falling back to 0 while
  // OCR is off.
  const Case cases[] = {
      {"utf8 loads as UTF8", MSGsettingsForm(), [](auto& p) { p.EmailConfig.BodyEncoding = "utf8"; },
       [](auto& d) { EXPECT_EQ(d.List("ComboBox1")->currentText(), "UTF8"); },
       [](const auto& p) { EXPECT_EQ(p.EmailConfig.BodyEncoding, "UTF8"); }},
      {"memory 2", PSPDFsettingsForm(), nullptr, [](auto& d) { Control<QLineEdit>(d, "Edit1")->setText("2"); },
       [](const auto& p) { EXPECT_EQ(p.PSPDFConfig.VirtualMemory, 30); }},
      {"memory 3", PSPDFsettingsForm(), nullptr, [](auto& d) { Control<QLineEdit>(d, "Edit1")->setText("3"); },
       [](const auto& p) { EXPECT_EQ(p.PSPDFConfig.VirtualMemory, 3); }},
      {"memory 1000", PSPDFsettingsForm(), nullptr,
       [](auto& d) { Control<QLineEdit>(d, "Edit1")->setText("1000"); },
       [](const auto& p) { EXPECT_EQ(p.PSPDFConfig.VirtualMemory, 1000); }},
      {"memory 1001", PSPDFsettingsForm(), nullptr,
       [](auto& d) { Control<QLineEdit>(d, "Edit1")->setText("1001"); },
       [](const auto& p) { EXPECT_EQ(p.PSPDFConfig.VirtualMemory, 30); }},
      {"PDF to PDF inverted", PSPDFsettingsForm(), nullptr,
       [](auto& d) {
         // The box is worded the other way round from the option: "Disable PDF to PDF conversion"
         // is checked while PDFtoPDF is off. Clearing it must therefore store true.
         EXPECT_TRUE(d.Box("CheckBox1")->isChecked());
         d.Box("CheckBox1")->click();
       },
       [](const auto& p) { EXPECT_TRUE(p.PSPDFConfig.PDFtoPDF); }},
      {"Distiller hidden stores off", PSPDFsettingsForm(), [](auto& p) { p.PSPDFConfig.UseDistiller = true; },
       [](auto& d) { EXPECT_TRUE(d.Box("CheckBox4")->isHidden()); },
       [](const auto& p) { EXPECT_FALSE(p.PSPDFConfig.UseDistiller); }},
      {"language kept only with OCR", IMAGEsettingsForm(), [](auto& p) { p.ImageConfig.OCRlang = 6; },
       [](auto& d) { EXPECT_EQ(d.List("ComboBox2")->currentText(), "English"); },
       [](const auto& p) { EXPECT_EQ(p.ImageConfig.OCRlang, 0); }},
      {"blanks around all", DesignReviewSettingsForm(),
       [](auto& p) { p.DesignReviewConfig.SpaceToConvert = " all "; },
       [](auto& d) { EXPECT_EQ(d.List("ComboBox1")->currentText(), "All layouts"); },
       [](const auto& p) { EXPECT_EQ(p.DesignReviewConfig.SpaceToConvert, "all"); }},
      {"typed preset kept", CORELDRAWsettingsForm(), [](auto& p) { p.CorelDrawConfig.PDFpreset = "My Preset"; },
       [](auto& d) { EXPECT_EQ(d.List("ComboBox1")->currentText(), "My Preset"); },
       [](const auto& p) { EXPECT_EQ(p.CorelDrawConfig.PDFpreset, "My Preset"); }},
      {"no own XPS parser", XPSsettingsForm(), [](auto& p) { p.XpsConfig.UseParser = 1; },
       [](auto& d) { EXPECT_EQ(d.List("ComboBox1")->count(), 1); },
       [](const auto& p) { EXPECT_EQ(p.XpsConfig.UseParser, 0); }},
      {"AutoCAD 16 keeps hidden native export", AUTOCADsettingsForm(),
       [](auto& p) {
         // With version 16 the native export box is hidden, yet the stored option must come
         // through unchanged. The Distiller box behaves differently, as hiding it stores the
         // option as off. The version is published and stays in force for the cases after this
         // one.
         p.AutoCadConfig.useNativePDFExport = true;
         SetVersion(config::kAppAUTOCAD, 16);
       },
       [](auto& d) { EXPECT_TRUE(d.Box("CheckBox4")->isHidden()); },
       [](const auto& p) { EXPECT_TRUE(p.AutoCadConfig.useNativePDFExport); }},
      {"office suite off stores every option off", OPENOFFICEsettingsForm(), nullptr,
       [](auto& d) { d.Box("CheckBox1")->click(); },
       [](const auto& p) {
         // Switching off the native export clears the options that depend on it as well. The eight
         // flags are joined in one check, so a failure tells that one of them is still on but not
         // which.
         const auto& o = p.OpenOfficeConfig;
         EXPECT_FALSE(o.useNativePDFexport || o.ExportBookmarks || o.ExportBookmarksAsNamedDest || o.ExportNotes ||
                      o.ExportNotesPages || o.ExportDocRefToPDF || o.ExportRelativeURLs || o.ExportFormFields);
       }},
      {"sheet number selects its button", EXCELsettingsForm(), nullptr,
       [](auto& d) { Control<QSpinBox>(d, "SpinEdit2")->setValue(4); },
       [](const auto& p) {
         // Entering a sheet number is enough to select the "Selected sheet:" button next to it, so
         // the kind of choice and the number are stored together.
         EXPECT_EQ(p.ExcelConfig.ConvertWhat, 1);
         EXPECT_EQ(p.ExcelConfig.ConvertWorksheetIndex, 4);
       }},
      {"HTML margin arrows", EXPLORERsettingsForm(), nullptr,
       [](auto& d) {
         // The arrows of the HTML form move by a whole inch as in the Word form, so 0.50 becomes
         // 1.50.
         Control<QLineEdit>(d, "Edit3")->setText("0.50");
         Control<QSpinBox>(d, "UpDown3")->stepUp();
       },
       [](const auto& p) { EXPECT_EQ(p.ExplorerConfig.RightMargin, 1.5f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::TParserInfo entry = DefaultsOf(c.form.ParserID);
    // Runs before the dialog opens, because the form reads the entry and the application version
    // when it loads.
    if (c.prepare) c.prepare(entry);
    // Fatal, since the check that follows is meaningless unless the dialog stored its values with
    // OK.
    ASSERT_TRUE(OpenSettings(c.form, entry, [&](TParserSettingsDLG& d) {
      c.act(d);
      Click(d, "BitBtn1");
    }));
    c.check(entry);
  }
}

TEST_F(ParserDialogs, OcrUnavailableClearsTheBox) {
  // A library folder without the helper: the box cannot be switched on.
  config::TParserInfo entry = DefaultsOf(config::ParserId("IMAGE/OCR"));
  // The option is switched on in the entry beforehand. If OCR is missing, the dialog has to clear
  // it.
  entry.ImageConfig.OCR = true;
  // Whether OCR is available depends on the computer, so the test reads it from the state of the
  // box and checks the matching branch. The lambda is called at once so that the result can be a
  // constant.
  const bool available = [&] {
    bool on = false;
    OpenSettings(IMAGEsettingsForm(), entry, [&](TParserSettingsDLG& d) {
      on = d.Box("CheckBox1")->isEnabled();
      if (!on) {
        EXPECT_FALSE(d.Box("CheckBox1")->isChecked());
        // The three labels explain to the user why the box is disabled, so they must be shown in
        // that case.
        for (const char* l : {"Label3", "Label4", "Label5"}) EXPECT_FALSE(d.Widget(l)->isHidden()) << l;
      }
      Click(d, "BitBtn1");
    });
    return on;
  }();
  // Covers both outcomes: with OCR available the option stays on after OK, without it the stored
  // option is off.
  EXPECT_EQ(entry.ImageConfig.OCR, available);
}

// Checks the links between the tables: each form has an opener, each settings form is found from
// its parser identifier, and each row that names an option names one that its kind declares.
TEST_F(ParserDialogs, EntryEditorsFormAndRegistry) {
  for (const char* form : {"TdocParsersDLG", "TEditParserGlobalFrm", "TEditParserFrm", "TNewParser",
                           "TParserConfigFrm"})
    EXPECT_TRUE(HasOpener(form)) << form;
  for (const SettingsForm* form : ParserSettingsForms()) {
    EXPECT_TRUE(HasOpener(form->FormClass)) << form->FormClass;
    EXPECT_EQ(SettingsDialogOf(form->ParserID), form->FormClass);
    // Each row edits an option its kind declares.
    const config::ParserKind kind = form->ParserID;
    EXPECT_FALSE(config::ParserOptionsOf(kind).empty()) << form->FormClass;
    for (const SettingRow& row : form->Rows) {
      // Some rows carry no option, so there is nothing to look up for them.
      if (row.Value) {
        EXPECT_NE(config::FindParserOption(kind, row.Value), nullptr) << form->FormClass << " " << row.Name;
      }
    }
  }
  // A new settings form changes this count. It also needs an entry in SettingsFormTexts, whose
  // size is compared with the same list.
  EXPECT_EQ(ParserSettingsForms().size(), 19u);
  // For identifiers without a settings dialog the lookup gives an empty name. These include
  // built-in kinds as well as a custom one.
  for (const char* id : {"WORDPRO", "LOTUS123", "MSPROJECT", "SOLIDWORKS", "MYTOOL"})
    EXPECT_EQ(SettingsDialogOf(config::ParserId(id)), "") << id;
  TEditParserFrm f;
  // The same form is loaded twice, first before it is shown and then while it is visible. The
  // "Advanced Settings..." button must follow the entry both times: hidden for WORDPRO, which has
  // no settings dialog, and shown for WORD.
  f.Load(DefaultsOf(config::ParserId("WORDPRO")));
  f.show();
  EXPECT_FALSE(f.Fields.BitBtn3->isVisible());
  f.Load(DefaultsOf(config::ParserId("WORD")));
  EXPECT_TRUE(f.Fields.BitBtn3->isVisible());
  // The identifier is how the entry is found in the table, so it cannot be edited here.
  EXPECT_FALSE(f.Fields.Edit1->isEnabled());
  tessatest::ExpectScreenshot(f, "TEditParserFrm");
  f.hide();
}


// ---- every form's controls as the forms are specified ----

// A control: its object name, its caption (its own text, or the text of the
// label that names it; "" when nothing names it) and its items.
struct ControlText {
  const char* name;
  std::string caption;
  // Left empty, the items are not compared at all. A list whose items are not given here is
  // therefore checked for its caption only.
  std::vector<std::string> items = {};
};
// What one form is expected to show. The texts in the last member need only turn up somewhere on
// the form, while each control is looked up by its object name.
struct FormText {
  const char* form;
  std::string title;
  std::vector<ControlText> controls;
  std::vector<std::string> texts = {};  // tabs, group titles, units and notes shown
};

std::string CaptionOf(QWidget& form, QWidget& w) {
  // A label that names the control as its buddy wins over the control's own text, and the first
  // such label found is used. Texts are returned as set, with the "&" that marks a shortcut, so
  // the tables have to spell it too.
  for (QLabel* l : form.findChildren<QLabel*>())
    if (l->buddy() == &w) return l->text().toStdString();
  if (auto* b = qobject_cast<QAbstractButton*>(&w)) return b->text().toStdString();
  if (auto* l = qobject_cast<QLabel*>(&w)) return l->text().toStdString();
  return "";
}

// Gives the items in list order. For a control that is no combo box the result is empty.
std::vector<std::string> ItemsOf(QWidget& w) {
  std::vector<std::string> items;
  if (auto* c = qobject_cast<QComboBox*>(&w))
    for (int i = 0; i < c->count(); ++i) items.push_back(c->itemText(i).toStdString());
  return items;
}

bool ShowsText(QWidget& form, const std::string& text) {
  // The text must match exactly, including blanks at either end. Hidden labels and tabs that are
  // not in front are searched as well, so this says that the text is on the form, not that the
  // user sees it at the moment.
  const QString t = QString::fromStdString(text);
  for (QLabel* l : form.findChildren<QLabel*>())
    if (l->text() == t) return true;
  for (QTabWidget* tabs : form.findChildren<QTabWidget*>())
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->tabText(i) == t) return true;
  return false;
}

// A missing control ends the check of this form at once, because its pointer is used right after.
// Other differences are collected, so one run can report several of them.
void ExpectFormText(QWidget& form, const FormText& f) {
  SCOPED_TRACE(f.form);
  EXPECT_EQ(form.windowTitle().toStdString(), f.title);
  for (const ControlText& c : f.controls) {
    auto* w = form.findChild<QWidget*>(c.name);
    ASSERT_NE(w, nullptr) << c.name;
    EXPECT_EQ(CaptionOf(form, *w), c.caption) << c.name;
    // An empty expectation means that the table says nothing about the items, not that there
    // should be none.
    if (!c.items.empty()) {
      EXPECT_EQ(ItemsOf(*w), c.items) << c.name;
    }
  }
  for (const std::string& t : f.texts) EXPECT_TRUE(ShowsText(form, t)) << t;
}

std::vector<std::string> Numbers(int from, int to) {
  std::vector<std::string> n;
  // Both ends are included: Numbers(1, 10) gives ten texts, "1" to "10". If the start lies above
  // the end, the result is empty.
  for (int i = from; i <= to; ++i) n.push_back(std::to_string(i));
  return n;
}

// The closing row of a settings dialog.
std::vector<ControlText> Closing(const char* defaults = "Defaults...") {
  // The caption of the third button is a parameter because the forms do not all spell it the same
  // way, and the comparison is exact.
  return {{"BitBtn1", "OK"}, {"BitBtn2", "Cancel"}, {"BitBtn3", defaults}};
}

// Appends the second list to a copy of the first, so calls can be nested to build a form's table
// from shared groups and the caller's lists stay as they are.
std::vector<ControlText> With(std::vector<ControlText> a, const std::vector<ControlText>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The same joining for plain lists of texts. With2 uses it twice to join three.
std::vector<std::string> With0(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<std::string> With2(std::vector<std::string> a, const std::vector<std::string>& b,
                               const std::vector<std::string>& c) {
  return With0(With0(std::move(a), b), c);
}

// The blanks at both ends belong to the text on the form and are needed for the exact match.
const std::vector<std::string> kLinkTexts = {" PDF Link appearance "};
// The order counts: the test for the RTF and text dialog uses the second element, the note, on its
// own.
const std::vector<std::string> kMarginTexts = {" Margins (inches) ",
                                               "Note: enter -1.00 to preserve the default document margins."};

// The link group has the same object names in each dialog that uses it here. This is why page size
// and orientation carry the numbers 7 and 8 below, leaving the lower ones to the links.
std::vector<ControlText> LinkControls() {
  return {{"ComboBox1", "Type:", {"Invisible rectangle", "Thin visible rectangle", "Thick visible rectangle"}},
          {"ComboBox2", "Color:", {"Black", "Red", "Green", "Yellow", "Blue", "Magenta", "Cyan", "White"}},
          {"ComboBox3", "Highlight:", {"None", "Invert", "Outline", "Inset"}},
          {"ComboBox4", "Border Style:", {"Solid", "Dashed"}}};
}
std::vector<ControlText> PageControls() {
  // The expected paper names come from the program's own list, so this compares the form with that
  // list and not with fixed texts. The test that uses the tables checks the list's length and two
  // of its names separately.
  return {{"ComboBox7", "Page Size:", PaperNames()}, {"ComboBox8", "Orientation:", {"DEFAULT", "PORTRAIT", "LANDSCAPE"}}};
}
std::vector<ControlText> MarginControls() {
  return {{"Edit1", "Left:"}, {"Edit2", "Top:"}, {"Edit3", "Right:"}, {"Edit4", "Bottom:"}};
}

std::vector<FormText> SettingsFormTexts() {
  // The paper list of the design review form: one fixed first item, then rows 1 to 142 of the
  // paper table, 143 in all. Row 0 of the table is left out.
  std::vector<std::string> papers143 = {"DWF page size"};
  for (int row = 1; row <= 142; ++row) {
    const auto& p = paper::PapersSizes[size_t(row)];
    // Turns points into whole inches, 72 points to the inch. By default nearbyint rounds a half to
    // the even number, so 612 by 792 points gives 8.5, hence 8, and 11, shown as 8"x11".
    auto inches = [](int points) { return std::to_string(int(std::nearbyint(points / 72.0))); };
    papers143.push_back(std::string(p.Name) + " (" + inches(p.Width) + "\"x" + inches(p.Height) + "\")");
  }
  // Captions are given exactly as the forms show them, with their blanks, shortcut marks and
  // spelling. The order of the forms does not matter, because the test finds each one by its class
  // name.
  return {
      {"TWORDsettingsDLG", "WORD parser settings...",
       With({{"CheckBox1", "Convert Word Headings to PDF Bookmarks"},
             {"CheckBox2", "Convert Hyperlinks"},
             {"CheckBox4", "Convert Table of Content links"},
             {"CheckBox3", "Convert Cross-reference links"},
             {"CheckBox5", "Convert Cross-document links"},
             {"CheckBox6", "Convert Word Comments to PDF Notes"},
             {"CheckBox7", "Convert Word Text Boxes to PDF Article Threads"},
             {"CheckBox8", "Convert Word Document Info"},
             {"CheckBox19", "Use MS Word 2007/2010 native PDF export (faster conversion)"},
             {"CheckBox9", "Link Footnotes and Endnotes"},
             {"CheckBox10", "Convert Word Bookmarks into PDF named destinations"},
             {"ComboBox6", "Automatically open bookmarks in PDF document to depth:",
              {"1", "2", "3", "4", "5", "6", "7", "8", "All"}},
             {"ComboBox5", "Destination magnification:",
              {"Inherit Zoom", "Fit page width to window", "Fit page height to window", "Fit page to window"}},
             {"TntListView1", "Custom Word Headings:"},
             {"SpeedButton2", "&Add"},
             {"SpeedButton1", "&Edit"},
             {"SpeedButton3", "&Delete"},
             {"CheckBox11", "Convert Form Fields"},
             {"CheckBox12", "Auto Rename Form Fields"},
             {"CheckBox13", "Hide TextInput border"},
             {"CheckBox14", "Hide DropDown border"},
             {"CheckBox15", "Hide CheckBox border"},
             {"CheckBox16", "Convert custom page sizes"},
             {"CheckBox20", "Update links before converting"},
             {"CheckBox21", "Repaginate before converting"},
             {"CheckBox18", "Hide Document Revisions"},
             {"CheckBox22", "Remove Print Codes"},
             {"ComboBox12", "Macros:", {"Word Default Settings", "Disable Auto Macros", "Disable All", "Enable All"}},
             {"ComboBox9", ".TXT open format:", {"Auto", "Word", "Rich text (RTF)", "Unencoded text", "Unicode text"}},
             {"ComboBox10", ".TXT encoding:", CodePageNames()},
             {"ComboBox11", ".TXT align:", {"left", "center", "right", "justify"}}},
            With(With(With(LinkControls(), PageControls()), MarginControls()), Closing())),
       {"General Settings ", "Links", "Bookmarks", "Form Fields", "Advanced Settings ", " Margins (inches) ",
        "Note: enter -1.00 to preserve the default document margins."}},
      {"TEXCELsettingsDLG", "EXCEL parser settings...",
       With({{"CheckBox1", "Convert Hyperlinks"},
             {"CheckBox2", "Convert Excel Document Info"},
             {"CheckBox3", "Use MS Excel 2007/2010 native PDF export (faster conversion)"},
             {"RadioButton1", "Entire workbook"},
             {"RadioButton4", "Active sheet only"},
             {"RadioButton2", "Selected sheet:"},
             {"RadioButton3", "Selected sheet (by name):"},
             {"SpinEdit2", ""},
             {"TntEdit1", ""},
             {"CheckBox4", "Convert Worksheet names to PDF bookmarks"},
             {"CheckBox5", "Convert Worksheet names to PDF named destinations"},
             {"CheckBox16", "Detect and convert custom page sizes"},
             {"CheckBox7", "Auto-Resize document"},
             {"CheckBox6", "Clear Print Areas before converting"},
             {"CheckBox18", "Enable Excel Addins"},
             {"ComboBox12", "Macros:", {"Excel Default Settings", "Disable All", "Enable All"}},
             {"SpinEdit1", "Content scaling:"}},
            With(With(With(LinkControls(), PageControls()), MarginControls()), Closing())),
       With2({"General Settings", "Links", "Bookmarks", "Advanced Settings ", " Convert: ", "%"}, kLinkTexts,
             kMarginTexts)},
      {"TPOWERsettingsDLG", "POWERPOINT parser settings...",
       With({{"CheckBox1", "Create Bookmarks"},
             {"CheckBox4", "Convert Hyperlinks"},
             {"CheckBox5", "Convert Transition Effects"},
             {"CheckBox8", "Convert Speaker Notes"},
             {"CheckBox9", "Convert Hidden Slides"},
             {"CheckBox16", "Detect and convert custom page sizes"},
             {"CheckBox2", "Convert PowerPoint Document Info"},
             {"CheckBox3", "Use MS PowerPoint 2007/2010 native PDF export (faster conversion)"},
             {"ComboBox5", "Conversion View:",
              {"Default", "Slides", "Two Slide Handouts", "Three Slide Handouts", "Six Slide Handouts", "Notes Pages",
               "Outline", "Build Slides", "Four Slide Handouts", "Nine Slide Handouts", "One Slide Handouts"}}},
            With(LinkControls(), Closing())),
       With2({"General Settings", "Links"}, kLinkTexts, {})},
      {"TPUBLISHERsettingsDLG", "PUBLISHER parser settings...",
       With({{"CheckBox1", "Convert Hyperlinks"},
             {"CheckBox16", "Detect and convert custom page sizes"},
             {"CheckBox2", "Convert Publisher Document Info"},
             {"CheckBox3", "Use MS Publisher 2007 native PDF export (faster conversion)"},
             {"ComboBox5", "Conversion View:",
              {"Default style", "Booklet style with a side fold", "Booklet style with a top fold", "Envelope style",
               "Half fold on the side style", "Half fold on the top style", "Quarter fold side style",
               "Quarter fold top style", "Tiled style", "Multiple copies of the publication per sheet",
               "Multiple pages of the publication per sheet", "One page of the publication on one sheet"}}},
            With(LinkControls(), Closing())),
       With2({"General Settings", "Links"}, kLinkTexts, {})},
      {"TVISIOsettingsDLG", "VISIO parser settings...",
       With({{"CheckBox16", "Detect and convert custom page sizes"},
             {"CheckBox4", "Render all colors as black"},
             {"CheckBox3", "Use MS Visio 2007/2010 native PDF export (faster conversion)"},
             {"CheckBox1", "Include background pages"},
             {"CheckBox2", "Convert Visio Document Info"}},
            Closing())},
      {"TSNAPSHOTsettingsDLG", "SNAPSHOT parser settings....",
       With({{"ComboBox1", "Parse using:", {"Microsoft Snapshot Viewer", "Varnel built-in snapshot parser"}}},
            With(PageControls(), Closing("Deafults...")))},
      {"TEXPLORERsettingsDLG", "HTML parser settings...",
       With({{"TntEdit1", "Header"},
             {"TntEdit2", "Footer"},
             {"Edit5", "HTML Header"},
             {"Edit6", "HTML Footer"},
             {"CheckBox17", "Work Offline"},
             {"CheckBox6", "Disable onLoad/onUnload scripts"},
             {"CheckBox18", "Convert page background"},
             {"SpinEdit1", "Content scaling:"}},
            With(With(PageControls(), MarginControls()), Closing())),
       With2({"Header/Footer", "Conversion Settings ", "%"}, kMarginTexts, {})},
      {"TMSGsettingsDLG", "EMAIL parser settings...",
       With({{"CheckBox1", "Convert Email Header"},
             {"CheckBox2", "Convert Email Body | encoding:"},
             {"ComboBox1", "", BodyEncodingItems()},
             {"CheckBox3", "Convert Email Attachment(s)"},
             {"CheckBox4", "Merge Email Body / Attachment(s)"},
             {"CheckBox5", "Place converted file(s) into a separate subfolder"}},
            Closing())},
      {"TPSPDFsettingsDLG", "PSPDF parser settings...",
       With({{"CheckBox2", "Crop EPS files to the bounding box"},
             {"CheckBox4", "Use Distiller as PostScript to PDF converter"},
             {"CheckBox1", "Disable PDF to PDF conversion"},
             {"CheckBox3", "Use CropBox as Page Size"},
             {"CheckBox5", "Reparse PDFs on Error"},
             {"TntEdit1", "Open Password for encrypted PDFs:"},
             {"ComboBox1", "&Rendering Threads:", {"Default", "1", "2", "4", "8"}},
             {"Edit1", "&Virtual Memory:"}},
            Closing("&Defaults...")),
       {" PostScript/EPS files ", " PDF files ", "MBytes"}},
      {"TIMAGEsettingsDLG", "IMAGE/OCR parser settings...",
       With({{"ComboBox1", "Image &rotation:",
              {"preserve original", "rotate landscape image 90 degrees", "rotate landscape image -90 degrees",
               "rotate portrait image 90 degrees", "rotate portrait image -90 degrees"}},
             {"CheckBox1", "Make Searchable / Run OCR (when converting to PDF)"},
             {"ComboBox2", "Primary OCR Language:",
              {"English", "Czech", "Danish", "Dutch", "Finnish", "French", "German", "Greek", "Hungarian", "Italian",
               "Japanese", "Korean", "Norwegian", "Polish", "Portuguese", "Russian", "Spanish", "Swedish", "Turkish",
               "Chinese Traditional", "Chinese Simplified"}},
             {"Label2", "Primary OCR Language:"},
             {"CheckBox2", "Auto Rotate Image (will slow down the OCR)"},
             {"CheckBox3", "Auto Straighten Image"},
             {"Label3", "Microsoft Office is not installed on this computer!"},
             {"Label4", "In order to use the OCR feature you need to install Office 2003"},
             {"Label5", "or 2007."}},
            Closing())},
      {"TOPENOFFICEsettingsDLG", "OPENOFFICE parser settings...",
       With({{"CheckBox1", "Use OpenOffice native PDF export (faster)"},
             {"CheckBox2", "Export Bookmarks"},
             {"ComboBox1", "- visible bookmark levels:", With0({"All"}, Numbers(1, 10))},
             {"CheckBox5", "Export Bookmarks As Named Destinations"},
             {"CheckBox3", "Export Notes"},
             {"CheckBox4", "Export Notes Pages"},
             {"CheckBox6", "Convert document references to PDF targets"},
             {"CheckBox7", "Export URLs relative to file system"},
             {"CheckBox8", "Export Form Fields  -  export format:"},
             {"ComboBox2", "", {"FDF", "PDF", "HTML", "XML"}}},
            Closing())},
      {"TWORDPERFECTsettingsDLG", "WORDPERFECT parser settings...",
       With({{"CheckBox1", "Use WordPerfect native PDF export (faster)"}, {"CheckBox2", "Disable PerfectScript Macros"}},
            Closing("Deafults..."))},
      {"TDesignReviewSettingsDLG", "DESIGNREVIEW parser settings...",
       With({{"ComboBox1", "Convert:", {"Default view", "All layouts", "Model space", "Specific layout:"}},
             {"TntEdit1", ""},
             {"ComboBox2", "Paper size:", papers143}},
            Closing())},
      {"TCORELDRAWsettingsDLG", "CORELDRAW parser settings...",
       With({{"ComboBox1", "PDF preset:",
              {"Web", "Prepress", "Editing", "Document Distribution", "Archiving (CMYK)", "Archiving (RGB)"}},
             {"CheckBox2", "Generate hyperlinks"},
             {"CheckBox3", "Generate bookmarks"},
             {"CheckBox5", "Crop marks"},
             {"CheckBox6", "Registration marks"},
             {"CheckBox7", "File information"},
             {"CheckBox8", "Densitometer scales"},
             {"CheckBox16", "Use Separation Color Profile"},
             {"CheckBox1", "Convert TrueType fonts into Type 1 fonts"},
             {"CheckBox4", "Reuse CorelDRAW object - keep CorelDRAW in the memory (faster conversion)"}},
            Closing()),
       {" Include: "}},
      {"TILLUSTRATORsettingsDLG", "ILLUSTRATOR parser settings...",
       With({{"ComboBox1", "PDF preset:",
              {"[Smallest File Size]", "[Press Quality]", "[High Quality Print]", "[Illustrator Default]"}},
             {"CheckBox2", "Create PDF Layers from Top-Level Illustrator Layers"},
             {"CheckBox5", "Trim marks"},
             {"CheckBox6", "Registration marks"},
             {"CheckBox7", "Page information"},
             {"CheckBox8", "Color bars"},
             {"CheckBox4", "Reuse Illustrator object - keep Illustrator in the memory for faster conversion"}},
            Closing()),
       {" Include: "}},
      {"TINDESIGNsettingsDLG", "INDESIGN parser settings...",
       With({{"ComboBox1", "PDF preset:", {"[Smallest File Size]", "[Press Quality]", "[High Quality Print]"}},
             {"CheckBox4", "Reuse InDesign object - keep InDesign in the memory for faster conversion"}},
            Closing())},
      {"TRTFTXTsettingsDLG", "RTFTXT parser settings...",
       With({{"SpinEdit1", "Content Scaling:"},
             {"ComboBox1", ".TXT file encoding:", TextEncodingItems()},
             {"BitBtn4", ".TXT Font Config..."}},
            With(With(PageControls(), MarginControls()), Closing())),
       {" Margins (inches) ", "%"}},
      {"TAUTOCADsettingsDLG", "AUTOCAD parser settings...",
       With({{"ComboBox1", "Convert:",
              {"Default View", "Model + All Layouts", "Model", "All Layouts", "Specific Layout:"}},
             {"TntEdit1", ""},
             {"CheckBox4", "Use AutoCAD native PDF export "}},
            Closing())},
      {"TXPSsettingsDLG", "XPS parser settings...",
       With({{"ComboBox1", "Parse using:", {"Microsoft XPS Viewer"}}, {"CheckBox1", "Convert custom page sizes"}},
            Closing("Deafults..."))},
  };
}

TEST_F(ParserDialogs, EverySettingsFormShowsItsControlsAsSpecified) {
  // The shared lists the tables name by reference.
  ASSERT_EQ(PaperNames().size(), 119u);
  // The names behind the page size lists are pinned at two positions, one near the start and one
  // at the end, since the tables take the list over without spelling it out.
  EXPECT_EQ(PaperNames()[9], "A4");
  EXPECT_EQ(PaperNames()[118], "PENV 10 ROTATED");
  const std::vector<FormText> texts = SettingsFormTexts();
  // Equal counts, together with each table entry being found below, reveal a form that was added
  // to the program without its texts here.
  ASSERT_EQ(texts.size(), ParserSettingsForms().size());
  for (const FormText& t : texts) {
    const SettingsForm* form = nullptr;
    // The class names are compared as strings. Comparing the two character pointers would tell
    // only whether they are the same object in memory.
    for (const SettingsForm* f : ParserSettingsForms())
      if (std::string(f->FormClass) == t.form) form = f;
    ASSERT_NE(form, nullptr) << t.form;
    config::TParserInfo entry = DefaultsOf(form->ParserID);
    OpenSettings(*form, entry, [&](TParserSettingsDLG& d) {
      ExpectFormText(d, t);
      // The check is done on the open dialog, which is then cancelled, so the entry does not
      // matter afterwards and the result of OpenSettings is not needed.
      Click(d, "BitBtn2");
    });
  }
  // The margins group of the RTF and text dialog has no note.
  config::TParserInfo rtf = DefaultsOf(config::ParserId("RTFTXT"));
  // The form table can only demand texts and not rule them out, so the missing note is checked
  // separately.
  OpenSettings(RTFTXTsettingsForm(), rtf, [](TParserSettingsDLG& d) {
    EXPECT_FALSE(ShowsText(d, kMarginTexts[1]));
    Click(d, "BitBtn2");
  });
}

// ".TXT Font Config..." hands the font dialog the entry's name, size,
// character set, colour and style (its four bits alone) and takes all five
// back on OK (the character set as one byte, the four style bits); a
// cancelled font dialog changes nothing.
TEST_F(ParserDialogs, TextFontConfigEditsTheWholeFont) {
  config::TParserInfo entry = DefaultsOf(config::ParserId("RTFTXT"));
  entry.RtfTxtConfig.FontName = "DejaVu Sans";
  entry.RtfTxtConfig.FontSize = 11;
  entry.RtfTxtConfig.FontCharSet = 204;
  entry.RtfTxtConfig.FontColor = 0x0000FF;
  // Holds one bit, 0x10, beyond the four that the font dialog deals with. It must not reach the
  // dialog, which should get 4 + 1 = 5.
  entry.RtfTxtConfig.FontStyle = 0x10 | 4 | 1;
  // The font as set up above is kept for the second part, because the first part overwrites the
  // entry.
  const config::TRtfTxtParserConfig loaded = entry.RtfTxtConfig;
  // Confirmed, then cancelled (the prompter has no second answer).
  prompter.TextFonts = {TextFontChoice{"Liberation Serif", 14, 0x1A2, 0x00FF00, 0x30 | 8 | 2}};
  // The font button is clicked twice in one session. The first click takes over the prepared font,
  // the second gets no answer and counts as cancelled, so the first choice must survive until OK.
  ASSERT_TRUE(OpenSettings(RTFTXTsettingsForm(), entry, [&](TParserSettingsDLG& d) {
    Click(d, "BitBtn4");
    Click(d, "BitBtn4");
    Click(d, "BitBtn1");
  }));
  ASSERT_EQ(prompter.Calls.size(), 2u);
  EXPECT_EQ(prompter.Calls[0].what, "PickTextFont");
  // The prompter notes name, size, character set, colour and style. The colour 0x0000FF reads as
  // 255, and of the style 0x15 the four low bits leave 5.
  EXPECT_EQ(prompter.Calls[0].text, "DejaVu Sans,11,204,255,5");
  // The second request starts from the font chosen in the first. Of the character set 0x1A2 only
  // the low byte 0xA2 is left, which is 162; the colour 0x00FF00 reads as 65280, and the style
  // 0x3A is cut down to 10.
  EXPECT_EQ(prompter.Calls[1].text, "Liberation Serif,14,162,65280,10");
  EXPECT_EQ(entry.RtfTxtConfig.FontName, "Liberation Serif");
  EXPECT_EQ(entry.RtfTxtConfig.FontSize, 14);
  EXPECT_EQ(entry.RtfTxtConfig.FontCharSet, 162);
  EXPECT_EQ(entry.RtfTxtConfig.FontColor, 0x00FF00);
  EXPECT_EQ(entry.RtfTxtConfig.FontStyle, 10);
  // Without the font dialog, OK stores the font as loaded (its style bits).
  config::TParserInfo kept = DefaultsOf(config::ParserId("RTFTXT"));
  kept.RtfTxtConfig = loaded;
  ASSERT_TRUE(OpenSettings(RTFTXTsettingsForm(), kept, [](TParserSettingsDLG& d) { Click(d, "BitBtn1"); }));
  EXPECT_EQ(kept.RtfTxtConfig.FontName, "DejaVu Sans");
  EXPECT_EQ(kept.RtfTxtConfig.FontCharSet, 204);
  EXPECT_EQ(kept.RtfTxtConfig.FontColor, 0x0000FF);
  // The extra style bit is dropped on OK even if the font dialog was never opened: 0x15 is stored
  // as 5.
  EXPECT_EQ(kept.RtfTxtConfig.FontStyle, 5);
}

// The font dialog shows the font it is given, a character set of no list
// entry as its number and a font this computer lacks by its name; what the
// user changes comes back on OK, nothing on Cancel, and no font name is
// refused.
TEST_F(ParserDialogs, TextFontDialogShowsAndGivesBackEveryPart) {
  struct Case {
    // The values stand for name, size, character set, colour and style. In the style, 1 is bold
    // and 2 is italic, while 4 and 8 belong to CheckBox2 and CheckBox1. The cases cover an
    // installed font, a family that should not exist, and a character set without a list entry.
    TextFontChoice initial;
    const char* style;
    const char* script;
  } cases[] = {
      {{"DejaVu Sans", 12, 204, 0x123456, 1 | 4}, "Bold", "Cyrillic"},
      {{"No Such Family", 400, 0, 0, 2 | 8}, "Italic", "Western"},
      {{"DejaVu Serif", 9, 99, 0xFFFFFF, 3}, "Bold Italic", "Character set 99"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.initial.Name);
    TTextFontDLG f(k.initial);
    f.show();
    EXPECT_EQ(f.ComboBox1->currentText().toStdString(), k.initial.Name);
    EXPECT_EQ(f.ComboBox2->currentText().toStdString(), k.style);
    EXPECT_EQ(f.ComboBox3->currentText().toStdString(), k.script);
    EXPECT_EQ(f.CheckBox2->isChecked(), (k.initial.Style & 4) != 0);
    EXPECT_EQ(f.CheckBox1->isChecked(), (k.initial.Style & 8) != 0);
    // With nothing changed, the dialog must give back what it was handed, down to the unknown
    // family name and the character set 99.
    EXPECT_EQ(f.Choice(), k.initial);
    f.reject();
  }
  TTextFontDLG f(cases[0].initial);
  f.show();
  tessatest::ExpectScreenshot(f, "TTextFontDLG");
  f.ComboBox1->setEditText("DejaVu Serif");
  f.ComboBox2->setCurrentText("Italic");
  f.SpinEdit1->setValue(30);
  // Clicks toggle, and the dialog starts with style 1 | 4. Choosing "Italic" replaces 1 by 2,
  // CheckBox1 adds 8 and CheckBox2 takes 4 away, which gives the expected 2 | 8.
  Click(f, "CheckBox1");
  Click(f, "CheckBox2");
  f.ComboBox3->setCurrentText("Greek");
  // The answer for the colour button has to be ready before the click, since the dialog asks for
  // the colour through the prompter.
  prompter.Colors = {0xABCDEF};
  Click(f, "Button3");
  // Forgets the colour request, so the one call expected further down can only be the message
  // about the missing font name.
  prompter.Calls.clear();
  Click(f, "Button1");
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_EQ(f.Choice(), (TextFontChoice{"DejaVu Serif", 30, 161, 0xABCDEF, 2 | 8}));

  TTextFontDLG unnamed(cases[0].initial);
  unnamed.show();
  // A name of blanks is the one that is turned away: the dialog shows its message and stays open.
  unnamed.ComboBox1->setEditText("  ");
  Click(unnamed, "Button1");
  ASSERT_EQ(prompter.Calls.size(), 1u);
  EXPECT_EQ(prompter.Calls[0].text, "Please choose a font from the list of fonts.");
  EXPECT_TRUE(unnamed.isVisible());
  unnamed.reject();

  // The program's own prompter asks through this dialog: OK gives the
  // choice back, Cancel nothing.
  SetPrompter(nullptr);
  // Two scripts are queued for the same form and are played in this order, so the first request is
  // confirmed with size 15 and the second is cancelled.
  scripts.On("TTextFontDLG", [](QDialog& d) {
    static_cast<TTextFontDLG&>(d).SpinEdit1->setValue(15);
    Click(d, "Button1");
  });
  scripts.On("TTextFontDLG", [](QDialog& d) { Click(d, "Button2"); });
  const auto confirmed = Prompt().PickTextFont(cases[0].initial);
  const auto cancelled = Prompt().PickTextFont(cases[0].initial);
  // The test's prompter goes back in place once both requests are done, so that later prompts are
  // recorded again and not shown as real dialogs.
  SetPrompter(&prompter);
  TextFontChoice expected = cases[0].initial;
  expected.Size = 15;
  EXPECT_EQ(confirmed, expected);
  EXPECT_FALSE(cancelled.has_value());
}

// The Script picked in the font dialog of ".TXT Font Config..." is saved in
// the folder file as the entry's FontCharSet, and shown again when the font
// dialog opens on the saved entry.
TEST_F(ParserDialogs, TheTextFontsScriptIsSavedAsItsCharacterSet) {
  GlobalWithAllKinds();
  // Without a test prompter the program's own one is used, which opens the real font dialog. The
  // scripts can then pick the Script there as a user would.
  SetPrompter(nullptr);
  std::string shown;
  // Three dialogs open inside one another: the entry editor, the settings dialog and the font
  // dialog. Each script opens the next one and presses its own OK after that has closed, so the
  // choice travels outward step by step until the editor saves it.
  scripts.On("TEditParserGlobalFrm", [](QDialog& d) {
    Click(d, "BitBtn3");
    Click(d, "BitBtn1");
  });
  scripts.On("TRTFTXTsettingsDLG", [](QDialog& d) {
    Click(d, "BitBtn4");
    Click(d, "BitBtn1");
  });
  scripts.On("TTextFontDLG", [](QDialog& d) {
    static_cast<TTextFontDLG&>(d).ComboBox3->setCurrentText("Greek");
    Click(d, "Button1");
  });
  OpenArgs args;
  args.ParserID = config::ParserId("RTFTXT");
  ASSERT_TRUE(OpenForm("TEditParserGlobalFrm", args));
  // Looks at the raw text of the file, which fixes the attribute's name and form. Reading it back
  // below would not notice if writer and reader both used another name.
  EXPECT_NE(kerneltest::ReadAll(DefaultFolderFile()).find("FontCharSet=\"161\""), std::string::npos);
  config::JobOptions read;
  config::ReadFolderConfig(DefaultFolderFile(), read);
  EXPECT_EQ(FindParser(read.aparsers, config::ParserId("RTFTXT"))->RtfTxtConfig.FontCharSet, 161);

  // Opened again on the saved entry, the font dialog shows the Script.
  config::TParserInfo saved = *FindParser(read.aparsers, config::ParserId("RTFTXT"));
  // Notes what the font dialog shows on the saved entry and then cancels. The text is kept in a
  // variable outside the script because the dialog is gone by the time it is checked.
  scripts.On("TTextFontDLG", [&shown](QDialog& d) {
    shown = static_cast<TTextFontDLG&>(d).ComboBox3->currentText().toStdString();
    Click(d, "Button2");
  });
  EXPECT_FALSE(OpenSettings(RTFTXTsettingsForm(), saved, [](TParserSettingsDLG& d) {
    Click(d, "BitBtn4");
    Click(d, "BitBtn2");
  }));
  // Put back before the last check, once no further font dialog is going to open.
  SetPrompter(&prompter);
  EXPECT_EQ(shown, "Greek");
}

TEST_F(ParserDialogs, ListAndEntryFormsShowTheirControlsAsSpecified) {
  // The controls that both entry editors share. The global editor has the thread count as well,
  // which the folder editor must not have at all.
  const std::vector<ControlText> entry = {{"Edit1", "Parser ID:"},
                                          {"SpinEdit2", "Thread timeout:"},
                                          {"CheckBox1", "Use static printer pool"},
                                          {"Memo1", "Description:"},
                                          {"BitBtn1", "OK"},
                                          {"BitBtn2", "Cancel"},
                                          {"BitBtn3", "Advanced Settings..."}};
  // The forms are checked without being shown, as captions and items must be there as soon as a
  // form has been created.
  TdocParsersDLG list(&port);
  ExpectFormText(list, {"TdocParsersDLG",
                        "Document Parsers...",
                        {{"ListView1", ""},
                         {"SpeedButton1", "Add..."},
                         {"SpeedButton2", "Edit..."},
                         {"SpeedButton3", "Delete"},
                         {"SpeedButton4", "Restore Defaults..."}}});
  TEditParserGlobalFrm global;
  ExpectFormText(global, {"TEditParserGlobalFrm", " Edit Parser Settings",
                          With({{"SpinEdit1", "Simultaneous Threads:"}}, entry), {"(seconds)"}});
  TEditParserFrm folder;
  ExpectFormText(folder, {"TEditParserFrm", " Edit Parser Settings", entry, {"(seconds)"}});
  EXPECT_EQ(folder.findChild<QWidget*>("SpinEdit1"), nullptr);  // no thread count
  TNewParser added;
  // The button names are the other way round here: BitBtn2 is OK and BitBtn1 is Cancel, unlike in
  // the entry editors. Scripts for this form have to click accordingly.
  ExpectFormText(added, {"TNewParser",
                         "Add New Parser",
                         {{"Edit1", "Parser &ID:"},
                          {"CheckBox1", "&Use Shell Print"},
                          {"Edit2", "&Description:"},
                          {"SpinEdit1", "&Simultaneous Threads:"},
                          {"Label3", "&Simultaneous Threads:"},
                          {"SpinEdit2", "&Thread Timeout:"},
                          {"Memo1", "&Parser Data:"},
                          {"BitBtn2", "OK"},
                          {"BitBtn1", "Cancel"}},
                         {"(seconds)"}});
  TParserConfigFrm threads;
  ExpectFormText(threads, {"TParserConfigFrm",
                           "Parser Config",
                           {{"Edit1", "Parser ID:"},
                            {"SpinEdit1", "Simultaneous &Threads:"},
                            {"BitBtn1", "OK"},
                            {"BitBtn2", "Cancel"},
                            {"BitBtn3", "De&faults..."},
                            {"Memo1",
                             "In Tessaline v6.x parser configuration is folder\n"
                             "dependent. To make changes in the main conversion\n"
                             "interface click Settings -> Folders -> Document Parsers and\n"
                             "select the parser you would like to modify."}}});
  THeadingEditDlg heading;
  ExpectFormText(heading, {"THeadingEditDlg",
                           "Edit Heading",
                           {{"Edit1", "Style:"},
                            {"ComboBox1", "Level:", Numbers(1, 10)},
                            {"CheckBox1", "Enabled"},
                            {"BitBtn1", "OK"},
                            {"BitBtn2", "Cancel"}}});
}

// The form for new parsers also edits existing custom ones. It must show the entry's values, keep
// the identifier fixed, and have the changes saved to the file by the list dialog that opened it.
TEST_F(ParserDialogs, CustomParserEditedFromTheListIsStoredAndReadBack) {
  config::JobOptions global = GlobalWithAllKinds();
  global.aparsers.push_back(MyTool());
  ASSERT_TRUE(SaveGlobalParsers(global));
  TdocParsersDLG f(&port);
  f.show();
  // Selected by its identifier, because EditSelected works on the current row.
  f.ListView1->setCurrentItem(f.ListView1->findItems("MYTOOL", Qt::MatchExactly).first());
  scripts.On("TNewParser", [](QDialog& d) {
    auto& n = static_cast<TNewParser&>(d);
    // Edit mode: the identifier is shown read-only with the entry's values.
    EXPECT_EQ(n.windowTitle(), " Edit Custom Parser");
    // The identifier can be read but not changed, so the edited values go back to the same entry.
    EXPECT_TRUE(n.Edit1->isReadOnly());
    EXPECT_EQ(n.Edit2->text(), "mine");
    EXPECT_EQ(n.SpinEdit1->value(), 2);
    EXPECT_EQ(n.SpinEdit2->value(), 30);
    EXPECT_EQ(n.Memo1->toPlainText(), "tool %1");
    n.Edit2->setText(" yours ");
    n.SpinEdit1->setValue(5);
    n.SpinEdit2->setValue(90);
    // The blanks are there on purpose. The command text must be stored exactly as typed, whereas
    // the blanks around the description are removed.
    n.Memo1->setPlainText(" other %1 ");
    Click(d, "BitBtn2");
  });
  f.EditSelected();
  f.hide();
  config::JobOptions read;
  config::ReadFolderConfig(DefaultFolderFile(), read);
  const config::TParserInfo* stored = FindParser(read.aparsers, config::ParserId("MYTOOL"));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->description, "yours");
  EXPECT_EQ(stored->threads, 5);
  EXPECT_EQ(stored->ParserTimeout, 90);
  EXPECT_EQ(stored->data, " other %1 ");
  EXPECT_FALSE(stored->UseStaticPrinterPool);
}

TEST_F(ParserDialogs, AddedCustomParserTakesOneRowInTheOpenList) {
  // The row goes in once, whatever the letter case of a row already there.
  QTreeWidget report;
  // The first column holds the identifier and the second the description.
  report.setColumnCount(2);
  QListWidget icons;
  // The result tells whether a row was added. A name that differs only in letter case counts as
  // present, and the existing row keeps its description. "TOOL2" shows that whole names are
  // compared and not their beginnings.
  EXPECT_TRUE(AddListItemOnce(report, "Tool", "first", {}));
  EXPECT_FALSE(AddListItemOnce(report, "TOOL", "second", {}));
  EXPECT_TRUE(AddListItemOnce(report, "TOOL2", "third", {}));
  ASSERT_EQ(report.topLevelItemCount(), 2);
  EXPECT_EQ(report.topLevelItem(0)->text(1), "first");
  // The same rule for the icon list, which has no second column and carries the description as a
  // tool tip.
  EXPECT_TRUE(AddListItemOnce(icons, "Tool", "first", {}));
  EXPECT_FALSE(AddListItemOnce(icons, "tool", "second", {}));
  ASSERT_EQ(icons.count(), 1);
  EXPECT_EQ(icons.item(0)->toolTip(), "first");
  // TNewParser adds its row to the list it was given.
  config::JobOptions job;
  TNewParser f;
  f.setWindowTitle(" Add Custom Parser");
  f.Table = &job.aparsers;
  // Given a list as well as a table, the form adds the new parser to both on OK, so the open list
  // shows it without being filled again.
  f.List = &report;
  f.show();
  f.Edit1->setText("NEWTOOL");
  f.Edit2->setText("new one");
  f.Memo1->setPlainText("run %1");
  Click(f, "BitBtn2");
  // Two rows were left from the first part, so the new one is the third and stands at index 2.
  ASSERT_EQ(report.topLevelItemCount(), 3);
  EXPECT_EQ(report.topLevelItem(2)->text(0), "NEWTOOL");
  EXPECT_EQ(report.topLevelItem(2)->text(1), "new one");
}

}  // namespace
}  // namespace dialogs

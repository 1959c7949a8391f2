// The folder editor's format rules, the hand-over of its working copy to
// the dialogs it opens by form name (stub openers here), its parser page,
// and the control tables of every form of the folder and mail dialogs.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "converter/config/ParserTable.h"
#include "converter/dialogs/AddEditEmailAccount.h"
#include "converter/dialogs/AddFolder.h"
#include "converter/dialogs/Editor.h"
#include "converter/dialogs/InputFldrs.h"
#include "converter/dialogs/NewFileAssoc.h"
#include "converter/dialogs/SMTPsettings.h"
#include "converter/dialogs/Shrinkwell.h"
#include "converter/dialogs/TEmailWatcherFRM.h"
#include "converter/dialogs/VarnelPDF.h"
#include "converter/dialogs/fileAssoc.h"
#include "converter/dialogs/tests/DialogsFixture.h"
#include "tests/support/QtTestSupport.h"

namespace dialogs {
namespace {

using dialogstest::Click;
using dialogstest::ExpectControls;

// Drives the folder editor through its widgets and handler methods, then reads the results from
// the widgets and from FolderJob, the working copy that the dialogs it opens also write to.
// Lambdas registered under a form name take the place of those dialogs, so a test sees exactly
// which arguments were handed over and can answer as the dialog would. The usual order is
// PrepareNew(), changes to FolderJob if a test needs its own entries, and show() where visibility
// or the lists matter. The last two tests are tables: the printer pool rule by parser id, and the
// names and captions of the controls of each form.
class FolderEditor : public dialogstest::Installation {};

// Sets each of the 14 entries in turn and works out the expected state from the entry's text, so
// the rules do not depend on its position. "PRINTER" hides BitBtn4 and BitBtn8, disables TntEdit2
// and CheckBox2 and keeps PrinterBox; "SEND VIA FAX" disables the same two but shows BitBtn4 and
// hides PrinterBox.
TEST_F(FolderEditor, FormatChangeRulesForEveryEntry) {
  TAddFolderForm f(&port);
  f.PrepareNew();
  // isVisible() is true only when the parents are shown too, so without this every visibility
  // check that expects true would fail.
  f.show();
  // Stops the test if an entry is added or removed: the loop bound below and the fixed indexes in
  // the other tests rest on this number and order.
  ASSERT_EQ(f.OutputFormatBox->count(), 14);
  for (int i = 0; i < 14; ++i) {
    f.OutputFormatBox->setCurrentIndex(i);
    // Called directly because setCurrentIndex() signals nothing when the index is already current;
    // this way the rules run for each entry whatever was selected before.
    f.OutputFormatBoxChange();
    const std::string entry = f.OutputFormatBox->currentText().toStdString();
    const bool paper = entry == "PRINTER" || entry == "SEND VIA FAX";
    EXPECT_EQ(f.BitBtn8->isVisible(), entry == "PDF") << entry;
    EXPECT_EQ(f.BitBtn4->isVisible(), entry != "PostScript" && entry != "EPS" && entry != "PRINTER") << entry;
    EXPECT_EQ(f.TntEdit2->isEnabled(), !paper) << entry;
    EXPECT_EQ(f.CheckBox2->isEnabled(), !paper) << entry;
    EXPECT_EQ(f.PrinterBox->isVisible(), entry != "SEND VIA FAX") << entry;
  }
  // The loop ends on entry 13, so the form is put back to entry 1 and its rules are applied again
  // before the picture is compared.
  f.OutputFormatBox->setCurrentIndex(1);
  f.OutputFormatBoxChange();
  tessatest::ExpectScreenshot(f, "TAddFolderForm");
  f.hide();
}

// Checks the hand-over in both directions: the stub records what it was given, then writes into
// the job, and the test looks for that write in FolderJob.
TEST_F(FolderEditor, OpenedDialogsGetTheWorkingCopyByFormName) {
  // The job and owner are kept as pointers, not copies, so the test can compare them with the
  // form's own addresses. They are compared only while the form is alive.
  struct Opened {
    std::string form, caption, format;
    config::JobOptions* job = nullptr;
    QWidget* owner = nullptr;
  };
  std::vector<Opened> opened;
  // The inner lambda copies the form name because it outlives this call, and the argument may be a
  // temporary made from the table's text. The list is captured by reference so that all stubs
  // write to the same one.
  auto stub = [&](const std::string& form) {
    RegisterOpener(form, [&opened, form](OpenArgs& args) {
      opened.push_back({form, args.Caption,
                        Control<QComboBox>(*args.Owner, "OutputFormatBox")->currentText().toStdString(), args.Job,
                        args.Owner});
      // A marker value written through the pointer: it can reach FolderJob only if the opener was
      // given the working copy.
      args.Job->JPGQuality = 33;
      return true;
    });
  };
  // Every format dialog but the fax dialog, which no one registers here.
  for (const OutputFormatEntry& e : OutputFormats())
    if (std::string(e.Form) != "TFaxSettingsFrm") stub(e.Form);
  // The stamps dialog is asked for by OpenStamps() and not through the selected format, so it
  // needs a stub of its own.
  stub("TForm9");
  TAddFolderForm f(&port);
  f.PrepareNew();
  struct Case {
    int index;
    const char* form;
    const char* caption;
  };
  // Entries 5 and 9 share TImageDLG, so the form name alone does not prove the right choice; the
  // caption does. It is a blank, the entry's text and " - Output Settings...", so entry 4 gives "
  // TIFF (FAX optimized) - Output Settings...".
  const Case cases[] = {
      {5, "TImageDLG", " JPEG - Output Settings..."},
      {4, "TTiffDLG", " TIFF (FAX optimized) - Output Settings..."},
      {9, "TImageDLG", " PCL-XL - Output Settings..."},
      {11, "TPostScriptSettingsDLG", " EPS - Output Settings..."},
      {12, "TPrinterSettingsFrm", " PRINTER - Output Settings..."},
      {1, "TPdfAdvDLG", " PDF - Output Settings..."},
  };
  for (const Case& c : cases) {
    f.OutputFormatBox->setCurrentIndex(c.index);
    f.OutputFormatBoxChange();
    // Clears the marker left by the previous pass; otherwise the 33 from the first case would
    // satisfy the check in all later ones.
    f.FolderJob.JPGQuality = 0;
    opened.clear();
    f.OpenOutputSettings();
    ASSERT_EQ(opened.size(), 1u) << c.form;
    EXPECT_EQ(opened[0].form, c.form);
    EXPECT_EQ(opened[0].caption, c.caption);
    EXPECT_EQ(opened[0].format, f.OutputFormatBox->currentText().toStdString());
    // Compares addresses: an equal copy would not do, since the dialog's edits would then have to
    // be carried back.
    EXPECT_EQ(opened[0].job, &f.FolderJob);
    EXPECT_EQ(opened[0].owner, &f);
    EXPECT_EQ(f.FolderJob.JPGQuality, 33);
  }
  opened.clear();
  f.OpenStamps();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].form, "TForm9");
  EXPECT_EQ(opened[0].job, &f.FolderJob);
  // A dialog no one registered: nothing opens, nothing changes.
  f.OutputFormatBox->setCurrentIndex(13);
  f.OutputFormatBoxChange();
  opened.clear();
  // Taken after the format change, which may itself alter the job, so the comparison covers only
  // what OpenOutputSettings() does.
  const config::JobOptions before = f.FolderJob;
  f.OpenOutputSettings();
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(f.FolderJob, before);
}

// Follows three entries through Edit, Add and Delete. PSPDF and RTFTXT are built-in kinds and
// MYTOOL is a custom one, and the page treats the two sorts differently in both editing and
// deleting.
TEST_F(FolderEditor, ParserPageHandsEntriesToTheParserEditors) {
  TAddFolderForm f(&port);
  f.PrepareNew();
  // Leaves just the three entries below, put in place after PrepareNew() and before show(), so
  // that the list the test selects from can show them.
  f.FolderJob.aparsers.clear();
  for (const char* id : {"PSPDF", "RTFTXT", "MYTOOL"}) {
    config::TParserInfo p;
    p.ParserID = config::ParserId(id);
    p.enabled = true;
    p.description = std::string("about ") + id;
    // Differs from the 60 that a newly added parser starts with, so the recorded timeout tells an
    // existing entry from a new one.
    p.ParserTimeout = 90;
    f.FolderJob.aparsers.push_back(p);
  }
  f.show();
  std::vector<std::string> seen;
  // Returning false, as a cancelled dialog would, leaves the entry alone. The last word recorded
  // is "job" only when the pointer is that of the working copy.
  RegisterOpener("TEditParserFrm", [&](OpenArgs& args) {
    seen.push_back("TEditParserFrm " + args.ParserID.Text() + " " + args.Parser->description + " " +
                   std::to_string(args.Parser->ParserTimeout) + " " + (args.Job == &f.FolderJob ? "job" : "?"));
    return false;
  });
  // The caption brings its own leading blank, which is why none is added after the form name.
  RegisterOpener("TNewParser", [&](OpenArgs& args) {
    seen.push_back("TNewParser" + args.Caption + " " + args.ParserID.Text() + " " + std::to_string(args.Parser->threads) +
                   " " + std::to_string(args.Parser->ParserTimeout));
    // An empty ParserID is how the Add button's request differs from Edit. The stub then does the
    // dialog's work itself: it copies the proposed entry, names it and appends it to the job.
    if (args.ParserID.empty()) {
      config::TParserInfo added = *args.Parser;
      added.ParserID = config::ParserId("ADDED");
      added.enabled = true;
      args.Job->aparsers.push_back(added);
      // The added entry's row goes into the list it was handed.
      EXPECT_EQ(args.List, f.ListView1);
      if (args.List) AddListItemOnce(*args.List, "ADDED", "", {});
    }
    return true;
  });
  auto select = [&](const char* id) { dialogstest::Select(*f.ListView1, id); };
  select("RTFTXT");
  // The same button leads to two editors: the built-in RTFTXT goes to TEditParserFrm, while MYTOOL
  // goes to TNewParser with the edit caption.
  Click(f, "SpeedButton10");
  select("MYTOOL");
  Click(f, "SpeedButton10");
  // MYTOOL was the last row selected, yet Add must hand over an empty id and fresh values, not
  // those of that row.
  Click(f, "SpeedButton9");
  // The third line has two blanks before "1 60" because the empty id stands between them. MYTOOL
  // shows 0 threads since the test never sets that field.
  EXPECT_EQ(seen, (std::vector<std::string>{"TEditParserFrm RTFTXT about RTFTXT 90 job",
                                            "TNewParser Edit Custom Parser MYTOOL 0 90",
                                            "TNewParser Add Custom Parser  1 60"}));
  // Exactly one row: the stub has already added it, so the editor must not add a second one after
  // the opener returns true.
  EXPECT_EQ(f.ListView1->findItems("ADDED", Qt::MatchExactly).size(), 1);

  select("PSPDF");
  EXPECT_FALSE(f.SpeedButton11->isEnabled());
  // One yes for each of the two deletions below.
  prompter.Answers = {true, true};
  select("RTFTXT");
  Click(f, "SpeedButton11");
  select("MYTOOL");
  Click(f, "SpeedButton11");
  // Searches afresh on each call, because an erase from the vector would invalidate an iterator
  // kept from before.
  auto find = [&](const char* id) {
    return std::find_if(f.FolderJob.aparsers.begin(), f.FolderJob.aparsers.end(),
                        [&](const config::TParserInfo& p) { return p.ParserID == config::ParserId(id); });
  };
  // An assertion and not an expectation, since the next line dereferences the result and must not
  // do so at the end of the list.
  ASSERT_NE(find("RTFTXT"), f.FolderJob.aparsers.end());
  EXPECT_FALSE(find("RTFTXT")->enabled);  // a built-in kind is only switched off
  EXPECT_EQ(find("MYTOOL"), f.FolderJob.aparsers.end());
  // The row goes although the entry stays in the job, so the list and aparsers may differ after a
  // built-in kind is deleted.
  EXPECT_EQ(f.ListView1->findItems("RTFTXT", Qt::MatchExactly).size(), 0);
  f.hide();

  // Without per-folder configuration the two pages are not offered.
  config::ProgramSettingsRec s = *config::Settings();
  s.FolderSpecificConfig = false;
  // Published while the form is hidden, so the show() that follows is the first one under the new
  // setting.
  config::PublishSettings(s);
  f.show();
  // Pages 2 and 3 are "Document Parsers " and "File Associations "; page 4, "Advanced Settings ",
  // must keep its place and stay visible.
  EXPECT_FALSE(f.Pages->isTabVisible(2));
  EXPECT_FALSE(f.Pages->isTabVisible(3));
  EXPECT_TRUE(f.Pages->isTabVisible(4));
  f.hide();
}

// Needs no installation, as the rule is asked for by parser id alone.
TEST(PrinterPool, RuleByKind) {
  struct Row {
    const char* id;
    bool shown, fromEntry, advanced;
  };
  // Four patterns, two ids each. AUTOCAD, for example, takes its value from the entry without
  // showing the box, while LOTUS123 shows the box but neither takes the value from the entry nor
  // offers the advanced part.
  const Row rows[] = {{"PSPDF", false, false, true},     {"EMAIL", false, false, true},
                      {"AUTOCAD", false, true, true},    {"XPS", false, true, true},
                      {"LOTUS123", true, false, false},  {"SOLIDWORKS", true, false, false},
                      {"WORD", true, true, true},        {"EXCEL", true, true, true}};
  for (const Row& r : rows) {
    const PrinterPoolRule rule = PrinterPoolRuleOf(config::ParserId(r.id));
    EXPECT_EQ(rule.BoxShown, r.shown) << r.id;
    EXPECT_EQ(rule.BoxFromEntry, r.fromEntry) << r.id;
    EXPECT_EQ(rule.AdvancedShown, r.advanced) << r.id;
  }
}

// ---- the control tables ----
TEST_F(FolderEditor, EveryFormCarriesItsNamesAndCaptions) {
  TAddFolderForm folder(&port);
  // Pairs of object name and caption. The name is what tells CheckBox2, CheckBox3 and CheckBox4
  // apart, as all three carry the same text.
  ExpectControls(folder, {{"GroupBox1", " Folder to scan: "},
                          {"CheckBox1", "Process Subfolders"},
                          {"CheckBox5", "Delete empty subfolders"},
                          {"CheckBox6", "Process All Files in the input folder"},
                          {"GroupBox2", " Destination (Output) folder: "},
                          {"CheckBox2", "Copy \"Folder to scan\" structure"},
                          {"CheckBox8", "Keep original file extension in the output file name"},
                          {"GroupBox3", " Error folder: "},
                          {"CheckBox3", "Copy \"Folder to scan\" structure"},
                          {"GroupBox4", " Folder for original files: "},
                          {"CheckBox4", "Copy \"Folder to scan\" structure"},
                          {"BitBtn3", "Output Settings..."},
                          {"BitBtn4", "Watermark / Stationery"},
                          {"BitBtn8", "VarnelPDF addins..."},
                          {"BitBtn2", "Launch Script Editor"},
                          {"CheckBox7", "Allow Script to interact with desktop"},
                          {"SpeedButton9", "Add..."},
                          {"SpeedButton10", "Edit..."},
                          {"SpeedButton11", "Delete"},
                          {"SpeedButton12", "Restore Defaults..."},
                          {"SpeedButton6", "Add..."},
                          {"SpeedButton7", "Edit..."},
                          {"SpeedButton8", "Delete"},
                          {"SpeedButton5", "Restore Defaults..."},
                          {"BitBtn1", "Apply"},
                          {"BitBtn5", "Cancel"},
                          {"BitBtn6", "Export..."},
                          {"BitBtn7", "Import..."}});
  // The trailing blanks are part of the tab texts and are compared exactly.
  const QStringList pages = {"General Settings ", "Scripting ", "Document Parsers ", "File Associations ",
                             "Advanced Settings "};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(folder.Pages->tabText(i), pages[i]);
  TInputFldrsForm list(&port);
  EXPECT_EQ(list.windowTitle(), " Input Folder(s)");
  ExpectControls(list, {{"SpeedButton1", "Add Folder"},
                        {"SpeedButton2", "Edit Settings"},
                        {"SpeedButton3", "Delete Folder"},
                        {"SpeedButton4", "Scheduler"},
                        {"SpeedButton5", "Pause"}});
  EXPECT_EQ(list.TntListView1->headerItem()->text(0), "Folder to scan");
  EXPECT_EQ(list.TntListView1->columnWidth(0), 465);
  EXPECT_EQ(list.TntListView1->columnWidth(1), 95);
  TfileAssocDLG assoc;
  ExpectControls(assoc, {{"SpeedButton1", "Add..."},
                         {"SpeedButton2", "Edit..."},
                         {"SpeedButton3", "Delete"},
                         {"SpeedButton4", "Restore Defaults..."}});
  // This and the other values passed to the forms below are declared before the forms that use
  // them, so they are destroyed after them and outlive any reference a form keeps.
  config::JobOptions job;
  int index = -1;
  TAddFileAssocForm editor(job, index);
  ExpectControls(editor, {{"Label4", "Open As:"}, {"BitBtn1", "OK"}, {"BitBtn2", "Cancel"}});
  TTxtEditor script;
  ExpectControls(script, {{"Button1", "Save"}, {"Button2", "Save As"}, {"Button3", "Close"}});
  TVarnelPDFDLG addins(job);
  ExpectControls(addins, {{"CheckBox1", "Compress output PDF using Shrinkwell"},
                          {"BitBtn3", "configure"},
                          {"CheckBox2", "Sign output PDF using Sealmark"},
                          {"BitBtn4", "configure"},
                          {"BitBtn1", "OK"},
                          {"BitBtn2", "Cancel"}});
  config::TCompressSettings compress;
  TShrinkwellFRM shrink(compress);
  EXPECT_EQ(shrink.windowTitle(), " Shrinkwell Settings...");
  // The ampersands mark keyboard mnemonics and belong to the text a button reports, so moving one
  // to another letter changes the expected caption.
  ExpectControls(shrink, {{"CheckBox11", "Create Object &Streams (VERY SLOW!!!)"},
                          {"CheckBox13", "&Bookmarks"},
                          {"CheckBox12", "Text &Annotations"},
                          {"CheckBox14", "PDF fo&rms"},
                          {"CheckBox17", "PDF La&yers"},
                          {"CheckBox15", "Page &Labels"},
                          {"CheckBox18", "Article &Threads"}});
  std::vector<kernel::EmailAccount> accounts;
  // The list is empty, so -1 cannot refer to an existing account.
  TEmailAccountInfo account(accounts, -1);
  EXPECT_EQ(account.windowTitle(), "Email Account Info");
  ExpectControls(account, {{"CheckBox1", "Email converted file(s) back"},
                           {"BitBtn3", "SMTP Settings..."},
                           {"CheckBox2", "Leave a copy of message(s) on the server"}});
  kernel::EmailAccount outgoing;
  TSMTPsettingsDLG smtp(outgoing);
  ExpectControls(smtp, {{"GroupBox1", " Recipient Info"},
                        {"CheckBox2", "Send also to \"CC\" recipients"},
                        {"GroupBox2", " Outgoing SMTP Server Info "},
                        {"CheckBox1", "This server requires authentication"}});
  TEmailWatcherFRM mail;
  ExpectControls(mail, {{"SpeedButton1", "Add Account"},
                        {"SpeedButton2", "Edit Account"},
                        {"SpeedButton3", "Delete Account"},
                        {"SpeedButton4", "Scheduler"},
                        {"SpeedButton5", "Pause"},
                        {"BitBtn1", "Apply settings"}});
}

}  // namespace
}  // namespace dialogs

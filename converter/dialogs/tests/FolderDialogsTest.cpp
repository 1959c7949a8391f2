// The folder list and the folder editor on an installation of their own,
// driven as an administrator would: every saving action is checked in the
// real folder files and in the reload requests a listening box receives.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "converter/config/FolderConfig.h"
#include "converter/config/Messenger.h"
#include "converter/config/ProgramSettings.h"
#include "converter/dialogs/AddFolder.h"
#include "converter/dialogs/InputFldrs.h"
#include "converter/dialogs/tests/DialogsFixture.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/Log.h"
#include "converter/kernel/MainBlock.h"
#include "tests/support/QtTestSupport.h"

namespace dialogs {
namespace {

using dialogstest::Click;
using dialogstest::ExpectValidXml;
using dialogstest::Select;
using dialogstest::Installation;
using kerneltest::ReadAll;
using kerneltest::WriteAll;

// The fixture base supplies the port, the scripts, the prompter, the reload counter and the folder
// helpers. googletest names a suite after its fixture class, so each group of tests here derives a
// class of its own.
class Folders : public Installation {};

TEST_F(Folders, AddEditPauseScheduleAndDeleteLeaveValidFiles) {
  const std::string in = Folder("two/IN/"), out = Folder("two/OUT/"), err = Folder("two/ERR/"),
                    orig = Folder("two/ORIG/");
  TInputFldrsForm list(&port);
  port.FillInputFolderList(*list.TntListView1);
  list.show();

  // Add, with every setting the editor carries.
  scripts.On("TAddFolderForm", [&](QDialog& d) {
    // The script is registered under the name of this form, which is what makes the cast to its
    // class valid.
    auto& f = static_cast<TAddFolderForm&>(d);
    f.TntEdit1->setText(QString::fromStdString(in));
    f.TntEdit2->setText(QString::fromStdString(out));
    f.TntEdit3->setText(QString::fromStdString(Folder("two/ERR")));  // the "/" is added
    f.TntEdit4->setText(QString::fromStdString(orig));
    for (QCheckBox* c : {f.CheckBox1, f.CheckBox2, f.CheckBox3, f.CheckBox4, f.CheckBox5, f.CheckBox6, f.CheckBox8})
      c->setChecked(true);
    // Index 3 is the entry shown as TIFF and stored as TIF, as the checks further down confirm.
    // The index is set before the change handler is called.
    f.OutputFormatBox->setCurrentIndex(3);
    f.OutputFormatBoxChange();
    f.ComboBox1->setCurrentIndex(1);
    f.SpinEdit1->setValue(2500);
    f.TntEdit5->setText("/opt/scripts/job.js");
    // Kept out of the loop above because it belongs to the script settings: it is stored as
    // scriptAllowUI, while the others are the folder's processing flags.
    f.CheckBox7->setChecked(true);
    f.ComboBox2->setCurrentIndex(2);
    f.SpinEdit2->setValue(7);
    // The stamp names are written straight into the editor's working record, which BitBtn1 saves
    // together with the contents of the controls. The delete step at the end relies on them.
    f.FolderJob.StampFile = "two.stamp";
    f.FolderJob.UIStampFile = "two.ui";
    Click(d, "BitBtn1");
  });
  Click(list, "SpeedButton1");
  // The count of reload requests runs on through the whole test, so each saving action is expected
  // to raise it by exactly one.
  EXPECT_EQ(reloads->Await(1), 1);
  // EntryOf looks a folder up by its path, and an empty ID means that it has no entry. The ID also
  // names the folder's own configuration file, so the test cannot go on without it.
  const config::inFolderID entry = EntryOf(in);
  ASSERT_FALSE(entry.ID.empty());
  ExpectValidXml(config::InputFolderListFileName());
  config::JobOptions back = ReadBack(entry.ID);
  EXPECT_EQ(back.InputFolder, in);
  EXPECT_EQ(back.OutputFolder, out);
  EXPECT_EQ(back.ErrorFolder, err);
  EXPECT_EQ(back.OrigFolder, orig);
  EXPECT_TRUE(back.ProcessSubfolders && back.KDF && back.KEF && back.KOF && back.DeleteEmptySubfolders &&
              back.ProcessAllFiles && back.KOFE);
  EXPECT_EQ(back.JobType.Text(), "TIF");
  EXPECT_EQ(back.scriptLang, "JavaScript");
  EXPECT_EQ(back.scriptTimeOut, 2500);
  EXPECT_EQ(back.scriptSrc, "/opt/scripts/job.js");
  EXPECT_TRUE(back.scriptAllowUI);
  EXPECT_EQ(back.sortOrder, 2);
  EXPECT_EQ(back.filesToList, 7);
  EXPECT_EQ(back.StampFile, "two.stamp");
  // The list is not refilled by the test after the click, so the new row has to come from the add
  // action itself.
  ASSERT_NE(list.TntListView1->findItems(QString::fromStdString(in), Qt::MatchExactly).size(), 0);

  // Edit: the controls show what was saved; one change goes back.
  Select(*list.TntListView1, in);
  EXPECT_TRUE(list.SpeedButton3->isVisibleTo(&list));
  scripts.On("TAddFolderForm", [&](QDialog& d) {
    auto& f = static_cast<TAddFolderForm&>(d);
    // The folder to scan is fixed once the entry exists; only a new folder may choose it.
    EXPECT_FALSE(f.TntEdit1->isEnabled());
    EXPECT_EQ(f.TntEdit3->text().toStdString(), err);
    EXPECT_EQ(f.OutputFormatBox->currentText(), "TIFF");
    EXPECT_EQ(f.ComboBox1->currentIndex(), 1);
    EXPECT_EQ(f.SpinEdit2->value(), 7);
    EXPECT_TRUE(f.CheckBox8->isChecked());
    // This is the one change of the edit. The file count 7 is checked again after saving, to show
    // that untouched settings survive.
    f.CheckBox6->setChecked(false);
    Click(d, "BitBtn1");
  });
  Click(list, "SpeedButton2");
  EXPECT_EQ(reloads->Await(2), 2);
  EXPECT_FALSE(ReadBack(entry.ID).ProcessAllFiles);
  EXPECT_EQ(ReadBack(entry.ID).filesToList, 7);

  // Pause, schedule (which resumes as scheduled), pause and resume again.
  struct Step {
    const char* button;
    bool scheduleOn;
    int state;
    const char* pauseCaption;
  };
  // The order matters, as each step starts from the state the last one left. Pausing a scheduled
  // folder keeps its schedule enabled, so the fourth step resumes to 2 and not to 0. Only
  // switching the schedule off in the last step leads back to 0.
  const Step steps[] = {{"SpeedButton5", false, 1, "Resume"},
                        {"SpeedButton4", true, 2, "Pause"},
                        {"SpeedButton5", true, 1, "Resume"},
                        {"SpeedButton5", true, 2, "Pause"},
                        {"SpeedButton4", false, 0, "Pause"}};
  int expectedReloads = 2;
  for (const Step& s : steps) {
    if (std::string(s.button) == "SpeedButton4")
      scripts.On("TSchedulerDLG", [&](QDialog& d) {
        // A click toggles the main switch: it goes on in the second step and off in the fifth.
        // Monday is ticked only on the way on, so that the schedule has a day.
        Click(d, "CheckBox8");
        if (s.scheduleOn) Click(d, "CheckBox1");
        Click(d, "dxButton2");
      });
    // The buttons act on the selected row, so the row is selected again before each click.
    Select(*list.TntListView1, in);
    Click(list, s.button);
    ++expectedReloads;
    EXPECT_EQ(reloads->Await(expectedReloads), expectedReloads) << s.button;
    const config::JobOptions now = ReadBack(entry.ID);
    EXPECT_EQ(now.InputFolderStatus, s.state) << s.button;
    EXPECT_EQ(now.Schedule.Enabled, s.scheduleOn) << s.button;
    EXPECT_EQ(list.SpeedButton5->text().toStdString(), s.pauseCaption) << s.button;
    ExpectValidXml(config::FolderConfigFileName(entry.ID));
  }

  // Delete: the folder file, both stamp files and the list entry go; a
  // stamp name that is a path leads nowhere.
  const std::string stamps = root.path + "configs/stamps/";
  std::filesystem::create_directories(stamps);
  // These are the names the first script put into the record. They have since been through an edit
  // and five saves, and deleting can find the files only if the names are still there.
  WriteAll(stamps + "two.stamp", "s");
  WriteAll(stamps + "two.ui", "u");
  // Yes to the question that comes before a folder is deleted.
  prompter.Answers = {true};
  Select(*list.TntListView1, in);
  Click(list, "SpeedButton3");
  // The eighth request: one for adding, one for editing, five for the steps and this one.
  ++expectedReloads;
  EXPECT_EQ(reloads->Await(expectedReloads), expectedReloads);
  EXPECT_FALSE(platform::fs::FileExists(config::FolderConfigFileName(entry.ID)));
  EXPECT_FALSE(platform::fs::FileExists(stamps + "two.stamp"));
  EXPECT_FALSE(platform::fs::FileExists(stamps + "two.ui"));
  EXPECT_EQ(ReadAll(config::InputFolderListFileName()).find(in), std::string::npos);
  ExpectValidXml(config::InputFolderListFileName());
  EXPECT_TRUE(EntryOf(in).ID.empty());
  tessatest::ExpectScreenshot(list, "TInputFldrsForm");
  list.hide();
}

TEST_F(Folders, DeleteRemovesOnlyBareStampNames) {
  const std::string in = Folder("three/IN/");
  const std::string outside = root.path + "configs/outside.txt";
  WriteAll(outside, "keep");
  std::filesystem::create_directories(root.path + "configs/stamps");
  config::JobOptions job = AddFolderDirectly(in);
  // Seen from configs/stamps this path leads to configs/outside.txt, and the ".." below to the
  // configs folder itself. Neither is a bare file name, so deleting the folder must leave both
  // targets alone.
  job.StampFile = "../outside.txt";
  job.UIStampFile = "..";
  ASSERT_TRUE(config::SaveFolderConfigByID(job));
  // The record is changed in the published list as well as in its file, so both hold the same
  // stamp names when the folder is deleted. The folder just added is the last one in the list.
  config::UpdateFolderList([&](config::FolderListRec& l) { l.FolderSettings.back() = job; });
  TInputFldrsForm list(&port);
  port.FillInputFolderList(*list.TntListView1);
  prompter.Answers = {true};
  Select(*list.TntListView1, in);
  list.DeleteFolder();
  // The entry must be gone; otherwise the untouched files below would prove nothing, since the
  // deletion might not have run at all.
  EXPECT_TRUE(EntryOf(in).ID.empty());
  EXPECT_EQ(ReadAll(outside), "keep");
  EXPECT_TRUE(std::filesystem::is_directory(root.path + "configs/stamps"));
}

TEST_F(Folders, TheDefaultFolderCanOnlyBeEdited) {
  TInputFldrsForm list(&port);
  port.FillInputFolderList(*list.TntListView1);
  list.show();
  const std::string def = config::FolderList()->DefaultFolderSettings.InputFolder;
  Select(*list.TntListView1, def);
  EXPECT_TRUE(list.SpeedButton2->isVisible());
  // Deleting, scheduling and pausing are not offered for the default folder; editing, checked
  // above, is the only one of the four that is.
  for (QPushButton* b : {list.SpeedButton3, list.SpeedButton4, list.SpeedButton5}) EXPECT_FALSE(b->isVisible());
  const std::string before = ReadAll(config::InputFolderListFileName());
  // The methods are called directly, past the hidden buttons, to show that each refuses the
  // default folder by itself: no question, no write and no reload.
  list.DeleteFolder();
  list.PauseFolder();
  list.ScheduleFolder();
  EXPECT_EQ(ReadAll(config::InputFolderListFileName()), before);
  EXPECT_TRUE(prompter.Calls.empty());
  EXPECT_EQ(reloads->Await(0), 0);
  // Without a selected row there is nothing to act on, so even the edit button goes.
  list.TntListView1->clearSelection();
  for (QPushButton* b : {list.SpeedButton2, list.SpeedButton3}) EXPECT_FALSE(b->isVisible());
  list.hide();
}

TEST_F(Folders, LongPathsAreCutAtTheirColumnWithoutAnEllipsis) {
  const QFontMetrics metrics(QApplication::font());
  const QString path = QString("/srv/") + QString("x").repeated(400) + "/IN/";
  const QString cut = FolderListView::CutToWidth(path, metrics, 463);
  EXPECT_LE(metrics.horizontalAdvance(cut), 463);
  // Together with the check above this means the longest beginning that fits: one more character
  // would pass the 463 pixels. The path is a long run of x, so the next character at the cut is an
  // x too.
  EXPECT_GT(metrics.horizontalAdvance(cut + "x"), 463);
  EXPECT_TRUE(path.startsWith(cut));
  EXPECT_FALSE(cut.contains(QChar(0x2026)));
}

}  // namespace
}  // namespace dialogs

namespace dialogs {
namespace {

using dialogstest::Click;
using kerneltest::ReadAll;

// Two records as their folder files show them, for a readable difference.
void ExpectSameRecord(const config::JobOptions& a, const config::JobOptions& b, const std::string& folder) {
  // Both files go into the given folder under fixed names, so each call overwrites those of the
  // last. Equal records give files without a difference, and when they differ the output names the
  // lines.
  config::WriteFolderConfig(folder + "a.cfg", a);
  config::WriteFolderConfig(folder + "b.cfg", b);
  const auto diff = tessatest::Run({"/usr/bin/diff", folder + "a.cfg", folder + "b.cfg"});
  EXPECT_EQ(diff.output, "");
  // Compared once more in memory, since a field that is not written to the file would not show in
  // the difference.
  EXPECT_TRUE(a == b);
}

// Every file of the configuration folder with its bytes.
std::map<std::string, std::string> ConfigFiles(const std::string& root) {
  std::map<std::string, std::string> files;
  // Only plain files directly inside configs are taken; subfolders such as stamps, and a folder
  // standing where a file should be, do not appear in the map.
  for (const auto& e : std::filesystem::directory_iterator(root + "configs/"))
    if (e.is_regular_file()) files[e.path().filename().string()] = ReadAll(e.path().string());
  return files;
}

class Apply : public dialogstest::Installation {
protected:
  // A new folder's editor with its four boxes and the question's answer.
  void Fill(TAddFolderForm& f, const std::string& in, const std::string& out, const std::string& err,
            const std::string& orig) {
    // The editor is prepared first and the boxes are filled after it, so the texts given here are
    // the ones Apply sees. An empty text stands for a folder left blank.
    f.PrepareNew();
    f.TntEdit1->setText(QString::fromStdString(in));
    f.TntEdit2->setText(QString::fromStdString(out));
    f.TntEdit3->setText(QString::fromStdString(err));
    f.TntEdit4->setText(QString::fromStdString(orig));
  }
};

TEST_F(Apply, EachRuleRefusesWithItsTextAndSavesNothing) {
  const std::string in = Folder("a/IN/"), out = Folder("a/OUT/"), err = Folder("a/ERR/"), orig = Folder("a/ORIG/");
  const std::string def = config::FolderList()->DefaultFolderSettings.InputFolder;
  struct Case {
    std::string in, out, err, orig;
    std::string text;
    // Names the box that is emptied by the refusal, or is null where no box is checked for that.
    const char* clearedBox;
  };
  // A folder counts as the same as the folder to scan when it lies anywhere below it, as in the
  // first and fourth rows. Those subfolders are not reported as missing, so this rule is applied
  // before the folders are looked for on disk.
  const Case cases[] = {
      {in, in + "sub/", err, orig, "The \"Destination folder\" cannot be the same as the \"Folder to scan\"!", "TntEdit2"},
      {in, out, in, orig, "The \"Error folder\" cannot be the same as the \"Folder to scan\"!", "TntEdit3"},
      {in, out, err, in + "x/y/", "The \"Folder for original files\" cannot be the same as the \"Folder to scan\"!",
       "TntEdit4"},
      {"", out, err, orig, "Select \"Folder to scan\"!", nullptr},
      {in, "", err, orig, "Select \"Destination folder\"!", nullptr},
      {root.path + "missing/", out, err, orig,
       "Invalid \"Folder to scan\"!\n    " + root.path + "missing/: does not exist\n\nCreate the folders that do "
       "not exist now?", nullptr},
      {in, root.path + "missing/", err, orig,
       "Invalid \"Destination folder\"!\n    " + root.path + "missing/: does not exist\n\nCreate the folders "
       "that do not exist now?", nullptr},
      {def, out, err, orig, "The \"Folder to scan\" is already in the list of input folders!", nullptr},
      // "/In" is not the folder "/IN": paths are compared as they are.
      {root.path + "a/IN", out, err, orig, "The \"Folder to scan\" is already in the list of input folders!", nullptr},
  };
  // The folder is put on the list before the cases run, yet rows that use it still report their
  // own rule first: the check for a listed folder comes after the others. The last row leaves off
  // the final "/" and is recognised all the same.
  config::JobOptions other = AddFolderDirectly(in);
  (void)other;
  const auto before = ConfigFiles(root.path);
  // Kept for comparison at the end, where the contents of the two lists are compared and not the
  // pointers.
  const auto published = config::FolderList();
  for (const Case& c : cases) {
    prompter.Calls.clear();
    TAddFolderForm f(&port);
    Fill(f, c.in, c.out, c.err, c.orig);
    f.show();
    Click(f, "BitBtn1");
    // Exactly one message per case: the first rule that fails ends the attempt, and no second text
    // follows.
    ASSERT_EQ(prompter.Calls.size(), 1u) << c.text;
    EXPECT_EQ(prompter.Calls[0].text, c.text);
    EXPECT_TRUE(f.isVisible()) << c.text;
    EXPECT_EQ(f.Pages->currentIndex(), 0);
    if (c.clearedBox) {
      EXPECT_TRUE(Control<QLineEdit>(f, c.clearedBox)->text().isEmpty()) << c.text;
    }
    f.hide();
  }
  EXPECT_EQ(ConfigFiles(root.path), before);
  EXPECT_EQ(*config::FolderList(), *published);
  EXPECT_EQ(reloads->Await(0), 0);
}

// Folders that cannot be used are named in one message, each with its
// reason; those that merely do not exist are created on Yes, and Apply goes
// on only once every folder can be used.
TEST_F(Apply, MissingFoldersAreNamedTogetherAndCreatedOnRequest) {
  // These two are only names so far. The folder m is made by the next line, to hold a plain file
  // that stands in the way of the other paths.
  const std::string in = root.path + "m/IN/", out = root.path + "m/OUT/";
  const std::string file = Folder("m/") + "plain.txt";
  kerneltest::WriteAll(file, "x");
  const auto before = ConfigFiles(root.path);
  {
    TAddFolderForm f(&port);
    // Three different reasons in one go: the folder to scan is missing, the destination is a file,
    // and the error folder would lie beneath that file. The blank fourth box is no error and is
    // not named.
    Fill(f, in, file, file + "/ERR/", "");
    prompter.Answers = {true};
    f.show();
    Click(f, "BitBtn1");
    ASSERT_EQ(prompter.Calls.size(), 1u);
    EXPECT_EQ(prompter.Calls[0].what, "Ask");
    EXPECT_EQ(prompter.Calls[0].text, "Invalid \"Folder to scan\"!\n    " + in + ": does not exist\n"
                                      "Invalid \"Destination folder\"!\n    " + file + ": is not a folder\n"
                                      "Invalid \"Error folder\"!\n    " + file + "/ERR/: a part of its path is not a "
                                      "folder\n\nCreate the folders that do not exist now? The others must be mended "
                                      "first.");
    // The one that could be made is there; the dialog stays open on the others.
    EXPECT_TRUE(platform::fs::DirectoryExists(in));
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(ConfigFiles(root.path), before);
    tessatest::ExpectScreenshot(f, "TAddFolderForm-missing");
    f.hide();
  }
  EXPECT_EQ(reloads->Await(0), 0);
  // No: nothing is made; Yes: every missing folder is made and the folder saved.
  prompter.Calls.clear();
  // No has to come first, because Yes creates the folders and would leave nothing to ask about.
  // The folder to scan exists since the first part, so the message names only the other three.
  for (const bool yes : {false, true}) {
    TAddFolderForm f(&port);
    Fill(f, in, out, root.path + "m/ERR/", root.path + "m/ORIG/");
    prompter.Answers = {yes};
    f.show();
    Click(f, "BitBtn1");
    ASSERT_EQ(prompter.Calls.size(), 1u);
    EXPECT_EQ(prompter.Calls[0].text, "Invalid \"Destination folder\"!\n    " + out + ": does not exist\n"
                                      "Invalid \"Error folder\"!\n    " + root.path + "m/ERR/: does not exist\n"
                                      "Invalid \"Folder for original files\"!\n    " + root.path +
                                      "m/ORIG/: does not exist\n\nCreate the folders that do not exist now?");
    EXPECT_EQ(platform::fs::DirectoryExists(out), yes);
    // After No the dialog stays open for another try; after Yes it goes on to save in the same
    // click and closes.
    EXPECT_EQ(f.isVisible(), !yes);
    prompter.Calls.clear();
    f.hide();
  }
  EXPECT_FALSE(EntryOf(in).ID.empty());
  EXPECT_TRUE(platform::fs::DirectoryExists(root.path + "m/ORIG/"));
  // One request for the whole test: the refused attempts sent none, and only the Yes pass saved.
  EXPECT_EQ(reloads->Await(1), 1);
}

TEST_F(Apply, LeavingBothKeepFoldersEmptyAsksFirst) {
  const std::string in = Folder("b/IN/"), out = Folder("b/OUT/"), err = Folder("b/ERR/");
  const auto before = ConfigFiles(root.path);
  {
    TAddFolderForm f(&port);
    Fill(f, in, out, "", "");
    // No to the question must leave the dialog open and the files alone; the configuration is
    // compared below.
    prompter.Answers = {false};
    f.show();
    Click(f, "BitBtn1");
    ASSERT_EQ(prompter.Calls.size(), 1u);
    EXPECT_EQ(prompter.Calls[0].what, "Ask");
    EXPECT_EQ(prompter.Calls[0].text,
              "Leaving the \"Error folder\" and/or the \"Folder for original files\" blank \n\r WILL MEAN that your "
              "original document(s) will be deleted!!!\n\r Proceed ?");
    EXPECT_TRUE(f.isVisible());
    f.hide();
  }
  EXPECT_EQ(ConfigFiles(root.path), before);
  prompter.Calls.clear();
  {
    // One of the two present: no question, saved.
    TAddFolderForm f(&port);
    // A filled error folder is enough to skip the question, although its wording says "and/or".
    Fill(f, in, out, err, "");
    f.show();
    Click(f, "BitBtn1");
    EXPECT_TRUE(prompter.Calls.empty());
    EXPECT_FALSE(f.isVisible());
  }
  EXPECT_FALSE(EntryOf(in).ID.empty());
  EXPECT_EQ(reloads->Await(1), 1);
}

TEST_F(Apply, AFailedSaveKeepsTheDialogOpenAndPublishesNothing) {
  const std::string in = Folder("c/IN/");
  const config::JobOptions job = AddFolderDirectly(in);
  const std::string file = config::FolderConfigFileName(EntryOf(in).ID);
  std::filesystem::remove(file);
  // A folder that is not empty now stands under the name of the configuration file, so the file
  // cannot be written or put in its place.
  std::filesystem::create_directories(file + "/blocked");
  const auto published = config::FolderList();
  TAddFolderForm f(&port);
  f.PrepareEdit(job);
  // With an error folder given, the question about blank folders does not come up, and the one
  // recorded call can only be the failure message.
  f.TntEdit3->setText(QString::fromStdString(Folder("c/ERR/")));
  f.CheckBox6->setChecked(!job.ProcessAllFiles);
  f.show();
  Click(f, "BitBtn1");
  EXPECT_TRUE(f.isVisible());
  ASSERT_EQ(prompter.Calls.size(), 1u);
  EXPECT_EQ(prompter.Calls[0].caption, "Error");
  EXPECT_NE(prompter.Calls[0].text.find("could not be saved"), std::string::npos);
  // The published list must still hold the old record: it may change only once the file has been
  // written.
  EXPECT_EQ(*config::FolderList(), *published);
  EXPECT_EQ(reloads->Await(0), 0);
  f.hide();

  // A new folder whose list cannot be written, or whose list file was
  // broken by hand (left as it is): the list stays as it was, the new folder
  // file goes again, and the message says why.
  const std::string listFile = config::InputFolderListFileName();
  // The real list file is moved out of the way, so that the first case can put a folder under its
  // name.
  std::filesystem::rename(listFile, root.path + "list.saved");
  // The two cases run in this order on the same path. The first blocks the file with a folder that
  // is not empty; the second clears that away and leaves a list whose XML breaks off in the
  // middle.
  const struct {
    std::function<void()> spoil;
    std::string why;
  } lists[] = {
      {[&] { std::filesystem::create_directories(listFile + "/blocked"); },
       "could not be saved: the file " + listFile + " could not be written"},
      {[&] {
         std::filesystem::remove_all(listFile);
         WriteAll(listFile, "<inputFolders><FOLDER Name=\"" + in + "\"");
       },
       "could not be saved: the file " + listFile + " changed on disk and cannot be read"},
  };
  for (const auto& c : lists) {
    c.spoil();
    prompter.Calls.clear();
    // Taken after the file has been spoiled, so the broken text is part of the comparison: the
    // failed save must neither repair nor replace it, and must leave no new folder file behind.
    const auto filesBefore = ConfigFiles(root.path);
    TAddFolderForm n(&port);
    // The same new folder can be used in both passes, because the first pass was not allowed to
    // add it.
    Fill(n, Folder("d/IN/"), Folder("d/OUT/"), Folder("d/ERR/"), "");
    n.show();
    Click(n, "BitBtn1");
    EXPECT_TRUE(n.isVisible());
    ASSERT_EQ(prompter.Calls.size(), 1u);
    EXPECT_EQ(prompter.Calls[0].caption, "Error");
    EXPECT_NE(prompter.Calls[0].text.find(c.why), std::string::npos) << prompter.Calls[0].text;
    EXPECT_EQ(ConfigFiles(root.path), filesBefore);
    EXPECT_EQ(*config::FolderList(), *published);
    EXPECT_EQ(reloads->Await(0), 0);
    n.hide();
  }
}

TEST_F(Apply, ASaveKeepsWhatTheListFileGainedOrLostByHand) {
  const std::string listFile = config::InputFolderListFileName();
  // Writes the list file past the program, as someone with a text editor would. The list in memory
  // does not know of the change until the next save looks at the file.
  auto writeByHand = [&](const config::inFoldersIDA& entries) {
    std::string text = "<?xml version=\"1.0\"?>\n<inputFolders>\n";
    for (const config::inFolderID& e : entries) text += "  <FOLDER Name=\"" + e.Name + "\" ID=\"" + e.ID + "\"/>\n";
    WriteAll(listFile, text + "</inputFolders>\n");
  };
  auto onDisk = [] {
    config::inFoldersIDA entries;
    config::ReadInputFolderList(entries);
    return entries;
  };
  // The view is refilled from the port before the search, so the answer reflects the current list
  // and not rows left over from before.
  auto shown = [&](TInputFldrsForm& list, const std::string& folder) {
    port.FillInputFolderList(*list.TntListView1);
    return !list.TntListView1->findItems(QString::fromStdString(folder), Qt::MatchExactly).isEmpty();
  };
  const config::inFoldersIDA start = onDisk();
  // A new installation lists just its default folder, which makes this the state the test has to
  // end in.
  ASSERT_EQ(start.size(), 1u);
  const std::string hand = Folder("hand/IN/");
  config::JobOptions handJob = config::FolderList()->DefaultFolderSettings;
  handJob.InputFolder = hand;
  handJob.OutputFolder = Folder("hand/OUT/");
  // The folder needs a configuration file of its own besides its list entry, since an entry
  // carries only a name and an ID.
  config::WriteFolderConfig(config::FolderConfigFileName("hand"), handJob);
  writeByHand({start[0], {hand, "hand"}});

  // Add Folder keeps the hand's folder.
  TInputFldrsForm list(&port);
  port.FillInputFolderList(*list.TntListView1);
  const std::string added = Folder("added/IN/");
  scripts.On("TAddFolderForm", [&](QDialog& d) {
    auto& f = static_cast<TAddFolderForm&>(d);
    f.TntEdit1->setText(QString::fromStdString(added));
    f.TntEdit2->setText(QString::fromStdString(Folder("added/OUT/")));
    f.TntEdit3->setText(QString::fromStdString(Folder("added/ERR/")));
    Click(d, "BitBtn1");
  });
  Click(list, "SpeedButton1");
  EXPECT_EQ(reloads->Await(1), 1);
  ExpectValidXml(listFile);
  const config::inFoldersIDA both = onDisk();
  // The default folder, the one added by hand and the one added through the dialog. Had the save
  // written only what was in memory, the second would be lost.
  ASSERT_EQ(both.size(), 3u) << ReadAll(listFile);
  EXPECT_EQ(both[0], start[0]);
  // The ID was written in lower case and comes back in upper case.
  EXPECT_EQ(EntryOf(hand).ID, "HAND");
  EXPECT_FALSE(EntryOf(added).ID.empty());
  EXPECT_TRUE(shown(list, hand));
  EXPECT_TRUE(shown(list, added));

  // The hand takes its folder out again; deleting the added one does not
  // bring it back.
  writeByHand({start[0], EntryOf(added)});
  prompter.Answers = {true};
  Select(*list.TntListView1, added);
  Click(list, "SpeedButton3");
  EXPECT_EQ(reloads->Await(2), 2);
  // The deletion starts from what the file holds now, so only the default folder is left, in the
  // same form as at the start.
  EXPECT_EQ(onDisk(), start) << ReadAll(listFile);
  EXPECT_FALSE(shown(list, hand));
  EXPECT_FALSE(shown(list, added));

}

TEST_F(Apply, ExportThenImportAsANewFolderGivesTheSameRecord) {
  const std::string in = Folder("e/IN/"), in2 = Folder("f/IN/");
  config::JobOptions job = AddFolderDirectly(in);
  job.ErrorFolder = Folder("e/ERR/");
  job.JobType = "PNG";
  job.filesToList = 9;
  job.KOF = true;
  job.UsePrinter.clear();  // this machine lists no printer the box could show
  // The file and the published list are both brought up to the changed record, so the editor, the
  // export and the saved file speak of the same settings.
  ASSERT_TRUE(config::SaveFolderConfigByID(job));
  config::UpdateFolderList([&](config::FolderListRec& l) { l.FolderSettings.back() = job; });
  const std::string exported = root.path + "exported";
  {
    TAddFolderForm f(&port);
    f.PrepareEdit(job);
    // The path is given without an ending; the export adds ".cfg" to it, as the file names below
    // show.
    prompter.Paths = {exported};
    f.Export();
  }
  ExpectValidXml(exported + ".cfg");
  config::JobOptions fromFile;
  config::ReadFolderConfig(exported + ".cfg", fromFile);
  config::JobOptions original;
  config::ReadFolderConfig(config::FolderConfigFileName(EntryOf(in).ID), original);
  // The export must match the folder's own file in full, not just in the fields changed above.
  ExpectSameRecord(fromFile, original, root.path);

  // A file that is no folder configuration changes nothing.
  const std::string stray = root.path + "stray.cfg";
  // Well-formed XML, but with another root element, so it is its content and not a parse error
  // that has to turn it away.
  kerneltest::WriteAll(stray, "<?xml version=\"1.0\"?><root/>");
  TAddFolderForm f(&port);
  f.PrepareNew();
  const config::JobOptions fresh = f.FolderJob;
  // One path for each of the two imports: the stray file is refused first, then the exported one
  // is read into the same editor.
  prompter.Paths = {stray, exported + ".cfg"};
  f.Import();
  EXPECT_EQ(prompter.Calls.back().caption, "Warning");
  // The refused import must leave both the record and the boxes as PrepareNew set them, so that
  // the next one starts from a clean editor.
  EXPECT_EQ(f.FolderJob, fresh);
  EXPECT_TRUE(f.TntEdit1->text().isEmpty());

  f.Import();
  // An import only fills in the settings. The editor still creates a new entry on saving and does
  // not turn into an edit of the folder the file came from.
  EXPECT_TRUE(f.IsNewFolder);
  EXPECT_EQ(f.TntEdit1->text().toStdString(), in);
  EXPECT_EQ(f.OutputFormatBox->currentText(), "PNG");
  // The import brings the original's folder to scan along, and that one is already on the list, so
  // saving needs another.
  f.TntEdit1->setText(QString::fromStdString(in2));
  f.show();
  Click(f, "BitBtn1");
  ASSERT_FALSE(f.isVisible()) << (prompter.Calls.empty() ? "" : prompter.Calls.back().text);
  config::JobOptions imported = ReadBack(EntryOf(in2).ID);
  // The folder to scan is the one difference that is meant to be there, so it is made equal before
  // the records are compared.
  imported.InputFolder = original.InputFolder;
  ExpectSameRecord(imported, original, root.path);
}

}  // namespace
}  // namespace dialogs

namespace dialogs {
namespace {

class Roles : public dialogstest::Installation {};

TEST_F(Roles, PostScriptDropsTheStampAndTheDefaultFolderUpdatesTheProgramWideSettings) {
  const std::string in = Folder("h/IN/");
  config::JobOptions job = AddFolderDirectly(in);
  job.ErrorFolder = Folder("h/ERR/");
  job.StampFile = "kept.stamp";
  {
    TAddFolderForm f(&port);
    f.PrepareEdit(job);
    // Set on the editor's own record, so there is certainly a stamp to lose when the format
    // changes.
    f.FolderJob.StampFile = "kept.stamp";
    // Index 0 is stored as PS. With this format the saved record must have no stamp.
    f.OutputFormatBox->setCurrentIndex(0);
    f.OutputFormatBoxChange();
    f.show();
    Click(f, "BitBtn1");
    ASSERT_FALSE(f.isVisible());
  }
  EXPECT_EQ(ReadBack(EntryOf(in).ID).JobType.Text(), "PS");
  EXPECT_EQ(ReadBack(EntryOf(in).ID).StampFile, "");

  // A copy, so its folder path can still be used to find the entry after the save has published a
  // new list.
  const config::JobOptions def = config::FolderList()->DefaultFolderSettings;
  TAddFolderForm f(&port);
  f.PrepareEdit(def);
  f.SpinEdit2->setValue(42);
  f.show();
  Click(f, "BitBtn1");
  ASSERT_FALSE(f.isVisible());
  // Saving the default folder has to reach two places: the program-wide settings in the published
  // list, checked here, and the folder's own file, checked next.
  EXPECT_EQ(config::FolderList()->DefaultFolderSettings.filesToList, 42);
  EXPECT_EQ(ReadBack(EntryOf(def.InputFolder).ID).filesToList, 42);
}

TEST_F(Roles, CancelDropsNestedChangesAndTheStandaloneRoleSendsNoReload) {
  const std::string in = Folder("g/IN/");
  const config::JobOptions job = AddFolderDirectly(in);
  const std::string file = config::FolderConfigFileName(EntryOf(in).ID);
  const std::string stored = kerneltest::ReadAll(file);
  // Stands in for the form that BitBtn4 opens: it changes the record it is handed and reports
  // success, without showing a window.
  RegisterOpener("TForm9", [](OpenArgs& args) {
    args.Job->StampFile = "changed.stamp";
    return true;
  });
  {
    TAddFolderForm f(&port);
    f.PrepareEdit(job);
    f.show();
    Click(f, "BitBtn4");
    // A nested form works on the editor's record, so its change is there at once. It is still only
    // the editor's copy, and closing with BitBtn5 must keep it from the file and the published
    // list.
    EXPECT_EQ(f.FolderJob.StampFile, "changed.stamp");
    Click(f, "BitBtn5");
  }
  EXPECT_EQ(kerneltest::ReadAll(file), stored);
  EXPECT_EQ(config::FolderList()->FolderSettings.back(), job);

  // With this switch off the editor still saves to the folder's file, but no reload request goes
  // out.
  kernel::ConfigRole = false;
  TAddFolderForm f(&port);
  f.PrepareEdit(job);
  f.TntEdit3->setText(QString::fromStdString(Folder("g/ERR/")));
  f.show();
  Click(f, "BitBtn1");
  EXPECT_FALSE(f.isVisible());
  // Proof that the save did happen; without it, the missing reload request below would say
  // nothing.
  EXPECT_NE(kerneltest::ReadAll(file), stored);
  EXPECT_EQ(reloads->Await(0), 0);
}

}  // namespace
}  // namespace dialogs

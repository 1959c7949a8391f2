// The stamp list: its form, its row actions, OK's files under new names,
// the folder editor that makes them the folder's on Apply and drops them on
// Cancel, and stamps written through it that the real toolkit applies.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTreeWidget>

#include <regex>

#include <gtest/gtest.h>

#include "converter/config/StampFiles.h"
#include "converter/dialogs/AddFolder.h"
#include "converter/dialogs/StampEditor.h"
#include "converter/dialogs/StampList.h"
#include "converter/dialogs/StampPreview.h"
#include "converter/dialogs/tests/DialogsFixture.h"
#include "platform/fs.h"
#include "tests/support/PdfCorpus.h"
#include "tests/support/QtTestSupport.h"

namespace dialogs {
namespace {

using dialogstest::Click;

// Builds a stamp for comparison and saving. Without a body it gets one script line for its kind,
// and kind 0 has its name appended: Stamp("A", 0, true) has the body "\text A". The kind indexes
// the four lines in that case, so it must be 0 to 3. A given body is moved in as it is.
config::TStamp Stamp(const std::string& name, uint8_t kind, bool enabled, std::vector<std::string> body = {}) {
  config::TStamp s;
  s.name = name;
  s.kind = kind;
  s.enabled = enabled;
  // The kind a file reader gives a stamp comes from its body's kind line.
  const char* kindLines[] = {"\\text ", "\\starttextbox 1", "\\image x.png", "\\importpdfpage a.pdf(1)"};
  s.body = body.empty() ? std::vector<std::string>{kindLines[kind] + (kind ? "" : name)} : std::move(body);
  return s;
}

class StampList : public dialogstest::Installation {
protected:
  // The editor hook is set through a free function and not on a form, so it outlasts the test that
  // sets it. FormRowsAndButtons installs a lambda that captures a local by reference, and a later
  // call would reach a dead variable.
  void TearDown() override {
    SetStampEditor(nullptr);
    dialogstest::Installation::TearDown();
  }
  std::string StampFolder() { return root.path + "configs/stamps/"; }
  // Reads the form's own vector, not the tree, so a test can compare the two separately.
  std::vector<std::string> Names(const TForm9& f) {
    std::vector<std::string> names;
    for (const config::TStamp& s : f.Stamps) names.push_back(s.name);
    return names;
  }
  // Earlier selections are cleared first, so exactly the given rows are selected. Each row must
  // exist, because topLevelItem returns null for an index out of range.
  void SelectRows(TForm9& f, std::initializer_list<int> rows) {
    f.ListView1->clearSelection();
    for (int r : rows) f.ListView1->topLevelItem(r)->setSelected(true);
  }
};

TEST_F(StampList, FormRowsAndButtons) {
  config::JobOptions job;
  job.UIStampFile = "mine.vstp";
  platform::fs::ForceDirectories(StampFolder());
  // One stamp of each kind, in kind order, with Memo the only disabled one. The file must be on
  // disk before the form is made, since the form's rows are checked right after its construction.
  config::SaveStampFile(StampFolder() + "mine.vstp",
                        {Stamp("Confidential", config::kStampText, true), Stamp("Memo", config::kStampTextBox, false),
                         Stamp("Logo", config::kStampImage, true), Stamp("Letterhead", config::kStampPdfPage, true)},
                        true);
  TForm9 f(job);
  EXPECT_EQ(f.windowTitle().toStdString(), "Stamp/Watermark...");
  const std::pair<const char*, const char*> captions[] = {
      {"SpeedButton1", "Create Stamp"}, {"SpeedButton2", "Edit Stamp"},    {"SpeedButton3", "Delete"},
      {"SpeedButton6", "Move UP"},      {"SpeedButton7", "Move DOWN"},     {"SpeedButton4", "Save Stamp(s)"},
      {"SpeedButton5", "Load Stamp(s)"}, {"Button2", "OK"},                {"Button1", "Cancel"}};
  for (const auto& [name, caption] : captions)
    EXPECT_EQ(Control<QPushButton>(f, name)->text().toStdString(), caption) << name;
  EXPECT_EQ(f.Label1->text().toStdString(), "Please check the stamp(s) to apply:");
  ASSERT_EQ(f.ListView1->topLevelItemCount(), 4);
  EXPECT_EQ(f.ListView1->headerItem()->text(1).toStdString(), "Name");
  const char* types[] = {"text", "text box", "image", "pdf"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f.ListView1->topLevelItem(i)->text(2).toStdString(), types[i]);
  EXPECT_EQ(f.ListView1->topLevelItem(1)->checkState(0), Qt::Unchecked);
  EXPECT_TRUE(f.SpeedButton4->isEnabled());
  // Saving needs only a stamp in the list, while editing needs a selected row, and none has been
  // selected yet.
  EXPECT_FALSE(f.SpeedButton2->isEnabled());
  f.show();
  tessatest::ExpectScreenshot(f, "TForm9");

  struct Case {
    const char* what;
    std::initializer_list<int> rows;
    void (TForm9::*action)();
    std::vector<std::string> names;
  };
  // The cases build on each other, so their order matters. From Confidential, Memo, Logo,
  // Letterhead the first gives Confidential, Logo, Letterhead, Memo. In the second, row 0 cannot
  // rise but row 1 still does, so Logo passes Confidential although both are selected. The third
  // mirrors this at the bottom: Letterhead in row 2 passes Memo in row 3. The last removes both
  // ends.
  const Case cases[] = {
      {"two rows move up together", {2, 3}, &TForm9::MoveUp, {"Confidential", "Logo", "Letterhead", "Memo"}},
      {"the first row does not move up", {0, 1}, &TForm9::MoveUp, {"Logo", "Confidential", "Letterhead", "Memo"}},
      {"down from the last row stays", {2, 3}, &TForm9::MoveDown, {"Logo", "Confidential", "Memo", "Letterhead"}},
      {"delete", {0, 3}, &TForm9::DeleteStamps, {"Confidential", "Memo"}},
  };
  for (const Case& c : cases) {
    SelectRows(f, c.rows);
    (f.*c.action)();
    EXPECT_EQ(Names(f), c.names) << c.what;
    // The tree has to show the same order as the vector; a move that changed only one of them
    // would fail here.
    for (int i = 0; i < f.ListView1->topLevelItemCount(); ++i)
      EXPECT_EQ(f.ListView1->topLevelItem(i)->text(1).toStdString(), c.names[i]) << c.what;
  }
  // The row after the deleted ones is selected; Memo keeps its flag.
  EXPECT_TRUE(f.ListView1->topLevelItem(0)->isSelected());
  EXPECT_EQ(f.ListView1->topLevelItem(1)->checkState(0), Qt::Unchecked);
  // Ticking the box in the tree must reach the stamp itself, without any button.
  f.ListView1->topLevelItem(1)->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(f.Stamps[1].enabled);

  // Create and edit go to the stamp editor.
  std::vector<int> edited;
  // A substitute editor that records the index it is given. A negative index asks for a new stamp,
  // any other names the row to edit. It changes Stamps directly, so it has to call
  // RefreshStampList for the tree to follow.
  SetStampEditor([&](TForm9& list, int index) {
    edited.push_back(index);
    if (index < 0) list.Stamps.push_back(Stamp("New", config::kStampText, true));
    list.RefreshStampList();
  });
  f.CreateStamp();
  // The list is now Confidential, Memo, New, so editing passes 1 and the tree ends with three
  // rows.
  SelectRows(f, {1});
  f.EditStamp();
  EXPECT_EQ(edited, (std::vector<int>{-1, 1}));
  EXPECT_EQ(f.ListView1->topLevelItemCount(), 3);

  // Save appends ".vstp" unless the name ends in exactly that; load appends.
  prompter.Paths = {root.path + "saved.VSTP", root.path + "saved.VSTP.vstp"};
  // The save takes the first path and the load the second. "saved.VSTP" differs from the ending in
  // case, so the file becomes "saved.VSTP.vstp".
  Click(f, "SpeedButton4");
  ASSERT_TRUE(platform::fs::FileExists(root.path + "saved.VSTP.vstp"));
  Click(f, "SpeedButton5");
  // The three stamps just saved are added to the same three in the list, 3 + 3 = 6; duplicates are
  // kept.
  EXPECT_EQ(f.Stamps.size(), 6u);
  f.hide();
}

TEST_F(StampList, OkWritesNewFilesAndEmptyListsClearTheNames) {
  config::JobOptions job;
  job.StampFile = "applied.vstp";
  job.UIStampFile = "all.vstp";
  platform::fs::ForceDirectories(StampFolder());
  config::SaveStampFile(StampFolder() + "all.vstp", {Stamp("Off", config::kStampText, false)}, true);
  const std::string before = tessatest::ReadWholeFile(StampFolder() + "all.vstp");
  {
    // The form writes the new file names into the caller's job, which is why job is checked after
    // the block.
    TForm9 f(job);
    ASSERT_EQ(f.Stamps.size(), 1u);
    ASSERT_TRUE(f.WriteFolderStamps());
  }
  // All disabled: the list file is new, no applied file, the old file as it was.
  EXPECT_TRUE(job.StampFile.empty());
  EXPECT_NE(job.UIStampFile, "all.vstp");
  EXPECT_EQ(tessatest::ReadWholeFile(StampFolder() + "all.vstp"), before);
  config::TStamps back;
  config::LoadStampFile(StampFolder() + job.UIStampFile, back);
  // The comparison covers the whole stamp, so the body must survive the round trip as well as the
  // name and the flag.
  EXPECT_EQ(back, (config::TStamps{Stamp("Off", config::kStampText, false)}));
  {
    // This form opens on the list file the first one wrote. Deleting its only stamp leaves nothing
    // to save, and both names are cleared.
    TForm9 f(job);
    SelectRows(f, {0});
    f.DeleteStamps();
    EXPECT_FALSE(f.SpeedButton4->isEnabled());
    ASSERT_TRUE(f.WriteFolderStamps());
  }
  EXPECT_TRUE(job.StampFile.empty());
  EXPECT_TRUE(job.UIStampFile.empty());
}

TEST_F(StampList, FolderEditorCancelKeepsTheStoredFilesAndApplyReplacesThem) {
  RegisterStampDialogs();
  const std::string in = Folder("s/IN/");
  config::JobOptions job = AddFolderDirectly(in);
  job.StampFile = "applied.vstp";
  job.UIStampFile = "all.vstp";
  ASSERT_TRUE(config::SaveFolderConfigByID(job));
  platform::fs::ForceDirectories(StampFolder());
  // A is enabled and B is not, so the applied file holds A alone, the same state that an OK would
  // leave.
  config::SaveStampFile(StampFolder() + "all.vstp", {Stamp("A", 0, true), Stamp("B", 0, false)}, true);
  config::SaveStampFile(StampFolder() + "applied.vstp", {Stamp("A", 0, true)}, true);
  // Both the listing and the contents are kept: the listing shows added or removed files, the
  // contents show a file overwritten under its old name.
  const auto stored = tessatest::FolderEntries(StampFolder());
  const std::string all = tessatest::ReadWholeFile(StampFolder() + "all.vstp");
  const std::string applied = tessatest::ReadWholeFile(StampFolder() + "applied.vstp");
  // Runs inside the open stamp list: ticks B, the second row, and presses OK, so both stamps are
  // then enabled.
  auto enableAll = [](QDialog& d) {
    auto& f = static_cast<TForm9&>(d);
    f.ListView1->topLevelItem(1)->setCheckState(0, Qt::Checked);
    Click(f, "Button2");
  };
  {
    TAddFolderForm f(&port);
    f.PrepareEdit(job);
    // One script for each of the two openings below.
    scripts.On("TForm9", enableAll);
    scripts.On("TForm9", enableAll);
    f.OpenStamps();
    f.OpenStamps();  // the first OK's files are dropped at once
    // Each OK writes a list file and an applied file. After two of them there are 2 + 2 = 4 files
    // and not 6, since the second pair replaces the first.
    EXPECT_EQ(tessatest::FolderEntries(StampFolder()).size(), stored.size() + 2);
    f.reject();
  }
  EXPECT_EQ(tessatest::FolderEntries(StampFolder()), stored);
  EXPECT_EQ(tessatest::ReadWholeFile(StampFolder() + "all.vstp"), all);
  EXPECT_EQ(tessatest::ReadWholeFile(StampFolder() + "applied.vstp"), applied);

  TAddFolderForm f(&port);
  f.PrepareEdit(job);
  f.TntEdit3->setText(QString::fromStdString(Folder("s/ERR/")));
  scripts.On("TForm9", enableAll);
  f.OpenStamps();
  f.show();
  Click(f, "BitBtn1");
  // A form that is still visible means Apply was refused; the first prompt's text then tells why
  // in the failure message.
  ASSERT_FALSE(f.isVisible()) << (prompter.Calls.empty() ? "" : prompter.Calls[0].text);
  const config::JobOptions saved = ReadBack(EntryOf(in).ID);
  // The folder must hold exactly the two files the stored job names, so the old pair is gone. The
  // new names are not known beforehand; min and max put them in sorted order to match the listing.
  EXPECT_EQ(tessatest::FolderEntries(StampFolder()),
            (std::vector<std::string>{std::min(saved.StampFile, saved.UIStampFile),
                                      std::max(saved.StampFile, saved.UIStampFile)}));
  config::TStamps enabled;
  config::LoadStampFile(StampFolder() + saved.StampFile, enabled);
  // B was ticked in the dialog, so the applied file now holds both stamps instead of one.
  EXPECT_EQ(enabled.size(), 2u);
}

TEST_F(StampList, SavedStampsAreAppliedByTheToolkit) {
  const std::string png = root.path + "logo.png";
  // The size of 40 by 30 pixels is what identifies this picture in the output further down.
  ASSERT_EQ(tessatest::Run({"/usr/bin/convert", "-size", "40x30", "xc:red", png}).code, 0);
  config::StampBody text;
  text.text = "TESSAMARK";
  text.fontSize = 30;
  config::StampBody image;
  image.kind = config::kStampImage;
  image.imagePath = png;
  image.x = "left";
  image.y = "top";
  config::JobOptions job;
  TForm9 f(job);
  // Both stamps are enabled, so both belong in the applied file that job.StampFile names after
  // WriteFolderStamps.
  f.Stamps = {{"words", config::kStampText, config::WriteStampScript(text), "0", true},
              {"picture", config::kStampImage, config::WriteStampScript(image), "0", true}};
  ASSERT_TRUE(f.WriteFolderStamps());
  const std::string input = root.path + "in.pdf", output = root.path + "out.pdf";
  tessatest::WriteWholeFile(input, tessatest::MakeClassicPdf(1, "t", "a"));
  const auto r = tessatest::Run({TESSA_VRIMG_PROGRAM, "f2", input, output, "-p2", StampFolder() + job.StampFile, "end"});
  ASSERT_EQ(r.code, 0) << r.output;
  // The "-" sends the extracted text to standard output, where Run collects it.
  EXPECT_NE(tessatest::Run({"/usr/bin/pdftotext", output, "-"}).output.find("TESSAMARK"), std::string::npos);
  // The listing gives width and height after the type column, so "image 40 30" shows that the
  // picture was embedded at its own pixel size.
  const std::string images = tessatest::Run({"/usr/bin/pdfimages", "-list", output}).output;
  EXPECT_TRUE(std::regex_search(images, std::regex(R"(image\s+40\s+30\s)"))) << images;
}

TEST_F(StampList, LetterPreviewShowsTheTextAndLeavesNoFile) {
  // Makes the toolkit reachable as modules/vrimg under the test's root without copying the
  // program.
  std::filesystem::create_symlink(TESSA_VRIMG_PROGRAM, root.path + "modules/vrimg");
  // The expected sizes keep the page's proportions: 612 * 215 / 792 is about 166.1 and 612 * 265 /
  // 1008 about 160.9, giving 166 and 161.
  EXPECT_EQ(PreviewPictureSize(612, 792), std::make_pair(166, 215));
  EXPECT_EQ(PreviewPictureSize(612, 1008), std::make_pair(161, 265));
  // Compared again at the end, so a work file left behind by the preview fails the test.
  const auto before = tessatest::FolderEntries(config::GetWorkTempFolder());
  config::StampBody text;
  // Wide letters at a large size make sure that the middle pixel row crosses plenty of dark
  // strokes even in a small picture.
  text.text = "WWWWWW";
  text.fontSize = 120;
  const std::optional<QImage> preview = MakeStampPreview(text, 0);
  ASSERT_TRUE(preview.has_value());
  EXPECT_EQ(preview->size(), QSize(166, 215));
  // Dark pixels in the middle row where the centred text stands, none in a corner.
  int dark = 0;
  for (int x = 0; x < preview->width(); ++x) dark += qGray(preview->pixel(x, preview->height() / 2)) < 128;
  EXPECT_GT(dark, 10);
  EXPECT_GT(qGray(preview->pixel(2, 2)), 200);
  EXPECT_EQ(tessatest::FolderEntries(config::GetWorkTempFolder()), before);
}

TEST_F(StampList, EditorCreatesAndSavesStampsOfTheList) {
  RegisterStampDialogs();
  config::JobOptions job;
  TForm9 list(job);
  // A blank name is refused and nothing is added; then a text stamp on pages 2-3.
  scripts.On("TForm10", [&](QDialog& d) {
    auto& e = static_cast<TForm10&>(d);
    EXPECT_EQ(e.windowTitle().toStdString(), "Add Stamp");
    EXPECT_EQ(e.BitBtn1->text().toStdString(), "Create Stamp");
    e.Edit1->setText("  ");
    Click(e, "BitBtn1");
    // The refusal leaves the dialog open, so the same script can go on to fill in a valid stamp.
    // The size check also guards the access to Calls[0].
    ASSERT_EQ(prompter.Calls.size(), 1u);
    EXPECT_EQ(prompter.Calls[0].text, "The stamp name cannot be empty !!!");
    EXPECT_TRUE(list.Stamps.empty());
    e.Edit1->setText("Draft");
    e.TntEdit1->setText("DRAFT %PAGE%");
    e.Edit2->setText("2-3");
    e.RadioButton2->setChecked(true);
    e.TrackBar1->setValue(50);
    // Taken before the click that closes the dialog, while the fields are filled.
    tessatest::ExpectScreenshot(e, "TForm10");
    Click(e, "BitBtn1");
  });
  Click(list, "SpeedButton1");
  ASSERT_EQ(list.Stamps.size(), 1u);
  EXPECT_EQ(list.Stamps[0].name, "Draft");
  EXPECT_EQ(list.Stamps[0].pages, "2-3");
  // The kind line has to come first in the body. The opacity line may stand anywhere after it, so
  // it is searched for.
  EXPECT_EQ(list.Stamps[0].body.front(), "\\text DRAFT %PAGE%");
  EXPECT_NE(std::find(list.Stamps[0].body.begin(), list.Stamps[0].body.end(), "\\opacity 50"),
            list.Stamps[0].body.end());

  // Editing reads the body back, keeps the enabled flag and may clear the name.
  list.Stamps[0].enabled = false;
  list.RefreshStampList();
  scripts.On("TForm10", [&](QDialog& d) {
    auto& e = static_cast<TForm10&>(d);
    EXPECT_EQ(e.windowTitle().toStdString(), "Edit Stamp");
    EXPECT_EQ(e.TntEdit1->text().toStdString(), "DRAFT %PAGE%");
    EXPECT_EQ(e.TrackBar1->value(), 50);
    EXPECT_TRUE(e.RadioButton2->isChecked());
    // A blank name is refused for a new stamp but accepted when editing.
    e.Edit1->clear();
    e.Edit5->setText("left");
    Click(e, "BitBtn1");
  });
  list.ListView1->topLevelItem(0)->setSelected(true);
  list.EditStamp();
  ASSERT_EQ(list.Stamps.size(), 1u);
  EXPECT_EQ(list.Stamps[0].name, "");
  EXPECT_FALSE(list.Stamps[0].enabled);
  EXPECT_NE(std::find(list.Stamps[0].body.begin(), list.Stamps[0].body.end(), "\\x left"),
            list.Stamps[0].body.end());
}

}  // namespace
}  // namespace dialogs

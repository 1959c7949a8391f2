// The association editor's rules on a small table, the shared list's sort
// orders, and the global dialog saving the default folder's file at once.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "converter/config/Associations.h"
#include "converter/config/ParserTable.h"
#include "converter/dialogs/InputFldrs.h"
#include "converter/dialogs/NewFileAssoc.h"
#include "converter/dialogs/fileAssoc.h"
#include "converter/dialogs/tests/DialogsFixture.h"
#include "tests/support/QtTestSupport.h"

namespace dialogs {
namespace {

using dialogstest::Click;

// Checks file association rules at three levels. Rule and SmallOwner build a three-rule table in
// memory, which the editor form changes directly, reporting the index of the changed rule through
// a reference. The list test fills a bare tree view in different sort orders. The last test runs
// the global dialog in a full installation with the editor opened from inside it, and reads the
// folder's file back after a change to show that it was saved before the dialog closed.
config::metka Rule(const char* type, const char* pattern, const char* parser) {
  config::metka m;
  m.docType = type;
  m.Test1Pattern = pattern;
  m.parserID = config::ParserId(parser);
  return m;
}

// The parser for Sheet is listed but disabled, so a rule can name a parser that the editor does
// not offer. A pattern starting with a dot is an extension; the PDF rule has a signature instead.
config::JobOptions SmallOwner() {
  config::JobOptions job;
  job.ametki = {Rule("Word Document", ".DOC", "WORD"), Rule("PDF file", "255044462D", "PSPDF"),
                Rule("Sheet", ".XLS", "EXCEL")};
  for (const char* id : {"PSPDF", "WORD", "EXCEL"}) {
    config::TParserInfo p;
    p.ParserID = config::ParserId(id);
    p.enabled = std::string(id) != "EXCEL";
    job.aparsers.push_back(p);
  }
  return job;
}

// One run of the editor: which rule is opened, what is entered, and either the expected warning
// or, when that is empty, acceptance.
struct EditorCase {
  const char* name;
  const char* edited;  // empty: adding
  const char* type;
  const char* typedExtension;  // typed key by key
  const char* parser;
  bool textFile;
  const char* warning;  // empty: accepted
};

TEST(AssociationEditor, RulesAsATable) {
  // Adding compares types without regard to case, but editing compares them exactly: "word
  // document" is refused for a new rule yet accepted as a new name for PDF file, while "Sheet" is
  // refused. Extensions are compared in their stored form, so typing doc collides with .DOC.
  const EditorCase cases[] = {
      {"no type", "", "  ", "rtf", "WORD", false, "Please enter the \"File Type\"!"},
      {"no extension", "", "Rich", "", "WORD", false, "Please enter the \"File extension\"!"},
      {"type taken in other case", "", "word document", "rtf", "WORD", false,
       "Another file association with this \"File Type\" already exists!"},
      {"extension taken", "", "Rich", "doc", "WORD", false,
       "Another file association with this \"File extension\" already exists!"},
      {"added", "", "Rich", "rtf", "WORD", true, ""},
      {"renamed to another case", "PDF file", "word document", "", "PSPDF", false, ""},
      {"renamed to an exact type", "PDF file", "Sheet", "", "PSPDF", false,
       "Another file association with this \"File Type\" already exists!"},
      {"edited onto a taken extension", "Sheet", "Sheet", "doc", "EXCEL", false,
       "Another file association with this \"File extension\" already exists!"},
      {"edited extension", "Sheet", "Sheet", "xlsx", "WORD", true, ""},
  };
  RecordingPrompter prompter;
  SetPrompter(&prompter);
  for (const EditorCase& c : cases) {
    // A fresh table for each case, so an accepted change cannot affect the next one.
    config::JobOptions owner = SmallOwner();
    const config::ametki before = owner.ametki;
    int edited = -1;
    TAddFileAssocForm form(owner, edited);
    const std::string editedType = c.edited;
    // Points into the untouched copy, so it stays valid while the form changes owner. The search
    // result is dereferenced unchecked: a case's edited name has to exist in SmallOwner.
    const auto* rule = editedType.empty() ? nullptr : &*std::find_if(before.begin(), before.end(), [&](auto& m) {
      return m.docType == editedType;
    });
    if (rule) {
      form.EditedDocType = rule->docType;
      form.EditedParserID = rule->parserID;
      const bool extension = rule->Test1Pattern.rfind('.', 0) == 0;
      // A signature rule has no extension to edit, so the box is hidden, and its empty text then
      // brings no warning.
      form.Edit1->setVisible(extension);
      form.Label2->setVisible(extension);
    }
    form.show();
    form.Memo1->setPlainText(c.type);
    form.Edit1->clear();
    // Real key events are sent, so whatever the box does on each key is exercised, unlike with
    // setText.
    QTest::keyClicks(form.Edit1, c.typedExtension);
    form.ComboBox1->setCurrentText(c.parser);
    if (c.textFile) form.ComboBox2->setCurrentIndex(1);
    prompter.Calls.clear();
    Click(form, "BitBtn1");
    const std::string warning = c.warning;
    if (!warning.empty()) {
      ASSERT_EQ(prompter.Calls.size(), 1u) << c.name;
      EXPECT_EQ(prompter.Calls[0].text, warning) << c.name;
      // A refusal must leave the whole table as it was and the form open for correction.
      EXPECT_EQ(owner.ametki, before) << c.name;
      EXPECT_TRUE(form.isVisible()) << c.name;
    } else {
      EXPECT_TRUE(prompter.Calls.empty()) << c.name;
      // Stays -1 until the editor accepts, so it has to be checked before it is used as an index.
      ASSERT_GE(edited, 0) << c.name;
      const config::metka& m = owner.ametki[size_t(edited)];
      EXPECT_EQ(m.docType, c.type) << c.name;
      EXPECT_EQ(m.parserID.Text(), c.parser) << c.name;
      EXPECT_EQ(m.Extra, c.textFile && std::string(c.parser) == "WORD" ? "text" : "") << c.name;
      if (editedType == "PDF file") {
        EXPECT_EQ(m.Test1Pattern, "255044462D");  // a signature keeps its pattern
      } else {
        // However it is typed, an extension is stored with a leading dot and in capitals: rtf
        // becomes .RTF.
        EXPECT_EQ(m.Test1Pattern, "." + QString(c.typedExtension).toUpper().toStdString()) << c.name;
      }
      if (editedType.empty()) {
        EXPECT_EQ(m.Test1Offset, -2);
      }
    }
    form.hide();
  }
  SetPrompter(nullptr);
}

TEST(AssociationEditor, ParserBoxOffersEnabledParsersAndOpenAsOnlyForWord) {
  config::JobOptions owner = SmallOwner();
  int edited = -1;
  TAddFileAssocForm form(owner, edited);
  form.EditedDocType = "Sheet";
  form.EditedParserID = config::ParserKind::Excel;  // not enabled: "NONE" stays selected
  // isVisible is true only when the window itself is shown, so the visibility checks below need
  // this.
  form.show();
  QStringList items;
  for (int i = 0; i < form.ComboBox1->count(); ++i) items << form.ComboBox1->itemText(i);
  // NONE comes first, then the enabled parsers in the owner's order. WINRAR and ZIP are offered
  // although SmallOwner does not list them.
  EXPECT_EQ(items, QStringList({"NONE", "PSPDF", "WORD", "WINRAR", "ZIP"}));
  EXPECT_EQ(form.ComboBox1->currentText(), "NONE");
  EXPECT_FALSE(form.ComboBox2->isVisible());
  form.ComboBox1->setCurrentText("WORD");
  EXPECT_TRUE(form.ComboBox2->isVisible());
  EXPECT_TRUE(form.Label4->isVisible());
  tessatest::ExpectScreenshot(form, "TAddFileAssocForm");
  form.hide();
}

TEST(AssociationList, SortModesAndColumnClicks) {
  // The rows are arranged so that the expected orders differ from the table's own, which would
  // expose a sort that did nothing.
  const config::ametki table = {Rule("b doc", ".ZZZ", "WORD"), Rule("A sig", "2550", "PSPDF"),
                                Rule("c sheet", ".AAA", "EXCEL")};
  QTreeWidget view;
  view.setColumnCount(3);
  auto column = [&](int c) {
    QStringList texts;
    for (int i = 0; i < view.topLevelItemCount(); ++i) texts << view.topLevelItem(i)->text(c);
    return texts;
  };
  // Odd modes sort upwards and even modes downwards, two for each column: 1 and 2 for the type, 3
  // and 4 for the extension, 5 and 6 for the parser. The view is reused, so each call has to
  // replace the earlier rows.
  FillAssociationList(table, view, 1);
  EXPECT_EQ(column(0), QStringList({"A sig", "b doc", "c sheet"}));
  // A signature rule shows a blank extension, and therefore comes first when that column sorts
  // upwards.
  EXPECT_EQ(column(1), QStringList({"", ".ZZZ", ".AAA"}));
  FillAssociationList(table, view, 2);
  EXPECT_EQ(column(0), QStringList({"c sheet", "b doc", "A sig"}));
  FillAssociationList(table, view, 3);
  EXPECT_EQ(column(1), QStringList({"", ".AAA", ".ZZZ"}));
  FillAssociationList(table, view, 6);
  EXPECT_EQ(column(2), QStringList({"WORD", "PSPDF", "EXCEL"}));
  // Clicking the sorted column reverses it, while clicking another starts it upwards: from mode 1,
  // column 0 gives 2 and column 1 gives 3.
  EXPECT_EQ(NextAssocSortMode(1, 0), 2);
  EXPECT_EQ(NextAssocSortMode(2, 0), 1);
  EXPECT_EQ(NextAssocSortMode(1, 1), 3);
  EXPECT_EQ(NextAssocSortMode(3, 1), 4);
  EXPECT_EQ(NextAssocSortMode(6, 2), 5);
}

// Adds nothing to the installation fixture; it only gives these tests their own name.
class GlobalAssociations : public dialogstest::Installation {};

TEST_F(GlobalAssociations, EachChangeIsSavedAndOneReloadFollowsTheClose) {
  config::ProgramSettingsRec s = *config::Settings();
  s.FolderSpecificConfig = false;
  config::PublishSettings(s);
  // Word present in the program-wide parser list.
  config::UpdateFolderList([](config::FolderListRec& l) {
    config::TParserInfo word;
    word.ParserID = config::ParserId("WORD");
    word.enabled = true;
    l.DefaultFolderSettings.aparsers.push_back(word);
  });
  const std::string def = config::FolderList()->DefaultFolderSettings.InputFolder;
  const std::string file = config::FolderConfigFileName(EntryOf(def).ID);
  scripts.On("TfileAssocDLG", [&](QDialog& d) {
    auto& dlg = static_cast<TfileAssocDLG&>(d);
    // Add one through the editor: in the file at once.
    scripts.On("TAddFileAssocForm", [](QDialog& e) {
      auto& editor = static_cast<TAddFileAssocForm&>(e);
      editor.Memo1->setPlainText("Plain notes");
      QTest::keyClicks(editor.Edit1, "notes");
      editor.ComboBox1->setCurrentText("WORD");
      editor.ComboBox2->setCurrentIndex(1);
      Click(e, "BitBtn1");
    });
    Click(d, "SpeedButton1");
    // Reads from disk while the dialog is still open, so a change held only in memory would fail
    // here.
    config::JobOptions saved = ReadBack(EntryOf(def).ID);
    auto it = std::find_if(saved.ametki.begin(), saved.ametki.end(),
                           [](const config::metka& m) { return m.docType == "Plain notes"; });
    ASSERT_NE(it, saved.ametki.end());
    EXPECT_EQ(it->Test1Pattern, ".NOTES");
    EXPECT_EQ(it->Extra, "text");
    auto* view = Control<QTreeWidget>(d, "TntListView1");
    // The new rule must be the current row, since the edit button clicked next works on it.
    ASSERT_NE(view->currentItem(), nullptr);
    EXPECT_EQ(view->currentItem()->text(0), "Plain notes");
    // Edit preselects "Text file" and keeps it.
    scripts.On("TAddFileAssocForm", [](QDialog& e) {
      auto& editor = static_cast<TAddFileAssocForm&>(e);
      EXPECT_EQ(editor.ComboBox2->currentText(), "Text file");
      EXPECT_EQ(editor.Edit1->text(), ".NOTES");
      Click(e, "BitBtn2");
    });
    Click(d, "SpeedButton2");
    tessatest::ExpectScreenshot(d, "TfileAssocDLG");
    // Await pauses briefly even for a count of 0, giving an early reload request time to show up.
    EXPECT_EQ(reloads->Await(0), 0);
    // Restore the defaults: the whole built-in table in the file.
    prompter.Answers = {true};
    Click(d, "SpeedButton4");
    // An exact count also shows that the added "Plain notes" rule was replaced rather than kept
    // beside the defaults.
    EXPECT_EQ(dlg.Global.ametki.size(), config::kDefaultAssociationCount);
    Click(d, "BitBtn1");
  });
  RegisterFolderDialogs();
  OpenArgs args;
  EXPECT_TRUE(OpenForm("TfileAssocDLG", args));
  // Several saves must lead to a single reload: Await waits a little after the first request, so a
  // second one would make this 2.
  EXPECT_EQ(reloads->Await(1), 1);
  // Counts the elements with an outside tool, so the check does not depend on the program's own
  // reader. The newline ends xmllint's output.
  const auto count = tessatest::Run({"/usr/bin/xmllint", "--xpath", "count(//SIGNATURE)", file});
  EXPECT_EQ(count.output, std::to_string(config::kDefaultAssociationCount) + "\n");
  EXPECT_EQ(config::FolderList()->DefaultFolderSettings.ametki.size(), config::kDefaultAssociationCount);
}

}  // namespace
}  // namespace dialogs

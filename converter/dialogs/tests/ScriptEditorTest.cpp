// The job-script editor: proposed names, the skeletons the real script
// runner accepts, loading quoted and UTF-16 paths, and failed saves.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include "converter/dialogs/AddFolder.h"
#include "converter/dialogs/Editor.h"
#include "converter/dialogs/tests/DialogsFixture.h"
#include "tests/support/QtTestSupport.h"

namespace dialogs {
namespace {

using dialogstest::Click;
using kerneltest::ReadAll;
using kerneltest::WriteAll;

// The tests reach the editor in two ways. Launch goes through the folder form and returns what its
// script box holds afterwards. The others set ScriptFileName and ScriptLanguage directly and call
// FormActivate, which loads the named file or, when the name is empty, proposes a free name and
// fills in a skeleton.
class ScriptEditorTest : public dialogstest::Installation {
protected:
  std::string Scripts() const { return root.path + "configs/scripts/"; }
  // The editor as the folder editor launches it for a folder's script box.
  std::string Launch(TAddFolderForm& f, std::function<void(TTxtEditor&)> script) {
    // The handler keeps its own copy of script, so it does not depend on Launch's parameter
    // staying alive. It has to be registered before LaunchScriptEditor, because it plays the user
    // once the editor opens.
    scripts.On("TTxtEditor", [script](QDialog& d) { script(static_cast<TTxtEditor&>(d)); });
    f.LaunchScriptEditor();
    return f.TntEdit5->text().toStdString();
  }
};

TEST_F(ScriptEditorTest, TheJavaScriptSkeletonRunsItsThreeEventsInTheScriptRunner) {
  std::filesystem::create_directories(Scripts());
  // With default.js already on disk the proposal has to move on to default1.js.
  WriteAll(Scripts() + "default.js", "// taken\r\n");
  TAddFolderForm f(&port);
  f.PrepareNew();
  f.ComboBox1->setCurrentIndex(1);
  // Closing unsaved leaves the box as it was, though a name was proposed.
  EXPECT_EQ(Launch(f, [](TTxtEditor& e) { Click(e, "Button3"); }), "");
  const std::string saved = Launch(f, [&](TTxtEditor& e) {
    EXPECT_EQ(e.ScriptFileName, Scripts() + "default1.js");
    EXPECT_EQ(e.windowTitle().toStdString(), "Script Editor [" + Scripts() + "default1.js]");
    tessatest::ExpectScreenshot(e, "TTxtEditor");
    Click(e, "Button1");
    EXPECT_TRUE(e.ScriptSaved);
    Click(e, "Button3");
  });
  ASSERT_EQ(saved, Scripts() + "default1.js");
  // The skeleton itself has no final line end; saving adds the CRLF.
  EXPECT_EQ(ReadAll(saved), ScriptSkeleton(1) + "\r\n");
  const std::string helpers = root.path + "helpers.js", ticket = root.path + "tmpJB.$$$";
  WriteAll(helpers, "");
  WriteAll(ticket, "");
  // The runner takes the event, the helper script, the saved script and the ticket file, then four
  // values in the order of the skeleton's parameters: fileName, docParser, inFolder, outFolder.
  const std::string runner = std::string(TESSA_BINARY_DIR) + "/converter/pipeline/tessascript";
  for (const char* event : {"onBeginConversion", "onConverted", "onError"}) {
    const auto r = tessatest::Run({runner, event, helpers, saved, ticket, "a.doc", "WORD", "/in/", "/out/"});
    EXPECT_EQ(r.code, 0) << event << ": " << r.output;
  }
}

TEST_F(ScriptEditorTest, TheVbScriptSkeletonPutsTheCaretInsideTheFirstProcedure) {
  TTxtEditor& e = ScriptEditor();
  e.ScriptFileName.clear();
  e.ScriptLanguage = 0;
  e.FormActivate();
  EXPECT_EQ(e.ScriptFileName, Scripts() + "default.vbs");
  EXPECT_EQ(e.Edit->toPlainText().toStdString() + "\n",
            "Sub onBeginConversion(fileName, docParser, inFolder, outFolder)\n  \n\nEnd Sub\n\n\n"
            "Sub onConverted(fileName, docParser, inFolder, outFolder)\n\n\nEnd Sub\n\n\n"
            "Sub onError(fileName, docParser, inFolder, outFolder)\n\n\nEnd Sub\n");
  // The first line has 63 characters, its line break makes 64, and the two blanks bring the caret
  // to 66.
  EXPECT_EQ(e.Edit->textCursor().position(), 66);  // after the two blanks of line 2
}

TEST_F(ScriptEditorTest, QuotedAndUtf16PathsLoad) {
  const std::string plain = root.path + "my script.vbs", wide = root.path + "wide.js";
  WriteAll(plain, "Sub onError()\r\nEnd Sub\r\n");
  // The length is given because the embedded zero bytes would end a C string early. The literal is
  // split before the 1 so that \0 and 1 are not read together as one octal escape.
  WriteAll(wide, std::string("\xFF\xFE" "x\0=\0" "1\0;\0", 10));
  TTxtEditor& e = ScriptEditor();
  e.ScriptFileName = "\"" + plain + "\"";
  e.FormActivate();
  // The quotes are removed from the field itself, so a later Save uses the bare path too.
  EXPECT_EQ(e.ScriptFileName, plain);
  EXPECT_EQ(e.Edit->toPlainText(), "Sub onError()\nEnd Sub\n");
  e.ScriptFileName = wide;
  e.FormActivate();
  EXPECT_EQ(e.Edit->toPlainText(), "x=1;");
  // A path that does not exist opens empty, and Save makes it.
  const std::string fresh = root.path + "fresh.vbs";
  e.ScriptFileName = fresh;
  e.FormActivate();
  EXPECT_TRUE(e.Edit->toPlainText().isEmpty());
  e.Edit->setPlainText("' note");
  EXPECT_TRUE(e.Save());
  EXPECT_EQ(ReadAll(fresh), "' note\r\n");
}

TEST_F(ScriptEditorTest, FailedSavesSaySoAndEveryDefaultNameTakenOverwritesNothing) {
  TTxtEditor& e = ScriptEditor();
  e.ScriptFileName = root.path + "no/such/folder/x.vbs";
  e.FormActivate();
  e.Edit->setPlainText("' lost");
  EXPECT_FALSE(e.Save());
  EXPECT_FALSE(e.ScriptSaved);
  ASSERT_EQ(prompter.Calls.size(), 1u);
  EXPECT_EQ(prompter.Calls[0].caption, "Error");

  std::filesystem::create_directories(Scripts());
  // n = 0 gives default.vbs and the rest default1.vbs to default1000.vbs, so 1001 names are taken
  // and the search has to give up.
  for (int n = 0; n <= 1000; ++n) WriteAll(Scripts() + "default" + (n ? std::to_string(n) : "") + ".vbs", "kept");
  prompter.Calls.clear();
  e.ScriptFileName.clear();
  e.ScriptLanguage = 0;
  e.FormActivate();
  EXPECT_TRUE(e.ScriptFileName.empty());
  ASSERT_EQ(prompter.Calls.size(), 1u);
  EXPECT_EQ(prompter.Calls[0].caption, "Warning");
  // With no name proposed, Save must refuse instead of picking a file.
  EXPECT_FALSE(e.Save());
  EXPECT_EQ(ReadAll(Scripts() + "default1000.vbs"), "kept");
}

}  // namespace
}  // namespace dialogs

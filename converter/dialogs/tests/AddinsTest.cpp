// The add-ins dialog with the products' presence scripted, the compression
// dialog's rule tables, and a PDF folder saved with compression ticked.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

#include "converter/config/Addins.h"
#include "converter/dialogs/AddFolder.h"
#include "converter/dialogs/Shrinkwell.h"
#include "converter/dialogs/VarnelPDF.h"
#include "converter/dialogs/tests/DialogsFixture.h"
#include "converter/pipeline/PostProcessTools.h"
#include "platform/automation.h"
#include "tests/fakes/ScriptedAutomation.h"
#include "tests/support/QtTestSupport.h"

namespace dialogs {
namespace {

using dialogstest::Click;
namespace automation = platform::automation;

// The products this test's machine has, for as long as it lives.
struct Products {
  // Each id gets a factory that makes a new scripted object with its own log, so objects created
  // by different callers share nothing. The destructor takes the ids out again, or later tests
  // would still find the products.
  explicit Products(std::initializer_list<const char*> present) {
    for (const char* id : present) {
      automation::RegisterClass(id, [] {
        return std::make_shared<fakes::ScriptedObject>(std::make_shared<fakes::AutomationLog>());
      });
      ids.push_back(id);
    }
  }
  ~Products() {
    for (const char* id : ids) automation::UnregisterClass(id);
  }
  // Holds bare pointers, so the ids passed in must live longer than this object, as string
  // literals do.
  std::vector<const char*> ids;
};

// Compression settings start from the program's defaults, while the signing settings stay as
// constructed; a test then changes just the value it follows.
config::TAddinInfo Addin(const char* type, bool enabled) {
  config::TAddinInfo a;
  a.type = type;
  a.enabled = enabled;
  config::SetDefaultCompressSettings(a.CompressSettings);
  return a;
}

TEST(Addins, CreationSwitchesOffAMissingProductAndOkKeepsItsSettings) {
  // Only the compression product is registered, so the signing add-in stored first in the list is
  // the one whose product is missing.
  Products products({"Varnel.Shrinkwell"});
  config::JobOptions job;
  job.aaddins = {Addin(config::kAddinSign, true), Addin(config::kAddinCompress, true)};
  job.aaddins[0].SignSettings.SignParams.Reason = "kept";
  job.aaddins[1].CompressSettings.CQ = 77;
  // A copy taken before the dialog exists. After its one flag is changed, comparing whole lists
  // also catches a setting that was altered unexpectedly.
  config::aaddins stored = job.aaddins;
  {
    TVarnelPDFDLG dialog(job);
    // Created: the signing add-in, whose product is missing, is off in the
    // working copy with its settings; the installed product's is as stored.
    stored[0].enabled = false;
    EXPECT_EQ(job.aaddins, stored);
    dialog.show();
    EXPECT_FALSE(dialog.Memo1->isVisible());
    EXPECT_TRUE(dialog.CheckBox1->isEnabled());
    EXPECT_FALSE(dialog.CheckBox2->isEnabled());
    EXPECT_FALSE(dialog.CheckBox2->isChecked());
    EXPECT_TRUE(dialog.CheckBox1->isChecked());
    EXPECT_TRUE(dialog.BitBtn3->isEnabled());
    EXPECT_EQ(dialog.CompressSettings.CQ, 77);
    EXPECT_EQ(dialog.SignSettings.SignParams.Reason, "kept");
    tessatest::ExpectScreenshot(dialog, "TVarnelPDFDLG");
    // BitBtn2 cancels, and the comparison after this block shows that the switched-off flag is all
    // that remains.
    Click(dialog, "BitBtn2");
  }
  // Cancel changes nothing beyond that.
  EXPECT_EQ(job.aaddins, stored);
  {
    TVarnelPDFDLG dialog(job);
    dialog.show();
    Click(dialog, "CheckBox1");  // unticked: the settings stay
    Click(dialog, "BitBtn1");
  }
  EXPECT_FALSE(job.aaddins[0].enabled);  // signing is not installed here
  EXPECT_FALSE(job.aaddins[1].enabled);
  EXPECT_EQ(job.aaddins[1].CompressSettings.CQ, 77);
  {
    TVarnelPDFDLG dialog(job);
    dialog.show();
    // The box starts unticked from the previous OK. Ticking it again must bring back quality 77
    // and not the default, which shows that switching off did not discard the settings.
    Click(dialog, "CheckBox1");
    Click(dialog, "BitBtn1");
  }
  EXPECT_TRUE(job.aaddins[1].enabled);
  EXPECT_EQ(job.aaddins[1].CompressSettings.CQ, 77);
  // Three dialogs have run by now, and none may have added a second entry for the same add-in.
  EXPECT_EQ(job.aaddins.size(), 2u);
}

TEST(Addins, WithoutEitherProductOnlyTheMemoShows) {
  // No product is registered here. The add-ins are also listed in the opposite order from the test
  // above.
  config::JobOptions job;
  job.aaddins = {Addin(config::kAddinCompress, true), Addin(config::kAddinSign, true)};
  job.aaddins[0].CompressSettings.CQ = 12;
  TVarnelPDFDLG dialog(job);
  // Both stored add-ins are off from the dialog's creation; OK keeps them so.
  ASSERT_EQ(job.aaddins.size(), 2u);
  EXPECT_FALSE(job.aaddins[0].enabled);
  EXPECT_FALSE(job.aaddins[1].enabled);
  EXPECT_EQ(job.aaddins[0].CompressSettings.CQ, 12);
  dialog.show();
  EXPECT_TRUE(dialog.Memo1->isVisible());
  EXPECT_EQ(dialog.Memo1->toPlainText(), "There are no supported \nVarnelPDF products \ninstalled on this computer!");
  for (QWidget* w : std::initializer_list<QWidget*>{dialog.CheckBox1, dialog.CheckBox2, dialog.BitBtn3, dialog.BitBtn4})
    EXPECT_FALSE(w->isVisible());
  // Copied after creation, because the constructor has already switched both add-ins off; OK is
  // compared with that state and not with the original list.
  const config::aaddins created = job.aaddins;
  Click(dialog, "BitBtn1");
  EXPECT_EQ(job.aaddins, created);
}

TEST(Compression, LevelRuleTable) {
  // The stored columns are chosen before the rule runs and the rest is expected after it. In the
  // second row, level 0 cuts both lists to three items, so choices 3 and 4 both end at 2, the last
  // one left.
  struct Row {
    int level;
    int storedColor, storedMono;
    int colorItems, color, monoItems, mono;
    bool cosEnabled, monoBar;
  };
  const Row rows[] = {
      {0, 1, 1, 3, 1, 3, 1, false, false}, {0, 3, 4, 3, 2, 3, 2, false, false},
      {1, 3, 0, 3, 2, 5, 4, false, true},  {2, 0, 0, 4, 3, 5, 4, true, true},
  };
  for (const Row& r : rows) {
    config::TCompressSettings s;
    config::SetDefaultCompressSettings(s);
    s.CLEV = 2;
    TShrinkwellFRM form(s);
    form.ComboBox7->setCurrentIndex(r.storedColor);
    form.ComboBox8->setCurrentIndex(r.storedMono);
    form.ComboBox10->setCurrentIndex(r.level);
    // The rule is run directly after all three lists are set, so each row tests the stored choices
    // together with the new level.
    form.LevelRule();
    EXPECT_EQ(form.ComboBox7->count(), r.colorItems) << r.level;
    EXPECT_EQ(form.ComboBox7->currentIndex(), r.color) << r.level;
    EXPECT_EQ(form.ComboBox8->count(), r.monoItems) << r.level;
    EXPECT_EQ(form.ComboBox8->currentIndex(), r.mono) << r.level;
    EXPECT_FALSE(form.CheckBox11->isChecked()) << r.level;
    EXPECT_EQ(form.CheckBox11->isEnabled(), r.cosEnabled) << r.level;
    EXPECT_EQ(form.TrackBar2->isEnabled(), r.monoBar) << r.level;
    // The sliders' ends do not depend on the level: 100 for colour and 10 for monochrome in each
    // row.
    EXPECT_EQ(form.TrackBar1->maximum(), 100);
    EXPECT_EQ(form.TrackBar2->maximum(), 10);
  }
}

TEST(Compression, PresetRuleTable) {
  // The bars follow the preset alone while the lists also depend on the level: preset 0 gives 35
  // and 5 at levels 2 and 1, but colour choice 3 at the first and 2 at the second. The last check
  // box is ticked only at level 2, and not for preset 2.
  struct Row {
    int preset, level;
    int colorBar, monoBar, color, mono;
    bool cos;
  };
  const Row rows[] = {
      {0, 2, 35, 5, 3, 3, true},  {1, 2, 50, 2, 3, 4, true},  {2, 2, 70, 5, 3, 4, false},
      {3, 2, 10, 0, 3, 3, true},  {0, 1, 35, 5, 2, 3, false}, {1, 0, 50, 2, 2, 2, false},
      {3, 0, 10, 0, 2, 2, false},
  };
  for (const Row& r : rows) {
    config::TCompressSettings s;
    config::SetDefaultCompressSettings(s);
    TShrinkwellFRM form(s);
    form.ComboBox10->setCurrentIndex(r.level);
    // The level rule goes first, since it decides which items the lists hold before the preset
    // picks among them.
    form.LevelRule();
    // A preset may move the slider but must not switch it on or off, so its state is compared with
    // the one the level left.
    const bool enabledBefore = form.TrackBar1->isEnabled();
    form.ComboBox9->setCurrentIndex(r.preset);
    form.PresetRule();
    EXPECT_EQ(form.TrackBar1->value(), r.colorBar) << r.preset << "/" << r.level;
    EXPECT_EQ(form.TrackBar2->value(), r.monoBar) << r.preset << "/" << r.level;
    EXPECT_EQ(form.ComboBox7->currentIndex(), r.color) << r.preset << "/" << r.level;
    EXPECT_EQ(form.ComboBox8->currentIndex(), r.mono) << r.preset << "/" << r.level;
    EXPECT_EQ(form.CheckBox11->isChecked(), r.cos) << r.preset << "/" << r.level;
    EXPECT_EQ(form.TrackBar1->isEnabled(), enabledBefore);
  }
}

TEST(Compression, OkStoresEveryControlAndDefaultsRefill) {
  config::TCompressSettings s;
  config::SetDefaultCompressSettings(s);
  TShrinkwellFRM form(s);
  form.show();
  // One list and one slider serve both colour and gray images, so the checks below expect 2 in CI
  // and GI and 64 in CQ and GQ.
  form.ComboBox7->setCurrentIndex(2);
  form.TrackBar1->setValue(64);
  form.ComboBox8->setCurrentIndex(3);
  form.TrackBar2->setValue(7);
  Click(form, "CheckBox13");
  Click(form, "CheckBox18");
  tessatest::ExpectScreenshot(form, "TShrinkwellFRM");
  Click(form, "Button1");
  EXPECT_EQ(s.CI, 2);
  EXPECT_EQ(s.GI, 2);
  EXPECT_EQ(s.CQ, 64);
  EXPECT_EQ(s.GQ, 64);
  EXPECT_EQ(s.MI, 3);
  EXPECT_EQ(s.MQ, 7);
  EXPECT_TRUE(s.removeBookmarks && s.removeArticleThreads && !s.removeLayers);
  // A second form built from the saved settings shows that they load again as well as being
  // stored.
  TShrinkwellFRM again(s);
  EXPECT_EQ(again.TrackBar1->value(), 64);
  EXPECT_TRUE(again.CheckBox18->isChecked());
  // The refill puts the slider back to 50 while the settings still hold 64, since this form's OK
  // is not pressed.
  Click(again, "Button3");
  EXPECT_EQ(again.TrackBar1->value(), 50);
  EXPECT_TRUE(again.CheckBox11->isChecked());
  EXPECT_FALSE(again.CheckBox18->isChecked());
  EXPECT_EQ(s.CQ, 64);  // nothing written before OK
}

// Adds nothing to the installation fixture; it gives the tests below a suite name of their own.
class AddinFolder : public dialogstest::Installation {};

TEST_F(AddinFolder, APdfFolderSavedWithCompressionTickedHoldsTheDefaultAddin) {
  Products products({"Varnel.Shrinkwell", "Varnel.Sealmark"});
  const std::string in = Folder("pdf/IN/");
  // Scripts are tied to a dialog by name and run when it appears, so this one must be in place
  // before RunModal, which returns only after the editor closes.
  scripts.On("TAddFolderForm", [&](QDialog& d) {
    auto& f = static_cast<TAddFolderForm&>(d);
    EXPECT_TRUE(f.BitBtn8->isVisible());
    f.TntEdit1->setText(QString::fromStdString(in));
    f.TntEdit2->setText(QString::fromStdString(Folder("pdf/OUT/")));
    f.TntEdit3->setText(QString::fromStdString(Folder("pdf/ERR/")));
    // Set before the click on BitBtn8, because that click opens the nested dialog and does not
    // come back until this script has closed it.
    scripts.On("TVarnelPDFDLG", [](QDialog& a) {
      Click(a, "CheckBox1");
      Click(a, "BitBtn1");
    });
    Click(d, "BitBtn8");
    Click(d, "BitBtn1");
  });
  TAddFolderForm editor(&port);
  editor.PrepareNew();
  RunModal(editor);
  // Read from the saved files, so the checks cover writing and loading and not just the editor's
  // memory. One entry is expected, as signing was installed but not ticked.
  const config::JobOptions back = ReadBack(EntryOf(in).ID);
  ASSERT_EQ(back.aaddins.size(), 1u);
  const config::TAddinInfo& a = back.aaddins[0];
  EXPECT_EQ(a.type, "shrinkwell");
  EXPECT_TRUE(a.enabled);
  config::TCompressSettings defaults;
  config::SetDefaultCompressSettings(defaults);
  EXPECT_EQ(a.CompressSettings, defaults);
  // Follows the saved defaults to the tool's command line, where the qualities appear as 50, 50
  // and 2.
  const config::TWordList words = pipeline::ShrinkwellArguments("/w/out.pdf", back, a.CompressSettings);
  const config::TWordList expected = {"/w/out.pdf", "-co", "-ci", "jpx", "-gi", "jpx", "-mi",
                                      "jbig2", "-cq", "50", "-gq", "50", "-mq", "2"};
  // Compares only the first 14 words, so later switches may change freely. The min keeps the end
  // iterator inside the list when fewer words come back, and the comparison then fails normally.
  EXPECT_EQ(config::TWordList(words.begin(), words.begin() + ptrdiff_t(std::min(words.size(), expected.size()))),
            expected);
}

}  // namespace
}  // namespace dialogs

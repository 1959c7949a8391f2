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
#include "converter/dialogs/WORDsettings.h"
#include "converter/dialogs/docParsers.h"
#include "converter/dialogs/tests/DialogsFixture.h"
#include "platform/text.h"
#include "tests/fakes/ScriptedAutomation.h"
#include "tests/support/QtTestSupport.h"

namespace dialogs {
namespace {

using dialogstest::Click;

class ParserDialogs : public dialogstest::Installation {
protected:
  void SetUp() override {
    Installation::SetUp();
    RegisterParserDialogs();
  }
  // Every built-in kind in the global table, with its built-in options.
  config::JobOptions GlobalWithAllKinds() {
    config::JobOptions global = config::FolderList()->DefaultFolderSettings;
    global.aparsers.clear();
    for (const auto& kind : config::kBuiltInParserKinds) {
      config::TParserInfo p;
      config::GetDefaultParserInfo(kind.ParserID, p);
      global.aparsers.push_back(p);
    }
    EXPECT_TRUE(SaveGlobalParsers(global));
    return global;
  }
  static std::string DefaultFolderFile() {
    return config::FolderConfigFileName(config::FolderList()->InputFolders.at(0).ID);
  }
  static void SetVersion(config::AppKind kind, double version) {
    config::ProgramSettingsRec s = *config::Settings();
    s.App(kind).Version = version;
    config::PublishSettings(s);
  }
  // Opens the settings dialog of the form on the entry and plays the script.
  bool OpenSettings(const SettingsForm& form, config::TParserInfo& entry,
                    std::function<void(TParserSettingsDLG&)> script) {
    scripts.On(form.FormClass, [script](QDialog& d) { script(static_cast<TParserSettingsDLG&>(d)); });
    OpenArgs args;
    args.Parser = &entry;
    return OpenForm(form.FormClass, args);
  }
};

config::TParserInfo DefaultsOf(const char* id) {
  config::TParserInfo p;
  config::GetDefaultParserInfo(id, p);
  return p;
}

// The names of the parts of two entries that differ (empty: equal).
std::string Diff(const config::TParserInfo& a, const config::TParserInfo& b) {
  std::string d;
  auto part = [&](const char* name, bool same) {
    if (!same) d += std::string(d.empty() ? "" : " ") + name;
  };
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
  for (const SettingRow& row : d.Form().Rows) {
    QWidget* w = d.Widget(row.Name);
    if (!w->isEnabled() || w->isHidden()) continue;
    switch (row.Kind) {
      case Ctl::Check:
        static_cast<QCheckBox*>(w)->click();
        break;
      case Ctl::Radio:
        static_cast<QRadioButton*>(w)->click();
        break;
      case Ctl::List:
      case Ctl::EditList: {
        auto* c = static_cast<QComboBox*>(w);
        c->setCurrentIndex((c->currentIndex() + 1) % c->count());
        d.Run(row.Name);
        break;
      }
      case Ctl::Spin: {
        auto* s = static_cast<QSpinBox*>(w);
        s->setValue(s->value() < s->maximum() ? s->value() + 1 : s->minimum());
        break;
      }
      case Ctl::Edit:
      case Ctl::Password:
        static_cast<QLineEdit*>(w)->setText(static_cast<QLineEdit*>(w)->text() + "z");
        break;
      case Ctl::Margin:
        static_cast<QLineEdit*>(w)->setText("2.50");
        break;
      case Ctl::Number:
        static_cast<QLineEdit*>(w)->setText("77");
        break;
    }
  }
}

// The two sheet-name options of the spreadsheet block have no attribute in
// the folder file; they are compared as their defaults.
config::TParserInfo InFolderFile(config::TParserInfo p) {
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
  if (!d.isVisible()) return;
  if (d.Form().ParserID == std::string("DESIGNREVIEW")) Control<QLineEdit>(d, "TntEdit1")->setText("Layout1");
  if (d.Form().ParserID == std::string("EMAIL")) d.Box("CheckBox2")->click();
  Click(d, "BitBtn1");
}

TEST_F(ParserDialogs, EverySettingsFormRoundTripsThroughItsControls) {
  // Every application recent enough for its native export.
  for (const config::AppKind kind : {config::kAppMSWORD, config::kAppMSEXCEL, config::kAppMSPOWERPOINT,
                                     config::kAppMSPUBLISHER, config::kAppVISIO, config::kAppAUTOCAD})
    SetVersion(kind, 17);
  for (const SettingsForm* form : ParserSettingsForms()) {
    SCOPED_TRACE(form->FormClass);
    config::TParserInfo entry = DefaultsOf(form->ParserID);
    const config::TParserInfo before = entry;
    ASSERT_TRUE(OpenSettings(*form, entry, [&](TParserSettingsDLG& d) {
      for (const SettingRow& row : d.Form().Rows) EXPECT_NE(d.Widget(row.Name), nullptr) << row.Name;
      EXPECT_EQ(d.windowTitle().toStdString(), form->Caption);
      EXPECT_EQ(d.size(), QSize(form->Width, form->Height));
      tessatest::ExpectScreenshot(d, form->FormClass);
      ChangeAndAccept(d);
    }));
    EXPECT_NE(entry, before);
    // Loaded again, the controls give back what was stored.
    config::TParserInfo reopened = entry;
    EXPECT_FALSE(OpenSettings(*form, entry, [&](TParserSettingsDLG& d) {
      d.StoreInto(reopened);
      Click(d, "BitBtn2");
    }));
    EXPECT_EQ(Diff(reopened, entry), "");
    // "Defaults..." shows the built-in entry; Cancel stores nothing.
    const config::TParserInfo changed = entry;
    EXPECT_FALSE(OpenSettings(*form, entry, [&](TParserSettingsDLG& d) {
      Click(d, "BitBtn3");
      config::TParserInfo shown = DefaultsOf(form->ParserID);
      d.StoreInto(shown);
      config::TParserInfo expected = DefaultsOf(form->ParserID);
      if (std::string(form->ParserID) == "WORD") {
        expected.WordConfig.BookmarkOpenDepth = 1;    // 0 shows "1"
        expected.WordConfig.TXTEncoding = 50001;      // 0 shows "Auto Detect"
      }
      EXPECT_EQ(Diff(shown, expected), "");
      Click(d, "BitBtn2");
    }));
    EXPECT_EQ(entry, changed);
  }
}

TEST_F(ParserDialogs, GlobalEditorSavesEveryBlockAndCancelKeepsTheFile) {
  GlobalWithAllKinds();
  for (const SettingsForm* form : ParserSettingsForms()) {
    SCOPED_TRACE(form->FormClass);
    scripts.On("TEditParserGlobalFrm", [](QDialog& d) {
      Click(d, "BitBtn3");
      Click(d, "BitBtn1");
    });
    scripts.On(form->FormClass, ChangeAndAccept);
    OpenArgs args;
    args.ParserID = form->ParserID;
    ASSERT_TRUE(OpenForm("TEditParserGlobalFrm", args));
    config::JobOptions read;
    config::ReadFolderConfig(DefaultFolderFile(), read);
    config::JobOptions published = config::FolderList()->DefaultFolderSettings;
    const config::TParserInfo* stored = FindParser(read.aparsers, form->ParserID);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(Diff(InFolderFile(*stored), InFolderFile(*FindParser(published.aparsers, form->ParserID))), "");
    EXPECT_NE(*stored, DefaultsOf(form->ParserID));
  }
  // Cancel after the settings dialog's OK leaves the file as it was.
  const std::string file = kerneltest::ReadAll(DefaultFolderFile());
  scripts.On("TEditParserGlobalFrm", [](QDialog& d) {
    Click(d, "BitBtn3");
    Click(d, "BitBtn2");
  });
  scripts.On("TVISIOsettingsDLG", [](QDialog& d) {
    ChangeEveryControl(static_cast<TParserSettingsDLG&>(d));
    Click(d, "BitBtn1");
  });
  OpenArgs args;
  args.ParserID = "VISIO";
  EXPECT_FALSE(OpenForm("TEditParserGlobalFrm", args));
  EXPECT_EQ(kerneltest::ReadAll(DefaultFolderFile()), file);
}

TEST_F(ParserDialogs, FolderEditorApplyStoresTheEntryCopy) {
  const config::JobOptions folder = AddFolderDirectly(Folder("perfolder/IN/"));
  TAddFolderForm f(&port);
  config::JobOptions job = folder;
  job.aparsers.clear();
  for (const auto& kind : config::kBuiltInParserKinds) job.aparsers.push_back(DefaultsOf(kind.ParserID));
  f.PrepareEdit(job);
  f.show();
  // Every listed kind (those whose application or helper is here).
  std::vector<std::string> edited;
  for (int i = 0; i < f.ListView1->topLevelItemCount(); ++i) {
    const std::string id = f.ListView1->topLevelItem(i)->text(0).toStdString();
    if (SettingsDialogOf(id).empty()) continue;
    SCOPED_TRACE(id);
    scripts.On("TEditParserFrm", [](QDialog& d) {
      Control<QSpinBox>(d, "SpinEdit2")->setValue(77);
      Click(d, "BitBtn3");
      Click(d, "BitBtn1");
    });
    scripts.On(SettingsDialogOf(id), ChangeAndAccept);
    f.ListView1->setCurrentItem(f.ListView1->topLevelItem(i));
    f.EditParser();
    edited.push_back(id);
  }
  ASSERT_FALSE(edited.empty());
  ASSERT_TRUE(f.Apply());
  f.hide();
  config::JobOptions read = ReadBack(EntryOf(folder.InputFolder).ID);
  for (const std::string& id : edited) {
    SCOPED_TRACE(id);
    const config::TParserInfo* stored = FindParser(read.aparsers, id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(Diff(InFolderFile(*stored), InFolderFile(*FindParser(f.FolderJob.aparsers, id))), "");
    EXPECT_EQ(stored->ParserTimeout, 77);
    EXPECT_NE(*stored, DefaultsOf(id.c_str()));
  }
}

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
  args.ParserID = "EXCEL";
  ASSERT_TRUE(OpenForm("TEditParserGlobalFrm", args));
  args.ParserID = "PSPDF";
  ASSERT_TRUE(OpenForm("TParserConfigFrm", args));
  SetVersion(config::kAppMSEXCEL, 0);
  config::ProgramSettingsRec s = *config::Settings();
  s.App(config::kAppMSEXCEL).Threads = 1;
  s.App(config::kAppPSPDF).Threads = 1;
  config::PublishSettings(s);
  ASSERT_TRUE(config::LoadSettings());
  EXPECT_EQ(config::Settings()->App(config::kAppMSEXCEL).Threads, 7);
  EXPECT_EQ(config::Settings()->App(config::kAppPSPDF).Threads, 9);
}

TEST_F(ParserDialogs, ParserConfigDefaultsAndGlobalTimeoutShown) {
  struct Row {
    const char* id;
    int shown;
  };
  for (const Row& r : {Row{"PSPDF", 3}, Row{"POWERPOINT", 3}, Row{"WORD", 3}, Row{"MYTOOL", 1}}) {
    TParserConfigFrm f;
    f.ParserID = r.id;
    f.show();
    Click(f, "BitBtn3");
    EXPECT_EQ(f.SpinEdit1->value(), r.shown) << r.id;
    f.hide();
  }
  config::JobOptions global = GlobalWithAllKinds();
  FindParser(global.aparsers, "HTML")->ParserTimeout = 0;
  ASSERT_TRUE(SaveGlobalParsers(global));
  TEditParserGlobalFrm g;
  g.ParserID = "HTML";
  g.show();
  EXPECT_EQ(g.Fields.SpinEdit2->value(), 360);
  tessatest::ExpectScreenshot(g, "TEditParserGlobalFrm");
  g.hide();
  TParserConfigFrm c;
  c.ParserID = "WORD";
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
  const Row rows[] = {
      {"  ", "d", "cmd", false, "Please enter the \"Parser ID\"!"},
      {"TOOL", " ", "cmd", false, "Please enter the \"Parser Description\"!"},
      {"TOOL", "d", "  ", false, "Please enter the \"Parser Data\"!"},
      {"pspdf", "d", "cmd", false, "A parser with this ID already exists!"},
      {"MYTOOL", "d", "cmd", false, "A parser with this ID already exists!"},
  };
  config::JobOptions job;
  config::TParserInfo own;
  own.ParserID = "MYTOOL";
  job.aparsers = {DefaultsOf("PSPDF"), own};
  const config::aparsers before = job.aparsers;
  for (const Row& r : rows) {
    TNewParser f;
    f.setWindowTitle(" Add Custom Parser");
    f.Table = &job.aparsers;
    f.show();
    f.Edit1->setText(r.id);
    f.Edit2->setText(r.description);
    f.Memo1->setPlainText(r.data);
    prompter.Calls.clear();
    Click(f, "BitBtn2");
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
  EXPECT_FALSE(f.SpinEdit1->isVisible());
  Click(f, "BitBtn2");
  ASSERT_EQ(job.aparsers.size(), 3u);
  EXPECT_EQ(job.aparsers[2].ParserID, "SHELL");
  EXPECT_EQ(job.aparsers[2].description, "printed");
  EXPECT_TRUE(job.aparsers[2].UseStaticPrinterPool);
  EXPECT_TRUE(job.aparsers[2].enabled);
}

TEST_F(ParserDialogs, ParserListRules) {
  config::JobOptions global = GlobalWithAllKinds();
  config::TParserInfo own;
  own.ParserID = "MYTOOL";
  own.enabled = true;
  own.description = "mine";
  own.data = "tool %1";
  global.aparsers.push_back(own);
  ASSERT_TRUE(SaveGlobalParsers(global));
  TdocParsersDLG f(&port);
  f.show();
  tessatest::ExpectScreenshot(f, "TdocParsersDLG");
  auto select = [&](const char* id) {
    const auto found = f.ListView1->findItems(id, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << id;
    f.ListView1->setCurrentItem(found.first());
  };
  auto stored = [&]() {
    config::JobOptions read;
    config::ReadFolderConfig(DefaultFolderFile(), read);
    return read.aparsers;
  };
  select("PSPDF");
  EXPECT_FALSE(f.SpeedButton3->isEnabled());
  prompter.Answers = {true};
  f.DeleteSelected();  // the handler refuses too
  EXPECT_TRUE(FindParser(global.aparsers, "PSPDF")->enabled);
  EXPECT_TRUE(stored().at(0).enabled);

  prompter.Answers = {true, true};
  select("MYTOOL");
  f.DeleteSelected();
  auto list = stored();
  EXPECT_EQ(FindParser(list, "MYTOOL"), nullptr);
  const std::string builtIn = f.ListView1->item(1)->text().toStdString();
  select(builtIn.c_str());
  f.DeleteSelected();
  list = stored();
  ASSERT_NE(FindParser(list, builtIn), nullptr);
  EXPECT_FALSE(FindParser(list, builtIn)->enabled);
  EXPECT_TRUE(f.ListView1->findItems(QString::fromStdString(builtIn), Qt::MatchExactly).isEmpty());

  prompter.Answers = {true};
  f.RestoreDefaults();
  config::aparsers defaults;
  config::FillDefaultParserList(defaults);
  EXPECT_EQ(stored(), defaults);
  f.hide();
}

TEST_F(ParserDialogs, AFailedSaveKeepsTheGlobalEditorOpenAndPublishesNothing) {
  GlobalWithAllKinds();
  const auto before = config::FolderList();
  const std::string file = DefaultFolderFile();
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);  // a folder where the file should be
  TEditParserGlobalFrm g;
  g.ParserID = "HTML";
  g.show();
  g.Fields.Memo1->setPlainText("changed");
  prompter.Calls.clear();
  Click(g, "BitBtn1");
  EXPECT_TRUE(g.isVisible());
  ASSERT_EQ(prompter.Calls.size(), 1u);
  EXPECT_EQ(prompter.Calls[0].caption, "Error");
  EXPECT_EQ(*config::FolderList(), *before);
  g.hide();
  std::filesystem::remove(file);
}

// ---- the settings dialogs' own rules ----

TEST_F(ParserDialogs, NativeExportForcingByVersion) {
  struct Row {
    const SettingsForm& form;
    config::AppKind kind;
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
    for (const double version : {11.0, 12.0}) {
      SetVersion(r.kind, version);
      config::TParserInfo entry = DefaultsOf(r.form.ParserID);
      ASSERT_TRUE(OpenSettings(r.form, entry, [&](TParserSettingsDLG& d) {
        EXPECT_EQ(d.Box(r.native)->isEnabled(), version >= 12);
        if (version >= 12 && !d.Box(r.native)->isChecked()) d.Box(r.native)->click();
        for (const char* b : r.forcedOn) {
          if (version >= 12) {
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
      OpenSettings(r.form, entry, [&](TParserSettingsDLG& d) {
        EXPECT_EQ(d.Box(r.native)->isChecked(), version >= 12);
        d.StoreInto(shown);
        Click(d, "BitBtn2");
      });
      EXPECT_EQ(Diff(shown, entry), "");
    }
  }
}

TEST_F(ParserDialogs, WordVersionIsReadFromTheScriptedApplication) {
  SetVersion(config::kAppMSWORD, 0);
  auto log = std::make_shared<fakes::AutomationLog>();
  auto word = std::make_shared<fakes::ScriptedObject>(log, "word");
  word->Returns("Version", platform::automation::Variant(std::string("12.0.4518")));
  word->On("Quit", [](const auto&) { return platform::automation::Variant(); });
  fakes::ScopedClass registered("Word.Application", word);
  config::TParserInfo entry = DefaultsOf("WORD");
  OpenSettings(WORDsettingsForm(), entry, [](TParserSettingsDLG& d) {
    EXPECT_TRUE(d.Box("CheckBox19")->isEnabled());
    Click(d, "BitBtn2");
  });
  EXPECT_EQ(config::Settings()->App(config::kAppMSWORD).Version, 12);
}

TEST_F(ParserDialogs, WordValuesStoredInTheirForms) {
  SetVersion(config::kAppMSWORD, 11);
  config::TParserInfo entry = DefaultsOf("WORD");
  entry.WordConfig.BookmarkOpenDepth = 0;
  entry.WordConfig.ConvertPageLabels = true;
  OpenSettings(WORDsettingsForm(), entry, [](TParserSettingsDLG& d) {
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
    Control<QSpinBox>(d, "UpDown1")->stepDown();
    EXPECT_EQ(left->text(), "-0.50");
    Control<QSpinBox>(d, "UpDown1")->stepDown();
    EXPECT_EQ(left->text(), "-1.00");
    Control<QLineEdit>(d, "Edit2")->setText("wide");
    Click(d, "BitBtn1");
  });
  EXPECT_EQ(entry.WordConfig.BookmarkOpenDepth, 9);
  EXPECT_EQ(entry.WordConfig.TXTEncoding, 20278);
  EXPECT_EQ(entry.WordConfig.TXTOpenFormat, 4);
  EXPECT_EQ(entry.WordConfig.LeftMargin, -1.0f);
  EXPECT_EQ(entry.WordConfig.TopMargin, -1.0f);
  OpenSettings(WORDsettingsForm(), entry, [](TParserSettingsDLG& d) {
    EXPECT_EQ(d.List("ComboBox10")->currentText(), "EBCDICFinlandSweden");
    Click(d, "BitBtn2");
  });
}

TEST(CodePages, NamesAndNumbersAreInverse) {
  ASSERT_EQ(CodePageNames().size(), 128u);
  for (const std::string& name : CodePageNames()) EXPECT_EQ(CodePageName(CodePageByName(name)), name);
  struct Row {
    const char* name;
    int number;
  };
  for (const Row& r : {Row{"Auto Detect", 50001}, Row{"Western", 1252}, Row{"JapaneseShiftJIS", 932},
                       Row{"UnicodeLittleEndian", 1200}, Row{"EBCDICUSCanada", 37}, Row{"ISO885915Latin9", 28605},
                       Row{"UTF7", 65000}, Row{"UTF8", 65001}, Row{"EBCDICFinlandSweden", 20278}})
    EXPECT_EQ(CodePageByName(r.name), r.number) << r.name;
  EXPECT_EQ(CodePageByName("utf8"), 50001);
  EXPECT_EQ(CodePageName(12345), "Auto Detect");
  ASSERT_EQ(BodyEncodingItems().size(), 313u);
  EXPECT_EQ(BodyEncodingItems()[90], "SHIFFT_JIS");
  ASSERT_EQ(TextEncodingItems().size(), 313u);
  EXPECT_EQ(TextEncodingItems()[1], "CP65001");
  EXPECT_EQ(TextEncodingItems()[2], "UTF8");
}

std::vector<std::string> HeadingRows() {
  std::vector<std::string> rows;
  for (const config::CustomHeadingRec& h : *config::HeadingStyles())
    rows.push_back(h.Name + "|" + std::to_string(h.Level) + "|" + (h.Enabled ? "on" : "off") +
                   (h.BuiltIn ? "|built-in" : ""));
  return rows;
}

TEST_F(ParserDialogs, HeadingRowsLandInHeadingsIni) {
  SetVersion(config::kAppMSWORD, 11);
  config::TParserInfo entry = DefaultsOf("WORD");
  ASSERT_TRUE(config::LoadHeadingStyles());
  const auto before = *config::HeadingStyles();
  const auto beforeRows = HeadingRows();
  ASSERT_FALSE(before.empty());
  auto addMine = [](QDialog& d) {
    auto& e = static_cast<THeadingEditDlg&>(d);
    tessatest::ExpectScreenshot(e, "THeadingEditDlg");
    e.Edit1->setText("MyHeading");
    e.ComboBox1->setCurrentIndex(3);
    e.CheckBox1->setChecked(true);
    Click(d, "BitBtn1");
  };
  scripts.On("THeadingEditDlg", addMine);
  // Cancel after adding a row leaves the program's list unchanged.
  OpenSettings(WORDsettingsForm(), entry, [](TParserSettingsDLG& d) {
    Click(d, "SpeedButton2");
    Click(d, "BitBtn2");
  });
  EXPECT_EQ(HeadingRows(), beforeRows);
  scripts.On("THeadingEditDlg", addMine);
  OpenSettings(WORDsettingsForm(), entry, [&](TParserSettingsDLG& d) {
    auto* view = Control<QTreeWidget>(d, "TntListView1");
    // A built-in style cannot be deleted.
    view->setCurrentItem(view->topLevelItem(0));
    EXPECT_EQ(Control<QPushButton>(d, "SpeedButton3")->isEnabled(), !before[0].BuiltIn);
    Click(d, "SpeedButton2");
    Click(d, "BitBtn1");
  });
  // Read back from headings.ini.
  ASSERT_TRUE(config::LoadHeadingStyles());
  ASSERT_EQ(config::HeadingStyles()->size(), before.size() + 1);
  EXPECT_EQ(HeadingRows().back(), "MyHeading|4|on");
}

TEST_F(ParserDialogs, RefusedSettingsKeepTheDialogOpen) {
  config::TParserInfo mail = DefaultsOf("EMAIL");
  const config::TParserInfo mailBefore = mail;
  EXPECT_FALSE(OpenSettings(MSGsettingsForm(), mail, [&](TParserSettingsDLG& d) {
    d.Box("CheckBox2")->click();
    d.Box("CheckBox3")->click();
    prompter.Calls.clear();
    Click(d, "BitBtn1");
    EXPECT_TRUE(d.isVisible());
    ASSERT_EQ(prompter.Calls.size(), 1u);
    EXPECT_EQ(prompter.Calls[0].text, "You must check either Convert email body or Convert email attachment(s)!");
    EXPECT_EQ(prompter.Calls[0].caption, "Error");
    Click(d, "BitBtn2");
  }));
  EXPECT_EQ(mail, mailBefore);
  config::TParserInfo review = DefaultsOf("DESIGNREVIEW");
  EXPECT_FALSE(OpenSettings(DesignReviewSettingsForm(), review, [&](TParserSettingsDLG& d) {
    d.List("ComboBox1")->setCurrentIndex(3);
    Control<QLineEdit>(d, "TntEdit1")->setText("  ");
    prompter.Calls.clear();
    Click(d, "BitBtn1");
    ASSERT_EQ(prompter.Calls.size(), 1u);
    EXPECT_EQ(prompter.Calls[0].text, "Please enter the layout index OR name!!!");
    Click(d, "BitBtn2");
  }));
  EXPECT_EQ(review, DefaultsOf("DESIGNREVIEW"));
}

TEST_F(ParserDialogs, StoredFormsOfTheOtherDialogs) {
  // Each case: prepare the entry, act in the dialog, check what was stored.
  struct Case {
    const char* name;
    const SettingsForm& form;
    std::function<void(config::TParserInfo&)> prepare;
    std::function<void(TParserSettingsDLG&)> act;
    std::function<void(const config::TParserInfo&)> check;
  };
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
         p.AutoCadConfig.useNativePDFExport = true;
         SetVersion(config::kAppAUTOCAD, 16);
       },
       [](auto& d) { EXPECT_TRUE(d.Box("CheckBox4")->isHidden()); },
       [](const auto& p) { EXPECT_TRUE(p.AutoCadConfig.useNativePDFExport); }},
      {"office suite off stores every option off", OPENOFFICEsettingsForm(), nullptr,
       [](auto& d) { d.Box("CheckBox1")->click(); },
       [](const auto& p) {
         const auto& o = p.OpenOfficeConfig;
         EXPECT_FALSE(o.useNativePDFexport || o.ExportBookmarks || o.ExportBookmarksAsNamedDest || o.ExportNotes ||
                      o.ExportNotesPages || o.ExportDocRefToPDF || o.ExportRelativeURLs || o.ExportFormFields);
       }},
      {"sheet number selects its button", EXCELsettingsForm(), nullptr,
       [](auto& d) { Control<QSpinBox>(d, "SpinEdit2")->setValue(4); },
       [](const auto& p) {
         EXPECT_EQ(p.ExcelConfig.ConvertWhat, 1);
         EXPECT_EQ(p.ExcelConfig.ConvertWorksheetIndex, 4);
       }},
      {"HTML margin arrows", EXPLORERsettingsForm(), nullptr,
       [](auto& d) {
         Control<QLineEdit>(d, "Edit3")->setText("0.50");
         Control<QSpinBox>(d, "UpDown3")->stepUp();
       },
       [](const auto& p) { EXPECT_EQ(p.ExplorerConfig.RightMargin, 1.5f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::TParserInfo entry = DefaultsOf(c.form.ParserID);
    if (c.prepare) c.prepare(entry);
    ASSERT_TRUE(OpenSettings(c.form, entry, [&](TParserSettingsDLG& d) {
      c.act(d);
      Click(d, "BitBtn1");
    }));
    c.check(entry);
  }
}

TEST_F(ParserDialogs, OcrUnavailableClearsTheBox) {
  // A library folder without the helper: the box cannot be switched on.
  config::TParserInfo entry = DefaultsOf("IMAGE/OCR");
  entry.ImageConfig.OCR = true;
  const bool available = [&] {
    bool on = false;
    OpenSettings(IMAGEsettingsForm(), entry, [&](TParserSettingsDLG& d) {
      on = d.Box("CheckBox1")->isEnabled();
      if (!on) {
        EXPECT_FALSE(d.Box("CheckBox1")->isChecked());
        for (const char* l : {"Label3", "Label4", "Label5"}) EXPECT_FALSE(d.Widget(l)->isHidden()) << l;
      }
      Click(d, "BitBtn1");
    });
    return on;
  }();
  EXPECT_EQ(entry.ImageConfig.OCR, available);
}

TEST_F(ParserDialogs, EntryEditorsFormAndRegistry) {
  for (const char* form : {"TdocParsersDLG", "TEditParserGlobalFrm", "TEditParserFrm", "TNewParser",
                           "TParserConfigFrm"})
    EXPECT_TRUE(HasOpener(form)) << form;
  for (const SettingsForm* form : ParserSettingsForms()) {
    EXPECT_TRUE(HasOpener(form->FormClass)) << form->FormClass;
    EXPECT_EQ(SettingsDialogOf(form->ParserID), form->FormClass);
  }
  EXPECT_EQ(ParserSettingsForms().size(), 19u);
  for (const char* id : {"WORDPRO", "LOTUS123", "MSPROJECT", "SOLIDWORKS", "MYTOOL"})
    EXPECT_EQ(SettingsDialogOf(id), "") << id;
  TEditParserFrm f;
  f.Load(DefaultsOf("WORDPRO"));
  f.show();
  EXPECT_FALSE(f.Fields.BitBtn3->isVisible());
  f.Load(DefaultsOf("WORD"));
  EXPECT_TRUE(f.Fields.BitBtn3->isVisible());
  EXPECT_FALSE(f.Fields.Edit1->isEnabled());
  tessatest::ExpectScreenshot(f, "TEditParserFrm");
  f.hide();
}

}  // namespace
}  // namespace dialogs

// The dialog foundation (colour scheme, painter, modal run, prompter,
// openers) and the schedule dialog, driven as a user would: shown off
// screen, clicked, closed with its buttons.
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include "converter/config/FolderConfig.h"
#include "converter/config/JobOptions.h"
#include "converter/dialogs/DialogKit.h"
#include "converter/dialogs/SchedulerAdv.h"
#include "converter/dialogs/VRSkins.h"
#include "platform/registry.h"
#include "tests/support/QtTestSupport.h"
#include "converter/dialogs/tests/DialogScript.h"
#include "tests/support/TestSupport.h"

namespace dialogs {
namespace {

using tessatest::PixelAt;

// Red sits in the lowest byte and blue in the third, so 0xE6E6E6 gives "230,230,230". The text has
// the form PixelAt returns, which lets a scheme colour be compared directly with a pixel of a
// saved picture.
std::string Rgb(uint32_t c) {
  return std::to_string(c & 0xFF) + "," + std::to_string((c >> 8) & 0xFF) + "," + std::to_string((c >> 16) & 0xFF);
}

// A form that paints itself as the list-style dialogs do.
class PaintedForm : public QWidget {
public:
  bool Preview = false;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    PaintDialogBackground(*this, p, Preview);
  }
};

// Hue is in degrees, saturation and value in percent, each rounded to the nearest whole. For FC E9
// 4F the largest channel is 252 and the smallest 79: value 252/255 gives 99, saturation 173/252
// gives 69, and hue 60*154/173 gives 53. Greys, black and white have no hue of their own and must
// report 300, while pure red reports 0.
TEST(Skins, RgbToHsvOfNamedColours) {
  struct Row {
    int r, g, b;
    uint16_t h, s, v;
  };
  const Row rows[] = {
      {255, 0, 0, 0, 100, 100},     {0, 0, 0, 300, 0, 0},         {128, 128, 128, 300, 0, 50},
      {255, 255, 255, 300, 0, 100}, {0xFC, 0xE9, 0x4F, 53, 69, 99}, {0xFC, 0xAF, 0x3E, 36, 75, 99},
      {0xC1, 0x7D, 0x11, 37, 91, 76}, {0x73, 0xD2, 0x16, 90, 90, 82}, {0x72, 0x9F, 0xCF, 211, 45, 81},
      {0x75, 0x50, 0x7B, 292, 35, 48}, {0xEF, 0x29, 0x29, 0, 83, 94}, {0xD3, 0xD7, 0xCF, 90, 4, 84},
      {0x88, 0x8A, 0x85, 84, 4, 54},
  };
  for (const Row& row : rows) {
    uint16_t h, s, v;
    SkinRGBToHSV(row.r, row.g, row.b, h, s, v);
    EXPECT_EQ(h, row.h) << row.r << "," << row.g << "," << row.b;
    EXPECT_EQ(s, row.s) << row.r << "," << row.g << "," << row.b;
    EXPECT_EQ(v, row.v) << row.r << "," << row.g << "," << row.b;
  }
}

TEST(Skins, HsvToRgbSectorsAndHalves) {
  int r, g, b;
  // Value 94 is 239.7, so blue becomes 240; red is 239.7*0.7 = 167.8, so 168; green lies 31/60
  // into its sector, 239.7*(1-0.3*31/60) = 202.5, so 203.
  SkinHSVToRGB(r, g, b, 211, 30, 94);
  EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({168, 203, 240}));
  SkinHSVToRGB(r, g, b, 0, 0, 50);  // 127.5 goes to the even 128
  EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({128, 128, 128}));
  SkinHSVToRGB(r, g, b, 120, 100, 100);
  EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({0, 255, 0}));
  // A value below zero gives negative channels; the brush keeps their low bytes.
  SkinHSVToRGB(r, g, b, 0, 0, -10);
  // Ten percent of 255 below zero is -25.5, and the half goes to the even -26. Its low byte is
  // 230, which is E6 in each channel of the colour below.
  EXPECT_EQ(r, -26);
  EXPECT_EQ(SkinColor(0, 0, -10), 0xE6E6E6u);
}

TEST(Skins, SchemeLoadsAndSavesInTheUsersHive) {
  tessatest::TempFolder folder("skins-");
  // The registry is redirected into the fresh temporary folder, so the first load finds nothing
  // stored and must give the defaults, and no real user settings are touched.
  tessatest::ScopedEnv env("TESSALINE_REGISTRY", folder.path());
  LoadColorScheme();
  EXPECT_EQ(SavedColorScheme().Scheme, 0);
  EXPECT_EQ(SavedColorScheme().Hue, 211);
  SavedColorScheme() = {2, 90, 4, 84};
  ASSERT_TRUE(SaveColorScheme());
  platform::registry::TRegistry hkcu(platform::registry::Hive::CurrentUser);
  EXPECT_EQ(hkcu.ReadInteger("SOFTWARE\\Varnel\\Tessaline", "HColor"), 90);
  // The scheme in memory is put back to its defaults first; otherwise the values checked after the
  // load could be the ones assigned above rather than those read from the registry.
  SavedColorScheme() = {};
  LoadColorScheme();
  EXPECT_EQ(SavedColorScheme().Scheme, 2);
  EXPECT_EQ(SavedColorScheme().Value, 84);
  // SavedColorScheme is shared by the whole process, so a test that changes it has to restore the
  // defaults for those that follow.
  SavedColorScheme() = {};
}

TEST(Skins, GradientBandsAsSavedPictures) {
  struct Case {
    int height, value;
  };
  // Heights 61 and 62 lie on either side of the step from one-row to two-row bands. Value 20 shows
  // a dark scheme, whose band 30 is down to value 5.
  for (const Case c : {Case{61, 94}, Case{62, 94}, Case{62, 20}}) {
    SavedColorScheme() = {2, 211, 31, c.value};
    PaintedForm form;
    form.resize(40, c.height);
    const std::string png = tessatest::SaveScreenshot(form, "gradient-" + std::to_string(c.height) + "-" +
                                                                std::to_string(c.value));
    ASSERT_FALSE(png.empty());
    // The band height is the form height divided by 61, rounded up: 61 rows give 1, 62 rows give
    // 2.
    const int h = (c.height + 60) / 61;
    for (int band : {0, 1, 2, 30, 60}) {
      const int y = band * h;
      // With two-row bands a 62-row form ends before the gradient does: band 30 starts at row 60
      // and is visible, band 60 would start at row 120 and is skipped.
      if (y >= c.height) continue;
      // Saturation alternates one below and one above the saved 31, and the value drops by one
      // every second band. Band 1 of value 94 is therefore saturation 32 at value 94, and band 2
      // is saturation 30 at value 93.
      const int sat = band % 2 == 0 ? 30 : 32;
      EXPECT_EQ(PixelAt(png, 5, y), Rgb(SkinColor(211, sat, c.value - band / 2)))
          << "height " << c.height << " value " << c.value << " band " << band;
    }
  }
  // The last band of value 94 has value 64 (rows 60 of a 61-row form).
  EXPECT_EQ(Rgb(SkinColor(211, 30, 64)), "114,138,163");
  SavedColorScheme() = {};
}

TEST(Skins, ZeroHeightPaintsNothingAndLowColourIsSolid) {
  QImage image(20, 20, QImage::Format_RGB32);
  image.fill(Qt::magenta);
  {
    QPainter p(&image);
    // A height of zero makes the rounded-up band height zero as well, so the painter has to cope
    // with it; the magenta fill shows whether any pixel was touched.
    PaintSchemeBackground(p, 20, 0, {2, 211, 31, 94});
  }
  EXPECT_EQ(image.pixel(3, 3), QColor(Qt::magenta).rgb());

  // This switch is global like the saved scheme, and both are put back at the end of the test.
  LowColorDisplay = true;
  for (int scheme : {2, 3}) {
    SavedColorScheme() = {scheme, 211, 31, 94};
    PaintedForm form;
    form.resize(30, 80);
    const std::string png = tessatest::SaveScreenshot(form, "lowcolour-" + std::to_string(scheme));
    // On a low colour display the saved saturation 31 is used as it is, not the 30 and 32 of the
    // bands. Equal pixels near the top and the bottom show that there is no gradient.
    EXPECT_EQ(PixelAt(png, 2, 2), Rgb(SkinColor(211, 31, 94)));
    EXPECT_EQ(PixelAt(png, 25, 78), Rgb(SkinColor(211, 31, 94)));
  }
  LowColorDisplay = false;
  SavedColorScheme() = {};
}

TEST(DialogKit, OpenersRunByFormName) {
  int opened = 0;
  config::JobOptions copy;
  // The opener gets its arguments by reference and writes through the Job pointer, so the caller's
  // record changes directly. Its return value is what OpenForm passes back.
  RegisterOpener("TTestForm", [&](OpenArgs& args) {
    ++opened;
    args.Job->JobType = "TIFF";
    return true;
  });
  OpenArgs args;
  args.Job = &copy;
  EXPECT_TRUE(OpenForm("TTestForm", args));
  EXPECT_EQ(copy.JobType.Text(), "TIFF");
  // A name without an opener gives false and runs nothing, which the count of one below confirms.
  EXPECT_FALSE(OpenForm("TNoSuchForm", args));
  EXPECT_EQ(opened, 1);
}

TEST(DialogKit, FailedRuleWarnsAndKeepsTheFormOpen) {
  RecordingPrompter prompter;
  SetPrompter(&prompter);
  struct Form : TDialogForm {
    Form() : TDialogForm("TRuleForm", "Rules") {}
    bool pass = false;
    // The OK button asks this first. False keeps the dialog open and the bindings unrun; the
    // message itself is shown by Fail through the current prompter.
    bool Validate() override {
      if (!pass) Fail(nullptr, "Please enter a value.");
      return pass;
    }
  } form;
  int stored = 0;
  form.Bind(nullptr, [&] { ++stored; });
  form.AddButton("BitBtn2", "OK", TDialogForm::Role::Ok);
  form.AddButton("BitBtn1", "Cancel", TDialogForm::Role::Cancel);
  int result = -1;
  {
    // The script is set up before RunModal, because that call does not return until the dialog
    // closes. The first OK meets the failing rule, the second one passes and ends the run.
    Scripted s([&](QDialog& d) {
      Click(d, "BitBtn2");
      EXPECT_TRUE(d.isVisible());
      form.pass = true;
      Click(d, "BitBtn2");
    });
    result = RunModal(form);
  }
  // The prompter is a local object, so it is taken out of use before the test ends and destroys
  // it.
  SetPrompter(nullptr);
  EXPECT_EQ(result, QDialog::Accepted);
  // One store for two clicks on OK: the refused click must not have run the binding.
  EXPECT_EQ(stored, 1);
  ASSERT_EQ(prompter.Calls.size(), 1u);
  EXPECT_EQ(prompter.Calls[0].caption, "Warning");
  EXPECT_EQ(prompter.Calls[0].text, "Please enter a value.");
}

TEST(DialogKit, BindingsStoreOnlyOnOk) {
  struct Copy {
    bool flag = true;
    std::string name = "report";
    int32_t count = 3;
    int32_t choice = 1;
  };
  // Each button gets a fresh record and form. The same edits are made both times, so only the
  // closing button can explain a difference.
  for (const char* button : {"BitBtn1", "BitBtn2"}) {
    Copy copy;
    TDialogForm form("TBoundForm", "Bound");
    auto* check = form.Place(new QCheckBox("Flag"), "CheckBox1", 10, 10, 100, 20);
    auto* edit = form.Place(new QLineEdit, "Edit1", 10, 40, 100, 22);
    auto* spin = form.Place(new QSpinBox, "SpinEdit1", 10, 70, 60, 22);
    auto* combo = form.Place(new QComboBox, "ComboBox1", 10, 100, 100, 22);
    combo->addItems({"one", "two", "three"});
    // As the dialogs do: the controls filled by hand, each stored by its binding.
    check->setChecked(copy.flag);
    edit->setText(QString::fromStdString(copy.name));
    spin->setValue(copy.count);
    combo->setCurrentIndex(copy.choice);
    form.Bind(nullptr, [&] { copy.flag = check->isChecked(); });
    form.Bind(nullptr, [&] { copy.name = edit->text().toStdString(); });
    form.Bind(nullptr, [&] { copy.count = spin->value(); });
    form.Bind(nullptr, [&] { copy.choice = combo->currentIndex(); });
    form.AddButton("BitBtn1", "Cancel", TDialogForm::Role::Cancel);
    form.AddButton("BitBtn2", "OK", TDialogForm::Role::Ok);
    Scripted script([&](QDialog& d) {
      check->click();
      edit->setText("letter");
      spin->setValue(9);
      combo->setCurrentIndex(2);
      Click(d, button);
    });
    const bool ok = RunModal(form) == QDialog::Accepted;
    EXPECT_EQ(ok, std::string(button) == "BitBtn2");
    // The click turns the flag from true to false, so after OK it is false and after Cancel still
    // true, the opposite of ok in both cases.
    EXPECT_EQ(copy.flag, !ok);
    EXPECT_EQ(copy.name, ok ? "letter" : "report");
    EXPECT_EQ(copy.count, ok ? 9 : 3);
    EXPECT_EQ(copy.choice, ok ? 2 : 1);
  }
}

// ---- the schedule dialog ----
config::TFolderSchedule Sample() {
  config::TFolderSchedule s;
  s.Enabled = true;
  // Times are fractions of a day. The start is a time of day, but the stop value is a length:
  // Monday runs from 22:00 for four hours, until 02:00 on Tuesday, and Friday from 8:30 for one
  // hour.
  s.MondayStart = 22.0 / 24;
  s.MondayStop = 4.0 / 24;
  s.FridayStart = 8.5 / 24;
  s.FridayStop = 1.0 / 24;
  // Bit 0 is Monday and bit 4 is Friday.
  s.DayMask = 1 | 16;
  return s;
}

TEST(Scheduler, EnablingRulesFollowTheClicks) {
  TSchedulerDLG dlg;
  config::TFolderSchedule s = Sample();
  s.Enabled = false;
  dlg.Load(s);
  dlg.show();
  // With the schedule off, every control is expected to be disabled, including those of Monday,
  // whose bit is set.
  EXPECT_FALSE(dlg.Days[0]->isEnabled());
  EXPECT_FALSE(dlg.Starts[0]->isEnabled());
  Click(dlg, "CheckBox8");
  EXPECT_TRUE(dlg.Days[1]->isEnabled());
  EXPECT_TRUE(dlg.Starts[0]->isEnabled());   // Monday is on
  EXPECT_FALSE(dlg.Starts[1]->isEnabled());  // Tuesday is off
  Click(dlg, "CheckBox2");
  // The length box follows its day's check box just as the start box does; unticking Monday below
  // disables its boxes again.
  EXPECT_TRUE(dlg.Durations[1]->isEnabled());
  Click(dlg, "CheckBox1");
  EXPECT_FALSE(dlg.Starts[0]->isEnabled());
  tessatest::ExpectScreenshot(dlg, "TSchedulerDLG");
  dlg.hide();
}

TEST(Scheduler, SetStoresTheTimesAndTheTagSum) {
  config::TFolderSchedule s = Sample();
  Scripted script([](QDialog& d) {
    // Setting a time from code works whether or not the control is enabled, so the times can go in
    // before Tuesday is ticked.
    Control<QTimeEdit>(d, "TuesdayStart")->setTime(QTime(6, 15));
    Control<QTimeEdit>(d, "TuesdayStop")->setTime(QTime(2, 30));
    Click(d, "CheckBox2");  // Tuesday on
    Click(d, "CheckBox5");  // Friday off
    Click(d, "CheckBox7");  // Sunday on
    Click(d, "dxButton2");
  });
  ASSERT_TRUE(EditSchedule(s));
  // The mask starts as 1 + 16; Tuesday adds 2, Friday takes away 16 and Sunday adds 64, which
  // leaves 67.
  EXPECT_EQ(s.DayMask, 1u + 2u + 64u);
  EXPECT_TRUE(s.Enabled);
  EXPECT_DOUBLE_EQ(s.TuesdayStart, 6.25 / 24);
  EXPECT_DOUBLE_EQ(s.TuesdayStop, 2.5 / 24);
  EXPECT_DOUBLE_EQ(s.MondayStart, 22.0 / 24);
  EXPECT_DOUBLE_EQ(s.FridayStart, 8.5 / 24);  // a day switched off keeps its times
  // Sunday was ticked without being given a length, so the zero of the record stays.
  EXPECT_DOUBLE_EQ(s.SundayStop, 0);
}

TEST(Scheduler, CancelChangesNothing) {
  config::TFolderSchedule s = Sample();
  const config::TFolderSchedule before = s;
  Scripted script([](QDialog& d) {
    // The main switch, a day and a time are all changed, so that each kind of control would show
    // up in the comparison if Cancel stored it.
    Click(d, "CheckBox8");
    Click(d, "CheckBox3");
    Control<QTimeEdit>(d, "MondayStart")->setTime(QTime(1, 0));
    Click(d, "dxButton1");
  });
  EXPECT_FALSE(EditSchedule(s));
  EXPECT_EQ(s, before);
}

TEST(Scheduler, StoredRecordReadsBackAndGivesTheMondayNightWindow) {
  config::TFolderSchedule s;
  Scripted script([](QDialog& d) {
    Click(d, "CheckBox8");
    Click(d, "CheckBox1");
    Control<QTimeEdit>(d, "MondayStart")->setTime(QTime(22, 0));
    Control<QTimeEdit>(d, "MondayStop")->setTime(QTime(4, 0));
    Click(d, "dxButton2");
  });
  ASSERT_TRUE(EditSchedule(s));
  tessatest::TempFolder folder("schedule-");
  config::JobOptions job;
  job.InputFolder = folder.path() + "/in/";
  job.Schedule = s;
  const std::string file = folder.path() + "/folder.cfg";
  config::WriteFolderConfig(file, job);
  config::JobOptions back;
  config::ReadFolderConfig(file, back);
  // The file keeps 15 digits: every time reads back to the same second.
  EXPECT_EQ(back.Schedule.Enabled, s.Enabled);
  EXPECT_EQ(back.Schedule.DayMask, s.DayMask);
  for (int d = 0; d < 7; ++d) {
    // The times are compared in whole seconds, 86400 to the day, because a fraction such as 22/24
    // need not come back from its decimal text bit for bit.
    EXPECT_EQ(std::lround(back.Schedule.Start(d) * 86400), std::lround(s.Start(d) * 86400)) << d;
    EXPECT_EQ(std::lround(back.Schedule.Stop(d) * 86400), std::lround(s.Stop(d) * 86400)) << d;
  }
  // 1 January 2024 was a Monday.
  const double monday = 45292;
  // Tuesday 01:30 is inside although only Monday is ticked: the window belongs to the day it
  // starts on and runs on past midnight.
  EXPECT_TRUE(config::IsInSchedule(back.Schedule, monday + 1 + 1.5 / 24));
  // Tuesday 02:01 is one minute past the end, and the next check, Monday 21:59, is one minute
  // before the start.
  EXPECT_FALSE(config::IsInSchedule(back.Schedule, monday + 1 + (2 + 1.0 / 60) / 24));
  EXPECT_FALSE(config::IsInSchedule(back.Schedule, monday + (21 + 59.0 / 60) / 24));
  EXPECT_TRUE(config::IsInSchedule(back.Schedule, monday + 1 + 2.0 / 24));  // the end minute belongs
}

}  // namespace
}  // namespace dialogs

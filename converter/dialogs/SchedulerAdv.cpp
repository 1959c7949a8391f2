/*
 * Edits a weekly schedule: one switch, and for each day a tick, a start time and a duration.
 * EditSchedule drives it by loading the record, showing the form and storing on "Set". Times are
 * kept in the record as fractions of a day and the ticked days as bits of one mask, so Load and
 * Store convert both ways. Index 0 is Monday in the controls, the mask and the record alike.
 */
#include "converter/dialogs/SchedulerAdv.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>

#include <cmath>

namespace dialogs {

namespace {

constexpr const char* kDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
constexpr double kMsPerDay = 86400000.0;

// A picker holds the time of day of a day fraction; a date part is dropped.
QTime TimeOfFraction(double value) {
  // Subtracting the floor leaves a value from 0 up to 1 for negative input too: 45000.75 gives
  // 0.75, which is 64800000 ms or 18:00, and -0.25 also gives 0.75.
  double f = value - std::floor(value);
  int ms = int(std::lround(f * kMsPerDay));
  // Rounding can reach a full day, which is no valid time of day: 0.999999999 rounds to 86400000
  // ms and is shown as midnight.
  if (ms >= int(kMsPerDay)) ms = 0;
  return QTime::fromMSecsSinceStartOfDay(ms);
}

double FractionOfTime(const QTime& t) { return t.msecsSinceStartOfDay() / kMsPerDay; }

}  // namespace

TSchedulerDLG::TSchedulerDLG(QWidget* parent) : TDialogForm("TSchedulerDLG", "Scheduler", parent) {
  setFixedSize(330, 318);
  CheckBox8 = new QCheckBox(" Enable Scheduler ", this);
  CheckBox8->setObjectName("CheckBox8");
  CheckBox8->setGeometry(16, 10, 200, 22);
  const char* heads[] = {"Day", "Start Time", "Duration"};
  const int headX[] = {16, 130, 220};
  for (int i = 0; i < 3; ++i) {
    auto* label = new QLabel(heads[i], this);
    label->setObjectName(QString("StaticText%1").arg(i + 1));
    label->setGeometry(headX[i], 40, 90, 18);
  }
  for (int d = 0; d < 7; ++d) {
    const int y = 62 + d * 30;
    Days[d] = new QCheckBox(kDays[d], this);
    Days[d]->setObjectName(QString("CheckBox%1").arg(d + 1));
    // The day's bit in DayMask, from 1 for Monday to 64 for Sunday. Load and Store both read it
    // from here.
    Days[d]->setProperty("Tag", 1 << d);
    Days[d]->setGeometry(16, y, 110, 22);
    Starts[d] = new QTimeEdit(this);
    Starts[d]->setObjectName(QString(kDays[d]) + "Start");
    Durations[d] = new QTimeEdit(this);
    Durations[d]->setObjectName(QString(kDays[d]) + "Stop");
    for (QTimeEdit* t : {Starts[d], Durations[d]}) t->setDisplayFormat("HH:mm");
    Starts[d]->setGeometry(130, y, 76, 24);
    Durations[d]->setGeometry(220, y, 76, 24);
    // Fires on the user's clicks only; the state after Load is applied by showEvent.
    connect(Days[d], &QCheckBox::clicked, this, [this] { ApplyEnablingRules(); });
  }
  connect(CheckBox8, &QCheckBox::clicked, this, [this] { ApplyEnablingRules(); });
  AddButton("dxButton2", "Set", Role::Ok)->setGeometry(140, 280, 80, 28);
  AddButton("dxButton1", "Cancel", Role::Cancel)->setGeometry(230, 280, 80, 28);
}

void TSchedulerDLG::Load(const config::TFolderSchedule& s) {
  for (int d = 0; d < 7; ++d) {
    Starts[d]->setTime(TimeOfFraction(s.Start(d)));
    Durations[d]->setTime(TimeOfFraction(s.Stop(d)));
    Days[d]->setChecked((s.DayMask & Days[d]->property("Tag").toUInt()) != 0);
  }
  CheckBox8->setChecked(s.Enabled);
}

void TSchedulerDLG::Store(config::TFolderSchedule& s) const {
  s.Enabled = CheckBox8->isChecked();
  // The mask is rebuilt from zero, and as each day has its own bit, adding equals combining:
  // Monday and Wednesday give 1 + 4 = 5.
  s.DayMask = 0;
  for (int d = 0; d < 7; ++d) {
    // Times of unticked days are stored as well, so they are still there when the day is ticked
    // again.
    s.Start(d) = FractionOfTime(Starts[d]->time());
    s.Stop(d) = FractionOfTime(Durations[d]->time());
    if (Days[d]->isChecked()) s.DayMask += Days[d]->property("Tag").toUInt();
  }
}

void TSchedulerDLG::ApplyEnablingRules() {
  const bool on = CheckBox8->isChecked();
  for (int d = 0; d < 7; ++d) {
    Days[d]->setEnabled(on);
    Starts[d]->setEnabled(on && Days[d]->isChecked());
    Durations[d]->setEnabled(on && Days[d]->isChecked());
  }
}

void TSchedulerDLG::showEvent(QShowEvent* event) {
  ApplyEnablingRules();
  TDialogForm::showEvent(event);
}

bool EditSchedule(config::TFolderSchedule& schedule) {
  TSchedulerDLG dialog;
  dialog.Load(schedule);
  // The callback refers to both the dialog and the caller's record, which stay alive until
  // RunModal has returned.
  dialog.Bind(nullptr, [&] { dialog.Store(schedule); });
  return RunModal(dialog) == QDialog::Accepted;
}

}  // namespace dialogs

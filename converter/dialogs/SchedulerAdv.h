#pragma once
// The weekly schedule dialog of a folder or mail account.
#include <array>

#include "converter/config/Schedule.h"
#include "converter/dialogs/DialogKit.h"

class QCheckBox;
class QTimeEdit;

namespace dialogs {

class TSchedulerDLG : public TDialogForm {
public:
  explicit TSchedulerDLG(QWidget* parent = nullptr);

  // Fills the controls from the record; Store writes them back.
  void Load(const config::TFolderSchedule& schedule);
  void Store(config::TFolderSchedule& schedule) const;
  // Day boxes only while the schedule is on; a day's pickers only while
  // the schedule and that day are on.
  void ApplyEnablingRules();

  QCheckBox* CheckBox8;                 // " Enable Scheduler "
  std::array<QCheckBox*, 7> Days;       // CheckBox1 (Monday) .. CheckBox7 (Sunday)
  std::array<QTimeEdit*, 7> Starts;     // MondayStart ..
  std::array<QTimeEdit*, 7> Durations;  // MondayStop ..

protected:
  void showEvent(QShowEvent* event) override;
};

// Shows the dialog for the record; "Set" stores it and returns true,
// "Cancel" leaves it as it was.
bool EditSchedule(config::TFolderSchedule& schedule);

}  // namespace dialogs

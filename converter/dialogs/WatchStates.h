#pragma once
// What the folder list and the mail-account list share: the states of a
// watched folder or account (0 active, 1 paused, 2 scheduled), their
// pictures, and the row of five buttons that change them.
#include "converter/dialogs/DialogKit.h"

namespace dialogs {

// The picture of a state in the main image list: 17 active, 16 paused,
// 42 scheduled with the schedule on, else 19.
int StatePicture(int status, bool scheduleEnabled);
// Pause or resume: active and scheduled pause; paused resumes as scheduled
// while the schedule is on, else as active.
int PausedOrResumed(int status, bool scheduleEnabled);

class TStateListForm : public TPaintedForm {
public:
  // The first three buttons' captions (add, edit, delete); "Scheduler" and
  // "Pause" follow.
  TStateListForm(const std::string& formName, const std::string& caption, const char* add, const char* edit,
                 const char* remove, QWidget* parent);
  // "Resume" with its picture while paused, else "Pause".
  void SetPauseButton(bool paused);

  QPushButton* SpeedButton1;
  QPushButton* SpeedButton2;
  QPushButton* SpeedButton3;
  QPushButton* SpeedButton4;
  QPushButton* SpeedButton5;
};

}  // namespace dialogs

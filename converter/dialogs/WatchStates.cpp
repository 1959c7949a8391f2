/*
 * Turns a watch status and the schedule switch into a picture number or the next status, and
 * builds the button row that two list forms share.
 */
#include "converter/dialogs/WatchStates.h"

#include <QPushButton>

#include "converter/dialogs/Pictures.h"

namespace dialogs {

// A status other than 1 or 2 falls through to 17 and so looks active.
int StatePicture(int status, bool scheduleEnabled) {
  if (status == 1) return 16;
  if (status == 2) return scheduleEnabled ? 42 : 19;
  return 17;
}

// The earlier status is not remembered: with the schedule on, 0 becomes 1 and then resumes as 2.
int PausedOrResumed(int status, bool scheduleEnabled) {
  if (status != 1) return 1;
  return scheduleEnabled ? 2 : 0;
}

TStateListForm::TStateListForm(const std::string& formName, const std::string& caption, const char* add,
                               const char* edit, const char* remove, QWidget* parent)
    : TPaintedForm(formName, caption, parent) {
  const auto row = AddButtonRow({{"SpeedButton1", add},
                                 {"SpeedButton2", edit},
                                 {"SpeedButton3", remove},
                                 {"SpeedButton4", "Scheduler"},
                                 {"SpeedButton5", "Pause"}},
                                8, 8, 112, 30, 117);
  // Follows the order of the captions given to AddButtonRow.
  SpeedButton1 = row[0];
  SpeedButton2 = row[1];
  SpeedButton3 = row[2];
  SpeedButton4 = row[3];
  SpeedButton5 = row[4];
  SetPauseButton(false);
}

void TStateListForm::SetPauseButton(bool paused) {
  SpeedButton5->setText(paused ? "Resume" : "Pause");
  SpeedButton5->setIcon(PictureIcon(ImageList::Main, paused ? 41 : 40));
}

}  // namespace dialogs

#pragma once
// The mail accounts the watcher polls: add, edit, delete, schedule, pause
// and resume them, and the polling interval.
#include <vector>

#include <QTreeWidget>

#include "converter/dialogs/WatchStates.h"
#include "converter/kernel/MailAccounts.h"

class QPushButton;
class QSpinBox;

namespace dialogs {

class TEmailWatcherFRM : public TStateListForm {
public:
  explicit TEmailWatcherFRM(QWidget* parent = nullptr);

  // The accounts as edited; published after each change.
  std::vector<kernel::EmailAccount> Accounts;

  void FillList();
  void UpdateButtons();
  void AddAccount();
  void EditAccount();
  void DeleteAccount();
  void ScheduleAccount();
  void PauseAccount();
  void ApplySettings();
  // emails.ini and tessaline.ini, then one reload request when either was
  // saved.
  void SaveAll();
  // Whether the accounts or the polling interval differ from what the
  // dialog opened with: only then does closing save and ask for a reload.
  bool Changed() const;

  QTreeWidget* ListView1;
  QSpinBox* SpinEdit1;  // Email polling interval

protected:
  void done(int result) override;

private:
  int Selected() const;
  void Publish(int select);
  std::vector<kernel::EmailAccount> opened_;
  int openedPollingDelay_ = 0;
};

// The main window's "Email watcher..." command.
bool ShowMailAccounts(OpenArgs& args);

}  // namespace dialogs

/*
 * Lets the user edit the mail accounts and the polling interval, with changes taking effect at
 * once and reaching the disk on closing. Accounts is the working copy: a handler changes one
 * entry, then Publish hands the whole list to the kernel and rebuilds the rows. Row numbers double
 * as indexes into Accounts, so the two must keep the same order. When the dialog ends, done
 * compares the present state with what was there at opening and calls SaveAll only if they differ.
 */
#include "converter/dialogs/TEmailWatcherFRM.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>

#include "converter/config/ProgramSettings.h"
#include "converter/dialogs/AddEditEmailAccount.h"
#include "converter/dialogs/Pictures.h"
#include "converter/dialogs/SchedulerAdv.h"
#include "converter/dialogs/VRSkins.h"
#include "converter/kernel/Log.h"

namespace dialogs {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TEmailWatcherFRM::TEmailWatcherFRM(QWidget* parent)
    : TStateListForm("TEmailWatcherFRM", "Email Watcher", "Add Account", "Edit Account", "Delete Account", parent) {
  setFixedSize(600, 380);
  // Two copies of the same list: Accounts is edited, opened_ stays as it is for Changed to compare
  // with.
  Accounts = opened_ = *kernel::MailAccounts();
  openedPollingDelay_ = config::Settings()->EmailPollingDelay;
  ListView1 = Place(new QTreeWidget, "ListView1", 8, 48, 584, 280);
  ListView1->setRootIsDecorated(false);
  ListView1->setHeaderLabels({"Email account", "Description"});
  ListView1->setColumnWidth(0, 300);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* label = new QLabel("Email polling interval", this);
  label->setGeometry(8, 342, 150, 20);
  SpinEdit1 = Place(new QSpinBox, "SpinEdit1", 160, 340, 80, 24);
  // The spin box pulls a stored delay outside this range to the nearest end, so 0 is shown as 1.
  // The setting itself stays as it was until ApplySettings runs.
  SpinEdit1->setRange(1, 99999);
  SpinEdit1->setValue(config::Settings()->EmailPollingDelay);
  auto* apply = AddButton("BitBtn1", "Apply settings", Role::None);
  apply->setGeometry(250, 338, 120, 28);
  connect(SpeedButton1, &QPushButton::clicked, this, [this] { AddAccount(); });
  connect(SpeedButton2, &QPushButton::clicked, this, [this] { EditAccount(); });
  connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { EditAccount(); });
  connect(SpeedButton3, &QPushButton::clicked, this, [this] { DeleteAccount(); });
  connect(SpeedButton4, &QPushButton::clicked, this, [this] { ScheduleAccount(); });
  connect(SpeedButton5, &QPushButton::clicked, this, [this] { PauseAccount(); });
  connect(apply, &QPushButton::clicked, this, [this] { ApplySettings(); });
  connect(ListView1, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  // Runs last because it needs ListView1, and it also puts the buttons into their state for no
  // selection.
  FillList();
}

int TEmailWatcherFRM::Selected() const {
  const auto items = ListView1->selectedItems();
  // The result is used directly as an index into Accounts, so the rows must not be sorted apart
  // from it; -1 means no selection.
  return items.isEmpty() ? -1 : ListView1->indexOfTopLevelItem(items.first());
}

void TEmailWatcherFRM::FillList() {
  ListView1->clear();
  for (const kernel::EmailAccount& a : Accounts) {
    auto* item = new QTreeWidgetItem(ListView1, QStringList{Q(a.UserName + "@" + a.Address), Q(a.Description)});
    item->setIcon(0, PictureIcon(ImageList::Main, StatePicture(a.Status, a.Schedule.Enabled)));
  }
  UpdateButtons();
}

void TEmailWatcherFRM::UpdateButtons() {
  const int at = Selected();
  for (QPushButton* b : {SpeedButton2, SpeedButton3, SpeedButton4, SpeedButton5}) b->setEnabled(at >= 0);
  // The test for at comes first, so Accounts is never indexed with -1.
  SetPauseButton(at >= 0 && Accounts[size_t(at)].Status == 1);
}

void TEmailWatcherFRM::Publish(int select) {
  kernel::PublishMailAccounts(Accounts);
  // Rebuilding the rows loses the selection, which is why the caller passes the row to select
  // again. DeleteAccount passes -1 and leaves nothing selected.
  FillList();
  if (select >= 0 && select < ListView1->topLevelItemCount())
    ListView1->setCurrentItem(ListView1->topLevelItem(select));
  UpdateButtons();
}

void TEmailWatcherFRM::AddAccount() {
  TEmailAccountInfo dialog(Accounts, -1, this);
  // The account list is given with -1 for a new account; AccountIndex then tells which row to
  // select.
  if (RunModal(dialog) == QDialog::Accepted) Publish(dialog.AccountIndex);
}

void TEmailWatcherFRM::EditAccount() {
  const int at = Selected();
  if (at < 0) return;
  TEmailAccountInfo dialog(Accounts, at, this);
  if (RunModal(dialog) == QDialog::Accepted) Publish(at);
}

void TEmailWatcherFRM::DeleteAccount() {
  const int at = Selected();
  if (at < 0) return;
  Accounts.erase(Accounts.begin() + at);
  Publish(-1);
}

void TEmailWatcherFRM::ScheduleAccount() {
  const int at = Selected();
  if (at < 0) return;
  kernel::EmailAccount& a = Accounts[size_t(at)];
  if (!EditSchedule(a.Schedule)) return;
  // The pause state is read from the button's caption, so changing the word "Resume" where it is
  // set would break this test.
  const bool paused = SpeedButton5->text() == "Resume";
  // An enabled schedule wins and gives 2. With the schedule off, a paused account stays at 1 and
  // any other becomes 0.
  a.Status = a.Schedule.Enabled ? 2 : paused ? 1 : 0;
  Publish(at);
}

void TEmailWatcherFRM::PauseAccount() {
  const int at = Selected();
  if (at < 0) return;
  kernel::EmailAccount& a = Accounts[size_t(at)];
  a.Status = PausedOrResumed(a.Status, a.Schedule.Enabled);
  Publish(at);
}

void TEmailWatcherFRM::ApplySettings() {
  // Starts from the current settings so that only the delay changes. They are published here and
  // written to the file by SaveAll on closing.
  config::ProgramSettingsRec s = *config::Settings();
  s.EmailPollingDelay = SpinEdit1->value();
  config::PublishSettings(s);
}

void TEmailWatcherFRM::SaveAll() {
  kernel::PublishMailAccounts(Accounts);
  // Both saves are tried even if the first fails. If both fail, only the accounts are named in the
  // message; if one succeeds, the service is still told to reload.
  const bool accounts = kernel::SaveMailAccounts();
  const bool settings = config::SaveSettings();
  if (!accounts || !settings)
    Prompt().Message(MessageKind::Error, "Error",
                     !accounts ? "The mail accounts could not be saved!" : "The program settings could not be saved!");
  if (accounts || settings) kernel::NotifyServiceConfigChanged();
}

bool TEmailWatcherFRM::Changed() const {
  // Compares values, so a change that was undone again does not count. An interval typed but not
  // applied is not seen here, since the published setting is read and not the spin box.
  return Accounts != opened_ || config::Settings()->EmailPollingDelay != openedPollingDelay_;
}

// Accepting and rejecting a dialog both end here, so changes are saved however it is closed; there
// is no way to cancel them.
void TEmailWatcherFRM::done(int result) {
  // A look at the accounts changes nothing: no file is written and the
  // service is not asked to reload.
  if (Changed()) SaveAll();
  TDialogForm::done(result);
}

bool ShowMailAccounts(OpenArgs& args) {
  TEmailWatcherFRM form(args.Owner);
  RunModal(form);
  return true;
}

}  // namespace dialogs

/*
 * Shows the watched input folders and carries out the commands on the selected row. A row is tied
 * to its folder only by its text, which is looked up in the shared folder list each time. Commands
 * work on copies: schedule and pause save the folder's own configuration first and then update the
 * shared list, while delete publishes a shortened list and takes it back if saving fails. After a
 * saved change of these three kinds the service is notified. The default folder's row cannot be
 * deleted, scheduled or paused.
 */
#include "converter/dialogs/InputFldrs.h"

#include <QHeaderView>
#include <QPainter>
#include <QPushButton>


#include "converter/config/FolderConfig.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/dialogs/AddFolder.h"
#include "converter/dialogs/TEmailWatcherFRM.h"
#include "converter/dialogs/Pictures.h"
#include "converter/dialogs/SchedulerAdv.h"
#include "converter/dialogs/VRSkins.h"
#include "converter/dialogs/fileAssoc.h"
#include "converter/kernel/Log.h"
#include "platform/fs.h"

namespace dialogs {

namespace {

// Only a bare name names a stamp file of the stamps folder; anything else
// (a path, "..") is left alone.
void DeleteStampFile(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return;
  const std::string folder = config::GetStampFolder(name);
  // With an empty folder the path below would be the bare name, which would be taken relative to
  // the working directory.
  if (folder.empty()) return;
  platform::fs::DeleteFile(folder + name);
}

}  // namespace

// ---- the list ----
FolderListView::FolderListView(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setHeaderLabels({"Folder to scan", "Output format"});
  setColumnWidth(0, 465);
  setColumnWidth(1, 95);
  headerItem()->setTextAlignment(1, Qt::AlignCenter);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// Drops one character at a time from the end until the text fits. The test for an empty string
// ends the loop even when the column is too narrow for a single character.
QString FolderListView::CutToWidth(const QString& text, const QFontMetrics& metrics, int width) {
  QString t = text;
  while (!t.isEmpty() && metrics.horizontalAdvance(t) > width) t.chop(1);
  return t;
}

// Paints the whole row without calling the base class, so background, selection colour, icon and
// both texts must be drawn here. The painter is saved and restored because the view goes on using
// it for other rows.
void FolderListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QRect row = option.rect;
  const bool selected = selectionModel()->isSelected(index);
  const QColor fill = !selected ? QColor(Qt::white) : LowColorDisplay ? QColor(0, 0, 139) : QColor(51, 153, 255);
  painter->save();
  painter->fillRect(row, fill);
  painter->setPen(fill);
  painter->drawRect(row.adjusted(0, 0, -1, -1));
  painter->setPen(selected ? Qt::white : Qt::black);
  const QFontMetrics metrics(font());
  const QTreeWidgetItem* item = itemFromIndex(index);
  const int top = row.top() + 2;
  const int baseline = top + metrics.ascent();
  const QString folder = CutToWidth(item->text(0), metrics, columnWidth(0) - 2);
  painter->drawText(row.left() + 20, baseline, folder);
  const QString format = item->text(1);
  // Centres the format in the second column. With the starting widths 465 and 95, a text 35 wide
  // begins at 465 + (95 - 35) / 2 = 495.
  const int x = columnWidth(0) + (columnWidth(1) - metrics.horizontalAdvance(format)) / 2;
  painter->drawText(row.left() + x, baseline, format);
  const QIcon icon = item->icon(0);
  if (!icon.isNull()) painter->drawPixmap(2, row.top(), icon.pixmap(16, 16));
  painter->restore();
}

// ---- the form ----
TInputFldrsForm::TInputFldrsForm(MainWindowPort* port, QWidget* parent)
    : TStateListForm("TInputFldrsForm", " Input Folder(s)", "Add Folder", "Edit Settings", "Delete Folder", parent),
      port_(port) {
  setFixedSize(600, 380);
  TntListView1 = Place(new FolderListView, "TntListView1", 8, 48, 584, 320);
  connect(SpeedButton1, &QPushButton::clicked, this, [this] { AddFolder(); });
  connect(SpeedButton2, &QPushButton::clicked, this, [this] { EditFolder(); });
  connect(SpeedButton3, &QPushButton::clicked, this, [this] { DeleteFolder(); });
  connect(SpeedButton4, &QPushButton::clicked, this, [this] { ScheduleFolder(); });
  connect(SpeedButton5, &QPushButton::clicked, this, [this] { PauseFolder(); });
  connect(TntListView1, &QTreeWidget::itemDoubleClicked, this, [this] { EditFolder(); });
  // Selection changes drive the buttons, so a command button is visible only while it applies to
  // the selected row.
  connect(TntListView1, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
}

// The buttons are set before the base class handles the event, so the form does not appear with
// buttons that do not fit the selection.
void TInputFldrsForm::showEvent(QShowEvent* event) {
  UpdateButtons();
  TStateListForm::showEvent(event);
}

// Returns an empty string when nothing is selected, which the commands take as nothing to do.
std::string TInputFldrsForm::SelectedText() const {
  const auto selected = TntListView1->selectedItems();
  return selected.isEmpty() ? std::string() : selected.first()->text(0).toStdString();
}

bool TInputFldrsForm::IsDefaultRow(const std::string& text) const {
  return text == config::FolderList()->DefaultFolderSettings.InputFolder;
}

// Editing is offered for any selected row; delete, schedule and pause only for a row other than
// the default folder's. The pause button then shows whether that folder's status is 1.
void TInputFldrsForm::UpdateButtons() {
  const bool any = !TntListView1->selectedItems().isEmpty();
  const std::string text = SelectedText();
  const bool other = any && !IsDefaultRow(text);
  SpeedButton2->setVisible(any);
  for (QPushButton* b : {SpeedButton3, SpeedButton4, SpeedButton5}) b->setVisible(other);
  if (!other) return;
  for (const config::JobOptions& f : config::FolderList()->FolderSettings)
    if (f.InputFolder == text) SetPauseButton(f.InputFolderStatus == 1);
}

void TInputFldrsForm::Refill() {
  // The text is read before the refill, since filling the list may replace the items and lose the
  // selection. The row with the same text is selected again afterwards.
  const std::string text = SelectedText();
  if (port_) port_->FillInputFolderList(*TntListView1);
  for (int i = 0; i < TntListView1->topLevelItemCount(); ++i)
    if (TntListView1->topLevelItem(i)->text(0).toStdString() == text)
      TntListView1->setCurrentItem(TntListView1->topLevelItem(i));
  UpdateButtons();
}

// The editor is handed the list widget itself, so there is no refill here, only a new look at the
// buttons.
void TInputFldrsForm::AddFolder() {
  TAddFolderForm editor(port_, this);
  editor.FolderListView = TntListView1;
  editor.PrepareNew();
  RunModal(editor);
  UpdateButtons();
}

void TInputFldrsForm::EditFolder() {
  const std::string text = SelectedText();
  if (text.empty()) return;
  const auto list = config::FolderList();
  for (const config::JobOptions& f : list->FolderSettings) {
    if (f.InputFolder != text) continue;
    TAddFolderForm editor(port_, this);
    editor.FolderListView = TntListView1;
    editor.PrepareEdit(f);
    RunModal(editor);
    UpdateButtons();
    return;
  }
}

// Works in a fixed order: change a copy of the list, publish it, save it, and only then delete
// files and the row. Files removed earlier could not be brought back if the save failed.
void TInputFldrsForm::DeleteFolder() {
  const std::string text = SelectedText();
  if (text.empty() || IsDefaultRow(text)) return;
  if (!Prompt().Ask("Confirm", "Delete Selected Item?")) return;
  // Both sides are compared with a trailing slash, so "/in/a" and "/in/a/" count as the same
  // folder.
  const std::string row = platform::fs::IncludeTrailingSlash(text);
  const auto before = config::FolderList();
  config::FolderListRec next = *before;
  std::vector<std::string> stamps, files;
  // The file names are collected while the entries are erased, because they are gone from the copy
  // afterwards.
  std::erase_if(next.FolderSettings, [&](const config::JobOptions& f) {
    if (platform::fs::IncludeTrailingSlash(f.InputFolder) != row) return false;
    stamps.push_back(f.StampFile);
    stamps.push_back(f.UIStampFile);
    return true;
  });
  std::erase_if(next.InputFolders, [&](const config::inFolderID& e) {
    if (platform::fs::IncludeTrailingSlash(e.Name) != row) return false;
    files.push_back(config::FolderConfigFileName(e.ID));
    return true;
  });
  config::PublishFolderList(next);
  std::string why;
  if (!config::UpdateInputFolderList(&why)) {
    // Puts the former list back, so that memory does not lack a folder whose removal was not
    // saved. The row and its files are still untouched here.
    config::PublishFolderList(*before);
    Prompt().Message(MessageKind::Error, "Error", "The list of input folders could not be saved: " + why);
    return;
  }
  for (const std::string& s : stamps) DeleteStampFile(s);
  for (const std::string& f : files)
    if (!f.empty()) platform::fs::DeleteFile(f);
  // Deleting a QTreeWidgetItem also takes it out of its tree.
  delete TntListView1->selectedItems().first();
  UpdateButtons();
  kernel::NotifyServiceConfigChanged();
}

// Saves the folder's configuration first; if that fails, the shared list and the rows stay as they
// were and the caller must not notify the service.
bool TInputFldrsForm::SaveState(const config::JobOptions& folder) {
  if (!config::SaveFolderConfigByID(folder)) {
    Prompt().Message(MessageKind::Error, "Error", "The settings of the folder " + folder.InputFolder +
                                                      " could not be saved!");
    return false;
  }
  // Only status and schedule are copied into the shared entry, so its other fields keep the values
  // they have in the list.
  config::UpdateFolderList([&](config::FolderListRec& list) {
    for (config::JobOptions& f : list.FolderSettings)
      if (f.InputFolder == folder.InputFolder) {
        f.InputFolderStatus = folder.InputFolderStatus;
        f.Schedule = folder.Schedule;
      }
  });
  Refill();
  return true;
}

std::optional<config::JobOptions> TInputFldrsForm::SelectedFolder() const {
  const std::string text = SelectedText();
  if (text.empty() || IsDefaultRow(text)) return std::nullopt;
  for (const config::JobOptions& f : config::FolderList()->FolderSettings)
    if (f.InputFolder == text) return f;
  return std::nullopt;
}

void TInputFldrsForm::ScheduleFolder() {
  std::optional<config::JobOptions> copy = SelectedFolder();
  if (!copy || !EditSchedule(copy->Schedule)) return;
  // An enabled schedule gives status 2 and a disabled one 0. A folder with status 1 therefore
  // leaves its pause when its schedule is confirmed.
  copy->InputFolderStatus = copy->Schedule.Enabled ? 2 : 0;
  if (SaveState(*copy)) kernel::NotifyServiceConfigChanged();
}

void TInputFldrsForm::PauseFolder() {
  std::optional<config::JobOptions> copy = SelectedFolder();
  if (!copy) return;
  // The schedule's enabled flag is passed along because it takes part in choosing the new status.
  copy->InputFolderStatus = PausedOrResumed(copy->InputFolderStatus, copy->Schedule.Enabled);
  if (!SaveState(*copy)) return;
  SetPauseButton(copy->InputFolderStatus == 1);
  kernel::NotifyServiceConfigChanged();
}

void RegisterFolderDialogs() {
  RegisterOpener("TInputFldrsForm", [](OpenArgs& args) {
    TInputFldrsForm form(args.Port, args.Owner);
    // The rows are filled before the form is shown; without a port the list opens empty.
    if (args.Port) args.Port->FillInputFolderList(*form.TntListView1);
    RunModal(form);
    return true;
  });
  RegisterOpener("TfileAssocDLG", ShowFileAssociations);
  RegisterOpener("TEmailWatcherFRM", ShowMailAccounts);
}

}  // namespace dialogs

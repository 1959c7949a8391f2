#pragma once
// The watched input folders: add, edit, delete, schedule, pause and resume.
#include <QTreeWidget>

#include <optional>

#include "converter/config/JobOptions.h"
#include "converter/dialogs/WatchStates.h"

class QPushButton;

namespace dialogs {

// The folder list that draws its own rows: state picture, the path cut at
// its column, the format centred in its own.
class FolderListView : public QTreeWidget {
public:
  explicit FolderListView(QWidget* parent = nullptr);
  // The folder text as drawn: its last characters dropped until it fits.
  static QString CutToWidth(const QString& text, const QFontMetrics& metrics, int width);

protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class TInputFldrsForm : public TStateListForm {
public:
  explicit TInputFldrsForm(MainWindowPort* port, QWidget* parent = nullptr);

  void UpdateButtons();
  void AddFolder();     // "Add Folder"
  void EditFolder();    // "Edit Settings", a double click
  void DeleteFolder();  // "Delete Folder"
  void ScheduleFolder();
  void PauseFolder();   // "Pause" / "Resume"

  FolderListView* TntListView1;

protected:
  void showEvent(QShowEvent* event) override;

private:
  std::string SelectedText() const;
  bool IsDefaultRow(const std::string& text) const;
  // A copy of the selected row's folder; none for no selection, the
  // default folder's row or a folder no longer listed.
  std::optional<config::JobOptions> SelectedFolder() const;
  // Saves the folder's new state (and schedule), refills and reselects.
  bool SaveState(const config::JobOptions& folder);
  void Refill();

  MainWindowPort* port_;
};

// The openers of the main window's "Folders...", "File Associations..." and
// "Email watcher..." commands.
void RegisterFolderDialogs();

}  // namespace dialogs

#pragma once
// The stamp list of one input folder: its stamps listed, created, edited,
// deleted, reordered, enabled, saved to and loaded from stamp files. OK
// writes the folder's two stamp files under new names and puts them into
// the folder editor's working copy; the editor makes them the folder's when
// it saves and drops them when it is cancelled, so the stored stamps never
// change before the folder does.
#include <functional>

#include "converter/config/JobOptions.h"
#include "converter/config/StampFiles.h"
#include "converter/dialogs/DialogKit.h"

class QLabel;
class QTreeWidget;

namespace dialogs {

class TForm9 : public TDialogForm {
public:
  // job: the folder editor's working copy (reads UIStampFile, sets
  // StampFile and UIStampFile on OK).
  explicit TForm9(config::JobOptions& job, QWidget* parent = nullptr);

  // Rebuilds the rows from the stamps.
  void RefreshStampList();
  // The buttons by the selection.
  void SelectionChanged();
  // Every row's check box into its stamp's enabled flag.
  void ListClick();
  void CreateStamp();
  void EditStamp();
  void DeleteStamps();
  void MoveUp();
  void MoveDown();
  void SaveStamps();
  void LoadStamps();
  // OK: the folder's files under new names; false (and the dialog stays)
  // when they cannot be written.
  bool WriteFolderStamps();

  config::TStamps Stamps;

  QLabel* Label1;
  QTreeWidget* ListView1;
  QPushButton* SpeedButton1;  // Create Stamp
  QPushButton* SpeedButton2;  // Edit Stamp
  QPushButton* SpeedButton3;  // Delete
  QPushButton* SpeedButton6;  // Move UP
  QPushButton* SpeedButton7;  // Move DOWN
  QPushButton* SpeedButton4;  // Save Stamp(s)
  QPushButton* SpeedButton5;  // Load Stamp(s)

private:
  bool Load(const std::string& file);
  void Swap(int a, int b);
  void SyncChecks();
  config::JobOptions& job_;
};

// The stamp editor as the list reaches it: index -1 adds a stamp, else the
// stamp at that index is edited; the editor changes list.Stamps and calls
// RefreshStampList. Unset: the list's create and edit do nothing.
using StampEditorHook = std::function<void(TForm9& list, int index)>;
void SetStampEditor(StampEditorHook hook);

// The folder editor's stamp button: "TForm9" with OpenArgs::Job.
void RegisterStampDialogs();

}  // namespace dialogs

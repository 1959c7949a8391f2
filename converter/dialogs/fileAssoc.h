#pragma once
// The file associations of the whole program (the default folder's table)
// and the list both association owners share with the folder editor's page.
#include <functional>

#include "converter/config/Associations.h"
#include "converter/config/JobOptions.h"
#include "converter/dialogs/DialogKit.h"

class QAbstractButton;
class QTreeWidget;

namespace dialogs {

// Rows of the table in the order of a sort mode: 1/2 file type, 3/4
// extension, 5/6 parser ID; odd ascending. Texts compared upper-cased
// (ASCII letters), byte by byte.
void FillAssociationList(const config::ametki& table, QTreeWidget& view, int sortMode);
// A click on column 0, 1 or 2 gives the next mode.
int NextAssocSortMode(int mode, int column);

// One owner's list: its table, the parser list its editor offers, and what
// it does after a change (the global dialog saves at once).
class AssociationPage {
public:
  AssociationPage(QTreeWidget* view, QAbstractButton* edit, QAbstractButton* remove,
                  std::function<config::JobOptions&()> owner, std::function<void()> changed);

  int AssocSortMode = 1;
  int EditedAssocIndex = -1;

  void Fill();
  void ColumnClick(int column);
  void UpdateButtons();
  void Add();
  void Edit();
  void Delete();
  void RestoreDefaults();

private:
  void SelectEdited();

  QTreeWidget* view_;
  QAbstractButton* edit_;
  QAbstractButton* remove_;
  std::function<config::JobOptions&()> owner_;
  std::function<void()> changed_;
};

class TfileAssocDLG : public TPaintedForm {
public:
  explicit TfileAssocDLG(QWidget* parent = nullptr);
  ~TfileAssocDLG() override;
  // GlobalJobOptions, as the dialog last saved it.
  config::JobOptions Global;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void Save();
  std::unique_ptr<AssociationPage> page_;
};

// The main window's "File Associations..." command: shows the dialog and
// asks the service to reload once after it closes.
bool ShowFileAssociations(OpenArgs& args);

}  // namespace dialogs

/*
 * Shows a job's stamps as a checkable list and lets the user create, edit, delete, reorder, save
 * and load them. The work is done on Stamps in memory, and row i of the list stands for Stamps[i],
 * so each change to one has to be matched in the other. Code that rebuilds or refills rows mutes
 * the list's signals, then calls SelectionChanged itself to set the buttons. The job changes only
 * on OK, when WriteFolderStamps has written the stamps to new files and stores their names.
 */
#include "converter/dialogs/StampList.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <stdexcept>

#include "converter/config/Utils.h"
#include "converter/dialogs/Pictures.h"
#include "converter/dialogs/StampEditor.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/text.h"

namespace dialogs {

namespace {

namespace fs = platform::fs;

QString Q(const std::string& s) { return QString::fromStdString(s); }

const char* const kKindText[] = {"text", "text box", "image", "pdf"};
const char* const kStampFilter = "Varnel Stamp Project file (*.vstp)";

// The hook is a static inside a function, so it exists whenever SetStampEditor is first called.
// Until then it is empty, and CreateStamp and EditStamp test it before calling.
StampEditorHook& EditorHook() {
  static StampEditorHook hook;
  return hook;
}

// Kind 2 gets picture 3 and the word "image"; a kind beyond the table gets an empty type. Setting
// the check box signals a change that would run ListClick, so callers mute the list first.
void FillRow(QTreeWidgetItem& item, const config::TStamp& s) {
  item.setCheckState(0, s.enabled ? Qt::Checked : Qt::Unchecked);
  item.setIcon(0, PictureIcon(ImageList::Stamps, s.kind + 1));
  item.setText(1, Q(s.name));
  item.setText(2, s.kind < 4 ? kKindText[s.kind] : "");
}

// Rows come back in ascending order. MoveUp relies on that, and DeleteStamps and MoveDown walk the
// result backwards.
std::vector<int> SelectedRows(QTreeWidget& view) {
  std::vector<int> rows;
  for (int i = 0; i < view.topLevelItemCount(); ++i)
    if (view.topLevelItem(i)->isSelected()) rows.push_back(i);
  return rows;
}

}  // namespace

void SetStampEditor(StampEditorHook hook) { EditorHook() = std::move(hook); }

TForm9::TForm9(config::JobOptions& job, QWidget* parent)
    : TDialogForm("TForm9", "Stamp/Watermark...", parent), job_(job) {
  setFixedSize(555, 342);
  Label1 = Place(new QLabel("Please check the stamp(s) to apply:"), "Label1", 8, 8, 400, 18);
  ListView1 = Place(new QTreeWidget, "ListView1", 8, 30, 539, 240);
  ListView1->setColumnCount(3);
  ListView1->setHeaderLabels({"", "Name", "Type"});
  ListView1->setColumnWidth(0, 40);
  ListView1->setColumnWidth(1, 400);
  ListView1->setColumnWidth(2, 70);
  ListView1->setRootIsDecorated(false);
  ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setStyleSheet("QTreeView::item { border-bottom: 1px solid #d0d0d0; }");
  auto button = [&](const char* name, const char* caption, int x, int y, int w) {
    auto* b = Place(new QPushButton(caption), name, x, y, w, 26);
    // Keeps Enter on the OK button: an auto-default button in a dialog would take it over when
    // focused.
    b->setAutoDefault(false);
    return b;
  };
  SpeedButton1 = button("SpeedButton1", "Create Stamp", 8, 278, 100);
  SpeedButton2 = button("SpeedButton2", "Edit Stamp", 114, 278, 100);
  SpeedButton3 = button("SpeedButton3", "Delete", 220, 278, 100);
  SpeedButton6 = button("SpeedButton6", "Move UP", 326, 278, 100);
  SpeedButton7 = button("SpeedButton7", "Move DOWN", 432, 278, 100);
  SpeedButton4 = button("SpeedButton4", "Save Stamp(s)", 8, 310, 120);
  SpeedButton5 = button("SpeedButton5", "Load Stamp(s)", 134, 310, 120);
  for (QPushButton* b : {SpeedButton2, SpeedButton3, SpeedButton6, SpeedButton7, SpeedButton4}) b->setEnabled(false);
  // Has no closing role of its own, because the dialog may be accepted only after the stamp files
  // are written; on failure it stays open with the list intact.
  QPushButton* ok = AddButton("Button2", "OK", Role::None);
  ok->setGeometry(370, 310, 85, 26);
  ok->setDefault(true);
  AddButton("Button1", "Cancel", Role::Cancel)->setGeometry(462, 310, 85, 26);

  connect(SpeedButton1, &QPushButton::clicked, this, [this] { CreateStamp(); });
  connect(SpeedButton2, &QPushButton::clicked, this, [this] { EditStamp(); });
  connect(SpeedButton3, &QPushButton::clicked, this, [this] { DeleteStamps(); });
  connect(SpeedButton6, &QPushButton::clicked, this, [this] { MoveUp(); });
  connect(SpeedButton7, &QPushButton::clicked, this, [this] { MoveDown(); });
  connect(SpeedButton4, &QPushButton::clicked, this, [this] { SaveStamps(); });
  connect(SpeedButton5, &QPushButton::clicked, this, [this] { LoadStamps(); });
  connect(ok, &QPushButton::clicked, this, [this] {
    if (WriteFolderStamps()) accept();
  });
  connect(ListView1, &QTreeWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
  connect(ListView1, &QTreeWidget::itemChanged, this, [this] { ListClick(); });
  connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { EditStamp(); });

  // The list is refilled from the file the job names for this dialog. A blank name, an empty
  // folder or a missing file is passed over without a message.
  const std::string ui = job_.UIStampFile;
  if (!platform::text::Trim(ui).empty()) {
    const std::string file = config::GetStampFolder(ui) + ui;
    if (!config::GetStampFolder(ui).empty() && fs::FileExists(file)) Load(file);
  }
  RefreshStampList();
}

// Reports a failure to the user itself, so the callers here ignore the result and simply refresh
// the list.
bool TForm9::Load(const std::string& file) {
  try {
    config::LoadStampFile(file, Stamps);
    return true;
  } catch (const std::exception& e) {
    Prompt().Message(MessageKind::Error, "Error", e.what());
    return false;
  }
}

void TForm9::RefreshStampList() {
  // While rows are being built, a change signal would run ListClick, which copies check boxes that
  // are not yet filled back into Stamps.
  const QSignalBlocker quiet(ListView1);
  ListView1->clear();
  SpeedButton4->setEnabled(false);
  for (const config::TStamp& s : Stamps) {
    auto* item = new QTreeWidgetItem(ListView1);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    FillRow(*item, s);
  }
  SpeedButton4->setEnabled(!Stamps.empty());
  SelectionChanged();
}

// Edit and Delete need any selection. The move buttons follow one row: the current one if it is
// selected, otherwise the first selected. With three stamps, row 0 allows only down, row 1 both
// ways and row 2 only up.
void TForm9::SelectionChanged() {
  const std::vector<int> rows = SelectedRows(*ListView1);
  const bool any = !rows.empty();
  SpeedButton2->setEnabled(any);
  SpeedButton3->setEnabled(any);
  const int row = ListView1->currentItem() && ListView1->currentItem()->isSelected()
                      ? ListView1->indexOfTopLevelItem(ListView1->currentItem())
                      : (any ? rows.front() : -1);
  SpeedButton6->setEnabled(any && row > 0);
  SpeedButton7->setEnabled(any && row < int(Stamps.size()) - 1);
}

// Copies the check boxes of all rows into Stamps, so it needn't know which one changed. The second
// bound keeps the index valid if rows and stamps differ in number.
void TForm9::ListClick() {
  for (int i = 0; i < ListView1->topLevelItemCount() && i < int(Stamps.size()); ++i)
    Stamps[i].enabled = ListView1->topLevelItem(i)->checkState(0) == Qt::Checked;
}

void TForm9::CreateStamp() {
  // Index -1 asks the editor for a new stamp.
  if (EditorHook()) EditorHook()(*this, -1);
  SpeedButton4->setEnabled(!Stamps.empty());
}

void TForm9::EditStamp() {
  // Picks its row by the same rule as SelectionChanged: the current row if selected, else the
  // first selected one.
  QTreeWidgetItem* item = ListView1->currentItem();
  if (!item || !item->isSelected()) {
    const std::vector<int> rows = SelectedRows(*ListView1);
    if (rows.empty()) return;
    item = ListView1->topLevelItem(rows.front());
  }
  const int index = ListView1->indexOfTopLevelItem(item);
  if (index < 0 || index >= int(Stamps.size()) || !EditorHook()) return;
  EditorHook()(*this, index);
}

void TForm9::DeleteStamps() {
  const std::vector<int> rows = SelectedRows(*ListView1);
  if (rows.empty()) return;
  // Erasing from the highest index down keeps the remaining indices valid: for rows 1 and 3,
  // removing 3 first leaves 1 in place.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) Stamps.erase(Stamps.begin() + *it);
  RefreshStampList();
  if (Stamps.empty()) {
    SpeedButton2->setEnabled(false);
    SpeedButton3->setEnabled(false);
    return;
  }
  // Selects the row that moved into the first gap, or the last row. Deleting rows 1 and 3 of four
  // leaves two stamps and selects min(1, 1) = 1. An empty list has returned above, as this would
  // give -1.
  const int select = std::min(rows.front(), int(Stamps.size()) - 1);
  ListView1->setCurrentItem(ListView1->topLevelItem(select));
  ListView1->topLevelItem(select)->setSelected(true);
}

// Exchanges two stamps and refills both rows in place, so the items stay and their contents move.
// The selection is exchanged as well, so it follows the stamps. Both indices must be valid; the
// callers check the ends of the list.
void TForm9::Swap(int a, int b) {
  std::swap(Stamps[a], Stamps[b]);
  const QSignalBlocker quiet(ListView1);
  QTreeWidgetItem* ia = ListView1->topLevelItem(a);
  QTreeWidgetItem* ib = ListView1->topLevelItem(b);
  const bool selectedA = ia->isSelected(), selectedB = ib->isSelected();
  FillRow(*ia, Stamps[a]);
  FillRow(*ib, Stamps[b]);
  ia->setSelected(selectedB);
  ib->setSelected(selectedA);
  // NoUpdate moves the current row without touching the selection, which would otherwise shrink to
  // this one row in the middle of a multiple move.
  if (selectedB) ListView1->setCurrentItem(ia, 0, QItemSelectionModel::NoUpdate);
}

void TForm9::SyncChecks() {
  const QSignalBlocker quiet(ListView1);
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
    ListView1->topLevelItem(i)->setCheckState(0, Stamps[i].enabled ? Qt::Checked : Qt::Unchecked);
  // Swap and this method both mute the list, so the move buttons are brought up to date here.
  SelectionChanged();
}

void TForm9::MoveUp() {
  // Going upwards through the rows moves a block as one: with B and C selected in A B C D, the
  // steps give B A C D, then B C A D. The reverse order would carry C past B.
  for (int i : SelectedRows(*ListView1))
    if (i > 0) Swap(i - 1, i);
  SyncChecks();
}

void TForm9::MoveDown() {
  const std::vector<int> rows = SelectedRows(*ListView1);
  // The mirror of MoveUp, from the last row: with A and B selected in A B C D, the steps give A C
  // B D, then C A B D.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    if (*it < int(Stamps.size()) - 1) Swap(*it, *it + 1);
  SyncChecks();
}

void TForm9::SaveStamps() {
  if (Stamps.empty()) return;
  std::optional<std::string> name = Prompt().SaveFile("Save Stamp(s)", "", kStampFilter);
  // A cancelled prompt or an empty name saves nothing. The length test below has to come before
  // the comparison, since size() - 5 would wrap round for a shorter name.
  if (!name || name->empty()) return;
  // The extension test is exact: ".VSTP" gets ".vstp" too.
  if (name->size() < 5 || name->compare(name->size() - 5, 5, ".vstp") != 0) *name += ".vstp";
  try {
    config::SaveStampFile(*name, Stamps, true);
  } catch (const std::exception& e) {
    Prompt().Message(MessageKind::Error, "Error", e.what());
  }
}

void TForm9::LoadStamps() {
  const std::optional<std::string> name = Prompt().OpenFile("Load Stamp(s)", "", kStampFilter);
  if (!name || !fs::FileExists(*name)) return;
  Load(*name);
  // Runs even after a failed load, so that the rows match whatever Stamps now holds.
  RefreshStampList();
}

// An empty list clears both names in the job, writes no file and counts as success. Otherwise the
// stamps are saved twice, once for this dialog to read back and once as the applied file.
bool TForm9::WriteFolderStamps() {
  if (Stamps.empty()) {
    job_.StampFile.clear();
    job_.UIStampFile.clear();
    return true;
  }
  // New names every time: the files the folder names now stay as they are
  // until the folder editor saves the folder.
  const std::string ui = platform::ids::UniqueName({}, ".vstp");
  const std::string applied = platform::ids::UniqueName({}, ".vstp");
  const std::string folder = config::GetStampFolder(ui);
  try {
    fs::ForceDirectories(folder);
    config::SaveStampFile(folder + ui, Stamps, true);
    config::SaveStampFile(folder + applied, Stamps, false);
  } catch (const std::exception& e) {
    // Either save may have failed, so both files are removed and no half pair stays behind. The
    // job still has its earlier names, as they are replaced only after the try block.
    fs::RemoveRegularFile(folder + ui);
    fs::RemoveRegularFile(folder + applied);
    Prompt().Message(MessageKind::Error, "Error", e.what());
    return false;
  }
  job_.UIStampFile = ui;
  // If the second save left no file on disk, the job gets an empty name and not one that points
  // nowhere.
  job_.StampFile = fs::FileExists(folder + applied) ? applied : std::string();
  return true;
}

// Connects the list to the editor and makes the dialog available under its name. The editor is
// fetched inside the hook, so it isn't created until a stamp is first opened. The opener returns
// true only when the dialog was accepted; without a job it returns false and shows nothing.
void RegisterStampDialogs() {
  SetStampEditor([](TForm9& list, int index) { StampEditor().Open(list, index); });
  RegisterOpener("TForm9", [](OpenArgs& args) {
    if (!args.Job) return false;
    TForm9 form(*args.Job, args.Owner);
    return RunModal(form) == QDialog::Accepted;
  });
}

}  // namespace dialogs

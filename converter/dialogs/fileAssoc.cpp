/*
 * Lists file associations in a sortable tree and edits the owner's table behind it.
 * AssociationPage reaches the table through owner_ and reports through changed_, so it knows
 * nothing of saving; the global dialog plugs in its Global copy and its Save. Rows are linked to
 * entries by the file type text, since sorting separates row numbers from table indexes. The page
 * connects no signals itself: whoever creates it must wire the buttons, header and selection, as
 * the dialog's constructor does, and call Fill to show the rows.
 */
#include "converter/dialogs/fileAssoc.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <numeric>

#include "converter/config/FolderConfig.h"
#include "converter/config/ProgramSettings.h"
#include "converter/dialogs/NewFileAssoc.h"
#include "converter/dialogs/VRSkins.h"
#include "converter/kernel/Log.h"

namespace dialogs {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Bytes outside a to z pass unchanged, so multi-byte UTF-8 characters stay whole.
std::string AsciiUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// A pattern that does not begin with a dot gives an empty cell.
std::string ExtensionText(const config::metka& m) {
  return !m.Test1Pattern.empty() && m.Test1Pattern[0] == '.' ? m.Test1Pattern : std::string();
}

std::string ColumnText(const config::metka& m, int column) {
  return column == 0 ? m.docType : column == 1 ? ExtensionText(m) : m.parserID.Text();
}

}  // namespace

void FillAssociationList(const config::ametki& table, QTreeWidget& view, int sortMode) {
  view.setUpdatesEnabled(false);
  view.clear();
  std::vector<size_t> order(table.size());
  std::iota(order.begin(), order.end(), size_t(0));
  // Modes come in pairs per column: mode 4 gives (4 - 1) / 2 = 1, the extension, and being even
  // sorts descending. The clamp keeps a mode outside 1 to 6 on a real column.
  const int column = std::clamp((sortMode - 1) / 2, 0, 2);
  const bool ascending = sortMode % 2 == 1;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const std::string x = AsciiUpper(ColumnText(table[a], column));
    const std::string y = AsciiUpper(ColumnText(table[b], column));
    // Descending swaps the operands instead of negating the result: equal texts must compare false
    // both ways for a valid sort, and they then keep their table order.
    return ascending ? x < y : y < x;
  });
  for (size_t i : order) {
    const config::metka& m = table[i];
    auto* item = new QTreeWidgetItem(&view, QStringList{Q(m.docType), Q(ExtensionText(m)), Q(m.parserID.Text())});
    item->setTextAlignment(1, Qt::AlignCenter);
    item->setTextAlignment(2, Qt::AlignCenter);
  }
  view.setUpdatesEnabled(true);
}

int NextAssocSortMode(int mode, int column) {
  // Column 1 gives up = 3, so mode 3 turns to 4, while 4 or a mode of another column turns to 3.
  const int up = 1 + 2 * std::clamp(column, 0, 2);
  return mode == up ? up + 1 : up;
}

// ---- the shared page ----
AssociationPage::AssociationPage(QTreeWidget* view, QAbstractButton* edit, QAbstractButton* remove,
                                 std::function<config::JobOptions&()> owner, std::function<void()> changed)
    : view_(view), edit_(edit), remove_(remove), owner_(std::move(owner)), changed_(std::move(changed)) {}

void AssociationPage::Fill() {
  FillAssociationList(owner_().ametki, *view_, AssocSortMode);
  UpdateButtons();
}

void AssociationPage::ColumnClick(int column) {
  AssocSortMode = NextAssocSortMode(AssocSortMode, column);
  Fill();
}

void AssociationPage::UpdateButtons() {
  const bool selected = view_->currentItem() != nullptr;
  edit_->setEnabled(selected);
  remove_->setEnabled(selected);
}

// Fill throws the old rows away, so the edited entry is found again by its file type. An index of
// -1 or one past the table selects nothing.
void AssociationPage::SelectEdited() {
  const config::ametki& table = owner_().ametki;
  if (EditedAssocIndex >= 0 && size_t(EditedAssocIndex) < table.size()) {
    const QString type = Q(table[size_t(EditedAssocIndex)].docType);
    for (int i = 0; i < view_->topLevelItemCount(); ++i)
      if (view_->topLevelItem(i)->text(0) == type) {
        view_->setCurrentItem(view_->topLevelItem(i));
        view_->scrollToItem(view_->topLevelItem(i));
        break;
      }
  }
  UpdateButtons();
}

void AssociationPage::Add() {
  // If this is still -1 after the editor has run, SelectEdited leaves the selection alone.
  EditedAssocIndex = -1;
  TAddFileAssocForm editor(owner_(), EditedAssocIndex, view_->window());
  editor.setWindowTitle(" Add New File Association");
  if (RunModal(editor) == QDialog::Accepted) Fill();
  // Called after Cancel as well, so an owner must cope with a call when nothing changed.
  if (changed_) changed_();
  SelectEdited();
}

void AssociationPage::Edit() {
  QTreeWidgetItem* item = view_->currentItem();
  if (!item) return;
  EditedAssocIndex = -1;
  const std::string caption = item->text(0).toStdString();
  const config::ametki& table = owner_().ametki;
  auto it = std::find_if(table.begin(), table.end(), [&](const config::metka& m) { return m.docType == caption; });
  if (it == table.end()) return;
  TAddFileAssocForm editor(owner_(), EditedAssocIndex, view_->window());
  editor.setWindowTitle(" Edit File Association");
  editor.EditedDocType = caption;
  editor.Memo1->setPlainText(Q(caption));
  editor.Edit1->setText(Q(it->Test1Pattern));
  // Only an extension can be retyped here. Another pattern stays in the field, which is then
  // hidden and read-only.
  const bool extension = config::TrimLeftBlanks(it->Test1Pattern).rfind('.', 0) == 0;
  editor.Edit1->setReadOnly(!extension);
  editor.Edit1->setVisible(extension);
  editor.Label2->setVisible(extension);
  editor.EditedParserID = it->parserID;
  if (it->Extra == "text") editor.ComboBox2->setCurrentIndex(1);
  if (RunModal(editor) == QDialog::Accepted) Fill();
  if (changed_) changed_();
  SelectEdited();
}

void AssociationPage::Delete() {
  QTreeWidgetItem* item = view_->currentItem();
  if (!item) return;
  if (!Prompt().Ask("Confirm", "Are you sure you want to delete the selected file association?")) return;
  const std::string caption = item->text(0).toStdString();
  config::ametki& table = owner_().ametki;
  auto it = std::find_if(table.begin(), table.end(), [&](const config::metka& m) { return m.docType == caption; });
  // Table and view each lose the entry on their own; no refill is needed, as removing one row
  // keeps the others in order.
  if (it != table.end()) table.erase(it);
  // Deleting a QTreeWidgetItem also takes it out of its tree.
  delete item;
  UpdateButtons();
  if (changed_) changed_();
}

void AssociationPage::RestoreDefaults() {
  if (!Prompt().Ask("Confirm", "Are you sure you want to restore the default File Associations?")) return;
  view_->clear();
  config::FillDefaultAssociations(owner_().ametki);
  if (changed_) changed_();
  Fill();
}

// ---- the global dialog ----
TfileAssocDLG::TfileAssocDLG(QWidget* parent) : TPaintedForm("TfileAssocDLG", "File Associations...", parent) {
  setFixedSize(580, 420);
  Global = config::FolderList()->DefaultFolderSettings;
  auto* view = Place(new QTreeWidget, "TntListView1", 8, 8, 564, 360);
  view->setRootIsDecorated(false);
  view->setHeaderLabels({"File Type", "Extension", "Parser ID"});
  view->setColumnWidth(0, 370);
  view->setColumnWidth(1, 70);
  view->setColumnWidth(2, 100);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  const auto row = AddButtonRow(
      {{"SpeedButton1", "Add..."}, {"SpeedButton2", "Edit..."}, {"SpeedButton3", "Delete"},
       {"SpeedButton4", "Restore Defaults..."}},
      8, 378, 110, 28, 118);
  QPushButton *add = row[0], *edit = row[1], *remove = row[2], *restore = row[3];
  auto* close = AddButton("BitBtn1", "Close", Role::None);
  close->setGeometry(500, 378, 72, 28);
  // The page edits Global itself through the returned reference; with a copy the changes would be
  // lost. The page must exist before the first showEvent, which uses page_ unchecked.
  page_ = std::make_unique<AssociationPage>(view, edit, remove, [this]() -> config::JobOptions& { return Global; },
                                            [this] { Save(); });
  connect(add, &QPushButton::clicked, this, [this] { page_->Add(); });
  connect(edit, &QPushButton::clicked, this, [this] { page_->Edit(); });
  connect(view, &QTreeWidget::itemDoubleClicked, this, [this] { page_->Edit(); });
  connect(remove, &QPushButton::clicked, this, [this] { page_->Delete(); });
  connect(restore, &QPushButton::clicked, this, [this] { page_->RestoreDefaults(); });
  connect(close, &QPushButton::clicked, this, [this] { accept(); });
  connect(view, &QTreeWidget::currentItemChanged, this, [this] { page_->UpdateButtons(); });
  connect(view->header(), &QHeaderView::sectionClicked, this, [this](int column) { page_->ColumnClick(column); });
}

TfileAssocDLG::~TfileAssocDLG() = default;

void TfileAssocDLG::showEvent(QShowEvent* event) {
  page_->AssocSortMode = 1;
  page_->Fill();
  TPaintedForm::showEvent(event);
}

void TfileAssocDLG::Save() {
  // Saving comes first, so a failure leaves the published list as it was, while Global keeps the
  // edits and the next Save tries them again.
  if (!config::SaveFolderConfigByID(Global)) {
    Prompt().Message(MessageKind::Error, "Error", "The file associations could not be saved!");
    return;
  }
  const config::JobOptions saved = Global;
  config::UpdateFolderList([&](config::FolderListRec& list) {
    // Only ametki is copied, so the other published settings stay. An entry in FolderSettings with
    // the default folder's InputFolder gets the same table, which keeps the two alike.
    for (config::JobOptions& f : list.FolderSettings)
      if (f.InputFolder == list.DefaultFolderSettings.InputFolder) f.ametki = saved.ametki;
    list.DefaultFolderSettings.ametki = saved.ametki;
  });
}

bool ShowFileAssociations(OpenArgs& args) {
  TfileAssocDLG dialog(args.Owner);
  // The result is not needed: changes go to Save while the dialog is open, however it is closed.
  RunModal(dialog);
  kernel::NotifyServiceConfigChanged();
  return true;
}

}  // namespace dialogs

/*
 * Shows the default folder's enabled parsers as icons and lets the user add, edit, delete or reset
 * them. An action works on Global, a working copy, and ends in Save, which stores it and calls
 * FormShow to read the published table back and rebuild the list. The editors are opened by name,
 * so RegisterParserDialogs must have run before. Closing the dialog goes through done, which tells
 * the main window and the service.
 */
#include "converter/dialogs/docParsers.h"

#include <QListWidget>
#include <QPushButton>

#include "converter/config/ParserTable.h"
#include "converter/dialogs/AddFolder.h"
#include "converter/dialogs/AddParser.h"
#include "converter/dialogs/EditParser.h"
#include "converter/dialogs/EditParserGlobal.h"
#include "converter/dialogs/ParserConfig.h"
#include "converter/dialogs/ParserSettingsForms.h"
#include "converter/dialogs/Pictures.h"
#include "converter/dialogs/WORDsettings.h"
#include "converter/kernel/FolderWatcher.h"
#include "converter/kernel/Log.h"
#include "platform/text.h"

namespace dialogs {

namespace {

// The row's text is the parser ID, which leads back to the table entry. A current item that is not
// selected counts as none, and the empty ID tells the callers so.
config::ParserId SelectedID(QListWidget* view) {
  QListWidgetItem* item = view->currentItem();
  if (!item || !item->isSelected()) return {};
  return config::ParserId(item->text().toStdString()).Folded();
}

}  // namespace

TdocParsersDLG::TdocParsersDLG(MainWindowPort* port, QWidget* parent)
    : TPaintedForm("TdocParsersDLG", "Document Parsers...", parent), port_(port) {
  setFixedSize(599, 357);
  ListView1 = Place(new QListWidget, "ListView1", 8, 8, 583, 300);
  ListView1->setViewMode(QListView::IconMode);
  ListView1->setIconSize(QSize(32, 32));
  ListView1->setGridSize(QSize(110, 64));
  ListView1->setMovement(QListView::Static);
  ListView1->setResizeMode(QListView::Adjust);
  const auto row = AddButtonRow(
      {{"SpeedButton1", "Add..."}, {"SpeedButton2", "Edit..."}, {"SpeedButton3", "Delete"},
       {"SpeedButton4", "Restore Defaults..."}},
      8, 318, 120, 28, 128);
  SpeedButton1 = row[0];
  SpeedButton2 = row[1];
  SpeedButton3 = row[2];
  SpeedButton4 = row[3];
  SpeedButton2->setEnabled(false);
  SpeedButton3->setEnabled(false);
  connect(ListView1, &QListWidget::itemSelectionChanged, this, [this] { ListView1Click(); });
  connect(ListView1, &QListWidget::itemDoubleClicked, this, [this] { EditSelected(); });
  connect(SpeedButton1, &QPushButton::clicked, this, [this] { AddCustom(); });
  connect(SpeedButton2, &QPushButton::clicked, this, [this] { EditSelected(); });
  connect(SpeedButton3, &QPushButton::clicked, this, [this] { DeleteSelected(); });
  connect(SpeedButton4, &QPushButton::clicked, this, [this] { RestoreDefaults(); });
}

void TdocParsersDLG::showEvent(QShowEvent* event) {
  FormShow();
  TPaintedForm::showEvent(event);
}

void TdocParsersDLG::FormShow() {
  // A fresh copy drops whatever in Global was not published.
  Global = config::FolderList()->DefaultFolderSettings;
  ListView1->clear();
  for (const config::TParserInfo& p : Global.aparsers) {
    if (!p.enabled || platform::text::Trim(p.ParserID.Text()).empty()) continue;
    // Only known kinds have this second switch; a custom parser needs just its enabled flag and a
    // nonblank ID.
    if (config::IsKnownParserID(p.ParserID) && !kernel::ParserKindEnabled(p.ParserID)) continue;
    AddListItemOnce(*ListView1, QString::fromStdString(p.ParserID.Text()), QString::fromStdString(p.description),
                    PictureIcon(ImageList::Parsers, ParserImage(p)));
  }
  // Clearing the list took the selection away, so Edit and Delete go off until a row is selected
  // again.
  ListView1Click();
}

void TdocParsersDLG::ListView1Click() {
  const config::ParserId id = SelectedID(ListView1);
  SpeedButton2->setEnabled(!id.empty());
  SpeedButton3->setEnabled(!id.empty() && id != config::ParserKind::PSPDF);
}

void TdocParsersDLG::Save() {
  if (!SaveGlobalParsers(Global)) Global = config::FolderList()->DefaultFolderSettings;
  FormShow();
}

void TdocParsersDLG::EditSelected() {
  const config::ParserId id = SelectedID(ListView1);
  if (!id.empty()) {
    OpenArgs args;
    args.Owner = this;
    args.Port = port_;
    args.ParserID = id;
    if (config::IsKnownParserID(id)) {
      OpenForm("TEditParserGlobalFrm", args);
      // It saved the default folder itself when it closed with OK.
      Global = config::FolderList()->DefaultFolderSettings;
    } else if (config::TParserInfo* entry = FindParser(Global.aparsers, id)) {
      // A pointer to the entry itself would dangle if the form, which also gets Global, resized
      // aparsers. The copy has to outlive OpenForm, since args holds only its address.
      config::TParserInfo copy = *entry;
      args.Job = &Global;
      args.Parser = &copy;
      args.Caption = " Edit Custom Parser";
      OpenForm("TNewParser", args);
    }
  }
  // Runs after a cancelled form too, and even with nothing selected, so the list is rebuilt in
  // each case.
  Save();
}

void TdocParsersDLG::AddCustom() {
  OpenArgs args;
  args.Owner = this;
  args.Port = port_;
  args.Job = &Global;
  args.Caption = " Add Custom Parser";
  args.List = ListView1;
  OpenForm("TNewParser", args);
  Save();
}

void TdocParsersDLG::DeleteSelected() {
  const config::ParserId id = SelectedID(ListView1);
  if (id.empty()) return;
  if (!Prompt().Ask("Confirm", "Are you sure you want to delete the selected parser?")) return;
  // ListView1Click already keeps the button off for this kind; the test also covers a direct call,
  // as the method is public.
  if (id == config::ParserKind::PSPDF) return;
  auto& list = Global.aparsers;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->ParserID != id) continue;
    // A built-in kind keeps its options for the day it is enabled again.
    if (config::IsKnownParserID(id))
      it->enabled = false;
    else
      list.erase(it);
    // Needed after erase, which leaves the iterator invalid; one call removes or disables a single
    // entry.
    break;
  }
  Save();
}

void TdocParsersDLG::RestoreDefaults() {
  if (!Prompt().Ask("Confirm", "Are you sure you want to restore the Default Parsers?")) return;
  config::FillDefaultParserList(Global.aparsers);
  Save();
}

void TdocParsersDLG::done(int result) {
  // Runs on OK and Cancel alike, as changes are saved while the dialog is open. port_ may be null,
  // the constructor's default.
  if (port_) port_->RebuildParsersBar();
  kernel::NotifyServiceConfigChanged();
  TPaintedForm::done(result);
}

bool ShowDocParsers(OpenArgs& args) {
  TdocParsersDLG form(args.Port, args.Owner);
  return RunModal(form) == QDialog::Accepted;
}

// A settings form left out of this list is not registered by RegisterParserDialogs. The pointers
// refer to objects the form functions own, so callers must not delete them.
std::vector<const SettingsForm*> ParserSettingsForms() {
  return {&PSPDFsettingsForm(),       &IMAGEsettingsForm(),    &WORDsettingsForm(),      &EXCELsettingsForm(),
          &POWERsettingsForm(),       &PUBLISHERsettingsForm(), &EXPLORERsettingsForm(), &MSGsettingsForm(),
          &SNAPSHOTsettingsForm(),    &OPENOFFICEsettingsForm(), &WORDPERFECTsettingsForm(),
          &DesignReviewSettingsForm(), &VISIOsettingsForm(),   &ILLUSTRATORsettingsForm(), &INDESIGNsettingsForm(),
          &CORELDRAWsettingsForm(),   &RTFTXTsettingsForm(),   &AUTOCADsettingsForm(),   &XPSsettingsForm()};
}

void RegisterParserDialogs() {
  // The names are the keys given to OpenForm, such as "TNewParser" in AddCustom, so both places
  // must agree.
  RegisterOpener("TdocParsersDLG", ShowDocParsers);
  RegisterOpener("TEditParserGlobalFrm", ShowEditParserGlobal);
  RegisterOpener("TEditParserFrm", ShowEditParser);
  RegisterOpener("TNewParser", ShowNewParser);
  RegisterOpener("TParserConfigFrm", ShowParserConfig);
  for (const SettingsForm* form : ParserSettingsForms()) RegisterSettingsForm(*form);
}

}  // namespace dialogs

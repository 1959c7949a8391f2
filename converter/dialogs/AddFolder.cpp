/*
 * Runs the dialog that creates, edits, exports and imports the settings of one input folder.
 * PrepareNew or PrepareEdit first loads FolderJob, the working copy; showing the form then fills
 * the parser and association pages from it. Sub-dialogs and those pages work on FolderJob, while
 * the plain controls are copied into it by Apply, which checks the folders and calls Save. Save
 * writes the folder's file and publishes the changed folder list. Two lists of stamp file names
 * decide which files are deleted after a save or a cancel.
 */
#include "converter/dialogs/AddFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>

#include "converter/config/FolderConfig.h"
#include "converter/config/JobTypeDefaults.h"
#include "converter/config/OutputFormat.h"
#include "converter/config/ParserTable.h"
#include "converter/config/PrinterUtils.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/dialogs/Editor.h"
#include "converter/dialogs/MissingFolders.h"
#include "converter/dialogs/Pictures.h"
#include "converter/dialogs/VarnelPDF.h"
#include "converter/dialogs/VRSkins.h"
#include "converter/dialogs/fileAssoc.h"
#include "converter/kernel/FolderWatcher.h"
#include "converter/kernel/Log.h"
#include "platform/fs.h"
#include "platform/spooler.h"
#include "platform/text.h"

namespace dialogs {

namespace fs = platform::fs;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

using config::OutputFormat;

// Pairs a format with the name its settings dialog is registered under. Several formats share a
// dialog, so the opener is also given the format's caption. Lookup goes by Format, not by
// position, but the table's size sets how many codes the format box offers: 14 entries give codes
// 0 to 13.
constexpr std::array<OutputFormatEntry, 14> kFormats = {{
    {OutputFormat::PS, "TPostScriptSettingsDLG"},
    {OutputFormat::PDF, "TPdfAdvDLG"},
    {OutputFormat::PDFA, "TPDFAsettingsDLG"},
    {OutputFormat::TIF, "TTiffDLG"},
    {OutputFormat::FAX, "TTiffDLG"},
    {OutputFormat::JPG, "TImageDLG"},
    {OutputFormat::BMP, "TImageDLG"},
    {OutputFormat::PNG, "TImageDLG"},
    {OutputFormat::PCX, "TImageDLG"},
    {OutputFormat::PXL, "TImageDLG"},
    {OutputFormat::PSD, "TImageDLG"},
    {OutputFormat::EPS, "TPostScriptSettingsDLG"},
    {OutputFormat::PRINTER, "TPrinterSettingsFrm"},
    {OutputFormat::SEND_VIA_FAX, "TFaxSettingsFrm"},
}};

QTreeWidget* MakeReportList(QWidget* parent, const QStringList& heads) {
  auto* view = new QTreeWidget(parent);
  view->setRootIsDecorated(false);
  view->setHeaderLabels(heads);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return view;
}

// A labelled folder box with its browse button inside a group.
struct FolderGroup {
  QGroupBox* group;
  QLineEdit* edit;
  QPushButton* browse;
};

}  // namespace

const std::array<OutputFormatEntry, 14>& OutputFormats() { return kFormats; }

// The pointer leads into the constant table and stays valid for the whole run; it is null for a
// format without a row, which callers have to check.
const OutputFormatEntry* FindOutputFormat(config::OutputFormat format) {
  for (const OutputFormatEntry& f : kFormats)
    if (f.Format == format) return &f;
  return nullptr;
}

// A parser that is not built in gets an empty rule; the table of kinds is read for built-in ones.
PrinterPoolRule PrinterPoolRuleOf(const config::ParserId& id) {
  const config::ParserKind kind = id.Folded().Kind();
  if (!config::IsBuiltInParser(kind)) return {};
  const config::KindPool& pool = config::RecordOf(kind).pool;
  // Only a kind with options has a settings dialog to open.
  return {pool.shown, pool.fromEntry, !config::ParserOptionsOf(kind).empty()};
}

// A picture number of 0 or less in the table means the kind has none of its own, and the icon then
// shows whether the parser uses a static printer pool: 24 if so, 23 if not.
int ParserImage(const config::TParserInfo& p) {
  if (const int picture = config::RecordOf(p.ParserID.Folded().Kind()).picture; picture > 0) return picture;
  return p.UseStaticPrinterPool ? 24 : 23;
}

TAddFolderForm::TAddFolderForm(MainWindowPort* port, QWidget* parent)
    : TPaintedForm("TAddFolderForm", " Add Input Folder", parent), port_(port) {
  setFixedSize(660, 500);
  Pages = Place(new QTabWidget, "PageControl1", 8, 8, 644, 440);
  // The order of these calls fixes the tab indexes. Activate hides tabs 2 and 3 by number and
  // Apply returns to tab 0 to show an error, so a page inserted in between means changing those
  // numbers too.
  auto page = [&](const char* name, const char* title) {
    auto* w = new QWidget;
    w->setObjectName(name);
    Pages->addTab(w, title);
    return w;
  };
  QWidget* general = page("TabSheet1", "General Settings ");
  QWidget* scripting = page("TabSheet2", "Scripting ");
  QWidget* parsers = page("TabSheet3", "Document Parsers ");
  QWidget* assoc = page("TabSheet4", "File Associations ");
  QWidget* advanced = page("TabSheet5", "Advanced Settings ");

  // Positions are relative to the new parent, so reparenting decides where the widget ends up. The
  // result is a plain QWidget pointer, which is why callers cast it back to the type they just
  // created.
  auto named = [](QWidget* w, const char* name, QWidget* parentPage, int x, int y, int width, int height) {
    w->setParent(parentPage);
    w->setObjectName(name);
    w->setGeometry(x, y, width, height);
    return w;
  };
  auto group = [&](const char* name, const char* title, const char* edit, const char* button, int y,
                   int height) {
    FolderGroup g;
    g.group = static_cast<QGroupBox*>(named(new QGroupBox(title), name, general, 8, y, 624, height));
    g.edit = static_cast<QLineEdit*>(named(new QLineEdit, edit, g.group, 10, 20, 570, 22));
    g.browse = static_cast<QPushButton*>(named(new QPushButton("..."), button, g.group, 586, 20, 28, 22));
    return g;
  };
  auto check = [&](const char* name, const char* caption, QWidget* in, int x, int y, int width) {
    return static_cast<QCheckBox*>(named(new QCheckBox(caption), name, in, x, y, width, 20));
  };

  // The four folder groups are 70 high and start 74 apart, at 4, 78, 152 and 226, which leaves a
  // gap of 4 between them. Their check boxes sit at 46, below the edit line that ends at 42.
  const FolderGroup scan = group("GroupBox1", " Folder to scan: ", "TntEdit1", "SpeedButton1", 4, 70);
  TntEdit1 = scan.edit;
  SpeedButton1 = scan.browse;
  CheckBox1 = check("CheckBox1", "Process Subfolders", scan.group, 10, 46, 150);
  CheckBox5 = check("CheckBox5", "Delete empty subfolders", scan.group, 165, 46, 190);
  CheckBox6 = check("CheckBox6", "Process All Files in the input folder", scan.group, 360, 46, 260);
  const FolderGroup out = group("GroupBox2", " Destination (Output) folder: ", "TntEdit2", "SpeedButton2", 78, 70);
  TntEdit2 = out.edit;
  SpeedButton2 = out.browse;
  CheckBox2 = check("CheckBox2", "Copy \"Folder to scan\" structure", out.group, 10, 46, 240);
  CheckBox8 = check("CheckBox8", "Keep original file extension in the output file name", out.group, 255, 46, 365);
  const FolderGroup err = group("GroupBox3", " Error folder: ", "TntEdit3", "SpeedButton3", 152, 70);
  TntEdit3 = err.edit;
  CheckBox3 = check("CheckBox3", "Copy \"Folder to scan\" structure", err.group, 10, 46, 240);
  const FolderGroup orig = group("GroupBox4", " Folder for original files: ", "TntEdit4", "SpeedButton4", 226, 70);
  TntEdit4 = orig.edit;
  CheckBox4 = check("CheckBox4", "Copy \"Folder to scan\" structure", orig.group, 10, 46, 240);

  auto* formatLabel = static_cast<QLabel*>(named(new QLabel("Output &Format:"), "Label1", general, 8, 306, 100, 20));
  OutputFormatBox = static_cast<QComboBox*>(named(new QComboBox, "OutputFormatBox", general, 110, 304, 160, 22));
  formatLabel->setBuddy(OutputFormatBox);
  // The box's index is the format's code.
  for (int code = 0; code < int(kFormats.size()); ++code)
    OutputFormatBox->addItem(Q(std::string(config::OutputFormatCaption(config::OutputFormatOfCode(code)))));
  PrinterLabel = static_cast<QLabel*>(named(new QLabel("Use &Printer:"), "Label2", general, 8, 336, 100, 20));
  PrinterBox = static_cast<QComboBox*>(named(new QComboBox, "PrinterBox", general, 110, 334, 240, 22));
  PrinterLabel->setBuddy(PrinterBox);
  BitBtn3 = static_cast<QPushButton*>(named(new QPushButton("Output Settings..."), "BitBtn3", general, 290, 302, 170, 26));
  BitBtn4 =
      static_cast<QPushButton*>(named(new QPushButton("Watermark / Stationery"), "BitBtn4", general, 460, 334, 170, 26));
  BitBtn8 = static_cast<QPushButton*>(named(new QPushButton("VarnelPDF addins..."), "BitBtn8", general, 460, 366, 170, 26));

  auto* languageLabel =
      static_cast<QLabel*>(named(new QLabel("Scripting &language:"), "Label3", scripting, 8, 12, 130, 20));
  ComboBox1 = static_cast<QComboBox*>(named(new QComboBox, "ComboBox1", scripting, 140, 10, 120, 22));
  languageLabel->setBuddy(ComboBox1);
  ComboBox1->addItems({"VBScript", "JavaScript"});
  auto* timeoutLabel = static_cast<QLabel*>(named(new QLabel("Script &timeout:"), "Label4", scripting, 8, 42, 130, 20));
  SpinEdit1 = static_cast<QSpinBox*>(named(new QSpinBox, "SpinEdit1", scripting, 140, 40, 90, 22));
  timeoutLabel->setBuddy(SpinEdit1);
  // The range has to come before the value: a spin box starts out limited to 99 and would cut
  // 10000 down to that.
  SpinEdit1->setRange(0, 99999999);
  SpinEdit1->setValue(10000);
  named(new QLabel("msec"), "Label5", scripting, 236, 42, 40, 20);
  auto* scriptLabel =
      static_cast<QLabel*>(named(new QLabel("Script to &execute:"), "Label6", scripting, 8, 72, 130, 20));
  TntEdit5 = static_cast<QLineEdit*>(named(new QLineEdit, "TntEdit5", scripting, 8, 94, 480, 22));
  scriptLabel->setBuddy(TntEdit5);
  auto* browseScript = static_cast<QPushButton*>(named(new QPushButton("..."), "SpeedButton13", scripting, 494, 94, 28, 22));
  auto* launch =
      static_cast<QPushButton*>(named(new QPushButton("Launch Script Editor"), "BitBtn2", scripting, 8, 124, 160, 26));
  CheckBox7 = check("CheckBox7", "Allow Script to interact with desktop", scripting, 8, 160, 300);

  ListView1 = MakeReportList(parsers, {"Parser ID", "Description"});
  named(ListView1, "ListView1", parsers, 8, 8, 620, 350);
  auto parserButton = [&](const char* name, const char* caption, int x) {
    return static_cast<QPushButton*>(named(new QPushButton(caption), name, parsers, x, 366, 120, 26));
  };
  QPushButton* addParser = parserButton("SpeedButton9", "Add...", 8);
  SpeedButton10 = parserButton("SpeedButton10", "Edit...", 136);
  SpeedButton11 = parserButton("SpeedButton11", "Delete", 264);
  QPushButton* restoreParsers = parserButton("SpeedButton12", "Restore Defaults...", 392);

  auto* assocView = MakeReportList(assoc, {"File Type", "Extension", "Parser ID"});
  named(assocView, "TntListView1", assoc, 8, 8, 620, 350);
  assocView->setColumnWidth(0, 345);
  assocView->setColumnWidth(1, 70);
  assocView->setColumnWidth(2, 100);
  auto assocButton = [&](const char* name, const char* caption, int x) {
    return static_cast<QPushButton*>(named(new QPushButton(caption), name, assoc, x, 366, 120, 26));
  };
  QPushButton* addAssoc = assocButton("SpeedButton6", "Add...", 8);
  QPushButton* editAssoc = assocButton("SpeedButton7", "Edit...", 136);
  QPushButton* deleteAssoc = assocButton("SpeedButton8", "Delete", 264);
  QPushButton* restoreAssoc = assocButton("SpeedButton5", "Restore Defaults...", 392);
  // The page asks for its job through this callback and gets FolderJob by reference, so its
  // changes land in the working copy and are written out only by Apply.
  associations_ = std::make_unique<AssociationPage>(assocView, editAssoc, deleteAssoc,
                                                    [this]() -> config::JobOptions& { return FolderJob; }, nullptr);
  assocView->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* editAction = new QAction("Edit...", assocView);
  editAction->setObjectName("Edit1");
  auto* deleteAction = new QAction("Delete", assocView);
  deleteAction->setObjectName("Delete1");
  // Under the policy set above, the actions attached to the view are its context menu.
  assocView->addAction(editAction);
  assocView->addAction(deleteAction);

  named(new QLabel("Process files:"), "Label7", advanced, 8, 12, 100, 20);
  ComboBox2 = static_cast<QComboBox*>(named(new QComboBox, "ComboBox2", advanced, 110, 10, 300, 22));
  ComboBox2->addItems({"as listed by the operating system (fastest)", "by creation date", "in alphabetical order"});
  named(new QLabel("Process"), "Label8", advanced, 8, 44, 60, 20);
  SpinEdit2 = static_cast<QSpinBox*>(named(new QSpinBox, "SpinEdit2", advanced, 70, 42, 80, 22));
  SpinEdit2->setRange(1, 99999);
  SpinEdit2->setValue(5);
  named(new QLabel("files from each input folder at a time"), "Label9", advanced, 156, 44, 300, 20);

  // The button gets no role because Apply itself closes the dialog with accept() once everything
  // is checked and saved; a failed check has to leave it open.
  QPushButton* applyButton = AddButton("BitBtn1", "Apply", Role::None);
  applyButton->setDefault(true);
  applyButton->setGeometry(400, 460, 120, 28);
  AddButton("BitBtn5", "Cancel", Role::Cancel)->setGeometry(530, 460, 120, 28);
  AddButton("BitBtn6", "Export...", Role::None)->setGeometry(8, 460, 100, 28);
  AddButton("BitBtn7", "Import...", Role::None)->setGeometry(116, 460, 100, 28);

  connect(applyButton, &QPushButton::clicked, this, [this] { Apply(); });
  // The buttons are found by object name, so these names must match the ones given to AddButton
  // above; a mismatch would hand connect a null pointer.
  connect(findChild<QPushButton*>("BitBtn6"), &QPushButton::clicked, this, [this] { Export(); });
  connect(findChild<QPushButton*>("BitBtn7"), &QPushButton::clicked, this, [this] { Import(); });
  // Only a choice by the user sends this signal. Code that sets the index, such as PrepareEdit and
  // Import, calls the handler itself.
  connect(OutputFormatBox, &QComboBox::activated, this, [this] { OutputFormatBoxChange(); });
  connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) { CheckBox5->setEnabled(on); });
  // Deleting empty subfolders goes with processing them. The toggled signal has not fired yet, so
  // the starting state is set by hand.
  CheckBox5->setEnabled(false);
  connect(BitBtn3, &QPushButton::clicked, this, [this] { OpenOutputSettings(); });
  connect(BitBtn4, &QPushButton::clicked, this, [this] { OpenStamps(); });
  connect(BitBtn8, &QPushButton::clicked, this, [this] { OpenAddins(); });
  connect(launch, &QPushButton::clicked, this, [this] { LaunchScriptEditor(); });
  connect(browseScript, &QPushButton::clicked, this, [this] {
    const std::string current = S(TntEdit5->text());
    // A path that no longer exists is not passed on; the file dialog then starts without a preset
    // file.
    const std::string start = fs::FileExists(current) ? current : std::string();
    if (auto picked = Prompt().OpenFile("Please select Script to execute:", start,
                                        "VBscript files (*.vbs);;JavaScript files (*.js);;All files (*)"))
      TntEdit5->setText(Q(*picked));
  });
  const std::pair<QPushButton*, std::pair<QLineEdit*, const char*>> pickers[] = {
      {SpeedButton1, {TntEdit1, "Select Folder to scan"}},
      {SpeedButton2, {TntEdit2, "Select Destination Folder"}},
      {err.browse, {TntEdit3, "Select Error folder"}},
      {orig.browse, {TntEdit4, "Select Folder for original files"}},
  };
  // The click arrives long after the pickers array is gone, so each handler captures its own
  // copies of the box pointer and the title. A picked folder gets its trailing slash here, so
  // "/data/in" is shown as "/data/in/".
  for (const auto& [button, target] : pickers) {
    QLineEdit* edit = target.first;
    const std::string title = target.second;
    connect(button, &QPushButton::clicked, this, [edit, title] {
      if (auto picked = Prompt().PickFolder(title, S(edit->text())))
        edit->setText(Q(fs::IncludeTrailingSlash(*picked)));
    });
  }
  // Any current row can be edited, but the PSPDF parser cannot be deleted; DeleteParser checks
  // that again. The lambda is also called once at the end of the constructor, when no row is
  // current, to start with both buttons disabled.
  auto parserSelection = [this] {
    QTreeWidgetItem* item = ListView1->currentItem();
    SpeedButton10->setEnabled(item != nullptr);
    SpeedButton11->setEnabled(item && config::ParserId(S(item->text(0))).Folded() != config::ParserKind::PSPDF);
  };
  connect(ListView1, &QTreeWidget::currentItemChanged, this, parserSelection);
  connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { EditParser(); });
  connect(addParser, &QPushButton::clicked, this, [this] { AddParser(); });
  connect(SpeedButton10, &QPushButton::clicked, this, [this] { EditParser(); });
  connect(SpeedButton11, &QPushButton::clicked, this, [this] { DeleteParser(); });
  connect(restoreParsers, &QPushButton::clicked, this, [this] { RestoreDefaultParsers(); });
  connect(addAssoc, &QPushButton::clicked, this, [this] { associations_->Add(); });
  connect(editAssoc, &QPushButton::clicked, this, [this] { associations_->Edit(); });
  connect(editAction, &QAction::triggered, this, [this] { associations_->Edit(); });
  connect(assocView, &QTreeWidget::itemDoubleClicked, this, [this] { associations_->Edit(); });
  connect(deleteAssoc, &QPushButton::clicked, this, [this] { associations_->Delete(); });
  connect(deleteAction, &QAction::triggered, this, [this] { associations_->Delete(); });
  connect(restoreAssoc, &QPushButton::clicked, this, [this] { associations_->RestoreDefaults(); });
  connect(assocView, &QTreeWidget::currentItemChanged, this, [this] { associations_->UpdateButtons(); });
  connect(assocView->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { associations_->ColumnClick(column); });
  parserSelection();
}

TAddFolderForm::~TAddFolderForm() = default;

void TAddFolderForm::showEvent(QShowEvent* event) {
  Activate();
  TPaintedForm::showEvent(event);
}

// Runs at each showing, and again after an import, to rebuild the pages from FolderJob. The job
// has to be loaded before the form is shown, or the parser and association pages would show old
// entries.
void TAddFolderForm::Activate() {
  const bool perFolder = config::Settings()->FolderSpecificConfig;
  // Tabs 2 and 3 are the document parsers and the file associations, which can be set per folder
  // only while FolderSpecificConfig is on. Hidden pages are not filled.
  Pages->setTabVisible(2, perFolder);
  Pages->setTabVisible(3, perFolder);
  if (perFolder) {
    FillParserList();
    // The sort mode is reset before filling, so that a column clicked in an earlier showing does
    // not decide the order now.
    associations_->AssocSortMode = 1;
    associations_->Fill();
  }
  Pages->setCurrentIndex(0);
}

void TAddFolderForm::PrepareNew() {
  IsNewFolder = true;
  // Set before FillPrinterList, which looks at the chosen format to decide which printers to list.
  OutputFormatBox->setCurrentIndex(config::OutputFormatCode(OutputFormat::PDF));
  for (QLineEdit* e : {TntEdit1, TntEdit2, TntEdit3, TntEdit4, TntEdit5}) e->clear();
  TntEdit1->setEnabled(true);
  SpeedButton1->setEnabled(true);
  SpinEdit1->setValue(10000);
  ComboBox1->setCurrentIndex(0);
  CheckBox1->setChecked(false);
  CheckBox5->setChecked(false);
  // A copy of the defaults, so that nothing done in the dialog reaches them. The associations and
  // parsers are then taken from the default folder's settings instead.
  FolderJob = *config::DefaultJobOptions();
  // A new folder has no saved stamp files yet, so whatever the stamp list writes counts as new and
  // goes again on cancel.
  storedStampFiles_.clear();
  newStampFiles_.clear();
  const auto list = config::FolderList();
  FolderJob.ametki = list->DefaultFolderSettings.ametki;
  FolderJob.aparsers = list->DefaultFolderSettings.aparsers;
  setWindowTitle(" Add Input Folder");
  FillPrinterList();
  SelectPrinter(config::PrinterNames()->ConverterPrinterName);
}

void TAddFolderForm::PrepareEdit(const config::JobOptions& folder) {
  IsNewFolder = false;
  setWindowTitle(" Edit Input Folder Settings");
  OutputFormatBox->setCurrentIndex(config::OutputFormatCode(folder.JobType.Format()));
  // Must run before FolderJob is assigned: it writes the format's defaults into FolderJob and
  // would overwrite the folder's own values. LoadControls, at the end, likewise replaces what the
  // handler did to the controls.
  OutputFormatBoxChange();
  FolderJob = folder;
  // Remembers the files the saved settings name, so that Apply can delete those no longer used and
  // a cancel leaves them alone.
  storedStampFiles_ = {folder.StampFile, folder.UIStampFile};
  newStampFiles_.clear();
  TntEdit1->setText(Q(folder.InputFolder));
  // The input folder's path is the key by which Save finds the entry to replace, so it cannot be
  // changed while editing.
  TntEdit1->setEnabled(false);
  SpeedButton1->setEnabled(false);
  LoadControls(folder);
}

// Fills the controls from a job but leaves the format box, the input folder and FolderJob to the
// caller. The format has to be chosen first, because the printer list depends on it.
void TAddFolderForm::LoadControls(const config::JobOptions& job) {
  TntEdit2->setText(Q(job.OutputFolder));
  TntEdit3->setText(Q(job.ErrorFolder));
  TntEdit4->setText(Q(job.OrigFolder));
  TntEdit5->setText(Q(job.scriptSrc));
  ComboBox1->setCurrentIndex(platform::text::SameText(job.scriptLang, "JAVASCRIPT") ? 1 : 0);
  SpinEdit1->setValue(job.scriptTimeOut);
  CheckBox7->setChecked(job.scriptAllowUI);
  CheckBox1->setChecked(job.ProcessSubfolders);
  CheckBox2->setChecked(job.KDF);
  CheckBox3->setChecked(job.KEF);
  CheckBox4->setChecked(job.KOF);
  CheckBox5->setChecked(job.DeleteEmptySubfolders);
  CheckBox6->setChecked(job.ProcessAllFiles);
  CheckBox8->setChecked(job.KOFE);
  // Set directly because the toggled signal stays silent when the subfolder box already had this
  // state.
  CheckBox5->setEnabled(job.ProcessSubfolders);
  // Values outside what the controls offer fall back to the defaults: a sortOrder of 7 selects
  // entry 0, and a filesToList of 0 shows 5.
  ComboBox2->setCurrentIndex(job.sortOrder >= 0 && job.sortOrder <= 2 ? job.sortOrder : 0);
  SpinEdit2->setValue(job.filesToList > 0 ? job.filesToList : 5);
  FillPrinterList();
  SelectPrinter(job.UsePrinter);
}

// Falls back to the converter printer when the name is not listed. If that is missing too, the
// index stays -1 and no printer is selected.
void TAddFolderForm::SelectPrinter(const std::string& name) {
  int at = PrinterBox->findText(Q(name), Qt::MatchExactly);
  if (at < 0) at = PrinterBox->findText(Q(config::PrinterNames()->ConverterPrinterName), Qt::MatchExactly);
  if (at < 0 && PrinterBox->isEditable()) PrinterBox->setEditText(Q(name));
  PrinterBox->setCurrentIndex(at);
}

OutputFormat TAddFolderForm::ChosenFormat() const {
  return config::OutputFormatOfCode(OutputFormatBox->currentIndex());
}

// Brings the controls and FolderJob in line with the chosen format. Everything is enabled first
// and restricted afterwards, so that switching from a printer back to a file format gives the
// destination controls back.
void TAddFolderForm::OutputFormatBoxChange() {
  const OutputFormat format = ChosenFormat();
  const bool printer = format == OutputFormat::PRINTER;
  const bool fax = format == OutputFormat::SEND_VIA_FAX;
  BitBtn3->setText("Output Settings...");
  for (QWidget* w : {static_cast<QWidget*>(TntEdit2), static_cast<QWidget*>(SpeedButton2),
                     static_cast<QWidget*>(CheckBox2), static_cast<QWidget*>(CheckBox8)})
    w->setEnabled(true);
  PrinterLabel->setVisible(true);
  PrinterBox->setVisible(true);
  BitBtn8->setVisible(format == OutputFormat::PDF);
  const auto list = config::FolderList();
  // The default destination is filled in only for the default input folder and only while the box
  // is empty, so a typed path is never replaced.
  if (!printer && !fax && TntEdit2->text().isEmpty() &&
      S(TntEdit1->text()) == list->DefaultFolderSettings.InputFolder)
    TntEdit2->setText(Q(list->DefaultFolderSettings.OutputFolder));
  // This changes the working copy and not just the controls. Code that loads a stored job must
  // therefore assign FolderJob after calling this method.
  config::SetJobTypeDefaults(format, FolderJob);
  // The formats without this button are the ones for which StoreFolderControls clears StampFile.
  BitBtn4->setVisible(!config::IsPostScriptFormat(format) && !printer);
  // With a printer or fax as target no destination folder is asked for: Apply requires one only
  // while the box is enabled, so disabling it also lifts that check.
  if (printer || fax) {
    for (QCheckBox* c : {CheckBox2, CheckBox8}) {
      c->setChecked(false);
      c->setEnabled(false);
    }
    TntEdit2->setEnabled(false);
    SpeedButton2->setEnabled(false);
  }
  if (fax) {
    PrinterLabel->setVisible(false);
    PrinterBox->setVisible(false);
  }
  // Read before the refill, which clears the box. The same printer is selected again if the new
  // list has it, else the default job's printer, else none.
  const std::string remembered = S(PrinterBox->currentText());
  FillPrinterList();
  int at = PrinterBox->findText(Q(remembered), Qt::MatchExactly);
  if (at < 0) at = PrinterBox->findText(Q(config::DefaultJobOptions()->UsePrinter), Qt::MatchExactly);
  PrinterBox->setCurrentIndex(at);
}

// The PRINTER format can go to any printer the spooler reports, while the others are offered the
// installed PostScript printers. Without a spooler the list stays empty.
void TAddFolderForm::FillPrinterList() {
  PrinterBox->clear();
  std::vector<std::string> names;
  if (ChosenFormat() != OutputFormat::PRINTER) {
    names = config::InstalledPostScriptPrinters();
  } else if (auto spooler = platform::spooler::Current()) {
    for (const std::string& raw : spooler->Printers()) {
      std::string name = platform::text::Trim(raw);
      // Cuts a port off the name, whatever the case of the word: "Laser on LPT1:" is searched as
      // "LASER ON LPT1:", the match is at 5, and the first five characters leave "Laser".
      const size_t on = platform::text::UpperCase(name).find(" ON ");
      if (on != std::string::npos) name = platform::text::Trim(name.substr(0, on));
      names.push_back(name);
    }
  }
  // Names that became equal once their port was cut off are listed once.
  for (const std::string& n : names)
    if (PrinterBox->findText(Q(n), Qt::MatchExactly) < 0) PrinterBox->addItem(Q(n));
}

// Shows the parsers that are enabled, have an ID and, if built in, are switched on in the kernel.
// Skipped entries stay in FolderJob, so the page can show fewer parsers than the job holds, and a
// row's position is no index into aparsers.
void TAddFolderForm::FillParserList() {
  ListView1->clear();
  try {
    for (const config::TParserInfo& p : FolderJob.aparsers) {
      if (!p.enabled || platform::text::Trim(p.ParserID.Text()).empty()) continue;
      if (config::IsKnownParserID(p.ParserID) && !kernel::ParserKindEnabled(p.ParserID)) continue;
      AddListItemOnce(*ListView1, Q(p.ParserID.Text()), Q(p.description), PictureIcon(ImageList::Parsers, ParserImage(p)));
    }
  } catch (const std::exception&) {
    // A half-filled page is still usable; the list itself stays intact.
  }
  // The rows are new, so the buttons wait for the next change of the current row.
  SpeedButton10->setEnabled(false);
  SpeedButton11->setEnabled(false);
}

// The arguments shared by the sub-dialogs. Job points at FolderJob itself, so what a dialog stores
// there is seen here at once and needs no copying back.
OpenArgs TAddFolderForm::Args() {
  OpenArgs args;
  args.Owner = this;
  args.Port = port_;
  args.Job = &FolderJob;
  return args;
}

void TAddFolderForm::OpenOutputSettings() {
  const OutputFormatEntry* f = FindOutputFormat(ChosenFormat());
  if (!f) return;
  const std::string entry(config::OutputFormatCaption(f->Format));
  OpenArgs args = Args();
  args.Caption = " " + entry + " - Output Settings...";
  // Tells a shared dialog which format it is opened for: TIF and FAX both lead to TTiffDLG and
  // differ in this text alone.
  args.OutputFormat = entry;
  args.Printer = S(PrinterBox->currentText());
  if (!OpenForm(f->Form, args)) kernel::LogLine(std::string("No settings dialog ") + f->Form + " was opened");
}

// Keeps track of the stamp files written in this session. If the folder was saved with a and the
// first OK gives b, newStampFiles_ is {b}; a second OK giving c makes it {b, c}, b is deleted as
// unused, and {c} remains. A cancel of the whole form then deletes c, and a is still there for the
// saved settings.
void TAddFolderForm::OpenStamps() {
  OpenArgs args = Args();
  if (!HasOpener("TForm9")) kernel::LogLine("No stamp list dialog is available");
  if (!OpenForm("TForm9", args)) return;
  for (const std::string& name : {FolderJob.StampFile, FolderJob.UIStampFile})
    if (!name.empty() && std::find(storedStampFiles_.begin(), storedStampFiles_.end(), name) == storedStampFiles_.end())
      newStampFiles_.push_back(name);
  // Files of an earlier OK in this session were never the folder's.
  RemoveStampFilesNotInUse(newStampFiles_);
  // Names whose files have just been deleted are dropped, which leaves the files a cancel still
  // has to remove.
  std::erase_if(newStampFiles_, [](const std::string& name) { return !fs::FileExists(config::GetStampFolder(name) + name); });
}

// Deletes the named files except those FolderJob refers to now, so FolderJob must already hold the
// final names when this is called.
void TAddFolderForm::RemoveStampFilesNotInUse(const std::vector<std::string>& names) const {
  for (const std::string& name : names) {
    if (name.empty() || name == FolderJob.StampFile || name == FolderJob.UIStampFile) continue;
    const std::string folder = config::GetStampFolder(name);
    // Without a folder the bare name would be a path relative to the current directory, so such a
    // file is left alone.
    if (!folder.empty()) fs::RemoveRegularFile(folder + name);
  }
}

// Accepting, rejecting and closing a dialog all end in done, which makes this the one place to
// clean up after a cancel. Files already in the saved settings are not in newStampFiles_ and
// survive.
void TAddFolderForm::done(int result) {
  if (result != QDialog::Accepted) {
    // Nothing the stamp list wrote became the folder's.
    for (const std::string& name : newStampFiles_) fs::RemoveRegularFile(config::GetStampFolder(name) + name);
    newStampFiles_.clear();
  }
  TPaintedForm::done(result);
}

void TAddFolderForm::OpenAddins() { ShowAddins(FolderJob, this); }

// The editor object is obtained from outside and may hold values from an earlier run, so file name
// and language are set each time. The name comes back only if the script was saved, perhaps under
// another one.
void TAddFolderForm::LaunchScriptEditor() {
  TTxtEditor& editor = ScriptEditor();
  editor.ScriptFileName = S(TntEdit5->text());
  editor.ScriptLanguage = ComboBox1->currentIndex();
  RunModal(editor);
  if (editor.ScriptSaved) TntEdit5->setText(Q(editor.ScriptFileName));
}

// ---- the parser page ----
void TAddFolderForm::AddParser() {
  // The entry merely carries starting values for the dialog: one thread and a timeout of 60. It is
  // not stored after the call; the dialog gets the job and the list view to add the parser itself.
  config::TParserInfo entry;
  entry.threads = 1;
  entry.ParserTimeout = 60;
  OpenArgs args = Args();
  args.Parser = &entry;
  args.Caption = " Add Custom Parser";
  args.List = ListView1;
  OpenForm("TNewParser", args);
}

// Finds the job's entry by its folded ID, since the row holds the ID as text. Built-in and custom
// parsers have different dialogs, and the page is rebuilt only when the dialog reports success.
void TAddFolderForm::EditParser() {
  QTreeWidgetItem* item = ListView1->currentItem();
  if (!item) return;
  const config::ParserId id = config::ParserId(S(item->text(0))).Folded();
  auto it = std::find_if(FolderJob.aparsers.begin(), FolderJob.aparsers.end(),
                         [&](const config::TParserInfo& p) { return p.ParserID.Folded() == id; });
  if (it == FolderJob.aparsers.end()) return;
  // The dialog works on a copy, so a cancel leaves the entry as it was. The copy is not written
  // back here; a change has to reach the list through args.Job.
  config::TParserInfo entry = *it;
  OpenArgs args = Args();
  args.Parser = &entry;
  args.ParserID = id;
  const bool builtIn = config::IsKnownParserID(id);
  if (!builtIn) args.Caption = " Edit Custom Parser";
  if (OpenForm(builtIn ? "TEditParserFrm" : "TNewParser", args)) FillParserList();
}

void TAddFolderForm::DeleteParser() {
  QTreeWidgetItem* item = ListView1->currentItem();
  if (!item) return;
  if (!Prompt().Ask("Confirm", "Are you sure you want to delete the selected parser?")) return;
  const config::ParserId id = config::ParserId(S(item->text(0))).Folded();
  // The button is already disabled for this parser; the check keeps the rule even if the method is
  // called another way.
  if (id == config::ParserKind::PSPDF) return;
  auto& list = FolderJob.aparsers;
  // A built-in parser is only switched off and keeps its entry, while a custom one is removed from
  // the list. The loop has to end after erase, which invalidates the iterator.
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->ParserID.Folded() != id) continue;
    if (config::IsKnownParserID(id))
      it->enabled = false;
    else
      list.erase(it);
    break;
  }
  // Deleting a tree item also takes it out of its view, so no refill is needed.
  delete item;
}

// Works on FolderJob alone: the saved parser list stays as it is until Apply, and Cancel still
// discards the restore.
void TAddFolderForm::RestoreDefaultParsers() {
  if (!Prompt().Ask("Confirm", "Are you sure you want to restore the Default Parsers?")) return;
  config::FillDefaultParserList(FolderJob.aparsers);
  FillParserList();
}

// ---- apply, export, import ----
void TAddFolderForm::StoreChecks(config::JobOptions& job) const {
  // The first half of moving the controls into a job. It also sets the job type, which
  // StoreFolderControls reads, so this method has to run first.
  job.ProcessSubfolders = CheckBox1->isChecked();
  job.KOFE = CheckBox8->isChecked();
  job.KEF = CheckBox3->isChecked();
  job.KOF = CheckBox4->isChecked();
  job.KDF = CheckBox2->isChecked();
  job.ProcessAllFiles = CheckBox6->isChecked();
  job.DeleteEmptySubfolders = CheckBox5->isChecked();
  job.JobType = ChosenFormat();
}

// With addSlash the folders are stored in the form used for comparing them; without it, as for an
// export, they stay as typed. An empty box stays empty either way, because a lone slash would name
// the root.
void TAddFolderForm::StoreFolderControls(config::JobOptions& job, bool addSlash) const {
  auto folder = [&](QLineEdit* e) {
    const std::string t = S(e->text());
    return t.empty() || !addSlash ? t : fs::IncludeTrailingSlash(t);
  };
  job.InputFolder = folder(TntEdit1);
  job.OutputFolder = folder(TntEdit2);
  // An error folder of spaces alone is stored as empty, the same way NeededFolders treats it as
  // not given.
  job.ErrorFolder = platform::text::Trim(S(TntEdit3->text())).empty() ? std::string() : folder(TntEdit3);
  job.OrigFolder = folder(TntEdit4);
  job.scriptLang = S(ComboBox1->currentText());
  job.scriptSrc = S(TntEdit5->text());
  job.scriptTimeOut = SpinEdit1->value();
  job.scriptAllowUI = CheckBox7->isChecked();
  job.UsePrinter = S(PrinterBox->currentText());
  const int order = ComboBox2->currentIndex();
  job.sortOrder = order >= 0 && order <= 2 ? order : 0;
  job.filesToList = SpinEdit2->value() <= 0 ? 5 : SpinEdit2->value();
  // These formats offer no stamp button. With the name cleared, the clean-up in Apply finds the
  // old stamp file unused and deletes it.
  if (const auto format = job.JobType.Format();
      config::IsPostScriptFormat(format) || format == OutputFormat::PRINTER)
    job.StampFile.clear();
}

// Checks, stores, saves and closes, in that order; each failure returns false with the dialog
// still open. True means that the settings are on disk and the form was accepted.
bool TAddFolderForm::Apply() {
  // The folder boxes are all on the first page, which has to be in front before one of them can be
  // pointed out. A disabled box cannot take the focus, so Fail then gets null.
  auto fail = [&](QLineEdit* box, bool clear, const std::string& message) {
    Pages->setCurrentIndex(0);
    if (clear) box->clear();
    Fail(box && box->isEnabled() ? box : nullptr, message);
    return false;
  };
  const std::string scan = S(TntEdit1->text());
  const std::pair<QLineEdit*, const char*> inside[] = {
      {TntEdit2, "The \"Destination folder\" cannot be the same as the \"Folder to scan\"!"},
      {TntEdit3, "The \"Error folder\" cannot be the same as the \"Folder to scan\"!"},
      {TntEdit4, "The \"Folder for original files\" cannot be the same as the \"Folder to scan\"!"},
  };
  // The conflict check comes before the test for missing entries, and it empties the offending
  // box. Empty boxes are skipped, since a blank folder cannot clash with anything.
  for (const auto& [box, message] : inside)
    if (!scan.empty() && !box->text().isEmpty() && config::IsSameOrSubfolder(scan, S(box->text())))
      return fail(box, true, message);
  if (scan.empty()) return fail(TntEdit1, false, "Select \"Folder to scan\"!");
  if (TntEdit2->isEnabled() && TntEdit2->text().isEmpty())
    return fail(TntEdit2, false, "Select \"Destination folder\"!");
  // Folders that need attention are dealt with before anything is stored; if that fails, the user
  // is back on the page where the paths are typed.
  if (!ResolveFolderProblems(FolderProblems(NeededFolders()))) {
    Pages->setCurrentIndex(0);
    return false;
  }
  // Both sides get a trailing slash, so "/data/in" and "/data/in/" count as the same folder. An
  // edited folder is in the list already and is therefore not checked.
  const std::string inFolder = fs::IncludeTrailingSlash(scan);
  if (IsNewFolder) {
    for (const config::inFolderID& entry : *config::InputFolders())
      if (fs::IncludeTrailingSlash(entry.Name) == inFolder)
        return fail(TntEdit1, false, "The \"Folder to scan\" is already in the list of input folders!");
  }
  // Harmless if the question below is declined: the controls still hold the same values and are
  // stored again on the next Apply.
  StoreChecks(FolderJob);
  if (!fs::DirectoryExists(S(TntEdit3->text())) && !fs::DirectoryExists(S(TntEdit4->text()))) {
    const std::string question =
        "Leaving the \"Error folder\" and/or the \"Folder for original files\" blank \n\r"
        " WILL MEAN that your original document(s) will be deleted!!!\n\r Proceed ?";
    if (!Prompt().Ask("Information", question)) return false;
  }
  StoreFolderControls(FolderJob, true);
  if (!Save()) return false;
  // The folder file names the new stamp files now: the old ones go.
  RemoveStampFilesNotInUse(storedStampFiles_);
  // A stamp made in this session can be unused as well, for instance when the format was switched
  // to a PostScript one afterwards and StampFile was cleared.
  RemoveStampFilesNotInUse(newStampFiles_);
  // The form now matches what is saved: the current files count as stored, and there is nothing
  // left for a later cancel to delete.
  storedStampFiles_ = {FolderJob.StampFile, FolderJob.UIStampFile};
  newStampFiles_.clear();
  // Sent only after the files are written, so that a service reading them on this signal finds the
  // new settings.
  kernel::NotifyServiceConfigChanged();
  accept();
  return true;
}

// The folders typed that the folder's jobs will use: the folder to scan
// and the destination always, the error and originals folders when given.
std::vector<NeededFolder> TAddFolderForm::NeededFolders() const {
  std::vector<NeededFolder> folders{{"Folder to scan", S(TntEdit1->text()), true, TntEdit1}};
  if (TntEdit2->isEnabled()) folders.push_back({"Destination folder", S(TntEdit2->text()), false, TntEdit2});
  for (const auto& [label, box] : {std::pair{"Error folder", TntEdit3}, std::pair{"Folder for original files", TntEdit4}})
    if (!platform::text::Trim(S(box->text())).empty()) folders.push_back({label, S(box->text()), false, box});
  return folders;
}

// Writes FolderJob to disk first and then to the shared folder list, so that a refused save leaves
// the list as it was or has it put back. A failure is shown to the user and returned as false.
bool TAddFolderForm::Save() {
  const config::JobOptions job = FolderJob;
  // The snapshot for undoing a new entry when the list file cannot be written.
  const auto before = config::FolderList();
  auto refuse = [&](const std::string& why) {
    Prompt().Message(MessageKind::Error, "Error", "The settings of the folder " + job.InputFolder +
                                                      " could not be saved: " + why);
    return false;
  };
  // The refill at the end replaces the rows, so the selection is remembered by position; -1 stands
  // for no list view or no current row.
  int selected = FolderListView ? FolderListView->indexOfTopLevelItem(FolderListView->currentItem()) : -1;
  if (IsNewFolder) {
    // A new folder gets an ID that also names its settings file. The file is written before the
    // list mentions it, so a failure here leaves nothing to undo in the list.
    const std::string id = config::NewGuidString();
    const std::string file = config::FolderConfigFileName(id);
    try {
      config::WriteFolderConfig(file, job);
    } catch (const config::EFolderConfigError& e) {
      return refuse(e.what());
    }
    // The ID entry and the settings are added in one update, so that nobody sees one without the
    // other.
    config::UpdateFolderList([&](config::FolderListRec& list) {
      list.InputFolders.push_back({job.InputFolder, id});
      list.FolderSettings.push_back(job);
    });
    std::string why;
    const bool listed = config::UpdateInputFolderList(&why);
    // If the list could not be written, the second save is not attempted. The two failures are
    // undone differently: a written list has to be corrected on disk too, while an unwritten one
    // needs just the snapshot published again.
    if (!listed || !config::SaveFolderConfigByID(job)) {
      // The new entry goes again, on disk too, and so does its file; what
      // the list file gained by hand meanwhile stays.
      if (listed) {
        config::UpdateFolderList([&](config::FolderListRec& list) {
          // The list entry is found by its new ID, the settings by their input folder. Apply has
          // already refused a folder that was listed before, so no older entry is hit.
          std::erase_if(list.InputFolders, [&](const config::inFolderID& e) { return e.ID == id; });
          std::erase_if(list.FolderSettings, [&](const config::JobOptions& f) { return f.InputFolder == job.InputFolder; });
        });
        config::UpdateInputFolderList();
      } else {
        config::PublishFolderList(*before);
      }
      fs::DeleteFile(file);
      return refuse(listed ? "the folder file could not be written" : why);
    }
    // From here on the folder exists, so another Save of this form would update it instead of
    // adding it twice.
    IsNewFolder = false;
    selected = -1;
  } else {
    // The file comes first here as well: if it cannot be written, the list in memory still matches
    // what is on disk.
    if (!config::SaveFolderConfigByID(job)) return refuse("the folder file could not be written");
    config::UpdateFolderList([&](config::FolderListRec& list) {
      for (config::JobOptions& f : list.FolderSettings)
        if (f.InputFolder == job.InputFolder) f = job;
    });
  }
  // The list holds the default folder's settings as a separate copy, which would go stale if it
  // did not follow a change to that folder.
  config::UpdateFolderList([&](config::FolderListRec& list) {
    if (list.DefaultFolderSettings.InputFolder == job.InputFolder) list.DefaultFolderSettings = job;
  });
  if (FolderListView && port_) {
    // Refilling discards the row objects, so the selection is restored by index, and only if the
    // new list still reaches that far.
    port_->FillInputFolderList(*FolderListView);
    if (selected >= 0 && selected < FolderListView->topLevelItemCount())
      FolderListView->setCurrentItem(FolderListView->topLevelItem(selected));
  }
  return true;
}

void TAddFolderForm::Export() {
  auto file = Prompt().SaveFile("Save Folder Configuration to", "", "Configuration files (*.cfg);;All files (*)");
  if (!file) return;
  // The extension is added only where there is none: "office" becomes "office.cfg", while
  // "office.txt" is kept.
  if (fs::ExtractFileExt(*file).empty()) *file += ".cfg";
  // The controls are stored into a copy, so exporting changes neither FolderJob nor the saved
  // settings, and none of the checks in Apply are made.
  config::JobOptions copy = FolderJob;
  StoreChecks(copy);
  StoreFolderControls(copy, false);
  try {
    config::WriteFolderConfig(*file, copy);
  } catch (const config::EFolderConfigError& e) {
    Prompt().Message(MessageKind::Error, "Error", e.what());
  }
}

// Loads a settings file into the form. Nothing is saved by this: Apply still has to check and
// store the result, and Cancel discards it.
void TAddFolderForm::Import() {
  auto file = Prompt().OpenFile("Please select the configuration file to import", "",
                                "Configuration files (*.cfg);;All files (*)");
  if (!file || !fs::FileExists(*file)) return;
  config::JobOptions record;
  try {
    config::ReadFolderConfig(*file, record);
  } catch (const config::EFolderConfigError&) {
    // A read error may come after some fields are filled; clearing the name sends it into the same
    // refusal as a file that names no folder.
    record.InputFolder.clear();
  }
  // Every folder file names its folder: a file without one is something else.
  if (record.InputFolder.empty()) {
    Prompt().Message(MessageKind::Warning, "Warning", "The file " + *file + " is no folder configuration!");
    return;
  }
  OutputFormatBox->setCurrentIndex(config::OutputFormatCode(record.JobType.Format()));
  // As in PrepareEdit, this writes format defaults into FolderJob and therefore has to come before
  // the imported record is assigned to it.
  OutputFormatBoxChange();
  // Compared while FolderJob still holds the old folder. A different input folder turns the form
  // into one for a new folder, so Apply checks it against the list and Save adds an entry; the
  // same folder keeps the current mode.
  if (record.InputFolder != FolderJob.InputFolder) {
    TntEdit1->setText(Q(record.InputFolder));
    TntEdit1->setEnabled(true);
    IsNewFolder = true;
  }
  FolderJob = record;
  SpeedButton1->setEnabled(false);
  LoadControls(record);
  // The parser and association pages still show the previous job; Activate rebuilds them from the
  // imported one and returns to the first tab.
  if (config::Settings()->FolderSpecificConfig) Activate();
}

}  // namespace dialogs

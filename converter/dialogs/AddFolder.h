#pragma once
// The folder editor: every setting of one watched input folder, held in the
// working copy FolderJob until Apply saves it.
//
// The dialogs it opens by form name (output settings, stamps, parsers,
// add-ins' signing) are given OpenArgs with Owner = this editor, Port, and
// Job = &FolderJob; they write into FolderJob only. They may read the
// editor's "OutputFormatBox" and "PrinterBox" (Control<QComboBox>) to learn
// the chosen format entry and printer, and take Caption as their title.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "converter/config/JobOptions.h"
#include "converter/config/OutputFormat.h"
#include "converter/dialogs/DialogKit.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;

namespace dialogs {

class AssociationPage;
struct NeededFolder;

// One entry of the output-format box, in its order (the box shows the
// format's caption; its index is the format's code).
struct OutputFormatEntry {
  config::OutputFormat Format;
  const char* Form;  // the dialog "Output Settings..." opens; a raster form's
                     // opener puts a device of the format's family in place
};
// A seam for tests: they stand in a dialog for every entry's form.
const std::array<OutputFormatEntry, 14>& OutputFormats();
// The entry of a format, or null.
const OutputFormatEntry* FindOutputFormat(config::OutputFormat format);

// How the parser editor shows its "Use static printer pool" box and its
// "Advanced Settings..." button for a built-in kind.
struct PrinterPoolRule {
  bool BoxShown = true;
  bool BoxFromEntry = true;  // false: unchecked
  bool AdvancedShown = true;
};
PrinterPoolRule PrinterPoolRuleOf(const config::ParserId& parserID);
// The image of a parser entry in the large parser lists.
int ParserImage(const config::TParserInfo& parser);

class TAddFolderForm : public TPaintedForm {
public:
  explicit TAddFolderForm(MainWindowPort* port = nullptr, QWidget* parent = nullptr);
  ~TAddFolderForm() override;

  config::JobOptions FolderJob;
  bool IsNewFolder = false;
  // The input-folder list's view, refilled and reselected after a save.
  QTreeWidget* FolderListView = nullptr;

  // As the input-folder list prepares the editor.
  void PrepareNew();
  void PrepareEdit(const config::JobOptions& folder);
  // The output-format change: enabling rules, format defaults, printers.
  void OutputFormatBoxChange();
  void FillPrinterList();
  void FillParserList();
  // Apply; true when the folder was saved (the dialog then closes).
  bool Apply();
  void Export();
  void Import();
  void LaunchScriptEditor();
  void OpenOutputSettings();
  void OpenStamps();
  void OpenAddins();
  // The parser page's buttons.
  void AddParser();
  void EditParser();
  void DeleteParser();
  void RestoreDefaultParsers();

  QTabWidget* Pages;
  QLineEdit* TntEdit1;  // folder to scan
  QLineEdit* TntEdit2;  // destination
  QLineEdit* TntEdit3;  // error
  QLineEdit* TntEdit4;  // originals
  QLineEdit* TntEdit5;  // script
  QPushButton* SpeedButton1;
  QPushButton* SpeedButton2;
  QCheckBox* CheckBox1;
  QCheckBox* CheckBox2;
  QCheckBox* CheckBox3;
  QCheckBox* CheckBox4;
  QCheckBox* CheckBox5;
  QCheckBox* CheckBox6;
  QCheckBox* CheckBox7;
  QCheckBox* CheckBox8;
  QComboBox* OutputFormatBox;
  QComboBox* PrinterBox;
  QLabel* PrinterLabel;
  QPushButton* BitBtn3;  // Output Settings...
  QPushButton* BitBtn4;  // Watermark / Stationery
  QPushButton* BitBtn8;  // add-ins
  QComboBox* ComboBox1;  // script language
  QSpinBox* SpinEdit1;   // script timeout
  QComboBox* ComboBox2;  // file order
  QSpinBox* SpinEdit2;   // files per pass
  QTreeWidget* ListView1;  // parsers
  QPushButton* SpeedButton10;
  QPushButton* SpeedButton11;

protected:
  void showEvent(QShowEvent* event) override;
  // Cancel and close drop the stamp files the stamp list wrote meanwhile.
  void done(int result) override;

private:
  void Activate();
  // The format of the box's entry.
  config::OutputFormat ChosenFormat() const;
  void LoadControls(const config::JobOptions& job);
  void StoreChecks(config::JobOptions& job) const;
  void StoreFolderControls(config::JobOptions& job, bool addSlash) const;
  void SelectPrinter(const std::string& name);
  bool Save();
  std::vector<NeededFolder> NeededFolders() const;
  OpenArgs Args();
  // Removes those of the stamp files named that the working copy no longer
  // names.
  void RemoveStampFilesNotInUse(const std::vector<std::string>& names) const;

  MainWindowPort* port_;
  std::unique_ptr<AssociationPage> associations_;
  // The stamp files the folder named when the editor opened, and those the
  // stamp list wrote since (the folder's only once Apply saved it).
  std::vector<std::string> storedStampFiles_;
  std::vector<std::string> newStampFiles_;
};

}  // namespace dialogs

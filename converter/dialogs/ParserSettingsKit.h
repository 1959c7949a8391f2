#pragma once
// The one binder of the parser settings dialogs. A dialog is a table of
// rows (object name, caption or items, the option of the kind it edits, named
// by its key, and the form in which the option holds the value) plus its
// dependent rules. The binder reaches each option through its row of the
// kind's options (config::ParserOptionsOf), builds the controls, loads them
// from an entry (activation and "Defaults..."), and on OK writes every row's
// option into the target entry and nothing else, so fields a dialog does not
// show keep their values.
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "converter/config/ParserTable.h"
#include "converter/config/ProgramSettings.h"
#include "converter/dialogs/DialogKit.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace dialogs {

// The key of an option of the form's kind (its member's name).
using Field = const char*;

enum class Ctl {
  Check,     // QCheckBox
  Radio,     // QRadioButton; codes[0] is the value it stands for
  List,      // fixed drop-down list
  EditList,  // drop-down list the user may type into
  Spin,      // QSpinBox from min to max
  Edit,      // QLineEdit with a text field
  Password,  // QLineEdit that shows "*" per character
  Margin,    // QLineEdit with two decimals and its arrows "UpDown<n>"
  Number,    // QLineEdit with a whole number; fallback outside min..max
  Heading,   // a group's title or a note: text only, no field
};

enum class As {
  Plain,         // Boolean, item index, number or text as it stands
  Inverted,      // Boolean stored as the opposite of the box
  PlusOne,       // item index + 1; 0 loads as item 0
  Codes,         // codes[index]; an unknown code loads as item 0
  TextNoCase,    // the item's text; loads the first item equal ignoring case
  DefaultEmpty,  // item 0 stores an empty text; loads ignoring case from item 1
  CodePage,      // CodePageByName of the item's text
};

struct SettingRow {
  Ctl Kind;
  const char* Name;
  std::string Caption;  // the box's caption or the label before the control
  Field Value;  // none: a heading
  std::vector<std::string> Items = {};
  As Form = As::Plain;
  std::vector<int> Codes = {};
  int Min = 0;
  int Max = 0;
  int Tab = 0;                     // page of the page control
  const char* LabelName = nullptr;  // the label's object name when the form names it
  const char* Unit = nullptr;       // the text right of the control ("%", "MBytes")
  int Fallback = 0;                 // Number: stored for a text outside Min..Max
  // The loader leaves the control as it was unless this holds for the entry.
  bool (*LoadIf)(const config::TParserInfo&) = nullptr;
};

// Rows as the tables write them.
inline SettingRow CheckRow(const char* name, std::string caption, Field f, int tab = 0, As form = As::Plain) {
  SettingRow r{Ctl::Check, name, std::move(caption), f};
  r.Tab = tab;
  r.Form = form;
  return r;
}
inline SettingRow ListRow(const char* name, std::string caption, Field f, std::vector<std::string> items, int tab = 0,
                          As form = As::Plain, Ctl kind = Ctl::List) {
  SettingRow r{kind, name, std::move(caption), f, std::move(items), form};
  r.Tab = tab;
  return r;
}
inline SettingRow SpinRow(const char* name, std::string caption, Field f, int min, int max, int tab = 0) {
  SettingRow r{Ctl::Spin, name, std::move(caption), f};
  r.Min = min;
  r.Max = max;
  r.Tab = tab;
  return r;
}
inline SettingRow EditRow(const char* name, std::string caption, Field f, int tab = 0, Ctl kind = Ctl::Edit) {
  SettingRow r{kind, name, std::move(caption), f};
  r.Tab = tab;
  return r;
}
inline SettingRow RadioRow(const char* name, std::string caption, Field f, int code, int tab = 0) {
  SettingRow r{Ctl::Radio, name, std::move(caption), f};
  r.Codes = {code};
  r.Tab = tab;
  return r;
}
// "Content scaling:" with its "%" (1 to 99999 per cent).
inline SettingRow ScalingRow(std::string caption, Field f, int tab = 0) {
  SettingRow r = SpinRow("SpinEdit1", std::move(caption), f, 1, 99999, tab);
  r.Unit = "%";
  return r;
}
// A group's title or a note across the row.
inline SettingRow HeadingRow(const char* name, std::string text, int tab = 0) {
  SettingRow r{Ctl::Heading, name, std::move(text), nullptr};
  r.Tab = tab;
  return r;
}
// The page group ("Page Size:" ComboBox7, "Orientation:" ComboBox8) on the
// options "PaperSize" and "Orientation".
std::vector<SettingRow> PageRows(int tab = 0);
// The margins group " Margins (inches) ": Edit1 to Edit4 on the options
// "LeftMargin", "TopMargin", "RightMargin" and "BottomMargin", with the note
// on -1.00 unless withNote is false.
std::vector<SettingRow> MarginRows(int tab = 0, bool withNote = true);
// The margins group's title and its note, for forms that lay out the edits themselves.
SettingRow MarginsTitleRow(int tab);
SettingRow MarginsNoteRow(int tab);
// The link appearance group " PDF Link appearance ": ComboBox1 to ComboBox4
// on the options "LinkType", "LinkColor", "LinkHighlight" and "LinkStyle".
std::vector<SettingRow> LinkRows(int tab = 0);
// Concatenates row lists.
std::vector<SettingRow> Rows(std::initializer_list<std::vector<SettingRow>> parts);

class TParserSettingsDLG;
using Rule = std::function<void(TParserSettingsDLG&)>;

struct SettingsForm {
  const char* FormClass;
  config::ParserKind ParserID;
  const char* Caption;
  int Width;
  int Height;
  std::vector<const char*> Tabs;  // empty: the rows sit on the form itself
  std::vector<SettingRow> Rows;
  const char* DefaultsCaption = "Defaults...";
  // Handlers of a control's click or change, by the control's name; the
  // loader and the dependent rules call them through Run.
  std::vector<std::pair<const char*, Rule>> Handlers = {};
  // After the rows are loaded (version checks, dependent rules).
  Rule AfterLoad = nullptr;
  // At activation, after the first load (availability probes).
  Rule AfterActivate = nullptr;
  // Extra controls the table cannot express, built once.
  Rule Build = nullptr;
  // Load and store of what lies outside the rows (font, heading rows).
  std::function<void(TParserSettingsDLG&, const config::TParserInfo&)> LoadExtra = nullptr;
  std::function<void(TParserSettingsDLG&, config::TParserInfo&)> StoreExtra = nullptr;
  // OK's checks: false keeps the dialog open (the check told the user).
  std::function<bool(TParserSettingsDLG&)> Check = nullptr;
  // What OK does beyond the entry (false: the dialog stays open).
  std::function<bool(TParserSettingsDLG&)> Commit = nullptr;
  // Activation loads the built-in values first, then the target (image).
  bool DefaultsFirst = false;
};

class TParserSettingsDLG : public TDialogForm {
public:
  // target: the entry OK writes into; null stores nothing.
  TParserSettingsDLG(const SettingsForm& form, config::TParserInfo* target, QWidget* parent = nullptr);

  // The loader: every row from its field, then the form's rules. Rows
  // with a load condition are skipped when it fails, unless everyRow.
  void LoadFrom(const config::TParserInfo& info, bool everyRow = false);
  // "Defaults...": the built-in entry of the kind, every row shown.
  void LoadDefaults();
  // Every row into its field of info.
  void StoreInto(config::TParserInfo& info);
  // What activation does: load from the target, then the probes.
  void Activate();

  // A seam for tests: the rows the dialog was built from, to check each one.
  const SettingsForm& Form() const { return form_; }
  // The entry as last loaded; extra fields live here between load and OK.
  config::TParserInfo Working;

  QWidget* Page(int tab) const { return pages_.at(size_t(tab)); }
  QCheckBox* Box(const char* name);
  QComboBox* List(const char* name);
  QWidget* Widget(const char* name);
  // Runs the handler of the control (none: nothing).
  void Run(const char* name);
  // Sets, then enables or disables, the boxes named.
  void SetBoxes(std::initializer_list<const char*> names, std::optional<bool> checked, bool enabled);
  void EnableAll(std::initializer_list<const char*> names, bool enabled);
  // The margin arrows: up adds 1; down subtracts 1 from 0 or more and
  // gives -1 below 0; a text that is not a number starts from -1.
  void StepMargin(const char* editName, bool up);

protected:
  void showEvent(QShowEvent* event) override;
  bool Validate() override;

private:
  void BuildRows();
  // The arrows' position follows the margin without a step of its own.
  void FollowMargin(const char* editName, double value);
  void LoadRow(size_t row, config::TParserInfo& info);
  void StoreRow(size_t row, config::TParserInfo& info);

  const SettingsForm& form_;
  // The option of each row (null: a heading), found once.
  std::vector<const config::ParserOption*> options_;
  config::TParserInfo* target_;
  std::vector<QWidget*> pages_;
  std::vector<int> nextY_;
  bool loading_ = false;
};

// Shows the dialog of the form on the target; true on OK.
bool ShowSettingsForm(const SettingsForm& form, OpenArgs& args);
void RegisterSettingsForm(const SettingsForm& form);

// The settings dialog of a parser identifier (empty: none).
std::string SettingsDialogOf(const config::ParserId& parserID);

// ---- shared pieces of the tables ----
std::vector<std::string> PaperNames();  // rows 0 to 118 of the paper table
const std::vector<std::string>& LinkTypeItems();
const std::vector<std::string>& LinkColorItems();
const std::vector<std::string>& LinkHighlightItems();
const std::vector<std::string>& LinkStyleItems();
const std::vector<std::string>& OrientationItems();
// The body encodings of the mail dialog (313 items, "Default" first).
const std::vector<std::string>& BodyEncodingItems();
// Its text-file variant: "DEFAULT", then the same names with the first
// two ("UTF8", "CP65001") in the other order.
const std::vector<std::string>& TextEncodingItems();

// An application's version in the program settings; when it is 0 and
// progIDs are given, it is read from the application (the first class that
// can be created) and published. A failure is reported in the error box
// and leaves it 0.
double AppVersion(config::AppKind kind, std::initializer_list<const char*> progIDs = {});

// The program settings with one change, published; SaveSettings' result.
bool SaveChangedSettings(const std::function<void(config::ProgramSettingsRec&)>& change);

}  // namespace dialogs

// The office suite parser's settings dialog.
#include <QCheckBox>
#include <QComboBox>

#include "converter/dialogs/ParserSettingsForms.h"

namespace dialogs {

namespace {

// Asks the stored entry, not CheckBox1, so it can decide what to load before the user has touched
// the form.
bool NativeOn(const config::TParserInfo& info) { return info.OpenOfficeConfig.useNativePDFexport; }

void BookmarksClick(TParserSettingsDLG& d) {
  // A disabled box may still be checked, so both states are needed before the level list is
  // enabled.
  const bool on = d.Box("CheckBox2")->isChecked() && d.Box("CheckBox2")->isEnabled();
  d.EnableAll({"ComboBox1", "Label1"}, on);
}

void FormFieldsClick(TParserSettingsDLG& d) {
  d.EnableAll({"ComboBox2"}, d.Box("CheckBox8")->isChecked() && d.Box("CheckBox8")->isEnabled());
}

// Without native export nothing else is exported, so every option shows off.
void NativeClick(TParserSettingsDLG& d) {
  const bool native = d.Box("CheckBox1")->isChecked();
  const auto others = {"CheckBox2", "CheckBox3", "CheckBox4", "CheckBox5", "CheckBox6", "CheckBox7", "CheckBox8"};
  if (native) {
    d.EnableAll(others, true);
  } else {
    d.SetBoxes(others, false, true);
  }
  // The two lists follow their boxes, so they are updated only after the boxes have been set
  // above.
  BookmarksClick(d);
  FormFieldsClick(d);
  if (!native) d.EnableAll(others, false);
}

SettingsForm MakeForm() {
  std::vector<std::string> levels = {"All"};
  // "All" stands at index 0, so the index of each further entry equals its level: index 3 is "3".
  for (int i = 1; i <= 10; ++i) levels.push_back(std::to_string(i));
  std::vector<SettingRow> rows = {
      CheckRow("CheckBox1", "Use OpenOffice native PDF export (faster)", "useNativePDFexport"),
      CheckRow("CheckBox2", "Export Bookmarks", "ExportBookmarks"),
      ListRow("ComboBox1", "- visible bookmark levels:", "VisibleBkmsLevels", levels),
      CheckRow("CheckBox5", "Export Bookmarks As Named Destinations", "ExportBookmarksAsNamedDest"),
      CheckRow("CheckBox3", "Export Notes", "ExportNotes"),
      CheckRow("CheckBox4", "Export Notes Pages", "ExportNotesPages"),
      CheckRow("CheckBox6", "Convert document references to PDF targets", "ExportDocRefToPDF"),
      CheckRow("CheckBox7", "Export URLs relative to file system", "ExportRelativeURLs"),
      CheckRow("CheckBox8", "Export Form Fields  -  export format:", "ExportFormFields"),
      ListRow("ComboBox2", "", "FormsType", {"FDF", "PDF", "HTML", "XML"}),
  };
  // Index 2 is the ComboBox1 row, so a row inserted above it has to move this index too.
  // BookmarksClick enables the label by this name.
  rows[2].LabelName = "Label1";
  // Row 0 is the native export switch itself and is loaded unconditionally; the rows after it
  // depend on it.
  for (size_t i = 1; i < rows.size(); ++i) rows[i].LoadIf = NativeOn;
  SettingsForm form{"TOPENOFFICEsettingsDLG", config::ParserKind::OpenOffice, "OPENOFFICE parser settings...", 479, 256, {}, rows};
  // The handlers are tied to boxes by name, so these names must match those in the rows above.
  form.Handlers = {{"CheckBox1", NativeClick}, {"CheckBox2", BookmarksClick}, {"CheckBox8", FormFieldsClick}};
  form.LoadExtra = [](TParserSettingsDLG& d, const config::TParserInfo& info) {
    // The options of an entry without native export stay cleared.
    if (!NativeOn(info)) d.SetBoxes({"CheckBox2", "CheckBox3", "CheckBox4", "CheckBox5", "CheckBox6", "CheckBox7",
                                     "CheckBox8"},
                                    false, false);
  };
  // The click handler doubles as the step that brings enabled states in line with the loaded
  // boxes, since loading involves no click.
  form.AfterLoad = NativeClick;
  return form;
}

}  // namespace

const SettingsForm& OPENOFFICEsettingsForm() {
  // Built once on the first call; the returned reference stays valid until the program ends.
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs

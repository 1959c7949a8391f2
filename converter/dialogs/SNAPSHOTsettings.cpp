// The report snapshot parser's settings dialog.
#include "converter/dialogs/ParserSettingsForms.h"

namespace dialogs {

namespace {

// Pure description: one list of its own followed by the shared page rows, with no Build or
// StoreExtra hook.
SettingsForm MakeForm() {
  SettingsForm form{
      "TSNAPSHOTsettingsDLG", config::ParserKind::Snapshot, "SNAPSHOT parser settings....", 441, 113, {},
      Rows({{ListRow("ComboBox1", "Parse using:", "UseParser",
                     {"Microsoft Snapshot Viewer", "Varnel built-in snapshot parser"})},
            PageRows()})};
  form.DefaultsCaption = "Deafults...";
  return form;
}

}  // namespace

const SettingsForm& SNAPSHOTsettingsForm() {
  // Created on first use and then shared, so callers may keep the reference.
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs

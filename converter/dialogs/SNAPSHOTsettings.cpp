// The report snapshot parser's settings dialog.
#include "converter/dialogs/ParserSettingsForms.h"

namespace dialogs {

namespace {

using B = config::TSnapshotParserConfig;
template <class T>
Field X(T B::*m) {
  return F(&config::TParserInfo::SnapshotConfig, m);
}

SettingsForm MakeForm() {
  SettingsForm form{
      "TSNAPSHOTsettingsDLG", "SNAPSHOT", "SNAPSHOT parser settings....", 441, 113, {},
      Rows({{ListRow("ComboBox1", "Parse using:", X(&B::UseParser),
                     {"Microsoft Snapshot Viewer", "Varnel built-in snapshot parser"})},
            PageRows(X(&B::PaperSize), X(&B::Orientation))})};
  form.DefaultsCaption = "Deafults...";
  return form;
}

}  // namespace

const SettingsForm& SNAPSHOTsettingsForm() {
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs

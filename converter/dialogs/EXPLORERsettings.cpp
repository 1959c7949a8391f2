// The web page parser's settings dialog.
#include <QLabel>

#include "converter/dialogs/ParserSettingsForms.h"

namespace dialogs {

namespace {

// The four edit rows give no tab number and belong to the first tab, while the rows ending in 1 go
// to Conversion Settings. No Handlers or AfterLoad are set, so nothing here makes one control
// depend on another.
SettingsForm MakeForm() {
  SettingsForm form{
      "TEXPLORERsettingsDLG", config::ParserKind::HTML, "HTML parser settings...", 479, 316, {"Header/Footer", "Conversion Settings "},
      Rows({{EditRow("TntEdit1", "Header", "Header"), EditRow("TntEdit2", "Footer", "Footer"),
             EditRow("Edit5", "HTML Header", "HTMLHeader"), EditRow("Edit6", "HTML Footer", "HTMLFooter"),
             CheckRow("CheckBox17", "Work Offline", "WorkOffline", 1),
             CheckRow("CheckBox6", "Disable onLoad/onUnload scripts", "DisableScripts", 1),
             CheckRow("CheckBox18", "Convert page background", "ConvertBackground", 1)},
            PageRows(1),
            MarginRows(1),
            {ScalingRow("Content scaling:", "Scaling", 1)}})};
  return form;
}

}  // namespace

// Built on the first call; later calls return the same object, which lives until the process ends.
const SettingsForm& EXPLORERsettingsForm() {
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs

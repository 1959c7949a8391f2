// The web page parser's settings dialog.
#include <QLabel>

#include "converter/dialogs/ParserSettingsForms.h"

namespace dialogs {

namespace {

using B = config::TExplorerParserConfig;
template <class T>
Field X(T B::*m) {
  return F(&config::TParserInfo::ExplorerConfig, m);
}

SettingsForm MakeForm() {
  SettingsForm form{
      "TEXPLORERsettingsDLG", "HTML", "HTML parser settings...", 479, 316, {"Header/Footer", "Conversion Settings "},
      Rows({{EditRow("TntEdit1", "Header", X(&B::Header)), EditRow("TntEdit2", "Footer", X(&B::Footer)),
             EditRow("Edit5", "HTML Header", X(&B::HTMLHeader)), EditRow("Edit6", "HTML Footer", X(&B::HTMLFooter)),
             CheckRow("CheckBox17", "Work Offline", X(&B::WorkOffline), 1),
             CheckRow("CheckBox6", "Disable onLoad/onUnload scripts", X(&B::DisableScripts), 1),
             CheckRow("CheckBox18", "Convert page background", X(&B::ConvertBackground), 1)},
            PageRows(X(&B::PaperSize), X(&B::Orientation), 1),
            MarginRows(X(&B::LeftMargin), X(&B::TopMargin), X(&B::RightMargin), X(&B::BottomMargin), 1),
            {ScalingRow("Content scaling:", X(&B::Scaling), 1)}})};
  return form;
}

}  // namespace

const SettingsForm& EXPLORERsettingsForm() {
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs

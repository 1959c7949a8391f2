// The word processor parser's settings dialog.
#include "converter/dialogs/ParserSettingsForms.h"

namespace dialogs {

namespace {

using B = config::TWordPerfectParserConfig;
template <class T>
Field X(T B::*m) {
  return F(&config::TParserInfo::WordPerfectConfig, m);
}

SettingsForm MakeForm() {
  SettingsForm form{"TWORDPERFECTsettingsDLG", "WORDPERFECT", "WORDPERFECT parser settings...", 441, 113, {},
                    {CheckRow("CheckBox1", "Use WordPerfect native PDF export (faster)", X(&B::useNativePDFexport)),
                     CheckRow("CheckBox2", "Disable PerfectScript Macros", X(&B::DisableMacros))},
                    "Deafults..."};
  return form;
}

}  // namespace

const SettingsForm& WORDPERFECTsettingsForm() {
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs

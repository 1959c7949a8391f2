// The word processor parser's settings dialog.
#include "converter/dialogs/ParserSettingsForms.h"

namespace dialogs {

namespace {

SettingsForm MakeForm() {
  // The empty braces stand where the Word form lists its page titles; this form has none.
  SettingsForm form{"TWORDPERFECTsettingsDLG", config::ParserKind::WordPerfect, "WORDPERFECT parser settings...", 441, 113, {},
                    {CheckRow("CheckBox1", "Use WordPerfect native PDF export (faster)", "useNativePDFexport"),
                     CheckRow("CheckBox2", "Disable PerfectScript Macros", "DisableMacros")},
                    "Deafults..."};
  return form;
}

}  // namespace

const SettingsForm& WORDPERFECTsettingsForm() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs

// The layout parser's settings dialog.
#include "converter/dialogs/ParserSettingsForms.h"

namespace dialogs {

namespace {

// Values go into SettingsForm by position, so their order matters. The two rows are independent of
// each other, and no handlers are set.
SettingsForm MakeForm() {
  return {"TINDESIGNsettingsDLG", config::ParserKind::InDesign, "INDESIGN parser settings...", 479, 121, {},
          {ListRow("ComboBox1", "PDF preset:", "PDFpreset",
                   {"[Smallest File Size]", "[Press Quality]", "[High Quality Print]"}, 0, As::TextNoCase,
                   Ctl::EditList),
           CheckRow("CheckBox4", "Reuse InDesign object - keep InDesign in the memory for faster conversion",
                    "reuseApp")}};
}

}  // namespace

// Built once, on the first call; later calls return a reference to the same object.
const SettingsForm& INDESIGNsettingsForm() {
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs

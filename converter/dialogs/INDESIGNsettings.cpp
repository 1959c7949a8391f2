// The layout parser's settings dialog.
#include "converter/dialogs/ParserSettingsForms.h"

namespace dialogs {

namespace {

using B = config::TinDesignParserConfig;
template <class T>
Field X(T B::*m) {
  return F(&config::TParserInfo::inDesignConfig, m);
}

SettingsForm MakeForm() {
  return {"TINDESIGNsettingsDLG", "INDESIGN", "INDESIGN parser settings...", 479, 121, {},
          {ListRow("ComboBox1", "PDF preset:", X(&B::PDFpreset),
                   {"[Smallest File Size]", "[Press Quality]", "[High Quality Print]"}, 0, As::TextNoCase,
                   Ctl::EditList),
           CheckRow("CheckBox4", "Reuse InDesign object - keep InDesign in the memory for faster conversion",
                    X(&B::reuseApp))}};
}

}  // namespace

const SettingsForm& INDESIGNsettingsForm() {
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs

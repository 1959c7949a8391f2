// The diagram parser's settings dialog.
#include <QCheckBox>

#include "converter/dialogs/ParserSettingsForms.h"

namespace dialogs {

namespace {

// Keeps the boxes that depend on native export in step with it. With it on, page size detection is
// checked and locked, and the background and document info boxes can be used. With it off,
// detection is free again and those two are cleared and locked.
void NativeClick(TParserSettingsDLG& d) {
  if (d.Box("CheckBox3")->isChecked()) {
    d.SetBoxes({"CheckBox16"}, true, false);
    d.EnableAll({"CheckBox1", "CheckBox2"}, true);
  } else {
    d.EnableAll({"CheckBox16"}, true);
    d.SetBoxes({"CheckBox1", "CheckBox2"}, false, false);
  }
}

SettingsForm MakeForm() {
  SettingsForm form{"TVISIOsettingsDLG", config::ParserKind::Visio, "VISIO parser settings...", 479, 183, {},
                    {CheckRow("CheckBox16", "Detect and convert custom page sizes", "DetectPageSize"),
                     CheckRow("CheckBox4", "Render all colors as black", "ColorAsBlack"),
                     CheckRow("CheckBox3", "Use MS Visio 2007/2010 native PDF export (faster conversion)",
                              "useNativePDFexport"),
                     CheckRow("CheckBox1", "Include background pages", "IncludeBackground"),
                     CheckRow("CheckBox2", "Convert Visio Document Info", "IncludeDocInfo")}};
  form.Handlers = {{"CheckBox3", NativeClick}};
  form.AfterLoad = [](TParserSettingsDLG& d) {
    // Native export needs version 12, which is Visio 2007. The box is cleared before NativeClick
    // runs, so the dependent boxes follow the corrected state and not the loaded one.
    if (AppVersion(config::kAppVISIO) < 12) d.SetBoxes({"CheckBox3"}, false, false);
    NativeClick(d);
  };
  return form;
}

}  // namespace

const SettingsForm& VISIOsettingsForm() {
  // Built on the first call and kept, so the reference stays valid for callers.
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs

// The CAD application parser's settings dialog.
#include <QCheckBox>
#include <QComboBox>

#include "converter/dialogs/ParserSettingsForms.h"

namespace dialogs {

namespace {

// Index 4 must match the position of "Specific Layout:" in the list MakeForm builds; any other
// index, including -1 for no choice, hides the name box.
void ViewChange(TParserSettingsDLG& d) { d.Widget("TntEdit1")->setVisible(d.List("ComboBox1")->currentIndex() == 4); }

SettingsForm MakeForm() {
  SettingsForm form{"TAUTOCADsettingsDLG", config::ParserKind::AutoCAD, "AUTOCAD parser settings...", 479, 113, {},
                    {ListRow("ComboBox1", "Convert:", "ConvertView",
                             {"Default View", "Model + All Layouts", "Model", "All Layouts", "Specific Layout:"}),
                     EditRow("TntEdit1", "", "layoutName"),
                     CheckRow("CheckBox4", "Use AutoCAD native PDF export ", "useNativePDFExport")}};
  form.Handlers = {{"ComboBox1", ViewChange}};
  // The change handler is called once by hand so that the name box suits the loaded view before
  // the user touches the list.
  form.AfterLoad = [](TParserSettingsDLG& d) {
    ViewChange(d);
    // The hidden box keeps its value and OK stores it.
    d.Box("CheckBox4")->setVisible(AppVersion(config::kAppAUTOCAD) >= 17);
  };
  return form;
}

}  // namespace

const SettingsForm& AUTOCADsettingsForm() {
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs

// The XPS parser's settings dialog.
#include <QCheckBox>
#include <QComboBox>

#include "converter/dialogs/ParserSettingsForms.h"
#include "platform/fs.h"

namespace dialogs {

namespace {

bool OwnParserPresent() { return platform::fs::FileExists(config::ProgramPaths()->Path + "modules/vrxps"); }

// With index 1 the page-size box is set through SetBoxes; other indexes, -1 included, enable it.
void ParserChange(TParserSettingsDLG& d) {
  if (d.List("ComboBox1")->currentIndex() == 1)
    d.SetBoxes({"CheckBox1"}, true, false);
  else
    d.EnableAll({"CheckBox1"}, true);
}

SettingsForm MakeForm() {
  SettingsForm form{"TXPSsettingsDLG", config::ParserKind::XPS, "XPS parser settings...", 341, 107, {},
                    {ListRow("ComboBox1", "Parse using:", "UseParser", {"Microsoft XPS Viewer", "Varnel XPS parser"}),
                     CheckRow("CheckBox1", "Convert custom page sizes", "DetectPageSize")},
                    "Deafults..."};
  form.Handlers = {{"ComboBox1", ParserChange}};
  form.LoadExtra = [](TParserSettingsDLG& d, const config::TParserInfo& info) {
    // The second choice exists only with the converter's own XPS parser.
    QComboBox* list = d.List("ComboBox1");
    // MakeForm listed both choices, so the rows are rebuilt here, after a new look for the module
    // file.
    list->clear();
    list->addItem("Microsoft XPS Viewer");
    if (OwnParserPresent()) list->addItem("Varnel XPS parser");
    const int choice = info.XpsConfig.UseParser;
    // A stored 1 without the module meets a one-row list, fails 1 < 1 and shows row 0.
    list->setCurrentIndex(choice >= 0 && choice < list->count() ? choice : 0);
  };
  // Brings the box in line with the choice just loaded, by the same rule as a user's change.
  form.AfterLoad = ParserChange;
  return form;
}

}  // namespace

const SettingsForm& XPSsettingsForm() {
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs

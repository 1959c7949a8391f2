// The illustration parser's settings dialog.
#include "converter/dialogs/ParserSettingsForms.h"

namespace dialogs {

namespace {

using B = config::TIllustratorParserConfig;
template <class T>
Field X(T B::*m) {
  return F(&config::TParserInfo::IllustratorConfig, m);
}

SettingsForm MakeForm() {
  return {"TILLUSTRATORsettingsDLG", "ILLUSTRATOR", "ILLUSTRATOR parser settings...", 479, 219, {},
          {ListRow("ComboBox1", "PDF preset:", X(&B::PDFpreset),
                   {"[Smallest File Size]", "[Press Quality]", "[High Quality Print]", "[Illustrator Default]"}, 0,
                   As::TextNoCase, Ctl::EditList),
           CheckRow("CheckBox2", "Create PDF Layers from Top-Level Illustrator Layers", X(&B::ConvertLayers)),
           HeadingRow("GroupBox1", " Include: "),
           CheckRow("CheckBox5", "Trim marks", X(&B::IncludeTrimMarks)),
           CheckRow("CheckBox6", "Registration marks", X(&B::IncludeRegistrationMarks)),
           CheckRow("CheckBox7", "Page information", X(&B::IncludeFileInfo)),
           CheckRow("CheckBox8", "Color bars", X(&B::IncludeColorBars)),
           CheckRow("CheckBox4", "Reuse Illustrator object - keep Illustrator in the memory for faster conversion",
                    X(&B::reuseApp))}};
}

}  // namespace

const SettingsForm& ILLUSTRATORsettingsForm() {
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs

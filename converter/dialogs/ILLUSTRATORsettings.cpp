// The illustration parser's settings dialog.
#include "converter/dialogs/ParserSettingsForms.h"

namespace dialogs {

namespace {

// The braces fill SettingsForm by position, so a value put in or left out shifts the meaning of
// those after it. Each row ties a control name to its caption and its settings key. No Handlers or
// AfterLoad are set, so no box here switches another.
SettingsForm MakeForm() {
  return {"TILLUSTRATORsettingsDLG", config::ParserKind::Illustrator, "ILLUSTRATOR parser settings...", 479, 219, {},
          {ListRow("ComboBox1", "PDF preset:", "PDFpreset",
                   {"[Smallest File Size]", "[Press Quality]", "[High Quality Print]", "[Illustrator Default]"}, 0,
                   As::TextNoCase, Ctl::EditList),
           CheckRow("CheckBox2", "Create PDF Layers from Top-Level Illustrator Layers", "ConvertLayers"),
           HeadingRow("GroupBox1", " Include: "),
           CheckRow("CheckBox5", "Trim marks", "IncludeTrimMarks"),
           CheckRow("CheckBox6", "Registration marks", "IncludeRegistrationMarks"),
           CheckRow("CheckBox7", "Page information", "IncludeFileInfo"),
           CheckRow("CheckBox8", "Color bars", "IncludeColorBars"),
           CheckRow("CheckBox4", "Reuse Illustrator object - keep Illustrator in the memory for faster conversion",
                    "reuseApp")}};
}

}  // namespace

// The form is built on the first call and kept for the life of the program, so callers may hold on
// to the reference.
const SettingsForm& ILLUSTRATORsettingsForm() {
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs

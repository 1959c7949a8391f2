// The drawing parser's settings dialog.
#include "converter/dialogs/ParserSettingsForms.h"

namespace dialogs {

namespace {

// Builds the dialog as data, one row per setting. Each row ties a control name and a caption to a
// settings key, so a renamed key would no longer name the same setting.
SettingsForm MakeForm() {
  // The rows stand in the order given; the include rows follow their heading row. The preset row
  // gives its choices as text, with 0 as its default argument.
  return {"TCORELDRAWsettingsDLG", config::ParserKind::CorelDraw, "CORELDRAW parser settings...", 479, 259, {},
          {ListRow("ComboBox1", "PDF preset:", "PDFpreset",
                   {"Web", "Prepress", "Editing", "Document Distribution", "Archiving (CMYK)", "Archiving (RGB)"}, 0,
                   As::TextNoCase, Ctl::EditList),
           CheckRow("CheckBox2", "Generate hyperlinks", "IncludeHyperlinks"),
           CheckRow("CheckBox3", "Generate bookmarks", "IncludeBookmarks"),
           HeadingRow("GroupBox1", " Include: "),
           CheckRow("CheckBox5", "Crop marks", "IncludeCropMarks"),
           CheckRow("CheckBox6", "Registration marks", "IncludeRegistrationMarks"),
           CheckRow("CheckBox7", "File information", "IncludeFileInfo"),
           CheckRow("CheckBox8", "Densitometer scales", "IncludeDensitometerScales"),
           CheckRow("CheckBox16", "Use Separation Color Profile", "useSeparationProfile"),
           CheckRow("CheckBox1", "Convert TrueType fonts into Type 1 fonts", "TrueTypeToType1"),
           CheckRow("CheckBox4", "Reuse CorelDRAW object - keep CorelDRAW in the memory (faster conversion)",
                    "reuseApp")}};
}

}  // namespace

// The description is built on the first call and kept until the program ends, so callers may hold
// the reference.
const SettingsForm& CORELDRAWsettingsForm() {
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs

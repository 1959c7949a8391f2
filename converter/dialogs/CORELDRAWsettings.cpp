// The drawing parser's settings dialog.
#include "converter/dialogs/ParserSettingsForms.h"

namespace dialogs {

namespace {

using B = config::TCorelDrawParserConfig;
template <class T>
Field X(T B::*m) {
  return F(&config::TParserInfo::CorelDrawConfig, m);
}

SettingsForm MakeForm() {
  return {"TCORELDRAWsettingsDLG", "CORELDRAW", "CORELDRAW parser settings...", 479, 259, {},
          {ListRow("ComboBox1", "PDF preset:", X(&B::PDFpreset),
                   {"Web", "Prepress", "Editing", "Document Distribution", "Archiving (CMYK)", "Archiving (RGB)"}, 0,
                   As::TextNoCase, Ctl::EditList),
           CheckRow("CheckBox2", "Generate hyperlinks", X(&B::IncludeHyperlinks)),
           CheckRow("CheckBox3", "Generate bookmarks", X(&B::IncludeBookmarks)),
           HeadingRow("GroupBox1", " Include: "),
           CheckRow("CheckBox5", "Crop marks", X(&B::IncludeCropMarks)),
           CheckRow("CheckBox6", "Registration marks", X(&B::IncludeRegistrationMarks)),
           CheckRow("CheckBox7", "File information", X(&B::IncludeFileInfo)),
           CheckRow("CheckBox8", "Densitometer scales", X(&B::IncludeDensitometerScales)),
           CheckRow("CheckBox16", "Use Separation Color Profile", X(&B::useSeparationProfile)),
           CheckRow("CheckBox1", "Convert TrueType fonts into Type 1 fonts", X(&B::TrueTypeToType1)),
           CheckRow("CheckBox4", "Reuse CorelDRAW object - keep CorelDRAW in the memory (faster conversion)",
                    X(&B::reuseApp))}};
}

}  // namespace

const SettingsForm& CORELDRAWsettingsForm() {
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs

// The presentation parser's settings dialog.
#include <QCheckBox>
#include <QComboBox>

#include "converter/dialogs/ParserSettingsForms.h"

namespace dialogs {

namespace {

using B = config::TPowerPointParserConfig;
template <class T>
Field X(T B::*m) {
  return F(&config::TParserInfo::PowerPointConfig, m);
}

void NativeClick(TParserSettingsDLG& d) {
  const bool native = d.Box("CheckBox3")->isChecked();
  if (native) {
    d.SetBoxes({"CheckBox1", "CheckBox5", "CheckBox8", "CheckBox16"}, false, false);
    d.SetBoxes({"CheckBox4"}, true, false);
    d.List("ComboBox5")->setCurrentIndex(0);
  }
  d.EnableAll({"CheckBox1", "CheckBox4", "CheckBox5", "CheckBox8", "CheckBox16", "ComboBox5", "ComboBox5Label",
               "ComboBox1", "ComboBox2", "ComboBox3", "ComboBox4"},
              !native);
}

SettingsForm MakeForm() {
  SettingsForm form{
      "TPOWERsettingsDLG", "POWERPOINT", "POWERPOINT parser settings...", 479, 316, {"General Settings", "Links"},
      Rows({{CheckRow("CheckBox1", "Create Bookmarks", X(&B::ConvertBookmarks)),
             CheckRow("CheckBox4", "Convert Hyperlinks", X(&B::ConvertHyperlinks)),
             CheckRow("CheckBox5", "Convert Transition Effects", X(&B::ConvertTransitions)),
             CheckRow("CheckBox8", "Convert Speaker Notes", X(&B::ConvertSpeakerNotes)),
             CheckRow("CheckBox9", "Convert Hidden Slides", X(&B::ConvertHiddenSlides)),
             CheckRow("CheckBox16", "Detect and convert custom page sizes", X(&B::DetectPageSize)),
             CheckRow("CheckBox2", "Convert PowerPoint Document Info", X(&B::ConvertDocInfo)),
             CheckRow("CheckBox3", "Use MS PowerPoint 2007/2010 native PDF export (faster conversion)",
                      X(&B::UseNativePDFExport)),
             ListRow("ComboBox5", "Conversion View:", X(&B::ConvertView),
                     {"Default", "Slides", "Two Slide Handouts", "Three Slide Handouts", "Six Slide Handouts",
                      "Notes Pages", "Outline", "Build Slides", "Four Slide Handouts", "Nine Slide Handouts",
                      "One Slide Handouts"})},
            LinkRows(X(&B::LinkType), X(&B::LinkColor), X(&B::LinkHighlight), X(&B::LinkStyle), 1)})};
  form.Handlers = {{"CheckBox3", NativeClick}};
  form.AfterLoad = [](TParserSettingsDLG& d) {
    if (AppVersion(config::kAppMSPOWERPOINT) < 12) d.SetBoxes({"CheckBox3"}, false, false);
    NativeClick(d);
  };
  return form;
}

}  // namespace

const SettingsForm& POWERsettingsForm() {
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs

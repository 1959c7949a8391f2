// The presentation parser's settings dialog.
#include <QCheckBox>
#include <QComboBox>

#include "converter/dialogs/ParserSettingsForms.h"

namespace dialogs {

namespace {

// Native export takes over these options: bookmarks, transitions, speaker notes and page size
// detection are unticked, hyperlinks are ticked, and the view returns to its first entry. Turning
// native export off only makes the controls available again; the earlier ticks are not restored.
void NativeClick(TParserSettingsDLG& d) {
  const bool native = d.Box("CheckBox3")->isChecked();
  if (native) {
    d.SetBoxes({"CheckBox1", "CheckBox5", "CheckBox8", "CheckBox16"}, false, false);
    d.SetBoxes({"CheckBox4"}, true, false);
    d.List("ComboBox5")->setCurrentIndex(0);
  }
  // Runs for both states, so this one call also undoes the disabling. Hidden slides and document
  // info are missing from the list because they stay available either way.
  d.EnableAll({"CheckBox1", "CheckBox4", "CheckBox5", "CheckBox8", "CheckBox16", "ComboBox5", "ComboBox5Label",
               "ComboBox1", "ComboBox2", "ComboBox3", "ComboBox4"},
              !native);
}

SettingsForm MakeForm() {
  SettingsForm form{
      "TPOWERsettingsDLG", config::ParserKind::PowerPoint, "POWERPOINT parser settings...", 479, 316, {"General Settings", "Links"},
      Rows({{CheckRow("CheckBox1", "Create Bookmarks", "ConvertBookmarks"),
             CheckRow("CheckBox4", "Convert Hyperlinks", "ConvertHyperlinks"),
             CheckRow("CheckBox5", "Convert Transition Effects", "ConvertTransitions"),
             CheckRow("CheckBox8", "Convert Speaker Notes", "ConvertSpeakerNotes"),
             CheckRow("CheckBox9", "Convert Hidden Slides", "ConvertHiddenSlides"),
             CheckRow("CheckBox16", "Detect and convert custom page sizes", "DetectPageSize"),
             CheckRow("CheckBox2", "Convert PowerPoint Document Info", "ConvertDocInfo"),
             CheckRow("CheckBox3", "Use MS PowerPoint 2007/2010 native PDF export (faster conversion)",
                      "UseNativePDFExport"),
             ListRow("ComboBox5", "Conversion View:", "ConvertView",
                     {"Default", "Slides", "Two Slide Handouts", "Three Slide Handouts", "Six Slide Handouts",
                      "Notes Pages", "Outline", "Build Slides", "Four Slide Handouts", "Nine Slide Handouts",
                      "One Slide Handouts"})},
            LinkRows(1)})};
  form.Handlers = {{"CheckBox3", NativeClick}};
  form.AfterLoad = [](TParserSettingsDLG& d) {
    // No program identifiers are passed, so AppVersion returns just the recorded version without
    // starting anything. An unknown version is 0 and counts as older than 12. The box must be
    // cleared before NativeClick reads it.
    if (AppVersion(config::kAppMSPOWERPOINT) < 12) d.SetBoxes({"CheckBox3"}, false, false);
    NativeClick(d);
  };
  return form;
}

}  // namespace

// The form is built on the first call and lives until the program ends, which the opener
// registered with a reference to it relies on.
const SettingsForm& POWERsettingsForm() {
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs

// The publication parser's settings dialog.
#include <QCheckBox>
#include <QComboBox>

#include "converter/dialogs/ParserSettingsForms.h"

namespace dialogs {

namespace {

// Document information and the conversion view exist only with native export.
void NativeClick(TParserSettingsDLG& d) {
  // Hyperlinks are forced on under native export and become a free choice without it. Document
  // info goes the other way: it is a free choice under native export and is cleared and greyed
  // without it.
  const bool native = d.Box("CheckBox3")->isChecked();
  if (native) {
    d.SetBoxes({"CheckBox1"}, true, false);
    d.EnableAll({"CheckBox2"}, true);
  } else {
    d.EnableAll({"CheckBox1"}, true);
    d.SetBoxes({"CheckBox2"}, false, false);
  }
  // The four link appearance lists and the conversion view exclude each other, so one of the two
  // groups is greyed at any time.
  d.EnableAll({"ComboBox1", "ComboBox2", "ComboBox3", "ComboBox4"}, !native);
  d.EnableAll({"ComboBox5", "ComboBox5Label"}, native);
}

SettingsForm MakeForm() {
  SettingsForm form{
      "TPUBLISHERsettingsDLG", config::ParserKind::Publisher, "PUBLISHER parser settings...", 479, 240, {"General Settings", "Links"},
      Rows({{CheckRow("CheckBox1", "Convert Hyperlinks", "ConvertHyperlinks"),
             CheckRow("CheckBox16", "Detect and convert custom page sizes", "DetectPageSize"),
             CheckRow("CheckBox2", "Convert Publisher Document Info", "ConvertDocInfo"),
             CheckRow("CheckBox3", "Use MS Publisher 2007 native PDF export (faster conversion)",
                      "UseNativePDFExport"),
             ListRow("ComboBox5", "Conversion View:", "ConversionView",
                     {"Default style", "Booklet style with a side fold", "Booklet style with a top fold",
                      "Envelope style", "Half fold on the side style", "Half fold on the top style",
                      "Quarter fold side style", "Quarter fold top style", "Tiled style",
                      "Multiple copies of the publication per sheet", "Multiple pages of the publication per sheet",
                      "One page of the publication on one sheet"})},
            LinkRows(1)})};
  form.Handlers = {{"CheckBox3", NativeClick}};
  form.AfterLoad = [](TParserSettingsDLG& d) {
    // Program identifiers are passed here, so when no version is recorded yet AppVersion starts
    // the application to ask for it. That can happen on opening and on Defaults, since both end in
    // AfterLoad. A failed query yields 0 and counts as not recent.
    const bool recent = AppVersion(config::kAppMSPUBLISHER, {"Publisher.Application", "MSPublisher.AppInternals"}) >= 12;
    if (!recent) d.SetBoxes({"CheckBox3"}, false, false);
    // Setting a box from code raises no click, so the rule has to be applied by hand after every
    // load, and after the version test has had its chance to clear the box.
    NativeClick(d);
    if (!recent) d.EnableAll({"ComboBox5", "ComboBox5Label"}, false);
  };
  return form;
}

}  // namespace

// Built once on first use; later calls return the same object.
const SettingsForm& PUBLISHERsettingsForm() {
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs

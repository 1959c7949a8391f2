// The spreadsheet parser's settings dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QSpinBox>

#include "converter/dialogs/ParserSettingsForms.h"

namespace dialogs {

namespace {

// Handler of CheckBox3, also run once after loading, so the other controls always follow from that
// one box. Turning it off only enables them again; ticks forced while it was on are not put back
// to their earlier state here.
void NativeClick(TParserSettingsDLG& d) {
  const bool native = d.Box("CheckBox3")->isChecked();
  if (native)
    d.SetBoxes({"CheckBox1", "CheckBox2"}, true, false);
  else
    d.EnableAll({"CheckBox1", "CheckBox2"}, true);
  d.EnableAll({"ComboBox1", "ComboBox2", "ComboBox3", "ComboBox4"}, !native);
  if (native)
    d.SetBoxes({"CheckBox4", "CheckBox5", "CheckBox16"}, false, false);
  else
    d.EnableAll({"CheckBox4", "CheckBox5", "CheckBox16"}, true);
}

// The last number of a check, list or scaling row is its tab, counted from 0, so 2 is Bookmarks
// and 3 is Advanced Settings. In a RadioRow it is the value kept in ConvertWhat, which does not
// follow the order on screen: "Active sheet only" stands second but keeps 3. Moving a radio row
// must leave its number alone, or stored settings would select another choice.
SettingsForm MakeForm() {
  SettingsForm form{
      "TEXCELsettingsDLG", config::ParserKind::Excel, "EXCEL parser settings...", 479, 316,
      {"General Settings", "Links", "Bookmarks", "Advanced Settings "},
      Rows({{CheckRow("CheckBox1", "Convert Hyperlinks", "ConvertHyperlinks"),
             CheckRow("CheckBox2", "Convert Excel Document Info", "ConvertDocInfo"),
             CheckRow("CheckBox3", "Use MS Excel 2007/2010 native PDF export (faster conversion)",
                      "UseNativePDFExport"),
             HeadingRow("GroupBox1", " Convert: "),
             RadioRow("RadioButton1", "Entire workbook", "ConvertWhat", 0),
             RadioRow("RadioButton4", "Active sheet only", "ConvertWhat", 3),
             RadioRow("RadioButton2", "Selected sheet:", "ConvertWhat", 1),
             SpinRow("SpinEdit2", "", "ConvertWorksheetIndex", 1, 9999),
             RadioRow("RadioButton3", "Selected sheet (by name):", "ConvertWhat", 2),
             EditRow("TntEdit1", "", "ConvertWorksheet")},
            LinkRows(1),
            {CheckRow("CheckBox4", "Convert Worksheet names to PDF bookmarks", "ConvertSheetNamesToBookmarks", 2),
             CheckRow("CheckBox5", "Convert Worksheet names to PDF named destinations",
                      "ConvertSheetNamesToNamedDest", 2),
             CheckRow("CheckBox16", "Detect and convert custom page sizes", "DetectPageSize", 3),
             CheckRow("CheckBox7", "Auto-Resize document", "AutoFit", 3),
             CheckRow("CheckBox6", "Clear Print Areas before converting", "ClearPrintArea", 3),
             CheckRow("CheckBox18", "Enable Excel Addins", "EnableAddins", 3),
             ListRow("ComboBox12", "Macros:", "DisableMacros",
                     {"Excel Default Settings", "Disable All", "Enable All"}, 3)},
            PageRows(3),
            MarginRows(3),
            {ScalingRow("Content scaling:", "Scaling", 3)}})};
  // Changing the sheet number or the sheet name selects the radio button it belongs to. The keys
  // and the names looked up must match the rows above, since Control finds a widget only by its
  // exact name.
  form.Handlers = {
      {"CheckBox3", NativeClick},
      {"SpinEdit2", [](TParserSettingsDLG& d) { Control<QRadioButton>(d, "RadioButton2")->setChecked(true); }},
      {"TntEdit1", [](TParserSettingsDLG& d) { Control<QRadioButton>(d, "RadioButton3")->setChecked(true); }},
  };
  form.AfterLoad = [](TParserSettingsDLG& d) {
    // This must come before NativeClick, which reads the box. With version 11 and a stored true,
    // the box is cleared first, so NativeClick sees false and leaves the other controls enabled.
    if (AppVersion(config::kAppMSEXCEL) < 12) d.SetBoxes({"CheckBox3"}, false, false);
    NativeClick(d);
  };
  return form;
}

}  // namespace

const SettingsForm& EXCELsettingsForm() {
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs

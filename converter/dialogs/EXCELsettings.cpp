// The spreadsheet parser's settings dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QSpinBox>

#include "converter/dialogs/ParserSettingsForms.h"

namespace dialogs {

namespace {

using B = config::TExcelParserConfig;
template <class T>
Field X(T B::*m) {
  return F(&config::TParserInfo::ExcelConfig, m);
}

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

SettingsForm MakeForm() {
  SettingsForm form{
      "TEXCELsettingsDLG", "EXCEL", "EXCEL parser settings...", 479, 316,
      {"General Settings", "Links", "Bookmarks", "Advanced Settings "},
      Rows({{CheckRow("CheckBox1", "Convert Hyperlinks", X(&B::ConvertHyperlinks)),
             CheckRow("CheckBox2", "Convert Excel Document Info", X(&B::ConvertDocInfo)),
             CheckRow("CheckBox3", "Use MS Excel 2007/2010 native PDF export (faster conversion)",
                      X(&B::UseNativePDFExport)),
             HeadingRow("GroupBox1", " Convert: "),
             RadioRow("RadioButton1", "Entire workbook", X(&B::ConvertWhat), 0),
             RadioRow("RadioButton4", "Active sheet only", X(&B::ConvertWhat), 3),
             RadioRow("RadioButton2", "Selected sheet:", X(&B::ConvertWhat), 1),
             SpinRow("SpinEdit2", "", X(&B::ConvertWorksheetIndex), 1, 9999),
             RadioRow("RadioButton3", "Selected sheet (by name):", X(&B::ConvertWhat), 2),
             EditRow("TntEdit1", "", X(&B::ConvertWorksheet))},
            LinkRows(X(&B::LinkType), X(&B::LinkColor), X(&B::LinkHighlight), X(&B::LinkStyle), 1),
            {CheckRow("CheckBox4", "Convert Worksheet names to PDF bookmarks", X(&B::ConvertSheetNamesToBookmarks), 2),
             CheckRow("CheckBox5", "Convert Worksheet names to PDF named destinations",
                      X(&B::ConvertSheetNamesToNamedDest), 2),
             CheckRow("CheckBox16", "Detect and convert custom page sizes", X(&B::DetectPageSize), 3),
             CheckRow("CheckBox7", "Auto-Resize document", X(&B::AutoFit), 3),
             CheckRow("CheckBox6", "Clear Print Areas before converting", X(&B::ClearPrintArea), 3),
             CheckRow("CheckBox18", "Enable Excel Addins", X(&B::EnableAddins), 3),
             ListRow("ComboBox12", "Macros:", X(&B::DisableMacros),
                     {"Excel Default Settings", "Disable All", "Enable All"}, 3)},
            PageRows(X(&B::PaperSize), X(&B::Orientation), 3),
            MarginRows(X(&B::LeftMargin), X(&B::TopMargin), X(&B::RightMargin), X(&B::BottomMargin), 3),
            {ScalingRow("Content scaling:", X(&B::Scaling), 3)}})};
  form.Handlers = {
      {"CheckBox3", NativeClick},
      {"SpinEdit2", [](TParserSettingsDLG& d) { Control<QRadioButton>(d, "RadioButton2")->setChecked(true); }},
      {"TntEdit1", [](TParserSettingsDLG& d) { Control<QRadioButton>(d, "RadioButton3")->setChecked(true); }},
  };
  form.AfterLoad = [](TParserSettingsDLG& d) {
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

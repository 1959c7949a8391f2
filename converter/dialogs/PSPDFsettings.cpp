// The PostScript/PDF parser's settings dialog.
#include <QCheckBox>
#include <QLineEdit>

#include "converter/dialogs/ParserSettingsForms.h"

namespace dialogs {

namespace {

SettingsForm MakeForm() {
  // Text that is not a whole number from 3 to 1000 is stored as the fallback: "64" gives 64, while
  // "2" and "12.5" both give 30.
  SettingRow memory = EditRow("Edit1", "&Virtual Memory:", "VirtualMemory", 0, Ctl::Number);
  memory.Min = 3;
  memory.Max = 1000;
  memory.Fallback = 30;
  memory.Unit = "MBytes";
  // With an empty tab list the rows go straight onto the dialog. The "Disable PDF to PDF
  // conversion" box is inverted: ticking it stores false in PDFtoPDF.
  SettingsForm form{
      "TPSPDFsettingsDLG", config::ParserKind::PSPDF, "PSPDF parser settings...", 320, 314, {},
      {HeadingRow("GroupBox1", " PostScript/EPS files "),
       CheckRow("CheckBox2", "Crop EPS files to the bounding box", "CropEPS"),
       CheckRow("CheckBox4", "Use Distiller as PostScript to PDF converter", "UseDistiller"),
       HeadingRow("GroupBox2", " PDF files "),
       CheckRow("CheckBox1", "Disable PDF to PDF conversion", "PDFtoPDF", 0, As::Inverted),
       CheckRow("CheckBox3", "Use CropBox as Page Size", "UseCropBox"),
       CheckRow("CheckBox5", "Reparse PDFs on Error", "ReparseBadPDF"),
       EditRow("TntEdit1", "Open Password for encrypted PDFs:", "OpenPassword", 0, Ctl::Password),
       ListRow("ComboBox1", "&Rendering Threads:", "RenderingThreads", {"Default", "1", "2", "4", "8"}),
       memory},
      "&Defaults..."};
  // Build runs once, after the rows exist. The hidden state set here is what the two hooks below
  // test, and isHidden reports it even while the dialog itself is not on screen yet.
  form.Build = [](TParserSettingsDLG& d) {
    if (!config::Settings()->DistillerInstalled) d.SetBoxes({"CheckBox4"}, false, false), d.Box("CheckBox4")->hide();
  };
  // Loading the row has just put the stored value back into the hidden box, so it is cleared
  // again.
  form.LoadExtra = [](TParserSettingsDLG& d, const config::TParserInfo&) {
    if (d.Box("CheckBox4")->isHidden()) d.Box("CheckBox4")->setChecked(false);
  };
  form.StoreExtra = [](TParserSettingsDLG& d, config::TParserInfo& info) {
    if (d.Box("CheckBox4")->isHidden()) info.PSPDFConfig.UseDistiller = false;
  };
  return form;
}

}  // namespace

const SettingsForm& PSPDFsettingsForm() {
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs

// The image parser's settings dialog: rotation and text recognition.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>

#include "converter/dialogs/ParserSettingsForms.h"
#include "pdf/base/Environment_unit.h"

namespace dialogs {

namespace {

// Condition shared by the language, rotate and straighten rows as their LoadIf: it looks at the
// OCR flag of the stored settings, not at the box on screen.
bool OcrOn(const config::TParserInfo& info) { return info.ImageConfig.OCR; }

// Makes the OCR options follow the state of CheckBox1. It serves both as the click handler and as
// AfterLoad, so the options match the box as soon as the settings are in.
void OcrClick(TParserSettingsDLG& d) {
  d.EnableAll({"Label2", "ComboBox2", "CheckBox2", "CheckBox3"}, d.Box("CheckBox1")->isChecked());
}

// The recognition helper answers for its engine and the built-in language.
bool OcrAvailable() {
  // Either failure counts as no OCR: an exception while the helper is prepared or started, or an
  // exit code other than 0. The call waits for the helper to end, so the dialog is held up for
  // that long.
  try {
    pdfbase::EnsureOCRHelper();
    return pdfbase::RunProcessAndWait({pdfbase::GetLibsFolder() + "scanlector", "/c", "/l", "9"}) == 0;
  } catch (const std::exception&) {
    return false;
  }
}

// Runs as AfterActivate. When the helper does not answer, the OCR box is cleared and locked, its
// four dependent controls are hidden and the three notice labels take their place. When it does
// answer, the form stays as loaded.
void ProbeOcr(TParserSettingsDLG& d) {
  if (OcrAvailable()) return;
  d.SetBoxes({"CheckBox1"}, false, false);
  for (const char* hidden : {"Label2", "ComboBox2", "CheckBox2", "CheckBox3"}) d.Widget(hidden)->hide();
  for (const char* shown : {"Label3", "Label4", "Label5"}) d.Widget(shown)->show();
}

// Rows that need more than a caption and a key are prepared first as locals, then placed in the
// list after the OCR box they depend on.
SettingsForm MakeForm() {
  SettingRow language = ListRow("ComboBox2", "Primary OCR Language:", "OCRlang",
                                {"English", "Czech", "Danish", "Dutch", "Finnish", "French", "German", "Greek",
                                 "Hungarian", "Italian", "Japanese", "Korean", "Norwegian", "Polish", "Portuguese",
                                 "Russian", "Spanish", "Swedish", "Turkish", "Chinese Traditional",
                                 "Chinese Simplified"});
  // The label needs a fixed name because OcrClick and ProbeOcr address it as "Label2" together
  // with its list.
  language.LabelName = "Label2";
  language.LoadIf = OcrOn;
  SettingRow rotate = CheckRow("CheckBox2", "Auto Rotate Image (will slow down the OCR)", "AutoRotate");
  SettingRow straighten = CheckRow("CheckBox3", "Auto Straighten Image", "AutoStraighten");
  rotate.LoadIf = straighten.LoadIf = OcrOn;
  SettingsForm form{"TIMAGEsettingsDLG", config::ParserKind::ImageOCR, "IMAGE/OCR parser settings...", 332, 210, {},
                    {ListRow("ComboBox1", "Image &rotation:", "Rotate",
                             {"preserve original", "rotate landscape image 90 degrees",
                              "rotate landscape image -90 degrees", "rotate portrait image 90 degrees",
                              "rotate portrait image -90 degrees"}),
                     CheckRow("CheckBox1", "Make Searchable / Run OCR (when converting to PDF)", "OCR"),
                     language, rotate, straighten}};
  form.DefaultsFirst = true;
  form.Handlers = {{"CheckBox1", OcrClick}};
  form.AfterLoad = OcrClick;
  form.AfterActivate = ProbeOcr;
  // Adds the widgets that are no settings rows. They start hidden, and the dialog as their parent
  // deletes them. Their object names must stay equal to those ProbeOcr uses.
  form.Build = [](TParserSettingsDLG& d) {
    const char* lines[][2] = {{"Label3", "Microsoft Office is not installed on this computer!"},
                              {"Label4", "In order to use the OCR feature you need to install Office 2003"},
                              {"Label5", "or 2007."}};
    // Each line is 16 high and moves y on by 16, so the three labels stand at 140, 156 and 172 and
    // the last ends at 188, within the form's height of 210.
    int y = 140;
    for (const auto& [name, text] : lines) {
      auto* l = new QLabel(text, &d);
      l->setObjectName(name);
      l->setGeometry(8, y, 316, 16);
      l->hide();
      y += 16;
    }
    auto* note = new QPlainTextEdit(&d);
    note->setObjectName("Memo1");
    note->setReadOnly(true);
    note->setFrameShape(QFrame::NoFrame);
    note->setPlainText(
        "Microsoft Office Document Imaging (MODI) is not enabled\non this computer!\nTo enable it please open "
        "Control Panel, click Add\\Remove\nPrograms, select Microsoft Office, click Change then Add or\nRemove "
        "Features, check Choose Advanced Customization,\nexpand Microsoft Office Tools and select Microsoft "
        "Office\nDocument Imaging.");
    note->setGeometry(8, 60, 316, 100);
    note->hide();
  };
  return form;
}

}  // namespace

const SettingsForm& IMAGEsettingsForm() {
  static const SettingsForm form = MakeForm();
  return form;
}

}  // namespace dialogs

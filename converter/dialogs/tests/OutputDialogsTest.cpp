// The output-format forms, opened by name as the folder editor opens them:
// their controls, what OK stores and the folder file keeps, what Cancel
// leaves, the refused input, and the numbers they compute.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "converter/config/FolderConfig.h"
#include "converter/config/JobOptions.h"
#include "converter/config/JobTypeDefaults.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/dialogs/OutputDialogs.h"
#include "converter/dialogs/PDFAsettings.h"
#include "converter/dialogs/PDFPageSize.h"
#include "converter/dialogs/PaperChange.h"
#include "converter/dialogs/PostScriptSettings.h"
#include "converter/dialogs/imageAdv.h"
#include "converter/dialogs/pdfAdv.h"
#include "converter/dialogs/tiffAdv.h"
#include "converter/dialogs/tests/DialogScript.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestSupport.h"

namespace dialogs {
namespace {

// Both hives use this key: the fixture writes RES_PATH under it for the machine, and the page size
// tests keep the user's "units" value there.
constexpr const char* kKey = "SOFTWARE\\Varnel\\Tessaline";

// An ASSERT cannot be used in a function that returns a value, so a missing control is recorded by
// name and the null pointer still goes back to the caller. A misspelt name therefore shows up
// first in this message.
template <class T>
T* C(QWidget& form, const char* name) {
  T* w = Control<T>(form, name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}
QComboBox* Combo(QWidget& f, const char* n) { return C<QComboBox>(f, n); }
QLineEdit* Edit(QWidget& f, const char* n) { return C<QLineEdit>(f, n); }
// Qt emits activated only when a user chooses an item, while setCurrentIndex from code raises just
// the index change signals. Emitting it by hand also runs handlers tied to the user's choice.
// Tests that call setCurrentIndex alone leave those handlers out.
void Pick(QWidget& f, const char* n, int index) {
  QComboBox* c = Combo(f, n);
  c->setCurrentIndex(index);
  emit c->activated(index);
}
// The same split exists for line edits: setText raises textChanged but not textEdited, which Qt
// keeps for typing. Sending it lets a form tell a typed number from one it filled in itself, as
// the switch to "CUSTOM" in the paper form needs.
void Type(QWidget& f, const char* n, const char* text) {
  Edit(f, n)->setText(text);
  emit Edit(f, n)->textEdited(text);
}

// A button pressed as a click would, also on a page not in front.
void Press(QWidget& form, const char* name) {
  auto* b = Control<QAbstractButton>(form, name);
  // A failed ASSERT leaves just this helper; the calling script goes on with its next step.
  ASSERT_NE(b, nullptr) << name;
  // Qt's click does nothing on a disabled button and toggles a check box. So pressing a box that
  // is already ticked unticks it, and what a script gets depends on the state the form opened
  // with.
  b->click();
}

// A control's caption: its own text, or that of the label it is the buddy of.
std::string CaptionOf(QWidget& form, QWidget* w) {
  // The text comes back with its mnemonic mark, which is why expected captions read like "Open to
  // &page:".
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().toStdString();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title().toStdString();
  // Buddies are looked for before the control's own text, so an edit or combo box gets the label
  // that names it. A plain label such as PageSizeLabel, with no other label pointing at it, falls
  // through to its own text below.
  for (QLabel* l : form.findChildren<QLabel*>())
    if (l->buddy() == w) return l->text().toStdString();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
  return {};
}

// A private registry with a resource folder holding two cover pages.
class OutputForms : public ::testing::Test {
protected:
  // Order matters here: the resource path and its folder exist before the program paths are
  // loaded, and the forms are registered before a test asks for one by name.
  void SetUp() override {
    platform::registry::TRegistry hklm(platform::registry::Hive::LocalMachine);
    ASSERT_TRUE(hklm.WriteString(kKey, "RES_PATH", dir_ / "res/"));
    ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "res/coverpages"));
    // The files are written out of alphabetical order and with one foreign extension. The fax form
    // test then expects "(None)", "generic" and "urgent": sorted, without the extension, and
    // without notes.txt.
    for (const char* n : {"urgent.cov", "generic.cov", "notes.txt"}) std::ofstream(dir_ / "res/coverpages/" + n) << "%!PS\n";
    config::LoadProgramPaths();
    RegisterOutputDialogs();
    SetPrompter(&prompter_);
  }
  // The prompter is a member of the fixture and was handed over by address, so it is withdrawn
  // before the fixture is destroyed.
  void TearDown() override { SetPrompter(nullptr); }

  // Opens the form by name on the working copy; the script acts and closes.
  bool Open(const char* form, config::JobOptions& job, const std::string& format,
            std::function<void(QDialog&)> script) {
    // The script has to be in place before OpenForm is called, because control comes back here
    // only once the form has closed.
    Scripted s(std::move(script));
    OpenArgs args;
    // The form gets the address of the caller's own record. That is how a test can see what a form
    // wrote even when it was cancelled. The result is true after OK and false after Cancel.
    args.Job = &job;
    args.OutputFormat = format;
    return OpenForm(form, args);
  }
  // The result is empty when no unit was ever stored, so comparing it with a number also checks
  // that the value exists.
  std::optional<int32_t> Units() const {
    return platform::registry::TRegistry(platform::registry::Hive::CurrentUser).ReadInteger(kKey, "units");
  }

  // Members are built in the order they are declared and destroyed in reverse. The folder must
  // come first because the registry path below is made from it, and it then outlives the variable
  // that points into it.
  tessatest::TempFolder dir_{"outforms"};
  tessatest::ScopedEnv registry_{"TESSALINE_REGISTRY", dir_ / "registry"};
  RecordingPrompter prompter_;
};

// ---- the controls of every form ----
TEST_F(OutputForms, ControlsCarryTheirNamesAndCaptions) {
  // One opening of a form. The format and device decide which variant appears, and shot names the
  // reference picture, so two variants of one form need two names, such as TImageDLG and
  // TImageDLG-png.
  struct Form {
    const char* form;
    std::string format;
    std::string device;
    std::string shot;
    std::string caption;
    std::vector<std::pair<const char*, const char*>> controls;
  };
  // TImageDLG and TTiffDLG are listed twice because their titles and captions change with the
  // format: PageSizeLabel reads "Page Size:" for plain TIFF but "Page Width:" for the fax variant.
  const std::vector<Form> forms = {
      {"TPdfAdvDLG", "PDF", "", "TPdfAdvDLG", " PDF - Output Settings...",
       {{"ComboBox1", "Optimize PDF for:"}, {"CompatibilityBox", "Compatibility:"}, {"Linearize", "Optimize for Fast Web View"},
        {"AttachOriginalFile", "Attach source file to PDF"}, {"CompressPages", "Compress Text and Line Art"},
        {"DownsampleColorImages", "ReSample"}, {"ColorModelComboBox", "Color Management:"}, {"SpinEdit1", "Open to &page:"},
        {"CheckBox10", "Hide toolbar"}, {"CheckBox11", "Hide menu bar"}, {"CheckBox12", "Hide window controls"},
        {"CheckBox1", "Resize window to initial page"}, {"CheckBox2", "Center window on screen"},
        {"CheckBox3", "Open in Full Screen mode"}, {"SecurityBtn", "PDF security"}, {"PaperBtn", "Page Size"},
        {"OKBtn", "OK"}, {"CancelBtn", "Cancel"}, {"BitBtn1", "&Defaults..."}}},
      {"TSecurityDLG", "PDF", "", "TSecurityDLG", "PDF Security",
       {{"CheckBox1", "Encrypt document"}, {"CheckBox6", "Require a password to open the document"},
        {"MaskEdit1", "Document Open password:"}, {"MaskEdit3", "confirm:"}, {"MaskEdit2", "Change permissions password:"},
        {"MaskEdit4", "confirm:"}, {"GroupBox2", "Do not allow users to:"},
        {"RadioButton2", "Encrypt all document contents except metadata"},
        {"CheckBox9", "Allow Content Copying and Extraction"},
        {"CheckBox8", "Enable Content Access for the Visually Impaired"}, {"OkBtn", "OK"}, {"CancelBtn", "Cancel"}}},
      {"TPDFPageSizeDLG", "PDF", "", "TPDFPageSizeDLG", " PDF page size",
       {{"RadioButton1", "Paper:"}, {"RadioButton2", "Custom page size:"}, {"Label1", "X"}, {"ComboBox3", "Units:"},
        {"CheckBox1", "Scale"}, {"CheckBox2", "Constrain proportions when scaling"},
        {"ComboBox4", "Place the original content in:"}, {"BitBtn1", "OK"}, {"BitBtn2", "Cancel"},
        {"BitBtn3", "Defaults..."}}},
      {"TPaperDLG", "TIFF", "", "TPaperDLG", " Custom Page Size",
       {{"CheckBox1", "Scale"}, {"CheckBox2", "Constrain proportions when scaling"},
        {"CheckBox3", "Scale only if input larger than output"}, {"ComboBox3", "Place the original content in:"},
        {"OKBtn", "OK"}, {"CancelBtn", "Cancel"}, {"BitBtn1", "Defaults..."}}},
      {"TImageDLG", "JPEG", "jpeg", "TImageDLG", " JPEG - Output Settings...",
       {{"TntEdit1", "Filename Suffix:"}, {"Button1", "Custom"}, {"BitBtn1", "&Defaults..."}, {"OkBtn", "OK"}}},
      {"TImageDLG", "PNG", "png256", "TImageDLG-png", " PNG - Output Settings...", {{"Button1", "Custom"}}},
      {"TTiffDLG", "TIFF", "tiff24lzw", "TTiffDLG", " TIFF - Output Settings...",
       {{"CheckBox1", "Create multipage TIFF file"}, {"PageSizeLabel", "Page Size:"}, {"Button1", "Custom"},
        {"BitBtn1", "&Defaults..."}}},
      {"TTiffDLG", "TIFF (FAX optimized)", "tiffg4", "TTiffDLG-fax", " TIFF (FAX optimized) - Output Settings...",
       {{"CheckBox2", "Use Well Tempered Screening"}, {"PageSizeLabel", "Page Width:"}}},
      {"TPostScriptSettingsDLG", "EPS", "", "TPostScriptSettingsDLG", " EPS - Output Settings...",
       {{"ComboBox1", "Resolution:"}, {"RadioButton1", "&1"}, {"RadioButton2", "&1.5"}, {"RadioButton3", "&2"},
        {"RadioButton4", "&3"}, {"BitBtn1", "OK"}, {"BitBtn2", "Cancel"}, {"BitBtn3", "&Defaults..."}}},
      {"TPDFAsettingsDLG", "PDF/A", "", "TPDFAsettingsDLG", " PDF/A - Output Settings...",
       {{"ComboBox1", "&Output Intent:"}, {"SpinEdit1", "Open to &page:"}, {"BitBtn1", "OK"}, {"BitBtn2", "Cancel"},
        {"BitBtn3", "Defaults..."}}},
      {"TPrinterSettingsFrm", "PRINTER", "", "TPrinterSettingsFrm", "Printer Settings...",
       {{"CheckBox1", "Enable multi-threaded printing"}, {"ComboBox1", "Print engine:"}, {"BitBtn2", "OK"},
        {"BitBtn1", "Cancel"}, {"BitBtn4", "&Defaults..."}, {"BitBtn3", "Configure Printer Settings..."},
        {"BitBtn5", "settings..."}}},
      {"TVRBitmapFRM", "PRINTER", "", "TVRBitmapFRM", "Varnel Bitmap Engine settings ...",
       {{"RadioButton1", "Black And White"}, {"RadioButton2", "Grayscale"}, {"RadioButton3", "Full Color"},
        {"CheckBox1", "Shrink to fit printer page"}, {"BitBtn1", "OK"}, {"BitBtn2", "Cancel"}, {"BitBtn3", "Defaults..."}}},
      {"TFaxSettingsFrm", "SEND VIA FAX", "", "TFaxSettingsFrm", "Fax Settings...",
       {{"Edit2", "Fax &Server:"}, {"Edit1", "Fax &Number:"}, {"TntEdit1", "&Recipient Name:"},
        {"TntComboBox1", "&Cover Page:"}, {"TntEdit2", "&TSID:"}, {"ComboBox1", "&Dithering Method:"}, {"BitBtn1", "OK"},
        {"BitBtn2", "Cancel"}, {"BitBtn3", "Defaults..."}, {"BitBtn4", "C&onfigure cover page..."}}},
      {"TCoverPageFrm", "SEND VIA FAX", "", "TCoverPageFrm", "Cover Page Information",
       {{"TntEdit6", "Cover page &subject:"}, {"TntMemo2", "Cover page &notes:"}, {"TntEdit1", "&Full name:"},
        {"Edit1", "F&ax number:"}, {"Edit2", "&Email address:"}, {"TntEdit2", "&Title:"}, {"TntEdit3", "&Company:"},
        {"TntEdit4", "&Office location:"}, {"TntEdit5", "&Department:"}, {"Edit3", "&Home phone:"},
        {"Edit4", "&Work phone:"}, {"TntMemo1", "Add&ress:"}, {"Edit5", "&Billing code:"}, {"BitBtn1", "OK"},
        {"BitBtn2", "Cancel"}, {"BitBtn3", "Defaults..."}}},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.shot);
    config::JobOptions job;
    job.ImageDevice = f.device;
    // With encryption off the security form disables controls such as its level list, so the
    // record starts with it on.
    job.EncryptPDF = true;
    // The checks live inside the script, so a form that never opened would pass without a single
    // one having run. The flag turns that into a failure.
    bool seen = false;
    Open(f.form, job, f.format, [&](QDialog& d) {
      seen = true;
      EXPECT_EQ(d.objectName().toStdString(), std::string(f.form));
      EXPECT_EQ(d.windowTitle().toStdString(), f.caption);
      for (const auto& [name, caption] : f.controls) {
        QWidget* w = Control<QWidget>(d, name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(CaptionOf(d, w), caption) << name;
      }
      tessatest::ExpectScreenshot(d, f.shot);
      // The form is closed last, after the picture is taken, since the comparison needs it still
      // on screen.
      d.reject();
    });
    EXPECT_TRUE(seen);
  }
}

// ---- what OK stores, the folder file keeps, and the form shows again ----
struct RoundTrip {
  // One form's trip through OK, the folder file and a second opening. The four functions run in
  // the order they are declared, with stored running twice.
  const char* form;
  std::string format;
  // Prepares the record before the first opening. It may be null, which leaves the default record.
  std::function<void(config::JobOptions&)> before;
  std::function<void(QDialog&)> edit;                       // then OK
  // The same checks run on the record after OK and on one read back from the file, so they may
  // name just those fields that the folder file holds.
  std::function<void(const config::JobOptions&)> stored;    // in the copy and read back
  std::function<void(QDialog&)> shown;                      // on the next opening
};

// Each case edits a form, presses OK, checks the record, writes it to folder.cfg, reads that into
// a fresh record and checks again. The form is then opened on the record that was read, so what it
// shows has passed through the file.
TEST_F(OutputForms, OkStoresWhatTheFolderFileKeepsAndShowsAgain) {
  const std::vector<RoundTrip> cases = {
      {"TPdfAdvDLG", "PDF", nullptr,
       [](QDialog& d) {
         Combo(d, "CompatibilityBox")->setCurrentIndex(4);
         Combo(d, "RotateComboBox")->setCurrentIndex(2);
         Edit(d, "DocumentResolution")->setText("600");
         // A press toggles, so the expected true below also says that the box was unticked on
         // opening.
         Press(d, "Linearize");
         Edit(d, "MaxSubsetPct")->setText("42");
         Edit(d, "GrayImageResolution")->setText("150");
         Combo(d, "ColorModelComboBox")->setCurrentIndex(1);
         Combo(d, "ComboBox5")->setCurrentIndex(2);
         Combo(d, "ComboBox6")->setCurrentIndex(9);
         Combo(d, "ComboBox7")->setCurrentIndex(3);
         C<QSpinBox>(d, "SpinEdit1")->setValue(3);
         C<QSpinBox>(d, "MaxInlineImageSize")->setValue(4096);
         Press(d, "CheckBox11");
         Press(d, "CheckBox3");
         Edit(d, "TntEdit1")->setText("Annual report");
         Edit(d, "TntEdit2")->setText("Jane Roe");
         C<QPlainTextEdit>(d, "TntMemo1")->setPlainText("one\ntwo");
         Press(d, "OKBtn");
       },
       [](const config::JobOptions& j) {
         // This form writes the job type itself. The PDF/A form leaves it empty, as its own case
         // checks.
         EXPECT_EQ(j.JobType.Text(), "PDF");
         EXPECT_EQ(j.CompatibilityLevel, 4);
         EXPECT_EQ(j.AutoRotatePages, 2);
         EXPECT_EQ(j.DocumentResolution, "600");
         EXPECT_TRUE(j.Linearize);
         EXPECT_EQ(j.MaxSubsetPct, "42");
         EXPECT_EQ(j.GrayImageResolution, "150");
         EXPECT_EQ(j.ColorImageResolution, "300");  // empty counts as not a number
         EXPECT_EQ(j.ProcessColorModel, 1);
         EXPECT_EQ(j.DocOpenView, 2);
         EXPECT_EQ(j.DocOpenMagnification, 9);
         EXPECT_EQ(j.PageLayout, 3);
         EXPECT_EQ(j.DocOpenAtPage, 3);
         EXPECT_EQ(j.MaxInlineImageSize, 4096);
         EXPECT_TRUE(j.HideMenubar);
         EXPECT_TRUE(j.FullScreen);
         EXPECT_EQ(j.Title, "Annual report");
         EXPECT_EQ(j.Author, "Jane Roe");
         // The folder file keeps settings as XML attributes, where a raw line break is read back
         // as a space. The second run of this check fails unless the break is written in escaped
         // form.
         EXPECT_EQ(j.Keywords, "one\ntwo");
       },
       [](QDialog& d) {
         EXPECT_EQ(Combo(d, "CompatibilityBox")->currentIndex(), 4);
         EXPECT_EQ(Edit(d, "TntEdit1")->text(), "Annual report");
         EXPECT_EQ(C<QPlainTextEdit>(d, "TntMemo1")->toPlainText(), "one\ntwo");
         EXPECT_TRUE(C<QCheckBox>(d, "CheckBox11")->isChecked());
       }},
      {"TSecurityDLG", "PDF", nullptr,
       [](QDialog& d) {
         // Encryption is ticked first, because the level list stays disabled without it.
         Press(d, "CheckBox1");
         // Row 2 is stored as method 2, and on the next opening the form names it "128-bit RC4".
         Pick(d, "ComboBox3", 2);
         C<QRadioButton>(d, "RadioButton2")->setChecked(true);
         Press(d, "CheckBox6");
         Edit(d, "MaskEdit1")->setText("open sesame");
         Edit(d, "MaskEdit3")->setText("open sesame");
         Edit(d, "MaskEdit2")->setText("owner");
         Edit(d, "MaskEdit4")->setText("owner");
         Combo(d, "ComboBox2")->setCurrentIndex(1);
         Combo(d, "ComboBox1")->setCurrentIndex(3);
         Press(d, "CheckBox9");
         Press(d, "OkBtn");
       },
       [](const config::JobOptions& j) {
         EXPECT_TRUE(j.EncryptPDF);
         EXPECT_EQ(j.EncryptMethod, 2);
         // The field's name reads the other way round: it is true for RadioButton2, whose caption
         // says that the metadata is left out of the encryption.
         EXPECT_TRUE(j.EncryptMeta);
         // The script never touches the level. Level 3 goes with method 2 here, as level 5 goes
         // with method 4 in the Cancel test.
         EXPECT_EQ(j.CompatibilityLevel, 3);
         EXPECT_EQ(j.UserPwd, "open sesame");
         EXPECT_EQ(j.OwnerPwd, "owner");
         EXPECT_EQ(j.PrintingAllowed, 1);
         EXPECT_EQ(j.ChangesAllowed, 3);
         EXPECT_EQ(j.ContentCopying, 1);
         // The script ticks copying but not access. Both are stored as 1, because allowing copying
         // also grants access and locks that box.
         EXPECT_EQ(j.ContentAccess, 1);
       },
       [](QDialog& d) {
         EXPECT_TRUE(C<QRadioButton>(d, "RadioButton2")->isChecked());
         EXPECT_TRUE(C<QCheckBox>(d, "CheckBox6")->isChecked());
         EXPECT_EQ(Edit(d, "MaskEdit1")->echoMode(), QLineEdit::Password);
         EXPECT_FALSE(C<QCheckBox>(d, "CheckBox8")->isEnabled());  // copying allowed locks access on
         EXPECT_EQ(C<QLabel>(d, "Label2")->text(), "128-bit RC4");
       }},
      {"TPDFPageSizeDLG", "PDF", [](config::JobOptions& j) { j.PaperFormName = "A4-landscape"; },
       [](QDialog& d) {
         // The stored name is split for display: "A4-landscape" becomes the paper "A4" and the
         // orientation "Landscape", and OK joins the two again.
         EXPECT_EQ(Combo(d, "ComboBox1")->currentText(), "A4");
         EXPECT_EQ(Combo(d, "ComboBox2")->currentText(), "Landscape");
         Press(d, "CheckBox1");
         Press(d, "CheckBox2");
         Combo(d, "ComboBox4")->setCurrentIndex(7);
         Press(d, "BitBtn1");
       },
       [](const config::JobOptions& j) {
         EXPECT_EQ(j.PaperFormName, "A4-landscape");
         // The size stays upright at 595 by 842 points even for landscape, so the orientation is
         // held by the paper name alone.
         EXPECT_EQ(j.DocumentPaperSize, "595x842");
         EXPECT_TRUE(j.ScalePage);
         EXPECT_TRUE(j.ConstrainProportions);
         EXPECT_EQ(j.PlaceContentIn, 7);
       },
       [](QDialog& d) { EXPECT_EQ(Combo(d, "ComboBox4")->currentIndex(), 7); }},
      {"TImageDLG", "PNG", [](config::JobOptions& j) { j.ImageDevice = "png16m"; },
       [](QDialog& d) {
         // Row 1 turns the opening device png16m into png256, which the next opening shows as "RGB
         // - 256 colors".
         Combo(d, "ComboBox1")->setCurrentIndex(1);
         Combo(d, "ComboBox2")->setCurrentText("150x150");
         Combo(d, "TextAntialComboBox")->setCurrentIndex(3);
         Combo(d, "GraphAntialComboBox")->setCurrentIndex(2);
         Combo(d, "ImageInterpComboBox")->setCurrentIndex(2);
         // Row 1 of this list means off: the record is expected to hold false.
         Combo(d, "CIEComboBox")->setCurrentIndex(1);
         Edit(d, "TntEdit1")->setText("-%03d");
         Press(d, "OkBtn");
       },
       [](const config::JobOptions& j) {
         EXPECT_EQ(j.ImageDevice, "png256");
         EXPECT_EQ(j.DocumentResolution, "150x150");
         EXPECT_EQ(j.TextAlphaBits, 3);
         EXPECT_EQ(j.GraphicsAlphaBits, 2);
         EXPECT_EQ(j.Interpolate, 2);
         EXPECT_FALSE(j.UseCIEColor);
         EXPECT_TRUE(j.MPTIFF);
         EXPECT_EQ(j.FileNameSuffix, "-%03d");
       },
       [](QDialog& d) { EXPECT_EQ(Combo(d, "ComboBox1")->currentText(), "RGB - 256 colors"); }},
      {"TImageDLG", "JPEG", [](config::JobOptions& j) { j.ImageDevice = "jpeg"; },
       [](QDialog& d) {
         Combo(d, "ComboBox1")->setCurrentIndex(1);
         C<QSlider>(d, "JpegQuality")->setValue(42);
         // The label follows the slider at once, before OK is pressed.
         EXPECT_EQ(C<QLabel>(d, "QualityValue")->text(), "42");
         Press(d, "OkBtn");
       },
       [](const config::JobOptions& j) {
         EXPECT_EQ(j.ImageDevice, "jpegcmyk");
         EXPECT_EQ(j.JPGQuality, 42);
       },
       [](QDialog& d) { EXPECT_EQ(C<QSlider>(d, "JpegQuality")->value(), 42); }},
      {"TTiffDLG", "TIFF", [](config::JobOptions& j) { j.ImageDevice = "tiffg32d"; },
       [](QDialog& d) {
         // The single device name is shown as two choices. The device table below gives tiffg32d
         // as colour row 3 and compression row 3, and these are the texts of those rows.
         EXPECT_EQ(Combo(d, "ComboBox1")->currentText(), "Monochrome (B&W)");
         EXPECT_EQ(Combo(d, "ComboBox4")->currentText(), "2-D G3 fax encoding");
         Combo(d, "ComboBox4")->setCurrentIndex(5);  // PackBits
         Press(d, "CheckBox2");
         Combo(d, "ComboBox3")->setCurrentIndex(4);
         Combo(d, "ComboBox5")->setCurrentIndex(1);
         Combo(d, "ComboBox2")->setCurrentText("200x100");
         Press(d, "OkBtn");
       },
       [](const config::JobOptions& j) {
         // Colour row 3 was left alone and compression row 5 chosen, and that pair is tiffpack in
         // the device table.
         EXPECT_EQ(j.ImageDevice, "tiffpack");
         EXPECT_TRUE(j.UseWTS);
         EXPECT_EQ(j.DitheringMethod, 4);
         EXPECT_EQ(j.FillOrder, 1);
         EXPECT_EQ(j.DocumentResolution, "200x100");
       },
       [](QDialog& d) { EXPECT_EQ(Combo(d, "ComboBox4")->currentText(), "PackBits"); }},
      {"TTiffDLG", "TIFF (FAX optimized)", [](config::JobOptions& j) { j.ImageDevice = "tiffg32d"; },
       [](QDialog& d) {
         EXPECT_EQ(Combo(d, "ComboBox1")->currentText(), "Monochrome (B&W)");
         // The fax variant offers monochrome alone, and its resolution is picked from a fixed
         // list, where the plain TIFF form accepts typed text such as "200x100".
         EXPECT_EQ(Combo(d, "ComboBox1")->count(), 1);
         EXPECT_FALSE(Combo(d, "ComboBox2")->isEditable());
         Combo(d, "ComboBox6")->setCurrentIndex(1);
         Combo(d, "ComboBox2")->setCurrentIndex(1);
         Press(d, "OkBtn");
       },
       [](const config::JobOptions& j) {
         EXPECT_EQ(j.ImageDevice, "tiffg32d");
         // A fax page has a set width but no set length, so the text ends after the "x" with the
         // height left empty.
         EXPECT_EQ(j.DocumentPaperSize, "2048x");
         EXPECT_EQ(j.DocumentResolution, "204x196");
         EXPECT_FALSE(j.UseCIEColor);
       },
       [](QDialog& d) { EXPECT_EQ(Combo(d, "ComboBox6")->currentIndex(), 1); }},
      {"TPostScriptSettingsDLG", "PostScript", [](config::JobOptions& j) { j.LanguageLevel = "2.5"; },
       [](QDialog& d) {
         // There is no button for "2.5"; it is shown as level 2, and RadioButton3 is the one
         // captioned "2".
         EXPECT_TRUE(C<QRadioButton>(d, "RadioButton3")->isChecked());
         Combo(d, "ComboBox1")->setCurrentText("450");
         Press(d, "RadioButton2");
         Press(d, "BitBtn1");
       },
       [](const config::JobOptions& j) {
         EXPECT_EQ(j.DocumentResolution, "450");
         // The half level is replaced because another button was pressed before OK.
         EXPECT_EQ(j.LanguageLevel, "1.5");
       },
       [](QDialog& d) { EXPECT_TRUE(C<QRadioButton>(d, "RadioButton2")->isChecked()); }},
      {"TPDFAsettingsDLG", "PDF/A", [](config::JobOptions& j) { j.OutputIntent = "FOGRA27"; },
       [](QDialog& d) {
         EXPECT_EQ(Combo(d, "ComboBox1")->currentIndex(), 2);
         Combo(d, "ComboBox1")->setCurrentIndex(3);
         // The row was set without the signal of a user's choice, so the description has to follow
         // each change of the current row.
         EXPECT_EQ(C<QPlainTextEdit>(d, "Memo1")->toPlainText().toStdString(), kOutputIntents[3].Description);
         Edit(d, "TntEdit3")->setText("Quarterly");
         Press(d, "CheckBox2");
         Press(d, "BitBtn1");
       },
       [](const config::JobOptions& j) {
         EXPECT_EQ(j.OutputIntent, "swop");
         EXPECT_EQ(j.Subject, "Quarterly");
         EXPECT_TRUE(j.CenterWindow);
         EXPECT_TRUE(j.JobType.Text().empty());  // the format stays the folder editor's
       },
       [](QDialog& d) { EXPECT_EQ(Combo(d, "ComboBox1")->currentIndex(), 3); }},
      {"TPrinterSettingsFrm", "PRINTER", [](config::JobOptions& j) { j.PrintColors = 5; },
       [](QDialog& d) {
         // The record opens on print engine 0, which has no settings of its own. Choosing row 1
         // below enables the button, and without that step the later press would do nothing.
         EXPECT_FALSE(C<QPushButton>(d, "BitBtn5")->isEnabled());
         Combo(d, "ComboBox1")->setCurrentIndex(1);
         Press(d, "CheckBox1");
         // The inner script must exist before the button that opens the second form is pressed, as
         // that press returns only after the second form has closed.
         Scripted bitmap([](QDialog& b) {
           EXPECT_TRUE(C<QRadioButton>(b, "RadioButton1")->isChecked());  // 5 shows black and white
           Press(b, "RadioButton2");
           Press(b, "CheckBox1");
           Press(b, "BitBtn1");
         });
         Press(d, "BitBtn5");
         Press(d, "BitBtn2");
       },
       [](const config::JobOptions& j) {
         EXPECT_EQ(j.PrintEngine, 1);
         EXPECT_TRUE(j.MultiThreadedPrinting);
         // The bitmap form's choice reaches the record through the printer form's own OK. The
         // Cancel test shows that it is lost when the printer form is cancelled.
         EXPECT_EQ(j.PrintColors, 1);
         EXPECT_TRUE(j.ShrinkToFit);
       },
       [](QDialog& d) { EXPECT_TRUE(C<QPushButton>(d, "BitBtn5")->isEnabled()); }},
      {"TFaxSettingsFrm", "SEND VIA FAX", [](config::JobOptions& j) { j.CoverPage = "gone"; },
       [](QDialog& d) {
         QComboBox* covers = Combo(d, "TntComboBox1");
         ASSERT_EQ(covers->count(), 3);
         EXPECT_EQ(covers->itemText(1), "generic");
         EXPECT_EQ(covers->itemText(2), "urgent");
         // The record names a cover page "gone" that has no file, so the list falls back to its
         // first row, and the button to configure a cover is disabled with it.
         EXPECT_EQ(covers->currentText(), "(None)");
         EXPECT_FALSE(C<QPushButton>(d, "BitBtn4")->isEnabled());
         Edit(d, "Edit2")->setText("faxhost");
         Edit(d, "Edit1")->setText("+1 555 0100");
         Edit(d, "TntEdit1")->setText("Bob");
         Edit(d, "TntEdit2")->setText("Office");
         covers->setCurrentIndex(2);
         Combo(d, "ComboBox1")->setCurrentIndex(6);
         Press(d, "BitBtn1");
       },
       [](const config::JobOptions& j) {
         EXPECT_EQ(j.FaxServer, "faxhost");
         EXPECT_EQ(j.FaxNumber, "+1 555 0100");
         EXPECT_EQ(j.RecipientName, "Bob");
         EXPECT_EQ(j.TSID, "Office");
         EXPECT_EQ(j.CoverPage, "urgent");
         EXPECT_EQ(j.DitheringMethod, 6);
         // The script sets no resolution; the fax form stores this one by itself.
         EXPECT_EQ(j.DocumentResolution, "204x196");
       },
       [](QDialog& d) {
         EXPECT_EQ(Combo(d, "TntComboBox1")->currentText(), "urgent");
         EXPECT_TRUE(C<QPushButton>(d, "BitBtn4")->isEnabled());
       }},
      {"TPaperDLG", "TIFF", [](config::JobOptions& j) { j.DocumentResolution = "200x100"; },
       [](QDialog& d) {
         Pick(d, "ComboBox1", Combo(d, "ComboBox1")->findText("A4"));
         Press(d, "CheckBox1");
         Press(d, "CheckBox3");
         Combo(d, "ComboBox3")->setCurrentIndex(5);
         Press(d, "OKBtn");
       },
       [](const config::JobOptions& j) {
         EXPECT_EQ(j.PaperFormName, "A4");
         // Points are turned into pixels separately for each axis and the fraction is dropped. At
         // 200x100 dpi the A4 width is 595 * 200 / 72 = 1652.8, stored as 1652, and the height is
         // 842 * 100 / 72 = 1169.4, stored as 1169.
         EXPECT_EQ(j.DocumentPaperSize, "1652x1169");
         EXPECT_TRUE(j.ScalePage);
         EXPECT_TRUE(j.ScaleIfLarger);
         EXPECT_EQ(j.PlaceContentIn, 5);
       },
       [](QDialog& d) {
         EXPECT_EQ(Combo(d, "ComboBox1")->currentText(), "A4");
         EXPECT_TRUE(C<QCheckBox>(d, "CheckBox3")->isChecked());
       }},
      {"TVRBitmapFRM", "PRINTER", [](config::JobOptions& j) { j.ShrinkToFit = true; },
       [](QDialog& d) {
         Press(d, "RadioButton3");
         // The record starts with ShrinkToFit on, so this press takes it off.
         Press(d, "CheckBox1");
         Press(d, "BitBtn1");
       },
       [](const config::JobOptions& j) {
         // Opened on its own, the bitmap form stores straight into the record, with no printer
         // form in between.
         EXPECT_EQ(j.PrintColors, 2);
         EXPECT_FALSE(j.ShrinkToFit);
       },
       [](QDialog& d) { EXPECT_TRUE(C<QRadioButton>(d, "RadioButton3")->isChecked()); }},
      {"TCoverPageFrm", "SEND VIA FAX", nullptr,
       [](QDialog& d) {
         Edit(d, "TntEdit6")->setText("Offer");
         C<QPlainTextEdit>(d, "TntMemo2")->setPlainText("Line 1\nLine 2");
         Edit(d, "TntEdit5")->setText("Sales");
         Edit(d, "Edit5")->setText("B-17");
         C<QPlainTextEdit>(d, "TntMemo1")->setPlainText("1 Main St\nSpringfield");
         Press(d, "BitBtn1");
       },
       [](const config::JobOptions& j) {
         EXPECT_EQ(j.CoverPageSubject, "Offer");
         // Notes and address are multi-line text kept in attributes too, so their line breaks have
         // to come back from the file unchanged.
         EXPECT_EQ(j.CoverPageNotes, "Line 1\nLine 2");
         EXPECT_EQ(j.CoverDepartment, "Sales");
         EXPECT_EQ(j.CoverBillingCode, "B-17");
         EXPECT_EQ(j.CoverAddress, "1 Main St\nSpringfield");
       },
       [](QDialog& d) { EXPECT_EQ(Edit(d, "Edit5")->text(), "B-17"); }},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(std::string(c.form) + " " + c.format);
    config::JobOptions job;
    job.InputFolder = dir_ / "in/";
    if (c.before) c.before(job);
    // A true result shows that OK was accepted. A refused OK would leave the form open, and the
    // checks that follow would have nothing to look at.
    ASSERT_TRUE(Open(c.form, job, c.format, c.edit));
    c.stored(job);
    const std::string file = dir_ / "folder.cfg";
    config::WriteFolderConfig(file, job);
    // A fresh record for each case: a field the file does not carry would show its default here
    // and fail the second check.
    config::JobOptions back;
    config::ReadFolderConfig(file, back);
    c.stored(back);
    // The second opening ends with Cancel, so false is the right result.
    EXPECT_FALSE(Open(c.form, back, c.format, [&](QDialog& d) {
      c.shown(d);
      d.reject();
    }));
  }
}

// An intent the list does not know opens on sRGB and is stored as "srgb".
TEST_F(OutputForms, UnknownIntentBecomesSrgb) {
  config::JobOptions job;
  job.OutputIntent = "mystery";
  ASSERT_TRUE(Open("TPDFAsettingsDLG", job, "PDF/A", [](QDialog& d) {
    EXPECT_EQ(Combo(d, "ComboBox1")->currentText(), "sRGB");
    // The memo shows the description's CR LF as one line break.
    EXPECT_EQ(C<QPlainTextEdit>(d, "Memo1")->toPlainText(),
              QString::fromUtf8(kOutputIntents[0].Description).replace("\r\n", "\n"));
    Press(d, "BitBtn1");
  }));
  EXPECT_EQ(job.OutputIntent, "srgb");
}

// ---- Cancel ----
// The folder file attributes in which one record's file differs from
// another's.
std::map<std::string, std::string> SavedChanges(const config::JobOptions& from, const config::JobOptions& to,
                                                const std::string& folder) {
  // Both files stay in the folder after the return. The Cancel test reads to.cfg again for its
  // last check.
  config::WriteFolderConfig(folder + "from.cfg", from);
  config::WriteFolderConfig(folder + "to.cfg", to);
  const auto before = tessatest::XmlAttributes(folder + "from.cfg", "/configs/folderConfiguration/CONFIG");
  const auto after = tessatest::XmlAttributes(folder + "to.cfg", "/configs/folderConfiguration/CONFIG");
  // If the path matched no element, both maps would be empty and would look like two equal
  // records. This keeps such a mistake from passing.
  EXPECT_FALSE(after.empty());
  return tessatest::ChangedAttributes(before, after);
}

// What choosing the second preset writes at once into the copy that the
// Cancel test opens with, as its folder file then reads.
const std::map<std::string, std::string> kPresetOneSaved = {
    {"AutoRotatePages", "2"}, {"ColorImageDownsampleType", "2"}, {"ColorImageResolution", "72"},
    {"CompatibilityLevel", "1"}, {"CompressColorImages", "True"}, {"CompressGrayImages", "True"},
    {"CompressMonoImages", "True"}, {"CompressPages", "True"}, {"DocumentResolution", "300"},
    {"DownsampleColorImages", "True"}, {"DownsampleGrayImages", "True"}, {"DownsampleMonoImages", "True"},
    {"EmbedAllFonts", "True"}, {"GrayImageDepth", "-1"}, {"GrayImageDownsampleType", "2"},
    {"GrayImageResolution", "72"}, {"JobOption", "1"}, {"MaxSubsetPct", "100"},
    {"MonoImageDownsampleType", "2"}, {"MonoImageResolution", "300"}, {"OPM", "1"}, {"OffOptimizations", "0"},
    {"ParseDSCComments", "True"}, {"ParseDSCCommentsForDocInfo", "True"}, {"SubsetFonts", "True"},
    {"TransferFunctionInfo", "True"}, {"UseFlateCompression", "True"},
};
// "Defaults..." picks the first preset, turns encryption off and forgets the
// paper size.
const std::map<std::string, std::string> kPresetZeroSaved = {
    {"AutoRotatePages", "2"}, {"ColorImageDownsampleType", "1"}, {"ColorImageResolution", "72"},
    {"CompatibilityLevel", "1"}, {"CompressColorImages", "True"}, {"CompressGrayImages", "True"},
    {"CompressMonoImages", "True"}, {"CompressPages", "True"}, {"DocumentPaperSize", ""},
    {"DocumentResolution", "300"}, {"EmbedAllFonts", "True"}, {"EncryptPDF", "False"}, {"GrayImageDepth", "-1"},
    {"GrayImageDownsampleType", "1"}, {"GrayImageResolution", "72"}, {"JobOption", "0"},
    {"MaxSubsetPct", "100"}, {"MonoImageDownsampleType", "1"}, {"MonoImageResolution", "72"}, {"OPM", "1"},
    {"OffOptimizations", "0"}, {"ParseDSCComments", "True"}, {"ProcessColorModel", "3"},
    {"SubsetFonts", "True"}, {"TransferFunctionInfo", "True"}, {"UseFlateCompression", "True"},
};

// Cancel leaves the copy as it was, but for what some actions write at once.
TEST_F(OutputForms, CancelKeepsTheCopyButTheImmediateWrites) {
  // One action followed by Cancel. With saved empty, the record must equal the starting one after
  // written is applied to it. A null written then means that nothing at all may change.
  struct Case {
    const char* form;
    std::string format;
    std::function<void(QDialog&)> act;  // then Cancel
    std::function<void(config::JobOptions&)> written;  // applied to the copy before: what stays
    // Or, where a preset writes: how the copy's folder file then differs.
    std::map<std::string, std::string> saved = {};
  };
  const std::vector<Case> cases = {
      {"TPdfAdvDLG", "PDF", [](QDialog& d) { Edit(d, "TntEdit1")->setText("lost"); }, nullptr},
      {"TPdfAdvDLG", "PDF",
       [](QDialog& d) {
         Edit(d, "TntEdit1")->setText("replaced by the preset");
         Pick(d, "ComboBox1", 1);
         // The preset refreshes the whole form from the record. The typed title had not reached
         // the record, so the box goes back to "Title".
         EXPECT_EQ(Edit(d, "TntEdit1")->text(), "Title");
       },
       nullptr, kPresetOneSaved},
      {"TPdfAdvDLG", "PDF", [](QDialog& d) { Press(d, "BitBtn1"); },
       nullptr, kPresetZeroSaved},
      // The security form's OK stands when the PDF form is cancelled.
      {"TPdfAdvDLG", "PDF",
       [](QDialog& d) {
         Scripted security([](QDialog& s) {
           Pick(s, "ComboBox3", 4);
           // The owner password and its confirmation are both needed for OK. The open password can
           // stay empty because the box that requires it is not ticked.
           Edit(s, "MaskEdit2")->setText("owner");
           Edit(s, "MaskEdit4")->setText("owner");
           Press(s, "OkBtn");
         });
         Press(d, "SecurityBtn");
         // The box shows 6 while the record holds 5. The box's own value is stored by this form's
         // OK, which never comes here.
         EXPECT_EQ(Combo(d, "CompatibilityBox")->currentIndex(), 6);  // raised for 256-bit AES
       },
       [](config::JobOptions& j) {
         j.EncryptMethod = 4;
         j.CompatibilityLevel = 5;
         j.OwnerPwd = "owner";
         // OK writes a definite 0 for boxes left unticked, so these two fields are listed although
         // the script does not touch them.
         j.ContentCopying = j.ContentAccess = 0;
       }},
      {"TImageDLG", "JPEG",
       [](QDialog& d) {
         Combo(d, "ComboBox1")->setCurrentIndex(2);
         // The colour row chosen just before is lost with Cancel, but the defaults button writes
         // the paper size into the record at once.
         Press(d, "BitBtn1");
       },
       [](config::JobOptions& j) { j.DocumentPaperSize = "Default"; }},
      {"TTiffDLG", "TIFF", [](QDialog& d) { Press(d, "BitBtn1"); },
       [](config::JobOptions& j) { j.DocumentPaperSize = "Default"; }},
      {"TTiffDLG", "TIFF",
       [](QDialog& d) {
         Scripted paper([](QDialog& p) {
           // Row 0 is the "DEFAULT" entry. The paper form's OK writes into the record the TIFF
           // form is working on, so cancelling the TIFF form afterwards does not bring A4 back.
           Pick(p, "ComboBox1", 0);
           Press(p, "OKBtn");
         });
         Press(d, "Button1");
         EXPECT_EQ(C<QLabel>(d, "PageSize")->text(), "Default");
       },
       [](config::JobOptions& j) {
         j.PaperFormName.clear();
         j.DocumentPaperSize = "Default";
         j.ScalePage = j.ScaleIfLarger = false;  // "DEFAULT" takes the scaling off
       }},
      {"TPDFAsettingsDLG", "PDF/A", [](QDialog& d) { Press(d, "BitBtn3"); },
       [](config::JobOptions& j) { j.EncryptPDF = false; }},
      {"TPostScriptSettingsDLG", "EPS", [](QDialog& d) { Press(d, "BitBtn3"); }, nullptr},
      {"TPrinterSettingsFrm", "PRINTER",
       [](QDialog& d) {
         Scripted bitmap([](QDialog& b) {
           Press(b, "RadioButton3");
           Press(b, "BitBtn1");
         });
         // Unlike the paper and security forms, the bitmap form reports back to the printer form
         // without touching the record, so this case expects no change.
         Press(d, "BitBtn5");
       },
       nullptr},
      {"TFaxSettingsFrm", "SEND VIA FAX",
       [](QDialog& d) {
         // A cover page has to be chosen first, since the button that opens the cover form is
         // disabled at "(None)".
         Combo(d, "TntComboBox1")->setCurrentIndex(1);
         Scripted cover([](QDialog& c) {
           Edit(c, "TntEdit1")->setText("Jane Roe");
           Press(c, "BitBtn1");
         });
         Press(d, "BitBtn4");
         // The defaults button neither undoes the name just stored by the cover form nor writes
         // anything itself: the fax number "555" stays in the record.
         Press(d, "BitBtn3");
       },
       [](config::JobOptions& j) { j.CoverFullName = "Jane Roe"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.form) + " " + c.format);
    config::JobOptions job;
    // The JPEG and TIFF forms each get a device of their own format, so no replacement for a
    // foreign device can show up as a change.
    job.ImageDevice = c.format == "JPEG" ? "jpeg" : "tiff24lzw";
    // The starting values are chosen so that a write shows. 2 is neither of the presets tried
    // here, so JobOption appears in both lists of saved changes.
    job.JobOption = 2;
    // Encryption is on so that the defaults of the PDF and PDF/A forms have something to turn off,
    // and so that the security form opens with its lists enabled.
    job.EncryptPDF = true;
    job.Title = "Title";
    job.DocumentPaperSize = "100x100";
    job.PaperFormName = "A4";
    // Paper name, size and both scaling fields are filled so that choosing "DEFAULT" has something
    // to clear.
    job.ScalePage = true;
    job.ScaleIfLarger = true;
    // Engine 1 enables the button for the bitmap form; with engine 0 that case would open nothing.
    job.PrintEngine = 1;
    job.FaxNumber = "555";
    // The expected record is copied before the form opens, because the form changes the original
    // in place.
    config::JobOptions expected = job;
    if (c.written) c.written(expected);
    EXPECT_FALSE(Open(c.form, job, c.format, [&](QDialog& d) {
      c.act(d);
      d.reject();
    }));
    if (c.saved.empty()) {
      EXPECT_TRUE(job == expected);
    } else {
      // The lists name just the attributes that differ from the starting record. A preset value
      // equal to the starting one is absent, so changing a starting value above can add or remove
      // entries.
      EXPECT_EQ(SavedChanges(expected, job, dir_.path()), c.saved);
      // Nor did anything change that the file does not hold.
      config::JobOptions back = expected;
      // The record starts as the expected one and takes from the file what the file holds. If it
      // then equals the job, every field outside the file still has its starting value.
      config::ReadFolderConfig(dir_.path() + "to.cfg", back);
      EXPECT_TRUE(back == job);
    }
  }
}

// ---- refused input ----
TEST_F(OutputForms, SecurityChecksRefuseAndKeepTheFormOpen) {
  // Each case fills the four password boxes so that exactly one check refuses them, then expects
  // one message, the form still open and the record untouched.
  struct Case {
    const char *open, *openConfirm, *owner, *ownerConfirm;
    std::string message;
    const char* focus;
  };
  const std::string mismatch = "Confirmation password does not match! Please start over and enter the password again.";
  // A password of blanks counts as missing even when its confirmation matches. In the last two
  // rows nothing is missing, so the comparison with the confirmation is what refuses.
  const Case cases[] = {
      {"a", "a", "  ", "  ", "Please enter the \"Change permissions password\"!", "MaskEdit2"},
      {" ", " ", "o", "o", "Please enter the \"Document Open password\"!", "MaskEdit1"},
      {"a", "b", "o", "o", mismatch, "MaskEdit1"},
      {"a", "a", "o", "p", mismatch, "MaskEdit2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The prompter lives as long as the test, so its calls are cleared for each case to make the
    // count of one below hold.
    prompter_.Calls.clear();
    config::JobOptions job;
    const config::JobOptions before = job;
    EXPECT_FALSE(Open("TSecurityDLG", job, "PDF", [&](QDialog& d) {
      Press(d, "CheckBox1");
      // This box asks for an open password; without it the cases about the first pair would not
      // apply.
      Press(d, "CheckBox6");
      Edit(d, "MaskEdit1")->setText(c.open);
      Edit(d, "MaskEdit3")->setText(c.openConfirm);
      Edit(d, "MaskEdit2")->setText(c.owner);
      Edit(d, "MaskEdit4")->setText(c.ownerConfirm);
      Press(d, "OkBtn");
      EXPECT_TRUE(d.isVisible());
      // An inactive window may leave no widget with the focus. The expected name is then put in
      // its place, so the focus is compared only where there is one.
      EXPECT_EQ(QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : c.focus,
                c.focus);
      if (c.message == mismatch) {
        // After a mismatch the box is emptied, as the message asks for the password to be entered
        // again. For a missing password this is not checked.
        EXPECT_TRUE(Edit(d, c.focus)->text().isEmpty());
      }
      d.reject();
    }));
    ASSERT_EQ(prompter_.Calls.size(), 1u);
    EXPECT_EQ(prompter_.Calls[0].caption, "Error");
    EXPECT_EQ(prompter_.Calls[0].text, c.message);
    EXPECT_TRUE(job == before);
  }
}

// The unit is stored as 3 beforehand and changed to 1 in the form. Since OK is refused, the
// registry must still say 3 and the record must be unchanged.
TEST_F(OutputForms, PageSizeRefusesEmptySizesAndLeavesTheUnitAlone) {
  platform::registry::TRegistry(platform::registry::Hive::CurrentUser).WriteInteger(kKey, "units", 3);
  for (const char* empty : {"Edit1", "Edit2"}) {
    prompter_.Calls.clear();
    config::JobOptions job;
    job.DocumentPaperSize = "1000x500";
    const config::JobOptions before = job;
    EXPECT_FALSE(Open("TPDFPageSizeDLG", job, "PDF", [&](QDialog& d) {
      // A size without a paper name opens as a custom size, which makes the two size boxes the
      // ones that count.
      EXPECT_TRUE(C<QRadioButton>(d, "RadioButton2")->isChecked());
      Pick(d, "ComboBox3", 1);
      // Blanks count as empty here as well.
      Edit(d, empty)->setText("  ");
      Press(d, "BitBtn1");
      EXPECT_TRUE(d.isVisible());
      d.reject();
    }));
    ASSERT_EQ(prompter_.Calls.size(), 1u);
    EXPECT_EQ(prompter_.Calls[0].caption, "Error");
    EXPECT_EQ(prompter_.Calls[0].text,
              std::string(empty) == "Edit1" ? "Please enter the page width!" : "Please enter the page height!");
    EXPECT_TRUE(job == before);
    EXPECT_EQ(Units(), 3);
  }
}

// ---- the numbers ----
TEST(OutputNumbers, ClampsAndUnits) {
  // A number out of range becomes the default, not the nearest limit: "50" with 72 to 2400 gives
  // 300, and "-5" with 0 to 100 gives 100 rather than 0. Both limits themselves are accepted, and
  // text that is no number also gives the default.
  const struct {
    const char* typed;
    int min, max, def;
    const char* stored;
  } clamps[] = {
      {"50", 72, 2400, 300, "300"}, {"abc", 72, 2400, 300, "300"}, {"2401", 72, 2400, 300, "300"},
      {"72", 72, 2400, 300, "72"},  {"2400", 72, 2400, 300, "2400"}, {"10", 10, 2400, 300, "10"},
      {"9", 10, 2400, 300, "300"},  {"0", 0, 100, 100, "0"},          {"101", 0, 100, 100, "100"},
      {"-5", 0, 100, 100, "100"},
  };
  for (const auto& c : clamps) EXPECT_EQ(ClampedNumberText(c.typed, c.min, c.max, c.def), c.stored) << c.typed;
  // Unit 1 is inches at 72 points each, rounded to two decimals: 1000 / 72 = 13.888, shown as
  // 13.89.
  EXPECT_EQ(PointsAsUnitText(1000, 1), "13.89");
  EXPECT_EQ(PointsAsUnitText(500, 1), "6.94");
  // Unit 3 is millimetres: 3456 / 72 = 48 inches, and 48 * 25.4 = 1219.20.
  EXPECT_EQ(PointsAsUnitText(3456, 3), "1219.20");
  EXPECT_EQ(PointsAsUnitText(4320, 3), "1524.00");
  // Unit 0 is points, written without decimals.
  EXPECT_EQ(PointsAsUnitText(612, 0), "612");
  // The way back: 48 * 72 = 3456. The last argument is used when the text is no number, as the
  // third of these checks shows.
  EXPECT_EQ(UnitTextToPoints("48", 1, 612), 3456);
  EXPECT_EQ(UnitTextToPoints("1524.00", 3, 792), 4320);
  EXPECT_EQ(UnitTextToPoints("x", 1, 792), 792);
}

TEST(OutputNumbers, PaperPixelsAndDeviceTables) {
  // A4 at 300 dpi gives 595 * 300 / 72 = 2479.2 and 842 * 300 / 72 = 3508.3, both cut to whole
  // pixels. A single number serves both axes, and a resolution that cannot be read leaves the size
  // in points, as at 72 dpi.
  const struct {
    const char* paper;
    const char* resolution;
    const char* size;
  } pages[] = {{"A4", "300x300", "2479x3508"}, {"A4", "200x100", "1652x1169"}, {"LETTER", "300", "2550x3300"},
               {"a4", "300", "keep"},          {"A4", "abc", "595x842"}};
  for (const auto& p : pages) {
    config::JobOptions j;
    j.PaperFormName = p.paper;
    j.DocumentResolution = p.resolution;
    // A marker value: the paper name is matched with its case, so "a4" is unknown and the size
    // must be left exactly as it was.
    j.DocumentPaperSize = "keep";
    ApplyPaperPixels(j);
    EXPECT_EQ(j.DocumentPaperSize, p.size) << p.paper << " " << p.resolution;
  }
  const struct {
    const char* device;
    int color, compression;
  } tiffs[] = {{"tiffpack", 3, 5}, {"tiffg32d", 3, 3}, {"tiff32zip", 1, 2}, {"tiffgraylzw", 2, 1}, {"tiffg4", 3, 0}};
  for (const auto& t : tiffs) {
    // Starting from -1, a value the lookup failed to set cannot pass for row 0, which is a valid
    // compression row.
    int color = -1, compression = -1;
    ASSERT_TRUE(FindTiffDevice(t.device, color, compression)) << t.device;
    EXPECT_EQ(color, t.color) << t.device;
    EXPECT_EQ(compression, t.compression) << t.device;
    // The two functions must undo each other, since the TIFF form turns a device into two rows on
    // opening and back into a name on OK.
    EXPECT_EQ(TiffDevice(color, compression), t.device);
  }
  int color, compression;
  EXPECT_FALSE(FindTiffDevice("png256", color, compression));
  // Wrapping the expected text in a string compares the contents rather than two pointers.
  EXPECT_EQ(FamilyOfDevice("png256")->Format, std::string("PNG"));
  EXPECT_EQ(FamilyOfDevice("psdcmyk")->Format, std::string("PSD"));
  // The TIFF devices are not in the family table; they are handled by FindTiffDevice, so callers
  // have to expect null.
  EXPECT_EQ(FamilyOfDevice("tiffg4"), nullptr);
  // A device that suits the format is kept, and a foreign or empty one is replaced by that
  // format's default. The fax format has its own default, tiffg4, but keeps tiffpack. PDF has no
  // devices here, so even "jpeg" stays.
  const struct {
    const char *format, *device, *ensured;
  } ensure[] = {{"JPEG", "png16m", "jpeg"},      {"PNG", "pngmono", "pngmono"}, {"PCL-XL", "", "pxlcolor"},
                {"TIFF", "jpeg", "tiff24lzw"},   {"TIFF (FAX optimized)", "", "tiffg4"},
                {"TIFF (FAX optimized)", "tiffpack", "tiffpack"}, {"PDF", "jpeg", "jpeg"}};
  for (const auto& e : ensure) {
    config::JobOptions j;
    j.ImageDevice = e.device;
    EnsureFamilyDevice(e.format, j);
    EXPECT_EQ(j.ImageDevice, e.ensured) << e.format << " " << e.device;
  }
  EXPECT_EQ(OutputIntentRow("FOGRA27"), 2);
  // Row 0 is the fallback, which is what makes an unknown intent open as sRGB.
  EXPECT_EQ(OutputIntentRow("unknown"), 0);
  // Level 2.5 is shown as 2, while 1.5 has a button of its own and is shown unchanged.
  EXPECT_EQ(ShownLanguageLevel("2.5"), "2");
  EXPECT_EQ(ShownLanguageLevel("1.5"), "1.5");
}

// The paper form at 300 dpi: A4 in pixels; 48 by 60 inches through
// millimetres; a width of 0 with no height is no size at all.
TEST_F(OutputForms, PaperFormSizesInPixels) {
  config::JobOptions job;
  job.DocumentResolution = "300x300";
  ASSERT_TRUE(Open("TPaperDLG", job, "TIFF", [](QDialog& d) {
    Pick(d, "ComboBox1", Combo(d, "ComboBox1")->findText("A4"));
    EXPECT_EQ(Edit(d, "Edit1")->text(), "2479");
    EXPECT_EQ(Edit(d, "Edit2")->text(), "3508");
    Press(d, "OKBtn");
  }));
  EXPECT_EQ(job.DocumentPaperSize, "2479x3508");
  EXPECT_EQ(job.PaperFormName, "A4");
  // The form is opened again on the record that now holds A4, so that typing a size can be seen to
  // replace a named paper.
  ASSERT_TRUE(Open("TPaperDLG", job, "TIFF", [](QDialog& d) {
    // This goes through Type because typing is what turns the paper list to "CUSTOM".
    Type(d, "Edit1", "0");
    Edit(d, "Edit2")->clear();
    EXPECT_EQ(Combo(d, "ComboBox1")->currentText(), "CUSTOM");
    Press(d, "OKBtn");
  }));
  // The paper form writes the word "Default" for no size, whereas the PDF page size form stores an
  // empty text, as the end of this test shows.
  EXPECT_EQ(job.DocumentPaperSize, "Default");
  EXPECT_EQ(job.PaperFormName, "");

  platform::registry::TRegistry(platform::registry::Hive::CurrentUser).WriteInteger(kKey, "units", 1);
  config::JobOptions pdf;
  ASSERT_TRUE(Open("TPDFPageSizeDLG", pdf, "PDF", [](QDialog& d) {
    EXPECT_TRUE(C<QRadioButton>(d, "RadioButton1")->isChecked());
    // Entering a size box chooses the custom size.
    d.activateWindow();
    // A widget receives the focus only in an active window, so the test waits here before moving
    // it.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
    Edit(d, "Edit1")->setFocus();
    // Pending events are handled so that the form has reacted to the focus before the radio button
    // is checked.
    QApplication::processEvents();
    EXPECT_TRUE(C<QRadioButton>(d, "RadioButton2")->isChecked());
    Type(d, "Edit1", "48");
    Type(d, "Edit2", "60");
    // Changing the unit converts what is in the boxes: 48 inches become 1219.20 mm and 60 inches
    // become 1524.00 mm.
    Pick(d, "ComboBox3", 3);
    EXPECT_EQ(Edit(d, "Edit1")->text(), "1219.20");
    EXPECT_EQ(Edit(d, "Edit2")->text(), "1524.00");
    EXPECT_EQ(C<QLabel>(d, "Label2")->text(), "(millimeters)");
    Press(d, "BitBtn1");
  }));
  // The size is stored in points whatever the unit: 1219.20 / 25.4 * 72 = 3456 and 1524.00 / 25.4
  // * 72 = 4320.
  EXPECT_EQ(pdf.DocumentPaperSize, "3456x4320");
  EXPECT_EQ(pdf.PaperFormName, "");
  // An accepted OK also stores the unit, the counterpart of the refused OK that leaves it alone.
  EXPECT_EQ(Units(), 3);
  pdf.DocumentPaperSize = "1000x500";
  // The OK above left millimetres in the registry, so inches are set again for the figures
  // expected next.
  platform::registry::TRegistry(platform::registry::Hive::CurrentUser).WriteInteger(kKey, "units", 1);
  EXPECT_FALSE(Open("TPDFPageSizeDLG", pdf, "PDF", [](QDialog& d) {
    EXPECT_EQ(Edit(d, "Edit1")->text(), "13.89");
    EXPECT_EQ(Edit(d, "Edit2")->text(), "6.94");
    d.reject();
  }));
  ASSERT_TRUE(Open("TPDFPageSizeDLG", pdf, "PDF", [](QDialog& d) {
    // Defaults alone would be dropped on Cancel or be hard to tell from it, so OK follows and the
    // stored values are checked.
    Press(d, "BitBtn3");
    Press(d, "BitBtn1");
  }));
  EXPECT_EQ(pdf.DocumentPaperSize, "");
  EXPECT_EQ(pdf.PlaceContentIn, 2);
}

// The open PDF form's level rises with the security level; old levels
// turn AES into 128-bit RC4.
TEST_F(OutputForms, CompatibilityFollowsTheEncryption) {
  config::JobOptions job;
  job.EncryptPDF = true;
  job.EncryptMethod = 3;
  job.CompatibilityLevel = 4;
  ASSERT_TRUE(Open("TPdfAdvDLG", job, "PDF", [](QDialog& d) {
    // The level is lowered from 4 to 1 while method 3 is in force. On OK the method drops to 2,
    // which the security form names "128-bit RC4".
    Combo(d, "CompatibilityBox")->setCurrentIndex(1);
    Press(d, "OKBtn");
  }));
  EXPECT_EQ(job.EncryptMethod, 2);
  EXPECT_EQ(job.CompatibilityLevel, 1);
  // The record now holds level 1 with method 4. Confirmed without touching the level, the form
  // must leave the method alone.
  job.EncryptMethod = 4;
  ASSERT_TRUE(Open("TPdfAdvDLG", job, "PDF", [](QDialog& d) { Press(d, "OKBtn"); }));
  EXPECT_EQ(job.EncryptMethod, 4);
  // Unticking encryption keeps the passwords and permissions.
  job.OwnerPwd = "owner";
  // Set before encryption is turned off, to show that the permissions are kept and not reset.
  job.NotPrint = true;
  ASSERT_TRUE(Open("TSecurityDLG", job, "PDF", [](QDialog& d) {
    Press(d, "CheckBox1");
    EXPECT_FALSE(Combo(d, "ComboBox3")->isEnabled());
    Press(d, "OkBtn");
  }));
  EXPECT_FALSE(job.EncryptPDF);
  EXPECT_EQ(job.OwnerPwd, "owner");
  EXPECT_TRUE(job.NotPrint);
  // Switched on at the 40-bit level the four boxes can be changed.
  ASSERT_TRUE(Open("TSecurityDLG", job, "PDF", [](QDialog& d) {
    Press(d, "CheckBox1");
    Pick(d, "ComboBox3", 0);
    // Visibility is asked relative to the form, so the answer depends on what the form has hidden
    // itself. At the 40-bit level the group of four boxes replaces the lists used by the stronger
    // levels.
    EXPECT_TRUE(C<QGroupBox>(d, "GroupBox2")->isVisibleTo(&d));
    EXPECT_FALSE(Combo(d, "ComboBox2")->isVisibleTo(&d));
    // A press toggles: the print ban kept from the step above goes off and the copy ban goes on.
    Press(d, "CheckBox2");
    Press(d, "CheckBox4");
    Press(d, "OkBtn");
  }));
  EXPECT_TRUE(job.EncryptPDF);
  EXPECT_EQ(job.EncryptMethod, 0);
  EXPECT_TRUE(job.NotCopy);
  EXPECT_FALSE(job.NotPrint);
}

TEST_F(OutputForms, PrinterPagesOpenThroughTheDesktopOrTheDialogSaysWhyNot) {
  // The current spooler is shared by the whole program, so the one in place before is kept and put
  // back at the end of the test.
  auto previous = platform::spooler::SetCurrent(
      platform::spooler::MakeMemorySpooler(dir_ / "configs", {{"Varnel Converter", "drv:///sample.drv/generic.ppd"}}));
  // CreatePrinter returns 0 on success. The printer must exist, as the first case is the one that
  // finds it.
  ASSERT_EQ(platform::spooler::Current()->CreatePrinter("Office", std::string(platform::spooler::kNullPort),
                                                        "Varnel Converter"),
            0);
  // One printer name and what pressing the configure button leads to: either an address is opened
  // or a message is shown, never both.
  struct Case {
    const char* printer;
    const char* opened;  // the address handed to the desktop, "" none
    const char* said;    // the start of what the dialog says, "" nothing
  } cases[] = {
      {"Office", "http://localhost:631/printers/Office", ""},
      {"Nowhere", "", "The printer \"Nowhere\" does not exist on the print server."},
      {"", "", "No printer is chosen"},
  };
  for (const Case& c : cases) {
    prompter_.Calls.clear();
    config::JobOptions job;
    job.UsePrinter = c.printer;
    EXPECT_FALSE(Open("TPrinterSettingsFrm", job, "PRINTER", [](QDialog& d) {
      Press(d, "BitBtn3");
      d.reject();
    }));
    // The prompter records addresses and messages in one list, so they are separated here and each
    // kind is compared on its own.
    std::vector<std::string> opened, said;
    for (const auto& call : prompter_.Calls) {
      if (call.what == "OpenAddress") opened.push_back(call.text);
      if (call.what == "Message") said.push_back(call.caption + ": " + call.text);
    }
    // Comparing whole lists also catches an address opened twice, or one opened for a printer that
    // does not exist.
    EXPECT_EQ(opened, *c.opened ? std::vector<std::string>{c.opened} : std::vector<std::string>{}) << c.printer;
    if (*c.said) {
      ASSERT_EQ(said.size(), 1u) << c.printer;
      // Searching backwards from position 0 can match only at the start, so this tests a prefix
      // and leaves the rest of the message open.
      EXPECT_EQ(said[0].rfind(std::string("Printer Settings: ") + c.said, 0), 0u) << said[0];
    } else {
      EXPECT_TRUE(said.empty()) << c.printer;
    }
  }
  // Put back while the temporary folder still exists, since the memory spooler was given a path
  // inside it.
  platform::spooler::SetCurrent(previous);
}

}  // namespace
}  // namespace dialogs

// The signature appearance editor and what its previews run: the signing
// tool (a recording double) or the product's automation object, the toolkit
// for pictures and blank pages, Ghostscript for the thumbnail.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include "converter/config/SignSettings.h"
#include "converter/dialogs/AppearanceEditor.h"
#include "converter/dialogs/SignAppearance.h"
#include "converter/dialogs/tests/DialogsFixture.h"
#include "platform/automation.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "tests/fakes/ScriptedAutomation.h"
#include "tests/support/FakeLog.h"
#include "tests/support/QtTestSupport.h"

namespace dialogs {
namespace {

using dialogstest::Click;
using Words = std::vector<std::string>;
namespace automation = platform::automation;

// Runs the signature appearance code against a private installation root. SetUp names a signing
// tool folder but leaves the tool out; InstallTool links a recording double there, and its log,
// read back through ToolCalls, shows the words, environment and folder it was started with. A test
// that never installs the tool reaches the automation object instead. Signing supplies one
// filled-in settings record that the tests vary, and the TForm2 tests use the form directly or
// through scripts queued for OpenForm. The double finds its script through an environment variable
// held for the fixture's lifetime.
class Appearance : public dialogstest::Installation {
protected:
  // The order matters: the base class creates the installation first, and the registry value must
  // be written before LoadProgramPaths is called.
  void SetUp() override {
    dialogstest::Installation::SetUp();
    platform::registry::TRegistry hklm(platform::registry::Hive::LocalMachine);
    ASSERT_TRUE(hklm.WriteString("SOFTWARE\\VarnelPDF\\Sealmark", "PATH", root.path + "seal"));
    config::LoadProgramPaths();
    std::filesystem::create_symlink(TESSA_VRIMG_PROGRAM, root.path + "modules/vrimg");
    // copy_file throws when the target exists, so this relies on the base SetUp leaving no default
    // picture behind.
    std::filesystem::copy_file(Picture("xc:blue", "24x12"), config::DefaultSignaturePicture());
  }

  // The signing tool, recording its calls; `actions` follow the log line.
  void InstallTool(const std::string& actions = "") {
    const std::string tool = root.path + "seal/cmdLine/sealcli";
    std::filesystem::create_directories(root.path + "seal/cmdLine");
    // The link is made once only, because create_symlink throws on an existing name and tests call
    // InstallTool again to change the tool's behaviour.
    if (!std::filesystem::is_symlink(tool)) std::filesystem::create_symlink(TESSA_FAKE_PROGRAM, tool);
    // The whole script is rewritten on each call, so new actions replace the old ones. The log
    // file is left alone and keeps earlier calls until a test removes it. The env line makes the
    // double record that variable with the call.
    kerneltest::WriteAll(script_, "[sealcli]\nlog=" + log_ + "\nenv=SEALCLI_CERTPWD\n" + actions + "\n");
  }
  std::vector<tessatest::FakeCall> ToolCalls() const { return tessatest::ReadFakeLog(log_); }

  // A picture made by ImageMagick.
  std::string Picture(const std::string& what, const std::string& size) {
    // The counter gives each picture its own file; SetUp already takes pic-1.png.
    const std::string file = root.path + "pic-" + std::to_string(++pictures_) + ".png";
    const auto r = tessatest::Run({"/usr/bin/convert", "-size", size, what, file});
    // EXPECT and not ASSERT, since ASSERT needs a function that returns void; a failed conversion
    // still returns the file name.
    EXPECT_EQ(r.code, 0) << r.output;
    return file;
  }

  // Builds settings in which every shown field is on and the numbers differ from each other where
  // that helps to spot a swapped field. The appearance name decides between a visible and an
  // invisible signature, so callers pass it in.
  static config::TSignSettings Signing(const std::string& appearance) {
    config::TSignSettings s;
    s.AppearanceText = appearance;
    config::TSIGNparams& p = s.SignParams;
    p.CertificateSubject = "Jo Smith";
    p.CertificatePassword = "s3cret";
    p.Location = "Rome";
    p.Reason = "I am the author of this document";
    p.CertifySignature = true;  // a preview is never certified
    p.PlaceOnPage = 4;          // nor placed beyond its one page
    p.X = 10.5f;
    p.Y = 20;
    p.Width = 288;
    p.Height = 76;
    p.ViewType = 2;
    p.TextAlign = 1;
    p.SignerNameAlign = 2;
    // Red sits in the low byte here, while the tool and the automation object expect it first:
    // 0x0000FF must reach them as #FF0000.
    p.TextColor = 0x0000FF;  // red
    p.PictureScaleKeepRatio = true;
    p.ShowText = p.ShowPicture = p.ShowSignerName = p.ShowName = p.ShowLocation = p.ShowReason = p.ShowDate =
        p.ShowDistinguishedName = p.ShowLabels = true;
    return s;
  }

  // Declaration order counts: scriptEnv_ is initialised from script_, so script_ has to stay above
  // it. Both paths need root, which the base class has already constructed.
  std::string script_ = root.path + "fake.ini";
  std::string log_ = root.path + "calls.log";
  tessatest::ScopedEnv scriptEnv_{"TESSAFAKE_SCRIPT", script_};
  int pictures_ = 0;
};

// The words each kind of appearance gives the signing tool.
TEST_F(Appearance, ToolGetsTheAppearanceWords) {
  InstallTool();
  const std::string picture = config::DefaultSignaturePicture();
  // These words open the call in each case, visible or not. The page is 1 although Signing asks
  // for page 4, and nothing here mentions certifying.
  const Words head = {"-certsubject", "Jo Smith", "-location", "Rome", "-reason", "I am the author of this document",
                      "-signpage", "1"};
  // The whole argument list is compared, so order and number format count too: 10.5 keeps its
  // fraction while 20 and 288 are written without one.
  const Words visibleTail = {"-x", "10.5", "-y", "20", "-width", "288", "-height", "76", "-units", "0",
                             "-viewtype", "2", "-image", picture, "-textboxpos", "1", "-textcolor", "#FF0000",
                             "-signernamealign", "2", "-picturescalekeepratio", "True"};
  struct Case {
    const char* what;
    config::TSignSettings settings;
    Words tail;
  };
  config::TSignSettings visible = Signing("Mine");
  visible.SignParams.Picture = picture;
  config::TSignSettings hidden = visible;
  config::TSIGNparams& h = hidden.SignParams;
  // Each field switched off adds one -hide word after the visible ones. ShowText and ShowPicture
  // stay on, so the picture words remain.
  h.ShowName = h.ShowLabels = h.ShowLocation = h.ShowReason = h.ShowDate = h.ShowDistinguishedName =
      h.ShowSignerName = false;
  // The quotes check that the text reaches the tool as one argument with its characters unchanged.
  h.CustomText = "Approved \"as is\"";
  Words hiddenTail = visibleTail;
  hiddenTail.insert(hiddenTail.end(), {"-hidename", "-hidelabels", "-hidelocation", "-hidereason", "-hidedate",
                                       "-hidedistname", "-hidesignername", "-customtext", "Approved \"as is\""});
  config::TSignSettings noPicture = visible;
  noPicture.SignParams.ShowPicture = false;  // the picture is named only when shown
  Words noPictureTail = visibleTail;
  // Positions 12 and 13 are "-image" and its file, after six pairs from -x to -viewtype. Adding a
  // word before them in visibleTail means moving these indexes. The view type stays 2 even without
  // a picture.
  noPictureTail.erase(noPictureTail.begin() + 12, noPictureTail.begin() + 14);
  const Case cases[] = {{"invisible, any case", Signing("INVISIBLE"), {"-invisible"}},
                        {"visible", visible, visibleTail},
                        {"hidden fields and custom text", hidden, hiddenTail},
                        {"no picture shown", noPicture, noPictureTail}};
  for (const Case& c : cases) {
    // Removing the log first lets the count below see this case's call alone.
    std::filesystem::remove(log_);
    const std::string pdf = root.path + "blank.pdf";
    EXPECT_EQ(SignWithAppearance(pdf, c.settings), 0) << c.what;
    const auto calls = ToolCalls();
    ASSERT_EQ(calls.size(), 1u) << c.what;
    Words expected = {pdf};
    expected.insert(expected.end(), head.begin(), head.end());
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(calls[0].args, expected) << c.what;
    // The certificate's password only in the tool's environment.
    EXPECT_EQ(calls[0].Field("env"), "SEALCLI_CERTPWD=s3cret") << c.what;
    // The recorded folder has no trailing slash while the work folder's name has one, so it is
    // added before comparing.
    EXPECT_EQ(calls[0].Field("cwd") + "/", config::GetWorkTempFolder()) << c.what;
  }
  // The tool's exit code comes back unchanged as the result.
  InstallTool("exit=7");
  EXPECT_EQ(SignWithAppearance(root.path + "blank.pdf", visible), 7);
}

// Without the tool the product's automation object signs, its properties in
// their order; without the object the signature fails and says so.
TEST_F(Appearance, AutomationObjectSignsWhenTheToolIsMissing) {
  auto log = std::make_shared<fakes::AutomationLog>();
  std::shared_ptr<fakes::ScriptedObject> seal;
  // The factory stores each new object in seal, so the checks look at the latest one made. It
  // captures locals by reference and therefore has to be unregistered before the test ends.
  automation::RegisterClass(kSealmarkClass, [&] {
    seal = std::make_shared<fakes::ScriptedObject>(log, "seal");
    seal->Returns("signPDF", 0);
    return seal;
  });
  const std::string pdf = root.path + "blank.pdf";
  for (const char* name : {"Invisible", "INVISIBLE"}) {
    EXPECT_EQ(SignWithAppearance(pdf, Signing(name)), 0);
    // The object is marked invisible for the exact spelling only, whereas the tool's call accepts
    // INVISIBLE as well.
    EXPECT_EQ(seal->Property("Invisible").AsBool(), std::string(name) == "Invisible") << name;
  }
  // Signing gives Jo Smith, so the settings' subject is not what this path hands to the object.
  EXPECT_EQ(seal->Property("CertificateSubject").AsString(), "Test");
  EXPECT_EQ(seal->Property("TextColor").AsString(), "#FF0000");
  EXPECT_EQ(seal->Property("X").AsDouble(), 10.5);
  Words puts;
  for (const std::string& line : log->Lines())
    if (line.rfind("seal.Put ", 0) == 0 && puts.size() < 29) puts.push_back(line.substr(9));
  EXPECT_EQ(puts, (Words{"CertificateSubject", "CertificateFile", "CertificatePassword", "Location", "Reason",
                         "ContactInfo", "PlaceOnPage", "X", "Y", "Width", "Height", "Units", "Certify",
                         "CertifyPermissions", "TimeStamp", "TimeServerURL", "TimeServerUser", "TimeServerPassword",
                         "ViewType", "Image", "TextBoxAlign", "TextColor", "CustomText", "ShowLocation", "ShowReason",
                         "ShowDate", "ShowDistinguishedName", "ShowLabels", "Invisible"}));
  // The call has to come last, after the properties it depends on.
  EXPECT_EQ(log->Lines().back(), "seal.Call signPDF");
  automation::UnregisterClass(kSealmarkClass);
  // With neither the tool nor a registered class the result is -1, which stands apart from the 0
  // of a successful signing.
  EXPECT_EQ(SignWithAppearance(pdf, Signing("Mine")), -1);
}

TEST_F(Appearance, PictureBecomesA24BitBmp) {
  std::string bmp;
  ASSERT_TRUE(ConvertPictureToBmp(Picture("gradient:red-blue", "30x20"), bmp));
  // The converter picks the file name inside the work folder and hands the file over; the caller
  // has to delete it.
  EXPECT_EQ(bmp.rfind(config::GetWorkTempFolder(), 0), 0u);
  const auto facts = tessatest::Run({"/usr/bin/identify", "-format", "%m %w %h %[channels] %z", bmp});
  // Eight bits for each of three channels, with no alpha channel, make the 24 bits.
  EXPECT_EQ(facts.output, "BMP3 30 20 srgb 8") << facts.output;
  platform::fs::RemoveRegularFile(bmp);
  ASSERT_TRUE(ConvertPictureToBmp("", bmp));  // the default picture
  platform::fs::RemoveRegularFile(bmp);
  EXPECT_FALSE(ConvertPictureToBmp(root.path + "missing.png", bmp));
  // The previous bitmap was deleted above, so a file found here could only be left over from the
  // failed conversion.
  EXPECT_FALSE(platform::fs::FileExists(bmp));
}

TEST_F(Appearance, PreviewSizesAndUnitsText) {
  // The longer side becomes 275 and the other keeps the ratio, rounded: 275 * 76 / 288 is 72.57,
  // giving 73. In the tall case 275 * 50 / 100 is 137.5, giving 138.
  EXPECT_EQ(SignaturePictureSize(288, 76), QSize(275, 73));
  EXPECT_EQ(SignaturePictureSize(50, 100), QSize(138, 275));
  // A page has to fit 281 by 313. Portrait is limited by height, 313 * 612 / 792 = 241.9, and
  // landscape by width, 281 * 612 / 792 = 217.1.
  EXPECT_EQ(PagePictureSize(612, 792), QSize(242, 313));
  EXPECT_EQ(PagePictureSize(792, 612), QSize(281, 217));
  // At most two decimals are kept, and trailing zeros and a bare decimal point are dropped.
  EXPECT_EQ(UnitsText(1.4111), "1.41");
  EXPECT_EQ(UnitsText(4), "4");
  EXPECT_EQ(UnitsText(0.5), "0.5");
}

// The signed blank page drawn, or the white "Error signing" picture; no
// temporary file either way.
TEST_F(Appearance, PreviewDrawsTheSignedPageOrTheError) {
  InstallTool();
  // Taken before the first preview, so the comparison at the end covers both the successful and
  // the failed run.
  const auto before = tessatest::FolderEntries(config::GetWorkTempFolder());
  const QFont font;
  const std::optional<QImage> page = MakeSignaturePreview(Signing("Mine"), 288, 76, QSize(275, 73), font);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->size(), QSize(275, 73));
  ASSERT_EQ(ToolCalls().size(), 1u);
  EXPECT_EQ(ToolCalls()[0].args[0].substr(ToolCalls()[0].args[0].size() - 4), ".pdf");

  InstallTool("exit=3");
  const std::optional<QImage> failed = MakeSignaturePreview(Signing("Mine"), 288, 76, QSize(275, 73), font);
  // A failed signing still yields a picture of the requested size rather than an empty optional.
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->size(), QSize(275, 73));
  int darkTop = 0, darkBottom = 0;
  for (int y = 0; y < failed->height(); ++y)
    for (int x = 0; x < failed->width(); ++x)
      (y < 25 ? darkTop : darkBottom) += qGray(failed->pixel(x, y)) < 128;
  EXPECT_GT(darkTop, 20);
  EXPECT_EQ(darkBottom, 0);
  EXPECT_EQ(tessatest::FolderEntries(config::GetWorkTempFolder()), before);
}

TEST_F(Appearance, FormControlsAndCaptions) {
  InstallTool();
  config::TSignSettings settings = Signing("");
  TForm2 f(settings, {}, true);
  f.LoadSettings();
  // Defaults runs after LoadSettings and overrides it, so the values below are its own: page 1
  // although Signing gave 4, and CheckBox6 clear although the distinguished name was on.
  f.Defaults();
  EXPECT_EQ(f.windowTitle().toStdString(), " Signature Appearance");
  EXPECT_EQ(f.size(), QSize(616, 463));
  const std::pair<const char*, const char*> labels[] = {
      {"Label1", "&Title:"},    {"Label2", "Place on Page:"}, {"Label3", "Replace existing:"}, {"Label4", "&X:"},
      {"Label5", "&Y:"},        {"Label6", "&Width:"},        {"Label7", "&Height:"},          {"Label12", "&Units:"},
      {"Label14", "Text box position:"}, {"Label15", "Text Color:"}, {"Label16", "paper size:"}, {"Label8", "pt"}};
  // text() returns the raw caption, so the ampersands that mark shortcut keys are part of what is
  // compared.
  for (const auto& [name, caption] : labels)
    EXPECT_EQ(Control<QLabel>(f, name)->text().toStdString(), caption) << name;
  const std::pair<const char*, const char*> buttons[] = {
      {"RadioButton3", "No graphic"},  {"RadioButton5", "Name"},         {"RadioButton4", "Graphic from file:"},
      {"SpeedButton1", "Browse for new picture"}, {"CheckBox1", "Show Name"}, {"CheckBox2", "Show Labels"},
      {"CheckBox3", "Show Location"}, {"CheckBox4", "Show Reason"},   {"CheckBox5", "Show Date"},
      {"CheckBox6", "Show DN Name"},  {"Button3", "Pick"},            {"BitBtn1", "Refresh Preview"},
      {"BitBtn2", "Refresh Preview"}, {"Button1", "OK"},              {"Button2", "Cancel"},
      {"Button5", "De&faults..."}};
  for (const auto& [name, caption] : buttons)
    EXPECT_EQ(Control<QAbstractButton>(f, name)->text().toStdString(), caption) << name;
  EXPECT_EQ(Control<QGroupBox>(f, "GroupBox1")->title().toStdString(), "General");
  EXPECT_EQ(Control<QGroupBox>(f, "GroupBox2")->title().toStdString(), "Position \\ Dimensions");
  EXPECT_EQ(f.PageControl1->tabText(0).toStdString(), "Configure Graphic");
  EXPECT_EQ(f.PageControl1->tabText(1).toStdString(), "Configure Text");
  EXPECT_EQ(f.PageControl2->tabText(0).toStdString(), "Signature preview");
  EXPECT_EQ(f.PageControl2->tabText(1).toStdString(), "Preview on page");
  EXPECT_EQ(f.ComboBox2->count(), 7);
  EXPECT_EQ(f.ComboBox5->currentText().toStdString(), "Right");
  EXPECT_EQ(f.ComboBox1->currentText().toStdString(), "Points");
  EXPECT_EQ(f.SpinEdit1->maximum(), 99999);
  EXPECT_EQ(f.SpinEdit1->value(), 1);
  EXPECT_EQ(f.Edit1->maxLength(), 255);
  EXPECT_EQ(f.Edit4->text().toStdString(), "288");
  EXPECT_EQ(f.Edit6->text().toStdString(), "76");
  EXPECT_TRUE(f.RadioButton5->isChecked());
  EXPECT_FALSE(f.SpeedButton1->isEnabled());
  EXPECT_FALSE(f.CheckBox6->isChecked());
  EXPECT_EQ(f.Timer1->interval(), 500);
  EXPECT_TRUE(f.Timer2->isActive());  // Defaults marks both previews
  // Called directly instead of waiting for the 500 ms timer, which it must also stop so that the
  // same preview is not drawn again.
  f.RefreshSignaturePreview();
  EXPECT_FALSE(f.Timer1->isActive());
  ASSERT_NE(f.Image1->pixmap().width(), 0);
  EXPECT_EQ(f.Image1->size(), QSize(275, 73));
  // The button follows the picture's height, five pixels below its lower edge, so it moves when
  // the signature's proportions change.
  EXPECT_EQ(f.BitBtn1->y(), f.Image1->y() + 73 + 5);
  f.show();
  tessatest::ExpectScreenshot(f, "TForm2");
  f.hide();
}

// 4 points in millimetres and back; 0 width becomes the default width.
TEST_F(Appearance, UnitsConvertThroughWholePoints) {
  config::TSignSettings settings = Signing("Mine");
  settings.SignParams.X = 4;
  settings.SignParams.Width = 0;
  settings.SignParams.Units = 0;
  TForm2 f(settings, {}, false);
  f.LoadSettings();
  f.ComboBox1->setCurrentIndex(3);
  // Four points are 4 * 25.4 / 72 = 1.411 mm, shown as 1.41. The zero width has already become 288
  // points, which is exactly 101.6 mm.
  EXPECT_EQ(f.Edit2->text().toStdString(), "1.41");
  EXPECT_EQ(f.Edit4->text().toStdString(), "101.6");
  EXPECT_EQ(Control<QLabel>(f, "Label8")->text().toStdString(), "mm");
  f.ComboBox1->setCurrentIndex(0);
  // Going back, 1.41 mm is 3.997 points and has to read 4 again, so switching units does not make
  // the fields drift.
  EXPECT_EQ(f.Edit2->text().toStdString(), "4");
  EXPECT_EQ(f.Edit4->text().toStdString(), "288");
  EXPECT_EQ(Control<QLabel>(f, "Label8")->text().toStdString(), "pt");
}

// OK's refusals, what it stores, and Cancel that hands nothing back.
TEST_F(Appearance, OkStoresCancelDoesNot) {
  InstallTool();
  // Puts a title in the store for the duplicate check below to run into.
  ASSERT_TRUE(config::SaveAppearance(Signing("Stored")));
  config::TSignSettings settings = Signing("");
  settings.SignParams.Picture = root.path + "gone.png";  // falls back to the default picture
  RegisterAppearanceDialogs();
  // The script is only queued here and runs inside OpenForm further down, so it sees settings as
  // they are at that moment.
  scripts.On("TForm2", [&](QDialog& d) {
    auto& e = static_cast<TForm2&>(d);
    EXPECT_TRUE(e.Edit5->isEnabled());
    EXPECT_EQ(e.PicturePath, config::DefaultSignaturePicture());
    // Three titles are refused in turn: one that is blank once trimmed, one that matches Stored
    // after trimming and ignoring case, and one that this test never saved but that counts as
    // taken.
    e.Edit5->setText("   ");
    Click(e, "Button1");
    e.Edit5->setText(" stored ");
    Click(e, "Button1");
    e.Edit5->setText(" standard APPEARANCE");
    Click(e, "Button1");
    // This ASSERT leaves only the script; the runner has preset Rejected, so OpenForm below then
    // fails as well.
    ASSERT_EQ(prompter.Calls.size(), 3u);
    const char* refusals[] = {"The appearance title cannot be empty!!!",
                              "An appearance with this title already exists!!!",
                              "An appearance with this title already exists!!!"};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(prompter.Calls[i].caption, "Error");
      EXPECT_EQ(prompter.Calls[i].text, refusals[i]);
    }
    EXPECT_TRUE(e.isVisible());
    EXPECT_EQ(settings.AppearanceText, "");  // nothing handed back yet
    e.Edit5->setText(" Approval ");
    e.RadioButton4->setChecked(true);
    e.ComboBox5->setCurrentIndex(0);
    // Unreadable input is not refused: "abc" is stored as 0 for X, and an empty height becomes the
    // default 76.
    e.Edit2->setText("abc");
    e.Edit6->setText("");
    e.SpinEdit1->setValue(3);
    e.Edit1->setText("Signature1");
    // The colour the prompter will answer with has to be queued before the Pick button is clicked.
    prompter.Colors = {0x00FF00};
    Click(e, "Button3");
    Click(e, "Button1");
  });
  config::TSignSettings* sign = &settings;
  dialogs::OpenArgs args;
  args.Sign = sign;
  ASSERT_TRUE(OpenForm("TForm2", args));
  const config::TSIGNparams& p = settings.SignParams;
  EXPECT_EQ(settings.AppearanceText, "Approval");
  EXPECT_EQ(p.ViewType, 2);
  EXPECT_EQ(p.PictureAlign, 0);
  EXPECT_EQ(p.TextAlign, 0);
  EXPECT_EQ(p.SignerNameAlign, 2);
  EXPECT_TRUE(p.ShowPicture);
  EXPECT_FALSE(p.ShowSignerName);
  // The missing file was replaced when the form loaded, and it is that replacement which gets
  // stored.
  EXPECT_EQ(p.Picture, config::DefaultSignaturePicture());
  EXPECT_EQ(p.X, 0);
  EXPECT_EQ(p.Height, 76);
  EXPECT_EQ(p.PlaceOnPage, 3);
  EXPECT_EQ(p.SignatureName, "Signature1");
  EXPECT_EQ(p.TextColor, 0x00FF00);
  EXPECT_EQ(p.Reason, "I am the author of this document");  // the signing dialog's own fields stay

  // Editing keeps the title fixed; no show box ticked saves view type 0;
  // Cancel hands nothing back.
  const config::TSignSettings before = settings;
  scripts.On("TForm2", [&](QDialog& d) {
    auto& e = static_cast<TForm2&>(d);
    EXPECT_FALSE(e.Edit5->isEnabled());
    EXPECT_TRUE(e.RadioButton4->isChecked());
    EXPECT_EQ(e.ComboBox5->currentText().toStdString(), "Left");
    for (QCheckBox* box : {e.CheckBox1, e.CheckBox2, e.CheckBox3, e.CheckBox4, e.CheckBox5, e.CheckBox6})
      box->setChecked(false);
    e.SpinEdit1->setValue(9);
    Click(e, "Button2");
  });
  // The same args are used again; Sign still points at settings, which now hold the stored title,
  // so the form opens for editing.
  EXPECT_FALSE(OpenForm("TForm2", args));
  EXPECT_EQ(settings, before);
  scripts.On("TForm2", [&](QDialog& d) {
    auto& e = static_cast<TForm2&>(d);
    for (QCheckBox* box : {e.CheckBox1, e.CheckBox2, e.CheckBox3, e.CheckBox4, e.CheckBox5, e.CheckBox6})
      box->setChecked(false);
    Click(e, "Button1");
  });
  EXPECT_TRUE(OpenForm("TForm2", args));
  // The six check boxes affect the view type, while showing the picture depends on the radio
  // button, so it survives clearing them all.
  EXPECT_EQ(settings.SignParams.ViewType, 0);
  EXPECT_TRUE(settings.SignParams.ShowPicture);
}

}  // namespace
}  // namespace dialogs

// Settings made in the output forms, kept in a folder file and read back,
// drive real conversions: the outputs are judged by qpdf, pdfinfo, tiffinfo,
// identify and Ghostscript, the print by the private print server's port
// file, the fax by the recording fax service.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "converter/config/FolderConfig.h"
#include "converter/config/JobTicketReader.h"
#include "converter/dialogs/OutputDialogs.h"
#include "converter/dialogs/imageAdv.h"
#include "converter/dialogs/tests/DialogScript.h"
#include "converter/pipeline/GhostParser.h"
#include "converter/pipeline/PrintOutput.h"
#include "converter/pipeline/tests/PipelineInstallation.h"
#include "platform/fax.h"
#include "platform/ini.h"
#include "platform/log.h"
#include "platform/spooler.h"
#include "platform/text.h"

namespace dialogs {
namespace {

using pipeline_test::Judge;

// Fills in the output forms by script and checks the documents, prints and faxes that real
// conversions then make from those settings. Each test calls Through, which opens a form on a job,
// saves the edited job to a folder file and reads it back. Produce then converts with what was
// read, so a setting lost in the form, in the file or in the pipeline shows up in the output.
// External tools or recorded requests judge the result. The prompter and the fax service are
// process-wide, so the fixture sets them up and takes them away around each test.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// click() toggles a check box, so Press flips its state and does not simply tick it. A failed
// ASSERT here leaves only this helper, and the calling test goes on.
void Press(QWidget& form, const char* name) {
  auto* b = Control<QAbstractButton>(form, name);
  ASSERT_NE(b, nullptr) << name;
  b->click();
}
// EXPECT is used because ASSERT cannot stand in a function that returns a value. A wrong name is
// reported and null is still returned, and callers use the result without checking it.
QComboBox* Combo(QWidget& f, const char* n) {
  auto* c = Control<QComboBox>(f, n);
  EXPECT_NE(c, nullptr) << n;
  return c;
}
// setCurrentIndex does not emit activated, the signal of a choice made by the user. It is emitted
// by hand so that a form reacting to it updates its other controls, which are to be set only
// afterwards.
void Pick(QWidget& f, const char* n, int index) {
  Combo(f, n)->setCurrentIndex(index);
  emit Combo(f, n)->activated(index);
}
void Type(QWidget& f, const char* n, const std::string& text) {
  auto* e = Control<QLineEdit>(f, n);
  ASSERT_NE(e, nullptr) << n;
  e->setText(QString::fromStdString(text));
}

class OutputConversions : public pipeline_test::PipelineInstallation {
protected:
  // The base class has to build the installation first, since the toolkit and the sample document
  // are written into it.
  void SetUp() override {
    PipelineInstallation::SetUp();
    WriteToolkit("f5|f10|f15|f19|f20|f21|f22|refresh");
    RegisterOutputDialogs();
    SetPrompter(&prompter_);
    ps_ = Document("report.ps", pipeline_test::kTwoPagePs);
  }
  // prompter_ is a member and dies with the fixture, so the global pointer to it must be cleared
  // here. A fax service set by one test must not reach the next.
  void TearDown() override {
    SetPrompter(nullptr);
    platform::fax::SetCurrent(nullptr);
    PipelineInstallation::TearDown();
  }

  // The folder editor's part: its working copy edited by the form (nested
  // forms script themselves), saved into the folder file and read back; the
  // job of a document then runs with what was read.
  config::JobOptions Through(const char* form, const std::string& format, const std::string& jobType,
                             std::function<void(QDialog&)> script, const std::string& document = {}) {
    const std::string input = document.empty() ? ps_ : document;
    config::JobOptions folder = Job(jobType, input);
    folder.InputFolder = dir_ / "in/";
    // Each call gets a new base name, out1, out2 and so on, so the cases of a loop do not
    // overwrite each other's output. The name is carried over by hand below, because a fresh Job
    // does not know it.
    folder.OutputBaseName = "out" + std::to_string(++count_);
    {
      // The script is in force only while this object lives, so the form has to be opened inside
      // the same block.
      Scripted s(std::move(script));
      OpenArgs args;
      args.Job = &folder;
      args.OutputFormat = format;
      args.Printer = folder.UsePrinter;
      EXPECT_TRUE(OpenForm(form, args)) << form;
    }
    const std::string file = dir_ / "folder.cfg";
    config::WriteFolderConfig(file, folder);
    // Starts from defaults, so a setting made in the form survives only if the folder file really
    // keeps it.
    config::JobOptions back;
    config::ReadFolderConfig(file, back);
    // What the dispatcher adds to every job.
    const config::JobOptions run = Job(jobType, input);
    // Only fields belonging to the single document are filled in here. Copying a form's setting in
    // this list would hide its loss in the folder file.
    back.InputFile = run.InputFile;
    back.DocumentFile = run.DocumentFile;
    back.WorkFolder = run.WorkFolder;
    back.OutputBaseName = folder.OutputBaseName;
    back.StartTime = run.StartTime;
    back.ParserInfo = run.ParserInfo;
    back.ParserID = run.ParserID;
    back.PDFOrientation = run.PDFOrientation;
    back.PDFCreator = run.PDFCreator;
    return back;
  }
  int Produce(const config::JobOptions& job, kernel::RenderInput inputType = kernel::RenderInput::PS) {
    return pipeline::ProduceJobOutput(inputType, job.DocumentFile, job, true);
  }
  std::string Out(const config::JobOptions& job, const std::string& ext) {
    return dir_ / "out/" + job.OutputBaseName + ext;
  }

  RecordingPrompter prompter_;
  std::string ps_;
  // GoogleTest builds a new fixture for each test, so the numbering starts again at out1 in each.
  int count_ = 0;
};

// Each level of the security form, with its passwords and permissions, is
// what qpdf finds in the result.
TEST_F(OutputConversions, SecurityLevelsAsQpdfShowsThem) {
  // Where two revisions are listed, either is accepted. A null cipher skips the cipher check, as
  // for levels 0 and 1. Level 4, for example, must show "R = 6" and AESv3.
  const struct {
    int level;
    std::vector<const char*> revisions;  // any of these
    const char* cipher;
  } levels[] = {{0, {"R = 2"}, nullptr},      {1, {"R = 3", "R = 4"}, nullptr}, {2, {"R = 4"}, "RC4"},
                {3, {"R = 4"}, "AESv2"}, {4, {"R = 6"}, "AESv3"}};
  for (const auto& l : levels) {
    SCOPED_TRACE(l.level);
    const auto job = Through("TPdfAdvDLG", "PDF", "PDF", [&](QDialog& d) {
      Combo(d, "CompatibilityBox")->setCurrentIndex(2);
      // Created before SecurityBtn is pressed, so that the nested form finds its script, and kept
      // alive until the outer script ends.
      Scripted security([&](QDialog& s) {
        Press(s, "CheckBox1");
        // The level is picked before printing is forbidden because the control for that depends on
        // it: a check box at level 0, a list at the others.
        Pick(s, "ComboBox3", l.level);
        Press(s, "CheckBox6");
        // Both passwords are typed twice, the user's into MaskEdit1 and MaskEdit3, the owner's
        // into MaskEdit2 and MaskEdit4.
        Type(s, "MaskEdit1", "user secret");
        Type(s, "MaskEdit3", "user secret");
        Type(s, "MaskEdit2", "owner secret");
        Type(s, "MaskEdit4", "owner secret");
        if (l.level == 0) {
          Press(s, "CheckBox4");  // no printing
        } else {
          Combo(s, "ComboBox2")->setCurrentIndex(0);  // printing not allowed
        }
        Press(s, "OkBtn");
      });
      Press(d, "SecurityBtn");
      Press(d, "OKBtn");
    });
    ASSERT_EQ(Produce(job), 0) << CallLog();
    const std::string pdf = Out(job, ".pdf");
    int status = -1;
    const std::string shown = Judge({"/usr/bin/qpdf", "--show-encryption", "--password=owner secret", pdf}, &status);
    EXPECT_EQ(status, 0) << shown;
    // rfind with position 0 is a test for a prefix: the output must begin with the revision, and
    // the added line break makes the whole first line match.
    EXPECT_TRUE(std::any_of(l.revisions.begin(), l.revisions.end(),
                            [&](const char* r) { return shown.rfind(r + std::string("\n"), 0) == 0; }))
        << shown;
    EXPECT_TRUE(Has(shown, "Supplied password is owner password")) << shown;
    // The same line is expected at each level, whether printing was forbidden by the check box or
    // by the list.
    EXPECT_TRUE(Has(shown, "print low resolution: not allowed")) << shown;
    if (l.cipher) {
      EXPECT_TRUE(Has(shown, std::string("stream encryption method: ") + l.cipher)) << shown;
    }
    const std::string user = Judge({"/usr/bin/pdfinfo", "-upw", "user secret", pdf}, &status);
    EXPECT_EQ(status, 0) << user;
    EXPECT_TRUE(Has(user, "Encrypted:       yes")) << user;
    // Without a password pdfinfo must fail. This proves that the user password is really demanded
    // and that the success above was not due to a file open to everyone.
    Judge({"/usr/bin/pdfinfo", pdf}, &status);
    EXPECT_NE(status, 0);
    EXPECT_FALSE(Has(CallLog(), "secret"));  // no password on a command line
  }
}

// Title, author and the open options reach the document information and
// the catalog; a paper with its orientation and a custom size reach the
// page size.
TEST_F(OutputConversions, InformationOpenOptionsAndPageSizes) {
  const auto job = Through("TPdfAdvDLG", "PDF", "PDF", [](QDialog& d) {
    Type(d, "TntEdit1", "Annual report");
    Type(d, "TntEdit2", "Jane Roe");
    Combo(d, "ComboBox5")->setCurrentIndex(2);  // bookmarks panel
    Combo(d, "ComboBox7")->setCurrentIndex(3);  // two-up facing
    Press(d, "CheckBox10");                     // hide toolbar
    Scripted paper([](QDialog& p) {
      // The paper is found by its name, so the test does not depend on the order of the list. Row
      // 2 of the orientation list is landscape, which gives the form name "A4-landscape".
      Pick(p, "ComboBox1", Combo(p, "ComboBox1")->findText("A4"));
      Pick(p, "ComboBox2", 2);
      Press(p, "BitBtn1");
    });
    Press(d, "PaperBtn");
    Press(d, "OKBtn");
  });
  EXPECT_EQ(job.PaperFormName, "A4-landscape");
  ASSERT_EQ(Produce(job), 0) << CallLog();
  const std::string pdf = Out(job, ".pdf");
  const std::string info = Judge({"/usr/bin/pdfinfo", pdf});
  EXPECT_TRUE(Has(info, "Title:           Annual report")) << info;
  EXPECT_TRUE(Has(info, "Author:          Jane Roe")) << info;
  // A4 is 595 by 842 points upright, so the swapped numbers show that the orientation reached the
  // page and not only the setting.
  EXPECT_TRUE(Has(info, "Page size:       842 x 595 pts")) << info;
  const std::string json = Judge({"/usr/bin/qpdf", "--json", "--json-key=qpdf", pdf});
  EXPECT_TRUE(Has(json, "\"/PageMode\": \"/UseOutlines\""));
  EXPECT_TRUE(Has(json, "\"/PageLayout\": \"/TwoPageLeft\""));
  EXPECT_TRUE(Has(json, "\"/HideToolbar\": true"));

  // Written before the form opens. With units set to 1 the typed sizes count as inches, at 72
  // points each: 5 becomes 360 and 7 becomes 504.
  platform::registry::TRegistry(platform::registry::Hive::CurrentUser)
      .WriteInteger("SOFTWARE\\Varnel\\Tessaline", "units", 1);
  const auto custom = Through("TPDFPageSizeDLG", "PDF", "PDF", [](QDialog& d) {
    Press(d, "RadioButton2");
    Type(d, "Edit1", "5");
    Type(d, "Edit2", "7");
    Press(d, "BitBtn1");
  });
  EXPECT_EQ(custom.DocumentPaperSize, "360x504");
  ASSERT_EQ(Produce(custom), 0) << CallLog();
  EXPECT_TRUE(Has(Judge({"/usr/bin/pdfinfo", Out(custom, ".pdf")}), "Page size:       360 x 504 pts"));
}

// The five output intents' profiles: the library has the three standard
// ones, and the coated ones as copies of the CMYK profile.
TEST_F(OutputConversions, PdfaIntentsInTheOutputIntent) {
  for (const char* coated : {"fogra27.icm", "jc200103.icm"})
    ASSERT_TRUE(platform::fs::CopyFile(dir_ / "lib/cmyk.icm", dir_ / "lib/" + coated));
  // The component count is the /N entry of the embedded profile: 3 for RGB, 4 for CMYK and 1 for
  // gray. FOGRA27 gives 4 because its file is a copy of the CMYK profile.
  const struct {
    int row;
    const char* identifier;
    const char* components;
  } intents[] = {{0, "sRGB", "3"}, {2, "FOGRA27", "4"}, {3, "SWOP", "4"}, {4, "GRAY", "1"}};
  for (const auto& i : intents) {
    SCOPED_TRACE(i.identifier);
    const auto job = Through("TPDFAsettingsDLG", "PDF/A", "PDFA", [&](QDialog& d) {
      Combo(d, "ComboBox1")->setCurrentIndex(i.row);
      Type(d, "TntEdit1", "Archived");
      Press(d, "BitBtn1");
    });
    ASSERT_EQ(Produce(job), 0) << CallLog();
    const std::string pdf = Out(job, ".pdf");
    EXPECT_TRUE(Has(Judge({"/usr/bin/pdfinfo", "-meta", pdf}), "pdfaid:part='1'"));
    const std::string json = Judge({"/usr/bin/qpdf", "--json", "--json-key=qpdf", pdf});
    EXPECT_TRUE(Has(json, "\"/S\": \"/GTS_PDFA1\""));
    EXPECT_TRUE(Has(json, std::string("\"/N\": ") + i.components));
    EXPECT_TRUE(Has(json, i.identifier));
    EXPECT_TRUE(Has(Judge({"/usr/bin/pdfinfo", pdf}), "Title:           Archived"));
  }
}

// Every device of the TIFF form, its fill order and multi-page file; the
// fax form's three widths at 204 by 196.
TEST_F(OutputConversions, TiffDevicesAndFaxWidths) {
  // The compression is a row of a list whose meaning depends on the colour: row 0 is no
  // compression for colours 0 to 2, but CCITT Group 4 for colour 3. Rows 2 and 3 of colour 3 look
  // the same to tiffinfo, both Group 3.
  const struct {
    int color, compression;
    const char* scheme;
    const char* photometric;
  } devices[] = {
      {0, 0, "None", "RGB color"},          {0, 1, "LZW", "RGB color"},         {0, 2, "AdobeDeflate", "RGB color"},
      {1, 0, "None", "separated"},          {1, 1, "LZW", "separated"},         {1, 2, "AdobeDeflate", "separated"},
      {2, 0, "None", "min-is-black"},       {2, 1, "LZW", "min-is-black"},      {2, 2, "AdobeDeflate", "min-is-black"},
      {3, 0, "CCITT Group 4", "min-is-white"}, {3, 1, "CCITT RLE", "min-is-white"},
      {3, 2, "CCITT Group 3", "min-is-white"}, {3, 3, "CCITT Group 3", "min-is-white"},
      {3, 4, "LZW", "min-is-white"},        {3, 5, "PackBits", "min-is-white"},
  };
  // The real conversion step writes the Deflate files.
  WriteToolkit("f0|f5|f10|f15|f19|f20|f21|f22|refresh");
  for (const auto& t : devices) {
    SCOPED_TRACE(std::to_string(t.color) + "/" + std::to_string(t.compression));
    // The reversed fill order is tried on the Group 4 row alone; the other rows use the first
    // entry of the list.
    const bool lsb = t.color == 3 && t.compression == 0;
    const auto job = Through("TTiffDLG", "TIFF", "TIF", [&](QDialog& d) {
      // Pick and not Combo, and before the compression: the form has to react to the colour first,
      // because the compression row is counted in the list for that colour.
      Pick(d, "ComboBox1", t.color);
      Combo(d, "ComboBox4")->setCurrentIndex(t.compression);
      Combo(d, "ComboBox2")->setCurrentText("36x36");
      // setChecked gives a ticked box whatever state the form opened with, where Press would flip
      // it. It puts both pages into one file, and since tiffinfo counts directories from 0,
      // directory 1 is the second page.
      Control<QCheckBox>(d, "CheckBox1")->setChecked(true);
      Combo(d, "ComboBox5")->setCurrentIndex(lsb ? 1 : 0);
      Press(d, "OkBtn");
    });
    ASSERT_EQ(Produce(job), 0) << CallLog();
    const std::string info = Judge({"/usr/bin/tiffinfo", Out(job, ".tif")});
    EXPECT_TRUE(Has(info, std::string("Compression Scheme: ") + t.scheme)) << info;
    EXPECT_TRUE(Has(info, std::string("Photometric Interpretation: ") + t.photometric)) << info;
    EXPECT_TRUE(Has(info, "TIFF directory 1")) << info;  // both pages in one file
    if (lsb) {
      EXPECT_TRUE(Has(info, "FillOrder: lsb-to-msb")) << info;
    }
  }
  // The width follows from the chosen row and not from the document's page: 1728, 2048 and 2482
  // dots, which at 204 dots per inch is about 8.5, 10 and 12.2 inches.
  for (int width : {0, 1, 2}) {
    SCOPED_TRACE(width);
    const auto job = Through("TTiffDLG", "TIFF (FAX optimized)", "FAX", [&](QDialog& d) {
      Combo(d, "ComboBox6")->setCurrentIndex(width);
      Combo(d, "ComboBox2")->setCurrentIndex(1);
      Control<QCheckBox>(d, "CheckBox1")->setChecked(true);
      Press(d, "OkBtn");
    });
    ASSERT_EQ(Produce(job), 0) << CallLog();
    const std::string info = Judge({"/usr/bin/tiffinfo", Out(job, ".tif")});
    EXPECT_TRUE(Has(info, std::string("Image Width: ") + (width == 0 ? "1728" : width == 1 ? "2048" : "2482"))) << info;
    EXPECT_TRUE(Has(info, "Resolution: 204, 196")) << info;
    EXPECT_TRUE(Has(info, "CCITT Group 4")) << info;
  }
}

// The image form's devices, by what identify reads in the page.
TEST_F(OutputConversions, ImageDevicesByTypeAndColourSpace) {
  const struct {
    const char* format;
    const char* jobType;
    const char* device;
    const char* identified;  // format, colour space and image type
  } images[] = {{"JPEG", "JPG", "jpeg", "JPEG sRGB TrueColor"},
                {"JPEG", "JPG", "jpegcmyk", "JPEG CMYK ColorSeparation"},
                {"PNG", "PNG", "png256", "PNG sRGB Palette"},
                {"PCX", "PCX", "pcxmono", "PCX sRGB Bilevel"},
                {"BMP", "BMP", "bmpgray", "BMP3 sRGB Grayscale"},
                {"PSD", "PSD", "psdcmyk", "PSD CMYK ColorSeparation"}};
  // Colour on the page, so that each device's colours show.
  ps_ = Document("report.ps",
                 "%!PS\n1 0 0 setrgbcolor 72 72 200 200 rectfill 0 0.5 1 setrgbcolor 300 300 100 100 rectfill\n"
                 "0 setgray /Helvetica findfont 24 scalefont setfont 72 700 moveto (Colour) show showpage\n");
  for (const auto& i : images) {
    SCOPED_TRACE(i.device);
    const auto job = Through("TImageDLG", i.format, i.jobType, [&](QDialog& d) {
      // The rows of the list run in step with the Colors of the format's family, so the row is
      // found by its device name and not by a fixed number. If no device matched, the form's own
      // choice would stay, which the check on ImageDevice is there to catch.
      QComboBox* colours = Combo(d, "ComboBox1");
      for (int k = 0; k < colours->count(); ++k)
        if (FamilyOfFormat(i.format)->Colors[size_t(k)].second == std::string(i.device)) colours->setCurrentIndex(k);
      Combo(d, "ComboBox2")->setCurrentText("36x36");
      Press(d, "OkBtn");
    });
    EXPECT_EQ(job.ImageDevice, i.device);
    ASSERT_EQ(Produce(job), 0) << CallLog();
    // The document has one page, so one file is expected. This holds only because the files of the
    // previous case are removed at the end of each round.
    ASSERT_EQ(OutputNames().size(), 1u);
    const std::string file = dir_ / "out/" + OutputNames().front();
    const std::string id = Judge({"/usr/bin/identify", "-format", "%m %[colorspace] %[type]", file});
    EXPECT_TRUE(Has(id, i.identified)) << id;
    for (const std::string& name : OutputNames()) ::unlink((dir_ / "out/" + name).c_str());
  }
}

// PostScript and EPS at the chosen level read back in Ghostscript.
TEST_F(OutputConversions, PostScriptLevelsReadBack) {
  const std::string two = TwoPagePdf("doc.pdf");
  // An EPS file holds one page.
  const std::string one =
      PdfFromPs("one.pdf", "%!PS\n/Helvetica findfont 20 scalefont setfont 72 72 moveto (One) show showpage\n");
  // The two formats use different radio buttons, and the level is kept as text, so "1.5" is
  // compared as it stands.
  const struct {
    const char* format;
    const char* jobType;
    const char* radio;
    const char* level;
  } cases[] = {{"PostScript", "PS", "RadioButton4", "3"}, {"EPS", "EPS", "RadioButton2", "1.5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const auto job = Through("TPostScriptSettingsDLG", c.format, c.jobType, [&](QDialog& d) {
      Press(d, c.radio);
      Combo(d, "ComboBox1")->setCurrentText("300");
      Press(d, "BitBtn1");
    }, c.jobType[0] == 'P' ? two : one);
    EXPECT_EQ(job.LanguageLevel, c.level);
    // The documents here are PDF files, so the input type is given and the default of PostScript
    // does not apply.
    ASSERT_EQ(Produce(job, kernel::RenderInput::PDF), 0) << CallLog();
    const std::string out = Out(job, "." + platform::text::LowerCase(c.jobType));
    const auto text = platform::fs::ReadFile(out, 1 << 24);
    ASSERT_TRUE(text);
    // Ghostscript records its command line in this comment of the file it writes. Only that one
    // line is searched, from the marker to the next line break, so a match elsewhere in the file
    // does not count.
    const size_t at = text->find("%%Invocation:");
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(Has(text->substr(at, text->find('\n', at) - at), std::string("-dLanguageLevel=") + c.level));
    int status = -1;
    const std::string again = dir_ / "tmp/again.pdf";
    Judge({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + again, out},
          &status);
    // Converting the result to PDF once more shows that it is a complete program Ghostscript can
    // run, and not just a file with the right header.
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Has(Judge({"/usr/bin/pdfinfo", again}), "Pages:"));
  }
}

// The printer form's colours and shrink choice reach the print module; the
// print lands in the private print server's port file as PostScript.
TEST_F(OutputConversions, PrinterChoicesReachThePrint) {
  std::string why;
  ASSERT_TRUE(StartPrintServer(true, &why)) << why;
  // The returned path is the file that the printer writes to. It is read at the end to see what
  // was printed.
  const std::string port = AddFilePrinter("Office");

  // Not const, because the printer and the work folder are set only after the form has done its
  // part.
  config::JobOptions job = Through("TPrinterSettingsFrm", "PRINTER", "PRINTER", [](QDialog& d) {
    Combo(d, "ComboBox1")->setCurrentIndex(1);
    Scripted bitmap([](QDialog& b) {
      Press(b, "RadioButton2");
      Control<QCheckBox>(b, "CheckBox1")->setChecked(true);
      Press(b, "BitBtn1");
    });
    Press(d, "BitBtn5");
    Press(d, "BitBtn2");
  });
  EXPECT_EQ(job.PrintColors, 1);
  EXPECT_TRUE(job.ShrinkToFit);
  // Checks the link between setting and print: colour row 1 is stored as PrintColors 1, which must
  // become the word "-grey" for the print module.
  const auto words = pipeline::PrintModuleWords(job, "doc.pdf");
  EXPECT_NE(std::find(words.begin(), words.end(), "-grey"), words.end());
  job.UsePrinter = "Office";
  // The work folder is moved under the print server's own folder and has to exist before the job
  // runs.
  job.WorkFolder = PrintServerFolder() + "out/work/";
  ASSERT_TRUE(platform::fs::ForceDirectories(job.WorkFolder));
  ASSERT_EQ(Produce(job), 0) << CallLog();
  const auto printed = platform::fs::ReadFile(port, 1 << 26);
  ASSERT_TRUE(printed);
  EXPECT_EQ(printed->rfind("%!PS", 0), 0u);
}

// The fax and cover-page forms' settings reach the fax service field for
// field, the cover page from coverpages/; an outside ticket naming a file
// of the server as its cover page is refused.
TEST_F(OutputConversions, FaxFormsReachTheFaxService) {
  // The cover page must be in place before the form opens, since the script looks for "generic" in
  // the form's list. If it were missing, findText would give -1 and nothing would be chosen.
  ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "res/coverpages"));
  std::ofstream(dir_ / "res/coverpages/generic.cov") << "%!PS\n";
  // The test keeps its own pointer to the service it installs, so it can read the recorded
  // requests after the conversion.
  auto service = std::make_shared<platform::fax::RecordingService>();
  platform::fax::SetCurrent(service);
  config::JobOptions job = Through("TFaxSettingsFrm", "SEND VIA FAX", "SEND_VIA_FAX", [](QDialog& d) {
    Type(d, "Edit2", "faxhost");
    Type(d, "Edit1", "+1 555 0100");
    Type(d, "TntEdit1", "Bob");
    Type(d, "TntEdit2", "Office");
    Combo(d, "TntComboBox1")->setCurrentIndex(Combo(d, "TntComboBox1")->findText("generic"));
    Scripted cover([](QDialog& c) {
      const std::pair<const char*, const char*> fields[] = {
          {"TntEdit6", "Offer"},       {"TntEdit1", "Jane Roe"}, {"Edit1", "555 0199"},   {"Edit2", "jane@example.com"},
          {"TntEdit2", "Director"},    {"TntEdit3", "Acme"},     {"TntEdit4", "Floor 3"}, {"TntEdit5", "Sales"},
          {"Edit3", "555 0111"},       {"Edit4", "555 0122"},    {"Edit5", "B-17"}};
      for (const auto& [name, value] : fields) Type(c, name, value);
      Control<QPlainTextEdit>(c, "TntMemo2")->setPlainText("Notes");
      Control<QPlainTextEdit>(c, "TntMemo1")->setPlainText("1 Main St");
      Press(c, "BitBtn1");
    });
    Press(d, "BitBtn4");
    Press(d, "BitBtn1");
  });
  EXPECT_EQ(job.CoverPage, "generic");
  ASSERT_EQ(Produce(job), 0) << CallLog();
  auto sent = service->Requests();
  ASSERT_EQ(sent.size(), 1u);
  const platform::fax::Request& r = sent[0];
  // Pairs of what was sent and what was typed. The cover page differs from the setting: the job
  // holds only the name "generic", and the request carries the full path of the .cov file.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {r.server, "faxhost"},      {r.number, "+1 555 0100"},      {r.recipient, "Bob"},
      {r.tsid, "Office"},         {r.coverPage, dir_ / "res/coverpages/generic.cov"},
      {r.coverSubject, "Offer"},  {r.coverNotes, "Notes"},        {r.senderName, "Jane Roe"},
      {r.senderFaxNumber, "555 0199"}, {r.senderEmail, "jane@example.com"}, {r.senderCompany, "Acme"},
      {r.senderTitle, "Director"}, {r.senderOffice, "Floor 3"},   {r.senderDepartment, "Sales"},
      {r.senderHomePhone, "555 0111"}, {r.senderWorkPhone, "555 0122"}, {r.senderAddress, "1 Main St"},
      {r.billingCode, "B-17"}};
  for (const auto& [got, want] : fields) EXPECT_EQ(got, want);

  // An outside ticket cannot make the server fax one of its own files.
  const std::string ticket = dir_ / "in/report.ps.$$$";
  {
    // The inner block ends the ini object's life before the ticket is read.
    platform::ini::TIniFile ini(ticket);
    ini.WriteString("JO", "CoverPage", "/etc/passwd");
  }
  config::ParserId kind;
  // The capture has to exist before the ticket is read, or the message about the refusal would be
  // missed.
  platform::log::Capture log;
  // The refused value does not make the ticket fail: the result is still 0, and the job keeps the
  // cover page it had before.
  ASSERT_EQ(config::ReadJobFileByName(ticket, job, kind, config::TicketOrigin::Outside), 0);
  EXPECT_TRUE(log.Contains("invalid value of CoverPage (/etc/passwd) refused"));
  EXPECT_EQ(job.CoverPage, "generic");
  // Setting the field directly goes round the ticket reader, so this tests the pipeline's own
  // check. The fax is still sent, but without a cover page.
  job.CoverPage = "/etc/passwd";  // even a folder file edited by hand
  ASSERT_EQ(Produce(job), 0) << CallLog();
  // sent is a copy, so the requests have to be fetched again to see the second one. The reference
  // r points into the old copy and must not be used from here on.
  sent = service->Requests();
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& s : sent) EXPECT_TRUE(s.coverPage.empty() || s.coverPage.rfind(dir_ / "res/coverpages/", 0) == 0);
  EXPECT_EQ(sent[1].coverPage, "");
}

}  // namespace
}  // namespace dialogs

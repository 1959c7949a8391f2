// Documents rendered through the real Ghostscript, judged by independent
// tools (qpdf, pdfinfo, pdffonts, identify, tiffinfo).
#include "converter/pipeline/tests/PipelineInstallation.h"

#include "converter/pipeline/GhostParser.h"
#include "platform/log.h"
#include "platform/text.h"
#include "tests/support/PdfCorpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>

namespace {

using pipeline_test::Judge;

// Runs whole jobs through ProduceJobOutput and looks at the delivered files, the log and the
// recorded toolkit calls. Tests that need another renderer put a script or link at gs/gs and point
// GS_PATH there.
class Render : public pipeline_test::PipelineInstallation {};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// pdffonts' "emb" column, read from the right: emb sub uni object ID.
bool EveryFontEmbedded(const std::string& listing) {
  // Fields are counted from the right because a font's type can be more than one word.
  // "ABCDEF+Helvetica Type 1C WinAnsi yes yes no 9 0" splits into nine words, and w[9 - 5] is the
  // first "yes", the emb column. From the left that position would shift with the type.
  std::istringstream in(listing);
  std::string line;
  int fonts = 0;
  for (int n = 0; std::getline(in, line); ++n) {
    // The first two lines are the column titles and the dashes under them.
    if (n < 2 || line.empty()) continue;
    std::istringstream words(line);
    std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
    // The size is tested first: with fewer than five words the unsigned subtraction would wrap
    // round to a huge index.
    if (w.size() < 6 || w[w.size() - 5] != "yes") return false;
    ++fonts;
  }
  // A listing without fonts counts as a failure, so a caller cannot pass on an empty or failed
  // pdffonts run.
  return fonts > 0;
}

TEST_F(Render, PostScriptBecomesPdfWithPropertiesAndViewerSettings) {
  const std::string ps = Document("report.ps", pipeline_test::kTwoPagePs);
  auto job = Job("PDF", ps);
  // An accented letter, a check mark outside Latin-1 and parentheses, which delimit strings in PDF
  // and PostScript: the title arrives whole only if it is both encoded and escaped properly.
  job.Title = "R\xC3\xA9sum\xC3\xA9 \xE2\x9C\x93 (draft)";
  job.Author = "Ann";
  // The settings are numbers, and the checks below fix what they turn into: DocOpenView 2 gives
  // /UseOutlines, PageLayout 2 gives /OneColumn, CompatibilityLevel 1 gives PDF 1.3. Renumbering a
  // setting breaks this test.
  job.DocOpenView = 2;
  job.PageLayout = 2;
  job.HideToolBar = true;
  job.DocOpenMagnification = 2;
  job.DocOpenAtPage = 1;
  job.CompatibilityLevel = 1;
  ASSERT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, job, true), 0);
  const std::string pdf = dir_ / "out/report.pdf";
  int status = 0;
  // Both the text and the exit status are checked, since qpdf also ends with a nonzero status when
  // it has only warnings.
  const std::string check = Judge({"/usr/bin/qpdf", "--check", pdf}, &status);
  EXPECT_TRUE(Has(check, "No syntax or stream encoding errors")) << check;
  EXPECT_EQ(status, 0);
  const std::string info = Judge({"/usr/bin/pdfinfo", pdf});
  EXPECT_TRUE(Has(info, "Title:           R\xC3\xA9sum\xC3\xA9 \xE2\x9C\x93 (draft)")) << info;
  EXPECT_TRUE(Has(info, "Author:          Ann")) << info;
  EXPECT_TRUE(Has(info, "Creator:         Tessaline test")) << info;
  EXPECT_TRUE(Has(info, "Pages:           2")) << info;
  EXPECT_TRUE(Has(info, "PDF version:     1.3")) << info;
  // The qpdf key limits the JSON to the file's objects. Names appear there as strings with their
  // slash, which is why the texts below look for "/UseOutlines" in quotes.
  const std::string json = Judge({"/usr/bin/qpdf", "--json", "--json-key=qpdf", pdf});
  EXPECT_TRUE(Has(json, "\"/PageMode\": \"/UseOutlines\"")) << json.substr(0, 2000);
  EXPECT_TRUE(Has(json, "\"/PageLayout\": \"/OneColumn\""));
  EXPECT_TRUE(Has(json, "\"/HideToolbar\": true"));
  EXPECT_TRUE(Has(json, "\"/OpenAction\""));
  EXPECT_TRUE(Has(json, "\"/Fit\""));
  // Nothing of the job is left in its work folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "work/job1"));
}

// Linearize sends the rendered PDF through the toolkit's final pass. The password must reach that
// pass through the environment and stay out of the arguments, because a process's argument list
// can be seen in the process table.
TEST_F(Render, PdfInputThroughTheFinalPassKeepsItsPassword) {
  const std::string input = TwoPagePdf("in.pdf");
  auto job = Job("PDF", input);
  job.Title = "Final";
  job.Linearize = true;
  job.Password = "open sesame";
  job.PageLayout = 3;
  config::TParserInfo entry;
  entry.ParserID = config::ParserId("PSPDF");
  entry.PSPDFConfig.PDFtoPDF = true;
  entry.PSPDFConfig.VirtualMemory = 30;
  job.aparsers.push_back(entry);
  ASSERT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PDF, input, job, true), 0);
  const std::string pdf = dir_ / "out/in.pdf";
  // qpdf gets no password here, so the result must open without one: the job's password opens the
  // input and does not lock the output.
  EXPECT_TRUE(Has(Judge({"/usr/bin/qpdf", "--check", pdf}), "No syntax or stream encoding errors"));
  EXPECT_TRUE(Has(Judge({"/usr/bin/pdfinfo", pdf}), "Title:           Final"));
  EXPECT_TRUE(Has(Judge({"/usr/bin/qpdf", "--json", "--json-key=qpdf", pdf}), "\"/PageLayout\": \"/TwoPageLeft\""));
  const auto calls = ToolkitCalls();
  // Fatal because calls[0] is read next. Exactly one recorded call also shows that the final pass
  // ran once.
  ASSERT_EQ(calls.size(), 1u) << CallLog();
  EXPECT_EQ(calls[0].front(), "f5");
  EXPECT_TRUE(Has(CallLog(), "arg=-lin\narg=True\n"));
  EXPECT_TRUE(Has(CallLog(), "env=VRIMG_OPENPWD=open sesame"));
  EXPECT_FALSE(Has(CallLog(), "arg=open sesame"));
}


// A PDF made elsewhere (a browser, an office suite) carries its own
// information; the rendered result carries the job's.
TEST_F(Render, RenderedPdfInputCarriesTheJobsInformation) {
  const std::string input =
      PdfFromPs("foreign.pdf",
                "%!PS\n[ /Creator (Chromium) /Title (Foreign title) /Author (Someone) /DOCINFO pdfmark\n"
                "/Helvetica findfont 20 scalefont setfont 72 72 moveto (Page) show showpage\n");
  // Proves that the input really carries the foreign creator. Without this the later check that
  // "Chromium" is absent could pass for the wrong reason.
  ASSERT_TRUE(Has(Judge({"/usr/bin/pdfinfo", input}), "Creator:         Chromium"));
  for (const char* type : {"PDF", "PDFA"}) {
    auto job = Job(type, input);
    job.Title = "From the job";
    job.Author = "Ann";
    job.PageLayout = 2;
    // Both rounds read the same input, so each gets its own output name, out-PDF and out-PDFA, and
    // neither result can be mistaken for the other.
    job.OutputBaseName = std::string("out-") + type;
    config::TParserInfo entry;
    entry.ParserID = config::ParserId("PSPDF");
    // PDFtoPDF makes a PDF input go through the renderer. Without such an entry a PDF can be
    // delivered as it came, and its own information would stay.
    entry.PSPDFConfig.PDFtoPDF = true;
    entry.PSPDFConfig.VirtualMemory = 30;
    job.aparsers.push_back(entry);
    ASSERT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PDF, input, job, true), 0) << type;
    const std::string pdf = dir_ / "out/out-" + type + ".pdf";
    const std::string info = Judge({"/usr/bin/pdfinfo", pdf});
    EXPECT_TRUE(Has(info, "Creator:         Tessaline test")) << type << "\n" << info;
    EXPECT_TRUE(Has(info, "Title:           From the job")) << type << "\n" << info;
    EXPECT_TRUE(Has(info, "Author:          Ann")) << type << "\n" << info;
    EXPECT_FALSE(Has(info, "Chromium")) << type;
    // The job's information never costs a PDF/A result its identification.
    if (std::string(type) == "PDFA") {
      EXPECT_TRUE(Has(Judge({"/usr/bin/pdfinfo", "-meta", pdf}), "pdfaid:part='1'"));
    }
    EXPECT_TRUE(Has(Judge({"/usr/bin/qpdf", "--json", "--json-key=qpdf", pdf}), "\"/PageLayout\": \"/OneColumn\"")) << type;
  }
}
// The job without a title of its own takes the document's through the
// information library, every character kept, and hands it to the final pass.
TEST_F(Render, PdfInputKeepsItsCjkTitleThroughTheFinalPass) {
  // The same six characters as in the pdfmark below, here as UTF-8 and there as UTF-16BE behind
  // the byte order mark FEFF. E6 97 A5, for example, is 65E5.
  const std::string title = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE9\xA1\x8C\xE5\x90\x8D";
  const std::string input = PdfFromPs(
      "cjk.pdf", "%!PS\n[ /Title <FEFF65E5672C8A9E306E984C540D> /DOCINFO pdfmark\n"
                 "/Helvetica findfont 20 scalefont setfont 72 72 moveto (Page) show showpage\n");
  auto job = Job("PDF", input);
  job.Linearize = true;
  ASSERT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PDF, input, job, true), 0) << CallLog();
  // The line breaks around the title are part of the check: the argument must be the title and
  // nothing more, so a cut or padded one fails.
  EXPECT_TRUE(Has(CallLog(), "arg=-title\narg=" + title + "\n")) << CallLog();
  EXPECT_TRUE(Has(Judge({"/usr/bin/pdfinfo", dir_ / "out/cjk.pdf"}), "Title:           " + title));
}

TEST_F(Render, PostScriptTargets) {
  const std::string ps = Document("report.ps", pipeline_test::kTwoPagePs);
  // PostScript to PostScript is a copy: the renderer is not needed.
  auto job = Job("PS", ps);
  ASSERT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, job, true), 0);
  // The whole content is compared, so even a changed header comment or line end would show that
  // this was no copy.
  EXPECT_EQ(platform::fs::ReadFile(dir_ / "out/report.ps", 1 << 20), std::string(pipeline_test::kTwoPagePs));

  const std::string two = TwoPagePdf("doc.pdf");
  // An EPS file holds one page.
  const std::string one = PdfFromPs("one.pdf", "%!PS\n/Helvetica findfont 20 scalefont setfont 72 72 moveto (One) show showpage\n");
  for (const char* type : {"PS", "EPS"}) {
    // The first letter tells the two targets apart throughout this loop: "PS" takes the two-page
    // document, "EPS" the one-page one, and the page counts expected below follow from that.
    const std::string& pdf = type[0] == 'P' ? two : one;
    auto pjob = Job(type, pdf);
    pjob.OutputBaseName = "doc";
    pjob.LanguageLevel = "2";
    ASSERT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PDF, pdf, pjob, true), 0) << type;
    const std::string out = dir_ / "out/doc." + platform::text::LowerCase(type);
    // Read back through the renderer: the same number of pages.
    const std::string again = dir_ / "tmp/again.pdf";
    // pdfinfo cannot count pages in PostScript, so the output is first made into a PDF again.
    Judge({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + again, out});
    EXPECT_TRUE(Has(Judge({"/usr/bin/pdfinfo", again}), std::string("Pages:           ") + (type[0] == 'P' ? "2" : "1")))
        << type;
    const auto head = platform::fs::ReadFile(out, 1 << 24);
    ASSERT_TRUE(head);
    // rfind with position 0 can match only at the very start, so this is a starts-with test. The
    // line break after "3.0" matters: an EPS header goes on with " EPSF" there, so plain
    // PostScript cannot pass for EPS or the other way round.
    EXPECT_EQ(head->rfind(type[0] == 'P' ? "%!PS-Adobe-3.0\n" : "%!PS-Adobe-3.0 EPSF", 0), 0u) << type;
  }
}

// A folder file written by hand may hold its target in any case, with
// blanks around it, or as "PostScript": it still renders as that target.
TEST_F(Render, HandWrittenTargetTextsRenderAsTheirTarget) {
  const std::string pdf =
      PdfFromPs("one.pdf", "%!PS\n/Helvetica findfont 20 scalefont setfont 72 72 moveto (One) show showpage\n");
  // The result's extension is checked along with its first line: " eps " must become one.eps, with
  // neither the blanks nor the spelling of the stored text reaching the file name.
  const struct {
    const char* stored;
    const char* result;
    const char* head;
  } kCases[] = {{"PostScript", "out/one.ps", "%!PS-Adobe-3.0\n"}, {" eps ", "out/one.eps", "%!PS-Adobe-3.0 EPSF"}};
  for (const auto& c : kCases) {
    ASSERT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PDF, pdf, Job(c.stored, pdf), true), 0) << c.stored;
    const auto head = platform::fs::ReadFile(dir_ / c.result, 1 << 24);
    ASSERT_TRUE(head) << c.stored;
    EXPECT_EQ(head->rfind(c.head, 0), 0u) << c.stored;
  }
}

TEST_F(Render, PdfaWithRgbAndCmykIntents) {
  const std::string ps = Document("report.ps", pipeline_test::kTwoPagePs);
  // The second value is the number of colour components of the intent's profile, three for RGB and
  // four for CMYK. It is looked up as /N of the embedded profile and also keeps the two output
  // names apart.
  for (const auto& [intent, n] : {std::pair{"sRGB", "3"}, std::pair{"Swop", "4"}}) {
    auto job = Job("PDFA", ps);
    job.OutputIntent = intent;
    job.OutputBaseName = std::string("a-") + n;
    ASSERT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, job, true), 0) << intent;
    const std::string pdf = dir_ / "out/a-" + n + ".pdf";
    const std::string meta = Judge({"/usr/bin/pdfinfo", "-meta", pdf});
    EXPECT_TRUE(Has(meta, "pdfaid:part='1' pdfaid:conformance='B'")) << meta;
    const std::string fonts = Judge({"/usr/bin/pdffonts", pdf});
    EXPECT_TRUE(Has(fonts, "Helvetica")) << fonts;
    // PDF/A wants every font embedded. Helvetica is a good probe, as it is one of the standard
    // fonts an ordinary PDF may leave out.
    EXPECT_TRUE(EveryFontEmbedded(fonts)) << fonts;
    const std::string json = Judge({"/usr/bin/qpdf", "--json", "--json-key=qpdf", pdf});
    EXPECT_TRUE(Has(json, "\"/S\": \"/GTS_PDFA1\"")) << intent;
    EXPECT_TRUE(Has(json, std::string("\"/N\": ") + n)) << intent;
  }
}

TEST_F(Render, MissingProfileFailsNamingIt) {
  const std::string ps = Document("report.ps", pipeline_test::kTwoPagePs);
  auto job = Job("PDFA", ps);
  // The log must name the intent's text with ".icm" added, so whoever reads it learns which
  // profile file to install.
  job.OutputIntent = "fogra27";
  // The capture has to exist before the job runs to see its lines.
  platform::log::Capture log;
  EXPECT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, job, true), pipeline::kResultRendererFailed);
  EXPECT_TRUE(log.Contains("fogra27.icm"));
  // The document's error copy is the end of the job's: the pipeline makes none.
  EXPECT_FALSE(platform::fs::FileExists(dir_ / "err/report.ps"));
}

TEST_F(Render, ImageTargetsArriveOneFilePerPage) {
  const std::string ps = Document("report.ps", pipeline_test::kTwoPagePs);
  // Three names for each target: the job's type, which in lower case is also the file extension,
  // the Ghostscript device, and the format as identify calls it. The last differs for JPG and BMP,
  // which identify reports as JPEG and BMP3.
  struct Case {
    const char* type;
    const char* device;
    const char* format;
  } cases[] = {{"PNG", "png16m", "PNG"}, {"JPG", "jpeg", "JPEG"}, {"BMP", "bmp16m", "BMP3"},
               {"PCX", "pcx24b", "PCX"}, {"PSD", "psdrgb", "PSD"}};
  for (const Case& c : cases) {
    auto job = Job(c.type, ps);
    job.ImageDevice = c.device;
    job.DocumentResolution = "36";
    job.JPGQuality = 80;
    ASSERT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, job, true), 0) << c.type;
    for (const char* page : {"1", "2"}) {
      // The page number is put straight behind the base name, so the two PNG pages are report1.png
      // and report2.png.
      const std::string file = dir_ / "out/report" + page + "." + platform::text::LowerCase(c.type);
      const std::string id = Judge({"/usr/bin/identify", file});
      // The blanks make the format match as a whole word, so "BMP3" is not satisfied by another
      // BMP variant.
      EXPECT_TRUE(Has(id, std::string(" ") + c.format + " ")) << id;
    }
  }
  // The pre-pass PDF and the rendered pages are gone; nothing was written
  // beside the document.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "work/job1"));
  EXPECT_EQ(tessatest::FolderEntries(dir_ / "in"), (std::vector<std::string>{"report.ps"}));
  // Five targets with two pages each. The count catches stray files that the checks by name above
  // would miss.
  EXPECT_EQ(OutputNames().size(), 10u);
}

TEST_F(Render, TiffAndFaxTargets) {
  const std::string ps = Document("report.ps", pipeline_test::kTwoPagePs);
  auto tif = Job("TIF", ps);
  tif.ImageDevice = "tiffg4";
  tif.DocumentResolution = "100";
  tif.MPTIFF = true;
  // FillOrder 1 has to come out as lsb-to-msb, the reversed bit order, as the check below shows.
  tif.FillOrder = 1;
  ASSERT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, tif, true), 0);
  std::string info = Judge({"/usr/bin/tiffinfo", dir_ / "out/report.tif"});
  EXPECT_TRUE(Has(info, "CCITT Group 4")) << info;
  EXPECT_TRUE(Has(info, "FillOrder: lsb-to-msb")) << info;
  // Directories are counted from 0, so directory 1 is the second page.
  EXPECT_TRUE(Has(info, "TIFF directory 1")) << info;  // both pages in one file

  auto fax = Job("FAX", ps);
  fax.ImageDevice = "tiffg4";
  fax.DocumentResolution = "204x196";
  // Only the width is given; the part after the "x" is empty. The test therefore fixes the width
  // at 1728 pixels and leaves the height open.
  fax.DocumentPaperSize = "1728x";
  fax.MPTIFF = true;
  // TIF and FAX both write .tif files, so without a name of its own the fax would meet report.tif.
  fax.OutputBaseName = "faxed";
  ASSERT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, fax, true), 0);
  info = Judge({"/usr/bin/tiffinfo", dir_ / "out/faxed.tif"});
  EXPECT_TRUE(Has(info, "Image Width: 1728")) << info;
  EXPECT_TRUE(Has(info, "CCITT Group 4")) << info;
  EXPECT_TRUE(Has(info, "TIFF directory 1")) << info;
  // The page fit before rendering and the conversion after it.
  const auto calls = ToolkitCalls();
  // The log also holds what the TIF job before it called, so the fax's two calls are counted from
  // the end. The size is checked first because size() - 2 on a shorter list would wrap round.
  ASSERT_GE(calls.size(), 2u) << CallLog();
  EXPECT_EQ(calls[calls.size() - 2].front(), "f10");
  EXPECT_EQ(calls.back().front(), "f0");
  EXPECT_EQ(calls.back().back(), "end");
}

// The name that is no operator makes the interpreter raise PostScript's "undefined" error, the
// word looked for in the kept log. Debug is on for this test, and the log is expected under the
// document's full name with ".log" added.
TEST_F(Render, BrokenPostScriptFailsWithLogInErrorFolder) {
  Debug(true);
  const std::string ps = Document("broken.ps", "%!PS\n/Helvetica findfont 12 scalefont setfont\n72 72 moveto (x) show\n"
                                               "this_is_no_operator\nshowpage\n");
  auto job = Job("PDF", ps);
  EXPECT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, job, true), pipeline::kResultRendererFailed);
  EXPECT_TRUE(OutputNames().empty());
  // The renderer's log goes into the error folder; the document's copy is
  // the end of the job's.
  EXPECT_FALSE(platform::fs::FileExists(dir_ / "err/broken.ps"));
  const auto log = platform::fs::ReadFile(dir_ / "err/broken.ps.log", 1 << 20);
  ASSERT_TRUE(log);
  EXPECT_TRUE(Has(*log, "undefined")) << *log;
  EXPECT_TRUE(platform::fs::FileExists(ps));  // the document itself is untouched
}

TEST_F(Render, NoTimeLeftStartsNoRenderer) {
  std::ofstream(script_) << "[*]\n";
  // The test program stands where gs is expected, so a started renderer would leave its mark in
  // the call log. That is why an empty log shows that none was started.
  ASSERT_EQ(::symlink(TESSA_FAKE_PROGRAM, (dir_ / "gs/gs").c_str()), 0);
  platform::registry::TRegistry(platform::registry::Hive::LocalMachine)
      .WriteString("SOFTWARE\\Varnel\\Tessaline", "GS_PATH", dir_ / "gs/");
  config::LoadProgramPaths();
  const std::string ps = Document("late.ps", pipeline_test::kTwoPagePs);
  auto job = Job("PDF", ps);
  // The job's time counts from StartTime, not from the call, so a start 200 seconds back leaves
  // none for rendering.
  job.StartTime = std::chrono::system_clock::now() - std::chrono::seconds(200);
  EXPECT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, job, true), 259);
  EXPECT_EQ(CallLog(), "");
  EXPECT_TRUE(OutputNames().empty());
}

TEST_F(Render, LockedPdfsOfEveryHandlerEndWith22AndOpenWithTheTicketsPassword) {
  const std::string plain = TwoPagePdf("plain.pdf");
  // The key length picks the encryption qpdf applies, so the three rounds cover different security
  // handlers. The older ones need --allow-weak-crypto, or newer qpdf versions refuse to write
  // them.
  for (const char* bits : {"40", "128", "256"}) {
    SCOPED_TRACE(bits);
    const std::string name = std::string("locked-") + bits + ".pdf";
    const std::string locked = dir_ / "in/" + name;
    int status = 0;
    Judge({"/usr/bin/qpdf", "--allow-weak-crypto", "--encrypt", "user", "owner", bits, "--", plain, locked}, &status);
    ASSERT_EQ(status, 0);
    auto job = Job("PDF", locked);
    job.Password = "wrong";
    // A wrong password has a result of its own, apart from an unreadable PDF, and leaves neither
    // an output nor an error copy.
    EXPECT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PDF, locked, job, true), pipeline::kResultWrongPassword);
    EXPECT_FALSE(platform::fs::FileExists(dir_ / "err/" + name));
    EXPECT_TRUE(OutputNames().empty());
    job.Password = "user";
    ASSERT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PDF, locked, job, true), 0);
    const std::string out = dir_ / "out/" + platform::fs::ChangeFileExt(name, "") + ".pdf";
    Judge({"/usr/bin/qpdf", "--check", "--password=user", out}, &status);
    EXPECT_EQ(status, 0);
    // Delivered as it came: still locked, with the same handler and key.
    const auto encryption = [](const std::string& file) {
      return Judge({"/usr/bin/qpdf", "--show-encryption-key", "--show-encryption", "--password=user", file});
    };
    // The listing holds the file key as well as the permissions. Encrypting anew under the same
    // password would normally change the key, so equal listings show that the original encryption
    // stayed.
    EXPECT_EQ(encryption(out), encryption(locked));
    // The next round expects an empty output folder after its wrong password, so this round's
    // result must go.
    std::filesystem::remove(out);
  }
}

TEST_F(Render, APdfTheReaderCannotReadFailsTheJob) {
  const std::string whole = platform::fs::ReadFile(TwoPagePdf("whole.pdf"), 1 << 24).value_or("");
  // Makes sure that cutting at 60 bytes really loses something. A failed read ends up here too, as
  // value_or turns it into an empty text.
  ASSERT_GT(whole.size(), 100u);
  const std::string cut = Document("cut.pdf", whole.substr(0, 60));
  platform::log::Capture log;
  EXPECT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PDF, cut, Job("PDF", cut), true), pipeline::kResultUnreadablePdf);
  EXPECT_TRUE(log.Contains("Error reading file info: " + cut));
  EXPECT_FALSE(platform::fs::FileExists(dir_ / "err/cut.pdf"));
  EXPECT_TRUE(OutputNames().empty());
}

// Only a file made from the input's own streams may fail where the input
// did: what the renderer wrote holds none of them, so the same page failing
// the same way there is the conversion's fault.
TEST_F(Render, TheRenderersOutputNeverPassesForTheInputsDamage) {
  // Objects are numbered from 1 in the order of this list: the font is 3, the pages 4 and 6, their
  // contents 5 and 7. Object 7 claims to be Flate data but is plain text, so page 2 does not
  // decode while page 1 does.
  const std::vector<std::string> bodies{
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[4 0 R 6 0 R]/Count 2>>",
      "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<</F1 3 0 R>>>>/Contents 5 0 R>>",
      tessatest::StreamBody("", "BT /F1 24 Tf 72 700 Td (Page one) Tj ET"),
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<</F1 3 0 R>>>>/Contents 7 0 R>>",
      tessatest::StreamBody("/Filter/FlateDecode", "no Flate data at all"),
  };
  const std::string input = Document("damaged.pdf", tessatest::MakePdf(bodies, "/Root 1 0 R"));
  // A renderer that hands the input back as what it made.
  std::ofstream(dir_ / "gs/gs") << "#!/bin/bash\nfor a in \"$@\"; do case \"$a\" in -sOutputFile=*) exec /bin/cp "
                                << input << " \"${a#-sOutputFile=}\";; esac; done\nexit 1\n";
  ASSERT_EQ(::chmod((dir_ / "gs/gs").c_str(), 0755), 0);
  platform::registry::TRegistry(platform::registry::Hive::LocalMachine)
      .WriteString("SOFTWARE\\Varnel\\Tessaline", "GS_PATH", dir_ / "gs/");
  config::LoadProgramPaths();
  auto job = Job("PDF", input);
  config::TParserInfo entry;
  entry.ParserID = config::ParserId("PSPDF");
  // Forces the pass through the renderer; the damage then sits in a file the renderer is taken to
  // have written.
  entry.PSPDFConfig.PDFtoPDF = true;
  job.aparsers.push_back(entry);
  platform::log::Capture log;
  // The output holds the input's very bytes, so its page 2 fails just as the input's does. It must
  // still be refused, because the comparison with the input's damage is meant for files made from
  // the input's own streams.
  EXPECT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PDF, input, job, true), pipeline::kResultNoOutput);
  EXPECT_TRUE(log.Contains("Error finishing PDF: " + input + " | the result's page contents do not decode (page 2: "));
  EXPECT_FALSE(log.Contains("Warning. Page contents damaged in the input"));
  EXPECT_TRUE(OutputNames().empty());
}

TEST_F(Render, ARendererThatCannotStartEndsTheJobWith1) {
  platform::registry::TRegistry(platform::registry::Hive::LocalMachine)
      .WriteString("SOFTWARE\\Varnel\\Tessaline", "GS_PATH", dir_ / "nowhere/");
  config::LoadProgramPaths();
  const std::string ps = Document("report.ps", pipeline_test::kTwoPagePs);
  for (bool debug : {false, true}) {
    Debug(debug);
    // A fresh capture for each round, so lines logged with one debug setting cannot count for the
    // other.
    platform::log::Capture log;
    EXPECT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, Job("PDF", ps), true), 1);
    // The result is 1 either way; only the log line depends on the debug setting.
    EXPECT_EQ(log.Contains("Error processing: " + ps), debug);
  }
  EXPECT_TRUE(OutputNames().empty());
}

// A page with a link that launches a program and a free-text note: neither
// may stand in PDF/A.
const char* kLaunchAndNotePdf =
    "%!PS\n[ /Rect [20 140 200 170] /Border [0 0 0] /Action << /Subtype /Launch /F (calc.exe) >> /Subtype /Link "
    "/ANN pdfmark\n[ /Rect [20 20 200 60] /Contents (Free note) /Subtype /FreeText /DA (/Helv 12 Tf 0 g) /ANN "
    "pdfmark\n/Helvetica findfont 18 scalefont setfont 30 150 moveto (Launch page) show showpage\n";

TEST_F(Render, PdfaDropsWhatItForbidsAndNamesItOrDeliversNothing) {
  const std::string input = PdfFromPs("launch.pdf", kLaunchAndNotePdf);
  // Confirms that the note made it into the input; otherwise there might be nothing for the PDF/A
  // run to drop.
  ASSERT_TRUE(Has(Judge({"/usr/bin/qpdf", "--json", "--json-key=qpdf", input}), "/FreeText"));
  platform::log::Capture log;
  auto job = Job("PDFA", input);
  ASSERT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PDF, input, job, true), 0);
  const std::string meta = Judge({"/usr/bin/pdfinfo", "-meta", dir_ / "out/launch.pdf"});
  EXPECT_TRUE(Has(meta, "pdfaid:part='1' pdfaid:conformance='B'")) << meta;
  EXPECT_TRUE(log.Contains("Dropped for PDF/A: ")) ;
  // The second half expects an empty output folder, which the first result would spoil.
  std::filesystem::remove(dir_ / "out/launch.pdf");

  // A renderer that leaves PDF/A without a word: nothing reaches the output.
  std::ofstream(dir_ / "gs/gs") << "#!/bin/bash\nargs=()\nfor a in \"$@\"; do case \"$a\" in -dPDFA*) ;; *) "
                                   "args+=(\"$a\");; esac; done\nexec /usr/bin/gs \"${args[@]}\"\n";
  // The script takes out each argument that starts with -dPDFA and hands the rest to the real gs.
  // The renderer thus succeeds with an ordinary PDF, and only a check of the result itself can
  // notice it.
  ASSERT_EQ(::chmod((dir_ / "gs/gs").c_str(), 0755), 0);
  platform::registry::TRegistry(platform::registry::Hive::LocalMachine)
      .WriteString("SOFTWARE\\Varnel\\Tessaline", "GS_PATH", dir_ / "gs/");
  config::LoadProgramPaths();
  platform::log::Capture failed;
  // Any failure will do here. What counts is that the log says why and that no file is delivered
  // under the name of PDF/A.
  EXPECT_NE(pipeline::ProduceJobOutput(kernel::RenderInput::PDF, input, Job("PDFA", input), true), 0);
  EXPECT_TRUE(failed.Contains("PDF/A output could not be made: " + input));
  EXPECT_TRUE(OutputNames().empty());
  EXPECT_FALSE(platform::fs::FileExists(dir_ / "err/launch.pdf"));
}

// The page opens a file by its full path and would print what it reads. Rendering runs with
// -dSAFER, so opening a path the job was not granted is an error and fails the whole job instead
// of giving a page without the text.
TEST_F(Render, DocumentCannotReadAnotherJobsFolder) {
  ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "work/job2"));
  // Lies in the folder of a job with another number, next to this job's own work/job1.
  std::ofstream(dir_ / "work/job2/secret.txt") << "TOPSECRET";
  const std::string ps = Document(
      "peek.ps", "%!PS\n/Helvetica findfont 12 scalefont setfont\n72 700 moveto\n(" + dir_ / "work/job2/secret.txt" +
                     ") (r) file 100 string readstring pop show showpage\n");
  auto job = Job("PDF", ps);
  EXPECT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, job, true), pipeline::kResultRendererFailed);
  EXPECT_TRUE(OutputNames().empty());
  // Nor its temporary folder: that is the job's own.
  const std::string tmp = Document("tmp.ps", "%!PS\n(" + dir_ / "tmp/x.ps" + ") (w) file closefile showpage\n");
  EXPECT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, tmp, Job("PDF", tmp), true), pipeline::kResultRendererFailed);
  // The result code alone would not tell whether the file had been created before the failure, so
  // its absence is checked as well.
  EXPECT_FALSE(platform::fs::FileExists(dir_ / "tmp/x.ps"));
}

// A file of no bytes has its own result code, so it can be told from a document the renderer
// failed on.
TEST_F(Render, EmptyDocumentIsRefused) {
  const std::string ps = Document("empty.ps", "");
  EXPECT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, Job("PDF", ps), true), pipeline::kResultEmptyInput);
  EXPECT_TRUE(OutputNames().empty());
}

}  // namespace

namespace {

// Same installation as Render, in a suite of its own for jobs that go wrong or take a detour:
// locked input, awkward file names and a toolkit that reports errors.
class Faults : public pipeline_test::PipelineInstallation {};

// The renderer reads a decrypted copy (it gets no password); the result is
// encrypted again as the input was.
TEST_F(Faults, EncryptedInputIsDecryptedBeforeRendering) {
  WriteToolkit("f5|f19|f20|f21|f22|refresh");
  const std::string plain = TwoPagePdf("plain.pdf");
  const std::string locked = dir_ / "in/locked.pdf";
  int status = 0;
  Judge({"/usr/bin/qpdf", "--encrypt", "user", "owner", "128", "--use-aes=y", "--", plain, locked}, &status);
  ASSERT_EQ(status, 0);
  auto job = Job("PDF", locked);
  job.Password = "user";
  config::TParserInfo entry;
  entry.ParserID = config::ParserId("PSPDF");
  // Makes the job render the PDF. The result is a newly written file, unlike a locked PDF that is
  // delivered as it came, so its encryption has to be put back.
  entry.PSPDFConfig.PDFtoPDF = true;
  job.aparsers.push_back(entry);
  ASSERT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PDF, locked, job, true), 0) << CallLog();
  const std::string info = Judge({"/usr/bin/pdfinfo", "-upw", "user", dir_ / "out/locked.pdf"});
  EXPECT_TRUE(Has(info, "Pages:           2")) << info;
  EXPECT_TRUE(Has(info, "Encrypted:       yes")) << info;
  const auto encryption = [](const std::string& file) {
    return Judge({"/usr/bin/qpdf", "--show-encryption-key", "--show-encryption", "--password=user", file});
  };
  // More than the password must survive. The listing includes the file key, which for this handler
  // also depends on the document's ID, so it stays equal only if the input's encryption is carried
  // over and not made anew.
  EXPECT_EQ(encryption(dir_ / "out/locked.pdf"), encryption(locked));
  // Both passes are the real toolkit's (the password travels in its
  // environment, as PdfInputThroughTheFinalPassKeepsItsPassword shows).
}

TEST_F(Faults, DocumentOutsideTheWorkFolderIsNeverDeleted) {
  // A name beyond Latin-1 is rendered from a copy; the document stays.
  const std::string ps = Document("\xE6\x96\x87\xE6\x9B\xB8.ps", pipeline_test::kTwoPagePs);
  auto job = Job("PDF", ps);
  job.OutputBaseName = "doc";
  ASSERT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, job, true), 0);
  EXPECT_TRUE(platform::fs::FileExists(ps));
  EXPECT_TRUE(platform::fs::FileExists(dir_ / "out/doc.pdf"));
}

TEST_F(Faults, CommasAndBackslashesOfPathsStay) {
  platform::text::RegionalSettings comma = platform::text::Regional();
  // With a comma as decimal separator, code that swaps commas for points in numbers could also
  // change the file name. The backslash in the name is an ordinary character here, not a folder
  // separator.
  comma.decimalSeparator = ',';
  platform::text::SetRegional(comma);
  const std::string ps = Document("a,b\\c.ps", pipeline_test::kTwoPagePs);
  auto job = Job("PDF", ps);
  job.DocumentResolution = "150";
  const int32_t result = pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, job, true);
  // The settings hold for the whole process. They are reset before the result is checked, because
  // ASSERT leaves the function on failure and later tests would then run with the comma.
  platform::text::SetRegional(platform::text::RegionalSettings{});
  ASSERT_EQ(result, 0);
  EXPECT_TRUE(Has(Judge({"/usr/bin/pdfinfo", dir_ / "out/a,b\\c.pdf"}), "Pages:           2"));
}

TEST_F(Faults, FailedImageConversionFailsTheJobButKeepsThePages) {
  // Has the toolkit answer its calls with -5, so the fitting of the rendered pages fails after the
  // renderer has done its work.
  std::ofstream(script_) << "[*]\nresult=-5\n";
  const std::string pdf = TwoPagePdf("report.pdf");
  auto job = Job("PNG", pdf);
  job.ImageDevice = "png16m";
  job.DocumentResolution = "36";
  // Asks for pages of a given size, which brings in the resizing step that is to fail.
  job.DocumentPaperSize = "200x300";
  platform::log::Capture log;
  EXPECT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PDF, pdf, job, true), 1);
  EXPECT_TRUE(log.Contains("Error resizing image: " + pdf));
  // The pages were rendered before the resizing failed, and they stay in the output folder
  // although the job reports an error.
  EXPECT_EQ(OutputNames(), (std::vector<std::string>{"report1.png", "report2.png"}));
}

}  // namespace

namespace {

class Switches : public pipeline_test::PipelineInstallation {};

// Looks only at the list of words built for the command line; no renderer is started. Each folder
// has to be a word of its own behind its own -I, so a folder name with blanks or separators in it
// stays in one piece.
TEST_F(Switches, OneFolderPerWordAndAlwaysSafe) {
  config::ProgramSettingsRec settings;
  settings.FontsLookup = 2;
  // GhostCommonSwitches takes no settings as a parameter, so FontsLookup has to be published
  // before the call. It is what brings in the system's font folders checked below.
  config::PublishSettings(settings);
  config::TPSPDFParserConfig options;
  options.UseCropBox = true;
  options.RenderingThreads = 2;
  const auto words = pipeline::GhostCommonSwitches(options, kernel::RenderInput::PDF);
  // Compares whole words, so a switch hidden inside a longer one, or two folders joined in one
  // word, does not count.
  auto has = [&words](const std::string& w) { return std::find(words.begin(), words.end(), w) != words.end(); };
  EXPECT_TRUE(has("-I" + dir_ / "res/Init/"));
  EXPECT_TRUE(has("-I" + dir_ / "lib/"));
  EXPECT_TRUE(has("-sICCProfilesDir=" + dir_ / "res/ICC/"));
  EXPECT_TRUE(has("-sGenericResourceDir=" + dir_ / "res/"));
  EXPECT_TRUE(has("-dNumRenderingThreads=2"));
  EXPECT_TRUE(has("-dUseCropBox"));
  EXPECT_TRUE(has("-dSAFER"));
  EXPECT_TRUE(has("-dPDFSTOPONERROR"));
  const auto fonts = pipeline::SystemFontFolders();
  // Fatal because front() on an empty list is undefined. The test therefore needs a machine with
  // at least one system font folder.
  ASSERT_FALSE(fonts.empty());
  EXPECT_TRUE(has("-I" + fonts.front()));
  // The presence of -dSAFER is not enough by itself, since a -dNOSAFER elsewhere in the list would
  // contradict it.
  for (const auto& w : words) EXPECT_NE(w, "-dNOSAFER");
  // Cropping to the EPS bounding box has no place among the switches for a PDF input.
  EXPECT_FALSE(has("-dEPSCrop"));
}

}  // namespace

namespace {

// What the renderer said of a failure, picked from its output: the error
// line and its last word on it, not the stack dumps between them.
TEST(RendererReason, KeepsTheErrorLineAndTheLastWord) {
  tessatest::TempFolder t("reason");
  struct Case {
    const char* name;
    std::string output, reason;
  };
  // What Ghostscript prints between the error line and its last word. None of it may appear in the
  // reason, nor may the "Current file position" line that follows it in the first case.
  const std::string stacks = "Operand stack:\n\nExecution stack:\n   %interp_exit   .runexec2   --nostringval--\n"
                             "Dictionary stack:\n   --dict:768/1123(ro)(G)--\nCurrent allocation mode is local\n";
  const Case cases[] = {
      {"error and stacks", "Error: /undefined in nosuchoperator\n" + stacks + "Current file position is 77\n",
       "Error: /undefined in nosuchoperator"},
      {"error and the last word",
       "Error: /syntaxerror in --token--\n" + stacks + "GPL Ghostscript 10.00.0: Unrecoverable error, exit code 1\n",
       "Error: /syntaxerror in --token-- | GPL Ghostscript 10.00.0: Unrecoverable error, exit code 1"},
      {"the last of several errors", "   **** Error: page 1 has unbalanced q/Q\nError: /rangecheck in --get--\n",
       "Error: /rangecheck in --get--"},
      {"other words only", "Unable to open the initial device, quitting.\n",
       "Unable to open the initial device, quitting."},
      {"control characters", "Error: /ioerror\tin --file--\r\n", "Error: /ioerror in --file--"},
      {"nothing said", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = t / "gs.out";
    tessatest::WriteWholeFile(file, c.output);
    EXPECT_EQ(pipeline::RendererReason(file), c.reason);
  }
  // A file that does not exist gives an empty reason, the same as a renderer that said nothing.
  EXPECT_EQ(pipeline::RendererReason(t / "missing.out"), "");
}

}  // namespace

namespace {

// A result's page contents that do not decode are the conversion's fault
// unless the input's read found the same page failing the same way (its
// objects may be numbered anew); what is told names the pages.
TEST(ReadBackFault, ContentsTheInputHeldDamagedAreTheInputs) {
  // Two ways for the same kind of stream to fail. The cases mix them to show that the cause is
  // compared too, not just the page.
  const std::string flate = " does not decode: DecodeFlate Flate data is damaged or truncated.";
  const std::string header = " does not decode: DecodeFlate incorrect header check";
  // Builds one line as a read reports it: fault(3, 14, flate) starts with "page 3: the content
  // stream (object 14)". Faults of several pages are joined by line breaks.
  auto fault = [](int page, int object, const std::string& why) {
    return "page " + std::to_string(page) + ": the content stream (object " + std::to_string(object) + ")" + why;
  };
  struct Case {
    const char* name;
    std::string input, result;  // the two reads' content faults
    std::string why;            // empty: delivered
  };
  // Page and cause must agree for a fault to be excused, while the object number is ignored:
  // object 14 in the input matches 15 in the result. Excused lines drop out of the message. In the
  // last case page 1 is excused, but "2 more pages" names no page, so it counts against the result
  // even though the input's read says the same.
  const Case cases[] = {
      {"every page decodes", "", "", ""},
      {"the input's damage, renumbered", fault(3, 14, flate), fault(3, 15, flate), ""},
      {"the input's damage on two pages", fault(2, 9, flate) + "\n" + fault(3, 14, header),
       fault(2, 10, flate) + "\n" + fault(3, 15, header), ""},
      {"less than the input's", fault(2, 9, flate) + "\n" + fault(3, 14, flate), fault(3, 15, flate), ""},
      {"a page that decodes in the input", "", fault(2, 7, header),
       "the result's page contents do not decode (page 2: the content stream (object 7)" + header + ")"},
      {"another page than the input's", fault(3, 14, flate), fault(1, 5, flate) + "\n" + fault(3, 15, flate),
       "the result's page contents do not decode (page 1: the content stream (object 5)" + flate + ")"},
      {"the same page failing another way", fault(3, 14, flate), fault(3, 15, header),
       "the result's page contents do not decode (page 3: the content stream (object 15)" + header + ")"},
      {"pages past the limit", fault(1, 5, flate) + "\n2 more pages whose contents do not decode",
       fault(1, 5, flate) + "\n2 more pages whose contents do not decode",
       "the result's page contents do not decode (2 more pages whose contents do not decode)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pipeline::PdfReadBack read;
    read.code = 0;
    // Three of three pages and code 0, so only the content faults can decide the outcome in this
    // loop.
    read.pages = 3;
    read.contentFault = c.result;
    EXPECT_EQ(pipeline::ReadBackFault(read, 3, "result", c.input), c.why);
  }
  // Without the input's read every fault is the result's; a lost page is
  // told first.
  pipeline::PdfReadBack read;
  read.code = 0;
  read.pages = 2;
  read.contentFault = fault(2, 7, flate);
  // The content fault is the same in the input and would be excused. The missing page is not, so
  // the message is about the page count.
  EXPECT_EQ(pipeline::ReadBackFault(read, 3, "rewrite", fault(2, 7, flate)), "the rewrite has 2 of 3 pages");
  read.pages = 3;
  // The input's faults are left out of this call, so the same fault now counts. The third argument
  // is the word the message uses for the file.
  EXPECT_EQ(pipeline::ReadBackFault(read, 3, "rewrite"),
            "the rewrite's page contents do not decode (page 2: the content stream (object 7)" + flate + ")");
  // Many pages: the first five on the line, then how many more.
  std::string many;
  // Eight faults, the page numbers 1 to 8 with objects 4 to 11. Five are written out, joined by "
  // | ", and the remaining 8 - 5 = 3 are only counted.
  for (int page = 1; page <= 8; ++page) many += (many.empty() ? "" : "\n") + fault(page, page + 3, flate);
  EXPECT_EQ(pipeline::ContentFaultText(many), fault(1, 4, flate) + " | " + fault(2, 5, flate) + " | " +
                                                  fault(3, 6, flate) + " | " + fault(4, 7, flate) + " | " +
                                                  fault(5, 8, flate) + " | and 3 more");
}

}  // namespace

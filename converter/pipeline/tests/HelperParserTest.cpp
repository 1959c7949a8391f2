// Text, RTF and XPS documents through the helper programs: the helpers'
// words, real documents made by the test judged by pdftotext, helpers that
// outlive their limit or leave nothing, and XPS printed through a private
// print server.
#include "converter/pipeline/tests/PipelineInstallation.h"

#include "converter/config/PrinterUtils.h"
#include "converter/config/UtilsLocks.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/Watchdog.h"
#include "converter/pipeline/HelperParsers.h"
#include "tests/support/PdfCorpus.h"
#include "platform/spooler.h"

#include "platform/locks.h"
#include "platform/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

namespace {

namespace fs = platform::fs;
using pipeline_test::Judge;
using Words = std::vector<std::string>;

TEST(HelperWords, EachHelperGetsTheWordsItExpects) {
  config::JobOptions job;
  job.DocumentFile = "/w/a b.txt";
  job.JobType = "PDF";
  config::TParserInfo entry;
  entry.ParserID = config::ParserId("RTFTXT");
  entry.RtfTxtConfig.FontName = "DejaVu Sans";
  entry.RtfTxtConfig.FontSize = 11;
  entry.RtfTxtConfig.FontStyle = 3;
  entry.RtfTxtConfig.FontColor = 255;
  entry.RtfTxtConfig.TopMargin = 2.5f;
  entry.RtfTxtConfig.BottomMargin = 20;
  entry.RtfTxtConfig.LeftMargin = 0.25f;
  entry.RtfTxtConfig.RightMargin = -1;
  job.aparsers.push_back(entry);
  EXPECT_EQ(pipeline::RichsiftWords(job, "/w/s.spl", 57),
            (Words{"-filetoconvert", "/w/a b.txt", "-tempfile", "/w/s.spl", "-jobtype", "PDF", "-rtffontname",
                   "DejaVu Sans", "-rtffontsize", "11", "-rtffontstyle", "3", "-rtffontcharset", "0", "-rtffontcolor",
                   "255", "-margintop", "2.5", "-marginbottom", "20", "-marginleft", "0.25", "-marginright", "-1",
                   "-timeout", "57", "end"}));
  // The entry's paper, orientation and scale follow the timeout: the table's
  // size turned as asked (Letter without a row); a printed document's scale
  // is the printer's.
  struct PageCase {
    int32_t paper, orientation, scaling;
    const char* type;
    Words page;
  };
  const PageCase pages[] = {
      {9, 2, 0, "PDF", {"-paperwidth", "842", "-paperheight", "595"}},
      {9, 1, 100, "TIF", {"-paperwidth", "595", "-paperheight", "842"}},
      {0, 2, 0, "PDF", {"-paperwidth", "792", "-paperheight", "612"}},
      {0, 0, 50, "PDF", {"-paperwidth", "612", "-paperheight", "792", "-scaling", "50"}},
      {8, 0, 200, "PRINTER", {"-paperwidth", "842", "-paperheight", "1191"}},
      {0, 0, 50, "PRINTER", {}},
      {0, 0, 100, "PDF", {}},
  };
  for (const PageCase& c : pages) {
    config::JobOptions paged = job;
    paged.JobType = c.type;
    paged.aparsers[0].RtfTxtConfig.PaperSize = c.paper;
    paged.aparsers[0].RtfTxtConfig.Orientation = c.orientation;
    paged.aparsers[0].RtfTxtConfig.Scaling = c.scaling;
    const Words words = pipeline::RichsiftWords(paged, "/w/s.spl", 57);
    ASSERT_GE(words.size(), 27u);
    EXPECT_EQ(Words(words.begin() + 26, words.end() - 1), c.page) << c.paper << " " << c.orientation << " " << c.type;
    EXPECT_EQ(words.back(), "end");
  }
  EXPECT_EQ(pipeline::VrxpsWords("/w/d.xps", "/w/d.pdf"),
            (Words{"-sDEVICE=pdfwrite", "-sOutputFile=/w/d.pdf", "-dBATCH", "-dNOPAUSE", "/w/d.xps"}));
  EXPECT_EQ(pipeline::FixsiftWords("/w/d.xps", true), (Words{"start", "-f", "/w/d.xps", "-detectpagesize", "end"}));
  EXPECT_EQ(pipeline::FixsiftWords("/w/d.xps", false), (Words{"start", "-f", "/w/d.xps", "end"}));
}

// A minimal XPS package: one page with one line of text in an embedded font.
std::string MakeXps(const std::string& path, const std::string& text) {
  const std::string script = path + ".py";
  std::ofstream(script) << R"(import sys, zipfile
out, text = sys.argv[1], sys.argv[2]
ns = 'http://schemas.microsoft.com/xps/2005/06'
z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)
z.writestr('[Content_Types].xml', '<?xml version="1.0" encoding="utf-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="fdseq" ContentType="application/vnd.ms-package.xps-fixeddocumentsequence+xml"/><Default Extension="fdoc" ContentType="application/vnd.ms-package.xps-fixeddocument+xml"/><Default Extension="fpage" ContentType="application/vnd.ms-package.xps-fixedpage+xml"/><Default Extension="ttf" ContentType="application/vnd.ms-opentype"/></Types>')
z.writestr('_rels/.rels', '<?xml version="1.0" encoding="utf-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Type="http://schemas.microsoft.com/xps/2005/06/fixedrepresentation" Target="/FixedDocumentSequence.fdseq" Id="R0"/></Relationships>')
z.writestr('FixedDocumentSequence.fdseq', '<FixedDocumentSequence xmlns="%s"><DocumentReference Source="/Documents/1/FixedDocument.fdoc"/></FixedDocumentSequence>' % ns)
z.writestr('Documents/1/FixedDocument.fdoc', '<FixedDocument xmlns="%s"><PageContent Source="/Documents/1/Pages/1.fpage"/></FixedDocument>' % ns)
z.writestr('Documents/1/Pages/1.fpage', '<FixedPage xmlns="%s" Width="816" Height="1056" xml:lang="en-US"><Glyphs Fill="#ff000000" FontUri="/Resources/font.ttf" FontRenderingEmSize="24" OriginX="96" OriginY="200" UnicodeString="%s"/></FixedPage>' % (ns, text))
z.write('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 'Resources/font.ttf')
z.close()
)";
  int status = 0;
  const std::string out = Judge({"/usr/bin/python3", script, path, text}, &status);
  EXPECT_EQ(status, 0) << out;
  ::unlink(script.c_str());
  return path;
}

class HelperRun : public pipeline_test::PipelineInstallation {
protected:
  void SetUp() override {
    PipelineInstallation::SetUp();
    kernel::SetConverterStarted(true);
    for (const char* helper : {"richsift", "vrxps", "fixsift"})
      ASSERT_EQ(::symlink((std::string(TESSA_HELPERS_FOLDER) + helper).c_str(), (root_ + "modules/" + helper).c_str()), 0);
    ASSERT_EQ(::symlink(TESSA_ICONV_PROGRAM, (root_ + "modules/iconv").c_str()), 0);
  }
  void TearDown() override {
    kernel::SetConverterStarted(false);
    PipelineInstallation::TearDown();
  }
  config::JobOptions HelperJob(const std::string& type, const std::string& document, const char* kind) {
    auto job = Job(type, document);
    job.WorkFolder = dir_ / ("work/" + std::to_string(++jobs_) + "/");  // the kernel removes each
    EXPECT_TRUE(fs::ForceDirectories(job.WorkFolder, 0700));
    job.DocumentFile = job.WorkFolder + fs::ExtractFileName(document);
    EXPECT_TRUE(fs::CopyFile(document, job.DocumentFile));
    job.InputFolder = dir_ / "in/";
    job.ParserID = config::ParserId(kind);
    job.FileNameSuffix.clear();
    job.PDFCreator.clear();
    // A new folder's PDF settings: PDF 1.4 with the fonts embedded, which
    // keep the helpers' fonts as text when their print file is rendered.
    job.CompatibilityLevel = 2;
    job.EmbedAllFonts = job.SubsetFonts = true;
    job.MaxSubsetPct = "100";
    config::TParserInfo entry;
    entry.ParserID = config::ParserId(kind);
    entry.ParserTimeout = 120;
    entry.XpsConfig.UseParser = 1;
    config::TParserInfo pspdf;
    pspdf.ParserID = config::ParserId("PSPDF");
    pspdf.ParserTimeout = 120;
    job.aparsers = {entry, pspdf};
    job.ParserInfo = entry;
    return job;
  }
  int32_t RunJob(std::shared_ptr<kernel::TSimpleThread> thread, const char* kind) {
    kernel::StartParserThread(thread, config::ParserId(kind));
    EXPECT_TRUE(kernel::WaitForJobThreads(std::chrono::seconds(120)));
    return thread->ResultCode.load();
  }
  std::string TextOf(const std::string& name) { return Judge({"/usr/bin/pdftotext", dir_ / "out/" + name, "-"}); }
  // A stand-in helper made of a shell script.
  void ReplaceHelper(const char* name, const std::string& body) {
    const std::string path = root_ + "modules/" + name;
    ::unlink(path.c_str());
    std::ofstream(path) << "#!/bin/bash\n" << body;
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
  }
  int jobs_ = 0;
};

TEST_F(HelperRun, TextRtfAndXpsBecomePdfsHoldingTheirWords) {
  const std::string latin1 = Document("brief.txt", "Gr\xFC\xDF" "e aus K\xF6ln, {Klammern} und \\Striche\n");
  auto text = HelperJob("PDF", latin1, "RTFTXT");
  text.aparsers[0].RtfTxtConfig.TxtEncoding = "ISO-8859-1";
  text.aparsers[0].RtfTxtConfig.FontName = "DejaVu Sans";
  text.aparsers[0].RtfTxtConfig.FontSize = 12;
  text.aparsers[0].RtfTxtConfig.LeftMargin = 1.5f;
  ASSERT_EQ(RunJob(std::make_shared<pipeline::TRTFTXTThread>(text), "RTFTXT"), 0);
  EXPECT_NE(TextOf("brief.pdf").find("Grüße aus Köln, {Klammern} und \\Striche"), std::string::npos)
      << TextOf("brief.pdf");
  // The document information is the job's, as for every other kind: the
  // parser's creator text where the folder gives none, not the helper's own.
  EXPECT_EQ(tessatest::PdfInfo(dir_ / "out/brief.pdf")["Creator"], "Varnel Tessaline - RTFTXT parser");

  const std::string rtf = Document("note.rtf", "{\\rtf1\\ansi{\\info{\\author Rich Writer}}{\\fonttbl\\f0 Arial;}"
                                               "\\f0 Rich caf\\'e9 \\u8364? text\\par}");
  auto note = HelperJob("PDF", rtf, "RTFTXT");
  note.PDFCreator = "Scan desk";
  note.Title = "Folder title";
  ASSERT_EQ(RunJob(std::make_shared<pipeline::TRTFTXTThread>(note), "RTFTXT"), 0);
  EXPECT_NE(TextOf("note.pdf").find("Rich café € text"), std::string::npos) << TextOf("note.pdf");
  const auto noteInfo = tessatest::PdfInfo(dir_ / "out/note.pdf");
  EXPECT_EQ(noteInfo.at("Creator"), "Scan desk");
  EXPECT_EQ(noteInfo.at("Title"), "Folder title");
  EXPECT_EQ(noteInfo.at("Author"), "Rich Writer");

  const std::string xps = MakeXps(dir_ / "in/page.xps", "XPS words Müller");
  ASSERT_EQ(RunJob(std::make_shared<pipeline::TXpsThread>(HelperJob("PDF", xps, "XPS")), "XPS"), 0);
  EXPECT_NE(TextOf("page.pdf").find("XPS words Müller"), std::string::npos) << TextOf("page.pdf");
}

// Page width and height in points as pdfinfo reads them, and the width of
// the first word's box as pdftotext places it.
struct PageLook {
  double width = 0, height = 0, wordWidth = 0;
};
PageLook LookOf(const std::string& pdf) {
  PageLook look;
  const std::string info = Judge({"/usr/bin/pdfinfo", pdf});
  const size_t at = info.find("Page size:");
  if (at != std::string::npos) std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &look.width, &look.height);
  const std::string boxes = Judge({"/usr/bin/pdftotext", "-bbox", pdf, "-"});
  double xMin = 0, xMax = 0;
  const size_t word = boxes.find("<word ");
  if (word != std::string::npos && std::sscanf(boxes.c_str() + boxes.find("xMin=", word), "xMin=\"%lf\"", &xMin) == 1 &&
      std::sscanf(boxes.c_str() + boxes.find("xMax=", word), "xMax=\"%lf\"", &xMax) == 1)
    look.wordWidth = xMax - xMin;
  return look;
}

// The entry's paper, orientation and scale are the page's: text and RTF
// (whatever paper it names itself) come out on them, judged by pdfinfo and
// pdftotext; a printed one gets them from its printer, which is given back
// its own afterwards.
TEST_F(HelperRun, TheEntrysPaperIsThePagesPaper) {
  const std::string words = "Paper words\n";
  auto text = HelperJob("PDF", Document("wide.txt", words), "RTFTXT");
  text.aparsers[0].RtfTxtConfig.FontSize = 12;
  text.aparsers[0].RtfTxtConfig.PaperSize = 9;  // A4
  text.aparsers[0].RtfTxtConfig.Orientation = 2;
  ASSERT_EQ(RunJob(std::make_shared<pipeline::TRTFTXTThread>(text), "RTFTXT"), 0);
  const PageLook wide = LookOf(dir_ / "out/wide.pdf");
  EXPECT_NEAR(wide.width, 842, 1);
  EXPECT_NEAR(wide.height, 595, 1);
  EXPECT_NE(TextOf("wide.pdf").find("Paper words"), std::string::npos);

  const std::string letter = Document("letter.rtf", "{\\rtf1\\ansi\\paperw12240\\paperh15840{\\fonttbl\\f0 Arial;}"
                                                    "{\\sectd\\pgwsxn15840\\pghsxn12240\\lndscpsxn\\f0 Rich \\\\paperw text\\par}}");
  auto rtf = HelperJob("PDF", letter, "RTFTXT");
  rtf.aparsers[0].RtfTxtConfig.PaperSize = 9;
  rtf.aparsers[0].RtfTxtConfig.Orientation = 1;
  ASSERT_EQ(RunJob(std::make_shared<pipeline::TRTFTXTThread>(rtf), "RTFTXT"), 0);
  const PageLook tall = LookOf(dir_ / "out/letter.pdf");
  EXPECT_NEAR(tall.width, 595, 1);
  EXPECT_NEAR(tall.height, 842, 1);
  EXPECT_NE(TextOf("letter.pdf").find("Rich \\paperw text"), std::string::npos) << TextOf("letter.pdf");

  // Half the scale: the same paper, the words half as wide.
  for (const int32_t scaling : {100, 50}) {
    auto scaled = HelperJob("PDF", Document("scaled" + std::to_string(scaling) + ".txt", words), "RTFTXT");
    scaled.aparsers[0].RtfTxtConfig.FontSize = 24;
    scaled.aparsers[0].RtfTxtConfig.Scaling = scaling;
    ASSERT_EQ(RunJob(std::make_shared<pipeline::TRTFTXTThread>(scaled), "RTFTXT"), 0);
  }
  const PageLook full = LookOf(dir_ / "out/scaled100.pdf"), half = LookOf(dir_ / "out/scaled50.pdf");
  EXPECT_NEAR(half.width, 612, 1);
  EXPECT_NEAR(half.height, 792, 1);
  ASSERT_GT(full.wordWidth, 0);
  EXPECT_NEAR(half.wordWidth / full.wordWidth, 0.5, 0.02) << half.wordWidth << " / " << full.wordWidth;
  EXPECT_NE(TextOf("scaled50.pdf").find("Paper words"), std::string::npos);

  // Printed: the printer is given A4 landscape at 50 % for the job and has
  // its own paper again afterwards.
  std::string why;
  ASSERT_TRUE(StartPrintServer(false, &why)) << why;
  const std::string port = AddFilePrinter("TextPrinter");
  const config::TPrinterPaperSettings before = config::GetPrinterPaperSettings("TextPrinter");
  auto printed = HelperJob("PRINTER", Document("printed.txt", words), "RTFTXT");
  printed.UsePrinter = "TextPrinter";
  printed.aparsers[0].RtfTxtConfig.PaperSize = 9;
  printed.aparsers[0].RtfTxtConfig.Orientation = 2;
  printed.aparsers[0].RtfTxtConfig.Scaling = 50;
  ASSERT_EQ(RunJob(std::make_shared<pipeline::TRTFTXTThread>(printed), "RTFTXT"), 0);
  EXPECT_TRUE(tessatest::WaitUntil(
      [&] { return tessatest::TryReadWholeFile(port).value_or("").find("%%EOF") != std::string::npos; },
      std::chrono::seconds(60)));
  const std::string ps = tessatest::ReadWholeFile(port);
  // The print server laid the job out on the A4 sheet (Letter is the printer's own).
  EXPECT_NE(ps.find("%%HiResBoundingBox: 0 0 595.00 842.00"), std::string::npos) << ps.substr(0, 600);
  const config::TPrinterPaperSettings after = config::GetPrinterPaperSettings("TextPrinter");
  EXPECT_EQ(after.PaperSize, before.PaperSize) << before.PaperSize << " " << before.Orientation << " " << before.Scale
                                               << " / " << after.Orientation << " " << after.Scale;
  EXPECT_EQ(after.Orientation, before.Orientation);
  EXPECT_EQ(after.Scale, before.Scale);
}

TEST_F(HelperRun, OnlyAHelperThatEndedByItselfCounts) {
  const std::string doc = Document("slow.txt", "text\n");
  // Half a print file, then far past the limit: the job fails and delivers nothing.
  ReplaceHelper("richsift", "printf '%%!PS-Adobe-3.0\\n' > \"$4\"\nsleep 120\n");
  auto job = HelperJob("PDF", doc, "RTFTXT");
  job.ParserInfo.ParserTimeout = 5;  // the helper gets 5 - 3 seconds
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunJob(std::make_shared<pipeline::TRTFTXTThread>(job), "RTFTXT"), kernel::kResultTimedOut);
  // Ended by the job's limit, long before the helper would have ended itself.
  EXPECT_LT(std::chrono::steady_clock::now() - start, tessatest::Scaled(std::chrono::seconds(25)));
  EXPECT_TRUE(OutputNames().empty());
  EXPECT_TRUE(fs::FileExists(dir_ / "err/slow.txt"));

  // A complete print file counts whatever the helper's exit code says.
  ReplaceHelper("richsift", std::string("cat > \"$4\" <<'EOF'\n") + pipeline_test::kTwoPagePs + "EOF\nexit 5\n");
  ASSERT_EQ(RunJob(std::make_shared<pipeline::TRTFTXTThread>(HelperJob("PDF", Document("done.txt", "x\n"), "RTFTXT")),
                   "RTFTXT"),
            0);
  EXPECT_NE(TextOf("done.pdf").find("Second page"), std::string::npos);

  // A converter that says it succeeded but wrote no PDF fails with 1.
  ReplaceHelper("vrxps", "exit 0\n");
  const std::string xps = MakeXps(dir_ / "in/empty.xps", "nothing");
  EXPECT_EQ(RunJob(std::make_shared<pipeline::TXpsThread>(HelperJob("PDF", xps, "XPS")), "XPS"), 1);
  EXPECT_TRUE(fs::FileExists(dir_ / "err/empty.xps"));
}

// Text for any target but a printer needs no printer: a small document
// converts while two slow ones are still being laid out.
TEST_F(HelperRun, ATextConvertsBesideSlowOnes) {
  const std::string release = dir_ / "release";
  ReplaceHelper("richsift", "case \"$(basename \"$2\")\" in slow*)\n  touch \"$2.laying-out\"\n"
                            "  while [ ! -e '" + release + "' ]; do sleep 0.05; done;;\nesac\n"
                            "cat > \"$4\" <<'EOF'\n" + pipeline_test::kTwoPagePs + "EOF\n");
  std::vector<std::shared_ptr<kernel::TSimpleThread>> slow;
  for (const char* name : {"slow1.txt", "slow2.txt"}) {
    auto job = HelperJob("PDF", Document(name, "slow words\n"), "RTFTXT");
    slow.push_back(std::make_shared<pipeline::TRTFTXTThread>(job));
    kernel::StartParserThread(slow.back(), config::ParserId("RTFTXT"));
    ASSERT_TRUE(tessatest::WaitUntil([&] { return fs::FileExists(job.DocumentFile + ".laying-out"); },
                                     std::chrono::seconds(60)));
  }
  auto small = std::make_shared<pipeline::TRTFTXTThread>(HelperJob("PDF", Document("small.txt", "small\n"), "RTFTXT"));
  kernel::StartParserThread(small, config::ParserId("RTFTXT"));
  const bool beside = tessatest::WaitUntil([&] { return fs::FileExists(dir_ / "out/small.pdf"); }, std::chrono::seconds(60));
  std::ofstream(release) << "go";
  ASSERT_TRUE(kernel::WaitForJobThreads(std::chrono::seconds(120)));
  EXPECT_TRUE(beside);
  EXPECT_EQ(small->ResultCode.load(), 0);
  for (const auto& t : slow) EXPECT_EQ(t->ResultCode.load(), 0);
  EXPECT_EQ(OutputNames(), (std::vector<std::string>{"slow1.pdf", "slow2.pdf", "small.pdf"}));
  EXPECT_NE(TextOf("small.pdf").find("Second page"), std::string::npos);
}

// A printed text takes its turn at the default printer, and the turn it
// waits behind another job is not spent of its time limit: past it by the
// watchdog's clock while it waits, the job is not late and prints.
TEST_F(HelperRun, APrintedTextWaitsItsTurnOnItsOwnTime) {
  ReplaceHelper("richsift", "exit 0\n");  // printed straight to the printer: nothing comes back
  std::atomic<kernel::Moment> now{std::chrono::system_clock::now()};
  kernel::SetClock([&] { return now.load(); });
  struct Restore {
    ~Restore() { kernel::SetClock(nullptr); }
  } restore;
  std::unique_lock<platform::locks::TurnLock> printing(config::DefaultPrinterLock());  // another job prints
  auto job = HelperJob("PRINTER", Document("turn.txt", "printed words\n"), "RTFTXT");
  job.UsePrinter = "TurnPrinter";
  job.ParserInfo.ParserTimeout = 5;
  job.aparsers[0].RtfTxtConfig.Scaling = 0;  // no paper of the printer's to change
  auto thread = std::make_shared<pipeline::TRTFTXTThread>(job);
  kernel::StartParserThread(thread, config::ParserId("RTFTXT"));
  ASSERT_TRUE(tessatest::WaitUntil([&] { return thread->WaitsFor(&config::DefaultPrinterLock()); },
                                   std::chrono::seconds(60)));
  now = now.load() + std::chrono::seconds(60);
  kernel::WatchdogPass();
  EXPECT_FALSE(thread->TimedOut);
  printing.unlock();
  ASSERT_TRUE(kernel::WaitForJobThreads(std::chrono::seconds(120)));
  EXPECT_EQ(thread->ResultCode.load(), 0);
  EXPECT_FALSE(fs::FileExists(dir_ / "err/turn.txt"));
}

// A helper that fails says why before the job's end line; a code the
// parser does not count (a complete print file came) says nothing.
TEST_F(HelperRun, AFailingHelperSaysWhy) {
  platform::log::Capture log;
  ReplaceHelper("vrxps", "echo 'reading the package' >&2\necho 'The package has no fixed document' >&2\nexit 3\n");
  const std::string xps = MakeXps(dir_ / "in/nothing.xps", "nothing");
  const auto job = HelperJob("PDF", xps, "XPS");
  EXPECT_EQ(RunJob(std::make_shared<pipeline::TXpsThread>(job), "XPS"), 3);
  EXPECT_TRUE(log.Contains("Error running vrxps: " + job.InputFile + " | The package has no fixed document"));
  ReplaceHelper("richsift", std::string("echo 'a warning only'\ncat > \"$4\" <<'EOF'\n") + pipeline_test::kTwoPagePs +
                                "EOF\nexit 5\n");
  ASSERT_EQ(RunJob(std::make_shared<pipeline::TRTFTXTThread>(HelperJob("PDF", Document("kept.txt", "x\n"), "RTFTXT")),
                   "RTFTXT"),
            0);
  EXPECT_FALSE(log.Contains("Error running richsift"));
}

// The fonts pdffonts lists, without their subset tags.
std::vector<std::string> FontsOf(const std::string& pdf) {
  std::vector<std::string> fonts;
  std::istringstream lines(Judge({"/usr/bin/pdffonts", pdf}));
  std::string line;
  for (int row = 0; std::getline(lines, line); ++row) {
    const std::string name = line.substr(0, line.find(' '));
    if (row >= 2 && !name.empty()) fonts.push_back(name.substr(name.find('+') + 1));
  }
  return fonts;
}

// A text that is not UTF-8 is read in the code page of the entry's font
// character set, unless the entry names the text's own set; UTF-8 stays
// UTF-8. The font drawing it holds the set's letters (fontconfig's list of
// the fonts holding the language): the one named, or, when that one lacks
// them, the nearest that does.
TEST_F(HelperRun, TextIsReadAndDrawnInTheFontsCharacterSet) {
  struct Case {
    const char* name;
    const char* bytes;
    int32_t charSet;
    const char* font;
    const char* encoding;
    const char* reads;
    const char* language;
  } cases[] = {
      {"greek", "Greek \xE1\xE2\xE3\n", 161, "Arial", "", "Greek αβγ", "el"},
      // The dingbats hold no Cyrillic: another font draws the whole text.
      {"cyrillic", "Cyrillic \xC6\xE8\xE7\xED\xFC\n", 204, "D050000L", "", "Cyrillic Жизнь", "ru"},
      {"central", "Polish \xB9\xE6\xEA\xB3\x9C\n", 238, "Arial", "", "Polish ąćęłś", "pl"},
      {"western", "Western \x80 \xE9\xE8\n", 0, "Arial", "", "Western € éè", ""},
      {"utf8", "UTF-8 \xCE\xB1\xCE\xB2 \xC3\xA9\n", 161, "Arial", "", "UTF-8 αβ é", "el"},
      {"named", "Named \xE9\n", 204, "Arial", "ISO-8859-1", "Named é", "ru"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto job = HelperJob("PDF", Document(std::string(c.name) + ".txt", c.bytes), "RTFTXT");
    job.aparsers[0].RtfTxtConfig.FontName = c.font;
    job.aparsers[0].RtfTxtConfig.FontCharSet = c.charSet;
    job.aparsers[0].RtfTxtConfig.TxtEncoding = c.encoding;
    ASSERT_EQ(RunJob(std::make_shared<pipeline::TRTFTXTThread>(job), "RTFTXT"), 0);
    const std::string pdf = dir_ / ("out/" + std::string(c.name) + ".pdf");
    EXPECT_NE(TextOf(std::string(c.name) + ".pdf").find(c.reads), std::string::npos) << TextOf(std::string(c.name) + ".pdf");
    const std::vector<std::string> fonts = FontsOf(pdf);
    ASSERT_EQ(fonts.size(), 1u) << Judge({"/usr/bin/pdffonts", pdf});
    if (*c.language) {
      const std::string holding = Judge({"/usr/bin/fc-list", std::string(":lang=") + c.language, "postscriptname"});
      EXPECT_NE(holding.find("=" + fonts[0] + "\n"), std::string::npos) << fonts[0] << " / " << holding;
    }
  }
}

// A text whose set the character-set converter refuses is laid out as it
// stands, and the converter's own words say why it was not converted.
TEST_F(HelperRun, ATextSetTheConverterRefusesSaysWhy) {
  platform::log::Capture log;
  auto job = HelperJob("PDF", Document("indic.txt", "plain words\n"), "RTFTXT");
  job.aparsers[0].RtfTxtConfig.TxtEncoding = "x-iscii-de";  // offered by the settings, unknown to the system
  ASSERT_EQ(RunJob(std::make_shared<pipeline::TRTFTXTThread>(job), "RTFTXT"), 0);
  EXPECT_TRUE(log.Contains("Error running iconv: " + job.InputFile +
                           " | iconv: conversion from x-iscii-de to UTF8 is not supported"));
  EXPECT_NE(TextOf("indic.pdf").find("plain words"), std::string::npos);
}

TEST_F(HelperRun, BrokenXpsFailsAndKeepsTheDocument) {
  const std::string bad = Document("broken.xps", "PK\x03\x04 this is a cut archive");
  EXPECT_NE(RunJob(std::make_shared<pipeline::TXpsThread>(HelperJob("PDF", bad, "XPS")), "XPS"), 0);
  EXPECT_TRUE(OutputNames().empty());
  EXPECT_EQ(tessatest::ReadWholeFile(dir_ / "err/broken.xps"), std::string("PK\x03\x04 this is a cut archive"));
}

TEST_F(HelperRun, XpsWithoutTheConverterIsPrintedByFixsift) {
  std::string why;
  ASSERT_TRUE(StartPrintServer(false, &why)) << why;
  const std::string port = AddFilePrinter("XpsPrinter");
  AddFilePrinter("Main");
  auto spooler = platform::spooler::Current();
  ASSERT_TRUE(spooler->SetDefaultPrinter("Main"));

  ::unlink((root_ + "modules/vrxps").c_str());  // UseParser 1 falls back to printing
  const std::string xps = MakeXps(dir_ / "in/printed.xps", "Printed XPS");
  auto job = HelperJob("PRINTER", xps, "XPS");
  job.UsePrinter = "XpsPrinter";
  job.aparsers[0].XpsConfig.DetectPageSize = true;
  auto thread = std::make_shared<pipeline::TXpsThread>(job);
  EXPECT_EQ(thread->UseParser, 0);
  EXPECT_EQ(thread->Job.PDFCreator, "Microsoft XPS viewer");
  EXPECT_EQ(RunJob(thread, "XPS"), 0);
  // The print server writes the port file once the job has passed its filters.
  EXPECT_TRUE(tessatest::WaitUntil(
      [&] { return tessatest::TryReadWholeFile(port).value_or("").find("%%EOF") != std::string::npos; },
      std::chrono::seconds(60)));
  EXPECT_EQ(tessatest::ReadWholeFile(port).rfind("%!PS", 0), 0u);
  EXPECT_EQ(spooler->DefaultPrinter(), "Main");  // the default printer is put back

  // Any other target comes back through the shell-print queue into the pipeline.
  const std::string filed = MakeXps(dir_ / "in/filed.xps", "Filed XPS words");
  auto pdfJob = HelperJob("PDF", filed, "XPS");
  pdfJob.aparsers[0].XpsConfig.UseParser = 0;
  EXPECT_EQ(RunJob(std::make_shared<pipeline::TXpsThread>(pdfJob), "XPS"), 0);
  const std::string info = Judge({"/usr/bin/pdfinfo", dir_ / "out/filed.pdf"});
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  EXPECT_EQ(spooler->DefaultPrinter(), "Main");
}

}  // namespace

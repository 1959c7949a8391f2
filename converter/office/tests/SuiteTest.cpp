// The office documents parser on the real suite: documents the suite makes
// itself from flat ODF text, judged by pdftotext and pdfinfo.
#include "converter/config/ProgramSettings.h"
#include "converter/kernel/ParserThread.h"
#include "converter/office/OpenOfficeThread.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/office_suite.h"
#include "platform/process.h"
#include "platform/spooler.h"
#include "platform/tests/cupsd_fixture.h"
#include "tests/support/TestSupport.h"
#include "converter/config/PrinterUtils.h"
#include "converter/office/AppParserThread.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fsys = std::filesystem;

const char* kNs =
    R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" )"
    R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
    R"(xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" )"
    R"(xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2")";

std::string FlatDocument(const std::string& kind, const std::string& body) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document ") + kNs +
         " office:mimetype=\"application/vnd.oasis.opendocument." + kind + "\">" + body + "</office:document>\n";
}

// What a judging program prints (standard output and error).
std::string Judge(const std::vector<std::string>& argv) { return tessatest::Run(argv).output; }

// Live (not yet reaped) processes of a process group.
int LiveMembersOf(pid_t group) {
  int n = 0;
  for (const auto& e : fsys::directory_iterator("/proc")) {
    std::ifstream in(e.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp == group && state != 'Z') ++n;
  }
  return n;
}

class OfficeSuite : public ::testing::Test {
protected:
  static inline fsys::path dir_;
  static inline std::vector<std::string> made_;  // outputs handed to the pipeline
  static inline std::vector<std::string> handed_;  // the files the parser handed on
  static inline std::atomic<std::chrono::steady_clock::time_point> jobStart_{};

  static void SetUpTestSuite() {
    // Killed groups' orphans come back to us to be reaped.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    dir_ = fsys::temp_directory_path() / ("office-suite-" + std::to_string(::getpid()));
    fsys::remove_all(dir_);
    for (const char* sub : {"src", "in", "out", "state"}) fsys::create_directories(dir_ / sub);
    std::ofstream(dir_ / "src/words.fodt") << FlatDocument(
        "text",
        R"(<office:automatic-styles><style:style style:name="P2" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style></office:automatic-styles>)"
        R"(<office:body><office:text><text:p>Alpha words first</text:p><text:p text:style-name="P2">Bravo words second</text:p></office:text></office:body>)");
    std::ofstream(dir_ / "src/sheet.fods") << FlatDocument(
        "spreadsheet",
        R"(<office:body><office:spreadsheet><table:table table:name="One"><table:table-row><table:table-cell office:value-type="string"><text:p>Charlie</text:p></table:table-cell></table:table-row></table:table>)"
        R"(<table:table table:name="Two"><table:table-row><table:table-cell office:value-type="string"><text:p>Delta</text:p></table:table-cell></table:table-row></table:table></office:spreadsheet></office:body>)");
    std::ofstream(dir_ / "src/slides.fodp") << FlatDocument(
        "presentation",
        R"(<office:body><office:presentation><draw:page draw:name="one"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="5cm"><draw:text-box><text:p>Echo slide</text:p></draw:text-box></draw:frame></draw:page>)"
        R"(<draw:page draw:name="two"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="5cm"><draw:text-box><text:p>Foxtrot slide</text:p></draw:text-box></draw:frame></draw:page></office:presentation></office:body>)");
    const std::pair<const char*, const char*> conversions[] = {
        {"odt", "words.fodt"}, {"docx", "words.fodt"}, {"xlsx", "sheet.fods"}, {"pptx", "slides.fodp"}};
    for (const auto& [format, source] : conversions) {
      platform::process::StartOptions so;
      so.workFolder = (dir_ / "src").string();
      so.resultChannel = false;
      so.outputFile = (dir_ / "src/make.log").string();
      platform::process::WaitOptions wo;
      wo.timeLimitSeconds = 120;
      platform::process::Run({"/usr/lib/libreoffice/program/soffice", "--headless",
                              "-env:UserInstallation=" + platform::office::FileUrl((dir_ / "src/profile").string()),
                              "--convert-to", format, source},
                             so, wo);
    }
    platform::office::SuiteOptions suite;
    suite.stateFolder = (dir_ / "state").string();
    platform::office::RegisterSuite(suite);
    auto hooks = *kernel::Hooks();
    hooks.ProduceJobOutput = [](const std::string& type, const std::string& file, config::JobOptions job, bool) {
      const std::string out = (dir_ / "out" / (job.OutputBaseName + ".pdf")).string();
      made_.push_back(out);
      handed_.push_back(file);
      if (type == "PDF") return platform::fs::CopyFile(file, out) ? 0 : -21;
      // Printed PostScript is judged as the PDF Ghostscript makes of it.
      platform::process::StartOptions so;
      so.resultChannel = false;
      platform::process::WaitOptions wo;
      wo.timeLimitSeconds = 60;
      const auto r = platform::process::Run(
          {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + out, file}, so, wo);
      return r.outcome == platform::process::Outcome::kExited && r.code == 0 ? 0 : -21;
    };
    kernel::InstallHooks(hooks);
    // The kernel's clock counts from the start of the running job: a job
    // made here has no dispatcher to note its start.
    kernel::SetClock([] {
      return kernel::Moment{} + std::chrono::duration_cast<kernel::Moment::duration>(
                                    std::chrono::steady_clock::now() - jobStart_.load());
    });
  }
  static void TearDownTestSuite() {
    kernel::SetClock({});
    fsys::remove_all(dir_);
  }

  class Exposed : public office::TOpenOfficeThread {
  public:
    using office::TOpenOfficeThread::TOpenOfficeThread;
    using office::TOpenOfficeThread::Execute;
  };

  // Runs one job on `name` (copied from the made document `made`).
  // A printing job (native false) works in a folder below `workRoot`.
  std::shared_ptr<Exposed> Convert(const std::string& made, const std::string& name, const std::string& jobType = "PDF",
                                   int limit = 120, const std::string& password = "", bool native = true,
                                   const std::string& workRoot = "") {
    const std::string input = (dir_ / "in" / name).string();
    EXPECT_TRUE(platform::fs::CopyFile((dir_ / "src" / made).string(), input)) << made;
    const fsys::path work = (workRoot.empty() ? dir_ : fsys::path(workRoot)) / ("work-" + std::to_string(++jobs_));
    fsys::create_directories(work);
    config::JobOptions job;
    job.InputFile = input;
    job.DocumentFile = input;
    job.WorkFolder = work.string() + "/";
    job.OutputBaseName = fsys::path(name).stem().string();
    job.JobType = jobType;
    job.ParserInfo.ParserTimeout = limit;
    job.ParserInfo.OpenOfficeConfig.useNativePDFexport = native;
    job.Password = password;
    jobStart_ = std::chrono::steady_clock::now();
    auto thread = std::make_shared<Exposed>(job);
    thread->Execute();
    return thread;
  }
  static inline int jobs_ = 0;
};

TEST_F(OfficeSuite, DocumentsOfEachModuleBecomePdfsWithTheirWordsAndPages) {
  struct Case {
    const char* made;
    const char* name;
    std::vector<const char*> words;
  };
  const Case cases[] = {
      {"words.odt", "words.odt", {"Alpha words first", "Bravo words second"}},
      {"words.docx", "words.docx", {"Alpha words first", "Bravo words second"}},
      {"sheet.xlsx", "sheet.xlsx", {"Charlie", "Delta"}},
      {"slides.pptx", "slides.pptx", {"Echo slide", "Foxtrot slide"}},
      {"words.odt", "Ré port #1 %20 and more.odt", {"Alpha words first"}},
  };
  for (const auto& c : cases) {
    auto thread = Convert(c.made, c.name);
    EXPECT_EQ(thread->ResultCode.load(), 0) << c.name;
    const std::string pdf = (dir_ / "out" / (fsys::path(c.name).stem().string() + ".pdf")).string();
    const std::string text = Judge({"/usr/bin/pdftotext", pdf, "-"});
    for (const char* w : c.words) EXPECT_NE(text.find(w), std::string::npos) << c.name << ": " << text;
    EXPECT_NE(Judge({"/usr/bin/pdfinfo", pdf}).find("Pages:           2"), std::string::npos) << c.name;
  }
}

TEST_F(OfficeSuite, PdfaJobsGetPartOne) {
  auto thread = Convert("sheet.xlsx", "archive.xlsx", "PDFA");
  ASSERT_EQ(thread->ResultCode.load(), 0);
  const std::string meta = Judge({"/usr/bin/pdfinfo", "-meta", (dir_ / "out/archive.pdf").string()});
  EXPECT_NE(meta.find("<pdfaid:part>1</pdfaid:part>"), std::string::npos) << meta;
}

TEST_F(OfficeSuite, AStoppedOfficeIsKilledWithItsGroupAtTheLimitAndTheNextJobSucceeds) {
  // The office is frozen right before it is told to open the document.
  std::atomic<pid_t> stopped{0};
  auto previous = platform::log::SetSink([&](std::string_view text, int) {
    if (text.rfind("Opening: ", 0) != 0 || stopped != 0) return;
    for (const auto& child : platform::process::LiveChildren())
      if (child.name == "soffice") {
        ::kill(-child.pid, SIGSTOP);
        stopped = child.pid;
      }
  });
  // Long enough for a slow machine to start the office and reach the open.
  auto thread = Convert("words.odt", "frozen.odt", "PDF", 25);
  platform::log::SetSink(previous);
  ASSERT_NE(stopped.load(), 0);
  EXPECT_EQ(thread->ResultCode.load(), -1);
  EXPECT_EQ(LiveMembersOf(stopped), 0);
  EXPECT_FALSE(fsys::exists(dir_ / "out/frozen.pdf"));
  auto next = Convert("words.odt", "after.odt");
  EXPECT_EQ(next->ResultCode.load(), 0);
  EXPECT_TRUE(fsys::exists(dir_ / "out/after.pdf"));
}

TEST_F(OfficeSuite, AProtectedDocumentOpensWithTheTicketsOrTheProgramsPassword) {
  {
    // The suite itself protects a copy of the text document.
    namespace automation = platform::automation;
    automation::ScopedCallDeadline deadline(automation::Clock::now() + std::chrono::seconds(120));
    auto manager = automation::CreateOleObject(platform::office::kServiceManagerProgID);
    auto desktop = manager->Call("createInstance", {"com.sun.star.frame.Desktop"}).AsDispatch();
    auto document = desktop
                        ->Call("loadComponentFromURL",
                               {platform::office::FileUrl((dir_ / "src/words.odt").string()), "_blank", 0,
                                automation::Variant::List{automation::MakePropertyValue("Hidden", true)}})
                        .AsDispatch();
    document->Call("storeToURL", {platform::office::FileUrl((dir_ / "src/locked.odt").string()),
                                  automation::Variant::List{automation::MakePropertyValue("FilterName", "writer8"),
                                                            automation::MakePropertyValue("Password", "Öffne mich 7")}});
    document->Call("close", {true});
    desktop->Call("terminate");
  }
  ASSERT_EQ(Judge({"/usr/bin/unzip", "-l", (dir_ / "src/locked.odt").string()}).find("Alpha"), std::string::npos);

  auto byTicket = Convert("locked.odt", "by-ticket.odt", "PDF", 120, "Öffne mich 7");
  EXPECT_EQ(byTicket->ResultCode.load(), 0);
  EXPECT_NE(Judge({"/usr/bin/pdftotext", (dir_ / "out/by-ticket.pdf").string(), "-"}).find("Alpha words first"),
            std::string::npos);

  config::ProgramSettingsRec settings;
  settings.Password = "Öffne mich 7";
  config::PublishSettings(settings);
  auto byProgram = Convert("locked.odt", "by-program.odt");
  EXPECT_EQ(byProgram->ResultCode.load(), 0);
  auto wrong = Convert("locked.odt", "wrong.odt", "PDF", 120, "not it");
  config::PublishSettings(config::ProgramSettingsRec{});
  EXPECT_EQ(wrong->ResultCode.load(), -1);
  EXPECT_FALSE(fsys::exists(dir_ / "out/wrong.pdf"));
}

// The words of a PDF's first page as an OCR engine reads them: the suite's
// printed fonts carry no text mapping, so the page is read as a reader would.
std::string ReadFirstPage(const std::string& pdf) {
  const std::string png = pdf + ".png";
  Judge({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", "-r200", "-dFirstPage=1",
         "-dLastPage=1", "-sOutputFile=" + png, pdf});
  return Judge({"/usr/bin/tesseract", png, "-"});
}

TEST_F(OfficeSuite, PrintedDocumentsReachTheirPrintersFileAndTheSharedPrinterTakesJobsBeyondThePool) {
  platform::testing::PrivateCupsd server;
  std::string why;
  // A missing server fails the test: printing is what it is about.
  ASSERT_TRUE(server.Start(&why)) << why;
  auto previous = platform::spooler::SetCurrent(platform::spooler::MakeCupsSpooler(
      server.Folder() + "configs", {{"Varnel Converter", "drv:///sample.drv/generic.ppd"}}));
  auto spooler = platform::spooler::Current();
  const std::string sharedPort = server.Folder() + "out/shellprint.ps";
  ASSERT_TRUE(spooler->AddPort(sharedPort));
  ASSERT_EQ(spooler->CreatePrinter(config::kShellPrintPrinter, sharedPort, "Varnel Converter"), 0);
  auto privatePrinters = [&] {
    size_t n = 0;
    for (const auto& p : spooler->Printers()) n += p != config::kShellPrintPrinter;
    return n;
  };
  const std::string work = server.Folder() + "out/";

  // A job of its own printer: the suite prints PostScript into its port file.
  handed_.clear();
  auto own = Convert("words.odt", "printed.odt", "PDF", 120, "", false, work);
  EXPECT_EQ(own->ResultCode.load(), 0);
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(platform::fs::ReadFile(handed_[0], 1 << 24).value_or("").rfind("%!PS", 0), 0u) << handed_[0];
  EXPECT_NE(Judge({"/usr/bin/pdfinfo", (dir_ / "out/printed.pdf").string()}).find("Pages:           2"), std::string::npos);
  const std::string text = ReadFirstPage((dir_ / "out/printed.pdf").string());
  EXPECT_NE(text.find("Alpha words first"), std::string::npos) << text;
  own.reset();
  EXPECT_EQ(office::PrivatePrinterCount(), 0);
  EXPECT_EQ(privatePrinters(), 0u);

  // With the pool full, the next job prints through the shared printer and
  // its file is moved off the shared port.
  {
    std::vector<std::shared_ptr<Exposed>> holders;
    config::JobOptions holding;
    holding.JobType = "PDF";
    holding.WorkFolder = work;
    for (int i = 0; i < office::kPrivatePrinterLimit; ++i) holders.push_back(std::make_shared<Exposed>(holding));
    ASSERT_EQ(office::PrivatePrinterCount(), office::kPrivatePrinterLimit);
    handed_.clear();
    auto shared = Convert("sheet.xlsx", "pooled.xlsx", "PDF", 120, "", false, work);
    EXPECT_EQ(shared->PrinterName, config::kShellPrintPrinter);
    EXPECT_EQ(shared->ResultCode.load(), 0);
    ASSERT_EQ(handed_.size(), 1u);
    EXPECT_NE(handed_[0], sharedPort);
    EXPECT_FALSE(platform::fs::FileExists(sharedPort));
    EXPECT_NE(ReadFirstPage((dir_ / "out/pooled.pdf").string()).find("Charlie"), std::string::npos);
    shared.reset();
    EXPECT_EQ(office::PrivatePrinterCount(), office::kPrivatePrinterLimit);
  }
  EXPECT_EQ(office::PrivatePrinterCount(), 0);
  EXPECT_EQ(privatePrinters(), 0u);
  EXPECT_TRUE(spooler->PrinterExists(config::kShellPrintPrinter));
  platform::spooler::SetCurrent(previous);
  server.Stop();
}

}  // namespace

// Visio and CorelDRAW jobs on the office suite's drawing program: a Visio
// XML drawing the test writes, exported for real and judged by pdftotext and
// pdfinfo; a broken CorelDRAW file.
#include "converter/config/ProgramSettings.h"
#include "converter/kernel/ParserThread.h"
#include "converter/office/DiagramThreads.h"
#include "converter/office/DrawApplications.h"
#include "converter/config/PrinterUtils.h"
#include "converter/office/AppParserThread.h"
#include "platform/spooler.h"
#include "platform/tests/cupsd_fixture.h"
#include "converter/office/tests/SampleDocuments.h"
#include "converter/office/tests/ThreadTestSupport.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/office_suite.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>

namespace {

using officetest::kVisioXml;

// Returns just the tool's output and drops its exit code. A tool that fails shows up as text that
// is not found.
std::string Judge(const std::vector<std::string>& argv) { return tessatest::Run(argv).output; }

// Converts with the real drawing program. The program is registered once for the suite, as its
// state folder is shared by the tests, while each test has its own input, work and output folders
// and its own hooks.
class DrawJobs : public ::testing::Test {
protected:
  // Being a child subreaper makes this process the new parent of descendants whose own parent has
  // exited, in place of init.
  static void SetUpTestSuite() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    folder_ = new tessatest::TempFolder("draw-jobs");
    platform::fs::ForceDirectories(folder_->path() + "state");
    platform::office::SuiteOptions suite;
    suite.stateFolder = folder_->path() + "state";
    platform::office::RegisterSuite(suite);
    office::RegisterDrawApplications();
  }
  // The workers are ended first because their state folder lies inside the folder deleted next.
  static void TearDownTestSuite() {
    platform::office::EndIdleWorkers();
    delete folder_;
    folder_ = nullptr;
  }

  void SetUp() override {
    for (const char* sub : {"in", "out", "work"}) ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / sub));
    // Version 12 is the start for each test, which selects the export route; the printing test
    // lowers it to 11.
    config::ProgramSettingsRec s;
    s.App(config::kAppVISIO).Version = 12;
    config::PublishSettings(s);
    saved_ = *kernel::Hooks();
    auto hooks = saved_;
    // Copies the result out of the work folder under the job's base name, with ".pdf" whatever the
    // type, so PostScript lands in result.pdf too. A copy that fails returns -21 and is not taken
    // for success.
    hooks.ProduceJobOutput = [this](kernel::RenderInput input, const std::string& file, config::JobOptions job, bool) {
      const std::string type(kernel::RenderInputText(input));
      handed_.push_back(type);
      return platform::fs::CopyFile(file, dir_ / ("out/" + job.OutputBaseName + ".pdf")) ? 0 : -21;
    };
    kernel::InstallHooks(hooks);
  }
  void TearDown() override {
    kernel::InstallHooks(saved_);
    config::PublishSettings(config::ProgramSettingsRec{});
  }

  // A job on `name`; `work` (when given) is a folder the print server may
  // write into, for the printing route.
  template <class T>
  int32_t Convert(const std::string& name, const std::string& content, const std::string& type,
                  const std::string& work = "") {
    const std::string input = dir_ / ("in/" + name);
    tessatest::WriteWholeFile(input, content);
    config::JobOptions job;
    job.InputFile = input;
    job.DocumentFile = input;
    job.WorkFolder = work.empty() ? dir_ / "work/" : work;
    // A given work folder selects the printing route: the job gets a printer here, and native
    // export is switched off below. Without one, the printer stays unset and export is on.
    if (!work.empty()) job.UsePrinter = config::kConverterPrinter;
    job.OutputBaseName = "result";
    job.JobType = type;
    job.ParserInfo.ParserTimeout = 120;
    job.ParserInfo.VisioConfig.useNativePDFexport = work.empty();
    return officetest::RunJob<T>(clock_, job);
  }

  static inline tessatest::TempFolder* folder_ = nullptr;
  tessatest::TempFolder dir_{"draw-job"};
  kernel::KernelHooks saved_;
  std::vector<std::string> handed_;
  officetest::JobClock clock_;
};

TEST_F(DrawJobs, VisioDrawingsExportTheirWordsOnTheirPaper) {
  // The second name has a space and a "#". In a file URL an unescaped "#" would start a fragment
  // and cut the name short.
  for (const std::string name : {"t.vst", "a b#1.vsd"}) {
    SCOPED_TRACE(name);
    handed_.clear();
    ASSERT_EQ(Convert<office::TVisioThread>(name, kVisioXml, "PDF"), 0);
    EXPECT_EQ(handed_, std::vector<std::string>{"PDF"});
    const std::string pdf = dir_ / "out/result.pdf";
    EXPECT_NE(Judge({"/usr/bin/pdftotext", pdf, "-"}).find("Golf diagram words"), std::string::npos);
    // A4 lying across: 297 mm / 25.4 × 72 = 841.89 points wide and 210 mm gives 595.276 high.
    EXPECT_NE(Judge({"/usr/bin/pdfinfo", pdf}).find("841.89 x 595.276 pts (A4)"), std::string::npos);
  }
  ASSERT_EQ(Convert<office::TVisioThread>("archival.vsd", kVisioXml, "PDFA"), 0);
  // "pdfaid" is the XMP prefix under which a PDF/A file declares its conformance.
  EXPECT_NE(Judge({"/usr/bin/pdfinfo", "-meta", dir_ / "out/result.pdf"}).find("pdfaid"), std::string::npos);
}

// Visio 11 prints: the drawing program prints the drawing on the job's own
// printer of a private print server into the job's file, handed on as
// PostScript that Ghostscript reads as one page.
TEST_F(DrawJobs, AVisioDrawingPrintsThroughTheJobsPrinterIntoItsFile) {
  platform::testing::PrivateCupsd server;
  TESSA_START_CUPSD(server);
  auto previous = platform::spooler::SetCurrent(platform::spooler::MakeCupsSpooler(
      server.Folder() + "configs", {{config::kConverterPrinter, "drv:///sample.drv/generic.ppd"}}));
  // Changes Visio's version alone and leaves the rest of the settings from SetUp in place.
  config::UpdateSettings([](config::ProgramSettingsRec& s) { s.App(config::kAppVISIO).Version = 11; });
  // The folder lies under the server's own folder, since the server and not the job writes the
  // printed file.
  const std::string work = server.Folder() + "out/work/";
  ASSERT_TRUE(platform::fs::ForceDirectories(work));
  EXPECT_EQ(Convert<office::TVisioThread>("plan.vsd", kVisioXml, "PDF", work), 0);
  EXPECT_EQ(handed_, std::vector<std::string>{"PS"});
  const std::string printed = dir_ / "out/result.pdf";
  // Reads at most 1 << 24 bytes, 16 MiB. A file that cannot be read becomes an empty text, which
  // fails the comparison.
  EXPECT_EQ(platform::fs::ReadFile(printed, 1 << 24).value_or("").rfind("%!PS", 0), 0u);
  const std::string pdf = dir_ / "out/printed.pdf";
  ASSERT_EQ(tessatest::Run({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                            "-sOutputFile=" + pdf, printed}).code, 0);
  const std::string info = Judge({"/usr/bin/pdfinfo", pdf});
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  // The printer made for the job must be gone once the job has ended.
  EXPECT_EQ(office::PrivatePrinterCount(), 0);
  // The earlier spooler goes back before the private server is stopped at the end of the scope.
  platform::spooler::SetCurrent(previous);
}

TEST_F(DrawJobs, ABrokenCorelDrawingFailsWithTheApplicationsMessage) {
  platform::log::Capture lines;
  const std::string input = dir_ / "in/broken.cdr";
  // The length is given because the text holds zero bytes, at the first of which a plain
  // conversion would stop after five characters. It also cuts the text to 24 bytes: the RIFF
  // header's eight and the 16 that its size field, 0x10, announces.
  EXPECT_EQ(Convert<office::TCorelDrawThread>("broken.cdr", std::string("RIFF\x10\0\0\0CDR9vrsn not really", 24), "PDF"), -1);
  EXPECT_TRUE(handed_.empty());
  EXPECT_TRUE(lines.Contains(" " + input)) << "no application message";
}

}  // namespace

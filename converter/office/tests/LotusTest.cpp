// Word Pro and 1-2-3 jobs on the office suite: documents the test writes (a
// Word Pro text of two pages, a 1-2-3 worksheet of a label and a number, a
// 1-2-3 workbook of two sheets) come to the pipeline as the suite's own PDF
// export of them, judged by pdfinfo and pdftotext against what the suite's
// command line exports; a printing job's worksheet is printed; files the
// suite reads as something else are refused with their reason, the document
// kept.
#include "converter/config/PrinterUtils.h"
#include "converter/config/ProgramSettings.h"
#include "converter/kernel/ParserThread.h"
#include "converter/office/AppParserThread.h"
#include "converter/office/ApplicationThreads.h"
#include "converter/office/LotusApplications.h"
#include "converter/office/tests/SampleDocuments.h"
#include "converter/office/tests/ThreadTestSupport.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/office_suite.h"
#include "platform/spooler.h"
#include "platform/tests/cupsd_fixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Words(const std::string& pdf) {
  std::istringstream text(tessatest::Run({"/usr/bin/pdftotext", pdf, "-"}).output);
  std::vector<std::string> words;
  for (std::string w; text >> w;) words.push_back(w);
  return words;
}

std::string Pages(const std::string& pdf) {
  const std::string info = tessatest::Run({"/usr/bin/pdfinfo", pdf}).output;
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? std::string() : info.substr(at, info.find('\n', at) - at);
}

class LotusJobs : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    folder_ = new tessatest::TempFolder("lotus-jobs");
    platform::fs::ForceDirectories(folder_->path() + "state");
    platform::office::SuiteOptions suite;
    suite.stateFolder = folder_->path() + "state";
    platform::office::RegisterSuite(suite);
    office::RegisterWordProApplication();
    office::RegisterLotus123Application();
  }
  static void TearDownTestSuite() {
    platform::office::EndIdleWorkers();
    delete folder_;
    folder_ = nullptr;
  }

  void SetUp() override {
    TESSA_START_CUPSD(server_);
    // The print server writes the job's file: the work folder is one it reaches.
    work_ = server_.Folder() + "out/";
    // The converter's own driver description, as an installed converter has it.
    previous_ = platform::spooler::SetCurrent(platform::spooler::MakeCupsSpooler(
        server_.Folder() + "configs",
        {{config::kConverterPrinter, TESSA_BINARY_DIR "/setup/" + std::string(config::kConverterPpd)}}));
    for (const char* sub : {"in", "out", "suite"}) ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / sub));
    config::PublishSettings(config::ProgramSettingsRec{});
    saved_ = *kernel::Hooks();
    auto hooks = saved_;
    hooks.ProduceJobOutput = [this](kernel::RenderInput input, const std::string& file, config::JobOptions, bool) {
      handed_.push_back(std::string(kernel::RenderInputText(input)));
      return platform::fs::CopyFile(file, Handed()) ? 0 : -21;
    };
    kernel::InstallHooks(hooks);
  }
  void TearDown() override {
    kernel::InstallHooks(saved_);
    if (previous_) platform::spooler::SetCurrent(previous_);
  }

  template <class T>
  int32_t Convert(const std::string& name, const std::string& content, const std::string& type = "PDF",
                  const std::string& printer = config::kConverterPrinter) {
    handed_.clear();
    platform::fs::DeleteFile(Handed());
    const std::string input = dir_ / ("in/" + name);
    tessatest::WriteWholeFile(input, content);
    config::JobOptions job;
    job.InputFile = input;
    job.DocumentFile = input;
    job.WorkFolder = work_;
    job.UsePrinter = printer;
    job.OutputBaseName = "result";
    job.JobType = type;
    job.ParserInfo.ParserTimeout = 120;
    return officetest::RunJob<T>(clock_, job);
  }
  // What the job handed to the pipeline.
  std::string Handed() const { return dir_ / "out/handed"; }
  // The suite's own PDF export of the document, made by its command line.
  std::string SuiteExport(const std::string& name, const std::string& content) {
    const std::string folder = dir_ / "suite/";
    tessatest::WriteWholeFile(folder + name, content);
    officetest::ConvertBySuite(folder, "pdf", {name});
    return folder + platform::fs::ChangeFileExt(name, ".pdf");
  }

  static inline tessatest::TempFolder* folder_ = nullptr;
  platform::testing::PrivateCupsd server_;
  std::shared_ptr<platform::spooler::Spooler> previous_;
  tessatest::TempFolder dir_{"lotus-job"};
  std::string work_;
  kernel::KernelHooks saved_;
  std::vector<std::string> handed_;
  officetest::JobClock clock_;
};

// The first job starts the office worker; the job printers are made after
// that, which the worker does not know as queues.
TEST_F(LotusJobs, DocumentsComeAsTheSuitesOwnExportWithEveryPageAndTheirText) {
  using Run = int32_t (LotusJobs::*)(const std::string&, const std::string&, const std::string&, const std::string&);
  const struct {
    const char* what;
    Run convert;
    const char* name;
    std::string content;
    const char* type;
    const char* pages;  // as pdfinfo counts them
  } cases[] = {
      {"a Word Pro text of two pages", &LotusJobs::Convert<office::TWordProThread>, "notes.sam",
       officetest::WordProText(80), "PDF", "Pages:           2"},
      {"a 1-2-3 worksheet", &LotusJobs::Convert<office::TLotus123Thread>, "budget.wk1", officetest::LotusWorksheet(),
       "PDF", "Pages:           1"},
      {"a 1-2-3 workbook whose second sheet is a legend, for a raster target",
       &LotusJobs::Convert<office::TLotus123Thread>, "figures.wk3",
       officetest::LotusWorkbook({{"Figures sheet words", "Quarter one"}, {"Legend sheet words", "Key to figures"}}),
       "TIF", "Pages:           2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ((this->*c.convert)(c.name, c.content, c.type, config::kConverterPrinter), 0);
    EXPECT_EQ(handed_, std::vector<std::string>{"PDF"});
    const std::string suite = SuiteExport(c.name, c.content);
    ASSERT_EQ(Pages(suite), c.pages);
    EXPECT_EQ(Pages(Handed()), Pages(suite));
    EXPECT_EQ(Words(Handed()), Words(suite));
  }
  EXPECT_EQ(office::PrivatePrinterCount(), 0);
}

// A printing job's own printer, on a port file the converter made, gets the
// suite's print there; nothing is handed on.
TEST_F(LotusJobs, APrintingJobsWorksheetIsPrintedOnItsPrinter) {
  auto spooler = platform::spooler::Current();
  const std::string port = work_ + "room.ps";
  ASSERT_TRUE(spooler->AddPort(port));
  ASSERT_EQ(spooler->CreatePrinter("Print room", port, config::kConverterPrinter), 0);
  ASSERT_EQ(Convert<office::TLotus123Thread>("budget.wk1", officetest::LotusWorksheet(), "PRINTER", "Print room"), 0);
  EXPECT_TRUE(handed_.empty());
  EXPECT_EQ(platform::fs::ReadFile(port, 1 << 24).value_or("").rfind("%!PS", 0), 0u);
  const std::string text = officetest::ReadFirstPage(port);
  EXPECT_NE(text.find("Quarterly sheet words"), std::string::npos) << text;
  EXPECT_EQ(office::PrivatePrinterCount(), 0);
}

TEST_F(LotusJobs, AFileTheSuiteReadsAsAnotherKindIsRefusedAndKept) {
  {
    SCOPED_TRACE("text named as a worksheet");
    platform::log::Capture lines;
    const std::string body = "plain words, no worksheet\n";
    EXPECT_EQ(Convert<office::TLotus123Thread>("notes.wk4", body), -1);
    EXPECT_TRUE(lines.Contains("The file is no worksheet: " + dir_ / "in/notes.wk4")) << "no reason logged";
    EXPECT_EQ(tessatest::ReadWholeFile(dir_ / "in/notes.wk4"), body);
  }
  {
    SCOPED_TRACE("a worksheet named as a Word Pro document");
    platform::log::Capture lines;
    EXPECT_EQ(Convert<office::TWordProThread>("sheet.lwp", officetest::LotusWorksheet()), -1);
    EXPECT_TRUE(lines.Contains("Error opening: " + dir_ / "in/sheet.lwp"));
    EXPECT_EQ(tessatest::ReadWholeFile(dir_ / "in/sheet.lwp"), officetest::LotusWorksheet());
  }
  EXPECT_TRUE(handed_.empty());
  EXPECT_EQ(office::PrivatePrinterCount(), 0);
}

}  // namespace

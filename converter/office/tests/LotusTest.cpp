// Word Pro and 1-2-3 jobs on the office suite: documents the test writes (a
// Word Pro text document, a 1-2-3 worksheet of a label and a number) printed
// by the suite through the job's printer of a private print server into the
// job's file and judged by pdftotext; files the suite reads as something
// else refused with their reason, the document kept.
#include "converter/config/PrinterUtils.h"
#include "converter/config/ProgramSettings.h"
#include "converter/kernel/ParserThread.h"
#include "converter/office/AppParserThread.h"
#include "converter/office/ApplicationThreads.h"
#include "converter/office/LotusApplications.h"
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
#include <string>
#include <vector>

namespace {

// A 1-2-3 worksheet (the release 2 form): a label in A1 and the number 4242
// in B2.
std::string Worksheet() {
  auto record = [](uint16_t type, const std::string& body) {
    std::string r;
    for (const uint16_t v : {type, uint16_t(body.size())}) r += {char(v & 0xFF), char(v >> 8)};
    return r + body;
  };
  const std::string cell00("\xFF\0\0\0\0", 5), cell11("\xFF\1\0\1\0", 5);
  return record(0x00, std::string("\x06\x04", 2)) + record(0x06, std::string("\0\0\0\0\1\0\1\0", 8)) +
         record(0x0F, cell00 + "'Quarterly sheet words" + std::string(1, '\0')) +
         record(0x0D, cell11 + std::string("\x92\x10", 2)) + record(0x01, "");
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
    for (const char* sub : {"in", "out"}) ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / sub));
    config::PublishSettings(config::ProgramSettingsRec{});
    saved_ = *kernel::Hooks();
    auto hooks = saved_;
    hooks.ProduceJobOutput = [this](kernel::RenderInput input, const std::string& file, config::JobOptions, bool) {
      handed_.push_back(std::string(kernel::RenderInputText(input)));
      return platform::fs::CopyFile(file, dir_ / "out/printed.ps") ? 0 : -21;
    };
    kernel::InstallHooks(hooks);
  }
  void TearDown() override {
    kernel::InstallHooks(saved_);
    if (previous_) platform::spooler::SetCurrent(previous_);
  }

  template <class T>
  int32_t Convert(const std::string& name, const std::string& content) {
    handed_.clear();
    platform::fs::DeleteFile(dir_ / "out/printed.ps");
    const std::string input = dir_ / ("in/" + name);
    tessatest::WriteWholeFile(input, content);
    config::JobOptions job;
    job.InputFile = input;
    job.DocumentFile = input;
    job.WorkFolder = work_;
    job.UsePrinter = config::kConverterPrinter;
    job.OutputBaseName = "result";
    job.JobType = "PDF";
    job.ParserInfo.ParserTimeout = 120;
    return officetest::RunJob<T>(clock_, job);
  }
  // The words on the first page the job printed.
  std::string PrintedText() {
    const std::string printed = dir_ / "out/printed.ps";
    EXPECT_EQ(platform::fs::ReadFile(printed, 1 << 24).value_or("").rfind("%!PS", 0), 0u);
    return officetest::ReadFirstPage(printed);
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

// The first job starts the office worker; the worksheet's printer is made
// after that, which the worker does not know as a queue.
TEST_F(LotusJobs, DocumentsPrintThroughTheJobsPrinterAsTheSuiteReadsThem) {
  {
    SCOPED_TRACE("a Word Pro document the suite reads as text");
    ASSERT_EQ(Convert<office::TWordProThread>("notes.sam", "[ver]\r\n\t4\r\n[edoc]\r\nWord Pro paragraph words\r\n"),
              0);
    EXPECT_EQ(handed_, std::vector<std::string>{"PS"});
    const std::string text = PrintedText();
    EXPECT_NE(text.find("Word Pro paragraph words"), std::string::npos) << text;
  }
  {
    SCOPED_TRACE("a 1-2-3 worksheet");
    ASSERT_EQ(Convert<office::TLotus123Thread>("budget.wk1", Worksheet()), 0);
    EXPECT_EQ(handed_, std::vector<std::string>{"PS"});
    const std::string text = PrintedText();
    EXPECT_NE(text.find("Quarterly sheet words"), std::string::npos) << text;
    EXPECT_NE(text.find("4242"), std::string::npos) << text;
  }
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
    EXPECT_EQ(Convert<office::TWordProThread>("sheet.lwp", Worksheet()), -1);
    EXPECT_TRUE(lines.Contains("Error opening: " + dir_ / "in/sheet.lwp"));
    EXPECT_EQ(tessatest::ReadWholeFile(dir_ / "in/sheet.lwp"), Worksheet());
  }
  EXPECT_TRUE(handed_.empty());
  EXPECT_EQ(office::PrivatePrinterCount(), 0);
}

}  // namespace

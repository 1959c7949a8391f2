// Visio and CorelDRAW jobs on the office suite's drawing program: a Visio
// XML drawing the test writes, exported for real and judged by pdftotext and
// pdfinfo; a broken CorelDRAW file.
#include "converter/config/ProgramSettings.h"
#include "converter/kernel/ParserThread.h"
#include "converter/office/DiagramThreads.h"
#include "converter/office/DrawApplications.h"
#include "converter/office/tests/ThreadTestSupport.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/office_suite.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>

namespace {

// One page of 297 x 210 mm (A4 landscape) with a box of words.
constexpr const char* kVisioXml = R"(<?xml version="1.0" encoding="utf-8"?>
<VisioDocument xmlns="http://schemas.microsoft.com/visio/2003/core"><Pages><Page ID="0" NameU="Page-1">
<PageSheet><PageProps><PageWidth Unit="MM">11.69291338582677</PageWidth><PageHeight Unit="MM">8.267716535433071</PageHeight></PageProps></PageSheet>
<Shapes><Shape ID="1" Type="Shape"><XForm><PinX>5</PinX><PinY>4</PinY><Width>6</Width><Height>1</Height><LocPinX>3</LocPinX><LocPinY>0.5</LocPinY></XForm>
<Geom IX="0"><MoveTo IX="1"><X>0</X><Y>0</Y></MoveTo><LineTo IX="2"><X>6</X><Y>0</Y></LineTo><LineTo IX="3"><X>6</X><Y>1</Y></LineTo>
<LineTo IX="4"><X>0</X><Y>1</Y></LineTo><LineTo IX="5"><X>0</X><Y>0</Y></LineTo></Geom><Text>Golf diagram words</Text></Shape></Shapes>
</Page></Pages></VisioDocument>
)";

std::string Judge(const std::vector<std::string>& argv) { return tessatest::Run(argv).output; }

class DrawJobs : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    folder_ = new tessatest::TempFolder("draw-jobs");
    platform::fs::ForceDirectories(folder_->path() + "state");
    platform::office::SuiteOptions suite;
    suite.stateFolder = folder_->path() + "state";
    platform::office::RegisterSuite(suite);
    office::RegisterDrawApplications();
  }
  static void TearDownTestSuite() {
    platform::office::EndIdleWorkers();
    delete folder_;
    folder_ = nullptr;
  }

  void SetUp() override {
    for (const char* sub : {"in", "out", "work"}) ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / sub));
    config::ProgramSettingsRec s;
    s.App(config::kAppVISIO).Version = 12;
    config::PublishSettings(s);
    saved_ = *kernel::Hooks();
    auto hooks = saved_;
    hooks.ProduceJobOutput = [this](const std::string& type, const std::string& file, config::JobOptions job, bool) {
      handed_.push_back(type);
      return platform::fs::CopyFile(file, dir_ / ("out/" + job.OutputBaseName + ".pdf")) ? 0 : -21;
    };
    kernel::InstallHooks(hooks);
  }
  void TearDown() override {
    kernel::InstallHooks(saved_);
    config::PublishSettings(config::ProgramSettingsRec{});
  }

  template <class T>
  int32_t Convert(const std::string& name, const std::string& content, const std::string& type) {
    const std::string input = dir_ / ("in/" + name);
    tessatest::WriteWholeFile(input, content);
    config::JobOptions job;
    job.InputFile = input;
    job.DocumentFile = input;
    job.WorkFolder = dir_ / "work/";
    job.OutputBaseName = "result";
    job.JobType = type;
    job.ParserInfo.ParserTimeout = 120;
    job.ParserInfo.VisioConfig.useNativePDFexport = true;
    return officetest::RunJob<T>(clock_, job);
  }

  static inline tessatest::TempFolder* folder_ = nullptr;
  tessatest::TempFolder dir_{"draw-job"};
  kernel::KernelHooks saved_;
  std::vector<std::string> handed_;
  officetest::JobClock clock_;
};

TEST_F(DrawJobs, VisioDrawingsExportTheirWordsOnTheirPaper) {
  for (const std::string name : {"t.vst", "a b#1.vsd"}) {
    SCOPED_TRACE(name);
    handed_.clear();
    ASSERT_EQ(Convert<office::TVisioThread>(name, kVisioXml, "PDF"), 0);
    EXPECT_EQ(handed_, std::vector<std::string>{"PDF"});
    const std::string pdf = dir_ / "out/result.pdf";
    EXPECT_NE(Judge({"/usr/bin/pdftotext", pdf, "-"}).find("Golf diagram words"), std::string::npos);
    EXPECT_NE(Judge({"/usr/bin/pdfinfo", pdf}).find("841.89 x 595.276 pts (A4)"), std::string::npos);
  }
  ASSERT_EQ(Convert<office::TVisioThread>("archival.vsd", kVisioXml, "PDFA"), 0);
  EXPECT_NE(Judge({"/usr/bin/pdfinfo", "-meta", dir_ / "out/result.pdf"}).find("pdfaid"), std::string::npos);
}

TEST_F(DrawJobs, ABrokenCorelDrawingFailsWithTheApplicationsMessage) {
  platform::log::Capture lines;
  const std::string input = dir_ / "in/broken.cdr";
  EXPECT_EQ(Convert<office::TCorelDrawThread>("broken.cdr", std::string("RIFF\x10\0\0\0CDR9vrsn not really", 24), "PDF"), -1);
  EXPECT_TRUE(handed_.empty());
  EXPECT_TRUE(lines.Contains(" " + input)) << "no application message";
}

}  // namespace

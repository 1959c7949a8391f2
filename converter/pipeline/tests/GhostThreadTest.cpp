// The "PSPDF" parser thread: the input type it picks and a whole job.
#include "converter/pipeline/tests/PipelineInstallation.h"

#include "converter/kernel/Kernel.h"
#include "converter/pipeline/GhostThread.h"

#include <gtest/gtest.h>

namespace {

class GhostThreadRun : public pipeline_test::PipelineInstallation {};

TEST_F(GhostThreadRun, InputTypeByExtensionOrHeader) {
  const std::string pdfBytes = "%PDF-1.4\n%\xE2\xE3\n";
  using enum kernel::RenderInput;
  struct Case {
    const char* name;
    std::string body;
    kernel::RenderInput type;
  } cases[] = {
      {"a.dat", pdfBytes, PDF}, {"b.dat", "%!PS-Adobe-3.0\n", PS}, {"c.prn", pdfBytes, PS},
      {"d.EPSV", "%!PS", EPS},  {"e.Pdf", "anything", PDF},       {"f", std::string(400, ' ') + pdfBytes, PDF},
      // A header behind printer data is found through the first KiB, of
      // either major version.
      {"g.dat", std::string(1000, '#') + "%PDF-2.0\n", PDF},
      {"h.dat", std::string(1020, '#') + "%PDF-1.4\n", PS},
  };
  for (const Case& c : cases) EXPECT_EQ(pipeline::GhostInputType(Document(c.name, c.body)), c.type) << c.name;
}

TEST_F(GhostThreadRun, PdfWithAnUnknownExtensionRendersFromACopy) {
  // Stopped, the job's end keeps the document: what the pipeline did to it shows.
  kernel::SetConverterStarted(false);
  const std::string pdf = TwoPagePdf("scan.dat");
  auto job = Job("PDF", pdf);  // in place: the document is its own work copy
  job.PDFCreator.clear();
  job.Title = "Scan";
  config::TParserInfo entry;
  entry.ParserID = config::ParserId("PSPDF");
  entry.PSPDFConfig.PDFtoPDF = true;
  job.aparsers.push_back(entry);
  auto thread = std::make_shared<pipeline::TGhostThread>(job);
  thread->Run();
  EXPECT_EQ(thread->ResultCode.load(), 0);
  const std::string info = pipeline_test::Judge({"/usr/bin/pdfinfo", dir_ / "out/scan.pdf"});
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_NE(info.find("Creator:         Varnel Tessaline - PSPDF parser"), std::string::npos) << info;
  EXPECT_TRUE(platform::fs::FileExists(pdf));  // only the copy was rendered and removed
}

}  // namespace

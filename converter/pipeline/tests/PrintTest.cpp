// Printing through the print module and rescuing an unreadable PDF through
// the print system's own PDF reader, against a private print server.
#include "converter/pipeline/tests/PipelineInstallation.h"

#include "converter/pipeline/GhostParser.h"
#include "platform/log.h"
#include "platform/spooler.h"
#include "platform/tests/cupsd_fixture.h"

#include <gtest/gtest.h>

namespace {

using pipeline_test::Judge;

// Fixture for jobs that print. SetUp starts a private server, points HOME into its folder, makes a
// spooler for that server the current one and links the print module into the installation. A
// printer's port is a plain file, so tests read back what was printed. TearDown undoes this in
// reverse.
class Print : public pipeline_test::PipelineInstallation {
protected:
  void SetUp() override {
    // The base goes first because root_, used for the module link below, comes from it.
    PipelineInstallation::SetUp();
    std::string why;
    // A missing server fails the test: printing is what it is about.
    ASSERT_TRUE(server_.Start(&why)) << why;
    home_ = std::make_unique<pipeline_test::ScopedEnv>("HOME", server_.Folder() + "home");
    // SetCurrent hands back the spooler it replaces, which TearDown needs to put the old one back.
    // The name given with the driver here is the one AddPrinter passes to CreatePrinter, so the
    // two texts must stay equal.
    previous_ = platform::spooler::SetCurrent(platform::spooler::MakeCupsSpooler(
        server_.Folder() + "configs", {{"Varnel Converter", "drv:///sample.drv/generic.ppd"}}));
    ASSERT_EQ(::symlink(TESSA_VRPRINT_PROGRAM, (root_ + "modules/vrprint.lib").c_str()), 0);
    work_ = server_.Folder() + "out/work/";
    ASSERT_TRUE(platform::fs::ForceDirectories(work_));
  }
  void TearDown() override {
    // The old spooler returns before the server stops, so the current one does not belong to a
    // stopped server.
    platform::spooler::SetCurrent(previous_);
    home_.reset();
    server_.Stop();
    PipelineInstallation::TearDown();
  }

  // A PostScript printer whose port is a file of the server's folder.
  std::string AddPrinter(const std::string& name) {
    const std::string port = server_.Folder() + "out/" + name + ".ps";
    auto spooler = platform::spooler::Current();
    // EXPECT and not ASSERT: gtest's fatal checks need a function returning void, and this one
    // returns the port's path.
    EXPECT_TRUE(spooler->AddPort(port));
    EXPECT_EQ(spooler->CreatePrinter(name, port, "Varnel Converter"), 0);
    return port;
  }

  // A PDF job whose damaged input is printed again.
  config::JobOptions ReparseJob(const std::string& pdf) {
    auto job = Job("PDF", pdf);
    job.WorkFolder = work_;
    config::TParserInfo entry;
    entry.ParserID = config::ParserId("PSPDF");
    entry.PSPDFConfig.ReparseBadPDF = true;
    entry.PSPDFConfig.PDFtoPDF = true;
    entry.PSPDFConfig.UseCropBox = true;
    job.aparsers.push_back(entry);
    return job;
  }

  // pdfinfo reads no PostScript, so Ghostscript first turns the printed file into a PDF. The
  // result is pdfinfo's whole listing, which the caller searches. Each call writes the same
  // reread.pdf.
  std::string PagesOf(const std::string& ps) {
    const std::string pdf = dir_ / "tmp/reread.pdf";
    Judge({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, ps});
    return Judge({"/usr/bin/pdfinfo", pdf});
  }

  platform::testing::PrivateCupsd server_;
  std::unique_ptr<pipeline_test::ScopedEnv> home_;
  std::shared_ptr<platform::spooler::Spooler> previous_;
  std::string work_;
};

TEST_F(Print, PrinterJobLandsAsPostScript) {
  const std::string port = AddPrinter("Office");
  const std::string ps = Document("report.ps", pipeline_test::kTwoPagePs);
  auto job = Job("PRINTER", ps);
  job.UsePrinter = "Office";
  job.WorkFolder = work_;
  job.PrintColors = 2;
  platform::log::Capture log;
  ASSERT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, job, true), 0);
  EXPECT_TRUE(log.Contains("Start printing: " + ps + " to Office"));
  EXPECT_TRUE(log.Contains("End printing: " + ps));
  EXPECT_TRUE(PagesOf(port).find("Pages:           2") != std::string::npos);
  EXPECT_TRUE(platform::fs::FileExists(ps));  // the document itself stays
}

// AddPrinter is not called here, so the server has no queue by this name.
TEST_F(Print, UnknownPrinterFailsWith23) {
  const std::string ps = Document("report.ps", pipeline_test::kTwoPagePs);
  auto job = Job("PRINTER", ps);
  job.UsePrinter = "Nobody";
  job.WorkFolder = work_;
  EXPECT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, job, true), pipeline::kResultPrintFailed);
}

TEST_F(Print, UnreadablePdfComesBackThroughTheShellPrintQueue) {
  // A renderer that refuses every PDF input; PostScript it renders.
  std::ofstream(dir_ / "gs/gs") << "#!/bin/bash\ncase \" $* \" in *\" -dUseCropBox \"*) exit 1;; esac\nexec gs \"$@\"\n";
  // A new file has no execute bit. The temporary stream above closes at the end of its statement,
  // so the script is complete by now.
  ASSERT_EQ(::chmod((dir_ / "gs/gs").c_str(), 0755), 0);
  platform::registry::TRegistry(platform::registry::Hive::LocalMachine)
      .WriteString("SOFTWARE\\Varnel\\Tessaline", "GS_PATH", dir_ / "gs/");
  config::LoadProgramPaths();
  const std::string pdf = TwoPagePdf("rescued.pdf");
  // ReparseJob sets UseCropBox, and that switch is what the script takes as the mark of a PDF
  // input. Without it the script would pass the PDF on to the real gs and no repair would be
  // needed.
  const auto job = ReparseJob(pdf);
  platform::log::Capture log;
  ASSERT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PDF, pdf, job, true), 0);
  EXPECT_TRUE(log.Contains("Repairing PDF file: " + pdf));
  const std::string info = Judge({"/usr/bin/pdfinfo", dir_ / "out/rescued.pdf"});
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
}

// The header looks like a PDF but no object follows, so printing it again cannot help either.
TEST_F(Print, PdfNobodyCanReadFailsWith24) {
  const std::string pdf = Document("junk.pdf", "%PDF-1.4\nthis is no PDF at all\n");
  const auto job = ReparseJob(pdf);
  EXPECT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PDF, pdf, job, true), pipeline::kResultReprintFailed);
  // The document's error copy is the end of the job's: the pipeline makes none.
  EXPECT_FALSE(platform::fs::FileExists(dir_ / "err/junk.pdf"));
}

}  // namespace

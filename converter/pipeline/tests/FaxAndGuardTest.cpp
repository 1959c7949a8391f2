// Fax sending and the multi-page TIFF guard, with the outside programs
// recorded.
#include "converter/pipeline/tests/PipelineInstallation.h"

#include "converter/pipeline/GhostParser.h"
#include "converter/pipeline/PrintOutput.h"
#include "platform/fax.h"
#include "platform/log.h"
#include "platform/spooler.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Runs fax, TIFF and print jobs through the pipeline and checks the words and files that come out.
// The fax tests first set the current fax service, either one that records requests or the sendfax
// client, and then call ProduceJobOutput for a whole job or SendFax for a finished TIFF. Outside
// programs are links to one fake program: script_ tells it how to answer, and ToolkitCalls returns
// the argument lists it was given, oldest first. Links, scripts and program paths must therefore
// be in place before the job runs.
class FaxAndGuard : public pipeline_test::PipelineInstallation {
protected:
  void TearDown() override {
    // The service outlives the test object, so it is cleared here; otherwise the next test would
    // start with this one's recorder or client.
    platform::fax::SetCurrent(nullptr);
    PipelineInstallation::TearDown();
  }
};

TEST_F(FaxAndGuard, FaxJobRendersTiffAndSendsIt) {
  auto service = std::make_shared<platform::fax::RecordingService>();
  platform::fax::SetCurrent(service);
  const std::string ps = Document("memo.ps", pipeline_test::kTwoPagePs);
  auto job = Job("SEND_VIA_FAX", ps);
  job.FaxNumber = "+1 555 0100";
  job.RecipientName = "Bob";
  // "(None)" is a choice, not a file name: the request below must carry an empty cover page.
  job.CoverPage = "(None)";
  job.DocumentResolution = "204x196";
  ASSERT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, job, true), 0);
  const auto sent = service->Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].number, "+1 555 0100");
  EXPECT_EQ(sent[0].recipient, "Bob");
  EXPECT_EQ(sent[0].coverPage, "");
  // rfind with position 0 matches only at the start, so this is a prefix test: the TIFF was
  // rendered in the job's work folder.
  EXPECT_EQ(sent[0].file.rfind(dir_ / "work/job1/", 0), 0u);
  EXPECT_FALSE(platform::fs::FileExists(sent[0].file));  // the TIFF is not left behind
  EXPECT_TRUE(OutputNames().empty());
}

TEST_F(FaxAndGuard, FailedPassSendsNothing) {
  auto service = std::make_shared<platform::fax::RecordingService>();
  platform::fax::SetCurrent(service);
  // The header is valid but the name is undefined in PostScript, so the interpreter stops with an
  // error after it has started.
  const std::string ps = Document("bad.ps", "%!PS\nnot_an_operator\n");
  auto job = Job("SEND_VIA_FAX", ps);
  job.FaxNumber = "555";
  EXPECT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, job, true), pipeline::kResultRendererFailed);
  // The number is filled in, so the failed rendering alone must be what keeps the request from the
  // service.
  EXPECT_TRUE(service->Requests().empty());
}

TEST_F(FaxAndGuard, SendfaxClientGetsEachValueAsOneArgument) {
  ASSERT_EQ(::symlink(TESSA_FAKE_PROGRAM, (dir_ / "gs/sendfax").c_str()), 0);
  // The temporary stream closes at the end of the statement, so the script is on disk before the
  // client starts.
  std::ofstream(script_) << "[sendfax]\n";
  platform::fax::SetCurrent(platform::fax::MakeSendfaxService(dir_ / "gs/sendfax", 30));
  const std::string tiff = Document("page.tif", "II*\0");
  auto job = Job("SEND_VIA_FAX", tiff);
  // Spaces and a semicolon would split this value if the command went through a shell or were cut
  // at blanks; it has to arrive whole.
  job.FaxNumber = "555; rm -rf /";
  job.RecipientName = "Bob";
  job.TSID = "Office";
  job.FaxServer = "faxhost";
  EXPECT_EQ(pipeline::SendFax(tiff, job), 0);
  const auto calls = ToolkitCalls();
  ASSERT_EQ(calls.size(), 1u) << CallLog();
  // Recipient and number are joined as one destination, "Bob" and "555; rm -rf /" giving "Bob@555;
  // rm -rf /". Without a cover page, -n stands where the cover options would be.
  EXPECT_EQ(calls[0], (std::vector<std::string>{"-h", "faxhost", "-S", "Office", "-n", "-d", "Bob@555; rm -rf /", tiff}));
  // With a cover page its options come before the destination they apply to.
  ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "res/coverpages"));
  std::ofstream(dir_ / "res/coverpages/offer.cov") << "%!PS\n";
  job.CoverPage = "offer";
  job.CoverPageSubject = "Offer";
  EXPECT_EQ(pipeline::SendFax(tiff, job), 0);
  const auto withCover = ToolkitCalls();
  // Calls add up within a test, so the second send is at index 1 and the first is still at index
  // 0.
  ASSERT_EQ(withCover.size(), 2u) << CallLog();
  EXPECT_EQ(withCover[1], (std::vector<std::string>{"-h", "faxhost", "-S", "Office", "-C", dir_ / "res/coverpages/offer.cov",
                                                    "-r", "Offer", "-d", "Bob@555; rm -rf /", tiff}));
  // The job is the one that was just sent with success, so only the absent TIFF can cause this
  // result.
  EXPECT_EQ(pipeline::SendFax(dir_ / "in/none.tif", job), platform::fax::kNoFile);
}

// Every fax that is not sent says why in the log, beside its code: the value
// the job lacks, or what the fax client said last.
TEST_F(FaxAndGuard, AFaxNotSentTellsItsReason) {
  ASSERT_EQ(::symlink(TESSA_FAKE_PROGRAM, (dir_ / "gs/sendfax").c_str()), 0);
  platform::fax::SetCurrent(platform::fax::MakeSendfaxService(dir_ / "gs/sendfax", 30));
  const std::string tiff = Document("page.tif", "II*\0");
  // The first two rows pair a missing number with a script that would succeed, so the failure must
  // come from the number itself; two blanks count as none. The last row shows that a sent fax logs
  // nothing.
  const struct {
    std::string number, script;
    int result;
    std::string reason;
  } cases[] = {
      {"", "[sendfax]\n", platform::fax::kRecipientFailed, "no fax number given"},
      {"  ", "[sendfax]\n", platform::fax::kRecipientFailed, "no fax number given"},
      {"555", "[sendfax]\nstderr=sendfax: Unable to connect to server faxhost\nexit=1\n", platform::fax::kSendFailed,
       "the fax client " + dir_ / "gs/sendfax" + " ended with code 1: sendfax: Unable to connect to server faxhost"},
      {"555", "[sendfax]\n", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("number \"" + c.number + "\"");
    std::ofstream(script_) << c.script;
    // A new capture for each case keeps the lines of earlier cases out of the comparison.
    platform::log::Capture lines;
    auto job = Job("SEND_VIA_FAX", tiff);
    job.FaxNumber = c.number;
    EXPECT_EQ(pipeline::SendFax(tiff, job), c.result);
    std::vector<std::string> said;
    for (const auto& line : lines.Lines()) said.push_back(line.text);
    // The whole list is compared, so an extra line fails the test as surely as a wrong reason.
    if (c.reason.empty())
      EXPECT_TRUE(said.empty()) << testing::PrintToString(said);
    else
      EXPECT_EQ(said, std::vector<std::string>{"Fax not sent: " + job.InputFile + " | reason=" + c.reason});
  }
  // The client's words were kept only for the time of its run.
  EXPECT_EQ(tessatest::FolderEntries(dir_ / "in"), std::vector<std::string>{"page.tif"});
}

// A many-page colour TIFF is rendered page by page and joined by the toolkit.
TEST_F(FaxAndGuard, LargeMultiPageTiffIsJoinedFromPages) {
  std::string body = "%!PS\n";
  for (int i = 0; i < 15; ++i) body += "showpage\n";
  const std::string ps = dir_ / "tmp/fifteen.ps";
  std::ofstream(ps) << body;
  const std::string pdf = dir_ / "in/big.pdf";
  // This call names the real Ghostscript by its full path, because the job needs a true 15-page
  // PDF as input.
  pipeline_test::Judge({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, ps});
  // The renderer is recorded, not run: the guard's choice is what counts.
  ASSERT_EQ(::symlink(TESSA_FAKE_PROGRAM, (dir_ / "gs/gs").c_str()), 0);
  platform::registry::TRegistry(platform::registry::Hive::LocalMachine)
      .WriteString("SOFTWARE\\Varnel\\Tessaline", "GS_PATH", dir_ / "gs/");
  // Loaded only after GS_PATH is written, so that the job picks up the linked program.
  config::LoadProgramPaths();
  auto job = Job("TIF", pdf);
  job.ImageDevice = "tiff24lzw";
  job.DocumentResolution = "600";
  job.MPTIFF = true;
  ASSERT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PDF, pdf, job, true), 0) << CallLog();
  const auto calls = ToolkitCalls();
  ASSERT_FALSE(calls.empty());
  const std::string work = dir_ / "work/job1/";
  // The toolkit joins into the work folder; the join is committed from there.
  ASSERT_EQ(calls.back().size(), 4u);
  // The join is the last recorded call, since it needs the pages to be rendered first.
  EXPECT_EQ(calls.back()[0], "f1b");
  EXPECT_EQ(calls.back()[1], work + "tmp/-#@ORIGNAME@#-%d.tif");
  // Only the folder and the ending are checked, as the name between them is not fixed by the test.
  EXPECT_TRUE(calls.back()[2].starts_with(work) && calls.back()[2].ends_with(".tif")) << calls.back()[2];
  EXPECT_EQ(calls.back()[3], "a");
  // This text, not image data, shows that the delivered file is the result of the join.
  EXPECT_EQ(tessatest::ReadWholeFile(dir_ / "out/big.tif"), "joined\n");
  EXPECT_FALSE(platform::fs::FileExists(calls.back()[2]));
  // The renderer must write to the same %d pattern the join reads, or the join would find no
  // pages; any recorded call may hold that word.
  bool rendered = false;
  for (const auto& call : calls)
    for (const auto& w : call)
      if (w == "-sOutputFile=" + work + "tmp/-#@ORIGNAME@#-%d.tif") rendered = true;
  EXPECT_TRUE(rendered) << CallLog();
}

}  // namespace

namespace {

// Shrinking to the printer's paper: the PostScript is made a PDF, turned and
// fitted by the toolkit, then handed to the print module; every word recorded.
class ShrinkToFit : public pipeline_test::OfficePrinterInstallation {};

TEST_F(ShrinkToFit, RotateFitThenPrint) {
  ASSERT_EQ(::symlink(TESSA_FAKE_PROGRAM, (root_ + "modules/vrprint.lib").c_str()), 0);
  const std::string ps = Document("report.ps", pipeline_test::kTwoPagePs);
  auto job = Job("PRINTER", ps);
  job.UsePrinter = "Office";
  job.ShrinkToFit = true;
  job.PrintColors = 1;
  ASSERT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, job, true), 0) << CallLog();
  const auto calls = ToolkitCalls();
  // Turning, fitting and printing, in this order; making the PDF is not among the recorded calls.
  ASSERT_EQ(calls.size(), 3u) << CallLog();
  const std::string pdf = dir_ / "work/job1/report.ps.pdf";
  // Input and output are the same path, so each step works on what the one before it left.
  EXPECT_EQ(calls[0], (std::vector<std::string>{"f15", pdf, pdf, "-rotate", "1", "-rotateif", "2", "end"}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"f10", pdf, pdf, "-p3", "210", "-p4", "297", "-p10", "3", "-p5",
                                                "center", "-p6", "true", "-p7", "true", "aaa"}));
  const auto& print = calls[2];
  // Six words keep the first three and the last three within the list and apart from each other.
  ASSERT_GE(print.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(print.begin(), print.begin() + 3),
            (std::vector<std::string>{"-aaa", "-grey", "-ghostscript"}));
  EXPECT_EQ(std::vector<std::string>(print.end() - 3, print.end()),
            (std::vector<std::string>{"-printer", "Office", pdf}));
  // The words in the middle may vary, so the Init folder is looked for at any position.
  EXPECT_TRUE(std::find(print.begin(), print.end(), "-I" + dir_ / "res/Init/") != print.end());
  // The document keeps its place; the named copies are gone.
  EXPECT_TRUE(platform::fs::FileExists(ps));
  EXPECT_FALSE(platform::fs::FileExists(pdf));
}

}  // namespace

namespace {

// Only an installed cover page goes out: a path, whoever stored it, and a
// name with no file send the fax without one.
TEST_F(FaxAndGuard, CoverPageIsAnInstalledNameOrNothing) {
  auto service = std::make_shared<platform::fax::RecordingService>();
  platform::fax::SetCurrent(service);
  ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "res/coverpages"));
  std::ofstream(dir_ / "res/coverpages/generic.cov") << "%!PS\n";
  const std::string tiff = Document("page.tif", "II*\0");
  // An empty second field means that the fax goes out without a cover. "generic" becomes the path
  // of its .cov file, yet that same full path given as the name yields nothing.
  const struct {
    std::string cover;
    std::string sent;
  } cases[] = {
      {"generic", dir_ / "res/coverpages/generic.cov"},
      {"(None)", ""},
      {"missing", ""},
      {"/etc/passwd", ""},
      {"../../../../etc/passwd", ""},
      {dir_ / "res/coverpages/generic.cov", ""},
  };
  for (const auto& c : cases) {
    auto job = Job("SEND_VIA_FAX", tiff);
    job.FaxNumber = "555";
    job.CoverPage = c.cover;
    job.CoverPageSubject = "Offer";
    EXPECT_EQ(pipeline::SendFax(tiff, job), 0);
    // One service records all the cases, so the last request belongs to the current one; the check
    // below keeps back() off an empty list.
    const auto sent = service->Requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().coverPage, c.sent) << c.cover;
    // The subject belongs to the cover page and is dropped with it: "missing" sends neither,
    // although the job says "Offer".
    EXPECT_EQ(sent.back().coverSubject, c.sent.empty() ? "" : "Offer") << c.cover;
  }
}

}  // namespace

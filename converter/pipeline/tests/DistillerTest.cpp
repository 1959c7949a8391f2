// The outside distiller route on a scripted distiller: what it is handed,
// what its answers make of the job, and Ghostscript when it is not there.
#include "converter/pipeline/tests/PipelineInstallation.h"

#include "converter/pipeline/GhostParser.h"
#include "tests/fakes/ScriptedAutomation.h"

#include <gtest/gtest.h>

#include <future>

namespace {

using pipeline_test::Judge;
using platform::automation::Variant;

// Stands in for the outside distiller with a scripted object and a ready PDF containing the word
// Distilled, so the text of the output tells which route made it. The object takes part only while
// a test registers it under the distiller's ProgID; a test that registers nothing gets
// Ghostscript.
class Distiller : public pipeline_test::PipelineInstallation {
protected:
  void SetUp() override {
    PipelineInstallation::SetUp();
    distilled_ = PdfFromPs("distilled.pdf",
                           "%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (Distilled) show showpage\n");
    distiller_ = std::make_shared<fakes::ScriptedObject>(std::make_shared<fakes::AutomationLog>(), "distiller");
  }
  // The entry asks for the distiller in every test, including the one where none is registered.
  // The title gives the job something to put into its DOCINFO marks.
  config::JobOptions DistillerJob(const std::string& ps) {
    auto job = Job("PDF", ps);
    config::TParserInfo entry;
    entry.ParserID = config::ParserId("PSPDF");
    entry.PSPDFConfig.UseDistiller = true;
    job.aparsers.push_back(entry);
    job.Title = "Quarterly";
    job.ProcessColorModel = 0;
    return job;
  }
  std::string OutputText(const std::string& name) { return Judge({"/usr/bin/pdftotext", dir_ / ("out/" + name), "-"}); }

  std::string distilled_;
  std::shared_ptr<fakes::ScriptedObject> distiller_;
};

TEST_F(Distiller, ThePostScriptGoesThroughTheDistillerWithItsMarksAndOptions) {
  std::string input, prologue;
  bool lockHeld = false;
  // The handler receives the input path, the output path and the prologue path, in that order.
  // Both files are read during the call, and an unreadable one becomes an empty string that fails
  // the checks below.
  distiller_->On("FileToPDF", [&](const std::vector<Variant>& a) {
    input = platform::fs::ReadFile(a.at(0).AsString(), 1 << 20).value_or("");
    prologue = platform::fs::ReadFile(a.at(2).AsString(), 1 << 20).value_or("");
    // The lock is tried from a second thread, because a try from the thread that may already hold
    // it would prove nothing. Waiting with get() keeps the answer inside the distiller's call; a
    // try that succeeds releases the lock at once and reports false.
    lockHeld = std::async(std::launch::async, [] {
                 std::unique_lock<platform::locks::TurnLock> l(pipeline::DistillerLock(), std::try_to_lock);
                 return !l.owns_lock();
               }).get();
    // Plays the distiller's part: the PDF goes to the path it was given, and a log goes beside it
    // under the same name with .log.
    platform::fs::CopyFile(distilled_, a.at(1).AsString());
    std::ofstream(platform::fs::ChangeFileExt(a.at(1).AsString(), ".log")) << "Distilled without warnings\n";
    return Variant(1);
  });
  fakes::ScopedClass cls(pipeline::kDistillerProgID, distiller_);
  Debug(true);
  const std::string ps = Document("report.ps", pipeline_test::kTwoPagePs);
  ASSERT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, DistillerJob(ps), true), 0);
  EXPECT_TRUE(lockHeld);
  // One input: the header, the document's marks, then the document.
  EXPECT_EQ(input.rfind("%!PS-Adobe-3.0\n", 0), 0u) << input;
  const auto marks = input.find("/DOCINFO pdfmark");
  ASSERT_NE(marks, std::string::npos) << input;
  // The marks must precede the page content, so their position is compared with that of the first
  // page's text.
  EXPECT_LT(marks, input.find("(First page) show"));
  // The colour model is the distiller's to set.
  EXPECT_NE(prologue.find("/ProcessColorModel"), std::string::npos) << prologue;
  EXPECT_NE(OutputText("report.pdf").find("Distilled"), std::string::npos);
  EXPECT_EQ(platform::fs::ReadFile(dir_ / "out/report.log", 1 << 16).value_or(""), "Distilled without warnings\n");
}

TEST_F(Distiller, AFailureReportFailsTheJobWithMinusTwo) {
  // A return of 0 is the distiller reporting failure, where the test above returns 1 for success.
  distiller_->Returns("FileToPDF", Variant(0));
  fakes::ScopedClass cls(pipeline::kDistillerProgID, distiller_);
  const std::string ps = Document("report.ps", pipeline_test::kTwoPagePs);
  EXPECT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, DistillerJob(ps), true), pipeline::kResultDistillerFailed);
  EXPECT_TRUE(OutputNames().empty());
  // The document's error copy is the end of the job's: the pipeline makes none.
  EXPECT_FALSE(platform::fs::FileExists(dir_ / "err/report.ps"));
}

TEST_F(Distiller, ADistillerBusyWithAnotherFileFailsTheJobWith32) {
  // Unlike a returned 0, which becomes the distiller failure code, a thrown error passes its own
  // code, 32, through as the job's result.
  distiller_->Throws("FileToPDF", "The process cannot access the file", 32);
  fakes::ScopedClass cls(pipeline::kDistillerProgID, distiller_);
  const std::string ps = Document("report.ps", pipeline_test::kTwoPagePs);
  EXPECT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, DistillerJob(ps), true), 32);
  EXPECT_TRUE(OutputNames().empty());
}

TEST_F(Distiller, WithoutTheDistillerGhostscriptRenders) {
  const std::string ps = Document("report.ps", pipeline_test::kTwoPagePs);
  ASSERT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, DistillerJob(ps), true), 0);
  // This text comes from the document itself; the scripted PDF would have said Distilled.
  EXPECT_NE(OutputText("report.pdf").find("First page"), std::string::npos);
}

}  // namespace

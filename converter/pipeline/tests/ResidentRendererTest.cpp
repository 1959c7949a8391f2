// The resident renderer beside the console program: the same words give the
// same exit codes, messages and documents; a run past its time, aborted or
// killed ends alone, and the next one renders.
#include "converter/pipeline/tests/PipelineInstallation.h"

#include "converter/pipeline/GhostParser.h"
#include "platform/forkserver.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

namespace {

using pipeline_test::Judge;
namespace process = platform::process;

// None for a renderer not started yet (pid 0) or a process that ended while
// it was looked at: the tests poll while runs start and end.
std::vector<pid_t> Children(pid_t pid) {
  std::vector<pid_t> out;
  if (pid <= 0) return out;
  std::istringstream in(
      tessatest::TryReadWholeFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children")
          .value_or(std::string()));
  for (pid_t c; in >> c;) out.push_back(c);
  return out;
}

class ResidentRenderer : public pipeline_test::PipelineInstallation {
protected:
  platform::forkserver::Server& Resident() {
    platform::forkserver::Server* server = pipeline::ResidentRenderer(config::GhostscriptProgram());
    EXPECT_NE(server, nullptr);
    return *server;
  }
  process::StartOptions Options(const std::string& output) {
    process::StartOptions o;
    o.workFolder = dir_ / "work/job1/";
    o.outputFile = output;
    o.resultChannel = false;
    o.extraEnvironment = {"TMPDIR=" + o.workFolder};
    return o;
  }
  // The words after the program, as RunGhostscript takes them.
  std::vector<std::string> Words(const std::string& document, const std::string& pdf) {
    return {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf,
            document, "-c", "quit"};
  }
  // The processes below the resident renderer's keepers that work in the
  // job's folder: the runs handed out (a spare waits elsewhere).
  std::vector<pid_t> Runs() {
    std::vector<pid_t> runs;
    const std::string folder = platform::fs::ResolvedPath(dir_ / "work/job1");
    for (pid_t keeper : Children(Resident().ServerPid()))
      for (pid_t run : Children(keeper))
        if (platform::fs::ResolvedPath("/proc/" + std::to_string(run) + "/cwd") == folder) runs.push_back(run);
    return runs;
  }
  // The runs already rendering: their output goes into the job's folder
  // (a run still setting itself up writes nowhere of the job's yet).
  std::vector<pid_t> RenderingRuns() {
    std::vector<pid_t> rendering;
    const std::string folder = platform::fs::ResolvedPath(dir_ / "work/job1") + "/";
    for (pid_t run : Runs())
      if (platform::fs::ResolvedPath("/proc/" + std::to_string(run) + "/fd/1").rfind(folder, 0) == 0)
        rendering.push_back(run);
    return rendering;
  }
  void SetUp() override {
    PipelineInstallation::SetUp();
    slow_ = Document("slow.ps", "%!PS\n{ } loop\n");
  }
  std::string slow_;
};

TEST_F(ResidentRenderer, GivesTheConsoleProgramsCodesMessagesAndDocuments) {
  const struct {
    const char* name;
    const char* body;
  } cases[] = {
      {"good.ps", pipeline_test::kTwoPagePs},
      {"broken.ps", "%!PS\n72 72 moveto this_is_no_operator\nshowpage\n"},
      {"cut.ps", "%!PS\n/Helvetica findfont 12 scalefont setfont 72 72 moveto (x"},
      {"missing.ps", nullptr},
  };
  const std::string program = *process::FindProgram(config::GhostscriptProgram());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string document = c.body ? Document(c.name, c.body) : dir_ / "in/" + c.name;
    process::Result got[2];
    std::string said[2], text[2];
    for (int resident = 0; resident < 2; ++resident) {
      const std::string pdf = dir_ / "work/job1/" + std::to_string(resident) + ".pdf";
      const std::string output = dir_ / "work/job1/" + std::to_string(resident) + ".out";
      std::vector<std::string> argv = Words(document, pdf);
      argv.insert(argv.begin(), program);
      got[resident] = resident ? Resident().Run(argv, Options(output), process::ThreadWait(60))
                               : process::Run(argv, Options(output), process::ThreadWait(60));
      said[resident] = tessatest::ReadWholeFile(output);
      if (platform::fs::FileExists(pdf)) text[resident] = Judge({"/usr/bin/pdftotext", pdf, "-"});
    }
    EXPECT_EQ(got[1].outcome, got[0].outcome);
    EXPECT_EQ(got[1].code, got[0].code);
    EXPECT_EQ(said[1], said[0]);
    EXPECT_EQ(text[1], text[0]);
  }
}

TEST_F(ResidentRenderer, ARunPastItsTimeOrAbortedEndsAloneAndTheNextRenders) {
  const std::string output = dir_ / "work/job1/slow.out";
  std::vector<std::string> argv = Words(slow_, dir_ / "work/job1/slow.pdf");
  argv.insert(argv.begin(), config::GhostscriptProgram());
  EXPECT_EQ(Resident().Run(argv, Options(output), process::ThreadWait(1)).outcome, process::Outcome::kTimedOut);
  std::atomic<bool> abort{false};
  std::thread raiser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    abort = true;
  });
  process::WaitOptions wait = process::ThreadWait(60);
  wait.abort = &abort;
  EXPECT_EQ(Resident().Run(argv, Options(output), wait).outcome, process::Outcome::kAborted);
  raiser.join();
  // Nothing of the two runs goes on.
  for (int i = 0; i < 50 && !Runs().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(Runs().empty());
  const std::string good = Document("good.ps", pipeline_test::kTwoPagePs);
  EXPECT_EQ(pipeline::RunGhostscript(Words(good, dir_ / "work/job1/good.pdf"), dir_ / "work/job1/", "", 60), 0);
  const std::string info = Judge({"/usr/bin/pdfinfo", dir_ / "work/job1/good.pdf"});
  EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
}

TEST_F(ResidentRenderer, AKilledRunOrRendererIsAFailureWithItsReasonAndTheNextRenders) {
  const std::string good = Document("good.ps", pipeline_test::kTwoPagePs);
  for (const bool wholeRenderer : {false, true}) {
    SCOPED_TRACE(wholeRenderer ? "the renderer" : "the run");
    std::thread killer([&] {
      // A crash is made while the run renders, where it reports into the
      // job's output.
      for (int i = 0; i < 200 && RenderingRuns().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (wholeRenderer) ::kill(Resident().ServerPid(), SIGKILL);
      else
        for (pid_t run : RenderingRuns()) ::kill(run, SIGSEGV);
    });
    std::string why;
    const int32_t code =
        pipeline::RunGhostscript(Words(slow_, dir_ / "work/job1/slow.pdf"), dir_ / "work/job1/", "", 60, &why);
    killer.join();
    EXPECT_NE(code, 0);
    EXPECT_NE(code, config::kStillActive);
    // A crash says what it can (a sanitizer's build reports its own); a
    // kill is named.
    if (wholeRenderer) EXPECT_EQ(why, "the renderer ended on signal " + std::to_string(SIGKILL));
    else EXPECT_FALSE(why.empty());
    EXPECT_EQ(pipeline::RunGhostscript(Words(good, dir_ / "work/job1/good.pdf"), dir_ / "work/job1/", "", 60), 0);
  }
}

TEST_F(ResidentRenderer, ARunKilledWhileItWaitsForItsRequestIsReplaced) {
  const std::string good = Document("good.ps", pipeline_test::kTwoPagePs);
  const std::string pdf = dir_ / "work/job1/good.pdf";
  ASSERT_EQ(pipeline::RunGhostscript(Words(good, pdf), dir_ / "work/job1/", "", 60), 0);
  // Between runs only the next one's keeper and run wait.
  int killed = 0;
  for (int i = 0; i < 100 && killed == 0; ++i) {
    for (pid_t keeper : Children(Resident().ServerPid()))
      for (pid_t run : Children(keeper)) killed += ::kill(run, SIGKILL) == 0;
    if (killed == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(killed, 1);
  EXPECT_EQ(pipeline::RunGhostscript(Words(good, pdf), dir_ / "work/job1/", "", 60), 0);
  EXPECT_NE(Judge({"/usr/bin/pdfinfo", pdf}).find("Pages:           2\n"), std::string::npos);
}

TEST_F(ResidentRenderer, ARunHasTheEnvironmentOfItsTimeNotOfTheRenderersStart) {
  const std::string output = dir_ / "work/job1/env.out";
  // Only an unsafe interpreter reads its environment (our own words here).
  const std::vector<std::string> argv{config::GhostscriptProgram(), "-q", "-dNODISPLAY", "-dBATCH", "-dNOSAFER",
                                      "-c", "(TESSA_PROBE) getenv { print } { (none) print } ifelse flush quit"};
  for (const char* value : {"first", "second"}) {
    pipeline_test::ScopedEnv probe("TESSA_PROBE", value);
    ASSERT_EQ(process::ResultCode(Resident().Run(argv, Options(output), process::ThreadWait(60))), 0);
    EXPECT_EQ(tessatest::ReadWholeFile(output), value);
  }
}

TEST_F(ResidentRenderer, OnlyTheSystemsGhostscriptGoesThroughIt) {
  EXPECT_NE(pipeline::ResidentRenderer(config::GhostscriptProgram()), nullptr);
  EXPECT_EQ(pipeline::ResidentRenderer(TESSA_FAKE_PROGRAM), nullptr);
  EXPECT_EQ(pipeline::ResidentRenderer(dir_ / "gs/gs"), nullptr);
  // An installation without it starts the program itself.
  ASSERT_TRUE(platform::fs::DeleteFile(root_ + "modules/ghostmill"));
  EXPECT_EQ(pipeline::ResidentRenderer(config::GhostscriptProgram()), nullptr);
}

}  // namespace

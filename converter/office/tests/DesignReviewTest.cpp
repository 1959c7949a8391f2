// DWF and DWG jobs: a DWFx drawing printed sheet by sheet by the real
// `cadsheet` through a private print server, merged by the real toolkit with
// a bookmark per sheet (judged by qpdf --json); refused drawings; the shared
// printer's jobs taking turns.
#include "converter/config/PrinterUtils.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/tests/RunnerInstallation.h"
#include "converter/kernel/JobEnd.h"
#include "converter/kernel/ParserThread.h"
#include "converter/office/DesignReviewParser.h"
#include "converter/office/tests/ThreadTestSupport.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/tests/cupsd_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>

namespace {

using Exposed = officetest::Exposed<office::TDesignReviewThread>;

// Runs jobs of the drawing parser with the output hook replaced, while the sheet printer is either
// the real program or a shell script. A test sets the spooler it needs and puts the previous one
// back at its end; the hooks are restored by TearDown.
class DesignReview : public runner_test::RunnerInstallation {
protected:
  void SetUp() override {
    RunnerInstallation::SetUp();
    saved_ = *kernel::Hooks();
    auto hooks = saved_;
    // A PDF is the merged result and is kept as result.pdf for the checks. Anything else is a
    // printed sheet, which Ghostscript turns into a PDF under the job's output name, where the
    // merge can find it. Either way a failure gives -21.
    hooks.ProduceJobOutput = [this](kernel::RenderInput input, const std::string& file, config::JobOptions job, bool) {
      const std::string type(kernel::RenderInputText(input));
      if (type == "PDF") return platform::fs::CopyFile(file, dir_ / "result.pdf") ? 0 : -21;
      const auto r = tessatest::Run({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                     "-sOutputFile=" + job.OutputFolder + job.OutputBaseName + ".pdf", file});
      return r.code == 0 ? 0 : -21;
    };
    kernel::InstallHooks(hooks);
  }
  void TearDown() override { kernel::InstallHooks(saved_); }

  config::JobOptions Job(const std::string& input, const std::string& work) {
    config::JobOptions job;
    job.InputFile = input;
    job.DocumentFile = input;
    job.WorkFolder = platform::fs::IncludeTrailingSlash(work);
    // The mode is set by a call of its own because the umask would trim it at creation. The folder
    // is open to all users, so that a print server running under another account can write the
    // sheets there.
    platform::fs::ForceDirectories(job.WorkFolder);
    ::chmod(job.WorkFolder.c_str(), 0777);
    job.JobType = "PDF";
    job.UsePrinter = config::kConverterPrinter;
    job.ParserInfo.ParserTimeout = 240;
    job.ParserInfo.DesignReviewConfig.SpaceToConvert = "all";
    return job;
  }

  int32_t Convert(const config::JobOptions& job) { return officetest::RunJob<office::TDesignReviewThread>(clock_, job); }

  kernel::KernelHooks saved_;
  officetest::JobClock clock_;
};

TEST_F(DesignReview, ADwfxBecomesOnePdfWithABookmarkPerSheet) {
  platform::testing::PrivateCupsd server;
  TESSA_START_CUPSD(server);
  // The spooler is one setting for the whole process, and SetCurrent returns the one it replaces.
  // That one has to be kept until the end of the test.
  auto previous = platform::spooler::SetCurrent(platform::spooler::MakeCupsSpooler(
      server.Folder() + "configs", {{config::kConverterPrinter, "drv:///sample.drv/generic.ppd"}}));
  Install(TESSA_CADSHEET_PROGRAM, "cadsheet");
  Install(TESSA_VRIMG_PROGRAM, "vrimg");
  const std::string drawing = server.Folder() + "out/plan.dwfx";
  ASSERT_EQ(tessatest::Run({"/usr/bin/python3", TESSA_MAKE_DWFX, drawing}).code, 0);
  // The job's private printer writes into its work folder.
  const std::string work = server.Folder() + "out/work/";
  EXPECT_EQ(Convert(Job(drawing, work)), 0);
  const std::string json = tessatest::Run({"/usr/bin/qpdf", "--json", "--json-key=outlines", dir_ / "result.pdf"}).output;
  // A missing title gives npos, the largest value. Once Model is known to be present, the two
  // comparisons prove both the order of the sheets and that the other titles were found.
  const auto floor = json.find("\"Floor plan\""), section = json.find("\"Section A\""), model = json.find("\"Model\"");
  ASSERT_NE(model, std::string::npos) << json;
  EXPECT_LT(floor, section);
  EXPECT_LT(section, model);
  EXPECT_NE(tessatest::Run({"/usr/bin/pdfinfo", dir_ / "result.pdf"}).output.find("Pages:           3"), std::string::npos);
  // The printer made for the job must be gone when the job ends, or each job would leave one
  // behind on the server.
  EXPECT_EQ(office::PrivatePrinterCount(), 0);

  // A DWG drawing: cadsheet refuses it and the job says why.
  const std::string dwg = server.Folder() + "out/part.dwg";
  // The length is passed because the header holds zero bytes; as a plain C string the text would
  // end right after AC1032.
  tessatest::WriteWholeFile(dwg, std::string("AC1032\0\0\0\0 drawing", 17));
  // The refusal by cadsheet comes out as -2, and the next line checks that this code has a
  // readable message for this parser.
  EXPECT_EQ(Convert(Job(dwg, server.Folder() + "out/work2/")), -2);
  EXPECT_EQ(kernel::DescribeJobError(config::ParserId("DESIGNREVIEW"), -2), "Unable to read the drawing: DWFx sheets only");
  platform::spooler::SetCurrent(previous);
}

TEST_F(DesignReview, JobsOnTheSharedPrinterRunTheSheetPrinterOneAtATime) {
  auto previous = platform::spooler::SetCurrent(platform::spooler::MakeMemorySpooler(
      dir_ / "configs", {{config::kConverterPrinter, "drv:///sample.drv/generic.ppd"}}));
  // The sheet printer notes its start and end; one that overlaps another
  // would interleave them.
  const std::string runs = dir_ / "runs.log";
  // The pause between the two notes gives a second run time to start in the middle. Exit code 3
  // makes the sheet fail, which does not matter here: only the order of the notes is checked, not
  // the jobs' results.
  tessatest::WriteWholeFile(modules_ + "cadsheet", "#!/bin/sh\necho start >> " + runs + "\nsleep 0.5\necho end >> " +
                                                       runs + "\nexit 3\n");
  ::chmod((modules_ + "cadsheet").c_str(), 0755);
  tessatest::WriteWholeFile(dir_ / "a.dwf", "drawing");
  tessatest::WriteWholeFile(dir_ / "b.dwf", "drawing");
  std::vector<std::future<int32_t>> jobs;
  clock_.Start();
  for (const char* name : {"a", "b"}) {
    auto job = Job(dir_ / (std::string(name) + ".dwf"), dir_ / (std::string("work-") + name));
    // This has to be set before the job is built, because the constructor already chooses the
    // printer, as the check on PrinterName shows.
    job.ParserInfo.UseStaticPrinterPool = true;
    auto thread = std::make_shared<Exposed>(job);
    EXPECT_EQ(thread->PrinterName, config::kDwfPrinter);
    // The lambda holds its own pointer to the job, which keeps it alive after the loop moves on.
    // The futures are stored because dropping one from std::async waits for its task, and the jobs
    // would then run in turn by themselves.
    jobs.push_back(std::async(std::launch::async, [thread] {
      thread->Execute();
      return thread->ResultCode.load();
    }));
  }
  for (auto& j : jobs) j.get();
  // Two jobs in turn give start, end, start, end. Had they overlapped, the second start would
  // stand before the first end.
  EXPECT_EQ(tessatest::ReadWholeFile(runs), "start\nend\nstart\nend\n");
  platform::spooler::SetCurrent(previous);
}

// A job that waits for the shared printer leaves its port file alone: the
// sheet the job in its turn printed there is still there when that job's
// sheet printer collects it.
TEST_F(DesignReview, AJobWaitingForTheSharedPrinterLeavesThePrintingJobsSheet) {
  auto previous = platform::spooler::SetCurrent(platform::spooler::MakeMemorySpooler(
      dir_ / "configs", {{config::kConverterPrinter, "drv:///sample.drv/generic.ppd"}}));
  const std::string runs = dir_ / "runs.log", printing = dir_ / "printing";
  std::vector<std::shared_ptr<Exposed>> threads;
  for (const char* name : {"a", "b"}) {
    tessatest::WriteWholeFile(dir_ / (std::string(name) + ".dwf"), "drawing");
    auto job = Job(dir_ / (std::string(name) + ".dwf"), dir_ / (std::string("work-") + name));
    job.ParserInfo.UseStaticPrinterPool = true;
    threads.push_back(std::make_shared<Exposed>(job));
  }
  // The port file is known as soon as the job is built, before it runs. The script below needs the
  // path, and both jobs have to share it for the test to mean anything.
  const std::string port = threads[0]->SpoolFile;
  ASSERT_FALSE(port.empty());
  EXPECT_EQ(threads[1]->SpoolFile, port);
  // The sheet printer prints its sheet into the port file, says so, and
  // collects the sheet a moment later, as the real one waits for its file.
  tessatest::WriteWholeFile(modules_ + "cadsheet", "#!/bin/sh\necho sheet > " + port + "\ntouch " + printing +
                                                       "\nsleep 1\nif [ -e " + port + " ]; then echo kept >> " +
                                                       runs + "; else echo lost >> " + runs + "; fi\nexit 3\n");
  ::chmod((modules_ + "cadsheet").c_str(), 0755);
  clock_.Start();
  // The future is handed back to the caller, who must keep it: a discarded one would block until
  // its job is done, and the second job would never start during the first.
  auto run = [](std::shared_ptr<Exposed> thread) {
    return std::async(std::launch::async, [thread] { thread->Execute(); });
  };
  auto first = run(threads[0]);
  // The marker appears only after the sheet has been written, so the second job cannot start too
  // early. The script then sleeps for a second, which is the time in which a waiting job could
  // wrongly clear the port file.
  ASSERT_TRUE(tessatest::WaitUntil([&] { return platform::fs::FileExists(printing); }, std::chrono::seconds(60)));
  // The second job starts while the first one's sheet lies in the port file.
  auto second = run(threads[1]);
  first.get();
  second.get();
  // Each run notes whether its sheet was still there. A job that emptied the port file before its
  // turn would make the first line "lost".
  EXPECT_EQ(tessatest::ReadWholeFile(runs), "kept\nkept\n");
  platform::spooler::SetCurrent(previous);
}

}  // namespace

namespace {

TEST_F(DesignReview, TheViewerProfilePointsAtTheFixedProfile) {
  platform::registry::TRegistry hkcu(platform::registry::Hive::CurrentUser);
  const std::string root = "SOFTWARE\\Autodesk\\DWG TrueView";
  const std::string key = root + "\\R24\\ACAD-7101:409";
  const std::string shared = dir_ / "shared/", local = dir_ / "local/";
  // The same kind of chain as for AutoCAD leads to the product key: CurVer names the release, and
  // that release's CurVer names the product. The default value of Profiles then names the current
  // profile, Drafting.
  ASSERT_TRUE(hkcu.WriteString(root, "CurVer", "R24"));
  ASSERT_TRUE(hkcu.WriteString(root + "\\R24", "CurVer", "ACAD-7101:409"));
  ASSERT_TRUE(hkcu.WriteString(key, "AllUsersFolder", shared));
  ASSERT_TRUE(hkcu.WriteString(key, "LocalRootFolder", local));
  ASSERT_TRUE(hkcu.WriteString(key + "\\Profiles", "", "Drafting"));
  ASSERT_TRUE(hkcu.CreateKey(key + "\\Profiles\\Drafting\\General"));
  platform::fs::ForceDirectories(local + "Support");
  // This file lies only in the local folder, so finding it under the shared folder afterwards
  // proves that the support files were copied.
  tessatest::WriteWholeFile(local + "Support/menu.cuix", "menus");
  tessatest::WriteWholeFile(modules_ + "FixedProfile.aws", "fixed profile");
  office::InstallDWGTrueViewProfile();
  EXPECT_EQ(tessatest::ReadWholeFile(shared + "Support/menu.cuix"), "menus");
  EXPECT_EQ(tessatest::ReadWholeFile(shared + "FixedProfile.aws"), "fixed profile");
  // Both root folders have to lead to the shared folder: the local one is redirected, and the
  // roamable one, which was not there before, is written.
  EXPECT_EQ(hkcu.ReadString(key, "LocalRootFolder").value_or(""), shared);
  EXPECT_EQ(hkcu.ReadString(key, "RoamableRootFolder").value_or(""), shared);
  EXPECT_EQ(hkcu.ReadString(key + "\\FixedProfile\\General", "ProfileStorage").value_or(""), shared + "FixedProfile.aws");
  // The user's former profile has to be gone, so that the viewer cannot go on using it in place of
  // the fixed one.
  EXPECT_FALSE(hkcu.KeyExists(key + "\\Profiles\\Drafting"));
}

}  // namespace

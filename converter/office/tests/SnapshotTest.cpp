// Report snapshots made here from metafiles the office suite draws (a
// compound file by `gsf createole` in a cabinet by `gcab -c`), converted by
// the own route for real and judged by pdfinfo, pdftotext and gs; the viewer
// route against a fake viewer.
#include "converter/config/PrinterUtils.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/tests/RunnerInstallation.h"
#include "converter/kernel/ParserThread.h"
#include "converter/office/SnapshotParser.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/metafile.h"
#include "platform/office_suite.h"
#include "platform/spooler.h"
#include "platform/tests/cupsd_fixture.h"
#include "tests/support/TestSupport.h"
#include "converter/office/tests/SampleDocuments.h"
#include "converter/office/tests/ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fsys = std::filesystem;

using Exposed = officetest::Exposed<office::TSnapShotThread>;

// Only the output is returned, not the exit code, so a tool that fails shows up as a mismatch in
// the text.
std::string Judge(const std::vector<std::string>& argv) { return tessatest::Run(argv).output; }

// "W x H" of a PDF's page, in whole points.
std::string PageSize(const std::string& pdf, int page) {
  // With -f and -l on the same number pdfinfo reports the size of that page alone. If no size is
  // found, the whole report is returned, so the failed comparison prints what the tool said.
  const std::string n = std::to_string(page);
  const std::string info = Judge({"/usr/bin/pdfinfo", "-f", n, "-l", n, pdf});
  const auto at = info.find("size:");
  if (at == std::string::npos) return info;
  double w = 0, h = 0;
  std::sscanf(info.c_str() + at + 5, " %lf x %lf", &w, &h);
  return std::to_string(std::lround(w)) + " x " + std::to_string(std::lround(h));
}

// Takes hundredths of a millimetre: 2540 of them make an inch, and an inch has 72 points. A width
// of 12000 (120 mm) gives 340.16, which is rounded to 340.
std::string Points(double mm100w, double mm100h) {
  return std::to_string(std::lround(mm100w / 2540.0 * 72)) + " x " + std::to_string(std::lround(mm100h / 2540.0 * 72));
}

// Runs snapshot jobs in a fresh installation for each test, while the two metafiles, slow to draw,
// are shared by the suite. A test builds a snapshot, wraps it in a job and converts it; the
// replaced output hook notes in handed_ what kind of file the converter delivered and keeps a copy
// under out/.
class Snapshots : public runner_test::RunnerInstallation {
protected:
  static inline tessatest::TempFolder* suite_ = nullptr;
  static inline std::string portrait_, landscape_;

  // The suite draws a portrait and a landscape picture as enhanced
  // metafiles, once for all tests.
  static void SetUpTestSuite() {
    // Held by pointer so that the folder lasts across the tests and ends in TearDownTestSuite, not
    // at program exit.
    suite_ = new tessatest::TempFolder("snapshots");
    const std::string dir = suite_->path();
    const std::vector<std::string> pages = officetest::DrawMetafilePages(dir);
    portrait_ = pages[0];
    landscape_ = pages[1];
  }
  static void TearDownTestSuite() {
    delete suite_;
    suite_ = nullptr;
  }

  void SetUp() override {
    RunnerInstallation::SetUp();
    // DrawMetafilePages returns its two paths whether or not the suite produced the files, so
    // their presence is checked before any test relies on them.
    ASSERT_TRUE(platform::fs::FileExists(portrait_) && platform::fs::FileExists(landscape_))
        << "the office suite drew no metafiles";
    Install(TESSA_EXTRACT_PROGRAM, "extract");
    Install(TESSA_SNAPSIFT_PROGRAM, "snapsift");
    for (const char* sub : {"in", "out", "work", "src"}) ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / sub));
    // The hooks are copied, one entry is replaced, and the others keep working as before.
    saved_ = *kernel::Hooks();
    auto hooks = saved_;
    // The file is copied at once because the job's work files are gone after its run. The copy is
    // named .pdf even when PostScript is handed over, so handed_ is the place to look for the
    // kind. A failed copy is reported to the job as -21.
    hooks.ProduceJobOutput = [this](kernel::RenderInput input, const std::string& file, config::JobOptions job, bool) {
      const std::string type(kernel::RenderInputText(input));
      handed_.push_back(type);
      const std::string out = dir_ / ("out/" + job.OutputBaseName + ".pdf");
      return platform::fs::CopyFile(file, out) ? 0 : -21;
    };
    kernel::InstallHooks(hooks);
  }
  void TearDown() override {
    // The replaced hook captures this fixture, so it must not stay installed once the test object
    // is destroyed.
    kernel::InstallHooks(saved_);
    // Clears the viewer settings that one test publishes, which would otherwise steer later tests
    // to the viewer route.
    config::PublishSettings(config::ProgramSettingsRec{});
  }

  // A snapshot of the metafiles in the input folder (streams from `first`).
  std::string MakeSnapshot(const std::string& name, const std::vector<std::string>& pages, int first = 1) {
    // The pieces go to a folder of their own under src/, named after the snapshot, so two
    // snapshots in one test do not mix their streams.
    const std::string snapshot = dir_ / ("in/" + name);
    EXPECT_TRUE(officetest::MakeSnapshot(dir_ / ("src/" + name), snapshot, pages, first));
    return snapshot;
  }

  // Sets up a job as if the input had already been taken in: the document is a copy in the work
  // folder, while InputFile keeps the original path, which the log lines quote. The output name is
  // the stem, so report.snp is found again by Out("report").
  config::JobOptions Job(const std::string& input, const std::string& type = "PDF") {
    config::JobOptions job;
    job.InputFile = input;
    job.WorkFolder = dir_ / "work/";
    job.DocumentFile = job.WorkFolder + platform::fs::ExtractFileName(input);
    EXPECT_TRUE(platform::fs::CopyFile(input, job.DocumentFile));
    job.OutputBaseName = fsys::path(input).stem().string();
    job.JobType = type;
    job.UsePrinter = "Office";
    job.ParserID = config::ParserId("SNAPSHOT");
    job.ParserInfo.ParserID = config::ParserId("SNAPSHOT");
    job.ParserInfo.ParserTimeout = 60;
    return job;
  }

  int32_t Convert(const config::JobOptions& job) { return officetest::RunJob<office::TSnapShotThread>(clock_, job); }

  std::string Out(const std::string& base) const { return dir_ / ("out/" + base + ".pdf"); }
  // Expects a readable metafile of at most 16 MiB, since both results are dereferenced directly.
  // The frame is in hundredths of a millimetre, as Points wants it.
  static platform::metafile::Frame FrameOf(const std::string& emf) {
    return *platform::metafile::EnhancedFrame(*platform::fs::ReadFile(emf, 1 << 24));
  }

  kernel::KernelHooks saved_;
  std::vector<std::string> handed_;
  officetest::JobClock clock_;
};

TEST_F(Snapshots, EachStreamBecomesAPageAtItsMetafilesSizeWithItsWords) {
  const auto job = Job(MakeSnapshot("report.snp", {portrait_, landscape_}));
  ASSERT_EQ(Convert(job), 0);
  // One entry means that both pages were delivered together in a single PDF.
  ASSERT_EQ(handed_, std::vector<std::string>{"PDF"});
  const std::string pdf = Out("report");
  EXPECT_NE(Judge({"/usr/bin/pdfinfo", pdf}).find("Pages:           2"), std::string::npos);
  // The expected sizes come from the metafiles themselves, so the test does not depend on how the
  // suite rounds the drawings.
  const auto p = FrameOf(portrait_), l = FrameOf(landscape_);
  EXPECT_EQ(PageSize(pdf, 1), Points(p.width, p.height));
  EXPECT_EQ(PageSize(pdf, 2), Points(l.width, l.height));
  // Each page is read alone, which proves the order of the pages as well as their words.
  EXPECT_NE(Judge({"/usr/bin/pdftotext", "-f", "1", "-l", "1", pdf, "-"}).find("Alpha portrait"), std::string::npos);
  EXPECT_NE(Judge({"/usr/bin/pdftotext", "-f", "2", "-l", "2", pdf, "-"}).find("Bravo landscape"), std::string::npos);
  // The work files went with the job's run.
  for (const auto& name : tessatest::FolderEntries(dir_ / "work"))
    EXPECT_EQ(fsys::path(name).extension(), ".snp") << name;
}

TEST_F(Snapshots, PaperAndOrientationShapeEachPage) {
  const auto p = FrameOf(portrait_), l = FrameOf(landscape_);
  const std::string lw = Points(l.width, l.height);
  // Width and height are swapped: the portrait frame of about 120 x 180 mm is expected as 180 x
  // 120 mm.
  const std::string pTurned = Points(p.height, p.width);
  // Paper 9 is A4, 210 x 297 mm or 595 x 842 points, and paper 8 is A3, 842 x 1191 points; paper 0
  // keeps the metafile's own frame. Orientation 0 leaves each page its own way round, 1 forces
  // portrait and 2 landscape. In the last row only the portrait page turns, as the other is
  // landscape already.
  struct Case {
    int paper, orientation;
    std::string first, second;
  } cases[] = {
      {9, 0, "595 x 842", "842 x 595"},  // A4, each page its own way round
      {9, 1, "595 x 842", "595 x 842"},  // A4 portrait for both
      {8, 2, "1191 x 842", "1191 x 842"},  // A3 landscape for both
      {0, 2, pTurned, lw},                 // the frame, turned to landscape
  };
  const std::string snapshot = MakeSnapshot("paper.snp", {portrait_, landscape_});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.paper) + "/" + std::to_string(c.orientation));
    // A new job for each case copies the snapshot into the work folder again. All cases share the
    // output name, so the sizes are read before the next conversion.
    auto job = Job(snapshot);
    job.ParserInfo.SnapshotConfig.PaperSize = c.paper;
    job.ParserInfo.SnapshotConfig.Orientation = c.orientation;
    ASSERT_EQ(Convert(job), 0);
    EXPECT_EQ(PageSize(Out("paper"), 1), c.first);
    EXPECT_EQ(PageSize(Out("paper"), 2), c.second);
  }
}

TEST_F(Snapshots, UnreadableSnapshotsFailWithoutOutput) {
  // No stream "1": a snapshot without a page.
  const auto noFirst = Job(MakeSnapshot("nofirst.snp", {portrait_}, 2));
  // The only metafile was stored as stream "2", and pages are looked for from "1" on.
  EXPECT_EQ(Convert(noFirst), -1);
  // A cut cabinet and a text file are no snapshots.
  const std::string whole = MakeSnapshot("cut.snp", {portrait_, landscape_});
  const std::string bytes = *platform::fs::ReadFile(whole, 1 << 24);
  // Half the bytes keep the cabinet's beginning but not all its contents, so this input fails
  // differently from the text file, which is no cabinet from its first byte.
  tessatest::WriteWholeFile(whole, bytes.substr(0, bytes.size() / 2));
  tessatest::WriteWholeFile(dir_ / "in/text.snp", "no cabinet at all");
  for (const std::string& input : {whole, std::string(dir_ / "in/text.snp")}) {
    SCOPED_TRACE(input);
    platform::log::Capture lines;
    EXPECT_EQ(Convert(Job(input)), -1);
    // The log names the input file, not the copy in the work folder that was actually read.
    EXPECT_TRUE(lines.Contains("Error parsing: " + input));
  }
  // Covers all three inputs: none of them reached the output hook.
  EXPECT_TRUE(handed_.empty());
}

TEST_F(Snapshots, PrinterJobsReachThePrintSystemWithEveryPage) {
  platform::testing::PrivateCupsd server;
  TESSA_START_CUPSD(server);
  // The spooler is shared by the whole process, so the previous one is kept and put back at the
  // end.
  auto previous = platform::spooler::SetCurrent(platform::spooler::MakeCupsSpooler(
      server.Folder() + "configs", {{"Varnel Converter", "drv:///sample.drv/generic.ppd"}}));
  auto spooler = platform::spooler::Current();
  // The queue prints into this file, which Ghostscript can then read like any PostScript document.
  const std::string port = server.Folder() + "out/office.ps";
  ASSERT_TRUE(spooler->AddPort(port));
  ASSERT_EQ(spooler->CreatePrinter("Office", port, "Varnel Converter"), 0);
  const auto job = Job(MakeSnapshot("printed.snp", {portrait_, landscape_}), "PRINTER");
  EXPECT_EQ(Convert(job), 0);
  // A PRINTER job goes to the print system directly and does not pass through the output hook.
  EXPECT_TRUE(handed_.empty());
  // Ghostscript finds one drawn page after another in the queue's file.
  const std::string boxes = Judge({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bbox", port});
  // The bbox device writes one such line for each page. The plain %%BoundingBox line beside it
  // does not contain this text, so a page is not counted twice.
  size_t pages = 0;
  for (size_t at = boxes.find("%%HiResBoundingBox"); at != std::string::npos;
       at = boxes.find("%%HiResBoundingBox", at + 1))
    ++pages;
  EXPECT_EQ(pages, 2u) << boxes;
  // A printer the print system does not know: the job fails.
  const auto lost = Job(MakeSnapshot("lost.snp", {portrait_}), "PRINTER");
  auto nowhere = lost;
  // Only the printer's name differs from a job that is otherwise complete, so the failure comes
  // from the unknown queue.
  nowhere.UsePrinter = "Nowhere";
  EXPECT_EQ(Convert(nowhere), -1);
  platform::spooler::SetCurrent(previous);
}

TEST_F(Snapshots, TheViewerPrintsToTheJobsPrinterOnItsPaper) {
  // A spooler in memory is enough here, because the fake viewer writes the port's file itself.
  auto previous = platform::spooler::SetCurrent(platform::spooler::MakeMemorySpooler(
      dir_ / "configs", {{"Varnel Converter", "drv:///sample.drv/generic.ppd"}}));
  auto spooler = platform::spooler::Current();
  ASSERT_EQ(spooler->CreatePrinter("Office", std::string(platform::spooler::kNullPort), "Varnel Converter"), 0);
  // The viewer writes PostScript to the port of the printer it is given (a
  // private printer's port is "<work folder><name>.ps") and records its words.
  const std::string viewer = dir_ / "viewer";
  // The script takes the third word of its command line as the printer and writes to a relative
  // path. Its output reaches the port only if the viewer is called with the printer in that place
  // and the work folder as its current folder. The doubled percent sign is for the shell's printf,
  // which writes %!PS.
  tessatest::WriteWholeFile(viewer, "#!/bin/sh\necho \"$@\" > \"" + std::string(dir_ / "viewer.args") +
                                        "\"\nprintf '%%!PS\\nshowpage\\n' > \"$3.ps\"\n");
  ::chmod(viewer.c_str(), 0755);
  config::ProgramSettingsRec settings;
  settings.Snapshot.path = viewer;
  // The viewer route needs both the program's path and this switch.
  settings.App(config::kAppSNAPSHOT).Enabled = true;
  config::PublishSettings(settings);

  auto job = Job(MakeSnapshot("viewed.snp", {landscape_, portrait_}));
  job.ParserInfo.SnapshotConfig.Orientation = 1;
  // The thread is made and run by hand, not through Convert, because the test reads its printer
  // name beforehand and its changed job afterwards.
  auto thread = std::make_shared<Exposed>(job);
  // The private printer's name is already set by construction, before Execute.
  const std::string printer = thread->PrinterName;
  ASSERT_NE(printer, "");
  clock_.Start();
  thread->Execute();
  EXPECT_EQ(thread->ResultCode.load(), 0);
  // The viewer's print output is handed on as PostScript, where the own route delivers a PDF.
  EXPECT_EQ(handed_, std::vector<std::string>{"PS"});
  const std::string args = *platform::fs::ReadFile(dir_ / "viewer.args", 4096);
  EXPECT_EQ(args.rfind("/pt ", 0), 0u) << args;
  EXPECT_NE(args.find(printer), std::string::npos) << args;
  // Orientation 1 of a landscape first page reads as 2: the PDF turns.
  EXPECT_EQ(thread->Job.PDFOrientation, 3);
  EXPECT_EQ(thread->Job.ParserInfo.SnapshotConfig.Orientation, 2);

  // With UseParser 1 the own route draws the pages instead.
  handed_.clear();
  auto own = Job(dir_ / "in/viewed.snp");
  // The viewer is still published and enabled, so this setting alone switches the route.
  own.ParserInfo.SnapshotConfig.UseParser = 1;
  EXPECT_EQ(Convert(own), 0);
  EXPECT_EQ(handed_, std::vector<std::string>{"PDF"});
  platform::spooler::SetCurrent(previous);
}

// Cabinets that bring more than their snapshot: only the compound file is
// ever taken out, within the reader's budget, however much else the cabinet
// holds. The work folder is watched while each job runs.
TEST_F(Snapshots, CabinetsAreNeverUnpackedBeyondTheSnapshotsOwnStream) {
  // 256 MiB for each filler. Four of them make 1 GiB, twice the limit of 536870912 bytes that the
  // log names.
  constexpr uint64_t kFiller = 256ull << 20;
  struct Case {
    const char* name;
    int fillers;          // entries of kFiller zero bytes before the compound file
    int compound;         // 1 the real one, 0 none, -1 a 600 MiB one
    int32_t result;
    const char* logged;   // the reason the log gives ("" for none)
  };
  // The first cabinet must succeed although its entries together exceed the limit. The second has
  // a filler but no compound file, and in the third the compound file itself, at 600 MiB, is over
  // the limit of 512 MiB.
  const Case cases[] = {
      {"filled.snp", 4, 1, 0, ""},
      {"bare.snp", 1, 0, -1, "the cabinet lacks an entry asked for"},
      {"huge.snp", 0, -1, -1, "the contents exceed 536870912 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = dir_ / ("src/" + std::string(c.name) + ".d/");
    // Called for the compound file it leaves in src, which is packed again below beside the
    // fillers; the cabinet plain.snp is not used.
    ASSERT_TRUE(officetest::MakeSnapshot(src, dir_ / "src/plain.snp", {portrait_, landscape_}));
    // With -z the zero bytes are compressed, so the cabinet stays small while its contents are
    // huge. Entries are packed in the order of the arguments, which puts the fillers ahead of the
    // compound file.
    std::vector<std::string> argv{"/usr/bin/gcab", "-c", "-z", dir_ / ("in/" + std::string(c.name))};
    for (int i = 0; i < c.fillers; ++i) {
      const std::string filler = "filler" + std::to_string(i) + ".bin";
      std::ofstream(src + filler).close();
      fsys::resize_file(src + filler, kFiller);  // sparse: cheap to make, cheap to pack
      argv.push_back(filler);
    }
    if (c.compound == -1) {
      ::unlink((src + "_AccRpt_.snp").c_str());
      // Zero bytes take the place of the real compound file under the same name, so the reader
      // finds the entry it asks for and has to stop at its size.
      std::ofstream(src + "_AccRpt_.snp").close();
      fsys::resize_file(src + "_AccRpt_.snp", 600ull << 20);
    }
    if (c.compound != 0) argv.push_back("_AccRpt_.snp");
    tessatest::RunOptions o;
    o.workFolder = src;
    o.timeLimitSeconds = 600;
    const auto packed = tessatest::Run(argv, o);
    ASSERT_EQ(packed.code, 0) << packed.output;
    for (int i = 0; i < c.fillers; ++i) ::unlink((src + "filler" + std::to_string(i) + ".bin").c_str());
    ::unlink((src + "_AccRpt_.snp").c_str());

    // The packed cabinet is copied into the work folder here, so its own size counts towards the
    // peak measured below.
    const auto job = Job(dir_ / ("in/" + std::string(c.name)));
    std::atomic<bool> running{true};
    std::atomic<uint64_t> peak{0};
    // Adds up the sizes of all files below the work folder about every 5 ms and keeps the largest
    // sum. The converter creates and removes files meanwhile, so errors are taken as codes: an
    // exception leaving this thread would end the whole test program.
    std::thread watch([&] {
      while (running) {
        uint64_t held = 0;
        std::error_code ec;
        for (auto it = fsys::recursive_directory_iterator(dir_ / "work", ec); !ec && it != fsys::end(it);
             it.increment(ec)) {
          std::error_code sec;
          // file_size gives the largest uintmax_t when a file has just vanished; added to the sum,
          // that would spoil the peak, so it counts as 0.
          if (it->is_regular_file(sec)) held += it->file_size(sec) == uintmax_t(-1) ? 0 : it->file_size(sec);
        }
        // Only this thread writes the peak, so reading it and storing it in two steps loses
        // nothing.
        peak = std::max<uint64_t>(peak, held);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    platform::log::Capture lines;
    // The result is kept and judged after the join, since destroying a thread that is still
    // joinable would end the program.
    const int32_t result = Convert(job);
    running = false;
    watch.join();
    EXPECT_EQ(result, c.result);
    EXPECT_LE(peak.load(), office::kSnapshotBudgetBytes);
    // Stricter than the limit above: one unpacked filler would already fail it. For huge.snp it
    // also means that the refusal comes before 256 MiB have been written.
    EXPECT_LT(peak.load(), kFiller);  // nothing of the other entries was ever written
    if (*c.logged) {
      EXPECT_TRUE(lines.Contains(c.logged)) << c.logged;
      EXPECT_TRUE(lines.Contains("Error parsing: " + job.InputFile));
    }
    for (const auto& name : tessatest::FolderEntries(dir_ / "work"))
      EXPECT_EQ(fsys::path(name).extension(), ".snp") << name;
    // The document's copy is removed so that the next case measures its peak from an empty folder.
    for (const auto& name : tessatest::FolderEntries(dir_ / "work")) ::unlink((dir_ / ("work/" + name)).c_str());
  }
}

// Sizes are in points and match either way round: 842 x 595 finds the A4 row, 9, and a size
// without a row gives 0. On an upright page the orientation is returned unchanged; on a landscape
// page 1 and 2 trade places, while 0 stays 0.
TEST(SnapshotPaper, ViewerRouteFindsTheTableRowAndReadsTheOrientation) {
  EXPECT_EQ(office::SnapshotPaperRow(612, 792), 1);
  EXPECT_EQ(office::SnapshotPaperRow(842, 595), 9);
  EXPECT_EQ(office::SnapshotPaperRow(100, 100), 0);
  EXPECT_EQ(office::SnapshotOrientation(1, 595, 842), 1);
  EXPECT_EQ(office::SnapshotOrientation(2, 595, 842), 2);
  EXPECT_EQ(office::SnapshotOrientation(2, 842, 595), 1);
  EXPECT_EQ(office::SnapshotOrientation(1, 842, 595), 2);
  EXPECT_EQ(office::SnapshotOrientation(0, 842, 595), 0);
}

}  // namespace

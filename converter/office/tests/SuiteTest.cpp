// The office documents parser on the real suite: documents the suite makes
// itself from flat ODF text, judged by pdftotext and pdfinfo.
#include "converter/config/FolderConfig.h"
#include "converter/config/ParserTable.h"
#include "converter/config/ProgramSettings.h"
#include "converter/kernel/ParserThread.h"
#include "converter/office/OpenOfficeThread.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/office_suite.h"
#include "platform/process.h"
#include "platform/spooler.h"
#include "tests/support/TestSupport.h"
#include "platform/tests/cupsd_fixture.h"
#include "tests/support/TestSupport.h"
#include "converter/config/PrinterUtils.h"
#include "converter/office/AppParserThread.h"
#include "converter/office/tests/SampleDocuments.h"
#include "converter/office/tests/ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fsys = std::filesystem;

using officetest::FlatDocument;

// What a judging program prints (standard output and error).
std::string Judge(const std::vector<std::string>& argv) { return tessatest::Run(argv).output; }

// Live (not yet reaped) processes of a process group.
int LiveMembersOf(pid_t group) {
  int n = 0;
  for (const auto& e : fsys::directory_iterator("/proc")) {
    std::ifstream in(e.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp == group && state != 'Z') ++n;
  }
  return n;
}

// The cases of this suite share one process (one test of the suite's
// whole), so the warm workers of one case serve the next. Cases that need an
// office of their own (a worker frozen and killed at its limit, counted
// workers, a memory cap) are FreshOfficeSuite's and run one per process.
class OfficeSuite : public ::testing::Test {
protected:
  static inline fsys::path dir_;
  static inline std::vector<std::string> made_;  // outputs handed to the pipeline
  static inline std::vector<std::string> handed_;  // the files the parser handed on
  static inline std::atomic<std::chrono::steady_clock::time_point> jobStart_{};

  static void SetUpTestSuite() {
    // Killed groups' orphans come back to us to be reaped.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    dir_ = fsys::temp_directory_path() / ("office-suite-" + std::to_string(::getpid()));
    fsys::remove_all(dir_);
    for (const char* sub : {"src", "in", "out", "state"}) fsys::create_directories(dir_ / sub);
    std::ofstream(dir_ / "src/words.fodt") << FlatDocument(
        "text",
        R"(<office:automatic-styles><style:style style:name="P2" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style></office:automatic-styles>)"
        R"(<office:body><office:text><text:p>Alpha words first</text:p><text:p text:style-name="P2">Bravo words second</text:p></office:text></office:body>)");
    std::ofstream(dir_ / "src/sheet.fods") << FlatDocument(
        "spreadsheet",
        R"(<office:body><office:spreadsheet><table:table table:name="One"><table:table-row><table:table-cell office:value-type="string"><text:p>Charlie</text:p></table:table-cell></table:table-row></table:table>)"
        R"(<table:table table:name="Two"><table:table-row><table:table-cell office:value-type="string"><text:p>Delta</text:p></table:table-cell></table:table-row></table:table></office:spreadsheet></office:body>)");
    std::ofstream(dir_ / "src/slides.fodp") << FlatDocument(
        "presentation",
        R"(<office:body><office:presentation><draw:page draw:name="one"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="5cm"><draw:text-box><text:p>Echo slide</text:p></draw:text-box></draw:frame></draw:page>)"
        R"(<draw:page draw:name="two"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="5cm"><draw:text-box><text:p>Foxtrot slide</text:p></draw:text-box></draw:frame></draw:page></office:presentation></office:body>)");
    platform::office::SuiteOptions suite;
    suite.stateFolder = (dir_ / "state").string();
    platform::office::RegisterSuite(suite);
    // One worker makes them all, and waits warm for the first job.
    MadeBySuite({{"words.fodt", "words.odt", "writer8"},
                 {"words.fodt", "words.docx", "MS Word 2007 XML"},
                 {"sheet.fods", "sheet.xlsx", "Calc MS Excel 2007 XML"},
                 {"slides.fodp", "slides.pptx", "Impress MS PowerPoint 2007 XML"}});
    auto hooks = *kernel::Hooks();
    hooks.ProduceJobOutput = [](kernel::RenderInput input, const std::string& file, config::JobOptions job, bool) {
      const std::string type(kernel::RenderInputText(input));
      const std::string out = (dir_ / "out" / (job.OutputBaseName + ".pdf")).string();
      {
        static std::mutex handedMutex;  // jobs run side by side
        std::lock_guard<std::mutex> lock(handedMutex);
        made_.push_back(out);
        handed_.push_back(file);
      }
      if (type == "PDF") return platform::fs::CopyFile(file, out) ? 0 : -21;
      // Printed PostScript is judged as the PDF Ghostscript makes of it.
      platform::process::StartOptions so;
      so.resultChannel = false;
      platform::process::WaitOptions wo;
      wo.timeLimitSeconds = tessatest::ScaledSeconds(60);
      const auto r = platform::process::Run(
          {"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + out, file}, so, wo);
      return r.outcome == platform::process::Outcome::kExited && r.code == 0 ? 0 : -21;
    };
    kernel::InstallHooks(hooks);
    // The kernel's clock counts from the start of the running job: a job
    // made here has no dispatcher to note its start.
    kernel::SetClock([] {
      return kernel::Moment{} + std::chrono::duration_cast<kernel::Moment::duration>(
                                    std::chrono::steady_clock::now() - jobStart_.load());
    });
  }
  static void TearDownTestSuite() {
    kernel::SetClock({});
    // Warm offices would outlive the test program and keep their profiles.
    platform::office::EndIdleWorkers();
    fsys::remove_all(dir_);
  }

public:
  // A worker of the registered suite stores each document of src/ (source,
  // target, the export filter) under its target name there; with a password
  // the copies are protected by it, and the worker is told to terminate, so
  // that no job gets the worker that knows the password.
  static void MadeBySuite(const std::vector<std::array<const char*, 3>>& conversions,
                          const std::string& password = "") {
    namespace automation = platform::automation;
    automation::ScopedCallDeadline deadline(automation::Clock::now() + tessatest::Scaled(std::chrono::seconds(180)));
    auto manager = automation::CreateOleObject(platform::office::kServiceManagerProgID);
    auto desktop = manager->Call("createInstance", {"com.sun.star.frame.Desktop"}).AsDispatch();
    for (const auto& [source, target, filter] : conversions) {
      auto document = desktop
                          ->Call("loadComponentFromURL",
                                 {platform::office::FileUrl((dir_ / "src" / source).string()), "_blank", 0,
                                  automation::Variant::List{automation::MakePropertyValue("Hidden", true)}})
                          .AsDispatch();
      automation::Variant::List properties{automation::MakePropertyValue("FilterName", filter)};
      if (!password.empty()) properties.push_back(automation::MakePropertyValue("Password", password));
      document->Call("storeToURL", {platform::office::FileUrl((dir_ / "src" / target).string()), properties});
      document->Call("close", {true});
    }
    if (!password.empty()) desktop->Call("terminate");
  }

  class Exposed : public office::TOpenOfficeThread {
  public:
    using office::TOpenOfficeThread::TOpenOfficeThread;
    using office::TOpenOfficeThread::Execute;
  };

protected:

  // Runs one job on `name` (copied from the made document `made`).
  // A printing job (native false) works in a folder below `workRoot`.
  std::shared_ptr<Exposed> Convert(const std::string& made, const std::string& name, const std::string& jobType = "PDF",
                                   int limit = 120, const std::string& password = "", bool native = true,
                                   const std::string& workRoot = "", const config::TParserInfo* parser = nullptr) {
    const std::string input = (dir_ / "in" / name).string();
    EXPECT_TRUE(platform::fs::CopyFile((dir_ / "src" / made).string(), input)) << made;
    const fsys::path work = (workRoot.empty() ? dir_ : fsys::path(workRoot)) / ("work-" + std::to_string(++jobs_));
    fsys::create_directories(work);
    config::JobOptions job;
    job.InputFile = input;
    job.DocumentFile = input;
    job.WorkFolder = work.string() + "/";
    job.OutputBaseName = fsys::path(name).stem().string();
    job.JobType = jobType;
    if (parser)
      job.ParserInfo = *parser;
    else
      job.ParserInfo.OpenOfficeConfig.useNativePDFexport = native;
    job.ParserInfo.ParserTimeout = limit;
    job.Password = password;
    jobStart_ = std::chrono::steady_clock::now();
    auto thread = std::make_shared<Exposed>(job);
    thread->Execute();
    return thread;
  }
  static inline std::atomic<int> jobs_{0};
};

TEST_F(OfficeSuite, DocumentsOfEachModuleBecomePdfsWithTheirWordsAndPages) {
  struct Case {
    const char* made;
    const char* name;
    std::vector<const char*> words;
  };
  const Case cases[] = {
      {"words.odt", "words.odt", {"Alpha words first", "Bravo words second"}},
      {"words.docx", "words.docx", {"Alpha words first", "Bravo words second"}},
      {"sheet.xlsx", "sheet.xlsx", {"Charlie", "Delta"}},
      {"slides.pptx", "slides.pptx", {"Echo slide", "Foxtrot slide"}},
      {"words.odt", "Ré port #1 %20 and more.odt", {"Alpha words first"}},
  };
  for (const auto& c : cases) {
    auto thread = Convert(c.made, c.name);
    EXPECT_EQ(thread->ResultCode.load(), 0) << c.name;
    const std::string pdf = (dir_ / "out" / (fsys::path(c.name).stem().string() + ".pdf")).string();
    const std::string text = Judge({"/usr/bin/pdftotext", pdf, "-"});
    for (const char* w : c.words) EXPECT_NE(text.find(w), std::string::npos) << c.name << ": " << text;
    EXPECT_NE(Judge({"/usr/bin/pdfinfo", pdf}).find("Pages:           2"), std::string::npos) << c.name;
  }
}

// The options as the folder file gives them back reach the suite's export.
TEST_F(OfficeSuite, BookmarksFollowTheOptionReadBackFromTheFolderFile) {
  std::ofstream(dir_ / "src/headed.fodt") << FlatDocument(
      "text", R"(<office:body><office:text><text:h text:outline-level="1">Golf heading</text:h>)"
              R"(<text:p>Hotel body</text:p></office:text></office:body>)");
  for (const bool bookmarks : {true, false}) {
    config::JobOptions folder;
    folder.InputFolder = (dir_ / "in/").string();
    config::TParserInfo entry;
    config::GetDefaultParserInfo(config::ParserId("OPENOFFICE"), entry);
    entry.OpenOfficeConfig.ExportBookmarks = bookmarks;
    folder.aparsers = {entry};
    const std::string file = (dir_ / "folder.cfg").string();
    config::WriteFolderConfig(file, folder);
    config::JobOptions read;
    config::ReadFolderConfig(file, read);
    ASSERT_EQ(read.aparsers.size(), 1u);
    const std::string name = bookmarks ? "marked.odt" : "unmarked.odt";
    auto thread = Convert("headed.fodt", name, "PDF", 120, "", true, "", &read.aparsers[0]);
    ASSERT_EQ(thread->ResultCode.load(), 0) << name;
    const std::string json =
        Judge({"/usr/bin/qpdf", "--json", (dir_ / "out" / (fsys::path(name).stem().string() + ".pdf")).string()});
    EXPECT_EQ(json.find("Golf heading") != std::string::npos, bookmarks) << json.substr(0, 2000);
  }
}

// The bridge opens a request's stream as soon as it reads the request: one
// that cannot be opened fails that request alone, and the worker's answers
// stay in turn.
TEST_F(OfficeSuite, AStreamThatCannotBeOpenedFailsItsOwnLoadAndTheNextCallIsAnsweredInTurn) {
  namespace automation = platform::automation;
  automation::ScopedCallDeadline deadline(automation::Clock::now() + tessatest::Scaled(std::chrono::seconds(120)));
  auto manager = automation::CreateOleObject(platform::office::kServiceManagerProgID);
  auto desktop = manager->Call("createInstance", {"com.sun.star.frame.Desktop"}).AsDispatch();
  auto files = manager->Call("createInstance", {"com.sun.star.ucb.SimpleFileAccess"}).AsDispatch();
  auto load = [&](const std::string& file) {
    const automation::Variant stream = files->Call("openFileRead", {platform::office::FileUrl(file)});
    return desktop->Call("loadComponentFromURL",
                         {platform::office::FileUrl(file), "_blank", 0,
                          automation::Variant::List{automation::MakePropertyValue("Hidden", true),
                                                    automation::MakePropertyValue("InputStream", stream)}});
  };
  EXPECT_THROW(load((dir_ / "src/missing.odt").string()), automation::AutomationError);
  auto document = load((dir_ / "src/words.odt").string()).AsDispatch();
  ASSERT_TRUE(document);
  EXPECT_TRUE(document->Call("supportsService", {"com.sun.star.text.TextDocument"}).AsBool());
  document->Call("close", {true});
}

TEST_F(OfficeSuite, PdfaJobsGetPartOne) {
  auto thread = Convert("sheet.xlsx", "archive.xlsx", "PDFA");
  ASSERT_EQ(thread->ResultCode.load(), 0);
  const std::string meta = Judge({"/usr/bin/pdfinfo", "-meta", (dir_ / "out/archive.pdf").string()});
  EXPECT_NE(meta.find("<pdfaid:part>1</pdfaid:part>"), std::string::npos) << meta;
}

class FreshOfficeSuite : public OfficeSuite {
protected:
  // The suite registered anew with one worker kept ready, once it is up.
  static void OneWorkerKeptReady() {
    platform::office::SuiteOptions one;
    one.stateFolder = (dir_ / "state").string();
    platform::office::RegisterSuite(one);
    platform::office::EndIdleWorkers();
    platform::office::WarmWorkers(1);
    platform::office::AwaitWarmWorkers(120);
  }

  // A document loaded on a worker, the office's group sent `signal`, then
  // the document closed without waiting (CloseLater) under `name`.
  static void SignalOfficesThenCloseLater(int signal, const std::string& name) {
    namespace automation = platform::automation;
    automation::ScopedCallDeadline deadline(automation::Clock::now() + tessatest::Scaled(std::chrono::seconds(120)));
    auto manager = automation::CreateOleObject(platform::office::kServiceManagerProgID);
    auto desktop = manager->Call("createInstance", {"com.sun.star.frame.Desktop"}).AsDispatch();
    auto document = desktop
                        ->Call("loadComponentFromURL",
                               {platform::office::FileUrl((dir_ / "src/words.odt").string()), "_blank", 0,
                                automation::Variant::List{automation::MakePropertyValue("Hidden", true)}})
                        .AsDispatch();
    ASSERT_TRUE(document);
    for (const auto& child : platform::process::LiveChildren())
      if (child.name == "soffice.bin") ::kill(-child.pid, signal);
    platform::office::CloseLater(*document, name);
  }

  // Convert's job and the lines logged while it ran.
  std::pair<std::shared_ptr<Exposed>, std::string> ConvertLogged(const std::string& made, const std::string& name) {
    std::mutex m;
    std::string lines;
    auto previous = platform::log::SetSink([&](std::string_view text, int) {
      std::lock_guard<std::mutex> lock(m);
      lines.append(text).append("\n");
    });
    auto job = Convert(made, name);
    platform::log::SetSink(previous);
    return {job, lines};
  }
};

TEST_F(FreshOfficeSuite, AStoppedOfficeIsKilledWithItsGroupAtTheLimitAndTheNextJobSucceeds) {
  // The office is frozen right before it is told to open the document.
  std::atomic<pid_t> stopped{0};
  std::string lines;
  auto previous = platform::log::SetSink([&](std::string_view text, int) {
    lines.append(text).append("\n");
    if (text.rfind("Opening: ", 0) != 0 || stopped != 0) return;
    for (const auto& child : platform::process::LiveChildren())
      if (child.name == "soffice.bin") {
        ::kill(-child.pid, SIGSTOP);
        stopped = child.pid;
      }
  });
  // Long enough for a slow machine to reach the open (the worker that made
  // the documents waits warm; without it, a fresh one starts).
  auto thread = Convert("words.odt", "frozen.odt", "PDF", 25);
  platform::log::SetSink(previous);
  ASSERT_NE(stopped.load(), 0);
  EXPECT_EQ(thread->ResultCode.load(), -1);
  EXPECT_EQ(LiveMembersOf(stopped), 0);
  // The job's line names the cap the worker met and its value (the job's
  // time left when it took the worker).
  EXPECT_NE(lines.find("The office worker reached its time limit of 2"), std::string::npos) << lines;
  EXPECT_FALSE(fsys::exists(dir_ / "out/frozen.pdf"));
  auto next = Convert("words.odt", "after.odt");
  EXPECT_EQ(next->ResultCode.load(), 0);
  EXPECT_TRUE(fsys::exists(dir_ / "out/after.pdf"));
}

TEST_F(OfficeSuite, AProtectedDocumentOpensWithTheTicketsOrTheProgramsPassword) {
  // The suite itself protects a copy of the text document.
  MadeBySuite({{"words.odt", "locked.odt", "writer8"}}, "Öffne mich 7");
  ASSERT_EQ(Judge({"/usr/bin/unzip", "-l", (dir_ / "src/locked.odt").string()}).find("Alpha"), std::string::npos);

  auto byTicket = Convert("locked.odt", "by-ticket.odt", "PDF", 120, "Öffne mich 7");
  EXPECT_EQ(byTicket->ResultCode.load(), 0);
  EXPECT_NE(Judge({"/usr/bin/pdftotext", (dir_ / "out/by-ticket.pdf").string(), "-"}).find("Alpha words first"),
            std::string::npos);

  config::ProgramSettingsRec settings;
  settings.Password = "Öffne mich 7";
  config::PublishSettings(settings);
  auto byProgram = Convert("locked.odt", "by-program.odt");
  EXPECT_EQ(byProgram->ResultCode.load(), 0);
  auto wrong = Convert("locked.odt", "wrong.odt", "PDF", 120, "not it");
  config::PublishSettings(config::ProgramSettingsRec{});
  EXPECT_EQ(wrong->ResultCode.load(), -1);
  EXPECT_FALSE(fsys::exists(dir_ / "out/wrong.pdf"));
}

// The words of a PDF's first page as an OCR engine reads them: the suite's
// printed fonts carry no text mapping, so the page is read as a reader would.
// One thread: the engine's thread team spins for cores a busy machine has
// given to others.
using officetest::ReadFirstPage;

TEST_F(OfficeSuite, PrintedDocumentsReachTheirPrintersFileAndTheSharedPrinterTakesJobsBeyondThePool) {
  platform::testing::PrivateCupsd server;
  std::string why;
  // A missing server fails the test: printing is what it is about.
  ASSERT_TRUE(server.Start(&why)) << why;
  // The converter's own driver description, as an installed converter has it:
  // each of the many printers below is made from the file, not compiled anew.
  auto previous = platform::spooler::SetCurrent(platform::spooler::MakeCupsSpooler(
      server.Folder() + "configs", {{config::kConverterPrinter, TESSA_BINARY_DIR "/setup/" + std::string(config::kConverterPpd)}}));
  auto spooler = platform::spooler::Current();
  const std::string sharedPort = server.Folder() + "out/shellprint.ps";
  ASSERT_TRUE(spooler->AddPort(sharedPort));
  ASSERT_EQ(spooler->CreatePrinter(config::kShellPrintPrinter, sharedPort, "Varnel Converter"), 0);
  auto privatePrinters = [&] {
    size_t n = 0;
    for (const auto& p : spooler->Printers()) n += p != config::kShellPrintPrinter;
    return n;
  };
  const std::string work = server.Folder() + "out/";

  // A job of its own printer: the suite prints PostScript into its port file.
  handed_.clear();
  auto own = Convert("words.odt", "printed.odt", "PDF", 120, "", false, work);
  EXPECT_EQ(own->ResultCode.load(), 0);
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(platform::fs::ReadFile(handed_[0], 1 << 24).value_or("").rfind("%!PS", 0), 0u) << handed_[0];
  EXPECT_NE(Judge({"/usr/bin/pdfinfo", (dir_ / "out/printed.pdf").string()}).find("Pages:           2"), std::string::npos);
  const std::string text = ReadFirstPage((dir_ / "out/printed.pdf").string());
  EXPECT_NE(text.find("Alpha words first"), std::string::npos) << text;
  own.reset();
  EXPECT_EQ(office::PrivatePrinterCount(), 0);
  EXPECT_EQ(privatePrinters(), 0u);

  // With the pool full, the next job prints through the shared printer and
  // its file is moved off the shared port.
  {
    std::vector<std::shared_ptr<Exposed>> holders;
    config::JobOptions holding;
    holding.JobType = "PDF";
    holding.WorkFolder = work;
    for (int i = 0; i < office::kPrivatePrinterLimit; ++i) holders.push_back(std::make_shared<Exposed>(holding));
    ASSERT_EQ(office::PrivatePrinterCount(), office::kPrivatePrinterLimit);
    handed_.clear();
    auto shared = Convert("sheet.xlsx", "pooled.xlsx", "PDF", 120, "", false, work);
    EXPECT_EQ(shared->PrinterName, config::kShellPrintPrinter);
    EXPECT_EQ(shared->ResultCode.load(), 0);
    ASSERT_EQ(handed_.size(), 1u);
    EXPECT_NE(handed_[0], sharedPort);
    EXPECT_FALSE(platform::fs::FileExists(sharedPort));
    EXPECT_NE(ReadFirstPage((dir_ / "out/pooled.pdf").string()).find("Charlie"), std::string::npos);
    shared.reset();
    EXPECT_EQ(office::PrivatePrinterCount(), office::kPrivatePrinterLimit);
  }
  EXPECT_EQ(office::PrivatePrinterCount(), 0);
  EXPECT_EQ(privatePrinters(), 0u);
  EXPECT_TRUE(spooler->PrinterExists(config::kShellPrintPrinter));
  platform::spooler::SetCurrent(previous);
  server.Stop();
}

// The office processes (the suite's program, not its bridge) we run now.
std::set<pid_t> OfficePids() {
  std::set<pid_t> pids;
  for (const auto& child : platform::process::LiveChildren())
    if (child.name == "soffice.bin") pids.insert(child.pid);
  return pids;
}

// The suite's own process below a worker's group leader.
pid_t OfficeBinaryOf(pid_t group) {
  for (const auto& e : fsys::directory_iterator("/proc")) {
    std::ifstream in(e.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat) || stat.find("(soffice.bin)") == std::string::npos) continue;
    auto close = stat.rfind(')');
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3 && pgrp == group)
      return static_cast<pid_t>(std::stol(e.path().filename().string()));
  }
  return 0;
}

// Runs the jobs at once; each waits at its "Opening: " line until all have
// reached it (or a scaled minute has passed), so that each holds its worker then.
std::vector<std::shared_ptr<OfficeSuite::Exposed>> ConvertTogether(
    const std::vector<std::function<std::shared_ptr<OfficeSuite::Exposed>()>>& jobs, std::set<pid_t>* seen,
    std::vector<std::string>* lines = nullptr) {
  std::mutex m;
  std::condition_variable cv;
  size_t opened = 0;
  auto previous = platform::log::SetSink([&](std::string_view text, int) {
    std::unique_lock<std::mutex> lock(m);
    if (lines) lines->emplace_back(text);
    if (text.rfind("Opening: ", 0) != 0) return;
    ++opened;
    if (opened == jobs.size()) {
      for (pid_t p : OfficePids()) seen->insert(p);
      cv.notify_all();
    }
    cv.wait_for(lock, tessatest::Scaled(std::chrono::seconds(60)), [&] { return opened >= jobs.size(); });
  });
  std::vector<std::shared_ptr<OfficeSuite::Exposed>> done(jobs.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < jobs.size(); ++i) threads.emplace_back([&, i] { done[i] = jobs[i](); });
  for (auto& t : threads) t.join();
  platform::log::SetSink(previous);
  return done;
}

TEST_F(FreshOfficeSuite, OneWorkerServesJobAfterJobAndThreeJobsRunOnThreeWorkersAtOnce) {
  auto first = Convert("words.odt", "reuse-1.odt");
  ASSERT_EQ(first->ResultCode.load(), 0);
  const auto before = OfficePids();
  ASSERT_FALSE(before.empty());
  auto second = Convert("words.odt", "reuse-2.odt");
  ASSERT_EQ(second->ResultCode.load(), 0);
  EXPECT_EQ(OfficePids(), before);

  std::set<pid_t> seen;
  auto done = ConvertTogether({[&] { return Convert("words.odt", "together-1.odt"); },
                               [&] { return Convert("sheet.xlsx", "together-2.xlsx"); },
                               [&] { return Convert("slides.pptx", "together-3.pptx"); }},
                              &seen);
  for (const auto& job : done) EXPECT_EQ(job->ResultCode.load(), 0);
  EXPECT_EQ(seen.size(), 3u);
  for (const char* out : {"together-1.pdf", "together-2.pdf", "together-3.pdf"})
    EXPECT_TRUE(fsys::exists(dir_ / "out" / out)) << out;
}

// A worker kept ready serves its number of jobs: its successor is started
// while it serves its last one, and the next job finds it up.
TEST_F(FreshOfficeSuite, AWorkerOnItsLastJobHasItsSuccessorStartedBeside) {
  platform::office::SuiteOptions two;
  two.stateFolder = (dir_ / "state").string();
  two.jobsPerWorker = 2;
  platform::office::RegisterSuite(two);
  platform::office::EndIdleWorkers();
  // One kept ready, as the converter keeps its kind's number.
  platform::office::WarmWorkers(1);
  auto first = Convert("words.odt", "count-1.odt");
  ASSERT_EQ(first->ResultCode.load(), 0);
  const std::set<pid_t> before = OfficePids();
  ASSERT_EQ(before.size(), 1u);
  // The last job of the worker: its successor comes up beside it.
  auto second = Convert("words.odt", "count-2.odt");
  ASSERT_EQ(second->ResultCode.load(), 0);
  std::set<pid_t> after;
  EXPECT_TRUE(tessatest::WaitUntil([&] {
    after = OfficePids();
    return after.size() == 1 && !after.count(*before.begin());
  }, std::chrono::seconds(120)));
  auto third = Convert("words.odt", "count-3.odt");
  EXPECT_EQ(third->ResultCode.load(), 0);
  EXPECT_EQ(OfficePids(), after);
  for (const char* out : {"count-1.pdf", "count-2.pdf", "count-3.pdf"})
    EXPECT_NE(Judge({"/usr/bin/pdftotext", (dir_ / "out" / out).string(), "-"}).find("Alpha words first"),
              std::string::npos)
        << out;
}

// A worker kept ready that comes near its number of jobs has a warm
// successor before it reaches it: the old one ends once the fresh one is up,
// without serving the rest of its number.
TEST_F(FreshOfficeSuite, AWorkerNearItsNumberOfJobsIsReplacedBeforeItsLast) {
  platform::office::SuiteOptions eight;
  eight.stateFolder = (dir_ / "state").string();
  eight.jobsPerWorker = 8;  // its successor starts two jobs before the last
  platform::office::RegisterSuite(eight);
  platform::office::EndIdleWorkers();
  platform::office::WarmWorkers(1);
  std::set<pid_t> first;
  for (int i = 1; i <= 6; ++i) {
    auto job = Convert("words.odt", "near-" + std::to_string(i) + ".odt");
    ASSERT_EQ(job->ResultCode.load(), 0) << i;
    if (i == 1) first = OfficePids();
  }
  ASSERT_EQ(first.size(), 1u);
  std::set<pid_t> after;
  EXPECT_TRUE(tessatest::WaitUntil([&] {
    after = OfficePids();
    return after.size() == 1 && !after.count(*first.begin());
  }, std::chrono::seconds(120)));
  auto next = Convert("words.odt", "near-7.odt");
  EXPECT_EQ(next->ResultCode.load(), 0);
  EXPECT_EQ(OfficePids(), after);
  EXPECT_NE(Judge({"/usr/bin/pdftotext", (dir_ / "out" / "near-7.pdf").string(), "-"}).find("Alpha words first"),
            std::string::npos);
}

// A job that asks for a worker while the only one kept ready ends its job
// takes that one once it is given back: no office is started for it.
TEST_F(FreshOfficeSuite, AJobWaitsForTheWorkerOfAnEndingJobRatherThanStartingOne) {
  OneWorkerKeptReady();
  const std::set<pid_t> ready = OfficePids();
  ASSERT_EQ(ready.size(), 1u);
  namespace automation = platform::automation;
  const auto until = automation::Clock::now() + tessatest::Scaled(std::chrono::seconds(180));
  std::shared_ptr<automation::Dispatch> held;
  {
    automation::ScopedCallDeadline deadline(until);
    held = automation::CreateOleObject(platform::office::kServiceManagerProgID);
  }
  platform::office::WorkerEnding(*held);
  std::atomic<bool> taken{false};
  std::thread next([&] {
    automation::ScopedCallDeadline deadline(until);
    auto manager = automation::CreateOleObject(platform::office::kServiceManagerProgID);
    taken = manager->Connected();
  });
  // While it waits, nothing is started for it.
  std::this_thread::sleep_for(tessatest::Scaled(std::chrono::seconds(2)));
  EXPECT_FALSE(taken.load());
  EXPECT_EQ(OfficePids(), ready);
  held.reset();
  next.join();
  EXPECT_TRUE(taken.load());
  EXPECT_EQ(OfficePids(), ready);
}

// An ending job whose worker is not given back (its close hangs) is waited
// for only a while: the next job then has a worker started and is served.
TEST_F(FreshOfficeSuite, AJobWaitsForAnEndingJobsWorkerOnlyAWhile) {
  OneWorkerKeptReady();
  namespace automation = platform::automation;
  automation::ScopedCallDeadline deadline(automation::Clock::now() + tessatest::Scaled(std::chrono::seconds(240)));
  auto held = automation::CreateOleObject(platform::office::kServiceManagerProgID);
  const std::set<pid_t> ready = OfficePids();
  ASSERT_EQ(ready.size(), 1u);
  platform::office::WorkerEnding(*held);
  auto next = automation::CreateOleObject(platform::office::kServiceManagerProgID);
  EXPECT_TRUE(next->Connected());
  const std::set<pid_t> both = OfficePids();
  EXPECT_EQ(both.size(), 2u);
  EXPECT_TRUE(std::includes(both.begin(), both.end(), ready.begin(), ready.end()));
}

// A job's stored document is closed while the job files its result: the
// next job on that worker waits for the close and finds nothing else open.
TEST_F(FreshOfficeSuite, TheNextJobTakesTheWorkerOfAFinishedJobOnceItsDocumentIsClosed) {
  OneWorkerKeptReady();
  const std::set<pid_t> ready = OfficePids();
  ASSERT_EQ(ready.size(), 1u);
  for (const char* name : {"later-1.odt", "later-2.odt"}) {
    auto job = Convert("words.odt", name);
    EXPECT_EQ(job->ResultCode.load(), 0) << name;
  }
  namespace automation = platform::automation;
  automation::ScopedCallDeadline deadline(automation::Clock::now() + tessatest::Scaled(std::chrono::seconds(60)));
  auto manager = automation::CreateOleObject(platform::office::kServiceManagerProgID);
  auto desktop = manager->Call("createInstance", {"com.sun.star.frame.Desktop"}).AsDispatch();
  auto open = desktop->Call("getComponents").AsDispatch()->Call("createEnumeration").AsDispatch();
  EXPECT_FALSE(open->Call("hasMoreElements").AsBool());
  EXPECT_EQ(OfficePids(), ready);
}

// A close that hangs (the office frozen as it closes) is waited for a few
// seconds: the worker is then ended, the close's failure logged with the
// document's name, and the next job is served by another worker.
TEST_F(FreshOfficeSuite, AWorkerWhoseCloseHangsIsEndedAndTheNextJobIsServedByAnother) {
  OneWorkerKeptReady();
  const std::set<pid_t> ready = OfficePids();
  ASSERT_EQ(ready.size(), 1u);
  SignalOfficesThenCloseLater(SIGSTOP, "hung.odt");
  const auto [next, lines] = ConvertLogged("words.odt", "after-hung.odt");
  EXPECT_EQ(next->ResultCode.load(), 0) << lines;
  EXPECT_TRUE(fsys::exists(dir_ / "out/after-hung.pdf"));
  EXPECT_NE(lines.find("The office did not answer within 10 s and was ended hung.odt"), std::string::npos) << lines;
  for (pid_t group : ready) EXPECT_EQ(LiveMembersOf(group), 0);
}

TEST_F(FreshOfficeSuite, ASpreadsheetThatAllocatesWithoutEndEndsAtTheMemoryCapAndOnlyItsJobFails) {
  // An array formula spread over a whole sheet makes the suite allocate
  // cells until it is stopped.
  std::ofstream(dir_ / "src/hog.fods") << FlatDocument(
      "spreadsheet",
      R"(<office:body><office:spreadsheet><table:table table:name="S"><table:table-row>)"
      R"(<table:table-cell table:formula="of:=1" table:number-matrix-columns-spanned="1024" )"
      R"(table:number-matrix-rows-spanned="1048576" office:value-type="float" office:value="1"/>)"
      R"(</table:table-row></table:table></office:spreadsheet></office:body>)");
  platform::office::SuiteOptions capped;
  capped.stateFolder = (dir_ / "state").string();
  capped.memoryLimitBytes = uint64_t(1536) << 20;
  platform::office::RegisterSuite(capped);
  std::vector<std::string> lines;
  std::set<pid_t> seen;
  auto done = ConvertTogether({[&] { return Convert("hog.fods", "hog.fods", "PDF", 300); },
                               [&] { return Convert("words.odt", "beside-hog.odt"); },
                               [&] { return Convert("sheet.xlsx", "beside-hog.xlsx"); }},
                              &seen, &lines);
  EXPECT_EQ(seen.size(), 3u);
  // The two sound workers wait for the next job under the cap, read from
  // the suite's own process.
  bool capSeen = false;
  for (pid_t group : OfficePids()) {
    if (pid_t bin = OfficeBinaryOf(group)) {
      std::ifstream limits("/proc/" + std::to_string(bin) + "/limits");
      const std::string text((std::istreambuf_iterator<char>(limits)), {});
      capSeen = capSeen || text.find(std::to_string(uint64_t(1536) << 20)) != std::string::npos;
    }
  }
  platform::office::SuiteOptions plain;
  plain.stateFolder = (dir_ / "state").string();
  platform::office::RegisterSuite(plain);
  EXPECT_TRUE(capSeen);
  EXPECT_NE(done[0]->ResultCode.load(), 0);
  // The job's line names the cap the office ran into.
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) {
                           return l.find("The office worker reached its memory limit of 1536 MB") != std::string::npos &&
                                  l.find("hog.fods") != std::string::npos;
                         }),
            lines.end())
      << [&] {
           std::string hog;
           for (const auto& l : lines)
             if (l.find("hog.fods") != std::string::npos) hog += l + "\n";
           return hog;
         }();
  EXPECT_FALSE(fsys::exists(dir_ / "out/hog.pdf"));
  EXPECT_EQ(done[1]->ResultCode.load(), 0);
  EXPECT_EQ(done[2]->ResultCode.load(), 0);
  // The next job gets a sound worker at once.
  auto next = Convert("words.odt", "after-hog.odt");
  EXPECT_EQ(next->ResultCode.load(), 0);
}

// An office that ends in a job's load is logged as it ended: by the signal
// that ended it or with its exit status, never as a memory cap it did not
// come near (every worker runs under one).
TEST_F(FreshOfficeSuite, AnOfficeThatEndsInALoadIsLoggedWithTheSignalOrTheExitThatEndedIt) {
  struct Case {
    int signal;
    const char* reason;
  };
  // The suite answers a terminate signal by exiting with status 255.
  const Case cases[] = {{SIGKILL, "The office worker was ended by signal 9 (Killed): "},
                        {SIGTERM, "The office worker exited with status 255: "}};
  OneWorkerKeptReady();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    std::mutex m;
    std::string lines;
    std::atomic<pid_t> signalled{0};
    auto previous = platform::log::SetSink([&](std::string_view text, int) {
      std::lock_guard<std::mutex> lock(m);
      lines.append(text).append("\n");
      if (text.rfind("Opening: ", 0) != 0 || signalled != 0) return;
      for (const auto& child : platform::process::LiveChildren())
        if (child.name == "soffice.bin" && ::kill(child.pid, c.signal) == 0) signalled = child.pid;
    });
    const std::string name = "ended-" + std::to_string(c.signal) + ".odt";
    auto thread = Convert("words.odt", name);
    platform::log::SetSink(previous);
    ASSERT_NE(signalled.load(), 0);
    EXPECT_EQ(thread->ResultCode.load(), -1);
    EXPECT_NE(lines.find(c.reason), std::string::npos) << lines;
    EXPECT_EQ(lines.find("memory limit"), std::string::npos) << lines;
    EXPECT_FALSE(fsys::exists(dir_ / "out" / (fsys::path(name).stem().string() + ".pdf")));
  }
  // A close not waited for that the office's end fails is logged the same
  // way, with its document, and the next job is served by another worker.
  SignalOfficesThenCloseLater(SIGKILL, "killed-closing.odt");
  const auto [next, lines] = ConvertLogged("words.odt", "after-ended.odt");
  EXPECT_EQ(next->ResultCode.load(), 0) << lines;
  const size_t closing = lines.find("killed-closing.odt");
  ASSERT_NE(closing, std::string::npos) << lines;
  const size_t line = lines.rfind('\n', closing);
  EXPECT_EQ(lines.compare(line == std::string::npos ? 0 : line + 1, 50,
                          "The office worker was ended by signal 9 (Killed): "),
            0)
      << lines;
}

TEST_F(OfficeSuite, LinkedPicturesOfFilesAndAddressesAreNeitherReadNorFetched) {
  const fsys::path secret = dir_ / "secret";
  fsys::create_directories(secret);
  fsys::permissions(secret, fsys::perms::owner_all);
  Judge({"/usr/bin/convert", "-size", "64x64", "xc:red", (secret / "red.png").string()});
  ASSERT_TRUE(fsys::exists(secret / "red.png"));
  // The test's web server on loopback records every request.
  const std::string log = (dir_ / "web.log").string();
  platform::process::StartOptions o;
  o.resultChannel = false;
  o.outputFile = (dir_ / "web.port").string();
  auto server = platform::process::Start({"/usr/bin/python3", TESSA_WEB_SERVER, log}, o);
  ASSERT_TRUE(server.Started());
  int port = 0;
  tessatest::WaitUntil([&] {
    std::ifstream in(o.outputFile);
    std::string line;
    if (std::getline(in, line) && !line.empty()) port = std::stoi(line);
    return port > 0;
  }, std::chrono::seconds(10));
  ASSERT_GT(port, 0);
  const std::string content =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content ") + officetest::kFlatNamespaces +
      R"( xmlns:xlink="http://www.w3.org/1999/xlink"><office:body><office:text><text:p>Linked pictures)"
      R"(<draw:frame draw:name="a" svg:width="2cm" svg:height="2cm" text:anchor-type="as-char"><draw:image xlink:href=")" +
      platform::office::FileUrl((secret / "red.png").string()) +
      R"(" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame>)"
      R"(<draw:frame draw:name="b" svg:width="2cm" svg:height="2cm" text:anchor-type="as-char"><draw:image xlink:href="http://127.0.0.1:)" +
      std::to_string(port) +
      R"(/bg.png" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame></text:p></office:text></office:body></office:document-content>)";
  std::ofstream(dir_ / "src/linked-content.xml") << content;
  const std::string manifest =
      R"(<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">)"
      R"(<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>)"
      R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>)";
  std::ofstream(dir_ / "src/linked-manifest.xml") << manifest;
  {
    tessatest::RunOptions zip;
    zip.workFolder = (dir_ / "src").string();
    tessatest::Run({"/usr/bin/python3", "-c",
                    "import zipfile; z = zipfile.ZipFile('linked.odt', 'w'); "
                    "z.writestr(zipfile.ZipInfo('mimetype'), 'application/vnd.oasis.opendocument.text'); "
                    "z.write('linked-content.xml', 'content.xml'); "
                    "z.write('linked-manifest.xml', 'META-INF/manifest.xml'); z.close()"},
                   zip);
  }
  ASSERT_TRUE(fsys::exists(dir_ / "src/linked.odt"));

  auto job = Convert("linked.odt", "linked.odt");
  server.KillGroup();
  server.Wait();
  ASSERT_EQ(job->ResultCode.load(), 0);
  const std::string pdf = (dir_ / "out/linked.pdf").string();
  EXPECT_NE(Judge({"/usr/bin/pdftotext", pdf, "-"}).find("Linked pictures"), std::string::npos);
  const std::string images = Judge({"/usr/bin/pdfimages", "-list", pdf});
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2) << images;  // the heading only
  EXPECT_EQ(tessatest::TryReadWholeFile(log).value_or(""), "");
  // The workers have no network of their own where the system allows it.
  for (pid_t group : OfficePids()) {
    if (pid_t bin = OfficeBinaryOf(group)) {
      EXPECT_NE(fsys::read_symlink("/proc/" + std::to_string(bin) + "/ns/net"), fsys::read_symlink("/proc/self/ns/net"));
    }
  }
}

// The name and the path are the user's document's, not the work copy's.
TEST_F(OfficeSuite, AHeaderThatPrintsTheFileNamePrintsTheDocumentsOwnName) {
  std::ofstream(dir_ / "src/named.fods") << FlatDocument(
      "spreadsheet",
      R"(<office:automatic-styles><style:page-layout style:name="pm1"/></office:automatic-styles>)"
      R"(<office:master-styles><style:master-page style:name="Default" style:page-layout-name="pm1"><style:header>)"
      R"(<text:p>Name <text:file-name text:display="name-and-extension"/></text:p>)"
      R"(<text:p>Path <text:file-name text:display="full"/></text:p></style:header></style:master-page></office:master-styles>)"
      R"(<office:body><office:spreadsheet><table:table table:name="One"><table:table-row><table:table-cell office:value-type="string"><text:p>Golf</text:p></table:table-cell></table:table-row></table:table></office:spreadsheet></office:body>)");
  MadeBySuite({{"named.fods", "named.xls", "MS Excel 97"}});
  ASSERT_TRUE(fsys::exists(dir_ / "src/named.xls"));
  auto job = Convert("named.xls", "Quarterly report.xls");
  ASSERT_EQ(job->ResultCode.load(), 0);
  const std::string text = Judge({"/usr/bin/pdftotext", (dir_ / "out/Quarterly report.pdf").string(), "-"});
  EXPECT_NE(text.find("Name Quarterly report.xls"), std::string::npos) << text;
  EXPECT_NE(text.find("Path file://" + (dir_ / "in/Quarterly report.xls").string()), std::string::npos) << text;
  EXPECT_EQ(text.find("work-"), std::string::npos) << text;
  EXPECT_NE(text.find("Golf"), std::string::npos) << text;
}

}  // namespace

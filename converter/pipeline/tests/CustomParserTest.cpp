// Custom command-line parsers: words without a shell, placeholders replaced
// once, the program's exit code as the result, counts kept per raised key.
#include "converter/pipeline/tests/PipelineInstallation.h"

#include "converter/kernel/Kernel.h"
#include "converter/pipeline/CustomParserThread.h"
#include "platform/spooler.h"

#include "platform/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace {

namespace fs = platform::fs;

// Runs of spaces and tabs only end words, so leading and trailing blanks yield no empty word.
// Double quotes are dropped and join whatever touches them: x"y z"w becomes the single word xy zw,
// while a lone "" still yields an empty word. Carriage returns and line feeds vanish, inside
// quotes or out; in the last case it is the space after them that separates the words.
TEST(CustomCommandWords, BlanksSeparateQuotesGroupNothingElseIsSpecial) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"  prog   a\tb  ", {"prog", "a", "b"}},
      {"prog \"two words\" x\"y z\"w", {"prog", "two words", "xy zw"}},
      {"prog \"\" end", {"prog", "", "end"}},
      {"prog a;b $(id) `id` 'q r' >out |x", {"prog", "a;b", "$(id)", "`id`", "'q", "r'", ">out", "|x"}},
      {"prog\r\n \"line\nbreak\"", {"prog", "linebreak"}},
  };
  for (const Case& c : cases) EXPECT_EQ(pipeline::SplitCommandWords(c.line), c.words) << c.line;
}

// Jobs here run a recorder script that writes down its working folder and arguments, so a test can
// compare what the program received with what the command line said. CustomJob builds the job,
// RunJob drives it through the kernel and Recorded reads the script's notes back.
class CustomParserRun : public pipeline_test::PipelineInstallation {
protected:
  void SetUp() override {
    PipelineInstallation::SetUp();
    kernel::SetConverterStarted(true);
    // The script's first write uses > and the later ones >>, so argv.txt holds the last run only:
    // the working folder, then one line per argument. CODE and SAY in the environment choose its
    // exit code and its words on stderr. The temporary stream closes at the end of the statement,
    // before the file is made executable and run.
    std::ofstream(recorder_) << "#!/bin/sh\npwd > " << dir_ / "argv.txt"
                             << "\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " << dir_ / "argv.txt"
                             << "\n[ -n \"$SAY\" ] && echo \"$SAY\" >&2\nexit ${CODE:-0}\n";
    ASSERT_EQ(::chmod(recorder_.c_str(), 0755), 0);
  }
  void TearDown() override {
    kernel::SetConverterStarted(false);
    PipelineInstallation::TearDown();
  }
  // Copies the document into a numbered work folder and points DocumentFile at the copy. The entry
  // pushed last carries the same parser ID as the job and holds the command line in data.
  config::JobOptions CustomJob(const std::string& name, const std::string& commandLine) {
    const std::string doc = Document(name, "text");
    auto job = Job("PDF", doc);
    job.WorkFolder = dir_ / ("work/" + std::to_string(++jobs_) + "/");  // the kernel removes each
    EXPECT_TRUE(fs::ForceDirectories(job.WorkFolder, 0700));
    job.DocumentFile = job.WorkFolder + name;
    EXPECT_TRUE(fs::CopyFile(doc, job.DocumentFile));
    job.InputFolder = dir_ / "in/";
    job.ParserID = config::ParserId("MyConv");
    config::TParserInfo entry;
    entry.ParserID = config::ParserId("MyConv");
    entry.data = commandLine;
    job.aparsers.push_back(entry);
    return job;
  }
  // A wait that times out is recorded as a failure, but the code the thread holds at that moment
  // is still returned.
  int32_t RunJob(std::shared_ptr<pipeline::TCustomParserThread> thread) {
    kernel::StartParserThread(thread, thread->Job.ParserID);
    EXPECT_TRUE(kernel::WaitForJobThreads(std::chrono::seconds(60)));
    return thread->ResultCode.load();
  }
  std::vector<std::string> Recorded() const {
    std::vector<std::string> lines;
    std::istringstream in(tessatest::ReadWholeFile(dir_ / "argv.txt"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string recorder_ = dir_ / "rec.sh";
  int jobs_ = 0;
};

TEST_F(CustomParserRun, HostileNameArrivesAsOneUnexpandedArgumentAndTheExitCodePassesThrough) {
  const std::string name = "a \"b\"; $(id) #TEMP#.txt";
  // A stored line break joins what it separated; it never separates words.
  auto job = CustomJob(name, recorder_ + " \"#origFileName#\" #fileName# \"--title=#TITLE#\" #outFormat#\n#Keywords#");
  // The title and the file name both contain #TEMP#. It must come out literally, since replaced
  // text is not searched for placeholders again.
  job.Title = "Two #TEMP# words";
  job.Keywords = "k";
  pipeline_test::ScopedEnv code("CODE", "7");
  EXPECT_EQ(RunJob(std::make_shared<pipeline::TCustomParserThread>(job)), 7);
  // The script's pwd prints no trailing slash, so the expected folder loses its own.
  const std::string work = fs::ExcludeTrailingSlash(job.WorkFolder);
  EXPECT_EQ(Recorded(), (std::vector<std::string>{work, name, "a \"b\"; $(id) #TEMP#", "--title=Two #TEMP# words",
                                                  "PDFk"}));
}

// A command that fails says why on the log line before the job's end; one
// that says nothing leaves its code alone.
TEST_F(CustomParserRun, AFailingCommandsLastWordsAreLogged) {
  platform::log::Capture log;
  auto job = CustomJob("plan.dwg", recorder_ + " #fileName#");
  {
    // The inner block ends SAY before the quiet job below starts; otherwise that job would speak
    // too and the count of reasons would be 2.
    pipeline_test::ScopedEnv code("CODE", "4"), say("SAY", "Cannot open the drawing: unknown version");
    EXPECT_EQ(RunJob(std::make_shared<pipeline::TCustomParserThread>(job)), 4);
  }
  EXPECT_TRUE(log.Contains("Error running rec.sh: " + job.InputFile + " | Cannot open the drawing: unknown version"));
  pipeline_test::ScopedEnv code("CODE", "5");
  EXPECT_EQ(RunJob(std::make_shared<pipeline::TCustomParserThread>(CustomJob("quiet.dwg", recorder_))), 5);
  size_t reasons = 0;
  for (const auto& line : log.Lines()) reasons += line.text.find("Error running rec.sh: ") != std::string::npos;
  EXPECT_EQ(reasons, 1u);
}

TEST_F(CustomParserRun, BlankLinesGiveMinus111AndRunNothing) {
  // The third line splits into two empty words and still counts as blank. The fourth is blank only
  // once its placeholder is replaced, as CustomJob gives it no value.
  for (const char* line : {"", "   ", "\"\" \"\"", "#CustomData#"}) {
    auto thread = std::make_shared<pipeline::TCustomParserThread>(CustomJob("doc.txt", line));
    EXPECT_EQ(RunJob(thread), -111) << line;
  }
  EXPECT_FALSE(fs::FileExists(dir_ / "argv.txt"));
}

TEST_F(CustomParserRun, CountReturnsToZeroAfterAReloadMidJob) {
  const std::string folder = dir_ / "in/";
  auto thread = std::make_shared<pipeline::TCustomParserThread>(CustomJob("doc.txt", recorder_));
  // Constructing the thread already raises the count, before it is started. The ID in capitals
  // finds the count raised under MyConv.
  EXPECT_EQ(pipeline::CustomParserRunning(folder, config::ParserId("MYCONV")), 1);
  config::ProgramSettingsRec reloaded;
  reloaded.FolderSpecificConfig = false;  // the key the job would get now differs
  config::PublishSettings(reloaded);
  EXPECT_EQ(RunJob(thread), 0);
  // This reference must go as well, or the count could not reach zero.
  thread.reset();
  // The kernel lets go of its own reference to the finished thread a moment
  // after the wait ends; the count falls when the last reference goes.
  tessatest::WaitUntil([&] { return pipeline::CustomParserRunning(folder, config::ParserId("MYCONV")) == 0; }, std::chrono::seconds(30),
                       std::chrono::milliseconds(20));
  EXPECT_EQ(pipeline::CustomParserRunning(folder, config::ParserId("MYCONV")), 0);
}

TEST_F(CustomParserRun, ShellPrintModeTakesThePrintSystemsPostScriptIntoThePipeline) {
  std::string why;
  ASSERT_TRUE(StartPrintServer(false, &why)) << why;
  const std::string pdf = TwoPagePdf("source.pdf");
  auto job = CustomJob("printed.pdf", "#TEMP#/no-such-viewer /p #inputFile#");
  // Replaces the plain text that CustomJob put there with a real two-page PDF, whose page count is
  // checked at the end.
  ASSERT_TRUE(fs::CopyFile(pdf, job.DocumentFile));
  // Has to be set before the thread is constructed, because ShellPrint is already expected to be
  // true before the job runs.
  job.aparsers[0].UseStaticPrinterPool = true;
  auto thread = std::make_shared<pipeline::TCustomParserThread>(job);
  EXPECT_TRUE(thread->ShellPrint);
  EXPECT_EQ(RunJob(thread), 0);
  const std::string info = pipeline_test::Judge({"/usr/bin/pdfinfo", dir_ / "out/printed.pdf"});
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
}

}  // namespace

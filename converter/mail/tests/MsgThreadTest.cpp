// The "EMAIL" parser thread's own steps with the real splitter: the job
// file's keys, where parts go, when the message stays in progress, and the
// results of a split that fails, finds nothing, or has no time.
#include "converter/config/ProgramSettings.h"
#include "converter/mail/MsgThread.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = platform::fs;

// Runs the thread's work directly on the test's own thread, so the results can be checked as soon
// as RunSteps returns, with no start or join.
class TestMsgThread : public mail::TMsgThread {
public:
  using mail::TMsgThread::TMsgThread;
  void RunSteps() { Execute(); }
};

// Gives each test its own installation, registry and job folders under one temporary folder. The
// members are initialised in order, before SetUp: dir comes first because the registry path and
// the message path are built from it.
class MsgThread : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* sub : {"inst/modules", "in", "out", "err", "work"}) ASSERT_TRUE(fs::ForceDirectories(dir / sub));
    // The link puts the real splitter where the test installation keeps its modules.
    ASSERT_EQ(::symlink(TESSA_MAILSIFT_PROGRAM, (dir / "inst/modules/mailsift").c_str()), 0);
    platform::registry::TRegistry hklm(platform::registry::Hive::LocalMachine);
    // The installation path has to be in the registry before LoadProgramPaths is called.
    ASSERT_TRUE(hklm.WriteString("SOFTWARE\\Varnel\\Tessaline", "Path", dir / "inst/"));
    config::LoadProgramPaths();
    // A message with two parts: a text without a name, which the tests expect as body.html, and an
    // attachment named a.pdf.
    tessatest::WriteWholeFile(message, "From: a@example.org\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                                       "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                                       "Content-Type: text/plain\r\n\r\nbody text\r\n--b\r\n"
                                       "Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=a.pdf\r\n\r\n"
                                       "%PDF-1.4\r\n--b--\r\n");
  }

  // Builds an EMAIL job for the fixture's message with body and attachments both converted; merge
  // and group choose where the parts go and whether the message job waits for them.
  config::JobOptions Job(const std::string& type, bool merge, bool group) {
    config::JobOptions job;
    job.JobType = type;
    job.InputFile = message;
    job.InputFolder = dir / "in/";
    job.DocumentFile = message;
    job.WorkFolder = dir / "work/";
    job.OutputFolder = job.OutputFolderBase = dir / "out/";
    job.ErrorFolderBase = dir / "err/";
    job.StartTime = std::chrono::system_clock::now();
    job.ParserInfo.ParserID = config::ParserId("EMAIL");
    job.ParserInfo.ParserTimeout = 120;
    auto& c = job.ParserInfo.EmailConfig;
    c.ConvertMessageBody = c.ConvertAttachments = true;
    c.MergeBodyAndAttachments = merge;
    c.GroupInOneFolder = group;
    // This stores a copy, so it comes after the e-mail settings are filled in. A test that changes
    // ParserInfo later does not change this entry.
    job.aparsers.push_back(job.ParserInfo);
    return job;
  }

  platform::ids::TempDir dir{"msgthread"};
  tessatest::ScopedEnv registry{"TESSALINE_REGISTRY", dir / "registry"};
  std::string message = dir / "in/m.eml";
};

std::string Key(const std::string& file, const char* key) {
  platform::ini::TIniFile ini(file, true);
  return ini.ReadString("JO", key, "<none>");
}

}  // namespace

TEST_F(MsgThread, MergedMessageStaysInProgressWithItsParts) {
  auto t = std::make_shared<TestMsgThread>(Job("PDF", true, false));
  t->RunSteps();
  EXPECT_EQ(t->ResultCode.load(), 0);
  EXPECT_TRUE(t->KeepsInProgress());
  // The job's output folder is changed by the run: it gains a subfolder named after the message
  // file.
  EXPECT_EQ(t->Job.OutputFolder, dir / "out/m.eml/");
  EXPECT_EQ(t->Job.PDFCreator, "Varnel Tessaline - EML/MSG parser");
  const std::string parts = message + ".files/";
  // Each part lies beside a ticket of the same name plus ".$$$". The whole list is compared, so an
  // extra numbered part would fail the test too.
  EXPECT_EQ(tessatest::FolderEntries(parts),
            (std::vector<std::string>{"a.pdf", "a.pdf.$$$", "body.html", "body.html.$$$"}));
  // The part ticket carries the message's settings for the merge.
  const std::string ticket = parts + "a.pdf.$$$";
  const std::pair<const char*, const char*> keys[] = {
      {"JobType", "PDF"}, {"ORIGJOBTYPE", "PDF"}, {"ORIGPARSERID", "EMAIL"}, {"KOFE", "1"},
      {"KDF", "0"}, {"DeleteEmptySubfolders", "1"}, {"AttachOriginalFile", "0"}, {"EncryptPDF", "0"},
      {"ORIGKDF", "0"}};
  for (auto [key, value] : keys) EXPECT_EQ(Key(ticket, key), value) << key;
  EXPECT_EQ(Key(ticket, "ORIGMSGFILE"), message);
  // The ticket holds both folders: the one the job started with, and below it the message's own
  // folder for the part's results.
  EXPECT_EQ(Key(ticket, "ORIGOUTPUTFOLDER"), dir / "out/");
  EXPECT_EQ(Key(ticket, "OutputFolder"), dir / "out/m.eml/");
  // The lock and the job file are gone.
  EXPECT_EQ(tessatest::FolderEntries(dir / "work"), std::vector<std::string>{});
}

TEST_F(MsgThread, PrinterJobsAlwaysMergeAndGroup) {
  // Both flags start as false, so the true values checked below can only come from the run itself.
  auto t = std::make_shared<TestMsgThread>(Job("PRINTER", false, false));
  t->RunSteps();
  EXPECT_EQ(t->ResultCode.load(), 0);
  EXPECT_TRUE(t->KeepsInProgress());
  // The settings exist twice, in ParserInfo and in the aparsers entry; one flag is checked in
  // each, so a change made to just one copy is likely to show.
  EXPECT_TRUE(t->Job.ParserInfo.EmailConfig.MergeBodyAndAttachments);
  EXPECT_TRUE(t->Job.aparsers.at(0).EmailConfig.GroupInOneFolder);
  EXPECT_EQ(Key(message + ".files/body.html.$$$", "ORIGJOBTYPE"), "PRINTER");
}

TEST_F(MsgThread, GroupedAndPlainSplitsEndTheMessageJob) {
  {
    // The inner block destroys the first thread object before the same message is split a second
    // time.
    auto t = std::make_shared<TestMsgThread>(Job("PDF", false, true));
    t->RunSteps();
    EXPECT_EQ(t->ResultCode.load(), 0);
    EXPECT_FALSE(t->KeepsInProgress());
    // Grouping without merging marks the parts differently from the merged case, where
    // ORIGPARSERID is EMAIL and ORIGKDF is 0.
    EXPECT_EQ(Key(message + ".files/a.pdf.$$$", "ORIGPARSERID"), "MSGFILE");
    EXPECT_EQ(Key(message + ".files/a.pdf.$$$", "ORIGKDF"), "1");
  }
  auto t = std::make_shared<TestMsgThread>(Job("PDF", false, false));
  t->RunSteps();
  EXPECT_EQ(t->ResultCode.load(), 0);
  EXPECT_FALSE(t->KeepsInProgress());
  // With neither flag the parts land beside the message itself. The attachment keeps its name, the
  // body takes the message's base name in front (m_body.html), and the output folder stays as it
  // was.
  EXPECT_TRUE(fs::FileExists(dir / "in/a.pdf"));
  EXPECT_TRUE(fs::FileExists(dir / "in/m_body.html"));
  EXPECT_EQ(t->Job.OutputFolder, dir / "out/");
}

TEST_F(MsgThread, FailuresLeaveNoPartsFolder) {
  // One way to make a split fail: change alters the finished job just before the run, and result
  // is the code expected afterwards.
  struct Case {
    const char* name;
    std::function<void(config::JobOptions&)> change;
    int32_t result;
  };
  const Case cases[] = {
      // Nothing to convert: the splitter's -111, kept as the result.
      {"nothing", [](config::JobOptions& j) {
         j.ParserInfo.EmailConfig.ConvertMessageBody = j.ParserInfo.EmailConfig.ConvertAttachments = false;
       }, -111},
      // No time left: the splitter is not started.
      {"no time", [](config::JobOptions& j) { j.ParserInfo.ParserTimeout = 3; }, 259},
      // A message that cannot be read.
      {"unreadable", [this](config::JobOptions& j) { j.DocumentFile = dir / "work/m.eml"; }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What a split ended by force left in the parts folder goes too.
    ASSERT_TRUE(fs::ForceDirectories(message + ".files/.m.eml.split.$$$"));
    // The leftover is written anew for each case, so the parts folder exists before the run and
    // its absence afterwards shows that the run removed it.
    tessatest::WriteWholeFile(message + ".files/.m.eml.split.$$$/.a.pdf.abcdef.$$$", "half");
    // Merging is on, so a successful split would stay in progress; the false expected below comes
    // from the failure.
    auto job = Job("PDF", true, true);
    c.change(job);
    auto t = std::make_shared<TestMsgThread>(job);
    t->RunSteps();
    EXPECT_EQ(t->ResultCode.load(), c.result);
    EXPECT_FALSE(t->KeepsInProgress());
    EXPECT_FALSE(fs::DirectoryExists(message + ".files"));
    // Cleaning up must stop at the parts folder: the source message has to survive a failed split.
    EXPECT_TRUE(fs::FileExists(message));
  }
}

// A split that fails says why in the splitter's own words, before the job's
// end line; a message with nothing to convert keeps its own line alone.
TEST_F(MsgThread, AFailedSplitSaysWhyInTheSplittersWords) {
  // The capture starts before the first run and spans both, which the count at the end relies on.
  platform::log::Capture log;
  std::string deep = "Subject: deep\r\nMIME-Version: 1.0\r\n";
  // Each round writes a multipart header and opens its first part, so the next round's header
  // belongs to that part. The 120 rounds give 120 levels, beyond the limit of 100.
  for (int i = 0; i < 120; ++i)
    deep += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" + std::to_string(i) + "\r\n";
  auto job = Job("PDF", true, true);
  job.InputFile = job.DocumentFile = dir / "in/deep.eml";
  tessatest::WriteWholeFile(job.InputFile, deep + "Content-Type: text/plain\r\n\r\nbottom\r\n");
  auto t = std::make_shared<TestMsgThread>(job);
  t->RunSteps();
  EXPECT_EQ(t->ResultCode.load(), -1);
  EXPECT_TRUE(log.Contains("Error running mailsift: " + job.InputFile + " | mailsift: cannot read " + job.InputFile +
                           ": the message nests deeper than 100 levels"));

  auto nothing = Job("PDF", true, true);
  nothing.ParserInfo.EmailConfig.ConvertMessageBody = nothing.ParserInfo.EmailConfig.ConvertAttachments = false;
  t = std::make_shared<TestMsgThread>(nothing);
  t->RunSteps();
  EXPECT_EQ(t->ResultCode.load(), -111);
  size_t reasons = 0;
  // Each matching line adds 1. The first run accounts for the single match, so the second, with
  // nothing to convert, must have added none.
  for (const auto& entry : log.Lines()) reasons += entry.text.find("Error running mailsift") != std::string::npos;
  EXPECT_EQ(reasons, 1u);
}

TEST_F(MsgThread, PartOfAPartPassesOnTheOriginalValues) {
  // Filling in ORIGMSGFILE makes this message a part of another one. The original values differ
  // from the job's own (TIFF against PDF, orig.eml against m.eml), so the ticket shows which of
  // the two was passed on.
  auto job = Job("PDF", true, false);
  job.ORIGMSGFILE = dir / "in/orig.eml";
  job.ORIGJOBTYPE = "TIFF";
  job.ORIGKOFE = true;
  job.ORIGAttachOriginalFile = true;
  job.OrigDeleteEmptySubfolders = true;
  job.ORIGOUTPUTFOLDER = dir / "out/";
  auto t = std::make_shared<TestMsgThread>(job);
  t->RunSteps();
  EXPECT_EQ(t->ResultCode.load(), 0);
  EXPECT_FALSE(t->KeepsInProgress());  // the original message's merge ends it
  const std::string ticket = message + ".files/a.pdf.$$$";
  EXPECT_EQ(Key(ticket, "ORIGMSGFILE"), dir / "in/orig.eml");
  EXPECT_EQ(Key(ticket, "ORIGJOBTYPE"), "TIFF");
  EXPECT_EQ(Key(ticket, "ORIGKOFE"), "1");
  EXPECT_EQ(Key(ticket, "ORIGAttachOriginalFile"), "1");
  EXPECT_EQ(Key(ticket, "OrigDeleteEmptySubfolders"), "1");
}

TEST(MsgThreadWords, EachOptionAndValueIsOneWord) {
  config::JobOptions job;
  job.DocumentFile = "/w/a b.eml";
  job.WorkFolder = "/w/";
  config::TEmailParserConfig c;
  c.ConvertAttachments = true;
  c.BodyEncoding = "iso-8859-2";
  // Paths with spaces stay single list elements without added quotes. A true option is written as
  // -1 and a false one as 0, so options that are off are still passed.
  EXPECT_EQ(mail::MailSiftArguments(job, c, "/in/a b.eml.files/", "/inst/", "/w/j.$$$"),
            (std::vector<std::string>{"-filename", "/w/a b.eml", "-outfolder", "/in/a b.eml.files/", "-tempdir", "/w/",
                                      "-tessapath", "/inst/", "-jobfile", "/w/j.$$$", "-convertattachments", "-1",
                                      "-groupinonefolder", "0", "-mergebodyandattach", "0", "-convertmessagebody", "0",
                                      "-convertmessagehead", "0", "-bodyencoding", "iso-8859-2"}));
}

// A split of a run that was killed left its lock, a hidden holding folder and
// a part already placed: the next split of the message clears them and
// places the whole split again.
TEST_F(MsgThread, SplitLeftByAKilledRunIsRedone) {
  const std::string parts = message + ".files/";
  ASSERT_TRUE(fs::ForceDirectories(parts + ".m.eml.split.$$$"));
  tessatest::WriteWholeFile(parts + config::kSplitLockFile, "lock");
  // Had this file been left in place, the new attachment would have needed another name or kept
  // the old content; the checks below rule out both.
  tessatest::WriteWholeFile(parts + "a.pdf", "half placed");
  auto t = std::make_shared<TestMsgThread>(Job("PDF", true, false));
  t->RunSteps();
  EXPECT_EQ(t->ResultCode.load(), 0);
  EXPECT_TRUE(t->KeepsInProgress());
  EXPECT_EQ(tessatest::FolderEntries(parts),
            (std::vector<std::string>{"a.pdf", "a.pdf.$$$", "body.html", "body.html.$$$"}));
  // Searching backwards from position 0 can match only at the very start, so this tests the prefix
  // and shows that the old content was replaced.
  EXPECT_EQ(tessatest::ReadWholeFile(parts + "a.pdf").rfind("%PDF-1.4", 0), 0u);
}

// The merge of a split mail message's results and the end of the message's
// job, and the end of parts grouped without a merge. The toolkit's "f5m" is
// stood in for by a script that records the call (with its bookmarks file)
// and merges the pages with qpdf.
#include "converter/pipeline/MailMerge.h"
#include "converter/pipeline/tests/PipelineInstallation.h"

#include <mutex>
#include <thread>

#include "converter/kernel/FolderWatcher.h"
#include "converter/kernel/JobEnd.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/ParserThread.h"
#include "converter/pipeline/ParserKinds.h"

namespace pipeline_test {
namespace {

struct Produced {
  std::string inputFile, documentFile, outputFolder, outputBaseName, jobType, origParserID;
  bool kofe = false;
};

class MailMerge : public PipelineInstallation {
protected:
  void SetUp() override {
    PipelineInstallation::SetUp();
    LogToFiles();
    std::ofstream(root_ + "modules/vrimg")
        << "#!/bin/bash\n"
           "if [ \"$1\" = f5m ]; then\n"
           "  IFS=+ read -ra parts <<< \"$2\"\n"
           "  qpdf --empty --pages \"${parts[@]}\" -- \"$3\" || exit 3\n"
           "  prev=; for a; do [ \"$prev\" = -bkmsfile ] && cp -- \"$a\" '" + dir_ / "last.bkms" + "'; prev=$a; done\n"
           "fi\n"
           "exec -a vrimg " TESSA_FAKE_PROGRAM " \"$@\"\n";
    for (const char* sub : {"in/msg.eml.files", "out/msg.eml"}) ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / sub));
    message_ = Document("msg.eml", "From: a@b\r\n\r\nhello\r\n");
    saved_ = *kernel::Hooks();
    kernel::KernelHooks hooks = saved_;
    hooks.ProduceJobOutput = [this](kernel::RenderInput, const std::string& input, config::JobOptions job, bool) {
      std::lock_guard<std::mutex> lock(mutex_);
      produced_.push_back({job.InputFile, job.DocumentFile, job.OutputFolder, job.OutputBaseName, job.JobType.Text(),
                           job.ORIGPARSERID.Text(), job.KOFE});
      if (!platform::fs::FileExists(input)) return -2;
      merged_ = tessatest::ReadWholeFile(input);
      return 0;
    };
    hooks.MailResult = [this](const config::JobOptions& job, int32_t code) {
      std::lock_guard<std::mutex> lock(mutex_);
      mails_.push_back({job.OutputFolder, code});
    };
    hooks.RunJobScript = [this](const std::string& event, config::JobOptions&) {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(event);
    };
    kernel::InstallHooks(hooks);
    InProgress(true);
    // The watched folder and its output folder, as the folder list has them.
    config::FolderListRec list;
    config::JobOptions folder;
    folder.InputFolder = dir_ / "in/";
    folder.OutputFolder = dir_ / "out/";
    list.FolderSettings.push_back(folder);
    list.InputFolders.resize(1);
    config::PublishFolderList(list);
  }
  void TearDown() override {
    config::PublishFolderList({});
    InProgress(false);
    kernel::InstallHooks(saved_);
    PipelineInstallation::TearDown();
  }

  void InProgress(bool on) {
    std::lock_guard<std::mutex> lock(kernel::CountersLock());
    if (on) {
      kernel::AddToProgressList({dir_ / "in/", message_});
      kernel::KeepMessage(message_, dir_ / "out/");
    } else {
      while (kernel::IsInProgress(message_)) kernel::RemoveFromProgressList(dir_ / "in/", message_);
    }
  }

  // The last part's job as the end of its job hands it over.
  config::JobOptions Part(const std::string& name = "scan.pdf") {
    config::JobOptions job = Job("PDF", dir_ / "in/msg.eml.files/" + name);
    job.InputFolder = dir_ / "in/";
    job.OutputFolder = dir_ / "out/msg.eml/";
    job.ORIGOUTPUTFOLDER = dir_ / "out/";
    job.ORIGMSGFILE = message_;
    job.ORIGPARSERID = config::ParserId("EMAIL");
    job.ORIGJOBTYPE = "PDF";
    job.ORIGKOFE = true;
    return job;
  }
  void Result(const std::string& name) { tessatest::WriteWholeFile(dir_ / "out/msg.eml/" + name, ReadPdf()); }
  std::string ReadPdf() {
    if (pdf_.empty()) pdf_ = tessatest::ReadWholeFile(TwoPagePdf("two.pdf"));
    return pdf_;
  }
  std::vector<std::vector<std::string>> MergeCalls() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& c : ToolkitCalls())
      if (!c.empty() && c[0] == "f5m") out.push_back(c);
    return out;
  }

  kernel::KernelHooks saved_;
  std::mutex mutex_;
  std::vector<Produced> produced_;
  std::vector<std::pair<std::string, int32_t>> mails_;
  std::vector<std::string> events_;
  std::string merged_, message_, pdf_;
};

// A message thread that keeps its message in progress leaves its output root
// for the parts to be checked against; the record goes with the message.
TEST_F(MailMerge, AKeptMessageRecordsItsOutputRoot) {
  struct Splitter : kernel::TSimpleThread {
    using kernel::TSimpleThread::TSimpleThread;
    void Execute() override {
      Job.ORIGOUTPUTFOLDER = Job.OutputFolder;
      Job.OutputFolder += "other.eml/";
      KeepInProgress();
      ResultCode = 0;
    }
  };
  config::JobOptions job = Job("PDF", Document("other.eml", "message"));
  job.InputFolder = dir_ / "in/";
  {
    std::lock_guard<std::mutex> lock(kernel::CountersLock());
    kernel::AddToProgressList({job.InputFolder, job.InputFile});
  }
  auto thread = std::make_shared<Splitter>(job);
  kernel::StartParserThread(thread, config::ParserId("EMAIL"));
  ASSERT_TRUE(kernel::WaitForJobThreads(std::chrono::seconds(60)));
  std::lock_guard<std::mutex> lock(kernel::CountersLock());
  EXPECT_EQ(kernel::KeptMessageOutput(job.InputFile), dir_ / "out/");
  EXPECT_TRUE(kernel::IsInProgress(job.InputFile));
  EXPECT_TRUE(platform::fs::FileExists(job.InputFile));
  kernel::RemoveFromProgressList(job.InputFolder, job.InputFile);
  EXPECT_EQ(kernel::KeptMessageOutput(job.InputFile), "");
}

TEST_F(MailMerge, BodyFirstThenPartsInListingOrder) {
  for (const char* name : {"scan (2).pdf", "body.html.pdf", "report.doc.pdf"}) Result(name);
  config::JobOptions part = Part();
  part.SMTP_TO_ADDRESS = "to@example.invalid";
  part.SMTP_ADDRESS = "127.0.0.1";
  pipeline::FinishFetchedMailPart(part, 0);

  const auto calls = MergeCalls();
  ASSERT_EQ(calls.size(), 1u) << CallLog();
  const std::vector<std::string>& w = calls[0];
  ASSERT_EQ(w.size(), 10u);
  const std::string work = dir_ / "work/job1/";
  // The parts are merged from their copy in the work folder, never read in
  // the output folder by path; a path the list cannot carry goes in under a
  // new name in the work folder.
  const std::string out = work + "merge/msg.eml/";
  const std::string list = w[1];
  ASSERT_EQ(list.rfind(out + "body.html.pdf+" + out + "report.doc.pdf+" + work, 0), 0u) << list;
  EXPECT_EQ(list.find("scan"), std::string::npos);
  EXPECT_EQ(w[2].rfind(work, 0), 0u);
  EXPECT_EQ(std::vector<std::string>(w.begin() + 3, w.begin() + 8),
            (std::vector<std::string>{"-pagebkms", "false", "-newbkms", "true", "-bkmsfile"}));
  EXPECT_EQ(w[9], "end");
  EXPECT_EQ(tessatest::ReadWholeFile(dir_ / "last.bkms"), "Message body\r\nreport.doc\r\nscan (2).pdf\r\n");

  ASSERT_EQ(produced_.size(), 1u);
  EXPECT_EQ(produced_[0].inputFile, message_);
  EXPECT_EQ(produced_[0].outputFolder, dir_ / "out/");
  EXPECT_EQ(produced_[0].outputBaseName, "msg");
  EXPECT_EQ(produced_[0].jobType, "PDF");
  EXPECT_EQ(produced_[0].origParserID, "");
  EXPECT_TRUE(produced_[0].kofe);
  // The merged document holds every part's pages (3 parts x 2 pages).
  const std::string mergedFile = dir_ / "merged.pdf";
  tessatest::WriteWholeFile(mergedFile, merged_);
  EXPECT_EQ(Judge({"/usr/bin/qpdf", "--show-npages", mergedFile}), "6\n");

  EXPECT_EQ(events_, std::vector<std::string>{"onConverted"});
  EXPECT_EQ(mails_, (std::vector<std::pair<std::string, int32_t>>{{dir_ / "out/", 0}}));
  EXPECT_FALSE(platform::fs::FileExists(message_));
  EXPECT_FALSE(platform::fs::DirectoryExists(dir_ / "out/msg.eml"));
  EXPECT_FALSE(platform::fs::DirectoryExists(dir_ / "in/msg.eml.files"));
  EXPECT_FALSE(kernel::IsInProgressLocked(message_));
  EXPECT_NE(LogText().find("End converting: " + message_), std::string::npos) << LogText();
}

// Through the output pipeline: the merged parts become the message's PDF
// under the message's name.
TEST_F(MailMerge, MergedMessageIsRenderedUnderItsName) {
  pipeline::RegisterParserKinds();
  for (const char* name : {"body.html.pdf", "report.doc.pdf"}) Result(name);
  pipeline::FinishFetchedMailPart(Part(), 0);
  EXPECT_EQ(Judge({"/usr/bin/qpdf", "--show-npages", dir_ / "out/msg.eml.pdf"}), "4\n") << LogText();
  EXPECT_FALSE(platform::fs::FileExists(message_));
  EXPECT_NE(LogText().find("End converting: " + message_), std::string::npos) << LogText();
}

// The toolkit's own merge: outlines as an independent reader sees them.
TEST_F(MailMerge, TheToolkitsMergeMakesOneOutlinePerPart) {
  std::ofstream(root_ + "modules/vrimg") << "#!/bin/bash\nexec " TESSA_VRIMG_PROGRAM " \"$@\"\n";
  for (const char* name : {"scan (2).pdf", "body.html.pdf", "report.doc.pdf"}) Result(name);
  pipeline::FinishFetchedMailPart(Part(), 0);
  ASSERT_EQ(produced_.size(), 1u) << LogText();
  const std::string mergedFile = dir_ / "merged.pdf";
  tessatest::WriteWholeFile(mergedFile, merged_);
  int status = -1;
  const std::string check = Judge({"/usr/bin/qpdf", "--check", mergedFile}, &status);
  EXPECT_EQ(status, 0) << check;
  const std::string json = Judge({"/usr/bin/qpdf", "--json", "--json-key=outlines", mergedFile});
  size_t body = json.find("\"title\": \"Message body\""), report = json.find("\"title\": \"report.doc\""),
         scan = json.find("\"title\": \"scan (2).pdf\"");
  ASSERT_NE(body, std::string::npos) << json;
  ASSERT_NE(report, std::string::npos) << json;
  ASSERT_NE(scan, std::string::npos) << json;
  EXPECT_LT(body, report);
  EXPECT_LT(report, scan);
}

TEST_F(MailMerge, ResultFoldersBecomeOnePdfAndGroupFolders) {
  const struct {
    bool group;
    bool fileInTheWay;
    const char* folder;  // below out/
  } cases[] = {{false, false, ""}, {true, false, "msg.eml/"}, {true, true, "msg.eml.files/"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    produced_.clear();
    platform::fs::DeleteTree(dir_ / "calls.log");
    ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "out/msg.eml/inner/deeper"));
    ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "in/msg.eml.files"));
    if (!platform::fs::FileExists(message_)) message_ = Document("msg.eml", "message");
    InProgress(true);
    Result("_body.pdf");
    Result("inner/a.pdf");
    Result("inner/deeper/b.pdf");
    config::JobOptions part = Part();
    config::TParserInfo email;
    email.ParserID = config::ParserId("EMAIL");
    email.EmailConfig.GroupInOneFolder = c.group;
    part.aparsers.push_back(email);
    // The results' folder is moved aside so that the file can take its name.
    if (c.fileInTheWay) {
      platform::fs::DeleteTree(dir_ / "out/msg.eml");
      ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "out/parts/inner/deeper"));
      tessatest::WriteWholeFile(dir_ / "out/parts/_body.pdf", ReadPdf());
      tessatest::WriteWholeFile(dir_ / "out/parts/inner/a.pdf", ReadPdf());
      tessatest::WriteWholeFile(dir_ / "out/parts/inner/deeper/b.pdf", ReadPdf());
      tessatest::WriteWholeFile(dir_ / "out/msg.eml", "a file of the name");
      part.OutputFolder = dir_ / "out/parts/";
    }
    pipeline::FinishFetchedMailPart(part, 0);
    ASSERT_EQ(produced_.size(), 1u) << LogText();
    EXPECT_EQ(produced_[0].outputFolder, dir_ / "out/" + c.folder);
    if (c.group) {
      EXPECT_TRUE(platform::fs::DirectoryExists(dir_ / "out/" + c.folder));
    }
    // Innermost first: deeper.pdf into inner.pdf, then inner.pdf after the body.
    const auto calls = MergeCalls();
    ASSERT_EQ(calls.size(), 3u) << CallLog();
    EXPECT_NE(calls[2][1].find("_body.pdf+"), std::string::npos) << calls[2][1];
    EXPECT_EQ(calls[2][1].substr(calls[2][1].size() - 10), "/inner.pdf");
    EXPECT_EQ(tessatest::ReadWholeFile(dir_ / "last.bkms"), "Message body\r\ninner.pdf\r\n");
    const std::string mergedFile = dir_ / "merged.pdf";
    tessatest::WriteWholeFile(mergedFile, merged_);
    EXPECT_EQ(Judge({"/usr/bin/qpdf", "--show-npages", mergedFile}), "6\n");
    platform::fs::DeleteTree(dir_ / "out/msg.eml");
    platform::fs::DeleteTree(dir_ / "out/msg.eml.files");
  }
}

TEST_F(MailMerge, NothingMergedKeepsTheMessageInError) {
  config::JobOptions part = Part();
  part.SMTP_TO_ADDRESS = "to@example.invalid";
  part.SMTP_ADDRESS = "127.0.0.1";
  pipeline::FinishFetchedMailPart(part, -21);
  EXPECT_TRUE(produced_.empty());
  EXPECT_EQ(tessatest::ReadWholeFile(dir_ / "err/msg.eml"), "From: a@b\r\n\r\nhello\r\n");
  EXPECT_FALSE(platform::fs::FileExists(message_));
  EXPECT_EQ(events_, std::vector<std::string>{"onError"});
  // The part's own notice, the message's error notice, then whatever results exist.
  EXPECT_EQ(mails_.size(), 3u);
  EXPECT_EQ(mails_.back().second, 0);
  EXPECT_NE(LogText().find("Error converting: " + part.InputFile + " | error=-111"), std::string::npos) << LogText();
  EXPECT_FALSE(kernel::IsInProgressLocked(message_));
}

TEST_F(MailMerge, PartsEndingTogetherMergeOnce) {
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    produced_.clear();
    ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "out/msg.eml"));
    ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "work/job2"));
    message_ = Document("msg.eml", "message");
    InProgress(true);
    Result("a.pdf");
    config::JobOptions first = Part("a.doc");
    config::JobOptions second = Part("b.doc");
    second.WorkFolder = dir_ / "work/job2/";
    std::thread t1([&] { pipeline::FinishFetchedMailPart(first, 0); });
    std::thread t2([&] { pipeline::FinishFetchedMailPart(second, 0); });
    t1.join();
    t2.join();
    EXPECT_EQ(produced_.size(), 1u);
  }
}

TEST_F(MailMerge, HostileTicketsTouchNothingOutsideTheMessage) {
  ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "elsewhere/sub"));
  tessatest::WriteWholeFile(dir_ / "elsewhere/keep.eml", "keep");
  tessatest::WriteWholeFile(dir_ / "elsewhere/sub/keep.pdf", "keep");
  Result("a.pdf");
  const struct {
    const char* name;
    std::function<void(config::JobOptions&)> change;
  } cases[] = {
      {"message outside the watched folder", [&](config::JobOptions& j) { j.ORIGMSGFILE = dir_ / "elsewhere/keep.eml"; }},
      {"part outside the parts folder", [&](config::JobOptions& j) { j.InputFile = dir_ / "in/other.doc"; }},
      {"output folder is the message's own",
       [&](config::JobOptions& j) { j.OutputFolder = dir_ / "out/"; }},
      {"output root above everything", [&](config::JobOptions& j) { j.ORIGOUTPUTFOLDER = dir_ / ""; j.OutputFolder = dir_ / "elsewhere/sub/"; }},
      {"output root outside the folder's output",
       [&](config::JobOptions& j) { j.ORIGOUTPUTFOLDER = dir_ / "elsewhere/"; j.OutputFolder = dir_ / "elsewhere/sub/"; }},
      {"message not kept in progress",
       [&](config::JobOptions& j) {
         j.ORIGMSGFILE = Document("other.eml", "x");
         j.InputFile = dir_ / "in/other.eml.files/a.doc";
       }},
      {"climbing out", [&](config::JobOptions& j) { j.OutputFolder = dir_ / "out/../elsewhere/sub/"; }},
  };
  for (const auto& c : cases) {
    config::JobOptions part = Part();
    c.change(part);
    pipeline::FinishFetchedMailPart(part, 0);
    EXPECT_TRUE(produced_.empty()) << c.name;
    EXPECT_TRUE(platform::fs::FileExists(dir_ / "elsewhere/keep.eml")) << c.name;
    EXPECT_TRUE(platform::fs::FileExists(dir_ / "elsewhere/sub/keep.pdf")) << c.name;
    EXPECT_TRUE(platform::fs::FileExists(dir_ / "out/msg.eml/a.pdf")) << c.name;
    EXPECT_TRUE(platform::fs::FileExists(message_)) << c.name;
  }
  // Through the end of the job: an ordinary document, logged, nothing else.
  kernel::SetConverterStarted(true);
  config::JobOptions part = Part();
  part.ORIGMSGFILE = dir_ / "elsewhere/keep.eml";
  part.InputFile = Document("plain.pdf", "x");
  kernel::FinishJob(0, part);
  // A grouped part whose output root lies outside the folder's output.
  config::JobOptions grouped = Part("a.doc");
  grouped.ORIGPARSERID = config::ParserId("MSGFILE");
  grouped.ORIGOUTPUTFOLDER = dir_ / "elsewhere/";
  grouped.OutputFolder = dir_ / "elsewhere/sub/";
  grouped.InputFile = Document("msg.eml.files/a.doc", "x");
  grouped.JobType = "PRINTER";
  kernel::FinishJob(0, grouped);
  kernel::SetConverterStarted(false);
  EXPECT_TRUE(platform::fs::FileExists(dir_ / "elsewhere/sub/keep.pdf"));
  EXPECT_FALSE(platform::fs::FileExists(dir_ / "elsewhere/keep.eml/keep.pdf"));
  EXPECT_TRUE(produced_.empty());
  EXPECT_TRUE(platform::fs::FileExists(dir_ / "elsewhere/keep.eml"));
  EXPECT_NE(LogText().find("Not a part of a mail message of this folder, finished as an ordinary document: " +
                       part.InputFile),
            std::string::npos)
      << LogText();
}

// Parts grouped without a merge: the last part moves results that lie
// outside the group's folder into it, only after a whole copy, and removes
// the parts folder; an attached message's results keep a folder of their own
// inside the group, beside the outer message's results of the same names,
// and its mail goes out from there.
TEST_F(MailMerge, GroupedPartsGatherInTheGroupFolder) {
  kernel::SetConverterStarted(true);
  const struct {
    const char* name;
    const char* outputFolder;  // below out/
    bool targetIsFile;
    const char* expected;  // file below out/ afterwards
    bool outputGone;
    const char* result = "a.pdf";  // below the output folder
    const char* blocker = "";      // a file below out/ that breaks the copy
  } cases[] = {
      {"results already in the group folder", "msg.eml/", false, "msg.eml/a.pdf", false},
      {"an attached message's results", "msg.eml/inner.eml/", false, "msg.eml/inner.eml/a.pdf", false},
      {"results beside the group folder", "sub/", false, "msg.eml/a.pdf", true},
      {"a file stands in the way", "sub/", true, "sub/a.pdf", false},
      {"the copy fails half-way", "sub/", false, "sub/x/a.pdf", false, "x/a.pdf", "msg.eml/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mails_.clear();
    platform::fs::DeleteTree(dir_ / "out");
    ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "out/" + c.outputFolder));
    ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "in/msg.eml.files"));
    ASSERT_TRUE(platform::fs::ForceDirectories(platform::fs::ExtractFilePath(dir_ / "out/" + c.outputFolder + c.result)));
    tessatest::WriteWholeFile(dir_ / "out/" + c.outputFolder + c.result, "pdf");
    if (*c.blocker) {
      ASSERT_TRUE(platform::fs::ForceDirectories(platform::fs::ExtractFilePath(dir_ / "out/" + c.blocker)));
      tessatest::WriteWholeFile(dir_ / "out/" + c.blocker, "in the way");
    }
    if (c.targetIsFile) tessatest::WriteWholeFile(dir_ / "out/msg.eml", "file");
    // The outer message's own result of the same name, already in the group.
    const bool nested = std::string(c.outputFolder) == "msg.eml/inner.eml/";
    if (nested) tessatest::WriteWholeFile(dir_ / "out/msg.eml/a.pdf", "outer");
    config::JobOptions part = Part("a.doc");
    part.ORIGPARSERID = config::ParserId("MSGFILE");
    part.InputFile = Document("msg.eml.files/a.doc", "x");
    part.OutputFolder = dir_ / "out/" + c.outputFolder;
    part.JobType = "PRINTER";  // no post-processing, no log line of its own
    part.SMTP_TO_ADDRESS = "to@example.invalid";
    part.SMTP_ADDRESS = "127.0.0.1";
    kernel::FinishJob(0, part);
    EXPECT_EQ(tessatest::ReadWholeFile(dir_ / "out/" + c.expected), "pdf");
    EXPECT_EQ(platform::fs::DirectoryExists(dir_ / "out/" + c.outputFolder), !c.outputGone);
    EXPECT_FALSE(platform::fs::DirectoryExists(dir_ / "in/msg.eml.files"));
    EXPECT_TRUE(platform::fs::FileExists(message_));
    if (nested) {
      EXPECT_EQ(tessatest::ReadWholeFile(dir_ / "out/msg.eml/a.pdf"), "outer");
      EXPECT_EQ(mails_, (std::vector<std::pair<std::string, int32_t>>{{dir_ / "out/msg.eml/inner.eml/", 0}}));
    }
    EXPECT_EQ(LogText().find("Replaced: "), std::string::npos) << LogText();
  }
  kernel::SetConverterStarted(false);
}

// A grouped message whose end a kill cut short after its last part had gone
// leaves its parts folder holding that part's ticket: the watcher's look at
// it finishes the message from the ticket (results gathered into the group,
// the result mail, the parts folder gone), once, and converts nothing; while
// the part is still ending, the message is left to it.
TEST_F(MailMerge, AGroupedMessageLeftWithItsTicketOnlyIsFinishedOnce) {
  ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "out/sub"));
  tessatest::WriteWholeFile(dir_ / "out/sub/a.pdf", "pdf");
  tessatest::WriteWholeFile(dir_ / "in/msg.eml.files/a.doc.$$$",
                            "[JO]\r\nJobType=PRINTER\r\nORIGPARSERID=MSGFILE\r\nORIGMSGFILE=" + message_ +
                                "\r\nORIGOUTPUTFOLDER=" + dir_ / "out/" + "\r\nOutputFolder=" + dir_ / "out/sub/" +
                                "\r\nKDF=0\r\nSMTP_TO_ADDRESS=to@example.invalid\r\nSMTP_ADDRESS=127.0.0.1\r\n");
  std::optional<platform::fs::JobFolder> in = platform::fs::JobFolder::OpenConfigured(dir_ / "in/");
  ASSERT_TRUE(in);
  const auto watched = std::make_shared<const platform::fs::JobFolder>(std::move(*in));
  std::optional<platform::fs::JobFolder> opened = watched->OpenFolder("msg.eml.files");
  ASSERT_TRUE(opened);
  const auto parts = std::make_shared<const platform::fs::JobFolder>(std::move(*opened));
  const kernel::FileInfo info{dir_ / "in/", dir_ / "in/msg.eml.files/"};
  const std::string part = dir_ / "in/msg.eml.files/a.doc";
  {
    std::lock_guard<std::mutex> lock(kernel::CountersLock());
    kernel::AddToProgressList({dir_ / "in/", part});
  }
  kernel::FinishLeftParts(info, watched, parts);
  EXPECT_TRUE(platform::fs::FileExists(part + ".$$$"));
  EXPECT_TRUE(mails_.empty());
  {
    std::lock_guard<std::mutex> lock(kernel::CountersLock());
    kernel::RemoveFromProgressList(dir_ / "in/", part);
  }
  for (int pass = 0; pass < 2; ++pass) kernel::FinishLeftParts(info, watched, parts);
  EXPECT_EQ(tessatest::ReadWholeFile(dir_ / "out/msg.eml/a.pdf"), "pdf");
  EXPECT_FALSE(platform::fs::DirectoryExists(dir_ / "out/sub"));
  EXPECT_FALSE(platform::fs::DirectoryExists(dir_ / "in/msg.eml.files"));
  EXPECT_EQ(mails_, (std::vector<std::pair<std::string, int32_t>>{{dir_ / "out/msg.eml/", 0}}));
  EXPECT_TRUE(produced_.empty());
  EXPECT_EQ(tessatest::Occurrences(LogText(), "Finishing the message of an earlier run: " + message_), 1u) << LogText();
  EXPECT_FALSE(kernel::IsInProgressLocked(part));
}

// The end of a job removes the first-level subfolder its document lay in
// once nothing but tickets is left there; never the input folder itself.
TEST_F(MailMerge, EmptiedInputSubfoldersGo) {
  kernel::SetConverterStarted(true);
  const struct {
    const char* document;  // below in/
    const char* left;      // another file left below in/, or ""
    const char* gone;      // folder below in/ expected gone, or ""
    const char* kept;      // folder below in/ expected kept, or ""
    bool hostile = false;  // the ticket names a message file above the input folder
  } cases[] = {
      {"top.doc", "", "", "msg.eml.files"},
      {"a/b/doc.doc", "a/doc.doc.$$$", "a", ""},
      {"a/b/doc.doc", "a/other.doc", "a/b", "a"},
      {"IN/x.doc", "", "IN", ""},
      {"a/b/doc.doc", "", "a", "msg.eml.files", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    ASSERT_TRUE(platform::fs::ForceDirectories(platform::fs::ExtractFilePath(dir_ / "in/" + c.document)));
    config::JobOptions job = Job("PRINTER", Document(c.document, "x"));
    job.InputFolder = dir_ / "in/";
    job.DeleteEmptySubfolders = true;
    if (c.hostile) job.ORIGMSGFILE = dir_ / "";
    if (*c.left) tessatest::WriteWholeFile(dir_ / "in/" + c.left, "x");
    kernel::FinishJob(0, job);
    EXPECT_FALSE(platform::fs::FileExists(job.InputFile));
    if (*c.gone) {
      EXPECT_FALSE(platform::fs::DirectoryExists(dir_ / "in/" + c.gone));
    }
    if (*c.kept) {
      EXPECT_TRUE(platform::fs::DirectoryExists(dir_ / "in/" + c.kept));
    }
    EXPECT_TRUE(platform::fs::DirectoryExists(dir_ / "in"));
    platform::fs::DeleteTree(dir_ / "in/a");
  }
  kernel::SetConverterStarted(false);
}

}  // namespace
}  // namespace pipeline_test

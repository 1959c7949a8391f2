// The compression and signing tools, with the recording fake installed as
// both programs in the registry's tool folders, and the delivery of a result
// they rework before it is named.
#include "converter/pipeline/PostProcessTools.h"
#include "converter/pipeline/GhostParser.h"
#include "converter/pipeline/tests/PipelineInstallation.h"
#include "converter/config/UtilsProcess.h"
#include "tests/support/FakeLog.h"

#include "converter/kernel/ParserThread.h"

#include <atomic>
#include <sstream>
#include <thread>

namespace pipeline_test {
namespace {

using Words = std::vector<std::string>;

// Keeps the program's name beside its arguments, which ToolkitCalls drops, so a test can tell
// which of the two tools ran and in what order.
struct ToolCall {
  std::string program;
  Words args;
};

// Starts each test with the same PDF bytes in two places: output_ in the output folder and staged_
// in the work folder, where the tools rework it. The bytes stay in pdf_ for comparison.
class PostProcessTools : public PipelineInstallation {
protected:
  void SetUp() override {
    PipelineInstallation::SetUp();
    platform::registry::TRegistry hklm(platform::registry::Hive::LocalMachine);
    // The base SetUp has already loaded the paths once, so the log folder and both tool folders
    // take effect through the second LoadProgramPaths below.
    ASSERT_TRUE(hklm.WriteString("SOFTWARE\\Varnel\\Tessaline", "LOGS_PATH", dir_ / "logs/"));
    ASSERT_TRUE(hklm.WriteString("SOFTWARE\\VarnelPDF\\Shrinkwell", "PATH", dir_ / "shrink"));
    ASSERT_TRUE(hklm.WriteString("SOFTWARE\\VarnelPDF\\Sealmark", "PATH", dir_ / "seal"));
    config::LoadProgramPaths();
    // The registry names the tool's folder, while the program itself goes into cmdLine/ beneath
    // it.
    Install("shrink/cmdLine/", "shrinkcli");
    Install("seal/cmdLine/", "sealcli");
    config::ProgramSettingsRec s;
    s.Debug = true;  // the command lines reach the log too
    s.CreateLogFiles = true;
    config::PublishSettings(s);
    // Replaces the script the base SetUp wrote, so both tools begin with empty sections.
    Script("");
    document_ = Document("report.doc", "a document");
    output_ = dir_ / "out/report.pdf";
    pdf_ = ReadWholeFileOf(TwoPagePdf("source.pdf"));
    tessatest::WriteWholeFile(output_, pdf_);
    staged_ = dir_ / "work/job1/staged.pdf";
    tessatest::WriteWholeFile(staged_, pdf_);
  }

  // The fake is recorded under the name of its link, which is how one program plays both tools.
  // Creating a link that already exists fails, so a tool must be removed before it is installed
  // again.
  void Install(const std::string& folder, const std::string& name) {
    ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / folder));
    ASSERT_EQ(::symlink(TESSA_FAKE_PROGRAM, (dir_ / folder + name).c_str()), 0);
  }
  // Each tool's section gets these lines after its log line.
  void Script(const std::string& shrink, const std::string& seal = "") {
    // Opening the stream truncates the file, so a call replaces both sections; leaving out seal
    // clears that tool's earlier lines.
    std::ofstream(script_) << "[shrinkcli]\n" << shrink << "\n[sealcli]\n" << seal << "\n";
  }
  static std::string ReadWholeFileOf(const std::string& path) { return tessatest::ReadWholeFile(path); }

  // DocumentFile becomes a copy in the work folder while InputFile stays document_. The log lines
  // checked below name document_, so they tell the user's own file from the working copy.
  config::JobOptions PdfJob() {
    config::JobOptions job = Job("PDF", document_);
    job.OutputBaseName = "report";
    job.DocumentFile = dir_ / "work/job1/report.doc";
    tessatest::WriteWholeFile(job.DocumentFile, "a document");
    return job;
  }
  static config::TAddinInfo Shrink(int32_t ci = 0) {
    config::TAddinInfo a;
    a.enabled = true;
    a.type = "Shrinkwell";
    a.CompressSettings.CI = ci;
    return a;
  }
  // The type is in lower case here while the log says "Sealmark", so these tests also depend on
  // the type being matched without regard to case.
  static config::TAddinInfo Seal(const std::string& appearance) {
    config::TAddinInfo a;
    a.enabled = true;
    a.type = "sealmark";
    a.SignSettings.AppearanceText = appearance;
    return a;
  }

  std::vector<ToolCall> Calls() const {
    std::vector<ToolCall> calls;
    for (tessatest::FakeCall& call : tessatest::ParseFakeLog(CallLog()))
      calls.push_back({std::move(call.name), std::move(call.args)});
    return calls;
  }
  std::string Log() const { return LogText(); }
  std::string document_, output_, pdf_, staged_;
};

// The argument lists for the settings the tools distinguish, exactly as run.
TEST_F(PostProcessTools, ArgumentListsAsRun) {
  // The expected lists leave out the first argument, the staged file's path, which is the same for
  // each run and is checked on its own.
  struct Case {
    const char* name;
    std::function<void(config::JobOptions&)> set;
    std::vector<Words> expected;  // per tool run, from the second argument on
  };
  const Case cases[] = {
      {"aes with permission letters q e c a d",
       [](config::JobOptions& j) {
         // The owner password appears twice in the expected list: after -owner as the password to
         // set, and after -u. EncryptMeta is left unset, which gives -nometa.
         j.EncryptPDF = true;
         j.EncryptMethod = 3;
         j.PrintingAllowed = 1;
         j.ContentCopying = 1;
         j.ContentAccess = 0;
         j.ChangesAllowed = 2;
         j.OwnerPwd = "own";
         j.UserPwd = "usr";
         j.Linearize = true;
         j.aaddins = {Shrink()};
       },
       {{"-lin", "-u", "own", "-aes", "-nometa", "-owner", "own", "-user", "usr", "-perms", "qecad", "-ci", "none",
         "-gi", "none", "-mi", "none", "-cq", "0", "-gq", "0", "-mq", "0"}}},
      {"40-bit letters, meta kept, no passwords, every removal and viewer flag",
       [](config::JobOptions& j) {
         // EncryptMethod is not set here, so no -aes is expected and the permissions take the
         // other set of letters. With both passwords empty, -owner and -user are absent, yet -u
         // stays with an empty value.
         j.EncryptPDF = true;
         j.EncryptMeta = true;
         j.NotPrint = j.NotChange = j.NotCopy = j.NotAdd = true;
         j.HideMenubar = j.HideToolBar = j.HideWindowUI = j.ResizeWindow = j.CenterWindow = true;
         config::TAddinInfo a = Shrink();
         auto& c = a.CompressSettings;
         c.COS = true;
         // The codes turn into format names: 2 for colour gives jpg, 7 for grey gives jpx and 3
         // for mono gives jbig2l, where 0 gives none in the other cases. Qualities pass through as
         // plain numbers.
         c.CI = 2, c.GI = 7, c.MI = 3, c.CQ = 40, c.GQ = 50, c.MQ = 60;
         c.removeBookmarks = c.removeAnnotations = c.removeAcroForms = c.removeLayers = c.removePageLabels =
             c.removeArticleThreads = true;
         j.aaddins = {a};
       },
       {{"-u", "", "-perms", "pcsa", "-co", "-ci", "jpg", "-gi", "jpx", "-mi", "jbig2l", "-cq", "40", "-gq", "50",
         "-mq", "60", "-removeBookmarks", "-removeAnnotations", "-removeForms", "-removeLayers", "-removePageLabels",
         "-removeArticleThreads", "-hidemenubar", "-hidetoolbar", "-hidewindowui", "-fitwindow", "-centerwindow"}}},
      {"two compression entries: the first enabled one counts",
       [](config::JobOptions& j) {
         // The three entries carry different codes, so the outcome shows which one was used: 1 is
         // disabled, 2 gives the expected "jpg", and the last entry must neither override it nor
         // cause a second run.
         config::TAddinInfo off = Shrink(1);
         off.enabled = false;
         j.aaddins = {off, Shrink(2), Shrink(1)};
       },
       {{"-ci", "jpg", "-gi", "none", "-mi", "none", "-cq", "0", "-gq", "0", "-mq", "0"}}},
      {"invisible signature in any case: no appearance",
       [](config::JobOptions& j) {
         config::TAddinInfo a = Seal("InVisible");
         // Position and picture are filled in although an invisible signature has no use for them;
         // the expected list shows that they are dropped.
         a.SignSettings.SignParams.X = 5;
         a.SignSettings.SignParams.Picture = "/etc/hostname";
         j.aaddins = {a};
       },
       {{"-invisible"}}},
      {"visible signature with every value, after compression",
       [this](config::JobOptions& j) {
         config::TAddinInfo a = Seal("Standard");
         auto& p = a.SignSettings.SignParams;
         // The explicit length of 6 puts the zero character inside the string. The expected
         // argument is "CN=Me", so the trailing zero must be gone before the argument list is
         // built.
         p.CertificateSubject = std::string("CN=Me\0", 6);
         p.CertificateFile = "/certs/me.pfx";
         p.CertificatePassword = "cpw";
         p.Location = "Here";
         p.Reason = "I agree";
         p.ContactInfo = "me@example.org";
         p.PlaceOnPage = 2;
         p.CertifySignature = true;
         p.CertifyPermissions = 3;
         p.TimeStampSignature = true;
         // These values pin down the number format: 0.1f must come out as "0.1" without float
         // noise, 200 without a decimal point and 50.25 with both decimals.
         p.X = 1.5f, p.Y = 0.1f, p.Width = 200, p.Height = 50.25f;
         p.Units = 2, p.ViewType = 1, p.TextAlign = 4, p.SignerNameAlign = 1;
         p.Picture = document_;  // an existing file
         p.PictureScaleKeepRatio = true;
         // Red sits in the low byte here but comes first in the argument, so 0x0000FF must become
         // "#FF0000"; passing the number on unswapped would give blue.
         p.TextColor = 0x0000FF;  // red, blue in the high byte
         // What is not shown is what produces arguments: the parts left unset come out as
         // -hidelabels, -hidereason and -hidedistname.
         p.ShowName = p.ShowLocation = p.ShowDate = p.ShowSignerName = true;
         p.CustomText = "Signed";
         // The signature is listed first, yet compression is expected to run first. The order must
         // not follow the list, because rewriting a signed PDF would break its signature.
         j.aaddins = {a, Shrink()};
       },
       {{"-ci", "none", "-gi", "none", "-mi", "none", "-cq", "0", "-gq", "0", "-mq", "0"},
        {"-certsubject", "CN=Me", "-certfile", "/certs/me.pfx", "-certpwd", "cpw", "-location", "Here", "-reason",
         "I agree", "-contactinfo", "me@example.org", "-signpage", "2", "-certify", "-certifyperms", "3", "-timestamp",
         "-timeserverurl", "", "-timeserveruser", "", "-timeserverpwd", "", "-x", "1.5", "-y", "0.1", "-width", "200",
         "-height", "50.25", "-units", "2", "-viewtype", "1", "-image", document_, "-textboxpos", "4", "-textcolor",
         "#FF0000", "-signernamealign", "1", "-picturescalekeepratio", "True", "-hidelabels", "-hidereason",
         "-hidedistname", "-customtext", "Signed"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake adds to its log, so calls of the previous case would otherwise be counted with this
    // one.
    std::filesystem::remove(dir_ / "calls.log");
    config::JobOptions job = PdfJob();
    c.set(job);
    ASSERT_EQ(pipeline::PostProcessPdf(staged_, job), 0) << Log();
    const std::vector<ToolCall> calls = Calls();
    // Must be fatal, as the loop below uses the same index for both lists.
    ASSERT_EQ(calls.size(), c.expected.size()) << CallLog();
    for (size_t i = 0; i < calls.size(); ++i) {
      // An empty list would make both args[0] and begin() + 1 invalid.
      ASSERT_FALSE(calls[i].args.empty());
      EXPECT_EQ(calls[i].args[0], staged_);
      // As built, less the passwords, which travel in the environment.
      EXPECT_EQ(Words(calls[i].args.begin() + 1, calls[i].args.end()),
                config::SeparateSecrets(c.expected[i], "").words);
    }
    EXPECT_EQ(ReadWholeFileOf(staged_), pdf_);  // the fake leaves the file as it was
    // The exact listing also proves that the run leaves no temporary or backup file in the work
    // folder.
    EXPECT_EQ(tessatest::FolderEntries(dir_ / "work/job1/"), (Words{"report.doc", "staged.pdf"}));
  }
}

// Passwords reach the tools in their environment, never in their argv
// (which "ps" shows every user) nor the log, whose lines show "***".
TEST_F(PostProcessTools, PasswordsReachTheToolsThroughTheirEnvironmentOnly) {
  // Each env= line makes the fake record that variable. The names combine program and option, so
  // -certpwd of sealcli becomes SEALCLI_CERTPWD. The one-second sleep keeps each tool alive for
  // about ten rounds of the watcher below, which looks every 100 milliseconds.
  Script("env=SHRINKCLI_OWNER\nenv=SHRINKCLI_USER\nenv=SHRINKCLI_U\nsleep=1",
         "env=SEALCLI_CERTPWD\nenv=SEALCLI_TIMESERVERPWD\nsleep=1");
  config::JobOptions job = PdfJob();
  job.EncryptPDF = true;
  // The four secrets differ, so a failed check names the one that leaked.
  job.OwnerPwd = "Own3r-secret";
  job.UserPwd = "Us3r-secret";
  config::TAddinInfo seal = Seal("Invisible");
  seal.SignSettings.SignParams.CertificatePassword = "C3rt-secret";
  // Without a time stamp no time server options are built, and the fourth password would have
  // nowhere to go.
  seal.SignSettings.SignParams.TimeStampSignature = true;
  seal.SignSettings.SignParams.TimeStampServerPassword = "T1me-secret";
  job.aaddins = {Shrink(), seal};
  // What every user of the machine sees of the running tools.
  std::atomic<bool> done{false};
  // Needs no lock: the watcher alone writes it, and the test reads it after join.
  std::string seen;
  std::thread watcher([&] {
    while (!done) {
      const auto ps = tessatest::Run({"/usr/bin/ps", "-eo", "args"});
      std::istringstream lines(ps.output);
      for (std::string line; std::getline(lines, line);)
        if (line.find("shrinkcli") != std::string::npos || line.find("sealcli") != std::string::npos)
          seen += line + "\n";
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // The result is kept and asserted after join. An ASSERT here could return while the thread is
  // still joinable, and destroying it then would end the whole program.
  const int32_t result = pipeline::PostProcessPdf(staged_, job);
  done = true;
  watcher.join();
  ASSERT_EQ(result, 0);
  // The watcher must have caught both tools running; otherwise finding no secret in its text would
  // prove nothing.
  EXPECT_NE(seen.find("shrinkcli"), std::string::npos) << seen;
  EXPECT_NE(seen.find("sealcli"), std::string::npos) << seen;
  const std::string log = Log();
  EXPECT_NE(log.find("Running Shrinkwell: " + document_), std::string::npos) << log;
  EXPECT_NE(log.find("Running Sealmark: " + document_), std::string::npos) << log;
  EXPECT_NE(log.find("***"), std::string::npos) << log;
  for (const char* secret : {"Own3r-secret", "Us3r-secret", "C3rt-secret", "T1me-secret"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
    EXPECT_EQ(seen.find(secret), std::string::npos) << secret << "\n" << seen;
    // The call log does hold the secrets, in its env= entries, so the search is limited to the
    // arg= entries.
    EXPECT_EQ(CallLog().find(std::string("arg=") + secret), std::string::npos) << secret;
  }
  const std::string calls = CallLog();
  // SHRINKCLI_U carries the owner password, matching the value that follows -u in the argument
  // lists above.
  for (const char* entry : {"env=SHRINKCLI_OWNER=Own3r-secret", "env=SHRINKCLI_USER=Us3r-secret",
                            "env=SHRINKCLI_U=Own3r-secret", "env=SEALCLI_CERTPWD=C3rt-secret",
                            "env=SEALCLI_TIMESERVERPWD=T1me-secret"})
    EXPECT_NE(calls.find(entry), std::string::npos) << entry << "\n" << calls;
  // The option goes together with its value, so no bare -owner is left in the arguments. The
  // newline marks the end of -u, which is otherwise the beginning of -user.
  for (const char* option : {"arg=-owner", "arg=-user", "arg=-u\n", "arg=-certpwd", "arg=-timeserverpwd"})
    EXPECT_EQ(calls.find(option), std::string::npos) << option;
}

// A PDF result is reworked before it is named: the output folder shows
// either the earlier result, byte for byte, or the reworked one, never a
// file a failing tool touched; a failing, missing or out-of-time tool's code
// fails the delivery and the second tool does not run after it. Results the
// tools do not rework: one in the work folder, a PDF/A result, a part of a
// fetched mail message.
TEST_F(PostProcessTools, DeliveryNamesOnlyTheReworkedResult) {
  struct Case {
    const char* name;
    std::string shrinkScript;
    bool removeShrink;
    int lateSeconds;
    int32_t code;
    std::string line;       // logged
    Words programs;         // run, in order
    std::string delivered;  // the output folder's file afterwards
  };
  const std::string earlier = "%PDF-1.4 the earlier result\n";
  // In the failing cases the second tool's absence from the list shows that the chain stopped.
  // With "create=$1" a tool writes its own name into the staged file, so "sealcli\n" at the end
  // means that signing ran last on the file that was then delivered.
  const Case cases[] = {
      // The tool half-writes its file, then fails.
      {"failing tool", "create=$1\nexit=3", false, 0, 3, "Shrinkwell error: " + document_ + " | error code=3\r\n",
       {"shrinkcli"}, earlier},
      // Its own last words follow its code.
      {"failing tool that says why", "stderr=Working...\nstdout=The licence has expired\nexit=4", false, 0, 4,
       "Shrinkwell error: " + document_ + " | error code=4 | The licence has expired\r\n", {"shrinkcli"}, earlier},
      {"missing tool", "", true, 0, -1, "Shrinkwell error: " + document_ + " | error code=-1", {}, earlier},
      {"no second left", "", false, 120, 259, "Shrinkwell error: " + document_ + " | error code=259", {}, earlier},
      {"both tools succeed", "create=$1", false, 0, 0, "Replaced: " + output_, {"shrinkcli", "sealcli"},
       "sealcli\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "calls.log");
    tessatest::WriteWholeFile(output_, earlier);
    tessatest::WriteWholeFile(staged_, pdf_);
    // The signing tool would succeed in every case, so if it ran after a failure it would show up
    // among the calls.
    Script(c.shrinkScript, "create=$1");
    if (c.removeShrink) std::filesystem::remove(dir_ / "shrink/cmdLine/shrinkcli");
    config::JobOptions job = PdfJob();
    // With the job's 120-second timeout, 120 seconds late leaves nothing: the tool is not started
    // and the code is 259. With 0 the full time remains.
    job.StartTime -= std::chrono::seconds(c.lateSeconds);
    job.aaddins = {Shrink(), Seal("Invisible")};
    // Not fatal, so that a failed check still reaches the line at the end of the loop that puts
    // the removed tool back.
    EXPECT_EQ(pipeline::DeliverResult(staged_, output_, job), c.code) << Log();
    Words programs;
    for (const ToolCall& call : Calls()) programs.push_back(call.program);
    EXPECT_EQ(programs, c.programs) << CallLog();
    // The log folder is not emptied between cases, which is why the failures use different codes:
    // a line left by an earlier case cannot satisfy a later one.
    EXPECT_NE(Log().find(c.line), std::string::npos) << Log();
    EXPECT_EQ(ReadWholeFileOf(output_), c.delivered);
    EXPECT_EQ(OutputNames(), Words{"report.pdf"});
    if (c.removeShrink) Install("shrink/cmdLine/", "shrinkcli");
  }

  // A part of a fetched mail message is reworked only with its message,
  // once merged; a ticket that only says it is one changes nothing.
  const std::string message = dir_ / "in/mail.eml";
  // Sets the fields that mark a job as part of a message: the original parser, message file and
  // output folder, with the part itself in mail.eml.files and its result going to out/mail/. It
  // also creates the files, so the paths in the ticket are real.
  auto mailPart = [&](config::JobOptions& j) {
    j.ORIGPARSERID = config::ParserId("EMAIL");
    j.ORIGMSGFILE = message;
    j.ORIGOUTPUTFOLDER = dir_ / "out/";
    j.InputFolder = dir_ / "in/";
    j.InputFile = message + ".files/part.doc";
    j.OutputFolder = dir_ / "out/mail/";
    ASSERT_TRUE(platform::fs::ForceDirectories(j.OutputFolder) && platform::fs::ForceDirectories(message + ".files"));
    tessatest::WriteWholeFile(message, "a message");
    tessatest::WriteWholeFile(j.InputFile, "a part");
  };
  struct Other {
    const char* name;
    std::function<void(config::JobOptions&, std::string& target)> set;
    bool reworked;
  };
  const Other others[] = {
      {"a result in the work folder", [&](config::JobOptions&, std::string& t) { t = dir_ / "work/job1/sheet.pdf"; },
       false},
      {"a PDF/A result", [](config::JobOptions& j, std::string&) { j.JobType = "PDFA"; }, false},
      {"a part of a fetched mail message",
       [&](config::JobOptions& j, std::string& t) {
         // Must come before the target is set, because it changes OutputFolder, from which the
         // target path is built.
         mailPart(j);
         t = j.OutputFolder + "part.pdf";
         // The lock covers the KeepMessage call and is released when this function returns, before
         // DeliverResult runs.
         std::lock_guard<std::mutex> lock(kernel::CountersLock());
         kernel::KeepMessage(message, j.ORIGOUTPUTFOLDER);
       },
       false},
      {"a ticket that names a message nobody keeps",
       [&](config::JobOptions& j, std::string& t) {
         mailPart(j);
         t = j.OutputFolder + "part.pdf";
         std::lock_guard<std::mutex> lock(kernel::CountersLock());
         // The message is now kept for another output folder than the ticket's ORIGOUTPUTFOLDER,
         // so the two no longer match and the result is reworked like an ordinary one. This relies
         // on the entry made by the case before being replaced.
         kernel::KeepMessage(message, dir_ / "elsewhere/");
       },
       true},
  };
  Script("create=$1", "create=$1");
  for (const Other& o : others) {
    SCOPED_TRACE(o.name);
    std::filesystem::remove(dir_ / "calls.log");
    tessatest::WriteWholeFile(staged_, pdf_);
    config::JobOptions job = PdfJob();
    job.aaddins = {Shrink(), Seal("Invisible")};
    std::string target = output_;
    o.set(job, target);
    // Written after the set function, which may have chosen another target and created its folder.
    // The old content shows that the delivery really replaces the file.
    tessatest::WriteWholeFile(target, earlier);
    EXPECT_EQ(pipeline::DeliverResult(staged_, target, job), 0) << Log();
    EXPECT_EQ(Calls().size(), o.reworked ? 2u : 0u) << CallLog();
    // A result that is not reworked must still be delivered, with the staged bytes unchanged; one
    // that is reworked ends with what the signing tool wrote last.
    EXPECT_EQ(ReadWholeFileOf(target), o.reworked ? "sealcli\n" : pdf_);
  }
}

}  // namespace
}  // namespace pipeline_test

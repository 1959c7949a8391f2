// Job event scripts run by tessascript: the exchange functions, the event
// call, the exchange ticket read back, and what a script may not do.
#include "converter/pipeline/JobScripts.h"
#include "converter/pipeline/tests/PipelineInstallation.h"

#include "converter/config/JobParamNames.h"
#include "converter/config/JobTicket.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/ParserThread.h"
#include "converter/pipeline/ParserKinds.h"

namespace pipeline_test {
namespace {

// The fixture gives each of its tests an installation where the script program sits under modules/
// and scripts under configs/scripts/. A test writes a script with Script(), points a job at it
// with ScriptJob() and calls RunJobScript, which changes the job in place. The outcome is then
// judged from the job's fields and the log text.
class JobScripts : public PipelineInstallation {
protected:
  void SetUp() override {
    PipelineInstallation::SetUp();
    LogToFiles();
    // symlink() fails when the name exists, so modules/ must not hold a tessascript yet. The
    // assertion ends the set-up there instead of letting the tests fail later for want of the
    // program.
    ASSERT_EQ(::symlink(TESSA_SCRIPT_PROGRAM, (root_ + "modules/tessascript").c_str()), 0);
    ASSERT_TRUE(platform::fs::ForceDirectories(root_ + "configs/scripts"));
  }

  // The folder is joined to the name as it stands, so a caller's folder must end with a slash. An
  // empty folder means configs/scripts/, a place scripts are allowed to run from.
  std::string Script(const std::string& name, const std::string& body, const std::string& folder = "") {
    const std::string path = (folder.empty() ? root_ + "configs/scripts/" : folder) + name;
    tessatest::WriteWholeFile(path, body);
    return path;
  }
  config::JobOptions ScriptJob(const std::string& script, const std::string& language = "JavaScript") {
    config::JobOptions job = Job("PDF", Document("report.doc", "text"));
    // The input folder marks the watched tree, in which scripts are refused, so it has to be set
    // for the tests that depend on that rule.
    job.InputFolder = dir_ / "in/";
    job.scriptLang = language;
    job.scriptSrc = script;
    // A known title lets a test tell a script that did not run, or did not reach its setting, from
    // one that did.
    job.Title = "unchanged";
    return job;
  }
};

// Each value must stay inside one literal in both languages. JavaScript puts a backslash before a
// quote, VBScript doubles it. VBScript has no escapes for control characters, so the literal is
// closed and joined with Chr(): a line feed between a and b gives "a" & Chr(10) & "b". U+2028 and
// U+2029 are escaped for JavaScript only, where they count as line ends. A byte C3 followed by A9
// is valid UTF-8 and passes through, but followed by a bracket it is escaped alone.
TEST(ScriptLiterals, NoValueEndsItsLiteral) {
  const struct {
    const char* value;
    const char* js;
    const char* vbs;
  } cases[] = {
      {"C:\\in\\a.doc", "\"C:\\\\in\\\\a.doc\"", "\"C:\\in\\a.doc\""},
      {"x\");evil(\"", "\"x\\\");evil(\\\"\"", "\"x\"\");evil(\"\"\""},
      {"a\nb\r", "\"a\\u000Ab\\u000D\"", "\"a\" & Chr(10) & \"b\" & Chr(13) & \"\""},
      {"p\xE2\x80\xA8q\xE2\x80\xA9", "\"p\\u2028q\\u2029\"", "\"p\xE2\x80\xA8q\xE2\x80\xA9\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\"", "\"caf\xC3\xA9\""},
      // A name that is not UTF-8 keeps the helpers a valid script unit.
      {"a\xFF\xC3(b", "\"a\\xFF\\xC3(b\"", "\"a\" & Chr(255) & \"\" & Chr(195) & \"(b\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pipeline::JsStringLiteral(c.value), c.js) << c.value;
    EXPECT_EQ(pipeline::VbsStringLiteral(c.value), c.vbs) << c.value;
  }
}

TEST(ScriptHelpers, ExactTextOfBothForms) {
  config::JobOptions job;
  // The ticket path in the expected text is this folder plus tmpJB.$$$, so the trailing slash
  // matters. The two paths below differ on purpose: getParameter("InputFile") must answer with the
  // document's working path /w/a.doc, not with /in/a.doc.
  job.WorkFolder = "/w/";
  job.DocumentFile = "/w/a.doc";
  job.InputFile = "/in/a.doc";
  job.OutputBaseName = "a";
  job.JobType = "PDF";
  // With KOFE set the output name keeps the document's extension: "a", ".doc" and ".pdf" make
  // a.doc.pdf. The second half clears it and adds a suffix, so "a", "%d" and ".tif" make a%d.tif.
  job.KOFE = true;
  EXPECT_EQ(pipeline::BuildScriptHelpers(job, "JavaScript"),
            "function UCase(strInput)\r\n{\r\nreturn strInput.toUpperCase();\r\n}\r\n"
            "function setParameter( cParam, vParam ){\r\n var tessaObj;\r\n"
            " tessaObj = new ActiveXObject(\"Varnel.Tessaline\");\r\n"
            " return tessaObj.spt( \"/w/tmpJB.$$$\", cParam, vParam ); \r\n}\r\n"
            "function getParameter( cParam ){\r\n var tessaObj;\r\n"
            "  if (UCase(cParam)==UCase(\"InputFile\")){\r\n    return \"/w/a.doc\"\r\n  } \r\n"
            "  if (UCase(cParam)==UCase(\"InputFileName\")){\r\n    return \"a.doc\"\r\n  } \r\n"
            "  if (UCase(cParam)==UCase(\"OutputFileName\")){\r\n    return \"a.doc.pdf\"\r\n"
            "  } else { \r\n tessaObj = new ActiveXObject(\"Varnel.Tessaline\");\r\n"
            " return tessaObj.gpt( \"/w/tmpJB.$$$\", cParam ); \r\n}\r\n}\r\n");
  job.JobType = "TIF";
  job.KOFE = false;
  job.FileNameSuffix = "%d";
  // The comparison is exact, down to spaces and CRLF line ends, so any change to the helper text
  // has to be made here too.
  EXPECT_EQ(pipeline::BuildScriptHelpers(job, "JScript"),
            "function setParameter( cParam, vParam )\r\n"
            " Dim tessaObj : Set tessaObj = CreateObject(\"Varnel.Tessaline\") \r\n"
            " setParameter = tessaObj.spt( \"/w/tmpJB.$$$\", cParam, vParam ) \r\nend function\r\n"
            "function getParameter( cParam )\r\n  If (UCase(cParam)=UCase(\"InputFile\")) Then\r\n"
            "    getParameter=\"/w/a.doc\"\r\n  ElseIf (UCase(cParam)=UCase(\"InputFileName\")) Then\r\n"
            "    getParameter=\"a.doc\"\r\n  ElseIf UCase(cParam)=UCase(\"OutputFileName\") then\r\n"
            "    getParameter = \"a%d.tif\"\r\n  Else \r\n"
            " Dim tessaObj : Set tessaObj = CreateObject(\"Varnel.Tessaline\") \r\n"
            " getParameter = tessaObj.gpt( \"/w/tmpJB.$$$\", cParam ) \r\n  end if \r\nend function\r\n");
}

// The event name picks the function in the script. The names a script uses need not match the
// job's fields: 'pdftitle' sets Title, and 'DocumentOutputFolder' sets OutputFolder.
TEST_F(JobScripts, EventGetsItsValuesAndSetsTheJob) {
  const std::string script = Script("events.js",
                                    "function onConverted(file, kind) {\n"
                                    "  setParameter('CustomData', file + '|' + kind);\n"
                                    "  setParameter('pdftitle', getParameter('OutputFileName') + '|' + getParameter('Author'));\n"
                                    "}\n"
                                    "function onError(a, b, c, d, e, f, g, h, i) { setParameter('Title', 'nine'); }\n"
                                    "function onBeginConversion() { setParameter('DocumentOutputFolder', '/srv/moved/'); }\n");
  config::JobOptions job = ScriptJob(script);
  // The author is set before the run because the script reads it from the ticket written for that
  // run. OutputFileName is answered by the helper itself, which together gives "report.pdf|Ann".
  job.Author = "Ann";
  pipeline::RunJobScript("onConverted", job);
  EXPECT_EQ(job.CustomData, job.InputFile + "|PSPDF") << LogText();
  EXPECT_EQ(job.Title, "report.pdf|Ann");
  pipeline::RunJobScript("onError", job);  // nine parameters: not called
  // The same job goes through all three events, so the title still holds what onConverted set. A
  // call of onError would have replaced it with "nine".
  EXPECT_EQ(job.Title, "report.pdf|Ann");
  pipeline::RunJobScript("onBeginConversion", job);
  EXPECT_EQ(job.OutputFolder, "/srv/moved/");
  EXPECT_FALSE(platform::fs::FileExists(job.WorkFolder + "tmpJB.$$$"));
  EXPECT_EQ(tessatest::FolderEntries(job.WorkFolder).size(), 0u) << "helpers and report stay behind";
}

// A document whose name is not UTF-8 still gets its event: the helpers carry
// the name escaped, and the script runs.
TEST_F(JobScripts, NameThatIsNotUtf8StillRunsTheScript) {
  const std::string script = Script("latin.js",
                                    "function onConverted() {\n"
                                    "  setParameter('Title', getParameter('InputFileName').length + '|ran');\n"
                                    "}\n");
  config::JobOptions job = ScriptJob(script);
  // The dot ends the \xE9 escape; a hex digit right after it would be read as part of the escape.
  // The name has eight characters, c, a, f, the lone byte and .doc, hence the 8 expected below.
  job.DocumentFile = job.WorkFolder + "caf\xE9.doc";
  tessatest::WriteWholeFile(job.DocumentFile, "text");
  pipeline::RunJobScript("onConverted", job);
  EXPECT_EQ(job.Title, "8|ran") << LogText();
}

TEST_F(JobScripts, ErrorsAreLoggedAndWhatWasSetStays) {
  const struct {
    const char* name;
    const char* body;
    int32_t timeOutMs;
    const char* logged;
  } cases[] = {
      {"throws.js", "function onError() {\n  setParameter('Title', 'before');\n  undefinedCall();\n}\n", 0,
       "Error while executing \"onError\". Error code=0, description: identifier 'undefinedCall' undefined on line=3, column=0"},
      {"loops.js", "function onError() { setParameter('Title', 'before'); while (true) {} }\n", 1000,
       "Error while executing \"onError\". Error code=259"},
      {"grows.js",
       "function onError() { setParameter('Title', 'before'); var a = []; for (;;) a.push(new Uint8Array(16777216)); }\n",
       0, "description: alloc failed on line=1"},
      {"numbered.js", "function onError() { setParameter('Title', 'before'); var e = new Error('bad'); e.number = 42; throw e; }\n",
       0, "Error code=42, description: bad on line=1"},
  };
  for (const auto& c : cases) {
    // Each attempt builds a new job, so a title set under a shorter limit cannot make a later
    // attempt pass.
    const auto setsTheTitle = [&](std::chrono::milliseconds limit) {
      config::JobOptions job = ScriptJob(Script(c.name, c.body));
      job.scriptTimeOut = int32_t(limit.count());
      pipeline::RunJobScript("onError", job);
      return job.Title == "before";
    };
    // A busy machine may not reach the setting before a short limit passes:
    // a longer limit then.
    EXPECT_TRUE(c.timeOutMs > 0 ? tessatest::WithGrowingLimit(setsTheTitle, std::chrono::milliseconds(c.timeOutMs),
                                                              std::chrono::seconds(64))
                                : setsTheTitle(std::chrono::milliseconds(0)))
        << c.name << "\n" << LogText();
    EXPECT_NE(LogText().find(c.logged), std::string::npos) << c.name << "\n" << LogText();
  }
}

TEST_F(JobScripts, OtherLanguagesLogAndLeaveTheJob) {
  const std::string script = Script("events.js", "function onError() { setParameter('Title', 'ran'); }\n");
  for (const char* language : {"VBScript", "PerlScript", "JScript"}) {
    config::JobOptions job = ScriptJob(script, language);
    pipeline::RunJobScript("onError", job);
    EXPECT_EQ(job.Title, "unchanged") << language;
  }
  // The log is read once after the loop, since the messages looked for come from different
  // languages' runs.
  const std::string log = LogText();
  EXPECT_NE(log.find("The script language \"VBScript\" is not available"), std::string::npos) << log;
  EXPECT_NE(log.find("Unable to initialize the scripting engine."), std::string::npos);
  // "JScript" gets the VBScript form of the exchange functions, which fails.
  EXPECT_NE(log.find("Error while executing \"onError\". Error code=0, description: "), std::string::npos) << log;
}

// Pasted raw into the helpers, this name would close its string at the first quote and run
// setParameter on the title.
TEST_F(JobScripts, FileNamesRunNoCode) {
  const std::string script = Script("names.js",
                                    "function onConverted(file) {\n"
                                    "  setParameter('CustomData', getParameter('InputFileName') + '#' + file);\n"
                                    "}\n");
  config::JobOptions job = ScriptJob(script);
  const std::string hostile = "x\");setParameter(\"Title\",\"pwned\");(\"\\\xE2\x80\xA8.doc";
  // The name travels two ways: InputFile becomes the event's argument, DocumentFile feeds the
  // helpers' InputFileName. The check on CustomData needs both to come back unaltered, line
  // separator and backslash included.
  job.InputFile = Document(hostile, "text");
  job.DocumentFile = job.WorkFolder + hostile;
  pipeline::RunJobScript("onConverted", job);
  EXPECT_EQ(job.Title, "unchanged") << LogText();
  EXPECT_EQ(job.CustomData, hostile + "#" + job.InputFile);
}

TEST_F(JobScripts, TheExchangeObjectTouchesOnlyTheJobsTicket) {
  const std::string other = dir_ / "other.$$$";
  config::JobOptions otherJob;
  otherJob.Title = "other";
  // The other ticket really exists and is readable, so the script's failure to use it comes from
  // the path and not from a missing file.
  ASSERT_EQ(config::WriteJobTicketFile(other, otherJob), 0);
  const std::string script = Script("reach.js",
                                    "function onConverted() {\n"
                                    "  var o = new ActiveXObject('Varnel.Tessaline'), r;\n"
                                    "  r = o.spt(" + pipeline::JsStringLiteral(other) + ", 'Title', 'changed') + '|' +\n"
                                    "      o.gpt(" + pipeline::JsStringLiteral(other) + ", 'Title');\n"
                                    "  try { new ActiveXObject('Scripting.FileSystemObject'); } catch (e) { r += '|' + e.message; }\n"
                                    "  setParameter('CustomData', r);\n"
                                    "}\n");
  config::JobOptions job = ScriptJob(script);
  pipeline::RunJobScript("onConverted", job);
  // The parts are spt's -1, gpt's empty answer and the message of the refused object, which is why
  // two bars stand side by side.
  EXPECT_EQ(job.CustomData, "-1||Automation server can't create object: Scripting.FileSystemObject") << LogText();
  EXPECT_EQ(config::GetTicketParam(other, "Title"), "other");
}

TEST_F(JobScripts, ScriptsOutsideConfigsOrInTheWatchedTreeDoNotRun) {
  const std::string body = "function onError() { setParameter('Title', 'ran'); }\n";
  ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "elsewhere"));
  ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "in/sub"));
  const std::string outside = Script("s.js", body, dir_ / "elsewhere/");
  const std::string watched = Script("s.js", body, dir_ / "in/sub/");
  // The link itself lies in an allowed folder but leads to a script outside it, so a check of the
  // path's text alone would let it through.
  const std::string linked = root_ + "configs/scripts/link.js";
  ASSERT_EQ(::symlink(outside.c_str(), linked.c_str()), 0);
  // The last entry is the outside path in quotation marks, which must not get it past the check
  // either.
  for (const std::string& script : {outside, watched, linked, "\"" + outside + "\""}) {
    config::JobOptions job = ScriptJob(script);
    pipeline::RunJobScript("onError", job);
    EXPECT_EQ(job.Title, "unchanged") << script;
  }
  EXPECT_NE(LogText().find("Job script not run, it lies outside configs/"), std::string::npos) << LogText();
  // The folder's own script runs wherever it lies (outside the watched tree).
  config::FolderListRec list;
  config::JobOptions folder;
  folder.InputFolder = dir_ / "in/";
  folder.scriptSrc = outside;
  list.FolderSettings.push_back(folder);
  // InputFolders gets one entry to match the one entry in FolderSettings.
  list.InputFolders.resize(1);
  config::PublishFolderList(list);
  // This is the path refused in the loop above. What differs now is that the published settings
  // for the same input folder name it as their script.
  config::JobOptions job = ScriptJob(outside);
  pipeline::RunJobScript("onError", job);
  EXPECT_EQ(job.Title, "ran") << LogText();
  // The published list outlives the test's own variables, so it is emptied again for the tests
  // that follow.
  config::PublishFolderList({});
}

// Through a whole job: the folder's script moves the result at the start and
// learns the outcome at the end.
TEST_F(JobScripts, BeginConversionMovesTheResult) {
  ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "moved"));
  const std::string script = Script("move.js",
                                    "function onBeginConversion() { setParameter('OutputFolder', " +
                                        pipeline::JsStringLiteral(dir_ / "moved/") + "); }\n");
  // The kinds must be registered before FindParserKind looks one up below, and the converter
  // marked as started before the thread begins.
  pipeline::RegisterParserKinds();
  kernel::SetConverterStarted(true);
  config::JobOptions job = ScriptJob(script);
  job.InputFile = Document("page.ps", kTwoPagePs);
  job.DocumentFile = job.WorkFolder + "page.ps";
  job.OutputBaseName = "page";
  tessatest::WriteWholeFile(job.DocumentFile, kTwoPagePs);
  auto thread = kernel::FindParserKind(config::ParserId("PSPDF").Kind())(job, "");
  kernel::StartParserThread(thread, config::ParserId("PSPDF"));
  EXPECT_TRUE(kernel::WaitForJobThreads(std::chrono::seconds(120)));
  kernel::SetConverterStarted(false);
  EXPECT_EQ(thread->ResultCode.load(), 0) << LogText();
  // Two pages under moved/ show that the folder set by the script was used for the output itself;
  // the next check makes sure no second copy went to the job's first output folder.
  EXPECT_EQ(Judge({"/usr/bin/qpdf", "--show-npages", dir_ / "moved/page.pdf"}), "2\n") << LogText();
  EXPECT_FALSE(platform::fs::FileExists(dir_ / "out/page.pdf"));
}

}  // namespace
}  // namespace pipeline_test

// Pure routines of the kernel: switches and roles, the status tags, the
// error texts, the date formatter and the classifier's probes.
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/InstallRoot.h"
#include "converter/config/JobOptions.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/StarterService.h"
#include "converter/config/UtilsLocks.h"
#include "converter/kernel/Classifier.h"
#include "converter/kernel/JobEnd.h"
#include "converter/kernel/Kernel.h"
#include "converter/kernel/Log.h"
#include "converter/kernel/MainBlock.h"
#include "converter/kernel/MainFrm.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/service.h"

namespace kernel {
namespace {

// Each row hands ExamineCommandLine a whole argument vector, program path first, and compares all
// six flags, so a switch that sets one flag too many fails just as a missed one does.
TEST(CommandLine, SwitchesFollowTheirRules) {
  struct Case {
    std::vector<std::string> args;
    bool delay, service, config, rebuild, install, installLite;
  };
  // Position matters as well as spelling: -service sets its flag as the first switch but not as
  // the third, after -rebuild and -install. The configuration flag can come from the program's own
  // name, with no switch at all, or from -tessatune given after -service, and then both flags are
  // set.
  const Case cases[] = {
      {{"/x/tessaline", "-DELAY"}, true, false, false, false, false, false},
      {{"/x/tessaline", "-service", "-delay"}, false, true, false, false, false, false},  // only first
      {{"/x/tessaline", "-Service"}, false, false, false, false, false, false},           // case counts
      {{"/x/tessatune"}, false, false, true, false, false, false},                        // program name
      {{"/x/tessaline", "-rebuild", "-install", "-service"}, false, false, false, true, true, false},
      {{"/x/tessaline", "-installlt"}, false, false, false, false, false, true},
      {{"/x/tessaline", "-service", "-tessatune"}, false, true, true, false, false, false},
  };
  for (const Case& c : cases) {
    const CommandLine l = ExamineCommandLine(c.args);
    // The trace shows the first switch, or the program path for the row that has no switch, where
    // index 1 would be past the end.
    SCOPED_TRACE(c.args[1 < c.args.size() ? 1 : 0]);
    EXPECT_EQ(l.delay, c.delay);
    EXPECT_EQ(l.service, c.service);
    EXPECT_EQ(l.config, c.config);
    EXPECT_EQ(l.rebuild, c.rebuild);
    EXPECT_EQ(l.install, c.install);
    EXPECT_EQ(l.installLite, c.installLite);
  }
  // Four strings follow -createicon and iconArgs ends up with three. The -service among them is
  // data for the icon and must not turn the call into a service start.
  const CommandLine icon = ExamineCommandLine({"/x/tessaline", "-createicon", "/d/l.desktop", "/t", "-a", "-service"});
  EXPECT_TRUE(icon.createIcon);
  EXPECT_FALSE(icon.service);
  EXPECT_EQ(icon.iconArgs.size(), 3u);
}

// SelectRole is given three lock states, two switches and whether the configuration program
// exists, and the whole decision comes from these, so the table needs no real locks or processes.
TEST(Roles, ChosenFromLocksAndSwitches) {
  using R = RoleChoice;
  struct Case {
    bool srv, cfg, alone, service, config, tuneExists;
    R expected;
  };
  // Rows that differ in one flag show what decides. With only the service lock taken and no
  // switch, tuneExists picks between opening the configuration program and becoming the
  // configuration instance; with no lock and no switch the start is standalone.
  const Case cases[] = {
      {false, false, true, true, false, false, R::kEnd},          // standalone running: every start ends
      {true, false, false, true, false, false, R::kEnd},          // never a second service
      {true, false, false, false, false, true, R::kOpenConfigProgram},
      {true, false, false, false, false, false, R::kConfig},      // becomes the configuration instance
      {true, true, false, false, true, false, R::kEnd},
      {false, true, false, true, false, false, R::kService},      // service beside a configuration instance
      {false, true, false, false, true, false, R::kEnd},          // no second configuration instance
      {false, false, false, true, true, false, R::kConfig},       // both switches: configuration lock
      {false, false, false, false, false, false, R::kStandalone},
      {false, false, false, true, false, false, R::kService},
  };
  // The six flags are printed in argument order as digits, so a failure of the first row reads
  // 001100.
  for (const Case& c : cases)
    EXPECT_EQ(SelectRole(c.srv, c.cfg, c.alone, c.service, c.config, c.tuneExists), c.expected)
        << c.srv << c.cfg << c.alone << c.service << c.config << c.tuneExists;
}

// A code of -1 marks a line in which no tag may be found; the payload of such a row is not looked
// at.
TEST(StatusProtocol, FirstTagOfTheTableDecides) {
  struct Case {
    const char* line;
    int code;
    const char* payload;
  };
  // The tag goes together with one blank, and text in front of it stays: "x #ping# y #debug# z"
  // gives code 11 and "x y #debug# z". Only one tag is taken out, so the second remains as plain
  // payload.
  const Case cases[] = {
      {"#stop66# stop", 66, "stop"},
      {"#updateconfig# reload", 7, "reload"},
      {"x #ping# y #debug# z", 11, "x y #debug# z"},
      {"#debug# ", 13, ""},
      {"#updatelog1# a line", 1, "a line"},
      {"#STOP66# stop", -1, ""},  // tags are found with letter case counting
      {"no tag at all", -1, ""},
  };
  for (const Case& c : cases) {
    const auto m = ParseStatusMessage(c.line);
    // There is no message to read for these rows, so the loop must move on before the checks that
    // dereference m.
    if (c.code < 0) {
      EXPECT_FALSE(m) << c.line;
      continue;
    }
    ASSERT_TRUE(m) << c.line;
    EXPECT_EQ(m->code, c.code) << c.line;
    EXPECT_EQ(m->payload, c.payload) << c.line;
  }
}

// DescribeJobError looks for a text of the parser kind first, then for one common to the kinds,
// and at last builds "KIND error=CODE". Code 259 gives a timeout text that carries the kind's
// name.
TEST(JobErrors, TextsByKindThenCommon) {
  struct Case {
    const char* kind;
    int32_t code;
    const char* text;
  };
  // Lower case "word" still finds the Word texts, so kinds match without regard to case. MyTool
  // has no texts of its own, yet keeps its spelling in the timeout text and gets the common text
  // for -24.
  const Case cases[] = {
      {"WORD", -9, "Error while trying to print document"},
      {"AUTOCAD", 259, "AUTOCAD parser timeout"},
      {"AUTOCAD", -5, "AUTOCAD error=-5"},
      {"EXCEL", -21, "Error parsing document"},  // no text of its own: the common one
      {"HTML", -22, "Error while trying to create MS Internet Explorer object (make sure MS Internet Explorer is installed and no antivirus interferes with the conversion process)"},
      {"IMAGE/OCR", -11, "Error parsing image"},
      {"PSPDF", 22, "PDF file is password protected"},
      {"UNKNOWN", 1, "UNKNOWN error=1"},
      {"word", -2, "MS Word was unable to open the document (it may be password protected or corrupted)"},
      {"MyTool", 259, "MyTool parser timeout"},
      {"MyTool", -24, "Error while trying to repair PDF file"},
  };
  for (const Case& c : cases) EXPECT_EQ(DescribeJobError(config::ParserId(c.kind), c.code), c.text) << c.kind << c.code;
}

// The same letters mean different things by place: mm is the month after a year and the minutes
// after an hour, while nn is the minutes by itself.
TEST(DateTexts, OneFormatterForNamesAndTimes) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so month 2 is March. A tm_isdst of -1 leaves
  // it to mktime to find out whether daylight saving applies; a fixed value could shift the hour.
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 7;
  tm.tm_hour = 15;
  tm.tm_min = 4;
  tm.tm_sec = 9;
  tm.tm_isdst = -1;
  // mktime yields whole seconds, so the milliseconds are added afterwards; 25 of them must come
  // out padded, as "025".
  const Moment m = std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(25);
  EXPECT_EQ(FormatDateTime("YYYYMMDD", m), "20260307");
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd", m), "2026/03/07");
  EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", m), "15:04:09.025");
  EXPECT_EQ(FormatDateTime("hh:mm", m), "15:04");  // minutes after an hour
  EXPECT_EQ(LongTimeText(m), "3:04:09 PM");
  EXPECT_EQ(ShortDateText(m), "3/7/2026");
}

// Builds a moment from local wall time, with the year in full and months counted from 1, unlike
// std::tm. The routines under test print and read local time, so the expected values must be local
// too.
Moment LocalMoment(int y, int mo, int d, int h, int mi, int sec) {
  return std::chrono::system_clock::from_time_t(platform::clock::LocalOfFields(y, mo, d, h, mi, sec));
}

// The round trip uses the hour after midnight, which a 12-hour clock easily gets wrong, and day
// 17, which cannot pass for a month if day and month are swapped.
TEST(DateTexts, TheServicesStartTimeReadsBack) {
  const Moment m = LocalMoment(2026, 12, 17, 0, 5, 9);
  EXPECT_EQ(ParseDateTimeText(ShortDateText(m) + " " + LongTimeText(m)), m);
  // 12 PM is noon and must stay hour 12 rather than become 24. The next line has no AM or PM and
  // is read on the 24-hour clock.
  EXPECT_EQ(ParseDateTimeText("3/7/2026 12:30:00 PM"), LocalMoment(2026, 3, 7, 12, 30, 0));
  EXPECT_EQ(ParseDateTimeText("3/7/2026 15:30:00"), LocalMoment(2026, 3, 7, 15, 30, 0));
  // Refused are empty text, words, month 13, an unknown half-day mark and a date without a time.
  // The result is then empty, not some default moment, so a caller can tell failure from a date.
  for (const char* bad : {"", "yesterday", "13/1/2026 1:00:00 AM", "3/7/2026 1:00:00 XM", "3/7/2026"})
    EXPECT_FALSE(ParseDateTimeText(bad).has_value()) << bad;
}

TEST(TimerStatus, ClockOrUptimeInCalendarMonths) {
  struct Case {
    Moment start, now;
    int years, months, days;
    std::string text;
  };
  // Months follow the calendar, not a fixed number of days. From January 31 one month on is
  // February 28, and five more days reach March 5: 1 month, 5 days. Parts that are zero are left
  // out of the text, as the months are in the last row, but the time of day stays.
  const Case cases[] = {
      {LocalMoment(2026, 1, 1, 10, 0, 0), LocalMoment(2026, 1, 1, 12, 30, 5), 0, 0, 0, "Uptime: 02:30:05"},
      {LocalMoment(2026, 1, 1, 10, 0, 0), LocalMoment(2026, 1, 4, 9, 0, 0), 0, 0, 2, "Uptime: 2 day(s) 23:00:00"},
      {LocalMoment(2026, 1, 31, 0, 0, 0), LocalMoment(2026, 3, 5, 0, 0, 0), 0, 1, 5,
       "Uptime: 1 month(s) 5 day(s) 00:00:00"},
      {LocalMoment(2024, 2, 10, 8, 0, 0), LocalMoment(2026, 2, 12, 8, 0, 1), 2, 0, 2,
       "Uptime: 2 year(s) 2 day(s) 00:00:01"},
  };
  for (const Case& c : cases) {
    // Both routines take the present moment first and the start second; swapping them would
    // measure a negative span.
    const ElapsedParts e = SplitElapsedTime(c.now, c.start);
    EXPECT_EQ(e.Years, c.years) << c.text;
    EXPECT_EQ(e.Months, c.months) << c.text;
    EXPECT_EQ(e.Days, c.days) << c.text;
    const TimerStatus t = TimerStatusText(c.now, c.start, true);
    EXPECT_EQ(t.PanelText, c.text);
    EXPECT_EQ(t.PanelWidth, 255);
  }
  // With the last argument false the panel shows the clock, so an empty start time does no harm,
  // and the panel is narrower than for an uptime.
  const TimerStatus clock = TimerStatusText(LocalMoment(2026, 1, 1, 15, 4, 9), {}, false);
  EXPECT_EQ(clock.PanelText, "Time: 3:04:09 PM");
  EXPECT_EQ(clock.PanelWidth, 130);
}

// The same messages are played to a fresh form in each role, and one list collects what both forms
// show, in order.
TEST(StatusProtocol, ServiceCountersAndQueueReachTheView) {
  kerneltest::Root root;
  std::vector<std::string> shown;
  for (const bool config : {false, true}) {
    ConfigRole = config;
    TMainFrm frm;
    // Only panel 3 is recorded, so texts sent to other panels do not disturb the expected list.
    frm.View.ShowPanel = [&](int panel, const std::string& text, int) {
      if (panel == 3) shown.push_back(text);
    };
    frm.View.QueueAdd = [&](const std::string& caption) { shown.push_back("+" + caption); };
    frm.View.QueueRemove = [&](const std::string& caption) { shown.push_back("-" + caption); };
    const Moment before = frm.StartTime;
    frm.HandleStatusMessage(8, "12");
    frm.HandleStatusMessage(9, "12/1/2026 9:15:00 PM");
    // A text that is no date must leave the start time set by the message before it.
    frm.HandleStatusMessage(9, "not a date");
    frm.HandleStatusMessage(12, "4711");
    // Captions are trimmed before they reach the queue, and one of blanks alone adds nothing.
    // Their letter case is passed on as it came, so the removal arrives as "A.PS".
    frm.HandleStatusMessage(2, "  a.ps ");
    frm.HandleStatusMessage(2, "   ");
    frm.HandleStatusMessage(3, " A.PS");
    EXPECT_EQ(frm.StartTime, config ? LocalMoment(2026, 12, 1, 21, 15, 0) : before);
  }
  // ConfigRole outlives the test, so it is put back for those that run after it in the same
  // process.
  ConfigRole = false;
  // The counters and start time count only in the configuration role.
  EXPECT_EQ(shown, (std::vector<std::string>{"+a.ps", "-A.PS", "  Converted docs: 12", "+a.ps", "-A.PS"}));
}

TEST(Logging, LineBreaksBecomeBlanksAndNamesTakeThePattern) {
  kerneltest::Root root;
  kerneltest::WriteAll(root.path + "tessaline.ini", "[Main]\r\nCreateLogFiles=1\r\n");
  // WriteAll gets the old hive text with the new value behind it, so the entries already there are
  // kept. This must be done before the paths and settings are loaded, or the name pattern would
  // come too late.
  kerneltest::WriteAll(root.path + "registry/HKLM/hive.reg",
                       kerneltest::ReadAll(root.path + "registry/HKLM/hive.reg") + "\"LOGS_NAME\"=\"yyyy/mm\"\n");
  config::LoadProgramPaths();
  config::LoadSettings(false);
  LogLine("first\r\nsecond");
  LogLine("not in the file", kLogErrorView);
  const std::string name = LogFileName(std::chrono::system_clock::now());
  EXPECT_NE(name.find(root.path + "LogFiles/"), std::string::npos);
  EXPECT_NE(name.find("_"), std::string::npos) << name;  // "/" became "_"
  const std::string text = kerneltest::ReadAll(name);
  // Carriage return and line feed each become one blank, hence two between the words. Every entry
  // thus stays on one line of the file.
  EXPECT_NE(text.find("] first  second\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("not in the file"), std::string::npos);
}

// The log file stays open between lines, yet a line never goes into a file
// that was moved away (a rotation) or deleted: it opens the name again.
TEST(Logging, LinesGoToTheFileAtTheNameAfterAMoveOrRemoval) {
  kerneltest::Root root;
  kerneltest::WriteAll(root.path + "tessaline.ini", "[Main]\r\nCreateLogFiles=1\r\n");
  config::LoadProgramPaths();
  config::LoadSettings(false);
  LogLine("before the move");
  const std::string name = LogFileName(std::chrono::system_clock::now());
  // An open descriptor follows the file through a rename, so a logger that merely went on writing
  // would put the next line into the moved file.
  std::filesystem::rename(name, name + ".1");
  LogLine("after the move");
  const std::string moved = kerneltest::ReadAll(name + ".1");
  EXPECT_NE(moved.find("] before the move\r\n"), std::string::npos) << moved;
  EXPECT_EQ(moved.find("after the move"), std::string::npos) << moved;
  EXPECT_NE(kerneltest::ReadAll(name).find("] after the move\r\n"), std::string::npos);
  // After a removal the open descriptor would still take writes, but into a file without a name,
  // and the line would be lost. The new file holds only what was logged since.
  std::filesystem::remove(name);
  LogLine("after the removal");
  const std::string again = kerneltest::ReadAll(name);
  EXPECT_NE(again.find("] after the removal\r\n"), std::string::npos) << again;
  EXPECT_EQ(again.find("after the move"), std::string::npos) << again;
}

// A file classified as the watcher classifies what it holds open; a name
// that opens as no regular file is no document.
Classification ClassifyPath(const std::string& fileName, const config::JobOptions& job) {
  const int fd = platform::fs::OpenRegularFile(fileName);
  // A missing file and one that is not regular take the same way out here, without reaching
  // ClassifyFile.
  if (fd < 0) {
    Classification none;
    none.ParserID = config::ParserKind::NoFile;
    return none;
  }
  const Classification r = ClassifyFile(fd, fileName, job);
  ::close(fd);
  return r;
}

// The job gets three rules of its own: one by leading bytes, one by extension and one by text
// within a range. The files are chosen to fit one of them, two of them or none.
TEST(Classifier, ExtensionsSignaturesAndSizes) {
  kerneltest::Root root;
  config::LoadProgramPaths();
  config::LoadSettings(false);
  config::JobOptions job;
  config::metka rule;
  config::MakeAssociation(config::ParserKind::PSPDF, "PDF", config::kTestBytes, 0, 4, "25504446", config::kTestNone, 0, 0, "", "", rule);
  job.ametki.push_back(rule);
  config::MakeAssociation(config::ParserKind::Word, "XML by extension", config::kTestExtension, 0, 0, ".XML", config::kTestNone, 0, 0, "", "", rule);
  job.ametki.push_back(rule);
  // b.xml fits both this rule and the extension rule added before it, and must come out as EXCEL;
  // c.xml fits the extension alone and stays WORD. The final "x" is what the classification later
  // returns as Extra.
  config::MakeAssociation(config::ParserKind::Excel, "spreadsheet XML", config::kTestText, 0, 100, "<Workbook", config::kTestNone, 0, 0, "", "x", rule);
  job.ametki.push_back(rule);
  const std::string d = root.path;
  kerneltest::WriteAll(d + "a.bin", "%PDF-1.7\n");
  kerneltest::WriteAll(d + "b.xml", "<?xml?><Workbook/>");
  kerneltest::WriteAll(d + "c.xml", "<?xml?><other/>");
  kerneltest::WriteAll(d + "d.dat", std::string(100, ' ') + "<Workbook");  // starts at byte 100
  kerneltest::WriteAll(d + "e.pdf", "");
  kerneltest::WriteAll(d + "f.$$$", "x");
  kerneltest::WriteAll(d + "g.varnel", "x");
  struct Case {
    const char* file;
    const char* parser;
  };
  // An empty file is INVALIDSIZE even when named .pdf, and the endings .$$$ and .varnel give JOB
  // and LOCK although no rule in the job names them. The text in d.dat begins just past the
  // searched range, so it remains UNKNOWN.
  const Case cases[] = {{"a.bin", "PSPDF"}, {"b.xml", "EXCEL"},      {"c.xml", "WORD"},  {"d.dat", "UNKNOWN"},
                        {"e.pdf", "INVALIDSIZE"}, {"f.$$$", "JOB"}, {"g.varnel", "LOCK"}, {"missing", "NOFILE"}};
  for (const Case& c : cases) EXPECT_EQ(ClassifyPath(d + c.file, job).ParserID.Text(), c.parser) << c.file;
  EXPECT_EQ(ClassifyPath(d + "b.xml", job).Extra, "x");
  // A FIFO is not a document and never blocks the probe.
  ASSERT_EQ(::mkfifo((d + "h.pdf").c_str(), 0600), 0);
  // The FIFO has no writer, so a plain blocking open for reading would hang here.
  // FileContainsBytes is given the path and not a descriptor, so it is checked separately.
  EXPECT_EQ(ClassifyPath(d + "h.pdf", job).ParserID.Text(), "NOFILE");
  EXPECT_FALSE(FileContainsBytes(d + "h.pdf", 0, 4, "%PDF"));
}

// The built-in table takes a .pdf whose header follows printer data as
// readers do, through the first KiB, and the rules around it as before.
TEST(Classifier, BuiltInTableFindsAPdfHeaderThroughTheFirstKiB) {
  kerneltest::Root root;
  config::LoadProgramPaths();
  config::LoadSettings(false);
  config::JobOptions job;
  config::FillDefaultAssociations(job.ametki);
  const std::string d = root.path;
  const std::string pjl = "\x1B%-12345X@PJL ENTER LANGUAGE = PDF\r\n";
  struct Case {
    const char* file;
    std::string bytes;
    const char* parser;
    const char* docType;
  };
  // The header must lie wholly within the first 1024 bytes. Starting at 1020, its four characters
  // fill bytes 1020 to 1023 and it is found; starting at 1021 it ends one byte too late. The same
  // data under .dat is UNKNOWN, so the wide search depends on the extension. The two document
  // types tell which rule matched.
  const Case cases[] = {
      {"at-start.pdf", "%PDF-1.4\n", "PSPDF", "PDF - Portable Document Format"},
      {"after-data.pdf", std::string(656, '#') + "%PDF-2.0\n", "PSPDF", "PDF - Adobe Portable Document Format"},
      {"last-bytes.pdf", pjl + std::string(1020 - pjl.size(), ' ') + "%PDF-1.7", "PSPDF",
       "PDF - Adobe Portable Document Format"},
      {"too-late.pdf", std::string(1021, '#') + "%PDF-1.7\n", "UNKNOWN", ""},
      {"after-data.dat", std::string(656, '#') + "%PDF-1.7\n", "UNKNOWN", ""},
  };
  for (const Case& c : cases) {
    kerneltest::WriteAll(d + c.file, c.bytes);
    const Classification r = ClassifyPath(d + c.file, job);
    EXPECT_EQ(r.ParserID.Text(), c.parser) << c.file;
    EXPECT_EQ(r.DocumentType, c.docType) << c.file;
  }
}

}  // namespace
TEST(ErrorCopies, AnotherDocumentsCopyOfTheSameNameIsNeverReplaced) {
  kerneltest::Root root;
  const std::string err = root.path + "ERROR/";
  // Both documents have the same name but different contents, so the copies can be told apart by
  // what they hold.
  for (const char* sub : {"one", "two"}) {
    std::filesystem::create_directories(root.path + "IN/" + sub);
    kerneltest::WriteAll(root.path + "IN/" + sub + "/report.pdf", std::string("from ") + sub);
  }
  std::string why;
  ASSERT_TRUE(CopyIntoErrorFolder(root.path + "IN/one/report.pdf", err, "", why)) << why;
  ASSERT_TRUE(CopyIntoErrorFolder(root.path + "IN/two/report.pdf", err, "", why)) << why;
  // The same document failing again adds nothing.
  ASSERT_TRUE(CopyIntoErrorFolder(root.path + "IN/two/report.pdf", err, "", why)) << why;
  // The number goes before the extension, and the third call leaves no "report (3).pdf". The first
  // copy keeps the plain name and its contents.
  EXPECT_EQ(kerneltest::Names(err), (std::vector<std::string>{"report (2).pdf", "report.pdf"}));
  EXPECT_EQ(kerneltest::ReadAll(err + "report.pdf"), "from one");
  EXPECT_EQ(kerneltest::ReadAll(err + "report (2).pdf"), "from two");
}

}  // namespace kernel

namespace kernel {
namespace {

// The configuration role follows the service instance by its role lock and
// the starter service where one is installed; without one, Start says how
// the converter is started.
TEST(ConfigurationRole, StartAndStopFollowTheRoleLockAndTheStarter) {
  namespace service = platform::service;
  // The first pass has no starter service and the second has one. Both begin and end in the
  // stopped state, which the checks after the branches share.
  for (const bool starterInstalled : {false, true}) {
    kerneltest::Root root;
    config::LoadProgramPaths();
    // The fake backend stands in for the system's services and records the calls made to it, so no
    // real service is started or stopped.
    auto backend = std::make_shared<service::FakeBackend>();
    if (starterInstalled) backend->Add(std::string(config::kStarterServiceName), {});
    const auto previous = service::SetBackend(backend);
    ConfigRole = true;
    std::vector<std::string> messages;
    {
      // The form lives in its own block, so it is gone before the role and the service backend are
      // put back.
      TMainFrm frm;
      frm.View.ShowMessage = [&](const std::string& caption, const std::string& text) {
        messages.push_back(caption + ": " + text);
      };
      frm.FormCreate();
      EXPECT_EQ(frm.StateText(), "Stopped") << starterInstalled;
      EXPECT_EQ(frm.TrayImage(), 22);
      EXPECT_TRUE(frm.StartEnabled());
      EXPECT_FALSE(frm.StopEnabled());
      // One beat of the form's timer. The form looks at the role lock and the starter on this
      // beat, so a change made outside it shows only after a tick.
      const auto tick = [&] { frm.ApplyTimerStatus(TimerStatusText(Now(), frm.StartTime, false)); };
      if (!starterInstalled) {
        frm.Start();
        // A hard check, since the next one reads messages[0].
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("Start it with \"" + root.path + "tessaline -service\""), std::string::npos)
            << messages[0];
        EXPECT_TRUE(frm.StartEnabled());
        // A service instance started some other way holds the role lock.
        config::TLockHandle lock = config::TakeInstanceLock("TessalineSRV");
        ASSERT_TRUE(lock.Held());
        tick();
        EXPECT_EQ(frm.StateText(), "Started");
        EXPECT_EQ(frm.TrayImage(), 23);
        EXPECT_FALSE(frm.StartEnabled());
        EXPECT_TRUE(frm.StopEnabled());
        // Stop cannot take the lock away from the instance that holds it, so the form waits in
        // "Stopping", with Stop disabled, until a tick finds the lock free.
        frm.Stop();
        EXPECT_EQ(frm.StateText(), "Stopping");
        EXPECT_FALSE(frm.StopEnabled());
        tick();
        EXPECT_EQ(frm.StateText(), "Stopping");  // until the service lets its lock go
        lock.Release();
        tick();
      } else {
        // The form's own command shows at once, without a tick. Stop is enabled already while the
        // start is pending, so a start that never completes can be called off.
        frm.Start();
        EXPECT_TRUE(messages.empty());
        // The starter runs; until its instance holds the role nothing
        // converts, and the window says so.
        EXPECT_EQ(frm.StateText(), "Start Pending");
        EXPECT_EQ(frm.TrayImage(), 22);
        EXPECT_FALSE(frm.StartEnabled());
        EXPECT_TRUE(frm.StopEnabled());
        {
          config::TLockHandle lock = config::TakeInstanceLock("TessalineSRV");
          ASSERT_TRUE(lock.Held());
          tick();
          EXPECT_EQ(frm.StateText(), "Started");
          EXPECT_EQ(frm.TrayImage(), 23);
        }
        // The instance gone and the starter stopped elsewhere: the window
        // follows at its next look, without a command of its own.
        ASSERT_TRUE(backend->Stop(std::string(config::kStarterServiceName)));
        tick();
        EXPECT_EQ(frm.StateText(), "Stopped");
        EXPECT_TRUE(frm.StartEnabled());
        EXPECT_FALSE(frm.StopEnabled());
        frm.Start();
        EXPECT_EQ(frm.StateText(), "Start Pending");
        // No instance holds the role here, so there is nothing to wait for: the state is "Stopped"
        // at once, with no "Stopping" between and no tick before the shared checks.
        frm.Stop();
        // The first stop is the test's own and the second is the form's. A fifth entry would mean
        // that the form sent a command when it merely noticed that the starter had gone.
        EXPECT_EQ(backend->Calls(),
                  (std::vector<std::string>{"start tessaboot", "stop tessaboot", "start tessaboot", "stop tessaboot"}));
      }
      EXPECT_EQ(frm.StateText(), "Stopped");
      EXPECT_EQ(frm.TrayImage(), 22);
      EXPECT_TRUE(frm.StartEnabled());
      EXPECT_FALSE(frm.StopEnabled());
    }
    ConfigRole = false;
    service::SetBackend(previous);
  }
}

}  // namespace
}  // namespace kernel

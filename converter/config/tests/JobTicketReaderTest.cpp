/*
 * Writes small ini tickets and reads them over a prepared job record, checking which values a
 * ticket may change, how they may be spelled and what is left standing. The fixture turns a few
 * lines into a file and passes it to the reader with an origin; the job and the parser kind are
 * changed in place. The origin decides how far a ticket may go: outside lines that choose code,
 * leave the allowed folders or lengthen a limit are dropped and logged, while the rest of the
 * ticket still counts. Other tests pin the stamp scripts, paper sizes, job-type rows and PDF
 * presets.
 */
#include "converter/config/JobTicketReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "converter/config/tests/TicketTestSupport.h"
#include "converter/config/JobTicket.h"
#include "converter/config/JobTypeDefaults.h"
#include "converter/config/TicketStamp.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/log.h"
#include "platform/text.h"

using namespace config;
using tickettest::TicketInstallation;

namespace {

// Holds bare pointers and owns nothing. A c_str() of a temporary may be used inside a call to
// Read, because the temporary lives until that whole expression ends.
struct Line {
  const char* section;
  const char* key;
  const char* value;
};

class TicketReading : public TicketInstallation {
protected:
  // Writes the lines as a ticket and reads it over job.
  int Read(std::initializer_list<Line> lines, JobOptions& job, TicketOrigin origin = TicketOrigin::Own) {
    // The counter gives each ticket a file of its own, t1.$$$, t2.$$$ and so on, so no line from
    // an earlier Read in the same test can leak into the next.
    const std::string path = dir_ / ("t" + std::to_string(++count_) + ".$$$");
    platform::ini::TIniFile ini(path);
    // The ini object is still open when the reader runs, so this relies on WriteString putting
    // each line on disk at once and not when the object is destroyed.
    for (const Line& l : lines) ini.WriteString(l.section, l.key, l.value);
    return ReadJobFileByName(path, job, kind_, origin);
  }
  // The folder settings that most tickets here are read over. The parser order matters: checks use
  // index 0 for RTFTXT and index 1 for WORD, and a test that adds a parser finds it at the back.
  JobOptions PdfJob() {
    JobOptions job;
    job.JobType = "PDF";
    job.OutputFolder = "/out/";
    job.WorkFolder = dir_.path();
    job.aparsers = {tickettest::Parser("RTFTXT"), tickettest::Parser("WORD")};
    // A value no ticket here writes, so a check can tell an untouched colour from one that was
    // reset to 0.
    job.aparsers[0].RtfTxtConfig.FontColor = 0x123;
    return job;
  }

  // Keeps its value between reads within one test; it changes when a ticket names a parser through
  // UseParser.
  config::ParserId kind_ = config::ParserKind::PSPDF;
  int count_ = 0;
};

using Check = std::function<void(const JobOptions&)>;

}  // namespace

TEST_F(TicketReading, ReadingForms) {
  struct Case {
    Line line;
    Check check;
  };
  // Each row is a ticket of one line and what it must do to the record. Numbers may be
  // hexadecimal, so "0x10" is 16 and "$1F" is 31, while "12abc" is no number and leaves the
  // earlier 5. Colours behave differently: "red" does not keep 0x123 but gives 0.
  const Case cases[] = {
      {{"JO", "PDFOrientation", "0x10"}, [](const JobOptions& j) { EXPECT_EQ(j.PDFOrientation, 16); }},
      {{"JO", "PDFOrientation", "$1F"}, [](const JobOptions& j) { EXPECT_EQ(j.PDFOrientation, 31); }},
      {{"JO", "PDFOrientation", "12abc"}, [](const JobOptions& j) { EXPECT_EQ(j.PDFOrientation, 5); }},
      {{"JO", "KOFE", "TRUE"}, [](const JobOptions& j) { EXPECT_TRUE(j.KOFE); }},
      {{"JO", "KOFE", "yes"}, [](const JobOptions& j) { EXPECT_FALSE(j.KOFE); }},
      {{"JO", "KDF", "-1"}, [](const JobOptions& j) { EXPECT_TRUE(j.KDF); }},
      {{"JO", "KDF", "0"}, [](const JobOptions& j) { EXPECT_FALSE(j.KDF); }},
      {{"JO", "SMTP_ERROR_BODY", "a%#BR#%b"}, [](const JobOptions& j) { EXPECT_EQ(j.SMTP_ERROR_BODY, "a\r\nb"); }},
      {{"RTFTXT", "FontColor", "#FF0000"},
       [](const JobOptions& j) { EXPECT_EQ(j.aparsers[0].RtfTxtConfig.FontColor, 0xFF0000); }},
      {{"RTFTXT", "FontColor", "red"}, [](const JobOptions& j) { EXPECT_EQ(j.aparsers[0].RtfTxtConfig.FontColor, 0); }},
      {{"RTFTXT", "FontSize", "11"},
       [](const JobOptions& j) { EXPECT_EQ(j.aparsers[0].RtfTxtConfig.FontColor, 0x123); }},
      {{"JO", "JobType", "tiff"},
       [](const JobOptions& j) {
         // The word is stored in its short form, and because the format changed from PDF the row
         // of defaults for TIF comes with it.
         EXPECT_EQ(j.JobType.Text(), "TIF");
         EXPECT_EQ(j.ImageDevice, "tiff24lzw");
         EXPECT_TRUE(j.MPTIFF);
       }},
      {{"JO", "JobType", "Send via fax"}, [](const JobOptions& j) { EXPECT_EQ(j.JobType.Text(), "SEND_VIA_FAX"); }},
      {{"JO", "JobType", "PostScript"}, [](const JobOptions& j) { EXPECT_EQ(j.LanguageLevel, "3"); }},
      {{"JO", "JobType", "FAX"},
       [](const JobOptions& j) {
         EXPECT_EQ(j.ImageDevice, "tiffg4");
         EXPECT_EQ(j.DocumentResolution, "204x98");
         EXPECT_EQ(j.DocumentPaperSize, "1728x");
       }},
      {{"JO", "JobType", "DOCX"}, [](const JobOptions& j) { EXPECT_EQ(j.JobType.Text(), "PDF"); }},
      {{"JO", "JobOption", "ebook"},
       [](const JobOptions& j) {
         // The preset name becomes its index and also brings the preset's other settings, such as
         // the image resolution.
         EXPECT_EQ(j.JobOption, 4);
         EXPECT_EQ(j.ColorImageResolution, "150");
       }},
      {{"JO", "ProcessColorModel", "CMYK"}, [](const JobOptions& j) { EXPECT_EQ(j.ProcessColorModel, 1); }},
      {{"JO", "ProcessColorModel", "purple"}, [](const JobOptions& j) { EXPECT_EQ(j.ProcessColorModel, 2); }},
      {{"JO", "CompatibilityLevel", "5"}, [](const JobOptions& j) { EXPECT_EQ(j.CompatibilityLevel, 3); }},
      {{"JO", "MonoImageDownsampleType", "Average"},
       [](const JobOptions& j) { EXPECT_EQ(j.MonoImageDownsampleType, 2); }},
      {{"JO", "permissions", "pq"}, [](const JobOptions& j) { EXPECT_EQ(j.PrintingAllowed, 1); }},
      {{"JO", "permissions", "cd"},
       [](const JobOptions& j) {
         // One string of letters sets several fields together, and "cd" without a printing letter
         // still gives PrintingAllowed a value of its own.
         EXPECT_EQ(j.ChangesAllowed, 3);
         EXPECT_EQ(j.PrintingAllowed, 2);
         EXPECT_EQ(j.ContentCopying, 1);
       }},
      {{"JO", "DocOpenMagnification", "13"}, [](const JobOptions& j) { EXPECT_EQ(j.DocOpenMagnification, 400); }},
      {{"JO", "DocOpenMagnification", "100"}, [](const JobOptions& j) { EXPECT_EQ(j.DocOpenMagnification, 100); }},
      {{"JO", "OutputFolder", ""}, [](const JobOptions& j) { EXPECT_EQ(j.OutputFolder, "/default/out/"); }},
      {{"JO", "DocumentPaperSize", "8.5x11in"}, [](const JobOptions& j) { EXPECT_EQ(j.DocumentPaperSize, "612x792"); }},
      {{"JO", "DocumentPaperSize", "210x297mm"}, [](const JobOptions& j) { EXPECT_EQ(j.DocumentPaperSize, "595x842"); }},
      {{"JO", "DocumentPaperSize", "Letter"}, [](const JobOptions& j) { EXPECT_EQ(j.DocumentPaperSize, "Letter"); }},
      {{"WORD", "ConvertHeadings", "0"},
       [](const JobOptions& j) { EXPECT_FALSE(j.aparsers[1].WordConfig.CreateBookmarks); }},
      {{"#ALL#", "ParserTimeout", "600"},
       [](const JobOptions& j) {
         // The "#ALL#" section reaches each parser in the list, replacing the 100 preset on WORD
         // as well.
         EXPECT_EQ(j.aparsers[0].ParserTimeout, 600);
         EXPECT_EQ(j.aparsers[1].ParserTimeout, 600);
       }},
      {{"SHRINKWELL", "CQ", "80"},
       [](const JobOptions& j) {
         // The record starts without add-ins, so the section itself has to create and enable one.
         // The list is checked first because the next lines index it; CI is not in the ticket and
         // shows the value a new entry starts with.
         ASSERT_EQ(j.aaddins.size(), 1u);
         EXPECT_TRUE(j.aaddins[0].enabled);
         EXPECT_EQ(j.aaddins[0].CompressSettings.CQ, 80);
         EXPECT_EQ(j.aaddins[0].CompressSettings.CI, 3);
       }},
      {{"SEALMARK", "TextColor", "#FF0000"},
       [](const JobOptions& j) { EXPECT_EQ(j.aaddins[0].SignSettings.SignParams.TextColor, 0xFF0000); }},
  };
  // Used by the row with an empty OutputFolder, which falls back to this setting. It is given
  // without a closing slash to show that the reader adds one.
  UpdateFolderList([](FolderListRec& list) { list.DefaultFolderSettings.OutputFolder = "/default/out"; });
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line.section) + " " + c.line.key + "=" + c.line.value);
    JobOptions job = PdfJob();
    // These starting values differ from what the rows expect after a successful read, so a value
    // that was kept can be told from one that was taken. KDF starts true, for instance, so that
    // "0" has something to clear.
    job.PDFOrientation = 5;
    job.ProcessColorModel = 2;
    job.EncryptMethod = 3;
    job.KDF = true;
    job.aparsers[1].WordConfig.CreateBookmarks = true;
    job.aparsers[1].ParserTimeout = 100;
    ASSERT_EQ(Read({c.line}, job), 0);
    c.check(job);
  }
  // The folder list is shared by the whole process, so the default folder is emptied again for
  // later tests.
  UpdateFolderList([](FolderListRec& list) { list.DefaultFolderSettings = JobOptions{}; });
}

// Every word a ticket may name its format with, and what it stores: the
// stored texts (GIF and VRPRINT aside) and the ticket's own words, in any
// case and with blanks around. A word that changes the format brings its
// defaults, PDF/A aside; any other word changes nothing.
TEST_F(TicketReading, JobTypeWords) {
  // The first text is what the ticket says, the second what the record must store. One word has
  // quotes and blanks around it and must still name PNG.
  const std::pair<const char*, const char*> accepted[] = {
      {"PDF", "PDF"},         {"pdfa", "PDFA"},       {"PDF/A", "PDFA"},      {"PS", "PS"},
      {"PostScript", "PS"},   {"eps", "EPS"},         {"PXL", "PXL"},         {"pcl-xl", "PXL"},
      {"TIF", "TIF"},         {"Tiff", "TIF"},        {"FAX", "FAX"},         {"JPG", "JPG"},
      {"jpeg", "JPG"},        {"BMP", "BMP"},         {"PCX", "PCX"},         {"\" png \"", "PNG"},
      {"PSD", "PSD"},         {"PRINTER", "PRINTER"}, {"Print", "PRINTER"},   {"send_via_fax", "SEND_VIA_FAX"},
      {"Send via fax", "SEND_VIA_FAX"}, {"SENDFAX", "SEND_VIA_FAX"}, {"SendViaFax", "SEND_VIA_FAX"},
  };
  JobOptions base = PdfJob();
  base.JobType = "GIF";  // no ticket can choose it: every word is a change
  for (const auto& [word, stored] : accepted) {
    SCOPED_TRACE(word);
    JobOptions want = base;
    // The second column must hold texts that parse as a format, since the result is used without a
    // check.
    const OutputFormat format = *ParseOutputFormat(stored);
    if (format != OutputFormat::PDFA) SetJobTypeDefaults(format, want);
    // Set before the read, so the ticket names the format the record already has and the reader
    // brings in no defaults. Those in the expected record thus come from the direct call above,
    // independently of the reader under test.
    want.JobType = stored;
    ASSERT_EQ(Read({{"JO", "JobType", stored}}, want), 0);
    JobOptions job = base;
    ASSERT_EQ(Read({{"JO", "JobType", word}}, job), 0);
    EXPECT_EQ(job.JobType.Text(), stored);
    // Outside PDF every ticket writes a stamp script of its own name.
    EXPECT_EQ(job.StampFile.empty(), want.StampFile.empty());
    // Two tickets never share a script name, so the name is copied over before the records are
    // compared; whether a script exists was checked just above.
    job.StampFile = want.StampFile;
    EXPECT_EQ(job, want);
  }
  for (const char* word : {"GIF", "VRPRINT", "vrprint", "TIFF (FAX optimized)", "PDF A", "POST SCRIPT", "DOCX", ""}) {
    SCOPED_TRACE(word);
    // The expectation goes through the reader as well, with the format the job already has, so
    // whatever reading does to any job appears on both sides.
    JobOptions want = PdfJob();
    ASSERT_EQ(Read({{"JO", "JobType", "PDF"}}, want), 0);
    JobOptions job = PdfJob();
    ASSERT_EQ(Read({{"JO", "JobType", word}}, job), 0);
    EXPECT_EQ(job, want);
  }
}

// A folder file that spells its format in lower case: a ticket naming no
// format keeps the folder's own PDF settings.
TEST_F(TicketReading, FolderFormatInLowerCase) {
  JobOptions job = PdfJob();
  job.JobType = "pdf";
  // Both values differ from the PDF defaults, which are 1 and false. If "pdf" were taken for
  // another format than "PDF", the defaults would be applied and would overwrite them.
  job.CompatibilityLevel = 3;
  job.Linearize = true;
  ASSERT_EQ(Read({{"JO", "PDFCreator", "x"}}, job), 0);
  EXPECT_EQ(job.CompatibilityLevel, 3);
  EXPECT_TRUE(job.Linearize);
  EXPECT_EQ(job.JobType.Text(), "PDF");
}

TEST_F(TicketReading, LossyOnPurpose) {
  struct Case {
    std::initializer_list<Line> lines;
    Check check;
  };
  // The accepted words depend on the field: "-1" sets KDF in the test above but not
  // ConvertInternetLinks here. One key can also outweigh another, as FullScreen gives view 6
  // although DocOpenView asks for 2.
  const Case cases[] = {
      // A Boolean option comes back as a plain "true"; only "1" and "true" set it.
      {{{"WORD", "ConvertInternetLinks", "1"}},
       [](const JobOptions& j) { EXPECT_TRUE(j.aparsers[1].WordConfig.ConvertInternetLinks); }},
      {{{"WORD", "ConvertInternetLinks", "-1"}},
       [](const JobOptions& j) { EXPECT_FALSE(j.aparsers[1].WordConfig.ConvertInternetLinks); }},
      {{{"JO", "DocOpenMagnification", "9"}}, [](const JobOptions& j) { EXPECT_EQ(j.DocOpenMagnification, 100); }},
      {{{"JO", "FullScreen", "1"}, {"JO", "DocOpenView", "2"}},
       [](const JobOptions& j) { EXPECT_EQ(j.DocOpenView, 6); }},
      {{{"JO", "ImageDevice", "TIFFg4"}}, [](const JobOptions& j) { EXPECT_EQ(j.ImageDevice, "tiffg4"); }},
      {{{"JO", "ORIGKDF", "1"}}, [](const JobOptions& j) { EXPECT_EQ(j.ORIGMSGFILE, ""); }},
  };
  for (const Case& c : cases) {
    JobOptions job = PdfJob();
    // Filled in so that the ORIGKDF row has something to clear; left empty, that check would pass
    // whatever the reader did.
    job.ORIGMSGFILE = "/mail/m.eml";
    ASSERT_EQ(Read(c.lines, job), 0);
    c.check(job);
  }
}

TEST_F(TicketReading, AbsentOrEmptyTicketChangesNothing) {
  JobOptions job = PdfJob();
  const JobOptions before = job;
  // An absent file and an empty one both report -1, and the record must come through unchanged, so
  // a caller can go on with the folder's settings.
  EXPECT_EQ(ReadJobFileByName(dir_ / "none.$$$", job, kind_, TicketOrigin::Outside), -1);
  ASSERT_TRUE(platform::fs::WriteFile(dir_ / "empty.$$$", ""));
  EXPECT_EQ(ReadJobFileByName(dir_ / "empty.$$$", job, kind_, TicketOrigin::Outside), -1);
  EXPECT_EQ(job, before);
  // A valid ticket returns the parser it names through the separate kind argument, which held
  // PSPDF until now.
  ASSERT_EQ(Read({{"JO", "UseParser", "WORD"}}, job), 0);
  EXPECT_EQ(kind_.Text(), "WORD");
}

TEST_F(TicketReading, OutsideTicketCannotChooseCodeOrEscapeFolders) {
  const std::string ownScript = root_ + "configs/scripts/ok.js";
  JobOptions folder = PdfJob();
  folder.scriptSrc = "/srv/folder/own.js";
  folder.CoverPage = "/covers/c.cov";
  TParserInfo custom;
  custom.ParserID = config::ParserId("MYTOOL");
  custom.data = "mytool %1";
  // Added last, so back() finds it below, and it already has a command of its own that the "#ALL#"
  // line would replace.
  folder.aparsers.push_back(custom);
  // A named list keeps its lines alive to the end of the test, so the same ticket can be read from
  // both origins.
  const std::initializer_list<Line> hostile = {{"JO", "scriptSrc", "/tmp/evil.js"},
                                               {"JO", "OutputFolder", "/out/../etc/"},
                                               {"JO", "ErrorFolder", "..\\up"},
                                               {"JO", "StampFile", "../s.vstp"},
                                               {"JO", "CoverPage", "/covers/../../x.cov"},
                                               {"#ALL#", "ParserData", "sh -c 'rm -rf /'"}};
  {
    JobOptions job = folder;
    // Has to exist before the read, since the log lines checked below are written while the ticket
    // is processed.
    platform::log::Capture log;
    // Refused lines do not make the ticket fail: the read reports 0 and each refused key keeps the
    // value the folder gave it.
    ASSERT_EQ(Read(hostile, job, TicketOrigin::Outside), 0);
    EXPECT_EQ(job.scriptSrc, "/srv/folder/own.js");
    EXPECT_EQ(job.OutputFolder, "/out/");
    // The folder sets no error folder, so keeping its value means staying empty.
    EXPECT_EQ(job.ErrorFolder, "");
    EXPECT_EQ(job.CoverPage, "/covers/c.cov");
    EXPECT_EQ(job.aparsers.back().data, "mytool %1");
    // A script the reader writes itself may be named here, but never the path with ".." from the
    // ticket.
    EXPECT_TRUE(job.StampFile.empty() || job.StampFile.find("..") == std::string::npos);
    EXPECT_TRUE(log.Contains("scriptSrc"));
    EXPECT_TRUE(log.Contains("ParserData"));
    EXPECT_TRUE(log.Contains("OutputFolder"));
  }
  {
    // Scripts from the configs tree, and the folder's own one, are fine.
    JobOptions job = folder;
    ASSERT_EQ(Read({{"JO", "scriptSrc", ownScript.c_str()}}, job, TicketOrigin::Outside), 0);
    EXPECT_EQ(job.scriptSrc, ownScript);
    // This path begins with the configs folder but leads out of it, so comparing the beginning of
    // the text would not be enough. The job still holds the script accepted just before, and that
    // must stand.
    ASSERT_EQ(Read({{"JO", "scriptSrc", (root_ + "configs/../evil.js").c_str()}}, job, TicketOrigin::Outside), 0);
    EXPECT_EQ(job.scriptSrc, ownScript);
  }
  {
    // Our own tickets are trusted.
    JobOptions job = folder;
    // The very same lines are taken over when the origin is Own, which shows that the origin alone
    // makes the difference.
    ASSERT_EQ(Read(hostile, job, TicketOrigin::Own), 0);
    EXPECT_EQ(job.scriptSrc, "/tmp/evil.js");
    EXPECT_EQ(job.aparsers.back().data, "sh -c 'rm -rf /'");
  }
}

// An outside ticket may shorten a kind's time limit, never lengthen or lift
// it; it never picks the fax server; a cover page is a bare installed name,
// never a path.
TEST_F(TicketReading, OutsideTicketShortensLimitsAndKeepsTheFaxServer) {
  const std::string input = dir_ / "in/";
  ASSERT_TRUE(platform::fs::ForceDirectories(input));
  const struct {
    const char* section;
    const char* key;
    std::string value;
    // True when the ticket's value replaces the folder's without a log line; false when the
    // folder's value stands and the key is logged.
    bool taken;
  } cases[] = {
      {"#ALL#", "ParserTimeout", "30", true},
      {"#ALL#", "ParserTimeout", "2000000000", false},
      {"#ALL#", "ParserTimeout", "0", false},
      {"#ALL#", "ParserTimeout", "-1", false},
      {"WORD", "ParserTimeout", "61", false},
      {"JO", "FaxServer", "attacker.example", false},
      {"JO", "CoverPage", "generic", true},
      {"JO", "CoverPage", "(None)", true},
      {"JO", "CoverPage", input + "cover.ps", false},
      {"JO", "CoverPage", "/etc/passwd", false},
      {"JO", "CoverPage", "../../etc/passwd", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    JobOptions job = PdfJob();
    job.InputFolder = input;
    job.FaxServer = "faxhost";
    job.CoverPage = "/folder/cover.ps";
    // The limit the rows are measured against: 30 is shorter and taken, 61 is one too many and
    // refused. 0 and -1 are smaller numbers but are refused too, so a plain comparison with 60
    // does not suffice.
    for (TParserInfo& p : job.aparsers) p.ParserTimeout = 60;
    platform::log::Capture log;
    ASSERT_EQ(Read({{c.section, c.key, c.value.c_str()}}, job, TicketOrigin::Outside), 0);
    const std::string key = c.key;
    // The WORD parser at index 1 is the one looked at, because rows for "#ALL#" and for "WORD"
    // both reach it.
    const std::string got = key == "ParserTimeout" ? std::to_string(job.aparsers[1].ParserTimeout)
                            : key == "FaxServer"   ? job.FaxServer
                                                   : job.CoverPage;
    const std::string folder = key == "ParserTimeout" ? "60" : key == "FaxServer" ? "faxhost" : "/folder/cover.ps";
    EXPECT_EQ(got, c.taken ? c.value : folder);
    EXPECT_EQ(log.Contains(c.key), !c.taken);
    // Our own tickets are trusted.
    JobOptions own = PdfJob();
    // Only the result of the read is checked here: no row makes a ticket of our own fail.
    ASSERT_EQ(Read({{c.section, c.key, c.value.c_str()}}, own, TicketOrigin::Own), 0);
  }
}

// Every ticket written for a job without a password carries empty scrambled
// lines; they leave the folder's passwords alone. The plain-text passwords
// are cleared by an empty value.
TEST_F(TicketReading, EmptyScrambledPasswordKeepsTheFolders) {
  JobOptions folder = PdfJob();
  // PSPDF is the parser with the open password, and being last it is reached through back() in the
  // checks.
  folder.aparsers.push_back(tickettest::Parser("PSPDF"));
  folder.UserPwd = "folder user";
  folder.OwnerPwd = "folder owner";
  folder.SMTP_PASSWORD = "folder smtp";
  folder.aparsers.back().PSPDFConfig.OpenPassword = "folder open";
  folder.Password = "plain";
  folder.ZipPassword = "zip";
  struct Case {
    Line line;
    std::function<std::string(const JobOptions&)> field;
    std::string want;
  } cases[] = {
      {{"JO", "UserPwd", ""}, [](const JobOptions& j) { return j.UserPwd; }, "folder user"},
      {{"JO", "OwnerPwd", ""}, [](const JobOptions& j) { return j.OwnerPwd; }, "folder owner"},
      {{"JO", "SMTP_PASSWORD", ""}, [](const JobOptions& j) { return j.SMTP_PASSWORD; }, "folder smtp"},
      {{"PSPDF", "OpenPassword", ""},
       [](const JobOptions& j) { return j.aparsers.back().PSPDFConfig.OpenPassword; }, "folder open"},
      {{"JO", "Password", ""}, [](const JobOptions& j) { return j.Password; }, ""},
      {{"JO", "ZipPassword", ""}, [](const JobOptions& j) { return j.ZipPassword; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.key);
    JobOptions job = folder;
    ASSERT_EQ(Read({c.line}, job), 0);
    // Scrambled fields must still show the folder's text, whereas Password and ZipPassword must
    // have become empty.
    EXPECT_EQ(c.field(job), c.want);
  }
  // A value given replaces the folder's.
  const std::string scrambled = ScramblePassword("ticket user");
  JobOptions job = folder;
  // The value is scrambled first because the reader unscrambles this key; the record then holds
  // the plain text.
  ASSERT_EQ(Read({{"JO", "UserPwd", scrambled.c_str()}}, job), 0);
  EXPECT_EQ(job.UserPwd, "ticket user");

  // The whole round: a ticket the converter writes for a job without
  // passwords, read over the folder's settings.
  JobOptions plain;
  plain.JobType = "PDF";
  const std::string path = dir_ / "written.$$$";
  ASSERT_EQ(WriteJobTicketFile(path, plain), 0);
  // Starts from the folder's settings again, since the read above has replaced the user password.
  job = folder;
  ASSERT_EQ(ReadJobFileByName(path, job, kind_, TicketOrigin::Own), 0);
  EXPECT_EQ(job.UserPwd, "folder user");
  EXPECT_EQ(job.OwnerPwd, "folder owner");
  EXPECT_EQ(job.SMTP_PASSWORD, "folder smtp");
}

// A ticket from outside may name stamp files, images and overlays only
// inside the job's input folder or the installation's configs/ tree (links
// followed); otherwise the folder's value stands and a line is logged.
TEST_F(TicketReading, OutsideTicketStampFilesStayInsideTheirFolders) {
  const std::string input = dir_ / "in/";
  ASSERT_TRUE(platform::fs::ForceDirectories(input + "sub"));
  ASSERT_TRUE(platform::fs::ForceDirectories(root_ + "configs/stamps"));
  ASSERT_TRUE(platform::fs::WriteFile(dir_ / "private.pdf", "secret"));
  ASSERT_TRUE(platform::fs::WriteFile(input + "sub/logo.png", "png"));
  // A link that lies inside the input folder but points outside it, so a check of the path text
  // alone would let it through.
  ASSERT_EQ(::symlink((dir_ / "private.pdf").c_str(), (input + "link.pdf").c_str()), 0);
  const std::string inside = input + "sub/logo.png";
  const std::string configsFile = root_ + "configs/stamps/mark.vstp";
  struct Case {
    const char* key;
    std::string value;
    bool allowed;
  } cases[] = {
      {"StampFile", dir_ / "private.pdf", false},
      {"StampFile", input + "link.pdf", false},  // a link out of the folder
      {"StampFile", configsFile, true},
      {"StampFile", "mark.vstp", true},          // a bare name: the stamps folder
      {"StampsFile", inside, true},
      {"StampsFile", "/etc/passwd", false},
      {"ORIGSTAMPFILE", input + "sub/../../private.pdf", false},
      {"ORIGSTAMPFILE", inside, true},
      {"StampFile", "sub/logo.png", false},      // relative: no place to resolve against
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    JobOptions job = PdfJob();
    job.InputFolder = input;
    job.StampFile = "/folder/stamp.vstp";
    job.ORIGSTAMPFILE = "/folder/orig.vstp";
    platform::log::Capture log;
    ASSERT_EQ(Read({{"JO", c.key, c.value.c_str()}}, job, TicketOrigin::Outside), 0);
    // StampFile and StampsFile are two keys for one field; ORIGSTAMPFILE has its own. The expected
    // folder value is chosen the same way.
    const std::string& field = std::string(c.key) == "ORIGSTAMPFILE" ? job.ORIGSTAMPFILE : job.StampFile;
    const std::string folderValue = std::string(c.key) == "ORIGSTAMPFILE" ? "/folder/orig.vstp" : "/folder/stamp.vstp";
    EXPECT_EQ(field, c.allowed ? c.value : folderValue);
    // A refusal has to leave a log line with the key in it, and an accepted value must not.
    EXPECT_EQ(log.Contains(c.key), !c.allowed);
  }

  // Images and overlays of a stamp described by keys: a refused file's line
  // is left out of the script.
  for (bool outside : {true, false}) {
    // The same ticket is read from both origins. From outside, the two files must be missing from
    // the script and their keys logged; from our own side, both paths must be there and nothing is
    // logged about them.
    JobOptions job = PdfJob();
    job.InputFolder = input;
    platform::log::Capture log;
    ASSERT_EQ(Read({{"JO", "StampText", "Hello"},
                    {"JO", "StampImage", (dir_ / "private.pdf").c_str()},
                    {"JO", "StampPDFOverlay", (input + "link.pdf").c_str()}},
                   job, outside ? TicketOrigin::Outside : TicketOrigin::Own),
              0);
    // Without a script name there is nothing to read next, so the test stops here.
    ASSERT_FALSE(job.StampFile.empty());
    // The script is UTF-16 with a two-byte mark in front; the mark is cut off before conversion so
    // that the text can be searched.
    const std::string script = platform::text::Utf16LeBytesToUtf8(platform::fs::ReadFile(job.StampFile, 1 << 20)->substr(2));
    EXPECT_EQ(script.find("private.pdf") == std::string::npos, outside) << script;
    EXPECT_EQ(script.find("link.pdf") == std::string::npos, outside) << script;
    EXPECT_EQ(log.Contains("StampImage"), outside);
    EXPECT_EQ(log.Contains("StampPDFOverlay"), outside);
  }
  JobOptions job = PdfJob();
  job.InputFolder = input;
  ASSERT_EQ(Read({{"JO", "StampText", "Hello"}, {"JO", "StampImage", inside.c_str()}}, job, TicketOrigin::Outside), 0);
  const std::string script = platform::text::Utf16LeBytesToUtf8(platform::fs::ReadFile(job.StampFile, 1 << 20)->substr(2));
  // The counterpart to the refusals above: an image inside the input folder keeps its line in the
  // script.
  EXPECT_NE(script.find("\\image " + inside), std::string::npos) << script;
}

// Tickets come from anyone who can drop a file: one that is not a regular
// file or is larger than a ticket may be is refused at once, logged, and the
// folder's settings stand; a large one of blank lines costs one pass.
TEST_F(TicketReading, HostileTicketFilesAreRefusedAtOnce) {
  const std::string tail = "[JO]\r\nJobType=TIF\r\n";
  // The tail is 19 bytes long, so there are kMaxTicketSize - 19 line breaks before it and the file
  // has exactly the largest permitted size.
  const std::string atLimit = std::string(kMaxTicketSize - tail.size(), '\n') + tail;
  ASSERT_TRUE(platform::fs::WriteFile(dir_ / "blank.$$$", atLimit));
  // One more line break makes the file a single byte too long, which tests the limit from its
  // other side.
  ASSERT_TRUE(platform::fs::WriteFile(dir_ / "over.$$$", "\n" + atLimit));
  ASSERT_TRUE(platform::fs::WriteFile(dir_ / "huge.$$$", std::string(16 << 20, '\n') + tail));
  // Nobody writes to this fifo, so an ordinary open for reading would wait for good. A reader that
  // opened it before looking at the kind of file would hang the test.
  ASSERT_EQ(::mkfifo((dir_ / "fifo.$$$").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((dir_ / "fifo.$$$").c_str(), (dir_ / "link.$$$").c_str()), 0);
  // A ticket is never read through a link, not even to a good ticket.
  ASSERT_EQ(::symlink((dir_ / "blank.$$$").c_str(), (dir_ / "filelink.$$$").c_str()), 0);
  {
    JobOptions job = PdfJob();
    ASSERT_EQ(ReadJobFileByName(dir_ / "blank.$$$", job, kind_, TicketOrigin::Outside), 0);
    // The format line stands at the very end, so finding TIF proves that the ticket was read
    // through to its last line.
    EXPECT_EQ(job.JobType.Text(), "TIF");
  }
  struct Case {
    const char* name;
    // A word the log line must contain, so the test also tells the reasons apart: size, kind of
    // file, or a link.
    const char* logged;
  } cases[] = {{"over.$$$", "bytes"}, {"huge.$$$", "bytes"}, {"fifo.$$$", "regular"}, {"link.$$$", "refused"},
                  {"filelink.$$$", "refused"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobOptions job = PdfJob();
    const JobOptions before = job;
    platform::log::Capture log;
    EXPECT_EQ(ReadJobFileByName(dir_ / c.name, job, kind_, TicketOrigin::Outside), -1);
    EXPECT_EQ(job, before);
    EXPECT_TRUE(log.Contains(c.name));
    EXPECT_TRUE(log.Contains(c.logged));
  }
}

TEST_F(TicketReading, StampScriptsByteForByte) {
  // Spells out the expected bytes: the mark FF FE, then the low byte of each character followed by
  // a zero, so "A" becomes 41 00. This holds for ASCII text only.
  auto utf16 = [](const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
      out += c;
      out += '\0';
    }
    return out;
  };
  {
    JobOptions job = PdfJob();
    ASSERT_EQ(Read({{"JO", "StampText", "Page {p} of {P}"}}, job), 0);
    ASSERT_EQ(platform::fs::ExtractFileExt(job.StampFile), ".vsf");
    // The ticket and the job's work folder are both in this directory, so the script must land
    // there too.
    EXPECT_EQ(platform::fs::ExtractFilePath(job.StampFile), dir_.path());
    // The placeholders are translated on the way, {p} to %PAGE% and {P} to %PAGES%. With no pages
    // named in the ticket, the script opens with "\stamp 0".
    EXPECT_EQ(platform::fs::ReadFile(job.StampFile, 1 << 16).value_or(""),
              utf16("\\stamp 0\r\n\\stampname tessamark\r\n\\text Page %PAGE% of %PAGES%\r\n\\overlay\r\n"));
  }
  {
    JobOptions job = PdfJob();
    ASSERT_EQ(Read({{"JO", "JobType", "TIF"},
                    {"JO", "PlaceStampOnPages", "1-3"},
                    {"JO", "StampFontName", "Arial"},
                    {"JO", "StampFontEmbed", "false"},
                    {"JO", "StampX", "not_found"},
                    {"JO", "StampTextBox", "Hello"},
                    {"JO", "StampTextAlign", "2"},
                    {"JO", "StampWordWrap", "0"},
                    {"JO", "StampPDFOverlay", "/o.pdf"},
                    {"JO", "StampPlaceAs", "watermark"},
                    {"JO", "StampUseCropBox", "0"},
                    {"JO", "StampUsePageRotation", "FALSE"},
                    {"JO", "StampEnableRemoval", "yes"}},
                   job),
              0);
    EXPECT_EQ(platform::fs::ReadFile(job.StampFile, 1 << 16).value_or(""),
              utf16("\\stamp 1-3\r\n\\stampname tessamark\r\n\\font Arial\r\n\\fontembed true\r\n"
                    "\\fontsubset true\r\n\\starttextbox 2\r\nHello\r\n\\endtextbox\r\n\\wordwrap\r\n"
                    "\\importpdfpage /o.pdf(1)\r\n\\underlay\r\n\\UseCropBox\r\n\\canunstamp \r\n"));
  }
  {
    // No stamp keys on a PDF job: three lines, no script.
    JobOptions job = PdfJob();
    ASSERT_EQ(Read({{"JO", "StampPlaceAs", "Watermark"}}, job), 0);
    EXPECT_EQ(job.StampFile, "");
    // A stamp file wins over the keys.
    ASSERT_EQ(Read({{"JO", "StampsFile", "/s.vstp"}, {"JO", "StampText", "x"}}, job), 0);
    // The key StampsFile names a finished file, so that path is stored and no script is made from
    // the text.
    EXPECT_EQ(job.StampFile, "/s.vstp");
  }
}

TEST(PaperDimensions, UnitsPointsAndPixels) {
  struct Case {
    const char* type;
    const char* dim;
    const char* res;
    const char* out;
  };
  // PDF and PostScript kinds count in points, 72 to the inch, rounded to the nearest: 21cm is 21 /
  // 2.54 * 72 = 595.3, giving 595, and 297mm is 841.9, giving 842. Raster kinds count in pixels at
  // the resolution: 8.5in at 300 is 2550, and without a resolution 72 is used. A value without a
  // unit is only trimmed. Results too large for 32 bits stop at the limits, and "nan" gives 0.
  const Case cases[] = {
      {"PDF", "8.5in", "", "612"},   {"PDFA", " 11\" ", "", "792"}, {"PS", "21cm", "", "595"},
      {"EPS", "297MM", "", "842"},   {"PDF", "Letter", "", "Letter"}, {"PDF", " 600 ", "", "600"},
      {"PDF", "", "300", ""},        {"TIF", "8.5in", "300", "2550"}, {"PNG", "210mm", "300", "2480"},
      {"JPG", "1in", "", "72"},      {"PDF", "abcin", "", "0"},
      // Numbers beyond any page saturate; nothing a ticket says is undefined.
      {"PDF", "1e300in", "", "2147483647"}, {"EPS", "-1e300mm", "", "-2147483648"},
      {"TIF", "1e30in", "300", "2147483647"}, {"PNG", "1in", "99999999999999999", "2147483647"},
      {"PNG", "nanin", "300", "0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NormalizePaperDimension(ParseOutputFormat(c.type), c.dim, c.res), c.out) << c.type << c.dim;
}

TEST(JobTypeDefaultsTable, RowsAndPresets) {
  // Fresh records, so a value found afterwards came either from the row applied or from the
  // record's own initial state.
  JobOptions a, c;
  SetJobTypeDefaults(OutputFormat::TIF, a);
  EXPECT_EQ(a.ImageDevice, "tiff24lzw");
  SetJobTypeDefaults(OutputFormat::FAX, c);
  EXPECT_EQ(c.ImageDevice, "tiffg4");
  EXPECT_TRUE(c.ScalePage && c.ConstrainProportions && !c.ScaleIfLarger);
  JobOptions pdfa;
  SetJobTypeDefaults(OutputFormat::PDFA, pdfa);
  EXPECT_EQ(pdfa.OutputIntent, "srgb");
  // Set by the job-type row, although the output-format defaults for PDF/A set no level.
  EXPECT_EQ(pdfa.CompatibilityLevel, 2);
  JobOptions pcx;
  SetJobTypeDefaults(OutputFormat::PCX, pcx);
  EXPECT_EQ(pcx.ImageDevice, "pcx24b");
  EXPECT_EQ(pcx.DocumentResolution, "300x300");
  // Only the JPEG row sets a quality, so for PCX the initial 0 must remain.
  EXPECT_EQ(pcx.JPGQuality, 0);

  JobOptions p;
  p.Linearize = true;
  p.ProcessColorModel = 1;
  ApplyPdfSettingsPreset(0, p);
  EXPECT_TRUE(p.Linearize);
  EXPECT_EQ(p.ProcessColorModel, 3);
  // Preset 0 has just written 3. Going back to 1 makes it visible that preset 3 leaves the colour
  // model alone, while it does set the resolution and clear Linearize.
  p.ProcessColorModel = 1;
  ApplyPdfSettingsPreset(3, p);
  EXPECT_EQ(p.ProcessColorModel, 1);
  EXPECT_EQ(p.DocumentResolution, "1200");
  EXPECT_FALSE(p.Linearize);
  const JobOptions before = p;
  // Indexes on either side of the presets must be ignored without touching the record.
  ApplyPdfSettingsPreset(5, p);
  ApplyPdfSettingsPreset(-1, p);
  EXPECT_EQ(p, before);
}

TEST_F(TicketReading, DropHandlerTicket) {
  const std::string path = dir_ / "drop.$$$";
  // No ticket exists at this path yet, so the call has to create one that the reader accepts, with
  // the output folder as its content. The folder is passed without a closing slash and comes back
  // with one.
  ASSERT_TRUE(SetTicketOutputFolder(path, "/home/u/Docs"));
  JobOptions job = PdfJob();
  ASSERT_EQ(ReadJobFileByName(path, job, kind_, TicketOrigin::Own), 0);
  EXPECT_EQ(job.OutputFolder, "/home/u/Docs/");
}

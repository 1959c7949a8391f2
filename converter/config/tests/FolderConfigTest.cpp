/*
 * Writes folder configuration files and the input folder list below the fixture's root_ and reads
 * them back. The round trip fills a job with distinct values and sends it through
 * WriteFolderConfig and ReadFolderConfig eight times, with the switches changing between runs.
 * Other tests start from hand-written XML to pin down defaults, lenient number forms, the renewal
 * of an earlier built-in rule and the refusal of bad IDs. The list of input folders is shared
 * state: SetInputFolders replaces it, UpdateInputFolderList writes it to its file, and the tests
 * that set it empty it again at the end.
 */
#include "converter/config/FolderConfig.h"
#include "tests/support/TestSupport.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "converter/config/tests/TicketTestSupport.h"
#include "converter/config/JobOptions.h"
#include "platform/fs.h"
#include "platform/log.h"

using namespace config;
using tickettest::TicketInstallation;

namespace {

void SetInputFolders(inFoldersIDA folders) {
  UpdateFolderList([&](FolderListRec& list) { list.InputFolders = std::move(folders); });
}

// A failed read becomes an empty text, so callers can search and compare without unwrapping an
// optional.
std::string ReadAll(const std::string& path) { return platform::fs::ReadFile(path, 1 << 22).value_or(""); }

// Keeps only the nine permission bits. A failed stat gives 0, so a missing file cannot pass for
// one with mode 0600.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Needs xmllint at this path. It tests well-formedness only, and a run that does not exit normally
// counts as a refusal.
bool XmlLintAccepts(const std::string& path) {
  const tessatest::RunResult r = tessatest::Run({"/usr/bin/xmllint", "--noout", path});
  return r.exited && r.code == 0;
}

// Every field that a folder file stores, each with a value of its own.
JobOptions FullFolderJob(int bit) {
  JobOptions job;
  // Has to come first: it also fills fields that the folder file does not keep, and the lines
  // below empty those again. One left filled would make the job read back differ from the one
  // written.
  tickettest::FillDistinct(ticket::JoKeys(), job, 0, bit);
  // Ticket-only fields: the folder file does not store them.
  for (std::string* s : {&job.SMTP_TO_ADDRESS, &job.SMTP_ADDRESS, &job.SMTP_PORT, &job.SMTP_USER,
                         &job.SMTP_PASSWORD, &job.SMTP_FROM_NAME, &job.SMTP_FROM_ADDRESS,
                         &job.SMTP_SUCCESS_SUBJECT, &job.SMTP_SUCCESS_BODY, &job.SMTP_ERROR_SUBJECT,
                         &job.SMTP_ERROR_BODY, &job.SMTP_SIZE_SUBJECT, &job.SMTP_SIZE_BODY, &job.ORIGMSGFILE, &job.ORIGOUTPUTFOLDER, &job.CustomData})
    s->clear();
  job.ORIGJOBTYPE = "";
  job.ORIGPARSERID = {};
  job.SMTP_ENCRYPTION = 0;
  job.ORIGKDF = job.ORIGKOFE = false;
  job.PDFOrientation = 0;
  // Folder-only fields.
  job.InputFolder = "/data/In & Out/";
  job.OutputFolder = "/data/a&b/";
  job.ErrorFolder = "/data/Err/";
  job.OrigFolder = "/data/Orig/";
  job.sortOrder = 2;
  job.filesToList = 77;
  // The three low bits of the run number drive these switches, so runs 0 to 7 cover every
  // combination of the three.
  job.ProcessSubfolders = bit & 1;
  job.ProcessAllFiles = bit & 2;
  job.DeleteEmptySubfolders = bit & 4;
  job.Schedule.Enabled = bit & 1;
  job.UIStampFile = "ui.vstp";
  job.InputFolderStatus = 2;
  for (int d = 0; d < 7; ++d) {
    // Each day gets its own times, so mixed-up days are noticed. The fractions are exact in
    // binary: day 3 starts at 0.296875 and stops at 0.5234375.
    job.Schedule.Start(d) = 0.25 + d / 64.0;
    job.Schedule.Stop(d) = 0.5 + d / 128.0;
  }
  job.Schedule.DayMask = 0x55;
  // The quotes, ampersand and angle brackets in these texts put the escaping of attribute values
  // to the test.
  job.ametki = {{ParserKind::Word, "Word document", 0, 0, 0, ".DOC", 255, 0, 0, "", "text"},
                {ParserKind::PSPDF, "PDF \"file\"", 2, 5, 4, "25504446", 1, 0, 1024, "%PDF<&>", ""}};
  int seed = 300;
  for (const auto& kind : kBuiltInParserKinds) {
    TParserInfo p;
    p.ParserID = kind.kind;
    // ParserSectionKeys returns null for a kind without a section, so the dereference requires
    // every entry of kBuiltInParserKinds to have one. The first kind is filled from seed 350, the
    // next from 400, and so on.
    tickettest::FillDistinct(*ticket::ParserSectionKeys(kind.kind), p, seed += 50, bit);
    p.ExcelConfig.ConvertSheetNamesToBookmarks = p.ExcelConfig.ConvertSheetNamesToNamedDest = false;
    p.enabled = (seed >> bit) & 1;
    p.description = std::string(kind.description) + " <&>";
    // A step of 50 is 1 modulo 7, so the kinds get 0, 1, 2 and so on up to 6 threads before the
    // counts repeat. A count of 0 has to survive the trip too.
    p.threads = seed % 7;
    p.UseStaticPrinterPool = (seed >> bit) & 2;
    job.aparsers.push_back(p);
  }
  TParserInfo custom;
  // An id outside the built-in kinds has no table of section keys to fill from, so its values are
  // set by hand.
  custom.ParserID = ParserId("MyTool");
  custom.data = "tool \"%1\" & more";
  custom.threads = 2;
  custom.ParserTimeout = 90;
  job.aparsers.push_back(custom);
  TAddinInfo compress;
  compress.enabled = bit & 1;
  compress.type = kAddinCompress;
  compress.CompressSettings = {3, false, 1, 5, 60, 6, 70, 7, 8, true, false, true, false, true, false};
  // Each switch true in some runs and false in others, no two always equal.
  bool* switches[] = {&compress.CompressSettings.COS, &compress.CompressSettings.removeBookmarks,
                      &compress.CompressSettings.removeAnnotations, &compress.CompressSettings.removeAcroForms,
                      &compress.CompressSettings.removeLayers, &compress.CompressSettings.removePageLabels,
                      &compress.CompressSettings.removeArticleThreads};
  // Switch k takes the binary digit number bit of k + 1. COS (1) is true only in run 0,
  // removeAnnotations (3) in runs 0 and 1, removeArticleThreads (7) in runs 0 to 2, and from run 3
  // on all seven are false. This replaces the switches given in the initializer above.
  for (int k = 0; k < 7; ++k) *switches[k] = ((k + 1) >> bit) & 1;
  TAddinInfo sign;
  sign.type = kAddinSign;
  tickettest::FillDistinct(ticket::SignKeys(), sign, 900, bit);
  // Emptied after the fill, so that the final comparison does not ask for these texts back.
  sign.SignSettings.SignParams.CertificateFile.clear();
  sign.SignSettings.SignParams.CertificatePassword.clear();
  sign.SignSettings.SignParams.CustomText.clear();
  sign.SignSettings.SignParams.ShowText = bit & 1;
  sign.enabled = bit & 2;
  sign.SignSettings.SignParams.SignatureName = "Signature1";
  sign.SignSettings.CertName = "Jo & Co";
  TAddinInfo other;
  // An add-in that is neither compress nor sign must also keep its type and its enabled flag.
  other.enabled = true;
  other.type = "other";
  job.aaddins = {compress, sign, other};
  return job;
}

}  // namespace

TEST_F(TicketInstallation, EmptyConfigIsTheSkeletonByteForByte) {
  const std::string file = root_ + "configs/E.cfg";
  tessatest::WriteWholeFile(file, EmptyConfigText());
  // The two skeletons differ in their line ends: this one has no break after the XML declaration
  // and none at the end, while the list skeleton below has both.
  EXPECT_EQ(ReadAll(file),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><configs>\r\n <folderConfiguration></folderConfiguration>\r\n"
            " <fileAssociations></fileAssociations>\r\n <docParsers></docParsers>\r\n <VarnelPDF></VarnelPDF>\r\n"
            "</configs>");
  EXPECT_TRUE(XmlLintAccepts(file));
  ASSERT_TRUE(WriteXmlSkeleton("inputFolders", root_ + "configs/list.cfg"));
  EXPECT_EQ(ReadAll(root_ + "configs/list.cfg"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<inputFolders>\r\n</inputFolders>\r\n");
}

TEST_F(TicketInstallation, FolderFileRoundTripKeepsEveryStoredField) {
  for (int bit = 0; bit < 8; ++bit) {
    SCOPED_TRACE(bit);
    const JobOptions written = FullFolderJob(bit);
    const std::string file = root_ + "configs/RT.cfg";
    WriteFolderConfig(file, written);
    EXPECT_TRUE(XmlLintAccepts(file));
    // The file holds passwords, even if not in clear, so only its owner may read or write it.
    EXPECT_EQ(ModeOf(file), 0600u);
    const std::string text = ReadAll(file);
    // The ampersand is escaped twice on its way to the file: a&b becomes a&amp;b, and then
    // a&amp;amp;b. The reader has to undo both steps for the comparison below to hold.
    EXPECT_NE(text.find("outFolder=\"/data/a&amp;amp;b/\""), std::string::npos);
    // Passwords never appear in clear.
    EXPECT_EQ(text.find(written.UserPwd.substr(0, 4)), std::string::npos);

    JobOptions read;
    ReadFolderConfig(file, read);
    // An assertion, so the first run that differs ends the test instead of repeating the same
    // difference for later runs.
    ASSERT_EQ(read, written);
  }
}

TEST_F(TicketInstallation, FolderFileReadDefaultsAndLenientForms) {
  const std::string file = root_ + "configs/D.cfg";
  ASSERT_TRUE(platform::fs::WriteFile(
      file,
      "<configs><folderConfiguration><config KOFE=\"-1\" KEF=\"1\" KDF=\"yes\" JPGQuality=\"$20\" "
      "PrintEngine=\"0x10\" OPM=\"abc\" MondayStartTime=\"0,5\" outFolder=\"/o\"/></folderConfiguration>"
      "<fileAssociations/><docParsers><PARSER id=\"word\" BookMarks=\"False\"/><PARSER id=\"WORD\"/></docParsers>"
      "<VarnelPDF><ADDIN enabled=\"True\" type=\"Shrinkwell\"/><ADDIN type=\"sealmark\" SignatureName=\"Invisible\" "
      "Width=\"10\"/></VarnelPDF></configs>"));
  JobOptions job;
  job.ametki.resize(3);  // an empty section leaves the caller's table alone
  // Set to true so that the unusable "yes" has to overwrite the caller's value and cannot merely
  // leave it alone.
  job.KDF = true;
  ReadFolderConfig(file, job);
  // The keys checked from here down to UseCIEColor are absent from the file, so the values are
  // what the reader fills in for a missing key.
  EXPECT_EQ(job.JobType.Text(), "PDF");
  EXPECT_EQ(job.DocumentResolution, "300");
  EXPECT_EQ(job.ImageDevice, "tiff24lzw");
  EXPECT_EQ(job.LanguageLevel, "2");
  EXPECT_EQ(job.UsePrinter, PrinterNames()->ConverterPrinterName);
  EXPECT_EQ(job.CompatibilityLevel, 2);
  EXPECT_EQ(job.filesToList, 5);
  EXPECT_EQ(job.TextAlphaBits, 1);
  EXPECT_TRUE(job.UseCIEColor);
  EXPECT_TRUE(job.KOFE);
  EXPECT_TRUE(job.KEF);
  EXPECT_FALSE(job.KDF);  // "yes" gives the read default
  // Both hexadecimal prefixes are understood: $20 is 2 * 16 = 32 and 0x10 is 16. A text that is no
  // number, such as "abc", gives 0, and a decimal comma is accepted, so "0,5" gives 0.5.
  EXPECT_EQ(job.JPGQuality, 32);
  EXPECT_EQ(job.PrintEngine, 16);
  EXPECT_EQ(job.OPM, 0);
  EXPECT_EQ(job.Schedule.MondayStart, 0.5);
  // The file holds "/o"; reading adds the closing slash.
  EXPECT_EQ(job.OutputFolder, "/o/");
  EXPECT_EQ(job.ametki.size(), 3u);
  ASSERT_EQ(job.aparsers.size(), 2u);
  // The two PARSER entries differ only in the case of their id, yet both are kept, each with its
  // id as written.
  EXPECT_EQ(job.aparsers[0].ParserID.Text(), "word");
  EXPECT_FALSE(job.aparsers[0].WordConfig.HideDropDown);  // a lower-case id reads no options
  EXPECT_EQ(job.aparsers[0].threads, 1);
  EXPECT_EQ(job.aparsers[0].ParserTimeout, 360);
  EXPECT_TRUE(job.aparsers[1].WordConfig.HideDropDown);  // the kind's built-in default
  EXPECT_EQ(job.aparsers[1].WordConfig.LeftMargin, -1);
  ASSERT_EQ(job.aaddins.size(), 2u);
  // The type is stored as "Shrinkwell" and comes back in lower case. The entry has no settings of
  // its own, so CQ is the default of 50.
  EXPECT_EQ(job.aaddins[0].type, "shrinkwell");
  EXPECT_EQ(job.aaddins[0].CompressSettings.CQ, 50);
  // The entry names an Invisible signature, and its stored Width of 10 is expected to come back as
  // 0.
  EXPECT_EQ(job.aaddins[1].SignSettings.SignParams.Width, 0);
  EXPECT_FALSE(job.aaddins[1].SignSettings.SignParams.ShowText);
}

// A folder file written before the PDF header was looked for through the
// first KiB holds the built-in rule with 100 bytes: it reads as today's
// rule. A rule the user made otherwise stays as it was stored.
TEST_F(TicketInstallation, EarlierBuiltInRulesReadAsTodaysUserRulesAsStored) {
  const std::string file = root_ + "configs/A.cfg";
  // Only the parser, the count and the pattern vary; the other values are the same in all four
  // rules.
  auto rule = [](const char* parser, const char* count, const char* pattern) {
    return std::string("<SIGNATURE docType=\"PDF - Adobe Portable Document Format\" parserID=\"") + parser +
           "\" data1=\"0\" data2=\"" + count + "\" data3=\"" + pattern +
           "\" data4=\"0\" data5=\"0\" data6=\".PDF\" data7=\"1\" data8=\"0\" data9=\"\"/>";
  };
  // The first rule is the earlier built-in one. Each of the others departs from it in a single
  // value: the count 200, the longer pattern, or the parser IMAGE/OCR.
  ASSERT_TRUE(platform::fs::WriteFile(file, "<configs><folderConfiguration/><fileAssociations>" +
                                                rule("PSPDF", "100", "%PDF") + rule("PSPDF", "200", "%PDF") +
                                                rule("PSPDF", "100", "%PDF-1.") + rule("IMAGE/OCR", "100", "%PDF") +
                                                "</fileAssociations><docParsers/><VarnelPDF/></configs>"));
  JobOptions job;
  ReadFolderConfig(file, job);
  ametki builtIn;
  FillDefaultAssociations(builtIn);
  ASSERT_EQ(job.ametki.size(), 4u);
  // The whole rule must equal the fifth built-in one, not just its count.
  EXPECT_EQ(job.ametki[0], builtIn[4]);
  EXPECT_EQ(job.ametki[0].Test1Count, 1024);
  // These keep their stored counts of 200, 100 and 100.
  for (size_t i = 1; i < 4; ++i) EXPECT_NE(job.ametki[i].Test1Count, 1024) << i;
}

TEST_F(TicketInstallation, FolderListKeepsNameCaseAndRefusesBadIDs) {
  // An ID becomes part of a file name, so the two that contain path characters must be left out of
  // the list file.
  SetInputFolders({{"/data/In & Out/", "abc1"}, {"/data/x/", "../evil"}, {"/data/y/", "a/b"}});
  platform::log::Capture log;
  ASSERT_TRUE(UpdateInputFolderList());
  EXPECT_TRUE(log.Contains("../evil"));
  EXPECT_TRUE(XmlLintAccepts(InputFolderListFileName()));
  inFoldersIDA list;
  ReadInputFolderList(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Name, "/data/In & Out/");
  // The ID is upper-cased while the folder name keeps its case. FolderConfigFileName follows the
  // same rule, so "abc1" leads to ABC1.cfg.
  EXPECT_EQ(list[0].ID, "ABC1");
  EXPECT_EQ(FolderConfigFileName("abc1"), root_ + "configs/ABC1.cfg");
  EXPECT_EQ(FolderConfigFileName(".."), "");

  // A list written by hand: a bad entry is skipped, the others stay.
  ASSERT_TRUE(platform::fs::WriteFile(InputFolderListFileName(),
                                      "<inputFolders><FOLDER Name=\"/a/\" ID=\"x\\y\"/><folder Name=\"/B/\" ID=\"b\"/>"
                                      "<FOLDER Name=\"/c/\"/></inputFolders>"));
  ReadInputFolderList(list);
  // The same variable is read into again, so a size of one also shows that the earlier content was
  // replaced. The first entry has a backslash in its ID and the third has no ID. The second is
  // accepted although its element name is in lower case.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], (inFolderID{"/B/", "B"}));

  // Saving by folder writes <ID>.cfg upper-cased; a bad ID writes nothing.
  SetInputFolders({{"/data/In", "abc1"}, {"/data/in", "other"}, {"/data/In/", "../evil"}});
  JobOptions job;
  job.InputFolder = "/data/In/";
  // "/data/In" matches the job's "/data/In/" despite the missing slash, so ABC1.cfg is written.
  // "/data/in" differs in case and is no match. The third entry matches but has a bad ID, which
  // makes the whole result false without undoing the first save.
  EXPECT_FALSE(SaveFolderConfigByID(job));
  EXPECT_TRUE(platform::fs::FileExists(root_ + "configs/ABC1.cfg"));
  EXPECT_FALSE(platform::fs::FileExists(root_ + "configs/OTHER.cfg"));
  EXPECT_FALSE(platform::fs::FileExists(root_ + "evil.cfg"));
  SetInputFolders({});
}

TEST_F(TicketInstallation, FailedSaveKeepsThePreviousFiles) {
  const std::string file = root_ + "configs/KEEP.cfg";
  JobOptions job;
  job.OutputFolder = "/before/";
  WriteFolderConfig(file, job);
  SetInputFolders({{"/in/", "KEEP"}});
  ASSERT_TRUE(UpdateInputFolderList());
  // Both files are read after a successful save, so the later comparisons are against real
  // content.
  const std::string before = ReadAll(file);
  const std::string listBefore = ReadAll(InputFolderListFileName());

  job.OutputFolder = "/after/";
  bool threw = false;
  bool listSaved = true;
  {
    // The limit lasts only for this block. The results are kept in variables and checked after it,
    // when the test can write freely again.
    tessatest::ScopedFileSizeLimit limit(64);  // writes beyond 64 bytes fail
    // The two saves report failure differently: WriteFolderConfig throws, while
    // UpdateInputFolderList returns false.
    try {
      WriteFolderConfig(file, job);
    } catch (const EFolderConfigError&) {
      threw = true;
    }
    // The added entry makes the new list differ from the stored one, so an unchanged file proves
    // that the old list was kept.
    SetInputFolders({{"/in/", "KEEP"}, {"/second/", "SECOND"}});
    listSaved = UpdateInputFolderList();
  }
  SetInputFolders({});

  EXPECT_TRUE(threw);
  EXPECT_FALSE(listSaved);
  EXPECT_EQ(ReadAll(file), before);
  EXPECT_EQ(ReadAll(InputFolderListFileName()), listBefore);
  // Nothing of the failed saves is left behind.
  for (const std::string& name : tessatest::FolderEntries(root_ + "configs/"))
    EXPECT_FALSE(platform::fs::IsAtomicTempName(name)) << name;
}

TEST(FolderConfigForms, Escaping) {
  // The length of 8 is given because the text contains a NUL, at which a plain literal would end.
  // Escaping drops the NUL and keeps the b after it.
  EXPECT_EQ(XmlEscape(std::string("a&\"<>'\0b", 8)), "a&amp;&quot;&lt;&gt;&apos;b");
  // Unescaping makes a single pass: the &lt; that results from &amp;lt; is not decoded again.
  EXPECT_EQ(XmlUnescape("&amp;lt; &quot;&apos;&gt;"), "&lt; \"'>");
  EXPECT_EQ(XmlUnescape(XmlEscape("x & &amp; y")), "x & &amp; y");
}

/*
 * Checks the general helpers group by group: text and number formats, page lists, units, folder
 * trees, paths, cover pages, streams and system facts. Many of the tests loop over a table of
 * inputs and expected results and print the input when a case fails. Time zone, regional settings
 * and font table belong to the whole process, so the tests that change them set them back for
 * those that follow. The folder tests share a fixture that builds a new tree for each test, with
 * two links leading out of it.
 */
#include "converter/config/Utils.h"
#include "converter/config/ProgramSettings.h"
#include "platform/registry.h"
#include "tests/support/TestSupport.h"

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

using namespace config;

namespace {

// Takes the fields as UTC, so a table row means the same instant in whatever time zone the test
// runs.
Moment Utc(int year, int month, int day, int hour, int minute, int second) {
  return std::chrono::system_clock::from_time_t(platform::clock::UtcOfFields(year, month, day, hour, minute, second));
}

// A failed ASSERT leaves this helper but not the test that called it: the failure is recorded and
// the test goes on.
void Write(const std::string& path, std::string_view data) { ASSERT_TRUE(platform::fs::WriteFile(path, data)); }

}  // namespace

TEST(UtilsText, PdfStringsAndOctal) {
  // The text is written as UTF-16 with the high byte first, after the mark FE FF, and each byte
  // becomes a backslash and three octal digits. "A" is 00 41, which gives \000\101; with the mark
  // that makes 4 bytes of 4 characters, the 16 counted below. An empty text gets no mark.
  EXPECT_EQ(EncodePdfUnicodeString("A"), "\\376\\377\\000\\101");
  EXPECT_EQ(EncodePdfUnicodeString("A").size(), 16u);
  EXPECT_EQ(EncodePdfUnicodeString(""), "");
  EXPECT_EQ(EncodePdfUnicodeString("\xE2\x82\xAC"), "\\376\\377\\040\\254");  // U+20AC
  // The second argument is a least width, not a limit: 8 is octal 10 and is filled up to "010",
  // while 511 keeps its three digits at width 1. A negative number counts as 0.
  EXPECT_EQ(IntToOctal(8, 3), "010");
  EXPECT_EQ(IntToOctal(0, 3), "000");
  EXPECT_EQ(IntToOctal(-5, 2), "00");
  EXPECT_EQ(IntToOctal(511, 1), "777");
}

TEST(UtilsText, PdfDateCarriesTheOffsetInForce) {
  // The moments are UTC and come out in local time. Noon in January is 08:30 in St. John's with
  // -03'30', and in July, with summer time, 09:30 with -02'30'. The offset must therefore belong
  // to the given moment, not to the day the test runs.
  struct Case {
    const char* tz;
    Moment moment;
    const char* expected;
  } cases[] = {
      {"UTC", Utc(2024, 3, 1, 13, 5, 9), "D:20240301130509+00'00'"},
      {"Europe/Berlin", Utc(2024, 1, 15, 12, 0, 0), "D:20240115130000+01'00'"},
      {"Europe/Berlin", Utc(2024, 7, 15, 12, 0, 0), "D:20240715140000+02'00'"},
      {"Asia/Kolkata", Utc(2024, 1, 15, 12, 0, 0), "D:20240115173000+05'30'"},
      {"America/St_Johns", Utc(2024, 1, 15, 12, 0, 0), "D:20240115083000-03'30'"},
      {"America/St_Johns", Utc(2024, 7, 15, 12, 0, 0), "D:20240715093000-02'30'"},
  };
  for (const Case& c : cases) {
    tessatest::ScopedTimeZone tz(c.tz);
    EXPECT_EQ(FormatPdfDate(true, c.moment), c.expected) << c.tz;
  }
  tessatest::ScopedTimeZone tz("UTC");
  // With false the text ends after the seconds and carries no offset.
  EXPECT_EQ(FormatPdfDate(false, Utc(2024, 3, 1, 13, 5, 9)), "D:20240301130509");
}

TEST(UtilsText, PageLists) {
  // A result of {0} stands for a list that gave no pages. An end of 0 is kept as it is, so "2-0"
  // gives 2 and 0, whereas "5-3" adds nothing. Full stop, colon and semicolon separate items just
  // like the comma, and a text without ".pdf" still gives its pages but an empty name.
  struct Case {
    const char* text;
    const char* name;
    TIntegerArray pages;
  } cases[] = {
      {"report.pdf(1,3-5)", "report.pdf", {1, 3, 4, 5}},
      {"report.pdf(2-0)", "report.pdf", {2, 0}},
      {"report.pdf", "report.pdf", {0}},
      {"Report.PDF(7)", "Report.PDF", {7}},
      {"a.pdf(-3)", "a.pdf", {1, 2, 3}},       // empty start means 1
      {"a.pdf(4-)", "a.pdf", {4}},             // empty end means the start
      {"a.pdf(5-3)", "a.pdf", {0}},            // backwards range adds nothing
      {"a.pdf(,,x;)", "a.pdf", {0}},           // empty items add nothing
      {"a.pdf(1.2:3;4)", "a.pdf", {1, 2, 3, 4}},
      {"a.pdf(1)(2)", "a.pdf", {1}},           // up to the first ")"
      {"nopdf(3)", "", {3}},
      {"a.pdf(2", "a.pdf(2", {0}},             // no closing parenthesis
  };
  for (const Case& c : cases) {
    TIntegerArray pages;
    EXPECT_EQ(ParsePdfPageList(c.text, pages), c.name) << c.text;
    EXPECT_EQ(pages, c.pages) << c.text;
  }
  TIntegerArray huge;
  // The end of this range does not even fit into 32 bits. The list stops at its fixed maximum
  // instead of growing with the number in the text.
  ParsePdfPageList("a.pdf(1-99999999999)", huge);
  EXPECT_EQ(huge.size(), kMaxPageListEntries);
}

TEST(UtilsText, Units) {
  // Unit 1 is inches, 2 centimetres, 3 millimetres, and other numbers are taken as points. So 210
  // mm are 210 / 25.4 * 72 = 595.28, rounded to 595. Halves go to the even neighbour, which makes
  // 2.5 a 2 and 3.5 a 4, and a value too large for the result is held at INT32_MAX.
  struct Case {
    int unit;
    float value;
    int points;
  } cases[] = {
      {3, 210, 595}, {1, 8.5f, 612}, {2, 2.54f, 72}, {0, 2.5f, 2},  {0, 3.5f, 4},
      {0, -2.5f, -2}, {9, 10.4f, 10}, {1, 0.5f, 36}, {3, 297, 842}, {0, 1e30f, INT32_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(UnitsToPoints(c.unit, c.value), c.points) << c.unit << " " << c.value;
  // The way back is not rounded to whole numbers, and an unknown unit again leaves the value as it
  // is.
  EXPECT_DOUBLE_EQ(PointsToUnits(1, 144), 2.0);
  EXPECT_NEAR(PointsToUnits(2, 72), 2.54, 1e-9);
  EXPECT_NEAR(PointsToUnits(3, 72), 25.4, 1e-9);
  EXPECT_DOUBLE_EQ(PointsToUnits(7, 5), 5.0);
  EXPECT_NEAR(PointsToMm(72), 25.4, 1e-9);
}

TEST(UtilsText, Versions) {
  // The result has at most two parts: "12.0.4518" loses its third. A missing second part after a
  // separator reads as 0, so "12." gives "12.0", and a text that begins with a letter has an empty
  // first part, so "v8" gives ".8". A plain "11" gets no fraction.
  struct Case {
    const char* text;
    const char* number;
  } cases[] = {
      {"12.0.4518", "12.0"}, {"11", "11"}, {"", "0"}, {"12.", "12.0"}, {"v8", ".8"}, {"abc", ".0"}, {"-1.5", "-1.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(VersionToNumberText(c.text), c.number) << c.text;
  platform::text::RegionalSettings german;
  // The decimal sign of the result follows the regional settings, even though the version text
  // itself is written with a full stop.
  german.decimalSeparator = ',';
  platform::text::SetRegional(german);
  EXPECT_EQ(VersionToNumberText("12.0.4518"), "12,0");
  // Without this the comma would stay in force for later tests. A failed EXPECT does not leave the
  // function, so the line is reached in that case too.
  platform::text::SetRegional(platform::text::RegionalSettings{});
  // An application's major version: cut at the first "," and then at the first ".".
  for (const auto& [text, major] : std::vector<std::pair<const char*, double>>{
           {"16.0.4518", 16}, {"7,0", 7}, {"12", 12}, {"17.1s (LMS Tech)", 17}, {"", 0}})
    EXPECT_EQ(MajorVersion(text), major) << text;
}

TEST(UtilsText, FormatsResolutionsColours) {
  EXPECT_EQ(FillOrderName(1), "lsb2msb");
  EXPECT_EQ(FillOrderName(2), "msb2lsb");
  // A single number serves both directions. "default" and "0" leave both empty, and where one side
  // of the x is missing, that side alone stays empty.
  struct Res {
    const char* text;
    const char* h;
    const char* v;
  } res[] = {{"300x300", "300", "300"}, {"204x98", "204", "98"}, {"600", "600", "600"}, {"default", "", ""},
             {"DEFAULT", "", ""},      {"0", "", ""},          {"300x", "300", ""},  {"0X200", "", "200"}};
  for (const Res& r : res) {
    // The question marks show whether both texts are really written, even when the expected result
    // is empty.
    std::string h = "?", v = "?";
    SplitResolution(r.text, h, v);
    EXPECT_EQ(h, r.h) << r.text;
    EXPECT_EQ(v, r.v) << r.text;
  }
  // The two functions read the bytes in opposite order: ColorToRgb puts the highest of the three
  // first, ColorToRgbHex the lowest, so 0x0000FF becomes "FF0000". They cannot be exchanged for
  // each other.
  EXPECT_EQ(ColorToRgb(0x123456), (std::array<uint8_t, 3>{0x12, 0x34, 0x56}));
  EXPECT_EQ(ColorToRgbHex(0x0000FF), "FF0000");
}

TEST(UtilsText, StringHelpers) {
  // There is one part more than there are separators, so empty parts are kept and an empty text
  // gives one empty part. A longer separator such as "<>" counts as a whole.
  EXPECT_EQ(SplitString("a;;b", ";"), (TStringArray{"a", "", "b"}));
  EXPECT_EQ(SplitString("", ";"), (TStringArray{""}));
  EXPECT_EQ(SplitString("a<>b<>", "<>"), (TStringArray{"a", "b", ""}));
  std::string s = "one,   two,three";
  // NextToken cuts the token off the front of its argument, together with the separator and the
  // blanks after it. The last token leaves the text empty.
  EXPECT_EQ(NextToken(s, ','), "one");
  EXPECT_EQ(s, "two,three");
  EXPECT_EQ(NextToken(s, ','), "two");
  EXPECT_EQ(NextToken(s, ','), "three");
  EXPECT_EQ(s, "");
  // Blanks alone are removed; the tab ends the trimming, and what follows it stays.
  EXPECT_EQ(TrimLeftBlanks("  \tx "), "\tx ");
}

TEST(UtilsIdentity, GuidAndProcessors) {
  const std::string a = NewGuidString(), b = NewGuidString();
  EXPECT_EQ(a.size(), 36u);
  EXPECT_EQ(a.find_first_of("{}"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_GE(LogicalProcessorCount(), 1);
  EXPECT_LE(LogicalProcessorCount(), 255);
  // A moment in the future, as after the clock was set back, gives 0 and not a negative number.
  EXPECT_EQ(SecondsSince(std::chrono::system_clock::now() + std::chrono::hours(1)), 0);
  EXPECT_GE(SecondsSince(std::chrono::system_clock::now() - std::chrono::seconds(90)), 90);
}

// A tree with a link that points outside it: nothing here may follow it.
class UtilsFolders : public ::testing::Test {
protected:
  void SetUp() override {
    outside_ = dir_ / "outside/";
    tree_ = dir_ / "tree/";
    ASSERT_TRUE(platform::fs::ForceDirectories(outside_));
    ASSERT_TRUE(platform::fs::ForceDirectories(tree_ + "sub/deeper/"));
    Write(outside_ + "precious.txt", "keep me");
    Write(tree_ + "a.pdf", "pdf");
    Write(tree_ + "README", "no dot");
    Write(tree_ + "B.PDF", "upper");
    Write(tree_ + "sub/c.txt", "c");
    // One link leads to a folder and the other to a file, so both walking into folders and
    // handling single files are put to the test.
    ASSERT_EQ(symlink(outside_.c_str(), (tree_ + "escape").c_str()), 0);
    ASSERT_EQ(symlink((outside_ + "precious.txt").c_str(), (tree_ + "sub/link.txt").c_str()), 0);
  }
  platform::ids::TempDir dir_{"folders"};
  std::string outside_, tree_;
};

TEST_F(UtilsFolders, ListingMatchesEveryPlainFile) {
  // Names come back in byte order, capitals first, without the folder "sub" and the link "escape".
  // The pattern "*.*" also takes README, which has no dot, and "*.pdf" ignores letter case.
  EXPECT_EQ(ListFiles(tree_, "*.*"), (TStringArray{"B.PDF", "README", "a.pdf"}));
  EXPECT_EQ(ListFiles(tree_, ""), (TStringArray{"B.PDF", "README", "a.pdf"}));
  EXPECT_EQ(ListFiles(tree_, "*.pdf"), (TStringArray{"B.PDF", "a.pdf"}));
  EXPECT_EQ(ListFiles(tree_ + "escape/", "*.*"), TStringArray{});  // the link is not entered
  EXPECT_EQ(ListFiles(tree_ + "sub/deeper/", "*.*"), TStringArray{});
}

TEST_F(UtilsFolders, CopyNeverFollowsLinksNorCopiesIntoItself) {
  CopyFolderTree(tree_, dir_ / "copy", "*.*");
  EXPECT_TRUE(platform::fs::FileExists(dir_ / "copy/README"));
  EXPECT_TRUE(platform::fs::FileExists(dir_ / "copy/sub/c.txt"));
  EXPECT_TRUE(platform::fs::DirectoryExists(dir_ / "copy/sub/deeper"));
  struct stat st{};
  // lstat looks at the name itself and does not follow it, so it would also find a link that had
  // been copied as a link.
  EXPECT_NE(lstat((dir_ / "copy/escape").c_str(), &st), 0);
  EXPECT_NE(lstat((dir_ / "copy/sub/link.txt").c_str(), &st), 0);

  CopyFolderTree(tree_, dir_ / "pdfs", "*.pdf");
  EXPECT_EQ(ListFiles(dir_ / "pdfs", "*.*"), (TStringArray{"B.PDF", "a.pdf"}));
  EXPECT_TRUE(platform::fs::FileExists(dir_ / "pdfs/sub/c.txt"));  // subfolders copy whole

  // The target lies inside the source, where a copy would meet its own output again. Nothing is
  // created in this case.
  CopyFolderTree(tree_, tree_ + "sub/inner", "*.*");
  EXPECT_FALSE(platform::fs::DirectoryExists(tree_ + "sub/inner"));
}

TEST_F(UtilsFolders, DeletesStayInsideTheTree) {
  DeleteFolderTree(tree_ + "escape/", true);  // a link is not a folder to empty
  EXPECT_TRUE(platform::fs::FileExists(outside_ + "precious.txt"));
  DeleteFolderTree(tree_, false);  // subfolders keep the folder alive
  EXPECT_TRUE(platform::fs::DirectoryExists(tree_ + "sub"));
  EXPECT_FALSE(platform::fs::FileExists(tree_ + "a.pdf"));
  // The folder "sub" still holds link.txt, so this deletion meets a link below the top level and
  // has to remove the link, not the file it leads to.
  DeleteFolderTree(tree_, true);
  EXPECT_FALSE(platform::fs::DirectoryExists(tree_));
  EXPECT_TRUE(platform::fs::FileExists(outside_ + "precious.txt"));
}

TEST_F(UtilsFolders, EmptySubfoldersGo) {
  ASSERT_TRUE(platform::fs::ForceDirectories(tree_ + "empty/nested/"));
  auto held = platform::fs::JobFolder::Open(tree_);
  ASSERT_TRUE(held);
  // The inner folders have to go first: once "nested" is removed, "empty" is empty too. "sub"
  // stays because c.txt is in it, and the opened folder itself stays as well.
  held->RemoveEmptyFolders();
  EXPECT_FALSE(platform::fs::DirectoryExists(tree_ + "empty"));
  EXPECT_FALSE(platform::fs::DirectoryExists(tree_ + "sub/deeper"));
  EXPECT_TRUE(platform::fs::DirectoryExists(tree_ + "sub"));
  EXPECT_TRUE(platform::fs::DirectoryExists(tree_));
}

TEST_F(UtilsFolders, FreeOfDocuments) {
  // Names ending in .$$$ and hidden files do not count as documents. The lock file $lock.$$$ is
  // the exception and keeps the folder from being free, in either letter case.
  struct Case {
    std::vector<const char*> files;
    bool free;
  } cases[] = {
      {{}, true},
      {{"a.doc.$$$"}, true},
      {{"A.DOC.$$$", "b.xls.$$$"}, true},
      {{"$lock.$$$"}, false},
      {{"$LOCK.$$$"}, false},
      {{".hidden"}, true},
      {{"a.doc"}, false},
  };
  for (const Case& c : cases) {
    // Each case gets a folder of its own, so files from one case cannot change the answer of the
    // next.
    const std::string folder = dir_ / ("free" + platform::ids::NewGuid() + "/");
    ASSERT_TRUE(platform::fs::ForceDirectories(folder));
    for (const char* f : c.files) Write(folder + f, "x");
    EXPECT_EQ(IsFolderFreeOfDocuments(folder), c.free) << (c.files.empty() ? "(empty)" : c.files[0]);
  }
  // A folder that does not exist counts as free.
  EXPECT_TRUE(IsFolderFreeOfDocuments(dir_ / "missing/"));
  EXPECT_FALSE(IsFolderFreeOfDocuments(tree_ + "sub/"));  // holds a subfolder
}

TEST_F(UtilsFolders, SingleFiles) {
  EXPECT_TRUE(IsFileNonEmpty(tree_ + "a.pdf"));
  Write(tree_ + "empty", "");
  EXPECT_FALSE(IsFileNonEmpty(tree_ + "empty"));
  EXPECT_FALSE(IsFileNonEmpty(tree_ + "none"));

  ASSERT_EQ(chmod((tree_ + "a.pdf").c_str(), 0444), 0);
  // Opening for reading is enough, because changing the mode of a file depends on who owns it and
  // not on how it was opened.
  const int fd = open((tree_ + "a.pdf").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(ClearFileAttributes(fd));
  close(fd);
  struct stat st{};
  ASSERT_EQ(stat((tree_ + "a.pdf").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IWUSR);
}

TEST(UtilsPaths, SubfoldersAndRelativeFolders) {
  // "/Input" begins with the same letters as "/In" but is no subfolder of it, so a bare comparison
  // of beginnings would be wrong. A slash at the end of the folder makes no difference.
  struct Case {
    const char* folder;
    const char* candidate;
    bool result;
  } cases[] = {
      {"/In", "/Input", false}, {"/In", "/In/Sub", true}, {"/In/", "/In", true},
      {"/In", "/in/Sub", false},  // paths compare exactly
      {"/In", "/Xy/Z", false},  {"/In/Sub", "/In", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSameOrSubfolder(c.folder, c.candidate), c.result) << c.candidate;
  // The answer is the folder part below the base, with its closing slash. A file directly in the
  // base and a file outside it both give an empty text, so the result cannot tell these two apart.
  EXPECT_EQ(GetRelativeFolder("/in/", "/in/a/b/x.doc"), "a/b/");
  EXPECT_EQ(GetRelativeFolder("/in/", "/in/x.doc"), "");
  EXPECT_EQ(GetRelativeFolder("/in/", "/other/x.doc"), "");
  EXPECT_EQ(GetStampFolder("/etc/stamp.vstp"), "");
}

TEST(UtilsPaths, CoverPagesAreInstalledNamesOnly) {
  platform::ids::TempDir dir("covers");
  // The order matters: the registry has to point into the temporary folder before the value is
  // written, and the value has to be there before the program paths are loaded.
  tessatest::ScopedEnv registry("TESSALINE_REGISTRY", dir / "registry");
  platform::registry::TRegistry hklm(platform::registry::Hive::LocalMachine);
  ASSERT_TRUE(hklm.WriteString("SOFTWARE\\Varnel\\Tessaline", "RES_PATH", dir / "res/"));
  LoadProgramPaths();
  // Blanks around a value are dropped, and "none" in any letter case, with or without parentheses,
  // is a valid setting without a file. A value with a slash is refused. Both kinds give an empty
  // file name, so it takes IsCoverPageSetting to tell no cover page from a bad one.
  const struct {
    const char* value;
    bool setting;
    std::string file;
  } cases[] = {
      {"", true, ""},
      {"(None)", true, ""},
      {" NONE ", true, ""},
      {"generic", true, dir / "res/coverpages/generic.cov"},
      {" urgent memo ", true, dir / "res/coverpages/urgent memo.cov"},
      {"/etc/passwd", false, ""},
      {"../../etc/passwd", false, ""},
      {"sub/generic", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsCoverPageSetting(c.value), c.setting) << c.value;
    EXPECT_EQ(CoverPageFile(c.value), c.file) << c.value;
  }
  platform::registry::TRegistry(platform::registry::Hive::LocalMachine)
      .WriteString("SOFTWARE\\Varnel\\Tessaline", "RES_PATH", "");
  // CoverPageFile works with the paths loaded last, so the emptied value takes effect through this
  // second load.
  LoadProgramPaths();
  EXPECT_EQ(CoverPageFile("generic"), "");  // no resource folder, no cover page
}

TEST(UtilsStreams, LinesAndHeads) {
  platform::ids::TempDir dir("lines");
  // The first call creates the file. Each appended line ends in CR LF, whereas WriteTextFile
  // further down adds nothing to its text.
  EXPECT_TRUE(AppendUtf8Line(dir / "log.txt", "\xC3\xA9t\xC3\xA9"));
  EXPECT_TRUE(AppendUtf8Line(dir / "log.txt", "two"));
  EXPECT_EQ(*platform::fs::ReadFile(dir / "log.txt", 100), "\xC3\xA9t\xC3\xA9\r\ntwo\r\n");
  EXPECT_TRUE(WriteTextFile(dir / "t.txt", "abc"));
  EXPECT_EQ(*platform::fs::ReadFile(dir / "t.txt", 100), "abc");

  // The length is given because the data begins with zero bytes, at which a plain C string would
  // end: 2 zero bytes and 14 characters make 16.
  Write(dir / "sig.bin", std::string("\0\0%pdf-1.4 hello", 16));
  const int sig = open((dir / "sig.bin").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(sig, 0);
  // The result is a position counted from 1, and 0 means not found. The "%" stands at offset 2,
  // which gives 3, and letter case is ignored.
  EXPECT_EQ(DescriptorContainsText(sig, 100, 4097, "%PDF"), 3);
  EXPECT_GT(DescriptorContainsText(sig, 0, 20, "  %PDF"), 0);
  EXPECT_EQ(DescriptorContainsText(sig, 0, 5, "%PDF-1"), 0);
  close(sig);

  // A FIFO in a watched folder is no document and never holds up a probe.
  ASSERT_EQ(::mkfifo((dir / "fifo.pdf").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // probe that opened it that way would hang the test.
  EXPECT_FALSE(IsFileNonEmpty(dir / "fifo.pdf"));
  EXPECT_EQ(GetFileVersionString(dir / "fifo.pdf", "FileVersion"), "");
}

TEST(UtilsSystem, Facts) {
  EXPECT_FALSE(GetComputerName().empty());
  EXPECT_FALSE(GetUserName().empty());
  SnapshotViewer viewer;
  FindSnapshotViewer(viewer);
  // Without a viewer on the machine the search leaves an empty path and version 0.
  EXPECT_EQ(viewer.path, "");
  EXPECT_EQ(viewer.version, 0);

  platform::ids::TempDir dir("facts");
  // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
  // the escape before it.
  std::string binary = "\x7F" "ELF junk";
  // An entry is the marker, a name=value text and a zero byte as its end. Names are found without
  // regard to letter case; a name or file that does not exist gives an empty text.
  binary += std::string(kVersionInfoMarker) + "ProductVersion=3.1.4" + std::string(1, '\0');
  binary += std::string(2 << 20, 'x');  // a second chunk
  binary += std::string(kVersionInfoMarker) + "FileVersion=3.1.4.7" + std::string(1, '\0');
  Write(dir / "prog", binary);
  EXPECT_EQ(GetFileVersionString(dir / "prog", "productversion"), "3.1.4");
  EXPECT_EQ(GetFileVersionString(dir / "prog", "FileVersion"), "3.1.4.7");
  EXPECT_EQ(GetFileVersionString(dir / "prog", "CompanyName"), "");
  EXPECT_EQ(GetFileVersionString(dir / "none", "FileVersion"), "");

  EXPECT_TRUE(CreateShortcut(dir.path(), "/opt/tessa line/tessatune", "tessatune"));
  // The entry quotes the program in its Exec line because of the blank in the path. The Path line
  // holds the program's folder and takes the blank without quotes.
  const std::string entry = *platform::fs::ReadFile(dir / "tessatune.desktop", 1000);
  EXPECT_NE(entry.find("Exec=\"/opt/tessa line/tessatune\"\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Path=/opt/tessa line\n"), std::string::npos) << entry;
  // A line break in the program path would put a second Exec line into the entry, so the call is
  // refused.
  EXPECT_FALSE(CreateShortcut(dir.path(), "/bin/x\nExec=evil", "bad"));

  // With no table set, the font name comes back unchanged.
  EXPECT_EQ(LookupFontFile("Arial Bold"), "Arial Bold");
  SetFontTable({{" arialbd.ttf ", "Arial Bold", "Arial Bold"}});
  // The lookup ignores letter case and blanks, so "ARIALBOLD" finds "Arial Bold", and the file
  // name comes back without the blanks around it.
  EXPECT_EQ(LookupFontFile("ARIALBOLD"), "arialbd.ttf");
  SetFontTable({});
}

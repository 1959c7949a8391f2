// "f5": page selection, in-place rewrite, document options and encryption,
// judged by qpdf, pdfinfo and pdftotext.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "pdf/tool/tests/VrimgTestSupport.h"
#include "tests/support/PdfCorpus.h"
#include "pdf/tool/MergeCommand_unit.h"
#include "pdf/tool/SplitCommand_unit.h"

namespace {

using tessatest::MakePdf;
using pdftool::TPageItem;

using vrimgtest::ExpectQpdfClean;
using vrimgtest::PdfPageText;
using vrimgtest::TaggedPdf;

// Qpdf's JSON form of the file is saved beside it as file.json, and Python prints four catalog
// entries with sorted keys, so the result can be compared as one string. The open action's target
// is swapped from an object reference to its place in the page list, counted from 1, which keeps
// the expected text free of object numbers. An entry the catalog lacks prints as null; with no
// catalog found the result is empty.
std::string Catalog(const std::string& file) {
  const std::string script =
      "import json,sys\nj=json.load(open(sys.argv[1]))\n"
      "for k,v in j['qpdf'][1].items():\n"
      "  d=v.get('value') if isinstance(v,dict) else None\n"
      "  if isinstance(d,dict) and d.get('/Type')=='/Catalog':\n"
      "    pages=[p['object'] for p in j['pages']]\n"
      "    oa=d.get('/OpenAction')\n"
      "    if oa: oa['/D'][0]=pages.index(oa['/D'][0])+1\n"
      "    print(json.dumps({x:d.get(x) for x in ('/PageMode','/PageLayout','/ViewerPreferences','/OpenAction')},"
      "sort_keys=True))\n";
  const std::string json = file + ".json";
  tessatest::Run({"/usr/bin/qpdf", "--json", file, json});
  return tessatest::Run({"/usr/bin/python3", "-c", script, json}).output;
}

// Each entry goes through ParseMergeItem and the resulting ranges through SelectPages, which needs
// the page count to resolve them. A range ending in 0 runs to the last page, so (3-0) of five
// pages gives 3, 4, 5. A single number past the end falls back to the last page, (5) of three
// giving 3, while the open range (4-0) of three gives nothing.
TEST(MergeItems, PageListsAreReadAsRanges) {
  struct Case {
    // Besides ranges the parentheses may hold u: for the password and b: for the title. Quotes
    // shield a comma from splitting the list and stay in the password, as the u: case shows.
    const char* entry;
    // Page count of the imagined document; no file of these names is opened.
    int32_t count;
    std::vector<int32_t> pages;
    const char* password;
    const char* title;
  } cases[] = {
      {"a.pdf", 3, {1, 2, 3}, "", ""},
      {"a.pdf()", 3, {1, 2, 3}, "", ""},
      {"c.pdf(2-3)", 5, {2, 3}, "", ""},
      {"c.pdf(3-0)", 5, {3, 4, 5}, "", ""},
      {"c.pdf(1,3,0)", 5, {1, 3, 4, 5}, "", ""},
      {"x.pdf(5)", 3, {3}, "", ""},
      // Deleting up to the end: the open range past the end takes nothing.
      {"d.pdf(1-2)+ignored", 3, {1, 2}, "", ""},
      {"d.pdf(4-0)", 3, {}, "", ""},
      {"h.pdf(1-2000000000)", 4, {1, 2, 3, 4}, "", ""},
      {"h.pdf(99999999999999999999)", 2, {2}, "", ""},
      {"p.pdf(u:se\"c,r\"et,1-2,b:Title)", 4, {1, 2}, "se\"c,r\"et", "Title"},
      // A range that ends below its start selects nothing: alone, the list
      // is empty and means every page.
      {"r.pdf(5-3)", 5, {1, 2, 3, 4, 5}, "", ""},
      {"r.pdf(9-3)", 5, {1, 2, 3, 4, 5}, "", ""},
      {"r.pdf(2,5-3)", 5, {2}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    std::vector<TPageItem> items;
    std::string password, name, title;
    // The outputs are declared anew for each case, so a password or title left over from an
    // earlier entry cannot satisfy a later check.
    pdftool::ParseMergeItem(c.entry, items, password, name, title);
    EXPECT_EQ(pdftool::SelectPages(items, c.count), c.pages);
    EXPECT_EQ(password, c.password);
    EXPECT_EQ(title, c.title);
    // The name must come back without its page list or anything joined after it:
    // d.pdf(1-2)+ignored still has to end in .pdf.
    EXPECT_EQ(name.substr(name.size() - 4), ".pdf");
  }
}

// "f5m" and "f5s" read their removal switches alike: an unreadable value is
// false in both, whatever the command's default.
TEST(MergeItems, RemovalSwitchesReadAlikeInMergeAndSplit) {
  struct Case {
    const char* word;
    const char* value;
    // read tells whether both commands know the switch at all; expected is the flag's value after
    // reading and has no meaning when read is false. The cases with read set must stay in the
    // order of the flags listed below, because their index picks the flag.
    bool read, expected;
  } cases[] = {{"-removeannotations", "true", true, true},  {"-removeacroforms", "1", true, true},
               {"-removepagelabels", "false", true, false}, {"-removelayers", "yes", true, false},
               {"-removearticlethreads", "maybe", true, false}, {"-removeoutlines", "true", false, false}};
  // Searches every spelling of every option in the table for an exact, case-sensitive match.
  auto declares = [](const pdftool::TOptionTable& table, std::string_view word) {
    for (const pdftool::TOptionSpec& spec : table.Specs())
      for (std::string_view w : spec.Words)
        if (w == word) return true;
    return false;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + c.value);
    pdftool::TMergeCommandLine merge;
    pdftool::TSPLITparams split;
    const pdftool::TCommandLine args({"vrimg", "f5m", "in.pdf", "out.pdf", c.word, c.value, "end"});
    // The tables write into merge and split, so both structures must outlive the reading below.
    const pdftool::TOptionTable mergeTable = pdftool::MergeListOptions(merge), splitTable = pdftool::SplitOptions(split);
    EXPECT_EQ(declares(mergeTable, c.word), c.read);
    EXPECT_EQ(declares(splitTable, c.word), c.read);
    // The switch that neither command knows stops here. It is also the sixth case, and its index 5
    // would lie outside the five flags.
    if (!c.read) continue;
    pdftool::ReadOptions(args, mergeTable);
    pdftool::ReadOptions(args, splitTable);
    // Generic, so that one list serves both parameter types; its order defines the index used for
    // the expected values.
    const auto flags = [](const auto& p) {
      return std::vector<bool>{p.RemoveAnnotations, p.RemoveAcroForms, p.RemovePageLabels, p.RemoveLayers,
                               p.RemoveArticleThreads};
    };
    // The expectation starts from default parameters and changes one flag, so a switch that also
    // disturbs a neighbouring flag fails the comparison.
    std::vector<bool> expectedMerge = flags(pdftool::TMERGEparams()), expectedSplit = flags(pdftool::TSPLITparams());
    // The index comes from the address of the case within the array, which works only while the
    // loop takes its cases by reference. For -removelayers it is 3, the place of RemoveLayers.
    const size_t at = size_t(&c - cases);
    expectedMerge[at] = expectedSplit[at] = c.expected;
    EXPECT_EQ(flags(merge.Params), expectedMerge);
    EXPECT_EQ(flags(split), expectedSplit);
  }
}

using Merge = vrimgtest::TaggedFiles;

// Every page of the fixture's files carries its own tag as text, so the order and origin of the
// output pages can be read back: two pages of a, one of b, then pages 2 and 3 of c.
TEST_F(Merge, EntriesJoinInOrder) {
  const std::string out = dir.Path("out.pdf");
  const auto run = vrimgtest::Vrimg({"f5", a + "+" + b + "+" + c + "(2-3)", out, "-lin", "False", "end"});
  ASSERT_EQ(run.result, 0) << run.output;
  ExpectQpdfClean(out);
  const char* expected[] = {"A1", "A2", "B1", "C2", "C3"};
  ASSERT_EQ(vrimgtest::QpdfPageCount(out, ""), 5);
  for (int p = 1; p <= 5; ++p) EXPECT_EQ(PdfPageText(out, p), expected[p - 1]);
}

// Input and output are the same path, so the four pages must survive the file being replaced by
// its own rewrite.
TEST_F(Merge, InPlaceRewriteWithViewerOptions) {
  const auto run = vrimgtest::Vrimg({"f5", c, c, "-hidetoolbar", "True", "-hidemenubar", "False", "-centerwindow",
                                     "True", "-lin", "True", "-p9", "False", "-layout", "3", "-pagemode", "2",
                                     "-title", "T\xC3\xA9st & more", "-openatpage", "3", "-openmagn", "150", "-v",
                                     "8", "end"});
  ASSERT_EQ(run.result, 0) << run.output;
  ExpectQpdfClean(c);
  EXPECT_EQ(vrimgtest::QpdfPageCount(c, ""), 4);
  EXPECT_EQ(PdfPageText(c, 4), "C4");
  const auto info = vrimgtest::PdfInfo(c, "");
  EXPECT_EQ(info.at("Title"), "T\xC3\xA9st & more");
  EXPECT_EQ(info.at("Optimized"), "yes");
  // The 8 given to -v comes out as version 1.7.
  EXPECT_EQ(info.at("PDF version"), "1.7");
  // A zoom of 150 percent is stored as the factor 1.5, and the target page reads 3 because Catalog
  // turns the reference into a position. The menu bar switch was False and leaves no entry in the
  // viewer preferences.
  EXPECT_EQ(Catalog(c),
            "{\"/OpenAction\": {\"/D\": [3, \"/XYZ\", null, null, 1.5], \"/S\": \"/GoTo\"}, \"/PageLayout\": "
            "\"/TwoPageLeft\", \"/PageMode\": \"/UseOutlines\", \"/ViewerPreferences\": {\"/CenterWindow\": true, "
            "\"/HideToolbar\": true}}\n");
}

// Runs one encryption per case and reads the outcome back with qpdf and pdfinfo. At 128 bits the
// -aes switch decides between RC4 and AESv2; at 256 the result is AESv3 even with -aes False.
TEST_F(Merge, EncryptionEachMethod) {
  struct Case {
    const char* length;
    const char* aes;
    const char* perms;
    const char* method;  // in qpdf --show-encryption ("" for RC4, which it does not name)
    const char* revision;
    // A line of qpdf's report showing one right that the given -perms letters must leave refused;
    // with p at 256 bits it is low resolution printing.
    const char* withdrawn;
  } cases[] = {
      {"40", "False", "pc", "", "R = 2", "modify other: not allowed"},
      {"128", "False", "pcsaidq", "", "R = 3", "modify document assembly: not allowed"},
      {"128", "True", "s", "AESv2", "R = 4", "extract for any purpose: not allowed"},
      {"256", "False", "p", "AESv3", "R = 6", "print low resolution: not allowed"},
  };
  // The jobs are handed over together and their outcomes are matched by index, so jobs and cases
  // must keep the same order. The file name carries both key length and AES switch, since two
  // cases share the length 128.
  std::vector<vrimgtest::VrimgJob> jobs;
  for (const Case& k : cases)
    jobs.push_back({{"f5", a, dir.Path(std::string("e") + k.length + k.aes + ".pdf"), "-ekeylength", k.length, "-aes",
                     k.aes, "-perms", k.perms, "-encryptmeta", "True", "end"},
                    {"VRIMG_USER=us", "VRIMG_OWNER=ow"}});
  const auto outcomes = vrimgtest::VrimgAll(jobs);
  for (size_t i = 0; i < jobs.size(); ++i) {
    const Case& k = cases[i];
    const std::string file = jobs[i].args[2];
    SCOPED_TRACE(file);
    ASSERT_EQ(outcomes[i].result, 0) << outcomes[i].output;
    const std::string shown = tessatest::Run({"/usr/bin/qpdf", "--show-encryption", "--password=ow", file}).output;
    EXPECT_NE(shown.find(k.revision), std::string::npos) << shown;
    // For RC4 the method is empty, so the search is for the bare label, which must then be absent
    // altogether. For the AES cases label and method must both be there.
    EXPECT_EQ(shown.find(std::string("stream encryption method: ") + k.method) != std::string::npos, *k.method != 0)
        << shown;
    EXPECT_NE(shown.find(k.withdrawn), std::string::npos) << shown;
    const std::string check = tessatest::Run({"/usr/bin/qpdf", "--check", "--password=us", file}).output;
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
    EXPECT_EQ(PdfPageText(file, 2, "us"), "A2");
    EXPECT_EQ(tessatest::Run({"/usr/bin/pdfinfo", "-opw", "ow", file}).code, 0);
    // Opening without a password has to fail, which shows that the user password is really needed
    // and the two successes above are not due to an open file.
    EXPECT_NE(tessatest::Run({"/usr/bin/pdfinfo", file}).code, 0);
  }
}

// The password reaches the program through the environment, not the command line. The merged file
// is then read without any password, so the input's lock must not carry over.
TEST_F(Merge, EncryptedInputOpensWithEnvironmentPassword) {
  const std::string locked = dir.Path("locked.pdf"), out = dir.Path("open.pdf");
  ASSERT_EQ(tessatest::Run({"/usr/bin/qpdf", "--encrypt", "us", "ow", "256", "--", c, locked}).code, 0);
  const auto run = vrimgtest::Vrimg({"f5", locked, out, "end"}, {"VRIMG_OPENPWD=us"});
  ASSERT_EQ(run.result, 0) << run.output;
  ExpectQpdfClean(out);
  EXPECT_EQ(PdfPageText(out, 3), "C3");
}

// Hostile and mistaken calls: a message, a failure code, nothing written and
// the input as it was.
TEST_F(Merge, FailuresWriteNothing) {
  const std::string locked = dir.Path("locked.pdf");
  ASSERT_EQ(tessatest::Run({"/usr/bin/qpdf", "--encrypt", "us", "ow", "256", "--", c, locked}).code, 0);
  // Taken before the calls because one case names the locked file as its output too; its bytes
  // have to be the same after every case.
  const std::string before = tessatest::ReadWholeFile(locked);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    // A missing or wrong password gives -200, the other failures here -1.
    int32_t result;
    const char* message;
  } cases[] = {
      {{"f5", locked, "OUT", "end"}, {"VRIMG_OPENPWD=wrong"}, -200, "password"},
      {{"f5", locked, locked, "end"}, {}, -200, "password"},
      {{"f5", a + "+" + dir.Path("gone.pdf"), "OUT", "end"}, {}, -1, "gone.pdf"},
      {{"f5", dir.Path("gone.pdf"), "OUT", "end"}, {}, -1, "gone.pdf"},
      {{"f5", a + "(5-0)", "OUT", "end"}, {}, -1, "No page left"},
      {{"f5", a, "OUT", "-ekeylength", "192", "end"}, {}, -1, "192"},
  };
  // Not const, because the word OUT is replaced in place by the real path, which is known only at
  // run time. In the (5-0) case the file has two pages, so the open range selects nothing and no
  // page is left to write.
  for (Case& k : cases) {
    const std::string out = dir.Path("out.pdf");
    for (std::string& word : k.args)
      if (word == "OUT") word = out;
    SCOPED_TRACE(k.args[1]);
    const auto run = vrimgtest::Vrimg(k.args, k.env);
    EXPECT_EQ(run.result, k.result) << run.output;
    EXPECT_NE(run.output.find(k.message), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(tessatest::ReadWholeFile(locked), before);
  }
  EXPECT_EQ(std::filesystem::directory_iterator(dir.Root()) != std::filesystem::directory_iterator(), true);
}

}  // namespace

namespace {

// The range is cut at the last page: 3 to 9 of four pages removes 3 and 4. Here a last page of 0
// does not mean the end as it does in page lists; it is simply below the first, so nothing is
// deleted. Removing every page is an error with a message and no output.
TEST_F(Merge, DeletePagesInsideAndAtTheEnd) {
  struct Case {
    const char* first;
    const char* last;
    std::vector<std::string> kept;  // page texts; none: nothing written
  } cases[] = {
      {"2", "3", {"C1", "C4"}},        {"1", "2", {"C3", "C4"}}, {"3", "4", {"C1", "C2"}},
      {"3", "9", {"C1", "C2"}},        {"2", "2000000000", {"C1"}}, {"1", "4", {}},
      // Last below first deletes nothing: the file is written again whole.
      {"3", "2", {"C1", "C2", "C3", "C4"}}, {"4", "1", {"C1", "C2", "C3", "C4"}},
      {"1", "0", {"C1", "C2", "C3", "C4"}},
  };
  for (const Case& k : cases) {
    const std::string out = dir.Path(std::string("del") + k.first + "-" + k.last + ".pdf");
    SCOPED_TRACE(out);
    const auto run = vrimgtest::Vrimg({"f16", c, out, "-fpage", k.first, "-lpage", k.last, "end"});
    if (k.kept.empty()) {
      EXPECT_EQ(run.result, -1) << run.output;
      EXPECT_FALSE(run.output.empty());
      EXPECT_FALSE(std::filesystem::exists(out));
      continue;
    }
    ASSERT_EQ(run.result, 0) << run.output;
    ExpectQpdfClean(out);
    ASSERT_EQ(vrimgtest::QpdfPageCount(out, ""), int(k.kept.size()));
    for (size_t p = 0; p < k.kept.size(); ++p) EXPECT_EQ(PdfPageText(out, int(p) + 1), k.kept[p]);
  }
  // The deletions went to other files, so the source still has its four pages.
  EXPECT_EQ(vrimgtest::QpdfPageCount(c, ""), 4);
}


TEST_F(Merge, ThePageRangesOfTheEntriesAsWritten) {
  // "5-3" and "9-3" take every page; an entry without ".pdf" takes none and
  // is named in one line.
  const std::string other = dir.Path("c.dat");
  // The copy has the same bytes as c, so only the missing .pdf extension can be the reason it
  // contributes no pages.
  std::filesystem::copy_file(c, other);
  struct Case {
    std::string inputs;
    std::vector<std::string> pages;
  } cases[] = {
      {c + "(5-3)", {"C1", "C2", "C3", "C4"}},
      {a + "+" + c + "(9-3)", {"A1", "A2", "C1", "C2", "C3", "C4"}},
      {a + "+" + other, {"A1", "A2"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.inputs);
    // Each case writes over the output of the one before, so the page count also shows that
    // nothing of the earlier result remains.
    const std::string out = dir.Path("ranges.pdf");
    const auto run = vrimgtest::Vrimg({"f5", k.inputs, out, "end"});
    ASSERT_EQ(run.result, 0) << run.output;
    ExpectQpdfClean(out);
    ASSERT_EQ(vrimgtest::QpdfPageCount(out, ""), int(k.pages.size()));
    for (size_t p = 0; p < k.pages.size(); ++p) EXPECT_EQ(PdfPageText(out, int(p) + 1), k.pages[p]);
    const bool named = run.output.find(other) != std::string::npos;
    // Checked in both directions: the skipped entry must be named, and the path must not turn up
    // when it was not among the inputs. The command still succeeds either way.
    EXPECT_EQ(named, k.inputs.find(other) != std::string::npos) << run.output;
  }
}

// Both merge commands must keep the creation date of the first input, in the document information
// and in the XMP metadata alike, while the modification date moves on.
TEST_F(Merge, TheFirstInputsCreationDateStays) {
  const std::string dated = dir.Path("dated.pdf");
  tessatest::WriteWholeFile(dated, MakePdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>",
                            "<</CreationDate(D:20010203040506Z)/ModDate(D:20010203040506Z)/Title(Dated)>>"},
                           "/Root 1 0 R/Info 4 0 R"));
  for (const char* code : {"f5", "f5m"}) {
    SCOPED_TRACE(code);
    const std::string out = dir.Path(std::string("dated-") + code + ".pdf");
    // The dated file has to come first in the list. TZ=UTC matches the Z of its dates, so the
    // clock time checked below does not depend on the machine's time zone.
    const auto run = vrimgtest::Vrimg({code, dated + "+" + a, out, "end"}, {"TZ=UTC"});
    ASSERT_EQ(run.result, 0) << run.output;
    ExpectQpdfClean(out);
    const auto info = vrimgtest::PdfInfo(out, "");
    const auto before = vrimgtest::PdfInfo(dated, "");
    EXPECT_EQ(info.at("CreationDate"), before.at("CreationDate"));
    EXPECT_NE(info.at("ModDate"), before.at("ModDate"));
    const std::string xmp = tessatest::Run({"/usr/bin/exiftool", "-s3", "-XMP:CreateDate", out}).output;
    // The first 19 characters are the date and time without a zone suffix, so the form of that
    // suffix does not matter.
    EXPECT_EQ(xmp.substr(0, 19), "2001:02:03 04:05:06") << xmp;
    const std::string modified = tessatest::Run({"/usr/bin/exiftool", "-s3", "-XMP:ModifyDate", out}).output;
    EXPECT_NE(modified.substr(0, 4), "2001") << modified;
  }
}

namespace progress {
// OnFile is a plain function with no captures, so it records its calls here. The vector outlives a
// test and must be cleared before a merge is watched.
std::vector<std::array<int32_t, 3>> fileCalls;
void OnFile(int32_t current, int32_t total, int32_t stage) { fileCalls.push_back({current, total, stage}); }
}  // namespace progress

// Calls MergePDFs directly instead of running a command, with names that are resolved against the
// base folder. The page count of 4 is two from a, one from b and page 4 of c; the upper case
// extension of b.PDF counts as a PDF as well.
TEST_F(Merge, NamesWithoutFolderAndProgress) {
  // The first entry and the output in the base folder, the second entry
  // beside the first; the host hears of each entry and of the writer.
  pdftool::TMERGEparams params;
  int writerCalls = 0;
  pdftool::TNotifyRecord notify;
  notify.OnProgress = [&](pdfcore::TPDFDocument&) { ++writerCalls; };
  notify.OnFileProgress = progress::OnFile;
  progress::fileCalls.clear();
  const std::string base = dir.Root().string() + "/";
  ASSERT_EQ(pdftool::MergePDFs("a.pdf+b.PDF+c.pdf(4)", "joined.pdf", base, params, notify), 0);
  const std::string out = dir.Path("joined.pdf");
  ExpectQpdfClean(out);
  ASSERT_EQ(vrimgtest::QpdfPageCount(out, ""), 4);
  EXPECT_EQ(PdfPageText(out, 4), "C4");
  // One call for each of the three entries, then a last one whose current number is one past the
  // total.
  const std::vector<std::array<int32_t, 3>> expected = {{1, 3, 1}, {2, 3, 1}, {3, 3, 1}, {4, 3, 1}};
  EXPECT_EQ(progress::fileCalls, expected);
  // Only a lower bound, so the test does not depend on how often the writer reports.
  EXPECT_GE(writerCalls, 2);
}

}  // namespace

namespace {

// A page list repeating whole ranges expands far past any document: every
// reader refuses it before it costs more, and writes nothing.
TEST(MergeItems, SelectionsPastThePageCapAreRefused) {
  // Repeated ranges are not merged, so 30000 times 2000 pages asks for 60,000,000 and must throw.
  // Cut to 524 items the same list gives 1,048,000 pages, which still has to be accepted in full.
  std::vector<TPageItem> items(30000, TPageItem{1, 2000, false});
  EXPECT_THROW(pdftool::SelectPages(items, 2000), std::exception);
  items.resize(524);
  EXPECT_EQ(pdftool::SelectPages(items, 2000).size(), 524u * 2000u);
}

// The page cap has to hold through the command line as well. The list grows to 122,880 characters,
// that is 30,720 ranges of four characters, and each takes all 2000 pages, about 61 million in
// total.
TEST_F(Merge, LongPageListsFailEveryCommandAndWriteNothing) {
  const std::string big = dir.Path("big.pdf");
  tessatest::WriteWholeFile(big, vrimgtest::TaggedPdf("P", 2000));
  std::string list;
  while (list.size() < 120 * 1024) list += "1-0,";
  // Drops the trailing comma so that the list ends with a complete range.
  list.pop_back();
  const std::string out = dir.Path("out.pdf");
  // The two merge commands take the list in parentheses after the file name, f15 through its
  // -pages option, so both ways in are covered.
  const std::vector<std::vector<std::string>> commands = {
      {"f5", big + "(" + list + ")", out, "end"},
      {"f5m", big + "(" + list + ")", out, "end"},
      {"f15", big, out, "-pages", list, "end"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    const auto run = vrimgtest::Vrimg(args);
    EXPECT_NE(run.result, 0) << run.output;
    EXPECT_NE(run.output.find("too many pages"), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace

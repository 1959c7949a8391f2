/*
 * Checks the names config::NameResult derives from a job, first against rows written out by hand
 * and then over the jobs that resultcases::Jobs builds. The last test turns from single names to
 * collisions: FilesOf writes out the lower-cased names for pages 1 to 30, and ResultNameSet::Meets
 * has to report a pair whenever two such lists overlap. That sweep demands an answer in one
 * direction only, so a table of chosen pairs adds the cases that must stay apart.
 */
#include "converter/config/ResultName.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "converter/config/tests/ResultNameCases.h"

namespace {

// One row of settings with the three texts a result can be asked for. TIF with a kept extension
// and "_%03d" gives report_%03d.doc.tif, report_001.doc.tif and report_*.doc.tif. Where the format
// gives one file the three texts are equal.
struct Expected {
  const char* format;
  bool keep;
  bool multiPage;
  const char* suffix;
  const char* name;       // the file name (the renderer's pattern for numbered pages)
  const char* first;      // the first page's name
  const char* wildcard;   // every page
};

// The rule written out: one-file formats carry no page suffix; the kept
// extension comes after the page suffix and before the format's extension.
constexpr Expected kExpected[] = {
    {"PDF", false, false, "%d", "report.pdf", "report.pdf", "report.pdf"},
    {"PDF", true, false, "%d", "report.doc.pdf", "report.doc.pdf", "report.doc.pdf"},
    {"PDFA", false, false, "%d", "report.pdf", "report.pdf", "report.pdf"},
    {"PDFA", true, true, "%d", "report.doc.pdf", "report.doc.pdf", "report.doc.pdf"},
    {"PS", true, false, "%d", "report.doc.ps", "report.doc.ps", "report.doc.ps"},
    {"EPS", false, false, "%d", "report.eps", "report.eps", "report.eps"},
    {"EPS", true, false, "_%03d", "report.doc.eps", "report.doc.eps", "report.doc.eps"},
    {"PXL", false, false, "%d", "report.pxl", "report.pxl", "report.pxl"},
    {"TIF", false, true, "%d", "report.tif", "report.tif", "report.tif"},
    {"TIF", false, false, "%d", "report%d.tif", "report1.tif", "report*.tif"},
    {"TIF", true, false, "_%03d", "report_%03d.doc.tif", "report_001.doc.tif", "report_*.doc.tif"},
    {"FAX", false, true, "%d", "report.tif", "report.tif", "report.tif"},
    {"FAX", true, false, "%d", "report%d.doc.tif", "report1.doc.tif", "report*.doc.tif"},
    {"JPG", false, true, "%d", "report%d.jpg", "report1.jpg", "report*.jpg"},
    {"PNG", true, false, "_%03d", "report_%03d.doc.png", "report_001.doc.png", "report_*.doc.png"},
    {"BMP", false, false, "%d", "report%d.bmp", "report1.bmp", "report*.bmp"},
    {"PCX", false, false, "%d", "report%d.pcx", "report1.pcx", "report*.pcx"},
    {"GIF", false, false, "%d", "report%d.gif", "report1.gif", "report*.gif"},
    {"PSD", false, false, "%d", "report%d.psd", "report1.psd", "report*.psd"},
};

TEST(ResultName, EachFormatKeepExtensionAndPageSuffixGiveTheRulesName) {
  for (const Expected& e : kExpected) {
    config::JobOptions job = resultcases::Naming(e.format, e.keep, e.multiPage, e.suffix);
    job.InputFile = "/in/report.doc";
    job.OutputBaseName = "report";
    const config::ResultName name = config::NameResult(job);
    SCOPED_TRACE(resultcases::Describe(job));
    EXPECT_EQ(name.FileName(), e.name);
    EXPECT_EQ(name.FirstFileName(), e.first);
    EXPECT_EQ(name.Wildcard(), e.wildcard);
    // A row counts as numbered when its pattern differs from its first page's name: report%d.tif
    // against report1.tif gives true, report.pdf twice gives false. The std::string makes this a
    // comparison of text, not of two pointers.
    EXPECT_EQ(name.numberedPages, std::string(e.name) != e.first);
  }
}

// Covers 13 formats times 2 times 2 times 2 settings, 104 jobs, and checks the parts of the name
// rather than the joined text.
TEST(ResultName, EveryFormatOfTheTableIsNamed) {
  for (const config::JobOptions& job : resultcases::Jobs()) {
    SCOPED_TRACE(resultcases::Describe(job));
    const config::ResultName name = config::NameResult(job);
    EXPECT_EQ(name.base, "report");
    EXPECT_EQ(name.keptExtension, job.KOFE ? ".doc" : "");
    // The suffix must be emptied, not just ignored, when the result is one file: FilesOf appends
    // pageSuffix whatever numberedPages says, so a leftover "%d" would show up as a 1 in the name.
    EXPECT_EQ(name.pageSuffix, name.numberedPages ? job.FileNameSuffix : "");
    // The last occurrence of the extension has to start its own length before the end:
    // report.doc.pdf has 14 characters and .pdf has 4, so rfind must give 10.
    EXPECT_EQ(name.FileName().rfind(name.extension), name.FileName().size() - name.extension.size());
  }
}

// OutputBaseName stays unset, so the base comes from InputFile with only the last extension cut:
// a.b.doc gives a.b. Lower-case "pdfa" still yields .pdf, whereas "Docx" becomes its own extension
// in lower case and gets numbered pages.
TEST(ResultName, BaseFallsBackToTheDocumentsNameAndTextsOutsideTheListKeepTheirOwnExtension) {
  config::JobOptions job;
  job.JobType = "pdfa";
  job.InputFile = "/in/a.b.doc";
  EXPECT_EQ(config::NameResult(job).FileName(), "a.b.pdf");
  job.JobType = "Docx";
  job.FileNameSuffix = "%d";
  EXPECT_EQ(config::NameResult(job).FileName(), "a.b%d.docx");
}

// Page 1 is padded to the placeholder's width and the text around it is kept, so "p%09d" gives
// nine digits after the p. "%s" is no page placeholder and comes back unchanged.
TEST(ResultName, FirstPageSuffix) {
  EXPECT_EQ(config::ExpandFirstPageSuffix("%d"), "1");
  EXPECT_EQ(config::ExpandFirstPageSuffix("%01d"), "1");
  EXPECT_EQ(config::ExpandFirstPageSuffix("-%03d"), "-001");
  EXPECT_EQ(config::ExpandFirstPageSuffix("p%09d"), "p000000001");
  EXPECT_EQ(config::ExpandFirstPageSuffix("%s"), "%s");
}

}  // namespace


// Documents of one folder whose results would take one file name, in every
// way a folder names results: two that are given one name for some page
// (pages 1 to 30 written out) always meet. The cases: which meet and which
// are named apart (by letters, a kept extension, a page suffix that parts
// the numbers, one file for the whole document).
TEST(ResultName, ResultsThatShareAFileNameMeet) {
  // Chosen to collide in different ways: by letter case, by one base under several extensions, by
  // bases ending in digits that a bare "%d" can run into, and by a base that already looks
  // numbered. One name is digits alone and one has no extension.
  const std::vector<std::string> names = {"text.html", "text.txt", "Text.PDF", "report.doc", "report.docx",
                                          "scan.tif", "scan1.tif", "scan11.tif", "scan_001.tif", "scan2.tif",
                                          "text (2).txt", "a.b.doc", "a.b", "body.html", "body.rtf", "7.pdf",
                                          "71.pdf", "notes"};
  for (const config::JobOptions& job : resultcases::Jobs()) {
    SCOPED_TRACE(resultcases::Describe(job));
    std::vector<std::set<std::string>> files;
    // Thirty pages reach two-digit numbers, so page 11 of scan.tif and page 1 of scan1.tif both
    // come out as scan11 under "%d".
    for (const std::string& name : names) files.push_back(resultcases::FilesOf(config::NameResultOf(name, job), 30));
    for (size_t i = 0; i < names.size(); ++i) {
      // A fresh set holding one name ties a failure to one pair. The inner loop also visits the
      // name itself and, over the whole run, both orders of a pair, so the answer may not depend
      // on which name was added first.
      config::ResultNameSet set;
      set.Add(config::NameResultOf(names[i], job));
      for (size_t j = 0; j < names.size(); ++j) {
        // Pairs without a common name are skipped, not expected apart, since results longer than
        // 30 pages could still clash.
        if (!resultcases::Share(files[i], files[j])) continue;
        EXPECT_TRUE(set.Meets(config::NameResultOf(names[j], job))) << names[i] << " and " << names[j];
      }
    }
  }
  // Pairs with a fixed answer. Under "%d", page 1 of scan12.tif and page 21 of scan1.tif are both
  // scan121, so they meet. Under "_%03d" the underscore parts base and number: scan_001 against
  // scan1_001. A multi-page TIF has no number at all, which keeps scan and scan1 apart.
  const struct {
    const char* format;
    bool keep, multiPage;
    const char* suffix;
    const char* a;
    const char* b;
    bool meet;
  } cases[] = {
      {"PDF", false, false, "%d", "text.html", "text.txt", true},
      {"PDF", false, false, "%d", "Text.html", "text.txt", true},
      {"PDF", false, false, "%d", "text.html", "text (2).txt", false},
      {"PDF", true, false, "%d", "report.doc", "report.docx", false},
      {"PDF", true, false, "%d", "a.PDF", "A.pdf", true},
      {"PS", true, false, "%d", "a.b.doc", "a.b", false},
      {"JPG", false, false, "%d", "scan.tif", "scan1.tif", true},
      {"JPG", false, false, "%d", "scan1.tif", "scan2.tif", false},
      {"JPG", false, false, "%d", "scan12.tif", "scan1.tif", true},
      {"JPG", false, false, "_%03d", "scan.tif", "scan1.tif", false},
      {"JPG", false, false, "_%03d", "scan.tif", "scan_001.tif", false},
      {"TIF", false, false, "%d", "text.html", "text (2).txt", false},
      {"TIF", false, true, "%d", "scan.tif", "scan1.tif", false},
      {"PNG", true, false, "%d", "scan.tif", "scan1.tif", true},
      {"PNG", true, false, "%d", "scan.tif", "scan1.tiff", false},
  };
  for (const auto& c : cases) {
    const config::JobOptions job = resultcases::Naming(c.format, c.keep, c.multiPage, c.suffix);
    config::ResultNameSet set;
    set.Add(config::NameResultOf(c.a, job));
    EXPECT_EQ(set.Meets(config::NameResultOf(c.b, job)), c.meet)
        << resultcases::Describe(job) << ": " << c.a << " and " << c.b;
  }
}

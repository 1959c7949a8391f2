// vrimg over the reader's own corpus (hybrid files, incremental updates,
// broken tables, wrong lengths, every revision of encryption), judged by
// qpdf and pdfinfo. One run per command and file; the password travels on
// the command line for some files and in the environment for the others.
#include "tests/support/PdfCorpus.h"

#include <gtest/gtest.h>

#include <set>

#include "pdf/tool/tests/VrimgTestSupport.h"

namespace {

using tessatest::CorpusFile;

std::string Block(const std::string& marker, const std::string& name) {
  const std::string start = "#$@" + name + "@START$#", end = "#$@" + name + "@END$#";
  auto a = marker.find(start), b = marker.find(end);
  if (a == std::string::npos || b == std::string::npos) return "<missing>";
  return marker.substr(a + start.size(), b - a - start.size());
}

// A vrimg run for one file: code, input, [report,] the password either way,
// the spare last word.
vrimgtest::VrimgJob Job(const std::string& code, const CorpusFile& f, const std::string& report,
                        const std::string& password, bool onCommandLine) {
  vrimgtest::VrimgJob job;
  job.args = {code, f.path};
  if (!report.empty()) job.args.push_back(report);
  if (!password.empty() && onCommandLine) job.args.insert(job.args.end(), {"-openpwd", password});
  if (!password.empty() && !onCommandLine) job.environment.push_back("VRIMG_OPENPWD=" + password);
  job.args.push_back(report.empty() ? "end" : "aaa");
  return job;
}

TEST(VrimgCoreCorpus, PageCountsAndReports) {
  const tessatest::PdfCorpus& corpus = tessatest::PdfCorpus::Get();
  ASSERT_FALSE(corpus.Files.empty()) << corpus.Error;
  vrimgtest::TempFolder folder;

  struct Check {
    const CorpusFile* file;
    std::string what;
    int32_t expected;
    std::string report;  // the marker file to compare with pdfinfo
  };
  std::vector<Check> checks;
  std::vector<vrimgtest::VrimgJob> jobs;
  auto add = [&](vrimgtest::VrimgJob job, Check check) {
    check.what += " (" + job.args[0] + (job.environment.empty() ? "" : ", password in the environment") + ")";
    jobs.push_back(std::move(job));
    checks.push_back(std::move(check));
  };
  bool optionUsed = false, environmentUsed = false;
  std::set<int> revisionsSeen;
  for (size_t i = 0; i < corpus.Files.size(); ++i) {
    const CorpusFile& f = corpus.Files[i];
    const int expected = tessatest::QpdfPageCount(f.path, f.password);
    ASSERT_GT(expected, 0) << f.name;
    const bool onCommandLine = i % 2 == 0;
    if (!f.password.empty()) (onCommandLine ? optionUsed : environmentUsed) = true;
    // The page count with the password one way, the report with it the other.
    add(Job("f20", f, "", f.password, onCommandLine), {&f, "page count", expected, ""});
    const std::string report = folder.Path(f.name + ".info");
    add(Job("f21", f, report, f.password, !onCommandLine), {&f, "report", 0, report});
    // Encrypted, told without any password (the report above already says
    // "False" for the others; one of them is asked here too).
    if (f.revision || i == 0)
      add(Job("f19", f, "", "", true), {&f, "encryption test", f.revision ? 1 : 0, ""});
    // Once per revision: the owner password counts too; without the
    // password there is no count (no password for some revisions, a wrong
    // one for the others).
    if (f.password.empty() || !revisionsSeen.insert(f.revision).second) continue;
    add(Job("f20", f, "", f.owner, true), {&f, "owner password", expected, ""});
    add(Job("f20", f, "", f.revision % 2 ? "wrong" : "", true), {&f, "no or wrong password", -1, ""});
  }
  EXPECT_TRUE(optionUsed && environmentUsed);
  EXPECT_EQ(revisionsSeen, (std::set<int>{2, 3, 4, 5, 6}));

  const std::vector<vrimgtest::RunOutcome> outcomes = vrimgtest::VrimgAll(jobs);
  for (size_t i = 0; i < checks.size(); ++i) {
    const Check& c = checks[i];
    SCOPED_TRACE(c.file->name + ": " + c.what);
    EXPECT_EQ(outcomes[i].result, c.expected) << outcomes[i].output;
    if (c.report.empty()) continue;
    const std::string marker = tessatest::ReadWholeFile(c.report);
    auto judge = vrimgtest::PdfInfo(c.file->infoFrom.empty() ? c.file->path : c.file->infoFrom,
                                    c.file->password);
    EXPECT_EQ(Block(marker, "TITLE"), judge["Title"]);
    EXPECT_EQ(Block(marker, "AUTHOR"), judge["Author"]);
    EXPECT_EQ(judge["Encrypted"].rfind("yes", 0) == 0, c.file->revision != 0);
    EXPECT_EQ(Block(marker, "ENCRYPTED"), c.file->revision ? "True" : "False");
    EXPECT_EQ(Block(marker, "ENCRYPTIONTYPE"), c.file->method);
  }
}

}  // namespace

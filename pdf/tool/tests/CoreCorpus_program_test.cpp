// vrimg over the reader's own corpus (hybrid files, incremental updates,
// broken tables, wrong lengths ...), judged by qpdf and pdfinfo.
#if __has_include("pdf/core/tests/Corpus.h")
#include "pdf/core/tests/Corpus.h"

#include <gtest/gtest.h>

#include "VrimgTestSupport.h"

namespace {

using pdfcore::testcorpus::Corpus;
using pdfcore::testcorpus::CorpusFile;

std::string Block(const std::string& marker, const std::string& name) {
  const std::string start = "#$@" + name + "@START$#", end = "#$@" + name + "@END$#";
  auto a = marker.find(start), b = marker.find(end);
  // A marker that is absent gives this text, so it cannot pass for a block that is present but
  // empty.
  if (a == std::string::npos || b == std::string::npos) return "<missing>";
  return marker.substr(a + start.size(), b - a - start.size());
}

TEST(VrimgCoreCorpus, PageCountsAndReports) {
  const Corpus& corpus = Corpus::Get();
  ASSERT_FALSE(corpus.Files.empty()) << corpus.Error;
  vrimgtest::TempFolder folder;
  // For each file the page count is asked first, with the password as an option and then through
  // the environment, and after that the report is written and compared field by field.
  for (const CorpusFile& f : corpus.Files) {
    SCOPED_TRACE(f.name);
    const int expected = pdfcore::testcorpus::QpdfPageCount(f);
    if (expected < 0) continue;  // not a file the judge reads either
    std::vector<std::string> args{"f20", f.path};
    if (!f.password.empty()) args.insert(args.end(), {"-openpwd", f.password});
    // The spare last word goes in after the password, so that the password is not the last word.
    args.push_back("end");
    EXPECT_EQ(vrimgtest::Vrimg(args).result, expected);
    if (!f.password.empty())
      EXPECT_EQ(vrimgtest::Vrimg({"f20", f.path, "end"}, {"VRIMG_OPENPWD=" + f.password}).result, expected);

    const std::string report = folder.Path(f.name + ".info");
    // For a file without a password the variable is still set, but empty, and the report must
    // succeed all the same.
    EXPECT_EQ(vrimgtest::Vrimg({"f21", f.path, report, "aaa"}, {"VRIMG_OPENPWD=" + f.password}).result, 0);
    const std::string marker = pdfcore::testcorpus::ReadFile(report);
    EXPECT_EQ(Block(marker, "TITLE"), pdfcore::testcorpus::PdfInfoField(f, "Title"));
    EXPECT_EQ(Block(marker, "AUTHOR"), pdfcore::testcorpus::PdfInfoField(f, "Author"));
    EXPECT_EQ(Block(marker, "ENCRYPTED"), f.revision ? "True" : "False");
    if (f.revision >= 2 && f.revision <= 5 && !f.password.empty()) {
      // The expected result for a wrong password depends on the revision: 22 for revision 5, 2 for
      // revisions 2 to 4. The run names the same report path, which is harmless as the marker text
      // was read before.
      const int32_t wrong = f.revision == 5 ? 22 : 2;
      EXPECT_EQ(vrimgtest::Vrimg({"f21", f.path, report, "-openpwd", "wrong", "aaa"}).result, wrong);
    }
  }
}

}  // namespace
#endif

// "f21", "f22" and the in-place rewrite "f2n" over the damaged shapes the
// reader mends (tests/support ReaderShapes): what the reader counts is what
// every copy holds, judged by qpdf, pdfinfo and pdftotext.
#include "tests/support/ReaderShapes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "pdf/tool/tests/VrimgTestSupport.h"
#include "pdf/tool/PDFInfoReport_unit.h"

namespace {

using tessatest::ReaderShape;

TEST(ReaderShapes, EveryCopyHoldsThePagesTheReaderFound) {
  vrimgtest::TempFolder folder;
  const std::vector<ReaderShape> shapes = tessatest::ReaderShapes();
  std::vector<vrimgtest::VrimgJob> jobs;
  for (const ReaderShape& shape : shapes) {
    const std::string input = folder.Path(shape.name + ".pdf"), inPlace = folder.Path(shape.name + "-f2n.pdf");
    tessatest::WriteWholeFile(input, shape.bytes);
    tessatest::WriteWholeFile(inPlace, shape.bytes);
    jobs.push_back({{"f21", input, folder.Path(shape.name + ".info"), "aaa"}, {}});
    jobs.push_back({{"f22", input, folder.Path(shape.name + "-f22.pdf"), "end"}, {}});
    jobs.push_back({{"f2n", inPlace, "end"}, {}});
  }
  const std::vector<vrimgtest::RunOutcome> runs = vrimgtest::VrimgAll(jobs);
  for (size_t k = 0; k < shapes.size(); ++k) {
    const ReaderShape& shape = shapes[k];
    SCOPED_TRACE(shape.name);
    const int pages = int(shape.pageTexts.size());
    const std::string input = folder.Path(shape.name + ".pdf");
    if (shape.qpdfListsThePages) {
      EXPECT_EQ(tessatest::QpdfListedPages(input), pages);
    }
    // What the reader does not repair is sound: no judge finds fault in it.
    if (!shape.repaired) tessatest::ExpectQpdfClean(input);
    for (size_t j = 0; j < 3; ++j) EXPECT_EQ(runs[3 * k + j].result, 0) << runs[3 * k + j].output;

    pdftool::TdocprobeParams info;
    pdftool::ReadInfoMarkerText(tessatest::ReadWholeFile(folder.Path(shape.name + ".info")), info);
    EXPECT_EQ(info.PageCount, pages);
    EXPECT_EQ(info.Repaired, shape.repaired);
    info.FreeObjects();

    for (const std::string& copy : {folder.Path(shape.name + "-f22.pdf"), folder.Path(shape.name + "-f2n.pdf")}) {
      SCOPED_TRACE(std::filesystem::path(copy).filename().string());
      tessatest::ExpectWholeCopy(shape, copy);
    }
  }
}

// A root whose /Kids is missing, no array or lists only the root itself
// holds no page for any reader: the information read and the rewrite both
// refuse it, say why, and the rewrite writes nothing.
TEST(ReaderShapes, RootWithoutPagesIsRefusedByEveryRead) {
  vrimgtest::TempFolder folder;
  const std::string page = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 300]>>";
  const std::vector<std::pair<std::string, std::string>> roots = {
      {"kids-missing", "<</Type/Pages/Count 1>>"},
      {"kids-number", "<</Type/Pages/Kids 7/Count 1>>"},
      {"kids-name-the-page", "<</Type/Pages/Kids 3 0 R/Count 1>>"},
      {"kids-only-the-root", "<</Type/Pages/Kids[2 0 R]/Count 1>>"},
  };
  for (const auto& [name, root] : roots) {
    SCOPED_TRACE(name);
    const std::string input = folder.Path(name + ".pdf"), copy = folder.Path(name + "-f22.pdf");
    const std::string report = folder.Path(name + ".info");
    tessatest::WriteWholeFile(input, tessatest::MakePdf({"<</Type/Catalog/Pages 2 0 R>>", root, page}, "/Root 1 0 R"));
    // qpdf lists no page (and refuses the loop outright).
    EXPECT_LE(tessatest::QpdfListedPages(input), 0);
    EXPECT_EQ(vrimgtest::Vrimg({"f21", input, report, "aaa"}).result, 2);
    pdftool::TdocprobeParams info;
    pdftool::ReadInfoMarkerText(tessatest::ReadWholeFile(report), info);
    EXPECT_EQ(info.OpenError, "The document holds no page.");
    info.FreeObjects();
    const vrimgtest::RunOutcome rewrite = vrimgtest::Vrimg({"f22", input, copy, "end"});
    EXPECT_EQ(rewrite.result, -205) << rewrite.output;
    EXPECT_NE(rewrite.output.find("holds no page"), std::string::npos) << rewrite.output;
    EXPECT_FALSE(std::filesystem::exists(copy));
  }
}

// A page tree so deep that qpdf's check of it overflows its stack: the
// copy holds the page directly below the root, whole, and qpdf checks it.
TEST(ReaderShapes, PageTreeTooDeepForItsReadersIsWrittenFlat) {
  vrimgtest::TempFolder folder;
  const ReaderShape shape = tessatest::DeepTreeShape(60000);
  const std::string input = folder.Path(shape.name + ".pdf"), copy = folder.Path(shape.name + "-f22.pdf");
  tessatest::WriteWholeFile(input, shape.bytes);
  EXPECT_NE(tessatest::Run({"/usr/bin/qpdf", "--check", input}).code, 0);
  const vrimgtest::RunOutcome rewrite = vrimgtest::Vrimg({"f22", input, copy, "end"});
  ASSERT_EQ(rewrite.result, 0) << rewrite.output;
  tessatest::ExpectWholeCopy(shape, copy);
  EXPECT_LT(std::filesystem::file_size(copy), std::filesystem::file_size(input) / 100) << "the nodes stay behind";
}

// What a hybrid file's table marks free its stream may place: the
// information read finds the page, and the copy holds it whole.
TEST(ReaderShapes, HybridFileStreamPlacesWhatItsTableMarksFree) {
  vrimgtest::TempFolder folder;
  const ReaderShape shape = tessatest::HybridFileShape();
  const std::string input = folder.Path(shape.name + ".pdf"), copy = folder.Path(shape.name + "-f22.pdf");
  tessatest::WriteWholeFile(input, shape.bytes);
  tessatest::ExpectQpdfClean(input);
  EXPECT_EQ(tessatest::QpdfListedPages(input), 1);
  ASSERT_EQ(vrimgtest::Vrimg({"f21", input, folder.Path(shape.name + ".info"), "aaa"}).result, 0);
  pdftool::TdocprobeParams info;
  pdftool::ReadInfoMarkerText(tessatest::ReadWholeFile(folder.Path(shape.name + ".info")), info);
  EXPECT_EQ(info.PageCount, 1);
  EXPECT_FALSE(info.Repaired);
  info.FreeObjects();
  ASSERT_EQ(vrimgtest::Vrimg({"f22", input, copy, "end"}).result, 0);
  tessatest::ExpectWholeCopy(shape, copy);
}

}  // namespace

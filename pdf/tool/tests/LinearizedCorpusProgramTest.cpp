// Linearized merges and splits of the clean corpus files and of a few made
// here (a form over two pages, many pages sharing resources, one page):
// every output is linearized and its hint tables describe the file as a
// strict checker measures it.
#include <gtest/gtest.h>

#include <filesystem>

#include "pdf/tool/tests/VrimgTestSupport.h"
#include "tests/support/PdfCorpus.h"

namespace {

using tessatest::MakePdf;
using tessatest::StreamBody;

// Two pages with a text field each; the fields, the pages and the form's
// resources share one font.
std::string FormPdf() {
  auto field = [](const char* name, const char* value, int page, int appearance) {
    return std::string("<< /Type /Annot /Subtype /Widget /FT /Tx /T (") + name + ") /V (" + value +
           ") /Rect [72 600 300 630] /P " + std::to_string(page) + " 0 R /DA (/Helv 12 Tf 0 g) /AP << /N " +
           std::to_string(appearance) + " 0 R >> >>";
  };
  auto page = [](int content, int annot) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /Helv 7 0 R >> >> "
           "/Contents " + std::to_string(content) + " 0 R /Annots [" + std::to_string(annot) + " 0 R] >>";
  };
  const std::string appearance = "/Type /XObject /Subtype /Form /BBox [0 0 228 30] /Resources << /Font << /Helv 7 0 R >> >>";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R] /DR << /Font << /Helv 7 0 R >> >> "
                  "/DA (/Helv 0 Tf 0 g) >> >>",
                  "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", page(8, 5), page(9, 6),
                  field("name", "Ann", 3, 10), field("city", "Oslo", 4, 11),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                  StreamBody("", "BT /Helv 12 Tf 72 700 Td (Name) Tj ET"),
                  StreamBody("", "BT /Helv 12 Tf 72 700 Td (City) Tj ET"),
                  StreamBody(appearance, "/Tx BMC BT /Helv 12 Tf 2 10 Td (Ann) Tj ET EMC"),
                  StreamBody(appearance, "/Tx BMC BT /Helv 12 Tf 2 10 Td (Oslo) Tj ET EMC")},
                 "/Root 1 0 R");
}

// Pages that all use one font and, every second one, one image (shared by
// later pages but not the first), each with a content stream of its own.
std::string ManyPagesPdf(int pages) {
  std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R >>", "",
                                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                  StreamBody("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                             "/BitsPerComponent 8",
                                             std::string("\x00\xff\xff\x00", 4))};
  std::string kids;
  for (int p = 1; p <= pages; ++p) {
    const int number = int(bodies.size()) + 1;
    kids += std::to_string(number) + " 0 R ";
    const bool image = p % 2 == 0;
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 3 0 R >>" +
                     std::string(image ? " /XObject << /Im1 4 0 R >>" : "") + " >> /Contents " +
                     std::to_string(number + 1) + " 0 R >>");
    bodies.push_back(StreamBody("", "BT /F1 24 Tf 30 200 Td (Page " + std::to_string(p) + ") Tj ET" +
                                        (image ? " q 50 0 0 50 30 30 cm /Im1 Do Q" : "")));
  }
  bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return MakePdf(bodies, "/Root 1 0 R");
}

void ExpectLinearizedClean(const std::string& path) {
  SCOPED_TRACE(path);
  const tessatest::RunResult r = tessatest::Run({"/usr/bin/qpdf", "--check-linearization", path});
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_NE(r.output.find("no linearization errors"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
}

TEST(LinearizedOutput, CorpusMergesAndSplitsAreDescribedByTheirHints) {
  const tessatest::PdfCorpus& corpus = tessatest::PdfCorpus::Get();
  ASSERT_FALSE(corpus.Files.empty()) << corpus.Error;
  vrimgtest::TempFolder folder;
  std::vector<std::pair<std::string, std::string>> inputs;  // name, path
  for (const tessatest::CorpusFile& f : corpus.Files) {
    if (f.revision != 0) continue;
    // Damaged files are repaired on the way, which is another matter.
    const tessatest::RunResult check = tessatest::Run({"/usr/bin/qpdf", "--check", f.path});
    if (check.code != 0 || check.output.find("WARNING") != std::string::npos) continue;
    inputs.emplace_back(f.name, f.path);
  }
  for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"form", FormPdf()},
                                    {"many", ManyPagesPdf(120)},
                                    {"one", tessatest::MakeClassicPdf(1, "One", "Page")}}) {
    inputs.emplace_back(name, folder.Path(name + ".pdf"));
    tessatest::WriteWholeFile(inputs.back().second, bytes);
  }
  std::vector<vrimgtest::VrimgJob> jobs;
  std::vector<std::string> merged;
  for (const auto& [name, path] : inputs) {
    // Merged alone, also with a new outline; split into one file per page.
    merged.push_back(folder.Path(name + "-merged.pdf"));
    jobs.push_back({{"f5m", path, merged.back(), "end"}, {}});
    merged.push_back(folder.Path(name + "-outlined.pdf"));
    jobs.push_back({{"f5m", path, merged.back(), "-newbkms", "True", "-pagebkms", "True", "end"}, {}});
    std::filesystem::create_directory(folder.Path(name));
    jobs.push_back({{"f5s", path, folder.Path(name + "/piece.pdf"), "end"}, {}});
  }
  const std::vector<vrimgtest::RunOutcome> outcomes = vrimgtest::VrimgAll(jobs);
  for (size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(outcomes[i].result, 0) << jobs[i].args[2] << outcomes[i].output;
  for (const std::string& path : merged) ExpectLinearizedClean(path);
  for (const auto& [name, path] : inputs) {
    size_t pieces = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path(name))) {
      ExpectLinearizedClean(entry.path().string());
      ++pieces;
    }
    EXPECT_EQ(int(pieces), tessatest::QpdfPageCount(path)) << name;
  }
}

}  // namespace

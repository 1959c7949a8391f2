// Encrypted PDFs through a running converter (the `make run` layout): one
// that its empty password opens as owner password converts; a restricted
// one that the job rewrites keeps its handler, permissions and key, and its
// dates keep the moments they name on a machine of another zone; a damaged
// file holding an unencrypted revision is no locked document. qpdf, pdfinfo
// and pdftotext judge.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/InstallRoot.h"
#include "tests/support/PdfCorpus.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using kerneltest::Drop;
using kerneltest::Names;
using kerneltest::ReadAll;
using kerneltest::RunningConverter;
using kerneltest::WaitFor;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One page whose text is Words, and an Info with the given creation date.
std::string DatedPdf(const std::string& words, const std::string& created) {
  return tessatest::MakePdf(
      {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[4 0 R]/Count 1>>",
       "<</Title(" + words + ")/CreationDate(" + created + ")/ModDate(D:20230810151209+02'00')>>",
       "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 300]/Contents 5 0 R/Resources<</Font<</F1 6 0 R>>>>>>",
       tessatest::StreamBody("", "BT /F1 20 Tf 30 150 Td (" + words + ") Tj ET"),
       "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"},
      "/Root 1 0 R/Info 3 0 R");
}

std::string Encrypted(const std::string& folder, const std::string& name, const std::string& pdf,
                      const std::vector<std::string>& words) {
  const std::string plain = folder + name + ".plain", locked = folder + name;
  tessatest::WriteWholeFile(plain, pdf);
  std::vector<std::string> argv{"/usr/bin/qpdf", "--allow-weak-crypto", "--encrypt"};
  argv.insert(argv.end(), words.begin(), words.end());
  argv.insert(argv.end(), {"--", plain, locked});
  const tessatest::RunResult r = tessatest::Run(argv);
  EXPECT_EQ(r.code, 0) << r.output;
  return ReadAll(locked);
}

std::string Encryption(const std::string& file, const std::string& password = {}) {
  return tessatest::Run({"/usr/bin/qpdf", "--show-encryption-key", "--show-encryption", "--password=" + password, file})
      .output;
}

// The creation date as the file stores it, decrypted.
std::string StoredCreationDate(const std::string& file) {
  const std::string qdf =
      tessatest::Run({"/usr/bin/qpdf", "--qdf", "--object-streams=disable", "--decrypt", file, "-"}).output;
  const size_t at = qdf.find("/CreationDate (");
  return at == std::string::npos ? std::string() : qdf.substr(at + 15, qdf.find(')', at) - at - 15);
}

TEST(ProtectedPdfRun, EncryptedPdfsConvertKeepingTheirEncryptionAndDates) {
  // The machine's zone is not the documents' own.
  RunningConverter converter("", {"TZ=EST5EDT,M3.2.0,M11.1.0"});
  const std::string work = converter.base.path;
  const std::string dated = "D:20230810150707+02'00'";
  const std::string ownerEmpty =
      Encrypted(work, "owner-empty.pdf", DatedPdf("Owner empty", dated), {"u", "", "256", "--allow-insecure"});
  const std::vector<std::string> restricted{"", "ow", "256", "--extract=n", "--modify=none"};
  const std::string offset = Encrypted(work, "restricted.pdf", DatedPdf("Restricted", dated), restricted);
  const std::string none = Encrypted(work, "no-offset.pdf", DatedPdf("No offset", "D:20230810150707"), restricted);
  // A whole unencrypted document with an encrypted copy behind it whose
  // offsets count from its own start.
  const std::string plain = DatedPdf("Joined", dated);
  const std::string joined =
      plain + Encrypted(work, "joined-locked.pdf", plain, {"user", "owner", "128", "--use-aes=n"});
  tessatest::WriteWholeFile(work + "joined.pdf", joined);
  ASSERT_TRUE(Has(Encryption(work + "joined.pdf"), "File is not encrypted"));
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In(), out = converter.Out();

  // Rewritten by the job's final pass (linearized), or delivered as they came.
  const std::string linearize = "[JO]\r\nLinearize=1\r\n";
  Drop(in, "restricted-lin.pdf.$$$", linearize);
  Drop(in, "restricted-lin.pdf", offset);
  Drop(in, "no-offset.pdf.$$$", linearize);
  Drop(in, "no-offset.pdf", none);
  Drop(in, "restricted.pdf", offset);
  Drop(in, "owner-empty.pdf", ownerEmpty);
  Drop(in, "joined.pdf", joined);
  const std::vector<std::string> names{"restricted-lin.pdf", "no-offset.pdf", "restricted.pdf", "owner-empty.pdf",
                                       "joined.pdf"};
  ASSERT_TRUE(WaitFor([&] { return converter.EachFiledOnce(names); }, 240s)) << converter.Log();
  const std::string log = converter.Log();
  for (const std::string& n : names) EXPECT_TRUE(Has(log, "] End converting: " + in + n + " | ")) << n << log;
  EXPECT_FALSE(Has(log, "password protected")) << log;
  EXPECT_TRUE(Names(converter.Error()).empty()) << testing::PrintToString(Names(converter.Error()));

  // The rewrites keep handler, permissions and key, and the dates' moments.
  const std::string expected = Encryption(work + "restricted.pdf");
  ASSERT_TRUE(Has(expected, "extract for any purpose: not allowed")) << expected;
  const std::pair<const char*, const char*> rewritten[] = {{"restricted-lin.pdf", "restricted.pdf"},
                                                           {"no-offset.pdf", "no-offset.pdf"}};
  for (const auto& [result, source] : rewritten) {
    SCOPED_TRACE(result);
    EXPECT_EQ(Encryption(out + result), Encryption(work + source));
    tessatest::ExpectQpdfClean(out + result);
    EXPECT_EQ(tessatest::PdfInfo(out + result)["Optimized"], "yes");
  }
  EXPECT_EQ(tessatest::PdfPageText(out + "restricted-lin.pdf", 1), "Restricted");
  EXPECT_TRUE(Has(tessatest::Run({"/usr/bin/pdfinfo", "-isodates", out + "restricted-lin.pdf"}).output,
                  "CreationDate:    2023-08-10T15:07:07+02\n"));
  EXPECT_EQ(StoredCreationDate(out + "restricted-lin.pdf"), "D:20230810150707+02'00'");
  EXPECT_EQ(StoredCreationDate(out + "no-offset.pdf"), "D:20230810150707");
  // Read cleanly and not asked to change: the very bytes.
  EXPECT_EQ(ReadAll(out + "restricted.pdf"), offset);
  EXPECT_EQ(ReadAll(out + "owner-empty.pdf"), ownerEmpty);
  EXPECT_TRUE(Has(Encryption(out + "owner-empty.pdf"), "Supplied password is owner password"));
  EXPECT_EQ(tessatest::QpdfPageCount(out + "owner-empty.pdf"), 1);
  // The damaged one is delivered as the reader read it: not encrypted, with
  // qpdf's page count of the input and the unencrypted revision's text.
  EXPECT_TRUE(Has(log, "] Rewriting damaged PDF: " + in + "joined.pdf")) << log;
  EXPECT_EQ(tessatest::QpdfPageCount(out + "joined.pdf"), tessatest::QpdfPageCount(work + "joined.pdf"));
  EXPECT_TRUE(Has(Encryption(out + "joined.pdf"), "File is not encrypted"));
  tessatest::ExpectQpdfClean(out + "joined.pdf");
  EXPECT_EQ(tessatest::PdfPageText(out + "joined.pdf", 1), "Joined");
  converter.Stop();
}

}  // namespace

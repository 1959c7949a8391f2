// A text layer laid over a scanned document, judged by pdftotext and qpdf.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "pdf/tool/tests/VrimgTestSupport.h"
#include "tests/support/PdfCorpus.h"
#include "pdf/tool/OverlayPDF_unit.h"

namespace {

using tessatest::MakePdf;

// Pages of 612 x 792 with one content stream each (and the given extras).
std::string PdfWithPages(const std::vector<std::pair<std::string, std::string>>& pages) {
  // Entry n of the vector becomes object n + 1, as the references show: 1 is the catalog, 2 the
  // page tree, left blank until the kids are known, and 3 the font the pages share as F1.
  std::vector<std::string> b{"<</Type/Catalog/Pages 2 0 R>>", "",
                             "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>"};
  std::string kids;
  for (const auto& [extra, content] : pages) {
    // Both numbers rest on the size before this page is pushed: with three entries held, the first
    // page is object 4 and its content stream object 5, the next pair 6 and 7.
    kids += std::to_string(b.size() + 1) + " 0 R ";
    b.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<</F1 3 0 R>>>>/Contents " +
                std::to_string(b.size() + 2) + " 0 R" + extra + ">>");
    b.push_back("<</Length " + std::to_string(content.size()) + ">>stream\n" + content + "\nendstream");
  }
  b[1] = "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages.size()) + ">>";
  return MakePdf(b, "/Root 1 0 R");
}

// Returns the -bbox markup of one page, counted from 1, where each word carries its corner
// coordinates, so callers can both search for text and measure it. The password goes in as the
// user password and is left out when empty.
std::string PageText(const std::string& pdf, int page, const std::string& password = "") {
  std::vector<std::string> argv{"/usr/bin/pdftotext", "-f", std::to_string(page), "-l", std::to_string(page)};
  if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
  argv.insert(argv.end(), {"-bbox", pdf, "-"});
  return tessatest::Run(argv).output;
}

class OverlayPDFTest : public ::testing::Test {
protected:
  vrimgtest::TempFolder dir_;
  // These initialisers call dir_, so dir_ has to stay declared above them: members are initialised
  // in order of declaration.
  std::string scan_ = dir_.Path("scan.pdf"), layer_ = dir_.Path("layer.pdf");
  void SetUp() override {
    // The scan has three pages, the middle one turned, and the layer only two, so page 3 shows
    // what happens past the layer's end. The first test later counts this square's operands in the
    // output.
    const std::string square = "0 0 1 rg 10 10 50 50 re f";
    tessatest::WriteWholeFile(scan_, PdfWithPages({{"", square}, {"/Rotate 90", square}, {"", square}}));
    tessatest::WriteWholeFile(layer_, PdfWithPages({{"", "BT /F1 12 Tf 100 700 Td (Firstword) Tj ET"},
                                    {"", "BT /F1 12 Tf 100 700 Td (Secondword) Tj ET"}}));
  }
};

TEST_F(OverlayPDFTest, CoversTheFirstPagesTurnedWithThem) {
  pdftool::TSTAMPparams params;
  params.Creator = "Scan \xE2\x80\x93 \xCE\xA9";  // outside the code page: a PDF text string
  const std::string out = dir_.Path("out.pdf");
  ASSERT_EQ(pdftool::OverlayPDF(scan_, layer_, out, {}, "", params), 0);
  EXPECT_EQ(tessatest::Run({"/usr/bin/qpdf", "--check", out}).code, 0);
  EXPECT_NE(PageText(out, 1).find("Firstword"), std::string::npos);
  // Upright in the viewer on the turned page: wider than high.
  const std::string second = PageText(out, 2);
  std::smatch m;
  // The groups are xMin, yMin, xMax and yMax in that order. The raw string needs its own delimiter
  // because the pattern itself holds a parenthesis followed by a quote.
  ASSERT_TRUE(std::regex_search(second, m, std::regex(R"re(xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">Secondword)re")))
      << second;
  EXPECT_GT(std::stod(m[3]) - std::stod(m[1]), std::stod(m[4]) - std::stod(m[2]));
  EXPECT_EQ(PageText(out, 3).find("<word"), std::string::npos);
  // The source content is kept on every page.
  const std::string qdf = tessatest::Run({"/usr/bin/qpdf", "--qdf", "--object-streams=disable", out, "-"}).output;
  // QDF form writes the streams uncompressed, so drawing operators can be found as plain text; one
  // hit per scan page makes three.
  size_t squares = 0;
  for (size_t at = qdf.find("10 10 50 50 re"); at != std::string::npos; at = qdf.find("10 10 50 50 re", at + 1))
    ++squares;
  EXPECT_EQ(squares, 3u);
  const std::string info = tessatest::Run({"/usr/bin/pdfinfo", out}).output;
  EXPECT_NE(info.find("Creator:         Scan \xE2\x80\x93 \xCE\xA9"), std::string::npos) << info;
}

// The packet follows the Info: creator tool replaced (or added beside the
// title), title replaced, and it stays well-formed for other readers.
TEST_F(OverlayPDFTest, PacketAgreesWithTheInfo) {
  const std::string head =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
      "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><pdf:Producer>x</pdf:Producer>";
  const std::string tail =
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li></rdf:Alt></dc:title></rdf:Description>"
      "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  // The first round has a creator tool to replace, the second has none, so it must be added.
  for (const std::string& tool : {std::string("<xmp:CreatorTool>old</xmp:CreatorTool>"), std::string()}) {
    SCOPED_TRACE(tool);
    const std::string packet = head + tool + tail, scan = dir_.Path("meta.pdf"), out = dir_.Path("meta-out.pdf");
    // Object 4 is the packet and object 5 the Info, which has a title but no creator. The layer
    // has more pages than this document, two against one, and the call still has to return 0.
    tessatest::WriteWholeFile(scan, MakePdf({"<</Type/Catalog/Pages 2 0 R/Metadata 4 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                             "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>",
                             "<</Type/Metadata/Subtype/XML/Length " + std::to_string(packet.size()) + ">>stream\n" +
                                 packet + "\nendstream",
                             "<</Title(Old)/Producer(x)>>"},
                            "/Root 1 0 R/Info 5 0 R"));
    pdftool::TSTAMPparams params;
    // The ampersand must be escaped in the packet yet stay bare in the Info; unescaped it would
    // make xmllint fail below.
    params.Creator = "Scanner & Co";
    params.Info.Title = "New \xCE\xA9";
    ASSERT_EQ(pdftool::OverlayPDF(scan, layer_, out, {}, "", params), 0);
    EXPECT_EQ(tessatest::Run({"/usr/bin/qpdf", "--check", out}).code, 0);
    const std::string xmp = out + ".xmp";
    tessatest::WriteWholeFile(xmp, tessatest::Run({"/usr/bin/pdfinfo", "-meta", out}).output);
    const auto meta = tessatest::Run({"/usr/bin/xmllint", "--noout", xmp});
    EXPECT_EQ(meta.code, 0) << meta.output;
    const auto exif = tessatest::Run({"/usr/bin/exiftool", "-s3", "-XMP-xmp:CreatorTool", "-XMP-dc:Title", "-PDF:Creator",
                               "-PDF:Title", out});
    // With -s3 exiftool prints bare values in the order asked: the first two lines come from the
    // packet, the last two from the Info.
    EXPECT_EQ(exif.output, "Scanner & Co\nNew \xCE\xA9\nScanner & Co\nNew \xCE\xA9\n");
  }
}

TEST_F(OverlayPDFTest, UserPasswordAloneStillEncrypts) {
  pdftool::TSTAMPparams params;
  params.Encryption.Encrypt = true;
  params.Encryption.UserPassword = "reader";
  params.Encryption.KeyLength = 128;
  params.Encryption.UseAES = true;
  const std::string out = dir_.Path("locked.pdf");
  ASSERT_EQ(pdftool::OverlayPDF(scan_, layer_, out, {}, "", params), 0);
  // Exit code 0 from this qpdf option means that a password is needed, so the file does not open
  // with an empty one.
  EXPECT_EQ(tessatest::Run({"/usr/bin/qpdf", "--requires-password", out}).code, 0);
  const std::string shown = tessatest::Run({"/usr/bin/qpdf", "--password=reader", "--show-encryption", out}).output;
  EXPECT_NE(shown.find("AESv2"), std::string::npos) << shown;
  EXPECT_NE(PageText(out, 1, "reader").find("Firstword"), std::string::npos);
}

TEST_F(OverlayPDFTest, OverwritesItsInputAndFailsWithNegativeCodes) {
  // The run in place works on a copy because scan_ is compared byte for byte at the end.
  const std::string copy = dir_.Path("copy.pdf");
  std::filesystem::copy_file(scan_, copy);
  ASSERT_EQ(pdftool::OverlayPDF(copy, layer_, copy, {}, "", {}), 0);
  EXPECT_NE(PageText(copy, 1).find("Firstword"), std::string::npos);

  const std::string before = tessatest::ReadWholeFile(scan_);
  EXPECT_EQ(pdftool::OverlayPDF(dir_.Path("missing.pdf"), layer_, dir_.Path("a.pdf"), {}, "", {}), -200);
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("a.pdf")));
  tessatest::WriteWholeFile(dir_.Path("broken.pdf"), "%PDF-1.4\nnot a document");
  // For a damaged layer just the sign of the code is checked, while the missing source has the
  // fixed code -200; neither may leave an output file.
  const int32_t broken = pdftool::OverlayPDF(scan_, dir_.Path("broken.pdf"), dir_.Path("b.pdf"), {}, "", {});
  EXPECT_LT(broken, 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("b.pdf")));
  EXPECT_EQ(tessatest::ReadWholeFile(scan_), before);
}

}  // namespace

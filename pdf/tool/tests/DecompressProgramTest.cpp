// "f22" over the reader's corpus, judged by qpdf, pdftotext, pdfinfo and
// pdfimages.
#include "tests/support/PdfCorpus.h"

#include <gtest/gtest.h>

#include "pdf/tool/tests/VrimgTestSupport.h"
#include "pdf/core/PDFFilters_unit.h"

namespace {

using tessatest::CorpusFile;

std::string Text(const std::string& file, const std::string& password) {
  return tessatest::Run({"/usr/bin/pdftotext", "-q", "-upw", password, file, "-"}).output;
}

TEST(VrimgDecompress, CorpusPlainAndLinearized) {
  const tessatest::PdfCorpus& corpus = tessatest::PdfCorpus::Get();
  ASSERT_FALSE(corpus.Files.empty()) << corpus.Error;
  vrimgtest::TempFolder folder;
  for (const CorpusFile& f : corpus.Files) {
    SCOPED_TRACE(f.name);
    const int pages = tessatest::QpdfPageCount(f.path, f.password);
    if (pages < 0) continue;
    const std::string source = f.infoFrom.empty() ? f.path : f.infoFrom;
    const std::string plain = folder.Path(f.name + ".pdf"), lin = folder.Path(f.name + "-lin.pdf");
    // The password comes from the environment, as in-project callers give it.
    const std::vector<std::string> env{"VRIMG_U=" + f.password};
    ASSERT_EQ(vrimgtest::Vrimg({"f22", f.path, plain, "end"}, env).result, 0);
    tessatest::ExpectQpdfClean(plain);
    EXPECT_EQ(vrimgtest::QpdfPageCount(plain, ""), pages);
    // pdftotext reads the wrong lengths of that file as they stand.
    if (f.name != "wrong-length") {
      EXPECT_EQ(Text(plain, ""), Text(source, f.password));
    }

    // Linearized: one plain, one with object streams, one encrypted input
    // are enough; a first page of fewer than three objects stays plain.
    if (f.name != "gs" && f.name != "objstm" && f.name != "aes-256-r6") continue;
    ASSERT_EQ(vrimgtest::Vrimg({"f22", f.path, lin, "-u", f.password, "-lin", "end"}).result, 0);
    tessatest::ExpectQpdfClean(lin);
    EXPECT_EQ(vrimgtest::PdfInfo(lin, "")["Optimized"], "yes");
    EXPECT_EQ(Text(lin, ""), Text(source, f.password));
  }
}

TEST(VrimgDecompress, ImagesOnlyWithI) {
  vrimgtest::TempFolder folder;
  const std::string ps = folder.Path("image.ps"), input = folder.Path("image.pdf");
  tessatest::WriteWholeFile(
      ps,
      "/DeviceRGB setcolorspace 100 100 translate 200 200 scale\n"
      "<< /ImageType 1 /Width 64 /Height 64 /BitsPerComponent 8 /Decode [0 1 0 1 0 1]\n"
      "   /ImageMatrix [64 0 0 -64 0 64]\n"
      "   /DataSource 12288 string 0 1 12287 { 1 index exch dup 7 mul 255 mod put } for >> image showpage\n");
  ASSERT_EQ(tessatest::Run({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                     "-dAutoFilterColorImages=false", "-dColorImageFilter=/DCTEncode", "-sOutputFile=" + input, ps})
                .code,
            0);
  struct Case {
    std::vector<std::string> options;
    std::string encoding;
  };
  for (const Case& c : {Case{{}, "jpeg"}, Case{{"-I"}, "image"}}) {
    const std::string output = folder.Path("out" + std::to_string(c.options.size()) + ".pdf");
    std::vector<std::string> args{"f22", input, output};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("end");
    ASSERT_EQ(vrimgtest::Vrimg(args).result, 0);
    tessatest::ExpectQpdfClean(output);
    const std::string list = tessatest::Run({"/usr/bin/pdfimages", "-list", output}).output;
    EXPECT_NE(list.find(" rgb     3   8  " + c.encoding + " "), std::string::npos) << list;
  }
}

// The number of page 1's (only) content stream in qpdf's view of File.
std::string ContentObject(const std::string& file) {
  const std::string pages = tessatest::Run({"/usr/bin/qpdf", "--show-pages", file}).output;
  const size_t at = pages.find("content:");
  if (at == std::string::npos) return {};
  const size_t from = pages.find_first_of("0123456789", at);
  return pages.substr(from, pages.find(' ', from) - from);
}

// A stream far larger than the pieces it is decoded in: whole and exact in
// the output; a document budget below its size fails the run with the
// reason and leaves no output.
TEST(VrimgDecompress, ALargeStreamIsDecodedInPieces) {
  vrimgtest::TempFolder folder;
  std::string content;
  for (int i = 0; content.size() < (size_t(24) << 20); ++i)
    content += std::to_string(i % 612) + " " + std::to_string(i * 7 % 792) + " m " + std::to_string(i * 13 % 612) +
               " 10 l S\n";
  const pdfbase::TByteArray packed = pdfcore::EncodeFlate(pdfbase::TByteArray(content.begin(), content.end()));
  const std::string input = folder.Path("big.pdf"), output = folder.Path("plain.pdf");
  tessatest::WriteWholeFile(
      input, tessatest::MakePdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                 "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>",
                                 tessatest::StreamBody("/Filter/FlateDecode", std::string(packed.begin(), packed.end()))},
                                "/Root 1 0 R"));
  ASSERT_EQ(vrimgtest::Vrimg({"f22", input, output, "end"}).result, 0);
  tessatest::ExpectQpdfClean(output);
  const std::string number = ContentObject(output);
  ASSERT_FALSE(number.empty());
  // Raw bytes of the output are the decoded bytes of the input: no filter left.
  EXPECT_TRUE(tessatest::Run({"/usr/bin/qpdf", "--show-object=" + number, "--raw-stream-data", output}).output ==
              content);
  EXPECT_EQ(tessatest::Run({"/usr/bin/qpdf", "--show-object=" + number, output}).output.find("/Filter"),
            std::string::npos);

  const std::string refused = folder.Path("refused.pdf");
  const vrimgtest::RunOutcome over = vrimgtest::Vrimg({"f22", input, refused, "end"}, {"VRIMG_DECODEDBUDGET=8388608"});
  EXPECT_NE(over.result, 0);
  EXPECT_NE(over.output.find("exceeds the budget of 8388608 bytes"), std::string::npos) << over.output;
  EXPECT_FALSE(std::filesystem::exists(refused));
}

// A large stream (decoded at once into the spill file) whose data is cut
// short, damaged or fails its check value stays as it was, filter and
// data, with the reason printed; the run succeeds, as for a small one.
TEST(VrimgDecompress, ALargeDamagedStreamStaysAsItWas) {
  vrimgtest::TempFolder folder;
  std::string content;
  for (uint32_t seed = 5; content.size() < (size_t(12) << 20);) {
    seed = seed * 1103515245u + 12345u;
    content += std::to_string(seed >> 16 & 511) + " " + std::to_string(seed >> 7 & 511) + " m 9 9 l S\n";
  }
  const pdfbase::TByteArray packed = pdfcore::EncodeFlate(pdfbase::TByteArray(content.begin(), content.end()));
  const std::string whole(packed.begin(), packed.end());
  ASSERT_GT(whole.size(), size_t(2) << 20);
  std::string damaged = whole, badCheck = whole;
  for (size_t i = 0; i < 64; ++i) damaged[whole.size() / 3 + i] ^= 0x55;
  badCheck.back() ^= 1;
  struct Case {
    const char* name;
    std::string data;
  };
  for (const Case& c : {Case{"cut", whole.substr(0, whole.size() / 2)}, Case{"damaged", damaged},
                        Case{"check", badCheck}}) {
    SCOPED_TRACE(c.name);
    const std::string input = folder.Path(std::string(c.name) + ".pdf"), output = folder.Path("plain.pdf");
    tessatest::WriteWholeFile(
        input, tessatest::MakePdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                   "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>",
                                   tessatest::StreamBody("/Filter/FlateDecode", c.data)},
                                  "/Root 1 0 R"));
    const vrimgtest::RunOutcome run = vrimgtest::Vrimg({"f22", input, output, "end"});
    ASSERT_EQ(run.result, 0) << run.output;
    EXPECT_NE(run.output.find("Flate data is damaged or truncated."), std::string::npos) << run.output;
    const std::string number = ContentObject(output);
    ASSERT_FALSE(number.empty());
    EXPECT_TRUE(tessatest::Run({"/usr/bin/qpdf", "--show-object=" + number, "--raw-stream-data", output}).output ==
                c.data);
    EXPECT_NE(tessatest::Run({"/usr/bin/qpdf", "--show-object=" + number, output}).output.find("/FlateDecode"),
              std::string::npos);
  }
}

TEST(VrimgDecompress, UnreadableInputFailsWithItsStep) {
  vrimgtest::TempFolder folder;
  const std::string output = folder.Path("out.pdf");
  EXPECT_EQ(vrimgtest::Vrimg({"f22", folder.Path("missing.pdf"), output, "end"}).result, -200);
  EXPECT_FALSE(std::filesystem::exists(output));
}

}  // namespace

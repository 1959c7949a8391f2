// "f15": raw /Rotate values after each turn and page choice, judged by qpdf.
#include <gtest/gtest.h>

#include "pdf/tool/tests/VrimgTestSupport.h"
#include "tests/support/PdfCorpus.h"

namespace {

using tessatest::MakePdf;

// Portrait, landscape, landscape shown upright (/Rotate 90), square, and
// portrait under /Rotate 270.
std::string ShapesPdf() {
  // The last page's media box is square and only its crop box is portrait, so it tells which box
  // decides the shape. It is turned by "-rotateif 2", which shows that the crop box counts, seen
  // through /Rotate 270.
  const char* pages[] = {"/MediaBox[0 0 200 300]", "/MediaBox[0 0 300 200]", "/MediaBox[0 0 300 200]/Rotate 90",
                         "/MediaBox[0 0 200 200]", "/CropBox[0 0 200 300]/MediaBox[0 0 400 400]/Rotate 270"};
  std::vector<std::string> b{"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R 6 0 R 7 0 R]"
                                                                "/Count 5>>"};
  // The page objects become 3 to 7, matching the Kids array above; another shape needs a new
  // reference there and a higher Count.
  for (const char* p : pages) b.push_back(std::string("<</Type/Page/Parent 2 0 R") + p + ">>");
  return MakePdf(b, "/Root 1 0 R");
}

// The pages' /Rotate entries as qpdf reads them ("None" for none).
std::string Rotations(const std::string& file) {
  const std::string json = file + ".json";
  tessatest::Run({"/usr/bin/qpdf", "--json", file, json});
  // Pages are looked up in document order and only the page's own entry is read, so a value
  // inherited from the Pages node would show as None. The script prints no final newline, which
  // lets the caller compare the whole string.
  return tessatest::Run({"/usr/bin/python3", "-c",
                  "import json,sys\nj=json.load(open(sys.argv[1]))\no=j['qpdf'][1]\n"
                  "print(','.join(str(o['obj:'+p['object']]['value'].get('/Rotate')) for p in j['pages']),end='')",
                  json})
      .output;
}

TEST(RotateCommand, TurnsAndPageChoices) {
  vrimgtest::TempFolder dir;
  const std::string input = dir.Path("shapes.pdf");
  tessatest::WriteWholeFile(input, ShapesPdf());
  // Turns add to the page's old value, with a missing entry as 0, and the sum is not reduced: 270
  // + 90 stays 360 and 270 + 180 stays 450. A turn of 270 is written as -90, so 90 becomes 0. With
  // -rotateif, 1 picks pages that appear portrait, 2 those that appear landscape, and the square
  // page matches neither. A page range past the end stops at the last page.
  struct Case {
    std::vector<std::string> options;
    const char* rotations;
  } cases[] = {
      {{}, "90,90,180,90,360"},
      {{"-rotate", "1"}, "-90,-90,0,-90,180"},
      {{"-rotate", "-90"}, "-90,-90,0,-90,180"},
      {{"-rotate", "270"}, "-90,-90,0,-90,180"},
      {{"-rotate", "2"}, "180,180,270,180,450"},
      {{"-rotate", "180"}, "180,180,270,180,450"},
      {{"-rotateif", "1"}, "90,None,180,None,270"},
      {{"-rotateif", "2"}, "None,90,90,None,360"},
      {{"-rotateif", "3"}, "None,None,90,None,270"},
      {{"-pages", "2-3"}, "None,90,180,None,270"},
      {{"-pages", "4-2000000000"}, "None,None,90,90,360"},
  };
  std::vector<std::vector<std::string>> options;
  for (const Case& c : cases) options.push_back(c.options);
  const std::vector<std::string> outputs = vrimgtest::VrimgCleanOutputs("f15", input, dir, options);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string& out = outputs[i];
    SCOPED_TRACE(out);
    EXPECT_EQ(Rotations(out), cases[i].rotations);
  }
}

TEST(RotateCommand, PropertiesEncryptionAndFailures) {
  vrimgtest::TempFolder dir;
  const std::string input = dir.Path("shapes.pdf"), out = dir.Path("out.pdf");
  tessatest::WriteWholeFile(input, ShapesPdf());
  auto run = vrimgtest::Vrimg({"f15", input, out, "-title", "Turned", "-v", "8", "-ekeylength", "128", "-aes", "True",
                               "end"},
                              {"VRIMG_USER=us", "VRIMG_OWNER=ow"});
  // The encrypted result is the input of the wrong-password run below, so the test stops here if
  // it was not written.
  ASSERT_EQ(run.result, 0) << run.output;
  const auto info = vrimgtest::PdfInfo(out, "us");
  EXPECT_EQ(info.at("Title"), "Turned");
  EXPECT_EQ(info.at("PDF version"), "1.7");
  EXPECT_NE(tessatest::Run({"/usr/bin/qpdf", "--show-encryption", "--password=us", out}).output.find("AESv2"), std::string::npos);
  // The wrong-password run names this file as both input and output, so equal bytes at the end of
  // the test prove that it was not rewritten.
  const std::string before = tessatest::ReadWholeFile(out);
  // A wrong password, then a key length the handler cannot write: the input
  // stays, nothing else appears.
  run = vrimgtest::Vrimg({"f15", out, out, "end"}, {"VRIMG_OPENPWD=wrong"});
  EXPECT_EQ(run.result, -200);
  EXPECT_NE(run.output.find("password"), std::string::npos);
  run = vrimgtest::Vrimg({"f15", input, dir.Path("x.pdf"), "-ekeylength", "64", "end"});
  // Only the sign of the result is fixed here; the message has to name the rejected key length.
  EXPECT_LT(run.result, 0);
  EXPECT_NE(run.output.find("64"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.Path("x.pdf")));
  // This run gives no output path, and a missing input still ends with -1, not the -200 of a wrong
  // password.
  run = vrimgtest::Vrimg({"f15", dir.Path("gone.pdf"), "end"});
  EXPECT_EQ(run.result, -1);
  EXPECT_EQ(tessatest::ReadWholeFile(out), before);
}

}  // namespace

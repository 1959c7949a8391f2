// "f4": encryption methods, permissions, the default owner password and the
// version rule, judged by qpdf and pdfinfo.
#include <gtest/gtest.h>

#include "pdf/tool/tests/VrimgTestSupport.h"
#include "tests/support/PdfCorpus.h"

namespace {

using tessatest::MakeClassicPdf;

TEST(SecurityCommand, MethodsPermissionsAndVersions) {
  vrimgtest::TempFolder dir;
  const std::string input = dir.Path("in.pdf");
  tessatest::WriteWholeFile(input, MakeClassicPdf(3, "Title", "Author"));
  // The expected version follows the encryption method: RC4 with 40 or 128 bits stays at 1.4,
  // AESv2 needs 1.6 and AESv3 1.7. A 256-bit key means AES even when "-aes False" is given, and
  // "-p17 True" selects AES for 128 bits.
  struct Case {
    std::vector<std::string> options;
    const char* password;  // opens the output as owner
    const char* shown;     // a line of qpdf --show-encryption
    // A full permission line, granted or not: the rows with -perms name a right missing from their
    // list, the others expect "allowed".
    const char* withdrawn;
    const char* version;   // pdfinfo's "PDF version"
  } cases[] = {
      // The default owner password, RC4 40, everything granted.
      {{}, "tulvik", "R = 2", "print low resolution: allowed", "1.4"},
      {{"-ekeylength", "128", "-perms", "pi", "-owner", "ow", "-encryptmeta", "True"}, "ow", "R = 3",
       "modify forms: not allowed", "1.4"},
      {{"-ekeylength", "128", "-p17", "True", "-owner", "ow"}, "ow", "stream encryption method: AESv2",
       "print low resolution: allowed", "1.6"},
      {{"-ekeylength", "256", "-aes", "False", "-owner", "ow", "-perms", "s"}, "ow",
       "stream encryption method: AESv3", "extract for any purpose: not allowed", "1.7"},
      {{"-v", "1.4", "-owner", "ow"}, "ow", "R = 2", "modify other: allowed", "1.4"},
  };
  std::vector<std::vector<std::string>> options;
  for (const Case& c : cases) options.push_back(c.options);
  const std::vector<std::string> outputs = vrimgtest::VrimgCleanOutputs("f4", input, dir, options);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(outputs[i]);
    const std::string shown =
        tessatest::Run({"/usr/bin/qpdf", "--show-encryption", std::string("--password=") + cases[i].password, outputs[i]}).output;
    // qpdf could also open the file as user, so this line is needed to show that the password was
    // accepted as the owner's.
    EXPECT_NE(shown.find("Supplied password is owner password"), std::string::npos) << shown;
    EXPECT_NE(shown.find(cases[i].shown), std::string::npos) << shown;
    EXPECT_NE(shown.find(cases[i].withdrawn), std::string::npos) << shown;
    const auto info = vrimgtest::PdfInfo(outputs[i], "");
    EXPECT_EQ(info.at("PDF version"), cases[i].version);
    EXPECT_EQ(info.at("Pages"), "3");
  }
}

TEST(SecurityCommand, InPlaceAndFailures) {
  vrimgtest::TempFolder dir;
  const std::string input = dir.Path("in.pdf");
  tessatest::WriteWholeFile(input, MakeClassicPdf(2, "Title", "Author"));
  // Input and output are the same path, so the file is replaced by its encrypted form, and the
  // runs below start from that.
  auto run = vrimgtest::Vrimg({"f4", input, input, "end"}, {"VRIMG_USER=us", "VRIMG_OWNER=ow"});
  ASSERT_EQ(run.result, 0) << run.output;
  EXPECT_EQ(tessatest::Run({"/usr/bin/pdfinfo", "-upw", "us", input}).code, 0);
  // Without the user password pdfinfo must fail, or the success above would not prove that the
  // file is locked.
  EXPECT_NE(tessatest::Run({"/usr/bin/pdfinfo", input}).code, 0);
  // Holds the encrypted bytes, not the original ones; the three failing runs below must leave them
  // as they are.
  const std::string before = tessatest::ReadWholeFile(input);
  // Encrypting again needs the open password: without it, or with a wrong
  // one, nothing is written.
  run = vrimgtest::Vrimg({"f4", input, input, "end"});
  EXPECT_EQ(run.result, -200) << run.output;
  run = vrimgtest::Vrimg({"f4", input, input, "end"}, {"VRIMG_OPENPWD=bad"});
  EXPECT_EQ(run.result, -200) << run.output;
  // The open password is right this time, so the failure can only come from the key length, which
  // the message has to name.
  run = vrimgtest::Vrimg({"f4", input, dir.Path("x.pdf"), "-ekeylength", "512", "end"}, {"VRIMG_OPENPWD=us"});
  EXPECT_LT(run.result, 0);
  EXPECT_NE(run.output.find("512"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.Path("x.pdf")));
  EXPECT_EQ(tessatest::ReadWholeFile(input), before);
  // With the open password the encrypted file can be encrypted afresh: the output opens with
  // "new", the user password of this run.
  run = vrimgtest::Vrimg({"f4", input, dir.Path("y.pdf"), "end"}, {"VRIMG_OPENPWD=us", "VRIMG_USER=new"});
  EXPECT_EQ(run.result, 0) << run.output;
  EXPECT_EQ(tessatest::Run({"/usr/bin/pdfinfo", "-upw", "new", dir.Path("y.pdf")}).code, 0);
}

}  // namespace

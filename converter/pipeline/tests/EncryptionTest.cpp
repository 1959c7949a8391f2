// Finished jobs with the real toolkit: the encryption each job asks for is
// what an outside reader finds in the output, whichever step encrypted it,
// and pages turned and fitted for a printer arrive as the printer's paper.
#include "converter/pipeline/tests/PipelineInstallation.h"

#include "converter/pipeline/GhostParser.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using pipeline_test::Judge;

// The base SetUp runs first, since the toolkit is written into the installation it prepares.
class RealToolkit : public pipeline_test::PipelineInstallation {
protected:
  void SetUp() override {
    PipelineInstallation::SetUp();
    WriteToolkit("f5|f10|f15|f19|f20|f21|f22|refresh");
  }
};

// Each row runs a whole PostScript job and then questions the output with qpdf and pdfinfo, so the
// proof does not depend on the converter's own reading of the file. Rows with a paper size are
// encrypted by the resize step, the others by the final pass.
TEST_F(RealToolkit, EncryptionOfTheFinishedPdfIsWhatTheJobAsked) {
  struct Case {
    const char* name;
    const char* paperSize;  // set: the resize step encrypts, else the final pass
    int32_t method;
    bool notPrint;        // the 40-bit switch or PrintingAllowed 0
    bool notCopy;         // the 40-bit switch or ContentCopying 0
    std::vector<const char*> revisions;  // any of these
    const char* cipher;                   // shown from revision 4 on
  };
  const Case cases[] = {
      {"rc4-40", nullptr, 0, true, false, {"R = 2"}, nullptr},
      {"rc4-128", nullptr, 1, false, true, {"R = 3", "R = 4"}, "RC4"},
      {"aes-128", "210x297", 3, true, false, {"R = 4"}, "AESv2"},
      {"aes-256", "210x297", 4, false, true, {"R = 6"}, "AESv3"},
      {"aes-256-final", nullptr, 4, true, true, {"R = 6"}, "AESv3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ps = Document(std::string(c.name) + ".ps", pipeline_test::kTwoPagePs);
    auto job = Job("PDF", ps);
    job.EncryptPDF = true;
    job.EncryptMethod = c.method;
    job.UserPwd = "user secret";
    job.OwnerPwd = "owner secret";
    job.NotPrint = c.notPrint;
    job.NotCopy = c.notCopy;
    // Each restriction is set twice, as the 40-bit switch and as the level used by the stronger
    // methods, so one table serves all of them. For aes-128, notPrint gives NotPrint true and
    // PrintingAllowed 0, while copying stays at 1.
    job.PrintingAllowed = c.notPrint ? 0 : 2;
    job.ContentCopying = c.notCopy ? 0 : 1;
    job.ContentAccess = 1;
    job.ChangesAllowed = 5;
    if (c.paperSize) job.DocumentPaperSize = c.paperSize;
    ASSERT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, job, true), 0) << CallLog();
    const std::string pdf = dir_ / ("out/" + std::string(c.name) + ".pdf");

    // Starts at -1 so that a status never filled in cannot pass for success.
    int status = -1;
    const std::string shown = Judge({"/usr/bin/qpdf", "--show-encryption", "--password=owner secret", pdf}, &status);
    EXPECT_EQ(status, 0) << shown;
    // The revision has to be the whole first line of the report: the search is tied to position 0
    // and the newline is part of the match.
    EXPECT_TRUE(std::any_of(c.revisions.begin(), c.revisions.end(),
                            [&](const char* r) { return shown.rfind(r + std::string("\n"), 0) == 0; }))
        << shown;
    // Shows that the two passwords were not exchanged: the owner's one opens the file as owner,
    // not as user.
    EXPECT_NE(shown.find("Supplied password is owner password"), std::string::npos) << shown;
    if (c.cipher) {
      EXPECT_NE(shown.find(std::string("stream encryption method: ") + c.cipher), std::string::npos) << shown;
    }
    // The colon and space before the word keep the two answers apart, as "allowed" alone would
    // also be found in "not allowed".
    EXPECT_NE(shown.find(std::string("print low resolution: ") + (c.notPrint ? "not allowed" : "allowed")),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find(std::string("extract for any purpose: ") + (c.notCopy ? "not allowed" : "allowed")),
              std::string::npos)
        << shown;
    const std::string check = Judge({"/usr/bin/qpdf", "--check", "--password=owner secret", pdf}, &status);
    EXPECT_EQ(status, 0) << check;

    // Either password opens it; none does not.
    for (const char* opener : {"-upw", "-opw"}) {
      // The flag is compared as a string, not as a pointer, to choose the password that belongs to
      // it.
      const std::string info =
          Judge({"/usr/bin/pdfinfo", opener, std::string(opener) == "-upw" ? "user secret" : "owner secret", pdf}, &status);
      EXPECT_EQ(status, 0) << opener << ": " << info;
      EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
      EXPECT_NE(info.find("Encrypted:       yes"), std::string::npos) << info;
    }
    Judge({"/usr/bin/pdfinfo", pdf}, &status);
    EXPECT_NE(status, 0);
    // No password ever reached a command line.
    EXPECT_EQ(CallLog().find("secret"), std::string::npos);
  }
}

// The same arrangement on an installation with an office printer; the toolkit list differs from
// the one above only in lacking f5.
class RealToolkitPrinter : public pipeline_test::OfficePrinterInstallation {
protected:
  void SetUp() override {
    OfficePrinterInstallation::SetUp();
    WriteToolkit("f10|f15|f19|f20|f21|f22|refresh");
  }
};

TEST_F(RealToolkitPrinter, PagesAreTurnedAndFittedToThePrintersPaper) {
  // The print module keeps what it was given.
  const std::string printed = dir_ / "printed.pdf";
  std::ofstream(root_ + "modules/vrprint.lib") << "#!/bin/bash\ncp -- \"${@: -1}\" '" + printed + "'\n";
  ASSERT_EQ(::chmod((root_ + "modules/vrprint.lib").c_str(), 0755), 0);
  // A landscape letter page.
  const std::string ps = Document("wide.ps",
                                  "%!PS-Adobe-3.0\n<< /PageSize [792 612] >> setpagedevice\n"
                                  "/Helvetica findfont 24 scalefont setfont 72 500 moveto (Wide page) show showpage\n");
  auto job = Job("PRINTER", ps);
  job.UsePrinter = "Office";
  job.ShrinkToFit = true;
  job.PrintColors = 1;
  ASSERT_EQ(pipeline::ProduceJobOutput(kernel::RenderInput::PS, ps, job, true), 0) << CallLog();
  int status = -1;
  const std::string info = Judge({"/usr/bin/pdfinfo", printed}, &status);
  ASSERT_EQ(status, 0) << info;
  // Zeros make the size checks fail if the line cannot be parsed.
  double width = 0, height = 0;
  int rotation = 0;
  const auto size = info.find("Page size:");
  ASSERT_NE(size, std::string::npos) << info;
  // A blank in the format matches any run of blanks, so the column spacing of pdfinfo does not
  // matter.
  std::sscanf(info.c_str() + size, "Page size: %lf x %lf", &width, &height);
  const auto rot = info.find("Page rot:");
  if (rot != std::string::npos) std::sscanf(info.c_str() + rot, "Page rot: %d", &rotation);
  // pdfinfo gives the size before rotation. A page of 841.9 x 595.3 turned by 90 or 270 degrees is
  // seen as 595.3 x 841.9, so the sides are swapped; at 0 or 180 they stay.
  if (rotation % 180 != 0) std::swap(width, height);
  // Upright on A4 (595 x 842 points), within a point.
  EXPECT_NEAR(width, 595.3, 1.5) << info;
  EXPECT_NEAR(height, 841.9, 1.5) << info;
  // The words must still be extractable, so turning and fitting may not reduce the page to a
  // picture.
  EXPECT_NE(Judge({"/usr/bin/pdftotext", printed, "-"}).find("Wide page"), std::string::npos);
}

}  // namespace

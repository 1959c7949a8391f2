// The side files' exact bytes: they are PostScript that the renderer runs,
// so every blank and line end matters.
#include "converter/pipeline/PdfSideFiles.h"

#include "platform/ids.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace {

using config::JobOptions;

// A fixed moment makes the date lines predictable, so whole texts can be compared byte for byte.
std::chrono::system_clock::time_point FixedMoment() {
  // 2026-03-04 05:06:07 UTC
  return std::chrono::system_clock::from_time_t(1772600767);
}

class UtcZone : public ::testing::Test {
protected:
  // Held as a member, the zone is in force for the whole test body. The expected dates end in
  // +00'00', which would not hold on a machine set to another zone.
  tessatest::ScopedTimeZone zone_{"UTC0"};
};

// Creator and Producer are plain strings with brackets and backslashes escaped, while Title and
// Keywords are UTF-16BE in octal behind the byte order mark \376\377. "Ab" thus becomes \000\101
// for A (65) and \000\142 for b (98).
TEST_F(UtcZone, DocInfoCarriesPropertiesAndViewerSettings) {
  JobOptions job;
  job.PDFCreator = "Maker (beta) \\ 2";
  job.Title = "Ab";
  job.Keywords = "k";
  job.DocOpenView = 2;
  // Full screen takes the page mode even though DocOpenView is set as well: the one /PageMode
  // written is /FullScreen.
  job.FullScreen = true;
  job.DocOpenAtPage = 3;
  job.HideToolBar = true;
  job.HideWindowUI = true;
  job.DocOpenMagnification = 250;
  job.PageLayout = 4;
  EXPECT_EQ(pipeline::BuildDocInfoText(job, "Prod (x)", FixedMoment()),
            "[ /Creator (Maker \\(beta\\) \\\\ 2)\r\n"
            " /Producer (Prod \\(x\\))\r\n"
            " /Title (\\376\\377\\000\\101\\000\\142)\r\n"
            " /Keywords (\\376\\377\\000\\153)\r\n"
            " /CreationDate (D:20260304050607+00'00')\r\n"
            " /ModDate (D:20260304050607+00'00')\r\n"
            " /DOCINFO pdfmark \r\n"
            "[ /PageMode /FullScreen \r\n"
            " /Page 3\r\n"
            " /ViewerPreferences << /HideToolbar true /HideWindowUI true >>\r\n"
            " /View [/XYZ null null 2.50]\r\n"
            " /PageLayout /TwoColumnLeft\r\n"
            "/DOCVIEW pdfmark\r\n");
}

// An empty creator is still written, but Title and Keywords lose their lines. The view mark keeps
// its bare opening bracket and falls back to page 1.
TEST_F(UtcZone, DocInfoWithNothingSetStillWritesBothMarks) {
  JobOptions job;
  EXPECT_EQ(pipeline::BuildDocInfoText(job, "P", FixedMoment()),
            "[ /Creator ()\r\n /Producer (P)\r\n"
            " /CreationDate (D:20260304050607+00'00')\r\n /ModDate (D:20260304050607+00'00')\r\n"
            " /DOCINFO pdfmark \r\n[\r\n /Page 1\r\n/DOCVIEW pdfmark\r\n");
}

TEST_F(UtcZone, DocInfoTakesTheDocumentsOwnCreationDateForBothDates) {
  JobOptions job;
  // The date is taken over as written, with its own +01'00' zone, although the test runs in UTC.
  job.PdfCreationDate = "D:19991231235959+01'00'";
  const std::string text = pipeline::BuildDocInfoText(job, "P", FixedMoment());
  EXPECT_NE(text.find(" /CreationDate (D:19991231235959+01'00')\r\n /ModDate (D:19991231235959+01'00')\r\n"),
            std::string::npos)
      << text;
  // The moment passed in falls in 2026, so that year would show up if either date still came from
  // it.
  EXPECT_EQ(text.find("2026"), std::string::npos) << text;
}

// Small values pick from a table and larger ones are a percentage. 18 is still a table entry
// (64.00), whereas 19 is already divided by 100 to give 0.19, just as 250 gives 2.50.
TEST(OpenMagnification, TableAndComputedValues) {
  const std::pair<int, const char*> cases[] = {{1, "/XYZ null null 1.00"}, {2, "/Fit"}, {3, "/FitH -32768"},
                                               {5, "/FitBH 792"}, {18, "/XYZ null null 64.00"},
                                               {250, "/XYZ null null 2.50"}, {19, "/XYZ null null 0.19"}};
  for (const auto& [value, dest] : cases) EXPECT_EQ(pipeline::OpenMagnificationDest(value), dest) << value;
}

// Many settings here are codes that the prologue translates: compatibility level 6 becomes 1.7,
// colour method 2 a QFactor of 0.55, gray method 3 one of 0.90, and rotation 2 /PageByPage.
JobOptions TypicalPdfJob() {
  JobOptions job;
  job.CompatibilityLevel = 6;
  job.CompressColorImages = true;
  job.ColorCompressMethod = 2;
  job.GrayCompressMethod = 3;
  job.MonoCompressMethod = 1;
  job.EmbedAllFonts = true;
  job.MaxSubsetPct = "100";
  job.AutoRotatePages = 2;
  job.CompressPages = true;
  job.ColorImageResolution = "300";
  // A resolution that is no number drops its line: the expected text has /ColorImageResolution 300
  // but no /GrayImageResolution.
  job.GrayImageResolution = "not a number";
  job.ColorImageDownsampleType = 2;
  job.GrayImageDownsampleType = 1;
  job.UCRandBGInfo = true;
  // The value is written inverted: 0 here yields /OPM 1, and 1 in the EdgeValues test yields /OPM
  // 0.
  job.OPM = 0;
  job.GrayImageDepth = "-1";
  job.DefaultRenderingIntent = 3;
  job.DocumentResolution = "300x600";
  // With -1 no /Orientation line is written, while the 1 in EdgeValues yields /Orientation 1.
  job.PDFOrientation = -1;
  return job;
}

// Gray and mono compression are not switched on in the job, so their Encode lines say false, yet
// their filter lines and the gray dictionary are written all the same.
TEST(PdfPrologue, TypicalJobByteForByte) {
  EXPECT_EQ(pipeline::BuildPdfPrologueText(TypicalPdfJob(), false),
            "<<\r\n/PreserveEPSInfo false\r\n /CompatibilityLevel 1.7\r\n /EncodeColorImages true \r\n"
            " /AutoFilterColorImages false \r\n /ColorImageFilter /DCTEncode \r\n"
            " /ColorImageDict << /QFactor 0.55 /Blend 1 /HSamples [2 1 1 2] /VSamples [2 1 1 2] >> \r\n"
            " /EncodeGrayImages false \r\n /AutoFilterGrayImages false \r\n /GrayImageFilter /DCTEncode\r\n"
            " /GrayImageDict << /QFactor 0.90 /Blend 1 /HSamples [2 1 1 2] /VSamples [2 1 1 2] >> \r\n"
            " /EncodeMonoImages false \r\n /UseFlateCompression true \r\n /MonoImageFilter /FlateEncode \r\n"
            " /Optimize false\r\n /EmbedAllFonts true\r\n /SubsetFonts false\r\n /MaxSubsetPct 100\r\n"
            " /AutoRotatePages /PageByPage\r\n /CompressPages true\r\n /ColorImageResolution 300\r\n"
            " /DownsampleColorImages false\r\n /DownsampleGrayImages false\r\n /DownsampleMonoImages false\r\n"
            " /ColorImageDownsampleType /Average\r\n /GrayImageDownsampleType /Subsample\r\n"
            " /MonoImageDownsampleType /Bicubic\r\n /PreserveOverprintSettings false\r\n"
            " /UCRandBGInfo /Preserve\r\n /UseFlateCompression false\r\n /ParseDSCCommentsForDocInfo false\r\n"
            " /ParseDSCComments false\r\n /OPM 1\r\n /LockDistillerParams false\r\n /GrayImageDepth -1\r\n"
            " /ASCII85EncodePages false\r\n /DefaultRenderingIntent /RelativeColorimetric\r\n"
            " /TransferFunctionInfo /Remove\r\n /PreserveHalftoneInfo false\r\n>> setdistillerparams\r\n"
            "<< /HWResolution [300 600]\r\n >> setpagedevice\r\n");
}

TEST(PdfPrologue, EdgeValues) {
  JobOptions job;
  job.CompatibilityLevel = 9;  // unknown: 1.5
  job.OPM = 1;
  job.PDFOrientation = 1;
  job.ProcessColorModel = 1;
  const std::string text = pipeline::BuildPdfPrologueText(job, true);
  EXPECT_NE(text.find(" /CompatibilityLevel 1.5\r\n"), std::string::npos);
  EXPECT_NE(text.find(" /OPM 0\r\n"), std::string::npos);
  // No resolution was set, so the array is written empty instead of the whole line being dropped.
  EXPECT_NE(text.find("<< /HWResolution [ ]\r\n/Orientation 1\r\n >> setpagedevice\r\n"), std::string::npos);
  EXPECT_NE(text.find(" /ProcessColorModel /DeviceCMYK\r\n /ColorConversionStrategy /CMYK\r\n>> setdistillerparams"),
            std::string::npos);
  // The colour model goes to the outside distiller only.
  EXPECT_EQ(pipeline::BuildPdfPrologueText(job, false).find("/ProcessColorModel"), std::string::npos);
  // A text where a number belongs never reaches the PostScript.
  job.DocumentResolution = "72] {quit} [";
  // Both texts begin with valid digits, so a check that looked only at the start of the value
  // would let the rest through.
  job.MaxSubsetPct = "1 quit";
  const std::string hostile = pipeline::BuildPdfPrologueText(job, false);
  EXPECT_EQ(hostile.find("quit"), std::string::npos);
}

// Names match in any of the cases tried here, and "Cmyk" is another word for SWOP. A path is taken
// only if the file looks like an ICC profile; otherwise the choice falls back to sRGB.
TEST(OutputIntent, ChoiceByNameFileOrFallback) {
  // The folder also serves as the profile library, but no .icm file is put in it: choosing by name
  // yields a path without needing the file.
  platform::ids::TempDir dir("intent");
  const std::string lib = dir.path();
  {
    // The inner block closes the stream, so the header is on disk before ChooseOutputIntent looks
    // at the file.
    std::ofstream icc(dir / "mine.icc", std::ios::binary);
    std::string head(128, '\0');
    // An ICC header is 128 bytes long and carries the signature "acsp" at offset 36. The colour
    // space field stays zero, and the expected choice is then three components and model 0.
    head.replace(36, 4, "acsp");
    icc << head;
    // The text reaches past offset 39, so it is refused for lacking the signature and not for
    // being too short.
    std::ofstream(dir / "notes.txt") << "not a profile at all, but long enough to have forty bytes";
  }
  struct Case {
    std::string intent, profile, n, id;
    // -1 marks the fallback. It shares profile, components and identifier with a chosen sRGB, so
    // only the model (0 against -1) and the colour lines tell the two apart.
    int model;
  } cases[] = {
      {"SWOP", lib + "cmyk.icm", "4", "SWOP", 1},
      {"Cmyk", lib + "cmyk.icm", "4", "SWOP", 1},
      {"sRGB", lib + "srgb.icm", "3", "sRGB", 0},
      {"GRAY", lib + "gray.icm", "1", "GRAY", 2},
      {"fogra27", lib + "fogra27.icm", "4", "FOGRA27", 1},
      {dir / "mine.icc", dir / "mine.icc", "3", "custom", 0},
      {dir / "notes.txt", lib + "srgb.icm", "3", "sRGB", -1},
      {"/etc/passwd", lib + "srgb.icm", "3", "sRGB", -1},
  };
  for (const Case& c : cases) {
    const auto choice = pipeline::ChooseOutputIntent(c.intent, lib);
    EXPECT_EQ(choice.profile, c.profile) << c.intent;
    EXPECT_EQ(choice.components, c.n) << c.intent;
    EXPECT_EQ(choice.identifier, c.id) << c.intent;
    EXPECT_EQ(choice.colorModel, c.model) << c.intent;
    // Colour lines must be present exactly when a model was chosen; the fallback leaves them
    // empty.
    EXPECT_EQ(choice.colorLines.empty(), c.model < 0) << c.intent;
  }
}

TEST(OutputIntent, PrologueAndDefinitionForSwop) {
  JobOptions job;
  // A single number stands for both directions and gives [600 600], where "300x600" in the typical
  // job gives [300 600].
  job.DocumentResolution = "600";
  job.PDFOrientation = -1;
  const auto choice = pipeline::ChooseOutputIntent("swop", "/lib/");
  EXPECT_EQ(pipeline::BuildPdfaPrologueText(job, choice, false),
            "<<\r\n /EmbedAllFonts true\r\n /ProcessColorModel /DeviceCMYK\r\n /ColorConversionStrategy /CMYK\r\n"
            ">> setdistillerparams\r\n<< /HWResolution [600 600]\r\n >> setpagedevice\r\n");
  // Passing true adds the PDF/X and calibration profile lines. The brackets in the SWOP profile
  // name appear as octal \050 and \051, so they cannot end the PostScript string.
  const std::string distilled = pipeline::BuildPdfaPrologueText(job, choice, true);
  EXPECT_NE(distilled.find(" /PDFXBleedBoxToTrimBoxOffset [\r\n    0.00000\r\n    0.00000\r\n    0.00000\r\n"
                           "    0.00000\r\n ]\r\n /CalGrayProfile (Gray Gamma 2.2)\r\n"
                           " /CalRGBProfile (sRGB IEC61966-2.1)\r\n /CalCMYKProfile (U.S. Web Coated \\050SWOP\\051 v2)\r\n"
                           " /PDFXOutputIntentProfile (U.S. Web Coated \\050SWOP\\051 v2)\r\n"
                           " /PDFXOutputConditionIdentifier ()\r\n"),
            std::string::npos);
  // The order matters: the stream object {icc_PDFA} is created, filled from the profile file and
  // given its component count (/N 4 for CMYK) before the output intent in the catalog refers to
  // it.
  EXPECT_EQ(pipeline::BuildOutputIntentText(choice),
            "/ICCProfile (/lib/cmyk.icm)   % Customize.\r\n"
            "def\r\n"
            "% Define an ICC profile :\r\n"
            "[/_objdef {icc_PDFA} /type /stream /OBJ pdfmark\r\n"
            "[{icc_PDFA} ICCProfile (r) file /PUT pdfmark\r\n"
            "[{icc_PDFA} <</N 4>> /PUT pdfmark\r\n"
            "% Define the output intent dictionary :\r\n"
            "[{Catalog} <</OutputIntents [ <<\r\n"
            "  /Type /OutputIntent                           % Must be so (the standard requires).\r\n"
            "  /S /GTS_PDFA1                                 % Must be so (the standard requires).\r\n"
            "  /OutputConditionIdentifier (SWOP)             % Customize\r\n"
            "  /RegistryName (http://www.color.org)\r\n"
            "  /DestOutputProfile {icc_PDFA}                 % Must be so (see above).\r\n"
            " >> ] >> /PUT pdfmark\r\n");
}

}  // namespace

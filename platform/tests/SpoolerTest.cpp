// The spooler's pure rules: queue names, media keywords, PostScript drivers.
#include <gtest/gtest.h>

#include "platform/spooler.h"
#include "platform/spooler_internal.h"

namespace platform::spooler {
namespace {

// A blank becomes "_" in a queue name, so a real underscore must be escaped as %5F, or the way
// back would turn it into a blank. Percent, # and / are escaped too, while braces and the UTF-8
// bytes of é pass unchanged.
TEST(SpoolerNames, QueueNamesRoundTrip) {
  struct Case {
    const char* printer;
    const char* queue;
  } cases[] = {
      {"Varnel Converter", "Varnel_Converter"},
      {"Varnel ShellPrintPDF", "Varnel_ShellPrintPDF"},
      {"{0F1E2D3C-4B5A}", "{0F1E2D3C-4B5A}"},
      {"a_b", "a%5Fb"},
      {"50% #1/2", "50%25_%231%2F2"},
      {"Caf\xc3\xa9", "Caf\xc3\xa9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QueueName(c.printer), c.queue);
    EXPECT_EQ(PrinterName(c.queue), c.printer);
  }
  EXPECT_EQ(PrinterName("bad%zz%4"), "bad%zz%4");  // stray escapes stay
  // The limit counts the encoded name: 126 letters and "_" are 127 characters, but %5F brings the
  // queue name to 129. 127 plain letters stay at 127.
  EXPECT_FALSE(ValidPrinterName(std::string(126, 'a') + "_"));
  EXPECT_TRUE(ValidPrinterName(std::string(127, 'a')));
}

TEST(SpoolerPaper, MediaKeywordsAndSizes) {
  struct Case {
    int width, height;  // thousandths of a mm
    const char* media;
    // A standard size has its own code and -1 for both lengths; 256 goes with explicit lengths in
    // tenths of a millimetre.
    int code, tenthsW, tenthsH;
  } cases[] = {
      {210000, 297000, "iso_a4_210x297mm", 9, -1, -1},
      {210300, 296800, "iso_a4_210x297mm", 9, -1, -1},  // within half a millimetre
      {215900, 279400, "na_letter_8.5x11in", 1, -1, -1},
      {200000, 250000, "custom_200.00x250.00mm_200.00x250.00mm", 256, 2000, 2500},
      {210050, 297000 + 2000, "custom_210.05x299.00mm_210.05x299.00mm", 256, 2101, 2990},
  };
  for (const auto& c : cases) {
    // The last row is 2 mm too long for A4, so it turns custom, and its width of 210.05 mm rounds
    // from 2100.5 to 2101 tenths.
    EXPECT_EQ(MediaForSize(c.width, c.height), c.media);
    auto paper = PaperOfMedia(c.media);
    ASSERT_TRUE(paper) << c.media;
    EXPECT_EQ(paper->paperSize, c.code) << c.media;
    EXPECT_EQ(paper->paperWidth, c.tenthsW) << c.media;
    EXPECT_EQ(paper->paperLength, c.tenthsH) << c.media;
  }
  // Keywords written by the print system itself.
  EXPECT_EQ(PaperOfMedia("na_legal_8.5x14in")->paperSize, 5);
  EXPECT_EQ(PaperOfMedia("om_small-photo_100x150mm")->paperSize, 256);
  EXPECT_EQ(PaperOfMedia("A4")->paperSize, 9);
  // Zero, negative and overlarge sizes fail like unknown units, so no unusable paper size comes
  // back.
  for (const char* bad : {"", "nonsense", "custom_0x0mm", "x_1e300x5mm", "x_-5x5in", "x_5x5ft"}) {
    EXPECT_FALSE(PaperOfMedia(bad)) << bad;
  }
}

// LanguageLevel 2 stands in a true and a false row, so it does not decide alone; there the type
// named by the filter line does.
TEST(SpoolerDrivers, PostScriptIsWhatThePpdSays) {
  struct Case {
    const char* ppd;
    bool postScript;
  } cases[] = {
      {"*PPD-Adobe: \"4.3\"\n*LanguageLevel: \"3\"\n*PSVersion: \"(3010) 0\"\n", true},
      {"*PPD-Adobe: \"4.3\"\n*LanguageLevel: \"2\"\n"
       "*cupsFilter: \"application/vnd.cups-postscript 0 -\"\n", true},
      {"*PPD-Adobe: \"4.3\"\n*LanguageLevel: \"2\"\n"
       "*cupsFilter: \"application/vnd.cups-raster 50 rastertopclx\"\n", false},
      {"*PPD-Adobe: \"4.3\"\n*cupsFilter2: \"application/pdf application/vnd.cups-pdf 0 -\"\n", false},
      {"*PPD-Adobe: \"4.3\"\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(PpdIsPostScript(c.ppd), c.postScript) << c.ppd;
}

}  // namespace
}  // namespace platform::spooler

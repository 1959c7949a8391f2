/*
 * Checks the conversions between an output format and its stored text, list caption, list code,
 * extension and groups. One table drives the first test, so a row states all that is expected of a
 * format, and the same row is read in both directions. The second test takes inputs the table does
 * not hold, where a lookup gives nothing or falls back to the list's PDF.
 */
#include "converter/config/OutputFormat.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace {

using config::OutputFormat;

// Every format: its stored text, its caption and code in the folder editor's
// list (none for GIF and VRPRINT), its extension and its groups.
struct Row {
  OutputFormat format;
  const char* text;
  const char* caption;
  // -1 marks a format the list does not offer; the sign alone decides which checks a row gets.
  int code;
  const char* extension;
  // Independent flags: VRPRINT is in print and device, SEND_VIA_FAX in device only, TIF in none.
  bool pdf, postScript, print, device;
};

// PDF and PDFA share .pdf, TIF and FAX share .tif, so an extension does not lead back to one
// format.
constexpr Row kRows[] = {
    {OutputFormat::PS, "PS", "PostScript", 0, ".ps", false, true, false, false},
    {OutputFormat::PDF, "PDF", "PDF", 1, ".pdf", true, false, false, false},
    {OutputFormat::PDFA, "PDFA", "PDF/A", 2, ".pdf", true, false, false, false},
    {OutputFormat::TIF, "TIF", "TIFF", 3, ".tif", false, false, false, false},
    {OutputFormat::FAX, "FAX", "TIFF (FAX optimized)", 4, ".tif", false, false, false, false},
    {OutputFormat::JPG, "JPG", "JPEG", 5, ".jpg", false, false, false, false},
    {OutputFormat::BMP, "BMP", "BMP", 6, ".bmp", false, false, false, false},
    {OutputFormat::PNG, "PNG", "PNG", 7, ".png", false, false, false, false},
    {OutputFormat::PCX, "PCX", "PCX", 8, ".pcx", false, false, false, false},
    {OutputFormat::PXL, "PXL", "PCL-XL", 9, ".pxl", false, false, false, false},
    {OutputFormat::PSD, "PSD", "PSD", 10, ".psd", false, false, false, false},
    {OutputFormat::EPS, "EPS", "EPS", 11, ".eps", false, true, false, false},
    {OutputFormat::PRINTER, "PRINTER", "PRINTER", 12, ".printer", false, false, true, true},
    {OutputFormat::SEND_VIA_FAX, "SEND_VIA_FAX", "SEND VIA FAX", 13, ".send_via_fax", false, false, false, true},
    {OutputFormat::GIF, "GIF", "", -1, ".gif", false, false, false, false},
    {OutputFormat::VRPRINT, "VRPRINT", "", -1, ".vrprint", false, false, true, true},
};

TEST(OutputFormat, TextCaptionCodeTable) {
  for (const Row& r : kRows) {
    const std::string lower = platform::text::LowerCase(r.text);
    EXPECT_EQ(config::ParseOutputFormat(r.text), r.format) << r.text;
    EXPECT_EQ(config::ParseOutputFormat(lower), r.format) << r.text;
    EXPECT_EQ(config::ParseOutputFormat(" " + lower + "\t"), r.format) << r.text;
    EXPECT_EQ(config::OutputFormatText(r.format), r.text);
    EXPECT_EQ(config::OutputExtension(r.text), r.extension);
    EXPECT_EQ(config::OutputFormatCaption(r.format), r.caption) << r.text;
    EXPECT_EQ(config::IsListedFormat(r.format), r.code >= 0) << r.text;
    // An unlisted row has an empty caption and no code of its own, so the reverse lookups hold
    // only for listed ones.
    if (r.code >= 0) {
      EXPECT_EQ(config::OutputFormatOfCaption(r.caption), r.format) << r.caption;
      EXPECT_EQ(config::OutputFormatCode(r.format), r.code) << r.text;
      EXPECT_EQ(config::OutputFormatOfCode(r.code), r.format) << r.code;
    } else {
      // GIF gives 1, and 1 leads back to PDF: the way through the code loses an unlisted format.
      EXPECT_EQ(config::OutputFormatCode(r.format), 1) << r.text;
    }
    EXPECT_EQ(config::IsPdfFormat(r.format), r.pdf) << r.text;
    EXPECT_EQ(config::IsPostScriptFormat(r.format), r.postScript) << r.text;
    EXPECT_EQ(config::IsPrintTarget(r.format), r.print) << r.text;
    EXPECT_EQ(config::IsDeviceTarget(r.format), r.device) << r.text;
  }
}

TEST(OutputFormat, TextsOutsideTheTable) {
  EXPECT_EQ(config::ParseOutputFormat("PostScript"), OutputFormat::PS);
  EXPECT_EQ(config::ParseOutputFormat(" postscript "), OutputFormat::PS);
  // Captions other than PostScript are not stored texts, and "P DF" shows that only outer blanks
  // are dropped.
  for (const char* text : {"PDF/A", "", "DOC", "TIFF", "P DF", "SEND VIA FAX"})
    EXPECT_FALSE(config::ParseOutputFormat(text)) << text;
  // The extension comes from the text itself, trimmed and in lower case, so it needs no known
  // format.
  EXPECT_EQ(config::OutputExtension(" Html "), ".html");
  // Captions are read as the list spells them.
  for (const char* caption : {"pdf/a", "TIFF (FAX OPTIMIZED)", " PDF", "PS", "POSTSCRIPT", "TIF", ""})
    EXPECT_FALSE(config::OutputFormatOfCaption(caption)) << caption;
  // No format, or a number outside the list: the list's PDF.
  EXPECT_EQ(config::OutputFormatCode(std::nullopt), 1);
  EXPECT_EQ(config::OutputFormatCode(config::ParseOutputFormat("DOC")), 1);
  // The valid codes are 0 to 13; -1 and 14 lie just outside.
  for (int code : {-1, 14, 99}) EXPECT_EQ(config::OutputFormatOfCode(code), OutputFormat::PDF) << code;
  for (auto group : {config::IsPdfFormat, config::IsPostScriptFormat, config::IsPrintTarget, config::IsDeviceTarget})
    EXPECT_FALSE(group(std::nullopt));
}

}  // namespace

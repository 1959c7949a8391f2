/*
 * One constant table ties each output format to its stored text, its caption and its list code,
 * and the conversions in both directions search that table. JobFormat pairs a text as it was given
 * with the format parsed from it. Texts, captions and codes are looked up separately, and formats
 * outside the editor's list are kept out of the caption and code searches.
 */
#include "converter/config/OutputFormat.h"

#include <array>
#include <utility>

#include "platform/text.h"

namespace config {

namespace text = platform::text;

namespace {

struct Row {
  OutputFormat format;
  std::string_view text;     // what files, tickets and parameters store
  std::string_view caption;  // the folder editor's; empty: not listed
  int code;                  // the place in the folder editor's list; -1: not listed
};

// The array size must equal the number of rows. Any row left over would be zero-filled, with an
// empty text and code 0, and the searches could match it. PDF has to stay at index 1, the fallback
// of RowOf.
constexpr std::array<Row, 16> kRows{{
    {OutputFormat::PS, "PS", "PostScript", 0},
    {OutputFormat::PDF, "PDF", "PDF", 1},
    {OutputFormat::PDFA, "PDFA", "PDF/A", 2},
    {OutputFormat::TIF, "TIF", "TIFF", 3},
    {OutputFormat::FAX, "FAX", "TIFF (FAX optimized)", 4},
    {OutputFormat::JPG, "JPG", "JPEG", 5},
    {OutputFormat::BMP, "BMP", "BMP", 6},
    {OutputFormat::PNG, "PNG", "PNG", 7},
    {OutputFormat::PCX, "PCX", "PCX", 8},
    {OutputFormat::PXL, "PXL", "PCL-XL", 9},
    {OutputFormat::PSD, "PSD", "PSD", 10},
    {OutputFormat::EPS, "EPS", "EPS", 11},
    {OutputFormat::PRINTER, "PRINTER", "PRINTER", 12},
    {OutputFormat::SEND_VIA_FAX, "SEND_VIA_FAX", "SEND VIA FAX", 13},
    {OutputFormat::GIF, "GIF", "", -1},
    {OutputFormat::VRPRINT, "VRPRINT", "", -1},
}};

const Row& RowOf(OutputFormat format) {
  for (const Row& row : kRows)
    if (row.format == format) return row;
  return kRows[1];  // every value of the type has its row
}

}  // namespace

// " pdfa " is trimmed and upper-cased to "PDFA" before the search. Empty or blank text gives no
// format, since no row has an empty text.
std::optional<OutputFormat> ParseOutputFormat(std::string_view value) {
  const std::string upper = text::UpperCase(text::Trim(value));
  if (upper == "POSTSCRIPT") return OutputFormat::PS;
  for (const Row& row : kRows)
    if (upper == row.text) return row.format;
  return std::nullopt;
}

std::string_view OutputFormatText(OutputFormat format) { return RowOf(format).text; }

// The format is parsed from the member text_, not from the moved-from argument. This relies on
// text_ being declared before format_, because members are initialised in declaration order.
JobFormat::JobFormat(std::string text) : text_(std::move(text)), format_(ParseOutputFormat(text_)) {}

JobFormat::JobFormat(OutputFormat format) : text_(OutputFormatText(format)), format_(format) {}

// Comparing an empty optional with a value gives false, so an unknown format is in none of these
// groups.
bool IsPdfFormat(std::optional<OutputFormat> format) {
  return format == OutputFormat::PDF || format == OutputFormat::PDFA;
}

bool IsPostScriptFormat(std::optional<OutputFormat> format) {
  return format == OutputFormat::PS || format == OutputFormat::EPS;
}

bool IsPrintTarget(std::optional<OutputFormat> format) {
  return format == OutputFormat::PRINTER || format == OutputFormat::VRPRINT;
}

bool IsDeviceTarget(std::optional<OutputFormat> format) {
  return IsPrintTarget(format) || format == OutputFormat::SEND_VIA_FAX;
}

// The optional is tested before it is dereferenced, so no format counts as not listed.
bool IsListedFormat(std::optional<OutputFormat> format) { return format && RowOf(*format).code >= 0; }

std::string_view OutputFormatCaption(OutputFormat format) { return RowOf(format).caption; }

std::optional<OutputFormat> OutputFormatOfCaption(std::string_view caption) {
  // Unlisted rows have empty captions; without the first test an empty caption would return GIF.
  for (const Row& row : kRows)
    if (!row.caption.empty() && caption == row.caption) return row.format;
  return std::nullopt;
}

int OutputFormatCode(std::optional<OutputFormat> format) {
  // GIF has code -1, so it is reported as 1, the place of PDF.
  return IsListedFormat(format) ? RowOf(*format).code : RowOf(OutputFormat::PDF).code;
}

OutputFormat OutputFormatOfCode(int code) {
  // Skipping negative codes keeps -1 from matching GIF, so it falls through to PDF.
  for (const Row& row : kRows)
    if (row.code >= 0 && row.code == code) return row.format;
  return OutputFormat::PDF;
}

std::string OutputExtension(const JobFormat& jobType) {
  const std::optional<OutputFormat> format = jobType.Format();
  // These two need their own cases, since their stored texts would give ".pdfa" and ".fax".
  if (format == OutputFormat::PDFA) return ".pdf";
  if (format == OutputFormat::FAX) return ".tif";
  if (format) return "." + text::LowerCase(OutputFormatText(*format));
  // A text such as " Xyz " gives ".xyz", and an empty one gives just the dot.
  return "." + text::LowerCase(text::Trim(jobType.Text()));
}

}  // namespace config

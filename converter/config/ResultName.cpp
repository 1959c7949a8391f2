#include "converter/config/ResultName.h"

#include <array>
#include <utility>

#include "platform/fs.h"
#include "platform/text.h"

namespace config {

namespace fs = platform::fs;
namespace text = platform::text;

namespace {

constexpr std::array<std::pair<OutputFormat, std::string_view>, 16> kFormatTexts{{
    {OutputFormat::PDF, "PDF"},
    {OutputFormat::PDFA, "PDFA"},
    {OutputFormat::PS, "PS"},
    {OutputFormat::EPS, "EPS"},
    {OutputFormat::PXL, "PXL"},
    {OutputFormat::TIF, "TIF"},
    {OutputFormat::FAX, "FAX"},
    {OutputFormat::JPG, "JPG"},
    {OutputFormat::BMP, "BMP"},
    {OutputFormat::PCX, "PCX"},
    {OutputFormat::PNG, "PNG"},
    {OutputFormat::GIF, "GIF"},
    {OutputFormat::PSD, "PSD"},
    {OutputFormat::PRINTER, "PRINTER"},
    {OutputFormat::VRPRINT, "VRPRINT"},
    {OutputFormat::SEND_VIA_FAX, "SEND_VIA_FAX"},
}};

bool OneFile(std::optional<OutputFormat> format, bool multiPageTiff) {
  if (!format) return false;
  switch (*format) {
    case OutputFormat::PDF:
    case OutputFormat::PDFA:
    case OutputFormat::PS:
    case OutputFormat::EPS:
    case OutputFormat::PXL:
      return true;
    case OutputFormat::TIF:
    case OutputFormat::FAX:
      return multiPageTiff;
    default:
      return false;
  }
}

// Replaces every page-number placeholder ("%d", "%01d" .. "%010d") by what
// `page(width)` gives; width 0 stands for "%d".
template <class Page>
std::string ReplacePageNumbers(std::string_view suffix, Page page) {
  std::string s = text::ReplaceAll(suffix, "%d", page(0));
  for (int width = 1; width <= 10; ++width)
    s = text::ReplaceAll(s, "%0" + std::to_string(width) + "d", page(width));
  return s;
}

}  // namespace

std::optional<OutputFormat> ParseOutputFormat(std::string_view value) {
  const std::string upper = text::UpperCase(text::Trim(value));
  if (upper == "POSTSCRIPT") return OutputFormat::PS;
  for (const auto& [format, stored] : kFormatTexts)
    if (upper == stored) return format;
  return std::nullopt;
}

std::string_view OutputFormatText(OutputFormat format) {
  for (const auto& [f, stored] : kFormatTexts)
    if (f == format) return stored;
  return {};
}

std::optional<OutputFormat> OutputFormatOf(const JobOptions& job) { return ParseOutputFormat(job.JobType); }

bool IsDeviceTarget(OutputFormat format) {
  return format == OutputFormat::PRINTER || format == OutputFormat::VRPRINT || format == OutputFormat::SEND_VIA_FAX;
}

std::string OutputExtension(std::string_view jobType) {
  const std::optional<OutputFormat> format = ParseOutputFormat(jobType);
  if (format == OutputFormat::PDFA) return ".pdf";
  if (format == OutputFormat::FAX) return ".tif";
  if (format) return "." + text::LowerCase(OutputFormatText(*format));
  return "." + text::LowerCase(text::Trim(jobType));
}

std::string ResultName::WithBase(std::string_view otherBase) const {
  return std::string(otherBase) + pageSuffix + keptExtension + extension;
}

std::string ResultName::FirstFileName() const {
  return base + ExpandFirstPageSuffix(pageSuffix) + keptExtension + extension;
}

std::string ResultName::Wildcard() const {
  return base + ReplacePageNumbers(pageSuffix, [](int) { return std::string("*"); }) + keptExtension + extension;
}

ResultName NameResult(const JobOptions& job) {
  ResultName name;
  name.base = job.OutputBaseName.empty() ? fs::ChangeFileExt(fs::ExtractFileName(job.InputFile), "")
                                         : job.OutputBaseName;
  name.numberedPages = !OneFile(OutputFormatOf(job), job.MPTIFF);
  if (name.numberedPages) name.pageSuffix = job.FileNameSuffix;
  if (job.KOFE) name.keptExtension = fs::ExtractFileExt(job.InputFile);
  name.extension = OutputExtension(job.JobType);
  return name;
}

std::string ExpandFirstPageSuffix(std::string_view suffix) {
  return ReplacePageNumbers(suffix, [](int width) {
    return width <= 1 ? std::string("1") : std::string(size_t(width - 1), '0') + "1";
  });
}

}  // namespace config

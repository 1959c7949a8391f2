#include "converter/config/OutputFormat.h"

#include <array>
#include <utility>

#include "platform/text.h"

namespace config {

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

void SetOutputFormat(JobOptions& job, OutputFormat format) { job.JobType = OutputFormatText(format); }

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

std::string OutputExtension(std::string_view jobType) {
  const std::optional<OutputFormat> format = ParseOutputFormat(jobType);
  if (format == OutputFormat::PDFA) return ".pdf";
  if (format == OutputFormat::FAX) return ".tif";
  if (format) return "." + text::LowerCase(OutputFormatText(*format));
  return "." + text::LowerCase(text::Trim(jobType));
}

}  // namespace config

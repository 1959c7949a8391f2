#include "converter/config/ResultName.h"

#include "platform/fs.h"
#include "platform/text.h"

namespace config {

namespace fs = platform::fs;
namespace text = platform::text;

namespace {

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
  name.numberedPages = !OneFile(job.JobType.Format(), job.MPTIFF);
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

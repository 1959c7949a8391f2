#pragma once
// A job's output format. The folder files, tickets, job parameters and
// scripts store it as a text ("PDF", "PDFA", "SEND_VIA_FAX" ...); in the code
// it is this type, read from the text once and compared as a value.
#include <optional>
#include <string>
#include <string_view>

namespace config {

enum class OutputFormat {
  PDF,
  PDFA,
  PS,
  EPS,
  PXL,
  TIF,
  FAX,
  JPG,
  BMP,
  PCX,
  PNG,
  GIF,
  PSD,
  PRINTER,
  VRPRINT,
  SEND_VIA_FAX,
};

// Reads a stored format text, letter case and surrounding blanks ignored;
// "POSTSCRIPT" is PS. Any other text is no format of this list.
std::optional<OutputFormat> ParseOutputFormat(std::string_view text);
// The stored text of a format ("PDFA", "SEND_VIA_FAX" ...).
std::string_view OutputFormatText(OutputFormat format);

// A job's "JobType": the text its folder file, ticket or job parameter gave,
// and the format that text names, read from it once when it is set. The text
// is kept as it came (any letter case, or no format of the list at all), so
// that files and tickets are written back as they were read; everything else
// asks for the format. Texts are compared only where they are read.
class JobFormat {
public:
  JobFormat() = default;
  JobFormat(std::string text);
  // A seam for tests and benchmarks, which set a job's format as a literal.
  JobFormat(const char* text) : JobFormat(std::string(text)) {}
  // The format's stored text.
  JobFormat(OutputFormat format);

  const std::string& Text() const { return text_; }
  std::optional<OutputFormat> Format() const { return format_; }

  bool operator==(OutputFormat format) const { return format_ == format; }
  // Equal texts; the format follows from the text.
  // A seam for tests, which compare whole jobs (and so their formats).
  bool operator==(const JobFormat& other) const { return text_ == other.text_; }
  bool operator==(const char*) const = delete;
  bool operator==(const std::string&) const = delete;

private:
  std::string text_;
  std::optional<OutputFormat> format_;
};

// PDF or PDF/A.
bool IsPdfFormat(std::optional<OutputFormat> format);
// PostScript or EPS.
bool IsPostScriptFormat(std::optional<OutputFormat> format);
// A printer, through the print system or the converter's own print module.
bool IsPrintTarget(std::optional<OutputFormat> format);
// The formats that go to a printer or a fax line and leave no file.
bool IsDeviceTarget(std::optional<OutputFormat> format);

// The folder editor's list of formats. A listed format has its caption
// there ("PostScript", "PDF/A", "TIFF (FAX optimized)" ...) and its code, its
// place in the list (0 PostScript, 1 PDF ... 13 SEND VIA FAX); GIF and
// VRPRINT are not listed.
bool IsListedFormat(std::optional<OutputFormat> format);
// The caption of a listed format; empty for the others.
std::string_view OutputFormatCaption(OutputFormat format);
// The format of a caption spelled as the list spells it (letter case and
// blanks count).
std::optional<OutputFormat> OutputFormatOfCaption(std::string_view caption);
// The code of a listed format; PDF's code for any other format and for none.
int OutputFormatCode(std::optional<OutputFormat> format);
// The format of a code; PDF for a number outside the list.
OutputFormat OutputFormatOfCode(int code);

// The extension of a format's files with its dot: ".pdf" for PDF/A, ".tif"
// for fax, otherwise the lower-cased text. A text outside the list gives its
// own lower-cased form.
std::string OutputExtension(const JobFormat& jobType);

}  // namespace config

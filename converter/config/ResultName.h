#pragma once
// The one rule that names a job's result in the output folder. The pipeline
// writes under this name, and the mail notice, the job scripts, the image
// parser and the automation server look for it under the same name.
//
// The rule: the base name (the document's name without extension), then for
// targets written one file a page the folder's page suffix ("%d" is the page
// number), then with "keep original file extension" the document's own
// extension, then the target's extension. One-file targets are PDF, PDF/A,
// PostScript, EPS and PCL XL, and TIFF or fax with multi-page TIFF on.
// Results of the same base name replace each other unless the document's
// extension is kept.
#include <optional>
#include <string>
#include <string_view>

#include "converter/config/JobOptions.h"

namespace config {

// A job's output format. The stored texts (folder files, tickets, job
// parameters) stay the texts OutputFormatText gives.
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

// Reads a stored format text, letter case ignored; "POSTSCRIPT" is PS.
// Any other text is no format of this list.
std::optional<OutputFormat> ParseOutputFormat(std::string_view text);
// The stored text of a format ("PDFA", "SEND_VIA_FAX" ...).
std::string_view OutputFormatText(OutputFormat format);
// The job's format (its "JobType"), when it is one of the list.
std::optional<OutputFormat> OutputFormatOf(const JobOptions& job);
// True for the formats that go to a printer or a fax line and leave no file.
bool IsDeviceTarget(OutputFormat format);
// The extension of a format's files with its dot: ".pdf" for PDF/A, ".tif"
// for fax, otherwise the lower-cased text. A text outside the list gives its
// own lower-cased form.
std::string OutputExtension(std::string_view jobType);

struct ResultName {
  std::string base;           // the document's name without folder and extension
  std::string pageSuffix;     // the page-number pattern; empty for a one-file result
  std::string keptExtension;  // the document's extension, with its dot, when it is kept
  std::string extension;      // the target's extension with its dot
  bool numberedPages = false;

  // The file name; for numbered pages the pattern the renderer fills in.
  std::string FileName() const { return WithBase(base); }
  // The name with another base (a renderer's placeholder).
  std::string WithBase(std::string_view otherBase) const;
  // The first page's file name (the pattern's page number 1).
  std::string FirstFileName() const;
  // The pattern with every page number as "*", for a file search.
  std::string Wildcard() const;
};

// Names the result of `job`: base `OutputBaseName` (the name of `InputFile`
// without extension when it is empty), page suffix `FileNameSuffix`, kept
// extension that of `InputFile` with `KOFE`, format "JobType" with `MPTIFF`.
ResultName NameResult(const JobOptions& job);

// Fills a page-number pattern with page 1: "%d" and "%01d" give "1", "%0nd"
// gives n-1 zeros and "1".
std::string ExpandFirstPageSuffix(std::string_view suffix);

}  // namespace config

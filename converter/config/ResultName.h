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
#include <string>
#include <string_view>

#include "converter/config/JobOptions.h"
#include "converter/config/OutputFormat.h"

namespace config {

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

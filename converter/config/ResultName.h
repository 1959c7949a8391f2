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
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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
// The result a document of that file name gets under the job's settings
// (its own base name, whatever the job's `OutputBaseName`).
ResultName NameResultOf(std::string_view fileName, const JobOptions& job);

// Fills a page-number pattern with page 1: "%d" and "%01d" give "1", "%0nd"
// gives n-1 zeros and "1".
std::string ExpandFirstPageSuffix(std::string_view suffix);

// The results of documents that go to one folder together, kept so that a
// new one can be told whether it would take a file name one of them takes,
// letter case ignored. For numbered pages every page counts: under "%d",
// page 11 of "scan" and page 1 of "scan1" are both "scan11". A page number
// stands for any run of digits (a zero-padded one too), so a doubt counts
// as a meeting.
class ResultNameSet {
public:
  bool Meets(const ResultName& name) const;
  void Add(const ResultName& name);

private:
  // A name as the renderer fills it in, cut where it can vary: the text
  // with each run of digits and page numbers as one mark (names that meet
  // have one frame), and those runs, each page number in them as a mark.
  struct Pattern {
    std::string frame;
    std::vector<std::string> runs;
    bool paged = false;
  };
  static Pattern PatternOf(const ResultName& name);
  static bool RunsMeet(const Pattern& a, const Pattern& b);

  // Patterns with page numbers whose page numbers stand in the same runs and
  // whose other runs are alike, by their lead: the digits written before the
  // first page number. Two of them meet only when one lead begins the other,
  // so a new name is held against those alone, not against every name before
  // it.
  struct Shape {
    std::map<std::string, std::vector<Pattern>, std::less<>> byLead;
    std::set<size_t> leadLengths;
  };
  // Which runs hold a page number.
  using Mask = std::vector<bool>;
  static Mask MaskOf(const Pattern& p);
  // The runs, each one that holds a page number as one mark.
  static std::vector<std::string> ShapeOf(const Pattern& p);
  static std::string LeadOf(const Pattern& p);
  static bool MeetsAny(const Pattern& p, const std::vector<Pattern>& all);
  static bool MeetsShape(const Pattern& p, const Shape& shape);

  // By frame: the names without page numbers (each one file name) and the
  // patterns with them, by mask and shape.
  struct Frame {
    std::set<std::vector<std::string>> fixed;
    std::map<Mask, std::map<std::vector<std::string>, Shape>> paged;
  };
  std::map<std::string, Frame> frames_;
};

}  // namespace config

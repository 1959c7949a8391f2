#pragma once
// Renders a pdfmark file for real: Ghostscript's PDF writer runs a small
// printed PostScript document and then the marks, as the output pipeline
// does, and the PDF is judged by qpdf and poppler.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/support/PdfCorpus.h"
#include "tests/support/TestSupport.h"

namespace office::testing {

// A PostScript file of `pages` letter pages, one marker word on each.
inline void WritePagesPs(const std::string& path, int pages, bool landscapeSecond = false) {
  std::string ps = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n%%EndComments\n";
  for (int p = 1; p <= pages; ++p) {
    bool landscape = landscapeSecond && p == 2;
    ps += "%%Page: " + std::to_string(p) + " " + std::to_string(p) + "\n";
    ps += landscape ? "<< /PageSize [792 612] >> setpagedevice\n"
                    : "<< /PageSize [612 792] >> setpagedevice\n";
    ps += "/Helvetica findfont 12 scalefont setfont 72 720 moveto (page" + std::to_string(p) +
          ") show showpage\n";
  }
  ps += "%%EOF\n";
  tessatest::WriteWholeFile(path, ps);
}

// gs -dSAFER -sDEVICE=pdfwrite on the document, then the marks; true when
// Ghostscript succeeded.
inline bool RenderWithMarks(const std::string& ps, const std::string& marks, const std::string& pdf) {
  auto r = tessatest::Run({"/usr/bin/gs", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-q", "-sDEVICE=pdfwrite",
                           "-sOutputFile=" + pdf, ps, marks});
  EXPECT_TRUE(r.exited && r.code == 0) << r.output;
  return r.exited && r.code == 0;
}

// Output of a program that must succeed.
inline std::string Output(const std::vector<std::string>& argv) {
  auto r = tessatest::Run(argv);
  EXPECT_TRUE(r.exited && r.code == 0) << argv[0] << ": " << r.output;
  return r.output;
}

// The objects of a PDF as qpdf --json shows them: "/Name" for names, "u:"
// before strings, "n 0 R" for references.
class PdfObjects {
public:
  explicit PdfObjects(const std::string& pdf) {
    auto whole = nlohmann::json::parse(Output({"/usr/bin/qpdf", "--json", pdf}));
    objects_ = whole["qpdf"][1];
    for (const auto& page : whole["pages"]) pages_.push_back(page["object"].get<std::string>());
    outlines_ = whole["outlines"];
  }
  // A reference's object (a direct value is returned as it is).
  nlohmann::json Resolve(const nlohmann::json& value) const {
    if (value.is_string()) {
      auto it = objects_.find("obj:" + value.get<std::string>());
      if (it != objects_.end()) return (*it)["value"];
    }
    return value;
  }
  size_t PageCount() const { return pages_.size(); }
  // Page n (from 1) and its annotations' dictionaries.
  nlohmann::json Page(size_t n) const { return Resolve(pages_.at(n - 1)); }
  std::vector<nlohmann::json> Annots(size_t n) const {
    std::vector<nlohmann::json> annots;
    nlohmann::json page = Page(n);
    if (!page.contains("/Annots")) return annots;
    for (const auto& a : Resolve(page["/Annots"])) annots.push_back(Resolve(a));
    return annots;
  }
  // The page number (from 1) an object reference names; 0 when none.
  size_t PageOf(const std::string& ref) const {
    for (size_t i = 0; i < pages_.size(); ++i)
      if (pages_[i] == ref) return i + 1;
    return 0;
  }
  // qpdf's outline tree: entries with "title", "destpageposfrom1", "kids".
  const nlohmann::json& Outlines() const { return outlines_; }

private:
  nlohmann::json objects_, outlines_;
  std::vector<std::string> pages_;
};

}  // namespace office::testing

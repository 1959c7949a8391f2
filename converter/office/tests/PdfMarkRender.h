#pragma once
// Renders a pdfmark file for real: Ghostscript's PDF writer runs a small
// printed PostScript document and then the marks, as the output pipeline
// does, and the PDF is judged by qpdf and poppler.
#include <gtest/gtest.h>

#include <string>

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
  auto r = tessatest::Run({"gs", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-q", "-sDEVICE=pdfwrite",
                           "-sOutputFile=" + pdf, ps, marks});
  EXPECT_TRUE(r.exited && r.code == 0) << r.output;
  return r.exited && r.code == 0;
}

// qpdf --check passes without a warning.
inline void ExpectCleanPdf(const std::string& pdf) {
  auto r = tessatest::Run({"qpdf", "--check", pdf});
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
}

// Output of a program that must succeed.
inline std::string Output(const std::vector<std::string>& argv) {
  auto r = tessatest::Run(argv);
  EXPECT_TRUE(r.exited && r.code == 0) << argv[0] << ": " << r.output;
  return r.output;
}

}  // namespace office::testing

// What a running converter (the `make run` layout) delivers from its own
// toolkit is read back before it is named: a rewrite of a damaged PDF, a
// finished PDF or a PDF made of a picture that lost a page fails, saying so,
// and leaves the earlier result of its name as it was; a finished PDF that
// keeps the input's encryption is read with the job's password; a PDF
// delivered as it came and a PostScript page rendered alone cost no further
// toolkit run. A PostScript file the renderer refuses fails with the
// renderer's own words, and raster results the toolkit fails to convert or
// join with the toolkit's.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/InstallRoot.h"
#include "tests/support/PdfCorpus.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using namespace kerneltest;

// Three pages of text in Helvetica.
std::string ThreePages() {
  std::vector<std::string> bodies{"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[4 0 R 6 0 R 8 0 R]/Count 3>>",
                                  "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"};
  for (int i = 0; i < 3; ++i) {
    bodies.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<</F1 3 0 R>>>>/Contents " +
                     std::to_string(5 + 2 * i) + " 0 R>>");
    bodies.push_back(tessatest::StreamBody("", "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(i + 1) + ") Tj ET"));
  }
  return tessatest::MakePdf(bodies, "/Root 1 0 R");
}

// The same with its cross-reference table missed by seven bytes: the
// reader has to rebuild it, and the pipeline rewrites what it read.
std::string Damaged(const std::string& pdf) {
  std::string out = pdf;
  const size_t start = pdf.rfind("startxref\n") + 10;
  out.replace(start, pdf.find('\n', start) - start, std::to_string(std::stoll(pdf.substr(start)) - 7));
  return out;
}

// Pages of the given size (points), each with its number.
std::string SmallPages(int pages, int size) {
  std::string kids;
  std::vector<std::string> bodies{"<</Type/Catalog/Pages 2 0 R>>", "", "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"};
  for (int i = 0; i < pages; ++i) {
    kids += std::to_string(4 + 2 * i) + " 0 R ";
    bodies.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + std::to_string(size) + " " + std::to_string(size) +
                     "]/Resources<</Font<</F1 3 0 R>>>>/Contents " + std::to_string(5 + 2 * i) + " 0 R>>");
    bodies.push_back(tessatest::StreamBody("", "BT /F1 8 Tf 2 2 Td (" + std::to_string(i + 1) + ") Tj ET"));
  }
  bodies[1] = "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) + ">>";
  return tessatest::MakePdf(bodies, "/Root 1 0 R");
}

std::string Made(const std::vector<std::string>& argv, const std::string& file) {
  const tessatest::RunResult r = tessatest::Run(argv);
  EXPECT_EQ(r.code, 0) << r.output;
  return ReadAll(file);
}

std::string Encryption(const std::string& file, const std::string& password) {
  return tessatest::Run({"/usr/bin/qpdf", "--show-encryption-key", "--show-encryption", "--password=" + password, file})
      .output;
}

// The log line just before the first line that holds `part`.
std::string LineBefore(const std::string& log, const std::string& part) {
  const size_t at = log.find(part);
  const size_t newline = at == std::string::npos ? std::string::npos : log.rfind('\n', at);
  if (newline == std::string::npos || newline == 0) return {};
  const size_t previous = log.rfind('\n', newline - 1);
  const size_t from = previous == std::string::npos ? 0 : previous + 1;
  return log.substr(from, newline - from);
}

TEST(CheckedResultRun, ToolkitResultsAreReadBackAndRefusalsSayWhy) {
  RunningConverter converter;
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In(), out = converter.Out(), error = converter.Error();
  const std::string calls = converter.base.path + "vrimg.calls";
  // The toolkit stand-in: the real one, whose rewrites (f2n), finishing
  // passes (f5) and PDFs made of pictures (f11) then lose their last page
  // when they have more than one; its raster conversions (f0) and joins
  // (f1b) fail, saying why.
  const std::string toolkit = converter.root + "modules/vrimg";
  const std::string real = std::string(TESSA_BINARY_DIR) + "/pdf/tool/vrimg";
  tessatest::WriteWholeFile(
      toolkit + ".new",
      "#!/bin/sh\necho \"$1 $2\" >> '" + calls + "'\n"
      "drop() {\n  n=$(/usr/bin/qpdf --show-npages \"$1\" 2>/dev/null) || return 0\n"
      "  [ \"$n\" -gt 1 ] || return 0\n  /usr/bin/qpdf \"$1\" --replace-input --pages . 1-r2 -- || exit 1\n}\n"
      "case \"$1\" in\n"
      "  f2n|f5) " + real + " \"$@\" || exit $?; drop \"$2\"; exit 0 ;;\n"
      "  f11) " + real + " \"$@\" || exit $?; drop \"$3\"; exit 0 ;;\n"
      "  f0) echo 'Stand-in: the picture cannot be written'; exit 251 ;;\n"
      "  f1b) echo 'Stand-in: the pages cannot be joined'; exit 250 ;;\n"
      "esac\nexec " + real + " \"$@\"\n");
  ASSERT_EQ(::chmod((toolkit + ".new").c_str(), 0755), 0);
  ASSERT_EQ(std::rename((toolkit + ".new").c_str(), toolkit.c_str()), 0);

  // A clean PDF is delivered as it came, after one read (its information,
  // in process); a PostScript page rendered into a PDF: neither runs the
  // toolkit at all.
  const std::string pdf = ThreePages();
  Drop(in, "doc.pdf", pdf);
  Drop(in, "plain.ps", "%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Plain) show showpage\n");
  ASSERT_TRUE(WaitFor([&] { return converter.Filed("doc.pdf") == 1 && converter.Filed("plain.ps") == 1; }, 240s))
      << converter.Log() << ReadAll(converter.output);
  EXPECT_EQ(ReadAll(out + "doc.pdf"), pdf);
  EXPECT_EQ(tessatest::QpdfPageCount(out + "plain.pdf"), 1);
  const std::string firstCalls = ReadAll(calls);
  EXPECT_EQ(firstCalls, "");

  // A rewrite of a damaged PDF that lost a page, and a clean PDF whose
  // finishing pass (asked by its ticket) lost one, both under the name of
  // the first result.
  struct Case {
    const char* name;
    std::string ticket, bytes;
    std::string reason, end;
  };
  const Case cases[] = {
      {"damaged", "", Damaged(pdf), "] Error rewriting damaged PDF: " + in + "doc.pdf | the rewrite has 2 of 3 pages\r\n",
       "] Error converting: " + in + "doc.pdf | Error while trying to repair PDF file"},
      {"linearized", "[JO]\r\nLinearize=1\r\n", pdf,
       "] Error finishing PDF: " + in + "doc.pdf | the result has 2 of 3 pages\r\n",
       "] Error converting: " + in + "doc.pdf | "},
  };
  size_t filed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.ticket.empty()) Drop(in, "doc.pdf.$$$", c.ticket);
    Drop(in, "doc.pdf", c.bytes);
    ++filed;
    ASSERT_TRUE(WaitFor([&] { return converter.Filed("doc.pdf") == filed; }, 240s)) << converter.Log();
    const std::string log = converter.Log();
    EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    EXPECT_NE(log.find(c.end), std::string::npos) << log;
    EXPECT_EQ(ReadAll(out + "doc.pdf"), pdf);
    EXPECT_EQ(log.find("Replaced: " + out + "doc.pdf"), std::string::npos) << log;
    EXPECT_EQ(ReadAll(error + "doc.pdf"), c.bytes);
    std::filesystem::remove(error + "doc.pdf");
  }
  EXPECT_EQ(Names(out), (std::vector<std::string>{"doc.pdf", "plain.pdf"}));

  // Pictures made into PDFs by the toolkit: the two-page TIFF comes out with
  // one page and fails, its earlier result left as it was; the one-page
  // picture, read back whole, is delivered. A one-page PDF encrypted with a
  // user password, finished (linearized) keeping its encryption, is read
  // back with the job's password and delivered.
  const std::string work = converter.base.path;
  const std::string tiff = Made({"/usr/bin/convert", "-size", "40x30", "xc:red", "xc:blue", work + "two.tif"},
                                work + "two.tif");
  const std::string png = Made({"/usr/bin/convert", "-size", "40x30", "xc:green", work + "one.png"}, work + "one.png");
  tessatest::WriteWholeFile(work + "locked.plain", SmallPages(1, 200));
  const std::string locked =
      Made({"/usr/bin/qpdf", "--encrypt", "u", "ow", "256", "--", work + "locked.plain", work + "locked.pdf"},
           work + "locked.pdf");
  const std::string earlier = "an earlier result\n";
  tessatest::WriteWholeFile(out + "two.pdf", earlier);
  Drop(in, "two.tif", tiff);
  Drop(in, "one.png", png);
  Drop(in, "locked.pdf.$$$", "[JO]\r\nPassword=u\r\nLinearize=1\r\n");
  Drop(in, "locked.pdf", locked);
  // Raster results: one TIFF resized by the toolkit, pages as pictures
  // resized one by one, and pages rendered apart for their size and joined.
  const std::string page = SmallPages(1, 60);
  Drop(in, "resized.pdf.$$$", "[JO]\r\nJobType=TIF\r\nImageDevice=tiffg4\r\nMPTIFF=1\r\nDocumentResolution=50\r\n"
                              "DocumentPaperSize=60x80\r\n");
  Drop(in, "resized.pdf", page);
  Drop(in, "each.pdf.$$$", "[JO]\r\nJobType=PNG\r\nImageDevice=png16m\r\nDocumentResolution=50\r\n"
                           "DocumentPaperSize=60x80\r\n");
  Drop(in, "each.pdf", page);
  // Six pages at 1000 dpi count as too large for one file whatever their size.
  Drop(in, "joined.pdf.$$$", "[JO]\r\nJobType=TIF\r\nImageDevice=tiff24lzw\r\nMPTIFF=1\r\nDocumentResolution=1000x1000\r\n");
  Drop(in, "joined.pdf", SmallPages(6, 8));
  const std::vector<std::string> dropped{"two.tif", "one.png", "locked.pdf", "resized.pdf", "each.pdf", "joined.pdf"};
  ASSERT_TRUE(WaitFor([&] { return converter.EachFiledOnce(dropped); }, 240s)) << converter.Log();
  {
    const std::string log = converter.Log();
    for (const std::string& line :
         {"] Error finishing PDF: " + in + "two.tif | the result has 1 of 2 pages\r\n",
          "] Error converting: " + in + "two.tif | ", "] End converting: " + in + "one.png | ",
          "] End converting: " + in + "locked.pdf | ",
          "] Error resizing image: " + in + "resized.pdf | error=-5 Stand-in: the picture cannot be written\r\n",
          "] Error converting: " + in + "resized.pdf | ",
          "] Error resizing image: " + in + "each.pdf | error=-5 Stand-in: the picture cannot be written\r\n",
          "] Error merging TIFFs: " + in + "joined.pdf | error=-6 Stand-in: the pages cannot be joined\r\n",
          "] Error converting: " + in + "joined.pdf | "})
      EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(ReadAll(out + "two.pdf"), earlier);
  EXPECT_EQ(tessatest::QpdfPageCount(out + "one.pdf"), 1);
  EXPECT_EQ(tessatest::QpdfPageCount(out + "locked.pdf", "u"), 1);
  EXPECT_EQ(Encryption(out + "locked.pdf", "u"), Encryption(work + "locked.pdf", "u"));
  EXPECT_EQ(tessatest::PdfInfo(out + "locked.pdf", "u")["Optimized"], "yes");
  for (const char* failed : {"resized.tif", "joined.tif"}) EXPECT_FALSE(platform::fs::FileExists(out + failed));

  // The renderer's own words on a PostScript file it cannot run, on the
  // line before the job's end line.
  Drop(in, "bad.ps", "%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Bad) show\nnosuchoperator\nshowpage\n");
  ASSERT_TRUE(WaitFor([&] { return converter.Filed("bad.ps") == 1; }, 240s)) << converter.Log();
  const std::string log = converter.Log();
  const std::string end = "] Error converting: " + in + "bad.ps | Error parsing document";
  ASSERT_NE(log.find(end), std::string::npos) << log;
  const std::string before = LineBefore(log, end);
  EXPECT_NE(before.find("] Error parsing document: " + in + "bad.ps | Error: /undefined in nosuchoperator"),
            std::string::npos)
      << log;
  EXPECT_TRUE(platform::fs::FileExists(error + "bad.ps"));
  converter.Stop();
}

}  // namespace

// The information object's two reads of one large PDF (in process, and
// through the toolkit's report), beside pdfinfo reading the same file.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/registry.h"
#include "probe/Docprobe.h"
#include "tests/support/PdfCorpus.h"

namespace {

// Many pages sharing one content stream and one font.
std::string LargePdf(int pages) {
  // Position i in this list holds object i + 1: the catalog is 1, the page tree 2, the font 3 and
  // the content stream 4. The page tree's place is kept empty until its children are known.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                     tessatest::StreamBody("", "BT /F1 24 Tf 72 700 Td (A page of the bench) Tj ET")};
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    // Pages follow the four fixed objects, so page i is object 5 + i; with 5000 pages the last one
    // is 5004. Adding another fixed object means changing this offset.
    kids += std::to_string(5 + i) + " 0 R ";
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                     "/Resources << /Font << /F1 3 0 R >> >> >>");
  }
  bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return tessatest::MakePdf(bodies, "/Root 1 0 R");
}

}  // namespace

int main() {
  // Line buffering makes each result appear as soon as it is printed, even when the output goes to
  // a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  platform::ids::TempDir dir("probebench");
  const std::string base = dir.path();
  platform::fs::ForceDirectories(base + "registry");
  platform::fs::ForceDirectories(base + "modules");
  ::setenv("TESSALINE_REGISTRY", (base + "registry").c_str(), 1);
  ::symlink(VRIMG_PROGRAM, (base + "modules/vrimg").c_str());
  platform::registry::TRegistry(platform::registry::Hive::LocalMachine)
      .WriteString("SOFTWARE\\Varnel\\Tessaline", "Path", base);
  const std::string pdf = base + "large.pdf";
  const int pages = 5000;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the first read.
  std::ofstream(pdf, std::ios::binary) << LargePdf(pages);

  const int runs = 3;
  for (const bool viaToolkit : {false, true}) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) {
      // Each run gets a new object, so nothing held by an earlier one is reused; its construction
      // and destruction are part of the measured time.
      probe::Tdocprobe object(probe::Build::InProcess);
      viaToolkit ? object.openPDFt(pdf, "", 600) : object.openPDF1(pdf, "");
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("probe: %s of a %d-page PDF: %.3f s\n", viaToolkit ? "openPDFt" : "openPDF", pages, seconds / runs);
  }
  double total = 0;
  // Each run starts pdfinfo as a new process, so its start-up is included, unlike in the
  // in-process read.
  for (int i = 0; i < runs; ++i) total += tessabench::TimeRun({"/usr/bin/pdfinfo", pdf});
  std::printf("probe: pdfinfo of the same PDF: %.3f s\n", total / runs);
  return 0;
}

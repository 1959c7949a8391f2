// The toolkit commands whose cost grows with the document, beside qpdf on
// the same files: "f22" on flat files of 80,000 and 160,000 objects (a
// page and its content stream per page, no object streams; time and peak
// memory of both), "f20" on 1,500 pages kept in object streams and "f5s"
// splitting 1,500 pages, plain and linearized. Each ratio is the median of
// paired runs (ours, then theirs, one after the other), so that a busy
// machine weighs on both sides alike.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/ids.h"
#include "tests/support/PdfCorpus.h"

namespace {

// Paired runs per case; a run of a few milliseconds is mostly the noise of
// a busy machine, so short cases take more pairs.
constexpr int kPairs = 7, kShortPairs = 31;

bool Make(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string Deflated(const std::string& data) {
  uLongf size = compressBound(uLong(data.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           uLong(data.size()));
  out.resize(size);
  return out;
}

// Catalog, page tree, then per page a page object and its Flate-compressed
// content stream, in a classic table.
void FlatPdf(const std::string& file, int pages) {
  std::vector<std::string> bodies;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  bodies.push_back("<</Type/Catalog/Pages 2 0 R>>");
  bodies.push_back("<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) + ">>");
  for (int i = 0; i < pages; ++i) {
    bodies.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents " + std::to_string(4 + 2 * i) + " 0 R>>");
    const std::string data = Deflated("BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET");
    bodies.push_back("<</Length " + std::to_string(data.size()) + "/Filter/FlateDecode>>\nstream\n" + data +
                     "\nendstream");
  }
  std::ofstream(file, std::ios::binary) << tessatest::MakePdf(bodies, "/Root 1 0 R");
}

// Pages of text written by Ghostscript.
bool TextPdf(const std::string& file, int pages) {
  return Make("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -sOutputFile=" + file +
              " -c '/Helvetica findfont 14 scalefont setfont 1 1 " + std::to_string(pages) +
              " { 72 700 moveto (Page ) show 6 string cvs show 72 680 moveto (Some words of text on the page.) show "
              "showpage } for' >/dev/null");
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Paired {
  double ours = 0, theirs = 0, ratio = 0;
  long oursKiB = 0, theirsKiB = 0;
  int oursStatus = 0, theirsStatus = 0;
};

// Runs both sides Pairs times; Fresh empties the output folders before each
// run. Before each run the file system of the folder is flushed (outside
// the time), so that no run waits for the data an earlier one left: vrimg
// makes a split's pieces durable, and that flush would otherwise take the
// other side's files along.
Paired Measure(const std::vector<std::string>& ours, const std::vector<std::string>& theirs,
               const std::vector<std::string>& fresh, int pairs = kPairs) {
  auto clean = [&] {
    for (const std::string& folder : fresh) {
      std::filesystem::remove_all(folder);
      std::filesystem::create_directories(folder);
    }
    if (!fresh.empty())
      if (const int fd = ::open(fresh.front().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
      }
  };
  std::vector<double> a, b, ratios;
  Paired p;
  for (int i = 0; i < pairs; ++i) {
    clean();
    const tessabench::RunStats x = tessabench::MeasureRun(ours);
    clean();
    const tessabench::RunStats y = tessabench::MeasureRun(theirs);
    a.push_back(x.seconds);
    b.push_back(y.seconds);
    ratios.push_back(x.seconds / y.seconds);
    p.oursKiB = std::max(p.oursKiB, x.peakKiB);
    p.theirsKiB = std::max(p.theirsKiB, y.peakKiB);
    p.oursStatus = x.status;
    p.theirsStatus = y.status;
  }
  p.ours = Median(a);
  p.theirs = Median(b);
  p.ratio = Median(ratios);
  return p;
}

void Print(const char* what, const Paired& p, bool memory) {
  std::printf("  %-34s vrimg %7.3f s (exit %d)  qpdf %7.3f s (exit %d)  time %.2f", what, p.ours, p.oursStatus,
              p.theirs, p.theirsStatus, p.ratio);
  if (memory)
    std::printf("  memory %.1f / %.1f MB = %.2f", p.oursKiB / 1024.0, p.theirsKiB / 1024.0,
                double(p.oursKiB) / double(p.theirsKiB));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  // A first word runs only the cases it names ("f22", "f20", "f5s"; "all"
  // for every one), a second times another vrimg program (a build from
  // before a change, say) beside qpdf.
  const std::string only = argc > 1 && std::string(argv[1]) != "all" ? argv[1] : "";
  auto wanted = [&only](const char* code) { return only.empty() || only == code; };
  const std::string vrimg = argc > 2 ? argv[2] : VRIMG_PROGRAM;
  platform::ids::TempDir dir("bench-scaling");
  const std::string flat80 = dir / "flat-80000.pdf", flat160 = dir / "flat-160000.pdf", text = dir / "text-1500.pdf",
                    objstm = dir / "objstm-1500.pdf", out = dir / "out.pdf";
  if (!TextPdf(text, 1500) || !Make("/usr/bin/qpdf --object-streams=generate " + text + " " + objstm)) {
    std::puts("the fixtures could not be made");
    return 1;
  }
  std::printf("Toolkit commands that grow with the document (vrimg beside qpdf, median of %d pairs, %d for f20)\n",
              kPairs, kShortPairs);
  const std::vector<std::string> none;
  if (wanted("f22")) {
    FlatPdf(flat80, 40000);
    FlatPdf(flat160, 80000);
    const Paired f80 = Measure({vrimg, "f22", flat80, out, "end"},
                               {"/usr/bin/qpdf", "--stream-data=uncompress", flat80, out}, none);
    Print("f22, 80,000 flat objects", f80, true);
    const Paired f160 = Measure({vrimg, "f22", flat160, out, "end"},
                                {"/usr/bin/qpdf", "--stream-data=uncompress", flat160, out}, none);
    Print("f22, 160,000 flat objects", f160, true);
    std::printf("  growth 80,000 -> 160,000 objects: vrimg %.2f, qpdf %.2f (linear: 2)\n", f160.ours / f80.ours,
                f160.theirs / f80.theirs);
  }
  if (wanted("f20"))
    Print("f20, 1,500 pages in object streams",
          Measure({vrimg, "f20", objstm, "end"}, {"/usr/bin/qpdf", "--show-npages", objstm}, none, kShortPairs),
          false);
  if (wanted("f5s")) {
    const std::string ours = dir / "ours", theirs = dir / "theirs";
    Print("f5s, 1,500 pages",
          Measure({vrimg, "f5s", text, ours + "/piece.pdf", "-lin", "False", "end"},
                  {"/usr/bin/qpdf", "--split-pages", text, theirs + "/piece.pdf"}, {ours, theirs}),
          false);
    Print("f5s, 1,500 pages, linearized",
          Measure({vrimg, "f5s", text, ours + "/piece.pdf", "end"},
                  {"/usr/bin/qpdf", "--linearize", "--split-pages", text, theirs + "/piece.pdf"}, {ours, theirs}),
          false);
  }
  return 0;
}

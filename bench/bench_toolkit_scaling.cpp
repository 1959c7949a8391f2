// The toolkit commands whose cost grows with the document, beside qpdf on
// the same files: "f22" on flat files of 80,000 and 160,000 objects (a
// page and its content stream per page, no object streams; time and peak
// memory of both), "f20" on 1,500 pages kept in object streams and "f5s"
// splitting 1,500 pages, plain and linearized. Each ratio is the median of
// paired runs (ours, then theirs, one after the other), so that a busy
// machine weighs on both sides alike; runs are spawned without a copy of
// this program's memory, whose fixtures would otherwise add the same few
// milliseconds to both sides of every short run.
//
// Measured on the shared development machine (load average 10 to 12 while
// the pairs ran), the program before and after split pieces flushed file by
// file by the batch's thread as soon as it is free (instead of one flush of
// the whole file system per 512), written in one write into unnamed files
// made ahead, and the page count reading object streams inflated straight
// into the bytes kept, their headers and plain references straight from the
// bytes; before and after paired in turn, two runs each (f22 not run this
// time, its figures are the round's before):
//
//   case                           before        after
//   f22, 80,000 flat objects       0.26, 0.26    -            (memory 0.72)
//   f22, 160,000 flat objects      0.30, 0.29    -            (memory 0.72)
//   f20, 1,500 pages, objstm       0.47, 0.45    0.38, 0.39
//   f5s, 1,500 pages               0.48, 0.48    0.38, 0.38
//   f5s, 1,500 pages, linearized   0.40, 0.34    0.32, 0.29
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

using tessabench::MeasurePaired;
using tessabench::Paired;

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
    const Paired f80 = MeasurePaired({vrimg, "f22", flat80, out, "end"},
                               {"/usr/bin/qpdf", "--stream-data=uncompress", flat80, out}, none, kPairs, {}, true);
    Print("f22, 80,000 flat objects", f80, true);
    const Paired f160 = MeasurePaired({vrimg, "f22", flat160, out, "end"},
                                {"/usr/bin/qpdf", "--stream-data=uncompress", flat160, out}, none, kPairs, {}, true);
    Print("f22, 160,000 flat objects", f160, true);
    std::printf("  growth 80,000 -> 160,000 objects: vrimg %.2f, qpdf %.2f (linear: 2)\n", f160.ours / f80.ours,
                f160.theirs / f80.theirs);
  }
  if (wanted("f20"))
    Print("f20, 1,500 pages in object streams",
          MeasurePaired({vrimg, "f20", objstm, "end"}, {"/usr/bin/qpdf", "--show-npages", objstm}, none, kShortPairs),
          false);
  if (wanted("f5s")) {
    const std::string ours = dir / "ours", theirs = dir / "theirs";
    Print("f5s, 1,500 pages",
          MeasurePaired({vrimg, "f5s", text, ours + "/piece.pdf", "-lin", "False", "end"},
                  {"/usr/bin/qpdf", "--split-pages", text, theirs + "/piece.pdf"}, {ours, theirs}, kPairs),
          false);
    Print("f5s, 1,500 pages, linearized",
          MeasurePaired({vrimg, "f5s", text, ours + "/piece.pdf", "end"},
                  {"/usr/bin/qpdf", "--linearize", "--split-pages", text, theirs + "/piece.pdf"}, {ours, theirs}, kPairs),
          false);
  }
  return 0;
}

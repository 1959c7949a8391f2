// vrimg's document commands beside qpdf on the same files: merging 100 PDFs
// ("f5m"), splitting 1,000 pages into one file each ("f5s", plain and
// linearized), AES-256 encryption of a large file ("f4"), decompressing a
// file with one 200 MB stream ("f22", time and peak memory) and counting
// 1,500 pages kept in object streams ("f20"). Each ratio is the median of
// paired runs (ours, then theirs), each run after a flush of the file
// system outside the time, so that neither side waits for what the other
// (or the fixtures) left unwritten; a first word names another vrimg
// program to time (a build from before a change, say).
//
// Measured on the shared development machine (load average 4 to 10 while
// the pairs ran), the program before and after split pieces flushed file by
// file by the batch's thread as soon as it is free (instead of one flush of
// the whole file system per 512), written in one write into unnamed files
// made ahead, and the page count reading object streams inflated straight
// into the bytes kept, their headers and plain references straight from the
// bytes (the first two runs after: before plain references were read so);
// before and after paired in turn, three runs each:
//
//   case                           before              after
//   merge 100 PDFs                 0.20, 0.22, 0.22    0.20, 0.21, 0.23
//   split 1,000 pages              0.51, 0.51, 0.51    0.37, 0.37, 0.40
//   split 1,000 pages, linearized  0.36, 0.35, 0.39    0.27, 0.27, 0.30
//   f20 of 1,500 pages (objstm)    0.44, 0.45, 0.47    0.42, 0.38, 0.42   (memory 0.71 / 0.77)
//
// The AES-256 case again, the program before and after streams encrypted
// straight into the object's text, the iterated password hashes on reused
// buffers and two threads that "f4" starts before it reads its input, and
// freed buffers kept in the heap for the next; four runs each, alternating,
// the load average beside each figure. What is left is mostly the start,
// the copies of the stream while it is read, the cipher itself (about
// 1.7 ms), the save's fsync and rename (2 to 4.5 ms, and the part that grows
// most with the machine's load) and the process's end:
//
//   case                           before                          after
//   AES-256 of a large file        0.75 (8.1), 0.67 (8.1),         0.48 (7.7), 0.46 (8.1),
//                                  0.72 (9.6), 0.70 (11.6)         0.56 (9.7), 0.48 (11.5)
//
// And f22 alone, before and after it inflates a large stream it holds at
// once into its spill file's own pages (written with zeros first, then
// mapped) and hands the reader's stream data to the writer without a copy,
// with the write-back of a large output started as it is written (each
// figure a full run of the bench, the load average beside it; the other
// cases moved only within their noise). The spread is the machine's: a
// run that follows a heavy neighbour pays more for every fresh page.
//
//   case                       before                     after
//   f22 of one 200 MB stream   0.78 (9.4), 0.74 (11.6),   0.64 (7-9), 0.59 (10-12),
//                              0.69 (10.5), 0.62 (6.5)    0.46 (11), 0.45 (9-10),
//                                                         0.44 (8-9), 0.43 (4-7)
//                              median 0.72, memory 0.55   median 0.46, memory 0.86
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/ids.h"

namespace {

// Paired runs per case (ours, then theirs), of which the medians count.
constexpr int kPairs = 7;

bool Make(const std::string& command) { return std::system(command.c_str()) == 0; }

// Pages of text written by Ghostscript.
bool TextPdf(const std::string& file, int pages) {
  return Make("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -sOutputFile=" + file +
              " -c '/Helvetica findfont 14 scalefont setfont 1 1 " + std::to_string(pages) +
              " { 72 700 moveto (Page ) show 6 string cvs show 72 680 moveto (Some words of text on the page.) show "
              "showpage } for' >/dev/null");
}

// One page whose content stream decodes to `decoded` bytes of drawing
// operators (numbers of a fixed sequence, so the data compresses as real
// content does, not to nothing), Flate-compressed piece by piece.
bool BigStreamPdf(const std::string& file, size_t decoded) {
  std::string compressed;
  z_stream zs{};
  if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  std::string piece, out(1 << 20, '\0');
  for (size_t made = 0; made < decoded;) {
    piece.clear();
    while (piece.size() < (1 << 20) && made + piece.size() < decoded)
      piece += std::to_string(next() % 612) + " " + std::to_string(next() % 792) + " m " + std::to_string(next() % 612) +
               " " + std::to_string(next() % 792) + " l S\n";
    made += piece.size();
    zs.next_in = reinterpret_cast<Bytef*>(piece.data());
    zs.avail_in = uInt(piece.size());
    const int flush = made >= decoded ? Z_FINISH : Z_NO_FLUSH;
    do {
      zs.next_out = reinterpret_cast<Bytef*>(out.data());
      zs.avail_out = uInt(out.size());
      deflate(&zs, flush);
      compressed.append(out.data(), out.size() - zs.avail_out);
    } while (zs.avail_out == 0);
  }
  deflateEnd(&zs);
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<</Type/Catalog/Pages 2 0 R>>");
  object("<</Type/Pages/Kids[3 0 R]/Count 1>>");
  object("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>");
  object("<</Length " + std::to_string(compressed.size()) + "/Filter/FlateDecode>>\nstream\n" + compressed +
         "\nendstream");
  compressed = std::string();
  const size_t xref = pdf.size();
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  char line[32];
  for (size_t o : offsets) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<</Size 5/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  std::ofstream(file, std::ios::binary) << pdf;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A first word times another vrimg program (a build from before a change,
  // say) beside qpdf.
  const std::string vrimg = argc > 1 ? argv[1] : VRIMG_PROGRAM;
  platform::ids::TempDir dir("bench-doc");
  const std::string five = dir / "five.pdf", thousand = dir / "thousand.pdf", large = dir / "large.pdf",
                    picture = dir / "picture.png";
  // The large file: a 4000 x 4000 picture (about 30 MB of samples) in a PDF.
  if (!TextPdf(five, 5) || !TextPdf(thousand, 1000) ||
      !Make("/usr/bin/convert -size 4000x4000 plasma:fractal -seed 5 " + picture) ||
      !Make(std::string(VRIMG_PROGRAM) + " f11 " + picture + " " + large + " end >/dev/null")) {
    std::puts("the fixtures could not be made");
    return 1;
  }
  std::string list;
  std::vector<std::string> qpdfMerge = {"/usr/bin/qpdf", "--empty", "--pages"};
  for (int i = 1; i <= 100; ++i) {
    const std::string copy = dir / ("in" + std::to_string(i) + ".pdf");
    if (!Make("cp " + five + " " + copy)) return 1;
    list += (i > 1 ? "+" : "") + copy;
    qpdfMerge.push_back(copy);
  }
  qpdfMerge.insert(qpdfMerge.end(), {"--", dir / "merged-q.pdf"});
  struct Case {
    const char* name;
    std::vector<std::string> vrimg, reference;
  };
  const std::vector<Case> cases = {
      {"merge 100 PDFs", {vrimg, "f5m", list, dir / "merged.pdf", "-lin", "False", "end"}, qpdfMerge},
      {"split 1,000 pages",
       {vrimg, "f5s", thousand, dir / "ours/piece.pdf", "-lin", "False", "end"},
       {"/usr/bin/qpdf", "--split-pages", thousand, dir / "theirs/piece.pdf"}},
      {"split 1,000 pages, linearized",
       {vrimg, "f5s", thousand, dir / "ours/lin.pdf", "end"},
       {"/usr/bin/qpdf", "--linearize", "--split-pages", thousand, dir / "theirs/lin.pdf"}},
      {"AES-256 of a large file",
       {vrimg, "f4", large, dir / "secured.pdf", "-ekeylength", "256", "-owner", "ow", "end"},
       {"/usr/bin/qpdf", "--encrypt", "", "ow", "256", "--", large, dir / "secured-q.pdf"}},
  };
  std::printf("Document commands (vrimg beside qpdf, median of %d pairs)\n", kPairs);
  const std::string ours = dir / "ours", theirs = dir / "theirs";
  for (const Case& c : cases) {
    // A split starts from empty output folders each time.
    const bool split = c.vrimg[1] == "f5s";
    const tessabench::Paired p = tessabench::MeasurePaired(
        c.vrimg, c.reference, split ? std::vector<std::string>{ours, theirs} : std::vector<std::string>{}, kPairs,
        dir.path());
    std::printf("  %-30s vrimg %7.3f s (exit %d)  qpdf %7.3f s (exit %d)  ratio %.2f\n", c.name, p.ours,
                p.oursStatus, p.theirs, p.theirsStatus, p.ratio);
  }

  // Large streams and page counts: time and peak memory of each side.
  const std::string big = dir / "big-stream.pdf", pages = dir / "pages.pdf", objstm = dir / "pages-objstm.pdf";
  if (!BigStreamPdf(big, size_t(200) << 20) || !TextPdf(pages, 1500) ||
      !Make("/usr/bin/qpdf --object-streams=generate " + pages + " " + objstm)) {
    std::puts("the fixtures could not be made");
    return 1;
  }
  const std::vector<Case> measured = {
      {"f22 of one 200 MB stream",
       {vrimg, "f22", big, dir / "plain.pdf", "end"},
       {"/usr/bin/qpdf", "--preserve-unreferenced", "--stream-data=uncompress", big, dir / "plain-q.pdf"}},
      {"f20 of 1,500 pages (objstm)",
       {vrimg, "f20", objstm, "end"},
       {"/usr/bin/qpdf", "--show-npages", objstm}},
  };
  for (const Case& c : measured) {
    const tessabench::Paired p = tessabench::MeasurePaired(c.vrimg, c.reference, {}, kPairs, dir.path(), true);
    std::printf("  %-28s vrimg %7.3f s %7.1f MB (exit %d)  qpdf %7.3f s %7.1f MB (exit %d)  time %.2f  memory %.2f\n",
                c.name, p.ours, p.oursKiB / 1024.0, p.oursStatus, p.theirs, p.theirsKiB / 1024.0, p.theirsStatus,
                p.ratio, double(p.oursKiB) / double(p.theirsKiB));
  }
  return 0;
}

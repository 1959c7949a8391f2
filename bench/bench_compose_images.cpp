// Embedding scanned pages: a set of JPEG photos and G4 TIFF pages made into
// one PDF by the page creator (one page per image, the page sized to the
// image) beside img2pdf on the same files, with the time ratio.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "pdf/compose/PDFCreator_unit.h"
#include "platform/ids.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Compose(const std::vector<std::string>& images, const std::string& options, const std::string& out) {
  const auto start = std::chrono::steady_clock::now();
  auto writer = pdfcore::TPDFWriter::Create(out);
  {
    pdfcompose::TPDFCreator creator(writer.get());
    for (const std::string& file : images) {
      creator.PlaceImageOnPage(creator.AddImage(file, options), "adjustpage", 0, 0);
      creator.NewPage(0);
    }
  }
  writer->BuildInfoDictionary();
  pdfcore::TSaveStep reached;
  writer->Save(reached);
  return Seconds(start);
}

}  // namespace

int main() {
  platform::ids::TempDir dir("bench-compose");
  std::vector<std::string> jpegs, tiffs;
  const int pages = 12;
  // One photo and one scan, copied under a name per page (the image list
  // tells images apart by file name).
  const std::string photo = dir / "photo.jpg", scan = dir / "scan.tif";
  tessabench::TimeRun({"/usr/bin/convert", "-size", "2000x1500", "plasma:fractal", "-seed", "1", "-quality", "85", photo});
  tessabench::TimeRun({"/usr/bin/convert", "-size", "2480x3508", "xc:white", "-fill", "black", "-pointsize", "40", "-draw",
       "text 200,300 'A scanned letter, line after line of text'", "-draw", "rectangle 200,600 2200,1400",
       "-monochrome", "-units", "PixelsPerInch", "-density", "300", "-compress", "Group4", scan});
  for (int i = 0; i < pages; ++i) {
    jpegs.push_back(dir / ("photo" + std::to_string(i) + ".jpg"));
    tiffs.push_back(dir / ("scan" + std::to_string(i) + ".tif"));
    tessabench::TimeRun({"/usr/bin/cp", photo, jpegs.back()});
    tessabench::TimeRun({"/usr/bin/cp", scan, tiffs.back()});
  }
  std::printf("Images to PDF: %d JPEG photos (2000 x 1500) and %d G4 TIFF pages (A4, 300 dpi)\n", pages, pages);
  struct Set {
    const char* name;
    const std::vector<std::string>* files;
  } sets[] = {{"JPEG", &jpegs}, {"G4 TIFF", &tiffs}};
  for (const Set& s : sets) {
    // "image" keeps each file's own compression; the default re-encodes.
    const double ours = Compose(*s.files, "compression=image", dir / "ours.pdf");
    const double reencoded = Compose(*s.files, "", dir / "ours-auto.pdf");
    std::vector<std::string> argv{"/usr/bin/img2pdf", "-o", dir / "img2pdf.pdf"};
    argv.insert(argv.end(), s.files->begin(), s.files->end());
    int status = -1;
    const double theirs = tessabench::TimeRun(argv, &status);
    std::printf("  %-8s page creator %7.3f s (default compression %7.3f s), img2pdf %7.3f s%s, ratio %.2f\n", s.name,
                ours, reencoded, theirs, status == 0 ? "" : " (failed)", ours / theirs);
  }
  return 0;
}

// libFuzzer target: any bytes opened as a PDF file, in both reading modes,
// then every page query. The reader takes a file name, so the input goes
// into an anonymous in-memory file reached through /proc.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf/core/PDFFilters_unit.h"
#include "pdf/core/PDFReader_unit.h"

namespace {

std::string InputFile(const uint8_t* data, size_t size) {
  static int fd = memfd_create("reader_fuzz", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0) return {};
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
    if (n <= 0) return {};
    done += size_t(n);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

void Exercise(const std::string& file, bool onDemand) {
  try {
    auto r = pdfcore::TPDFReader::Create(file, "", onDemand, true);
    const int pages = std::min(r->GetPageCount(), 8);
    for (int p = 1; p <= pages; ++p) {
      pdfcore::TPDFRect box;
      r->GetPageBox(p, box);
      r->GetCropBox(p, box);
      r->GetPageContent(p);
      r->GetPageFonts(p);
    }
    r->GetOpenActionZoom();
    r->GetOpenActionPage();
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keeps one input's decoded streams small enough for many runs a second.
  pdfcore::SetMaxDecodedSize(size_t(8) << 20);
  pdfcore::SetDocumentDecodedBudget(int64_t(64) << 20);
  const std::string file = InputFile(data, size);
  if (file.empty()) return 0;
  Exercise(file, true);
  Exercise(file, false);
  return 0;
}

// libFuzzer target: any bytes read as an FDF file, then its fields listed.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf/core/FDFReader_unit.h"
#include "pdf/core/PDFFilters_unit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pdfcore::SetMaxDecodedSize(size_t(8) << 20);
  // The descriptor is made once and serves every run; cutting it to 0 first keeps the tail of a
  // longer earlier input out of a shorter one.
  static int fd = memfd_create("fdf_fuzz", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
  if (size > 0 && pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
  pdfcore::TFDFReader reader("/proc/self/fd/" + std::to_string(fd));
  try {
    reader.ReadFields();
  } catch (const std::exception&) {
  }
  // Runs after a failed read as well, over the count the reader is left with.
  for (int i = 0; i < reader.FieldCount; ++i) reader.GetFieldValueByName(reader.GetFieldName(i));
  return 0;
}

// libFuzzer target: CFF programs read and cut as typeonex does.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include "pdf/core/CFFFont_unit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> cff(data, size);
  try {
    pdfcore::TCFFInfo info = pdfcore::ReadCFFInfo(cff);
    std::vector<bool> keep(info.NumGlyphs);
    // Marks glyphs 0, 3, 6 and so on as kept, so that the cut meets kept and dropped glyphs side
    // by side; 7 glyphs keep three.
    for (size_t g = 0; g < keep.size(); g += 3) keep[g] = true;
    pdfcore::SubsetCFF(cff, keep);
  } catch (const std::exception&) {
  }
  return 0;
}

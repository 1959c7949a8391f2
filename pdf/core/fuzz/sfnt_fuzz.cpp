// libFuzzer target: sfnt fonts (TrueType, OpenType, collections) read,
// mapped, measured and cut as the font handlers do.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pdf/core/OTFont_unit.h"
#include "pdf/core/TTFont_unit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  pdfcore::TFontOptions options;
  options.Embedding = options.Subsetting = true;
  std::vector<uint8_t> bytes(data, data + size);
  pdfcore::TTrueTypeFont tt(options, 1, "fuzz.ttc,1", bytes);
  std::vector<uint32_t> glyphs;
  // The characters climb from ASCII through Latin-1 and a two-byte value to one beyond 16 bits,
  // then 0xF041 in the private use area, where symbol fonts keep their glyphs.
  for (char32_t c : {U'A', U'\u00E9', U'\u01C4', U'\U0001F600', char32_t(0xF041)}) {
    glyphs.push_back(uint32_t(tt.MapChar(c)));
    tt.GetCharWidth(c);
    pdfcore::TFontBox box;
    tt.GetCharBBox(c, box);
  }
  if (tt.IsUsable()) {
    tt.BuildSubset(glyphs);
    tt.WholeProgram();
  }
  // The bytes are given up only here, at their last use, as the TrueType font above was built from
  // them.
  pdfcore::TOpenTypeFont ot(options, 9, "fuzz.otf", std::move(bytes));
  ot.MapChar(U'A');
  ot.ToolGlyphList();
  return 0;
}

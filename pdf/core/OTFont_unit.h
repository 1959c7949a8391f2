#pragma once
// OpenType fonts with CFF outlines (also members of a collection): the sfnt
// tables as for TrueType, the CFF program inspected for CID keying, the
// embedded program cut by typeonex.
#include <string>
#include <vector>

#include "pdf/core/TTFont_unit.h"

namespace pdfcore {

class TOpenTypeFont final : public TSfntFont {
public:
  TOpenTypeFont(const TFontOptions& options, uint16_t mode, const std::string& fileName,
                std::vector<uint8_t> data = {});

  bool HasCFF = false;
  bool IsCIDKeyed = false;
  std::vector<uint16_t> GlyphCIDs;  // glyph -> CID (CID-keyed programs)

  bool IsComposite() const override { return IsCIDKeyed || TSfntFont::IsComposite(); }
  bool IsUsable() const override { return TSfntFont::IsUsable() && HasCFF; }
  int32_t MapChar(char32_t code) override;
  void WriteFont(TPDFWriter& writer) override;
  // The glyph list for the tool: "0,36,37", or "/0,/36,/37" (CIDs).
  std::string ToolGlyphList() const;

private:
  int32_t CIDOf(uint32_t glyph) const;
  std::string FontProgram() const;
};

}  // namespace pdfcore

#pragma once
// Type 1 fonts: metrics from an AFM (made from a PFM by metricx, or from a
// PFB by typeonex), outlines embedded as a bare CFF program that typeonex
// cuts; the 14 standard fonts come from the library's FNTS folder.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf/core/FontHandlers.h"

namespace pdfcore {

struct ChrMetrics {
  int32_t C = -1;
  int32_t WX = 0, W0X = 0, W1X = 0, WY = 0, W0Y = 0, W1Y = 0;
  std::string N;
  std::array<int32_t, 4> B{};
};

// What an AFM says; every count is bounded and every number checked.
struct TAfmData {
  std::string FontName, FamilyName, Weight, CharacterSet;
  std::string EncodingScheme = "FontSpecific";
  double ItalicAngle = 0;
  bool IsFixedPitch = false, IsCIDFont = false;
  std::array<int32_t, 4> FontBBox{};
  int32_t CapHeight = 0, XHeight = 0, Ascender = 0, Descender = 0, StdVW = 80;
  std::vector<ChrMetrics> Metrics;
};
// Raises EPDFError for a number that is not one.
TAfmData ParseAfm(std::string_view text);
inline constexpr size_t kMaxAfmMetrics = 65536;

class TType1Font final : public TFontHandler {
public:
  TType1Font(const TFontOptions& options, uint16_t mode, const std::string& fileName, const std::string& outlines);

  std::string FontFile;  // the AFM
  std::string Outlines;  // the PFB or the standard font's CFF
  bool IsStandardFont = false;
  TFontOptions Options;
  uint16_t Mode;
  std::string SubsetTag;
  TAfmData Afm;
  bool Symbolic = false;
  std::vector<uint16_t> UnicodeMap;  // character -> code or CID; symbolic and CID fonts
  std::vector<int32_t> UsedCodes;
  std::vector<char32_t> UsedChars;

  std::string GetFontName() const override;
  uint16_t GetMode() const override;
  bool IsComposite() const override { return Afm.IsCIDFont; }
  bool IsUsable() const override { return !Afm.Metrics.empty(); }
  int32_t MapChar(char32_t code) override;
  int32_t GetCharWidth(char32_t code) const override;
  void WriteFont(TPDFWriter& writer) override;

  // The code or CID of a character without recording it (0: none).
  int32_t MapCode(char32_t code) const;

private:
  std::unordered_map<std::string, size_t> byName_;
  std::unordered_map<int32_t, size_t> byCode_;
  const ChrMetrics* EntryOf(int32_t code, char32_t c) const;
  int32_t WidthOf(const ChrMetrics* m) const;
  std::string GlyphNameOf(int32_t code, char32_t c) const;
  std::string FontProgram(const std::string& glyphList);
};

}  // namespace pdfcore

#pragma once
// Fonts in sfnt files: the tables both TrueType and CFF-outline fonts share
// (TSfntFont), and the TrueType handler that cuts glyf subsets itself.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf/core/FontHandlers.h"
#include "pdf/core/FontReaders_unit.h"

namespace pdfcore {

class TSfntFont : public TFontHandler {
public:
  struct TTable {
    uint32_t Offset = 0, Length = 0, Checksum = 0;
  };
  struct TNameRecord {
    uint16_t PlatformID = 0, EncodingID = 0, LanguageID = 0;
    std::string Text;
  };
  // A damaged file leaves zeros; IsUsable tells. Data, when given, stands
  // for the file's content.
  TSfntFont(const TFontOptions& options, uint16_t mode, const std::string& fileName,
            std::vector<uint8_t> data = {});

  TFontOptions Options;
  uint16_t Mode;
  std::string SubsetTag;
  std::string FontFile;          // without the collection number
  int32_t CollectionIndex = -1;  // -1: a plain file
  uint32_t DirectoryOffset = 0;
  std::vector<uint8_t> FileData;
  std::map<std::string, TTable> Tables;  // only tables inside the file

  uint16_t UnitsPerEm = 0;
  int16_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
  uint16_t MacStyle = 0;
  int16_t IndexToLocFormat = 0;
  int16_t Ascender = 0, Descender = 0;
  uint16_t NumberOfHMetrics = 0, NumGlyphs = 0;
  uint16_t WeightClass = 0, WidthClass = 0;
  int32_t CapHeight = 0;
  double ItalicAngle = 0;
  bool IsFixedPitch = false;
  std::vector<TNameRecord> FamilyNames, FullNames, PostScriptNames;
  std::string PostScriptName;
  std::vector<uint16_t> Advances;  // font units, one per long metric
  bool Symbolic = false;

  std::string GetFontName() const override;
  uint16_t GetMode() const override { return Mode; }
  bool IsComposite() const override { return !IsSimpleMode(Mode); }
  bool IsUsable() const override;
  int32_t MapChar(char32_t code) override;
  int32_t GetCharWidth(char32_t code) const override;

  // Glyph of a character through the cmap (0 when unmapped); for a symbolic
  // font codes 0..255 also find the glyphs of F000..F0FF.
  uint16_t GlyphOf(char32_t code) const;
  int32_t GetGlyphWidth(uint32_t glyph) const;
  int32_t Scale(int32_t units) const;
  // The character a simple font's code stands for.
  char32_t CodeToChar(int32_t code) const;
  std::span<const uint8_t> TableData(const std::string& tag) const;

protected:
  // Composite fonts: glyphs in first-use order with the first character.
  std::vector<std::pair<int32_t, char32_t>> UsedGlyphs;
  // Simple fonts: the one-byte codes used.
  std::vector<int32_t> UsedCodes;

  std::string FamilyName() const;
  // Stores the descriptor and returns it; the font file is linked later.
  TPDFDictionary* WriteDescriptor(TPDFWriter& writer, const std::string& fontName);
  // Stores a simple font (FirstChar, LastChar and Widths over the used
  // codes) and its descriptor, linked; sets FontDict, FontObjNum, Descriptor.
  void StoreSimpleFont(TPDFWriter& writer, std::string_view subtype, const std::string& fontName);
  // The W array of the used glyphs (as CIDs).
  TPDFOwned<TPDFArray> BuildWidthArray(const std::vector<std::pair<int32_t, char32_t>>& sorted) const;

private:
  void ReadTables();
  void ReadNames();
  void ReadCharMap();
  std::vector<uint16_t> bmp_;  // 65,536 entries
  std::unordered_map<char32_t, uint16_t> supplementary_;
};

class TTrueTypeFont final : public TSfntFont {
public:
  TTrueTypeFont(const TFontOptions& options, uint16_t mode, const std::string& fileName,
                std::vector<uint8_t> data = {});
  void GetCharBBox(char32_t code, TFontBox& box) const override;
  void WriteFont(TPDFWriter& writer) override;

  // loca offsets (NumGlyphs + 1 entries, within glyf); empty without glyf.
  std::vector<uint32_t> Loca;
  // The glyphs and every component they reach (glyph 0 included), sorted.
  std::vector<uint32_t> GlyphClosure(const std::vector<uint32_t>& glyphs) const;
  // A font program holding the outlines of Glyphs only (other glyphs empty,
  // numbers unchanged).
  std::string BuildSubset(const std::vector<uint32_t>& glyphs) const;
  // The font as a file of its own (a collection member is taken out).
  std::string WholeProgram() const;

private:
  std::string BuildProgram(const std::map<std::string, std::string>& replaced, bool onlySubsetTables) const;
};

}  // namespace pdfcore

#pragma once
// Fonts of a writer: a font name resolves to an installed or carried font
// file, characters are mapped and measured while pages are composed, and at
// save time each font writes its objects (simple or composite, whole or
// subset, with a ToUnicode map) and adds itself to the pages that use it.
//
// Codes. Every drawn character passes through MapChar with its full Unicode
// code point; the result is the code to put into the content stream:
// - IsComposite() false (modes 9 and 10): one byte. Mode 9 fonts are
//   WinAnsiEncoding, so the byte is the Windows-1252 code of the character
//   ('?' when it has none); mode 10 fonts keep the font's own codes.
// - IsComposite() true (every other mode): two bytes, big-endian, the glyph
//   number or CID.
// GetCharWidth and GetCharBBox take the same code points and record nothing.
//
// Threads: fonts are added, mapped and measured on the composing thread;
// WriteFont runs in a writer thread per font and touches the writer only
// under its Lock.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/PDFWriter_unit.h"

namespace pdfcore {

struct TFontOptions {
  int32_t Ascender = 0;  // 0: from the font
  int32_t CapHeight = 0;
  int32_t Descender = 0;
  bool Embedding = false;
  std::string FontStyle;
  bool Subsetting = false;
  int32_t XHeight = 0;
  int32_t FontWeight = 0;
};

// "embedding=true, subsetting=true; ascender=800 fontweight=700". Embedding
// and Subsetting start false, the other fields keep their values. Raises
// EPDFError for a number that is not an integer.
void ParseFontOptions(std::string_view text, TFontOptions& options);

enum TFontKind : uint16_t { fkType1 = 0, fkTrueType = 1, fkOpenType = 6, fkNone = 255 };

// xMin, yMin, xMax, yMax in 1000-unit glyph space.
using TFontBox = std::array<int32_t, 4>;

// What the three font handlers answer; each reads its font file whole when
// it is created and never raises for a damaged file afterwards.
class TFontHandler {
public:
  virtual ~TFontHandler() = default;
  // BaseFont: with the subset tag when subsetting.
  virtual std::string GetFontName() const = 0;
  virtual uint16_t GetMode() const = 0;
  virtual bool IsComposite() const = 0;
  // False when the file gave no usable metrics (the font is replaced).
  virtual bool IsUsable() const = 0;
  virtual int32_t MapChar(char32_t code) = 0;
  virtual int32_t GetCharWidth(char32_t code) const = 0;
  virtual void GetCharBBox(char32_t /*code*/, TFontBox& box) const { box = {}; }
  // Stores the font's objects; sets the results below.
  virtual void WriteFont(TPDFWriter& writer) = 0;

  int32_t FontObjNum = 0;
  TPDFObject* FontDict = nullptr;
  TPDFObject* FontFileStream = nullptr;
  TPDFObject* Descriptor = nullptr;
};

class TPDFFont : public TPDFWriterFont {
public:
  // Resolves FontName (installed-font index, a path, a standard font name;
  // anything else gives Helvetica) and reads the font. Raises EPDFError for
  // bad options or a standard font whose files cannot be put in place.
  TPDFFont(TPDFWriter& writer, std::string_view fontName, int mode, std::string_view options);
  ~TPDFFont() override;

  TPDFWriter* Writer;
  std::string FontName;      // BaseFont (with the subset tag); "" for fkNone
  uint16_t Kind = fkNone;
  std::string ResourceName;  // the page resource name ("R...")
  uint16_t Mode = 0;
  TFontOptions Options;
  std::unique_ptr<TFontHandler> Handler;
  // Stored objects after WriteFont (lent; nil before).
  TPDFObject* FontDict = nullptr;
  TPDFObject* FontFile = nullptr;
  TPDFObject* FontDescriptor = nullptr;
  // Pages (1-based writer page numbers) using the font, first use first.
  std::vector<int> Pages;
  int32_t FontObjNum = 0;

  // The code to write for the character (see the top of this file); records
  // the use. fkNone gives the code point unchanged.
  virtual int32_t MapChar(char32_t code);
  int32_t GetCharWidth(char32_t code) const;
  void GetCharBBox(char32_t code, TFontBox& box) const;
  // Two-byte codes (Type0 font) rather than one byte.
  bool IsComposite() const;
  void AddPage(int pageNumber);
  // A page was inserted at PageNumber: later pages move up by one.
  void ShiftPages(int pageNumber);
  // Writes the font once and adds ResourceName to the /Font resources of
  // every recorded page.
  void WriteFont(TPDFWriter& writer) override;
};

// The number of an equal font already in the writer (same name without
// subset tag, mode, kind, embedding and subsetting) or of the new font.
int AddFont(TPDFWriter& writer, std::string_view fontName, int mode, std::string_view options);
// The font of that number; nil when there is none.
TPDFFont* GetFont(TPDFWriter& writer, int index);

}  // namespace pdfcore

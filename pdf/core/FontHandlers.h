#pragma once
// The three font handlers, as TPDFFont creates them.
#include <memory>
#include <string>

#include "pdf/core/PDFFont_unit.h"

namespace pdfcore {

// A TrueType file, a font of a collection ("path,number") or an OpenType
// file without CFF outlines.
std::unique_ptr<TFontHandler> CreateTrueTypeFont(const TFontOptions& options, uint16_t mode,
                                                 const std::string& fileName);
// An OpenType font with CFF outlines, also a member of a collection.
std::unique_ptr<TFontHandler> CreateOpenTypeFont(const TFontOptions& options, uint16_t mode,
                                                 const std::string& fileName);
// An AFM, a PFM (through metricx) or a standard font's name; Outlines is
// the font program when it does not lie beside the metrics as ".pfb".
// Raises EPDFError when the metrics file cannot be read or made.
std::unique_ptr<TFontHandler> CreateType1Font(const TFontOptions& options, uint16_t mode,
                                              const std::string& fileName, const std::string& outlines);

// Simple fonts (one-byte codes) are those of modes 9 and 10.
inline bool IsSimpleMode(uint16_t mode) { return mode == 9 || mode == 10; }

}  // namespace pdfcore

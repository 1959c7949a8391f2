#pragma once
// Array types and the error class shared by every unit of the PDF toolkit.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pdfbase {

using TByteArray = std::vector<uint8_t>;
using TStringArray = std::vector<std::string>;
using TIntegerArray = std::vector<int32_t>;
using T2IntegerArray = std::vector<TIntegerArray>;

// The toolkit's general exception: its text is what callers show and log.
class EPDFError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// PostScript names of the 14 standard fonts, in the order the library folder
// lists them.
inline constexpr const char* kStandardFontNames[14] = {
    "Courier",        "Courier-Bold",       "Courier-BoldOblique", "Courier-Oblique",
    "Helvetica",      "Helvetica-Bold",     "Helvetica-Oblique",   "Helvetica-BoldOblique",
    "Symbol",         "Times-Roman",        "Times-Bold",          "Times-BoldItalic",
    "Times-Italic",   "ZapfDingbats"};

}  // namespace pdfbase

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

// What went wrong, for callers that decide what to do next. The message is
// for people (logs, reports); code decides by Kind, never by the text.
enum class TPDFErrorKind : uint8_t {
  General,          // misuse or a failure that fits none of the kinds below
  BadPassword,      // the password given does not open the document
  Damaged,          // the file's bytes cannot be read as what they claim
  Unsupported,      // readable, but a feature (filter, handler) is not built
  Aborted,          // the caller asked to stop
  ResourceMissing,  // a carried resource, a file or a budget ran out
};

// The toolkit's general exception: its text is what callers show and log;
// object number and file offset are -1 when not known.
class EPDFError : public std::runtime_error {
public:
  explicit EPDFError(const std::string& message, TPDFErrorKind kind = TPDFErrorKind::General,
                     int32_t objectNumber = -1, int64_t offset = -1)
      : std::runtime_error(message), Kind(kind), ObjectNumber(objectNumber), Offset(offset) {}
  explicit EPDFError(const char* message) : EPDFError(std::string(message)) {}

  TPDFErrorKind Kind;
  int32_t ObjectNumber;
  int64_t Offset;
};

// PostScript names of the 14 standard fonts, in the order the library folder
// lists them.
inline constexpr const char* kStandardFontNames[14] = {
    "Courier",        "Courier-Bold",       "Courier-BoldOblique", "Courier-Oblique",
    "Helvetica",      "Helvetica-Bold",     "Helvetica-Oblique",   "Helvetica-BoldOblique",
    "Symbol",         "Times-Roman",        "Times-Bold",          "Times-BoldItalic",
    "Times-Italic",   "ZapfDingbats"};

}  // namespace pdfbase

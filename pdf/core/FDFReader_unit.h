#pragma once
// Field names and values of a form-data file (FDF, or XML data read as XFA
// datasets, XFDF or plain XML) as one list sorted by name; and the standard
// field format and calculate scripts, recognised by name and imitated (no
// script is ever run).
#include <string>
#include <utility>
#include <vector>

#include "pdf/core/PDFReader_unit.h"
#include "pdf/core/PDFTypes_unit.h"

namespace pdfcore {

class TFDFReader : public TPDFReader {
public:
  // Reads the file into memory; a file that cannot be opened is noticed by
  // ReadFields, never here.
  explicit TFDFReader(const std::string& fileName);

  int FieldCount = 0;
  // Full names ("a.b") ignoring case -> value text (UTF-8).
  TPDFObjectList Fields{true};

  // An FDF file; raises "FDF header signature not found." for another.
  void ReadFields();
  // An XML data file (names with index suffixes, "form1[0].name[0]");
  // raises the parser's error.
  void ReadXMLFields();

  // Index outside the list: a negative one counts as 0, one past the end
  // gives "".
  std::string GetFieldName(int index) const;
  std::string GetFieldValue(int index) const;
  std::string GetFieldValueByName(const std::string& name) const;

private:
  std::vector<std::pair<std::string, std::string>> found_;  // file order

  // Moves found_ into Fields, the later of two names equal but for case
  // winning, in sorted order so that the list only ever appends.
  void StoreFound();
  void ReadFieldNode(TPDFDictionary* node, const std::string& parentName, int depth);
  void ReadFieldArray(TPDFArray* array, const std::string& parentName, int depth);
};

// Markers in format results, turned into drawing commands by the appearance
// writer.
inline constexpr const char* kMarkerRed = "#R*E*D#";
inline constexpr const char* kMarkerBlack = "#B*L*A*C*K#";
inline constexpr const char* kMarkerEuro = "*#*#*#";

// Format scripts: Field's /V (a non-empty text string) formatted as the
// statement asks. Text is left empty when the field keeps its display. The
// results are ready for a PDF literal string: "(", ")" and "\" are escaped.
void FormatAFNumber(TPDFDictionary* field, const std::string& statement, std::string& text);
void FormatAFPercent(TPDFDictionary* field, const std::string& statement, std::string& text);
void FormatAFSpecial(TPDFDictionary* field, const std::string& statement, std::string& text);
void FormatAFDate(TPDFDictionary* field, const std::string& statement, std::string& text);
void FormatAFDateEx(TPDFDictionary* field, const std::string& statement, std::string& text);
void FormatAFTime(TPDFDictionary* field, const std::string& statement, std::string& text);
// AFSimple_Calculate over the named fields of Document's form.
void CalculateAFSimple(TPDFDocument* document, TPDFDictionary* field, const std::string& statement,
                       std::string& text);

// The pieces of Text between delimiters, empty ones included, appended to
// List; nothing for a nil list, empty text or empty delimiter.
void SplitToStringList(const std::string& delimiter, const std::string& text, std::vector<std::string>* list);
std::string ApplyFormatMask(const std::string& mask, const std::string& value);
// "\u00A3\u0041" -> "£A"; a piece that is no code gives "$".
std::string DecodeUnicodeEscapes(const std::string& text);

}  // namespace pdfcore

#pragma once
// The data of an XFA form: read from a PDF's datasets packet, an XFDF file
// or any XML data file into a tree of named nodes and a flat list of full
// field names ("form1[0].address[0].city[0]") with their text; values set by
// name are written back into a PDF's datasets.
//
// XML comes from outside: no DTD is read, only the five predefined entities
// are expanded, nothing is fetched; the text is capped in size and the
// element nesting bounded. Text is UTF-8.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pdf/core/PDFTypes_unit.h"

namespace pdfcore {

class TPDFStream;

// Limits on XML read from outside.
inline constexpr size_t kMaxXmlBytes = size_t(64) << 20;
inline constexpr int kMaxXmlDepth = 256;

// The form dictionary of a document: the one it holds, else (a writer) its
// catalog's /AcroForm, resolved; nil when there is none.
TPDFDictionary* GetFormDictionary(TPDFDocument* document);

struct TXfaNode {
  std::string Name;
  std::string Type;  // "root", "prefix" or "field"
  std::string Value;
  bool HasValue = false;
  std::vector<std::unique_ptr<TXfaNode>> Children;
  // Children of type "prefix" by name, while the tree is being built.
  std::unordered_map<std::string, TXfaNode*> Prefixes;
};

class TXfaForm {
public:
  // With a document whose form has /XFA, its XFA text is read; a parse
  // error reaches the caller.
  explicit TXfaForm(TPDFDocument* document = nullptr);

  TPDFDocument* Document;
  bool HasXFA = false;
  std::string Encoding;  // reported by the last parse
  std::unique_ptr<TXfaNode> FieldTree;
  int FieldCount = 0;
  bool Modified = false;

  // Reads an XML data file (XFA datasets, XFDF or any XML); 0. Raises an
  // EPDFError for a file that cannot be read or parsed.
  int LoadFromFile(const std::string& fileName);
  // The same for XML text in memory.
  // A seam for tests and the fuzz driver, which have no file to read.
  void LoadFromString(std::string_view xml);

  // Index outside the list: a negative one counts as 0, one past the end
  // gives "".
  std::string GetFieldName(int index) const;
  std::string GetFieldValue(int index) const;
  // Replaces an entry of the same name (case ignored); the entry goes last.
  void SetFieldValue(const std::string& fieldName, const std::string& value);

  // The xfa:data element text built from the list (after a SetFieldValue)
  // or the loaded tree; "" without a tree.
  // A seam for tests and the fuzz driver: the data as text, to judge it.
  std::string GetDataXML();
  // Writes the values set into the document's datasets, over the data that
  // is there: 0, or -1 with the document unchanged (no /XFA, no datasets
  // packet or data element). A name that is no XML name is skipped and
  // logged.
  int StoreDatasets(TPDFDocument* document);

  // The XFA text of a document's form, the packets of an array joined.
  static std::string ReadXfaText(TPDFDocument* document);

private:
  std::vector<std::pair<std::string, std::string>> fields_;

  void Load(std::string_view xml);
  void RebuildTreeFromList();
  void RebuildList();
};

}  // namespace pdfcore

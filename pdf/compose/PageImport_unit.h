#pragma once
// Copying the content of another document's page onto a page of the
// creator's writer: the objects its resources reach are copied once per
// stamping run under new numbers, each resource gets a name no one on the
// target page uses for another object, and the new content stream is hooked
// in front of or behind the page's own content.
#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "pdf/compose/ContentNames_unit.h"
#include "pdf/core/PDFReader_unit.h"
#include "pdf/core/PDFWriter_unit.h"

namespace pdfcompose {

enum class TStampOrder { Front, Back };

class TPageImportState {
public:
  TPageImportState(pdfcore::TPDFReader& source, pdfcore::TPDFWriter& writer, double opacity)
      : Source(source), Writer(writer), Opacity(opacity) {}

  pdfcore::TPDFReader& Source;
  pdfcore::TPDFWriter& Writer;
  double Opacity;  // 0..1 for the graphics states copied, -1 to keep theirs
  // Source object number -> number in the writer, for the whole run.
  std::map<int32_t, int32_t> RenumberMap;
  // The page's content with its resource names rewritten.
  std::string SourceContent;
  // New name -> object number in the writer, per category, for this page.
  std::array<std::map<std::string, int32_t>, kResourceCategoryCount> NewResources;

  // False, importing nothing, for a page whose content is blank.
  bool ImportSourcePage(int sourcePage);
  // Makes the page's /Contents an array holding the new (empty) stream and
  // merges the new resource names into its resources; the stream is lent.
  pdfcore::TPDFStream* PrepareTargetPage(int targetPage, TStampOrder order);
  static void FillPlacedStream(pdfcore::TPDFStream* stream, const std::string& body);

private:
  std::array<pdfcore::TPDFDictionary*, kResourceCategoryCount> sourceResources_{};
  std::array<std::map<std::string, int32_t>, kResourceCategoryCount> oldNames_{};  // old name -> writer number
  void CopyCollected(std::map<int32_t, pdfcore::PPDFObject>& collected);
  int32_t StoreDirectValue(pdfcore::TPDFObject* value);
  void NameResources(pdfcore::TPDFDictionary* const* targetCategories);
};

// The page's resource dictionary, made (direct) when the page has none.
pdfcore::TPDFDictionary* EnsurePageResources(pdfcore::TPDFWriter& writer, int page);

// The page's /Contents as an array (made from a single stream; anything
// else counts as no content and gives an empty array); nil without page.
pdfcore::TPDFArray* PageContentsArray(pdfcore::TPDFWriter& writer, int page);

// References to objects not in Map become null; the others take their new
// numbers. Bounded by the object model's nesting limit.
void MapReferencesOrNull(pdfcore::TPDFObject* obj, const std::map<int32_t, int32_t>& map);

}  // namespace pdfcompose

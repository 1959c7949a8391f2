#pragma once
// Helpers of the writer merge that the reader's import uses as well.
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/core/PDFTypes_unit.h"

namespace pdfcore {

// The last outline item of the /Next chain that starts at item Number (0:
// the first pair's) among the number-keyed Items; raises when that item is
// not a dictionary, or the chain comes back to an item.
TPDFObject* getLastOutline(TPDFDictionary* items, int32_t number);
// A field name not yet in use, made from the full and partial names (PDF
// text strings) and Number: "total" gives "total_0", "item[0]" in
// "group.item[0]" gives "group.item[0]" with the number in the brackets.
std::string MakeUniqueFieldName(std::string_view fullName, std::string_view partialName, int32_t number);

}  // namespace pdfcore

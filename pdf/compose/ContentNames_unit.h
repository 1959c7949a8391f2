#pragma once
// Resource names in page content: which names a content stream uses, by the
// operator that uses them, and the content with some of them renamed. Only
// name tokens are touched: nothing inside strings, comments or the data of
// inline images changes.
#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace pdfcompose {

// The resource categories a page import copies, in the order new names are
// given and merged.
enum class TResourceCategory : int { Shading, ExtGState, ColorSpace, XObject, Font, Pattern };
inline constexpr int kResourceCategoryCount = 6;
// The /Resources key of a category.
const char* ResourceCategoryKey(TResourceCategory category);

// Per category: old name -> new name (both without "/", names decoded).
using TNameRenaming = std::array<std::map<std::string, std::string>, kResourceCategoryCount>;

// Every name token of the content (decoded, without "/"), whatever uses it.
std::set<std::string> ContentNameTokens(std::string_view content);

// The content with each resource name renamed through the map of the
// category its operator reads (Tf font, Do XObject, gs graphics state, cs/CS
// colour space and the /CS of an inline image, sh shading, scn/SCN pattern).
// Names compare case-sensitively.
std::string RenameContentResources(std::string_view content, const TNameRenaming& renaming);

}  // namespace pdfcompose

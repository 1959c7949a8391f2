#pragma once
// Small routines every toolkit unit uses: the error convention, carried
// resources on disk, byte and integer arrays, option texts and page lists.
#include <string>
#include <string_view>

#include "pdf/base/DataTypes_unit.h"

namespace pdfbase {

// ---- errors -------------------------------------------------------------------
[[noreturn]] void RaiseError(std::string_view message);
// Raises "<where> <message>"; every message of a named routine is built so.
[[noreturn]] void RaiseNamedError(std::string_view message, std::string_view where,
                                  TPDFErrorKind kind = TPDFErrorKind::General,
                                  int32_t objectNumber = -1, int64_t offset = -1);

// ---- resources and text ------------------------------------------------------
// Writes the carried resource resName (case ignored) to fileName unless a file
// (or anything else) already stands there; creates the missing folders. The
// file appears complete or not at all: it is written under a temporary name
// in the same folder and linked into place, so a concurrent writer never
// replaces a file that is already there. Raises EPDFError when the resource
// is unknown or the file cannot be written.
void SaveLibResource(std::string_view resName, const std::string& fileName);

// ---- integer arrays ----------------------------------------------------------
bool IntegerArrayContains(const TIntegerArray& a, int32_t value);

// ---- option strings ----------------------------------------------------------
// Words of s minus one (the first word is not counted).
int ParamCountOf(std::string_view s);
// The n-th option (from 0): a word and every following word without "=",
// joined with the blanks that stood between them. Empty past the end.
std::string GetOptionParam(std::string_view s, int n);
// From 1-based pos: skips delim characters, returns the text up to the next
// delim or the end, and moves pos behind it.
std::string NextDelimitedPart(std::string_view s, char delim, size_t& pos);
// Parts between delim characters (runs count as one); with "=" at most two
// parts: the name and everything after the first "=".
TStringArray SplitToArray(std::string_view s, char delim);
// PDF white space: NUL, TAB, LF, FF, CR, space.
inline bool IsWhitespaceByte(uint8_t b) {
  return b == 0 || b == 9 || b == 10 || b == 12 || b == 13 || b == 32;
}

// ---- page lists ----------------------------------------------------------------
// "(1,3,5-9)" -> 1,3,5,6,7,8,9. A 0 stands for every page; a range ending in
// 0 ("5-0") is recorded as its start followed by 0. A list that expands past
// kMaxPageListEntries is refused.
TIntegerArray ParsePageList(std::string_view s);

// Longest page list a selection may expand to: more pages than any document
// may hold, and the bound on what a hostile list such as "1-2000000000" or a
// range repeated a thousand times costs. A reader of a page list refuses a
// selection past it (RaiseTooManyPages).
inline constexpr size_t kMaxPageListEntries = size_t(1) << 20;
[[noreturn]] void RaiseTooManyPages(std::string_view where);

}  // namespace pdfbase

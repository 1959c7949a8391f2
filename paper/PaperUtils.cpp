/*
 * Holds the fixed table of paper sizes and answers questions about width, height and Word
 * constants. A request by name or by row number goes through one of two private finders, which
 * return a pointer to the matching row or null; the public size functions turn null into the US
 * Letter measure, so a caller gets a usable size from a failed search too. Position carries
 * meaning, because the number look-ups index the table directly: inserting or moving a row shifts
 * the papers behind it. The Word mapping is a separate array and does not read the size table.
 */
#include "paper/PaperUtils.h"

#include "platform/text.h"

namespace paper {

// Rows that Windows defines but that have no size of their own carry A4.
const std::array<TPaperSize, kPaperRows> PapersSizes{{
    {"DEFAULT", 612, 792},
    {"LETTER", 612, 792},
    {"LETTER SMALL", 612, 792},
    {"TABLOID", 792, 1224},
    {"LEDGER", 1224, 792},
    {"LEGAL", 612, 1008},
    {"STATEMENT", 396, 612},
    {"EXECUTIVE", 522, 756},
    {"A3", 842, 1191},
    {"A4", 595, 842},
    {"A4 SMALL", 595, 842},
    {"A5", 420, 595},
    {"B4", 729, 1032},
    {"B5", 516, 729},
    {"FOLIO", 612, 936},
    {"QUARTO", 610, 780},
    {"10 X 14", 720, 1008},
    {"11 X 17", 792, 1224},
    {"NOTE", 864, 792},
    {"ENVELOPE 9", 272, 632},
    {"ENVELOPE 10", 301, 657},
    {"ENVELOPE 11", 297, 747},
    {"ENVELOPE 12", 309, 792},
    {"ENVELOPE 14", 360, 801},
    {"C SHEET", 595, 842},
    {"D SHEET", 595, 842},
    {"E SHEET", 595, 842},
    {"ENVELOPE DL", 312, 624},
    {"ENVELOPE C5", 459, 649},
    {"ENVELOPE C3", 918, 1298},
    {"ENVELOPE C4", 649, 918},
    {"ENVELOPE C6", 323, 459},
    {"ENVELOPE C65", 323, 649},
    {"ENVELOPE B4", 709, 1001},
    {"ENVELOPE B5", 499, 709},
    {"ENVELOPE B6", 499, 355},
    {"ENVELOPE ITALY", 312, 652},
    {"ENVELOPE MONARCH", 279, 540},
    {"ENVELOPE PERSONAL", 258, 441},
    {"FANFOLD US", 1064, 792},
    {"FANFOLD STD GERMAN", 585, 864},
    {"FANFOLD LGL GERMAN", 585, 936},
    {"ISO B4", 709, 1001},
    {"JAPANESE POSTCARD", 283, 420},
    {"9 X 11", 648, 792},
    {"10 X 11", 720, 792},
    {"15 X 11", 1080, 792},
    {"ENVELOPE INVITE", 624, 624},
    {"RESERVED 48", 595, 842},
    {"RESERVED 49", 595, 842},
    {"LETTER EXTRA", 668, 964},
    {"LEGAL EXTRA", 668, 1080},
    {"TABLOID EXTRA", 864, 1296},
    {"A4 EXTRA", 667, 914},
    {"LETTER TRANSVERSE", 596, 792},
    {"A4 TRANSVERSE", 595, 842},
    {"LETTER EXTRA TRANSVERSE", 668, 864},
    {"A PLUS", 644, 1010},
    {"B PLUS", 865, 1381},
    {"LETTER PLUS", 642, 914},
    {"A4 PLUS", 596, 936},
    {"A5 TRANSVERSE", 420, 595},
    {"B5 TRANSVERSE", 516, 729},
    {"A3 EXTRA", 913, 1262},
    {"A5 EXTRA", 493, 666},
    {"B5 EXTRA", 570, 783},
    {"A2", 1190, 1684},
    {"A3 TRANSVERSE", 842, 1191},
    {"A3 EXTRA TRANSVERSE", 595, 1190},
    {"DBL JAPANESE POSTCARD", 567, 421},
    {"A6", 297, 420},
    {"JENV KAKU2", 595, 842},
    {"JENV KAKU3", 595, 842},
    {"JENV CHOU3", 595, 842},
    {"JENV CHOU4", 595, 842},
    {"LETTER ROTATED", 792, 612},
    {"A3 ROTATED", 1191, 842},
    {"A4 ROTATED", 842, 595},
    {"A5 ROTATED", 595, 420},
    {"B4 JIS ROTATED", 1032, 729},
    {"B5 JIS ROTATED", 729, 516},
    {"JAPANESE POSTCARD ROTATED", 420, 284},
    {"DBL JAPANESE POSTCARD ROTATED", 420, 567},
    {"A6 ROTATED", 420, 297},
    {"JENV KAKU2 ROTATED", 595, 842},
    {"JENV KAKU3 ROTATED", 595, 842},
    {"JENV CHOU3 ROTATED", 595, 842},
    {"JENV CHOU4 ROTATED", 595, 842},
    {"B6 JIS", 363, 516},
    {"B6 JIS ROTATED", 516, 363},
    {"12X11", 864, 792},
    {"JENV YOU4", 595, 842},
    {"JENV YOU4 ROTATED", 595, 842},
    {"P16K", 414, 610},
    {"P32K", 275, 428},
    {"P32KBIG", 275, 428},
    {"PENV 1", 289, 468},
    {"PENV 2", 289, 499},
    {"PENV 3", 355, 499},
    {"PENV 4", 312, 590},
    {"PENV 5", 312, 624},
    {"PENV 6", 340, 652},
    {"PENV 7", 454, 652},
    {"PENV 8", 340, 876},
    {"PENV 9", 649, 919},
    {"PENV 10", 919, 1299},
    {"P16K ROTATED", 610, 414},
    {"P32K ROTATED", 428, 275},
    {"P32KBIG ROTATED", 428, 275},
    {"PENV 1 ROTATED", 468, 289},
    {"PENV 2 ROTATED", 499, 289},
    {"PENV 3 ROTATED", 499, 355},
    {"PENV 4 ROTATED", 590, 312},
    {"PENV 5 ROTATED", 624, 312},
    {"PENV 6 ROTATED", 652, 340},
    {"PENV 7 ROTATED", 652, 454},
    {"PENV 8 ROTATED", 876, 340},
    {"PENV 9 ROTATED", 919, 649},
    {"PENV 10 ROTATED", 1299, 919},
    {"A0", 2384, 3370},
    {"A1", 1684, 2384},
    {"24\" x 48\"", 1728, 3456},
    {"24\" x 60\"", 1728, 4320},
    {"24\" x 72\"", 1728, 5184},
    {"24\" x 84\"", 1728, 6048},
    {"24\" x 96\"", 1728, 6912},
    {"24\" x 108\"", 1728, 7776},
    {"36\" x 60\"", 2592, 4320},
    {"36\" x 72\"", 2592, 5184},
    {"36\" x 84\"", 2592, 6048},
    {"36\" x 96\"", 2592, 6912},
    {"36\" x 108\"", 2592, 7776},
    {"8.5\" x 10\"", 612, 720},
    {"22\" x 36\"", 1584, 2592},
    {"ANSI C", 1224, 1584},
    {"ANSI D", 1584, 2448},
    {"ANSI E", 2448, 3168},
    {"ARCH A", 648, 864},
    {"ARCH B", 864, 1296},
    {"ARCH C", 1296, 1728},
    {"ARCH D", 1728, 2592},
    {"ARCH E", 2592, 3456},
    {"ARCH E1", 2160, 3024},
}};

namespace {

// Highest row reachable by number (see the header).
constexpr int kLastIndexedRow = kPaperRows - 2;

// Walks the table from the front and returns the first row whose whole name matches; "a4" passes
// rows 0 to 8 and stops at row 9. The pointer refers to the constant table, so nobody frees it. A
// second row with the same name could not be reached by name, so a new row needs a name of its
// own.
const TPaperSize* FindByName(std::string_view name) {
  // The Windows codes are searched before the large formats; the table order
  // already gives that.
  for (const TPaperSize& row : PapersSizes)
    if (platform::text::SameText(row.Name, name)) return &row;
  // No row has an empty name, so an empty request ends here as well.
  return nullptr;
}

// Gives the row at that position, or null outside 0 to 141. The upper limit is 143 - 2 = 141, so
// row 142 is refused although the array holds it. The limit follows the table size: one more row
// would raise it to 142 and make "ARCH E1" reachable by number.
const TPaperSize* FindByIndex(int row) {
  // Both bounds are tested while the number is still signed; cast first, -1 would become a huge
  // index.
  if (row < 0 || row > kLastIndexedRow) return nullptr;
  return &PapersSizes[static_cast<size_t>(row)];
}

// Index 0 is code 1.
constexpr std::array<int, 41> kWordPaperSizes{
    2,  3,  23, 19, 4,  22, 5,  6,  7,  8,  9,  10, 11, 18, 21, 0,  1,  20, 24, 25, 26,
    27, 28, 12, 13, 14, 37, 34, 32, 33, 35, 36, 29, 30, 31, 38, 39, 40, 17, 16, 15};

}  // namespace

// The result does not tell an unknown name from a real Letter row: "LETTER" and "A7", which is not
// in the table, both give 612.
int32_t PaperWidthByName(std::string_view name) {
  const TPaperSize* row = FindByName(name);
  return row ? row->Width : kDefaultPaperWidth;
}

// Searches again on its own, so a caller must pass the same name as for the width to get a
// matching pair. Orientation is part of the row: "A4" gives 842, "A4 ROTATED" gives 595.
int32_t PaperHeightByName(std::string_view name) {
  const TPaperSize* row = FindByName(name);
  return row ? row->Height : kDefaultPaperHeight;
}

// Row 8, A3, gives 842; row 142 gives the default 612, not its stored 2160.
int32_t PaperWidthByIndex(int row) {
  const TPaperSize* p = FindByIndex(row);
  return p ? p->Width : kDefaultPaperWidth;
}

// The height may be the shorter side, since some rows are stored landscape: row 4, LEDGER, is 1224
// wide and 792 high.
int32_t PaperHeightByIndex(int row) {
  const TPaperSize* p = FindByIndex(row);
  return p ? p->Height : kDefaultPaperHeight;
}

// Reads the constant by position, one below the code: code 9, A4, takes element 8 and gives 7.
// Zero is a real result (code 16 gives it), so callers must test for -1 and not for zero.
int PaperIndexToWordPaperSize(int code) {
  // The upper bound comes from the array itself. Codes 42 to 118 have a row in the size table but
  // no entry here, so they give -1.
  if (code < 1 || code > static_cast<int>(kWordPaperSizes.size())) return -1;
  return kWordPaperSizes[static_cast<size_t>(code - 1)];
}

}  // namespace paper

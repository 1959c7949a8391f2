#pragma once
// The pdfmark file the Office makers write beside a document's printed
// PostScript, and the small text routines all makers share. Ghostscript runs
// the file after the document, so every text that comes from a document must
// stay inside its PDF string: a stray ")" would end the string and run the
// rest as PostScript.
//
// 8-bit texts here are Windows-1252 bytes; "wide" texts are UTF-8.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation.h"
#include "platform/fs.h"

namespace office {

// A rectangle in PDF points, origin at the page's bottom-left corner.
struct MarkRect {
  float Left = 0;
  float Top = 0;
  float Right = 0;
  float Bottom = 0;
};

// ---- values ----------------------------------------------------------------------
// Body of a PDF literal string: unchanged when it holds no "(", ")" or "\",
// else those escaped and control characters written as octal escapes.
std::string EscapePdfString(std::string_view text);
// Windows-1252 code → the PDFDocEncoding code of the same glyph.
unsigned char PdfDocCharCode(unsigned char code);
std::string ToPdfDocEncoding(std::string_view text);
// Whether the ANSI code page holds every character of a (wide) text; texts it
// cannot hold are written in the Unicode form, never with "?" for the rest.
bool HoldsInCp1252(std::string_view wide);
// A Single rounded to an integer, halves to the even neighbour; values beyond
// the 32-bit range are held at its ends so a document cannot overflow them.
long RoundSingle(float value);
std::string RoundToText(float value);
// " /Rect [ l b r t ]".
std::string PdfMarkRect(const MarkRect& rect);
// One place round for landscape pages: Left←Top, Top←Right, Right←Bottom, Bottom←Left.
void RotateRect(MarkRect& rect);
// "r g b" of colour bits (bit 0 red, bit 1 green, bit 2 blue), each "1" or "0".
std::string ColorBitsText(int bits);
// The letters of the link styles ("S", "D", "B", "I", "U") and highlights
// ("N", "I", "O", "P"); values out of range give "S" and "I".
std::string LinkStyleLetter(int style);
std::string LinkHighlightLetter(int highlight);
// The look of a link after its rectangle, each line ending in CR LF:
// " /Border [ 0 0 w ]" (the dashed style adds " [ 1 ]", or "[1]" when
// compactDash), " /S /x /W w /H /y" and " /Color [ r g b ]".
std::string LinkAppearanceText(int width, int style, int highlight, int colorBits, bool compactDash);
// The rectangle, look and page of a workbook's or publication's link mark,
// each line ending in CR LF: "/Rect [x1 y1 x2 y2]" rounded, "/Border [16 16
// w]" (" [1]]" dashed) with "/Color " + colorText after a visible border,
// "/SrcPg n", "/S /x", "/W w", "/H /y".
std::string CornerLinkText(float x1, float y1, float x2, float y2, int sourcePage, int width, int style,
                           int highlight, const std::string& colorText);
// A Windows path as the file name a PDF link carries ("C:\d\a.doc" → "/C/d/a.doc").
std::string PathToPdfFileSpec(std::string_view path);

// ---- destinations and outline --------------------------------------------------
// The body of a "/View [ ... ]" array: magnification 1 "/FitH top", 2
// "/FitV 0", 3 "/Fit", else "/XYZ null top null" ("/XYZ left null null" on a
// landscape page).
std::string MakeDestination(int magnification, bool landscape, float top, float left);
// The literal-string body of a named destination made from a (wide) bookmark
// name. Ghostscript copies these names into the /Names tree without escaping,
// so "(", ")" and "\" become "_" here; local links to the name must use this
// same routine.
std::string PdfDestName(std::string_view wideName);
// Whether an outline entry of `level` opens: never with depth 0, always from 9.
bool IsOpenLevel(int level, int openDepth);
// The start of an "/OUT" mark: CR LF "[" for an entry without children, else
// CR LF "[/Count n" CR LF, n negative for a closed entry.
std::string OutlineOpening(int childCount, bool open);
// Outline titles are cut to this many characters.
inline constexpr size_t kMaxOutlineTitle = 126;

// ---- the form-field block -------------------------------------------------------
// The fixed block that opens the form-field section; /Fields names
// "{objField_n}" for each number given (the widgets actually written), or is
// the empty array "{afields}" when there is none.
std::string AcroFormPrefix(const std::vector<int>& fieldNumbers);

// ---- small text routines --------------------------------------------------------
bool IsControlChar(char c);  // codes 0 to 31 but TAB
bool IsBlankChar(char c);    // TAB, LF, FF, CR, blank
std::string RemoveControlChars(std::string_view text);
std::string TrimRightBlanks(std::string_view text);
// Wide: from the first character above code 31, at most 255 characters,
// trailing control characters removed.
std::string TrimControlChars(std::string_view wide);
// Wide: the first 32 characters + "..." when longer.
std::string ShortenTitle(std::string_view wide);
// Text of an application's text frame for a mark: soft line breaks cut, CR LF
// kept once, other control characters dropped.
std::string CleanMarkText(std::string_view text);
// Reads the next blank-separated part of a field code from `pos` (0-based),
// double quotes grouping; false at the end of the text.
bool NextFieldCodeToken(std::string_view code, size_t& pos, std::string& token);
// The part after the first comma up to the next one when it is a number above
// 0, else "1".
std::string SecondFieldAsNumber(std::string_view text);
// The text up to, not including, its second comma.
std::string FirstTwoFields(std::string_view text);
// 1-based position of `sub` in `text` from `from` (1-based), 0 when absent;
// ASCII case may be ignored.
size_t PosFrom(std::string_view sub, std::string_view text, size_t from, bool ignoreCase);
std::string RightChars(std::string_view text, size_t n);
// Wide: `count` characters from character `start` (1-based); 0 means to the end.
std::string WideMid(std::string_view wide, size_t start, size_t count);

// ---- answers of the driven applications -----------------------------------------
// The object a member returns; AutomationError when it is none.
std::shared_ptr<platform::automation::Dispatch> Obj(const std::shared_ptr<platform::automation::Dispatch>& d,
                                                    const std::string& name,
                                                    const std::vector<platform::automation::Variant>& args = {});
// A measure as a number (a Boolean reads as -1 or 0, a text in either decimal
// form); AutomationError when it is none.
double Num(const platform::automation::Variant& v);
float Single(const platform::automation::Variant& v);
// A measure as a Single rounded to an integer.
int64_t Int(const platform::automation::Variant& v);
// What a maker reads of a document's built-in properties; the dates stay as
// the application wrote them until the maker turns them into PDF dates.
struct DocInfoStruct {
  std::string Author, Keywords, Subject, Creator, Title;  // wide
  std::string CreationDate, ModDate;
};
// The PDF date (with its zone) of an application's date text in the regional
// short date and time formats, a blank between them; the present when the
// text does not read as both.
std::string PdfDateOf(const std::string& text);

// ---- the file ----------------------------------------------------------------------
// Writes a pdfmark file. The marks go to a temporary file beside the target,
// and Commit puts it in place, so a walk that fails half-way leaves no partial
// file for the renderer.
class PdfMarkWriter {
public:
  explicit PdfMarkWriter(std::string path);
  // Creates the (empty) temporary file; throws std::runtime_error when it cannot.
  void Open();
  // "[" + text + " pdfmark" CR LF; nothing for an empty text.
  void WriteMark(std::string_view text);
  // Text written as it stands (blocks that carry their own line ends).
  void WriteText(std::string_view text);
  // Puts the file in place; throws when that fails. Without it nothing
  // written reaches the path.
  void Commit();

private:
  platform::fs::AtomicFile file_;
};

}  // namespace office

/*
 * Builds the text of pdfmark operators (link rectangles and borders, destinations, outline
 * openings, the form-field block) and writes it to a file. The builders are free functions without
 * shared state that return fragments to be joined; PdfMarkWriter then adds the bracket and
 * operator around them or writes them as they are. A writer is opened, written to and at last
 * committed, and a failure at any of these steps becomes an exception naming the file. Further
 * helpers clean and cut document text, and the last ones read numbers, objects and dates out of
 * what driven applications answer.
 */
#include "converter/office/PdfMarkFile.h"

#include <cfenv>
#include <chrono>
#include <ctime>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "converter/config/Utils.h"
#include "platform/escape.h"
#include "platform/text.h"

namespace office {

namespace {

const char* const kCrLf = "\r\n";

bool IsPdfStringDelimiter(char c) { return c == '(' || c == ')' || c == '\\'; }

// Code points of a wide text, each as its UTF-8 bytes.
std::vector<std::string> WideChars(std::string_view wide) {
  std::vector<std::string> chars;
  size_t pos = 0;
  while (pos < wide.size()) {
    size_t start = pos;
    platform::text::NextCodePoint(wide, pos);
    // At least one byte is taken per round, so the loop ends even if the decoder does not move on.
    if (pos <= start) pos = start + 1;
    chars.emplace_back(wide.substr(start, pos - start));
  }
  return chars;
}

// The lead byte, not the code point. That is enough for a comparison with 31: the bytes of a
// multi-byte UTF-8 sequence are all 128 or more, so none is taken for a control character.
uint32_t FirstCode(const std::string& ch) { return ch.empty() ? 0 : static_cast<unsigned char>(ch[0]); }

}  // namespace

// ---- values ----------------------------------------------------------------------

std::string EscapePdfString(std::string_view text) {
  return platform::escape::PdfLiteral(text, platform::escape::Controls::OctalIfDelimited);
}

// Maps a Windows-1252 byte to its place in PDFDocEncoding; codes outside the list stay as they
// are. It must run once per byte: 128 becomes 160, and a second pass would turn that 160 into 32.
unsigned char PdfDocCharCode(unsigned char code) {
  switch (code) {
    case 127: case 129: case 141: case 143: case 144: case 149: case 157: return 128;
    case 128: return 160;
    case 130: return 145;
    case 131: return 134;
    case 132: return 140;
    case 133: return 131;
    case 134: return 129;
    case 135: return 130;
    case 136: return 26;
    case 137: return 139;
    case 138: return 151;
    case 139: return 136;
    case 140: return 150;
    case 142: return 153;
    case 145: return 143;
    case 146: return 144;
    case 147: return 141;
    case 148: return 142;
    case 150: return 133;
    case 151: return 132;
    case 152: return 31;
    case 153: return 146;
    case 154: return 157;
    case 155: return 137;
    case 159: return 152;
    case 160: return 32;
    default: return code;
  }
}

// The text must already be single-byte Windows-1252, as PdfDestName prepares it: the bytes of a
// UTF-8 sequence would be mapped one by one into other characters. The length stays the same.
std::string ToPdfDocEncoding(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(PdfDocCharCode(static_cast<unsigned char>(c)));
  return out;
}

long RoundSingle(float value) {
  if (std::isnan(value)) return 0;
  // As a float INT_MAX becomes 2147483648, so this comparison catches whatever would no longer fit
  // an int. Both limits are tested before the conversion, and NaN before them, since it fails both
  // comparisons.
  if (value >= static_cast<float>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<float>(INT_MIN)) return INT_MIN;
  // Round to nearest under the default mode: halves go to the even neighbour.
  return static_cast<long>(std::nearbyintf(value));
}

std::string RoundToText(float value) { return std::to_string(RoundSingle(value)); }

// The half added to the right and top edges makes them round up, so the area does not shrink: Left
// 50.4 gives 50, Right 100.2 becomes 100.7 and gives 101. With halves going to the even neighbour,
// a whole 100 stays 100 while a whole 101 becomes 102.
std::string PdfMarkRect(const MarkRect& rect) {
  return " /Rect [ " + RoundToText(rect.Left) + " " + RoundToText(rect.Bottom) + " " +
         RoundToText(rect.Right + 0.5f) + " " + RoundToText(rect.Top + 0.5f) + " ]";
}

// The edges move round in a cycle, so the old values are copied first. They are not sorted
// afterwards, and four calls in a row restore the rectangle.
void RotateRect(MarkRect& rect) {
  MarkRect old = rect;
  rect.Left = old.Top;
  rect.Top = old.Right;
  rect.Right = old.Bottom;
  rect.Bottom = old.Left;
}

// Bits 1, 2 and 4 switch the red, green and blue components fully on: 5 gives "1 0 1", and 0 gives
// black.
std::string ColorBitsText(int bits) {
  std::string out = (bits & 1) ? "1" : "0";
  out += (bits & 2) ? " 1" : " 0";
  out += (bits & 4) ? " 1" : " 0";
  return out;
}

// The order of the table is part of the contract: LinkAppearanceText tests for style 1, the "D"
// here, to add its dash array. A number outside the table falls back to "S".
std::string LinkStyleLetter(int style) {
  static const char* const kLetters[] = {"S", "D", "B", "I", "U"};
  return (style >= 0 && style <= 4) ? kLetters[style] : "S";
}

// A number outside the table falls back to "I", the second entry, not the first.
std::string LinkHighlightLetter(int highlight) {
  static const char* const kLetters[] = {"N", "I", "O", "P"};
  return (highlight >= 0 && highlight <= 3) ? kLetters[highlight] : "I";
}

// Style 1 alone gets a dash array, and compactDash changes nothing but its spacing: width 2 gives
// "[ 0 0 2 [ 1 ] ]", or "[ 0 0 2[1] ]" when compact. The leading space lets the fragment follow
// other keys directly.
std::string LinkAppearanceText(int width, int style, int highlight, int colorBits, bool compactDash) {
  const std::string w = std::to_string(width);
  std::string dash = style == 1 ? (compactDash ? "[1]" : " [ 1 ]") : "";
  return " /Border [ 0 0 " + w + dash + " ]" + kCrLf + " /S /" + LinkStyleLetter(style) + " /W " + w +
         " /H /" + LinkHighlightLetter(highlight) + kCrLf + " /Color [ " + ColorBitsText(colorBits) + " ]" +
         kCrLf;
}

std::string CornerLinkText(float x1, float y1, float x2, float y2, int sourcePage, int width, int style,
                           int highlight, const std::string& colorText) {
  const std::string w = std::to_string(width);
  std::string text = "/Rect [" + RoundToText(x1) + " " + RoundToText(y1) + " " + RoundToText(x2) + " " +
                     RoundToText(y2) + "]" + kCrLf;
  // Without a width there is no line to colour, so /Color is left out. Otherwise any style but 0
  // adds the dash array here: width 2 with style 1 gives "[16 16 2 [1]]".
  if (width == 0) text += "/Border [16 16 0]" + std::string(kCrLf);
  else text += "/Border [16 16 " + w + (style != 0 ? " [1]]" : "]") + kCrLf + "/Color " + colorText + kCrLf;
  text += "/SrcPg " + std::to_string(sourcePage) + kCrLf;
  text += "/S /" + LinkStyleLetter(style) + kCrLf;
  text += "/W " + w + kCrLf;
  return text + "/H /" + LinkHighlightLetter(highlight) + kCrLf;
}

// Rewrites a Windows path in the slash form of PDF file specifications: "C:\docs\a.pdf" becomes
// "/C/docs/a.pdf", and "\docs\a.pdf" becomes "//docs/a.pdf". A relative path just has its
// backslashes turned. A path starting with two backslashes is returned first, with its backslashes
// kept.
std::string PathToPdfFileSpec(std::string_view path) {
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return std::string(path);
  std::string out;
  if (path.size() >= 2 && path[1] == ':') {
    out = "\\";
    out += path[0];
    out += path.substr(2);
  } else if (!path.empty() && path[0] == '\\') {
    out = "\\" + std::string(path);
  } else {
    out = std::string(path);
  }
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

// ---- destinations and outline --------------------------------------------------

std::string MakeDestination(int magnification, bool landscape, float top, float left) {
  // A null in /XYZ leaves that value as the viewer has it, so one coordinate is enough: a top of
  // 700.4 gives "/XYZ null 700 null". Landscape pages are placed by left instead, and numbers
  // other than 1 to 3 are treated as /XYZ too.
  switch (magnification) {
    case 1: return "/FitH " + RoundToText(top);
    case 2: return "/FitV 0";
    case 3: return "/Fit";
    default:
      if (landscape) return "/XYZ " + RoundToText(left) + " null null";
      return "/XYZ null " + RoundToText(top) + " null";
  }
}

// Tested by a round trip: a character without a place in the code page does not come back the
// same, and the comparison fails.
bool HoldsInCp1252(std::string_view wide) {
  return platform::text::Cp1252ToUtf8(platform::text::Utf8ToCp1252(wide)) == wide;
}

// Delimiters are replaced before the encoding, so "a(b)" becomes "a_b_". This can be done byte by
// byte in UTF-8, where an ASCII byte is never part of a longer sequence.
std::string PdfDestName(std::string_view wideName) {
  std::string name(wideName);
  for (char& c : name)
    if (IsPdfStringDelimiter(c)) c = '_';
  return EscapePdfString(ToPdfDocEncoding(platform::text::Utf8ToCp1252(name)));
}

// A depth of 3 opens the levels up to 3, and 9 or more opens all of them, including those deeper
// than 9.
bool IsOpenLevel(int level, int openDepth) {
  if (openDepth == 0) return false;
  if (openDepth >= 9) return true;
  return level <= openDepth;
}

// A negative /Count marks an entry as closed: three children give "/Count 3" when open and "/Count
// -3" when closed. The opening bracket is already in the result, so it belongs with WriteText;
// WriteMark would add a second one.
std::string OutlineOpening(int childCount, bool open) {
  if (childCount < 1) return std::string(kCrLf) + "[";
  return std::string(kCrLf) + "[/Count " + (open ? "" : "-") + std::to_string(childCount) + kCrLf;
}

// ---- the form-field block -------------------------------------------------------

std::string AcroFormPrefix(const std::vector<int>& fieldNumbers) {
  // The order matters: /OBJ declares an object by name and /PUT fills it, so the encoding and both
  // fonts exist before the form refers to them. The last lines leave the {aform} dictionary open
  // for the /Fields line below.
  static const char* const kHead[] = {
      "%%BeginPDFMarkPrefix",
      "%%<<AcroForm Begin",
      "[ /_objdef {pdfDocEncoding}",
      "  /type /dict",
      "/OBJ pdfmark",
      "[ {pdfDocEncoding}",
      "<<",
      "  /Type /Encoding",
      "  /Differences [",
      "24 /breve /caron /circumflex /dotaccent /hungarumlaut",
      "/ogonek /ring /tilde 39 /quotesingle 96 /grave 128 /bullet /dagger /daggerdbl /ellipsis "
      "/emdash /endash /florin /fraction /guilsinglleft",
      "/guilsinglright /minus /perthousand /quotedblbase /quotedblleft",
      "/quotedblright /quoteleft  /quoteright /quotesinglbase /trademark /fi /fl /Lslash /OE",
      "/Scaron /Ydieresis /Zcaron /dotlessi /lslash /oe /scaron /zcaron",
      "164 /currency 166 /brokenbar 168 /dieresis /copyright /ordfeminine 172",
      "/logicalnot /.notdef /registered /macron /degree /plusminus",
      "/twosuperior /threesuperior /acute /mu 183 /periodcentered /cedilla /onesuperior",
      "/ordmasculine 188 /onequarter /onehalf /threequarters 192 /Agrave /Aacute",
      "/Acircumflex /Atilde /Adieresis /Aring /AE /Ccedilla /Egrave /Eacute",
      "/Ecircumflex /Edieresis /Igrave /Iacute /Icircumflex /Idieresis /Eth /Ntilde /Ograve "
      "/Oacute /Ocircumflex /Otilde /Odieresis /multiply",
      "/Oslash /Ugrave /Uacute /Ucircumflex /Udieresis /Yacute /Thorn",
      "/germandbls /agrave /aacute /acircumflex /atilde /adieresis /aring /ae",
      "/ccedilla /egrave /eacute /ecircumflex /edieresis /igrave /iacute",
      "/icircumflex /idieresis /eth /ntilde /ograve /oacute /ocircumflex",
      "/otilde /odieresis /divide /oslash /ugrave /uacute /ucircumflex /udieresis /yacute /thorn "
      "/ydieresis",
      "]",
      ">>",
      "/PUT pdfmark ",
      "[ /_objdef {ZaDb}",
      "  /type /dict",
      "/OBJ pdfmark ",
      "[ {ZaDb}",
      "<<",
      "/Type /Font",
      "/Subtype /Type1",
      "/Name /ZaDb",
      "/BaseFont /ZapfDingbats",
      ">>",
      "/PUT pdfmark",
      "[ /_objdef {Helv}",
      "  /type /dict",
      "/OBJ pdfmark",
      "[ {Helv}",
      "  <<",
      " /Type /Font",
      "      /Subtype /Type1",
      "      /Name /Helv",
      "      /BaseFont /Helvetica",
      "      /Encoding {pdfDocEncoding}",
      "  >>",
      "/PUT pdfmark",
      "[ /_objdef {aform}",
      "  /type /dict",
      "/OBJ pdfmark ",
      "[ /_objdef {afields}",
      "  /type /array",
      "/OBJ pdfmark ",
      "[ {aform}",
      "  <<",
  };
  // Closes the dictionary that kHead left open, then enters the form in the document's catalog,
  // where readers look for it.
  static const char* const kTail[] = {
      "    /DR << /Font << /ZaDb {ZaDb} /Helv {Helv} >> >>",
      "    /DA (/Helv 12 Tf 0 g )",
      "  >>",
      "/PUT pdfmark",
      "[ {Catalog}",
      "  <<",
      "    /AcroForm {aform}",
      "  >>",
      "/PUT pdfmark",
  };
  std::string out;
  for (const char* line : kHead) out += std::string(line) + kCrLf;
  if (fieldNumbers.empty()) {
    // The empty array itself: an array inside /Fields is no field, and
    // readers of the form stumble over it.
    out += "    /Fields {afields}";
  } else {
    // Numbers 3 and 5 give "[{objField_3}{objField_5}]". These objects are named here but not
    // defined, so other marks have to define them under the same names.
    out += "    /Fields [";
    for (int n : fieldNumbers) out += "{objField_" + std::to_string(n) + "}";
    out += "]";
  }
  out += kCrLf;
  for (const char* line : kTail) out += std::string(line) + kCrLf;
  return out;
}

// ---- small text routines --------------------------------------------------------

bool IsControlChar(char c) {
  // Unsigned, because a byte above 127 could be negative as a plain char and would then count as a
  // control character. Tab (9) is excepted and stays in the text.
  auto code = static_cast<unsigned char>(c);
  return code <= 31 && code != 9;
}

bool IsBlankChar(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

std::string RemoveControlChars(std::string_view text) {
  std::string out;
  for (char c : text)
    if (!IsControlChar(c)) out += c;
  return out;
}

std::string TrimRightBlanks(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && IsBlankChar(text[end - 1])) --end;
  return std::string(text.substr(0, end));
}

// Unlike IsControlChar, this counts a tab as a control character. Those inside the text stay; only
// the two ends are trimmed.
std::string TrimControlChars(std::string_view wide) {
  std::vector<std::string> chars = WideChars(wide);
  size_t first = 0;
  while (first < chars.size() && FirstCode(chars[first]) <= 31) ++first;
  // The 255 characters count from the first one kept. The end is trimmed after this cut, so a
  // control character that the cut leaves last goes too.
  size_t end = std::min(chars.size(), first + 255);
  while (end > first && FirstCode(chars[end - 1]) <= 31) --end;
  std::string out;
  for (size_t i = first; i < end; ++i) out += chars[i];
  return out;
}

// Counted in code points, so no UTF-8 sequence is split. The dots come on top of the 32: a title
// of 33 characters comes out with 35.
std::string ShortenTitle(std::string_view wide) {
  std::vector<std::string> chars = WideChars(wide);
  if (chars.size() <= 32) return std::string(wide);
  std::string out;
  for (size_t i = 0; i < 32; ++i) out += chars[i];
  return out + "...";
}

// Keeps tabs and text, joins a run of CR LF pairs into one and drops other control characters, a
// lone CR or LF among them. "A\r\n\r\nB" becomes "A\r\nB", and line ends at the very end are
// removed.
std::string CleanMarkText(std::string_view text) {
  std::string out;
  size_t i = 0;
  bool lastWasLineEnd = false;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\v') {
      // A soft line break: what follows up to the next control character is
      // the application's line continuation and is dropped; that control
      // character is then handled as any other.
      ++i;
      while (i < text.size() && !IsControlChar(text[i])) ++i;
      continue;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      if (!lastWasLineEnd) out += kCrLf;
      lastWasLineEnd = true;
      i += 2;
      continue;
    }
    // Dropped control characters leave lastWasLineEnd set, so two line ends with nothing but such
    // characters between them still become one.
    if (!IsControlChar(c)) {
      out += c;
      lastWasLineEnd = false;
    }
    ++i;
  }
  while (!out.empty() && IsControlChar(out.back())) out.pop_back();
  return out;
}

// Reads the next token separated by spaces and leaves pos behind it for the following call; false
// means that nothing was left. Quotes keep spaces inside a token, and a doubled quote within them
// stands for one: "a ""b"" c" in quotes is read as a "b" c. An unclosed quote runs to the end.
bool NextFieldCodeToken(std::string_view code, size_t& pos, std::string& token) {
  token.clear();
  while (pos < code.size() && code[pos] == ' ') ++pos;
  bool read = false;
  bool quoted = false;
  while (pos < code.size()) {
    char c = code[pos];
    if (!quoted && c == ' ') break;
    // Set for a quote as well, so an empty pair of quotes counts as a token, with empty text.
    read = true;
    ++pos;
    if (c != '"') {
      token += c;
    } else if (!quoted) {
      quoted = true;
    } else if (pos < code.size() && code[pos] == '"') {
      token += '"';
      ++pos;
    } else {
      quoted = false;
    }
  }
  return read;
}

// "a,7,b" gives "7", and a text without a comma is taken as the number itself. Zero, negative, too
// large or unreadable values give "1".
std::string SecondFieldAsNumber(std::string_view text) {
  std::string_view part = text;
  size_t comma = part.find(',');
  if (comma != std::string_view::npos) part = part.substr(comma + 1);
  part = part.substr(0, part.find(','));
  auto value = platform::text::TryStrToInt(part);
  if (value && *value > 0 && *value <= INT_MAX) return std::to_string(*value);
  return "1";
}

// "a,b,c" gives "a,b". A single comma at the end is dropped, so "a," gives "a"; a text with fewer
// than two commas is otherwise returned whole.
std::string FirstTwoFields(std::string_view text) {
  size_t first = text.find(',');
  if (first == std::string_view::npos) return std::string(text);
  size_t second = text.find(',', first + 1);
  if (second == std::string_view::npos) {
    if (first + 1 == text.size()) return std::string(text.substr(0, first));
    return std::string(text);
  }
  return std::string(text.substr(0, second));
}

// Positions count from 1, and 0 means not found, which is also the answer to an empty search text
// or a start outside the text. Searching "abcb" for "b" from 3 gives 4.
size_t PosFrom(std::string_view sub, std::string_view text, size_t from, bool ignoreCase) {
  if (sub.empty() || from < 1 || from > text.size()) return 0;
  std::string hay(text), needle(sub);
  if (ignoreCase) {
    hay = platform::text::LowerCase(hay);
    needle = platform::text::LowerCase(needle);
  }
  size_t at = hay.find(needle, from - 1);
  return at == std::string::npos ? 0 : at + 1;
}

// n counts bytes here, not characters as in WideMid.
std::string RightChars(std::string_view text, size_t n) {
  return std::string(n >= text.size() ? text : text.substr(text.size() - n));
}

// Characters count from 1, and a start of 0 is taken as 1. A count of 0 means up to the end:
// "abcd" from 2 gives "bc" with a count of 2 and "bcd" with 0.
std::string WideMid(std::string_view wide, size_t start, size_t count) {
  std::vector<std::string> chars = WideChars(wide);
  if (start < 1) start = 1;
  std::string out;
  for (size_t i = start - 1; i < chars.size() && (count == 0 || i < start - 1 + count); ++i)
    out += chars[i];
  return out;
}

// ---- the file ----------------------------------------------------------------------

PdfMarkWriter::PdfMarkWriter(std::string path) : file_(std::move(path)) {}

void PdfMarkWriter::Open() {
  std::string error;
  if (!file_.Open(&error)) throw std::runtime_error("cannot create " + file_.Path() + ": " + error);
}

// The operator follows the text directly, so the text has to end with the name of the mark's kind.
// An empty text writes nothing.
void PdfMarkWriter::WriteMark(std::string_view text) {
  if (text.empty()) return;
  WriteText("[" + std::string(text) + " pdfmark" + kCrLf);
}

void PdfMarkWriter::WriteText(std::string_view text) {
  std::string error;
  if (!file_.Write(text, &error))
    throw std::runtime_error("cannot write " + file_.Path() + ": " + error);
}

void PdfMarkWriter::Commit() {
  std::string error;
  if (!file_.Commit(&error)) throw std::runtime_error("cannot save " + file_.Path() + ": " + error);
}

// ---- answers of the driven applications -----------------------------------------

using platform::automation::AutomationError;
using platform::automation::Variant;

// Reads a property whose value is itself an object. d is used without a test and must not be null.
std::shared_ptr<platform::automation::Dispatch> Obj(const std::shared_ptr<platform::automation::Dispatch>& d,
                                                    const std::string& name, const std::vector<Variant>& args) {
  return d->Get(name, args).AsDispatch();
}

// Takes the types in turn. True counts as -1, as in automation's own booleans, and text counts if
// it reads as a number; anything else, an empty answer included, throws.
double Num(const Variant& v) {
  if (auto d = std::get_if<double>(&v.value)) return *d;
  if (auto i = std::get_if<int64_t>(&v.value)) return static_cast<double>(*i);
  if (auto b = std::get_if<bool>(&v.value)) return *b ? -1 : 0;
  if (auto s = std::get_if<std::string>(&v.value)) {
    if (auto f = platform::text::TryStrToFloat(*s)) return *f;
  }
  throw AutomationError("not a number");
}

float Single(const Variant& v) { return static_cast<float>(Num(v)); }

// The value passes through single precision, where whole numbers are exact up to 16777216, then
// through RoundSingle: 2.5 gives 2, and values beyond the int range end at its limits.
int64_t Int(const Variant& v) { return RoundSingle(Single(v)); }

// Expects a short date, a blank and a time, split at the first blank so that a mark after the time
// stays with it. Whatever cannot be read gives the current moment instead of an error.
std::string PdfDateOf(const std::string& text) {
  auto now = std::chrono::system_clock::now();
  std::string t = platform::text::Trim(text);
  size_t blank = t.find(' ');
  std::optional<platform::text::DateParts> date;
  std::optional<platform::text::TimeParts> time;
  if (!t.empty() && blank != std::string::npos) {
    date = platform::text::ReadShortDate(t.substr(0, blank));
    time = platform::text::ReadShortTime(t.substr(blank + 1));
  }
  if (!date || !time) return config::FormatPdfDate(true, now);
  std::tm tm{};
  // tm counts years from 1900 and months from 0: March 2024 is stored as 124 and 2.
  tm.tm_year = date->year - 1900;
  tm.tm_mon = date->month - 1;
  tm.tm_mday = date->day;
  tm.tm_hour = time->hour;
  tm.tm_min = time->minute;
  tm.tm_sec = time->second;
  // Lets mktime find out whether daylight saving time applied on that date; a fixed 0 or 1 could
  // shift the result by an hour.
  tm.tm_isdst = -1;
  std::time_t moment = std::mktime(&tm);
  if (moment == static_cast<std::time_t>(-1)) return config::FormatPdfDate(true, now);
  return config::FormatPdfDate(true, std::chrono::system_clock::from_time_t(moment));
}

}  // namespace office

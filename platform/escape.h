#pragma once
// Escaping of text for the two kinds of literal the system writes: strings of
// PDF and PostScript (pdfmark files, content streams, form appearances) and
// markup (XML attributes and text, HTML pages). Callers differ in what they
// escape because their readers and stored files do; each such difference is
// a named variant here, so that no caller keeps a copy of its own.
#include <string>
#include <string_view>

namespace platform::escape {

// What becomes of control characters in a PDF or PostScript literal string;
// "(", ")" and "\" always get a backslash.
enum class Controls {
  Kept,              // left as they are
  Named,             // CR, LF, tab, backspace and form feed as \r \n \t \b \f; others kept
  OctalIfDelimited,  // every byte below 32 as three octal digits, but only in a text that
                     // holds a delimiter: a text without one comes back untouched
};
// The bytes ready to stand between "(" and ")".
std::string PdfLiteral(std::string_view bytes, Controls controls = Controls::Kept);

// Markup: the characters that become references, one flag each.
enum Markup : unsigned {
  kAmp = 1,           // & as &amp;
  kLt = 2,            // < as &lt;
  kGt = 4,            // > as &gt;
  kQuot = 8,          // " as &quot;
  kApos = 16,         // ' as &apos;
  kAposNumeric = 32,  // ' as &#39; (for HTML readers that do not know &apos;)
  // The text (UTF-8) in ASCII alone: a character above U+007F, and tab, LF
  // and CR, as a decimal reference (&#233;); a character XML 1.0 does not
  // admit (other controls, U+FFFE, U+FFFF ...) left out. For packets that
  // must read the same whatever encoding their reader assumes.
  kAsciiReferences = 64,
};
inline constexpr unsigned kXmlText = kAmp | kLt | kGt;
inline constexpr unsigned kXmlAll = kAmp | kLt | kGt | kQuot | kApos;
inline constexpr unsigned kXmlAscii = kXmlAll | kAsciiReferences;
inline constexpr unsigned kHtmlText = kAmp | kLt | kGt | kQuot;
inline constexpr unsigned kHtmlAll = kAmp | kLt | kGt | kQuot | kAposNumeric;

// The reference that stands for c under `which`; null when c stays as it is.
const char* MarkupReference(char32_t c, unsigned which);
std::string EscapeMarkup(std::string_view text, unsigned which);
void AppendEscapedMarkup(std::string& out, std::string_view text, unsigned which);

}  // namespace platform::escape

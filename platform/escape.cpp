/*
 * Escapes text for PDF and PostScript literal strings and for XML or HTML. PdfLiteral handles the
 * first kind, with Controls choosing the treatment of control characters. For markup,
 * MarkupReference alone decides which characters become references; EscapeMarkup and
 * AppendEscapedMarkup apply it byte by byte, or by code point when the output must be ASCII.
 */
#include "platform/escape.h"

#include <cstdint>

#include "platform/text.h"

namespace platform::escape {

namespace {

bool IsDelimiter(char c) { return c == '(' || c == ')' || c == '\\'; }

const char* NamedControl(char c) {
  switch (c) {
    case '\r': return "\\r";
    case '\n': return "\\n";
    case '\t': return "\\t";
    case '\b': return "\\b";
    case '\f': return "\\f";
    default: return nullptr;
  }
}

}  // namespace

std::string PdfLiteral(std::string_view bytes, Controls controls) {
  if (controls == Controls::OctalIfDelimited) {
    bool delimited = false;
    for (char c : bytes) delimited = delimited || IsDelimiter(c);
    if (!delimited) return std::string(bytes);
  }
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    // Unsigned, because a byte such as 0xE9 would be negative as a signed char and pass the test
    // for codes below 32.
    const auto code = static_cast<unsigned char>(c);
    if (IsDelimiter(c)) {
      out += '\\';
      out += c;
    } else if (const char* named = controls == Controls::Named ? NamedControl(c) : nullptr) {
      out += named;
    } else if (controls == Controls::OctalIfDelimited && code < 32) {
      // Always three digits, so that a digit following in the text is not read as part of the
      // code: a line feed (10) becomes \012.
      out += '\\';
      out += char('0' + (code >> 6));
      out += char('0' + ((code >> 3) & 7));
      out += char('0' + (code & 7));
    } else {
      out += c;
    }
  }
  return out;
}

const char* MarkupReference(char32_t c, unsigned which) {
  switch (c) {
    case '&': return which & kAmp ? "&amp;" : nullptr;
    case '<': return which & kLt ? "&lt;" : nullptr;
    case '>': return which & kGt ? "&gt;" : nullptr;
    case '"': return which & kQuot ? "&quot;" : nullptr;
    // kApos wins when both apostrophe flags are set.
    case '\'': return which & kApos ? "&apos;" : which & kAposNumeric ? "&#39;" : nullptr;
    default: return nullptr;
  }
}

namespace {

// XML 1.0's characters: tab, LF, CR and the ranges below.
bool XmlAdmits(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

void AppendInAscii(std::string& out, std::string_view text, unsigned which) {
  size_t pos = 0;
  while (pos < text.size()) {
    // Printable ASCII that is no markup goes as it stands, a run at a time.
    size_t run = pos;
    for (; run < text.size(); ++run) {
      const auto u = static_cast<unsigned char>(text[run]);
      if (u < 0x20 || u > 0x7F || MarkupReference(u, which)) break;
    }
    if (run > pos) {
      out.append(text, pos, run - pos);
      pos = run;
      continue;
    }
    // Reached only with a character that cannot go as it stands. pos must move on here, or the
    // loop would not end.
    const char32_t c = text::NextCodePoint(text, pos);
    if (const char* reference = MarkupReference(c, which)) {
      out += reference;
    } else if (!XmlAdmits(c)) {
      // Not even a character reference may name it.
    } else if (c < 0x20 || c > 0x7F) {
      // U+20AC becomes &#8364; and a tab &#9;. As references, tabs and line breaks also survive in
      // attributes, where an XML reader turns literal ones into spaces.
      out += "&#" + std::to_string(uint32_t(c)) + ";";
    } else {
      out += char(c);
    }
  }
}

}  // namespace

// Adds to out without clearing it. Going byte by byte is enough for UTF-8, since the bytes of a
// multi-byte character are all above 0x7F and match no markup. Text that is already escaped is
// escaped again: &amp; becomes &amp;amp;.
void AppendEscapedMarkup(std::string& out, std::string_view text, unsigned which) {
  if (which & kAsciiReferences) return AppendInAscii(out, text, which);
  for (char c : text) {
    if (const char* reference = MarkupReference(static_cast<unsigned char>(c), which)) out += reference;
    else out += c;
  }
}

std::string EscapeMarkup(std::string_view text, unsigned which) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedMarkup(out, text, which);
  return out;
}

}  // namespace platform::escape

#include "platform/escape.h"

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
    const auto code = static_cast<unsigned char>(c);
    if (IsDelimiter(c)) {
      out += '\\';
      out += c;
    } else if (const char* named = controls == Controls::Named ? NamedControl(c) : nullptr) {
      out += named;
    } else if (controls == Controls::OctalIfDelimited && code < 32) {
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
    case '\'': return which & kApos ? "&apos;" : which & kAposNumeric ? "&#39;" : nullptr;
    default: return nullptr;
  }
}

void AppendEscapedMarkup(std::string& out, std::string_view text, unsigned which) {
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

// The character set a served page goes out with.
#include "platform/browser.h"
#include "platform/text.h"

#include <array>
#include <cctype>
#include <string_view>

namespace platform::browser {

namespace {

// However the rest of a page runs, the browser looks this far for a
// declaration, and on while it is still in the page's head.
constexpr size_t kPrescanBytes = 1024;

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Where `what` (lower case) begins at or after `from`, any letter case; npos
// when it does not. The patterns are a few letters: linear in the page.
size_t FindText(std::string_view s, std::string_view what, size_t from) {
  if (what.empty() || s.size() < what.size()) return std::string_view::npos;
  for (size_t i = from; i + what.size() <= s.size(); ++i) {
    size_t k = 0;
    while (k < what.size() && Lower(s[i + k]) == what[k]) ++k;
    if (k == what.size()) return i;
  }
  return std::string_view::npos;
}

bool IsNameByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// The '>' that ends a tag whose name ends before `from` (quoted values may
// hold one); npos when the page ends first.
size_t TagEnd(std::string_view s, size_t from) {
  char quote = 0;
  for (size_t i = from; i < s.size(); ++i) {
    if (quote) {
      if (s[i] == quote) quote = 0;
    } else if (s[i] == '"' || s[i] == '\'') {
      quote = s[i];
    } else if (s[i] == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

// Elements whose content the browser reads as text, not as tags.
constexpr std::array<std::string_view, 9> kTextElements{"script", "style",   "title",  "textarea", "noscript",
                                                        "xmp",    "iframe", "noembed", "noframes"};
// What may stand in a head without ending it.
constexpr std::array<std::string_view, 8> kHeadElements{"script", "noscript", "style", "link",
                                                        "meta",   "object",   "title", "base"};

template <size_t N>
bool OneOf(std::string_view name, const std::array<std::string_view, N>& names) {
  for (std::string_view n : names)
    if (name == n) return true;
  return false;
}

// Whether the page names a character set where the browser looks for one:
// an XML declaration with an encoding at its very start, or a <meta> that
// speaks of a charset (its charset attribute, or an http-equiv content
// type) in the first KiB or anywhere in its head. Anything that may be one
// counts: such a page is left as the browser reads it.
bool DeclaresCharset(std::string_view page) {
  if (page.substr(0, 5) == "<?xml") {
    const size_t end = page.find('>');
    if (FindText(page.substr(0, end), "encoding", 0) != std::string_view::npos) return true;
  }
  bool inHead = true;
  size_t at = 0;
  while (at < page.size()) {
    const size_t open = page.find('<', at);
    if (open == std::string_view::npos || (!inHead && open >= kPrescanBytes)) return false;
    if (page.compare(open, 4, "<!--") == 0) {
      const size_t end = page.find("-->", open + 4);
      if (end == std::string_view::npos) return false;
      at = end + 3;
      continue;
    }
    size_t name = open + 1;
    const bool endTag = name < page.size() && page[name] == '/';
    if (endTag) ++name;
    size_t nameEnd = name;
    while (nameEnd < page.size() && IsNameByte(page[nameEnd])) ++nameEnd;
    if (nameEnd == name) {
      at = open + 1;
      continue;
    }
    std::string tag = text::LowerCase(page.substr(name, nameEnd - name));
    const size_t close = TagEnd(page, nameEnd);
    const std::string_view attributes = page.substr(nameEnd, close == std::string_view::npos ? close : close - nameEnd);
    if (!endTag && tag == "meta" && FindText(attributes, "charset", 0) != std::string_view::npos) return true;
    if (close == std::string_view::npos) return false;
    at = close + 1;
    if (!endTag && OneOf(tag, kTextElements)) {
      // Its text holds no tags for the browser; a <meta> written there is
      // taken as one all the same.
      const size_t end = FindText(page, "</" + tag, at);
      const std::string_view content = page.substr(at, end == std::string_view::npos ? end : end - at);
      if (FindText(content, "<meta", 0) != std::string_view::npos) return true;
      if (end == std::string_view::npos) return false;
      at = end;
    }
    if (!OneOf(tag, kHeadElements) && (endTag || (tag != "html" && tag != "head"))) inHead = false;
  }
  return false;
}

bool StartsWithByteOrderMark(std::string_view page) {
  return page.substr(0, 3) == "\xEF\xBB\xBF" || page.substr(0, 2) == "\xFE\xFF" || page.substr(0, 2) == "\xFF\xFE";
}

}  // namespace

std::string ServedContentType(const Resource& resource) {
  const std::string type = text::LowerCase(resource.mimeType);
  if (text::Trim(type.substr(0, type.find(';'))) != "text/html") return resource.mimeType;
  if (type.find(';') != std::string::npos && type.find("charset", type.find(';')) != std::string::npos)
    return resource.mimeType;
  const std::string_view page = resource.body;
  // A NUL is no text of a page in UTF-8 (a UTF-16 page without its mark
  // has one in every other byte).
  if (StartsWithByteOrderMark(page) || page.find('\0') != std::string_view::npos || !text::IsValidUtf8(page) ||
      DeclaresCharset(page))
    return resource.mimeType;
  return resource.mimeType + "; charset=utf-8";
}

}  // namespace platform::browser

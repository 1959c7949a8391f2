/*
 * Turns a string of ampersand codes into one HTML row for a printed header or footer. A single
 * pass appends markup or escaped text to the newest of up to three parts, which end up left,
 * centre and right. Title, address and page numbers become empty spans known by their class, while
 * dates and times are fixed here from the moment passed in.
 */
#include "converter/office/PageSetupCodes.h"

#include <vector>

#include "platform/escape.h"

namespace office {

namespace {

void AppendEscaped(std::string& out, char c) {
  platform::escape::AppendEscapedMarkup(out, std::string_view(&c, 1), platform::escape::kHtmlAll);
}

// strftime returns 0 when the text does not fit the buffer, so an over-long date comes out empty
// rather than cut.
std::string Format(const char* pattern, std::time_t now) {
  std::tm tm{};
  localtime_r(&now, &tm);
  char buffer[128];
  size_t n = std::strftime(buffer, sizeof buffer, pattern, &tm);
  std::string out;
  for (size_t i = 0; i < n; ++i) AppendEscaped(out, buffer[i]);
  return out;
}

}  // namespace

std::string PageSetupTemplate(const std::string& codes, std::time_t now) {
  if (codes.empty()) return "";
  // "&b" parts: one part left; two left and right; three left, centre, right.
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < codes.size(); ++i) {
    std::string& out = parts.back();
    // An ampersand that ends the text has no code after it and is kept as text.
    if (codes[i] != '&' || i + 1 >= codes.size()) {
      AppendEscaped(out, codes[i]);
      continue;
    }
    const char code = codes[++i];
    switch (code) {
      case 'w': out += "<span class=\"title\"></span>"; break;
      case 'u': out += "<span class=\"url\"></span>"; break;
      case 'p': out += "<span class=\"pageNumber\"></span>"; break;
      case 'P': out += "<span class=\"totalPages\"></span>"; break;
      case 'd': out += Format("%x", now); break;
      case 'D': out += Format("%A, %B %d, %Y", now); break;
      case 't': out += Format("%I:%M:%S %p", now); break;
      case 'T': out += Format("%H:%M:%S", now); break;
      case 'b':
        // After a third "&b" no part is opened: the text goes on in the right one.
        if (parts.size() < 3) parts.emplace_back();
        break;
      case '&': out += "&amp;"; break;
      default:  // an unknown code is shown as written
        AppendEscaped(out, '&');
        AppendEscaped(out, code);
    }
  }
  // "A&bB" gives A and B; the empty part between them moves B from the centre to the right.
  if (parts.size() == 2) parts.insert(parts.begin() + 1, "");
  parts.resize(3);
  static const char* const kAlign[] = {"left", "center", "right"};
  // The template is laid out on its own: it needs a font size of its own.
  std::string html = "<div style=\"font-size:9px;font-family:sans-serif;width:100%;display:flex;margin:0 0.4in\">";
  for (int i = 0; i < 3; ++i)
    html += std::string("<span style=\"flex:1;white-space:pre;text-align:") + kAlign[i] + "\">" + parts[i] + "</span>";
  return html + "</div>";
}

}  // namespace office

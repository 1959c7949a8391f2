/*
 * Turns mail text into UTF-8. CodePageToUtf8 handles a few code pages itself and maps the others
 * to a charset name for CharsetToUtf8, which converts through GLib and sanitizes the result.
 */
#include "converter/mail/Charsets.h"

#include "platform/mime.h"
#include "platform/text.h"

#include <gmime/gmime.h>

namespace mail {

namespace text = platform::text;

std::string CharsetToUtf8(const std::string& bytes, const std::string& charset) {
  if (charset.empty() || text::SameText(charset, "utf-8") || text::SameText(charset, "us-ascii"))
    return text::SanitizeUtf8(bytes);
  platform::mime::Initialize();
  gsize written = 0;
  gchar* converted = g_convert_with_fallback(bytes.data(), gssize(bytes.size()), "UTF-8",
                                             g_mime_charset_iconv_name(charset.c_str()), "?", nullptr, &written, nullptr);
  // Null means an unknown charset or bytes that are invalid in it; the input is then read as UTF-8
  // instead of being lost.
  if (!converted) return text::SanitizeUtf8(bytes);
  std::string out(converted, written);
  g_free(converted);
  return text::SanitizeUtf8(out);
}

std::string CodePageToUtf8(const std::string& bytes, uint32_t codePage) {
  switch (codePage) {
    case 0:
    case 1252: return text::Cp1252ToUtf8(bytes);
    case 65001: return text::SanitizeUtf8(bytes);
    case 20127: return text::SanitizeUtf8(bytes);
    case 28591: return CharsetToUtf8(bytes, "iso-8859-1");
    case 932: return CharsetToUtf8(bytes, "shift_jis");
    case 936: return CharsetToUtf8(bytes, "gbk");
    case 949: return CharsetToUtf8(bytes, "euc-kr");
    case 950: return CharsetToUtf8(bytes, "big5");
    // Other numbers become an iconv-style name: 1250 is looked up as "CP1250".
    default: return CharsetToUtf8(bytes, "CP" + std::to_string(codePage));
  }
}

}  // namespace mail

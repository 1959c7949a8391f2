#include "platform/escape.h"

#include <gtest/gtest.h>

using namespace platform::escape;

TEST(Escape, PdfLiteralVariants) {
  const struct {
    std::string in;
    Controls controls;
    std::string out;
  } cases[] = {
      {"a(b)\\c\r\n\t\b\f\x01\xE9", Controls::Kept, "a\\(b\\)\\\\c\r\n\t\b\f\x01\xE9"},
      {"a(b)\\c\r\n\t\b\f\x01\xE9", Controls::Named, "a\\(b\\)\\\\c\\r\\n\\t\\b\\f\x01\xE9"},
      {"a(b)\\c\r\n\t\x01\x1F\xE9", Controls::OctalIfDelimited, "a\\(b\\)\\\\c\\015\\012\\011\\001\\037\xE9"},
      // No delimiter: the control characters stay as they are.
      {"line\r\nnext\x01", Controls::OctalIfDelimited, "line\r\nnext\x01"},
      {"", Controls::Named, ""},
      {std::string("a\0(", 3), Controls::OctalIfDelimited, std::string("a\\000\\(", 7)},
  };
  for (const auto& c : cases) EXPECT_EQ(PdfLiteral(c.in, c.controls), c.out) << c.in;
}

TEST(Escape, MarkupVariants) {
  const std::string in = "a&b<c>d\"e'f\xC3\xBC";
  const struct {
    unsigned which;
    std::string out;
  } cases[] = {
      {kXmlText, "a&amp;b&lt;c&gt;d\"e'f\xC3\xBC"},
      {kXmlAll, "a&amp;b&lt;c&gt;d&quot;e&apos;f\xC3\xBC"},
      {kHtmlText, "a&amp;b&lt;c&gt;d&quot;e'f\xC3\xBC"},
      {kHtmlAll, "a&amp;b&lt;c&gt;d&quot;e&#39;f\xC3\xBC"},
      {0, in},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeMarkup(in, c.which), c.out) << c.which;
  // In ASCII alone: references for what is not ASCII (tab, LF and CR too),
  // nothing for what XML does not admit (a control, U+FFFF), DEL as it is.
  const struct {
    std::string in, out;
  } ascii[] = {
      {"a\"<b>\t\x02\xEF\xBF\xBF", "a&quot;&lt;b&gt;&#9;"},
      {"Caf\xC3\xA9 & O'Neil\r\n", "Caf&#233; &amp; O&apos;Neil&#13;&#10;"},
      {"\xF0\x9F\x98\x80\x7F\x1F", "&#128512;\x7F"},
      {"", ""},
  };
  for (const auto& c : ascii) EXPECT_EQ(EscapeMarkup(c.in, kXmlAscii), c.out) << c.in;
  EXPECT_EQ(MarkupReference(U'\x00FC', kXmlAll), nullptr);
  std::string out = "x";
  AppendEscapedMarkup(out, "&&", kAmp);
  EXPECT_EQ(out, "x&amp;&amp;");
}

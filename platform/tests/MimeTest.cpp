#include "platform/mime.h"

#include "platform/text.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace platform::mime;

namespace {

const char kMessage[] =
    "From: =?ISO-8859-1?Q?Ren=E9_Mu=DFler?= <rene@example.org>\r\n"
    "To: \"Doe, Jane\" <jane@example.org>, team: a@example.org, =?UTF-8?B?w4Fkw6Ft?= <adam@example.org>;\r\n"
    "Cc: bob@example.org\r\n"
    "Subject: =?UTF-8?B?R3LDvMOfZQ==?= and\r\n"
    " =?ISO-8859-15?Q?=A4uro?=\r\n"
    "Date: Tue, 15 Dec 2026 10:30:00 +0100\r\n"
    "Message-ID: <abc.123@example.org>\r\n"
    "X-Latin: caf\xE9\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "\r\n"
    "Body\r\n";

}  // namespace

TEST(Mime, HeadersAreDecodedToUtf8) {
  auto m = ParseMessage(kMessage);
  ASSERT_TRUE(m);
  // Encoded words of two charsets, folded over two lines.
  EXPECT_EQ(m->Subject(), "Gr\xC3\xBC\xC3\x9F" "e and \xE2\x82\xAC" "uro");
  // Undeclared 8-bit bytes fall back to the Windows code page.
  EXPECT_EQ(m->Header("X-Latin"), "caf\xC3\xA9");
  EXPECT_EQ(m->RawHeader("Subject").substr(0, 10), "=?UTF-8?B?");
  EXPECT_EQ(m->Header("x-missing"), "");
  EXPECT_NE(m->RawHeader("message-id").find("<abc.123@example.org>"), std::string::npos);
  ASSERT_TRUE(m->DateUnix());
  EXPECT_EQ(*m->DateUnix(), 1797327000);
}

TEST(Mime, AddressListsFlattenGroups) {
  auto m = ParseMessage(kMessage);
  ASSERT_TRUE(m);
  const auto from = m->Addresses("From");
  ASSERT_EQ(from.size(), 1u);
  EXPECT_EQ(from[0].name, "Ren\xC3\xA9 Mu\xC3\x9F" "ler");
  EXPECT_EQ(from[0].address, "rene@example.org");
  const auto to = m->Addresses("To");
  ASSERT_EQ(to.size(), 3u);
  EXPECT_EQ(FormatAddress(to[0]), "Doe, Jane <jane@example.org>");
  EXPECT_EQ(to[1].address, "a@example.org");
  EXPECT_EQ(to[2].name, "\xC3\x81" "d\xC3\xA1m");
  EXPECT_EQ(FormatAddressList(m->Addresses("Cc")), "bob@example.org");
  EXPECT_TRUE(m->Addresses("Bcc").empty());
  EXPECT_TRUE(ParseAddressList("").empty());
}

TEST(Mime, FilesAreBoundedAndCheckedAtTheEdge) {
  tessatest::TempFolder dir;
  tessatest::WriteWholeFile(dir / "m.eml", kMessage);
  std::string error;
  auto m = ParseMessageFile(dir / "m.eml", 1 << 20, &error);
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(m->Addresses("Cc").size(), 1u);
  // Too large, missing, or not a regular file: an error, never a partial read.
  EXPECT_FALSE(ParseMessageFile(dir / "m.eml", 100, &error));
  EXPECT_NE(error.find("larger than 100 bytes"), std::string::npos);
  error.clear();
  EXPECT_FALSE(ParseMessageFile(dir / "none.eml", 1 << 20, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(ParseMessageFile(dir.path(), 1 << 20, &error));
}

TEST(Mime, HostileHeadersStayBounded) {
  // A header of a megabyte of encoded words and a broken one: decoded or
  // kept, never a crash, always valid UTF-8.
  std::string huge = "Subject: ";
  for (int i = 0; i < 40000; ++i) huge += "=?UTF-8?B?w6k=?= ";
  huge += "\r\nFrom: =?bogus-charset?Q?=FF=FE?= <x@y>\r\n\r\nx";
  auto m = ParseMessage(huge);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Subject().size(), 80000u);
  EXPECT_TRUE(platform::text::IsValidUtf8(m->Addresses("From").at(0).name));
  EXPECT_TRUE(platform::text::IsValidUtf8(DecodeHeaderText("=?UTF-8?Q?a=FF?=")));
  EXPECT_TRUE(platform::text::IsValidUtf8(DecodeHeaderText("=?UTF-8?B?===?= =?x?Q?\xFF?=")));
}

TEST(Mime, EncodedWordRuns) {
  const std::pair<const char*, const char*> cases[] = {
      // Padded base64 words one after another, a character split over two
      // words, two charsets, Q words, and text between words kept.
      {"=?UTF-8?B?w6k=?= =?UTF-8?B?QQ==?=", "\xC3\xA9" "A"},
      {"=?UTF-8?B?w6nD?=\r\n =?UTF-8?B?qQ==?=", "\xC3\xA9\xC3\xA9"},
      {"=?UTF-8?B?w6k=?= =?ISO-8859-1?B?6Q==?=", "\xC3\xA9\xC3\xA9"},
      {"=?UTF-8?Q?a?= =?UTF-8?Q?b?=", "ab"},
      {"x =?UTF-8?B?w6k=?= y =?UTF-8?B?w6k=?=", "x \xC3\xA9 y \xC3\xA9"},
      {"plain", "plain"},
  };
  for (auto [raw, decoded] : cases) EXPECT_EQ(DecodeHeaderText(raw), decoded) << raw;
}

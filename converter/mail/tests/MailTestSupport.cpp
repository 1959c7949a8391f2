/*
 * Builds test mail in memory, so a test can state exactly which bytes a parser gets. Compound-file
 * items are trees: the stream builders make leaves through Stream, Storage nests them, and
 * WriteMsg turns the finished tree into a file. Compressed RTF and Internet messages are built as
 * plain strings.
 */
#include "converter/mail/tests/MailTestSupport.h"

#include "platform/text.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace mailtest {

std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  // The lowest byte goes first, so 0x75465A4C comes out as the characters "LZFu".
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char(v >> (8 * i));
  return s;
}

// The sizes are not checked against data, so a test can also build a header that disagrees with
// its content.
std::string RtfStream(uint32_t compSize, uint32_t rawSize, uint32_t type, const std::string& data) {
  return Le32(compSize) + Le32(rawSize) + Le32(type) + Le32(0) + data;
}

std::string CompressLiterals(const std::string& raw) {
  std::string data;
  // One zero control byte precedes each run of up to eight literals: 10 raw bytes become 1+8+1+2 =
  // 12, and with the 12 header bytes after the size field compSize is 24.
  for (size_t i = 0; i < raw.size(); i += 8) data += '\0' + raw.substr(i, 8);
  return RtfStream(uint32_t(data.size() + 12), uint32_t(raw.size()), 0x75465A4C, data);
}

platform::docfile::CompoundNode Stream(const std::string& name, std::string data) {
  platform::docfile::CompoundNode n;
  n.name = name;
  n.data = std::move(data);
  return n;
}

platform::docfile::CompoundNode Storage(const std::string& name, std::vector<platform::docfile::CompoundNode> children) {
  platform::docfile::CompoundNode n;
  n.name = name;
  n.storage = true;
  n.children = std::move(children);
  return n;
}

static std::string SubName(uint16_t id, uint16_t type) {
  char name[32];
  std::snprintf(name, sizeof name, "__substg1.0_%04X%04X", id, type);
  return name;
}

platform::docfile::CompoundNode Unicode(uint16_t id, const std::string& utf8) {
  return Stream(SubName(id, 0x001F), platform::text::Utf8ToUtf16LeBytes(utf8) + std::string(2, '\0'));
}

platform::docfile::CompoundNode Ansi(uint16_t id, const std::string& bytes) { return Stream(SubName(id, 0x001E), bytes + '\0'); }

platform::docfile::CompoundNode Binary(uint16_t id, std::string bytes) { return Stream(SubName(id, 0x0102), std::move(bytes)); }

platform::docfile::CompoundNode Properties(size_t headerSize, std::vector<std::pair<uint16_t, uint32_t>> longs) {
  std::string s(headerSize, '\0');
  // Each entry takes 16 bytes. The cast comes before the shift because a uint16_t would be
  // promoted to signed int, which an id from 0x8000 up would overflow.
  for (auto [id, value] : longs) s += Le32(uint32_t(id) << 16 | 0x0003) + Le32(6) + Le32(value) + Le32(0);
  return Stream("__properties_version1.0", s);
}

void WriteMsg(const std::string& path, const platform::docfile::CompoundNode& root) {
  std::string bytes, error;
  // ASSERT_TRUE only leaves this function: on failure no file is written, but the calling test
  // goes on.
  ASSERT_TRUE(platform::docfile::WriteCompoundFile(root, bytes, error)) << error;
  tessatest::WriteWholeFile(path, bytes);
}

std::string RelatedMessage(const std::string& parameters, const std::vector<std::string>& parts) {
  std::string m = "From: sender@example.org\r\nSubject: related\r\nMIME-Version: 1.0\r\n"
                  "Content-Type: multipart/related; boundary=\"r\"" + parameters + "\r\n\r\n";
  // Each part must end with its own line break, or the next delimiter would not start a line.
  for (const std::string& p : parts) m += "--r\r\n" + p;
  return m + "--r--\r\n";
}

std::string PngPart(const std::string& bytes, const std::string& headers) {
  return "Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n" + headers + "\r\n" +
         platform::text::Base64Encode(bytes) + "\r\n";
}

std::string HtmlPart(const std::string& headers, const std::string& body) {
  return "Content-Type: text/html; charset=utf-8\r\n" + headers + "\r\n<html><body>" + body + "</body></html>\r\n";
}

}  // namespace mailtest

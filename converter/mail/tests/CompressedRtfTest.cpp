#include "converter/mail/TnefUtils.h"
#include "converter/mail/tests/MailTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using mail::DecompressRtf;
using namespace mailtest;

namespace {

std::string Hex(const char* hex) {
  std::string out;
  for (const char* p = hex; p[0] && p[1];) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    out += char(std::stoi(std::string(p, 2), nullptr, 16));
    p += 2;
  }
  return out;
}

std::string ErrorOf(const std::string& bytes, uint64_t budget = mail::kRtfBudget) {
  try {
    DecompressRtf(bytes, budget);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no error)";
}

constexpr uint32_t kLzfu = 0x75465A4C;
constexpr uint32_t kMela = 0x414C454D;

}  // namespace

TEST(CompressedRtf, PublishedExamplesAndDictionary) {
  // The two worked examples of the format's description: plain literals
  // with dictionary references, and a reference that overlaps its output.
  EXPECT_EQ(DecompressRtf(Hex("2d0000002b0000004c5a4675f1c5c7a703000a007263706731323542320af32068656c09002062"
                              "7705b06c647d0a800fa0")),
            "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n");
  EXPECT_EQ(DecompressRtf(Hex("1a0000001c0000004c5a4675e2d44b51410004205758595a0d6e7d010eb0")),
            "{\\rtf1 WXYZWXYZWXYZWXYZWXYZ}");
  // A reference to the dictionary's first bytes at the start of a stream.
  EXPECT_EQ(DecompressRtf(RtfStream(15, 5, kLzfu, std::string("\x01\x00\x03", 3))), "{\\rtf");
  // A reference to positions no byte has reached yet reads zeros.
  EXPECT_EQ(DecompressRtf(RtfStream(15, 3, kLzfu, std::string("\x01\xF0\x01", 3))), std::string(3, '\0'));
  // Literal tokens only, across several control bytes.
  const std::string raw = "{\\rtf1\\ansi plain literal tokens over several control bytes}";
  EXPECT_EQ(DecompressRtf(CompressLiterals(raw)), raw);
  // Stored data comes back as it is.
  EXPECT_EQ(DecompressRtf(RtfStream(12 + 5, 5, kMela, "{\\rtf")), "{\\rtf");
}

TEST(CompressedRtf, BadInputRaisesItsMessage) {
  const std::string good = CompressLiterals("{\\rtf1 x}");
  std::string oneShort = good;
  oneShort[0] = char(oneShort[0] - 1);
  const std::pair<std::string, std::string> cases[] = {
      {"short", "Invalid compressed-RTF header"},
      {oneShort, "\"compressed-RTF data size mismatch"},
      {RtfStream(12, 0, 0x12345678, ""), "Unknown compression type (magic number  IntToStr(305419896) ))"},
      {RtfStream(12, 0, 0xFFFFFFFF, ""), "Unknown compression type (magic number  IntToStr(-1) ))"},
      // Stored data shorter than its raw size: never read past the data.
      {RtfStream(12 + 3, 100, kMela, "abc"), "\"compressed-RTF data size mismatch"},
      // A raw size no data of this length can yield sizes nothing.
      {RtfStream(12 + 2, 0xFFFFFFF0u, kLzfu, std::string(2, '\0')), "Invalid compressed-RTF header"},
      // The data ends before the raw size is reached.
      {RtfStream(12 + 3, 10, kLzfu, std::string("\0ab", 3)), "\"compressed-RTF data size mismatch"},
      {RtfStream(12 + 2, 2, kLzfu, std::string("\x01\x00", 2)), "\"compressed-RTF data size mismatch"},
  };
  for (const auto& [bytes, message] : cases) EXPECT_EQ(ErrorOf(bytes), message) << bytes.size();
  // The budget bounds what a stream may claim.
  EXPECT_EQ(ErrorOf(CompressLiterals(std::string(100, 'x')), 50), "Invalid compressed-RTF header");
}

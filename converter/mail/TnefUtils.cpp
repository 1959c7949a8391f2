#include "converter/mail/TnefUtils.h"

#include <array>
#include <stdexcept>

namespace mail {

namespace {

constexpr uint32_t kLzfu = 0x75465A4C;
constexpr uint32_t kMela = 0x414C454D;
constexpr size_t kWindow = 4096;

constexpr std::string_view kInitialDictionary =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
    "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n"
    "\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
static_assert(kInitialDictionary.size() == 207);

uint32_t Le32(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

[[noreturn]] void BadHeader() { throw std::runtime_error("Invalid compressed-RTF header"); }
[[noreturn]] void SizeMismatch() { throw std::runtime_error("\"compressed-RTF data size mismatch"); }

}  // namespace

std::string DecompressRtf(std::string_view bytes, uint64_t budget) {
  if (bytes.size() < 16) BadHeader();
  const uint32_t compSize = Le32(bytes, 0);
  const uint32_t rawSize = Le32(bytes, 4);
  const uint32_t type = Le32(bytes, 8);
  if (bytes.size() != uint64_t(compSize) + 4) SizeMismatch();
  const std::string_view data = bytes.substr(16);
  if (type == kMela) {
    if (rawSize > data.size()) SizeMismatch();
    return std::string(data.substr(0, rawSize));
  }
  if (type != kLzfu)
    throw std::runtime_error("Unknown compression type (magic number  IntToStr(" +
                             std::to_string(int32_t(type)) + ") ))");
  // Every compressed byte yields at most 8 output bytes (a control byte and
  // a two-byte reference of 17 bytes is the best case); a larger raw size is
  // a lie that must not size the output.
  if (uint64_t(rawSize) > uint64_t(data.size()) * 8 || rawSize > budget) BadHeader();

  // The window holds the last 4096 output bytes; positions no output byte
  // has reached yet read as 0.
  std::array<char, kWindow> window{};
  for (size_t i = 0; i < kInitialDictionary.size(); ++i) window[i] = kInitialDictionary[i];
  size_t writePos = kInitialDictionary.size();
  std::string out;
  out.reserve(rawSize);
  const auto put = [&](char c) {
    out.push_back(c);
    window[writePos % kWindow] = c;
    ++writePos;
  };
  size_t in = 0;
  while (out.size() < rawSize) {
    if (in >= data.size()) SizeMismatch();  // the data ended before the raw size
    const uint8_t control = uint8_t(data[in++]);
    for (int bit = 0; bit < 8 && out.size() < rawSize; ++bit) {
      if (in >= data.size()) SizeMismatch();
      if (!(control & (1u << bit))) {
        put(data[in++]);
        continue;
      }
      if (in + 1 >= data.size()) SizeMismatch();
      const uint16_t ref = uint16_t(uint8_t(data[in]) << 8 | uint8_t(data[in + 1]));
      in += 2;
      size_t from = ref >> 4;
      const size_t length = (ref & 0x0F) + 2;
      for (size_t k = 0; k < length && out.size() < rawSize; ++k) put(window[from++ % kWindow]);
    }
  }
  return out;
}

}  // namespace mail

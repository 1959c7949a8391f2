#pragma once
// The compressed-RTF body of mail items: the "LZFu" (compressed) and "MELA"
// (stored) formats with their initial dictionary.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mail {

// The name of the stream that holds a mail item's compressed RTF body.
inline constexpr const char* kCompressedRtfStream = "__substg1.0_10090102";
// The most bytes a decompression may produce unless the caller says so.
inline constexpr uint64_t kRtfBudget = 256ull << 20;

// The decompressed RTF. Bad input raises std::runtime_error with one of the
// texts "Invalid compressed-RTF header", "\"compressed-RTF data size mismatch"
// or "Unknown compression type (magic number  IntToStr(<type>) ))". The raw
// size the header states is believed only up to budget and to 8 bytes per
// compressed byte (more than any data yields).
std::string DecompressRtf(std::string_view bytes, uint64_t budget = kRtfBudget);

}  // namespace mail

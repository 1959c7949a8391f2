/*
 * Turns CCITT-coded bits into packed pixel rows on demand: GetChar hands out row_ byte by byte and
 * has DecodeRow refill it when it runs out. A row is first a list of columns where the colour
 * changes, built in cur_ by DecodeRow1D or DecodeRow2D; MakeRowBytes paints it, and it then
 * becomes ref_, against which the next two-dimensional row is read. AfterRow consumes what lies
 * between rows and picks the coding of the next one. Reset has to run before the first GetChar,
 * because the constructor leaves ref_ empty and DecodeRow2D indexes it.
 */
#include "pdf/core/CCITTFaxDecode_unit.h"

#include <algorithm>
#include <unordered_map>

#include "pdf/core/CCITTFaxCodes_unit.h"

namespace pdfcore {

namespace {

using Code = TCCITTCode;
const auto& kWhite = kCCITTWhiteCodes;
const auto& kBlack = kCCITTBlackCodes;
const auto& kExtended = kCCITTExtendedCodes;

constexpr int kMaxCodeBits = 13;

using Table = std::unordered_map<uint32_t, int>;

// The length is part of the key because codes may differ in leading zeros alone: 11 gives 0x20003,
// 011 gives 0x30003.
uint32_t Key(int len, uint32_t code) { return (uint32_t(len) << 16) | code; }

Table Build(const Code* codes, size_t n) {
  Table t;
  auto add = [&](const Code& c) {
    uint32_t v = 0;
    int len = 0;
    for (const char* p = c.bits; *p; ++p, ++len) v = (v << 1) | uint32_t(*p - '0');
    t[Key(len, v)] = c.run;
  };
  for (size_t i = 0; i < n; ++i) add(codes[i]);
  for (const Code& c : kExtended) add(c);
  return t;
}

const Table& WhiteTable() {
  static const Table t = Build(kWhite, std::size(kWhite));
  return t;
}
const Table& BlackTable() {
  static const Table t = Build(kBlack, std::size(kBlack));
  return t;
}

enum Mode { kPass, kHorizontal, kV0, kVR1, kVR2, kVR3, kVL1, kVL2, kVL3, kBad };

constexpr int kEol = 1;  // 000000000001 in 12 bits

}  // namespace

// data_ is a reference, so the byte array must outlive the decoder. Holding columns_ to INT32_MAX
// / 2 keeps a0 + run within int32_t, as neither exceeds columns_.
CCITTFaxDecode::CCITTFaxDecode(const pdfbase::TByteArray& data, int64_t K, bool EndOfLine,
                               bool EncodedByteAlign, int64_t Columns, int64_t Rows,
                               bool EndOfBlock, bool BlackIs1)
    : data_(data),
      total_(uint64_t(data.size()) * 8),
      k_(K),
      endOfLine_(EndOfLine),
      byteAlign_(EncodedByteAlign),
      endOfBlock_(EndOfBlock),
      blackIs1_(BlackIs1),
      columns_(static_cast<int32_t>(std::clamp<int64_t>(Columns, 1, INT32_MAX / 2))),
      rows_(Rows) {
  nextIs2D_ = K < 0;
}

// Bits past the end read as 0 and pos_ stays put, so callers may look 12 bits ahead at any
// position.
int CCITTFaxDecode::PeekBits(int n) const {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    uint64_t p = pos_ + uint64_t(i);
    int bit = p < total_ ? (data_[p >> 3] >> (7 - (p & 7))) & 1 : 0;
    v = (v << 1) | bit;
  }
  return v;
}

int CCITTFaxDecode::GetBit() {
  if (pos_ >= total_) return -1;
  int bit = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
  ++pos_;
  return bit;
}

void CCITTFaxDecode::Reset() {
  pos_ = 0;
  rowsDone_ = 0;
  ended_ = false;
  row_.clear();
  rowPos_ = 0;
  // An imaginary all-white line above the first row; it has two entries so that b1 and b2 both
  // exist.
  ref_.assign({columns_, columns_});
  nextIs2D_ = k_ < 0;
  while (!AtEnd() && PeekBits(12) == 0) SkipBits(1);
  if (PeekBits(12) == kEol) SkipBits(12);
  // With K above 0 a tag bit announces the next row's coding, 0 for two-dimensional. At the end of
  // the data GetBit gives -1, which selects one-dimensional.
  if (k_ > 0) nextIs2D_ = GetBit() == 0;
}

// One run of the colour: make-up codes followed by a terminating code. An
// unknown code consumes one bit and counts as a run of 1.
int CCITTFaxDecode::ReadRun(bool black, bool& error) {
  const Table& t = black ? BlackTable() : WhiteTable();
  int64_t total = 0;
  for (;;) {
    if (AtEnd() || PeekBits(12) == kEol) {
      error = true;
      return static_cast<int>(std::min<int64_t>(total, columns_));
    }
    uint32_t v = 0;
    int found = -1;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      v = (v << 1) | uint32_t(PeekBits(len) & 1);
      auto it = t.find(Key(len, v));
      if (it != t.end()) {
        SkipBits(len);
        found = it->second;
        break;
      }
    }
    if (found < 0) {
      SkipBits(1);
      error = true;
      return 1;
    }
    total += found;
    // Runs of 64 and up come from make-up codes and keep the loop going: 192 followed by 8 returns
    // 200.
    if (found < 64 || total > columns_) return static_cast<int>(std::min<int64_t>(total, columns_));
  }
}

bool CCITTFaxDecode::DecodeRow1D() {
  cur_.clear();
  int32_t a0 = 0;
  bool black = false, error = false;
  while (a0 < columns_) {
    int run = ReadRun(black, error);
    a0 = std::min(columns_, a0 + run);
    // Stores the column where the run ends: with 8 columns, runs of 3 white, 2 black and 3 white
    // give 3, 5, 8. A row that starts black has a white run of 0 first.
    cur_.push_back(a0);
    black = !black;
    // ReadRun consumes nothing at an EOL or at the end, so without this break a0 could stand still
    // for ever.
    if (error && (AtEnd() || PeekBits(12) == kEol)) break;
  }
  return !error;
}

bool CCITTFaxDecode::DecodeRow2D() {
  cur_.clear();
  // Starts left of the first pixel, so that a reference change at column 0 still counts as right
  // of a0.
  int32_t a0 = -1;
  bool black = false;
  size_t i = 0;
  while (a0 < columns_) {
    // b1: first change on the reference line right of a0 whose new colour
    // is the opposite of the current one; b2 the change after it.
    while (i > 0 && ref_[i - 1] > a0) --i;
    while (i + 2 < ref_.size() && (ref_[i] <= a0 || (i & 1) != size_t(black))) ++i;
    // Even entries of ref_ turn black and odd ones white, hence the parity test above.
    int32_t b1 = ref_[i], b2 = ref_[std::min(i + 1, ref_.size() - 1)];
    if (AtEnd()) return false;
    // Seven zero bits, as at the start of an EOL, match no mode and leave kBad.
    Mode mode = kBad;
    if (PeekBits(1) == 1) { mode = kV0; SkipBits(1); }
    else if (PeekBits(3) == 3) { mode = kVR1; SkipBits(3); }
    else if (PeekBits(3) == 2) { mode = kVL1; SkipBits(3); }
    else if (PeekBits(3) == 1) { mode = kHorizontal; SkipBits(3); }
    else if (PeekBits(4) == 1) { mode = kPass; SkipBits(4); }
    else if (PeekBits(6) == 3) { mode = kVR2; SkipBits(6); }
    else if (PeekBits(6) == 2) { mode = kVL2; SkipBits(6); }
    else if (PeekBits(7) == 3) { mode = kVR3; SkipBits(7); }
    else if (PeekBits(7) == 2) { mode = kVL3; SkipBits(7); }
    switch (mode) {
      case kPass:
        a0 = b2;
        break;
      case kHorizontal: {
        bool error = false;
        int32_t start = std::max(a0, 0);
        int r1 = ReadRun(black, error);
        int r2 = ReadRun(!black, error);
        int32_t a1 = std::min(columns_, start + r1);
        int32_t a2 = std::min(columns_, a1 + r2);
        cur_.push_back(a1);
        cur_.push_back(a2);
        a0 = a2;
        if (error) return false;
        break;
      }
      case kBad:
        return false;
      default: {
        // Indexed by Mode, so the two orders must agree: kVL2 with b1 at 20 takes -2 and puts the
        // change at 18.
        static const int shift[] = {0, 0, 0, 1, 2, 3, -1, -2, -3};
        int32_t a1 = b1 + shift[mode];
        if (a1 < 0 || a1 > columns_ || (a0 >= 0 && a1 < a0)) return false;
        cur_.push_back(a1);
        a0 = a1;
        black = !black;
        break;
      }
    }
  }
  return true;
}

void CCITTFaxDecode::SkipFillAndEol(bool& eolTaken) {
  eolTaken = false;
  while (!AtEnd() && PeekBits(12) == 0) SkipBits(1);
  if (!AtEnd() && PeekBits(12) == kEol) {
    SkipBits(12);
    eolTaken = true;
  }
}

void CCITTFaxDecode::AfterRow() {
  ++rowsDone_;
  // Rounds up to a whole byte: bit 13 becomes 16, and 16 stays.
  if (byteAlign_) pos_ = (pos_ + 7) & ~uint64_t(7);
  if (rows_ > 0 && rowsDone_ >= rows_ && !endOfBlock_) return;
  bool eol = false;
  SkipFillAndEol(eol);
  if (k_ > 0) nextIs2D_ = GetBit() == 0;
  if (eol && endOfBlock_) {
    bool second = false;
    SkipFillAndEol(second);
    // Two EOLs in a row close the data. For K of 0 or more, up to four further ones are consumed,
    // with a tag bit read before each when K is above 0.
    if (second) {
      if (k_ >= 0)
        for (int n = 0; n < 4; ++n) {
          if (k_ > 0) GetBit();
          bool more = false;
          SkipFillAndEol(more);
          if (!more) break;
        }
      ended_ = true;
    }
  }
}

void CCITTFaxDecode::MakeRowBytes() {
  size_t rowBytes = (size_t(columns_) + 7) / 8;
  row_.assign(rowBytes, 0xFF);
  // Clears the padding bits: 10 columns leave 0xC0 in the second byte. BlackIs1 inverts later, so
  // padding then comes out as 1.
  if (columns_ % 8) row_.back() = static_cast<uint8_t>(0xFF << (8 - columns_ % 8));
  // Changes alternate white->black and black->white; clear the black spans.
  for (size_t c = 0; c < cur_.size(); c += 2) {
    int32_t from = cur_[c];
    int32_t to = c + 1 < cur_.size() ? cur_[c + 1] : columns_;
    for (int32_t x = from; x < to && x < columns_; ++x)
      row_[size_t(x) >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
  }
  if (blackIs1_)
    for (auto& b : row_) b = static_cast<uint8_t>(~b);
  rowPos_ = 0;
}

bool CCITTFaxDecode::DecodeRow() {
  if (ended_ || AtEnd() || (rows_ > 0 && rowsDone_ >= rows_)) return false;
  bool ok = nextIs2D_ ? DecodeRow2D() : DecodeRow1D();
  if (!ok && nextIs2D_) {
    // An unknown two-dimensional code ends the data; keep what the row had.
    ended_ = !endOfLine_;
  }
  // Picks up again at the next EOL; the damaged row is still handed out with the changes found so
  // far.
  if (!ok && endOfLine_) {
    while (!AtEnd() && PeekBits(12) != kEol) SkipBits(1);
  }
  std::sort(cur_.begin(), cur_.end());
  MakeRowBytes();
  ref_ = cur_;
  // Two entries at the right edge keep b1 and b2 available even when the row had no change at all.
  ref_.push_back(columns_);
  ref_.push_back(columns_);
  if (!ended_) AfterRow();
  return true;
}

int CCITTFaxDecode::GetChar() {
  if (rowPos_ >= row_.size()) {
    if (!DecodeRow()) return -1;
  }
  return row_[rowPos_++];
}

}  // namespace pdfcore

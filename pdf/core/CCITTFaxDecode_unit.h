#pragma once
// Decoder for ITU-T T.4 (one- and two-dimensional) and T.6 coded bilevel
// data, handing out the decoded rows byte by byte: one bit per pixel, first
// pixel in the most significant bit, white 1 and black 0 (inverted with
// BlackIs1).
#include <cstdint>
#include <vector>

#include "pdf/base/DataTypes_unit.h"

namespace pdfcore {

class CCITTFaxDecode {
public:
  // Columns below 1 count as 1; callers bound Columns before creating.
  CCITTFaxDecode(const pdfbase::TByteArray& data, int64_t K, bool EndOfLine,
                 bool EncodedByteAlign, int64_t Columns, int64_t Rows, bool EndOfBlock,
                 bool BlackIs1);
  void Reset();
  // The next output byte, or -1 after the end of the data.
  int GetChar();

private:
  int PeekBits(int n) const;
  int GetBit();
  void SkipBits(int n) { pos_ += n; }
  bool AtEnd() const { return pos_ >= total_; }
  int ReadRun(bool black, bool& error);
  bool DecodeRow();
  bool DecodeRow1D();
  bool DecodeRow2D();
  void AfterRow();
  void SkipFillAndEol(bool& eolTaken);
  void MakeRowBytes();

  const pdfbase::TByteArray& data_;
  uint64_t pos_ = 0, total_ = 0;  // in bits
  int64_t k_;
  bool endOfLine_, byteAlign_, endOfBlock_, blackIs1_;
  int32_t columns_;
  int64_t rows_;
  int64_t rowsDone_ = 0;
  bool nextIs2D_ = false;
  bool ended_ = false;
  std::vector<int32_t> ref_, cur_;  // colour changes of the reference and coding lines
  std::vector<uint8_t> row_;
  size_t rowPos_ = 0;
};

}  // namespace pdfcore

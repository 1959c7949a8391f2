#pragma once
// The two encoders the image XObjects run themselves: baseline JPEG through
// libjpeg and CCITT Group 4 (T.6, K = -1) by our own coder. Both take the
// samples as the XObject writer prepared them (rows without fill bytes, top
// row first) and return the bytes that become the stream data.
#include <cstdint>
#include <string>

#include "pdf/base/DataTypes_unit.h"
#include "pdf/raster/ImageInfo_unit.h"

namespace pdfcompose {

using pdfraster::TImageInfo;
using pdfraster::TImgOptions;
using TBytes = pdfbase::TByteArray;

// Quality outside 1..100 encodes at 75. Gray of other depths than 8 and
// 16-bit RGB and CMYK are brought to 8 bits first (Info.BitsPerSample
// becomes 8). RGB samples arrive red, green, blue. Raises EPDFError with
// libjpeg's message.
void EncodeJPEG(const TBytes& samples, const TImgOptions& options, TImageInfo& info, TBytes& data);

// Group 4 data of Info.Height rows of Info.Width pixels; samples are packed
// rows, most significant bit first, 1 = black. Refuses a buffer shorter
// than the rows need.
void EncodeCCITTG4(const TBytes& samples, const TImgOptions& options, const TImageInfo& info, TBytes& data);

// Codes rows one after another against the previous row.
class TCCITTG4Encoder {
public:
  explicit TCCITTG4Encoder(int32_t width);
  // Codes one row of RowBytes() bytes.
  void EncodeRow(const uint8_t* row);
  // Sends the end-of-facsimile-block and the last partial byte.
  void Finish();
  size_t RowBytes() const { return rowBytes_; }
  TBytes& Output() { return output_; }

private:
  void PutBits(uint32_t code, int length);
  void PutCode(const char* bits);
  void PutRun(int32_t run, bool black);

  size_t rowBytes_;
  int32_t width_;
  TBytes reference_;
  TBytes output_;
  uint32_t bitBuffer_ = 0;
  int freeBits_ = 8;
};

}  // namespace pdfcompose

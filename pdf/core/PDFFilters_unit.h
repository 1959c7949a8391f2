#pragma once
// Stream filters: decoders for every standard filter we read in-process and
// encoders for the ones we write. They work on plain byte buffers and take
// their parameters as plain values, so they know nothing of PDF objects; the
// stream object gathers /Filter and /DecodeParms and calls DecodeStreamData.
//
// Input is untrusted. Every decoder stops at the output limit below and
// checks every size it derives from the data or its parameters.
//
// Failure contract, the same for every codec below: a decoder that cannot
// give the whole decoded data raises EPDFError (kind ResourceMissing past the
// output limit, Unsupported for a form it does not read, otherwise General)
// and never returns shortened or empty data in its place. Only the filter
// chain, DecodeStreamData, turns a failure into empty data plus one line
// through the log seam (DecodeStreamDataOrRaise passes it on).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/base/DataTypes_unit.h"

namespace pdfcore {

using pdfbase::TByteArray;

// ---- limits -----------------------------------------------------------------
inline constexpr size_t kDefaultMaxDecodedSize = size_t(256) << 20;  // 256 MiB
// The most bytes one decoder may produce. Process-wide; tests lower it.
size_t MaxDecodedSize();
void SetMaxDecodedSize(size_t bytes);

// ---- parameters -----------------------------------------------------------------
// The decode parameters of one filter position, as plain values. Only keys
// present in the dictionary (with a number or Boolean value) are set.
struct TDecodeParms {
  bool present = false;  // a dictionary stood at this position
  std::optional<int64_t> Predictor, Colors, BitsPerComponent, Columns;
  std::optional<int64_t> K, Rows;
  std::optional<bool> EndOfLine, EncodedByteAlign, EndOfBlock, BlackIs1;
};

// Everything the filter chain needs from a stream dictionary.
struct TStreamDecodeRequest {
  std::vector<std::string> filters;   // /Filter names in order
  std::vector<TDecodeParms> parms;    // per position; missing entries count as absent
  bool useParms = true;
  bool invert = false;                // /Decode inverts the samples ([1 0], ...)
  std::optional<int64_t> height;      // the stream's /Height (rows of CCITT data)
};

// True when /Decode (its numbers) inverts: 2, 6 or 8 elements, 1 at every
// even position and something other than 1 at every odd one.
bool DecodeArrayInverts(const std::vector<double>& decode);

// Runs data through the filter chain; empty data on any failure (message
// through the log seam). Never throws.
TByteArray DecodeStreamData(const TByteArray& data, const TStreamDecodeRequest& request);
// The same, but a failure raises the decoder's error (for a caller that
// must tell undecodable data from empty data).
TByteArray DecodeStreamDataOrRaise(const TByteArray& data, const TStreamDecodeRequest& request);

// Encodes data with each filter of a comma-separated list in turn (case
// ignored; empty list: Flate) and returns the names for /Filter in decoding
// order, that is the last encoder first. An entry matching no filter leaves
// the data as it is and is returned in lower case.
std::vector<std::string> EncodeStreamData(TByteArray& data, std::string_view filters);

// ---- codecs -----------------------------------------------------------------------
// Level index: 0 none, 1 fastest, 2 default, 3 best.
TByteArray EncodeFlate(const TByteArray& data, int levelIndex = 2);
// Raises on any zlib error, truncation included, and past the limit.
TByteArray DecodeFlate(const TByteArray& data);

// A zlib stream inflated whole, at once, by the faster whole-buffer
// inflater, into at most MaxDecodedSize() bytes; bytes after the end of the
// compressed data are ignored. Nothing (Size 0, no Data) when the data is
// damaged, cut short or larger: the piece-by-piece inflater reads, and
// reports, such data as it always has.
struct TInflated {
  std::unique_ptr<uint8_t[]> Data;
  size_t Size = 0;
};
TInflated InflateWhole(std::string_view raw);
// The same inflater into room the caller provides (a mapped file, say):
// Place(room) gives Room bytes to write into (nil: none can be had), and is
// asked again for more, the earlier room then being let go, while the data
// needs more, up to Cap bytes. The decoded size, or nothing when the data
// is damaged, cut short or needs more than Cap bytes (what was written into
// the room then means nothing).
std::optional<size_t> InflateWholeInto(std::string_view raw, size_t cap,
                                       const std::function<uint8_t*(size_t room)>& place);

// Flate decoding piece by piece, for data too large to hold decoded: each
// Write hands the decoded bytes it produced to the sink in pieces of at
// most kFlatePieceSize. Raises as DecodeFlate does (past the output limit
// counted over all pieces, on damaged data, and in Finish on truncated
// data); bytes after the end of the compressed data are ignored.
class TFlateInflater {
public:
  static constexpr size_t kFlatePieceSize = size_t(1) << 20;
  using TSink = std::function<void(std::string_view piece)>;
  explicit TFlateInflater(TSink sink);
  ~TFlateInflater();
  TFlateInflater(const TFlateInflater&) = delete;
  TFlateInflater& operator=(const TFlateInflater&) = delete;
  void Write(std::string_view raw);
  void Finish();

private:
  struct State;
  std::unique_ptr<State> state_;
  TSink sink_;
  size_t decoded_ = 0;
  bool ended_ = false;
};
// True when the chain of Request can be decoded piece by piece by
// TFlateInflater: one Flate filter without a predictor and no inversion.
bool IsPlainFlateChain(const TStreamDecodeRequest& request);

TByteArray DecodeASCIIHex(const TByteArray& data);
TByteArray EncodeASCIIHex(const TByteArray& data);
TByteArray DecodeASCII85(const TByteArray& data);
TByteArray EncodeASCII85(const TByteArray& data);
TByteArray DecodeRunLength(const TByteArray& data);
TByteArray EncodeRunLength(const TByteArray& data);
// Raises for old-style (LSB-first) data, a code without a previous string,
// or past the limit.
TByteArray DecodeLZW(const TByteArray& data);
TByteArray EncodeLZW(const TByteArray& data);
// Undoes a TIFF (2) or PNG (10..15) predictor; raises EPDFError "DecodePredictor
// ..." for unknown filter types and unusable parameters.
TByteArray DecodePredictor(const TByteArray& data, const TDecodeParms& parms);
// Rows x ceil(Columns / 8) bytes of 1-bit samples (empty for Rows < 1);
// raises when that size does not fit the limit.
TByteArray DecodeCCITTFax(const TByteArray& data, int64_t K, bool EndOfLine,
                          bool EncodedByteAlign, int64_t Columns, int64_t Rows,
                          bool EndOfBlock, bool BlackIs1);
// JPEG data decoded by the raster layer's JPEG class; samples as the file
// holds them (Adobe CMYK stays inverted). Raises on damaged data.
TByteArray DecodeDCT(const TByteArray& data);
// JBIG2 data decoded by the bilevelx tool; 1-bit rows, 1 = white. Raises
// when the tool gives no image.
TByteArray DecodeJBIG2(const TByteArray& data);
// JPEG 2000 data decoded by the wavelx tool: gray, RGB (red, green, blue) or
// CMYK samples of 8 bits, or of 16 bits high byte first for deeper files.
// Raises when the tool gives no image.
TByteArray DecodeJPX(const TByteArray& data);

}  // namespace pdfcore

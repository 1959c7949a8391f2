/*
 * Turns prepared sample rows into JPEG or Group 4 stream data. For JPEG, EncodeJPEG settles colour
 * space and depth, converts the samples where needed and hands a plain job record to
 * RunJPEGCompress, whose failure comes back as a result. For Group 4, EncodeCCITTG4 feeds one
 * encoder object row by row; the encoder keeps the previous row and a partly filled output byte
 * between calls, so rows must come in order and Finish last.
 */
#include "pdf/compose/ImageEncoders_unit.h"

// libjpeg's header needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <bit>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/core/CCITTFaxCodes_unit.h"
#include "pdf/raster/ColorConversion_unit.h"

namespace pdfcompose {

using namespace pdfraster;

// ---- JPEG ----------------------------------------------------------------------------------

namespace {

// libjpeg's error routine may not return; it jumps back into the one plain
// function that makes the libjpeg calls, which reports the failure as a
// result. No C++ object with a destructor lives between the two frames.
struct TJPEGEncodeErrors {
  // Has to stay the first member: the error routine gets only a pointer to pub and casts it to the
  // whole record.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

extern "C" void EncodeJPEGErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TJPEGEncodeErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  // The 1 makes setjmp return non-zero, which leads RunJPEGCompress into its cleanup branch.
  std::longjmp(err->jump, 1);
}
extern "C" void EncodeJPEGOutputMessage(j_common_ptr) {}

struct TJPEGEncodeJob {
  const uint8_t* pixels;
  size_t rowBytes;
  uint32_t width, height;
  int components;
  J_COLOR_SPACE space;
  int quality;
  unsigned char* out = nullptr;  // malloc'ed by libjpeg
  unsigned long outSize = 0;
};

bool RunJPEGCompress(TJPEGEncodeErrors& err, TJPEGEncodeJob& job) {
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  jpeg_std_error(&err.pub);
  err.pub.error_exit = EncodeJPEGErrorExit;
  err.pub.output_message = EncodeJPEGOutputMessage;
  err.message[0] = 0;
  cinfo.err = &err.pub;
  // Has to be set before the first call that can fail, since the error routine jumps here from
  // inside the later libjpeg calls.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &job.out, &job.outSize);
  cinfo.image_width = job.width;
  cinfo.image_height = job.height;
  cinfo.input_components = job.components;
  cinfo.in_color_space = job.space;
  // The defaults depend on in_color_space, so the input fields come first; they also set a
  // quality, so jpeg_set_quality comes after. Its TRUE keeps the quantisation values within the
  // baseline range.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, job.quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(job.pixels + size_t(cinfo.next_scanline) * job.rowBytes);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

[[noreturn]] void EncoderError(std::string_view where, std::string_view message) {
  pdfbase::RaiseNamedError(message, where);
}

}  // namespace

void EncodeJPEG(const TBytes& samples, const TImgOptions& options, TImageInfo& info, TBytes& data) {
  const int quality = options.Quality >= 1 && options.Quality <= 100 ? options.Quality : 75;
  const int w = info.Width, h = info.Height;
  // 65500 is libjpeg's own limit for either side.
  if (w <= 0 || h <= 0 || w > 65500 || h > 65500) EncoderError("EncodeJPEG", "invalid image size");
  // Colour management stays out of the way: the samples are already what
  // the page shows.
  TCMSRecord plain;
  plain.UseColorManagement = false;
  TBytes converted;
  const TBytes* pixels = &samples;
  int components = info.SamplesPerPixel;
  J_COLOR_SPACE space = JCS_UNKNOWN;
  switch (info.ColorKind) {
    case ikGray:
    case ikGrayAlpha:  // the alpha goes into the soft mask
      space = JCS_GRAYSCALE;
      components = 1;
      if (info.BitsPerSample != 8) {
        converted = ExpandGrayTo8Bit(samples, w, h, info.BitsPerSample);
        pixels = &converted;
        info.BitsPerSample = 8;
      }
      break;
    case ikRGB:
    case ikRGBAlpha:
      // The library takes red, green, blue as they come.
      space = JCS_RGB;
      components = 3;
      if (info.BitsPerSample == 16) {
        // 16-bit samples arrive most significant byte first.
        converted.resize(size_t(w) * size_t(h) * 3);
        // The high byte alone is kept: 0x12 0x34 becomes 0x12. The second condition ends the copy
        // where a short buffer ends.
        for (size_t i = 0; i < converted.size() && 2 * i < samples.size(); ++i) converted[i] = samples[2 * i];
        pixels = &converted;
        info.BitsPerSample = 8;
      }
      break;
    case ikCMYK:
      space = JCS_CMYK;
      components = 4;
      if (info.BitsPerSample == 16) {
        converted = CMYK16ToCMYK8(samples, w, h, plain);
        pixels = &converted;
        info.BitsPerSample = 8;
      }
      break;
    default:
      if (components < 1 || components > 4) EncoderError("EncodeJPEG", "unsupported number of components");
      break;
  }
  const size_t rowBytes = size_t(w) * size_t(components);
  if (pixels->size() < rowBytes * size_t(h)) EncoderError("EncodeJPEG", "sample buffer too short");
  TJPEGEncodeJob job{pixels->data(), rowBytes, uint32_t(w), uint32_t(h), components, space, quality};
  TJPEGEncodeErrors err;
  const bool ok = RunJPEGCompress(err, job);
  if (ok && job.out) data.assign(job.out, job.out + job.outSize);
  std::free(job.out);
  // Raised only here, with libjpeg's frames already left, so no exception passes through C code;
  // data keeps its old content.
  if (!ok) EncoderError("EncodeJPEG", err.message);
}

// ---- CCITT Group 4 -------------------------------------------------------------------------

namespace {

inline int Pixel(const uint8_t* row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// First position at or after Start whose colour differs from Color, or End.
int32_t FindDiff(const uint8_t* row, int32_t start, int32_t end, int color) {
  int32_t x = start;
  // Bits up to the next byte boundary.
  while (x < end && (x & 7)) {
    if (Pixel(row, x) != color) return x;
    ++x;
  }
  const uint8_t same = color ? 0xFF : 0x00;
  while (x + 8 <= end && row[x >> 3] == same) x += 8;  // whole bytes of one colour
  if (x >= end) return end;
  // Leading bits of this colour in the byte.
  const uint8_t b = color ? uint8_t(~row[x >> 3]) : row[x >> 3];
  // In b the bits of the searched colour are 0, so the leading zeros are the rest of the run:
  // 00010000 adds 3. A last byte without a change can carry x past end, hence the clamp below.
  x += std::countl_zero(b);
  return x < end ? x : end;
}

int32_t FindDiff2(const uint8_t* row, int32_t start, int32_t end, int color) {
  return start < end ? FindDiff(row, start, end, color) : end;
}

// Vertical codes for b1 - a1 = -3 .. 3 (a1 three right of b1 .. three left).
constexpr const char* kVerticalCodes[7] = {"0000011", "000011", "011", "1", "010", "000010", "0000010"};

struct TPackedCode {
  uint32_t bits = 0;
  int length = 0;
};

TPackedCode Pack(const char* text) {
  TPackedCode c;
  for (const char* p = text; *p; ++p, ++c.length) c.bits = (c.bits << 1) | uint32_t(*p - '0');
  return c;
}

// Terminating codes 0..63 and make-up codes for 64 x 1..40 of one colour.
struct TRunCodes {
  TPackedCode terminating[64];
  TPackedCode makeup[41];
  template <size_t N>
  explicit TRunCodes(const pdfcore::TCCITTCode (&own)[N]) {
    for (const auto& c : own) {
      if (c.run < 64)
        terminating[c.run] = Pack(c.bits);
      else
        makeup[c.run / 64] = Pack(c.bits);
    }
    for (const auto& c : pdfcore::kCCITTExtendedCodes) makeup[c.run / 64] = Pack(c.bits);
  }
};

const TRunCodes& WhiteRuns() {
  static const TRunCodes codes(pdfcore::kCCITTWhiteCodes);
  return codes;
}
const TRunCodes& BlackRuns() {
  static const TRunCodes codes(pdfcore::kCCITTBlackCodes);
  return codes;
}

}  // namespace

// A reference row of zeros is the white line that the first row is coded against. A width of 10
// takes 2 bytes.
TCCITTG4Encoder::TCCITTG4Encoder(int32_t width)
    : rowBytes_((size_t(width < 0 ? 0 : width) + 7) / 8), width_(width < 0 ? 0 : width), reference_(rowBytes_, 0) {}

// Fills bytes from the top bit down and splits a code at a byte edge: with 3 bits free, 10110 puts
// 101 into this byte and 10 at the top of the next. Between calls freeBits_ stays within 1 to 8.
void TCCITTG4Encoder::PutBits(uint32_t code, int length) {
  while (length > 0) {
    const int take = length < freeBits_ ? length : freeBits_;
    const uint32_t part = (code >> (length - take)) & ((1u << take) - 1);
    bitBuffer_ |= part << (freeBits_ - take);
    freeBits_ -= take;
    length -= take;
    if (freeBits_ == 0) {
      output_.push_back(uint8_t(bitBuffer_));
      bitBuffer_ = 0;
      freeBits_ = 8;
    }
  }
}

void TCCITTG4Encoder::PutCode(const char* bits) {
  const TPackedCode c = Pack(bits);
  PutBits(c.bits, c.length);
}

void TCCITTG4Encoder::PutRun(int32_t run, bool black) {
  const TRunCodes& codes = black ? BlackRuns() : WhiteRuns();
  // 2624 is 2560 + 64, the first length that one make-up code and a terminating code cannot cover.
  // A run of 5300 sends 2560, then 128, then 52.
  while (run >= 2624) {
    PutBits(codes.makeup[40].bits, codes.makeup[40].length);
    run -= 2560;
  }
  if (run >= 64) {
    const TPackedCode& m = codes.makeup[run / 64];
    PutBits(m.bits, m.length);
    run -= (run / 64) * 64;
  }
  // Sent even for 0, since a run ends only with a terminating code.
  PutBits(codes.terminating[run].bits, codes.terminating[run].length);
}

void TCCITTG4Encoder::EncodeRow(const uint8_t* row) {
  const uint8_t* ref = reference_.data();
  const int32_t end = width_;
  if (end == 0) return;
  int32_t a0 = 0;
  int32_t a1 = Pixel(row, 0) ? 0 : FindDiff(row, 0, end, 0);
  int32_t b1 = Pixel(ref, 0) ? 0 : FindDiff(ref, 0, end, 0);
  for (;;) {
    const int32_t b2 = FindDiff2(ref, b1, end, b1 < end ? Pixel(ref, b1) : 0);
    // If b2 lies left of a1, the reference run ends before the current one does, and pass mode
    // skips over it.
    if (b2 >= a1) {
      const int32_t d = b1 - a1;
      if (d >= -3 && d <= 3) {
        // With b1 = 10 and a1 = 12, d is -2 and the code "000011".
        PutCode(kVerticalCodes[d + 3]);
        a0 = a1;
      } else {
        const int32_t a2 = FindDiff2(row, a1, end, a1 < end ? Pixel(row, a1) : 0);
        PutCode("001");
        // A row that starts black still opens with a white run, here of length 0.
        const bool whiteFirst = a0 + a1 == 0 || Pixel(row, a0) == 0;
        PutRun(a1 - a0, !whiteFirst);
        PutRun(a2 - a1, whiteFirst);
        a0 = a2;
      }
    } else {
      PutCode("0001");
      a0 = b2;
    }
    if (a0 >= end) break;
    const int colour = Pixel(row, a0);
    a1 = FindDiff(row, a0, end, colour);
    // b1 must be a change away from the colour at a0: the first search reaches that colour on the
    // reference row, the second its end. With white at a0 = 4 and a reference that is black to 5,
    // white from 6 to 8 and black from 9, b1 becomes 6, then 9.
    b1 = FindDiff(ref, a0, end, !colour);
    b1 = FindDiff(ref, b1, end, colour);
  }
  std::memcpy(reference_.data(), row, rowBytes_);
}

void TCCITTG4Encoder::Finish() {
  // Two end-of-line codes close the block; with no rows at all the output is 00 10 01.
  PutCode("000000000001");
  PutCode("000000000001");
  if (freeBits_ != 8) {
    output_.push_back(uint8_t(bitBuffer_));
    bitBuffer_ = 0;
    freeBits_ = 8;
  }
}

void EncodeCCITTG4(const TBytes& samples, const TImgOptions&, const TImageInfo& info, TBytes& data) {
  if (info.Width <= 0 || info.Height < 0) EncoderError("EncodeCCITTG4", "invalid image size");
  TCCITTG4Encoder encoder(info.Width);
  const size_t rowBytes = encoder.RowBytes();
  // Dividing avoids the overflow a product could have; rowBytes is at least 1 because the width
  // is.
  if (samples.size() / rowBytes < size_t(info.Height))
    EncoderError("EncodeCCITTG4", "sample buffer shorter than the image");
  // Bits past the width in a row's last byte are never looked at.
  for (int32_t y = 0; y < info.Height; ++y) encoder.EncodeRow(samples.data() + size_t(y) * rowBytes);
  encoder.Finish();
  data = std::move(encoder.Output());
}

}  // namespace pdfcompose

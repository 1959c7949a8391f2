#pragma once
// Pixel buffer conversions between gray, RGB and CMYK at 8 and 16 bits per
// sample, packed-sample helpers and bilevel packing. Colour changes go through
// Little CMS with the default profiles while colour management is on and
// through fixed formulas while it is off; the switch and the profile choice
// travel with every call in a TCMSRecord, so concurrent work never shares a
// mutable flag.
//
// Every routine takes (source, width, height) and returns a new buffer; the
// source is never changed unless the routine says so. 16-bit samples are
// either high-first or low-first as each routine documents; the byte
// positions are exact because callers and file formats depend on them.
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/base/DataTypes_unit.h"

namespace pdfraster {

using TBytes = pdfbase::TByteArray;

// Largest pixel count an image, a conversion or a resize may have.
inline constexpr int64_t MaxImagePixels = 600'000'000;

// Raises pdfbase::EPDFError with the text "<where> <message>".
[[noreturn]] void RaiseRasterError(std::string_view where, std::string_view message);
// Refuses a width or height of 0 or less and more than MaxImagePixels pixels.
void CheckImageSize(std::string_view where, int64_t width, int64_t height);

// ---- decoded-size budget ------------------------------------------------------------
// The most bytes the pixels of one decoded image may take. Every decoder
// compares what a header declares with it before it reserves anything, so a
// small file declaring a huge picture fails at once. Process-wide default;
// a caller may narrow it for the decodes of its own thread (TDecodedImageLimit).
inline constexpr uint64_t kDefaultMaxDecodedImageBytes = uint64_t(1) << 30;  // 1 GiB
uint64_t MaxDecodedImageBytes();  // the limit in force on this thread
// A seam for the fuzz drivers: a smaller budget keeps their decodes quick.
void SetMaxDecodedImageBytes(uint64_t bytes);

// While alive, the decodes of this thread stop at min(bytes, the limit in
// force before). Scopes nest.
// A seam for tests: they bound one thread's decodes just below an image.
class TDecodedImageLimit {
public:
  explicit TDecodedImageLimit(uint64_t bytes);
  ~TDecodedImageLimit();
  TDecodedImageLimit(const TDecodedImageLimit&) = delete;
  TDecodedImageLimit& operator=(const TDecodedImageLimit&) = delete;

private:
  uint64_t previous_;
};

// CheckImageSize, then refuses width x height pixels of bitsPerPixel bits
// (rows rounded up to whole bytes) above MaxDecodedImageBytes.
void CheckDecodedImageSize(std::string_view where, int64_t width, int64_t height, int64_t bitsPerPixel);

struct TCMSRecord {
  bool UseColorManagement = true;
  // A profile file used instead of the default one when, trimmed, it names an
  // existing file.
  std::string GrayProfile;
  std::string RGBProfile;
  std::string CMYKProfile;
  // Whether ApplyEmbeddedProfile converts the pixels; a build without
  // colour management keeps them, and the profile stays attached.
  bool ApplyEmbeddedProfiles = true;
};

std::string GrayProfilePath(const TCMSRecord& cms);
std::string RGBProfilePath(const TCMSRecord& cms);
std::string CMYKProfilePath(const TCMSRecord& cms);

// ---- colour conversions (switch-dependent unless noted "always") ----------------
TBytes GrayToCMYK(const TBytes& src, int width, int height, const TCMSRecord& cms);
TBytes GrayToCMYK16(const TBytes& src, int width, int height, const TCMSRecord& cms);
TBytes Gray16ToCMYK(const TBytes& src, int width, int height, const TCMSRecord& cms);
TBytes Gray16ToCMYK16(const TBytes& src, int width, int height, const TCMSRecord& cms);
TBytes GrayToRGB(const TBytes& src, int width, int height, const TCMSRecord& cms);
TBytes GrayToRGB16(const TBytes& src, int width, int height, const TCMSRecord& cms);
// always colour-managed; source high-first
TBytes Gray16ToRGB16(const TBytes& src, int width, int height, const TCMSRecord& cms);
TBytes Gray16ToGray8(const TBytes& src, int width, int height, const TCMSRecord& cms);  // always
TBytes Gray8ToGray16(const TBytes& src, int width, int height, const TCMSRecord& cms);  // always
TBytes RGB16ToRGB8(const TBytes& src, int width, int height, const TCMSRecord& cms);
TBytes RGB8ToRGB16(const TBytes& src, int width, int height, const TCMSRecord& cms);
TBytes RGBToGray(const TBytes& src, int width, int height, const TCMSRecord& cms);
TBytes BGRToGray(const TBytes& src, int width, int height, const TCMSRecord& cms);
TBytes RGBToGray16(const TBytes& src, int width, int height, const TCMSRecord& cms);
TBytes BGRToGray16(const TBytes& src, int width, int height, const TCMSRecord& cms);
TBytes BGR16ToGray16(const TBytes& src, int width, int height, const TCMSRecord& cms);  // always
TBytes BGR16ToGray(const TBytes& src, int width, int height, const TCMSRecord& cms);    // always
TBytes BGR16ToCMYK(const TBytes& src, int width, int height, const TCMSRecord& cms);    // always
TBytes BGR16ToCMYK16(const TBytes& src, int width, int height, const TCMSRecord& cms);  // always
TBytes BGRToCMYK(const TBytes& src, int width, int height, const TCMSRecord& cms);      // always
TBytes BGRToCMYK16(const TBytes& src, int width, int height, const TCMSRecord& cms);    // always
TBytes RGBToCMYK(const TBytes& src, int width, int height, const TCMSRecord& cms);      // always
TBytes CMYK16ToCMYK8(const TBytes& src, int width, int height, const TCMSRecord& cms);
TBytes CMYK16ToCMYK8Swapped(const TBytes& src, int width, int height, const TCMSRecord& cms);
TBytes CMYK8ToCMYK16(const TBytes& src, int width, int height, const TCMSRecord& cms);
TBytes CMYKToRGB(const TBytes& src, int width, int height, const TCMSRecord& cms);
TBytes CMYKToBGR(const TBytes& src, int width, int height, const TCMSRecord& cms);
TBytes CMYK16ToBGR16(const TBytes& src, int width, int height, const TCMSRecord& cms);
TBytes CMYKToBGR16(const TBytes& src, int width, int height, const TCMSRecord& cms);
TBytes CMYKToGray(const TBytes& src, int width, int height, const TCMSRecord& cms);
TBytes CMYKToGray16(const TBytes& src, int width, int height, const TCMSRecord& cms);
TBytes CMYK16ToGray16(const TBytes& src, int width, int height, const TCMSRecord& cms);
TBytes CMYK16ToGray(const TBytes& src, int width, int height, const TCMSRecord& cms);  // always

// ---- companions -------------------------------------------------------------------
// One byte per pixel from packed 1-, 2-, 4- or 8-bit samples (1 bit: 0/255,
// others unscaled); other bit counts give a zero-filled result.
TBytes UnpackSamplesToBytes(const TBytes& src, int width, int height, int bits);
// Gray of any depth to 8 bits (1, 2, 4 scaled to 0-255; 5-7 unscaled; 16 the
// first byte of each sample); other depths give a zero-filled result.
TBytes ExpandGrayTo8Bit(const TBytes& src, int width, int height, int bits);
// Swaps bytes 0 and 2 of every 3-byte pixel in place.
void SwapRedBlue(uint8_t* buffer, size_t pixelCount);
// SwapRedBlue over width x height pixels of buffer itself.
TBytes& SwapRedBlueBuffer(TBytes& buffer, int width, int height);
TBytes InvertBytes(const TBytes& src);
// Packed 1-bit rows; a set bit (white) where the value is at least threshold.
TBytes GrayToBilevel(const TBytes& src, int width, int height, uint8_t threshold);
uint8_t LowBitsMask(int n);

}  // namespace pdfraster

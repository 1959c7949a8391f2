/*
 * Converts pixel buffers between gray, RGB and CMYK, unpacks and packs low-depth samples, and
 * enforces the image size limits. A colour conversion picks one of two routes from the TCMSRecord
 * it receives: Managed, which runs a Little CMS transform between two profile files, or PerPixel,
 * which applies a small formula lambda to each pixel. Both routes start in PixelCount, so empty
 * sizes, oversized images and short source buffers end the same way on either. Several conversions
 * have just the managed route and need the profiles even with the switch off. The decoded-size
 * limit combines a process-wide atomic with a per-thread value that TDecodedImageLimit narrows and
 * restores.
 */
#include "pdf/raster/ColorConversion_unit.h"

#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>

#include "pdf/base/Environment_unit.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace pdfraster {

void RaiseRasterError(std::string_view where, std::string_view message) {
  std::string text(where);
  text += ' ';
  text += message;
  throw pdfbase::EPDFError(text);
}

void CheckImageSize(std::string_view where, int64_t width, int64_t height) {
  if (width <= 0 || height <= 0)
    RaiseRasterError(where, "Invalid image size " + std::to_string(width) + "x" + std::to_string(height));
  // The two single-side tests run before the product is formed, so each factor is at most
  // 600,000,000 and the product stays near 3.6e17, well inside int64_t.
  if (width > MaxImagePixels || height > MaxImagePixels || width * height > MaxImagePixels)
    RaiseRasterError(where, "Image too large: " + std::to_string(width) + "x" + std::to_string(height));
}

namespace {
std::atomic<uint64_t> g_maxDecodedImageBytes{kDefaultMaxDecodedImageBytes};
thread_local uint64_t t_scopeLimit = UINT64_MAX;  // narrowed by TDecodedImageLimit
}  // namespace

// A thread with no live TDecodedImageLimit has UINT64_MAX as its scope value, so the process-wide
// number decides; otherwise the smaller of the two does.
uint64_t MaxDecodedImageBytes() { return std::min(g_maxDecodedImageBytes.load(), t_scopeLimit); }

void SetMaxDecodedImageBytes(uint64_t bytes) { g_maxDecodedImageBytes = bytes; }

// Taking the minimum means an inner scope can tighten the limit but not widen it: 100 inside a
// scope of 50 leaves 50. The old value is saved before it is overwritten.
TDecodedImageLimit::TDecodedImageLimit(uint64_t bytes) : previous_(t_scopeLimit) {
  t_scopeLimit = std::min(t_scopeLimit, bytes);
}

// Scopes must end in reverse order of creation and on the thread that made them, because the saved
// value is written back to that thread's variable without a check.
TDecodedImageLimit::~TDecodedImageLimit() { t_scopeLimit = previous_; }

void CheckDecodedImageSize(std::string_view where, int64_t width, int64_t height, int64_t bitsPerPixel) {
  CheckImageSize(where, width, height);
  // A missing or negative depth is counted as 8 bits per pixel, so the limit still applies to it.
  if (bitsPerPixel <= 0) bitsPerPixel = 8;
  // Width and height are below MaxImagePixels each, so nothing overflows.
  const uint64_t rowBytes = (uint64_t(width) * uint64_t(bitsPerPixel) + 7) / 8;
  // Rows are rounded up before multiplying: 10 pixels of 1 bit take 2 bytes per row, so 100 rows
  // count as 200 bytes, not 125.
  const uint64_t bytes = rowBytes * uint64_t(height);
  if (bytes > MaxDecodedImageBytes())
    RaiseRasterError(where, "Image too large: " + std::to_string(width) + "x" + std::to_string(height) + " needs " +
                                std::to_string(bytes) + " bytes, above the limit of " +
                                std::to_string(MaxDecodedImageBytes()));
}

namespace {

// Chooses the configured profile if it exists, otherwise the default. A setting that names a
// missing file falls back without an error, and the folder and file name are joined as they are,
// with no separator added.
std::string ProfilePath(const std::string& setting, const char* fileName) {
  std::string own = platform::text::Trim(setting);
  if (!own.empty() && platform::fs::FileExists(own)) return own;
  return pdfbase::GetICCFolder() + fileName;
}

enum class TProfile { Gray, RGB, CMYK };

// Owns one open Little CMS profile. The constructor throws when the file cannot be opened, so an
// existing object holds a non-null handle and the destructor can close it unconditionally. Copying
// is disabled because two owners would close the same handle twice.
class TProfileHandle {
public:
  TProfileHandle(TProfile kind, const TCMSRecord& cms, std::string_view where) {
    std::string path = kind == TProfile::Gray  ? GrayProfilePath(cms)
                       : kind == TProfile::RGB ? RGBProfilePath(cms)
                                               : CMYKProfilePath(cms);
    handle_ = cmsOpenProfileFromFile(path.c_str(), "r");
    if (!handle_) RaiseRasterError(where, "Cannot open the colour profile " + path);
  }
  ~TProfileHandle() { cmsCloseProfile(handle_); }
  TProfileHandle(const TProfileHandle&) = delete;
  TProfileHandle& operator=(const TProfileHandle&) = delete;
  cmsHPROFILE get() const { return handle_; }

private:
  cmsHPROFILE handle_ = nullptr;
};

// Pixel count of a call, or 0 for an empty one; refuses sizes the source
// buffer cannot back and sizes above the limit.
size_t PixelCount(std::string_view where, const TBytes& src, int width, int height, size_t srcBpp) {
  if (width <= 0 || height <= 0) return 0;
  CheckImageSize(where, width, height);
  size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Dividing the buffer size avoids a product that could overflow, and drops a partial last pixel:
  // 10 bytes at 3 bytes per pixel back 3 pixels.
  if (src.size() / srcBpp < n) RaiseRasterError(where, "Source buffer too short");
  return n;
}

// Describes one end of a transform. bytesPerPixel has to agree with format, since Managed sizes
// and checks the buffers from the first while Little CMS walks them by the second.
struct TSide {
  TProfile profile;
  cmsUInt32Number format;
  size_t bytesPerPixel;
};

TBytes Managed(std::string_view where, const TBytes& src, int width, int height, TSide from,
               TSide to, const TCMSRecord& cms, cmsUInt32Number intent = INTENT_PERCEPTUAL,
               bool oneProfile = false) {
  // The size check comes first, so an empty call returns before any profile is looked up or
  // opened.
  size_t n = PixelCount(where, src, width, height, from.bytesPerPixel);
  if (n == 0) return {};
  // This has to precede the handles below, which open the profile files by path.
  pdfbase::EnsureICCProfiles();
  TProfileHandle source(from.profile, cms, where);
  // The target is held by pointer because it is optional and TProfileHandle cannot be copied or
  // reassigned. With oneProfile set, the source profile serves both ends and the call changes just
  // the sample layout.
  std::unique_ptr<TProfileHandle> target;
  if (!oneProfile) target = std::make_unique<TProfileHandle>(to.profile, cms, where);
  cmsHTRANSFORM t = cmsCreateTransform(source.get(), from.format,
                                       oneProfile ? source.get() : target->get(), to.format,
                                       intent, 0);
  if (!t) RaiseRasterError(where, "Cannot create the colour transform");
  TBytes out(n * to.bytesPerPixel, 0);
  // The last argument is a pixel count, not a byte count. PixelCount keeps it at or below
  // 600,000,000, so the narrowing to 32 bits loses nothing.
  cmsDoTransform(t, src.data(), out.data(), static_cast<cmsUInt32Number>(n));
  cmsDeleteTransform(t);
  return out;
}

constexpr TSide kGray8{TProfile::Gray, TYPE_GRAY_8, 1};
constexpr TSide kGray16{TProfile::Gray, TYPE_GRAY_16, 2};
// The SE format swaps the two bytes of each sample relative to the machine's order, which on a
// little-endian machine means reading high byte first. The plain 16-bit formats here use the
// machine's order.
constexpr TSide kGray16SE{TProfile::Gray, TYPE_GRAY_16_SE, 2};
constexpr TSide kRGB8{TProfile::RGB, TYPE_RGB_8, 3};
constexpr TSide kRGB16{TProfile::RGB, TYPE_RGB_16, 6};
constexpr TSide kBGR8{TProfile::RGB, TYPE_BGR_8, 3};
constexpr TSide kBGR16{TProfile::RGB, TYPE_BGR_16, 6};
constexpr TSide kCMYK8{TProfile::CMYK, TYPE_CMYK_8, 4};
constexpr TSide kCMYK16{TProfile::CMYK, TYPE_CMYK_16, 8};

// Applies f(source pixel, target pixel) to every pixel.
template <class F>
TBytes PerPixel(std::string_view where, const TBytes& src, int width, int height, size_t srcBpp,
                size_t dstBpp, F f) {
  // For an empty call n is 0, so f is not called and the result is empty. The output starts as
  // zeros, and many of the lambdas rely on that by writing only the bytes that can be non-zero.
  size_t n = PixelCount(where, src, width, height, srcBpp);
  TBytes out(n * dstBpp, 0);
  for (size_t i = 0; i < n; ++i) f(&src[i * srcBpp], &out[i * dstBpp]);
  return out;
}

// The weights add up to 1024, so the shift by 10 maps white back to exactly 255. Pure red gives
// 306 * 255 >> 10 = 76.
uint8_t Luma(uint8_t r, uint8_t g, uint8_t b) { return static_cast<uint8_t>((306u * r + 601u * g + 117u * b) >> 10); }

// Formula N: one colour component from its ink and black, scaled to full.
long InkToComponent(double ink, double black, double full) {
  // Black covers its share first and the ink acts on what remains. With ink 0.5, black 0.2 and
  // full 255, coverage is 0.2 + 0.8 * 0.5 = 0.6 and the result is 102. Inputs within 0 to 1 keep
  // the result within 0 to full, which the callers' casts depend on.
  return std::lrint((1.0 - (black + (1.0 - black) * ink)) * full);
}

}  // namespace

std::string GrayProfilePath(const TCMSRecord& cms) { return ProfilePath(cms.GrayProfile, "gray.icm"); }
std::string RGBProfilePath(const TCMSRecord& cms) { return ProfilePath(cms.RGBProfile, "srgb.icm"); }
std::string CMYKProfilePath(const TCMSRecord& cms) { return ProfilePath(cms.CMYKProfile, "cmyk.icm"); }

TBytes GrayToCMYK(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  if (cms.UseColorManagement) return Managed("GrayToCMYK", src, w, h, kGray8, kCMYK8, cms);
  // Gray becomes black ink alone, inverted because ink darkens: gray 200 gives black 55, with
  // cyan, magenta and yellow left at 0.
  return PerPixel("GrayToCMYK", src, w, h, 1, 4, [](const uint8_t* s, uint8_t* d) { d[3] = 255 - s[0]; });
}

TBytes GrayToCMYK16(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  if (cms.UseColorManagement) return Managed("GrayToCMYK16", src, w, h, kGray8, kCMYK16, cms);
  // Byte 6 is the first byte of the black sample and byte 7 stays 0. Gray16ToCMYK16 writes byte 7
  // instead, so the two formula results have different layouts.
  return PerPixel("GrayToCMYK16", src, w, h, 1, 8, [](const uint8_t* s, uint8_t* d) { d[6] = 255 - s[0]; });
}

TBytes Gray16ToCMYK(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  if (cms.UseColorManagement) return Managed("Gray16ToCMYK", src, w, h, kGray16SE, kCMYK8, cms);
  // Byte 0 is the high byte of the high-first source sample; the low byte is dropped.
  return PerPixel("Gray16ToCMYK", src, w, h, 2, 4, [](const uint8_t* s, uint8_t* d) { d[3] = 255 - s[0]; });
}

TBytes Gray16ToCMYK16(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  if (cms.UseColorManagement) return Managed("Gray16ToCMYK16", src, w, h, kGray16SE, kCMYK16, cms);
  // The inverted high byte lands in the second byte of the black sample, and all other bytes stay
  // 0.
  return PerPixel("Gray16ToCMYK16", src, w, h, 2, 8, [](const uint8_t* s, uint8_t* d) { d[7] = 255 - s[0]; });
}

TBytes GrayToRGB(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  if (cms.UseColorManagement) return Managed("GrayToRGB", src, w, h, kGray8, kRGB8, cms);
  return PerPixel("GrayToRGB", src, w, h, 1, 3,
                  [](const uint8_t* s, uint8_t* d) { d[0] = d[1] = d[2] = s[0]; });
}

TBytes GrayToRGB16(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  if (cms.UseColorManagement) return Managed("GrayToRGB16", src, w, h, kGray8, kRGB16, cms);
  // The odd bytes are the high halves of low-first samples. The low halves stay 0, so gray 255
  // becomes 0xFF00 rather than 0xFFFF.
  return PerPixel("GrayToRGB16", src, w, h, 1, 6,
                  [](const uint8_t* s, uint8_t* d) { d[1] = d[3] = d[5] = s[0]; });
}

// The source is read high-first in place of swapping a copy; the caller's
// buffer stays as it was.
TBytes Gray16ToRGB16(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  return Managed("Gray16ToRGB16", src, w, h, kGray16SE, kRGB16, cms);
}

TBytes Gray16ToGray8(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  // This runs through Little CMS whatever the switch says. Both ends use the gray profile, opened
  // once for each.
  return Managed("Gray16ToGray8", src, w, h, kGray16SE, kGray8, cms);
}

TBytes Gray8ToGray16(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  // The result is in machine byte order while Gray16ToGray8 reads swapped samples, so the output
  // cannot be passed straight back to it.
  return Managed("Gray8ToGray16", src, w, h, kGray8, kGray16, cms);
}

TBytes RGB16ToRGB8(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  if (cms.UseColorManagement)
    return Managed("RGB16ToRGB8", src, w, h, kRGB16, kRGB8, cms, INTENT_PERCEPTUAL, true);
  // Keeps the high byte of each low-first sample: the bytes 34 12 (hex) stand for 0x1234 and give
  // 0x12.
  return PerPixel("RGB16ToRGB8", src, w, h, 6, 3, [](const uint8_t* s, uint8_t* d) {
    d[0] = s[1];
    d[1] = s[3];
    d[2] = s[5];
  });
}

TBytes RGB8ToRGB16(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  if (cms.UseColorManagement)
    return Managed("RGB8ToRGB16", src, w, h, kRGB8, kRGB16, cms, INTENT_PERCEPTUAL, true);
  // The reverse placement of RGB16ToRGB8: 0x80 is stored as 00 80, so converting there and back by
  // formula returns the original bytes.
  return PerPixel("RGB8ToRGB16", src, w, h, 3, 6, [](const uint8_t* s, uint8_t* d) {
    d[1] = s[0];
    d[3] = s[1];
    d[5] = s[2];
  });
}

TBytes RGBToGray(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  if (cms.UseColorManagement) return Managed("RGBToGray", src, w, h, kRGB8, kGray8, cms);
  return PerPixel("RGBToGray", src, w, h, 3, 1,
                  [](const uint8_t* s, uint8_t* d) { d[0] = Luma(s[0], s[1], s[2]); });
}

TBytes BGRToGray(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  if (cms.UseColorManagement) return Managed("BGRToGray", src, w, h, kBGR8, kGray8, cms);
  // The source order is blue, green, red, so the arguments are reversed to give each weight its
  // own channel.
  return PerPixel("BGRToGray", src, w, h, 3, 1,
                  [](const uint8_t* s, uint8_t* d) { d[0] = Luma(s[2], s[1], s[0]); });
}

TBytes RGBToGray16(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  // The managed route goes through 8-bit gray and then widens, so the 16-bit result carries no
  // more than 256 distinct levels.
  if (cms.UseColorManagement)
    return Gray8ToGray16(Managed("RGBToGray16", src, w, h, kRGB8, kGray8, cms), w, h, cms);
  // The luma goes into the first byte of each sample and the second stays 0.
  return PerPixel("RGBToGray16", src, w, h, 3, 2,
                  [](const uint8_t* s, uint8_t* d) { d[0] = Luma(s[0], s[1], s[2]); });
}

TBytes BGRToGray16(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  if (cms.UseColorManagement)
    return Gray8ToGray16(Managed("BGRToGray16", src, w, h, kBGR8, kGray8, cms), w, h, cms);
  return PerPixel("BGRToGray16", src, w, h, 3, 2,
                  [](const uint8_t* s, uint8_t* d) { d[0] = Luma(s[2], s[1], s[0]); });
}

TBytes BGR16ToGray16(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  // Both steps are managed regardless of the switch. An empty size passes through as an empty
  // buffer, since the second call returns before it looks at the source.
  return Gray8ToGray16(Managed("BGR16ToGray16", src, w, h, kBGR16, kGray8, cms), w, h, cms);
}

TBytes BGR16ToGray(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  return Managed("BGR16ToGray", src, w, h, kBGR16, kGray8, cms);
}

TBytes BGR16ToCMYK(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  return Managed("BGR16ToCMYK", src, w, h, kBGR16, kCMYK8, cms);
}

TBytes BGR16ToCMYK16(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  return Managed("BGR16ToCMYK16", src, w, h, kBGR16, kCMYK16, cms);
}

TBytes BGRToCMYK(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  return Managed("BGRToCMYK", src, w, h, kBGR8, kCMYK8, cms);
}

TBytes BGRToCMYK16(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  return Managed("BGRToCMYK16", src, w, h, kBGR8, kCMYK16, cms);
}

TBytes RGBToCMYK(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  return Managed("RGBToCMYK", src, w, h, kRGB8, kCMYK8, cms);
}

TBytes CMYK16ToCMYK8(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  if (cms.UseColorManagement) return Managed("CMYK16ToCMYK8", src, w, h, kCMYK16, kCMYK8, cms);
  return PerPixel("CMYK16ToCMYK8", src, w, h, 8, 4, [](const uint8_t* s, uint8_t* d) {
    // Takes the first byte of each sample, for high-first input. This undoes the formula branch of
    // CMYK8ToCMYK16 exactly.
    for (int i = 0; i < 4; ++i) d[i] = s[2 * i];
  });
}

TBytes CMYK16ToCMYK8Swapped(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  if (cms.UseColorManagement) return Managed("CMYK16ToCMYK8Swapped", src, w, h, kCMYK16, kCMYK8, cms);
  return PerPixel("CMYK16ToCMYK8Swapped", src, w, h, 8, 4, [](const uint8_t* s, uint8_t* d) {
    // Takes the second byte of each sample, for low-first input. The two routines differ in this
    // formula branch; their managed branches use the same formats.
    for (int i = 0; i < 4; ++i) d[i] = s[2 * i + 1];
  });
}

TBytes CMYK8ToCMYK16(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  if (cms.UseColorManagement)
    return Managed("CMYK8ToCMYK16", src, w, h, kCMYK8, kCMYK16, cms, INTENT_RELATIVE_COLORIMETRIC);
  return PerPixel("CMYK8ToCMYK16", src, w, h, 4, 8, [](const uint8_t* s, uint8_t* d) {
    // The byte goes first and the following byte stays 0, so 0x80 is stored as 80 00.
    for (int i = 0; i < 4; ++i) d[2 * i] = s[i];
  });
}

namespace {
// Writes red, green and blue in that order, from cyan, magenta and yellow in turn. Full black
// gives 0 for all three whatever the inks. The values lie within 0 to 255, so callers can narrow
// them to a byte.
void Cmyk8ToComponents(const uint8_t* s, long rgb[3]) {
  double k = s[3] / 255.0;
  for (int i = 0; i < 3; ++i) rgb[i] = InkToComponent(s[i] / 255.0, k, 255.0);
}
}  // namespace

TBytes CMYKToRGB(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  if (cms.UseColorManagement) return Managed("CMYKToRGB", src, w, h, kCMYK8, kRGB8, cms);
  return PerPixel("CMYKToRGB", src, w, h, 4, 3, [](const uint8_t* s, uint8_t* d) {
    long rgb[3];
    Cmyk8ToComponents(s, rgb);
    for (int i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>(rgb[i]);
  });
}

TBytes CMYKToBGR(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  if (cms.UseColorManagement) return Managed("CMYKToBGR", src, w, h, kCMYK8, kBGR8, cms);
  return PerPixel("CMYKToBGR", src, w, h, 4, 3, [](const uint8_t* s, uint8_t* d) {
    long rgb[3];
    Cmyk8ToComponents(s, rgb);
    // The index 2 - i turns the red, green, blue order of the helper into blue, green, red.
    for (int i = 0; i < 3; ++i) d[2 - i] = static_cast<uint8_t>(rgb[i]);
  });
}

TBytes CMYK16ToBGR16(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  if (cms.UseColorManagement) return Managed("CMYK16ToBGR16", src, w, h, kCMYK16, kBGR16, cms);
  return PerPixel("CMYK16ToBGR16", src, w, h, 8, 6, [](const uint8_t* s, uint8_t* d) {
    // Source samples are read high byte first, whereas the output below is written low byte first:
    // 0x1234 goes out as 34 12.
    auto sample = [s](int i) { return (s[2 * i] << 8 | s[2 * i + 1]) / 65535.0; };
    double k = sample(3);
    for (int i = 0; i < 3; ++i) {
      long v = InkToComponent(sample(i), k, 65535.0);
      uint8_t* out = d + 2 * (2 - i);  // red lands last: blue, green, red
      out[0] = static_cast<uint8_t>(v & 0xff);
      out[1] = static_cast<uint8_t>(v >> 8);
    }
  });
}

TBytes CMYKToBGR16(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  if (cms.UseColorManagement) return Managed("CMYKToBGR16", src, w, h, kCMYK8, kBGR16, cms);
  return PerPixel("CMYKToBGR16", src, w, h, 4, 6, [](const uint8_t* s, uint8_t* d) {
    long rgb[3];
    Cmyk8ToComponents(s, rgb);
    // Each 8-bit value fills the high byte of a low-first sample: blue in byte 1, green in byte 3,
    // red in byte 5. The even bytes stay 0.
    for (int i = 0; i < 3; ++i) d[2 * (2 - i) + 1] = static_cast<uint8_t>(rgb[i]);
  });
}

TBytes CMYKToGray(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  if (cms.UseColorManagement) return Managed("CMYKToGray", src, w, h, kCMYK8, kGray8, cms);
  // Reached with the switch off, and the same record is passed on, so both inner calls use their
  // formulas too.
  return RGBToGray(CMYKToRGB(src, w, h, cms), w, h, cms);
}

TBytes CMYKToGray16(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  if (cms.UseColorManagement)
    return Gray8ToGray16(Managed("CMYKToGray16", src, w, h, kCMYK8, kGray8, cms), w, h, cms);
  return RGBToGray16(CMYKToRGB(src, w, h, cms), w, h, cms);
}

TBytes CMYK16ToGray16(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  if (cms.UseColorManagement) return Managed("CMYK16ToGray16", src, w, h, kCMYK16, kGray16, cms);
  // The formulas cover the step to BGR alone; BGR16ToGray16 is managed, so this path still opens
  // the RGB and gray profiles.
  return BGR16ToGray16(CMYK16ToBGR16(src, w, h, cms), w, h, cms);
}

TBytes CMYK16ToGray(const TBytes& src, int w, int h, const TCMSRecord& cms) {
  return Managed("CMYK16ToGray", src, w, h, kCMYK16, kGray8, cms);
}

// ---- companions ------------------------------------------------------------------

TBytes UnpackSamplesToBytes(const TBytes& src, int width, int height, int bits) {
  if (width <= 0 || height <= 0) return {};
  CheckImageSize("UnpackSamplesToBytes", width, height);
  // At 8 bits the source comes back as a copy at its own length, without being compared with width
  // * height.
  if (bits == 8) return src;
  const size_t w = static_cast<size_t>(width), hgt = static_cast<size_t>(height);
  TBytes out(w * hgt, 0);
  if (bits != 1 && bits != 2 && bits != 4) return out;
  // For 1-bit data the row length is derived from the buffer, which admits padded rows: 16 bytes
  // over 4 rows gives 4 bytes per row even if the width is 10. Depths 2 and 4 assume rows packed
  // to the next whole byte.
  size_t rowBytes = bits == 1 ? src.size() / hgt : (w * bits + 7) / 8;
  if (rowBytes * 8 < w * bits || src.size() < rowBytes * hgt)
    RaiseRasterError("UnpackSamplesToBytes", "Source buffer too short");
  const unsigned mask = (1u << bits) - 1;
  for (size_t y = 0; y < hgt; ++y) {
    const uint8_t* row = &src[y * rowBytes];
    for (size_t x = 0; x < w; ++x) {
      size_t bit = x * bits;
      // The leftmost sample sits in the highest bits. At 2 bits, x = 1 starts at bit 2 and is
      // shifted right by 8 - 2 - 2 = 4. Depths 1, 2 and 4 divide 8, so no sample crosses a byte.
      unsigned v = (row[bit / 8] >> (8 - bits - bit % 8)) & mask;
      out[y * w + x] = bits == 1 ? (v ? 255 : 0) : static_cast<uint8_t>(v);
    }
  }
  return out;
}

TBytes ExpandGrayTo8Bit(const TBytes& src, int width, int height, int bits) {
  if (width <= 0 || height <= 0) return {};
  CheckImageSize("ExpandGrayTo8Bit", width, height);
  if (bits == 8) return src;
  const size_t w = static_cast<size_t>(width), hgt = static_cast<size_t>(height);
  TBytes out(w * hgt, 0);
  // Unsupported depths leave here with zeros, before the source length is examined.
  if (bits == 3 || bits < 1 || (bits > 8 && bits != 16)) return out;
  // The row length comes from the buffer at every depth that gets here, so padded rows are
  // accepted and bytes left over from the division are ignored.
  size_t rowBytes = src.size() / hgt;
  if (rowBytes * 8 < w * bits) RaiseRasterError("ExpandGrayTo8Bit", "Source buffer too short");
  for (size_t y = 0; y < hgt; ++y) {
    const uint8_t* row = &src[y * rowBytes];
    uint8_t* dst = &out[y * w];
    if (bits == 16) {
      for (size_t x = 0; x < w; ++x) dst[x] = row[2 * x];
      continue;
    }
    // Samples are taken high bits first and may straddle byte boundaries.
    const unsigned mask = LowBitsMask(bits);
    for (size_t x = 0; x < w; ++x) {
      size_t bit = x * bits;
      unsigned pair = row[bit / 8] << 8;
      // The last byte of a row has no neighbour to borrow from; the low half of pair then stays 0,
      // and no read goes past the row.
      if (bit / 8 + 1 < rowBytes) pair |= row[bit / 8 + 1];
      // At 5 bits, x = 1 starts at bit 5, so the shift is 16 - 5 - 5 = 6 and the sample takes 3
      // bits from the first byte and 2 from the second.
      unsigned v = (pair >> (16 - bits - bit % 8)) & mask;
      switch (bits) {
        case 1: dst[x] = v ? 255 : 0; break;
        // The factors stretch the largest sample to full white: 3 * 85 = 255 here and 15 * 17 =
        // 255 for 4 bits.
        case 2: dst[x] = static_cast<uint8_t>(v * 85); break;
        case 4: dst[x] = static_cast<uint8_t>(v * 17); break;
        default: dst[x] = static_cast<uint8_t>(v); break;
      }
    }
  }
  return out;
}

void SwapRedBlue(uint8_t* buffer, size_t pixelCount) {
  for (size_t i = 0; i < pixelCount; ++i) std::swap(buffer[3 * i], buffer[3 * i + 2]);
}

TBytes& SwapRedBlueBuffer(TBytes& buffer, int width, int height) {
  if (width <= 0 || height <= 0) return buffer;
  size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  // The length is tested before any byte moves, so a buffer that is too short is left untouched
  // when this throws.
  if (buffer.size() / 3 < n) RaiseRasterError("SwapRedBlueBuffer", "Buffer too short");
  SwapRedBlue(buffer.data(), n);
  return buffer;
}

// Applying this twice returns the original bytes.
TBytes InvertBytes(const TBytes& src) {
  TBytes out(src.size());
  for (size_t i = 0; i < src.size(); ++i) out[i] = static_cast<uint8_t>(255 - src[i]);
  return out;
}

TBytes GrayToBilevel(const TBytes& src, int width, int height, uint8_t threshold) {
  size_t n = PixelCount("GrayToBilevel", src, width, height, 1);
  if (n == 0) return {};
  // Rows are padded to whole bytes: 10 pixels take 2 bytes, and the last 6 bits stay 0. The
  // leftmost pixel is the highest bit, 0x80. A threshold of 0 sets the bit of every pixel.
  const size_t w = static_cast<size_t>(width), rowBytes = (w + 7) / 8;
  TBytes out(rowBytes * static_cast<size_t>(height), 0);
  for (size_t y = 0; y < static_cast<size_t>(height); ++y)
    for (size_t x = 0; x < w; ++x)
      if (src[y * w + x] >= threshold) out[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return out;
}

// Gives a mask of the n lowest bits for 1 to 7, for example 7 for n = 3. Zero is a special case
// that yields 255, and anything negative or above 7 yields 0.
uint8_t LowBitsMask(int n) {
  if (n == 0) return 255;
  if (n >= 1 && n <= 7) return static_cast<uint8_t>((1 << n) - 1);
  return 0;
}

}  // namespace pdfraster

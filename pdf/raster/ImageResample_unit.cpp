/*
 * Scales gray, RGB and CMYK images with a choice of convolution filters. ResampleImage brings a
 * working copy into a layout that can be filtered and picks the member function for it, which ends
 * in ResampleBuffer. There the scaling runs in two passes, across the rows and then down the
 * columns, each driven by a contributor list that says which source pixels feed an output pixel
 * and with what weight. Weights are integers in which 256 stands for 1.0. The alpha plane takes
 * the same two passes as a one-channel 8-bit image.
 */
#include "pdf/raster/ImageResample_unit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pdfraster {

namespace {

float Sinc(float x) {
  // The limit at 0 is 1; dividing there would give 0 / 0, a NaN that would spread into the
  // weights.
  if (x == 0.0f) return 1.0f;
  float px = std::numbers::pi_v<float> * x;
  return std::sin(px) / px;
}

// Layout of one family member: channels per pixel, bytes per channel and the
// byte order of two-byte channels.
struct TLayout {
  int channels;
  int sampleBytes;
  bool lowFirst;
};

int32_t ReadSample(const uint8_t* p, const TLayout& l) {
  if (l.sampleBytes == 1) return p[0];
  return l.lowFirst ? (p[0] | p[1] << 8) : (p[0] << 8 | p[1]);
}

// Keeps only the low 8 or 16 bits, so v must already be in range; Filtered clamps its result for
// that.
void WriteSample(uint8_t* p, const TLayout& l, int32_t v) {
  if (l.sampleBytes == 1) {
    p[0] = static_cast<uint8_t>(v);
  } else if (l.lowFirst) {
    p[0] = static_cast<uint8_t>(v & 0xff);
    p[1] = static_cast<uint8_t>(v >> 8);
  } else {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v & 0xff);
  }
}

int32_t Filtered(const TContributorEntry& e, const std::vector<int32_t>& line, const TLayout& l) {
  int64_t sum = 0, weights = 0;
  for (const TContributor& c : e.Contributors) {
    sum += static_cast<int64_t>(c.Weight) * line[static_cast<size_t>(c.Pixel)];
    weights += c.Weight;
  }
  // Dividing by the actual weight sum evens out the rounding of the weights, so a flat area keeps
  // its value. Samples 100 and 201 with weights of 128 give 38528 / 256 = 150, the fraction being
  // dropped. An entry without contributors yields 0.
  int64_t v = weights != 0 ? sum / weights
                           : static_cast<int64_t>(static_cast<uint64_t>(sum) >> (l.sampleBytes == 1 ? 8 : 16));
  // Lanczos and Mitchell have negative lobes, so a sharp edge can overshoot the sample range;
  // unclamped, it would wrap round towards the opposite extreme.
  int32_t max = l.sampleBytes == 1 ? 255 : 65535;
  return static_cast<int32_t>(std::clamp<int64_t>(v, 0, max));
}

// Resamples packed pixel rows (w x h) into (W x H) of the same layout.
void ResampleBuffer(const uint8_t* src, int w, int h, uint8_t* dst, int W, int H, const TLayout& l,
                    int filter, float support) {
  if (w == 0 || h == 0 || W == 0 || H == 0) return;
  const size_t px = static_cast<size_t>(l.channels * l.sampleBytes);
  const size_t uw = static_cast<size_t>(w), uh = static_cast<size_t>(h);
  const size_t uW = static_cast<size_t>(W), uH = static_cast<size_t>(H);
  // Holds the picture between the passes: already the new width, still the old height.
  std::vector<uint8_t> mid(uW * uh * px, 0);
  std::vector<std::vector<int32_t>> buffers(static_cast<size_t>(l.channels));

  TContributorList across = BuildContributors(w, W, filter, support);
  for (auto& b : buffers) b.assign(uw, 0);
  for (size_t y = 0; y < uh; ++y) {
    const uint8_t* row = src + y * uw * px;
    for (size_t x = 0; x < uw; ++x)
      for (int c = 0; c < l.channels; ++c)
        buffers[static_cast<size_t>(c)][x] = ReadSample(row + x * px + static_cast<size_t>(c * l.sampleBytes), l);
    for (size_t i = 0; i < uW; ++i)
      for (int c = 0; c < l.channels; ++c)
        WriteSample(&mid[(y * uW + i) * px + static_cast<size_t>(c * l.sampleBytes)], l,
                    Filtered(across[i], buffers[static_cast<size_t>(c)], l));
  }

  TContributorList down = BuildContributors(h, H, filter, support);
  // The line buffers now take a whole column, so they are resized from w to h entries.
  for (auto& b : buffers) b.assign(uh, 0);
  for (size_t x = 0; x < uW; ++x) {
    for (size_t y = 0; y < uh; ++y)
      for (int c = 0; c < l.channels; ++c)
        buffers[static_cast<size_t>(c)][y] = ReadSample(&mid[(y * uW + x) * px + static_cast<size_t>(c * l.sampleBytes)], l);
    for (size_t j = 0; j < uH; ++j)
      for (int c = 0; c < l.channels; ++c)
        WriteSample(dst + (j * uW + x) * px + static_cast<size_t>(c * l.sampleBytes), l,
                    Filtered(down[j], buffers[static_cast<size_t>(c)], l));
  }
}

void ResampleMember(int filter, const TBaseImage& source, TBaseImage& target, float support, const TLayout& l) {
  const TImageProperties& s = source.Properties;
  const TImageProperties& t = target.Properties;
  size_t px = static_cast<size_t>(l.channels * l.sampleBytes);
  if (s.Width <= 0 || s.Height <= 0 || t.Width <= 0 || t.Height <= 0) return;
  // ResampleBuffer strides by width times pixel bytes, with no row padding, so both buffers are
  // measured by that before their raw pointers are handed over.
  if (source.Pixels.size() < static_cast<size_t>(s.Width) * static_cast<size_t>(s.Height) * px ||
      target.Pixels.size() < static_cast<size_t>(t.Width) * static_cast<size_t>(t.Height) * px)
    RaiseRasterError("ResampleImage", "Pixel buffer too short");
  ResampleBuffer(source.Pixels.data(), s.Width, s.Height, target.Pixels.data(), t.Width, t.Height, l, filter,
                 support);
}

// The alpha plane filtered as its own 8-bit gray image.
TBytes ResampleAlpha(const TBaseImage& source, int W, int H, int filter, float support) {
  const TImageProperties& s = source.Properties;
  // A plane that does not cover the source is handed back unfiltered, since filtering would read
  // past its end.
  if (source.Alpha.size() < static_cast<size_t>(s.Width) * static_cast<size_t>(s.Height)) return source.Alpha;
  TBytes out(static_cast<size_t>(W) * static_cast<size_t>(H), 0);
  ResampleBuffer(source.Alpha.data(), s.Width, s.Height, out.data(), W, H, {1, 1, true}, filter, support);
  return out;
}

}  // namespace

// Half-width of each filter in pixels at scale 1; beyond it FilterValue gives 0.
float FilterSupport(int filter) {
  switch (filter) {
    case rfBox: return 0.5f;
    case rfTriangle:
    case rfHermite: return 1.0f;
    case rfBell: return 1.5f;
    case rfBSpline:
    case rfMitchell: return 2.0f;
    case rfLanczos3: return 3.0f;
    default: RaiseRasterError("ResampleImage", "Unknown filter " + std::to_string(filter));
  }
}

float FilterValue(int filter, float x) {
  float a = std::fabs(x);
  switch (filter) {
    // Open at -0.5 and closed at 0.5, so a centre halfway between two pixels picks just one of
    // them.
    case rfBox: return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f;
    case rfTriangle: return a < 1.0f ? 1.0f - a : 0.0f;
    case rfHermite: return a < 1.0f ? (2 * a - 3) * a * a + 1 : 0.0f;
    case rfBell:
      if (a < 0.5f) return 0.75f - x * x;
      if (a < 1.5f) return 0.5f * (a - 1.5f) * (a - 1.5f);
      return 0.0f;
    case rfBSpline:
      if (a < 1.0f) return 0.5f * a * a * a - x * x + 2.0f / 3.0f;
      if (a < 2.0f) return (2 - a) * (2 - a) * (2 - a) / 6.0f;
      return 0.0f;
    case rfLanczos3: return a < 3.0f ? Sinc(x) * Sinc(x / 3.0f) : 0.0f;
    case rfMitchell:
      if (a < 1.0f) return (7 * a * a * a - 12 * x * x + 16.0f / 3.0f) / 6.0f;
      if (a < 2.0f) return (-(7.0f / 3.0f) * a * a * a + 12 * x * x - 20 * a + 32.0f / 3.0f) / 6.0f;
      return 0.0f;
    default: RaiseRasterError("ResampleImage", "Unknown filter " + std::to_string(filter));
  }
}

TContributorList BuildContributors(int w, int W, int filter, float support) {
  TContributorList list(static_cast<size_t>(std::max(W, 0)));
  if (w <= 0 || W <= 0) return list;
  // Maps first pixel to first and last to last: w 5 and W 9 give s 2, and output 8 is centred on
  // source 4. With a single pixel on either side that formula would lead to a division by zero,
  // here or in i / s, so the plain ratio is used.
  const float s = (w == 1 || W == 1) ? static_cast<float>(W) / static_cast<float>(w)
                                     : static_cast<float>(W - 1) / static_cast<float>(w - 1);
  const float width = s >= 1.0f ? support : support / s;
  for (int i = 0; i < W; ++i) {
    TContributorEntry& e = list[static_cast<size_t>(i)];
    const float centre = static_cast<float>(i) / s;
    const int first = static_cast<int>(std::floor(centre - width));
    const int last = static_cast<int>(std::ceil(centre + width));
    for (int j = first; j <= last; ++j) {
      // Shrinking stretches the filter over more source pixels, and the factor s lowers the
      // weights to match. With w 9, W 5 and the triangle filter, s is 0.5 and width 2; output 2
      // has centre 4, where pixel 4 gets 1 * 0.5 * 256 = 128 and pixels 3 and 5 get 64 each, 256
      // in all.
      float value = s >= 1.0f ? FilterValue(filter, centre - static_cast<float>(j)) * 256.0f
                              : FilterValue(filter, (centre - static_cast<float>(j)) * s) * s * 256.0f;
      int32_t weight = static_cast<int32_t>(std::nearbyint(value));
      if (weight == 0) continue;
      int pixel = j;
      // Positions off the line are mirrored back: with w 5, -1 reads pixel 1, 5 reads 4 and 6
      // reads 3. A pixel can thus occur twice in one entry, and Filtered adds both weights.
      if (pixel < 0) pixel = -pixel;
      if (pixel >= w) pixel = 2 * w - 1 - pixel;
      pixel = std::clamp(pixel, 0, w - 1);  // filters wider than the line
      e.Contributors.push_back({pixel, weight});
    }
    e.Count = static_cast<int32_t>(e.Contributors.size());
  }
  return list;
}

void ResampleGray8(int filter, const TBaseImage& source, TBaseImage& target, float support) {
  ResampleMember(filter, source, target, support, {1, 1, true});
}
void ResampleRGB8(int filter, const TBaseImage& source, TBaseImage& target, float support) {
  ResampleMember(filter, source, target, support, {3, 1, true});
}
void ResampleRGB16(int filter, const TBaseImage& source, TBaseImage& target, float support) {
  ResampleMember(filter, source, target, support, {3, 2, true});
}
void ResampleCMYK8(int filter, const TBaseImage& source, TBaseImage& target, float support) {
  ResampleMember(filter, source, target, support, {4, 1, true});
}
void ResampleCMYK16(int filter, const TBaseImage& source, TBaseImage& target, float support) {
  ResampleMember(filter, source, target, support, {4, 2, (source.Properties.Flags & pfMSBFillOrder) != 0});
}

void ResampleImage(int newWidth, int newHeight, int filter, TBaseImage& image, float support,
                   const TCMSRecord& cms) {
  CheckImageSize("ResampleImage", newWidth, newHeight);
  if (support == 0) support = FilterSupport(filter);
  else FilterSupport(filter);  // refuses an unknown filter before any work

  TBaseImage source;  // working copy; the image changes only at the end
  source.Properties = image.Properties;
  source.Pixels = image.Pixels;
  source.Alpha = image.Alpha;
  TImageProperties& s = source.Properties;
  CheckImageSize("ResampleImage", s.Width, s.Height);

  bool resampleAlpha = false;
  void (*member)(int, const TBaseImage&, TBaseImage&, float) = nullptr;
  switch (s.ColorKind) {
    case ckGray:
    case ckGrayAlpha:
      // The conversions need the old depth, so the properties change only after them, yet before
      // BytesPerLine and AllocatePixels, which need the new one. A 1-bit image therefore comes
      // back as 8-bit gray.
      if (s.BitsPerSample < 8) source.Pixels = ExpandGrayTo8Bit(source.Pixels, s.Width, s.Height, s.BitsPerSample);
      else if (s.BitsPerSample == 16) source.Pixels = Gray16ToGray8(source.Pixels, s.Width, s.Height, cms);
      s.BitsPerSample = s.BitsPerPixel = 8;
      s.SamplesPerPixel = 1;
      member = ResampleGray8;
      resampleAlpha = true;
      break;
    case ckRGB:
    case ckRGBAlpha:
      if (s.BitsPerSample == 8) member = ResampleRGB8;
      else if (s.BitsPerSample == 16) member = ResampleRGB16;
      resampleAlpha = true;
      break;
    case ckCMYK:
      if (s.BitsPerSample == 8) member = ResampleCMYK8;
      else if (s.BitsPerSample == 16) member = ResampleCMYK16;
      break;
    default: break;
  }
  // Still null for palette images, whose averaged indexes would give unrelated colours, and for
  // RGB or CMYK at depths other than 8 and 16.
  if (!member)
    RaiseRasterError("ResampleImage", "Cannot resample colour kind " + std::to_string(s.ColorKind) + " with " +
                                          std::to_string(s.BitsPerSample) + " bits per sample");
  size_t needed = source.BytesPerLine() * static_cast<size_t>(s.Height);
  if (source.Pixels.size() < needed) RaiseRasterError("ResampleImage", "Pixel buffer too short");

  TBaseImage target;
  target.Properties = s;
  target.Properties.Width = newWidth;
  target.Properties.Height = newHeight;
  target.AllocatePixels();
  member(filter, source, target, support);

  // The caller's image changes from here on; the size, kind and buffer checks above raise while it
  // is still whole.
  image.Properties = target.Properties;
  image.Pixels = std::move(target.Pixels);
  if (resampleAlpha && s.HasAlpha && !source.Alpha.empty()) {
    // Works from source, whose properties still hold the old size that the alpha plane has;
    // image.Properties already holds the new one.
    image.Alpha = ResampleAlpha(source, newWidth, newHeight, filter, support);
    image.Properties.HasAlpha = 1;
  }
}

}  // namespace pdfraster

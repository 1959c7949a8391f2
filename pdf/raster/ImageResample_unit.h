#pragma once
// Separable resampling with integer weights: a horizontal pass into an
// intermediate image, then a vertical pass.
#include "pdf/raster/BaseImage_unit.h"

namespace pdfraster {

enum TResampleFilter : int {
  rfBox = 0,
  rfTriangle = 1,
  rfHermite = 2,
  rfBell = 3,
  rfBSpline = 4,
  rfLanczos3 = 5,
  rfMitchell = 6,
};

struct TContributor {
  int32_t Pixel;
  int32_t Weight;  // filter value x 256, rounded
};
using TContributors = std::vector<TContributor>;
struct TContributorEntry {
  int32_t Count = 0;
  TContributors Contributors;
};
using TContributorList = std::vector<TContributorEntry>;

float FilterValue(int filter, float x);
float FilterSupport(int filter);
// One entry per target index; source indices outside the line are mirrored
// back into it.
TContributorList BuildContributors(int sourceLength, int targetLength, int filter, float support);

// Resizes image in place. support 0 takes the filter's own. Gray below 8 bits
// and 16-bit gray come out as 8-bit gray; RGB and CMYK keep their depth, and
// an alpha plane is resampled with the pixels. Palette and other kinds, and a
// size of 0 or less or above MaxImagePixels, raise.
void ResampleImage(int newWidth, int newHeight, int filter, TBaseImage& image, float support,
                   const TCMSRecord& cms);

// Members of one family: each fills target (size and pixels set up by the
// caller) from source in its own pixel layout.
void ResampleGray8(int filter, const TBaseImage& source, TBaseImage& target, float support);
void ResampleRGB8(int filter, const TBaseImage& source, TBaseImage& target, float support);
// 16-bit samples, low byte first.
void ResampleRGB16(int filter, const TBaseImage& source, TBaseImage& target, float support);
void ResampleCMYK8(int filter, const TBaseImage& source, TBaseImage& target, float support);
// Whole 16-bit samples; low byte first with pfMSBFillOrder, else high first.
void ResampleCMYK16(int filter, const TBaseImage& source, TBaseImage& target, float support);

}  // namespace pdfraster

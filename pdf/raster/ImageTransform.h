#pragma once
// Named transforms applied to decoded images: "flip", "mirror", "resize",
// "extend", "threshold", "dither", "rotate" and "colorspace". A word and its
// argument text are read once into a typed step, which is then applied (to
// every page of a multi-page "tif" image, each page on its own worker
// thread). Words are compared exactly; any other word gives no step and so
// does nothing.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "pdf/raster/BaseImage_unit.h"

namespace pdfraster {

enum class TTransformKind { Flip, Mirror, Resize, Extend, Threshold, Dither, Rotate, ColorSpace };

// A rotation applies always, or only to an image that is wider (">") or
// higher ("<") than it is on paper.
enum class TRotateWhen { Always, Wider, Higher };

// The size grammar shared by "resize" and "extend":
//   W "x" H [XRES "x" YRES] ["align=" D] ["proportional", resize only]
// A size text that is there but not a number counts as 0; a resolution that
// is missing or not a number is the image's own, known only when applied.
struct TSizeArgument {
  std::optional<int> Width, Height;
  bool SizeGiven = false;       // an "x" was there and at least one size text
  bool ResolutionPart = false;  // text after the height
  bool ResolutionPair = false;  // that text held "x" with both numbers
  std::optional<int> XResolution, YResolution;
  int Align = 0;
  bool Proportional = false;
};

struct TTransformStep {
  TTransformKind Kind = TTransformKind::Flip;
  TSizeArgument Size;                         // Resize, Extend
  uint8_t Threshold = 128;                    // Threshold
  int DitherMethod = 0;                       // Dither
  int Angle = 0;                              // Rotate
  TRotateWhen When = TRotateWhen::Always;     // Rotate
  std::string ColorSpace;                     // ColorSpace: the target word as written
};

// The step a word and its argument name; none for a word that names no
// transform. A number text that does not convert raises EPDFError.
std::optional<TTransformStep> ParseTransformStep(std::string_view word, std::string_view argument);
TTransformStep ColorSpaceStep(std::string_view target);
TTransformStep DitherStep(int method);
TTransformStep ThresholdStep(uint8_t threshold);

// Applies one step to one image (no page handling).
void ApplyTransformStep(TBaseImage& image, const TTransformStep& step, const TCMSRecord& cms);
// Applies one step to every page. A failing page fails the whole call; the
// page that failed is not stored back. The pages of a multi-page image are
// done one after another, with a pause of kPagePause after each.
void TransformImage(TBaseImage& image, const TTransformStep& step, const TCMSRecord& cms);

inline constexpr std::chrono::milliseconds kPagePause{50};
// Test seam: how the pause between pages is taken (null: the calling thread
// sleeps), so that a test sees each pause without waiting for it.
using TPagePause = std::function<void(std::chrono::milliseconds)>;
void SetPagePause(TPagePause pause);

// The text entries: the word and argument parsed, then applied as above.
void TransformImage(TBaseImage& image, std::string_view word, std::string_view argument, const TCMSRecord& cms);

// Transforms a private copy of one page on its own thread. The copy is
// stored into slot at once; the caller owns it and must call WaitFor before
// using it. WaitFor rethrows what the transform raised.
class MTIFFTransform {
public:
  MTIFFTransform(const TBaseImage& page, std::unique_ptr<TBaseImage>& slot, const TTransformStep& step,
                 const TCMSRecord& cms);
  ~MTIFFTransform();
  MTIFFTransform(const MTIFFTransform&) = delete;
  MTIFFTransform& operator=(const MTIFFTransform&) = delete;
  void WaitFor();

  TBaseImage* Image = nullptr;
  TTransformStep Step;

private:
  void Execute();
  TCMSRecord cms_;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace pdfraster

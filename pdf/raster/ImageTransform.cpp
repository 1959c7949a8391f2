/*
 * Turns a transform word with its argument text into a typed step and applies the step to an
 * image, changing pixels and properties in place. Parsing only records what the text says; sizes
 * and resolutions left out are filled in from the image when the step is applied. An image in
 * "tif" format goes page by page: a copy is transformed on a worker thread, joined, and stored
 * back before the next page starts. Other images are changed directly on the calling thread. The
 * pause hook is shared by all calls and guarded by a mutex.
 */
#include "pdf/raster/ImageTransform.h"

#include <cmath>
#include <mutex>

#include "pdf/raster/Dithering_unit.h"
#include "pdf/raster/ImageColorSpace_unit.h"
#include "pdf/raster/ImageGeometry_unit.h"
#include "pdf/raster/ImageResample_unit.h"
#include "platform/text.h"

namespace pdfraster {

namespace {

using platform::text::Trim;

// The range is tested before the cast to int, so a text such as 3000000000 raises instead of
// wrapping.
int StrToInt(std::string_view text) {
  std::string t = Trim(text);
  auto v = platform::text::TryStrToInt(t);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) throw pdfbase::EPDFError("'" + t + "' is not a valid integer value");
  return static_cast<int>(*v);
}

// Looks at characters only: "1-2" passes and is left to StrToInt, while "12.5" and "+5" do not. An
// empty text passes too, so callers test for it first.
bool IsNumberText(std::string_view t) {
  for (char c : t)
    if (!(c >= '0' && c <= '9') && c != '-') return false;
  return true;
}

// A size or resolution text: empty stays missing, a number converts, any
// other text counts as 0.
std::optional<int> SizeValue(std::string_view t) {
  if (t.empty()) return std::nullopt;
  return IsNumberText(t) ? StrToInt(t) : 0;
}

// Resolutions of 0 or less would make the proportions meaningless; readers
// put 72 in their place.
double Res(double v) { return v > 0 ? v : 72.0; }

// ---- reading the argument texts ----

void TakeAlignment(std::string& arg, TSizeArgument& a) {
  // Cuts out the keyword and the one character after it. "align=5" gives 5, "align=c" gives 0.
  size_t pos = arg.find("align=");
  if (pos == std::string::npos) return;
  size_t len = 6;
  if (pos + 6 < arg.size()) {
    char c = arg[pos + 6];
    a.Align = (c >= '0' && c <= '9') ? c - '0' : 0;
    len = 7;
  }
  arg.erase(pos, len);
}

void TakeProportional(std::string& arg, TSizeArgument& a) {
  size_t pos = arg.find("proportional");
  if (pos == std::string::npos) return;
  a.Proportional = true;
  arg.erase(pos, 12);
}

// Splits at the first "x", then at the first space after it. "200x100 300x150" gives width 200,
// height 100 and resolutions 300 and 150; "200x" leaves the height missing, to be derived later.
void ParseSizes(const std::string& arg, TSizeArgument& a) {
  size_t x = arg.find('x');
  if (x == std::string::npos) return;
  std::string widthText = Trim(std::string_view(arg).substr(0, x));
  std::string rest = arg.substr(x + 1);
  size_t space = rest.find(' ');
  std::string heightText = Trim(std::string_view(rest).substr(0, space));
  std::string resText = space == std::string::npos ? std::string() : Trim(std::string_view(rest).substr(space + 1));
  if (widthText.empty() && heightText.empty()) return;
  a.SizeGiven = true;
  a.Width = SizeValue(widthText);
  a.Height = SizeValue(heightText);
  a.ResolutionPart = !resText.empty();
  size_t rx = resText.find('x');
  if (rx != std::string::npos) {
    std::string xText = Trim(std::string_view(resText).substr(0, rx));
    std::string after = resText.substr(rx + 1);
    std::string yText = Trim(std::string_view(after).substr(0, after.find(' ')));
    if (!xText.empty() && IsNumberText(xText)) a.XResolution = StrToInt(xText);
    if (!yText.empty() && IsNumberText(yText)) a.YResolution = StrToInt(yText);
    // Two non-empty texts count as a pair, numeric or not; one that is no number still leaves its
    // resolution to the image.
    a.ResolutionPair = !xText.empty() && !yText.empty();
  }
}

TSizeArgument SizeArgument(std::string_view argument, bool proportionalWord) {
  std::string arg(argument);
  TSizeArgument a;
  // The keywords must be gone before ParseSizes runs, as text left after the height sets
  // ResolutionPart.
  TakeAlignment(arg, a);
  if (proportionalWord) TakeProportional(arg, a);
  ParseSizes(arg, a);
  return a;
}

TTransformStep RotateStep(std::string_view argument) {
  TTransformStep step;
  step.Kind = TTransformKind::Rotate;
  auto without = [&argument](char c) {
    std::string r;
    for (char ch : argument)
      if (ch != c) r += ch;
    return r;
  };
  // The sign may stand anywhere and is removed before the conversion: ">90" gives angle 90 for
  // wider images only.
  if (argument.find('>') != std::string_view::npos) {
    step.When = TRotateWhen::Wider;
    step.Angle = StrToInt(without('>'));
  } else if (argument.find('<') != std::string_view::npos) {
    step.When = TRotateWhen::Higher;
    step.Angle = StrToInt(without('<'));
  } else {
    step.Angle = StrToInt(argument);
  }
  return step;
}

// ---- applying the steps ----

// A size argument with the image's own resolutions where it names none.
struct TResolvedSize {
  std::optional<int> width, height;
  int nx = 0, ny = 0;
};

TResolvedSize Resolve(const TSizeArgument& a, const TImageProperties& p) {
  return {a.Width, a.Height, a.XResolution.value_or(static_cast<int>(std::lrint(p.XResolution))),
          a.YResolution.value_or(static_cast<int>(std::lrint(p.YResolution)))};
}

// Keeps the proportions on paper, not in pixels. An image of 400 x 200 at 72 x 72 with only height
// 100 given gets width 400 / 200 * 100 = 200; with new resolutions of 144 x 72 it gets 400. The
// image's sides are divisors, so callers run CheckImageSize first.
void DeriveMissingSize(const TImageProperties& p, TResolvedSize& a) {
  const double w = p.Width, h = p.Height, xr = Res(p.XResolution), yr = Res(p.YResolution);
  const double nx = Res(a.nx), ny = Res(a.ny);
  if (!a.width && a.height)
    a.width = static_cast<int>(std::lrint(w / h * *a.height * (yr / xr) * (nx / ny)));
  else if (!a.height && a.width)
    a.height = static_cast<int>(std::lrint(h / w * *a.width * (xr / yr) * (ny / nx)));
}

void Resize(TBaseImage& image, const TSizeArgument& size, const TCMSRecord& cms) {
  TImageProperties& p = image.Properties;
  // ResampleImage raises on palette images, so they are expanded first. This comes before the
  // SizeGiven test, so a palette image turns into RGB even when the argument holds no size.
  if (p.ColorKind == ckPalette) {
    ExpandPaletteToRGB(image);
    SwapRedBlueBuffer(image.Pixels, p.Width, p.Height);
  }
  if (!size.SizeGiven) return;
  TResolvedSize a = Resolve(size, p);
  CheckImageSize("resize", p.Width, p.Height);
  DeriveMissingSize(p, a);
  int W = a.width.value_or(0), H = a.height.value_or(0);
  if (!size.Proportional) {
    ResampleImage(W, H, rfTriangle, image, 0, cms);
  } else {
    CheckImageSize("resize", W, H);
    const double xr = Res(p.XResolution), yr = Res(p.YResolution), nx = Res(a.nx), ny = Res(a.ny);
    const double w = p.Width, h = p.Height;
    const int boxW = W, boxH = H;
    const double A = (W / xr) / (H / yr), B = (w / nx) / (h / ny);
    // The side that limits the picture is kept and the other is recomputed. With equal
    // resolutions, 400 x 200 in a box of 100 x 100 has B = 2 and A = 1, so W stays 100 and H
    // becomes 50; ExtendCanvas then brings the height up to 100.
    if (B >= A)
      H = static_cast<int>(std::lrint(h / w * W * (xr / yr) * (ny / nx)));
    else
      W = static_cast<int>(std::lrint(w / h * H * (yr / xr) * (nx / ny)));
    ResampleImage(W, H, rfTriangle, image, 0, cms);
    ExtendCanvas(boxW, boxH, size.Align, image, cms);
  }
  p.XResolution = static_cast<float>(a.nx);
  p.YResolution = static_cast<float>(a.ny);
}

void Extend(TBaseImage& image, const TSizeArgument& size, const TCMSRecord& cms) {
  TImageProperties& p = image.Properties;
  if (!size.SizeGiven) return;
  TResolvedSize a = Resolve(size, p);
  // A resolution part that is not a full pair leaves a missing size missing.
  if (!size.ResolutionPart || size.ResolutionPair) {
    CheckImageSize("extend", p.Width, p.Height);
    DeriveMissingSize(p, a);
  }
  ExtendCanvas(a.width.value_or(0), a.height.value_or(0), size.Align, image, cms);
  p.XResolution = static_cast<float>(a.nx);
  p.YResolution = static_cast<float>(a.ny);
}

void ToBilevelProperties(TImageProperties& p) {
  p.ColorKind = ckGray;
  p.BitsPerSample = p.BitsPerPixel = p.SamplesPerPixel = 1;
  if (!(p.Flags & pfMinIsWhite)) p.Flags |= pfMinIsBlack;
}

void Threshold(TBaseImage& image, uint8_t threshold, const TCMSRecord& cms) {
  TImageProperties& p = image.Properties;
  if (p.ColorKind == ckGray && p.BitsPerSample == 1) return;
  ConvertColorSpace(image, "gray8", cms);
  image.Pixels = GrayToBilevel(image.Pixels, p.Width, p.Height, threshold);
  ToBilevelProperties(p);
  image.HasTransparentColor = false;
  p.HasAlpha = 0;
}

void Dither(TBaseImage& image, int method, const TCMSRecord& cms) {
  TImageProperties& p = image.Properties;
  if (p.ColorKind == ckGray && p.BitsPerSample == 1) return;
  ConvertColorSpace(image, "gray8", cms);
  image.Pixels = DitherGray(image.Pixels, p.Width, p.Height, method);
  ToBilevelProperties(p);
  image.HasTransparentColor = false;
}

void Rotate(TBaseImage& image, int angle, TRotateWhen when) {
  const TImageProperties& p = image.Properties;
  const double wide = p.Width / Res(p.XResolution), high = p.Height / Res(p.YResolution);
  // Compares inches, not pixels: 300 x 200 pixels at 300 x 100 dots per inch is 1 x 2 and so
  // counts as higher. Equal sides satisfy neither condition.
  if ((when == TRotateWhen::Wider && !(wide > high)) || (when == TRotateWhen::Higher && !(high > wide))) return;
  RotateImage(image, angle);
}

}  // namespace

std::optional<TTransformStep> ParseTransformStep(std::string_view word, std::string_view argument) {
  TTransformStep step;
  if (word == "flip") {
    step.Kind = TTransformKind::Flip;
  } else if (word == "mirror") {
    step.Kind = TTransformKind::Mirror;
  } else if (word == "resize") {
    step.Kind = TTransformKind::Resize;
    step.Size = SizeArgument(argument, true);
  } else if (word == "extend") {
    // "proportional" is no keyword of extend's: it stays in the text.
    step.Kind = TTransformKind::Extend;
    // With "200x proportional" the leftover word sets ResolutionPart without ResolutionPair, so
    // Extend does not derive the height.
    step.Size = SizeArgument(argument, false);
  } else if (word == "threshold") {
    const std::string t = platform::text::LowerCase(Trim(argument));
    // Only the low byte counts: 300 becomes 44 and -1 becomes 255.
    step = ThresholdStep(t.empty() ? 128 : static_cast<uint8_t>(StrToInt(t) & 0xff));
  } else if (word == "dither") {
    step = DitherStep(DitherMethodFromWord(argument));
  } else if (word == "rotate") {
    step = RotateStep(argument);
  } else if (word == "colorspace") {
    step = ColorSpaceStep(argument);
  } else {
    return std::nullopt;
  }
  return step;
}

TTransformStep ColorSpaceStep(std::string_view target) {
  TTransformStep step;
  step.Kind = TTransformKind::ColorSpace;
  step.ColorSpace = std::string(target);
  return step;
}

TTransformStep DitherStep(int method) {
  TTransformStep step;
  step.Kind = TTransformKind::Dither;
  step.DitherMethod = method;
  return step;
}

TTransformStep ThresholdStep(uint8_t threshold) {
  TTransformStep step;
  step.Kind = TTransformKind::Threshold;
  step.Threshold = threshold;
  return step;
}

void ApplyTransformStep(TBaseImage& image, const TTransformStep& step, const TCMSRecord& cms) {
  // There is no default case: a kind added to TTransformKind does nothing until it gets a case
  // here.
  switch (step.Kind) {
    case TTransformKind::Flip: FlipImage(image); break;
    case TTransformKind::Mirror: MirrorImage(image); break;
    case TTransformKind::Resize: Resize(image, step.Size, cms); break;
    case TTransformKind::Extend: Extend(image, step.Size, cms); break;
    case TTransformKind::Threshold: Threshold(image, step.Threshold, cms); break;
    case TTransformKind::Dither: Dither(image, step.DitherMethod, cms); break;
    case TTransformKind::Rotate: Rotate(image, step.Angle, step.When); break;
    case TTransformKind::ColorSpace: ConvertColorSpace(image, step.ColorSpace, cms); break;
  }
}

namespace {

std::mutex gPagePauseMutex;
TPagePause gPagePause;

void PauseAfterPage() {
  TPagePause pause;
  {
    // The hook is copied under the lock and called outside it, so a hook may call SetPagePause
    // itself and a long pause does not hold the mutex.
    std::lock_guard<std::mutex> lock(gPagePauseMutex);
    pause = gPagePause;
  }
  if (pause) pause(kPagePause);
  else std::this_thread::sleep_for(kPagePause);
}

}  // namespace

void SetPagePause(TPagePause pause) {
  std::lock_guard<std::mutex> lock(gPagePauseMutex);
  gPagePause = std::move(pause);
}

void TransformImage(TBaseImage& image, const TTransformStep& step, const TCMSRecord& cms) {
  if (image.GetFormatName() != "tif") {
    ApplyTransformStep(image, step, cms);
    return;
  }
  const int count = image.GetPageCount();
  // Pages count from 1. When page 3 fails, the exception leaves the loop with pages 1 and 2
  // already stored and no pause taken for page 3.
  for (int page = 1; page <= count; ++page) {
    std::unique_ptr<TBaseImage> copy = image.GetPage(page);
    std::unique_ptr<TBaseImage> transformed;
    {
      // The inner scope ends the worker before its result is stored; WaitFor must come first, as
      // it rethrows what the thread caught.
      MTIFFTransform worker(*copy, transformed, step, cms);
      worker.WaitFor();
    }
    image.SetPage(*transformed, page);
    transformed.reset();
    copy.reset();
    PauseAfterPage();
  }
}

void TransformImage(TBaseImage& image, std::string_view word, std::string_view argument, const TCMSRecord& cms) {
  if (const auto step = ParseTransformStep(word, argument)) TransformImage(image, *step, cms);
}

MTIFFTransform::MTIFFTransform(const TBaseImage& page, std::unique_ptr<TBaseImage>& slot, const TTransformStep& step,
                               const TCMSRecord& cms)
    : Step(step), cms_(cms) {
  slot = std::make_unique<TBaseImage>();
  slot->Assign(page);
  Image = slot.get();
  // Started last, since Execute reads Image, Step and cms_ at once.
  thread_ = std::thread([this] { Execute(); });
}

MTIFFTransform::~MTIFFTransform() {
  // Destroying a joinable std::thread ends the process, so a worker that was never waited for is
  // joined here; its failure is not reported.
  if (thread_.joinable()) thread_.join();
}

void MTIFFTransform::Execute() {
  try {
    ApplyTransformStep(*Image, Step, cms_);
  } catch (...) {
    // An exception leaving a thread's function would end the process, so it is kept for WaitFor.
    failure_ = std::current_exception();
  }
}

void MTIFFTransform::WaitFor() {
  if (thread_.joinable()) thread_.join();
  // Read without a lock because the join has made the worker's write visible. failure_ is kept, so
  // a second call throws again.
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace pdfraster

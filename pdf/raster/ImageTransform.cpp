#include "pdf/raster/ImageTransform.h"

#include <cmath>

#include "pdf/raster/Dithering_unit.h"
#include "pdf/raster/ImageColorSpace_unit.h"
#include "pdf/raster/ImageGeometry_unit.h"
#include "pdf/raster/ImageResample_unit.h"
#include "platform/text.h"

namespace pdfraster {

namespace {

using platform::text::Trim;

int StrToInt(std::string_view text) {
  std::string t = Trim(text);
  auto v = platform::text::TryStrToInt(t);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) throw pdfbase::EPDFError("'" + t + "' is not a valid integer value");
  return static_cast<int>(*v);
}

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

struct TSizeArgument {
  std::optional<int> width, height;
  bool sizeGiven = false;        // an "x" was there and at least one size text
  bool resolutionPart = false;   // text after the height
  bool resolutionPair = false;   // that text held "x" with both numbers
  int nx = 0, ny = 0;
  int align = 0;
  bool proportional = false;
};

void TakeAlignment(std::string& arg, TSizeArgument& a) {
  size_t pos = arg.find("align=");
  if (pos == std::string::npos) return;
  size_t len = 6;
  if (pos + 6 < arg.size()) {
    char c = arg[pos + 6];
    a.align = (c >= '0' && c <= '9') ? c - '0' : 0;
    len = 7;
  }
  arg.erase(pos, len);
}

// The size grammar shared by "resize" and "extend":
//   W "x" H [XRES "x" YRES]   (either size may be missing)
void ParseSizes(const std::string& arg, const TImageProperties& p, TSizeArgument& a) {
  a.nx = static_cast<int>(std::lrint(p.XResolution));
  a.ny = static_cast<int>(std::lrint(p.YResolution));
  size_t x = arg.find('x');
  if (x == std::string::npos) return;
  std::string widthText = Trim(std::string_view(arg).substr(0, x));
  std::string rest = arg.substr(x + 1);
  size_t space = rest.find(' ');
  std::string heightText = Trim(std::string_view(rest).substr(0, space));
  std::string resText = space == std::string::npos ? std::string() : Trim(std::string_view(rest).substr(space + 1));
  if (widthText.empty() && heightText.empty()) return;
  a.sizeGiven = true;
  a.width = SizeValue(widthText);
  a.height = SizeValue(heightText);
  a.resolutionPart = !resText.empty();
  size_t rx = resText.find('x');
  if (rx != std::string::npos) {
    std::string xText = Trim(std::string_view(resText).substr(0, rx));
    std::string after = resText.substr(rx + 1);
    std::string yText = Trim(std::string_view(after).substr(0, after.find(' ')));
    if (!xText.empty() && IsNumberText(xText)) a.nx = StrToInt(xText);
    if (!yText.empty() && IsNumberText(yText)) a.ny = StrToInt(yText);
    a.resolutionPair = !xText.empty() && !yText.empty();
  }
}

void DeriveMissingSize(const TImageProperties& p, TSizeArgument& a) {
  const double w = p.Width, h = p.Height, xr = Res(p.XResolution), yr = Res(p.YResolution);
  const double nx = Res(a.nx), ny = Res(a.ny);
  if (!a.width && a.height)
    a.width = static_cast<int>(std::lrint(w / h * *a.height * (yr / xr) * (nx / ny)));
  else if (!a.height && a.width)
    a.height = static_cast<int>(std::lrint(h / w * *a.width * (xr / yr) * (ny / nx)));
}

void Resize(TBaseImage& image, std::string_view argument, const TCMSRecord& cms) {
  std::string arg(argument);
  TSizeArgument a;
  TakeAlignment(arg, a);
  size_t pos = arg.find("proportional");
  if (pos != std::string::npos) {
    a.proportional = true;
    arg.erase(pos, 12);
  }
  TImageProperties& p = image.Properties;
  if (p.ColorKind == ckPalette) {
    ExpandPaletteToRGB(image);
    SwapRedBlueBuffer(image.Pixels, p.Width, p.Height);
  }
  ParseSizes(arg, p, a);
  if (!a.sizeGiven) return;
  CheckImageSize("resize", p.Width, p.Height);
  DeriveMissingSize(p, a);
  int W = a.width.value_or(0), H = a.height.value_or(0);
  if (!a.proportional) {
    ResampleImage(W, H, rfTriangle, image, 0, cms);
  } else {
    CheckImageSize("resize", W, H);
    const double xr = Res(p.XResolution), yr = Res(p.YResolution), nx = Res(a.nx), ny = Res(a.ny);
    const double w = p.Width, h = p.Height;
    const int boxW = W, boxH = H;
    const double A = (W / xr) / (H / yr), B = (w / nx) / (h / ny);
    if (B >= A)
      H = static_cast<int>(std::lrint(h / w * W * (xr / yr) * (ny / nx)));
    else
      W = static_cast<int>(std::lrint(w / h * H * (yr / xr) * (nx / ny)));
    ResampleImage(W, H, rfTriangle, image, 0, cms);
    ExtendCanvas(boxW, boxH, a.align, image, cms);
  }
  p.XResolution = static_cast<float>(a.nx);
  p.YResolution = static_cast<float>(a.ny);
}

void Extend(TBaseImage& image, std::string_view argument, const TCMSRecord& cms) {
  std::string arg(argument);
  TSizeArgument a;
  TakeAlignment(arg, a);
  TImageProperties& p = image.Properties;
  ParseSizes(arg, p, a);
  if (!a.sizeGiven) return;
  // A resolution part that is not a full pair leaves a missing size missing.
  if (!a.resolutionPart || a.resolutionPair) {
    CheckImageSize("extend", p.Width, p.Height);
    DeriveMissingSize(p, a);
  }
  ExtendCanvas(a.width.value_or(0), a.height.value_or(0), a.align, image, cms);
  p.XResolution = static_cast<float>(a.nx);
  p.YResolution = static_cast<float>(a.ny);
}

void ToBilevelProperties(TImageProperties& p) {
  p.ColorKind = ckGray;
  p.BitsPerSample = p.BitsPerPixel = p.SamplesPerPixel = 1;
  if (!(p.Flags & pfMinIsWhite)) p.Flags |= pfMinIsBlack;
}

void Threshold(TBaseImage& image, std::string_view argument, const TCMSRecord& cms) {
  std::string t = platform::text::LowerCase(Trim(argument));
  uint8_t threshold = t.empty() ? 128 : static_cast<uint8_t>(StrToInt(t) & 0xff);
  TImageProperties& p = image.Properties;
  if (p.ColorKind == ckGray && p.BitsPerSample == 1) return;
  ConvertColorSpace(image, "gray8", cms);
  image.Pixels = GrayToBilevel(image.Pixels, p.Width, p.Height, threshold);
  ToBilevelProperties(p);
  image.HasTransparentColor = false;
  p.HasAlpha = 0;
}

void Dither(TBaseImage& image, std::string_view argument, const TCMSRecord& cms) {
  int method = DitherMethodFromWord(argument);
  TImageProperties& p = image.Properties;
  if (p.ColorKind == ckGray && p.BitsPerSample == 1) return;
  ConvertColorSpace(image, "gray8", cms);
  image.Pixels = DitherGray(image.Pixels, p.Width, p.Height, method);
  ToBilevelProperties(p);
  image.HasTransparentColor = false;
}

void Rotate(TBaseImage& image, std::string_view argument) {
  std::string arg(argument);
  const TImageProperties& p = image.Properties;
  const double wide = p.Width / Res(p.XResolution), high = p.Height / Res(p.YResolution);
  auto without = [&arg](char c) {
    std::string r;
    for (char ch : arg)
      if (ch != c) r += ch;
    return r;
  };
  if (arg.find('>') != std::string::npos) {
    int angle = StrToInt(without('>'));
    if (wide > high) RotateImage(image, angle);
  } else if (arg.find('<') != std::string::npos) {
    int angle = StrToInt(without('<'));
    if (high > wide) RotateImage(image, angle);
  } else {
    RotateImage(image, StrToInt(arg));
  }
}

}  // namespace

void RunTransformChain(TBaseImage& image, std::string_view word, std::string_view argument, const TCMSRecord& cms) {
  if (word == "flip") FlipImage(image);
  else if (word == "mirror") MirrorImage(image);
  else if (word == "resize") Resize(image, argument, cms);
  else if (word == "extend") Extend(image, argument, cms);
  else if (word == "threshold") Threshold(image, argument, cms);
  else if (word == "dither") Dither(image, argument, cms);
  else if (word == "rotate") Rotate(image, argument);
  else if (word == "colorspace") ConvertColorSpace(image, argument, cms);
}

void TransformImage(TBaseImage& image, std::string_view word, std::string_view argument, const TCMSRecord& cms) {
  if (image.GetFormatName() != "tif") {
    RunTransformChain(image, word, argument, cms);
    return;
  }
  const int count = image.GetPageCount();
  for (int page = 1; page <= count; ++page) {
    std::unique_ptr<TBaseImage> copy = image.GetPage(page);
    std::unique_ptr<TBaseImage> transformed;
    {
      MTIFFTransform worker(*copy, transformed, std::string(word), std::string(argument), cms);
      worker.WaitFor();
    }
    image.SetPage(*transformed, page);
  }
}

void TransformImageWord(TBaseImage& image, std::string_view word, const TCMSRecord& cms) {
  TransformImage(image, word, "", cms);
}

MTIFFTransform::MTIFFTransform(const TBaseImage& page, std::unique_ptr<TBaseImage>& slot, std::string options,
                               std::string value, const TCMSRecord& cms)
    : Options(std::move(options)), Value(std::move(value)), cms_(cms) {
  slot = std::make_unique<TBaseImage>();
  slot->Assign(page);
  Image = slot.get();
  thread_ = std::thread([this] { Execute(); });
}

MTIFFTransform::~MTIFFTransform() {
  if (thread_.joinable()) thread_.join();
}

void MTIFFTransform::Execute() {
  try {
    RunTransformChain(*Image, Options, Value, cms_);
  } catch (...) {
    failure_ = std::current_exception();
  }
}

void MTIFFTransform::WaitFor() {
  if (thread_.joinable()) thread_.join();
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace pdfraster

/*
 * Turns image files into image XObjects of a PDF and keeps them in the writer's image list.
 * FindOrAddImage returns a matching entry or creates one, reading only the file's header facts.
 * AddTransform and AddPageUse then record what is to happen to the pixels and which pages show the
 * image, so layout can work with the final size before any pixel is loaded. WriteXObject does the
 * pixel work in one go: load, transform, choose the compression, build masks and colour space,
 * encode, store and enter the name on the recorded pages. Its steps share Info, the XObject under
 * construction and a working copy of the options, which one step may change for the next.
 */
#include "pdf/compose/PDFImages_unit.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/compose/ImageEncoders_unit.h"
#include "pdf/compose/MatrixOperations_Unit.h"
#include "pdf/raster/ColorConversion_unit.h"
#include "pdf/raster/ImageFiles_unit.h"
#include "pdf/raster/ImageTransform.h"
#include "platform/text.h"

namespace pdfcompose {

using namespace pdfcore;
using namespace pdfraster;
namespace text = platform::text;

namespace {

// A value that comes out as 1 or less says nothing usable about the size on paper, so 72 stands
// in; this also keeps later divisions by a resolution away from 0.
int32_t Resolution(float value) {
  const int32_t r = RoundHalfEven(UsableResolution(value));
  return r <= 1 ? 72 : r;
}

// Groups the compression words by what the encoder can take. Plain covers zip, rle, lzw and words
// not listed: their samples keep depth, palette and colour key, and the filter is applied in
// WriteXObject.
enum class TCompressionClass { Plain, Jpg, Fax, Jbig2, Jpx };

// Expects a settled word. "auto", "image" and "jpeg" would all count as Plain, so
// ResolveImageCompression and TakeImageFacts have to run first.
TCompressionClass ClassOf(const std::string& word) {
  if (word == "jpg") return TCompressionClass::Jpg;
  if (word == "fax") return TCompressionClass::Fax;
  if (word == "jbig2" || word == "jbig2l") return TCompressionClass::Jbig2;
  if (word == "jpx") return TCompressionClass::Jpx;
  return TCompressionClass::Plain;
}


TPDFOwned<TPDFStream> NewStream(const TBytes& data) {
  auto s = MakePDFObject<TPDFStream>();
  s->SetStreamContentBytes(data);
  return s;
}

// The colour space an ICC profile's header names, as a component count;
// 0 when the header is too short or names another space.
int ProfileComponents(const TBytes& profile) {
  if (profile.size() < 20) return 0;
  // The field is four bytes wide and padded with a blank, hence "RGB ".
  const std::string sig(profile.begin() + 16, profile.begin() + 20);
  if (sig == "GRAY") return 1;
  if (sig == "RGB ") return 3;
  if (sig == "CMYK") return 4;
  return 0;
}

// 16-bit samples high byte first, as PDF keeps them.
void SwapSampleBytes(TBytes& pixels) {
  for (size_t i = 0; i + 1 < pixels.size(); i += 2) std::swap(pixels[i], pixels[i + 1]);
}

// Decides whether two requests can share one XObject. An option that influences the written image
// has to be compared here, or a second request would get the picture made for the first.
bool SameOptions(const TImgOptions& a, const TImgOptions& b) {
  return a.Interpolate == b.Interpolate && a.ColorSpace == b.ColorSpace && a.Compression == b.Compression &&
         a.HonorICC == b.HonorICC && a.RenderingIntent == b.RenderingIntent &&
         a.HonorTransparency == b.HonorTransparency && a.Page == b.Page && a.Quality == b.Quality;
}

// "jpeg" is "jpg"; "image" keeps the compression the file came with where
// a PDF filter has it, else takes the automatic choice (fax for bilevel).
void ResolveImageCompression(TBaseImage* image, std::string& compression) {
  TImageProperties& p = image->Properties;
  if (compression == "jpeg") compression = "jpg";
  if (compression == "image") {
    const std::string format = image->GetFormatName();
    if (format == "jpg")
      compression = "jpg";
    else if (format == "gif" || format == "bmp" || format == "png")
      compression = "zip";
    else if (format == "tif") {
      // Among the TIFF compressions the fax family and JPEG have a PDF counterpart; the others
      // become zip, which loses nothing.
      compression = "zip";
      if (p.Compression >= icCCITTG3 && p.Compression <= icCCITTRLEW) compression = "fax";
      if (p.Compression == icJPEG || p.Compression == icOJPEG) compression = "jpg";
    }
    // Reached with "image" still in place only for formats not named above. One bit per pixel,
    // such as 1 bit times 1 sample, becomes fax; the rest becomes "auto", which TakeImageFacts
    // replaces.
    if (compression == "image") compression = p.BitsPerSample * p.SamplesPerPixel == 1 ? "fax" : "auto";
  }
}

}  // namespace

// Kinds with alpha name their base space, because the alpha travels separately as a soft mask.
// Indexed images get an empty name: their space is an array that PrepareIndexedSamples builds.
std::string ColorSpaceName(uint8_t kind) {
  switch (kind) {
    case ikGray:
    case ikGrayAlpha: return "DeviceGray";
    case ikRGB:
    case ikRGBAlpha: return "DeviceRGB";
    case ikCMYK: return "DeviceCMYK";
    default: return {};
  }
}

// ---- the image object --------------------------------------------------------------------

TPDFImage::TPDFImage(TPDFWriter& writer, std::string_view optionText, const std::string& fileName)
    : Writer(&writer), FileName(fileName) {
  Name = writer.MakeResourceName(-1, "Im");
  FileKind = DetectImageFileType(fileName);
  // Must come before the header is read, since the options say which page of the file is meant.
  // Options count pages from 1 and the reader from 0: page 3 reads index 2, and both 0 and 1 read
  // the first.
  ParseImageOptions(optionText, Options);
  ReadImageInfo(fileName, std::max(Options.Page - 1, 0), Info);
  // A file without a header reader leaves the facts empty: it cannot be
  // laid out on a page, so it is not taken.
  if (Info.Width <= 0 || Info.Height <= 0)
    pdfbase::RaiseNamedError("not a readable image: " + fileName, "TPDFImage.Create");
}

// Brings the raster layer's blue-first pixels into PDF's red-first order and moves them into
// samples, which leaves the image's own buffer empty.
void TPDFImage::TakeRgbSamples(TBaseImage& image, const TImgOptions& options, TBytes& samples) {
  TImageProperties& p = image.Properties;
  const bool plain = ClassOf(options.Compression) == TCompressionClass::Plain;
  // The reduction from 16 to 8 bits below is to change the depth only, so it runs without colour
  // management.
  TCMSRecord noCms;
  noCms.UseColorManagement = false;
  if (p.BitsPerSample == 16) {
    if (plain) {
      // Blue, green, red with the low byte first: reversing each pixel's
      // six bytes gives red, green, blue high byte first.
      const size_t n = std::min(image.Pixels.size() / 6, size_t(p.Width) * size_t(p.Height));
      for (size_t i = 0; i < n; ++i) std::reverse(image.Pixels.begin() + 6 * i, image.Pixels.begin() + 6 * i + 6);
    } else {
      // The encoders of the other classes are fed 8-bit colour. Info has to follow, because
      // /BitsPerComponent is written from it.
      image.Pixels = RGB16ToRGB8(image.Pixels, p.Width, p.Height, noCms);
      SwapRedBlueBuffer(image.Pixels, p.Width, p.Height);
      Info.BitsPerSample = 8;
    }
  } else {
    SwapRedBlueBuffer(image.Pixels, p.Width, p.Height);
  }
  samples = std::move(image.Pixels);
}

// Stores the alpha plane as a gray image of the same size and hangs it on the XObject as /SMask.
// It does nothing when transparency is not wanted or for the bilevel compressions.
void TPDFImage::AddSoftMask(TBaseImage& image, const TImgOptions& options) {
  TImageProperties& p = image.Properties;
  const TCompressionClass cls = ClassOf(options.Compression);
  TPDFDictionary* dict = xobject_->Dictionary;
  if (!options.HonorTransparency || cls == TCompressionClass::Fax || cls == TCompressionClass::Jbig2) return;
  // One byte per pixel is needed: 100 by 50 takes 5000 bytes. A shorter or empty plane means that
  // no mask is written.
  if (image.Alpha.size() < size_t(p.Width) * size_t(p.Height)) return;
  auto s = NewStream(image.Alpha);
  // The mask is compressed without loss whatever the image itself uses, so lossy samples still get
  // exact edges.
  s->EncodeContent("FlateDecode");
  TPDFDictionary* d = s->Dictionary;
  d->SetName("Type", "XObject");
  d->SetName("Subtype", "Image");
  d->SetName("ColorSpace", "DeviceGray");
  d->SetInteger("Width", p.Width);
  d->SetInteger("Height", p.Height);
  d->SetInteger("BitsPerComponent", 8);
  SMaskStream = StoreNewObject(*Writer, std::move(s));
  dict->SetValue("SMask", PDFRef(SMaskStream->ObjNum));
}

// Writes a colour key mask, a lowest and a highest sample value for each component: one pair for
// gray or indexed samples, three for RGB. Pixels inside all the ranges are not painted.
void TPDFImage::AddMask(std::initializer_list<int> values) {
  TPDFDictionary* dict = xobject_->Dictionary;
  auto a = MakePDFObject<TPDFArray>();
  for (int v : values) a->Add(MakePDFObject<TPDFNumber>(v));
  dict->SetValue("Mask", std::move(a));
}

void TPDFImage::PrepareIndexedSamples(TBaseImage& image, TImgOptions& options, TBytes& samples) {
  TImageProperties& p = image.Properties;
  TPDFDictionary* dict = xobject_->Dictionary;
  const std::string& cs = options.ColorSpace;
  // A request for another colour space switches off transparency and profile in the working
  // options, so the steps after this one see it too.
  if (cs != "rgb" && cs != "default") options.HonorTransparency = options.HonorICC = false;
  const int bits = std::clamp<int>(p.BitsPerSample, 1, 8);
  // The table has one entry for each value a sample can take: 4 bits give 16 entries, 48 bytes and
  // a highest index of 15. Indices beyond a short palette thus still find a colour.
  const size_t entries = size_t(1) << bits;
  if (image.Palette.empty()) pdfbase::RaiseNamedError("failed to get Palette..", "PrepareSamples");
  TBytes lookup(entries * 3, 0);  // entries the table lacks stay black
  for (size_t i = 0; i < entries && i < image.Palette.size(); ++i) {
    const TPaletteEntry& e = image.Palette[i];
    lookup[3 * i] = e.Red;
    lookup[3 * i + 1] = e.Green;
    lookup[3 * i + 2] = e.Blue;
  }
  if (options.HonorTransparency) {
    // Transparency belongs to entries, not colours: one run of fully
    // transparent entries is the one range /Mask holds, anything else
    // (several runs, partial alpha) needs a soft mask.
    const TBytes alpha = PaletteEntryAlpha(image);
    int first = -1, last = -1;
    bool oneRun = true;
    // Alpha values 255, 0, 0, 255 form one run and give /Mask [1 2]. The values 0, 255, 0 have a
    // gap and 128 is partial; both clear oneRun and lead to the soft mask.
    for (size_t i = 0; i < alpha.size() && i < entries; ++i) {
      if (alpha[i] != 0 && alpha[i] != 255) oneRun = false;
      if (alpha[i] != 0) continue;
      if (last >= 0 && last != int(i) - 1) oneRun = false;
      if (first < 0) first = int(i);
      last = int(i);
    }
    if (!alpha.empty() && oneRun && first >= 0) {
      AddMask({first, last});
    } else if (!alpha.empty()) {
      // Turns the alpha of the entries into one value per pixel, the form in which AddSoftMask
      // expects it.
      image.Alpha = PaletteAlphaPlane(image);
      AddSoftMask(image, options);
    }
  }
  auto s = NewStream(lookup);
  s->EncodeContent("FlateDecode");
  PaletteStream = StoreNewObject(*Writer, std::move(s));
  auto space = MakePDFObject<TPDFArray>();
  space->Add(MakePDFObject<TPDFName>("Indexed"));
  space->Add(MakePDFObject<TPDFName>("DeviceRGB"));
  // The highest valid index, not the number of entries.
  space->Add(MakePDFObject<TPDFNumber>(int32_t(entries - 1)));
  space->Add(PDFRef(PaletteStream->ObjNum));
  dict->SetValue("ColorSpace", std::move(space));
  // Moved last, because the alpha plane above is still worked out from the pixels.
  samples = std::move(image.Pixels);
}

// Picks between the device colour space and the embedded profile for images that are not indexed.
// The profile is used only if it is wanted, the compression is not bilevel and its header names a
// space with as many components as the samples have.
void TPDFImage::SetSampleColourSpace(const TImgOptions& options) {
  const TCompressionClass cls = ClassOf(options.Compression);
  TPDFDictionary* dict = xobject_->Dictionary;
  const int n = Info.ColorKind == ikCMYK ? 4 : (Info.ColorKind == ikGray || Info.ColorKind == ikGrayAlpha) ? 1 : 3;
  // A profile of another colour space than the samples' (after a colour
  // space change) would make the image unreadable: the device space serves.
  if (cls == TCompressionClass::Fax || cls == TCompressionClass::Jbig2 || Info.ICCProfileLength < 1 ||
      !options.HonorICC || ProfileComponents(Info.ICCProfile) != n) {
    dict->SetName("ColorSpace", ColorSpaceName(Info.ColorKind));
    return;
  }
  // Takes the stated length, but no more bytes than are there.
  TBytes profile(Info.ICCProfile.begin(),
                 Info.ICCProfile.begin() + std::min<size_t>(Info.ICCProfile.size(), size_t(Info.ICCProfileLength)));
  auto s = NewStream(profile);
  s->EncodeContent("FlateDecode");
  // /N must agree with the components of both profile and samples; the check above has made sure
  // of that.
  s->Dictionary->SetInteger("N", n);
  ICCStream = StoreNewObject(*Writer, std::move(s));
  auto space = MakePDFObject<TPDFArray>();
  space->Add(MakePDFObject<TPDFName>("ICCBased"));
  space->Add(PDFRef(ICCStream->ObjNum));
  dict->SetValue("ColorSpace", std::move(space));
}

// Moves the pixels into samples in the order and depth the encoder expects, and writes masks and
// colour space to the dictionary on the way. It goes by Info.ColorKind, so TakeImageFacts and
// FitPixelsToCompression must have set that before.
void TPDFImage::PrepareSamples(TBaseImage& image, TImgOptions& options, TBytes& samples) {
  TImageProperties& p = image.Properties;
  const TCompressionClass cls = ClassOf(options.Compression);
  const bool plain = cls == TCompressionClass::Plain;
  const std::string& cs = options.ColorSpace;

  switch (Info.ColorKind) {
    case ikGray:
      if (cs != "gray" && cs != "default") options.HonorTransparency = options.HonorICC = false;
      // A colour key compares exact sample values, so it is used only where the samples stay
      // unchanged. For jpg and jpx, FitPixelsToCompression has already turned the key into an
      // alpha plane.
      if (image.HasTransparentColor && options.HonorTransparency && plain) {
        const auto [low, high] = KeySampleRange(image.TransparentColor, p.BitsPerSample);
        AddMask({low, high});
      }
      samples = std::move(image.Pixels);
      break;
    case ikRGB:
      if (cs != "rgb" && cs != "default") options.HonorICC = false;
      if (image.HasTransparentColor && options.HonorTransparency && plain) {
        // The key colour holds red in its lowest byte, then green, then blue: 0x00FF0000 is pure
        // blue. /Mask lists the ranges in the order of the components, red first.
        const auto [r0, r1] = KeySampleRange(image.TransparentColor, p.BitsPerSample);
        const auto [g0, g1] = KeySampleRange(image.TransparentColor >> 8, p.BitsPerSample);
        const auto [b0, b1] = KeySampleRange(image.TransparentColor >> 16, p.BitsPerSample);
        AddMask({r0, r1, g0, g1, b0, b1});
      }
      TakeRgbSamples(image, options, samples);
      break;
    case ikCMYK:
      if (cs != "cmyk" && cs != "default") options.HonorTransparency = options.HonorICC = false;
      // The raster layer keeps 16-bit CMYK low byte first.
      if (p.BitsPerSample == 16) SwapSampleBytes(image.Pixels);
      samples = std::move(image.Pixels);
      break;
    case ikIndexed:
      PrepareIndexedSamples(image, options, samples);
      break;
    case ikRGBAlpha:
      // The kind is RGB plus alpha, but the pixel buffer holds the colours alone; the alpha comes
      // from its own plane.
      AddSoftMask(image, options);
      TakeRgbSamples(image, options, samples);
      break;
    case ikGrayAlpha:
      if (cs != "gray" && cs != "default") options.HonorTransparency = options.HonorICC = false;
      AddSoftMask(image, options);
      samples = std::move(image.Pixels);
      break;
    default:
      pdfbase::RaiseNamedError("unsupported colour kind", "PrepareSamples");
  }

  // Gray of 2 to 7 bits is widened to 8 before JPEG 2000 encoding. This follows the switch because
  // it works on samples, and Info changes with it so that encoder and dictionary agree.
  if (cls == TCompressionClass::Jpx && Info.ColorKind == ikGray && Info.BitsPerSample >= 2 && Info.BitsPerSample <= 7) {
    samples = ExpandGrayTo8Bit(samples, p.Width, p.Height, Info.BitsPerSample);
    Info.BitsPerSample = 8;
  }

  // PrepareIndexedSamples has already written the /Indexed space, which a device space set here
  // would overwrite.
  if (Info.ColorKind == ikIndexed) return;
  SetSampleColourSpace(options);
}

// Enters the image under its resource name on each page noted by AddPageUse, so that content which
// paints this name finds it. It needs the object number and so runs after the XObject is stored.
// Setting the same name again only replaces the reference.
void TPDFImage::NameOnPages() {
  std::lock_guard<std::recursive_mutex> guard(Writer->Lock);
  const int count = Writer->GetPageCount();
  for (int page : Pages) {
    // A page that no longer exists is skipped (an index of 0 or less would
    // name the last page).
    if (page < 1 || page > count) continue;
    TPDFDictionary* xobjects = Writer->GetPageXObjects(page);
    if (!xobjects) {
      TPDFDictionary* resources = Writer->GetPageResources(page);
      if (!resources) {
        // A page may lack resources or their /XObject dictionary. Either one is created here, and
        // a page whose dictionary cannot be had is passed over.
        TPDFDictionary* pageDict = Writer->GetPage(page);
        if (!pageDict) continue;
        auto newResources = MakePDFObject<TPDFDictionary>();
        resources = newResources.get();
        pageDict->SetValue("Resources", std::move(newResources));
      }
      xobjects = StoreNewObject(*Writer, MakePDFObject<TPDFDictionary>());
      resources->SetValue("XObject", PDFRef(xobjects->ObjNum));
    }
    xobjects->SetValue(Name, PDFRef(Stream->ObjNum));
  }
}

// Replays the transforms in the order AddTransform recorded them; turning and then resizing gives
// another picture than the reverse.
void TPDFImage::ApplyTransforms(TBaseImage* image, TCMSRecord& cms) {
  TImageProperties& p = image->Properties;
  for (size_t i = 0; i < TransformNames.size() && i < TransformValues.size(); ++i) {
    // Has to be read before the transform, which may change the kind; afterwards a picture that
    // was gray all along could not be told from one just converted.
    const bool wasGray = p.ColorKind == ckGray || p.ColorKind == ckGrayAlpha;
    TransformImage(*image, TransformNames[i], TransformValues[i], cms);
    // A change to gray leaves 16-bit samples low byte first; the loaders
    // keep them high byte first, as PDF does.
    if (TransformNames[i] == "colorspace" && TransformValues[i] == "gray" && !wasGray && p.BitsPerSample == 16)
      SwapSampleBytes(image->Pixels);
  }
}

// Replaces the facts read from the header, or predicted by AddTransform, with those of the loaded
// and transformed pixels, and settles "auto" according to the kind of picture.
void TPDFImage::TakeImageFacts(TBaseImage* image, TImgOptions& options) {
  TImageProperties& p = image->Properties;
  std::string& compression = options.Compression;
  Info.Width = p.Width;
  Info.Height = p.Height;
  Info.XResolution = Resolution(p.XResolution);
  Info.YResolution = Resolution(p.YResolution);
  Info.BitsPerSample = p.BitsPerSample;
  Info.SamplesPerPixel = p.SamplesPerPixel;

  const bool bilevel = p.BitsPerSample == 1;
  // Acts on "auto" only, and then brings the matching quality along. A compression chosen by the
  // caller keeps the quality from the options.
  auto autoTo = [&](const std::string& word, int quality) {
    if (compression != "auto") return;
    compression = word;
    options.Quality = quality;
  };
  switch (p.ColorKind) {
    case ckPalette:
      Info.ColorKind = ikIndexed;
      // The compressions for palettes take no quality, so only the word is replaced.
      if (compression == "auto") compression = IndexedCompression;
      break;
    case ckGray:
    case ckGrayAlpha:
      Info.ColorKind = p.ColorKind == ckGray ? ikGray : ikGrayAlpha;
      if (bilevel)
        autoTo(MonoCompression, MonoQuality);
      else
        autoTo(ColorCompression, ColorQuality);
      break;
    case ckRGB:
      Info.ColorKind = ikRGB;
      autoTo(ColorCompression, ColorQuality);
      break;
    case ckRGBAlpha:
      Info.ColorKind = ikRGBAlpha;
      autoTo(ColorCompression, ColorQuality);
      break;
    case ckCMYK:
      Info.ColorKind = ikCMYK;
      autoTo(ColorCompression, ColorQuality);
      break;
    default:
      // No PDF colour space fits these samples: better no page than a
      // wrong picture.
      pdfbase::RaiseNamedError("unsupported colour kind", "WriteXObject");
  }
  // Taken after the transforms, so it is the profile that belongs to the pixels as they are now,
  // if they still have one.
  Info.ICCProfile = p.ICCProfile;
  Info.ICCProfileLength = p.ICCProfileLength;
}

// Converts pixels into a kind the chosen encoder can hold: bilevel for fax and JBIG2, gray or RGB
// for JPEG and JPEG 2000. Info is changed along with the pixels, since the later steps and the
// dictionary go by it.
void TPDFImage::FitPixelsToCompression(TBaseImage* image, const TImgOptions& options, TCMSRecord& cms) {
  TImageProperties& p = image->Properties;
  const TCompressionClass cls = ClassOf(options.Compression);
  if (cls == TCompressionClass::Fax || cls == TCompressionClass::Jbig2) {
    // Pictures that are already gray with one bit are left alone; everything else is reduced to
    // black and white by dithering.
    if (!(p.ColorKind == ckGray && p.BitsPerSample == 1)) TransformImage(*image, "dither", "", cms);
    Info.ColorKind = ikGray;
    Info.BitsPerSample = 1;
    Info.SamplesPerPixel = 1;
    Info.Width = p.Width;
    Info.Height = p.Height;
  } else if ((cls == TCompressionClass::Jpg || cls == TCompressionClass::Jpx) &&
             (p.ColorKind == ckGray || p.ColorKind == ckRGB) && image->HasTransparentColor && options.HonorTransparency) {
    // A colour key cannot survive lossy samples: the pixels of the key
    // colour become the soft mask first.
    TBytes alpha = KeyColourAlphaPlane(*image);
    if (!alpha.empty()) {
      image->Alpha = std::move(alpha);
      // The key has become alpha, so it is switched off and the kind changed to one with alpha;
      // PrepareSamples then writes a soft mask and no colour key.
      image->HasTransparentColor = false;
      p.ColorKind = p.ColorKind == ckGray ? ckGrayAlpha : ckRGBAlpha;
      Info.ColorKind = p.ColorKind == ckGrayAlpha ? ikGrayAlpha : ikRGBAlpha;
    }
  } else if ((cls == TCompressionClass::Jpg || cls == TCompressionClass::Jpx) && p.ColorKind == ckPalette) {
    // A palette cannot go into a JPEG: the colours themselves do, and the
    // entries' transparency goes with each pixel.
    TBytes alpha = options.HonorTransparency ? PaletteAlphaPlane(*image) : TBytes{};
    // The alpha has to be read before this call, because the pixels lose their palette indices
    // here.
    ExpandPaletteToRGB(*image);
    // Puts the expanded pixels into the blue-first order of other RGB images. TakeRgbSamples swaps
    // them back later; without this step red and blue would come out exchanged.
    SwapRedBlueBuffer(image->Pixels, p.Width, p.Height);
    Info.ColorKind = ikRGB;
    if (!alpha.empty()) {
      image->Alpha = std::move(alpha);
      p.ColorKind = ckRGBAlpha;
      Info.ColorKind = ikRGBAlpha;
    }
    Info.BitsPerSample = 8;
    Info.SamplesPerPixel = 3;
  }
}

void TPDFImage::EncodeSamples(TBytes& samples, TImgOptions& options, TBytes& data) {
  const std::string& compression = options.Compression;
  const TCompressionClass cls = ClassOf(compression);
  TPDFDictionary* dict = xobject_->Dictionary;
  switch (cls) {
    case TCompressionClass::Fax: {
      // WriteXObject has made 0 stand for black. The fax encoder is given the inverse, and as
      // /BlackIs1 is left out, a reader decodes black to 0 again, as DeviceGray expects.
      for (auto& b : samples) b = uint8_t(~b);
      EncodeCCITTG4(samples, options, Info, data);
      auto parms = MakePDFObject<TPDFDictionary>();
      // A negative K announces Group 4 data. Columns must be stated, since readers otherwise
      // assume 1728 pixels to a row.
      parms->SetInteger("K", -1);
      parms->SetInteger("Columns", Info.Width);
      parms->SetInteger("Rows", Info.Height);
      dict->SetValue("DecodeParms", std::move(parms));
      dict->SetName("ColorSpace", "DeviceGray");
      dict->SetName("Filter", "CCITTFaxDecode");
      break;
    }
    case TCompressionClass::Jbig2:
      // "jbig2" means lossy and "jbig2l" lossless; ClassOf puts both in one class, so they are
      // told apart here.
      options.JBIG2Mode = compression == "jbig2" ? "lossy" : "lossless";
      EncodeJBIG2WithTool(samples, options, Info, data);
      dict->SetName("Filter", "JBIG2Decode");
      break;
    case TCompressionClass::Jpg:
      // 75 counts as "not set". With a quality of 40 in the options, a ColorQuality of 75 leaves
      // 40 in force, while 90 overrides it.
      if (ColorQuality != 75) options.Quality = ColorQuality;
      EncodeJPEG(samples, options, Info, data);
      dict->SetName("Filter", "DCTDecode");
      break;
    case TCompressionClass::Jpx:
      if (ColorQuality != 75) options.Quality = ColorQuality;
      EncodeJPEG2000WithTool(samples, options, Info, data);
      dict->SetName("Filter", "JPXDecode");
      break;
    // Passed on unencoded; WriteXObject applies zip, rle or lzw once the bytes are in the stream.
    case TCompressionClass::Plain: data = std::move(samples); break;
  }
}

// Builds and stores the XObject. The order matters: transforms change kind and depth, these decide
// the compression, and the compression decides what form the pixels, masks and colour space take.
// The dictionary's size entries come last because the steps before may still change Info.
void TPDFImage::WriteXObject() {
  TPDFOwned<TPDFStream> building;
  try {
    std::unique_ptr<TBaseImage> image = LoadImageFromFile(FileName, Options.Page);
    if (!image || image->Pixels.empty()) pdfbase::RaiseNamedError("the image cannot be loaded", "WriteXObject");
    TImageProperties& p = image->Properties;
    // The steps below rewrite compression, quality and the honour flags. They work on a copy so
    // that Options stays as requested and FindOrAddImage still recognises a repeated request.
    TImgOptions options = Options;
    TCMSRecord cms;
    cms.UseColorManagement = UseColorManagement;

    // Inverts pictures in which 0 means white, so that the later steps can count on 0 being black;
    // the flag is turned over to match.
    if (p.Flags & pfMinIsWhite) {
      for (auto& b : image->Pixels) b = uint8_t(~b);
      p.Flags = uint16_t((p.Flags & ~pfMinIsWhite) | pfMinIsBlack);
    }

    building = MakePDFObject<TPDFXObject>();
    // Lent to the helper methods while the stream is under construction. Both ways out of this
    // method set it back to null.
    xobject_ = building.get();
    TPDFDictionary* dict = building->Dictionary;
    dict->SetName("Type", "XObject");
    dict->SetName("Subtype", "Image");
    if (!options.RenderingIntent.empty()) dict->SetName("Intent", options.RenderingIntent);
    if (options.Interpolate) dict->SetValue("Interpolate", MakePDFObject<TPDFBoolean>(true));

    ApplyTransforms(image.get(), cms);

    // A reference into the working options, so the test after encoding sees the word the steps in
    // between have settled on.
    std::string& compression = options.Compression;
    ResolveImageCompression(image.get(), compression);
    TakeImageFacts(image.get(), options);
    FitPixelsToCompression(image.get(), options, cms);

    TBytes samples;
    PrepareSamples(*image, options, samples);

    TBytes data;
    EncodeSamples(samples, options, data);
    image.reset();  // pixels and spill files go before the encoding copies

    building->SetStreamContentBytes(data);
    data = TBytes();
    // fax, jbig2, jpg and jpx have set their own /Filter by now. Any other word that is not one of
    // these three leaves the samples uncompressed.
    if (compression == "zip")
      building->EncodeContent("FlateDecode");
    else if (compression == "rle")
      building->EncodeContent("rl");
    else if (compression == "lzw")
      building->EncodeContent("lzw");
    dict->SetInteger("Width", Info.Width);
    dict->SetInteger("Height", Info.Height);
    dict->SetInteger("BitsPerComponent", Info.BitsPerSample);

    {
      std::lock_guard<std::recursive_mutex> guard(Writer->Lock);
      // Ownership passes to the writer here, and Stream remains as a lent pointer for NameOnPages.
      Stream = StoreNewObject(*Writer, std::move(building));
      xobject_ = nullptr;
    }
    NameOnPages();
  } catch (const std::exception& e) {
    xobject_ = nullptr;
    building.Reset();
    // Pages may already paint this image by name, so a failure aborts the whole output instead of
    // leaving the name without an object. The error goes on to the caller with the file name in
    // front.
    Writer->Abort();
    pdfbase::RaiseNamedError(FileName + ": " + e.what(), "WriteXObject");
  }
}

// ---- the writer's image list ------------------------------------------------------------

int FindOrAddImage(TPDFWriter& writer, const std::string& fileName, std::string_view optionText) {
  try {
    TImgOptions options;
    ParseImageOptions(optionText, options);
    for (size_t i = 0; i < writer.Images.size(); ++i) {
      auto* image = dynamic_cast<TPDFImage*>(writer.Images[i].get());
      // File names are paths: compared exactly.
      if (image && image->FileName == fileName && SameOptions(image->Options, options)) return int(i);
    }
    auto image = std::make_unique<TPDFImage>(writer, optionText, fileName);
    writer.Images.push_back(std::move(image));
    return int(writer.Images.size()) - 1;
  } catch (const std::exception&) {
    return -1;
  }
}

// Null for an index outside the list and for an entry of another class.
TPDFImage* GetImage(TPDFWriter& writer, int index) {
  if (index < 0 || size_t(index) >= writer.Images.size()) return nullptr;
  return dynamic_cast<TPDFImage*>(writer.Images[size_t(index)].get());
}

// Each page is noted once, however often the image is drawn there.
void AddPageUse(TPDFImage& image, int pageNumber) {
  if (!pdfbase::IntegerArrayContains(image.Pages, pageNumber)) image.Pages.push_back(pageNumber);
}

namespace {

// Digits and minus signs make a number (a malformed one raises); any other
// text counts as 0.
int32_t TransformNumber(const std::string& s) {
  // So "1.5" gives 0, which the resize check then rejects as a size, while "1-5" passes this test
  // and raises below.
  if (s.empty() || s.find_first_not_of("0123456789-") != std::string::npos) return 0;
  const auto v = text::TryStrToInt(s);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) pdfbase::RaiseNamedError("'" + s + "' is not a valid integer value", "AddTransform");
  return int32_t(*v);
}

// Splits "A x B rest": A before the first "x", B up to the next blank.
void SplitPair(const std::string& value, std::string& first, std::string& second, std::string& rest) {
  // The value must contain an "x". "800x600 300x300" splits into 800, 600 and "300x300"; "800x"
  // leaves the second part empty and "x600" the first, which resize takes as "work this side out".
  const size_t x = value.find('x');
  first = text::Trim(value.substr(0, x));
  const size_t blank = value.find(' ', x + 1);
  second = text::Trim(value.substr(x + 1, blank == std::string::npos ? std::string::npos : blank - x - 1));
  rest = blank == std::string::npos ? std::string() : text::Trim(value.substr(blank));
}

[[noreturn]] void InvalidTransform(const std::string& message) {
  throw EPDFInvalidValue("AddTransform " + message);
}

}  // namespace

// Records a transform for WriteXObject and updates Info to the size it will lead to, without
// loading pixels. Name and value are trimmed and put in lower case first, and an unknown name is
// ignored.
void AddTransform(TPDFImage& image, std::string_view nameText, std::string_view valueText) {
  const std::string name = text::LowerCase(text::Trim(nameText));
  const std::string value = text::LowerCase(text::Trim(valueText));
  TImageInfo& info = image.Info;
  // The two lists run in parallel and are read by the same index, so they must grow together.
  auto record = [&]() {
    image.TransformNames.push_back(name);
    image.TransformValues.push_back(value);
  };
  // A quarter turn exchanges the resolutions too, otherwise an image with unequal ones would
  // change its size on paper.
  auto swap = [&]() {
    std::swap(info.Width, info.Height);
    std::swap(info.XResolution, info.YResolution);
  };
  if (name == "colorspace" || name == "flip" || name == "mirror" || name == "dither") {
    record();
  } else if (name == "rotate") {
    if (value == "0") return;
    if (value == "90" || value == "-90") {
      swap();
      record();
    } else if (value == "90>" || value == "-90>" || value == "90<" || value == "-90<") {
      const double xr = info.XResolution > 0 ? info.XResolution : 72, yr = info.YResolution > 0 ? info.YResolution : 72;
      const double wide = info.Width / xr, tall = info.Height / yr;
      // ">" turns only pictures wider than tall, "<" only taller ones, judged by size on paper:
      // 1200 by 1000 pixels at 300 by 200 dpi is 4 by 5 inches, hence tall. A picture with equal
      // sides is not turned.
      const bool wanted = value.back() == '>' ? wide > tall : tall > wide;
      if (!wanted) return;
      swap();
      record();
    } else {
      // Other angles are recorded but leave the predicted size alone; TakeImageFacts reads the
      // real one after loading.
      record();
    }
  } else if (name == "resize") {
    // A value without "x", or with neither side given, is ignored rather than refused.
    if (value.find('x') == std::string::npos) return;
    std::string wText, hText, rest;
    SplitPair(value, wText, hText, rest);
    if (wText.empty() && hText.empty()) return;
    const int32_t w = TransformNumber(wText), h = TransformNumber(hText);
    // A side that is given must be a positive number; a side left empty is worked out below
    // instead.
    if ((!wText.empty() && w <= 0) || (!hText.empty() && h <= 0)) InvalidTransform("invalid size " + value);
    if ((wText.empty() || hText.empty()) && (info.Width <= 0 || info.Height <= 0))
      InvalidTransform("image without a size");
    // The missing side follows the pixel proportions: "400x" on an 800 by 600 image gives 600 /
    // 800 * 400 = 300.
    const int32_t newW = wText.empty() ? RoundHalfEven(double(info.Width) / info.Height * h) : w;
    const int32_t newH = hText.empty() ? RoundHalfEven(double(info.Height) / info.Width * w) : h;
    int32_t xr = 0, yr = 0;
    bool resolution = false;
    if (rest.find('x') != std::string::npos) {
      std::string xrText, yrText, tail;
      SplitPair(rest, xrText, yrText, tail);
      // A new resolution counts only if both halves are given; with one half missing it is ignored
      // and the image keeps its own.
      if (!xrText.empty() && !yrText.empty()) {
        xr = TransformNumber(xrText);
        yr = TransformNumber(yrText);
        if (xr <= 0 || yr <= 0 || info.XResolution <= 0 || info.YResolution <= 0)
          InvalidTransform("invalid resolution " + value);
        resolution = true;
      }
    }
    int32_t width = newW, height = newH;
    if (resolution) {
      if (wText.empty()) width = RoundHalfEven(double(newW) * xr / yr * info.XResolution / info.YResolution);
      if (hText.empty()) height = RoundHalfEven(double(newH) * yr / xr * info.YResolution / info.XResolution);
    }
    info.Width = width;
    info.Height = height;
    if (resolution) {
      info.XResolution = xr;
      info.YResolution = yr;
    }
    // Reached only after all checks have passed. The checks come before the first change to Info,
    // so a refused transform leaves the image as it was.
    record();
  }
}

}  // namespace pdfcompose

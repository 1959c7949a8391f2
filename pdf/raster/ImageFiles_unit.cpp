/*
 * Loads, saves and encodes image files by choosing among the image classes and outside tools.
 * Loading picks a class by the detected file kind; saving turns a compression word into a TIFF
 * number, fills page numbers into the file name and copies the picture into a writer of the wanted
 * kind. The two tool encoders write the pixels to a temporary TIFF file, run the tool on it and
 * read its output back. Option text is parsed separately into the TImgOptions that those encoders
 * read.
 */
#include "pdf/raster/ImageFiles_unit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/raster/BMPImage_unit.h"
#include "pdf/raster/Dithering_unit.h"
#include "pdf/raster/GIFImage_unit.h"
#include "pdf/raster/ImageGeometry_unit.h"
#include "pdf/raster/ImageTools_unit.h"
#include "pdf/raster/ImageTransform.h"
#include "pdf/raster/JPGImage_unit.h"
#include "pdf/raster/PCXImage_unit.h"
#include "pdf/raster/PNGImage_unit.h"
#include "pdf/raster/TIFFImage_unit.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace pdfraster {

namespace {

std::string Lower(std::string_view s) { return platform::text::LowerCase(platform::text::Trim(s)); }

// Values outside 32 bits raise the same error as text that is no number, so the cast below cannot
// cut digits off.
int StrToIntOrRaise(const std::string& value) {
  auto v = platform::text::TryStrToInt(value);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) pdfbase::RaiseError("'" + value + "' is not a valid integer value");
  return int(*v);
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since it would be found at every
// position.
std::string Replace(std::string s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// A fresh image of the class that writes kind, carrying the colour settings.
std::unique_ptr<TBaseImage> NewWriter(const std::string& kind, const TCMSRecord& cms) {
  // Returns null for a kind without a writer, which SaveImageToFile uses as its test. TIFF is not
  // in the list because it is handled before this is called.
  if (kind == "png") {
    auto i = std::make_unique<TPNGImage>();
    i->Cms = cms;
    return i;
  }
  if (kind == "bmp") {
    auto i = std::make_unique<TBMPImage>();
    i->Cms = cms;
    return i;
  }
  if (kind == "gif") {
    auto i = std::make_unique<TGIFImage>();
    i->Cms = cms;
    return i;
  }
  if (kind == "pcx") {
    auto i = std::make_unique<TPCXImage>();
    i->Cms = cms;
    return i;
  }
  if (kind == "jpg") return std::make_unique<TJPGImage>();
  return nullptr;
}

TBytes ReadWholeFile(const std::string& name) {
  TMemoryStream m;
  m.LoadFromFile(name);
  return TBytes(m.Memory(), m.Memory() + m.Size());
}

}  // namespace

// Resets the options to their defaults except the rendering intent, which survives unless the text
// names a known one. Parts are split at blanks, commas and semicolons:
// "page=2,quality=80;compress=G4" gives Page 2, Quality 80 and Compression "fax". Unknown names
// and words are skipped, but a page or quality that is no integer raises an error. Blanks around
// "=" break a part up, so "page = 2" sets nothing.
void ParseImageOptions(std::string_view text, TImgOptions& o) {
  std::string keepIntent = o.RenderingIntent;
  o = TImgOptions{};
  o.RenderingIntent = keepIntent;
  std::string t = platform::text::Trim(text);
  for (char& c : t)
    if (c == ',' || c == ';') c = ' ';
  size_t pos = 0;
  while (pos < t.size()) {
    size_t end = t.find(' ', pos);
    if (end == std::string::npos) end = t.size();
    std::string part = t.substr(pos, end - pos);
    // For the last part this moves past the end of the text, which ends the loop.
    pos = end + 1;
    size_t eq = part.find('=');
    if (part.empty() || eq == std::string::npos) continue;
    std::string name = Lower(part.substr(0, eq)), value = Lower(part.substr(eq + 1));
    // Any word but "true" and "false" leaves the default in place.
    auto flag = [&](bool& field) {
      if (value == "true") field = true;
      else if (value == "false") field = false;
    };
    if (name == "interpolate") flag(o.Interpolate);
    else if (name == "honoriccprofile" || name == "honoricc") flag(o.HonorICC);
    else if (name == "honortransparency" || name == "transparency" || name == "transparent") flag(o.HonorTransparency);
    else if (name == "page") o.Page = StrToIntOrRaise(value);
    else if (name == "quality") o.Quality = StrToIntOrRaise(value);
    else if (name == "compression" || name == "compress") {
      if (value == "none" || value == "image" || value == "jpg" || value == "jpeg" || value == "rle" ||
          value == "lzw" || value == "auto")
        o.Compression = value;
      else if (value == "zip" || value == "flate") o.Compression = "zip";
      else if (value == "fax" || value == "ccitt" || value == "g4" || value == "g3") o.Compression = "fax";
      else if (value == "jb2" || value == "jbig2") o.Compression = "jbig2";
      else if (value == "jpx" || value == "jpeg2000" || value == "jpeg2k") o.Compression = "jpx";
    } else if (name == "colorspace") {
      if (value == "rgb" || value == "cmyk" || value == "gray") o.ColorSpace = value;
    } else if (name == "renderingintent") {
      if (value == "absolutecolorimetric") o.RenderingIntent = "AbsoluteColorimetric";
      else if (value == "relativecolorimetric") o.RenderingIntent = "RelativeColorimetric";
      else if (value == "saturation") o.RenderingIntent = "Saturation";
      else if (value == "perceptual") o.RenderingIntent = "Perceptual";
    }
  }
}

// The page counts from 1 and matters for TIFF alone; the other kinds load without it. Kinds
// without a class here, such as "mdi" or an unknown extension, raise an error.
std::unique_ptr<TBaseImage> LoadImageFromFile(const std::string& fileName, int page) {
  std::string kind = DetectImageFileType(fileName);
  std::unique_ptr<TBaseImage> image;
  if (kind == "png") image = std::make_unique<TPNGImage>();
  else if (kind == "bmp" || kind == "emf") image = std::make_unique<TBMPImage>();
  else if (kind == "jpg") image = std::make_unique<TJPGImage>();
  else if (kind == "gif") image = std::make_unique<TGIFImage>();
  else if (kind == "tif") {
    image = std::make_unique<TTIFFImage>();
    // LoadFromFilePage counts from 0, so page 1 becomes 0.
    image->LoadFromFilePage(fileName, page - 1);
    return image;
  } else {
    pdfbase::RaiseNamedError("Unknown image file type!", "LoadImageFromFile");
  }
  image->LoadFromFile(fileName);
  // A photo is shown as its camera stood. Only pictures loaded from their
  // own file turn: JPEG data inside a PDF is drawn as stored.
  if (kind == "jpg") ApplyExifOrientation(*image);
  return image;
}

// Tells ahead of loading whether the file's form can be read. TIFF and BMP need a closer look than
// their kind; for png, jpg, gif and emf the kind is enough.
bool ReadsImageFile(const std::string& fileName) {
  const std::string kind = DetectImageFileType(fileName);
  if (kind == "tif") return TIFFFormIsRead(fileName);
  if (kind == "bmp") {
    // The header of the largest kind, behind the file header.
    uint8_t head[14 + 124] = {};
    int64_t got = 0;
    try {
      TFileStream file(fileName, TFileStream::fmOpenRead);
      got = file.Read(head, sizeof head);
    } catch (const std::exception&) {
      return true;  // the reading says why
    }
    // A shorter file is fine at this point: the count passed along says how many bytes of the
    // zero-filled header were really read.
    return BitmapFormIsRead(head, uint64_t(std::max<int64_t>(got, 0)));
  }
  return kind == "png" || kind == "jpg" || kind == "gif" || kind == "emf";
}

// The results are values of the TIFF Compression tag: 1 none, 2 to 4 the CCITT fax codings, 5 LZW,
// 7 JPEG, 8 and 32946 Deflate, 32773 PackBits. "auto" follows the image's present compression,
// with Deflate sources mapped to LZW. A word not listed gives 1.
uint16_t TIFFCompressionFromWord(std::string_view word, const TBaseImage& image) {
  std::string w = Lower(word);
  if (w == "auto") {
    switch (image.Properties.Compression) {
      case icNone: return 1;
      case icPackBits: return 32773;
      case icLZW: case icDeflate: return 5;
      case icCCITTG3: case icCCITTG3_2D: return 3;
      case icCCITTRLE: case icCCITTRLEW: return 2;
      case icCCITTG4: return 4;
      case icJPEG: case icOJPEG: return 7;
      default: return 1;
    }
  }
  if (w == "lzw" || w == "default") return 5;
  if (w == "ccittrle" || w == "faxrle") return 2;
  if (w == "g3" || w == "faxg3" || w == "g32d" || w == "faxg32d") return 3;
  if (w == "g4" || w == "faxg4") return 4;
  if (w == "zip" || w == "adobe_deflate") return 8;
  if (w == "deflate") return 32946;
  if (w == "jpg") return 7;
  if (w == "packbits") return 32773;
  return 1;
}

// There are three routes: "default" saves through the image's own class, "tif" through TTIFFImage
// or the image itself, and other kinds through NewWriter. A number pattern in the name is filled
// with the page number, or with 1 when a single file is written, so "p%02d.png" becomes "p01.png".
void SaveImageToFile(TBaseImage& image, const std::string& fileName, std::string_view outputKind,
                     std::string_view compression, const TCMSRecord& cms) {
  std::string kind = Lower(outputKind);
  if (kind == "tiff") kind = "tif";
  if (kind == "jpeg") kind = "jpg";
  uint16_t f = TIFFCompressionFromWord(compression, image);
  // The CCITT codings store one bit per pixel, so the TIFF routes dither the picture before saving
  // with them.
  const bool bilevel = f == 2 || f == 3 || f == 4;
  const bool multi = image.GetFormatName() == "tif" && image.GetPageCount() > 1;
  const bool pattern = HasNumberPattern(fileName);
  auto dither = [&](TBaseImage& target) { TransformImage(target, DitherStep(dmSierra), cms); };

  if (kind == "default") {
    // The dithering changes the caller's image itself, as it does for a multi-page TIFF saved to
    // one file. A single-page TIFF is dithered in a copy.
    if (bilevel) dither(image);
    image.SaveToFile(ApplyNumberPattern(fileName, 1), f);
    return;
  }
  if (kind == "tif") {
    if (f == 7) f = 5;  // TIFF output is never JPEG-compressed
    if (multi && pattern) {
      for (int i = 1; i <= image.GetPageCount(); ++i) {
        TTIFFImage page;
        // GetPage counts from 1. The page it returns lives until the end of this statement, long
        // enough for Assign to take it over.
        page.Assign(*image.GetPage(i));
        if (bilevel) dither(page);
        page.SaveToFile(ApplyNumberPattern(fileName, i), f);
      }
    } else if (multi) {
      if (bilevel) dither(image);
      image.SaveToFile(ApplyNumberPattern(fileName, 1), f);
    } else {
      TTIFFImage copy;
      copy.Assign(image);
      if (bilevel || f == 32773) dither(copy);
      copy.SaveToFile(ApplyNumberPattern(fileName, 1), f);
    }
    return;
  }
  // The writer made here is thrown away at once; it serves to reject an unknown kind before any
  // file is written.
  if (!NewWriter(kind, cms)) pdfbase::RaiseNamedError("Unknown output kind \"" + kind + "\".", "SaveImageToFile");
  if (multi) {
    // Each page needs a name of its own; one name would keep only the last.
    if (!pattern)
      pdfbase::RaiseNamedError("A multi-page image needs a number pattern in the name " + fileName + " to be saved as " + kind + ".",
                               "SaveImageToFile");
    for (int i = 1; i <= image.GetPageCount(); ++i) {
      std::unique_ptr<TBaseImage> page = image.GetPage(i);
      // A nonzero quality set on the whole image has to be handed on, since the writer sees only
      // the single page.
      if (kind == "jpg" && image.Properties.Quality != 0) page->Properties.Quality = image.Properties.Quality;
      auto writer = NewWriter(kind, cms);
      writer->Assign(*page);
      // Frees the page before encoding, so that it and the writer's copy are not both held during
      // the save.
      page.reset();
      writer->SaveToFile(ApplyNumberPattern(fileName, i), f);
    }
    return;
  }
  auto writer = NewWriter(kind, cms);
  writer->Assign(image);
  writer->SaveToFile(ApplyNumberPattern(fileName, 1), f);
}

// Accepts "%d" and the padded forms "%01d" to "%09d", the same set that ApplyNumberPattern fills
// in. The two must stay in step, or SaveImageToFile could accept a name in which the pages get no
// numbers.
bool HasNumberPattern(std::string_view name) {
  if (name.find("%d") != std::string_view::npos) return true;
  for (char n = '1'; n <= '9'; ++n)
    if (name.find(std::string("%0") + n + "d") != std::string_view::npos) return true;
  return false;
}

// A negative count gives no zeros; it arises when the number has more digits than the pattern asks
// for.
std::string ZeroText(int count) { return count > 0 ? std::string(size_t(count), '0') : std::string(); }

// The width is a minimum: with "%03d", 12 becomes "012" and 1234 stays "1234". Each occurrence in
// the name is replaced.
std::string ApplyNumberPattern(std::string_view name, int64_t number) {
  std::string digits = std::to_string(number);
  std::string s = Replace(std::string(name), "%d", digits);
  s = Replace(std::move(s), "%01d", digits);
  for (int n = 2; n <= 9; ++n) {
    std::string padded = ZeroText(n - int(digits.size())) + digits;
    s = Replace(std::move(s), "%0" + std::to_string(n) + "d", padded);
  }
  return s;
}

// ---- outside encoders ------------------------------------------------------------------

namespace {

// The output must be the path that argv tells the tool to write, as the result is read back from
// there.
TBytes RunEncoder(const std::vector<std::string>& argv, const std::string& output, const char* where) {
  RunImageTool(argv, output, where);
  return ReadWholeFile(output);
}

}  // namespace

void EncodeJBIG2WithTool(const TBytes& pixels, const TImgOptions& options, const TImageInfo& info, TBytes& data) {
  TToolWorkFiles files(".tmp", ".tmp");
  {
    TTIFFImage img;
    TImageProperties& p = img.Properties;
    p.Width = info.Width, p.Height = info.Height;
    p.XResolution = float(info.XResolution), p.YResolution = float(info.YResolution);
    p.ColorKind = ckGray, p.BitsPerSample = 1, p.SamplesPerPixel = 1, p.BitsPerPixel = 1;
    p.Flags = pfMinIsWhite;  // set bits black, as the tool reads them
    // Checks the size before it is used to compute the length of the pixel buffer.
    CheckImageSize("EncodeJBIG2WithTool", p.Width, p.Height);
    img.Pixels = InvertBytes(pixels);
    // Makes the buffer fit the rows exactly. It follows the inversion so that bytes added for
    // short input are 0, which means white under pfMinIsWhite.
    img.Pixels.resize(img.BytesPerLine() * size_t(p.Height), 0);
    img.SaveToFile(files.Input, 5);
  }
  std::vector<std::string> argv{EnsureImageTool(kBilevelToolName), "x", "-tiff", files.Input, "-stream",
                                files.Output};
  // The tool is given a quality between 0 and 10 only; with other values the switch is left out
  // and the tool's own setting applies.
  if (options.Quality >= 0 && options.Quality <= 10) argv.insert(argv.end(), {"-quality", std::to_string(options.Quality)});
  if (options.JBIG2Mode == "lossy") argv.insert(argv.end(), {"-lossy", "1", "-symbols", "1"});
  else if (options.JBIG2Mode == "lossless") argv.insert(argv.end(), {"-lossy", "0"});
  data = RunEncoder(argv, files.Output, "EncodeJBIG2WithTool");
}

void EncodeJPEG2000WithTool(const TBytes& pixels, const TImgOptions& options, const TImageInfo& info, TBytes& data) {
  // A quality outside 1 to 100 falls back to 57 rather than raising an error.
  int quality = options.Quality >= 1 && options.Quality <= 100 ? options.Quality : 57;
  TToolWorkFiles files(".tif", ".jpf");
  {
    TTIFFImage img;
    TImageProperties& p = img.Properties;
    p.Width = info.Width, p.Height = info.Height;
    p.XResolution = float(info.XResolution), p.YResolution = float(info.YResolution);
    p.BitsPerSample = info.BitsPerSample, p.SamplesPerPixel = info.SamplesPerPixel;
    p.BitsPerPixel = uint8_t(info.BitsPerSample * info.SamplesPerPixel);
    CheckImageSize("EncodeJPEG2000WithTool", p.Width, p.Height);
    img.Pixels = pixels;
    // Short input is filled with zeros before the bilevel inversion below, so the added gray
    // pixels are black at every depth.
    img.Pixels.resize(img.BytesPerLine() * size_t(p.Height), 0);
    switch (info.ColorKind) {
      case ikGray:
      case ikGrayAlpha:
        p.Flags = pfMinIsBlack;
        p.ColorKind = ckGray;
        // Inverted bilevel rows hold set bits black: the file must say so,
        // or the picture would be encoded as its negative.
        if (p.BitsPerSample == 1) {
          img.Pixels = InvertBytes(img.Pixels);
          p.Flags = pfMinIsWhite;
        }
        break;
      case ikRGB:
      case ikRGBAlpha:
        p.ColorKind = ckRGB;
        // The image classes hold 8-bit ckRGB pixels blue first, so red and blue change places
        // before the file is written.
        if (p.BitsPerSample == 8) SwapRedBlueBuffer(img.Pixels, p.Width, p.Height);
        break;
      case ikCMYK: p.ColorKind = ckCMYK; break;
      default: RaiseRasterError("EncodeJPEG2000WithTool", "The image's colour kind cannot be encoded");
    }
    img.SaveToFile(files.Input, 5);
  }
  // The block above has ended, so the input file is written and the image freed by the time the
  // tool runs.
  std::vector<std::string> argv{EnsureImageTool(kWaveletToolName), "c", "-Qual", std::to_string(quality),
                                "-i", files.Input, "-o", files.Output};
  data = RunEncoder(argv, files.Output, "EncodeJPEG2000WithTool");
}

}  // namespace pdfraster

/*
 * Converts one image file into another, driven by a command line. The options are first gathered
 * as mostly lower-cased words in a settings structure, through a table whose entries write
 * straight into it. The image is then loaded, through a temporary TIFF where its format needs one,
 * and passes in fixed order through rotation, sizing, colour change and TIFF flags before it is
 * saved. An exception in any of these steps ends the command with its message on standard output
 * and the code -1.
 */
#include "pdf/tool/ImageCommands_unit.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/raster/ImageFiles_unit.h"
#include "pdf/raster/ImageTransform.h"
#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/ImageTool_unit.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace pdftool {

using platform::text::LowerCase;
using platform::text::Trim;

pdfraster::TCMSRecord ImageCommandCms() {
  pdfraster::TCMSRecord cms;
  cms.UseColorManagement = false;
  return cms;
}

// The folder is joined without adding a separator, so GetCurrentFolder must end with one. A name
// with any path part, even a relative one, is returned as it is.
std::string CompleteFileName(const std::string& name) {
  if (name.empty() || !platform::fs::ExtractFilePath(name).empty()) return name;
  return pdfbase::GetCurrentFolder() + name;
}

// Cuts at the last opening bracket, so "scan.tif(2)" gives "scan.tif", while "scan(2).tif" stays
// whole because it does not end with a bracket.
std::string WithoutPageSelection(const std::string& input) {
  if (input.empty() || input[0] == '-' || input.back() != ')') return input;
  const size_t open = input.rfind('(');
  return open == std::string::npos ? input : input.substr(0, open);
}

// An argument beginning with "-" is an option, not a name; the empty result makes the caller
// derive the output name from the input.
std::string ImageOutputArgument(const TCommandLine& args) {
  if (args.WideArgCount() < 3) return {};
  std::string output = Trim(args.WideArgStr(3));
  return !output.empty() && output[0] == '-' ? std::string() : output;
}

// The table's entries keep references into the settings, so these must outlive the table.
TOptionTable ConversionOptions(TConversionSettings& s) {
  // The values are words, taken lower-cased (and most trimmed); they are not
  // read through the ANSI code page.
  auto word = [](TWords words, std::string& target) {
    return Valued(words, TValueForm::Text, [&target](const std::string& value) { target = LowerCase(Trim(value)); });
  };
  auto lowered = [](TWords words, std::string& target) {
    return Valued(words, TValueForm::Text, [&target](const std::string& value) { target = LowerCase(value); });
  };
  TOptionTable table;
  table.Add(Flag({"-scale"}, s.Scale))
      .Add(Flag({"-proportional"}, s.Proportional))
      .Add(Flag({"-larger"}, s.Larger))
      .Add(word({"-of"}, s.OutputKind).Named("KIND"))
      .Add(word({"-oc"}, s.Compression).Named("COMPRESSION"))
      .Add(word({"-fo"}, s.FillOrder).Named("lsb2msb|msb2lsb"))
      .Add(word({"-minis"}, s.Photometric).Named("white|black"))
      .Add(word({"-w"}, s.WidthText).Named("PIXELS"))
      .Add(word({"-h"}, s.HeightText).Named("PIXELS"))
      .Add(word({"-xres"}, s.XResText).Named("DPI"))
      .Add(word({"-yres"}, s.YResText).Named("DPI"))
      .Add(word({"-dithermethod"}, s.DitherMethod).Named("METHOD"))
      .Add(Valued({"-al"}, TValueForm::Integer,
                  [&s](const std::string& value) { s.Alignment = IntegerValue(Trim(value), 2); })
               .Named("0-8"))
      .Add(word({"-color", "-colors"}, s.ColorWord).Named("COLOR"))
      .Add(lowered({"-qual"}, s.QualityText).Named("1-100"))
      .Add(lowered({"-rotate"}, s.RotationText).Named("DEGREES"))
      // Accepted without effect; a value that is no number fails the command.
      .Add(StrictInteger({"-threads"}, [](int32_t) {}));
  return table;
}

namespace {

void WriteLine(const std::string& text) {
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// A resolution the image states, where 0 (unknown) counts as 72.
double ImageResolution(float value) { return value > 0 && std::isfinite(value) ? value : 72.0; }

// The size argument of the resize or extend transform, and whether "-scale"
// with "-larger" turns a resize into an extend.
void ApplySize(pdfraster::TBaseImage& image, const TConversionSettings& s, const pdfraster::TCMSRecord& cms) {
  // A side that was not given stays empty in the argument: a width of 800 alone gives "800x", and
  // the transform gets no derived height.
  std::string argument = s.WidthText + "x" + s.HeightText;
  if (!s.XResText.empty() || !s.YResText.empty()) argument += " " + s.XResText + "x" + s.YResText;
  const auto& p = image.Properties;
  const double xres = ImageResolution(p.XResolution), yres = ImageResolution(p.YResolution);
  const double W = double(IntegerValue(s.WidthText, 0));
  double H = double(IntegerValue(s.HeightText, 0));
  // A resolution of 0 (or below) counts as 72, as it does for the image.
  const double XR = ImageResolution(float(IntegerValue(s.XResText, int32_t(std::nearbyint(xres)))));
  const double YR = ImageResolution(float(IntegerValue(s.YResText, int32_t(std::nearbyint(yres)))));
  // Keeps the printed shape: 1000 by 500 pixels at 200 by 100 dpi, with a width of 400 and a
  // target of 100 by 100 dpi, gives 500 / 1000 * 400 * 2 * 1 = 400.
  if (H == 0) {
    const double derived = double(p.Height) / double(p.Width) * W * (xres / yres) * (YR / XR);
    // Only the "-larger" test uses the derived height; a size that cannot be
    // derived is a failure, not an integer cast of infinity.
    if (!std::isfinite(derived) || std::fabs(derived) > 2e9)
      pdfbase::RaiseNamedError("The height cannot be derived from the image's size and resolution.", "f0");
    H = std::nearbyint(derived);
  }
  bool scale = s.Scale;
  // Both sides must be strictly smaller than the target for the extend; an image of 800 by 600
  // with a target of 1000 by 600 is still resized.
  if (scale && s.Larger && p.Width < W && p.Height < H) scale = false;
  const std::string align = std::to_string(s.Alignment);
  if (scale) {
    if (s.Proportional) argument += " proportional align=" + align;
    pdfraster::TransformImage(image, "resize", argument, cms);
  } else {
    pdfraster::TransformImage(image, "extend", argument + " align=" + align, cms);
  }
}

// The colour word, unless the image already is what it asks for.
void ApplyColorWord(pdfraster::TBaseImage& image, const TConversionSettings& s, const pdfraster::TCMSRecord& cms) {
  using namespace pdfraster;
  // Read after rotation and sizing, so the tests below see the image as those steps left it.
  const uint32_t kind = image.Properties.ColorKind;
  const int bits = image.Properties.BitsPerSample;
  const std::string& word = s.ColorWord;
  if (word.empty()) return;
  if (word == "dither" && kind == ckGray && bits == 1) return;
  // An alpha channel does not count as a difference, so an 8-bit RGB image with alpha is left as
  // it is and keeps it.
  if (word == "rgb8" && (kind == ckRGB || kind == ckRGBAlpha) && bits == 8) return;
  if (word == "gray8" && (kind == ckGray || kind == ckGrayAlpha) && bits == 8) return;
  if (word == "cmyk8" && kind == ckCMYK && bits == 8) return;
  if (word == "dither") TransformImage(image, "dither", s.DitherMethod, cms);
  else TransformImage(image, "colorspace", word, cms);
}

void SetTIFFFlags(pdfraster::TBaseImage& page, const TConversionSettings& s) {
  using namespace pdfraster;
  uint16_t& flags = page.Properties.Flags;
  // Clears one flag while setting the other, so exactly one fill order remains; any word but
  // "lsb2msb", an empty one included, gives the most significant bit first.
  if (s.FillOrder == "lsb2msb") flags = uint16_t((flags & ~pfMSBFillOrder) | pfLSBFillOrder);
  else flags = uint16_t((flags & ~pfLSBFillOrder) | pfMSBFillOrder);
  // Swapping the meaning of the smallest value needs the samples inverted to keep the picture's
  // look: 0x0F becomes 0xF0. Without the opposite flag only the new flag is set, so a second call
  // inverts nothing.
  auto turn = [&](uint16_t from, uint16_t to) {
    if (flags & from) {
      flags = uint16_t(flags & ~from);
      for (auto& b : page.Pixels) b = uint8_t(~b);
    }
    flags |= to;
  };
  if (s.Photometric == "white") turn(pfMinIsBlack, pfMinIsWhite);
  else if (s.Photometric == "black") turn(pfMinIsWhite, pfMinIsBlack);
}

void ConvertImage(const std::string& input, const std::string& output, const TConversionSettings& s) {
  const pdfraster::TCMSRecord cms = ImageCommandCms();
  std::unique_ptr<pdfraster::TBaseImage> image;
  if (pdfraster::DetectImageFileType(input) == "mdi") {
    // The temporary's owner stays in scope until the load has returned, since its name is used
    // there.
    const TTemporaryTIFF converted(ConvertMDIToTIFF(input));
    image = pdfraster::LoadImageFromFile(converted.Name, 0);
  } else if (!pdfraster::ReadsImageFile(input)) {
    // A picture the image classes do not read goes through the image add-on.
    std::optional<TTemporaryTIFF> converted;
    image = pdfraster::LoadImageFromFile(ConvertToTemporaryTIFF(input, converted), 0);
  } else {
    image = pdfraster::LoadImageFromFile(input, 0);
  }
  // Rotation comes before sizing, so width and height apply to the turned image: 1000 by 500
  // turned by 90 degrees is sized as 500 by 1000.
  if (!s.RotationText.empty()) pdfraster::TransformImage(*image, "rotate", s.RotationText, cms);
  if (s.OutputKind == "jpg" || s.OutputKind == "jpeg") {
    const int32_t quality = IntegerValue(s.QualityText, 75);
    // The range is tested before the narrowing to a byte; 0 or 300 gives 75 instead of a wrapped
    // number.
    image->Properties.Quality = uint8_t(quality >= 1 && quality <= 100 ? quality : 75);
  }
  // Resolution options alone do not start this step; they count only together with a width or
  // height.
  if (!s.WidthText.empty() || !s.HeightText.empty()) ApplySize(*image, s, cms);
  ApplyColorWord(*image, s, cms);
  if (s.OutputKind == "tif" || s.OutputKind == "tiff") {
    SetTIFFFlags(*image, s);
    // The image object itself stands for page 1, flagged above, so the loop starts at 2. Each page
    // is handed back through SetPage after its flags and pixels were changed.
    for (int n = 2; n <= image->GetPageCount(); ++n) {
      auto page = image->GetPage(n);
      SetTIFFFlags(*page, s);
      image->SetPage(*page, n);
    }
  }
  pdfraster::SaveImageToFile(*image, output, s.OutputKind, s.Compression, cms);
}

}  // namespace

int32_t RunImageConversion(const TCommandLine& args) {
  // The page selection is removed first, because the existence test below needs the plain file
  // name.
  const std::string input = CompleteFileName(WithoutPageSelection(args.WideArgStr(2)));
  if (input.empty() || !platform::fs::FileExists(input)) {
    WriteLine("The input image does not exist or is not a regular file: " + input);
    return -1;
  }
  try {
    TConversionSettings settings;
    ReadOptions(args, ConversionOptions(settings));
    std::string output = ImageOutputArgument(args);
    // Needs the options already read, as the output kind becomes the extension: "scan.bmp" with
    // the kind "png" gives "scan.png" beside the input.
    if (output.empty()) output = platform::fs::ChangeFileExt(input, "." + settings.OutputKind);
    ConvertImage(input, CompleteFileName(output), settings);
    return 0;
  } catch (const std::exception& e) {
    WriteLine(e.what());
    return -1;
  }
}

}  // namespace pdftool

#pragma once
// The image conversion command "f0" and the name rules that the image
// commands share.
#include <cstdint>
#include <string>

#include "pdf/raster/ColorConversion_unit.h"
#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/CommandOptions_unit.h"

namespace pdftool {

// The image commands work with colour management off.
pdfraster::TCMSRecord ImageCommandCms();

// A name without a folder part gets the current folder in front.
std::string CompleteFileName(const std::string& name);

// The input name without a page selection in parentheses at its end
// ("scan.tif(2-3)" -> "scan.tif"); a name beginning with "-" stays as it is.
std::string WithoutPageSelection(const std::string& input);

// Position 3 as the image commands read it: trimmed; empty when absent or
// when it begins with "-".
std::string ImageOutputArgument(const TCommandLine& args);

// The settings of one "f0" run, as the options left them.
struct TConversionSettings {
  std::string OutputKind = "tif";
  std::string Compression = "auto";
  std::string FillOrder, Photometric;
  std::string WidthText, HeightText, XResText, YResText;
  std::string DitherMethod = "sierra";
  int32_t Alignment = 0;
  std::string ColorWord, QualityText, RotationText;
  bool Scale = false, Proportional = false, Larger = false;
};
TOptionTable ConversionOptions(TConversionSettings& settings);

// "f0": converts position 2 into position 3 with the options of the command
// line. 0 when the image was saved; -1 with a message line for a missing
// input and for any failure (the output, if one existed, is left as it was).
int32_t RunImageConversion(const TCommandLine& args);

}  // namespace pdftool

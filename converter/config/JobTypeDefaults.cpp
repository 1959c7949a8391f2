#include "converter/config/JobTypeDefaults.h"

#include "converter/config/Utils.h"
#include "platform/text.h"

namespace config {

namespace {

void SetPdfRow(JobOptions& job) {
  job.EncryptPDF = false;
  job.DocumentPaperSize.clear();
  job.PaperFormName = "Default";
  job.Linearize = false;
  job.CompressPages = job.SubsetFonts = job.EmbedAllFonts = true;
  job.MaxSubsetPct = "100";
  job.CompressColorImages = job.CompressGrayImages = job.CompressMonoImages = true;
  job.ColorCompressMethod = job.GrayCompressMethod = job.MonoCompressMethod = 0;
  job.JobOption = 0;
  job.DocumentResolution = "300";
  job.CompatibilityLevel = 1;
  job.AutoRotatePages = 2;
  job.ColorImageResolution = job.GrayImageResolution = job.MonoImageResolution = "72";
  job.DownsampleColorImages = job.DownsampleGrayImages = job.DownsampleMonoImages = false;
  job.ColorImageDownsampleType = job.GrayImageDownsampleType = job.MonoImageDownsampleType = 1;
  job.PreserveOverprintSettings = false;
  job.UCRandBGInfo = false;
  job.DefaultRenderingIntent = 0;
  job.UseFlateCompression = true;
  job.ParseDSCCommentsForDocInfo = false;
  job.ParseDSCComments = true;
  job.OPM = 1;
  job.OffOptimizations = "0";
  job.LockDistillerParams = false;
  job.GrayImageDepth = "-1";
  job.ASCII85EncodePages = false;
  job.TransferFunctionInfo = true;
  job.PreserveHalftoneInfo = false;
  job.ProcessColorModel = 3;
}

// The "PNG" row after its device; the other image rows share it.
void SetImageRow(JobOptions& job) {
  job.DocumentResolution = "300x300";
  job.DocumentPaperSize = "Default";
  job.TextAlphaBits = 1;
  job.GraphicsAlphaBits = 1;
  job.Interpolate = 0;
  job.UseCIEColor = false;
}

}  // namespace

int SetJobTypeDefaults(std::string_view jobType, JobOptions& job) {
  std::string name = platform::text::UpperCase(jobType);
  static constexpr std::pair<std::string_view, std::string_view> kCodes[] = {
      {"PS", "POSTSCRIPT"}, {"PRINT", "PRINTER"}, {"JPG", "JPEG"}, {"TIF", "TIFF"},
      {"FAX", "TIFF (FAX OPTIMIZED)"}, {"PXL", "PCL-XL"}, {"SEND_VIA_FAX", "SEND VIA FAX"}};
  for (const auto& [code, caption] : kCodes)
    if (name == code) name = caption;

  if (name == "POSTSCRIPT" || name == "EPS") {
    job.DocumentResolution = "300";
    job.LanguageLevel = "3";
  } else if (name == "SEND VIA FAX") {
    job.FaxServer = GetComputerName();
    job.DocumentResolution = "204x196";
  } else if (name == "PRINTER") {
    job.DocumentResolution = "300";
  } else if (name == "PDF") {
    SetPdfRow(job);
  } else if (name == "PDF/A") {
    job.OutputIntent = "srgb";
    job.CompatibilityLevel = 2;
  } else if (name == "JPEG") {
    job.ImageDevice = "jpeg";
    job.JPGQuality = 75;
    SetImageRow(job);
  } else if (name == "TIFF") {
    job.ImageDevice = "tiff24lzw";
    job.MPTIFF = true;
    SetImageRow(job);
    job.FillOrder = 0;
    job.UseWTS = false;
  } else if (name == "TIFF (FAX OPTIMIZED)") {
    job.ImageDevice = "tiffg4";
    job.MPTIFF = true;
    job.DocumentResolution = "204x98";
    job.DocumentPaperSize = "1728x";
    job.FillOrder = 0;
    job.TextAlphaBits = 1;
    job.GraphicsAlphaBits = 1;
    job.UseWTS = false;
    job.Interpolate = 0;
    job.ScalePage = true;
    job.ScaleIfLarger = false;
    job.PlaceContentIn = 2;
    job.ConstrainProportions = true;
  } else if (name == "PNG" || name == "PCX" || name == "BMP" || name == "PSD" || name == "PCL-XL") {
    static constexpr std::pair<std::string_view, std::string_view> kDevices[] = {
        {"PNG", "png16m"}, {"PCX", "pcx24b"}, {"BMP", "bmp16m"}, {"PSD", "psdrgb"}, {"PCL-XL", "pxlcolor"}};
    for (const auto& [format, device] : kDevices)
      if (name == format) job.ImageDevice = device;
    SetImageRow(job);
  }
  return 0;
}

void ApplyPdfSettingsPreset(int preset, JobOptions& job) {
  if (preset < 0 || preset > 4) return;
  struct Row {
    const char* resolution;
    int autoRotate;
    const char* colorGrayRes;
    const char* monoRes;
    bool downsample;
    int downsampleType;
    bool preserveOverprint;
    bool dscDocInfo;
    bool transferFunction;
    int colorModel;  // -1: unchanged
  };
  static constexpr Row kRows[5] = {
      {"300", 2, "72", "72", false, 1, false, false, true, 3},
      {"300", 2, "72", "300", true, 2, false, true, true, 0},
      {"600", 2, "300", "1200", false, 0, true, false, false, 0},
      {"1200", 0, "300", "1200", false, 0, true, false, true, -1},
      {"300", 1, "150", "300", true, 0, false, false, false, 0},
  };
  const Row& r = kRows[preset];
  job.JobOption = preset;
  job.DocumentResolution = r.resolution;
  job.CompatibilityLevel = 1;
  job.AutoRotatePages = r.autoRotate;
  job.EmbedAllFonts = true;
  job.ColorImageResolution = job.GrayImageResolution = r.colorGrayRes;
  job.MonoImageResolution = r.monoRes;
  job.DownsampleColorImages = job.DownsampleGrayImages = job.DownsampleMonoImages = r.downsample;
  job.ColorImageDownsampleType = job.GrayImageDownsampleType = job.MonoImageDownsampleType = r.downsampleType;
  if (preset != 0) job.Linearize = false;
  job.PreserveOverprintSettings = job.UCRandBGInfo = r.preserveOverprint;
  job.DefaultRenderingIntent = 0;
  job.UseFlateCompression = true;
  job.ParseDSCCommentsForDocInfo = r.dscDocInfo;
  job.ParseDSCComments = true;
  job.OPM = 1;
  job.OffOptimizations = "0";
  job.LockDistillerParams = false;
  job.GrayImageDepth = "-1";
  job.ASCII85EncodePages = false;
  job.TransferFunctionInfo = r.transferFunction;
  job.PreserveHalftoneInfo = false;
  if (r.colorModel >= 0) job.ProcessColorModel = r.colorModel;
}

}  // namespace config

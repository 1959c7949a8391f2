#include "converter/config/JobTypeDefaults.h"

#include "converter/config/Utils.h"
#include "platform/text.h"

namespace config {

int SetJobTypeDefaults(std::string_view jobType, JobOptions& job) {
  std::string name = platform::text::UpperCase(jobType);
  static constexpr std::pair<std::string_view, std::string_view> kCodes[] = {
      {"PS", "POSTSCRIPT"}, {"PRINT", "PRINTER"}, {"JPG", "JPEG"}, {"TIF", "TIFF"},
      {"FAX", "TIFF (FAX OPTIMIZED)"}, {"PXL", "PCL-XL"}, {"SEND_VIA_FAX", "SEND VIA FAX"}};
  for (const auto& [code, caption] : kCodes)
    if (name == code) name = caption;

  // The captions of the folder dialog's format list.
  static constexpr std::string_view kCaptions[] = {
      "PostScript", "EPS",  "SEND VIA FAX", "PRINTER", "PDF", "PDF/A", "JPEG", "TIFF", "TIFF (FAX optimized)",
      "PNG",        "PCX",  "BMP",          "PSD",     "PCL-XL"};
  for (std::string_view caption : kCaptions) {
    if (!platform::text::SameText(name, caption)) continue;
    ApplyOutputFormatRow(caption, job);
    if (caption == "PDF") {
      job.ParseDSCCommentsForDocInfo = false;
    } else if (caption == "SEND VIA FAX") {
      job.FaxServer = GetComputerName();
    } else if (caption == "PDF/A") {
      job.CompatibilityLevel = 2;
    }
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

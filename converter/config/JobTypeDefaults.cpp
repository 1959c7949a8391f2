/*
 * Fills a caller's job options with default values by plain assignment. Two entry points, one for
 * an output format and one for a job type, run the same per-format table and then set the few
 * fields on which they differ. A third lays a numbered PDF preset over the options. Fields that a
 * format or preset does not name keep their earlier value, so the result depends on what the
 * options held before and on the order of calls: PDF defaults applied after a preset put its
 * fields back to the PDF row.
 */
#include "converter/config/JobTypeDefaults.h"

#include "converter/config/Utils.h"

namespace config {

namespace {

// Common settings of the raster image formats.
void SetRasterDefaults(JobOptions& job) {
  // The image device is left to the calling case, because it differs per format. Resolution is
  // written here as a pair, while the PDF row uses a single number.
  job.DocumentResolution = "300x300";
  job.DocumentPaperSize = "Default";
  job.TextAlphaBits = 1;
  job.GraphicsAlphaBits = 1;
  job.Interpolate = 0;
  job.UseCIEColor = false;
}

// The PDF row without AttachOriginalFile and ParseDSCCommentsForDocInfo, which
// the output-format and the job-type tables set differently.
void SetPdfRow(JobOptions& job) {
  job.EncryptPDF = false;
  job.Linearize = false;
  // Clears a size left by an earlier raster or fax row, such as "Default" or "1728x"; the PDF row
  // puts its "Default" in PaperFormName instead.
  job.DocumentPaperSize.clear();
  job.PaperFormName = "Default";
  job.CompressPages = true;
  job.EmbedAllFonts = true;
  job.SubsetFonts = true;
  job.MaxSubsetPct = "100";
  job.CompressColorImages = true;
  job.CompressGrayImages = true;
  job.CompressMonoImages = true;
  job.ColorCompressMethod = 0;
  job.GrayCompressMethod = 0;
  job.MonoCompressMethod = 0;
  // This row agrees with preset 0 in every field both set, so the stored preset number matches the
  // values around it. A change here needs the same change in kRows[0].
  job.JobOption = 0;
  job.DocumentResolution = "300";
  job.CompatibilityLevel = 1;
  job.AutoRotatePages = 2;
  job.ColorImageResolution = "72";
  job.GrayImageResolution = "72";
  job.MonoImageResolution = "72";
  job.DownsampleColorImages = false;
  job.DownsampleGrayImages = false;
  job.DownsampleMonoImages = false;
  job.ColorImageDownsampleType = 1;
  job.GrayImageDownsampleType = 1;
  job.MonoImageDownsampleType = 1;
  job.PreserveOverprintSettings = false;
  job.UCRandBGInfo = false;
  job.LockDistillerParams = false;
  job.ASCII85EncodePages = false;
  job.PreserveHalftoneInfo = false;
  job.DefaultRenderingIntent = 0;
  job.UseFlateCompression = true;
  job.ParseDSCComments = true;
  job.TransferFunctionInfo = true;
  job.OPM = 1;
  job.OffOptimizations = "0";
  job.GrayImageDepth = "-1";
  job.ProcessColorModel = 3;
}

// The part of a format's row that both tables share: everything
// SetOutputFormatDefaults sets except PDF's AttachOriginalFile and
// ParseDSCCommentsForDocInfo.
void ApplyOutputFormatRow(OutputFormat format, JobOptions& job) {
  // There is no default label, so a value without a case leaves the job untouched.
  switch (format) {
    case OutputFormat::PS:
    case OutputFormat::EPS:
      job.DocumentResolution = "300";
      job.LanguageLevel = "3";
      break;
    case OutputFormat::SEND_VIA_FAX: job.DocumentResolution = "204x196"; break;
    case OutputFormat::PRINTER: job.DocumentResolution = "300"; break;
    case OutputFormat::PDF: SetPdfRow(job); break;
    // PDF/A does not take the PDF row: compression, fonts and downsampling stay as the job had
    // them.
    case OutputFormat::PDFA: job.OutputIntent = "srgb"; break;
    case OutputFormat::JPG:
      job.ImageDevice = "jpeg";
      job.JPGQuality = 75;
      SetRasterDefaults(job);
      break;
    case OutputFormat::TIF:
      job.ImageDevice = "tiff24lzw";
      job.MPTIFF = true;
      SetRasterDefaults(job);
      job.FillOrder = 0;
      job.UseWTS = false;
      break;
    case OutputFormat::FAX:
      job.ImageDevice = "tiffg4";
      job.MPTIFF = true;
      // Fax sets its own resolution and paper size, so it must not be followed by
      // SetRasterDefaults, which would replace them with "300x300" and "Default". UseCIEColor
      // therefore keeps its earlier value.
      job.DocumentResolution = "204x98";
      job.DocumentPaperSize = "1728x";
      job.FillOrder = 0;
      job.TextAlphaBits = 1;
      job.GraphicsAlphaBits = 1;
      job.UseWTS = false;
      job.Interpolate = 0;
      job.ScalePage = true;
      job.ConstrainProportions = true;
      job.ScaleIfLarger = false;
      job.PlaceContentIn = 2;
      break;
    case OutputFormat::PNG:
      job.ImageDevice = "png16m";
      SetRasterDefaults(job);
      break;
    case OutputFormat::PCX:
      job.ImageDevice = "pcx24b";
      SetRasterDefaults(job);
      break;
    case OutputFormat::BMP:
      job.ImageDevice = "bmp16m";
      SetRasterDefaults(job);
      break;
    case OutputFormat::PSD:
      job.ImageDevice = "psdrgb";
      SetRasterDefaults(job);
      break;
    case OutputFormat::PXL:
      job.ImageDevice = "pxlcolor";
      SetRasterDefaults(job);
      break;
    case OutputFormat::GIF:
    case OutputFormat::VRPRINT: break;
  }
}

}  // namespace

void SetOutputFormatDefaults(OutputFormat format, JobOptions& job) {
  ApplyOutputFormatRow(format, job);
  if (format == OutputFormat::PDF) {
    // Only this entry point resets AttachOriginalFile; choosing PDF as a job type keeps the job's
    // setting.
    job.AttachOriginalFile = false;
    job.ParseDSCCommentsForDocInfo = true;
  }
}

int SetJobTypeDefaults(OutputFormat format, JobOptions& job) {
  ApplyOutputFormatRow(format, job);
  if (format == OutputFormat::PDF) {
    job.ParseDSCCommentsForDocInfo = false;
  } else if (format == OutputFormat::SEND_VIA_FAX) {
    job.FaxServer = GetComputerName();
  } else if (format == OutputFormat::PDFA) {
    // The shared row leaves CompatibilityLevel alone for PDF/A, so without this line a level from
    // earlier PDF defaults, 1, would remain.
    job.CompatibilityLevel = 2;
  }
  return 0;
}

void ApplyPdfSettingsPreset(int preset, JobOptions& job) {
  // The preset indexes kRows directly, so this check must match the table's size, and it comes
  // before the first write so that a refused number changes nothing.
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
  // Rows are in preset order. Preset 1, for example, gives resolution "300", colour and gray
  // images "72", mono images "300", and downsampling on with type 2.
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
  // Preset 0 keeps the job's Linearize value; presets 1 to 4 turn it off.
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
  // Preset 3 holds -1 here, so the colour model set earlier survives: after preset 0 it stays 3,
  // after preset 1 it stays 0.
  if (r.colorModel >= 0) job.ProcessColorModel = r.colorModel;
}

}  // namespace config

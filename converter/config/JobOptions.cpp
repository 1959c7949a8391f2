#include "converter/config/JobOptions.h"

#include <initializer_list>

#include "platform/snapshot.h"

namespace config {

namespace {

platform::Snapshot<JobOptions> gDefaults;
platform::Snapshot<FolderListRec> gFolders;
platform::Snapshot<PrinterNameSet> gPrinters;

// Common settings of the raster image formats.
void SetRasterDefaults(JobOptions& job) {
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

}  // namespace

void ApplyOutputFormatRow(std::string_view format, JobOptions& job) {
  if (format == "PostScript" || format == "EPS") {
    job.DocumentResolution = "300";
    job.LanguageLevel = "3";
  } else if (format == "SEND VIA FAX") {
    job.DocumentResolution = "204x196";
  } else if (format == "PRINTER") {
    job.DocumentResolution = "300";
  } else if (format == "PDF") {
    SetPdfRow(job);
  } else if (format == "PDF/A") {
    job.OutputIntent = "srgb";
  } else if (format == "JPEG") {
    job.ImageDevice = "jpeg";
    job.JPGQuality = 75;
    SetRasterDefaults(job);
  } else if (format == "TIFF") {
    job.ImageDevice = "tiff24lzw";
    job.MPTIFF = true;
    SetRasterDefaults(job);
    job.FillOrder = 0;
    job.UseWTS = false;
  } else if (format == "TIFF (FAX optimized)") {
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
    job.ConstrainProportions = true;
    job.ScaleIfLarger = false;
    job.PlaceContentIn = 2;
  } else if (format == "PNG") {
    job.ImageDevice = "png16m";
    SetRasterDefaults(job);
  } else if (format == "PCX") {
    job.ImageDevice = "pcx24b";
    SetRasterDefaults(job);
  } else if (format == "BMP") {
    job.ImageDevice = "bmp16m";
    SetRasterDefaults(job);
  } else if (format == "PSD") {
    job.ImageDevice = "psdrgb";
    SetRasterDefaults(job);
  } else if (format == "PCL-XL") {
    job.ImageDevice = "pxlcolor";
    SetRasterDefaults(job);
  }
}

void SetOutputFormatDefaults(std::string_view format, JobOptions& job) {
  ApplyOutputFormatRow(format, job);
  if (format == "PDF") {
    job.AttachOriginalFile = false;
    job.ParseDSCCommentsForDocInfo = true;
  }
}

void InitializeDefaultJobOptions() {
  // The kinds the converter handles itself. The mail flag is overwritten by
  // the program settings when they are loaded.
  UpdateAppPresence([](ApplicationPresence& present) {
    present.PSPDF = true;
    present.ImageOCR = true;
    present.Email = true;
    present.RtfTxt = true;
  });

  JobOptions d;
  d.filesToList = 5;
  d.ProcessSubfolders = true;
  d.ProcessAllFiles = true;
  d.UsePrinter = PrinterNames()->ConverterPrinterName;
  d.scriptLang = "VBScript";
  d.scriptTimeOut = 10000;
  d.JobType = "PDF";
  d.PaperFormName = "Default";
  d.PrintRange = -1;
  d.ShrinkToFit = true;
  d.OutputIntent = "srgb";
  d.PDFOrientation = -1;
  d.PlaceContentIn = 2;
  d.CompressPages = true;
  d.EmbedAllFonts = true;
  d.SubsetFonts = true;
  d.MaxSubsetPct = "100";
  d.CompressColorImages = true;
  d.CompressGrayImages = true;
  d.CompressMonoImages = true;
  d.UseFlateCompression = true;
  d.ParseDSCComments = true;
  d.TransferFunctionInfo = true;
  d.MaxInlineImageSize = 4000;
  d.OPM = 1;
  d.OffOptimizations = "0";
  d.GrayImageDepth = "-1";
  d.EncryptMethod = 2;
  d.DocOpenAtPage = 1;
  d.ImageDevice = "jpeg";
  d.FileNameSuffix = "%d";
  d.MPTIFF = true;
  d.JPGQuality = 75;
  // Values of the printer preset; the output format's defaults below replace
  // them.
  d.DocumentResolution = "600";
  d.DocumentPaperSize = "Default";
  d.JobOption = 2;
  d.CompatibilityLevel = 2;
  d.AutoRotatePages = 0;
  d.ProcessColorModel = 0;
  d.ColorImageResolution = "300";
  d.GrayImageResolution = "300";
  d.MonoImageResolution = "1200";
  d.ColorImageDownsampleType = 0;
  d.GrayImageDownsampleType = 0;
  d.MonoImageDownsampleType = 0;
  d.ParseDSCCommentsForDocInfo = false;
  d.UCRandBGInfo = true;

  FillDefaultParserList(d.aparsers);
  FillDefaultAssociations(d.ametki);

  SetOutputFormatDefaults(d.JobType, d);
  PublishDefaultJobOptions(std::move(d));
}

std::shared_ptr<const JobOptions> DefaultJobOptions() { return gDefaults.Get(); }
void PublishDefaultJobOptions(JobOptions options) { gDefaults.Set(std::move(options)); }

std::shared_ptr<const FolderListRec> FolderList() { return gFolders.Get(); }
void PublishFolderList(FolderListRec list) { gFolders.Set(std::move(list)); }
void UpdateFolderList(const std::function<void(FolderListRec&)>& change) { gFolders.Update(change); }

std::shared_ptr<const JobOptions> DefaultFolderSettings() {
  auto list = FolderList();
  return {list, &list->DefaultFolderSettings};
}

std::shared_ptr<const inFoldersIDA> InputFolders() {
  auto list = FolderList();
  return {list, &list->InputFolders};
}

std::shared_ptr<const std::vector<JobOptions>> FolderSettings() {
  auto list = FolderList();
  return {list, &list->FolderSettings};
}

std::shared_ptr<const ametki> AssociationTable() {
  auto list = FolderList();
  return {list, &list->DefaultFolderSettings.ametki};
}

std::shared_ptr<const PrinterNameSet> PrinterNames() { return gPrinters.Get(); }
void PublishPrinterNames(PrinterNameSet names) { gPrinters.Set(std::move(names)); }

void FinalizeSharedSettings() {
  PublishPrinterNames({"", "", "", "", "", ""});
  PublishFolderList({});
  PublishDefaultJobOptions({});
}

}  // namespace config

/*
 * Holds the program's shared settings values (defaults, folder list, printer names), each in a
 * snapshot that readers get as a shared pointer and writers replace whole.
 * InitializeDefaultJobOptions builds the defaults from constants, the printer names and the parser
 * and association tables, so other printer names have to be published before it runs to reach
 * UsePrinter. The folder accessors hand out pointers into the current list instead of copies. Code
 * that pairs InputFolders with FolderSettings by index should take both from one FolderList call,
 * because a reload between two calls could shift the indexes.
 */
#include "converter/config/JobOptions.h"

#include <initializer_list>

#include "converter/config/JobTypeDefaults.h"
#include "converter/config/OutputFormat.h"
#include "platform/snapshot.h"

namespace config {

namespace {

platform::Snapshot<JobOptions> gDefaults;
platform::Snapshot<FolderListRec> gFolders;
platform::Snapshot<PrinterNameSet> gPrinters;

}  // namespace

void InitializeDefaultJobOptions() {
  // The kinds the converter handles itself. The mail flag is overwritten by
  // the program settings when they are loaded.
  UpdateAppPresence([](ApplicationPresence& present) { present.MarkOwnKindsPresent(); });

  JobOptions d;
  d.filesToList = 5;
  d.ProcessSubfolders = true;
  d.ProcessAllFiles = true;
  d.UsePrinter = PrinterNames()->ConverterPrinterName;
  d.scriptLang = "VBScript";
  d.scriptTimeOut = 10000;
  d.JobType = OutputFormat::PDF;
  d.PaperFormName = "Default";
  // Set explicitly because the record's 0 would select the whole workbook.
  d.PrintRange = -1;
  d.ShrinkToFit = true;
  d.OutputIntent = "srgb";
  // Negative means no forced orientation; the record's 0 would not say that.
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

  // Runs after the presence update at the top, since the default lists depend on those flags.
  FillDefaultParserList(d.aparsers);
  FillDefaultAssociations(d.ametki);

  // Has to follow the assignments above: what it sets replaces them, and run earlier it would lose
  // to the preset values.
  SetOutputFormatDefaults(OutputFormat::PDF, d);
  PublishDefaultJobOptions(std::move(d));
}

std::shared_ptr<const JobOptions> DefaultJobOptions() { return gDefaults.Get(); }
void PublishDefaultJobOptions(JobOptions options) { gDefaults.Set(std::move(options)); }

std::shared_ptr<const FolderListRec> FolderList() { return gFolders.Get(); }
void PublishFolderList(FolderListRec list) { gFolders.Set(std::move(list)); }
void UpdateFolderList(const std::function<void(FolderListRec&)>& change) { gFolders.Update(change); }

std::shared_ptr<const JobOptions> DefaultFolderSettings() {
  auto list = FolderList();
  // Shares ownership of the whole list while pointing at one member, so the result stays valid
  // after a newer list is published.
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

std::shared_ptr<const PrinterNameSet> PrinterNames() { return gPrinters.Get(); }
void PublishPrinterNames(PrinterNameSet names) { gPrinters.Set(std::move(names)); }

}  // namespace config

#pragma once
// The settings of a watched folder and, copied, of one conversion job; the
// shared settings values of the program; the built-in defaults.
//
// A JobOptions is a plain value: its texts and its three lists are owned by
// the record, so each job thread works on its own full copy.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/config/Addins.h"
#include "converter/config/Associations.h"
#include "converter/config/OutputFormat.h"
#include "converter/config/ParserTable.h"
#include "converter/config/Schedule.h"

namespace platform::fs {
class JobFolder;
}

namespace config {

class JobClock;

// A fresh record holds zeros, false and empty texts; DefaultJobOptions holds
// the built-in defaults.
struct JobOptions {
  // SourceLockHandle: the document as the dispatcher opened it (once, never
  // through a link; in cluster mode also its claim); closed at the job's
  // end; -1 none.
  // Copies carry the number but do not own it: only the job that claimed the
  // document closes it, once, at the end of the job.
  int SourceLockHandle = -1;
  // The watched folder the document came from (opened by its configured
  // path) and the folder that holds the document (reached from it one name
  // at a time, never through a link), both held since the watcher found the
  // document: its ticket, its removal and its return at the end of the job
  // go through them, so a name exchanged for a link meanwhile reaches
  // nothing outside. Empty for a job that did not come from a watched folder.
  std::shared_ptr<const platform::fs::JobFolder> WatchedFolderHandle;
  std::shared_ptr<const platform::fs::JobFolder> InputFolderHandle;
  // runtime: when the job's parser thread was created; time limits count from
  // it (whole seconds), less the waits that Clock holds (SecondsUsed)
  std::chrono::system_clock::time_point StartTime{};
  // runtime: the job's waits for locks that other jobs held, shared by every
  // copy of the job (JobClock.h); none for a job no kernel started
  std::shared_ptr<JobClock> Clock;
  // listing order of the folder's files: 0 file system, 1 creation date, 2 name
  int32_t sortOrder = 0;
  int32_t filesToList = 0;  // documents taken from the folder in one pass (1 to 99999)
  std::string InputFolder;  // the watched input folder
  std::string OutputFolder;  // folder of the results
  std::string ErrorFolder;  // folder of failed documents
  std::string OrigFolder;  // folder that receives a copy of each original
  std::string WorkFolder;  // runtime: the job's work folder
  // runtime: OutputFolder before the keep-structure subfolder is appended
  std::string OutputFolderBase;
  // runtime: ErrorFolder before the keep-structure subfolder is appended
  std::string ErrorFolderBase;
  TFolderSchedule Schedule;  // the folder's weekly window
  int32_t InputFolderStatus = 0;  // 0 active, 2 active within the schedule, any other value paused
  bool ProcessSubfolders = false;  // watch the subfolders of the input folder too
  // also take documents of no recognised kind (they fail into the error folder)
  bool ProcessAllFiles = false;
  bool KOFE = false;  // keep the document's extension in the output file name
  bool KEF = false;  // repeat the input subfolder structure in the error folder
  bool KOF = false;  // repeat the input subfolder structure in the originals folder
  bool KDF = false;  // repeat the input subfolder structure in the output folder
  bool DeleteEmptySubfolders = false;  // remove input subfolders that a finished job leaves empty
  std::string DocumentFile;  // runtime: the file that the parser opens (the working copy)
  std::string OutputBaseName;  // runtime: the output name without folder and extension
  std::string InputFile;  // runtime: the document's path in the watched folder
  ParserId ParserID;  // runtime: the parser kind of the job
  // for a part of a mail message, the message job's kind ("EMAIL" or "MSGFILE")
  ParserId ORIGPARSERID;
  TParserInfo ParserInfo;  // runtime: the dispatcher's copy of the job's parser entry
  config::ametki ametki;  // the folder's file-association table
  config::aparsers aparsers;  // the folder's parser list
  config::aaddins aaddins;  // the post-processing add-ins of the job
  config::aaddins OrigAddins;  // the add-ins of the original job; carried only by tickets
  // runtime: the path of the document's ticket, InputFile with ".$$$" appended
  std::string JobTicketPath;
  std::string UsePrinter;  // printer of the "PRINTER" output and of the print-driven parsers
  std::string scriptLang;  // language of the job event script: "VBScript" or "JavaScript"
  std::string scriptSrc;  // path of the job event script
  int32_t scriptTimeOut = 0;  // time limit of one script event in milliseconds
  bool scriptAllowUI = false;  // the script may show windows
  std::string CustomData;  // free text carried with the job to its scripts
  std::string PDFCreator;  // Creator text of produced PDFs (empty: the program setting)
  JobFormat JobType;  // the output format
  // output resolution: one number, or a horizontal and a vertical number joined by "x"
  std::string DocumentResolution;
  // output page size: width and height joined by "x"; empty keeps the document's
  std::string DocumentPaperSize;
  std::string PaperFormName;  // paper name of the paper table, or "Default"
  // the one worksheet to convert, by name; used when PrintRange is negative
  std::string PrintRangeName;
  // worksheet choice: 0 the whole workbook, n > 0 worksheet n, negative: the
  // Excel option block decides
  int32_t PrintRange = 0;
  std::string ZipPassword;  // password tried on protected archives (secret)
  std::string Password;  // password to open the document (secret)
  bool MultiThreadedPrinting = false;  // print several documents at once
  int32_t PrintEngine = 0;  // printing route: 1 selects the print module route
  int32_t PrintColors = 0;  // 0 black and white, 1 gray, 2 colour
  bool ShrinkToFit = false;  // shrink pages to the printable area
  std::string FaxServer;  // fax server name
  std::string TSID;  // sender identification of the fax
  std::string FaxNumber;  // recipient's fax number
  std::string RecipientName;  // recipient of the fax
  std::string CoverPage;  // cover page file
  std::string CoverPageSubject;  // cover page subject
  std::string CoverPageNotes;  // cover page notes
  std::string CoverFullName;  // sender's name
  std::string CoverFaxNumber;  // sender's fax number
  std::string CoverEmail;  // sender's e-mail address
  std::string CoverTitle;  // sender's title
  std::string CoverCompany;  // sender's company
  std::string CoverOffice;  // sender's office
  std::string CoverDepartment;  // sender's department
  std::string CoverHomePhone;  // sender's home telephone
  std::string CoverWorkPhone;  // sender's office telephone
  std::string CoverAddress;  // sender's address
  std::string CoverBillingCode;  // billing code
  // ---- PDF creation, security, document information, viewer, raster output
  std::string LanguageLevel;  // PostScript language level of PostScript output ("2" or "3")
  std::string OutputIntent;  // output intent of PDF/A: a profile name or file
  int32_t JobOption = 0;  // settings preset: 0 default, 1 screen, 2 printer, 3 prepress, 4 e-book
  int32_t CompatibilityLevel = 0;  // PDF version: 0 to 6 stand for 1.2 to 1.8
  int32_t AutoRotatePages = 0;  // 0 none, 1 all, 2 page by page
  int32_t PDFOrientation = 0;  // forced page orientation of the output (negative: none)
  // Words a parser gives the PDF device (a plotted layout's page size); never
  // from a ticket.
  std::vector<std::string> PdfDeviceWords;
  int32_t ProcessColorModel = 0;  // 0 RGB, 1 CMYK, 2 gray, 3 leave the colours unchanged
  bool ScalePage = false;  // scale the pages to DocumentPaperSize
  bool ConstrainProportions = false;  // keep the proportions when scaling
  bool ScaleIfLarger = false;  // scale only pages that are larger
  int32_t PlaceContentIn = 0;  // placement of the scaled content (2 centre)
  bool CompressPages = false;  // compress page contents
  bool EmbedAllFonts = false;  // embed all fonts
  bool SubsetFonts = false;  // embed subsets
  std::string MaxSubsetPct;  // subsetting threshold in per cent
  bool CompressColorImages = false;  // compress colour images
  bool CompressGrayImages = false;  // compress gray images
  bool CompressMonoImages = false;  // compress monochrome images
  // 0 automatic, 1 to 5 JPEG maximum, high, medium, low, minimum quality, 6 ZIP
  int32_t ColorCompressMethod = 0;
  int32_t GrayCompressMethod = 0;  // as ColorCompressMethod
  int32_t MonoCompressMethod = 0;  // 0 CCITT, 1 ZIP
  std::string ColorImageResolution;  // target resolution of colour images (dpi)
  std::string GrayImageResolution;  // target resolution of gray images
  std::string MonoImageResolution;  // target resolution of monochrome images
  bool DownsampleColorImages = false;  // downsample colour images
  bool DownsampleGrayImages = false;  // downsample gray images
  bool DownsampleMonoImages = false;  // downsample monochrome images
  int32_t ColorImageDownsampleType = 0;  // 0 bicubic, 1 subsample, 2 average
  int32_t GrayImageDownsampleType = 0;  // as above
  int32_t MonoImageDownsampleType = 0;  // as above
  bool UseFlateCompression = false;  // Distiller parameter of the same name
  bool ParseDSCCommentsForDocInfo = false;  // Distiller parameter of the same name
  bool ParseDSCComments = false;  // Distiller parameter of the same name
  bool PreserveOverprintSettings = false;  // Distiller parameter of the same name
  bool TransferFunctionInfo = false;  // Distiller parameter of the same name (true: preserve)
  bool ASCII85EncodePages = false;  // Distiller parameter of the same name
  bool LockDistillerParams = false;  // Distiller parameter of the same name
  bool PreserveHalftoneInfo = false;  // Distiller parameter of the same name
  bool UCRandBGInfo = false;  // Distiller parameter of the same name (true: preserve)
  bool Linearize = false;  // linearise the result for fast web view
  int32_t MaxInlineImageSize = 0;  // Distiller parameter of the same name
  int32_t DefaultRenderingIntent = 0;  // Distiller parameter of the same name, as a code
  int32_t OPM = 0;  // overprint mode
  std::string OffOptimizations;  // Distiller parameter of the same name, as text
  std::string GrayImageDepth;  // Distiller parameter of the same name ("-1" automatic)
  bool EncryptPDF = false;  // encrypt the result
  bool EncryptMeta = false;  // encrypt the metadata too
  int32_t EncryptMethod = 0;  // 0 RC4 40-bit, 1 and 2 RC4 128-bit, 3 AES 128-bit, 4 AES 256-bit
  std::string UserPwd;  // open password (secret; scrambled in files)
  std::string OwnerPwd;  // permissions password (secret; scrambled in files)
  bool NotCopy = false;  // 40-bit restriction: no copying
  bool NotPrint = false;  // 40-bit restriction: no printing
  bool NotChange = false;  // 40-bit restriction: no changes
  bool NotAdd = false;  // 40-bit restriction: no annotations or form filling
  int32_t ContentCopying = 0;  // 128-bit permission code
  int32_t ContentAccess = 0;  // 128-bit permission code
  int32_t ChangesAllowed = 0;  // 128-bit permission code
  int32_t PrintingAllowed = 0;  // 128-bit permission code
  std::string Title;  // document title
  std::string Author;  // document author
  std::string Subject;  // document subject
  std::string Keywords;  // document keywords
  bool AttachOriginalFile = false;  // attach the original document to the PDF
  int32_t DocOpenView = 0;  // viewer: initial view code
  int32_t DocOpenAtPage = 0;  // viewer: first page shown
  bool HideToolBar = false;  // viewer preference
  bool HideMenubar = false;  // viewer preference
  bool HideWindowUI = false;  // viewer preference
  bool CenterWindow = false;  // viewer preference
  bool ResizeWindow = false;  // viewer preference (fit the window)
  bool FullScreen = false;  // viewer: open in full-screen mode
  int32_t DocOpenMagnification = 0;  // viewer: magnification code
  int32_t PageLayout = 0;  // viewer: page layout code
  // Ghostscript device of raster output
  std::string ImageDevice;
  std::string FileNameSuffix;  // suffix of page-numbered output names ("%d" is the page number)
  int32_t TextAlphaBits = 0;  // anti-aliasing of text in raster output (1, 2 or 4 bits)
  int32_t GraphicsAlphaBits = 0;  // anti-aliasing of graphics
  int32_t Interpolate = 0;  // image interpolation in raster output
  bool UseWTS = false;  // Ghostscript halftoning option of the same name
  bool UseCIEColor = false;  // Ghostscript colour option of the same name
  bool MPTIFF = false;  // one multi-page TIFF instead of one file a page
  int32_t FillOrder = 0;  // TIFF fill order code
  int32_t DitheringMethod = 0;  // dithering method number (0 to 9)
  int32_t JPGQuality = 0;  // JPEG quality of image output
  // ---- end of the PDF group
  std::string ORIGSTAMPFILE;  // stamp file of the original job
  // stamp definition file (ticket keys "StampFile" and "StampsFile" both carry it)
  std::string StampFile;
  std::string UIStampFile;  // stamp file chosen in the settings dialog
  // runtime: pdfmark file of an Office parser, appended to the rendering
  std::string PdfMarkFileName;
  // runtime: the document's own creation date as a PDF date ("D:..."), set by
  // an Office parser; the rendering writes it as the creation and
  // modification date (empty: now)
  std::string PdfCreationDate;
  std::string ORIGMSGFILE;  // the mail message file that the document came from
  std::string ORIGOUTPUTFOLDER;  // output folder of the original job
  bool ORIGKDF = false;  // KDF of the original job
  bool ORIGKOFE = false;  // KOFE of the original job
  JobFormat ORIGJOBTYPE;  // JobType of the original job
  bool ORIGAttachOriginalFile = false;  // AttachOriginalFile of the original job
  bool ORIGEncryptPDF = false;  // EncryptPDF of the original job
  bool OrigDeleteEmptySubfolders = false;  // DeleteEmptySubfolders of the original job
  std::string SMTP_TO_ADDRESS;  // result mail: recipients
  std::string SMTP_ADDRESS;  // result mail: server
  std::string SMTP_PORT;  // result mail: port
  std::string SMTP_USER;  // result mail: user name
  std::string SMTP_PASSWORD;  // result mail: password (secret; scrambled in tickets)
  int32_t SMTP_ENCRYPTION = 0;  // result mail: encryption code
  std::string SMTP_FROM_ADDRESS;  // result mail: sender address
  std::string SMTP_FROM_NAME;  // result mail: sender name
  std::string SMTP_SUCCESS_SUBJECT;  // subject of the success message
  std::string SMTP_SUCCESS_BODY;  // body of the success message
  std::string SMTP_ERROR_SUBJECT;  // subject of the error message
  std::string SMTP_ERROR_BODY;  // body of the error message
  // subject of the notice sent when a message is refused for its size
  std::string SMTP_SIZE_SUBJECT;
  std::string SMTP_SIZE_BODY;  // body of that notice

  bool operator==(const JobOptions&) const = default;
};

// One entry of the folder list.
struct inFolderID {
  std::string Name;  // the input folder's path
  std::string ID;    // base name of the folder's configuration file

  bool operator==(const inFolderID&) const = default;
};
using inFoldersIDA = std::vector<inFolderID>;

// ---- shared settings -----------------------------------------------------------------
// Published as immutable snapshots: a reader takes the current one (valid as
// long as it holds the pointer) and never sees a half-loaded value; the main
// thread publishes a new value whole (a configuration reload builds the whole
// folder list, then publishes it in one step).

// The folder list and the folders' settings, always published together.
struct FolderListRec {
  // The folder-list entry "default": every job starts from a copy of it, and
  // with folder-specific configuration off its parser list and association
  // table serve every folder.
  JobOptions DefaultFolderSettings;
  inFoldersIDA InputFolders;
  std::vector<JobOptions> FolderSettings;  // one per entry of InputFolders, same order
  // The folder-list file's entries as InputFolders was read from it or last
  // saved to it; what a save compares the file with to keep an entry added
  // there by hand since (unknown: the save writes InputFolders as it is).
  std::optional<inFoldersIDA> InputFoldersOnDisk;

  bool operator==(const FolderListRec&) const = default;
};

// The printer and plotter-file names the converter installs and uses.
struct PrinterNameSet {
  std::string ConverterPrinterName = "Varnel Converter";  // until installation renames it
  std::string ShellPrintPrinterName = "Varnel ShellPrintPDF";  // re-prints PDFs
  std::string CadPrinterName = "Varnel DWFtoPDF";  // DWF and DWG drawings
  std::string PlotterConfigPC2 = "Tessaline.pc2";  // plotter configuration, releases before 15
  std::string PlotterConfigPC3 = "Tessaline.pc3";  // plotter configuration printing to PostScript
  std::string PlotterConfigPDF = "vrPDF.pc3";      // plotter configuration printing to PDF

  bool operator==(const PrinterNameSet&) const = default;
};

// Built-in defaults, template of new folders (empty before
// InitializeDefaultJobOptions).
std::shared_ptr<const JobOptions> DefaultJobOptions();
void PublishDefaultJobOptions(JobOptions options);

std::shared_ptr<const FolderListRec> FolderList();
void PublishFolderList(FolderListRec list);
// Copies the current list, lets change edit the copy and publishes it.
void UpdateFolderList(const std::function<void(FolderListRec&)>& change);
// Views into one snapshot of the folder list (they keep it alive).
std::shared_ptr<const JobOptions> DefaultFolderSettings();
std::shared_ptr<const inFoldersIDA> InputFolders();
std::shared_ptr<const std::vector<JobOptions>> FolderSettings();

std::shared_ptr<const PrinterNameSet> PrinterNames();
// A seam for tests: names of their own in place of the installed ones.
void PublishPrinterNames(PrinterNameSet names);

// Builds and publishes DefaultJobOptions (its printer from PrinterNames, its
// lists from the presence flags). Marks the kinds the converter handles itself
// as present in AppPresence first.
void InitializeDefaultJobOptions();

}  // namespace config

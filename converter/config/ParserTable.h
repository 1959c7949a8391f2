#pragma once
// The parser entry: one document kind's switch, limits and options, and the
// built-in kinds a new folder lists. Every entry carries the option blocks of
// all kinds; only the block of its own kind has meaning. A fresh record holds
// zeros, false and empty texts throughout.
//
// Margins are in the parser's units; -1 means not set.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/config/AppPresence.h"
#include "converter/config/ParserKind.h"

namespace config {

struct TPSPDFParserConfig {
  uint8_t RenderingThreads = 0;  // 0: Ghostscript picks
  int32_t VirtualMemory = 0;     // megabytes
  bool PDFtoPDF = false;
  bool UseCropBox = false;
  bool CropEPS = false;
  bool UseDistiller = false;
  bool ReparseBadPDF = false;
  std::string OpenPassword;  // secret

  bool operator==(const TPSPDFParserConfig&) const = default;
};

struct TImageParserConfig {
  uint8_t Rotate = 0;
  bool OCR = false;
  int32_t OCRlang = 0;
  bool AutoRotate = false;
  bool AutoStraighten = false;

  bool operator==(const TImageParserConfig&) const = default;
};

struct TWordParserConfig {
  bool ConvertInternetLinks = false;
  bool ConvertCrossDocLinks = false;
  bool ConvertCrossReferenceLinks = false;
  bool CreateLinksFromTOC = false;
  bool ConvertFootnoteLinks = false;
  bool ConvertPageLabels = false;
  bool CreateBookmarks = false;
  bool ConvertBookmarksToNamedDest = false;
  bool ConvertTextBoxesToArticleThreads = false;
  bool ConvertCommentstoPDFNotes = false;
  bool ConvertDocInfo = false;
  bool ConvertFormFields = false;
  bool AutorRenameFormFields = false;
  bool HideCheckBox = false;
  bool HideTextInput = false;
  bool HideDropDown = false;
  bool HideDocumentRevisions = false;
  bool DetectPageSize = false;
  bool RemovePrintCodes = false;
  int32_t LinkHighlight = 0;
  int32_t LinkColor = 0;
  int32_t LinkType = 0;
  int32_t LinkStyle = 0;
  int32_t BookmarkOpenDepth = 0;
  int32_t BookmarkMagnification = 0;
  int32_t DisableMacros = 0;
  bool UpdateLinksAtOpen = false;
  bool RepaginateBeforeConverting = false;
  bool UseNativePDFExport = false;
  int32_t TXTOpenFormat = 0;
  int32_t TXTEncoding = 0;
  int32_t TXTAlign = 0;
  float LeftMargin = 0;
  float TopMargin = 0;
  float RightMargin = 0;
  float BottomMargin = 0;
  int32_t PaperSize = 0;
  int32_t Orientation = 0;

  bool operator==(const TWordParserConfig&) const = default;
};

struct TExcelParserConfig {
  bool ConvertHyperlinks = false;
  bool ConvertDocInfo = false;
  bool ConvertSheetNamesToBookmarks = false;
  bool ConvertSheetNamesToNamedDest = false;
  int32_t LinkHighlight = 0;
  int32_t LinkColor = 0;
  int32_t LinkType = 0;
  int32_t LinkStyle = 0;
  bool AutoFit = false;
  bool ClearPrintArea = false;
  int32_t ConvertWhat = 0;  // 0 workbook, 1 by index, 2 by name, 3 active sheet
  int32_t ConvertWorksheetIndex = 0;
  std::string ConvertWorksheet;
  bool DetectPageSize = false;
  int32_t DisableMacros = 0;
  bool EnableAddins = false;
  bool UseNativePDFExport = false;
  float LeftMargin = 0;
  float TopMargin = 0;
  float RightMargin = 0;
  float BottomMargin = 0;
  int32_t PaperSize = 0;
  int32_t Orientation = 0;
  int32_t Scaling = 0;  // per cent; 100 keeps each worksheet's own

  bool operator==(const TExcelParserConfig&) const = default;
};

struct TPowerPointParserConfig {
  bool ConvertDocInfo = false;
  bool ConvertBookmarks = false;
  bool ConvertHyperlinks = false;
  bool ConvertTransitions = false;
  bool ConvertSpeakerNotes = false;
  bool ConvertHiddenSlides = false;
  int32_t ConvertView = 0;
  bool DetectPageSize = false;
  bool UseNativePDFExport = false;
  int32_t LinkHighlight = 0;
  int32_t LinkColor = 0;
  int32_t LinkType = 0;
  int32_t LinkStyle = 0;

  bool operator==(const TPowerPointParserConfig&) const = default;
};

struct TPublisherParserConfig {
  bool ConvertDocInfo = false;
  bool ConvertHyperlinks = false;
  int32_t LinkHighlight = 0;
  int32_t LinkColor = 0;
  int32_t LinkType = 0;
  int32_t LinkStyle = 0;
  bool DetectPageSize = false;
  bool UseNativePDFExport = false;
  int32_t ConversionView = 0;

  bool operator==(const TPublisherParserConfig&) const = default;
};

struct TExplorerParserConfig {
  bool WorkOffline = false;
  bool ConvertBackground = false;
  bool DisableScripts = false;
  std::string Header;
  std::string Footer;
  std::string HTMLHeader;
  std::string HTMLFooter;
  float LeftMargin = 0;
  float RightMargin = 0;
  float TopMargin = 0;
  float BottomMargin = 0;
  int32_t PaperSize = 0;
  int32_t Orientation = 0;
  int32_t Scaling = 0;

  bool operator==(const TExplorerParserConfig&) const = default;
};

struct TEmailParserConfig {
  bool ConvertMessageHeaders = false;
  bool ConvertMessageBody = false;
  bool ConvertAttachments = false;
  bool MergeBodyAndAttachments = false;
  bool GroupInOneFolder = false;
  std::string BodyEncoding;

  bool operator==(const TEmailParserConfig&) const = default;
};

struct TSnapshotParserConfig {
  int32_t UseParser = 0;
  int32_t PaperSize = 0;
  int32_t Orientation = 0;

  bool operator==(const TSnapshotParserConfig&) const = default;
};

struct TRtfTxtParserConfig {
  std::string FontName;
  int32_t FontSize = 0;
  int32_t FontCharSet = 0;
  int32_t FontColor = 0;
  uint8_t FontStyle = 0;
  float LeftMargin = 0;
  float RightMargin = 0;
  float TopMargin = 0;
  float BottomMargin = 0;
  int32_t PaperSize = 0;
  int32_t Orientation = 0;
  int32_t Scaling = 0;
  std::string TxtEncoding;

  bool operator==(const TRtfTxtParserConfig&) const = default;
};

struct TOpenOfficeParserConfig {
  bool useNativePDFexport = false;
  bool ExportBookmarks = false;
  int32_t VisibleBkmsLevels = 0;
  bool ExportBookmarksAsNamedDest = false;
  bool ExportNotes = false;
  bool ExportNotesPages = false;
  bool ExportDocRefToPDF = false;
  bool ExportRelativeURLs = false;
  bool ExportFormFields = false;
  int32_t FormsType = 0;

  bool operator==(const TOpenOfficeParserConfig&) const = default;
};

struct TWordPerfectParserConfig {
  bool useNativePDFexport = false;
  bool DisableMacros = false;

  bool operator==(const TWordPerfectParserConfig&) const = default;
};

struct TDesignReviewParserConfig {
  std::string SpaceToConvert;
  int32_t paperSize = 0;  // a row of the paper table

  bool operator==(const TDesignReviewParserConfig&) const = default;
};

struct TVisioParserConfig {
  bool useNativePDFexport = false;
  bool DetectPageSize = false;
  bool ColorAsBlack = false;
  bool IncludeBackground = false;
  bool IncludeDocInfo = false;

  bool operator==(const TVisioParserConfig&) const = default;
};

struct TIllustratorParserConfig {
  bool reuseApp = false;
  std::string PDFpreset;
  bool ConvertLayers = false;
  bool IncludeTrimMarks = false;
  bool IncludeRegistrationMarks = false;
  bool IncludeFileInfo = false;
  bool IncludeColorBars = false;

  bool operator==(const TIllustratorParserConfig&) const = default;
};

struct TinDesignParserConfig {
  bool reuseApp = false;
  std::string PDFpreset;

  bool operator==(const TinDesignParserConfig&) const = default;
};

struct TCorelDrawParserConfig {
  bool TrueTypeToType1 = false;
  bool useSeparationProfile = false;
  bool reuseApp = false;
  std::string PDFpreset;
  bool IncludeHyperlinks = false;
  bool IncludeBookmarks = false;
  bool IncludeCropMarks = false;
  bool IncludeRegistrationMarks = false;
  bool IncludeFileInfo = false;
  bool IncludeDensitometerScales = false;

  bool operator==(const TCorelDrawParserConfig&) const = default;
};

struct TAutoCadParserConfig {
  bool useNativePDFExport = false;
  int32_t ConvertView = 0;
  std::string layoutName;

  bool operator==(const TAutoCadParserConfig&) const = default;
};

struct TXpsConfig {
  int32_t UseParser = 0;
  bool DetectPageSize = false;

  bool operator==(const TXpsConfig&) const = default;
};

// The time limit of a job whose parser entry gives none (0).
inline constexpr int32_t kDefaultParserTimeout = 360;

struct TParserInfo {
  bool enabled = false;
  std::string ParserID;     // upper case for the built-in kinds
  std::string description;  // shown in the settings dialogs
  std::string data;         // command line of a custom parser
  int32_t threads = 0;      // limits custom parsers only
  int32_t ParserTimeout = 0;  // seconds per job; 0: kDefaultParserTimeout
  bool UseStaticPrinterPool = false;

  TPSPDFParserConfig PSPDFConfig;
  TImageParserConfig ImageConfig;
  TWordParserConfig WordConfig;
  TExcelParserConfig ExcelConfig;
  TPowerPointParserConfig PowerPointConfig;
  TPublisherParserConfig PublisherConfig;
  TExplorerParserConfig ExplorerConfig;  // "HTML"
  TEmailParserConfig EmailConfig;
  TSnapshotParserConfig SnapshotConfig;
  TRtfTxtParserConfig RtfTxtConfig;
  TOpenOfficeParserConfig OpenOfficeConfig;
  TWordPerfectParserConfig WordPerfectConfig;
  TDesignReviewParserConfig DesignReviewConfig;
  TVisioParserConfig VisioConfig;
  TIllustratorParserConfig IllustratorConfig;
  TinDesignParserConfig inDesignConfig;
  TCorelDrawParserConfig CorelDrawConfig;
  TAutoCadParserConfig AutoCadConfig;
  TXpsConfig XpsConfig;

  bool operator==(const TParserInfo&) const = default;
};

using aparsers = std::vector<TParserInfo>;

struct BuiltInParserKind {
  ParserKind kind;
  const char* ParserID;  // the kind's text
  const char* description;
};
namespace detail {
constexpr size_t BuiltInParserCount() {
  size_t n = 0;
  for (const ParserKindRecord& r : ParserKindRecords()) n += r.role == KindRole::Parser;
  return n;
}
constexpr std::array<BuiltInParserKind, BuiltInParserCount()> BuiltInParsers() {
  std::array<BuiltInParserKind, BuiltInParserCount()> kinds{};
  size_t i = 0;
  for (const ParserKindRecord& r : ParserKindRecords())
    if (r.role == KindRole::Parser) kinds[i++] = {r.kind, r.id.data(), r.description.data()};
  return kinds;
}
}  // namespace detail
// The built-in kinds with their descriptions, as their records declare them.
inline constexpr auto kBuiltInParserKinds = detail::BuiltInParsers();

// True when the identifier, ignoring letter case, is a built-in kind.
bool IsKnownParserID(std::string_view id);

// Fills the built-in defaults of a kind. For an identifier that is no
// built-in kind only the common fields are set; description and data stay.
void GetDefaultParserInfo(std::string_view id, TParserInfo& info);

// The list's first entry of the kind, or null.
const TParserInfo* FindParserEntry(const aparsers& list, ParserKind kind);
TParserInfo* FindParserEntry(aparsers& list, ParserKind kind);

// Replaces the list by the one a new folder gets: "PSPDF", every present
// application kind, then "XPS".
void FillDefaultParserList(aparsers& list, const ApplicationPresence& present);
void FillDefaultParserList(aparsers& list);  // uses AppPresence

}  // namespace config

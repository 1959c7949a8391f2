#include "converter/config/ParserTable.h"

#include <utility>

#include "platform/text.h"

namespace config {

namespace {

void SetMargins(float& left, float& top, float& right, float& bottom, float value) {
  left = top = right = bottom = value;
}

// Each routine sets the fields that have a built-in default and leaves the
// others as the record held them.
void Defaults(TPSPDFParserConfig& c) {
  c.RenderingThreads = 0;
  c.VirtualMemory = 30;
  c.PDFtoPDF = false;
  c.UseCropBox = true;
  c.CropEPS = true;
  c.UseDistiller = false;
  c.ReparseBadPDF = true;
  c.OpenPassword.clear();
}

void Defaults(TImageParserConfig& c) {
  c.Rotate = 0;
  c.OCR = false;
  c.OCRlang = 0;
  c.AutoRotate = false;
  c.AutoStraighten = false;
}

void Defaults(TWordParserConfig& c) {
  c.ConvertInternetLinks = true;
  c.ConvertCrossDocLinks = true;
  c.ConvertCrossReferenceLinks = true;
  c.CreateLinksFromTOC = true;
  c.ConvertFootnoteLinks = false;
  c.ConvertPageLabels = false;
  c.CreateBookmarks = true;
  c.ConvertBookmarksToNamedDest = false;
  c.ConvertTextBoxesToArticleThreads = false;
  c.ConvertCommentstoPDFNotes = false;
  c.ConvertDocInfo = true;
  c.ConvertFormFields = false;
  c.AutorRenameFormFields = false;
  c.HideCheckBox = false;
  c.HideTextInput = false;
  c.HideDropDown = true;
  c.HideDocumentRevisions = true;
  c.DetectPageSize = false;
  c.RemovePrintCodes = false;
  c.LinkHighlight = c.LinkColor = c.LinkType = c.LinkStyle = 0;
  c.BookmarkOpenDepth = 0;
  c.BookmarkMagnification = 0;
  c.DisableMacros = 0;
  c.UpdateLinksAtOpen = false;
  c.RepaginateBeforeConverting = false;
  c.UseNativePDFExport = false;
  c.TXTOpenFormat = c.TXTEncoding = c.TXTAlign = 0;
  SetMargins(c.LeftMargin, c.TopMargin, c.RightMargin, c.BottomMargin, -1);
  c.PaperSize = 0;
  c.Orientation = 0;
}

void Defaults(TExcelParserConfig& c) {
  c.ConvertHyperlinks = true;
  c.ConvertDocInfo = true;
  c.ConvertSheetNamesToBookmarks = true;
  c.ConvertSheetNamesToNamedDest = false;
  c.LinkHighlight = c.LinkColor = c.LinkType = c.LinkStyle = 0;
  // AutoFit and ClearPrintArea have no built-in default.
  c.ConvertWhat = 0;
  c.ConvertWorksheetIndex = 1;
  c.ConvertWorksheet.clear();
  c.DetectPageSize = false;
  c.DisableMacros = 0;
  c.EnableAddins = false;
  c.UseNativePDFExport = false;
  SetMargins(c.LeftMargin, c.TopMargin, c.RightMargin, c.BottomMargin, -1);
  c.PaperSize = 0;
  c.Orientation = 0;
  c.Scaling = 100;
}

void Defaults(TPowerPointParserConfig& c) {
  c.ConvertDocInfo = true;
  c.ConvertBookmarks = true;
  c.ConvertHyperlinks = true;
  c.ConvertTransitions = false;
  c.ConvertSpeakerNotes = false;
  c.ConvertHiddenSlides = false;
  c.ConvertView = 0;
  c.DetectPageSize = false;
  c.UseNativePDFExport = false;
  c.LinkHighlight = c.LinkColor = c.LinkType = c.LinkStyle = 0;
}

void Defaults(TPublisherParserConfig& c) {
  // Only the native export switch has a built-in default.
  c.UseNativePDFExport = false;
}

void Defaults(TExplorerParserConfig& c) {
  c.WorkOffline = false;
  c.ConvertBackground = true;
  c.DisableScripts = false;
  c.Header.clear();
  c.Footer.clear();
  c.HTMLHeader.clear();
  c.HTMLFooter.clear();
  SetMargins(c.LeftMargin, c.TopMargin, c.RightMargin, c.BottomMargin, -1);
  c.PaperSize = 0;
  c.Orientation = 0;
  c.Scaling = 100;
}

void Defaults(TEmailParserConfig& c) {
  c.ConvertMessageHeaders = true;
  c.ConvertMessageBody = true;
  c.ConvertAttachments = true;
  c.MergeBodyAndAttachments = false;
  c.GroupInOneFolder = true;
  c.BodyEncoding = "Default";
}

void Defaults(TSnapshotParserConfig& c) {
  c.UseParser = 0;
  c.PaperSize = 0;
  c.Orientation = 0;
}

void Defaults(TRtfTxtParserConfig& c) {
  c.FontName = "Arial";
  c.FontSize = 10;
  c.FontCharSet = 0;
  c.FontColor = 0;
  c.FontStyle = 0;
  c.LeftMargin = 1.25f;
  c.RightMargin = 1.25f;
  c.TopMargin = 1;
  c.BottomMargin = 1;
  c.PaperSize = 0;
  c.Orientation = 0;
  c.Scaling = 100;
  c.TxtEncoding.clear();
}

void Defaults(TOpenOfficeParserConfig& c) {
  c.useNativePDFexport = true;
  c.ExportBookmarks = true;
  c.VisibleBkmsLevels = 0;
  c.ExportBookmarksAsNamedDest = true;
  c.ExportNotes = false;
  c.ExportNotesPages = false;
  c.ExportDocRefToPDF = false;
  c.ExportRelativeURLs = false;
  c.ExportFormFields = true;
  c.FormsType = 0;
}

void Defaults(TWordPerfectParserConfig& c) {
  c.useNativePDFexport = true;
  c.DisableMacros = false;
}

void Defaults(TDesignReviewParserConfig& c) {
  c.SpaceToConvert.clear();
  c.paperSize = 0;
}

void Defaults(TVisioParserConfig& c) {
  c.useNativePDFexport = true;
  c.DetectPageSize = true;
  c.ColorAsBlack = false;
  c.IncludeBackground = true;
  c.IncludeDocInfo = true;
}

void Defaults(TIllustratorParserConfig& c) {
  c.reuseApp = true;
  c.PDFpreset = "[Smallest File Size]";
  c.ConvertLayers = false;
  c.IncludeTrimMarks = false;
  c.IncludeRegistrationMarks = false;
  c.IncludeFileInfo = false;
  c.IncludeColorBars = false;
}

void Defaults(TinDesignParserConfig& c) {
  c.reuseApp = true;
  c.PDFpreset = "[Smallest File Size]";
}

void Defaults(TCorelDrawParserConfig& c) {
  c.TrueTypeToType1 = false;
  c.useSeparationProfile = false;
  c.reuseApp = true;
  c.PDFpreset = "Web";
  c.IncludeHyperlinks = true;
  c.IncludeBookmarks = true;
  c.IncludeCropMarks = false;
  c.IncludeRegistrationMarks = false;
  c.IncludeFileInfo = false;
  c.IncludeDensitometerScales = false;
}

void Defaults(TAutoCadParserConfig& c) {
  c.useNativePDFExport = false;
  c.ConvertView = 0;
  c.layoutName.clear();
}

void Defaults(TXpsConfig& c) {
  c.UseParser = 0;
  c.DetectPageSize = false;
}

void SetKindBlockDefaults(ParserKind kind, TParserInfo& info) {
  switch (kind) {
    case ParserKind::PSPDF:
      Defaults(info.PSPDFConfig);
      break;
    case ParserKind::ImageOCR:
      Defaults(info.ImageConfig);
      break;
    case ParserKind::Word:
      Defaults(info.WordConfig);
      break;
    case ParserKind::Excel:
      Defaults(info.ExcelConfig);
      break;
    case ParserKind::PowerPoint:
      Defaults(info.PowerPointConfig);
      break;
    case ParserKind::Publisher:
      Defaults(info.PublisherConfig);
      break;
    case ParserKind::HTML:
      Defaults(info.ExplorerConfig);
      break;
    case ParserKind::Email:
      Defaults(info.EmailConfig);
      break;
    case ParserKind::Snapshot:
      Defaults(info.SnapshotConfig);
      break;
    case ParserKind::RtfTxt:
      Defaults(info.RtfTxtConfig);
      break;
    case ParserKind::OpenOffice:
      Defaults(info.OpenOfficeConfig);
      break;
    case ParserKind::WordPerfect:
      Defaults(info.WordPerfectConfig);
      break;
    case ParserKind::DesignReview:
      Defaults(info.DesignReviewConfig);
      break;
    case ParserKind::Visio:
      Defaults(info.VisioConfig);
      break;
    case ParserKind::Illustrator:
      Defaults(info.IllustratorConfig);
      break;
    case ParserKind::InDesign:
      Defaults(info.inDesignConfig);
      break;
    case ParserKind::CorelDraw:
      Defaults(info.CorelDrawConfig);
      break;
    case ParserKind::AutoCAD:
      Defaults(info.AutoCadConfig);
      break;
    case ParserKind::XPS:
      Defaults(info.XpsConfig);
      break;
    default:
      // "WORDPRO", "LOTUS123", "MSPROJECT" and "SOLIDWORKS" have no options.
      break;
  }
}

TParserInfo DefaultEntry(std::string_view id) {
  TParserInfo info;
  GetDefaultParserInfo(id, info);
  return info;
}

}  // namespace

bool IsKnownParserID(std::string_view id) { return IsBuiltInParser(ParserKindOf(id)); }

void GetDefaultParserInfo(std::string_view id, TParserInfo& info) {
  const std::string upper = platform::text::UpperCase(id);
  info.enabled = true;
  info.ParserID = upper;
  info.ParserTimeout = 360;
  info.UseStaticPrinterPool = false;
  info.threads = 3;
  const ParserKind kind = ParserKindOf(upper);
  if (!IsBuiltInParser(kind)) return;
  info.description = RecordOf(kind).description;
  info.UseStaticPrinterPool = kind != ParserKind::PSPDF && kind != ParserKind::ImageOCR;
  SetKindBlockDefaults(kind, info);
}

const TParserInfo* FindParserEntry(const aparsers& list, ParserKind kind) {
  for (const TParserInfo& p : list)
    if (ParserKindOf(p.ParserID) == kind) return &p;
  return nullptr;
}

TParserInfo* FindParserEntry(aparsers& list, ParserKind kind) {
  return const_cast<TParserInfo*>(FindParserEntry(std::as_const(list), kind));
}

void FillDefaultParserList(aparsers& list, const ApplicationPresence& present) {
  list.clear();
  list.push_back(DefaultEntry(ParserKindText(ParserKind::PSPDF)));
  for (const ParserKindRecord* r : RecordsByPlace([](const ParserKindRecord& r) { return r.newFolderPlace; }))
    if (present.IsPresent(r->kind)) list.push_back(DefaultEntry(r->id));
  list.push_back(DefaultEntry(ParserKindText(ParserKind::XPS)));
}

void FillDefaultParserList(aparsers& list) { FillDefaultParserList(list, *AppPresence()); }

}  // namespace config

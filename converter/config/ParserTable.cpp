#include "converter/config/ParserTable.h"

#include "platform/text.h"

namespace config {

const std::array<BuiltInParserKind, 23> kBuiltInParserKinds{{
    {"PSPDF", "PostScript/EPS/PDF parser"},
    {"IMAGE/OCR", "Varnel Pictorel"},
    {"WORD", "Microsoft Word parser"},
    {"EXCEL", "Microsoft Excel parser"},
    {"POWERPOINT", "Microsoft PowerPoint parser"},
    {"PUBLISHER", "Microsoft Publisher parser"},
    {"HTML", "HTML parser"},
    {"EMAIL", "MSG/EML parser"},
    {"SNAPSHOT", "Microsoft Snapshot parser"},
    {"OPENOFFICE", "OpenOffice parser"},
    {"WORDPERFECT", "WordPerfect parser"},
    {"WORDPRO", "Lotus WordPro parser"},
    {"LOTUS123", "Lotus 1-2-3 parser"},
    {"DESIGNREVIEW", "Autodesk DesignReview parser"},
    {"MSPROJECT", "MS Project parser"},
    {"VISIO", "MS Visio parser"},
    {"ILLUSTRATOR", "Adobe Illustrator parser"},
    {"INDESIGN", "Adobe inDesign parser"},
    {"CORELDRAW", "CorelDraw parser"},
    {"RTFTXT", "RTFTXT parser"},
    {"AUTOCAD", "AutoCAD parser"},
    {"XPS", "Microsoft XPS parser"},
    {"SOLIDWORKS", "SolidWorks parser"},
}};

namespace {

const BuiltInParserKind* FindKind(std::string_view upperId) {
  for (const auto& kind : kBuiltInParserKinds)
    if (upperId == kind.ParserID) return &kind;
  return nullptr;
}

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

void SetKindBlockDefaults(std::string_view id, TParserInfo& info) {
  if (id == "PSPDF") Defaults(info.PSPDFConfig);
  else if (id == "IMAGE/OCR") Defaults(info.ImageConfig);
  else if (id == "WORD") Defaults(info.WordConfig);
  else if (id == "EXCEL") Defaults(info.ExcelConfig);
  else if (id == "POWERPOINT") Defaults(info.PowerPointConfig);
  else if (id == "PUBLISHER") Defaults(info.PublisherConfig);
  else if (id == "HTML") Defaults(info.ExplorerConfig);
  else if (id == "EMAIL") Defaults(info.EmailConfig);
  else if (id == "SNAPSHOT") Defaults(info.SnapshotConfig);
  else if (id == "RTFTXT") Defaults(info.RtfTxtConfig);
  else if (id == "OPENOFFICE") Defaults(info.OpenOfficeConfig);
  else if (id == "WORDPERFECT") Defaults(info.WordPerfectConfig);
  else if (id == "DESIGNREVIEW") Defaults(info.DesignReviewConfig);
  else if (id == "VISIO") Defaults(info.VisioConfig);
  else if (id == "ILLUSTRATOR") Defaults(info.IllustratorConfig);
  else if (id == "INDESIGN") Defaults(info.inDesignConfig);
  else if (id == "CORELDRAW") Defaults(info.CorelDrawConfig);
  else if (id == "AUTOCAD") Defaults(info.AutoCadConfig);
  else if (id == "XPS") Defaults(info.XpsConfig);
  // "WORDPRO", "LOTUS123", "MSPROJECT" and "SOLIDWORKS" have no options.
}

TParserInfo DefaultEntry(std::string_view id) {
  TParserInfo info;
  GetDefaultParserInfo(id, info);
  return info;
}

}  // namespace

bool IsKnownParserID(std::string_view id) {
  return FindKind(platform::text::UpperCase(id)) != nullptr;
}

void GetDefaultParserInfo(std::string_view id, TParserInfo& info) {
  const std::string upper = platform::text::UpperCase(id);
  info.enabled = true;
  info.ParserID = upper;
  info.ParserTimeout = 360;
  info.UseStaticPrinterPool = false;
  info.threads = 3;
  const BuiltInParserKind* kind = FindKind(upper);
  if (kind == nullptr) return;
  info.description = kind->description;
  info.UseStaticPrinterPool = upper != "PSPDF" && upper != "IMAGE/OCR";
  SetKindBlockDefaults(upper, info);
}

void FillDefaultParserList(aparsers& list, const ApplicationPresence& present) {
  static constexpr const char* kOptional[] = {
      "WORD",        "EXCEL",    "POWERPOINT", "PUBLISHER", "ILLUSTRATOR", "WORDPERFECT",
      "HTML",        "MSPROJECT", "DESIGNREVIEW", "SOLIDWORKS", "SNAPSHOT", "CORELDRAW",
      "INDESIGN",    "RTFTXT",   "AUTOCAD",    "LOTUS123",  "OPENOFFICE", "IMAGE/OCR",
      "EMAIL",       "VISIO",    "WORDPRO"};
  list.clear();
  list.push_back(DefaultEntry("PSPDF"));
  for (const char* id : kOptional)
    if (present.IsPresent(id)) list.push_back(DefaultEntry(id));
  list.push_back(DefaultEntry("XPS"));
}

void FillDefaultParserList(aparsers& list) { FillDefaultParserList(list, *AppPresence()); }

}  // namespace config

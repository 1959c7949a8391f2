#include "converter/config/JobTicket.h"

#include <cstdio>
#include <exception>

#include "converter/config/JobFields.h"
#include "converter/config/ParserKind.h"
#include "converter/config/detail/JobTicketKeys.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace config {

std::string EncodeMailBody(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += kTicketLineBreak;
      ++i;
    } else if (text[i] == '\r' || text[i] == '\n') {
      out += kTicketLineBreak;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string DecodeMailBody(std::string_view v) {
  std::string out;
  for (size_t at; (at = v.find(kTicketLineBreak)) != std::string_view::npos;) {
    out += v.substr(0, at);
    out += "\r\n";
    v.remove_prefix(at + kTicketLineBreak.size());
  }
  out += v;
  return out;
}


namespace txt = platform::text;
using fields::Form;
using platform::ini::TIniFile;

// ---- password scrambling -----------------------------------------------------

uint8_t PasswordScrambleByte() {
  const platform::registry::TRegistry hklm(platform::registry::Hive::LocalMachine);
  if (auto v = hklm.ReadInteger("SOFTWARE\\Varnel\\Tessaline", kScrambleByteValue)) return uint8_t(*v);
  return kDefaultScrambleByte;
}

std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (char16_t u : text) {
    const unsigned c = u;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToWide(std::string_view bytes) {
  static constexpr uint32_t kOffsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                           0x03C82080u, 0xFA082080u, 0x82082080u};
  auto trailing = [](uint8_t b) -> size_t {
    if (b < 0xC0) return 0;
    if (b < 0xE0) return 1;
    if (b < 0xF0) return 2;
    if (b < 0xF8) return 3;
    if (b < 0xFC) return 4;
    return 5;
  };
  std::u16string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t extra = trailing(uint8_t(bytes[i]));
    if (i + extra >= bytes.size()) {
      // A sequence cut off by the end of the input.
      out += char16_t(0xFFFD);
      break;
    }
    uint32_t value = 0;
    for (size_t k = 0; k <= extra; ++k) value = (value << 6) + uint8_t(bytes[i + k]);
    i += extra + 1;
    value -= kOffsets[extra];
    if (value <= 0xFFFF) {
      out += char16_t(value);
    } else if (value <= 0x7FFFFFFF) {
      const uint32_t v = value - 0x10000;
      out += char16_t(0xD800 + (v >> 10));
      out += char16_t(0xDC00 + (v & 0x3FF));
    } else {
      out += char16_t(0xFFFD);
    }
  }
  return out;
}

std::string ScramblePassword(std::string_view text) {
  if (text.empty()) return {};
  std::string bytes = WideToUtf8(txt::Utf8ToUtf16(text));
  if (bytes.size() > 255) bytes.resize(255);
  const uint8_t key = PasswordScrambleByte();
  std::string out;
  out.reserve(bytes.size() * 2);
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : bytes) {
    const uint8_t b = uint8_t(c) ^ key;
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string UnscramblePassword(std::string_view text) {
  if (text.empty()) return {};
  auto hexDigit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  const uint8_t key = PasswordScrambleByte();
  std::string bytes;
  for (size_t i = 0; i + 1 < text.size() && bytes.size() < 255; i += 2) {
    const int hi = hexDigit(text[i]);
    const int lo = hexDigit(text[i + 1]);
    const uint8_t b = (hi < 0 || lo < 0) ? 0 : uint8_t(hi * 16 + lo);
    bytes += char(b ^ key);
  }
  // Lone surrogate halves (a cut password, damaged digits) become U+FFFD here.
  return txt::Utf16ToUtf8(Utf8ToWide(bytes));
}

// ---- dithering and enumerations ---------------------------------------------------

std::string DitherMethodName(int code) {
  static constexpr const char* kNames[] = {"sierra",       "burkes",      "stucki",       "floyd",
                                           "jarvis",       "cluster6x6",  "cluster8x8",   "cluster16x16",
                                           "bayer4x4",     "bayer8x8"};
  if (code < 0 || code > 9) return kNames[0];
  return kNames[code];
}

const std::vector<std::string_view> kJobOptionTexts{"/default", "/screen", "/printer", "/prepress", "/ebook"};
const std::vector<std::string_view> kCompatibilityLevelTexts{"1.2", "1.3", "1.4", "1.5", "1.6", "1.7", "1.8"};
const std::vector<std::string_view> kAutoRotatePagesTexts{"/none", "/all", "/pagebypage"};
const std::vector<std::string_view> kProcessColorModelTexts{"/devicergb", "/devicecmyk", "/devicegray"};
const std::vector<std::string_view> kImageCompressMethodTexts{"automatic", "jpeg-maximum", "jpeg-high", "jpeg-medium",
                                                              "jpeg-low",  "jpeg-minimum", "zip"};
const std::vector<std::string_view> kMonoCompressMethodTexts{"ccitt", "zip"};
const std::vector<std::string_view> kDownsampleTypeTexts{"/bicubic", "/subsample", "/average"};

std::string_view EnumText(const std::vector<std::string_view>& table, int64_t value) {
  if (value < 0 || uint64_t(value) >= table.size()) return {};
  return table[size_t(value)];
}

// ---- key tables ------------------------------------------------------------------------

namespace ticket {

const std::vector<JoField>& JoKeys() {
  static const std::vector<JoField> keys = [] {
    std::vector<JoField> written;
    for (const jobfields::JobField& f : jobfields::JobFields())
      if (f.ticket.written) written.push_back(jobfields::TicketField(f));
    return written;
  }();
  return keys;
}

const JoField* FindJoKey(std::string_view key) {
  for (const JoField& f : JoKeys())
    if (txt::SameText(f.name, key)) return &f;
  return nullptr;
}

#define P(name, form, expr) TESSA_FIELD(TParserInfo, name, form, expr)
#define COMMON P("ParserTimeout", Int, ParserTimeout), P("UseStaticPrinterPool", Bool, UseStaticPrinterPool)
#define TIMEOUT P("ParserTimeout", Int, ParserTimeout)

const std::vector<ParserField>* ParserSectionKeys(std::string_view id) {
  using K = ParserKind;
  struct KindKeys {
    ParserKind kind;
    std::vector<ParserField> keys;
  };
  // Each kind's section keys, headed by the kind.
  static const KindKeys kKinds[] = {
    {K::PSPDF, {
      TIMEOUT, P("RenderingThreads", Int, PSPDFConfig.RenderingThreads),
      P("VirtualMemory", Int, PSPDFConfig.VirtualMemory), P("PDFtoPDF", Bool, PSPDFConfig.PDFtoPDF),
      P("UseCropBox", Bool, PSPDFConfig.UseCropBox), P("CropEPS", Bool, PSPDFConfig.CropEPS),
      P("UseDistiller", Bool, PSPDFConfig.UseDistiller), P("ReparseBadPDF", Bool, PSPDFConfig.ReparseBadPDF),
      P("OpenPassword", Scrambled, PSPDFConfig.OpenPassword)}},
    {K::ImageOCR, {
      TIMEOUT, P("Rotate", Int, ImageConfig.Rotate), P("OCR", Bool, ImageConfig.OCR),
      P("OCRlang", Int, ImageConfig.OCRlang), P("AutoRotate", Bool, ImageConfig.AutoRotate),
      P("AutoStraighten", Bool, ImageConfig.AutoStraighten)}},
    {K::Word, {
      COMMON,
      P("ConvertInternetLinks", Bool, WordConfig.ConvertInternetLinks),
      P("ConvertCrossDocLinks", Bool, WordConfig.ConvertCrossDocLinks),
      P("ConvertCrossReferenceLinks", Bool, WordConfig.ConvertCrossReferenceLinks),
      P("CreateLinksFromTOC", Bool, WordConfig.CreateLinksFromTOC),
      P("ConvertFootnoteLinks", Bool, WordConfig.ConvertFootnoteLinks),
      P("ConvertPageLabels", Bool, WordConfig.ConvertPageLabels),
      P("CreateBookmarks", Bool, WordConfig.CreateBookmarks),
      P("ConvertBookmarksToNamedDest", Bool, WordConfig.ConvertBookmarksToNamedDest),
      P("ConvertTextBoxesToArticleThreads", Bool, WordConfig.ConvertTextBoxesToArticleThreads),
      P("ConvertCommentstoPDFNotes", Bool, WordConfig.ConvertCommentstoPDFNotes),
      P("ConvertDocInfo", Bool, WordConfig.ConvertDocInfo),
      P("ConvertFormFields", Bool, WordConfig.ConvertFormFields),
      P("AutorRenameFormFields", Bool, WordConfig.AutorRenameFormFields),
      P("HideCheckBox", Bool, WordConfig.HideCheckBox),
      P("HideTextInput", Bool, WordConfig.HideTextInput),
      P("HideDropDown", Bool, WordConfig.HideDropDown),
      P("HideDocumentRevisions", Bool, WordConfig.HideDocumentRevisions),
      P("DetectPageSize", Bool, WordConfig.DetectPageSize),
      P("RemovePrintCodes", Bool, WordConfig.RemovePrintCodes),
      P("LinkType", Int, WordConfig.LinkType),
      P("LinkStyle", Int, WordConfig.LinkStyle),
      P("LinkColor", Int, WordConfig.LinkColor),
      P("LinkHighlight", Int, WordConfig.LinkHighlight),
      P("BookmarkOpenDepth", Int, WordConfig.BookmarkOpenDepth),
      P("BookmarkMagnification", Int, WordConfig.BookmarkMagnification),
      P("DisableMacros", Int, WordConfig.DisableMacros),
      P("UpdateLinksAtOpen", Bool, WordConfig.UpdateLinksAtOpen),
      P("RepaginateBeforeConverting", Bool, WordConfig.RepaginateBeforeConverting),
      P("UseNativePDFExport", Bool, WordConfig.UseNativePDFExport),
      P("TXTOpenFormat", Int, WordConfig.TXTOpenFormat),
      P("TXTEncoding", Int, WordConfig.TXTEncoding),
      P("TXTAlign", Int, WordConfig.TXTAlign),
      P("LeftMargin", Number, WordConfig.LeftMargin),
      P("TopMargin", Number, WordConfig.TopMargin),
      P("RightMargin", Number, WordConfig.RightMargin),
      P("BottomMargin", Number, WordConfig.BottomMargin),
      P("PaperSize", Int, WordConfig.PaperSize),
      P("Orientation", Int, WordConfig.Orientation)}},
    {K::Excel, {
      COMMON,
      P("ConvertHyperlinks", Bool, ExcelConfig.ConvertHyperlinks),
      P("ConvertDocInfo", Bool, ExcelConfig.ConvertDocInfo),
      P("ConvertSheetNamesToBookmarks", Bool, ExcelConfig.ConvertSheetNamesToBookmarks),
      P("ConvertSheetNamesToNamedDest", Bool, ExcelConfig.ConvertSheetNamesToNamedDest),
      P("LinkType", Int, ExcelConfig.LinkType),
      P("LinkStyle", Int, ExcelConfig.LinkStyle),
      P("LinkColor", Int, ExcelConfig.LinkColor),
      P("LinkHighlight", Int, ExcelConfig.LinkHighlight),
      P("AutoFit", Bool, ExcelConfig.AutoFit),
      P("ClearPrintArea", Bool, ExcelConfig.ClearPrintArea),
      P("ConvertWhat", Int, ExcelConfig.ConvertWhat),
      P("ConvertWorksheet", Text, ExcelConfig.ConvertWorksheet),
      P("ConvertWorksheetIndex", Int, ExcelConfig.ConvertWorksheetIndex),
      P("DetectPageSize", Bool, ExcelConfig.DetectPageSize),
      P("DisableMacros", Int, ExcelConfig.DisableMacros),
      P("EnableAddins", Bool, ExcelConfig.EnableAddins),
      P("UseNativePDFExport", Bool, ExcelConfig.UseNativePDFExport),
      P("LeftMargin", Number, ExcelConfig.LeftMargin),
      P("TopMargin", Number, ExcelConfig.TopMargin),
      P("RightMargin", Number, ExcelConfig.RightMargin),
      P("BottomMargin", Number, ExcelConfig.BottomMargin),
      P("PaperSize", Int, ExcelConfig.PaperSize),
      P("Orientation", Int, ExcelConfig.Orientation),
      P("Scaling", Int, ExcelConfig.Scaling)}},
    {K::PowerPoint, {
      COMMON,
      P("ConvertDocInfo", Bool, PowerPointConfig.ConvertDocInfo),
      P("ConvertBookmarks", Bool, PowerPointConfig.ConvertBookmarks),
      P("ConvertHyperlinks", Bool, PowerPointConfig.ConvertHyperlinks),
      P("ConvertTransitions", Bool, PowerPointConfig.ConvertTransitions),
      P("ConvertSpeakerNotes", Bool, PowerPointConfig.ConvertSpeakerNotes),
      P("ConvertHiddenSlides", Bool, PowerPointConfig.ConvertHiddenSlides),
      P("ConvertView", Int, PowerPointConfig.ConvertView),
      P("DetectPageSize", Bool, PowerPointConfig.DetectPageSize),
      P("UseNativePDFExport", Bool, PowerPointConfig.UseNativePDFExport),
      P("LinkType", Int, PowerPointConfig.LinkType),
      P("LinkStyle", Int, PowerPointConfig.LinkStyle),
      P("LinkColor", Int, PowerPointConfig.LinkColor),
      P("LinkHighlight", Int, PowerPointConfig.LinkHighlight)}},
    {K::Publisher, {
      COMMON,
      P("ConvertDocInfo", Bool, PublisherConfig.ConvertDocInfo),
      P("ConvertHyperlinks", Bool, PublisherConfig.ConvertHyperlinks),
      P("LinkType", Int, PublisherConfig.LinkType),
      P("LinkStyle", Int, PublisherConfig.LinkStyle),
      P("LinkColor", Int, PublisherConfig.LinkColor),
      P("LinkHighlight", Int, PublisherConfig.LinkHighlight),
      P("DetectPageSize", Bool, PublisherConfig.DetectPageSize),
      P("UseNativePDFExport", Bool, PublisherConfig.UseNativePDFExport),
      P("ConversionView", Int, PublisherConfig.ConversionView)}},
    {K::HTML, {
      COMMON,
      P("WorkOffline", Bool, ExplorerConfig.WorkOffline),
      P("ConvertBackground", Bool, ExplorerConfig.ConvertBackground),
      P("DisableScripts", Bool, ExplorerConfig.DisableScripts),
      P("Header", Text, ExplorerConfig.Header),
      P("Footer", Text, ExplorerConfig.Footer),
      P("HTMLHeader", Text, ExplorerConfig.HTMLHeader),
      P("HTMLFooter", Text, ExplorerConfig.HTMLFooter),
      P("LeftMargin", Number, ExplorerConfig.LeftMargin),
      P("TopMargin", Number, ExplorerConfig.TopMargin),
      P("RightMargin", Number, ExplorerConfig.RightMargin),
      P("BottomMargin", Number, ExplorerConfig.BottomMargin),
      P("PaperSize", Int, ExplorerConfig.PaperSize),
      P("Orientation", Int, ExplorerConfig.Orientation)}},
    {K::Email, {
      TIMEOUT,
      P("ConvertMessageHeaders", Bool, EmailConfig.ConvertMessageHeaders),
      P("ConvertMessageBody", Bool, EmailConfig.ConvertMessageBody),
      P("ConvertAttachments", Bool, EmailConfig.ConvertAttachments),
      P("MergeBodyAndAttachments", Bool, EmailConfig.MergeBodyAndAttachments),
      P("GroupInOneFolder", Bool, EmailConfig.GroupInOneFolder),
      P("BodyEncoding", Text, EmailConfig.BodyEncoding)}},
    {K::Snapshot, {
      COMMON, P("UseParser", Int, SnapshotConfig.UseParser), P("PaperSize", Int, SnapshotConfig.PaperSize),
      P("Orientation", Int, SnapshotConfig.Orientation)}},
    {K::RtfTxt, {
      TIMEOUT,
      P("FontName", Text, RtfTxtConfig.FontName),
      P("FontSize", Int, RtfTxtConfig.FontSize),
      P("FontCharSet", Int, RtfTxtConfig.FontCharSet),
      P("FontColor", Colour, RtfTxtConfig.FontColor),
      P("FontStyle", Int, RtfTxtConfig.FontStyle),
      P("LeftMargin", Number, RtfTxtConfig.LeftMargin),
      P("TopMargin", Number, RtfTxtConfig.TopMargin),
      P("RightMargin", Number, RtfTxtConfig.RightMargin),
      P("BottomMargin", Number, RtfTxtConfig.BottomMargin),
      P("PaperSize", Int, RtfTxtConfig.PaperSize),
      P("Orientation", Int, RtfTxtConfig.Orientation),
      P("Scaling", Int, RtfTxtConfig.Scaling),
      P("TxtEncoding", Text, RtfTxtConfig.TxtEncoding)}},
    {K::OpenOffice, {
      COMMON,
      P("useNativePDFexport", Bool, OpenOfficeConfig.useNativePDFexport),
      P("ExportBookmarks", Bool, OpenOfficeConfig.ExportBookmarks),
      P("VisibleBkmsLevels", Int, OpenOfficeConfig.VisibleBkmsLevels),
      P("ExportBookmarksAsNamedDest", Bool, OpenOfficeConfig.ExportBookmarksAsNamedDest),
      P("ExportNotes", Bool, OpenOfficeConfig.ExportNotes),
      P("ExportNotesPages", Bool, OpenOfficeConfig.ExportNotesPages),
      P("ExportDocRefToPDF", Bool, OpenOfficeConfig.ExportDocRefToPDF),
      P("ExportRelativeURLs", Bool, OpenOfficeConfig.ExportRelativeURLs),
      P("ExportFormFields", Bool, OpenOfficeConfig.ExportFormFields),
      P("FormsType", Int, OpenOfficeConfig.FormsType)}},
    {K::WordPerfect, {
      COMMON, P("useNativePDFexport", Bool, WordPerfectConfig.useNativePDFexport),
      P("DisableMacros", Bool, WordPerfectConfig.DisableMacros)}},
    {K::DesignReview, {
      TIMEOUT, P("SpaceToConvert", Text, DesignReviewConfig.SpaceToConvert),
      P("paperSize", Int, DesignReviewConfig.paperSize)}},
    {K::Visio, {
      COMMON,
      P("useNativePDFexport", Bool, VisioConfig.useNativePDFexport),
      P("DetectPageSize", Bool, VisioConfig.DetectPageSize),
      P("ColorAsBlack", Bool, VisioConfig.ColorAsBlack),
      P("IncludeBackground", Bool, VisioConfig.IncludeBackground),
      P("IncludeDocInfo", Bool, VisioConfig.IncludeDocInfo)}},
    {K::Illustrator, {
      TIMEOUT,
      P("reuseApp", Bool, IllustratorConfig.reuseApp),
      P("PDFpreset", Text, IllustratorConfig.PDFpreset),
      P("ConvertLayers", Bool, IllustratorConfig.ConvertLayers),
      P("IncludeTrimMarks", Bool, IllustratorConfig.IncludeTrimMarks),
      P("IncludeRegistrationMarks", Bool, IllustratorConfig.IncludeRegistrationMarks),
      P("IncludeFileInfo", Bool, IllustratorConfig.IncludeFileInfo),
      P("IncludeColorBars", Bool, IllustratorConfig.IncludeColorBars)}},
    {K::InDesign, {
      TIMEOUT, P("reuseApp", Bool, inDesignConfig.reuseApp), P("PDFpreset", Text, inDesignConfig.PDFpreset)}},
    {K::CorelDraw, {
      TIMEOUT,
      P("TrueTypeToType1", Bool, CorelDrawConfig.TrueTypeToType1),
      P("useSeparationProfile", Bool, CorelDrawConfig.useSeparationProfile),
      P("reuseApp", Bool, CorelDrawConfig.reuseApp),
      P("PDFpreset", Text, CorelDrawConfig.PDFpreset),
      P("IncludeHyperlinks", Bool, CorelDrawConfig.IncludeHyperlinks),
      P("IncludeBookmarks", Bool, CorelDrawConfig.IncludeBookmarks),
      P("IncludeCropMarks", Bool, CorelDrawConfig.IncludeCropMarks),
      P("IncludeRegistrationMarks", Bool, CorelDrawConfig.IncludeRegistrationMarks),
      P("IncludeFileInfo", Bool, CorelDrawConfig.IncludeFileInfo),
      P("IncludeDensitometerScales", Bool, CorelDrawConfig.IncludeDensitometerScales)}},
    {K::AutoCAD, {
      TIMEOUT, P("useNativePDFExport", Bool, AutoCadConfig.useNativePDFExport),
      P("ConvertView", Int, AutoCadConfig.ConvertView), P("layoutName", Text, AutoCadConfig.layoutName)}},
    {K::XPS, {
      COMMON, P("UseParser", Int, XpsConfig.UseParser), P("DetectPageSize", Bool, XpsConfig.DetectPageSize)}},
  };
  const ParserKind kind = ParserKindAsWritten(id);
  for (const KindKeys& k : kKinds)
    if (k.kind == kind) return &k.keys;
  static const std::vector<ParserField> kCommonOnly{COMMON};
  // A built-in kind without options of its own carries the common keys.
  return IsBuiltInParser(kind) ? &kCommonOnly : nullptr;
}

#undef P
#undef COMMON
#undef TIMEOUT

#define A(name, form, expr) TESSA_FIELD(TAddinInfo, name, form, expr)

const std::vector<AddinField>& CompressKeys() {
  static const std::vector<AddinField> keys{
      A("COS", Bool, CompressSettings.COS),
      A("CI", Int, CompressSettings.CI),
      A("CQ", Int, CompressSettings.CQ),
      A("GI", Int, CompressSettings.GI),
      A("GQ", Int, CompressSettings.GQ),
      A("MI", Int, CompressSettings.MI),
      A("MQ", Int, CompressSettings.MQ),
      A("removeBookmarks", Bool, CompressSettings.removeBookmarks),
      A("removeAnnotations", Bool, CompressSettings.removeAnnotations),
      A("removeAcroForms", Bool, CompressSettings.removeAcroForms),
      A("removeLayers", Bool, CompressSettings.removeLayers),
      A("removePageLabels", Bool, CompressSettings.removePageLabels),
      A("removeArticleThreads", Bool, CompressSettings.removeArticleThreads)};
  return keys;
}

const std::vector<AddinField>& SignKeys() {
  static const std::vector<AddinField> keys{
      A("AppearanceText", Text, SignSettings.AppearanceText),
      A("CertificateSubject", Text, SignSettings.SignParams.CertificateSubject),
      A("CertificateFile", Text, SignSettings.SignParams.CertificateFile),
      A("CertificatePassword", Scrambled, SignSettings.SignParams.CertificatePassword),
      A("Location", Text, SignSettings.SignParams.Location),
      A("Reason", Text, SignSettings.SignParams.Reason),
      A("ContactInfo", Text, SignSettings.SignParams.ContactInfo),
      A("SignatureName", Text, SignSettings.SignParams.SignatureName),
      A("PlaceOnPage", Int, SignSettings.SignParams.PlaceOnPage),
      A("X", Number, SignSettings.SignParams.X),
      A("Y", Number, SignSettings.SignParams.Y),
      A("Width", Number, SignSettings.SignParams.Width),
      A("Height", Number, SignSettings.SignParams.Height),
      A("Units", Int, SignSettings.SignParams.Units),
      A("Picture", Text, SignSettings.SignParams.Picture),
      A("PictureAlign", Int, SignSettings.SignParams.PictureAlign),
      A("PictureScaleKeepRatio", Bool, SignSettings.SignParams.PictureScaleKeepRatio),
      A("CertifySignature", Bool, SignSettings.SignParams.CertifySignature),
      A("CertifyPermissions", Int, SignSettings.SignParams.CertifyPermissions),
      A("TimeStampSignature", Bool, SignSettings.SignParams.TimeStampSignature),
      A("TimeStampServerURL", Text, SignSettings.SignParams.TimeStampServerURL),
      A("TimeStampServerUser", Text, SignSettings.SignParams.TimeStampServerUser),
      A("TimeStampServerPassword", Scrambled, SignSettings.SignParams.TimeStampServerPassword),
      A("TextColor", Colour, SignSettings.SignParams.TextColor),
      A("TextAlign", Int, SignSettings.SignParams.TextAlign),
      A("ViewType", Int, SignSettings.SignParams.ViewType),
      A("SignerNameAlign", Int, SignSettings.SignParams.SignerNameAlign),
      A("CustomText", Text, SignSettings.SignParams.CustomText),
      A("ShowSignerName", Bool, SignSettings.SignParams.ShowSignerName),
      A("ShowName", Bool, SignSettings.SignParams.ShowName),
      A("ShowLocation", Bool, SignSettings.SignParams.ShowLocation),
      A("ShowReason", Bool, SignSettings.SignParams.ShowReason),
      A("ShowDate", Bool, SignSettings.SignParams.ShowDate),
      A("ShowPicture", Bool, SignSettings.SignParams.ShowPicture),
      A("ShowDistinguishedName", Bool, SignSettings.SignParams.ShowDistinguishedName),
      A("ShowLabels", Bool, SignSettings.SignParams.ShowLabels)};
  return keys;
}

#undef A

namespace {

std::string ColourText(int64_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%06X", unsigned(uint32_t(value)));
  return buf;
}

}  // namespace

template <class R>
void WriteKey(TIniFile& ini, std::string_view section, const fields::Field<R>& f, const R& rec) {
  switch (f.form) {
    case Form::Text:
    case Form::TextEsc:
    case Form::TextTrim:
      // The format has no escape: a line break would end the value and start a
      // line of its own. Mail bodies carry theirs encoded; elsewhere a break
      // becomes a blank.
      ini.WriteString(section, f.name, platform::text::OneLine(fields::TextOf(f, rec)));
      break;
    case Form::MailBody:
      ini.WriteString(section, f.name, EncodeMailBody(fields::TextOf(f, rec)));
      break;
    case Form::Scrambled:
    case Form::ScrambledEsc:
      ini.WriteString(section, f.name, ScramblePassword(fields::TextOf(f, rec)));
      break;
    case Form::Bool:
      ini.WriteString(section, f.name, fields::IntOf(f, rec) != 0 ? "1" : "0");
      break;
    case Form::Int:
    case Form::Int64:
      ini.WriteString(section, f.name, txt::IntToStr(fields::IntOf(f, rec)));
      break;
    case Form::Number:
      ini.WriteString(section, f.name, txt::FloatToStr(fields::FloatOf(f, rec)));
      break;
    case Form::Colour:
      ini.WriteString(section, f.name, ColourText(fields::IntOf(f, rec)));
      break;
    case Form::Enum: {
      const std::string_view text = EnumText(*f.enums, fields::IntOf(f, rec));
      if (!text.empty()) ini.WriteString(section, f.name, text);
      break;
    }
  }
}

template <class R>
void ReadKey(const TIniFile& ini, std::string_view section, const fields::Field<R>& f, R& rec) {
  const auto value = ini.Read(section, f.name);
  if (!value) return;
  switch (f.form) {
    case Form::Text:
    case Form::TextEsc:
    case Form::TextTrim:
      fields::SetText(f, rec, *value);
      break;
    case Form::MailBody:
      fields::SetText(f, rec, DecodeMailBody(*value));
      break;
    case Form::Scrambled:
    case Form::ScrambledEsc:
      // An empty scrambled value stands for "no password given here": the
      // folder's password stays (every ticket written for a job without a
      // password carries such a line).
      if (!value->empty()) fields::SetText(f, rec, UnscramblePassword(*value));
      break;
    case Form::Bool: {
      const std::string v = txt::LowerCase(*value);
      if (v == "true" || v == "1") fields::SetInt(f, rec, 1);
      else if (v == "false" || v == "0") fields::SetInt(f, rec, 0);
      break;
    }
    case Form::Int:
    case Form::Int64:
      if (auto n = txt::TryStrToInt(txt::Trim(*value))) fields::SetInt(f, rec, *n);
      break;
    case Form::Number:
      if (auto n = txt::TryStrToFloat(txt::Trim(*value))) fields::SetFloat(f, rec, *n);
      break;
    case Form::Colour: {
      std::string v = *value;
      for (char& c : v)
        if (c == '#') c = '$';
      fields::SetInt(f, rec, txt::TryStrToInt(txt::Trim(v)).value_or(0));
      break;
    }
    case Form::Enum:
      break;
  }
}

template void WriteKey(TIniFile&, std::string_view, const JoField&, const JobOptions&);
template void WriteKey(TIniFile&, std::string_view, const ParserField&, const TParserInfo&);
template void WriteKey(TIniFile&, std::string_view, const AddinField&, const TAddinInfo&);
template void ReadKey(const TIniFile&, std::string_view, const JoField&, JobOptions&);
template void ReadKey(const TIniFile&, std::string_view, const ParserField&, TParserInfo&);
template void ReadKey(const TIniFile&, std::string_view, const AddinField&, TAddinInfo&);

}  // namespace ticket

// ---- the writer ----------------------------------------------------------------------------

namespace {

// A ticket is whole or not written: nothing gathered so far is kept when a
// step fails.
template <class F>
void WriteWhole(TIniFile& ini, F&& write) {
  ini.BeginUpdate();
  try {
    write();
  } catch (...) {
    ini.CancelUpdate();
    throw;
  }
  ini.EndUpdate();
}

template <class R>
void AddScrambled(std::vector<SectionKey>& keys, std::string_view section, const std::vector<fields::Field<R>>& table) {
  for (const auto& f : table)
    if (f.form == Form::Scrambled) keys.push_back({section, f.name});
}

void WriteAddins(TIniFile& ini, const aaddins& list, std::string_view compressSection, std::string_view signSection) {
  for (const TAddinInfo& addin : list) {
    // The ticket has no key for the switch: a section that is present
    // enables its add-in on reading, so a disabled one stays out.
    if (!addin.enabled) continue;
    if (addin.type == kAddinCompress) {
      for (const auto& f : ticket::CompressKeys()) ticket::WriteKey(ini, compressSection, f, addin);
    } else if (addin.type == kAddinSign) {
      for (const auto& f : ticket::SignKeys()) ticket::WriteKey(ini, signSection, f, addin);
    }
  }
}

}  // namespace

int WriteJobTicket(TIniFile& ini, const JobOptions& job) {
  try {
    WriteWhole(ini, [&] {
      for (const auto& f : ticket::JoKeys()) ticket::WriteKey(ini, kTicketJO, f, job);
      for (const TParserInfo& parser : job.aparsers)
        if (const auto* keys = ticket::ParserSectionKeys(parser.ParserID))
          for (const auto& f : *keys) ticket::WriteKey(ini, parser.ParserID, f, parser);
      WriteAddins(ini, job.aaddins, kTicketCompress, kTicketSign);
      WriteAddins(ini, job.OrigAddins, kTicketCompressOrig, kTicketSignOrig);
    });
    return 0;
  } catch (const std::exception& e) {
    platform::log::Error(std::string("Error: job ticket not written: ") + e.what());
  } catch (...) {
    platform::log::Error("Error: job ticket not written: " + ini.FileName());
  }
  return -1;
}

int WriteJobTicketFile(const std::string& path, const JobOptions& job) {
  TIniFile ini(path, /*secret=*/true);
  return WriteJobTicket(ini, job);
}

const std::vector<SectionKey>& ScrambledTicketKeys() {
  static const std::vector<SectionKey> keys = [] {
    std::vector<SectionKey> all;
    for (const jobfields::JobField& f : jobfields::JobFields())
      if (f.ticket.read != jobfields::TicketRead::None && f.ticket.form == Form::Scrambled)
        all.push_back({kTicketJO, f.name});
    for (int k = 0; k <= 0xFF; ++k) {
      const std::string_view id = ParserKindText(ParserKind(k));
      if (const auto* table = id.empty() ? nullptr : ticket::ParserSectionKeys(id)) AddScrambled(all, id, *table);
    }
    for (std::string_view section : {kTicketCompress, kTicketCompressOrig})
      AddScrambled(all, section, ticket::CompressKeys());
    for (std::string_view section : {kTicketSign, kTicketSignOrig}) AddScrambled(all, section, ticket::SignKeys());
    return all;
  }();
  return keys;
}

bool IsScrambledTicketKey(std::string_view section, std::string_view key) {
  for (const SectionKey& k : ScrambledTicketKeys())
    if (txt::SameText(k.section, section) && txt::SameText(k.key, key)) return true;
  return false;
}

void WriteTicketValues(TIniFile& ini, const std::vector<TicketValue>& values) {
  WriteWhole(ini, [&] {
    for (const TicketValue& v : values)
      ini.WriteString(v.section, v.key, IsScrambledTicketKey(v.section, v.key) ? ScramblePassword(v.value) : v.value);
  });
}

}  // namespace config

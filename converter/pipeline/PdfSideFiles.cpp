/*
 * Builds the PostScript text that goes with a document to the PDF renderer: document info and
 * opening view, distiller parameters for plain PDF and for PDF/A, and the PDF/A output intent. The
 * builders work from their arguments and keep no state between calls. For PDF/A, the same
 * ChooseOutputIntent result has to go to BuildPdfaPrologueText and BuildOutputIntentText, so that
 * colour settings and embedded profile agree. Job text is escaped or checked as a number before it
 * enters the PostScript, and WriteSideFile stores a finished text.
 */
#include "converter/pipeline/PdfSideFiles.h"

#include "converter/config/OutputFormat.h"
#include "converter/config/Utils.h"
#include "platform/escape.h"
#include "platform/fs.h"
#include "platform/text.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>

namespace pipeline {

namespace escape = platform::escape;
namespace text = platform::text;

namespace {

constexpr std::string_view kEol = "\r\n";

// Collects lines, each closed with CR LF. Take moves the text out and leaves the object without
// defined content, so a builder that goes on afterwards starts a new Lines.
class Lines {
public:
  void Add(std::string_view line) {
    out_ += line;
    out_ += kEol;
  }
  std::string Take() { return std::move(out_); }

private:
  std::string out_;
};

std::string Bool(bool on) { return on ? "true" : "false"; }

// A value the renderer reads as a number: written only when it is one, so
// that no text of a ticket ends up as PostScript code.
bool IsNumberText(std::string_view value) {
  // Accepts an optional sign, digits and at most one dot, with at least one digit: "-12.5", ".5"
  // and "5." pass; "1e3", "1.2.3" and "-" don't. The test for empty text has to come before v[0]
  // is read.
  const std::string v = text::Trim(value);
  if (v.empty()) return false;
  size_t i = (v[0] == '-' || v[0] == '+') ? 1 : 0;
  bool digit = false, dot = false;
  for (; i < v.size(); ++i) {
    if (v[i] >= '0' && v[i] <= '9') digit = true;
    else if (v[i] == '.' && !dot) dot = true;
    else return false;
  }
  return digit;
}

std::string NumberOrEmpty(std::string_view value) {
  return IsNumberText(value) ? text::Trim(value) : std::string();
}

// A value that is no number drops the whole entry, since a key without its value would shift the
// pairs of the dictionary.
void AddNumberEntry(Lines& lines, std::string_view key, std::string_view value) {
  if (IsNumberText(value)) lines.Add(std::string(key) + text::Trim(value));
}

const char* PageModeText(const config::JobOptions& job) {
  // FullScreen wins over DocOpenView. A value outside 1 to 6 gives an empty string, not a null
  // pointer, because the caller appends the result unchecked.
  const int32_t mode = job.FullScreen ? 6 : job.DocOpenView;
  switch (mode) {
    case 1: return " /PageMode /UseNone ";
    case 2: return " /PageMode /UseOutlines ";
    case 3: return " /PageMode /UseThumbs ";
    case 4: return " /PageMode /UseOC ";
    case 5: return " /PageMode /UseAttachments ";
    case 6: return " /PageMode /FullScreen ";
    default: return "";
  }
}

const char* PageLayoutText(int32_t layout) {
  switch (layout) {
    case 1: return " /PageLayout /SinglePage";
    case 2: return " /PageLayout /OneColumn";
    case 3: return " /PageLayout /TwoPageLeft";
    case 4: return " /PageLayout /TwoColumnLeft";
    case 5: return " /PageLayout /TwoPageRight";
    case 6: return " /PageLayout /TwoColumnRight";
    default: return nullptr;
  }
}

// Each text starts in the middle of a key: the caller puts " /Color" or " /Gray" in front, which
// gives /ColorImageDict or /GrayImageDict. QFactor rises from 0.25 to 1.50 with the method, so a
// higher method means smaller and coarser images. Method 5 takes the default case.
const char* JpegDict(int32_t method) {
  switch (method) {
    case 1: return "ImageDict << /QFactor 0.25 /Blend 0 /HSamples [1 1 1 1] /VSamples [1 1 1 1] >> ";
    case 2: return "ImageDict << /QFactor 0.55 /Blend 1 /HSamples [2 1 1 2] /VSamples [2 1 1 2] >> ";
    case 3: return "ImageDict << /QFactor 0.90 /Blend 1 /HSamples [2 1 1 2] /VSamples [2 1 1 2] >> ";
    case 4: return "ImageDict << /QFactor 1.20 /Blend 1 /HSamples [2 1 1 2] /VSamples [2 1 1 2] >> ";
    default: return "ImageDict << /QFactor 1.50 /Blend 1 /HSamples [2 1 1 2] /VSamples [2 1 1 2] >> ";
  }
}

const char* DownsampleType(int32_t type) {
  switch (type) {
    case 0: return "/Bicubic";
    case 1: return "/Subsample";
    case 2: return "/Average";
    default: return nullptr;
  }
}

// The closing resolution and orientation lines shared by both prologues.
void AddPageDevice(Lines& lines, const config::JobOptions& job) {
  // Closes the dictionary that the prologue opened with "<<", so no distiller parameter may be
  // added after this call.
  lines.Add(">> setdistillerparams");
  std::string x, y;
  if (job.DocumentResolution.find('x') != std::string::npos) {
    config::SplitResolution(job.DocumentResolution, x, y);
  } else {
    x = y = job.DocumentResolution;
  }
  lines.Add("<< /HWResolution [" + NumberOrEmpty(x) + " " + NumberOrEmpty(y) + "]");
  if (job.PDFOrientation >= 0) lines.Add("/Orientation " + text::IntToStr(job.PDFOrientation));
  lines.Add(" >> setpagedevice");
}

std::string ColorLines(int32_t model) {
  Lines lines;
  switch (model) {
    case 0:
      lines.Add(" /ProcessColorModel /DeviceRGB");
      lines.Add(" /ColorConversionStrategy /sRGB");
      break;
    case 1:
      lines.Add(" /ProcessColorModel /DeviceCMYK");
      lines.Add(" /ColorConversionStrategy /CMYK");
      break;
    case 2:
      lines.Add(" /ProcessColorModel /DeviceGray");
      lines.Add(" /ColorConversionStrategy /Gray");
      break;
    default:
      break;
  }
  return lines.Take();
}

// Only a regular file that carries the profile signature is embedded: the
// setting must not turn any readable file into part of the output.
bool IsIccProfile(const std::string& path) {
  // Testing the type before opening keeps out folders and also pipes, whose opening could block.
  // stat follows links, so a link to a regular file is accepted.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  char head[40];
  // The signature stands at bytes 36 to 39 of an ICC header, so 40 bytes are enough; a shorter
  // file fails the read.
  return in.read(head, sizeof head) && std::string_view(head + 36, 4) == "acsp";
}

}  // namespace

std::string OpenMagnificationDest(int32_t value) {
  static constexpr std::array<const char*, 18> kDest = {
      "/XYZ null null 1.00",  "/Fit",                 "/FitH -32768",        "/FitV 0",
      "/FitBH 792",           "/XYZ null null 0.25",  "/XYZ null null 0.50", "/XYZ null null 0.75",
      "/XYZ null null 1.00",  "/XYZ null null 1.25",  "/XYZ null null 1.50", "/XYZ null null 2.00",
      "/XYZ null null 4.00",  "/XYZ null null 8.00",  "/XYZ null null 16.00", "/XYZ null null 24.00",
      "/XYZ null null 32.00", "/XYZ null null 64.00"};
  // Values 1 to 18 are choices from the list, stored from index 0: 2 gives kDest[1], "/Fit", and
  // 12 gives a zoom of 2.00. A larger value is a percentage, so 150 / 100.0 gives 1.50, and
  // percentages from 1 to 18 can't be asked for.
  if (value >= 1 && value <= 18) return kDest[size_t(value - 1)];
  return "/XYZ null null " + text::FormatFixed(value / 100.0, 2);
}

std::string BuildDocInfoText(const config::JobOptions& job, std::string_view producer,
                             std::chrono::system_clock::time_point now) {
  Lines lines;
  // The first of two pdfmarks: the bracket opened here is ended by the /DOCINFO line, the one
  // opened later by /DOCVIEW. Creator and Producer are written even when empty.
  lines.Add("[ /Creator (" + escape::PdfLiteral(job.PDFCreator) + ")");
  lines.Add(" /Producer (" + escape::PdfLiteral(producer) + ")");
  const std::pair<const char*, const std::string*> props[] = {
      {" /Title (", &job.Title}, {" /Author (", &job.Author}, {" /Subject (", &job.Subject},
      {" /Keywords (", &job.Keywords}};
  // The PDF/A writer cannot carry UTF-16 marks into its XMP and would drop
  // them all: plain ASCII goes there as it stands.
  const bool pdfa = job.JobType == config::OutputFormat::PDFA;
  const auto ascii = [](const std::string& v) {
    return std::all_of(v.begin(), v.end(), [](char ch) { return ch >= 0x20 && ch < 0x7F; });
  };
  // Empty properties are left out. In a PDF/A job "Report" is written plain, while a title with an
  // accented letter still goes through EncodePdfUnicodeString, as do the values of other job
  // types.
  for (const auto& [key, value] : props)
    if (!value->empty())
      lines.Add(key + (pdfa && ascii(*value) ? escape::PdfLiteral(*value) : config::EncodePdfUnicodeString(*value)) + ")");
  const std::string date = job.PdfCreationDate.empty() ? config::FormatPdfDate(true, now) : job.PdfCreationDate;
  lines.Add(" /CreationDate (" + escape::PdfLiteral(date) + ")");
  lines.Add(" /ModDate (" + escape::PdfLiteral(date) + ")");
  lines.Add(" /DOCINFO pdfmark ");
  lines.Add(std::string("[") + PageModeText(job));
  // Pages count from 1: a page 0 would give the made PDF an open action
  // that points at no page.
  lines.Add(" /Page " + text::IntToStr(std::max(job.DocOpenAtPage, 1)));
  if (job.HideToolBar || job.HideMenubar || job.HideWindowUI) {
    std::string prefs = " /ViewerPreferences <<";
    if (job.HideToolBar) prefs += " /HideToolbar true";
    if (job.HideMenubar) prefs += " /HideMenubar true";
    if (job.HideWindowUI) prefs += " /HideWindowUI true";
    lines.Add(prefs + " >>");
  }
  if (job.DocOpenMagnification > 0) lines.Add(" /View [" + OpenMagnificationDest(job.DocOpenMagnification) + "]");
  if (const char* layout = PageLayoutText(job.PageLayout)) lines.Add(layout);
  lines.Add("/DOCVIEW pdfmark");
  return lines.Take();
}

// Levels 5 and 6 both give 1.7; an unknown level gives 1.5, the same as level 3.
std::string CompatibilityLevelText(int32_t level) {
  switch (level) {
    case 0: return "1.2";
    case 1: return "1.3";
    case 2: return "1.4";
    case 3: return "1.5";
    case 4: return "1.6";
    case 5:
    case 6: return "1.7";
    default: return "1.5";
  }
}

// One dictionary is opened here with "<<" and closed by AddPageDevice, so distiller parameters
// have to go in between. An image filter or page rotation choice outside its listed values writes
// no line for that choice.
std::string BuildPdfPrologueText(const config::JobOptions& job, bool distiller) {
  Lines lines;
  lines.Add("<<");
  lines.Add("/PreserveEPSInfo false");
  lines.Add(" /CompatibilityLevel " + CompatibilityLevelText(job.CompatibilityLevel));
  lines.Add(" /EncodeColorImages " + Bool(job.CompressColorImages) + " ");
  // Colour and gray images share one form of the filter choice.
  auto imageFilter = [&lines](std::string_view kind, int32_t method) {
    const std::string k(kind);
    // 0 leaves the filter to the renderer, 1 to 5 fix JPEG, 6 fixes Flate. A fixed filter needs
    // AutoFilter off, or the renderer would still choose by itself. For "Color" and method 2 this
    // writes /ColorImageFilter /DCTEncode and a /ColorImageDict with QFactor 0.55.
    if (method == 0) {
      lines.Add(" /AutoFilter" + k + "Images true ");
    } else if (method >= 1 && method <= 5) {
      lines.Add(" /AutoFilter" + k + "Images false ");
      lines.Add(" /" + k + "ImageFilter /DCTEncode" + (k == "Gray" && method == 3 ? "" : " "));
      lines.Add(" /" + k + JpegDict(method));
    } else if (method == 6) {
      lines.Add(" /AutoFilter" + k + "Images false ");
      lines.Add(" /UseFlateCompression true ");
      lines.Add(" /" + k + "ImageFilter /FlateEncode ");
    }
  };
  imageFilter("Color", job.ColorCompressMethod);
  lines.Add(" /EncodeGrayImages " + Bool(job.CompressGrayImages) + " ");
  imageFilter("Gray", job.GrayCompressMethod);
  lines.Add(" /EncodeMonoImages " + Bool(job.CompressMonoImages) + " ");
  if (job.MonoCompressMethod == 0) {
    lines.Add(" /MonoImageFilter /CCITTFaxEncode ");
  } else if (job.MonoCompressMethod == 1) {
    lines.Add(" /UseFlateCompression true ");
    lines.Add(" /MonoImageFilter /FlateEncode ");
  }
  lines.Add(" /Optimize false");
  lines.Add(" /EmbedAllFonts " + Bool(job.EmbedAllFonts));
  lines.Add(" /SubsetFonts " + Bool(job.SubsetFonts));
  AddNumberEntry(lines, " /MaxSubsetPct ", job.MaxSubsetPct);
  switch (job.AutoRotatePages) {
    case 0: lines.Add(" /AutoRotatePages /None"); break;
    case 1: lines.Add(" /AutoRotatePages /All"); break;
    case 2: lines.Add(" /AutoRotatePages /PageByPage"); break;
    default: break;
  }
  lines.Add(" /CompressPages " + Bool(job.CompressPages));
  AddNumberEntry(lines, " /ColorImageResolution ", job.ColorImageResolution);
  AddNumberEntry(lines, " /GrayImageResolution ", job.GrayImageResolution);
  AddNumberEntry(lines, " /MonoImageResolution ", job.MonoImageResolution);
  lines.Add(" /DownsampleColorImages " + Bool(job.DownsampleColorImages));
  lines.Add(" /DownsampleGrayImages " + Bool(job.DownsampleGrayImages));
  lines.Add(" /DownsampleMonoImages " + Bool(job.DownsampleMonoImages));
  if (const char* t = DownsampleType(job.ColorImageDownsampleType)) lines.Add(std::string(" /ColorImageDownsampleType ") + t);
  if (const char* t = DownsampleType(job.GrayImageDownsampleType)) lines.Add(std::string(" /GrayImageDownsampleType ") + t);
  if (const char* t = DownsampleType(job.MonoImageDownsampleType)) lines.Add(std::string(" /MonoImageDownsampleType ") + t);
  lines.Add(" /PreserveOverprintSettings " + Bool(job.PreserveOverprintSettings));
  lines.Add(job.UCRandBGInfo ? " /UCRandBGInfo /Preserve" : " /UCRandBGInfo /Remove");
  lines.Add(" /UseFlateCompression " + Bool(job.UseFlateCompression));
  lines.Add(" /ParseDSCCommentsForDocInfo false");
  lines.Add(" /ParseDSCComments " + Bool(job.ParseDSCComments));
  if (job.OPM == 0) lines.Add(" /OPM 1");
  else if (job.OPM == 1) lines.Add(" /OPM 0");
  AddNumberEntry(lines, " /OffOptimizations ", job.OffOptimizations);
  lines.Add(" /LockDistillerParams " + Bool(job.LockDistillerParams));
  AddNumberEntry(lines, " /GrayImageDepth ", job.GrayImageDepth);
  lines.Add(" /ASCII85EncodePages " + Bool(job.ASCII85EncodePages));
  static constexpr const char* kIntent[] = {"/Default", "/Perceptual", "/Saturation", "/RelativeColorimetric",
                                            "/AbsoluteColorimetric"};
  if (job.DefaultRenderingIntent >= 0 && job.DefaultRenderingIntent <= 4)
    lines.Add(std::string(" /DefaultRenderingIntent ") + kIntent[job.DefaultRenderingIntent]);
  lines.Add(job.TransferFunctionInfo ? " /TransferFunctionInfo /Preserve" : " /TransferFunctionInfo /Remove");
  lines.Add(" /PreserveHalftoneInfo " + Bool(job.PreserveHalftoneInfo));
  std::string out = lines.Take();
  if (distiller) out += ColorLines(job.ProcessColorModel);
  Lines tail;
  AddPageDevice(tail, job);
  return out + tail.Take();
}

OutputIntentChoice ChooseOutputIntent(std::string_view outputIntent, const std::string& libFolder) {
  // Names are compared in lower case, so "FOGRA27" and "fogra27" both match, but a profile path is
  // used as given because file names can be case-sensitive.
  const std::string key = text::LowerCase(outputIntent);
  OutputIntentChoice c;
  auto set = [&](const char* file, const char* n, const char* id, int32_t model) {
    c.profile = libFolder + file;
    c.components = n;
    c.identifier = id;
    c.colorModel = model;
    c.colorLines = ColorLines(model);
  };
  if (key == "srgb") set("srgb.icm", "3", "sRGB", 0);
  else if (key == "jc200103") set("jc200103.icm", "4", "JC200103", 1);
  else if (key == "fogra27") set("fogra27.icm", "4", "FOGRA27", 1);
  else if (key == "cmyk" || key == "swop") set("cmyk.icm", "4", "SWOP", 1);
  else if (key == "gray") set("gray.icm", "1", "GRAY", 2);
  else if (!outputIntent.empty() && IsIccProfile(std::string(outputIntent))) {
    set("", "3", "custom", 0);
    // set has just stored the bare libFolder as the profile, so the path has to be put in
    // afterwards.
    c.profile = std::string(outputIntent);
  } else {
    // Empty input, an unknown name and a file without the ICC signature end here with the sRGB
    // profile. set isn't called, so colorLines isn't filled from ColorLines.
    c.profile = libFolder + "srgb.icm";
    c.components = "3";
    c.identifier = "sRGB";
  }
  return c;
}

// Only resolution and orientation come from the job. Fonts are embedded whatever job.EmbedAllFonts
// says, because PDF/A requires it, and the colour lines come from the intent.
std::string BuildPdfaPrologueText(const config::JobOptions& job, const OutputIntentChoice& intent,
                                  bool distiller) {
  Lines lines;
  lines.Add("<<");
  lines.Add(" /EmbedAllFonts true");
  std::string out = lines.Take() + intent.colorLines;
  if (distiller) {
    Lines x;
    // The last of these lines opens an array, the loop after them adds its four zero offsets, and
    // the next bracket closes it. The second offset array is built likewise.
    for (const char* l : {" /AllowPSXObjects false", " /CheckCompliance [ /PDFA1B:2005 ]", " /PDFX1aCheck false",
                          " /PDFX3Check false", " /PDFXCompliantPDFOnly true", " /PDFXNoTrimBoxError false",
                          " /PDFXTrimBoxToMediaBoxOffset ["})
      x.Add(l);
    for (int i = 0; i < 4; ++i) x.Add("    0.00000");
    x.Add("  ]");
    x.Add(" /PDFXSetBleedBoxToMediaBox true");
    x.Add(" /PDFXBleedBoxToTrimBoxOffset [");
    for (int i = 0; i < 4; ++i) x.Add("    0.00000");
    x.Add(" ]");
    auto cal = [&x](const char* cmyk) {
      x.Add(" /CalGrayProfile (Gray Gamma 2.2)");
      x.Add(" /CalRGBProfile (sRGB IEC61966-2.1)");
      x.Add(std::string(" /CalCMYKProfile (") + cmyk + ")");
      x.Add(std::string(" /PDFXOutputIntentProfile (") + cmyk + ")");
    };
    // The profile names hold parentheses as \050 and \051, the octal escapes of a PostScript
    // string, so "\050SWOP\051" reads as "(SWOP)". The identifier "custom" matches no case, so no
    // profile name is written for it.
    const std::string& id = intent.identifier;
    if (id == "sRGB") x.Add(" /PDFXOutputIntentProfile (sRGB IEC61966-2.1)");
    else if (id == "SWOP") cal("U.S. Web Coated \\050SWOP\\051 v2");
    else if (id == "JC200103") cal("Japan Color 2001 Coated");
    else if (id == "FOGRA27") cal("Coated FOGRA27 \\050ISO 12647-2:2004\\051");
    else if (id == "GRAY") x.Add(" /PDFXOutputIntentProfile (Gray Gamma 2.2)");
    for (const char* l : {" /PDFXOutputConditionIdentifier ()", " /PDFXOutputCondition ()", " /PDFXRegistryName ()",
                          " /PDFXTrapped /False"})
      x.Add(l);
    out += x.Take();
  }
  Lines tail;
  AddPageDevice(tail, job);
  return out + tail.Take();
}

std::string BuildOutputIntentText(const OutputIntentChoice& intent) {
  Lines lines;
  // The rest of the line after % is a PostScript comment, so def has to stand on a line of its
  // own. Escaping matters for a profile path that holds a backslash or a parenthesis.
  lines.Add("/ICCProfile (" + escape::PdfLiteral(intent.profile) + ")   % Customize.");
  lines.Add("def");
  lines.Add("% Define an ICC profile :");
  // Names the stream object icc_PDFA; the next lines fill it from the profile file and set its
  // component count N. /DestOutputProfile refers to that name, so the object has to be defined
  // first.
  lines.Add("[/_objdef {icc_PDFA} /type /stream /OBJ pdfmark");
  lines.Add("[{icc_PDFA} ICCProfile (r) file /PUT pdfmark");
  lines.Add("[{icc_PDFA} <</N " + intent.components + ">> /PUT pdfmark");
  lines.Add("% Define the output intent dictionary :");
  lines.Add("[{Catalog} <</OutputIntents [ <<");
  lines.Add("  /Type /OutputIntent                           % Must be so (the standard requires).");
  lines.Add("  /S /GTS_PDFA1                                 % Must be so (the standard requires).");
  // Written without escaping, since ChooseOutputIntent sets fixed names such as "FOGRA27". An
  // identifier taken from job text would have to go through PdfLiteral.
  lines.Add("  /OutputConditionIdentifier (" + intent.identifier + ")             % Customize");
  lines.Add("  /RegistryName (" + std::string(kIccRegistryAddress) + ")");
  lines.Add("  /DestOutputProfile {icc_PDFA}                 % Must be so (see above).");
  lines.Add(" >> ] >> /PUT pdfmark");
  return lines.Take();
}

// An exception from the write becomes false, so the caller has one result to test.
bool WriteSideFile(const std::string& path, std::string_view body) {
  try {
    return config::WriteTextFile(path, body);
  } catch (...) {
    return false;
  }
}

}  // namespace pipeline

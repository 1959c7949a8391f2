/*
 * Turns one image, or a PDF treated as one, into the job's target by building word lists for the
 * toolkit, running it in the work folder and delivering the file it makes. Execute drives the
 * thread along one of three routes: a PDF input for another target goes straight to the output
 * pipeline, a plain picture for an image target takes a single toolkit copy, and the rest becomes
 * a PDF first, which is rendered on when the target is not a PDF format. The steps share the
 * member Job, which SetUpTarget rewrites before the working copy of it is taken, so that order
 * matters. Results travel as integer codes where 0 is success, and the first failing step decides
 * what still runs.
 */
#include "converter/pipeline/ImageParser.h"

#include "converter/config/JobClock.h"
#include "converter/config/JobTicket.h"
#include "converter/config/OutputFormat.h"
#include "converter/config/PrinterUtils.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/ResultName.h"
#include "converter/config/Utils.h"
#include "converter/kernel/JobEnd.h"
#include "converter/kernel/Log.h"
#include "paper/PaperUtils.h"
#include "converter/pipeline/GhostParser.h"
#include "converter/pipeline/PdfSideFiles.h"
#include "converter/pipeline/PrintOutput.h"
#include "converter/pipeline/RasterTargets.h"
#include "platform/automation.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace pipeline {

namespace fs = platform::fs;
namespace text = platform::text;
using config::OutputFormat;
using config::TWordList;

namespace {

// Goes by the name alone; the content is not looked at, so a PDF under another extension counts as
// a picture here.
bool IsPdfExtension(const std::string& file) {
  const std::string ext = text::LowerCase(fs::ExtractFileExt(file));
  return ext == ".pdf" || ext == ".pdfa" || ext == ".pdfx";
}

// The image targets the toolkit writes straight from an image in one copy.
bool IsDirectImageTarget(std::optional<OutputFormat> format) {
  if (!format) return false;
  switch (*format) {
    case OutputFormat::TIF:
    case OutputFormat::FAX:
    case OutputFormat::JPG:
    case OutputFormat::BMP:
    case OutputFormat::PNG:
    case OutputFormat::PCX: return true;
    default: return false;
  }
}

// The job's "IMAGE/OCR" entry, or null.
config::TParserInfo* ImageEntryOf(config::JobOptions& job) {
  return config::FindParserEntry(job.aparsers, config::ParserKind::ImageOCR);
}
config::TParserInfo* PsPdfEntryOf(config::JobOptions& job) {
  return config::FindParserEntry(job.aparsers, config::ParserKind::PSPDF);
}

// A paper size that names a width and a height.
bool HasPaperSize(const std::string& size) {
  // Just one side has to be there: "1728x" passes, while "x", which is what two unknown sizes
  // joined together give, does not. Callers that split the size must expect an empty half.
  return !size.empty() && size != "x" && !text::SameText(size, "Default") && size.find('x') != std::string::npos;
}

// The images-to-PDF step's own magnification numbers.
int32_t ImageOpenMagnification(int32_t code) {
  // The code is an index into the table: 1 gives 100, 2 gives 1 and 6 gives 25. A code outside 0
  // to 18 goes through unchanged, so 19 stays 19.
  static constexpr int32_t kMap[] = {0, 100, 1, 2, 3, 4, 25, 50, 75, 100, 125, 150, 200, 400, 800, 1600, 2400, 3200, 6400};
  return code >= 0 && code < int32_t(std::size(kMap)) ? kMap[code] : code;
}

// Collects the letters of what is denied, so a job that allows everything gives an empty string,
// which is still passed as the value of "-perms". Method 0 reads the four Not... flags; other
// methods read the graded settings.
std::string PermissionLetters(const config::JobOptions& job) {
  std::string p;
  if (job.EncryptMethod == 0) {
    if (job.NotPrint) p += 'p';
    if (job.NotChange) p += 'c';
    if (job.NotCopy) p += 's';
    if (job.NotAdd) p += 'a';
    return p;
  }
  // With PrintingAllowed 1, ContentCopying 0, ContentAccess 1 and ChangesAllowed 2 the result is
  // "qscad": "q", then "s", then "cad" from the table. Values above the graded ranges add no
  // letter.
  if (job.PrintingAllowed == 0) p += 'p';
  else if (job.PrintingAllowed == 1) p += 'q';
  if (job.ContentCopying == 0) p += 's';
  if (job.ContentAccess == 0) p += 'e';
  static const char* kChanges[] = {"caid", "cai", "cad", "cd", "d"};
  if (job.ChangesAllowed >= 0 && job.ChangesAllowed < 5) p += kChanges[job.ChangesAllowed];
  return p;
}

// Empty both for a job without a stamp and for one whose stamp file does not exist, so callers
// treat the two alike. Whether encryption is left out of the images-to-PDF words depends on this
// answer too.
std::string StampPathOf(const config::JobOptions& job) {
  const std::string stamp = text::Trim(job.StampFile);
  if (stamp.empty()) return {};
  const std::string path = config::GetStampFolder(stamp) + stamp;
  return fs::FileExists(path) ? path : std::string();
}

// What is left of the budget: 298 seconds with 100 used gives 198. It can come out as zero or
// negative, which ConvertImageToPdf checks for after stamping.
int32_t ToolkitTime(int32_t budget, const config::JobOptions& job) {
  return budget - int32_t(config::SecondsUsed(job));
}

// The toolkit's run with its messages kept: when it fails, its own reason
// (the last line it wrote) goes into the log beside the job's end line,
// which names only the kind of failure.
int32_t RunToolkitTellingWhy(const ToolkitCall& call, const std::string& work, int32_t seconds,
                             const std::string& document) {
  std::string reason;
  const int32_t result = RunToolkit(call, work, seconds, true, &reason);
  // kStillActive is handed back without a reason line; other failures get one if the toolkit wrote
  // anything.
  if (result != 0 && result != config::kStillActive) {
    // Control characters become blanks so the reason stays on one log line. The cast matters:
    // where char is signed, bytes from 0x80 up would be negative and count as below 0x20.
    for (char& c : reason)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    if (!reason.empty()) kernel::LogLine("Error parsing image: " + document + " | " + reason);
  }
  return result;
}

// The image add-on's address in its message; an administrator may point it elsewhere.
std::string ImageAddOnAddress() {
  return platform::registry::TRegistry(platform::registry::Hive::LocalMachine)
      .ReadString("SOFTWARE\\Varnel\\Tessaline", "ImageAddOnAddress")
      .value_or("https://www.varnel.com/pictorel");
}

// The page image of a PDF that is read by OCR: every page as colour TIFF at
// 300 dpi. Empty with the code in `result` when it was not made.
std::string MakeOcrImage(const std::string& file, const std::string& out, const config::JobOptions& job,
                         int32_t& result) {
  result = 0;
  // The render reads a copy at out, the generated name in the work folder. ConvertImageToPdf later
  // gives the toolkit the same path for its output, so the copy is needed just until the picture
  // is made.
  if (!fs::CopyDocument(file, out)) {
    result = kResultNoOcrImage;
    return {};
  }
  // The settings are changed on a copy, since the caller goes on to make the PDF with its own job.
  config::JobOptions q = job;
  q.JobType = OutputFormat::TIF;
  q.ImageDevice = "tiff24lzw";
  q.MPTIFF = true;
  q.FillOrder = 1;
  q.TextAlphaBits = 4;
  q.GraphicsAlphaBits = 4;
  q.UseCIEColor = false;
  q.DocumentResolution = "300x300";
  q.InputFolder = fs::ExtractFilePath(file);
  q.DocumentFile = fs::ExtractFileName(file);
  q.OutputFolder = fs::IncludeTrailingSlash(job.WorkFolder);
  // A fresh base name and an empty suffix make the picture's path predictable; it is put together
  // below from the folder, this name and ".tif". A suffix left in place could make the existence
  // check miss the file.
  q.OutputBaseName = config::NewGuidString();
  q.FileNameSuffix.clear();
  result = ProduceJobOutput(kernel::RenderInput::PDF, out, q, false);
  if (result != 0) return {};
  // The picture stays in the work folder, the copy's output folder.
  const std::string tiff = fs::IncludeTrailingSlash(job.WorkFolder) + q.OutputBaseName + ".tif";
  if (!fs::FileExists(tiff)) {
    result = kResultNoOcrImage;
    return {};
  }
  return tiff;
}

// The pages the images-to-PDF step makes of file: a picture's own (a
// TIFF's pages), a PDF's; 0 when not known.
int32_t PagesGiven(const std::string& file, const config::JobOptions& job) {
  if (IsPdfExtension(file)) {
    const PdfReadBack read = ReadBackPdf(file, OpenPasswordOf(job));
    return read.code == 0 ? read.pages : 0;
  }
  // A probe that cannot be created or that throws gives 0 instead of ending the conversion. Counts
  // that are not positive or do not fit 32 bits give 0 as well.
  try {
    auto probe = platform::automation::CreateOleObject("Varnel.docprobelib");
    const int64_t pages = probe->Call("getImageInfo", {file, std::string("pages")}).AsInt();
    return pages > 0 && pages <= INT32_MAX ? int32_t(pages) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// The user password the made PDF opens with: f11's, or the stamp's, which
// gives none for a blank one.
std::string MadePdfPassword(const config::JobOptions& job) {
  if (!job.EncryptPDF) return {};
  // Must follow the same split as ImageToPdfCall, which leaves encryption words out when a stamp
  // file exists. A password of two blanks is therefore returned as it is without a stamp, but as
  // empty with one.
  if (!StampPathOf(job).empty() && text::Trim(job.UserPwd).empty()) return {};
  return job.UserPwd;
}

}  // namespace

// The first bytes win over the name, so a PNG called "scan.jpg" is "png". The extension decides
// when the file cannot be opened or read, or when no signature matches; that is how "emf", "mdi"
// and "pdf" are found.
std::string DetectImageKind(const std::string& file) {
  unsigned char b[4] = {};
  bool read = false;
  const int fd = fs::OpenRegularFile(file);
  if (fd >= 0) {
    const off_t size = ::lseek(fd, 0, SEEK_END);
    // A short file returns at once, without a look at its extension, and PrepareWorkFile then
    // sends it to the image add-on. A failed seek gives -1 and is not taken for a short file; it
    // falls through to the extension.
    if (size >= 0 && size < 14) {
      ::close(fd);
      return {};
    }
    // pread takes its own offset, so the seek to the end above does not have to be undone.
    read = size >= 14 && ::pread(fd, b, 4, 0) == 4;
    ::close(fd);
  }
  if (read) {
    if (b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return "png";
    if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F') return "gif";
    if (b[0] == 'B' && b[1] == 'M') return "bmp";
    if (b[0] == 0xFF && b[1] == 0xD8) return "jpg";
    // "MM" and "II" are the two byte-order marks a TIFF starts with; "EP" is counted as "tif" too.
    if ((b[0] == 'M' && b[1] == 'M') || (b[0] == 'I' && b[1] == 'I') || (b[0] == 'E' && b[1] == 'P')) return "tif";
  }
  std::string ext = text::LowerCase(fs::ExtractFileExt(file));
  if (!ext.empty()) ext.erase(0, 1);
  if (ext == "jpeg") return "jpg";
  if (ext == "tiff") return "tif";
  if (ext == "wmf") return "emf";
  return ext;
}

int32_t OcrLanguageCode(int32_t index) {
  // The position in the table is the job's language index, so entries must not be reordered: 0
  // gives 9 and 20, the last, gives 2052. An index outside the table gives 9.
  static constexpr int32_t kCodes[] = {9,  5,  6,  19, 11, 12, 7,  8,  14, 16,  17,
                                       18, 20, 21, 22, 25, 10, 29, 31, 1028, 2052};
  return index >= 0 && index < int32_t(std::size(kCodes)) ? kCodes[index] : 9;
}

// Tries the device name, in lower case, against the palette formats, then JPEG, then colour and
// gray TIFF, then the two-level TIFF devices. An unknown device gives an empty list, and the image
// copy then goes by its "-of" extension alone.
TWordList ImageDeviceWords(const config::JobOptions& job) {
  const std::string d = text::LowerCase(job.ImageDevice);
  const std::string fo = config::FillOrderName(job.FillOrder);
  // The five palette variants of the bitmap formats, by device suffix.
  struct Palette {
    const char* suffix;
    const char* color;
  };
  static constexpr Palette kPalettes[] = {
      {"16m", "rgb8"}, {"24b", "rgb8"}, {"256", "indexed256"}, {"16", "indexed16"}, {"gray", "gray8"}, {"mono", "dither"}};
  for (const char* format : {"bmp", "pcx", "png"}) {
    const std::string f(format);
    if (d.rfind(f, 0) != 0) continue;
    const std::string suffix = d.substr(f.size());
    // The whole rest of the name must match: "png256" gives "-of png -color indexed256", whereas
    // "pcx16m" is refused by the test below, matches none of the later tables either and ends with
    // no words.
    for (const Palette& p : kPalettes) {
      // "24b" belongs to pcx alone, "16m" to bmp and png.
      if (suffix != p.suffix || (f == "pcx" ? suffix == "16m" : suffix == "24b")) continue;
      return {"-of", f, "-color", p.color};
    }
  }
  if (d == "jpegcmyk" || d == "jpeg" || d == "jpeggray") {
    const char* color = d == "jpegcmyk" ? "cmyk8" : d == "jpeg" ? "rgb8" : "gray8";
    return {"-of", "jpg", "-color", color, "-qual", std::to_string(job.JPGQuality)};
  }
  struct Tiff {
    const char* device;
    const char* compression;
    const char* color;
  };
  static constexpr Tiff kTiffs[] = {
      {"tiff24nc", "none", "rgb8"},    {"tiff24lzw", "lzw", "rgb8"},    {"tiff24zip", "zip", "rgb8"},
      {"tiff32nc", "none", "cmyk8"},   {"tiff32lzw", "lzw", "cmyk8"},   {"tiff32zip", "zip", "cmyk8"},
      {"tiffgray", "none", "gray8"},   {"tiffgraylzw", "lzw", "gray8"}, {"tiffgrayzip", "zip", "gray8"}};
  for (const Tiff& t : kTiffs) {
    if (d != t.device) continue;
    TWordList w{"-of", "tif", "-oc", t.compression, "-color", t.color, "-fo", fo};
    // The comparison goes through string_view because two const char pointers would be compared by
    // address, not by text.
    if (std::string_view(t.color) == "gray8") w.insert(w.end(), {"-minis", "white"});
    return w;
  }
  static constexpr std::pair<const char*, const char*> kBilevel[] = {{"tiffg4", "g4"},    {"tiffcrle", "faxrle"},
                                                                     {"tiffg3", "g3"},    {"tiffg32d", "g32d"},
                                                                     {"tifflzw", "lzw"},  {"tiffpack", "packbits"}};
  // Devices with one bit per pixel: the job's dithering method is used for these alone, and the
  // colour word is "dither" whatever the compression.
  for (const auto& [device, oc] : kBilevel)
    if (d == device)
      return {"-of", "tif", "-oc", oc, "-dithermethod", config::DitherMethodName(job.DitheringMethod),
              "-color", "dither", "-fo", fo, "-minis", "white"};
  return {};
}

// Codes outside 1 to 4 add nothing. The images-to-PDF step has its own numbers for the same four
// codes, so a new code needs an entry in both places.
TWordList RotationWords(int32_t rotate) {
  switch (rotate) {
    case 1: return {"-rotate", ">90"};
    case 2: return {"-rotate", ">-90"};
    case 3: return {"-rotate", "<90"};
    case 4: return {"-rotate", "<-90"};
    default: return {};
  }
}

// The words are the command, the two files, the options and a closing "end". A fax without its own
// resolution, for example, gets "-w 1727 -h 2200", "-scale -proportional", "-al 2", the "tiffg4"
// words and "-rotate >90".
ToolkitCall ImageCopyCall(const std::string& workFile, const std::string& output, const std::string& ext,
                          const ImageGeometry& g, const config::JobOptions& job, int32_t rotate) {
  ToolkitCall call{{"f0", workFile, output, "-of", ext}};
  auto& w = call.words;
  if (!g.width.empty()) w.insert(w.end(), {"-w", g.width});
  if (!g.height.empty()) w.insert(w.end(), {"-h", g.height});
  // Resolution goes out for both axes or not at all: a job value of "300x" leaves yres empty, and
  // neither word is sent. Width and height, in contrast, are independent of each other.
  if (!g.xres.empty() && !g.yres.empty()) w.insert(w.end(), {"-xres", g.xres, "-yres", g.yres});
  if (job.ScalePage) {
    w.push_back("-scale");
    if (job.ConstrainProportions) w.push_back("-proportional");
    if (job.ScaleIfLarger) w.push_back("-larger");
  }
  w.insert(w.end(), {"-al", std::to_string(job.PlaceContentIn)});
  for (auto& word : ImageDeviceWords(job)) w.push_back(std::move(word));
  for (auto& word : RotationWords(rotate)) w.push_back(std::move(word));
  w.push_back("end");
  return call;
}

ToolkitCall ImageToPdfCall(const std::string& file, const std::string& out, const config::JobOptions& jobIn,
                           const std::string& ocrImage) {
  // A copy, because the paper size is overwritten below from the form name.
  config::JobOptions job = jobIn;
  ToolkitCall call{{"f11", file, out, "-creator", job.PDFCreator}};
  auto& w = call.words;
  const auto format = job.JobType.Format();
  // A job whose target is not a PDF format gets no more than the creator. Execute does not come
  // here that way, since SetUpIntermediate sets the target to PDF first.
  if (!config::IsPdfFormat(format)) {
    w.push_back("end");
    return call;
  }
  config::TImageParserConfig image;
  if (const config::TParserInfo* entry = ImageEntryOf(job)) image = entry->ImageConfig;

  w.insert(w.end(), {"-ver", PdfVersionDigit(job.CompatibilityLevel)});
  if (format == OutputFormat::PDFA) {
    w.push_back("-pdfa");
    const std::string key = text::LowerCase(job.OutputIntent);
    // An identifier of "sRGB" counts as the job's choice only when the job named it, in upper or
    // lower case. Under another name it is left out.
    const OutputIntentChoice intent = ChooseOutputIntent(job.OutputIntent, config::ProgramPaths()->LIB_PATH);
    // Only a known profile name or a real profile file; nothing else is embedded.
    if (!job.OutputIntent.empty() && (intent.identifier != "sRGB" || key == "srgb"))
      w.insert(w.end(), {"-oi", intent.profile});
  }
  for (const auto& [option, value] : {std::pair{"-title", &job.Title}, std::pair{"-author", &job.Author},
                                      std::pair{"-subject", &job.Subject}, std::pair{"-keywords", &job.Keywords}})
    if (!value->empty()) w.insert(w.end(), {option, *value});
  for (const auto& [option, on] : {std::pair{"-hidetoolbar", job.HideToolBar}, std::pair{"-hidemenubar", job.HideMenubar},
                                   std::pair{"-hidewindowui", job.HideWindowUI},
                                   std::pair{"-resizewindow", job.ResizeWindow},
                                   std::pair{"-centerwindow", job.CenterWindow}})
    if (on) w.push_back(option);
  int32_t magnification = ImageOpenMagnification(job.DocOpenMagnification);
  // A picture does not go out with magnification 0; it becomes 2, the same number code 3 gives. A
  // PDF input keeps its 0.
  if (!IsPdfExtension(file) && magnification == 0) magnification = 2;
  w.insert(w.end(), {"-openmagn", std::to_string(magnification)});
  if (job.Linearize) w.push_back("-lin");
  if (job.AttachOriginalFile) w.push_back("-attach");

  // A form name may carry its orientation as a word. The word is cut out, the rest is looked up,
  // and the result replaces the job's paper size. If the rest names a paper of 595 by 842,
  // "-landscape" gives "842x595" and the other two words give "595x842". The landscape test has to
  // come before the cut. A name without such a word leaves the paper size alone.
  std::string form = job.PaperFormName;
  const bool landscape = form.find("-landscape") != std::string::npos;
  for (const char* word : {"-auto", "-portrait", "-landscape"})
    if (size_t at = form.find(word); at != std::string::npos) {
      form.erase(at, std::string_view(word).size());
      const int32_t pw = paper::PaperWidthByName(form), ph = paper::PaperHeightByName(form);
      job.DocumentPaperSize = landscape ? std::to_string(ph) + "x" + std::to_string(pw)
                                        : std::to_string(pw) + "x" + std::to_string(ph);
      break;
    }
  if (HasPaperSize(job.DocumentPaperSize)) {
    std::string pw, ph;
    config::SplitResolution(job.DocumentPaperSize, pw, ph);
    // One known side is enough: "612x" is sent with its height left empty.
    if (!pw.empty() || !ph.empty()) w.insert(w.end(), {"-page", pw + "x" + ph, "-units", "4"});
  }
  if (job.ScalePage) {
    w.push_back("-fp");
    if (job.ConstrainProportions) w.push_back("-proportional");
  }
  if (job.PlaceContentIn > 0) w.insert(w.end(), {"-al", std::to_string(job.PlaceContentIn)});
  static const char* kColor[] = {"-rgb", "-cmyk", "-gray"};
  // Values outside 0 to 2 send no colour word; SetUpIntermediate relies on this with its value 3.
  if (job.ProcessColorModel >= 0 && job.ProcessColorModel < 3) w.push_back(kColor[job.ProcessColorModel]);
  static const char* kOrientation[] = {"2", "3", "5", "6"};
  // Codes 1 to 4 become 2, 3, 5 and 6, the numbers of this step. SetUpIntermediate sets Rotate to
  // 0 for a PDF that is rendered on.
  if (image.Rotate >= 1 && image.Rotate <= 4) w.insert(w.end(), {"-or", kOrientation[image.Rotate - 1]});
  if (image.OCR) {
    if (!ocrImage.empty()) w.insert(w.end(), {"-imgfile", ocrImage});
    w.insert(w.end(), {"-ocr", "-ocrlang", std::to_string(OcrLanguageCode(image.OCRlang)), "-ar",
                       BooleanText(image.AutoRotate), "-as", BooleanText(image.AutoStraighten)});
  }
  if (!job.DocumentResolution.empty()) w.insert(w.end(), {"-docres", job.DocumentResolution});
  w.insert(w.end(), {"-openatpage", std::to_string(job.DocOpenAtPage), "-pagemode", std::to_string(job.DocOpenView),
                     "-pagelayout", std::to_string(job.PageLayout)});
  // With a stamp file present no encryption words go out here, and MadePdfPassword depends on the
  // same condition.
  if (job.EncryptPDF && StampPathOf(job).empty()) {
    // The index is the job's EncryptMethod. Index 1 sends no method word, though passwords and
    // permissions still follow; a value outside the table is sent as "-rc4".
    static const char* kMethod[] = {"-rc4", nullptr, "-rc4", "-aes", "-aes256"};
    const char* method = job.EncryptMethod >= 0 && job.EncryptMethod <= 4 ? kMethod[job.EncryptMethod] : "-rc4";
    if (method) w.push_back(method);
    if (!job.OwnerPwd.empty()) w.insert(w.end(), {"-owner", job.OwnerPwd});
    if (!job.UserPwd.empty()) w.insert(w.end(), {"-user", job.UserPwd});
    if (!job.EncryptMeta) w.push_back("-nometa");
    w.insert(w.end(), {"-perms", PermissionLetters(job)});
  }
  if (job.CompressColorImages) {
    // Methods 1 to 5 are JPEG at the quality listed, so 3 gives "-cq 50". 6 is "zip" and other
    // values are "auto". Indexed images get "zip" whichever is chosen.
    if (job.ColorCompressMethod >= 1 && job.ColorCompressMethod <= 5) {
      static const char* kQuality[] = {"10", "25", "50", "75", "100"};
      w.insert(w.end(), {"-ci", "jpg", "-cq", kQuality[job.ColorCompressMethod - 1]});
    } else {
      w.insert(w.end(), {"-ci", job.ColorCompressMethod == 6 ? "zip" : "auto"});
    }
    w.insert(w.end(), {"-ii", "zip"});
  } else {
    w.insert(w.end(), {"-ci", "none", "-ii", "none"});
  }
  if (job.CompressMonoImages)
    w.insert(w.end(), {"-mi", job.MonoCompressMethod == 0 ? "fax" : job.MonoCompressMethod == 1 ? "zip" : "auto"});
  else
    w.insert(w.end(), {"-mi", "none"});
  w.push_back("end");
  return call;
}

// Shared by ConvertImageToPdf and the direct copy in Execute, so a fax, whose output folder is the
// work folder, finds its picture under the same path that was written.
std::string ImageOutputPath(const config::JobOptions& job) {
  return fs::IncludeTrailingSlash(job.OutputFolder) + config::NameResult(job).FileName();
}

int32_t ConvertImageToPdf(const std::string& file, const config::JobOptions& jobIn) {
  config::JobOptions job = jobIn;
  // Used when the job has no image entry. Otherwise the step's budget ends two seconds before the
  // entry's limit: a ParserTimeout of 300 gives 298.
  int32_t budget = 360;
  bool ocr = false;
  if (const config::TParserInfo* entry = ImageEntryOf(job)) {
    budget = entry->ParserTimeout - 2;
    ocr = entry->ImageConfig.OCR;
  }
  const std::string work = fs::IncludeTrailingSlash(job.WorkFolder);
  // Named by the work folder, not the document: the toolkit reads a name
  // that holds "(...)" as a file with a page list.
  const std::string out = platform::ids::UniqueName(work, ".pdf");
  std::string ocrImage;
  // OCR page images are made just for a PDF input and a PDF target; a picture is read by OCR as it
  // is.
  if (ocr && config::IsPdfFormat(job.JobType.Format()) && IsPdfExtension(file)) {
    int32_t r = 0;
    ocrImage = MakeOcrImage(file, out, job, r);
    if (r != 0) return r;
  }
  int32_t result = RunToolkitTellingWhy(ImageToPdfCall(file, out, job, ocrImage), work, ToolkitTime(budget, job),
                                        job.InputFile);
  // Deleted before the result is looked at, so it goes on success and failure alike.
  if (!ocrImage.empty()) fs::DeleteFile(ocrImage);
  if (result != 0) {
    fs::DeleteFile(out);
    return result;
  }
  // A result of 0 is not enough: a missing or empty file is turned into kResultNoPdfMade.
  if (!config::IsFileNonEmpty(out)) {
    fs::DeleteFile(out);
    return kResultNoPdfMade;
  }
  const bool debug = config::Settings()->Debug;
  if (!StampPathOf(job).empty()) {
    if (debug) kernel::LogLine("Stamping: " + job.InputFile);
    if (!fs::FileExists(out)) {
      result = kResultStampInputGone;
    } else {
      if (!job.UserPwd.empty())
        if (config::TParserInfo* pspdf = PsPdfEntryOf(job)) pspdf->PSPDFConfig.OpenPassword = job.UserPwd;
      result = ToolkitStamp(out, job, ToolkitTime(budget, job));
    }
    // Running out of time outranks the stamp's own result, even a success. It also changes what
    // follows: a timed-out job delivers nothing, while other stamp failures still deliver the
    // unstamped PDF.
    if (ToolkitTime(budget, job) <= 0) result = kernel::kResultTimedOut;
    if (result != 0 && debug) kernel::LogLine("Error stamping: " + job.InputFile + " | " + std::to_string(result));
  }
  if (result == kernel::kResultTimedOut) {
    fs::DeleteFile(out);
    return result;
  }
  const std::string target = ImageOutputPath(job);
  // The intermediate PDF of a non-PDF target has its target in the work folder and skips this
  // check, because it is rendered on rather than delivered.
  if (!IsWorkFile(target, work)) {
    // Delivered as our toolkit wrote it: read back once, with every page it
    // was given.
    const std::string why = ReadBackFault(ReadBackPdf(out, MadePdfPassword(job)), PagesGiven(file, job), "result");
    if (!why.empty()) {
      kernel::LogLine("Error finishing PDF: " + job.InputFile + " | " + why);
      fs::DeleteFile(out);
      // An earlier stamp failure keeps its code; the read-back fault sets one only when there was
      // none.
      return result != 0 ? result : kResultNoPdfMade;
    }
  }
  if (result == 0) {
    result = DeliverResult(out, target, job);
    if (result == kResultNoOutput) result = kResultNoPdfMade;
  } else {
    // A failed stamp still delivers the unstamped PDF; the job fails with
    // the stamp's code.
    kernel::CopyResult(out, target, nullptr, ResultFolderBase(job));
  }
  fs::DeleteFile(out);
  return result;
}

void GetImageSizeFromInfoObject(const std::string& file, std::string& width, std::string& height) {
  namespace automation = platform::automation;
  try {
    auto probe = automation::CreateOleObject("Varnel.docprobelib");
    // The out values come back as the call's list: width, height.
    const automation::Variant answer = probe->Call("getImageWidthHeight", {file});
    const auto& values = answer.AsList();
    if (values.size() < 2) return;
    const int64_t w = values[0].AsInt(), h = values[1].AsInt();
    // Both values are checked before either is stored, so the caller gets a complete pair or no
    // change at all.
    if (w <= 0 || h <= 0) return;
    width = std::to_string(w);
    height = std::to_string(h);
  } catch (const std::exception&) {
    // The sizes stay as they were.
  }
}

// ---- the thread -------------------------------------------------------------------
TImageThread::TImageThread(config::JobOptions job) : kernel::TSimpleThread(std::move(job)) {
  // Reads the member Job, as the parameter has already been moved into the base class. The creator
  // is sent with each images-to-PDF call, so it is filled here once.
  if (Job.PDFCreator.empty()) Job.PDFCreator = "Varnel Tessaline - IMAGE/OCR parser";
}

void TImageThread::SetUpTarget(std::optional<OutputFormat> savedFormat, bool faxing, const std::string& work,
                               int32_t& rotation) {
  if (faxing) {
    kernel::LogLine("Faxing: " + Job.InputFile + " to " + Job.FaxNumber);
    // The target changes from SEND_VIA_FAX to FAX, which IsDirectImageTarget accepts, so a plain
    // picture can take the one-copy route. The generated name in the work folder keeps the fax
    // picture out of the job's output folder; Execute puts the original job back at the end.
    Job.FillOrder = 0;
    Job.JobType = OutputFormat::FAX;
    Job.ImageDevice = "tiffg4";
    Job.MPTIFF = true;
    Job.FileNameSuffix.clear();
    Job.OutputFolder = work;
    Job.OutputBaseName = config::NewGuidString();
    Job.DocumentPaperSize = "1727x2200";
    Job.ScalePage = true;
    Job.PlaceContentIn = 2;
    Job.ConstrainProportions = true;
    // Replaces the entry's own rotation. It reaches the toolkit through ImageCopyCall, so it acts
    // on the direct route.
    rotation = 1;
  } else if (savedFormat == OutputFormat::PRINTER) {
    kernel::LogLine("Start printing: " + Job.InputFile + " to " + Job.UsePrinter);
    // The driver's numbers are divided by ten before they are turned into points, so 2100 goes in
    // as 210. If either side is 0, the job's paper size stays.
    const config::TPaperDimensions paper = config::GetPrinterPaperDimensions(Job.UsePrinter);
    if (paper.Width != 0 && paper.Length != 0)
      Job.DocumentPaperSize = std::to_string(config::UnitsToPoints(3, float(paper.Width) / 10)) + "x" +
                              std::to_string(config::UnitsToPoints(3, float(paper.Length) / 10));
    Job.ScalePage = false;
    Job.PlaceContentIn = 2;
  } else if (savedFormat == OutputFormat::VRPRINT) {
    kernel::LogLine("Start printing: " + Job.InputFile + " to " + Job.UsePrinter);
  } else {
    kernel::LogLine("Converting: " + Job.InputFile + " to " + Job.JobType.Text());
  }
}

bool TImageThread::PrepareWorkFile(const std::string& work, std::string& workFile, std::string& marker,
                                   std::string& madeWorkFile, int32_t& result) {
  // Kinds the toolkit is given as they are. Anything else, an empty kind included, needs the image
  // add-on.
  static const char* kReadable[] = {"mdi", "tif", "gif", "jpg", "emf", "png", "pdf", "pdfa", "pdfx", "bmp"};
  const std::string kind = DetectImageKind(workFile);
  if (std::find(std::begin(kReadable), std::end(kReadable), kind) == std::end(kReadable)) {
    if (!config::IsImageAddOnInstalled()) {
      kernel::LogLine("Error - Pictorel not installed!!! Please download and install Pictorel from " +
                      ImageAddOnAddress());
      result = kResultNoImageAddOn;
      return false;
    }
    workFile = platform::ids::UniqueName(work, ".tif");
    result = RunToolkitTellingWhy({{"f13", Job.DocumentFile, workFile, "end"}}, work, SecondsLeft(), Job.InputFile);
    if (result != 0) {
      fs::DeleteFile(workFile);
      return false;
    }
    // Set after success only, because a failed conversion has already deleted its file. From here
    // on, Execute's finish is the one to delete it.
    madeWorkFile = workFile;
    marker = "IMG";
  } else if (kind != "pdf" && kind != "pdfa" && kind != "pdfx" && kind != "mdi") {
    marker = "IMG";
  }
  return true;
}

void TImageThread::SetUpIntermediate(config::JobOptions& w, ImageGeometry& g, std::optional<OutputFormat> format,
                                     const std::string& work, std::string& intermediate) {
  // For a PDF target nothing is set: the geometry and the intermediate path stay empty, and finish
  // then has no intermediate to delete.
  if (!config::IsPdfFormat(format)) {
    if (config::TParserInfo* entry = ImageEntryOf(w)) {
      entry->ImageConfig.Rotate = 0;
      entry->ImageConfig.OCR = false;
      // Kept in Job because w is replaced by a fresh copy before RenderIntermediate, which hands
      // the limit on to the PSPDF entry.
      Job.ParserInfo.ParserTimeout = entry->ParserTimeout;
    }
    w.OutputFolder = work;
    w.JobType = OutputFormat::PDF;
    w.Linearize = false;
    w.EncryptPDF = false;
    w.ProcessColorModel = 3;
    w.AttachOriginalFile = false;
    // Compression value 6 is "zip" and mono value 0 is "fax" in ImageToPdfCall, so the pictures
    // are not put through JPEG on their way to the final target.
    w.CompressColorImages = true;
    w.ColorCompressMethod = 6;
    w.CompressMonoImages = true;
    w.MonoCompressMethod = 0;
    if (HasPaperSize(w.DocumentPaperSize)) config::SplitResolution(w.DocumentPaperSize, g.width, g.height);
    if (!w.DocumentResolution.empty()) {
      // "600x300" gives one number per axis, and "300" stands for both. A plain "0" on an axis is
      // replaced by 72.
      if (w.DocumentResolution.find('x') != std::string::npos) {
        const size_t x = w.DocumentResolution.find('x');
        g.xres = text::Trim(w.DocumentResolution.substr(0, x));
        g.yres = text::Trim(w.DocumentResolution.substr(x + 1));
      } else {
        g.xres = g.yres = text::Trim(w.DocumentResolution);
      }
      if (g.xres == "0") g.xres = "72";
      if (g.yres == "0") g.yres = "72";
    }
    // Must be the path ConvertImageToPdf delivers to: that function takes the folder and the name
    // from the same w, whose output folder is now the work folder.
    intermediate = work + config::NameResult(w).FileName();
  }
}

void TImageThread::RenderIntermediate(config::JobOptions& w, const std::string& workFile,
                                      const std::string& intermediate, const std::string& work, bool faxing,
                                      int32_t& result) {
  // Without a paper size the picture's pixel size is used. If the probe cannot tell, both halves
  // stay empty and the size becomes "x", which HasPaperSize counts as none.
  if (!HasPaperSize(w.DocumentPaperSize)) {
    std::string width, height;
    GetImageSizeFromInfoObject(workFile, width, height);
    w.PaperFormName.clear();
    w.DocumentPaperSize = width + "x" + height;
    w.ScalePage = true;
    w.ConstrainProportions = false;
  }
  if (config::TParserInfo* pspdf = PsPdfEntryOf(w)) pspdf->ParserTimeout = Job.ParserInfo.ParserTimeout;
  w.ErrorFolder.clear();
  // ConvertImageToPdf has already stamped the intermediate; a name left here would ask for the
  // stamp again.
  w.StampFile.clear();
  if (faxing) {
    w.JobType = OutputFormat::FAX;
    w.FillOrder = 0;
    w.ImageDevice = "tiffg4";
    w.DocumentResolution = Job.DocumentResolution;
    w.MPTIFF = true;
    w.InputFolder = w.OutputFolder = work;
    w.ParserID = config::ParserKind::PSPDF;
    // The fax picture is found again by this name, so it is set before the render and used with
    // ".tif" for SendFax.
    w.OutputBaseName = config::NewGuidString();
    w.DocumentPaperSize = "1728x";
    result = ProduceJobOutput(kernel::RenderInput::PDF, intermediate, w, false);
    if (result == 0) result = SendFax(work + w.OutputBaseName + ".tif", Job);
  } else {
    result = ProduceJobOutput(kernel::RenderInput::PDF, intermediate, w, false);
  }
}

void TImageThread::Execute() {
  int32_t result = -1;
  const std::string work = fs::IncludeTrailingSlash(Job.WorkFolder);
  std::string intermediate, madeWorkFile;
  // Taken before SetUpTarget rewrites Job. savedFormat therefore keeps the requested target, while
  // Job's own format may have become FAX.
  const config::JobOptions saved = Job;
  const auto savedFormat = saved.JobType.Format();
  const bool faxing = savedFormat == OutputFormat::SEND_VIA_FAX;
  // Each way out of Execute ends here. The captures are by reference, so paths filled in later are
  // still deleted, and the result is read as it stands at the call. A failure stores its code and
  // writes no end line.
  auto finish = [&] {
    if (!intermediate.empty()) fs::DeleteFile(intermediate);
    if (!madeWorkFile.empty()) fs::DeleteFile(madeWorkFile);
    // The end of the job sees the target and folders the fax job came with.
    if (faxing) Job = saved;
    ResultCode = result;
    if (result != 0) return;
    std::string line;
    if (faxing) line = "End faxing: " + Job.InputFile;
    else if (config::IsPrintTarget(savedFormat)) line = "End printing: " + Job.InputFile;
    if (line.empty()) return;
    if (config::Settings()->Debug) line += " | time=" + ElapsedText(Job.StartTime);
    kernel::LogLine(line);
  };

  // Tests the name the job came in with and leaves out a plain PDF target, so PDF to PDF still
  // runs through the images-to-PDF step, where OCR can apply. This return comes before
  // SetUpTarget, so Job goes on unchanged.
  if (text::LowerCase(fs::ExtractFileExt(Job.InputFile)) == ".pdf" && savedFormat != OutputFormat::PDF) {
    result = ProduceJobOutput(kernel::RenderInput::PDF, Job.DocumentFile, Job, true);
    return finish();
  }
  int32_t rotation = 0;
  if (const config::TParserInfo* entry = ImageEntryOf(Job)) rotation = entry->ImageConfig.Rotate;

  SetUpTarget(savedFormat, faxing, work, rotation);

  std::string workFile = Job.DocumentFile;
  std::string marker;
  if (!fs::FileExists(workFile)) {
    result = kResultNoWorkCopy;
    return finish();
  }
  if (!PrepareWorkFile(work, workFile, marker, madeWorkFile, result)) return finish();

  // Copied after SetUpTarget, so a fax or printer setup is already in it.
  config::JobOptions w = Job;
  ImageGeometry g;
  const auto format = Job.JobType.Format();
  SetUpIntermediate(w, g, format, work, intermediate);

  // A stamp name alone rules out the direct copy, even when its file does not exist, because
  // stamping happens on the PDF.
  const bool direct = IsDirectImageTarget(format) && text::Trim(Job.StampFile).empty() && marker == "IMG";
  if (direct) {
    // Drops the leading dot. The extension must not be empty here, as substr(1) of an empty string
    // throws.
    const std::string ext = config::NameResult(Job).extension.substr(1);
    const std::string output = ImageOutputPath(Job);
    // The toolkit writes into the work folder; the picture is committed
    // into the output folder from there.
    result = WriteResultInWork(Job, output, [&](const std::string& path) {
      return RunToolkitTellingWhy(ImageCopyCall(workFile, path, ext, g, Job, rotation), work, SecondsLeft(),
                                  Job.InputFile);
    });
    if (result == 0 && faxing) result = SendFax(output, Job);
    return finish();
  }

  // Pixels become points: 2480x3508 at 300 dpi gives 595x841, with the fractions cut off. A
  // printer job is left out because its paper size can already be in points. For a PDF target the
  // geometry is empty, so its size stays as given.
  if (format != OutputFormat::PRINTER && !g.width.empty() && !g.height.empty()) {
    auto number = [](const std::string& v, int64_t fallback) { return text::TryStrToInt(v).value_or(fallback); };
    auto resolution = [&](const std::string& v) {
      // An empty, unreadable or non-positive resolution counts as 72, which also keeps the
      // division below from dividing by zero.
      const int64_t r = v.empty() ? 72 : number(v, 72);
      return r > 0 ? r : 72;
    };
    const int64_t pw = number(g.width, 44064) * 72 / resolution(g.xres);
    const int64_t ph = number(g.height, 57024) * 72 / resolution(g.yres);
    w.DocumentPaperSize = std::to_string(pw) + "x" + std::to_string(ph);
  }
  result = ConvertImageToPdf(workFile, w);
  // Drops the settings made for the intermediate, such as the PDF target and the work folder as
  // output, so the render starts from the job's own.
  w = Job;
  // A failed stamp leaves an unstamped PDF at the intermediate path, but its nonzero code stops
  // the render and finish deletes the file.
  if (result == 0 && !config::IsPdfFormat(format)) RenderIntermediate(w, workFile, intermediate, work, faxing, result);
  finish();
}

}  // namespace pipeline

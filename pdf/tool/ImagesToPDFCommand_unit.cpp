#include "pdf/tool/ImagesToPDFCommand_unit.h"

#include <cstdio>
#include <exception>

#include "pdf/base/Environment_unit.h"
#include "pdf/tool/CommandLine_unit.h"
#include "pdf/tool/ImageCommands_unit.h"
#include "pdf/tool/ImagesToPDFWithOCR_unit.h"
#include "pdf/tool/Papers_unit.h"
#include "pdf/tool/SearchablePDF_unit.h"
#include "pdf/tool/SharedOptions_unit.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace pdftool {

namespace {

using platform::text::LowerCase;

void WriteLine(const std::string& text) {
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

int32_t UnitsCode(const std::string& value, int32_t current) {
  if (value == "1" || value == "in" || value == "inches") return 1;
  if (value == "2" || value == "cm") return 2;
  if (value == "3" || value == "mm") return 3;
  if (value == "4" || value == "points") return 4;
  return current;
}

uint8_t VersionCode(const std::string& value) {
  auto digit = [](char c) -> uint8_t { return c >= '0' && c <= '9' ? uint8_t(c - '0') : 4; };
  if (value.size() == 1) return digit(value[0]);
  if (value.size() == 3) return digit(value[2]);
  return 4;
}

// A single digit from First to Last, else Current.
int32_t DigitCode(const std::string& value, char first, char last, int32_t current) {
  return value.size() == 1 && value[0] >= first && value[0] <= last ? value[0] - '0' : current;
}

// "W" "x" "H": each the integer before / after the first "x", 0 when none.
void ReadPageSize(const std::string& value, TIMGParams& p) {
  const TPaperSize paper = PaperSizeFromName(value);
  if (paper.Width > 0 && paper.Height > 0) {
    p.PageWidth = pdfbase::PointsToUnits(p.Units, float(paper.Width));
    p.PageHeight = pdfbase::PointsToUnits(p.Units, float(paper.Height));
    p.AdjustPage = false;
    return;
  }
  const std::string lower = LowerCase(value);
  const size_t x = lower.find('x');
  if (x == std::string::npos) return;
  p.PageWidth = float(IntegerValue(platform::text::Trim(lower.substr(0, x)), 0));
  p.PageHeight = float(IntegerValue(platform::text::Trim(lower.substr(x + 1)), 0));
  p.AdjustPage = false;
}

bool IsProfileWord(const std::string& lower) {
  for (const char* word : {"gray", "srgb", "rgb", "cmyk", "swop", "default"})
    if (lower == word) return true;
  return false;
}

// The profile words in lower case; a file name as it is.
std::string OutputIntentValue(const std::string& value) {
  const std::string lower = LowerCase(value);
  return IsProfileWord(lower) ? lower : value;
}

// A profile file must be an ICC profile: a PDF/A claim on anything else
// would be false.
void CheckOutputIntentProfile(const std::string& value) {
  if (value.empty() || IsProfileWord(value)) return;
  const std::optional<std::string> head = platform::fs::ReadFile(value, 256u << 20);
  if (!head || head->size() < 128 || head->compare(36, 4, "acsp") != 0)
    throw pdfbase::EPDFError("The output intent is not an ICC profile: " + value);
}

void FirstPass(const TCommandLine& args, TImagesToPDFOptions& o) {
  TIMGParams& p = o.Params;
  std::optional<std::string> version;
  const TOptionRow shared[] = {
      {.Option = TSharedOption::Linearize, .Form = TOptionForm::Flag, .Target = &p.Linearize, .LongWord = true},
      {TSharedOption::PDFA, TOptionForm::Flag, &p.PDFA},
      {TSharedOption::Version, TOptionForm::Value, &version},
      {TSharedOption::OpenPassword, TOptionForm::Value, &p.OpenPassword},
  };
  SetOptionDefaults(shared);
  for (int i = 3; i <= args.WideArgCount(); ++i) {
    const std::string word = LowerCase(args.WideArgStr(i));
    if (word == "-or" || word == "-orientation") {
      // Read even as the last option (the spare word then matches no digit).
      p.Orientation = DigitCode(args.WideArgStr(i + 1), '0', '6', p.Orientation);
      ++i;
      continue;
    }
    const std::optional<std::string> value = args.OptionValue(i);
    const std::string v = value.value_or("");
    if (word == "-units") {
      if (value) p.Units = UnitsCode(LowerCase(v), p.Units);
      ++i;
    } else if (ReadSharedOption(args, word, i, shared)) continue;
    else if (word == "-mono") p.Mono = true;
    else if (word == "-gray" || word == "-grayscale") p.Gray = true;
    else if (word == "-rgb") p.RGB = true;
    else if (word == "-cmyk") p.CMYK = true;
    else if (word == "-cms") p.UseColorManagement = true;
    else if (word == "-noicc") p.NoICC = true;
    else if (word == "-fp") p.FitToPage = true;
    else if (word == "-proportional") p.Proportional = true;
    else if (word == "-ocr") o.OCR = true;
    else if (word == "-nometa") p.EncryptMetadata = false;
    else if (word == "-attach") p.AttachOriginal = true;
    else if (word == "-aes256") { p.Encrypt = p.AES = true; p.KeyLength = 256; }
    else if (word == "-aes") { p.Encrypt = p.AES = true; p.KeyLength = 128; }
    else if (word == "-rc4") { p.Encrypt = true; p.KeyLength = 128; }
    else if (word == "-hidetoolbar") p.HideToolbar = true;
    else if (word == "-hidemenubar") p.HideMenubar = true;
    else if (word == "-hidewindowui") p.HideWindowUI = true;
    else if (word == "-resizewindow") p.FitWindow = true;
    else if (word == "-centerwindow") p.CenterWindow = true;
    else if (!value) continue;
    else if (word == "-threads") p.Threads = uint8_t(StrictIntegerValue(v));
    else if (word == "-oi") p.OutputIntent = OutputIntentValue(v);
    else if (word == "-paper" && value) {
      // In points whatever the units; the page still follows the image.
      const TPaperSize paper = PaperSizeFromName(v);
      if (paper.Width > 0 && paper.Height > 0) {
        p.PageWidth = float(paper.Width);
        p.PageHeight = float(paper.Height);
      }
    }
    else if (word == "-creator") p.Creator = AnsiValue(v);
    else if (word == "-ocrlang" || word == "-lang") o.OCRLanguage = StrictIntegerValue(v);
    else if (word == "-ar") p.AutoRotate = BooleanValue(v, p.AutoRotate);
    else if (word == "-as") p.Straighten = BooleanValue(v, p.Straighten);
    else if (word == "-docres") p.MaxResolution = IntegerValue(v, 0);
    else if (word == "-mi") p.MonoCompression = AnsiValue(v);
    else if (word == "-ci") p.ColorCompression = AnsiValue(v);
    else if (word == "-ii") p.IndexedCompression = AnsiValue(v);
    else if (word == "-cq") {
      const int32_t q = IntegerValue(v, 75);
      p.ColorQuality = uint8_t(q >= 1 && q <= 100 ? q : 75);
    } else if (word == "-mq") {
      const int32_t q = IntegerValue(v, 5);
      p.MonoQuality = uint8_t(q >= 0 && q <= 10 ? q : 5);
    } else if (word == "-perms") { p.Encrypt = true; p.Permissions = AnsiValue(v); }
    else if (word == "-author") p.Author = AnsiValue(v);
    else if (word == "-subject") p.Subject = AnsiValue(v);
    else if (word == "-title") p.Title = AnsiValue(v);
    else if (word == "-keywords") p.Keywords = AnsiValue(v);
    else if (word == "-imgfile") o.ImageDataFile = v;
    else if (word == "-openatpage") p.OpenAtPage = std::max(StrictIntegerValue(v), 1);
    else if (word == "-openmagn") p.OpenMagnification = std::max(StrictIntegerValue(v), 0);
    else if (word == "-mode" || word == "-pagemode") p.PageMode = AnsiValue(v);
    else if (word == "-layout" || word == "-pagelayout") p.PageLayout = AnsiValue(v);
    else if (word == "-resize") p.Resize = AnsiValue(v);
  }
  if (version) p.PDFVersion = VersionCode(*version);
  // Passwords come from the command line or, so that they never show in a
  // process list, from the environment.
  p.OwnerPassword = PasswordValue(args.ReadPasswordOption(3, "-owner"));
  p.UserPassword = PasswordValue(args.ReadPasswordOption(3, "-user"));
  if (!p.OwnerPassword.empty() || !p.UserPassword.empty()) p.Encrypt = true;
  ReadOptionPasswords(args, shared);
}

// After the first pass, so that "-page" is taken in the final units.
void SecondPass(const TCommandLine& args, TIMGParams& p) {
  for (int i = 1; i <= args.WideArgCount(); ++i) {
    const std::string word = LowerCase(args.WideArgStr(i));
    if (word == "-al" || word == "-align") {
      p.Alignment = DigitCode(args.WideArgStr(i + 1), '0', '8', p.Alignment);
      ++i;
    } else if (word == "-page" && i < args.WideArgCount()) {
      ReadPageSize(args.WideArgStr(i + 1), p);
      ++i;
    }
  }
}

}  // namespace

TImagesToPDFOptions ReadImagesToPDFOptions(const TCommandLine& args) {
  TImagesToPDFOptions options;
  FirstPass(args, options);
  SecondPass(args, options.Params);
  return options;
}

int32_t RunImagesToPDF(const TCommandLine& args) {
  try {
    std::vector<int32_t> pages;
    const std::string input = CompleteFileName(ReadPageSelection(args.WideArgStr(2), pages));
    if (input.empty() || !platform::fs::FileExists(input)) {
      WriteLine("The input image does not exist or is not a regular file: " + input);
      return -1;
    }
    TImagesToPDFOptions options = ReadImagesToPDFOptions(args);
    if (options.Params.PDFA) CheckOutputIntentProfile(options.Params.OutputIntent);
    options.Params.PageList = pages;
    std::string output = ImageOutputArgument(args);
    if (!output.empty()) output = CompleteFileName(output);
    if (options.OCR) {
      const std::string ext = LowerCase(platform::fs::ExtractFileExt(input));
      if (ext == ".pdf" || ext == ".pdfa" || ext == ".pdfx")
        return MakeSearchablePDF(input, options.ImageDataFile, output, 0, options.OCRLanguage, options.Params,
                                 TNotifyRecord());
      return ImagesToPDFWithOCR(input, output, 0, true, options.OCRLanguage, options.Params, TNotifyRecord());
    }
    return ImagesToPDF(input, output, options.Params, TNotifyRecord());
  } catch (const std::exception& e) {
    WriteLine(e.what());
    return -1;
  }
}

}  // namespace pdftool

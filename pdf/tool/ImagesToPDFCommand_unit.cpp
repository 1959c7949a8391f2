/*
 * Turns the words of an "f11" command line into a TIMGParams record and hands it to one of three
 * PDF-making routines. RunImagesToPDF drives it: it splits the page selection off the input name,
 * reads the options through a table, checks the output profile when PDF/A is asked for, and then
 * chooses by the OCR flag and the input's extension. The table entries write straight into the
 * options record, so the record has to outlive the table. Page size and alignment wait for a
 * second pass, because "-page" converts paper sizes with the units that the first pass settles.
 * Exceptions end as a printed line and -1.
 */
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
  // The flush sends the line out at once, even when stdout is a pipe and would hold it back in its
  // buffer.
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Knows lower-case words only, so the caller lowers the text first ("MM" arrives as "mm" and gives
// 3). An unknown word keeps the units already set.
int32_t UnitsCode(const std::string& value, int32_t current) {
  if (value == "1" || value == "in" || value == "inches") return 1;
  if (value == "2" || value == "cm") return 2;
  if (value == "3" || value == "mm") return 3;
  if (value == "4" || value == "points") return 4;
  return current;
}

// "1.7" has three characters and the last one gives 7; a lone "7" gives the same. The first two
// characters of the long form are not looked at. Other lengths and non-digits give 4, so "1.10"
// ends as 4.
uint8_t VersionCode(const std::string& value) {
  auto digit = [](char c) -> uint8_t { return c >= '0' && c <= '9' ? uint8_t(c - '0') : 4; };
  if (value.size() == 1) return digit(value[0]);
  if (value.size() == 3) return digit(value[2]);
  return 4;
}

// A single digit from First to Last, else Current.
int32_t DigitCode(const std::string& value, char first, char last, int32_t current) {
  // With the range '0' to '6', "3" gives 3, while "7", "12" and an empty text keep Current.
  return value.size() == 1 && value[0] >= first && value[0] <= last ? value[0] - '0' : current;
}

// "W" "x" "H": each the integer before / after the first "x", 0 when none.
void ReadPageSize(const std::string& value, TIMGParams& p) {
  // A paper name is tried first. Its size is in points and is brought into p.Units, so the units
  // must be final by now.
  const TPaperSize paper = PaperSizeFromName(value);
  if (paper.Width > 0 && paper.Height > 0) {
    p.PageWidth = pdfbase::PointsToUnits(p.Units, float(paper.Width));
    p.PageHeight = pdfbase::PointsToUnits(p.Units, float(paper.Height));
    p.AdjustPage = false;
    return;
  }
  // "210 x 297" gives 210 and 297 in whatever units are set. Text that is neither a paper name nor
  // contains an "x" leaves the size and AdjustPage as they were.
  const std::string lower = LowerCase(value);
  const size_t x = lower.find('x');
  if (x == std::string::npos) return;
  p.PageWidth = float(IntegerValue(platform::text::Trim(lower.substr(0, x)), 0));
  p.PageHeight = float(IntegerValue(platform::text::Trim(lower.substr(x + 1)), 0));
  p.AdjustPage = false;
}

// The comparison is exact. OutputIntentValue stores a known word in lower case, which lets the
// profile check below recognise it without lowering it again.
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
  // An ICC header is 128 bytes long with the signature "acsp" at offset 36; the length test comes
  // first so that the comparison stays inside the data.
  if (!head || head->size() < 128 || head->compare(36, 4, "acsp") != 0)
    throw pdfbase::EPDFError("The output intent is not an ICC profile: " + value);
}

}  // namespace

// The entries keep references into o, so o must stay alive and in place until ReadOptions is done
// with the table.
TOptionTable ImagesToPDFOptions(TImagesToPDFOptions& o) {
  TIMGParams& p = o.Params;
  auto ansi = [](TWords words, std::string& target, std::string_view name) {
    return Ansi(words, target).Named(name);
  };
  auto set = [](TWords words, std::function<void()> apply) { return Flag(words, std::move(apply)); };
  TOptionTable table;
  // Read even as the last option (the spare word then matches no digit),
  // and never compared as an option word.
  TOption orientation = Custom({"-or", "-orientation"}, TValueForm::Text, [&p](const std::optional<std::string>& value) {
                          p.Orientation = DigitCode(value.value_or(""), '0', '6', p.Orientation);
                        }).Named("0-6");
  orientation.Spec.ValueWhenLast = orientation.Spec.SkipsValue = true;
  TOption units = Valued({"-units"}, TValueForm::Text, [&p](const std::string& value) {
                    p.Units = UnitsCode(LowerCase(value), p.Units);
                  }).Named("in|cm|mm|points");
  units.Spec.SkipsValue = true;
  table.Add(std::move(orientation))
      .Add(std::move(units))
      .Add(LinearizeSwitch(p.Linearize, true))
      .Add(PDFASwitch(p.PDFA))
      .Add(VersionOption([&p](const std::string& text) { p.PDFVersion = VersionCode(text); }))
      .Add(OpenPasswordOption(p.OpenPassword))
      .Add(Flag({"-mono"}, p.Mono))
      .Add(Flag({"-gray", "-grayscale"}, p.Gray))
      .Add(Flag({"-rgb"}, p.RGB))
      .Add(Flag({"-cmyk"}, p.CMYK))
      .Add(Flag({"-cms"}, p.UseColorManagement))
      .Add(Flag({"-noicc"}, p.NoICC))
      .Add(Flag({"-fp"}, p.FitToPage))
      .Add(Flag({"-proportional"}, p.Proportional))
      .Add(Flag({"-ocr"}, o.OCR))
      .Add(set({"-nometa"}, [&p] { p.EncryptMetadata = false; }))
      .Add(Flag({"-attach"}, p.AttachOriginal))
      .Add(set({"-aes256"}, [&p] { p.Encrypt = p.AES = true; p.KeyLength = 256; }))
      .Add(set({"-aes"}, [&p] { p.Encrypt = p.AES = true; p.KeyLength = 128; }))
      .Add(set({"-rc4"}, [&p] { p.Encrypt = true; p.KeyLength = 128; }))
      .Add(Flag({"-hidetoolbar"}, p.HideToolbar))
      .Add(Flag({"-hidemenubar"}, p.HideMenubar))
      .Add(Flag({"-hidewindowui"}, p.HideWindowUI))
      .Add(Flag({"-resizewindow"}, p.FitWindow))
      .Add(Flag({"-centerwindow"}, p.CenterWindow))
      .Add(StrictInteger({"-threads"}, [&p](int32_t n) { p.Threads = uint8_t(n); }))
      .Add(Valued({"-oi"}, TValueForm::Text, [&p](const std::string& v) { p.OutputIntent = OutputIntentValue(v); })
               .Named("PROFILE"))
      // In points whatever the units; the page still follows the image.
      .Add(Valued({"-paper"}, TValueForm::Text, [&p](const std::string& v) {
             // An unknown paper name changes nothing. AdjustPage is left alone here, unlike in
             // ReadPageSize, and a valid "-page" anywhere on the line overrides this size because
             // it is read later.
             const TPaperSize paper = PaperSizeFromName(v);
             if (paper.Width > 0 && paper.Height > 0) {
               p.PageWidth = float(paper.Width);
               p.PageHeight = float(paper.Height);
             }
           }).Named("PAPER"))
      .Add(ansi({"-creator"}, p.Creator, "TEXT"))
      .Add(StrictInteger({"-ocrlang", "-lang"}, [&o](int32_t n) { o.OCRLanguage = n; }))
      .Add(Boolean({"-ar"}, p.AutoRotate, TOtherText::Kept))
      .Add(Boolean({"-as"}, p.Straighten, TOtherText::Kept))
      .Add(Integer({"-docres"}, p.MaxResolution, 0).Named("DPI"))
      .Add(ansi({"-mi"}, p.MonoCompression, "COMPRESSION"))
      .Add(ansi({"-ci"}, p.ColorCompression, "COMPRESSION"))
      .Add(ansi({"-ii"}, p.IndexedCompression, "COMPRESSION"))
      .Add(Valued({"-cq"}, TValueForm::Integer, [&p](const std::string& v) {
             // A quality outside 1 to 100 is replaced, not clamped: 101 gives 75, not 100. The
             // range test comes before the cast, since uint8_t would turn 300 into 44.
             const int32_t q = IntegerValue(v, 75);
             p.ColorQuality = uint8_t(q >= 1 && q <= 100 ? q : 75);
           }).Named("1-100"))
      .Add(Valued({"-mq"}, TValueForm::Integer, [&p](const std::string& v) {
             // Same pattern with 5 as the fallback; here 0 is a valid value.
             const int32_t q = IntegerValue(v, 5);
             p.MonoQuality = uint8_t(q >= 0 && q <= 10 ? q : 5);
           }).Named("0-10"))
      .Add(Valued({"-perms"}, TValueForm::Ansi, [&p](const std::string& v) {
             // Naming permissions switches encryption on by itself, without a password on the
             // line.
             p.Encrypt = true;
             p.Permissions = v;
           }).Named("LETTERS"))
      .Add(ansi({"-author"}, p.Author, "TEXT"))
      .Add(ansi({"-subject"}, p.Subject, "TEXT"))
      .Add(ansi({"-title"}, p.Title, "TEXT"))
      .Add(ansi({"-keywords"}, p.Keywords, "TEXT"))
      .Add(Text({"-imgfile"}, o.ImageDataFile).Named("FILE"))
      .Add(StrictInteger({"-openatpage"}, [&p](int32_t n) { p.OpenAtPage = std::max(n, 1); }))
      .Add(StrictInteger({"-openmagn"}, [&p](int32_t n) { p.OpenMagnification = std::max(n, 0); }))
      .Add(ansi({"-mode", "-pagemode"}, p.PageMode, "MODE"))
      .Add(ansi({"-layout", "-pagelayout"}, p.PageLayout, "LAYOUT"))
      .Add(ansi({"-resize"}, p.Resize, "SIZE"))
      .Add(Password("-owner", p.OwnerPassword))
      .Add(Password("-user", p.UserPassword));
  // Read after every option of the first pass, so that "-page" is taken in
  // the final units; both skip their value, "-al" reads it even when last.
  TOption align = Custom({"-al", "-align"}, TValueForm::Text, [&p](const std::optional<std::string>& value) {
                    p.Alignment = DigitCode(value.value_or(""), '0', '8', p.Alignment);
                  }).Named("0-8");
  align.Spec.ValueWhenLast = align.Spec.SkipsValue = true;
  TOption page = Valued({"-page"}, TValueForm::Text, [&p](const std::string& v) { ReadPageSize(v, p); })
                     .Named("PAPER|WxH");
  page.Spec.SkipsValue = true;
  table.Add(std::move(align).InSecondPass()).Add(std::move(page).InSecondPass());
  return table;
}

TImagesToPDFOptions ReadImagesToPDFOptions(const TCommandLine& args) {
  TImagesToPDFOptions options;
  ReadOptions(args, ImagesToPDFOptions(options));
  TIMGParams& p = options.Params;
  // A password alone asks for encryption too, so "-user" works without "-aes" or "-rc4". The test
  // waits until both passes are over and both passwords are known.
  if (!p.OwnerPassword.empty() || !p.UserPassword.empty()) p.Encrypt = true;
  return options;
}

// The input is checked before the options are read, so a missing file is reported ahead of a bad
// option; the profile is checked before a PDF routine is called.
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
    // Set only now, because reading the options builds a new record that knows nothing of the
    // selection taken from the input name.
    options.Params.PageList = pages;
    std::string output = ImageOutputArgument(args);
    // An empty name is passed on as it is; completing it would turn it into the current folder.
    if (!output.empty()) output = CompleteFileName(output);
    if (options.OCR) {
      // The extension alone decides, in any letter case. Only the PDF branch takes the "-imgfile"
      // name; the image branch has no use for it.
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

/*
 * Builds the word lists for the PDF toolkit's commands and runs them for a job. Each builder puts
 * the command word first, then the files, then options from the job; shared helpers append the
 * viewer flags, properties, encryption and open password. The step functions hand the finished
 * call to RunStep, which passes it to RunToolkit and, when asked, returns what the toolkit said
 * about a failure. A call without words means there is nothing to do and counts as success. Image
 * conversions come in as one option text, which is cut into words first.
 */
#include "converter/pipeline/Toolkit.h"

#include "converter/config/OutputFormat.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"

#include <unistd.h>

#include <array>

namespace pipeline {

namespace text = platform::text;
namespace process = platform::process;
using config::TWordList;

namespace {

// Text of blanks counts as missing, so the options that depend on it are left out together with
// their value.
bool Blank(const std::string& s) { return text::Trim(s).empty(); }

void AddPropertyOptions(TWordList& w, const config::JobOptions& job) {
  const std::pair<const char*, const std::string*> props[] = {
      {"-author", &job.Author}, {"-title", &job.Title}, {"-subject", &job.Subject}, {"-keywords", &job.Keywords}};
  for (const auto& [option, value] : props)
    if (!Blank(*value)) {
      // Option and value are separate words, so a title with blanks or quotes needs no quoting
      // here.
      w.push_back(option);
      w.push_back(*value);
    }
}

// The encryption options; without the job's own encryption, the one of
// EncryptAs kept.
void AddEncryptionOptions(ToolkitCall& call, const config::JobOptions& job, bool withLetters,
                          const std::string& encryptAs) {
  // The job's own encryption wins: encryptAs is used only when EncryptPDF is off, and with neither
  // the call says nothing about encryption.
  if (!job.EncryptPDF) {
    if (!encryptAs.empty()) call.words.insert(call.words.end(), {"-encryptas", encryptAs});
    return;
  }
  std::string length, aes, letters;
  // Methods below 1 mean 40-bit keys with four simple flags, and a letter stands for something
  // forbidden: NotPrint with NotCopy gives "ps".
  if (job.EncryptMethod < 1) {
    length = "40";
    aes = "False";
    if (job.NotPrint) letters += 'p';
    if (job.NotChange) letters += 'c';
    if (job.NotCopy) letters += 's';
    if (job.NotAdd) letters += 'a';
  } else {
    // Methods 1 and 2 give 128 bits without AES, 3 gives 128 with AES, and 4 gives 256 with AES.
    length = job.EncryptMethod == 4 ? "256" : "128";
    aes = BooleanText(job.EncryptMethod >= 3);
    if (job.PrintingAllowed == 0) letters += 'p';
    else if (job.PrintingAllowed == 1) letters += 'q';
    if (job.ContentCopying == 0) letters += 's';
    if (job.ContentAccess == 0) letters += 'e';
    // Indexed by ChangesAllowed; a value outside 0 to 4 adds no letters. With PrintingAllowed 1,
    // ContentCopying 0, ContentAccess 1 and ChangesAllowed 2 the letters become "qscad".
    static constexpr std::array<const char*, 5> kChanges = {"caid", "cai", "cad", "cd", "d"};
    if (job.ChangesAllowed >= 0 && job.ChangesAllowed < 5) letters += kChanges[size_t(job.ChangesAllowed)];
  }
  TWordList& w = call.words;
  w.insert(w.end(), {"-encryptmeta", BooleanText(job.EncryptMeta), "-ekeylength", length, "-aes", aes});
  if (!Blank(job.UserPwd)) w.insert(w.end(), {"-user", job.UserPwd});
  if (!Blank(job.OwnerPwd)) w.insert(w.end(), {"-owner", job.OwnerPwd});
  // Without withLetters, or when nothing is forbidden, key length and passwords are still written
  // but "-perms" is left out.
  if (withLetters && !letters.empty()) w.insert(w.end(), {"-perms", letters});
}

void AddOpenPassword(ToolkitCall& call, const config::JobOptions& job) {
  const std::string password = OpenPasswordOf(job);
  if (!password.empty()) call.words.insert(call.words.end(), {"-openpwd", password});
}

void AddViewerFlags(TWordList& w, const config::JobOptions& job) {
  // Both states are written out, so a flag that is off is passed as "False" rather than omitted.
  w.insert(w.end(), {"-hidetoolbar", BooleanText(job.HideToolBar), "-hidemenubar", BooleanText(job.HideMenubar),
                     "-hidewindowui", BooleanText(job.HideWindowUI), "-resizewindow", BooleanText(job.ResizeWindow),
                     "-centerwindow", BooleanText(job.CenterWindow)});
}

std::string PositionText(int32_t place) {
  static constexpr std::array<const char*, 9> kPlaces = {"left-bottom", "right-bottom", "center",
                                                         "center-top",  "center-bottom", "left-center",
                                                         "right-center", "left-top",    "right-top"};
  // The job's placement number is the index, so 3 gives "center-top"; a number outside 0 to 8
  // falls back to the centre.
  return place >= 0 && place < 9 ? kPlaces[size_t(place)] : "center";
}

// Maps three known fax widths, such as 1728 to 610. Any other text passes unchanged, and an empty
// width stays empty so that no "-p3" is written.
std::string FaxWidthPoints(const std::string& width) {
  if (width == "1728") return "610";
  if (width == "2048") return "722";
  if (width == "2482") return "876";
  return width;
}

}  // namespace

std::string BooleanText(bool value) { return value ? "True" : "False"; }

std::string PdfVersionDigit(int32_t level) {
  // Levels 0 to 6 become the digits 2 to 8, so level 3 gives "5"; any other level gives "4".
  return text::IntToStr(level >= 0 && level <= 6 ? level + 2 : 4);
}

int32_t OpenMagnificationNumber(int32_t code) {
  static constexpr std::array<int32_t, 18> kNumbers = {1, 2, 3, 4, 5, 25, 50, 75, 100,
                                                       125, 150, 200, 400, 800, 1600, 2400, 3200, 6400};
  // Codes count from 1: code 7 reads the seventh entry, 50. The first five codes map to
  // themselves, and a code outside 1 to 18 gives 0.
  return code >= 1 && code <= 18 ? kNumbers[size_t(code - 1)] : 0;
}

// A password set in the PSPDF parser entry goes before the job's general one; the result is empty
// when neither is set, and then no "-openpwd" is written.
std::string OpenPasswordOf(const config::JobOptions& job) {
  const config::TParserInfo* entry = config::FindParserEntry(job.aparsers, config::ParserKind::PSPDF);
  if (entry != nullptr && !entry->PSPDFConfig.OpenPassword.empty()) return entry->PSPDFConfig.OpenPassword;
  return job.Password;
}

ToolkitCall SecureAndInfoCall(const std::string& file, const config::JobOptions& job, bool linearize,
                              const std::string& versionDigit, const std::string& encryptAs) {
  ToolkitCall call;
  TWordList& w = call.words;
  // The same path is source and destination, so the file is changed in place. The reference w and
  // the helpers that take call append to the same list, which keeps the words in order.
  w = {"f5", file, file};
  AddViewerFlags(w, job);
  w.insert(w.end(), {"-lin", BooleanText(linearize), "-p9", "False", "-layout", text::IntToStr(job.PageLayout),
                     "-pagemode", text::IntToStr(job.DocOpenView)});
  AddPropertyOptions(w, job);
  w.insert(w.end(), {"-openatpage", text::IntToStr(job.DocOpenAtPage), "-openmagn",
                     text::IntToStr(OpenMagnificationNumber(job.DocOpenMagnification)), "-v", versionDigit});
  // The permission letters depend on the file being there when the call is built, so build it only
  // after the PDF has been written.
  AddEncryptionOptions(call, job, platform::fs::FileExists(file), encryptAs);
  if (job.AttachOriginalFile) w.insert(w.end(), {"-attach", job.InputFile});
  AddOpenPassword(call, job);
  w.push_back("end");
  return call;
}

ToolkitCall ResizePagesCall(const std::string& file, const config::JobOptions& job, const std::string& encryptAs) {
  const bool fax = job.JobType == config::OutputFormat::FAX;
  std::string width, height;
  // Without an "x" both sizes stay empty and the paper's form name is used further down.
  if (job.DocumentPaperSize.find_first_of("xX") != std::string::npos)
    config::SplitResolution(job.DocumentPaperSize, width, height);
  // A paper keeps its table size; "-landscape" in its name turns it.
  if (text::LowerCase(job.PaperFormName).find("-landscape") != std::string::npos &&
      text::StrToFloatDef(width, 0) < text::StrToFloatDef(height, 0))
    std::swap(width, height);
  std::string position = PositionText(job.PlaceContentIn), rotation;
  bool scale = job.ScalePage, constrain = job.ConstrainProportions;
  // A fax overrides the job's placement and scaling: only the width is taken from the paper size,
  // the height is passed as "0" and the page is given a rotation.
  if (fax) {
    position = "center-top";
    width = FaxWidthPoints(width);
    rotation = ">90";
    height = "0";
    scale = constrain = false;
  }
  ToolkitCall call;
  TWordList& w = call.words;
  w = {"f10", file, file};
  if (!Blank(width)) w.insert(w.end(), {"-p3", width});
  if (!Blank(height)) w.insert(w.end(), {"-p4", height});
  // The form name is a fallback, written only when the width or the height is missing.
  if (!(!Blank(width) && !Blank(height)) && !Blank(job.PaperFormName)) w.insert(w.end(), {"-p2", job.PaperFormName});
  w.insert(w.end(), {"-p5", position});
  if (!Blank(rotation)) w.insert(w.end(), {"-p9", rotation});
  AddPropertyOptions(w, job);
  w.insert(w.end(), {"-lin", BooleanText(job.Linearize)});
  AddViewerFlags(w, job);
  w.insert(w.end(), {"-p6", BooleanText(scale), "-p7", BooleanText(constrain), "-layout",
                     text::IntToStr(job.PageLayout), "-mode", text::IntToStr(job.DocOpenView), "-openmagn",
                     text::IntToStr(OpenMagnificationNumber(job.DocOpenMagnification)), "-openatpage",
                     text::IntToStr(job.DocOpenAtPage)});
  AddEncryptionOptions(call, job, true, encryptAs);
  AddOpenPassword(call, job);
  w.push_back("end");
  return call;
}

ToolkitCall StampCall(const std::string& file, const config::JobOptions& job, const std::string& encryptAs) {
  ToolkitCall call;
  const std::string stamp = config::GetStampFolder(job.StampFile) + job.StampFile;
  // Returns the empty call when no stamp is named or its file is missing; RunToolkit then reports
  // 0 and the job goes on without a stamp.
  if (Blank(job.StampFile) || !platform::fs::FileExists(stamp)) return call;
  TWordList& w = call.words;
  w = {"f2", file, "-p2", stamp, "-lin", BooleanText(job.Linearize), "-openatpage", text::IntToStr(job.DocOpenAtPage),
       "-openmagn", text::IntToStr(OpenMagnificationNumber(job.DocOpenMagnification))};
  AddViewerFlags(w, job);
  w.insert(w.end(), {"-layout", text::IntToStr(job.PageLayout), "-pagemode", text::IntToStr(job.DocOpenView), "-f1",
                     job.InputFile});
  AddPropertyOptions(w, job);
  AddEncryptionOptions(call, job, true, encryptAs);
  AddOpenPassword(call, job);
  w.insert(w.end(), {"-ver", PdfVersionDigit(job.CompatibilityLevel), "end"});
  return call;
}

ToolkitCall RewriteCall(const std::string& file, const config::JobOptions& job, const std::string& encryptAs) {
  ToolkitCall call;
  // Carries none of the job's own settings except the open password, so only encryptAs can ask for
  // encryption here.
  call.words = {"f2n", file};
  if (!encryptAs.empty()) call.words.insert(call.words.end(), {"-encryptas", encryptAs});
  AddOpenPassword(call, job);
  call.words.push_back("end");
  return call;
}

int32_t RunToolkit(const ToolkitCall& call, const std::string& workFolder, int32_t seconds, bool rawResult,
                   std::string* said) {
  if (call.words.empty()) return 0;
  // Exceptions become the code -1. Image conversions run on threads of their own, where an
  // exception that escaped would end the whole process.
  try {
    // The job's thread hook ends the run when the job is stopped; the
    // temporary files of the toolkit and of the tools it starts (the image
    // add-on, its spill files) lie in the job's work folder, so whatever a
    // stopped run leaves goes with the job.
    if (workFolder.empty())
      return config::RunPdfToolkit(call.words, seconds, rawResult, config::GetWorkTempFolder(), said);
    return config::RunPdfToolkit(call.words, seconds, rawResult, workFolder, said, {"TMPDIR=" + workFolder});
  } catch (const std::exception&) {
    return -1;
  }
}

namespace {

// A step whose failure says why.
int32_t RunStep(const ToolkitCall& call, const std::string& workFolder, int32_t seconds, std::string* why) {
  // Without a place for the reason the toolkit's words are not collected. Otherwise the reason is
  // emptied on success, so text from an earlier step cannot be taken for this one's.
  if (!why) return RunToolkit(call, workFolder, seconds);
  std::string said;
  const int32_t code = RunToolkit(call, workFolder, seconds, false, &said);
  *why = code != 0 ? said : std::string();
  return code;
}

}  // namespace

int32_t ToolkitSecureAndInfo(const std::string& file, const config::JobOptions& job, bool linearize,
                             const std::string& versionDigit, int32_t seconds, std::string* why,
                             const std::string& encryptAs) {
  return RunStep(SecureAndInfoCall(file, job, linearize, versionDigit, encryptAs), job.WorkFolder, seconds, why);
}

int32_t ToolkitResizePages(const std::string& file, const config::JobOptions& job, int32_t seconds, std::string* why,
                           const std::string& encryptAs) {
  return RunStep(ResizePagesCall(file, job, encryptAs), job.WorkFolder, seconds, why);
}

int32_t ToolkitStamp(const std::string& file, const config::JobOptions& job, int32_t seconds, std::string* why,
                     const std::string& encryptAs) {
  return RunStep(StampCall(file, job, encryptAs), job.WorkFolder, seconds, why);
}

int32_t ToolkitRewrite(const std::string& file, const config::JobOptions& job, int32_t seconds, std::string* why,
                       const std::string& encryptAs) {
  return RunStep(RewriteCall(file, job, encryptAs), job.WorkFolder, seconds, why);
}

// Cuts at blanks and tabs outside double quotes and drops the quotes: -color "indexed16" end gives
// three words, the second without quotes. Runs of blanks give no empty words, and an unclosed
// quote reaches to the end of the text.
config::TWordList SplitOptionText(const std::string& options) {
  TWordList words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : options) {
    if (c == '"') {
      quoted = !quoted;
      // Set by the quote itself, so that a quoted empty text still becomes a word.
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

int32_t ToolkitImageCopy(const std::string& source, const std::string& destination, const std::string& options,
                         const std::string& workFolder, int32_t seconds, std::string* why) {
  ToolkitCall call;
  call.words = {"f0", source, destination};
  // The option text brings its own "end" from FinalImageOptions, so none is added here.
  for (auto& w : SplitOptionText(options)) call.words.push_back(std::move(w));
  return RunStep(call, workFolder, seconds, why);
}

int32_t ToolkitJoinTiffs(const std::string& pattern, const std::string& destination, const std::string& workFolder,
                         int32_t seconds, std::string* why) {
  // The pattern goes to the toolkit with its "%d" still in it; finding the page files is left to
  // the toolkit.
  return RunStep({{"f1b", pattern, destination, "a"}}, workFolder, seconds, why);
}

}  // namespace pipeline

/*
 * Turns a job's compression and signing settings into word lists for two command-line tools and
 * runs them in turn on the same PDF. PostProcessPdf picks the add-ins, lets ShrinkwellArguments or
 * SealmarkArguments build the words, and hands them to RunTool, which puts the program in front,
 * moves the secrets out of the list and waits within the job's remaining time. Both lists share
 * the encryption and viewer options. A non-zero code from the first tool ends the sequence, so the
 * signing tool only sees a file the compression step left in order.
 */
#include "converter/pipeline/PostProcessTools.h"

#include "converter/config/ProgramSettings.h"
#include "converter/config/Utils.h"
#include "converter/kernel/Log.h"
#include "converter/kernel/ParserThread.h"
#include "platform/fs.h"
#include "platform/text.h"

#include <cstdio>
#include <cstdlib>

namespace pipeline {
namespace {

namespace fs = platform::fs;
namespace text = platform::text;
using config::TWordList;

// Appends the words in the order given, so an option and its value passed together stay neighbours
// in the list.
void Add(TWordList& words, std::initializer_list<std::string> items) { words.insert(words.end(), items); }

std::string Number(int64_t value) { return std::to_string(value); }

// A dimension as the settings hold it (single precision), in the shortest
// decimal form that reads back to the same single.
std::string Decimal(float value) {
  char buffer[32];
  // Widening a single to double exposes its binary error: 0.1f would read as 0.10000000149. Seven
  // significant digits cut that back to 0.1 before the text is made.
  std::snprintf(buffer, sizeof buffer, "%.7g", static_cast<double>(value));
  return text::FloatToStr(std::strtod(buffer, nullptr));
}

// Serves both colour and gray images. Any code outside 0 to 2, negative ones included, gives
// "jpx".
std::string ColourImageWord(int32_t code) {
  switch (code) {
    case 0: return "none";
    case 1: return "zip";
    case 2: return "jpg";
    default: return "jpx";
  }
}

// Monochrome images have their own words: code 2 is "fax" here but "jpg" in ColourImageWord. Codes
// outside 0 to 3 give "jbig2".
std::string MonoImageWord(int32_t code) {
  switch (code) {
    case 0: return "none";
    case 1: return "zip";
    case 2: return "fax";
    case 3: return "jbig2l";
    default: return "jbig2";
  }
}

// Each letter stands for a right that is withheld, so an empty result withholds nothing. With
// EncryptMethod 3, PrintingAllowed 1, ContentCopying 0, ContentAccess 1 and ChangesAllowed 2 the
// result is "qscad".
std::string PermissionLetters(const config::JobOptions& job) {
  std::string letters;
  // Without a positive method the four Not... flags decide alone; the graded settings below are
  // not looked at.
  if (job.EncryptMethod <= 0) {
    if (job.NotPrint) letters += 'p';
    if (job.NotChange) letters += 'c';
    if (job.NotCopy) letters += 's';
    if (job.NotAdd) letters += 'a';
    return letters;
  }
  // Printing has two grades, 'p' for 0 and 'q' for 1, never both. Any other value adds no letter.
  if (job.PrintingAllowed == 0) letters += 'p';
  else if (job.PrintingAllowed == 1) letters += 'q';
  if (job.ContentCopying == 0) letters += 's';
  if (job.ContentAccess == 0) letters += 'e';
  // One code stands for a whole set of letters. A value outside 0 to 4 adds none, which leaves
  // changes unrestricted by this list.
  switch (job.ChangesAllowed) {
    case 0: letters += "caid"; break;
    case 1: letters += "cai"; break;
    case 2: letters += "cad"; break;
    case 3: letters += "cd"; break;
    case 4: letters += "d"; break;
    default: break;
  }
  return letters;
}

// Both tools take the same encryption options.
void AddEncryption(TWordList& words, const config::JobOptions& job) {
  Add(words, {"-u", job.OwnerPwd});
  // A method outside 1 to 4 adds no cipher word; the password and permission options below still
  // follow.
  if (job.EncryptMethod == 1 || job.EncryptMethod == 2) words.push_back("-rc4");
  else if (job.EncryptMethod == 3) words.push_back("-aes");
  else if (job.EncryptMethod == 4) words.push_back("-aes256");
  if (!job.EncryptMeta) words.push_back("-nometa");
  // An empty password leaves out the option together with its value, so no empty word follows it.
  if (!job.OwnerPwd.empty()) Add(words, {"-owner", job.OwnerPwd});
  if (!job.UserPwd.empty()) Add(words, {"-user", job.UserPwd});
  words.push_back("-perms");
  // No letters: the option stands alone, as it would on a command line.
  if (const std::string letters = PermissionLetters(job); !letters.empty()) words.push_back(letters);
}

void AddViewer(TWordList& words, const config::JobOptions& job) {
  if (job.HideMenubar) words.push_back("-hidemenubar");
  if (job.HideToolBar) words.push_back("-hidetoolbar");
  if (job.HideWindowUI) words.push_back("-hidewindowui");
  if (job.ResizeWindow) words.push_back("-fitwindow");
  if (job.CenterWindow) words.push_back("-centerwindow");
}

void AddAppearance(TWordList& words, const config::TSIGNparams& p) {
  Add(words, {"-x", Decimal(p.X), "-y", Decimal(p.Y), "-width", Decimal(p.Width), "-height", Decimal(p.Height)});
  Add(words, {"-units", Number(p.Units), "-viewtype", Number(p.ViewType)});
  // A blank path or a picture that no longer exists is left out, so the tool is not pointed at a
  // file it cannot open.
  if (!text::Trim(p.Picture).empty() && fs::FileExists(p.Picture)) Add(words, {"-image", p.Picture});
  Add(words, {"-textboxpos", Number(p.TextAlign)});
  Add(words, {"-textcolor", "#" + config::ColorToRgbHex(static_cast<uint32_t>(p.TextColor))});
  Add(words, {"-signernamealign", Number(p.SignerNameAlign)});
  Add(words, {"-picturescalekeepratio", p.PictureScaleKeepRatio ? "True" : "False"});
  // The settings say what is shown while the tool is told what to hide, so a word is added for
  // each flag that is false. With all seven true none is added.
  const std::pair<bool, const char*> hidden[] = {
      {p.ShowName, "-hidename"},     {p.ShowLabels, "-hidelabels"}, {p.ShowLocation, "-hidelocation"},
      {p.ShowReason, "-hidereason"}, {p.ShowDate, "-hidedate"},     {p.ShowDistinguishedName, "-hidedistname"},
      {p.ShowSignerName, "-hidesignername"}};
  for (const auto& [shown, word] : hidden)
    if (!shown) words.push_back(word);
  if (!p.CustomText.empty()) Add(words, {"-customtext", p.CustomText});
}

// The first match in list order wins and later ones are ignored. Only the add-in's type is
// lower-cased, so the type passed in must be lower case already. The pointer leads into
// job.aaddins and holds only while that list is unchanged; null means no such add-in is enabled.
const config::TAddinInfo* FirstEnabled(const config::JobOptions& job, const char* type) {
  for (const config::TAddinInfo& addin : job.aaddins)
    if (addin.enabled && text::LowerCase(addin.type) == type) return &addin;
  return nullptr;
}

// Counts from the job's start, not the tool's, so a slow first tool shortens the time of the
// second. A limit of 60 with 75 seconds used gives 0, not -15.
int32_t SecondsLeft(const config::JobOptions& job) {
  const int64_t left = int64_t(job.ParserInfo.ParserTimeout) - kernel::SecondsUsed(job);
  return left > 0 ? static_cast<int32_t>(left) : 0;
}

// One tool on the work copy: 0, or its failure logged with the tool's line
// and, when it said why, its own last words.
int32_t RunTool(const std::string& name, const std::string& program, const TWordList& arguments,
                const config::JobOptions& job) {
  std::string said;
  // Holds said by reference: the early failures log without a reason, while a failure after the
  // run includes what the tool printed.
  const auto fail = [&](int32_t code) {
    kernel::LogLine(name + " error: " + job.InputFile + " | error code=" + std::to_string(code) +
                    (said.empty() ? std::string() : " | " + said));
    return code;
  };
  if (!fs::FileExists(program)) {
    kernel::LogLine("Unable to run " + name + ", its program is missing: " + program);
    return fail(platform::process::kResultStartFailed);
  }
  const int32_t seconds = SecondsLeft(job);
  if (seconds <= 0) return fail(kernel::kResultTimedOut);  // a limit of 0 would mean the runner's default
  kernel::LogLine("Running " + name + ": " + job.InputFile);
  // The program's path must be the first word, ahead of the arguments.
  TWordList words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // The words still contain the passwords at this point, so they may be logged only through
  // CommandLineText.
  if (config::Settings()->Debug) kernel::LogLine(config::CommandLineText(words));
  // Passwords reach the tool in its environment ("SHRINKCLI_OWNER", ...),
  // never in its argv, which every local user can read.
  config::SeparatedWords separated =
      config::SeparateSecrets(words, text::UpperCase(fs::ExtractFileName(program)) + "_");
  const int32_t code =
      config::RunProgramAndWait(separated.words, job.WorkFolder, seconds, std::move(separated.environment), &said);
  return code == 0 ? 0 : fail(code);
}

}  // namespace

// Works on the settings alone and touches no file. The PDF's path comes first and the options
// follow in a fixed order, so equal settings give equal lists.
TWordList ShrinkwellArguments(const std::string& pdf, const config::JobOptions& job,
                              const config::TCompressSettings& s) {
  TWordList words{pdf};
  if (job.Linearize) words.push_back("-lin");
  if (job.EncryptPDF) AddEncryption(words, job);
  if (s.COS) words.push_back("-co");
  // The three image kinds are passed whatever their codes are; "none" is itself a word, not a
  // missing option.
  Add(words, {"-ci", ColourImageWord(s.CI), "-gi", ColourImageWord(s.GI), "-mi", MonoImageWord(s.MI)});
  Add(words, {"-cq", Number(s.CQ), "-gq", Number(s.GQ), "-mq", Number(s.MQ)});
  const std::pair<bool, const char*> removals[] = {
      {s.removeBookmarks, "-removeBookmarks"}, {s.removeAnnotations, "-removeAnnotations"},
      {s.removeAcroForms, "-removeForms"},     {s.removeLayers, "-removeLayers"},
      {s.removePageLabels, "-removePageLabels"}, {s.removeArticleThreads, "-removeArticleThreads"}};
  for (const auto& [set, word] : removals)
    if (set) words.push_back(word);
  AddViewer(words, job);
  return words;
}

TWordList SealmarkArguments(const std::string& pdf, const config::JobOptions& job, const config::TSignSettings& s) {
  const config::TSIGNparams& p = s.SignParams;
  TWordList words{pdf};
  if (job.EncryptPDF) AddEncryption(words, job);
  std::string subject = p.CertificateSubject;
  // An embedded NUL would end the argument early once it is handed over as a C string. A subject
  // made up of NULs alone becomes empty and is then left out.
  std::erase(subject, '\0');
  if (!subject.empty()) Add(words, {"-certsubject", subject});
  // The table points at the settings' own strings, so nothing is copied until a non-empty value is
  // added.
  const std::pair<const char*, const std::string*> values[] = {{"-certfile", &p.CertificateFile},
                                                               {"-certpwd", &p.CertificatePassword},
                                                               {"-location", &p.Location},
                                                               {"-reason", &p.Reason},
                                                               {"-contactinfo", &p.ContactInfo}};
  for (const auto& [option, value] : values)
    if (!value->empty()) Add(words, {option, *value});
  // Zero or a negative page adds no option.
  if (p.PlaceOnPage > 0) Add(words, {"-signpage", Number(p.PlaceOnPage)});
  if (p.CertifySignature) Add(words, {"-certify", "-certifyperms", Number(p.CertifyPermissions)});
  // The server address, user and password are added even when empty, so each option keeps a value
  // word after it.
  if (p.TimeStampSignature)
    Add(words, {"-timestamp", "-timeserverurl", p.TimeStampServerURL, "-timeserveruser", p.TimeStampServerUser,
                "-timeserverpwd", p.TimeStampServerPassword});
  // The comparison ignores case. An invisible signature has no position, colour or text, so the
  // whole appearance block is replaced by one word.
  if (text::LowerCase(s.AppearanceText) == "invisible") words.push_back("-invisible");
  else AddAppearance(words, p);
  AddViewer(words, job);
  return words;
}

int32_t PostProcessPdf(const std::string& pdf, const config::JobOptions& job) {
  const config::TAddinInfo* shrink = FirstEnabled(job, config::kAddinCompress);
  const config::TAddinInfo* seal = FirstEnabled(job, config::kAddinSign);
  const auto paths = config::ProgramPaths();
  int32_t result = 0;
  // Compression has to come before signing: rewriting a signed PDF would break its signature.
  if (shrink)
    result = RunTool("Shrinkwell", paths->ShrinkwellCmdFolder + kShrinkwellProgram,
                     ShrinkwellArguments(pdf, job, shrink->CompressSettings), job);
  // Also reached when no compression add-in is enabled, because result is then still 0.
  if (result == 0 && seal)
    result = RunTool("Sealmark", paths->SealmarkCmdFolder + kSealmarkProgram,
                     SealmarkArguments(pdf, job, seal->SignSettings), job);
  return result;
}

}  // namespace pipeline

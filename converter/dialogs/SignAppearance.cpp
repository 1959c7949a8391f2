/*
 * Signs a PDF in place so that a signature's appearance can be previewed, and turns signature
 * pictures into BMP files. Signing prefers the command-line tool when its folder is configured and
 * the program is there, and otherwise drives the automation object with the same kind of settings,
 * one property at a time. Both signing routes are limited to 60 seconds and report a number. The
 * picture conversion runs the toolkit and judges success by the file it leaves.
 */
#include "converter/dialogs/SignAppearance.h"

#include "converter/config/JobOptions.h"
#include "converter/config/ProgramSettings.h"
#include "converter/config/SignSettings.h"
#include "converter/config/Utils.h"
#include "converter/config/UtilsProcess.h"
#include "converter/pipeline/PostProcessTools.h"
#include "platform/automation.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/text.h"

namespace dialogs {

namespace {

namespace automation = platform::automation;
namespace fs = platform::fs;
namespace txt = platform::text;

constexpr int32_t kSignTimeLimit = 60;
constexpr int32_t kConvertTimeLimit = 360;

int32_t SignWithTool(const std::string& program, const std::string& pdfFile, const config::TSignSettings& settings) {
  // A preview signs the one blank page and shows only the appearance.
  config::TSignSettings s = settings;
  // p refers into the copy s, so the preview's changes reach the argument builder but not the
  // caller's settings.
  config::TSIGNparams& p = s.SignParams;
  p.PlaceOnPage = 1;
  p.CertifySignature = false;
  p.TimeStampSignature = false;
  if (!p.ShowPicture) p.Picture.clear();
  config::TWordList words{program};
  const config::TWordList arguments = pipeline::SealmarkArguments(pdfFile, config::JobOptions{}, s);
  words.insert(words.end(), arguments.begin(), arguments.end());
  // The certificate's password reaches the tool in its environment, never
  // in its argv.
  config::SeparatedWords separated =
      config::SeparateSecrets(words, txt::UpperCase(pipeline::kSealmarkProgram) + "_");
  return config::RunProgramAndWait(separated.words, config::GetWorkTempFolder(), kSignTimeLimit,
                                   std::move(separated.environment));
}

int32_t SignWithObject(const std::string& pdfFile, const config::TSignSettings& settings) {
  const config::TSIGNparams& p = settings.SignParams;
  try {
    // The deadline is one fixed moment shared by creating the object, setting the properties and
    // signing: if the first two take 20 seconds, 40 remain for signPDF.
    automation::ScopedCallDeadline deadline(automation::Clock::now() + std::chrono::seconds(kSignTimeLimit));
    const std::shared_ptr<automation::Dispatch> seal = automation::CreateOleObject(kSealmarkClass);
    // The casts choose the type each Variant carries: enumerations go as int, positions and sizes
    // as double.
    const std::pair<const char*, automation::Variant> properties[] = {
        {"CertificateSubject", "Test"},
        {"CertificateFile", p.CertificateFile},
        {"CertificatePassword", p.CertificatePassword},
        {"Location", p.Location},
        {"Reason", p.Reason},
        {"ContactInfo", p.ContactInfo},
        {"PlaceOnPage", p.PlaceOnPage},
        {"X", double(p.X)},
        {"Y", double(p.Y)},
        {"Width", double(p.Width)},
        {"Height", double(p.Height)},
        {"Units", int(p.Units)},
        {"Certify", p.CertifySignature},
        {"CertifyPermissions", p.CertifyPermissions},
        {"TimeStamp", p.TimeStampSignature},
        {"TimeServerURL", p.TimeStampServerURL},
        {"TimeServerUser", p.TimeStampServerUser},
        {"TimeServerPassword", p.TimeStampServerPassword},
        {"ViewType", int(p.ViewType)},
        {"Image", p.Picture},
        {"TextBoxAlign", int(p.TextAlign)},
        {"TextColor", "#" + config::ColorToRgbHex(uint32_t(p.TextColor))},
        {"CustomText", p.CustomText},
        {"ShowLocation", p.ShowLocation},
        {"ShowReason", p.ShowReason},
        {"ShowDate", p.ShowDate},
        {"ShowDistinguishedName", p.ShowDistinguishedName},
        {"ShowLabels", p.ShowLabels},
        {"Invisible", settings.AppearanceText == config::kInvisibleAppearance}};
    for (const auto& [name, value] : properties) seal->Put(name, value);
    // Input and output are the same path, which makes the object sign in place as the tool does.
    return int32_t(seal->Call("signPDF", {pdfFile, pdfFile}).AsInt());
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace

int32_t SignWithAppearance(const std::string& pdfFile, const config::TSignSettings& settings) {
  const std::string tool = config::ProgramPaths()->SealmarkCmdFolder + pipeline::kSealmarkProgram;
  // With an empty folder, tool would be a bare program name looked up in the current directory, so
  // the folder is tested as well as the file.
  if (!config::ProgramPaths()->SealmarkCmdFolder.empty() && fs::FileExists(tool))
    return SignWithTool(tool, pdfFile, settings);
  return SignWithObject(pdfFile, settings);
}

bool ConvertPictureToBmp(const std::string& picture, std::string& bmpFile) {
  const std::string source = picture.empty() ? config::DefaultSignaturePicture() : picture;
  const std::string work = config::GetWorkTempFolder();
  bmpFile = platform::ids::UniqueName(work, ".bmp");
  // The toolkit counts a positive exit code as success: the file decides.
  const int32_t r =
      config::RunPdfToolkit({"f0", source, bmpFile, "-of", "bmp", "-color", "rgb8"}, kConvertTimeLimit, false, work);
  if (r == 0 && fs::FileExists(bmpFile)) return true;
  // Removes whatever a failed run left behind. bmpFile still holds the unused name, so callers
  // must go by the result.
  fs::RemoveRegularFile(bmpFile);
  return false;
}

}  // namespace dialogs

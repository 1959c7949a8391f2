#pragma once
// Post-processing add-ins that run on a finished PDF: compression
// ("shrinkwell") and signing ("sealmark"). Passwords are held in plain form in
// memory; every file that stores them scrambles them.
#include <cstdint>
#include <string>
#include <vector>

namespace config {

inline constexpr const char* kAddinCompress = "shrinkwell";
inline constexpr const char* kAddinSign = "sealmark";

struct TCompressSettings {
  int32_t presets = 0;  // settings-dialog preset only
  bool COS = false;     // create object streams
  int32_t CLEV = 0;     // settings-dialog compatibility only
  int32_t CI = 0;
  int32_t CQ = 0;
  int32_t GI = 0;
  int32_t GQ = 0;
  int32_t MI = 0;
  int32_t MQ = 0;
  bool removeBookmarks = false;
  bool removeAnnotations = false;
  bool removeAcroForms = false;
  bool removeLayers = false;
  bool removePageLabels = false;
  bool removeArticleThreads = false;

  bool operator==(const TCompressSettings&) const = default;
};

struct TSIGNparams {
  std::string CertificateSubject;
  std::string CertificateFile;
  std::string CertificatePassword;  // secret
  std::string Location;
  std::string Reason;
  std::string ContactInfo;
  std::string SignatureName;
  int32_t PlaceOnPage = 0;
  float X = 0;
  float Y = 0;
  float Width = 0;
  float Height = 0;
  uint8_t Units = 0;  // codes of the signing tool
  std::string Picture;
  uint8_t PictureAlign = 0;
  bool PictureScaleKeepRatio = false;
  bool CertifySignature = false;
  int32_t CertifyPermissions = 0;
  bool TimeStampSignature = false;
  std::string TimeStampServerURL;
  std::string TimeStampServerUser;
  std::string TimeStampServerPassword;  // secret
  uint8_t ViewType = 0;
  uint8_t SignerNameAlign = 0;
  uint8_t TextAlign = 0;
  int32_t TextColor = 0;  // Windows colour value, blue in the high byte
  std::string CustomText;
  bool ShowText = false;
  bool ShowPicture = false;
  bool ShowSignerName = false;
  bool ShowName = false;
  bool ShowLocation = false;
  bool ShowReason = false;
  bool ShowDate = false;
  bool ShowDistinguishedName = false;
  bool ShowLabels = false;

  bool operator==(const TSIGNparams&) const = default;
};

struct TSignSettings {
  std::string AppearanceText;  // appearance name; "invisible" for none
  std::string CertName;        // display name of the chosen certificate
  TSIGNparams SignParams;

  bool operator==(const TSignSettings&) const = default;
};

struct TAddinInfo {
  bool enabled = false;
  std::string type;  // kAddinCompress or kAddinSign, lower case
  TCompressSettings CompressSettings;
  TSignSettings SignSettings;

  bool operator==(const TAddinInfo&) const = default;
};

using aaddins = std::vector<TAddinInfo>;

void SetDefaultCompressSettings(TCompressSettings& settings);
// Back to the empty signing settings: a new entry's values, on which a
// ticket's or the dialog's own values are then laid.
void SetDefaultSignSettings(TSignSettings& settings);

}  // namespace config

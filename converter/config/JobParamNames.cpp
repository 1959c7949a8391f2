/*
 * Translates the names clients give for job, parser and add-in parameters into the keys the
 * converter uses, and reads or writes a single job parameter in a ticket file. The three public
 * normalisers share one routine and differ only in their alias table. SetTicketParam and
 * GetTicketParam trim and normalise the name the same way, so a value written under one alias can
 * be read back under another. IsJobParamKey is a separate test that neither of them calls; it
 * resolves no aliases, so a caller normalises first.
 */
#include "converter/config/JobParamNames.h"

#include <array>
#include <utility>

#include "converter/config/JobFields.h"
#include "converter/config/JobTicket.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/text.h"

namespace config {

namespace {

// alias -> key; no key is itself an alias of another row.
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"documentoutputformat", "jobtype"}, {"outputformat", "jobtype"},
    {"scale", "scalepage"}, {"imgtransform", "scalepage"},
    {"papersize", "documentpapersize"},
    {"documentoutputfolder", "outputfolder"},
    {"documenterrorfolder", "errorfolder"},
    {"documentoriginalfolder", "origfolder"},
    {"documentpassword", "password"}, {"pdfpassword", "password"}, {"openpassword", "password"},
    {"linearizepdf", "linearize"}, {"pdflinearized", "linearize"}, {"pdflinearize", "linearize"},
    {"pdfversion", "compatibilitylevel"}, {"pdfver", "compatibilitylevel"},
    {"pdfcompatibilitylevel", "compatibilitylevel"},
    {"documenttitle", "title"}, {"pdftitle", "title"},
    {"documentsubject", "subject"}, {"pdfsubject", "subject"},
    {"documentauthor", "author"}, {"pdfauthor", "author"},
    {"documentkeywords", "keywords"}, {"pdfkeywords", "keywords"},
    {"documentproducer", "pdfcreator"}, {"documentcreator", "pdfcreator"}, {"pdfproducer", "pdfcreator"},
    {"creator", "pdfcreator"},
    {"pdfautorotatepages", "autorotatepages"}, {"pdfautorotatepage", "autorotatepages"},
    {"autorotatepage", "autorotatepages"},
    {"pdfcompresspages", "compresspages"},
    {"pdfembedallfonts", "embedallfonts"},
    {"pdfsubsetfonts", "subsetfonts"},
    {"pdffontsmaxsubset", "maxsubsetpct"},
    {"pdfprocesscolormodel", "processcolormodel"},
    {"pdfencryption", "encryptpdf"}, {"pdfencrypt", "encryptpdf"}, {"encrypt", "encryptpdf"},
    {"pdfencryptmeta", "encryptmeta"}, {"pdfencryptmetadata", "encryptmeta"}, {"encryptpdfmetadata", "encryptmeta"},
    {"encryptpdfmeta", "encryptmeta"}, {"metaencrypt", "encryptmeta"},
    {"pdfencryptiontype", "encryptmethod"}, {"pdfencrypttype", "encryptmethod"}, {"encryptiontype", "encryptmethod"},
    {"encrypttype", "encryptmethod"}, {"pdfencryptmethod", "encryptmethod"}, {"pdfencryptionmethod", "encryptmethod"},
    {"encryptionmethod", "encryptmethod"},
    {"pdfuserpwd", "userpwd"}, {"userpassword", "userpwd"}, {"pdfuserpassword", "userpwd"},
    {"pdfownerpwd", "ownerpwd"}, {"ownerpassword", "ownerpwd"}, {"pdfownerpassword", "ownerpwd"},
    {"pdfnocopypermission", "notcopy"}, {"nocopy", "notcopy"}, {"nocopypermission", "notcopy"},
    {"pdfnoprintpermission", "notprint"}, {"noprint", "notprint"}, {"noprintpermission", "notprint"},
    {"pdfnochangepermission", "notchange"}, {"nochange", "notchange"}, {"nochangepermission", "notchange"},
    {"pdfnoaddpermission", "notadd"}, {"noadd", "notadd"}, {"noaddpermission", "notadd"},
    {"pdfallowextraction", "contentcopying"}, {"allowextraction", "contentcopying"},
    {"pdfcontentaccess", "contentaccess"},
    {"pdfchangesallowed", "changesallowed"},
    {"pdfprintingpermissions", "printingallowed"}, {"printingpermissions", "printingallowed"},
    {"encryptionpermissions", "permissions"}, {"encryptpermissions", "permissions"}, {"pdfpermissions", "permissions"},
    {"pdfopenatpage", "docopenatpage"}, {"openatpage", "docopenatpage"},
    {"pdfopenmagnification", "docopenmagnification"}, {"openmagnification", "docopenmagnification"},
    {"pdfopenview", "docopenview"}, {"openview", "docopenview"}, {"pagemode", "docopenview"},
    {"fitwindow", "resizewindow"},
    {"pdfpagelayout", "pagelayout"},
    {"pdfhidemenubar", "hidemenubar"},
    {"pdfhidetoolbar", "hidetoolbar"},
    {"pdfhidewindowui", "hidewindowui"},
    {"jpegimagequality", "jpgquality"}, {"jpegquality", "jpgquality"}, {"jpgimagequality", "jpgquality"},
    {"tifftype", "imagedevice"}, {"tiftype", "imagedevice"}, {"bmptype", "imagedevice"}, {"pcxtype", "imagedevice"},
    {"pngtype", "imagedevice"}, {"jpegtype", "imagedevice"}, {"jpgtype", "imagedevice"}, {"psdtype", "imagedevice"},
    {"pxltype", "imagedevice"}, {"imagetype", "imagedevice"}, {"imgtype", "imagedevice"},
    {"mptif", "mptiff"}, {"multipagetiff", "mptiff"}, {"multipagetif", "mptiff"},
    {"imgresh", "documentresolutionh"}, {"hres", "documentresolutionh"},
    {"imgresv", "documentresolutionv"}, {"vres", "documentresolutionv"},
    {"stampmessage", "stamptext"},
    {"stationeryfile", "stamppdfoverlay"},
    {"stampsfile", "stampfile"},
    {"optimizepdffor", "joboption"},
    {"toaddress", "smtp_to_address"}, {"recipientaddress", "smtp_to_address"},
    {"smtpaddress", "smtp_address"}, {"smtpserveraddress", "smtp_address"},
    {"smtpuser", "smtp_user"},
    {"smtpport", "smtp_port"},
    {"smtppassword", "smtp_password"},
    {"smtpencryption", "smtp_encryption"},
    {"smtpfromaddress", "smtp_from_address"},
    {"smtpfromname", "smtp_from_name"},
    {"smtpsuccesssubject", "smtp_success_subject"},
    {"smtpsuccessbody", "smtp_success_body"},
    {"smtperrorsubject", "smtp_error_subject"},
    {"smtperrorbody", "smtp_error_body"},
    {"smtpsizesubject", "smtp_size_subject"},
    {"smtpsizebody", "smtp_size_body"},
};

// The keys a ticket's "JO" section may carry that are no job field (the job
// fields' own are in JobFields), as clients spell them.
constexpr std::string_view kOtherJobParamKeys[] = {
    "UseParser", "DocumentResolutionH", "DocumentResolutionV", "IMGWidth", "IMGHeight", "EncryptionType",
    "Permissions", "StampsFile", "PlaceStampOnPages", "StampText", "StampTextRenderingMode", "StampFontName",
    "StampFontSize", "StampFontEmbed", "StampFontSubset", "StampFontEncoding", "StampFontColor", "StampFontColorGray",
    "StampFontColorCMYK", "StampStrokeWidth", "StampStrokeColor", "StampStrokeColorGray", "StampStrokeColorCMYK",
    "StampRotate", "StampX", "StampY", "StampUnits", "StampOpacity", "StampWidth", "StampHeight", "StampScale",
    "StampTextBox", "StampTextAlign", "StampWordWrap", "StampImage", "StampPDFOverlay", "StampPDFOverlayPage",
    "StampPlaceAs", "StampWebLink", "StampGotoPage", "StampUseCropBox", "StampUsePageRotation", "StampEnableRemoval",
    "CreatePageBookmarks", "CreateNewBookmarks", "BookmarksFile", "splitByBookmarks", "BkLevel", "nameByBk",
    "removeAnnotations", "removeAcroForms", "removePageLabels", "removeLayers", "removeArticleThreads",
};

// Kept apart from the job table because these names count only for parser parameters: "margintop"
// becomes "topmargin" here, while NormaliseJobParamName leaves it as it is. Rows must be lower
// case on both sides, as the lookup compares against a lower-cased name.
constexpr std::pair<std::string_view, std::string_view> kParserAliases[] = {
    {"pagescaling", "scaling"}, {"pageorientation", "orientation"}, {"margintop", "topmargin"},
    {"marginleft", "leftmargin"}, {"marginbottom", "bottommargin"}, {"marginright", "rightmargin"},
};

// Applied only to add-in parameters. As in the other tables, no target is itself an alias, which
// matters because the lookup makes one replacement and stops: "image" gives "picture" and is not
// looked up again.
constexpr std::pair<std::string_view, std::string_view> kAddinAliases[] = {
    {"createobjectstreams", "cos"}, {"image", "picture"}, {"imagealign", "picturealign"},
    {"removeforms", "removeacroforms"}, {"certify", "certifysignature"}, {"timestamp", "timestampsignature"},
    {"timeserverurl", "timestampserverurl"}, {"timeserveruser", "timestampserveruser"},
    {"timeserverpassword", "timestampserverpassword"}, {"signatureappearance", "appearancetext"},
};

// Takes the table by reference to an array, so its length N is deduced and a table can grow
// without a count to maintain.
template <size_t N>
std::string Normalise(std::string_view name, const std::pair<std::string_view, std::string_view> (&aliases)[N]) {
  std::string key(name);
  // Folds only the letters A to Z, independent of the locale; other bytes, such as those of UTF-8
  // text, pass through unchanged. It must come before the lookup, whose rows are lower case.
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  // The whole name has to match, and the first matching row wins, so a duplicate alias further
  // down would have no effect. "PDFVer" is folded to "pdfver" and returned as
  // "compatibilitylevel".
  for (const auto& [alias, target] : aliases)
    if (key == alias) return std::string(target);
  // A name without an alias is not an error: it comes back lower-cased, so "JobType" gives
  // "jobtype" and an unknown name is for the caller to detect.
  return key;
}

// The ticket functions share this step so that both arrive at the same key. Trimming comes first
// because the alias lookup needs an exact match: " hres " would find no row, while "hres" gives
// "documentresolutionh".
std::string ExchangeKey(std::string_view name) { return NormaliseJobParamName(platform::text::Trim(name)); }

}  // namespace

std::string NormaliseJobParamName(std::string_view name) { return Normalise(name, kAliases); }
std::string NormaliseParserParamName(std::string_view name) { return Normalise(name, kParserAliases); }
std::string NormaliseAddinParamName(std::string_view name) { return Normalise(name, kAddinAliases); }

// Expects a key that is already normalised. "stampmessage" is in neither list, but its target
// "stamptext" matches StampText, as the comparison ignores case.
bool IsJobParamKey(std::string_view key) {
  // A field that clients may not set is passed over here, and its name is then accepted only if
  // the second list carries it.
  for (const jobfields::JobField& f : jobfields::JobFields())
    if (f.parameter && platform::text::SameText(f.name, key)) return true;
  // Covers keys that have no member in JobOptions, such as the stamp and bookmark settings, and so
  // no row in JobFields.
  for (std::string_view k : kOtherJobParamKeys)
    if (platform::text::SameText(k, key)) return true;
  return false;
}

// Returns -1 only when opening or writing the ticket throws. A ticket that does not exist gives 0,
// the same as a completed write, so 0 alone does not prove that the value was stored.
int32_t SetTicketParam(const std::string& ticketFile, std::string_view name, std::string_view value) {
  if (!platform::fs::FileExists(ticketFile)) return 0;
  const std::string key = ExchangeKey(name);
  try {
    platform::ini::TIniFile ini(ticketFile);
    // Hands over one section, key and value under the normalised key. GetTicketParam unscrambles
    // the keys that IsScrambledTicketKey names, so the stored form of those must be the scrambled
    // one.
    WriteTicketValues(ini, {{std::string(kTicketJO), key, std::string(value)}});
    return 0;
  } catch (const std::exception&) {
    // The failure becomes a return code here, so a caller learns that the write failed but not
    // why.
    return -1;
  }
}

// An empty result can mean a missing ticket, an absent key, a failed read or a value that is
// really empty; callers cannot tell these apart.
std::string GetTicketParam(const std::string& ticketFile, std::string_view name) {
  if (!platform::fs::FileExists(ticketFile)) return {};
  const std::string key = ExchangeKey(name);
  try {
    const platform::ini::TIniFile ini(ticketFile);
    const std::string value = ini.ReadString(kTicketJO, key, "");
    // The test uses the normalised key, not the name as given, so an alias such as "smtppassword"
    // is treated exactly like "smtp_password".
    return IsScrambledTicketKey(kTicketJO, key) ? UnscramblePassword(value) : value;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace config

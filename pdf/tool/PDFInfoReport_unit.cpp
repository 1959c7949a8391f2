/*
 * Reads a PDF into one record of properties, and turns that record into a text of delimited blocks
 * and back. ReadPDFDocumentInfo opens the document and stores the page count, then passes reader
 * and record through helpers for viewer settings, Info texts, fonts, catalog parts and page
 * contents. InfoMarkerText and ReadInfoMarkerText rely on one fixed order of blocks, so they
 * change together, along with kInfoMarkerBlocks. The dates, fonts, page list and outline copies
 * stay in the record and are not part of the text.
 */
#include "pdf/tool/PDFInfoReport_unit.h"

#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "pdf/core/PDFFilters_unit.h"
#include "pdf/core/PDFReader_unit.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace pdftool {

using namespace pdfcore;

// ReadFonts adds to the font list without emptying it, so a record used for a second document
// needs this call first, or the fonts of the first stay in the list. The texts, flags and page
// list are left as they are.
void TdocprobeParams::FreeObjects() {
  Fonts.Clear();
  OutlineObjects.Reset();
}

// ---- dates ------------------------------------------------------------------------------
namespace {

std::string Two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// Formats with the pattern letters of the regional settings.
std::string FormatWithPattern(std::string_view pattern, int year, int month, int day, int hour,
                              int minute, int second) {
  const auto& reg = platform::text::Regional();
  // The marker can follow the hour letters, so the whole pattern is searched before the first hour
  // is written.
  const bool twelveHour = pattern.find("AMPM") != std::string_view::npos;
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    if (pattern.substr(i, 4) == "AMPM") {
      out += hour < 12 ? reg.timeAMString : reg.timePMString;
      i += 4;
      continue;
    }
    char c = pattern[i];
    // The length of a run of one letter chooses the form: for March "M" gives 3, "MM" gives 03,
    // "MMM" the short month name and "MMMM" the long one.
    size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    switch (c) {
      case 'd': out += run >= 2 ? Two(day) : std::to_string(day); break;
      case 'M':
        if (run >= 4) out += reg.longMonthNames[size_t(month - 1)];
        else if (run == 3) out += reg.shortMonthNames[size_t(month - 1)];
        else out += run == 2 ? Two(month) : std::to_string(month);
        break;
      // Three or more letters give the full year, fewer the last two digits: 2007 under "yy"
      // becomes 07.
      case 'y': out += run >= 3 ? std::to_string(year) : Two(year % 100); break;
      case 'h':
      case 'H': {
        int h = hour;
        // Midnight and noon both read 12 on this clock, and 13 becomes 1.
        if (twelveHour) h = hour % 12 == 0 ? 12 : hour % 12;
        out += run >= 2 ? Two(h) : std::to_string(h);
        break;
      }
      // Case matters here: a small m means minutes, a capital M months.
      case 'm':
      case 'n': out += run >= 2 ? Two(minute) : std::to_string(minute); break;
      case 's': out += run >= 2 ? Two(second) : std::to_string(second); break;
      case '/': out.append(run, reg.dateSeparator); break;
      case ':': out.append(run, reg.timeSeparator); break;
      // What is no pattern letter, such as a blank or a comma, is copied as it stands.
      default: out.append(run, c); break;
    }
    i += run;
  }
  return out;
}

}  // namespace

// A time that cannot be decoded gives an empty text. Milliseconds count as well, so half a second
// past midnight still shows the time part.
std::string DateTimeToText(TDateTime time) {
  int year, month, day, hour, minute, second, ms;
  if (!DecodeDateTime(time, year, month, day, hour, minute, second, ms)) return {};
  const auto& reg = platform::text::Regional();
  std::string text = FormatWithPattern(reg.shortDateFormat, year, month, day, hour, minute, second);
  if (hour != 0 || minute != 0 || second != 0 || ms != 0)
    text += " " + FormatWithPattern(reg.longTimeFormat, year, month, day, hour, minute, second);
  return text;
}

// ---- reading ------------------------------------------------------------------------------
namespace {

// Gives the place of the name in the table counted from 1, so "TwoColumnLeft" is 3 among the
// layouts, and 0 when the name is absent or unknown. The table entries must be in lower case,
// because the name is lowered before the comparison.
int32_t LookupName(const TPDFName* name, const std::array<const char*, 6>& table) {
  if (!name) return 0;
  const std::string lower = platform::text::LowerCase(name->Value);
  for (size_t i = 0; i < table.size(); ++i)
    if (lower == table[i]) return int32_t(i + 1);
  return 0;
}

// The order is the numbering that PageLayout stores and the marker file carries, so moving an
// entry changes the meaning of both.
constexpr std::array<const char*, 6> kPageLayouts = {"singlepage",    "onecolumn",
                                                     "twocolumnleft", "twocolumnright",
                                                     "twopageleft",   "twopageright"};
// The same holds here for the numbers of PageMode.
constexpr std::array<const char*, 6> kPageModes = {"usenone", "useoutlines",    "usethumbs",
                                                   "useoc",   "useattachments", "fullscreen"};

// A null object gives null as well, so a lookup can be passed in without a test of its own.
TPDFDictionary* AsDictionary(TPDFObject* obj) {
  return obj && obj->IsDictionary() ? static_cast<TPDFDictionary*>(obj) : nullptr;
}

// The value under Key, references followed.
TPDFObject* Resolved(TPDFReader& reader, const TPDFDictionary* dict, std::string_view key) {
  return dict ? reader.ResolveObject(dict->GetValue(key)) : nullptr;
}

// A missing entry and one that is not a string both give an empty text.
std::string InfoText(TPDFReader& reader, const TPDFDictionary* info, std::string_view key) {
  TPDFObject* value = Resolved(reader, info, key);
  return value && value->IsString() ? PDFTextToWide(static_cast<TPDFString*>(value)->Value)
                                    : std::string();
}

std::string InfoDate(TPDFReader& reader, const TPDFDictionary* info, std::string_view key) {
  TPDFObject* value = Resolved(reader, info, key);
  if (!value || !value->IsString()) return {};
  return DateTimeToText(PDFDateToDateTime(DecodePDFTextString(static_cast<TPDFString*>(value)->Value)));
}

// Whether the password that opened the document is other than its user
// password. The check must not disturb the key the reader decrypts with.
bool OwnerPasswordOpened(TPDFReader& reader) {
  if (!reader.Encryption) return false;
  TPDFEncryption& encryption = *reader.Encryption;
  const std::string fileKey = encryption.FileKey;
  const bool user = encryption.CheckUserPassword(reader.Password);
  encryption.FileKey = fileKey;
  // The document is already open with this password, so when it fails as the user password it must
  // be the owner's. A password that serves as both counts as the user's.
  return !user;
}

// The fields are reset before the catalog is looked at, so a record used before keeps no viewer
// settings of the former document when the catalog or its entries are missing.
void ReadViewerSettings(TPDFReader& reader, TdocprobeParams& info) {
  info.HideMenubar = info.HideToolbar = info.HideWindowUI = info.FitWindow = info.CenterWindow = false;
  info.PageLayout = info.PageMode = 0;
  TPDFDictionary* catalog = reader.Catalog;
  if (!catalog) return;
  if (TPDFDictionary* prefs = AsDictionary(Resolved(reader, catalog, "ViewerPreferences"))) {
    // Only a real boolean true counts; a number or a name under the key reads as false.
    auto flag = [&](std::string_view key) {
      TPDFObject* v = Resolved(reader, prefs, key);
      return v && v->IsBoolean() && static_cast<TPDFBoolean*>(v)->Value;
    };
    info.HideToolbar = flag("HideToolbar");
    info.HideMenubar = flag("HideMenubar");
    info.HideWindowUI = flag("HideWindowUI");
    info.FitWindow = flag("FitWindow");
    info.CenterWindow = flag("CenterWindow");
  }
  auto name = [&](std::string_view key) {
    TPDFObject* v = Resolved(reader, catalog, key);
    return v && v->IsName() ? static_cast<TPDFName*>(v) : nullptr;
  };
  info.PageLayout = LookupName(name("PageLayout"), kPageLayouts);
  info.PageMode = LookupName(name("PageMode"), kPageModes);
}

// Builds the entry of one font, for example "Arial;TrueType;true;true;WinAnsi" for an embedded
// subset. For a composite font the first descendant takes the font's place, so the subtype,
// encoding, name and descriptor read below are the descendant's.
std::string FontEntry(TPDFReader& reader, TPDFDictionary* font) {
  if (TPDFObject* descendants = Resolved(reader, font, "DescendantFonts");
      descendants && descendants->IsArray()) {
    auto* array = static_cast<TPDFArray*>(descendants);
    if (array->Count() > 0)
      if (TPDFDictionary* first = AsDictionary(reader.ResolveObject(array->GetItem(0)))) font = first;
  }
  std::string subtype;
  if (TPDFObject* v = Resolved(reader, font, "Subtype"); v && v->IsName())
    subtype = static_cast<TPDFName*>(v)->Value;
  // "Custom" stands for an encoding that is missing or is given as something other than a name,
  // such as a dictionary.
  std::string encoding = "Custom";
  if (TPDFObject* v = Resolved(reader, font, "Encoding"); v && v->IsName()) {
    encoding = static_cast<TPDFName*>(v)->Value;
    // WinAnsiEncoding becomes WinAnsi. The loop ends because each round shortens the text by eight
    // characters.
    for (size_t at; (at = encoding.find("Encoding")) != std::string::npos;) encoding.erase(at, 8);
  }
  std::string name;
  if (TPDFObject* v = Resolved(reader, font, "BaseFont"); v && v->IsName())
    name = static_cast<TPDFName*>(v)->Value;
  bool embedded = false;
  // When there is a descriptor, its FontName alone decides; the BaseFont read above counts for
  // fonts without one.
  if (TPDFDictionary* descriptor = AsDictionary(Resolved(reader, font, "FontDescriptor"))) {
    TPDFObject* v = Resolved(reader, descriptor, "FontName");
    name = v && v->IsName() ? static_cast<TPDFName*>(v)->Value : std::string();
    // One of the three keys is enough, and the font program itself is not loaded.
    embedded = descriptor->GetValue("FontFile") || descriptor->GetValue("FontFile2") ||
               descriptor->GetValue("FontFile3");
  }
  bool subset = false;
  // A subset name has a six-character tag before the plus sign: "ABCDEF+Arial" becomes Arial. The
  // length test keeps index 6 inside the name and leaves at least one character after the tag.
  if (name.size() > 7 && name[6] == '+') {
    name.erase(0, 7);
    subset = true;
  }
  return name + ";" + subtype + ";" + (embedded ? "true" : "false") + ";" +
         (subset ? "true" : "false") + ";" + encoding;
}

// A font met on many pages yields the same text again, which the list keeps once. PageCount must
// be set before this runs.
void ReadFonts(TPDFReader& reader, TdocprobeParams& info) {
  for (int page = 1; page <= info.PageCount; ++page) {
    TPDFDictionary* fonts = reader.GetPageFonts(page);
    if (!fonts) continue;
    for (int i = 0; i < fonts->Count(); ++i) {
      TPDFDictionary* font = AsDictionary(reader.ResolveObject(fonts->GetElement(i)->Value));
      if (font) info.Fonts.Add(FontEntry(reader, font), nullptr);
    }
  }
}

// The flags tell that the catalog has an entry, even when its value turns out to be unusable.
// PageCount and PageNumber must be set already, since the page loop and the chosen page at the end
// depend on them.
void ReadCatalogParts(TPDFReader& reader, TdocprobeParams& info) {
  TPDFDictionary* catalog = reader.Catalog;
  if (!catalog) return;
  info.HasAcroForm = catalog->GetValue("AcroForm") != nullptr;
  info.HasOutlines = catalog->GetValue("Outlines") != nullptr;
  if (info.HasOutlines) {
    if (TPDFDictionary* outlines = AsDictionary(Resolved(reader, catalog, "Outlines"))) {
      TPDFOwned<TPDFDictionary> collected;
      // Outline entries lead to pages, and without the skip flags the walk would pull those in
      // together with what they refer to.
      CollectReferencedObjects(&reader, outlines, collected, efSkipPages | efSkipOutlineLinks);
      // The record outlives the reader, so it needs copies of its own instead of pointers to the
      // reader's objects.
      if (collected) info.OutlineObjects = OwnedCast<TPDFDictionary>(CreateDuplicatePDFObject(collected.get()));
    }
  }
  info.Tagged = catalog->GetValue("StructTreeRoot") != nullptr;
  info.HasMetadata = catalog->GetValue("Metadata") != nullptr;
  if (info.HasMetadata) {
    TPDFObject* metadata = Resolved(reader, catalog, "Metadata");
    if (metadata && metadata->IsStream()) {
      auto* stream = static_cast<TPDFStream*>(metadata);
      // The stream's bytes have to be loaded before they can be taken as a string.
      reader.LoadStreamContent(stream);
      info.Metadata = GetStreamContentAsString(stream, true);
    }
  }
  info.Pages.clear();
  // A negative count would turn into a huge size_t, so it is raised to 0 first.
  info.Pages.reserve(size_t(std::max(info.PageCount, 0)));
  for (int page = 1; page <= info.PageCount; ++page) {
    TdocprobePage entry;
    entry.Rotation = reader.GetPageRotation(page);
    reader.GetCropBox(page, entry.CropBox);
    reader.GetMediaBox(page, entry.MediaBox);
    info.Pages.push_back(entry);
  }
  // Outside 1 to PageCount there is no such page, and Rotation and the two boxes keep the values
  // they had.
  if (info.PageNumber >= 1 && info.PageNumber <= info.PageCount) {
    const TdocprobePage& chosen = info.Pages[size_t(info.PageNumber - 1)];
    info.Rotation = chosen.Rotation;
    info.MediaBox = chosen.MediaBox;
    info.CropBox = chosen.CropBox;
  }
}

}  // namespace

// Version 1.7 gives 7 and 2.0 gives 20. Unknown means that the digit field holds no digit, as with
// its initial zero character.
int32_t TdocprobeParams::VersionNumber() const {
  if (VersionDigit < '0' || VersionDigit > '9') return 2;
  const int32_t minor = VersionDigit - '0';
  return VersionMajor >= 2 ? VersionMajor * 10 + minor : minor;
}

// Blanks replace control characters because a line feed inside a reason would split one page's
// line in two. Bytes are compared unsigned, which leaves UTF-8 bytes from 0x80 up alone. Counting
// goes on past the limit: 1003 damaged pages give 1000 lines and a last one that tells of 3 more.
std::string FindPageContentFault(TPDFReader& reader) {
  const int pages = reader.GetPageCount();
  // One set goes through the checks of all pages, so what was checked for one page is known at the
  // next.
  std::unordered_set<const pdfcore::TPDFStream*> checked;
  std::string faults;
  int found = 0;
  for (int page = 1; page <= pages; ++page) {
    std::string why = reader.PageContentFault(page, &checked);
    if (why.empty()) continue;
    // One line each, whatever the decoder said.
    for (char& ch : why)
      if (static_cast<unsigned char>(ch) < 0x20) ch = ' ';
    if (++found > kMaxContentFaultPages) continue;
    faults += (faults.empty() ? "" : "\n") + why;
  }
  if (found > kMaxContentFaultPages)
    faults += "\n" + std::to_string(found - kMaxContentFaultPages) + " more pages whose contents do not decode";
  return faults;
}

int32_t ReadPDFDocumentInfo(const std::string& fileName, const std::string& password,
                            TdocprobeParams& info) {
  // PageNumber is input as well as output: the caller chooses the page through it, and a record
  // left at 0 asks for the first.
  if (info.PageNumber == 0) info.PageNumber = 1;
  // Cleared before the opening, so a failed call does not leave the metadata or the faults of an
  // earlier document beside its own error.
  info.Metadata.clear();
  info.Repaired = false;
  info.ContentFault.clear();
  info.OpenError.clear();
  std::unique_ptr<TPDFReader> reader;
  try {
    // Every object is read, not only those the report looks at: damage
    // anywhere (a content stream's length, an object that is not where its
    // entry says) is what Repaired tells.
    reader = TPDFReader::Create(fileName, password, false, true);
  } catch (const EPDFEncryptedError& e) {
    // A refused password is told apart from an unreadable file for every
    // handler (RC4 too), so a locked document is never taken for damage;
    // and only the password check's own refusal is one: damage met on the
    // way is reported as damage.
    info.OpenError = e.what();
    return e.NeedsPassword && e.Kind == pdfbase::TPDFErrorKind::BadPassword ? kInfoInvalidPassword
                                                                            : kInfoOpenFailed;
  } catch (const std::exception& e) {
    info.OpenError = e.what();
    return kInfoOpenFailed;
  }
  // Set before the page test, so a document refused for holding no page still tells its version
  // and whether it was repaired.
  info.Repaired = reader->Repaired;
  info.VersionDigit = reader->PDFVersionChar;
  info.VersionMajor = reader->PDFMajorVersion;
  info.PageCount = reader->GetPageCount();
  // A file whose catalog or page tree is nowhere to be found, even by a
  // scan, is no readable document, and a document without pages is none
  // that its readers could use either.
  if (!reader->HoldsPages()) {
    info.OpenError = "The document holds no page.";
    return kInfoOpenFailed;
  }
  info.Linearized = reader->IsLinearized;
  if (reader->IsEncrypted) {
    info.Encrypted = true;
    info.PermissionBits = reader->Permissions;
    info.EncryptionType = reader->EncryptionMethod;
    info.OwnerPasswordUsed = OwnerPasswordOpened(*reader);
  } else {
    info.Encrypted = false;
    // The low sixteen bits are set, so a test of a permission bit among them succeeds for a
    // document without encryption.
    info.PermissionBits = 65535;
    info.EncryptionType.clear();
    info.OwnerPasswordUsed = false;
  }
  ReadViewerSettings(*reader, info);
  info.OpenMagnification = reader->GetOpenActionZoom();
  info.OpenAtPage = reader->GetOpenActionPage();
  // Without a trailer or a usable Info dictionary the texts and dates are passed over.
  if (TPDFDictionary* dict =
          reader->Trailer ? AsDictionary(Resolved(*reader, reader->Trailer, "Info")) : nullptr) {
    info.Title = InfoText(*reader, dict, "Title");
    info.Subject = InfoText(*reader, dict, "Subject");
    info.Keywords = InfoText(*reader, dict, "Keywords");
    info.Author = InfoText(*reader, dict, "Author");
    info.Creator = InfoText(*reader, dict, "Creator");
    info.Producer = InfoText(*reader, dict, "Producer");
    info.CreationDate = InfoDate(*reader, dict, "CreationDate");
    info.ModDate = InfoDate(*reader, dict, "ModDate");
  }
  ReadFonts(*reader, info);
  ReadCatalogParts(*reader, info);
  // Decodes page contents throughout the document, so the time grows with its size. It has to
  // stand before the last reading of Repaired, which then takes in repairs made on the way.
  info.ContentFault = FindPageContentFault(*reader);
  // Parts read late (fonts, boxes) may have needed repairs of their own.
  info.Repaired = reader->Repaired;
  return 0;
}

// ---- the marker file ------------------------------------------------------------------------
std::string InfoMarkerText(const TdocprobeParams& info) {
  std::string out;
  // A title "Report" becomes #$@TITLE@START$#Report#$@TITLE@END$#. Nothing is put between one
  // block and the next.
  auto block = [&out](std::string_view name, std::string_view value) {
    out += "#$@";
    out += name;
    out += "@START$#";
    out += value;
    out += "#$@";
    out += name;
    out += "@END$#";
  };
  auto flag = [](bool b) { return b ? "True" : "False"; };
  block("TITLE", info.Title);
  block("AUTHOR", info.Author);
  block("SUBJECT", info.Subject);
  block("KEYWORDS", info.Keywords);
  block("OPENMAGN", std::to_string(info.OpenMagnification));
  block("PAGEMODE", std::to_string(info.PageMode));
  block("PAGELAYOUT", std::to_string(info.PageLayout));
  block("PAGENUM", std::to_string(info.PageNumber));
  block("ENCRYPTED", flag(info.Encrypted));
  block("ENCRYPTIONTYPE", info.EncryptionType);
  block("HASMETADATA", flag(info.HasMetadata));
  block("METADATA", info.Metadata);
  block("HASBOOKMARKS", flag(info.HasOutlines));
  // Readers of the report size their work by the document's pages.
  block("PAGECOUNT", std::to_string(info.PageCount));
  // What the record holds beyond that, so a reader of the report answers
  // for this document rather than with defaults.
  const bool digit = info.VersionDigit >= '0' && info.VersionDigit <= '9';
  // An unknown digit gives an empty value, which ReadInfoMarkerText turns back into the unknown
  // version.
  block("VERSION", digit ? std::to_string(info.VersionMajor) + "." + info.VersionDigit : std::string());
  block("PERMISSIONS", std::to_string(info.PermissionBits));
  block("OWNERPASSWORD", flag(info.OwnerPasswordUsed));
  block("LINEARIZED", flag(info.Linearized));
  block("HASACROFORM", flag(info.HasAcroForm));
  block("TAGGED", flag(info.Tagged));
  block("CREATOR", info.Creator);
  block("PRODUCER", info.Producer);
  block("HIDETOOLBAR", flag(info.HideToolbar));
  block("HIDEMENUBAR", flag(info.HideMenubar));
  block("HIDEWINDOWUI", flag(info.HideWindowUI));
  block("FITWINDOW", flag(info.FitWindow));
  block("CENTERWINDOW", flag(info.CenterWindow));
  block("OPENATPAGE", std::to_string(info.OpenAtPage));
  block("REPAIRED", flag(info.Repaired));
  block("CONTENTFAULT", info.ContentFault);
  block("OPENERROR", info.OpenError);
  return out;
}

// Walks the text once from front to back: a block that was read is cut off the front of the view,
// so the names must be asked for in the order they were written. The first missing end marker sets
// cut, and later calls of next then return at once.
int ReadInfoMarkerText(std::string_view rest, TdocprobeParams& info) {
  int read = 0;
  bool cut = false;
  // The value between the start and end markers of the next block; a
  // missing start marker lets the value start where the last block ended.
  auto next = [&rest, &read, &cut](std::string_view name, auto&& store) {
    if (cut) return;
    const std::string start = "#$@" + std::string(name) + "@START$#", end = "#$@" + std::string(name) + "@END$#";
    if (size_t p = rest.find(start); p != std::string_view::npos) rest.remove_prefix(p + start.size());
    const size_t e = rest.find(end);
    if (e == std::string_view::npos) {
      cut = true;
      return;
    }
    store(std::string(rest.substr(0, e)));
    rest.remove_prefix(e + end.size());
    ++read;
  };
  // These helpers build the store step for one field. The step holds a reference to the field,
  // which stays valid because next runs it at once.
  auto text = [](std::string& field) { return [&field](std::string v) { field = std::move(v); }; };
  auto number = [](int32_t& field, int32_t fallback) {
    return [&field, fallback](const std::string& v) {
      const std::string t = platform::text::Trim(v);
      char* end = nullptr;
      const long long n = std::strtoll(t.c_str(), &end, 10);
      // The whole text must be a number in the 32-bit range: "12" gives 12, while "12x", an empty
      // text and 3000000000 give the fallback. On overflow strtoll returns a limit of long long,
      // which falls outside the range too.
      field = t.empty() || *end != '\0' || n < INT32_MIN || n > INT32_MAX ? fallback : int32_t(n);
    };
  };
  // "True"/"False" in any case, or a number that is true when not 0.
  auto flag = [](bool& field) {
    return [&field](const std::string& v) {
      const std::string t = platform::text::LowerCase(platform::text::Trim(v));
      char* end = nullptr;
      const long long n = std::strtoll(t.c_str(), &end, 10);
      // "TRUE", "1" and "-1" are true; "0", "1x", "yes" and an empty text are false. The empty
      // text needs its own test, because strtoll leaves end at the closing zero there just as it
      // does after a full number.
      field = t == "true" || (t != "false" && !t.empty() && *end == '\0' && n != 0);
    };
  };
  next("TITLE", text(info.Title));
  next("AUTHOR", text(info.Author));
  next("SUBJECT", text(info.Subject));
  next("KEYWORDS", text(info.Keywords));
  next("OPENMAGN", number(info.OpenMagnification, 0));
  next("PAGEMODE", number(info.PageMode, 0));
  next("PAGELAYOUT", number(info.PageLayout, 0));
  // An unreadable page number falls back to 1, the first page, where the other numbers fall back
  // to 0.
  next("PAGENUM", number(info.PageNumber, 1));
  next("ENCRYPTED", flag(info.Encrypted));
  next("ENCRYPTIONTYPE", text(info.EncryptionType));
  next("HASMETADATA", flag(info.HasMetadata));
  next("METADATA", text(info.Metadata));
  next("HASBOOKMARKS", flag(info.HasOutlines));
  next("PAGECOUNT", number(info.PageCount, 0));
  // "major.minor"; anything else leaves the version unknown.
  next("VERSION", [&info](const std::string& v) {
    const std::string t = platform::text::Trim(v);
    // "1.7" passes; "1.10" fails on its length and "0.9" on its major digit.
    const bool valid = t.size() == 3 && t[0] >= '1' && t[0] <= '9' && t[1] == '.' && t[2] >= '0' && t[2] <= '9';
    info.VersionMajor = valid ? t[0] - '0' : 1;
    info.VersionDigit = valid ? t[2] : '\0';
  });
  next("PERMISSIONS", number(info.PermissionBits, 0));
  next("OWNERPASSWORD", flag(info.OwnerPasswordUsed));
  next("LINEARIZED", flag(info.Linearized));
  next("HASACROFORM", flag(info.HasAcroForm));
  next("TAGGED", flag(info.Tagged));
  next("CREATOR", text(info.Creator));
  next("PRODUCER", text(info.Producer));
  next("HIDETOOLBAR", flag(info.HideToolbar));
  next("HIDEMENUBAR", flag(info.HideMenubar));
  next("HIDEWINDOWUI", flag(info.HideWindowUI));
  next("FITWINDOW", flag(info.FitWindow));
  next("CENTERWINDOW", flag(info.CenterWindow));
  next("OPENATPAGE", number(info.OpenAtPage, 0));
  next("REPAIRED", flag(info.Repaired));
  next("CONTENTFAULT", text(info.ContentFault));
  next("OPENERROR", text(info.OpenError));
  return read;
}

bool WriteInfoMarkerFile(const std::string& fileName, const TdocprobeParams& info,
                         std::string* error) {
  platform::fs::WriteOptions options;
  // The report holds the document's texts and metadata, so a new file is readable and writable by
  // its owner alone.
  options.newFileMode = 0600;
  // Whole or not at all: a reader of the report never takes a part of it.
  return platform::fs::WriteFileAtomic(fileName, InfoMarkerText(info), options, error);
}

}  // namespace pdftool

/*
 * Serves what a PDF document says about itself, its fonts, pages and page boxes, through objects
 * whose members are called by slot number. Each class pairs a member table with an Invoke that
 * switches on the same slots, so the two must stay in step. A document is read either in process
 * by openPDF1, which builds font and page objects, or by openPDFt, which runs an external program
 * and parses the report it writes. Both fill a fresh record without the lock and publish it under
 * mu_, where the property reads then find it. Until a first read the properties answer from the
 * object's initial state.
 */
#include "probe/Docprobe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include <cstdlib>
#include <exception>

#include "pdf/core/PDFEncryption_unit.h"
#include "pdf/raster/ImageInfo_unit.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace probe {

namespace {

namespace text = platform::text;
using platform::automation::ClassTable;
using platform::automation::Member;
using platform::automation::MemberKind;
using platform::automation::Method;
using platform::automation::Property;
using platform::automation::Parameter;
using platform::automation::TableDispatch;
using platform::automation::ValueType;
using platform::automation::Variant;

constexpr ValueType S = ValueType::String;
constexpr ValueType I = ValueType::Int;
constexpr ValueType B = ValueType::Bool;
constexpr ValueType D = ValueType::Double;
constexpr ValueType O = ValueType::Object;

// The toolkit's report is small; anything beyond this is not a report.
constexpr size_t kReportLimit = 64u << 20;


// Invoke returns its results as a list in the order the table declares them; this wraps the common
// case of exactly one.
std::vector<Variant> One(Variant v) { return {std::move(v)}; }

// A null object becomes an empty Variant. Otherwise a new TableDispatch is made on every call, so
// asking twice for one font gives two wrappers around the same TFont.
Variant Handed(const std::shared_ptr<platform::automation::ServedObject>& object) {
  if (!object) return Variant();
  return Variant(std::shared_ptr<platform::automation::Dispatch>(std::make_shared<TableDispatch>(object)));
}

// stat follows symbolic links, so a link to a regular file passes, while a folder, a pipe, a
// device or a path that cannot be examined does not.
bool IsRegularFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "true"/"false" in any case, or a number that is true when not 0.
bool BooleanText(const std::string& value) {
  const std::string t = text::LowerCase(text::Trim(value));
  if (t == "true") return true;
  if (t == "false" || t.empty()) return false;
  char* end = nullptr;
  // The whole text must be a number: "-1" gives true and "0" false, but "1x" leaves end on the "x"
  // and is false. A number too large for long long is clamped by strtoll, so it stays nonzero and
  // counts as true.
  const long long v = std::strtoll(t.c_str(), &end, 10);
  return *end == '\0' && v != 0;
}

// Slot order of the main interface.
enum DocSlot : size_t {
  // These values are positions in the list MakeDocTable builds: kFonts is 6 because "Fonts" is its
  // seventh entry. A member added or moved in one place must be added or moved in the other, or
  // calls reach the wrong case.
  kversion, kPDFEncryptionType, kPDFPermissions, kopenPDF, kversionMajor, kversionMinor, kFonts, kFontCount,
  kisEncrypted, kHideToolbar, kHideWindowUI, kHideMenuBar, kPageLayout, kOpenMagnification, kOpenAtPage,
  kFitWindow, kCenterWindow, kisLinearized, kDocumentTitle, kDocumentSubject, kDocumentKeywords,
  kDocumentAuthor, kDocumentCreator, kPages, kPageCount, khasBookmarks, khasAcroForms, khasMetadata, kisTagged,
  kDocumentProducer, kPageMode, kMetadata, kgetImageInfo, kPDFversion, khasOpenPassword, kopenPDF1,
  kgetImageWidthHeight, kopenPDFt, kisRepaired, kopenPDFc, kPageContentFault
};

// Both builds offer the same members in the same slots and differ here only in the progID. A
// method's second list names its results, and Invoke must return them in that order.
ClassTable MakeDocTable(const char* progID) {
  ClassTable t;
  t.progID = progID;
  t.members = {
      Property("version", S), Property("PDFEncryptionType", S), Property("PDFPermissions", S),
      Method("openPDF", {{"inFile", S}}, {{"Ret", I}}), Property("versionMajor", I), Property("versionMinor", I),
      Method("Fonts", {{"Item", I}}, {{"Value", O}}), Property("FontCount", I), Property("isEncrypted", B),
      Property("HideToolbar", B), Property("HideWindowUI", B), Property("HideMenuBar", B),
      Property("PageLayout", I), Property("OpenMagnification", I), Property("OpenAtPage", I),
      Property("FitWindow", B), Property("CenterWindow", B), Property("isLinearized", B),
      Property("DocumentTitle", S), Property("DocumentSubject", S), Property("DocumentKeywords", S),
      Property("DocumentAuthor", S), Property("DocumentCreator", S),
      Method("Pages", {{"index", I}}, {{"Value", O}}), Property("PageCount", I), Property("hasBookmarks", B),
      Property("hasAcroForms", B), Property("hasMetadata", B), Property("isTagged", B),
      Property("DocumentProducer", S), Property("PageMode", I), Property("Metadata", S),
      Method("getImageInfo", {{"imgFile", S}, {"cmd", S}}, {{"Param3", I}}), Property("PDFversion", I),
      Property("hasOpenPassword", B), Method("openPDF1", {{"inFile", S}, {"openPWD", S}}, {{"retVal", I}}),
      Method("getImageWidthHeight", {{"inFile", S}}, {{"w", I}, {"h", I}, {"retVal", I}}),
      Method("openPDFt", {{"inFile", S}, {"openPWD", S}, {"timeOUT", I}}, {{"retVal", I}}),
      // Last, so that every earlier member keeps its place.
      Property("isRepaired", B),
      // The in-process read that also decodes every page's content streams,
      // and what of them does not decode (empty when all do).
      Method("openPDFc", {{"inFile", S}, {"openPWD", S}}, {{"retVal", I}}), Property("PageContentFault", S),
  };
  return t;
}

// The same rule holds for the smaller classes: the order follows their tables. For fonts that is
// not the order of the fields in a font entry, where the name comes first.
enum FontSlot : size_t { kFontType, kEmbedded, kSubset, kEncoding, kName };
enum PageSlot : size_t { kRotation, kMediaBox, kCropBox };
enum BoxSlot : size_t { kLeft, kTop, kRight, kBottom };

// The two box classes share their members and differ in the progID alone. The third argument,
// true, appears on the properties whose Invoke also handles a put.
ClassTable MakeBoxTable(const char* progID) {
  return ClassTable{progID, {Property("Left", D, true), Property("Top", D, true), Property("Right", D, true),
                             Property("Bottom", D, true)}};
}

// The toolkit's folder: the installation's "Path" with "modules/".
std::string ToolkitProgram() {
  platform::registry::TRegistry hive(platform::registry::Hive::LocalMachine);
  const std::string folder =
      text::Trim(hive.ReadString("SOFTWARE\\Varnel\\Tessaline", "Path").value_or(""));
  // A missing or blank value ends here with an empty path, which openPDFt reports as a failed
  // start. A value of "/opt/x" gives "/opt/x/modules/vrimg".
  if (folder.empty()) return {};
  return platform::fs::IncludeTrailingSlash(folder) + "modules/vrimg";
}

}  // namespace

// Letters come out in table order, whatever else is set in bits; bits without an entry are
// ignored. Negative values work as bit patterns: -44 has 4, 16, 256, 512, 1024 and 2048 set but
// neither 8 nor 32, and gives "psiedq".
std::string PermissionLetters(int32_t bits) {
  static constexpr std::pair<int32_t, char> kLetters[] = {{4, 'p'},     {8, 'c'},     {16, 's'},     {32, 'a'},
                                                         {256, 'i'},   {512, 'e'},   {1024, 'd'},   {2048, 'q'}};
  std::string out;
  for (const auto& [bit, letter] : kLetters)
    if (bits & bit) out += letter;
  return out;
}

// ---- Font ---------------------------------------------------------------------------------

const ClassTable& TFont::Table() const {
  static const ClassTable table{kFontProgID,
                                {Property("FontType", S, true), Property("Embedded", B, true),
                                 Property("Subset", B, true), Property("Encoding", S, true),
                                 Property("Name", S, true)}};
  return table;
}

// The two helpers serve reading and writing alike: a put stores the first argument and returns no
// results, a read returns the field. Inside this function the name text means the helper, not the
// namespace alias.
std::vector<Variant> TFont::Invoke(size_t member, bool put, const std::vector<Variant>& a) {
  std::lock_guard<std::mutex> lock(mu_);
  auto text = [&](std::string& field) -> std::vector<Variant> {
    if (put) {
      field = a.at(0).AsString();
      return {};
    }
    return One(field);
  };
  auto flag = [&](bool& field) -> std::vector<Variant> {
    if (put) {
      field = a.at(0).AsBool();
      return {};
    }
    return One(field);
  };
  switch (FontSlot(member)) {
    case kFontType: return text(fontType_);
    case kEmbedded: return flag(embedded_);
    case kSubset: return flag(subset_);
    case kEncoding: return text(encoding_);
    case kName: return text(name_);
  }
  throw platform::automation::AutomationError("Unknown member");
}

// Splits "name;type;embedded;subset;encoding" into exactly five fields. Missing ones become empty,
// and an empty flag reads as false: "Arial;TrueType;true;0" gives an embedded font, not a subset,
// with no encoding. Whatever follows a fifth semicolon is dropped.
void TFont::SetFromEntry(const std::string& entry) {
  std::vector<std::string> f;
  size_t from = 0;
  for (size_t i = 0; i < 5; ++i) {
    const size_t semi = entry.find(';', from);
    if (from > entry.size()) {
      f.emplace_back();
      continue;
    }
    f.push_back(entry.substr(from, semi == std::string::npos ? std::string::npos : semi - from));
    // One past the end marks the entry as used up. The end itself cannot serve as that mark, since
    // an entry that closes with a semicolon still has an empty last field starting there.
    from = semi == std::string::npos ? entry.size() + 1 : semi + 1;
  }
  // The splitting is done before the lock is taken, so a concurrent reader waits only for the
  // assignments and meets either the old or the new value of a field.
  std::lock_guard<std::mutex> lock(mu_);
  name_ = f[0];
  fontType_ = f[1];
  embedded_ = BooleanText(f[2]);
  subset_ = BooleanText(f[3]);
  encoding_ = f[4];
}

// ---- MediaBox, CropBox -------------------------------------------------------------------------

const ClassTable& TBox::Table() const {
  static const ClassTable media = MakeBoxTable(kMediaBoxProgID), crop = MakeBoxTable(kCropBoxProgID);
  return media_ ? media : crop;
}

std::vector<Variant> TBox::Invoke(size_t member, bool put, const std::vector<Variant>& a) {
  std::lock_guard<std::mutex> lock(mu_);
  double* field = nullptr;
  switch (BoxSlot(member)) {
    case kLeft: field = &left_; break;
    case kTop: field = &top_; break;
    case kRight: field = &right_; break;
    case kBottom: field = &bottom_; break;
  }
  // A slot outside the four sides matches no case and leaves the pointer null.
  if (!field) throw platform::automation::AutomationError("Unknown member");
  // A written side must arrive as a double; std::get throws on any other held type instead of
  // converting. Through the rounding, 612.1 reads back as about 612.099976.
  if (put) {
    *field = float(std::get<double>(a.at(0).value));  // the boxes hold single-precision numbers
    return {};
  }
  return One(*field);
}

void TBox::Set(const pdfcore::TPDFRect& r) {
  std::lock_guard<std::mutex> lock(mu_);
  left_ = r.Left;
  bottom_ = r.Bottom;
  right_ = r.Right;
  top_ = r.Top;
}

// ---- Page -------------------------------------------------------------------------------

const ClassTable& TPage::Table() const {
  // The boxes are members without arguments rather than properties: the bus
  // hands objects out only as results of calls.
  static const ClassTable table{kPageProgID,
                                {Property("Rotation", I, true), Method("MediaBox", {}, {{"Value", O}}),
                                 Method("CropBox", {}, {{"Value", O}})}};
  return table;
}

// The boxes handed out are the page's own objects, not copies, so a later Set on the page shows
// through a box a caller already holds.
std::vector<Variant> TPage::Invoke(size_t member, bool put, const std::vector<Variant>& a) {
  std::lock_guard<std::mutex> lock(mu_);
  switch (PageSlot(member)) {
    case kRotation:
      if (put) {
        rotation_ = int32_t(a.at(0).AsInt());
        return {};
      }
      return One(int(rotation_));
    case kMediaBox: return One(Handed(media_));
    case kCropBox: return One(Handed(crop_));
  }
  throw platform::automation::AutomationError("Unknown member");
}

// Takes the page's lock and then, inside each Set, the box's. TBox never takes a page's lock, so
// this order cannot deadlock; keep it that way round.
void TPage::Set(const pdftool::TdocprobePage& page) {
  std::lock_guard<std::mutex> lock(mu_);
  rotation_ = page.Rotation;
  media_->Set(page.MediaBox);
  crop_->Set(page.CropBox);
}

// ---- the information object ----------------------------------------------------------------

const ClassTable& Tdocprobe::Table() const {
  static const ClassTable server = MakeDocTable(kServerProgID), library = MakeDocTable(kLibraryProgID);
  return build_ == Build::LocalServer ? server : library;
}

// The put flag is ignored because this object has no writable member. Dispatch runs in two stages:
// the opening and image calls come first, without mu_, and the plain reads follow under it. The
// opening calls lock mu_ themselves, and a std::mutex must not be locked twice by one thread; it
// would also block property reads for as long as a document is being read.
std::vector<Variant> Tdocprobe::Invoke(size_t member, bool, const std::vector<Variant>& a) {
  auto s = [&](size_t i) { return a.at(i).AsString(); };
  auto n = [&](size_t i) { return int32_t(a.at(i).AsInt()); };
  switch (DocSlot(member)) {
    case kopenPDF: return One(int(openPDF1(s(0), "")));
    case kopenPDF1: return One(int(openPDF1(s(0), s(1))));
    case kopenPDFc: return One(int(openPDF1(s(0), s(1), true)));
    case kopenPDFt: return One(int(openPDFt(s(0), s(1), n(2))));
    case kgetImageInfo: return One(int(getImageInfo(s(0), s(1))));
    case kgetImageWidthHeight: {
      // Starting from 0 matters: on failure the method leaves both untouched, and the caller
      // receives 0, 0 and -1.
      int32_t w = 0, h = 0;
      const int32_t r = getImageWidthHeight(s(0), w, h);
      return {Variant(int(w)), Variant(int(h)), Variant(int(r))};
    }
    default: break;
  }
  std::lock_guard<std::mutex> lock(mu_);
  const pdftool::TdocprobeParams& i = info_;
  switch (DocSlot(member)) {
    case kversion: return One(std::string("3.4"));
    case kversionMajor: return One(3);
    case kversionMinor: return One(4);
    case kPDFEncryptionType: return One(i.EncryptionType);
    case kPDFPermissions: return One(PermissionLetters(i.PermissionBits));
    case kFonts: {
      const int32_t k = n(0);
      // Items count from 1: with three fonts, 1 to 3 give fonts_[0] to fonts_[2], while 0 and 4
      // give an empty value rather than an error. Testing k >= 1 first keeps a negative number
      // from turning into a huge size_t.
      return One(k >= 1 && size_t(k) <= fonts_.size() ? Handed(fonts_[size_t(k) - 1]) : Variant());
    }
    case kFontCount: return One(int(fonts_.size()));
    case kPages: {
      const int32_t k = n(0);
      return One(k >= 1 && size_t(k) <= pages_.size() ? Handed(pages_[size_t(k) - 1]) : Variant());
    }
    // A count of 0 or more comes from a toolkit report, which brings no page objects: after a
    // report of 12 pages PageCount is 12 while Pages(1) is empty. With -1 the page objects
    // themselves are counted.
    case kPageCount: return One(int(pageCount_ >= 0 ? pageCount_ : int32_t(pages_.size())));
    case kisEncrypted: return One(i.Encrypted);
    case kHideToolbar: return One(i.HideToolbar);
    case kHideWindowUI: return One(i.HideWindowUI);
    case kHideMenuBar: return One(i.HideMenubar);
    case kPageLayout: return One(int(i.PageLayout));
    case kOpenMagnification: return One(int(i.OpenMagnification));
    case kOpenAtPage: return One(int(i.OpenAtPage));
    case kFitWindow: return One(i.FitWindow);
    case kCenterWindow: return One(i.CenterWindow);
    case kisLinearized: return One(i.Linearized);
    // The texts are stored as UTF-8 and handed out as they are: a detour
    // through an 8-bit code page would turn what it cannot hold into "?".
    case kDocumentTitle: return One(i.Title);
    case kDocumentSubject: return One(i.Subject);
    case kDocumentKeywords: return One(i.Keywords);
    case kDocumentAuthor: return One(i.Author);
    case kDocumentCreator: return One(i.Creator);
    case kDocumentProducer: return One(i.Producer);
    case khasBookmarks: return One(i.HasOutlines);
    case khasAcroForms: return One(i.HasAcroForm);
    case khasMetadata: return One(i.HasMetadata);
    case kisTagged: return One(i.Tagged);
    case kPageMode: return One(int(i.PageMode));
    // XMP is UTF-8 by rule; only a packet that is not is read byte by byte.
    case kMetadata: return One(text::IsValidUtf8(i.Metadata) ? i.Metadata : text::Cp1252ToUtf8(i.Metadata));
    case kPDFversion: return One(int(i.VersionNumber()));
    case khasOpenPassword: return One(i.OwnerPasswordUsed);
    case kisRepaired: return One(i.Repaired);
    case kPageContentFault: return One(i.PageContentFault);
    default: break;
  }
  throw platform::automation::AutomationError("Unknown member");
}

// Works in three steps: clear under the lock, read into locals without it, then publish under it
// again. Property calls made during a long read are therefore answered, with no fonts or pages.
// When the read fails, the clearing is the only change made to the object, and the reader's code
// is returned as it came.
int32_t Tdocprobe::openPDF1(const std::string& inFile, const std::string& openPWD, bool decodeContents) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    fonts_.clear();
    pages_.clear();
    pageCount_ = -1;
    info_.Metadata.clear();
    info_.Pages.clear();
  }
  if (!IsRegularFile(inFile)) return kReadMissingFile;
  // Each read starts from an empty record, so no text of an earlier
  // document survives into this one's answers.
  pdftool::TdocprobeParams fresh;
  const int32_t r = pdftool::ReadPDFDocumentInfo(inFile, pdfcore::PasswordToUTF8(openPWD), fresh, decodeContents);
  if (r != 0) {
    fresh.FreeObjects();
    return r;
  }
  // The font and page objects must be built before FreeObjects gives up the record's font list,
  // and they stay in locals until everything is ready.
  std::vector<std::shared_ptr<TFont>> fonts;
  for (int k = 0; k < fresh.Fonts.Count(); ++k) {
    auto font = std::make_shared<TFont>();
    font->SetFromEntry(fresh.Fonts.Key(k));
    fonts.push_back(std::move(font));
  }
  std::vector<std::shared_ptr<TPage>> pages;
  for (const pdftool::TdocprobePage& record : fresh.Pages) {
    auto page = std::make_shared<TPage>();
    page->Set(record);
    pages.push_back(std::move(page));
  }
  // The record's own font list and outline copies are not kept past a read.
  fresh.FreeObjects();
  // Record, fonts and pages change under one lock, so no property call falls between them and
  // mixes two documents. PageCount follows pages_, since pageCount_ was set to -1 at the start.
  std::lock_guard<std::mutex> lock(mu_);
  info_ = std::move(fresh);
  fonts_ = std::move(fonts);
  pages_ = std::move(pages);
  return 0;
}

// Returns the run's result code even when a report was read, so a caller can get a nonzero code
// together with new properties. The child runs without mu_ held; the lock is taken only to publish
// what was parsed.
int32_t Tdocprobe::openPDFt(const std::string& inFile, const std::string& openPWD, int32_t timeOUT) {
  const std::string program = ToolkitProgram();
  // Tested before the program, so a missing document is reported as such even where no toolkit is
  // installed.
  if (!IsRegularFile(inFile)) return kReadMissingFile;
  if (program.empty() || ::access(program.c_str(), X_OK) != 0) return platform::process::kResultStartFailed;
  platform::ids::TempDir folder("probe");  // 0700, removed with what the toolkit left
  // The report lies inside the temporary folder, which lives until this function returns; it has
  // to be read before then.
  const std::string report = platform::ids::UniqueName(folder.path(), ".info");
  std::vector<std::string> argv = {program, "f21", inFile, report};
  platform::process::StartOptions start;
  start.workFolder = folder.path();
  // The password never appears in an argument list, where any user can read it.
  const bool withPassword = build_ == Build::LocalServer || !text::Trim(openPWD).empty();
  if (withPassword) start.extraEnvironment.push_back("VRIMG_OPENPWD=" + openPWD);
  argv.push_back("aaa");
  const platform::process::Result run =
      platform::process::Run(argv, start, platform::process::ThreadWait(timeOUT));
  const int32_t result = platform::process::ResultCode(run);
  std::string error;
  const auto bytes = platform::fs::ReadFile(report, kReportLimit, &error);
  // Two cases end here. A report that exists but could not be read raises the read error; one that
  // was never written leaves the object as it was and returns the run's code.
  if (!bytes) {
    if (::access(report.c_str(), F_OK) == 0) throw platform::automation::AutomationError(error);
    return result;
  }
  // The report describes one document whole: nothing of an earlier read
  // survives, and what a cut report leaves out reads as unknown (empty,
  // false, 0; the fonts and pages, which no report carries, none).
  // A report with no block at all (an empty file) changes nothing.
  pdftool::TdocprobeParams fresh;
  const int blocks = pdftool::ReadInfoMarkerText(*bytes, fresh);
  if (blocks == 0) return result;
  // A report cut short has fewer blocks than the full number. Its fields are still published, but
  // its page count is not relied on.
  const bool whole = blocks == pdftool::kInfoMarkerBlocks;
  std::lock_guard<std::mutex> lock(mu_);
  info_ = std::move(fresh);
  fonts_.clear();
  pages_.clear();
  // Read from info_ because fresh has been moved from by now. A whole report with 12 pages gives
  // 12 and a negative count gives 0; a cut one gives -1, and PageCount then answers 0 from the
  // emptied pages_.
  pageCount_ = whole ? std::max(0, info_.PageCount) : -1;
  return result;
}

// Any exception becomes -1, so an unreadable image is a return value to the caller and not an
// automation error. No field of the object is used, hence no lock.
int32_t Tdocprobe::getImageInfo(const std::string& imgFile, const std::string& cmd) {
  try {
    return pdfraster::QueryImageInfo(imgFile, cmd);
  } catch (...) {
    return -1;
  }
}

// w and h are assigned only once the header has been read, so on -1 they keep what the caller put
// there.
int32_t Tdocprobe::getImageWidthHeight(const std::string& inFile, int32_t& w, int32_t& h) {
  try {
    pdfraster::TImageInfo info;
    pdfraster::ReadImageInfo(inFile, 0, info);
    w = info.Width;
    h = info.Height;
    return 0;
  } catch (...) {
    return -1;
  }
}

// Lists the main class under the progID of the given build only, followed by the four helper
// classes. Each factory makes a new object per call, so a font or box created this way belongs to
// no document. build is captured by value because the factory is used after this function has
// returned.
std::vector<std::pair<std::string, platform::automation::ObjectFactory>> ProbeClasses(Build build) {
  return {
      {build == Build::LocalServer ? kServerProgID : kLibraryProgID,
       [build] { return std::make_shared<Tdocprobe>(build); }},
      {kFontProgID, [] { return std::make_shared<TFont>(); }},
      {kMediaBoxProgID, [] { return std::make_shared<TBox>(true); }},
      {kCropBoxProgID, [] { return std::make_shared<TBox>(false); }},
      {kPageProgID, [] { return std::make_shared<TPage>(); }},
  };
}

}  // namespace probe

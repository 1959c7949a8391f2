/*
 * Reads and writes the list of input folders and the XML settings file that goes with each of
 * them. Field tables pair attribute names with record members, and ReadFields and WriteFields walk
 * them, so both directions share one description; the element readers add the defaults and choose
 * tables by kind. ReadFolderConfig and WriteFolderConfig move a whole JobOptions through those
 * element functions. UpdateInputFolderList merges the list in memory with the file on disk, writes
 * the result and then brings the memory in line, all under one lock.
 */
#include "converter/config/FolderConfig.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <sstream>

#include "converter/config/detail/FieldTables.h"
#include "converter/config/JobFields.h"
#include "converter/config/JobTicket.h"
#include "converter/config/OutputFormat.h"
#include "converter/config/ProgramSettings.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/escape.h"
#include "platform/text.h"

namespace config {

namespace txt = platform::text;
using fields::Field;
using fields::Form;

namespace {

// 16u << 20 is 16777216 bytes, or 16 MiB; LoadXmlDocument passes it on as the size limit for
// reading.
constexpr size_t kMaxConfigFileSize = 16u << 20;
// Keeping the declaration as a node matters on saving: SaveXmlDocument turns off the default one
// that pugixml would add, so the parsed declaration is what gets written.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_declaration;

// XML 1.0 cannot carry control characters other than tab, CR and LF, nor
// broken UTF-8; a value holding them would make the whole file unreadable.
std::string XmlSafe(std::string_view value) {
  std::string s = txt::SanitizeUtf8(value);
  // The cast is needed where char is signed: bytes of 0x80 and above would be negative there,
  // count as less than 0x20, and all non-ASCII text would be erased.
  std::erase_if(s, [](char c) { return uint8_t(c) < 0x20 && c != '\t' && c != '\r' && c != '\n'; });
  return s;
}

void SetAttr(pugi::xml_node& element, std::string_view name, std::string_view value) {
  // pugixml escapes the value once more on output, so text that went through XmlEscape is escaped
  // twice in the file; the parser undoes one layer and XmlUnescape the other. The name is copied
  // because a string_view need not end in the zero that pugixml expects.
  element.append_attribute(std::string(name).c_str()).set_value(XmlSafe(value).c_str());
}

std::optional<bool> ParseXmlBool(std::string_view text) {
  if (txt::SameText(text, "True")) return true;
  if (txt::SameText(text, "False")) return false;
  // Any number but 0 is true, so "2" reads as true. Text such as "yes" gives nullopt, which lets
  // ReadFields and GetXmlAttrBool fall back to their default.
  if (auto n = txt::TryStrToInt(txt::Trim(text))) return *n != 0;
  return std::nullopt;
}

const char* AttrValue(const pugi::xml_node& element, std::string_view name) {
  const pugi::xml_attribute a = element.attribute(std::string(name).c_str());
  // Null means that the attribute is absent, an empty string that it is there without text. Text
  // fields rely on the difference, as only absence calls for the default. The pointer belongs to
  // the document and must not outlive it.
  return a ? a.value() : nullptr;
}

// ---- generic readers and writers over field tables ----------------------------

template <class R>
void WriteFields(pugi::xml_node& element, const R& rec, const std::vector<Field<R>>& table) {
  // Attributes are appended in table order without a look for one of the same name, so a second
  // pass over the same element would leave duplicates.
  for (const Field<R>& f : table) {
    switch (f.form) {
      case Form::TextEsc: SetAttr(element, f.name, XmlEscape(fields::TextOf(f, rec))); break;
      case Form::TextTrim: SetAttr(element, f.name, txt::Trim(fields::TextOf(f, rec))); break;
      // Scrambled first and escaped second; ReadFields undoes the two in the opposite order.
      case Form::ScrambledEsc: SetAttr(element, f.name, XmlEscape(ScramblePassword(fields::TextOf(f, rec)))); break;
      case Form::Bool: SetAttr(element, f.name, fields::IntOf(f, rec) != 0 ? "True" : "False"); break;
      case Form::Int:
      case Form::Int64: SetAttr(element, f.name, txt::IntToStr(fields::IntOf(f, rec))); break;
      case Form::Number: SetAttr(element, f.name, txt::FloatToStr(fields::FloatOf(f, rec))); break;
      default: SetAttr(element, f.name, fields::TextOf(f, rec)); break;
    }
  }
}

// Each field from its attribute, or from `defaults` when the attribute is
// missing or unreadable.
template <class R>
void ReadFields(const pugi::xml_node& element, R& rec, const R& defaults, const std::vector<Field<R>>& table) {
  R& def = const_cast<R&>(defaults);
  for (const Field<R>& f : table) {
    const char* value = AttrValue(element, f.name);
    switch (f.form) {
      case Form::Text:
      case Form::TextEsc:
      case Form::TextTrim:
        fields::SetText(f, rec, value ? XmlUnescape(value) : fields::TextOf(f, def));
        break;
      case Form::ScrambledEsc:
        fields::SetText(f, rec, value ? UnscramblePassword(XmlUnescape(value)) : fields::TextOf(f, def));
        break;
      case Form::Bool: {
        const auto b = value ? ParseXmlBool(value) : std::nullopt;
        fields::SetInt(f, rec, b ? int64_t(*b) : fields::IntOf(f, def));
        break;
      }
      case Form::Int: {
        auto n = value ? txt::TryStrToInt(txt::Trim(value)) : std::nullopt;
        // Int fields are held to 32 bits: 2147483648 is one past INT32_MAX, so it counts as
        // unreadable and gives the default, not a wrapped number.
        if (n && (*n < INT32_MIN || *n > INT32_MAX)) n.reset();
        fields::SetInt(f, rec, n ? *n : fields::IntOf(f, def));
        break;
      }
      case Form::Int64: {
        const auto n = value ? txt::TryStrToInt(txt::Trim(value)) : std::nullopt;
        fields::SetInt(f, rec, n ? *n : fields::IntOf(f, def));
        break;
      }
      case Form::Number: {
        const auto n = value ? txt::TryStrToFloat(txt::Trim(value)) : std::nullopt;
        fields::SetFloat(f, rec, n ? *n : fields::FloatOf(f, def));
        break;
      }
      // A form without a case above leaves the member as the caller passed it.
      default: break;
    }
  }
}

// ---- the "CONFIG" element -----------------------------------------------------------

// In the order of the attributes' positions.
const std::vector<Field<JobOptions>>& ConfigAttributes() {
  // Built once, on first use, from the job field rows; a row without a folder key has no attribute
  // in this element.
  static const std::vector<Field<JobOptions>> table = [] {
    std::vector<const jobfields::JobField*> stored;
    for (const jobfields::JobField& f : jobfields::JobFields())
      if (!f.folder.key.empty()) stored.push_back(&f);
    // The sort fixes the order of the attributes in written files; reading goes by name and does
    // not depend on it. It is not a stable sort, so rows sharing a position would have no
    // guaranteed order between them.
    std::ranges::sort(stored, {}, [](const jobfields::JobField* f) { return f->folder.position; });
    std::vector<Field<JobOptions>> attributes;
    for (const jobfields::JobField* f : stored) attributes.push_back(jobfields::FolderField(*f));
    return attributes;
  }();
  return table;
}

// What a "CONFIG" element without attributes gives: the rows' constants,
// read as the file would give them, and the defaults that are not constants.
JobOptions ConfigReadDefaults() {
  // Runs once. The constants are set as attributes on an element in memory and read back with
  // ReadFields, so they go through the same parsing and range checks as values in a file. Rows
  // without a constant get what a fresh JobOptions holds.
  static const JobOptions constants = [] {
    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("CONFIG");
    for (const jobfields::JobField& f : jobfields::JobFields())
      if (!f.folder.missing.empty()) SetAttr(element, f.folder.key, f.folder.missing);
    JobOptions d;
    ReadFields(element, d, JobOptions{}, ConfigAttributes());
    return d;
  }();
  // The static part is copied and completed on each call, so the printer name is the one in force
  // now and not the one at the first call.
  JobOptions d = constants;
  d.JobType = OutputFormat::PDF;
  d.UsePrinter = PrinterNames()->ConverterPrinterName;
  return d;
}

// ---- "SIGNATURE" ---------------------------------------------------------------------

#define S(name, form, expr) TESSA_FIELD(metka, name, form, expr)

// The attribute names are the file format and differ from the members: data1 to data3 carry
// Test1Offset, Test1Count and Test1Pattern. After a renaming, ReadFields would not find the
// attribute in existing files and would use the default.
const std::vector<Field<metka>>& AssociationAttributes() {
  static const std::vector<Field<metka>> table{
      S("docType", TextEsc, docType),     S("parserID", TextEsc, parserID),   S("data1", Int, Test1Offset),
      S("data2", Int, Test1Count),        S("data3", TextEsc, Test1Pattern),  S("data4", Int, Test2Offset),
      S("data5", Int, Test2Count),        S("data6", TextEsc, Test2Pattern),  S("data7", Int, Test1Kind),
      S("data8", Int, Test2Kind),         S("data9", TextEsc, Extra)};
  return table;
}

#undef S

// ---- "PARSER" ----------------------------------------------------------------------------

#define P(name, form, expr) TESSA_FIELD(TParserInfo, name, form, expr)

// The attributes that do not depend on the parser's kind. This table is read before the option
// table, because id decides which option table applies.
const std::vector<Field<TParserInfo>>& ParserCommonAttributes() {
  static const std::vector<Field<TParserInfo>> table{
      P("id", Text, ParserID),          P("enabled", Bool, enabled),        P("description", TextEsc, description),
      P("threads", Int, threads),       P("timeout", Int, ParserTimeout),   P("staticprinter", Bool, UseStaticPrinterPool),
      P("data", TextEsc, data)};
  return table;
}

#undef P

// The option attributes of a kind, in their places (a kind without options
// has none); only a kind's own text, as written, names it.
const std::vector<Field<TParserInfo>>* ParserOptionAttributes(ParserKind kind) {
  // One table per kind, built once and indexed by the kind's number, so the kinds have to run from
  // 0 to kParserKindCount - 1. An option whose place is 0 or less is not stored.
  static const auto kAttributes = [] {
    std::array<std::vector<Field<TParserInfo>>, kParserKindCount> tables;
    for (const ParserKindRecord& r : ParserKindRecords()) {
      std::vector<const ParserOption*> stored;
      for (const ParserOption& o : ParserOptionsOf(r.kind))
        if (o.place > 0) stored.push_back(&o);
      std::ranges::sort(stored, {}, &ParserOption::place);
      for (const ParserOption* o : stored) tables[size_t(r.kind)].push_back(o->FolderField());
    }
    return tables;
  }();
  // A kind without options is answered before the array is indexed. Callers take null to mean that
  // nothing follows the common attributes.
  return ParserOptionsOf(kind).empty() ? nullptr : &kAttributes[size_t(kind)];
}

// ---- "ADDIN" ------------------------------------------------------------------------------

#define A(name, form, expr) TESSA_FIELD(TAddinInfo, name, form, expr)

// The members lie inside the nested CompressSettings, so ReadAddinElement supplies the defaults as
// a whole TAddinInfo with that part filled in.
const std::vector<Field<TAddinInfo>>& CompressAttributes() {
  static const std::vector<Field<TAddinInfo>> table{
      A("presets", Int, CompressSettings.presets),  A("COS", Bool, CompressSettings.COS),
      A("CLEV", Int, CompressSettings.CLEV),        A("CI", Int, CompressSettings.CI),
      A("CQ", Int, CompressSettings.CQ),            A("GI", Int, CompressSettings.GI),
      A("GQ", Int, CompressSettings.GQ),            A("MI", Int, CompressSettings.MI),
      A("MQ", Int, CompressSettings.MQ),            A("removeBook", Bool, CompressSettings.removeBookmarks),
      A("removeAnnot", Bool, CompressSettings.removeAnnotations),
      A("removeForms", Bool, CompressSettings.removeAcroForms),
      A("removeLayers", Bool, CompressSettings.removeLayers),
      A("removeLabels", Bool, CompressSettings.removePageLabels),
      A("removeThreads", Bool, CompressSettings.removeArticleThreads)};
  return table;
}

// Up to the signature's name; an invisible signature stores nothing more.
const std::vector<Field<TAddinInfo>>& SignHeadAttributes() {
  // SignatureName belongs to this table because ReadSignTail looks at it to decide whether the
  // second table is read at all; this one therefore has to be read first.
  static const std::vector<Field<TAddinInfo>> table{
      A("FindBySubject", TextEsc, SignSettings.SignParams.CertificateSubject),
      A("CertName", TextEsc, SignSettings.CertName),
      A("Reason", TextEsc, SignSettings.SignParams.Reason),
      A("Location", TextEsc, SignSettings.SignParams.Location),
      A("ContactInfo", TextEsc, SignSettings.SignParams.ContactInfo),
      A("AppearanceText", TextEsc, SignSettings.AppearanceText),
      A("CertifySignature", Bool, SignSettings.SignParams.CertifySignature),
      A("CertifyingPermissions", Int, SignSettings.SignParams.CertifyPermissions),
      A("TimeStampSignature", Bool, SignSettings.SignParams.TimeStampSignature),
      A("TimeStampServerURL", TextEsc, SignSettings.SignParams.TimeStampServerURL),
      A("TimeStampServerUser", TextEsc, SignSettings.SignParams.TimeStampServerUser),
      A("TimeStampServerPassword", ScrambledEsc, SignSettings.SignParams.TimeStampServerPassword),
      A("SignatureName", TextEsc, SignSettings.SignParams.SignatureName)};
  return table;
}

// Shared by ADDIN elements and named appearances, for reading as well as writing, so a field added
// here shows up in both. Its fallback value comes from SignReadDefaults.
const std::vector<Field<TAddinInfo>>& SignTailAttributes() {
  static const std::vector<Field<TAddinInfo>> table{
      A("PlaceOnPage", Int, SignSettings.SignParams.PlaceOnPage),
      A("Units", Int, SignSettings.SignParams.Units),
      A("X", Number, SignSettings.SignParams.X),
      A("Y", Number, SignSettings.SignParams.Y),
      A("Width", Number, SignSettings.SignParams.Width),
      A("Height", Number, SignSettings.SignParams.Height),
      A("ShowPicture", Bool, SignSettings.SignParams.ShowPicture),
      A("Picture", TextEsc, SignSettings.SignParams.Picture),
      A("PictureAlign", Int, SignSettings.SignParams.PictureAlign),
      A("PictureScaleKeepRatio", Bool, SignSettings.SignParams.PictureScaleKeepRatio),
      A("ShowText", Bool, SignSettings.SignParams.ShowText),
      A("TextColor", Int, SignSettings.SignParams.TextColor),
      A("ViewType", Int, SignSettings.SignParams.ViewType),
      A("TextAlign", Int, SignSettings.SignParams.TextAlign),
      A("ShowSignerName", Bool, SignSettings.SignParams.ShowSignerName),
      A("SignerNameAlign", Int, SignSettings.SignParams.SignerNameAlign),
      A("ShowName", Bool, SignSettings.SignParams.ShowName),
      A("ShowLabels", Bool, SignSettings.SignParams.ShowLabels),
      A("ShowLocation", Bool, SignSettings.SignParams.ShowLocation),
      A("ShowReason", Bool, SignSettings.SignParams.ShowReason),
      A("ShowDate", Bool, SignSettings.SignParams.ShowDate),
      A("ShowDistinguishedName", Bool, SignSettings.SignParams.ShowDistinguishedName)};
  return table;
}

// A named appearance of the appearances file starts with its name.
const std::vector<Field<TAddinInfo>>& AppearanceHeadAttributes() {
  // The appearance's own name travels in AppearanceText, the same member that an ADDIN element
  // stores as its AppearanceText attribute.
  static const std::vector<Field<TAddinInfo>> table{
      A("name", TextEsc, SignSettings.AppearanceText),
      A("SignatureName", TextEsc, SignSettings.SignParams.SignatureName)};
  return table;
}

#undef A

TAddinInfo SignReadDefaults() {
  TAddinInfo d;
  TSIGNparams& p = d.SignSettings.SignParams;
  // An element without a SignatureName reads as invisible, and ReadSignTail then ignores the
  // defaults below. They serve a visible signature that lacks some of its attributes.
  p.SignatureName = "invisible";
  p.PlaceOnPage = 1;
  p.Width = 288;
  p.Height = 76;
  p.Units = 1;
  p.Picture = ProgramPaths()->Path + "modules/DigSignDef.bmp";
  p.PictureScaleKeepRatio = true;
  // A visible signature that leaves these flags out shows all the parts they stand for; an
  // attribute has to turn one off.
  p.ShowText = p.ShowPicture = p.ShowSignerName = p.ShowName = p.ShowLocation = p.ShowReason = p.ShowDate =
      p.ShowDistinguishedName = p.ShowLabels = true;
  return d;
}

// An invisible signature shows neither text nor picture, and its stored
// entry ends at the signature's name.
void ReadSignTail(const pugi::xml_node& element, TAddinInfo& addin, const TAddinInfo& defaults) {
  TSIGNparams& p = addin.SignSettings.SignParams;
  // Needs the signature's name to be read already. The comparison is in lower case, so "Invisible"
  // counts too. Apart from the two flags, the tail members keep what the caller had in them.
  if (txt::LowerCase(p.SignatureName) == "invisible") {
    p.ShowText = false;
    p.ShowPicture = false;
    return;
  }
  ReadFields(element, addin, defaults, SignTailAttributes());
}

// ---- documents ------------------------------------------------------------------------------

bool LoadDocument(pugi::xml_document& doc, std::string_view text) {
  // load_buffer parses a copy of its own, so the text need not outlive the call and callers can
  // pass a temporary skeleton string.
  return bool(doc.load_buffer(text.data(), text.size(), kParseFlags, pugi::encoding_utf8));
}

// The first element of that exact name anywhere in the document.
pugi::xml_node FirstElement(const pugi::xml_document& doc, const char* name) {
  // The search goes depth first and gives an empty node when nothing matches. pugixml lets callers
  // walk or append to an empty node without effect, so an absent section looks like one without
  // children.
  return doc.find_node([name](const pugi::xml_node& n) {
    return n.type() == pugi::node_element && std::string_view(n.name()) == name;
  });
}

bool IsElement(const pugi::xml_node& n, std::string_view name) {
  // Unlike FirstElement this ignores letter case, so an element written as "config" is taken for
  // "CONFIG".
  return n.type() == pugi::node_element && txt::SameText(n.name(), name);
}

std::string XmlSkeletonText(std::string_view root) {
  // The line break between the tags is whitespace that the parser drops, so the root comes back
  // without children. The name goes in unescaped and has to be a valid element name.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + std::string(root) + ">\r\n</" + std::string(root) +
         ">\r\n";
}

bool SameFolder(std::string_view a, std::string_view b) {
  // "/in" and "/in/" count as the same folder. This is needed because ReadFolderConfigElement adds
  // the slash to a job's folders, while an entry of the folder list keeps its name as written.
  return platform::fs::ExcludeTrailingSlash(a) == platform::fs::ExcludeTrailingSlash(b);
}

// Reads the children of a section element into a list, the list emptied
// first when the section has any child at all.
template <class T, class ReadOne>
void ReadList(const pugi::xml_document& doc, const char* section, const char* element, std::vector<T>& list,
              ReadOne readOne) {
  const pugi::xml_node parent = FirstElement(doc, section);
  // An absent or empty section keeps the list that the caller passed in, so any defaults in it
  // survive.
  if (!parent || !parent.first_child()) return;
  list.clear();
  for (const pugi::xml_node& child : parent.children()) {
    if (!IsElement(child, element)) continue;
    // The entry joins the list first and is filled in place, so the entries keep the order of the
    // document.
    list.emplace_back();
    readOne(child, list.back());
  }
}

}  // namespace

// ---- value forms ------------------------------------------------------------------------------

std::string XmlEscape(std::string_view text) {
  std::string s(text);
  // XML cannot carry a zero byte, not even in escaped form.
  std::erase(s, '\0');
  return platform::escape::EscapeMarkup(s, platform::escape::kXmlAll);
}

std::string XmlUnescape(std::string_view text) {
  std::string s(text);
  s = txt::ReplaceAll(s, "&quot;", "\"");
  s = txt::ReplaceAll(s, "&lt;", "<");
  s = txt::ReplaceAll(s, "&gt;", ">");
  s = txt::ReplaceAll(s, "&apos;", "'");
  // The ampersand goes last. "&amp;lt;" stands for the text "&lt;"; with this step first, it would
  // become "&lt;" too early and the step for that entity would then turn it into "<".
  s = txt::ReplaceAll(s, "&amp;", "&");
  return s;
}

std::string GetXmlAttrString(const pugi::xml_node& element, std::string_view name, std::string_view def) {
  const char* v = AttrValue(element, name);
  return v ? XmlUnescape(v) : std::string(def);
}

bool GetXmlAttrBool(const pugi::xml_node& element, std::string_view name, bool def) {
  const char* v = AttrValue(element, name);
  return v ? ParseXmlBool(v).value_or(def) : def;
}

// ---- files --------------------------------------------------------------------------------------

void LoadXmlDocument(pugi::xml_document& doc, const std::string& fileName) {
  std::string error;
  const auto bytes = platform::fs::ReadFile(fileName, kMaxConfigFileSize, &error);
  // Reading and parsing failures end in the same exception type, so a caller such as
  // LoadInputFolderList needs one handler for both.
  if (!bytes) throw EFolderConfigError("Unable to read " + fileName + ": " + error);
  const pugi::xml_parse_result r =
      doc.load_buffer(bytes->data(), bytes->size(), kParseFlags, pugi::encoding_utf8);
  if (!r) throw EFolderConfigError("Unable to parse " + fileName + ": " + r.description());
}

bool WriteXmlSkeleton(std::string_view rootName, const std::string& fileName) {
  return platform::fs::WriteFileAtomic(fileName, XmlSkeletonText(rootName));
}

std::string EmptyConfigText() {
  // WriteFolderConfig and ReadFolderConfig look these four sections up by exact name. A name
  // changed here alone would give them an empty node, and entries appended to that would be lost
  // without an error.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><configs>\r\n"
         " <folderConfiguration></folderConfiguration>\r\n"
         " <fileAssociations></fileAssociations>\r\n"
         " <docParsers></docParsers>\r\n"
         " <VarnelPDF></VarnelPDF>\r\n"
         "</configs>";
}

bool SaveXmlDocument(const pugi::xml_document* document, const std::string& fileName, bool secret,
                     std::string* error) {
  // No document means nothing to save: the file is not touched and the call counts as a success.
  if (!document) return true;
  std::ostringstream out;
  document->save(out, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
  platform::fs::WriteOptions options;
  options.secret = secret;
  return platform::fs::WriteFileAtomic(fileName, out.str(), options, error);
}

// ---- folder list ------------------------------------------------------------------------------------

bool IsValidFolderID(std::string_view id) {
  // The ID becomes part of a file name, so separators, ".." and a zero byte, which would cut the
  // path short, are refused along with empty text. A single dot passes: "A.B" is valid and "A..B"
  // is not.
  return !id.empty() && id.find('/') == std::string_view::npos && id.find('\\') == std::string_view::npos &&
         id.find("..") == std::string_view::npos && id.find('\0') == std::string_view::npos;
}

std::string FolderConfigFileName(std::string_view id) {
  // An invalid ID gives an empty name, which SaveFolderConfigByID tests for. Otherwise the ID is
  // put in upper case, so "ab1" and "AB1" both lead to configs/AB1.cfg even where file names are
  // case-sensitive.
  if (!IsValidFolderID(id)) return {};
  return ProgramPaths()->Path + "configs/" + txt::UpperCase(id) + ".cfg";
}

std::string InputFolderListFileName() { return ProgramPaths()->Path + "configs/inputFolders.cfg"; }

namespace {

// UpdateInputFolderList needs these three apart: a missing file is written anew, one that was read
// can be merged, and an unreadable one is left alone.
enum class ListFile { kRead, kMissing, kUnreadable };

// The folder list's entries; why it could not be read when it is there.
ListFile LoadInputFolderList(inFoldersIDA& list, std::string* why) {
  // Emptied before the first return, so the caller never keeps old entries after a missing or
  // unreadable file.
  list.clear();
  if (!platform::fs::FileExists(InputFolderListFileName())) return ListFile::kMissing;
  pugi::xml_document doc;
  try {
    LoadXmlDocument(doc, InputFolderListFileName());
  } catch (const EFolderConfigError& e) {
    if (why) *why = e.what();
    return ListFile::kUnreadable;
  }
  const pugi::xml_node root = FirstElement(doc, "inputFolders");
  for (const pugi::xml_node& child : root.children()) {
    if (!IsElement(child, "FOLDER")) continue;
    const char* name = AttrValue(child, "Name");
    const char* id = AttrValue(child, "ID");
    // An entry needs both attributes; one that lacks either is passed over without a message.
    if (!name || !id) continue;
    inFolderID entry{XmlUnescape(name), txt::UpperCase(XmlUnescape(id))};
    if (!IsValidFolderID(entry.ID)) {
      platform::log::Error("Error: invalid configuration ID \"" + entry.ID + "\" of the input folder " + entry.Name +
                           " is ignored");
      continue;
    }
    list.push_back(std::move(entry));
  }
  return ListFile::kRead;
}

// The same folder under the same file (IDs are file names: any letter case).
bool SameEntry(const inFolderID& a, const inFolderID& b) { return a.Name == b.Name && txt::SameText(a.ID, b.ID); }
// Name and ID both have to match, so a folder given another ID counts as one entry removed and
// another one added.
bool Holds(const inFoldersIDA& list, const inFolderID& entry) {
  return std::any_of(list.begin(), list.end(), [&](const inFolderID& e) { return SameEntry(e, entry); });
}

// The list to write: the caller's, less what was removed from the file by
// hand since it was known, plus what was added there by hand.
inFoldersIDA MergedWithFile(inFoldersIDA wanted, const inFoldersIDA& onDisk, const inFoldersIDA& known) {
  // With known {A, B}, the file {A, C} and wanted {A, B, D}, B goes because it left the file, D
  // stays because the file never had it, and C is added below: {A, D, C}. An entry that is known
  // and still in the file but no longer wanted was removed in the program, so it is not brought
  // back.
  std::erase_if(wanted, [&](const inFolderID& e) { return Holds(known, e) && !Holds(onDisk, e); });
  for (const inFolderID& e : onDisk)
    if (!Holds(known, e) && !Holds(wanted, e)) wanted.push_back(e);
  return wanted;
}

// One save of the list at a time in this process: each reads what the
// last one wrote.
std::mutex gListSaveLock;

}  // namespace

// A missing file and an unreadable one both leave the list empty here; the status that tells them
// apart is dropped.
void ReadInputFolderList(inFoldersIDA& list) { LoadInputFolderList(list, nullptr); }

bool UpdateInputFolderList(std::string* why) {
  const std::string fileName = InputFolderListFileName();
  // Held to the end of the function, past the update of the list in memory. The snapshot on the
  // next line is taken under the lock, so it includes what the previous save stored.
  std::lock_guard<std::mutex> lock(gListSaveLock);
  const auto current = FolderList();
  inFoldersIDA wanted = current->InputFolders;
  // The file may have been edited by hand since the list was read: what
  // was added there stays (and joins the list), what was removed there
  // stays removed. A file that cannot be read is not overwritten.
  inFoldersIDA onDisk;
  std::string unreadable;
  const ListFile file = LoadInputFolderList(onDisk, &unreadable);
  if (file == ListFile::kUnreadable) {
    const std::string reason = "the file " + fileName + " changed on disk and cannot be read (" + unreadable + ")";
    platform::log::Error("Error: the folder list is not saved: " + reason);
    if (why) *why = reason;
    return false;
  }
  // Merging needs both a file that was read and the entries last known to be in it. Without the
  // latter, a hand-made addition could not be told from a folder removed in the program. For a
  // missing file, merging would drop each known entry as if it had been deleted by hand.
  if (file == ListFile::kRead && current->InputFoldersOnDisk)
    wanted = MergedWithFile(std::move(wanted), onDisk, *current->InputFoldersOnDisk);
  pugi::xml_document doc;
  LoadDocument(doc, XmlSkeletonText("inputFolders"));
  pugi::xml_node root = FirstElement(doc, "inputFolders");
  inFoldersIDA written;
  for (const inFolderID& entry : wanted) {
    // A refused entry is left out of the file but stays in wanted, so the update further down does
    // not take it for a removed folder.
    if (!IsValidFolderID(entry.ID)) {
      platform::log::Error("Error: invalid configuration ID \"" + entry.ID + "\" of the input folder " + entry.Name +
                           " is not saved");
      continue;
    }
    pugi::xml_node e = root.append_child("FOLDER");
    SetAttr(e, "Name", XmlEscape(entry.Name));
    SetAttr(e, "ID", XmlEscape(entry.ID));
    // Collects just what goes into the file, in file order, as the record that the next save
    // compares against.
    written.push_back(entry);
  }
  std::string error;
  // Returns before the list in memory is changed, so after a failed write it still holds what it
  // held before.
  if (!SaveXmlDocument(&doc, fileName, false, &error)) {
    platform::log::Error("Error: unable to save the folder list: " + error);
    if (why) *why = "the file " + fileName + " could not be written (" + error + ")";
    return false;
  }
  // The list in memory follows the file: a folder added there by hand
  // shows with its settings (when its file reads), one removed there goes.
  UpdateFolderList([&](FolderListRec& list) {
    // The entries come from the snapshot, so a folder that joined the list after it was taken is
    // not mistaken for one removed from the file.
    for (const inFolderID& e : current->InputFolders) {
      if (Holds(wanted, e)) continue;
      std::erase_if(list.InputFolders, [&](const inFolderID& f) { return SameEntry(f, e); });
      std::erase_if(list.FolderSettings, [&](const JobOptions& f) { return f.InputFolder == e.Name; });
    }
    for (const inFolderID& e : wanted) {
      // What is left after this test came from the file by hand. An entry of the snapshot that has
      // since left the list in memory is not brought back here.
      if (Holds(current->InputFolders, e) || Holds(list.InputFolders, e)) continue;
      // Each listed folder has its settings beside it, in the same order:
      // one whose folder file does not read stays out of the list in memory,
      // as at the start, and is named.
      JobOptions job = *DefaultJobOptions();
      try {
        ReadFolderConfig(FolderConfigFileName(e.ID), job);
      } catch (const EFolderConfigError& error) {
        platform::log::Error("Error: " + std::string(error.what()) + " | " + e.Name);
        continue;
      }
      list.InputFolders.push_back(e);
      list.FolderSettings.push_back(std::move(job));
    }
    // Becomes the known list of the next save, which finds edits made by hand as differences
    // between the file and these entries.
    list.InputFoldersOnDisk = written;
  });
  return true;
}

// ---- element readers and writers ------------------------------------------------------------------------

void ReadFolderConfigElement(const pugi::xml_node& element, JobOptions& job) {
  // A stored field takes the file's value or the read default, whatever the job held before; its
  // old value is not used as a fallback.
  ReadFields(element, job, ConfigReadDefaults(), ConfigAttributes());
  // An empty folder stays empty, since a slash added to it would turn a folder that is not set
  // into the root directory.
  for (std::string* folder : {&job.InputFolder, &job.OutputFolder, &job.ErrorFolder, &job.OrigFolder})
    if (!folder->empty()) *folder = platform::fs::IncludeTrailingSlash(*folder);
}

void WriteFolderConfigElement(pugi::xml_node& element, const JobOptions& job) {
  WriteFields(element, job, ConfigAttributes());
}

void ReadAssociationElement(const pugi::xml_node& element, metka& rule) {
  ReadFields(element, rule, metka{}, AssociationAttributes());
  // Has to follow ReadFields, as it is given the rule with the values just read.
  UpdateStoredAssociation(rule);
}

void WriteAssociationElement(pugi::xml_node& element, const metka& rule) {
  WriteFields(element, rule, AssociationAttributes());
}

void ReadParserElement(const pugi::xml_node& element, TParserInfo& info) {
  TParserInfo common;
  // Fallbacks for the common attributes, the same whatever the kind: a parser that lacks them is
  // enabled, with 1 thread and a timeout of 360.
  common.enabled = true;
  common.threads = 1;
  common.ParserTimeout = 360;
  common.UseStaticPrinterPool = true;
  ReadFields(element, info, common, ParserCommonAttributes());
  // The ID was set by the read just above; asking for the kind any earlier would use whatever ID
  // the caller's record came with. The defaults of the options depend on that ID too.
  if (const auto* options = ParserOptionAttributes(info.ParserID.Kind())) {
    TParserInfo defaults;
    GetDefaultParserInfo(info.ParserID, defaults);
    ReadFields(element, info, defaults, *options);
  }
}

void WriteParserElement(pugi::xml_node& element, const TParserInfo& info) {
  WriteFields(element, info, ParserCommonAttributes());
  if (const auto* options = ParserOptionAttributes(info.ParserID.Kind())) WriteFields(element, info, *options);
}

void ReadAddinElement(const pugi::xml_node& element, TAddinInfo& addin) {
  addin.enabled = GetXmlAttrBool(element, "enabled", false);
  // Kept in lower case, so the spelling in the file does not matter to the comparisons below. An
  // unknown or missing type leaves just enabled and type set.
  addin.type = txt::LowerCase(GetXmlAttrString(element, "type", ""));
  if (addin.type == kAddinCompress) {
    TAddinInfo defaults;
    SetDefaultCompressSettings(defaults.CompressSettings);
    ReadFields(element, addin, defaults, CompressAttributes());
  } else if (addin.type == kAddinSign) {
    const TAddinInfo defaults = SignReadDefaults();
    ReadFields(element, addin, defaults, SignHeadAttributes());
    ReadSignTail(element, addin, defaults);
  }
}

void ReadAppearanceElement(const pugi::xml_node& element, TSignSettings& settings) {
  TAddinInfo addin;
  // The tables address a TAddinInfo, so the settings are wrapped in one for the reading. Starting
  // from the caller's settings keeps the members outside these two tables, such as the certificate
  // subject and the time stamp server.
  addin.SignSettings = settings;
  const TAddinInfo defaults = SignReadDefaults();
  ReadFields(element, addin, defaults, AppearanceHeadAttributes());
  ReadSignTail(element, addin, defaults);
  settings = std::move(addin.SignSettings);
}

void WriteAppearanceElement(pugi::xml_node& element, const TSignSettings& settings) {
  TAddinInfo addin;
  addin.SignSettings = settings;
  // Only the members in the two tables reach the element, so the time stamp server's user and
  // password are not written with an appearance.
  WriteFields(element, addin, AppearanceHeadAttributes());
  WriteFields(element, addin, SignTailAttributes());
}

void WriteAddinElement(pugi::xml_node& element, const TAddinInfo& addin) {
  SetAttr(element, "enabled", addin.enabled ? "True" : "False");
  SetAttr(element, "type", addin.type);
  // The type is written as it stands but compared in lower case, since an add-in set up in memory
  // need not have come through ReadAddinElement.
  const std::string type = txt::LowerCase(addin.type);
  if (type == kAddinCompress) {
    WriteFields(element, addin, CompressAttributes());
  } else if (type == kAddinSign) {
    WriteFields(element, addin, SignHeadAttributes());
    WriteFields(element, addin, SignTailAttributes());
  }
}

// ---- folder files ----------------------------------------------------------------------------------------

void ReadFolderConfig(const std::string& fileName, JobOptions& job) {
  pugi::xml_document doc;
  // Throws before the job is touched, so an unreadable file leaves the caller's settings as they
  // were.
  LoadXmlDocument(doc, fileName);
  if (const pugi::xml_node section = FirstElement(doc, "folderConfiguration")) {
    for (const pugi::xml_node& child : section.children()) {
      if (!IsElement(child, "CONFIG")) continue;
      ReadFolderConfigElement(child, job);
      // Only the first CONFIG element counts. Without one the job keeps the option values it came
      // with, and the three lists are still read.
      break;
    }
  }
  ReadList(doc, "fileAssociations", "SIGNATURE", job.ametki, ReadAssociationElement);
  ReadList(doc, "docParsers", "PARSER", job.aparsers, ReadParserElement);
  ReadList(doc, "VarnelPDF", "ADDIN", job.aaddins, ReadAddinElement);
}

void WriteFolderConfig(const std::string& fileName, const JobOptions& job) {
  // Built in memory from the skeleton and replaced in one step, so that a
  // failure never leaves a bare skeleton in place of the settings.
  pugi::xml_document doc;
  // The skeleton supplies the sections that the lookups below expect, including those that stay
  // empty because their list has no entries.
  LoadDocument(doc, EmptyConfigText());
  pugi::xml_node config = FirstElement(doc, "folderConfiguration").append_child("CONFIG");
  WriteFolderConfigElement(config, job);
  pugi::xml_node associations = FirstElement(doc, "fileAssociations");
  // Entries are written in list order and ReadList appends them in document order, so the order of
  // the rules survives saving and loading.
  for (const metka& rule : job.ametki) {
    pugi::xml_node e = associations.append_child("SIGNATURE");
    WriteAssociationElement(e, rule);
  }
  pugi::xml_node parsers = FirstElement(doc, "docParsers");
  for (const TParserInfo& info : job.aparsers) {
    pugi::xml_node e = parsers.append_child("PARSER");
    WriteParserElement(e, info);
  }
  pugi::xml_node addins = FirstElement(doc, "VarnelPDF");
  for (const TAddinInfo& addin : job.aaddins) {
    pugi::xml_node e = addins.append_child("ADDIN");
    WriteAddinElement(e, addin);
  }
  std::string error;
  // Written as secret because a sign add-in can carry the password of the time stamp server.
  if (!SaveXmlDocument(&doc, fileName, /*secret=*/true, &error))
    throw EFolderConfigError("Unable to write to " + fileName + ": " + error);
}

bool SaveFolderConfigByID(const JobOptions& job) {
  bool ok = true;
  for (const inFolderID& entry : *InputFolders()) {
    // The loop does not stop at a match: when several entries name the folder, each one's file
    // gets the settings. With no match nothing is written and the result is still true.
    if (!SameFolder(entry.Name, job.InputFolder)) continue;
    const std::string fileName = FolderConfigFileName(entry.ID);
    if (fileName.empty()) {
      platform::log::Error("Error: invalid configuration ID \"" + entry.ID + "\" of the input folder " + entry.Name);
      ok = false;
      continue;
    }
    try {
      WriteFolderConfig(fileName, job);
    } catch (const EFolderConfigError& e) {
      platform::log::Error(std::string("Error: ") + e.what());
      // The failure is remembered and the loop goes on, so one file that cannot be written does
      // not keep the others from being saved.
      ok = false;
    }
  }
  return ok;
}

}  // namespace config

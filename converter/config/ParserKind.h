#pragma once
// The kinds of document a job can be: the parsers built in, the archives,
// and the marks the classifier and the kernel give files that no parser
// takes. Identifiers are texts only where they are stored or shown (folder
// files, tickets, associations, settings sections, log and queue lines);
// the code compares kinds. An identifier of no kind here is a custom
// parser's own and keeps its text.
//
// Each kind is declared once, by its record below: its text, its
// description, its section of the program settings,
// whether the installation marks it present, its box in Advanced Settings
// and its places in the lists that show kinds in an order of their own. The
// folder files, the tickets, the program settings, a new folder's parser list
// and associations, the debug dump and Advanced Settings take a kind's text
// and these properties from its record; what a kind does (its thread, its
// settings dialog, its messages, how it is shut down) stays with the code
// that does it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace config {

enum class ParserKind : uint8_t {
  Custom,  // no kind of ours: a custom parser's identifier, or none at all
  // The parsers built in, in the order of the parser table.
  PSPDF,
  ImageOCR,
  Word,
  Excel,
  PowerPoint,
  Publisher,
  HTML,
  Email,
  Snapshot,
  OpenOffice,
  WordPerfect,
  WordPro,
  Lotus123,
  DesignReview,
  MSProject,
  Visio,
  Illustrator,
  InDesign,
  CorelDraw,
  RtfTxt,
  AutoCAD,
  XPS,
  SolidWorks,
  // Archives, unpacked rather than converted.
  Zip,
  WinRAR,
  // What the classifier gives a file no parser takes.
  Unknown,
  None,
  NoFile,
  InvalidSize,
  JobTicket,
  LockFile,
  // A PDF that the renderer could not read, printed through PostScript.
  ShellPrint,
  // The part of a message file split into its own documents.
  MsgFile,
};

// The application sections of tessaline.ini, in file order; each is one
// kind's (its record names it).
enum AppKind : int {
  kAppMSWORD, kAppMSEXCEL, kAppMSPOWERPOINT, kAppMSPUBLISHER, kAppILLUSTRATOR, kAppWORDPERFECT,
  kAppVISIO, kAppWORDPRO, kAppHTML, kAppMSPROJECT, kAppDESIGNREVIEW, kAppSOLIDWORKS, kAppSNAPSHOT,
  kAppCORELDRAW, kAppINDESIGN, kAppAUTOCAD, kAppLOTUS123, kAppOPENOFFICE, kAppPSPDF, kAppPICTOREL,
  kAppXPS, kAppEMAIL, kAppZIP, kAppWINRAR, kAppKindCount
};

enum class KindRole : uint8_t {
  Mark,     // a classification, no parser
  Parser,   // a parser built in (the parser table's kinds)
  Archive,  // unpacked into documents of their own
};

// Whether the installation can serve the kind (ApplicationPresence).
enum class KindPresence : uint8_t {
  NoFlag,       // no flag: never present
  Own,          // handled by the converter itself: marked present at start
  Application,  // a driven application's: follows its "Enabled" setting
};

// The kind's section of tessaline.ini.
struct KindSection {
  AppKind app = kAppKindCount;  // kAppKindCount: none
  std::string_view name = {};   // "MSWORD"
  bool enabledKey = false;      // an "Enabled" key; the kind's presence follows it
  bool versionKey = false;      // a "Version" key
  bool enabledByDefault = false;
  int threads = 3;              // the default "Threads"
};

// The kind's box in the application list of Advanced Settings.
struct KindBox {
  std::string_view name = {};  // object name; empty: no box
  std::string_view caption = {};
  uint8_t place = 0;           // its place in the list, from 1
};

// The "static printer pool" switch of the kind's parser entries.
struct KindPool {
  bool inTicket = true;  // the kind's ticket section carries it
};

// Places count from 1; 0 keeps the kind out of that list.
struct ParserKindRecord {
  ParserKind kind = ParserKind::Custom;
  std::string_view id = {};  // the stored and shown text, upper case
  KindRole role = KindRole::Mark;
  std::string_view description = {};  // a built-in parser's text in the settings dialogs
  KindPresence presence = KindPresence::NoFlag;
  KindSection section = {};
  KindBox box = {};
  KindPool pool = {};
  // Among the entries a new folder lists when the kind is present ("PSPDF"
  // comes first and "XPS" last whatever is present).
  uint8_t newFolderPlace = 0;
  // Among the entries Advanced Settings' OK adds to every folder that lacks
  // an enabled kind.
  uint8_t addPlace = 0;
  // Among the lines of the debug dump, and the dump's name of the kind
  // (empty: its text).
  uint8_t dumpPlace = 0;
  std::string_view dumpLabel = {};

  constexpr std::string_view DumpLabel() const { return dumpLabel.empty() ? id : dumpLabel; }
};

namespace detail {
using K = ParserKind;
// In the order of the enumeration: the record of a kind sits at its number.
inline constexpr ParserKindRecord kParserKindRecords[] = {
    {.kind = K::Custom},
    {.kind = K::PSPDF, .id = "PSPDF", .role = KindRole::Parser, .description = "PostScript/EPS/PDF parser",
     .presence = KindPresence::Own, .section = {.app = kAppPSPDF, .name = "PSPDF", .threads = 4}, .pool = {.inTicket = false}, .dumpPlace = 1},
    {.kind = K::ImageOCR, .id = "IMAGE/OCR", .role = KindRole::Parser, .description = "Varnel Pictorel",
     .presence = KindPresence::Own, .section = {.app = kAppPICTOREL, .name = "PICTOREL"}, .pool = {.inTicket = false}, .newFolderPlace = 18,
     .dumpPlace = 6, .dumpLabel = "IMAGE"},
    {.kind = K::Word, .id = "WORD", .role = KindRole::Parser, .description = "Microsoft Word parser",
     .presence = KindPresence::Application,
     .section = {.app = kAppMSWORD, .name = "MSWORD", .enabledKey = true, .versionKey = true},
     .box = {"MSWord", "Microsoft Word", 1}, .newFolderPlace = 1, .addPlace = 1, .dumpPlace = 2},
    {.kind = K::Excel, .id = "EXCEL", .role = KindRole::Parser, .description = "Microsoft Excel parser",
     .presence = KindPresence::Application,
     .section = {.app = kAppMSEXCEL, .name = "MSEXCEL", .enabledKey = true, .versionKey = true},
     .box = {"MSExcel", "Microsoft Excel", 2}, .newFolderPlace = 2, .addPlace = 2, .dumpPlace = 3},
    {.kind = K::PowerPoint, .id = "POWERPOINT", .role = KindRole::Parser,
     .description = "Microsoft PowerPoint parser", .presence = KindPresence::Application,
     .section = {.app = kAppMSPOWERPOINT, .name = "MSPOWERPOINT", .enabledKey = true, .versionKey = true, .threads = 1},
     .box = {"MSPowerPoint", "Microsoft PowerPoint", 3}, .newFolderPlace = 3, .addPlace = 3, .dumpPlace = 4},
    {.kind = K::Publisher, .id = "PUBLISHER", .role = KindRole::Parser, .description = "Microsoft Publisher parser",
     .presence = KindPresence::Application,
     .section = {.app = kAppMSPUBLISHER, .name = "MSPUBLISHER", .enabledKey = true, .versionKey = true},
     .box = {"MSPublisher", "Microsoft Publisher", 7}, .newFolderPlace = 4, .addPlace = 4, .dumpPlace = 5},
    {.kind = K::HTML, .id = "HTML", .role = KindRole::Parser, .description = "HTML parser",
     .presence = KindPresence::Application, .section = {.app = kAppHTML, .name = "HTML", .enabledKey = true},
     .box = {"MSIE", "Microsoft Internet Explorer", 4}, .newFolderPlace = 7, .addPlace = 9, .dumpPlace = 12},
    {.kind = K::Email, .id = "EMAIL", .role = KindRole::Parser, .description = "MSG/EML parser",
     .presence = KindPresence::Own,
     .section = {.app = kAppEMAIL, .name = "EMAIL", .enabledKey = true, .enabledByDefault = true},
     .pool = {.inTicket = false}, .newFolderPlace = 19, .dumpPlace = 23},
    {.kind = K::Snapshot, .id = "SNAPSHOT", .role = KindRole::Parser, .description = "Microsoft Snapshot parser",
     .presence = KindPresence::Application, .section = {.app = kAppSNAPSHOT, .name = "SNAPSHOT", .enabledKey = true},
     .box = {"MSSnapshot", "Microsoft Snapshot", 8}, .newFolderPlace = 11, .addPlace = 12, .dumpPlace = 14},
    {.kind = K::OpenOffice, .id = "OPENOFFICE", .role = KindRole::Parser, .description = "OpenOffice parser",
     .presence = KindPresence::Application,
     .section = {.app = kAppOPENOFFICE, .name = "OPENOFFICE", .enabledKey = true},
     .box = {"OpenOffice", "OpenOffice", 18}, .newFolderPlace = 17, .addPlace = 19, .dumpPlace = 22},
    {.kind = K::WordPerfect, .id = "WORDPERFECT", .role = KindRole::Parser, .description = "WordPerfect parser",
     .presence = KindPresence::Application,
     .section = {.app = kAppWORDPERFECT, .name = "WORDPERFECT", .enabledKey = true},
     .box = {"Wordperfect", "Corel WordPerfect", 9}, .newFolderPlace = 6, .addPlace = 6, .dumpPlace = 9},
    {.kind = K::WordPro, .id = "WORDPRO", .role = KindRole::Parser, .description = "Lotus WordPro parser",
     .presence = KindPresence::Application, .section = {.app = kAppWORDPRO, .name = "WORDPRO", .enabledKey = true},
     .box = {"WordPro", "WordPro", 11}, .newFolderPlace = 21, .addPlace = 8, .dumpPlace = 11},
    {.kind = K::Lotus123, .id = "LOTUS123", .role = KindRole::Parser, .description = "Lotus 1-2-3 parser",
     .presence = KindPresence::Application, .section = {.app = kAppLOTUS123, .name = "LOTUS123", .enabledKey = true},
     .box = {"Lotus123", "Lotus 1-2-3", 17}, .newFolderPlace = 16, .addPlace = 18, .dumpPlace = 21},
    {.kind = K::DesignReview, .id = "DESIGNREVIEW", .role = KindRole::Parser,
     .description = "Autodesk DesignReview parser", .presence = KindPresence::Application,
     .section = {.app = kAppDESIGNREVIEW, .name = "DESIGNREVIEW", .enabledKey = true},
     .box = {"TrueView", "Autodesk Design Review", 12}, .pool = {.inTicket = false}, .newFolderPlace = 9, .addPlace = 16, .dumpPlace = 17},
    {.kind = K::MSProject, .id = "MSPROJECT", .role = KindRole::Parser, .description = "MS Project parser",
     .presence = KindPresence::Application,
     .section = {.app = kAppMSPROJECT, .name = "MSPROJECT", .enabledKey = true},
     .box = {"MSProject", "Microsoft Project", 5}, .newFolderPlace = 8, .addPlace = 10, .dumpPlace = 13},
    {.kind = K::Visio, .id = "VISIO", .role = KindRole::Parser, .description = "MS Visio parser",
     .presence = KindPresence::Application,
     .section = {.app = kAppVISIO, .name = "VISIO", .enabledKey = true, .versionKey = true},
     .box = {"MSVisio", "Microsoft Visio", 6}, .newFolderPlace = 20, .addPlace = 7, .dumpPlace = 10},
    {.kind = K::Illustrator, .id = "ILLUSTRATOR", .role = KindRole::Parser, .description = "Adobe Illustrator parser",
     .presence = KindPresence::Application,
     .section = {.app = kAppILLUSTRATOR, .name = "ILLUSTRATOR", .enabledKey = true},
     .box = {"Illustrator", "Adobe Illustrator", 15}, .pool = {.inTicket = false}, .newFolderPlace = 5, .addPlace = 5, .dumpPlace = 8},
    {.kind = K::InDesign, .id = "INDESIGN", .role = KindRole::Parser, .description = "Adobe inDesign parser",
     .presence = KindPresence::Application, .section = {.app = kAppINDESIGN, .name = "INDESIGN", .enabledKey = true},
     .box = {"inDesign", "Adobe InDesign", 14}, .pool = {.inTicket = false}, .newFolderPlace = 13, .addPlace = 14, .dumpPlace = 16},
    {.kind = K::CorelDraw, .id = "CORELDRAW", .role = KindRole::Parser, .description = "CorelDraw parser",
     .presence = KindPresence::Application,
     .section = {.app = kAppCORELDRAW, .name = "CORELDRAW", .enabledKey = true},
     .box = {"CorelDraw", "CorelDraw", 10}, .pool = {.inTicket = false}, .newFolderPlace = 12, .addPlace = 13, .dumpPlace = 15},
    {.kind = K::RtfTxt, .id = "RTFTXT", .role = KindRole::Parser, .description = "RTFTXT parser",
     .presence = KindPresence::Own, .pool = {.inTicket = false}, .newFolderPlace = 14, .addPlace = 15, .dumpPlace = 20},
    {.kind = K::AutoCAD, .id = "AUTOCAD", .role = KindRole::Parser, .description = "AutoCAD parser",
     .presence = KindPresence::Application,
     .section = {.app = kAppAUTOCAD, .name = "AUTOCAD", .enabledKey = true, .versionKey = true},
     .box = {"AutoCAD", "AutoCAD", 16}, .pool = {.inTicket = false}, .newFolderPlace = 15, .addPlace = 17, .dumpPlace = 19},
    {.kind = K::XPS, .id = "XPS", .role = KindRole::Parser, .description = "Microsoft XPS parser",
     .section = {.app = kAppXPS, .name = "XPS"}, .dumpPlace = 7},
    {.kind = K::SolidWorks, .id = "SOLIDWORKS", .role = KindRole::Parser, .description = "SolidWorks parser",
     .presence = KindPresence::Application,
     .section = {.app = kAppSOLIDWORKS, .name = "SOLIDWORKS", .enabledKey = true},
     .box = {"SolidWorks", "SolidWorks", 13}, .newFolderPlace = 10, .addPlace = 11, .dumpPlace = 18},
    {.kind = K::Zip, .id = "ZIP", .role = KindRole::Archive, .section = {.app = kAppZIP, .name = "ZIP"},
     .dumpPlace = 24},
    {.kind = K::WinRAR, .id = "WINRAR", .role = KindRole::Archive, .section = {.app = kAppWINRAR, .name = "WINRAR"},
     .dumpPlace = 25},
    {.kind = K::Unknown, .id = "UNKNOWN"},
    {.kind = K::None, .id = "NONE"},
    {.kind = K::NoFile, .id = "NOFILE"},
    {.kind = K::InvalidSize, .id = "INVALIDSIZE"},
    {.kind = K::JobTicket, .id = "JOB"},
    {.kind = K::LockFile, .id = "LOCK"},
    {.kind = K::ShellPrint, .id = "SHELLPRINT"},
    {.kind = K::MsgFile, .id = "MSGFILE"},
};

constexpr bool RecordsAtTheirNumbers() {
  for (size_t i = 0; i < std::size(kParserKindRecords); ++i)
    if (size_t(kParserKindRecords[i].kind) != i) return false;
  return true;
}
static_assert(RecordsAtTheirNumbers(), "each kind's record sits at the kind's number");
}  // namespace detail

inline constexpr size_t kParserKindCount = std::size(detail::kParserKindRecords);

// Every kind's record but Custom's, in the order of the enumeration.
constexpr std::span<const ParserKindRecord> ParserKindRecords() {
  return std::span<const ParserKindRecord>(detail::kParserKindRecords).subspan(1);
}

constexpr const ParserKindRecord& RecordOf(ParserKind kind) {
  return size_t(kind) < kParserKindCount ? detail::kParserKindRecords[size_t(kind)] : detail::kParserKindRecords[0];
}

// "PSPDF", "IMAGE/OCR" ...; empty for Custom.
constexpr std::string_view ParserKindText(ParserKind kind) { return RecordOf(kind).id; }
// The kind an identifier names, ignoring letter case; Custom for any other.
ParserKind ParserKindOf(std::string_view id);
// The same with letter case kept: the classifier hands on an association
// rule's identifier as the rule wrote it, and its marks are matched so.
ParserKind ParserKindAsWritten(std::string_view id);
// One of the parsers built in (the parser table's kinds).
constexpr bool IsBuiltInParser(ParserKind kind) { return RecordOf(kind).role == KindRole::Parser; }
constexpr bool IsArchive(ParserKind kind) { return RecordOf(kind).role == KindRole::Archive; }
// The kind's section of the program settings; kAppKindCount for none.
constexpr AppKind SectionOf(ParserKind kind) { return RecordOf(kind).section.app; }
// The record whose section the application section is.
const ParserKindRecord& RecordOfSection(AppKind app);

// The records that have a place in a list (place(record) > 0), by place.
template <class Place>
std::vector<const ParserKindRecord*> RecordsByPlace(Place place) {
  std::vector<const ParserKindRecord*> list;
  for (const ParserKindRecord& r : ParserKindRecords())
    if (place(r) > 0) list.push_back(&r);
  std::stable_sort(list.begin(), list.end(),
                   [&](const ParserKindRecord* a, const ParserKindRecord* b) { return place(*a) < place(*b); });
  return list;
}

}  // namespace config

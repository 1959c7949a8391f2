#pragma once
// The kinds of document a job can be: the parsers built in, the archives,
// and the marks the classifier and the kernel give files that no parser
// takes. Identifiers are texts only where they are stored or shown (folder
// files, tickets, associations, settings sections, log and queue lines);
// the code compares kinds. An identifier of no kind here is a custom
// parser's own and keeps its text.
//
// Each kind is declared once, by its record below: its text, its
// description, its section of the program settings, whether the
// installation marks it present, its box in Advanced Settings, its places in
// the lists that show kinds in an order of their own, its printer-pool
// switch, what lets the dispatcher start it, what its shutdown ends, its
// picture, whether its application takes one job at a time, and the texts
// of its parser's result codes. The folder files, the tickets, the program
// settings, a new folder's parser list and associations, the debug dump, the
// dispatcher, the watchdog, the application locks, the job's end, the parser
// editors and lists and Advanced Settings take these from its record; its
// thread, its detector and its settings dialog are code, and stay with the
// code that does the work (each module's RegisterParserKinds, the kernel's
// DetectInstalledParsers.cpp).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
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
  bool inTicket = true;       // the kind's ticket section carries it
  bool shown = true;          // the folder's parser editor shows it
  bool fromEntry = true;      // that editor loads the entry's switch (false: cleared)
  bool shownGlobally = true;  // the global parser editor shows it (false: cleared and hidden)
};

// What makes the dispatcher start the kind's documents.
enum class KindGate : uint8_t {
  Never,    // not dispatched
  Always,
  Toolkit,  // the image engine is present
  Xps,      // the XPS viewer is installed
  App,      // its application section's "Enabled"
};
struct KindDispatch {
  KindGate gate = KindGate::Never;
  std::string_view notEnabled = {};  // the log line's head when the gate is shut
};

// What the watchdog's shutdown of the kind ends: programs named in lists
// separated by spaces, all of them our own children. A kind with a shutdown
// drives a program of its own, which a timed-out job restarts.
struct KindShutdown {
  std::string_view logged = {};  // empty: the kind is never shut down
  std::string_view killPsapi = {};
  std::string_view killByName = {};
  bool waitAfterKill = false;
};

// A text the job's end gives a result code of the kind's parser, for the
// codes from `from` to `to`.
struct KindErrorText {
  int32_t from = 0, to = 0;
  std::string_view text = {};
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
  KindPool pool = {};
  KindDispatch dispatch = {};
  KindShutdown shutdown = {};
  // The kind's picture in the main window's pictures (0: none), and its place
  // on the parsers bar.
  uint8_t picture = 0;
  uint8_t barPlace = 0;
  // Among the detectors of the installation run and of Advanced Settings'
  // auto-detect (a kind with a place has a detector).
  uint8_t detectPlace = 0;
  uint8_t autoDetectPlace = 0;
  // Its application takes one job of the kind at a time through a step that
  // the parser says (printing, opening): a gate of the kernel's, which the
  // watchdog opens again when it ends a job of the kind.
  bool applicationLock = false;
  // The texts of its parser's result codes, looked up before the codes every
  // kind shares.
  std::span<const KindErrorText> errorTexts = {};

  constexpr bool Driven() const { return !shutdown.logged.empty(); }
  constexpr std::string_view DumpLabel() const { return dumpLabel.empty() ? id : dumpLabel; }
};

namespace detail {
using K = ParserKind;
// The texts of the parsers' result codes, one list for each kind that has
// any; its record below names it.
inline constexpr KindErrorText kWordErrorTexts[] = {
    {-1, -1, "Error while trying to create MS Word object (make sure MS Word is installed and no antivirus interferes with the conversion process)"},
    {-2, -2, "MS Word was unable to open the document (it may be password protected or corrupted)"},
    {-3, -3, "Error while trying to remove print codes from document"},
    {-4, -4, "Error while trying to repaginate document"},
    {-5, -5, "Error while trying to detect document page size/orientation"},
    {-6, -6, "Error while trying to apply \".TXT align\""},
    {-7, -7, "Error while trying to export document as PDF"},
    {-11, -8, "Error while trying to print document"},
    {-12, -12, "Error while trying to convert word smart objects"},
    {-51, -51, "Error while trying to hide document revisions"},
    {-52, -52, "Error while trying to show document revisions"},
    {259, 259, "WORD parser timeout"},
};
inline constexpr KindErrorText kExcelErrorTexts[] = {
    {-1, -1, "Error while trying to create MS Excel object (make sure MS Excel is installed and no antivirus interferes with the conversion process)"},
    {-2, -2, "MS Excel was unable to open the document (it may be password protected or corrupted)"},
    {-3, -3, "Error while trying to disable excel addins"},
    {-4, -4, "Error while trying to clear print area"},
    {-5, -5, "Error while trying to detect document page size/orientation"},
    {-7, -7, "Error while trying to export document as PDF"},
    {-11, -8, "Error while trying to print document"},
    {-12, -12, "Error while trying to convert excel smart objects"},
    {259, 259, "EXCEL parser timeout"},
};
inline constexpr KindErrorText kPowerPointErrorTexts[] = {
    {-1, -1, "Error while trying to create MS PowerPoint object (make sure MS PowerPoint is installed and no antivirus interferes with the conversion process)"},
    {-2, -2, "MS PowerPoint was unable to open the document (it may be password protected or corrupted)"},
    {-3, -3, "Error while trying to delete hidden slides"},
    {-5, -5, "Error while trying to detect document page size/orientation"},
    {-7, -7, "Error while trying to export document as PDF"},
    {-11, -8, "Error while trying to print document"},
    {-12, -12, "Error while trying to convert powerpoint smart objects"},
    {259, 259, "POWERPOINT parser timeout"},
};
inline constexpr KindErrorText kHTMLErrorTexts[] = {
    {-4, -2, "Error while trying to create MS Internet Explorer object (make sure MS Internet Explorer is installed and no antivirus interferes with the conversion process)"},
    {-22, -22, "Error while trying to create MS Internet Explorer object (make sure MS Internet Explorer is installed and no antivirus interferes with the conversion process)"},
    {-7, -5, "MS Internet Explorer was unable to load the document"},
    {-14, -8, "Error while trying to print document"},
    {259, 259, "HTML parser timeout"},
};
inline constexpr KindErrorText kPSPDFErrorTexts[] = {
    {259, 259, "PSPDF parser timeout"},
};
inline constexpr KindErrorText kDesignReviewErrorTexts[] = {
    {-2, -2, "Unable to read the drawing: DWFx sheets only"},
    {-3, -3, "No sheet of the drawing matches the sheets to convert"},
    {-4, -4, "A chosen sheet of the drawing was not printed"},
};
inline constexpr KindErrorText kPublisherErrorTexts[] = {
    {-1, -1, "Error while trying to create MS Publisher object (make sure MS Publisher is installed and no antivirus interferes with the conversion process)"},
    {-2, -2, "MS Publisher was unable to open the document (it may be password protected or corrupted)"},
    {-7, -7, "Error while trying to export document as PDF"},
    {-11, -8, "Error while trying to print document"},
    {-12, -12, "Error while trying to convert hyperlinks"},
    {259, 259, "PUBLISHER parser timeout"},
};
inline constexpr KindErrorText kImageOCRErrorTexts[] = {
    {-1, -1, "Error parsing image"},
    {-4, -4, "Error parsing image"},
    {-12, -11, "Error parsing image"},
    {-777, -777, "Error parsing image"},
    {-888, -888, "Error parsing image"},
    {-13, -13, "Pictorel not installed"},
    {259, 259, "IMAGE/OCR parser timeout"},
};
// In the order of the enumeration: the record of a kind sits at its number.
inline constexpr ParserKindRecord kParserKindRecords[] = {
    {.kind = K::Custom},
    {.kind = K::PSPDF, .id = "PSPDF", .role = KindRole::Parser, .description = "PostScript/EPS/PDF parser",
     .presence = KindPresence::Own, .section = {.app = kAppPSPDF, .name = "PSPDF", .threads = 4}, .dumpPlace = 1,
     .pool = {.inTicket = false, .shown = false, .fromEntry = false, .shownGlobally = false},
     .dispatch = {.gate = KindGate::Always}, .picture = 11, .barPlace = 1, .errorTexts = kPSPDFErrorTexts},
    {.kind = K::ImageOCR, .id = "IMAGE/OCR", .role = KindRole::Parser, .description = "Varnel Pictorel",
     .presence = KindPresence::Own, .section = {.app = kAppPICTOREL, .name = "PICTOREL"}, .newFolderPlace = 18,
     .dumpPlace = 6, .dumpLabel = "IMAGE",
     .pool = {.inTicket = false, .shown = false, .fromEntry = false, .shownGlobally = false},
     .dispatch = {.gate = KindGate::Toolkit, .notEnabled = "Varnel Image Engine is not enabled: "}, .picture = 6,
     .barPlace = 2, .errorTexts = kImageOCRErrorTexts},
    {.kind = K::Word, .id = "WORD", .role = KindRole::Parser, .description = "Microsoft Word parser",
     .presence = KindPresence::Application,
     .section = {.app = kAppMSWORD, .name = "MSWORD", .enabledKey = true, .versionKey = true},
     .box = {"MSWord", "Microsoft Word", 1}, .newFolderPlace = 1, .addPlace = 1, .dumpPlace = 2,
     .dispatch = {.gate = KindGate::App, .notEnabled = "Microsoft Word parser is not enabled: "},
     .shutdown = {.logged = "Shutting down WORD threads...",
         .killByName = "wordconv.exe winword.exe dwwin.exe werfault.exe"},
     .picture = 19, .barPlace = 3, .detectPlace = 1, .autoDetectPlace = 1, .errorTexts = kWordErrorTexts},
    {.kind = K::Excel, .id = "EXCEL", .role = KindRole::Parser, .description = "Microsoft Excel parser",
     .presence = KindPresence::Application,
     .section = {.app = kAppMSEXCEL, .name = "MSEXCEL", .enabledKey = true, .versionKey = true},
     .box = {"MSExcel", "Microsoft Excel", 2}, .newFolderPlace = 2, .addPlace = 2, .dumpPlace = 3,
     .dispatch = {.gate = KindGate::App, .notEnabled = "Microsoft Excel parser is not enabled: "},
     .shutdown = {.logged = "Shutting down EXCEL threads...", .killByName = "excel.exe dwwin.exe werfault.exe"},
     .picture = 3, .barPlace = 4, .detectPlace = 2, .autoDetectPlace = 3, .errorTexts = kExcelErrorTexts},
    {.kind = K::PowerPoint, .id = "POWERPOINT", .role = KindRole::Parser,
     .description = "Microsoft PowerPoint parser", .presence = KindPresence::Application,
     .section = {.app = kAppMSPOWERPOINT, .name = "MSPOWERPOINT", .enabledKey = true, .versionKey = true,
                 .threads = 1},
     .box = {"MSPowerPoint", "Microsoft PowerPoint", 3}, .newFolderPlace = 3, .addPlace = 3, .dumpPlace = 4,
     .dispatch = {.gate = KindGate::App, .notEnabled = "Microsoft PowerPoint parser is not enabled: "},
     .shutdown = {.logged = "Shutting down POWERPOINT threads...",
         .killByName = "powerpoint.exe dwwin.exe werfault.exe"},
     .picture = 9, .barPlace = 5, .detectPlace = 3, .autoDetectPlace = 2,
     .applicationLock = true, .errorTexts = kPowerPointErrorTexts},
    {.kind = K::Publisher, .id = "PUBLISHER", .role = KindRole::Parser, .description = "Microsoft Publisher parser",
     .presence = KindPresence::Application,
     .section = {.app = kAppMSPUBLISHER, .name = "MSPUBLISHER", .enabledKey = true, .versionKey = true},
     .box = {"MSPublisher", "Microsoft Publisher", 7}, .newFolderPlace = 4, .addPlace = 4, .dumpPlace = 5,
     .dispatch = {.gate = KindGate::App, .notEnabled = "Microsoft Publisher parser is not enabled: "},
     .shutdown = {.logged = "Shutting down PUBLISHER threads...", .killByName = "mspub.exe dwwin.exe werfault.exe"},
     .picture = 12, .barPlace = 6, .detectPlace = 4, .autoDetectPlace = 4, .errorTexts = kPublisherErrorTexts},
    {.kind = K::HTML, .id = "HTML", .role = KindRole::Parser, .description = "HTML parser",
     .presence = KindPresence::Application, .section = {.app = kAppHTML, .name = "HTML", .enabledKey = true},
     .box = {"MSIE", "Microsoft Internet Explorer", 4}, .newFolderPlace = 7, .addPlace = 9, .dumpPlace = 12,
     .dispatch = {.gate = KindGate::App, .notEnabled = "HTML parser is not enabled: "},
     .shutdown = {.logged = "Shutting down HTML threads...",
         .killByName = "iexplore.exe ielowutil.exe dwwin.exe werfault.exe"},
     .picture = 4, .barPlace = 12, .detectPlace = 10, .autoDetectPlace = 10, .errorTexts = kHTMLErrorTexts},
    {.kind = K::Email, .id = "EMAIL", .role = KindRole::Parser, .description = "MSG/EML parser",
     .presence = KindPresence::Own,
     .section = {.app = kAppEMAIL, .name = "EMAIL", .enabledKey = true, .enabledByDefault = true},
     .newFolderPlace = 19, .dumpPlace = 23,
     .pool = {.inTicket = false, .shown = false, .fromEntry = false, .shownGlobally = false},
     .dispatch = {.gate = KindGate::App, .notEnabled = "EMAIL/MSG parser is not enabled: "},
     .shutdown = {.logged = "Shutting down EMAIL threads...",
         .killPsapi = "mailsift.exe",
         .killByName = "werfault.exe",
         .waitAfterKill = true},
     .picture = 27, .barPlace = 13},
    {.kind = K::Snapshot, .id = "SNAPSHOT", .role = KindRole::Parser, .description = "Microsoft Snapshot parser",
     .presence = KindPresence::Application, .section = {.app = kAppSNAPSHOT, .name = "SNAPSHOT", .enabledKey = true},
     .box = {"MSSnapshot", "Microsoft Snapshot", 8}, .newFolderPlace = 11, .addPlace = 12, .dumpPlace = 14,
     .dispatch = {.gate = KindGate::App, .notEnabled = "SnapShot parser is not enabled: "},
     .shutdown = {.logged = "Shutting down SNAPSHOT threads...", .killByName = "snapview.exe werfault.exe"},
     .picture = 14, .barPlace = 17, .detectPlace = 13, .autoDetectPlace = 13},
    {.kind = K::OpenOffice, .id = "OPENOFFICE", .role = KindRole::Parser, .description = "OpenOffice parser",
     .presence = KindPresence::Application,
     .section = {.app = kAppOPENOFFICE, .name = "OPENOFFICE", .enabledKey = true},
     .box = {"OpenOffice", "OpenOffice", 18}, .newFolderPlace = 17, .addPlace = 19, .dumpPlace = 22,
     .dispatch = {.gate = KindGate::App, .notEnabled = "OpenOffice parser is not enabled: "},
     .shutdown = {.logged = "Shutting down OPENOFFICE threads...",
         .killByName = "soffice.exe soffice.bin swriter.exe sdraw.exe simpress.exe werfault.exe"},
     .picture = 26, .barPlace = 22, .detectPlace = 18, .autoDetectPlace = 18, .applicationLock = true},
    {.kind = K::WordPerfect, .id = "WORDPERFECT", .role = KindRole::Parser, .description = "WordPerfect parser",
     .presence = KindPresence::Application,
     .section = {.app = kAppWORDPERFECT, .name = "WORDPERFECT", .enabledKey = true},
     .box = {"Wordperfect", "Corel WordPerfect", 9}, .newFolderPlace = 6, .addPlace = 6, .dumpPlace = 9,
     .dispatch = {.gate = KindGate::App, .notEnabled = "WordPerfect parser is not enabled: "},
     .shutdown = {.logged = "Shutting down WORDPERFECT threads...",
         .killPsapi = "wpwin9.exe wpwin10.exe wpwin11.exe wpwin12.exe wpwin13.exe wpwin14.exe "
         "PrintServer100.exe PrintServer110.exe PrintServer120.exe PrintServer130.exe PrintServer140.exe",
         .killByName = "werfault.exe"},
     .picture = 20, .barPlace = 8, .detectPlace = 6, .autoDetectPlace = 6, .applicationLock = true},
    {.kind = K::WordPro, .id = "WORDPRO", .role = KindRole::Parser, .description = "Lotus WordPro parser",
     .presence = KindPresence::Application, .section = {.app = kAppWORDPRO, .name = "WORDPRO", .enabledKey = true},
     .box = {"WordPro", "WordPro", 11}, .newFolderPlace = 21, .addPlace = 8, .dumpPlace = 11,
     .pool = {.fromEntry = false},
     .dispatch = {.gate = KindGate::App, .notEnabled = "WordPro parser is not enabled: "},
     .shutdown = {.logged = "Shutting down WORDPRO threads...", .killByName = "wordpro.exe werfault.exe"},
     .picture = 1, .barPlace = 10, .detectPlace = 8, .autoDetectPlace = 8},
    {.kind = K::Lotus123, .id = "LOTUS123", .role = KindRole::Parser, .description = "Lotus 1-2-3 parser",
     .presence = KindPresence::Application, .section = {.app = kAppLOTUS123, .name = "LOTUS123", .enabledKey = true},
     .box = {"Lotus123", "Lotus 1-2-3", 17}, .newFolderPlace = 16, .addPlace = 18, .dumpPlace = 21,
     .pool = {.fromEntry = false},
     .dispatch = {.gate = KindGate::App, .notEnabled = "Lotus 1-2-3 parser is not enabled: "},
     .shutdown = {.logged = "Shutting down Lotus 1-2-3 threads...",
         .killPsapi = "123w.exe",
         .killByName = "werfault.exe",
         .waitAfterKill = true},
     .picture = 28, .barPlace = 11, .detectPlace = 9, .autoDetectPlace = 9, .applicationLock = true},
    {.kind = K::DesignReview, .id = "DESIGNREVIEW", .role = KindRole::Parser,
     .description = "Autodesk DesignReview parser", .presence = KindPresence::Application,
     .section = {.app = kAppDESIGNREVIEW, .name = "DESIGNREVIEW", .enabledKey = true},
     .box = {"TrueView", "Autodesk Design Review", 12}, .newFolderPlace = 9, .addPlace = 16, .dumpPlace = 17,
     .pool = {.inTicket = false},
     .dispatch = {.gate = KindGate::App, .notEnabled = "Autodesk DesignReview parser is not enabled: "},
     .shutdown = {.logged = "Shutting down DESIGNREVIEW threads...",
         .killPsapi = "cadsheet.exe DWGVIEWR.exe DesignReview.exe senddmp.exe",
         .killByName = "cadsheet.exe DWGVIEWR.exe DesignReview.exe senddmp.exe werfault.exe"},
     .picture = 18, .barPlace = 15, .detectPlace = 12, .autoDetectPlace = 12,
     .applicationLock = true, .errorTexts = kDesignReviewErrorTexts},
    {.kind = K::MSProject, .id = "MSPROJECT", .role = KindRole::Parser, .description = "MS Project parser",
     .presence = KindPresence::Application,
     .section = {.app = kAppMSPROJECT, .name = "MSPROJECT", .enabledKey = true},
     .box = {"MSProject", "Microsoft Project", 5}, .newFolderPlace = 8, .addPlace = 10, .dumpPlace = 13,
     .pool = {.fromEntry = false},
     .dispatch = {.gate = KindGate::App, .notEnabled = "MS Project parser is not enabled: "},
     .shutdown = {.logged = "Shutting down MS Project threads...",
         .killPsapi = "winproj.exe",
         .killByName = "werfault.exe"},
     .picture = 10, .barPlace = 14, .detectPlace = 11, .autoDetectPlace = 11},
    {.kind = K::Visio, .id = "VISIO", .role = KindRole::Parser, .description = "MS Visio parser",
     .presence = KindPresence::Application,
     .section = {.app = kAppVISIO, .name = "VISIO", .enabledKey = true, .versionKey = true},
     .box = {"MSVisio", "Microsoft Visio", 6}, .newFolderPlace = 20, .addPlace = 7, .dumpPlace = 10,
     .dispatch = {.gate = KindGate::App, .notEnabled = "MS Visio parser is not enabled: "},
     .shutdown = {.logged = "Shutting down MS Visio threads...",
         .killPsapi = "visio.exe",
         .killByName = "werfault.exe"},
     .picture = 17, .barPlace = 9, .detectPlace = 7, .autoDetectPlace = 7},
    {.kind = K::Illustrator, .id = "ILLUSTRATOR", .role = KindRole::Parser, .description = "Adobe Illustrator parser",
     .presence = KindPresence::Application,
     .section = {.app = kAppILLUSTRATOR, .name = "ILLUSTRATOR", .enabledKey = true},
     .box = {"Illustrator", "Adobe Illustrator", 15}, .newFolderPlace = 5, .addPlace = 5, .dumpPlace = 8,
     .pool = {.inTicket = false, .shown = false, .shownGlobally = false},
     .dispatch = {.gate = KindGate::App, .notEnabled = "Adobe Illustrator parser is not enabled: "},
     .shutdown = {.logged = "Shutting down Adobe Illustrator threads...",
         .killPsapi = "illustrator.exe",
         .killByName = "werfault.exe"},
     .picture = 5, .barPlace = 7, .detectPlace = 5, .autoDetectPlace = 5},
    {.kind = K::InDesign, .id = "INDESIGN", .role = KindRole::Parser, .description = "Adobe inDesign parser",
     .presence = KindPresence::Application, .section = {.app = kAppINDESIGN, .name = "INDESIGN", .enabledKey = true},
     .box = {"inDesign", "Adobe InDesign", 14}, .newFolderPlace = 13, .addPlace = 14, .dumpPlace = 16,
     .pool = {.inTicket = false, .shown = false, .shownGlobally = false},
     .dispatch = {.gate = KindGate::App, .notEnabled = "Adobe inDesign parser is not enabled: "},
     .shutdown = {.logged = "Shutting down Adobe InDesign threads...",
         .killPsapi = "indesign.exe",
         .killByName = "werfault.exe"},
     .picture = 7, .barPlace = 19, .detectPlace = 15, .autoDetectPlace = 15},
    {.kind = K::CorelDraw, .id = "CORELDRAW", .role = KindRole::Parser, .description = "CorelDraw parser",
     .presence = KindPresence::Application,
     .section = {.app = kAppCORELDRAW, .name = "CORELDRAW", .enabledKey = true},
     .box = {"CorelDraw", "CorelDraw", 10}, .newFolderPlace = 12, .addPlace = 13, .dumpPlace = 15,
     .pool = {.inTicket = false, .shown = false, .shownGlobally = false},
     .dispatch = {.gate = KindGate::App, .notEnabled = "CorelDraw parser is not enabled: "},
     .shutdown = {.logged = "Shutting down CorelDraw threads...",
         .killPsapi = "coreldrw.exe",
         .killByName = "werfault.exe"},
     .picture = 2, .barPlace = 18, .detectPlace = 14, .autoDetectPlace = 14},
    {.kind = K::RtfTxt, .id = "RTFTXT", .role = KindRole::Parser, .description = "RTFTXT parser",
     .presence = KindPresence::Own, .newFolderPlace = 14, .addPlace = 15, .dumpPlace = 20,
     .pool = {.inTicket = false, .shown = false, .shownGlobally = false}, .dispatch = {.gate = KindGate::Always},
     .shutdown = {.logged = "Shutting down RTFTXT threads...",
         .killPsapi = "richsift.exe",
         .killByName = "werfault.exe",
         .waitAfterKill = true},
     .picture = 13, .barPlace = 20},
    {.kind = K::AutoCAD, .id = "AUTOCAD", .role = KindRole::Parser, .description = "AutoCAD parser",
     .presence = KindPresence::Application,
     .section = {.app = kAppAUTOCAD, .name = "AUTOCAD", .enabledKey = true, .versionKey = true},
     .box = {"AutoCAD", "AutoCAD", 16}, .newFolderPlace = 15, .addPlace = 17, .dumpPlace = 19,
     .pool = {.inTicket = false, .shown = false, .shownGlobally = false},
     .dispatch = {.gate = KindGate::App, .notEnabled = "AutoCAD parser is not enabled: "},
     .shutdown = {.logged = "Shutting down AutoCAD threads...",
         .killPsapi = "acad.exe",
         .killByName = "werfault.exe",
         .waitAfterKill = true},
     .picture = 21, .barPlace = 21, .detectPlace = 17, .autoDetectPlace = 17, .applicationLock = true},
    {.kind = K::XPS, .id = "XPS", .role = KindRole::Parser, .description = "Microsoft XPS parser",
     .section = {.app = kAppXPS, .name = "XPS"}, .dumpPlace = 7,
     .pool = {.shown = false},
     .dispatch = {.gate = KindGate::Xps, .notEnabled = "Microsoft XPS Viewer is not installed: "},
     .shutdown = {.logged = "Shutting down XPS threads...",
         .killPsapi = "vrxps.exe fixsift.exe",
         .killByName = "werfault.exe xpsrchvw.exe",
         .waitAfterKill = true},
     .picture = 29, .barPlace = 23},
    {.kind = K::SolidWorks, .id = "SOLIDWORKS", .role = KindRole::Parser, .description = "SolidWorks parser",
     .presence = KindPresence::Application,
     .section = {.app = kAppSOLIDWORKS, .name = "SOLIDWORKS", .enabledKey = true},
     .box = {"SolidWorks", "SolidWorks", 13}, .newFolderPlace = 10, .addPlace = 11, .dumpPlace = 18,
     .pool = {.fromEntry = false},
     .dispatch = {.gate = KindGate::App, .notEnabled = "SolidWorks parser is not enabled: "},
     .shutdown = {.logged = "Shutting down SolidWorks threads...",
         .killPsapi = "swviewer.exe",
         .killByName = "werfault.exe",
         .waitAfterKill = true},
     .picture = 15, .barPlace = 16, .detectPlace = 16, .autoDetectPlace = 16},
    {.kind = K::Zip, .id = "ZIP", .role = KindRole::Archive, .section = {.app = kAppZIP, .name = "ZIP"},
     .dumpPlace = 24,
     .dispatch = {.gate = KindGate::Always}},
    {.kind = K::WinRAR, .id = "WINRAR", .role = KindRole::Archive, .section = {.app = kAppWINRAR, .name = "WINRAR"},
     .dumpPlace = 25,
     .dispatch = {.gate = KindGate::Always}},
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
// The kind an identifier names, with letter case kept (Custom for any
// other): the classifier hands on an association rule's identifier as the
// rule wrote it, and its marks are matched so. ParserId::Folded() names the
// kind in any letter case.
ParserKind ParserKindAsWritten(std::string_view id);
// One of the parsers built in (the parser table's kinds).
constexpr bool IsBuiltInParser(ParserKind kind) { return RecordOf(kind).role == KindRole::Parser; }
constexpr bool IsArchive(ParserKind kind) { return RecordOf(kind).role == KindRole::Archive; }
// The kind's section of the program settings; kAppKindCount for none.
constexpr AppKind SectionOf(ParserKind kind) { return RecordOf(kind).section.app; }
// The record whose section the application section is.
const ParserKindRecord& RecordOfSection(AppKind app);

// A parser's identifier in memory: one of the kinds above, or a custom
// parser's own name. It is made from a text only where one is stored or
// received (folder files, tickets, associations, the bus) and gives its text
// only where one is written or shown. Only a kind's own text, as written,
// names the kind; any other text, "word" too, is held as a custom name, so
// that what is read is written back as it was and the options and ticket
// sections of a kind go with its exact text. Whoever matches identifiers in
// any letter case (the watcher, the dispatcher, the counters, the editors)
// compares their Folded() forms.
class ParserId {
public:
  ParserId() = default;  // none
  ParserId(ParserKind kind) : kind_(kind) {}
  explicit ParserId(std::string_view text);

  // Custom for a custom parser's name and for none.
  ParserKind Kind() const { return kind_; }
  std::string Text() const { return kind_ == ParserKind::Custom ? name_ : std::string(ParserKindText(kind_)); }
  bool empty() const { return kind_ == ParserKind::Custom && name_.empty(); }
  // The same identifier in any letter case: the kind its text names ignoring
  // case ("word" is WORD), or the custom name in upper case.
  ParserId Folded() const;

  // Equal kinds, and for custom parsers equal names in the same case.
  bool operator==(const ParserId&) const = default;
  auto operator<=>(const ParserId&) const = default;

private:
  ParserKind kind_ = ParserKind::Custom;
  std::string name_;  // a custom parser's; empty for a kind
};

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

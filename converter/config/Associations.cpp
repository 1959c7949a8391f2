/*
 * Builds the default association table from a compile-time list of rows and brings stored copies
 * of those rows up to date. A row names either a fixed parser kind or a choice; filling a table
 * first settles every choice against the presence flags, then turns the rows into rules one by
 * one, in list order. Updating works the other way round: it rebuilds the rule as it once was from
 * today's row and changes the stored rule only when the two are equal. Both paths make their rules
 * through the same helper, so the comparison covers each field exactly as a filled table would
 * hold it.
 */
#include "converter/config/Associations.h"

#include <array>
#include <initializer_list>
#include <iterator>
#include <string_view>

namespace config {

// Assigns all eleven fields, so a rule that is used again keeps nothing of its former content.
// Values are stored as given, with no check of kinds, offsets or patterns. Offset and count are
// neighbours of the same type, so the compiler does not notice when a caller swaps them.
void MakeAssociation(const ParserId& parserID, const std::string& docType, uint8_t Test1Kind,
                     int32_t Test1Offset, int32_t Test1Count, const std::string& Test1Pattern,
                     uint8_t Test2Kind, int32_t Test2Offset, int32_t Test2Count,
                     const std::string& Test2Pattern, const std::string& Extra, metka& rule) {
  rule.parserID = parserID;
  rule.docType = docType;
  rule.Test1Kind = Test1Kind;
  rule.Test1Offset = Test1Offset;
  rule.Test1Count = Test1Count;
  rule.Test1Pattern = Test1Pattern;
  rule.Test2Kind = Test2Kind;
  rule.Test2Offset = Test2Offset;
  rule.Test2Count = Test2Count;
  rule.Test2Pattern = Test2Pattern;
  rule.Extra = Extra;
}

namespace {

using K = ParserKind;

// One test in the form the row list can hold: the pattern is a pointer to a string literal, which
// lets the whole list be a constant. RuleOf copies it into a std::string later, so finished rules
// do not depend on these pointers.
struct Test {
  uint8_t kind;
  int32_t offset;
  int32_t count;
  const char* pattern;
};

// Offset and count have no meaning for an extension and stay 0. They still reach the stored rule
// and take part in its comparison, so they must not vary between rows. The rows give the extension
// in upper case with its dot, as in ".PDF".
constexpr Test Extension(const char* ext) { return {kTestExtension, 0, 0, ext}; }
// The count is the size of the window to search, not the length of the text: Text(1024, "%PDF")
// looks for four characters anywhere in the first 1024 bytes. The window starts at the beginning
// of the file, so the offset is fixed at 0.
constexpr Test Text(int32_t count, const char* text) { return {kTestText, 0, count, text}; }
// Here the count is the number of bytes, half the number of hex digits: Bytes(0, 4, "25504446")
// has eight digits for four bytes. Nothing at this place compares the two, so a new row has to
// keep them in step by hand.
constexpr Test Bytes(int32_t offset, int32_t count, const char* hex) { return {kTestBytes, offset, count, hex}; }
// Fills the second place of a row that has a single test. Its kind is 255 and not 0, because 0 is
// already the extension test.
constexpr Test None() { return {kTestNone, 0, 0, ""}; }

// The kinds of documents more than one application can open: their rules
// name the choice, and the present applications decide the kind.
enum Choice : uint8_t { kRich, kDocument, kSheet, kSlides, kWordPerfect, kDrawing, kIllustration, kChoiceCount };

// A rule's parser: a kind of its own, or a choice.
struct Parser {
  // Implicit, so that a row can pass K::PSPDF where a Parser is expected. The choice keeps its
  // default kChoiceCount, which marks the kind as final.
  constexpr Parser(ParserKind k) : kind(k) {}  // NOLINT: a row names its kind bare
  // Leaves the kind at Custom, a filler that must not be read: whoever sees a choice below
  // kChoiceCount has to take the kind from a Chosen array instead.
  constexpr explicit Parser(Choice c) : choice(c) {}
  ParserKind kind = K::Custom;
  Choice choice = kChoiceCount;  // kChoiceCount: the kind above
};

// These seven constants cover each Choice once and keep the rows short. A row that uses one gets
// its parser when the table is filled; a row that names a kind outright keeps that kind whether or
// not the application is present.
constexpr Parser R{kRich};          // rich text and plain text
constexpr Parser D{kDocument};      // word-processor documents and source code
constexpr Parser X{kSheet};         // spreadsheets
constexpr Parser P{kSlides};        // presentations
constexpr Parser W{kWordPerfect};   // WordPerfect documents
constexpr Parser C{kDrawing};       // AutoCAD drawings
constexpr Parser A{kIllustration};  // Illustrator files

using Chosen = std::array<ParserKind, kChoiceCount>;

// The first present kind, else the fallback.
ParserKind First(const ApplicationPresence& present, std::initializer_list<ParserKind> kinds, ParserKind fallback) {
  // The order of the list is the order of preference, and the search stops at the first hit. A
  // kind without a flag counts as absent, so listing one here would have no effect.
  for (const ParserKind kind : kinds)
    if (present.IsPresent(kind)) return kind;
  // The fallback is returned without asking whether it is present. A rule therefore names a parser
  // even on an installation with none of the listed applications, and the table has the same rows
  // everywhere.
  return fallback;
}

// Settles every choice once per fill, so all rows that share a choice get the same parser.
// Example: with only the OpenOffice flag set, the first five choices become OpenOffice, drawings
// fall back to AutoCAD and illustrations to PSPDF.
Chosen Choose(const ApplicationPresence& present) {
  // Indexed by Choice. Each of the seven slots is assigned below; a new Choice needs its own line
  // here, or its slot keeps the zero value of ParserKind and its rows silently get that parser.
  Chosen chosen{};
  // RtfTxt stands before OpenOffice and is the fallback too, so OpenOffice takes these files only
  // when both Word and RtfTxt are absent.
  chosen[kRich] = First(present, {K::Word, K::RtfTxt, K::OpenOffice}, K::RtfTxt);
  // WordPerfect comes last here but first for its own documents below: with Word and WordPerfect
  // both present, a .DOCX rule gets Word and a .WPD rule gets WordPerfect.
  chosen[kDocument] = First(present, {K::Word, K::OpenOffice, K::WordPerfect}, K::Word);
  chosen[kSheet] = First(present, {K::Excel, K::OpenOffice}, K::Excel);
  chosen[kSlides] = First(present, {K::PowerPoint, K::OpenOffice}, K::PowerPoint);
  chosen[kWordPerfect] = First(present, {K::WordPerfect, K::Word, K::OpenOffice}, K::WordPerfect);
  chosen[kDrawing] = First(present, {K::AutoCAD, K::DesignReview}, K::AutoCAD);
  // The one choice whose fallback is not among its candidates: without Illustrator, .AI files go
  // to PSPDF. Only rows using this choice are redirected; .SVG and the like name K::Illustrator
  // directly and keep it.
  chosen[kIllustration] = First(present, {K::Illustrator}, K::PSPDF);
  return chosen;
}

// A rule before its parser is settled. Apart from the parser, its fields pass unchanged into the
// metka that RuleOf builds, so editing a row also changes what UpdateStoredAssociation compares
// stored rules with.
struct Row {
  const char* docType;
  Parser parser;
  Test first;
  Test second;
  const char* extra;
};

// An extension rule; its second test is never evaluated.
constexpr Row Ext(const char* ext, const char* docType, Parser parser) {
  return {docType, parser, Extension(ext), None(), ""};
}
// Source and plain-text files: the Word parser opens them as text.
constexpr Row AsText(const char* ext, const char* docType, Parser parser) {
  // Differs from Ext in two fields: the extra word "text", and a second test of the extension kind
  // in place of kTestNone. That second test is not evaluated either, but it is part of the stored
  // rule, and two rules that differ only there are not equal.
  return {docType, parser, Extension(ext), Extension(""), "text"};
}
// For rows whose first test looks at the content, which is when the second test counts. That one
// may be an extension, a second signature at another offset, or None() when the first is enough.
constexpr Row Sig(const char* docType, Parser parser, Test first, Test second) {
  return {docType, parser, first, second, ""};
}

// In the order of evaluation: the first matching rule wins.
constexpr Row kRows[] = {
    Ext(".PS", "PS - PostScript file", K::PSPDF),
    Sig("PRN - PostScript file", K::PSPDF, Text(1024, "%!PS-Adobe"), Extension(".PRN")),
    Ext(".EPS", "EPS - Encapsulated PostScript file", K::PSPDF),
    Sig("PDF - Portable Document Format", K::PSPDF, Bytes(0, 4, "25504446"), Extension(".PDF")),
    Sig("PDF - Adobe Portable Document Format", K::PSPDF, Text(1024, "%PDF"), Extension(".PDF")),
    Sig("FDF - Adobe Forms Data Format", K::PSPDF, Text(10, "%FDF"), Extension(".FDF")),
    Sig("RTF - Microsoft Rich Text Format", R, Bytes(0, 6, "7B5C72746631"), None()),
    Ext(".RTF", "RTF - Rich Text Format", R),
    AsText(".TEXT", "TEXT - Text Document", R),
    AsText(".TXT", "TXT - Text Document", R),
    Ext(".DOCX", "DOCX - Microsoft Word 2007 XML Document", D),
    Ext(".DOCM", "DOCM - Microsoft Word 2007 XML Macro-Enabled Document", D),
    Ext(".DOTX", "DOTX - Microsoft Word 2007 XML Template", D),
    Ext(".DOTM", "DOTM - Microsoft Word 2007 XML Macro-Enabled Template", D),
    Ext(".DOC", "DOC - Microsoft Word Document", D),
    Sig("DOT - Microsoft Word Template", D, Bytes(0, 4, "D0CF11E0"), Extension(".DOT")),
    Sig("Microsoft Word 6.0 Document", D, Bytes(0, 4, "D0CF11E0"), Bytes(512, 4, "DCA56800")),
    Sig("Microsoft Word 6.0/95 Document", D, Bytes(0, 4, "D0CF11E0"), Bytes(2048, 2, "DCA5")),
    Sig("Microsoft Word 8.0 Document", D, Bytes(0, 4, "D0CF11E0"), Bytes(512, 8, "FEFF000004000200")),
    Sig("Microsoft Word 8.x Document", D, Bytes(0, 4, "D0CF11E0"), Bytes(2048, 2, "ECA5")),
    Sig("Microsoft Word 97/2000 Document", D, Bytes(0, 4, "D0CF11E0"), Bytes(512, 4, "ECA5C100")),
    Sig("Microsoft Word for Macintosh v4.0 Document", D, Bytes(0, 4, "FE37001C"), None()),
    Sig("Microsoft Word for Macintosh v5.x Document", D, Bytes(0, 4, "FE370023"), None()),
    Sig("Microsoft Word 2.x for Windows", D, Bytes(0, 3, "DBA52D"), Extension(".DOC")),
    Sig("Microsoft Word Document", D, Bytes(0, 4, "D0CF11E0"), Extension(".DOC")),
    Sig("Microsoft Word XML Document", D, Text(150, "<?mso-application progid=\"Word.Document\"?>"), Extension(".XML")),
    Sig("WPS - Microsoft Works Document", D, Bytes(0, 4, "D0CF11E0"), Extension(".WPS")),
    Sig("WRI - Microsoft Windows Write v3.x", D, Bytes(0, 3, "31BE00"), Extension(".WRI")),
    Sig("WRI - Microsoft Windows Write", D, Bytes(0, 3, "D0CF11"), Extension(".WRI")),
    Ext(".XLSX", "XLSX - Microsoft Excel 2007 XML Workbook", X),
    Ext(".XLSM", "XLSM - Microsoft Excel 2007 XML Macro-Enabled Workbook", X),
    Ext(".XLTX", "XLTX - Microsoft Excel 2007 XML Template", X),
    Ext(".XLTM", "XLTM - Microsoft Excel 2007 XML Macro-Enabled Template", X),
    Ext(".XLSB", "XLSB - Microsoft Excel 2007 Binary Workbook (BIFF12)", X),
    Ext(".XLS", "XLS - Microsoft Excel Workbook", X),
    Sig("XLT - Microsoft Excel Template", X, Bytes(0, 4, "D0CF11E0"), Extension(".XLT")),
    Ext(".CSV", "CSV - Comma Separated Values Text File Format", X),
    Sig("Excel 2.1 Worksheet", X, Bytes(0, 4, "09000400"), None()),
    Sig("Excel 5.0/95 Worksheet", X, Bytes(0, 4, "D0CF11E0"), Bytes(512, 4, "09080800")),
    Sig("Excel 97/2000 Worksheet", X, Bytes(0, 4, "D0CF11E0"), Bytes(512, 4, "09081000")),
    Sig("Microsoft Excel Workbook", X, Bytes(0, 4, "D0CF11E0"), Extension(".XLS")),
    Sig("Microsoft Excel 3.0 WorkBook", X, Bytes(0, 3, "090206"), Extension(".XLS")),
    Sig("Microsoft Excel 4.0 WorkSheet", X, Bytes(0, 3, "090406"), Extension(".XLS")),
    Sig("Microsoft Excel 4.0 WorkBook", X, Bytes(0, 3, "090406"), Extension(".XLW")),
    Sig("Microsoft Excel XML Spreadsheet", X, Text(1500, "<?mso-application progid=\"Excel.Sheet\"?>"),
        Extension(".XML")),
    Sig("Quattro Pro/DOS", X, Bytes(0, 6, "000002002051"), None()),
    Sig("Quattro Pro/Windows v1", X, Bytes(0, 6, "000002000110"), None()),
    Sig("Quattro Pro/Windows v2", X, Bytes(0, 6, "000002000210"), None()),
    Ext(".DBF", "DBF - dBase Document", X),
    Sig("Lotus 1-2-3 Worksheet v1", K::Lotus123, Bytes(0, 6, "000002000404"), None()),
    Sig("Lotus 1-2-3 Worksheet v2", K::Lotus123, Bytes(0, 6, "000002000604"), None()),
    Sig("Lotus 1-2-3 Worksheet v3", K::Lotus123, Bytes(0, 4, "00001A00"), Bytes(5, 1, "10")),
    Ext(".PPT", "PPT - Microsoft Powerpoint Presentation", P),
    Ext(".PPS", "PPS - Microsoft Powerpoint Show", P),
    Ext(".POT", "POT - Microsoft Powerpoint Presentation", P),
    Sig("Microsoft PowerPoint 3.0", P, Bytes(0, 6, "EDDEAD0B0300"), None()),
    Sig("Microsoft PowerPoint 95", P, Bytes(0, 4, "D0CF11E0"), Bytes(512, 4, "0F00E803")),
    Sig("Microsoft Powerpoint 97/2000", P, Bytes(0, 4, "D0CF11E0"), Bytes(512, 4, "006E1EF0")),
    Ext(".PPTX", "PPTX - Microsoft PowerPoint 2007 XML Presentation", P),
    Ext(".PPTM", "PPTM - Microsoft PowerPoint 2007 Macro-Enabled XML Presentation", P),
    Ext(".POTX", "POTX - Microsoft PowerPoint 2007 XML Template", P),
    Ext(".POTM", "POTM - Microsoft PowerPoint 2007 Macro-Enabled XML Template", P),
    Ext(".PPSX", "PPSX - Microsoft PowerPoint 2007 XML Show", P),
    Ext(".PPSM", "PPSM - Microsoft PowerPoint 2007 Macro-Enabled XML Show", P),
    Ext(".XML", "XML - eXtensible Markup Language file", K::HTML),
    Ext(".XHTML", "XHTML - XHTML file", K::HTML),
    Ext(".MHT", "MHT - Web Archive file", K::HTML),
    Ext(".HTM", "HTM - HyperText Markup Language file", K::HTML),
    Ext(".HTML", "HTML - HyperText Markup Language file", K::HTML),
    Ext(".URL", "URL - Internet Shortcut", K::HTML),
    Ext(".PUB", "PUB - Microsoft Publisher", K::Publisher),
    Sig("MPP - Microsoft Project file", K::MSProject, Bytes(0, 4, "D0CF11E0"), Extension(".MPP")),
    Sig("MPT - Microsoft Project Template", K::MSProject, Bytes(0, 4, "D0CF11E0"), Extension(".MPT")),
    Sig("VSD - Microsoft Visio Drawing", K::Visio, Bytes(0, 4, "D0CF11E0"), Extension(".VSD")),
    Ext(".VST", "VST - Microsoft Visio Template", K::Visio),
    Sig("WordPerfect Document", W, Bytes(0, 4, "FF575043"), None()),
    Sig("WPD - WordPerfect Document", W, Bytes(0, 4, "D0CF11E0"), Extension(".WPD")),
    Ext(".LWP", "LWP - Lotus WordPro", K::WordPro),
    Ext(".SAM", "SAM - Lotus WordPro Sam file", K::WordPro),
    Ext(".CDR", "CDR - CorelDRAW Drawing", K::CorelDraw),
    Ext(".CDT", "CDT - CorelDRAW Template", K::CorelDraw),
    Ext(".AI", "AI - Adobe Illustrator file", A),
    Ext(".DXF", "DXF - AutoCAD Interchange", K::Illustrator),
    Ext(".CGM", "CGM - Computer Graphics Metafile", K::Illustrator),
    Ext(".FLM", "FLM - Filmstrip", K::Illustrator),
    Ext(".FH4", "FH4 - FreeHand 4", K::Illustrator),
    Ext(".FH5", "FH5 - FreeHand 5", K::Illustrator),
    Ext(".FH7", "FH7 - FreeHand 7", K::Illustrator),
    Ext(".FH8", "FH8 - FreeHand 8", K::Illustrator),
    Ext(".PSD", "PSD - Photoshop PSD", K::Illustrator),
    Ext(".PDD", "PDD - Photoshop PDD", K::Illustrator),
    Ext(".PXR", "PXR - Pixar", K::Illustrator),
    Ext(".SVG", "SVG - Scalable Vector Graphics", K::Illustrator),
    Ext(".SVGZ", "SVG - Compressed SVG", K::Illustrator),
    Ext(".VDA", "VDA - Targa VDA", K::Illustrator),
    Ext(".ICB", "ICB - Targa ICB", K::Illustrator),
    Ext(".INDD", "INDD - Adobe InDesign file", K::InDesign),
    Sig("P65 - PageMaker 6.5", K::InDesign, Bytes(0, 4, "D0CF11E0"), Extension(".P65")),
    Ext(".PM6", "PM6 - PageMaker 6.0", K::InDesign),
    Ext(".PMD", "PMD - PageMaker Document", K::InDesign),
    Ext(".QXD", "QXD - Quark XPress file", K::InDesign),
    Sig("SNP - Microsoft SnapShot file", K::Snapshot, Bytes(0, 4, "4D534346"), Extension(".SNP")),
    Ext(".SLDPRT", "SLDPRT - SolidWorks Part file", K::SolidWorks),
    Ext(".SLDASM", "SLDASM - SolidWorks Assembly file", K::SolidWorks),
    Ext(".SLDDRW", "SLDDRW - SolidWorks Drawing file", K::SolidWorks),
    Ext(".PRT", "PRT - SolidWorks Part file", K::SolidWorks),
    Ext(".ASM", "ASM - SolidWorks Assembly file", K::SolidWorks),
    Ext(".DRW", "DRW - SolidWorks Drawing file", K::SolidWorks),
    Ext(".DWG", "DWG - AutoCAD Drawing", C),
    Ext(".DWF", "DWF - AutoDesk Design Web Format", C),
    Ext(".AVS", "AVS - AVS Image file", K::ImageOCR),
    Ext(".BMP", "BMP - Windows Bitmap", K::ImageOCR),
    Ext(".DCX", "DCX - Multi-page PCX Graphics", K::ImageOCR),
    Ext(".DIB", "DIB - Device Independent Bitmap", K::ImageOCR),
    Ext(".DPX", "DPX - Digital Moving Picture Exchange", K::ImageOCR),
    Ext(".EMF", "EMF - Enhanced Metafile", K::ImageOCR),
    Ext(".FAX", "FAX - Fax file", K::ImageOCR),
    Ext(".FITS", "FITS - Flexible Image Transport System file", K::ImageOCR),
    Ext(".FPX", "FPX - Fpx file", K::ImageOCR),
    Ext(".GIF", "GIF - Compuserve Graphics Interchange Format", K::ImageOCR),
    Ext(".GIF87", "GIF87 - CompuServe Bitmap", K::ImageOCR),
    Ext(".ICO", "ICO - Icon file", K::ImageOCR),
    Ext(".JBIG", "JBIG - Joint Bilevel Image Group file", K::ImageOCR),
    Ext(".JP2", "JP2 - JPEG 2000 Image", K::ImageOCR),
    Ext(".JPJ", "JPJ - JPEG 2000 Image", K::ImageOCR),
    Ext(".JPG", "JPG - JPEG Image", K::ImageOCR),
    Ext(".JPEG", "JPEG - Joint Photography Experts Group graphics file format", K::ImageOCR),
    Ext(".MIFF", "MIFF - Magick Image file format", K::ImageOCR),
    Ext(".MNG", "MNG - Mng file", K::ImageOCR),
    Ext(".MPC", "MPC - Mpc file", K::ImageOCR),
    Ext(".MTV", "MTV - MTV Ray Tracer graphic file", K::ImageOCR),
    Ext(".OTB", "OTB - Over-the-air Bitmap Graphics", K::ImageOCR),
    Ext(".PBM", "PBM - Planar Bitmap Graphics", K::ImageOCR),
    Ext(".PCD", "PCD - Kodak Photo-CD Image Graphics file", K::ImageOCR),
    Ext(".PCDS", "PCDS - Kodak Photo-CD Image Graphics file", K::ImageOCR),
    Ext(".PCX", "PCX - PC Paintbrush Bitmap Format", K::ImageOCR),
    Ext(".PGM", "PGM - Portable GrayMap file", K::ImageOCR),
    Ext(".PIC", "PIC - Macintosh Picture Format", K::ImageOCR),
    Ext(".PICT", "PICT - Macintosh Picture Format", K::ImageOCR),
    Ext(".PNG", "PNG - Portable Network Graphics", K::ImageOCR),
    Ext(".PNM", "PNM - PBM Portable aNy Map Graphics file", K::ImageOCR),
    Ext(".PPM", "PPM - Portable PixelMap file", K::ImageOCR),
    Ext(".P7", "P7 - P7 file", K::ImageOCR),
    Ext(".SGI", "SGI - Graphics file", K::ImageOCR),
    Ext(".SUN", "SUN - Sun Rasterfile Graphics file", K::ImageOCR),
    Ext(".TGA", "TGA - Targa Bitmap", K::ImageOCR),
    Ext(".TIFF", "TIFF - Tagged Image Format file", K::ImageOCR),
    Ext(".TIF", "TIF - Tagged Image Format file", K::ImageOCR),
    Ext(".VICAR", "VICAR - Video Image Communication and Retrieval file", K::ImageOCR),
    Ext(".VID", "VID - Bitmap Graphics", K::ImageOCR),
    Ext(".VIFF", "VIFF - Khoros Visualization Image File Format", K::ImageOCR),
    Ext(".WMF", "WMF - Windows Metafile", K::ImageOCR),
    Ext(".XBM", "XBM - X11 Bitmap Graphics file", K::ImageOCR),
    Ext(".XPM", "XPM - X11 Pixel Map Graphics file", K::ImageOCR),
    Ext(".XWD", "XWD - X Window System Window Dump Image Graphics file", K::ImageOCR),
    Ext(".RGBA", "RGBA - Rgba file", K::ImageOCR),
    Ext(".RAS", "RAS - Ras file", K::ImageOCR),
    Ext(".PCT", "PCT - Machintosh PICT", K::ImageOCR),
    Ext(".IPCT", "IPCT - Ipct file", K::ImageOCR),
    Ext(".IMG", "IMG - GEM Bitmapped Graphics file", K::ImageOCR),
    Ext(".ODT", "ODT - OpenDocument Text", K::OpenOffice),
    Ext(".OTT", "OTT - OpenDocument Text Template", K::OpenOffice),
    Ext(".OTH", "OTH - OpenOffice HTML Document Template", K::OpenOffice),
    Ext(".ODM", "ODM - OpenDocument Master Document", K::OpenOffice),
    Ext(".ODG", "ODG - OpenDocument Drawing", K::OpenOffice),
    Ext(".OTG", "OTG - OpenDocument Drawing Template", K::OpenOffice),
    Ext(".ODP", "ODP - OpenDocument Presentation", K::OpenOffice),
    Ext(".OTP", "OTP - OpenDocument Presentation Template", K::OpenOffice),
    Ext(".ODS", "ODS - OpenDocument Spreadsheet", K::OpenOffice),
    Ext(".OTS", "OTS - OpenDocument Spreadsheet Template", K::OpenOffice),
    Ext(".ODC", "ODC - OpenDocument Chart", K::OpenOffice),
    Ext(".ODF", "ODF - OpenDocument Formula", K::OpenOffice),
    Ext(".ODI", "ODI - OpenDocument Image", K::OpenOffice),
    Ext(".SXM", "SXM - OpenOffice.org 1.0 Formula", K::OpenOffice),
    Ext(".SMF", "SMF - StarMath 2.0-5.0", K::OpenOffice),
    Ext(".MML", "MML - MathML 1.01", K::OpenOffice),
    Ext(".SGL", "SGL - StarWriter 4.0-5.0 Master Documents", K::OpenOffice),
    Ext(".SXG", "SXG - OpenOffice.org 1.0 Master Document", K::OpenOffice),
    Ext(".VOR", "VOR - StarWriter-Web 4.0-5.0 Templates", K::OpenOffice),
    Ext(".STW", "STW - OpenOffice.org 1.0 HTML Template", K::OpenOffice),
    Ext(".STI", "STI - OpenOffice.org 1.0 Presentation Template", K::OpenOffice),
    Ext(".SXI", "SXI - OpenOffice.org 1.0 Presentation", K::OpenOffice),
    Ext(".WB2", "WV2 - Quattro Pro 6.0", K::OpenOffice),
    Ext(".PXL", "PXL - Pocket Excel", K::OpenOffice),
    Ext(".STC", "STC - OpenOffice.org 1.0 Spreadsheet Template", K::OpenOffice),
    Ext(".SXC", "SXC - OpenOffice.org 1.0 Spreadsheet", K::OpenOffice),
    Ext(".SRW", "SRW - OpenOffice.org 1.0 Text Document Template", K::OpenOffice),
    Ext(".SXW", "SXW - OpenOffice.org 1.0 Text Document", K::OpenOffice),
    Ext(".MSG", "MSG - Message Text file", K::Email),
    Ext(".EML", "EML - Email Text file", K::Email),
    Ext(".MBX", "MBX - Mailbox Data file", K::Email),
    Ext(".ZIP", "ZIP - ZIP Archive", K::Zip),
    Ext(".XPS", "XPS - Microsoft XPS", K::XPS),
    Ext(".DWGX", "DWGX - AutoCAD Drawing", C),
    Ext(".DWFX", "DWFX - AutoDesk Design Web Format", C),
    Ext(".DXF", "DXF - AutoCAD Drawing Exchange Format", C),
    Ext(".MDI", "MDI - Microsoft Document Imaging Format", K::ImageOCR),
    Ext(".RAR", "RAR - RAR Archive", K::WinRAR),
    Ext(".7Z", "7Z - 7-Zip Archive", K::WinRAR),
    Ext(".ACE", "ACE - ACE Archive", K::WinRAR),
    Ext(".ARJ", "ARJ - ARJ Archive", K::WinRAR),
    Ext(".BZ2", "BZ2 - BZip2 Archive", K::WinRAR),
    Ext(".CAB", "CAB - CAB Archive", K::WinRAR),
    Ext(".GZ", "GZ - GZip Archive", K::WinRAR),
    Ext(".ISO", "ISO - ISO Archive", K::WinRAR),
    Ext(".JAR", "JAR - Java ARchive", K::WinRAR),
    Ext(".LZH", "LZH - LZH Archive", K::WinRAR),
    Ext(".TAR", "TAR - TAR Archive", K::WinRAR),
    Ext(".UUE", "UUE - UUE Archive", K::WinRAR),
    Ext(".Z", "Z - BZip Archive", K::WinRAR),
    AsText(".JAVA", "JAVA - JAVA code", D),
    AsText(".PHP", "PHP - PHP code", D),
    AsText(".PAS", "PAS - PAS code", D),
    AsText(".C", "C - C code", D),
    AsText(".CPP", "CPP - C++ code", D),
    AsText(".ASP", "ASP - ASP code", D),
    AsText(".PY", "PY - Python code", D),
    AsText(".PL", "PL - Perl code", D),
    AsText(".LOG", "LOG - Log file", D),
    AsText(".VB", "VB - Visual Basic code", D),
    AsText(".VBS", "VBS - Visual Basic Script file", D),
    AsText(".JS", "JS - JavaScript file", D),
    Ext(".OFT", "OFT - Outlook Message Text file", K::Email),
    // Last, so the rules above keep their places: pictures only the image
    // add-on reads (the system's image tool where it is installed).
    Ext(".WEBP", "WEBP - WebP Image", K::ImageOCR),
};
// Ties the list to the count published in the header: adding or removing a row stops the build
// until kDefaultAssociationCount is changed with it.
static_assert(std::size(kRows) == kDefaultAssociationCount);

// Built-in rules whose first test an earlier version made otherwise: a
// folder file written then still holds that form.
struct EarlierForm {
  // Selects the row by its full text, so it must equal the row's docType to the letter; an entry
  // that matches no row does nothing. Being a string_view, it is compared by content and not by
  // pointer.
  std::string_view docType;
  // The value the stored rule had then. It is the only difference an entry can express; all other
  // fields are taken from today's row, so a row that changed elsewhere as well would need more
  // members here.
  int32_t test1Count;
};
constexpr EarlierForm kEarlierForms[] = {
    // The header was looked for through 100 bytes only; readers look through
    // the first KiB, and printer data may stand before it.
    {"PDF - Adobe Portable Document Format", 100},
};

// The kind comes as an argument of its own because row.parser may hold a choice, which only the
// caller can settle. The literals become temporary strings that last until MakeAssociation has
// copied them into the rule.
metka RuleOf(const Row& row, ParserKind kind) {
  metka rule;
  MakeAssociation(kind, row.docType, row.first.kind, row.first.offset, row.first.count, row.first.pattern,
                  row.second.kind, row.second.offset, row.second.count, row.second.pattern, row.extra, rule);
  return rule;
}

}  // namespace

// The result depends on the flags passed in and on nothing the table held before, so rules added
// by a user are lost and filling twice gives the same table. Later changes of the flags do not
// reach a table already filled.
void FillDefaultAssociations(ametki& table, const ApplicationPresence& present) {
  const Chosen chosen = Choose(present);
  table.clear();
  table.reserve(std::size(kRows));
  // The comparison has to come before the lookup: chosen has kChoiceCount elements, so that value
  // is one past its end. Example: the .PS row carries kChoiceCount and uses its own PSPDF, while
  // the .DOCX row carries kDocument and reads chosen[1]. Appending in row order keeps the order of
  // evaluation.
  for (const Row& row : kRows)
    table.push_back(RuleOf(row, row.parser.choice == kChoiceCount ? row.parser.kind : chosen[row.parser.choice]));
}

// Works on one rule at a time, so a caller with a loaded table has to pass each of its rules. A
// second call changes nothing more: once the count is 1024, the rule no longer equals the form
// with 100.
void UpdateStoredAssociation(metka& rule) {
  for (const EarlierForm& earlier : kEarlierForms)
    for (const Row& row : kRows) {
      // Rows with a choice are skipped because their parser depends on the applications present
      // when the rule was written, so there is no single earlier rule to compare with. An entry in
      // kEarlierForms for such a row would have no effect.
      if (row.docType != earlier.docType || row.parser.choice != kChoiceCount) continue;
      // Starts from today's complete rule; the next line turns it into the earlier one by putting
      // back the old count.
      metka then = RuleOf(row, row.parser.kind);
      then.Test1Count = earlier.test1Count;
      // Equality over all fields tells an untouched rule from an edited one. A stored PDF rule
      // with count 100 and everything else as built in gets 1024; the same rule with count 200, or
      // with another parser, stays as the user left it. Only the count is written, since the other
      // fields have just proved equal.
      if (rule == then) rule.Test1Count = row.first.count;
    }
}

// The shared pointer returned by AppPresence lives until the end of the whole expression, so the
// flags stay valid and unchanged during the fill even if another thread publishes a new set
// meanwhile.
void FillDefaultAssociations(ametki& table) { FillDefaultAssociations(table, *AppPresence()); }

}  // namespace config

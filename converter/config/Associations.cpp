#include "converter/config/Associations.h"

#include <initializer_list>

namespace config {

void MakeAssociation(const std::string& parserID, const std::string& docType, uint8_t Test1Kind,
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

struct Test {
  uint8_t kind;
  int32_t offset;
  int32_t count;
  const char* pattern;
};

Test Extension(const char* ext) { return {kTestExtension, 0, 0, ext}; }
Test Text(int32_t count, const char* text) { return {kTestText, 0, count, text}; }
Test Bytes(int32_t offset, int32_t count, const char* hex) { return {kTestBytes, offset, count, hex}; }
Test None() { return {kTestNone, 0, 0, ""}; }

// The first present kind, else the fallback.
std::string Choose(const ApplicationPresence& present, std::initializer_list<const char*> kinds,
                   const char* fallback) {
  for (const char* kind : kinds)
    if (present.IsPresent(kind)) return kind;
  return fallback;
}

class TableBuilder {
public:
  explicit TableBuilder(ametki& table) : table_(table) {}

  void AddExtension(const char* ext, const char* docType, const std::string& parser) {
    Add(parser, docType, Extension(ext), None(), "");
  }
  // Source and plain-text files: opened by the Word parser as text.
  void AddText(const char* ext, const char* docType, const std::string& parser) {
    Add(parser, docType, Extension(ext), Extension(""), "text");
  }
  void AddSignature(const char* docType, const std::string& parser, Test first, Test second) {
    Add(parser, docType, first, second, "");
  }

private:
  void Add(const std::string& parser, const char* docType, Test t1, Test t2, const char* extra) {
    metka rule;
    MakeAssociation(parser, docType, t1.kind, t1.offset, t1.count, t1.pattern, t2.kind, t2.offset,
                    t2.count, t2.pattern, extra, rule);
    table_.push_back(std::move(rule));
  }
  ametki& table_;
};

}  // namespace

void FillDefaultAssociations(ametki& table, const ApplicationPresence& present) {
  const std::string R = Choose(present, {"WORD", "RTFTXT", "OPENOFFICE"}, "RTFTXT");
  const std::string D = Choose(present, {"WORD", "OPENOFFICE", "WORDPERFECT"}, "WORD");
  const std::string X = Choose(present, {"EXCEL", "OPENOFFICE"}, "EXCEL");
  const std::string P = Choose(present, {"POWERPOINT", "OPENOFFICE"}, "POWERPOINT");
  const std::string W = Choose(present, {"WORDPERFECT", "WORD", "OPENOFFICE"}, "WORDPERFECT");
  const std::string C = Choose(present, {"AUTOCAD", "DESIGNREVIEW"}, "AUTOCAD");
  const std::string A = Choose(present, {"ILLUSTRATOR"}, "PSPDF");

  table.clear();
  table.reserve(kDefaultAssociationCount);
  TableBuilder b(table);
  b.AddExtension(".PS", "PS - PostScript file", "PSPDF");
  b.AddSignature("PRN - PostScript file", "PSPDF", Text(1024, "%!PS-Adobe"), Extension(".PRN"));
  b.AddExtension(".EPS", "EPS - Encapsulated PostScript file", "PSPDF");
  b.AddSignature("PDF - Portable Document Format", "PSPDF", Bytes(0, 4, "25504446"), Extension(".PDF"));
  b.AddSignature("PDF - Adobe Portable Document Format", "PSPDF", Text(100, "%PDF"), Extension(".PDF"));
  b.AddSignature("FDF - Adobe Forms Data Format", "PSPDF", Text(10, "%FDF"), Extension(".FDF"));
  b.AddSignature("RTF - Microsoft Rich Text Format", R, Bytes(0, 6, "7B5C72746631"), None());
  b.AddExtension(".RTF", "RTF - Rich Text Format", R);
  b.AddText(".TEXT", "TEXT - Text Document", R);
  b.AddText(".TXT", "TXT - Text Document", R);
  b.AddExtension(".DOCX", "DOCX - Microsoft Word 2007 XML Document", D);
  b.AddExtension(".DOCM", "DOCM - Microsoft Word 2007 XML Macro-Enabled Document", D);
  b.AddExtension(".DOTX", "DOTX - Microsoft Word 2007 XML Template", D);
  b.AddExtension(".DOTM", "DOTM - Microsoft Word 2007 XML Macro-Enabled Template", D);
  b.AddExtension(".DOC", "DOC - Microsoft Word Document", D);
  b.AddSignature("DOT - Microsoft Word Template", D, Bytes(0, 4, "D0CF11E0"), Extension(".DOT"));
  b.AddSignature("Microsoft Word 6.0 Document", D, Bytes(0, 4, "D0CF11E0"), Bytes(512, 4, "DCA56800"));
  b.AddSignature("Microsoft Word 6.0/95 Document", D, Bytes(0, 4, "D0CF11E0"), Bytes(2048, 2, "DCA5"));
  b.AddSignature("Microsoft Word 8.0 Document", D, Bytes(0, 4, "D0CF11E0"), Bytes(512, 8, "FEFF000004000200"));
  b.AddSignature("Microsoft Word 8.x Document", D, Bytes(0, 4, "D0CF11E0"), Bytes(2048, 2, "ECA5"));
  b.AddSignature("Microsoft Word 97/2000 Document", D, Bytes(0, 4, "D0CF11E0"), Bytes(512, 4, "ECA5C100"));
  b.AddSignature("Microsoft Word for Macintosh v4.0 Document", D, Bytes(0, 4, "FE37001C"), None());
  b.AddSignature("Microsoft Word for Macintosh v5.x Document", D, Bytes(0, 4, "FE370023"), None());
  b.AddSignature("Microsoft Word 2.x for Windows", D, Bytes(0, 3, "DBA52D"), Extension(".DOC"));
  b.AddSignature("Microsoft Word Document", D, Bytes(0, 4, "D0CF11E0"), Extension(".DOC"));
  b.AddSignature("Microsoft Word XML Document", D, Text(150, "<?mso-application progid=\"Word.Document\"?>"), Extension(".XML"));
  b.AddSignature("WPS - Microsoft Works Document", D, Bytes(0, 4, "D0CF11E0"), Extension(".WPS"));
  b.AddSignature("WRI - Microsoft Windows Write v3.x", D, Bytes(0, 3, "31BE00"), Extension(".WRI"));
  b.AddSignature("WRI - Microsoft Windows Write", D, Bytes(0, 3, "D0CF11"), Extension(".WRI"));
  b.AddExtension(".XLSX", "XLSX - Microsoft Excel 2007 XML Workbook", X);
  b.AddExtension(".XLSM", "XLSM - Microsoft Excel 2007 XML Macro-Enabled Workbook", X);
  b.AddExtension(".XLTX", "XLTX - Microsoft Excel 2007 XML Template", X);
  b.AddExtension(".XLTM", "XLTM - Microsoft Excel 2007 XML Macro-Enabled Template", X);
  b.AddExtension(".XLSB", "XLSB - Microsoft Excel 2007 Binary Workbook (BIFF12)", X);
  b.AddExtension(".XLS", "XLS - Microsoft Excel Workbook", X);
  b.AddSignature("XLT - Microsoft Excel Template", X, Bytes(0, 4, "D0CF11E0"), Extension(".XLT"));
  b.AddExtension(".CSV", "CSV - Comma Separated Values Text File Format", X);
  b.AddSignature("Excel 2.1 Worksheet", X, Bytes(0, 4, "09000400"), None());
  b.AddSignature("Excel 5.0/95 Worksheet", X, Bytes(0, 4, "D0CF11E0"), Bytes(512, 4, "09080800"));
  b.AddSignature("Excel 97/2000 Worksheet", X, Bytes(0, 4, "D0CF11E0"), Bytes(512, 4, "09081000"));
  b.AddSignature("Microsoft Excel Workbook", X, Bytes(0, 4, "D0CF11E0"), Extension(".XLS"));
  b.AddSignature("Microsoft Excel 3.0 WorkBook", X, Bytes(0, 3, "090206"), Extension(".XLS"));
  b.AddSignature("Microsoft Excel 4.0 WorkSheet", X, Bytes(0, 3, "090406"), Extension(".XLS"));
  b.AddSignature("Microsoft Excel 4.0 WorkBook", X, Bytes(0, 3, "090406"), Extension(".XLW"));
  b.AddSignature("Microsoft Excel XML Spreadsheet", X, Text(1500, "<?mso-application progid=\"Excel.Sheet\"?>"), Extension(".XML"));
  b.AddSignature("Quattro Pro/DOS", X, Bytes(0, 6, "000002002051"), None());
  b.AddSignature("Quattro Pro/Windows v1", X, Bytes(0, 6, "000002000110"), None());
  b.AddSignature("Quattro Pro/Windows v2", X, Bytes(0, 6, "000002000210"), None());
  b.AddExtension(".DBF", "DBF - dBase Document", X);
  b.AddSignature("Lotus 1-2-3 Worksheet v1", "LOTUS123", Bytes(0, 6, "000002000404"), None());
  b.AddSignature("Lotus 1-2-3 Worksheet v2", "LOTUS123", Bytes(0, 6, "000002000604"), None());
  b.AddSignature("Lotus 1-2-3 Worksheet v3", "LOTUS123", Bytes(0, 4, "00001A00"), Bytes(5, 1, "10"));
  b.AddExtension(".PPT", "PPT - Microsoft Powerpoint Presentation", P);
  b.AddExtension(".PPS", "PPS - Microsoft Powerpoint Show", P);
  b.AddExtension(".POT", "POT - Microsoft Powerpoint Presentation", P);
  b.AddSignature("Microsoft PowerPoint 3.0", P, Bytes(0, 6, "EDDEAD0B0300"), None());
  b.AddSignature("Microsoft PowerPoint 95", P, Bytes(0, 4, "D0CF11E0"), Bytes(512, 4, "0F00E803"));
  b.AddSignature("Microsoft Powerpoint 97/2000", P, Bytes(0, 4, "D0CF11E0"), Bytes(512, 4, "006E1EF0"));
  b.AddExtension(".PPTX", "PPTX - Microsoft PowerPoint 2007 XML Presentation", P);
  b.AddExtension(".PPTM", "PPTM - Microsoft PowerPoint 2007 Macro-Enabled XML Presentation", P);
  b.AddExtension(".POTX", "POTX - Microsoft PowerPoint 2007 XML Template", P);
  b.AddExtension(".POTM", "POTM - Microsoft PowerPoint 2007 Macro-Enabled XML Template", P);
  b.AddExtension(".PPSX", "PPSX - Microsoft PowerPoint 2007 XML Show", P);
  b.AddExtension(".PPSM", "PPSM - Microsoft PowerPoint 2007 Macro-Enabled XML Show", P);
  b.AddExtension(".XML", "XML - eXtensible Markup Language file", "HTML");
  b.AddExtension(".XHTML", "XHTML - XHTML file", "HTML");
  b.AddExtension(".MHT", "MHT - Web Archive file", "HTML");
  b.AddExtension(".HTM", "HTM - HyperText Markup Language file", "HTML");
  b.AddExtension(".HTML", "HTML - HyperText Markup Language file", "HTML");
  b.AddExtension(".URL", "URL - Internet Shortcut", "HTML");
  b.AddExtension(".PUB", "PUB - Microsoft Publisher", "PUBLISHER");
  b.AddSignature("MPP - Microsoft Project file", "MSPROJECT", Bytes(0, 4, "D0CF11E0"), Extension(".MPP"));
  b.AddSignature("MPT - Microsoft Project Template", "MSPROJECT", Bytes(0, 4, "D0CF11E0"), Extension(".MPT"));
  b.AddSignature("VSD - Microsoft Visio Drawing", "VISIO", Bytes(0, 4, "D0CF11E0"), Extension(".VSD"));
  b.AddExtension(".VST", "VST - Microsoft Visio Template", "VISIO");
  b.AddSignature("WordPerfect Document", W, Bytes(0, 4, "FF575043"), None());
  b.AddSignature("WPD - WordPerfect Document", W, Bytes(0, 4, "D0CF11E0"), Extension(".WPD"));
  b.AddExtension(".LWP", "LWP - Lotus WordPro", "WORDPRO");
  b.AddExtension(".SAM", "SAM - Lotus WordPro Sam file", "WORDPRO");
  b.AddExtension(".CDR", "CDR - CorelDRAW Drawing", "CORELDRAW");
  b.AddExtension(".CDT", "CDT - CorelDRAW Template", "CORELDRAW");
  b.AddExtension(".AI", "AI - Adobe Illustrator file", A);
  b.AddExtension(".DXF", "DXF - AutoCAD Interchange", "ILLUSTRATOR");
  b.AddExtension(".CGM", "CGM - Computer Graphics Metafile", "ILLUSTRATOR");
  b.AddExtension(".FLM", "FLM - Filmstrip", "ILLUSTRATOR");
  b.AddExtension(".FH4", "FH4 - FreeHand 4", "ILLUSTRATOR");
  b.AddExtension(".FH5", "FH5 - FreeHand 5", "ILLUSTRATOR");
  b.AddExtension(".FH7", "FH7 - FreeHand 7", "ILLUSTRATOR");
  b.AddExtension(".FH8", "FH8 - FreeHand 8", "ILLUSTRATOR");
  b.AddExtension(".PSD", "PSD - Photoshop PSD", "ILLUSTRATOR");
  b.AddExtension(".PDD", "PDD - Photoshop PDD", "ILLUSTRATOR");
  b.AddExtension(".PXR", "PXR - Pixar", "ILLUSTRATOR");
  b.AddExtension(".SVG", "SVG - Scalable Vector Graphics", "ILLUSTRATOR");
  b.AddExtension(".SVGZ", "SVG - Compressed SVG", "ILLUSTRATOR");
  b.AddExtension(".VDA", "VDA - Targa VDA", "ILLUSTRATOR");
  b.AddExtension(".ICB", "ICB - Targa ICB", "ILLUSTRATOR");
  b.AddExtension(".INDD", "INDD - Adobe InDesign file", "INDESIGN");
  b.AddSignature("P65 - PageMaker 6.5", "INDESIGN", Bytes(0, 4, "D0CF11E0"), Extension(".P65"));
  b.AddExtension(".PM6", "PM6 - PageMaker 6.0", "INDESIGN");
  b.AddExtension(".PMD", "PMD - PageMaker Document", "INDESIGN");
  b.AddExtension(".QXD", "QXD - Quark XPress file", "INDESIGN");
  b.AddSignature("SNP - Microsoft SnapShot file", "SNAPSHOT", Bytes(0, 4, "4D534346"), Extension(".SNP"));
  b.AddExtension(".SLDPRT", "SLDPRT - SolidWorks Part file", "SOLIDWORKS");
  b.AddExtension(".SLDASM", "SLDASM - SolidWorks Assembly file", "SOLIDWORKS");
  b.AddExtension(".SLDDRW", "SLDDRW - SolidWorks Drawing file", "SOLIDWORKS");
  b.AddExtension(".PRT", "PRT - SolidWorks Part file", "SOLIDWORKS");
  b.AddExtension(".ASM", "ASM - SolidWorks Assembly file", "SOLIDWORKS");
  b.AddExtension(".DRW", "DRW - SolidWorks Drawing file", "SOLIDWORKS");
  b.AddExtension(".DWG", "DWG - AutoCAD Drawing", C);
  b.AddExtension(".DWF", "DWF - AutoDesk Design Web Format", C);
  b.AddExtension(".AVS", "AVS - AVS Image file", "IMAGE/OCR");
  b.AddExtension(".BMP", "BMP - Windows Bitmap", "IMAGE/OCR");
  b.AddExtension(".DCX", "DCX - Multi-page PCX Graphics", "IMAGE/OCR");
  b.AddExtension(".DIB", "DIB - Device Independent Bitmap", "IMAGE/OCR");
  b.AddExtension(".DPX", "DPX - Digital Moving Picture Exchange", "IMAGE/OCR");
  b.AddExtension(".EMF", "EMF - Enhanced Metafile", "IMAGE/OCR");
  b.AddExtension(".FAX", "FAX - Fax file", "IMAGE/OCR");
  b.AddExtension(".FITS", "FITS - Flexible Image Transport System file", "IMAGE/OCR");
  b.AddExtension(".FPX", "FPX - Fpx file", "IMAGE/OCR");
  b.AddExtension(".GIF", "GIF - Compuserve Graphics Interchange Format", "IMAGE/OCR");
  b.AddExtension(".GIF87", "GIF87 - CompuServe Bitmap", "IMAGE/OCR");
  b.AddExtension(".ICO", "ICO - Icon file", "IMAGE/OCR");
  b.AddExtension(".JBIG", "JBIG - Joint Bilevel Image Group file", "IMAGE/OCR");
  b.AddExtension(".JP2", "JP2 - JPEG 2000 Image", "IMAGE/OCR");
  b.AddExtension(".JPJ", "JPJ - JPEG 2000 Image", "IMAGE/OCR");
  b.AddExtension(".JPG", "JPG - JPEG Image", "IMAGE/OCR");
  b.AddExtension(".JPEG", "JPEG - Joint Photography Experts Group graphics file format", "IMAGE/OCR");
  b.AddExtension(".MIFF", "MIFF - Magick Image file format", "IMAGE/OCR");
  b.AddExtension(".MNG", "MNG - Mng file", "IMAGE/OCR");
  b.AddExtension(".MPC", "MPC - Mpc file", "IMAGE/OCR");
  b.AddExtension(".MTV", "MTV - MTV Ray Tracer graphic file", "IMAGE/OCR");
  b.AddExtension(".OTB", "OTB - Over-the-air Bitmap Graphics", "IMAGE/OCR");
  b.AddExtension(".PBM", "PBM - Planar Bitmap Graphics", "IMAGE/OCR");
  b.AddExtension(".PCD", "PCD - Kodak Photo-CD Image Graphics file", "IMAGE/OCR");
  b.AddExtension(".PCDS", "PCDS - Kodak Photo-CD Image Graphics file", "IMAGE/OCR");
  b.AddExtension(".PCX", "PCX - PC Paintbrush Bitmap Format", "IMAGE/OCR");
  b.AddExtension(".PGM", "PGM - Portable GrayMap file", "IMAGE/OCR");
  b.AddExtension(".PIC", "PIC - Macintosh Picture Format", "IMAGE/OCR");
  b.AddExtension(".PICT", "PICT - Macintosh Picture Format", "IMAGE/OCR");
  b.AddExtension(".PNG", "PNG - Portable Network Graphics", "IMAGE/OCR");
  b.AddExtension(".PNM", "PNM - PBM Portable aNy Map Graphics file", "IMAGE/OCR");
  b.AddExtension(".PPM", "PPM - Portable PixelMap file", "IMAGE/OCR");
  b.AddExtension(".P7", "P7 - P7 file", "IMAGE/OCR");
  b.AddExtension(".SGI", "SGI - Graphics file", "IMAGE/OCR");
  b.AddExtension(".SUN", "SUN - Sun Rasterfile Graphics file", "IMAGE/OCR");
  b.AddExtension(".TGA", "TGA - Targa Bitmap", "IMAGE/OCR");
  b.AddExtension(".TIFF", "TIFF - Tagged Image Format file", "IMAGE/OCR");
  b.AddExtension(".TIF", "TIF - Tagged Image Format file", "IMAGE/OCR");
  b.AddExtension(".VICAR", "VICAR - Video Image Communication and Retrieval file", "IMAGE/OCR");
  b.AddExtension(".VID", "VID - Bitmap Graphics", "IMAGE/OCR");
  b.AddExtension(".VIFF", "VIFF - Khoros Visualization Image File Format", "IMAGE/OCR");
  b.AddExtension(".WMF", "WMF - Windows Metafile", "IMAGE/OCR");
  b.AddExtension(".XBM", "XBM - X11 Bitmap Graphics file", "IMAGE/OCR");
  b.AddExtension(".XPM", "XPM - X11 Pixel Map Graphics file", "IMAGE/OCR");
  b.AddExtension(".XWD", "XWD - X Window System Window Dump Image Graphics file", "IMAGE/OCR");
  b.AddExtension(".RGBA", "RGBA - Rgba file", "IMAGE/OCR");
  b.AddExtension(".RAS", "RAS - Ras file", "IMAGE/OCR");
  b.AddExtension(".PCT", "PCT - Machintosh PICT", "IMAGE/OCR");
  b.AddExtension(".IPCT", "IPCT - Ipct file", "IMAGE/OCR");
  b.AddExtension(".IMG", "IMG - GEM Bitmapped Graphics file", "IMAGE/OCR");
  b.AddExtension(".ODT", "ODT - OpenDocument Text", "OPENOFFICE");
  b.AddExtension(".OTT", "OTT - OpenDocument Text Template", "OPENOFFICE");
  b.AddExtension(".OTH", "OTH - OpenOffice HTML Document Template", "OPENOFFICE");
  b.AddExtension(".ODM", "ODM - OpenDocument Master Document", "OPENOFFICE");
  b.AddExtension(".ODG", "ODG - OpenDocument Drawing", "OPENOFFICE");
  b.AddExtension(".OTG", "OTG - OpenDocument Drawing Template", "OPENOFFICE");
  b.AddExtension(".ODP", "ODP - OpenDocument Presentation", "OPENOFFICE");
  b.AddExtension(".OTP", "OTP - OpenDocument Presentation Template", "OPENOFFICE");
  b.AddExtension(".ODS", "ODS - OpenDocument Spreadsheet", "OPENOFFICE");
  b.AddExtension(".OTS", "OTS - OpenDocument Spreadsheet Template", "OPENOFFICE");
  b.AddExtension(".ODC", "ODC - OpenDocument Chart", "OPENOFFICE");
  b.AddExtension(".ODF", "ODF - OpenDocument Formula", "OPENOFFICE");
  b.AddExtension(".ODI", "ODI - OpenDocument Image", "OPENOFFICE");
  b.AddExtension(".SXM", "SXM - OpenOffice.org 1.0 Formula", "OPENOFFICE");
  b.AddExtension(".SMF", "SMF - StarMath 2.0-5.0", "OPENOFFICE");
  b.AddExtension(".MML", "MML - MathML 1.01", "OPENOFFICE");
  b.AddExtension(".SGL", "SGL - StarWriter 4.0-5.0 Master Documents", "OPENOFFICE");
  b.AddExtension(".SXG", "SXG - OpenOffice.org 1.0 Master Document", "OPENOFFICE");
  b.AddExtension(".VOR", "VOR - StarWriter-Web 4.0-5.0 Templates", "OPENOFFICE");
  b.AddExtension(".STW", "STW - OpenOffice.org 1.0 HTML Template", "OPENOFFICE");
  b.AddExtension(".STI", "STI - OpenOffice.org 1.0 Presentation Template", "OPENOFFICE");
  b.AddExtension(".SXI", "SXI - OpenOffice.org 1.0 Presentation", "OPENOFFICE");
  b.AddExtension(".WB2", "WV2 - Quattro Pro 6.0", "OPENOFFICE");
  b.AddExtension(".PXL", "PXL - Pocket Excel", "OPENOFFICE");
  b.AddExtension(".STC", "STC - OpenOffice.org 1.0 Spreadsheet Template", "OPENOFFICE");
  b.AddExtension(".SXC", "SXC - OpenOffice.org 1.0 Spreadsheet", "OPENOFFICE");
  b.AddExtension(".SRW", "SRW - OpenOffice.org 1.0 Text Document Template", "OPENOFFICE");
  b.AddExtension(".SXW", "SXW - OpenOffice.org 1.0 Text Document", "OPENOFFICE");
  b.AddExtension(".MSG", "MSG - Message Text file", "EMAIL");
  b.AddExtension(".EML", "EML - Email Text file", "EMAIL");
  b.AddExtension(".MBX", "MBX - Mailbox Data file", "EMAIL");
  b.AddExtension(".ZIP", "ZIP - ZIP Archive", "ZIP");
  b.AddExtension(".XPS", "XPS - Microsoft XPS", "XPS");
  b.AddExtension(".DWGX", "DWGX - AutoCAD Drawing", C);
  b.AddExtension(".DWFX", "DWFX - AutoDesk Design Web Format", C);
  b.AddExtension(".DXF", "DXF - AutoCAD Drawing Exchange Format", C);
  b.AddExtension(".MDI", "MDI - Microsoft Document Imaging Format", "IMAGE/OCR");
  b.AddExtension(".RAR", "RAR - RAR Archive", "WINRAR");
  b.AddExtension(".7Z", "7Z - 7-Zip Archive", "WINRAR");
  b.AddExtension(".ACE", "ACE - ACE Archive", "WINRAR");
  b.AddExtension(".ARJ", "ARJ - ARJ Archive", "WINRAR");
  b.AddExtension(".BZ2", "BZ2 - BZip2 Archive", "WINRAR");
  b.AddExtension(".CAB", "CAB - CAB Archive", "WINRAR");
  b.AddExtension(".GZ", "GZ - GZip Archive", "WINRAR");
  b.AddExtension(".ISO", "ISO - ISO Archive", "WINRAR");
  b.AddExtension(".JAR", "JAR - Java ARchive", "WINRAR");
  b.AddExtension(".LZH", "LZH - LZH Archive", "WINRAR");
  b.AddExtension(".TAR", "TAR - TAR Archive", "WINRAR");
  b.AddExtension(".UUE", "UUE - UUE Archive", "WINRAR");
  b.AddExtension(".Z", "Z - BZip Archive", "WINRAR");
  b.AddText(".JAVA", "JAVA - JAVA code", D);
  b.AddText(".PHP", "PHP - PHP code", D);
  b.AddText(".PAS", "PAS - PAS code", D);
  b.AddText(".C", "C - C code", D);
  b.AddText(".CPP", "CPP - C++ code", D);
  b.AddText(".ASP", "ASP - ASP code", D);
  b.AddText(".PY", "PY - Python code", D);
  b.AddText(".PL", "PL - Perl code", D);
  b.AddText(".LOG", "LOG - Log file", D);
  b.AddText(".VB", "VB - Visual Basic code", D);
  b.AddText(".VBS", "VBS - Visual Basic Script file", D);
  b.AddText(".JS", "JS - JavaScript file", D);
  b.AddExtension(".OFT", "OFT - Outlook Message Text file", "EMAIL");
  // Last, so the rules above keep their places: pictures only the image
  // add-on reads (the system's image tool where it is installed).
  b.AddExtension(".WEBP", "WEBP - WebP Image", "IMAGE/OCR");
}

void FillDefaultAssociations(ametki& table) { FillDefaultAssociations(table, *AppPresence()); }

}  // namespace config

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
ParserKind Choose(const ApplicationPresence& present, std::initializer_list<ParserKind> kinds, ParserKind fallback) {
  for (const ParserKind kind : kinds)
    if (present.IsPresent(kind)) return kind;
  return fallback;
}

struct ExtensionRow {
  const char* ext;
  const char* docType;
};

// Rules name their kinds; the stored identifier is the kind's text.
class TableBuilder {
public:
  explicit TableBuilder(ametki& table) : table_(table) {}

  void Extensions(ParserKind parser, std::initializer_list<ExtensionRow> rows) {
    for (const ExtensionRow& r : rows) Add(parser, r.docType, Extension(r.ext), None(), "");
  }
  // Source and plain-text files: opened by the Word parser as text.
  void Texts(ParserKind parser, std::initializer_list<ExtensionRow> rows) {
    for (const ExtensionRow& r : rows) Add(parser, r.docType, Extension(r.ext), Extension(""), "text");
  }
  void Signature(const char* docType, ParserKind parser, Test first, Test second) {
    Add(parser, docType, first, second, "");
  }

private:
  void Add(ParserKind parser, const char* docType, Test t1, Test t2, const char* extra) {
    metka rule;
    MakeAssociation(std::string(ParserKindText(parser)), docType, t1.kind, t1.offset, t1.count, t1.pattern, t2.kind,
                    t2.offset, t2.count, t2.pattern, extra, rule);
    table_.push_back(std::move(rule));
  }
  ametki& table_;
};

}  // namespace

void FillDefaultAssociations(ametki& table, const ApplicationPresence& present) {
  using K = ParserKind;
  const K R = Choose(present, {K::Word, K::RtfTxt, K::OpenOffice}, K::RtfTxt);
  const K D = Choose(present, {K::Word, K::OpenOffice, K::WordPerfect}, K::Word);
  const K X = Choose(present, {K::Excel, K::OpenOffice}, K::Excel);
  const K P = Choose(present, {K::PowerPoint, K::OpenOffice}, K::PowerPoint);
  const K W = Choose(present, {K::WordPerfect, K::Word, K::OpenOffice}, K::WordPerfect);
  const K C = Choose(present, {K::AutoCAD, K::DesignReview}, K::AutoCAD);
  const K A = Choose(present, {K::Illustrator}, K::PSPDF);

  table.clear();
  table.reserve(kDefaultAssociationCount);
  TableBuilder b(table);
  b.Extensions(K::PSPDF, {{".PS", "PS - PostScript file"}});
  b.Signature("PRN - PostScript file", K::PSPDF, Text(1024, "%!PS-Adobe"), Extension(".PRN"));
  b.Extensions(K::PSPDF, {{".EPS", "EPS - Encapsulated PostScript file"}});
  b.Signature("PDF - Portable Document Format", K::PSPDF, Bytes(0, 4, "25504446"), Extension(".PDF"));
  b.Signature("PDF - Adobe Portable Document Format", K::PSPDF, Text(100, "%PDF"), Extension(".PDF"));
  b.Signature("FDF - Adobe Forms Data Format", K::PSPDF, Text(10, "%FDF"), Extension(".FDF"));
  b.Signature("RTF - Microsoft Rich Text Format", R, Bytes(0, 6, "7B5C72746631"), None());
  b.Extensions(R, {{".RTF", "RTF - Rich Text Format"}});
  b.Texts(R, {
      {".TEXT", "TEXT - Text Document"},
      {".TXT", "TXT - Text Document"},
  });
  b.Extensions(D, {
      {".DOCX", "DOCX - Microsoft Word 2007 XML Document"},
      {".DOCM", "DOCM - Microsoft Word 2007 XML Macro-Enabled Document"},
      {".DOTX", "DOTX - Microsoft Word 2007 XML Template"},
      {".DOTM", "DOTM - Microsoft Word 2007 XML Macro-Enabled Template"},
      {".DOC", "DOC - Microsoft Word Document"},
  });
  b.Signature("DOT - Microsoft Word Template", D, Bytes(0, 4, "D0CF11E0"), Extension(".DOT"));
  b.Signature("Microsoft Word 6.0 Document", D, Bytes(0, 4, "D0CF11E0"), Bytes(512, 4, "DCA56800"));
  b.Signature("Microsoft Word 6.0/95 Document", D, Bytes(0, 4, "D0CF11E0"), Bytes(2048, 2, "DCA5"));
  b.Signature("Microsoft Word 8.0 Document", D, Bytes(0, 4, "D0CF11E0"), Bytes(512, 8, "FEFF000004000200"));
  b.Signature("Microsoft Word 8.x Document", D, Bytes(0, 4, "D0CF11E0"), Bytes(2048, 2, "ECA5"));
  b.Signature("Microsoft Word 97/2000 Document", D, Bytes(0, 4, "D0CF11E0"), Bytes(512, 4, "ECA5C100"));
  b.Signature("Microsoft Word for Macintosh v4.0 Document", D, Bytes(0, 4, "FE37001C"), None());
  b.Signature("Microsoft Word for Macintosh v5.x Document", D, Bytes(0, 4, "FE370023"), None());
  b.Signature("Microsoft Word 2.x for Windows", D, Bytes(0, 3, "DBA52D"), Extension(".DOC"));
  b.Signature("Microsoft Word Document", D, Bytes(0, 4, "D0CF11E0"), Extension(".DOC"));
  b.Signature("Microsoft Word XML Document", D, Text(150, "<?mso-application progid=\"Word.Document\"?>"), Extension(".XML"));
  b.Signature("WPS - Microsoft Works Document", D, Bytes(0, 4, "D0CF11E0"), Extension(".WPS"));
  b.Signature("WRI - Microsoft Windows Write v3.x", D, Bytes(0, 3, "31BE00"), Extension(".WRI"));
  b.Signature("WRI - Microsoft Windows Write", D, Bytes(0, 3, "D0CF11"), Extension(".WRI"));
  b.Extensions(X, {
      {".XLSX", "XLSX - Microsoft Excel 2007 XML Workbook"},
      {".XLSM", "XLSM - Microsoft Excel 2007 XML Macro-Enabled Workbook"},
      {".XLTX", "XLTX - Microsoft Excel 2007 XML Template"},
      {".XLTM", "XLTM - Microsoft Excel 2007 XML Macro-Enabled Template"},
      {".XLSB", "XLSB - Microsoft Excel 2007 Binary Workbook (BIFF12)"},
      {".XLS", "XLS - Microsoft Excel Workbook"},
  });
  b.Signature("XLT - Microsoft Excel Template", X, Bytes(0, 4, "D0CF11E0"), Extension(".XLT"));
  b.Extensions(X, {{".CSV", "CSV - Comma Separated Values Text File Format"}});
  b.Signature("Excel 2.1 Worksheet", X, Bytes(0, 4, "09000400"), None());
  b.Signature("Excel 5.0/95 Worksheet", X, Bytes(0, 4, "D0CF11E0"), Bytes(512, 4, "09080800"));
  b.Signature("Excel 97/2000 Worksheet", X, Bytes(0, 4, "D0CF11E0"), Bytes(512, 4, "09081000"));
  b.Signature("Microsoft Excel Workbook", X, Bytes(0, 4, "D0CF11E0"), Extension(".XLS"));
  b.Signature("Microsoft Excel 3.0 WorkBook", X, Bytes(0, 3, "090206"), Extension(".XLS"));
  b.Signature("Microsoft Excel 4.0 WorkSheet", X, Bytes(0, 3, "090406"), Extension(".XLS"));
  b.Signature("Microsoft Excel 4.0 WorkBook", X, Bytes(0, 3, "090406"), Extension(".XLW"));
  b.Signature("Microsoft Excel XML Spreadsheet", X, Text(1500, "<?mso-application progid=\"Excel.Sheet\"?>"), Extension(".XML"));
  b.Signature("Quattro Pro/DOS", X, Bytes(0, 6, "000002002051"), None());
  b.Signature("Quattro Pro/Windows v1", X, Bytes(0, 6, "000002000110"), None());
  b.Signature("Quattro Pro/Windows v2", X, Bytes(0, 6, "000002000210"), None());
  b.Extensions(X, {{".DBF", "DBF - dBase Document"}});
  b.Signature("Lotus 1-2-3 Worksheet v1", K::Lotus123, Bytes(0, 6, "000002000404"), None());
  b.Signature("Lotus 1-2-3 Worksheet v2", K::Lotus123, Bytes(0, 6, "000002000604"), None());
  b.Signature("Lotus 1-2-3 Worksheet v3", K::Lotus123, Bytes(0, 4, "00001A00"), Bytes(5, 1, "10"));
  b.Extensions(P, {
      {".PPT", "PPT - Microsoft Powerpoint Presentation"},
      {".PPS", "PPS - Microsoft Powerpoint Show"},
      {".POT", "POT - Microsoft Powerpoint Presentation"},
  });
  b.Signature("Microsoft PowerPoint 3.0", P, Bytes(0, 6, "EDDEAD0B0300"), None());
  b.Signature("Microsoft PowerPoint 95", P, Bytes(0, 4, "D0CF11E0"), Bytes(512, 4, "0F00E803"));
  b.Signature("Microsoft Powerpoint 97/2000", P, Bytes(0, 4, "D0CF11E0"), Bytes(512, 4, "006E1EF0"));
  b.Extensions(P, {
      {".PPTX", "PPTX - Microsoft PowerPoint 2007 XML Presentation"},
      {".PPTM", "PPTM - Microsoft PowerPoint 2007 Macro-Enabled XML Presentation"},
      {".POTX", "POTX - Microsoft PowerPoint 2007 XML Template"},
      {".POTM", "POTM - Microsoft PowerPoint 2007 Macro-Enabled XML Template"},
      {".PPSX", "PPSX - Microsoft PowerPoint 2007 XML Show"},
      {".PPSM", "PPSM - Microsoft PowerPoint 2007 Macro-Enabled XML Show"},
  });
  b.Extensions(K::HTML, {
      {".XML", "XML - eXtensible Markup Language file"},
      {".XHTML", "XHTML - XHTML file"},
      {".MHT", "MHT - Web Archive file"},
      {".HTM", "HTM - HyperText Markup Language file"},
      {".HTML", "HTML - HyperText Markup Language file"},
      {".URL", "URL - Internet Shortcut"},
  });
  b.Extensions(K::Publisher, {{".PUB", "PUB - Microsoft Publisher"}});
  b.Signature("MPP - Microsoft Project file", K::MSProject, Bytes(0, 4, "D0CF11E0"), Extension(".MPP"));
  b.Signature("MPT - Microsoft Project Template", K::MSProject, Bytes(0, 4, "D0CF11E0"), Extension(".MPT"));
  b.Signature("VSD - Microsoft Visio Drawing", K::Visio, Bytes(0, 4, "D0CF11E0"), Extension(".VSD"));
  b.Extensions(K::Visio, {{".VST", "VST - Microsoft Visio Template"}});
  b.Signature("WordPerfect Document", W, Bytes(0, 4, "FF575043"), None());
  b.Signature("WPD - WordPerfect Document", W, Bytes(0, 4, "D0CF11E0"), Extension(".WPD"));
  b.Extensions(K::WordPro, {
      {".LWP", "LWP - Lotus WordPro"},
      {".SAM", "SAM - Lotus WordPro Sam file"},
  });
  b.Extensions(K::CorelDraw, {
      {".CDR", "CDR - CorelDRAW Drawing"},
      {".CDT", "CDT - CorelDRAW Template"},
  });
  b.Extensions(A, {{".AI", "AI - Adobe Illustrator file"}});
  b.Extensions(K::Illustrator, {
      {".DXF", "DXF - AutoCAD Interchange"},
      {".CGM", "CGM - Computer Graphics Metafile"},
      {".FLM", "FLM - Filmstrip"},
      {".FH4", "FH4 - FreeHand 4"},
      {".FH5", "FH5 - FreeHand 5"},
      {".FH7", "FH7 - FreeHand 7"},
      {".FH8", "FH8 - FreeHand 8"},
      {".PSD", "PSD - Photoshop PSD"},
      {".PDD", "PDD - Photoshop PDD"},
      {".PXR", "PXR - Pixar"},
      {".SVG", "SVG - Scalable Vector Graphics"},
      {".SVGZ", "SVG - Compressed SVG"},
      {".VDA", "VDA - Targa VDA"},
      {".ICB", "ICB - Targa ICB"},
  });
  b.Extensions(K::InDesign, {{".INDD", "INDD - Adobe InDesign file"}});
  b.Signature("P65 - PageMaker 6.5", K::InDesign, Bytes(0, 4, "D0CF11E0"), Extension(".P65"));
  b.Extensions(K::InDesign, {
      {".PM6", "PM6 - PageMaker 6.0"},
      {".PMD", "PMD - PageMaker Document"},
      {".QXD", "QXD - Quark XPress file"},
  });
  b.Signature("SNP - Microsoft SnapShot file", K::Snapshot, Bytes(0, 4, "4D534346"), Extension(".SNP"));
  b.Extensions(K::SolidWorks, {
      {".SLDPRT", "SLDPRT - SolidWorks Part file"},
      {".SLDASM", "SLDASM - SolidWorks Assembly file"},
      {".SLDDRW", "SLDDRW - SolidWorks Drawing file"},
      {".PRT", "PRT - SolidWorks Part file"},
      {".ASM", "ASM - SolidWorks Assembly file"},
      {".DRW", "DRW - SolidWorks Drawing file"},
  });
  b.Extensions(C, {
      {".DWG", "DWG - AutoCAD Drawing"},
      {".DWF", "DWF - AutoDesk Design Web Format"},
  });
  b.Extensions(K::ImageOCR, {
      {".AVS", "AVS - AVS Image file"},
      {".BMP", "BMP - Windows Bitmap"},
      {".DCX", "DCX - Multi-page PCX Graphics"},
      {".DIB", "DIB - Device Independent Bitmap"},
      {".DPX", "DPX - Digital Moving Picture Exchange"},
      {".EMF", "EMF - Enhanced Metafile"},
      {".FAX", "FAX - Fax file"},
      {".FITS", "FITS - Flexible Image Transport System file"},
      {".FPX", "FPX - Fpx file"},
      {".GIF", "GIF - Compuserve Graphics Interchange Format"},
      {".GIF87", "GIF87 - CompuServe Bitmap"},
      {".ICO", "ICO - Icon file"},
      {".JBIG", "JBIG - Joint Bilevel Image Group file"},
      {".JP2", "JP2 - JPEG 2000 Image"},
      {".JPJ", "JPJ - JPEG 2000 Image"},
      {".JPG", "JPG - JPEG Image"},
      {".JPEG", "JPEG - Joint Photography Experts Group graphics file format"},
      {".MIFF", "MIFF - Magick Image file format"},
      {".MNG", "MNG - Mng file"},
      {".MPC", "MPC - Mpc file"},
      {".MTV", "MTV - MTV Ray Tracer graphic file"},
      {".OTB", "OTB - Over-the-air Bitmap Graphics"},
      {".PBM", "PBM - Planar Bitmap Graphics"},
      {".PCD", "PCD - Kodak Photo-CD Image Graphics file"},
      {".PCDS", "PCDS - Kodak Photo-CD Image Graphics file"},
      {".PCX", "PCX - PC Paintbrush Bitmap Format"},
      {".PGM", "PGM - Portable GrayMap file"},
      {".PIC", "PIC - Macintosh Picture Format"},
      {".PICT", "PICT - Macintosh Picture Format"},
      {".PNG", "PNG - Portable Network Graphics"},
      {".PNM", "PNM - PBM Portable aNy Map Graphics file"},
      {".PPM", "PPM - Portable PixelMap file"},
      {".P7", "P7 - P7 file"},
      {".SGI", "SGI - Graphics file"},
      {".SUN", "SUN - Sun Rasterfile Graphics file"},
      {".TGA", "TGA - Targa Bitmap"},
      {".TIFF", "TIFF - Tagged Image Format file"},
      {".TIF", "TIF - Tagged Image Format file"},
      {".VICAR", "VICAR - Video Image Communication and Retrieval file"},
      {".VID", "VID - Bitmap Graphics"},
      {".VIFF", "VIFF - Khoros Visualization Image File Format"},
      {".WMF", "WMF - Windows Metafile"},
      {".XBM", "XBM - X11 Bitmap Graphics file"},
      {".XPM", "XPM - X11 Pixel Map Graphics file"},
      {".XWD", "XWD - X Window System Window Dump Image Graphics file"},
      {".RGBA", "RGBA - Rgba file"},
      {".RAS", "RAS - Ras file"},
      {".PCT", "PCT - Machintosh PICT"},
      {".IPCT", "IPCT - Ipct file"},
      {".IMG", "IMG - GEM Bitmapped Graphics file"},
  });
  b.Extensions(K::OpenOffice, {
      {".ODT", "ODT - OpenDocument Text"},
      {".OTT", "OTT - OpenDocument Text Template"},
      {".OTH", "OTH - OpenOffice HTML Document Template"},
      {".ODM", "ODM - OpenDocument Master Document"},
      {".ODG", "ODG - OpenDocument Drawing"},
      {".OTG", "OTG - OpenDocument Drawing Template"},
      {".ODP", "ODP - OpenDocument Presentation"},
      {".OTP", "OTP - OpenDocument Presentation Template"},
      {".ODS", "ODS - OpenDocument Spreadsheet"},
      {".OTS", "OTS - OpenDocument Spreadsheet Template"},
      {".ODC", "ODC - OpenDocument Chart"},
      {".ODF", "ODF - OpenDocument Formula"},
      {".ODI", "ODI - OpenDocument Image"},
      {".SXM", "SXM - OpenOffice.org 1.0 Formula"},
      {".SMF", "SMF - StarMath 2.0-5.0"},
      {".MML", "MML - MathML 1.01"},
      {".SGL", "SGL - StarWriter 4.0-5.0 Master Documents"},
      {".SXG", "SXG - OpenOffice.org 1.0 Master Document"},
      {".VOR", "VOR - StarWriter-Web 4.0-5.0 Templates"},
      {".STW", "STW - OpenOffice.org 1.0 HTML Template"},
      {".STI", "STI - OpenOffice.org 1.0 Presentation Template"},
      {".SXI", "SXI - OpenOffice.org 1.0 Presentation"},
      {".WB2", "WV2 - Quattro Pro 6.0"},
      {".PXL", "PXL - Pocket Excel"},
      {".STC", "STC - OpenOffice.org 1.0 Spreadsheet Template"},
      {".SXC", "SXC - OpenOffice.org 1.0 Spreadsheet"},
      {".SRW", "SRW - OpenOffice.org 1.0 Text Document Template"},
      {".SXW", "SXW - OpenOffice.org 1.0 Text Document"},
  });
  b.Extensions(K::Email, {
      {".MSG", "MSG - Message Text file"},
      {".EML", "EML - Email Text file"},
      {".MBX", "MBX - Mailbox Data file"},
  });
  b.Extensions(K::Zip, {{".ZIP", "ZIP - ZIP Archive"}});
  b.Extensions(K::XPS, {{".XPS", "XPS - Microsoft XPS"}});
  b.Extensions(C, {
      {".DWGX", "DWGX - AutoCAD Drawing"},
      {".DWFX", "DWFX - AutoDesk Design Web Format"},
      {".DXF", "DXF - AutoCAD Drawing Exchange Format"},
  });
  b.Extensions(K::ImageOCR, {{".MDI", "MDI - Microsoft Document Imaging Format"}});
  b.Extensions(K::WinRAR, {
      {".RAR", "RAR - RAR Archive"},
      {".7Z", "7Z - 7-Zip Archive"},
      {".ACE", "ACE - ACE Archive"},
      {".ARJ", "ARJ - ARJ Archive"},
      {".BZ2", "BZ2 - BZip2 Archive"},
      {".CAB", "CAB - CAB Archive"},
      {".GZ", "GZ - GZip Archive"},
      {".ISO", "ISO - ISO Archive"},
      {".JAR", "JAR - Java ARchive"},
      {".LZH", "LZH - LZH Archive"},
      {".TAR", "TAR - TAR Archive"},
      {".UUE", "UUE - UUE Archive"},
      {".Z", "Z - BZip Archive"},
  });
  b.Texts(D, {
      {".JAVA", "JAVA - JAVA code"},
      {".PHP", "PHP - PHP code"},
      {".PAS", "PAS - PAS code"},
      {".C", "C - C code"},
      {".CPP", "CPP - C++ code"},
      {".ASP", "ASP - ASP code"},
      {".PY", "PY - Python code"},
      {".PL", "PL - Perl code"},
      {".LOG", "LOG - Log file"},
      {".VB", "VB - Visual Basic code"},
      {".VBS", "VBS - Visual Basic Script file"},
      {".JS", "JS - JavaScript file"},
  });
  b.Extensions(K::Email, {{".OFT", "OFT - Outlook Message Text file"}});
  // Last, so the rules above keep their places: pictures only the image
  // add-on reads (the system's image tool where it is installed).
  b.Extensions(K::ImageOCR, {{".WEBP", "WEBP - WebP Image"}});
}

void FillDefaultAssociations(ametki& table) { FillDefaultAssociations(table, *AppPresence()); }

}  // namespace config

// The option rows seen through the files they make: every kind's folder-file
// attributes and ticket keys in the order written, read back by Python's XML
// parser and by iconv rather than by our own readers.
#include <map>
#include <set>
#include <sstream>

#include "converter/config/tests/TicketTestSupport.h"
#include "converter/config/FolderConfig.h"
#include "converter/config/JobTicket.h"
#include "converter/config/ParserTable.h"

using namespace config;
using tickettest::TicketInstallation;

namespace {

// As the files give them: the option attributes after the seven common ones,
// and each section's keys.
const std::vector<std::pair<std::string, std::vector<std::string>>> kFolderAttributes = {
    {"PSPDF", {"RenderingThreads", "VirtualMemory", "PDFtoPDF", "UseCropBox", "CropEPS", "UseDistiller", "ShellPrintPDF", "OpenPassword"}},
    {"IMAGE/OCR", {"ImageRotate", "OCR", "OCRlang", "AutoRotate", "AutoStraighten"}},
    {"WORD", {"DisableMacros", "InternetLinks", "CrossDocLinks", "CrossRefLinks", "LinksFromToc", "FootnoteLinks", "PageLabels", "Bookmarks", "BookmarksToNamedDestinations", "AThreads", "TextNotes", "ConvertDocInfo", "FormFields", "RenameFormFields", "HideCheckBox", "HideTextInput", "HideDropDown", "HideRevisions", "LinkHighlight", "LinkColor", "LinkType", "LinkStyle", "SmartPage", "RemovePrintCodes", "BookmarkOpenDepth", "Magnification", "UseNativePDFExport", "UpdateLinksAtOpen", "UpdatePagesAtOpen", "marginleft", "marginright", "marginbottom", "margintop", "PaperSize", "Orientation", "txtAlign", "txtEncoding", "wOpenFormat"}},
    {"EXCEL", {"DisableMacros", "ConvertHyperlinks", "ConvertDocInfo", "AutoFit", "ConvertWhat", "PrintSheet", "SelectedWorkSheetName", "Addins", "ClearPrintArea", "LinkHighlight", "LinkColor", "LinkType", "LinkStyle", "SmartPage", "marginleft", "marginright", "marginbottom", "margintop", "PaperSize", "Orientation", "Scaling", "UseNativePDFExport"}},
    {"POWERPOINT", {"ConvertDocInfo", "Bookmarks", "Hyperlinks", "Transitions", "SpeakerNotes", "HiddenSlides", "LinkHighlight", "LinkColor", "LinkType", "LinkStyle", "ConvertView", "SmartPage", "UseNativePDFExport"}},
    {"PUBLISHER", {"ConvertDocInfo", "Hyperlinks", "LinkHighlight", "LinkColor", "LinkType", "LinkStyle", "ConvertView", "SmartPage", "UseNativePDFExport"}},
    {"HTML", {"HTMLHeader", "HTMLFooter", "Header", "Footer", "Offline", "PrintBackground", "DisableScript", "marginleft", "marginright", "marginbottom", "margintop", "PaperSize", "Orientation", "Scaling"}},
    {"EMAIL", {"ConvertHeader", "ConvertBody", "ConvertAttachment", "MergeBodyAndAttachment", "GroupInOneFolder", "BodyEncoding"}},
    {"SNAPSHOT", {"UseParser", "PaperSize", "Orientation"}},
    {"RTFTXT", {"FontSize", "FontCharSet", "FontColor", "FontStyle", "FontName", "marginleft", "marginright", "marginbottom", "margintop", "PaperSize", "Orientation", "Scaling", "Encoding"}},
    {"OPENOFFICE", {"useNativePDFexport", "ExportBookmarks", "VisibleBkmsLevels", "ExportNotes", "ExportNotesPages", "ExportBookmarksAsNamedDest", "ExportDocRefToPDF", "ExportRelativeURLs", "ExportFormFields", "FormsType"}},
    {"WORDPERFECT", {"useNativePDFexport", "DisableMacros"}},
    {"DESIGNREVIEW", {"SpaceToConvert", "PaperSize"}},
    {"VISIO", {"useNativePDFexport", "SmartPage", "ColorAsBlack", "IncludeBackground", "IncludeDocInfo"}},
    {"ILLUSTRATOR", {"reuseApp", "PDFpreset", "Layers", "TrimMarks", "RegistrationMarks", "FileInfo", "ColorBars"}},
    {"INDESIGN", {"reuseApp", "PDFpreset"}},
    {"CORELDRAW", {"reuseApp", "useSeparationProfile", "TrueTypeToType1", "PDFpreset", "Hyperlinks", "Bookmarks", "CropMarks", "RegistrationMarks", "FileInfo", "DensitometerScales"}},
    {"AUTOCAD", {"ConvertView", "layoutName", "useNativePDFExport"}},
    {"XPS", {"UseParser", "SmartPage"}},
};
// Four kinds, LOTUS123, WORDPRO, SOLIDWORKS and MSPROJECT, stand here but not in
// kFolderAttributes: they have no options, yet their sections still carry the two general keys.
// Order and spelling are separate from the folder file's, so a new option needs its place in both
// tables. Word's SmartPage attribute, for example, is the key DetectPageSize here.
const std::vector<std::pair<std::string, std::vector<std::string>>> kTicketKeys = {
    {"PSPDF", {"ParserTimeout", "RenderingThreads", "VirtualMemory", "PDFtoPDF", "UseCropBox", "CropEPS", "UseDistiller", "ReparseBadPDF", "OpenPassword"}},
    {"IMAGE/OCR", {"ParserTimeout", "Rotate", "OCR", "OCRlang", "AutoRotate", "AutoStraighten"}},
    {"WORD", {"ParserTimeout", "UseStaticPrinterPool", "ConvertInternetLinks", "ConvertCrossDocLinks", "ConvertCrossReferenceLinks", "CreateLinksFromTOC", "ConvertFootnoteLinks", "ConvertPageLabels", "CreateBookmarks", "ConvertBookmarksToNamedDest", "ConvertTextBoxesToArticleThreads", "ConvertCommentstoPDFNotes", "ConvertDocInfo", "ConvertFormFields", "AutorRenameFormFields", "HideCheckBox", "HideTextInput", "HideDropDown", "HideDocumentRevisions", "DetectPageSize", "RemovePrintCodes", "LinkType", "LinkStyle", "LinkColor", "LinkHighlight", "BookmarkOpenDepth", "BookmarkMagnification", "DisableMacros", "UpdateLinksAtOpen", "RepaginateBeforeConverting", "UseNativePDFExport", "TXTOpenFormat", "TXTEncoding", "TXTAlign", "LeftMargin", "TopMargin", "RightMargin", "BottomMargin", "PaperSize", "Orientation"}},
    {"EXCEL", {"ParserTimeout", "UseStaticPrinterPool", "ConvertHyperlinks", "ConvertDocInfo", "ConvertSheetNamesToBookmarks", "ConvertSheetNamesToNamedDest", "LinkType", "LinkStyle", "LinkColor", "LinkHighlight", "AutoFit", "ClearPrintArea", "ConvertWhat", "ConvertWorksheet", "ConvertWorksheetIndex", "DetectPageSize", "DisableMacros", "EnableAddins", "UseNativePDFExport", "LeftMargin", "TopMargin", "RightMargin", "BottomMargin", "PaperSize", "Orientation", "Scaling"}},
    {"POWERPOINT", {"ParserTimeout", "UseStaticPrinterPool", "ConvertDocInfo", "ConvertBookmarks", "ConvertHyperlinks", "ConvertTransitions", "ConvertSpeakerNotes", "ConvertHiddenSlides", "ConvertView", "DetectPageSize", "UseNativePDFExport", "LinkType", "LinkStyle", "LinkColor", "LinkHighlight"}},
    {"PUBLISHER", {"ParserTimeout", "UseStaticPrinterPool", "ConvertDocInfo", "ConvertHyperlinks", "LinkType", "LinkStyle", "LinkColor", "LinkHighlight", "DetectPageSize", "UseNativePDFExport", "ConversionView"}},
    {"HTML", {"ParserTimeout", "UseStaticPrinterPool", "WorkOffline", "ConvertBackground", "DisableScripts", "Header", "Footer", "HTMLHeader", "HTMLFooter", "LeftMargin", "TopMargin", "RightMargin", "BottomMargin", "PaperSize", "Orientation"}},
    {"EMAIL", {"ParserTimeout", "ConvertMessageHeaders", "ConvertMessageBody", "ConvertAttachments", "MergeBodyAndAttachments", "GroupInOneFolder", "BodyEncoding"}},
    {"SNAPSHOT", {"ParserTimeout", "UseStaticPrinterPool", "UseParser", "PaperSize", "Orientation"}},
    {"RTFTXT", {"ParserTimeout", "FontName", "FontSize", "FontCharSet", "FontColor", "FontStyle", "LeftMargin", "TopMargin", "RightMargin", "BottomMargin", "PaperSize", "Orientation", "Scaling", "TxtEncoding"}},
    {"OPENOFFICE", {"ParserTimeout", "UseStaticPrinterPool", "useNativePDFexport", "ExportBookmarks", "VisibleBkmsLevels", "ExportBookmarksAsNamedDest", "ExportNotes", "ExportNotesPages", "ExportDocRefToPDF", "ExportRelativeURLs", "ExportFormFields", "FormsType"}},
    {"WORDPERFECT", {"ParserTimeout", "UseStaticPrinterPool", "useNativePDFexport", "DisableMacros"}},
    {"DESIGNREVIEW", {"ParserTimeout", "SpaceToConvert", "paperSize"}},
    {"VISIO", {"ParserTimeout", "UseStaticPrinterPool", "useNativePDFexport", "DetectPageSize", "ColorAsBlack", "IncludeBackground", "IncludeDocInfo"}},
    {"ILLUSTRATOR", {"ParserTimeout", "reuseApp", "PDFpreset", "ConvertLayers", "IncludeTrimMarks", "IncludeRegistrationMarks", "IncludeFileInfo", "IncludeColorBars"}},
    {"INDESIGN", {"ParserTimeout", "reuseApp", "PDFpreset"}},
    {"CORELDRAW", {"ParserTimeout", "TrueTypeToType1", "useSeparationProfile", "reuseApp", "PDFpreset", "IncludeHyperlinks", "IncludeBookmarks", "IncludeCropMarks", "IncludeRegistrationMarks", "IncludeFileInfo", "IncludeDensitometerScales"}},
    {"AUTOCAD", {"ParserTimeout", "useNativePDFExport", "ConvertView", "layoutName"}},
    {"LOTUS123", {"ParserTimeout", "UseStaticPrinterPool"}},
    {"WORDPRO", {"ParserTimeout", "UseStaticPrinterPool"}},
    {"SOLIDWORKS", {"ParserTimeout", "UseStaticPrinterPool"}},
    {"MSPROJECT", {"ParserTimeout", "UseStaticPrinterPool"}},
    {"XPS", {"ParserTimeout", "UseStaticPrinterPool", "UseParser", "DetectPageSize"}},
};

// Expected in front of the option attributes of each PARSER element, and alone where a kind has no
// options.
const std::vector<std::string> kCommonAttributes = {"id", "enabled", "description", "threads", "timeout",
                                                    "staticprinter", "data"};

// "id<TAB>name name ..." for every PARSER element, in file order.
std::map<std::string, std::vector<std::string>> ParserAttributes(const std::string& path) {
  // The path is handed over as an argument and not pasted into the script, so it needs no quoting.
  // The attribute dictionary is filled as the parser meets the names, which keeps the file's order
  // in the joined line.
  const tessatest::RunResult r = tessatest::Run(
      {"/usr/bin/python3", "-c",
       "import sys, xml.etree.ElementTree as E\n"
       "for p in E.parse(sys.argv[1]).iter('PARSER'): print(p.get('id') + '\\t' + ' '.join(p.attrib))\n",
       path});
  // EXPECT and not ASSERT, because an ASSERT can only leave a function that returns void. After a
  // failed run the output is still split, and the comparisons in the calling test fail as well.
  EXPECT_TRUE(r.exited && r.code == 0) << r.output;
  std::map<std::string, std::vector<std::string>> out;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) {
    // The tab ends the id, which may itself hold other signs such as the slash of IMAGE/OCR.
    const size_t tab = line.find('\t');
    std::istringstream names(line.substr(tab + 1));
    // Taking the reference creates the entry even if no name follows. A second element with the
    // same id would append to the same list, so a duplicate shows up as repeated names.
    std::vector<std::string>& list = out[line.substr(0, tab)];
    for (std::string n; names >> n;) list.push_back(n);
  }
  return out;
}

// Returns the keys of each section in file order and drops the values. A section without keys gets
// no entry, since an entry is made only when its first key is stored.
std::map<std::string, std::vector<std::string>> TicketSections(const std::string& path) {
  // Plain UTF-16 leaves the byte order to the mark at the start of the file.
  const tessatest::RunResult r = tessatest::Run({"/usr/bin/iconv", "-f", "UTF-16", "-t", "UTF-8", path});
  EXPECT_TRUE(r.exited && r.code == 0) << r.output;
  std::map<std::string, std::vector<std::string>> out;
  std::istringstream in(r.output);
  std::string section;
  for (std::string line; std::getline(in, line);) {
    // getline removes only the line feed. The carriage return must go before the header is cut:
    // "[WORD]\r" has 7 characters, so size() - 2 would take 5 and leave "WORD]".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "[WORD]" has 6 characters, and 4 of them from position 1 give WORD. Only a bracket in first
    // position opens a section, so a value such as "[Smallest File Size]" after its key and equals
    // sign is not mistaken for one.
    if (!line.empty() && line[0] == '[')
      section = line.substr(1, line.size() - 2);
    else if (line.find('=') != std::string::npos)
      out[section].push_back(line.substr(0, line.find('=')));
  }
  return out;
}

// A job with one default entry per built-in kind, so that a single written file shows the options
// of them all.
JobOptions EveryKind() {
  JobOptions job;
  for (const auto& kind : kBuiltInParserKinds) {
    // A new object for each kind, because GetDefaultParserInfo leaves the blocks of other kinds as
    // it finds them and would carry earlier settings along.
    TParserInfo p;
    GetDefaultParserInfo(kind.kind, p);
    job.aparsers.push_back(p);
  }
  return job;
}

}  // namespace

// Compares whole lists, so a missing, additional or misplaced attribute fails for its kind. The
// kinds not named in kFolderAttributes are checked afterwards, which leaves no written element
// unexamined.
TEST_F(TicketInstallation, FolderFileCarriesEachKindsOptionsInTheirOrder) {
  const std::string path = dir_ / "kinds.cfg";
  WriteFolderConfig(path, EveryKind());
  const auto written = ParserAttributes(path);
  // Stops here on a wrong count, before single ids are looked up. As the map is keyed by id, two
  // elements with the same id would also make it too small.
  ASSERT_EQ(written.size(), kBuiltInParserKinds.size());
  std::set<std::string> withOptions;
  for (const auto& [id, attributes] : kFolderAttributes) {
    // The common attributes come first, then the kind's own; vector equality makes the order
    // count.
    std::vector<std::string> expected = kCommonAttributes;
    expected.insert(expected.end(), attributes.begin(), attributes.end());
    EXPECT_EQ(written.at(id), expected) << id;
    // Remembered so that the second loop can tell which written kinds still have to be checked.
    withOptions.insert(id);
  }
  for (const auto& [id, attributes] : written)
    if (!withOptions.count(id)) {
      // A kind without options must not gain an attribute unnoticed: if one gets its first option,
      // this fails until kFolderAttributes has a row for it.
      EXPECT_EQ(attributes, kCommonAttributes) << id;
    }
}

TEST_F(TicketInstallation, TicketCarriesEachKindsSectionInItsOrder) {
  const std::string path = dir_ / "kinds.$$$";
  // 0 is success; without a written ticket there is nothing to read back.
  ASSERT_EQ(WriteJobTicketFile(path, EveryKind()), 0);
  const auto sections = TicketSections(path);
  // at() throws for a section that is absent, which fails the test, whereas operator[] could not
  // be used on the const map.
  for (const auto& [id, keys] : kTicketKeys) EXPECT_EQ(sections.at(id), keys) << id;
  EXPECT_EQ(sections.size(), kTicketKeys.size() + 1);  // and JO
}

// Checks the rows themselves, without writing a file: keys, attributes and places are unique
// within a kind, and a lookup by key finds the very row. The same key or place may occur again
// under another kind, which is why the sets are made anew for each record.
TEST(ParserOptions, RowsAreOnePerOptionWithTheirPlaces) {
  for (const ParserKindRecord& r : ParserKindRecords()) {
    const auto options = ParserOptionsOf(r.kind);
    // The records may include kinds that are not built in, but only built-in ones may have
    // options.
    if (!options.empty()) {
      EXPECT_TRUE(IsBuiltInParser(r.kind)) << r.id;
    }
    std::set<std::string_view> keys, attributes;
    std::set<int> places;
    for (const ParserOption& o : options) {
      EXPECT_TRUE(keys.insert(o.key).second) << r.id << " " << o.key;
      // Compares addresses, so the lookup has to return the table's own row and not a copy. For
      // the same reason the loop variable must stay a reference.
      EXPECT_EQ(FindParserOption(r.kind, o.key), &o);
      // Place 0 marks an option that is a ticket key only. It has no attribute, so it is kept out
      // of the attribute and place sets, where several such rows would clash.
      if (o.place == 0) {
        EXPECT_TRUE(o.attribute.empty()) << o.key;
        continue;
      }
      EXPECT_TRUE(attributes.insert(o.attribute).second) << r.id << " " << o.attribute;
      EXPECT_TRUE(places.insert(o.place).second) << r.id << " " << o.key;
    }
    // Places run from 1 without a gap.
    if (!places.empty()) {
      // The places are already known to differ, so the largest equals their number only when none
      // is skipped: 1, 2, 4 has the largest 4 but the count 3.
      EXPECT_EQ(*places.rbegin(), int(places.size())) << r.id;
    }
  }
  EXPECT_EQ(FindParserOption(ParserKind::Word, "SmartPage"), nullptr);  // an attribute, not a key
  // Key and attribute may have quite different names. The result is used without a null test, so
  // these two rows must exist.
  EXPECT_EQ(FindParserOption(ParserKind::Word, "DetectPageSize")->attribute, "SmartPage");
  EXPECT_EQ(FindParserOption(ParserKind::PSPDF, "ReparseBadPDF")->attribute, "ShellPrintPDF");
}

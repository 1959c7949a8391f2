/*
 * Checks which parsers are listed by default for the applications present, what a default entry
 * holds for each kind, and how an identifier is matched to its kind. The layers build on each
 * other: identifiers select the kind, GetDefaultParserInfo fills an entry for it, and
 * FillDefaultParserList is held to exactly those entries. The last test takes identifiers through
 * a folder file and a ticket, where their letter case must survive. The presence of applications
 * is shared state, so the test that publishes its own puts the former one back.
 */
#include "converter/config/ParserTable.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "converter/config/tests/TicketTestSupport.h"
#include "converter/config/FolderConfig.h"
#include "converter/config/JobTicketReader.h"

namespace {

using config::TParserInfo;

// Reduces a list to its identifiers in list order, so a failed comparison prints readable names.
std::vector<std::string> Ids(const config::aparsers& list) {
  std::vector<std::string> ids;
  for (const auto& e : list) ids.push_back(e.ParserID.Text());
  return ids;
}

// Builds a presence with only the named kinds set; it stays local until a test passes it on or
// publishes it.
config::ApplicationPresence With(std::initializer_list<const char*> kinds) {
  config::ApplicationPresence p;
  // Folding gives the kind in whatever case the name is written. SetPresent must accept every name
  // used here, so a misspelt one fails at once and does not just go missing from the list.
  for (const char* kind : kinds) EXPECT_TRUE(p.SetPresent(config::ParserId(kind).Folded().Kind(), true)) << kind;
  return p;
}

// PSPDF opens the list and XPS closes it whatever is present. The kinds between follow the table's
// order and not the order in which they were set: WORDPRO and WORD come out as WORD, WORDPRO.
TEST(ParserTable, DefaultListFollowsPresence) {
  const std::vector<std::string> all = {
      "PSPDF",        "WORD",       "EXCEL",    "POWERPOINT", "PUBLISHER", "ILLUSTRATOR",
      "WORDPERFECT",  "HTML",       "MSPROJECT", "DESIGNREVIEW", "SOLIDWORKS", "SNAPSHOT",
      "CORELDRAW",    "INDESIGN",   "RTFTXT",   "AUTOCAD",    "LOTUS123",  "OPENOFFICE",
      "IMAGE/OCR",    "EMAIL",      "VISIO",    "WORDPRO",    "XPS"};
  struct Case {
    const char* name;
    config::ApplicationPresence present;
    std::vector<std::string> ids;
  } cases[] = {
      {"nothing present", {}, {"PSPDF", "XPS"}},
      // PSPDF has no place among the optional kinds: its flag changes nothing.
      {"start-up kinds", With({"PSPDF", "IMAGE/OCR", "EMAIL", "RTFTXT"}),
       {"PSPDF", "RTFTXT", "IMAGE/OCR", "EMAIL", "XPS"}},
      {"two applications", With({"WORDPRO", "WORD"}), {"PSPDF", "WORD", "WORDPRO", "XPS"}},
      {"everything", With({"PSPDF", "IMAGE/OCR", "EMAIL", "RTFTXT", "WORD", "EXCEL", "POWERPOINT",
                           "PUBLISHER", "ILLUSTRATOR", "WORDPERFECT", "HTML", "MSPROJECT",
                           "DESIGNREVIEW", "SOLIDWORKS", "SNAPSHOT", "CORELDRAW", "INDESIGN",
                           "AUTOCAD", "LOTUS123", "OPENOFFICE", "VISIO", "WORDPRO"}),
       all},
  };
  for (const auto& c : cases) {
    config::aparsers list(3);  // replaced, not appended to
    // Were the old list kept, OLD and two empty identifiers would appear among the ids.
    list[0].ParserID = config::ParserId("OLD");
    config::FillDefaultParserList(list, c.present);
    EXPECT_EQ(Ids(list), c.ids) << c.name;
    // Each listed entry must equal one built from a new object, so the list adds no settings of
    // its own and a change of defaults reaches both.
    for (const auto& entry : list) {
      TParserInfo fresh;
      config::GetDefaultParserInfo(entry.ParserID, fresh);
      EXPECT_EQ(entry, fresh) << c.name << " " << entry.ParserID.Text();
    }
  }
}

// Covers the overload without a presence argument, which reads the published one.
TEST(ParserTable, GlobalPresenceIsUsed) {
  // Has to reach the former presence even after the next line has published another, since it is
  // published again below.
  const auto saved = config::AppPresence();
  config::PublishAppPresence(With({"VISIO"}));
  config::aparsers list;
  config::FillDefaultParserList(list);
  // Restored before the comparison, so later tests in the same process find the former presence
  // however the check ends.
  config::PublishAppPresence(*saved);
  EXPECT_EQ(Ids(list), (std::vector<std::string>{"PSPDF", "VISIO", "XPS"}));
}

// Letter case does not matter here, but a trailing blank does. ZIP is a ParserKind of its own and
// still not a known parser.
TEST(ParserTable, IsKnownParserID) {
  struct Case {
    const char* id;
    bool known;
  } cases[] = {{"IMAGE/OCR", true}, {"image/ocr", true}, {"Image/Ocr", true}, {"WORD", true},
               {"solidworks", true}, {"XPS", true},      {"UNKNOWN", false},   {"ZIP", false},
               {"WINRAR", false},   {"", false},         {"WORD ", false}};
  for (const auto& c : cases) EXPECT_EQ(config::IsKnownParserID(config::ParserId(c.id)), c.known) << c.id;
  // Ties the check to the built-in table, so a kind added there is covered without a new case.
  for (const auto& kind : config::kBuiltInParserKinds) EXPECT_TRUE(config::IsKnownParserID(kind.kind));
}

// The identifiers are given in mixed case on purpose: the entry must come back with the folded
// text. The fields common to all kinds are checked in the loop, the kind's own block by the
// function in its row.
TEST(ParserTable, DefaultEntryOfEveryKind) {
  struct Case {
    const char* id;
    const char* description;
    // Expected UseStaticPrinterPool, false only for PSPDF and IMAGE/OCR.
    bool staticPool;
    // Null for the four kinds that have no option block to look at.
    std::function<void(const TParserInfo&)> check;  // the kind's option block
  };
  const Case cases[] = {
      {"pspdf", "PostScript/EPS/PDF parser", false,
       [](const TParserInfo& i) {
         const auto& c = i.PSPDFConfig;
         EXPECT_EQ(c.RenderingThreads, 0);
         EXPECT_EQ(c.VirtualMemory, 30);
         EXPECT_FALSE(c.PDFtoPDF);
         EXPECT_TRUE(c.UseCropBox);
         EXPECT_TRUE(c.CropEPS);
         EXPECT_FALSE(c.UseDistiller);
         EXPECT_TRUE(c.ReparseBadPDF);
         EXPECT_EQ(c.OpenPassword, "");
       }},
      {"Image/OCR", "Varnel Pictorel", false,
       [](const TParserInfo& i) { EXPECT_EQ(i.ImageConfig, config::TImageParserConfig{}); }},
      {"word", "Microsoft Word parser", true,
       [](const TParserInfo& i) {
         // The flags are joined, so a failure tells which group is wrong but not which flag.
         const auto& c = i.WordConfig;
         EXPECT_TRUE(c.ConvertInternetLinks && c.ConvertCrossDocLinks &&
                     c.ConvertCrossReferenceLinks && c.CreateLinksFromTOC && c.CreateBookmarks &&
                     c.ConvertDocInfo && c.HideDropDown && c.HideDocumentRevisions);
         EXPECT_FALSE(c.ConvertFootnoteLinks || c.ConvertPageLabels || c.ConvertFormFields ||
                      c.DetectPageSize || c.UseNativePDFExport);
         // -1 stands in all four margins here, while RTFTXT below starts with real values, 1.25 at
         // the sides and 1 at top and bottom.
         EXPECT_EQ(c.LeftMargin, -1);
         EXPECT_EQ(c.TopMargin, -1);
         EXPECT_EQ(c.RightMargin, -1);
         EXPECT_EQ(c.BottomMargin, -1);
       }},
      {"EXCEL", "Microsoft Excel parser", true,
       [](const TParserInfo& i) {
         const auto& c = i.ExcelConfig;
         EXPECT_TRUE(c.ConvertHyperlinks && c.ConvertDocInfo && c.ConvertSheetNamesToBookmarks);
         EXPECT_FALSE(c.ConvertSheetNamesToNamedDest);
         EXPECT_EQ(c.ConvertWhat, 0);
         EXPECT_EQ(c.ConvertWorksheetIndex, 1);
         EXPECT_EQ(c.Scaling, 100);
         EXPECT_EQ(c.BottomMargin, -1);
       }},
      {"POWERPOINT", "Microsoft PowerPoint parser", true,
       [](const TParserInfo& i) {
         const auto& c = i.PowerPointConfig;
         EXPECT_TRUE(c.ConvertDocInfo && c.ConvertBookmarks && c.ConvertHyperlinks);
         EXPECT_FALSE(c.ConvertTransitions || c.ConvertSpeakerNotes || c.ConvertHiddenSlides);
       }},
      {"PUBLISHER", "Microsoft Publisher parser", true,
       [](const TParserInfo& i) { EXPECT_FALSE(i.PublisherConfig.UseNativePDFExport); }},
      {"HTML", "HTML parser", true,
       [](const TParserInfo& i) {
         const auto& c = i.ExplorerConfig;
         EXPECT_TRUE(c.ConvertBackground);
         EXPECT_FALSE(c.WorkOffline || c.DisableScripts);
         EXPECT_EQ(c.Scaling, 100);
         EXPECT_EQ(c.LeftMargin, -1);
       }},
      {"EMAIL", "MSG/EML parser", true,
       [](const TParserInfo& i) {
         const auto& c = i.EmailConfig;
         EXPECT_TRUE(c.ConvertMessageHeaders && c.ConvertMessageBody && c.ConvertAttachments &&
                     c.GroupInOneFolder);
         EXPECT_FALSE(c.MergeBodyAndAttachments);
         EXPECT_EQ(c.BodyEncoding, "Default");
       }},
      {"SNAPSHOT", "Microsoft Snapshot parser", true,
       [](const TParserInfo& i) { EXPECT_EQ(i.SnapshotConfig, config::TSnapshotParserConfig{}); }},
      {"OPENOFFICE", "OpenOffice parser", true,
       [](const TParserInfo& i) {
         const auto& c = i.OpenOfficeConfig;
         EXPECT_TRUE(c.useNativePDFexport && c.ExportBookmarks && c.ExportBookmarksAsNamedDest &&
                     c.ExportFormFields);
         EXPECT_FALSE(c.ExportNotes || c.ExportNotesPages);
       }},
      {"WORDPERFECT", "WordPerfect parser", true,
       [](const TParserInfo& i) {
         EXPECT_TRUE(i.WordPerfectConfig.useNativePDFexport);
         EXPECT_FALSE(i.WordPerfectConfig.DisableMacros);
       }},
      {"WORDPRO", "Lotus WordPro parser", true, nullptr},
      {"LOTUS123", "Lotus 1-2-3 parser", true, nullptr},
      {"DESIGNREVIEW", "Autodesk DesignReview parser", true,
       [](const TParserInfo& i) { EXPECT_EQ(i.DesignReviewConfig.paperSize, 0); }},
      {"MSPROJECT", "MS Project parser", true, nullptr},
      {"VISIO", "MS Visio parser", true,
       [](const TParserInfo& i) {
         const auto& c = i.VisioConfig;
         EXPECT_TRUE(c.useNativePDFexport && c.DetectPageSize && c.IncludeBackground &&
                     c.IncludeDocInfo);
         EXPECT_FALSE(c.ColorAsBlack);
       }},
      {"ILLUSTRATOR", "Adobe Illustrator parser", true,
       [](const TParserInfo& i) {
         EXPECT_TRUE(i.IllustratorConfig.reuseApp);
         EXPECT_EQ(i.IllustratorConfig.PDFpreset, "[Smallest File Size]");
       }},
      {"INDESIGN", "Adobe inDesign parser", true,
       [](const TParserInfo& i) {
         EXPECT_TRUE(i.inDesignConfig.reuseApp);
         EXPECT_EQ(i.inDesignConfig.PDFpreset, "[Smallest File Size]");
       }},
      {"CORELDRAW", "CorelDraw parser", true,
       [](const TParserInfo& i) {
         const auto& c = i.CorelDrawConfig;
         EXPECT_TRUE(c.reuseApp && c.IncludeHyperlinks && c.IncludeBookmarks);
         EXPECT_FALSE(c.TrueTypeToType1 || c.IncludeCropMarks);
         // Unlike the bracketed preset name of Illustrator and InDesign.
         EXPECT_EQ(c.PDFpreset, "Web");
       }},
      {"RTFTXT", "RTFTXT parser", true,
       [](const TParserInfo& i) {
         const auto& c = i.RtfTxtConfig;
         EXPECT_EQ(c.FontName, "Arial");
         EXPECT_EQ(c.FontSize, 10);
         EXPECT_FLOAT_EQ(c.LeftMargin, 1.25f);
         EXPECT_FLOAT_EQ(c.RightMargin, 1.25f);
         EXPECT_FLOAT_EQ(c.TopMargin, 1);
         EXPECT_FLOAT_EQ(c.BottomMargin, 1);
         EXPECT_EQ(c.Scaling, 100);
         EXPECT_EQ(c.TxtEncoding, "");
       }},
      {"AUTOCAD", "AutoCAD parser", true,
       [](const TParserInfo& i) { EXPECT_EQ(i.AutoCadConfig, config::TAutoCadParserConfig{}); }},
      {"XPS", "Microsoft XPS parser", true,
       [](const TParserInfo& i) { EXPECT_EQ(i.XpsConfig, config::TXpsConfig{}); }},
      {"SOLIDWORKS", "SolidWorks parser", true, nullptr},
  };
  // Keeps a row from being dropped unnoticed; a new kind needs both a row and a higher number
  // here.
  ASSERT_EQ(std::size(cases), 23u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    TParserInfo info;
    // Set to values that differ from the defaults: data must survive the call, while threads must
    // go from 9 to 3.
    info.data = "kept";
    info.threads = 9;
    config::GetDefaultParserInfo(config::ParserId(c.id), info);
    EXPECT_TRUE(info.enabled);
    std::string upper = c.id;
    // toupper is undefined for negative values other than EOF, which a plain char can hold, hence
    // the cast to unsigned char.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(info.ParserID.Text(), upper);
    EXPECT_EQ(info.description, c.description);
    EXPECT_EQ(info.data, "kept");
    EXPECT_EQ(info.threads, 3);
    EXPECT_EQ(info.ParserTimeout, 360);
    EXPECT_EQ(info.UseStaticPrinterPool, c.staticPool);
    // Calling an empty std::function would throw, so kinds without a check are skipped.
    if (c.check) c.check(info);
  }
}

// One object passes through three kinds in turn and keeps what the defaults do not mention. A
// caller that wants nothing but defaults must therefore start with a new TParserInfo.
TEST(ParserTable, DefaultsTouchOnlyTheKindsBlock) {
  TParserInfo info;
  info.RtfTxtConfig.FontSize = 99;        // another kind's block
  info.ExcelConfig.AutoFit = true;         // no built-in default
  info.PublisherConfig.ConvertDocInfo = true;
  config::GetDefaultParserInfo(config::ParserId("word"), info);
  EXPECT_EQ(info.ParserID.Text(), "WORD");
  EXPECT_EQ(info.RtfTxtConfig.FontSize, 99);
  config::GetDefaultParserInfo(config::ParserId("EXCEL"), info);
  EXPECT_TRUE(info.ExcelConfig.AutoFit);
  config::GetDefaultParserInfo(config::ParserId("PUBLISHER"), info);
  EXPECT_TRUE(info.PublisherConfig.ConvertDocInfo);
}

// For an identifier that is no built-in kind there is no table row to take a description from, so
// the caller's stays. The general fields are still reset: threads from 1 to 3, the timeout from 5
// to 360, the printer pool from true to false.
TEST(ParserTable, UnknownIdentifierKeepsItsOwnFields) {
  TParserInfo info;
  info.description = "My converter";
  info.data = "/opt/conv \"%1\"";
  info.UseStaticPrinterPool = true;
  info.threads = 1;
  info.ParserTimeout = 5;
  // The opposite of Word's default, so it would turn true if Word's defaults were applied by
  // mistake.
  info.WordConfig.HideDropDown = false;
  config::GetDefaultParserInfo(config::ParserId("myConv"), info);
  // The identifier is folded even though it names no kind.
  EXPECT_EQ(info.ParserID.Text(), "MYCONV");
  EXPECT_EQ(info.description, "My converter");
  EXPECT_EQ(info.data, "/opt/conv \"%1\"");
  EXPECT_TRUE(info.enabled);
  EXPECT_EQ(info.threads, 3);
  EXPECT_EQ(info.ParserTimeout, 360);
  EXPECT_FALSE(info.UseStaticPrinterPool);
  EXPECT_FALSE(info.WordConfig.HideDropDown);
}

}  // namespace

// ---- the identifier ----

namespace {

using config::ParserId;
using config::ParserKind;

// Reading matches the exact text only, so "word" is Custom until it is folded. Folding changes
// letter case and nothing else: "WORD " keeps its blank and stays Custom.
TEST(ParserIdentifier, OnlyAKindsOwnTextNamesTheKind) {
  struct Case {
    const char* text;
    ParserKind kind;        // as read
    ParserKind foldedKind;  // in any letter case
    const char* folded;
  } cases[] = {
      {"WORD", ParserKind::Word, ParserKind::Word, "WORD"},
      {"IMAGE/OCR", ParserKind::ImageOCR, ParserKind::ImageOCR, "IMAGE/OCR"},
      {"ZIP", ParserKind::Zip, ParserKind::Zip, "ZIP"},
      {"NOFILE", ParserKind::NoFile, ParserKind::NoFile, "NOFILE"},
      {"word", ParserKind::Custom, ParserKind::Word, "WORD"},
      {"Image/Ocr", ParserKind::Custom, ParserKind::ImageOCR, "IMAGE/OCR"},
      {"MyTool", ParserKind::Custom, ParserKind::Custom, "MYTOOL"},
      {"WORD ", ParserKind::Custom, ParserKind::Custom, "WORD "},
      {"", ParserKind::Custom, ParserKind::Custom, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ParserId id(c.text);
    EXPECT_EQ(id.Kind(), c.kind);
    EXPECT_EQ(id.Text(), c.text);  // kept as it came, whatever its case
    EXPECT_EQ(id.Folded().Kind(), c.foldedKind);
    EXPECT_EQ(id.Folded().Text(), c.folded);
    EXPECT_EQ(id.empty(), std::string(c.text).empty());
    // Text() is enough to rebuild an equal identifier, which writing to a file and reading back
    // relies on.
    EXPECT_EQ(ParserId(id.Text()), id);
  }
}

// Code that compares an identifier from a file with a kind must fold it first, or "word" is not
// taken for Word. Custom names likewise differ by case unless both sides are folded.
TEST(ParserIdentifier, KindsCompareAsKindsAndCustomNamesInTheirCase) {
  EXPECT_EQ(ParserId("WORD"), ParserKind::Word);
  EXPECT_EQ(ParserId(ParserKind::Word).Text(), "WORD");
  EXPECT_NE(ParserId("word"), ParserKind::Word);
  EXPECT_EQ(ParserId("word").Folded(), ParserKind::Word);
  EXPECT_NE(ParserId("MyTool"), ParserId("MYTOOL"));
  EXPECT_EQ(ParserId("MyTool").Folded(), ParserId("mytool").Folded());
  // The whole name counts, not a common beginning.
  EXPECT_NE(ParserId("MyTool").Folded(), ParserId("MyTool2").Folded());
  EXPECT_NE(ParserId("WORD"), ParserId("EXCEL"));
  // No kind of ours, no name: none, as a fresh identifier is.
  EXPECT_TRUE(ParserId(ParserKind::Custom).empty());
  EXPECT_EQ(ParserId(ParserKind::Custom), ParserId());
  EXPECT_EQ(ParserId().Text(), "");
}

using tickettest::TicketInstallation;

// What a folder file and a ticket give is what is written back: a kind's
// text, a custom name and a kind's text in another case alike.
TEST_F(TicketInstallation, IdentifiersAreWrittenBackAsTheyWereRead) {
  const std::string file = root_ + "configs/IDS.cfg";
  // Mixes a kind's exact text, a kind in lower case, a custom name and ZIP, spread over both
  // places that hold identifiers: the signatures' parserID and the parsers' id.
  ASSERT_TRUE(platform::fs::WriteFile(
      file,
      "<configs><folderConfiguration><config/></folderConfiguration><fileAssociations>"
      "<SIGNATURE parserID=\"excel\" docType=\"a\"/><SIGNATURE parserID=\"MyTool\" docType=\"b\"/>"
      "<SIGNATURE parserID=\"ZIP\" docType=\"c\"/></fileAssociations><docParsers><PARSER id=\"word\"/>"
      "<PARSER id=\"MyTool\"/><PARSER id=\"IMAGE/OCR\"/></docParsers><VarnelPDF/></configs>"));
  config::JobOptions job;
  config::ReadFolderConfig(file, job);
  // The entries are taken by index below, so a wrong count has to end the test here.
  ASSERT_EQ(job.aparsers.size(), 3u);
  ASSERT_EQ(job.ametki.size(), 3u);
  // Read as "word", so it matches the kind only when folded; IMAGE/OCR in the next line matches
  // directly.
  EXPECT_EQ(job.aparsers[0].ParserID.Folded(), ParserKind::Word);
  EXPECT_EQ(job.aparsers[2].ParserID, ParserKind::ImageOCR);
  // A signature may name a kind for which the file has no PARSER element.
  EXPECT_EQ(job.ametki[2].parserID, ParserKind::Zip);
  config::WriteFolderConfig(file, job);
  // A failed read becomes an empty text, in which none of the attributes is found, so it fails the
  // checks below.
  const std::string text = platform::fs::ReadFile(file, 1 << 20).value_or("");
  for (const char* attribute : {"id=\"word\"", "id=\"MyTool\"", "id=\"IMAGE/OCR\"", "parserID=\"excel\"",
                                "parserID=\"MyTool\"", "parserID=\"ZIP\""})
    EXPECT_NE(text.find(attribute), std::string::npos) << attribute;

  const std::string ticket = dir_ / "doc.pdf.$$$";
  // The smallest ticket that names a parser: one section and one key.
  ASSERT_TRUE(platform::fs::WriteFile(ticket, "[JO]\r\nUseParser=MyTool\r\n"));
  // Starts with another kind, so the custom name below can only come from the ticket.
  ParserId kind = ParserKind::PSPDF;
  ASSERT_EQ(config::ReadJobFileByName(ticket, job, kind, config::TicketOrigin::Own), 0);
  EXPECT_EQ(kind, ParserId("MyTool"));
  // Checks the spelling too: the ticket's name is not folded on the way in.
  EXPECT_EQ(kind.Text(), "MyTool");
}

}  // namespace

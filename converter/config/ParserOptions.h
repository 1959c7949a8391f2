/*
 * Keeps the parser options as macro lists and expands them into one struct per parser kind. Each
 * list takes the name of another macro and applies it to its rows, so the same rows become struct
 * members here and descriptive table entries in ParserOptions.cpp. TESSA_OPTION_BLOCKS works one
 * level higher: it hands a kind, its struct, its entry member and its row list to the macro it is
 * given. Words such as Key, NotSet and Plain are bare tokens that the struct expansion drops, so
 * they need a meaning only where an expansion uses them, as the table does.
 */
#pragma once
// The options of the parser kinds, each declared once, by its row: its type
// and member (the member's name is also its key in the ticket section of
// the kind), its default, its attribute in the folder file and the place of
// that attribute among the kind's attributes, and how it is stored. The
// option blocks of the parser entry, the defaults (GetDefaultParserInfo),
// the folder files, the tickets and the settings dialogs are all made from
// these rows (ParserTable.h gives the view they read), so that a new option
// is one row here.
//
// O(type, member, default, folder attribute, folder place, store):
// - rows stand in the order the ticket section writes them;
// - default: what GetDefaultParserInfo sets; NotSet leaves the field as
//   the entry held it (a fresh entry holds zeros, false and empty texts);
// - folder attribute: Key when it is the member's name; place 0: the folder
//   file does not carry the option;
// - store: Plain; Secret (scrambled in both files); Colour (the ticket's
//   colour form); FolderOnly (no ticket key).
// Margins are in the parser's units; -1 means not set.
//
// B(kind, block type, member of the parser entry, rows) declares the option
// block of a kind; the kinds without options have no block.
#include <cstdint>
#include <string>

// Notes inside a list must be block comments: the backslashes join the lines first, so a line
// comment would swallow the rows after it. OpenPassword is the one Secret row, written as
// ScrambledEsc in the folder file and Scrambled in the ticket. RenderingThreads is a uint8_t, so
// values above 255 do not fit, although its default travels as an int64_t.
#define TESSA_PSPDF_OPTIONS(O) \
  O(uint8_t, RenderingThreads, 0, Key, 1, Plain) /* 0: Ghostscript picks */ \
  O(int32_t, VirtualMemory, 30, Key, 2, Plain) /* megabytes */              \
  O(bool, PDFtoPDF, false, Key, 3, Plain)                                   \
  O(bool, UseCropBox, true, Key, 4, Plain)                                  \
  O(bool, CropEPS, true, Key, 5, Plain)                                     \
  O(bool, UseDistiller, false, Key, 6, Plain)                               \
  O(bool, ReparseBadPDF, true, "ShellPrintPDF", 7, Plain)                   \
  O(std::string, OpenPassword, "", Key, 8, Secret)

// A member's name is part of the ticket format, so renaming one changes its key. Where the row
// says Key, as for OCR, the folder attribute changes too; Rotate has its own attribute text, so
// there only the ticket key would follow the new name.
#define TESSA_IMAGE_OPTIONS(O) \
  O(uint8_t, Rotate, 0, "ImageRotate", 1, Plain) \
  O(bool, OCR, false, Key, 2, Plain)             \
  O(int32_t, OCRlang, 0, Key, 3, Plain)          \
  O(bool, AutoRotate, false, Key, 4, Plain)      \
  O(bool, AutoStraighten, false, Key, 5, Plain)

// Row order and folder place are independent. DisableMacros stands well down the ticket section
// yet has place 1 in the folder file, and the margins run left, top, right, bottom in the rows but
// left, right, bottom, top by place (30 to 33). The places cover 1 to 38 without gaps or repeats,
// so a new option carried by the folder file takes 39 unless others are renumbered.
#define TESSA_WORD_OPTIONS(O) \
  O(bool, ConvertInternetLinks, true, "InternetLinks", 2, Plain)                        \
  O(bool, ConvertCrossDocLinks, true, "CrossDocLinks", 3, Plain)                        \
  O(bool, ConvertCrossReferenceLinks, true, "CrossRefLinks", 4, Plain)                  \
  O(bool, CreateLinksFromTOC, true, "LinksFromToc", 5, Plain)                           \
  O(bool, ConvertFootnoteLinks, false, "FootnoteLinks", 6, Plain)                       \
  O(bool, ConvertPageLabels, false, "PageLabels", 7, Plain)                             \
  O(bool, CreateBookmarks, true, "Bookmarks", 8, Plain)                                 \
  O(bool, ConvertBookmarksToNamedDest, false, "BookmarksToNamedDestinations", 9, Plain) \
  O(bool, ConvertTextBoxesToArticleThreads, false, "AThreads", 10, Plain)               \
  O(bool, ConvertCommentstoPDFNotes, false, "TextNotes", 11, Plain)                     \
  O(bool, ConvertDocInfo, true, Key, 12, Plain)                                         \
  O(bool, ConvertFormFields, false, "FormFields", 13, Plain)                            \
  O(bool, AutorRenameFormFields, false, "RenameFormFields", 14, Plain)                  \
  O(bool, HideCheckBox, false, Key, 15, Plain)                                          \
  O(bool, HideTextInput, false, Key, 16, Plain)                                         \
  O(bool, HideDropDown, true, Key, 17, Plain)                                           \
  O(bool, HideDocumentRevisions, true, "HideRevisions", 18, Plain)                      \
  O(bool, DetectPageSize, false, "SmartPage", 23, Plain)                                \
  O(bool, RemovePrintCodes, false, Key, 24, Plain)                                      \
  O(int32_t, LinkType, 0, Key, 21, Plain)                                               \
  O(int32_t, LinkStyle, 0, Key, 22, Plain)                                              \
  O(int32_t, LinkColor, 0, Key, 20, Plain)                                              \
  O(int32_t, LinkHighlight, 0, Key, 19, Plain)                                          \
  O(int32_t, BookmarkOpenDepth, 0, Key, 25, Plain)                                      \
  O(int32_t, BookmarkMagnification, 0, "Magnification", 26, Plain)                      \
  O(int32_t, DisableMacros, 0, Key, 1, Plain)                                           \
  O(bool, UpdateLinksAtOpen, false, Key, 28, Plain)                                     \
  O(bool, RepaginateBeforeConverting, false, "UpdatePagesAtOpen", 29, Plain)            \
  O(bool, UseNativePDFExport, false, Key, 27, Plain)                                    \
  O(int32_t, TXTOpenFormat, 0, "wOpenFormat", 38, Plain)                                \
  O(int32_t, TXTEncoding, 0, "txtEncoding", 37, Plain)                                  \
  O(int32_t, TXTAlign, 0, "txtAlign", 36, Plain)                                        \
  O(float, LeftMargin, -1, "marginleft", 30, Plain)                                     \
  O(float, TopMargin, -1, "margintop", 33, Plain)                                       \
  O(float, RightMargin, -1, "marginright", 31, Plain)                                   \
  O(float, BottomMargin, -1, "marginbottom", 32, Plain)                                 \
  O(int32_t, PaperSize, 0, Key, 34, Plain)                                              \
  O(int32_t, Orientation, 0, Key, 35, Plain)

// The two sheet name options have place 0, so they get an empty folder attribute but keep their
// ticket keys. The other places run from 1 to 22. ConvertWhat selects which sheet option matters:
// 1 goes with ConvertWorksheetIndex, whose default is 1, and 2 goes with ConvertWorksheet. AutoFit
// and ClearPrintArea are NotSet, which differs from false: false would overwrite a value already
// in the entry.
#define TESSA_EXCEL_OPTIONS(O) \
  O(bool, ConvertHyperlinks, true, Key, 2, Plain)                                                   \
  O(bool, ConvertDocInfo, true, Key, 3, Plain)                                                      \
  O(bool, ConvertSheetNamesToBookmarks, true, Key, 0, Plain)                                        \
  O(bool, ConvertSheetNamesToNamedDest, false, Key, 0, Plain)                                       \
  O(int32_t, LinkType, 0, Key, 12, Plain)                                                           \
  O(int32_t, LinkStyle, 0, Key, 13, Plain)                                                          \
  O(int32_t, LinkColor, 0, Key, 11, Plain)                                                          \
  O(int32_t, LinkHighlight, 0, Key, 10, Plain)                                                      \
  O(bool, AutoFit, NotSet, Key, 4, Plain)                                                           \
  O(bool, ClearPrintArea, NotSet, Key, 9, Plain)                                                    \
  O(int32_t, ConvertWhat, 0, Key, 5, Plain) /* 0 workbook, 1 by index, 2 by name, 3 active sheet */ \
  O(std::string, ConvertWorksheet, "", "SelectedWorkSheetName", 7, Plain)                           \
  O(int32_t, ConvertWorksheetIndex, 1, "PrintSheet", 6, Plain)                                      \
  O(bool, DetectPageSize, false, "SmartPage", 14, Plain)                                            \
  O(int32_t, DisableMacros, 0, Key, 1, Plain)                                                       \
  O(bool, EnableAddins, false, "Addins", 8, Plain)                                                  \
  O(bool, UseNativePDFExport, false, Key, 22, Plain)                                                \
  O(float, LeftMargin, -1, "marginleft", 15, Plain)                                                 \
  O(float, TopMargin, -1, "margintop", 18, Plain)                                                   \
  O(float, RightMargin, -1, "marginright", 16, Plain)                                               \
  O(float, BottomMargin, -1, "marginbottom", 17, Plain)                                             \
  O(int32_t, PaperSize, 0, Key, 19, Plain)                                                          \
  O(int32_t, Orientation, 0, Key, 20, Plain)                                                        \
  O(int32_t, Scaling, 100, Key, 21, Plain) /* per cent; 100 keeps each worksheet's own */

// Most attributes here are the member's name without its first word: ConvertBookmarks has the
// ticket key "ConvertBookmarks" and the folder attribute "Bookmarks". ConvertDocInfo says Key and
// so keeps its full name in both. The four link options have places 7 to 10 in the order
// highlight, colour, type, style, which is not their row order.
#define TESSA_POWERPOINT_OPTIONS(O) \
  O(bool, ConvertDocInfo, true, Key, 1, Plain)                  \
  O(bool, ConvertBookmarks, true, "Bookmarks", 2, Plain)        \
  O(bool, ConvertHyperlinks, true, "Hyperlinks", 3, Plain)      \
  O(bool, ConvertTransitions, false, "Transitions", 4, Plain)   \
  O(bool, ConvertSpeakerNotes, false, "SpeakerNotes", 5, Plain) \
  O(bool, ConvertHiddenSlides, false, "HiddenSlides", 6, Plain) \
  O(int32_t, ConvertView, 0, Key, 11, Plain)                    \
  O(bool, DetectPageSize, false, "SmartPage", 12, Plain)        \
  O(bool, UseNativePDFExport, false, Key, 13, Plain)            \
  O(int32_t, LinkType, 0, Key, 9, Plain)                        \
  O(int32_t, LinkStyle, 0, Key, 10, Plain)                      \
  O(int32_t, LinkColor, 0, Key, 8, Plain)                       \
  O(int32_t, LinkHighlight, 0, Key, 7, Plain)

// UseNativePDFExport is the only row with a default. Applying the defaults to an entry already in
// use therefore resets that field alone and keeps the rest of the block. Writing 0 or false in
// place of NotSet would change this, even though a fresh entry would look the same.
#define TESSA_PUBLISHER_OPTIONS(O) \
  O(bool, ConvertDocInfo, NotSet, Key, 1, Plain)              \
  O(bool, ConvertHyperlinks, NotSet, "Hyperlinks", 2, Plain)  \
  O(int32_t, LinkType, NotSet, Key, 5, Plain)                 \
  O(int32_t, LinkStyle, NotSet, Key, 6, Plain)                \
  O(int32_t, LinkColor, NotSet, Key, 4, Plain)                \
  O(int32_t, LinkHighlight, NotSet, Key, 3, Plain)            \
  O(bool, DetectPageSize, NotSet, "SmartPage", 8, Plain)      \
  O(bool, UseNativePDFExport, false, Key, 9, Plain)           \
  O(int32_t, ConversionView, NotSet, "ConvertView", 7, Plain)

// Scaling is the reverse of a place 0 row: it has a folder attribute, at place 14, but no ticket
// key. Its table row still carries the member's name as key, so FindParserOption finds it, and
// only the store value tells that the ticket leaves it out. The four header and footer texts come
// first in the folder file, at places 1 to 4, with the HTML pair ahead of the plain pair.
#define TESSA_HTML_OPTIONS(O) \
  O(bool, WorkOffline, false, "Offline", 5, Plain)              \
  O(bool, ConvertBackground, true, "PrintBackground", 6, Plain) \
  O(bool, DisableScripts, false, "DisableScript", 7, Plain)     \
  O(std::string, Header, "", Key, 3, Plain)                     \
  O(std::string, Footer, "", Key, 4, Plain)                     \
  O(std::string, HTMLHeader, "", Key, 1, Plain)                 \
  O(std::string, HTMLFooter, "", Key, 2, Plain)                 \
  O(float, LeftMargin, -1, "marginleft", 8, Plain)              \
  O(float, TopMargin, -1, "margintop", 11, Plain)               \
  O(float, RightMargin, -1, "marginright", 9, Plain)            \
  O(float, BottomMargin, -1, "marginbottom", 10, Plain)         \
  O(int32_t, PaperSize, 0, Key, 12, Plain)                      \
  O(int32_t, Orientation, 0, Key, 13, Plain)                    \
  O(int32_t, Scaling, 100, Key, 14, FolderOnly)

// BodyEncoding starts as the word "Default", not as an empty text, so a block that has only been
// constructed differs from one that has received its defaults. The three part switches and
// GroupInOneFolder also start true only through the defaults.
#define TESSA_EMAIL_OPTIONS(O) \
  O(bool, ConvertMessageHeaders, true, "ConvertHeader", 1, Plain)             \
  O(bool, ConvertMessageBody, true, "ConvertBody", 2, Plain)                  \
  O(bool, ConvertAttachments, true, "ConvertAttachment", 3, Plain)            \
  O(bool, MergeBodyAndAttachments, false, "MergeBodyAndAttachment", 4, Plain) \
  O(bool, GroupInOneFolder, true, Key, 5, Plain)                              \
  O(std::string, BodyEncoding, "Default", Key, 6, Plain)

// These defaults are all 0, the same as a newly constructed block. They are still not NotSet:
// applying them clears values that an entry held before. Row order and folder order agree here.
#define TESSA_SNAPSHOT_OPTIONS(O) \
  O(int32_t, UseParser, 0, Key, 1, Plain)   \
  O(int32_t, PaperSize, 0, Key, 2, Plain)   \
  O(int32_t, Orientation, 0, Key, 3, Plain)

#define TESSA_RTFTXT_OPTIONS(O) \
  O(std::string, FontName, "Arial", Key, 5, Plain)       \
  O(int32_t, FontSize, 10, Key, 1, Plain)                \
  O(int32_t, FontCharSet, 0, Key, 2, Plain)              \
  O(int32_t, FontColor, 0, Key, 3, Colour)               \
  O(uint8_t, FontStyle, 0, Key, 4, Plain)                \
  O(float, LeftMargin, 1.25f, "marginleft", 6, Plain)    \
  O(float, TopMargin, 1, "margintop", 9, Plain)          \
  O(float, RightMargin, 1.25f, "marginright", 7, Plain)  \
  O(float, BottomMargin, 1, "marginbottom", 8, Plain)    \
  O(int32_t, PaperSize, 0, Key, 10, Plain)               \
  O(int32_t, Orientation, 0, Key, 11, Plain)             \
  O(int32_t, Scaling, 100, Key, 12, Plain)               \
  O(std::string, TxtEncoding, "", "Encoding", 13, Plain)

// The spelling useNativePDFexport differs in case from UseNativePDFExport in the Word rows and
// useNativePDFExport in the AutoCAD rows. Lookup compares keys exactly, so making the spellings
// alike would change the keys in tickets and, as these rows say Key, the folder attributes.
// ExportBookmarksAsNamedDest is the fourth row but has place 6.
#define TESSA_OPENOFFICE_OPTIONS(O) \
  O(bool, useNativePDFexport, true, Key, 1, Plain)         \
  O(bool, ExportBookmarks, true, Key, 2, Plain)            \
  O(int32_t, VisibleBkmsLevels, 0, Key, 3, Plain)          \
  O(bool, ExportBookmarksAsNamedDest, true, Key, 6, Plain) \
  O(bool, ExportNotes, false, Key, 4, Plain)               \
  O(bool, ExportNotesPages, false, Key, 5, Plain)          \
  O(bool, ExportDocRefToPDF, false, Key, 7, Plain)         \
  O(bool, ExportRelativeURLs, false, Key, 8, Plain)        \
  O(bool, ExportFormFields, true, Key, 9, Plain)           \
  O(int32_t, FormsType, 0, Key, 10, Plain)

// DisableMacros is a bool here but an int32_t for Word and Excel. The same key thus has the form
// Bool in one kind and Int in another, so a key can be read only together with its kind.
#define TESSA_WORDPERFECT_OPTIONS(O) \
  O(bool, useNativePDFexport, true, Key, 1, Plain) \
  O(bool, DisableMacros, false, Key, 2, Plain)

// The attribute is spelt out because Key would give "paperSize" with a small p. The ticket key
// does have the small p, so the two files differ in case for this option.
#define TESSA_DESIGNREVIEW_OPTIONS(O) \
  O(std::string, SpaceToConvert, "", Key, 1, Plain)                              \
  O(int32_t, paperSize, 0, "PaperSize", 2, Plain) /* a row of the paper table */

// DetectPageSize defaults to true here, while the Word, Excel, PowerPoint and XPS rows set it to
// false. A default belongs to its kind's row, so changing it here leaves the others alone.
#define TESSA_VISIO_OPTIONS(O) \
  O(bool, useNativePDFexport, true, Key, 1, Plain)     \
  O(bool, DetectPageSize, true, "SmartPage", 2, Plain) \
  O(bool, ColorAsBlack, false, Key, 3, Plain)          \
  O(bool, IncludeBackground, true, Key, 4, Plain)      \
  O(bool, IncludeDocInfo, true, Key, 5, Plain)

// The square brackets in the PDFpreset default are part of the text and are stored with it. The
// Include options drop that word in their folder attributes, so IncludeTrimMarks is "TrimMarks"
// there and keeps its full name in the ticket.
#define TESSA_ILLUSTRATOR_OPTIONS(O) \
  O(bool, reuseApp, true, Key, 1, Plain)                                  \
  O(std::string, PDFpreset, "[Smallest File Size]", Key, 2, Plain)        \
  O(bool, ConvertLayers, false, "Layers", 3, Plain)                       \
  O(bool, IncludeTrimMarks, false, "TrimMarks", 4, Plain)                 \
  O(bool, IncludeRegistrationMarks, false, "RegistrationMarks", 5, Plain) \
  O(bool, IncludeFileInfo, false, "FileInfo", 6, Plain)                   \
  O(bool, IncludeColorBars, false, "ColorBars", 7, Plain)

// These rows match the first two of Illustrator, but the kind needs its own struct: BlockOf maps a
// block type to one member of the parser entry, so two kinds cannot share a type.
#define TESSA_INDESIGN_OPTIONS(O) \
  O(bool, reuseApp, true, Key, 1, Plain)                           \
  O(std::string, PDFpreset, "[Smallest File Size]", Key, 2, Plain)

// The first three rows have places 3, 2 and 1, so the ticket starts with TrueTypeToType1 and the
// folder order with reuseApp. Sorting the rows by place would change the order of the ticket
// section.
#define TESSA_CORELDRAW_OPTIONS(O) \
  O(bool, TrueTypeToType1, false, Key, 3, Plain)                             \
  O(bool, useSeparationProfile, false, Key, 2, Plain)                        \
  O(bool, reuseApp, true, Key, 1, Plain)                                     \
  O(std::string, PDFpreset, "Web", Key, 4, Plain)                            \
  O(bool, IncludeHyperlinks, true, "Hyperlinks", 5, Plain)                   \
  O(bool, IncludeBookmarks, true, "Bookmarks", 6, Plain)                     \
  O(bool, IncludeCropMarks, false, "CropMarks", 7, Plain)                    \
  O(bool, IncludeRegistrationMarks, false, "RegistrationMarks", 8, Plain)    \
  O(bool, IncludeFileInfo, false, "FileInfo", 9, Plain)                      \
  O(bool, IncludeDensitometerScales, false, "DensitometerScales", 10, Plain)

// The first row has the last place: the folder order is ConvertView, layoutName,
// useNativePDFExport. layoutName starts empty, and being a Plain text it is written as TextEsc in
// the folder file and Text in the ticket.
#define TESSA_AUTOCAD_OPTIONS(O) \
  O(bool, useNativePDFExport, false, Key, 3, Plain) \
  O(int32_t, ConvertView, 0, Key, 1, Plain)         \
  O(std::string, layoutName, "", Key, 2, Plain)

// UseParser is a number, not a switch, so it takes the form Int in both files, while
// DetectPageSize takes Bool. The ticket key of the latter is its member name; "SmartPage" appears
// only in the folder file.
#define TESSA_XPS_OPTIONS(O) \
  O(int32_t, UseParser, 0, Key, 1, Plain)               \
  O(bool, DetectPageSize, false, "SmartPage", 2, Plain)

// A new kind needs a line here whose first word is an enumerator of ParserKind and whose third is
// a member of TParserInfo with the block's type. The table in ParserOptions.cpp checks both when
// it compiles; the structs below use neither. Line order does not affect lookup, since
// ParserOptionsOf compares kinds, but if a kind were listed twice only its first rows would be
// found.
#define TESSA_OPTION_BLOCKS(B) \
  B(PSPDF, TPSPDFParserConfig, PSPDFConfig, TESSA_PSPDF_OPTIONS)                             \
  B(ImageOCR, TImageParserConfig, ImageConfig, TESSA_IMAGE_OPTIONS)                          \
  B(Word, TWordParserConfig, WordConfig, TESSA_WORD_OPTIONS)                                 \
  B(Excel, TExcelParserConfig, ExcelConfig, TESSA_EXCEL_OPTIONS)                             \
  B(PowerPoint, TPowerPointParserConfig, PowerPointConfig, TESSA_POWERPOINT_OPTIONS)         \
  B(Publisher, TPublisherParserConfig, PublisherConfig, TESSA_PUBLISHER_OPTIONS)             \
  B(HTML, TExplorerParserConfig, ExplorerConfig, TESSA_HTML_OPTIONS)                         \
  B(Email, TEmailParserConfig, EmailConfig, TESSA_EMAIL_OPTIONS)                             \
  B(Snapshot, TSnapshotParserConfig, SnapshotConfig, TESSA_SNAPSHOT_OPTIONS)                 \
  B(RtfTxt, TRtfTxtParserConfig, RtfTxtConfig, TESSA_RTFTXT_OPTIONS)                         \
  B(OpenOffice, TOpenOfficeParserConfig, OpenOfficeConfig, TESSA_OPENOFFICE_OPTIONS)         \
  B(WordPerfect, TWordPerfectParserConfig, WordPerfectConfig, TESSA_WORDPERFECT_OPTIONS)     \
  B(DesignReview, TDesignReviewParserConfig, DesignReviewConfig, TESSA_DESIGNREVIEW_OPTIONS) \
  B(Visio, TVisioParserConfig, VisioConfig, TESSA_VISIO_OPTIONS)                             \
  B(Illustrator, TIllustratorParserConfig, IllustratorConfig, TESSA_ILLUSTRATOR_OPTIONS)     \
  B(InDesign, TinDesignParserConfig, inDesignConfig, TESSA_INDESIGN_OPTIONS)                 \
  B(CorelDraw, TCorelDrawParserConfig, CorelDrawConfig, TESSA_CORELDRAW_OPTIONS)             \
  B(AutoCAD, TAutoCadParserConfig, AutoCadConfig, TESSA_AUTOCAD_OPTIONS)                     \
  B(XPS, TXpsConfig, XpsConfig, TESSA_XPS_OPTIONS)

namespace config {

// The braces give zeros, false and empty texts; the row's default is not used. A newly constructed
// TRtfTxtParserConfig therefore has FontSize 0, and 10 arrives only when the defaults are applied.
#define TESSA_OPTION_MEMBER(type, member, def, attribute, place, store) type member{};
// OPTIONS arrives as the name of a row list and expands once the member macro follows it in
// brackets. The defaulted comparison covers every member, so a new row takes part in it without
// further work. Floats are compared exactly, with no tolerance.
#define TESSA_OPTION_BLOCK(kind, Type, block, OPTIONS) \
  struct Type {                                        \
    OPTIONS(TESSA_OPTION_MEMBER)                       \
    bool operator==(const Type&) const = default;      \
  };
// The structs are defined inside namespace config, where the unqualified type names in the list
// belong. Only the two helper macros are undefined afterwards; the lists must stay defined because
// ParserOptions.cpp expands them again.
TESSA_OPTION_BLOCKS(TESSA_OPTION_BLOCK)
#undef TESSA_OPTION_BLOCK
#undef TESSA_OPTION_MEMBER

}  // namespace config

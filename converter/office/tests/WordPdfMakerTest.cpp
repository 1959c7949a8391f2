/*
 * Runs TWordPdfMaker against an in-memory double of Word and checks the pdfmark text it writes as
 * well as the PDF that comes out of it. A test fills a WordDocumentModel, hands it to a Walk, sets
 * the maker's options, and calls Write to get the marks as a string. Render then joins the marks
 * file left by Write with the double's printed pages, so Write has to come first. The finished PDF
 * is read back with qpdf or pdfinfo, which shows that the marks are understood and not merely
 * spelled as expected. Word measures down from the top of the page and PDF up from the bottom, so
 * most expected heights are 792 minus the model's y.
 */
#include "converter/office/wordUnit.h"

#include <gtest/gtest.h>

#include <string>

#include "converter/config/Utils.h"
#include "converter/office/tests/PdfMarkRender.h"
#include "tests/fakes/WordDocumentDouble.h"
#include "tests/support/TestSupport.h"

namespace office {
namespace {

using fakes::WordDocumentModel;
using fakes::WordParagraph;

// The members are initialised in the order they are declared, and that order matters: word takes
// log, maker takes the two objects of word, and marks is built from the path of folder.
struct Walk {
  std::shared_ptr<fakes::AutomationLog> log = std::make_shared<fakes::AutomationLog>();
  fakes::WordDocumentDouble word;
  TWordPdfMaker maker;
  tessatest::TempFolder folder;
  std::string marks;

  // Only the three heading styles are registered, with their outline levels, so a paragraph in
  // "Normal" makes no outline entry. The model is taken by value: changes a test makes to its own
  // copy after this point don't reach the double.
  explicit Walk(WordDocumentModel model)
      : word(std::move(model), log), maker(word.Application(), word.Document()),
        marks(folder.path() + "marks.ps") {
    maker.AddHeadingStyle("Heading 1", 1);
    maker.AddHeadingStyle("Heading 2", 2);
    maker.AddHeadingStyle("Heading 3", 3);
  }
  // Options must be set on maker before this call. It reads the file back whole, so the expected
  // strings have to include the exact "\r\n" line ends.
  std::string Write() {
    maker.WritePdfMarkFile(marks);
    return tessatest::ReadWholeFile(marks);
  }
  // Renders the double's printed pages with the marks; the PDF's path.
  std::string Render() {
    std::string ps = folder.path() + "doc.ps", pdf = folder.path() + "out.pdf";
    tessatest::WriteWholeFile(ps, word.PostScript());
    // A failed rendering is recorded with EXPECT, so the test goes on and the qpdf check and the
    // test's own readers still run on that path.
    EXPECT_TRUE(testing::RenderWithMarks(ps, marks, pdf));
    tessatest::ExpectQpdfClean(pdf);
    return pdf;
  }
  // Leaves Bookmarks and the link options at their defaults. Tests that use it have no links in
  // their model, so the outline is what remains to be written.
  void OnlyOutline() {
    maker.ConvertDocInfo = maker.TextNotes = maker.BookmarksToNamedDestinations = false;
  }
};

// Page counts from 1 and y is in points from the top of the page, as Word reports it; the other
// fields keep the model's defaults until a test changes them.
WordParagraph Para(std::string style, std::string text, int page, float y) {
  WordParagraph p;
  p.style = std::move(style);
  p.text = std::move(text);
  p.page = page;
  p.y = y;
  return p;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(WordPdfMaker, OutlineCountsOpenStatesAndTitles) {
  WordDocumentModel m;
  // Five of the six paragraphs are headings. "A" has two children, "B" and the long title; "D" has
  // one, "Scope". The body paragraph in between must not disturb the counting.
  m.paragraphs = {Para("Heading 1", "A", 1, 72),
                  Para("Normal", "body", 1, 100),
                  Para("Heading 2", "B", 1, 200),
                  Para("Heading 2", std::string(200, 'x'), 2, 72),
                  Para("Heading 1", "D ends in \\", 2, 300),
                  Para("Heading 2", "Scope", 3, 72)};
  // The list number is kept apart from the paragraph's text, as in Word, and the maker has to put
  // it in front: "2.1" and "Scope" give the title "2.1 Scope".
  m.paragraphs[5].listString = "2.1";
  m.paragraphs[5].landscape = true;
  Walk w(m);
  w.OnlyOutline();
  std::string file = w.Write();
  EXPECT_TRUE(Has(file, "\r\n[/Count 2\r\n/Title(" + config::EncodePdfUnicodeString("A") + ")"));
  // An entry without children has no /Count at all, so /Title follows the bracket directly.
  EXPECT_TRUE(Has(file, "\r\n[/Title(" + config::EncodePdfUnicodeString("B") + ")"));
  // The 200 characters are cut to 126. The closing bracket in the expected string is what proves
  // the cut, since a longer title would not have it there.
  EXPECT_TRUE(Has(file, "/Title(" + config::EncodePdfUnicodeString(std::string(126, 'x')) + ")"));
  // The final backslash is dropped from the title, while the space before it stays.
  EXPECT_TRUE(Has(file, "/Title(" + config::EncodePdfUnicodeString("D ends in ") + ")"));
  EXPECT_TRUE(Has(file, "/Title(" + config::EncodePdfUnicodeString("2.1 Scope") + ")"));
  EXPECT_TRUE(Has(file, " /View [/XYZ null 720 null]"));  // 792 - (72 + 0.5 rounded halves to even)
  EXPECT_TRUE(Has(file, " /View [/XYZ 72 null null]"));   // landscape keeps Word's value
  // In a pdfmark a negative /Count means a closed entry, so its absence shows that both parents
  // are open at the default depth.
  EXPECT_FALSE(Has(file, "[/Count -"));

  std::string pdf = w.Render();
  // The reading tools are called by absolute path, so qpdf and pdfinfo have to be installed in
  // /usr/bin for these tests to pass.
  std::string outlines = testing::Output({"/usr/bin/qpdf", "--json", "--json-key=outlines", pdf});
  EXPECT_TRUE(Has(outlines, "\"title\": \"A\"")) << outlines;
  EXPECT_TRUE(Has(outlines, "\"title\": \"2.1 Scope\"")) << outlines;
  EXPECT_TRUE(Has(outlines, "\"open\": true")) << outlines;
  // ASSERT rather than EXPECT, because the next lines index into the outline and would read past
  // its end if it were shorter.
  ASSERT_EQ(w.maker.Outline().size(), 5u);
  EXPECT_EQ(w.maker.Outline()[0].Count, 2);
  EXPECT_EQ(w.maker.Outline()[3].Count, 1);
}

// The outline's levels depend on which heading levels the document uses at all. A level used
// nowhere is closed up, as in the second and fourth cases, while a level used elsewhere but
// skipped at one spot is filled with an untitled entry, as in the third.
TEST(WordPdfMaker, ClosedDepthSkippedLevelsAndRaisedLevels) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headings;  // style, title
    // Sets how many levels start open: with 0 the parent "A" gets "/Count -2", and with 1 the
    // parent in the second case gets "/Count 1".
    int openDepth;
    std::vector<std::pair<std::string, int>> outline;  // title, level
    std::string fragment;
  };
  const std::vector<Case> cases = {
      {{{"Heading 1", "A"}, {"Heading 2", "B"}, {"Heading 2", "C"}, {"Heading 1", "D"}},
       0,
       {{"A", 1}, {"B", 2}, {"C", 2}, {"D", 1}},
       "[/Count -2\r\n"},
      // Only levels 2 and 3 in use: level 2 becomes the top.
      {{{"Heading 2", "A"}, {"Heading 3", "B"}}, 1, {{"A", 1}, {"B", 2}}, "[/Count 1\r\n"},
      // Heading 3 directly after Heading 1 gets an empty placeholder between.
      {{{"Heading 1", "A"}, {"Heading 2", "B"}, {"Heading 1", "C"}, {"Heading 3", "D"}},
       9,
       {{"A", 1}, {"B", 2}, {"C", 1}, {"", 2}, {"D", 3}},
       "/Title()"},
      // Only Heading 1 and Heading 3: the level 3 entries stand beside the level 1 ones.
      {{{"Heading 1", "A"}, {"Heading 3", "B"}}, 1, {{"A", 1}, {"B", 1}}, "\r\n[/Title("},
  };
  for (const auto& c : cases) {
    WordDocumentModel m;
    float y = 72;
    // y grows by 20 before each use, so the headings stand at 92, 112 and so on, and no two share
    // a place on the page.
    for (const auto& [style, title] : c.headings) m.paragraphs.push_back(Para(style, title, 1, y += 20));
    Walk w(m);
    w.OnlyOutline();
    w.maker.BookmarkOpenDepth = c.openDepth;
    std::string file = w.Write();
    EXPECT_TRUE(Has(file, c.fragment)) << c.fragment;
    const auto& outline = w.maker.Outline();
    ASSERT_EQ(outline.size(), c.outline.size()) << c.fragment;
    for (size_t i = 0; i < outline.size(); ++i) {
      EXPECT_EQ(outline[i].Title, c.outline[i].first) << c.fragment;
      EXPECT_EQ(outline[i].Level, c.outline[i].second) << c.fragment << " " << i;
    }
    w.Render();
  }
}

// Too many headings must end in a shortened outline, not in an error: the size has to be exactly
// kMaxOutline.
TEST(WordPdfMaker, ManyHeadingsStopAtTheOutlineCapacity) {
  WordDocumentModel m;
  // Forty headings go on a page, 16 points apart, so the lowest stands at 72 + 39 * 16 = 696 and
  // still fits the 792 point page.
  for (int i = 0; i < 2500; ++i)
    m.paragraphs.push_back(Para(i % 2 ? "Heading 3" : "Heading 1", "H" + std::to_string(i), 1 + i / 40,
                                72 + static_cast<float>(i % 40) * 16));
  Walk w(m);
  w.OnlyOutline();
  w.Write();
  EXPECT_EQ(w.maker.Outline().size(), TWordPdfMaker::kMaxOutline);
}

TEST(WordPdfMaker, DocumentInformation) {
  WordDocumentModel m;
  m.paragraphs = {Para("Normal", "text", 1, 72)};
  // Word gives these properties as text. An empty one stands for a value the document doesn't
  // have, and the two empty ones are treated differently: the author is left out, the creation
  // date is filled in.
  m.properties = {{"Title", "Own title"}, {"Author", ""}, {"Creation date", ""},
                  {"Last save time", "3/1/2024 2:30:00 PM"}, {"Application name", "Word"}};
  Walk w(m);
  // A value set by the caller before the walk wins over the document's own, so "Own title" must
  // not replace it.
  w.maker.DocInfo.Title = "Q3";
  std::string file = w.Write();
  // The title is written as UTF-16 with the high byte first, in octal: \376\377 is the byte order
  // mark, \000\121 is "Q" and \000\063 is "3".
  EXPECT_TRUE(Has(file, "[ /Title(\\376\\377\\000\\121\\000\\063)\r\n")) << file;
  EXPECT_FALSE(Has(file, "/Author("));
  EXPECT_TRUE(Has(file, "/CreationDate(D:"));
  // The text is read month first and turned into 24 hour time, so 3/1 becomes 0301 and 2:30 PM
  // becomes 143000. The check stops there and leaves open what follows the seconds.
  EXPECT_TRUE(Has(file, "/ModDate(D:20240301143000"));
  EXPECT_TRUE(Has(file, "/Creator(" + config::EncodePdfUnicodeString("Word") + ")"));
  EXPECT_TRUE(Has(file, "/DOCINFO pdfmark\r\n"));
  EXPECT_EQ(w.maker.DocInfo.Title, "Q3");
  // The walk stores the creation date it settled on in the maker's DocInfo, where a caller can
  // read it afterwards; the title given by the caller is still there unchanged.
  EXPECT_EQ(w.maker.DocInfo.CreationDate.rfind("D:", 0), 0u);
  std::string info = testing::Output({"/usr/bin/pdfinfo", w.Render()});
  EXPECT_TRUE(Has(info, "Title:           Q3")) << info;
  EXPECT_TRUE(Has(info, "CreationDate:")) << info;
}

TEST(WordPdfMaker, EveryOptionOffWritesAnEmptyFileAndPutsWordBack) {
  WordDocumentModel m;
  // A heading is present on purpose: with Bookmarks off it must leave no trace, not even an empty
  // outline.
  m.paragraphs = {Para("Heading 1", "A", 1, 72)};
  m.saved = false;
  m.printPreview = true;
  Walk w(m);
  w.maker.ConvertDocInfo = w.maker.Bookmarks = w.maker.TextNotes = false;
  w.maker.BookmarksToNamedDestinations = false;
  EXPECT_EQ(w.Write(), "");
  // View and options are read after the walk, so the values below are the ones Word's user is left
  // with.
  auto view = w.word.View();
  auto options = w.word.Options();
  EXPECT_EQ(view->Property("Type").AsInt(), 1);
  EXPECT_FALSE(view->Property("Draft").AsBool());
  EXPECT_TRUE(options->Property("PrintHiddenText").AsBool());
  EXPECT_TRUE(options->Property("CheckGrammarWithSpelling").AsBool());
  EXPECT_FALSE(options->Property("Pagination").AsBool());
  EXPECT_EQ(options->Property("MeasurementUnit").AsInt(), 1);
  // The walk changes settings along the way, yet the document must still count as unsaved, just as
  // the model set it up.
  EXPECT_FALSE(w.word.Document()->Property("Saved").AsBool());
  EXPECT_FALSE(w.word.Application()->Property("PrintPreview").AsBool());  // left before the walk
  // The unit being 1 at the end would also hold if the walk had never touched it. The log entry
  // proves that it was set during the walk and then put back.
  bool measuredInPoints = false;
  for (const auto& line : w.log->Lines()) measuredInPoints = measuredInPoints || line == "Options.Put MeasurementUnit";
  EXPECT_TRUE(measuredInPoints);
}

TEST(WordPdfMaker, CommentsAndNamedDestinations) {
  WordDocumentModel m;
  m.paragraphs = {Para("Normal", "first", 1, 72), Para("Normal", "second page", 2, 144),
                  Para("Normal", "third", 2, 300)};
  // The comment sits in the paragraph with index 1, which is on page 2; that is where the /SrcPg
  // below comes from.
  m.comments = {{"Ann", "Check (this)", 1, 3}};
  // The name is split into two literals because "b" and "e" are hex digits: written in one piece,
  // "\x9cbe" would be read as a single escape. The "Footer" entry has 9 as its last value where
  // the others have 1, and it must give no destination.
  m.bookmarks = {{"\xc3\x84_\xc3\x9c" "berblick", 1, 1}, {"Open(paren", 2, 1}, {"Footer", 0, 9}};
  Walk w(m);
  std::string file = w.Write();
  EXPECT_TRUE(Has(file, "/Title(\\376\\377\\000\\101\\000\\156\\000\\156)\r\n"));
  EXPECT_TRUE(Has(file, "/SrcPg 2\r\n"));
  EXPECT_TRUE(Has(file, "/Color[1 1 0]\r\n"));
  EXPECT_FALSE(Has(file, "/Open"));
  // The name goes from UTF-8 to one byte per letter: \xc3\x84 becomes \xc4 and \xc3\x9c becomes
  // \xdc.
  EXPECT_TRUE(Has(file, " /Dest(\xc4_\xdc" "berblick) cvn\r\n /Page 2\r\n"));
  // An opening bracket inside a PostScript string would have to be balanced or escaped, so it is
  // replaced with an underscore in the name.
  EXPECT_TRUE(Has(file, " /Dest(Open_paren) cvn"));
  EXPECT_FALSE(Has(file, "Footer"));
  // Word lists bookmarks whose names start with an underscore only while ShowHidden is true, and
  // contents entries and cross-references point at such names.
  EXPECT_EQ(w.word.Document()->Get("Bookmarks", {}).AsDispatch()->Get("ShowHidden").AsBool(), true);

  std::string pdf = w.Render();
  std::string dests = testing::Output({"/usr/bin/pdfinfo", "-dests", pdf});
  // The bookmark is in the third paragraph, at y 300 on page 2, and 792 - 300 = 492.
  EXPECT_TRUE(Has(dests, "   2 [ XYZ null  492 null      ] \"Open_paren\"")) << dests;
  // Only the plain letters are looked for, so the check doesn't depend on how pdfinfo prints the
  // two umlauts.
  EXPECT_TRUE(Has(dests, "berblick")) << dests;
  std::string objects = testing::Output({"/usr/bin/qpdf", "--json", "--json-key=qpdf", pdf});
  EXPECT_TRUE(Has(objects, "\"/Subtype\": \"/Text\"")) << objects;
  EXPECT_TRUE(Has(objects, "\"/T\": \"u:Ann\"")) << objects;
  EXPECT_TRUE(Has(objects, "\"/C\": [\n")) << objects;
  testing::PdfObjects pages(pdf);
  auto notes = pages.Annots(2);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["/C"], nlohmann::json::parse("[1, 1, 0]"));
}

TEST(WordPdfMaker, APassThatFailsReachesTheCallerAndLeavesNoFile) {
  WordDocumentModel m;
  m.paragraphs = {Para("Normal", "text", 1, 72)};
  m.saved = true;
  Walk w(m);
  // Makes reading the comments fail in the middle of the walk, at a point where the view and
  // options may already have been changed.
  w.word.Document()->Throws("Comments", "The object is gone");
  EXPECT_THROW(w.maker.WritePdfMarkFile(w.marks), platform::automation::AutomationError);
  // The marks file would be the only entry in this folder, so an empty folder means that no
  // half-written file is left for a later step to pick up.
  EXPECT_TRUE(tessatest::FolderEntries(w.folder.path()).empty());
  // Putting Word back must also happen on the way out of an error: the document still counts as
  // saved and the view has its type of 1 again.
  EXPECT_TRUE(w.word.Document()->Property("Saved").AsBool());
  EXPECT_EQ(w.word.View()->Property("Type").AsInt(), 1);
}

TEST(WordPdfMaker, HyperlinksAndNoteLinks) {
  WordDocumentModel m;
  m.paragraphs = {Para("Normal", "Visit our site or the memo or the plan here", 1, 100),
                  Para("Normal", "A long link text that wraps onto the next line", 1, 200),
                  Para("Normal", "Target", 2, 300), Para("Normal", "note text", 3, 700)};
  m.paragraphs[1].charsPerLine = 20;
  // Each entry gives the paragraph, the offset, the length, the address and the place inside the
  // target. An empty address means a link within the document, and the last two name bookmarks
  // that the model doesn't have.
  m.hyperlinks = {{0, 0, 5, "http://example.com/a b,c", ""},
                  {0, 10, 4, "C:\\docs\\memo.pdf", "part2"},
                  {0, 20, 4, "C:\\docs\\memo.pdf", ""},
                  {0, 30, 4, "C:\\docs\\plan.xls", ""},
                  {1, 10, 20, "", "Target"},
                  {0, 35, 4, "", "_Toc123"},
                  {0, 40, 4, "", "Missing"}};
  m.bookmarks = {{"Target", 2, 1}};
  m.footnotes = {{0, 6, 3}};
  Walk w(m);
  w.maker.ConvertDocInfo = w.maker.Bookmarks = w.maker.TextNotes = false;
  std::string file = w.Write();
  // The space and the comma in the address are percent-encoded, as %20 and %2C, while the slashes
  // and the colon stay as they are.
  EXPECT_TRUE(Has(file, " /Action <</Subtype/URI /URI (http://example.com/a%20b%2Cc) >>\r\n /F 4\r\n"));
  // A link to another PDF becomes /GoToR. With a place inside the target it goes to that named
  // destination, without one to page 1, and a file of another kind is opened with /Launch. The
  // drive "C:\" turns into "/C/".
  EXPECT_TRUE(Has(file, " /Action /GoToR\r\n /File (/C/docs/memo.pdf)\r\n /Dest (part2) cvn\r\n"));
  EXPECT_TRUE(Has(file, " /File (/C/docs/memo.pdf)\r\n /Page 1 /View [/XYZ null null null]\r\n"));
  EXPECT_TRUE(Has(file, " /Action /Launch\r\n /File (/C/docs/plan.xls)\r\n"));
  // The wrapped internal link: two marks, both to page 2.
  size_t first = file.find(" /SrcPg 1\r\n /Page 2 /F 4 ");
  ASSERT_NE(first, std::string::npos) << file;
  EXPECT_NE(file.find(" /SrcPg 1\r\n /Page 2 /F 4 ", first + 1), std::string::npos);
  EXPECT_FALSE(Has(file, "_Toc123"));
  // The footnote reference on page 1 leads to page 3.
  EXPECT_TRUE(Has(file, " /SrcPg 1\r\n /Page 3 /F 4 \r\n /View [ /XYZ null 92 null ]"));

  std::string pdf = w.Render();
  std::string json = testing::Output({"/usr/bin/qpdf", "--json", "--json-key=qpdf", pdf});
  EXPECT_TRUE(Has(json, "\"/URI\": \"u:http://example.com/a%20b%2Cc\"")) << json;
  EXPECT_TRUE(Has(json, "\"/S\": \"/GoToR\"")) << json;
  EXPECT_TRUE(Has(json, "\"/S\": \"/Launch\"")) << json;
}

// Inside the double's note stories Information gives the page where the
// story starts: a note's own page is found by walking up the story's lines
// and counting the page boundaries crossed (a line above that is not higher
// up).
TEST(WordPdfMaker, NoteLinksCountThePagesOfLongNoteStories) {
  WordDocumentModel m;
  m.paragraphs = {Para("Normal", "Body text with notes", 1, 100), Para("Normal", "More body text", 2, 100),
                  Para("Normal", "first note", 1, 700), Para("Normal", "run on note", 2, 72),
                  Para("Normal", "endnote words here", 3, 100), Para("Normal", "second", 3, 200),
                  Para("Normal", "third", 4, 72)};
  // In Word's numbering story 2 holds the footnotes and story 3 the endnotes, so the two kinds are
  // walked separately and neither's page breaks count for the other.
  for (size_t i : {2, 3}) m.paragraphs[i].storyType = 2;
  for (size_t i : {4, 5, 6}) m.paragraphs[i].storyType = 3;
  m.paragraphs[4].charsPerLine = 5;  // four lines to walk up
  // The last number is the paragraph that holds the note's text. The first endnote paragraph,
  // index 4, belongs to no entry here and only supplies the wrapped lines above the second.
  m.footnotes = {{0, 5, 2}, {0, 10, 3}};
  m.endnotes = {{1, 5, 5}, {1, 8, 6}};
  Walk w(m);
  w.maker.ConvertDocInfo = w.maker.Bookmarks = w.maker.TextNotes = false;
  const std::string file = w.Write();
  struct Case {
    const char* note;
    int source, page, top;
  };
  // Source page, target page and target height. The last endnote is at y 72 below a line at y 200,
  // which is not higher up, so one boundary is crossed: the story starts on page 3, the note is on
  // page 4, and its height is 792 - 72 = 720.
  const Case cases[] = {{"footnote at the story's start", 1, 1, 92},
                        {"footnote run on to the next page", 1, 2, 720},
                        {"endnote below a wrapped one", 2, 3, 592},
                        {"endnote on the story's second page", 2, 4, 720}};
  for (const Case& c : cases)
    EXPECT_TRUE(Has(file, " /SrcPg " + std::to_string(c.source) + "\r\n /Page " + std::to_string(c.page) +
                              " /F 4 \r\n /View [ /XYZ null " + std::to_string(c.top) + " null ]"))
        << c.note << "\n" << file;
  w.Render();
}

TEST(WordPdfMaker, FormFieldsBecomeWidgets) {
  WordDocumentModel m;
  m.paragraphs = {Para("Normal", "Name: xxxxx here", 1, 100), Para("Normal", "Agree: x", 1, 140),
                  Para("Normal", "Pick: xxxx", 1, 180), Para("Normal", "Bad: xxxx", 1, 220),
                  Para("Normal", "Evil: xxxx", 1, 260)};
  m.paragraphs[0].fontName = "Times New Roman";
  m.paragraphs[0].bold = true;
  // The brackets and spaces would break the PostScript name this goes into. They must be gone from
  // the result, which leaves "Evilshowx".
  m.paragraphs[4].fontName = "Evil) show (x";
  fakes::WordFormField text;
  text.name = "Text1";
  text.offset = 6;
  text.result = "a)b";
  text.width = 20;
  fakes::WordFormField box;
  // Word's field type for a check box; 83 further down is the one for a drop-down list.
  box.kind = 71;
  box.name = "Check1";
  box.paragraph = 1;
  box.offset = 7;
  box.length = 1;
  box.checked = true;
  fakes::WordFormField drop;
  drop.kind = 83;
  drop.name = "Drop1";
  drop.paragraph = 2;
  drop.offset = 6;
  drop.entries = {"One", "Two (2)"};
  // The selection counts from 1, so 2 means "Two (2)", and 0 means that nothing is selected.
  drop.selected = 2;
  // Copied after the entries are filled in, so this field has the same two choices and differs
  // only in name, paragraph and selection.
  fakes::WordFormField noSelection = drop;
  noSelection.name = "Drop2";
  noSelection.paragraph = 3;
  noSelection.selected = 0;
  fakes::WordFormField evil = text;
  evil.name = "Evil";
  evil.paragraph = 4;
  evil.result = "?abc";
  m.formFields = {text, box, drop, noSelection, evil};
  Walk w(m);
  w.maker.ConvertDocInfo = w.maker.Bookmarks = w.maker.TextNotes = false;
  w.maker.BookmarksToNamedDestinations = w.maker.InternetLinks = w.maker.CrossDocLinks = false;
  w.maker.FormFields = w.maker.RenameFormFields = true;
  std::string file = w.Write();
  // The object names count from 1, but the suffixes that renaming adds count from 0: the first
  // field is objField_1 and Text1_0.
  EXPECT_TRUE(Has(file, "    /Fields [{objField_1}{objField_2}{objField_3}{objField_4}{objField_5}]\r\n"));
  EXPECT_TRUE(Has(file, " /T (Text1_0)\r\n"));
  EXPECT_TRUE(Has(file, " /T (Check1_1)\r\n"));
  // Bold Times New Roman is mapped to the short name TiBo.
  EXPECT_TRUE(Has(file, "/DA (/TiBo 12 Tf 1 0 0 rg)")) << file;
  EXPECT_TRUE(Has(file, "/V (a\\)b) %  value"));
  // This is the field whose result is "?abc": its value is written as empty.
  EXPECT_TRUE(Has(file, "/V () %  value"));
  EXPECT_TRUE(Has(file, "/V /Yes\r\n/AS /Yes\r\n"));
  EXPECT_TRUE(Has(file, "/V (Two \\(2\\)) % value"));
  // Either form will do, since what matters is that the name is reduced to plain letters.
  EXPECT_TRUE(Has(file, "/DA (/Evilshowx,Bold 12 Tf") || Has(file, "/DA (/Evilshowx 12 Tf")) << file;
  EXPECT_TRUE(Has(file, "/MaxLen 20\r\n"));
  // The drop-down without a selection is written, without a value.
  size_t noValue = file.find(" /T (Drop2_3)");
  ASSERT_NE(noValue, std::string::npos);
  // Cuts out this one widget, from its name to the end of its mark, because the other drop-down
  // does have a "/V (" and would spoil the check that follows.
  std::string widget = file.substr(noValue, file.find("/ANN pdfmark", noValue) - noValue);
  EXPECT_FALSE(Has(widget, "/V (")) << widget;
  EXPECT_TRUE(Has(widget, "/Opt [ [(1)(One)] [(2)(Two \\(2\\))] ]")) << widget;

  std::string pdf = w.Render();
  std::string json = testing::Output({"/usr/bin/qpdf", "--json", "--json-key=acroform", pdf});
  for (const char* name : {"Text1_0", "Check1_1", "Drop1_2", "Drop2_3", "Evil_4"})
    EXPECT_TRUE(Has(json, std::string("\"fullname\": \"") + name + "\"")) << name << json;
  EXPECT_TRUE(Has(json, "\"fieldtype\": \"/Btn\"")) << json;
  EXPECT_TRUE(Has(json, "\"fieldtype\": \"/Ch\"")) << json;
  EXPECT_TRUE(Has(json, "\"value\": \"/Yes\"")) << json;
  EXPECT_TRUE(Has(json, "\"appearancestate\": \"/Yes\"")) << json;
}

TEST(WordPdfMaker, FormFieldRectangles) {
  struct Case {
    fakes::WordFormField field;
    std::string fragment;
  };
  fakes::WordFormField wrapped;  // its 8 characters run onto the paragraph's second line
  wrapped.name = "Wrapped";
  wrapped.offset = 6;
  wrapped.length = 8;
  fakes::WordFormField empty;  // a check box that shows nothing yet
  empty.kind = 71;
  empty.name = "Empty";
  empty.offset = 7;
  empty.length = 0;
  // The double's characters are 6 points wide and its lines start at 72. Offset 6 therefore puts
  // the left edge of the wrapped field at 72 + 36 = 108, and offset 7 puts the empty one at 72 +
  // 42 = 114.
  const Case cases[] = {
      // The right edge is that of the first, wider line; the field is multi-line.
      {wrapped, "/F 4 % field is printable\r\n/Ff 4096 % field is multiline\r\n"},
      {wrapped, " /Rect [ 108 663 126 694 ]"},
      // One character wide.
      {empty, "[/BBox [0 0 6 10]"},
      {empty, " /Rect [ 114 680 120 692 ]"},
  };
  for (const auto& c : cases) {
    WordDocumentModel m;
    m.paragraphs = {Para("Normal", "Long: abcdefghijklmnop end", 1, 100)};
    m.paragraphs[0].charsPerLine = 10;
    m.formFields = {c.field};
    Walk w(m);
    w.maker.ConvertDocInfo = w.maker.Bookmarks = w.maker.TextNotes = false;
    w.maker.BookmarksToNamedDestinations = w.maker.InternetLinks = w.maker.CrossDocLinks = false;
    w.maker.FormFields = true;
    std::string file = w.Write();
    EXPECT_TRUE(Has(file, c.fragment)) << c.fragment << "\n" << file;
    w.Render();
  }
}

// The smallest document: there is no second paragraph to move on to, and apart from the heading
// the passes find nothing to convert.
TEST(WordPdfMaker, AOneParagraphDocumentWithEveryPass) {
  WordDocumentModel m;
  m.paragraphs = {Para("Heading 1", "Only", 1, 72)};
  Walk w(m);
  w.maker.FormFields = true;
  std::string file = w.Write();
  EXPECT_TRUE(Has(file, "/Title(" + config::EncodePdfUnicodeString("Only") + ")")) << file;
  // With no form fields in the document the list of names is replaced with {afields}, and the file
  // must still render.
  EXPECT_TRUE(Has(file, "    /Fields {afields}\r\n"));
  testing::PdfObjects pdf(w.Render());
  ASSERT_EQ(pdf.Outlines().size(), 1u);
  EXPECT_EQ(pdf.Outlines()[0]["destpageposfrom1"], 1);
}

TEST(WordPdfMaker, ALinkInANestedTableIsPlacedFromItsOuterCell) {
  WordDocumentModel m;
  m.paragraphs = {Para("Normal", "before", 1, 100), Para("Normal", "outer cell", 1, 200),
                  Para("Normal", "nested link", 1, 30), Para("Normal", "outer again", 1, 260),
                  Para("Normal", "after", 1, 300)};
  m.paragraphs[1].tableLevel = m.paragraphs[3].tableLevel = 1;
  m.paragraphs[2].tableLevel = 2;
  m.hyperlinks = {{2, 0, 6, "http://example.com/nested", ""}, {1, 0, 5, "http://example.com/outer", ""}};
  Walk w(m);
  w.maker.ConvertDocInfo = w.maker.Bookmarks = w.maker.TextNotes = false;
  w.maker.BookmarksToNamedDestinations = false;
  std::string file = w.Write();
  testing::PdfObjects pdf(w.Render());
  auto links = pdf.Annots(1);
  ASSERT_EQ(links.size(), 2u) << file;
  for (const auto& link : links) {
    // Links are told apart by address, so their order on the page doesn't matter. The action may
    // be stored as a separate object, hence Resolve, and qpdf puts "u:" in front of text strings.
    const std::string uri = pdf.Resolve(link["/A"])["/URI"].get<std::string>();
    // The nested cell's text lies 30 points below the outer cell's top at 200.
    const double top = link["/Rect"][3].get<double>();
    EXPECT_NEAR(top, uri == "u:http://example.com/nested" ? 792 - 230 : 792 - 200, 1) << uri << file;
  }
}

TEST(WordPdfMaker, ALandscapeHeadingInAClosedOutline) {
  WordDocumentModel m;
  m.paragraphs = {Para("Heading 1", "Wide", 1, 72), Para("Heading 2", "Part", 1, 144)};
  m.paragraphs[0].landscape = m.paragraphs[1].landscape = true;
  Walk w(m);
  w.OnlyOutline();
  w.maker.BookmarkOpenDepth = 0;
  std::string file = w.Write();
  EXPECT_TRUE(Has(file, "\r\n[/Count -1\r\n/Title(" + config::EncodePdfUnicodeString("Wide") + ")")) << file;
  // On a landscape page Word's 72 is used as the horizontal position, without subtracting it from
  // 792.
  EXPECT_TRUE(Has(file, " /View [/XYZ 72 null null]")) << file;
  testing::PdfObjects pdf(w.Render());
  ASSERT_EQ(pdf.Outlines().size(), 1u);
  // The closed entry must still carry its child: the minus sign in /Count only hides it until the
  // reader opens the entry.
  EXPECT_EQ(pdf.Outlines()[0]["open"], false);
  ASSERT_EQ(pdf.Outlines()[0]["kids"].size(), 1u);
  EXPECT_EQ(pdf.Outlines()[0]["kids"][0]["title"], "Part");
}

TEST(WordPdfMaker, TableOfContentsAndCrossReferenceLinks) {
  WordDocumentModel m;
  m.paragraphs = {Para("Normal", "Intro ........ 2", 1, 100), Para("Normal", "see Target on page 2", 1, 200),
                  Para("Heading 1", "Intro", 2, 300), Para("Normal", "Target", 3, 400)};
  m.bookmarks = {{"_Toc1", 2, 1}, {"_Ref9", 3, 1}};
  // The first field covers just the page number, one character at offset 15. In the second the
  // bookmark's name comes after a switch and in quotes, so it can't be found by taking the first
  // word after REF. The third names no bookmark.
  m.fields = {{0, 15, 1, "PAGEREF _Toc1 \\h", 37, true},
              {1, 4, 6, "REF \\* MERGEFORMAT \"_Ref9\" \\h", 3, false},
              {1, 4, 6, "SEQ Figure", 12, false}};
  Walk w(m);
  w.maker.ConvertDocInfo = w.maker.Bookmarks = w.maker.BookmarksToNamedDestinations = false;
  std::string file = w.Write();
  // The contents entry links its whole printed line to page 2.
  EXPECT_TRUE(Has(file, "[ /Rect [ 72 680 168 692 ]\r\n")) << file;
  EXPECT_TRUE(Has(file, " /SrcPg 1\r\n /Page 2 /F 4 \r\n /View [ /XYZ null 492 null ]")) << file;
  EXPECT_TRUE(Has(file, " /SrcPg 1\r\n /Page 3 /F 4 \r\n /View [ /XYZ null 392 null ]")) << file;
  w.Render();
}

TEST(WordPdfMaker, ArticleThreadsFollowLinkedTextBoxes) {
  WordDocumentModel m;
  m.paragraphs = {Para("Normal", "anchor one", 1, 100), Para("Normal", "News. First part", 1, 150),
                  Para("Normal", "third box", 2, 150), Para("Normal", "News. Again", 2, 400),
                  Para("Normal", "more", 3, 100), Para("Normal", "Alone", 3, 300)};
  // The first number groups the boxes into chains, the second is the paragraph with the box's
  // text, or -1 for an empty box, and the third is the paragraph it is anchored to. Then come
  // left, top, width and height.
  m.textBoxes = {{1, 1, 0, 10, 20, 200, 100}, {1, -1, 0, 10, 20, 200, 100}, {1, 2, 2, 10, 20, 200, 100},
                 {2, 3, 3, 0, 0, 100, 50},     {2, 4, 4, 0, 0, 100, 50},
                 {3, 5, 5, 0, 0, 100, 50, false}};
  Walk w(m);
  w.maker.ConvertDocInfo = w.maker.Bookmarks = w.maker.BookmarksToNamedDestinations = false;
  std::string file = w.Write();
  // Both chains begin with "News." and would get the same title. Beads with equal titles belong to
  // one thread, so "#1" is added to the first to keep the articles apart.
  const std::string first = "[/Title (" + config::EncodePdfUnicodeString("News. #1") + ")\r\n";
  const std::string second = "[/Title (" + config::EncodePdfUnicodeString("News.") + ")\r\n";
  size_t a = file.find(first);
  ASSERT_NE(a, std::string::npos) << file;
  EXPECT_NE(file.find(first, a + 1), std::string::npos);  // the empty middle box gives no bead
  // A third match must not exist, so the chain of three boxes has exactly two beads.
  EXPECT_EQ(file.find(first, file.find(first, a + 1) + 1), std::string::npos);
  EXPECT_TRUE(Has(file, second));
  EXPECT_FALSE(Has(file, config::EncodePdfUnicodeString("Alone")));
  // The first bead: box at (10, 20) from its anchor at (72, 100), 3.6 points of bottom margin.
  EXPECT_TRUE(Has(file, first + " /Rect [ 82 576 282 672 ]\r\n/Page 1\r\n/ARTICLE pdfmark")) << file;

  std::string pdf = w.Render();
  std::string json = testing::Output({"/usr/bin/qpdf", "--json", "--json-key=qpdf", pdf});
  EXPECT_TRUE(Has(json, "\"/Threads\": \"")) << json;
}

TEST(WordPdfMaker, FooterLinksOnEveryPageThatShowsThem) {
  struct Case {
    bool oddAndEven;
    std::vector<std::string> pages;  // expected " /SrcPg n" with the link's address
  };
  const std::vector<Case> cases = {
      {false, {"1 odd", "2 odd", "3 odd"}},
      {true, {"1 odd", "3 odd", "2 even"}},
  };
  for (const auto& c : cases) {
    WordDocumentModel m;
    // The two footer paragraphs are given page 3, but their links must follow the pages that show
    // the footer, not that number.
    m.paragraphs = {Para("Normal", "one", 1, 100), Para("Normal", "two", 2, 100), Para("Normal", "three", 3, 100),
                    Para("Normal", "odd footer link", 3, 760), Para("Normal", "even footer link", 3, 760)};
    m.oddAndEvenPages = c.oddAndEven;
    // Story 9 is Word's main footer and story 8 the one for even pages. While odd and even pages
    // are not told apart, the main footer stands on all three pages; otherwise page 2 shows the
    // other one.
    m.headersFooters = {{9, 3, {{3, 0, 3, "http://odd.example", ""}}}};
    if (c.oddAndEven) m.headersFooters.push_back({8, 4, {{4, 0, 4, "http://even.example", ""}}});
    Walk w(m);
    w.maker.ConvertDocInfo = w.maker.Bookmarks = w.maker.BookmarksToNamedDestinations = false;
    std::string file = w.Write();
    size_t count = 0;
    // The other passes have nothing to write here, so each annotation is a footer link. The count
    // catches links on pages that shouldn't have them, which the search for expected ones would
    // miss.
    for (size_t at = file.find("/ANN pdfmark"); at != std::string::npos; at = file.find("/ANN pdfmark", at + 1)) ++count;
    EXPECT_EQ(count, c.pages.size()) << file;
    for (const auto& expected : c.pages) {
      std::string page = expected.substr(0, expected.find(' ')), which = expected.substr(expected.find(' ') + 1);
      EXPECT_TRUE(Has(file, " /SrcPg " + page + "\r\n /Action <</Subtype/URI /URI (http://" + which + ".example)"))
          << expected << "\n" << file;
    }
    w.Render();
  }
}

}  // namespace
}  // namespace office

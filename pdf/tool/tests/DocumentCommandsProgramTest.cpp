// "f5m", "f5s", "f12", "f2n", "f14" and the XMP step, judged by qpdf,
// pdfinfo, pdftotext, xmllint and exiftool, on hand-made files and on files
// written by Ghostscript and LibreOffice.
#include <gtest/gtest.h>

#include <filesystem>

#include "pdf/tool/tests/VrimgTestSupport.h"
#include "tests/support/PdfCorpus.h"
#include "pdf/tool/DocumentOptions_unit.h"
#include "pdf/tool/SplitCommand_unit.h"

namespace {

using tessatest::MakePdf;
using vrimgtest::ExpectQpdfClean;
using vrimgtest::PdfPageText;
using vrimgtest::TaggedPdf;
namespace fs = std::filesystem;

// Runs a Python snippet over the qpdf JSON of File (sys.argv[1] is the JSON).
std::string QpdfJsonQuery(const std::string& file, const std::string& script) {
  // The JSON dump is written beside the queried file, so the file must lie in a folder the test
  // may write to. It is removed again before the function returns.
  const std::string json = file + ".json";
  tessatest::Run({"/usr/bin/qpdf", "--json", file, json});
  // The snippet is appended to a prelude that loads the dump into j, so it must start at column
  // zero. Exit codes are not looked at: a snippet that raises returns whatever it had printed, and
  // the caller's comparison with the expected text then fails.
  const std::string out = tessatest::Run({"/usr/bin/python3", "-c", "import json,sys\nj=json.load(open(sys.argv[1]))\n" + script,
                                   json}).output;
  fs::remove(json);
  return out;
}

// Outline titles, children indented by two blanks.
std::string OutlineTitles(const std::string& file) {
  // walk prints an item before its kids and passes d+1 down, so the result keeps document order,
  // and a child of a top-level item starts with two blanks.
  return QpdfJsonQuery(file,
                       "def walk(items,d):\n"
                       "  for o in items:\n"
                       "    print('  '*d+o['title']); walk(o['kids'],d+1)\n"
                       "walk(j['outlines'],0)\n");
}

// Eight pages "Page N" with top-level bookmarks on pages 1, 3 and 6 (one
// child on 4) and a link on page 1 to page 6, written by Ghostscript.
// Made once for the test program.
const std::string& GhostscriptPdf() {
  // The folder is a function-local static declared before the file name, so it exists when the
  // lambda runs and outlives each test that uses the path. Tests share this one PDF and must only
  // read it.
  static vrimgtest::TempFolder folder;
  static const std::string file = [] {
    const std::string ps = folder.Path("doc.ps"), pdf = folder.Path("gs8.pdf");
    // /View with null coordinates and zoom makes the link an /XYZ destination, which the split
    // test looks for later. /Count 1 on Middle makes the next bookmark, Sub, its child. The slash
    // in Intro/Part is there for the tests that turn titles into file names.
    tessatest::WriteWholeFile(ps,
              "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
              "1 1 8 { /n exch def 72 700 moveto (Page ) show n 3 string cvs show\n"
              "  n 1 eq { [ /Rect [70 600 300 650] /Border [0 0 1] /Page 6 /View [/XYZ null null 0] /Subtype /Link "
              "/ANN pdfmark } if\n  showpage } for\n"
              "[ /Title (Intro/Part) /Page 1 /OUT pdfmark\n[ /Title (Middle) /Page 3 /Count 1 /OUT pdfmark\n"
              "[ /Title (Sub) /Page 4 /OUT pdfmark\n[ /Title (End) /Page 6 /OUT pdfmark\n"
              "[ /Title (Gs Title) /Author (Gs Author) /DOCINFO pdfmark\n");
    const auto gs = tessatest::Run({"/usr/bin/gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite",
                             "-sOutputFile=" + pdf, ps});
    // This is EXPECT and not ASSERT because the lambda returns a string, and a fatal assertion can
    // only be used in a function that returns void. After a failure the path is still returned,
    // and the tests that open it fail as well.
    EXPECT_EQ(gs.code, 0) << gs.output;
    return pdf;
  }();
  return file;
}

// Two pages of text written by LibreOffice. Made once for the test program.
const std::string& OfficePdf() {
  static vrimgtest::TempFolder folder;
  static const std::string file = [] {
    const std::string html = folder.Path("office.html");
    // The forced page break puts the second paragraph on a page of its own, which gives the two
    // pages.
    tessatest::WriteWholeFile(html,
              "<html><head><title>Office Title</title></head><body><p>First office page</p>"
              "<p style=\"page-break-before: always\">Second office page</p></body></html>");
    // A private user profile inside the temporary folder keeps the conversion apart from the
    // settings and locks of any other office instance of the same user. The converter names its
    // output after the input, so office.html becomes office.pdf in the folder given by --outdir.
    const auto run = tessatest::Run({"/usr/bin/soffice", "--headless", "-env:UserInstallation=file://" + folder.Path("profile"),
                              "--convert-to", "pdf:writer_pdf_Export", "--outdir", folder.Path(""), html});
    EXPECT_EQ(run.code, 0) << run.output;
    return folder.Path("office.pdf");
  }();
  return file;
}

using Documents = vrimgtest::TaggedFiles;

// Each input gets its bookmark title from a different source: the first from its own b: entry, the
// second from the titles file, the third from its file name. The one line in the titles file goes
// to the second input, since the first already has a title. Page bookmarks count within the pages
// taken, so C2 and C3 appear as page 1 and page 2 of c.pdf.
TEST_F(Documents, MergeListWithBookmarksAndAttachment) {
  const std::string titles = dir.Path("titles.txt"), note = dir.Path("note.txt"), out = dir.Path("out.pdf");
  tessatest::WriteWholeFile(titles, "Second\n");
  tessatest::WriteWholeFile(note, "attached words");
  const auto run = vrimgtest::Vrimg({"f5m", a + "(b:First)+" + b + "+" + c + "(2-3)", out, "-newbkms", "True",
                                     "-pagebkms", "True", "-bkmsfile", titles, "-attach", note, "end"});
  ASSERT_EQ(run.result, 0) << run.output;
  ExpectQpdfClean(out);
  const char* expected[] = {"A1", "A2", "B1", "C2", "C3"};
  ASSERT_EQ(vrimgtest::QpdfPageCount(out, ""), 5);
  for (int p = 1; p <= 5; ++p) EXPECT_EQ(PdfPageText(out, p), expected[p - 1]);
  EXPECT_EQ(OutlineTitles(out), "First\n  page 1\n  page 2\nSecond\n  page 1\nc.pdf\n  page 1\n  page 2\n");
  const auto listed = tessatest::Run({"/usr/bin/qpdf", "--list-attachments", out});
  EXPECT_NE(listed.output.find("note.txt"), std::string::npos) << listed.output;
  // The attachment is read back as well as listed, so an entry with the right name but wrong or
  // empty data would fail here.
  const auto shown = tessatest::Run({"/usr/bin/qpdf", "--show-attachment=note.txt", out});
  EXPECT_EQ(shown.output, "attached words");
}

// One pair of parentheses holds both a page range and a title, parted by a comma. The input's own
// outline must move one level down under Book with its nesting kept, so Sub ends up two levels
// below it. The second input has no b: entry and shows under its file name without children.
TEST_F(Documents, MergeListPutsAnInputOutlineUnderItsBookmark) {
  const std::string out = dir.Path("gs.pdf");
  const auto run =
      vrimgtest::Vrimg({"f5m", GhostscriptPdf() + "(1-8,b:Book)+" + a, out, "-newbkms", "True", "-pagemode", "2", "end"});
  ASSERT_EQ(run.result, 0) << run.output;
  ExpectQpdfClean(out);
  EXPECT_EQ(OutlineTitles(out), "Book\n  Intro/Part\n  Middle\n    Sub\n  End\na.pdf\n");
}

// Without "-openmagn" the output opens with the first input's zoom.
TEST_F(Documents, MergeKeepsTheFirstInputsZoom) {
  // The first command stores a zoom in a copy of c, and the merge then gives only a page. The copy
  // has four pages, so page 5 is the first page of a, and /FitH found there must have come from
  // the first input's open action.
  const std::string zoomed = dir.Path("zoomed.pdf"), out = dir.Path("out.pdf");
  ASSERT_EQ(vrimgtest::Vrimg({"f5", c, zoomed, "-openmagn", "3", "-lin", "False", "end"}).result, 0);
  const auto run = vrimgtest::Vrimg({"f5m", zoomed + "+" + a, out, "-openatpage", "5", "end"});
  ASSERT_EQ(run.result, 0) << run.output;
  ExpectQpdfClean(out);
  // D[0] is an object reference, not a page number. Its position in qpdf's page list, plus one,
  // gives the page. Streams have no 'value' entry in the dump, so get returns None for them and
  // the isinstance test skips them.
  EXPECT_EQ(QpdfJsonQuery(out,
                          "pages=[p['object'] for p in j['pages']]\n"
                          "for k,v in j['qpdf'][1].items():\n"
                          "  d=v.get('value')\n"
                          "  if isinstance(d,dict) and d.get('/Type')=='/Catalog':\n"
                          "    D=d['/OpenAction']['/D']; print(pages.index(D[0])+1, D[1])\n"),
            "5 /FitH\n");
}

// The passwords come from the environment and the split from the options, and both must reach each
// piece. Four pages at two per piece give s-1.pdf and s-2.pdf.
TEST_F(Documents, SplitPiecesEncrypted) {
  const auto run = vrimgtest::Vrimg({"f5s", c, dir.Path("s.pdf"), "-pages", "2", "-ekeylength", "256", "-perms", "p",
                                     "end"},
                                    {"VRIMG_USER=us", "VRIMG_OWNER=ow"});
  ASSERT_EQ(run.result, 0) << run.output;
  for (const char* piece : {"s-1.pdf", "s-2.pdf"}) {
    const std::string file = dir.Path(piece);
    SCOPED_TRACE(file);
    ExpectQpdfClean(file, "us");
    // The file is opened with the owner password here and with the user password in the check
    // above, so both are shown to work. Revision 6 is what a 256-bit key is expected to give, and
    // the letter p must take the print permission away.
    const std::string shown = tessatest::Run({"/usr/bin/qpdf", "--show-encryption", "--password=ow", file}).output;
    EXPECT_NE(shown.find("R = 6"), std::string::npos) << shown;
    EXPECT_NE(shown.find("print low resolution: not allowed"), std::string::npos) << shown;
    // Without a password the piece must not open at all, which shows that the user password was
    // set and not just the owner's.
    EXPECT_NE(tessatest::Run({"/usr/bin/pdfinfo", file}).code, 0);
  }
  // The last page of the last piece is page 4 of the source, so this also catches pages lost or
  // shifted while encrypting.
  EXPECT_EQ(PdfPageText(dir.Path("s-2.pdf"), 2, "us"), "C4");
}

TEST_F(Documents, MergeFailuresWriteNothing) {
  const std::string out = dir.Path("out.pdf");
  // The rows cover an attachment that does not exist, a directory given as attachment, and an
  // output name left out so that an option follows the input list directly. The message is looked
  // for as a substring of the printed text.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"f5m", a + "+" + b, out, "-attach", dir.Path("gone.txt"), "end"}, "gone.txt"},
      {{"f5", a, out, "-attach", dir.Root().string(), "end"}, "attach"},
      {{"f5m", a + "+" + b, "-lin", "True", "end"}, "No output"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.message);
    const auto run = vrimgtest::Vrimg(k.args);
    EXPECT_LT(run.result, 0) << run.output;
    EXPECT_NE(run.output.find(k.message), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(out));
  }
}

// These two helpers are called directly, without running the program, because the names follow
// from the arguments alone.
TEST(SplitNames, PatternsAndTitles) {
  // Without a number pattern the number goes before the extension, with "bk" in front for bookmark
  // splits: 3 gives out-3.pdf or out-bk3.pdf. A width pads with zeros, so %3d turns 7 into 007.
  // Each pattern in a name is filled in, so p%d-%2d with 4 gives p4-04.
  const struct {
    const char* pattern;
    int number;
    bool bookmarks;
    const char* name;
  } names[] = {
      {"/d/out.pdf", 3, false, "/d/out-3.pdf"},     {"/d/out.pdf", 3, true, "/d/out-bk3.pdf"},
      {"/d/out%3d.pdf", 7, false, "/d/out007.pdf"}, {"/d/p%d-%2d.pdf", 4, false, "/d/p4-04.pdf"},
      {"/d/out%D.pdf", 12, false, "/d/out12.pdf"},
  };
  for (const auto& k : names) EXPECT_EQ(pdftool::MakePieceFileName(k.pattern, k.number, k.bookmarks), k.name);
  // Slashes, dots, control characters, the question mark and the ellipsis disappear, so "../.."
  // leaves nothing and cannot lead out of the output folder. The limit is 200 bytes and a
  // character is not cut in two: 199 letters and a two-byte character make 201 bytes, so the whole
  // character goes and 199 remain.
  const struct {
    std::string title, stripped;
  } titles[] = {
      {"A/B", "AB"},
      {"../..", ""},
      {"Tab\there\x01", "Tabhere"},
      {"Wait\xE2\x80\xA6 what?", "Wait what"},
      {std::string(300, 'x'), std::string(200, 'x')},
      {std::string(199, 'x') + "\xC3\xA9", std::string(199, 'x')},
  };
  for (const auto& k : titles) EXPECT_EQ(pdftool::StripBookmarkTitle(k.title), k.stripped) << k.title;
}

// Without "-pages" each page becomes a piece, and 0 keeps the chosen pages in one file whose name
// gets no number. The numbers in braces are piece sizes, not start pages: {1;3} gives C1 alone and
// then C2 to C4. A range end far beyond the document stops at its last page, so 1-2000000000 in
// threes gives three pages and one.
TEST_F(Documents, SplitBySizes) {
  const struct {
    std::string input;
    std::vector<std::string> options;
    std::string output;
    std::vector<std::pair<std::string, std::vector<std::string>>> pieces;  // name, page texts
  } cases[] = {
      {c, {"-pages", "2"}, "out.pdf", {{"out-1.pdf", {"C1", "C2"}}, {"out-2.pdf", {"C3", "C4"}}}},
      {c, {}, "n%3d.pdf", {{"n001.pdf", {"C1"}}, {"n002.pdf", {"C2"}}, {"n003.pdf", {"C3"}}, {"n004.pdf", {"C4"}}}},
      {c + "(2-3)", {"-pages", "0"}, "ex.pdf", {{"ex.pdf", {"C2", "C3"}}}},
      {c + "({1;3})", {}, "br.pdf", {{"br-1.pdf", {"C1"}}, {"br-2.pdf", {"C2", "C3", "C4"}}}},
      {c + "(1-2000000000)", {"-pages", "3"}, "big.pdf", {{"big-1.pdf", {"C1", "C2", "C3"}}, {"big-2.pdf", {"C4"}}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.output);
    std::vector<std::string> args = {"f5s", k.input, dir.Path(k.output)};
    args.insert(args.end(), k.options.begin(), k.options.end());
    args.push_back("end");
    const auto run = vrimgtest::Vrimg(args);
    ASSERT_EQ(run.result, 0) << run.output;
    for (const auto& [name, texts] : k.pieces) {
      const std::string piece = dir.Path(name);
      SCOPED_TRACE(name);
      ASSERT_TRUE(fs::exists(piece));
      ExpectQpdfClean(piece);
      // The count is asserted before the texts are read, so an extra page at the end of a piece is
      // caught too, which the loop over the expected texts would not see.
      ASSERT_EQ(vrimgtest::QpdfPageCount(piece, ""), int(texts.size()));
      for (size_t p = 0; p < texts.size(); ++p) EXPECT_EQ(PdfPageText(piece, int(p) + 1), texts[p]);
    }
  }
}

// The rows name the same three pieces in different ways: by title alone, by a title placed in a
// pattern, and by number. The slash of Intro/Part has to vanish from the file name, or the piece
// would land in a folder that does not exist.
TEST_F(Documents, SplitByBookmarksOfAGhostscriptFile) {
  const std::string& input = GhostscriptPdf();
  const struct {
    std::vector<std::string> options;
    std::string output;
    std::vector<std::pair<std::string, int>> pieces;  // name, first page
  } cases[] = {
      {{"-namebybk", "True"}, "x.pdf", {{"IntroPart.pdf", 1}, {"Middle.pdf", 3}, {"End.pdf", 6}}},
      {{}, "t-%bktitle%.pdf", {{"t-IntroPart.pdf", 1}, {"t-Middle.pdf", 3}, {"t-End.pdf", 6}}},
      {{}, "plain.pdf", {{"plain-bk1.pdf", 1}, {"plain-bk2.pdf", 3}, {"plain-bk3.pdf", 6}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.output);
    std::vector<std::string> args = {"f5s", input, dir.Path(k.output), "-splitbybookmarks", "True", "-bklevel", "1"};
    args.insert(args.end(), k.options.begin(), k.options.end());
    args.push_back("end");
    const auto run = vrimgtest::Vrimg(args);
    ASSERT_EQ(run.result, 0) << run.output;
    // Pieces run from one level 1 bookmark to the page before the next: pages 1-2, 3-5 and 6-8.
    // The child bookmark on page 4 lies at level 2 and must not start a piece, otherwise the
    // second would have one page.
    const int sizes[] = {2, 3, 3};
    for (size_t i = 0; i < k.pieces.size(); ++i) {
      const std::string piece = dir.Path(k.pieces[i].first);
      SCOPED_TRACE(piece);
      ExpectQpdfClean(piece);
      EXPECT_EQ(vrimgtest::QpdfPageCount(piece, ""), sizes[i]);
      EXPECT_EQ(PdfPageText(piece, 1), "Page " + std::to_string(k.pieces[i].second));
    }
  }
  // Without a level the whole document is one piece.
  const auto whole = vrimgtest::Vrimg({"f5s", input, dir.Path("w.pdf"), "-splitbybookmarks", "True", "end"});
  ASSERT_EQ(whole.result, 0) << whole.output;
  EXPECT_EQ(vrimgtest::QpdfPageCount(dir.Path("w-bk1.pdf"), ""), 8);
}

// The link on page 1 points to page 6. In pieces of two pages that is the second page of the third
// piece, so the target must become p-3.pdf with page index 1, since remote destinations count
// pages from zero. The u: in front of the name is how qpdf's JSON marks a text string.
TEST_F(Documents, SplitLinkIntoAnotherPieceBecomesRemote) {
  const auto run = vrimgtest::Vrimg({"f5s", GhostscriptPdf(), dir.Path("p.pdf"), "-pages", "2", "end"});
  ASSERT_EQ(run.result, 0) << run.output;
  for (int n = 1; n <= 4; ++n) ExpectQpdfClean(dir.Path("p-" + std::to_string(n) + ".pdf"));
  EXPECT_EQ(QpdfJsonQuery(dir.Path("p-1.pdf"),
                          "for k,v in j['qpdf'][1].items():\n"
                          "  d=v.get('value')\n"
                          "  if isinstance(d,dict) and d.get('/Subtype')=='/Link':\n"
                          "    a=d['/A']; print(a['/S'], a['/F'], a['/D'][:2])\n"),
            "/GoToR u:p-3.pdf [1, '/XYZ']\n");
}

// Hostile and mistaken splits: a message, a failure code, the input as it was.
TEST_F(Documents, SplitFailuresLeaveTheInput) {
  // The looped outline must neither hang the split nor fail it: the run returns 0 and writes a
  // valid first piece. The bytes of c are kept before the failing runs, so each row can be
  // compared with them.
  const std::string looped = dir.Path("looped.pdf");
  // An outline whose items name each other as next and as child.
  tessatest::WriteWholeFile(looped, MakePdf({"<</Type/Catalog/Pages 2 0 R/Outlines 4 0 R>>",
                             "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 200 200]>>", "<</Type/Page/Parent 2 0 R>>",
                             "<</Type/Outlines/First 5 0 R/Last 6 0 R>>",
                             "<</Title(One)/Parent 4 0 R/Next 6 0 R/First 6 0 R/Dest[3 0 R/Fit]>>",
                             "<</Title(Two)/Parent 4 0 R/Next 5 0 R/First 5 0 R/Dest[3 0 R/Fit]>>"},
                            "/Root 1 0 R"));
  const std::string before = tessatest::ReadWholeFile(c);
  const auto loop = vrimgtest::Vrimg({"f5s", looped, dir.Path("l.pdf"), "-splitbybookmarks", "True", "-bklevel", "1",
                                      "end"});
  EXPECT_EQ(loop.result, 0) << loop.output;
  ExpectQpdfClean(dir.Path("l-bk1.pdf"));
  // In the first row "-pages 0" leaves the output name as it is, so the only piece would overwrite
  // its own input. The second row is meant to succeed, and its empty message is found in any
  // output. The others need a missing input and an unsupported key length to be named in the text.
  const struct {
    std::vector<std::string> args;
    int32_t result;
    const char* message;
  } cases[] = {
      {{"f5s", c, c, "-pages", "0", "end"}, -302, "replace the input"},
      {{"f5s", c, dir.Path("same.pdf"), "-pages", "1", "-splitbybookmarks", "True", "-bklevel", "1", "-namebybk",
        "False", "end"},
       0, ""},
      {{"f5s", dir.Path("gone.pdf"), dir.Path("g.pdf"), "end"}, -200, "gone.pdf"},
      {{"f5s", c, dir.Path("k.pdf"), "-ekeylength", "192", "end"}, -1, "192"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.args[2]);
    const auto run = vrimgtest::Vrimg(k.args);
    EXPECT_EQ(run.result, k.result) << run.output;
    EXPECT_NE(run.output.find(k.message), std::string::npos) << run.output;
    EXPECT_EQ(tessatest::ReadWholeFile(c), before);
  }
  // The key length is refused before the first piece is written, so no unencrypted or half-made
  // file is left.
  EXPECT_FALSE(fs::exists(dir.Path("k-1.pdf")));
}

// The size follows the output name directly, and "end" in its place leaves the default, letter. A
// comma works as decimal sign: 400,6 is shown rounded as 401. The bounds are tested on both sides,
// with 14400 accepted and 14401, zero and a negative width refused without a file.
TEST_F(Documents, BlankPage) {
  const struct {
    std::vector<std::string> size;
    int32_t result;
    const char* pageSize;  // pdfinfo's
  } cases[] = {
      {{"end"}, 0, "612 x 792 pts (letter)"},
      {{"300", "400,6"}, 0, "300 x 401 pts"},
      {{"14400", "20"}, 0, "14400 x 20 pts"},
      {{"0", "400"}, -1, ""},
      {{"200", "14401"}, -1, ""},
      {{"-5", "10"}, -1, ""},
  };
  int n = 0;
  for (const auto& k : cases) {
    const std::string out = dir.Path("blank" + std::to_string(++n) + ".pdf");
    std::vector<std::string> args = {"f12", out};
    args.insert(args.end(), k.size.begin(), k.size.end());
    SCOPED_TRACE(out);
    const auto run = vrimgtest::Vrimg(args);
    EXPECT_EQ(run.result, k.result) << run.output;
    if (k.result != 0) {
      EXPECT_FALSE(fs::exists(out));
      EXPECT_NE(run.output.find("Page size"), std::string::npos) << run.output;
      continue;
    }
    ExpectQpdfClean(out);
    const auto info = vrimgtest::PdfInfo(out, "");
    EXPECT_EQ(info.at("Page size"), k.pageSize);
    // No title or keywords are given, so the new file must carry these literal default texts.
    EXPECT_EQ(info.at("Title"), "Title");
    EXPECT_EQ(info.at("Keywords"), "Keywords");
  }
}

// The command takes one file name that is both input and output, so a success must leave a
// complete file and a failure must leave the old bytes.
TEST_F(Documents, RewriteInPlace) {
  const std::string file = dir.Path("hand.pdf");
  tessatest::WriteWholeFile(file, tessatest::MakeOutlinedPdf());
  const auto original = vrimgtest::PdfInfo(file, "");
  const auto run = vrimgtest::Vrimg({"f2n", file, "-v", "8", "-lin", "True", "-pdfa", "-pagemode", "3",
                                     "-openatpage", "2", "-openmagn", "2", "end"});
  ASSERT_EQ(run.result, 0) << run.output;
  ExpectQpdfClean(file);
  const auto info = vrimgtest::PdfInfo(file, "");
  EXPECT_EQ(info.at("PDF version"), "1.7");
  EXPECT_EQ(info.at("Optimized"), "yes");
  EXPECT_EQ(info.at("Title"), tessatest::kOutlinedTitle);
  EXPECT_EQ(info.at("Author"), tessatest::kOutlinedAuthor);
  // The date is compared only if the source has one, because at() throws for a missing key and
  // would end the test without a useful message.
  if (original.count("CreationDate")) {
    EXPECT_EQ(info.at("CreationDate"), original.at("CreationDate"));
  }
  // Version 8 shows as 1.7 above, and the rest of it is the extension level 3 read here. The other
  // values show that the output intent, the page mode and the opening zoom ended up in the same
  // catalog; the zoom is the second entry of the destination, after the page.
  EXPECT_EQ(QpdfJsonQuery(file,
                          "for k,v in j['qpdf'][1].items():\n"
                          "  d=v.get('value')\n"
                          "  if isinstance(d,dict) and d.get('/Type')=='/Catalog':\n"
                          "    print(d['/Extensions']['/ADBE']['/ExtensionLevel'], d['/OutputIntents'][0]['/S'],"
                          " d['/PageMode'], d['/OpenAction']['/D'][1])\n"),
            "3 /GTS_PDFA1 /UseThumbs /Fit\n");
  const std::string plain = dir.Path("plain.pdf");
  tessatest::WriteWholeFile(plain, TaggedPdf("P", 2));
  // "-ver" takes the version as text, unlike the number given to "-v", and may write a version as
  // low as 1.4.
  const auto older = vrimgtest::Vrimg({"f2n", plain, "-ver", "1.4", "end"});
  ASSERT_EQ(older.result, 0) << older.output;
  ExpectQpdfClean(plain);
  EXPECT_EQ(vrimgtest::PdfInfo(plain, "").at("PDF version"), "1.4");
  EXPECT_FALSE(vrimgtest::PdfInfo(plain, "").at("ModDate").empty());
  // The password is checked before anything is written. Otherwise a wrong one would destroy the
  // only copy, as there is no separate output, so the bytes are compared before and after.
  const std::string locked = dir.Path("locked.pdf");
  ASSERT_EQ(tessatest::Run({"/usr/bin/qpdf", "--encrypt", "us", "ow", "256", "--", plain, locked}).code, 0);
  const std::string before = tessatest::ReadWholeFile(locked);
  const auto wrong = vrimgtest::Vrimg({"f2n", locked, "-lin", "True", "end"}, {"VRIMG_OPENPWD=wrong"});
  EXPECT_EQ(wrong.result, -1);
  EXPECT_NE(wrong.output.find("password"), std::string::npos) << wrong.output;
  EXPECT_EQ(tessatest::ReadWholeFile(locked), before);
}

TEST_F(Documents, FillForm) {
  // Object 5 is field and widget in one, listed both in the form's Fields and in the page's
  // Annots. The FDF finds it by its name, so T(name) must be the same in both files.
  const std::string form = dir.Path("form.pdf"), data = dir.Path("data.fdf"), out = dir.Path("filled.pdf");
  tessatest::WriteWholeFile(form, MakePdf({"<</Type/Catalog/Pages 2 0 R/AcroForm 4 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                           "<</Type/Page/Parent 2 0 R/MediaBox[0 0 400 400]/Annots[5 0 R]>>",
                           "<</Fields[5 0 R]/DR<</Font<</Helv 6 0 R>>>>/DA(/Helv 0 Tf 0 g)>>",
                           "<</Type/Annot/Subtype/Widget/FT/Tx/T(name)/Rect[20 300 380 360]/DA(/Helv 12 Tf 0 g)"
                           "/P 3 0 R/F 4>>",
                           "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>"},
                          "/Root 1 0 R"));
  tessatest::WriteWholeFile(data, "%FDF-1.2\n1 0 obj<</FDF<</Fields[<</T(name)/V(Hello Form)>>]>>>>endobj\ntrailer<</Root 1 0 R>>\n"
                  "%%EOF\n");
  const auto run = vrimgtest::Vrimg({"f14", form, out, data, "end"});
  ASSERT_EQ(run.result, 0) << run.output;
  ExpectQpdfClean(out);
  // The value is looked for in the text of the page and not in the field's /V entry, so it must be
  // visible to a reader of the page.
  EXPECT_EQ(PdfPageText(out, 1), "Hello Form");
  // The rows stand for an option where the output belongs, no data file, a missing data file, a
  // PDF given as data, and a missing form. Each row that has an output uses its own suffix, so a
  // file left by one cannot hide behind another.
  const struct {
    std::vector<std::string> args;
    int32_t result;
  } cases[] = {
      {{"f14", form, "-x", data, "end"}, -1},
      {{"f14", form, out + "2", "end"}, -1},
      {{"f14", form, out + "3", dir.Path("gone.fdf"), "end"}, -1},
      {{"f14", form, out + "4", form, "end"}, -1},
      {{"f14", dir.Path("gone.pdf"), out + "5", data, "end"}, -1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.args[2] + " " + k.args[3]);
    const auto failed = vrimgtest::Vrimg(k.args);
    EXPECT_EQ(failed.result, k.result) << failed.output;
  }
  for (const char* suffix : {"2", "3", "4", "5"}) EXPECT_FALSE(fs::exists(out + suffix));
}

// Only the producer, title and author are set. In the first packet the title is replaced with its
// ampersand escaped. The missing author is inserted just before the title, and declares the dc
// prefix itself because the packet has no declaration to rely on. The last row shows that
// dc:titles must not be taken for dc:title merely because it begins the same way.
TEST(XMPPatch, RowsAndSafety) {
  pdftool::TXMPPatch patch;
  patch.Producer = "Prod";
  patch.Title = "A & B";
  patch.Author = "Ann";
  const struct {
    std::string packet, patched;
  } cases[] = {
      {"<d><pdf:Producer>x</pdf:Producer><dc:title>old</dc:title></d>",
       "<d><pdf:Producer>Prod</pdf:Producer><dc:creator xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><rdf:Seq>"
       "<rdf:li>Ann</rdf:li></rdf:Seq></dc:creator><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A &amp; B"
       "</rdf:li></rdf:Alt></dc:title></d>"},
      // An attribute producer; no title to anchor the author.
      {"<d pdf:Producer='x'/>", "<d pdf:Producer='Prod'/>"},
      // A packet cut inside an element stays as it is.
      {"<d><pdf:Producer>x", "<d><pdf:Producer>x"},
      {"<d><dc:titles>t</dc:titles>", "<d><dc:titles>t</dc:titles>"},
  };
  for (const auto& k : cases) EXPECT_EQ(pdftool::PatchXMP(k.packet, patch), k.patched);
}

// Each rewriting command writes the Info texts into the packet of files
// made by Ghostscript and LibreOffice, which stays well-formed and which
// exiftool reads.
TEST_F(Documents, XMPTextsOfOutsideFiles) {
  // The texts hold a two-byte UTF-8 letter, an ampersand, angle brackets and an apostrophe, so a
  // missing escape breaks the packet and a wrong encoding changes what is read back.
  const std::string title = "T\xC3\xADtulo & <more>", author = "Ann O'Neil", subject = "About it", keywords = "k1, k2";
  std::vector<vrimgtest::VrimgJob> jobs;
  for (const std::string* input : {&GhostscriptPdf(), &OfficePdf()})
    for (const char* code : {"f2", "f4", "f10", "f15"}) {
      // Command code and input name together make each output name unique, which matters because
      // the jobs are run as one batch. The output must stay the third argument, since the checks
      // below take it from args[2].
      std::vector<std::string> args = {code, *input, dir.Path(std::string(code) + fs::path(*input).filename().string()),
                                       "-title", title, "-author", author, "-subject", subject, "-keywords", keywords};
      if (std::string(code) == "f10") args.insert(args.end(), {"-p2", "A4"});
      args.push_back("end");
      jobs.push_back({args, {"VRIMG_USER=", "VRIMG_OWNER=ow"}});
    }
  // Results are matched to jobs by index, so outcomes must come back in the order of the jobs.
  const auto outcomes = vrimgtest::VrimgAll(jobs);
  for (size_t i = 0; i < jobs.size(); ++i) {
    const std::string out = jobs[i].args[2];
    SCOPED_TRACE(out);
    ASSERT_EQ(outcomes[i].result, 0) << outcomes[i].output;
    ExpectQpdfClean(out);
    const std::string xmp = out + ".xmp";
    tessatest::WriteWholeFile(xmp, tessatest::Run({"/usr/bin/pdfinfo", "-meta", out}).output);
    const auto meta = tessatest::Run({"/usr/bin/xmllint", "--noout", xmp});
    EXPECT_EQ(meta.code, 0) << meta.output;
    // Three -s options make exiftool print bare values, one per line. The producer is asked for
    // last so that the check below can cut it off.
    const auto exif = tessatest::Run({"/usr/bin/exiftool", "-s", "-s", "-s", "-XMP-dc:Title", "-XMP-dc:Creator",
                               "-XMP-dc:Description", "-XMP-pdf:Keywords", "-XMP-pdf:Producer", out});
    // The search for the line break starts before the final one, so substr keeps all lines but the
    // last: "a\\nb\\n" gives "a\\n". With empty output the start position wraps round, nothing is
    // found, and npos + 1 is 0, so the comparison fails without an out-of-range access.
    EXPECT_EQ(exif.output.substr(0, exif.output.rfind('\n', exif.output.size() - 2) + 1),
              title + "\n" + author + "\n" + subject + "\n" + keywords + "\n")
        << exif.output;
    EXPECT_NE(exif.output.find("Toolkit"), std::string::npos) << exif.output;
    if (jobs[i].args[0] == "f2") {
      // The stamp's modify time is one time in both places.
      const auto dates = tessatest::Run({"/usr/bin/exiftool", "-s3", "-PDF:ModifyDate", "-XMP-xmp:ModifyDate", out}).output;
      // The output should be two equal lines, so the part after the first line break must equal
      // the part up to and including it. If one of the dates is missing, the second part is empty
      // and the comparison fails.
      const size_t cut = dates.find('\n');
      ASSERT_NE(cut, std::string::npos) << dates;
      EXPECT_EQ(dates.substr(cut + 1), dates.substr(0, cut + 1)) << dates;
    }
  }
}

}  // namespace

namespace {

// "f11": paper names for the page size, and only ICC profiles as the
// output intent.
TEST(ImagesToPDFPaper, NamesAndProfiles) {
  // The image is twice as wide as high, yet the expected page sizes depend only on the paper name.
  vrimgtest::TempFolder dir;
  const std::string image = dir.Path("img.png"), notProfile = dir.Path("bad.icc");
  ASSERT_EQ(tessatest::Run({"/usr/bin/convert", "-size", "200x100", "xc:red", image}).code, 0);
  tessatest::WriteWholeFile(notProfile, "not a profile at all");
  // Paper names work in either case, and LANDSCAPE swaps the sides of A4 to 842 x 595. The named
  // size stays in points even with "-units mm", whichever option comes first. The profile rows
  // take one installed with Ghostscript, a text file named like a profile, and a missing file; the
  // last two must fail with the same message and write nothing.
  const struct {
    std::vector<std::string> options;
    int32_t result;
    const char* pageSize;  // pdfinfo's; "" when nothing is written
  } cases[] = {
      {{"-units", "pt", "-page", "A4 LANDSCAPE"}, 0, "842 x 595 pts (A4)"},
      {{"-page", "a4", "-units", "mm"}, 0, "595 x 842 pts (A4)"},
      {{"-pdfa", "-oi", "/usr/share/color/icc/ghostscript/srgb.icc", "-page", "A5"}, 0, "420 x 595 pts (A5)"},
      {{"-pdfa", "-oi", notProfile}, -1, ""},
      {{"-pdfa", "-oi", dir.Path("gone.icc")}, -1, ""},
  };
  int n = 0;
  for (const auto& k : cases) {
    const std::string out = dir.Path("p" + std::to_string(++n) + ".pdf");
    std::vector<std::string> args = {"f11", image, out};
    args.insert(args.end(), k.options.begin(), k.options.end());
    args.push_back("end");
    SCOPED_TRACE(out);
    const auto run = vrimgtest::Vrimg(args);
    EXPECT_EQ(run.result, k.result) << run.output;
    if (k.result != 0) {
      EXPECT_NE(run.output.find("ICC profile"), std::string::npos) << run.output;
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    ExpectQpdfClean(out);
    EXPECT_EQ(vrimgtest::PdfInfo(out, "").at("Page size"), k.pageSize);
  }
}

}  // namespace

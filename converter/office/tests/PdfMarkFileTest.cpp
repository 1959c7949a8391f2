/*
 * Checks the helpers that build pdfmark text by exact comparison, then the writer that puts that
 * text into a file, and finally the PDF that results. The helper tests need no files and share
 * nothing but CRLF. The writer tests each work in their own temporary folder and go through Open,
 * the writes and, for a file that is to stay, Commit. The last test joins the helpers' output into
 * one marks file, lets Ghostscript run it after a two-page document, and reads titles,
 * destinations and outline back with pdfinfo and qpdf.
 */
#include "converter/office/PdfMarkFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/config/Utils.h"
#include "converter/office/tests/PdfMarkRender.h"
#include "tests/support/TestSupport.h"

namespace office {
namespace {

// Ends the expected mark lines and also serves as the separator in Lines(), which steps over it by
// a fixed two bytes.
const std::string CRLF = "\r\n";

struct TextCase {
  std::string in;
  std::string out;
};

TEST(PdfMarkFile, EscapePdfString) {
  // A delimiter or backslash switches the octal form on for the whole string: the tab stays raw in
  // the third row but becomes \011 once a parenthesis is present. Byte 0xe9 stays raw even then.
  const std::vector<TextCase> cases = {
      {"a(b", "a\\(b"},
      {"C:\\x", "C:\\\\x"},
      {"tab\there", "tab\there"},  // nothing to escape: control characters stay
      {"(a\t", "\\(a\\011"},
      {"a)\x01\xe9", "a\\)\\001\xe9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapePdfString(c.in), c.out) << c.in;
}

TEST(PdfMarkFile, PdfDocEncoding) {
  EXPECT_EQ(ToPdfDocEncoding("Plain ASCII"), "Plain ASCII");
  EXPECT_EQ(ToPdfDocEncoding("\x80"), "\xa0");   // euro
  // The literal is split because a hex escape takes in following hex digits, so "\xa0b" would be
  // read as one oversized escape.
  EXPECT_EQ(ToPdfDocEncoding("a\xa0" "b"), "a b");  // no-break space
  // Pairs of input byte and PDFDocEncoding code. 127 and 157 share code 128 with the bullet, 149,
  // while 156, 158, 65 and 0xe4 keep their value.
  const std::vector<std::pair<int, int>> codes = {
      {127, 128}, {149, 128}, {157, 128}, {130, 145}, {136, 26}, {152, 31},
      {153, 146}, {159, 152}, {156, 156}, {158, 158}, {0xe4, 0xe4}, {65, 65}};
  for (auto [from, to] : codes) EXPECT_EQ(PdfDocCharCode(from), to) << from;
}

TEST(PdfMarkFile, RoundingAndRectangles) {
  // Ties go to the even neighbour, so 2.5 falls to 2 while 3.5 rises to 4.
  EXPECT_EQ(RoundToText(2.5f), "2");
  EXPECT_EQ(RoundToText(3.5f), "4");
  EXPECT_EQ(RoundToText(-2.5f), "-2");
  EXPECT_EQ(RoundToText(1e30f), "2147483647");  // a document's wild value stays bounded
  // The braces hold left, top, right, bottom, but /Rect is written left, bottom, right, top. Left
  // and bottom go to the nearest integer (10.5 to 10, 688.6 to 689), whereas 99.4 and 700.2 end
  // one higher, at 100 and 701.
  EXPECT_EQ(PdfMarkRect({10.5f, 700.2f, 99.4f, 688.6f}), " /Rect [ 10 689 100 701 ]");
  MarkRect r{1, 2, 3, 4};
  // Each field takes the value of the next one in brace order, and the last takes the first: 1 2 3
  // 4 becomes 2 3 4 1.
  RotateRect(r);
  EXPECT_EQ(r.Left, 2);
  EXPECT_EQ(r.Top, 3);
  EXPECT_EQ(r.Right, 4);
  EXPECT_EQ(r.Bottom, 1);
}

TEST(PdfMarkFile, LinkAppearance) {
  // Bit 0 is red, bit 1 green and bit 2 blue, so 4 gives blue alone and 3 gives red plus green.
  EXPECT_EQ(ColorBitsText(4), "0 0 1");
  EXPECT_EQ(ColorBitsText(3), "1 1 0");
  EXPECT_EQ(ColorBitsText(0), "0 0 0");
  // Values outside 0 to 4, here 5 and -1, fall back to the solid style "S"; the highlight table
  // below falls back to "I" instead.
  const std::vector<std::pair<int, std::string>> styles = {{0, "S"}, {1, "D"}, {2, "B"},
                                                           {3, "I"}, {4, "U"}, {5, "S"}, {-1, "S"}};
  for (const auto& [v, letter] : styles) EXPECT_EQ(LinkStyleLetter(v), letter) << v;
  const std::vector<std::pair<int, std::string>> highlights = {{0, "N"}, {1, "I"}, {2, "O"},
                                                               {3, "P"}, {4, "I"}};
  for (const auto& [v, letter] : highlights) EXPECT_EQ(LinkHighlightLetter(v), letter) << v;
  // The arguments are width, style, highlight, colour bits and a flag. Only the style 1 rows carry
  // a dash array, and its spacing differs between them, which the exact comparison holds in place.
  EXPECT_EQ(LinkAppearanceText(2, 1, 2, 4, false),
            " /Border [ 0 0 2 [ 1 ] ]\r\n /S /D /W 2 /H /O\r\n /Color [ 0 0 1 ]\r\n");
  EXPECT_EQ(LinkAppearanceText(0, 1, 1, 0, true), " /Border [ 0 0 0[1] ]\r\n /S /D /W 0 /H /I\r\n /Color [ 0 0 0 ]\r\n");
  EXPECT_EQ(LinkAppearanceText(1, 0, 1, 4, true), " /Border [ 0 0 1 ]\r\n /S /S /W 1 /H /I\r\n /Color [ 0 0 1 ]\r\n");
}

TEST(PdfMarkFile, PathToPdfFileSpec) {
  // A path starting with two backslashes passes unchanged. A drive loses its colon and gains a
  // leading slash, and a single leading backslash becomes two slashes.
  const std::vector<TextCase> cases = {
      {"\\\\server\\share\\a.pdf", "\\\\server\\share\\a.pdf"},
      {"D:\\a b\\c.pdf", "/D/a b/c.pdf"},
      {"C:\\dir\\a.doc", "/C/dir/a.doc"},
      {"\\dir\\a.doc", "//dir/a.doc"},
      {"rel\\a.doc", "rel/a.doc"},
  };
  for (const auto& c : cases) EXPECT_EQ(PathToPdfFileSpec(c.in), c.out) << c.in;
}

TEST(PdfMarkFile, Destinations) {
  // The flag picks the coordinate: false puts the third argument in the top slot, true puts the
  // fourth in the left slot, and the unused slots are null.
  EXPECT_EQ(MakeDestination(0, false, 700.f, 0.f), "/XYZ null 700 null");
  EXPECT_EQ(MakeDestination(0, true, 0.f, 72.4f), "/XYZ 72 null null");
  EXPECT_EQ(MakeDestination(1, false, 500.5f, 0.f), "/FitH 500");
  // Kind 2 gives 0 even though both coordinates passed are 1.
  EXPECT_EQ(MakeDestination(2, false, 1.f, 1.f), "/FitV 0");
  EXPECT_EQ(MakeDestination(3, true, 1.f, 1.f), "/Fit");
  // Names reach the /Names tree unescaped: delimiters become "_".
  EXPECT_EQ(PdfDestName("\xc3\x84_\xc3\x9c" "berblick"), "\xc4_\xdc" "berblick");
  EXPECT_EQ(PdfDestName("a(b\\c)"), "a_b_c_");
  // The three UTF-8 bytes of the bullet shrink to the single byte 0x80, the same code 128 that
  // PdfDocCharCode gives for 149.
  EXPECT_EQ(PdfDestName("\xe2\x80\xa2x"), "\x80x");  // bullet through PDFDocEncoding
}

TEST(PdfMarkFile, Outline) {
  // A level is open when it does not exceed the second argument, so 0 closes even the top level.
  EXPECT_FALSE(IsOpenLevel(1, 0));
  EXPECT_TRUE(IsOpenLevel(7, 9));
  EXPECT_TRUE(IsOpenLevel(1, 1));
  EXPECT_FALSE(IsOpenLevel(2, 1));
  // An entry without children gets no /Count at all. With children the sign carries the state: a
  // negative count tells the PDF viewer to show the entry closed.
  EXPECT_EQ(OutlineOpening(0, true), CRLF + "[");
  EXPECT_EQ(OutlineOpening(2, true), CRLF + "[/Count 2" + CRLF);
  EXPECT_EQ(OutlineOpening(2, false), CRLF + "[/Count -2" + CRLF);
}

TEST(PdfMarkFile, TextRoutines) {
  EXPECT_EQ(ShortenTitle(std::string(33, 'x')), std::string(32, 'x') + "...");
  EXPECT_EQ(ShortenTitle(std::string(32, 'x')), std::string(32, 'x'));
  // The replacement gives 33 characters in 34 bytes. The cut keeps 32 characters, the last being
  // the two-byte one, so it must not fall at byte 32.
  EXPECT_EQ(ShortenTitle(std::string(33, 'x').replace(31, 1, "\xc3\xa4")),
            std::string(31, 'x') + "\xc3\xa4...");  // characters, not bytes

  // A vertical tab drops the rest of its line, empty lines collapse, a final line end goes, and a
  // lone carriage return or other control character vanishes.
  const std::vector<TextCase> clean = {
      {"Title\vsub\r\nx", "Title\r\nx"},
      {"a\r\n", "a"},
      {"a\r\n\r\nb", "a\r\nb"},
      {"a\rb\x01" "c", "abc"},
      {"\vall gone", ""},
  };
  for (const auto& c : clean) EXPECT_EQ(CleanMarkText(c.in), c.out) << c.in;

  // A single field counts as the number itself, as "7" shows. Text, zero and a value too large for
  // an integer give "1".
  EXPECT_EQ(SecondFieldAsNumber("256,3,Slide 3"), "3");
  EXPECT_EQ(SecondFieldAsNumber("abc"), "1");
  EXPECT_EQ(SecondFieldAsNumber("1,0,x"), "1");
  EXPECT_EQ(SecondFieldAsNumber("7"), "7");
  EXPECT_EQ(SecondFieldAsNumber("1,99999999999999"), "1");

  // A comma with nothing after it is dropped too, so no empty second field is left behind.
  EXPECT_EQ(FirstTwoFields("Heading 1,H1,Titre"), "Heading 1,H1");
  EXPECT_EQ(FirstTwoFields("Heading 1"), "Heading 1");
  EXPECT_EQ(FirstTwoFields("Heading 1,"), "Heading 1");
  EXPECT_EQ(FirstTwoFields("Heading 1,H1"), "Heading 1,H1");

  // Only the two ends are stripped of control characters, blanks stay, and the result is capped at
  // 255.
  EXPECT_EQ(TrimControlChars("\x01\x02  ab\r\n\x07"), "  ab");
  EXPECT_EQ(TrimControlChars("\x01\x02"), "");
  EXPECT_EQ(TrimControlChars(std::string(300, 'a')), std::string(255, 'a'));
  EXPECT_EQ(RemoveControlChars("a\x01\tb\r"), "a\tb");
  EXPECT_EQ(TrimRightBlanks("ab \t\r\n\f"), "ab");
  EXPECT_TRUE(IsControlChar('\x1f'));
  EXPECT_FALSE(IsControlChar('\t'));
  EXPECT_TRUE(IsBlankChar('\f'));
  EXPECT_FALSE(IsBlankChar('\v'));

  // Positions count from 1 and 0 means not found. Starting at 3 skips the "b" at 2 and finds the
  // one at 4; the last argument ignores case.
  EXPECT_EQ(PosFrom("b", "abcb", 3, false), 4u);
  EXPECT_EQ(PosFrom("B", "abcb", 1, true), 2u);
  EXPECT_EQ(PosFrom("B", "abcb", 1, false), 0u);
  EXPECT_EQ(RightChars("abc", 2), "bc");
  EXPECT_EQ(RightChars("abc", 9), "abc");
  // Counts characters from 1, so the two-byte first letter is one position. A length of 0 means
  // the rest of the string.
  EXPECT_EQ(WideMid("\xc3\xa4" "bcd", 2, 2), "bc");
  EXPECT_EQ(WideMid("\xc3\xa4" "bcd", 2, 0), "bcd");
}

TEST(PdfMarkFile, FieldCodeTokens) {
  const std::string code = "REF \"My \"\"Mark\"\" 1\" \\h";
  // Starts just behind REF. Each call moves pos past the token it returns, so the calls must run
  // in this order.
  size_t pos = 3;
  std::string token;
  ASSERT_TRUE(NextFieldCodeToken(code, pos, token));
  EXPECT_EQ(token, "My \"Mark\" 1");
  ASSERT_TRUE(NextFieldCodeToken(code, pos, token));
  EXPECT_EQ(token, "\\h");
  EXPECT_FALSE(NextFieldCodeToken(code, pos, token));
  pos = 0;
  ASSERT_TRUE(NextFieldCodeToken("  PAGEREF _Toc123 \\h", pos, token));
  EXPECT_EQ(token, "PAGEREF");
  EXPECT_EQ(pos, 9u);  // left on the blank after the token
}

// Splits at CRLF. A last piece without a line end is tagged so that the comparison exposes it, and
// a final CRLF adds no empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(CRLF, start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no line end>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(PdfMarkFile, AcroFormPrefixLines) {
  std::vector<std::string> none = Lines(AcroFormPrefix({}));
  std::vector<std::string> three = Lines(AcroFormPrefix({1, 2, 3}));
  // These have to stop the test on failure, because the checks below index up to 68.
  ASSERT_EQ(none.size(), 69u);
  ASSERT_EQ(three.size(), 69u);
  EXPECT_EQ(none[59], "    /Fields {afields}");
  EXPECT_EQ(three[59], "    /Fields [{objField_1}{objField_2}{objField_3}]");
  EXPECT_EQ(none[0], "%%BeginPDFMarkPrefix");
  EXPECT_EQ(none[12], "/quotedblright /quoteleft  /quoteright /quotesinglbase /trademark /fi /fl /Lslash /OE");
  EXPECT_EQ(none[27], "/PUT pdfmark ");
  // These numbers count lines from 1, hence the subtraction; they are indexes 30, 53 and 56, which
  // with index 27 make up the four lines counted below.
  for (int line : {31, 54, 57}) EXPECT_EQ(none[line - 1], "/OBJ pdfmark ") << line;
  EXPECT_EQ(none[44], " /Type /Font");
  EXPECT_EQ(none[61], "    /DA (/Helv 12 Tf 0 g )");
  EXPECT_EQ(none[68], "/PUT pdfmark");
  for (size_t i = 0; i < none.size(); ++i)
    if (i != 59) {
      EXPECT_EQ(none[i], three[i]) << i;
    }
  // Only those four lines end in a blank.
  int blankEnds = 0;
  // The emptiness test must come first, since back() on an empty string is undefined.
  for (const auto& l : none) blankEnds += !l.empty() && l.back() == ' ';
  EXPECT_EQ(blankEnds, 4);
}

TEST(PdfMarkFile, WriterWritesMarksWithCrLfAndNothingForEmpty) {
  tessatest::TempFolder folder;
  std::string path = folder.path() + "m.ps";
  {
    // The inner block destroys the writer before the file is read.
    PdfMarkWriter writer(path);
    writer.Open();
    writer.WriteMark(" /Title(x) /DOCINFO");
    writer.WriteMark("");
    writer.WriteText("% raw" + CRLF);
    writer.Commit();
  }
  EXPECT_EQ(tessatest::ReadWholeFile(path), "[ /Title(x) /DOCINFO pdfmark\r\n% raw\r\n");
}

TEST(PdfMarkFile, WriterThatFailsLeavesNoFile) {
  tessatest::TempFolder folder;
  std::string path = folder.path() + "m.ps";
  {
    PdfMarkWriter writer(path);
    writer.Open();
    writer.WriteMark(" /Title(x) /DOCINFO");
    // no Commit: a walk that raised
  }
  EXPECT_TRUE(tessatest::FolderEntries(folder.path()).empty());
  // The constructor sits outside the expectation, so a missing folder has to surface in Open, not
  // here.
  PdfMarkWriter nowhere(folder.path() + "missing/m.ps");
  EXPECT_THROW(nowhere.Open(), std::runtime_error);
}

}  // namespace
}  // namespace office

namespace office {
namespace {

// The shared pieces put together as a maker would: document information, an
// outline with a closed parent, a named destination whose bookmark name holds
// unbalanced delimiters, and the form block without fields.
TEST(PdfMarkFileRender, GhostscriptBuildsACleanPdfFromTheMarks) {
  tessatest::TempFolder folder;
  std::string ps = folder.path() + "doc.ps", marks = folder.path() + "marks.ps",
              pdf = folder.path() + "out.pdf";
  // Two pages, because the child entry and the named destination both point to page 2.
  testing::WritePagesPs(ps, 2);
  {
    PdfMarkWriter writer(marks);
    writer.Open();
    writer.WriteMark(" /Title(" + config::EncodePdfUnicodeString("Q3 (draft") + ")" + CRLF +
                     "/Author(" + config::EncodePdfUnicodeString("\xc3\x84nn") + ")" + CRLF +
                     "/DOCINFO");
    std::string outline;
    // Level 1 against 0 is closed, so this yields /Count -1, and the entry written straight after
    // it becomes its one child.
    outline += OutlineOpening(1, IsOpenLevel(1, 0)) + "/Title(" +
               config::EncodePdfUnicodeString("Intro\\") + ")" + CRLF + " /Page 1" + CRLF +
               " /View [" + MakeDestination(0, false, 700, 0) + "]" + CRLF + " /OUT pdfmark" + CRLF;
    outline += OutlineOpening(0, true) + "/Title(" + config::EncodePdfUnicodeString("Child)") + ")" +
               CRLF + " /Page 2" + CRLF + " /View [" + MakeDestination(3, false, 0, 0) + "]" +
               CRLF + " /OUT pdfmark" + CRLF;
    // Goes through WriteText because OutlineOpening already supplies the bracket and the entries
    // end in pdfmark; WriteMark would add both again.
    writer.WriteText(outline);
    // The name becomes Sec_tion_, so the parentheses around it stay balanced before cvn turns the
    // string into a name.
    writer.WriteMark(" /Dest(" + PdfDestName("Sec(tion\\") + ") cvn" + CRLF + " /Page 2" + CRLF +
                     " /F 4 " + CRLF + " /View [ " + MakeDestination(0, false, 500, 0) + " ]" +
                     CRLF + " /DEST");
    writer.WriteText(AcroFormPrefix({}));
    writer.Commit();
  }
  ASSERT_TRUE(testing::RenderWithMarks(ps, marks, pdf));
  tessatest::ExpectQpdfClean(pdf);

  std::string info = testing::Output({"/usr/bin/pdfinfo", pdf});
  EXPECT_NE(info.find("Title:           Q3 (draft"), std::string::npos) << info;
  EXPECT_NE(info.find("Author:          \xc3\x84nn"), std::string::npos) << info;
  std::string dests = testing::Output({"/usr/bin/pdfinfo", "-dests", pdf});
  EXPECT_NE(dests.find("Sec_tion_"), std::string::npos) << dests;
  EXPECT_NE(dests.find("   2 [ XYZ null  500 null"), std::string::npos) << dests;

  std::string outlines = testing::Output({"/usr/bin/qpdf", "--json", "--json-key=outlines", pdf});
  // The backslash is doubled once by JSON and again by the C++ literal; the title itself ends in a
  // single one.
  EXPECT_NE(outlines.find("\"title\": \"Intro\\\\\""), std::string::npos) << outlines;
  EXPECT_NE(outlines.find("\"title\": \"Child)\""), std::string::npos) << outlines;
  EXPECT_NE(outlines.find("\"open\": false"), std::string::npos) << outlines;
}

}  // namespace
}  // namespace office

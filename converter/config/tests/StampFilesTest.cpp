/*
 * Checks two layers of stamp storage. SaveStampFile and LoadStampFile turn a list of TStamp into a
 * text file of backslash commands and back, while WriteStampScript and ReadStampScript do the same
 * between the typed fields of a StampBody and the body lines of one stamp. Files are written as
 * UTF-16 but read in several encodings. Reading ignores the letter case of keywords and replaces
 * unreadable numbers with defaults.
 */
#include "converter/config/StampFiles.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/fs.h"
#include "platform/text.h"
#include "tests/support/TestSupport.h"

namespace {

using config::StampBody;
using config::TStamp;
using config::TStamps;

// Puts the little-endian byte order mark FF FE ahead of the converted text.
std::string Utf16File(std::string_view text) { return "\xFF\xFE" + platform::text::Utf8ToUtf16LeBytes(text); }

// One enabled text stamp and one disabled image stamp. The first has letters outside ASCII, so the
// conversion to UTF-16 is exercised; the second leaves pages at its default, which the file shows
// as "\stamp 0".
TStamps TwoStamps() {
  TStamps s(2);
  s[0].name = "Draft \xC3\xA9t\xC3\xA9";
  s[0].body = {"\\text DRAFT", "\\overlay", "\\x center"};
  s[0].pages = "1,3-";
  s[1].name = "Logo";
  s[1].kind = config::kStampImage;
  s[1].body = {"\\image /srv/logo.png", "\\underlay"};
  s[1].enabled = false;
  return s;
}

TEST(StampFiles, SaveWritesGoldenBytesThatFileAndLoadAgree) {
  tessatest::TempFolder dir;
  const std::string path = dir / "all.vstp";
  config::SaveStampFile(path, TwoStamps(), true);
  // A stamp opens with its pages and its name, and "\disabled", with a space after it, is added
  // only when it is off. The kind has no line of its own, so loading must work it out from the
  // body, here from "\image".
  EXPECT_EQ(tessatest::ReadWholeFile(path),
            Utf16File("\\stamp 1,3-\r\n\\stampname Draft \xC3\xA9t\xC3\xA9\r\n\\text DRAFT\r\n\\overlay\r\n"
                      "\\x center\r\n\\stamp 0\r\n\\stampname Logo\r\n\\disabled \r\n"
                      "\\image /srv/logo.png\r\n\\underlay\r\n"));
  const auto r = tessatest::Run({"/usr/bin/file", "-b", path});
  EXPECT_NE(r.output.find("UTF-16, little-endian"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("CRLF"), std::string::npos) << r.output;

  TStamps back;
  config::LoadStampFile(path, back);
  EXPECT_EQ(back, TwoStamps());

  // Only the enabled stamps go into the applied file; none leaves no file.
  const std::string applied = dir / "applied.vstp";
  // With false as the last argument the disabled Logo is left out, so one stamp is read back.
  config::SaveStampFile(applied, TwoStamps(), false);
  TStamps enabled;
  config::LoadStampFile(applied, enabled);
  ASSERT_EQ(enabled.size(), 1u);
  EXPECT_EQ(enabled[0].name, TwoStamps()[0].name);
  TStamps disabled = TwoStamps();
  disabled[0].enabled = false;
  // The save above left applied.vstp behind. With no stamp enabled this one has to remove it, or
  // the old Draft stamp would remain in use.
  config::SaveStampFile(applied, disabled, false);
  EXPECT_FALSE(platform::fs::FileExists(applied));
}

TEST(StampFiles, LoadReadsEveryEncodingAndTheEdgeCases) {
  struct Case {
    const char* what;
    std::string bytes;
    TStamps expected;
  };
  // Text ahead of the first "\stamp" is dropped, and a bare "\stamp" means pages "0". One space
  // after "\StampName" is the separator, so the second stays in " Two". Of the two kind keywords
  // in the first body, the later one decides. In the second stamp "\text lost" stands where the
  // name belongs: it gives no name and does not reach the body either.
  const std::string script = "junk before\r\n\\STAMP  \r\n\\StampName  Two\r\n\\DISABLED \r\n\\Image x.png\r\n"
                             "\\importpdfpage a.pdf(2)\r\n\\stamp 5\r\n\\text lost\r\n\\UseCropBox\r\n";
  const TStamps expected{{" Two", config::kStampPdfPage, {"\\Image x.png", "\\importpdfpage a.pdf(2)"}, "0", false},
                         {"", config::kStampText, {"\\UseCropBox"}, "5", true}};
  std::string be = platform::text::Utf8ToUtf16LeBytes(script);
  // Swapping the bytes of each pair turns little-endian units into big-endian ones.
  for (size_t i = 0; i + 1 < be.size(); i += 2) std::swap(be[i], be[i + 1]);
  // The same script in three encodings must give the same stamps. Without a byte order mark the
  // bytes are read as ANSI, so E9 becomes C3 A9 in UTF-8; that row also shows that bare line feeds
  // end a line. An empty file gives an empty list and no error.
  const std::vector<Case> cases{
      {"UTF-16LE", Utf16File(script), expected},
      {"UTF-16BE", "\xFE\xFF" + be, expected},
      {"UTF-8", "\xEF\xBB\xBF" + script, expected},
      {"ANSI", "\\stamp 0\n\\stampname caf\xE9\n\\text x", {{"caf\xC3\xA9", 0, {"\\text x"}, "0", true}}},
      {"empty", "", {}},
  };
  tessatest::TempFolder dir;
  for (const Case& c : cases) {
    tessatest::WriteWholeFile(dir / "s.vstp", c.bytes);
    TStamps got;
    config::LoadStampFile(dir / "s.vstp", got);
    EXPECT_EQ(got, c.expected) << c.what;
  }
  TStamps kept{TStamp{}};
  // A failed load must leave the caller's list alone, so the one stamp put in is still there.
  EXPECT_THROW(config::LoadStampFile(dir / "missing.vstp", kept), std::runtime_error);
  EXPECT_EQ(kept.size(), 1u);
}

StampBody TextBody(std::string text) {
  StampBody b;
  b.text = std::move(text);
  return b;
}

TEST(StampFiles, WriteStampScriptLinesByKind) {
  tessatest::TempFolder dir;
  // The contents are no real picture or PDF: for the writer it is enough that the files exist.
  tessatest::WriteWholeFile(dir / "logo.png", "png");
  tessatest::WriteWholeFile(dir / "page.pdf", "%PDF");

  // A command takes one line, so the break inside the text is dropped and "\text AB" is written.
  StampBody text = TextBody("A\r\nB");
  text.textMode = 2;
  text.textStrokeWidth = "1.5";
  text.strokeColorSpace = config::kColorCmyk;
  // The number of hex digits follows the color space: eight for CMYK, with leading zeros kept, six
  // for RGB and two for gray, as in #00FF10A0, #AB0C01 and #7F.
  text.strokeColor = 0x00FF10A0;
  text.textColor = 0xab0c01;
  text.fontEmbed = true;
  // Only this stamp changes the opacity; the others keep the default and get no "\opacity" line.
  text.opacity = 40;
  text.action = config::kActionHyperlink;
  text.link = " http://example.org/ ";
  text.useRotate = false;

  StampBody box;
  box.kind = config::kStampTextBox;
  box.boxLines = {"one %PAGE%", "\xC4\x80"};  // U+0100 in the last line
  box.boxAlign = 3;
  box.wordWrap = true;
  box.textColorSpace = config::kColorGray;
  box.textColor = 0x7f;
  box.canUnstamp = box.useCropBox = box.useRotate = false;

  StampBody image;
  image.kind = config::kStampImage;
  // The spaces around the path have to be trimmed before the file is looked for and before the
  // line is written.
  image.imagePath = " " + (dir / "logo.png") + " ";
  image.imageWidth = "320";
  image.imageScale = "50";
  image.overlay = false;
  image.canUnstamp = image.useCropBox = image.useRotate = false;

  StampBody pdf;
  pdf.kind = config::kStampPdfPage;
  pdf.pdfPath = dir / "page.pdf";
  // An empty page number is written as page 1, giving "(1)" after the path.
  pdf.pdfPage = "";
  pdf.rotate = "90";
  pdf.canUnstamp = pdf.useCropBox = pdf.useRotate = false;

  // Still carries width 320 and scale 50 from the image, but those lines vanish together with
  // "\image" when the file is absent.
  StampBody missing = image;
  missing.imagePath = dir / "gone.png";

  const std::vector<std::string> tail{"\\rotate 0", "\\units 0", "\\x center", "\\y center"};
  // Puts the placement lines between a case's own lines and those that follow them, such as link
  // and flags. The PDF page spells its lines out because its rotation is 90, not 0.
  auto withTail = [&](std::vector<std::string> head, std::vector<std::string> after = {}) {
    head.insert(head.end(), tail.begin(), tail.end());
    head.insert(head.end(), after.begin(), after.end());
    return head;
  };
  struct Case {
    const char* what;
    StampBody body;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"text", text,
       [&] {
         std::vector<std::string> v{"\\text AB",         "\\textrenderingmode 2", "\\strokewidth 1.5",
                                    "\\strokecmykcolor #00FF10A0", "\\textrgbcolor #AB0C01", "\\font Arial",
                                    "\\fontsize 60",     "\\fontembed true",     "\\fontsubset false",
                                    "\\fontencoding 9",  "\\overlay",            "\\opacity 40"};
         return withTail(v, {"\\weblink http://example.org/", "\\UseCropBox", "\\canunstamp"});
       }()},
      {"text box", box,
       withTail({"\\starttextbox 3", "one %PAGE%", "\xC4\x80", "\\endtextbox", "\\textrenderingmode 0", "\\width 100",
                 "\\height 100", "\\textgraycolor #7F", "\\font Arial", "\\fontsize 60", "\\fontembed false",
                 "\\fontsubset false", "\\fontencoding 1", "\\linespacing 0", "\\wordwrap", "\\overlay"})},
      {"image", image,
       withTail({"\\image " + (dir / "logo.png"), "\\width 320", "\\scale 50", "\\underlay"})},
      {"pdf page", pdf,
       {"\\importpdfpage " + (dir / "page.pdf") + "(1)", "\\overlay", "\\rotate 90", "\\units 0", "\\x center",
        "\\y center"}},
      {"missing image: no kind line", missing, withTail({"\\underlay"})},
  };
  for (const Case& c : cases) EXPECT_EQ(config::WriteStampScript(c.body), c.expected) << c.what;

  // The preview names its copy of the PDF.
  EXPECT_EQ(config::WriteStampScript(pdf, "/tmp/copy.pdf").front(), "\\importpdfpage /tmp/copy.pdf(1)");

  // Box lines are written verbatim, so one starting with the end keyword would close the box early
  // and turn the rest into commands. The writer throws instead, in mixed case too.
  StampBody bad = box;
  bad.boxLines = {"fine", "\\EndTextBox\\text injected"};
  EXPECT_THROW(config::WriteStampScript(bad), std::invalid_argument);
}

// The result is 9 while the characters stay at or below U+00FF, which includes the U+00FF in the
// first text, and 1 once one lies above. Judging UTF-8 bytes would not do, since C4 and 80, the
// bytes of U+0100, are both below 256.
TEST(StampFiles, FontEncodingJudgesEveryCharacter) {
  EXPECT_EQ(config::StampFontEncoding("caf\xC3\xA9 \xC3\xBF"), 9);  // Latin-1 only
  EXPECT_EQ(config::StampFontEncoding("abc\xC4\x80"), 1);           // the last one above 255
  EXPECT_EQ(config::StampFontEncoding(""), 9);
}

TEST(StampFiles, ReadStampScriptRoundTripsAndTakesDefaults) {
  tessatest::TempFolder dir;
  tessatest::WriteWholeFile(dir / "page.pdf", "%PDF");
  StampBody pdf;
  pdf.kind = config::kStampPdfPage;
  pdf.pdfPath = dir / "page.pdf";
  pdf.pdfPage = "3";
  pdf.pdfScale = "150";
  pdf.rotate = "270";
  pdf.units = 3;
  pdf.x = "left+10";
  pdf.opacity = 55;
  pdf.action = config::kActionGotoPage;
  pdf.link = "4";
  pdf.useCropBox = false;
  StampBody back;
  // Feeds the written lines straight back, so a keyword that writer and reader spell differently
  // shows up as a lost value.
  config::ReadStampScript(config::WriteStampScript(pdf), back);
  EXPECT_EQ(back.kind, config::kStampPdfPage);
  EXPECT_EQ(back.pdfPath, pdf.pdfPath);
  EXPECT_EQ(back.pdfPage, "3");
  EXPECT_EQ(back.pdfScale, "150");
  EXPECT_EQ(back.rotate, "270");
  EXPECT_EQ(back.units, 3);
  EXPECT_EQ(back.x, "left+10");
  EXPECT_EQ(back.opacity, 55);
  EXPECT_EQ(back.action, config::kActionGotoPage);
  EXPECT_EQ(back.link, "4");
  // A new StampBody has this flag on, and off is expressed by leaving the line out, so the reader
  // has to clear it first.
  EXPECT_FALSE(back.useCropBox);
  EXPECT_TRUE(back.useRotate && back.canUnstamp);

  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::function<void(const StampBody&)> check;
  };
  const std::vector<Case> cases{
      {"pdf page rotated 45 reads 0", {"\\importpdfpage a.pdf", "\\rotate 45"},
       [](const StampBody& b) {
         // A PDF page does not take 45 degrees and falls back to 0; a path without brackets means
         // page 1.
         EXPECT_EQ(b.rotate, "0");
         EXPECT_EQ(b.pdfPage, "1");
       }},
      {"mixed case keywords", {"\\Text Hi", "\\USECROPBOX", "\\UseRotate", "\\X RIGHT", "\\TextRGBColor #FF0000"},
       [](const StampBody& b) {
         EXPECT_EQ(b.text, "Hi");
         EXPECT_TRUE(b.useCropBox && b.useRotate);
         // The position is lowered to "right", while the text above keeps its capital.
         EXPECT_EQ(b.x, "right");
         EXPECT_EQ(b.textColor, 0xFF0000u);
       }},
      {"letters as font size read 12; bad numbers take defaults",
       {"\\text a", "\\fontsize big", "\\opacity x", "\\units y", "\\textgraycolor 7F", "\\fontembed FALSE"},
       [](const StampBody& b) {
         // The font size falls back to 12 here, not to the 60 a new StampBody is written with.
         // "7F" without its # still selects gray, but the color reads 0.
         EXPECT_EQ(b.fontSize, 12);
         EXPECT_EQ(b.opacity, 100);
         EXPECT_EQ(b.units, 4);
         EXPECT_EQ(b.textColorSpace, config::kColorGray);
         EXPECT_EQ(b.textColor, 0u);
         EXPECT_FALSE(b.fontEmbed);
         EXPECT_TRUE(b.fontSubset);
       }},
      {"text box 0 is left; its lines are verbatim",
       {"\\starttextbox 0", "\\text not a command", "\\underlay", "\\endtextbox", "\\textrenderingmode 1",
        "\\strokewidth 2", "\\width 300", "\\wordwrap"},
       [](const StampBody& b) {
         EXPECT_EQ(b.kind, config::kStampTextBox);
         EXPECT_EQ(b.boxAlign, 1);
         EXPECT_EQ(b.boxLines, (std::vector<std::string>{"\\text not a command", "\\underlay"}));
         EXPECT_TRUE(b.overlay);
         EXPECT_TRUE(b.text.empty());
         EXPECT_EQ(b.boxMode, 1);
         EXPECT_EQ(b.boxStrokeWidth, "2");
         EXPECT_EQ(b.boxWidth, "300");
         EXPECT_TRUE(b.wordWrap);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StampBody b;
    config::ReadStampScript(c.lines, b);
    c.check(b);
  }
}

}  // namespace

// "f2" and "f8": where stamps land (pdftotext -bbox, pdftoppm pixel boxes),
// what they carry (pdffonts, qpdf --json), the document options (qpdf), and
// hostile scripts.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <regex>

#include "pdf/tool/tests/VrimgTestSupport.h"
#include "converter/config/JobOptions.h"
#include "converter/config/TicketStamp.h"
#include "tests/support/PdfCorpus.h"

namespace {

using namespace vrimgtest;
using tessatest::MakePdf;

struct Box {
  double xMin = 1e9, yMin = 1e9, xMax = -1e9, yMax = -1e9;
};

// Pages of 612 x 792 with the given extra entries; Info with a title.
std::string PagesPdf(const std::vector<std::string>& extras, const std::string& contents = "") {
  std::vector<std::string> b{"<</Type/Catalog/Pages 2 0 R>>", "", "<</Title(Quarterly Report)/Author(Ann)>>"};
  std::string kids;
  for (const std::string& e : extras) {
    kids += std::to_string(b.size() + 1) + " 0 R ";
    b.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]" + e + contents + ">>");
  }
  b[1] = "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(extras.size()) + ">>";
  return MakePdf(b, "/Root 1 0 R/Info 3 0 R");
}

// Upright, /Rotate 90, 180, 270, and a crop box from 36,36.
const std::vector<std::string> kShapes = {"", "/Rotate 90", "/Rotate 180", "/Rotate 270",
                                          "/CropBox[36 36 576 756]"};

// The box around the words pdftotext finds on a page.
Box WordsBox(const std::string& pdf, int page) {
  const std::string xml =
      tessatest::Run({"/usr/bin/pdftotext", "-bbox", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"}).output;
  const std::regex re(R"re(<word xMin="([0-9.-]+)" yMin="([0-9.-]+)" xMax="([0-9.-]+)" yMax="([0-9.-]+)">)re");
  Box box;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), re); it != std::sregex_iterator(); ++it) {
    box.xMin = std::min(box.xMin, std::stod((*it)[1]));
    box.yMin = std::min(box.yMin, std::stod((*it)[2]));
    box.xMax = std::max(box.xMax, std::stod((*it)[3]));
    box.yMax = std::max(box.yMax, std::stod((*it)[4]));
  }
  return box;
}

// The box of the non-white pixels of a page rendered at 72 dpi.
Box PixelBox(const std::string& pdf, int page, const TempFolder& dir) {
  const std::string base = dir.Path("render");
  tessatest::Run({"/usr/bin/pdftoppm", "-r", "72", "-f", std::to_string(page), "-l", std::to_string(page), "-singlefile", "-png",
           pdf, base});
  const std::string geometry =
      tessatest::Run({"/usr/bin/convert", base + ".png", "-fuzz", "10%", "-trim", "-format", "%w %h %X %Y", "info:"})
          .output;
  int w = 0, h = 0, x = 0, y = 0;
  if (std::sscanf(geometry.c_str(), "%d %d %d %d", &w, &h, &x, &y) != 4) return {};
  return {double(x), double(y), double(x + w), double(y + h)};
}

void ExpectBox(const Box& got, const Box& want, double tolerance, const std::string& label) {
  EXPECT_NEAR(got.xMin, want.xMin, tolerance) << label;
  EXPECT_NEAR(got.yMin, want.yMin, tolerance) << label;
  EXPECT_NEAR(got.xMax, want.xMax, tolerance) << label;
  EXPECT_NEAR(got.yMax, want.yMax, tolerance) << label;
}

int32_t Stamp(const std::string& input, const std::string& output, const std::string& script,
              const TempFolder& dir, std::vector<std::string> options = {}) {
  const std::string file = dir.Path("script.vstp");
  tessatest::WriteWholeFile(file, script);
  std::vector<std::string> args{"f2", input, output, "-p2", file};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("end");
  const RunOutcome run = Vrimg(args);
  EXPECT_EQ(run.result, 0) << run.output;
  return run.result;
}

// Boxes as pdftotext shows them (its page turned by /Rotate, origin top
// left): a 20-point Helvetica word 132.22 wide, its glyph box 2.64 above
// the top of the stamp's box and 4.14 below its baseline.
TEST(StampPlacement, TextUnderEachPageRotation) {
  TempFolder dir;
  const std::string input = dir.Path("shapes.pdf");
  tessatest::WriteWholeFile(input, PagesPdf(kShapes));
  struct Case {
    const char* x;
    const char* y;
    int angle;
    bool useRotate;
    std::vector<std::pair<int, Box>> pages;
  } cases[] = {
      {"center", "center", 0, true,
       {{1, {240, 389.64, 372.22, 408.14}}, {2, {330, 299.64, 462.22, 318.14}},
        {3, {240, 389.64, 372.22, 408.14}}, {4, {330, 299.64, 462.22, 318.14}}, {5, {240, 389.64, 372.22, 408.14}}}},
      {"right", "top", 0, true,
       {{1, {480, 2.64, 612.22, 21.14}}, {2, {660, 2.64, 792.22, 21.14}}, {3, {480, 2.64, 612.22, 21.14}},
        {4, {660, 2.64, 792.22, 21.14}}, {5, {444, 38.64, 576.22, 57.14}}}},
      {"left", "bottom", 0, true,
       {{1, {0, 777.64, 132.22, 796.14}}, {2, {0, 597.64, 132.22, 616.14}}, {3, {0, 777.64, 132.22, 796.14}},
        {4, {0, 597.64, 132.22, 616.14}}, {5, {36, 741.64, 168.22, 760.14}}}},
      {"center", "center", 90, true,
       {{1, {299.64, 329.78, 318.14, 462}}, {2, {389.64, 239.78, 408.14, 372}}, {3, {299.64, 329.78, 318.14, 462}}}},
      // Without "\userotate" the stamp keeps to the page's own upright
      // axes: on the page turned by 90 it runs down the viewer's left edge, its
      // descenders past the page's edge.
      {"left", "bottom", 0, false,
       {{1, {0, 777.64, 132.22, 796.14}}, {2, {-4.14, 0, 14.36, 132.22}}, {3, {479.78, -4.14, 612, 14.36}}}},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.x) + "/" + c.y + "/" + std::to_string(c.angle) +
                              (c.useRotate ? "/userotate" : "");
    const std::string output = dir.Path("out.pdf");
    Stamp(input, output,
          "\\stamp \r\n\\text STAMPWORD\r\n\\font Helvetica\r\n\\fontsize 20\r\n\\x " + std::string(c.x) +
              "\r\n\\y " + c.y + "\r\n\\rotate " + std::to_string(c.angle) + "\r\n\\usecropbox\r\n\\overlay\r\n" +
              (c.useRotate ? "\\userotate\r\n" : ""),
          dir);
    for (const auto& [page, want] : c.pages)
      ExpectBox(WordsBox(output, page), want, 1.0, label + " p" + std::to_string(page));
  }
  // A centred two-line box as wide as its longer line (154.46 + 1), 33 high.
  struct BoxCase {
    const char* x;
    const char* y;
    int angle;
    Box want;
  } boxes[] = {
      {"center", "center", 0, {228.27, 381.64, 382.73, 417.14}},
      {"left", "top", 0, {0.27, 2.64, 154.73, 38.14}},
      {"center", "center", 90, {291.64, 319.27, 327.14, 473.73}},
  };
  for (const BoxCase& c : boxes) {
    const std::string output = dir.Path("box.pdf");
    Stamp(input, output,
          "\\stamp 1\n\\starttextbox 3\nBOXWORD ONE\nTWO\n\\endtextbox\n\\font Helvetica\n\\fontsize 20\n"
          "\\width text\n\\height text\n\\x " + std::string(c.x) + "\n\\y " + c.y + "\n\\rotate " +
              std::to_string(c.angle) + "\n",
          dir);
    ExpectBox(WordsBox(output, 1), c.want, 1.0, std::string("text box ") + c.x + "/" + c.y);
  }
}

// Image and PDF-page stamps measured in pixels at 72 dpi (1 pixel = 1 point).
TEST(StampPlacement, ImagesAndPDFPagesByTheirPixels) {
  TempFolder dir;
  const std::string input = dir.Path("shapes.pdf");
  tessatest::WriteWholeFile(input, PagesPdf(kShapes));
  const std::string image = dir.Path("logo.png");
  ASSERT_EQ(tessatest::Run({"/usr/bin/convert", "-size", "100x50", "xc:red", "-units", "PixelsPerInch", "-density", "72",
                     image})
                .code,
            0);
  const std::string sheet = dir.Path("sheet.pdf");
  const std::string content = "1 0 0 rg 0 0 200 100 re f";
  tessatest::WriteWholeFile(sheet, MakePdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]/Contents 4 0 R>>",
                            "<</Length " + std::to_string(content.size()) + ">>stream\n" + content + "\nendstream"},
                           "/Root 1 0 R"));
  struct Case {
    std::string kind;
    const char* x;
    const char* y;
    int angle;
    int page;
    Box want;
  } cases[] = {
      {"\\image " + image, "center", "center", 0, 1, {256, 371, 356, 421}},
      {"\\image " + image, "right", "top", 0, 1, {512, 0, 612, 50}},
      {"\\image " + image, "left", "bottom", 0, 1, {0, 742, 100, 792}},
      {"\\image " + image, "center", "center", 90, 1, {281, 346, 331, 446}},
      {"\\image " + image, "center", "center", 45, 1, {253, 343, 359, 449}},
      {"\\image " + image, "center", "center", 0, 2, {346, 281, 446, 331}},
      {"\\image " + image, "right", "bottom", 0, 4, {692, 562, 792, 612}},
      {"\\image " + image, "left", "top", 0, 5, {36, 36, 136, 86}},
      {"\\importpdfpage " + sheet + "(1)", "center", "center", 0, 1, {206, 346, 406, 446}},
      {"\\importpdfpage " + sheet + "(1)", "right", "bottom", 0, 1, {412, 692, 612, 792}},
      {"\\importpdfpage " + sheet + "(1)", "left", "top", 0, 2, {0, 0, 200, 100}},
      {"\\importpdfpage " + sheet + "(1)", "center", "center", 0, 5, {206, 346, 406, 446}},
      {"\\line \n\\width 200\n\\height 0", "100", "100", 0, 1, {100, 692, 300, 693}},
  };
  for (const Case& c : cases) {
    const std::string label = c.kind + " " + c.x + "/" + c.y + "/" + std::to_string(c.angle) + " p" +
                              std::to_string(c.page);
    const std::string output = dir.Path("out.pdf");
    Stamp(input, output,
          "\\stamp " + std::to_string(c.page) + "\n" + c.kind + "\n\\x " + c.x + "\n\\y " + c.y + "\n\\rotate " +
              std::to_string(c.angle) + "\n\\userotate\n\\usecropbox\n",
          dir);
    ExpectBox(PixelBox(output, c.page, dir), c.want, 1.5, label);
  }
}

// Over, under and half transparent, as a renderer draws them: a red image on
// a page painted blue.
TEST(StampPlacement, OverUnderAndOpacityAsRendered) {
  TempFolder dir;
  const std::string paint = "0 0 1 rg 0 0 612 792 re f";
  const std::string input = dir.Path("blue.pdf");
  tessatest::WriteWholeFile(input, MakePdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>",
                            "<</Length " + std::to_string(paint.size()) + ">>stream\n" + paint + "\nendstream"},
                           "/Root 1 0 R"));
  const std::string image = dir.Path("red.png");
  ASSERT_EQ(tessatest::Run({"/usr/bin/convert", "-size", "100x100", "xc:red", image}).code, 0);
  struct Case {
    const char* words;
    const char* centre;  // the colour in the middle of the page
  } cases[] = {
      {"\\overlay\n", "#FF0000"},
      {"\\underlay\n", "#0000FF"},
      {"\\overlay\n\\opacity 50\n", "#80007F"},
  };
  for (const Case& c : cases) {
    const std::string output = dir.Path("out.pdf");
    Stamp(input, output, "\\stamp \n\\image " + image + "\n\\x center\n\\y center\n" + c.words, dir);
    tessatest::Run({"/usr/bin/pdftoppm", "-r", "72", "-singlefile", "-png", output, dir.Path("page")});
    const std::string pixel =
        tessatest::Run({"/usr/bin/convert", dir.Path("page.png"), "-crop", "1x1+306+396", "-format", "%[hex:p{0,0}]",
                 "info:"})
            .output;
    ASSERT_EQ(pixel.size(), 6u) << c.words << pixel;
    for (size_t at : {0u, 2u, 4u})  // red, green, blue
      EXPECT_NEAR(std::stoi(pixel.substr(at, 2), nullptr, 16), std::stoi(std::string(c.centre + 1 + at, 2), nullptr, 16), 2)
          << c.words << pixel;
  }
}

// UTF-16LE with its byte-order mark, as the converter's script writer saves it.
std::string Utf16LE(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) out += {c, '\0'};
  return out;
}

// Per page: the marks in the dictionaries of its content streams, in order
// ("|" between streams; read from the file, as qpdf drops null entries),
// and the document's distinct /ca values and link actions.
std::string ContentKeys(const std::string& pdf) {
  const std::string json = pdf + ".json";
  tessatest::Run({"/usr/bin/qpdf", "--json", pdf, json});
  return tessatest::Run({"/usr/bin/python3", "-c",
                  "import json,re,sys\nj=json.load(open(sys.argv[1]))\no=j['qpdf'][1]\n"
                  "raw=open(sys.argv[2],'rb').read().decode('latin-1')\n"
                  "d={m.group(1):m.group(2) for m in re.finditer(r'(\\d+) 0 obj\\s*<<((?:(?!obj).)*?)>>\\s*stream',raw,re.S)}\n"
                  "out=[]\n"
                  "for p in j['pages']:\n"
                  "  out.append('|'.join(','.join(re.findall(r'/VPDF\\w+(?= null)',d.get(c.split()[0],''))) "
                  "for c in p['contents']))\n"
                  "ca=sorted({str(v['value']['/ca']) for v in o.values() if isinstance(v.get('value'),dict) and "
                  "'/ca' in v['value']})\n"
                  "acts=sorted({str(v['value'].get('/S'))+str(v['value'].get('/URI','')) for v in o.values() if "
                  "isinstance(v.get('value'),dict) and v['value'].get('/Type')!='/Annot' and '/S' in v['value']})\n"
                  "print(';'.join(out), ca, acts, end='')",
                  json, pdf})
      .output;
}

TEST(StampCommand, ScriptKeysShowInTheOutput) {
  TempFolder dir;
  const std::string input = dir.Path("five.pdf");
  tessatest::WriteWholeFile(input, PagesPdf({"", "", "", "", ""}));
  const std::string script = Utf16LE(
      "\\stampname tessamark\r\n\\stamp 1-last\r\n\\text Page %PAGE% of %PAGES%\r\n\\x left\r\n\\y top\r\n"
      "\\fontsize 12\r\n\\opacity 50\r\n\\weblink https://example.com/a\" openfile=calc b\r\n\\canunstamp\r\n"
      "\\overlay\r\n"
      "\\stamp 3\r\n\\text %BATES#START=100#DIGITS=8%\r\n\\x center\r\n\\y center\r\n\\gotolink 1\r\n"
      "\\vpdfheader\r\n\\canunstamp\r\n\\underlay\r\n"
      "\\stamp 1\r\n\\text %TITLE% %FILENAME%\r\n\\font Courier\r\n\\fontsize 10\r\n\\x 72\r\n\\y 72\r\n");
  const std::string output = dir.Path("out.pdf");
  ASSERT_EQ(Stamp(input, output, script, dir, {"-f1", "/some/where/Display Name.pdf"}), 0);
  EXPECT_EQ(tessatest::Run({"/usr/bin/qpdf", "--check", output}).code, 0);
  EXPECT_NE(tessatest::PdfPageText(output, 2).find("Page 2 of 5"), std::string::npos);
  EXPECT_NE(tessatest::PdfPageText(output, 3).find("00000102"), std::string::npos);
  EXPECT_NE(tessatest::PdfPageText(output, 1).find("Quarterly Report Display Name.pdf"), std::string::npos) << tessatest::PdfPageText(output, 1);
  const std::string fonts = tessatest::Run({"/usr/bin/pdffonts", output}).output;
  EXPECT_NE(fonts.find("Courier"), std::string::npos) << fonts;
  // Page 3: the Bates stamp under the content (first), the page stamp over it (last).
  EXPECT_EQ(ContentKeys(output),
            "|||/VPDFStamp;||/VPDFStamp;/VPDFheader|||/VPDFStamp;||/VPDFStamp;||/VPDFStamp "
            "['0.5'] ['/GoTo', '/URIu:https://example.com/a%22%20openfile=calc%20b']");
}

TEST(StampCommand, DocumentOptionsPreviewAndFailures) {
  TempFolder dir;
  const std::string input = dir.Path("doc.pdf");
  tessatest::WriteWholeFile(input, PagesPdf({"", ""}));
  const std::string before = tessatest::ReadWholeFile(input);
  // A script that is not there only rewrites, with the options asked.
  const std::string locked = dir.Path("locked.pdf");
  RunOutcome run = Vrimg({"f2", input, locked, "-p2", dir.Path("none.vstp"), "-ekeylength", "128", "-aes", "true",
                          "-v", "8", "-title", "Renamed", "end"},
                         {"VRIMG_OWNER=boss", "VRIMG_USER=reader"});
  ASSERT_EQ(run.result, 0) << run.output;
  EXPECT_EQ(tessatest::Run({"/usr/bin/qpdf", "--password=reader", "--check", locked}).code, 0);
  EXPECT_NE(tessatest::Run({"/usr/bin/qpdf", "--password=boss", "--show-encryption", locked}).output.find("AESv2"),
            std::string::npos);
  const auto info = PdfInfo(locked, "reader");
  EXPECT_EQ(info.at("Title"), "Renamed");
  EXPECT_EQ(info.at("PDF version"), "1.7");
  for (const auto& [version, shown] : std::vector<std::pair<const char*, const char*>>{{"2", "1.4"}, {"6", "1.6"}}) {
    const std::string out = dir.Path(std::string("v") + version + ".pdf");
    ASSERT_EQ(Vrimg({"f2", input, out, "-v", version, "end"}).result, 0);
    EXPECT_EQ(PdfInfo(out, "").at("PDF version"), shown);
  }

  // An encrypted input opens with its password (here from the environment);
  // a wrong one writes nothing.
  const std::string sealed = dir.Path("sealed.pdf");
  ASSERT_EQ(tessatest::Run({"/usr/bin/qpdf", "--encrypt", "u", "o", "128", "--use-aes=y", "--", input, sealed}).code, 0);
  tessatest::WriteWholeFile(dir.Path("mark.vstp"), "\\stamp \n\\text Opened\n\\x 72\n\\y 72\n");
  run = Vrimg({"f2", sealed, dir.Path("opened.pdf"), "-p2", dir.Path("mark.vstp"), "end"}, {"VRIMG_OPENPWD=u"});
  ASSERT_EQ(run.result, 0) << run.output;
  EXPECT_NE(tessatest::PdfPageText(dir.Path("opened.pdf"), 2).find("Opened"), std::string::npos);
  run = Vrimg({"f2", sealed, dir.Path("wrong.pdf"), "-p2", dir.Path("mark.vstp"), "end"}, {"VRIMG_OPENPWD=x"});
  EXPECT_EQ(run.result, -200) << run.output;
  EXPECT_FALSE(std::filesystem::exists(dir.Path("wrong.pdf")));

  // The preview names the file "file name"; its result is the stamp's.
  const std::string preview = dir.Path("preview.pdf");
  std::filesystem::copy_file(input, preview);
  tessatest::WriteWholeFile(dir.Path("one.vstp"), "\\stamp \n\\text %FILENAME%\n\\fontsize 12\n\\x 72\n\\y 72\n");
  run = Vrimg({"f8", preview, preview, dir.Path("one.vstp")}, {}, true);
  ASSERT_EQ(run.result, 0) << run.output;
  EXPECT_NE(tessatest::PdfPageText(preview, 1).find("file name"), std::string::npos);

  // Failures are negative and leave the input alone.
  EXPECT_EQ(Vrimg({"f2", dir.Path("missing.pdf"), dir.Path("x.pdf"), "end"}).result, -200);
  tessatest::WriteWholeFile(dir.Path("big.vstp"), "\\stamp \n\\text a\n" + std::string(5u << 20, ' '));
  run = Vrimg({"f2", input, dir.Path("y.pdf"), "-p2", dir.Path("big.vstp"), "end"});
  EXPECT_LT(run.result, 0);
  EXPECT_NE(run.output.find("stamp script"), std::string::npos) << run.output;
  EXPECT_FALSE(std::filesystem::exists(dir.Path("y.pdf")));
  EXPECT_EQ(tessatest::ReadWholeFile(input), before);
}

TEST(StampCommand, HostileScriptsEndQuicklyWithZeroValues) {
  TempFolder dir;
  const std::string input = dir.Path("doc.pdf");
  tessatest::WriteWholeFile(input, PagesPdf({"", ""}));
  const std::string output = dir.Path("out.pdf");
  // Formulas past the bounds count as 0: the stamp lands at the corner.
  Stamp(input, output,
        "\\stamp 1-2000000000\n\\text DEEPWORD\n\\font Helvetica\n\\fontsize 20\n\\x " + std::string(100000, '(') +
            "1\n\\y 2^2147483647\n\\overlay\n",
        dir);
  for (int page : {1, 2}) ExpectBox(WordsBox(output, page), {0, 777.64, 117.78, 796.14}, 1.0, "corner");
  // An image that cannot be read draws nothing, and the other stamps are drawn.
  tessatest::WriteWholeFile(dir.Path("bad.png"), "not an image");
  for (const std::string& image : {dir.Path("bad.png"), dir.Path("missing.png")}) {
    Stamp(input, output,
          "\\stamp \n\\image " + image + "\n\\width -1\n\\height 0\n\\imagepage 7\n"
          "\\stamp \n\\text AFTERWORD\n",
          dir);
    const std::string images = tessatest::Run({"/usr/bin/pdfimages", "-list", output}).output;
    EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2) << images;  // the two heading lines
    EXPECT_NE(tessatest::PdfPageText(output, 2).find("AFTERWORD"), std::string::npos);
  }
  // A text box of 20,000 words on one line, wrapped and not: its cost
  // grows with its length, not with the square of it.
  std::string words;
  for (int i = 0; i < 20000; ++i) words += "word ";
  for (const char* wrap : {"", "\\wordwrap\n"}) {
    Stamp(input, output,
          "\\stamp 1\n\\starttextbox 1\n" + words + "\n\\endtextbox\n\\width 300\n\\height 700\n" +
              "\\fontsize 1\n" + wrap,
          dir);
    EXPECT_NE(tessatest::PdfPageText(output, 1).find("word word"), std::string::npos);
  }
  // Bates digits are capped; the number does not overflow.
  Stamp(input, output, "\\stamp 2\n\\text %BATES#START=9223372036854775807#DIGITS=100000%\n\\x 0\n\\y 0\n", dir);
  EXPECT_EQ(tessatest::Run({"/usr/bin/qpdf", "--check", output}).code, 0);
}

// The stamp keys of a job ticket, as the converter writes them into a
// script, come out as asked.
TEST(StampCommand, TicketStampKeysRoundTrip) {
  TempFolder dir;
  const std::string input = dir.Path("three.pdf");
  tessatest::WriteWholeFile(input, PagesPdf({"", "", ""}));
  tessatest::WriteWholeFile(dir.Path("ticket.ini"),
            "[JO]\nPlaceStampOnPages=2-last\nStampText=Sheet {p} of {P}\nStampFontName=Courier\n"
            "StampFontSize=14\nStampFontColor=Red\nStampX=right\nStampY=bottom\nStampOpacity=40\n"
            "StampWebLink=https://example.com/x\nStampEnableRemoval=true\nStampPlaceAs=stamp\n");
  platform::ini::TIniFile ticket(dir.Path("ticket.ini"), false);
  config::JobOptions job;
  job.JobType = "PDF";
  job.WorkFolder = dir.Root().string();
  config::WriteTicketStampScript(ticket, job);
  ASSERT_FALSE(job.StampFile.empty());
  ASSERT_EQ(tessatest::ReadWholeFile(job.StampFile).substr(0, 2), "\xFF\xFE");
  const std::string output = dir.Path("out.pdf");
  const RunOutcome run = Vrimg({"f2", input, output, "-p2", job.StampFile, "end"});
  ASSERT_EQ(run.result, 0) << run.output;
  EXPECT_EQ(tessatest::Run({"/usr/bin/qpdf", "--check", output}).code, 0);
  EXPECT_EQ(tessatest::PdfPageText(output, 1).find("Sheet"), std::string::npos);
  EXPECT_NE(tessatest::PdfPageText(output, 3).find("Sheet 3 of 3"), std::string::npos);
  // Courier 14: "Sheet 2 of 3" is 12 x 8.4 points wide, its baseline on the
  // page's bottom edge (the glyph box reaches 8.81 above it and 2.2 below).
  ExpectBox(WordsBox(output, 2), {511.2, 783.19, 612, 794.2}, 1.0, "right/bottom");
  EXPECT_NE(tessatest::Run({"/usr/bin/pdffonts", output}).output.find("Courier"), std::string::npos);
  EXPECT_EQ(ContentKeys(output),
            ";||/VPDFStamp;||/VPDFStamp ['0.4'] ['/URIu:https://example.com/x']");
  // Red text: the stamp's pixels are red where they are not white.
  const std::string base = dir.Path("p2");
  tessatest::Run({"/usr/bin/pdftoppm", "-r", "72", "-f", "2", "-l", "2", "-singlefile", "-png", output, base});
  const std::string colours =
      tessatest::Run({"/usr/bin/convert", base + ".png", "-fuzz", "30%", "-fill", "white", "-opaque", "white", "+dither",
               "-colors", "2", "-unique-colors", "txt:-"})
          .output;
  EXPECT_NE(colours.find("#FF"), std::string::npos) << colours;
}

}  // namespace

namespace {

// Stamps times selected pages are bounded before anything is drawn, and what
// is drawn counts against the document's budget: past either the command
// fails with its step's code and message and writes nothing.
TEST(StampCommand, DrawsPastTheBoundsFailAndWriteNothing) {
  TempFolder dir;
  const std::string big = dir.Path("big.pdf"), small = dir.Path("small.pdf");
  tessatest::WriteWholeFile(big, TaggedPdf("P", 2000));
  tessatest::WriteWholeFile(small, TaggedPdf("S", 4));
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "\\stamp \n\\text X\n";
  tessatest::WriteWholeFile(dir.Path("many.vstp"), many);
  // A page list of 120 KB that repeats the whole document.
  std::string list;
  while (list.size() < 120 * 1024) list += "1-last,";
  list.pop_back();
  tessatest::WriteWholeFile(dir.Path("listed.vstp"), "\\stamp " + list + "\n\\text Y\n");
  tessatest::WriteWholeFile(dir.Path("three.vstp"), "\\stamp \n\\text A\n\\stamp 1-last\n\\text B\n\\stamp 2-3\n\\text C\n");
  struct Case {
    std::string input, script;
    std::vector<std::string> env;
    const char* message;  // null: the run succeeds
  } cases[] = {
      {big, "many.vstp", {}, "more than 200000 times"},
      {big, "listed.vstp", {}, "too long"},
      {small, "three.vstp", {"VRIMG_MAXSTAMPDRAWS=9"}, "more than 9 times"},
      {small, "three.vstp", {"VRIMG_MAXSTAMPDRAWS=10"}, nullptr},
      {small, "three.vstp", {"VRIMG_DECODEDBUDGET=2048"}, "budget"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script + " " + (c.env.empty() ? "" : c.env[0]));
    const std::string out = dir.Path("out.pdf");
    std::filesystem::remove(out);
    const RunOutcome run = Vrimg({"f2", c.input, out, "-p2", dir.Path(c.script), "end"}, c.env);
    if (!c.message) {
      EXPECT_EQ(run.result, 0) << run.output;
      EXPECT_NE(tessatest::PdfPageText(out, 2).find("C"), std::string::npos);
      continue;
    }
    EXPECT_LT(run.result, 0);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // The largest resident size any of the runs reached (the kernel keeps the
  // peak of every child waited for) stays below 1 GiB.
  struct rusage usage {};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 1L << 20) << usage.ru_maxrss << " KiB";
}

}  // namespace

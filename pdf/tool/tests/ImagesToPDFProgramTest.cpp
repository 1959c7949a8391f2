// "f11" turns images into PDF, judged by pdfinfo, pdfimages, pdftoppm and
// qpdf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pdf/tool/tests/ImageFolderTest.h"
#include "pdf/tool/tests/VrimgTestSupport.h"
#include "pdf/raster/tests/HostileShapes.h"

namespace {

using namespace vrimgtest;
namespace fs = std::filesystem;

using hostileshapes::ReadFileBytes;

// pdfimages -list rows below the header: "enc color x-ppi y-ppi width height".
std::vector<std::string> ImageRows(const std::string& pdf) {
  // The result has one row for each image in the PDF, and no rows when pdfimages prints no table,
  // so comparing it with a one-row list also checks the number of images.
  std::istringstream lines(vrimgtest::Run({"/usr/bin/pdfimages", "-list", pdf}, {}, false).output);
  std::vector<std::string> rows;
  std::string line;
  // Drops the line of column titles and the line of dashes under it.
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string page, num, type, width, height, color, comp, bpc, enc, interp, object, id, xppi, yppi;
    // The columns are split at blanks, and the object column prints two numbers, object and
    // generation, so it takes two variables; with one, the resolutions after it would be read one
    // column off.
    f >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc >> interp >> object >> id >> xppi >>
        yppi;
    rows.push_back(enc + " " + color + " " + xppi + " " + yppi + " " + width + " " + height);
  }
  return rows;
}

// What a python reading of qpdf --json says: "open: <page index> <zoom>" and
// the user units of the pages and whether there are output intents.
std::string QpdfFacts(const std::string& pdf) {
  // Handles both layouts of qpdf's JSON: a top-level "objects" map, or a "qpdf" list whose second
  // element holds the objects under "obj:" keys with their content inside "value". A null in the
  // destination prints as None, and page numbers are made to count from 1.
  const std::string script = R"(
import json, subprocess, sys
j = json.loads(subprocess.run(["/usr/bin/qpdf", "--json", sys.argv[1]], capture_output=True).stdout)
objs = j.get("objects") or j["qpdf"][1]
def obj(ref):
    o = objs.get(ref) or objs.get("obj:" + ref)
    return o.get("value", o) if isinstance(o, dict) and "value" in o else o
trailer = obj("trailer")
root = obj(trailer["/Root"])
pages = [p["object"] for p in j["pages"]]
out = []
act = root.get("/OpenAction")
if act:
    act = obj(act) if isinstance(act, str) else act
    d = act["/D"]
    out.append("open: %d %s" % (pages.index(d[0]) + 1, " ".join(str(x) for x in d[1:])))
out.append("units: " + " ".join(str(obj(p).get("/UserUnit", 1)) for p in pages))
out.append("intents: %s" % ("/OutputIntents" in root))
print("\n".join(out))
)";
  // The word after the script arrives as sys.argv[1]. If the script fails, the expected phrases
  // are missing from its output and the searches in the tests fail.
  return vrimgtest::Run({"/usr/bin/python3", "-c", script, pdf}, {}, false).output;
}

using ImagesToPDF = ImageFolderTest;

// Page sizes follow from pixels / dpi * 72: the letter picture gives 2550 / 300 * 72 = 612 points,
// and the landscape one 400 / 100 * 72 = 288 by 216.
TEST_F(ImagesToPDF, PageSizesAndRotations) {
  // Letter at 300 dpi, a 4:3 landscape and a 3:4 portrait picture at 100 dpi.
  Convert("-size 2550x3300 xc:white -fill black -draw 'rectangle 100,100 800,600' -units PixelsPerInch "
          "-density 300 -type bilevel " + P("letter.png"));
  Convert("-size 400x300 gradient:red-blue -units PixelsPerInch -density 100 " + P("land.jpg"));
  Convert("-size 300x400 gradient:red-blue -units PixelsPerInch -density 100 " + P("port.jpg"));
  struct Case {
    std::vector<std::string> args;
    // Both are compared with pdfinfo's own wording, including the paper name it adds for letter
    // size.
    std::string size, rotation;
  };
  // "8x0" fixes 8 inches (576 points) and takes the height from the 4:3 shape, 432. 200 x 100 mm
  // is 566.9 x 283.5 points, which pdfinfo shows as 567 x 283. "-or 2" turns the landscape picture
  // and leaves the portrait one alone, while "-or 5" does the reverse; "-or 3" turns the landscape
  // picture by 270, and so does "-or 6" the portrait one.
  const std::vector<Case> cases = {
      {{"letter.png", "a.pdf"}, "612 x 792 pts (letter)", "0"},
      {{"land.jpg", "b.pdf", "-page", "8x0"}, "576 x 432 pts", "0"},
      // "-page" is read after "-units" wherever it stands.
      {{"land.jpg", "c.pdf", "-page", "200x100", "-units", "mm"}, "567 x 283 pts", "0"},
      {{"land.jpg", "d.pdf", "-page", "8x11", "-or", "2"}, "792 x 576 pts", "90"},
      {{"port.jpg", "e.pdf", "-page", "8x11", "-or", "2"}, "576 x 792 pts", "0"},
      {{"land.jpg", "f.pdf", "-or", "3"}, "288 x 216 pts", "270"},
      {{"port.jpg", "g.pdf", "-or", "5"}, "216 x 288 pts", "90"},
      {{"port.jpg", "h.pdf", "-or", "6"}, "216 x 288 pts", "270"},
      {{"land.jpg", "i.pdf", "-or", "5"}, "288 x 216 pts", "0"},
      // "-or" as the last option reads the spare word and changes nothing.
      {{"land.jpg", "j.pdf", "-or"}, "288 x 216 pts", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    // RunF11 adds "f11" in front and the spare word "end" behind, so the cases hold only what
    // differs.
    const RunOutcome r = RunF11(c.args);
    ASSERT_EQ(r.result, 0) << r.output;
    auto info = PdfInfo(P(c.args[1]), "");
    EXPECT_EQ(info["Page size"], c.size);
    EXPECT_EQ(info["Page rot"], c.rotation);
    EXPECT_EQ(info["Pages"], "1");
  }
  ExpectTempEmpty();
}

TEST_F(ImagesToPDF, AlignmentPutsTheImageInItsCorner) {
  // A 4 x 4 inch black square on an 8 x 8 inch page, rendered at 18 dpi:
  // the square covers 72 x 72 of 144 x 144 pixels (offsets inside a white
  // frame of one pixel, so that a square in a corner is not taken for the
  // background).
  Convert("-size 288x288 xc:black -units PixelsPerInch -density 72 " + P("square.png"));
  // Each pair is an alignment code and the offset of the square. The free space is 144 - 72 = 72
  // pixels, so an offset is 0, 36 or 72, plus 1 for the frame: "+73+1" is top right, "+1+73"
  // bottom left and "+37+37" the middle.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"8", "+73+1"}, {"0", "+1+73"}, {"2", "+37+37"}, {"3", "+37+1"}, {"5", "+1+37"}};
  for (const auto& [code, box] : cases) {
    SCOPED_TRACE(code);
    ASSERT_EQ(RunF11({"square.png", "al.pdf", "-page", "8x8", "-al", code}).result, 0);
    // -singlefile leaves the page number out of the name, so the picture is al.pgm whatever the
    // page count.
    vrimgtest::Run({"/usr/bin/pdftoppm", "-r", "18", "-singlefile", "-gray", P("al.pdf"), P("al")}, {}, false);
    // The threshold turns grey edge pixels into black or white before "%@" reports the bounding
    // box as width x height + x + y.
    const std::string found = vrimgtest::Run({"/usr/bin/convert", P("al.pgm"), "-threshold", "50%", "-bordercolor",
                                              "white", "-border", "1", "-format", "%@", "info:"},
                                             {}, false)
                                  .output;
    // The renderer may give an edge one pixel more; the corner is exact.
    EXPECT_TRUE(found.rfind("72x72", 0) == 0 || found.rfind("72x73", 0) == 0 || found.rfind("73x72", 0) == 0 ||
                found.rfind("73x73", 0) == 0)
        << found;
    // Without a '+' in the text find returns npos, and substr would throw on that; min turns it
    // into the length, which gives an empty string and an ordinary failed comparison.
    EXPECT_EQ(found.substr(std::min(found.find('+'), found.size())), box);
  }
}

// Each PDF must hold exactly one image with the expected encoding, colour, resolution and pixel
// size.
TEST_F(ImagesToPDF, CompressionsAndDownsampling) {
  Convert("-size 144x96 gradient:navy-orange -units PixelsPerInch -density 144 " + P("colour.png"));
  Convert("-size 64x64 pattern:checkerboard -monochrome -units PixelsPerInch -density 200 " + P("mono.png"));
  // "png8:" forces a palette file, the input for the indexed cases.
  Convert("-size 64x64 plasma:fractal -colors 16 -units PixelsPerInch -density 72 png8:" + P("palette.png"));
  // 1800 x 1200 pixels at 600 dpi make 3 x 2 inches, or 216 x 144 points. Reduced to 200 dpi they
  // become 600 x 400 pixels on a page of the same size.
  Convert("-size 1800x1200 gradient:red-blue -depth 8 -units PixelsPerInch -density 600 " + P("fine.png"));
  struct Case {
    std::vector<std::string> args;
    std::string row;  // enc color x-ppi y-ppi width height
    // Empty where the page size is not checked.
    std::string size;
  };
  // pdfimages shows "image" for data in none of the picture formats it names, such as zip. An
  // unknown "-ci" value gives the same JPEG as no option, "-gray" together with "-mono" stays grey
  // JPEG, and "-ii none" keeps the palette.
  const std::vector<Case> cases = {
      {{"colour.png", "o.pdf"}, "jpeg rgb 144 144 144 96", "72 x 48 pts"},
      {{"colour.png", "o.pdf", "-ci", "zip"}, "image rgb 144 144 144 96", ""},
      {{"colour.png", "o.pdf", "-ci", "jpx"}, "jpx rgb 144 144 144 96", ""},
      {{"colour.png", "o.pdf", "-ci", "bogus"}, "jpeg rgb 144 144 144 96", ""},
      {{"colour.png", "o.pdf", "-gray", "-mono"}, "jpeg gray 144 144 144 96", ""},
      {{"mono.png", "o.pdf"}, "ccitt gray 200 200 64 64", ""},
      {{"mono.png", "o.pdf", "-mi", "jbig2"}, "jbig2 gray 200 200 64 64", ""},
      {{"mono.png", "o.pdf", "-mi", "zip"}, "image gray 200 200 64 64", ""},
      {{"palette.png", "o.pdf"}, "image index 72 72 64 64", ""},
      {{"palette.png", "o.pdf", "-ii", "none"}, "image index 72 72 64 64", ""},
      // Down to 200 dpi: a third of the pixels on the same page.
      {{"fine.png", "o.pdf", "-docres", "200", "-ci", "zip"}, "image rgb 200 200 600 400", "216 x 144 pts"},
  };
  for (const Case& c : cases) {
    // The first cases have no third word, hence the check on the size before args[2] is read.
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 2 ? c.args[2] : ""));
    const RunOutcome r = RunF11(c.args);
    ASSERT_EQ(r.result, 0) << r.output;
    EXPECT_EQ(ImageRows(P("o.pdf")), std::vector<std::string>{c.row});
    if (!c.size.empty()) {
      EXPECT_EQ(PdfInfo(P("o.pdf"), "")["Page size"], c.size);
    }
    // The cases share one output name; removing the file keeps a later case from being judged by
    // an earlier PDF.
    fs::remove(P("o.pdf"));
  }
}

TEST_F(ImagesToPDF, PageSelectionsOpenActionAndUserUnit) {
  Convert("-size 200x100 xc:red xc:green xc:blue xc:yellow -units PixelsPerInch -density 72 -compress lzw " +
          P("four.tif"));
  // Selections in brackets follow the file name. In "(3-0)" the end 0 stands for the last page, so
  // pages 3 and 4 of the four are taken; empty brackets select the whole file.
  const std::vector<std::pair<std::string, int>> selections = {
      {"four.tif", 4}, {"four.tif(2,4)", 2}, {"four.tif(3-0)", 2}, {"four.tif(2-3)", 2}, {"four.tif()", 4}};
  for (const auto& [input, pages] : selections) {
    SCOPED_TRACE(input);
    // In the first round there is nothing to remove, which fs::remove accepts without an error.
    fs::remove(P("sel.pdf"));
    const RunOutcome r = RunF11({input, "sel.pdf"});
    ASSERT_EQ(r.result, 0) << r.output;
    EXPECT_EQ(QpdfPageCount(P("sel.pdf"), ""), pages);
  }
  ASSERT_EQ(RunF11({"four.tif", "open.pdf", "-openatpage", "2", "-openmagn", "150"}).result, 0);
  // A magnification of 150 percent becomes the zoom 1.5; the two None are the left and top
  // positions, which the destination leaves unset.
  EXPECT_NE(QpdfFacts(P("open.pdf")).find("open: 2 /XYZ None None 1.5"), std::string::npos) << QpdfFacts(P("open.pdf"));
  // Page 7 does not exist in a file of four, so the PDF opens at page 1; the magnification 1 gives
  // /Fit here, not a zoom of one percent.
  ASSERT_EQ(RunF11({"four.tif", "open7.pdf", "-openatpage", "7", "-openmagn", "1"}).result, 0);
  EXPECT_NE(QpdfFacts(P("open7.pdf")).find("open: 1 /Fit"), std::string::npos) << QpdfFacts(P("open7.pdf"));

  // 21,600 points wide: a user unit of 2 keeps the page's numbers in range.
  Convert("-size 3000x100 xc:gray -units PixelsPerInch -density 10 " + P("wide.png"));
  ASSERT_EQ(RunF11({"wide.png", "wide.pdf"}).result, 0);
  EXPECT_NE(QpdfFacts(P("wide.pdf")).find("units: 2"), std::string::npos) << QpdfFacts(P("wide.pdf"));
  // pdfinfo shows the stored numbers without the user unit: 3000 / 10 * 72 = 21,600 points become
  // 10,800, and the height 100 / 10 * 72 = 720 becomes 360.
  EXPECT_EQ(PdfInfo(P("wide.pdf"), "")["Page size"], "10800 x 360 pts");

  // The original travels inside the PDF.
  ASSERT_EQ(RunF11({"four.tif", "attached.pdf", "-attach"}).result, 0);
  const std::string attached = vrimgtest::Run({"/usr/bin/pdfdetach", "-list", P("attached.pdf")}, {}, false).output;
  EXPECT_NE(attached.find("1 embedded files"), std::string::npos) << attached;
  EXPECT_NE(attached.find("four.tif"), std::string::npos) << attached;

  ASSERT_EQ(RunF11({"four.tif", "pdfa.pdf", "-pdfa"}).result, 0);
  // "-pdfa" has to leave an /OutputIntents entry in the document catalog.
  EXPECT_NE(QpdfFacts(P("pdfa.pdf")).find("intents: True"), std::string::npos);
  ExpectTempEmpty();
}

// Passwords come from options in some cases and from VRIMG_OWNER or VRIMG_USER in others; qpdf's
// report shows which security handler revision and which permissions resulted.
TEST_F(ImagesToPDF, Encryption) {
  Convert("-size 40x30 xc:red " + P("red.png"));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    // Opens the finished file. It is empty where only an owner password is set, since such a file
    // opens without one.
    std::string password;
    std::vector<std::string> shown;  // lines of qpdf --show-encryption
    std::string version;
  };
  // The letters after "-perms" take rights away: with "p" high resolution printing is refused
  // while modifying stays allowed, and "s" refuses extraction. The cipher decides revision and PDF
  // version together: AES-256 gives R 6 in 1.7, "-aes" R 4 in 1.6, "-rc4" R 3 in 1.4, and no
  // cipher option R 2 in 1.4.
  const std::vector<Case> cases = {
      {{"red.png", "e.pdf", "-aes256", "-owner", "own", "-user", "us", "-perms", "p"}, {}, "us",
       {"R = 6", "print high resolution: not allowed", "modify anything: allowed"}, "1.7"},
      {{"red.png", "e.pdf", "-aes"}, {"VRIMG_OWNER=secret"}, "", {"R = 4", "stream encryption method: AESv2"}, "1.6"},
      {{"red.png", "e.pdf", "-rc4", "-perms", "cq"}, {"VRIMG_USER=u1"}, "u1",
       {"R = 3", "modify anything: not allowed", "print high resolution: not allowed"}, "1.4"},
      {{"red.png", "e.pdf", "-owner", "o", "-perms", "s"}, {}, "", {"R = 2", "extract for any purpose: not allowed"},
       "1.4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    const RunOutcome r = RunF11(c.args, c.env);
    ASSERT_EQ(r.result, 0) << r.output;
    std::vector<std::string> argv{"/usr/bin/qpdf", "--show-encryption"};
    // Without this option qpdf tries the empty password, which is what the owner-only cases need.
    if (!c.password.empty()) argv.push_back("--password=" + c.password);
    argv.push_back(P("e.pdf"));
    const std::string shown = vrimgtest::Run(argv, {}, false).output;
    for (const std::string& line : c.shown) EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
    EXPECT_EQ(PdfInfo(P("e.pdf"), c.password)["PDF version"], c.version);
    EXPECT_EQ(vrimgtest::Run({"/usr/bin/qpdf", "--check", "--password=" + c.password, P("e.pdf")}, {}, false).output.find("ERROR"),
              std::string::npos);
  }
  // A PDF input opened with its password comes out with AES-256.
  tessatest::WriteWholeFile(P("hand.pdf"), tessatest::MakeOutlinedPdf());
  // The input is locked with 128-bit AES, which is R 4, so the R = 6 found below can only come
  // from the new encryption and not from settings carried over.
  ASSERT_EQ(vrimgtest::Run({"/usr/bin/qpdf", "--encrypt", "open", "open", "128", "--use-aes=y", "--", P("hand.pdf"), P("locked.pdf")},
                {}, false)
                .result,
            0);
  // VRIMG_OPENPWD opens the input, and "-user" sets the password of the output; the two differ, so
  // reading the page count with "new" shows that the old one was replaced.
  const RunOutcome r = RunF11({"locked.pdf", "again.pdf", "-aes256", "-user", "new"}, {"VRIMG_OPENPWD=open"});
  ASSERT_EQ(r.result, 0) << r.output;
  EXPECT_EQ(QpdfPageCount(P("again.pdf"), "new"), tessatest::kOutlinedPages);
  EXPECT_NE(vrimgtest::Run({"/usr/bin/qpdf", "--show-encryption", "--password=new", P("again.pdf")}, {}, false).output.find("R = 6"),
            std::string::npos);
  ExpectTempEmpty();
}

// After each failed run both the earlier output and the input must hold their old bytes; the input
// matters because two cases name it as the output as well.
TEST_F(ImagesToPDF, FailuresReportAndKeepFiles) {
  Convert("-size 200x100 xc:red xc:green -compress lzw " + P("two.tif"));
  // Opening and closing the stream creates a file of zero bytes.
  std::ofstream(P("empty.png")).close();
  std::ofstream(P("junk.png")) << "no picture here";
  std::ofstream(P("old.pdf")) << "keep me";
  Convert("rose: " + P("rose.psd"));
  const std::string tiff = ReadFileBytes(P("two.tif"));
  struct Case {
    std::vector<std::string> args;
    // Not the same for each failure: a selection that matches no page gives -888, the others here
    // -1.
    int32_t result;
    std::string message;
  };
  // two.tif has two pages, so "(5)" matches none, and the huge range is refused for its length
  // instead of being cut to the pages that exist. "./two.tif" is the input under another spelling,
  // so comparing the names as text would not be enough.
  const std::vector<Case> cases = {
      {{"missing.png", "old.pdf"}, -1, "does not exist"},
      {{"empty.png", "old.pdf"}, -1, "empty"},
      {{"junk.png", "old.pdf"}, -1, ""},
      {{"two.tif", "two.tif"}, -1, "names the input"},
      {{"two.tif", "./two.tif"}, -1, "names the input"},
      {{"two.tif(5)", "old.pdf"}, -888, "No page"},
      {{"two.tif(1-2000000000)", "old.pdf"}, -1, "too many pages"},
      {{"two.tif", "old.pdf", "-threads", "many"}, -1, ""},
      // Without the outside image tool a format of its own cannot be read.
      {{"rose.psd", "old.pdf"}, -1, "outside image tool"},
      {{"two.tif", "old.pdf", "-openatpage", "x"}, -1, ""},
      {{"two.tif", "old.pdf", "-oi", "/nowhere/profile.icc", "-pdfa"}, -1, "profile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const RunOutcome r = RunF11(c.args);
    EXPECT_EQ(r.result, c.result) << r.output;
    EXPECT_FALSE(r.output.empty());
    // An empty message matches any text; for those cases the check above for some output is the
    // one that counts.
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(ReadFileBytes(P("old.pdf")), "keep me");
    EXPECT_EQ(ReadFileBytes(P("two.tif")), tiff);
  }
  // Without an output the PDF goes beside the input under its name.
  ASSERT_EQ(RunF11({"two.tif"}).result, 0);
  EXPECT_EQ(QpdfPageCount(P("two.pdf"), ""), 2);
  EXPECT_EQ(ReadFileBytes(P("two.tif")), tiff);
  std::vector<std::string> left;
  // The order of a directory listing is not defined, hence the sort before the comparison.
  for (const auto& e : fs::directory_iterator(folder_.Root())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  // The complete list of names: a file left beside the inputs by one of the failed runs would
  // appear here. "tmp" is the private temporary folder made by SetUp.
  EXPECT_EQ(left, (std::vector<std::string>{"empty.png", "junk.png", "old.pdf", "rose.psd", "tmp", "two.pdf", "two.tif"}));
  ExpectTempEmpty();
}

}  // namespace

namespace {

using namespace vrimgtest;

TEST_F(ImagesToPDF, HostileImagesFailUnderAOneGigabyteAllocationLimit) {
  // With allocator_may_return_null an oversized request returns null instead of ending the
  // program, so "f11" has to report the failure itself; detect_leaks also looks for memory not
  // released on that path.
  const std::string limit = "ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:malloc_limit_mb=1024";
  std::vector<VrimgJob> jobs;
  const auto shapes = hostileshapes::WriteRefusedShapes(folder_.Root().string());
  // One job for each shape in the same order, so outcomes[i] below belongs to shapes[i]. The jobs
  // do not use RunHere and therefore set TMPDIR themselves.
  for (const auto& shape : shapes)
    jobs.push_back({{"f11", P(shape.name), P(shape.name + ".pdf"), "end"}, {limit, "TMPDIR=" + temp_}});
  const auto outcomes = VrimgAll(jobs);
  for (size_t i = 0; i < shapes.size(); ++i) {
    SCOPED_TRACE(shapes[i].name);
    // Any negative result will do, since "f11" has more than one failure code.
    EXPECT_LT(outcomes[i].result, 0) << outcomes[i].output;
    EXPECT_FALSE(outcomes[i].output.empty());
    EXPECT_EQ(ReadFileBytes(P(shapes[i].name)), shapes[i].data);  // input unchanged
    // A refused image must not leave an output behind, not even a partial one.
    EXPECT_FALSE(std::filesystem::exists(P(shapes[i].name + ".pdf")));
  }
  ExpectTempEmpty();
}

}  // namespace

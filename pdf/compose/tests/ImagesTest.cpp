/*
 * Checks how image files become PDF image objects, from the options given to AddImage down to the
 * pixels in the saved file. ImageMagick makes one shared set of fixtures; MakePage puts an image
 * on a page of its own size and saves it, and pdfimages, qpdf, pdftoppm and compare then judge the
 * result. A table crosses image kinds with compression words, while further tests cover dictionary
 * entries, colour-space changes, rotation and failures. The last test works on the recorded image
 * list alone, without saving a document.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "pdf/compose/PDFCreator_unit.h"
#include "pdf/compose/PDFImages_unit.h"
#include "pdf/compose/tests/ComposeTestSupport.h"

namespace pdfcompose {
namespace {

using namespace testsupport;

// Small images of every kind the XObject writer must handle, made once.
const TempFolder& Fixtures() {
  // Function-local statics are initialised once, on first use, so whichever test comes first pays
  // for the fixtures. The folder is declared first because the lambda writes into it.
  static TempFolder dir;
  static bool made = [] {
    // Ghostscript's gray profile, in the folder of whichever version is installed.
    std::string profile = "default_gray.icc";
    // If no installed version has the profile, the bare file name stays and is left to convert to
    // find.
    for (const auto& e : std::filesystem::directory_iterator("/usr/share/ghostscript"))
      if (std::filesystem::exists(e.path() / "iccprofiles/default_gray.icc")) profile = e.path() / "iccprofiles/default_gray.icc";
    const std::string checker = "pattern:checkerboard";
    // The one-bit source for the next three conversions, so it has to be made first.
    Convert({"-size", "64x48", checker, "-monochrome", "-compress", "Group4", dir.File("g4.tif")});
    // The same picture stored with either polarity.
    Convert({dir.File("g4.tif"), "-depth", "1", "-define", "quantum:polarity=min-is-white", "-compress", "lzw",
             dir.File("miw.tif")});
    Convert({dir.File("g4.tif"), "-depth", "1", "-define", "quantum:polarity=min-is-black", "-compress", "lzw",
             dir.File("mib.tif")});
    Convert({"-size", "64x48", checker, "-monochrome", "-define", "png:bit-depth=1", "-define", "png:color-type=0",
             dir.File("gray1.png")});
    Convert({"-size", "40x30", "gradient:white-black", "-define", "png:color-type=0", "-depth", "8", dir.File("gray8.png")});
    Convert({"-size", "40x30", "gradient:white-black", "-define", "png:color-type=0", "-depth", "16", dir.File("gray16.png")});
    Convert({"-size", "40x30", "plasma:fractal", "-seed", "3", "PNG24:" + dir.File("rgb8.png")});
    Convert({"-size", "40x30", "gradient:orange-navy", "-depth", "16", "PNG48:" + dir.File("rgb16.png")});
    // The second gradient becomes the alpha channel: opaque at the top, fading to transparent at
    // the bottom.
    Convert({"-size", "40x30", "gradient:red-blue", "(", "-size", "40x30", "gradient:white-black", ")", "-alpha", "off",
             "-compose", "copyopacity", "-composite", "PNG32:" + dir.File("rgba8.png")});
    Convert({"-size", "40x30", "gradient:red-blue", "(", "-size", "40x30", "gradient:white-black", ")", "-alpha", "off",
             "-compose", "copyopacity", "-composite", "-depth", "16", "PNG64:" + dir.File("rgba16.png")});
    // Few flat colours, with red, the background, as the transparent palette entry.
    Convert({"-size", "40x30", "xc:red", "-fill", "blue", "-draw", "rectangle 10,10 30,20", "-fill", "lime", "-draw",
             "rectangle 0,0 5,5", "-transparent", "red", dir.File("pal.gif")});
    Convert({"-size", "40x30", "gradient:red-blue", "-colorspace", "CMYK", "-quality", "95", dir.File("cmyk.jpg")});
    Convert({"-size", "40x30", "plasma:fractal", "-seed", "5", "-depth", "8", "-compress", "zip", dir.File("deflate.tif")});
    // Made from the 16-bit file, not from the gradient again, so that the two differ in depth
    // alone.
    Convert({dir.File("rgb16.png"), "-depth", "8", "PNG24:" + dir.File("rgb16as8.png")});
    Convert({"-size", "40x30", "gradient:white-black", "-colorspace", "gray", "-profile", profile, dir.File("iccgray.jpg")});
    return true;
  }();
  (void)made;
  return dir;
}

// One row of pdfimages -list: type, color, comp, bpc, enc.
struct Row {
  // Text leaves out the size, which the tests compare separately with what identify reports.
  std::string type, color, comp, bpc, enc;
  int width = 0, height = 0;
  std::string Text() const { return type + " " + color + " " + comp + " " + bpc + " " + enc; }
};

std::vector<Row> ListImages(const std::string& path) {
  std::istringstream list(Tool({"/usr/bin/pdfimages", "-list", path}));
  std::string line;
  // The first two lines are the column heads and a rule of dashes.
  std::getline(list, line);
  std::getline(list, line);
  std::vector<Row> rows;
  while (std::getline(list, line)) {
    std::istringstream f(line);
    std::string page, num;
    Row r;
    // Columns are taken in order up to enc and the rest of the line is ignored. A line that
    // doesn't parse that far adds no row, which then shows as a wrong row count.
    if (f >> page >> num >> r.type >> r.width >> r.height >> r.color >> r.comp >> r.bpc >> r.enc) rows.push_back(r);
  }
  return rows;
}

// A one-page document showing the image at its own resolution.
std::string MakePage(const TempFolder& dir, const std::string& image, const std::string& options,
                     const std::string& name = "out.pdf") {
  const std::string path = dir.File(name);
  auto w = TPDFWriter::Create(path);
  {
    // The creator's scope ends before the save, after NewPage has finished the page.
    TPDFCreator c(w.get());
    const int index = c.AddImage(image, options);
    EXPECT_GE(index, 0) << image;
    // "adjustpage" fits the page to the image; the rendering comparisons depend on this, as they
    // expect a picture with the image's pixel size.
    c.PlaceImageOnPage(index, "adjustpage", 0, 0);
    c.NewPage(0);
  }
  Save(*w);
  return path;
}

// One image file with one option string. smask also sets the number of images expected in the
// file: two when it is given, otherwise one.
struct ImageCase {
  const char* file;
  const char* options;
  const char* image;  // type color comp bpc enc of the image row
  const char* smask;  // the same of the soft-mask row, "" for none
  // Pixels extracted by pdfimages (CMYK as TIFF, others as PNG) against the
  // source's: 0 exactly equal, above 0 the largest normalised RMSE, below 0
  // not compared.
  double extractTolerance;
  double renderTolerance;  // normalised RMSE of a rendering at the image's resolution; < 0: not rendered
};

// With no compression word, one-bit images become CCITT and the gray, RGB and CMYK ones JPEG. Some
// words change the samples too: "fax" takes 8-bit gray down to one bit, and "jpg" takes 16-bit
// samples down to 8, so those rows have no pixel comparison of the extracted image.
const ImageCase kCases[] = {
    {"g4.tif", "compression=image", "image gray 1 1 ccitt", "", 0, 0.3},
    {"g4.tif", "", "image gray 1 1 ccitt", "", 0, -1},
    {"miw.tif", "compression=zip", "image gray 1 1 image", "", 0, 0.3},
    {"mib.tif", "compression=lzw", "image gray 1 1 image", "", 0, -1},
    {"gray1.png", "", "image gray 1 1 ccitt", "", 0, -1},
    {"gray1.png", "compression=rle", "image gray 1 1 image", "", 0, -1},
    {"gray8.png", "", "image gray 1 8 jpeg", "", -1, 0.03},
    {"gray8.png", "compression=zip", "image gray 1 8 image", "", 0, 0.03},
    {"gray8.png", "compression=fax", "image gray 1 1 ccitt", "", -1, -1},
    {"gray16.png", "compression=zip", "image gray 1 16 image", "", 0.004, 0.03},
    {"gray16.png", "compression=jpg", "image gray 1 8 jpeg", "", -1, 0.03},
    {"rgb8.png", "", "image rgb 3 8 jpeg", "", -1, 0.08},
    {"rgb8.png", "compression=zip", "image rgb 3 8 image", "", 0, 0.06},
    {"rgb8.png", "compression=lzw", "image rgb 3 8 image", "", 0, -1},
    {"rgb8.png", "compression=none", "image rgb 3 8 image", "", 0, -1},
    {"rgb8.png", "compression=rle", "image rgb 3 8 image", "", 0, -1},
    // (pdfimages extracts 16-bit RGB with its channels mixed up, whoever
    // wrote the file: the rendering is the judge there.)
    {"rgb16.png", "compression=zip", "image rgb 3 16 image", "", -1, 0.03},
    {"rgb16.png", "compression=jpg", "image rgb 3 8 jpeg", "", -1, 0.03},
    {"rgba8.png", "", "image rgb 3 8 jpeg", "smask gray 1 8 image", -1, 0.08},
    {"rgba8.png", "honortransparency=false compression=zip", "image rgb 3 8 image", "", -1, -1},
    {"rgba16.png", "compression=zip", "image rgb 3 16 image", "smask gray 1 8 image", -1, 0.03},
    // (Masked edges are smoothed by the renderer; unmasked, the transparent
    // area would show black, near 0.9.)
    {"pal.gif", "compression=zip", "image index 1 8 image", "", -1, 0.15},
    // (The transparent entry goes with its pixels into a soft mask.)
    {"pal.gif", "compression=jpg", "image rgb 3 8 jpeg", "smask gray 1 8 image", -1, 0.15},
    {"cmyk.jpg", "compression=image", "image cmyk 4 8 jpeg", "", 0.02, -1},
    {"deflate.tif", "compression=image", "image rgb 3 8 image", "", 0, 0.06},
    {"cmyk.jpg", "compression=zip", "image cmyk 4 8 image", "", 0.02, -1},
    {"cmyk.jpg", "", "image cmyk 4 8 jpeg", "", 0.03, -1},
    {"iccgray.jpg", "honoricc=true", "image icc 1 8 jpeg", "", -1, -1},
    {"iccgray.jpg", "honoricc=false", "image gray 1 8 jpeg", "", -1, -1},
    {"g4.tif", "compression=jbig2", "image gray 1 1 jbig2", "", -1, 0.3},
    {"rgb8.png", "compression=jpx", "image rgb 3 8 jpx", "", -1, 0.08},
};

// Normalised RMSE that compare reports between two pictures.
double Difference(const std::string& a, const std::string& b) {
  // The exit code is not checked, because compare also returns non-zero for pictures that merely
  // differ.
  const ToolResult r = RunTool({"/usr/bin/compare", "-metric", "RMSE", a, b, "null:"});
  // The output has the form "1234.5 (0.0188)"; the number in brackets is the one normalised to the
  // range 0 to 1.
  const size_t open = r.output.find('(');
  EXPECT_NE(open, std::string::npos) << r.output;
  // Without a bracket the result is 1, the largest difference, so the caller's tolerance check
  // fails as well.
  return open == std::string::npos ? 1 : std::stod(r.output.substr(open + 1));
}

TEST(ImageXObjects, KindsTimesCompressionWords) {
  const TempFolder& fixtures = Fixtures();
  for (const ImageCase& k : kCases) {
    SCOPED_TRACE(std::string(k.file) + " [" + k.options + "]");
    // A new folder for each case, so an extracted file left by an earlier case can't be taken for
    // this one's.
    TempFolder dir;
    const std::string source = fixtures.File(k.file);
    const std::string pdf = MakePage(dir, source, k.options);
    const ToolResult check = RunTool({"/usr/bin/qpdf", "--check", pdf});
    EXPECT_EQ(check.code, 0) << check.output;
    const std::vector<Row> rows = ListImages(pdf);
    // Fatal, because rows[0] and rows[1] are read below.
    ASSERT_EQ(rows.size(), *k.smask ? 2u : 1u);
    EXPECT_EQ(rows[0].Text(), k.image);
    if (*k.smask) {
      EXPECT_EQ(rows[1].Text(), k.smask);
    }
    // "[0]" picks the first picture of a file that may hold several.
    const std::string info = Tool({"/usr/bin/identify", "-format", "%w %h %x", source + "[0]"});
    int width = 0, height = 0;
    double resolution = 0;
    sscanf(info.c_str(), "%d %d %lf", &width, &height, &resolution);
    EXPECT_EQ(rows[0].width, width);
    EXPECT_EQ(rows[0].height, height);
    if (k.extractTolerance >= 0) {
      const bool cmyk = rows[0].color == "cmyk";
      Tool({"/usr/bin/pdfimages", cmyk ? "-tiff" : "-png", pdf, dir.File("x")});
      // pdfimages numbers its output in the order of the list, so 000 is the image itself and a
      // soft mask would be 001.
      const std::string extracted = dir.File(cmyk ? "x-000.tif" : "x-000.png");
      if (k.extractTolerance == 0) {
        // AE counts the differing pixels, so "0" means an exact match.
        const ToolResult ae = RunTool({"/usr/bin/compare", "-metric", "AE", source + "[0]", extracted, "null:"});
        EXPECT_EQ(ae.output, "0") << "pixels differ";
      } else {
        EXPECT_LE(Difference(source + "[0]", extracted), k.extractTolerance);
      }
    }
    if (k.renderTolerance >= 0) {
      // The page is the image's size at its resolution: a rendering at that
      // resolution has the image's pixel size.
      const int dpi = resolution > 1 ? int(resolution + 0.5) : 72;
      // (The renderer smooths one-bit pictures at their edges: their
      // tolerance only tells the picture from its negative.)
      Tool({"/usr/bin/pdftoppm", "-r", std::to_string(dpi), "-png", "-singlefile", pdf, dir.File("page")});
      // Transparent parts are laid on white, as they are on the rendered page, and the colours
      // brought to sRGB, since the renderer writes RGB.
      Convert({source + "[0]", "-background", "white", "-flatten", "-colorspace", "sRGB", "-type", "TrueColor",
               dir.File("source.png")});
      EXPECT_LE(Difference(dir.File("source.png"), dir.File("page.png")), k.renderTolerance);
    }
  }
}

TEST(ImageXObjects, MasksPalettesAndProfilesInTheFile) {
  TempFolder dir;
  const TempFolder& fixtures = Fixtures();
  // qpdf's QDF form has uncompressed, separate objects, so that dictionary entries can be searched
  // as text. Each call overwrites the same file, which is why the text is returned.
  auto qdf = [&](const std::string& file, const std::string& options) {
    const std::string pdf = MakePage(dir, fixtures.File(file), options);
    Tool({"/usr/bin/qpdf", "--qdf", "--object-streams=disable", pdf, dir.File("qdf.pdf")});
    return ReadFile(dir.File("qdf.pdf"));
  };
  std::string text = qdf("pal.gif", "compression=zip");
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(/ColorSpace \[\s*/Indexed\s*/DeviceRGB\s*\d+\s*\d+ 0 R\s*\])")));
  // A colour-key mask: one range, low and high, over the single index component.
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(/Mask \[\s*\d+\s+\d+\s*\])")));
  // With no option given the embedded profile is kept; /N 1 is its one gray component.
  text = qdf("iccgray.jpg", "");
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(/ICCBased\s+\d+ 0 R)")));
  EXPECT_NE(text.find("/N 1"), std::string::npos);
  text = qdf("g4.tif", "");
  // Either order of the keys will do; the numbers are the fixture's 64 by 48 pixels, and a
  // negative /K means Group 4.
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(/Columns 64\s*/K -1\s*/Rows 48|/K -1\s*/Columns 64\s*/Rows 48)")));
  text = qdf("rgb8.png", "compression=zip interpolate=true renderingintent=perceptual");
  EXPECT_NE(text.find("/Interpolate true"), std::string::npos);
  EXPECT_NE(text.find("/Intent /Perceptual"), std::string::npos);
}

// A page of the image with transform steps, rendered at 72 dpi.
std::string RenderWithTransforms(const TempFolder& dir, const std::string& image,
                                 const std::vector<std::pair<std::string, std::string>>& steps,
                                 const std::string& name, std::string* row = nullptr) {
  const std::string pdf = dir.File(name + ".pdf");
  auto w = TPDFWriter::Create(pdf);
  {
    TPDFCreator c(w.get());
    const int index = c.AddImage(image, "compression=zip");
    // The steps come before the placement, because they change the size to which "adjustpage" fits
    // the page.
    for (const auto& [word, value] : steps) c.SetImageTransform(index, word, value);
    c.PlaceImageOnPage(index, "adjustpage", 0, 0);
    c.NewPage(0);
  }
  Save(*w);
  // at(0) throws if the file holds no image, where [0] would read past the end.
  if (row) *row = ListImages(pdf).at(0).Text();
  Tool({"/usr/bin/pdftoppm", "-r", "72", "-png", "-singlefile", pdf, dir.File(name)});
  return dir.File(name + ".png");
}

TEST(ImageXObjects, SixteenBitSamplesAfterColourSpaceChanges) {
  // Changed to gray or CMYK, a 16-bit image must look like its 8-bit twin:
  // a sample written low byte first would turn the picture into noise.
  TempFolder dir;
  const TempFolder& f = Fixtures();
  for (const char* space : {"gray", "cmyk"}) {
    SCOPED_TRACE(space);
    std::string row16, row8;
    // The two calls use different names, so the second rendering does not overwrite the first.
    const std::string wide = RenderWithTransforms(dir, f.File("rgb16.png"), {{"colorspace", space}}, "wide", &row16);
    const std::string narrow = RenderWithTransforms(dir, f.File("rgb16as8.png"), {{"colorspace", space}}, "narrow", &row8);
    // The new colour space must not cost depth: 16 bits stay 16, with one component for gray and
    // four for CMYK.
    EXPECT_EQ(row16, std::string("image ") + space + (space == std::string("gray") ? " 1 16 image" : " 4 16 image"));
    EXPECT_EQ(row8, std::string("image ") + space + (space == std::string("gray") ? " 1 8 image" : " 4 8 image"));
    EXPECT_LE(Difference(wide, narrow), 0.02);
  }
  // A turned image is drawn on a turned page.
  std::string row;
  const std::string turned = RenderWithTransforms(dir, f.File("rgb8.png"), {{"rotate", "90"}}, "turned", &row);
  // At 72 dpi a pixel is a point, so the 40 by 30 image turned by 90 degrees fills a page of 30 by
  // 40.
  EXPECT_EQ(Tool({"/usr/bin/identify", "-format", "%w %h", turned}), "30 40");
  Convert({f.File("rgb8.png"), "-rotate", "90", dir.File("rotated.png")});
  EXPECT_LE(Difference(turned, dir.File("rotated.png")), 0.06);
  // The key is accepted with blanks around it and in capitals. The temporary writer lives until
  // the end of the full expression, so the creator can use it here.
  EXPECT_EQ(TPDFCreator(TPDFWriter::CreateInMemory().get()).GetImageFileInfo(f.File("rgb8.png"), " WIDTH "), 40);
}

TEST(ImageXObjects, MinIsWhiteAndMinIsBlackGiveTheSameData) {
  TempFolder dir;
  const std::string a = MakePage(dir, Fixtures().File("miw.tif"), "compression=fax", "a.pdf");
  const std::string b = MakePage(dir, Fixtures().File("mib.tif"), "compression=fax", "b.pdf");
  // -ccitt writes out the encoded data as stored, so the comparison covers the encoded bytes and
  // not just the decoded picture.
  Tool({"/usr/bin/pdfimages", "-ccitt", a, dir.File("a")});
  Tool({"/usr/bin/pdfimages", "-ccitt", b, dir.File("b")});
  const std::string dataA = ReadFile(dir.File("a-000.ccitt"));
  // Two empty results would count as equal.
  EXPECT_FALSE(dataA.empty());
  EXPECT_EQ(dataA, ReadFile(dir.File("b-000.ccitt")));
}

TEST(ImageXObjects, FailuresAreReportedAndLeaveNoOutput) {
  TempFolder dir;
  WriteFile(dir.File("notes.txt"), "not an image, but long enough to be looked at");
  auto w = TPDFWriter::Create(dir.File("out.pdf"));
  TPDFCreator c(w.get());
  // A file that is no image, a missing file and a bad page option all return -1, and none may
  // leave an entry in the writer's list.
  EXPECT_EQ(c.AddImage(dir.File("notes.txt"), ""), -1);
  EXPECT_EQ(c.AddImage(dir.File("missing.png"), ""), -1);
  EXPECT_EQ(c.AddImage(Fixtures().File("rgb8.png"), "page=x"), -1);
  EXPECT_TRUE(w->Images.empty());
  // A resize to nothing is refused before it divides by it.
  std::filesystem::copy_file(Fixtures().File("rgb8.png"), dir.File("gone.png"));
  const int image = c.AddImage(dir.File("gone.png"), "");
  // The first index is free again, as the refused files took none.
  ASSERT_EQ(image, 0);
  // Each value contains a zero, a negative or a non-numeric size, in the pixel part or in the
  // resolution part after the blank.
  for (const char* value : {"0x100", "100x-5", "x0", "100x100 0x300", "abcx"})
    EXPECT_THROW(c.SetImageTransform(image, "resize", value), EPDFInvalidValue) << value;
  c.SetImageTransform(5, "resize", "0x0");  // no such image: nothing
  c.DrawImage(image, 0, 0, 0, 0, 0);
  c.NewPage(0);
  // AddImage has succeeded, but the pixels are still needed at save time: removing the file in
  // between makes the save itself fail, with the file's name in the message.
  std::filesystem::remove(dir.File("gone.png"));
  try {
    Save(*w);
    ADD_FAILURE() << "the save succeeded";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("gone.png"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(w->Aborted);
  // The writer is released before the folder is searched, so that its clean-up of the output has
  // taken place.
  w.reset();
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.pdf")));
  // notes.txt must be the one kind of file left, which also catches temporary files under other
  // names.
  for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_EQ(e.path().extension(), ".txt") << e.path();
}

TEST(ImageList, TransformsChangeTheRecordedFacts) {
  TempFolder dir;
  Convert({"-size", "2000x4000", "xc:white", "-units", "PixelsPerInch", "-density", "200", dir.File("tall.png")});
  auto w = TPDFWriter::CreateInMemory();
  const int tall = FindOrAddImage(*w, dir.File("tall.png"), "");
  ASSERT_EQ(tall, 0);
  // Options that mean the same as the defaults find the existing entry, while another quality
  // makes a second one. The list then holds indexes 0 and 1, so 2 has no image.
  EXPECT_EQ(FindOrAddImage(*w, dir.File("tall.png"), "compression=auto"), 0);
  EXPECT_EQ(FindOrAddImage(*w, dir.File("tall.png"), "quality=50"), 1);
  TPDFImage& image = *GetImage(*w, tall);
  EXPECT_EQ(GetImage(*w, 2), nullptr);
  EXPECT_EQ(GetImage(*w, -1), nullptr);
  // The steps build on each other: each starts from the size the previous one left. recorded is
  // the total number of transforms kept so far, so it stays the same when a step is ignored.
  struct Step {
    const char* name;
    const char* value;
    int width, height, xres, yres;
    size_t recorded;
  } steps[] = {
      {"rotate", "90>", 2000, 4000, 200, 200, 0},  // portrait: nothing
      {"rotate", "0", 2000, 4000, 200, 200, 0},
      {" Resize ", "x1000", 500, 1000, 200, 200, 1},
      {"resize", "800x", 800, 1600, 200, 200, 2},
      {"resize", "800", 800, 1600, 200, 200, 2},  // no "x": nothing
      {"rotate", "90<", 1600, 800, 200, 200, 3},
      {"rotate", "-90>", 800, 1600, 200, 200, 4},
      {"resize", "400x200 100x50", 400, 200, 100, 50, 5},
      {"resize", "x100 100x100", 400, 100, 100, 100, 6},
      {"flip", "", 400, 100, 100, 100, 7},
      {"unknown", "1", 400, 100, 100, 100, 7},
  };
  // A side left out of a resize follows the proportions: "x1000" turns 2000 by 4000 into 500 by
  // 1000. With a resolution given it keeps its length: "x100 100x100" leaves the width at 400.
  // "90>" turns an image wider than high, "90<" one higher than wide.
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.name) + " " + s.value);
    AddTransform(image, s.name, s.value);
    EXPECT_EQ(image.Info.Width, s.width);
    EXPECT_EQ(image.Info.Height, s.height);
    EXPECT_EQ(image.Info.XResolution, s.xres);
    EXPECT_EQ(image.Info.YResolution, s.yres);
    EXPECT_EQ(image.TransformNames.size(), s.recorded);
  }
  // " Resize " is stored trimmed and in lower case.
  EXPECT_EQ(image.TransformNames[0], "resize");
  // Pages are kept in the order of first use, and the second 3 adds nothing.
  AddPageUse(image, 3);
  AddPageUse(image, 1);
  AddPageUse(image, 3);
  EXPECT_EQ(image.Pages, (pdfbase::TIntegerArray{3, 1}));
}

}  // namespace
}  // namespace pdfcompose

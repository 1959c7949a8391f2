// The image commands run as a program ("f0", the TIFF codes, "f13"), judged
// by tiffinfo, identify and compare.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pdf/tool/tests/ImageFolderTest.h"
#include "pdf/tool/tests/VrimgTestSupport.h"
#include "pdf/raster/tests/HostileShapes.h"
#include "platform/registry.h"

namespace {

using namespace vrimgtest;
namespace fs = std::filesystem;

using hostileshapes::ReadFileBytes;

// Returns what tiffinfo prints, and the exit status is not looked at. For a file that is missing
// or no TIFF the expected lines are simply absent, so the search for them in the test fails.
std::string TiffInfo(const std::string& file) { return Run({"/usr/bin/tiffinfo", file}).output; }

int TiffPages(const std::string& file) {
  const std::string info = TiffInfo(file);
  int pages = 0;
  // Each directory of the TIFF prints one such heading. The ++at steps past the start of the last
  // match; without it find would return the same place for good.
  for (size_t at = 0; (at = info.find("=== TIFF directory", at)) != std::string::npos; ++at) ++pages;
  return pages;
}

// identify prints the format once per frame with nothing between, so the exact comparisons below
// suit outputs of a single picture.
std::string Identify(const std::string& format, const std::string& file) {
  return Run({"/usr/bin/identify", "-format", format, file}).output;
}

// Pixels that differ (compare -metric AE); -1 when compare cannot tell.
long DifferentPixels(const std::string& a, const std::string& b) {
  // compare writes the metric to standard error, so this relies on Run putting that stream into
  // its output. "null:" throws the difference picture away.
  const std::string out = Run({"/usr/bin/compare", "-metric", "AE", a, b, "null:"}).output;
  // stol takes the leading number and throws when the text starts with none, as an error message
  // does. The failure is recorded without ending the test, and the -1 also fails a caller that
  // expects 0.
  try {
    return std::stol(out);
  } catch (...) {
    ADD_FAILURE() << "compare: " << out;
    return -1;
  }
}

// The member Run hides vrimgtest::Run inside the tests: a plain Run there starts vrimg in the
// private folder with the private TMPDIR, and another program has to be started through the
// qualified name or through the helpers above.
class ImageCommands : public ImageFolderTest {
protected:
  RunOutcome Run(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    return RunHere(args, std::move(env));
  }
};

// Each case goes through "f0" and is then read back by other programs, so a mistake shared by
// vrimg's own reader and writer would still show.
TEST_F(ImageCommands, ConversionsJudgedByTheirReaders) {
  // "png24:" forces three full colour channels; a plain PNG could be written with a palette.
  Convert("-size 64x48 gradient:navy-orange -depth 8 -units PixelsPerInch -density 200 png24:" + P("colour.png"));
  Convert(P("colour.png") + " -compress LZW " + P("colour.tif"));
  Convert("-size 64x48 pattern:checkerboard -monochrome -depth 1 " + P("bilevel.tif"));
  struct Case {
    // The words after "f0": args[0] is the input, which the lossless check reads again, and
    // args[1] only labels the failure messages.
    std::vector<std::string> args;
    std::string output;
    std::vector<std::string> tiffInfo;  // lines tiffinfo must show
    std::string identifyFormat, identifyExpected;
    // True when the output must match args[0] pixel for pixel; false where the case changes size,
    // orientation or colours, or writes JPEG.
    bool lossless;
  };
  // The order matters: the second case turns colour.tif into colour.png and so replaces the input
  // of the cases after it, which works because that conversion is lossless. A quality of 300 has
  // to come out as 75. Width 32 is half of 64, so the missing height in the last case is half of
  // 48, which is 24.
  const std::vector<Case> cases = {
      {{"colour.png", "lzw.tif", "-oc", "lzw", "end"}, "lzw.tif",
       {"Compression Scheme: LZW", "Photometric Interpretation: RGB color", "Software: Tessaline PDF Toolkit v6.1"},
       "%wx%h", "64x48", true},
      // Without an output the input's name takes the output kind's extension.
      {{"colour.tif", "-of", "png", "end"}, "colour.png", {}, "%m %wx%h", "PNG 64x48", true},
      {{"colour.png", "g4.tif", "-oc", "g4", "-color", "dither", "-fo", "lsb2msb", "end"}, "g4.tif",
       {"Compression Scheme: CCITT Group 4", "Bits/Sample: 1", "FillOrder: lsb-to-msb"}, "%wx%h", "64x48", false},
      {{"bilevel.tif", "white.tif", "-oc", "g3", "-minis", "white", "end"}, "white.tif",
       {"Compression Scheme: CCITT Group 3", "Photometric Interpretation: min-is-white"}, "%wx%h", "64x48", true},
      {{"bilevel.tif", "pack.tif", "-oc", "packbits", "-minis", "black", "end"}, "pack.tif",
       {"Compression Scheme: PackBits", "Photometric Interpretation: min-is-black"}, "%wx%h", "64x48", true},
      {{"colour.png", "gray.tif", "-color", "gray8", "-oc", "zip", "end"}, "gray.tif",
       {"Compression Scheme: AdobeDeflate", "Photometric Interpretation: min-is-black", "Bits/Sample: 8"}, "%wx%h",
       "64x48", false},
      {{"colour.png", "q90.jpg", "-of", "jpg", "-qual", "90", "end"}, "q90.jpg", {}, "%Q", "90", false},
      {{"colour.png", "q75.jpg", "-of", "jpg", "-qual", "300", "end"}, "q75.jpg", {}, "%Q", "75", false},
      // "-scale -larger": a smaller picture is extended, a larger one resized.
      {{"colour.png", "ext.png", "-of", "png", "-w", "128", "-h", "96", "-scale", "-larger", "end"}, "ext.png", {},
       "%wx%h", "128x96", false},
      {{"colour.png", "half.png", "-of", "png", "-w", "32", "-h", "24", "-scale", "-larger", "end"}, "half.png", {},
       "%wx%h", "32x24", false},
      {{"colour.png", "rot.tif", "-rotate", "90", "end"}, "rot.tif", {}, "%wx%h", "48x64", false},
      // A resolution of 0 counts as 72 when the missing height is derived.
      {{"colour.png", "res0.png", "-of", "png", "-w", "32", "-xres", "0", "-yres", "0", "-scale", "-larger", "end"},
       "res0.png", {}, "%wx%h", "32x24", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args{"f0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // vrimg runs inside the folder and takes the bare names of the cases; the judging programs do
    // not, so they get the full path.
    const std::string output = P(c.output);
    const RunOutcome r = Run(args);
    ASSERT_EQ(r.result, 0) << r.output;
    // tiffinfo is run only for cases that list lines; the PNG and JPEG outputs have none.
    const std::string info = c.tiffInfo.empty() ? "" : TiffInfo(output);
    for (const std::string& line : c.tiffInfo) {
      EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
    }
    EXPECT_EQ(Identify(c.identifyFormat, output), c.identifyExpected);
    if (c.lossless) {
      EXPECT_EQ(DifferentPixels(P(c.args[0]), output), 0);
    }
  }
  // TMPDIR pointed vrimg at this folder, so a regular file found there is one it did not remove.
  // Empty subfolders are accepted.
  ExpectTempEmpty();
}

// The cases share one existing output, old.tif, and its content is read again after each of them,
// so the case that damages it is the one reported.
TEST_F(ImageCommands, ConversionFailuresReportAndKeepFiles) {
  // The unnamed streams are closed at the end of their statements, so the bytes are on disk before
  // vrimg starts.
  std::ofstream(P("old.tif")) << "keep me";
  std::ofstream(P("junk.png")) << "not a picture at all";
  std::ofstream(P("scan.mdi")) << "MSFT document imaging bytes";
  ASSERT_EQ(::mkfifo(P("pipe.png").c_str(), 0600), 0);  // would block a reader that opened it
  Convert("-size 8x8 xc:red " + P("red.png"));
  struct Case {
    std::vector<std::string> args;
    // An empty message is found in any text, so such a case asks only for a result of -1 and some
    // output.
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"f0", "missing.png", "old.tif", "end"}, "does not exist"},
      {{"f0", "pipe.png", "old.tif", "end"}, "does not exist"},
      {{"f0", "junk.png", "old.tif", "end"}, ""},
      {{"f0", "scan.mdi", "old.tif", "end"}, "MDI files cannot be read"},
      {{"f0", "red.png", "old.tif", "-threads", "many", "end"}, ""},
      {{"f0", "red.png", "old.tif", "-of", "xyz", "end"}, ""},
      {{"f0", "red.png", "old.tif", "-rotate", "sideways", "end"}, ""},
      {{"f0", "red.png", "old.tif", "-w", "2000000000", "-scale", "-larger", "end"}, ""},
  };
  for (const Case& c : cases) {
    // args[3] is the word after the output: the option under test, or "end" where the input itself
    // is at fault.
    SCOPED_TRACE(c.args[1] + " " + c.args[3]);
    const RunOutcome r = Run(c.args);
    EXPECT_EQ(r.result, -1) << r.output;
    EXPECT_FALSE(r.output.empty());
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(ReadFileBytes(P("old.tif")), "keep me");
  }
  ExpectTempEmpty();
}

TEST_F(ImageCommands, SaveOntoAFullFileSystemKeepsTheOldOutput) {
  // Uncompressed, 600 x 600 pixels need at least 360,000 bytes even at one byte each, far more
  // than the 65,536 of the small file system.
  Convert("-size 600x600 xc: +noise Random -depth 8 " + P("noise.tif"));
  // The mount point has to exist before the script mounts over it.
  fs::create_directories(P("small"));
  // A private mount of a 64 KiB file system over the folder: the output
  // there cannot be written whole.
  const std::string script =
      "mount -t tmpfs -o size=64k tmpfs \"$1\" && printf old > \"$1/out.tif\" && "
      "\"$2\" f0 \"$3\" \"$1/out.tif\" -oc none end; echo \"result=$?\"; cat \"$1/out.tif\"; echo; ls -A \"$1\"";
  // unshare -m gives the shell its own mount table, so the mount ends with the shell and the
  // folder can be deleted afterwards; both steps need the right to mount. The word "sh" after the
  // script becomes $0, which makes the folder $1, the program $2 and the picture $3.
  const RunOutcome r = vrimgtest::Run({"/usr/bin/unshare", "-m", "/bin/sh", "-c", script, "sh", P("small"),
                                       VRIMG_PROGRAM, P("noise.tif")},
                                      {"TMPDIR=" + temp_}, false);
  // A result of -1 reaches the shell as 255, since an exit status keeps eight bits. "old" must
  // still be the content, and ls -A lists hidden names too. If the mount fails, && skips the save
  // and this text does not appear.
  EXPECT_NE(r.output.find("result=255\nold\nout.tif\n"), std::string::npos) << r.output;
  ExpectTempEmpty();
}

TEST_F(ImageCommands, HostileImagesFailUnderAOneGigabyteAllocationLimit) {
  // allocator_may_return_null makes an oversized request return null instead of ending the
  // program, so vrimg's own error path is reached. The variable has an effect only in a build with
  // AddressSanitizer.
  const std::vector<std::string> limit{"ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:malloc_limit_mb=1024"};
  std::vector<VrimgJob> jobs;
  const auto shapes = hostileshapes::WriteRefusedShapes(folder_.Root().string());
  // These jobs do not pass through RunHere, so full paths and TMPDIR are given by hand.
  for (const auto& shape : shapes)
    jobs.push_back({{"f0", P(shape.name), P(shape.name + ".out.tif"), "end"}, {limit[0], "TMPDIR=" + temp_}});
  hostileshapes::WriteTIFFPages(P("loop.tif"), 3, true);
  // Added last, so that outcomes[i] still belongs to shapes[i] and back() is this job. Unlike the
  // shapes it must succeed.
  jobs.push_back({{"f1s", P("loop.tif"), P("pages"), "end"}, {limit[0], "TMPDIR=" + temp_}});
  const auto outcomes = VrimgAll(jobs);
  for (size_t i = 0; i < shapes.size(); ++i) {
    SCOPED_TRACE(shapes[i].name);
    EXPECT_EQ(outcomes[i].result, -1) << outcomes[i].output;
    EXPECT_EQ(ReadFileBytes(P(shapes[i].name)), shapes[i].data);  // input unchanged
    EXPECT_FALSE(fs::exists(P(shapes[i].name + ".out.tif")));
  }
  EXPECT_EQ(outcomes.back().result, 0) << outcomes.back().output;
  // The third page file exists and holds a single page, so the split got to the end of the three
  // pages.
  EXPECT_EQ(TiffPages(P("pages/loop-3.tif")), 1);
  ExpectTempEmpty();
}

TEST_F(ImageCommands, JoinMergeSplitAndExtract) {
  // Pages 1, 2 and 4 of a numbered set (3 is missing).
  for (const char* n : {"1", "2", "4"})
    Convert(std::string("-size 40x30 xc:gray") + n + "0 -compress LZW " + P(std::string("page") + n + ".tif"));
  Convert("-size 40x30 pattern:checkerboard -monochrome -compress Fax " + P("g3.tif"));
  // Three pages with different pictures, so that a page taken from the wrong place shows up in the
  // pixel comparisons below.
  Convert("-size 40x30 xc:white xc:black pattern:gray50 -monochrome -compress Group4 " + P("scan.tif"));

  // "f1" asking for a page that is missing fails and deletes nothing.
  RunOutcome r = Run({"f1", P("page%d.tif"), P("joined.tif"), "-p", "3", "a"});
  EXPECT_EQ(r.result, -1);
  EXPECT_NE(r.output.find("Error converting image !!!"), std::string::npos) << r.output;
  // The next command joins these files, so they have to survive the failed one.
  for (const char* n : {"1", "2", "4"}) EXPECT_TRUE(fs::exists(P(std::string("page") + n + ".tif"))) << n;

  // "f1b" stops at the first gap; joined page files go, page 4 stays.
  Convert(P("page1.tif") + " " + P("page1.png"));
  // page1.png was made just before this call because a successful join deletes page1.tif, and the
  // first joined page still needs something to be compared with.
  r = Run({"f1b", P("page%d.tif"), P("joined.tif"), "a"});
  ASSERT_EQ(r.result, 0) << r.output;
  EXPECT_EQ(TiffPages(P("joined.tif")), 2);
  EXPECT_NE(TiffInfo(P("joined.tif")).find("Compression Scheme: LZW"), std::string::npos);
  // ImageMagick counts frames from 0, so [0] is page 1.
  EXPECT_EQ(DifferentPixels(P("page1.png"), P("joined.tif[0]")), 0);
  EXPECT_FALSE(fs::exists(P("page1.tif")));
  EXPECT_FALSE(fs::exists(P("page2.tif")));
  EXPECT_TRUE(fs::exists(P("page4.tif")));

  // "f1m": ".tif+" separates (any case); a Group 3 first page keeps Group 3.
  fs::copy_file(P("g3.tif"), P("G3.TIF"));
  r = Run({"f1m", P("G3.TIF") + "+" + P("scan.tif"), P("merged.tif"), "end"});
  ASSERT_EQ(r.result, 0) << r.output;
  // One page from G3.TIF and three from scan.tif.
  EXPECT_EQ(TiffPages(P("merged.tif")), 4);
  EXPECT_NE(TiffInfo(P("merged.tif")).find("Compression Scheme: CCITT Group 3"), std::string::npos);
  // ".tiff+" is not the separator ".tif+", so after g3.tif the rest of the list stands for one
  // name, and no such file exists.
  r = Run({"f1m", P("g3.tif") + "+" + P("x.tiff") + "+" + P("scan.tif"), P("bad.tif"), "end"});
  EXPECT_EQ(r.result, -1);
  EXPECT_NE(r.output.find("Error merging images !!!"), std::string::npos) << r.output;

  // "f1s" into a missing folder; without a folder, beside the input.
  r = Run({"f1s", P("scan.tif"), P("out/deep"), "end"});
  ASSERT_EQ(r.result, 0) << r.output;
  for (int n = 1; n <= 3; ++n) {
    const std::string page = P("out/deep/scan-" + std::to_string(n) + ".tif");
    EXPECT_EQ(TiffPages(page), 1) << page;
    // Page files count from 1 and frames from 0: scan-1.tif is compared with scan.tif[0],
    // scan-3.tif with scan.tif[2].
    EXPECT_EQ(DifferentPixels(P("scan.tif[" + std::to_string(n - 1) + "]"), page), 0) << page;
    EXPECT_NE(TiffInfo(page).find("CCITT Group 4"), std::string::npos);
  }
  // The "-" takes the place of the folder, and the relative input name is found because vrimg runs
  // in the test folder.
  r = Run({"f1s", "scan.tif", "-", "end"});
  ASSERT_EQ(r.result, 0) << r.output;
  EXPECT_TRUE(fs::exists(P("scan-3.tif")));

  // "f1e": a range, the default (page 1 only), and a range with no page.
  r = Run({"f1e", P("scan.tif"), P("two.tif"), "-pf", "2", "-pt", "3", "end"});
  ASSERT_EQ(r.result, 0) << r.output;
  EXPECT_EQ(TiffPages(P("two.tif")), 2);
  // Pages 2 to 3 were taken, so the second page of two.tif is frame 2 of scan.tif.
  EXPECT_EQ(DifferentPixels(P("scan.tif[2]"), P("two.tif[1]")), 0);
  r = Run({"f1e", P("scan.tif"), P("one.tif"), "end"});
  ASSERT_EQ(r.result, 0) << r.output;
  EXPECT_EQ(TiffPages(P("one.tif")), 1);
  // The next call names no output ("-") and has a range that ends before it starts; the bytes kept
  // here show that the input is not rewritten.
  const std::string before = ReadFileBytes(P("scan.tif"));
  r = Run({"f1e", P("scan.tif"), "-", "-pf", "3", "-pt", "2", "end"});
  EXPECT_EQ(r.result, -1);
  EXPECT_NE(r.output.find("Error extracting images !!!"), std::string::npos) << r.output;
  EXPECT_EQ(ReadFileBytes(P("scan.tif")), before);
  ExpectTempEmpty();
}

TEST_F(ImageCommands, OutsideImageToolConvertsAwkwardNamesAndFailsCleanly) {
  // "f13" learns the folder of the outside tool from the registry. TESSALINE_REGISTRY points it to
  // this private one, so the settings of the machine do not decide the outcome.
  const std::string registry = P("registry");
  // The key is written under the HKLM subfolder, while the environment variable names the folder
  // above it.
  platform::registry::TRegistry hklm(registry + "/HKLM");
  ASSERT_TRUE(hklm.WriteString("SOFTWARE\\Varnel\\Pictorel", "PL_PATH", "/usr/bin"));
  const std::vector<std::string> env{"TESSALINE_REGISTRY=" + registry};
  // "rose:" is a picture built into ImageMagick, 70 x 46 pixels, which is the size looked for in
  // each converted file.
  Convert("rose: " + P("rose.psd"));
  Convert("-size 20x10 xc:blue " + P("blue.psd"));
  // Names the tool could take for an option, a frame selection or a prefix.
  for (const std::string name : {"with blank.psd", "-dash.psd", "frame[0].psd", "tiff:colon.psd"}) {
    SCOPED_TRACE(name);
    fs::copy_file(P("rose.psd"), P(name));
    const RunOutcome r = Run({"f13", P(name), P(name + ".tif"), "end"}, env);
    ASSERT_EQ(r.result, 0) << r.output;
    EXPECT_NE(TiffInfo(P(name + ".tif")).find("Image Width: 70 Image Length: 46"), std::string::npos);
  }
  // Here the last word carries options for the tool in place of "end"; the LZW scheme in the
  // result shows that they reached it.
  RunOutcome r = Run({"f13", P("blue.psd"), P("blue.tif"), "-depth 8 -compress lzw"}, env);
  ASSERT_EQ(r.result, 0) << r.output;
  EXPECT_NE(TiffInfo(P("blue.tif")).find("Compression Scheme: LZW"), std::string::npos);

  // No add-on configured, a tool that fails half-way, a tool that writes nothing.
  std::ofstream(P("keep.tif")) << "old";
  // The folder empty-registry is never created, so no PL_PATH can be found.
  r = Run({"f13", P("rose.psd"), P("keep.tif"), "end"}, {"TESSALINE_REGISTRY=" + P("empty-registry")});
  EXPECT_EQ(r.result, -1);
  fs::create_directories(P("fake"));
  // The loop leaves the last argument in $last, which the script takes as the output to write. It
  // leaves a partial file there and exits with 3.
  std::ofstream(P("fake/convert")) << "#!/bin/sh\nfor last; do :; done\nprintf partial > \"$last\"\nexit 3\n";
  fs::permissions(P("fake/convert"), fs::perms::owner_all);
  // Replaces the path to the real tool, so the conversions that need it have to come before this
  // line.
  ASSERT_TRUE(hklm.WriteString("SOFTWARE\\Varnel\\Pictorel", "PL_PATH", P("fake")));
  r = Run({"f13", P("rose.psd"), P("keep.tif"), "end"}, env);
  EXPECT_EQ(r.result, -1);
  // Writing into the existing file keeps its execute permission. This version exits with 0 but
  // leaves an empty output, so the exit status alone must not count as success.
  std::ofstream(P("fake/convert")) << "#!/bin/sh\nfor last; do :; done\n: > \"$last\"\n";
  r = Run({"f13", P("rose.psd"), P("keep.tif"), "end"}, env);
  EXPECT_EQ(r.result, -1);
  // Read once at the end, this covers the three failed calls together.
  EXPECT_EQ(ReadFileBytes(P("keep.tif")), "old");
  ExpectTempEmpty();
}

}  // namespace

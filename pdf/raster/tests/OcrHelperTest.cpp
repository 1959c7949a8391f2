// The OCR helper run for real over tesseract on pages rendered from known
// words; its page text files are read back field by field.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/raster/tests/HostileShapes.h"
#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/process.h"
#include "tests/support/TestSupport.h"

namespace {

// Starts the built helper program as a child process and judges it by its exit code, its captured
// output and the page files it leaves in a temporary folder. One test renders known words with
// ImageMagick and compares the recognised text and positions with them, another walks through the
// refusals, and the last checks that the installed copy equals the built one. The runs go through
// one launcher, which captures output in the same folder the test uses for its pages.
const std::string kHelper = std::string(TESSA_BINARY_DIR) + "/imagetools/scanlector";

struct THelperRun {
  int code = 0;
  std::string output;
};

// The helper's output goes to helper.out in the caller's folder and is read back before returning,
// so a later run in that folder cannot change an earlier result. A run that does not end by
// exiting within 120 seconds is reported here, yet the caller still gets a result to check.
THelperRun RunHelper(const std::vector<std::string>& words, const platform::ids::TempDir& dir,
                     std::vector<std::string> env = {}) {
  std::vector<std::string> argv{kHelper};
  argv.insert(argv.end(), words.begin(), words.end());
  platform::process::StartOptions start;
  start.extraEnvironment = std::move(env);
  start.outputFile = dir / "helper.out";
  start.resultChannel = false;
  platform::process::WaitOptions wait;
  wait.timeLimitSeconds = 120;
  const auto r = platform::process::Run(argv, start, wait);
  EXPECT_EQ(r.outcome, platform::process::Outcome::kExited);
  return {r.code, hostileshapes::ReadFileBytes(dir / "helper.out")};
}

// A final newline adds no extra element, so the line counts checked below are exact; a carriage
// return before the newline is dropped.
std::vector<std::string> Lines(const std::string& file) {
  std::istringstream in(hostileshapes::ReadFileBytes(file));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST(OCRHelper, RecognisedWordsWithTheirPlaceOnEveryPage) {
  platform::ids::TempDir dir("ocrhelper");
  // Two pages at 300 dpi: known words with their baseline at y = 300 px, and
  // an empty page.
  ASSERT_EQ(tessatest::Run({"/usr/bin/convert", "-density", "300", "-size", "2400x600", "xc:white", "-font",
                            "DejaVu-Sans", "-pointsize", "24", "-fill", "black", "-annotate", "+100+300",
                            "Hello searchable world", "-size", "2400x600", "xc:white", "-type", "Grayscale",
                            "-compress", "LZW", dir / "scan.tif"})
                .code,
            0);
  const THelperRun run = RunHelper({"/f", dir / "scan.tif", "/t", dir / "T", "/l", "1033", "/p"}, dir);
  ASSERT_EQ(run.code, 0) << run.output;
  const auto page = Lines(dir / "T0.pdl");
  ASSERT_EQ(page.size(), 5u);
  EXPECT_EQ(page[0], "1033");
  EXPECT_EQ(page[1], "300*300");
  const char* words[] = {"Hello", "searchable", "world"};
  double previousRight = 0;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(words[i]);
    const auto fields = pdfbase::SplitToArray(page[size_t(i) + 2], '*');
    ASSERT_EQ(fields.size(), 8u);
    EXPECT_EQ(fields[7], words[i]);
    const double left = std::atof(fields[3].c_str()), baseline = std::atof(fields[4].c_str());
    const double width = std::atof(fields[5].c_str()), height = std::atof(fields[6].c_str());
    // Left edges are in pixels at 300 dpi but widths in points, so the previous right edge is
    // converted back. A word at 110 px and 60 points wide ends at 26.4 + 60 = 86.4 points, or 360
    // px, and the next must start beyond that.
    EXPECT_GT(left, previousRight / 72 * 300);
    EXPECT_NEAR(baseline, 300, 8);
    EXPECT_GT(width, 10);
    EXPECT_NEAR(height, 18, 6);  // cap height to descender of 24-point type
    EXPECT_NEAR(std::atof(fields[2].c_str()), 24, 6);
    previousRight = left / 300 * 72 + width;
  }
  EXPECT_NEAR(std::atof(pdfbase::SplitToArray(page[2], '*')[3].c_str()), 110, 15);
  // The empty page still has its file, with no word.
  EXPECT_EQ(Lines(dir / "T1.pdl").size(), 2u);
  EXPECT_FALSE(platform::fs::FileExists(dir / "T.hocr"));
}

TEST(OCRHelper, MissingEngineOrLanguageAndMDIInputFail) {
  platform::ids::TempDir dir("ocrhelper");
  EXPECT_EQ(RunHelper({"/c", "/l", "9"}, dir).code, 0);
  EXPECT_EQ(RunHelper({"/c", "/l", "999"}, dir).code, 3);  // no such language number
  // The helper is started by its path, so the useless PATH only hides the engine from it.
  EXPECT_EQ(RunHelper({"/c", "/l", "9"}, dir, {"PATH=/nonexistent"}).code, 3);
  // No a.mdi is ever written, so the refusal cannot depend on the file's contents.
  const THelperRun mdi = RunHelper({"/f", dir / "a.mdi", "/t", dir / "T", "/o"}, dir);
  EXPECT_EQ(mdi.code, 2);
  EXPECT_NE(mdi.output.find("MDI files cannot be read"), std::string::npos);
  EXPECT_EQ(RunHelper({"/f", dir / "a.tif"}, dir).code, 1);
}

TEST(OCRHelper, InstalledIntoTheLibraryFolder) {
  platform::ids::TempDir library("ocrlib");
  const std::string previous = pdfbase::LibraryPath();
  pdfbase::SetLibraryPath(library.path());
  pdfbase::EnsureOCRHelper();
  EXPECT_TRUE(platform::fs::FileExists(pdfbase::GetLibsFolder() + "scanlector"));
  EXPECT_EQ(hostileshapes::ReadFileBytes(pdfbase::GetLibsFolder() + "scanlector"),
            hostileshapes::ReadFileBytes(kHelper));
  // The earlier path is put back because the temporary folder goes away with this test. The checks
  // above are EXPECTs, which let the test run on to this line.
  pdfbase::SetLibraryPath(previous);
}

}  // namespace

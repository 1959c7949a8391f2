// vrimg's commands called as a library: each reads its own words, so a host
// can run two side by side and gets what the program writes.
#include "pdf/tool/VrimgMain_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pdf/tool/tests/VrimgTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace vrimgtest;

// What differs between two writes of one document: the dates and the file
// and XMP identifiers, each a long run of hex digits and date punctuation
// (nothing else in these files is).
std::string WithoutMoments(const std::string& pdf) {
  auto isMomentChar = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || std::strchr(":+-TZ'", c); };
  std::string out;
  for (size_t i = 0; i < pdf.size();) {
    size_t end = i;
    while (end < pdf.size() && pdf[end] != '\0' && isMomentChar(pdf[end])) ++end;
    if (end - i >= 19) {
      out += '#';
      i = end;
    } else {
      out.append(pdf, i, std::max<size_t>(end - i, 1));
      i += std::max<size_t>(end - i, 1);
    }
  }
  return out;
}

TEST(VrimgLibrary, TwoCommandsOnTwoThreadsWriteWhatTheProgramWrites) {
  TempFolder folder;
  const std::string picture = folder.Path("picture.png");
  ASSERT_EQ(tessatest::Run({"/usr/bin/convert", "-size", "64x48", "gradient:red-blue", picture}).code, 0);
  const std::string document = folder.Path("pages.pdf");
  tessatest::WriteWholeFile(document, TaggedPdf("P", 3));

  // The same words for both runs but the output's name.
  auto image = [&](const std::string& output) {
    return std::vector<std::string>{"f0", picture, output, "-of", "bmp", "-w", "40", "-h", "20", "-scale", "end"};
  };
  auto turn = [&](const std::string& output) {
    return std::vector<std::string>{"f15", document, output, "-rotate", "90", "-pages", "2-3", "-p9", "false",
                                    "-title", "Turned", "end"};
  };
  auto withProgramName = [](std::vector<std::string> words) {
    words.insert(words.begin(), "vrimg");
    return pdftool::TCommandLine(std::move(words));
  };

  int32_t imageResult = -2, turnResult = -2;
  std::thread first([&] { imageResult = pdftool::RunVrimg(withProgramName(image(folder.Path("inside.bmp")))); });
  std::thread second([&] { turnResult = pdftool::RunVrimg(withProgramName(turn(folder.Path("inside.pdf")))); });
  first.join();
  second.join();
  EXPECT_EQ(imageResult, 0);
  EXPECT_EQ(turnResult, 0);

  const std::vector<RunOutcome> program = VrimgAll({{image(folder.Path("program.bmp")), {}},
                                                    {turn(folder.Path("program.pdf")), {}}});
  EXPECT_EQ(program[0].result, 0) << program[0].output;
  EXPECT_EQ(program[1].result, 0) << program[1].output;

  const std::string insideImage = tessatest::ReadWholeFile(folder.Path("inside.bmp"));
  EXPECT_FALSE(insideImage.empty());
  EXPECT_EQ(insideImage, tessatest::ReadWholeFile(folder.Path("program.bmp")));
  const std::string insidePdf = tessatest::ReadWholeFile(folder.Path("inside.pdf"));
  EXPECT_NE(insidePdf.find("Turned"), std::string::npos);
  EXPECT_EQ(WithoutMoments(insidePdf), WithoutMoments(tessatest::ReadWholeFile(folder.Path("program.pdf"))));
  ExpectQpdfClean(folder.Path("inside.pdf"));
}

}  // namespace

// "-lin" as each command takes it: a flag where it is one, a value where it
// takes one (an unreadable value off, or left at the command's default),
// the long word only where the command knows it. Judged by pdfinfo.
#include <gtest/gtest.h>

#include "pdf/tool/tests/ImageFolderTest.h"
#include "pdf/tool/tests/VrimgTestSupport.h"
#include "tests/support/PdfCorpus.h"

namespace {

using SharedOptionsProgram = vrimgtest::ImageFolderTest;

TEST_F(SharedOptionsProgram, LinearizeInEachCommandsForm) {
  const std::string input = P("in.pdf"), picture = P("in.png"), script = P("mark.vstp"), printed = P("gs.pdf");
  tessatest::WriteWholeFile(input, tessatest::MakeOutlinedPdf());
  // The decompressing command linearizes only a first page of several objects.
  ASSERT_TRUE(tessatest::MakeGhostscriptPdf("/Helvetica 20 selectfont 72 720 moveto (One) show showpage "
                                            "72 720 moveto (Two) show showpage", printed));
  tessatest::WriteWholeFile(script, "\\stamp \n\\text Mark\n\\x 72\n\\y 72\n");
  vrimgtest::Convert("-size 60x40 xc:red " + picture);
  struct Case {
    std::vector<std::string> args;  // the output is "out<i>.pdf", the in-place input "copy<i>.pdf"
    bool linearized;
  };
  const std::vector<Case> cases = {
      {{"f22", printed, "@", "-lin"}, true},
      {{"f22", printed, "@", "-lin", "false"}, true},
      {{"f22", printed, "@"}, false},
      {{"f11", picture, "@", "-linearize"}, true},
      {{"f11", picture, "@", "-lin", "false"}, true},
      {{"f11", picture, "@", "-units", "-lin"}, false},
      {{"f10", input, "@", "-p2", "A4", "-lin", "true"}, true},
      {{"f10", input, "@", "-p2", "A4", "-lin"}, false},
      {{"f15", input, "@", "-rotate", "90", "-lin", "1"}, true},
      {{"f15", input, "@", "-rotate", "90", "-lin", "true", "-lin", "junk"}, false},
      {{"f4", input, "@", "-lin", "TRUE"}, true},
      {{"f2", input, "@", "-p2", script, "-lin", "true"}, true},
      {{"f2", input, "@", "-p2", script, "-linearize", "true"}, false},
      {{"f5", input, "@"}, true},
      {{"f5", input, "@", "-lin", "junk"}, true},
      {{"f5", input, "@", "-lin", "0"}, false},
      {{"f5m", input, "@", "-lin", "false", "-lin", "junk"}, false},
      {{"f16", input, "@", "-fpage", "1", "-lpage", "1", "-lin", "junk"}, false},
      {{"f16", input, "@", "-fpage", "1", "-lpage", "1", "-lin", "1"}, true},
      {{"f2n", "@copy", "-lin", "true"}, true},
      {{"f2n", "@copy", "-linearize"}, false},
  };
  std::vector<vrimgtest::VrimgJob> jobs;
  std::vector<std::string> outputs;
  for (size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::string> args = cases[i].args;
    for (std::string& a : args)
      if (a == "@") {
        a = outputs.emplace_back(P("out" + std::to_string(i) + ".pdf"));
      } else if (a == "@copy") {
        a = outputs.emplace_back(P("copy" + std::to_string(i) + ".pdf"));
        std::filesystem::copy_file(input, a);
      }
    args.push_back("end");
    jobs.push_back({args, {"TMPDIR=" + temp_}});
  }
  const auto runs = vrimgtest::VrimgAll(jobs);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::PrintToString(cases[i].args));
    ASSERT_EQ(runs[i].result, 0) << runs[i].output;
    vrimgtest::ExpectQpdfClean(outputs[i]);
    EXPECT_EQ(vrimgtest::PdfInfo(outputs[i], "")["Optimized"], cases[i].linearized ? "yes" : "no");
  }
}

}  // namespace

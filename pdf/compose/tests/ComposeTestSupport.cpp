/*
 * Runs the writer's save sequence and outside command-line tools for the tests, and turns a
 * non-zero exit code into a test failure.
 */
#include "pdf/compose/tests/ComposeTestSupport.h"

#include <gtest/gtest.h>

namespace pdfcompose::testsupport {

void Save(pdfcore::TPDFWriter& writer) {
  writer.BuildInfoDictionary();
  pdfcore::TSaveStep reached;
  writer.Save(reached);
}

std::string Tool(const std::vector<std::string>& argv) {
  const ToolResult r = RunTool(argv);
  EXPECT_EQ(r.code, 0) << argv[0] << ": " << r.output;
  return r.output;
}

void Convert(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/convert"};
  argv.insert(argv.end(), args.begin(), args.end());
  const ToolResult r = RunTool(argv);
  // A fatal failure here leaves this function, not the calling test.
  ASSERT_EQ(r.code, 0) << r.output;
}

}  // namespace pdfcompose::testsupport

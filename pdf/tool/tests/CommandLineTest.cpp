/*
 * Checks how the command line is indexed and how single words become booleans, integers, passwords
 * and environment variable names. TCommandLine is built from plain word lists, so no process is
 * started.
 */
#include "pdf/tool/CommandLine_unit.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "pdf/base/DataTypes_unit.h"

namespace pdftool {
namespace {

TEST(CommandLine, PositionsAndCount) {
  struct Case {
    std::vector<std::string> argv;
    int count;
  } cases[] = {
      {{"vrimg"}, 0},
      {{"vrimg", "f20"}, 0},
      {{"vrimg", "f20", "end"}, 1},
      {{"vrimg", "f20", "in.pdf", "-openpwd", "secret", "end"}, 4},
  };
  for (const Case& c : cases) {
    const TCommandLine args(c.argv);
    // The program name and command are not counted, and the count stops at 0: six words give 4,
    // one word gives 0.
    EXPECT_EQ(args.WideArgCount(), c.count);
    for (size_t i = 0; i < c.argv.size(); ++i) EXPECT_EQ(args.WideArgStr(int(i)), c.argv[i]);
    EXPECT_EQ(args.WideArgStr(int(c.argv.size())), "");
    EXPECT_EQ(args.WideArgStr(-1), "");
  }
}

TEST(CommandLine, ValueForms) {
  struct BoolCase {
    const char* text;
    bool def, expected;
  } bools[] = {{"TRUE", false, true}, {"false", true, false}, {"0", true, false},
               {"7", false, true},    {"yes", true, true},    {"yes", false, false}};
  // Unrecognised text such as "yes" yields the default passed in, hence its two cases.
  for (const auto& c : bools) EXPECT_EQ(BooleanValue(c.text, c.def), c.expected) << c.text;
  EXPECT_EQ(IntegerValue("42", 1), 42);
  EXPECT_EQ(IntegerValue("-3", 1), -3);
  EXPECT_EQ(IntegerValue("4x", 1), 1);
  // Too large for 32 bits, so it falls back to the default like malformed text.
  EXPECT_EQ(IntegerValue("99999999999", 1), 1);
  EXPECT_EQ(StrictIntegerValue("12"), 12);
  EXPECT_THROW(StrictIntegerValue("twelve"), pdfbase::EPDFError);
  EXPECT_EQ(PasswordValue(std::string(200, 'p')).size(), 127u);
  // The two-byte é survives, while the omega becomes a question mark.
  EXPECT_EQ(AnsiValue("caf\xC3\xA9 \xCE\xA9"), "caf\xC3\xA9 ?");
}

TEST(CommandLine, PasswordVariables) {
  EXPECT_EQ(PasswordVariableName("-openpwd"), "VRIMG_OPENPWD");
  EXPECT_EQ(PasswordVariableName("-U"), "VRIMG_U");
}

}  // namespace
}  // namespace pdftool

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
    EXPECT_EQ(args.WideArgCount(), c.count);
    for (size_t i = 0; i < c.argv.size(); ++i) EXPECT_EQ(args.WideArgStr(int(i)), c.argv[i]);
    EXPECT_EQ(args.WideArgStr(int(c.argv.size())), "");
    EXPECT_EQ(args.WideArgStr(-1), "");
  }
}

// The option loop visits positions 3 to the count and never the spare word;
// a value is compared again as an option word.
TEST(CommandLine, OptionLoop) {
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> seen;  // word, value ("-" when unread)
  } cases[] = {
      {{"vrimg", "f5", "in", "out", "-LIN", "true", "end"},
       {{"out", "-LIN"}, {"-lin", "true"}, {"true", "-"}}},
      {{"vrimg", "f5", "in", "out", "-lin", "true"}, {{"out", "-lin"}, {"-lin", "-"}}},
      {{"vrimg", "f5", "in", "out", "-title", "-lin", "x", "end"},
       {{"out", "-title"}, {"-title", "-lin"}, {"-lin", "x"}, {"x", "-"}}},
  };
  for (const Case& c : cases) {
    const TCommandLine args(c.argv);
    std::vector<std::pair<std::string, std::string>> seen;
    args.ForEachOption(3, [&](const std::string& word, int position) {
      seen.emplace_back(word, args.OptionValue(position).value_or("-"));
    });
    EXPECT_EQ(seen, c.seen);
  }
}

TEST(CommandLine, ValueForms) {
  struct BoolCase {
    const char* text;
    bool def, expected;
  } bools[] = {{"TRUE", false, true}, {"false", true, false}, {"0", true, false},
               {"7", false, true},    {"yes", true, true},    {"yes", false, false}};
  for (const auto& c : bools) EXPECT_EQ(BooleanValue(c.text, c.def), c.expected) << c.text;
  EXPECT_EQ(IntegerValue("42", 1), 42);
  EXPECT_EQ(IntegerValue("-3", 1), -3);
  EXPECT_EQ(IntegerValue("4x", 1), 1);
  EXPECT_EQ(IntegerValue("99999999999", 1), 1);
  EXPECT_EQ(StrictIntegerValue("12"), 12);
  EXPECT_THROW(StrictIntegerValue("twelve"), pdfbase::EPDFError);
  EXPECT_EQ(PasswordValue(std::string(200, 'p')).size(), 127u);
  EXPECT_EQ(AnsiValue("caf\xC3\xA9 \xCE\xA9"), "caf\xC3\xA9 ?");
}

TEST(CommandLine, PasswordsFromTheCommandLineOrTheEnvironment) {
  EXPECT_EQ(PasswordVariableName("-openpwd"), "VRIMG_OPENPWD");
  EXPECT_EQ(PasswordVariableName("-U"), "VRIMG_U");
  ::setenv("VRIMG_OPENPWD", "from-env", 1);
  struct Case {
    std::vector<std::string> argv;
    std::string expected;
  } cases[] = {
      {{"vrimg", "f20", "in.pdf", "-openpwd", "given", "end"}, "given"},
      {{"vrimg", "f20", "in.pdf", "-OpenPwd", "given", "end"}, "given"},
      {{"vrimg", "f20", "in.pdf", "end"}, "from-env"},
      // Present without a readable value: the command line still rules.
      {{"vrimg", "f20", "in.pdf", "-openpwd", "end"}, ""},
      // Without the spare word the option is never visited: absent.
      {{"vrimg", "f20", "in.pdf", "-openpwd"}, "from-env"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TCommandLine(c.argv).ReadPasswordOption(3, "-openpwd"), c.expected);
  }
  ::unsetenv("VRIMG_OPENPWD");
  EXPECT_EQ(TCommandLine({"vrimg", "f20", "in.pdf", "end"}).ReadPasswordOption(3, "-openpwd"), "");
}

}  // namespace
}  // namespace pdftool

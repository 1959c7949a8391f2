// The declared options: how each form reads its value, the passes, the
// passwords, the words a command does not take, and the usage text.
#include "pdf/tool/CommandOptions_unit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "pdf/base/DataTypes_unit.h"
#include "pdf/tool/SharedOptions_unit.h"
#include "pdf/tool/VrimgMain_unit.h"

namespace pdftool {
namespace {

TCommandLine Line(std::vector<std::string> options, bool spareWord = true) {
  std::vector<std::string> argv = {"vrimg", "f5", "in.pdf", "out.pdf"};
  argv.insert(argv.end(), options.begin(), options.end());
  if (spareWord) argv.push_back("end");
  return TCommandLine(argv);
}

TEST(CommandOptions, BooleanForms) {
  enum Kind { Switch, LongSwitch, Value, Kept };
  struct Case {
    std::vector<std::string> options;
    Kind kind;
    bool start, expected;
  } cases[] = {
      {{}, Switch, true, false},  // a switch starts off
      {{"-lin"}, Switch, false, true},
      {{"-LIN", "false"}, Switch, false, true},
      {{"-linearize"}, Switch, false, false},
      {{"-linearize"}, LongSwitch, false, true},
      {{}, Value, true, true},
      {{"-lin", "True"}, Value, false, true},
      {{"-lin", "0"}, Value, true, false},
      {{"-lin", "junk"}, Value, true, false},
      {{"-lin"}, Value, false, false},  // the last word has no value
      {{"-lin"}, Value, true, true},
      {{"-lin", "true", "-lin", "junk"}, Value, false, false},
      {{"-lin", "junk"}, Kept, true, true},
      {{"-lin", "false", "-lin", "junk"}, Kept, true, false},
      // A value is compared with the option words again.
      {{"-title", "-lin", "1"}, Value, false, true},
  };
  for (const Case& c : cases) {
    bool linearize = !c.start;
    TOptionTable table;
    if (c.kind == Switch || c.kind == LongSwitch)
      table.Add(LinearizeSwitch(linearize, c.kind == LongSwitch));
    else
      table.Add(LinearizeOption(linearize, c.kind == Kept ? TOtherText::Kept : TOtherText::False, c.start));
    ReadOptions(Line(c.options), table);
    EXPECT_EQ(linearize, c.expected) << testing::PrintToString(c.options);
  }
}

// "-or" reads its value even when last and skips it; "-units" skips its
// value; a second pass reads after every first-pass option.
TEST(CommandOptions, SkippedValuesAndTheSecondPass) {
  struct Case {
    std::vector<std::string> options;
    std::string seen;  // the words the first pass applied, then the second's
  } cases[] = {
      {{"-units", "-mono", "-mono"}, "units(-mono) mono page(A4)"},
      {{"-or", "-mono"}, "or(-mono) page(A4)"},
      {{"-page", "A4", "-mono", "-or"}, "mono or(end) page(A4)"},  // "-or" last reads the spare word
      {{"-page", "A5", "-units", "mm"}, "units(mm) page(A5)"},
  };
  for (const Case& c : cases) {
    std::string seen;
    auto note = [&seen](std::string what) { seen += (seen.empty() ? "" : " ") + what; };
    TOptionTable table;
    TOption orientation = Custom({"-or"}, TValueForm::Text, [&](const std::optional<std::string>& v) {
      note("or(" + v.value_or("none") + ")");
    });
    orientation.Spec.ValueWhenLast = orientation.Spec.SkipsValue = true;
    TOption units = Valued({"-units"}, TValueForm::Text, [&](const std::string& v) { note("units(" + v + ")"); });
    units.Spec.SkipsValue = true;
    TOption page = Valued({"-page"}, TValueForm::Text, [&](const std::string& v) { note("page(" + v + ")"); });
    page.Spec.SkipsValue = true;
    table.Add(std::move(orientation)).Add(std::move(units)).Add(Flag({"-mono"}, [&] { note("mono"); }));
    table.Add(std::move(page).InSecondPass());
    std::vector<std::string> options = c.options;
    if (options.front() != "-page") options.insert(options.end(), {"-page", "A4"});
    ReadOptions(Line(options), table);
    EXPECT_EQ(seen, c.seen) << testing::PrintToString(options);
  }
}

TEST(CommandOptions, PasswordsFromTheCommandLineOrTheEnvironment) {
  ::setenv("VRIMG_OPENPWD", "from-env", 1);
  struct Case {
    std::vector<std::string> options;
    bool spareWord;
    std::string expected;
  } cases[] = {
      {{"-openpwd", "given"}, true, "given"},
      {{"-OpenPwd", "given"}, true, "given"},
      {{"-openpwd", "first", "-openpwd", "second"}, true, "second"},
      {{}, true, "from-env"},
      // Present without a readable value: the command line still rules.
      {{"-openpwd"}, true, ""},
      // Without the spare word the option is never visited: absent.
      {{"-openpwd"}, false, "from-env"},
      // A value an option skips is still looked at for a password.
      {{"-units", "-openpwd", "given"}, true, "given"},
      {{"-openpwd", std::string(200, 'p')}, true, std::string(127, 'p')},
  };
  for (const Case& c : cases) {
    std::string password = "unset";
    TOptionTable table;
    TOption units = Valued({"-units"}, TValueForm::Text, [](const std::string&) {});
    units.Spec.SkipsValue = true;
    table.Add(std::move(units)).Add(OpenPasswordOption(password));
    ReadOptions(Line(c.options, c.spareWord), table);
    EXPECT_EQ(password, c.expected) << testing::PrintToString(c.options);
  }
  ::unsetenv("VRIMG_OPENPWD");
  std::string password = "unset";
  TOptionTable table;
  table.Add(OpenPasswordOption(password));
  ReadOptions(Line({}), table);
  EXPECT_EQ(password, "");
}

TEST(CommandOptions, DocumentOptionsFillTheirRecords) {
  ::setenv("VRIMG_OWNER", "from-environment", 1);
  TEncryptParams encryption;
  TInfoTexts info;
  TViewerSettings viewer;
  std::optional<std::string> version;
  bool objectStreams = true;
  TOptionTable table;
  table.Add(DocumentOptions(encryption, info, viewer));
  table.Add(VersionOption([&version](const std::string& text) { version = text; }));
  ReadOptions(Line({"-v", "1.5", "-openatpage", "2", "-title", "T", "-user", "uu", "-hidetoolbar", "1",
                    "-centerwindow", "yes", "-layout", "twopageleft", "-ekeylength", "x", "-ver", "6", "-p9", "1"}),
              table);
  EXPECT_EQ(version, "6") << "the last of \"-v\" and \"-ver\" counts";
  EXPECT_TRUE(objectStreams) << "an option the table does not declare is left alone";
  EXPECT_EQ(viewer.OpenAtPage, 2);
  EXPECT_EQ(viewer.ViewerFlags, 1);
  EXPECT_EQ(viewer.PageLayout, 3);
  EXPECT_EQ(info.Title, "T");
  EXPECT_EQ(encryption.UserPassword, "uu");
  EXPECT_EQ(encryption.OwnerPassword, "from-environment");
  EXPECT_TRUE(encryption.Encrypt) << "a key length asks for encryption, readable or not";
  EXPECT_EQ(encryption.KeyLength, 40);
  ::unsetenv("VRIMG_OWNER");

  // The view options alone take the opening page, never the texts.
  TViewerSettings view;
  TOptionTable viewTable;
  viewTable.Add(ViewOptions(view));
  ReadOptions(Line({"-openatpage", "3", "-title", "T"}), viewTable);
  EXPECT_EQ(view.OpenAtPage, 3);
  std::set<std::string_view> words;
  for (const TOptionSpec& spec : viewTable.Specs()) words.insert(spec.Words.begin(), spec.Words.end());
  EXPECT_EQ(words.count("-title"), 0u);

  std::optional<std::string> none;
  TOptionTable versionOnly;
  versionOnly.Add(VersionOption([&none](const std::string& text) { none = text; }));
  ReadOptions(Line({"-v"}), versionOnly);
  EXPECT_FALSE(none.has_value()) << "a last word has no value";
}

TEST(CommandOptions, StrictIntegersFail) {
  int32_t threads = 0;
  TOptionTable table;
  table.Add(StrictInteger({"-threads"}, [&threads](int32_t n) { threads = n; }));
  ReadOptions(Line({"-threads", "12"}), table);
  EXPECT_EQ(threads, 12);
  EXPECT_THROW(ReadOptions(Line({"-threads", "twelve"}), table), pdfbase::EPDFError);
}

// A word that begins with "-" and is no option is named, unless it stands
// where a value stands: after an option that takes one, or after an unknown
// word (which may be a password's option misspelt).
TEST(CommandOptions, UnknownWordsAreNamedButNeverValues) {
  const std::vector<TOptionSpec> specs = DeclaredOptions("f5");
  const TCommandSyntax f5{"f5", "INPUT OUTPUT", "merge"};
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> named;
  } cases[] = {
      {{"-lin", "true", "-title", "-x"}, {}},
      {{"-linn", "true"}, {"-linn"}},
      {{"-LINN", "true", "-Lin", "false"}, {"-LINN"}},
      {{"-ownr", "-secret", "-lin", "1"}, {"-ownr"}},
      {{"-hidetoolbar", "-1", "-foo", "-bar", "-baz"}, {"-foo", "-baz"}},
      {{"-title", "-foo", "-bar"}, {"-bar"}},
  };
  for (const Case& c : cases) EXPECT_EQ(UnknownOptions(Line(c.options), f5, specs), c.named) << testing::PrintToString(c.options);
  // The positions before the first option hold names, whatever they begin with.
  const TCommandLine report({"vrimg", "f21", "in.pdf", "-report.info", "-openpwd", "x", "-y", "end"});
  EXPECT_EQ(UnknownOptions(report, {"f21", "INPUT REPORT", "report", 4}, DeclaredOptions("f21")),
            std::vector<std::string>{"-y"});
  std::ostringstream out;
  WarnUnknownOptions(Line({"-linn", "true"}), f5, specs, out);
  EXPECT_EQ(out.str(), "vrimg f5: unknown option \"-linn\" ignored (\"vrimg f5\" alone lists the options)\n");
}

// Every command declares each word once, in lower case, and its usage text
// names every one.
TEST(CommandOptions, EachCommandDeclaresItsWordsOnceAndListsThem) {
  const std::vector<std::string_view> codes = CommandCodes();
  ASSERT_EQ(codes.size(), 25u);
  const std::string all = CommandUsage({});
  for (std::string_view code : codes) {
    SCOPED_TRACE(std::string(code));
    EXPECT_NE(all.find("vrimg " + std::string(code) + " "), std::string::npos);
    const std::string usage = CommandUsage(code);
    std::set<std::string_view> seen;
    for (const TOptionSpec& spec : DeclaredOptions(code))
      for (std::string_view word : spec.Words) {
        EXPECT_TRUE(seen.insert(word).second) << word;
        EXPECT_EQ(word.front(), '-');
        for (char ch : word) EXPECT_FALSE(ch >= 'A' && ch <= 'Z') << word;
        EXPECT_NE(usage.find(" " + std::string(word)), std::string::npos) << word;
      }
  }
  EXPECT_NE(CommandUsage("f20").find("-openpwd PASSWORD (or VRIMG_OPENPWD)"), std::string::npos);
  EXPECT_NE(CommandUsage("f11").find("-al, -align 0-8"), std::string::npos);
}

}  // namespace
}  // namespace pdftool

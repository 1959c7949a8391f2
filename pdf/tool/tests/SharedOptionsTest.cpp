/*
 * Checks in memory, without starting the program, how a table of option rows turns command-line
 * words into values in the caller's variables. Each row ties an option to a form and a target;
 * ReadSharedOptions goes through the words and fills the targets, while ReadSharedOption tries one
 * word at a given index and tells whether the table took it. The first test varies a single
 * boolean row, the second mixes texts, structures and an environment variable, which has to be set
 * before the words are read.
 */
#include "pdf/tool/SharedOptions_unit.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pdftool {
namespace {

TEST(SharedOptions, BooleanForms) {
  struct Case {
    std::vector<std::string> options;
    // Flag looks only at the option's presence, so "-LIN false" still turns it on. Value reads the
    // next word and takes an unreadable one as false, whereas ValueOrKept then leaves what stood
    // before: the default, or an earlier "false".
    TOptionForm form;
    bool def, longWord, expected;
  } cases[] = {
      {{}, TOptionForm::Flag, false, false, false},
      {{"-lin"}, TOptionForm::Flag, false, false, true},
      {{"-LIN", "false"}, TOptionForm::Flag, false, false, true},
      {{"-linearize"}, TOptionForm::Flag, false, false, false},
      {{"-linearize"}, TOptionForm::Flag, false, true, true},
      {{}, TOptionForm::Value, true, false, true},
      {{"-lin", "True"}, TOptionForm::Value, false, false, true},
      {{"-lin", "0"}, TOptionForm::Value, true, false, false},
      {{"-lin", "junk"}, TOptionForm::Value, true, false, false},
      {{"-lin"}, TOptionForm::Value, false, false, false},  // the last word has no value
      {{"-lin"}, TOptionForm::Value, true, false, true},
      {{"-lin", "true", "-lin", "junk"}, TOptionForm::Value, false, false, false},
      {{"-lin", "junk"}, TOptionForm::ValueOrKept, true, false, true},
      {{"-lin", "false", "-lin", "junk"}, TOptionForm::ValueOrKept, true, false, false},
      {{"-title", "-lin", "1"}, TOptionForm::Value, false, false, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"vrimg", "f5", "in.pdf", "out.pdf"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    // The closing word never serves as a value: "-lin" right before it leaves the default, true or
    // false, in place.
    argv.push_back("end");
    // Starting from the opposite of the default shows that the reader itself writes the default
    // when no option is given.
    bool linearize = !c.def;
    const TOptionRow rows[] = {{.Option = TSharedOption::Linearize,
                                .Form = c.form,
                                .Target = &linearize,
                                .Default = c.def,
                                .LongWord = c.longWord}};
    ReadSharedOptions(TCommandLine(argv), 3, rows);
    EXPECT_EQ(linearize, c.expected) << testing::PrintToString(c.options);
  }
}

TEST(SharedOptions, VersionPasswordsAndDocumentOptions) {
  ::setenv("VRIMG_OWNER", "from-environment", 1);
  const TCommandLine args({"vrimg", "f15", "in.pdf", "out.pdf", "-v", "1.5", "-ver", "6", "-openpwd", "u",
                           "-openatpage", "2", "-title", "T", "-user", "uu", "-p9", "1", "end"});
  std::optional<std::string> version;
  std::string password;
  bool objectStreams = true;
  TEncryptParams encryption;
  TInfoTexts info;
  TViewerSettings viewer;
  const TOptionRow rows[] = {
      {TSharedOption::Version, TOptionForm::Value, &version},
      {TSharedOption::OpenPassword, TOptionForm::Value, &password},
      {TSharedOption::DocumentOptions, TOptionForm::Value, TDocumentTargets{&encryption, &info, &viewer}},
  };
  ReadSharedOptions(args, 3, rows);
  // Both -v and -ver set the version and the later one wins, as plain text: "6" replaces "1.5".
  EXPECT_EQ(version, "6");
  EXPECT_EQ(password, "u");
  EXPECT_EQ(viewer.OpenAtPage, 2);
  EXPECT_EQ(info.Title, "T");
  EXPECT_EQ(encryption.UserPassword, "uu");
  // No word gives an owner password, so the one from the environment is used.
  EXPECT_EQ(encryption.OwnerPassword, "from-environment");
  EXPECT_TRUE(objectStreams) << "an option the table does not name is left alone";

  // The view options alone take the opening page, never the texts.
  TViewerSettings view;
  const TOptionRow viewRows[] = {{TSharedOption::ViewOptions, TOptionForm::Value, TDocumentTargets{nullptr, nullptr, &view}}};
  // The index must be the option's own position in args: "-openatpage" is word 10 and "-title"
  // word 12, counting from 0. Adding words before them means changing both numbers.
  EXPECT_TRUE(ReadSharedOption(args, "-openatpage", 10, viewRows));
  EXPECT_FALSE(ReadSharedOption(args, "-title", 12, viewRows));
  EXPECT_EQ(view.OpenAtPage, 2);

  std::optional<std::string> none;
  const TOptionRow versionOnly[] = {{TSharedOption::Version, TOptionForm::Value, &none}};
  ReadSharedOptions(TCommandLine({"vrimg", "f15", "in.pdf", "out.pdf", "-v", "end"}), 3, versionOnly);
  EXPECT_FALSE(none.has_value()) << "a last word has no value";
  ::unsetenv("VRIMG_OWNER");
}

}  // namespace
}  // namespace pdftool

// The resource writer: its command line in process, its effect as the built
// program with the files the build made it carry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "platform/fs.h"
#include "setup/StowBox.h"
#include "tests/support/TestSupport.h"

namespace setup {
namespace {

TEST(StowArguments, OptionWalk) {
  struct Case {
    std::vector<std::string> words;
    std::string tessa, resource, templates;
    bool refresh;
  } cases[] = {
      {{"-tessapath", "/i/", "-resourcepath", "/r/", "-templatesdir", "t/", "-refresh", "-1", "end"},
       "/i/", "/r/", "t/", true},
      // Names compare exactly.
      {{"-TessaPath", "/i/", "-resourcepath", "/r/"}, "", "/r/", "", false},
      // A value is never read as an option, even when it spells one.
      {{"-tessapath", "-resourcepath", "/r/"}, "-resourcepath", "", "", false},
      // An option without a following word has no value.
      {{"-resourcepath", "/r/", "-tessapath"}, "", "/r/", "", false},
      // The words end at the first empty one.
      {{"-tessapath", "/i/", "", "-resourcepath", "/r/"}, "/i/", "", "", false},
      {{"-tessapath", "", "-resourcepath", "/r/"}, "", "", "", false},
      // Refresh words: true/false in any case or a number; other text keeps
      // what was read before.
      {{"-refresh", "TRUE"}, "", "", "", true},
      {{"-refresh", "-1", "-refresh", "False"}, "", "", "", false},
      {{"-refresh", "7"}, "", "", "", true},
      {{"-refresh", "-1", "-refresh", "yes"}, "", "", "", true},
      {{"-refresh", "0", "end"}, "", "", "", false},
  };
  for (const Case& c : cases) {
    const StowOptions o = ParseStowArguments(c.words);
    SCOPED_TRACE(::testing::PrintToString(c.words));
    EXPECT_EQ(o.tessaPath, c.tessa);
    EXPECT_EQ(o.resourcePath, c.resource);
    EXPECT_EQ(o.templatesDir, c.templates);
    EXPECT_EQ(o.refresh, c.refresh);
  }
}

TEST(StowBox, CarriedFilesAreFoundIgnoringCaseAndAMissingOneFailsWithoutRefresh) {
  tessatest::TempFolder folder("stowbox-");
  const StowOptions options{folder.path() + "inst/", folder.path() + "res/", "t/", false};
  const CarriedFile carried[] = {{"iNc", "rules\r\n"}};
  TStowBox box(options, carried);
  box.WriteAllResources(true);  // the rest is not carried: passed over
  EXPECT_EQ(tessatest::ReadWholeFile(options.tessaPath + "tessaline.inc"), "rules\r\n");
  EXPECT_TRUE(tessatest::FolderEntries(options.tessaPath + "modules/").empty());
  EXPECT_THROW(box.WriteAllResources(false), StowError);
}

// The build's table of carried files: resource name -> file it was made from.
std::map<std::string, std::string> CarriedSources() {
  std::ifstream in(TESSA_CARRIED_TABLE);
  std::vector<std::string> files, names;
  const std::regex incbin(R"re(\.incbin "(.*)")re"), name(R"re(\.asciz "(.*)")re");
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, m, incbin)) files.push_back(m[1]);
    if (std::regex_search(line, m, name)) names.push_back(m[1]);
  }
  std::map<std::string, std::string> table;
  for (size_t i = 0; i < names.size() && i < files.size(); ++i) table[names[i]] = files[i];
  return table;
}

std::string Sha256(const std::string& path) {
  const auto r = tessatest::Run({"/usr/bin/sha256sum", path});
  return r.output.substr(0, 64);
}

class StowBoxProgram : public ::testing::Test {
protected:
  std::string install() const { return folder_.path() + "inst/"; }
  std::string resources() const { return folder_.path() + "res/"; }

  tessatest::RunResult Stow(const std::string& refresh, bool withTemplates = true) {
    std::vector<std::string> argv{TESSA_STOWBOX_PROGRAM, "-tessapath", install(), "-resourcepath", resources()};
    if (withTemplates) argv.insert(argv.end(), {"-templatesdir", "configs/templates/"});
    argv.insert(argv.end(), {"-refresh", refresh, "end"});
    return tessatest::Run(argv);
  }

  // Every file below the folder with its modification time.
  std::map<std::string, timespec> Files(const std::string& root) {
    std::map<std::string, timespec> files;
    if (!platform::fs::DirectoryExists(root)) return files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      struct stat st {};
      if (e.is_regular_file() && ::lstat(e.path().c_str(), &st) == 0) files[e.path()] = st.st_mtim;
    }
    return files;
  }

  tessatest::TempFolder folder_{"stowbox-"};
};

const std::map<std::string, std::string> kTargets = {
    {"INC", "inst/tessaline.inc"},           {"VRPRINT", "inst/modules/vrprint.lib"},
    {"TESSABOOT", "inst/modules/tessaboot"}, {"EXTRACT", "inst/modules/extract"},
    {"ICONVEXE", "inst/modules/iconv"},      {"RICHSIFT", "inst/modules/richsift"},
    {"FIXSIFT", "inst/modules/fixsift"},     {"MAILSIFT", "inst/modules/mailsift"},
    {"CADSHEET", "inst/modules/cadsheet"},   {"ACAD14", "inst/modules/Tessaline.pc2"}, {"ACAD15", "inst/modules/Tessaline.pc3"},
    {"ACAD16", "inst/modules/vrPDF.pc3"},    {"FIXEDPROFILE", "inst/modules/FixedProfile.aws"},
    {"EMAIL", "inst/configs/templates/email.html"},
    {"CONFDENT", "res/coverpages/confdent.cov"}, {"FYI", "res/coverpages/fyi.cov"},
    {"GENERIC", "res/coverpages/generic.cov"},   {"URGENT", "res/coverpages/urgent.cov"},
};
const std::set<std::string> kPrograms = {"VRPRINT", "TESSABOOT", "EXTRACT", "ICONVEXE", "CADSHEET",
                                         "RICHSIFT", "FIXSIFT", "MAILSIFT"};

TEST_F(StowBoxProgram, WritesEveryCarriedFileOnceAsBuilt) {
  const auto r = Stow("-1");
  ASSERT_TRUE(r.exited) << r.output;
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.output, "");
  const auto sources = CarriedSources();
  // The CAD sheet printer is carried when the build has one.
  ASSERT_EQ(sources.size(), kTargets.size() - (sources.count("CADSHEET") ? 0 : 1));
  for (const auto& [name, target] : kTargets) {
    SCOPED_TRACE(name);
    const std::string path = folder_.path() + target;
    if (!sources.count(name)) {
      EXPECT_FALSE(platform::fs::FileExists(path));
      continue;
    }
    EXPECT_EQ(Sha256(path), Sha256(sources.at(name)));
    EXPECT_EQ(::access(path.c_str(), X_OK) == 0, kPrograms.count(name) == 1);
  }
  // The cover pages are PostScript a renderer draws, also without any field.
  for (const char* cover : {"confdent", "fyi", "generic", "urgent"}) {
    const auto drawn = tessatest::Run({"/usr/bin/gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=bbox",
                                       resources() + "coverpages/" + cover + ".cov"});
    EXPECT_EQ(drawn.code, 0) << cover << drawn.output;
    EXPECT_NE(drawn.output.find("%%BoundingBox: "), std::string::npos) << cover;
  }
  // The rule file is Windows text: every line ends in CR LF.
  const std::string rules = tessatest::ReadWholeFile(install() + "tessaline.inc");
  EXPECT_EQ(std::regex_search(rules, std::regex("[^\r]\n")), false);

  // A second run changes nothing; a deleted file comes back alone.
  const auto before = Files(folder_.path());
  ASSERT_EQ(Stow("0").code, 0);
  const std::string gone = install() + "modules/extract";
  ASSERT_EQ(::unlink(gone.c_str()), 0);
  ASSERT_EQ(Stow("0").code, 0);
  const auto after = Files(folder_.path());
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [path, time] : before) {
    const bool same = after.at(path).tv_sec == time.tv_sec && after.at(path).tv_nsec == time.tv_nsec;
    EXPECT_EQ(same, path != gone) << path;
  }
  EXPECT_EQ(Sha256(gone), Sha256(sources.at("EXTRACT")));
}

TEST_F(StowBoxProgram, ALinkAtATargetStaysAndIsNotWrittenThrough) {
  ASSERT_TRUE(platform::fs::ForceDirectories(install() + "modules/"));
  const std::string outside = folder_.path() + "outside";
  tessatest::WriteWholeFile(outside, "mine");
  ASSERT_EQ(::symlink(outside.c_str(), (install() + "modules/iconv").c_str()), 0);
  ASSERT_EQ(::symlink((folder_.path() + "nowhere").c_str(), (install() + "tessaline.inc").c_str()), 0);
  EXPECT_EQ(Stow("0").code, 0);
  EXPECT_EQ(tessatest::ReadWholeFile(outside), "mine");
  EXPECT_FALSE(platform::fs::FileExists(folder_.path() + "nowhere"));
  EXPECT_TRUE(platform::fs::FileExists(install() + "modules/extract"));
}

TEST_F(StowBoxProgram, WithoutTemplatesNothingIsWritten) {
  const auto r = Stow("-1", false);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_TRUE(tessatest::FolderEntries(folder_.path()).empty());
}

TEST_F(StowBoxProgram, FailuresStopWithoutRefreshAndArePassedOverWithIt) {
  // The installation below a regular file: the rule file fails in either mode.
  tessatest::WriteWholeFile(folder_.path() + "inst", "");
  const auto stopped = Stow("0");
  EXPECT_EQ(stopped.code, 1);
  EXPECT_TRUE(std::regex_match(stopped.output, std::regex("StowError: [^\n]*tessaline.inc[^\n]*\n"))) << stopped.output;
  EXPECT_TRUE(Files(resources()).empty());

  // Only the templates folder blocked: with refresh the rest is written.
  ASSERT_EQ(::unlink((folder_.path() + "inst").c_str()), 0);
  ASSERT_TRUE(platform::fs::ForceDirectories(install()));
  tessatest::WriteWholeFile(install() + "configs", "");
  const auto passed = Stow("-1");
  EXPECT_EQ(passed.code, 0) << passed.output;
  EXPECT_EQ(passed.output, "");
  EXPECT_TRUE(platform::fs::FileExists(install() + "modules/mailsift"));
  EXPECT_TRUE(platform::fs::FileExists(resources() + "coverpages/urgent.cov"));

  // Without refresh the same blockade ends the run before the cover pages.
  platform::fs::DeleteTree(resources());
  const auto ended = Stow("0");
  EXPECT_EQ(ended.code, 1);
  EXPECT_TRUE(std::regex_match(ended.output, std::regex("StowError: [^\n]*email.html[^\n]*\n"))) << ended.output;
  EXPECT_FALSE(platform::fs::FileExists(resources() + "coverpages/confdent.cov"));
}

}  // namespace
}  // namespace setup

/*
 * Checks the helpers that make GUIDs, random text, unique names, and temporary files and folders.
 * The text tests look only at the returned strings. The disk tests work inside a TempDir of their
 * own, whose destructor removes the tree, so no test depends on files left by another. ASSERT
 * stands where a failed check would make the following lines meaningless, EXPECT where the test
 * can usefully go on.
 */
#include "platform/ids.h"

#include "platform/fs.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <stdexcept>
#include <vector>

using namespace platform::ids;
namespace stdfs = std::filesystem;

TEST(Ids, GuidForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string g = NewGuid();
    // Upper-case hexadecimal in 8-4-4-4-12, version 4, variant 10xx.
    ASSERT_EQ(g.size(), 36u) << g;
    for (size_t k = 0; k < g.size(); ++k) {
      // Groups of 8, 4, 4, 4 and 12 digits put the first dash at index 8, and each later one five
      // further on: 13, 18, 23.
      const bool dash = k == 8 || k == 13 || k == 18 || k == 23;
      // The cast keeps a negative char away from std::isdigit, for which such a value is
      // undefined.
      EXPECT_TRUE(dash ? g[k] == '-' : std::isdigit(static_cast<unsigned char>(g[k])) || (g[k] >= 'A' && g[k] <= 'F'))
          << g;
    }
    // Index 14 opens the third group and holds the version. Index 19 opens the fourth, where the
    // bits 10xx allow 1000 to 1011, that is 8, 9, A or B.
    EXPECT_EQ(g[14], '4') << g;
    EXPECT_NE(std::string("89AB").find(g[19]), std::string::npos) << g;
    seen.insert(g);
  }
  // A set drops duplicates, so 200 entries mean that no GUID came twice.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Ids, TempFilesAndFoldersArePrivate) {
  TempDir t("idstest");
  EXPECT_EQ(t.path().back(), '/');
  // The path ends in a slash, so that goes before the last component is taken.
  EXPECT_NE(platform::fs::ExtractFileName(platform::fs::ExcludeTrailingSlash(t.path())).find("idstest"),
            std::string::npos);

  // The same folder, prefix and ending twice must still give two different files.
  std::string f1 = MakeTempFile(t.path(), "VR", ".tmp");
  std::string f2 = MakeTempFile(t.path(), "VR", ".tmp");
  std::string d = MakeTempDir(t.path(), "work");
  EXPECT_NE(f1, f2);
  EXPECT_EQ(platform::fs::ExtractFileExt(f1), ".tmp");
  EXPECT_EQ(platform::fs::ExtractFileName(f1).substr(0, 2), "VR");
  struct stat st {};
  ASSERT_EQ(::stat(f1.c_str(), &st), 0);
  // The mask 07777 also covers the setuid, setgid and sticky bits, so the mode must be exactly
  // 0600.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  ASSERT_EQ(::stat(d.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(d.back(), '/');

  // A missing parent folder is an error; it is not created on the way.
  EXPECT_THROW(MakeTempFile(t / "missing", "VR"), std::runtime_error);
  EXPECT_THROW(MakeTempDir(t / "missing", "VR"), std::runtime_error);
}

TEST(Ids, TempDirRemovesItsTreeButNotLinkTargets) {
  TempDir outside;
  ASSERT_TRUE(platform::fs::WriteFile(outside / "keep.txt", "keep"));
  std::string path;
  {
    TempDir t;
    path = t.path();
    ASSERT_TRUE(platform::fs::ForceDirectories(t / "a/b"));
    ASSERT_TRUE(platform::fs::WriteFile(t / "a/b/f", "x"));
    // A removal that followed this link would delete keep.txt in the other folder.
    stdfs::create_directory_symlink(outside.path(), t / "a/link");
    TempDir moved = std::move(t);  // ownership moves; the moved-from object removes nothing
    EXPECT_EQ(moved.path(), path);
    EXPECT_TRUE(stdfs::exists(path));
  }
  EXPECT_FALSE(stdfs::exists(path));
  EXPECT_TRUE(platform::fs::FileExists(outside / "keep.txt"));
}

TEST(Ids, UniqueNamesKeepTheirFolderAndEnding) {
  // The ending is appended as given, even a bare "/". For "/work/", ".log" and hidden, the length
  // is 7 + 36 + 4 = 47.
  struct Case {
    const char* folder;
    const char* ext;
    bool hidden;
    const char* before;  // the text ahead of the GUID
  } cases[] = {
      {"/work/", ".pdf", false, "/work/"},
      {"/work/", "/", false, "/work/"},
      {"/work/", ".log", true, "/work/."},
      {"", ".vstp", false, ""},
      {"/work", "", false, "/work"},  // the folder as given: no "/" is added
  };
  for (const Case& c : cases) {
    const std::string name = UniqueName(c.folder, c.ext, c.hidden);
    const std::string before = c.before;
    // The length must hold first, because substr throws when its start lies past the end.
    ASSERT_EQ(name.size(), before.size() + 36 + std::string(c.ext).size()) << name;
    EXPECT_EQ(name.substr(0, before.size()), before) << name;
    EXPECT_TRUE(std::regex_match(name.substr(before.size(), 36),
                                 std::regex("[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}")))
        << name;
    // The pattern above takes either letter case; this comparison insists on upper case.
    EXPECT_EQ(name.substr(before.size(), 36), platform::text::UpperCase(name.substr(before.size(), 36))) << name;
    EXPECT_EQ(name.substr(before.size() + 36), c.ext) << name;
  }
  EXPECT_NE(UniqueName("/w/", ".pdf"), UniqueName("/w/", ".pdf"));
}

TEST(Ids, RandomTextUsesEveryCharacterOfItsAlphabetAndNoOther) {
  for (const std::string alphabet : {"0123456789abcdef", "abcdefghijklmnopqrstuvwxyz0123456789"}) {
    // An even choice from 36 characters gives each about 111 places in 4000, so a missing one is
    // no matter of chance.
    const std::string text = RandomText(4000, alphabet);
    ASSERT_EQ(text.size(), 4000u);
    EXPECT_EQ(text.find_first_not_of(alphabet), std::string::npos) << text;
    for (char c : alphabet) EXPECT_NE(text.find(c), std::string::npos) << alphabet << " lacks " << c;
  }
  // One character leaves only one possible text, while an empty alphabet leaves nothing to choose
  // from and is refused.
  EXPECT_EQ(RandomText(6, "x"), "xxxxxx");
  EXPECT_THROW(RandomText(6, ""), std::invalid_argument);
}

TEST(Ids, UniqueFileTakesAFreshNameForATakenOneOrALink) {
  TempDir t;
  TempDir outside;
  ASSERT_TRUE(platform::fs::WriteFile(t / "taken", "old"));
  ASSERT_TRUE(platform::fs::WriteFile(outside / "target", "outside"));
  stdfs::create_symlink(outside / "target", t / "link");
  // The first two names exist, one as a file and one as a link, so the third must be used. A
  // fourth request would make at() throw.
  const std::vector<std::string> offered = {t / "taken", t / "link", t / "free"};
  size_t asked = 0;
  std::string name;
  const int fd = CreateUniqueFile(AT_FDCWD, [&] { return offered.at(asked++); }, 0600, &name);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(::write(fd, "new", 3), 3);
  ::close(fd);
  EXPECT_EQ(name, t / "free");
  EXPECT_EQ(platform::fs::ReadFile(t / "free", 100).value_or(""), "new");
  EXPECT_EQ(platform::fs::ReadFile(t / "taken", 100).value_or(""), "old");
  // Unchanged text here shows that the link was not followed.
  EXPECT_EQ(platform::fs::ReadFile(outside / "target", 100).value_or(""), "outside");
  struct stat st {};
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Relative to a folder held open.
  const int dir = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  // The bare name is resolved against the open folder, not the current directory.
  const int inDir = CreateUniqueFile(dir, [] { return std::string("held"); }, 0600, &name);
  EXPECT_GE(inDir, 0);
  ::close(inDir);
  EXPECT_TRUE(platform::fs::FileExists(t / "held"));

  // A name that stays taken ends the tries; other failures end them at once.
  asked = 0;
  // "held" exists since the step above, so every try collides until the limit of 100.
  EXPECT_EQ(CreateUniqueFile(dir, [&] { ++asked; return std::string("held"); }, 0600, &name), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(asked, 100u);
  asked = 0;
  // A new name cannot cure a missing folder, so one request is enough. The name tried is handed
  // back even on failure.
  EXPECT_EQ(CreateUniqueFile(dir, [&] { ++asked; return std::string("missing/f"); }, 0600, &name), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(asked, 1u);
  EXPECT_EQ(name, "missing/f");
  ::close(dir);
}

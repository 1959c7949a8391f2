#include "platform/ids.h"

#include "platform/fs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <cctype>
#include <set>

using namespace platform::ids;
namespace stdfs = std::filesystem;

TEST(Ids, GuidForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string g = NewGuid();
    // Upper-case hexadecimal in 8-4-4-4-12, version 4, variant 10xx.
    ASSERT_EQ(g.size(), 36u) << g;
    for (size_t k = 0; k < g.size(); ++k) {
      const bool dash = k == 8 || k == 13 || k == 18 || k == 23;
      EXPECT_TRUE(dash ? g[k] == '-' : std::isdigit(static_cast<unsigned char>(g[k])) || (g[k] >= 'A' && g[k] <= 'F'))
          << g;
    }
    EXPECT_EQ(g[14], '4') << g;
    EXPECT_NE(std::string("89AB").find(g[19]), std::string::npos) << g;
    EXPECT_TRUE(IsGuidText(g));
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 200u);

  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"3F2504E0-4F89-41D3-9A0C-0305E82C3301", true},
      {"3f2504e0-4f89-41d3-9a0c-0305e82c3301", true},
      {"{3F2504E0-4F89-41D3-9A0C-0305E82C3301}", false},
      {"3F2504E0-4F89-41D3-9A0C-0305E82C330", false},
      {"3F2504E0-4F89-41D3-9A0C-0305E82C330G", false},
      {"3F2504E04F89-41D3-9A0C--0305E82C3301", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsGuidText(c.text), c.ok) << c.text;
}

TEST(Ids, TempFilesAndFoldersArePrivate) {
  TempDir t("idstest");
  EXPECT_EQ(t.path().back(), '/');
  EXPECT_NE(platform::fs::ExtractFileName(platform::fs::ExcludeTrailingSlash(t.path())).find("idstest"),
            std::string::npos);

  std::string f1 = MakeTempFile(t.path(), "VR", ".tmp");
  std::string f2 = MakeTempFile(t.path(), "VR", ".tmp");
  std::string d = MakeTempDir(t.path(), "work");
  EXPECT_NE(f1, f2);
  EXPECT_EQ(platform::fs::ExtractFileExt(f1), ".tmp");
  EXPECT_EQ(platform::fs::ExtractFileName(f1).substr(0, 2), "VR");
  struct stat st {};
  ASSERT_EQ(::stat(f1.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  ASSERT_EQ(::stat(d.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(d.back(), '/');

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
    stdfs::create_directory_symlink(outside.path(), t / "a/link");
    TempDir moved = std::move(t);  // ownership moves; the moved-from object removes nothing
    EXPECT_EQ(moved.path(), path);
    EXPECT_TRUE(stdfs::exists(path));
  }
  EXPECT_FALSE(stdfs::exists(path));
  EXPECT_TRUE(platform::fs::FileExists(outside / "keep.txt"));
}

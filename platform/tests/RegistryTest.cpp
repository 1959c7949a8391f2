/*
 * Exercises a registry kept as text in a hive.reg file: where each hive lives, how values and keys
 * are written, found and deleted, and what survives a damaged file. Each test writes in temporary
 * folders of its own, chosen through an environment variable or passed to the constructor. Objects
 * on the same folder share state through its file, so reading with a newly made TRegistry shows
 * that a value was really stored.
 */
#include "platform/registry.h"
#include "tests/support/TestSupport.h"

#include "platform/fs.h"
#include "platform/ids.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <optional>

using namespace platform::registry;
using platform::ids::TempDir;

using tessatest::ScopedEnv;

namespace {

const char kKey[] = "SOFTWARE\\Varnel\\Tessaline";

}  // namespace

TEST(Registry, HiveFolders) {
  TempDir t;
  {
    ScopedEnv moved("TESSALINE_REGISTRY", t.path());
    EXPECT_EQ(HiveFolder(Hive::LocalMachine), t / "HKLM/");
    EXPECT_EQ(HiveFolder(Hive::CurrentUser), t / "HKCU/");
    TRegistry lm(Hive::LocalMachine);
    TRegistry cu(Hive::CurrentUser);
    ASSERT_TRUE(lm.WriteString(kKey, "Path", "/opt/tessaline/"));
    ASSERT_TRUE(cu.WriteInteger(kKey, "ViewMode", 2));
    EXPECT_TRUE(platform::fs::FileExists(t / "HKLM/hive.reg"));
    EXPECT_TRUE(platform::fs::FileExists(t / "HKCU/hive.reg"));
    // A new object, a leading backslash and other letter case must still lead to the value written
    // above.
    EXPECT_EQ(TRegistry(Hive::LocalMachine).ReadString("\\software\\varnel\\tessaline", "PATH"),
              "/opt/tessaline/");
    // The hives are separate.
    EXPECT_FALSE(cu.ValueExists(kKey, "Path"));
    EXPECT_EQ(cu.ReadInteger(kKey, "viewmode"), 2);
    struct stat st {};
    ASSERT_EQ(::stat((t / "HKCU/hive.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // Removes the variable, so that one set by the caller cannot change the default places. From
  // here on only folder names are computed and no hive is opened, which leaves the real ones
  // untouched.
  ScopedEnv noMove("TESSALINE_REGISTRY", std::nullopt);
  EXPECT_EQ(HiveFolder(Hive::LocalMachine), "/etc/tessaline/registry/");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(HiveFolder(Hive::CurrentUser), "/cfg/tessaline/registry/");
  }
  // Without XDG_CONFIG_HOME the user's hive falls back to .config under HOME.
  ScopedEnv noXdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(HiveFolder(Hive::CurrentUser), "/home/someone/.config/tessaline/registry/");
}

TEST(Registry, ValuesRoundTrip) {
  TempDir t;
  TRegistry reg(t / "hive");
  struct Case {
    const char* name;
    std::string value;
  } strings[] = {
      {"Path", "/opt/tessaline/"},
      {"Empty", ""},
      {"Quotes", "say \"hi\" \\ back\\slash"},
      {"Lines", "one\ntwo\r\nthree\tfour"},
      {"Unicode", "caf\xC3\xA9 \xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"Brackets", "[NotAKey]"},
      {"", "default value"},
  };
  // All strings go in before any is read back, so one with faulty quoting would also show up as
  // damage to its neighbours. "[NotAKey]" must not be taken for a key header, nor a line break for
  // the end of an entry.
  for (const auto& c : strings) ASSERT_TRUE(reg.WriteString(kKey, c.name, c.value)) << c.name;
  // The smallest value is written as a subtraction because the literal 2147483648 does not fit an
  // int.
  const int32_t ints[] = {0, 1, -1, 2147483647, -2147483647 - 1};
  for (int32_t v : ints) {
    // Written with slashes and read with backslashes: both separate keys.
    ASSERT_TRUE(reg.WriteInteger("SOFTWARE/Varnel/Numbers", "N", v));
    EXPECT_EQ(reg.ReadInteger("software\\varnel\\numbers", "n"), v);
  }
  for (const auto& c : strings) EXPECT_EQ(TRegistry(t / "hive").ReadString(kKey, c.name), c.value) << c.name;

  // Names ignore letter case and keep their first spelling; a value keeps one type.
  ASSERT_TRUE(reg.WriteString("software\\VARNEL\\tessaline", "PATH", "/new/"));
  EXPECT_EQ(reg.ReadString(kKey, "path"), "/new/");
  // Names come in the order of their first writing. Rewriting "PATH" changed the value in place,
  // so "Path" stays first, and the key's unnamed default value is listed as an empty name.
  EXPECT_EQ(reg.GetValueNames(kKey),
            (std::vector<std::string>{"Path", "Empty", "Quotes", "Lines", "Unicode", "Brackets", ""}));
  // Reading with the wrong type gives nothing, not a converted value.
  EXPECT_EQ(reg.ReadInteger(kKey, "Path"), std::nullopt);
  EXPECT_EQ(reg.ReadString("SOFTWARE\\Varnel\\Numbers", "N"), std::nullopt);
  EXPECT_EQ(reg.ReadString(kKey, "Missing"), std::nullopt);
  EXPECT_EQ(reg.ReadString("SOFTWARE\\Nobody", "Path"), std::nullopt);

  // SOFTWARE was never created by itself; it exists as the parent of keys that were.
  EXPECT_TRUE(reg.KeyExists("SOFTWARE"));
  EXPECT_TRUE(reg.KeyExists("/software/varnel/"));
  // Key names match as whole parts, so the beginning of "Varnel" is not a key.
  EXPECT_FALSE(reg.KeyExists("SOFTWARE\\Varn"));
  EXPECT_EQ(reg.GetKeyNames("SOFTWARE\\Varnel"), (std::vector<std::string>{"Tessaline", "Numbers"}));
  EXPECT_EQ(reg.GetKeyNames(""), std::vector<std::string>{"SOFTWARE"});
  ASSERT_TRUE(reg.CreateKey("SOFTWARE\\VarnelPDF\\Shrinkwell"));
  EXPECT_TRUE(reg.KeyExists("software\\varnelpdf\\shrinkwell"));
  EXPECT_TRUE(reg.GetValueNames("SOFTWARE\\VarnelPDF\\Shrinkwell").empty());
}

TEST(Registry, DeleteValuesAndKeys) {
  TempDir t;
  TRegistry reg(t.path());
  ASSERT_TRUE(reg.WriteString("A\\B", "x", "1"));
  ASSERT_TRUE(reg.WriteString("A\\B", "y", "2"));
  ASSERT_TRUE(reg.WriteString("A\\B\\C\\D", "z", "3"));
  ASSERT_TRUE(reg.WriteString("A\\BB", "w", "4"));  // a sibling that merely shares a prefix

  ASSERT_TRUE(reg.DeleteValue("a\\b", "X"));
  EXPECT_FALSE(reg.ValueExists("A\\B", "x"));
  EXPECT_TRUE(reg.ValueExists("A\\B", "y"));
  // Deleting what is not there counts as success, even when the key itself is missing.
  EXPECT_TRUE(reg.DeleteValue("A\\B", "never"));
  EXPECT_TRUE(reg.DeleteValue("No\\Such", "key"));

  // The whole subtree goes, C\D included, while A\BB stays because it is a sibling and not a
  // child.
  ASSERT_TRUE(reg.DeleteKey("a/b"));
  EXPECT_FALSE(reg.KeyExists("A\\B"));
  EXPECT_FALSE(reg.KeyExists("A\\B\\C\\D"));
  EXPECT_EQ(reg.ReadString("A\\BB", "w"), "4");
  EXPECT_EQ(reg.GetKeyNames("A"), std::vector<std::string>{"BB"});

  std::string error;
  // The root can neither be deleted nor hold values; both attempts fail.
  EXPECT_FALSE(reg.DeleteKey("\\", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(reg.WriteString("", "v", "x", &error));
}

TEST(Registry, DamagedHive) {
  TempDir t;
  // Bad lines are dropped one by one and reading goes on after them. "Orphan" has no key yet, and
  // "AfterBadKey" follows a broken header, so it is dropped rather than given to the key before
  // it. The second header of the same key adds to the first. For "N", hexadecimal 2a is 2 * 16 +
  // 10 = 42.
  ASSERT_TRUE(platform::fs::WriteFile(t / "hive.reg",
                                      "\"Orphan\"=\"before any key\"\n"
                                      "[SOFTWARE\\Good]\n"
                                      "\"Kept\"=\"yes\"\n"
                                      "\"Unterminated=\"x\n"
                                      "\"BadNumber\"=dword:xyz\n"
                                      "\"TooLong\"=dword:123456789\n"
                                      "garbage line\n"
                                      "\"N\"=dword:0000002a\n"
                                      "[\n"
                                      "\"AfterBadKey\"=\"dropped\"\n"
                                      "[SOFTWARE\\Good]\n"
                                      "\"Second\"=\"merged\"\n"
                                      "\xFF\xFE binary \x01\n"));
  TRegistry reg(t.path());
  EXPECT_EQ(reg.GetValueNames("SOFTWARE\\Good"), (std::vector<std::string>{"Kept", "N", "Second"}));
  EXPECT_EQ(reg.ReadInteger("SOFTWARE\\Good", "N"), 42);
  EXPECT_EQ(reg.GetKeyNames(""), std::vector<std::string>{"SOFTWARE"});
  // A write to a damaged hive must keep the entries that could still be read.
  ASSERT_TRUE(reg.WriteString("SOFTWARE\\Good", "New", "v"));
  EXPECT_EQ(reg.ReadString("SOFTWARE\\Good", "Kept"), "yes");
  EXPECT_EQ(reg.ReadString("SOFTWARE\\Good", "New"), "v");

  // A hive that cannot be read is never replaced by a write.
  TempDir u;
  // A folder in the file's place makes reading fail even for root, whom a file mode would not
  // stop.
  ASSERT_TRUE(platform::fs::ForceDirectories(u / "hive.reg"));
  TRegistry broken(u.path());
  std::string error;
  EXPECT_FALSE(broken.WriteString("K", "v", "x", &error));
  EXPECT_NE(error.find("hive.reg"), std::string::npos) << error;
  EXPECT_TRUE(platform::fs::DirectoryExists(u / "hive.reg"));
  // Reads have no error to report here: an unreadable hive looks like one without the value or
  // key.
  EXPECT_EQ(broken.ReadString("K", "v"), std::nullopt);
  EXPECT_FALSE(broken.KeyExists("K"));
}

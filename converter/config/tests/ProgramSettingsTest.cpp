/*
 * Exercises the converter's settings on an installation built in a private temporary folder. The
 * fixture points the registry at a file there and writes the program folder into it, and
 * LoadProgramPaths then derives the paths that the settings, key and heading files depend on.
 * Tests mostly change a copy of the published record, publish it, save it, publish defaults and
 * load again, so that what they check must have come from the file. Published settings are shared
 * by the process, hence the reset around each fixture test. The last test checks the protection
 * key on its own, without an installation.
 */
#include "converter/config/ProgramSettings.h"
#include "tests/support/TestSupport.h"

#include "converter/config/AppPresence.h"
#include "converter/config/DataProtection.h"
#include "converter/config/IniReaders.h"
#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/ini.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <set>
#include <thread>

using namespace config;
using platform::ini::TIniFile;
using platform::registry::Hive;
using platform::registry::TRegistry;

using tessatest::ScopedEnv;

namespace {

// An installation made from nothing: a registry that names a program folder
// in a private temporary folder.
class Installation : public ::testing::Test {
protected:
  // Order matters: the registry must name the program folder before LoadProgramPaths reads it.
  // Defaults are published so that nothing from an earlier test shows through.
  void SetUp() override {
    root_ = dir_ / "inst/";
    ASSERT_TRUE(platform::fs::ForceDirectories(root_));
    ASSERT_TRUE(TRegistry(Hive::LocalMachine).WriteString("SOFTWARE\\Varnel\\Tessaline", "Path", root_));
    PublishSettings(ProgramSettingsRec{});
    LoadProgramPaths();
  }
  void TearDown() override { PublishSettings(ProgramSettingsRec{}); }

  // Drops the two-byte order mark and decodes the UTF-16 text. The file must exist, since the read
  // result is dereferenced unchecked.
  std::string IniText() {
    const std::string bytes = *platform::fs::ReadFile(SettingsFileName(), 1 << 20);
    return platform::text::Utf16LeBytesToUtf8(bytes.substr(2));
  }

  // Declared before registry_, whose initializer uses it. Members are destroyed in reverse, so the
  // environment variable is restored before the folder goes.
  platform::ids::TempDir dir_{"install"};
  ScopedEnv registry_{"TESSALINE_REGISTRY", dir_ / "registry"};
  std::string root_;
};

}  // namespace

TEST_F(Installation, PathsFromTheRegistry) {
  // SetUp has already loaded the paths once, so the values written here count only after the
  // second LoadProgramPaths below.
  TRegistry hklm(Hive::LocalMachine);
  ASSERT_TRUE(hklm.WriteString("SOFTWARE\\Varnel\\Tessaline", "GS_PATH", "/usr/Lib/GS"));
  ASSERT_TRUE(hklm.WriteString("SOFTWARE\\Varnel\\Tessaline", "LOGS_NAME", "yyyymmdd"));
  ASSERT_TRUE(hklm.WriteString("SOFTWARE\\Varnel\\Tessaline", "TEMP", dir_ / "Work"));
  ASSERT_TRUE(hklm.WriteString("SOFTWARE\\VarnelPDF\\Shrinkwell", "PATH", "/opt/Shrink"));
  ASSERT_TRUE(hklm.WriteString("SOFTWARE\\VarnelPDF\\Sealmark", "LIB_PATH", "/opt/Seal/Resource/x"));
  LoadProgramPaths();
  const auto p = ProgramPaths();
  EXPECT_EQ(p->Path, root_);
  EXPECT_EQ(p->LOGS_PATH, root_ + "LogFiles/");
  EXPECT_EQ(p->GS_PATH, "/usr/Lib/GS/");  // letter case kept
  EXPECT_EQ(p->LOGS_NAME, "yyyymmdd");
  // Only Sealmark's key has a LIB_PATH, and it must not end up as the program's own.
  EXPECT_EQ(p->LIB_PATH, "");
  // The configured folder is not used directly; work files go into a VRTL folder beneath it.
  EXPECT_EQ(p->TEMP, dir_ / "Work/VRTL/");
  EXPECT_EQ(p->ShrinkwellCmdFolder, "/opt/Shrink/cmdLine/");
  // Derived from LIB_PATH by putting cmdLine in place of Resource: /opt/Seal/Resource/x becomes
  // /opt/Seal/cmdLine/x/.
  EXPECT_EQ(p->SealmarkCmdFolder, "/opt/Seal/cmdLine/x/");
  // Loading the paths also creates these folders, so later code can write to them without
  // checking.
  for (const char* sub : {"configs/stamps", "configs/locks", "configs/templates"})
    EXPECT_TRUE(platform::fs::DirectoryExists(root_ + sub)) << sub;
  EXPECT_EQ(GetWorkTempFolder(), dir_ / "Work/VRTL/");
  EXPECT_EQ(GetStampFolder("a.vstp"), root_ + "configs/stamps/");

  const std::string a = MakeTempFileName(), b = MakeTempPdfName();
  EXPECT_EQ(platform::fs::ExtractFilePath(a), dir_ / "Work/VRTL/");
  EXPECT_TRUE(platform::fs::ExtractFileName(a).starts_with("VR"));
  EXPECT_EQ(platform::fs::ExtractFileExt(a), ".tmp");
  EXPECT_EQ(platform::fs::ExtractFileExt(b), ".pdf");
  // The functions hand out names only; creating the file is left to the caller.
  EXPECT_FALSE(platform::fs::FileExists(a));
  EXPECT_FALSE(platform::fs::FileExists(b));

  EXPECT_EQ(GetProgramGroupPath(), "");
  EXPECT_FALSE(IsImageAddOnInstalled());
  // No reload follows these writes, so both functions have to read the registry at each call and
  // not the loaded paths.
  ASSERT_TRUE(hklm.WriteString("SOFTWARE\\Varnel\\Tessaline", "GROUP_PATH", "/usr/share/applications/Tessa"));
  ASSERT_TRUE(hklm.WriteString("SOFTWARE\\Varnel\\Pictorel", "PL_PATH", "/usr/bin/"));
  EXPECT_EQ(GetProgramGroupPath(), "/usr/share/applications/Tessa");
  EXPECT_TRUE(IsImageAddOnInstalled());
}

// Without a TEMP value in the registry, the work folder lies under TMPDIR in a folder named after
// the effective user id. That name is predictable, so an existing entry is accepted only if it is
// a real folder owned by this user.
TEST_F(Installation, PrivateWorkRootIsRefusedWhenNotOurs) {
  const std::string tmp = dir_ / "tmp/";
  ASSERT_TRUE(platform::fs::ForceDirectories(tmp));
  ScopedEnv tmpdir("TMPDIR", tmp);
  const std::string mine = tmp + "tessaline-" + std::to_string(geteuid());

  EXPECT_EQ(GetWorkTempFolder(), mine + "/VRTL/");
  struct stat st{};
  // lstat looks at the entry itself, so a symbolic link could not pass for the folder.
  ASSERT_EQ(lstat(mine.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Frees the name for the symbolic link made next.
  ASSERT_TRUE(platform::fs::DeleteTree(mine));

  ASSERT_TRUE(platform::fs::ForceDirectories(dir_ / "elsewhere"));
  // The link leads to a folder this user owns, so a check that followed links would accept it. The
  // refusal must come from the link itself.
  ASSERT_EQ(symlink((dir_ / "elsewhere").c_str(), mine.c_str()), 0);
  EXPECT_THROW(GetWorkTempFolder(), std::runtime_error);
  EXPECT_THROW(MakeTempFileName(), std::runtime_error);
  ASSERT_EQ(unlink(mine.c_str()), 0);

  // Only root can give a folder to another user, so other accounts skip this part. The mode is
  // 0700 as expected, which leaves the owner as the only thing wrong.
  if (geteuid() == 0) {
    ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);
    ASSERT_EQ(chown(mine.c_str(), 65534, 65534), 0);
    EXPECT_THROW(GetWorkTempFolder(), std::runtime_error);
  }
}

TEST_F(Installation, NewSettingsFileHoldsTheBuiltInValues) {
  // No settings file exists yet, so loading has to create one with the built-in values.
  ASSERT_TRUE(LoadSettings());
  const std::string bytes = *platform::fs::ReadFile(SettingsFileName(), 1 << 20);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  struct stat st{};
  ASSERT_EQ(stat(SettingsFileName().c_str(), &st), 0);
  // The file can hold passwords, so only its owner may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const TIniFile ini(SettingsFileName());
  // Optional values that are unset, among them the passwords, are left out of the file instead of
  // being written empty.
  struct Key {
    const char* section;
    const char* key;
    const char* value;  // nullptr: not written
  } keys[] = {
      {"Main", "EmailPollingDelay", "5"}, {"Main", "TotalThreadsLimit", "4"}, {"Main", "ShowTrayIcon", "1"},
      {"Main", "FolderSpecificConfig", "1"}, {"Main", "ScanningDelay", "1000"}, {"Main", "Debug", "0"},
      {"Main", "SMTPConnectionTimeout", "15000"}, {"Main", "SMTPThreadsLimit", nullptr},
      {"Main", "PDFCreator", nullptr}, {"Main", "Password", nullptr}, {"Main", "ZipPassword", nullptr},
      {"MSPOWERPOINT", "Threads", "1"}, {"MSWORD", "Version", "0"}, {"PSPDF", "Threads", "4"},
      {"PSPDF", "DistillerInstalled", "0"}, {"EMAIL", "Enabled", "1"}, {"AUTOCAD", "AutoCAD17PC3", nullptr},
      {"WINRAR", "Threads", "3"}, {"ZIP", "Enabled", nullptr},
  };
  for (const Key& k : keys) {
    const auto v = ini.Read(k.section, k.key);
    if (k.value) {
      EXPECT_EQ(v.value_or("<none>"), k.value) << k.section << "/" << k.key;
    } else {
      EXPECT_FALSE(v) << k.section << "/" << k.key;
    }
  }
  // Sections must appear in this exact order: Main, then one for each application kind in enum
  // order.
  std::vector<std::string> expectedSections{"Main"};
  for (int i = 0; i < kAppKindCount; ++i) expectedSections.emplace_back(RecordOfSection(AppKind(i)).section.name);
  EXPECT_EQ(ini.ReadSections(), expectedSections);
  // Loading also refreshes the presence table from the Enabled keys: e-mail is on in a new file,
  // Word is not.
  EXPECT_TRUE(AppPresence()->IsPresent(ParserKind::Email));
  EXPECT_FALSE(AppPresence()->IsPresent(ParserKind::Word));
}

TEST_F(Installation, MissingKeysAndBooleanForms) {
  // The file is made by hand with three keys, so everything else has to come from the fallbacks
  // for missing keys.
  TIniFile ini(root_ + "tessaline.ini");
  ini.WriteString("Main", "Debug", "TRUE");
  ini.WriteString("MSWORD", "Enabled", "true");
  // A decimal comma is accepted and read as 12.5.
  ini.WriteString("MSWORD", "Version", "12,5");
  ASSERT_TRUE(LoadSettings(true));
  auto s = Settings();
  // The fallback for a missing key differs from what a new file gets: 60 here, 5 in the test
  // above.
  EXPECT_EQ(s->EmailPollingDelay, 60);
  EXPECT_EQ(s->ScanningDelay, 1000);
  EXPECT_TRUE(s->ShowTrayIcon);
  EXPECT_TRUE(s->CloseSilent);  // service role
  EXPECT_TRUE(s->App(kAppMSWORD).Enabled);
  EXPECT_DOUBLE_EQ(s->App(kAppMSWORD).Version, 12.5);
  EXPECT_TRUE(AppPresence()->IsPresent(ParserKind::Word));
  EXPECT_EQ(s->AutoCAD17PC3, "vrPDF.pc3");

  struct Case {
    // Only "1" and "true" in any letter case count as true; "yes" does not. Both the single-key
    // reader and the full load must agree on this.
    const char* text;
    bool debug;
  } cases[] = {{"true", true}, {"TRUE", true}, {"1", true}, {"yes", false}, {"0", false}, {"False", false}};
  for (const Case& c : cases) {
    ini.WriteString("Main", "Debug", c.text);
    EXPECT_EQ(ReadIniBool(ini, "Main", "Debug", false), c.debug) << c.text;
    ASSERT_TRUE(LoadSettings());
    EXPECT_EQ(Settings()->Debug, c.debug) << c.text;
  }
  // A missing key overwrites the variable with the default, while a key that is present but empty
  // gives an empty string.
  std::string value = "old";
  ReadIniWideString(ini, "Main", "Nothing", value, "def");
  EXPECT_EQ(value, "def");
  ini.WriteString("Main", "Empty", "");
  ReadIniWideString(ini, "Main", "Empty", value, "def");
  EXPECT_EQ(value, "");
}

TEST_F(Installation, SaveKeepsForeignKeysAndWritesOnlyWhenAsked) {
  ASSERT_TRUE(LoadSettings());
  TIniFile ini(SettingsFileName());
  // Keys and sections the program does not know must survive a save, so saving has to update the
  // existing file and not rebuild it from the record.
  ini.WriteString("Main", "Custom", "keep me");
  ini.WriteString("Other", "Key", "also kept");
  ProgramSettingsRec s = *Settings();
  s.SMTPThreadsLimit = 3;
  // A value of blanks counts as unset, so its key is not written.
  s.PDFCreator = "  ";
  s.AutoCAD17PC3 = "mine.pc3";
  s.App(kAppVISIO).Version = 14.25;
  PublishSettings(s);
  ASSERT_TRUE(SaveSettings());
  EXPECT_EQ(ini.ReadString("Main", "Custom", ""), "keep me");
  EXPECT_EQ(ini.ReadString("Other", "Key", ""), "also kept");
  EXPECT_EQ(ini.ReadString("Main", "SMTPThreadsLimit", ""), "3");
  EXPECT_FALSE(ini.ValueExists("Main", "PDFCreator"));
  EXPECT_EQ(ini.ReadString("AUTOCAD", "AutoCAD17PC3", ""), "mine.pc3");
  EXPECT_EQ(ini.ReadString("VISIO", "Version", ""), "14.25");
  // Defaults are published first, so the values checked next can only have come from the file.
  PublishSettings(ProgramSettingsRec{});
  ASSERT_TRUE(LoadSettings());
  EXPECT_EQ(Settings()->SMTPThreadsLimit, 3);
  EXPECT_EQ(Settings()->AutoCAD17PC3, "mine.pc3");
}

// A job keeps the settings it started with while a reload publishes new
// ones; saving on its thread saves the published settings, not its copy.
TEST_F(Installation, PinnedThreadKeepsItsSettingsThroughAReload) {
  ASSERT_TRUE(LoadSettings());
  // The promises fix the order: the job pins its settings, this thread reloads, and only then does
  // the job read and save.
  std::promise<void> pinned, reloaded;
  std::promise<int> seen;  // the job's delay after the reload
  std::thread job([&] {
    {
      const SettingsPin pin(Settings());
      pinned.set_value();
      reloaded.get_future().wait();
      const int during = Settings()->ScanningDelay;
      // Were the pinned copy saved, the file would go back to a delay of 1000; the check for 250
      // after the join would catch it.
      EXPECT_TRUE(SaveSettings());
      // Set after the save, so the value reaches the other thread once the file is final.
      seen.set_value(during);
    }
  });
  pinned.get_future().wait();
  // Written to the file directly, as an outside edit would be, so the published record changes
  // only through LoadSettings.
  TIniFile(SettingsFileName()).WriteInteger("Main", "ScanningDelay", 250);
  ASSERT_TRUE(LoadSettings());
  reloaded.set_value();
  EXPECT_EQ(seen.get_future().get(), 1000);
  job.join();
  EXPECT_EQ(Settings()->ScanningDelay, 250);
  EXPECT_EQ(TIniFile(SettingsFileName()).ReadInteger("Main", "ScanningDelay", 0), 250);
  // Pins nest, each giving back the one before it.
  ProgramSettingsRec outer, inner;
  outer.ScanningDelay = 1;
  inner.ScanningDelay = 2;
  {
    const SettingsPin a(std::make_shared<const ProgramSettingsRec>(outer));
    {
      const SettingsPin b(std::make_shared<const ProgramSettingsRec>(inner));
      EXPECT_EQ(Settings()->ScanningDelay, 2);
    }
    EXPECT_EQ(Settings()->ScanningDelay, 1);
  }
  // With the last pin gone, this thread sees the published settings again.
  EXPECT_EQ(Settings()->ScanningDelay, 250);
}

// A save that fails half-way (the disk fills up) keeps the old settings
// file and leaves no temporary file beside it.
TEST_F(Installation, FailedSaveKeepsTheOldSettings) {
  ASSERT_TRUE(LoadSettings());
  const std::string before = tessatest::ReadWholeFile(SettingsFileName());
  const auto entries = tessatest::FolderEntries(root_);
  ProgramSettingsRec s = *Settings();
  // A thousand characters need more than the 100 extra bytes allowed below, so the write runs into
  // the limit partway.
  s.PDFCreator = std::string(1000, 'c');
  PublishSettings(s);
  {
    // The limit covers only the save and is lifted before the files are read back.
    tessatest::ScopedFileSizeLimit limit(before.size() + 100);
    EXPECT_FALSE(SaveSettings());
  }
  EXPECT_EQ(tessatest::ReadWholeFile(SettingsFileName()), before);
  // Comparing the folder's entries shows a leftover temporary file whatever its name.
  EXPECT_EQ(tessatest::FolderEntries(root_), entries);
  PublishSettings(ProgramSettingsRec{});
}

TEST_F(Installation, PasswordsAreStoredProtected) {
  ASSERT_TRUE(LoadSettings());
  ProgramSettingsRec s = *Settings();
  // The accented letters check that UTF-8 text survives the round trip through protection.
  s.Password = "S3cret-\xC3\xA9t\xC3\xA9";
  s.ZipPassword = "zip-pass";
  PublishSettings(s);
  ASSERT_TRUE(SaveSettings());

  // The search runs on decoded text: in the raw UTF-16 bytes a plain string would not be found
  // even if it were there.
  const std::string text = IniText();
  EXPECT_EQ(text.find("S3cret"), std::string::npos);
  EXPECT_EQ(text.find("zip-pass"), std::string::npos);
  const TIniFile ini(SettingsFileName());
  EXPECT_TRUE(IsProtectedValue(ini.ReadString("Main", "Password", "")));
  struct stat st{};
  ASSERT_EQ(stat(SettingsKeyFileName().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  PublishSettings(ProgramSettingsRec{});
  ASSERT_TRUE(LoadSettings());
  EXPECT_EQ(Settings()->Password, "S3cret-\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(Settings()->ZipPassword, "zip-pass");

  // A value swapped between keys does not decrypt either.
  TIniFile rw(SettingsFileName());
  const std::string zip = rw.ReadString("Main", "ZipPassword", "");
  rw.WriteString("Main", "Password", zip);
  platform::log::Capture capture;
  PublishSettings(ProgramSettingsRec{});
  // A failed decryption makes the load return false, yet the other settings are still published,
  // with PasswordUnreadable recording why the password is empty.
  EXPECT_FALSE(LoadSettings());
  EXPECT_EQ(Settings()->Password, "");
  EXPECT_TRUE(Settings()->PasswordUnreadable);
  EXPECT_TRUE(capture.Contains("unable to decrypt the stored Password"));
  // The log must report the failure without revealing the password that the swapped value holds.
  for (const auto& line : capture.Lines()) EXPECT_EQ(line.text.find("zip-pass"), std::string::npos);

  // Damaged text behind the marker: reported, not used, left in the file.
  const std::string damaged = std::string(kProtectedValueMarker) + "not base64 at all!";
  rw.WriteString("Main", "Password", damaged);
  PublishSettings(ProgramSettingsRec{});
  EXPECT_FALSE(LoadSettings());
  EXPECT_EQ(Settings()->Password, "");
  // The password is empty in memory here, but because it was unreadable the save must keep the
  // stored text. A password cleared on purpose is removed instead, as checked further down.
  ASSERT_TRUE(SaveSettings());
  EXPECT_EQ(rw.ReadString("Main", "Password", ""), damaged);

  // A plain value written by hand is taken and protected at the next save.
  rw.WriteString("Main", "Password", "handwritten");
  PublishSettings(ProgramSettingsRec{});
  ASSERT_TRUE(LoadSettings());
  EXPECT_EQ(Settings()->Password, "handwritten");
  ASSERT_TRUE(SaveSettings());
  EXPECT_EQ(IniText().find("handwritten"), std::string::npos);

  // Clearing a password removes it from the file.
  s = *Settings();
  s.Password.clear();
  PublishSettings(s);
  ASSERT_TRUE(SaveSettings());
  EXPECT_FALSE(rw.ValueExists("Main", "Password"));

  // A key file that others can read is not trusted.
  ASSERT_EQ(chmod(SettingsKeyFileName().c_str(), 0644), 0);
  // ZipPassword is still stored intact, so its coming back empty is due to the key file's
  // permissions alone.
  PublishSettings(ProgramSettingsRec{});
  EXPECT_FALSE(LoadSettings());
  EXPECT_EQ(Settings()->ZipPassword, "");
}

TEST_F(Installation, HeadingStylesFile) {
  ASSERT_TRUE(LoadHeadingStyles());
  const std::string file = root_ + "headings.ini";
  const std::string bytes = *platform::fs::ReadFile(file, 1 << 20);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  const TIniFile ini(file, false);
  const auto sections = ini.ReadSections();
  // Nine levels with two styles each: first the built-in "Heading 1" to "Heading 9", then "Heading
  // 1,H1" to "Heading 9,H9", which are not built in.
  ASSERT_EQ(sections.size(), 18u);
  EXPECT_EQ(sections[0], "Heading 1");
  EXPECT_EQ(sections[17], "Heading 9,H9");
  EXPECT_EQ(ini.ReadString("Heading 3", "Level", ""), "3");
  EXPECT_EQ(ini.ReadString("Heading 3", "BuiltIn", ""), "1");
  EXPECT_EQ(ini.ReadString("Heading 3,H3", "BuiltIn", ""), "0");
  EXPECT_EQ(ini.ReadString("Heading 3,H3", "Enabled", ""), "1");

  auto styles = HeadingStyles();
  ASSERT_EQ(styles->size(), 18u);
  std::set<std::string> names;
  for (const auto& st : *styles) names.insert(st.Name);
  EXPECT_EQ(names.size(), 18u);  // each style once
  // Index 12 is the fourth entry of the second group (12 - 9 = 3, counted from 0), hence level 4
  // and not built in.
  EXPECT_EQ((*styles)[12].Level, 4);
  EXPECT_FALSE((*styles)[12].BuiltIn);

  // Removed styles stay in the file; a reload reads what the file holds.
  HeadingStyleList fewer{{"Title", 1, false, true}};
  PublishHeadingStyles(fewer);
  ASSERT_TRUE(SaveHeadingStyles());
  ASSERT_TRUE(LoadHeadingStyles());
  // The save added "Title" to the 18 sections already in the file, which makes 19 with the new one
  // last.
  EXPECT_EQ(HeadingStyles()->size(), 19u);
  EXPECT_EQ(HeadingStyles()->back().Name, "Title");
}

TEST(DataProtection, KeyFileIsSharedAndChecked) {
  platform::ids::TempDir dir("key");
  // The first call creates the key file and the second has to read the same key from it, or b
  // could not decrypt what a protected.
  const ProtectionKey a = ProtectionKey::GetOrCreate(dir / "k", dir / "owner.ini");
  const ProtectionKey b = ProtectionKey::GetOrCreate(dir / "k", dir / "owner.ini");
  const std::string stored = a.Protect("pw", "Password");
  EXPECT_EQ(b.Unprotect(stored, "Password").value_or("<none>"), "pw");
  EXPECT_NE(a.Protect("pw", "Password"), stored);  // fresh nonce every time
  std::string flipped = stored;
  // An 'A' becomes 'B' and any other character becomes 'A', so the text is sure to change. A
  // single altered character must make decryption fail, not give a wrong password.
  flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(a.Unprotect(flipped, "Password"));
  // Text without the marker is refused here; accepting handwritten plain values is left to the
  // settings loader.
  EXPECT_FALSE(a.Unprotect("pw", "Password"));
  // The link leads to a good key file and is still refused. Load also never creates a key: a
  // missing file is an error, unlike with GetOrCreate.
  ASSERT_EQ(symlink((dir / "k").c_str(), (dir / "link").c_str()), 0);
  EXPECT_THROW(ProtectionKey::Load(dir / "link", ""), DataProtectionError);
  EXPECT_THROW(ProtectionKey::Load(dir / "missing", ""), DataProtectionError);
}

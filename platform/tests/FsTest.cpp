#include "platform/fs.h"
#include "platform/hardlinks.h"
#include "platform/ids.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

using namespace platform::fs;
using platform::ids::TempDir;
namespace stdfs = std::filesystem;

namespace {

void Put(const std::string& path, const std::string& data) {
  ASSERT_TRUE(WriteFile(path, data)) << path;
}

std::string Get(const std::string& path) { return ReadFile(path, 1 << 20).value_or("<missing>"); }

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

mode_t Umask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

}  // namespace

TEST(Fs, PathTexts) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {IncludeTrailingSlash("a/b"), "a/b/"},
      {IncludeTrailingSlash("a/b/"), "a/b/"},
      {IncludeTrailingSlash(""), ""},
      {ExcludeTrailingSlash("a/b//"), "a/b"},
      {ExcludeTrailingSlash("/"), "/"},
      {ExtractFilePath("/x/y/z.pdf"), "/x/y/"},
      {ExtractFilePath("z.pdf"), ""},
      {ExtractFileName("/x/y/z.pdf"), "z.pdf"},
      {ExtractFileExt("/x/y.d/z.tar.gz"), ".gz"},
      {ExtractFileExt("/x/y.d/z"), ""},
      {ChangeFileExt("/x/y.d/z.tmp", ".pdf"), "/x/y.d/z.pdf"},
      {ChangeFileExt("/x/y.d/z", ".pdf"), "/x/y.d/z.pdf"},
      {ChangeFileExt("/x/z.tmp", ""), "/x/z"},
      {ProgramName("modules/vrimg.exe"), "modules/vrimg"},
      {ProgramName("GS.EXE"), "GS"},
      {ProgramName("cadsheet"), "cadsheet"},
      {ProgramName("a.exe.bak"), "a.exe.bak"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Where the kernel lets anyone link any file, a document of several links
// is read only when linking it gave nobody anything: every account may read
// it, or its owner is the folder's one writer. The kernel's setting is read
// from a file the test writes.
TEST(Fs, HardLinksAreRefusedWhereTheKernelAllowsThem) {
  TempDir t;
  const std::string setting = t / "protected_hardlinks";
  ASSERT_TRUE(ForceDirectories(t / "in"));
  ASSERT_TRUE(ForceDirectories(t / "private"));
  ::chmod((t / "in").c_str(), 0755);
  Put(t / "private/secret.txt", "secret");
  ::chmod((t / "private/secret.txt").c_str(), 0600);
  ASSERT_EQ(::link((t / "private/secret.txt").c_str(), (t / "in/linked.txt").c_str()), 0);
  Put(t / "private/public.txt", "public");
  ::chmod((t / "private/public.txt").c_str(), 0644);
  ASSERT_EQ(::link((t / "private/public.txt").c_str(), (t / "in/public.txt").c_str()), 0);
  Put(t / "in/single.txt", "single");
  ::chmod((t / "in/single.txt").c_str(), 0600);
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* setting;       // the kernel's value; nullptr: unreadable
    mode_t folderMode;
    bool otherOwner;           // the linked file belongs to another account (root only)
    const char* name;
    bool read;
  } cases[] = {
      {"1\n", 0777, false, "linked.txt", true},   // the kernel refuses foreign links
      {"0\n", 0755, false, "linked.txt", true},   // the folder's one writer owns it
      {"0\n", 0777, false, "linked.txt", false},  // any account may have linked it
      {"0\n", 0775, false, "linked.txt", false},
      {nullptr, 0777, false, "linked.txt", false},
      {"0\n", 0777, false, "public.txt", true},   // every account reads it anyway
      {"0\n", 0777, false, "single.txt", true},   // one link: no link was made
      {"0\n", 0755, true, "linked.txt", false},   // another account's file
      {"1\n", 0755, true, "linked.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + (c.setting ? c.setting : "unreadable") + " " + std::to_string(c.folderMode) +
                 (c.otherOwner ? " another's" : ""));
    if (c.otherOwner && !root) continue;
    ::unlink(setting.c_str());
    if (c.setting) Put(setting, c.setting);
    UseHardLinkSettingForTests(setting);
    ::chmod((t / "in").c_str(), c.folderMode);
    if (root) {
      ASSERT_EQ(::chown((t / "private/secret.txt").c_str(), c.otherOwner ? 65534 : 0, 0), 0);
    }
    EXPECT_EQ(HardLinksProtected(), c.setting && c.setting[0] == '1');
    auto in = JobFolder::Open(t / "in");
    ASSERT_TRUE(in);
    std::string why;
    errno = 0;
    const int fd = in->OpenDocument(c.name, &why);
    EXPECT_EQ(fd >= 0, c.read) << why;
    if (fd >= 0) {
      ::close(fd);
    } else {
      EXPECT_EQ(errno, EMLINK);
      const uid_t owner = c.otherOwner ? 65534 : ::geteuid();
      EXPECT_EQ(why, "Refused: \"" + (t / "in/") + c.name + "\" has 2 links and belongs to user " +
                         std::to_string(owner) +
                         ", not to the folder's one writer, and this system lets any account link a file it "
                         "cannot read (fs.protected_hardlinks=0)");
    }
  }
  UseHardLinkSettingForTests("");
  ::chmod((t / "in").c_str(), 0755);
  EXPECT_EQ(Get(t / "private/secret.txt"), "secret") << "nothing lost";
}

TEST(Fs, CopyTreeNeverFollowsLinks) {
  TempDir t;
  ASSERT_TRUE(ForceDirectories(t / "src/sub/deep"));
  ASSERT_TRUE(ForceDirectories(t / "outside"));
  Put(t / "outside/secret.txt", "secret");
  Put(t / "outside/victim.txt", "victim");
  Put(t / "src/a.txt", "alpha");
  Put(t / "src/sub/deep/b.txt", "beta");
  ::chmod((t / "src/a.txt").c_str(), 0640);
  stdfs::create_directory_symlink(t / "outside", t / "src/dirlink");
  stdfs::create_symlink(t / "outside/secret.txt", t / "src/filelink");
  auto dst = JobFolder::Make(t / "dst");
  ASSERT_TRUE(dst);

  std::string error;
  ASSERT_TRUE(dst->CopyTreeIn(t / "src", "copy", &error)) << error;

  EXPECT_EQ(Get(t / "dst/copy/a.txt"), "alpha");
  EXPECT_EQ(ModeOf(t / "dst/copy/a.txt"), 0640u);
  EXPECT_EQ(Get(t / "dst/copy/sub/deep/b.txt"), "beta");
  EXPECT_EQ(Get(t / "outside/victim.txt"), "victim");
  EXPECT_TRUE(stdfs::is_symlink(t / "dst/copy/dirlink"));
  EXPECT_TRUE(stdfs::is_symlink(t / "dst/copy/filelink"));
  EXPECT_EQ(stdfs::read_symlink(t / "dst/copy/filelink"), t / "outside/secret.txt");
  // Nothing of the link targets was copied into the tree.
  size_t files = 0;
  for (const auto& e : stdfs::recursive_directory_iterator(t / "dst"))
    files += e.is_regular_file() && !e.is_symlink();
  EXPECT_EQ(files, 2u);

  EXPECT_FALSE(dst->CopyTreeIn(t / "missing", "copy2", &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  EXPECT_FALSE(dst->Has("copy2"));
}

TEST(Fs, DeleteTreeNeverFollowsLinks) {
  TempDir t;
  ASSERT_TRUE(ForceDirectories(t / "tree/sub"));
  ASSERT_TRUE(ForceDirectories(t / "outside/keep"));
  Put(t / "outside/keep/file.txt", "keep");
  Put(t / "tree/sub/x.txt", "x");
  stdfs::create_directory_symlink(t / "outside", t / "tree/sub/link");
  stdfs::create_symlink(t / "outside/keep/file.txt", t / "tree/flink");

  std::string error;
  ASSERT_TRUE(DeleteTree(t / "tree/", &error)) << error;
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(t / "tree")));
  EXPECT_EQ(Get(t / "outside/keep/file.txt"), "keep");

  // A link given as the root itself is removed as a link.
  stdfs::create_directory_symlink(t / "outside", t / "rootlink");
  ASSERT_TRUE(DeleteTree(t / "rootlink", &error)) << error;
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(t / "rootlink")));
  EXPECT_EQ(Get(t / "outside/keep/file.txt"), "keep");

  EXPECT_TRUE(DeleteTree(t / "never-existed"));
}

TEST(Fs, KeepExistingNeverReplacesAFileThatAppeared) {
  TempDir t;
  platform::fs::WriteOptions keep;
  keep.keepExisting = true;
  platform::fs::AtomicFile file(t / "doc.pdf", keep);
  ASSERT_TRUE(file.Open());
  ASSERT_TRUE(file.Write("mine"));
  ASSERT_TRUE(platform::fs::WriteFile(t / "doc.pdf", "theirs"));  // appears meanwhile
  std::string error;
  EXPECT_FALSE(file.Commit(&error));
  EXPECT_EQ(errno, EEXIST) << error;
  EXPECT_EQ(*platform::fs::ReadFile(t / "doc.pdf", 100), "theirs");
  EXPECT_EQ(tessatest::FolderEntries(t.path()), std::vector<std::string>{"doc.pdf"}) << "no temporary left";
  ASSERT_TRUE(platform::fs::WriteFileAtomic(t / "new.pdf", "fresh", keep));
  EXPECT_EQ(*platform::fs::ReadFile(t / "new.pdf", 100), "fresh");
}

TEST(Fs, AtomicReplaceMode) {
  TempDir t;
  const mode_t newDefault = 0644 & ~Umask();
  struct Case {
    const char* name;
    int existingMode;  // -1: no file yet
    bool secret;
    mode_t want;
  } cases[] = {
      {"keeps-0640", 0640, false, 0640},
      {"keeps-0604", 0604, false, 0604},
      {"secret-forces-0600", 0644, true, 0600},
      {"new-default", -1, false, newDefault},
      {"new-secret", -1, true, 0600},
  };
  for (const auto& c : cases) {
    std::string path = t / c.name;
    if (c.existingMode >= 0) {
      Put(path, "old content");
      ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.existingMode)), 0);
    }
    WriteOptions options;
    options.secret = c.secret;
    std::string error;
    ASSERT_TRUE(WriteFileAtomic(path, "new", options, &error)) << c.name << ": " << error;
    EXPECT_EQ(Get(path), "new") << c.name;
    EXPECT_EQ(ModeOf(path), c.want) << c.name;
  }

  // A link at the path is replaced by the file; its target stays untouched.
  Put(t / "target", "target");
  stdfs::create_symlink(t / "target", t / "link");
  ASSERT_TRUE(WriteFileAtomic(t / "link", "replaced"));
  EXPECT_FALSE(stdfs::is_symlink(t / "link"));
  EXPECT_EQ(Get(t / "target"), "target");

  // No temporary file is left behind.
  size_t entries = 0;
  for (const auto& e : stdfs::directory_iterator(t.path())) entries += !e.path().empty();
  EXPECT_EQ(entries, std::size(cases) + 2);
}

// Files committed while a batch lives take their names only once their data
// is flushed (at Finish, or per kBatchFiles files); a folder that cannot
// be flushed (gone meanwhile) makes Finish report the failure, and no name
// appears for what was not flushed.
TEST(Fs, FolderSyncBatchPublishesFlushedFiles) {
  TempDir t;
  ASSERT_TRUE(ForceDirectories(t / "a", 0755));
  ASSERT_TRUE(ForceDirectories(t / "gone", 0755));
  {
    FolderSyncBatch batch;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(WriteFileAtomic(t / ("a/piece" + std::to_string(i)), "data"));
    EXPECT_FALSE(stdfs::exists(t / "a/piece2"));
    std::string error;
    EXPECT_TRUE(batch.Finish(&error)) << error;
    EXPECT_EQ(Get(t / "a/piece2"), "data");
    // A full batch is published while the next is written: once that one
    // is full too, the first has its names.
    for (size_t i = 0; i < 3 * FolderSyncBatch::kBatchFiles; ++i)
      ASSERT_TRUE(WriteFileAtomic(t / ("a/many" + std::to_string(i)), "data"));
    EXPECT_EQ(Get(t / "a/many0"), "data");
    ASSERT_TRUE(WriteFileAtomic(t / "gone/piece", "data"));
    stdfs::remove_all(t / "gone");
    EXPECT_FALSE(batch.Finish(&error));
    EXPECT_NE(error.find("gone"), std::string::npos) << error;
  }
  // No temporary file is left behind; without a batch a commit is in place
  // at once.
  size_t entries = 0;
  for (const auto& e : stdfs::directory_iterator(t / "a")) entries += !e.path().empty();
  EXPECT_EQ(entries, 3 + 3 * FolderSyncBatch::kBatchFiles);
  ASSERT_TRUE(WriteFileAtomic(t / "a/after", "data"));
  EXPECT_EQ(Get(t / "a/after"), "data");
}

// Under a batch a file has no name at all while it is written and until
// the batch has flushed it: the folder shows only finished files, one that
// replaces another keeps the replaced file's mode, and a file dropped
// before its commit leaves nothing.
TEST(Fs, FolderSyncBatchFilesHaveNoNameUntilPublished) {
  TempDir t;
  Put(t / "old", "before");
  ASSERT_EQ(::chmod((t / "old").c_str(), 0640), 0);
  auto names = [&] {
    std::vector<std::string> found;
    for (const auto& e : stdfs::directory_iterator(t.path())) found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  {
    FolderSyncBatch batch;
    AtomicFile fresh(t / "new");
    AtomicFile replacing(t / "old");
    std::string error;
    ASSERT_TRUE(fresh.Open(&error)) << error;
    ASSERT_TRUE(replacing.Open(&error)) << error;
    EXPECT_TRUE(fresh.TempPath().empty()) << fresh.TempPath();
    {
      AtomicFile dropped(t / "dropped");
      ASSERT_TRUE(dropped.Open(&error)) << error;
      ASSERT_TRUE(dropped.Write("half"));
    }
    ASSERT_TRUE(fresh.Write("fresh") && replacing.Write("after"));
    ASSERT_TRUE(fresh.Commit(&error)) << error;
    ASSERT_TRUE(replacing.Commit(&error)) << error;
    EXPECT_EQ(names(), std::vector<std::string>{"old"});
    EXPECT_EQ(Get(t / "old"), "before");
    ASSERT_TRUE(batch.Finish(&error)) << error;
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"new", "old"}));
  EXPECT_EQ(Get(t / "new"), "fresh");
  EXPECT_EQ(Get(t / "old"), "after");
  struct stat st {};
  ASSERT_EQ(::stat((t / "old").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Unnamed files hold descriptors: under a low limit on open files the batch
// hands its files on in smaller chunks, and every one takes its name.
TEST(Fs, FolderSyncBatchKeepsToTheDescriptorLimit) {
  TempDir t;
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 128);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::string error;
  bool finished = false;
  {
    FolderSyncBatch batch;
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(WriteFileAtomic(t / ("f" + std::to_string(i)), std::to_string(i)));
    finished = batch.Finish(&error);
  }
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_TRUE(finished) << error;
  size_t entries = 0;
  for (const auto& e : stdfs::directory_iterator(t.path())) entries += !e.path().empty();
  EXPECT_EQ(entries, 500u);
  EXPECT_EQ(Get(t / "f499"), "499");
}

// The batch makes new unnamed files ahead for the folder and mode the last
// file asked for: files that alternate between folders and modes each get
// their own, and those made ahead that nobody took leave nothing behind.
TEST(Fs, FolderSyncBatchFilesMadeAheadFitEachFile) {
  TempDir t;
  ASSERT_TRUE(ForceDirectories(t / "a", 0755) && ForceDirectories(t / "b", 0755));
  std::string error;
  {
    FolderSyncBatch batch;
    for (int i = 0; i < 300; ++i) {
      WriteOptions options;
      if (i % 7 == 0) options.secret = true;
      const std::string name = t / ((i % 3 == 0 ? "b/f" : "a/f") + std::to_string(i));
      ASSERT_TRUE(WriteFileAtomic(name, std::to_string(i), options, &error)) << error;
    }
    ASSERT_TRUE(batch.Finish(&error)) << error;
  }
  size_t entries = 0;
  for (const char* folder : {"a", "b"})
    for (const auto& e : stdfs::directory_iterator(t / folder)) entries += !e.path().empty();
  EXPECT_EQ(entries, 300u);
  for (int i : {0, 1, 2, 7, 299}) {
    const std::string name = t / ((i % 3 == 0 ? "b/f" : "a/f") + std::to_string(i));
    EXPECT_EQ(Get(name), std::to_string(i));
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, i % 7 == 0 ? 0600u : 0644u & ~tessatest::CurrentUmask()) << name;
  }
}

TEST(Fs, FailuresAreReportedAndLoseNothing) {
  TempDir t;
  Put(t / "plain", "unchanged");
  std::string error;
  // The parent of the target is a file: nothing can be created there.
  EXPECT_FALSE(WriteFileAtomic(t / "plain/child", "x", {}, &error));
  EXPECT_NE(error.find("plain/child"), std::string::npos) << error;
  EXPECT_FALSE(WriteFile(t / "plain/child", "x", {}, &error));
  EXPECT_FALSE(CopyFile(t / "plain", t / "plain/child", &error));
  EXPECT_FALSE(ForceDirectories(t / "plain/sub", 0755, &error));
  EXPECT_EQ(Get(t / "plain"), "unchanged");

  // A bounded read refuses a larger file rather than cutting it.
  Put(t / "big", std::string(100, 'x'));
  EXPECT_FALSE(ReadFile(t / "big", 99, &error));
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(t / "big", 100).value_or("").size(), 100u);
  // Neither a folder nor a FIFO is read (and a FIFO never blocks the reader).
  EXPECT_FALSE(ReadFile(t.path(), 100));
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(ReadFile(t / "fifo", 100));
  EXPECT_FALSE(ReadFile(t / "missing", 100, &error));
  EXPECT_NE(error.find("missing"), std::string::npos);
}

TEST(Fs, CopyFileKeepsContentAndMode) {
  TempDir t;
  std::string data(200000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  Put(t / "src", data);
  ::chmod((t / "src").c_str(), 0750);
  Put(t / "victim", "victim");
  stdfs::create_symlink(t / "victim", t / "dst");
  std::string error;
  ASSERT_TRUE(CopyFile(t / "src", t / "dst", &error)) << error;
  EXPECT_EQ(Get(t / "dst"), data);
  EXPECT_EQ(ModeOf(t / "dst"), 0750u);
  EXPECT_EQ(Get(t / "victim"), "victim");
}

// A document's descriptor is read by its job and by the copy of its original
// at once: each copy is whole, and none moves the descriptor's offset.
TEST(Fs, CopiesFromOneDescriptorOnSeveralThreadsAreEachWhole) {
  TempDir t;
  std::string data(3 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + i / 4096);
  Put(t / "doc", data);
  const int fd = OpenRegularFile(t / "doc");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 12345, SEEK_SET), 12345);
  std::vector<std::thread> copies;
  std::vector<std::string> errors(6);
  std::vector<char> made(6, 0);
  for (size_t i = 0; i < errors.size(); ++i)
    copies.emplace_back([&, i] {
      const std::string dest = t / ("copy" + std::to_string(i));
      if (i % 2 == 0) {
        made[i] = CopyWorkFile(fd, t / "doc", dest, &errors[i]);
      } else {
        std::optional<AtomicFile> copy = PrepareDocumentCopy(fd, t / "doc", dest, &errors[i]);
        made[i] = copy && copy->Commit(&errors[i]);
      }
    });
  for (auto& c : copies) c.join();
  for (size_t i = 0; i < errors.size(); ++i) {
    ASSERT_TRUE(made[i]) << errors[i];
    EXPECT_TRUE(ReadFile(t / ("copy" + std::to_string(i)), 4 << 20) == data) << i;
  }
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 12345);
  ::close(fd);
}

TEST(Fs, RenameNoReplaceNeverReplaces) {
  TempDir t;
  Put(t / "done", "new");
  Put(t / "taken", "old");
  std::string error;
  EXPECT_FALSE(RenameNoReplace(t / "done", t / "taken", &error));
  EXPECT_NE(error.find("taken"), std::string::npos) << error;
  EXPECT_EQ(Get(t / "taken"), "old");
  EXPECT_EQ(Get(t / "done"), "new");
  ASSERT_TRUE(RenameNoReplace(t / "done", t / "placed", &error)) << error;
  EXPECT_EQ(Get(t / "placed"), "new");
  EXPECT_FALSE(FileExists(t / "done"));
}

TEST(Fs, TempNameRule) {
  struct Case {
    const char* name;
    bool temp;
  } cases[] = {
      {".report.pdf.a1B2c3.$$$", true},
      {".x.ZZZZZZ.$$$", true},
      {"report.pdf.$$$", false},  // a job ticket
      {".report.pdf", false},
      {"..ZZZZZZ.$$$", false},    // no name part
      {".report.pdf.abc.$$$", false},
      {"$lock.$$$", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAtomicTempName(c.name), c.temp) << c.name;
}

TEST(Fs, StreamedAtomicFileBecomesTheTargetOnlyOnCommit) {
  TempDir t;
  const std::string target = t / "out.pdf";
  Put(target, "old");
  ::chmod(target.c_str(), 0640);
  {
    AtomicFile file(target);
    std::string error;
    ASSERT_TRUE(file.Open(&error)) << error;
    EXPECT_EQ(ExtractFilePath(file.TempPath()), t.path());
    EXPECT_TRUE(IsAtomicTempName(ExtractFileName(file.TempPath()))) << file.TempPath();
    ASSERT_TRUE(file.Write("new "));
    ASSERT_EQ(::write(file.Descriptor(), "content", 7), 7);
    EXPECT_EQ(Get(target), "old");  // readers see the old file meanwhile
    ASSERT_TRUE(file.Commit(&error)) << error;
    EXPECT_FALSE(file.IsOpen());
  }
  EXPECT_EQ(Get(target), "new content");
  EXPECT_EQ(ModeOf(target), 0640u);

  // Dropped or discarded without commit: the target stays, nothing is left.
  {
    AtomicFile file(target);
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Write("half"));
  }
  AtomicFile discarded(target);
  ASSERT_TRUE(discarded.Open());
  discarded.Discard();
  EXPECT_FALSE(discarded.Commit());
  EXPECT_EQ(Get(target), "new content");
  EXPECT_EQ(std::distance(stdfs::directory_iterator(t.path()), stdfs::directory_iterator()), 1);
}

TEST(Fs, NewFileTakesTheNamedModeUnderTheUmask) {
  TempDir t;
  WriteOptions options;
  options.newFileMode = 0666;
  ASSERT_TRUE(WriteFileAtomic(t / "new", "x", options));
  EXPECT_EQ(ModeOf(t / "new"), 0666 & ~Umask());
}

TEST(Fs, SaveThatFailsHalfWayKeepsTheOldFile) {
  TempDir t;
  const std::string target = t / "settings.ini";
  Put(target, "old settings");
  std::string error;
  {
    tessatest::ScopedFileSizeLimit limit(4096);  // the disk fills up
    EXPECT_FALSE(WriteFileAtomic(target, std::string(100000, 'x'), {}, &error));
  }
  EXPECT_NE(error.find("settings.ini"), std::string::npos) << error;
  EXPECT_EQ(Get(target), "old settings");
  EXPECT_EQ(tessatest::FolderEntries(t.path()), std::vector<std::string>{"settings.ini"});
}

TEST(Fs, TerminationRemovesOpenTemporaries) {
  TempDir t;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    RemoveTempFilesOnTermination();
    AtomicFile file(t / "out.pdf");
    if (!file.Open() || !file.Write("partial")) ::_exit(2);
    ::raise(SIGTERM);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;  // ended as the signal would end it
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(tessatest::FolderEntries(t.path()).empty());
}

// A document's copy is data: no set-id or execute bit, whether the copy is
// new (0666 under the umask) or replaces a file (its mode less those bits);
// a folder of the copy's name is never replaced, and a link at the source is
// refused.
TEST(Fs, DocumentCopiesCarryNoProgramBits) {
  TempDir t;
  Put(t / "src", "#!/bin/sh\n");
  ::chmod((t / "src").c_str(), 06755);
  std::string error;
  ASSERT_TRUE(CopyDocument(t / "src", t / "new", &error)) << error;
  EXPECT_EQ(ModeOf(t / "new"), 0666u & ~Umask());
  Put(t / "old", "old");
  ::chmod((t / "old").c_str(), 04775);
  ASSERT_TRUE(CopyDocument(t / "src", t / "old", &error)) << error;
  EXPECT_EQ(ModeOf(t / "old"), 0664u);
  EXPECT_EQ(Get(t / "old"), "#!/bin/sh\n");
  stdfs::create_directories(t / "folder/inside");
  EXPECT_FALSE(CopyDocument(t / "src", t / "folder", &error));
  EXPECT_TRUE(stdfs::exists(t / "folder/inside"));
  stdfs::create_symlink(t / "src", t / "link");
  EXPECT_FALSE(CopyDocument(t / "link", t / "fromlink", &error));
  EXPECT_FALSE(stdfs::exists(t / "fromlink"));
}

TEST(Fs, RemoveRegularFileLeavesEverythingElse) {
  TempDir t;
  Put(t / "file", "x");
  stdfs::create_directories(t / "folder/inside");
  stdfs::create_symlink(t / "file", t / "link");
  for (const char* name : {"file", "folder", "link", "missing"}) EXPECT_TRUE(RemoveRegularFile(t / name)) << name;
  EXPECT_FALSE(stdfs::exists(t / "file"));
  EXPECT_TRUE(stdfs::exists(t / "folder/inside"));
  EXPECT_TRUE(stdfs::is_symlink(t / "link"));
}

// A name in a folder others may write decides nothing about where a job's
// files go: what sits at the name, and what the job's folder is then.
TEST(Fs, JobFolderIsMadeByTheJobAndNeverALinkOrAnothersFolder) {
  TempDir dir("fs.");
  const std::string d = dir.path();
  const std::string outside = d + "outside/";
  ASSERT_TRUE(ForceDirectories(outside));
  Put(outside + "keep.txt", "outside");
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;  // what sits at the name before
    bool taken;                                     // Make gives a job folder
  };
  const Case cases[] = {
      {"missing", [](const std::string&) {}, true},
      {"ours", [](const std::string& p) { ASSERT_TRUE(ForceDirectories(p)); }, true},
      {"link", [&](const std::string& p) { ASSERT_EQ(::symlink(outside.c_str(), p.c_str()), 0); }, false},
      {"dangling", [&](const std::string& p) { ASSERT_EQ(::symlink((d + "nowhere").c_str(), p.c_str()), 0); }, false},
      {"file", [](const std::string& p) { Put(p, "a file"); }, false},
      // Another user's folder (only root can make one here).
      {"foreign", [&](const std::string& p) {
         ASSERT_TRUE(ForceDirectories(p));
         if (root) {
           ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         }
       }, !root},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = d + c.name + ".files";
    c.plant(path);
    std::string why;
    auto folder = JobFolder::Make(path, 0755, &why);
    ASSERT_EQ(folder.has_value(), c.taken) << why;
    if (!folder) {
      EXPECT_NE(why.find(c.name + std::string(".files")), std::string::npos) << why;
      continue;
    }
    ASSERT_TRUE(folder->WriteNewFile("part.txt", "part", 0644, &why)) << why;
    // An existing name is never replaced or written through.
    EXPECT_FALSE(folder->WriteNewFile("part.txt", "again", 0644));
    ASSERT_EQ(::symlink((outside + "keep.txt").c_str(), (path + "/planted").c_str()), 0);
    EXPECT_FALSE(folder->WriteNewFile("planted", "through", 0644));
    EXPECT_FALSE(folder->CopyFileIn(path + "/part.txt", "planted", 0644));
    EXPECT_EQ(Get(path + "/part.txt"), "part");
    // Swapped for a link after it was made: the held folder is still the one written.
    ASSERT_EQ(::rename(path.c_str(), (path + ".moved").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), path.c_str()), 0);
    ASSERT_TRUE(folder->WriteNewFile("late.txt", "late", 0644, &why)) << why;
    EXPECT_EQ(Get(path + ".moved/late.txt"), "late");
    EXPECT_FALSE(JobFolder::OpenOwn(path, &why));
    EXPECT_FALSE(JobFolder::Open(path, &why));
    EXPECT_TRUE(folder->Remove("planted"));
    EXPECT_TRUE(folder->Clear());
    EXPECT_TRUE(Get(path + ".moved/part.txt") == "<missing>");
    // Plain names only.
    EXPECT_FALSE(folder->WriteNewFile("../escape.txt", "x", 0644));
    EXPECT_FALSE(folder->Remove(".."));
  }
  EXPECT_EQ(Get(outside + "keep.txt"), "outside");
  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(outside)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"keep.txt"});
  EXPECT_FALSE(stdfs::exists(d + "escape.txt"));
}

TEST(Fs, JobFolderMovesAndCopiesWithoutReplacing) {
  TempDir dir("fs.");
  const std::string d = dir.path();
  Put(d + "work.txt", "work");
  ASSERT_TRUE(ForceDirectories(d + "pictures/sub"));
  Put(d + "pictures/sub/p.png", "png");
  auto folder = JobFolder::Make(d + "parts");
  ASSERT_TRUE(folder);
  auto hold = folder->MakeFolder(".hold", 0700);
  ASSERT_TRUE(hold);
  EXPECT_FALSE(folder->MakeFolder(".hold", 0700));
  ASSERT_TRUE(hold->MoveIn(d + "work.txt", "w.tmp"));
  ASSERT_TRUE(hold->CopyTreeIn(d + "pictures", "pics"));
  EXPECT_EQ(Get(d + "parts/.hold/pics/sub/p.png"), "png");
  ASSERT_TRUE(folder->WriteNewFile("taken.txt", "first", 0644));
  ASSERT_TRUE(hold->WriteNewFile("t.tmp", "second", 0644));
  EXPECT_FALSE(JobFolder::Move(*hold, "t.tmp", *folder, "taken.txt"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Get(d + "parts/taken.txt"), "first");
  ASSERT_TRUE(JobFolder::Move(*hold, "w.tmp", *folder, "work.txt"));
  EXPECT_EQ(Get(d + "parts/work.txt"), "work");
  EXPECT_TRUE(folder->Remove(".hold"));
  EXPECT_FALSE(folder->Has(".hold"));
  EXPECT_TRUE(folder->Remove("never-there"));
}

// Names below a watched folder, reached from its descriptor: a link on the
// way or at the end is never followed, ".." never leaves, and both walks (the
// kernel's openat2 and the one component at a time) hold to it.
TEST(Fs, NamesBelowAHeldFolderNeverLeaveIt) {
  TempDir dir("fs.");
  const std::string d = dir.path();
  const std::string outside = d + "outside/";
  ASSERT_TRUE(ForceDirectories(outside + "deeper"));
  Put(outside + "secret.txt", "secret");
  ASSERT_TRUE(ForceDirectories(d + "in/sub/deep"));
  Put(d + "in/sub/deep/doc.txt", "doc");
  ASSERT_EQ(::symlink(outside.c_str(), (d + "in/link").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "secret.txt").c_str(), (d + "in/sub/file-link").c_str()), 0);
  ASSERT_EQ(::mkfifo((d + "in/sub/fifo").c_str(), 0666), 0);
  // The watched folder itself may be an administrator's link.
  ASSERT_EQ(::symlink((d + "in").c_str(), (d + "configured").c_str()), 0);
  EXPECT_FALSE(JobFolder::Open(d + "configured"));
  auto in = JobFolder::OpenConfigured(d + "configured/");
  ASSERT_TRUE(in);
  for (bool byHand : {false, true}) {
    SCOPED_TRACE(byHand ? "one component at a time" : "openat2");
    UseComponentWalkForTests(byHand);
    std::string why;
    const int fd = in->OpenDocument("sub/deep/doc.txt", &why);
    ASSERT_GE(fd, 0) << why;
    EXPECT_EQ(ReadDescriptor(fd, 100, "doc").value_or(""), "doc");
    ::close(fd);
    auto sub = in->OpenFolder("sub/deep/");
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->Path(), d + "configured/sub/deep/");
    for (const char* refused : {"link", "link/secret.txt", "link/deeper", "sub/file-link", "sub/fifo", "../outside/secret.txt",
                                "sub/../../outside/secret.txt", "/etc/passwd", "", "sub/./deep"}) {
      SCOPED_TRACE(refused);
      const int f = in->OpenDocument(refused, &why);
      EXPECT_LT(f, 0);
      if (f >= 0) ::close(f);
      EXPECT_EQ(in->OpenFolder(refused).has_value(), !*refused);
    }
    // An empty name is the folder itself, held once more.
    auto again = in->OpenFolder("");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->SameFolder(*in));
  }
  UseComponentWalkForTests(false);

  // Links and FIFOs are listed as neither file nor folder.
  auto sub = in->OpenFolder("sub");
  ASSERT_TRUE(sub);
  std::vector<std::string> listed;
  for (int pass = 0; pass < 2; ++pass) {  // a second listing of the same folder sees it all again
    listed.clear();
    for (const JobFolder::Entry& e : sub->List()) listed.push_back(e.name + (e.folder ? "/" : e.file ? "" : "@"));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"deep/", "fifo@", "file-link@"}));
  }

  // A name removed by what was opened: only while it still is that file.
  Put(d + "in/sub/deep/other.txt", "other");
  const int held = sub->OpenFolder("deep")->OpenDocument("doc.txt");
  ASSERT_GE(held, 0);
  auto deep = in->OpenFolder("sub/deep");
  ASSERT_TRUE(deep);
  ASSERT_EQ(::rename((d + "in/sub/deep/doc.txt").c_str(), (d + "in/sub/deep/was.txt").c_str()), 0);
  ASSERT_EQ(::rename((d + "in/sub/deep/other.txt").c_str(), (d + "in/sub/deep/doc.txt").c_str()), 0);
  EXPECT_TRUE(deep->RemoveHeldFile("doc.txt", held));
  EXPECT_EQ(Get(d + "in/sub/deep/doc.txt"), "other");
  EXPECT_TRUE(deep->RemoveHeldFile("was.txt", held));
  EXPECT_FALSE(stdfs::exists(d + "in/sub/deep/was.txt"));
  ::close(held);

  // A held folder exchanged for a link to another: removing it removes
  // nothing of the other, and the link stays a link.
  ASSERT_TRUE(ForceDirectories(d + "in/msg.eml.files"));
  Put(d + "in/msg.eml.files/part.pdf", "part");
  auto parts = in->OpenFolder("msg.eml.files");
  ASSERT_TRUE(parts);
  ASSERT_EQ(::rename((d + "in/msg.eml.files").c_str(), (d + "in/moved").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (d + "in/msg.eml.files").c_str()), 0);
  EXPECT_TRUE(in->RemoveHeldFolder("msg.eml.files", *parts));
  EXPECT_EQ(Get(outside + "secret.txt"), "secret");
  EXPECT_TRUE(stdfs::is_symlink(d + "in/msg.eml.files"));
  EXPECT_TRUE(in->RemoveHeldFolder("moved", *parts));
  EXPECT_FALSE(stdfs::exists(d + "in/moved"));

  // An empty folder goes only while it is the one held.
  ASSERT_TRUE(ForceDirectories(d + "in/e"));
  auto e = in->OpenFolder("e");
  ASSERT_TRUE(e);
  Put(d + "in/e/x", "x");
  EXPECT_FALSE(in->RemoveHeldEmptyFolder("e", *e));
  ASSERT_EQ(::unlink((d + "in/e/x").c_str()), 0);
  ASSERT_EQ(::rename((d + "in/e").c_str(), (d + "in/e2").c_str()), 0);
  ASSERT_TRUE(ForceDirectories(d + "in/e"));
  EXPECT_FALSE(in->RemoveHeldEmptyFolder("e", *e));
  EXPECT_TRUE(stdfs::exists(d + "in/e"));
  EXPECT_TRUE(in->RemoveHeldEmptyFolder("e2", *e));
  EXPECT_FALSE(stdfs::exists(d + "in/e2"));

  // Empty folders go, deepest first; one with a file stays.
  ASSERT_TRUE(ForceDirectories(d + "in/tree/a/b"));
  ASSERT_TRUE(ForceDirectories(d + "in/tree/c"));
  Put(d + "in/tree/c/keep.txt", "keep");
  ASSERT_EQ(::symlink(outside.c_str(), (d + "in/tree/l").c_str()), 0);
  in->OpenFolder("tree")->RemoveEmptyFolders();
  EXPECT_FALSE(stdfs::exists(d + "in/tree/a"));
  EXPECT_TRUE(stdfs::exists(d + "in/tree/c/keep.txt"));
  EXPECT_TRUE(stdfs::exists(outside + "deeper"));
}

// A copy written into a held folder (an ORIG subfolder made for the job)
// lands there, whatever its path names by the time it is committed; the
// folders on the way are made and entered one at a time, never through a link.
TEST(Fs, CopiesIntoAHeldFolderStayInIt) {
  TempDir dir("fs.");
  const std::string d = dir.path();
  const std::string outside = d + "outside/";
  ASSERT_TRUE(ForceDirectories(outside));
  Put(outside + "doc.pdf", "outside");
  ASSERT_TRUE(ForceDirectories(d + "orig"));
  ASSERT_EQ(::symlink(outside.c_str(), (d + "orig/planted").c_str()), 0);
  auto orig = JobFolder::OpenConfigured(d + "orig/");
  ASSERT_TRUE(orig);
  std::string why;
  EXPECT_FALSE(orig->MakeFolders("planted/sub", 0755, &why));
  EXPECT_FALSE(stdfs::exists(outside + "sub"));
  auto made = orig->MakeFolders("a/b/", 0755, &why);
  ASSERT_TRUE(made) << why;
  EXPECT_EQ(made->Path(), d + "orig/a/b/");
  auto held = std::make_shared<const JobFolder>(std::move(*made));

  Put(d + "source.pdf", "document");
  const int source = OpenRegularFile(d + "source.pdf");
  ASSERT_GE(source, 0);
  for (const char* name : {"doc.pdf", "../doc.pdf", ""}) {
    SCOPED_TRACE(name);
    auto copy = PrepareDocumentCopy(source, d + "source.pdf", held, name, &why);
    if (std::string(name) != "doc.pdf") {
      EXPECT_FALSE(copy);
      continue;
    }
    ASSERT_TRUE(copy) << why;
    // The folder's name is exchanged for a link before the copy is named.
    ASSERT_EQ(::rename((d + "orig/a/b").c_str(), (d + "orig/a/moved").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (d + "orig/a/b").c_str()), 0);
    ASSERT_TRUE(copy->Commit(&why)) << why;
  }
  ::close(source);
  EXPECT_EQ(Get(d + "orig/a/moved/doc.pdf"), "document");
  EXPECT_EQ(ModeOf(d + "orig/a/moved/doc.pdf"), 0666 & ~Umask());
  EXPECT_EQ(Get(outside + "doc.pdf"), "outside");
  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(d + "orig/a/moved")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"doc.pdf"});  // no temporary left behind
}

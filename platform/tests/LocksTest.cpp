#include "platform/locks.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sched.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace platform::locks;

namespace {

// A private folder; Path(leaf) names a file in it.
class TempFolder : public tessatest::TempFolder {
public:
  TempFolder() : tessatest::TempFolder("plocks") {}
  std::string Path(const std::string& leaf) const { return *this / leaf; }
};

// Another process that runs setup, tells us, and then waits for orders:
// each byte on its command pipe runs onCommand and is answered with one
// byte. It ends when the command pipe closes or when it is killed.
class Helper {
public:
  explicit Helper(std::function<void()> setup, std::function<void()> onCommand = [] {}) {
    int cmd[2], ack[2];
    if (::pipe(cmd) != 0 || ::pipe(ack) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(cmd[1]);
      ::close(ack[0]);
      setup();
      char c = 1;
      if (::write(ack[1], &c, 1) != 1) ::_exit(2);
      while (::read(cmd[0], &c, 1) == 1) {
        onCommand();
        if (::write(ack[1], &c, 1) != 1) ::_exit(2);
      }
      ::_exit(0);
    }
    ::close(cmd[0]);
    ::close(ack[1]);
    cmd_ = cmd[1];
    ack_ = ack[0];
    char c;
    ready_ = ::read(ack_, &c, 1) == 1;
  }
  ~Helper() {
    if (cmd_ >= 0) ::close(cmd_);
    ::close(ack_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Ready() const { return ready_; }
  bool Command() {
    char c = 1, r;
    return ::write(cmd_, &c, 1) == 1 && ::read(ack_, &r, 1) == 1;
  }
  void Kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

private:
  pid_t pid_ = -1;
  int cmd_ = -1, ack_ = -1;
  bool ready_ = false;
};

}  // namespace

TEST(Locks, RoleOfAKilledHolderIsFreeAgain) {
  TempFolder t;
  const std::string path = t.Path("service.lock");
  std::optional<RoleLock> kept;
  Helper holder([&] {
    kept.emplace(TakeRoleLock(path));
    if (!kept->Held()) ::_exit(3);
  });
  ASSERT_TRUE(holder.Ready());
  EXPECT_TRUE(IsRoleLocked(path));
  RoleLock refused = TakeRoleLock(path);
  EXPECT_FALSE(refused.Held());
  EXPECT_EQ(refused.Error(), EWOULDBLOCK);
  EXPECT_TRUE(fs::exists(path));  // the refused take removed nothing

  holder.Kill();
  EXPECT_TRUE(fs::exists(path));  // left behind, yet free
  EXPECT_FALSE(IsRoleLocked(path));
  RoleLock mine = TakeRoleLock(path);
  ASSERT_TRUE(mine.Held());
  EXPECT_TRUE(IsRoleLocked(path));
  mine.Release();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(IsRoleLocked(path));
}

TEST(Locks, NormalExitRemovesTheFile) {
  TempFolder t;
  const std::string path = t.Path("role.lock");
  pid_t pid = ::fork();
  if (pid == 0) {
    static RoleLock lock;  // never released by hand: the exit does it
    lock = TakeRoleLock(path);
    std::exit(lock.Held() ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(path));
}

TEST(Locks, TakeFailsClearlyWithoutFolder) {
  TempFolder t;
  RoleLock lock = TakeRoleLock(t.Path("missing/role.lock"));
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(lock.Error(), ENOENT);
  EXPECT_FALSE(IsRoleLocked(t.Path("missing/role.lock")));
}

TEST(Locks, ProcessesComingAndGoingNeverShareARole) {
  TempFolder t;
  const std::string path = t.Path("role.lock");
  struct Shared {
    std::atomic<int> holders;
    std::atomic<int> overlaps;
    std::atomic<int> holds;
  };
  void* mem = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  Shared* shared = new (mem) Shared{};

  constexpr int kWaves = 6, kPerWave = 8, kHoldsEach = 3;
  for (int wave = 0; wave < kWaves; ++wave) {
    std::vector<pid_t> pids;
    for (int i = 0; i < kPerWave; ++i) {
      pid_t pid = ::fork();
      if (pid == 0) {
        static RoleLock lock;
        for (int h = 0; h < kHoldsEach; ++h) {
          for (;;) {
            lock = TakeRoleLock(path);
            if (lock.Held()) break;
            if (lock.Error() != EWOULDBLOCK) ::_exit(4);
            sched_yield();
          }
          if (shared->holders.fetch_add(1) != 0) shared->overlaps.fetch_add(1);
          shared->holds.fetch_add(1);
          sched_yield();
          shared->holders.fetch_sub(1);
          // The last hold ends with the process itself.
          if (h + 1 < kHoldsEach) lock.Release();
        }
        std::exit(0);
      }
      pids.push_back(pid);
    }
    for (pid_t pid : pids) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  }
  EXPECT_EQ(shared->overlaps.load(), 0);
  EXPECT_EQ(shared->holds.load(), kWaves * kPerWave * kHoldsEach);
  EXPECT_FALSE(fs::exists(path));
  ::munmap(mem, sizeof(Shared));
}

TEST(Locks, FileLockedByAnotherProcess) {
  TempFolder t;
  const std::string path = t.Path("doc.pdf");
  std::ofstream(path) << "x";
  EXPECT_FALSE(IsFileLocked(t.Path("missing.pdf")));
  EXPECT_FALSE(IsFileLocked(path));

  struct Case {
    const char* what;
    std::function<void(int fd)> lock;
  };
  const Case cases[] = {
      {"whole-file lock", [](int fd) { ::flock(fd, LOCK_EX); }},
      {"shared whole-file lock", [](int fd) { ::flock(fd, LOCK_SH); }},
      {"record lock",
       [](int fd) {
         struct flock fl {};
         fl.l_type = F_WRLCK;
         fl.l_whence = SEEK_SET;
         ::fcntl(fd, F_SETLK, &fl);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Helper holder([&] {
      int fd = ::open(path.c_str(), O_RDWR);
      if (fd < 0) ::_exit(3);
      c.lock(fd);
    });
    ASSERT_TRUE(holder.Ready());
    EXPECT_TRUE(IsFileLocked(path));
    holder.Kill();
    EXPECT_FALSE(IsFileLocked(path));
  }
}

TEST(Locks, FileStillBeingAppendedReadsBusy) {
  TempFolder t;
  const std::string path = t.Path("scan.tif");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_GE(fd, 0);
  Helper writer([] {}, [&] {
    if (::write(fd, "more\n", 5) != 5) ::_exit(5);
  });
  ASSERT_TRUE(writer.Ready());
  ::close(fd);

  FileLook look;
  EXPECT_TRUE(IsStillBeingWritten(path, look));  // nothing to compare with yet
  EXPECT_FALSE(IsStillBeingWritten(path, look));  // unchanged since
  ASSERT_TRUE(writer.Command());
  EXPECT_TRUE(IsStillBeingWritten(path, look));  // grew between the looks
  EXPECT_FALSE(IsStillBeingWritten(path, look));

  fs::remove(path);
  EXPECT_FALSE(IsStillBeingWritten(path, look));
  EXPECT_FALSE(look.seen);
}

// Two looks too close together prove nothing: the file stays busy until one
// look comes the whole gap after the look that first saw it as it is.
TEST(Locks, UnchangedFileIsBusyUntilTheGapHasPassed) {
  TempFolder t;
  const std::string path = t.Path("slow.pdf");
  std::ofstream(path) << "first part";
  FileLook look;
  EXPECT_TRUE(IsStillBeingWritten(path, look, std::chrono::hours(1)));
  const auto first = look.at;
  EXPECT_TRUE(IsStillBeingWritten(path, look, std::chrono::hours(1)));
  EXPECT_EQ(look.at, first);  // the gap still counts from the first look
  EXPECT_FALSE(IsStillBeingWritten(path, look, std::chrono::milliseconds(0)));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(IsStillBeingWritten(path, look, std::chrono::milliseconds(20)));
}

TEST(Locks, LockedFileIsBusyEvenWhenStable) {
  TempFolder t;
  const std::string path = t.Path("doc.docx");
  std::ofstream(path) << "content";
  Helper holder([&] {
    int fd = ::open(path.c_str(), O_RDWR);
    ::flock(fd, LOCK_EX);
  });
  ASSERT_TRUE(holder.Ready());
  FileLook look;
  IsStillBeingWritten(path, look);
  EXPECT_TRUE(IsStillBeingWritten(path, look));
  holder.Kill();
  EXPECT_FALSE(IsStillBeingWritten(path, look));
}

// The kernel's own count of writers: a file some process holds open for
// writing is busy however long it has not changed; closed, it is not. A file
// of another owner, for someone without the right to leases, gets no answer.
TEST(Locks, OpenForWritingAsTheKernelCountsIt) {
  TempFolder t;
  const std::string path = t.Path("scan.pdf");
  std::ofstream(path) << "first page";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::optional<bool> closed = IsOpenForWriting(fd);
  if (!closed) {
    ::close(fd);
    GTEST_SKIP() << "the file system of the temporary folder gives no count of writers";
  }
  EXPECT_FALSE(*closed);
  Helper writer([&] { ::open(path.c_str(), O_WRONLY | O_APPEND); });
  ASSERT_TRUE(writer.Ready());
  EXPECT_EQ(IsOpenForWriting(fd), std::optional<bool>(true));
  // Readers do not count; the holder's end does.
  Helper reader([&] { ::open(path.c_str(), O_RDONLY); });
  ASSERT_TRUE(reader.Ready());
  writer.Kill();
  EXPECT_EQ(IsOpenForWriting(fd), std::optional<bool>(false));
  if (::geteuid() == 0) {
    // Another account may take no lease on root's file: no answer there.
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
      ::_exit(IsOpenForWriting(fd).has_value() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  ::close(fd);
}

TEST(Locks, GateHasOneSlot) {
  Gate gate;
  EXPECT_FALSE(gate.TryAcquire());
  gate.Release();
  gate.Release();  // ignored: the gate is already open
  EXPECT_TRUE(gate.TryAcquire());
  EXPECT_FALSE(gate.TryAcquire());

  // Released by another thread than the one waiting.
  std::atomic<bool> passed{false};
  std::thread waiter([&] {
    gate.Acquire();
    passed = true;
  });
  gate.Release();
  waiter.join();
  EXPECT_TRUE(passed);
  EXPECT_FALSE(gate.TryAcquire());

  Gate open(true);
  EXPECT_TRUE(open.TryAcquire());
}

// A thread's listener hears of a wait only where another holds the lock,
// once per wait, naming the lock; a free lock, a gate left open and a
// holder taking its own turn lock again tell nothing.
TEST(Locks, OnlyAWaitForAnotherHolderIsTold) {
  using Heard = std::vector<std::pair<char, const void*>>;
  struct Recorder final : WaitListener {
    std::mutex mutex;
    Heard heard;
    std::atomic<int> begun{0};
    void WaitBegins(const void* what) override {
      std::lock_guard<std::mutex> lock(mutex);
      heard.push_back({'b', what});
      ++begun;
    }
    void WaitEnds() override {
      std::lock_guard<std::mutex> lock(mutex);
      heard.push_back({'e', nullptr});
    }
  };
  TurnLock turn;
  Gate gate(true);
  Recorder mine;
  {
    const ScopedWaitListener listening(&mine);
    turn.lock();
    turn.lock();
    turn.unlock();
    turn.unlock();
    gate.Acquire();  // open: taken at once, and closed now
  }
  EXPECT_EQ(mine.heard, Heard{});

  Recorder theirs;
  turn.lock();
  std::thread other([&] {
    const ScopedWaitListener listening(&theirs);
    turn.lock();
    turn.unlock();
    gate.Acquire();
  });
  ASSERT_TRUE(tessatest::WaitUntil([&] { return theirs.begun == 1; }, std::chrono::seconds(60)));
  turn.unlock();
  ASSERT_TRUE(tessatest::WaitUntil([&] { return theirs.begun == 2; }, std::chrono::seconds(60)));
  gate.Release();
  other.join();
  EXPECT_EQ(theirs.heard, (Heard{{'b', &turn}, {'e', nullptr}, {'b', &gate}, {'e', nullptr}}));
}

namespace {

// Another account's side: the process drops to the unprivileged "nobody".
bool BecomeNobody() { return ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0; }

// Every kind of shared lock a reader can keep: whole-file, process-owned
// and open-file-description record locks. False when the file cannot be
// opened or a lock is refused.
bool HoldReadLocks(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock posix {};
  posix.l_type = F_RDLCK;
  posix.l_whence = SEEK_SET;
  struct flock ofd = posix;
  const int second = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return ::flock(fd, LOCK_SH | LOCK_NB) == 0 && ::fcntl(fd, F_SETLK, &posix) == 0 && second >= 0 &&
         ::fcntl(second, F_OFD_SETLK, &ofd) == 0;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

}  // namespace

// A role's lock file is open to its account alone, so another account can
// hold no lock on it; a file another account could open (one left by an
// earlier version) proves nothing unless its owner holds a write lock, and
// the next take puts a file of its own in its place.
TEST(Locks, AnotherAccountsLocksHoldNoRole) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  TempFolder t;
  ASSERT_EQ(::chmod(t.path().c_str(), 0755), 0);
  const std::string path = t.Path("TessalineSRV.lock");
  {
    RoleLock first = TakeRoleLock(path);
    ASSERT_TRUE(first.Held());
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0600u);
    Helper nobody([&] {
      if (!BecomeNobody()) ::_exit(3);
      if (HoldReadLocks(path)) ::_exit(4);  // it must not even open it
    });
    EXPECT_TRUE(nobody.Ready());
  }
  struct Case {
    const char* what;
    mode_t mode;
    bool ownerHolds;  // an earlier version's holder, its write lock on the file
    bool taken;
  } cases[] = {
      {"left readable by all, another account keeps read locks", 0644, false, false},
      {"left open to all, another account keeps read locks", 0666, false, false},
      {"readable by all, its owner holds it", 0644, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(path) << " "; }
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    const struct stat left = StatOf(path);
    std::optional<Helper> owner;
    if (c.ownerHolds) {
      owner.emplace([&] {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &fl) != 0) ::_exit(3);
      });
      ASSERT_TRUE(owner->Ready());
    }
    std::optional<Helper> nobody;
    if (!c.ownerHolds) {
      nobody.emplace([&] {
        if (!BecomeNobody() || !HoldReadLocks(path)) ::_exit(3);
      });
      ASSERT_TRUE(nobody->Ready());
    }
    EXPECT_EQ(IsRoleLocked(path), c.taken);
    RoleLock mine = TakeRoleLock(path);
    EXPECT_EQ(mine.Held(), !c.taken);
    if (c.taken) {
      EXPECT_EQ(mine.Error(), EWOULDBLOCK);
      EXPECT_EQ(StatOf(path).st_ino, left.st_ino);
    } else {
      const struct stat now = StatOf(path);
      EXPECT_NE(now.st_ino, left.st_ino);
      EXPECT_EQ(now.st_mode & 07777, 0600u);
      EXPECT_EQ(now.st_uid, 0u);
      EXPECT_TRUE(IsRoleLocked(path));
      // Only our own file is left beside nothing else.
      EXPECT_EQ(tessatest::FolderEntries(t.path()), (std::vector<std::string>{"TessalineSRV.lock", "roles.marks"}));
      mine.Release();
      EXPECT_FALSE(fs::exists(path));
    }
    if (owner) owner->Kill();
    ::unlink(path.c_str());
  }
}

// Names that no lock file answers, planted where a role's file belongs (a
// link, a folder, a socket, a pipe), hold no role: each is put aside like a
// foreign file, never followed, and the role is taken.
TEST(Locks, ANameThatIsNoFileIsReplaced) {
  TempFolder t;
  const std::string path = t.Path("TessalineSRV.lock");
  const std::string target = t.Path("target");
  { std::ofstream(target) << "kept"; }
  struct Case {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"a link to a file", [&] { ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0); }},
      {"a dangling link", [&] { ASSERT_EQ(::symlink(t.Path("nowhere").c_str(), path.c_str()), 0); }},
      {"a folder", [&] { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
      {"a socket", [&] {
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr {};
         addr.sun_family = AF_UNIX;
         std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
         ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
         ::close(s);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    EXPECT_FALSE(IsRoleLocked(path));
    RoleLock mine = TakeRoleLock(path);
    ASSERT_TRUE(mine.Held()) << std::strerror(mine.Error());
    const struct stat now = StatOf(path);
    EXPECT_TRUE(S_ISREG(now.st_mode));
    EXPECT_EQ(now.st_mode & 07777, 0600u);
    EXPECT_TRUE(IsRoleLocked(path));
    EXPECT_EQ(tessatest::FolderEntries(t.path()), (std::vector<std::string>{"TessalineSRV.lock", "roles.marks", "target"}));
    mine.Release();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(tessatest::ReadWholeFile(target), "kept");
  }
}

// Lock files where another account may change names prove nothing, so no
// role is taken there, with the reason: the locks folder, or a folder
// above it up to the installation's root, open to others, or another
// account's. A folder opened only to the installation's own group is sound.
TEST(Locks, FoldersOthersMayChangeHoldNoRole) {
  TempFolder t;
  const std::string root = t.Path("root/"), configs = root + "configs/", locks = configs + "locks/";
  fs::create_directories(locks);
  for (const std::string& f : {root, configs, locks}) ASSERT_EQ(::chmod(f.c_str(), 0755), 0);
  const std::string path = locks + "TessalineSRV.lock";
  struct Case {
    std::string folder;
    mode_t mode;
    std::string refusal;  // empty: taken
  } cases[] = {
      {locks, 0777, "Role locks refused: " + locks.substr(0, locks.size() - 1) + " is writable by other accounts (mode 0777)"},
      {locks, 01777, "Role locks refused: " + locks.substr(0, locks.size() - 1) + " is writable by other accounts (mode 1777)"},
      {configs, 0757, "Role locks refused: " + configs.substr(0, configs.size() - 1) + " is writable by other accounts (mode 0757)"},
      {root, 0777, "Role locks refused: " + root + " is writable by other accounts (mode 0777)"},
      {locks, 0775, ""},  // the group of configs/: the installation's
      {locks, 0700, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " " + std::to_string(c.mode));
    ASSERT_EQ(::chmod(c.folder.c_str(), c.mode), 0);
    EXPECT_EQ(LockFolderRefusal(path), c.refusal);
    RoleLock lock = TakeRoleLock(path);
    EXPECT_EQ(lock.Held(), c.refusal.empty());
    EXPECT_EQ(lock.Refusal(), c.refusal);
    if (!c.refusal.empty()) {
      EXPECT_EQ(lock.Error(), EPERM);
      EXPECT_FALSE(fs::exists(path)) << "nothing is made";
    }
    ASSERT_EQ(::chmod(c.folder.c_str(), 0755), 0);
  }
  // A folder of the way that is a link below the root is not followed.
  fs::rename(locks, root + "real-locks");
  fs::create_directory_symlink(root + "real-locks", configs + "locks");
  RoleLock linked = TakeRoleLock(path);
  EXPECT_FALSE(linked.Held());
  EXPECT_EQ(linked.Error(), ENOTDIR);
  fs::remove(configs + "locks");
  fs::rename(root + "real-locks", locks);

  if (::geteuid() != 0) return;
  // Another account's folder on the way.
  ASSERT_EQ(::chown(configs.c_str(), 65534, 65534), 0);
  EXPECT_EQ(LockFolderRefusal(path),
            "Role locks refused: " + configs.substr(0, configs.size() - 1) + " belongs to user 65534, not to this account");
  ASSERT_EQ(::chown(configs.c_str(), 0, 0), 0);

  // A holder whose file another account renames away once the folder was
  // opened to it: the next take is refused, so no second holder comes in.
  RoleLock first = TakeRoleLock(path);
  ASSERT_TRUE(first.Held());
  ASSERT_EQ(::chmod(t.path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(locks.c_str(), 0777), 0);
  Helper renamer([&] {
    if (!BecomeNobody() || ::rename(path.c_str(), (locks + "moved").c_str()) != 0) ::_exit(3);
  });
  ASSERT_TRUE(renamer.Ready());
  EXPECT_FALSE(fs::exists(path));
  RoleLock second = TakeRoleLock(path);
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(second.Error(), EPERM);
  EXPECT_FALSE(fs::exists(path));
}

// A holder whose lock file is renamed away (in its folder or out of it)
// still holds the role: no second holder comes in while it lives, and the
// role is free once it is gone.
TEST(Locks, ARenamedLockLetsNoSecondHolderIn) {
  TempFolder t;
  const std::string locks = t.Path("locks/"), path = locks + "TessalineSRV.lock";
  fs::create_directory(locks);
  ASSERT_EQ(::chmod(locks.c_str(), 0755), 0);
  for (const std::string& away : {locks + "renamed", t.Path("outside")}) {
    SCOPED_TRACE(away);
    Helper holder([&] {
      static RoleLock kept;
      kept = TakeRoleLock(path);
      if (!kept.Held()) ::_exit(3);
    });
    ASSERT_TRUE(holder.Ready());
    ASSERT_EQ(::rename(path.c_str(), away.c_str()), 0);
    EXPECT_TRUE(IsRoleLocked(path));
    RoleLock second = TakeRoleLock(path);
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(second.Error(), EWOULDBLOCK);
    EXPECT_FALSE(fs::exists(path)) << "the refused take leaves nothing";
    // Another role of the same folder is not held by it.
    EXPECT_TRUE(TakeRoleLock(locks + "tessaboot.lock").Held());
    holder.Kill();
    EXPECT_FALSE(IsRoleLocked(path));
    RoleLock after = TakeRoleLock(path);
    EXPECT_TRUE(after.Held());
    after.Release();
    ::unlink(away.c_str());
  }
}

// Processes replacing one foreign lock file at once: exactly one of them
// ends up holding the role, every round.
TEST(Locks, RacersReplacingAForeignFileNeverShareTheRole) {
  TempFolder t;
  const std::string path = t.Path("role.lock");
  struct Shared {
    std::atomic<int> holders;
    std::atomic<int> tried;
  };
  void* mem = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  Shared* shared = new (mem) Shared{};
  for (int round = 0; round < 20; ++round) {
    { std::ofstream(path) << " "; }
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    shared->holders = 0;
    shared->tried = 0;
    // Whoever takes the role keeps it until the pipe closes.
    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < 8; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(release[1]);
        static RoleLock lock;
        lock = TakeRoleLock(path);
        if (lock.Held()) shared->holders.fetch_add(1);
        else if (lock.Error() != EWOULDBLOCK) ::_exit(4);
        shared->tried.fetch_add(1);
        char c;
        while (::read(release[0], &c, 1) > 0) {
        }
        ::_exit(0);
      }
      pids.push_back(pid);
    }
    ::close(release[0]);
    EXPECT_TRUE(tessatest::WaitUntil([&] { return shared->tried.load() == 8; }, std::chrono::seconds(60)));
    ::close(release[1]);
    for (pid_t pid : pids) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(shared->holders.load(), 1) << "round " << round;
    ::unlink(path.c_str());
  }
  ::munmap(mem, sizeof(Shared));
}

#include "platform/locks.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <list>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::locks {
namespace {

// Role locks are open-file-description record locks: they end with the last
// descriptor of the open file, whatever ends the process, and unlike a
// whole-file lock they can be tested without being taken, so a probe never
// makes a concurrent take fail.
bool RecordLocked(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the name in the folder dir when it still names the file open as fd.
void RemoveIfOurs(int fd, int dir, const std::string& name) {
  struct stat mine, named;
  if (::fstat(fd, &mine) == 0 && ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(mine, named))
    ::unlinkat(dir, name.c_str(), 0);
}

// Held role locks, so that a normal exit removes their files even when the
// holder's destructor never runs. A forked child inherits the list but not
// the roles: only entries taken by the exiting process count.
struct Held {
  pid_t owner;
  int fd;
  int dir;
  std::string name;
};
std::mutex heldMutex;
std::list<Held>* heldList = nullptr;  // never freed: used until the very end

void RemoveHeldAtExit() {
  std::lock_guard<std::mutex> lock(heldMutex);
  if (!heldList) return;
  const pid_t self = ::getpid();
  for (const auto& h : *heldList)
    if (h.owner == self) RemoveIfOurs(h.fd, h.dir, h.name);
}

void Remember(int fd, int dir, const std::string& name) {
  std::lock_guard<std::mutex> lock(heldMutex);
  if (!heldList) {
    heldList = new std::list<Held>;
    std::atexit(RemoveHeldAtExit);
  }
  heldList->push_back({::getpid(), fd, dir, name});
}

void Forget(int fd) {
  std::lock_guard<std::mutex> lock(heldMutex);
  if (heldList) heldList->remove_if([&](const Held& h) { return h.fd == fd && h.owner == ::getpid(); });
}

}  // namespace

bool IsFileLocked(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  // Non-blocking, so that a pipe in a watched folder cannot stall us.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return true;
  const bool locked = IsDescriptorLocked(fd);
  ::close(fd);
  return locked;
}

bool IsDescriptorLocked(int fd) {
  if (RecordLocked(fd)) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
  ::flock(fd, LOCK_UN);
  return false;
}

// ---- role locks ------------------------------------------------------------------

RoleLock::~RoleLock() { Release(); }

RoleLock::RoleLock(RoleLock&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      dir_(std::exchange(o.dir_, -1)),
      marks_(std::exchange(o.marks_, -1)),
      error_(std::exchange(o.error_, 0)),
      name_(std::move(o.name_)),
      refusal_(std::move(o.refusal_)) {}

RoleLock& RoleLock::operator=(RoleLock&& o) noexcept {
  if (this != &o) {
    Release();
    fd_ = std::exchange(o.fd_, -1);
    dir_ = std::exchange(o.dir_, -1);
    marks_ = std::exchange(o.marks_, -1);
    error_ = std::exchange(o.error_, 0);
    name_ = std::move(o.name_);
    refusal_ = std::move(o.refusal_);
  }
  return *this;
}

void RoleLock::Release() {
  if (fd_ >= 0) {
    Forget(fd_);
    // Remove while still holding: whoever opened this file meanwhile finds,
    // once it has the lock, that the name no longer names it, and starts over.
    RemoveIfOurs(fd_, dir_, name_);
    ::close(fd_);
    fd_ = -1;
  }
  if (marks_ >= 0) ::close(std::exchange(marks_, -1));
  if (dir_ >= 0) ::close(std::exchange(dir_, -1));
}

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Roles are held by the account that runs them: this one, or the owner of
// the folder the lock files lie in (the installation's service account).
bool OwnerMayHoldRoles(const struct stat& st, const struct stat& folder) {
  return st.st_uid == ::geteuid() || folder.st_uid == st.st_uid;
}

// A role's own lock file: a plain file of one name that only its owner can
// open, so only that account (or the superuser) can hold a lock on it.
bool IsRoleFile(const struct stat& st, const struct stat& folder) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_mode & 077) == 0 && OwnerMayHoldRoles(st, folder);
}

// The lock that keeps a holder's write lock out: F_WRLCK, F_RDLCK, or
// F_UNLCK for none.
short BlockingLockType(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return F_UNLCK;
  return fl.l_type;
}

// Whether the locks on the file show a holder of the role. On a file others
// may open, only a write lock counts that nobody but its owner could set:
// the owner alone may write the file. A read lock there is another
// account's, and holds no role.
bool HolderSeen(int fd, const struct stat& st, const struct stat& folder) {
  const short type = BlockingLockType(fd);
  if (type == F_UNLCK) return false;
  if (IsRoleFile(st, folder)) return true;
  return type == F_WRLCK && S_ISREG(st.st_mode) && (st.st_mode & 022) == 0 && OwnerMayHoldRoles(st, folder);
}

// A fresh lock file in the folder dir, already locked; -1 on failure (errno
// set).
int MakeLockedFile(int dir, const std::string& name) {
  int fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) return -1;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0 || ::write(fd, " ", 1) != 1) {
    const int err = errno;
    ::unlinkat(dir, name.c_str(), 0);
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

std::atomic<unsigned> freshNames{0};

// Removes what a replacement swapped out: a file, or a folder once it is
// empty (one that holds anything stays under its new name).
void RemoveSwappedOut(int dir, const std::string& name, const struct stat& st) {
  ::unlinkat(dir, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0);
}

// Puts a locked file of our own where the entry `foreign` lies (a file no
// holder of the role keeps, or a name that is no file: a link, a folder, a
// socket). The foreign entry is swapped out in one step, so of several
// processes replacing it at once exactly one gets it back: that one holds
// the role; the others put back what they got and start over. -1 with
// errno EAGAIN: start over.
int ReplaceForeignEntry(int dir, const std::string& name, const struct stat& foreign) {
  const std::string fresh =
      name + "." + std::to_string(::getpid()) + "." + std::to_string(freshNames.fetch_add(1)) + ".new";
  const int fd = MakeLockedFile(dir, fresh);
  if (fd < 0) return -1;
  auto giveUp = [&](int err) {
    struct stat mine {}, named {};
    if (::fstat(fd, &mine) == 0 && ::fstatat(dir, fresh.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(mine, named))
      ::unlinkat(dir, fresh.c_str(), 0);
    ::close(fd);
    errno = err;
    return -1;
  };
  struct stat got {};
  if (::renameat2(dir, fresh.c_str(), dir, name.c_str(), RENAME_EXCHANGE) == 0) {
    if (::fstatat(dir, fresh.c_str(), &got, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(got, foreign)) {
      RemoveSwappedOut(dir, fresh, got);
      return fd;
    }
    // Another process replaced it first: its file goes back.
    ::renameat2(dir, fresh.c_str(), dir, name.c_str(), RENAME_EXCHANGE);
    return giveUp(EAGAIN);
  }
  if (errno != EINVAL && errno != ENOSYS) return giveUp(errno == ENOENT ? EAGAIN : errno);
  // A file system that cannot exchange names: remove the foreign entry while
  // the name still shows it, then give our file the name unless someone
  // else's took it meanwhile.
  if (::fstatat(dir, name.c_str(), &got, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(got, foreign))
    RemoveSwappedOut(dir, name, got);
  if (::linkat(dir, fresh.c_str(), dir, name.c_str(), 0) != 0) return giveUp(errno == EEXIST ? EAGAIN : errno);
  struct stat mine {};
  if (::fstat(fd, &mine) != 0 || ::fstatat(dir, name.c_str(), &got, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(mine, got))
    return giveUp(EAGAIN);
  ::unlinkat(dir, fresh.c_str(), 0);
  return fd;
}

// The installation root of a role lock: role locks lie in
// "<root>configs/locks/"; a lock anywhere else stands alone in its folder.
std::string RootOfLock(const std::string& folder) {
  constexpr std::string_view kLocks = "/configs/locks";
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  if (f.size() > kLocks.size() && f.compare(f.size() - kLocks.size(), kLocks.size(), kLocks) == 0)
    return f.substr(0, f.size() - kLocks.size() + 1);
  return f;
}

// Why a folder on the way to the role locks cannot be trusted with them: a
// folder another account may write could have names planted, renamed or
// removed under a holder. Empty when it is sound: a real folder of ours (or
// root's), writable by no other account (group write only for the
// installation's own group, whose members control the installation anyway).
std::string FolderRefusal(const struct stat& st, const std::string& folder, gid_t installationGroup) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return folder + " belongs to user " + std::to_string(st.st_uid) + ", not to this account";
  if ((st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != installationGroup))
    return folder + " is writable by other accounts (mode " + mode + ")";
  return {};
}

// The lock's folder, held, reached from the installation root one folder
// at a time (never through a link below the root) with each one checked;
// -1 with the reason in refusal, or errno set. group: the installation's.
int OpenLockFolder(const std::string& path, std::string* refusal, gid_t* group) {
  const std::string folder = FolderOf(path);
  const std::string root = RootOfLock(folder);
  std::vector<std::string> below;
  for (std::string rest = folder.substr(std::min(folder.size(), root.size())); !rest.empty();) {
    const size_t slash = rest.find('/');
    if (slash != 0) below.push_back(rest.substr(0, slash));
    rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
  }
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  std::vector<std::pair<struct stat, std::string>> chain;
  std::string at = root;
  for (size_t i = 0;; ++i) {
    if (::fstat(fd, &st) != 0) {
      const int err = errno;
      ::close(fd);
      errno = err;
      return -1;
    }
    chain.emplace_back(st, at);
    if (i == below.size()) break;
    const int next = ::openat(fd, below[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int err = errno;
    ::close(fd);
    if (next < 0) {
      errno = err;
      return -1;
    }
    fd = next;
    at += (at.ends_with("/") ? "" : "/") + below[i];
  }
  // The installation's group is the group of its configs/ folder.
  *group = chain.size() > 1 ? chain[1].first.st_gid : chain.back().first.st_gid;
  for (const auto& [look, name] : chain) {
    if (std::string why = FolderRefusal(look, name, *group); !why.empty()) {
      *refusal = "Role locks refused: " + why;
      ::close(fd);
      errno = EPERM;
      return -1;
    }
  }
  return fd;
}

// The role in the held folder dir: a file of our own at name, locked, or
// the reason why not.
void TakeIn(int dir, const std::string& name, int& fd, int& error) {
  struct stat folder {};
  if (::fstat(dir, &folder) != 0) {
    error = errno;
    return;
  }
  // Each round that starts over follows a holder's exit; a handful is plenty.
  for (int round = 0; round < 100; ++round) {
    // Non-blocking, so that a pipe put in the file's place cannot stall us.
    int got = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    struct stat mine {}, named {};
    const struct stat* foreign = nullptr;  // what a file of our own replaces
    if (got < 0) {
      const int err = errno;
      // A name that no file answers (a link, a folder, a socket) holds no
      // role: it is replaced like a foreign file. One of another account
      // that we may not open may still be its holder's.
      if (err == EACCES || err == EPERM || ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
          S_ISREG(named.st_mode)) {
        if (err == ENOENT) continue;  // gone meanwhile
        error = err;
        return;
      }
      foreign = &named;
    } else {
      if (::fstat(got, &mine) != 0) {
        error = errno;
        ::close(got);
        return;
      }
      if (mine.st_nlink == 0) {
        ::close(got);  // the previous holder removed it as we opened it
        continue;
      }
      if (!IsRoleFile(mine, folder)) {
        // Others may hold locks on this file whatever becomes of the role:
        // unless its owner holds it, a file of our own takes its place.
        const bool held = HolderSeen(got, mine, folder);
        ::close(got);
        if (held) {
          error = EWOULDBLOCK;
          return;
        }
        foreign = &mine;
      } else {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (::fcntl(got, F_OFD_SETLK, &fl) != 0) {
          const int err = errno;
          ::close(got);
          error = (err == EAGAIN || err == EACCES) ? EWOULDBLOCK : err;
          return;
        }
        if (mine.st_size == 0 && ::write(got, " ", 1) != 1) {
          // The content is never read; a full disk does not cost the role.
        }
      }
    }
    if (foreign) {
      got = ReplaceForeignEntry(dir, name, *foreign);
      if (got < 0) {
        if (errno == EAGAIN) continue;
        error = errno;
        return;
      }
    }
    // Taken: the name must still name the file locked (the previous holder
    // may have removed it as we opened it, or it was renamed meanwhile).
    if (::fstat(got, &mine) != 0 || ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(mine, named)) {
      ::close(got);
      continue;
    }
    fd = got;
    error = 0;
    return;
  }
  error = EAGAIN;
}

// A holder is known by a mark beside its lock file too: a read lock on one
// byte of the folder's marks file, the role's own. A lock file renamed away
// under its holder keeps its lock but loses its name, so the next taker
// finds a fresh file there; the holder's mark, which that rename does not
// move, still keeps it out. The byte is the role's name hashed far beyond
// any other use of the range.
constexpr char kMarksFile[] = "roles.marks";

off_t MarkOf(const std::string& name) {
  uint64_t h = 14695981039346656037ull;
  for (const unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return static_cast<off_t>(h >> 2);
}

// The marks file of the held folder dir, made when missing. Marks count only
// where no other account can set one: a plain file of ours that only we may
// open (another account cannot plant one, the folder being closed to it).
// -1 when there is none to trust.
int OpenMarks(int dir, bool make) {
  const int fd = ::openat(dir, kMarksFile, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | (make ? O_CREAT : 0),
                          0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
      st.st_nlink != 1) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether another holder's mark for name lies on the marks file open as
// marks (a mark set through this very opening never shows).
struct flock MarkRange(short type, const std::string& name) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = MarkOf(name);
  fl.l_len = 1;
  return fl;
}

bool ForeignMark(int marks, const std::string& name) {
  struct flock fl = MarkRange(F_WRLCK, name);
  return ::fcntl(marks, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

bool SetMark(int marks, const std::string& name) {
  struct flock fl = MarkRange(F_RDLCK, name);
  return ::fcntl(marks, F_OFD_SETLK, &fl) == 0;
}

}  // namespace

std::string LockFolderRefusal(const std::string& path) {
  std::string refusal;
  gid_t group = 0;
  const int fd = OpenLockFolder(path, &refusal, &group);
  if (fd >= 0) ::close(fd);
  return refusal;
}

RoleLock TakeRoleLock(const std::string& path) {
  RoleLock lock;
  lock.name_ = NameOf(path);
  gid_t group = 0;
  lock.dir_ = OpenLockFolder(path, &lock.refusal_, &group);
  if (lock.dir_ < 0) {
    lock.error_ = errno;
    return lock;
  }
  TakeIn(lock.dir_, lock.name_, lock.fd_, lock.error_);
  if (lock.fd_ < 0) {
    ::close(std::exchange(lock.dir_, -1));
    return lock;
  }
  // The mark is set before another's is looked for: of two takers that got
  // the file each (one renamed away between them), at least one sees the
  // other's mark, so never both hold.
  lock.marks_ = OpenMarks(lock.dir_, true);
  if (lock.marks_ >= 0 && (!SetMark(lock.marks_, lock.name_) || ForeignMark(lock.marks_, lock.name_))) {
    lock.Release();
    lock.error_ = EWOULDBLOCK;
    return lock;
  }
  Remember(lock.fd_, lock.dir_, lock.name_);
  return lock;
}

bool IsRoleLocked(const std::string& path) {
  {
    // A holder whose file was renamed away still holds the role.
    std::string refusal;
    gid_t group = 0;
    const int dir = OpenLockFolder(path, &refusal, &group);
    const int marks = dir >= 0 ? OpenMarks(dir, false) : -1;
    const bool marked = marks >= 0 && ForeignMark(marks, NameOf(path));
    if (marks >= 0) ::close(marks);
    if (dir >= 0) ::close(dir);
    if (marked) return true;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  // A file of the role's account that this one cannot open: it may be held.
  if (fd < 0) return errno == EACCES || errno == EPERM;
  struct stat st {}, folder {};
  const bool held =
      ::fstat(fd, &st) == 0 && ::stat(FolderOf(path).c_str(), &folder) == 0 && HolderSeen(fd, st, folder);
  ::close(fd);
  return held;
}

// ---- files being written ------------------------------------------------------------

namespace {

// Whether the file as st shows it differs from previous (previous then
// becomes this look) or was seen too recently to tell.
bool ChangedSince(const struct stat& st, FileLook& previous, std::chrono::milliseconds minGap) {
  const FileLook now{true, static_cast<int64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     std::chrono::steady_clock::now()};
  if (!previous.seen || now.size != previous.size || now.mtimeNs != previous.mtimeNs) {
    previous = now;
    return true;
  }
  return now.at - previous.at < minGap;
}

}  // namespace

bool IsStillBeingWritten(int fd, FileLook& previous, std::chrono::milliseconds minGap) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    previous = FileLook{};
    return false;
  }
  return ChangedSince(st, previous, minGap) || IsDescriptorLocked(fd);
}

namespace {

// File systems whose writers are all processes of this machine, so that the
// kernel's count of them is the whole truth. A network file system's other
// clients are not counted.
bool IsLocalFileSystem(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<bool> IsOpenForWriting(int fd) {
  if (!IsLocalFileSystem(fd)) return std::nullopt;
  // A writer that opens the file in the instant the lease is held breaks it,
  // and the holder is signalled: SIGURG, ignored unless handled, in place of
  // SIGIO, which would end the process.
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return std::nullopt;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  if (errno == EAGAIN) return true;
  return std::nullopt;
}

bool IsStillBeingWritten(const std::string& path, FileLook& previous, std::chrono::milliseconds minGap) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    previous = FileLook{};
    return false;
  }
  if (ChangedSince(st, previous, minGap)) return true;
  return IsFileLocked(path);
}

// ---- waits ------------------------------------------------------------------------------

namespace {
thread_local WaitListener* tListener = nullptr;
}  // namespace

ScopedWaitListener::ScopedWaitListener(WaitListener* listener) : previous_(tListener) { tListener = listener; }
ScopedWaitListener::~ScopedWaitListener() { tListener = previous_; }

ScopedWait::ScopedWait(const void* what) : listener_(tListener) {
  if (listener_) listener_->WaitBegins(what);
}

ScopedWait::~ScopedWait() {
  if (listener_) listener_->WaitEnds();
}

void TurnLock::lock() {
  if (try_lock()) return;
  ScopedWait wait(this);
  mutex_.lock();
}

// ---- gate ----------------------------------------------------------------------------

void Gate::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
  }
  cv_.notify_one();
}

void Gate::Acquire() {
  if (TryAcquire()) return;
  // Told outside the gate's own lock, which a release needs.
  ScopedWait wait(this);
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [&] { return open_; });
  open_ = false;
}

bool Gate::TryAcquire() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(open_, false);
}

}  // namespace platform::locks

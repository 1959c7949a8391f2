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
#include <cstdlib>
#include <list>
#include <utility>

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

// Removes path when it still names the file open as fd.
void RemoveIfOurs(int fd, const std::string& path) {
  struct stat mine, named;
  if (::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &named) == 0 && SameFile(mine, named))
    ::unlink(path.c_str());
}

// Held role locks, so that a normal exit removes their files even when the
// holder's destructor never runs. A forked child inherits the list but not
// the roles: only entries taken by the exiting process count.
struct Held {
  pid_t owner;
  int fd;
  std::string path;
};
std::mutex heldMutex;
std::list<Held>* heldList = nullptr;  // never freed: used until the very end

void RemoveHeldAtExit() {
  std::lock_guard<std::mutex> lock(heldMutex);
  if (!heldList) return;
  const pid_t self = ::getpid();
  for (const auto& h : *heldList)
    if (h.owner == self) RemoveIfOurs(h.fd, h.path);
}

void Remember(int fd, const std::string& path) {
  std::lock_guard<std::mutex> lock(heldMutex);
  if (!heldList) {
    heldList = new std::list<Held>;
    std::atexit(RemoveHeldAtExit);
  }
  heldList->push_back({::getpid(), fd, path});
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
    : fd_(std::exchange(o.fd_, -1)), error_(std::exchange(o.error_, 0)), path_(std::move(o.path_)) {}

RoleLock& RoleLock::operator=(RoleLock&& o) noexcept {
  if (this != &o) {
    Release();
    fd_ = std::exchange(o.fd_, -1);
    error_ = std::exchange(o.error_, 0);
    path_ = std::move(o.path_);
  }
  return *this;
}

void RoleLock::Release() {
  if (fd_ < 0) return;
  Forget(fd_);
  // Remove while still holding: whoever opened this file meanwhile finds,
  // once it has the lock, that the path no longer names it, and starts over.
  RemoveIfOurs(fd_, path_);
  ::close(fd_);
  fd_ = -1;
}

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Roles are held by the account that runs them: this one, or the owner of
// the folder the lock files lie in (the installation's service account).
bool OwnerMayHoldRoles(const struct stat& st, const std::string& path) {
  if (st.st_uid == ::geteuid()) return true;
  struct stat folder {};
  return ::stat(FolderOf(path).c_str(), &folder) == 0 && folder.st_uid == st.st_uid;
}

// A role's own lock file: a plain file of one name that only its owner can
// open, so only that account (or the superuser) can hold a lock on it.
bool IsRoleFile(const struct stat& st, const std::string& path) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_mode & 077) == 0 && OwnerMayHoldRoles(st, path);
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
bool HolderSeen(int fd, const struct stat& st, const std::string& path) {
  const short type = BlockingLockType(fd);
  if (type == F_UNLCK) return false;
  if (IsRoleFile(st, path)) return true;
  return type == F_WRLCK && S_ISREG(st.st_mode) && (st.st_mode & 022) == 0 && OwnerMayHoldRoles(st, path);
}

// A fresh lock file beside path, already locked; -1 on failure (errno set).
int MakeLockedFile(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) return -1;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0 || ::write(fd, " ", 1) != 1) {
    const int err = errno;
    ::unlink(name.c_str());
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

std::atomic<unsigned> freshNames{0};

// Puts a locked file of our own where the file `foreign` lies. The foreign
// file is swapped out in one step, so of several processes replacing it at
// once exactly one gets it back: that one holds the role; the others put
// back what they got and start over. -1 with errno EAGAIN: start over.
int ReplaceForeignFile(const std::string& path, const struct stat& foreign) {
  const std::string fresh =
      path + "." + std::to_string(::getpid()) + "." + std::to_string(freshNames.fetch_add(1)) + ".new";
  const int fd = MakeLockedFile(fresh);
  if (fd < 0) return -1;
  auto giveUp = [&](int err) {
    struct stat mine {}, named {};
    if (::fstat(fd, &mine) == 0 && ::lstat(fresh.c_str(), &named) == 0 && SameFile(mine, named))
      ::unlink(fresh.c_str());
    ::close(fd);
    errno = err;
    return -1;
  };
  struct stat got {};
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
    if (::lstat(fresh.c_str(), &got) == 0 && SameFile(got, foreign)) {
      ::unlink(fresh.c_str());
      return fd;
    }
    // Another process replaced it first: its file goes back.
    ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
    return giveUp(EAGAIN);
  }
  if (errno != EINVAL && errno != ENOSYS) return giveUp(errno == ENOENT ? EAGAIN : errno);
  // A file system that cannot exchange names: remove the foreign file while
  // the name still shows it, then give our file the name unless someone
  // else's took it meanwhile.
  if (::lstat(path.c_str(), &got) == 0 && SameFile(got, foreign)) ::unlink(path.c_str());
  if (::link(fresh.c_str(), path.c_str()) != 0) return giveUp(errno == EEXIST ? EAGAIN : errno);
  struct stat mine {};
  if (::fstat(fd, &mine) != 0 || ::lstat(path.c_str(), &got) != 0 || !SameFile(mine, got)) return giveUp(EAGAIN);
  ::unlink(fresh.c_str());
  return fd;
}

}  // namespace

RoleLock TakeRoleLock(const std::string& path) {
  RoleLock lock;
  lock.path_ = path;
  // Each round that starts over follows a holder's exit; a handful is plenty.
  for (int round = 0; round < 100; ++round) {
    // Non-blocking, so that a pipe put in the file's place cannot stall us.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) {
      lock.error_ = errno;
      return lock;
    }
    struct stat mine, named;
    if (::fstat(fd, &mine) != 0) {
      lock.error_ = errno;
      ::close(fd);
      return lock;
    }
    if (mine.st_nlink == 0) {
      ::close(fd);  // the previous holder removed it as we opened it
      continue;
    }
    if (!IsRoleFile(mine, path)) {
      // Others may hold locks on this file whatever becomes of the role:
      // unless its owner holds it, a file of our own takes its place.
      if (HolderSeen(fd, mine, path)) {
        ::close(fd);
        lock.error_ = EWOULDBLOCK;
        return lock;
      }
      ::close(fd);
      fd = ReplaceForeignFile(path, mine);
      if (fd < 0) {
        if (errno == EAGAIN) continue;
        lock.error_ = errno;
        return lock;
      }
      lock.fd_ = fd;
      lock.error_ = 0;
      Remember(fd, path);
      return lock;
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
      int err = errno;
      ::close(fd);
      lock.error_ = (err == EAGAIN || err == EACCES) ? EWOULDBLOCK : err;
      return lock;
    }
    if (::lstat(path.c_str(), &named) != 0 || !SameFile(mine, named)) {
      ::close(fd);  // the previous holder removed it as we opened it
      continue;
    }
    if (mine.st_size == 0 && ::write(fd, " ", 1) != 1) {
      // The content is never read; a full disk does not cost the role.
    }
    lock.fd_ = fd;
    lock.error_ = 0;
    Remember(fd, path);
    return lock;
  }
  lock.error_ = EAGAIN;
  return lock;
}

bool IsRoleLocked(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  // A file of the role's account that this one cannot open: it may be held.
  if (fd < 0) return errno == EACCES || errno == EPERM;
  struct stat st {};
  const bool held = ::fstat(fd, &st) == 0 && HolderSeen(fd, st, path);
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

// ---- gate ----------------------------------------------------------------------------

void Gate::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
  }
  cv_.notify_one();
}

void Gate::Acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [&] { return open_; });
  open_ = false;
}

bool Gate::TryAcquire() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(open_, false);
}

}  // namespace platform::locks

#pragma once
// Coordination through the file system, and a one-slot gate.
//
// Role locks: a process holds a role for as long as it holds a write lock
// on the role's lock file. The lock dies with the process however it ends,
// so a file left behind by a killed holder means nothing. The holder
// removes the file when it lets go or exits normally. Only the role's own
// account can open the file (0600, never through a link), so no other
// account can hold a lock on it; a file others could open (left by an
// earlier version, or not ours) proves nothing: only a write lock that its
// owner set counts, and the next take puts a file of its own in its place.
// A lock is only as good as its name, so the folders on the way to it must
// be closed to other accounts: a take is refused, with the reason, where
// another account could plant, rename or remove the lock files.
//
// Documents still being written: the writer may hold a lock, or just keep
// appending, so a file counts as busy when a probe lock fails or when its
// size or modification time changed since the caller's previous look.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace platform::locks {

// True when the file exists and someone holds a lock on it (a record lock
// or a whole-file lock), or it exists but cannot be opened for reading.
// A missing file is not locked.
bool IsFileLocked(const std::string& path);
// The same for a file held open: whether someone else holds a lock on it.
bool IsDescriptorLocked(int fd);

// The lock on one role's lock file. Move-only; letting go (Release or the
// destructor) removes the file first, then drops the lock.
class RoleLock {
public:
  RoleLock() = default;
  ~RoleLock();
  RoleLock(RoleLock&& other) noexcept;
  RoleLock& operator=(RoleLock&& other) noexcept;
  RoleLock(const RoleLock&) = delete;
  RoleLock& operator=(const RoleLock&) = delete;

  bool Held() const { return fd_ >= 0; }
  // Why the take failed: EWOULDBLOCK when another holds the role, EPERM
  // when the folders are refused (Refusal), else the errno of the failing
  // call. 0 when held.
  // A seam for tests, which judge a refused take by it.
  int Error() const { return error_; }
  // Why the folders on the way to the lock were refused (LockFolderRefusal);
  // empty otherwise.
  const std::string& Refusal() const { return refusal_; }
  void Release();

private:
  friend RoleLock TakeRoleLock(const std::string& path);
  int fd_ = -1;
  int dir_ = -1;  // the lock's folder, held: every name is reached from it
  int marks_ = -1;  // the folder's marks file, holding the role's mark
  int error_ = 0;
  std::string name_;
  std::string refusal_;
};

// Why role locks at path cannot be trusted, empty when they can. A role's
// lock file lies in an installation's "configs/locks/" folder: that folder
// and each one from the installation's root down to it (a lock elsewhere:
// its own folder) must be a real folder of this account (or root's) that
// no other account may write (group write only for the group of
// "configs/", the installation's). The folders below the root are reached
// one at a time, never through a link.
std::string LockFolderRefusal(const std::string& path);

// Takes the role whose lock file is path, creating the file (0600, holding
// one blank) when missing; the folder must exist, and pass
// LockFolderRefusal (else Error() is EPERM and Refusal() says why). Never
// waits: when another process holds the role, the result is not Held() and
// Error() is EWOULDBLOCK. A role is never given to two processes, also
// while holders remove their files on exit; a take holds only once the
// name still names the file it locked. The holder also marks the role in
// the folder's marks file ("roles.marks", 0600, made beside the lock
// files), so that a lock file renamed away under it lets no second holder
// in. A lock file that is not a role's own (other accounts may open it, it
// belongs to another account, or it is no plain file) and that no write
// lock of its owner holds is replaced, whatever locks others keep on it;
// so is a name that is no file at all (a link, a folder, a socket).
RoleLock TakeRoleLock(const std::string& path);
// True while some process (this one included) holds the role: a write lock
// its owner set is on the file, or the role's mark is set (its file renamed
// away). A file this account cannot open counts as held (the role's account
// may still hold it).
bool IsRoleLocked(const std::string& path);

// What a look at a file saw, and when. A default FileLook has seen nothing
// yet.
struct FileLook {
  bool seen = false;
  int64_t size = 0;
  int64_t mtimeNs = 0;
  std::chrono::steady_clock::time_point at{};
};
// True when the file is locked, or its size or modification time differ
// from previous (also when previous has seen nothing yet), or previous is
// younger than minGap: two looks in quick succession prove nothing about a
// writer that pauses between writes. previous becomes this look when the
// file changed; an unchanged file keeps the earlier look, so the gap counts
// from the first look that saw it as it is. A missing file is not being
// written (and previous is reset).
bool IsStillBeingWritten(const std::string& path, FileLook& previous,
                         std::chrono::milliseconds minGap = std::chrono::milliseconds(0));
// The same for a file held open, looked at through its descriptor only.
bool IsStillBeingWritten(int fd, FileLook& previous,
                         std::chrono::milliseconds minGap = std::chrono::milliseconds(0));

// Whether some process holds the file open for writing, where the kernel
// can say: on a local file system, for a file this process owns or may take
// a lease on. Asked through a read lease, which the kernel grants only while
// nobody has the file open for writing, and which is let go at once. nullopt
// when it cannot say (another owner's file without the right to leases, a
// network or unknown file system): the caller then judges by its looks.
std::optional<bool> IsOpenForWriting(int fd);

// ---- waits for what other threads hold ------------------------------------------
// A thread may name a listener that hears of every wait it makes for a
// lock that others hold (a gate, a turn lock): the thread that runs a job
// keeps the job's time limit for its own work that way. A lock that
// is free when asked for tells nothing.
class WaitListener {
public:
  // what: the lock waited for.
  virtual void WaitBegins(const void* what) = 0;
  virtual void WaitEnds() = 0;

protected:
  ~WaitListener() = default;
};

// The calling thread's listener for the scope; the one before comes back.
class ScopedWaitListener {
public:
  explicit ScopedWaitListener(WaitListener* listener);
  ~ScopedWaitListener();
  ScopedWaitListener(const ScopedWaitListener&) = delete;
  ScopedWaitListener& operator=(const ScopedWaitListener&) = delete;

private:
  WaitListener* previous_;
};

// The calling thread waits for `what` for the scope: its listener, when it
// has one, hears of it.
class ScopedWait {
public:
  explicit ScopedWait(const void* what);
  ~ScopedWait();
  ScopedWait(const ScopedWait&) = delete;
  ScopedWait& operator=(const ScopedWait&) = delete;

private:
  WaitListener* listener_;
};

// A re-entrant lock that jobs take in turn (a printer, the default
// printer); a take that has to wait for another holder is a wait its
// listener hears of. Held through the standard lock guards.
class TurnLock {
public:
  void lock();
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

private:
  std::recursive_mutex mutex_;
};

// A gate with one slot: Acquire waits until the gate is open and closes it
// again (a wait its listener hears of); any thread may Release (open) it;
// releasing an open gate is ignored.
class Gate {
public:
  explicit Gate(bool open = false) : open_(open) {}
  void Release();
  void Acquire();
  // Takes the gate only when it is open, never waiting.
  bool TryAcquire();

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_;
};

}  // namespace platform::locks

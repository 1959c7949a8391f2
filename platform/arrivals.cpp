#include "platform/arrivals.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <thread>

#include "platform/fs.h"

namespace platform::arrivals {
namespace {

// What counts as an arrival: a file finished writing, a file or folder moved
// in, a file or folder created (a folder that appears is scanned before its
// own arrivals can be watched).
constexpr uint32_t kArrivalMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE;

// Marks of files renamed in are a shortcut only: past this many (names that
// went again unseen) they are dropped, and those files are looked at twice.
constexpr size_t kMovedInMarks = 4096;

std::string WithoutSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

FolderArrivals::FolderArrivals()
    : notify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

FolderArrivals::~FolderArrivals() {
  if (notify_ >= 0) ::close(notify_);
  if (wake_ >= 0) ::close(wake_);
}

void FolderArrivals::Watch(const std::set<std::string>& folders) {
  if (notify_ < 0) return;
  std::set<std::string> wanted;
  for (const std::string& f : folders) wanted.insert(WithoutSlash(f));
  for (auto it = watches_.begin(); it != watches_.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    ::inotify_rm_watch(notify_, it->second);
    it = watches_.erase(it);
  }
  for (const std::string& folder : wanted) {
    if (watches_.count(folder)) continue;
    // A folder replaced by a link is not followed; the watcher's own pass
    // never follows one either.
    const int wd = ::inotify_add_watch(notify_, folder.c_str(), kArrivalMask | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd >= 0) watches_[folder] = wd;
  }
  watched_ = watches_.size();
}

void FolderArrivals::NoteFile(int wd, const char* name, uint32_t mask) {
  for (const auto& [folder, watch] : watches_) {
    if (watch != wd) continue;
    const std::string path = folder + "/" + name;
    // A name created or written in place may still grow between writes.
    if (mask & (IN_CREATE | IN_CLOSE_WRITE)) {
      movedIn_.erase(path);
    } else if (mask & IN_MOVED_TO) {
      if (movedIn_.size() >= kMovedInMarks) movedIn_.clear();
      movedIn_.insert(path);
    }
    return;
  }
}

void FolderArrivals::Collect() {
  if (notify_ >= 0) Drain();
}

bool FolderArrivals::MovedIn(const std::string& path) const { return movedIn_.count(path) != 0; }

void FolderArrivals::Forget(const std::string& path) { movedIn_.erase(path); }

bool FolderArrivals::Drain() {
  bool arrived = false;
  alignas(struct inotify_event) char buffer[16 * (sizeof(struct inotify_event) + NAME_MAX + 1)];
  for (;;) {
    const ssize_t n = ::read(notify_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at + ssize_t(sizeof(struct inotify_event)) <= n;) {
      const auto* ev = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += ssize_t(sizeof(struct inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) {
        // Lost notices may have said that a marked name was written since.
        arrived = true;
        movedIn_.clear();
      }
      if (ev->mask & IN_IGNORED) {
        // The folder went (or was unmounted): it is watched again if it
        // comes back and the watcher still lists it.
        for (auto it = watches_.begin(); it != watches_.end(); ++it)
          if (it->second == ev->wd) {
            watches_.erase(it);
            watched_ = watches_.size();
            break;
          }
      }
      if (!(ev->mask & kArrivalMask) || ev->len == 0) continue;
      // Our own atomic files announce themselves by their final name.
      if (!fs::IsAtomicTempName(ev->name)) arrived = true;
      if (!(ev->mask & IN_ISDIR)) NoteFile(ev->wd, ev->name, ev->mask);
    }
  }
  return arrived;
}

bool FolderArrivals::WaitFor(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return notify_ >= 0 && Drain();
    struct pollfd fds[2] = {{wake_, POLLIN, 0}, {notify_, POLLIN, 0}};
    const int ready = ::poll(fds, notify_ >= 0 ? 2 : 1, int(std::min<int64_t>(left.count(), INT_MAX)));
    if (ready < 0 && errno != EINTR) {
      // Without notices the wait is a plain sleep, never a spin.
      std::this_thread::sleep_for(left);
      return false;
    }
    if (ready <= 0) continue;
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      while (::read(wake_, &count, sizeof count) > 0) {
      }
      return false;
    }
    if ((fds[1].revents & POLLIN) && Drain()) return true;
  }
}

void FolderArrivals::Interrupt() {
  const uint64_t one = 1;
  if (wake_ >= 0 && ::write(wake_, &one, sizeof one) < 0) {
    // A full counter already wakes the waiter.
  }
}

}  // namespace platform::arrivals

#include "platform/mailslot.h"

#include "platform/fs.h"
#include "platform/locks.h"
#include "platform/log.h"
#include "platform/peer.h"
#include "platform/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace platform::mailslot {

namespace {

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

std::string SystemReason(int err) { return std::strerror(err); }

// "<computer>@<name>", lower-cased, or empty for an invalid name.
std::string SocketName(std::string_view computer, std::string_view name) {
  if (!IsValidName(computer) || !IsValidName(name)) return {};
  return text::LowerCase(computer) + "@" + text::LowerCase(name);
}

// Socket addresses hold about 100 bytes, installation paths may be longer:
// the socket is addressed through the descriptor of its open folder.
bool MakeAddress(int dirFd, const std::string& entry, sockaddr_un& addr, socklen_t& len) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string path = "/proc/self/fd/" + std::to_string(dirFd) + "/" + entry;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  len = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

int OpenFolder(const std::string& folder) {
  return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The box folder decides who may talk to the boxes in it: it must be ours
// (or root's) and closed to others, or anyone could plant or read boxes.
bool FolderTrusted(const struct stat& st, const std::string& folder, std::string* error) {
  std::string why;
  if (!S_ISDIR(st.st_mode)) why = "not a folder";
  else if (st.st_uid != ::geteuid() && st.st_uid != 0) why = "owned by user " + std::to_string(st.st_uid);
  else if ((st.st_mode & 0007) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    why = std::string("open to others (mode ") + mode + ")";
  }
  if (why.empty()) return true;
  const std::string line = "Error: message box folder " + folder + " refused: " + why;
  log::Error(line);
  SetError(error, line);
  return false;
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Sends through a fresh socket connected to the entry; the wait for room in
// the receiver's queue is bounded.
SendStatus SendTo(int dirFd, const std::string& entry, std::string_view message) {
  sockaddr_un addr;
  socklen_t len;
  if (!MakeAddress(dirFd, entry, addr, len)) return SendStatus::kInvalidName;
  FdCloser sock{::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  if (sock.fd < 0) return SendStatus::kFailed;
  timeval tv{2, 0};
  ::setsockopt(sock.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (::connect(sock.fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0)
    return (errno == ENOENT || errno == ECONNREFUSED || errno == ENOTDIR) ? SendStatus::kNoBox
                                                                          : SendStatus::kFailed;
  ssize_t n;
  do {
    n = ::send(sock.fd, message.data(), message.size(), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno == ECONNREFUSED ? SendStatus::kNoBox : SendStatus::kFailed;
  return size_t(n) == message.size() ? SendStatus::kSent : SendStatus::kFailed;
}

}  // namespace

bool IsValidName(std::string_view name) {
  if (name.empty() || name.size() > kMaxName || name.front() == '.') return false;
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool PrepareFolder(const std::string& folder, std::string* error) {
  const std::string path = fs::ExcludeTrailingSlash(folder);
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return FolderTrusted(st, folder, error);
  std::string why;
  if (!fs::ForceDirectories(folder, 0770, &why)) {
    SetError(error, why);
    return false;
  }
  // The umask may have narrowed the mode; the group needs its access, and
  // setgid hands the folder's group to every box made in it.
  ::chmod(path.c_str(), 02770);
  return true;
}

// ---- Box -----------------------------------------------------------------------

Box::~Box() { Close(); }

Box::Box(Box&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      dirFd_(std::exchange(o.dirFd_, -1)),
      lockFd_(std::exchange(o.lockFd_, -1)),
      group_(o.group_),
      socketName_(std::move(o.socketName_)),
      lockName_(std::move(o.lockName_)) {}

Box& Box::operator=(Box&& o) noexcept {
  if (this != &o) {
    Close();
    fd_ = std::exchange(o.fd_, -1);
    dirFd_ = std::exchange(o.dirFd_, -1);
    lockFd_ = std::exchange(o.lockFd_, -1);
    group_ = o.group_;
    socketName_ = std::move(o.socketName_);
    lockName_ = std::move(o.lockName_);
  }
  return *this;
}

bool Box::Open(const std::string& folder, std::string_view computer, std::string_view name,
               std::string* error) {
  Close();
  socketName_ = SocketName(computer, name);
  if (socketName_.empty()) {
    SetError(error, "invalid box name");
    return false;
  }
  if (!PrepareFolder(folder, error)) return false;
  // The folder checked is the folder used: opened without following a link.
  dirFd_ = ::open(fs::ExcludeTrailingSlash(folder).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (dirFd_ < 0 || ::fstat(dirFd_, &st) != 0) {
    SetError(error, folder + ": " + SystemReason(errno));
    Close();
    return false;
  }
  if (!FolderTrusted(st, folder, error)) {
    Close();
    return false;
  }
  group_ = st.st_gid;

  // The lock file says who owns the box: a socket file without a live
  // holder is a leftover and may be replaced.
  lockName_ = socketName_ + ".lock";
  for (int attempt = 0;; ++attempt) {
    lockFd_ = ::openat(dirFd_, lockName_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660);
    if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
      SetError(error, socketName_ + ": " + (errno == EWOULDBLOCK ? "box in use" : SystemReason(errno)));
      if (lockFd_ >= 0) ::close(lockFd_);
      lockFd_ = -1;
      Close();
      return false;
    }
    // A holder that was leaving may have removed the file we locked: only a
    // lock on the file still in the folder counts.
    struct stat held, named;
    if (::fstat(lockFd_, &held) == 0 && ::fstatat(dirFd_, lockName_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_ino == named.st_ino && held.st_dev == named.st_dev)
      break;
    ::close(lockFd_);
    lockFd_ = -1;
    if (attempt == 10) {
      SetError(error, socketName_ + ": box in use");
      Close();
      return false;
    }
  }
  ::unlinkat(dirFd_, socketName_.c_str(), 0);

  sockaddr_un addr;
  socklen_t len;
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  if (fd_ < 0 || !MakeAddress(dirFd_, socketName_, addr, len) ||
      ::setsockopt(fd_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
      ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
    SetError(error, socketName_ + ": " + SystemReason(errno));
    Close();
    return false;
  }
  // The box belongs to the folder's group, so that its members can send
  // (the folder's setgid bit does that for new folders; an older folder
  // without it is served by the chown).
  if (::fchownat(dirFd_, socketName_.c_str(), static_cast<uid_t>(-1), group_, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::fchmodat(dirFd_, socketName_.c_str(), 0660, 0) != 0) {
    SetError(error, socketName_ + ": " + SystemReason(errno));
    Close();
    return false;
  }
  if (::fchown(lockFd_, static_cast<uid_t>(-1), group_) != 0) {
    // The lock only says who holds the box; its group does not matter.
  }
  return true;
}

void Box::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    if (dirFd_ >= 0 && lockFd_ >= 0) ::unlinkat(dirFd_, socketName_.c_str(), 0);
  }
  if (lockFd_ >= 0) {
    // Removed while still held, so a newcomer never locks a file that is
    // about to vanish.
    if (dirFd_ >= 0) ::unlinkat(dirFd_, lockName_.c_str(), 0);
    ::close(lockFd_);
    lockFd_ = -1;
  }
  if (dirFd_ >= 0) {
    ::close(dirFd_);
    dirFd_ = -1;
  }
}

void Box::Interrupt() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

Box::ReadStatus Box::Read(std::string& message, int timeoutMs) {
  if (fd_ < 0) return ReadStatus::kError;
  std::vector<char> buf(kMaxMessage + 1);
  // Room for the credentials and for descriptors a peer may have pushed at
  // us, which are closed at once.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(16 * sizeof(int))];
  for (;;) {
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    const int r = ::poll(&p, 1, timeoutMs);
    if (r == 0) return ReadStatus::kNothing;
    if (r < 0) {
      if (errno == EINTR) continue;
      return ReadStatus::kError;
    }
    iovec iov{buf.data(), buf.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd_, &msg, MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC);
    // After Interrupt the socket reads as shut down, with nothing to take.
    const bool shut = (p.revents & (POLLHUP | POLLRDHUP)) != 0;
    if (n < 0) {
      if (shut) return ReadStatus::kInterrupted;
      if (errno == EINTR || errno == EAGAIN) continue;
      return ReadStatus::kError;
    }
    if (n == 0 && shut) return ReadStatus::kInterrupted;
    bool haveCred = false;
    ucred cred{};
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET) continue;
      if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
        std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
        haveCred = true;
      } else if (c->cmsg_type == SCM_RIGHTS) {
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
          int fd;
          std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
          ::close(fd);
        }
      }
    }
    if (!haveCred || !peer::PeerAccepted(cred.uid, cred.gid, group_)) continue;
    if (size_t(n) > kMaxMessage) continue;
    message.assign(buf.data(), size_t(n));
    return ReadStatus::kMessage;
  }
}

// ---- sending --------------------------------------------------------------------

SendStatus Send(const std::string& folder, std::string_view computer, std::string_view name,
                std::string_view message) {
  const std::string entry = SocketName(computer, name);
  if (entry.empty()) return SendStatus::kInvalidName;
  if (message.size() > kMaxMessage) return SendStatus::kTooLarge;
  FdCloser dir{OpenFolder(folder)};
  if (dir.fd < 0) return SendStatus::kNoBox;
  return SendTo(dir.fd, entry, message);
}

int Broadcast(const std::string& folder, std::string_view name, std::string_view message) {
  if (!IsValidName(name) || message.size() > kMaxMessage) return 0;
  const std::string suffix = "@" + text::LowerCase(name);
  FdCloser dir{OpenFolder(folder)};
  if (dir.fd < 0) return 0;
  std::vector<std::string> entries;
  {
    const int listFd = ::openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return 0;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::fdopendir(listFd), ::closedir);
    if (!d) {
      ::close(listFd);
      return 0;
    }
    while (dirent* e = ::readdir(d.get())) {
      const std::string_view entry(e->d_name);
      if (e->d_type != DT_SOCK && e->d_type != DT_UNKNOWN) continue;
      if (entry.size() > suffix.size() && entry.substr(entry.size() - suffix.size()) == suffix)
        entries.emplace_back(entry);
    }
  }
  int sent = 0;
  for (const auto& entry : entries)
    if (SendTo(dir.fd, entry, message) == SendStatus::kSent) ++sent;
  return sent;
}

}  // namespace platform::mailslot

#include "platform/fs.h"
#include "platform/hardlinks.h"

#include "platform/ids.h"
#include "platform/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <linux/magic.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::fs {
namespace {

// Nesting deeper than this is refused rather than risking descriptor
// exhaustion or unbounded recursion on a hostile tree.
constexpr int kMaxTreeDepth = 256;
constexpr size_t kCopyChunk = 1 << 16;

bool Fail(std::string* error, const std::string& what, const std::string& path, int err) {
  // A full disk is named as the cause with the file that hit it, so that the
  // line a caller logs says why, not only which step failed.
  if (error) *error = err == ENOSPC || err == EDQUOT ? "No space left on device: " + path
                                                     : what + " \"" + path + "\": " + std::strerror(err);
  errno = err;  // callers may still ask the system's reason
  return false;
}

class Fd {
public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

private:
  int fd_;
};

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Copies in, from its start, to out. Read at offsets of its own: a
// descriptor shared by threads (a document's, read for its work copy and
// its original at once) is never read from where another copy left it.
bool CopyContent(int in, int out, int* failedErrno, bool* readFailed) {
  std::vector<char> buf(kCopyChunk);
  for (off_t at = 0;;) {
    ssize_t n = ::pread(in, buf.data(), buf.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      *failedErrno = errno;
      *readFailed = true;
      return false;
    }
    if (n == 0) return true;
    at += n;
    if (!WriteAll(out, std::string_view(buf.data(), static_cast<size_t>(n)))) {
      *failedErrno = errno;
      *readFailed = false;
      return false;
    }
  }
}

// The process umask, read without changing it (umask(2) would race with
// other threads creating files). Read once: our programs set no umask of
// their own after they start, and the read costs a millisecond on a busy
// process, on every file written.
mode_t ReadUmask() {
  FILE* f = std::fopen("/proc/self/status", "re");
  mode_t mask = 022;
  if (!f) return mask;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "Umask:", 6) == 0) {
      mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
      break;
    }
  }
  std::fclose(f);
  return mask;
}

mode_t CurrentUmask() {
  static const mode_t mask = ReadUmask();
  return mask;
}

bool SyncFolder(const std::string& folder) {
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir.ok() && ::fsync(dir.get()) == 0;
}

thread_local FolderSyncBatch* t_folderBatch = nullptr;

// Mode of the file that replaces path: the existing regular file's, 0600 for
// secrets, else the caller's mode for new files under the umask.
// A document's copy is data: a set-id or execute bit of whatever it
// replaces or was copied from must never make it a program.
mode_t KeptModeBits(const WriteOptions& options) {
  return options.document ? 07777 & ~(S_ISUID | S_ISGID | 0111) : 07777;
}

// The mode of a file written where none stands.
mode_t NewFileMode(const WriteOptions& options) {
  return options.secret ? 0600 : options.newFileMode & ~CurrentUmask() & KeptModeBits(options);
}

mode_t ReplacementMode(int dir, const std::string& path, const WriteOptions& options, struct stat* existing,
                       bool* exists) {
  *exists = ::fstatat(dir, path.c_str(), existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing->st_mode);
  if (options.secret || !*exists) return NewFileMode(options);
  return existing->st_mode & KeptModeBits(options);
}

// The names in a held folder ("." and ".." left out), read through a
// description of its own: a dup would share the held descriptor's position,
// and a second listing would find nothing.
bool ListNames(int dirFd, std::vector<std::string>& names) {
  const int own = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return false;
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    ::close(own);
    return false;
  }
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  return true;
}

bool CopyTreeAt(int srcDir, int dstDir, const std::string& srcPath, int depth,
                std::string* error);

bool CopyEntry(int srcDir, int dstDir, const char* name, const std::string& srcPath, int depth,
               std::string* error) {
  std::string path = srcPath + name;
  struct stat st {};
  if (::fstatat(srcDir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Fail(error, "Cannot read", path, errno);

  if (S_ISDIR(st.st_mode)) {
    if (::mkdirat(dstDir, name, 0700) != 0 && errno != EEXIST)
      return Fail(error, "Cannot create folder for", path, errno);
    Fd src(::openat(srcDir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!src.ok()) return Fail(error, "Cannot open", path, errno);
    // O_NOFOLLOW: a link planted at the destination is refused, not entered.
    Fd dst(::openat(dstDir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dst.ok()) return Fail(error, "Cannot open the copy of", path, errno);
    if (!CopyTreeAt(src.get(), dst.get(), path + "/", depth + 1, error)) return false;
    ::fchmod(dst.get(), st.st_mode & 07777);
    return true;
  }

  if (S_ISLNK(st.st_mode)) {
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = ::readlinkat(srcDir, name, target.data(), target.size());
    if (n < 0) return Fail(error, "Cannot read link", path, errno);
    if (::unlinkat(dstDir, name, 0) != 0 && errno != ENOENT)
      return Fail(error, "Cannot replace the copy of", path, errno);
    std::string t(target.data(), static_cast<size_t>(n));
    if (::symlinkat(t.c_str(), dstDir, name) != 0)
      return Fail(error, "Cannot copy link", path, errno);
    return true;
  }

  if (!S_ISREG(st.st_mode)) return true;  // devices, pipes and sockets are not content

  Fd in(::openat(srcDir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in.ok()) return Fail(error, "Cannot open", path, errno);
  // Whatever sits at the destination (a link included) is replaced, never
  // written through.
  if (::unlinkat(dstDir, name, 0) != 0 && errno != ENOENT)
    return Fail(error, "Cannot replace the copy of", path, errno);
  Fd out(::openat(dstDir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.ok()) return Fail(error, "Cannot create the copy of", path, errno);
  int err = 0;
  bool readFailed = false;
  if (!CopyContent(in.get(), out.get(), &err, &readFailed))
    return Fail(error, readFailed ? "Cannot read" : "Cannot write the copy of", path, err);
  ::fchmod(out.get(), st.st_mode & 07777);
  if (::close(out.Release()) != 0) return Fail(error, "Cannot write the copy of", path, errno);
  return true;
}

bool CopyTreeAt(int srcDir, int dstDir, const std::string& srcPath, int depth,
                std::string* error) {
  if (depth > kMaxTreeDepth) return Fail(error, "Folder tree too deep at", srcPath, ELOOP);
  std::vector<std::string> names;
  if (!ListNames(srcDir, names)) return Fail(error, "Cannot list", srcPath, errno);
  for (const auto& name : names)
    if (!CopyEntry(srcDir, dstDir, name.c_str(), srcPath, depth, error)) return false;
  return true;
}

bool DeleteContentsAt(int dirFd, const std::string& dirPath, int depth, std::string* error) {
  if (depth > kMaxTreeDepth) return Fail(error, "Folder tree too deep at", dirPath, ELOOP);
  std::vector<std::string> names;
  if (!ListNames(dirFd, names)) return Fail(error, "Cannot list", dirPath, errno);
  for (const auto& name : names) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return Fail(error, "Cannot read", dirPath + name, errno);
    }
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW: if the folder was swapped for a link meanwhile, the open
      // fails and the link itself is removed below.
      Fd sub(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.ok()) {
        if (!DeleteContentsAt(sub.get(), dirPath + name + "/", depth + 1, error)) return false;
        if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
          return Fail(error, "Cannot remove", dirPath + name, errno);
        continue;
      }
    }
    if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT)
      return Fail(error, "Cannot remove", dirPath + name, errno);
  }
  return true;
}

}  // namespace

std::string IncludeTrailingSlash(std::string_view path) {
  std::string s(path);
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

std::string ExcludeTrailingSlash(std::string_view path) {
  std::string s(path);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string ExtractFilePath(std::string_view path) {
  size_t p = path.rfind('/');
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

std::string ExtractFileName(std::string_view path) {
  size_t p = path.rfind('/');
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string ExtractFileExt(std::string_view path) {
  std::string name = ExtractFileName(path);
  size_t p = name.rfind('.');
  return p == std::string::npos ? std::string() : name.substr(p);
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  std::string s(path);
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
    s.resize(dot);
  s += ext;
  return s;
}

std::string ProgramName(std::string_view nameOrPath) {
  std::string s(nameOrPath);
  if (platform::text::SameText(ExtractFileExt(s), ".exe")) s.resize(s.size() - 4);
  return s;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path, mode_t mode, std::string* error) {
  std::string p = ExcludeTrailingSlash(path);
  if (p.empty()) return Fail(error, "Cannot create folder", path, ENOENT);
  if (DirectoryExists(p)) return true;
  for (size_t pos = p.find('/', 1);; pos = p.find('/', pos + 1)) {
    std::string prefix = p.substr(0, pos);
    if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST)
      return Fail(error, "Cannot create folder", prefix, errno);
    if (pos == std::string::npos) break;
  }
  if (!DirectoryExists(p)) return Fail(error, "Cannot create folder", p, ENOTDIR);
  return true;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return home;
  struct passwd pw {};
  struct passwd* result = nullptr;
  char buf[4096];
  if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_dir)
    return result->pw_dir;
  return "/";
}

std::string XdgBaseFolder(const char* variable, std::string_view homeRelative) {
  const char* value = std::getenv(variable);
  if (value && *value == '/') return IncludeTrailingSlash(value);
  return IncludeTrailingSlash(IncludeTrailingSlash(HomeFolder()) + std::string(homeRelative));
}

int OpenFile(const std::string& path, int flags, mode_t mode, std::string* error) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) {
    const int err = errno;
    Fail(error, (flags & O_CREAT) ? "Cannot create" : "Cannot open", path, err);
    errno = err;
  }
  return fd;
}

bool DeleteFile(const std::string& path, std::string* error) {
  return ::unlink(path.c_str()) == 0 || Fail(error, "Cannot remove", path, errno);
}

bool MakeFolder(const std::string& path, mode_t mode, std::string* error) {
  const std::string p = ExcludeTrailingSlash(path);
  if (p.empty()) return Fail(error, "Cannot create folder", path, ENOENT);
  return ::mkdir(p.c_str(), mode) == 0 || Fail(error, "Cannot create folder", path, errno);
}

bool RemoveEmptyFolder(const std::string& path) { return ::rmdir(ExcludeTrailingSlash(path).c_str()) == 0; }

bool MakeLink(const std::string& target, const std::string& path, std::string* error) {
  return ::symlink(target.c_str(), path.c_str()) == 0 || Fail(error, "Cannot link", path, errno);
}

std::optional<uint64_t> FileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return uint64_t(st.st_size);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string ResolvedPath(const std::string& path, bool mustExist) {
  if (path.empty()) return {};
  std::error_code ec;
  if (mustExist) {
    const std::filesystem::path p = std::filesystem::canonical(path, ec);
    return ec ? std::string() : p.string();
  }
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return {};
  const std::filesystem::path p = std::filesystem::weakly_canonical(absolute, ec);
  return ec ? std::string() : p.lexically_normal().string();
}

std::string OwnProgramPath() {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

// The descriptor an open with O_NONBLOCK gave (-1 when it failed), kept
// only when it is a regular file, then made blocking again.
static int KeepRegularFile(int opened, const std::string& path, std::string* error) {
  Fd fd(opened);
  if (!fd.ok()) {
    Fail(error, "Cannot open", path, errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = "Not a regular file: \"" + path + "\"";
    return -1;
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd.Release();
}

int OpenRegularFile(const std::string& path, std::string* error, bool noFollow) {
  // O_NONBLOCK: a FIFO planted at the path must not hang the reader.
  return KeepRegularFile(
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (noFollow ? O_NOFOLLOW : 0)), path, error);
}

std::optional<std::string> ReadFile(const std::string& path, size_t maxSize, std::string* error) {
  Fd fd(OpenRegularFile(path, error));
  if (!fd.ok()) return std::nullopt;
  return ReadDescriptor(fd.get(), maxSize, path, error);
}

std::optional<std::string> ReadDescriptor(int fd, size_t maxSize, const std::string& path, std::string* error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    Fail(error, "Cannot read", path, errno);
    return std::nullopt;
  }
  if (static_cast<uint64_t>(st.st_size) > maxSize) {
    Fail(error, "File too large", path, EFBIG);
    return std::nullopt;
  }
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[kCopyChunk];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      Fail(error, "Cannot read", path, errno);
      return std::nullopt;
    }
    if (n == 0) break;
    // The file may grow while it is read; the bound holds all the same.
    if (out.size() + static_cast<size_t>(n) > maxSize) {
      Fail(error, "File too large", path, EFBIG);
      return std::nullopt;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

bool WriteFile(const std::string& path, std::string_view data, const WriteOptions& options,
               std::string* error) {
  mode_t mode = options.secret ? 0600 : options.newFileMode;
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd.ok()) return Fail(error, "Cannot create", path, errno);
  if (options.secret && ::fchmod(fd.get(), 0600) != 0)
    return Fail(error, "Cannot set the mode of", path, errno);
  if (!WriteAll(fd.get(), data)) return Fail(error, "Cannot write", path, errno);
  if (::close(fd.Release()) != 0) return Fail(error, "Cannot write", path, errno);
  return true;
}

bool CopyWorkFile(int source, const std::string& sourceName, const std::string& dest, std::string* error) {
  Fd out(::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.ok()) return Fail(error, "Cannot create", dest, errno);
  int err = 0;
  bool readFailed = false;
  if (!CopyContent(source, out.get(), &err, &readFailed))
    return Fail(error, readFailed ? "Cannot read" : "Cannot write", readFailed ? sourceName : dest, err);
  if (::close(out.Release()) != 0) return Fail(error, "Cannot write", dest, errno);
  return true;
}

bool CopyWorkFile(const std::string& source, const std::string& dest, std::string* error) {
  Fd in(OpenRegularFile(source, error, /*noFollow=*/true));
  return in.ok() && CopyWorkFile(in.get(), source, dest, error);
}

// ---- the one atomic file ------------------------------------------------------------

namespace {

constexpr std::string_view kTempEnding = ".$$$";
constexpr size_t kTempRandom = 6;
constexpr size_t kTempNameCut = 200;

// Paths of the temporaries that are open now, for the signal clean-up. A
// slot holds a heap copy of the path; a signal handler only reads slots and
// calls unlink, both safe there. There is room for a folder sync batch's
// waiting files and for the files open beside them; a claim looks from the
// slot after the last one claimed, so a full batch costs no long search.
constexpr int kTempSlots = 4 * int(FolderSyncBatch::kBatchFiles);
std::atomic<char*> g_openTemps[kTempSlots];
std::atomic<int> g_nextSlot{0};

int ClaimSlot(const std::string& temp) {
  char* copy = ::strdup(temp.c_str());
  if (!copy) return -1;
  const int from = g_nextSlot.load(std::memory_order_relaxed);
  for (int k = 0; k < kTempSlots; ++k) {
    const int i = (from + k) % kTempSlots;
    char* expected = nullptr;
    if (g_openTemps[i].compare_exchange_strong(expected, copy)) {
      g_nextSlot.store((i + 1) % kTempSlots, std::memory_order_relaxed);
      return i;
    }
  }
  std::free(copy);  // table full: this file misses only the signal clean-up
  return -1;
}

void ReleaseSlot(int& slot) {
  if (slot < 0) return;
  std::free(g_openTemps[slot].exchange(nullptr));
  slot = -1;
}

void RemoveAndExit(int sig) {
  RemoveOpenTempFiles();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

bool IsAtomicTempName(std::string_view name) {
  // "." + at least one byte of the target's name + "." + random + ".$$$"
  const size_t tail = 1 + kTempRandom + kTempEnding.size();
  return name.size() >= 2 + tail && name.front() == '.' && name.ends_with(kTempEnding) &&
         name[name.size() - tail] == '.';
}

namespace {

// A new unnamed file in Folder with Mode (the umask taken back where it
// removes bits Mode keeps); -1 with errno when the folder does not take it.
int OpenUnnamed(const std::string& folder, mode_t mode) {
  Fd unnamed(::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode & 07777));
  if (!unnamed.ok()) return -1;
  if ((mode & ~CurrentUmask()) != mode && ::fchmod(unnamed.get(), mode) != 0) return -1;
  return unnamed.Release();
}

// Keeps the owner when a privileged process rewrites someone else's file.
void KeepOwner(int fd, const struct stat& existing, bool exists) {
  if (exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()))
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
      // Not permitted for ordinary users; the file then belongs to the writer.
    }
}

// Links the unnamed file of fd at path (never replacing): by the
// descriptor itself where the kernel lets its opener do so, else by the
// descriptor's name below /proc.
bool LinkUnnamed(int fd, const std::string& path) {
  if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno != ENOENT && errno != EPERM && errno != EINVAL) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Gives the unnamed file of fd the name path, replacing a file there: a
// free name beside it first (a link cannot replace), then a rename.
bool LinkNameless(int fd, const std::string& path, std::string* error) {
  if (LinkUnnamed(fd, path)) return true;
  if (errno != EEXIST) return Fail(error, "Cannot create", path, errno);
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = ExtractFilePath(path) + "." + ExtractFileName(path).substr(0, kTempNameCut) + "." +
                             ids::RandomText(kTempRandom, kChars) + std::string(kTempEnding);
    if (!LinkUnnamed(fd, temp)) {
      if (errno == EEXIST) continue;
      return Fail(error, "Cannot create", path, errno);
    }
    if (::rename(temp.c_str(), path.c_str()) == 0) return true;
    const int err = errno;
    ::unlink(temp.c_str());
    return Fail(error, "Cannot replace", path, err);
  }
  return Fail(error, "Cannot create", path, EEXIST);
}

// Gives the unnamed file of fd, opened with a new file's mode, the name
// path. A regular file standing there already lends it its mode and owner
// first, as it would have to a file opened beside it, and is replaced,
// unless the options keep it (false with errno EEXIST).
bool PlaceNameless(int fd, const std::string& path, const WriteOptions& options, std::string* error) {
  if (LinkUnnamed(fd, path)) return true;
  if (errno != EEXIST) return Fail(error, "Cannot create", path, errno);
  if (options.keepExisting) return Fail(error, "Cannot create", path, EEXIST);
  struct stat existing {};
  bool exists = false;
  const mode_t mode = ReplacementMode(AT_FDCWD, path, options, &existing, &exists);
  if (mode != NewFileMode(options) && ::fchmod(fd, mode) != 0) return Fail(error, "Cannot set the mode of", path, errno);
  KeepOwner(fd, existing, exists);
  return LinkNameless(fd, path, error);
}

}  // namespace

AtomicFile::AtomicFile(std::string path, WriteOptions options)
    : path_(std::move(path)), options_(options) {}

AtomicFile::AtomicFile(std::shared_ptr<const JobFolder> folder, std::string name, WriteOptions options)
    : path_(folder->Path() + name), options_(options), folder_(std::move(folder)), name_(std::move(name)) {}

int AtomicFile::Dir() const { return folder_ ? folder_->Descriptor() : AT_FDCWD; }

AtomicFile::~AtomicFile() { Discard(); }

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)),
      options_(other.options_),
      folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      tempName_(std::move(other.tempName_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      slot_(std::exchange(other.slot_, -1)),
      nameless_(std::exchange(other.nameless_, false)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    Discard();
    path_ = std::move(other.path_);
    options_ = other.options_;
    folder_ = std::move(other.folder_);
    name_ = std::move(other.name_);
    tempName_ = std::move(other.tempName_);
    temp_ = std::move(other.temp_);
    fd_ = std::exchange(other.fd_, -1);
    slot_ = std::exchange(other.slot_, -1);
    nameless_ = std::exchange(other.nameless_, false);
  }
  return *this;
}

bool AtomicFile::Open(std::string* error) {
  Discard();
  struct stat existing {};
  bool exists = false;
  if (t_folderBatch && !folder_ && t_folderBatch->TakesNameless()) {
    // A file with no name at all until the batch links it under its own:
    // no temporary name to make, look up, rename or clean up after a kill.
    // It starts with a new file's mode; only where a file stands at its
    // name when the batch links it does it take that file's mode and owner
    // (PlaceNameless), so most files cost no look-up of their name here.
    // A file system without unnamed files takes a named temporary below.
    const mode_t mode = NewFileMode(options_);
    const std::string folder = ExtractFilePath(path_);
    int fd = t_folderBatch->TakeUnnamed(folder, mode);
    if (fd < 0) fd = OpenUnnamed(folder, mode);
    if (fd >= 0) {
      fd_ = fd;
      nameless_ = true;
      return true;
    }
    // A named temporary below meets (and reports) what the folder refuses.
  }
  const mode_t mode = ReplacementMode(Dir(), Target(), options_, &existing, &exists);
  if (folder_) {
    // In the held folder, under the same rule of names as mkostemps makes.
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    fd_ = ids::CreateUniqueFile(
        Dir(),
        [&] {
          return "." + name_.substr(0, kTempNameCut) + "." + ids::RandomText(kTempRandom, kChars) +
                 std::string(kTempEnding);
        },
        0600, &tempName_);
    temp_ = folder_->Path() + tempName_;
  } else {
    temp_ = ExtractFilePath(path_) + "." + ExtractFileName(path_).substr(0, kTempNameCut) + "." +
            std::string(kTempRandom, 'X') + std::string(kTempEnding);
    fd_ = ::mkostemps(temp_.data(), static_cast<int>(kTempEnding.size()), O_CLOEXEC);
  }
  if (fd_ < 0) {
    const int err = errno;
    temp_.clear();
    tempName_.clear();
    return Fail(error, "Cannot create a temporary file for", path_, err);
  }
  slot_ = ClaimSlot(temp_);
  if (::fchmod(fd_, mode) != 0) {
    const int err = errno;
    Discard();
    return Fail(error, "Cannot set the mode of", path_, err);
  }
  KeepOwner(fd_, existing, exists);
  return true;
}

bool AtomicFile::Write(std::string_view data, std::string* error) {
  if (fd_ < 0) return Fail(error, "Cannot write", path_, EBADF);
  if (!WriteAll(fd_, data)) return Fail(error, "Cannot write", path_, errno);
  return true;
}

bool AtomicFile::Commit(std::string* error) {
  if (fd_ < 0) return Fail(error, "Cannot write", path_, EBADF);
  int err = 0;
  const char* what = nullptr;
  if (nameless_ && t_folderBatch) {
    // The batch keeps the descriptor and links the file once it is flushed.
    nameless_ = false;
    t_folderBatch->DeferNameless(std::exchange(fd_, -1), path_, options_);
    return true;
  }
  if (nameless_) {
    // The batch ended meanwhile: the file is flushed and linked here.
    nameless_ = false;
    Fd fd(std::exchange(fd_, -1));
    std::string failure;
    const bool placed = ::fsync(fd.get()) != 0 ? Fail(&failure, "Cannot write", path_, errno)
                                                : PlaceNameless(fd.get(), path_, options_, &failure);
    if (!placed) {
      const int err = errno;
      if (error) *error = failure;
      errno = err;
      return false;
    }
    SyncTarget();
    return true;
  }
  if (t_folderBatch && !folder_) {
    // The batch flushes many files at once before it renames them.
    if (::close(std::exchange(fd_, -1)) != 0) {
      err = errno;
      ::unlink(temp_.c_str());
      ReleaseSlot(slot_);
      temp_.clear();
      return Fail(error, "Cannot write", path_, err);
    }
    t_folderBatch->Defer(std::exchange(temp_, std::string()), path_, std::exchange(slot_, -1));
    return true;
  }
  if (::fsync(fd_) != 0) {
    err = errno;
    what = "Cannot write";
  }
  if (::close(std::exchange(fd_, -1)) != 0 && !what) {
    err = errno;
    what = "Cannot write";
  }
  if (!what && !options_.keepExisting && ::renameat(Dir(), Temp().c_str(), Dir(), Target().c_str()) != 0) {
    err = errno;
    what = "Cannot replace";
  }
  if (!what && options_.keepExisting &&
      ::renameat2(Dir(), Temp().c_str(), Dir(), Target().c_str(), RENAME_NOREPLACE) != 0) {
    err = errno;
    what = "Cannot create";
  }
  if (what) {
    ::unlinkat(Dir(), Temp().c_str(), 0);
    ReleaseSlot(slot_);
    temp_.clear();
    tempName_.clear();
    const bool r = Fail(error, what, path_, err);
    errno = err;  // callers tell a file that appeared (EEXIST) from a failure
    return r;
  }
  ReleaseSlot(slot_);
  temp_.clear();
  tempName_.clear();
  SyncTarget();
  return true;
}

bool AtomicFile::TargetExists() const {
  struct stat st {};
  return ::fstatat(Dir(), Target().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

void AtomicFile::SyncTarget() const {
  if (folder_)
    folder_->Sync();
  else
    SyncFolder(ExtractFilePath(path_));
}

bool AtomicFile::CommitNoReplace(bool* existed, std::string* error) {
  *existed = false;
  if (fd_ < 0) return Fail(error, "Cannot write", path_, EBADF);
  if (::fsync(fd_) != 0) {
    const int err = errno;
    Discard();
    return Fail(error, "Cannot write", path_, err);
  }
  // The temporary stays open (and ours) when the name is taken, so the
  // caller can try the next name with the same bytes.
  if (nameless_) {
    if (!LinkUnnamed(fd_, path_)) {
      const int err = errno;
      if (err == EEXIST) {
        *existed = true;
        return false;
      }
      Discard();
      return Fail(error, "Cannot write", path_, err);
    }
    Discard();
    SyncTarget();
    return true;
  }
  if (::renameat2(Dir(), Temp().c_str(), Dir(), Target().c_str(), RENAME_NOREPLACE) != 0) {
    const int err = errno;
    if (err == EEXIST) {
      *existed = true;
      return false;
    }
    Discard();
    return Fail(error, "Cannot write", path_, err);
  }
  ::close(std::exchange(fd_, -1));
  ReleaseSlot(slot_);
  temp_.clear();
  tempName_.clear();
  SyncTarget();
  return true;
}

void AtomicFile::Discard() {
  nameless_ = false;  // an unnamed file vanishes with its descriptor
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temp_.empty()) ::unlinkat(Dir(), Temp().c_str(), 0);
  ReleaseSlot(slot_);
  temp_.clear();
  tempName_.clear();
}

void StartWriteBack(int fd) {
  // Only a hint: a failure here shows again, and is reported, at the flush.
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

// The batch's worker: it flushes and names one handed chunk of files at a
// time while the batch's thread writes the next ones.
struct FolderSyncBatch::State {
  std::mutex Lock;
  std::condition_variable Wake, Done;
  std::vector<Waiting> Chunk;  // handed to the worker, not yet taken
  std::vector<std::string> Folders;
  std::string Failure;
  bool Busy = false;  // the worker is publishing a chunk it took
  bool Stopping = false;
  std::thread Worker;
  // New unnamed files made ahead, in the folder and with the mode the last
  // file opened asked for, by a thread of their own: making one costs the
  // file system about as much as writing a small file, and the committing
  // thread then only takes one.
  struct Spares {
    std::mutex Lock;
    std::condition_variable Wake;
    std::string Folder;  // empty while none is asked for
    mode_t Mode = 0;
    std::deque<int> Ready;
    size_t Most = 0;
    bool Failed = false;  // the folder took no more: the files open themselves
    bool Stopping = false;
    std::thread Maker;
  } Spare;
};

int FolderSyncBatch::TakeUnnamed(const std::string& folder, mode_t mode) {
  State::Spares& p = state_->Spare;
  std::lock_guard<std::mutex> lock(p.Lock);
  if (p.Folder == folder && p.Mode == mode && !p.Ready.empty()) {
    const int fd = p.Ready.front();
    p.Ready.pop_front();
    p.Wake.notify_one();
    return fd;
  }
  if (p.Folder != folder || p.Mode != mode) {
    for (const int fd : p.Ready) ::close(fd);
    p.Ready.clear();
    p.Folder = folder;
    p.Mode = mode;
    p.Failed = false;
    if (!p.Maker.joinable()) p.Maker = std::thread([this] { MakeSpares(); });
    p.Wake.notify_one();
  }
  return -1;
}

void FolderSyncBatch::MakeSpares() {
  State::Spares& p = state_->Spare;
  std::unique_lock<std::mutex> lock(p.Lock);
  for (;;) {
    p.Wake.wait(lock, [&p] { return p.Stopping || (!p.Folder.empty() && !p.Failed && p.Ready.size() < p.Most); });
    if (p.Stopping) return;
    const std::string folder = p.Folder;
    const mode_t mode = p.Mode;
    lock.unlock();
    const int fd = OpenUnnamed(folder, mode);
    lock.lock();
    if (fd < 0) {
      // The committing thread's own open reports why.
      p.Failed = true;
    } else if (p.Stopping || folder != p.Folder || mode != p.Mode) {
      ::close(fd);
    } else {
      p.Ready.push_back(fd);
    }
  }
}

void FolderSyncBatch::StopSpares() {
  State::Spares& p = state_->Spare;
  {
    std::lock_guard<std::mutex> lock(p.Lock);
    p.Stopping = true;
    p.Wake.notify_one();
  }
  if (p.Maker.joinable()) p.Maker.join();
  // Unnamed, the files nobody took vanish with their descriptors.
  for (const int fd : p.Ready) ::close(fd);
  p.Ready.clear();
  p.Folder.clear();
  p.Stopping = false;
}

FolderSyncBatch::FolderSyncBatch() : state_(std::make_unique<State>()), outer_(std::exchange(t_folderBatch, this)) {
  // A waiting unnamed file holds a descriptor: half of what the process may
  // open is the most a batch keeps, in its own chunk and the one being
  // published. Without /proc an older kernel could not link it.
  struct rlimit limit {};
  const size_t open = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                          ? size_t(limit.rlim_cur)
                          : kBatchFiles * 2;
  if (open >= 64 && ::access("/proc/self/fd", X_OK) == 0) namelessLimit_ = std::min(kBatchFiles, open / 4);
  state_->Spare.Most = std::min(kSpareFiles, namelessLimit_ / 4);
}

FolderSyncBatch::~FolderSyncBatch() {
  Finish();
  t_folderBatch = outer_;
}

void FolderSyncBatch::Defer(std::string temp, std::string path, int slot) {
  waiting_.push_back({std::move(temp), std::move(path), slot});
  Offer();
}

void FolderSyncBatch::DeferNameless(int fd, std::string path, const WriteOptions& options) {
  waiting_.push_back({std::string(), std::move(path), -1, fd, options});
  ++nameless_;
  Offer();
}

// The waiting files go to the worker as soon as a few wait and it is free,
// so that it flushes and names them while the next are written and Finish
// finds only the last few; the committing thread waits for the worker only
// when the batch holds as many files as it may.
void FolderSyncBatch::Offer() {
  const bool full = waiting_.size() >= kBatchFiles || (namelessLimit_ > 0 && nameless_ >= namelessLimit_);
  const size_t hand = namelessLimit_ > 0 ? std::min(kHandFiles, namelessLimit_) : kHandFiles;
  if (!full && waiting_.size() < hand) return;
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.Lock);
  if (!full && (!s.Chunk.empty() || s.Busy)) return;
  // One chunk at a time: the one before is published first.
  s.Done.wait(lock, [&s] { return s.Chunk.empty() && !s.Busy; });
  s.Chunk.swap(waiting_);
  nameless_ = 0;
  if (!s.Worker.joinable()) s.Worker = std::thread([this] { Work(); });
  s.Wake.notify_one();
}

void FolderSyncBatch::Work() {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.Lock);
  for (;;) {
    s.Wake.wait(lock, [&s] { return !s.Chunk.empty() || s.Stopping; });
    if (s.Chunk.empty()) return;
    std::vector<Waiting> chunk;
    chunk.swap(s.Chunk);
    s.Busy = true;
    s.Done.notify_all();
    lock.unlock();
    std::vector<std::string> folders;
    std::string failure;
    Publish(chunk, folders, failure);
    lock.lock();
    for (std::string& folder : folders)
      if (std::find(s.Folders.begin(), s.Folders.end(), folder) == s.Folders.end()) s.Folders.push_back(folder);
    if (s.Failure.empty()) s.Failure = std::move(failure);
    s.Busy = false;
    s.Done.notify_all();
  }
}

namespace {

// File systems whose journal records a file's blocks and size before a link
// made after its data was written (ext4, XFS): there a file flushed by
// itself and then linked is whole on disk whenever its name is.
bool OrdersLinksAfterData(int fd) {
  struct statfs st {};
  return ::fstatfs(fd, &st) == 0 && (st.f_type == EXT4_SUPER_MAGIC || st.f_type == XFS_SUPER_MAGIC);
}

}  // namespace

void FolderSyncBatch::Publish(std::vector<Waiting>& files, std::vector<std::string>& folders, std::string& failure) {
  // On a file system that orders its journal so (OrdersLinksAfterData), an
  // unnamed file's data is written out through the descriptor the batch
  // holds, and waited for, before its name appears: the writes of all of
  // them are started first, so the disk takes them together, and no flush
  // of the whole file system waits for whatever other programs have
  // written to it as well. A crash then leaves either no name or the whole
  // file; the folder's flush in Finish makes the names last. Elsewhere, and
  // for named temporaries (closed at their commit), one flush per file
  // system (found through each folder) makes every waiting file durable
  // before any of them takes its name.
  struct Folder {
    std::string Path;
    bool ByFile = false, Durable = true;
  };
  std::vector<Folder> seen;
  auto folderOf = [&seen](const std::string& path) -> Folder& {
    const std::string folder = ExtractFilePath(path);
    for (Folder& f : seen)
      if (f.Path == folder) return f;
    Folder f{folder};
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    f.ByFile = dir.ok() && OrdersLinksAfterData(dir.get());
    seen.push_back(std::move(f));
    return seen.back();
  };
  std::vector<std::string> flushed;
  for (const Waiting& w : files) {
    Folder& f = folderOf(w.Path);
    if (std::find(folders.begin(), folders.end(), f.Path) == folders.end()) folders.push_back(f.Path);
    if (w.Fd >= 0 && f.ByFile) {
      ::sync_file_range(w.Fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      continue;
    }
    if (std::find(flushed.begin(), flushed.end(), f.Path) != flushed.end()) continue;
    flushed.push_back(f.Path);
    Fd dir(::open(f.Path.empty() ? "." : f.Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok() || ::syncfs(dir.get()) != 0) {
      if (failure.empty()) Fail(&failure, "Cannot write", w.Path, errno);
      f.Durable = false;
    }
  }
  for (Waiting& w : files) {
    const Folder& f = folderOf(w.Path);
    if (w.Fd >= 0) {
      // Unnamed, it vanishes with its descriptor unless it is linked.
      if (f.ByFile && ::sync_file_range(w.Fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                                        SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
        if (failure.empty()) Fail(&failure, "Cannot write", w.Path, errno);
      } else if (f.Durable) {
        PlaceNameless(w.Fd, w.Path, w.Options, failure.empty() ? &failure : nullptr);
      }
      ::close(w.Fd);
      continue;
    }
    // A file whose data could not be flushed never takes the name.
    if (!f.Durable || ::rename(w.Temp.c_str(), w.Path.c_str()) != 0) {
      if (f.Durable && failure.empty()) Fail(&failure, "Cannot replace", w.Path, errno);
      ::unlink(w.Temp.c_str());
    }
    ReleaseSlot(w.Slot);
  }
  files.clear();
}

bool FolderSyncBatch::Finish(std::string* error) {
  State& s = *state_;
  StopSpares();
  {
    std::unique_lock<std::mutex> lock(s.Lock);
    s.Done.wait(lock, [&s] { return s.Chunk.empty() && !s.Busy; });
    s.Stopping = true;
    s.Wake.notify_one();
  }
  if (s.Worker.joinable()) s.Worker.join();
  s.Stopping = false;
  // The last files are published here: nothing is left to write meanwhile.
  std::vector<std::string> folders;
  std::string failure;
  Publish(waiting_, folders, failure);
  nameless_ = 0;
  for (std::string& folder : folders)
    if (std::find(s.Folders.begin(), s.Folders.end(), folder) == s.Folders.end()) s.Folders.push_back(folder);
  if (s.Failure.empty()) s.Failure = std::move(failure);
  for (const std::string& folder : s.Folders)
    if (!SyncFolder(folder) && s.Failure.empty()) Fail(&s.Failure, "Cannot flush the folder of", folder, errno);
  s.Folders.clear();
  if (s.Failure.empty()) return true;
  if (error) *error = s.Failure;
  s.Failure.clear();
  return false;
}

bool WriteFileAtomic(const std::string& path, std::string_view data, const WriteOptions& options,
                     std::string* error) {
  AtomicFile file(path, options);
  return file.Open(error) && file.Write(data, error) && file.Commit(error);
}

void RemoveOpenTempFiles() {
  for (auto& slot : g_openTemps)
    if (const char* temp = slot.load()) ::unlink(temp);
}

void RemoveTempFilesOnTermination() {
  struct sigaction sa {};
  sa.sa_handler = RemoveAndExit;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
}

namespace {

WriteOptions DocumentCopyOptions() {
  WriteOptions options;
  options.newFileMode = 0666;
  options.document = true;
  return options;
}

// Fills the document copy with the source's content from its start.
std::optional<AtomicFile> FillDocumentCopy(AtomicFile file, int source, const std::string& sourceName,
                                           std::string* error) {
  if (!file.Open(error)) return std::nullopt;
  int err = 0;
  bool readFailed = false;
  if (CopyContent(source, file.Descriptor(), &err, &readFailed)) return file;
  file.Discard();
  Fail(error, readFailed ? "Cannot read" : "Cannot write", readFailed ? sourceName : file.Path(), err);
  return std::nullopt;
}

}  // namespace

std::optional<AtomicFile> PrepareDocumentCopy(int source, const std::string& sourceName, const std::string& dest,
                                              std::string* error) {
  return FillDocumentCopy(AtomicFile(dest, DocumentCopyOptions()), source, sourceName, error);
}

std::optional<AtomicFile> PrepareDocumentCopy(int source, const std::string& sourceName,
                                              std::shared_ptr<const JobFolder> folder, const std::string& name,
                                              std::string* error) {
  if (!folder || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    Fail(error, "Cannot create", (folder ? folder->Path() : std::string()) + name, EINVAL);
    return std::nullopt;
  }
  return FillDocumentCopy(AtomicFile(std::move(folder), name, DocumentCopyOptions()), source, sourceName, error);
}

std::optional<AtomicFile> PrepareDocumentCopy(const std::string& source, const std::string& dest,
                                              std::string* error) {
  Fd in(OpenRegularFile(source, error, /*noFollow=*/true));
  if (!in.ok()) return std::nullopt;
  return PrepareDocumentCopy(in.get(), source, dest, error);
}

std::optional<AtomicFile> PrepareDocumentCopyBelow(const std::string& source, const std::string& configured,
                                                   const std::string& dest, std::string* error) {
  Fd in(OpenRegularFile(source, error, /*noFollow=*/true));
  if (!in.ok()) return std::nullopt;
  return PrepareDocumentCopyBelow(in.get(), source, configured, dest, error);
}

std::optional<AtomicFile> PrepareDocumentCopyBelow(int source, const std::string& sourceName,
                                                   const std::string& configured, const std::string& dest,
                                                   std::string* error) {
  const std::string base = configured.empty() ? std::string() : IncludeTrailingSlash(configured);
  if (base.empty() || dest.size() <= base.size() || dest.compare(0, base.size(), base) != 0)
    return PrepareDocumentCopy(source, sourceName, dest, error);
  const std::string below = dest.substr(base.size());
  const size_t slash = below.rfind('/');
  std::optional<JobFolder> folder =
      MakeResultFolder(base, slash == std::string::npos ? std::string_view() : std::string_view(below).substr(0, slash),
                       error);
  if (!folder) return std::nullopt;
  return PrepareDocumentCopy(source, sourceName, std::make_shared<const JobFolder>(std::move(*folder)),
                             slash == std::string::npos ? below : below.substr(slash + 1), error);
}

bool CopyDocument(int source, const std::string& sourceName, const std::string& dest, std::string* error) {
  std::optional<AtomicFile> file = PrepareDocumentCopy(source, sourceName, dest, error);
  return file && file->Commit(error);
}

bool CopyDocument(const std::string& source, const std::string& dest, std::string* error) {
  Fd in(OpenRegularFile(source, error, /*noFollow=*/true));
  return in.ok() && CopyDocument(in.get(), source, dest, error);
}

bool RemoveRegularFile(const std::string& path, std::string* error) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || Fail(error, "Cannot read", path, errno);
  if (!S_ISREG(st.st_mode)) return true;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Fail(error, "Cannot remove", path, errno);
  return true;
}

bool CopyFile(const std::string& source, const std::string& dest, std::string* error) {
  Fd in(OpenRegularFile(source, error));
  if (!in.ok()) return false;
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return Fail(error, "Cannot copy", source, errno);
  // The copy takes the source's mode, whatever the destination had.
  WriteOptions options;
  options.newFileMode = st.st_mode & 07777;
  AtomicFile file(dest, options);
  if (!file.Open(error)) return false;
  if (::fchmod(file.Descriptor(), st.st_mode & 07777) != 0)
    return Fail(error, "Cannot set the mode of", dest, errno);
  int err = 0;
  bool readFailed = false;
  if (!CopyContent(in.get(), file.Descriptor(), &err, &readFailed))
    return Fail(error, readFailed ? "Cannot read" : "Cannot write", readFailed ? source : dest,
                err);
  return file.Commit(error);
}

std::string NumberedName(const std::string& name, int n) {
  const size_t dot = name.rfind('.');
  const bool hasExt = dot != std::string::npos && dot != 0 && name.size() - dot <= 16;
  const std::string stem = hasExt ? name.substr(0, dot) : name;
  return stem + " (" + std::to_string(n) + ")" + (hasExt ? name.substr(dot) : std::string());
}

namespace {

// Whether two open files hold the same bytes.
bool SameContent(int a, int b) {
  struct stat sa {}, sb {};
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0 || sa.st_size != sb.st_size) return false;
  char ba[65536], bb[65536];
  for (off_t off = 0; off < sa.st_size;) {
    const ssize_t na = ::pread(a, ba, sizeof ba, off);
    if (na <= 0) return false;
    ssize_t got = 0;
    while (got < na) {
      const ssize_t nb = ::pread(b, bb + got, size_t(na - got), off + got);
      if (nb <= 0) return false;
      got += nb;
    }
    if (std::memcmp(ba, bb, size_t(na)) != 0) return false;
    off += na;
  }
  return true;
}

}  // namespace

bool CopyDocumentToFreeName(int source, const std::string& sourceName, const std::string& dest, std::string* chosen,
                            std::string* error) {
  std::optional<JobFolder> folder = JobFolder::OpenConfigured(ExtractFilePath(dest), error);
  return folder && CopyDocumentToFreeName(source, sourceName, std::make_shared<const JobFolder>(std::move(*folder)),
                                          ExtractFileName(dest), chosen, error);
}

bool CopyDocumentToFreeName(int source, const std::string& sourceName, std::shared_ptr<const JobFolder> folder,
                            const std::string& name, std::string* chosen, std::string* error) {
  for (int n = 1; n < 100000; ++n) {
    const std::string target = n == 1 ? name : NumberedName(name, n);
    {
      Fd there(::openat(folder->Descriptor(), target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
      struct stat ts {};
      if (there.ok() && ::fstat(there.get(), &ts) == 0 && S_ISREG(ts.st_mode) && SameContent(source, there.get())) {
        if (chosen) *chosen = folder->Path() + target;
        return true;
      }
    }
    std::optional<AtomicFile> file = PrepareDocumentCopy(source, sourceName, folder, target, error);
    if (!file) return false;
    bool existed = false;
    if (file->CommitNoReplace(&existed, error)) {
      if (chosen) *chosen = folder->Path() + target;
      return true;
    }
    if (!existed) return false;
  }
  return Fail(error, "Cannot copy", folder->Path() + name, EEXIST);
}

std::optional<JobFolder> MakeResultFolder(const std::string& configured, std::string_view below, std::string* error) {
  if (!ForceDirectories(configured, 0755, error)) return std::nullopt;
  std::optional<JobFolder> base = JobFolder::OpenConfigured(configured, error);
  if (!base) return std::nullopt;
  return base->MakeFolders(below, 0755, error);
}

bool CopyFileToFreeName(const std::string& source, const std::string& dest, std::string* chosen,
                        std::string* error) {
  Fd in(OpenRegularFile(source, error, /*noFollow=*/true));
  return in.ok() && CopyDocumentToFreeName(in.get(), source, dest, chosen, error);
}

bool DeleteTree(const std::string& path, std::string* error) {
  std::string p = ExcludeTrailingSlash(path);
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    return Fail(error, "Cannot read", p, errno);
  }
  if (S_ISDIR(st.st_mode)) {
    Fd dir(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.ok()) {
      if (!DeleteContentsAt(dir.get(), IncludeTrailingSlash(p), 0, error)) return false;
      if (::rmdir(p.c_str()) != 0 && errno != ENOENT) return Fail(error, "Cannot remove", p, errno);
      return true;
    }
  }
  if (::unlink(p.c_str()) != 0 && errno != ENOENT) return Fail(error, "Cannot remove", p, errno);
  return true;
}

bool RenameNoReplace(const std::string& from, const std::string& to, std::string* error) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  const int err = errno;
  if (error) *error = "cannot place " + to + ": " + std::strerror(err);
  errno = err;  // callers tell an existing target (EEXIST) from a failure
  return false;
}


// ---- names below a held folder ---------------------------------------------------
namespace {

std::atomic<bool> g_componentWalk{false};

// The plain names of relative; false for an empty text, an absolute path, or
// a "." or ".." component. Trailing "/" are allowed (folder paths end in one).
bool PlainComponents(std::string_view relative, std::vector<std::string_view>& parts) {
  while (!relative.empty() && relative.back() == '/') relative.remove_suffix(1);
  if (relative.empty() || relative.front() == '/') return false;
  for (size_t start = 0;;) {
    const size_t end = std::min(relative.find('/', start), relative.size());
    const std::string_view part = relative.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    parts.push_back(part);
    if (end == relative.size()) return true;
    start = end + 1;
  }
}

int OpenComponentWise(int dirFd, const std::vector<std::string_view>& parts, int flags, mode_t mode) {
  Fd walked;
  int at = dirFd;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string part(parts[i]);
    const int next = ::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return -1;
    walked.Reset(next);
    at = next;
  }
  const std::string last(parts.back());
  return ::openat(at, last.c_str(), flags | O_NOFOLLOW, mode);
}

}  // namespace

void UseComponentWalkForTests(bool on) { g_componentWalk = on; }

int OpenBeneath(int dirFd, std::string_view relative, int flags, mode_t mode) {
  std::vector<std::string_view> parts;
  if (!PlainComponents(relative, parts)) {
    errno = EINVAL;
    return -1;
  }
  flags |= O_CLOEXEC;
  if (!(flags & (O_CREAT | O_TMPFILE))) mode = 0;
  if (!g_componentWalk.load(std::memory_order_relaxed)) {
    std::string joined;
    for (std::string_view part : parts) (joined.empty() ? joined : joined += '/') += part;
    struct open_how how {};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = mode;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // EAGAIN: a rename elsewhere raced the lookup; the kernel asks for a
    // retry rather than guess.
    for (int attempt = 0; attempt < 64; ++attempt) {
      const long fd = ::syscall(SYS_openat2, dirFd, joined.c_str(), &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      if (errno == EINTR || errno == EAGAIN) continue;
      // No openat2 here, or a filter that refuses it: the same walk by hand.
      if (errno == ENOSYS || errno == EPERM) break;
      return -1;
    }
  }
  return OpenComponentWise(dirFd, parts, flags, mode);
}

// ---- a job's own folder ------------------------------------------------------------
namespace {

// Opens a folder by its path without following a link at its last name.
int OpenFolderNoFollow(const std::string& path, std::string* error) {
  const std::string p = ExcludeTrailingSlash(path);
  const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return fd;
  const int err = errno;
  struct stat st {};
  if (::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (error) *error = "\"" + p + "\" is a link, not a folder of the job's own";
  } else if (err == ENOTDIR) {
    if (error) *error = "\"" + p + "\" is not a folder";
  } else {
    Fail(error, "Cannot open folder", p, err);
  }
  errno = err;
  return -1;
}

bool OwnedByUs(int fd, const std::string& path, std::string* error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(error, "Cannot read", path, errno);
  if (st.st_uid != ::geteuid()) {
    if (error) *error = "\"" + ExcludeTrailingSlash(path) + "\" belongs to another user, not to the job";
    errno = EPERM;
    return false;
  }
  return true;
}

bool PlainName(const std::string& name, const std::string& folder, std::string* error) {
  if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos) return true;
  return Fail(error, "Not a plain name in", folder + name, EINVAL);
}

}  // namespace

std::optional<JobFolder> JobFolder::OpenOwn(const std::string& path, std::string* error) {
  Fd fd(OpenFolderNoFollow(path, error));
  if (!fd.ok() || !OwnedByUs(fd.get(), path, error)) return std::nullopt;
  return JobFolder(fd.Release(), IncludeTrailingSlash(path));
}

std::optional<JobFolder> JobFolder::Open(const std::string& path, std::string* error) {
  Fd fd(OpenFolderNoFollow(path, error));
  if (!fd.ok()) return std::nullopt;
  return JobFolder(fd.Release(), IncludeTrailingSlash(path));
}

std::optional<JobFolder> JobFolder::OpenConfigured(const std::string& path, std::string* error) {
  const std::string p = path.empty() ? "." : ExcludeTrailingSlash(path);
  Fd fd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok()) {
    Fail(error, "Cannot open folder", p, errno);
    return std::nullopt;
  }
  return JobFolder(fd.Release(), IncludeTrailingSlash(path));
}

std::optional<JobFolder> JobFolder::OpenFolder(std::string_view relative, std::string* error) const {
  // An empty name is the folder itself, held once more.
  Fd fd(relative.empty() ? ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                         : OpenBeneath(fd_, relative, O_RDONLY | O_DIRECTORY));
  if (!fd.ok()) {
    Fail(error, "Cannot open folder", path_ + std::string(relative), errno);
    return std::nullopt;
  }
  return JobFolder(fd.Release(), IncludeTrailingSlash(path_ + std::string(relative)));
}

namespace {

std::mutex hardLinkSettingMutex;
std::string hardLinkSetting;  // empty: the kernel's

// Why a file of several links may not be read from the folder dirFd: empty
// when it may. A link to a file its maker cannot read is harmless only where
// the kernel refuses to make one.
std::string ForeignLinkRefusal(int fd, int dirFd, const std::string& path) {
  struct stat st {}, dir {};
  if (::fstat(fd, &st) != 0 || st.st_nlink <= 1 || (st.st_mode & S_IROTH) != 0) return {};
  if (HardLinksProtected()) return {};
  if (::fstat(dirFd, &dir) == 0 && (dir.st_mode & (S_IWGRP | S_IWOTH)) == 0 && dir.st_uid == st.st_uid) return {};
  return "Refused: \"" + path + "\" has " + std::to_string(st.st_nlink) +
         " links and belongs to user " + std::to_string(st.st_uid) +
         ", not to the folder's one writer, and this system lets any account link a file it cannot read "
         "(fs.protected_hardlinks=0)";
}

}  // namespace

bool HardLinksProtected() {
  std::string file;
  {
    std::lock_guard<std::mutex> lock(hardLinkSettingMutex);
    file = hardLinkSetting.empty() ? "/proc/sys/fs/protected_hardlinks" : hardLinkSetting;
  }
  const std::optional<std::string> value = ReadFile(file, 16);
  return value && value->starts_with('1');
}

void UseHardLinkSettingForTests(const std::string& file) {
  std::lock_guard<std::mutex> lock(hardLinkSettingMutex);
  hardLinkSetting = file;
}

int JobFolder::OpenDocument(std::string_view relative, std::string* error) const {
  // O_NONBLOCK: a FIFO planted under the name must not hang the reader.
  const std::string path = path_ + std::string(relative);
  Fd fd(KeepRegularFile(OpenBeneath(fd_, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY), path, error));
  if (!fd.ok()) return -1;
  if (std::string why = ForeignLinkRefusal(fd.get(), fd_, path); !why.empty()) {
    if (error) *error = std::move(why);
    errno = EMLINK;
    return -1;
  }
  return fd.Release();
}

std::vector<JobFolder::Entry> JobFolder::List(bool* ok) const {
  std::vector<std::string> names;
  const bool listed = ListNames(fd_, names);
  if (ok) *ok = listed;
  std::vector<Entry> out;
  for (std::string& name : names) {
    struct statx sx {};
    if (::statx(fd_, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_BTIME | STATX_MTIME, &sx) != 0) continue;
    const int64_t born = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
    out.push_back({std::move(name), S_ISREG(sx.stx_mode), S_ISDIR(sx.stx_mode), born});
  }
  return out;
}

namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the empty folders inside dirFd, deepest first.
void RemoveEmptyFoldersAt(int dirFd, int depth) {
  if (depth > kMaxTreeDepth) return;
  std::vector<std::string> names;
  if (!ListNames(dirFd, names)) return;
  for (const std::string& name : names) {
    Fd sub(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub.ok()) continue;
    RemoveEmptyFoldersAt(sub.get(), depth + 1);
    ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);  // refused while it holds anything
  }
}

}  // namespace

bool JobFolder::RemoveFile(const std::string& name, std::string* error) const {
  if (!PlainName(name, path_, error)) return false;
  struct stat there {};
  if (::fstatat(fd_, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT || Fail(error, "Cannot read", path_ + name, errno);
  if (!S_ISREG(there.st_mode)) return true;
  // Exchanged for a folder meanwhile: the unlink refuses it; for a link: the
  // link itself goes, never what it names.
  if (::unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT) return Fail(error, "Cannot remove", path_ + name, errno);
  return true;
}

bool JobFolder::RemoveHeldFile(const std::string& name, int fd, std::string* error) const {
  if (!PlainName(name, path_, error)) return false;
  struct stat there {}, held {};
  if (::fstatat(fd_, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT || Fail(error, "Cannot read", path_ + name, errno);
  if (::fstat(fd, &held) != 0) return Fail(error, "Cannot read", path_ + name, errno);
  if (!S_ISREG(there.st_mode) || !SameFile(there, held)) return true;
  if (::unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT) return Fail(error, "Cannot remove", path_ + name, errno);
  return true;
}

bool JobFolder::NamesHeld(const std::string& name, const JobFolder& sub) const {
  struct stat there {}, held {};
  return ::fstatat(fd_, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(sub.fd_, &held) == 0 &&
         S_ISDIR(there.st_mode) && SameFile(there, held);
}

bool JobFolder::RemoveHeldEmptyFolder(const std::string& name, const JobFolder& sub) const {
  return PlainName(name, path_, nullptr) && NamesHeld(name, sub) && ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) == 0;
}

bool JobFolder::RemoveHeldFolder(const std::string& name, const JobFolder& sub, bool withSubfolders,
                                 std::string* error) const {
  if (!PlainName(name, path_, error)) return false;
  struct stat there {};
  if (::fstatat(fd_, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT || Fail(error, "Cannot read", path_ + name, errno);
  if (!NamesHeld(name, sub)) return true;
  if (withSubfolders) {
    if (!DeleteContentsAt(sub.fd_, sub.path_, 0, error)) return false;
  } else {
    for (const Entry& e : sub.List())
      if (!e.folder && ::unlinkat(sub.fd_, e.name.c_str(), 0) != 0 && errno != ENOENT)
        return Fail(error, "Cannot remove", sub.path_ + e.name, errno);
  }
  if (::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT && (withSubfolders || errno != ENOTEMPTY))
    return Fail(error, "Cannot remove", path_ + name, errno);
  return true;
}

void JobFolder::RemoveEmptyFolders() const { RemoveEmptyFoldersAt(fd_, 0); }

bool JobFolder::SameFolder(const JobFolder& other) const {
  struct stat a {}, b {};
  return ::fstat(fd_, &a) == 0 && ::fstat(other.fd_, &b) == 0 && SameFile(a, b);
}

std::optional<JobFolder> JobFolder::Make(const std::string& path, mode_t mode, std::string* error) {
  const std::string p = ExcludeTrailingSlash(path);
  if (::mkdir(p.c_str(), mode) != 0 && errno != EEXIST) {
    Fail(error, "Cannot create folder", p, errno);
    return std::nullopt;
  }
  // Made now or found: either way it is taken only as a real folder of ours.
  return OpenOwn(p, error);
}

JobFolder::~JobFolder() {
  if (fd_ >= 0) ::close(fd_);
}

JobFolder::JobFolder(JobFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

JobFolder& JobFolder::operator=(JobFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

bool JobFolder::Has(const std::string& name) const {
  struct stat st {};
  return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

int JobFolder::CreateFile(const std::string& name, mode_t mode, std::string* error) const {
  if (!PlainName(name, path_, error)) return -1;
  const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) Fail(error, "Cannot create", path_ + name, errno);
  return fd;
}

bool JobFolder::WriteNewFile(const std::string& name, std::string_view data, mode_t mode, std::string* error) const {
  Fd out(CreateFile(name, mode, error));
  if (!out.ok()) return false;
  if (!WriteAll(out.get(), data)) return Fail(error, "Cannot write", path_ + name, errno);
  if (::close(out.Release()) != 0) return Fail(error, "Cannot write", path_ + name, errno);
  return true;
}

bool JobFolder::CopyFileIn(const std::string& source, const std::string& name, mode_t mode,
                           std::string* error) const {
  Fd in(OpenRegularFile(source, error, /*noFollow=*/true));
  if (!in.ok()) return false;
  Fd out(CreateFile(name, mode, error));
  if (!out.ok()) return false;
  ::fchmod(out.get(), mode);
  int err = 0;
  bool readFailed = false;
  bool ok = CopyContent(in.get(), out.get(), &err, &readFailed);
  if (!ok) Fail(error, readFailed ? "Cannot read" : "Cannot write", readFailed ? source : path_ + name, err);
  if (::close(out.Release()) != 0 && ok) ok = Fail(error, "Cannot write", path_ + name, errno);
  if (!ok) ::unlinkat(fd_, name.c_str(), 0);
  return ok;
}

bool JobFolder::CopyTreeIn(const std::string& source, const std::string& name, std::string* error) const {
  const std::string src = ExcludeTrailingSlash(source);
  Fd srcFd(::open(src.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!srcFd.ok()) return Fail(error, "Cannot open folder", src, errno);
  auto dst = MakeFolder(name, 0700, error);
  if (!dst) return false;
  if (!CopyTreeAt(srcFd.get(), dst->Descriptor(), IncludeTrailingSlash(src), 0, error)) {
    Remove(name);
    return false;
  }
  struct stat st {};
  if (::fstat(srcFd.get(), &st) == 0) ::fchmod(dst->Descriptor(), st.st_mode & 0777);
  return true;
}

std::optional<JobFolder> JobFolder::MakeFolder(const std::string& name, mode_t mode, std::string* error) const {
  if (!PlainName(name, path_, error)) return std::nullopt;
  if (::mkdirat(fd_, name.c_str(), mode) != 0) {
    Fail(error, "Cannot create folder", path_ + name, errno);
    return std::nullopt;
  }
  Fd sub(::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!sub.ok()) {
    Fail(error, "Cannot open folder", path_ + name, errno);
    return std::nullopt;
  }
  if (!OwnedByUs(sub.get(), path_ + name, error)) return std::nullopt;
  return JobFolder(sub.Release(), path_ + name + "/");
}

std::optional<JobFolder> JobFolder::MakeFolders(std::string_view relative, mode_t mode, std::string* error) const {
  std::vector<std::string_view> parts;
  if (relative.find_first_not_of('/') == std::string_view::npos) return OpenFolder("", error);
  if (!PlainComponents(relative, parts)) {
    Fail(error, "Not a plain name in", path_ + std::string(relative), EINVAL);
    return std::nullopt;
  }
  Fd at;
  std::string path = path_;
  for (std::string_view p : parts) {
    const std::string part(p);
    path += part + "/";
    const int dir = at.ok() ? at.get() : fd_;
    if (::mkdirat(dir, part.c_str(), mode) != 0 && errno != EEXIST) {
      Fail(error, "Cannot create folder", path, errno);
      return std::nullopt;
    }
    const int next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      Fail(error, "Cannot open folder", path, errno);
      return std::nullopt;
    }
    at.Reset(next);
  }
  return JobFolder(at.Release(), path);
}

std::optional<JobFolder> JobFolder::MakeOwnFolder(const std::string& name, mode_t mode, std::string* error) const {
  if (!PlainName(name, path_, error)) return std::nullopt;
  if (::mkdirat(fd_, name.c_str(), mode) != 0 && errno != EEXIST) {
    Fail(error, "Cannot create folder", path_ + name, errno);
    return std::nullopt;
  }
  Fd sub(::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!sub.ok()) {
    const int err = errno;
    if (error) *error = err == ELOOP || err == ENOTDIR ? "\"" + path_ + name + "\" is a link or a file, not a folder of the job's own"
                                                       : "Cannot open folder \"" + path_ + name + "\": " + std::strerror(err);
    return std::nullopt;
  }
  if (!OwnedByUs(sub.get(), path_ + name, error)) return std::nullopt;
  return JobFolder(sub.Release(), path_ + name + "/");
}

bool JobFolder::MoveIn(const std::string& source, const std::string& name, std::string* error) const {
  if (!PlainName(name, path_, error)) return false;
  if (::renameat2(AT_FDCWD, source.c_str(), fd_, name.c_str(), RENAME_NOREPLACE) == 0) return true;
  const int err = errno;
  Fail(error, "Cannot move " + source + " to", path_ + name, err);
  errno = err;
  return false;
}

bool JobFolder::Move(const JobFolder& from, const std::string& fromName, const JobFolder& to,
                     const std::string& toName, std::string* error) {
  if (!PlainName(fromName, from.path_, error) || !PlainName(toName, to.path_, error)) return false;
  if (::renameat2(from.fd_, fromName.c_str(), to.fd_, toName.c_str(), RENAME_NOREPLACE) == 0) return true;
  const int err = errno;
  Fail(error, "Cannot place", to.path_ + toName, err);
  errno = err;  // callers tell a taken name (EEXIST) from a failure
  return false;
}

bool JobFolder::Remove(const std::string& name, std::string* error) const {
  if (!PlainName(name, path_, error)) return false;
  struct stat st {};
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? true : Fail(error, "Cannot read", path_ + name, errno);
  if (S_ISDIR(st.st_mode)) {
    Fd sub(::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.ok()) {
      if (!DeleteContentsAt(sub.get(), path_ + name + "/", 0, error)) return false;
      if (::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return Fail(error, "Cannot remove", path_ + name, errno);
      return true;
    }
  }
  if (::unlinkat(fd_, name.c_str(), 0) != 0 && errno != ENOENT) return Fail(error, "Cannot remove", path_ + name, errno);
  return true;
}

bool JobFolder::Clear(std::string* error) const { return DeleteContentsAt(fd_, path_, 0, error); }

bool JobFolder::Sync() const { return ::fsync(fd_) == 0; }

}  // namespace platform::fs

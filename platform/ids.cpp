/*
 * Builds random identifiers and creates files and folders under names not yet taken. RandomBytes
 * feeds NewGuid and RandomText, and UniqueName puts a GUID between folder and extension. Temporary
 * files and folders get their random part from mkostemps and mkdtemp instead, and TempDir ties
 * such a folder's life to an object.
 */
#include "platform/ids.h"

#include "platform/fs.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace platform::ids {
namespace {

[[noreturn]] void Throw(const std::string& what, const std::string& path, int err) {
  throw std::runtime_error(what + " \"" + path + "\": " + std::strerror(err));
}

std::string FolderOrTemp(std::string_view folder) {
  return folder.empty() ? TempFolder() : fs::IncludeTrailingSlash(folder);
}

}  // namespace

void RandomBytes(void* buf, size_t size) {
  auto* p = static_cast<unsigned char*>(buf);
  while (size > 0) {
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on until size reaches 0.
    ssize_t n = ::getrandom(p, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("No random bytes available: ") + std::strerror(errno));
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
}

std::string NewGuid() {
  uint8_t b[16];
  RandomBytes(b, sizeof b);
  // The high four bits become 4: 0xB7 turns into 0x47, so the third group starts with "4".
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += kHex[b[i] >> 4];
    s += kHex[b[i] & 0x0F];
  }
  return s;
}

std::string UniqueName(std::string_view folder, std::string_view ext, bool hidden) {
  std::string name(folder);
  if (hidden) name += '.';
  name += NewGuid();
  name += ext;
  return name;
}

std::string RandomText(size_t length, std::string_view alphabet) {
  if (alphabet.empty() || alphabet.size() > 256)
    throw std::invalid_argument("RandomText: alphabet of 1 to 256 characters");
  // Bytes at or above the last whole multiple of the alphabet's size are
  // drawn again, so every character is as likely as any other.
  const size_t limit = 256 - 256 % alphabet.size();
  std::string s;
  s.reserve(length);
  unsigned char buf[64];
  while (s.size() < length) {
    RandomBytes(buf, sizeof buf);
    for (unsigned char c : buf) {
      if (c >= limit) continue;
      s += alphabet[c % alphabet.size()];
      if (s.size() == length) break;
    }
  }
  return s;
}

int CreateUniqueFile(int dirFd, const std::function<std::string()>& makeName, mode_t mode, std::string* name) {
  int fd = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = makeName();
    fd = ::openat(dirFd, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // Only a taken name is worth another try; after 100 of them errno is still EEXIST.
    if (fd >= 0 || errno != EEXIST) break;
  }
  return fd;
}

std::string TempFolder() {
  const char* env = std::getenv("TMPDIR");
  // A relative TMPDIR is ignored, as its meaning would change with the working directory.
  if (env && *env == '/' && fs::DirectoryExists(env)) return fs::IncludeTrailingSlash(env);
  return "/tmp/";
}

std::string MakeTempFile(std::string_view folder, std::string_view prefix,
                         std::string_view suffix) {
  std::string templ = FolderOrTemp(folder) + std::string(prefix) + "XXXXXX" + std::string(suffix);
  // The six X's must stand right before the suffix, whose length is passed; they are replaced
  // inside templ, which then holds the real name.
  int fd = ::mkostemps(templ.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) Throw("Cannot create a temporary file in", FolderOrTemp(folder), errno);
  ::close(fd);
  return templ;
}

std::string MakeTempDir(std::string_view folder, std::string_view prefix) {
  std::string templ = FolderOrTemp(folder) + std::string(prefix) + "XXXXXX";
  if (!::mkdtemp(templ.data())) Throw("Cannot create a temporary folder in", FolderOrTemp(folder), errno);
  // mkdtemp needs the X's at the very end, so the "/" is added only afterwards.
  return templ + "/";
}

TempDir::TempDir(std::string_view prefix, std::string_view folder)
    : path_(MakeTempDir(folder, prefix)) {}

TempDir::~TempDir() {
  if (!path_.empty()) fs::DeleteTree(path_);
}

// An empty path_ means the object owns no folder; without the clear, both objects might delete the
// same tree.
TempDir::TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  // Assigning an object to itself would otherwise delete the folder it still holds.
  if (this != &other) {
    if (!path_.empty()) fs::DeleteTree(path_);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

}  // namespace platform::ids

// Calls of product code that reach the file system by path, run a command
// or call by name or number, in spellings a reading of names misses, one per
// build of this file (TESSA_PLANT_<form>): the symbol check over the compiled
// object must name each one, whatever the build type made of it.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <glob.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>
#include <wordexp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace planted {

#if defined(TESSA_PLANT_member)
// A path kept in a member.
struct Keeper {
  std::string kept;
  bool Drop() const { return ::unlink(kept.c_str()) == 0; }
};
bool Plant(const std::string& path) { return Keeper{path}.Drop(); }
#elif defined(TESSA_PLANT_global)
// A path kept in a global.
std::string target;
bool Plant(const std::string& path) {
  target = path;
  return ::rename(target.c_str(), (target + ".old").c_str()) == 0;
}
#elif defined(TESSA_PLANT_parameter)
// A helper's parameter of no telling name.
bool Helper(const char* p) { return std::remove(p) == 0; }
bool Plant(const std::string& path) { return Helper(path.c_str()); }
#elif defined(TESSA_PLANT_ifstream)
bool Plant(const std::string& path) { return std::ifstream(path, std::ios::binary).good(); }
#elif defined(TESSA_PLANT_ofstream)
// A stream that writes, in a file that may only read.
bool Plant(const std::string& path) { return bool(std::ofstream(path) << "planted"); }
#elif defined(TESSA_PLANT_fstream_out)
bool Plant(const std::string& path) {
  std::fstream file(path, std::ios::out | std::ios::binary);
  return bool(file << "planted");
}
#elif defined(TESSA_PLANT_filebuf_out)
// The buffer beneath the streams, opened to append.
bool Plant(const std::string& path) {
  std::filebuf file;
  return file.open(path, std::ios::out | std::ios::app) != nullptr;
}
#elif defined(TESSA_PLANT_ifstream_mode)
// A reading stream whose mode its caller chooses: it may be told to write.
bool Plant(const std::string& path, std::ios::openmode mode) { return std::ifstream(path, mode).good(); }
#elif defined(TESSA_PLANT_syscall)
bool Plant(const std::string& path) { return ::syscall(SYS_unlinkat, AT_FDCWD, path.c_str(), 0) == 0; }
#elif defined(TESSA_PLANT_system)
bool Plant(const std::string& path) { return std::system(("rm -f " + path).c_str()) == 0; }
#elif defined(TESSA_PLANT_chmod)
bool Plant(const std::string& path) { return ::chmod(path.c_str(), 0644) == 0; }
#elif defined(TESSA_PLANT_chown)
bool Plant(const std::string& path) { return ::chown(path.c_str(), 0, 0) == 0; }
#elif defined(TESSA_PLANT_truncate)
bool Plant(const std::string& path) { return ::truncate(path.c_str(), 0) == 0; }
#elif defined(TESSA_PLANT_mkstemp)
bool Plant(const std::string& path) {
  std::string name = path + "XXXXXX";
  const int fd = ::mkstemp(name.data());
  return fd >= 0 && ::close(fd) == 0;
}
#elif defined(TESSA_PLANT_mkdtemp)
bool Plant(const std::string& path) {
  std::string name = path + "XXXXXX";
  return ::mkdtemp(name.data()) != nullptr;
}
#elif defined(TESSA_PLANT_alias)
// The C library's call through a namespace alias.
namespace c = std;
bool Plant(const std::string& path) {
  std::FILE* f = c::fopen(path.c_str(), "w");
  return f && std::fclose(f) == 0;
}
#elif defined(TESSA_PLANT_filesystem)
namespace files = std::filesystem;
bool Plant(const std::string& path) {
  std::error_code ec;
  return files::remove(files::path(path), ec);
}
#elif defined(TESSA_PLANT_stat)
bool Plant(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}
#elif defined(TESSA_PLANT_largefile)
// The large-file name of the same call.
bool Plant(const std::string& path) {
  struct stat64 st {};
  return ::stat64(path.c_str(), &st) == 0;
}
#elif defined(TESSA_PLANT_lstat)
bool Plant(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}
#elif defined(TESSA_PLANT_access)
bool Plant(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }
#elif defined(TESSA_PLANT_readlink)
// Built once as it stands and once optimised and fortified, where the C
// library's headers make it __readlink_chk.
bool Plant(const std::string& path) {
  char target[256];
  return ::readlink(path.c_str(), target, sizeof target) > 0;
}
#elif defined(TESSA_PLANT_nftw)
int Visit(const char*, const struct stat*, int, struct FTW*) { return 0; }
bool Plant(const std::string& path) { return ::nftw(path.c_str(), Visit, 8, FTW_PHYS) == 0; }
#elif defined(TESSA_PLANT_scandir)
bool Plant(const std::string& path) {
  struct dirent** names = nullptr;
  const int n = ::scandir(path.c_str(), &names, nullptr, nullptr);
  for (int i = 0; i < n; ++i) std::free(names[i]);
  std::free(names);
  return n >= 0;
}
#elif defined(TESSA_PLANT_glob)
bool Plant(const std::string& path) {
  glob_t found {};
  const bool any = ::glob((path + "/*").c_str(), 0, nullptr, &found) == 0;
  ::globfree(&found);
  return any;
}
#elif defined(TESSA_PLANT_wordexp)
// A shell for every command substitution in the words.
bool Plant(const std::string& path) {
  wordexp_t words {};
  const bool ok = ::wordexp(path.c_str(), &words, 0) == 0;
  ::wordfree(&words);
  return ok;
}
#elif defined(TESSA_PLANT_execveat)
bool Plant(const std::string& path) {
  char* const argv[] = {nullptr};
  return ::execveat(AT_FDCWD, path.c_str(), argv, argv, 0) == 0;
}
#elif defined(TESSA_PLANT_bind)
// A local socket's address is a path: bind makes a file of that name.
bool Plant(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}
#elif defined(TESSA_PLANT_dlsym)
// Any call of any library, found by its name.
bool Plant(const std::string& path) {
  using Remover = int (*)(const char*);
  const auto remover = reinterpret_cast<Remover>(::dlsym(RTLD_DEFAULT, "unlink"));
  return remover && remover(path.c_str()) == 0;
}
#elif defined(TESSA_PLANT_inline_syscall)
// A system call by number without any call of the C library.
bool Plant(const std::string& path) {
  long result;
  const char* name = path.c_str();
  asm volatile("syscall"
               : "=a"(result)
               : "0"(long(SYS_unlink)), "D"(name)
               : "rcx", "r11", "memory");
  return result == 0;
}
#else
#error "one TESSA_PLANT_<form> is defined"
#endif

}  // namespace planted

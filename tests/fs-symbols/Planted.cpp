// Calls of product code that reach the file system by path in spellings a
// reading of names misses, one per build of this file (TESSA_PLANT_<form>):
// the symbol check over the compiled object must name each one.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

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
bool Plant(const std::string& path) { return std::ifstream(path).good(); }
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
#else
#error "one TESSA_PLANT_<form> is defined"
#endif

}  // namespace planted

/*
 * Carries out a save in stages: the constructor makes the temporary file beside the target, the
 * caller fills it, and Commit moves it into place. Until Commit reaches its end the destructor
 * deletes the temporary file, so an error raised on the way cleans up too.
 */
#include "pdf/raster/AtomicSave_unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "pdf/raster/ColorConversion_unit.h"
#include "platform/fs.h"
#include "platform/ids.h"

namespace pdfraster {

TAtomicSaveFile::TAtomicSaveFile(std::string targetName) : targetName_(std::move(targetName)) {
  std::string folder = platform::fs::ExtractFilePath(targetName_);
  // A bare name has no folder part; the current folder keeps both files on one file system, which
  // rename needs.
  if (folder.empty()) folder = "./";
  try {
    tempName_ = platform::ids::MakeTempFile(folder, "." + platform::fs::ExtractFileName(targetName_) + ".", ".tmp");
  } catch (const std::exception& e) {
    RaiseRasterError("SaveToFile", std::string(e.what()) + ": " + targetName_);
  }
}

TAtomicSaveFile::~TAtomicSaveFile() {
  if (!committed_ && !tempName_.empty()) ::unlink(tempName_.c_str());
}

void TAtomicSaveFile::Commit() {
  struct stat st {};
  mode_t mode = ::stat(targetName_.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  ::chmod(tempName_.c_str(), mode);
  // The data reaches the disk before the name does, so a crash never leaves
  // an empty file in place of the one that was there.
  const int fd = ::open(tempName_.c_str(), O_RDONLY | O_CLOEXEC);
  // errno is taken before close can overwrite it.
  const int err = fd < 0 || ::fsync(fd) != 0 ? errno : 0;
  if (fd >= 0) ::close(fd);
  if (err != 0) RaiseRasterError("SaveToFile", std::string(std::strerror(err)) + ": " + targetName_);
  if (std::rename(tempName_.c_str(), targetName_.c_str()) != 0)
    RaiseRasterError("SaveToFile", std::string(std::strerror(errno)) + ": " + targetName_);
  committed_ = true;
}

}  // namespace pdfraster

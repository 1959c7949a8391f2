#pragma once
// Unique identifiers, names of work files, and temporary files and folders.
//
// Temporary files are created with mkstemp (0600) and folders with mkdtemp
// (0700): the name is chosen and the object created in one step, so nobody
// can plant a file or link under a predicted name.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace platform::ids {

// Fills buf with bytes from the kernel's random source. Throws
// std::runtime_error when none are available.
void RandomBytes(void* buf, size_t size);

// A random (version 4) GUID as 36 upper-case characters without braces:
// "3F2504E0-4F89-41D3-9A0C-0305E82C3301".
std::string NewGuid();

// The name of a new work file or folder: folder + NewGuid() + ext
// ("/work/3F2504E0-4F89-41D3-9A0C-0305E82C3301.pdf"); with hidden, "." comes
// before the GUID. folder is taken as it stands (callers that hold a folder
// path without its "/" add it), and an ext of "/" names a folder.
std::string UniqueName(std::string_view folder, std::string_view ext = {}, bool hidden = false);

// length characters drawn evenly from alphabet (1 to 256 characters, else
// std::invalid_argument), from the kernel's random source.
std::string RandomText(size_t length, std::string_view alphabet);

// Creates a new file, write-only and close-on-exec, with openat under
// O_CREAT | O_EXCL | O_NOFOLLOW: never an existing name, never through a
// link. The name comes from makeName (relative to dirFd; AT_FDCWD for a
// path), and a name that is taken is asked for anew, up to 100 times.
// Returns the descriptor and the name in *name, or -1 with errno set and the
// last name tried in *name.
int CreateUniqueFile(int dirFd, const std::function<std::string()>& makeName, mode_t mode, std::string* name);

// The system's temporary folder with a trailing "/": $TMPDIR when it names a
// folder, else "/tmp/".
std::string TempFolder();

// Creates a new empty file (0600) in folder named prefix + random + suffix and
// returns its path. Throws std::runtime_error with the system's reason.
std::string MakeTempFile(std::string_view folder, std::string_view prefix,
                         std::string_view suffix = {});
// Creates a new folder (0700) in folder named prefix + random and returns its
// path with a trailing "/". Throws std::runtime_error with the system's reason.
std::string MakeTempDir(std::string_view folder, std::string_view prefix);

// A private temporary folder that is removed with its whole tree (never
// following links) when the object goes away. Move-only.
class TempDir {
public:
  // In TempFolder() unless folder is given.
  explicit TempDir(std::string_view prefix = "tessa", std::string_view folder = {});
  ~TempDir();
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder with a trailing "/".
  const std::string& path() const { return path_; }
  // path() + name.
  std::string operator/(std::string_view name) const { return path_ + std::string(name); }

private:
  std::string path_;
};

}  // namespace platform::ids

#pragma once
// Files, folders and path texts.
//
// Paths use "/" and a folder path ends with "/" wherever the code keeps one in
// a variable; program names carry no ".exe". Tree copies and deletes never
// follow a symbolic link, and a file that others read is replaced atomically
// (temporary file in the same folder, fsync, rename), so a failure never
// leaves a truncated file in place of the original.
//
// Operations report failure by their result; the optional `error` receives a
// message naming the path and the system's reason.
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::fs {

// ---- path texts -------------------------------------------------------------
// "a/b" -> "a/b/"; an empty text stays empty.
std::string IncludeTrailingSlash(std::string_view path);
// "a/b/" -> "a/b"; "/" stays "/".
std::string ExcludeTrailingSlash(std::string_view path);
// The folder part with its trailing "/" ("a/b.txt" -> "a/"), empty without one.
std::string ExtractFilePath(std::string_view path);
// The part after the last "/".
std::string ExtractFileName(std::string_view path);
// The extension with its dot (".pdf"), empty when the name has none.
std::string ExtractFileExt(std::string_view path);
// Replaces (or adds, or with an empty ext removes) the extension.
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// A program's name or path as the system knows it: a trailing ".exe" (any
// letter case) is dropped ("modules/vrimg.exe" -> "modules/vrimg").
std::string ProgramName(std::string_view nameOrPath);

// ---- queries ----------------------------------------------------------------
// A regular file (following links, as a user of the path would).
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates the folder with every missing parent. True when it exists afterwards.
bool ForceDirectories(const std::string& path, mode_t mode = 0755, std::string* error = nullptr);

// ---- whole files --------------------------------------------------------------
// Reads a whole file of at most maxSize bytes; a larger file is an error, not
// a partial read.
std::optional<std::string> ReadFile(const std::string& path, size_t maxSize,
                                    std::string* error = nullptr);

struct WriteOptions {
  // Mode of a file that does not exist yet (before the umask).
  mode_t newFileMode = 0644;
  // The file holds a secret: it is 0600 afterwards, also when it existed with
  // another mode.
  bool secret = false;
};

// Creates or truncates the file and writes data. Never writes through a
// symbolic link. For work files nobody else reads while they are written.
bool WriteFile(const std::string& path, std::string_view data, const WriteOptions& options = {},
               std::string* error = nullptr);
// Replaces the file atomically: a temporary file in the same folder, fsync,
// rename. An existing file keeps its mode unless options.secret. A symbolic
// link at path is replaced, never written through.
bool WriteFileAtomic(const std::string& path, std::string_view data,
                     const WriteOptions& options = {}, std::string* error = nullptr);

// ---- copy and delete ------------------------------------------------------------
// Copies one file's content and mode; an existing destination is replaced
// atomically. The destination is never written through a symbolic link.
bool CopyFile(const std::string& source, const std::string& dest, std::string* error = nullptr);
// Copies a folder tree into dest (created when missing). Symbolic links are
// recreated as links, never followed; other special files are skipped.
bool CopyTree(const std::string& source, const std::string& dest, std::string* error = nullptr);
// Removes a file, a link or a folder tree. A link is removed, never followed.
// A missing path is success.
bool DeleteTree(const std::string& path, std::string* error = nullptr);

}  // namespace platform::fs

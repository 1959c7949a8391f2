#pragma once
// The machine-wide and per-user settings hives.
//
// Each hive is one plain UTF-8 text file, "hive.reg", in its folder:
//   HKLM  /etc/tessaline/registry/
//   HKCU  $XDG_CONFIG_HOME/tessaline/registry/ ($XDG_CONFIG_HOME defaults to
//         ~/.config)
// TESSALINE_REGISTRY=<dir> moves them to <dir>/HKLM and <dir>/HKCU. The
// variable is read on every call.
//
// File form (one key per bracketed line, its values below it):
//   [SOFTWARE\Varnel\Tessaline]
//   "Path"="/opt/tessaline/"
//   "Threads"=dword:00000004
// Inside quotes "\\", "\"", "\n", "\r" and "\t" are escapes. Lines that do not
// parse are ignored, so a damaged file loses only its damaged lines; a file
// that cannot be read at all (or exceeds 16 MiB) makes writes fail rather
// than replace it.
//
// Key paths use "\" or "/" between names ("SOFTWARE\\Varnel\\Tessaline");
// leading, trailing and doubled separators are ignored. Key and value names
// compare ignoring letter case and keep the spelling they were created with.
// Every call loads the file; every change writes it atomically while holding
// an exclusive lock on "hive.lock" in the same folder, so that processes
// changing one hive at once do not lose each other's changes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

enum class Hive { LocalMachine, CurrentUser };

// The folder of the hive with a trailing "/".
std::string HiveFolder(Hive hive);

class TRegistry {
public:
  explicit TRegistry(Hive hive);
  // A hive kept in the given folder (tests, tools).
  explicit TRegistry(std::string folder);

  bool KeyExists(std::string_view key) const;
  bool ValueExists(std::string_view key, std::string_view name) const;
  // nullopt when the key or value is missing or the value has the other type.
  std::optional<std::string> ReadString(std::string_view key, std::string_view name) const;
  std::optional<int32_t> ReadInteger(std::string_view key, std::string_view name) const;
  // Direct subkeys and value names, in file order.
  // Seams for tests: they read back how a hive is laid out.
  std::vector<std::string> GetKeyNames(std::string_view key) const;
  std::vector<std::string> GetValueNames(std::string_view key) const;

  // Writes create the key and its parents. They return false when the hive
  // cannot be read or written (error receives the reason) or the key path is
  // empty. The empty value name is the key's default value.
  // A seam for tests: they lay out a hive as their installation has it.
  bool CreateKey(std::string_view key, std::string* error = nullptr);
  bool WriteString(std::string_view key, std::string_view name, std::string_view value,
                   std::string* error = nullptr);
  bool WriteInteger(std::string_view key, std::string_view name, int32_t value,
                    std::string* error = nullptr);
  // Deleting what does not exist succeeds.
  // A seam for tests: they take values out of the hive they laid out.
  bool DeleteValue(std::string_view key, std::string_view name, std::string* error = nullptr);
  // Removes the key with all its subkeys and values.
  bool DeleteKey(std::string_view key, std::string* error = nullptr);

private:
  std::string folder_;
  bool machine_ = false;
};

}  // namespace platform::registry

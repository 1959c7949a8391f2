#pragma once
// Secrets kept in settings files: AES-256-GCM under a per-installation key
// file. A protected value is the marker followed by Base64 of nonce,
// ciphertext and tag; the name it is stored under is bound in as associated
// data, so a value copied to another key does not decrypt.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace config {

inline constexpr std::string_view kProtectedValueMarker = "$TPROT1$";

class DataProtectionError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The key file lives beside the settings file it serves; it is 0600 and has
// the settings file's owner. GetOrCreate makes a new random key when none
// exists yet (two processes racing both end up with the same key).
class ProtectionKey {
public:
  // Throws DataProtectionError when the key cannot be read or made, or when the
  // file is not a plain file of the expected owner readable by its owner only.
  static ProtectionKey Load(const std::string& keyFile, const std::string& ownerFile);
  static ProtectionKey GetOrCreate(const std::string& keyFile, const std::string& ownerFile);

  std::string Protect(std::string_view plain, std::string_view name) const;
  // The plain text, or nullopt when the value is not ours to decrypt (damaged,
  // another key, another name).
  std::optional<std::string> Unprotect(std::string_view stored, std::string_view name) const;

private:
  explicit ProtectionKey(std::string key) : key_(std::move(key)) {}
  std::string key_;
};

bool IsProtectedValue(std::string_view stored);

}  // namespace config

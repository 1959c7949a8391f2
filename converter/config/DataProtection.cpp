/*
 * Encrypts and decrypts single settings values with a 32-byte key kept in its own file.
 * ReadKeyFile is the one way a stored key comes in, both for Load, which needs the file to exist,
 * and for GetOrCreate, which makes it when absent. Protect and Unprotect share one byte layout,
 * nonce then ciphertext then tag, and feed the cipher in the same order, or the tags would not
 * agree.
 */
#include "converter/config/DataProtection.h"

#include "platform/fs.h"
#include "platform/ids.h"
#include "platform/text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <nettle/gcm.h>

#include <cerrno>
#include <cstring>

namespace config {

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = GCM_IV_SIZE;  // 12
constexpr size_t kTagSize = GCM_DIGEST_SIZE;

uid_t ExpectedOwner(const std::string& ownerFile) {
  struct stat st{};
  // lstat looks at the path itself, so a symbolic link or a missing file falls through to the
  // effective user.
  if (!ownerFile.empty() && lstat(ownerFile.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_uid;
  return geteuid();
}

std::optional<std::string> ReadKeyFile(const std::string& keyFile, uid_t owner) {
  std::string reason;
  const int fd = platform::fs::OpenRegularFile(keyFile, &reason, /*noFollow=*/true);
  if (fd < 0) {
    // Only absence gives nullopt. Other failures throw, so GetOrCreate does not go on to make a
    // new key when it could not open the present one.
    if (errno == ENOENT) return std::nullopt;
    throw DataProtectionError("Unable to open the key file " + keyFile + ": " + reason);
  }
  struct stat st{};
  // One byte more than a key, so a longer file reads as 33 bytes and fails the size check instead
  // of passing as its first 32.
  std::string key(kKeySize + 1, '\0');
  ssize_t got = -1;
  if (fstat(fd, &st) == 0) got = read(fd, key.data(), key.size());
  close(fd);
  if (got < 0) throw DataProtectionError("Unable to read the key file " + keyFile);
  // Checked on the open descriptor, hence on the file the bytes came from. Mode 0640 gives 0640 &
  // 077 = 040 and is refused; 0600 gives 0.
  if (!S_ISREG(st.st_mode) || st.st_uid != owner || (st.st_mode & 077) != 0)
    throw DataProtectionError("Invalid key file " + keyFile + ": it must be a plain file of the settings' owner, mode 0600");
  if (size_t(got) != kKeySize) throw DataProtectionError("Invalid key file " + keyFile + ": wrong size");
  key.resize(kKeySize);
  return key;
}

}  // namespace

bool IsProtectedValue(std::string_view stored) { return stored.starts_with(kProtectedValueMarker); }

ProtectionKey ProtectionKey::Load(const std::string& keyFile, const std::string& ownerFile) {
  auto key = ReadKeyFile(keyFile, ExpectedOwner(ownerFile));
  if (!key) throw DataProtectionError("The key file " + keyFile + " does not exist");
  return ProtectionKey(std::move(*key));
}

ProtectionKey ProtectionKey::GetOrCreate(const std::string& keyFile, const std::string& ownerFile) {
  const uid_t owner = ExpectedOwner(ownerFile);
  if (auto key = ReadKeyFile(keyFile, owner)) return ProtectionKey(std::move(*key));
  // Written completely under a private name, then moved into place without
  // replacing: that fails when another process got there first, and nobody
  // ever reads a half-written key.
  std::string key(kKeySize, '\0');
  platform::ids::RandomBytes(key.data(), key.size());
  platform::fs::WriteOptions options;
  options.newFileMode = 0600;
  options.secret = true;
  platform::fs::AtomicFile file(keyFile, options);
  std::string error;
  if (!file.Open(&error)) throw DataProtectionError(error);
  bool ok = file.Write(key);
  // The owner is set before the commit, because ReadKeyFile refuses a key file of another owner.
  // gid_t(-1) leaves the group alone.
  if (ok && owner != geteuid()) ok = fchown(file.Descriptor(), owner, gid_t(-1)) == 0;
  bool existed = false;
  if (ok && file.CommitNoReplace(&existed)) return ProtectionKey(std::move(key));
  if (existed) {
    if (auto other = ReadKeyFile(keyFile, owner)) return ProtectionKey(std::move(*other));
  }
  throw DataProtectionError("Unable to create the key file " + keyFile);
}

std::string ProtectionKey::Protect(std::string_view plain, std::string_view name) const {
  // Five bytes of text give 12 + 5 + 16 = 33 bytes, since GCM does not pad, and 44 Base64
  // characters after the marker.
  std::string blob(kNonceSize + plain.size() + kTagSize, '\0');
  auto* out = reinterpret_cast<uint8_t*>(blob.data());
  // A fresh nonce for each call: GCM loses its protection when one repeats under the same key.
  platform::ids::RandomBytes(out, kNonceSize);
  gcm_aes256_ctx ctx;
  gcm_aes256_set_key(&ctx, reinterpret_cast<const uint8_t*>(key_.data()));
  gcm_aes256_set_iv(&ctx, kNonceSize, out);
  gcm_aes256_update(&ctx, name.size(), reinterpret_cast<const uint8_t*>(name.data()));
  gcm_aes256_encrypt(&ctx, plain.size(), out + kNonceSize, reinterpret_cast<const uint8_t*>(plain.data()));
  gcm_aes256_digest(&ctx, kTagSize, out + kNonceSize + plain.size());
  return std::string(kProtectedValueMarker) + platform::text::Base64Encode(blob);
}

std::optional<std::string> ProtectionKey::Unprotect(std::string_view stored, std::string_view name) const {
  if (!IsProtectedValue(stored)) return std::nullopt;
  const auto blob = platform::text::Base64Decode(stored.substr(kProtectedValueMarker.size()));
  // The smallest blob is 12 + 16 = 28 bytes, an empty text. The check also keeps the subtraction
  // below from wrapping around.
  if (!blob || blob->size() < kNonceSize + kTagSize) return std::nullopt;
  const auto* in = reinterpret_cast<const uint8_t*>(blob->data());
  const size_t length = blob->size() - kNonceSize - kTagSize;
  std::string plain(length, '\0');
  gcm_aes256_ctx ctx;
  gcm_aes256_set_key(&ctx, reinterpret_cast<const uint8_t*>(key_.data()));
  gcm_aes256_set_iv(&ctx, kNonceSize, in);
  gcm_aes256_update(&ctx, name.size(), reinterpret_cast<const uint8_t*>(name.data()));
  gcm_aes256_decrypt(&ctx, length, reinterpret_cast<uint8_t*>(plain.data()), in + kNonceSize);
  uint8_t tag[kTagSize];
  gcm_aes256_digest(&ctx, kTagSize, tag);
  // Constant-time comparison of the tag.
  uint8_t diff = 0;
  for (size_t i = 0; i < kTagSize; ++i) diff |= uint8_t(tag[i] ^ in[kNonceSize + length + i]);
  // The text is already decrypted here, but it is handed out only when the tag matches.
  if (diff != 0) return std::nullopt;
  return plain;
}

}  // namespace config

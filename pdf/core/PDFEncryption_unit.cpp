/*
 * Derives the keys of the PDF standard security handler, checks passwords against stored values,
 * and encrypts or decrypts strings and streams with RC4 or AES through nettle. A password check or
 * a set-up fills FileKey; ComputeObjectKey mixes it with an object's numbers, and InitCipher
 * stores the key that data calls use, except under AES-256, where they read FileKey directly. Up
 * to revision 4 the derivation rests on MD5 and RC4 and needs OwnerValue, Permissions and DocID in
 * place first. From revision 5 salted hashes check the password and unwrap a stored file key
 * instead.
 */
#include "pdf/core/PDFEncryption_unit.h"

#include <nettle/aes.h>
#include <nettle/arcfour.h>
#include <nettle/cbc.h>
#include <nettle/md5.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "pdf/base/BaseRoutines_unit.h"
#include "platform/ids.h"

namespace pdfcore {

namespace {

// Fills short passwords up to 32 bytes. ComputeUserValue also uses it as known text: encrypted
// directly in revision 2, hashed with DocID above that.
constexpr unsigned char kPadding[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

const uint8_t* U8(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }
uint8_t* U8(std::string& s) { return reinterpret_cast<uint8_t*>(s.data()); }

// Constant-time comparison of equal-length secrets.
bool SameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  uint8_t diff = 0;
  // OR gathers the differing bits of each pair, so the loop runs its full length wherever the
  // first difference lies.
  for (size_t i = 0; i < a.size(); ++i) diff |= uint8_t(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

// RC4 is its own inverse, so the same call encrypts and decrypts, and the output is as long as the
// input.
std::string RC4Crypt(std::string_view key, std::string_view data) {
  std::string out(data.size(), '\0');
  if (data.empty()) return out;
  arcfour_ctx ctx;
  arcfour_set_key(&ctx, std::clamp<size_t>(key.size(), ARCFOUR_MIN_KEY_SIZE, ARCFOUR_MAX_KEY_SIZE),
                  U8(key));
  arcfour_crypt(&ctx, data.size(), U8(out), U8(data));
  return out;
}

// Makes the key for one pass of the repeated RC4 steps of revision 3 and up. With i = 0 the key
// comes back unchanged, which the last pass in CheckOwnerPassword relies on.
std::string XorKey(std::string_view key, int i) {
  std::string k(key);
  for (char& c : k) c = char(uint8_t(c) ^ uint8_t(i));
  return k;
}

// Needs a vector of at least 16 bytes and a size that is a multiple of 16; it adds no padding. A
// key of 32 bytes selects AES-256, and any other length is read as a 16-byte AES-128 key, so
// callers check the length first.
void AESCBCEncrypt(std::string_view key, std::string_view iv, const uint8_t* src, size_t size,
                   uint8_t* dst) {
  uint8_t vector[16];
  // nettle advances the vector in place as it chains. The copy matters to EncryptDataTo, whose
  // vector lies in the output itself and must stay there for the reader.
  std::memcpy(vector, iv.data(), 16);
  // The whole-run forms keep the round keys in registers from block to
  // block; a cipher call per block loads them each time.
  if (key.size() == 32) {
    aes256_ctx ctx;
    aes256_set_encrypt_key(&ctx, U8(key));
    cbc_aes256_encrypt(&ctx, vector, size, dst, src);
  } else {
    aes128_ctx ctx;
    aes128_set_encrypt_key(&ctx, U8(key));
    cbc_aes128_encrypt(&ctx, vector, size, dst, src);
  }
}

// Whole blocks in, whole blocks out: padding and the leading vector are the caller's business, as
// in DecryptData.
std::string AESCBC(bool encrypt, std::string_view key, std::string_view iv, std::string_view data) {
  std::string out(data.size(), '\0');
  if (encrypt) {
    AESCBCEncrypt(key, iv, U8(data), data.size(), U8(out));
    return out;
  }
  uint8_t vector[16];
  std::memcpy(vector, iv.data(), 16);
  if (key.size() == 32) {
    aes256_ctx ctx;
    aes256_set_decrypt_key(&ctx, U8(key));
    cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes256_decrypt), 16, vector, data.size(),
                U8(out), U8(data));
  } else {
    aes128_ctx ctx;
    aes128_set_decrypt_key(&ctx, U8(key));
    cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes128_decrypt), 16, vector, data.size(),
                U8(out), U8(data));
  }
  return out;
}

// The cast to unsigned gives negative permissions a defined byte pattern: -4 becomes FC FF FF FF.
std::string LittleEndian32(int32_t v) {
  const auto u = uint32_t(v);
  return {char(u & 0xFF), char(u >> 8 & 0xFF), char(u >> 16 & 0xFF), char(u >> 24 & 0xFF)};
}

// Converts nothing: the bytes are taken as UTF-8 already and only cut to 127. If a two-byte
// character sits at offsets 126 and 127, the byte at 127 is a continuation, so n steps back to 126
// and the whole character goes.
std::string PasswordToUTF8(std::string_view password) {
  if (password.size() <= 127) return std::string(password);
  size_t n = 127;
  // Step back over continuation bytes so that no character is cut.
  while (n > 0 && (uint8_t(password[n]) & 0xC0) == 0x80) --n;
  return std::string(password.substr(0, n));
}

// The result is always 32 bytes: a 5-byte password gets the first 27 padding bytes, an empty one
// gets all 32, and a longer one is cut.
std::string PadPassword(std::string_view password) {
  std::string p(password.substr(0, 32));
  p.append(reinterpret_cast<const char*>(kPadding), 32 - p.size());
  return p;
}

std::string MD5Digest(std::string_view data) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, data.size(), U8(data));
  std::string d(MD5_DIGEST_SIZE, '\0');
  md5_digest(&ctx, d.size(), U8(d));
  return d;
}

// Turns the platform's std::runtime_error into the library's named error; other exceptions pass
// through.
void FillRandomBytes(void* buffer, size_t count) {
  try {
    platform::ids::RandomBytes(buffer, count);
  } catch (const std::runtime_error&) {
    pdfbase::RaiseNamedError("no secure random source", "RandomBytes");
  }
}

std::string RandomBytes(size_t count) {
  std::string out(count, '\0');
  FillRandomBytes(out.data(), count);
  return out;
}

// Waits for the hashes that BeginSetupEncryption started. If they threw, get() rethrows before any
// of the four values has changed.
void TPDFEncryption::FinishSetup() {
  if (!PendingValues.valid()) return;
  TPasswordValues values = PendingValues.get();
  OwnerValue = std::move(values.Owner);
  UserValue = std::move(values.User);
  OwnerKeyValue = std::move(values.OwnerKey);
  UserKeyValue = std::move(values.UserKey);
}

// Length of the MD5-derived keys: 5 bytes up to revision 2, otherwise KeyBits / 8 held between 5
// and 16, so 128 bits give 16.
int TPDFEncryption::KeyBytes() const {
  if (Revision <= 2) return 5;
  return std::clamp(KeyBits / 8, 5, 16);
}

// AES-256 uses the file key for every object. Otherwise the key is an MD5 over the file key, the
// low three bytes of the object number and the low two of the generation, cut to five bytes more
// than the file key but at most 16: a 5-byte file key gives 10, a 16-byte one stays at 16. The
// result reaches the cipher only through InitCipher.
void TPDFEncryption::ComputeObjectKey(int32_t objNum, int32_t genNum) {
  if (Method == cmAES256) {
    ObjectKey = FileKey;
    ObjectKeyLength = int(FileKey.size());
    return;
  }
  std::string input = FileKey;
  const auto n = uint32_t(objNum), g = uint32_t(genNum);
  input += {char(n & 0xFF), char(n >> 8 & 0xFF), char(n >> 16 & 0xFF), char(g & 0xFF),
            char(g >> 8 & 0xFF)};
  if (Method == cmAES128) input += "sAlT";
  ObjectKeyLength = std::min<int>(int(FileKey.size()) + 5, 16);
  ObjectKey = MD5Digest(input).substr(0, size_t(ObjectKeyLength));
}

void TPDFEncryption::InitCipher(std::string_view key) { cipherKey_.assign(key); }

// For AES, a 16-byte vector plus the padded data. Padding is added even to whole blocks: 20 bytes
// become 48, and 32 become 64. EncryptDataTo sizes its output by this, so the two must agree.
size_t EncryptedDataSize(uint8_t method, size_t size) {
  if (size == 0 || method == cmIdentity || method == cmRC4) return size;
  return 16 + (size / 16 + 1) * 16;
}

std::string TPDFEncryption::EncryptData(std::string_view data) {
  std::string out;
  EncryptDataTo(data, out);
  return out;
}

// Appends to out and leaves what it already holds. The data must not be a view into out, since the
// resize may move the buffer.
void TPDFEncryption::EncryptDataTo(std::string_view data, std::string& out) {
  if (data.empty() || Method == cmIdentity) {
    out.append(data);
    return;
  }
  const size_t start = out.size();
  if (Method == cmRC4) {
    out.resize(start + data.size());
    arcfour_ctx ctx;
    arcfour_set_key(&ctx, std::clamp<size_t>(cipherKey_.size(), ARCFOUR_MIN_KEY_SIZE, ARCFOUR_MAX_KEY_SIZE),
                    U8(cipherKey_));
    arcfour_crypt(&ctx, data.size(), U8(out) + start, U8(data));
    return;
  }
  const std::string& key = Method == cmAES256 ? FileKey : cipherKey_;
  if (key.size() != (Method == cmAES256 ? 32u : 16u))
    pdfbase::RaiseNamedError("wrong AES key length", "EncryptData");
  // The vector, the whole blocks and the padded last block go straight into
  // out: large streams are not copied on the way.
  const size_t whole = data.size() / 16 * 16;
  out.resize(start + EncryptedDataSize(Method, data.size()));
  uint8_t* p = U8(out) + start;
  FillRandomBytes(p, 16);
  const auto text = [](const uint8_t* bytes) { return std::string_view(reinterpret_cast<const char*>(bytes), 16); };
  AESCBCEncrypt(key, text(p), U8(data), whole, p + 16);
  // The last block (padded) chains on from the block before it.
  uint8_t last[16];
  const size_t rest = data.size() - whole;
  std::memcpy(last, data.data() + whole, rest);
  // Each padding byte holds the padding length: 4 left-over bytes are followed by twelve bytes of
  // 12, and no left-over gives a full block of 16s.
  std::memset(last + rest, int(16 - rest), 16 - rest);
  // The block at p + whole is the last one written so far; for data under 16 bytes it is the
  // random vector itself.
  AESCBCEncrypt(key, text(p + whole), last, 16, p + 16 + whole);
}

// Reverses EncryptDataTo: the first block is the vector, and the rest is decrypted and stripped of
// its padding. Malformed AES input raises an error.
std::string TPDFEncryption::DecryptData(std::string_view data) {
  if (data.empty() || Method == cmIdentity) return std::string(data);
  if (Method == cmRC4) return RC4Crypt(cipherKey_, data);
  const std::string key = Method == cmAES256 ? FileKey : cipherKey_;
  if (key.size() != (Method == cmAES256 ? 32u : 16u))
    pdfbase::RaiseNamedError("wrong AES key length", "DecryptData");
  if (data.size() < 16 || data.size() % 16 != 0)
    pdfbase::RaiseNamedError("AES data is not a whole number of blocks", "DecryptData");
  // A vector with no blocks after it stands for empty data; going on would call back() on an empty
  // string.
  if (data.size() == 16) return {};
  std::string plain = AESCBC(false, key, data.substr(0, 16), data.substr(16));
  const auto pad = uint8_t(plain.back());
  bool ok = pad >= 1 && pad <= 16 && pad <= plain.size();
  for (size_t i = 0; ok && i < pad; ++i) ok = uint8_t(plain[plain.size() - 1 - i]) == pad;
  if (!ok) pdfbase::RaiseNamedError("bad AES padding", "DecryptData");
  plain.resize(plain.size() - pad);
  return plain;
}

// OwnerValue and DocID must be set before this runs, which is why BeginSetupEncryption computes O
// first. Any change in the input order gives another key.
std::string TPDFEncryption::ComputeFileKey(std::string_view paddedPassword) const {
  std::string input(paddedPassword);
  input += OwnerValue.substr(0, 32);
  input += LittleEndian32(Permissions);
  input += DocID;
  if (Revision >= 4 && !EncryptMetadata) input += "\xFF\xFF\xFF\xFF";
  const size_t n = size_t(KeyBytes());
  std::string d = MD5Digest(input);
  // The extra rounds hash just the first n bytes of each digest, unlike ComputeOwnerKey, which
  // feeds back all 16.
  if (Revision >= 3)
    for (int i = 0; i < 50; ++i) d = MD5Digest(d.substr(0, n));
  return d.substr(0, n);
}

// From revision 3 the digest is encrypted 20 times, first with the key itself and then with its 19
// XorKey variants. Only 16 bytes carry meaning; the zeros fill the value to 32.
std::string TPDFEncryption::ComputeUserValue(std::string_view fileKey) const {
  const std::string_view pad(reinterpret_cast<const char*>(kPadding), 32);
  if (Revision <= 2) return RC4Crypt(fileKey, pad);
  std::string x = RC4Crypt(fileKey, MD5Digest(std::string(pad) + DocID));
  for (int i = 1; i <= 19; ++i) x = RC4Crypt(XorKey(fileKey, i), x);
  return x + std::string(16, '\0');
}

std::string TPDFEncryption::ComputeOwnerKey(std::string_view paddedOwnerPassword) const {
  std::string d = MD5Digest(paddedOwnerPassword);
  if (Revision >= 3)
    for (int i = 0; i < 50; ++i) d = MD5Digest(d);
  return d.substr(0, size_t(KeyBytes()));
}

// The salt is 8 bytes cut from U or O. The user's hashes pass no userData, while the owner's pass
// the 48-byte U, which ties O to it.
std::string TPDFEncryption::HashAES256(std::string_view password, std::string_view salt,
                                       std::string_view userData) const {
  uint8_t k[SHA512_DIGEST_SIZE];
  size_t kSize = SHA256_DIGEST_SIZE;
  sha256_ctx first;
  sha256_init(&first);
  sha256_update(&first, password.size(), U8(password));
  sha256_update(&first, salt.size(), U8(salt));
  sha256_update(&first, userData.size(), U8(userData));
  sha256_digest(&first, SHA256_DIGEST_SIZE, k);
  if (Revision < 6) return std::string(reinterpret_cast<const char*>(k), SHA256_DIGEST_SIZE);
  // Each round encrypts 64 copies of password, K and user data, then hashes
  // the result with the digest its first block picks. The two buffers hold
  // the largest round (a 64-byte K) and serve every round.
  const size_t largest = (password.size() + SHA512_DIGEST_SIZE + userData.size()) * 64;
  std::string repeated(largest, '\0'), encrypted(largest, '\0');
  uint8_t* const k1 = U8(repeated);
  uint8_t* const e = U8(encrypted);
  sha256_ctx sha256;
  sha384_ctx sha384;
  sha512_ctx sha512;
  aes128_ctx aes;
  for (int round = 0;; ++round) {
    // Sixty-four copies always make a multiple of 16 bytes, so CBC needs no padding. An empty
    // password with no user data and a 32-byte K gives 2048.
    const size_t unit = password.size() + kSize + userData.size(), size = unit * 64;
    // (An empty view may hold no pointer at all, which memcpy must not see.)
    if (!password.empty()) std::memcpy(k1, password.data(), password.size());
    std::memcpy(k1 + password.size(), k, kSize);
    if (!userData.empty()) std::memcpy(k1 + password.size() + kSize, userData.data(), userData.size());
    // Doubles the filled part each time, so six copies turn one unit into 64.
    for (size_t done = unit; done < size; done *= 2) std::memcpy(k1 + done, k1, std::min(done, size - done));
    uint8_t vector[16];
    // K is at least 32 bytes after every digest: the first 16 are the AES key, the next 16 the
    // vector.
    std::memcpy(vector, k + 16, 16);
    aes128_set_encrypt_key(&aes, k);
    cbc_aes128_encrypt(&aes, vector, size, e, k1);
    // The first 16 bytes as a big number modulo 3: 256 is 1 modulo 3, so the
    // sum of the bytes gives the same remainder.
    int sum = 0;
    for (int i = 0; i < 16; ++i) sum += e[i];
    switch (sum % 3) {
      case 0:
        sha256_init(&sha256);
        sha256_update(&sha256, size, e);
        sha256_digest(&sha256, SHA256_DIGEST_SIZE, k);
        kSize = SHA256_DIGEST_SIZE;
        break;
      case 1:
        sha384_init(&sha384);
        sha384_update(&sha384, size, e);
        sha384_digest(&sha384, SHA384_DIGEST_SIZE, k);
        kSize = SHA384_DIGEST_SIZE;
        break;
      default:
        sha512_init(&sha512);
        sha512_update(&sha512, size, e);
        sha512_digest(&sha512, SHA512_DIGEST_SIZE, k);
        kSize = SHA512_DIGEST_SIZE;
        break;
    }
    // At least 64 rounds run. After the 64th (round = 63) the loop ends if the last encrypted byte
    // is at most 32, and the limit grows by one each round, so it reaches 255 by round 286 and the
    // loop must end.
    if (round >= 63 && e[size - 1] <= round + 1 - 32) break;
  }
  return std::string(reinterpret_cast<const char*>(k), 32);
}

// On success FileKey is ready for use. Up to revision 4 it is overwritten before the comparison,
// so its value counts only when the result is true.
bool TPDFEncryption::CheckUserPassword(std::string_view password) {
  if (Revision >= 5) {
    if (UserValue.size() < 48 || UserKeyValue.size() < 32) return false;
    const std::string pw = PasswordToUTF8(password);
    const std::string u = UserValue.substr(0, 48);
    // U holds a 32-byte hash, then 8 bytes of salt for this check, then 8 for the key that unwraps
    // UE.
    if (!SameBytes(HashAES256(pw, u.substr(32, 8), {}), u.substr(0, 32))) return false;
    FileKey = AESCBC(false, HashAES256(pw, u.substr(40, 8), {}), std::string(16, '\0'),
                     UserKeyValue.substr(0, 32));
    return true;
  }
  const std::string key = ComputeFileKey(PadPassword(password));
  FileKey = key;
  const std::string u = ComputeUserValue(key);
  // From revision 3 the last 16 bytes of U are filler and are not compared.
  const size_t n = Revision <= 2 ? 32 : 16;
  return UserValue.size() >= n && SameBytes(u.substr(0, n), UserValue.substr(0, n));
}

bool TPDFEncryption::CheckOwnerPassword(std::string_view password) {
  if (Revision >= 5) {
    if (UserValue.size() < 48 || OwnerValue.size() < 48 || OwnerKeyValue.size() < 32) return false;
    const std::string pw = PasswordToUTF8(password);
    const std::string o = OwnerValue.substr(0, 48), u = UserValue.substr(0, 48);
    if (!SameBytes(HashAES256(pw, o.substr(32, 8), u), o.substr(0, 32))) return false;
    FileKey = AESCBC(false, HashAES256(pw, o.substr(40, 8), u), std::string(16, '\0'),
                     OwnerKeyValue.substr(0, 32));
    return true;
  }
  if (OwnerValue.size() < 32) return false;
  const std::string key = ComputeOwnerKey(PadPassword(password));
  std::string user = OwnerValue.substr(0, 32);
  if (Revision <= 2) {
    user = RC4Crypt(key, user);
  } else {
    // Undoes the passes of BeginSetupEncryption in reverse, from 19 down to 1, then 0 for the
    // plain key used first there.
    for (int i = 19; i >= 0; --i) user = RC4Crypt(XorKey(key, i), user);
  }
  // The decrypted O is the padded user password, which PadPassword leaves as it is at 32 bytes. A
  // wrong owner password yields other bytes that fail this check; a right one also sets FileKey
  // here.
  return CheckUserPassword(user);
}

}  // namespace pdfcore

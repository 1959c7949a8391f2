#pragma once
// The standard security handler: key derivation, password checks and the
// string and stream ciphers (RC4, AES-128 and AES-256 in CBC mode).
//
// Everything here works on byte strings. Keys, hashes and ciphers come from
// nettle; random bytes from the kernel's secure source. Decryption checks
// what the data says about itself (lengths, AES padding) and raises
// EPDFError rather than hand back bytes it could not decrypt.
#include <cstdint>
#include <future>
#include <string>
#include <string_view>

namespace pdfcore {

// Crypt method codes, shared with the reader's StringCryptMethod and
// StreamCryptMethod.
enum TCryptMethod : uint8_t {
  cmRC4 = 0,
  cmAES128 = 1,
  cmAES256 = 2,
  cmIdentity = 3,
};

// The UTF-8 password cut to at most 127 bytes, never inside a character.
std::string PasswordToUTF8(std::string_view password);
// The first 32 bytes of the password completed with the standard padding.
std::string PadPassword(std::string_view password);

// Digests and random bytes used by the handler (and by the writer's set-up).
std::string MD5Digest(std::string_view data);
std::string RandomBytes(size_t count);
// count random bytes into buffer, from the same source.
void FillRandomBytes(void* buffer, size_t count);

// Cipher pieces shared by the reading and the writing side.
std::string RC4Crypt(std::string_view key, std::string_view data);
// Every key byte XOR i: the key of RC4 pass i in revision 3 and later.
std::string XorKey(std::string_view key, int i);
// AES in CBC mode without padding; data is a whole number of blocks. A
// 32-byte key means AES-256, any other AES-128.
std::string AESCBC(bool encrypt, std::string_view key, std::string_view iv, std::string_view data);
// AESCBC's encryption from src to dst (size bytes, whole blocks; dst may be
// src).
void AESCBCEncrypt(std::string_view key, std::string_view iv, const uint8_t* src, size_t size,
                   uint8_t* dst);
// The length EncryptData gives to size bytes under method (a vector and
// padding for AES).
size_t EncryptedDataSize(uint8_t method, size_t size);
// Four bytes, least significant first (P in key derivation and Perms).
std::string LittleEndian32(int32_t v);

// O, U, OE and UE of a 256-bit set-up.
struct TPasswordValues {
  std::string Owner, User, OwnerKey, UserKey;
};

class TPDFEncryption {
public:
  std::string DocID;
  std::string OwnerValue;     // O: 32 bytes (48 for AES-256)
  std::string UserValue;      // U: 32 bytes (48 for AES-256)
  std::string OwnerKeyValue;  // OE (AES-256)
  std::string UserKeyValue;   // UE (AES-256)
  int32_t Permissions = 0;
  bool EncryptMetadata = true;
  std::string FileKey;        // 5..16 bytes, 32 for AES-256
  std::string ObjectKey;
  int ObjectKeyLength = 0;
  int KeyBits = 0;
  // 2..6; decides the key derivation (6: the iterated hash of AES-256).
  int Revision = 0;
  uint8_t Method = cmRC4;

  // A 256-bit set-up whose O, U, OE and UE are still being worked out on
  // threads of their own while the data is encrypted (the writer's set-up).
  std::future<TPasswordValues> PendingValues;

  TPDFEncryption() = default;
  TPDFEncryption(const TPDFEncryption&) = delete;
  TPDFEncryption& operator=(const TPDFEncryption&) = delete;

  // Waits for PendingValues, when a set-up left any, and takes them into
  // O, U, OE and UE.
  void FinishSetup();

  // Per-object key for the current Method (the file key itself for AES-256).
  void ComputeObjectKey(int32_t objNum, int32_t genNum);
  // Remembers the key for the next EncryptData / DecryptData.
  void InitCipher(std::string_view key);
  // RC4 or AES with a fresh random vector and PKCS#7 padding.
  std::string EncryptData(std::string_view data);
  // EncryptData appended to out (EncryptedDataSize bytes) with no copy of
  // data on the way; data must not lie inside out.
  void EncryptDataTo(std::string_view data, std::string& out);
  // Raises EPDFError "DecryptData ..." for AES data whose length is not a
  // whole number of blocks or whose padding is wrong.
  std::string DecryptData(std::string_view data);

  // Key derivation of revisions 2 to 4 (RC4 and AES-128).
  // MD5 over the padded password, O, P, the ID (and FF FF FF FF when the
  // metadata stays clear from revision 4 on), iterated for revision 3 on.
  std::string ComputeFileKey(std::string_view paddedPassword) const;
  // U for a file key: 32 bytes (the last 16 arbitrary for revision 3 on).
  std::string ComputeUserValue(std::string_view fileKey) const;
  // RC4 key that encrypts the padded user password into O.
  std::string ComputeOwnerKey(std::string_view paddedOwnerPassword) const;

  // Password checks. On success FileKey is the document key. The checks of
  // revisions 2 to 4 leave FileKey as the last computation made it.
  bool CheckUserPassword(std::string_view password);
  bool CheckOwnerPassword(std::string_view password);

  // The hash of AES-256 keys: SHA-256 for revision 5, the iterated hash of
  // revision 6. Password already cut to 127 bytes.
  std::string HashAES256(std::string_view password, std::string_view salt,
                         std::string_view userData) const;

private:
  std::string cipherKey_;
  int KeyBytes() const;
};

}  // namespace pdfcore

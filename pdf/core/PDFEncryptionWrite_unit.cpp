#include "pdf/core/PDFEncryptionWrite_unit.h"

#include <algorithm>
#include <future>

#include "pdf/core/PDFTypes_unit.h"

namespace pdfcore {

namespace {

// One or two AES-256 blocks under key with a zero vector and no padding
// (UE, OE and Perms are whole blocks).
std::string AES256ZeroIV(std::string_view key, std::string_view data) {
  return AESCBC(true, key, std::string(16, '\0'), data);
}

TPDFOwned<TPDFDictionary> CryptFilters(int length, const char* cfm) {
  auto filter = MakePDFObject<TPDFDictionary>();
  filter->SetInteger("Length", length);
  filter->SetName("AuthEvent", "DocOpen");
  filter->SetName("CFM", cfm);
  auto cf = MakePDFObject<TPDFDictionary>();
  cf->SetValue("StdCF", std::move(filter));
  return cf;
}

// The four hashes of revision 6 for a file key, on two threads started at
// once (each hash costs more than a thread): U then O on one, the key hash
// of the user password then that of the owner password on the other; the
// owner's hashes take U, which the first hands over. Where no thread can be
// had, a task runs when its result is asked for.
std::future<TPasswordValues> HashPasswords(std::string user, std::string owner, std::string salts,
                                           std::string fileKey) {
  struct Inputs {
    std::string User, Owner, Salts, FileKey;
    TPDFEncryption Hasher;
  };
  auto in = std::make_shared<Inputs>();
  in->User = std::move(user);
  in->Owner = std::move(owner);
  in->Salts = std::move(salts);
  in->FileKey = std::move(fileKey);
  in->Hasher.Revision = 6;
  // Only the first task holds the promise of U: should it never run, the
  // second learns so instead of waiting for ever.
  auto userValue = std::make_shared<std::promise<std::string>>();
  std::shared_future<std::string> u = userValue->get_future().share();
  constexpr auto kBeside = std::launch::async | std::launch::deferred;
  auto checks = std::async(kBeside, [in, userValue] {
    const std::string_view salt(in->Salts);
    std::string u = in->Hasher.HashAES256(in->User, salt.substr(0, 8), {}) + in->Salts.substr(0, 16);
    userValue->set_value(u);
    std::string o = in->Hasher.HashAES256(in->Owner, salt.substr(16, 8), u) + in->Salts.substr(16, 16);
    return std::make_pair(std::move(u), std::move(o));
  });
  auto keys = std::async(kBeside, [in, u] {
    const std::string_view salt(in->Salts);
    std::string userKey = AES256ZeroIV(in->Hasher.HashAES256(in->User, salt.substr(8, 8), {}), in->FileKey);
    std::string ownerKey = AES256ZeroIV(in->Hasher.HashAES256(in->Owner, salt.substr(24, 8), u.get()), in->FileKey);
    return std::make_pair(std::move(userKey), std::move(ownerKey));
  });
  // Deferred: the one who asks joins both (a deferred second task runs
  // after the first, which it waits for). Left unasked, the checks go first,
  // so that keys waiting for a U that never comes are told.
  struct Joined {
    std::future<std::pair<std::string, std::string>> keys, checks;
    TPasswordValues operator()() {
      auto [u, o] = checks.get();
      auto [uk, ok] = keys.get();
      return TPasswordValues{std::move(o), std::move(u), std::move(ok), std::move(uk)};
    }
  };
  return std::async(std::launch::deferred, Joined{std::move(keys), std::move(checks)});
}

}  // namespace

int32_t PermissionsFromText(std::string_view text, int revision) {
  int32_t p = -4;
  if (revision < 2) return p;
  const size_t width = revision == 2 ? 5 : 9;
  std::string t(text);
  if (t.size() < width) t.insert(0, width - t.size(), '1');
  static constexpr int32_t kBits[8] = {4, 8, 16, 32, 256, 512, 1024, 2048};
  const int count = revision == 2 ? 4 : 8;
  for (int i = 0; i < count; ++i)
    if (t[t.size() - 1 - size_t(i)] == '0') p &= ~kBits[i];
  return p;
}

void SetupEncryption(TPDFEncryption& enc, std::string_view userPassword,
                     std::string_view ownerPassword, std::string_view permissionText, int keyBits,
                     int revision) {
  BeginSetupEncryption(enc, userPassword, ownerPassword, permissionText, keyBits, revision);
  enc.FinishSetup();
}

void BeginSetupEncryption(TPDFEncryption& enc, std::string_view userPassword,
                          std::string_view ownerPassword, std::string_view permissionText, int keyBits,
                          int revision) {
  std::string user = PasswordToUTF8(userPassword);
  // A random owner password keeps the owner's rights out of reach of
  // someone who only knows the user password.
  std::string owner =
      ownerPassword.empty() ? BytesToHex(RandomBytes(16), 0) : PasswordToUTF8(ownerPassword);
  if (keyBits == 256) {
    // The iterated hash of revision 6: revision 5's single SHA-256 makes
    // passwords cheap to guess, and renderers refuse or crash on it.
    enc.KeyBits = 256;
    enc.Revision = 6;
    enc.Permissions = PermissionsFromText(permissionText, 6);
    enc.FileKey = RandomBytes(32);
    // U's validation and key salts, then O's: the task works on copies, so
    // the caller may use enc meanwhile.
    enc.PendingValues = HashPasswords(std::move(user), std::move(owner), RandomBytes(32), enc.FileKey);
    if (enc.DocID.empty()) enc.DocID = MakeFileID();
    return;
  }
  enc.KeyBits = revision <= 2 ? 40 : keyBits;
  enc.Revision = revision;
  enc.Permissions = PermissionsFromText(permissionText, revision);
  const uint8_t method = enc.Method;
  enc.Method = cmRC4;
  const std::string paddedUser = PadPassword(user);
  const std::string ownerKey = enc.ComputeOwnerKey(PadPassword(owner));
  std::string o = RC4Crypt(ownerKey, paddedUser);
  if (revision >= 3)
    for (int i = 1; i <= 19; ++i) o = RC4Crypt(XorKey(ownerKey, i), o);
  enc.OwnerValue = o;
  if (enc.DocID.empty()) enc.DocID = MakeFileID();
  enc.FileKey = enc.ComputeFileKey(paddedUser);
  enc.UserValue = enc.ComputeUserValue(enc.FileKey);
  enc.Method = method;
}

TPDFOwned<TPDFDictionary> BuildEncryptDictionary(const TPDFEncryption& enc) {
  auto d = MakePDFObject<TPDFDictionary>();
  d->SetName("Filter", "Standard");
  d->SetValue("O", MakePDFObject<TPDFString>(enc.OwnerValue));
  d->SetValue("U", MakePDFObject<TPDFString>(enc.UserValue));
  d->SetInteger("P", enc.Permissions);
  if (enc.Method == cmIdentity) return d;
  if (enc.Method == cmAES256) {
    d->SetValue("OE", MakePDFObject<TPDFString>(enc.OwnerKeyValue));
    d->SetValue("UE", MakePDFObject<TPDFString>(enc.UserKeyValue));
    std::string perms = LittleEndian32(enc.Permissions) + "\xFF\xFF\xFF\xFF";
    perms += enc.EncryptMetadata ? 'T' : 'F';
    perms += "adb" + RandomBytes(4);
    d->SetValue("Perms", MakePDFObject<TPDFString>(AES256ZeroIV(enc.FileKey, perms)));
    d->SetInteger("V", 5);
    d->SetInteger("R", enc.Revision);
    d->SetName("StrF", "StdCF");
    d->SetName("StmF", "StdCF");
    d->SetValue("CF", CryptFilters(32, "AESV3"));
    d->SetInteger("Length", 256);
    d->SetValue("EncryptMetadata", MakePDFObject<TPDFBoolean>(enc.EncryptMetadata));
    return d;
  }
  if (enc.Method == cmAES128) {
    d->SetInteger("V", 4);
    d->SetInteger("R", 4);
    d->SetName("StrF", "StdCF");
    d->SetName("StmF", "StdCF");
    d->SetValue("CF", CryptFilters(16, "AESV2"));
    d->SetInteger("Length", 128);
    d->SetValue("EncryptMetadata", MakePDFObject<TPDFBoolean>(enc.EncryptMetadata));
    return d;
  }
  if (enc.FileKey.size() < 6) {
    d->SetInteger("V", 1);
    d->SetInteger("R", 2);
    return d;
  }
  if (enc.EncryptMetadata) {
    d->SetInteger("V", 2);
    d->SetInteger("R", 3);
    d->SetInteger("Length", 128);
    return d;
  }
  d->SetValue("CF", CryptFilters(16, "V2"));
  d->SetValue("EncryptMetadata", MakePDFObject<TPDFBoolean>(false));
  d->SetInteger("Length", 128);
  d->SetInteger("R", 4);
  d->SetName("StmF", "StdCF");
  d->SetName("StrF", "StdCF");
  d->SetInteger("V", 4);
  return d;
}

void CompleteEncryptDictionary(TPDFDictionary& dictionary, TPDFEncryption& enc) {
  if (!enc.PendingValues.valid()) return;
  enc.FinishSetup();
  const std::pair<const char*, const std::string*> values[] = {
      {"O", &enc.OwnerValue}, {"U", &enc.UserValue}, {"OE", &enc.OwnerKeyValue}, {"UE", &enc.UserKeyValue}};
  for (const auto& [key, value] : values)
    if (TPDFObject* entry = dictionary.GetValue(key); entry && entry->IsString())
      static_cast<TPDFString*>(entry)->Value = *value;
}

std::string MakeFileID() { return MD5Digest(RandomBytes(32)); }

std::string IDArrayString(std::string_view id) {
  const std::string first = id.empty() ? MakeFileID() : std::string(id);
  return "[<" + BytesToHex(first, 0) + "><" + BytesToHex(MakeFileID(), 0) + ">]";
}

}  // namespace pdfcore

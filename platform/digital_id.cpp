/*
 * Creates self-signed certificates with a new RSA key, writes them as PKCS #12 files under a
 * password, and imports such files into the certificate stores. Creation fills in the certificate
 * step by step and signs it last, since the signature covers the rest. Most failures leave as a
 * CertificateError that starts with the name of the step. The reason comes from OpenSSL's
 * per-thread error queue, so both public functions empty it before their OpenSSL work, lest an
 * older error be reported.
 */
#include "platform/digital_id.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <ctime>
#include <optional>
#include <vector>

#include "platform/certstore.h"
#include "platform/certstore_internal.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace platform::certstore {

using namespace detail;

namespace {

constexpr int kKeyBits = 3072;
// The 1 MiB limit given to ReadFile also keeps the size within the int that BIO_new_mem_buf takes.
constexpr size_t kMaxPfxFile = 1 << 20;

[[noreturn]] void Raise(const char* step, const std::string& reason) {
  throw CertificateError(std::string(step) + ": " + reason);
}
// Call this right after the failing OpenSSL call: it reports the newest queued error, which a
// further call could replace.
[[noreturn]] void RaiseOpenSsl(const char* step) { Raise(step, TakeOpenSslReason()); }

// The X.500 string form: attributes "key=value" separated by "," or ";",
// blanks around keys and values ignored; a value in double quotes may hold
// separators, and "" inside it stands for one quote.
std::optional<std::vector<NameEntry>> ParseX500Name(std::string_view s) {
  // For example, CN="A, B"; O=C gives CN with the value A, B and then O with C. Each round needs a
  // "=", so an empty text or a separator at the end is refused.
  std::vector<NameEntry> entries;
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  for (;;) {
    skipBlanks();
    const size_t eq = s.find('=', i);
    if (eq == std::string_view::npos) return std::nullopt;
    NameEntry e;
    e.Key = text::Trim(s.substr(i, eq - i));
    if (e.Key.empty()) return std::nullopt;
    // Only letters, digits and dots may form a key, enough for short names and dotted identifiers;
    // a blank inside it is refused.
    for (char c : e.Key)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.')) return std::nullopt;
    i = eq + 1;
    skipBlanks();
    if (i < s.size() && s[i] == '"') {
      for (++i;; ++i) {
        // The text ended before the closing quote.
        if (i >= s.size()) return std::nullopt;
        if (s[i] != '"') {
          e.Value += s[i];
        } else if (i + 1 < s.size() && s[i + 1] == '"') {
          // The first quote of a pair is stored and the second skipped, so "a""b" in the text
          // gives a"b.
          e.Value += '"';
          ++i;
        } else {
          ++i;
          break;
        }
      }
      skipBlanks();
    } else {
      // Only a separator ends a plain value, so O=A=B gives the value A=B.
      const size_t end = s.find_first_of(",;", i);
      e.Value = text::Trim(s.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
      if (e.Value.find('"') != std::string::npos) return std::nullopt;
      i = end == std::string_view::npos ? s.size() : end;
    }
    entries.push_back(std::move(e));
    if (i >= s.size()) return entries;
    // Only reached with text left after a quoted value, as in CN="A" O=B, where the separator is
    // missing.
    if (s[i] != ',' && s[i] != ';') return std::nullopt;
    ++i;
  }
}

NamePtr EncodeName(const std::string& subject) {
  const auto entries = ParseX500Name(subject);
  if (!entries) Raise("CertStrToName_1", "invalid attribute key, value or delimiter in the name");
  NamePtr name(X509_NAME_new());
  if (!name) RaiseOpenSsl("CertStrToName_2");
  for (const NameEntry& e : *entries) {
    const auto* value = reinterpret_cast<const unsigned char*>(e.Value.data());
    const int size = static_cast<int>(e.Value.size());
    const int nid = X500Nid(e.Key);
    std::string oid = e.Key;
    // The lookup by text wants the bare identifier: OID.2.5.4.3 becomes 2.5.4.3.
    if (text::SameText(oid.substr(0, 4), "OID.")) oid.erase(0, 4);
    // The -1 appends and the 0 starts a new name component, so the attributes keep the order of
    // the text. OpenSSL also checks lengths for known attributes: a "C" that is not two letters
    // fails.
    const int ok = nid != NID_undef
                       ? X509_NAME_add_entry_by_NID(name.get(), nid, MBSTRING_UTF8, value, size, -1, 0)
                       : X509_NAME_add_entry_by_txt(name.get(), oid.c_str(), MBSTRING_UTF8, value, size, -1, 0);
    if (ok != 1) RaiseOpenSsl("CertStrToName_2");
  }
  return name;
}

KeyPtr GenerateKey() {
  std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>> ctx(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  if (!ctx) RaiseOpenSsl("CryptAcquireContext");
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kKeyBits) != 1 ||
      EVP_PKEY_generate(ctx.get(), &key) != 1)
    RaiseOpenSsl("CryptGenKey");
  return KeyPtr(key);
}

// Eight random bytes as a positive, non-zero serial number.
void SetSerial(X509* cert) {
  unsigned char bytes[8];
  if (RAND_bytes(bytes, sizeof bytes) != 1) RaiseOpenSsl("CryptGenRandom");
  // Clearing the top bit keeps the number positive in DER, and setting the lowest bit of the first
  // byte rules out zero: 0x80 becomes 0x01 and 0xFE becomes 0x7F.
  bytes[0] = static_cast<unsigned char>((bytes[0] & 0x7F) | 0x01);
  std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> bn(BN_bin2bn(bytes, sizeof bytes, nullptr));
  // X509_get_serialNumber returns the certificate's own field, so the conversion writes straight
  // into it.
  if (!bn || !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert))) RaiseOpenSsl("CryptGenRandom");
}

// From now to the same moment a year later (29 February runs to 1 March).
void SetValidity(X509* cert) {
  const time_t now = std::time(nullptr);
  struct tm tm {};
  gmtime_r(&now, &tm);
  tm.tm_year += 1;
  // The fields are UTC, so timegm has to read them back; mktime would shift the end by the local
  // offset.
  const time_t end = timegm(&tm);
  if (!ASN1_TIME_set(X509_getm_notBefore(cert), now) || !ASN1_TIME_set(X509_getm_notAfter(cert), end))
    RaiseOpenSsl("CryptSignAndEncodeCertificate_1");
}

// SHA-1 over the encoded public-key information.
void AddSubjectKeyIdentifier(X509* cert) {
  unsigned char* der = nullptr;
  // With a null pointer OpenSSL allocates the buffer itself. It is freed before the hash result is
  // checked, so a failure there does not leak it.
  const int size = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
  if (size <= 0) RaiseOpenSsl("CryptExportPublicKeyInfo_2");
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdSize = 0;
  const int hashed = EVP_Digest(der, static_cast<size_t>(size), md, &mdSize, EVP_sha1(), nullptr);
  OPENSSL_free(der);
  if (hashed != 1) RaiseOpenSsl("CryptHashData");
  std::unique_ptr<ASN1_OCTET_STRING, Deleter<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>> id(ASN1_OCTET_STRING_new());
  // The extension gets an encoded copy, so id is still released here.
  if (!id || ASN1_OCTET_STRING_set(id.get(), md, static_cast<int>(mdSize)) != 1 ||
      X509_add1_ext_i2d(cert, NID_subject_key_identifier, id.get(), 0, X509V3_ADD_DEFAULT) != 1)
    RaiseOpenSsl("CryptEncodeObject_2_SUBJECT_KEY_IDENTIFIER");
}

void AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value, const char* step) {
  std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>> ext(
      X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str()));
  // X509_add_ext stores a copy too, which leaves ext to its own pointer.
  if (!ext || X509_add_ext(cert, ext.get(), -1) != 1) RaiseOpenSsl(step);
}

std::string PurposeList(unsigned purposes) {
  static constexpr std::pair<unsigned, const char*> kNames[] = {
      {kPurposeServerAuth, "serverAuth"},           {kPurposeClientAuth, "clientAuth"},
      {kPurposeCodeSigning, "codeSigning"},         {kPurposeEmailProtection, "emailProtection"},
      {kPurposeTimeStamping, "timeStamping"},
  };
  // Names follow the table's order, not that of the bits: server authentication with code signing
  // gives "serverAuth,codeSigning". Bits outside the table are ignored.
  std::string list;
  for (const auto& [bit, name] : kNames)
    if (purposes & bit) list += (list.empty() ? "" : ",") + std::string(name);
  return list;
}

}  // namespace

bool CreateSelfSignedPfx(const std::string& pfxFile, const std::string& subject, const std::string& password,
                         unsigned purposes) {
  ERR_clear_error();
  if (text::Trim(pfxFile).empty()) throw CertificateError("No valid file name:");
  // The name is encoded before the key is made, so a malformed subject fails before the slow key
  // generation.
  const NamePtr name = EncodeName(text::Trim(subject).empty() ? std::string("CN=\"VarnelUser\"") : subject);
  const KeyPtr key = GenerateKey();

  X509Ptr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1) RaiseOpenSsl("CryptSignAndEncodeCertificate_1");
  SetSerial(cert.get());
  // Issuer and subject are the same name, as a self-signed certificate needs; each call copies it.
  if (X509_set_issuer_name(cert.get(), name.get()) != 1 || X509_set_subject_name(cert.get(), name.get()) != 1)
    RaiseOpenSsl("CryptSignAndEncodeCertificate_1");
  SetValidity(cert.get());
  if (X509_set_pubkey(cert.get(), key.get()) != 1) RaiseOpenSsl("CryptExportPublicKeyInfo_2");

  // Needs the public key set above, and must come before the authority key identifier, which reads
  // this value.
  AddSubjectKeyIdentifier(cert.get());
  X509V3_CTX ctx;
  // The certificate stands as both issuer and subject, so extensions that refer to the issuer find
  // their data in it.
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  AddExtension(cert.get(), &ctx, NID_key_usage, "digitalSignature,keyEncipherment,dataEncipherment,keyAgreement",
               "CryptEncodeObject_2_KEY_USAGE");
  // Without purposes the extension is left out, which by X.509 rules means no restriction on use,
  // whereas an empty list could not be encoded.
  if (const std::string list = PurposeList(purposes); !list.empty())
    AddExtension(cert.get(), &ctx, NID_ext_key_usage, list, "CryptEncodeObject_2_ENHANCED_KEY_USAGE");
  // Marks a certificate authority below which one further intermediate authority may stand.
  AddExtension(cert.get(), &ctx, NID_basic_constraints, "CA:TRUE,pathlen:1", "CryptEncodeObject_2_BASIC_CONSTRAINTS2");
  // Copies the issuer's key identifier, name and serial number, here the certificate's own, so all
  // three must be in place by now.
  AddExtension(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always,issuer:always",
               "CryptEncodeObject_2_AUTHORITY_KEY_ID");

  // X509_sign returns the signature's length, hence the test against zero. A field changed after
  // this point would make the signature invalid.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) RaiseOpenSsl("CryptSignAndEncodeCertificate_2");
  if (X509_check_private_key(cert.get(), key.get()) != 1) RaiseOpenSsl("CryptAcquireCertificatePrivateKey");

  // No friendly name and no further certificates; the zeros choose OpenSSL's default algorithms
  // and iteration counts.
  Pkcs12Ptr p12(PKCS12_create(password.c_str(), nullptr, key.get(), cert.get(), nullptr, 0, 0, 0, 0, 0));
  if (!p12) RaiseOpenSsl("PFXExportCertStore_2");
  unsigned char* der = nullptr;
  const int size = i2d_PKCS12(p12.get(), &der);
  if (size <= 0) RaiseOpenSsl("PFXExportCertStore_2");
  const std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(size));
  OPENSSL_free(der);

  fs::WriteOptions options;
  // The file carries the private key.
  options.secret = true;
  std::string error;
  if (!fs::WriteFileAtomic(pfxFile, bytes, options, &error)) Raise("CreateFile", error);
  return true;
}

bool ImportPfxFile(const std::string& pfxFile, const std::string& password, const std::string& machineStoreFolder) {
  // False means there is no such file or its extension is not .pfx, in any case of letters; later
  // failures throw instead, apart from those of the installation's store.
  if (!fs::FileExists(pfxFile) || text::LowerCase(fs::ExtractFileExt(pfxFile)) != ".pfx") return false;
  ERR_clear_error();
  std::string error;
  const auto data = fs::ReadFile(pfxFile, kMaxPfxFile, &error);
  if (!data) Raise("CreateFile", error);
  BioPtr bio(BIO_new_mem_buf(data->data(), static_cast<int>(data->size())));
  Pkcs12Ptr p12(bio ? d2i_PKCS12_bio(bio.get(), nullptr) : nullptr);
  if (!p12) RaiseOpenSsl("PFXImportCertStore");
  EVP_PKEY* rawKey = nullptr;
  X509* rawCert = nullptr;
  STACK_OF(X509)* rawOthers = nullptr;
  // A wrong password fails here. On success the key, certificate and list belong to the caller, so
  // they go into owning pointers at once.
  if (PKCS12_parse(p12.get(), password.c_str(), &rawKey, &rawCert, &rawOthers) != 1) RaiseOpenSsl("PFXImportCertStore");
  const KeyPtr key(rawKey);
  const X509Ptr cert(rawCert);
  std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> others(
      rawOthers, [](STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); });

  // The certificate with its key, then the rest of the chain without keys.
  std::vector<std::pair<std::string, std::string>> items;
  // A file may hold a certificate without a key, which is stored with an empty key text. A key
  // without its certificate adds no item.
  if (cert) items.emplace_back(CertificatePem(cert.get()), key ? PrivateKeyPem(key.get()) : std::string());
  for (int i = 0; others && i < sk_X509_num(others.get()); ++i)
    items.emplace_back(CertificatePem(sk_X509_value(others.get(), i)), std::string());
  // Checked before either store is touched, so such a file changes nothing.
  if (items.empty()) Raise("CertEnumCertificatesInStore", "the file holds no certificate");

  const CertStore user(UserStoreFolder());
  for (const auto& [pem, keyPem] : items)
    if (!user.Add(pem, keyPem, &error)) Raise("CertAddEncodedCertificateToStore", error);
  // The installation's store belongs to the service account: a user who
  // may not write there still has the ID in the store the dialogs list.
  if (!machineStoreFolder.empty()) {
    const CertStore machine(machineStoreFolder);
    for (const auto& [pem, keyPem] : items) machine.Add(pem, keyPem);
  }
  return true;
}

}  // namespace platform::certstore

/*
 * Keeps certificates as PEM files in one folder, each named by its SHA-1 thumbprint, with the
 * private key after the certificate. Adding parses the certificate, encodes it again and writes
 * the file; listing rereads the folder, sorts by file time and only then checks issuers, since an
 * issuer may be any file of the set. Nothing is cached between calls, so the folder is the only
 * lasting state. The helpers share OpenSSL's per-thread error queue: readers clear it after
 * failures they tolerate, which keeps old errors out of later messages.
 */
#include "platform/certstore.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <tuple>

#include "platform/certstore_internal.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace platform::certstore {

namespace detail {

namespace {

struct KeyName {
  int nid;
  const char* key;
};
// The keys of the X.500 string form; OpenSSL's own short names differ for
// a few ("ST", "emailAddress", "GN").
constexpr KeyName kKeys[] = {
    {NID_commonName, "CN"},        {NID_organizationalUnitName, "OU"}, {NID_organizationName, "O"},
    {NID_localityName, "L"},       {NID_stateOrProvinceName, "S"},     {NID_countryName, "C"},
    {NID_pkcs9_emailAddress, "E"}, {NID_streetAddress, "STREET"},      {NID_domainComponent, "DC"},
    {NID_title, "T"},              {NID_givenName, "G"},               {NID_initials, "I"},
    {NID_surname, "SN"},           {NID_serialNumber, "SERIALNUMBER"}, {NID_userId, "UID"},
};

}  // namespace

std::string X500Key(const ASN1_OBJECT* object) {
  const int nid = OBJ_obj2nid(object);
  for (const KeyName& k : kKeys)
    if (k.nid == nid) return k.key;
  char text[128];
  // The returned length is that of the full text, even when the buffer cut it; the cap of 127
  // keeps the copy inside the buffer and leaves out the closing NUL.
  const int n = OBJ_obj2txt(text, sizeof text, object, 1);
  return n > 0 ? std::string(text, std::min<size_t>(static_cast<size_t>(n), sizeof text - 1)) : std::string();
}

// Reverses X500Key for the table's keys only: a dotted number it produced gives NID_undef here.
int X500Nid(std::string_view key) {
  for (const KeyName& k : kKeys)
    if (text::SameText(key, k.key)) return k.nid;
  // "ST" is read too, as the common spelling of the state.
  if (text::SameText(key, "ST")) return NID_stateOrProvinceName;
  return NID_undef;
}

// Empties the whole queue and reports the code queued last. A second call right after it therefore
// answers "unknown error".
std::string TakeOpenSslReason() {
  unsigned long code = 0;
  for (unsigned long e; (e = ERR_get_error()) != 0;) code = e;
  if (code == 0) return "unknown error";
  const char* reason = ERR_reason_error_string(code);
  if (reason) return reason;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

namespace {

// The bytes belong to the BIO, so they are copied out before the caller's BioPtr frees them.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

}  // namespace

std::string CertificatePem(X509* certificate) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1) return {};
  return BioText(bio.get());
}

// With no cipher given, the key is written unencrypted. That is the form ReadStored can load,
// because NoPassword supplies no phrase.
std::string PrivateKeyPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) return {};
  return BioText(bio.get());
}

}  // namespace detail

using namespace detail;

namespace {

// 1,048,576 bytes; a size in this range also fits the int that BIO_new_mem_buf takes.
constexpr size_t kMaxStoredFile = 1 << 20;

// Never asks a terminal for a pass phrase: an encrypted key simply does not read.
int NoPassword(char*, int, int, void*) { return 0; }

// Keeps the name's own order and its repeated keys, so two OU parts give two entries. A value that
// can't be converted stays as an empty one.
std::vector<NameEntry> Entries(const X509_NAME* name) {
  std::vector<NameEntry> entries;
  const int count = X509_NAME_entry_count(name);
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(e));
    std::string value = n >= 0 ? std::string(reinterpret_cast<char*>(utf8), static_cast<size_t>(n)) : std::string();
    OPENSSL_free(utf8);
    entries.push_back({X500Key(X509_NAME_ENTRY_get_object(e)), std::move(value)});
  }
  return entries;
}

// Joins values without their keys: CN=Ann, O=Example becomes "Ann, Example".
std::string SimpleName(const std::vector<NameEntry>& entries) {
  std::string text;
  for (const NameEntry& e : entries) {
    if (!text.empty()) text += ", ";
    text += e.Value;
  }
  return text;
}

int64_t Seconds(const ASN1_TIME* t) {
  struct tm tm {};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return 0;
  // The broken-down time is in GMT, hence timegm; mktime would shift it by the local zone.
  return static_cast<int64_t>(timegm(&tm));
}

std::string Thumbprint(X509* certificate) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (X509_digest(certificate, EVP_sha1(), md, &size) != 1) return {};
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text += kHex[md[i] >> 4];
    text += kHex[md[i] & 15];
  }
  return text;
}

// Holds the parsed certificate beside its description until VerifyIssuers has run; List then hands
// out only the description.
struct Stored {
  CertificateInfo info;
  X509Ptr certificate;
  struct timespec added {};
};

bool ReadStored(const std::string& path, Stored& out) {
  auto data = fs::ReadFile(path, kMaxStoredFile);
  if (!data) return false;
  // The BIO reads straight from data's memory, which must outlive it.
  BioPtr bio(BIO_new_mem_buf(data->data(), static_cast<int>(data->size())));
  if (!bio) return false;
  X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, NoPassword, nullptr));
  if (!cert) {
    ERR_clear_error();
    return false;
  }
  // Reading goes on from where the certificate ended, so a key standing before it in the file
  // isn't found. A missing or unreadable key doesn't fail the read; HasPrivateKey just stays
  // false.
  KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassword, nullptr));
  ERR_clear_error();
  CertificateInfo& info = out.info;
  info.File = path;
  info.Thumbprint = Thumbprint(cert.get());
  info.SubjectEntries = Entries(X509_get_subject_name(cert.get()));
  info.Subject = SimpleName(info.SubjectEntries);
  info.CommonName = NameValue(info.SubjectEntries, "CN");
  info.IssuerEntries = Entries(X509_get_issuer_name(cert.get()));
  info.Issuer = SimpleName(info.IssuerEntries);
  info.NotBefore = Seconds(X509_get0_notBefore(cert.get()));
  info.NotAfter = Seconds(X509_get0_notAfter(cert.get()));
  info.HasPrivateKey = key && X509_check_private_key(cert.get(), key.get()) == 1;
  ERR_clear_error();
  out.certificate = std::move(cert);
  return true;
}

bool ValidNow(X509* certificate) {
  // The comparison returns 0 for a malformed time, which fails both tests, so such a certificate
  // counts as not valid.
  return X509_cmp_current_time(X509_get0_notBefore(certificate)) < 0 &&
         X509_cmp_current_time(X509_get0_notAfter(certificate)) > 0;
}

// Looks for each certificate's issuer among the store's certificates and the
// system's trusted roots, and checks the signature and the issuer's validity.
void VerifyIssuers(std::vector<Stored>& stored) {
  std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>> store(X509_STORE_new());
  if (!store) return;
  X509_STORE_set_default_paths(store.get());
  // All certificates go in before the first lookup, so an issuer sorted after its subject is still
  // found.
  for (Stored& s : stored) X509_STORE_add_cert(store.get(), s.certificate.get());
  for (Stored& s : stored) {
    std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>> ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), s.certificate.get(), nullptr) != 1) continue;
    X509* found = nullptr;
    if (X509_STORE_CTX_get1_issuer(&found, ctx.get(), s.certificate.get()) == 1 && found) {
      // The lookup returns a reference of our own, released here; the key below is only borrowed
      // from the issuer and must not be freed.
      X509Ptr issuer(found);
      EVP_PKEY* key = X509_get0_pubkey(issuer.get());
      // Checks one link only: the issuer's own issuer isn't followed.
      s.info.IssuerVerified = key && X509_verify(s.certificate.get(), key) == 1 && ValidNow(issuer.get());
    }
  }
  ERR_clear_error();
}

}  // namespace

std::string UserStoreFolder() { return fs::XdgBaseFolder("XDG_DATA_HOME", ".local/share") + "tessaline/certs/"; }

std::string MachineStoreFolder(const std::string& programFolder) {
  return fs::IncludeTrailingSlash(programFolder) + "configs/certs/";
}

// The first match wins when a key repeats; an absent key and an empty value both give an empty
// string.
std::string NameValue(const std::vector<NameEntry>& entries, std::string_view key) {
  for (const NameEntry& e : entries)
    if (text::SameText(e.Key, key)) return e.Value;
  return {};
}

CertStore::CertStore(std::string folder) : folder_(fs::IncludeTrailingSlash(folder)) {}

std::vector<CertificateInfo> CertStore::List() const {
  std::vector<Stored> stored;
  std::error_code ec;
  // With the error code passed, a folder that doesn't exist gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
    const std::string name = entry.path().filename().string();
    if (fs::IsAtomicTempName(name) || fs::ExtractFileExt(name) != ".pem") continue;
    const std::string path = folder_ + name;
    struct stat st {};
    // lstat doesn't follow links, so a symbolic link ending in .pem is skipped.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    Stored s;
    if (!ReadStored(path, s)) continue;
    s.added = st.st_mtim;
    stored.push_back(std::move(s));
  }
  // Directory order is unspecified; the path breaks ties between equal times and keeps the list
  // stable.
  std::sort(stored.begin(), stored.end(), [](const Stored& a, const Stored& b) {
    return std::tie(a.added.tv_sec, a.added.tv_nsec, a.info.File) <
           std::tie(b.added.tv_sec, b.added.tv_nsec, b.info.File);
  });
  VerifyIssuers(stored);
  std::vector<CertificateInfo> list;
  for (Stored& s : stored) list.push_back(std::move(s.info));
  return list;
}

// Parses before touching the disk, so a bad certificate creates no folder. The error pointer may
// be null.
bool CertStore::Add(std::string_view certificatePem, std::string_view privateKeyPem, std::string* error) const {
  BioPtr bio(BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size())));
  X509Ptr cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, NoPassword, nullptr) : nullptr);
  if (!cert) {
    if (error) *error = "Not a certificate: " + TakeOpenSslReason();
    return false;
  }
  const std::string folder = fs::ExcludeTrailingSlash(folder_);
  if (!fs::ForceDirectories(folder, 0700, error)) return false;
  // The folder may have been made by someone's umask or an older tool.
  if (::chmod(folder.c_str(), 0700) != 0) {
    if (error) *error = "Cannot protect folder \"" + folder + "\": " + std::strerror(errno);
    return false;
  }
  // Encoding again drops any text around the certificate. It goes first because ReadStored looks
  // for the key after it; the key text is appended as given, and whether it matches shows in List
  // as HasPrivateKey.
  std::string data = CertificatePem(cert.get());
  data += privateKeyPem;
  fs::WriteOptions options;
  options.secret = true;
  // The name depends only on the certificate, so adding it again with another key targets the same
  // file.
  return fs::WriteFileAtomic(folder_ + Thumbprint(cert.get()) + ".pem", data, options, error);
}

}  // namespace platform::certstore

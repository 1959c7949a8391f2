#pragma once
// Certificate stores: the user's personal store and the installation's.
//
// A store is a folder (0700) holding one file (0600) per certificate: the
// certificate in PEM and, when the certificate's private key is kept with
// it, that key in PEM (PKCS #8) after it. The file name is the certificate's
// SHA-1 thumbprint, so adding the same certificate again replaces its copy;
// files are replaced atomically, so a reader never meets half a file.
//
// The folder modes are what protect the private keys: the signing tool reads
// them without a password, as it would read a key of the system's own store.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::certstore {

// The current user's personal store "MY": $XDG_DATA_HOME/tessaline/certs/,
// else ~/.local/share/tessaline/certs/.
std::string UserStoreFolder();
// The installation's personal store: <program folder>configs/certs/.
std::string MachineStoreFolder(const std::string& programFolder);

// One attribute of a distinguished name, its key as the X.500 string form
// writes it ("CN", "OU", "O", "L", "S", "C", "E", ...; an attribute without
// such a key by its dotted object identifier) and its value in UTF-8.
struct NameEntry {
  std::string Key;
  std::string Value;
  bool operator==(const NameEntry&) const = default;
};

struct CertificateInfo {
  std::string File;        // the stored file
  std::string Thumbprint;  // SHA-1 of the certificate, 40 upper-case hex digits
  // The subject as read from the certificate, attribute by attribute in
  // its order, and as a simple name string (the values joined by ", ").
  std::vector<NameEntry> SubjectEntries;
  std::string Subject;
  std::string CommonName;  // the subject's first "CN", empty without one
  std::vector<NameEntry> IssuerEntries;
  std::string Issuer;
  // An issuer certificate (in this store or among the system's trusted
  // roots) was found whose key verifies this certificate's signature and
  // that is valid now.
  bool IssuerVerified = false;
  int64_t NotBefore = 0;  // seconds since 1970, UTC
  int64_t NotAfter = 0;
  bool HasPrivateKey = false;  // a key is kept with it and matches it
};

// The value of the first entry with the key (compared ignoring case); empty
// when there is none.
std::string NameValue(const std::vector<NameEntry>& entries, std::string_view key);

class CertStore {
public:
  explicit CertStore(std::string folder);

  // Every certificate of the store in the order it was added (oldest
  // first). Files that do not read as a certificate are passed over; a
  // missing folder is an empty store.
  std::vector<CertificateInfo> List() const;
  // Adds a certificate (PEM) with its private key (PEM, empty for none),
  // replacing a stored copy of the same certificate. Creates the folder when
  // missing. False with the reason in error.
  bool Add(std::string_view certificatePem, std::string_view privateKeyPem, std::string* error = nullptr) const;

private:
  std::string folder_;
};

}  // namespace platform::certstore

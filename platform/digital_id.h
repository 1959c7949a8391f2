#pragma once
// Self-signed digital IDs for signing PDF documents, written as a
// password-protected PKCS #12 (PFX) file, and the import of such a file into
// the personal certificate stores (platform/certstore).
//
// Errors are raised as CertificateError whose message is the failed step's
// name, ": " and OpenSSL's reason. No password ever appears in a message.
#include <stdexcept>
#include <string>

namespace platform::certstore {

class CertificateError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Enhanced key usages a new ID may carry (a bit set; 0 for none).
enum : unsigned {
  kPurposeServerAuth = 1,
  kPurposeClientAuth = 2,
  kPurposeCodeSigning = 4,
  kPurposeEmailProtection = 8,
  kPurposeTimeStamping = 16,
};

// Writes a new ID to pfxFile (replacing a file there, 0600): a 3,072-bit RSA
// key and a version 3 certificate signed with it by SHA-256, issuer = subject,
// valid for one year from now, with subject and authority key identifiers,
// key usage (digital signature, key and data encipherment, key agreement),
// a certification authority with path length 1 and, for purposes, the
// enhanced key usages. subject is in the X.500 string form
// (CN="name",OU="unit",...; "" inside quotes stands for one quote); blank
// means CN="VarnelUser". Returns true; throws CertificateError otherwise.
bool CreateSelfSignedPfx(const std::string& pfxFile, const std::string& subject, const std::string& password,
                         unsigned purposes);

// Adds every certificate of a PFX file, the one with its private key, to the
// user's personal store and to the installation's (machineStoreFolder, left
// out when empty or when it does not take them). False when the file is
// missing or its extension is not ".pfx"; throws CertificateError when the
// file cannot be read or opened with the password, holds no certificate, or
// the user's store does not take the certificates.
bool ImportPfxFile(const std::string& pfxFile, const std::string& password, const std::string& machineStoreFolder);

}  // namespace platform::certstore

#pragma once
// What the certificate store and the digital-ID routines share on OpenSSL.
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>

namespace platform::certstore::detail {

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using NamePtr = std::unique_ptr<X509_NAME, Deleter<X509_NAME, X509_NAME_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// The key the X.500 string form gives an attribute ("CN", "S", "E", ...),
// else its dotted object identifier.
std::string X500Key(const ASN1_OBJECT* object);
// The attribute of a key of the X.500 string form (ignoring case), or
// NID_undef.
int X500Nid(std::string_view key);

// The reason of the most recent error OpenSSL queued on this thread (the
// queue is emptied), or "unknown error".
std::string TakeOpenSslReason();

// PEM texts of a certificate and of a private key (PKCS #8, unencrypted).
std::string CertificatePem(X509* certificate);
std::string PrivateKeyPem(EVP_PKEY* key);

}  // namespace platform::certstore::detail

#pragma once
// The writing side of the standard security handler: the set-up of keys and
// the O, U (OE, UE, Perms) values for a file being saved, the /Encrypt
// dictionary and the document identifier.
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/core/PDFEncryption_unit.h"
#include "pdf/core/PDFTypes_unit.h"

namespace pdfcore {

// P from a permission text of "0" (denied) and other characters (granted),
// read from its right end: print, modify, copy, annotate, then from
// revision 3 fill in, accessibility, assemble, high-quality print.
int32_t PermissionsFromText(std::string_view text, int revision);

// Computes P, the file key and O, U (and OE, UE, Perms for 256 bits) of
// Encryption for writing. Passwords are the UTF-8 bytes already cut to 127.
// An empty owner password is replaced by random bytes, so the user password
// never doubles as the owner password. KeyBits 256 uses revision 6 (the
// iterated hash);
// otherwise revision 2 (40 bits), 3 or 4 as given. Encryption.Method and
// EncryptMetadata are taken as the caller set them.
void SetupEncryption(TPDFEncryption& encryption, std::string_view userPassword,
                     std::string_view ownerPassword, std::string_view permissionText, int keyBits,
                     int revision);

// SetupEncryption without waiting for the four hashes of 256 bits: the file
// key and all else are set when it returns, so data can be encrypted, while
// O, U, OE and UE are worked out on threads of their own and left in
// PendingValues (TPDFEncryption::FinishSetup takes them).
void BeginSetupEncryption(TPDFEncryption& encryption, std::string_view userPassword,
                          std::string_view ownerPassword, std::string_view permissionText, int keyBits,
                          int revision);

// The /Encrypt dictionary for what SetupEncryption computed (a new object,
// number -1). After BeginSetupEncryption its O, U, OE and UE stay empty until
// CompleteEncryptDictionary.
TPDFOwned<TPDFDictionary> BuildEncryptDictionary(const TPDFEncryption& encryption);
// Waits for a set-up still running and puts its O, U, OE and UE into the
// dictionary BuildEncryptDictionary made for it; nothing when none runs.
void CompleteEncryptDictionary(TPDFDictionary& dictionary, TPDFEncryption& encryption);

// The encryption of a document read, to write another one encrypted the same
// way: its /Encrypt dictionary (a copy with direct values), the first element
// of its /ID and the file key that its password gave; with these a new file
// opens with the same passwords and keeps the same permissions.
struct TKeptEncryption {
  TPDFOwned<TPDFDictionary> Dictionary;
  std::string FileID;
  std::string FileKey;
  int Revision = 0;
  int KeyBits = 0;
  uint8_t StringMethod = cmRC4;
  uint8_t StreamMethod = cmRC4;
  bool EncryptMetadata = true;
};

// A new 16-byte document identifier.
std::string MakeFileID();
// "[<hex of ID><hex of a fresh ID>]", ID made fresh when empty.
std::string IDArrayString(std::string_view id);

}  // namespace pdfcore

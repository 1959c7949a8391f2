#include "pdf/core/PDFEncryption_unit.h"

#include <gtest/gtest.h>

#include "pdf/base/DataTypes_unit.h"
#include "pdf/core/PDFTypes_unit.h"

namespace pdfcore {
namespace {

TEST(PDFEncryption, PasswordForms) {
  EXPECT_EQ(PadPassword("").size(), 32u);
  EXPECT_EQ(PadPassword(std::string(31, 'x')).back(), '\x28');  // first padding byte
  EXPECT_EQ(PadPassword(std::string(40, 'x')), std::string(32, 'x'));
  // 126 ASCII bytes and a two-byte character: the character is not cut.
  const std::string pw = std::string(126, 'a') + "\xC3\xA9";
  EXPECT_EQ(PasswordToUTF8(pw), std::string(126, 'a'));
  EXPECT_EQ(PasswordToUTF8(std::string(200, 'b')).size(), 127u);
}

TEST(PDFEncryption, RoundTripsEveryMethod) {
  for (uint8_t method : {cmRC4, cmAES128, cmAES256, cmIdentity}) {
    SCOPED_TRACE(int(method));
    TPDFEncryption e;
    e.Method = method;
    e.FileKey = method == cmAES256 ? std::string(32, 'k') : std::string(16, 'k');
    e.KeyBits = 128;
    e.Revision = 4;
    for (const std::string& plain : {std::string(), std::string("x"), std::string(16, 'y'),
                                    std::string(1000, 'z')}) {
      e.ComputeObjectKey(7, 0);
      e.InitCipher(e.ObjectKey);
      const std::string c = e.EncryptData(plain);
      if (method != cmIdentity && !plain.empty()) {
        EXPECT_NE(c, plain);
      }
      e.ComputeObjectKey(7, 0);
      e.InitCipher(e.ObjectKey);
      EXPECT_EQ(e.DecryptData(c), plain);
    }
  }
}

// The iterated hash of 256-bit keys against values worked out apart from
// this code (another SHA and AES implementation): an empty password, a short
// owner password over a U value, and a long one whose rounds span many
// blocks.
TEST(PDFEncryption, IteratedHashGivesKnownValues) {
  std::string userValue;
  for (int i = 0; i < 48; ++i) userValue += char(i);
  std::string longPassword;
  for (int i = 0; i < 20; ++i) longPassword += "\xC3\xA9t\xC3\xA9 ";
  const struct {
    std::string password, salt, userData;
    const char* hash;
  } cases[] = {
      {"", "saltsalt", "", "F383E1CDCD8E7E67F45A599473D3F5A7BD181C381364391074CAFE0713E3331D"},
      {"ow", "12345678", userValue, "19C359E48AB3C69604CE10C363A0D1511B3AF58B8182A97CDB1CB7665E910BA6"},
      {longPassword, std::string("\x00\xFF\x10\x20\x30\x40\x50\x60", 8), userValue,
       "FE9C59BD63A1BB8D0E7570A31E8E4A90911D2620693308F311DF72D1B0C71B6D"},
  };
  TPDFEncryption e;
  e.Revision = 6;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password.size());
    EXPECT_EQ(BytesToHex(e.HashAES256(c.password, c.salt, c.userData), 0), c.hash);
  }
}

TEST(PDFEncryption, BadAESDataIsAnError) {
  TPDFEncryption e;
  e.Method = cmAES128;
  e.InitCipher(std::string(16, 'k'));
  const std::string good = e.EncryptData("hello");
  EXPECT_EQ(e.DecryptData(good.substr(0, 16)), "");  // the vector alone
  std::string badPad = good;
  // Through the vector, so the padding byte (11 for "hello") becomes 94
  // every time; garbling the block itself left it valid one time in 256.
  badPad[15] ^= 0x55;
  const std::string cases[] = {good.substr(0, 20), good.substr(0, 8), badPad};
  for (const std::string& data : cases) EXPECT_THROW(e.DecryptData(data), pdfbase::EPDFError);
}

TEST(PDFEncryption, UserValueOfRevisionTwoMatchesItsOwnCheck) {
  TPDFEncryption e;
  e.Revision = 2;
  e.KeyBits = 40;
  e.DocID = "0123456789abcdef";
  e.Permissions = -4;
  e.OwnerValue = std::string(32, 'o');
  e.UserValue = e.ComputeUserValue(e.ComputeFileKey(PadPassword("secret")));
  EXPECT_TRUE(e.CheckUserPassword("secret"));
  EXPECT_EQ(e.FileKey.size(), 5u);
  EXPECT_FALSE(e.CheckUserPassword("other"));
}

}  // namespace
}  // namespace pdfcore

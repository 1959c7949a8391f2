// Digital IDs judged by the openssl program, and the stores they are
// imported into.
#include "platform/certstore.h"
#include "platform/digital_id.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/fs.h"
#include "tests/support/TestSupport.h"

using namespace platform::certstore;
using tessatest::ScopedEnv;

namespace {

constexpr const char* kOpenSsl = "/usr/bin/openssl";
// The organisation holds a comma, so the values are quoted. The short names S and E come back from
// openssl as ST and emailAddress, while the store keeps them as written here.
constexpr const char* kSubject =
    "CN=\"Jane Roe\",OU=\"Legal\",O=\"Roe, Doe and Partners\",L=\"Springfield\",S=\"Oregon\",C=\"US\","
    "E=\"jane@example.org\"";

tessatest::RunResult OpenSsl(std::vector<std::string> args) {
  args.insert(args.begin(), kOpenSsl);
  return tessatest::Run(args);
}

// The certificate of a PFX file as "openssl x509 -text" shows it.
std::string CertificateText(const std::string& pfx, const std::string& password, const std::string& pem) {
  // With -nokeys and -clcerts the PEM file gets the certificate without its key. It stays at the
  // given path, where the expiry checks read it again. The checks are EXPECT because ASSERT cannot
  // return from a function that gives a value.
  const auto out = OpenSsl({"pkcs12", "-in", pfx, "-passin", "pass:" + password, "-nokeys", "-clcerts", "-out", pem});
  EXPECT_EQ(out.code, 0) << out.output;
  const auto text = OpenSsl({"x509", "-in", pem, "-noout", "-text"});
  EXPECT_EQ(text.code, 0) << text.output;
  return text.output;
}

// Each test gets a fresh folder, and XDG_DATA_HOME points into it, so the user's store of the
// account running the tests is not touched. dir must be declared first: the other two members are
// built from it, and it is destroyed after them.
class DigitalId : public ::testing::Test {
protected:
  tessatest::TempFolder dir;
  ScopedEnv data{"XDG_DATA_HOME", dir / "data"};
  std::string machine = dir / "program/configs/certs/";
};

TEST_F(DigitalId, OpensWithItsPasswordAndShowsTheCertificateAsAsked) {
  // Both passes use the same id.pfx and cert.pem, so the second also shows that creating an ID
  // replaces an existing file. The empty password is a case of its own for the file's encryption
  // and integrity check.
  for (const std::string password : {"s3cret pass", ""}) {
    SCOPED_TRACE("password \"" + password + "\"");
    const std::string pfx = dir / "id.pfx";
    ASSERT_TRUE(CreateSelfSignedPfx(pfx, kSubject, password, 0));
    EXPECT_EQ(tessatest::ModeOf(pfx), 0600u);
    // -noenc makes openssl print the key in the clear. A key left encrypted would read "BEGIN
    // ENCRYPTED PRIVATE KEY", which does not contain the text searched for.
    const auto info = OpenSsl({"pkcs12", "-info", "-in", pfx, "-passin", "pass:" + password, "-noenc"});
    EXPECT_EQ(info.code, 0) << info.output;
    EXPECT_NE(info.output.find("BEGIN PRIVATE KEY"), std::string::npos) << info.output;
    // In the second pass this shows that an empty password is still a password: another one does
    // not open the file.
    EXPECT_NE(OpenSsl({"pkcs12", "-info", "-in", pfx, "-passin", "pass:wrong", "-noenc"}).code, 0);

    const std::string text = CertificateText(pfx, password, dir / "cert.pem");
    for (const char* expected :
         {"Version: 3 (0x2)", "Signature Algorithm: sha256WithRSAEncryption", "Public-Key: (3072 bit)",
          "Issuer: CN = Jane Roe, OU = Legal, O = \"Roe, Doe and Partners\", L = Springfield, ST = Oregon, C = US, "
          "emailAddress = jane@example.org",
          "Subject: CN = Jane Roe, OU = Legal, O = \"Roe, Doe and Partners\", L = Springfield, ST = Oregon, C = US, "
          "emailAddress = jane@example.org",
          "X509v3 Key Usage: \n                Digital Signature, Key Encipherment, Data Encipherment, Key Agreement",
          "X509v3 Basic Constraints: \n                CA:TRUE, pathlen:1", "X509v3 Subject Key Identifier",
          "X509v3 Authority Key Identifier", "DirName:/CN=Jane Roe"})
      EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // openssl prints "critical" beside an extension marked so, hence its absence from the whole
    // text covers every extension at once.
    EXPECT_EQ(text.find("critical"), std::string::npos) << text;
    // The ID was made with purposes 0, which must leave the extension out rather than write an
    // empty one.
    EXPECT_EQ(text.find("Extended Key Usage"), std::string::npos);
    // The authority key identifier names the certificate's own key.
    const auto ski = text.find("Subject Key Identifier: \n                ");
    ASSERT_NE(ski, std::string::npos);
    // The searched heading with its line break and 16 spaces is 41 characters long. The identifier
    // after it is 20 bytes as hex pairs with colons between: 20 * 3 - 1 = 59.
    const std::string keyId = text.substr(ski + 41, 59);
    // The search starts at 41 + 59 = 100, just past the identifier, so it cannot find the
    // subject's own entry again.
    EXPECT_NE(text.find(keyId, ski + 100), std::string::npos) << keyId;
    // One year: valid now and in 364 days, not in 367.
    EXPECT_EQ(OpenSsl({"x509", "-in", dir / "cert.pem", "-noout", "-checkend", std::to_string(364 * 86400)}).code, 0);
    // -checkend fails when the certificate ends within the given seconds. The gap between 364 and
    // 367 days leaves room for a year of 366 days.
    EXPECT_NE(OpenSsl({"x509", "-in", dir / "cert.pem", "-noout", "-checkend", std::to_string(367 * 86400)}).code, 0);
  }
}

TEST_F(DigitalId, PurposesBecomeEnhancedKeyUsagesAndABlankSubjectIsTheDefaultName) {
  const std::string pfx = dir / "id.pfx";
  ASSERT_TRUE(CreateSelfSignedPfx(pfx, " ", "pw", kPurposeCodeSigning | kPurposeEmailProtection));
  const std::string text = CertificateText(pfx, "pw", dir / "cert.pem");
  // The line break in the expected text proves that no other attribute follows the default name.
  EXPECT_NE(text.find("Subject: CN = VarnelUser\n"), std::string::npos) << text;
  EXPECT_NE(text.find("X509v3 Extended Key Usage: \n                Code Signing, E-mail Protection"),
            std::string::npos)
      << text;
}

TEST_F(DigitalId, FailuresNameTheStepAndTheReasonAndWriteNothing) {
  struct Case {
    std::string file, subject, message;
  };
  // Each message is a prefix that names the step. The three-letter country parses well and fails
  // only in the second step, since a country code has two letters; the last case has a good
  // subject and fails at the file.
  const Case cases[] = {
      {"", "CN=\"a\"", "No valid file name:"},
      {dir / "q.pfx", "CN=\"say \"hi\"\"", "CertStrToName_1: invalid attribute key, value or delimiter in the name"},
      {dir / "q.pfx", "CN=\"a\",", "CertStrToName_1: "},
      {dir / "q.pfx", "CN=\"a\",C=\"USA\"", "CertStrToName_2: string too long"},
      {dir / "no/such/folder/q.pfx", "CN=\"a\"", "CreateFile: "},
  };
  // Long enough that no random folder name in a message can hold it.
  const std::string password = "secret-of-the-failing-id";
  for (const Case& c : cases) {
    try {
      CreateSelfSignedPfx(c.file, c.subject, password, 0);
      ADD_FAILURE() << c.subject << " was accepted";
    } catch (const CertificateError& e) {
      // rfind from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
      EXPECT_EQ(std::string(e.what()).find(password), std::string::npos) << e.what();
    }
  }
  // Neither a partial file nor a temporary one may remain, also where the target folder exists and
  // only the subject was bad.
  EXPECT_EQ(tessatest::FolderEntries(dir.path()), std::vector<std::string>{});
}

TEST_F(DigitalId, ImportFillsBothStoresWithTheParsedSubject) {
  const std::string pfx = dir / "id.pfx";
  ASSERT_TRUE(CreateSelfSignedPfx(pfx, kSubject, "", 0));
  ASSERT_TRUE(ImportPfxFile(pfx, "", machine));
  const std::string user = UserStoreFolder();
  EXPECT_EQ(user, dir / "data/tessaline/certs/");
  for (const std::string& folder : {user, machine}) {
    SCOPED_TRACE(folder);
    // The imported files hold private keys, so the folder and the files in it are open to their
    // owner alone.
    EXPECT_EQ(tessatest::ModeOf(platform::fs::ExcludeTrailingSlash(folder)), 0700u);
    const auto list = CertStore(folder).List();
    ASSERT_EQ(list.size(), 1u);
    const CertificateInfo& c = list[0];
    EXPECT_EQ(tessatest::ModeOf(c.File), 0600u);
    EXPECT_EQ(c.CommonName, "Jane Roe");
    // A value with a comma stays one value.
    EXPECT_EQ(c.Subject, "Jane Roe, Legal, Roe, Doe and Partners, Springfield, Oregon, US, jane@example.org");
    // The joined subject cannot be split back: its commas would give eight pieces for seven
    // attributes. The entries keep the values apart, and the comparison also fixes their order.
    const std::vector<NameEntry> entries = {{"CN", "Jane Roe"}, {"OU", "Legal"},  {"O", "Roe, Doe and Partners"},
                                            {"L", "Springfield"}, {"S", "Oregon"}, {"C", "US"},
                                            {"E", "jane@example.org"}};
    EXPECT_EQ(c.SubjectEntries, entries);
    EXPECT_EQ(c.IssuerEntries, entries);
    EXPECT_TRUE(c.IssuerVerified);
    EXPECT_TRUE(c.HasPrivateKey);
    const int64_t days = (c.NotAfter - c.NotBefore) / 86400;
    EXPECT_TRUE(days == 365 || days == 366) << days;
    EXPECT_EQ(c.Thumbprint.size(), 40u);
  }
  // Importing again replaces the copy; a second ID of the same name is a
  // second certificate.
  ASSERT_TRUE(ImportPfxFile(pfx, "", machine));
  EXPECT_EQ(CertStore(user).List().size(), 1u);
  ASSERT_TRUE(CreateSelfSignedPfx(pfx, kSubject, "", 0));
  // An empty third argument leaves out the installation store, which is why that one still lists a
  // single certificate at the end.
  ASSERT_TRUE(ImportPfxFile(pfx, "", ""));
  const auto list = CertStore(user).List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_NE(list[0].Thumbprint, list[1].Thumbprint);
  EXPECT_EQ(list[1].CommonName, "Jane Roe");
  EXPECT_EQ(CertStore(machine).List().size(), 1u);
}

TEST_F(DigitalId, ImportRefusals) {
  const std::string pfx = dir / "id.pfx";
  ASSERT_TRUE(CreateSelfSignedPfx(pfx, "CN=\"x\"", "right", 0));
  // A byte for byte copy with the right password, so only the extension can be the reason for its
  // refusal.
  tessatest::WriteWholeFile(dir / "id.p12", tessatest::ReadWholeFile(pfx));
  tessatest::WriteWholeFile(dir / "junk.pfx", "not a pfx");
  // A missing file or another extension gives false; a PFX that cannot be opened throws.
  EXPECT_FALSE(ImportPfxFile(dir / "missing.pfx", "right", machine));
  EXPECT_FALSE(ImportPfxFile(dir / "id.p12", "right", machine));
  struct Case {
    std::string file, password, message;
  };
  for (const Case& c : {Case{pfx, "wrong", "PFXImportCertStore: mac verify failure"},
                        Case{dir / "junk.pfx", "right", "PFXImportCertStore: "}}) {
    try {
      ImportPfxFile(c.file, c.password, machine);
      ADD_FAILURE() << c.file;
    } catch (const CertificateError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
      EXPECT_EQ(std::string(e.what()).find(c.password), std::string::npos) << e.what();
    }
  }
  // This must come before the first successful import below: it shows that refused files do not
  // even create the store folders.
  EXPECT_FALSE(platform::fs::DirectoryExists(UserStoreFolder()));
  EXPECT_FALSE(platform::fs::DirectoryExists(machine));
  // An installation store that cannot be made does not stop the user's;
  // a user's store that cannot be made fails the import.
  tessatest::WriteWholeFile(dir / "program", "a file where the folder would be");
  EXPECT_TRUE(ImportPfxFile(pfx, "right", machine));
  EXPECT_EQ(CertStore(UserStoreFolder()).List().size(), 1u);
  // Replaces the fixture's value until the test ends, so the user's store would lie below a
  // regular file, where not even root can make a folder.
  ScopedEnv blocked("XDG_DATA_HOME", dir / "program");
  try {
    ImportPfxFile(pfx, "right", "");
    ADD_FAILURE() << "imported into a store that cannot be made";
  } catch (const CertificateError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("CertAddEncodedCertificateToStore: Cannot create folder", 0), 0u) << e.what();
  }
}

TEST_F(DigitalId, StoreListPassesOverWhatIsNotACertificate) {
  EXPECT_TRUE(CertStore(dir / "none/").List().empty());
  const std::string pfx = dir / "id.pfx";
  ASSERT_TRUE(CreateSelfSignedPfx(pfx, "CN=\"x\"", "pw", 0));
  ASSERT_TRUE(ImportPfxFile(pfx, "pw", ""));
  // The name and first line look like a certificate, but the content does not parse; one such file
  // must not spoil the listing.
  tessatest::WriteWholeFile(UserStoreFolder() + "junk.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n");
  tessatest::WriteWholeFile(UserStoreFolder() + "notes.txt", "x");
  const auto list = CertStore(UserStoreFolder()).List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Subject, "x");
  // Names are matched without regard to case, and an absent one gives an empty value.
  EXPECT_EQ(NameValue(list[0].SubjectEntries, "cn"), "x");
  EXPECT_EQ(NameValue(list[0].SubjectEntries, "ou"), "");
}

}  // namespace

// Encrypted documents, and documents that only look so, read as qpdf reads
// them; a rewrite asked to keep a document's encryption keeps its handler,
// permissions and key, and every rewrite keeps the document's dates as the
// moments they were. Fixtures are made by qpdf in the test; qpdf, pdfinfo and
// pdftotext judge.
#include <gtest/gtest.h>

#include "pdf/tool/tests/VrimgTestSupport.h"
#include "platform/fs.h"
#include "tests/support/PdfCorpus.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// qpdf --encrypt with the given words before "--".
void Encrypt(const std::string& input, const std::string& output, std::vector<std::string> words) {
  std::vector<std::string> argv{"/usr/bin/qpdf", "--allow-weak-crypto", "--encrypt"};
  argv.insert(argv.end(), words.begin(), words.end());
  argv.insert(argv.end(), {"--", input, output});
  const tessatest::RunResult r = tessatest::Run(argv);
  ASSERT_EQ(r.code, 0) << r.output;
}

// qpdf's account of a file's encryption, its key included.
std::string Encryption(const std::string& file, const std::string& password = {}) {
  return tessatest::Run({"/usr/bin/qpdf", "--show-encryption-key", "--show-encryption", "--password=" + password, file})
      .output;
}

// One field of the information report ("PAGECOUNT", "ENCRYPTED" ...).
std::string Field(const std::string& report, const std::string& name) {
  const std::string start = "#$@" + name + "@START$#", end = "#$@" + name + "@END$#";
  const size_t at = report.find(start);
  if (at == std::string::npos) return "(missing)";
  const size_t from = at + start.size();
  return report.substr(from, report.find(end, from) - from);
}

// The /Length of the /Encrypt dictionary qpdf wrote (128) given as Bits
// (left out when Bits is empty), the file's size kept.
std::string WithEncryptLength(std::string pdf, const std::string& bits) {
  const size_t dict = pdf.find("/Filter /Standard");
  const size_t open = pdf.rfind(" obj", dict), close = pdf.find("endobj", dict);
  const size_t at = pdf.find("/Length 128", open);
  EXPECT_TRUE(dict != std::string::npos && at != std::string::npos && at < close) << pdf.substr(open, 400);
  if (at != std::string::npos)
    pdf.replace(at, 11, bits.empty() ? std::string(11, ' ') : ("/Length " + bits + "   ").substr(0, 11));
  return pdf;
}

TEST(ProtectedDocuments, EmptyPasswordThatOpensAsOwnerPasswordOpensAes256) {
  vrimgtest::TempFolder dir;
  const std::string plain = dir.Path("plain.pdf"), locked = dir.Path("owner-empty.pdf");
  tessatest::WriteWholeFile(plain, vrimgtest::TaggedPdf("Page ", 1));
  // A user password of its own and an empty owner password: the empty
  // password opens it, as its owner's.
  Encrypt(plain, locked, {"u", "", "256", "--allow-insecure"});
  ASSERT_TRUE(Has(Encryption(locked), "Supplied password is owner password")) << Encryption(locked);
  const std::string report = dir.Path("report.txt");
  auto run = vrimgtest::Vrimg({"f21", locked, report, "end"});
  ASSERT_EQ(run.result, 0) << run.output;
  const std::string text = tessatest::ReadWholeFile(report);
  EXPECT_EQ(Field(text, "PAGECOUNT"), "1");
  EXPECT_EQ(Field(text, "ENCRYPTED"), "True");
  EXPECT_EQ(Field(text, "ENCRYPTIONTYPE"), "aes256");
  EXPECT_EQ(Field(text, "OWNERPASSWORD"), "True");
  const std::string out = dir.Path("out.pdf");
  run = vrimgtest::Vrimg({"f22", locked, out, "end"});
  ASSERT_EQ(run.result, 0) << run.output;
  tessatest::ExpectQpdfClean(out);
  EXPECT_EQ(vrimgtest::PdfPageText(out, 1), "Page 1");
}

// A file that holds a whole unencrypted document and, behind it, an
// encrypted copy whose offsets count from its own start: its cross-reference
// data points nowhere, and the newest trailer names an encryption the empty
// password does not open. qpdf and pdfinfo read the unencrypted revision;
// so does the reader, and no password result is given for it. The copy
// holds each object as the unencrypted revision wrote it, not the
// encrypted copy's bytes read without their key.
TEST(ProtectedDocuments, DamagedFileWithAnUnencryptedRevisionIsNoLockedDocument) {
  vrimgtest::TempFolder dir;
  const std::string plain = dir.Path("plain.pdf"), locked = dir.Path("locked.pdf"), joined = dir.Path("joined.pdf");
  tessatest::WriteWholeFile(plain, vrimgtest::TaggedPdf("Page ", 1));
  Encrypt(plain, locked, {"user", "owner", "128", "--use-aes=n"});
  tessatest::WriteWholeFile(joined, tessatest::ReadWholeFile(plain) + tessatest::ReadWholeFile(locked));
  ASSERT_TRUE(Has(tessatest::Run({"/usr/bin/qpdf", "--show-encryption", joined}).output, "File is not encrypted"));
  ASSERT_EQ(vrimgtest::PdfInfo(joined)["Encrypted"], "no");
  const int pages = tessatest::QpdfPageCount(joined);
  ASSERT_GT(pages, 0);

  const std::string report = dir.Path("report.txt");
  auto run = vrimgtest::Vrimg({"f21", joined, report, "end"});
  ASSERT_EQ(run.result, 0) << run.output;
  const std::string text = tessatest::ReadWholeFile(report);
  EXPECT_EQ(Field(text, "ENCRYPTED"), "False");
  EXPECT_EQ(Field(text, "PAGECOUNT"), std::to_string(pages));
  const std::string out = dir.Path("out.pdf");
  run = vrimgtest::Vrimg({"f22", joined, out, "end"});
  ASSERT_EQ(run.result, 0) << run.output;
  EXPECT_EQ(tessatest::QpdfPageCount(out), pages);
  EXPECT_TRUE(Has(tessatest::Run({"/usr/bin/qpdf", "--show-encryption", out}).output, "File is not encrypted"));
  tessatest::ExpectQpdfClean(out);
  EXPECT_EQ(vrimgtest::PdfPageText(out, 1), vrimgtest::PdfPageText(plain, 1));
  EXPECT_FALSE(vrimgtest::PdfPageText(out, 1).empty());

  // The encrypted copy alone is locked, and says so.
  run = vrimgtest::Vrimg({"f21", locked, report, "end"});
  EXPECT_EQ(run.result, 22) << run.output;
}

// An encrypted file cut inside its trailer, before /ID and /Encrypt: the
// scan finds the trailer's /Root but no encryption, while the handler's
// dictionary stands in the file and every stream is ciphertext. No copy of
// the ciphertext is made (qpdf finds no trailer; pdfinfo takes the file for
// unencrypted): the information read and the rewrite refuse it and say why.
TEST(ProtectedDocuments, EncryptedFileWhoseTrailerIsLostIsRefused) {
  vrimgtest::TempFolder dir;
  const std::string plain = dir.Path("plain.pdf");
  tessatest::WriteWholeFile(plain, vrimgtest::TaggedPdf("Page ", 2));
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"rc4-40", {"", "ow", "40"}},
      {"rc4-128", {"", "ow", "128", "--use-aes=n"}},
      {"aes-128", {"", "ow", "128", "--use-aes=y"}},
      {"aes-256", {"", "ow", "256"}},
  };
  for (const auto& [name, encryption] : cases) {
    SCOPED_TRACE(name);
    const std::string made = dir.Path(std::string(name) + "-made.pdf"), cut = dir.Path(std::string(name) + ".pdf");
    Encrypt(plain, made, encryption);
    const std::string bytes = tessatest::ReadWholeFile(made);
    const size_t trailer = bytes.rfind("trailer");
    const size_t id = bytes.find("/ID", trailer);
    ASSERT_TRUE(trailer != std::string::npos && id != std::string::npos && bytes.find("/Encrypt", trailer) > id)
        << bytes.substr(trailer == std::string::npos ? 0 : trailer);
    tessatest::WriteWholeFile(cut, bytes.substr(0, id));
    EXPECT_EQ(vrimgtest::PdfInfo(cut)["Encrypted"], "no");
    EXPECT_NE(tessatest::Run({"/usr/bin/qpdf", "--check", cut}).code, 0);

    const std::string report = dir.Path(std::string(name) + ".txt"), out = dir.Path(std::string(name) + "-out.pdf");
    auto run = vrimgtest::Vrimg({"f21", cut, report, "end"});
    EXPECT_EQ(run.result, 2) << run.output;
    EXPECT_TRUE(Has(Field(tessatest::ReadWholeFile(report), "OPENERROR"), "trailer, which names the encryption, is lost"))
        << tessatest::ReadWholeFile(report);
    run = vrimgtest::Vrimg({"f22", cut, out, "end"});
    EXPECT_EQ(run.result, -200) << run.output;
    EXPECT_TRUE(Has(run.output, "is encrypted")) << run.output;
    EXPECT_FALSE(platform::fs::FileExists(out)) << "no copy of ciphertext";
  }
}

// An /Encrypt entry that is null, or names an object the file does not
// hold, encrypts nothing: qpdf and pdfinfo read the file as it is.
TEST(ProtectedDocuments, EncryptEntryThatNamesNothingEncryptsNothing) {
  vrimgtest::TempFolder dir;
  const std::vector<std::string> bodies{"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 300]/Contents 4 0 R"
                                        "/Resources<</Font<</F1 5 0 R>>>>>>",
                                        tessatest::StreamBody("", "BT /F1 20 Tf 30 150 Td (Plain page) Tj ET"),
                                        "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"};
  for (const char* entry : {"/Encrypt null", "/Encrypt 99 0 R"}) {
    SCOPED_TRACE(entry);
    const std::string input = dir.Path("in.pdf"), report = dir.Path("report.txt"), out = dir.Path("out.pdf");
    tessatest::WriteWholeFile(input, tessatest::MakePdf(bodies, std::string("/Root 1 0 R") + entry));
    ASSERT_EQ(vrimgtest::PdfInfo(input)["Encrypted"], "no");
    auto run = vrimgtest::Vrimg({"f21", input, report, "end"});
    ASSERT_EQ(run.result, 0) << run.output;
    EXPECT_EQ(Field(tessatest::ReadWholeFile(report), "ENCRYPTED"), "False");
    EXPECT_EQ(Field(tessatest::ReadWholeFile(report), "PAGECOUNT"), "1");
    run = vrimgtest::Vrimg({"f22", input, out, "end"});
    ASSERT_EQ(run.result, 0) << run.output;
    tessatest::ExpectQpdfClean(out);
    EXPECT_EQ(vrimgtest::PdfPageText(out, 1), "Plain page");
  }
}

// An /Encrypt /Length that does not fit: crypt filters (/V 4) take 128 bits
// whatever it says, a length outside 40 to 128 falls back to the ones the
// revision allows, and a 128-bit key without /Length opens after 40 bits
// fail, as qpdf reads them.
TEST(ProtectedDocuments, EncryptLengthThatDoesNotFitIsReadAsQpdfReadsIt) {
  vrimgtest::TempFolder dir;
  const std::string plain = dir.Path("plain.pdf");
  tessatest::WriteWholeFile(plain, vrimgtest::TaggedPdf("Page ", 2));
  struct Case {
    const char* name;
    std::vector<std::string> encryption;
    const char* length;
  } cases[] = {
      {"aes128-40", {"", "ow", "128", "--use-aes=y"}, "40"},
      {"aes128-56", {"", "ow", "128", "--use-aes=y"}, "56"},
      {"aes128-256", {"", "ow", "128", "--use-aes=y"}, "256"},
      {"v4-rc4-40", {"", "ow", "128", "--force-V4", "--use-aes=n"}, "40"},
      {"rc4-16", {"", "ow", "128", "--use-aes=n"}, "16"},
      {"rc4-0", {"", "ow", "128", "--use-aes=n"}, "0"},
      {"rc4-128-without-length", {"", "ow", "128", "--use-aes=n"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string made = dir.Path(std::string(c.name) + "-made.pdf"), odd = dir.Path(std::string(c.name) + ".pdf");
    Encrypt(plain, made, c.encryption);
    tessatest::WriteWholeFile(odd, WithEncryptLength(tessatest::ReadWholeFile(made), c.length));
    ASSERT_EQ(tessatest::Run({"/usr/bin/qpdf", "--check", odd}).code, 0) << "qpdf reads it";
    const std::string report = dir.Path(std::string(c.name) + ".txt");
    auto run = vrimgtest::Vrimg({"f21", odd, report, "end"});
    ASSERT_EQ(run.result, 0) << run.output;
    EXPECT_EQ(Field(tessatest::ReadWholeFile(report), "PAGECOUNT"), "2");
    const std::string out = dir.Path(std::string(c.name) + "-out.pdf");
    run = vrimgtest::Vrimg({"f22", odd, out, "end"});
    ASSERT_EQ(run.result, 0) << run.output;
    tessatest::ExpectQpdfClean(out);
    EXPECT_EQ(vrimgtest::PdfPageText(out, 2), "Page 2");
  }
}

// "-encryptas" keeps a document's encryption through the rewrites of the
// converter's PDF road, for every handler; the command's own encryption
// still wins, and another file's encryption can be taken.
TEST(ProtectedDocuments, RewritesKeepTheEncryptionTheyAreAskedToKeep) {
  vrimgtest::TempFolder dir;
  const std::string plain = dir.Path("plain.pdf");
  tessatest::WriteWholeFile(plain, vrimgtest::TaggedPdf("Page ", 2));
  struct Handler {
    const char* name;
    std::vector<std::string> encryption;
  } handlers[] = {
      {"rc4-40", {"", "ow", "40", "--print=n", "--modify=n", "--extract=n"}},
      {"rc4-128", {"", "ow", "128", "--use-aes=n", "--print=none", "--modify=none", "--extract=n"}},
      {"v4-rc4", {"", "ow", "128", "--force-V4", "--use-aes=n", "--print=none", "--modify=none", "--extract=n"}},
      {"aes-128", {"", "ow", "128", "--use-aes=y", "--print=none", "--modify=none", "--extract=n"}},
      {"aes-256", {"", "ow", "256", "--print=none", "--modify=none", "--extract=n"}},
  };
  for (const Handler& h : handlers) {
    SCOPED_TRACE(h.name);
    const std::string source = dir.Path(std::string(h.name) + ".pdf");
    Encrypt(plain, source, h.encryption);
    const std::string expected = Encryption(source);
    ASSERT_TRUE(Has(expected, "modify anything: not allowed")) << expected;
    const std::vector<std::vector<std::string>> commands = {
        {"f2n", "{out}", "-encryptas", "{out}", "end"},
        {"f5", "{out}", "{out}", "-lin", "True", "-encryptas", "{out}", "end"},
        {"f10", "{out}", "{out}", "-p3", "300", "-p4", "400", "-encryptas", "{out}", "end"},
    };
    for (const auto& words : commands) {
      SCOPED_TRACE(words[0]);
      const std::string out = dir.Path(std::string(h.name) + "-" + words[0] + ".pdf");
      tessatest::WriteWholeFile(out, tessatest::ReadWholeFile(source));
      std::vector<std::string> args;
      for (const std::string& w : words) args.push_back(w == "{out}" ? out : w);
      const auto run = vrimgtest::Vrimg(args);
      ASSERT_EQ(run.result, 0) << run.output;
      EXPECT_EQ(Encryption(out), expected);
      EXPECT_TRUE(Has(Encryption(out, "ow"), "Supplied password is owner password"));
      tessatest::ExpectQpdfClean(out);
      EXPECT_EQ(vrimgtest::PdfPageText(out, 2), "Page 2");
    }
  }

  // Another file's encryption: a plain rewrite of the renderer's output
  // takes the input's.
  const std::string source = dir.Path("aes-256.pdf"), taken = dir.Path("taken.pdf");
  auto run = vrimgtest::Vrimg({"f5", plain, taken, "-encryptas", source, "end"});
  ASSERT_EQ(run.result, 0) << run.output;
  EXPECT_EQ(Encryption(taken), Encryption(source));
  // The command's own encryption wins.
  const std::string own = dir.Path("own.pdf");
  run = vrimgtest::Vrimg({"f5", source, own, "-ekeylength", "128", "-aes", "True", "-encryptas", source, "end"},
                         {"VRIMG_OWNER=other"});
  ASSERT_EQ(run.result, 0) << run.output;
  EXPECT_TRUE(Has(Encryption(own, "other"), "Supplied password is owner password")) << Encryption(own, "other");
  EXPECT_TRUE(Has(Encryption(own), "stream encryption method: AESv2"));
  // An encryption the password does not open is not taken: nothing is written.
  const std::string locked = dir.Path("locked.pdf"), refused = dir.Path("refused.pdf");
  Encrypt(plain, locked, {"user", "owner", "256"});
  run = vrimgtest::Vrimg({"f5", plain, refused, "-encryptas", locked, "end"});
  EXPECT_NE(run.result, 0) << run.output;
  EXPECT_TRUE(Has(run.output, "cannot be kept")) << run.output;
  EXPECT_FALSE(platform::fs::FileExists(refused));
}

// The Info dictionary's date entries as the file stores them, decrypted.
std::string StoredDates(const std::string& file) {
  const std::string qdf =
      tessatest::Run({"/usr/bin/qpdf", "--qdf", "--object-streams=disable", "--decrypt", file, "-"}).output;
  std::string dates;
  for (const char* key : {"/CreationDate (", "/ModDate ("}) {
    const size_t at = qdf.find(key);
    if (at != std::string::npos) dates += qdf.substr(at, qdf.find(')', at) - at + 1) + " ";
  }
  return dates;
}

// A rewrite keeps the document's dates as the moments they name, whatever
// the machine's zone: an offset stays, a date without one stays without.
// The merge command builds its Info anew from the creation date it read.
TEST(ProtectedDocuments, RewritesKeepDatesWithTheirOffsets) {
  vrimgtest::TempFolder dir;
  std::vector<std::string> bodies{"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[4 0 R]/Count 1>>",
                                  "<</Title(Dated)/CreationDate(D:20230810150707+02'00')/ModDate(D:20230810151209)>>",
                                  "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 300]/Contents 5 0 R"
                                  "/Resources<</Font<</F1 6 0 R>>>>>>",
                                  tessatest::StreamBody("", "BT /F1 24 Tf 40 150 Td (Dated page) Tj ET"),
                                  "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"};
  const std::string offset = dir.Path("offset.pdf"), none = dir.Path("none.pdf");
  tessatest::WriteWholeFile(offset, tessatest::MakePdf(bodies, "/Root 1 0 R/Info 3 0 R"));
  bodies[2] = "<</Title(Dated)/CreationDate(D:20230810150707)/ModDate(D:20230810151209-05'30')>>";
  tessatest::WriteWholeFile(none, tessatest::MakePdf(bodies, "/Root 1 0 R/Info 3 0 R"));
  // The AES-256 shape of the field: restricted, opened with its empty user
  // password and rewritten keeping its encryption.
  const std::string locked = dir.Path("locked.pdf");
  Encrypt(offset, locked, {"", "ow", "256", "--extract=n", "--modify=none"});
  const std::vector<std::string> zone{"TZ=EST5EDT,M3.2.0,M11.1.0"};
  struct Case {
    std::vector<std::string> args;  // {in}: the input, {out}: the output
    std::string input;
    const char* created;  // pdfinfo -isodates
    const char* stored;   // the creation date as stored
  } cases[] = {
      {{"f5", "{in}", "{out}", "end"}, offset, "2023-08-10T15:07:07+02", "(D:20230810150707+02'00')"},
      {{"f5", "{in}", "{out}", "end"}, none, nullptr, "(D:20230810150707)"},
      {{"f2n", "{out}", "end"}, offset, "2023-08-10T15:07:07+02", "(D:20230810150707+02'00')"},
      {{"f5", "{in}", "{out}", "-encryptas", "{in}", "end"}, locked, "2023-08-10T15:07:07+02",
       "(D:20230810150707+02'00')"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string out = dir.Path("out" + std::to_string(++n) + ".pdf");
    SCOPED_TRACE(out);
    tessatest::WriteWholeFile(out, tessatest::ReadWholeFile(c.input));
    std::vector<std::string> args;
    for (const std::string& w : c.args) args.push_back(w == "{in}" ? c.input : w == "{out}" ? out : w);
    const auto run = vrimgtest::Vrimg(args, zone);
    ASSERT_EQ(run.result, 0) << run.output;
    tessatest::ExpectQpdfClean(out);
    EXPECT_TRUE(Has(StoredDates(out), std::string("/CreationDate ") + c.stored)) << StoredDates(out);
    if (c.created) {
      const std::string info = tessatest::Run({"/usr/bin/pdfinfo", "-isodates", out}).output;
      EXPECT_TRUE(Has(info, std::string("CreationDate:    ") + c.created + "\n")) << info;
    }
    EXPECT_EQ(vrimgtest::PdfPageText(out, 1), "Dated page");
  }
  EXPECT_EQ(Encryption(dir.Path("out4.pdf")), Encryption(locked));
}

}  // namespace

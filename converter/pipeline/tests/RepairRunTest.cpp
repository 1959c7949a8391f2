// PDF to PDF in a running converter (the `make run` layout): a PDF read
// cleanly is delivered as it came, a damaged one only as the toolkit's whole
// copy of what it read, and no PDF goes out unread when the information
// object cannot be made.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/InstallRoot.h"
#include "tests/support/PdfCorpus.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using kerneltest::Drop;
using kerneltest::Names;
using kerneltest::ReadAll;
using kerneltest::RunningConverter;
using kerneltest::WaitFor;

const char* const kPageWords[] = {"Page one", "Page two", "Page three"};

// Three pages of text in Helvetica, a note on the first.
std::vector<std::string> DocumentBodies() {
  std::vector<std::string> bodies{"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[4 0 R 6 0 R 8 0 R]/Count 3>>",
                                  "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"};
  for (int i = 0; i < 3; ++i) {
    const std::string content = std::to_string(5 + 2 * i) + " 0 R";
    bodies.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<</F1 3 0 R>>>>/Contents " +
                     content + (i == 0 ? "/Annots[10 0 R]" : "") + ">>");
    bodies.push_back(tessatest::StreamBody("", std::string("BT /F1 24 Tf 72 700 Td (") + kPageWords[i] + ") Tj ET"));
  }
  bodies.push_back("<</Type/Annot/Subtype/Text/Rect[72 600 92 620]/Contents(Note)/P 4 0 R>>");
  return bodies;
}

std::string Document() { return tessatest::MakePdf(DocumentBodies(), "/Root 1 0 R"); }

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  const size_t at = text.rfind(what);
  EXPECT_NE(at, std::string::npos) << what;
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

// The cross-reference entry of object n.
size_t EntryAt(const std::string& pdf, int n) {
  return pdf.find("xref\n") + std::string("xref\n0 11\n").size() + 20 * size_t(n);
}

struct Damage {
  const char* name;
  std::string bytes;
  bool qpdfReads = true;  // qpdf reads it (else its three pages are the judge)
  bool encrypted = false;  // the copy keeps the input's encryption
};

std::vector<Damage> DamagedDocuments(const std::string& folder) {
  const std::string pdf = Document();
  std::vector<Damage> out;
  // The first two pages hang from a node of their own that has no /Count.
  std::vector<std::string> bodies = DocumentBodies();
  bodies[1] = "<</Type/Pages/Kids[11 0 R 8 0 R]/Count 3>>";
  for (const size_t page : {3u, 5u}) bodies[page] = Replaced(bodies[page], "/Parent 2 0 R", "/Parent 11 0 R");
  bodies.push_back("<</Type/Pages/Parent 2 0 R/Kids[4 0 R 6 0 R]>>");
  out.push_back({"no-count.pdf", tessatest::MakePdf(bodies, "/Root 1 0 R")});
  out.push_back({"trailer-open.pdf", Replaced(pdf, ">>\nstartxref", "\nstartxref"), false});
  std::string entry = pdf;
  // Object 6's entry points two bytes into its header.
  const size_t at = EntryAt(pdf, 6);
  std::string shifted = std::to_string(std::stoll(pdf.substr(at, 10)) + 2);
  entry.replace(at, 10, std::string(10 - shifted.size(), '0') + shifted);
  out.push_back({"xref-entry.pdf", entry});
  const size_t start = pdf.rfind("startxref\n") + 10;
  std::string startxref = pdf;
  startxref.replace(start, pdf.find('\n', start) - start, std::to_string(std::stoll(pdf.substr(start)) - 7));
  out.push_back({"startxref.pdf", startxref});
  // The last content stream's /Length stops short of its data.
  out.push_back({"stream-length.pdf", Replaced(pdf, "/Length 41>>", "/Length 12>>")});
  // Encrypted with AES-256 and an empty user password, then damaged.
  const std::string plain = folder + "plain.pdf", locked = folder + "locked.pdf";
  tessatest::WriteWholeFile(plain, pdf);
  const tessatest::RunResult made = tessatest::Run({"/usr/bin/qpdf", "--encrypt", "", "o", "256", "--", plain, locked});
  EXPECT_EQ(made.code, 0) << made.output;
  const std::string encrypted = ReadAll(locked);
  const size_t eStart = encrypted.rfind("startxref\n") + 10;
  std::string broken = encrypted;
  broken.replace(eStart, encrypted.find('\n', eStart) - eStart, "12");
  out.push_back({"aes256-startxref.pdf", broken, true, true});
  return out;
}

// qpdf's account of a file's encryption, its key included.
std::string Encryption(const std::string& file) {
  return tessatest::Run({"/usr/bin/qpdf", "--show-encryption-key", "--show-encryption", file}).output;
}

// Whether the file still holds the note, as qpdf writes it out plainly.
bool HoldsTheNote(const std::string& file) {
  const std::string plain =
      tessatest::Run({"/usr/bin/qpdf", "--qdf", "--object-streams=disable", file, "-"}).output;
  return plain.find("/Annots") != std::string::npos && plain.find("/Subtype /Text") != std::string::npos;
}

TEST(RepairRun, DamagedPdfsAreDeliveredAsWholeCopiesAndCleanOnesAsTheyCame) {
  RunningConverter converter;
  const std::string work = converter.base.path;
  const std::vector<Damage> damaged = DamagedDocuments(work);
  const std::string clean = Document();
  const std::string cleanLocked = ReadAll(work + "locked.pdf");
  ASSERT_FALSE(cleanLocked.empty());
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In(), out = converter.Out();

  Drop(in, "clean.pdf", clean);
  Drop(in, "aes256.pdf", cleanLocked);
  std::vector<std::string> names{"clean.pdf", "aes256.pdf"};
  for (const Damage& d : damaged) {
    Drop(in, d.name, d.bytes);
    names.push_back(d.name);
  }
  ASSERT_TRUE(WaitFor([&] { return converter.EachFiledOnce(names); }, 300s))
      << converter.Log() << ReadAll(converter.output);
  const std::string log = converter.Log();

  // Read cleanly: the very bytes, the AES-256 one with its encryption.
  EXPECT_EQ(ReadAll(out + "clean.pdf"), clean);
  EXPECT_EQ(log.find("Rewriting damaged PDF: " + in + "clean.pdf"), std::string::npos) << log;
  EXPECT_EQ(ReadAll(out + "aes256.pdf"), cleanLocked);
  EXPECT_EQ(tessatest::PdfPageText(out + "aes256.pdf", 2), kPageWords[1]);

  for (const Damage& d : damaged) {
    SCOPED_TRACE(d.name);
    const std::string input = work + d.name, result = out + d.name;
    tessatest::WriteWholeFile(input, d.bytes);
    ASSERT_FALSE(ReadAll(result).empty()) << log;
    EXPECT_NE(log.find("] Rewriting damaged PDF: " + in + d.name + "\r\n"), std::string::npos) << log;
    tessatest::ExpectQpdfClean(result);
    const tessatest::RunResult info = tessatest::Run({"/usr/bin/pdfinfo", result});
    EXPECT_EQ(info.code, 0) << info.output;
    if (d.qpdfReads) {
      EXPECT_EQ(tessatest::QpdfPageCount(result), tessatest::QpdfPageCount(input));
    }
    EXPECT_EQ(tessatest::QpdfPageCount(result), 3);
    for (int page = 1; page <= 3; ++page) EXPECT_EQ(tessatest::PdfPageText(result, page), kPageWords[page - 1]);
    EXPECT_NE(tessatest::Run({"/usr/bin/pdffonts", result}).output.find("Helvetica"), std::string::npos);
    EXPECT_TRUE(HoldsTheNote(result));
    // An encrypted one keeps its handler, permissions and key.
    if (d.encrypted)
      EXPECT_EQ(Encryption(result), Encryption(work + "locked.pdf"));
    else
      EXPECT_NE(Encryption(result).find("not encrypted"), std::string::npos);
  }
  EXPECT_TRUE(Names(converter.Error()).empty()) << testing::PrintToString(Names(converter.Error()));

  // A toolkit that cannot write the copy: the damaged PDF fails with the
  // toolkit's reason and reaches the error folder as it came.
  const std::string toolkit = converter.root + "modules/vrimg";
  tessatest::WriteWholeFile(toolkit + ".new", "#!/bin/sh\nif [ \"$1\" = f2n ]; then\n"
                                              "  echo 'The document cannot be written: no room left'\n  exit 255\nfi\n"
                                              "exec " + std::string(TESSA_BINARY_DIR) + "/pdf/tool/vrimg \"$@\"\n");
  ASSERT_EQ(::chmod((toolkit + ".new").c_str(), 0755), 0);
  ASSERT_EQ(std::rename((toolkit + ".new").c_str(), toolkit.c_str()), 0);
  Drop(in, "unwritable.pdf", damaged[0].bytes);
  ASSERT_TRUE(WaitFor([&] { return converter.Filed("unwritable.pdf") == 1; }, 240s)) << converter.Log();
  const std::string after = converter.Log();
  EXPECT_NE(after.find("] Error rewriting damaged PDF: " + in +
                       "unwritable.pdf | error=-1 The document cannot be written: no room left\r\n"),
            std::string::npos)
      << after;
  EXPECT_NE(after.find("] Error converting: " + in + "unwritable.pdf | Error while trying to repair PDF file"),
            std::string::npos)
      << after;
  EXPECT_EQ(ReadAll(converter.Error() + "unwritable.pdf"), damaged[0].bytes);
  EXPECT_FALSE(platform::fs::FileExists(out + "unwritable.pdf"));
  converter.Stop();
}

// Without the information library's registration a PDF is not delivered
// unread: it goes to the error folder, and the log names the missing class.
TEST(RepairRun, WithoutTheInformationObjectAPdfFailsNamingIt) {
  RunningConverter converter;
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  tessatest::RunOptions options;
  options.environment = {"TESSALINE_REGISTRY=" + converter.root + "registry"};
  const tessatest::RunResult removed = tessatest::Run(
      {std::string(TESSA_BINARY_DIR) + "/bridge/autocall", "--unregserver",
       std::string(TESSA_BINARY_DIR) + "/probe/libdocprobelib.so"},
      options);
  ASSERT_EQ(removed.code, 0) << removed.output;
  const std::string in = converter.In();
  const std::string pdf = Document();
  Drop(in, "unread.pdf", pdf);
  ASSERT_TRUE(WaitFor([&] { return converter.Filed("unread.pdf") == 1; }, 240s)) << converter.Log();
  const std::string log = converter.Log();
  EXPECT_NE(log.find("] Error reading file info: " + in + "unread.pdf | error=Invalid class string: Varnel.docprobelib\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("] Error converting: " + in + "unread.pdf | "), std::string::npos) << log;
  EXPECT_EQ(ReadAll(converter.Error() + "unread.pdf"), pdf);
  EXPECT_TRUE(Names(converter.Out()).empty()) << testing::PrintToString(Names(converter.Out()));
  converter.Stop();
}


// A PDF whose page contents do not decode is no result: one whose content
// stream is not what its filter says, and an encrypted one whose trailer
// was cut off (its streams read as they lie, ciphertext). Each goes to the
// error folder as it came, the log telling why.
TEST(RepairRun, APdfWhosePageContentsDoNotDecodeGoesToTheErrorFolder) {
  RunningConverter converter;
  const std::string work = converter.base.path;
  std::vector<std::string> bodies = DocumentBodies();
  std::string noise;
  for (int i = 0; i < 64; ++i) noise += char((i * 151 + 7) & 0xFF);
  bodies[6] = tessatest::StreamBody("/Filter/FlateDecode", noise);
  const std::string undecodable = tessatest::MakePdf(bodies, "/Root 1 0 R");
  const std::string plain = work + "plain.pdf", locked = work + "locked.pdf";
  tessatest::WriteWholeFile(plain, Document());
  const tessatest::RunResult made = tessatest::Run(
      {"/usr/bin/qpdf", "--encrypt", "", "o", "256", "--", "--compress-streams=y", plain, locked});
  ASSERT_EQ(made.code, 0) << made.output;
  const std::string encrypted = ReadAll(locked);
  // The trailer ends after its /Root: the rebuild finds no /Encrypt.
  const size_t trailer = encrypted.rfind("trailer");
  const size_t root = encrypted.find("/Root ", trailer);
  ASSERT_NE(root, std::string::npos);
  const size_t rootEnd = encrypted.find(" R", root) + 2;
  const std::string cut =
      encrypted.substr(0, trailer) + "trailer\n<< " + encrypted.substr(root, rootEnd - root) + "\n";
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In();
  Drop(in, "undecodable.pdf", undecodable);
  Drop(in, "cut-encrypted.pdf", cut);
  ASSERT_TRUE(WaitFor([&] { return converter.EachFiledOnce({"undecodable.pdf", "cut-encrypted.pdf"}); }, 240s))
      << converter.Log();
  const std::string log = converter.Log();
  EXPECT_NE(log.find("] Error finishing PDF: " + in +
                     "undecodable.pdf | the result's page contents do not decode (page 2: "),
            std::string::npos)
      << log;
  for (const auto& [name, bytes] : {std::pair{"undecodable.pdf", undecodable}, std::pair{"cut-encrypted.pdf", cut}}) {
    SCOPED_TRACE(name);
    EXPECT_NE(log.find(std::string("] Error converting: ") + in + name + " | "), std::string::npos) << log;
    EXPECT_EQ(ReadAll(converter.Error() + name), bytes);
  }
  // The reader finds the encryption's dictionary without the trailer that
  // names it and says so, before anything is rewritten.
  EXPECT_NE(log.find("cut-encrypted.pdf | error=2 | readPDF The document is encrypted"), std::string::npos) << log;
  EXPECT_TRUE(Names(converter.Out()).empty()) << testing::PrintToString(Names(converter.Out()));
  converter.Stop();
}

}  // namespace

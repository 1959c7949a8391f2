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


// Text deflated by zlib (Debian's python3).
std::string Deflated(const std::string& folder, const std::string& text) {
  const std::string file = folder + "deflated.bin";
  const tessatest::RunResult r = tessatest::Run(
      {"/usr/bin/python3", "-c", "import sys, zlib; open(sys.argv[1], 'wb').write(zlib.compress(sys.argv[2].encode()))",
       file, text});
  EXPECT_EQ(r.code, 0) << r.output;
  return ReadAll(file);
}

// The exit code of qpdf's check of a file: 0 clean, 3 warnings, 2 errors.
int QpdfCheck(const std::string& file) { return tessatest::Run({"/usr/bin/qpdf", "--check", file}).code; }

// Page contents the input itself holds damaged are delivered as its readers
// read it (every page, drawing what decodes), with a warning naming the
// page: a PDF read cleanly as it came, a damaged one as the rewrite of what
// was read. Contents that decode in the input and not in what the
// conversion made (here a toolkit stand-in that overwrites a page's Flate
// data, as ciphertext would stand there) are refused, the input going to
// the error folder as it came; so is an encrypted input whose rebuild found
// no /Encrypt, whose streams are ciphertext in the input already.
TEST(RepairRun, ContentsTheInputHeldDamagedAreDeliveredAndDamageMadeByTheConversionIsNot) {
  RunningConverter converter;
  const std::string work = converter.base.path;
  // Pages one and three in Flate data, page two's Flate data damaged inside.
  const std::string first = Deflated(work, "BT /F1 24 Tf 72 700 Td (Page one) Tj ET");
  const std::string third = Deflated(work, "BT /F1 24 Tf 72 700 Td (Page three) Tj ET");
  std::string noise;
  for (int i = 0; i < 64; ++i) noise += char((i * 151 + 7) & 0xFF);
  const std::string second = Deflated(work, "BT /F1 24 Tf 72 700 Td (Page two) Tj ET");
  std::vector<std::string> bodies = DocumentBodies();
  bodies[4] = tessatest::StreamBody("/Filter/FlateDecode", first);
  bodies[6] = tessatest::StreamBody("/Filter/FlateDecode", second.substr(0, 2) + noise + second.substr(2));
  bodies[8] = tessatest::StreamBody("/Filter/FlateDecode", third);
  const std::string asItCame = tessatest::MakePdf(bodies, "/Root 1 0 R");
  // Every page damaged so, more pages than the thousand the information
  // read lists (its last line counts the rest): delivered as it came too.
  constexpr int kManyPages = 1002;
  std::vector<std::string> many{bodies[0], "", bodies[2]};
  std::string kids;
  for (int i = 0; i < kManyPages; ++i) {
    kids += std::to_string(4 + 2 * i) + " 0 R ";
    many.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<</F1 3 0 R>>>>/Contents " +
                   std::to_string(5 + 2 * i) + " 0 R>>");
    many.push_back(bodies[6]);
  }
  many[1] = "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(kManyPages) + ">>";
  const std::string manyDamaged = tessatest::MakePdf(many, "/Root 1 0 R");
  // The same with its table missed by seven bytes: rewritten.
  std::string rewritten = asItCame;
  const size_t start = asItCame.rfind("startxref\n") + 10;
  rewritten.replace(start, asItCame.find('\n', start) - start, std::to_string(std::stoll(asItCame.substr(start)) - 7));
  // An AES-256 file whose trailer ends after its /Root.
  const std::string plain = work + "plain.pdf", locked = work + "locked.pdf";
  tessatest::WriteWholeFile(plain, Document());
  const tessatest::RunResult made = tessatest::Run(
      {"/usr/bin/qpdf", "--encrypt", "", "o", "256", "--", "--compress-streams=y", plain, locked});
  ASSERT_EQ(made.code, 0) << made.output;
  const std::string encrypted = ReadAll(locked);
  const size_t trailer = encrypted.rfind("trailer");
  const size_t root = encrypted.find("/Root ", trailer);
  ASSERT_NE(root, std::string::npos);
  const size_t rootEnd = encrypted.find(" R", root) + 2;
  const std::string cut =
      encrypted.substr(0, trailer) + "trailer\n<< " + encrypted.substr(root, rootEnd - root) + "\n";

  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In(), out = converter.Out();
  Drop(in, "as-it-came.pdf", asItCame);
  Drop(in, "rewritten.pdf", rewritten);
  Drop(in, "cut-encrypted.pdf", cut);
  Drop(in, "many-damaged.pdf", manyDamaged);
  const std::vector<std::string> names{"as-it-came.pdf", "rewritten.pdf", "cut-encrypted.pdf", "many-damaged.pdf"};
  ASSERT_TRUE(WaitFor([&] { return converter.EachFiledOnce(names); }, 240s)) << converter.Log();
  std::string log = converter.Log();
  const std::string warning = "] Warning. Page contents damaged in the input, delivered as read: ";
  EXPECT_EQ(ReadAll(out + "as-it-came.pdf"), asItCame);
  EXPECT_NE(log.find(warning + in + "as-it-came.pdf | page 2: the content stream (object 7) does not decode: "),
            std::string::npos)
      << log;
  EXPECT_EQ(ReadAll(out + "many-damaged.pdf"), manyDamaged);
  EXPECT_NE(log.find(warning + in + "many-damaged.pdf | page 1: the content stream (object 5) does not decode: "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" | and 996 more\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] Rewriting damaged PDF: " + in + "rewritten.pdf\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(warning + in + "rewritten.pdf | page 2: the content stream (object "), std::string::npos) << log;
  for (const auto& [name, input] : {std::pair{"as-it-came.pdf", asItCame}, std::pair{"rewritten.pdf", rewritten}}) {
    SCOPED_TRACE(name);
    const std::string result = out + name, source = work + name;
    tessatest::WriteWholeFile(source, input);
    EXPECT_NE(log.find(std::string("] End converting: ") + in + name + " | "), std::string::npos) << log;
    EXPECT_EQ(log.find(warning + in + name + " | page 1"), std::string::npos) << log;
    EXPECT_EQ(log.find(warning + in + name + " | page 3"), std::string::npos) << log;
    EXPECT_EQ(tessatest::PdfInfo(result)["Pages"], "3");
    EXPECT_EQ(tessatest::QpdfPageCount(result), 3);
    EXPECT_EQ(tessatest::PdfPageText(result, 1), kPageWords[0]);
    EXPECT_EQ(tessatest::PdfPageText(result, 3), kPageWords[2]);
    EXPECT_EQ(tessatest::PdfPageText(result, 2), tessatest::PdfPageText(source, 2));
    // No judge finds it worse than its input; qpdf finds page two's fault.
    EXPECT_EQ(QpdfCheck(source), 2);
    EXPECT_LE(QpdfCheck(result), QpdfCheck(source));
    const std::string rendered = work + name + ".page";
    EXPECT_EQ(tessatest::Run({"/usr/bin/pdftoppm", "-r", "20", "-png", result, rendered}).code, 0);
  }
  EXPECT_NE(log.find("cut-encrypted.pdf | error=2 | readPDF The document is encrypted"), std::string::npos) << log;
  EXPECT_NE(log.find("] Error converting: " + in + "cut-encrypted.pdf | "), std::string::npos) << log;
  EXPECT_EQ(ReadAll(converter.Error() + "cut-encrypted.pdf"), cut);
  EXPECT_FALSE(platform::fs::FileExists(out + "cut-encrypted.pdf"));

  // The stand-in's rewrite overwrites page one's Flate data, which decodes
  // in the input, with zeros.
  const std::string toolkit = converter.root + "modules/vrimg";
  const std::string firstData = work + "first.bin";
  tessatest::WriteWholeFile(firstData, first);
  tessatest::WriteWholeFile(
      toolkit + ".new",
      "#!/bin/sh\ncase \"$1\" in\n  f2n) " + std::string(TESSA_BINARY_DIR) + "/pdf/tool/vrimg \"$@\" || exit $?\n"
      "    exec /usr/bin/python3 -c \"import sys; f, z = sys.argv[1], open(sys.argv[2], 'rb').read(); "
      "d = open(f, 'rb').read(); assert z in d; open(f, 'wb').write(d.replace(z, bytes(len(z))))\" \"$2\" '" +
          firstData + "' ;;\nesac\nexec " + std::string(TESSA_BINARY_DIR) + "/pdf/tool/vrimg \"$@\"\n");
  ASSERT_EQ(::chmod((toolkit + ".new").c_str(), 0755), 0);
  ASSERT_EQ(std::rename((toolkit + ".new").c_str(), toolkit.c_str()), 0);
  Drop(in, "damaged-by-rewrite.pdf", rewritten);
  ASSERT_TRUE(WaitFor([&] { return converter.Filed("damaged-by-rewrite.pdf") == 1; }, 240s)) << converter.Log();
  log = converter.Log();
  EXPECT_NE(log.find("] Error rewriting damaged PDF: " + in +
                     "damaged-by-rewrite.pdf | the rewrite's page contents do not decode (page 1: "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("] Error converting: " + in + "damaged-by-rewrite.pdf | Error while trying to repair PDF file"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(warning + in + "damaged-by-rewrite.pdf"), std::string::npos) << log;
  EXPECT_EQ(ReadAll(converter.Error() + "damaged-by-rewrite.pdf"), rewritten);
  EXPECT_FALSE(platform::fs::FileExists(out + "damaged-by-rewrite.pdf"));
  converter.Stop();
}

}  // namespace

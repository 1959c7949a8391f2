/*
 * Tests the record read from a PDF and the marker text that carries such a record as a string. One
 * group fills records by hand, writes them out, reads them back whole or cut, and checks the
 * version and date forms. The other reads corpus files or small PDFs assembled in the test and
 * compares the record with pdfinfo, qpdf or fixed values. Corpus tests share one PdfCorpus and
 * take the passwords from its entries, while the content-fault tests write their own PDFs to
 * temporary folders, where object numbers follow the order of the bodies.
 */
#include "pdf/tool/PDFInfoReport_unit.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/PdfCorpus.h"
#include "tests/support/TestSupport.h"
#include "pdf/core/PDFTypes_unit.h"
#include "platform/text.h"

namespace pdftool {
namespace {

using tessatest::CorpusFile;
using tessatest::PdfCorpus;
using tessatest::MakePdf;
using tessatest::StreamBody;

// Fields left unset here still write their block, as empty text, 0 or False, so all 31 blocks
// appear. The exact comparison also pins the order that the cut text in the next test relies on,
// where METADATA is the twelfth block.
TEST(InfoMarker, BlocksInTheirOrder) {
  TdocprobeParams info;
  info.Title = "T\xCE\xA9";
  info.Author = "A";
  info.OpenMagnification = 150;
  info.PageMode = 2;
  info.PageLayout = 3;
  info.PageNumber = 1;
  info.Encrypted = true;
  info.EncryptionType = "aes";
  info.HasMetadata = true;
  info.Metadata = "<x:xmpmeta/>";
  EXPECT_EQ(InfoMarkerText(info),
            "#$@TITLE@START$#T\xCE\xA9#$@TITLE@END$#"
            "#$@AUTHOR@START$#A#$@AUTHOR@END$#"
            "#$@SUBJECT@START$##$@SUBJECT@END$#"
            "#$@KEYWORDS@START$##$@KEYWORDS@END$#"
            "#$@OPENMAGN@START$#150#$@OPENMAGN@END$#"
            "#$@PAGEMODE@START$#2#$@PAGEMODE@END$#"
            "#$@PAGELAYOUT@START$#3#$@PAGELAYOUT@END$#"
            "#$@PAGENUM@START$#1#$@PAGENUM@END$#"
            "#$@ENCRYPTED@START$#True#$@ENCRYPTED@END$#"
            "#$@ENCRYPTIONTYPE@START$#aes#$@ENCRYPTIONTYPE@END$#"
            "#$@HASMETADATA@START$#True#$@HASMETADATA@END$#"
            "#$@METADATA@START$#<x:xmpmeta/>#$@METADATA@END$#"
            "#$@HASBOOKMARKS@START$#False#$@HASBOOKMARKS@END$#"
            "#$@PAGECOUNT@START$#0#$@PAGECOUNT@END$#"
            "#$@VERSION@START$##$@VERSION@END$#"
            "#$@PERMISSIONS@START$#0#$@PERMISSIONS@END$#"
            "#$@OWNERPASSWORD@START$#False#$@OWNERPASSWORD@END$#"
            "#$@LINEARIZED@START$#False#$@LINEARIZED@END$#"
            "#$@HASACROFORM@START$#False#$@HASACROFORM@END$#"
            "#$@TAGGED@START$#False#$@TAGGED@END$#"
            "#$@CREATOR@START$##$@CREATOR@END$#"
            "#$@PRODUCER@START$##$@PRODUCER@END$#"
            "#$@HIDETOOLBAR@START$#False#$@HIDETOOLBAR@END$#"
            "#$@HIDEMENUBAR@START$#False#$@HIDEMENUBAR@END$#"
            "#$@HIDEWINDOWUI@START$#False#$@HIDEWINDOWUI@END$#"
            "#$@FITWINDOW@START$#False#$@FITWINDOW@END$#"
            "#$@CENTERWINDOW@START$#False#$@CENTERWINDOW@END$#"
            "#$@OPENATPAGE@START$#0#$@OPENATPAGE@END$#"
            "#$@REPAIRED@START$#False#$@REPAIRED@END$#"
            "#$@CONTENTFAULT@START$##$@CONTENTFAULT@END$#"
            "#$@OPENERROR@START$##$@OPENERROR@END$#");
}

TEST(InfoMarker, ReadBackWholeAndCut) {
  TdocprobeParams written;
  written.Title = "R\xC3\xA9sum\xC3\xA9";
  written.OpenMagnification = 150;
  written.Encrypted = true;
  written.EncryptionType = "aes256";
  written.Metadata = "<x/>";
  written.PageCount = 300;
  written.VersionMajor = 2;
  written.VersionDigit = '0';
  // A negative value shows that the bits are written and read back as a signed number.
  written.PermissionBits = -3904;
  // Tagged and HideToolbar stay unset and are checked to be false after reading, so a flag that
  // lands in the wrong field shows up.
  written.Linearized = written.HasAcroForm = written.FitWindow = true;
  written.Producer = "P";
  written.OpenAtPage = 4;
  written.Repaired = true;
  written.ContentFault = "page 2";
  written.OpenError = "no page";
  const std::string text = InfoMarkerText(written);
  TdocprobeParams read;
  // The return value is the number of blocks read, which for an uncut text is the full count.
  EXPECT_EQ(ReadInfoMarkerText(text, read), kInfoMarkerBlocks);
  EXPECT_EQ(read.VersionNumber(), 20);
  EXPECT_EQ(read.PermissionBits, -3904);
  EXPECT_TRUE(read.Linearized && read.HasAcroForm && read.FitWindow);
  EXPECT_FALSE(read.Tagged || read.HideToolbar);
  EXPECT_EQ(read.Producer, "P");
  EXPECT_EQ(read.OpenAtPage, 4);
  EXPECT_TRUE(read.Repaired);
  EXPECT_EQ(read.ContentFault, "page 2");
  EXPECT_EQ(read.OpenError, "no page");
  EXPECT_EQ(read.Title, written.Title);
  EXPECT_EQ(read.OpenMagnification, 150);
  EXPECT_TRUE(read.Encrypted);
  EXPECT_EQ(read.EncryptionType, "aes256");
  EXPECT_EQ(read.Metadata, "<x/>");
  EXPECT_EQ(read.PageCount, 300);
  // Cut inside the metadata: the blocks from there on keep what they held.
  TdocprobeParams cut;
  cut.Metadata = "before";
  cut.PageCount = 7;
  // The cut leaves "<x" in the METADATA block with no end mark. Eleven whole blocks stand before
  // it, TITLE to HASMETADATA, so 11 is returned. The page count of 300 lay behind the cut, and the
  // 7 set beforehand survives.
  EXPECT_EQ(ReadInfoMarkerText(text.substr(0, text.find("<x/>") + 2), cut), 11);
  EXPECT_EQ(cut.EncryptionType, "aes256");
  EXPECT_EQ(cut.Metadata, "before");
  EXPECT_EQ(cut.PageCount, 7);
  // A number that is no number reads as 0.
  TdocprobeParams odd;
  // Four empty blocks lead up to OPENMAGN because the text keeps the order in which blocks are
  // written.
  ReadInfoMarkerText("#$@TITLE@START$##$@TITLE@END$##$@AUTHOR@START$##$@AUTHOR@END$#"
                     "#$@SUBJECT@START$##$@SUBJECT@END$##$@KEYWORDS@START$##$@KEYWORDS@END$#"
                     "#$@OPENMAGN@START$#x#$@OPENMAGN@END$#",
                     odd);
  EXPECT_EQ(odd.OpenMagnification, 0);
}

// Version 1.x gives x alone, so 1.7 is 7 and 1.0 is 0, while 2.0 gives 20. A digit that is not a
// decimal one, whether unset or a letter, gives 2 for major version 1.
TEST(InfoMarker, VersionAsOneNumber) {
  struct Case {
    int32_t major;
    char digit;
    int32_t number;
  };
  for (const Case& c : {Case{1, '0', 0}, Case{1, '7', 7}, Case{2, '0', 20}, Case{1, '\0', 2}, Case{1, 'x', 2}}) {
    TdocprobeParams info;
    info.VersionMajor = c.major;
    info.VersionDigit = c.digit;
    EXPECT_EQ(info.VersionNumber(), c.number) << c.major << "." << c.digit;
  }
}

// Month, day and hour carry no leading zero, minutes and seconds do, and the clock has twelve
// hours. A time of exactly midnight is left out, so 4 July 2023 at 0:00:00 reads "7/4/2023", while
// one second past noon reads 12:00:01 PM.
TEST(InfoMarker, DatesInTheRegionalFormat) {
  struct Case {
    int y, mo, d, h, mi, s;
    const char* text;
  } cases[] = {{2024, 1, 2, 3, 4, 5, "1/2/2024 3:04:05 AM"},
               {2023, 12, 31, 23, 59, 0, "12/31/2023 11:59:00 PM"},
               {2023, 7, 4, 0, 0, 0, "7/4/2023"},
               {2023, 7, 4, 12, 0, 1, "7/4/2023 12:00:01 PM"}};
  for (const Case& c : cases)
    EXPECT_EQ(DateTimeToText(pdfcore::EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s)), c.text);
}

// The record agrees with pdfinfo on every corpus file.
TEST(ReadPDFDocumentInfo, AgreesWithPdfinfo) {
  const PdfCorpus& corpus = PdfCorpus::Get();
  // Without this stop a corpus that could not be built would leave the loop with little or nothing
  // to compare, and the test could pass unnoticed.
  ASSERT_TRUE(corpus.Error.empty()) << corpus.Error;
  for (const CorpusFile& f : corpus.Files) {
    SCOPED_TRACE(f.name);
    auto judge = tessatest::PdfInfo(f);
    TdocprobeParams info;
    ASSERT_EQ(ReadPDFDocumentInfo(f.path, f.password, info), 0);
    EXPECT_EQ(info.Title, judge["Title"]);
    EXPECT_EQ(info.Author, judge["Author"]);
    EXPECT_EQ(info.Producer, judge["Producer"]);
    EXPECT_EQ(info.Subject, judge["Subject"]);
    EXPECT_EQ(info.Keywords, judge["Keywords"]);
    EXPECT_EQ(info.PageCount, std::stoi(judge["Pages"]));
    // The major version is fixed at 1 here, so a corpus file of version 2.0 would fail this
    // comparison even if it were read correctly.
    EXPECT_EQ(std::string("1.") + info.VersionDigit, judge["PDF version"]);
    const std::string& enc = judge["Encrypted"];
    // The value is tested by its start because pdfinfo follows "yes" with the permissions and the
    // algorithm in parentheses.
    EXPECT_EQ(info.Encrypted, enc.rfind("yes", 0) == 0);
    if (info.Encrypted) {
      // The 10 is the length of "algorithm:". From "yes (print:yes ... algorithm:AES-256)" this
      // leaves "AES-256)", and the next line drops the parenthesis.
      std::string algorithm = enc.substr(enc.find("algorithm:") + 10);
      algorithm = algorithm.substr(0, algorithm.find(')'));
      // pdfinfo's name for RC4 does not tell the 40-bit form apart, so the corpus entry's revision
      // decides: revision 2 gives "40", other revisions "rc4".
      const char* expected = algorithm == "AES-256" ? "aes256" : algorithm == "AES" ? "aes"
                             : f.revision == 2                       ? "40"
                                                                     : "rc4";
      EXPECT_EQ(info.EncryptionType, expected);
      // 65535 is the value the record holds for a document without encryption, so an encrypted one
      // must show something else.
      EXPECT_NE(info.PermissionBits, 65535);
      EXPECT_FALSE(info.OwnerPasswordUsed);
    } else {
      EXPECT_EQ(info.EncryptionType, "");
      EXPECT_EQ(info.PermissionBits, 65535);
    }
    // pdfinfo reports linearization under the name "Optimized".
    EXPECT_EQ(info.Linearized, judge["Optimized"] == "yes");
  }
}

// A page whose content streams do not decode is named, where qpdf's check
// finds the same fault; a document whose pages all decode has none.
TEST(ReadPDFDocumentInfo, ContentFaultNamesThePageWhoseContentsDoNotDecode) {
  // Left open on purpose: each case appends its own /Contents value, a single reference or an
  // array, and closes the dictionary.
  const std::string page = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents ";
  const std::string sound = tessatest::StreamBody("", "0 0 m 100 100 l S");
  // What an encrypted file's stream holds when nothing says how to decrypt it.
  const std::string ciphertext = tessatest::StreamBody("/Filter/FlateDecode", "\x93\x1f\xa2\x07\xc4\x5e\x11\x80");
  struct Case {
    const char* name;
    std::string secondPage, extra;
    std::string fault;  // part of the fault named; empty for none
  } cases[] = {
      {"every page decodes", page + "5 0 R>>", sound, ""},
      {"one stream is ciphertext", page + "5 0 R>>", ciphertext, "page 2: the content stream (object 5) does not decode"},
      {"one stream of an array is ciphertext", page + "[4 0 R 5 0 R]>>", ciphertext, "page 2: the content stream (object 5)"},
  };
  tessatest::TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = folder / "content.pdf";
    // The bodies make object 3 page 1, 4 its sound stream, 5 the stream under test and 6 page 2.
    // In the array case page 2 draws object 4 as well, so the fault must name object 5 and not the
    // sound stream beside it.
    tessatest::WriteWholeFile(
        file, tessatest::MakePdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R 6 0 R]/Count 2>>",
                                  page + "4 0 R>>", sound, c.extra, c.secondPage},
                                 "/Root 1 0 R"));
    TdocprobeParams info;
    ASSERT_EQ(ReadPDFDocumentInfo(file, "", info), 0);
    // The fault text is still read after this call, so freeing the objects must leave the record's
    // strings alone.
    info.FreeObjects();
    const tessatest::RunResult qpdf = tessatest::Run({"/usr/bin/qpdf", "--check", file});
    if (c.fault.empty()) {
      EXPECT_EQ(info.ContentFault, "");
      EXPECT_EQ(qpdf.code, 0) << qpdf.output;
    } else {
      EXPECT_NE(info.ContentFault.find(c.fault), std::string::npos) << info.ContentFault;
      // qpdf ends with 2 when it finds errors and with 3 for warnings alone, so this asks for a
      // real error.
      EXPECT_EQ(qpdf.code, 2) << qpdf.output;
    }
  }
}

// What the outlined file says of itself, plain, from object streams and
// encrypted.
TEST(ReadPDFDocumentInfo, OutlinesLayoutFontsAndPages) {
  const PdfCorpus& corpus = PdfCorpus::Get();
  // The same expectations run over three ways of storing the document, so a value lost in object
  // streams or in decryption shows as a difference between the rounds.
  for (const char* name : {"outlined", "outlined-objstm", "outlined-aes-256-r6"}) {
    SCOPED_TRACE(name);
    const CorpusFile* f = corpus.Find(name);
    ASSERT_TRUE(f) << corpus.Error;
    TdocprobeParams info;
    ASSERT_EQ(ReadPDFDocumentInfo(f->path, f->password, info), 0);
    EXPECT_EQ(info.Title, tessatest::kOutlinedTitle);
    EXPECT_TRUE(info.HasOutlines);
    // The copies hold what hangs below the outline root: its one item (the
    // root itself and the item's /Parent link back to it are not collected).
    ASSERT_TRUE(info.OutlineObjects);
    ASSERT_EQ(info.OutlineObjects->Count(), 1);
    auto* item = info.OutlineObjects->GetElement(0)->Value;
    ASSERT_TRUE(item && item->IsDictionary());
    ASSERT_TRUE(static_cast<pdfcore::TPDFDictionary*>(item)->GetString("Title"));
    EXPECT_EQ(static_cast<pdfcore::TPDFDictionary*>(item)->GetString("Title")->Value, "Chapter");
    EXPECT_FALSE(info.HasAcroForm);
    EXPECT_FALSE(info.HasMetadata);
    EXPECT_EQ(info.PageLayout, 3);
    EXPECT_EQ(info.PageMode, 2);
    EXPECT_TRUE(info.HideToolbar);
    EXPECT_FALSE(info.CenterWindow);
    // The eight characters are the date alone; the time of day is not compared.
    EXPECT_EQ(info.CreationDate.substr(0, 8), "1/2/2024");
    ASSERT_EQ(info.Fonts.Count(), 1);
    // The key joins name, type, two flags and encoding with semicolons, so a change to any part or
    // to their order breaks this comparison.
    EXPECT_EQ(info.Fonts.Key(0), "Helvetica;Type1;false;false;WinAnsi");
    // The count is asserted first because the lines below index the pages directly, up to the
    // third.
    ASSERT_EQ(info.Pages.size(), size_t(tessatest::kOutlinedPages));
    EXPECT_EQ(info.Pages[2].Rotation, 90);
    EXPECT_EQ(info.Pages[0].MediaBox, (pdfcore::TPDFRect{0, 0, 612, 792}));
    // The record's own media box belongs to the page named by PageNumber, here the first.
    EXPECT_EQ(info.PageNumber, 1);
    EXPECT_EQ(info.MediaBox, info.Pages[0].MediaBox);
  }
}

TEST(ReadPDFDocumentInfo, OwnerPasswordIsNoticed) {
  for (const CorpusFile& f : PdfCorpus::Get().Files) {
    // Files of revision 0 and files with an empty user password are skipped; the rest are opened
    // with the owner password instead of the user one.
    if (f.revision == 0 || f.password.empty()) continue;
    SCOPED_TRACE(f.name);
    TdocprobeParams info;
    ASSERT_EQ(ReadPDFDocumentInfo(f.path, f.owner, info), 0);
    EXPECT_TRUE(info.OwnerPasswordUsed);
    // Strings decrypt with the owner's key too.
    EXPECT_EQ(info.Title, tessatest::PdfInfo(f)["Title"]);
  }
}


// Every page's content decodes in the corpus, encrypted files too.
TEST(ReadPDFDocumentInfo, TheCorpusPagesDecode) {
  for (const CorpusFile& f : PdfCorpus::Get().Files) {
    SCOPED_TRACE(f.name);
    TdocprobeParams info;
    ASSERT_EQ(ReadPDFDocumentInfo(f.path, f.password, info), 0);
    EXPECT_EQ(info.ContentFault, "");
  }
}

// Compresses text into the zlib form that FlateDecode expects. The buffer starts at the worst-case
// size, compress2 stores the real length in size, and the string is cut to it. The check is an
// EXPECT because a fatal assertion cannot be used in a function that returns a value.
std::string Deflated(const std::string& text) {
  uLongf size = compressBound(uLong(text.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                      uLong(text.size()), 9),
            Z_OK);
  out.resize(size);
  return out;
}

// The lines of a content fault.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A page's contents that are not what their filter says (ciphertext left in
// the clear) are told with their page, each such page on a line of its own
// in page order; a stream cut short still draws.
TEST(ReadPDFDocumentInfo, PagesWhoseContentsDoNotDecodeAreTold) {
  const std::string drawing = "BT /F1 24 Tf 72 700 Td (Decoded words) Tj ET\n";
  const std::string deflated = Deflated(drawing + drawing + drawing);
  std::string noise;
  // A fixed pattern rather than random bytes, so runs repeat: 7, 158, 53 and so on. Neither 7 nor
  // 158 can begin zlib data, which covers the noise and its copy without the first byte. Behind a
  // sound two-byte header, as in the damaged case, the 7 asks for the reserved block type 3 and
  // decoding stops there.
  for (int i = 0; i < 64; ++i) noise += char((i * 151 + 7) & 0xFF);
  const std::string flate = "/Filter/FlateDecode";
  struct Case {
    const char* name;
    std::string first, second;  // the two pages' content streams
    std::vector<std::string> faults;  // the start of each line told
  } cases[] = {
      {"whole", StreamBody(flate, deflated), StreamBody("", drawing), {}},
      {"cut short", StreamBody(flate, deflated.substr(0, deflated.size() / 2)), StreamBody("", drawing), {}},
      {"ciphertext on page 1", StreamBody(flate, noise), StreamBody("", drawing), {"page 1: "}},
      {"ciphertext on page 2", StreamBody("", drawing), StreamBody(flate, noise), {"page 2: "}},
      {"damaged inside", StreamBody(flate, deflated.substr(0, 2) + noise + deflated.substr(2)), StreamBody("", drawing),
       {"page 1: "}},
      {"ciphertext on both pages", StreamBody(flate, noise), StreamBody(flate, noise.substr(1)),
       {"page 1: the content stream (object 5) does not decode: ", "page 2: the content stream (object 6) does not decode: "}},
  };
  const std::string folder = ::testing::TempDir() + "content-faults/";
  std::filesystem::create_directories(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = folder + "case.pdf";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before it is read. Objects 5 and 6 are the two contents; page 2 reaches its own through an
    // array of one.
    std::ofstream(file, std::ios::binary) << MakePdf(
        {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 5 0 R>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents[6 0 R]>>", c.first, c.second},
        "/Root 1 0 R");
    TdocprobeParams info;
    ASSERT_EQ(ReadPDFDocumentInfo(file, "", info), 0);
    EXPECT_EQ(info.PageCount, 2);
    const std::vector<std::string> lines = Lines(info.ContentFault);
    // Equal counts are required before the loop, which indexes the expected faults by line.
    ASSERT_EQ(lines.size(), c.faults.size()) << info.ContentFault;
    for (size_t k = 0; k < lines.size(); ++k) {
      EXPECT_EQ(lines[k].rfind(c.faults[k], 0), 0u) << info.ContentFault;
      // The line must go on past the expected start, so that a reason follows the page.
      EXPECT_GT(lines[k].size(), c.faults[k].size());
    }
  }
  std::filesystem::remove_all(folder);
}

// However many pages do not decode, what is told stays bounded: the pages
// past the limit are counted on a last line.
TEST(ReadPDFDocumentInfo, PagesToldAreBounded) {
  // Two pages past the limit, which is the number the last line has to tell.
  const int pages = pdftool::kMaxContentFaultPages + 2;
  std::string kids;
  std::vector<std::string> bodies{"<</Type/Catalog/Pages 2 0 R>>", ""};
  for (int p = 0; p < pages; ++p) {
    // Each page takes two objects after the catalog and the page tree: page 3 with stream 4, then
    // 5 with 6, and so on.
    const int page = 3 + 2 * p;
    kids += std::to_string(page) + " 0 R ";
    bodies.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 99 99]/Contents " + std::to_string(page + 1) + " 0 R>>");
    // Each page its own stream: one stream is looked at once.
    bodies.push_back(StreamBody("/Filter/FlateDecode", "\x93\x1f" + std::to_string(p)));
  }
  bodies[1] = "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) + ">>";
  tessatest::TempFolder folder;
  const std::string file = folder / "many.pdf";
  tessatest::WriteWholeFile(file, MakePdf(bodies, "/Root 1 0 R"));
  TdocprobeParams info;
  ASSERT_EQ(ReadPDFDocumentInfo(file, "", info), 0);
  const std::vector<std::string> lines = Lines(info.ContentFault);
  // One line for each page up to the limit, plus the closing count.
  ASSERT_EQ(lines.size(), size_t(pdftool::kMaxContentFaultPages) + 1);
  EXPECT_EQ(lines.front().rfind("page 1: ", 0), 0u) << lines.front();
  EXPECT_EQ(lines[lines.size() - 2].rfind("page " + std::to_string(pdftool::kMaxContentFaultPages) + ": ", 0), 0u);
  EXPECT_EQ(lines.back(), "2 more pages whose contents do not decode");
}

}  // namespace
}  // namespace pdftool

#include "pdf/core/PDFReader_unit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>

#include "pdf/core/PDFFilters_unit.h"
#include "tests/support/PdfCorpus.h"

namespace pdfcore {
namespace {

using tessatest::CorpusFile;
using tessatest::TempFolder;

std::string InfoText(TPDFReader& r, const char* key) {
  TPDFObject* info = r.ResolveObject(r.Trailer->GetValue("Info"));
  if (!info || !info->IsDictionary()) return {};
  TPDFObject* v = r.ResolveObject(static_cast<TPDFDictionary*>(info)->GetValue(key));
  return v && v->IsString() ? PDFTextToWide(static_cast<TPDFString*>(v)->Value) : std::string();
}

std::string PdfInfoMethod(const std::string& method) {
  if (method == "40" || method == "rc4") return "RC4";
  if (method == "aes") return "AES";
  if (method == "aes256") return "AES-256";
  return {};
}

class CorpusTest : public ::testing::Test {
protected:
  void SetUp() override {
    const tessatest::PdfCorpus& c = tessatest::PdfCorpus::Get();
    ASSERT_TRUE(c.Error.empty()) << c.Error;
  }
};

// Every corpus file opens (with its user password) in both modes, with the
// page count qpdf finds, and the facts pdfinfo reports.
TEST_F(CorpusTest, ReadsEveryFileAsTheJudgesDo) {
  for (const CorpusFile& f : tessatest::PdfCorpus::Get().Files) {
    SCOPED_TRACE(f.name);
    const int expected = tessatest::QpdfPageCount(f.path, f.password);
    ASSERT_GT(expected, 0);
    std::map<std::string, std::string> info = tessatest::PdfInfo(f);
    for (bool onDemand : {true, false}) {
      SCOPED_TRACE(onDemand ? "on demand" : "eager");
      auto r = TPDFReader::Create(f.path, f.password, onDemand, true);
      EXPECT_EQ(r->GetPageCount(), expected);
      EXPECT_EQ(r->IsEncrypted, f.revision != 0);
      EXPECT_EQ(r->EncryptionMethod, f.method);
      EXPECT_FALSE(r->PasswordFailed);
      for (int p = 1; p <= r->GetPageCount(); ++p) {
        TPDFRect box;
        r->GetMediaBox(p, box);
        EXPECT_GT(box.Right, box.Left) << "page " << p;
        if (r->GetPage(p)->GetValue("Contents")) {
          EXPECT_FALSE(r->GetPageContent(p).empty()) << "page " << p;
        }
      }
      EXPECT_EQ(InfoText(*r, "Title"), info["Title"]);
      EXPECT_EQ(InfoText(*r, "Author"), info["Author"]);
      EXPECT_EQ(InfoText(*r, "Producer"), info["Producer"]);
      EXPECT_EQ(std::string("1.") + r->PDFVersionChar, info["PDF version"]);
      if (f.revision != 0) {
        EXPECT_EQ(r->Permissions, tessatest::QpdfPermissions(f.path, f.password));
      }
      const std::string enc = info["Encrypted"];
      if (f.revision == 0)
        EXPECT_EQ(enc, "no");
      else
        EXPECT_NE(enc.find("algorithm:" + PdfInfoMethod(f.method) + ")"), std::string::npos) << enc;
    }
  }
}

TEST_F(CorpusTest, WrongPasswordIsRefusedButTheFileIsKnownEncrypted) {
  for (const CorpusFile& f : tessatest::PdfCorpus::Get().Files) {
    if (f.password.empty()) continue;
    SCOPED_TRACE(f.name);
    try {
      TPDFReader::Create(f.path, "wrong", true, true);
      ADD_FAILURE() << "opened with a wrong password";
    } catch (const EPDFEncryptedError& e) {
      EXPECT_TRUE(e.NeedsPassword);
      EXPECT_EQ(e.Kind, pdfbase::TPDFErrorKind::BadPassword);
      EXPECT_EQ(e.Revision, f.revision);
      EXPECT_STREQ(e.what(), f.revision >= 5 ? "readEncryptDictionary Invalid password"
                                             : "readEncryptDictionary Bad user password");
    }
    // Without the check the file opens, empty, and says why.
    auto r = TPDFReader::Create(f.path, "", true, false);
    EXPECT_TRUE(r->IsEncrypted);
    EXPECT_TRUE(r->HasEncryptEntry);
    EXPECT_TRUE(r->PasswordFailed);
    EXPECT_EQ(r->GetPageCount(), 0);
  }
}

TEST_F(CorpusTest, OwnerPasswordOpens) {
  for (const CorpusFile& f : tessatest::PdfCorpus::Get().Files) {
    if (f.owner.empty()) continue;
    SCOPED_TRACE(f.name);
    auto r = TPDFReader::Create(f.path, f.owner, true, true);
    EXPECT_EQ(r->GetPageCount(), tessatest::QpdfPageCount(f.path, f.password));
    EXPECT_EQ(InfoText(*r, "Title"), tessatest::PdfInfo(f)["Title"]);
    // The owner check of the AES-256 revisions still reports the user check.
    EXPECT_EQ(r->PasswordFailed, f.revision >= 5);
  }
}

TEST_F(CorpusTest, FileSpecificFacts) {
  const tessatest::PdfCorpus& c = tessatest::PdfCorpus::Get();
  {
    auto r = TPDFReader::CreateFromFile(c.Find("linearized")->path);
    EXPECT_TRUE(r->IsLinearized);
  }
  {
    // Object 4 exists only in the hybrid file's cross-reference stream.
    auto r = TPDFReader::CreateFromFile(c.Find("hybrid")->path);
    TPDFRect box;
    r->GetMediaBox(2, box);
    EXPECT_EQ(box, (TPDFRect{0, 0, 300, 400}));
    EXPECT_EQ(r->XrefEntries[2 * 6], -1);  // the stream's own number reads as free
  }
  {
    auto r = TPDFReader::CreateFromFile(c.Find("wrong-length")->path);
    EXPECT_EQ(r->GetPageContent(1), "BT /F1 24 Tf 72 700 Td (Page 1) Tj ET\n");
    EXPECT_EQ(r->GetPageContent(2), "BT /F1 24 Tf 72 700 Td (Page 2) Tj ET\n");
  }
  {
    // Ghostscript writes indirect stream lengths.
    auto r = TPDFReader::Create(c.Find("gs")->path, "", false, true);
    EXPECT_GT(r->LengthObjects->Count(), 0);
  }
  for (const char* name : {"gs", "aes-128", "aes-128-clearmeta", "aes-256-r6"}) {
    SCOPED_TRACE(name);
    // The XMP packet reads as such, encrypted or left in clear text.
    auto r = TPDFReader::Create(c.Find(name)->path, c.Find(name)->password, true, true);
    TPDFObject* meta = r->ResolveObject(r->Catalog->GetValue("Metadata"));
    ASSERT_TRUE(meta && meta->IsStream());
    const TByteArray xmp = r->getStreamBytes(static_cast<TPDFStream*>(meta));
    EXPECT_EQ(std::string(xmp.begin(), xmp.end()).substr(0, 9), "<?xpacket");
    EXPECT_EQ(r->EncryptMetadata, std::string(name) != "aes-128-clearmeta");
  }
  {
    auto r = TPDFReader::CreateFromFile(c.Find("incremental")->path);
    EXPECT_EQ(r->GetPageCount(), 2);
    EXPECT_EQ(InfoText(*r, "Title"), "Updated title");
  }
}

// Hand-made pages for the page queries.
TEST(PDFReaderPages, BoxesRotationAndOpenAction) {
  TempFolder dir;
  const std::string file = dir / "pages.pdf";
  tessatest::WriteWholeFile(
      file, tessatest::MakePdf(
                {"<</Type/Catalog/Pages 2 0 R/OpenAction[5 0 R/XYZ null null 1.5]"
                 "/OutputIntents[<</S/GTS_PDFA1>>]>>",
                 "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R 6 0 R]/Count 4/MediaBox[0 0 200 100]/Rotate 450>>",
                 "<</Type/Page/Parent 2 0 R/Rotate -90/CropBox[0 0 100]>>",
                 "<</Type/Page/Parent 2 0 R/MediaBox[10 20 110 220]/ArtBox[1 2 3 4]>>",
                 "<</Type/Pages/Parent 2 0 R/Kids 7>>",  // kids that are no array
                 "<</Type/Page/Parent 2 0 R/Rotate 180>>"},
                "/Root 1 0 R"));
  auto r = TPDFReader::CreateFromFile(file);
  ASSERT_EQ(r->GetPageCount(), 3);
  EXPECT_TRUE(r->IsPDFA);
  EXPECT_EQ(r->GetPageRotation(1), 270);
  EXPECT_EQ(r->GetPageRotation(2), 90);  // inherited from the root, 450 mod 360
  EXPECT_EQ(r->GetPageRotation(3), 180);
  TPDFRect box;
  r->GetMediaBox(1, box);
  EXPECT_EQ(box, (TPDFRect{0, 0, 200, 100}));
  r->GetPageBox(1, box);
  EXPECT_EQ(box, (TPDFRect{0, 0, 100, 200}));
  TPDFRect crop{7, 7, 7, 7};
  r->GetCropBox(1, crop);  // three numbers: left alone
  EXPECT_EQ(crop, (TPDFRect{7, 7, 7, 7}));
  r->GetCropBox(2, crop);
  EXPECT_EQ(crop, (TPDFRect{1, 2, 3, 4}));
  r->GetCropBox(99, crop);
  EXPECT_EQ(crop, (TPDFRect{1, 2, 3, 4}));
  EXPECT_EQ(r->GetOpenActionZoom(), 150);
  EXPECT_EQ(r->GetOpenActionPage(), 1);  // object 5 is no page of the list
  EXPECT_EQ(r->PageRefs->GetPageRef(7), nullptr);
  EXPECT_GE(r->UsedPages->IndexOf("7"), 0);
  TPDFDictionary* page = r->GetPage(1);
  r->InheritPageAttributes(page);
  EXPECT_NE(page->GetArray("MediaBox"), nullptr);
  EXPECT_EQ(page->GetNumber("Rotate")->IntValue, -90);  // its own stays
}

// The header of an object stream: each pair written as Number and Offset
// give it, the text of the whole header as it is.
using ObjStmHeader = std::function<std::string(const std::vector<std::pair<size_t, size_t>>& pairs)>;

std::string PlainHeader(const std::vector<std::pair<size_t, size_t>>& pairs) {
  std::string head;
  for (const auto& [number, offset] : pairs) head += std::to_string(number) + " " + std::to_string(offset) + " ";
  return head;
}

// Catalog 1 and page tree root 2 as plain objects, the three pages 3-5 in
// object stream 6 indexed by the cross-reference stream 7; Flate compresses
// the object stream.
std::string PagesInObjectStream(const std::vector<std::string>& pages, const ObjStmHeader& header = PlainHeader,
                                bool flate = false) {
  std::string t = "%PDF-1.5\n";
  std::vector<size_t> off(8, 0);
  auto obj = [&](int n, const std::string& body) {
    off[size_t(n)] = t.size();
    t += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  };
  obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  obj(2, "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3>>");
  std::string data;
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t i = 0; i < pages.size(); ++i) {
    pairs.emplace_back(3 + i, data.size());
    data += pages[i] + "\n";
  }
  const std::string head = header(pairs);
  std::string body = head + data;
  if (flate) {
    const TByteArray packed = EncodeFlate(TByteArray(body.begin(), body.end()));
    body.assign(packed.begin(), packed.end());
  }
  obj(6, "<</Type/ObjStm/N " + std::to_string(pages.size()) + "/First " + std::to_string(head.size()) +
             (flate ? "/Filter/FlateDecode" : "") + "/Length " + std::to_string(body.size()) + ">>\nstream\n" +
             body + "\nendstream");
  off[7] = t.size();
  std::string entries;
  auto entry = [&entries](int type, size_t field, int second) {
    entries += char(type);
    for (int shift = 24; shift >= 0; shift -= 8) entries += char((field >> shift) & 0xFF);
    entries += char((second >> 8) & 0xFF);
    entries += char(second & 0xFF);
  };
  entry(0, 0, 65535);
  entry(1, off[1], 0);
  entry(1, off[2], 0);
  for (int i = 0; i < 3; ++i) entry(2, 6, i);
  entry(1, off[6], 0);
  entry(1, off[7], 0);
  t += "7 0 obj\n<</Type/XRef/Size 8/Root 1 0 R/W[1 4 2]/Length " + std::to_string(entries.size()) +
       ">>\nstream\n" + entries + "\nendstream\nendobj\nstartxref\n" + std::to_string(off[7]) + "\n%%EOF\n";
  return t;
}

// Pages kept in an object stream are counted from their /Type without being
// built, except where the parser would repair or refuse their syntax: either
// way the count is that of the same pages as plain objects.
TEST(PDFReaderPages, PagesInObjectStreamsCountAsPlainPages) {
  const std::string leader = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>";
  struct Case {
    const char* name;
    std::string page;  // the middle one of three
    int pages;
    bool skimmed;  // counted without being built
  } cases[] = {
      {"page with resources",
       "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Rotate 90/Contents 9 0 R"
       "/Resources<</Font<</F1 8 0 R>>/ProcSet[/PDF/Text]/X(a string)/Y<414243>/Z true/N null>>>>",
       3, true},
      {"comment inside", "<</Type/Page % a comment\n/Parent 2 0 R>>", 3, true},
      {"repeated type, page last", "<</Type/Pages/Parent 2 0 R/Type/Page>>", 3, false},
      {"repeated key inside", "<</Type/Page/Resources<</A 1/A 2>>>>", 3, false},
      {"same key at two levels", "<</Type/Page/A<</A 1>>/B[<</A 2>>]>>", 3, true},
      {"repeated type, page first", "<</Type/Page/Parent 2 0 R/Type/Pages>>", 3, false},
      {"type by reference", "<</Type 9 0 R/Parent 2 0 R>>", 3, false},
      {"type no name", "<</Type(Page)>>", 3, false},
      {"no dictionary", "[/Type/Page]", 2, false},
      {"bad number", "<</Type/Page/MediaBox[0 0 6.1.2 792]>>", 2, false},
      {"stray bracket", "<</Type/Page/Parent 2 0 R/A]>>", 3, false},
      {"key without value", "<</Type/Page/Parent>>", 3, false},
      {"stray keyword", "<</Type/Page/Parent 2 0 R/A obj>>", 3, false},
      {"mismatched brackets", "<</Type/Page/Resources<</A[1 2>>>>", 3, false},
      {"bad hexadecimal digits", "<</Type/Page/A<4G1>>>", 3, false},
      {"linearization key", "<</Type/Page/Linearized 1>>", 3, false},
      {"huge integer", "<</Type/Page/Rotate 99999999999>>", 3, true},
      {"node without pages", "<</Type/Pages/Kids[]/Count 0>>", 2, false},
      // The plainest syntax is read straight from the bytes: references
      // spaced every way, reals, signs, nested strings and containers.
      {"references spaced", "<</Type/Page/Parent 2\n0\rR/A[9 0R 8  0 R]/B 7 0 R>>", 3, true},
      {"numbers that are no reference", "<</Type/Page/A[1 2 3 R 4 5]/B 6 0 Rx>>", 3, false},
      {"reference with a real", "<</Type/Page/Parent 2 0.5 R>>", 2, false},
      {"reals and signs", "<</Type/Page/A[0.5 -1 +2 -3.25 10.]/B .5/C -.5>>", 3, true},
      {"nested strings", "<</Type/Page/A(x(y)z)/B((()))>>", 3, true},
      {"escaped string", "<</Type/Page/A(a\\)b)>>", 3, true},
      {"deep nesting", "<</Type/Page/A" + std::string(30, '[') + std::string(30, ']') + ">>", 3, true},
      {"type of a page inside", "<</Type/Pages/Kids[]/Count 0/A<</Type/Page>>>>", 2, false},
      {"names with escapes", "<</Type/Page/A#20B/C#2F>>", 3, true},
      {"type last after a dictionary", "<</Parent 2 0 R/R<</Type/X>>/Type/Page>>", 3, true},
  };
  TempFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> pages = {leader, c.page, leader};
    const std::string packed = dir / "packed.pdf", plain = dir / "plain.pdf";
    tessatest::WriteWholeFile(packed, PagesInObjectStream(pages));
    tessatest::WriteWholeFile(plain, tessatest::MakePdf({"<</Type/Catalog/Pages 2 0 R>>",
                                                         "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3>>",
                                                         pages[0], pages[1], pages[2]},
                                                        "/Root 1 0 R"));
    auto r = TPDFReader::Create(packed, "", true, false);
    EXPECT_EQ(r->GetPageCount(), c.pages);
    EXPECT_EQ(!r->ObjectLoaded[4], c.skimmed);
    EXPECT_EQ(TPDFReader::Create(plain, "", true, false)->GetPageCount(), c.pages);
    // A page counted without being built still reads whole.
    if (c.pages == 3) {
      EXPECT_NE(r->GetPage(2), nullptr);
    }
  }
}

// An object stream's header is read straight from its bytes when it is
// written plainly, and by the tokeniser otherwise; Flate data is inflated
// whole. Every way of writing it gives the same three pages, and a header
// the tokeniser refuses leaves the pages unreadable either way.
TEST(PDFReaderPages, ObjectStreamHeadersReadAlike) {
  const std::string page = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>";
  auto joined = [](std::string between, std::string after) {
    return [between, after](const std::vector<std::pair<size_t, size_t>>& pairs) {
      std::string head;
      for (const auto& [number, offset] : pairs)
        head += std::to_string(number) + between + std::to_string(offset) + after;
      return head;
    };
  };
  struct Case {
    const char* name;
    ObjStmHeader header;
    int pages;
  } cases[] = {
      {"spaces", PlainHeader, 3},
      {"line ends, tabs and NUL bytes", joined("\r\n", std::string("\t\0", 2)), 3},
      {"leading zeros", joined(" 000", " "), 3},
      {"comment between pairs", joined(" ", " % a comment\n"), 0},
      {"signs", joined(" +", " "), 3},
      {"the last number against the first object",
       [](const std::vector<std::pair<size_t, size_t>>& pairs) {
         std::string head = PlainHeader(pairs);
         head.pop_back();
         return head;
       },
       3},
      {"a number longer than 18 digits", joined(" 0000000000000000000", " "), 3},
      {"a point in an offset", joined(" ", ".0 "), 0},
      {"a name in place of a number", joined(" /X", " "), 0},
  };
  TempFolder dir;
  for (const Case& c : cases)
    for (const bool flate : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (flate ? ", Flate" : ""));
      const std::string file = dir / "packed.pdf";
      tessatest::WriteWholeFile(file, PagesInObjectStream({page, page, page}, c.header, flate));
      auto r = TPDFReader::Create(file, "", true, false);
      EXPECT_EQ(r->GetPageCount(), c.pages);
      if (c.pages == 3) {
        TPDFRect box;
        r->GetMediaBox(3, box);
        EXPECT_EQ(box, (TPDFRect{0, 0, 612, 792}));
      }
    }
}

TEST(PDFReaderPages, OpenActionZoomCodes) {
  struct Case {
    const char* dest;
    int zoom;
    int page;
  } cases[] = {
      {"[3 0 R/XYZ 0 0 1]", 1, 1},   {"[3 0 R/Fit]", 2, 1},  {"[3 0 R/FitH 5]", 3, 1},
      {"[3 0 R/FitV 5]", 4, 1},      {"[3 0 R/FitBH 5]", 5, 1}, {"[4 0 R/XYZ 0 0 0]", 0, 2},
      {"[3 0 R/XYZ 0 0 null]", 0, 1}, {"[2/Fit]", 2, 2},      {"<</D[4 0 R/FitR]>>", 0, 2},
  };
  TempFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    const std::string file = dir / "oa.pdf";
    tessatest::WriteWholeFile(file, tessatest::MakePdf(
                                    {std::string("<</Type/Catalog/Pages 2 0 R/OpenAction ") + c.dest + ">>",
                                     "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
                                     "<</Type/Page/Parent 2 0 R>>", "<</Type/Page/Parent 2 0 R>>"},
                                    "/Root 1 0 R"));
    auto r = TPDFReader::CreateFromFile(file);
    EXPECT_EQ(r->GetOpenActionZoom(), c.zoom);
    EXPECT_EQ(r->GetOpenActionPage(), c.page);
  }
}

TEST(PDFReaderObjects, ParserKeepsWhatTheFileSays) {
  TempFolder dir;
  const std::string file = dir / "objects.pdf";
  tessatest::WriteWholeFile(file, tessatest::MakePdf({"<</Type/Catalog/Pages 2 0 R/A 1/A 2/K foo>>",
                                                   "<</Type/Pages/Kids[]/Count 0>>", "5 0 R",
                                                   "4 0 R"},
                                                  "/Root 1 0 R"));
  auto r = TPDFReader::CreateFromFile(file);
  ASSERT_NE(r->Catalog, nullptr);
  EXPECT_EQ(r->Catalog->Count(), 4);  // a repeated key keeps its last value
  EXPECT_EQ(static_cast<TPDFNumber*>(r->Catalog->GetValue("A"))->IntValue, 2);
  TPDFObject* k = r->Catalog->GetValue("K");
  ASSERT_EQ(k->Kind, 200);  // a keyword in value position
  EXPECT_EQ(static_cast<TPDFLiteral*>(k)->Value, "foo");
  // A reference to an object the file does not hold reads as null;
  // references that lead in a circle end.
  ASSERT_NE(r->GetObjectByNumber(3), nullptr);
  EXPECT_TRUE(r->GetObjectByNumber(3)->IsNull());
  EXPECT_EQ(r->ResolveObject(r->GetObjectByNumber(4)), nullptr);
  EXPECT_EQ(r->GetObjectByNumber(1000), nullptr);
}

// A compact text of an object: numbers, names, strings, null, arrays and
// dictionaries as written in a file, without blanks around brackets.
std::string Describe(const TPDFObject* o) {
  if (!o) return "nil";
  if (o->IsNull()) return "null";
  if (o->IsNumber()) return std::to_string(static_cast<const TPDFNumber*>(o)->IntValue);
  if (o->IsName()) return "/" + static_cast<const TPDFName*>(o)->Value;
  if (o->IsString()) return "(" + static_cast<const TPDFString*>(o)->Value + ")";
  std::string text;
  if (o->IsArray()) {
    for (const TPDFObject* item : static_cast<const TPDFArray*>(o)->Items)
      text += (text.empty() ? "" : " ") + Describe(item);
    return "[" + text + "]";
  }
  if (o->IsDictionary()) {
    for (const TPDFDictionaryElement* pair : static_cast<const TPDFDictionary*>(o)->Pairs)
      text += "/" + pair->GetKey() + " " + Describe(pair->Value);
    return "<<" + text + ">>";
  }
  return "?";
}

// Damaged object syntax reads as the widely used viewers read it, in both
// modes; what each case repairs is shown by the catalog's /X value.
TEST(PDFReaderRecovery, DamagedObjectSyntaxIsRepaired) {
  struct Case {
    const char* name;
    std::string x;         // the text of /X in the catalog (ends the dictionary)
    std::string expected;  // /X as the serialiser writes it back, "" for no /X
  } cases[] = {
      {"dictionary close in an array", "[1 >> 2]>>", "[1 null 2]"},
      {"stray bracket in an array", "[1 ) 2]>>", "[1 null 2]"},
      {"lone > in an array", "[1 > 2]>>", "[1 null 2]"},
      {"key that is not a name", "<</A 1 7 (seven) /B 2>>>>", "<</A 1/B 2>>"},
      // The stray value alone goes: the name after it is the next key, as
      // the widely used readers take it.
      {"array key dropped alone", "<</A 1 [0] /Z /B 2>>>>", "<</A 1/Z /B>>"},
      {"stray word among the keys", "<</A /X+Arial,Unicode MS /B 2/C<</D 3>>>>>>", "<</A /X+Arial,Unicode/B 2/C <</D 3>>>>"},
      {"repeated key keeps the last", "<</A 1/A 2/B 3>>>>", "<</A 2/B 3>>"},
      {"array close in a dictionary", "<</A ]/B 2>>>>", "<</A null/B 2>>"},
      {"bad hex digits skipped", "<48G65 6C-6C6F>>>", "(Hello)"},
      {"array cut off by endobj", "[1 2", "[1 2]"},
      {"dictionary cut off by endobj", "<</A 1/B", "<</A 1/B null>>"},
  };
  TempFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir / "syntax.pdf";
    tessatest::WriteWholeFile(file, tessatest::MakePdf({"<</Type/Catalog/Pages 2 0 R/X " + c.x,
                                                     "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                                     "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>"},
                                                    "/Root 1 0 R"));
    for (bool onDemand : {true, false}) {
      auto r = TPDFReader::Create(file, "", onDemand, true);
      ASSERT_NE(r->Catalog, nullptr);
      EXPECT_EQ(r->GetPageCount(), 1);
      TPDFObject* x = r->Catalog->GetValue("X");
      ASSERT_NE(x, nullptr);
      EXPECT_EQ(Describe(x), c.expected);
    }
  }
}

// In an encrypted file, the strings the parser lets go of again (a stray
// value where a key belongs, the value a repeated key replaces) are not
// decrypted after they are gone; the values kept read in clear.
TEST(PDFReaderRecovery, StringsTheParserDropsAreNotDecrypted) {
  TempFolder dir;
  const std::string plain = dir / "plain.pdf", locked = dir / "locked.pdf";
  tessatest::WriteWholeFile(plain, tessatest::MakePdf({"<</Type/Catalog/Pages 2 0 R>>",
                                                       "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                                       "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>",
                                                       "<</Title(first)/Xitle(second)/Yitle(stray)/Zitle(after)>>"},
                                                      "/Root 1 0 R/Info 4 0 R"));
  const tessatest::RunResult made = tessatest::Run(
      {"/usr/bin/qpdf", "--encrypt", "", "o", "256", "--", "--object-streams=disable", plain, locked});
  ASSERT_EQ(made.code, 0) << made.output;
  // qpdf writes the keys in order and the values as hexadecimal strings:
  // same-length names make a repeated /Title and a stray string.
  std::string bytes = tessatest::ReadWholeFile(locked);
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"/Xitle", "/Title"}, {"/Yitle", "      "}}) {
    const size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos) << bytes;
    bytes.replace(at, from.size(), to);
  }
  tessatest::WriteWholeFile(locked, bytes);
  for (bool onDemand : {true, false}) {
    auto r = TPDFReader::Create(locked, "", onDemand, true);
    EXPECT_EQ(InfoText(*r, "Title"), "second");
    EXPECT_EQ(InfoText(*r, "Zitle"), "after");
    EXPECT_TRUE(r->Repaired);
  }
}

// Damaged cross-reference data: the scan of the file gives what the entries
// do not, and a file that is no document still fails.
TEST(PDFReaderRecovery, DamagedCrossReferenceDataIsRebuilt) {
  const std::string base = tessatest::MakeClassicPdf(3, "T", "A");
  const size_t xref = base.rfind("\nxref\n") + 1;
  const std::string xrefAt = std::to_string(xref);
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = base;
    const size_t p = s.rfind(from);
    if (p != std::string::npos) s.replace(p, from.size(), to);
    return s;
  };
  // Object 2's entry points at object 1's offset.
  std::string wrongEntry = base;
  {
    const size_t table = wrongEntry.find("\n", wrongEntry.find("\n", xref) + 1) + 1;  // entry of object 0
    const std::string entry1 = wrongEntry.substr(table + 20, 20);
    wrongEntry.replace(table + 40, 20, entry1);
  }
  // An update whose /Prev leads nowhere: only its own objects are listed.
  std::string update = base + "4 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 50 50]/Contents 5 0 R>>\nendobj\n";
  const size_t four = update.rfind("4 0 obj");
  const size_t updateXref = update.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", four);
  update += "xref\n4 1\n" + std::string(entry) + "trailer\n<</Size 10/Root 1 0 R/Prev 999999>>\nstartxref\n" +
            std::to_string(updateXref) + "\n%%EOF\n";
  struct Case {
    const char* name;
    std::string bytes;
    int pages;
  } cases[] = {
      {"entry at another object", wrongEntry, 3},
      {"prev chain broken", update, 3},
      {"prev chain loops", replaced("/Root 1 0 R", "/Root 1 0 R/Prev " + xrefAt), 3},
      {"newest trailer does not parse",
       base + "xref\n0 1\n0000000000 65535 f \ntrailer\n<<<<(\nstartxref\n" + std::to_string(base.size()) +
           "\n%%EOF\n",
       3},
      {"no trailer that parses", replaced("trailer\n<<", "trailer\n<<<<("), -1},
      {"trailer cut off", replaced(">>\nstartxref", "\nstartxref"), 3},
      {"no header", replaced("%PDF-1.4", "%XYZ-1.4"), 3},
      {"no startxref", base.substr(0, base.rfind("startxref")), 3},
      {"catalog written in the trailer",
       base.substr(0, xref) + "trailer\n<</Size 10/Root <</Type/Catalog/Pages 2 0 R>> >>\n", 3},
      {"no document at all", "Hello, world\n", -1},
  };
  TempFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir / "xref.pdf";
    tessatest::WriteWholeFile(file, c.bytes);
    for (bool onDemand : {true, false}) {
      try {
        auto r = TPDFReader::Create(file, "", onDemand, true);
        EXPECT_EQ(r->GetPageCount(), c.pages);
      } catch (const pdfbase::EPDFError& e) {
        EXPECT_EQ(c.pages, -1) << e.what();
      }
    }
  }
}

// Data before the header, as a print workflow writes its control data in
// front of a document: the offsets count from the header, as readers take
// them (or, from a writer that counted that data, from the file's start).
// Either way the document reads as it is, with nothing repaired.
std::string CountingFromTheFileStart(std::string pdf, size_t leading) {
  const size_t xref = pdf.rfind("\nxref\n") + 1;
  const size_t start = pdf.rfind("startxref\n") + 10;
  const size_t end = pdf.find('\n', start);
  pdf.replace(start, end - start, std::to_string(std::stoll(pdf.substr(start, end - start)) + int64_t(leading)));
  // Every in-use entry of the one table (20 bytes each) moves by as much.
  for (size_t at = pdf.find(" n \n", xref); at != std::string::npos && at < start; at = pdf.find(" n \n", at + 1)) {
    char entry[11];
    std::snprintf(entry, sizeof entry, "%010lld", std::stoll(pdf.substr(at - 16, 10)) + (long long)leading);
    pdf.replace(at - 16, 10, entry);
  }
  return pdf;
}

TEST_F(CorpusTest, DataBeforeTheHeaderIsNoPartOfTheDocument) {
  const tessatest::PdfCorpus& c = tessatest::PdfCorpus::Get();
  std::string printerData;
  while (printerData.size() < 700) printerData += "@PJL SET PERSONALITY = PDF\r\n";
  TempFolder dir;
  struct Case {
    std::string name;
    std::string bytes;
    const CorpusFile* original;
  };
  std::vector<Case> cases;
  for (const char* name : {"hand", "incremental", "objstm", "hybrid", "aes-128"}) {
    const CorpusFile* f = c.Find(name);
    ASSERT_NE(f, nullptr) << name;
    cases.push_back({name, printerData + tessatest::ReadWholeFile(f->path), f});
  }
  const CorpusFile* hand = c.Find("hand");
  cases.push_back({"offsets counted from the file's start",
                   printerData + CountingFromTheFileStart(tessatest::ReadWholeFile(hand->path), printerData.size()),
                   hand});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string file = dir / "after-printer-data.pdf";
    tessatest::WriteWholeFile(file, k.bytes);
    ASSERT_EQ(tessatest::QpdfPageCount(file, k.original->password), tessatest::QpdfPageCount(k.original->path, k.original->password));
    auto original = TPDFReader::Create(k.original->path, k.original->password, true, true);
    for (bool onDemand : {true, false}) {
      auto r = TPDFReader::Create(file, k.original->password, onDemand, true);
      EXPECT_FALSE(r->Repaired);
      ASSERT_EQ(r->GetPageCount(), original->GetPageCount());
      EXPECT_EQ(InfoText(*r, "Title"), InfoText(*original, "Title"));
      for (int p = 1; p <= r->GetPageCount(); ++p) EXPECT_EQ(r->GetPageContent(p), original->GetPageContent(p)) << p;
    }
  }
}

// Hostile files: each ends, fast, with an error or with a sound reading.
TEST(PDFReaderHostile, EndsWithAnErrorOrASoundResult) {
  const std::string base = tessatest::MakeClassicPdf(3, "T", "A");
  auto replaceLast = [](std::string s, const std::string& from, const std::string& to) {
    const size_t p = s.rfind(from);
    if (p != std::string::npos) s.replace(p, from.size(), to);
    return s;
  };
  const std::string xrefAt = [&] {
    const size_t p = base.rfind("startxref\n") + 10;
    return base.substr(p, base.find('\n', p) - p);
  }();
  std::string nested = "%PDF-1.4\n1 0 obj\n<</Type/Catalog/Pages ";
  nested += std::string(100000, '[') + std::string(100000, ']') + ">>\nendobj\n";
  nested += "trailer\n<</Root 1 0 R>>\n";
  std::mt19937 rng(7);
  std::string noise(20000, '\0');
  for (char& ch : noise) ch = char(rng());
  const std::string xrefStreamOnly =
      "%PDF-1.5\n1 0 obj\n<</Type/XRef/Size 3/W[1 4 2]/Index[0 2147483647]/Length 0>>\nstream\n"
      "\nendstream\nendobj\nstartxref\n9\n%%EOF\n";
  const std::string wideW =
      "%PDF-1.5\n1 0 obj\n<</Type/XRef/Size 3/W[1 99 2]/Length 0>>\nstream\n"
      "\nendstream\nendobj\nstartxref\n9\n%%EOF\n";
  // The catalog lives in an object stream that claims a billion objects.
  std::string hugeObjStm =
      "%PDF-1.5\n1 0 obj\n<</Type/ObjStm/N 1000000000/First 0/Length 4>>\nstream\n2 0 \nendstream\nendobj\n";
  {
    const size_t xref = hugeObjStm.size();
    const char entries[] = {0, 0, 0, 0, 0, 0, 0,  1, 0, 0, 0, 9, 0, 0,
                            2, 0, 0, 0, 1, 0, 0,  1, 0, 0, 0, char(xref), 0, 0};
    hugeObjStm += "3 0 obj\n<</Type/XRef/Size 4/Root 2 0 R/W[1 4 2]/Length 28>>\nstream\n" +
                  std::string(entries, 28) + "\nendstream\nendobj\nstartxref\n" +
                  std::to_string(xref) + "\n%%EOF\n";
  }

  struct Case {
    const char* name;
    std::string bytes;
    int pages;  // -1: must fail with EPDFError
  } cases[] = {
      {"subsection named from 1", replaceLast(base, "xref\n0 ", "xref\n1 "), 3},
      {"prev loop", replaceLast(base, "/Root 1 0 R", "/Root 1 0 R/Prev " + xrefAt), 3},
      // A node on its own path is skipped; the pages reached stand.
      {"kids cycle", replaceLast(base, "/Kids[4 0 R ", "/Kids[2 0 R 4 0 R "), 3},
      // A trailer whose /Size does not fit is no trailer: the rebuild reads the file.
      {"size 2^31", replaceLast(base, "/Size 10", "/Size 2147483648"), 3},
      {"size 2^31-1", replaceLast(base, "/Size 10", "/Size 2147483647"), 3},
      {"nested arrays", nested, -1},
      {"truncated", base.substr(0, base.size() / 2), -1},
      {"random bytes", noise, -1},
      {"random after header", "%PDF-1.4\n" + noise, -1},
      {"xref stream index", xrefStreamOnly, -1},
      {"xref stream widths", wideW, -1},
      {"object stream count", hugeObjStm, -1},
      {"empty", "", -1},
  };
  TempFolder dir;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir / "hostile.pdf";
    tessatest::WriteWholeFile(file, c.bytes);
    for (bool onDemand : {true, false}) {
      try {
        auto r = TPDFReader::Create(file, "", onDemand, true);
        EXPECT_EQ(r->GetPageCount(), c.pages);
        for (int p = 1; p <= r->GetPageCount(); ++p) r->GetPageContent(p);
      } catch (const pdfbase::EPDFError& e) {
        EXPECT_EQ(c.pages, -1) << e.what();
      }
    }
  }
}

}  // namespace
}  // namespace pdfcore

/*
 * Exercises the PDF writer from building objects in memory to saving finished files. Small helpers
 * number objects and hand them to a writer, build pages around one shared font and run the save.
 * The early tests inspect the writer's own state and serialised text. The file tests save into a
 * temporary folder and let qpdf, pdfinfo, pdftotext or Ghostscript judge the result. A save runs
 * in a fixed order: information dictionary, catalog, objects, cross-reference table, trailer,
 * close. Some tests walk these steps by hand, to look at or disturb the document between two of
 * them.
 */
#include "pdf/core/PDFWriter_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>

#include "pdf/core/PDFMetadata_unit.h"
#include "tests/support/PdfCorpus.h"

namespace pdfcore {
namespace {

using tessatest::TempFolder;


// Numbers obj and hands it to the writer, returning the same pointer so that callers can go on
// filling it in. The number has to come first, because AddObject turns away an object without one.
template <class T>
T* Store(TPDFWriter& w, T* obj) {
  obj->SetObjNum(w.NextObjNum());
  w.AddObject(obj, false);
  return obj;
}

// The caller receives an owned array, ready to be moved into a dictionary entry such as MediaBox.
TPDFOwned<TPDFArray> Numbers(std::initializer_list<int> values) {
  auto a = MakePDFObject<TPDFArray>();
  for (int v : values) a->Add(MakePDFObject<TPDFNumber>(v));
  return a;
}

// Pages with a line of text each and one font shared by all of them.
void FillDocument(TPDFWriter& w, int pages) {
  // Storing order fixes the numbers. In a fresh writer the font is object 1, and page i has its
  // content in object 2i and its dictionary in 2i + 1, so page 1 is object 3. The name tree test
  // expects exactly that "3 0 R".
  auto* font = Store(w, new TPDFDictionary());
  font->SetName("Type", "Font");
  font->SetName("Subtype", "Type1");
  font->SetName("BaseFont", "Helvetica");
  for (int i = 1; i <= pages; ++i) {
    auto* content = Store(w, new TPDFStream());
    content->SetStreamContent("BT /F1 24 Tf 72 700 Td (Page " + std::to_string(i) + ") Tj ET");
    auto* page = Store(w, new TPDFDictionary());
    page->SetName("Type", "Page");
    page->SetValue("MediaBox", Numbers({0, 0, 612, 792}));
    // The font and resource dictionaries get no number of their own. They are nested directly in
    // the page, which then owns them, while the font itself is shared by reference.
    auto* fonts = new TPDFDictionary();
    fonts->SetValue("F1", PDFRef(font->ObjNum));
    auto* res = new TPDFDictionary();
    res->SetValue("Font", PPDFObject(fonts));
    page->SetValue("Resources", PPDFObject(res));
    page->SetValue("Contents", PDFRef(content->ObjNum));
    // Position -1 appends, so the pages keep the order of the loop and GetPage(2) is the one that
    // reads "Page 2".
    w.InsertPage(page, -1);
  }
}

// A writer of Path with FillDocument's pages and its information dictionary.
std::unique_ptr<TPDFWriter> FilledWriter(const std::string& path, int pages) {
  auto w = TPDFWriter::Create(path);
  FillDocument(*w, pages);
  // With the information dictionary already built, HighestNumber counts it too, and the next free
  // number belongs to what the save itself adds.
  w->BuildInfoDictionary();
  return w;
}

// Gives the largest number in the object table, or 0 for an empty table. Tests add to it to get a
// number that no object has yet.
int32_t HighestNumber(const TPDFWriter& w) {
  int32_t highest = 0;
  for (const TPDFDictionaryElement* p : w.ObjectTable->Pairs) highest = std::max(highest, p->Value->ObjNum);
  return highest;
}

void Save(TPDFWriter& w) {
  w.BuildInfoDictionary();
  // Save reports through this argument which step it got to. The value is dropped here; tests of
  // failing saves pass their own variable and check it.
  TSaveStep reached = TSaveStep::Catalog;
  w.Save(reached);
}

// Consumes obj: the text is taken first and the object released afterwards, so callers may pass a
// fresh allocation and must not use it again. The last argument is true here, which gives the bare
// value; StreamWithHeader passes false and gets the "7 0 obj" and "endobj" lines around it.
std::string Serialised(TPDFWriter& w, TPDFObject* obj) {
  std::string text;
  w.ObjectToString(obj, false, text, true);
  ReleasePDFObject(obj);
  return text;
}

// ---- serialisation -------------------------------------------------------------------

TEST(PDFWriterSerialise, TextForms) {
  auto w = TPDFWriter::CreateInMemory();
  // A name starts with its own delimiter and needs no space before it, whereas the reference after
  // it does: [/Name 5 0 R].
  auto* withName = new TPDFArray();
  withName->Add(MakePDFObject<TPDFName>("Name"));
  withName->Add(PDFRef(5));
  auto* dict = new TPDFDictionary();
  dict->SetName("Type", "Pages");
  dict->SetInteger("Count", 2);
  auto* kids = new TPDFArray();
  kids->Add(PDFRef(3));
  kids->Add(PDFRef(4));
  dict->SetValue("Kids", PPDFObject(kids));
  // Numbers and literal strings bring their own leading space, which keeps "/Count 2" apart inside
  // a dictionary. Reals get three decimals, so 612.0000001 becomes 612.000, but 0.000488 would
  // then shrink to 0.000 and is written with six. A space within a name turns into #20, and
  // parentheses within a string are escaped.
  const struct {
    TPDFObject* obj;
    std::string text;
  } cases[] = {
      {new TPDFDictionary(), "<<>>\r\n"},
      {new TPDFArray(), "[]\r\n"},
      {withName, "[/Name 5 0 R]\r\n"},
      {new TPDFName("My Name"), "/My#20Name\r\n"},
      {TPDFNumber::CreateReal(-0.25).Release(), " -0.250\r\n"},
      {TPDFNumber::CreateReal(1.5).Release(), " 1.500\r\n"},
      {TPDFNumber::CreateReal(0.000488).Release(), " 0.000488\r\n"},
      {TPDFNumber::CreateReal(612.0000001).Release(), " 612.000\r\n"},
      {new TPDFString("a(b)"), " (a\\(b\\))\r\n"},
      {new TPDFString("\x01\xAB", true), "\r\n<01AB>\r\n"},
      {dict, "<</Type/Pages/Count 2/Kids[3 0 R 4 0 R]>>\r\n"},
  };
  // Serialised frees each object, so the table can be walked only once.
  for (const auto& c : cases) EXPECT_EQ(Serialised(*w, c.obj), c.text);
}

TEST(PDFWriterSerialise, StreamWithHeader) {
  auto w = TPDFWriter::CreateInMemory();
  auto* s = new TPDFStream();
  s->SetObjNum(7);
  // The five bytes give /Length 5. The line break before endstream is not part of the data and is
  // not counted.
  s->SetStreamContent("12345");
  std::string text;
  w->ObjectToString(s, false, text, false);
  EXPECT_EQ(text, "7 0 obj\r\n<</Length 5>>stream\r\n12345\r\nendstream\r\nendobj\r\n");
  ReleasePDFObject(s);
}

// ---- object table and queries ------------------------------------------------------------

TEST(PDFWriterTable, AddImportAndReorder) {
  auto w = TPDFWriter::CreateInMemory();
  auto* unnumbered = new TPDFDictionary();
  // Without a number the object is refused, and nullptr means the writer did not take it over. The
  // test still owns it and has to release it.
  EXPECT_EQ(w->AddObject(unnumbered, false), nullptr);
  ReleasePDFObject(unnumbered);

  // The numbers are out of order and have gaps. Objects 7 and 3 point at each other and 12 points
  // at 7, so renumbering has to rewrite references in both directions.
  for (int n : {7, 3, 12}) {
    auto* d = new TPDFDictionary();
    d->SetObjNum(n);
    d->SetValue("Next", PDFRef(n == 7 ? 3 : 7));
    w->AddObject(d, false);
  }
  auto* replacement = new TPDFDictionary();
  replacement->SetObjNum(3);
  replacement->SetInteger("Kept", 1);
  // Number 3 is taken already. The import returns the object in the table and drops the new one,
  // which the absent "Kept" entry confirms below.
  EXPECT_EQ(w->ImportObject(PPDFObject(replacement), true), w->GetObjectByNumber(3));
  EXPECT_EQ(w->GetObjectByNumber(3)->ObjNum, 3);
  EXPECT_EQ(static_cast<TPDFDictionary*>(w->GetObjectByNumber(3))->GetValue("Kept"), nullptr);

  // Three objects are packed into the numbers 1 to 3, so the next free one is 4.
  w->ReorderObjects(1);
  EXPECT_EQ(w->NextObjNum(), 4);
  auto* first = static_cast<TPDFDictionary*>(w->GetObjectByNumber(1));
  auto* second = static_cast<TPDFDictionary*>(w->GetObjectByNumber(2));
  ASSERT_TRUE(first && second && w->GetObjectByNumber(3));
  EXPECT_EQ(first->GetValue("Next")->ObjNum, 2);   // 7 -> 3 became 1 -> 2
  EXPECT_EQ(second->GetValue("Next")->ObjNum, 1);  // 3 -> 7 became 2 -> 1
  auto* extra = new TPDFDictionary();
  // NextObjNum only looks at the next number and does not reserve it: it gave 4 above and gives 4
  // again here. Only AddObject moves it on to 5. Whoever asks for a number must therefore store
  // the object before anyone else asks.
  extra->SetObjNum(w->NextObjNum());
  w->AddObject(extra, false);
  EXPECT_EQ(w->NextObjNum(), 5);
}

TEST(PDFWriterTable, PageQueries) {
  auto w = TPDFWriter::CreateInMemory();
  FillDocument(*w, 2);
  // This page has neither MediaBox nor Resources nor Contents, so the queries have to fall back to
  // defaults for it.
  auto* bare = Store(*w, new TPDFDictionary());
  bare->SetName("Type", "Page");
  // A negative angle is brought into the range of a full turn: -90 reads back as 270.
  bare->SetInteger("Rotate", -90);
  w->InsertPage(bare, -1);
  EXPECT_EQ(w->GetPageCount(), 3);
  // Pages count from 1. Page 0 stands for the last page, and a number past the end gives nullptr.
  EXPECT_EQ(w->GetPage(0), bare);
  EXPECT_EQ(w->GetPage(4), nullptr);
  TPDFRect r;
  w->GetMediaBox(3, r);
  // The page has no MediaBox of its own, so the default of 596 by 842 is returned. Page 1 returns
  // the 612 by 792 that FillDocument gave it.
  EXPECT_EQ(r, (TPDFRect{0, 0, 596, 842}));
  w->GetMediaBox(1, r);
  EXPECT_EQ(r, (TPDFRect{0, 0, 612, 792}));
  EXPECT_EQ(w->GetPageRotation(3), 270);
  EXPECT_NE(w->GetPageContent(2).find("(Page 2)"), std::string::npos);
  ASSERT_NE(w->GetPageFonts(1), nullptr);
  EXPECT_NE(w->GetPageFonts(1)->GetValue("F1"), nullptr);
}

TEST(PDFWriterTable, ResourceNamesNeverRepeat) {
  auto w = TPDFWriter::CreateInMemory();
  std::set<std::string> names;
  // insert reports false in second when the name is already in the set, so a single repeat among
  // the 2000 names fails the test.
  for (int i = 0; i < 2000; ++i) EXPECT_TRUE(names.insert(w->MakeResourceName(-1, "Im")).second);
  EXPECT_EQ(names.begin()->rfind("Im", 0), 0u);
}

// ---- catalog ---------------------------------------------------------------------------

TEST(PDFWriterCatalog, PageTreeNameTreeAndViewer) {
  auto w = TPDFWriter::CreateInMemory();
  // 250 pages do not fit one node of the page tree. They are split into groups of at most 100,
  // which gives the 100, 100 and 50 checked below.
  FillDocument(*w, 250);
  w->ViewerFlags = 0x01 | 0x20;
  // Added out of order and in mixed case on purpose. By byte value B (0x42) comes before Z (0x5A)
  // and a (0x61), so the leaf must run from Beta to alpha.
  for (const char* name : {"Zeta", "alpha", "Beta"}) {
    auto* dest = new TPDFArray();
    dest->Add(PDFRef(w->GetPage(1)->ObjNum));
    dest->Add(MakePDFObject<TPDFName>("Fit"));
    w->AllNames.Add(name, PPDFObject(dest));
  }
  w->BuildInfoDictionary();
  // Sorts the names, builds the page tree and completes the pages. The information dictionary
  // comes first, as in a normal save.
  w->CreateCatalog(true);
  const int32_t catalogNum = w->Catalog->ObjNum;
  w->CreateCatalog(true);  // a second call changes nothing
  EXPECT_EQ(w->Catalog->ObjNum, catalogNum);

  auto* root = w->PageTreeRoot;
  EXPECT_EQ(root->GetNumber("Count")->IntValue, 250);
  auto* kids = root->GetArray("Kids");
  ASSERT_EQ(kids->Count(), 3);
  const int expected[] = {100, 100, 50};
  for (int i = 0; i < 3; ++i) {
    // The entries of Kids are references, which GetObject resolves to the nodes behind them.
    auto* node = static_cast<TPDFDictionary*>(w->GetObject(kids->Items[size_t(i)]));
    EXPECT_EQ(node->GetNumber("Count")->IntValue, expected[i]);
  }
  // FillDocument sets only MediaBox, so the other boxes were put there by CreateCatalog.
  EXPECT_NE(w->GetPage(1)->GetValue("CropBox"), nullptr);
  EXPECT_NE(w->GetPage(1)->GetValue("ArtBox"), nullptr);

  std::string text;
  w->ObjectToString(w->NamesLeaf, false, text, true);
  // Byte order: upper-case letters sort before lower-case ones.
  EXPECT_NE(text.find("/Limits[(Beta) (alpha)]/Names[(Beta)[3 0 R/Fit] (Zeta)"), std::string::npos)
      << text;
  w->ObjectToString(w->DestsNode, false, text, true);
  // The root of a name tree carries no /Limits; only the nodes below it do. The check relies on
  // ObjectToString replacing the text, which still held the leaf's /Limits a moment ago.
  EXPECT_EQ(text.find("Limits"), std::string::npos);

  auto* prefs = w->Catalog->GetDictionary("ViewerPreferences");
  ASSERT_NE(prefs, nullptr);
  // Two bits were set in ViewerFlags and two entries come out, so flags that are off leave no
  // entry behind.
  EXPECT_EQ(prefs->Count(), 2);
  EXPECT_NE(prefs->GetValue("HideToolbar"), nullptr);
  EXPECT_NE(prefs->GetValue("DisplayDocTitle"), nullptr);
}

// ---- writer threads ------------------------------------------------------------------------

// Stands in for a font or image: numbers and stores a few objects under the
// writer's lock, as the real ones do.
struct StandIn : TPDFWriterFont, TPDFWriterImage {
  explicit StandIn(bool fail = false) : fail_(fail) {}
  void Store(TPDFWriter& w) {
    for (int i = 0; i < 3; ++i) {
      std::lock_guard<std::recursive_mutex> guard(w.Lock);
      auto* d = new TPDFDictionary();
      d->SetName("Type", "Font");
      d->SetName("Subtype", "Type1");
      d->SetName("BaseFont", w.MakeResourceName(-1, "StandIn"));
      d->SetObjNum(w.NextObjNum());
      w.AddObject(d, false);
    }
    // Thrown only after the three objects are stored and the lock is released, so the failure
    // reaches a writer that already holds part of the work.
    if (fail_) throw std::runtime_error("stand-in failed");
  }
  void WriteFont(TPDFWriter& w) override { Store(w); }
  void WriteImage(TPDFWriter& w) override { Store(w); }
  bool fail_;
};

TEST(WriterThreads, StoreUnderLockAndFailTheSave) {
  // Runs with and without threads, once succeeding and once with a failing font. The index picks
  // which of the ten fonts throws, and -1 picks none.
  struct Case {
    bool useThreads;
    int failing;
  } cases[] = {{true, -1}, {false, -1}, {true, 7}, {false, 3}};
  for (const Case& c : cases) {
    TempFolder dir;
    const std::string path = dir / "threads.pdf";
    auto w = TPDFWriter::Create(path);
    FillDocument(*w, 1);
    w->UseThreads = c.useThreads;
    w->ThreadCount = 4;
    for (int i = 0; i < 10; ++i) w->Fonts.push_back(std::make_unique<StandIn>(i == c.failing));
    for (int i = 0; i < 6; ++i) w->Images.push_back(std::make_unique<StandIn>());
    w->BuildInfoDictionary();
    if (c.failing >= 0) {
      // The exception raised in a font's WriteFont has to come out of CreateCatalog on the calling
      // thread, whether or not worker threads ran it.
      EXPECT_ANY_THROW(w->CreateCatalog(true));
      // The writer is destroyed before looking at the disk, so that its clean-up is part of what
      // is checked.
      w.reset();
      EXPECT_EQ(tessatest::TryReadWholeFile(path).value_or(""), "");  // nothing left behind
      continue;
    }
    w->CreateCatalog(true);
    // 1 font + 2 page objects + 48 stand-in objects + info, tree, catalog,
    // metadata: all numbered without a clash.
    std::set<int32_t> numbers;
    for (auto* p : w->ObjectTable->Pairs) EXPECT_TRUE(numbers.insert(p->Value->ObjNum).second);
    EXPECT_EQ(numbers.size(), 3u + 48u + 5u);
    // The rest of the save by hand, in the order Save follows; doing it stepwise allows the look
    // at the object table above. The file is complete only after CloseOutput, so the check comes
    // after it.
    w->WriteObjects();
    w->WriteXrefTable(true);
    w->WriteTrailer();
    w->CloseOutput();
    EXPECT_EQ(tessatest::Run({"/usr/bin/qpdf", "--check", path}).code, 0);
  }
}

// ---- files checked by independent tools ------------------------------------------------

struct Method {
  const char* name;
  bool encrypt;
  // Goes into AESMode: 0 leaves RC4, 1 gives AES with 128-bit keys and 2 gives AES with 256-bit
  // keys.
  uint8_t aes;
  int keyLength;
  // Leaving the metadata readable raises the 128-bit RC4 case from revision 3 to revision 4, as
  // the table shows.
  bool encryptMetadata;
  const char* shows;  // a line qpdf --show-encryption prints
};

// The order matters: the Linearized test picks the plain and the aes-128 entries by their
// positions 0 and 4.
const Method kMethods[] = {
    {"plain", false, 0, 128, true, "File is not encrypted"},
    {"rc4-40", true, 0, 40, true, "R = 2"},
    {"rc4-128", true, 0, 128, true, "R = 3"},
    {"rc4-128-clear-metadata", true, 0, 128, false, "R = 4"},
    {"aes-128", true, 1, 128, true, "stream encryption method: AESv2"},
    {"aes-256", true, 2, 256, true, "R = 6"},
};

TEST(PDFWriterFiles, EveryMethodClassicAndCompressed) {
  // Two layouts times six methods make twelve files, each in a folder of its own.
  for (bool objectStreams : {false, true})
    for (const Method& m : kMethods) {
      SCOPED_TRACE(std::string(m.name) + (objectStreams ? " objstm" : " classic"));
      TempFolder dir;
      const std::string path = dir / "out.pdf";
      {
        // The writer lives in a block of its own, so it is gone before the tools open the file.
        auto w = TPDFWriter::Create(path);
        FillDocument(*w, 3);
        w->DocInfo.Author = "Writer Test";
        w->UseObjectStreams = objectStreams;
        w->Encrypt = m.encrypt;
        w->AESMode = m.aes;
        w->KeyLength = m.keyLength;
        w->EncryptMetadata = m.encryptMetadata;
        // The passwords are set for the plain method as well; with Encrypt off the file must still
        // come out unencrypted.
        w->UserPassword = "user";
        w->OwnerPassword = "owner";
        w->Permissions = "11110000";  // no print, modify, copy, annotate
        Save(*w);
      }
      const std::string pw = "--password=user";
      const auto check = tessatest::Run({"/usr/bin/qpdf", "--check", pw, path});
      EXPECT_EQ(check.code, 0) << check.output;
      // qpdf's exit code alone is not relied upon: its output is searched for warnings as well.
      EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
      const auto shown = tessatest::Run({"/usr/bin/qpdf", "--show-encryption", pw, path});
      EXPECT_NE(shown.output.find(m.shows), std::string::npos) << shown.output;
      if (m.encrypt) {
        EXPECT_NE(shown.output.find("print low resolution: not allowed"), std::string::npos) << shown.output;
        // Revision 2, used with 40-bit keys, has no separate permission for filling in forms, so
        // only longer keys are asked about it.
        if (m.keyLength > 40) {
          EXPECT_NE(shown.output.find("modify forms: allowed"), std::string::npos) << shown.output;
        }
      }
      const std::string plain = dir / "plain.pdf";
      // The decrypted copy lets pdftotext run without a password. Finding "Page 2" in it shows
      // that the content stream came through decryption intact.
      EXPECT_EQ(tessatest::Run({"/usr/bin/qpdf", "--decrypt", pw, path, plain}).code, 0);
      const auto text = tessatest::Run({"/usr/bin/pdftotext", "-f", "2", "-l", "2", plain, "-"});
      EXPECT_NE(text.output.find("Page 2"), std::string::npos) << text.output;
      const auto gs = tessatest::Run({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=nullpage",
                               "-sPDFPassword=user", path});
      EXPECT_EQ(gs.code, 0) << gs.output;
      // Ghostscript can report a problem, carry on and still exit with 0. Searching for "rror"
      // catches both "Error" and "error".
      EXPECT_EQ(gs.output.find("rror"), std::string::npos) << gs.output;
    }
}

// The password hashes of 256-bit keys begun before the document is built
// serve the save only for the settings they were begun with: a password,
// the permissions or the method changed since gives a set-up of its own.
TEST(PDFWriterFiles, BegunEncryptionServesOnlyItsOwnSettings) {
  // One case keeps the settings and the others change one of them between BeginEncryption and the
  // save. The user password stays the same throughout.
  const struct {
    const char* name;
    const char* owner;  // at the save
    const char* permissions;
    uint8_t aes;
    const char* shows;
  } cases[] = {
      {"unchanged", "owner", "11110000", 2, "R = 6"},
      {"owner changed", "other", "11110000", 2, "R = 6"},
      {"permissions changed", "owner", "11111111", 2, "R = 6"},
      {"method changed", "owner", "11110000", 0, "R = 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string path = dir / "out.pdf";
    {
      auto w = TPDFWriter::Create(path);
      w->Encrypt = true;
      w->AESMode = 2;
      w->KeyLength = 256;
      w->UserPassword = "user";
      w->OwnerPassword = "owner";
      w->Permissions = "11110000";
      // The work starts here with the settings above. The lines after FillDocument then overwrite
      // them with those of the case.
      w->BeginEncryption();
      FillDocument(*w, 2);
      w->OwnerPassword = c.owner;
      w->Permissions = c.permissions;
      w->AESMode = c.aes;
      // The key length has to follow the method: 256 bits belong to mode 2, and the RC4 case uses
      // 128, which qpdf reports as R = 3.
      w->KeyLength = c.aes == 2 ? 256 : 128;
      Save(*w);
    }
    // Opened with the owner password set at the save. In the "owner changed" case that is "other",
    // which a hash begun for "owner" would not accept.
    const auto shown = tessatest::Run({"/usr/bin/qpdf", "--show-encryption", std::string("--password=") + c.owner, path});
    EXPECT_NE(shown.output.find("Supplied password is owner password"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find(c.shows), std::string::npos) << shown.output;
    // The last character of Permissions stands for printing, with 0 denying it. Only the
    // "permissions changed" case ends in 1.
    const bool printDenied = std::string_view(c.permissions).back() == '0';
    EXPECT_NE(shown.output.find(printDenied ? "print low resolution: not allowed" : "print low resolution: allowed"),
              std::string::npos)
        << shown.output;
    const std::string plain = dir / "plain.pdf";
    // The user password must open the file as well, so both passwords are tried against the set-up
    // that was actually saved.
    EXPECT_EQ(tessatest::Run({"/usr/bin/qpdf", "--decrypt", "--password=user", path, plain}).code, 0);
    const auto text = tessatest::Run({"/usr/bin/pdftotext", "-f", "2", "-l", "2", plain, "-"});
    EXPECT_NE(text.output.find("Page 2"), std::string::npos) << text.output;
  }
}

// Two outline items over pages 1 and 3, the second with an action object
// of its own; PageMode shows the outline when the file opens.
void AddOutline(TPDFWriter& w, const char* pageMode) {
  // The dictionaries are stored before they are filled, because the items refer to each other in
  // both directions and a reference needs a number.
  auto* root = Store(w, new TPDFDictionary());
  root->SetName("Type", "Outlines");
  auto* first = Store(w, new TPDFDictionary());
  auto* second = Store(w, new TPDFDictionary());
  auto* action = Store(w, new TPDFDictionary());
  action->SetName("S", "GoTo");
  auto* dest = new TPDFArray();
  // Needs a document of at least three pages, so FillDocument has to run before this.
  dest->Add(PDFRef(w.GetPage(3)->ObjNum));
  dest->Add(MakePDFObject<TPDFName>("Fit"));
  action->SetValue("D", PPDFObject(dest));
  first->SetValue("Title", MakePDFObject<TPDFString>("One"));
  first->SetValue("Parent", PDFRef(root->ObjNum));
  first->SetValue("Next", PDFRef(second->ObjNum));
  auto* firstDest = new TPDFArray();
  firstDest->Add(PDFRef(w.GetPage(1)->ObjNum));
  firstDest->Add(MakePDFObject<TPDFName>("Fit"));
  first->SetValue("Dest", PPDFObject(firstDest));
  second->SetValue("Title", MakePDFObject<TPDFString>("Two"));
  second->SetValue("Parent", PDFRef(root->ObjNum));
  second->SetValue("Prev", PDFRef(first->ObjNum));
  second->SetValue("A", PDFRef(action->ObjNum));
  root->SetValue("First", PDFRef(first->ObjNum));
  root->SetValue("Last", PDFRef(second->ObjNum));
  root->SetInteger("Count", 2);
  w.Outlines = root;
  // The catalog dictionary exists before CreateCatalog runs, so an entry set here is carried into
  // the save.
  w.Catalog->SetValue("Outlines", PDFRef(root->ObjNum));
  // Only whether the text is empty counts; any other text selects mode 2.
  if (*pageMode) w.PageMode = 2;
}

TEST(PDFWriterFiles, LinearizedWithOutline) {
  // Hidden at opening the outline follows the pages; shown it belongs to
  // the first page's part. Either way its hint table must describe it.
  for (const char* mode : {"", "UseOutlines"}) {
    SCOPED_TRACE(mode);
    TempFolder dir;
    const std::string path = dir / "outline.pdf";
    {
      auto w = TPDFWriter::Create(path);
      FillDocument(*w, 3);
      AddOutline(*w, mode);
      w->Linearize = true;
      Save(*w);
    }
    const auto check = tessatest::Run({"/usr/bin/qpdf", "--check", path});
    EXPECT_EQ(check.code, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("File is linearized"), std::string::npos) << check.output;
    // Beyond the hint tables, qpdf has to be able to walk the outline: "Two" is the second item,
    // reached through the links set in AddOutline.
    const auto outline = tessatest::Run({"/usr/bin/qpdf", "--json", "--json-key=outlines", path});
    EXPECT_NE(outline.output.find("\"Two\""), std::string::npos) << outline.output;
  }
}

TEST(PDFWriterFiles, Linearized) {
  // One plain and one encrypted file. KeyLength is left at the writer's own default here.
  for (const Method& m : {kMethods[0], kMethods[4]}) {
    SCOPED_TRACE(m.name);
    TempFolder dir;
    const std::string path = dir / "lin.pdf";
    {
      auto w = TPDFWriter::Create(path);
      FillDocument(*w, 3);
      w->Linearize = true;
      w->Encrypt = m.encrypt;
      w->AESMode = m.aes;
      w->UserPassword = "user";
      Save(*w);
    }
    const std::string bytes = tessatest::ReadWholeFile(path);
    // The dictionary starts behind the header's second line.
    const size_t at = bytes.find(" 0 obj <</Linearized 1 ");
    // Stops the test here, since the next check searches backwards from this position.
    ASSERT_NE(at, std::string::npos);
    // The last line break before the dictionary starts at byte 15 and takes two bytes, so the
    // object number begins at byte 17, directly behind the header.
    EXPECT_EQ(bytes.rfind("\r\n", at), 15u);
    const auto info = tessatest::Run({"/usr/bin/pdfinfo", "-upw", "user", path});
    EXPECT_NE(info.output.find("Optimized:       yes"), std::string::npos) << info.output;
    // The hint tables describe the file as a strict checker measures it.
    const auto check = tessatest::Run({"/usr/bin/qpdf", "--check", "--password=user", path});
    EXPECT_EQ(check.code, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("File is linearized"), std::string::npos) << check.output;
    EXPECT_EQ(check.output.find("no xref table entry"), std::string::npos) << check.output;
    // Page 3 lies outside the first page's part of a linearized file, so reading it shows that the
    // later part can be reached too.
    const auto text = tessatest::Run({"/usr/bin/pdftotext", "-upw", "user", "-f", "3", "-l", "3", path, "-"});
    EXPECT_NE(text.output.find("Page 3"), std::string::npos) << text.output;
  }
}

// A one-page document whose page reaches few or no objects is still
// linearized when asked.
TEST(PDFWriterFiles, LinearizedTinyDocument) {
  for (const bool withContent : {false, true}) {
    SCOPED_TRACE(withContent ? "content only" : "bare page");
    TempFolder dir;
    const std::string path = dir / "tiny.pdf";
    {
      auto w = TPDFWriter::Create(path);
      // Built by hand rather than with FillDocument, so that there is no font or resource
      // dictionary and, in the first round, no content either.
      auto* page = Store(*w, new TPDFDictionary());
      page->SetName("Type", "Page");
      page->SetValue("MediaBox", Numbers({0, 0, 200, 100}));
      if (withContent) {
        auto* content = Store(*w, new TPDFStream());
        content->SetStreamContent("0 0 1 rg 10 10 50 50 re f");
        page->SetValue("Contents", PDFRef(content->ObjNum));
      }
      w->InsertPage(page, -1);
      w->Linearize = true;
      Save(*w);
    }
    const auto info = tessatest::Run({"/usr/bin/pdfinfo", path});
    EXPECT_NE(info.output.find("Optimized:       yes"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Pages:           1"), std::string::npos) << info.output;
    const auto check = tessatest::Run({"/usr/bin/qpdf", "--check", path});
    EXPECT_EQ(check.code, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("File is linearized"), std::string::npos) << check.output;
  }
}

// A reference to no object means null. Renumbered for the linearized
// layout it would come to name whatever object takes its number, and the
// hints would describe another document than the one read.
TEST(PDFWriterFiles, LinearizedReferenceToNoObjectIsWrittenNull) {
  TempFolder dir;
  const std::string path = dir / "dangling.pdf";
  {
    auto w = TPDFWriter::Create(path);
    FillDocument(*w, 3);
    w->Linearize = true;
    // The steps run by hand because the references have to be added after CreateCatalog. By then
    // the page tree, catalog and metadata have their numbers, and anything above the highest
    // really names no object.
    w->BuildInfoDictionary();
    w->CreateCatalog(true);
    const int32_t highest = HighestNumber(*w);
    // Three consecutive numbers, each under a key of its own. With a highest number of 12, for
    // example, the page would get /Missing13, /Missing14 and /Missing15.
    for (int32_t missing = highest + 1; missing <= highest + 3; ++missing)
      w->GetPage(2)->SetValue("Missing" + std::to_string(missing), PDFRef(missing));
    w->WriteObjects();
    w->WriteXrefTable(true);
    w->WriteTrailer();
    w->CloseOutput();
  }
  const auto check = tessatest::Run({"/usr/bin/qpdf", "--check-linearization", path});
  EXPECT_EQ(check.code, 0) << check.output;
  EXPECT_NE(check.output.find("no linearization errors"), std::string::npos) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  const std::string bytes = tessatest::ReadWholeFile(path);
  size_t count = 0;
  for (size_t at = bytes.find("/Missing"); at != std::string::npos; at = bytes.find("/Missing", at + 1)) {
    ++count;
    // Cuts out one entry, from its key to the next slash or closing bracket, so a null elsewhere
    // in the file cannot satisfy the check.
    const size_t end = bytes.find_first_of("/>", at + 1);
    EXPECT_NE(bytes.substr(at, end - at).find("null"), std::string::npos) << bytes.substr(at, end - at);
  }
  // Without this count the loop above would also pass if the entries had been dropped from the
  // file.
  EXPECT_EQ(count, 3u);
}

// The same in a plain renumbered save: kept as it was, a reference to no
// object would come to name what the save itself numbers next (the page
// tree, the catalog, the metadata).
TEST(PDFWriterFiles, RenumberedReferenceToNoObjectIsWrittenNull) {
  TempFolder dir;
  const std::string path = dir / "dangling-plain.pdf";
  {
    auto w = FilledWriter(path, 2);
    const int32_t highest = HighestNumber(*w);
    auto missing = MakePDFObject<TPDFArray>();
    // Six references cover several of the numbers the save is about to hand out, not just the
    // first.
    for (int32_t n = highest + 1; n <= highest + 6; ++n) missing->Add(PDFRef(n));
    w->GetPage(1)->SetValue("Missing", std::move(missing));
    Save(*w);
  }
  tessatest::ExpectQpdfClean(path);
  const std::string bytes = tessatest::ReadWholeFile(path);
  const size_t at = bytes.find("/Missing[");
  ASSERT_NE(at, std::string::npos);
  // The array keeps its length: each of the six references becomes null in its place rather than
  // being removed.
  EXPECT_EQ(bytes.substr(at, bytes.find(']', at) + 1 - at), "/Missing[null null null null null null]");
}

// What qpdf shows of page Page's own dictionary.
std::string QpdfPageObject(const std::string& path, int page) {
  // Finds the page's object number in qpdf's list of pages, then asks qpdf for that object. Page
  // counts from 1, and a page that does not exist gives an empty string.
  const std::string pages = tessatest::Run({"/usr/bin/qpdf", "--json", "--json-key=pages", path}).output;
  size_t at = 0;
  // Each round moves on to the next "object" key, so after as many rounds as the page number the
  // position is at that page's key.
  for (int p = 0; p < page && at != std::string::npos; ++p) at = pages.find("\"object\": \"", at + 1);
  if (at == std::string::npos) return {};
  at += std::string("\"object\": \"").size();
  // The value reads like "5 0 R", and the part before the first space is the number.
  const std::string number = pages.substr(at, pages.find(' ', at) - at);
  return tessatest::Run({"/usr/bin/qpdf", "--show-object=" + number, path}).output;
}

// A member of a page's content array that is no stream (null, a reference
// to no object) is left out, and a page left without content has none:
// qpdf's check refuses both in what we write. A stream among them still
// draws; in saves that number the objects anew, keep their numbers (where a
// reference to no object would come to name what the save numbers next)
// or lay them out linearized.
TEST(PDFWriterFiles, ContentEntriesThatAreNoStreamAreLeftOut) {
  struct Case {
    const char* name;
    // Page 2's /Contents, given its own stream's number and a number no
    // object has.
    std::function<PPDFObject(TPDFWriter&, int32_t own, int32_t missing)> contents;
    bool drawn;  // page 2 still shows its text
  };
  // Takes ownership of the raw pointers in the list, which is why the cases call Release on their
  // references before passing them in.
  auto array = [](std::initializer_list<TPDFObject*> items) {
    auto a = MakePDFObject<TPDFArray>();
    for (TPDFObject* item : items) a->Add(PPDFObject(item));
    return PPDFObject(std::move(a));
  };
  const Case cases[] = {
      {"an array of null", [&](TPDFWriter&, int32_t, int32_t) { return array({new TPDFNull()}); }, false},
      {"an array naming no object",
       [&](TPDFWriter&, int32_t, int32_t missing) { return array({PDFRef(missing).Release()}); }, false},
      {"a reference to no object", [](TPDFWriter&, int32_t, int32_t missing) { return PPDFObject(PDFRef(missing)); },
       false},
      {"null", [](TPDFWriter&, int32_t, int32_t) { return PPDFObject(MakePDFObject<TPDFNull>()); }, false},
      {"an empty array", [&](TPDFWriter&, int32_t, int32_t) { return array({}); }, false},
      {"a number", [](TPDFWriter&, int32_t, int32_t) { return PPDFObject(MakePDFObject<TPDFNumber>(7)); }, false},
      {"the stream between them",
       [&](TPDFWriter&, int32_t own, int32_t missing) {
         return array({new TPDFNull(), PDFRef(own).Release(), PDFRef(missing).Release()});
       },
       true},
      {"an array object holding null and the stream",
       [&](TPDFWriter& w, int32_t own, int32_t) {
         // Here the content array is an object of its own, so the page only holds a reference to
         // it. Storing it uses up the next number, so this case leaves that argument unused.
         auto* held = Store(w, new TPDFArray());
         held->Add(MakePDFObject<TPDFNull>());
         held->Add(PDFRef(own));
         return PPDFObject(PDFRef(held->ObjNum));
       },
       true},
      {"the stream alone", [](TPDFWriter&, int32_t own, int32_t) { return PPDFObject(PDFRef(own)); }, true},
  };
  // Three ways of saving times nine cases make 27 saves to the same path, each replacing the file
  // of the one before.
  TempFolder dir;
  for (const char* save : {"renumbered", "numbers kept", "linearized"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + save);
      const std::string path = dir / "contents.pdf";
      {
        auto w = FilledWriter(path, 3);
        w->Linearize = std::string(save) == "linearized";
        TPDFDictionary* page = w->GetPage(2);
        // For a reference, ObjNum is the number it points to, so this is the number of page 2's
        // content stream.
        const int32_t own = page->GetValue("Contents")->ObjNum;
        // The number the save gives its first new object.
        const int32_t missing = HighestNumber(*w) + 1;
        page->SetValue("Contents", c.contents(*w, own, missing));
        TSaveOptions options;
        // Only "numbers kept" turns renumbering off; the linearized save leaves it on.
        options.Renumber = std::string(save) != "numbers kept";
        TSaveStep reached = TSaveStep::Catalog;
        w->Save(reached, options);
      }
      tessatest::ExpectQpdfClean(path);
      EXPECT_EQ(tessatest::PdfInfo(path)["Pages"], "3");
      EXPECT_EQ(tessatest::PdfPageText(path, 1), "Page 1");
      // A page without content must read as empty, while pages 1 and 3 around it keep their text.
      EXPECT_EQ(tessatest::PdfPageText(path, 2), c.drawn ? "Page 2" : "");
      EXPECT_EQ(tessatest::PdfPageText(path, 3), "Page 3");
      const std::string second = QpdfPageObject(path, 2);
      EXPECT_NE(second.find("/Type /Page"), std::string::npos) << second;
      EXPECT_EQ(second.find("/Contents") != std::string::npos, c.drawn) << second;
      // Holds for the drawn cases too: from an array of null, stream and a reference to no object,
      // only the stream may remain.
      EXPECT_EQ(second.find("null"), std::string::npos) << second;
    }
  }
}

// A document whose pages a reader could not tell apart from other objects
// is written plain rather than with hints that describe it wrongly.
TEST(PDFWriterFiles, LinearizedFallsBackToPlainForAnUntypedPage) {
  TempFolder dir;
  const std::string path = dir / "untyped.pdf";
  {
    auto w = TPDFWriter::Create(path);
    FillDocument(*w, 3);
    // The page stays in the page list and only loses its /Type entry, so the count of three below
    // must still hold.
    w->GetPage(2)->Remove("Type");
    w->Linearize = true;
    Save(*w);
  }
  const std::string bytes = tessatest::ReadWholeFile(path);
  EXPECT_EQ(bytes.find("/Linearized"), std::string::npos);
  const auto info = tessatest::Run({"/usr/bin/pdfinfo", path});
  EXPECT_NE(info.output.find("Optimized:       no"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Pages:           3"), std::string::npos) << info.output;
}

TEST(PDFWriterFiles, EmptyOwnerPasswordIsNotTheUserPassword) {
  TempFolder dir;
  const std::string path = dir / "out.pdf";
  {
    auto w = TPDFWriter::Create(path);
    FillDocument(*w, 1);
    w->Encrypt = true;
    // OwnerPassword is left unset, so the document is saved with a user password alone, and qpdf
    // has to recognise it as such.
    w->UserPassword = "user";
    w->Permissions = "11110000";
    Save(*w);
  }
  const auto shown = tessatest::Run({"/usr/bin/qpdf", "--show-encryption", "--password=user", path});
  EXPECT_NE(shown.output.find("Supplied password is user password"), std::string::npos) << shown.output;
}

TEST(PDFWriterFiles, OutputReplacesInputOnlyWhenComplete) {
  TempFolder dir;
  const std::string path = dir / "same.pdf";
  {
    auto w = TPDFWriter::Create(path);
    FillDocument(*w, 1);
    Save(*w);
  }
  // The bytes of the first complete save, kept to show that the aborted one leaves them untouched.
  const std::string first = tessatest::ReadWholeFile(path);
  {
    auto w = TPDFWriter::Create(path);
    FillDocument(*w, 2);
    w->BuildInfoDictionary();
    w->CreateCatalog(true);
    // Writing objects after Abort is still allowed and does not throw. The refusal comes in
    // CloseOutput, the step that would put the new file in place of the old one.
    w->Abort();
    w->WriteObjects();
    EXPECT_THROW(w->CloseOutput(), pdfbase::EPDFError);
  }
  EXPECT_EQ(tessatest::ReadWholeFile(path), first);
  {
    auto w = TPDFWriter::Create(path);
    FillDocument(*w, 2);
    Save(*w);
  }
  const auto info = tessatest::Run({"/usr/bin/pdfinfo", path});
  // The line break after the 2 pins the whole number, so a count such as 20 would not match.
  EXPECT_NE(info.output.find("Pages:           2\n"), std::string::npos) << info.output;
  // No entry in the folder may have "part" in its name after one aborted and two completed saves.
  for (const std::string& name : tessatest::FolderEntries(dir.path()))
    EXPECT_EQ(name.find("part"), std::string::npos) << name;
}

// A stream whose data cannot be read back fails the save while the objects
// are packed into object streams; the object stream being filled is freed
// with everything else (LeakSanitizer judges at exit), and the target is
// not written.
TEST(PDFWriterFiles, AStreamThatCannotBeLoadedFailsThePackingAndLeaksNothing) {
  TempFolder dir;
  const std::string source = dir / "source.bin";
  tessatest::WriteWholeFile(source, "abc");
  const std::string path = dir / "out.pdf";
  {
    auto w = TPDFWriter::Create(path);
    FillDocument(*w, 1);
    w->UseObjectStreams = true;
    // Its data lies in Source, which is shorter than its /Length.
    auto broken = MakePDFObject<TPDFStream>();
    // Deferred leaves the bytes in the source file until they are needed. The file has 3 bytes and
    // /Length claims 100, so the failure shows only when the save loads them.
    broken->Deferred = true;
    broken->SourceFile = source;
    broken->SourceOffset = 0;
    broken->Dictionary->SetInteger("Length", 100);
    TPDFDictionary* holder = StoreNewObject(*w, MakePDFObject<TPDFDictionary>());
    holder->SetValue("Data", std::move(broken));
    TSaveStep reached = TSaveStep::Catalog;
    EXPECT_THROW(w->Save(reached), pdfbase::EPDFError);
    // The catalog step went through and the failure belongs to the step after it, where the
    // objects are written.
    EXPECT_EQ(reached, TSaveStep::Objects);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The catalog step's hook sees the pages with their final numbers before
// anything is written, and what it adds to the catalog is saved; a hook
// that raises stops the save in the catalog step and leaves no target.
TEST(PDFWriterFiles, SaveOptionsHookRunsInTheCatalogStep) {
  TempFolder dir;
  const std::string path = dir / "hooked.pdf";
  {
    auto w = FilledWriter(path, 2);
    TSaveOptions options;
    int32_t secondPage = 0;
    // Starts as true so that the check for false below can pass only if the hook really ran and
    // saw nothing written.
    bool written = true;
    options.AfterCatalog = [&](TPDFWriter& writer) {
      secondPage = writer.GetPage(2)->ObjNum;
      written = writer.ObjectsWritten;
      writer.Catalog->SetValue("HookedPage", PDFRef(secondPage));
    };
    TSaveStep reached = TSaveStep::Catalog;
    w->Save(reached, options);
    EXPECT_EQ(reached, TSaveStep::Done);
    EXPECT_FALSE(written);
    // The number the hook saw is still the page's number after the save, so a reference the hook
    // makes stays right.
    EXPECT_EQ(w->GetPage(2)->ObjNum, secondPage);
  }
  tessatest::ExpectQpdfClean(path);
  const auto root = tessatest::Run({"/usr/bin/qpdf", "--json", "--json-key=qpdf", path});
  EXPECT_NE(root.output.find("\"/HookedPage\""), std::string::npos) << root.output;
  const std::string failed = dir / "failed.pdf";
  {
    auto w = TPDFWriter::Create(failed);
    FillDocument(*w, 1);
    w->BuildInfoDictionary();
    TSaveOptions options;
    options.AfterCatalog = [](TPDFWriter&) { throw pdfbase::EPDFError("hook failed"); };
    // Starts at Done, so finding Catalog afterwards shows that Save set it before the hook threw.
    TSaveStep reached = TSaveStep::Done;
    EXPECT_THROW(w->Save(reached, options), pdfbase::EPDFError);
    EXPECT_EQ(reached, TSaveStep::Catalog);
  }
  EXPECT_FALSE(std::filesystem::exists(failed));
}

TEST(PDFWriterFiles, OutputIntent) {
  TempFolder dir;
  // The first two profiles are built-in names and the third is a path where no file exists.
  const struct {
    const char* profile;
    bool ok;
    const char* condition;
  } cases[] = {{"srgb", true, "RGB"}, {"gray", true, "GRAY"}, {"/nonexistent/profile.icc", false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    const std::string path = dir / "intent.pdf";
    auto w = TPDFWriter::Create(path);
    FillDocument(*w, 1);
    w->WriteOutputIntent = true;
    w->OutputProfile = c.profile;
    w->BuildInfoDictionary();
    if (!c.ok) {
      // A profile that cannot be read already fails in the catalog step, so there is no file to
      // look at for this case.
      EXPECT_THROW(w->CreateCatalog(true), pdfbase::EPDFError);
      continue;
    }
    w->CreateCatalog(true);
    w->WriteObjects();
    w->WriteXrefTable(true);
    w->WriteTrailer();
    // The writer is still alive when qpdf runs, so the file has to be complete at this point and
    // not only once the writer is destroyed.
    w->CloseOutput();
    const auto json = tessatest::Run({"/usr/bin/qpdf", "--json", "--json-key=qpdf", path});
    // qpdf's JSON marks text strings with "u:", so the quoted search matches the complete
    // condition text and not a part of a longer one.
    EXPECT_NE(json.output.find(std::string("\"u:") + c.condition + "\""), std::string::npos);
    EXPECT_NE(json.output.find("GTS_PDFA1"), std::string::npos);
    EXPECT_EQ(tessatest::Run({"/usr/bin/qpdf", "--check", path}).code, 0);
  }
}

// ---- XMP ---------------------------------------------------------------------------------

TEST(PDFWriterMetadata, PacketIsWellFormedAndAgrees) {
  TempFolder dir;
  const std::string path = dir / "xmp.pdf";
  std::string packet;
  {
    auto w = TPDFWriter::Create(path);
    FillDocument(*w, 1);
    // One accented letter and one control character, which the packet has to treat differently:
    // the first is kept as a character reference, the second must not appear.
    w->DocInfo.Title = EncodePDFTextString("Caf\xC3\xA9 \x01 report");
    w->DocInfo.Author = "O'Neil & Sons";
    w->WriteOutputIntent = true;
    w->OutputProfile = "srgb";
    w->BuildInfoDictionary();
    w->CreateCatalog(true);
    // CreateCatalog builds the metadata, so it can be read only from here on. The copy outlives
    // the writer and is compared with the saved file below.
    packet = w->MetadataStream->Data->Bytes();
    w->WriteObjects();
    w->WriteXrefTable(true);
    w->WriteTrailer();
    w->CloseOutput();
  }
  EXPECT_NE(packet.find("O&apos;Neil &amp; Sons"), std::string::npos);
  // The two bytes C3 A9 are the UTF-8 form of U+00E9, which is 233 in decimal.
  EXPECT_NE(packet.find("Caf&#233; "), std::string::npos);
  // XML 1.0 does not allow this control character even as a reference, so a packet with it would
  // not be well formed.
  EXPECT_EQ(packet.find("&#1;"), std::string::npos);
  size_t descriptions = 0;
  // Moving on by one after each match keeps the loop from finding the same element again.
  for (size_t at = 0; (at = packet.find("<rdf:Description", at)) != std::string::npos; ++at) ++descriptions;
  EXPECT_EQ(descriptions, 6u);
  tessatest::WriteWholeFile(dir / "packet.xml", packet);
  const auto lint = tessatest::Run({"/usr/bin/xmllint", "--noout", dir / "packet.xml"});
  EXPECT_EQ(lint.code, 0) << lint.output;

  const auto info = tessatest::Run({"/usr/bin/pdfinfo", "-isodates", path});
  EXPECT_NE(info.output.find("Author:          O'Neil & Sons"), std::string::npos) << info.output;
  const auto meta = tessatest::Run({"/usr/bin/pdfinfo", "-meta", path});
  EXPECT_NE(meta.output.find("xapMM:DocumentID"), std::string::npos);
  // The creation date pdfinfo shows is the one the packet carries.
  const size_t at = info.output.find("CreationDate:");
  ASSERT_NE(at, std::string::npos);
  // Skips the 13 characters of "CreationDate:" and the padding, then takes 19 characters, the
  // length of a form like 2026-12-15T10:15:00, without the time zone.
  const std::string date = info.output.substr(info.output.find_first_not_of(' ', at + 13), 19);
  EXPECT_NE(packet.find("<xap:CreateDate>" + date), std::string::npos) << date;
}

TEST(PDFWriterMetadata, DatesAndIdentifiers) {
  // Two input forms: the PDF date keeps its offset, with +01'00' becoming +01:00, while the form
  // with slashes is read as month, day, year and gets no zone.
  EXPECT_EQ(PDFDateToXMPDate("D:20261215101500+01'00'"), "2026-12-15T10:15:00+01:00");
  EXPECT_EQ(PDFDateToXMPDate("12/15/2026 10:15:00"), "2026-12-15T10:15:00");
  const std::string a = NewDocumentUUID(), b = NewInstanceUUID();
  EXPECT_NE(a, b);
  // 32 hexadecimal digits and four hyphens make 36 characters, so the identifier comes without a
  // prefix. The first hyphen follows the first eight digits.
  EXPECT_EQ(a.size(), 36u);
  EXPECT_EQ(a[8], '-');
}

}  // namespace
}  // namespace pdfcore

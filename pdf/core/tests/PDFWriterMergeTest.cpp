// Appending documents and removing signatures, judged by qpdf, pdfinfo and
// pdftotext.
#include <gtest/gtest.h>

#include <algorithm>

#include "pdf/core/PDFReader_unit.h"
#include "pdf/core/detail/PDFWriterMerge.h"
#include "pdf/core/PDFWriter_unit.h"
#include "tests/support/PdfCorpus.h"

namespace {

using namespace pdfcore;
using namespace tessatest;

// What varies between the test inputs. The strings are pasted into the PDF source unescaped, so
// they must be valid there as they stand.
struct DocSpec {
  std::string tag;         // page texts are tag + page number
  // At least 1, as the field, the link and the outline all refer to a first and a last page.
  int pages = 2;
  bool backwards = false;  // page objects numbered against page order
  std::string labels;      // the /Nums array, empty for none
  std::string dest;        // named destination on the last page, used by a link on page 1
  bool destsDictionary = false;  // the destination in the catalog's /Dests, not a name tree
};

// Catalog, page tree, two outline items, a field "total" and a link on page
// 1 whose direct action names the destination.
std::string MakeDoc(const DocSpec& s) {
  // Objects 1 to 9 are fixed, 10 to 9 + n are the pages and 10 + n to 9 + 2n their contents, which
  // makes 9 + 2n in all. Object k sits at b[k - 1].
  const int n = s.pages;
  // Reference to the page at zero-based position i. With two pages numbered backwards, the first
  // is object 11 and the second object 10, so sorting by object number would swap them.
  auto page = [&](int i) { return std::to_string(s.backwards ? 10 + n - 1 - i : 10 + i) + " 0 R"; };
  std::vector<std::string> b(size_t(9 + 2 * n));
  std::string kids;
  for (int i = 0; i < n; ++i) kids += page(i) + " ";
  // Object 5 is either the /Dests dictionary itself or the root of a name tree, depending on which
  // catalog entry points to it.
  b[0] = "<</Type/Catalog/Pages 2 0 R/Outlines 3 0 R/AcroForm<</Fields[4 0 R]>>" +
         std::string(s.destsDictionary ? "/Dests 5 0 R" : "/Names<</Dests 5 0 R>>") +
         (s.labels.empty() ? std::string() : "/PageLabels<</Nums" + s.labels + ">>") + ">>";
  b[1] = "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(n) + "/MediaBox[0 0 200 200]>>";
  b[2] = "<</Type/Outlines/First 6 0 R/Last 7 0 R/Count 2>>";
  // The field has the same name in each document, so merging two of them forces a rename.
  b[3] = "<</Type/Annot/Subtype/Widget/FT/Tx/T(total)/V(1)/Rect[0 0 50 20]/P " + page(0) + ">>";
  b[4] = s.destsDictionary ? "<</" + s.dest + "[" + page(n - 1) + "/Fit]>>"
                           : "<</Names[(" + s.dest + ")[" + page(n - 1) + "/Fit]]>>";
  b[5] = "<</Title(" + s.tag + "-first)/Parent 3 0 R/Next 7 0 R/Dest[" + page(0) + "/Fit]>>";
  b[6] = "<</Title(" + s.tag + "-last)/Parent 3 0 R/Prev 6 0 R/Dest[" + page(n - 1) + "/Fit]>>";
  // The link must use the form that fits the place of the destination: a name for the /Dests
  // dictionary, a string in a GoTo action for the name tree.
  b[7] = "<</Type/Annot/Subtype/Link/Rect[0 0 10 10]/P " + page(0) +
         (s.destsDictionary ? "/Dest/" + s.dest + ">>" : "/A<</S/GoTo/D(" + s.dest + ")>>>>");
  b[8] = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>";
  for (int i = 0; i < n; ++i) {
    // Must agree with the numbering in page() above, or the references would lead to the wrong
    // objects.
    const int number = s.backwards ? 10 + n - 1 - i : 10 + i;
    b[size_t(number - 1)] = "<</Type/Page/Parent 2 0 R/Contents " + std::to_string(10 + n + i) +
                            " 0 R/Resources<</Font<</F1 9 0 R>>>>" + (i == 0 ? "/Annots[4 0 R 8 0 R]" : "") + ">>";
    const std::string text = "BT /F1 12 Tf 20 100 Td (" + s.tag + std::to_string(i + 1) + ") Tj ET";
    // Contents are numbered in page order even when the pages run backwards. /Length counts the
    // text alone, without the line break before endstream.
    b[size_t(10 + n + i - 1)] = "<</Length " + std::to_string(text.size()) + ">>stream\n" + text + "\nendstream";
  }
  return MakePdf(b, "/Root 1 0 R");
}

// A writer holding a whole document, as the merge command loads each input.
std::unique_ptr<TPDFWriter> LoadWriter(const std::string& path) {
  // The reader ends with this function, so the writer that is returned has to hold all it needs by
  // itself.
  auto reader = TPDFReader::Create(path, "", false, false);
  reader->LoadAllObjects();
  // Set before any page is added, so that links go on naming their destination. The tests on
  // renamed destinations look for those names in the merged file.
  reader->ConvertNamedDests = false;
  auto writer = TPDFWriter::CreateInMemory();
  for (int p = 1; p <= reader->GetPageCount(); ++p) reader->AddPage(writer.get(), p);
  reader->AddAnnotations(writer.get());
  reader->AddFormFields(writer.get());
  reader->AddOutlines(writer.get(), false);
  reader->AddPageLabels(writer.get());
  reader->AddLayers(writer.get());
  reader->AddArticleThreads(writer.get());
  reader->AddNamedDests(writer.get());
  return writer;
}

void Save(TPDFWriter& w) {
  w.BuildInfoDictionary();
  TSaveStep reached = TSaveStep::Catalog;
  w.Save(reached);
}

// Runs a Python script over qpdf's JSON of file: the script starts with
// objs (qpdf's object table) and get() (a reference followed, else the value).
tessatest::RunResult QpdfFacts(const std::string& script, const std::string& file) {
  // In qpdf's JSON a reference is a string such as "4 0 R" and the object table is keyed "obj:4 0
  // R". get() follows one step and takes any string ending in " R" for a reference. Streams have
  // no "value", so it gives None for them. The exit code of qpdf is not looked at: a failure shows
  // as Python's error text in the output that the caller compares.
  static const char* const kPrelude = R"(import json, subprocess, sys
j = json.loads(subprocess.run(["/usr/bin/qpdf", "--json", sys.argv[1]], capture_output=True).stdout)
objs = j["qpdf"][1]
def get(v):
    return objs.get("obj:" + v, {}).get("value") if isinstance(v, str) and v.endswith(" R") else v
)";
  return tessatest::Run({"/usr/bin/python3", "-c", kPrelude + script, file});
}

// Gives each test its own temporary folder, into which it writes its inputs, and one output path
// that Merge saves to.
class WriterMerge : public ::testing::Test {
protected:
  // Declared before output, whose initial value is built from it.
  TempFolder dir;
  std::string output = dir / "merged.pdf";

  // A (3 pages, roman labels), B (2 pages numbered backwards, no labels,
  // the same destination name as A), C (2 pages, letter labels, rewritten
  // by qpdf with object streams).
  void MergeThree() {
    tessatest::WriteWholeFile(dir / "a.pdf", MakeDoc({"A", 3, false, "[0<</S/r>>]", "chap"}));
    tessatest::WriteWholeFile(dir / "b.pdf", MakeDoc({"B", 2, true, "", "chap"}));
    tessatest::WriteWholeFile(dir / "c0.pdf", MakeDoc({"C", 2, false, "[0<</S/A>>]", "intro"}));
    // With object streams, many of C's objects lie inside compressed streams, so the reader also
    // has to load objects of that kind.
    const tessatest::RunResult q = tessatest::Run({"/usr/bin/qpdf", "--object-streams=generate", dir / "c0.pdf", dir / "c.pdf"});
    ASSERT_EQ(q.code, 0) << q.output;
    Merge({"a.pdf", "b.pdf", "c.pdf"});
  }

  // The files of dir, appended in order into output and saved.
  void Merge(std::initializer_list<const char*> names) {
    auto out = TPDFWriter::Create(output);
    for (const char* name : names) {
      // Each source is destroyed before the next is loaded and before the save, so the output may
      // not depend on a source that has already been appended.
      auto source = LoadWriter(dir / name);
      EXPECT_EQ(out->AppendDocument(source.get(), -1), 0) << name;
    }
    Save(*out);
  }
};

// A gives pages 1 to 3, B pages 4 and 5, C pages 6 and 7. The expected label keys, outline targets
// and destinations below all follow from these offsets.
TEST_F(WriterMerge, ThreeDocumentsKeepPagesFieldsLabelsOutlinesAndDestinations) {
  MergeThree();
  tessatest::ExpectQpdfClean(output);
  // Pages in input order, whatever the numbering of the inputs' page objects.
  const std::string text = tessatest::Run({"/usr/bin/pdftotext", output, "-"}).output;
  size_t at = 0;
  for (const char* word : {"A1", "A2", "A3", "B1", "B2", "C1", "C2"}) {
    // Each search starts where the last word was found, so a page that comes too early in the text
    // is not found and the test fails.
    const size_t found = text.find(word, at);
    ASSERT_NE(found, std::string::npos) << word << " in order in:\n" << text;
    at = found;
  }
  // Fields, labels and the outline, read from qpdf's JSON.
  const tessatest::RunResult facts = QpdfFacts(R"(
root = get(j["qpdf"][1]["trailer"]["value"]["/Root"])
form = get(root["/AcroForm"])
print("fields", sorted(get(f)["/T"] for f in get(form["/Fields"])))
nums = get(get(root["/PageLabels"])["/Nums"])
print("keys", nums[0::2])
print("styles", [get(d)["/S"] for d in nums[1::2]])
print("count", get(root["/Outlines"])["/Count"])
print("outline", [(o["title"], o["destpageposfrom1"]) for o in j["outlines"]])
)", output);
  // All three inputs have a field "total". The first keeps its name, and the others get _0 and _1.
  // The u: is qpdf's mark for a text string.
  EXPECT_NE(facts.output.find("fields ['u:total', 'u:total_0', 'u:total_1']"), std::string::npos) << facts.output;
  // Label keys are zero-based page indexes: A starts at 0, B at 3 and C at 3 + 2 = 5.
  EXPECT_NE(facts.output.find("keys [0, 3, 5]"), std::string::npos) << facts.output;
  // B has no labels of its own and gets a decimal range. Without it, A's roman numerals would run
  // on over B's pages.
  EXPECT_NE(facts.output.find("styles ['/r', '/D', '/A']"), std::string::npos) << facts.output;
  EXPECT_NE(facts.output.find("count 6"), std::string::npos) << facts.output;
  EXPECT_NE(facts.output.find("outline [('A-first', 1), ('A-last', 3), ('B-first', 4), ('B-last', 5), "
                              "('C-first', 6), ('C-last', 7)]"),
            std::string::npos)
      << facts.output;
  // Each destination on its own page; B's clashing name renamed, and its
  // link follows.
  const std::string dests = tessatest::Run({"/usr/bin/pdfinfo", "-dests", output}).output;
  // These strings include pdfinfo's column padding, so the spaces count. Each destination points
  // to the last page of its document: 3, 3 + 2 = 5 and 5 + 2 = 7.
  EXPECT_NE(dests.find("   3 [ Fit                     ] \"chap\""), std::string::npos) << dests;
  EXPECT_NE(dests.find("   5 [ Fit                     ] \"chap_0\""), std::string::npos) << dests;
  EXPECT_NE(dests.find("   7 [ Fit                     ] \"intro\""), std::string::npos) << dests;
  const std::string json = tessatest::Run({"/usr/bin/qpdf", "--json", output}).output;
  EXPECT_NE(json.find("\"/D\": \"u:chap_0\""), std::string::npos);
}

// One page with a layer, a thread, a form with default resources and a
// calculation order, and a document script named "x".
std::string MakeRichDoc(const std::string& tag) {
  // Objects are numbered by position: 4 is the field, 5 the font, 6 the layer, 7 the thread, 8 its
  // bead, 9 the script names and 11 the script. The tag sets font, layer and thread apart between
  // two documents, while the field "total" and the script "x" clash on purpose. The single bead is
  // its own next and previous, which is how a ring of one closes.
  return MakePdf(
      {"<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[4 0 R]/DR<</Font<</F" + tag + " 5 0 R>>>>/CO[4 0 R]>>"
       "/OCProperties<</OCGs[6 0 R]/D<</Order[6 0 R]>>>>/Threads[7 0 R]/Names<</JavaScript 9 0 R>>>>",
       "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 200 200]>>",
       "<</Type/Page/Parent 2 0 R/Annots[4 0 R]/B[8 0 R]/Resources<</Properties<</L 6 0 R>>>>/Contents 10 0 R>>",
       "<</Type/Annot/Subtype/Widget/FT/Tx/T(total)/Rect[0 0 50 20]/P 3 0 R>>",
       "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", "<</Type/OCG/Name(Layer" + tag + ")>>",
       "<</Type/Thread/F 8 0 R/I<</Title(T" + tag + ")>>>>",
       "<</Type/Bead/T 7 0 R/N 8 0 R/V 8 0 R/P 3 0 R/R[0 0 100 100]>>", "<</Names[(x) 11 0 R]>>",
       "<</Length 5>>stream\nBT ET\nendstream", "<</S/JavaScript/JS(app.alert\\(1\\))>>"},
      "/Root 1 0 R");
}

TEST_F(WriterMerge, LayersThreadsScriptsAndFormResourcesOfBoth) {
  tessatest::WriteWholeFile(dir / "a.pdf", MakeRichDoc("A"));
  tessatest::WriteWholeFile(dir / "b.pdf", MakeRichDoc("B"));
  Merge({"a.pdf", "b.pdf"});
  tessatest::ExpectQpdfClean(output);
  // The script names may sit in the root of the tree or one level down, so the script accepts
  // both, reading only the first kid. Names and values alternate in /Names, hence the step of 2.
  const tessatest::RunResult facts = QpdfFacts(R"(
root = get(objs["trailer"]["value"]["/Root"])
oc = get(root["/OCProperties"])
print("layers", sorted(get(g)["/Name"] for g in get(oc["/OCGs"])), len(get(get(oc["/D"])["/Order"])))
print("threads", sorted(get(get(t)["/I"])["/Title"] for t in get(root["/Threads"])))
form = get(root["/AcroForm"])
print("fonts", sorted(get(get(form["/DR"])["/Font"]).keys()), "co", len(get(form["/CO"])))
print("fields", sorted(get(f)["/T"] for f in get(form["/Fields"])))
names = get(get(get(root["/Names"])["/JavaScript"])["/Kids"][0]) if "/Kids" in get(get(root["/Names"])["/JavaScript"]) else get(get(root["/Names"])["/JavaScript"])
print("scripts", get(names["/Names"])[0::2])
)", output);
  // Entries with different names are all kept, and the ones that clash get the suffix _0. The
  // counts of 2 show that /Order and /CO are joined as well.
  EXPECT_EQ(facts.output,
            "layers ['u:LayerA', 'u:LayerB'] 2\nthreads ['u:TA', 'u:TB']\nfonts ['/FA', '/FB'] co 2\n"
            "fields ['u:total', 'u:total_0']\nscripts ['u:x', 'u:x_0']\n")
      << facts.output;
}

// The reverse of the unlabelled B in the test above: here the pages already in the output have no
// labels. They get a decimal range at 0, so that the roman range of the source can start at its
// first page, index 3.
TEST_F(WriterMerge, LabelsOfASourceAfterUnlabelledPages) {
  tessatest::WriteWholeFile(dir / "a.pdf", MakeDoc({"A", 3, false, "", "chap"}));
  tessatest::WriteWholeFile(dir / "b.pdf", MakeDoc({"B", 2, false, "[0<</S/r>>]", "intro"}));
  Merge({"a.pdf", "b.pdf"});
  tessatest::ExpectQpdfClean(output);
  const tessatest::RunResult facts = QpdfFacts(R"(
nums = get(get(get(objs["trailer"]["value"]["/Root"])["/PageLabels"])["/Nums"])
print(nums[0::2], [get(d)["/S"] for d in nums[1::2]])
)", output);
  EXPECT_EQ(facts.output, "[0, 3] ['/D', '/r']\n") << facts.output;
}

// In this older form the destinations are keys of a dictionary and the links hold a name, not a
// string, so the renaming has to reach /Dest entries too.
TEST_F(WriterMerge, ClashingDestinationsOfDestsDictionariesAreRenamed) {
  tessatest::WriteWholeFile(dir / "a.pdf", MakeDoc({"A", 2, false, "", "chap", true}));
  tessatest::WriteWholeFile(dir / "b.pdf", MakeDoc({"B", 2, false, "", "chap", true}));
  Merge({"a.pdf", "b.pdf"});
  tessatest::ExpectQpdfClean(output);
  const std::string dests = tessatest::Run({"/usr/bin/pdfinfo", "-dests", output}).output;
  // Two documents of two pages each, with the destination on the last page: 2 for the first and 2
  // + 2 = 4 for the second.
  EXPECT_NE(dests.find("   2 [ Fit                     ] \"chap\""), std::string::npos) << dests;
  EXPECT_NE(dests.find("   4 [ Fit                     ] \"chap_0\""), std::string::npos) << dests;
  const std::string json = tessatest::Run({"/usr/bin/qpdf", "--json", output}).output;
  // The first document's link must keep its name, and only the second one's follows the rename.
  EXPECT_NE(json.find("\"/Dest\": \"/chap\""), std::string::npos);
  EXPECT_NE(json.find("\"/Dest\": \"/chap_0\""), std::string::npos);
}

TEST_F(WriterMerge, SourceWithoutPagesChangesNothing) {
  tessatest::WriteWholeFile(dir / "a.pdf", MakeDoc({"A", 3, false, "[0<</S/r>>]", "chap"}));
  auto out = LoadWriter(dir / "a.pdf");
  // Taken before the calls, so that any object added for an empty or a null source would be
  // noticed, not just a page.
  const int objects = out->ObjectTable->Count();
  auto empty = TPDFWriter::CreateInMemory();
  EXPECT_EQ(out->AppendDocument(empty.get(), -1), 0);
  EXPECT_EQ(out->AppendDocument(nullptr, -1), 0);
  EXPECT_EQ(out->GetPageCount(), 3);
  EXPECT_EQ(out->ObjectTable->Count(), objects);
}

TEST_F(WriterMerge, PagesFollowTheSourcePageArrayNotTheirNumbers) {
  tessatest::WriteWholeFile(dir / "a.pdf", MakeDoc({"A", 3, false, "", "chap"}));
  auto source = LoadWriter(dir / "a.pdf");
  // Turns round only the page array; the object numbers stay as they were. Output page p must then
  // show the text A(4 - p), so page 1 shows A3.
  std::reverse(source->Pages->Items.begin(), source->Pages->Items.end());
  auto out = TPDFWriter::CreateInMemory();
  out->AppendDocument(source.get(), -1);
  ASSERT_EQ(out->GetPageCount(), 3);
  for (int p = 1; p <= 3; ++p)
    EXPECT_NE(out->GetPageContent(p).find("(A" + std::to_string(4 - p) + ")"), std::string::npos) << p;
}

TEST_F(WriterMerge, AbortStopsBetweenSteps) {
  tessatest::WriteWholeFile(dir / "a.pdf", MakeDoc({"A", 3, false, "", "chap"}));
  auto out = LoadWriter(dir / "a.pdf");
  auto source = LoadWriter(dir / "a.pdf");
  std::vector<std::string> statuses;
  // The callback sees the status of each step as it is reported. Aborting during the page labels
  // means that no later step reports, so the list of statuses ends there.
  out->OnProgress = [&](TPDFDocument& d) {
    statuses.push_back(d.Status);
    if (d.Status == "Concatenating page labels") d.Abort();
  };
  EXPECT_EQ(out->AppendDocument(source.get(), -1), 0);
  // The source's three pages don't count although their import was reported, and the aborted call
  // still returns 0.
  EXPECT_EQ(out->GetPageCount(), 3);
  EXPECT_EQ(statuses, (std::vector<std::string>{"Importing pages", "Concatenating outlines",
                                                "Concatenating form fields", "Concatenating page labels"}));
}

// Three pages and a two-item outline whose destinations are page indexes,
// built in the writer directly.
std::unique_ptr<TPDFWriter> OutlinedWriter(const std::string& tag) {
  // Pages are objects 1 to 3, the outline root is 10 and its items are 11 and 12. Two writers made
  // this way share all their numbers, so appending one to the other must renumber the source.
  auto w = TPDFWriter::CreateInMemory();
  // The number is set before the object is added, so that it can be found under that number later.
  auto stored = [&w](int32_t n, TPDFDictionary* d) {
    d->SetObjNum(n);
    w->AddObject(d, false);
    return d;
  };
  for (int i = 0; i < 3; ++i) {
    auto* page = stored(1 + i, new TPDFDictionary());
    page->SetName("Type", "Page");
    w->InsertPage(page, -1);
  }
  w->Outlines = stored(10, new TPDFDictionary());
  w->Outlines->SetValue("First", TPDFIndirectObject::CreateIndirect(11));
  w->Outlines->SetValue("Last", TPDFIndirectObject::CreateIndirect(12));
  w->Outlines->SetInteger("Count", 2);
  w->Catalog->SetValue("Outlines", TPDFIndirectObject::CreateIndirect(10));
  w->OutlineItems = new TPDFDictionary(true);
  for (int32_t n : {11, 12}) {
    auto* item = stored(n, new TPDFDictionary());
    item->SetValue("Title", MakePDFObject<TPDFString>(tag + std::to_string(n)));
    item->SetValue("Parent", TPDFIndirectObject::CreateIndirect(10));
    auto* dest = new TPDFArray();
    // The page is given as a zero-based index and not as a reference: item 11 goes to page 0, item
    // 12 to page 1. Such an index must be shifted when pages are put in front of it.
    dest->Add(MakePDFObject<TPDFNumber>(n - 11));
    dest->Add(MakePDFObject<TPDFName>("Fit"));
    item->SetValue("Dest", PPDFObject(dest));
    // The item is held by the object table and by OutlineItems, and each gives up a share of its
    // own.
    ++item->ShareCount;
    w->OutlineItems->AddValue(std::to_string(n), PPDFObject(item));
  }
  // The items are linked to each other here, after the loop, because both have to exist first.
  static_cast<TPDFDictionary*>(w->GetObjectByNumber(11))->SetValue("Next", TPDFIndirectObject::CreateIndirect(12));
  static_cast<TPDFDictionary*>(w->GetObjectByNumber(12))->SetValue("Prev", TPDFIndirectObject::CreateIndirect(11));
  return w;
}

TEST(MergeOutlines, PageIndexesShiftedCountsSummedItemsJoined) {
  auto out = OutlinedWriter("A");
  auto source = OutlinedWriter("B");
  out->AppendDocument(source.get(), -1);
  ASSERT_EQ(out->GetPageCount(), 6);
  EXPECT_EQ(out->Outlines->GetNumber("Count")->IntValue, 4);
  auto* lastOfFirst = static_cast<TPDFDictionary*>(out->GetObjectByNumber(12));
  ASSERT_TRUE(lastOfFirst && lastOfFirst->GetValue("Next"));
  // B's first item can't keep number 11, which A uses, so it is looked up through the /Next of A's
  // last item.
  auto* firstOfSecond = static_cast<TPDFDictionary*>(out->GetObjectByNumber(lastOfFirst->GetValue("Next")->ObjNum));
  ASSERT_TRUE(firstOfSecond);
  EXPECT_EQ(DecodePDFTextString(firstOfSecond->GetString("Title")->Value), "B11");
  EXPECT_EQ(firstOfSecond->GetValue("Prev")->ObjNum, 12);
  // The index 0 is shifted by the three pages before it.
  EXPECT_EQ(static_cast<TPDFNumber*>(firstOfSecond->GetArray("Dest")->Items[0])->IntValue, 3);
  // There is one outline root afterwards, A's object 10, and the source's items are hung under it.
  EXPECT_EQ(firstOfSecond->GetValue("Parent")->ObjNum, 10);
  EXPECT_EQ(out->Outlines->GetValue("Last")->ObjNum, firstOfSecond->GetValue("Next")->ObjNum);
  auto* lastOfSecond = static_cast<TPDFDictionary*>(out->GetObjectByNumber(out->Outlines->GetValue("Last")->ObjNum));
  // The second item's index 1 becomes 1 + 3 = 4.
  EXPECT_EQ(static_cast<TPDFNumber*>(lastOfSecond->GetArray("Dest")->Items[0])->IntValue, 4);
}

// A plain name gets the number after an underscore. A name that ends in an index gets the number
// in place of the index, so item[0] with 2 becomes item[2]. The result may equal the name passed
// in, as with item[0] and 0, so it is not free merely because it was built here. The path before
// the partial name is kept.
TEST(MergeNames, UniqueFieldNames) {
  struct Case {
    std::string full, partial;
    int number;
    std::string expected;
  } cases[] = {
      {"total", "total", 0, "total_0"},
      {"total", "total", 1, "total_1"},
      {"group.item[0]", "item[0]", 0, "group.item[0]"},
      {"group.item[0]", "item[0]", 1, "group.item[1]"},
      {"item[0]", "item[0]", 2, "item[2]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecodePDFTextString(MakeUniqueFieldName(EncodePDFTextString(c.full), EncodePDFTextString(c.partial),
                                                      c.number)),
              c.expected)
        << c.full;
}

TEST(MergeNames, LastOutlineStopsAtLoops) {
  auto* items = new TPDFDictionary(true);
  // Builds the chain 5 -> 6 -> 7 -> 5, which has no end.
  for (int n : {5, 6, 7}) {
    auto* item = new TPDFDictionary();
    item->SetObjNum(n);
    item->SetValue("Next", TPDFIndirectObject::CreateIndirect(n == 7 ? 5 : n + 1));
    items->AddValue(std::to_string(n), PPDFObject(item));
  }
  // A loop raises an error, so the walk neither runs on without end nor picks some item of the
  // ring.
  EXPECT_THROW(getLastOutline(items, 0), std::exception);
  // Without its /Next, item 7 ends the chain and is the one returned.
  static_cast<TPDFDictionary*>(items->GetValue("7"))->Remove("Next");
  EXPECT_EQ(getLastOutline(items, 0)->ObjNum, 7);
  // Entry 8 is a number and not an outline dictionary, so starting from it is an error too.
  items->AddValue("8", MakePDFObject<TPDFNumber>(1));
  EXPECT_THROW(getLastOutline(items, 8), std::exception);
  ReleasePDFObject(items);
}

// The signature bytes are placeholders: what matters is the structure, a signature field with a
// value and an appearance, and a catalog whose /Perms refers to the same signature object.
TEST(RemoveSignatures, SignedFileLosesSignatureValuesAndPerms) {
  TempFolder dir;
  const std::string input = dir / "signed.pdf", output = dir / "unsigned.pdf";
  tessatest::WriteWholeFile(input,
            MakePdf({"<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[4 0 R]/SigFlags 3>>/Perms<</DocMDP 5 0 R>>>>",
                     "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 200 200]>>",
                     "<</Type/Page/Parent 2 0 R/Annots[4 0 R]>>",
                     "<</Type/Annot/Subtype/Widget/FT/Sig/T(Signature1)/V 5 0 R/Rect[0 0 50 20]/P 3 0 R"
                     "/AP<</N 6 0 R>>>>",
                     "<</Type/Sig/Filter/Adobe.PPKLite/SubFilter/adbe.pkcs7.detached/ByteRange[0 10 20 30]"
                     "/Contents<0000000000>/Reference[<</Type/SigRef/TransformMethod/DocMDP>>]>>",
                     "<</Type/XObject/Subtype/Form/BBox[0 0 50 20]/Length 0>>stream\n\nendstream"},
                    "/Root 1 0 R"));
  {
    // The block ends the life of reader and writer before the tools below open the output file.
    auto reader = TPDFReader::Create(input, "", false, false);
    reader->LoadAllObjects();
    auto writer = TPDFWriter::Create(output);
    reader->AddAllObjects(writer.get());
    // The result is 1 for the file's one signature field.
    EXPECT_EQ(writer->RemoveSignatures(), 1);
    Save(*writer);
  }
  tessatest::ExpectQpdfClean(output);
  // Looks at every object in the file, so the field is found whatever its number is now. The test
  // on /FT picks out the field; the signature dictionary has /Type /Sig but no /FT.
  const tessatest::RunResult facts = QpdfFacts(R"(
root = objs["obj:" + objs["trailer"]["value"]["/Root"]]["value"]
print("perms", "/Perms" in root)
for v in objs.values():
    d = v.get("value")
    if isinstance(d, dict) and d.get("/FT") == "/Sig":
        print("sig", d.get("/T"), "/V" in d, "/AP" in d)
)", output);
  // The field itself stays, under its own name, but without value and appearance, and /Perms is
  // gone from the catalog.
  EXPECT_EQ(facts.output, "perms False\nsig u:Signature1 False False\n") << facts.output;
}

}  // namespace

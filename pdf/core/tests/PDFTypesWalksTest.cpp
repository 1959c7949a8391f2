// Document base and object graph walks on hand-built graphs.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "pdf/core/PDFTypes_unit.h"

namespace pdfcore {
namespace {


// A document whose objects live in a number -> object table.
class GraphDoc : public TPDFDocument {
public:
  // This table owns its objects. They start at share count 0, and whatever else wants to hold one
  // must first raise that count.
  std::map<int, TPDFObject*> objects;
  TPDFRect media{0, 0, 612, 792};
  int rotate = 0;
  // Releases the table's own claim on each object, so lists and dictionaries that share these
  // objects have to be dropped before the document goes out of scope.
  ~GraphDoc() override {
    for (auto& [n, o] : objects) ReleasePDFObject(o);
  }
  // Stamps the number on the object and files it under the same number, so that GetObject can find
  // it from a reference. The share count is not raised: the table takes over the pointer. Use each
  // number once, as a second Put overwrites the entry without releasing the first object.
  template <class T>
  T* Put(int n, T* obj) {
    obj->SetObjNum(n);
    objects[n] = obj;
    return obj;
  }
  // A reference carries its target's number in ObjNum. A number that is not in the table gives
  // nullptr, which the case with reference 99 relies on.
  TPDFObject* GetObject(const TPDFObject* ref) override {
    auto it = objects.find(ref->ObjNum);
    return it == objects.end() ? nullptr : it->second;
  }
  void GetMediaBox(int, TPDFRect& r) override { r = media; }
  int GetPageRotation(int) override { return NormalizeRotation(rotate); }
};

// 1 catalog -> 2 pages -> kids 3, 4 (pages). Page 3: /Contents 5,
// /Resources << /Font << /F1 6 >> >>, /Annots [7]. Annot 7: /P 3, /Dest [4 /Fit],
// /A 11. Page 4: /B [10]. Objects 8 and 9 refer to each other.
void Build(GraphDoc& doc) {
  auto* cat = doc.Put(1, new TPDFDictionary());
  cat->SetName("Type", "Catalog");
  cat->SetValue("Pages", PDFRef(2));
  auto* pages = doc.Put(2, new TPDFDictionary());
  pages->SetName("Type", "Pages");
  auto* kids = new TPDFArray();
  kids->Add(PDFRef(3));
  kids->Add(PDFRef(4));
  pages->SetValue("Kids", PPDFObject(kids));
  // Both pages point back to their parent, so the graph has a cycle 2 -> 3 -> 2. The expected sets
  // for walks that start at page 3 hold no 2, which shows that /Parent is not followed.
  for (int n : {3, 4}) {
    auto* page = doc.Put(n, new TPDFDictionary());
    page->SetName("Type", "Page");
    page->SetValue("Parent", PDFRef(2));
  }
  auto* p3 = static_cast<TPDFDictionary*>(doc.objects[3]);
  p3->SetValue("Contents", PDFRef(5));
  auto* font = new TPDFDictionary();
  font->SetValue("F1", PDFRef(6));
  auto* res = new TPDFDictionary();
  res->SetValue("Font", PPDFObject(font));
  p3->SetValue("Resources", PPDFObject(res));
  auto* annots = new TPDFArray();
  annots->Add(PDFRef(7));
  p3->SetValue("Annots", PPDFObject(annots));
  auto* beads = new TPDFArray();
  beads->Add(PDFRef(10));
  static_cast<TPDFDictionary*>(doc.objects[4])->SetValue("B", PPDFObject(beads));
  doc.Put(5, new TPDFStream());
  doc.Put(6, new TPDFDictionary())->SetName("Type", "Font");
  auto* annot = doc.Put(7, new TPDFDictionary());
  annot->SetName("Type", "Annot");
  // Closes a second cycle, 3 -> 7 -> 3, through the annotation's page.
  annot->SetValue("P", PDFRef(3));
  auto* dest = new TPDFArray();
  dest->Add(PDFRef(4));
  dest->Add(MakePDFObject<TPDFName>("Fit"));
  annot->SetValue("Dest", PPDFObject(dest));
  annot->SetValue("A", PDFRef(11));
  doc.Put(11, new TPDFDictionary())->SetName("S", "URI");
  doc.Put(8, new TPDFDictionary())->SetValue("Next", PDFRef(9));
  doc.Put(9, new TPDFDictionary())->SetValue("Next", PDFRef(8));
  doc.Put(10, new TPDFDictionary())->SetName("Type", "Bead");
}

// Collects the list's keys as a set, so the order of the walk does not matter here. A set also
// hides duplicates; the share counts checked in the test below reveal those. A null list gives an
// empty set.
std::set<std::string> Keys(const TPDFObjectList* list) {
  std::set<std::string> keys;
  for (int i = 0; list && i < list->Count(); ++i) keys.insert(list->GetKey(i));
  return keys;
}

TEST(PDFWalks, FlagsOnAGraphWithCycles) {
  struct Case {
    const char* what;
    int root;  // object number
    // Decides who frees the root: a reference is made for the case and released at its end, while
    // a stored object stays the table's.
    bool rootAsReference;
    uint16_t flags;
    std::set<std::string> expected;
  };
  // From page 3, object 4 is reached only through annotation 7's /Dest, and 10 only through page
  // 4's /B. So flag 4 loses 7 and with it 4, 10 and 11, while flag 8 loses just 10. With 0x30 the
  // page itself is listed, but the /Dest to page 4 is not followed. With 0x20 from the catalog the
  // walk stops at the page tree node and takes no kids.
  const Case cases[] = {
      {"page by reference", 3, true, 0, {"3", "4", "5", "6", "7", "10", "11"}},
      {"flag 1 stores a reference root's target", 3, true, 1, {"3", "4", "5", "6", "7", "10", "11"}},
      {"flag 2 from a page", 3, false, 2, {}},
      {"flags 0x10|0x20 from a page", 3, false, 0x30, {"3", "5", "6", "7", "11"}},
      {"flag 15 from a page", 3, false, 15, {"3"}},
      {"flag 4 skips /Annots", 3, true, 4, {"3", "5", "6"}},
      {"flag 8 skips a page's /B", 3, true, 8, {"3", "4", "5", "6", "7", "11"}},
      {"flag 0x40 skips /P and /Dest", 7, true, 0x40, {"7", "11"}},
      {"catalog with flag 0x20", 1, true, 0x20, {"1", "2"}},
      {"catalog", 1, true, 0, {"1", "2", "3", "4", "5", "6", "7", "10", "11"}},
      {"cycle", 8, true, 0, {"8", "9"}},
  };
  for (const Case& c : cases) {
    // A fresh graph for each case, so that every share count starts at 0.
    GraphDoc doc;
    Build(doc);
    TPDFObject* root = c.rootAsReference ? PDFRef(c.root).Release() : doc.objects[c.root];
    PPDFObjectList list;
    EnumObjects(&doc, root, list, c.flags);
    EXPECT_EQ(Keys(list.get()), c.expected) << c.what;
    // Each stored object is shared once with the list, and only once.
    for (auto& [n, o] : doc.objects)
      EXPECT_EQ(o->ShareCount, c.expected.count(std::to_string(n)) ? 1 : 0) << c.what << " " << n;
    // Dropping the list must give back exactly the shares it took, so each count returns to 0.
    list.reset();
    for (auto& [n, o] : doc.objects) EXPECT_EQ(o->ShareCount, 0) << c.what;
    if (c.rootAsReference) ReleasePDFObject(root);
  }
}

TEST(PDFWalks, CollectIntoDictionary) {
  GraphDoc doc;
  Build(doc);
  // A dictionary that already holds 7 does not take it again nor walk into it.
  TPDFOwned<TPDFDictionary> dict(new TPDFDictionary());
  // The dictionary will give up one share of 7 when it is freed, so that share is added first;
  // otherwise the table's own claim would be used up.
  ++doc.objects[7]->ShareCount;
  dict->AddValue("7", PPDFObject(doc.objects[7]));
  TPDFObject* root = PDFRef(3).Release();
  CollectReferencedObjects(&doc, root, dict, 0);
  std::vector<std::string> keys;
  for (auto* p : dict->Pairs) keys.push_back(p->GetKey());
  // Pairs keep the order of insertion: 7 was there before, then come page 3, its contents 5 and
  // its font 6. Since 7 is not entered, 4, 10 and 11, which hang on it, are missing.
  EXPECT_EQ(keys, (std::vector<std::string>{"7", "3", "5", "6"}));
  dict.Reset();
  ReleasePDFObject(root);
  for (auto& [n, o] : doc.objects) EXPECT_EQ(o->ShareCount, 0) << n;

  // The document's own collection uses flags 28 (root included, no page refs).
  TPDFOwned<TPDFDictionary> mine;
  doc.CollectObjects(doc.objects[1], mine);
  keys.clear();
  for (auto* p : mine->Pairs) keys.push_back(p->GetKey());
  // 28 is 4 + 8 + 16, so /Annots and /B are skipped and 7, 10 and 11 stay out. The walk goes depth
  // first: page 3 is finished with 5 and 6 before its sibling 4 is taken.
  EXPECT_EQ(keys, (std::vector<std::string>{"1", "2", "3", "5", "6", "4"}));
  mine.Reset();
}

TEST(PDFWalks, UnresolvableReferenceAndAbort) {
  GraphDoc doc;
  Build(doc);
  auto* arr = new TPDFArray();
  arr->Add(PDFRef(6));
  arr->Add(PDFRef(99));
  PPDFObjectList list;
  EnumObjects(&doc, arr, list, 0);  // passed over
  EXPECT_EQ(Keys(list.get()), (std::set<std::string>{"6"}));
  list.reset();
  try {
    // Flag 0x200 turns a reference that can't be resolved from something passed over into an
    // exception naming the number.
    EnumObjects(&doc, arr, list, 0x200);
    FAIL();
  } catch (const pdfbase::EPDFError& e) {
    EXPECT_STREQ(e.what(), "EnumObjects Nil object reference for object 99");
  }
  list.reset();
  doc.Abort();
  EnumObjects(&doc, arr, list, 0);
  // After an abort the walk still creates the list, but puts nothing in it.
  EXPECT_EQ(list->Count(), 0);
  list.reset();
  ReleasePDFObject(arr);
}

TEST(PDFWalks, RenumberTableAndMap) {
  // Without a map a positive number maps to itself, and zero or a negative one to -1, the number
  // of a direct object.
  EXPECT_EQ(TPDFObjectList::MapObjNum(nullptr, 0), -1);
  EXPECT_EQ(TPDFObjectList::MapObjNum(nullptr, -4), -1);
  EXPECT_EQ(TPDFObjectList::MapObjNum(nullptr, 6), 6);

  auto* table = new TPDFDictionary(true);
  auto* a = new TPDFDictionary();
  a->ObjNum = 1;
  auto* kids = new TPDFArray();
  kids->Add(PDFRef(2));
  kids->Add(PDFRef(3));
  a->SetValue("Kids", PPDFObject(kids));
  auto* b = new TPDFNumber(5);
  b->ObjNum = 2;
  auto* c = new TPDFNumber(6);
  c->ObjNum = 3;
  table->SetValue("1", PPDFObject(a));
  table->SetValue("2", PPDFObject(b));
  table->SetValue("3", PPDFObject(c));
  table->SetValue("x", MakePDFObject<TPDFNull>());  // a direct object: no number to map

  PPDFObjectList map;
  TPDFObjectList objects(false);
  // The table and the list each hold a and b, so each object needs one share more.
  ++a->ShareCount;
  objects.Add("1", PPDFObject(a));
  ++b->ShareCount;
  objects.Add("2", PPDFObject(b));
  int32_t next = 10;
  // Numbers are handed out in list order: 1 becomes 10, 2 becomes 11, and next ends at 12. Object
  // 3 is not in the list, so it gets no entry in the map.
  for (int i = 0; i < objects.Count(); ++i) AssignNewNumber(map, objects.GetObject(i), next);
  EXPECT_EQ(next, 12);
  EXPECT_EQ(TPDFObjectList::MapObjNum(map.get(), 2), 11);
  EXPECT_EQ(TPDFObjectList::MapObjNum(map.get(), 3), 3);

  EXPECT_EQ(RenumberObjectTable(table, map.get()), 3);  // the direct object is left, at position 3
  EXPECT_EQ(table->GetElement(0)->GetKey(), "10");
  EXPECT_EQ(table->GetElement(1)->GetKey(), "11");
  EXPECT_EQ(table->GetValue("11"), b);
  EXPECT_EQ(table->GetValue("3"), c);
  EXPECT_EQ(a->ObjNum, 10);
  EXPECT_EQ(kids->GetItem(0)->ObjNum, 11);
  EXPECT_EQ(kids->GetItem(1)->ObjNum, 3);  // unmapped reference keeps its number
  map.reset();
  ReleasePDFObject(table);
}

TEST(PDFWalks, MergeObjects) {
  struct Case {
    const char* what;
    int sourceNum, destNum;
    bool expectAdded;
  };
  // Missing keys are copied only between dictionaries whose numbers differ. Two direct ones both
  // have -1 and so count as the same object.
  const Case cases[] = {{"two direct dictionaries", -1, -1, false},
                        {"two indirect dictionaries", 4, 5, true},
                        {"same number", 4, 4, false}};
  for (const Case& c : cases) {
    auto* src = new TPDFDictionary();
    src->ObjNum = c.sourceNum;
    src->SetInteger("New", 1);
    src->SetInteger("Both", 2);
    auto* dst = new TPDFDictionary();
    dst->ObjNum = c.destNum;
    dst->SetInteger("Both", 3);
    MergeObjects(src, dst);
    EXPECT_EQ(dst->GetNumber("New") != nullptr, c.expectAdded) << c.what;
    EXPECT_EQ(dst->GetNumber("Both")->IntValue, 3) << c.what;  // direct values: same number -1
    ReleasePDFObject(src);
    ReleasePDFObject(dst);
  }
}

TEST(PDFWalks, GeometryAndRotation) {
  struct RectCase {
    std::vector<double> values;
    TPDFRect expected;
  };
  // The corners may come in any order: 10 20 5 40 becomes left 5, right 10. An array without four
  // numbers gives a zero rectangle.
  const RectCase rects[] = {{{612, 792, 0, 0}, {0, 0, 612, 792}},
                            {{10, 20, 5, 40}, {5, 20, 10, 40}},
                            {{1, 2, 3}, {0, 0, 0, 0}}};
  for (const RectCase& c : rects) {
    auto* arr = new TPDFArray();
    for (double v : c.values) arr->Add(TPDFNumber::CreateReal(v));
    // Filled with nines, so that a rectangle left untouched would show up.
    TPDFRect r{9, 9, 9, 9};
    ArrayToRect(arr, r);
    EXPECT_EQ(r, c.expected) << c.values.size();
    ReleasePDFObject(arr);
  }
  const std::pair<int, int> rotations[] = {{-90, 270}, {450, 90}, {0, 0}, {360, 0}, {-450, 270}};
  for (auto [in, out] : rotations) EXPECT_EQ(TPDFDocument::NormalizeRotation(in), out) << in;

  GraphDoc doc;
  doc.media = {0, 0, 612, 792};
  const std::pair<int, TPDFRect> boxes[] = {
      {0, {0, 0, 612, 792}}, {90, {0, 0, 792, 612}}, {180, {0, 0, 612, 792}}, {270, {0, 0, 792, 612}}};
  for (auto [rot, expected] : boxes) {
    doc.rotate = rot;
    TPDFRect r;
    doc.GetPageBox(1, r);
    EXPECT_EQ(r, expected) << rot;
  }
  int32_t v = 0;
  SetBit(v, 33);  // modulo 32
  EXPECT_TRUE((uint32_t(v) >> 1) & 1u);
  // Bit 31 is the sign bit, hence the casts to unsigned before the shifts.
  SetBit(v, 31);
  EXPECT_TRUE((uint32_t(v) >> 31) & 1u);
  ClearBit(v, 1);
  EXPECT_FALSE((uint32_t(v) >> 1) & 1u);
}

TEST(PDFWalks, ResolveObjectEndsOnLoops) {
  GraphDoc doc;
  // Stored directly and not with Put, which would overwrite ObjNum and with it the target of the
  // reference. Thus 1 -> 2 -> 1 is a loop and resolves to nullptr, while 3 -> 4 ends at the number
  // 42.
  doc.objects[1] = PDFRef(2).Release();
  doc.objects[2] = PDFRef(1).Release();
  doc.objects[3] = PDFRef(4).Release();
  doc.Put(4, new TPDFNumber(42));
  TPDFObject* r1 = PDFRef(1).Release();
  TPDFObject* r3 = PDFRef(3).Release();
  EXPECT_EQ(doc.ResolveObject(r1), nullptr);
  EXPECT_EQ(doc.ResolveObject(r3), doc.objects[4]);
  EXPECT_EQ(doc.ResolveObject(nullptr), nullptr);
  ReleasePDFObject(r1);
  ReleasePDFObject(r3);
}

}  // namespace
}  // namespace pdfcore

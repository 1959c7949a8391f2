// Object model: keys, ownership and sharing, copies, streams, numbers.
#include "pdf/core/PDFTypes_unit.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <fstream>

namespace pdfcore {
namespace {

// Owns a root object for the length of a test.
using Held = PPDFObject;

TEST(PDFObjects, DictionaryKeysPlainAndIndexed) {
  struct Case {
    bool indexed;
    const char* lookup;
    int expectedValue;  // -1: not found
    int count;
  };
  // A plain dictionary compares keys exactly, so "Type" and "type" are two pairs and "TYPE" finds
  // neither. An indexed one ignores case: the second SetValue replaces the first, leaving one pair
  // with the value 2.
  const Case cases[] = {
      {false, "type", 2, 2}, {false, "Type", 1, 2}, {false, "TYPE", -1, 2},
      {true, "type", 2, 1},  {true, "TYPE", 2, 1},
  };
  for (const Case& c : cases) {
    auto* d = new TPDFDictionary(c.indexed);
    // The handle frees the dictionary at the end of each pass. The raw pointer stays in use beside
    // it, because the handle's type doesn't offer the dictionary's own members.
    Held h{d};
    d->SetValue("Type", MakePDFObject<TPDFNumber>(1));
    d->SetValue("type", MakePDFObject<TPDFNumber>(2));  // one key when indexed: replaces
    EXPECT_EQ(d->Count(), c.count) << c.indexed;
    TPDFNumber* n = d->GetNumber(c.lookup);
    if (c.expectedValue < 0)
      EXPECT_EQ(n, nullptr) << c.lookup;
    else
      ASSERT_NE(n, nullptr) << c.lookup;
    if (n) {
      EXPECT_EQ(n->IntValue, c.expectedValue) << c.indexed << " " << c.lookup;
    }
  }
}

TEST(PDFObjects, SetValueAddValueAndRemove) {
  // Order, replacement and removal must not depend on whether the dictionary keeps an index, so
  // both kinds run through the same steps.
  for (bool indexed : {false, true}) {
    auto* d = new TPDFDictionary(indexed);
    Held h{d};
    d->SetValue("A", MakePDFObject<TPDFNumber>(1));
    d->SetValue("B", MakePDFObject<TPDFNumber>(2));
    d->SetValue("A", MakePDFObject<TPDFNumber>(3));  // replaced pair moves to the end
    ASSERT_EQ(d->Count(), 2);
    EXPECT_EQ(d->GetElement(0)->GetKey(), "B");
    EXPECT_EQ(d->GetElement(1)->GetKey(), "A");
    d->SetValue("A", MakePDFObject<TPDFNumber>(4), 0);  // or to the given position
    EXPECT_EQ(d->GetElement(0)->GetKey(), "A");
    EXPECT_EQ(d->GetNumber("A")->IntValue, 4);
    // Setting the value a key already holds keeps it alive.
    d->SetValue("A", PPDFObject(d->GetValue("A")));
    EXPECT_EQ(d->GetNumber("A")->IntValue, 4);
    // AddValue doesn't look for an existing key, so "C" is now held twice. Remove takes out the
    // first match alone, which is why "y" shows up afterwards and a second Remove is needed.
    d->AddValue("C", MakePDFObject<TPDFName>("x"));
    d->AddValue("C", MakePDFObject<TPDFName>("y"));
    EXPECT_EQ(d->GetName("C")->Value, "x");  // lookups find the first
    d->Remove("C");
    ASSERT_NE(d->GetName("C"), nullptr);
    EXPECT_EQ(d->GetName("C")->Value, "y");
    d->Remove("C");
    d->Remove("missing");
    EXPECT_EQ(d->GetValue("C"), nullptr);
    EXPECT_EQ(d->GetArray("A"), nullptr);  // typed getter of another kind
    // Written as try and catch because the message is checked along with the type. The count below
    // shows that the refused null value left no pair behind: "B" and "A" are still the two.
    try {
      d->SetValue("D", PPDFObject());
      FAIL();
    } catch (const EPDFInvalidValue& e) {
      EXPECT_STREQ(e.what(), "Internal error. wrong object.");
    }
    EXPECT_EQ(d->Count(), 2);
  }
}

TEST(PDFObjects, SetElementRenamesAndSortRebuildsIndex) {
  auto* d = new TPDFDictionary(true);
  Held h{d};
  d->SetValue("1", MakePDFObject<TPDFNumber>(1));
  d->SetValue("2", MakePDFObject<TPDFNumber>(2));
  // SetElement works by position and may change the key there, so the index has to drop "1" and
  // learn "9". A stale entry would make the next lookup return the wrong pair.
  d->SetElement(0, "9", TPDFNumber::Create(9));
  EXPECT_EQ(d->GetValue("1"), nullptr);  // the former key reaches nothing
  EXPECT_EQ(d->GetNumber("9")->IntValue, 9);
  d->Remove("9");
  EXPECT_EQ(d->GetValue("9"), nullptr);
  d->SetValue("1", MakePDFObject<TPDFNumber>(1));
  // The order before the sort is "2", "1", because the new "1" was appended. Sorting moves "2"
  // from position 0 to 1, and the lookup below still has to find it there.
  d->SortByNumber([](TPDFDictionaryElement* p) { return std::atol(p->GetKey().c_str()); });
  EXPECT_EQ(d->GetElement(0)->GetKey(), "1");
  EXPECT_EQ(d->GetNumber("2")->IntValue, 2);
}

TEST(PDFObjects, ArrayRules) {
  auto* a = new TPDFArray();
  Held h{a};
  auto* n = new TPDFNumber(1);
  // The steps build up [0, n, null]: the repeated instance adds no slot, a null handle does, and
  // the number 0 is inserted in front. A repeated handle must not free n either, since the array
  // still holds it.
  a->Add(PPDFObject(n));
  a->Add(PPDFObject(n));  // the same instance: nothing
  a->Add(PPDFObject());
  a->Add(MakePDFObject<TPDFNumber>(0), 0);
  ASSERT_EQ(a->Count(), 3);
  EXPECT_EQ(static_cast<TPDFNumber*>(a->GetItem(0))->IntValue, 0);
  // Deleting a null slot reports false and leaves the slot in place, so the count stays 3 until
  // the delete at 0 brings it to 2.
  EXPECT_FALSE(a->Delete(2));  // nil slot
  EXPECT_TRUE(a->Delete(0));
  EXPECT_EQ(a->Count(), 2);
  // Both ends are checked: an index past the end and a negative one raise instead of returning
  // null, which would look like a null slot.
  EXPECT_THROW(a->GetItem(5), std::out_of_range);
  EXPECT_THROW(a->GetItem(-1), std::out_of_range);
}

TEST(PDFObjects, SharedObjectSurvivesOneHolder) {
  // One object in an array, a dictionary and a list: ShareCount 2.
  auto* shared = new TPDFDictionary();
  shared->SetName("Type", "Font");
  auto* arr = new TPDFArray();
  auto* dict = new TPDFDictionary(true);
  // On the heap so that the test can choose the moment the last holder goes.
  auto list = std::make_unique<TPDFObjectList>(true);
  arr->Add(PPDFObject(shared));
  // ShareCount counts the holders beyond the first. Wrapping a raw pointer in a handle doesn't
  // raise it, so it is raised by hand before the object goes to a further container. Without that,
  // the first container to let go would free the object under the others.
  ++shared->ShareCount;
  dict->SetValue("F", PPDFObject(shared));
  ++shared->ShareCount;
  list->Add("5", PPDFObject(shared));
  EXPECT_EQ(shared->ShareCount, 2);

  // Each way of letting go lowers the count while another holder is left.
  struct Step {
    const char* what;
    std::function<void()> act;
    int countAfter;
  };
  // The order matters to the counts: three holders stand for 2, the array's delete leaves 1 and
  // the dictionary's remove leaves 0. Zero still means one holder, the list, so the object may be
  // read after both steps.
  const Step steps[] = {
      {"array delete", [&] { arr->Delete(0); }, 1},
      {"dictionary remove", [&] { dict->Remove("F"); }, 0},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(shared->ShareCount, s.countAfter) << s.what;
    EXPECT_EQ(GetTypeName(shared), "Font") << s.what;  // still alive (ASan would tell)
  }
  // Both containers have let go of the shared object by now, so releasing them doesn't touch its
  // count.
  ReleasePDFObject(arr);
  ReleasePDFObject(dict);
  list.reset();  // the last holder frees it (the leak check would tell)
}

TEST(PDFObjects, ReplacementsReleaseUnderTheRule) {
  auto* shared = new TPDFNumber(7);
  // The count is 1 for two holders, the test and the dictionary that takes the object next. When
  // the replacement drops it to 0, the test's reference is the one left.
  shared->ShareCount = 1;  // another holder: this test's own reference
  auto* d = new TPDFDictionary();
  d->SetValue("K", PPDFObject(shared));
  d->SetValue("K", MakePDFObject<TPDFNumber>(8));  // replacement releases, never frees
  EXPECT_EQ(shared->ShareCount, 0);
  auto l = std::make_unique<TPDFObjectList>(false);
  // Raised from 0 to 1 for the list. AddOrReplace then lets go of the old entry and brings it back
  // to 0.
  ++shared->ShareCount;
  l->Add("1", PPDFObject(shared));
  l->AddOrReplace("1", MakePDFObject<TPDFNumber>(9));
  EXPECT_EQ(shared->ShareCount, 0);
  // This raise is for the Add of "2" below. The Delete in between frees the number 9 that now sits
  // under "1" and leaves the shared count alone.
  ++shared->ShareCount;
  l->Delete("1");
  l->Add("2", PPDFObject(shared));
  EXPECT_EQ(l->GetKey(0), "2");
  EXPECT_EQ(shared->ShareCount, 1);
  // Now 2 for three holders: the test, the list and, after SetElement, the dictionary. Releasing
  // the dictionary and then the list takes it to 1 and 0, and the test's own release at the end
  // frees the object.
  ++shared->ShareCount;
  d->SetElement(0, "K", PPDFObject(shared));
  EXPECT_EQ(shared->ShareCount, 2);
  ReleasePDFObject(d);
  l.reset();
  EXPECT_EQ(shared->ShareCount, 0);
  ReleasePDFObject(shared);
}

TEST(PDFObjects, ObjectListRules) {
  TPDFObjectList sorted(true);
  auto* first = new TPDFNumber(1);
  // The raw pointer is kept to prove that the refused second Add left the first object in place
  // under "10".
  EXPECT_TRUE(sorted.Add("10", PPDFObject(first)));
  EXPECT_FALSE(sorted.Add("10", TPDFNumber::Create(2)));  // present key: refused and released
  EXPECT_EQ(sorted.Find("10"), first);
  EXPECT_TRUE(sorted.Add("9", MakePDFObject<TPDFNumber>(9)));
  // Keys compare as text, not as numbers: "10" comes before "9" because '1' is less than '9'.
  EXPECT_EQ(sorted.GetKey(0), "10");  // text order
  // Reading past the end gives null or an empty key here, unlike an array's GetItem, which throws.
  EXPECT_EQ(sorted.GetObject(5), nullptr);
  EXPECT_EQ(sorted.GetKey(5), "");

  sorted.Delete("9");
  sorted.Delete("missing");
  EXPECT_EQ(sorted.Count(), 1);
}

TEST(PDFObjects, DuplicateIsDeepAndUnshared) {
  auto* d = new TPDFDictionary(true);
  Held h{d};
  d->ObjNum = 12;
  d->GenNum = 1;
  // Set by hand to show that the copy starts at 0 rather than taking over the holders of the
  // source. There are no real extra holders, so it goes back to 0 before the handle lets go.
  d->ShareCount = 3;
  d->SetValue("Z", MakePDFObject<TPDFString>("a(b", true));
  d->SetValue("A", TPDFNumber::CreateReal(1.25));
  auto* arr = new TPDFArray();
  // The array mixes a reference to object 4, a null slot and a direct value, so the copy has to
  // keep the reference as a reference and the gap as a gap.
  arr->Add(TPDFIndirectObject::CreateIndirect(4));
  arr->Add(PPDFObject());
  arr->Add(MakePDFObject<TPDFBoolean>(true));
  d->SetValue("M", PPDFObject(arr));
  auto* s = new TPDFStream();
  s->Dictionary->SetName("Filter", "FlateDecode");
  // The content is plain although Filter names FlateDecode: duplicating has to carry the stored
  // bytes over without running the filter. This call also adds Length, the second key counted in
  // the copy below.
  s->SetStreamContent("hello");
  s->SetObjNum(5);
  d->SetValue("S", PPDFObject(s));

  Held copy = CreateDuplicatePDFObject(d);
  auto* c = static_cast<TPDFDictionary*>(copy.get());
  ASSERT_TRUE(c->IsDictionary());
  // The copy is a plain dictionary even though the source is indexed. Its pairs keep the order in
  // which they were inserted, Z, A, M, S, not the order of the alphabet.
  EXPECT_FALSE(c->Indexed);
  EXPECT_EQ(c->ObjNum, 12);
  EXPECT_EQ(c->GenNum, 1);
  EXPECT_EQ(c->ShareCount, 0);
  ASSERT_EQ(c->Count(), 4);
  const char* order[] = {"Z", "A", "M", "S"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c->GetElement(i)->GetKey(), order[i]);
  EXPECT_TRUE(c->GetString("Z")->IsHex);
  EXPECT_TRUE(c->GetNumber("A")->IsReal());
  EXPECT_NE(c->GetArray("M"), arr);
  EXPECT_EQ(c->GetArray("M")->Count(), 3);
  EXPECT_EQ(c->GetArray("M")->GetItem(1), nullptr);
  EXPECT_EQ(c->GetArray("M")->GetItem(0)->ObjNum, 4);
  auto* cs = static_cast<TPDFStream*>(c->GetValue("S"));
  EXPECT_EQ(cs->ObjNum, 5);
  EXPECT_EQ(cs->Data->Bytes(), "hello");
  EXPECT_EQ(cs->Dictionary->GetNumber("Length")->IntValue, 5);
  EXPECT_EQ(cs->Dictionary->Count(), 2);
  // Without this the handle's release would merely lower the count from 3, and the dictionary
  // would leak.
  d->ShareCount = 0;

  try {
    CreateDuplicatePDFObject(nullptr);
    FAIL();
  } catch (const pdfbase::EPDFError& e) {
    EXPECT_STREQ(e.what(), "CreateDuplicatePDFObject Nil Object");
  }
}

TEST(PDFObjects, DuplicateOfSelfHoldingGraphEndsWithError) {
  auto* d = new TPDFDictionary();
  // The dictionary becomes a holder of itself, so the count is raised first, as for any second
  // holder. Walking such a ring has no natural end, and both functions below must raise instead of
  // recursing until the stack runs out.
  ++d->ShareCount;
  d->SetValue("Self", PPDFObject(d));
  EXPECT_THROW(CreateDuplicatePDFObject(d), pdfbase::EPDFError);
  EXPECT_THROW(RenumberReferences(d, nullptr), pdfbase::EPDFError);
  // Breaks the ring and brings the count from 1 to 0. Otherwise the release below would just lower
  // the count and the dictionary would keep itself alive.
  d->Remove("Self");
  EXPECT_EQ(d->ShareCount, 0);
  ReleasePDFObject(d);
}

TEST(PDFObjects, StreamContent) {
  auto* s = new TPDFStream();
  Held h{s};
  // A new stream already carries Length 0, so its dictionary starts with one pair.
  ASSERT_EQ(s->Dictionary->Count(), 1);
  EXPECT_EQ(s->Dictionary->GetNumber("Length")->IntValue, 0);
  s->Dictionary->SetName("Type", "XObject");
  // Makes the stream look as if its bytes were still waiting in a file. Setting content must clear
  // both fields, or a later load could put the file's bytes over the new ones.
  s->Deferred = true;
  s->SourceOffset = 10;
  s->SetStreamContent("12345");
  EXPECT_EQ(s->Dictionary->Count(), 2);
  // Length was the first pair and Type the second. Replacing Length moves it to the end, so the
  // count stays 2 and it now sits at index 1.
  EXPECT_EQ(s->Dictionary->GetElement(1)->GetKey(), "Length");
  EXPECT_EQ(s->Dictionary->GetNumber("Length")->IntValue, 5);
  EXPECT_FALSE(s->Deferred);
  EXPECT_EQ(s->SourceOffset, -1);
  // The position is back at the start, so the next reader gets the content from its first byte.
  EXPECT_EQ(s->Data->GetPosition(), 0);
  s->SetStreamContentBytes(TByteArray{1, 2});
  EXPECT_EQ(s->Dictionary->GetNumber("Length")->IntValue, 2);
  s->SetObjNum(8);
  EXPECT_EQ(s->Dictionary->ObjNum, 8);
  // With no data object left there is nowhere to write, and the call has to raise rather than
  // follow an empty pointer.
  s->Data.reset();
  try {
    s->SetStreamContent("x");
    FAIL();
  } catch (const pdfbase::EPDFError& e) {
    EXPECT_STREQ(e.what(), "SetStreamContent Nil Stream");
  }
}

TEST(PDFObjects, StreamEncodeAndDecodeThroughTheFilters) {
  struct Case {
    const char* filters;
    std::vector<std::string> names;  // /Filter in decoding order
  };
  // An empty list stands for FlateDecode, and "rl" is accepted as a short name. Encoding runs from
  // left to right, so "rl,FlateDecode" applies Flate last and a reader has to undo it first, which
  // puts FlateDecode at the front of Filter.
  const Case cases[] = {{"", {"FlateDecode"}}, {"rl", {"RunLengthDecode"}}, {"rl,FlateDecode", {"FlateDecode", "RunLengthDecode"}}};
  const std::string plain = "BT /F1 12 Tf (hello hello hello) Tj ET";
  for (const Case& c : cases) {
    auto* s = new TPDFStream();
    Held h{s};
    s->SetStreamContent(plain);
    s->EncodeContent(c.filters);
    std::vector<std::string> names;
    // A single filter is stored as a name and several as an array, so both forms are read. The
    // typed getter returns null for the form that isn't there.
    if (TPDFName* n = s->Dictionary->GetName("Filter")) names.push_back(n->Value);
    if (TPDFArray* a = s->Dictionary->GetArray("Filter"))
      for (TPDFObject* o : a->Items) names.push_back(static_cast<TPDFName*>(o)->Value);
    EXPECT_EQ(names, c.names) << c.filters;
    // Length must state the encoded size held in Data, not the size of the plain text.
    EXPECT_EQ(s->Dictionary->GetNumber("Length")->IntValue, s->Data->GetSize());
    EXPECT_EQ(GetStreamContentAsString(s, true), plain) << c.filters;
  }
  auto* s = new TPDFStream();
  Held h{s};
  s->SetStreamContent("x");
  // Written straight into the dictionary, without encoding, to give the decoder a filter it
  // doesn't know.
  s->Dictionary->SetName("Filter", "NoSuchDecode");
  EXPECT_EQ(GetStreamContentAsString(s, true), "");  // failure: empty, nothing raised
}

TEST(PDFObjects, DeferredContentIsCheckedAgainstTheFile) {
  const std::string path = ::testing::TempDir() + "pdfobj_deferred.bin";
  TMemoryStream("0123456789").SaveToFile(path);
  struct Case {
    int64_t offset;
    int length;
    const char* expected;  // nullptr: raises
  };
  // The range must lie within the ten bytes: 0 + 10 ends exactly at the end and is accepted, 8 + 5
  // = 13 runs past it. A negative offset or length raises as well.
  const Case cases[] = {{2, 3, "234"}, {0, 10, "0123456789"}, {8, 5, nullptr}, {-1, 1, nullptr}, {2, -4, nullptr}};
  for (const Case& c : cases) {
    auto* s = new TPDFStream();
    Held h{s};
    s->Deferred = true;
    s->SourceFile = path;
    s->SourceOffset = c.offset;
    // Length is set directly because the loader takes the byte count from it. SetStreamContent
    // would end the deferral.
    s->Dictionary->SetInteger("Length", c.length);
    if (!c.expected) {
      EXPECT_THROW(s->LoadDeferredContent(), pdfbase::EPDFError) << c.offset;
      continue;
    }
    s->LoadDeferredContent();
    EXPECT_FALSE(s->Deferred);
    EXPECT_EQ(s->Data->Bytes(), c.expected);
  }
  std::remove(path.c_str());
}

// Streams of one file read it through one open descriptor while a
// document lives; a file replaced, grown or removed under its name is seen
// as the name now names it.
TEST(PDFObjects, DeferredContentFollowsTheFileItsNameNames) {
  struct Document : TPDFDocument {} alive;  // keeps the source file open between reads
  const std::string path = ::testing::TempDir() + "pdfobj_source.bin";
  // Uses a new stream for each read, so the bytes can't come from an earlier one. The marker tells
  // a stream that was not loaded from one loaded with no bytes.
  auto read = [&path](int64_t offset, int length) {
    auto s = MakePDFObject<TPDFStream>();
    s->Deferred = true;
    s->SourceFile = path;
    s->SourceOffset = offset;
    s->Dictionary->SetInteger("Length", length);
    s->LoadDeferredContent();
    return s->Deferred ? std::string("<still deferred>") : s->Data->Bytes();
  };
  TMemoryStream("0123456789").SaveToFile(path);
  EXPECT_EQ(read(0, 4), "0123");
  {
    // The inner block closes the file and so flushes "abc" before the next read. The file is then
    // 13 bytes long, and the 4 bytes from offset 9 end exactly there, a range that a remembered
    // size of 10 would refuse.
    std::ofstream grow(path, std::ios::binary | std::ios::app);
    grow << "abc";
  }
  EXPECT_EQ(read(9, 4), "9abc");  // the same file, longer now
  const std::string other = path + ".new";
  TMemoryStream("ABCDEFGHIJ").SaveToFile(other);
  // On POSIX systems the rename puts a different file under the name while a descriptor opened
  // earlier still reaches the old one. Reading through that descriptor would give "0123" instead
  // of "ABCD".
  ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
  EXPECT_EQ(read(0, 4), "ABCD");  // another file under the name
  std::remove(path.c_str());
  // A missing file raises nothing and leaves the stream deferred, whereas a bad range in an
  // existing file throws.
  EXPECT_EQ(read(0, 4), "<still deferred>");  // no file: nothing read
}

TEST(PDFObjects, NumberFromTextIgnoresLocale) {
  const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  struct Case {
    const char* text;
    bool real;
    int intValue;
    double realValue;
  };
  // IntValue drops the fraction toward zero, so -2.9 gives -2 and -.5 gives 0. A parser that
  // followed a German locale would stop at the point and read "1.50" as 1.
  const Case cases[] = {{"1.50", true, 1, 1.5}, {"-3", false, -3, -3}, {"-.5", true, 0, -0.5},
                        {"+7", false, 7, 7},     {"-2.9", true, -2, -2.9}, {"0", false, 0, 0}};
  for (const Case& c : cases) {
    TPDFOwned<TPDFNumber> n = TPDFNumber::CreateFromText(c.text);
    EXPECT_EQ(n->IsReal(), c.real) << c.text;
    EXPECT_EQ(n->IntValue, c.intValue) << c.text;
    EXPECT_DOUBLE_EQ(n->RealValue, c.realValue) << c.text;
  }
  // The whole text must be one number that fits: "." and "-" have no digits, "1.5.2" and "1e5x"
  // have something left over, and 99999999999 is too large for a 32-bit int.
  for (const char* bad : {"abc", "1.5.2", ".", "-", "99999999999", "1e5x"})
    EXPECT_THROW(TPDFNumber::CreateFromText(bad), pdfbase::EPDFError) << bad;
  if (german) std::setlocale(LC_ALL, "C");
}

TEST(PDFObjects, CustomObjectListOwnsOutright) {
  // Counts its living instances through the pointer, so the test can see the moment the list
  // destroys one.
  struct Counted {
    int* alive;
    explicit Counted(int* a) : alive(a) { ++*alive; }
    ~Counted() { --*alive; }
  };
  int alive = 0;
  {
    TCustomObjectList<Counted> list(true);
    list.Add("b", new Counted(&alive));
    list.Add("A", new Counted(&alive));
    EXPECT_EQ(list.GetKey(0), "A");
    EXPECT_NE(list.Find("a"), nullptr);  // case ignored
    // Matches "b" because case is ignored, so the old object is destroyed as the new one comes in:
    // 2, briefly 3, then 2 again.
    list.AddOrReplace("B", new Counted(&alive));
    EXPECT_EQ(alive, 2);
    list.Remove("a");
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
  // PDF objects in such a list are released, not freed.
  auto* shared = new TPDFName("n");
  // Stands for the list as a second holder beside the test. The list's destructor lowers it to 0
  // and leaves the object alive for the release at the end.
  shared->ShareCount = 1;
  {
    TCustomObjectList<TPDFObject> list(false);
    list.Add("x", shared);
  }
  EXPECT_EQ(shared->ShareCount, 0);
  ReleasePDFObject(shared);
}


TEST(PDFObjects, OwningHandleFollowsTheShareRule) {
  auto dict = MakePDFObject<TPDFDictionary>();
  auto* font = new TPDFName("Font");
  dict->SetValue("Type", PPDFObject(font));
  {
    // A second holder outside any container keeps the object alive after
    // the dictionary lets go of it.
    TPDFOwned<TPDFName> second = TPDFOwned<TPDFName>::Share(font);
    // Share raises the count itself, from 0 to 1, unlike a handle built from a raw pointer. After
    // the Remove below, the count of 0 stands for this handle alone.
    EXPECT_EQ(font->ShareCount, 1);
    dict->Remove("Type");
    EXPECT_EQ(font->ShareCount, 0);
    EXPECT_EQ(second->Value, "Font");  // still alive (ASan would tell)
    // Moving into the general handle type passes the holding on without changing the count. The
    // source is left empty, so the name is freed once, when "moved" goes out of scope.
    PPDFObject moved = std::move(second);
    EXPECT_FALSE(second);
    EXPECT_EQ(moved.get(), font);
  }
  // Handing a handle to a setter passes the holding on.
  PPDFObject copy = CreateDuplicatePDFObject(dict.get());
  // The copy is a separate object, so storing it in the dictionary it was made from creates no
  // ring. The emptied handle shows that the dictionary is now the one to release it.
  dict->SetValue("Copy", std::move(copy));
  EXPECT_FALSE(copy);
  EXPECT_TRUE(dict->GetDictionary("Copy"));
  // A sorted list that refuses a key releases the handle it was given.
  TPDFObjectList list(true);
  EXPECT_TRUE(list.Add("1", MakePDFObject<TPDFNumber>(1)));
  EXPECT_FALSE(list.Add("1", MakePDFObject<TPDFNumber>(2)));  // the leak check would tell
}

}  // namespace
}  // namespace pdfcore

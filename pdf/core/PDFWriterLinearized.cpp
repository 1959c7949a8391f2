// Linearized output: the first page's objects first, with their own
// cross-reference table, a linearization dictionary and hint tables.
// Values known only at the end are written into reserved blanks.
#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/core/PDFWriter_unit.h"

namespace pdfcore {

namespace {

std::string Key(int32_t n) { return std::to_string(n); }

constexpr int kPlaceholderSize = 200;
constexpr int kTrailerSlot = 21;

// Bits of each value, most significant first, padded to a whole byte.
class BitWriter {
public:
  explicit BitWriter(std::string& out) : out_(out) {}
  void Put(int64_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      byte_ = uint8_t(byte_ << 1 | ((uint64_t(value) >> i) & 1));
      if (++used_ == 8) Flush();
    }
  }
  void Pad() {
    if (used_ == 0) return;
    byte_ = uint8_t(byte_ << (8 - used_));
    Flush();
  }

private:
  void Flush() {
    out_ += char(byte_);
    byte_ = 0;
    used_ = 0;
  }
  std::string& out_;
  uint8_t byte_ = 0;
  int used_ = 0;
};

// Who uses an object, as a reader that checks hint tables sees it: each
// page (its own objects, not the other pages it points to), each page's
// thumbnail, each trailer and catalog entry, and the catalog itself.
struct TObjectUse {
  int Users = 0;
  bool Root = false, Outlines = false, OpenDocument = false, FirstPage = false;
  int OtherPages = 0, OtherPage = 0;  // later pages using it, the last of them
  int Others = 0;                     // document-level users besides those above
};

enum class TPlace : uint8_t {
  Catalog, OpenDocument, Outlines, FirstPage, OtherPagePrivate, OtherPageShared, Other
};

TPlace PlaceOf(const TObjectUse& u) {
  if (u.Root) return TPlace::Catalog;
  if (u.Outlines) return TPlace::Outlines;
  if (u.OpenDocument) return TPlace::OpenDocument;
  if (u.FirstPage) return TPlace::FirstPage;
  if (u.OtherPages == 1 && u.Others == 0) return TPlace::OtherPagePrivate;
  if (u.OtherPages > 1) return TPlace::OtherPageShared;
  return TPlace::Other;  // thumbnails and whatever only the document uses
}

// Catalog entries a viewer needs before it shows the first page.
bool OpensDocument(std::string_view key) {
  return key == "ViewerPreferences" || key == "PageMode" || key == "Threads" || key == "OpenAction" ||
         key == "AcroForm";
}

bool HasType(const TPDFObject* o, std::string_view type) {
  return o && o->IsDictionary() && GetTypeName(o) == type;
}

// The users' walks. A walk enters a page only where it starts, never
// through the page's /Parent; a page's /Thumb is walked for its thumbnail.
class TUseWalk {
public:
  explicit TUseWalk(TPDFWriter& writer) : w_(writer) {}
  std::unordered_map<TPDFObject*, TObjectUse> Uses;
  bool Dangling = false;  // a reference to no object was met (it counts as null)

  // User is a page index (0 = first page), or -1 for a document-level user
  // described by Mark; Reached collects what a page's own walk reaches.
  template <class Mark>
  void Walk(TPDFObject* start, bool startIndirect, int page, Mark mark, std::vector<TPDFObject*>* reached) {
    struct Pending {
      TPDFObject* value;
      bool indirect, top, thumb;
    };
    std::unordered_set<TPDFObject*> visited;
    std::vector<Pending> pending{{start, startIndirect, true, false}};
    while (!pending.empty()) {
      Pending cur = pending.back();
      pending.pop_back();
      TPDFObject* o = cur.value;
      bool indirect = cur.indirect;
      if (!o) continue;
      if (o->IsReference()) {
        o = w_.GetObjectByNumber(o->ObjNum);
        if (!o) {
          Dangling = true;
          continue;
        }
        indirect = true;
      }
      const bool pageNode = HasType(o, "Page");
      if (pageNode && !cur.top) continue;
      if (indirect) {
        if (!visited.insert(o).second) continue;
        TObjectUse& u = Uses[o];
        ++u.Users;
        if (page < 0) {
          mark(u);
        } else if (!cur.thumb) {  // a thumbnail's objects only count their users
          if (page == 0) {
            u.FirstPage = true;
          } else {
            ++u.OtherPages;
            u.OtherPage = page;
          }
          if (reached) reached->push_back(o);
        }
      }
      if (o->IsArray()) {
        for (TPDFObject* item : static_cast<TPDFArray*>(o)->Items) pending.push_back({item, false, false, cur.thumb});
      } else if (o->IsDictionary() || o->IsStream()) {
        const TPDFDictionary* d = o->IsStream() ? static_cast<TPDFStream*>(o)->Dictionary
                                                : static_cast<TPDFDictionary*>(o);
        for (const TPDFDictionaryElement* p : d->Pairs) {
          if (pageNode && p->GetKey() == "Parent") continue;
          pending.push_back({p->Value, false, false, cur.thumb || (pageNode && p->GetKey() == "Thumb")});
        }
      }
    }
  }

private:
  TPDFWriter& w_;
};

// A reference to no object means null; written as null it cannot come to
// name an object that a later renumbering puts under its number.
void NullDanglingReferences(TPDFWriter& w, TPDFObject* obj, int depth) {
  if (!obj || depth > kMaxObjectNesting) return;
  auto dangling = [&w](const TPDFObject* v) { return v && v->IsReference() && !w.GetObjectByNumber(v->ObjNum); };
  if (obj->IsStream()) obj = static_cast<TPDFStream*>(obj)->Dictionary;
  if (obj->IsArray()) {
    auto* a = static_cast<TPDFArray*>(obj);
    for (int i = 0; i < a->Count(); ++i) {
      if (dangling(a->Items[size_t(i)]))
        a->SetItem(i, MakePDFObject<TPDFNull>());
      else
        NullDanglingReferences(w, a->Items[size_t(i)], depth + 1);
    }
  } else if (obj->IsDictionary()) {
    auto* d = static_cast<TPDFDictionary*>(obj);
    for (int i = 0; i < d->Count(); ++i) {
      TPDFDictionaryElement* p = d->Pairs[size_t(i)];
      if (dangling(p->Value))
        d->SetElement(i, std::string(p->GetKey()), MakePDFObject<TPDFNull>());
      else
        NullDanglingReferences(w, p->Value, depth + 1);
    }
  }
}

// Keys a page tree node must not hand down: every page carries its own.
bool PassesAttributesDown(const TPDFDictionary* node) {
  for (const char* key : {"Resources", "MediaBox", "CropBox", "Rotate"})
    if (node->GetValue(key)) return true;
  return false;
}

// The document's pages in page order, each an object of the table and each
// only once; false when a page is not.
bool PagesInOrder(TPDFWriter& w, std::vector<TPDFDictionary*>& pages, std::unordered_set<TPDFObject*>& pageSet) {
  const int pageCount = w.GetPageCount();
  for (int p = 1; p <= pageCount; ++p) {
    TPDFDictionary* page = w.GetPage(p);
    if (!page || page->ObjNum <= 0 || w.GetObjectByNumber(page->ObjNum) != page || !HasType(page, "Page") ||
        !pageSet.insert(page).second)
      return false;
    pages.push_back(page);
  }
  return true;
}

// The page tree must list exactly these pages, in this order, and hand
// nothing down (a page's objects would then not be its own).
bool TreeListsExactly(TPDFWriter& w, const std::vector<TPDFDictionary*>& pages) {
  std::vector<TPDFObject*> listed;
  std::vector<TPDFObject*> nodes{w.Catalog->GetValue("Pages")};
  std::unordered_set<TPDFObject*> seen;
  while (!nodes.empty()) {
    TPDFObject* v = nodes.back();
    nodes.pop_back();
    TPDFObject* node = v && v->IsReference() ? w.GetObjectByNumber(v->ObjNum) : nullptr;
    if (!node || !seen.insert(node).second) return false;
    if (HasType(node, "Page")) {
      listed.push_back(node);
      continue;
    }
    if (!HasType(node, "Pages") || PassesAttributesDown(static_cast<TPDFDictionary*>(node))) return false;
    const TPDFArray* kids = static_cast<TPDFDictionary*>(node)->GetArray("Kids");
    if (!kids) return false;
    for (auto it = kids->Items.rbegin(); it != kids->Items.rend(); ++it) nodes.push_back(*it);
  }
  return listed.size() == pages.size() && std::equal(listed.begin(), listed.end(), pages.begin());
}

// Every user's walk: the pages (what each reaches kept in reached), the
// trailer's dictionaries and the catalog's entries. False when the writer
// was aborted or a page is used by anything but itself.
bool WalkUsers(TPDFWriter& w, const std::vector<TPDFDictionary*>& pages, TUseWalk& walk,
               std::vector<std::vector<TPDFObject*>>& reached) {
  reached.assign(pages.size(), {});
  for (size_t p = 0; p < pages.size(); ++p) {
    pdfbase::ProcessMessages();
    if (w.Aborted) return false;
    walk.Walk(pages[p], true, int(p), [](TObjectUse&) {}, &reached[p]);
  }
  // The trailer of the first-page part names the Info and Encrypt
  // dictionaries; only encryption is needed at opening.
  if (w.Info && w.Info->ObjNum > 0)
    walk.Walk(w.Info, true, -1, [](TObjectUse& u) { ++u.Others; }, nullptr);
  if (w.EncryptDictionary)
    walk.Walk(w.EncryptDictionary, true, -1, [](TObjectUse& u) { u.OpenDocument = true; }, nullptr);
  for (const TPDFDictionaryElement* p : w.Catalog->Pairs) {
    const std::string& key = p->GetKey();
    if (key == "Outlines")
      walk.Walk(p->Value, false, -1, [](TObjectUse& u) { u.Outlines = true; }, nullptr);
    else if (OpensDocument(key))
      walk.Walk(p->Value, false, -1, [](TObjectUse& u) { u.OpenDocument = true; }, nullptr);
    else
      walk.Walk(p->Value, false, -1, [](TObjectUse& u) { ++u.Others; }, nullptr);
  }
  TObjectUse& catalogUse = walk.Uses[w.Catalog.get()];
  ++catalogUse.Users;
  catalogUse.Root = true;
  for (size_t p = 0; p < pages.size(); ++p) {
    const TObjectUse& u = walk.Uses[pages[p]];
    const bool own = p == 0 ? PlaceOf(u) == TPlace::FirstPage && u.OtherPages == 0 && u.Others == 0
                            : PlaceOf(u) == TPlace::OtherPagePrivate && u.OtherPage == int(p);
    if (!own) return false;
  }
  return true;
}

// The sections of the file, each in table order (the order the objects
// came in).
struct TSections {
  std::vector<TPDFObject*> openDocument, firstPage, outlines, shared, other;
  std::vector<std::vector<TPDFObject*>> own;  // a later page's own objects, by page index
  TPDFObject* outlineRoot = nullptr;
  std::vector<TPDFObject*> outlineReach;
  bool outlineFirst = false;  // the outline opens with the document, in the first page's section
};

// False when the outline's root is used by more than the outline.
bool SortIntoSections(TPDFWriter& w, const std::vector<TPDFDictionary*>& pages,
                      const std::unordered_set<TPDFObject*>& pageSet, TUseWalk& walk, TSections& s) {
  std::vector<TPDFObject*> firstPrivate, firstShared;
  s.own.assign(pages.size(), {});
  TPDFObject* outlineEntry = w.Catalog->GetValue("Outlines");
  if (outlineEntry && outlineEntry->IsReference()) s.outlineRoot = w.GetObjectByNumber(outlineEntry->ObjNum);
  for (const TPDFDictionaryElement* pair : w.ObjectTable->Pairs) {
    TPDFObject* o = pair->Value;
    if (!o || o->ObjNum <= 0 || o == w.Catalog.get() || pageSet.count(o)) continue;
    auto it = walk.Uses.find(o);
    if (it == walk.Uses.end()) {
      s.other.push_back(o);
      continue;
    }
    const TObjectUse& u = it->second;
    switch (PlaceOf(u)) {
      case TPlace::OpenDocument: s.openDocument.push_back(o); break;
      case TPlace::Outlines:
        if (o != s.outlineRoot) s.outlines.push_back(o);
        break;
      case TPlace::FirstPage:
        (u.OtherPages == 0 && u.Others == 0 ? firstPrivate : firstShared).push_back(o);
        break;
      case TPlace::OtherPagePrivate: s.own[size_t(u.OtherPage)].push_back(o); break;
      case TPlace::OtherPageShared: s.shared.push_back(o); break;
      default: s.other.push_back(o); break;
    }
  }
  if (s.outlineRoot) {
    if (PlaceOf(walk.Uses[s.outlineRoot]) != TPlace::Outlines) return false;
    s.outlines.insert(s.outlines.begin(), s.outlineRoot);
    for (const auto& [o, u] : walk.Uses)
      if (u.Outlines) s.outlineReach.push_back(o);
  }
  const TPDFName* mode = w.Catalog->GetName("PageMode");
  s.outlineFirst = s.outlineRoot && mode && mode->Value == "UseOutlines";
  s.firstPage = {pages[0]};
  s.firstPage.insert(s.firstPage.end(), firstPrivate.begin(), firstPrivate.end());
  s.firstPage.insert(s.firstPage.end(), firstShared.begin(), firstShared.end());
  if (s.outlineFirst) s.firstPage.insert(s.firstPage.end(), s.outlines.begin(), s.outlines.end());
  return true;
}

struct TLinearizedNumbers {
  int32_t dictionary = 0, hintStream = 0, next = 0;
};

// Main objects take 1 .. F - 1 (later pages, shared objects, the rest),
// the linearization dictionary F, the catalog F + 1, the hint stream
// F + 2, the first page's section F + 3 on, the document-level objects
// after it.
TLinearizedNumbers AssignLinearizedNumbers(PPDFObjectList& map, const std::vector<TPDFDictionary*>& pages,
                                           const TSections& s, TLinearizationState& l, const TPDFObject* catalog) {
  int32_t next = 1;
  l.PageObjectCounts.assign(pages.size(), 0);
  l.PageObjectCounts[0] = int64_t(s.firstPage.size());
  for (size_t p = 1; p < pages.size(); ++p) {
    AssignNewNumber(map, pages[p], next);
    for (TPDFObject* o : s.own[p]) AssignNewNumber(map, o, next);
    l.PageObjectCounts[p] = 1 + int64_t(s.own[p].size());
  }
  for (TPDFObject* o : s.shared) AssignNewNumber(map, o, next);
  if (!s.outlineFirst)
    for (TPDFObject* o : s.outlines) AssignNewNumber(map, o, next);
  for (TPDFObject* o : s.other) AssignNewNumber(map, o, next);
  TLinearizedNumbers numbers;
  numbers.dictionary = next++;
  AssignNewNumber(map, catalog, next);
  numbers.hintStream = next++;
  for (TPDFObject* o : s.firstPage) AssignNewNumber(map, o, next);
  for (TPDFObject* o : s.openDocument) AssignNewNumber(map, o, next);
  numbers.next = next;
  return numbers;
}

// The sections as the writer and the hint tables use them. A later page's
// shared objects: those it uses that the hint tables list (the first
// page's section and the shared section) and that have more than one user.
void FillLinearizationState(TLinearizationState& l, TPDFObject* catalog, const std::vector<TPDFDictionary*>& pages,
                            TUseWalk& walk, const std::vector<std::vector<TPDFObject*>>& reached, TSections& s) {
  l.Members = {catalog, l.HintStream};
  l.Members.insert(l.Members.end(), s.firstPage.begin(), s.firstPage.end());
  l.Members.insert(l.Members.end(), s.openDocument.begin(), s.openDocument.end());
  l.WriteOrder = {catalog};
  l.WriteOrder.insert(l.WriteOrder.end(), s.openDocument.begin(), s.openDocument.end());
  l.WriteOrder.push_back(l.HintStream);
  l.WriteOrder.insert(l.WriteOrder.end(), s.firstPage.begin(), s.firstPage.end());
  l.FirstPageNumber = pages[0]->ObjNum;
  l.FirstPageSection = std::move(s.firstPage);
  l.SharedSection = std::move(s.shared);

  std::unordered_set<TPDFObject*> listed(l.FirstPageSection.begin(), l.FirstPageSection.end());
  listed.insert(l.SharedSection.begin(), l.SharedSection.end());
  l.PageShared.assign(pages.size(), {});
  for (size_t p = 1; p < pages.size(); ++p)
    for (TPDFObject* o : reached[p])
      if (walk.Uses[o].Users > 1 && listed.count(o)) l.PageShared[p].push_back(o);
  for (const auto& shared : l.PageShared) l.SharedReferences += int64_t(shared.size());
  if (s.outlineRoot) {
    l.OutlineRoot = s.outlineRoot;
    l.OutlineCount = int32_t(s.outlines.size());
    l.OutlineReach = std::move(s.outlineReach);
  }
}

}  // namespace

// The layout follows the users of each object: the catalog and what the
// document needs at opening, the first page's objects, each later page's
// own objects in page order, the objects later pages share, and the rest.
// Every run the hint tables describe is numbered consecutively. False
// (nothing changed) when the document cannot be described this way.
bool TPDFWriter::PrepareLinearized() {
  if (GetPageCount() < 1 || !Catalog || Catalog->ObjNum <= 0 || GetObjectByNumber(Catalog->ObjNum) != Catalog.get())
    return false;
  std::vector<TPDFDictionary*> pages;
  std::unordered_set<TPDFObject*> pageSet;
  if (!PagesInOrder(*this, pages, pageSet) || !TreeListsExactly(*this, pages)) return false;
  // A direct outline has no number to describe.
  TPDFObject* outlineEntry = Catalog->GetValue("Outlines");
  if (outlineEntry && !outlineEntry->IsReference() && !outlineEntry->IsNull()) return false;
  TUseWalk walk(*this);
  std::vector<std::vector<TPDFObject*>> reached;
  if (!WalkUsers(*this, pages, walk, reached)) return false;
  TSections sections;
  if (!SortIntoSections(*this, pages, pageSet, walk, sections)) return false;
  if (walk.Dangling)
    for (const TPDFDictionaryElement* pair : ObjectTable->Pairs) NullDanglingReferences(*this, pair->Value, 0);
  lin_ = std::make_unique<TLinearizationState>();
  TLinearizationState& l = *lin_;
  RenumberMap.reset();
  const TLinearizedNumbers numbers = AssignLinearizedNumbers(RenumberMap, pages, sections, l, Catalog.get());
  RenumberObjectTable(ObjectTable.get(), RenumberMap.get());
  SortObjectTable();
  HighestObjNum = numbers.next - 1;
  Ordered = false;

  l.DictNumber = numbers.dictionary;
  auto hint = MakePDFObject<TPDFStream>();
  hint->SetObjNum(numbers.hintStream);
  l.HintStream = AddObject(std::move(hint), false);
  SortObjectTable();
  FillLinearizationState(l, Catalog.get(), pages, walk, reached, sections);
  return true;
}

namespace {

// Bytes of the hint stream's data at most: every value in 32 bits.
int64_t HintDataBound(const TLinearizationState& l) {
  const int64_t pages = int64_t(l.PageObjectCounts.size());
  const int64_t groups = int64_t(l.FirstPageSection.size() + l.SharedSection.size());
  return 36 + 5 * (4 * pages + 1) + 2 * (4 * l.SharedReferences + 1) + 24 + (4 * groups + 1) + (groups / 8 + 1) + 16;
}

}  // namespace

// Room kept for the hint stream: the values are known only when the whole
// file is written, and the stream is then written into this room. Deflate
// adds at most a few bytes per block; the dictionary, the object's frame
// and an encryption's padding fit the rest.
static int64_t HintStreamRoom(const TLinearizationState& l) {
  const int64_t raw = HintDataBound(l);
  return raw + raw / 500 + 440;
}

void TPDFWriter::WriteLinearizedFirstPart() {
  TLinearizationState& l = *lin_;
  l.PlaceholderPos = Output->Position();
  WriteText(std::string(kPlaceholderSize, ' ') + "\r\n");

  auto table = MakePDFObject<TPDFDictionary>();
  table->AddValue(Key(l.DictNumber), MakePDFObject<TPDFNumber>(int32_t(l.PlaceholderPos)));
  for (TPDFObject* m : l.Members) table->AddValue(Key(m->ObjNum), MakePDFObject<TPDFNumber>(1));
  WriteClassicXref(table.get());
  l.FirstXrefPos = XrefPosition;

  std::string t = "trailer\r\n<<\r\n";
  WriteText(t);
  l.SizePos = Output->Position();
  t = "/Size" + std::string(kTrailerSlot, ' ') + "\r\n";
  if (Catalog->ObjNum > 0) t += "/Root " + Key(Catalog->ObjNum) + " 0 R\r\n";
  if (Info && Info->ObjNum > 0) t += "/Info " + Key(Info->ObjNum) + " 0 R\r\n";
  WriteText(t);
  l.PrevPos = Output->Position();
  t = "/Prev" + std::string(kTrailerSlot, ' ') + "\r\n";
  if (!FileID.empty()) t += "/ID " + FileID + "\r\n";
  if (EncryptDictionary) t += "/Encrypt " + Key(EncryptDictionary->ObjNum) + " 0 R\r\n";
  t += ">>\r\nstartxref\r\n0\r\n%%EOF\r\n\r\n";
  WriteText(t);

  // The members; the hint stream's room stays blank until the end.
  std::map<TPDFObject*, int64_t> at;
  std::string text;
  for (TPDFObject* m : l.WriteOrder) {
    pdfbase::ProcessMessages();
    if (Aborted) return;
    const int64_t pos = Output->Position();
    at[m] = pos;
    if (m == l.HintStream) {
      l.HintStreamOffset = pos;
      WriteText(std::string(size_t(HintStreamRoom(l)), ' '));
      continue;
    }
    ObjectToString(m, Encrypt && m != EncryptDictionary, text, false);
    WriteText(text);
  }
  for (TPDFObject* m : l.Members) l.MemberOffsets.push_back(at[m]);
  l.MainPartOffset = Output->Position();
}

void TPDFWriter::WriteHintStream() {
  TLinearizationState& l = *lin_;
  const size_t pages = l.PageObjectCounts.size();
  const int64_t room = HintStreamRoom(l);
  // Every object's position; an object ends where the next thing written
  // begins (the hint stream's room counts as the hint stream).
  std::map<int32_t, int64_t> offsets;
  for (size_t i = 0; i < l.Members.size(); ++i) offsets[l.Members[i]->ObjNum] = l.MemberOffsets[i];
  for (TPDFDictionaryElement* p : OffsetTable->Pairs) {
    const int32_t n = std::atoi(p->GetKey().c_str());
    if (n > 0 && n < l.DictNumber && p->Value && p->Value->IsNumber())
      offsets[n] = static_cast<TPDFNumber*>(p->Value)->IntValue;
  }
  std::vector<int64_t> starts;
  for (const auto& [n, off] : offsets) starts.push_back(off);
  starts.push_back(l.HintStreamOffset + room);
  starts.push_back(l.MainPartOffset);
  starts.push_back(XrefPosition);
  std::sort(starts.begin(), starts.end());
  auto offsetOf = [&](int32_t n) {
    auto it = offsets.find(n);
    return it == offsets.end() ? int64_t(0) : it->second;
  };
  auto lengthOf = [&](int32_t n) {
    const int64_t off = offsetOf(n);
    auto it = std::upper_bound(starts.begin(), starts.end(), off);
    return it == starts.end() ? int64_t(0) : *it - off;
  };
  // The objects numbered First .. First + Count - 1, as a reader adds them up.
  auto runLength = [&](int32_t first, int64_t count) {
    int64_t sum = 0;
    for (int64_t k = 0; k < count; ++k) sum += lengthOf(first + int32_t(k));
    return sum;
  };
  // Positions in the hint tables leave the hint stream out.
  auto hintPosition = [&](int64_t off) { return off > l.HintStreamOffset ? off - room : off; };

  // Shared object identifiers: the first page's section from its page
  // object on, then the shared section.
  const int32_t firstPageObject = l.FirstPageNumber;
  const auto firstEntries = int64_t(l.FirstPageSection.size());
  const int32_t firstShared = l.SharedSection.empty() ? 0 : l.SharedSection.front()->ObjNum;
  auto identifier = [&](const TPDFObject* o) {
    return o->ObjNum >= firstPageObject && o->ObjNum < firstPageObject + firstEntries
               ? int64_t(o->ObjNum - firstPageObject)
               : firstEntries + (o->ObjNum - firstShared);
  };

  std::vector<int64_t> lengths(pages);
  std::vector<std::vector<int64_t>> shared(pages);
  for (size_t p = 0; p < pages; ++p) {
    const int32_t pageNumber = p == 0 ? firstPageObject : GetPage(int(p) + 1)->ObjNum;
    lengths[p] = runLength(pageNumber, l.PageObjectCounts[p]);
    for (const TPDFObject* o : l.PageShared[p]) shared[p].push_back(identifier(o));
    std::sort(shared[p].begin(), shared[p].end());
  }
  const auto [leastCount, greatestCount] = std::minmax_element(l.PageObjectCounts.begin(), l.PageObjectCounts.end());
  const auto [leastLen, greatestLen] = std::minmax_element(lengths.begin(), lengths.end());
  int64_t greatestRefs = 0, greatestId = 0;
  for (const auto& ids : shared) {
    greatestRefs = std::max(greatestRefs, int64_t(ids.size()));
    for (int64_t id : ids) greatestId = std::max(greatestId, id);
  }
  const int bitsCount = BitsNeeded(*greatestCount - *leastCount);
  const int bitsLen = BitsNeeded(*greatestLen - *leastLen);
  const int bitsShared = BitsNeeded(greatestRefs);
  const int bitsId = BitsNeeded(greatestId);

  std::string data;
  data += BigEndianBytes(*leastCount, 4);
  data += BigEndianBytes(hintPosition(offsetOf(firstPageObject)), 4);
  data += BigEndianBytes(bitsCount, 2);
  data += BigEndianBytes(*leastLen, 4);
  data += BigEndianBytes(bitsLen, 2);
  data += BigEndianBytes(0, 4) + BigEndianBytes(0, 2);  // content-stream offsets
  data += BigEndianBytes(0, 4) + BigEndianBytes(bitsLen, 2);
  data += BigEndianBytes(bitsShared, 2) + BigEndianBytes(bitsId, 2) + BigEndianBytes(bitsId, 2);
  data += BigEndianBytes(8, 2);
  BitWriter bits(data);
  for (size_t p = 0; p < pages; ++p) bits.Put(l.PageObjectCounts[p] - *leastCount, bitsCount);
  bits.Pad();
  for (size_t p = 0; p < pages; ++p) bits.Put(lengths[p] - *leastLen, bitsLen);
  bits.Pad();
  for (size_t p = 0; p < pages; ++p) bits.Put(int64_t(shared[p].size()), bitsShared);
  bits.Pad();
  for (size_t p = 0; p < pages; ++p)
    for (int64_t id : shared[p]) bits.Put(id, bitsId);
  bits.Pad();
  for (size_t p = 0; p < pages; ++p)
    for (size_t k = 0; k < shared[p].size(); ++k) bits.Put(0, bitsId);
  bits.Pad();
  for (size_t p = 0; p < pages; ++p) bits.Put(lengths[p] - *leastLen, bitsLen);
  bits.Pad();
  const auto sharedOffset = int32_t(data.size());

  // One group per object.
  std::vector<int64_t> groups;
  for (const TPDFObject* o : l.FirstPageSection) groups.push_back(lengthOf(o->ObjNum));
  for (const TPDFObject* o : l.SharedSection) groups.push_back(lengthOf(o->ObjNum));
  const auto [leastGroup, greatestGroup] = std::minmax_element(groups.begin(), groups.end());
  const int bitsGroup = BitsNeeded(*greatestGroup - *leastGroup);
  data += BigEndianBytes(firstShared, 4);
  data += BigEndianBytes(firstShared > 0 ? hintPosition(offsetOf(firstShared)) : 0, 4);
  data += BigEndianBytes(firstEntries, 4) + BigEndianBytes(int64_t(groups.size()), 4);
  data += BigEndianBytes(0, 2) + BigEndianBytes(*leastGroup, 4) + BigEndianBytes(bitsGroup, 2);
  for (int64_t len : groups) bits.Put(len - *leastGroup, bitsGroup);
  bits.Pad();
  for (size_t i = 0; i < groups.size(); ++i) bits.Put(0, 1);
  bits.Pad();

  TPDFStream* s = l.HintStream;
  if (l.OutlineRoot) {
    // The outline's length runs from its root to the end of the last object
    // any of its entries reaches.
    const int64_t start = offsetOf(l.OutlineRoot->ObjNum);
    int64_t end = start;
    for (const TPDFObject* o : l.OutlineReach) end = std::max(end, offsetOf(o->ObjNum) + lengthOf(o->ObjNum));
    s->Dictionary->SetInteger("O", int32_t(data.size()));
    data += BigEndianBytes(l.OutlineRoot->ObjNum, 4) + BigEndianBytes(hintPosition(start), 4) +
            BigEndianBytes(l.OutlineCount, 4) + BigEndianBytes(end - start, 4);
  }
  s->Dictionary->SetInteger("S", sharedOffset);
  s->Dictionary->SetInteger("P", 0);
  s->SetStreamContent(data);
  s->EncodeContent("");
}

void TPDFWriter::FinishLinearizedTrailer() {
  TLinearizationState& l = *lin_;
  const int64_t end = Output->Position();
  const int64_t mainXref = XrefPosition;
  WriteHintStream();
  std::string hint;
  ObjectToString(l.HintStream, Encrypt, hint, false);
  if (int64_t(hint.size()) > HintStreamRoom(l))
    pdfbase::RaiseNamedError("The hint stream does not fit its room", "WriteTrailer");
  Output->SetPosition(l.HintStreamOffset);
  WriteText(hint);
  // The room counts as the hint stream: its blanks lie outside every other
  // object.
  l.HintStreamLength = HintStreamRoom(l);
  l.MainXrefEntryPos = firstXrefEntryPos_;
  // Member lines of the first-page table, from its second line on.
  int64_t line = l.FirstXrefPos + int64_t(std::string("xref\r\n").size()) +
                 int64_t((Key(l.DictNumber) + " " + std::to_string(l.Members.size() + 1) + "\r\n").size()) + 20;
  for (int64_t offset : l.MemberOffsets) {
    Output->SetPosition(line);
    WriteText(ZeroPadInt(offset, 10) + " 00000 n\r\n");
    line += 20;
  }
  const int32_t mainEntries = OffsetTable->Count();
  XrefSize = mainEntries + int32_t(l.Members.size()) + 1;
  Output->SetPosition(l.PrevPos);
  WriteText("/Prev " + std::to_string(mainXref));
  Output->SetPosition(l.SizePos);
  WriteText("/Size " + std::to_string(XrefSize));
  Output->SetPosition(end);
  XrefPosition = l.FirstXrefPos;
}

void TPDFWriter::CompleteLinearizedFile() {
  TLinearizationState& l = *lin_;
  const int64_t length = Output->Position();
  const std::string dict = Key(l.DictNumber) + " 0 obj <</Linearized 1 /L " + std::to_string(length) +
                           "   /O " + Key(l.FirstPageNumber) + " /N " + std::to_string(GetPageCount()) +
                           " /E " + std::to_string(l.MainPartOffset) + " /T " +
                           std::to_string(l.MainXrefEntryPos) + " /H [" + std::to_string(l.HintStreamOffset) +
                           " " + std::to_string(l.HintStreamLength) + "] >>\r\nendobj\r\n";
  if (int(dict.size()) > kPlaceholderSize)
    pdfbase::RaiseNamedError("Linearization dictionary too long", "WriteTrailer");
  Output->SetPosition(l.PlaceholderPos);
  WriteText(dict);
  Output->SetPosition(length);
  OffsetTable->AddValue(Key(l.DictNumber), MakePDFObject<TPDFNumber>(int32_t(l.PlaceholderPos)));
  for (size_t i = 0; i < l.Members.size(); ++i)
    OffsetTable->AddValue(Key(l.Members[i]->ObjNum), MakePDFObject<TPDFNumber>(int32_t(l.MemberOffsets[i])));
}

}  // namespace pdfcore

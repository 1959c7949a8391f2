// Appending one writer to another: the source is renumbered above this
// writer's numbers, its document structures are merged into this writer's,
// and its objects are copied over with their numbers. The source is changed
// on the way (numbers, field names, destination names) and stays the
// caller's. Also the removal of digital signatures before a changed document
// is saved.
//
// Every walk here runs over a document that came from outside: /Next chains
// and field trees stop at loops, nesting is bounded.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <unordered_set>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/core/detail/PDFWriterMerge.h"
#include "pdf/core/PDFWriter_unit.h"
#include "pdf/core/XFAform_unit.h"

namespace pdfcore {

namespace {

std::string Key(int32_t n) { return std::to_string(n); }
TPDFDictionary* AsDict(TPDFObject* o) {
  return o && o->IsDictionary() ? static_cast<TPDFDictionary*>(o) : nullptr;
}
TPDFArray* AsArray(TPDFObject* o) { return o && o->IsArray() ? static_cast<TPDFArray*>(o) : nullptr; }

// The value under Key of the catalog, resolved.
TPDFObject* CatalogEntry(TPDFWriter& w, std::string_view key) {
  return w.Catalog ? w.ResolveObject(w.Catalog->GetValue(key)) : nullptr;
}

TPDFDictionary* FormOf(TPDFWriter& w) { return GetFormDictionary(&w); }

// The number of a stored object, -1 for a direct one.
int32_t StoredNumber(TPDFWriter& w, TPDFObject* o) {
  return o && o->ObjNum > 0 && w.GetObjectByNumber(o->ObjNum) == o ? o->ObjNum : -1;
}

// A reference to a stored value, or a copy of a direct one.
PPDFObject RefOrCopy(TPDFWriter& w, TPDFObject* o) {
  const int32_t n = StoredNumber(w, o);
  return n > 0 ? PPDFObject(PDFRef(n)) : CreateDuplicatePDFObject(o);
}

// A reference to a referenced value's target, or a copy of a direct value.
PPDFObject SameOrCopy(TPDFObject* o) {
  return o->IsReference() ? PPDFObject(PDFRef(o->ObjNum)) : CreateDuplicatePDFObject(o);
}

// Raises a page index given as the first element of a /Dest array.
void ShiftDest(TPDFDictionary* item, int shift) {
  TPDFArray* dest = AsArray(item->GetValue("Dest"));
  if (!dest || dest->Count() == 0 || !dest->Items[0] || !dest->Items[0]->IsNumber()) return;
  auto* n = static_cast<TPDFNumber*>(dest->Items[0]);
  n->IntValue += shift;
  n->RealValue += shift;
}

// This writer's object of Obj's number, or a copy of Obj stored under it;
// nil for a direct object.
TPDFObject* StoreCopy(TPDFWriter& w, TPDFObject* obj) {
  if (!obj || obj->ObjNum <= 0) return nullptr;
  if (TPDFObject* present = w.GetObjectByNumber(obj->ObjNum)) return present;
  return w.ImportObject(CreateDuplicatePDFObject(obj), true);
}

int32_t CountOf(TPDFDictionary* d) {
  TPDFNumber* n = d ? d->GetNumber("Count") : nullptr;
  return n ? n->IntValue : 0;
}

// Calls Visit for every dictionary reached from Obj without following
// references, to a bounded depth.
template <class F>
void EachDictionary(TPDFObject* obj, F&& visit, int depth = 0) {
  if (!obj || depth > kMaxObjectNesting) return;
  if (obj->IsStream()) return EachDictionary(static_cast<TPDFStream*>(obj)->Dictionary, visit, depth + 1);
  if (TPDFArray* a = AsArray(obj)) {
    for (TPDFObject* e : a->Items) EachDictionary(e, visit, depth + 1);
    return;
  }
  TPDFDictionary* d = AsDict(obj);
  if (!d) return;
  visit(d);
  for (TPDFDictionaryElement* p : d->Pairs) EachDictionary(p->Value, visit, depth + 1);
}

// Direct values lose the number of the object they were read from.
void ForgetNumbers(TPDFObject* obj, int depth) {
  if (!obj || obj->IsReference() || depth > kMaxObjectNesting) return;
  obj->SetObjNum(-1);
  if (TPDFArray* a = AsArray(obj))
    for (TPDFObject* e : a->Items) ForgetNumbers(e, depth + 1);
  else if (TPDFDictionary* d = AsDict(obj))
    for (TPDFDictionaryElement* p : d->Pairs) ForgetNumbers(p->Value, depth + 1);
}

// The name a source entry takes here: the one this merge already chose, or
// the name itself while it is free, else the name with suffixes until free.
class TRenames {
public:
  std::map<std::string, std::string> Chosen;
  std::string Choose(const std::string& name, const std::function<bool(const std::string&)>& taken) {
    if (auto it = Chosen.find(name); it != Chosen.end()) return it->second;
    std::string fresh = name;
    if (taken(fresh)) {
      fresh += "_0";
      for (int k = 0; taken(fresh) && k < 100000; ++k) fresh += "_" + std::to_string(k);
    }
    Chosen[name] = fresh;
    return fresh;
  }
};

}  // namespace

// ---- helpers shared with the reader's import ---------------------------------------------

TPDFObject* getLastOutline(TPDFDictionary* items, int32_t number) {
  if (!items || items->Count() == 0) pdfbase::RaiseNamedError("error", "getLastOutline");
  if (number == 0) number = std::atoi(items->GetElement(0)->GetKey().c_str());
  std::unordered_set<int32_t> seen;
  for (;;) {
    TPDFDictionary* item = AsDict(items->GetValue(Key(number)));
    if (!item || !seen.insert(number).second) pdfbase::RaiseNamedError("error", "getLastOutline");
    TPDFObject* next = item->GetValue("Next");
    if (!next || next->ObjNum <= 0) return item;
    bool found = false;
    for (TPDFDictionaryElement* p : items->Pairs)
      if (p->Value && p->Value->ObjNum == next->ObjNum) {
        number = std::atoi(p->GetKey().c_str());
        found = true;
        break;
      }
    if (!found) return item;
  }
}

std::string MakeUniqueFieldName(std::string_view fullName, std::string_view partialName, int32_t number) {
  std::string full = DecodePDFTextString(fullName);
  std::string partial = DecodePDFTextString(partialName);
  const size_t bracket = partial.find('[');
  if (bracket == std::string::npos) return EncodePDFTextString(partial + "_" + std::to_string(number));
  if (const size_t at = full.find(partial); at != std::string::npos) full.erase(at, partial.size());
  return EncodePDFTextString(full + partial.substr(0, bracket) + "[" + std::to_string(number) + "]");
}

// ---- the append ---------------------------------------------------------------------------------

bool TPDFWriter::MergeStep(TPDFWriter* source, const char* status) {
  if (status) SetStatus(status);
  return !Aborted && !(source && source->Aborted);
}

void TPDFWriter::RenumberAbove(TPDFWriter& source, bool checkOverlap) {
  if (source.Ordered && checkOverlap) {
    // A source already in order may still use numbers this writer holds.
    int32_t lowest = INT32_MAX;
    for (TPDFDictionaryElement* p : source.ObjectTable->Pairs)
      if (p->Value) lowest = std::min(lowest, p->Value->ObjNum);
    if (lowest < NextObjNum()) source.Ordered = false;
  }
  if (!source.Ordered) source.Renumber(NextObjNum());
}

int TPDFWriter::AppendDocument(TPDFWriter* source, int index) {
  SetStatus("Importing pages");
  if (!source || !source->Pages || source->Pages->Count() == 0) return 0;
  if (!source->DropAnnotations) DropAnnotations = false;
  if (!source->DropOutlines) DropOutlines = false;
  if (!source->DropThreads) DropThreads = false;
  if (Aborted) return 0;
  RenumberAbove(*source, true);
  if (!MergeStep(source, "Concatenating outlines")) return 0;
  MergeOutlines(source);
  if (!MergeStep(source, "Concatenating form fields")) return 0;
  MergeFormFields(source);
  if (!MergeStep(source, "Concatenating page labels")) return 0;
  MergePageLabels(source);
  if (!MergeStep(source, "Concatenating layers")) return 0;
  MergeLayers(source);
  if (!MergeStep(source, "Concatenating article threads")) return 0;
  MergeArticleThreads(source);
  if (!MergeStep(source, "Importing pages")) return 0;
  ImportSourcePages(*source, index);
  if (!MergeStep(source, nullptr)) return 0;
  MergeNameTrees(source);
  if (!MergeStep(source, "Concatenating named destinations")) return 0;
  MergeDests(source);
  return 0;
}

// The source's objects in one table, its pages first in the order of its
// page array, so that they arrive in that order whatever their numbers.
void TPDFWriter::ImportSourcePages(TPDFWriter& source, int index) {
  TPDFOwned<TPDFDictionary> table = MakePDFObject<TPDFDictionary>(true);
  auto put = [&table](TPDFObject* o) {
    if (!o || o->ObjNum <= 0 || table->GetValue(Key(o->ObjNum))) return;
    table->AddValue(Key(o->ObjNum), PPDFObject::Share(o));
  };
  for (TPDFObject* p : source.Pages->Items) put(AsDict(source.ResolveObject(p)));
  for (TPDFDictionaryElement* p : source.ObjectTable->Pairs) put(p->Value);
  std::vector<int32_t> pages;
  for (TPDFObject* p : source.Pages->Items)
    if (TPDFObject* page = source.ResolveObject(p)) pages.push_back(page->ObjNum);
  ImportPages(std::move(table), index);
  for (int32_t n : pages) {
    TPDFDictionary* page = AsDict(GetObjectByNumber(n));
    if (!page) continue;
    if (DropAnnotations) page->Remove("Annots");
    if (DropThreads) page->Remove("B");
  }
}

// ---- outlines ------------------------------------------------------------------------------------

void TPDFWriter::MergeOutlines(TPDFWriter* source) {
  if (!source || (!Outlines && !source->Outlines)) return;
  if (!source->Outlines) return;
  RenumberAbove(*source, false);
  const int shift = GetPageCount();
  TPDFDictionary* items = source->OutlineItems;
  if (Outlines) {
    if (!OutlineItems) OutlineItems = MakePDFObject<TPDFDictionary>(true).Release();
    if (items)
      for (TPDFDictionaryElement* p : items->Pairs) {
        if (Aborted || source->Aborted) break;
        TPDFDictionary* item = AsDict(p->Value);
        if (!item) continue;
        if (TPDFObject* parent = item->GetValue("Parent");
            parent && parent->IsReference() && parent->ObjNum == source->Outlines->ObjNum)
          item->SetValue("Parent", PDFRef(Outlines->ObjNum));
        auto copy = OwnedCast<TPDFDictionary>(CreateDuplicatePDFObject(item));
        ShiftDest(copy.get(), shift);
        OutlineItems->AddValue(p->GetKey(), TPDFOwned<TPDFDictionary>::Share(copy.get()));
        AddObject(std::move(copy), true);
      }
    Outlines->SetInteger("Count", CountOf(Outlines) + CountOf(source->Outlines));
    TPDFObject* sourceFirst = source->Outlines->GetValue("First");
    TPDFObject* sourceLast = source->Outlines->GetValue("Last");
    // The last item of this writer's top level, found along /Next.
    TPDFDictionary* last = AsDict(ResolveObject(Outlines->GetValue("First")));
    std::unordered_set<TPDFDictionary*> seen;
    while (last && seen.insert(last).second) {
      TPDFDictionary* next = AsDict(ResolveObject(last->GetValue("Next")));
      if (!next || seen.count(next)) break;
      last = next;
    }
    if (sourceFirst && sourceFirst->ObjNum > 0) {
      if (last && !last->GetValue("Next")) last->SetValue("Next", PDFRef(sourceFirst->ObjNum));
      if (TPDFDictionary* first = AsDict(GetObjectByNumber(sourceFirst->ObjNum)); first && last)
        first->SetValue("Prev", PDFRef(last->ObjNum));
      if (!Outlines->GetValue("First")) Outlines->SetValue("First", PDFRef(sourceFirst->ObjNum));
    }
    if (sourceLast && sourceLast->ObjNum > 0) Outlines->SetValue("Last", PDFRef(sourceLast->ObjNum));
    return;
  }
  // Only the source has outlines.
  Catalog->SetValue("Outlines", PDFRef(source->Outlines->ObjNum));
  auto root = OwnedCast<TPDFDictionary>(CreateDuplicatePDFObject(source->Outlines));
  if (GetObjectByNumber(root->ObjNum)) ObjectTable->Remove(Key(root->ObjNum));
  // Outlines and OutlineItems are plain pointers (the programs above set
  // them too): an unnumbered root stays the writer's own.
  Outlines = root.Release();
  AddObject(Outlines, false);
  LetGoOf(OutlineItems);
  OutlineItems = MakePDFObject<TPDFDictionary>(true).Release();
  if (!items) return;
  for (TPDFDictionaryElement* p : items->Pairs) {
    if (!p->Value) continue;
    PPDFObject copy = CreateDuplicatePDFObject(p->Value);
    if (TPDFDictionary* d = AsDict(copy.get())) ShiftDest(d, shift);
    OutlineItems->AddValue(p->GetKey(), std::move(copy));
  }
  AddObjectsNoCopy(OutlineItems, true);
}

// ---- form fields ---------------------------------------------------------------------------------

void TPDFWriter::MergeFormFields(TPDFWriter* source) {
  if (!source) return;
  TPDFDictionary* mine = FormOf(*this);
  TPDFDictionary* theirs = FormOf(*source);
  if (!mine && !theirs) return;
  RenumberAbove(*source, false);
  if (!theirs) return;
  if (!mine) {
    if (Aborted || source->Aborted) return;
    TPDFObject* stored = StoreCopy(*this, theirs);
    if (stored) {
      AcroForm = AsDict(stored);
      Catalog->SetValue("AcroForm", PDFRef(stored->ObjNum));
    } else {
      AcroForm = nullptr;
      Catalog->SetValue("AcroForm", CreateDuplicatePDFObject(theirs));
    }
    FormFields = OwnedCast<TPDFDictionary>(CreateDuplicatePDFObject(source->FormFields.get()));
    FormCounter = source->FormCounter;
    return;
  }
  for (TPDFDictionaryElement* p : source->FormFields->Pairs) {
    if (Aborted || source->Aborted) return;
    TPDFDictionary* field = AsDict(p->Value);
    if (!field) continue;
    const std::string& fullName = p->GetKey();
    if (!FormFields->GetValue(fullName)) {
      FormFields->AddValue(fullName, CreateDuplicatePDFObject(field));
      continue;
    }
    const std::string partial = field->GetString("T") ? field->GetString("T")->Value : fullName;
    for (int32_t n = 0; n < 100000; ++n) {
      const std::string candidate = MakeUniqueFieldName(fullName, partial, n);
      if (FormFields->GetValue(candidate)) continue;
      const std::string newPartial = MakeUniqueFieldName(partial, partial, n);
      // The object the pages bring over carries the new name.
      if (TPDFDictionary* original = AsDict(source->GetObjectByNumber(field->ObjNum)))
        original->SetValue("T", MakePDFObject<TPDFString>(newPartial));
      field->SetValue("T", MakePDFObject<TPDFString>(newPartial));
      FormFields->AddValue(candidate, CreateDuplicatePDFObject(field));
      break;
    }
  }
  TPDFArray* sourceFields = AsArray(source->ResolveObject(theirs->GetValue("Fields")));
  if (sourceFields) {
    TPDFArray* fields = AsArray(ResolveObject(mine->GetValue("Fields")));
    if (!fields) {
      auto fresh = MakePDFObject<TPDFArray>();
      fields = fresh.get();
      mine->SetValue("Fields", std::move(fresh));
    }
    for (TPDFObject* e : sourceFields->Items)
      if (e && e->ObjNum > 0 && source->ResolveObject(e)) fields->Add(PDFRef(e->ObjNum));
  }
  TPDFObject* theirXfa = source->ResolveObject(theirs->GetValue("XFA"));
  if (AsArray(theirXfa) && !mine->GetValue("XFA")) mine->SetValue("XFA", RefOrCopy(*source, theirXfa));
  if (TPDFDictionary* theirDR = AsDict(source->ResolveObject(theirs->GetValue("DR")))) {
    if (TPDFDictionary* theirFonts = AsDict(source->ResolveObject(theirDR->GetValue("Font")))) {
      TPDFDictionary* dr = AsDict(ResolveObject(mine->GetValue("DR")));
      if (!dr) {
        auto fresh = MakePDFObject<TPDFDictionary>();
        dr = fresh.get();
        mine->SetValue("DR", std::move(fresh));
      }
      TPDFDictionary* fonts = AsDict(ResolveObject(dr->GetValue("Font")));
      if (!fonts) {
        auto fresh = MakePDFObject<TPDFDictionary>();
        fonts = fresh.get();
        dr->SetValue("Font", std::move(fresh));
      }
      for (TPDFDictionaryElement* f : theirFonts->Pairs)
        if (f->Value && !fonts->GetValue(f->GetKey()))
          fonts->AddValue(f->GetKey(), f->Value->ObjNum > 0 ? PPDFObject(PDFRef(f->Value->ObjNum))
                                                            : CreateDuplicatePDFObject(f->Value));
    }
  }
  FormCounter += source->FormCounter;
  if (TPDFObject* co = source->ResolveObject(theirs->GetValue("CO"))) {
    TPDFArray* myCo = AsArray(ResolveObject(mine->GetValue("CO")));
    if (!mine->GetValue("CO"))
      mine->SetValue("CO", CreateDuplicatePDFObject(co));
    else if (myCo && AsArray(co))
      for (TPDFObject* e : AsArray(co)->Items)
        if (e) myCo->Add(CreateDuplicatePDFObject(e));
  }
}

// ---- page labels, layers, threads ------------------------------------------------------------------

void TPDFWriter::MergePageLabels(TPDFWriter* source) {
  if (!source) return;
  const int shift = GetPageCount();
  TPDFDictionary* mine = AsDict(CatalogEntry(*this, "PageLabels"));
  TPDFObject* theirEntry = source->Catalog ? source->Catalog->GetValue("PageLabels") : nullptr;
  TPDFDictionary* theirs = AsDict(source->ResolveObject(theirEntry));
  TPDFArray* myNums = mine ? AsArray(ResolveObject(mine->GetValue("Nums"))) : nullptr;
  TPDFArray* theirNums = theirs ? AsArray(source->ResolveObject(theirs->GetValue("Nums"))) : nullptr;
  auto lastKey = [](TPDFArray* nums) {
    int32_t last = -1;
    for (size_t i = 0; i < nums->Items.size(); i += 2)
      if (TPDFObject* k = nums->Items[i]; k && k->IsNumber()) last = static_cast<TPDFNumber*>(k)->IntValue;
    return last;
  };
  auto firstKey = [](TPDFArray* nums) {
    TPDFObject* k = nums->Count() > 0 ? nums->Items[0] : nullptr;
    return k && k->IsNumber() ? static_cast<TPDFNumber*>(k)->IntValue : -1;
  };
  auto decimal = [] {
    auto d = MakePDFObject<TPDFDictionary>();
    d->SetName("S", "D");
    return d;
  };
  if (myNums && !theirNums) {
    // The source's pages start a decimal range of their own instead of
    // continuing this writer's last label.
    if (shift > 0 && lastKey(myNums) < shift) {
      myNums->Add(MakePDFObject<TPDFNumber>(shift));
      myNums->Add(decimal());
    }
    return;
  }
  if (!theirNums) return;
  if (myNums) {
    TPDFOwned<TPDFDictionary> reached;
    CollectReferencedObjects(source, theirs, reached, efSkipPages | efSkipAnnots | efSkipPageB);
    AddObjectsFromDictionary(std::move(reached), true);
    const int32_t lastMine = lastKey(myNums);
    // A source whose labels begin after its first page gets decimal numbers
    // there, so that no key repeats and the keys keep rising.
    if (firstKey(theirNums) != 0 && lastMine < shift) {
      myNums->Add(MakePDFObject<TPDFNumber>(shift));
      myNums->Add(decimal());
    }
    for (size_t i = 0; i < theirNums->Items.size(); ++i) {
      TPDFObject* e = theirNums->Items[i];
      if (!e) continue;
      PPDFObject copy = CreateDuplicatePDFObject(e);
      if (i % 2 == 0 && copy->IsNumber()) {
        auto* n = static_cast<TPDFNumber*>(copy.get());
        n->IntValue += shift;
        n->RealValue = n->IntValue;
        if (n->IntValue <= lastMine) {
          // A key at or below this writer's last would break the order.
          ++i;
          continue;
        }
      }
      myNums->Add(std::move(copy));
    }
    return;
  }
  // Only the source has labels: this writer's pages get decimal numbers.
  size_t from = 0;
  if (theirNums->Count() > 0 && theirNums->Items[0] && theirNums->Items[0]->IsNumber() && shift > 0) {
    theirNums->Add(MakePDFObject<TPDFNumber>(0), 0);
    theirNums->Add(decimal(), 1);
    from = 2;
  }
  for (size_t i = from; i < theirNums->Items.size(); i += 2)
    if (TPDFObject* k = theirNums->Items[i]; k && k->IsNumber()) {
      auto* n = static_cast<TPDFNumber*>(k);
      n->IntValue += shift;
      n->RealValue = n->IntValue;
    }
  const bool byReference = theirEntry && theirEntry->IsReference();
  TPDFOwned<TPDFDictionary> reached;
  CollectReferencedObjects(source, byReference ? theirEntry : theirs, reached,
                           efSkipPages | efSkipAnnots | efSkipPageB | (byReference ? efIncludeRoot : 0));
  AddObjectsFromDictionary(std::move(reached), false);
  Catalog->SetValue("PageLabels", byReference ? PPDFObject(PDFRef(theirEntry->ObjNum)) : CreateDuplicatePDFObject(theirs));
}

// Copies a catalog entry that only the source has, with what it references.
void TPDFWriter::TakeCatalogEntry(TPDFWriter& source, std::string_view key) {
  TPDFObject* entry = source.Catalog->GetValue(key);
  TPDFObject* value = source.ResolveObject(entry);
  if (!value) return;
  const bool byReference = entry->IsReference();
  TPDFOwned<TPDFDictionary> reached;
  CollectReferencedObjects(&source, byReference ? entry : value, reached,
                           efSkipPages | efSkipAnnots | efSkipPageB | (byReference ? efIncludeRoot : 0));
  AddObjectsFromDictionary(std::move(reached), true);
  Catalog->SetValue(key, SameOrCopy(entry));
}

void TPDFWriter::MergeLayers(TPDFWriter* source) {
  if (!source || Aborted || source->Aborted || !source->Catalog) return;
  TPDFObject* theirs = source->ResolveObject(source->Catalog->GetValue("OCProperties"));
  if (!theirs) return;
  if (TPDFObject* mine = CatalogEntry(*this, "OCProperties")) {
    // Direct values carry the number of the object they stood in, and two
    // inputs' catalogs often had the same one; the merge would take them for
    // one object and skip them.
    PPDFObject copy = CreateDuplicatePDFObject(theirs);
    ForgetNumbers(copy.get(), 0);
    MergeObjects(copy.get(), mine);
    return;
  }
  TakeCatalogEntry(*source, "OCProperties");
}

void TPDFWriter::MergeArticleThreads(TPDFWriter* source) {
  if (!source || !source->Catalog) return;
  TPDFObject* entry = source->Catalog->GetValue("Threads");
  TPDFArray* theirs = AsArray(source->ResolveObject(entry));
  if (!theirs) return;
  if (TPDFArray* mine = AsArray(CatalogEntry(*this, "Threads"))) {
    for (TPDFObject* e : theirs->Items)
      if (e) mine->Add(CreateDuplicatePDFObject(e));
    return;
  }
  if (entry->IsReference()) {
    StoreCopy(*this, theirs);
    Catalog->SetValue("Threads", PDFRef(entry->ObjNum));
  } else {
    Catalog->SetValue("Threads", CreateDuplicatePDFObject(theirs));
  }
}

// ---- names --------------------------------------------------------------------------------------------

void TPDFWriter::MergeNameTrees(TPDFWriter* source) {
  if (!source || source->AllNames.Count() == 0) return;
  TRenames renames;
  auto takenHere = [this, source](const std::string& n) {
    return AllNames.IndexOf(n) >= 0 || source->AllNames.IndexOf(n) >= 0;
  };
  // Destinations named by source objects, at any depth of the object (a
  // link's direct action included).
  for (TPDFDictionaryElement* p : source->ObjectTable->Pairs) {
    if (Aborted || source->Aborted) return;
    if (!p->Value) continue;
    TPDFObject* copy = GetObjectByNumber(p->Value->ObjNum);
    if (!copy) continue;
    try {
      EachDictionary(copy, [&](TPDFDictionary* d) {
        const char* key = d->GetString("Dest") ? "Dest" : d->GetString("D") ? "D" : nullptr;
        if (!key) return;
        const std::string name = d->GetString(key)->Value;
        TPDFObject* dest = source->AllNames.Find(name);
        if (source->AllNames.IndexOf(name) < 0) return;
        const bool known = renames.Chosen.count(name) > 0;
        const std::string fresh = renames.Choose(name, [&](const std::string& n) {
          return n == name ? AllNames.IndexOf(n) >= 0 : takenHere(n);
        });
        if (fresh != name) d->SetValue(key, MakePDFObject<TPDFString>(fresh));
        if (!known && dest && AllNames.IndexOf(fresh) < 0) AllNames.Add(fresh, RefOrCopy(*source, dest));
      });
    } catch (const std::exception&) {
      // One damaged object costs only its own names.
    }
  }
  // Scripts, appearances and embedded files, one counter across the lists.
  int counter = 0;
  const std::pair<TPDFObjectList*, TPDFObjectList*> lists[] = {
      {&source->JavaScriptNames, &JavaScriptNames},
      {&source->AppearanceNames, &AppearanceNames},
      {&source->EmbeddedFileNames, &EmbeddedFileNames}};
  for (const auto& [from, to] : lists) {
    for (int i = 0; i < from->Count(); ++i) {
      if (Aborted || source->Aborted) return;
      TPDFObject* value = from->GetObject(i);
      if (!value) continue;
      TPDFObject* target = source->ResolveObject(value);
      if (target) {
        TPDFOwned<TPDFDictionary> reached;
        CollectReferencedObjects(source, value->IsReference() ? value : target, reached,
                                 efSkipPages | efSkipParentPrevP | (value->IsReference() ? efIncludeRoot : 0));
        AddObjectsFromDictionary(std::move(reached), true);
      }
      std::string name = from->GetKey(i);
      if (auto it = renames.Chosen.find(name); it != renames.Chosen.end()) {
        name = it->second;
      } else {
        const std::string original = name;
        if (to->IndexOf(name) >= 0) name += "_" + std::to_string(counter++);
        while (AllNames.IndexOf(name) >= 0 && counter < 1000000) name += "_" + std::to_string(counter++);
        renames.Chosen[original] = name;
      }
      AllNames.Add(name, SameOrCopy(value));
      to->Add(name, SameOrCopy(value));
    }
  }
}

void TPDFWriter::MergeDests(TPDFWriter* source) {
  if (!source || !source->Catalog) return;
  TPDFObject* entry = source->Catalog->GetValue("Dests");
  TPDFDictionary* theirs = AsDict(source->ResolveObject(entry));
  if (!theirs) return;
  TPDFDictionary* mine = AsDict(CatalogEntry(*this, "Dests"));
  if (!mine) {
    if (entry->IsReference()) {
      StoreCopy(*this, theirs);
      Catalog->SetValue("Dests", PDFRef(entry->ObjNum));
    } else {
      Catalog->SetValue("Dests", CreateDuplicatePDFObject(theirs));
    }
    return;
  }
  // A name this writer uses already: the source's destination gets a new
  // name, and the source objects that name it follow.
  TRenames renames;
  for (TPDFDictionaryElement* p : theirs->Pairs) {
    if (Aborted || source->Aborted) return;
    if (!p->Value) continue;
    const std::string fresh = renames.Choose(p->GetKey(), [&](const std::string& n) {
      return mine->GetValue(n) != nullptr || (n != p->GetKey() && theirs->GetValue(n) != nullptr);
    });
    mine->SetValue(fresh, CreateDuplicatePDFObject(p->Value));
  }
  bool renamed = false;
  for (const auto& [from, to] : renames.Chosen) renamed = renamed || from != to;
  if (!renamed) return;
  for (TPDFDictionaryElement* p : source->ObjectTable->Pairs) {
    if (Aborted || source->Aborted) return;
    TPDFObject* copy = p->Value ? GetObjectByNumber(p->Value->ObjNum) : nullptr;
    EachDictionary(copy, [&](TPDFDictionary* d) {
      for (const char* key : {"Dest", "D"})
        if (TPDFName* n = d->GetName(key))
          if (auto it = renames.Chosen.find(n->Value); it != renames.Chosen.end() && it->second != n->Value)
            d->SetName(key, it->second);
    });
  }
}

// ---- signatures ------------------------------------------------------------------------------------

int TPDFWriter::RemoveSignatures() {
  if (Catalog)
    if (TPDFDictionary* perms = AsDict(ResolveObject(Catalog->GetValue("Perms")))) {
      std::vector<int32_t> targets;
      for (TPDFDictionaryElement* p : perms->Pairs)
        if (p->Value && p->Value->IsReference()) targets.push_back(p->Value->ObjNum);
      Catalog->Remove("Perms");
      for (int32_t n : targets)
        if (GetObjectByNumber(n)) ObjectTable->Remove(Key(n));
    }
  for (TPDFDictionaryElement* p : ObjectTable->Pairs) {
    TPDFDictionary* d = AsDict(p->Value);
    TPDFName* ft = d ? d->GetName("FT") : nullptr;
    if (!ft || ft->Value != "Sig") continue;
    d->Remove("V");
    d->Remove("AP");
  }
  return 1;
}

}  // namespace pdfcore

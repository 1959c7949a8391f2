// Moving pages and document parts from a reader into a writer. Objects keep
// their numbers across the import, so references between them stay valid;
// parts (annotations, outline items, form fields, article threads) that
// point to pages the writer does not hold are left behind.
#include <algorithm>
#include <set>
#include <unordered_set>

#include "pdf/base/BaseRoutines_unit.h"
#include "pdf/base/Environment_unit.h"
#include "pdf/core/PDFReader_unit.h"
#include "pdf/core/detail/PDFWriterMerge.h"
#include "pdf/core/PDFWriter_unit.h"

namespace pdfcore {

namespace {

// Parts are collected recursively; a graph deeper than this is cut off.
constexpr int kMaxPartDepth = 1000;

// Object lists and number-keyed dictionaries use the decimal text of the object number as their
// key. AddOutlines relies on this when it turns a key back into a number.
std::string Key(int32_t n) { return std::to_string(n); }

// Null goes in and null comes out, so a lookup, a resolve and this cast can be chained with one
// test at the end.
TPDFDictionary* AsDict(TPDFObject* o) {
  return o && o->IsDictionary() ? static_cast<TPDFDictionary*>(o) : nullptr;
}
TPDFArray* AsArray(TPDFObject* o) { return o && o->IsArray() ? static_cast<TPDFArray*>(o) : nullptr; }

// The kinds that can lead to further objects. Numbers, names and strings end a walk and need no
// visit.
bool IsComposite(const TPDFObject* o) {
  return o && (o->IsArray() || o->IsDictionary() || o->IsStream() || o->IsReference());
}

bool IsPageDict(const TPDFObject* o) { return o && o->IsDictionary() && GetTypeName(o) == "Page"; }

// The writer's page array holds a page of that number.
bool WriterHasPage(TPDFWriter* writer, int32_t number) {
  // Narrower than WriterHolds: an object may be in the writer's table without being one of its
  // pages. The search is linear, and numbers of zero or less never match.
  if (!writer || number <= 0) return false;
  for (TPDFObject* p : writer->Pages->Items)
    if (p && p->ObjNum == number) return true;
  return false;
}

bool WriterHolds(TPDFWriter* writer, int32_t number) {
  return writer && number > 0 && writer->GetObjectByNumber(number) != nullptr;
}

// EnumNames stores destination names in this form and DestinationRule converts a name the same way
// before looking it up. Changing only one of the two would make names with a question mark miss
// each other.
std::string QuestionMarksToQuotes(std::string text) {
  std::replace(text.begin(), text.end(), '?', '"');
  return text;
}

// Adds Obj to List under its number with one more share; false when the
// list already had the key.
bool ListAdd(TPDFObjectList& list, TPDFObject* obj) { return list.Add(Key(obj->ObjNum), PPDFObject::Share(obj)); }

// Direct objects carry the number of the object they stand in; only the
// reader's cached objects are indirect.
bool IsIndirect(const TPDFReader& reader, const TPDFObject* obj) {
  // The number alone is not enough. A dictionary written directly inside object 12 also carries
  // the number 12, but the cache slot 12 holds a different pointer, so the comparison fails for
  // it.
  return obj && obj->ObjNum > 0 && size_t(obj->ObjNum) < reader.Objects.size() &&
         reader.Objects[size_t(obj->ObjNum)].get() == obj;
}

// The writer's object of Src's number, or a copy of Src stored there.
TPDFObject* ImportCopy(TPDFWriter* writer, TPDFObject* src) {
  // What the writer already has wins; later changes to the reader's object do not reach it through
  // this call.
  if (TPDFObject* present = writer->GetObjectByNumber(src->ObjNum)) return present;
  return writer->ImportObject(CreateDuplicatePDFObject(src), true);
}

}  // namespace

// ---- shared steps -----------------------------------------------------------------------------

bool TPDFReader::ImportBlocked(TPDFWriter* writer) {
  // An abort on the writer's side is passed to the reader before the reader's own flag is tested,
  // so loops here that look only at Aborted can stop as well. Callers repeat this test inside
  // their loops because an abort can come in while messages are processed.
  if (writer && writer->Aborted) Abort();
  return Aborted || !writer || !writer->ObjectTable || !writer->Pages;
}

// Gives an object made during the import a number that neither the reader
// nor the writer uses, and lets the reader's cache own it.
int32_t TPDFReader::AdoptObject(PPDFObject obj, TPDFWriter* writer) {
  // The largest of three lower bounds is taken. With 40 free in the reader, 55 next in the writer
  // and a cache of 50 slots, the object gets 55, the cache grows to 56 slots and the slots between
  // stay empty.
  int32_t n = NextFreeObjNum();
  if (writer) n = std::max(n, writer->NextObjNum());
  n = std::max<int32_t>(n, int32_t(Objects.size()));
  obj->SetObjNum(n);
  if (size_t(n) >= Objects.size()) {
    Objects.resize(size_t(n) + 1);
    ObjectLoaded.resize(size_t(n) + 1, false);
  }
  // Two entries belong to each object number, so number 55 needs 112 of them. They are kept in
  // step with the cache, with zeros for the new numbers.
  if (XrefEntries.size() < 2 * (size_t(n) + 1)) XrefEntries.resize(2 * (size_t(n) + 1), 0);
  Objects[size_t(n)] = std::move(obj);
  ObjectLoaded[size_t(n)] = true;
  return n;
}

// ---- pages ----------------------------------------------------------------------------------------

TPDFOwned<TPDFDictionary> TPDFReader::GetPageObjects(int index) {
  TPDFDictionary* page = GetPage(index);
  if (!page) return {};
  // Values inherited from the page tree are put into the page before it is collected and copied;
  // afterwards the copy has to stand without its parents.
  InheritPageAttributes(page);
  TPDFOwned<TPDFDictionary> dict;
  CollectReferencedObjects(this, page, dict, efSkipAnnots | efSkipPageB | efIncludeRoot2);
  if (!dict) return {};
  // Beads and annotations are rebuilt for the pages taken.
  PPDFObject copy = CreateDuplicatePDFObject(page);
  // The keys are removed from the copy alone. The cached page keeps its /Annots, which
  // AddAnnotations reads later.
  static_cast<TPDFDictionary*>(copy.get())->Remove("B");
  static_cast<TPDFDictionary*>(copy.get())->Remove("Annots");
  bool placed = false;
  for (int i = 0; i < dict->Count(); ++i)
    if (dict->Pairs[size_t(i)]->Value == page) {
      // The copy takes the place of the cached page under the same key, so references to the page
      // number still fit. The loop has to end here because copy has been moved from.
      dict->SetElement(i, dict->Pairs[size_t(i)]->GetKey(), std::move(copy));
      placed = true;
      break;
    }
  // Covers a collection that does not list the page itself: it is added, so the result contains
  // the page in either case.
  if (!placed) dict->AddValue(Key(page->ObjNum), std::move(copy), 0);
  return dict;
}

void TPDFReader::AddPage(TPDFWriter* writer, int pageNumber) {
  SetStatus("Adding page " + std::to_string(pageNumber));
  if (ImportBlocked(writer)) return;
  writer->SourceFileName = FileName;
  TPDFDictionary* page = GetPage(pageNumber);
  if (!page) return;
  if (WriterHolds(writer, page->ObjNum)) {
    // The same page a second time: a copy under a new number that shares
    // resources and contents with the first.
    auto copy = OwnedCast<TPDFDictionary>(CreateDuplicatePDFObject(page));
    copy->Remove("B");
    copy->Remove("Annots");
    // The plain pointer is taken before ownership moves to the reader's cache. The table then
    // shares that same object instead of making a further copy.
    TPDFDictionary* cached = copy.get();
    AdoptObject(std::move(copy), writer);
    auto table = MakePDFObject<TPDFDictionary>();
    table->AddValue(Key(cached->ObjNum), TPDFOwned<TPDFDictionary>::Share(cached));
    writer->ImportPages(std::move(table), -1);
    return;
  }
  writer->ImportPages(GetPageObjects(pageNumber), -1);
}

void TPDFReader::AddAllObjects(TPDFWriter* writer) {
  SetStatus("Adding all objects ");
  if (ImportBlocked(writer)) return;
  writer->SourceFileName = FileName;
  // The flag is set only while pages are imported. Both the early return and the normal end of the
  // loop clear it, so the remaining objects are not handled under it.
  writer->CollectPages = true;
  // The source's encryption dictionary is left out of the copy. The start value -1 excludes
  // nothing, since numbers of zero or less are skipped anyway.
  int32_t encryptNumber = -1;
  if (IsEncrypted && Trailer)
    if (TPDFObject* e = Trailer->GetValue("Encrypt"); e && e->IsReference()) encryptNumber = e->ObjNum;
  std::unordered_set<int32_t> pages;
  const int count = GetPageCount();
  // Pages go in first and in page order; the loop over the cache below then adds the rest in
  // number order and passes over the numbers noted in pages.
  for (int p = 1; p <= count; ++p) {
    pdfbase::ProcessMessages();
    TPDFDictionary* page = GetPage(p);
    // A page listed twice in the tree is one object: it is taken once.
    if (page && !pages.count(page->ObjNum)) {
      InheritPageAttributes(page);
      writer->ImportObject(PPDFObject::Share(page), false);
      pages.insert(page->ObjNum);
    }
    if (ImportBlocked(writer)) {
      writer->CollectPages = false;
      return;
    }
  }
  writer->CollectPages = false;
  for (const PPDFObject& cached : Objects) {
    TPDFObject* obj = cached.get();
    if (!obj) continue;
    pdfbase::ProcessMessages();
    if (ImportBlocked(writer)) return;
    if (obj->ObjNum <= 0 || obj->ObjNum == encryptNumber || pages.count(obj->ObjNum)) continue;
    if (LengthObjects && LengthObjects->IndexOf(Key(obj->ObjNum)) >= 0) continue;
    writer->ImportObject(PPDFObject::Share(obj), false);
  }
  // Objects that could not be read are not in the copy, nor are references
  // to them (a /Contents array loses that member).
  if (!DroppedObjects.empty())
    for (TPDFDictionaryElement* p : writer->ObjectTable->Pairs) DropReferencesTo(p->Value, DroppedObjects);
  if (Catalog && Catalog->ObjNum > 0)
    if (TPDFDictionary* stored = AsDict(writer->GetObjectByNumber(Catalog->ObjNum))) {
      // The writer's catalog pointer has to be the very object in its table. Otherwise entries set
      // later through writer->Catalog, such as /Outlines or /AcroForm, would end up in a
      // dictionary that is not the stored one.
      if (writer->Catalog.get() != stored) writer->Catalog = TPDFOwned<TPDFDictionary>::Share(stored);
    }
}

void TPDFReader::MoveAllObjects(TPDFWriter* writer) {
  // The data is set aside while the objects are copied, so that the copies
  // are made without it; then each copy takes its original's data. What no
  // copy takes goes back to its stream.
  std::vector<std::pair<TPDFStream*, std::string>> held;
  // Swapping moves the bytes without copying them and leaves each stream with an existing but
  // empty Data. That empty state is what handOver checks for in a copy.
  for (const PPDFObject& object : Objects)
    if (object && object->IsStream())
      if (auto* stream = static_cast<TPDFStream*>(object.get()); stream->Data && stream->Data->GetSize() > 0) {
        held.emplace_back(stream, std::string());
        held.back().second.swap(stream->Data->Bytes());
      }
  auto handOver = [&](bool imported) {
    for (auto& [stream, bytes] : held) {
      TPDFObject* copy = imported ? writer->GetObjectByNumber(stream->ObjNum) : nullptr;
      // The copy receives the bytes only if it is a different object and a stream. When the writer
      // shares the reader's own object, the bytes simply return to it.
      auto* target = copy && copy != stream && copy->IsStream() ? static_cast<TPDFStream*>(copy) : stream;
      // A copy without a data holder, or one that already has content, is not written to; the
      // source stream gets its bytes back instead. So each held string finds a place.
      if (!target->Data || target->Data->GetSize() > 0) target = stream;
      target->Data->SetBytes(std::move(bytes));
    }
  };
  try {
    AddAllObjects(writer);
  } catch (...) {
    // After a failure no copy is trusted with data: everything goes back to the reader's streams
    // before the exception travels on.
    handOver(false);
    throw;
  }
  handOver(true);
}

// ---- the part collector --------------------------------------------------------------------------

struct TPDFReader::PartRun {
  // List, Keep and Writer belong to the caller, who reads the verdict from Keep and the collected
  // objects from List once the walk is over.
  TPDFObjectList* List;
  int Mode;  // 0 annotation, 1 outline item, 2 form field, 3 article thread
  bool& Keep;
  TPDFWriter* Writer;
  bool Stop = false;                 // the collection has ended
  // Needed besides List because a bead on a page that was not taken never enters the list, and the
  // list could then not stop the walk from going round the ring.
  std::unordered_set<int32_t> Beads;  // beads visited in mode 3
};

// Starts a walk for one part. With an empty list pointer it creates the list and sets keep to
// true; with an existing list the caller's keep value stands. PartHead ends up as the part's first
// object, which DestinationRule edits when it converts a named destination.
void TPDFReader::CollectPartObjects(TPDFObject* obj, PPDFObjectList& list, int mode, bool& keep,
                                    TPDFWriter* writer) {
  if (Aborted || !obj) return;
  pdfbase::ProcessMessages();
  if (!list) {
    keep = true;
    list = std::make_unique<TPDFObjectList>(true);
  }
  if (list->Count() == 0 && !obj->IsReference()) {
    // A signature field given directly in /Annots cannot survive the copy.
    if (TPDFDictionary* d = AsDict(obj); d && d->GetName("FT") && d->GetName("FT")->Value == "Sig") {
      keep = false;
      return;
    }
    PartHead = obj;
    // Only cached objects are listed, since a list entry is later stored under its number. A
    // direct object has no number of its own and travels inside its holder. For a reference,
    // CollectPart does the same work once it is resolved.
    if (IsIndirect(*this, obj)) ListAdd(*list, obj);
  }
  PartRun run{list.get(), mode, keep, writer, false, {}};
  CollectPart(run, obj, 0);
}

void TPDFReader::CollectPart(PartRun& run, TPDFObject* obj, int depth) {
  if (!obj || run.Stop || Aborted || depth > kMaxPartDepth) return;
  if (!run.Keep) return;
  // The walk ends at whatever the writer already holds. This keeps shared resources from being
  // collected again, and it is also why pages that were taken are not entered.
  if ((obj->IsReference() || IsIndirect(*this, obj)) && WriterHolds(run.Writer, obj->ObjNum)) return;
  switch (obj->Kind) {
    case pkArray: {
      // A copy of the element list: destination rules may edit the array.
      const std::vector<TPDFObject*> items = static_cast<TPDFArray*>(obj)->Items;
      for (TPDFObject* e : items) {
        if (run.Stop) return;
        if (IsComposite(e)) CollectPart(run, e, depth + 1);
      }
      return;
    }
    case pkStream:
      // References can stand only in the stream's dictionary; the data has none to follow.
      CollectPart(run, static_cast<TPDFStream*>(obj)->Dictionary, depth + 1);
      return;
    case pkReference: {
      // The catalog would pull in the whole document. The list test breaks cycles: a widget leads
      // to its parent, whose /Kids lead back to the widget, and the second visit ends here because
      // its number is already listed.
      if ((Catalog && obj->ObjNum == Catalog->ObjNum) || run.List->IndexOf(Key(obj->ObjNum)) >= 0) return;
      TPDFObject* target = ResolveObject(obj);
      if (!target) return;
      // Pages in the writer have already returned above, so a page met here was not taken. An
      // annotation or field that reaches it is dropped, and Stop ends the remaining recursion at
      // once.
      if ((run.Mode == 0 || run.Mode == 2) && IsPageDict(target)) {
        run.Keep = false;
        run.Stop = true;
        return;
      }
      TPDFDictionary* targetDict = AsDict(target);
      const bool bead = run.Mode == 3 && targetDict && targetDict->GetValue("P");
      // insert reports false for a bead seen before, which ends the walk when the ring of /N links
      // closes.
      if (bead && !run.Beads.insert(target->ObjNum).second) return;
      if (run.List->Count() == 0) PartHead = target;
      // Beads enter the list only when their page is taken (below).
      if (!(bead && run.List->Count() > 0)) ListAdd(*run.List, target);
      CollectPart(run, target, depth + 1);
      return;
    }
    case pkDictionary:
      break;
    default:
      return;
  }
  auto* dict = static_cast<TPDFDictionary*>(obj);
  const std::string type = GetTypeName(dict);
  if (run.Mode == 3 && dict->GetValue("P")) {
    TPDFObject* p = dict->GetValue("P");
    // Only a bead whose page the writer holds is listed, but the walk goes on through /N either
    // way, so a gap of pages not taken does not cut off the beads behind it.
    if (p->IsReference() && WriterHolds(run.Writer, p->ObjNum)) {
      ListAdd(*run.List, dict);
      if (TPDFDictionary* page = AsDict(run.Writer->GetObjectByNumber(p->ObjNum))) {
        TPDFArray* beads = AsArray(page->GetValue("B"));
        // GetPageObjects removed /B from the page, so the first bead for a page usually finds no
        // array and creates one.
        if (!beads) {
          auto fresh = MakePDFObject<TPDFArray>();
          beads = fresh.get();
          page->SetValue("B", std::move(fresh));
        }
        // The bead is entered in the page's /B once, even when a reference with its number is
        // already there.
        bool listed = false;
        for (TPDFObject* e : beads->Items) listed = listed || (e && e->ObjNum == dict->ObjNum);
        if (!listed && dict->ObjNum > 0) beads->Add(PDFRef(dict->ObjNum));
      }
    }
    TPDFObject* next = dict->GetValue("N");
    // A ring of a single bead points to itself and is not followed. The other keys of a bead are
    // left alone, since AddArticleThreads sets the links between kept beads anew.
    if (next && next->IsReference() && next->ObjNum != dict->ObjNum) CollectPart(run, next, depth + 1);
    return;
  }
  if (type == "Annot") {
    TPDFObject* p = dict->GetValue("P");
    TPDFObject* page = p ? ResolveObject(p) : nullptr;
    // An annotation naming a page outside the writer's page array is dropped. One without /P
    // passes, and its other keys decide.
    if (IsPageDict(page) && !WriterHasPage(run.Writer, page->ObjNum)) {
      run.Keep = false;
      run.Stop = true;
      return;
    }
  }
  // Keys first: the destination rules may remove pairs of this dictionary.
  std::vector<std::string> keys;
  for (TPDFDictionaryElement* pair : dict->Pairs) keys.push_back(pair->GetKey());
  for (const std::string& key : keys) {
    if (run.Stop || Aborted) return;
    // The value is looked up again for each key, because an earlier key's destination rule may
    // have removed this pair in the meantime.
    TPDFObject* value = dict->GetValue(key);
    if (!value) continue;
    if (run.Mode == 1) {
      // The links to other outline items would pull the whole tree into one run, so they are
      // skipped, and AddOutlines repairs them afterwards. The title is plain text and leads
      // nowhere.
      if (key == "Parent" || key == "First" || key == "Prev" || key == "Last" || key == "Title") continue;
      if (key == "Next") {
        // Every outline item is collected by its own run.
        TPDFDictionary* next = AsDict(ResolveObject(value));
        if (next && next->GetValue("Parent")) continue;
      }
    }
    if ((run.Mode == 0 || run.Mode == 2) && key == "T" && type == "Annot") {
      // Runs while the walk is still on the reader's objects, so a new /T given to avoid a name
      // clash is present when the copies are made later.
      RegisterFormField(dict, run.Writer);
      ++run.Writer->FormCounter;
    }
    if (run.Mode <= 2 && (key == "D" || key == "Dest")) {
      if (!DestinationRule(run, dict, key, depth)) return;
      continue;
    }
    if (IsComposite(value)) CollectPart(run, value, depth + 1);
  }
}

// False when the remaining pairs of Dict are to be skipped.
bool TPDFReader::DestinationRule(PartRun& run, TPDFDictionary* dict, std::string_view key, int depth) {
  TPDFObject* v = dict->GetValue(key);
  TPDFArray* array = AsArray(v);
  // A destination is either an array that starts with its target or the target itself. For [5 0 R
  // /Fit] the value examined is the reference 5 0 R; for a plain string it is the string. An empty
  // array has no target and is left as it is.
  TPDFObject* v0 = array ? (array->Count() > 0 ? array->Items[0] : nullptr) : v;
  if (!v0) return true;
  if (v0->IsNumber()) {
    // A page index: in another file it stays, here it must be a page taken.
    // A remote action names its file by a string or a file specification of
    // either spelling; its page index counts in that file.
    TPDFObject* file = ResolveObject(dict->GetValue("F"));
    TPDFDictionary* spec = AsDict(file);
    const TPDFName* action = dict->GetName("S");
    if ((file && file->IsString()) || (spec && (GetTypeName(spec) == "FileSpec" || GetTypeName(spec) == "Filespec")) ||
        (action && (action->Value == "GoToR" || action->Value == "GoToE"))) {
      run.Keep = true;
      return false;
    }
    // Page indexes in destinations start at 0 while GetPage counts from 1, so index 4 asks for
    // page 5. An index with no page behind it is kept unchanged.
    TPDFDictionary* page = GetPage(static_cast<TPDFNumber*>(v0)->IntValue + 1);
    if (!page) {
      run.Keep = true;
      return false;
    }
    if (!WriterHasPage(run.Writer, page->ObjNum)) {
      run.Keep = false;
      run.Stop = true;
      return false;
    }
    run.Keep = true;
    // An index would point elsewhere once pages are left out: index 4 could be the second page of
    // the new file. A reference keeps meaning the same page, because object numbers survive the
    // import.
    if (array && page->ObjNum > 0) array->SetItem(0, PDFRef(page->ObjNum));
    return true;
  }
  if (v0->IsReference()) {
    TPDFObject* target = ResolveObject(v0);
    if (IsPageDict(target)) {
      if (!run.Writer || WriterHasPage(run.Writer, target->ObjNum)) {
        run.Keep = true;
        // The whole value is walked, not only its first element. The page reference in it ends at
        // once, because the writer holds that page.
        CollectPart(run, v, depth + 1);
        return true;
      }
      run.Keep = false;
      run.Stop = true;
      return false;
    }
    if (target && target->IsStream() && run.Mode == 0) {
      run.Keep = false;
      run.Stop = true;
      return false;
    }
    // An array or dictionary reached by reference is walked like any other part. In modes 0 and 2
    // the page test in CollectPart still applies inside it.
    CollectPart(run, v0, depth + 1);
    return true;
  }
  if (v0->IsString() && NamedDests) {
    auto* s = static_cast<TPDFString*>(v0);
    // The string is changed in place, so the copy made later carries the same spelling as the
    // names that EnumNames collected.
    s->Value = QuestionMarksToQuotes(s->Value);
    const std::string name = s->Value;
    TPDFObject* dest = NamedDests->Find(name);
    if (NamedDests->IndexOf(name) < 0) return true;
    // The destination is walked before anything is rewritten, so that the page rules can drop the
    // part first. In that case the link is left unconverted.
    CollectPart(run, dest, depth + 1);
    if (!run.Keep || run.Stop) return false;
    TPDFObject* d = ResolveObject(dest);
    if (ConvertNamedDests) {
      if (!d || d->IsNull()) return true;
      TPDFDictionary* head = AsDict(PartHead);
      if (!head) return true;
      TPDFDictionary* destDict = AsDict(d);
      if (!destDict && !d->IsArray()) return true;
      // Both spellings of the old named link are removed from the head, as an explicit destination
      // or action replaces them.
      head->Remove("Dest");
      head->Remove("D");
      if (!head->GetValue("A")) {
        if (destDict) {
          // A destination dictionary already has its target under /D, so adding /S /GoTo makes it
          // usable as an action. The writer may hold its own copy of it, which would not see the
          // change, so that copy is marked too.
          destDict->SetName("S", "GoTo");
          if (TPDFDictionary* copy = AsDict(run.Writer->GetObjectByNumber(destDict->ObjNum)))
            copy->SetName("S", "GoTo");
          // A destination dictionary without a number of its own goes in whole.
          head->SetValue("A", IsIndirect(*this, destDict) ? PPDFObject(PDFRef(destDict->ObjNum))
                                                   : CreateDuplicatePDFObject(destDict));
        } else {
          head->SetValue("Dest", CreateDuplicatePDFObject(d));
        }
      } else if (TPDFObject* inner = destDict ? destDict->GetValue("D") : d) {
        // The part already has an action, and dict is the dictionary where the name was found.
        // With /D (Intro) and Intro standing for [5 0 R /Fit], its /D becomes a copy of that
        // array.
        dict->SetValue("D", CreateDuplicatePDFObject(inner));
        dict->SetName("S", "GoTo");
      }
    } else if (d && run.Writer->AllNames.IndexOf(name) < 0) {
      // Without conversion the link keeps its name, so the writer has to know the destination
      // under that name. The first entry for a name stays.
      run.Writer->AllNames.Add(name, CreateDuplicatePDFObject(d));
    }
    return true;
  }
  return true;
}

void TPDFReader::RegisterFormField(TPDFDictionary* field, TPDFWriter* writer) {
  if (!field || !writer) return;
  TPDFString* partial = field->GetString("T");
  if (!partial) return;
  std::vector<std::string> parts;
  std::unordered_set<TPDFDictionary*> seen;
  // Climbs from the field to its topmost parent. The set of visited dictionaries ends the climb if
  // the /Parent links form a loop, and the depth limit bounds it in any case.
  for (TPDFDictionary* f = field; f && seen.insert(f).second && seen.size() <= kMaxPartDepth;
       f = AsDict(ResolveObject(f->GetValue("Parent"))))
    if (TPDFString* t = f->GetString("T")) parts.push_back(DecodePDFTextString(t->Value));
  std::string joined;
  // The names were gathered from the inside out and are joined in reverse: a field city under a
  // parent address gives address.city. Parts are decoded before joining because each may use a
  // different text encoding, and the result is encoded once.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) joined += (joined.empty() ? "" : ".") + *it;
  const std::string fullName = EncodePDFTextString(joined);
  TPDFObject* present = writer->FormFields->GetValue(fullName);
  if (!present) {
    writer->FormFields->AddValue(fullName, CreateDuplicatePDFObject(field));
    return;
  }
  // The same field met again is no clash and keeps its name; only another object with an equal
  // full name is renamed below.
  if (present->ObjNum == field->ObjNum) return;
  const std::string partialName = partial->Value;
  for (int32_t i = 0; i < 100000; ++i) {
    // The same i forms both the full and the partial name, so the /T written to the field belongs
    // to the full name found free. The copy is made after /T changes and therefore holds the new
    // name.
    const std::string candidate = MakeUniqueFieldName(fullName, partialName, i);
    if (writer->FormFields->GetValue(candidate)) continue;
    field->SetValue("T", MakePDFObject<TPDFString>(MakeUniqueFieldName(partialName, partialName, i)));
    writer->FormFields->AddValue(candidate, CreateDuplicatePDFObject(field));
    return;
  }
}

// ---- name trees ---------------------------------------------------------------------------------------

void TPDFReader::EnumNames(TPDFWriter* writer) {
  // An existing NamedDests means the trees were already read, so AddNamesObject, AddAnnotations
  // and AddOutlines can each call this without repeating the work.
  if (!NamesDict || NamedDests || !writer) return;
  SetStatus("Enum named destinations");
  NamedDests = std::make_unique<TPDFObjectList>(true);
  std::unordered_set<int32_t> visited;
  for (TPDFDictionaryElement* category : NamesDict->Pairs) {
    if (!category->Value || !category->Value->IsReference()) continue;
    const std::string kind = category->GetKey();
    std::vector<TPDFObject*> stack{category->Value};
    visited.insert(category->Value->ObjNum);
    while (!stack.empty()) {
      if (Aborted) return;
      TPDFDictionary* node = AsDict(ResolveObject(stack.back()));
      stack.pop_back();
      if (!node) continue;
      if (TPDFArray* kids = AsArray(ResolveObject(node->GetValue("Kids")))) {
        // Pushed in reverse so that the stack hands the kids back in document order, which matters
        // where the first of two equal names is kept. Numbers already visited are not pushed
        // again, which ends loops in the tree.
        for (auto it = kids->Items.rbegin(); it != kids->Items.rend(); ++it)
          if (*it && (*it)->IsReference() && visited.insert((*it)->ObjNum).second) stack.push_back(*it);
        continue;
      }
      TPDFArray* names = AsArray(ResolveObject(node->GetValue("Names")));
      if (!names) continue;
      // A leaf lists key and value in turn. A good pair advances by two, through the extra step
      // below; a bad key advances by one, so reading picks up again at the next string. In [null
      // (a) 7 0 R] index 0 is skipped and the pair starts at 1.
      for (int i = 0; i + 1 < names->Count(); ++i) {
        TPDFObject* n = names->Items[size_t(i)];
        TPDFObject* value = names->Items[size_t(i + 1)];
        if (!n || !n->IsString() || !value) continue;
        const std::string name = QuestionMarksToQuotes(static_cast<TPDFString*>(n)->Value);
        ++i;
        // These three categories go into the writer right away. The others stay in the reader's
        // NamedDests, where DestinationRule looks them up only when a link uses them.
        if (kind == "JavaScript" || kind == "EmbeddedFiles" || kind == "AP") {
          if (writer->AllNames.IndexOf(name) >= 0) continue;
          writer->AllNames.Add(name, CreateDuplicatePDFObject(value));
          TPDFObjectList& own = kind == "JavaScript"      ? writer->JavaScriptNames
                                : kind == "EmbeddedFiles" ? writer->EmbeddedFileNames
                                                          : writer->AppearanceNames;
          own.Add(name, CreateDuplicatePDFObject(value));
          if (kind == "AP" && !value->IsReference()) continue;
          PPDFObjectList reached;
          // The copied value may contain references, so the objects behind them have to be brought
          // along.
          EnumObjects(this, value, reached, efSkipPages | efSkipParentPrevP);
          writer->AddObjectsFromList(std::move(reached), true);
        } else {
          NamedDests->Add(name, PPDFObject::Share(value));
        }
      }
    }
  }
}

void TPDFReader::AddNamesObject(TPDFWriter* writer) {
  SetStatus("Adding names objects");
  if (!writer) pdfbase::RaiseNamedError("Nil PDFWriter Object.", "AddNamesObject");
  if (ImportBlocked(writer)) return;
  // Nothing is written to the catalog here; EnumNames does the copying of names into the writer's
  // lists.
  EnumNames(writer);
}

void TPDFReader::AddNamedDests(TPDFWriter* writer) {
  SetStatus("Adding named destinations ");
  if (ImportBlocked(writer) || !Catalog) return;
  TPDFObject* entry = Catalog->GetValue("Dests");
  TPDFDictionary* dests = AsDict(ResolveObject(entry));
  if (!dests) return;
  // An indirect dictionary is stored under its own number and referred to; a direct one has no
  // number and is copied into the catalog itself.
  if (IsIndirect(*this, dests)) {
    if (TPDFObject* stored = ImportCopy(writer, dests)) writer->Catalog->SetValue("Dests", PDFRef(stored->ObjNum));
  } else {
    writer->Catalog->SetValue("Dests", CreateDuplicatePDFObject(dests));
  }
}

// ---- annotations and form fields ----------------------------------------------------------------

void TPDFReader::AddAnnotations(TPDFWriter* writer) {
  SetStatus("Adding annotations ");
  if (ImportBlocked(writer)) return;
  // Named destinations must be known before the walk, since DestinationRule leaves a named link
  // unexamined while NamedDests is missing. The pages must already be in the writer too, because
  // the page rules compare against its page array.
  EnumNames(writer);
  writer->DropAnnotations = false;
  writer->ImportedAnnotations = MakePDFObject<TPDFDictionary>(true);
  AnnotObjects = std::make_unique<TPDFObjectList>(true);
  const int count = GetPageCount();
  for (int p = 1; p <= count; ++p) {
    SetStatus("Adding annotations for page " + std::to_string(p));
    pdfbase::ProcessMessages();
    if (ImportBlocked(writer)) break;
    if (!UsedPages || UsedPages->IndexOf(std::to_string(p)) < 0) continue;
    TPDFDictionary* page = GetPage(p);
    if (!page) continue;
    TPDFObject* annots = page->GetValue("Annots");
    if (annots && annots->IsReference()) annots = GetObject(annots);
    TPDFArray* array = AsArray(annots);
    if (!array) continue;
    auto kept = MakePDFObject<TPDFArray>();
    const std::vector<TPDFObject*> items = array->Items;
    for (TPDFObject* e : items) {
      if (!e) continue;
      // Each annotation gets a list of its own, so one that is dropped leaves none of its objects
      // behind. Lists of kept annotations are merged below without duplicates.
      PPDFObjectList list;
      bool keep = false;
      CollectPartObjects(e, list, 0, keep, writer);
      if (keep && list) {
        for (int i = 0; i < list->Count(); ++i)
          if (TPDFObject* o = list->GetObject(i); o && AnnotObjects->IndexOf(list->GetKey(i)) < 0) {
            AnnotObjects->Add(list->GetKey(i), PPDFObject::Share(o));
          }
        // The entry keeps its form: a reference stays a reference to the same number, and a direct
        // annotation is copied whole, after the walk has made its edits.
        kept->Add(e->IsReference() ? PPDFObject(PDFRef(e->ObjNum)) : CreateDuplicatePDFObject(e));
      }
    }
    TPDFDictionary* target = writer->GetPage(p);
    if (kept->Count() > 0 && target) target->SetValue("Annots", std::move(kept));
  }
  // Copying waits until the pages have been walked, so that the copies carry the edits of every
  // run, such as new field names and converted destinations.
  for (int i = 0; i < AnnotObjects->Count(); ++i) {
    if (Aborted) break;
    TPDFObject* o = AnnotObjects->GetObject(i);
    if (!o || o->ObjNum <= 0 || WriterHolds(writer, o->ObjNum)) continue;
    PPDFObject copy = CreateDuplicatePDFObject(o);
    // The same copy is registered and stored. The share is taken first because the next line moves
    // the object away. AddFormFields later uses this registry to see what is already done.
    writer->ImportedAnnotations->AddValue(Key(copy->ObjNum), PPDFObject::Share(copy.get()));
    writer->AddObject(std::move(copy), false);
  }
}

void TPDFReader::AddFormFields(TPDFWriter* writer) {
  SetStatus("Adding form fields ");
  if (ImportBlocked(writer) || !AcroForm || writer->DropAnnotations) return;
  // Fields and annotations often are the same object, so annotations must be imported first; the
  // registry they fill is used in the loops below.
  if (!AnnotObjects) AddAnnotations(writer);
  if (Aborted) return;
  TPDFDictionary* form = nullptr;
  if (IsIndirect(*this, AcroForm)) {
    form = AsDict(ImportCopy(writer, AcroForm));
  } else {
    // A form given directly in the catalog still needs a number of its own.
    PPDFObject own = CreateDuplicatePDFObject(AcroForm);
    // The pointer is kept because ownership moves into the reader's cache, which gives the form
    // its number before it is copied to the writer.
    TPDFObject* cached = own.get();
    AdoptObject(std::move(own), writer);
    form = AsDict(ImportCopy(writer, cached));
  }
  if (!form) return;
  writer->AcroForm = form;
  // Asks viewers to build the field appearances themselves when the file is opened.
  form->SetValue("NeedAppearances", MakePDFObject<TPDFLiteral>(" true"));
  // The copied form still refers to its field array by number, so the array has to be in the
  // writer before the loop below resolves it there.
  if (TPDFObject* fields = AcroForm->GetValue("Fields"); fields && fields->IsReference())
    if (TPDFObject* resolved = ResolveObject(fields); IsIndirect(*this, resolved)) ImportCopy(writer, resolved);
  const std::vector<std::string> keys = [&] {
    std::vector<std::string> k;
    for (TPDFDictionaryElement* p : AcroForm->Pairs) k.push_back(p->GetKey());
    return k;
  }();
  for (const std::string& key : keys) {
    if (ImportBlocked(writer)) return;
    TPDFObject* value = AcroForm->GetValue(key);
    if (!value) continue;
    // Entries such as the default resources are not tied to single pages: the objects they reach
    // are added without the part rules.
    if (key != "Fields") {
      PPDFObjectList reached;
      EnumObjects(this, value, reached, efSkipPages | efSkipPrevPDest);
      writer->AddObjectsFromList(std::move(reached), true);
      continue;
    }
    // The writer's copy of the array is taken, so that removing a field does not change the source
    // document's list.
    TPDFArray* fields = AsArray(writer->ResolveObject(form->GetValue("Fields")));
    if (!fields) continue;
    for (size_t i = 0; i < fields->Items.size(); ++i) {
      if (ImportBlocked(writer)) return;
      TPDFObject* f = fields->Items[i];
      if (!f) continue;
      // Fields already brought in as annotations need no second walk.
      if (writer->ImportedAnnotations ? writer->ImportedAnnotations->GetValue(Key(f->ObjNum)) != nullptr
                                      : WriterHolds(writer, f->ObjNum))
        continue;
      PPDFObjectList list;
      bool keep = false;
      CollectPartObjects(f, list, 2, keep, writer);
      if (!keep) {
        // The field lives on pages that were not taken.
        fields->SetItem(int(i), PPDFObject());
      } else if (list) {
        for (int j = 0; j < list->Count(); ++j) {
          TPDFObject* o = list->GetObject(j);
          if (!o || o->ObjNum <= 0 || writer->ImportedAnnotations->GetValue(list->GetKey(j))) continue;
          PPDFObject copy = CreateDuplicatePDFObject(o);
          const std::string key = Key(copy->ObjNum);
          // An object the writer already has is only noted in the registry. Otherwise one copy is
          // shared between the registry and the writer's table.
          if (WriterHolds(writer, copy->ObjNum)) {
            writer->ImportedAnnotations->AddValue(key, std::move(copy));
          } else {
            writer->ImportedAnnotations->AddValue(key, PPDFObject::Share(copy.get()));
            writer->AddObject(std::move(copy), true);
          }
        }
      }
    }
  }
  // Set after the loop, so an import that is aborted on the way does not get this catalog entry
  // here.
  writer->Catalog->SetValue("AcroForm", PDFRef(form->ObjNum));
}

// ---- outlines ------------------------------------------------------------------------------------------

void TPDFReader::ReadOutlines() {
  SetStatus("Reading Outlines ");
  if (OutlineObjects || !Outlines) return;
  PPDFObjectList list;
  EnumObjects(this, Outlines, list, efSkipPages | efSkipOutlineLinks);
  // An empty list is stored when nothing was found, which marks the outlines as read and spares
  // later calls the search.
  OutlineObjects = list ? std::move(list) : std::make_unique<TPDFObjectList>(true);
  // The root is not an outline item. AddOutlines builds a new one, so the old one must not be
  // among the collected objects.
  if (Outlines->ObjNum > 0 && OutlineObjects->IndexOf(Key(Outlines->ObjNum)) >= 0)
    OutlineObjects->Delete(Key(Outlines->ObjNum));
}

void TPDFReader::EnumOutlineObjects(TPDFWriter* writer) {
  SetStatus("Enum outlines objects");
  ReadOutlines();
  if (!OutlineObjects) return;
  // Shared by all runs: an action or destination used by several items is handled once, at its
  // first appearance.
  std::unordered_set<int32_t> seen;
  for (int i = 0; i < OutlineObjects->Count(); ++i) {
    if (ImportBlocked(writer)) return;
    TPDFDictionary* item = AsDict(OutlineObjects->GetObject(i));
    if (!item || !item->GetValue("Title")) continue;
    PPDFObjectList list;
    bool keep = false;
    CollectPartObjects(item, list, 1, keep, writer);
    if (keep && list)
      for (int j = 0; j < list->Count(); ++j) {
        TPDFObject* o = list->GetObject(j);
        if (!o || o->ObjNum <= 0 || !seen.insert(o->ObjNum).second) continue;
        TPDFDictionary* d = AsDict(o);
        // Titled dictionaries are held back in OutlineItems so that AddOutlines can repair their
        // links first. Everything else an item needs goes straight into the writer.
        if (d && d->GetValue("Title")) {
          writer->OutlineItems->AddValue(Key(o->ObjNum), CreateDuplicatePDFObject(o));
        } else if (!WriterHolds(writer, o->ObjNum)) {
          writer->AddObject(CreateDuplicatePDFObject(o), false);
        }
      }
  }
}

void TPDFReader::AddOutlines(TPDFWriter* writer, bool normalizeDests) {
  SetStatus("Adding outlines ");
  OutlineRootSeen = false;
  if (ImportBlocked(writer) || !Outlines) return;
  EnumNames(writer);
  writer->LetGoOf(writer->Outlines);
  writer->DropOutlines = false;
  writer->LetGoOf(writer->OutlineItems);
  writer->OutlineItems = MakePDFObject<TPDFDictionary>(true).Release();
  EnumOutlineObjects(writer);
  TPDFDictionary* items = writer->OutlineItems;
  // No item survived, so no root is made and the catalog gets no /Outlines entry from here.
  if (items->Count() == 0) {
    writer->LetGoOf(writer->OutlineItems);
    return;
  }
  // The root is built from nothing but /First, /Last and /Count. It keeps the old root's number
  // where there is one, so references to it still fit.
  auto root = MakePDFObject<TPDFDictionary>();
  if (IsIndirect(*this, Outlines))
    root->SetObjNum(Outlines->ObjNum);
  else
    root->SetObjNum(AdoptObject(CreateDuplicatePDFObject(Outlines), writer));
  auto itemNumber = [&](int index) { return std::atoi(items->GetElement(index)->GetKey().c_str()); };
  // The source's first item is preferred; if it was left out, the first collected item takes its
  // place.
  int32_t first = itemNumber(0);
  if (TPDFObject* f = Outlines->GetValue("First"); f && items->GetValue(Key(f->ObjNum))) first = f->ObjNum;
  int32_t last = first;
  try {
    last = getLastOutline(items, first)->ObjNum;
  } catch (const std::exception&) {
    last = itemNumber(0);
  }
  root->SetValue("First", PDFRef(first));
  root->SetValue("Last", PDFRef(last));
  root->SetInteger("Count", items->Count());
  auto inside = [&](TPDFObject* link) { return link && items->GetValue(Key(link->ObjNum)) != nullptr; };
  for (int i = 0; i < items->Count(); ++i) {
    TPDFDictionary* item = AsDict(items->GetElement(i)->Value);
    if (!item) continue;
    // Read before the links are cleaned further down, because the last check needs the first child
    // as the source had it.
    const int32_t firstBefore = item->GetValue("First") ? item->GetValue("First")->ObjNum : -1;
    if (TPDFObject* next = item->GetValue("Next"); next && !inside(next)) {
      // Closes a gap left by a dropped item. With items 10, 12 and 15 collected and 10 pointing to
      // a missing 11, the link moves on to 12. The last item has no successor and loses its link.
      if (i == items->Count() - 1)
        item->Remove("Next");
      else
        item->SetValue("Next", PDFRef(itemNumber(i + 1)));
    }
    if (TPDFArray* dest = AsArray(item->GetValue("Dest")); dest && normalizeDests) {
      // The number is how many operands follow each view name, so that name and operands can be
      // cut out together.
      static const std::pair<const char*, int> kFits[] = {{"XYZ", 3}, {"Fit", 0},  {"FitH", 1},  {"FitV", 1},
                                                          {"FitR", 4}, {"FitB", 0}, {"FitBH", 1}, {"FitBV", 1}};
      for (int at = 0; at < dest->Count(); ++at) {
        TPDFObject* e = dest->Items[size_t(at)];
        if (!e || !e->IsName()) continue;
        int follow = -1;
        for (const auto& [name, count] : kFits)
          if (static_cast<TPDFName*>(e)->Value == name) follow = count;
        if (follow < 0) continue;
        // For [5 0 R /FitR 0 0 200 300] the name is at index 1 with four operands, so indexes 5
        // down to 1 are deleted and the page reference remains. The min covers arrays that end too
        // early, and going backwards keeps the remaining indexes valid.
        const int end = std::min(dest->Count(), at + 1 + follow);
        for (int k = end - 1; k >= at; --k)
          if (!dest->Delete(k)) dest->Items.erase(dest->Items.begin() + k);  // a nil slot
        break;
      }
      // A new /XYZ view follows the remaining target; its last operand is the zoom, 1 for full
      // size.
      dest->Add(MakePDFObject<TPDFName>("XYZ"));
      dest->Add(MakePDFObject<TPDFNumber>(-32768));
      dest->Add(MakePDFObject<TPDFNumber>(-32768));
      dest->Add(TPDFNumber::CreateReal(1));
    }
    for (const char* link : {"Last", "First", "Prev"})
      if (TPDFObject* l = item->GetValue(link); l && !inside(l)) item->Remove(link);
    // Closing a gap may have linked an item to its own first child. Item 10 with first child 12
    // and a missing successor 11 would be given 12 as its next, so that link is taken away again.
    if (TPDFObject* next = item->GetValue("Next"); next && firstBefore > 0 && next->ObjNum == firstBefore)
      item->Remove("Next");
  }
  // A lone item has no sibling or child left to point to.
  if (items->Count() == 1)
    if (TPDFDictionary* only = AsDict(items->GetElement(0)->Value))
      for (const char* link : {"Next", "First", "Last"}) only->Remove(link);
  for (TPDFDictionaryElement* p : items->Pairs) {
    TPDFDictionary* item = AsDict(p->Value);
    if (!item) continue;
    if (TPDFObject* parent = item->GetValue("Parent")) {
      if (parent->ObjNum == Outlines->ObjNum) OutlineRootSeen = true;
      item->SetValue("Parent", PDFRef(root->ObjNum));
    }
  }
  const int32_t rootNumber = root->ObjNum;
  // An earlier import may have stored the source's root under this number. It is removed so that
  // the rebuilt root can take its place.
  if (writer->GetObjectByNumber(rootNumber)) writer->ObjectTable->Remove(Key(rootNumber));
  writer->Outlines = writer->AddObject(std::move(root), false);
  writer->AddObjectsNoCopy(items, true);
  writer->Catalog->SetValue("Outlines", PDFRef(rootNumber));
}

// ---- page labels, layers, threads --------------------------------------------------------------

void TPDFReader::CopyCatalogEntry(TPDFWriter* writer, const char* key, const char* routine) {
  // The routine name is that of the calling method, so the error points to the call that failed
  // rather than to this helper.
  if (!writer) pdfbase::RaiseNamedError("Nil PDFWriter Object.", routine);
  if (ImportBlocked(writer) || !Catalog) return;
  TPDFObject* value = Catalog->GetValue(key);
  if (!value) return;
  TPDFOwned<TPDFDictionary> reached;
  // A referenced entry is collected with the target itself, because the catalog will name it by
  // number. A direct value has no number: only the objects it reaches are collected, and the value
  // is copied into the catalog.
  if (value->IsReference()) {
    TPDFObject* target = ResolveObject(value);
    if (!target) return;
    CollectReferencedObjects(this, target, reached, efIncludeRoot | efSkipPages | efSkipAnnots | efSkipPageB);
    writer->AddObjectsFromDictionary(std::move(reached), true);
    writer->Catalog->AddValue(key, PDFRef(value->ObjNum));
  } else {
    CollectReferencedObjects(this, value, reached, efSkipPages | efSkipAnnots | efSkipPageB);
    writer->AddObjectsFromDictionary(std::move(reached), true);
    writer->Catalog->AddValue(key, CreateDuplicatePDFObject(value));
  }
}

void TPDFReader::AddPageLabels(TPDFWriter* writer) {
  SetStatus("Adding page labels");
  CopyCatalogEntry(writer, "PageLabels", "AddPageLabels");
}

void TPDFReader::AddLayers(TPDFWriter* writer) {
  SetStatus("Adding layers");
  CopyCatalogEntry(writer, "OCProperties", "AddLayers");
}

void TPDFReader::AddArticleThreads(TPDFWriter* writer) {
  SetStatus("Adding article threads ");
  if (ImportBlocked(writer) || !Catalog || !Catalog->GetValue("Threads")) return;
  writer->DropThreads = false;
  TPDFArray* threads = AsArray(ResolveObject(Catalog->GetValue("Threads")));
  if (!threads) return;
  // Threads that keep no bead are left out of the copied list, so that it
  // names only objects the writer holds.
  auto keptThreads = MakePDFObject<TPDFArray>();
  for (TPDFObject* thread : threads->Items) {
    if (!thread || ImportBlocked(writer)) continue;
    ThreadObjects = std::make_unique<TPDFObjectList>(false);
    TPDFObjectList* list = ThreadObjects.get();
    bool keep = true;
    // The head of the previous thread must not be taken for this one. CollectPart sets the head
    // only when it resolves a reference, so a direct thread is entered here by hand.
    PartHead = nullptr;
    if (!thread->IsReference()) {
      PartHead = thread;
      if (IsIndirect(*this, thread)) ListAdd(*list, thread);
    }
    PartRun run{list, 3, keep, writer, false, {}};
    CollectPart(run, thread, 0);
    std::vector<TPDFDictionary*> beads;
    TPDFDictionary* threadDict = AsDict(PartHead);
    for (int i = 0; i < list->Count(); ++i)
      if (TPDFDictionary* d = AsDict(list->GetObject(i)); d && d != threadDict && d->GetValue("P")) beads.push_back(d);
    if (!beads.empty() && threadDict) {
      const size_t k = beads.size();
      threadDict->SetValue("F", PDFRef(beads[0]->ObjNum));
      // Joins the kept beads into a ring again, over the gaps. With three beads, the first gets
      // the second as next and the third as previous, and the third leads back to the first. A
      // single bead points to itself. This happens on the reader's objects, before the copies
      // below are made.
      for (size_t i = 0; i < k; ++i) {
        beads[i]->SetValue("N", PDFRef(beads[(i + 1) % k]->ObjNum));
        beads[i]->SetValue("V", PDFRef(beads[(i + k - 1) % k]->ObjNum));
      }
      for (int i = 0; i < list->Count(); ++i) {
        TPDFObject* o = list->GetObject(i);
        if (o && o->ObjNum > 0 && !WriterHolds(writer, o->ObjNum))
          writer->AddObject(CreateDuplicatePDFObject(o), false);
      }
      keptThreads->Add(thread->IsReference() ? PPDFObject(PDFRef(thread->ObjNum))
                                             : CreateDuplicatePDFObject(thread));
    }
    ThreadObjects.reset();
  }
  // With no thread left the catalog gets no list from here, rather than an empty one.
  if (keptThreads->Count() == 0) return;
  if (IsIndirect(*this, threads)) {
    keptThreads->SetObjNum(threads->ObjNum);
    // The source's full list may already be stored under this number, and the shortened one has to
    // replace it.
    if (writer->GetObjectByNumber(threads->ObjNum)) writer->ObjectTable->Remove(Key(threads->ObjNum));
    writer->AddObject(std::move(keptThreads), false);
    writer->Catalog->SetValue("Threads", PDFRef(threads->ObjNum));
  } else {
    writer->Catalog->SetValue("Threads", std::move(keptThreads));
  }
}

}  // namespace pdfcore
